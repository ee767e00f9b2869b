// The handlers of the operand nodes (literals, variables, locals and
// parameters, API constants, component members, ports), of brackets,
// subscripts, assignments and argument lists, and of the command-level
// nodes; the operator and cast nodes forward to the typed selection
// (operators.cpp), the call nodes to the call hook.
#include "base/text/convert.h"
#include "base/text/literals.h"
#include "base/text/names.h"
#include "base/text/numbers.h"
#include "expression/compiler/compile.h"
#include "expression/compiler/threadengine.h"
#include "expression/machine/instr_call.h"
#include "expression/machine/instr_ctrl.h"
#include "expression/program/declare.h"
#include "expression/program/variablevalue.h"
#include "expression/reformer/template_expander.h"
#include "expression/values/exception.h"
#include "expression/values/numtext.h"
#include "expression/values/types.h"
#include "platform/sys/ascii.h"
#include "uiseam/texts.h"

namespace {

ParseItem* AfterFirst(const ParseNode* node) { return node->firstItem ? node->firstItem->next : nullptr; }
ParseItem* BeforeLast(const ParseNode* node) { return node->lastItem ? node->lastItem->prev : nullptr; }

// The text of the node's first literal or token item.
std::wstring_view FirstTextView(const ParseNode* node) {
  for (const ParseItem* item = node->firstItem; item; item = item->next)
    if (item->IsText()) return item->Text();
  return std::wstring_view();
}

std::wstring FirstText(const ParseNode* node) {
  for (const ParseItem* item = node->firstItem; item; item = item->next)
    if (item->IsText()) return std::wstring(item->Text());
  return std::wstring();
}

// Searches from the end: for a member node such as "macro.name" this gives the member, where
// FirstText gives the macro.
std::wstring LastText(const ParseNode* node) {
  for (const ParseItem* item = node->lastItem; item; item = item->prev)
    if (item->IsText()) return std::wstring(item->Text());
  return std::wstring();
}

std::wstring DoublePercent(std::wstring text) {
  bvtext::ReplaceAll(text, L"%", L"%%");
  return text;
}

// Whether an operand of the type with that many dimensions left is a text:
// the char family with one dimension left, what a type key writes as "$".
bool IsTextOperand(uint32_t type, uint32_t dimsLeft) {
  // The mask drops the width in the low byte and the top four bits, so that neither hides the
  // family. A char array [4][8] is a text after one subscript, when one dimension is left, and a
  // single char after two.
  return (type & 0x0FFFFF00u) == bve::kFamChar && dimsLeft == 1;
}

// A shift by 64 is undefined for a 64-bit value, so that width and larger ones are answered apart;
// Ones(4) is 0x10 - 1 = 0xF.
uint64_t Ones(uint32_t width) { return width >= 64 ? ~0ull : (1ull << width) - 1; }

}  // namespace

// ---- shared steps ----------------------------------------------------------------

bool BVE_Compile::WalkChild(ParseItem* item) {
  // A null item or a token is no error here: nothing is walked and the operand stack stays as it
  // was, so a caller that goes on to pop must know that the item is a child.
  if (!item || item->kind != ParseItem::kChild || !item->child) return false;
  WalkNodeDirect(item->child);
  return true;
}

// The compiler's callbacks are those of BVE_ParseTree, whose enter and leave
// calls never abort a walk, so no walk of the compiler's fails.
void BVE_Compile::WalkNodeDirect(ParseNode* node) {
  const NodeSlot slot = SlotOf(node);
  if (slot == kExpPortPin) {
    WalkNode(node, false, 1);
    return;
  }
  // Handlers report errors by throwing, so the previous node is put back by a destructor, which
  // also runs while an exception passes through nested walks.
  struct Restore {
    ParseNode*& field;
    ParseNode* saved;
    ~Restore() { field = saved; }
  } restore{m_currentNode, m_currentNode};
  m_currentNode = node;
  if (slot == kNoSlot || slot == kRoot || slot == kExpression) {
    // No handler: the items alone ("root" and "expression" walk them at
    // once when they are entered, and are done then).
    WalkNodeItems(node);
    return;
  }
  // A handler of ours: entered first, then, unless it dealt with the whole
  // node, the items and the leave call.
  if (CallOwnSlot(slot, node, -1)) return;
  WalkNodeItems(node);
  if (LeaveNode(node, 4, 4) == kWalkAbort) m_abortItem = node->firstItem;
}

// Turns the slot into a call of this class's own method. The qualified name binds at compile time,
// without virtual dispatch. A true result on entry (phase -1) means that the handler has dealt
// with the items too; slots without a case give false, and the caller then walks the items.
bool BVE_Compile::CallOwnSlot(int slot, ParseNode* node, int phase) {
  switch (slot) {
#define BVE_COMPILE_SLOT(slot, method, name, kind) \
  case slot: return BVE_Compile::method(node, phase);
    BVE_PARSETREE_NODES(BVE_COMPILE_SLOT)
#undef BVE_COMPILE_SLOT
    default: return false;
  }
}

void BVE_Compile::WalkNodeItems(ParseNode* node) {
  const bool named = node->IsNamed();
  for (ParseItem* item = node->firstItem; item;) {
    // Read before the item is handled, so that the loop keeps its place even if a handler relinks
    // the item.
    ParseItem* const following = item->next;
    if (item->kind == ParseItem::kChild) {
      if (item->child) WalkNodeDirect(item->child);
    } else if (named) {
      DispatchNode(node, 0);
    }
    item = following;
  }
}

