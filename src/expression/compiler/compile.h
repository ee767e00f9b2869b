// The expression compiler: turns one statement of the flowchart language
// into instructions of the stack machine and, with the C-text switch on,
// into C text through the reformer rules.
//
// A compiler is short-lived and belongs to one thread: construct it, call
// entry points (each resets the state it uses), destroy it. It parses the
// text into its own tree and walks it once; every node handler keeps the
// compile-time operand stack in step with the value stack its instructions
// will use at run time, so that the operand left on top describes the
// statement's result (type, flags, dimensions and, for literals and
// constants, the value; operations fold no constants).
//
// Errors are BVE_Exception (code, message id, detail); they leave the entry
// point and the caller discards the compilation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/text/expander.h"
#include "expression/compiler/services.h"
#include "expression/machine/core.h"
#include "expression/machine/functions.h"
#include "expression/machine/instr_ctrl.h"
#include "expression/machine/instrlist.h"
#include "expression/parser/nodedispatch.h"

namespace bve {
class TemplateExpander;
struct ReformOperand;
}  // namespace bve

class BVE_Compile : public BVE_ParseTree {
 public:
  // One entry of the compile-time operand stack: a copy of the designated
  // variable with the subscripts applied to it, and its text record.
  struct Operand {
    // Every member has its initial value here: made without first being
    // zeroed as a whole (the operand stack makes one per operand).
    Operand() {}

    uint32_t subscripts = 0;  // dimensions already subscripted
    uint32_t index = 0;       // linear element index
    BVE_Var var;
    BVE_OperandText text;
    // Set when `var` is a short copy of a program variable (see
    // LoadVariable): the variable it was taken from, which holds the name
    // and the elements the copy leaves out.
    const BVE_Var* origin = nullptr;

    uint32_t DimsLeft() const {
      const uint32_t n = var.DimCount();
      return subscripts < n ? n - subscripts : 0;
    }
    uint32_t Type() const { return var.Type(); }
    uint32_t Flags() const { return var.Flags(); }
    // The cell of the operand's own variable.
    BVE_Cell Cell() { return BVE_Cell(subscripts, index, &var); }
  };

  // Kinds of call node, for the call hook.
  enum class CallKind { kFunctionOrMacro, kComponent, kApi };

  BVE_Compile();
  ~BVE_Compile() override;
  // Puts the compiler back to what a new one is (no tree, no functions of
  // its own, every switch and setting as made), keeping the storage of its
  // tree and operand stack for the next compile.
  void Renew();

  // ---- entry points ----------------------------------------------------------
  // Parses with grammar 0 into the compiler's tree (nothing is compiled).
  // Code 7 / txt::kSyntaxError at the failure position when the text does not parse.
  bool Parse(const std::wstring& text);
  // The expression text rebuilt from the tree of the last parse.
  std::wstring Beautify();
  // Whether `text` is what Beautify gives, found without making that text:
  // the comparison stops at the first character that differs.
  bool BeautifiedIs(std::wstring_view text);
  // Empties the list, then compiles with instructions on and C text off.
  bool CompileToList(BVE_InstrList* list, const std::wstring& modeText, bve::MacroDefinition* owner,
                     BVE_Core* engine);
  // The same without emptying the list, against a temporary engine bound to
  // the panel of the loaded project (bve::PanelRoot()).
  bool CompileStandalone(BVE_InstrList* list, const std::wstring& modeText, int32_t grammar,
                         bve::MacroDefinition* owner);
  // Compiles on a temporary engine: reset to the panel when one is given,
  // else holding the owner's variables, else empty.
  bool CompileWithTempEngine(const std::wstring& modeText, bve::MacroDefinition* owner,
                             bve::ComponentView* panel);
  bool CompileText(const std::wstring& modeText, bve::MacroDefinition* owner, BVE_Core* engine);
  // Compiles the tree already parsed.
  bool CompileTree(bve::MacroDefinition* owner, BVE_Core* engine);
  // C text of a statement (the reformer rules loaded first) on a temporary
  // engine, without the last pass; empty when nothing is left on the stack.
  std::wstring Reform(const std::wstring& modeText, bve::MacroDefinition* owner, bve::ComponentView* panel);
  // The same on the given engine, with the last pass over the result.
  std::wstring ReformWithEngine(const std::wstring& modeText, bve::MacroDefinition* owner, BVE_Core* engine);
  // The text with the names of the engine's constants replaced by their
  // initial-value texts (see compile.cpp).
  std::wstring Preprocess(const std::wstring& text, int32_t grammar, BVE_Core* engine);
  // The length and terminal name of the token at the start of the text (0
  // and an empty name when none; white space has no name). Code 4 / txt::kGrammarError
  // for a grammar index above 1.
  size_t ScanToken(std::wstring_view text, int32_t grammar, std::wstring& terminal);

