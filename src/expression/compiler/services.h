// What the expression compiler needs from the rest of the program: the
// members of components, the named constants and calls of the simulation
// API, the ports of the target device and the open project. Each is a narrow
// interface named for what the compiler asks of it (namespace bve); the
// subsystems that own the real objects implement them, tests plug in
// doubles. Nothing is installed by default: an absent service answers as
// "not found".
#pragma once

#include <cstdint>
#include <string>

#include "base/text/expander.h"
#include "expression/machine/services.h"
#include "expression/program/cnames.h"

class BVE_Var;

namespace bve {

// A variable of a component as a "component::member" reference reads it.
struct ComponentMemberVariable {
  VarDeclaration declaration;  // name, type, dimensions, constant flag and stored value
  bool isPublic = false;       // other components and macros may read it
  std::wstring initText;       // the stored value formatted as program text (constants)
};

// How the compiler names the members of components.
class ComponentMembers {
 public:
  virtual ~ComponentMembers() = default;
  // The first descendant of `base` named `name` (ignoring case), found
  // without entering components below `base` (groups and primitives only);
  // null when none.
  virtual ComponentView* FindChild(ComponentView* base, const std::wstring& name) = 0;
  // The component's variable of that name; false when it has none.
  virtual bool FindVariable(ComponentView* component, const std::wstring& member,
                            ComponentMemberVariable& out) = 0;
  // The `target` text of the component's property definition of that name;
  // false when it has none.
  virtual bool FindPropertyTarget(ComponentView* component, const std::wstring& member,
                                  std::wstring& target) = 0;
  // The component's naming data for generated C names: its naming variables
  // into the expander, its macro- and variable-name templates and its code
  // identifier.
  virtual void GetNaming(ComponentView* component, BvExpanderStd& expander, std::wstring& macroTemplate,
                         std::wstring& variableTemplate, std::wstring& codeIdent) = 0;
  // True for the panel's root component.
  virtual bool IsRoot(ComponentView* component) = 0;
  // The C name of a call of the macro of the component at `path` below
  // `component` (or the panel's root); empty when it cannot be named.
  virtual std::wstring MacroCallName(ComponentView* component, const std::wstring& path,
                                     const std::wstring& macro) {
    (void)component, (void)path, (void)macro;
    return {};
  }
};

// A callable node of the simulation API as the compiler checks a call of it.
class ApiCallNode : public ApiCall {
 public:
  virtual uint32_t ParamCount() const = 0;
  // Type, flags and dimensions of parameter i.
  virtual void GetParam(uint32_t index, BVE_Var& out) const = 0;
  virtual void GetResult(BVE_Var& out) const = 0;
  // Told of each argument before it is checked; may refuse it with a
  // BVE_Exception.
  virtual void OnArgument(uint32_t index, const BVE_Var& parameter, const BVE_Var& argument) {
    (void)index, (void)parameter, (void)argument;
  }
  // True for a parameter that is only read (never written back).
  virtual bool IsReadOnlyInput(uint32_t index) const { return (void)index, true; }
};

// The root of the simulation API's tree of calls.
class ApiCallRoot {
 public:
  virtual ~ApiCallRoot() = default;
  // The node at a "." path (names ignoring case); null when missing.
  virtual ApiCallNode* FindByPath(const std::wstring& path) = 0;
};

// The named constants of the simulation API's directories.
class ApiConstants {
 public:
  virtual ~ApiConstants() = default;
  // The constant at a "." path (directories, then the constant; ignoring
  // case) copied into `value`; false when missing.
  virtual bool FindConstant(const std::wstring& path, BVE_Var& value) = 0;
};

// The ports of the target device, as compiled port references need them.
class CompileTarget : public PortNamingTarget {
 public:
  virtual uint32_t PortCount() const = 0;
  // Width of every port in bits (8, 16 or 32).
  virtual uint32_t PortWidth() const = 0;
};

// The open project as a compile sees it.
class CompileProject {
 public:
  virtual ~CompileProject() = default;
  // The panel's root component, to which a temporary engine binds.
  virtual ComponentView* PanelRoot() = 0;
  // The project's target device; null when it has none.
  virtual CompileTarget* Target() = 0;
};

// The services installed by the program (null: absent).
struct CompilerServices {
  ComponentMembers* components = nullptr;
  ApiConstants* apiConstants = nullptr;
  ApiCallRoot* apiCalls = nullptr;
  // The open project, null when none is open.
  CompileProject* (*currentProject)() = nullptr;
};

CompilerServices& GetCompilerServices();

// The open project through the installed accessor; null when none.
CompileProject* CurrentProject();

}  // namespace bve
