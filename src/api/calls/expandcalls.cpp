// The calls of the directory "Expand": the texts the C code generator uses
// for a component, made by the "$(name)" expander from the component's
// name patterns and name variables: the generated name of a macro, of a
// component variable or of a property, and the fixed pieces written around
// a macro's body ("\n{\n", the return statement, "}\n"). PathName expands a
// text with the project's path variables.
//
// Owner is a component handle or a name among the caller's descendants,
// "this" by default; an owner, macro, variable or property that is not
// found answers the empty text. Nothing here changes a component or its
// records: the name of a macro is read, never written back.
#include <cstdint>
#include <string>

#include "api/call.h"
#include "api/perform.h"
#include "base/folders/directoryman.h"
#include "base/text/convert.h"
#include "base/text/expander.h"
#include "base/text/names.h"
#include "components/model/cmpnt.h"
#include "components/model/members.h"
#include "components/runtime/macros.h"
#include "components/runtime/runtime.h"
#include "expression/compiler/calculation.h"
#include "expression/compiler/threadengine.h"
#include "expression/program/cnames.h"
#include "expression/program/variable.h"
#include "expression/program/variablevalue.h"
#include "expression/values/types.h"
#include "expression/values/var.h"
#include "flowchart/model/flowline.h"
#include "flowchart/model/modelservices.h"
#include "uiseam/texts.h"

