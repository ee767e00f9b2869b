// The compiler object: entry points, operand stack, instruction sink, call
// slots and the text services (beautifying, normalising, preprocessing).
#include "expression/compiler/compile.h"

#include <algorithm>
#include <new>

#include "base/text/names.h"
#include "base/text/textutils.h"
#include "expression/parser/parseengine.h"
#include "expression/reformer/rule_loader.h"
#include "expression/reformer/template_expander.h"
#include "expression/values/exception.h"
#include "expression/values/types.h"
#include "platform/sys/ascii.h"
#include "uiseam/texts.h"

namespace {

// A preprocessed text may not grow past this many characters (constants
// that refer to one another can otherwise double it at every level).
constexpr size_t kMaxPreprocessedLength = 1u << 20;

// The expander of one compile: names the length of a string variable the
// way the compiler names its variables.
class CompileExpander : public bve::TemplateExpander {
 public:
  CompileExpander(const BVE_Compile& compiler, std::shared_ptr<const ReformerRuleTable> rules)
      : TemplateExpander(std::move(rules)), m_compiler(compiler) {}

 protected:
  std::wstring StringLengthName(const bve::ReformOperand& operand) const override {
    return m_compiler.StringLengthCName(operand);
  }

 private:
  const BVE_Compile& m_compiler;
};

}  // namespace

namespace bve {

CompilerServices& GetCompilerServices() {
  static CompilerServices services;
  return services;
}

CompileTarget* OpenCompileTarget() {
  CompileTarget* (*accessor)() = GetCompilerServices().target;
  return accessor ? accessor() : nullptr;
}

}  // namespace bve

// ---- construction --------------------------------------------------------------

namespace {

// Compilers are made for one statement each, many in a row: the storage of
// the last one's operand stack waits in its thread for the next. Plain data,
// so that it stays usable while the thread ends (then the storage is freed
// with its compiler).
struct SpareOperands {
  std::vector<BVE_Compile::Operand>* stack;
  bool closed;  // the thread is ending
};
__attribute__((tls_model("initial-exec"))) thread_local SpareOperands t_spare{};

struct SpareReleaser {
  void Touch() {}
  ~SpareReleaser() {
    t_spare.closed = true;
    delete t_spare.stack;
    t_spare.stack = nullptr;
  }
};
thread_local SpareReleaser t_spareReleaser;

}  // namespace

BVE_Compile::BVE_Compile() {
  InitExpressionGrammars(false);
  if (t_spare.stack) m_operands.swap(*t_spare.stack);
  // Room for the operands of a usual statement, so that the stack does not
  // move its operands while it grows.
  if (m_operands.capacity() < 8) m_operands.reserve(8);
}

BVE_Compile::~BVE_Compile() {
  if (t_spare.closed) return;
  if (!t_spare.stack) {
    t_spareReleaser.Touch();
    t_spare.stack = new (std::nothrow) std::vector<Operand>;
    if (!t_spare.stack) return;
  }
  if (t_spare.stack->capacity() != 0) return;  // another compiler's storage waits already
  m_operands.clear();
  t_spare.stack->swap(m_operands);
}

void BVE_Compile::Renew() {
  m_nodes.Clear();
  m_abortItem = nullptr;
  m_currentNode = nullptr;
  m_owner = nullptr;
  m_engine = nullptr;
  m_list = nullptr;
  m_operands.clear();
  m_result.InitVoid(0);
  m_callSlot = 0;
  m_highestSlot = 0;
  m_boundsCheck = true;
  m_apiCall = false;
  m_expander.Clear();
  m_macroTemplate.clear();
  m_variableTemplate.clear();
  m_codeIdent.clear();
  m_functions.clear();
  m_lhs = false;
  m_cText = false;
  m_instructions = false;
  m_context = {};
  m_parsedLength = 0;
  m_target = nullptr;
  m_reform.reset();
}

// ---- entry points --------------------------------------------------------------

void BVE_Compile::ThrowIfBadGrammar(int32_t grammar) const {
  // One grammar holder exists (index 0); index 1 addresses none and is
  // refused as well.
  if (grammar != 0) BVE_Throw(bve::kErrGrammar, txt::kGrammarError);
}

