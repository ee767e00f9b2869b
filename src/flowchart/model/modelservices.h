// What the flowchart model, the icons and the simulation need from the rest
// of the program, grouped by who provides it: the open project's document
// (ProjectDocument), the interface's editors of icon properties
// (IconEditors), the generated-source writer and the plug-in modules. The
// panel's components are reached through bve::ComponentTree and
// bve::ComponentView (expression/machine/components.h); the project's macros
// are the macro flowlines of the panel's root component. Each is a narrow
// interface here (namespace bvflow); the subsystems that own the real objects
// implement them and the program installs them in one place
// (src/app/wiring.cpp); tests plug in doubles. Code compiling and checking
// icons (compile contexts, validator lists, variable-usage sets) is reached
// through the opaque types declared at the end, which the simulation and the
// expression objects define.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "expression/compiler/exprmode.h"
#include "expression/machine/services.h"

class PMCommand;
class PMFlowline;
class PMGroupCmd;
class PMPICDevice;
class BvExpanderStd;
struct PMExecLinks;

namespace bvsim {
struct StepRecord;
}

namespace bvflow {

class CallPropertiesModel;
class GroupPropertiesModel;
class InterruptPropertiesModel;
class SwitchPropertiesModel;
struct ConnectionPointFields;

// The open project's document, as the icons, the flowlines and a simulation
// run talk to it. Every operation has a default that stands for "no such
// project setting" or "nothing to do", so that a double implements only
// what its test needs.
class ProjectDocument {
 public:
  virtual ~ProjectDocument() = default;

  // ---- icons ---------------------------------------------------------------------
  // Takes the icon off the list of highlighted icons (clearing its
  // highlight). Called by an icon that goes away.
  virtual void ForgetHighlighted(PMCommand* /*icon*/) {}
  // Takes every icon off the list of highlighted icons.
  virtual void ClearHighlights() {}
  // True while a simulation run exists.
  virtual bool HasRun() const { return false; }
  // Marks (value true) or clears the breakpoint on the icon's instructions
  // in the running program.
  virtual void MarkBreakpoint(PMCommand* /*icon*/, bool /*notify*/, bool /*value*/) {}

  // ---- the target device and the project's settings ------------------------------
  // The project's target device; null before a project is loaded.
  virtual const PMPICDevice* GetTargetDevice() const { return nullptr; }
  // The same for the calls that override its items and walk its description.
  virtual PMPICDevice* GetTargetDeviceToUse() { return nullptr; }
  // Defines the project's path variables ("appdir", "target", "shorttarget",
  // "srcdir") in the expander.
  virtual void AddPathVariables(BvExpanderStd& /*expander*/) const {}
  // The setting "usewdt": millisecond and second delays use the watchdog
  // forms of the macros.
  virtual bool UseWatchdog() const { return false; }
  // The clock of the target device in Hz; 0 when it has none.
  virtual uint32_t TargetClockHz() const { return 0; }
  // The setting "constif": constant conditions of decisions become "#if".
  virtual bool ConstantIf() const { return false; }
  // While the document is read: a stored simulation-call name renamed by
  // the rules ("simcall") for the version of the archive being read.
  virtual std::wstring UpgradeSimCallName(const std::wstring& name) { return name; }

