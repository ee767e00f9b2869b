/*
 * Turns the callbacks of a tree walk into calls of one virtual handler per node name. EnterNode,
 * LeaveNode and VisitItem pass phases -1, 1 and 0 to DispatchNode, which looks the name up with
 * SlotOf and either runs one of three fixed behaviours or goes on through CallSlot to the
 * subclass. The name table, the NodeSlot enum and the switch in CallSlot have to agree, since a
 * slot number is all that links a name to its handler.
 */
#include "expression/parser/bve_parsetree.h"

#include <array>
#include <string>
#include <unordered_map>

namespace {

// Indexed by slot minus kFirstSlot, so the order must match NodeSlot exactly: "exp_var" at index 3
// is slot 9, kExpVar. A surplus name does not compile, but a missing one would leave an empty view
// at the end, and swapped names would reach each other's handlers.
constexpr std::array<std::wstring_view, BVE_ParseTree::kLastSlot - BVE_ParseTree::kFirstSlot + 1> kSlotNames = {
    L"root",          L"expression",  L"exp_xor",       L"exp_var",     L"exp_tounsigned", L"exp_tostring",
    L"exp_tosigned",  L"exp_tofloat", L"exp_sysvar",    L"exp_sub",     L"exp_struct",     L"exp_string",
    L"exp_pos",       L"exp_portpin", L"exp_port",      L"exp_orr",     L"exp_not",        L"exp_neg",
    L"exp_ne",        L"exp_mul",     L"exp_mod",       L"exp_lt",      L"exp_lsr",        L"exp_lsl",
    L"exp_le",        L"exp_interface", L"exp_integer", L"exp_gt",      L"exp_ge",         L"exp_float",
    L"exp_eq",        L"exp_div",     L"exp_compvar",   L"exp_component", L"exp_char",     L"exp_call",
    L"exp_bracket",   L"exp_borr",    L"exp_bnot",      L"exp_band",    L"exp_assign",     L"exp_array",
    L"exp_args",      L"exp_and",     L"exp_add",       L"comment",     L"command",        L"cmd_vdef",
    L"cmd_set",       L"cmd_lval",    L"cmd_exp",       L"cmd_call",
};

}  // namespace

BVE_ParseTree::NodeSlot BVE_ParseTree::SlotOf(std::wstring_view name) {
  // Built on the first call and shared by later ones. The keys are views of string literals, so
  // they stay valid for the whole run; the caller's view is needed only during the lookup.
  static const std::unordered_map<std::wstring_view, NodeSlot> slots = [] {
    std::unordered_map<std::wstring_view, NodeSlot> map;
    for (size_t i = 0; i < kSlotNames.size(); ++i) map.emplace(kSlotNames[i], static_cast<NodeSlot>(kFirstSlot + i));
    return map;
  }();
  auto it = slots.find(name);
  return it == slots.end() ? kNoSlot : it->second;
}

std::wstring_view BVE_ParseTree::SlotName(int slot) {
  // The range test comes before the subtraction, because kNoSlot (-1) would otherwise turn into a
  // huge index once converted to size_t.
  return slot < kFirstSlot || slot > kLastSlot ? std::wstring_view() : kSlotNames[size_t(slot - kFirstSlot)];
}

int BVE_ParseTree::EnterNode(ParseNode* node, int, int state) {
  // A false answer from the handler leaves the walk's own action in force, so the node's items are
  // still visited and LeaveNode follows.
  if (node && node->IsNamed() && DispatchNode(node, -1)) return kWalkSkip;
  return state;
}

int BVE_ParseTree::LeaveNode(ParseNode* node, int, int state) {
  if (node && node->IsNamed()) DispatchNode(node, 1);
  return state;
}

int BVE_ParseTree::VisitItem(ParseNode* node, ParseItem*, int, int state) {
  // The state test keeps child items from raising phase 0; a child is announced by its own
  // EnterNode instead.
  if (state == kWalkNext && node && node->IsNamed()) DispatchNode(node, 0);
  return state;
}