BVE_Compile::Operand BVE_Compile::CompileChild(ParseItem* item) {
  WalkChild(item);
  return PopOperand();
}

// Spares a move when the child added exactly one operand: it stays on the stack and held stays
// untouched. With any other count the result is popped into held, and the caller must push it
// again. With 2 operands before the walk, 3 after it give true.
bool BVE_Compile::WalkOne(ParseItem* item, HeldOperand& held) {
  const size_t base = m_operands.size();
  WalkChild(item);
  if (m_operands.size() == base + 1) return true;
  held = std::make_unique<Operand>(PopOperand());
  return false;
}

bve::ReformOperand BVE_Compile::Describe(const Operand& operand) const {
  bve::ReformOperand r;
  r.text = operand.text;
  r.type = operand.var.Type();
  r.flags = operand.var.Flags();
  r.dimsLeft = operand.DimsLeft();
  // Product of the dimensions not subscripted yet: for an array [4][3] it is 12 with no subscript,
  // 3 after one, and the starting 1 after two, as for a scalar.
  uint32_t count = 1;
  for (uint32_t k = operand.subscripts; k < operand.var.DimCount(); ++k) count *= operand.var.Dim(k);
  r.elementCount = count;
  r.firstDim = operand.var.Dim(0);
  r.name = operand.var.Name();
  r.id = operand.var.Id();
  r.subscripts = operand.subscripts;
  return r;
}

// Replaces the operand's text by what the rule makes of it. Without a reformer, or when no rule
// fits the type key, the text stays as it is, so callers need not test for either.
void BVE_Compile::ApplySingleRule(const std::wstring& rule, Operand& operand) {
  if (!m_reform) return;
  m_reform->SetOperatorContext(std::wstring(m_context));
  std::vector<bve::ReformOperand> ops{Describe(operand)};
  const std::wstring key = ops[0].TypeKey();
  const int32_t index = m_reform->FindRuleFor(rule, key, ops);
  if (index >= 0) operand.text = m_reform->ExpandRule(index, key, ops);
}

BVE_OperandText BVE_Compile::OperationText(const std::wstring& rule, uint32_t type, uint32_t dimsLeft,
                                           uint32_t flags, std::vector<bve::ReformOperand> operands) {
  if (!m_reform) return BVE_OperandText();
  m_reform->SetOperatorContext(std::wstring(m_context));
  return m_reform->OperationText(rule, type, dimsLeft, flags, operands);
}

BVE_OperandText BVE_Compile::BinaryOperationText(const std::wstring& rule, uint32_t type, uint32_t dimsLeft,
                                                 uint32_t flags, const Operand& a, const Operand& b) {
  return OperationText(rule, type, dimsLeft, flags, {Describe(a), Describe(b)});
}

BVE_OperandText BVE_Compile::UnaryOperationText(const std::wstring& rule, uint32_t type, uint32_t dimsLeft,
                                                uint32_t flags, const Operand& a) {
  return OperationText(rule, type, dimsLeft, flags, {Describe(a)});
}

std::wstring BVE_Compile::VariableCName(const std::wstring& macro, const std::wstring& name,
                                        uint32_t type) const {
  // A macro's variable is named by "macro.name" without the variable-name
  // template; a global by its name through the template.
  BvExpanderStd& expander = const_cast<BvExpanderStd&>(m_expander);
  if (!macro.empty())
    return MakeCPortName(&expander, L"", m_codeIdent, macro + L"." + name, false, false, bve::Width(type),
                         0xFFFFFFFFu, 0, Target());
  return MakeCPortName(&expander, m_variableTemplate, m_codeIdent, name, false, false, bve::Width(type),
                       0xFFFFFFFFu, 0, Target());
}

std::wstring BVE_Compile::StringLengthCName(const bve::ReformOperand& operand) const {
  BvExpanderStd& expander = const_cast<BvExpanderStd&>(m_expander);
  const uint32_t width = operand.type & 0xFFu;
  const int32_t suffix = int32_t(operand.subscripts);
  // The id's kind bits decide the name: a local or parameter s of the macro M is named through
  // "M.s", anything else through the variable template. The number of subscripts goes along as the
  // suffix.
  if (operand.id & (BVE_ID_LOCAL | BVE_ID_PARAM)) {
    const std::wstring owner = m_owner ? m_owner->GetName() : std::wstring();
    return MakeCPortName(&expander, L"", m_codeIdent, owner + L"." + operand.name, true, false, width,
                         0xFFFFFFFFu, suffix, Target());
  }
  return MakeCPortName(&expander, m_variableTemplate, m_codeIdent, operand.name, true, false, width,
                       0xFFFFFFFFu, suffix, Target());
}