bool BVE_Compile::Parse(const std::wstring& text, int32_t grammar) {
  ThrowIfBadGrammar(grammar);
  size_t consumed = 0;
  m_nodes.Clear();
  m_parsedLength = text.size();
  if (!ParseWithHolder(GrammarHolder::Get(grammar), text, this, consumed))
    throw BVE_Exception(bve::kErrParse, txt::kSyntaxError, int32_t(consumed));
  return true;
}

bool BVE_Compile::Parse(const std::wstring& text) { return Parse(text, 0); }

bool BVE_Compile::CompileToList(BVE_InstrList* list, const std::wstring& modeText,
                                bve::MacroDefinition* owner, BVE_Core* engine) {
  if (list) list->Clear();
  m_list = list;
  SetSwitches(false, true);
  return CompileText(modeText, owner, engine);
}

bool BVE_Compile::CompileStandalone(BVE_InstrList* list, const std::wstring& modeText, int32_t grammar,
                                    bve::MacroDefinition* owner) {
  ThrowIfBadGrammar(grammar);
  m_list = list;
  SetSwitches(false, true);
  return CompileWithTempEngine(modeText, owner, bve::PanelRoot());
}

bool BVE_Compile::CompileWithTempEngine(const std::wstring& modeText, bve::MacroDefinition* owner,
                                        bve::ComponentView* panel) {
  ClearOperands();
  BVE_Core engine;
  if (panel)
    engine.Reset(panel, true);
  else if (owner)
    engine.DeclareVariables(owner, 0);
  return CompileText(modeText, owner, &engine);
}

bool BVE_Compile::CompileText(const std::wstring& modeText, bve::MacroDefinition* owner, BVE_Core* engine) {
  ClearOperands();
  if (m_cText)
    Parse(Preprocess(modeText, 0, engine), 0);
  else
    Parse(modeText, 0);
  return CompileTree(owner, engine);
}

void BVE_Compile::ResetForCompile() {
  ClearOperands();
  m_callSlot = 0;
  m_highestSlot = 0;
  m_lhs = false;
  m_context = {};
  m_hashedCount = m_hashedNext = 0;
}

void BVE_Compile::PrepareNaming() {
  bve::ComponentView* component = m_engine ? m_engine->BoundComponent() : nullptr;
  if (component && !component->IsRoot() &&
      component->GetNaming(m_expander, m_macroTemplate, m_variableTemplate, m_codeIdent))
    return;
  m_expander.Clear();
  m_macroTemplate = bve::kMacroNameTemplate;
  m_variableTemplate = bve::kVariableNameTemplate;
  m_codeIdent.clear();
}

bool BVE_Compile::CompileTree(bve::MacroDefinition* owner, BVE_Core* engine) {
  ResetForCompile();
  m_owner = owner;
  m_engine = engine;
  m_reform.reset();
  if (m_cText) {
    PrepareNaming();
    m_reform = std::make_unique<CompileExpander>(*this, bve::CurrentReformerRules());
  }
  bool ok = false;
  if (ParseNode* root = Root()) {
    // The hashes kept go with this walk, however it ends.
    struct ForgetHashes {
      BVE_Compile& compile;
      ~ForgetHashes() { compile.m_hashedCount = compile.m_hashedNext = 0; }
    } forget{*this};
    PrefetchGlobals(root);
    WalkNodeDirect(root);
    m_abortItem = nullptr;
    ok = true;
  }
  if (m_list) m_list->SetMaxDepth(m_highestSlot);
  if (!m_operands.empty()) {
    Operand& top = m_operands.back();
    if (top.origin && top.origin->Type() == top.var.Type()) {
      // The value as the full copy would give it, read from the variable.
      m_result.InitFromCell(top.var.Id(),
                            BVE_Cell(top.subscripts, top.index, const_cast<BVE_Var*>(top.origin)));
      m_result.SetFlags(top.var.Flags());
      m_result.SetPort(top.var.Port());
    } else {
      Complete(top);
      m_result.InitFromCell(top.var.Id(), top.Cell());
    }
  } else {
    m_result = BVE_Var();
  }
  return ok;
}

