// The parse tree as the expression compiler sees it: the walk callbacks of
// GS_ParseTree turned into one handler per node name, called with a phase:
//   -1  the walk enters the node: true means the handler dealt with the whole
//       node (its items are skipped and no phase 1 follows);
//    0  once for each literal, token or value item of the node, in order;
//    1  the walk leaves the node.
// Results of phases 0 and 1 are ignored. Nameless nodes and names not in the
// table reach no handler; their items are walked as usual. Walk a tree with
// WalkNode(root, false, 0).
//
// DispatchNode handles three names itself, without their slots: "root" and
// "expression" walk their items at once in phase -1 (and so get no further
// calls); "exp_portpin" is handed to the "exp_port" handler in phase -1
// only. Their slots carry the same behaviour, so a compiler need not
// implement them.
#pragma once

#include <string_view>

#include "expression/parser/parsetree.h"

// Every handler slot in slot order (6 to 57): X(slot enumerator, handler,
// node name, PURE or FIXED). FIXED marks the three slots that DispatchNode
// carries out itself.
#define BVE_PARSETREE_NODES(X)                               \
  X(kRoot, OnRoot, "root", FIXED)                            \
  X(kExpression, OnExpression, "expression", FIXED)          \
  X(kExpXor, OnExpXor, "exp_xor", PURE)                      \
  X(kExpVar, OnExpVar, "exp_var", PURE)                      \
  X(kExpToUnsigned, OnExpToUnsigned, "exp_tounsigned", PURE) \
  X(kExpToString, OnExpToString, "exp_tostring", PURE)       \
  X(kExpToSigned, OnExpToSigned, "exp_tosigned", PURE)       \
  X(kExpToFloat, OnExpToFloat, "exp_tofloat", PURE)          \
  X(kExpSysVar, OnExpSysVar, "exp_sysvar", PURE)             \
  X(kExpSub, OnExpSub, "exp_sub", PURE)                      \
  X(kExpStruct, OnExpStruct, "exp_struct", PURE)             \
  X(kExpString, OnExpString, "exp_string", PURE)             \
  X(kExpPos, OnExpPos, "exp_pos", PURE)                      \
  X(kExpPortPin, OnExpPortPin, "exp_portpin", FIXED)         \
  X(kExpPort, OnExpPort, "exp_port", PURE)                   \
  X(kExpOrr, OnExpOrr, "exp_orr", PURE)                      \
  X(kExpNot, OnExpNot, "exp_not", PURE)                      \
  X(kExpNeg, OnExpNeg, "exp_neg", PURE)                      \
  X(kExpNe, OnExpNe, "exp_ne", PURE)                         \
  X(kExpMul, OnExpMul, "exp_mul", PURE)                      \
  X(kExpMod, OnExpMod, "exp_mod", PURE)                      \
  X(kExpLt, OnExpLt, "exp_lt", PURE)                         \
  X(kExpLsr, OnExpLsr, "exp_lsr", PURE)                      \
  X(kExpLsl, OnExpLsl, "exp_lsl", PURE)                      \
  X(kExpLe, OnExpLe, "exp_le", PURE)                         \
  X(kExpInterface, OnExpInterface, "exp_interface", PURE)    \
  X(kExpInteger, OnExpInteger, "exp_integer", PURE)          \
  X(kExpGt, OnExpGt, "exp_gt", PURE)                         \
  X(kExpGe, OnExpGe, "exp_ge", PURE)                         \
  X(kExpFloat, OnExpFloat, "exp_float", PURE)                \
  X(kExpEq, OnExpEq, "exp_eq", PURE)                         \
  X(kExpDiv, OnExpDiv, "exp_div", PURE)                      \
  X(kExpCompVar, OnExpCompVar, "exp_compvar", PURE)          \
  X(kExpComponent, OnExpComponent, "exp_component", PURE)    \
  X(kExpChar, OnExpChar, "exp_char", PURE)                   \
  X(kExpCall, OnExpCall, "exp_call", PURE)                   \
  X(kExpBracket, OnExpBracket, "exp_bracket", PURE)          \
  X(kExpBorr, OnExpBorr, "exp_borr", PURE)                   \
  X(kExpBnot, OnExpBnot, "exp_bnot", PURE)                   \
  X(kExpBand, OnExpBand, "exp_band", PURE)                   \
  X(kExpAssign, OnExpAssign, "exp_assign", PURE)             \
  X(kExpArray, OnExpArray, "exp_array", PURE)                \
  X(kExpArgs, OnExpArgs, "exp_args", PURE)                   \
  X(kExpAnd, OnExpAnd, "exp_and", PURE)                      \
  X(kExpAdd, OnExpAdd, "exp_add", PURE)                      \
  X(kComment, OnComment, "comment", PURE)                    \
  X(kCommand, OnCommand, "command", PURE)                    \
  X(kCmdVdef, OnCmdVdef, "cmd_vdef", PURE)                   \
  X(kCmdSet, OnCmdSet, "cmd_set", PURE)                      \
  X(kCmdLval, OnCmdLval, "cmd_lval", PURE)                   \
  X(kCmdExp, OnCmdExp, "cmd_exp", PURE)                      \
  X(kCmdCall, OnCmdCall, "cmd_call", PURE)

