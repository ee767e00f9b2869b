// A stand-in for the panel's root component as far as variables go: records
// kept in insertion order, those of a definition component listed first,
// installed as the panel for the lifetime of a test.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "flowchart/model/varlookup.h"
#include "platform/sys/ascii.h"

namespace flowtest {

class PanelDouble : public bvflow::ComponentVariables {
 public:
  struct Record : bvflow::VariableRecord {
    explicit Record(std::unique_ptr<Variable> v) : variable(std::move(v)) {}
    Variable* GetVariable() const override { return variable.get(); }
    std::unique_ptr<Variable> variable;
  };

  PanelDouble() : m_previous(bvflow::PanelVariables()) { bvflow::PanelVariables() = this; }
  ~PanelDouble() override { bvflow::PanelVariables() = m_previous; }
  PanelDouble(const PanelDouble&) = delete;
  PanelDouble& operator=(const PanelDouble&) = delete;

  bvflow::VariableRecord* FindVariable(const std::wstring& name) override {
    for (auto& r : records)
      if (bvsys::AsciiEqualNoCase(r->variable->GetQualifiedName(), name)) return r.get();
    return nullptr;
  }
  bvflow::VariableRecord* AddVariable(std::unique_ptr<Variable> variable) override {
    ++addCalls;
    if (FindVariable(variable->GetQualifiedName())) return nullptr;  // the variable goes with the pointer
    records.push_back(std::make_unique<Record>(std::move(variable)));
    return records.back().get();
  }
  void CollectInherited(bvflow::VariableRecordMap& map) override {
    for (auto& r : definition) map.SetAt(r->variable->GetKey(), r.get());
    for (auto& r : records) map.SetAt(r->variable->GetKey(), r.get());
  }

  // A global variable of the panel; returns it.
  Variable* Add(const std::wstring& text, uint32_t typeCode) {
    records.push_back(std::make_unique<Record>(NewVariableFromText(text, typeCode, {})));
    return records.back()->variable.get();
  }

  std::vector<std::unique_ptr<Record>> definition;
  std::vector<std::unique_ptr<Record>> records;
  int addCalls = 0;

 private:
  bvflow::ComponentVariables* m_previous;
};

}  // namespace flowtest