void BVE_Compile::PrepareReform() {
  LoadReformerRules();
  m_list = nullptr;
  SetSwitches(true, false);
  m_context = {};
}

std::wstring BVE_Compile::Reform(const std::wstring& modeText, bve::MacroDefinition* owner,
                                 bve::ComponentView* panel) {
  PrepareReform();
  CompileWithTempEngine(modeText, owner, panel);
  if (m_operands.empty()) return std::wstring();
  return PopOperand().text.m_text;
}

std::wstring BVE_Compile::ReformWithEngine(const std::wstring& modeText, bve::MacroDefinition* owner,
                                           BVE_Core* engine) {
  PrepareReform();
  if (!CompileText(modeText, owner, engine) || m_operands.empty() || !m_reform) return std::wstring();
  // The last pass decides the two-way forms still left open.
  return m_reform->FinishText(Describe(PopOperand()));
}

size_t BVE_Compile::ScanToken(std::wstring_view text, int32_t grammar, std::wstring& terminal) {
  ThrowIfBadGrammar(grammar);
  terminal.clear();
  size_t consumed = 0;
  if (!ClassifyToken(GrammarHolder::Get(grammar), text, terminal, consumed)) {
    terminal.clear();
    return 0;
  }
  return consumed;
}

// ---- preprocessing -----------------------------------------------------------------

std::wstring BVE_Compile::Preprocess(const std::wstring& text, int32_t grammar, BVE_Core* engine) {
  ThrowIfBadGrammar(grammar);
  PreprocessMap map;
  if (engine) {
    // The engine's constants with an initial-value text, by the part of the
    // record name after its first "@", in lower case; later ones win.
    const BVE_ObjPtrs<BVE_Macro>& macros = engine->Innermost().macros;
    for (size_t i = 0; i < macros.GetCount(); ++i) {
      const BVE_Macro* record = macros.Get(i);
      if (!record || !(record->Seldom().value.Flags() & bve::kVarHasSource)) continue;
      std::wstring key = record->name;
      const size_t at = key.find(L'@');
      if (at != std::wstring::npos) key.erase(0, at + 1);
      map[bvtext::NameKey(key)] = PreprocessCell{record->Seldom().source, 0};
    }
  }
  return PreprocessText(text, map, grammar, 0);
}

std::wstring BVE_Compile::SubstituteName(const std::wstring& name, PreprocessMap& map, int32_t grammar,
                                         int depth) {
  if (name.empty()) return name;
  auto it = map.find(bvtext::NameKey(name));
  if (it == map.end() || it->second.busy) return name;
  it->second.busy = 1;
  // A constant's text cannot hold more constants than the map has, so the
  // recursion ends; the busy mark stops a constant from expanding itself.
  const std::wstring source = it->second.text;
  std::wstring text;
  try {
    text = PreprocessText(source, map, grammar, depth + 1);
  } catch (...) {
    it->second.busy = 0;
    throw;
  }
  it->second.busy = 0;
  return text;
}

std::wstring BVE_Compile::PreprocessText(std::wstring_view text, PreprocessMap& map, int32_t grammar,
                                         int depth) {
  std::wstring out, pending, terminal;
  int follow = 0;
  auto append = [&out](const std::wstring& piece) {
    out += piece;
    if (out.size() > kMaxPreprocessedLength) BVE_Throw(bve::kErrParse, txt::kSyntaxError);
  };
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t length = ScanToken(text.substr(pos), grammar, terminal);
    if (length == 0 || terminal.empty()) {
      // White space and characters that make no token: copied at once, so a
      // blank after a pending name comes out before it.
      out += text[pos];
      ++pos;
      continue;
    }
    const std::wstring token(text.substr(pos, length));
    bool keepPending = false;
    if (terminal == L"." || terminal == L"::") {
      append(pending);
      pending.clear();
      follow = 2;
    } else if (terminal == L"(") {
      append(pending);  // a call's name stays
      pending.clear();
    } else if (terminal == L"comment") {
      append(SubstituteName(pending, map, grammar, depth));
      return out;  // the comment and everything after it are dropped
    } else if (terminal == L"name") {
      append(SubstituteName(pending, map, grammar, depth));
      pending.clear();
      if (follow == 0) {
        pending = token;
        keepPending = true;
      }
    } else {
      append(SubstituteName(pending, map, grammar, depth));
      pending.clear();
      if (token[0] >= L'A' && token[0] <= L'Z') out += L' ';
    }
    if (follow != 0) --follow;
    if (!keepPending) append(token);
    pos += length;
  }
  append(follow == 0 ? SubstituteName(pending, map, grammar, depth) : pending);
  return out;
}

