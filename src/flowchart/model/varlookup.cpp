/*
 * Resolves a variable's name to its Variable object and reads, changes, creates or evaluates the
 * variable found. The operations by name funnel through FindVariable, which sends plain names to
 * the panel root's records and dotted ones to a macro's own variables; a null result turns into a
 * neutral answer or no action. Creation builds a Variable from a declaration text and offers it to
 * a component. The last part turns an initial-value text into a value and a suggested type code,
 * first as a plain integer literal, otherwise by evaluating it as an expression.
 */
#include "flowchart/model/varlookup.h"

#include <charconv>
#include <cstdint>
#include <string_view>
#include <utility>

#include "base/text/convert.h"
#include "base/text/names.h"
#include "expression/compiler/calculation.h"
#include "expression/program/varnames.h"
#include "expression/values/types.h"
#include "expression/values/var.h"
#include "flowchart/model/flowline.h"
#include "flowchart/model/modelservices.h"
#include "platform/sys/ascii.h"

namespace bvflow {

std::wstring VariableRecord::GetName() const {
  // The name is asked of the variable on each call, so it follows a rename.
  const Variable* v = GetVariable();
  return v ? v->GetQualifiedName() : std::wstring();
}

}  // namespace bvflow

namespace {

using bvtext::SameName;

// The macro an owner part names, seen from the context macro: an empty part
// is the context; a part naming the context is the context itself (so that a
// macro that is not one of the project's macros still finds its own
// variables); any other part is the project's macro of that name.
PMFlowline* OwnerMacro(const std::wstring& owner, PMFlowline* context) {
  if (owner.empty()) return context;
  // The context is compared before the project's macros, so it also wins over a project macro of
  // the same name.
  if (context && SameName(owner, context->GetName())) return context;
  return FindMacroByName(owner);
}

// A parameter, local or the return variable of the macro.
Variable* FindInMacro(PMFlowline* macro, const std::wstring& name) {
  if (!macro) return nullptr;
  // "Return" is tested first, so a parameter or local of that name cannot be reached here.
  // Parameters come next and hide locals of the same name.
  if (SameName(name, L"Return")) return &macro->GetReturnVariable();
  for (Variable& v : macro->GetParameterVariables())
    if (SameName(v.GetName(false), name)) return &v;
  for (Variable& v : macro->GetLocalVariables())
    if (SameName(v.GetName(false), name)) return &v;
  return nullptr;
}

// Accepts a null record, so the answers of FindVariableRecord and AddVariable can be passed on
// unchecked.
Variable* RecordVariable(bvflow::VariableRecord* record) { return record ? record->GetVariable() : nullptr; }

// A branch stands for the macro it belongs to.
PMFlowline* MacroOf(PMFlowline* flowline) { return flowline ? flowline->GetOutermost() : nullptr; }

}  // namespace

PMFlowline* FindMacroByName(const std::wstring& name) {
  // Without a "(" find gives npos and substr keeps the whole name; "Main(a, b)" is looked up as
  // "Main".
  const std::wstring bare = name.substr(0, name.find(L'('));
  for (PMFlowline* f : bvflow::ProjectMacroFlowlines())
    if (SameName(f->GetName(), bare)) return f;
  return nullptr;
}

Variable* FindVariableIn(const std::wstring& name, PMFlowline* macro, bve::ComponentView* component,
                         PMFlowline** searched, bvflow::VariableRecord** record) {
  // Both outputs are cleared before anything else, so the one that does not apply to the kind of
  // name given reads null.
  if (searched) *searched = nullptr;
  if (record) *record = nullptr;
  // The subscript goes before the test for a dot, so that a dot inside a subscript does not make a
  // plain name look dotted.
  const std::wstring bare = StripArrayIndex(name);
  if (!HasDot(bare)) {
    bvflow::VariableRecord* found = component ? component->FindVariableRecord(bare) : nullptr;
    if (record) *record = found;
    return RecordVariable(found);
  }
  std::wstring owner, member, subscript;
  SplitVariableRef(bare, owner, member, subscript);
  // The context may be a branch, so it is raised to its outermost flowline first: the parameters
  // and locals are looked up there. With no context, ".x" gives a null target and FindInMacro
  // answers null.
  PMFlowline* target = OwnerMacro(owner, MacroOf(macro));
  if (searched) *searched = target;
  return FindInMacro(target, member);
}

