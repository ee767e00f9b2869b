// What the searches, checks and code of a single flowline need of later
// subsystems: the variable-usage scan of the expression objects, the
// simulation's compile walk, the generated-source writer and the code
// viewer (the project's components and macros come from the component tree,
// bve::ComponentTree). Each is a narrow interface (namespace bvflow) that the
// owning subsystem implements; the program installs them in one place
// (src/app/wiring.cpp) and tests plug in doubles. An absent service makes the
// operation that needs it answer "nothing found" or false.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "flowchart/model/flowline.h"
#include "flowchart/model/modelservices.h"

class PMCommand;
class PMFlowline;

namespace bve {
class ComponentView;
}

namespace bvflow {

// Which usage entries a search takes: the kinds (a mask of the VarUsageKind
// bits of the expression objects, 0 for port and plain names) and the two
// match switches of the usage search.
struct UsageQuery {
  uint32_t kinds = 0;
  bool matchName = true;
  bool matchOwner = true;
};

// One selected usage entry.
struct UsageEntry {
  std::wstring name;
  uint32_t kind = 0;
  PMCommand* icon = nullptr;
};

// One variable-usage set being filled: icons add to Sink(); the searches
// run on what was added.
class UsageScan {
 public:
  virtual ~UsageScan() = default;
  // What PMCommand::CollectVarUsage is given.
  virtual VarUsageSink* Sink() = 0;
  // Tests the name against the set; on a match, the icon of the matching
  // entry.
  virtual bool Match(const std::wstring& name, const UsageQuery& query, PMCommand*& icon) = 0;
  // Every entry of the set that the query selects (the "*" selection).
  virtual std::vector<UsageEntry> Select(const UsageQuery& query) = 0;
  // Compiles the text as an expression without an icon and adds its usage,
  // with the component as the owner component.
  virtual void AddExpression(const std::wstring& text, const bve::ComponentView* component) = 0;
};

// Makes empty usage sets.
class UsageScans {
 public:
  virtual ~UsageScans() = default;
  virtual std::unique_ptr<UsageScan> NewScan() = 0;
};

// The target device that a project is about to change to, as the check of
// a flowline sees it.
class TargetChange {
 public:
  virtual ~TargetChange() = default;
  // The port pseudo-variables of the open document's device that the new
  // device lacks.
  virtual std::vector<std::wstring> PortVariablesMissing() const = 0;
  // What PMCommand::RemapPort is given for this device.
  virtual uint32_t RemapKey() const = 0;
  virtual uint32_t RemapExtra() const = 0;
};

// Compiles one macro on a scratch engine to see whether it compiles.
class MacroCompileCheck {
 public:
  virtual ~MacroCompileCheck() = default;
  virtual bool TestCompile(PMFlowline& macro) = 0;
};

// The generated-source writer for one macro and one kind of text.
class MacroTextWriter : public GeneratedCode {
 public:
  // The whole text of the macro, made in memory for the open document and
  // its target device.
  virtual std::wstring GenerateInMemory(PMFlowline& macro) = 0;
};

// Makes the writers: mode 0 C, mode 1 pseudo-code.
class MacroTextWriters {
 public:
  virtual ~MacroTextWriters() = default;
  virtual std::unique_ptr<MacroTextWriter> NewWriter(int32_t mode) = 0;
};

// The program-wide code viewer (the editor pane shows it).
class CodeViewer {
 public:
  virtual ~CodeViewer() = default;
  // Loads the text and colours all of it.
  virtual void ShowText(const std::wstring& text) = 0;
};

// A block of generated text kept by the flowline.
class CodeBlock : public GeneratedCode {
 public:
  const std::wstring& GetText() const { return m_text; }
  void SetText(const std::wstring& text) { m_text = text; }

 private:
  std::wstring m_text;
};

// The services installed by the program (null: absent). Set at start-up
// before other threads run, or by tests.
struct FlowlineServices {
  UsageScans* usage = nullptr;
  MacroCompileCheck* compiler = nullptr;
  MacroTextWriters* writers = nullptr;
  // Null until the code viewer has been created.
  CodeViewer* viewer = nullptr;
};

FlowlineServices& GetFlowlineServices();

}  // namespace bvflow