// ---- beautifying ----------------------------------------------------------------------

namespace {

bool EndsInAlnum(std::wstring_view t) { return !t.empty() && bvsys::AsciiIsAlnum(t.back()); }
// The character of a one-character text; 0 for any other text.
wchar_t Single(std::wstring_view t) { return t.size() == 1 ? t[0] : L'\0'; }

// Rebuilds an expression's text from its tree with blanks only where they
// read well: the texts of the literal and token items in tree order. The
// text is written straight into the output's characters, which grow by
// doubling; Finish cuts the output to what was written. A beautifier made
// with an expected text writes nothing: it compares what it would write
// with that text and stops at the first difference.
class Beautifier {
 public:
  explicit Beautifier(std::wstring& output) : m_output(&output) {}
  explicit Beautifier(std::wstring_view expected) : m_expected(expected), m_comparing(true) {}

  // The walk follows parent links, so it needs no stack of its own and no
  // call per node.
  void Node(const ParseNode* root) {
    const ParseNode* node = root;
    const ParseItem* item = node->firstItem;
    for (;;) {
      if (m_differs) return;
      if (item) {
        if (item->kind == ParseItem::kChild) {
          if (item->child && item->child->parentLink == item) {
            node = item->child;
            item = node->firstItem;
            continue;
          }
          if (item->child) Node(item->child);
        } else if (item->IsText()) {
          Text(item);
        }
        item = item->next;
        continue;
      }
      if (node == root || !node->parentLink) return;
      item = node->parentLink->next;
      node = node->parentLink->owner;
    }
  }

  void Finish() { m_output->resize(m_used); }
  // Comparing: whether a character differed, and how many were compared.
  bool Differs() const { return m_differs; }
  size_t Used() const { return m_used; }

 private:
  void Text(const ParseItem* item) {
    const std::wstring_view t = item->Text();
    const bool blank = NeedsBlank(item, t);
    if (m_comparing) {
      Compare(blank, t);
    } else {
      Write(blank, t);
    }
    m_previous = item;
    m_previousText = t;
  }

  void Compare(bool blank, std::wstring_view t) {
    const size_t length = t.size() + (blank ? 1 : 0);
    if (m_expected.size() - m_used < length) {
      m_differs = true;
      return;
    }
    const wchar_t* at = m_expected.data() + m_used;
    if (blank && *at++ != L' ') {
      m_differs = true;
      return;
    }
    for (size_t i = 0; i < t.size(); ++i) {
      if (at[i] != t[i]) {
        m_differs = true;
        return;
      }
    }
    m_used += length;
  }

  void Write(bool blank, std::wstring_view t) {
    std::wstring& output = *m_output;
    const size_t need = m_used + t.size() + 1;
    if (need > output.size()) output.resize(std::max(need, 2 * output.size()));
    wchar_t* out = output.data() + m_used;
    if (blank) *out++ = L' ';
    // Item texts are short: a plain loop beats a call.
    for (size_t i = 0; i < t.size(); ++i) out[i] = t[i];
    m_used += t.size() + (blank ? 1 : 0);
  }

  bool NeedsBlank(const ParseItem* item, std::wstring_view t) const {
    if (m_used == 0 || t.empty()) return false;
    const std::wstring_view p = m_previousText;
    const wchar_t ps = Single(p);
    if (ps == L'(' || ps == L'[' || ps == L'.') return false;
    const wchar_t ts = Single(t);
    if (ts == L')' || ts == L'[' || ts == L']' || ts == L',') return false;
    if (ts == L'.' && item->prev) return false;
    if (p.empty()) return true;
    const bool a = EndsInAlnum(p), b = EndsInAlnum(t);
    if (a) return b || item->next != nullptr;
    if (m_previous && m_previous->prev) return true;
    return !b && item->next != nullptr;
  }