Variable* FindVariable(PMFlowline* macro, const std::wstring& name) {
  const std::wstring bare = StripArrayIndex(name);
  if (!HasDot(bare) || !macro) return FindVariableIn(bare, macro, bve::PanelRoot(), nullptr, nullptr);
  // A context macro is searched whatever macro the owner part names.
  std::wstring owner, member, subscript;
  SplitVariableRef(bare, owner, member, subscript);
  return FindInMacro(MacroOf(macro), member);
}

// ---- operations on a variable found by name -----------------------------------

int64_t GetVariableElementCount(PMFlowline* macro, const std::wstring& name) {
  const Variable* v = FindVariable(macro, name);
  return v ? v->GetElementCount() : 0;
}

int32_t GetVariableFirstDim(const std::wstring& name) {
  // A null context leaves two kinds of name that can be found: a plain global one, and a dotted
  // one with its macro written out. The other functions here that take no macro work the same way.
  const Variable* v = FindVariable(nullptr, name);
  return v ? v->GetDim(0) : 0;
}

uint32_t GetVariableDimCount(const std::wstring& name) {
  const Variable* v = FindVariable(nullptr, name);
  return v ? v->GetDimCount() : 0;
}

void SetVariableDimCount(const std::wstring& name, uint32_t count) {
  Variable* v = FindVariable(nullptr, name);
  if (!v) return;
  v->SetDimCount(count);
  // The loop runs to the count the variable reports, not to the one asked for, so it stays in
  // range when SetDimCount keeps fewer dimensions. Earlier sizes are lost: each dimension becomes
  // 1.
  for (uint32_t i = 0; i < v->GetDimCount(); ++i) v->SetDim(i, 1);
}

void SetVariableDim(const std::wstring& name, uint32_t index, int32_t size) {
  if (Variable* v = FindVariable(nullptr, name)) v->SetDim(index, size);
}

bool IsVariableConstant(PMFlowline* macro, const std::wstring& name) {
  const Variable* v = FindVariable(macro, name);
  return v && v->IsConst();
}

bool IsVariableInitialised(PMFlowline* macro, const std::wstring& name) {
  const Variable* v = FindVariable(macro, name);
  return v && v->IsInit();
}

VariableValue GetVariableValueByName(PMFlowline* macro, const std::wstring& name) {
  const Variable* v = FindVariable(macro, name);
  return v ? v->GetValue() : VariableValue();
}

std::wstring GetVariableInitTextByName(PMFlowline* macro, const std::wstring& name) {
  const Variable* v = FindVariable(macro, name);
  return v ? v->GetInitText(false) : std::wstring();
}

void SetVariableValueByName(const std::wstring& name, const VariableValue& value, const std::wstring& text) {
  if (Variable* v = FindVariable(nullptr, name)) v->SetInitValue(value, text);
}

void SetConstantValueByName(const std::wstring& name, const VariableValue& value, const std::wstring& text) {
  if (Variable* v = FindVariable(nullptr, name)) v->SetConstValue(value, text);
}

void ClearVariableInitByName(const std::wstring& name) {
  if (Variable* v = FindVariable(nullptr, name)) v->ClearInit();
}

void SetVariableDescriptionByName(const std::wstring& name, const std::wstring& text) {
  SetVariableDescriptionIn(nullptr, name, text);
}

std::wstring GetVariableDescriptionByName(const std::wstring& name) {
  return GetVariableDescriptionIn(nullptr, name);
}

std::wstring GetVariableDescriptionIn(PMFlowline* macro, const std::wstring& name) {
  const Variable* v = FindVariable(macro, name);
  return v ? v->GetDescription() : std::wstring();
}

bool SetVariableDescriptionIn(PMFlowline* macro, const std::wstring& name, const std::wstring& text) {
  Variable* v = FindVariable(macro, name);
  if (!v) return false;
  v->SetDescription(text);
  return true;
}

uint32_t GetVariableTypeCode(PMFlowline* macro, const std::wstring& name) {
  const Variable* v = FindVariable(macro, name);
  return v ? v->GetFullTypeCode() : 0;
}