  // ---- results ----------------------------------------------------------------
  // The variable the last compile left on top (void when nothing).
  const BVE_Var& Result() const { return m_result; }
  uint32_t HighestCallSlot() const { return m_highestSlot; }

  // ---- switches (set by the entry points; open for tests and C generation) ----
  void SetSwitches(bool cText, bool instructions) {
    m_cText = cText;
    m_instructions = instructions;
  }
  bool CTextOn() const { return m_cText; }
  bool InstructionsOn() const { return m_instructions; }
  void SetBoundsCheck(bool on) { m_boundsCheck = on; }
  void SetApiCallFlag(bool on) { m_apiCall = on; }
  void SetTarget(bve::CompileTarget* target) { m_target = target; }

  // ---- the compiler's own functions ------------------------------------------
  // A new instance of the function (from its factory) appended to the
  // compiler's table, which the call handlers search first.
  void AddFunction(const BVE_Function* function);
  // Position in the compiler's table, last entry first; -1 when absent.
  int32_t FindFunction(const std::wstring& name) const;

  // ---- operand stack ------------------------------------------------------------
  void PushOperand(const BVE_Var* var, BVE_OperandText text);
  void PushOperand(Operand&& operand);
  void PushOperand(const Operand& operand);
  // A fresh zero variable of the type and id with the flags plus 0x2 and,
  // when `dimension` is not 0, one dimension of that size.
  void PushTempOperand(uint32_t id, uint32_t flags, uint32_t type, uint32_t dimension,
                       BVE_OperandText&& text);
  // Moves the top operand out; an empty stack is an error of the compile.
  // An operand may be a short copy of a program variable; Complete gives it
  // the name and elements of the variable.
  Operand PopOperand();
  // The operand k places below the top; k must be below OperandDepth() (an
  // error of the compile otherwise).
  const Operand& PeekOperand(size_t k) const;
  void DropOperands(size_t k) {
    while (k-- > 0 && !m_operands.empty()) m_operands.pop_back();
  }
  // Makes the operand a copy of a program variable. Without C text the copy
  // is a short one: no name, and no elements unless they fit in the variable
  // object (an array is named far more often than its values are read while
  // compiling); `origin` keeps the variable for Complete.
  void LoadVariable(Operand& operand, const BVE_Var& variable) const;
  // Starts bringing in the globals the tree's plain names will look up, so
  // that the walk's lookups of a long table of globals do not each wait for
  // memory in turn.
  // The hash of each name it looked at stays with its node (see
  // m_hashedNames) for the lookup to take.
  void PrefetchGlobals(const ParseNode* root);
  // The hash PrefetchGlobals kept for the node's name, else the name's own.
  uint32_t GlobalNameHash(const ParseNode* node, std::wstring_view name);
  // Turns a short copy into a full copy of its variable, keeping the id,
  // flags, port and type the operand has taken since.
  static void Complete(Operand& operand);
  size_t OperandDepth() const { return m_operands.size(); }
  void ClearOperands() { m_operands.clear(); }

  // ---- instruction sink and call slots --------------------------------------------
  // Appends the instruction and returns its position; with no list (or the
  // instruction switch off) the instruction is deleted and 0 returned.
  int32_t Emit(BVE_Instr* instr);
  int32_t EmitVar(uint32_t id) { return Emit(new BVE_Instr_Var(id)); }
  uint32_t NextCallSlot();
  uint32_t SetCallSlot(uint32_t n);