// Finds the type in which two operands are worked on together, or -1 when they do not go together.
// anyArray is set before the first return, so it holds on failure too.
int64_t BVE_Compile::MergeOperandTypes(Operand& a, Operand& b, uint32_t& anyArray) {
  const uint32_t da = a.DimsLeft(), db = b.DimsLeft();
  anyArray = (da != 0 || db != 0) ? 1 : 0;
  uint32_t ta = a.var.Type() & 0x0FFFFFFFu, tb = b.var.Type() & 0x0FFFFFFFu;
  if (da == 1 || db == 1) {
    // A byte facing a char counts as a char when one side is a string.
    if (ta == bve::kTypeU8 && tb == bve::kTypeChar) ta = bve::kTypeChar;
    if (tb == bve::kTypeU8 && ta == bve::kTypeChar) tb = bve::kTypeChar;
  }
  // Two texts go together, and so do a text and a single char, unless that char is flagged
  // constant or evaluated, which gives -1 at once. Two single chars go on to the numeric rules
  // below.
  if (ta == bve::kTypeChar && tb == bve::kTypeChar) {
    if (da == 1 && db == 1) return bve::kTypeChar;
    if ((da == 1 && db == 0) || (da == 0 && db == 1)) {
      const Operand& scalar = da == 0 ? a : b;
      if (scalar.var.Flags() & (bve::kVarConst | bve::kVarEvaluated)) return -1;
      return bve::kTypeChar;
    }
  }
  // Past this test a scalar no longer meets an array, and two arrays must agree in both the number
  // of dimensions left and the type.
  if ((da == 0) != (db == 0)) return -1;
  if (da != 0 && (da != db || ta != tb)) return -1;
  if (!(ta & 0x1F00) || !(tb & 0x1F00)) return -1;
  // The larger code wins. The family lies above the width byte and so outranks it: 0x208 beats
  // 0x120 although it is narrower. The exception is an unsigned type facing a wider literal as the
  // second operand, where the literal's type is taken and the result keeps its width.
  uint32_t t = ta > tb ? ta : tb;
  if (bve::Family(t) == bve::kFamUnsigned && bve::Family(tb) == bve::kFamLiteral &&
      bve::Width(tb) > bve::Width(t))
    t = tb;
  return t;
}

// ---- literals ----------------------------------------------------------------------

bool BVE_Compile::OnExpInteger(ParseNode* node, int phase) {
  // All the work is done on entry, phase -1. Returning true there tells WalkNodeDirect to skip the
  // items and the leave call; the other phases have nothing to add. The literal and name handlers
  // below follow the same pattern.
  if (phase != -1) return true;
  const std::wstring_view token = FirstTextView(node);
  uint32_t bits = 0;
  if (!bve::IntegerLiteralBits(token, bits))
    throw BVE_Exception(bve::kErrParse, txt::kSyntaxError, int32_t(node->offset), std::wstring(token));
  // The 32 bits are read as signed and then widened: 0xFFFFFFFF becomes -1, in the instruction as
  // in the operand.
  const int64_t value = int32_t(bits);
  // The list and the operand stack are kept in step: for the value this instruction yields when
  // run, one operand describing it is pushed now.
  Emit(new BVE_Instr_Cell(value));
  Operand& operand = m_operands.emplace_back();
  operand.var.Init(0, 0x120, BVE_Value(value));
  operand.var.SetFlags(bve::kVarConst);
  // Only C text reads a literal's text (the instructions carry its value),
  // so the token is copied for it alone.
  if (m_cText) {
    // A token whose second character is b or B is binary and is written in decimal, as C before
    // C23 has no binary literals: "0b101" gives "5". Other tokens keep their spelling, so
    // hexadecimal stays hexadecimal.
    if (token.size() > 1 && bvsys::AsciiLower(token[1]) == L'b')
      operand.text.m_text = bvtext::DecimalText(value);
    else
      operand.text.m_text = token;
  }
  return true;
}

bool BVE_Compile::OnExpFloat(ParseNode* node, int phase) {
  if (phase != -1) return true;
  const std::wstring token = FirstText(node);
  const double value = BVE_ParseFloat(Utf16ToUtf8(token));
  Operand operand;
  operand.var = BVE_Var(bve::kTypeFloat, BVE_Value(value));
  operand.var.SetFlags(bve::kVarConst);
  operand.text.m_text = token;
  Emit(new BVE_Instr_Cell(value));
  PushOperand(std::move(operand));
  return true;
}

bool BVE_Compile::OnExpChar(ParseNode* node, int phase) {
  if (phase != -1) return true;
  const std::wstring token = FirstText(node);
  std::string text;
  ParseQuotedStringA(token, text);
  // An empty literal counts as the zero character; of a longer one only the first character is
  // used.
  const char c = text.empty() ? '\0' : text[0];
  Operand operand;
  operand.var = BVE_Var(bve::kTypeChar, BVE_Value(uint64_t(int64_t(int8_t(c)))));
  operand.var.SetFlags(bve::kVarConst);
  operand.text.m_text = token;
  if (m_cText) operand.text.m_cText = DoublePercent(token);
  Emit(new BVE_Instr_Cell(char16_t(uint8_t(c))));
  PushOperand(std::move(operand));
  return true;
}

bool BVE_Compile::OnExpString(ParseNode* node, int phase) {
  if (phase != -1) return true;
  const std::wstring token = FirstText(node);
  std::string text;
  ParseQuotedStringA(token, text);
  Operand operand;
  operand.var = BVE_Var(text);
  operand.var.SetFlags(bve::kVarConst);
  operand.text.m_text = token;
  if (m_cText) operand.text.m_cText = DoublePercent(token);
  Emit(new BVE_Instr_Cell(text));
  PushOperand(std::move(operand));
  return true;
}

// ---- names --------------------------------------------------------------------------

