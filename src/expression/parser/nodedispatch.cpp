/*
 * Connects the generic tree walk to the handlers through slot numbers. The three walk callbacks
 * turn entering, leaving and item visits into phases for DispatchNode, which finds the node's slot
 * and either runs a fixed behaviour or goes through CallSlot to the subclass's handler. Name
 * table, slot numbers and call switch all expand from BVE_PARSETREE_NODES, which keeps them in
 * step.
 */
#include "expression/parser/nodedispatch.h"

#include <algorithm>
#include <array>
#include <string>
#include <utility>

namespace {

constexpr std::array<std::wstring_view, BVE_ParseTree::kLastSlot - BVE_ParseTree::kFirstSlot + 1> kSlotNames =
    {
#define BVE_SLOT_NAME(slot, method, name, kind) L"" name,
        BVE_PARSETREE_NODES(BVE_SLOT_NAME)
#undef BVE_SLOT_NAME
};

// The slots' names with their indexes, in the order of the names (where two
// slots share a name, the first of them comes first), made as the program
// is built: nothing is made for them on the heap.
constexpr auto kSlotsByName = [] {
  std::array<std::pair<std::wstring_view, size_t>, kSlotNames.size()> all{};
  for (size_t i = 0; i < all.size(); ++i) all[i] = {kSlotNames[i], i};
  std::sort(all.begin(), all.end());
  return all;
}();

}  // namespace

BVE_ParseTree::NodeSlot BVE_ParseTree::SlotOf(std::wstring_view name) {
  // Only names are compared, so a shared name would give its lowest slot. "exp_xor" has index 2
  // and gives slot 8.
  const auto it = std::lower_bound(kSlotsByName.begin(), kSlotsByName.end(), name,
                                   [](const auto& slot, std::wstring_view n) { return slot.first < n; });
  // lower_bound also stops at the next greater name when there is no match, hence the equality
  // test.
  if (it == kSlotsByName.end() || it->first != name) return kNoSlot;
  return static_cast<NodeSlot>(kFirstSlot + int(it->second));
}

std::wstring_view BVE_ParseTree::SlotName(int slot) {
  return slot < kFirstSlot || slot > kLastSlot ? std::wstring_view() : kSlotNames[size_t(slot - kFirstSlot)];
}

int BVE_ParseTree::EnterNode(ParseNode* node, int, int state) {
  if (node && node->IsNamed() && DispatchNode(node, -1)) return kWalkSkip;
  return state;
}

int BVE_ParseTree::LeaveNode(ParseNode* node, int, int state) {
  if (node && node->IsNamed()) DispatchNode(node, 1);
  return state;
}

int BVE_ParseTree::VisitItem(ParseNode* node, ParseItem*, int, int state) {
  if (state == kWalkNext && node && node->IsNamed()) DispatchNode(node, 0);
  return state;
}

bool BVE_ParseTree::DispatchNode(ParseNode* node, int phase) {
  const NodeSlot slot = SlotOf(node);
  switch (slot) {
    case kNoSlot: return false;
    // The fixed slots are carried out here, whatever a subclass makes of them.
    case kRoot: return BVE_ParseTree::OnRoot(node, phase);
    case kExpression: return BVE_ParseTree::OnExpression(node, phase);
    case kExpPortPin: return BVE_ParseTree::OnExpPortPin(node, phase);
    default: return CallSlot(slot, node, phase);
  }
}

bool BVE_ParseTree::OnRoot(ParseNode* node, int phase) {
  // The items are walked from inside the enter call; a true result then makes EnterNode skip them,
  // so they are not walked twice.
  return phase == -1 ? WalkItems(node, false, 0) : true;
}

bool BVE_ParseTree::OnExpression(ParseNode* node, int phase) { return BVE_ParseTree::OnRoot(node, phase); }

bool BVE_ParseTree::OnExpPortPin(ParseNode* node, int phase) {
  // This call is virtual: the subclass's OnExpPort receives the exp_portpin node itself and must
  // cope with it. Its result is dropped, and the node's items are skipped in any case.
  if (phase == -1) OnExpPort(node, phase);
  return true;
}

bool BVE_ParseTree::CallSlot(int slot, ParseNode* node, int phase) {
  // The calls here are virtual for every slot, so a fixed slot passed in directly would reach a
  // subclass's override, unlike in DispatchNode.
  switch (slot) {
#define BVE_CALL_SLOT(slot, method, name, kind) \
  case slot: return method(node, phase);
    BVE_PARSETREE_NODES(BVE_CALL_SLOT)
#undef BVE_CALL_SLOT
    default: return false;
  }
}
