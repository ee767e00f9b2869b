// The call handlers: built-in functions, macros of the engine's macro table
// (plain and library macros), macros of components (repeated over the
// characters of a string literal) and calls of the simulation API.
//
// Every call compiles its argument list first (the last argument first, so
// the first ends on top), checks the argument count and each argument
// against its parameter, emits one call instruction and pushes one operand
// for the call's result. Macro and component calls take a call slot for
// their result; functions and API calls take none.
#include <memory>
#include <mutex>
#include <vector>

#include "base/text/literals.h"
#include "base/text/names.h"
#include "expression/compiler/compile.h"
#include "expression/machine/instr_call.h"
#include "expression/machine/instr_ctrl.h"
#include "expression/reformer/template_expander.h"
#include "expression/values/exception.h"
#include "expression/values/types.h"
#include "uiseam/texts.h"

namespace {

// A function's array parameters and results hold this many elements to
// start with and grow as needed.
constexpr uint32_t kFunctionArrayLength = 20;

std::wstring FirstText(const ParseNode* node) {
  for (const ParseItem* item = node->firstItem; item; item = item->next)
    if (item->IsText()) return std::wstring(item->Text());
  return std::wstring();
}

uint64_t ElementCount(const BVE_Compile::Operand& o) {
  uint64_t n = 1;
  for (uint32_t k = o.subscripts; k < o.var.DimCount(); ++k) n *= o.var.Dim(k);
  return n;
}

// A variable of a function's parameter or result type.
BVE_Var FunctionVariable(uint32_t type) {
  BVE_Var v(type, 0);
  if (type & bve::kFlagArray) {
    v.AddDimension(kFunctionArrayLength);
    v.AddFlags(bve::kVarResizable);
  }
  return v;
}

BVE_Compile::Operand OperandOf(const BVE_Var& var) {
  BVE_Compile::Operand o;
  o.var = var;
  return o;
}

bool IsStringLiteral(const BVE_Compile::Operand& o) {
  const uint32_t t = o.var.Type() & 0x0FFFFFFFu;
  return (o.var.Flags() & bve::kVarConst) &&
         (t == bve::kTypeChar || t == bve::kTypeU8 || t == bve::kTypeS8) && o.DimsLeft() == 1;
}

bool IsIntegerFamily(uint32_t type) {
  const uint32_t f = bve::Family(type);
  return f == bve::kFamLiteral || f == bve::kFamChar || f == bve::kFamUnsigned || f == bve::kFamSigned;
}

bool IsZeroConstantScalar(const BVE_Compile::Operand& o) {
  if (o.DimsLeft() != 0 || !(o.var.Flags() & bve::kVarConst)) return false;
  if (!IsIntegerFamily(o.var.Type()) && bve::Family(o.var.Type()) != bve::kFamFloat) return false;
  BVE_Compile::Operand copy = o;
  return copy.Cell().GetFloat() == 0.0;
}

// The result operand of a macro call: its local "Return" as a computed
// value, else void.
BVE_Compile::Operand MacroResult(const BVE_Macro& record) {
  BVE_Compile::Operand result;
  // (Most macros have no locals: their table is then not searched.)
  if (record.locals.IsEmpty()) return result;
  const int32_t r = record.locals.FindName(L"Return");
  if (r >= 0) {
    result.var = *record.locals.Get(size_t(r));
    result.var.AddFlags(bve::kVarEvaluated);
  }
  return result;
}

// Functions that the compiler owns (AddFunction) die with it, while the
// instructions that call them live on in their list: such a function is
// handed to this store for the rest of the process when an instruction is
// made for it.
BVE_Function* KeepForProcess(std::unique_ptr<BVE_Function> function) {
  static std::mutex lock;
  static std::vector<std::unique_ptr<BVE_Function>> kept;
  std::lock_guard<std::mutex> guard(lock);
  kept.push_back(std::move(function));
  return kept.back().get();
}

}  // namespace

// ---- dispatch -------------------------------------------------------------------------