void BVE_Compile::PrefetchGlobals(const ParseNode* root) {
  // Reset first: after an early return below, entries of an earlier tree must not be matched by
  // node address.
  m_hashedCount = m_hashedNext = 0;
  if (!m_engine || m_engine->Innermost().vars.GetCount() < BVE_ObjPtrs<BVE_Var>::kPrefetchFrom) return;
  std::wstring_view names[BVE_ObjPtrs<BVE_Var>::kPrefetchBatch];
  uint32_t hashes[BVE_ObjPtrs<BVE_Var>::kPrefetchBatch];
  size_t count = 0;
  for (const ParseNode* node = root; node && count < std::size(names); node = node->next)
    if (SlotOf(node) == kExpVar) {
      m_hashedNames[count].node = node;
      names[count++] = FirstTextView(node);
    }
  const size_t hashed = m_engine->Innermost().vars.PrefetchNames(names, count, hashes);
  for (size_t k = 0; k < hashed; ++k) m_hashedNames[k].hash = hashes[k];
  m_hashedCount = uint32_t(hashed);
}

uint32_t BVE_Compile::GlobalNameHash(const ParseNode* node, std::wstring_view name) {
  // The walk mostly meets the names in the order they were hashed.
  if (m_hashedNext < m_hashedCount && m_hashedNames[m_hashedNext].node == node)
    return m_hashedNames[m_hashedNext++].hash;
  // Nodes can come out of order, since OnExpArgs walks the last argument before the first. After a
  // hit the cursor moves behind the entry found, so that the names following it match at once
  // again.
  for (uint32_t k = 0; k < m_hashedCount; ++k)
    if (m_hashedNames[k].node == node) {
      m_hashedNext = k + 1;
      return m_hashedNames[k].hash;
    }
  return BVE_ObjPtrs<BVE_Var>::HashName(name);
}

bool BVE_Compile::OnExpVar(ParseNode* node, int phase) {
  if (phase != -1) return true;
  if (m_engine) {
    // Globals are tried first, so a global hides an inline macro of the same name.
    const BVE_ObjPtrs<BVE_Var>& vars = m_engine->Innermost().vars;
    const std::wstring_view name = FirstTextView(node);
    const int32_t i = vars.FindHashedName(name, GlobalNameHash(node, name));
    if (i >= 0) {
      m_operands.emplace_back();
      Operand& operand = m_operands.back();
      LoadVariable(operand, *vars.Get(size_t(i)));
      // The id joins the kind bit with the table index: the third global has BVE_ID_GLOBAL | 2.
      // The instruction emitted below must carry the same id.
      operand.var.SetId(BVE_ID_GLOBAL | uint32_t(i));
      if (m_cText) {
        operand.text.m_text = VariableCName(L"", FirstText(node), operand.var.Type());
        // A target takes its text from the "glhs" rule, a value that is read from "grhs";
        // OnExpAssign sets m_lhs for its target, and subscripts and arguments clear it.
        ApplySingleRule(m_lhs ? L"glhs" : L"grhs", operand);
      }
      EmitVar(BVE_ID_GLOBAL | uint32_t(i));
      return true;
    }
  }
  const std::wstring name = FirstText(node);
  // A plain name that is no global may be an inline macro (a property).
  const int32_t m = m_engine ? m_engine->Innermost().macros.FindName(L"inline@" + name) : -1;
  if (m < 0) BVE_ThrowDetail(bve::kErrUnknownName, txt::kUnknownName, name);
  const uint32_t slot = NextCallSlot();
  if (m_cText) BVE_ThrowDetail(bve::kErrUnknownName, txt::kUnknownName, name);
  Emit(new BVE_Instr_InlineMacro(m, name, slot));
  PushOperand(&m_engine->Innermost().macros.Get(size_t(m))->EditSeldom().value, BVE_OperandText());
  return true;
}

// The remembered record is used only while it still matches: same macro being compiled, same
// table, same table version, index in range. Otherwise the result is null, and OnExpStruct looks
// the macro up by name.
const BVE_Macro* BVE_Compile::KnownOwnRecord() const {
  const bve::OwnMacroRecord& own = bve::t_ownMacroRecord;
  if (!m_engine || !m_owner || own.owner != m_owner) return nullptr;
  const BVE_ObjPtrs<BVE_Macro>& macros = m_engine->Innermost().macros;
  if (own.table != &macros || own.version != macros.Version() || own.index >= macros.GetCount())
    return nullptr;
  return macros.Get(own.index);
}