bool BVE_ParseTree::DispatchNode(ParseNode* node, int phase) {
  const NodeSlot slot = SlotOf(node);
  switch (slot) {
    case kNoSlot:
      return false;
    // The fixed slots are carried out here, whatever a subclass makes of them.
    case kRoot:
      // The qualified call bypasses virtual dispatch, so an override of OnRoot in a subclass is
      // not reached from here. The same holds for the two cases below.
      return BVE_ParseTree::OnRoot(node, phase);
    case kExpression:
      return BVE_ParseTree::OnExpression(node, phase);
    case kExpPortPin:
      return BVE_ParseTree::OnExpPortPin(node, phase);
    default:
      return CallSlot(slot, node, phase);
  }
}

// The nested walk delivers the items' callbacks before this returns. Its result becomes the answer
// of phase -1, so a true one makes EnterNode skip the items, which would otherwise be walked a
// second time.
bool BVE_ParseTree::OnRoot(ParseNode* node, int phase) { return phase == -1 ? WalkItems(node, false, 0) : true; }

bool BVE_ParseTree::OnExpression(ParseNode* node, int phase) { return BVE_ParseTree::OnRoot(node, phase); }

bool BVE_ParseTree::OnExpPortPin(ParseNode* node, int phase) {
  // OnExpPort is called virtually and receives the "exp_portpin" node itself. Its answer is
  // dropped: the node counts as handled either way, so the handler must read the items on its own.
  if (phase == -1) OnExpPort(node, phase);
  return true;
}

bool BVE_ParseTree::CallSlot(int slot, ParseNode* node, int phase) {
  switch (slot) {
    case kRoot: return OnRoot(node, phase);
    case kExpression: return OnExpression(node, phase);
    case kExpXor: return OnExpXor(node, phase);
    case kExpVar: return OnExpVar(node, phase);
    case kExpToUnsigned: return OnExpToUnsigned(node, phase);
    case kExpToString: return OnExpToString(node, phase);
    case kExpToSigned: return OnExpToSigned(node, phase);
    case kExpToFloat: return OnExpToFloat(node, phase);
    case kExpSysVar: return OnExpSysVar(node, phase);
    case kExpSub: return OnExpSub(node, phase);
    case kExpStruct: return OnExpStruct(node, phase);
    case kExpString: return OnExpString(node, phase);
    case kExpPos: return OnExpPos(node, phase);
    case kExpPortPin: return OnExpPortPin(node, phase);
    case kExpPort: return OnExpPort(node, phase);
    case kExpOrr: return OnExpOrr(node, phase);
    case kExpNot: return OnExpNot(node, phase);
    case kExpNeg: return OnExpNeg(node, phase);
    case kExpNe: return OnExpNe(node, phase);
    case kExpMul: return OnExpMul(node, phase);
    case kExpMod: return OnExpMod(node, phase);
    case kExpLt: return OnExpLt(node, phase);
    case kExpLsr: return OnExpLsr(node, phase);
    case kExpLsl: return OnExpLsl(node, phase);
    case kExpLe: return OnExpLe(node, phase);
    case kExpInterface: return OnExpInterface(node, phase);
    case kExpInteger: return OnExpInteger(node, phase);
    case kExpGt: return OnExpGt(node, phase);
    case kExpGe: return OnExpGe(node, phase);
    case kExpFloat: return OnExpFloat(node, phase);
    case kExpEq: return OnExpEq(node, phase);
    case kExpDiv: return OnExpDiv(node, phase);
    case kExpCompVar: return OnExpCompVar(node, phase);
    case kExpComponent: return OnExpComponent(node, phase);
    case kExpChar: return OnExpChar(node, phase);
    case kExpCall: return OnExpCall(node, phase);
    case kExpBracket: return OnExpBracket(node, phase);
    case kExpBorr: return OnExpBorr(node, phase);
    case kExpBnot: return OnExpBnot(node, phase);
    case kExpBand: return OnExpBand(node, phase);
    case kExpAssign: return OnExpAssign(node, phase);
    case kExpArray: return OnExpArray(node, phase);
    case kExpArgs: return OnExpArgs(node, phase);
    case kExpAnd: return OnExpAnd(node, phase);
    case kExpAdd: return OnExpAdd(node, phase);
    case kComment: return OnComment(node, phase);
    case kCommand: return OnCommand(node, phase);
    case kCmdVdef: return OnCmdVdef(node, phase);
    case kCmdSet: return OnCmdSet(node, phase);
    case kCmdLval: return OnCmdLval(node, phase);
    case kCmdExp: return OnCmdExp(node, phase);
    case kCmdCall: return OnCmdCall(node, phase);
    default: return false;
  }
}
