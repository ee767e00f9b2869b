// Doubles for running flowchart programs end to end, shared by the tests and
// the benchmarks: small icon classes that compile by hand (a counter step, a
// division, a jump back, an icon that fails to compile), the panel root and
// the document of a run, and a harness that installs them and loads a
// program's macros from an archive text.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "expression/machine/core.h"
#include "flowchart/model/command.h"
#include "flowchart/model/flowline.h"
#include "flowchart/model/modelservices.h"
#include "flowchart/sim/execcontext.h"
#include "flowchart/sim/notices.h"
#include "support/scoped_install.h"
#include "support/texts.h"
#include "uiseam/appmessagebox.h"

namespace runtest {

// An icon whose code is built by hand into its own list.
class CodeIcon : public PMCommand {
 public:
  CodeIcon() { code.SetCommand(this, 0); }
  bool AppendCode(bvflow::CompileContext* context, BVE_InstrList& list) override {
    list.MergeSourceMap(code, false);
    return PMCommand::AppendCode(context, list);
  }
  void ReleaseCode(bvflow::CompileContext*) override { code.Clear(); }
  // The id of a global variable of the engine being compiled for.
  static uint32_t VarId(bvflow::CompileContext* context, const std::wstring& name);

  BVE_InstrList code;
};

// var = var + k
class AddIcon : public CodeIcon {
 public:
  BV_DECLARE_ARCHIVE_CLASS(AddIcon);
  const char* GetArchiveClass() const override { return "t_add"; }
  int32_t GetTypeId() const override { return kIconCalculation; }
  void Serialize(CBvArchive& ar) override;
  bool CompileCode(bvflow::CompileContext* context, std::wstring& error) override;
  std::wstring var;
  int32_t k = 1;
};

// target = a / b
class DivIcon : public CodeIcon {
 public:
  BV_DECLARE_ARCHIVE_CLASS(DivIcon);
  const char* GetArchiveClass() const override { return "t_div"; }
  int32_t GetTypeId() const override { return kIconCalculation; }
  void Serialize(CBvArchive& ar) override;
  bool CompileCode(bvflow::CompileContext* context, std::wstring& error) override;
  std::wstring target, a, b;
};

// Jumps back to the first icon after its macro's BEGIN.
class BackIcon : public CodeIcon {
 public:
  BV_DECLARE_ARCHIVE_CLASS(BackIcon);
  const char* GetArchiveClass() const override { return "t_back"; }
  bool CompileCode(bvflow::CompileContext* context, std::wstring& error) override;
};

// Never compiles: its error names its title.
class BadIcon : public CodeIcon {
 public:
  BV_DECLARE_ARCHIVE_CLASS(BadIcon);
  const char* GetArchiveClass() const override { return "t_bad"; }
  bool CompileCode(bvflow::CompileContext*, std::wstring& error) override {
    error = L"cannot compile " + GetTitle();
    return false;
  }
};

// The panel root: global variables and the macro flowlines; the tree it
// is the root of.
class Panel : public bve::ComponentView, public bve::ComponentTree {
 public:
  bve::ComponentView* Root() override { return this; }
  std::wstring GetName() const override { return L"Panel"; }
  uint32_t GetHandle() const override { return 1; }
  bool IsRoot() const override { return true; }
  BVE_Core* GetRuntime() override { return nullptr; }
  std::vector<bve::VarDeclaration> GetVariableDeclarations() const override { return vars; }
  std::vector<bve::MacroDefinition*> GetFlowlines() const override;

  void AddVar(const wchar_t* name) {
    bve::VarDeclaration d;
    d.name = name;
    d.type = bve::kTypeS32;
    d.hasInitialValue = true;
    vars.push_back(d);
  }

  std::vector<bve::VarDeclaration> vars;
  std::vector<std::unique_ptr<PMFlowline>> macros;
};

// The document of a run: its error list, notices and step record.
class Document : public bvflow::ProjectDocument {
 public:
  void GetRunLinks(PMExecLinks& links) override {
    links.errors = &errors;
    links.notices = &notices;
    links.device = device;
  }
  void ClearErrors() override { errors.Clear(); }
  bool IsSimulating() const override { return simulating.load(); }
  bvsim::StepRecord* GetStepRecord() override { return &stepRecord; }
  void RepaintView() override { ++repaints; }
  // The calls around the event dispatcher, in their order.
  void LockDispatcher() override { treeCalls.push_back("lock dispatcher"); }
  void UnlockDispatcher() override { treeCalls.push_back("unlock dispatcher"); }
  void LockComponentTree() override { treeCalls.push_back("lock tree"); }
  void UnlockComponentTree() override { treeCalls.push_back("unlock tree"); }
  void AddCollectionRoot(BVE_Core*, int32_t flag) override {
    treeCalls.push_back("add root " + std::to_string(flag));
  }
  void RemoveCollectionRoot(BVE_Core*) override { treeCalls.push_back("remove root"); }

  bvsim::ErrorListStore errors;
  bvsim::NoticeQueue notices;
  bvsim::StepRecord stepRecord;
  // The device's port and analogue tables the run watches (none unless set).
  bvsim::DeviceTables device;
  std::atomic<bool> simulating{true};
  int repaints = 0;
  std::vector<std::string> treeCalls;
};

// A panel with the globals x, y and zero, its macros and its document, with
// headless message boxes, "#<id>" string texts and the panel as the
// component tree's root (its macros the project's macros) while installed.
class RunHarness {
 public:
  void Install();
  // Drops the macros and puts back what Install replaced.
  void Uninstall();

  // Loads every "flowline" element below the root of the text as a macro of
  // the panel; false with `error` set when the text does not load or holds
  // no macro.
  bool LoadMacros(const std::string& xml, std::string& error);
  // Reads a file of the test data's "flowchart" folder; false when it cannot.
  static bool ReadDataFile(const std::string& name, std::string& text);
  // The icon of a macro with the given title (depth first), or null.
  PMCommand* Icon(const std::wstring& title, size_t macro = 0) const;
  // A global variable's value in the run's engine, read under its lock;
  // false when there is no such variable.
  static bool ReadGlobal(PMExecContext& run, const wchar_t* name, int64_t& value);
  std::unique_ptr<PMExecContext> NewRun() { return std::make_unique<PMExecContext>(&document); }

  Panel panel;
  Document document;
  HeadlessMessageBox boxes;
  testsupport::InstallList installs;
};

}  // namespace runtest