bool BVE_Compile::OnExpStruct(ParseNode* node, int phase) {
  if (phase != -1) return true;
  const std::wstring member = LastText(node);
  // A member named without its macro's name is the compiled macro's own:
  // where the record the macro's name finds is known already, it is taken
  // without making the name and looking it up.
  const BVE_Macro* record = node->itemCount == 3 || m_cText ? nullptr : KnownOwnRecord();
  // Stays empty when the record is known already. Its only reader after the lookup is the C text,
  // which never takes that shortcut and so finds the name set.
  std::wstring macro;
  if (!record) {
    const std::wstring ownerName = m_owner ? m_owner->GetName() : std::wstring();
    macro = node->itemCount == 3 ? FirstText(node) : ownerName;
    // Only the current macro's own locals and parameters can be named.
    if (!m_engine || !m_owner || !bvtext::SameName(macro, ownerName))
      BVE_ThrowDetail(bve::kErrForeignLocal, txt::kLocalOfAnotherMacro, member);
    const BVE_ObjPtrs<BVE_Macro>& macros = m_engine->Innermost().macros;
    const int32_t m = macros.FindName(macro);
    if (m < 0) BVE_Throw(bve::kErrBadType, txt::kMemberMacroNotFound);
    record = macros.Get(size_t(m));
  }
  Operand operand;
  uint32_t id;
  // Locals are searched before parameters, so a local hides a parameter of the same name. The id's
  // kind bit tells the two tables apart, as their indexes overlap: both can have an entry 0.
  if (const int32_t i = record->locals.FindName(member); i >= 0) {
    id = BVE_ID_LOCAL | uint32_t(i);
    LoadVariable(operand, *record->locals.Get(size_t(i)));
  } else if (const int32_t j = record->params.FindName(member); j >= 0) {
    id = BVE_ID_PARAM | uint32_t(j);
    LoadVariable(operand, *record->params.Get(size_t(j)));
  } else {
    BVE_ThrowDetail(bve::kErrUnknownName, txt::kUnknownMember, member);
  }
  operand.var.SetId(id);
  if (m_cText) {
    operand.text.m_text = VariableCName(macro, member, operand.var.Type());
    ApplySingleRule(m_lhs ? L"llhs" : L"lrhs", operand);
  }
  EmitVar(id);
  PushOperand(std::move(operand));
  return true;
}

bool BVE_Compile::OnExpSysVar(ParseNode* node, int phase) {
  if (phase != -1) return true;
  // "::" name, then the dotted parts.
  std::wstring path;
  for (ParseItem* item = AfterFirst(node); item; item = item->next) path += ItemFullText(item);
  bve::SimulationApi* api = bve::GetCompilerServices().api;
  Operand operand;
  if (!api || !api->FindConstant(path, operand.var))
    BVE_ThrowDetail(bve::kErrUnknownName, txt::kUnknownName, L"::" + path);
  operand.var.AddFlags(bve::kVarConst);
  if (m_cText) {
    VariableValue value;
    value.Set(operand.var);
    operand.text.m_text = value.Format(operand.var.Type(), operand.var.DimCount(), false);
    operand.text.m_cText = DoublePercent(operand.text.m_text);
  }
  Emit(new BVE_Instr_Cell(operand.var));
  PushOperand(std::move(operand));
  return true;
}

bool BVE_Compile::OnExpCompVar(ParseNode* node, int phase) {
  if (phase != -1) return true;
  const std::wstring componentName = FirstText(node);
  const std::wstring member = LastText(node);
  bve::ComponentView* bound = m_engine ? m_engine->BoundComponent() : nullptr;
  bve::ComponentView* component = nullptr;
  // "this" is the bound component itself, another name one of its members. Without an engine or a
  // bound component the result stays null, which ends in the error below.
  if (bound) component = bvtext::SameName(componentName, L"this") ? bound : bound->FindMember(componentName);
  if (!component) BVE_ThrowDetail(bve::kErrUnknownCall, txt::kUnknownComponent, componentName);

  const std::wstring fullName = componentName + L"::" + member;
  Operand operand;
  bve::ComponentMemberVariable found;
  std::wstring target;
  if (component->FindMemberVariable(member, found)) {
    // A variable that is not public is reported as unknown; the property targets are not tried for
    // it.
    if (!found.isPublic) BVE_ThrowDetail(bve::kErrUnknownName, txt::kUnknownName, fullName);
    const bve::VarDeclaration& decl = found.declaration;
    uint32_t type = decl.type & ~bve::kFlagByRef;
    if (!decl.dims.empty()) type |= bve::kFlagArray;
    operand.var = BVE_Var(type, BVE_ID_GLOBAL);
    operand.var.SetName(member);
    if (decl.dims.size() > bve::kMaxDims) BVE_Throw(bve::kErrIndex, txt::kIndexOutOfRange);
    for (uint32_t d : decl.dims) operand.var.AddDimension(d);
    if (!decl.dims.empty()) operand.var.AddFlags(bve::kVarResizable);
    BVE_Core::SetupVariable(&operand.var, BVE_ID_GLOBAL, decl, 0);
    if (m_cText) {
      // A constant is written as its initial text. Any other variable is named with the templates
      // of the component that holds it, not with m_variableTemplate, which names the globals met
      // in OnExpVar.
      if (decl.constant) {
        operand.text.m_text = found.initText;
      } else {
        BvExpanderStd expander;
        std::wstring macroTemplate, variableTemplate, codeIdent;
        component->GetNaming(expander, macroTemplate, variableTemplate, codeIdent);
        operand.text.m_text = MakeCPortName(&expander, variableTemplate, codeIdent, member, false, false,
                                            bve::Width(type), 0xFFFFFFFFu, 0, Target());
      }
      operand.text.m_cText = DoublePercent(operand.text.m_text);
    }
  } else if (component->FindPropertyTarget(member, target)) {
    operand.var = BVE_Var(Utf16ToUtf8(target));
    operand.var.SetId(BVE_ID_GLOBAL);
    operand.var.SetFlags(0x11);
    operand.text.m_text = target;
    if (m_cText) operand.text.m_cText = DoublePercent(target);
  } else {
    BVE_ThrowDetail(bve::kErrUnknownName, txt::kUnknownName, fullName);
  }
  // A constant's value is fixed in the list now; anything else is left to an instruction that
  // knows only the component's and the member's name.
  if (operand.var.Flags() & bve::kVarConst)
    Emit(new BVE_Instr_Cell(operand.var));
  else
    Emit(new BVE_Instr_ComponentVar(componentName, member));
  PushOperand(std::move(operand));
  return true;
}