  // ---- shared by the operator handlers ------------------------------------------------
  // The type code of an operation on two operands, -1 when they do not
  // combine; `anyArray` is 1 when either has a dimension left.
  int64_t MergeOperandTypes(Operand& a, Operand& b, uint32_t& anyArray);
  // C text of an operation through the reformer rules (empty without a
  // matching rule).
  BVE_OperandText BinaryOperationText(const std::wstring& rule, uint32_t type, uint32_t dimsLeft,
                                      uint32_t flags, const Operand& a, const Operand& b);
  BVE_OperandText UnaryOperationText(const std::wstring& rule, uint32_t type, uint32_t dimsLeft,
                                     uint32_t flags, const Operand& a);
  // The C name of the length of a string variable ("%siz"): a frame local
  // or parameter through its owner macro's name, any other variable through
  // the variable-name template; the subscripts applied are its suffix.
  std::wstring StringLengthCName(const bve::ReformOperand& operand) const;

  // Saves the operator context text, sets a new one and restores the saved
  // text when it ends.
  class ContextTextGuard {
   public:
    // The text must outlive the guard (the handler's own operator text).
    ContextTextGuard(BVE_Compile& compiler, std::wstring_view text)
        : m_compiler(compiler), m_saved(compiler.m_context) {
      compiler.m_context = text;
    }
    ~ContextTextGuard() { Restore(); }
    // Puts the saved text back before the guard ends (once).
    void Restore() {
      if (m_restored) return;
      m_restored = true;
      m_compiler.m_context = m_saved;
    }
    ContextTextGuard(const ContextTextGuard&) = delete;
    ContextTextGuard& operator=(const ContextTextGuard&) = delete;

   private:
    BVE_Compile& m_compiler;
    std::wstring_view m_saved;
    bool m_restored = false;
  };
  std::wstring_view ContextText() const { return m_context; }

  // ---- node handlers ----------------------------------------------------------------
  // (Final: the compiler's walk calls them by slot without the virtual call.)
#define BVE_COMPILE_HANDLER(slot, method, name, kind) bool method(ParseNode* node, int phase) final;
  BVE_PARSETREE_NODES(BVE_COMPILE_HANDLER)
#undef BVE_COMPILE_HANDLER

  // ---- calls (calls.cpp) ------------------------------------------------------------------
  // Argument flags of CheckArgument.
  static constexpr uint32_t kArgMixed = 1;          // scalars and strings may stand for one another
  static constexpr uint32_t kArgAnyAssignable = 2;  // also arrays that are computed values
  static constexpr uint32_t kArgStringChar = 4;     // a string literal may pass one character
  static constexpr uint32_t kArgZeroArray = 8;      // a constant 0 may stand for an array
  // A call of a macro of the engine's macro table (plain or library):
  // `record`, its entry `index`, found there by the call's name, and the
  // record's name as the table's index views it.
  bool CompileMacroCall(ParseNode* node, const std::wstring& name, const BVE_Macro& record,
                        std::wstring_view recordName, int32_t index);
  // A call of a component's macro; an empty path calls the bound
  // component's own macro.
  bool CompileComponentCall(ParseNode* node, const std::wstring& path, const std::wstring& macro);
  // Checks argument `index` against its parameter under `flags` (see
  // calls.cpp); may convert the argument. The parameter's type code when
  // accepted, else -1. With C text on, `out` receives the argument text
  // joined to `accumulated`.
  int64_t CheckArgument(uint32_t index, const BVE_OperandText& accumulated, Operand& parameter,
                        Operand& argument, const std::wstring& firstRule, const std::wstring& joinRule,
                        uint32_t& flags, uint32_t charIndex, BVE_OperandText& out);

  // ---- typed operator selection --------------------------------------------------------
  bool EmitAdd(ParseNode* node, const std::wstring& op);
  bool EmitSub(ParseNode* node, const std::wstring& op);
  bool EmitMul(ParseNode* node, const std::wstring& op);
  bool EmitDiv(ParseNode* node, const std::wstring& op);
  bool EmitMod(ParseNode* node, const std::wstring& op);
  bool EmitOr(ParseNode* node, const std::wstring& op);
  bool EmitXor(ParseNode* node, const std::wstring& op);
  bool EmitAnd(ParseNode* node, const std::wstring& op);
  bool EmitShiftLeft(ParseNode* node, const std::wstring& op);
  bool EmitShiftRight(ParseNode* node, const std::wstring& op);
  bool EmitEq(ParseNode* node, const std::wstring& op);
  bool EmitNe(ParseNode* node, const std::wstring& op);
  bool EmitGt(ParseNode* node, const std::wstring& op);
  bool EmitLt(ParseNode* node, const std::wstring& op);
  bool EmitGe(ParseNode* node, const std::wstring& op);
  bool EmitLe(ParseNode* node, const std::wstring& op);
  // form 0 "||", form 1 "&&".
  bool EmitLogical(ParseNode* node, const std::wstring& op, int form);
  bool EmitBoolNot(ParseNode* node, const std::wstring& op);
  bool EmitBitNot(ParseNode* node, const std::wstring& op);
  bool EmitNeg(ParseNode* node, const std::wstring& op);
  bool EmitPos(ParseNode* node, const std::wstring& op);
  bool EmitToString(ParseNode* node, const std::wstring& op);
  bool EmitToSigned(ParseNode* node, const std::wstring& op);
  bool EmitToUnsigned(ParseNode* node, const std::wstring& op);
  bool EmitToFloat(ParseNode* node, const std::wstring& op);

