// What the expression compiler needs from the rest of the program: the
// members of components, the named constants of the simulation API, the
// ports of the target device and the open project. Each is a narrow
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
  // The open project, null when none is open.
  CompileProject* (*currentProject)() = nullptr;
};

CompilerServices& GetCompilerServices();

// The open project through the installed accessor; null when none.
CompileProject* CurrentProject();

}  // namespace bve