bool BVE_Compile::OnExpPort(ParseNode* node, int phase) {
  if (phase != -1) return true;
  const std::wstring token = FirstText(node);
  const bool isNull = bvtext::SameName(token, L"$NULL");
  // Drops the first character, so "$porta" becomes "PORTA". The test for an empty token is needed
  // because substr(1) on an empty view throws.
  const std::wstring portText = bvsys::AsciiUpperText(std::wstring_view(token).substr(token.empty() ? 0 : 1));
  bve::CompileTarget* target = Target();
  // 4095 is 0xFFF in the index bits, which the validity test below takes as no port, so a missing
  // target needs no error of its own.
  const uint32_t ref = target ? target->ParsePortRef(portText) : 4095u;
  const uint32_t index = ref & 0xFFF;
  const bool valid = target && index != 0xFFF && index < target->PortCount();
  // "$NULL" passes without a port behind it; the C text then uses width 8 and shift 0.
  if (!isNull && !valid) BVE_ThrowDetail(bve::kErrUnknownName, txt::kUnknownPort, token);

  Operand operand;
  operand.var = BVE_Var(bve::kTypeU32, BVE_ID_GLOBAL);
  operand.var.SetFlags(bve::kVarPort);
  int32_t kind = -1;
  if (m_cText) {
    // The reference packs the port index in bits 0 to 11, the width in bits 17 to 23 and the shift
    // in bits 24 to 30: 0x4080003 is index 3, width 4, shift 4.
    const uint32_t width = valid && !isNull ? (ref >> 17) & 0x7F : 8;
    const uint32_t shift = valid && !isNull ? (ref >> 24) & 0x7F : 0;
    operand.text.m_text = MakeCPortName(&m_expander, m_variableTemplate, m_codeIdent, token, false, false,
                                        width, 0xFFFFFFFFu, 0, target);
    std::wstring letter;
    const uint32_t portWidth = target ? target->PortWidth() : 8;
    // One bit is tested first, so it is "P" whatever the port's width. On an 8-bit port, width 8
    // gives "F" and width 4 gives "M"; with a shift these become "S" and "MS". Each kind is the
    // letter's index in kPortLetters of OnExpAssign, so the two must change together.
    if (width == 1) {
      letter = L"P";
      kind = 1;
    } else if (Ones(width) == Ones(portWidth)) {
      letter = shift ? L"S" : L"F";
      kind = shift ? 3 : 0;
    } else {
      letter = shift ? L"MS" : L"M";
      kind = shift ? 4 : 2;
    }
    ApplySingleRule(std::wstring(m_lhs ? L"glhs" : L"grhs") + letter, operand);
  }
  // Set after the rule was applied, because ApplySingleRule can replace the whole text, this field
  // included. Without C text it is -1, and an assignment then uses the plain "=" rule.
  operand.text.m_int[2] = kind;
  Emit(new BVE_Instr_Port(portText));
  PushOperand(std::move(operand));
  return true;
}

bool BVE_Compile::OnExpPortPin(ParseNode* node, int phase) {
  return BVE_ParseTree::OnExpPortPin(node, phase);
}

// ---- brackets, subscripts, assignments, argument lists ---------------------------------------

bool BVE_Compile::OnExpBracket(ParseNode* node, int phase) {
  if (phase != -1) return true;
  HeldOperand held;
  ContextTextGuard guard(*this, L"()");
  const bool onStack = WalkOne(AfterFirst(node), held);
  // Restored before the rule is applied, so that the brackets' own rule sees the surrounding
  // context and not "()".
  guard.Restore();
  // On the stack, the operand is the result where it lies.
  Operand& operand = onStack ? m_operands.back() : *held;
  if (IsTextOperand(operand.var.Type(), operand.DimsLeft()) && !m_apiCall)
    BVE_ThrowDetail(bve::kErrOperandMisused, txt::kBracketedString, L"");
  if (m_reform) ApplySingleRule(L"()", operand);
  if (!onStack) PushOperand(std::move(operand));
  return true;
}

