// What the flowchart model needs from the rest of the program: the open
// project document, the project's macros (the root component's macro
// flowlines), the generated-source writer, the plug-in modules and the
// properties dialogs. Each is a narrow interface here (namespace bvflow);
// the subsystems that own the real objects implement them, and tests plug in
// doubles. Code compiling and checking icons (compile contexts, validator
// lists, variable-usage sets) is reached through the opaque types declared
// at the end, which the simulation and the expression objects define.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class PMCommand;
class PMFlowline;
class PMGroupCmd;

namespace bvflow {

// The open project document, as far as icons and flowlines talk to it.
class ProjectDocument {
 public:
  virtual ~ProjectDocument() = default;
  // Takes the icon off the list of highlighted icons (clearing its flag
  // kind 4). Called by an icon that goes away.
  virtual void ForgetHighlighted(PMCommand* icon) = 0;
  // Takes every icon off the list of highlighted icons.
  virtual void ClearHighlights() = 0;
  // True while a simulation run exists.
  virtual bool HasRun() const = 0;
  // Marks (value true) or clears the breakpoint on the icon's instructions
  // in the running program.
  virtual void MarkBreakpoint(PMCommand* icon, bool notify, bool value) = 0;
};

// The project's macros: the macro flowlines of the panel's root component,
// in their order.
class ProjectMacros {
 public:
  virtual ~ProjectMacros() = default;
  virtual std::vector<PMFlowline*> ListMacroFlowlines() const = 0;
  // The macro whose safe id is `id`, or null. The default searches the list.
  virtual PMFlowline* FindFlowlineBySafeId(uint32_t id) const;
};

// The writer of generated text that records which icon produced each span.
class SourceWriter {
 public:
  virtual ~SourceWriter() = default;
  virtual void BeginItem(PMCommand* icon, int32_t value, int32_t kind, int32_t indent, int32_t extra) = 0;
  virtual void BeginSubItem(int32_t kind) = 0;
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

class GroupPropertiesModel;

// Shows the properties dialog of a group icon modally over `parent`; true
// when it ended with OK (the model then holds the edited texts).
class GroupDialogRunner {
 public:
  virtual ~GroupDialogRunner() = default;
  virtual bool Run(GroupPropertiesModel& model, void* parent) = 0;
};

// The services installed by the program (null: absent). Set at start-up
// before other threads run, or by tests.
struct ModelServices {
  ProjectDocument* document = nullptr;
  ProjectMacros* macros = nullptr;
  PluginTexts* plugins = nullptr;
  GroupDialogRunner* groupDialog = nullptr;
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