  std::wstring* m_output = nullptr;
  std::wstring_view m_expected;
  const bool m_comparing = false;
  bool m_differs = false;
  size_t m_used = 0;  // characters written (or compared)
  const ParseItem* m_previous = nullptr;
  std::wstring_view m_previousText;
};

// The first node of the slot in tree order (pre-order, items in order).
ParseNode* FindSlot(ParseNode* node, BVE_ParseTree::NodeSlot slot, int depth) {
  if (!node || depth > GS_ParseTree::kMaxDepth) return nullptr;
  if (BVE_ParseTree::SlotOf(node) == slot) return node;
  for (ParseItem* item = node->firstItem; item; item = item->next) {
    if (item->kind != ParseItem::kChild || !item->child) continue;
    if (ParseNode* found = FindSlot(item->child, slot, depth + 1)) return found;
  }
  return nullptr;
}

}  // namespace

ParseNode* BVE_Compile::BeautifiedExpression() {
  // The first expression node in tree order: the statement's own, a few
  // levels below the root.
  return FindSlot(Root(), kExpression, 0);
}

ParseNode* BVE_Compile::BeautifiedComment() {
  // One look through the node list: a statement's tree mostly has no note,
  // and a note hangs after the expression in tree order.
  for (ParseNode* node = Nodes().first; node; node = node->next)
    if (SlotOf(node) == kComment) return FindSlot(Root(), kComment, 0);
  return nullptr;
}

std::wstring BVE_Compile::NoteText(ParseNode* comment) {
  std::wstring note = NodeText(comment);
  while (!note.empty() && note.back() == L'\\') note.pop_back();
  return note;
}

bool BVE_Compile::BeautifiedIs(std::wstring_view text) {
  size_t used = 0;
  if (ParseNode* expression = BeautifiedExpression()) {
    Beautifier beautifier(text);
    beautifier.Node(expression);
    if (beautifier.Differs()) return false;
    used = beautifier.Used();
  }
  // Only a text that matches so far needs the note looked for.
  ParseNode* comment = BeautifiedComment();
  if (!comment) return used == text.size();
  const std::wstring note = NoteText(comment);
  return text.size() - used == note.size() + 1 && text[used] == L' ' && text.substr(used + 1) == note;
}

std::wstring BVE_Compile::Beautify() {
  ParseNode* expression = BeautifiedExpression();
  ParseNode* comment = BeautifiedComment();
  std::wstring text;
  if (expression) {
    // The text comes out about as long as the statement went in: room for
    // it at once rather than growing it piece by piece.
    text.resize(std::max<size_t>(64, m_parsedLength + 16));
    Beautifier beautifier(text);
    beautifier.Node(expression);
    beautifier.Finish();
  }
  if (comment) text += L" " + NoteText(comment);
  return text;
}

std::wstring_view NormalisedExpressionView(const std::wstring& text) {
  const std::wstring_view trimmed = TrimmedView(text);
  return trimmed.starts_with(L"//") ? std::wstring_view() : trimmed;
}

std::wstring NormaliseExpression(const std::wstring& text) { return std::wstring(NormalisedExpressionView(text)); }

// ---- the compiler's own functions ---------------------------------------------------------

void BVE_Compile::AddFunction(const BVE_Function* function) {
  if (!function) return;
  if (BVE_Function* copy = function->Create()) m_functions.emplace_back(copy);
}

int32_t BVE_Compile::FindFunction(const std::wstring& name) const {
  for (size_t i = m_functions.size(); i-- > 0;)
    if (bvtext::SameName(m_functions[i]->Name(), name)) return int32_t(i);
  return -1;
}

// ---- operand stack --------------------------------------------------------------------------

void BVE_Compile::PushOperand(const BVE_Var* var, BVE_OperandText text) {
  Operand operand;
  if (var) operand.var = *var;
  operand.text = std::move(text);
  m_operands.push_back(std::move(operand));
}

void BVE_Compile::PushOperand(Operand&& operand) { m_operands.push_back(std::move(operand)); }

void BVE_Compile::PushOperand(const Operand& operand) { m_operands.push_back(operand); }