// Turns an array and its index into an operand with one dimension fewer. After the walk the array
// lies at base with the index above it, or both are in the held pointers.
bool BVE_Compile::OnExpArray(ParseNode* node, int) {
  const size_t base = m_operands.size();
  HeldOperand heldArray, heldIndex;
  ContextTextGuard guard(*this, L"[]");
  // The index of an assignment target is read.
  const bool onStack = WalkPair(
      node->firstItem, BeforeLast(node), [this](Operand&) { m_lhs = false; }, heldArray, heldIndex);
  guard.Restore();
  // On the stack, the array operand becomes the result where it lies.
  Operand& array = onStack ? m_operands[base] : *heldArray;
  Operand& index = onStack ? m_operands[base + 1] : *heldIndex;
  if (index.DimsLeft() != 0 || !(index.var.Type() & 0x1F00)) BVE_Throw(bve::kErrIndex, txt::kBadIndex);
  if (array.DimsLeft() == 0) BVE_Throw(bve::kErrNoDimensionLeft, txt::kNoDimensionLeft);
  if (array.var.Flags() & bve::kVarEvaluated)
    BVE_ThrowDetail(bve::kErrOperandMisused, txt::kTypeMismatch, L"");

  // Read before the subscript is added, so it is the dimension this index runs over: with [4][3]
  // and one subscript made already, it is 3.
  const uint32_t size = array.var.Dim(array.subscripts);
  const bool constant = (index.var.Flags() & bve::kVarConst) != 0;
  uint64_t k = 0;
  if (constant) {
    // Read as unsigned, so a negative constant becomes a huge number and fails the comparison with
    // the size.
    k = index.var.GetUnsigned(0, false);
    // Only a constant index can be checked while compiling. The engine may accept the error by
    // returning true; compiling then goes on, and the index is treated below like one that is not
    // known yet.
    if (m_boundsCheck && !array.var.IsResizable() && k >= size) {
      BVE_Cell cell = index.Cell();
      if (!m_engine || !m_engine->OnRuntimeError(bve::kErrIndex, -1, cell))
        BVE_Throw(bve::kErrIndex, txt::kIndexOutOfRange);
    }
  }
  BVE_Cell cell = array.Cell();
  // A constant index in range fixes the element in the cell; otherwise only the depth grows by
  // one. In an array of 4, a[2] calls Index(2), while a[i], or a[9] where it was accepted, leaves
  // cell.index as it was.
  if (constant && k < size)
    cell.Index(uint32_t(k));
  else
    ++cell.depth;
  array.subscripts = cell.depth;
  array.index = cell.index;
  array.var.AddFlags(0x8);

  if (m_reform) {
    m_reform->SetOperatorContext(std::wstring(m_context));
    std::vector<bve::ReformOperand> ops{Describe(array), Describe(index)};
    const std::wstring keyA = ops[0].TypeKey();
    m_reform->CastOperands(L"[]", bve::TypeKey(0x100, 0, 0), std::span<bve::ReformOperand>(&ops[1], 1));
    array.text = m_reform->ExpandNamedRule(L"[]", keyA, ops);
  }
  // Emitted for a constant index too, as the instructions of both the array and the index are in
  // the list already.
  Emit(new BVE_Instr_Array(0));
  if (onStack)
    m_operands.pop_back();
  else
    PushOperand(std::move(array));
  return true;
}

// Compiles target and value as a pair, checks that they fit, and leaves the target as the one
// result, so that an enclosing node finds a single operand.
bool BVE_Compile::OnExpAssign(ParseNode* node, int) {
  const size_t base = m_operands.size();
  HeldOperand heldTarget, heldValue;
  ContextTextGuard guard(*this, L"=");
  // Names in the target must choose the left-hand rules. The callback gets the finished target,
  // clears the mark for the value, and refuses a target that is constant or evaluated.
  m_lhs = true;
  const bool onStack = WalkPair(
      node->firstItem, node->lastItem,
      [this](Operand& target) {
        m_lhs = false;
        if (target.var.Flags() & (bve::kVarConst | bve::kVarEvaluated))
          BVE_Throw(bve::kErrNoInstr, txt::kAssignToConstant);
      },
      heldTarget, heldValue);
  guard.Restore();
  // On the stack, the target operand becomes the result where it lies.
  Operand& target = onStack ? m_operands[base] : *heldTarget;
  Operand& value = onStack ? m_operands[base + 1] : *heldValue;
  bool assignable =
      target.var.Type() != 0xFFFFFFFFu && target.Cell().CanAssign(value.Cell(), false, m_apiCall);
  // What CanAssign refuses may still pass if both sides have the same type and the same total of
  // elements left: [2][6] and [3][4] both hold 12. A target of type 0xFFFFFFFF is refused in
  // either case.
  if (!assignable && target.var.Type() != 0xFFFFFFFFu && target.var.Type() == value.var.Type()) {
    auto count = [](const Operand& o) {
      uint64_t n = 1;
      for (uint32_t k = o.subscripts; k < o.var.DimCount(); ++k) n *= o.var.Dim(k);
      return n;
    };
    assignable = count(target) == count(value);
  }
  if (!assignable) BVE_Throw(bve::kErrNoInstr, txt::kAssignIncompatible);

  if (m_reform) {
    static const wchar_t* const kPortLetters[] = {L"F", L"P", L"M", L"S", L"MS"};
    const int32_t kind = target.text.m_int[2];
    const std::wstring rule = std::wstring(L"=") + (kind >= 0 && kind <= 4 ? kPortLetters[kind] : L"");
    m_reform->SetOperatorContext(std::wstring(m_context));
    std::vector<bve::ReformOperand> ops{Describe(target), Describe(value)};
    const std::wstring key = ops[0].TypeKey();
    // The span covers the value alone: it is cast to suit the target's type key, while the target
    // has to stay the place that is written to.
    m_reform->CastOperands(rule, key, std::span<bve::ReformOperand>(&ops[1], 1));
    target.text = m_reform->ExpandNamedRule(rule, key, ops);
  }
  Emit(new BVE_Instr_Assign(true));
  if (onStack)
    m_operands.pop_back();
  else
    PushOperand(std::move(target));
  return true;
}