namespace bvapi {
namespace {

// The default pattern of a component's macro names.
constexpr const wchar_t* kDefMacro = L"$(defmacro)";
// The panel root's patterns.
constexpr const wchar_t* kRootMacroPattern = L"QVM_$(macro)";
// An API entry of this type bit replaces the macro's name pattern by its
// alternative text.
constexpr uint32_t kApiAltName = 4;

BVE_Var& Text(const Call& call, const std::wstring& text) { return call.ReturnText(Utf16ToUtf8(text)); }

// Expands `pattern`; on a malformed reference, what came before it.
std::wstring ExpandText(BvExpanderStd& expander, const std::wstring& pattern, bool* complete = nullptr) {
  std::wstring out;
  size_t pos = 0;
  const bool ok = expander.Expand(pattern, false, pos, out);
  if (complete) *complete = ok;
  return out;
}

// (Source): the text with "appdir", "target", "shorttarget" and "srcdir".
BVE_Var& PathName(const Call& call) {
  BvExpanderStd expander;
  if (const bvflow::ProjectDocument* document = bvflow::GetModelServices().document) {
    document->AddPathVariables(expander);
  } else {
    expander.DefineAt(L"appdir", GetAppDir());
    expander.DefineAt(L"target", std::wstring());
    expander.DefineAt(L"shorttarget", std::wstring());
    expander.DefineAt(L"srcdir", std::wstring());
  }
  return Text(call, ExpandText(expander, Utf8ToUtf16(call.Text(0))));
}

// The generated name of the macro of `owner` (the record's own name
// pattern, an API entry's alternative, or the panel root's).
std::wstring MacroCName(BvCmpnt& owner, const BvCmpntMacro& macro) {
  const std::wstring name = macro.GetName();
  const bool root = owner.IsRoot();
  std::wstring pattern = root ? std::wstring(kRootMacroPattern) : owner.GetMacroNameTemplate();
  BvExpanderStd expander;
  owner.FillNameVariables(expander, root ? L"QVM" : L"QVD", owner.GetCodeIdent(), &name, nullptr);
  if (const BvCmpntApi* api = owner.FindApi(name); api && (api->type & kApiAltName) != 0) pattern = api->alt;
  bool complete = true;
  std::wstring out = ExpandText(expander, pattern, &complete);
  if (!complete) out += ExpandText(expander, kDefMacro);
  return out;
}

// (Source, Owner).
BVE_Var& MacroName(const Call& call) {
  const std::wstring source = Utf8ToUtf16(call.Text(0));
  BvCmpnt* owner = call.Cmpnt(1);
  const BvCmpntMacro* macro = owner ? owner->FindMacro(source) : nullptr;
  return Text(call, macro ? MacroCName(*owner, *macro) : std::wstring());
}

// The pattern with every "$(module)" (any letter case) replaced by the
// module text, a plain identifier.
std::wstring WithModule(const std::wstring& pattern, const std::wstring& module) {
  static constexpr std::wstring_view kRef = L"$(module)";
  std::wstring out;
  size_t from = 0;
  for (size_t at = 0; (at = pattern.find(L"$(", from)) != std::wstring::npos;) {
    if (pattern.size() - at >= kRef.size() && bvtext::SameName(std::wstring_view(pattern).substr(at, kRef.size()), kRef)) {
      out.append(pattern, from, at - from).append(module);
      from = at + kRef.size();
    } else {
      out.append(pattern, from, at + 2 - from);
      from = at + 2;
    }
  }
  return out.append(pattern, from, std::wstring::npos);
}

// (Source, Owner, SizeName, FullLine): the generated name (of any text when
// no variable has it), or the declaration or size define of the variable.
BVE_Var& VarName(const Call& call) {
  const std::wstring source = Utf8ToUtf16(call.Text(0));
  BvCmpnt* owner = call.Cmpnt(1);
  const bool sizeName = call.Bool(2);
  const bool fullLine = call.Bool(3);
  if (!owner) return Text(call, std::wstring());
  const BvCmpntVar* record = owner->FindVariable(source);
  const Variable* variable = record ? record->variable : nullptr;
  const std::wstring pattern =
      owner->IsRoot() && !sizeName ? std::wstring(bve::kVariableNameTemplate) : owner->GetVarNameTemplate(sizeName);
  // The declaration names the variable as the name alone does: with the
  // owner's code identifier as the module.
  const std::wstring module = owner->GetCodeIdent();
  BvExpanderStd expander;
  owner->FillNameVariables(expander, std::wstring(), module, nullptr, nullptr);
  if (fullLine) {
    if (!variable) return Text(call, std::wstring());
    // The variable's own naming sets an empty module: the module goes into
    // the pattern as text.
    const std::wstring withModule = WithModule(pattern, module);
    return Text(call, sizeName ? variable->GetSizeDefine(&expander, withModule)
                               : variable->GetDeclaration(&expander, withModule));
  }
  const std::wstring name = variable ? variable->GetName(false) : source;
  return Text(call, MakeCName(&expander, pattern, module, std::wstring_view(), name, sizeName, 0));
}

// (Source, Owner, AddName, AddValue): the generated name of the property's
// target under its expansion pattern and its expanded initialiser, in which
// "$(value)" is the stored value as generated code; the empty text for a
// property without an expansion or a stored value.
BVE_Var& Property(const Call& call) {
  const std::wstring source = Utf8ToUtf16(call.Text(0));
  BvCmpnt* owner = call.Cmpnt(1);
  const bool addName = call.Bool(2);
  const bool addValue = call.Bool(3);
  if (!owner) return Text(call, std::wstring());
  const BvCmpntProperty* property = owner->FindProperty(source);
  const BvCmpntValue* value = owner->FindPropertyValue(source);
  if (!property || !value || !property->isProperty || std::wstring_view(property->expansion).empty())
    return Text(call, std::wstring());
  const std::wstring module = owner->GetCodeIdent();
  BvExpanderStd expander;
  owner->FillNameVariables(expander, std::wstring(), module, nullptr, nullptr);
  // "$(value)": the stored value's code form evaluated as an expression on
  // a machine of the owner's own (its macros compiled into it), written as
  // generated code for the result's type; the code form itself when the
  // evaluation gives no value, and the empty text when it fails.
  const std::wstring code = property->ValueToCode(value->GetText().c_str());
  {
    BvCmpntRuntime machine(owner);
    bvcmp::CompileMacros(owner, machine, true);
    ThreadEngineScope engine(&machine);
    BVE_Var result;
    std::wstring error;
    if (EvaluateOnEngine(code, bve::ExprMode::kExpression, &machine, result, error) != 0)
      return Text(call, std::wstring());
    if (result.Type() == bve::kTypeVoid) {
      expander.Define(L"value", code);
    } else {
      VariableValue record;
      record.Set(result);
      expander.Define(L"value", record.Format(result.Type(), result.DimCount(), false));
    }
  }
  std::wstring out;
  if (addName)
    out = MakeCName(&expander, std::wstring_view(property->expansion), module, std::wstring_view(),
                    std::wstring_view(property->target), false, 0);
  if (addValue) {
    if (addName) out += L' ';
    out += ExpandText(expander, std::wstring(std::wstring_view(property->initialiser)));
  }
  return Text(call, out);
}

// The macro argument 0 names in the owner argument `ownerArg`; null when
// either is missing.
const BvCmpntMacro* MacroArg(const Call& call, int32_t ownerArg, BvCmpnt** owner) {
  const std::wstring source = Utf8ToUtf16(call.Text(0));
  *owner = call.Cmpnt(ownerArg);
  return *owner ? (*owner)->FindMacro(source) : nullptr;
}

// (Source, ExpandedName, Owner, AddHead, AddLocals): "\n{\n" with AddHead,
// then a comment line when the macro has locals or a return value; the
// empty text without AddLocals.
BVE_Var& MacroHead(const Call& call) {
  BvCmpnt* owner = nullptr;
  const BvCmpntMacro* macro = MacroArg(call, 2, &owner);
  const bool addHead = call.Bool(3);
  const bool addLocals = call.Bool(4);
  if (!macro || !addLocals) return Text(call, std::wstring());
  std::wstring out = addHead ? L"\n{\n" : L"";
  const PMFlowline* flowline = macro->flowline;
  if (flowline && (flowline->HasLocals(false) || flowline->GetReturnType() != bve::kTypeVoid)) {
    std::wstring comment = LoadStringText(txt::kGeneratedLocalsComment);
    for (wchar_t& ch : comment)
      if (uint32_t(ch) > 255) ch = L'?';
    out += L"\t// " + comment + L"\n";
  }
  return Text(call, out);
}

// (Source, Owner, Indent): the return statement of a macro that returns one
// number; the empty text for any other.
BVE_Var& MacroBody(const Call& call) {
  BvCmpnt* owner = nullptr;
  const BvCmpntMacro* macro = MacroArg(call, 1, &owner);
  const uint32_t indent = uint32_t(call.Unsigned(2) & 0xFF);
  const PMFlowline* flowline = macro ? macro->flowline : nullptr;
  if (!flowline) return Text(call, std::wstring());
  const uint32_t type = flowline->GetReturnType();
  if (type == bve::kTypeVoid || type == bve::kTypeString || flowline->IsReturnArray())
    return Text(call, std::wstring());
  BvExpanderStd expander;
  expander.Define(L"type", L"QVR");
  expander.Define(L"variable", L"RETVAL");
  const std::wstring name = ExpandText(expander, std::wstring(bve::kVariableNameTemplate));
  return Text(call, std::wstring(indent, L'\t') + L"return (" + name + L");\n");
}

// (Source, Owner, AddLocals, AddTail): "}\n" with AddTail, after a line
// break with AddLocals.
BVE_Var& MacroTail(const Call& call) {
  BvCmpnt* owner = nullptr;
  const BvCmpntMacro* macro = MacroArg(call, 1, &owner);
  const bool addLocals = call.Bool(2);
  const bool addTail = call.Bool(3);
  if (!macro || !addTail) return Text(call, std::wstring());
  return Text(call, addLocals ? L"\n}\n" : L"}\n");
}

const PerformRegistrar kCalls{kTreeHold, {
    {"Api_Expand_PathName", &PathName, kNoHold},
    {"Api_Expand_MacroName", &MacroName},
    {"Api_Expand_VarName", &VarName},
    {"Api_Expand_PropertyName", &Property},
    {"Api_Expand_MacroHead", &MacroHead},
    {"Api_Expand_MacroBody", &MacroBody},
    {"Api_Expand_MacroTail", &MacroTail},
}};

}  // namespace
}  // namespace bvapi
