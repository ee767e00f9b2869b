// The panel's components as every layer below them reaches them: one
// component (ComponentView) and the component tree with its event dispatcher
// (ComponentTree). The component model implements ComponentView in its
// component class and the component manager implements ComponentTree; the
// program installs the tree as bve::Services::components. Everything that
// the machine, the compiler, the flowchart model, the key map and the
// simulation ask of a component or of the tree is declared here, once.
//
// A few operations hand over objects of the flowchart model (its variables
// and their records); those types are only named here, as the model defines
// them above this layer.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/text/expander.h"

class BVE_Core;
class BVE_Cell;
class BVE_Var;
class Variable;

namespace bvflow {
class VariableRecord;
class VariableRecordMap;
}  // namespace bvflow

namespace bve {

class MacroDefinition;

// Initial value of a declaration.
struct VarInitialValue {
  int64_t integer = 0;
  double floating = 0.0;
  std::wstring text;
};

// A variable declaration of a flowchart or component.
struct VarDeclaration {
  std::wstring name;
  std::vector<uint32_t> dims;  // outermost first
  uint32_t type = 0;           // bit 0x40000000 marks a by-reference parameter
  bool constant = false;
  bool hasInitialValue = false;
  VarInitialValue initial;
};

// One entry of a component's list of macros exposed to other components.
struct ExposedMacro {
  std::wstring name;        // name seen by callers
  std::wstring targetName;  // macro that runs
  int32_t kind = 0;         // 1: call through the target name; 2: component-macro kind
};

// One property of a component exposed to code.
struct ExposedProperty {
  std::wstring name;
  std::wstring valueText;    // current value converted by the property's type
  std::wstring defaultText;  // default expression text of the type
};

// A variable of a component as a "component::member" reference reads it.
struct ComponentMemberVariable {
  VarDeclaration declaration;  // name, type, dimensions, constant flag and stored value
  bool isPublic = false;       // other components and macros may read it
  std::wstring initText;       // the stored value formatted as program text (constants)
};

// A property of a component that names a target (a pin, a port, a channel).
struct TargetProperty {
  uint32_t type = 0;   // property type code: 4, 5 and 19 digital pins, 6 analogue input
  std::wstring value;  // the whole value text
};

// One component of the panel. Every operation but the three pure ones has
// a default that answers "none": a double implements what its test needs.
class ComponentView {
 public:
  virtual ~ComponentView() = default;

  // ---- identity and place in the tree -----------------------------------------
  virtual std::wstring GetName() const = 0;
  virtual uint32_t GetHandle() const = 0;
  // The names from the panel root down, joined by ".".
  virtual std::wstring GetPath() const { return {}; }
  // Tree order: first child, next sibling.
  virtual ComponentView* FirstChild() const { return nullptr; }
  virtual ComponentView* NextSibling() const { return nullptr; }
  // True for the panel's root component.
  virtual bool IsRoot() const { return false; }
  // True for a component proper (false for a group or a primitive).
  virtual bool IsComponent() const { return false; }
  // The component's top component (the child of the panel root on the way
  // up; the root may be one); null when it has none.
  virtual ComponentView* GetTopComponent() { return nullptr; }
  // False when the children may not be looked up by name.
  virtual bool ChildrenReachable() const { return true; }
  // The definition component of an instance that refers to one, else null.
  virtual ComponentView* GetDefinition() const { return nullptr; }

  // ---- code and engine ---------------------------------------------------------
  // The component's own engine, created when missing.
  virtual BVE_Core* GetRuntime() = 0;
  // Busy marking around a call into the component.
  virtual void MarkBusy(bool /*busy*/) {}
  virtual std::vector<VarDeclaration> GetVariableDeclarations() const { return {}; }
  virtual std::vector<MacroDefinition*> GetFlowlines() const { return {}; }
  virtual std::vector<ExposedMacro> GetExposedMacros() const { return {}; }
  virtual MacroDefinition* FindMacro(const std::wstring& /*name*/) const { return nullptr; }
  virtual std::vector<ExposedProperty> GetExposedProperties() const { return {}; }
  // Calls the component's macro of that name on `engine`: finds the record in
  // the component runtime's macro table, requires `count` parameters, pushes a
  // frame and binds the arguments as a macro call does. False: nothing pushed.
  virtual bool CallMacro(BVE_Core& engine, const std::wstring& name, int32_t count, BVE_Cell* args);

  // ---- members, as the compiler names them -------------------------------------
  // The first descendant named `name` (ignoring case), found without
  // entering the components below this one (groups and primitives only).
  virtual ComponentView* FindMember(const std::wstring& /*name*/) { return nullptr; }
  // The component's variable of that name; false when it has none.
  virtual bool FindMemberVariable(const std::wstring& /*member*/, ComponentMemberVariable& /*out*/) {
    return false;
  }
  // The `target` text of the component's property definition of that name;
  // false when it has none.
  virtual bool FindPropertyTarget(const std::wstring& /*member*/, std::wstring& /*target*/) { return false; }
  // The naming data for generated C names: the component's naming variables
  // into the expander, its macro- and variable-name templates and its code
  // identifier. False when the component names nothing itself (the
  // program's own templates then apply).
  virtual bool GetNaming(BvExpanderStd& /*expander*/, std::wstring& /*macroTemplate*/,
                         std::wstring& /*variableTemplate*/, std::wstring& /*codeIdent*/) {
    return false;
  }
  // The C name of a call of the macro of the component at `path` below this
  // one; empty when it cannot be named.
  virtual std::wstring MacroCallName(const std::wstring& /*path*/, const std::wstring& /*macro*/) {
    return {};
  }