 protected:
  // Where the call handlers plug in: every call node (a built-in function or
  // macro call, a component macro call, an API call) comes here (calls.cpp).
  virtual bool CompileCall(ParseNode* node, CallKind kind);

  // Walks the child node of an item (nothing for an item that links no
  // node); true when a child was walked.
  bool WalkChild(ParseItem* item);
  // Walks the node's items as the tree's walk does, every child through
  // WalkChild: the walk the compiler's callbacks make of them, without
  // their layers.
  void WalkNodeItems(ParseNode* node);
  // Walks the node as WalkNode at depth 1 does with the compiler's
  // callbacks, `node` being the current node meanwhile.
  void WalkNodeDirect(ParseNode* node);
  // The compiler's own handler of a slot (as CallSlot calls it).
  bool CallOwnSlot(int slot, ParseNode* node, int phase);
  // Walks the child and pops the operand it left.
  Operand CompileChild(ParseItem* item);
  // Walks the two children of a node whose handler then works on their
  // operands where they lie, calling `between` with the first one before the
  // second child is walked. True when each child left one operand: the first
  // is then at the depth the stack had before, the second above it.
  // Otherwise both are taken off the stack as CompileChild takes them, into
  // `first` and `second`, and false.
  // The same for a node of one child: true with its operand on top of the
  // stack, else false with the operand taken off into `held`.
  // An operand taken off the stack is held on the heap: only such uncommon
  // walks make one, and a handler's usual walk sets up no room for it.
  using HeldOperand = std::unique_ptr<Operand>;
  bool WalkOne(ParseItem* item, HeldOperand& held);
  template <class Between>
  bool WalkPair(ParseItem* a, ParseItem* b, Between between, HeldOperand& first, HeldOperand& second);

  bve::MacroDefinition* Owner() const { return m_owner; }
  // The record of the macro compiled, where the flowchart compile has made
  // it known (see bve::OwnMacroRecord) and it still holds; else null.
  const BVE_Macro* KnownOwnRecord() const;
  BVE_Core* Engine() const { return m_engine; }
  // The target device: the one set, else the open project's.
  bve::CompileTarget* Target() const;

 private:
  friend class ContextTextGuard;

  void ResetForCompile();
  void PrepareReform();
  void ThrowIfBadGrammar(int32_t grammar) const;
  bool Parse(const std::wstring& text, int32_t grammar);
  // What Beautify rebuilds: the expression node and the note (null: none);
  // the note's text without trailing backslashes.
  ParseNode* BeautifiedExpression();
  ParseNode* BeautifiedComment();
  std::wstring NoteText(ParseNode* comment);

  // Operand handlers' shared steps.
  std::wstring VariableCName(const std::wstring& macro, const std::wstring& name, uint32_t type) const;
  void ApplySingleRule(const std::wstring& rule, Operand& operand);
  bve::ReformOperand Describe(const Operand& operand) const;
  BVE_OperandText OperationText(const std::wstring& rule, uint32_t type, uint32_t dimsLeft, uint32_t flags,
                                std::vector<bve::ReformOperand> operands);
  void PrepareNaming();

  // Call compilation.
  bool CompileFunctionCall(ParseNode* node, const std::wstring& name);
  bool CompileApiCall(ParseNode* node);
  size_t CompileCallArguments(ParseNode* node, const std::wstring& context);
  BVE_OperandText CallText(const std::wstring& rule, const std::wstring& callee, const BVE_OperandText& args,
                           const Operand& result);
  BVE_Function* FunctionForInstruction(int32_t own, int32_t builtin);
  void EmitCharacterOf(uint32_t depth, uint64_t character);

