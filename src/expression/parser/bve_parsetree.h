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

class BVE_ParseTree : public GS_ParseTree {
 public:
  // Handler slots in table order (6 to 57).
  enum NodeSlot : int {
    kNoSlot = -1,
    kRoot = 6, kExpression, kExpXor, kExpVar, kExpToUnsigned, kExpToString, kExpToSigned, kExpToFloat,
    kExpSysVar, kExpSub, kExpStruct, kExpString, kExpPos, kExpPortPin, kExpPort, kExpOrr, kExpNot, kExpNeg,
    kExpNe, kExpMul, kExpMod, kExpLt, kExpLsr, kExpLsl, kExpLe, kExpInterface, kExpInteger, kExpGt, kExpGe,
    kExpFloat, kExpEq, kExpDiv, kExpCompVar, kExpComponent, kExpChar, kExpCall, kExpBracket, kExpBorr,
    kExpBnot, kExpBand, kExpAssign, kExpArray, kExpArgs, kExpAnd, kExpAdd, kComment, kCommand, kCmdVdef,
    kCmdSet, kCmdLval, kCmdExp, kCmdCall,
  };
  static constexpr int kFirstSlot = kRoot;
  static constexpr int kLastSlot = kCmdCall;

  // The slot of a node name (exact, case-sensitive), kNoSlot if none.
  static NodeSlot SlotOf(std::wstring_view name);
  static NodeSlot SlotOf(const ParseNode* node) { return node && node->IsNamed() ? SlotOf(node->Name()) : kNoSlot; }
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
  // The three fixed slots: "root" and "expression" walk their items in phase
  // -1 and answer that walk's result (true in phases 0 and 1); "exp_portpin"
  // calls the "exp_port" handler in phase -1 and answers true.
  virtual bool OnRoot(ParseNode* node, int phase);
  virtual bool OnExpression(ParseNode* node, int phase);
  virtual bool OnExpPortPin(ParseNode* node, int phase);

  virtual bool OnExpXor(ParseNode* node, int phase) = 0;
  virtual bool OnExpVar(ParseNode* node, int phase) = 0;
  virtual bool OnExpToUnsigned(ParseNode* node, int phase) = 0;
  virtual bool OnExpToString(ParseNode* node, int phase) = 0;
  virtual bool OnExpToSigned(ParseNode* node, int phase) = 0;
  virtual bool OnExpToFloat(ParseNode* node, int phase) = 0;
  virtual bool OnExpSysVar(ParseNode* node, int phase) = 0;
  virtual bool OnExpSub(ParseNode* node, int phase) = 0;
  virtual bool OnExpStruct(ParseNode* node, int phase) = 0;
  virtual bool OnExpString(ParseNode* node, int phase) = 0;
  virtual bool OnExpPos(ParseNode* node, int phase) = 0;
  virtual bool OnExpPort(ParseNode* node, int phase) = 0;
  virtual bool OnExpOrr(ParseNode* node, int phase) = 0;
  virtual bool OnExpNot(ParseNode* node, int phase) = 0;
  virtual bool OnExpNeg(ParseNode* node, int phase) = 0;
  virtual bool OnExpNe(ParseNode* node, int phase) = 0;
  virtual bool OnExpMul(ParseNode* node, int phase) = 0;
  virtual bool OnExpMod(ParseNode* node, int phase) = 0;
  virtual bool OnExpLt(ParseNode* node, int phase) = 0;
  virtual bool OnExpLsr(ParseNode* node, int phase) = 0;
  virtual bool OnExpLsl(ParseNode* node, int phase) = 0;
  virtual bool OnExpLe(ParseNode* node, int phase) = 0;
  virtual bool OnExpInterface(ParseNode* node, int phase) = 0;
  virtual bool OnExpInteger(ParseNode* node, int phase) = 0;
  virtual bool OnExpGt(ParseNode* node, int phase) = 0;
  virtual bool OnExpGe(ParseNode* node, int phase) = 0;
  virtual bool OnExpFloat(ParseNode* node, int phase) = 0;
  virtual bool OnExpEq(ParseNode* node, int phase) = 0;
  virtual bool OnExpDiv(ParseNode* node, int phase) = 0;
  virtual bool OnExpCompVar(ParseNode* node, int phase) = 0;
  virtual bool OnExpComponent(ParseNode* node, int phase) = 0;
  virtual bool OnExpChar(ParseNode* node, int phase) = 0;
  virtual bool OnExpCall(ParseNode* node, int phase) = 0;
  virtual bool OnExpBracket(ParseNode* node, int phase) = 0;
  virtual bool OnExpBorr(ParseNode* node, int phase) = 0;
  virtual bool OnExpBnot(ParseNode* node, int phase) = 0;
  virtual bool OnExpBand(ParseNode* node, int phase) = 0;
  virtual bool OnExpAssign(ParseNode* node, int phase) = 0;
  virtual bool OnExpArray(ParseNode* node, int phase) = 0;
  virtual bool OnExpArgs(ParseNode* node, int phase) = 0;
  virtual bool OnExpAnd(ParseNode* node, int phase) = 0;
  virtual bool OnExpAdd(ParseNode* node, int phase) = 0;
  virtual bool OnComment(ParseNode* node, int phase) = 0;
  virtual bool OnCommand(ParseNode* node, int phase) = 0;
  virtual bool OnCmdVdef(ParseNode* node, int phase) = 0;
  virtual bool OnCmdSet(ParseNode* node, int phase) = 0;
  virtual bool OnCmdLval(ParseNode* node, int phase) = 0;
  virtual bool OnCmdExp(ParseNode* node, int phase) = 0;
  virtual bool OnCmdCall(ParseNode* node, int phase) = 0;

 protected:
  // Calls the handler of a slot (6 to 57); false for other numbers.
  bool CallSlot(int slot, ParseNode* node, int phase);
};