  // ---- events and connections ---------------------------------------------------
  // Whether the component binds the event, itself or through its definitions.
  virtual bool BindsEvent(const std::wstring& /*group*/, const std::wstring& /*name*/) const { return false; }
  // Every property that has a target, in the property tree's order.
  virtual std::vector<TargetProperty> GetTargetProperties() const { return {}; }

  // ---- the flowchart variables the component holds ----------------------------
  // The record of that name (ignoring case), or null.
  virtual bvflow::VariableRecord* FindVariableRecord(const std::wstring& /*name*/) { return nullptr; }
  // Takes the variable out of `variable` into a new record. When the name is
  // taken the variable stays where it was and the answer is null.
  virtual bvflow::VariableRecord* AddVariable(std::unique_ptr<Variable>& /*variable*/) { return nullptr; }
  // Puts the component's records into `map` under their keys, those of its
  // definition component first; a later record replaces an earlier one of
  // the same key.
  virtual void CollectInherited(bvflow::VariableRecordMap& /*map*/) {}

  // ---- walks ---------------------------------------------------------------------
  // First descendant (tree order, not this component) whose name equals
  // `name` without regard to case.
  ComponentView* FindDescendant(const std::wstring& name) const;
};

// Visits `from` and every component below it in tree order (a component,
// then its children in their order, before its next sibling). The walk keeps
// its own stack: panels may nest deeply. `visit` answers false to stop; the
// answer is false when the walk was stopped.
template <class Visit>
bool VisitSubtree(ComponentView* from, Visit&& visit) {
  std::vector<ComponentView*> pending;
  if (from) pending.push_back(from);
  std::vector<ComponentView*> children;
  while (!pending.empty()) {
    ComponentView* c = pending.back();
    pending.pop_back();
    if (!visit(c)) return false;
    children.clear();
    for (ComponentView* k = c->FirstChild(); k; k = k->NextSibling()) children.push_back(k);
    pending.insert(pending.end(), children.rbegin(), children.rend());
  }
  return true;
}

// The panel's component tree with its event dispatcher and its lock. Every
// operation has a default that answers "none".
class ComponentTree {
 public:
  using EventId = uintptr_t;  // 0: no such event
  virtual ~ComponentTree() = default;

  // ---- components ------------------------------------------------------------------
  // The panel's root component (the project's globals and macros); null
  // while no project is loaded. Walks of the panel begin here.
  virtual ComponentView* Root() { return nullptr; }
  // The component of a handle / of a path (names from the root down, joined
  // by "."); null when none.
  virtual ComponentView* FromHandle(uint32_t /*handle*/) { return nullptr; }
  virtual ComponentView* FromPath(const std::wstring& /*path*/) { return nullptr; }

  // ---- events ------------------------------------------------------------------------
  // The event of the registry; 0 when it is not registered.
  virtual EventId FindEvent(const std::wstring& /*group*/, const std::wstring& /*name*/) { return 0; }
  // Posts the event, without arguments, to the component that the handle
  // names; nothing when the handle names no component any more.
  virtual void Post(EventId /*event*/, uint32_t /*handle*/) {}
  // Sends the event to the component at once on the calling thread. False
  // when no macro ran; otherwise the value the macro returned in `result`.
  virtual bool SendWithResult(EventId /*event*/, uint32_t /*handle*/, BVE_Var& /*result*/) { return false; }
  // Sends the event with arguments that its macro may change in place.
  virtual bool SendRaw(EventId /*event*/, uint32_t /*handle*/, BVE_Var* /*args*/, uint32_t /*count*/) {
    return false;
  }

  // ---- the tree's lock -----------------------------------------------------------
  // The manager's lock over the tree (taken before an engine's scope lock).
  virtual void Lock() {}
  virtual void Unlock() {}
};

// The tree's lock held for a scope; nothing without a tree.
class ComponentTreeHold {
 public:
  explicit ComponentTreeHold(ComponentTree* tree) : m_tree(tree) {
    if (m_tree) m_tree->Lock();
  }
  ~ComponentTreeHold() {
    if (m_tree) m_tree->Unlock();
  }
  ComponentTreeHold(const ComponentTreeHold&) = delete;
  ComponentTreeHold& operator=(const ComponentTreeHold&) = delete;

 private:
  ComponentTree* m_tree;
};

// The installed tree (bve::Services::components), or null.
ComponentTree* Components();
// The installed tree's root, or null.
ComponentView* PanelRoot();

}  // namespace bve