bool BVE_Compile::CompileCall(ParseNode* node, CallKind kind) {
  switch (kind) {
    case CallKind::kComponent: {
      const ParseItem* first = node->firstItem;
      const ParseItem* third = first && first->next ? first->next->next : nullptr;
      return CompileComponentCall(node, ItemText(first), ItemText(third));
    }
    case CallKind::kApi: return CompileApiCall(node);
    case CallKind::kFunctionOrMacro: break;
  }
  const std::wstring name = FirstText(node);
  if (m_engine) {
    const BVE_ObjPtrs<BVE_Macro>& macros = m_engine->Innermost().macros;
    // The program's entry macro is never called as a macro: "main" (in any
    // case) then names a function.
    const bool entry = macros.GetCount() != 0 && macros.Get(0) &&
                       bvtext::SameName(macros.Get(0)->name, L"Main") && bvtext::SameName(name, L"Main");
    // The macro is found once, for the call to use, with its name as the
    // record spells it.
    std::wstring_view recordName;
    const int32_t index = macros.GetCount() != 0 && !entry ? macros.FindName(name, recordName) : -1;
    if (const BVE_Macro* record = index >= 0 ? macros.Get(size_t(index)) : nullptr) {
      bve::ComponentView* bound = m_engine->BoundComponent();
      if (m_cText && bound && !bound->IsRoot()) return CompileComponentCall(node, std::wstring(), name);
      return CompileMacroCall(node, name, *record, recordName, index);
    }
  }
  return CompileFunctionCall(node, name);
}

// ---- shared steps -----------------------------------------------------------------------

size_t BVE_Compile::CompileCallArguments(ParseNode* node, const std::wstring& context) {
  m_lhs = false;
  const size_t before = OperandDepth();
  ParseItem* list = node->lastItem ? node->lastItem->prev : nullptr;
  if (list && list->kind == ParseItem::kChild) {
    ContextTextGuard guard(*this, context);
    WalkChild(list);
  }
  const size_t after = OperandDepth();
  return after > before ? after - before : 0;
}

BVE_OperandText BVE_Compile::CallText(const std::wstring& rule, const std::wstring& callee,
                                      const BVE_OperandText& args, const Operand& result) {
  if (!m_reform) return BVE_OperandText();
  m_reform->SetOperatorContext(std::wstring(m_context));
  bve::ReformOperand ops[2] = {bve::TextOperand(callee), bve::TextOperand(std::wstring())};
  ops[1].text = args;
  return m_reform->ExpandWithOperandKey(rule, Describe(result), ops);
}

BVE_Function* BVE_Compile::FunctionForInstruction(int32_t own, int32_t builtin) {
  if (own < 0) return BuiltinFunctionTable()[builtin];
  if (!m_list || !m_instructions) return m_functions[size_t(own)].get();
  // The compiler keeps a fresh instance; the instruction gets the one used.
  std::unique_ptr<BVE_Function> replacement(m_functions[size_t(own)]->Create());
  BVE_Function* kept = KeepForProcess(std::move(m_functions[size_t(own)]));
  m_functions[size_t(own)] = std::move(replacement);
  return kept;
}

void BVE_Compile::EmitCharacterOf(uint32_t depth, uint64_t character) {
  // The machine passes a string cell as it is: the character is selected
  // by subscripting the argument where it lies on the stack.
  Emit(new BVE_Instr_Cell(int64_t(character)));
  Emit(new BVE_Instr_Array(depth));
}

// ---- argument checks ----------------------------------------------------------------------

