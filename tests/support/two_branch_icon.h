// A compound icon for tests and fuzzing: two branches read from its "yes"
// and "no" children (either may be missing), named after the macro being
// loaded. Subclasses give the archive class and register it.
#pragma once

#include "archive/archive.h"
#include "flowchart/model/flowline.h"

namespace flowtest {

class TwoBranchIcon : public PMCommand {
 public:
  TwoBranchIcon() = default;
  // Both branches get hidden BEGIN and END named `name`.
  explicit TwoBranchIcon(const std::wstring& name) {
    for (auto& b : m_branches) {
      b.CreateBeginEnd(name, false);
      b.AttachTo(this);
    }
  }
  ~TwoBranchIcon() override {
    for (auto& b : m_branches) {
      b.DeleteIcons();
      b.Detach();
    }
  }
  int32_t GetTypeId() const override { return kIconDecision; }
  int32_t GetBranchCount() const override { return 2; }
  PMFlowline* GetBranch(int32_t i) const override {
    return i >= 0 && i < 2 ? const_cast<PMFlowline*>(&m_branches[i]) : nullptr;
  }
  void Serialize(CBvArchive& ar) override {
    PMCommand::Serialize(ar);
    const char* tags[] = {"yes", "no"};
    for (int i = 0; i < 2; ++i) {
      if (!ar.HasBlock(tags[i])) continue;
      CBvArchiveBlock block(ar, tags[i]);
      m_branches[i].SerializeFold(ar);
      m_branches[i].AttachTo(this);
      m_branches[i].SetName(LoadingMacroName());
    }
  }

 protected:
  using PMCommand::SetFoldable;

 private:
  PMFlowline m_branches[2];
};

}  // namespace flowtest