bool IsStringVariable(PMFlowline* macro, const std::wstring& name) {
  // The full code is compared, array flag included, so a single character does not count as a
  // string.
  return GetVariableTypeCode(macro, name) == bve::kTypeString;
}

bool IsFloatVariable(PMFlowline* macro, const std::wstring& name) {
  return bve::Family(GetVariableTypeCode(macro, name)) == bve::kFamFloat;
}

void SetVariableTypeCode(PMFlowline* macro, const std::wstring& name, uint32_t typeCode) {
  if (Variable* v = FindVariable(macro, name)) v->SetTypeCode(typeCode);
}

std::wstring GetVariableTypeText(PMFlowline* macro, const std::wstring& name) {
  // A null variable is passed on deliberately: GetTypeText is static and supplies the text for
  // that case too.
  return Variable::GetTypeText(FindVariable(macro, name));
}

// ---- creation -----------------------------------------------------------------

std::unique_ptr<Variable> NewVariableFromText(const std::wstring& text, uint32_t typeCode,
                                              const std::wstring& owner) {
  std::wstring textOwner, name, subscript;
  // The split only supplies the bare name for the constructor. An owner or subscripts written in
  // the text reach the variable through SetName below, which is given the whole text and therefore
  // has to come after construction.
  SplitVariableRef(text, textOwner, name, subscript);
  auto variable = std::make_unique<Variable>(name, owner, 0, typeCode);
  variable->SetName(text, true);
  return variable;
}

Variable* CreateVariable(const std::wstring& text, uint32_t typeCode) {
  bve::ComponentView* panel = bve::PanelRoot();
  if (!panel) return nullptr;
  std::unique_ptr<Variable> variable = NewVariableFromText(text, typeCode, std::wstring());
  // AddVariable gets the pointer by reference; a refused variable is destroyed with the local one,
  // and the null record becomes a null answer.
  return RecordVariable(panel->AddVariable(variable));
}

void AddBooleanConstants(bve::ComponentView& component) {
  static const struct {
    const wchar_t* name;
    const wchar_t* digit;
  } kConstants[] = {{L"true", L"1"}, {L"false", L"0"}};
  for (const auto& c : kConstants) {
    // A refused variable goes with `fresh`: the constant is set on the one
    // the component holds under the name.
    std::unique_ptr<Variable> fresh = NewVariableFromText(c.name, bve::kTypeBool, {});
    bvflow::VariableRecord* record = component.AddVariable(fresh);
    if (!record) record = component.FindVariableRecord(c.name);
    Variable* variable = RecordVariable(record);
    // Reached when the component neither took the new variable nor holds a record with a variable
    // under the name; the other constant is still tried.
    if (!variable) continue;
    VariableValue value;
    value.Parse(bve::kTypeBool, c.digit);
    variable->SetConstValue(value, c.digit);
  }
}

// ---- initial values -----------------------------------------------------------