int64_t BVE_Compile::CheckArgument(uint32_t index, const BVE_OperandText& accumulated, Operand& parameter,
                                   Operand& argument, const std::wstring& firstRule,
                                   const std::wstring& joinRule, uint32_t& flags, uint32_t charIndex,
                                   BVE_OperandText& out) {
  // A string literal standing for a numeric scalar passes one character.
  if ((flags & kArgStringChar) && IsStringLiteral(argument) && parameter.DimsLeft() == 0 &&
      IsIntegerFamily(parameter.Type()) && !(parameter.Flags() & bve::kVarByRef)) {
    BVE_Cell cell = argument.Cell();
    uint64_t c = 0;
    if (charIndex < argument.var.Dim(argument.subscripts)) {
      cell.Index(charIndex);
      c = cell.GetUnsigned() & 0xFF;
    }
    argument.var = BVE_Var(bve::kTypeU32, BVE_Value(c));
    argument.origin = nullptr;
    argument.var.SetFlags(bve::kVarConst);
    argument.subscripts = 0;
    argument.index = 0;
    argument.text = BVE_OperandText(L"'" + EscapeCChar(wchar_t(c)) + L"'");
    flags &= ~kArgStringChar;
  }

  out = BVE_OperandText();
  bool accepted = parameter.Cell().CanAssign(argument.Cell(), false, (flags & kArgMixed) != 0);
  if (accepted) {
    if (!(flags & kArgAnyAssignable) && argument.DimsLeft() != 0 && (argument.Flags() & bve::kVarEvaluated))
      accepted = false;
  } else if (parameter.Type() == argument.Type() && ElementCount(parameter) == ElementCount(argument)) {
    accepted = true;
  } else if ((flags & kArgZeroArray) && parameter.DimsLeft() != 0 && IsZeroConstantScalar(argument)) {
    accepted = true;
  }
  // A by-reference parameter needs something it can write to.
  if (accepted && (parameter.Flags() & bve::kVarByRef) && argument.DimsLeft() == 0 &&
      ((argument.Flags() & bve::kVarConst) ||
       (!(flags & kArgAnyAssignable) && (argument.Flags() & bve::kVarEvaluated))))
    accepted = false;
  const int64_t result = accepted ? int64_t(parameter.Type()) : -1;

  if (m_reform) {
    m_reform->SetOperatorContext(joinRule);
    const std::wstring key =
        bve::TypeKey(uint32_t(result), parameter.DimsLeft(), (parameter.Flags() & bve::kVarByRef) + 2);
    bve::ReformOperand arg = Describe(argument);
    m_reform->CastOperands(firstRule, key, std::span<bve::ReformOperand>(&arg, 1));
    BVE_OperandText own =
        m_reform->ExpandNamedRule(firstRule, key, std::span<const bve::ReformOperand>(&arg, 1));
    if (index == 0) {
      out = std::move(own);
    } else {
      bve::ReformOperand ops[2] = {bve::TextOperand(std::wstring()), bve::TextOperand(std::wstring())};
      ops[0].text = accumulated;
      ops[1].text = std::move(own);
      out = m_reform->ExpandNamedRule(joinRule, std::wstring(), ops);
    }
    m_reform->SetOperatorContext(std::wstring(m_context));
  }
  return result;
}

// ---- built-in functions ---------------------------------------------------------------------

bool BVE_Compile::CompileFunctionCall(ParseNode* node, const std::wstring& name) {
  const int32_t own = FindFunction(name);
  const int32_t builtin = own < 0 ? FindBuiltinFunction(name) : -1;
  if (own < 0 && builtin < 0) BVE_ThrowDetail(bve::kErrUnknownCall, txt::kUnknownFunction, name);
  BVE_Function* function = own >= 0 ? m_functions[size_t(own)].get() : BuiltinFunctionTable()[builtin];

  const size_t count = CompileCallArguments(node, L"f()");
  if (int64_t(count) < function->ArgCountLimit(false))
    BVE_ThrowDetail(bve::kErrArgs, txt::kFunctionTooFewArguments, name);
  if (int64_t(count) > function->ArgCountLimit(true))
    BVE_ThrowDetail(bve::kErrArgs, txt::kFunctionTooManyArguments, name);

  BVE_OperandText args;
  for (size_t i = 0; i < count; ++i) {
    Operand parameter = OperandOf(FunctionVariable(function->ArgType(int32_t(i))));
    Operand argument = PopOperand();
    BVE_Cell typed = parameter.Cell();
    Complete(argument);
    function->OnArgument(int32_t(i), typed, &argument.var, argument.text);
    uint32_t flags = 0;
    BVE_OperandText text;
    if (CheckArgument(uint32_t(i), args, parameter, argument, L"fa", L"f,", flags, 0, text) < 0)
      BVE_ThrowDetail(bve::kErrArgs, txt::kFunctionArgumentRefused, name);
    args = std::move(text);
  }

  Operand result = OperandOf(FunctionVariable(function->ResultType()));
  result.var.AddFlags(bve::kVarEvaluated);
  if (m_reform) {
    m_reform->SetOperatorContext(std::wstring(m_context));
    bve::ReformOperand ops[2] = {bve::TextOperand(name), bve::TextOperand(std::wstring())};
    ops[1].text = args;
    const std::wstring key = Describe(result).TypeKey();
    const int32_t own_rule =
        m_reform->FindRule(L"f():" + std::wstring(function->Name()), 2, key + WildcardKeys());
    BVE_OperandText tmpl;
    if (own_rule >= 0)
      result.text = m_reform->ExpandRule(own_rule, key, ops);
    else if (function->CTemplate(tmpl, int32_t(count)))
      result.text = m_reform->AssembleTemplate(tmpl.m_text, L"f()", key, ops, 0);
    else
      result.text = CallText(L"f()", name, args, result);
  }
  Emit(new BVE_Instr_Func(FunctionForInstruction(own, builtin), int32_t(count)));
  PushOperand(std::move(result));
  return true;
}

// ---- macros of the macro table ----------------------------------------------------------------