void BVE_Compile::PushTempOperand(uint32_t id, uint32_t flags, uint32_t type, uint32_t dimension,
                                  BVE_OperandText&& text) {
  // Made in its place on the stack; a compile that throws drops the stack.
  Operand& operand = m_operands.emplace_back();
  operand.var.Init(id, type, BVE_Value());
  operand.var.SetFlags(flags | bve::kVarEvaluated);
  if (dimension != 0) operand.var.AddDimension(dimension);
  // Without C text a result has no text of its own: nothing to move.
  if (m_cText || !text.m_text.empty() || !text.m_cText.empty() || !text.m_extraText.empty() ||
      text.m_int[0] != -1 || text.m_int[1] != -1 || text.m_int[2] != -1)
    operand.text = std::move(text);
}

BVE_Compile::Operand BVE_Compile::PopOperand() {
  // Every handler leaves one operand; a tree that breaks the rule is an
  // error of the compile, not a fault of the program.
  if (m_operands.empty())
    BVE_ThrowDetail(bve::kErrNoInstr, txt::kTypeMismatch, std::wstring(m_context));
  Operand top = std::move(m_operands.back());
  m_operands.pop_back();
  return top;
}

void BVE_Compile::LoadVariable(Operand& operand, const BVE_Var& variable) const {
  if (m_cText) {
    // The C text names the variable.
    operand.var = variable;
    operand.origin = nullptr;
    return;
  }
  // Dimensions first, while the copy has no element type and so no store.
  BVE_Var& copy = operand.var;
  copy.InitVoid(0);
  for (uint32_t k = 0; k < variable.DimCount(); ++k) copy.AddDimension(variable.Dim(k));
  const BVE_ElemBuffer& elements = variable.Buffer();
  if ((uint64_t(elements.Count()) + elements.Reserve()) * elements.ElemSize() <= 8)
    copy.ChangeBuffer([&](BVE_ElemBuffer& b) { b = elements; });
  copy.SetTypeCode(variable.Type());
  copy.SetFlags(variable.Flags());
  copy.SetPort(variable.Port());
  copy.SetId(variable.Id());
  operand.origin = &variable;
}

void BVE_Compile::Complete(Operand& operand) {
  if (!operand.origin) return;
  const BVE_Var& copy = operand.var;
  BVE_Var full(*operand.origin);
  full.SetId(copy.Id());
  full.SetFlags(copy.Flags());
  full.SetPort(copy.Port());
  full.SetTypeCode(copy.Type());
  operand.var = std::move(full);
  operand.origin = nullptr;
}

const BVE_Compile::Operand& BVE_Compile::PeekOperand(size_t k) const {
  if (k >= m_operands.size())
    BVE_ThrowDetail(bve::kErrNoInstr, txt::kTypeMismatch, std::wstring(m_context));
  return m_operands[m_operands.size() - 1 - k];
}

// ---- instruction sink and call slots -----------------------------------------------------------

int32_t BVE_Compile::Emit(BVE_Instr* instr) {
  if (!m_list || !m_instructions) {
    delete instr;
    return 0;
  }
  const int32_t position = int32_t(m_list->GetLength());
  m_list->Add(instr);
  return position;
}

uint32_t BVE_Compile::NextCallSlot() {
  const uint32_t slot = m_callSlot++;
  if (m_highestSlot < m_callSlot) m_highestSlot = m_callSlot;
  return slot;
}

uint32_t BVE_Compile::SetCallSlot(uint32_t n) {
  m_callSlot = n + 1;
  if (m_highestSlot < m_callSlot) m_highestSlot = m_callSlot;
  return m_callSlot;
}

bve::CompileTarget* BVE_Compile::Target() const {
  if (m_target) return m_target;
  return bve::OpenCompileTarget();
}

// ---- the process-wide compiler ------------------------------------------------------------------

BVE_Compile_Unwinder::BVE_Compile_Unwinder() {
  // The tables this compiler outlives are made first, so they are freed after it.
  BuiltinFunctionTable();
}

BVE_Compile_Unwinder::~BVE_Compile_Unwinder() { FreeReformerRules(); }

BVE_Compile_Unwinder& BVE_Compile_Unwinder::Install() {
  static BVE_Compile_Unwinder unwinder;
  return unwinder;
}