class BVE_ParseTree : public GS_ParseTree {
 public:
  // Handler slots in table order.
  enum NodeSlot : int {
    kNoSlot = -1,
    kSlotsBefore = 5,
#define BVE_SLOT_ENUM(slot, method, name, kind) slot,
    BVE_PARSETREE_NODES(BVE_SLOT_ENUM)
#undef BVE_SLOT_ENUM
  };
  static constexpr int kFirstSlot = kRoot;
  static constexpr int kLastSlot = kCmdCall;

  // The slot of a node name (exact, case-sensitive), kNoSlot if none.
  static NodeSlot SlotOf(std::wstring_view name);
  // The node's name is looked up once; the slot stays with the node.
  static NodeSlot SlotOf(const ParseNode* node) {
    if (!node || !node->IsNamed()) return kNoSlot;
    if (node->nameKind == ParseNode::kUnresolved) node->nameKind = SlotOf(node->Name());
    return static_cast<NodeSlot>(node->nameKind);
  }
  // The node name of a slot; empty outside 6 to 57.
  static std::wstring_view SlotName(int slot);

  // Named node: DispatchNode(node, -1); true answers 4 (skip the node's
  // items and its leave call), false the action given.
  int EnterNode(ParseNode* node, int previous, int state) override;
  // Named node: DispatchNode(node, 1); answers the action given.
  int LeaveNode(ParseNode* node, int previous, int state) override;
  // Named node at a literal, token or value item (state 2): DispatchNode(node,
  // 0); answers the state given, so child items are always descended into.
  int VisitItem(ParseNode* node, ParseItem* item, int previous, int state) override;

  // Calls the handler of the node's name; false for nameless nodes and names
  // not in the table.
  virtual bool DispatchNode(ParseNode* node, int phase);

  // ---- node handlers ---------------------------------------------------------
  // OnRoot, OnExpression, OnExpAdd... one per slot. The three fixed ones
  // have their behaviour: "root" and "expression" walk their items in phase
  // -1 and answer that walk's result (true in phases 0 and 1); "exp_portpin"
  // calls OnExpPort in phase -1 and answers true. The others are for the
  // compiler to implement.
#define BVE_HANDLER_PURE = 0
#define BVE_HANDLER_FIXED
#define BVE_DECLARE_HANDLER(slot, method, name, kind) \
  virtual bool method(ParseNode* node, int phase) BVE_HANDLER_##kind;
  BVE_PARSETREE_NODES(BVE_DECLARE_HANDLER)
#undef BVE_DECLARE_HANDLER
#undef BVE_HANDLER_FIXED
#undef BVE_HANDLER_PURE

 protected:
  // Calls the handler of a slot (6 to 57); false for other numbers.
  bool CallSlot(int slot, ParseNode* node, int phase);
};