namespace {

// The whole content of an array as text: characters from UTF-8 for text,
// one character per byte otherwise.
std::wstring ArrayText(const BVE_Var& var) {
  // The bytes are widened through uint8_t for non-text arrays, since a plain char may be signed:
  // byte 0xE9 has to become character 0xE9, not a sign-extended one.
  const std::string bytes = var.ToString();
  if (bve::Family(var.Type()) == bve::kFamChar) return Utf8ToUtf16(bytes);
  std::wstring text;
  text.reserve(bytes.size());
  for (char c : bytes) text += wchar_t(uint8_t(c));
  return text;
}

// An initial value written as one integer literal, perhaps negated ("-5",
// "0xFFFFFFFF", "5000000000"), read at its full width: compiled, a literal
// keeps only 32 bits, which would make 3000000000 a negative number. False
// for any other text and beyond 64 bits.
bool WholeIntegerLiteral(const std::wstring& text, int64_t& value) {
  // The sign is taken off by hand because from_chars reads no minus sign into an unsigned number;
  // blanks between sign and digits are allowed.
  const std::wstring normalised = NormaliseText(text);
  std::wstring_view token = normalised;
  const bool negative = !token.empty() && token[0] == L'-';
  if (negative) {
    token.remove_prefix(1);
    while (!token.empty() && (token[0] == L' ' || token[0] == L'\t')) token.remove_prefix(1);
  }
  // Requires a digit right after the sign, so names, brackets and a second sign are left to the
  // expression evaluator.
  if (token.empty() || token[0] < L'0' || token[0] > L'9') return false;
  int base = 10;
  if (token.size() > 1 && token[0] == L'0') {
    const wchar_t prefix = bvsys::AsciiLower(token[1]);
    // A leading 0 followed by neither x nor b means octal: "010" loses its first 0 and is read as
    // 8, while a lone "0" stays decimal. The prefix is removed because from_chars does not accept
    // one.
    base = prefix == L'x' ? 16 : prefix == L'b' ? 2 : 8;
    token.remove_prefix(base == 8 ? 1 : 2);
  }
  std::string digits;
  for (wchar_t c : token) {
    // Checked before narrowing to char, which could otherwise turn a wide character into a digit.
    if (c > 0x7F) return false;
    digits += char(c);
  }
  uint64_t magnitude = 0;
  const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude, base);
  // All characters must be consumed: "3.5" and "1+2" stop early and "09" fails as octal, so each
  // answers false.
  if (r.ec != std::errc() || r.ptr != digits.data() + digits.size()) return false;
  // The negative side reaches one further, to 2^63. Negating in unsigned arithmetic below keeps
  // that case free of signed overflow.
  if (magnitude > (negative ? uint64_t{1} << 63 : uint64_t{INT64_MAX})) return false;
  value = negative ? int64_t(0 - magnitude) : int64_t(magnitude);
  return true;
}

// The declarable type suggested for an integer value: any negative value
// outside 16 bits is a signed 32-bit one, any positive one past 31 bits an
// unsigned 32-bit one (the value keeps its low 32 bits).
uint32_t IntegerTypeFor(int64_t v) {
  // The order matters: 40000 fails the 16-bit test and gives S32, as does -40000, while 3000000000
  // passes both tests by and gives U32.
  if (v >= -32768 && v <= 32767) return bve::kTypeS16;
  if (v < 0 || v <= INT32_MAX) return bve::kTypeS32;
  return bve::kTypeU32;
}

}  // namespace

uint32_t EvaluateInitValue(bve::MacroDefinition* macro, const std::wstring& text,
                           const VariableValue& current, VariableValue& value) {
  if (text.empty()) return 0;
  int64_t literal = 0;
  if (WholeIntegerLiteral(text, literal)) {
    // Starting from `current` keeps the text and real fields. For 3000000000 the number field
    // becomes -1294967296, the same 32 bits read as signed, and the type code tells them apart.
    value = current;
    value.number = int32_t(uint32_t(uint64_t(literal)));
    return IntegerTypeFor(literal);
  }
  BVE_Var result;
  std::wstring error;
  // Nonzero means failure. Up to the copy of `current` below, each return of 0 leaves `value`
  // untouched.
  if (EvaluateExpression(text, bve::ExprMode::kExpression, macro, result, error) != 0) return 0;
  if (!result.HasValue()) return 0;
  value = current;
  // Tested before the family, so an array of numbers also ends up as text and suggests the string
  // type.
  if (result.DimCount() > 0) {
    value.text = ArrayText(result);
    return bve::kTypeString;
  }
  switch (bve::Family(result.Type())) {
    case bve::kFamLiteral:
    case bve::kFamChar:
    case bve::kFamUnsigned:
    case bve::kFamSigned: {
      const int64_t v = result.GetSigned(0, false, false);
      value.number = int32_t(uint32_t(uint64_t(v)));
      return IntegerTypeFor(v);
    }
    case bve::kFamFloat: value.real = result.GetFloat(0, false); return bve::kTypeFloat;
    default: return 0;
  }
}

uint32_t ReevaluateInit(bve::MacroDefinition* macro, Variable* variable) {
  if (!variable || !variable->IsInit()) return 0;
  const std::wstring text = variable->GetInitText(false);
  VariableValue value;
  // The result goes to a local value first, so a text that fails to evaluate cannot disturb the
  // stored one.
  const uint32_t type = EvaluateInitValue(macro, text, variable->GetValue(), value);
  if (type != 0) variable->SetInitValue(value, text);
  return type;
}