bool BVE_Compile::CompileMacroCall(ParseNode* node, const std::wstring& name, const BVE_Macro& record,
                                   std::wstring_view recordName, int32_t index) {
  const uint32_t slot = NextCallSlot();

  const size_t count = CompileCallArguments(node, L"m()");
  const size_t params = record.params.GetCount();
  if (count < params) BVE_ThrowDetail(bve::kErrArgs, txt::kTooFewArguments, name);
  if (count > params) BVE_ThrowDetail(bve::kErrArgs, txt::kTooManyArguments, name);

  const bool library = record.Seldom().dllConvention != 0;
  const uint32_t baseFlags = library ? kArgStringChar | kArgZeroArray : kArgStringChar;
  uint32_t flags = baseFlags;
  BVE_OperandText args;
  int64_t converted = -1;
  for (size_t j = 0; j < count; ++j) {
    Operand parameter = OperandOf(*record.params.Get(j));
    Operand argument = PopOperand();
    const bool couldConvert = (flags & kArgStringChar) != 0;
    BVE_OperandText text;
    if (CheckArgument(uint32_t(j), args, parameter, argument, L"ma", L"m,", flags, 0, text) < 0)
      BVE_ThrowDetail(bve::kErrArgs, txt::kArgumentRefused, name);
    if (couldConvert && !(flags & kArgStringChar)) converted = int64_t(j);
    args = std::move(text);
  }
  if (converted >= 0) EmitCharacterOf(uint32_t(converted), 0);

  Operand result = MacroResult(record);
  if (m_reform) {
    const std::wstring cName =
        MakeCName(&m_expander, m_macroTemplate, m_codeIdent, record.name, L"", false, 0);
    result.text = CallText(library ? L"dll()" : L"m()", cName, args, result);
  }
  if (library)
    Emit(new BVE_Instr_DllCall(record.Seldom().dllPath, record.Seldom().dllConvention, record.name, true, index, int32_t(count),
                               slot));
  else
    Emit(new BVE_Instr_Macro(index, recordName, int32_t(count), slot));
  SetCallSlot(slot);
  PushOperand(std::move(result));
  return true;
}

// ---- component macros -------------------------------------------------------------------------

