// Flowchart variables found by name, and what dialogs, panes and checks do
// with a variable found that way.
//
// A plain name ("count") is a global variable or constant: a variable record
// of the panel's root component. A dotted name is a macro's parameter, local
// or return value: "main.count", or ".count" inside the macro; the return
// value is "Return" in any case. Subscripts after a name are ignored. Names
// compare ignoring case.
//
// The globals are the variable records of the panel's root component
// (bve::PanelRoot()), which the component model keeps.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "base/containers/bvhashmap.h"
#include "expression/machine/services.h"
#include "expression/program/variable.h"

class PMFlowline;

namespace bvflow {

// One variable record of a component; the record owns its variable.
class VariableRecord {
 public:
  virtual ~VariableRecord() = default;
  virtual Variable* GetVariable() const = 0;
  // The variable's qualified name; empty without a variable.
  std::wstring GetName() const;
};

// Records by the variable's key (its qualified name in upper case); the map
// only refers to them.
class VariableRecordMap : public BvHashMap<std::wstring, VariableRecord, BvHashBorrowed<VariableRecord>> {
 public:
  using BvHashMap::BvHashMap;
};

}  // namespace bvflow

// ---- lookup -------------------------------------------------------------------

// The macro of that name among the project's macros (the name cut at its
// first "("; ignoring case), or null.
PMFlowline* FindMacroByName(const std::wstring& name);

// The variable a name refers to from inside `macro` (null: no context), or
// null. A dotted name resolves in the macro it names; an empty owner part
// (".x") means the context macro.
Variable* FindVariable(PMFlowline* macro, const std::wstring& name);
// The same with plain names looked up in `component`; reports the macro
// searched for a dotted name (null otherwise) and the record found for a
// plain one (null otherwise).
Variable* FindVariableIn(const std::wstring& name, PMFlowline* macro, bve::ComponentView* component,
                         PMFlowline** searched, bvflow::VariableRecord** record);

// ---- operations on a variable found by name -----------------------------------
// Each looks the name up (with the context macro where it takes one) and does
// nothing, answering the neutral value, when nothing is found.

int64_t GetVariableElementCount(PMFlowline* macro, const std::wstring& name);
int32_t GetVariableFirstDim(const std::wstring& name);
uint32_t GetVariableDimCount(const std::wstring& name);
// At most 8 dimensions, each set to 1.
void SetVariableDimCount(const std::wstring& name, uint32_t count);
void SetVariableDim(const std::wstring& name, uint32_t index, int32_t size);
bool IsVariableConstant(PMFlowline* macro, const std::wstring& name);
bool IsVariableInitialised(PMFlowline* macro, const std::wstring& name);
VariableValue GetVariableValueByName(PMFlowline* macro, const std::wstring& name);
std::wstring GetVariableInitTextByName(PMFlowline* macro, const std::wstring& name);
void SetVariableValueByName(const std::wstring& name, const VariableValue& value, const std::wstring& text);
void SetConstantValueByName(const std::wstring& name, const VariableValue& value, const std::wstring& text);
void ClearVariableInitByName(const std::wstring& name);
void SetVariableDescriptionByName(const std::wstring& name, const std::wstring& text);
std::wstring GetVariableDescriptionByName(const std::wstring& name);
std::wstring GetVariableDescriptionIn(PMFlowline* macro, const std::wstring& name);
// True when the variable was found.
bool SetVariableDescriptionIn(PMFlowline* macro, const std::wstring& name, const std::wstring& text);
// The type code, with the array flag 0x20000000 when it has dimensions.
uint32_t GetVariableTypeCode(PMFlowline* macro, const std::wstring& name);
// That type code is exactly the string type 0x20000208.
bool IsStringVariable(PMFlowline* macro, const std::wstring& name);
// That type code is of the float family.
bool IsFloatVariable(PMFlowline* macro, const std::wstring& name);
void SetVariableTypeCode(PMFlowline* macro, const std::wstring& name, uint32_t typeCode);
// The type's display name with the dimensions (the name of type 0 when
// nothing is found).
std::wstring GetVariableTypeText(PMFlowline* macro, const std::wstring& name);

// ---- creation -----------------------------------------------------------------

// A new variable from a declaration text ("name", "macro.name", with
// optional subscripts giving the dimensions); an owner part in the text
// replaces `owner`.
std::unique_ptr<Variable> NewVariableFromText(const std::wstring& text, uint32_t typeCode,
                                              const std::wstring& owner);
// A new global variable of the panel; null when the name is taken or no
// project is loaded.
Variable* CreateVariable(const std::wstring& text, uint32_t typeCode);
// The constants "true" (1) and "false" (0) of the component, as booleans.
// A variable of that name already held becomes that constant.
void AddBooleanConstants(bve::ComponentView& component);

// ---- initial values -----------------------------------------------------------

// Evaluates the variable's initial-value text again in the frame of the
// macro and stores the value (keeping the text). The type code the value
// suggests, or 0 when the variable has no initial value or it does not
// evaluate (the variable is then left as it was).
uint32_t ReevaluateInit(bve::MacroDefinition* macro, Variable* variable);
// Evaluates an initial-value text: `value` is `current` with the field of the
// result's kind replaced. The type code the value suggests: 0x20000208 for
// an array (its content as text); for integers 0x810 when the value fits 16
// signed bits, 0x820 for 32 signed bits, 0x420 for 32 unsigned bits and
// 0x840 beyond (`number` then holds the low 32 bits); 0x1020 for a float; 0
// for an empty text, an error, a result without value or another type. A
// text that is one integer literal, perhaps negated, is read at its full
// width, so that 3000000000 suggests 0x420 and 5000000000 0x840.
uint32_t EvaluateInitValue(bve::MacroDefinition* macro, const std::wstring& text,
                           const VariableValue& current, VariableValue& value);