  // Operator compilation.
  bool EmitBinary(ParseNode* node, const std::wstring& op, int which);
  // The rest of EmitBinary once both operands are compiled; `onStack`: they
  // are the top two operands of the stack.
  bool FinishBinary(const std::wstring& op, int which, uint32_t slot, Operand& left, Operand& right,
                    bool onStack);
  bool EmitUnary(ParseNode* node, const std::wstring& op, int which);
  // Pushes the result of an operation (as PushTempOperand; an array of 20
  // elements when `array`) in place of the top `replaced` operands.
  void PushResult(size_t replaced, uint32_t slot, uint32_t type, bool array, uint32_t flags,
                  BVE_OperandText&& text);

  // Preprocessing.
  struct PreprocessCell {
    std::wstring text;
    uint32_t busy = 0;
  };
  using PreprocessMap = std::unordered_map<std::wstring, PreprocessCell>;
  std::wstring PreprocessText(std::wstring_view text, PreprocessMap& map, int32_t grammar, int depth);
  std::wstring SubstituteName(const std::wstring& name, PreprocessMap& map, int32_t grammar, int depth);

  bve::MacroDefinition* m_owner = nullptr;
  BVE_Core* m_engine = nullptr;
  BVE_InstrList* m_list = nullptr;
  std::vector<Operand> m_operands;
  // The nodes of plain names PrefetchGlobals hashed in the tree being
  // walked, with the hash of each (kept for that walk only: a later tree's
  // nodes may take the same addresses).
  struct HashedName {
    const ParseNode* node;
    uint32_t hash;
  };
  HashedName m_hashedNames[BVE_ObjPtrs<BVE_Var>::kPrefetchBatch];
  uint32_t m_hashedCount = 0;
  uint32_t m_hashedNext = 0;  // where the next lookup looks first
  BVE_Var m_result;
  uint32_t m_callSlot = 0;
  uint32_t m_highestSlot = 0;
  bool m_boundsCheck = true;
  bool m_apiCall = false;
  BvExpanderStd m_expander;
  std::wstring m_macroTemplate;
  std::wstring m_variableTemplate;
  std::wstring m_codeIdent;
  std::vector<std::unique_ptr<BVE_Function>> m_functions;
  bool m_lhs = false;
  bool m_cText = false;
  bool m_instructions = false;
  std::wstring_view m_context;  // the operator text of the innermost guard
  size_t m_parsedLength = 0;  // characters of the text last parsed
  bve::CompileTarget* m_target = nullptr;
  std::unique_ptr<bve::TemplateExpander> m_reform;
};

template <class Between>
bool BVE_Compile::WalkPair(ParseItem* a, ParseItem* b, Between between, HeldOperand& first,
                           HeldOperand& second) {
  const size_t base = m_operands.size();
  WalkChild(a);
  if (m_operands.size() != base + 1) {
    first = std::make_unique<Operand>(PopOperand());
    between(*first);
    second = std::make_unique<Operand>(CompileChild(b));
    return false;
  }
  between(m_operands[base]);
  WalkChild(b);
  if (m_operands.size() == base + 2) return true;
  first = std::make_unique<Operand>(std::move(m_operands[base]));
  m_operands.erase(m_operands.begin() + std::ptrdiff_t(base));
  second = std::make_unique<Operand>(PopOperand());
  return false;
}

// The text trimmed of white space at both ends; empty when the trimmed text
// begins with "//".
std::wstring NormaliseExpression(const std::wstring& text);
// The same as a view into `text`.
std::wstring_view NormalisedExpressionView(const std::wstring& text);

// The one compiler that lives for the whole process: made at start-up
// (Install), it makes sure the shared tables it reads exist before it and
// frees the reformer rules at exit. The built-in function table and the
// grammar holder free themselves after it.
class BVE_Compile_Unwinder : public BVE_Compile {
 public:
  ~BVE_Compile_Unwinder() override;
  // Makes the instance on the first call; later calls return it.
  static BVE_Compile_Unwinder& Install();

 private:
  BVE_Compile_Unwinder();
};