bool BVE_Compile::CompileComponentCall(ParseNode* node, const std::wstring& pathText,
                                       const std::wstring& macro) {
  const uint32_t slot = NextCallSlot();
  bve::ComponentView* bound = m_engine ? m_engine->BoundComponent() : nullptr;
  std::wstring path = pathText;
  std::wstring key;
  bool macroTable = false;
  int32_t index = -1;
  const BVE_Macro* record = nullptr;
  if (!path.empty() || !bound) {
    key = path + L"::" + macro;
    if (m_engine) index = m_engine->Innermost().componentMacros.FindName(key);
    if (index >= 0) record = m_engine->Innermost().componentMacros.Get(size_t(index));
  } else {
    path = bound->GetName();
    key = path + L"::" + macro;
    macroTable = true;
    index = m_engine->Innermost().macros.FindName(macro);
    if (index >= 0) record = m_engine->Innermost().macros.Get(size_t(index));
  }
  if (!record) BVE_ThrowDetail(bve::kErrUnknownCall, txt::kUnknownComponent, key);
  if (record->componentKind) m_apiCall = true;

  const size_t count = CompileCallArguments(node, L"c()");
  const size_t params = record->params.GetCount();
  if (count < params) BVE_ThrowDetail(bve::kErrArgs, txt::kComponentTooFewArguments, key);
  if (count > params) BVE_ThrowDetail(bve::kErrArgs, txt::kComponentTooManyArguments, key);

  const bool library = record->Seldom().dllConvention != 0;
  uint32_t baseFlags = library ? kArgZeroArray : kArgStringChar;
  if (m_apiCall) baseFlags |= kArgMixed | kArgAnyAssignable;

  // The arguments stay on the stack while the passes check them. A plain
  // macro repeats once per character of the first string literal that
  // passes a character (its terminating zero excepted).
  std::wstring callee;
  if (m_reform) {
    bve::ComponentView* from = bound ? bound : bve::PanelRoot();
    callee = from ? from->MacroCallName(path, macro) : std::wstring();
  }
  uint64_t passes = 1;
  size_t repeated = 0;
  bool converted = false;
  BVE_OperandText joined;
  for (uint64_t r = 0; r < passes; ++r) {
    uint32_t flags = baseFlags;
    BVE_OperandText args;
    for (size_t k = 0; k < count; ++k) {
      Operand parameter = OperandOf(*record->params.Get(k));
      Operand argument = PeekOperand(k);
      const uint64_t elements = ElementCount(argument);
      const bool couldConvert = (flags & kArgStringChar) != 0;
      BVE_OperandText text;
      if (CheckArgument(uint32_t(k), args, parameter, argument, L"ca", L"c,", flags, uint32_t(r), text) < 0)
        BVE_ThrowDetail(bve::kErrArgs, txt::kComponentArgumentRefused, key);
      args = std::move(text);
      if (r == 0 && !library && couldConvert && !(flags & kArgStringChar)) {
        converted = true;
        repeated = k;
        passes = elements > 1 ? elements - 1 : elements;
      }
    }
    if (m_reform) {
      Operand result = MacroResult(*record);
      BVE_OperandText pass = CallText(library ? L"dll()" : L"c()", callee, args, result);
      if (r == 0) {
        joined = std::move(pass);
      } else {
        bve::ReformOperand ops[2] = {bve::TextOperand(std::wstring()), bve::TextOperand(std::wstring())};
        ops[0].text = joined;
        ops[1].text = std::move(pass);
        m_reform->SetOperatorContext(std::wstring(m_context));
        joined = m_reform->ExpandNamedRule(L"c+c", std::wstring(), ops);
      }
    } else {
      // Without C text the other passes only build texts: their number is
      // all that matters.
      break;
    }
  }
  DropOperands(count);

  const int32_t n = int32_t(count);
  if (library) {
    Emit(new BVE_Instr_DllCall(record->Seldom().dllPath, record->Seldom().dllConvention, record->name, macroTable, index, n,
                               slot));
  } else if (passes <= 1) {
    if (converted) EmitCharacterOf(uint32_t(repeated), 0);
    Emit(new BVE_Instr_Component(index, path, macro, n, slot));
  } else {
    // Each pass but the last calls with copies of the arguments, the repeated
    // one subscripted by the pass, and drops the pass's result; the last pass
    // calls with the arguments themselves and leaves the call's result.
    for (uint64_t r = 0; r < passes; ++r) {
      const bool last = r + 1 == passes;
      if (!last) Emit(new BVE_Instr_CopyStack(0, uint32_t(count)));
      EmitCharacterOf(uint32_t(repeated), r);
      Emit(new BVE_Instr_Component(index, path, macro, n, slot));
      if (!last) Emit(new BVE_Instr_Pop);
    }
  }
  SetCallSlot(slot);
  Operand result = MacroResult(*record);
  result.text = std::move(joined);
  PushOperand(std::move(result));
  return true;
}

// ---- simulation API calls ---------------------------------------------------------------------

bool BVE_Compile::CompileApiCall(ParseNode* node) {
  m_apiCall = true;
  std::wstring path;
  for (ParseItem* item = node->firstItem ? node->firstItem->next : nullptr; item; item = item->next) {
    if (item->IsText() && item->Text() == L"(") break;
    path += ItemFullText(item);
  }
  bve::SimulationApi* tree = bve::GetCompilerServices().api;
  bve::ApiCallNode* api = tree ? tree->FindByPath(path) : nullptr;
  if (!api) BVE_ThrowDetail(bve::kErrUnknownCall, txt::kUnknownMacro, path);

  const size_t count = CompileCallArguments(node, L"i()");
  const uint32_t params = api->ParamCount();
  if (count < params) BVE_ThrowDetail(bve::kErrArgs, txt::kTooFewArguments, path);
  if (count > params) BVE_ThrowDetail(bve::kErrArgs, txt::kTooManyArguments, path);

  BVE_OperandText args;
  for (size_t i = 0; i < count; ++i) {
    Operand parameter;
    api->GetParam(uint32_t(i), parameter.var);
    Operand argument = PopOperand();
    Complete(argument);
    api->OnArgument(uint32_t(i), parameter.var, argument.var);
    uint32_t flags = kArgAnyAssignable | (api->IsReadOnlyInput(uint32_t(i)) ? 0 : kArgMixed);
    BVE_OperandText text;
    if (CheckArgument(uint32_t(i), args, parameter, argument, L"ia", L"i,", flags, 0, text) < 0)
      BVE_ThrowDetail(bve::kErrArgs, txt::kArgumentRefused, path);
    args = std::move(text);
  }

  Operand result;
  api->GetResult(result.var);
  if (m_reform) result.text = CallText(L"i()", L"QVAPI_" + path, args, result);
  Emit(new BVE_Instr_ApiCall(api, int32_t(count)));
  PushOperand(std::move(result));
  return true;
}