bool BVE_Compile::OnExpArgs(ParseNode* node, int) {
  // The last argument first, so that the first ends on top of both stacks.
  m_lhs = false;
  ContextTextGuard guard(*this, L",");
  // A list of one argument has the same first and last item; without this test it would be walked
  // twice and its operand pushed twice.
  if (node->lastItem != node->firstItem) WalkChild(node->lastItem);
  WalkChild(node->firstItem);
  return true;
}

// ---- calls: compiled in calls.cpp ---------------------------------------------------------

bool BVE_Compile::OnExpCall(ParseNode* node, int phase) {
  // The call is compiled on entry; the other phases return true without compiling it a second
  // time. The three call handlers differ only in the CallKind they pass.
  return phase != -1 || CompileCall(node, CallKind::kFunctionOrMacro);
}
bool BVE_Compile::OnExpComponent(ParseNode* node, int phase) {
  return phase != -1 || CompileCall(node, CallKind::kComponent);
}
bool BVE_Compile::OnExpInterface(ParseNode* node, int phase) {
  return phase != -1 || CompileCall(node, CallKind::kApi);
}

// ---- command-level nodes ----------------------------------------------------------------------

bool BVE_Compile::OnRoot(ParseNode* node, int phase) { return BVE_ParseTree::OnRoot(node, phase); }
bool BVE_Compile::OnExpression(ParseNode* node, int phase) {
  return BVE_ParseTree::OnExpression(node, phase);
}

// For nodes that emit nothing of their own. The items are walked on entry, and the true result
// keeps WalkNodeDirect from walking them again, which would compile each child twice.
#define BVE_WALKING_HANDLER(method)                        \
  bool BVE_Compile::method(ParseNode* node, int phase) {   \
    if (phase == -1) WalkNodeItems(node);                  \
    return true;                                           \
  }
BVE_WALKING_HANDLER(OnComment)
BVE_WALKING_HANDLER(OnCommand)
BVE_WALKING_HANDLER(OnCmdVdef)
BVE_WALKING_HANDLER(OnCmdSet)
BVE_WALKING_HANDLER(OnCmdLval)
BVE_WALKING_HANDLER(OnCmdExp)
BVE_WALKING_HANDLER(OnCmdCall)
#undef BVE_WALKING_HANDLER

// ---- operators and casts: forwarded to the typed selection ----------------------------------------

// Each operator's text is made once, not at every node.
#define BVE_OPERATOR_HANDLER(method, emit, text)          \
  bool BVE_Compile::method(ParseNode* node, int phase) {  \
    static const std::wstring kText(text);                \
    return phase != -1 || emit(node, kText);              \
  }
BVE_OPERATOR_HANDLER(OnExpAdd, EmitAdd, L"+")
BVE_OPERATOR_HANDLER(OnExpSub, EmitSub, L"-")
BVE_OPERATOR_HANDLER(OnExpMul, EmitMul, L"*")
BVE_OPERATOR_HANDLER(OnExpDiv, EmitDiv, L"/")
BVE_OPERATOR_HANDLER(OnExpMod, EmitMod, L"%")
BVE_OPERATOR_HANDLER(OnExpOrr, EmitOr, L"|")
BVE_OPERATOR_HANDLER(OnExpXor, EmitXor, L"^")
BVE_OPERATOR_HANDLER(OnExpAnd, EmitAnd, L"&")
BVE_OPERATOR_HANDLER(OnExpLsl, EmitShiftLeft, L"<<")
BVE_OPERATOR_HANDLER(OnExpLsr, EmitShiftRight, L">>")
BVE_OPERATOR_HANDLER(OnExpEq, EmitEq, L"==")
BVE_OPERATOR_HANDLER(OnExpNe, EmitNe, L"!=")
BVE_OPERATOR_HANDLER(OnExpGt, EmitGt, L">")
BVE_OPERATOR_HANDLER(OnExpLt, EmitLt, L"<")
BVE_OPERATOR_HANDLER(OnExpGe, EmitGe, L">=")
BVE_OPERATOR_HANDLER(OnExpLe, EmitLe, L"<=")
BVE_OPERATOR_HANDLER(OnExpBnot, EmitBoolNot, L"!")
BVE_OPERATOR_HANDLER(OnExpNot, EmitBitNot, L"~")
BVE_OPERATOR_HANDLER(OnExpNeg, EmitNeg, L"-")
BVE_OPERATOR_HANDLER(OnExpPos, EmitPos, L"+")
BVE_OPERATOR_HANDLER(OnExpToString, EmitToString, L"tos")
BVE_OPERATOR_HANDLER(OnExpToSigned, EmitToSigned, L"toi")
BVE_OPERATOR_HANDLER(OnExpToUnsigned, EmitToUnsigned, L"tou")
BVE_OPERATOR_HANDLER(OnExpToFloat, EmitToFloat, L"tof")
#undef BVE_OPERATOR_HANDLER

bool BVE_Compile::OnExpBorr(ParseNode* node, int phase) {
  // Both logical operators go to EmitLogical, told apart by the last argument: 0 for "||", 1 for
  // "&&".
  static const std::wstring kText(L"||");
  return phase != -1 || EmitLogical(node, kText, 0);
}
bool BVE_Compile::OnExpBand(ParseNode* node, int phase) {
  static const std::wstring kText(L"&&");
  return phase != -1 || EmitLogical(node, kText, 1);
}