  // ---- a simulation run ------------------------------------------------------------
  // What the run's engine reaches: error list, notices, device tables and
  // the component tree's events. The default leaves `links` as it is.
  virtual void GetRunLinks(PMExecLinks& /*links*/) {}
  // Removes every entry of the error list.
  virtual void ClearErrors() {}
  // True while the document simulates; a step answers false once it is not.
  virtual bool IsSimulating() const { return false; }
  // The document's record of the run's step count (null: none).
  virtual bvsim::StepRecord* GetStepRecord() { return nullptr; }
  // Whether the panel binds events, so that the panel's own runtime must be
  // the base scope of the run.
  virtual bool PanelBindsEvents() const { return false; }
  // The event dispatcher's collection roots (flag 0: the panel scope was
  // pushed, 1: it was not).
  virtual void AddCollectionRoot(BVE_Core* /*engine*/, int32_t /*flag*/) {}
  virtual void RemoveCollectionRoot(BVE_Core* /*engine*/) {}
  // The event dispatcher's lock and the component tree's lock, which a run
  // holds (in this order, released in reverse) around pushing the panel's
  // scope, registering its collection root and releasing its code. None
  // while the document has no component manager.
  virtual void LockDispatcher() {}
  virtual void UnlockDispatcher() {}
  virtual void LockComponentTree() {}
  virtual void UnlockComponentTree() {}
  // Repaints the active project view at once.
  virtual void RepaintView() {}
};

// The property editors of the icons, which the user interface provides:
// each shows its dialog modally over `parent` and answers true when it ended
// with OK (the model then holds the edited values). An editor the interface
// does not provide answers false, which leaves the icon as it was.
class IconEditors {
 public:
  virtual ~IconEditors() = default;
  virtual bool EditGroup(GroupPropertiesModel& /*model*/, void* /*parent*/) { return false; }
  virtual bool EditCall(CallPropertiesModel& /*model*/, void* /*parent*/) { return false; }
  // Whether the call editor offers the panel's API macros.
  virtual bool PanelHasApiMacros() const { return false; }
  virtual bool EditSwitch(SwitchPropertiesModel& /*model*/, void* /*parent*/) { return false; }
  virtual bool EditInterrupt(InterruptPropertiesModel& /*model*/, void* /*parent*/) { return false; }
  // The comment's text (lines ending "\r\n"), edited in place.
  virtual bool EditComment(std::wstring& /*text*/, void* /*parent*/) { return false; }
  virtual bool EditConnectionPoint(ConnectionPointFields& /*fields*/, void* /*parent*/) { return false; }
};

// The macro flowlines of the panel's root component, in their order: the
// project's macros. Empty while no component tree or no root is there.
std::vector<PMFlowline*> ProjectMacroFlowlines();
// The first and the last macro of the chain of the root's macro flowlines,
// or null.
PMFlowline* FirstProjectMacro();
PMFlowline* LastProjectMacro();
// The macro of the root's chain whose safe id is `id`, searched both ways
// from the root's first macro; null when none has it.
PMFlowline* FindProjectMacroBySafeId(uint32_t id);

// The writer of generated text that records which icon produced each span.
class SourceWriter {
 public:
  virtual ~SourceWriter() = default;
  virtual void BeginItem(PMCommand* icon, int32_t value, int32_t kind, int32_t indent, int32_t extra) = 0;
  // Continues the current item for `icon` (a branch's first icon, or the
  // writing icon itself) with the kind.
  virtual void BeginSubItem(const PMCommand* icon, int32_t kind) = 0;
  virtual void RepeatItem() = 0;
  virtual void Write(const std::wstring& text) = 0;
  // Marks an error (kind 0) with its text at the current position.
  virtual void AddMarker(int32_t /*kind*/, const std::wstring& /*text*/, const std::wstring& /*extra*/) {}
  virtual bool IsNesting() const = 0;
  virtual void SetNesting(bool on) = 0;
};

// Texts that the enabled plug-in modules give for an icon (narrow text).
class PluginTexts {
 public:
  virtual ~PluginTexts() = default;
  virtual std::string AddCommandText(int32_t generationId, int32_t part, int32_t kind) = 0;
};

// The services installed by the program (null: absent).
struct ModelServices {
  // The open project's document; set while one is open.
  bve::AtomicHook<ProjectDocument*> document;
  PluginTexts* plugins = nullptr;
  IconEditors* editors = nullptr;
};

ModelServices& GetModelServices();

// A point of generated code: an icon and a mark (0 its start, 1 its end).
struct TraceItem {
  const PMCommand* icon = nullptr;
  int32_t mark = 0;
};

// The requirements and outcomes of checking an icon's text fields, as the
// base icon fills and reads them.
class FieldChecks {
 public:
  virtual ~FieldChecks() = default;
  // Appends an entry for the icon with the selector and the text, no mode.
  virtual void AddText(PMCommand* icon, int32_t selector, const std::wstring& text) = 0;
  // True when any entry has its check-on flag set.
  virtual bool AnyChecked() const = 0;
  // The entry at the read position (advancing it): its text and check-on
  // flag. An exhausted list answers the entry taken last; false when no
  // entry was ever taken.
  virtual bool TakeNext(std::wstring& text, bool& checked) = 0;
};

// Opaque types of later subsystems, passed through by the model.
class CompileContext;  // the simulation compiler's state for one macro
class ExecContext;     // the running simulation
class CodeContext;     // a code generator's state
class VarUsageSink;    // collects the uses of names in expressions

}  // namespace bvflow
