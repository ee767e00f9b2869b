/*
 * Keeps tree nodes in intrusive sibling lists and implements their default behaviour, ordering,
 * creation and replacement. MacroTreeLink does the pointer work, and CMacroTreeNode decides where
 * a node goes and then calls it. New nodes pass through Attach, where the tool may exchange them,
 * so callers must go on with the returned pointer and not the one they started from. Parents own
 * their children: deleting a node deletes what is still linked below it, so children that should
 * survive must be moved away first.
 */
#include "tree/node.h"

#include "tree/toolhost.h"

namespace bvtree {

namespace {

// The next UTF-16 code unit of a wide string read from `i` (wide strings
// hold code points here): a code point above the basic plane gives its two
// surrogates in turn, `low` remembering the second.
uint32_t NextUnit(const std::wstring& s, size_t& i, uint32_t& low) {
  // The index stays on the code point until its second surrogate is handed out. A pending one is
  // at least 0xDC00, so 0 can mean none.
  if (low) {
    const uint32_t unit = low;
    low = 0;
    ++i;
    return unit;
  }
  const uint32_t c = static_cast<uint32_t>(s[i]);
  if (c >= 0x10000 && c <= 0x10FFFF) {
    // U+1F600 gives v = 0xF600, so the units are 0xD83D and then 0xDE00.
    const uint32_t v = c - 0x10000;
    low = 0xDC00 + (v & 0x3FF);
    return 0xD800 + (v >> 10);
  }
  ++i;
  return c;
}

std::wstring Bracketed(const std::wstring& tag) {
  if (!tag.empty() && tag[0] == L'[') return tag;
  return L"[" + tag + L"]";
}

}  // namespace

// Comparing units instead of code points puts U+1F600 before U+FF21, because 0xD83D is less than
// 0xFF21. If one name is the beginning of the other, the shorter sorts first.
int CompareNodeNames(const std::wstring& a, const std::wstring& b) {
  size_t i = 0, j = 0;
  uint32_t lowA = 0, lowB = 0;
  while (i < a.size() && j < b.size()) {
    const uint32_t x = NextUnit(a, i, lowA), y = NextUnit(b, j, lowB);
    if (x != y) return x < y ? -1 : 1;
  }
  const bool moreA = i < a.size(), moreB = j < b.size();
  return moreA == moreB ? 0 : (moreA ? 1 : -1);
}

// ---- MacroTreeLink ----------------------------------------------------------------------------

void MacroTreeLink::Unlink() {
  // The parent's ends are corrected while prev and next still hold the neighbours. On an unlinked
  // node nothing happens, so repeated calls do no harm; the owner's own children stay attached.
  if (parent) {
    MacroTreeLink& p = parent->link;
    if (p.first == owner) p.first = next;
    if (p.last == owner) p.last = prev;
  }
  if (prev) prev->link.next = next;
  if (next) next->link.prev = prev;
  parent = prev = next = nullptr;
}

void MacroTreeLink::InsertAfter(CMacroTreeNode* newParent, CMacroTreeNode* after) {
  // Unlinking comes first so that the parent's last child and the neighbours are read without the
  // owner among them. It also clears the owner's parent, so passing the owner as `after` fails the
  // parent check below and appends it.
  Unlink();
  if (!newParent && after) newParent = after->link.parent;
  if (!newParent || newParent == owner) return;
  MacroTreeLink& p = newParent->link;
  // A sibling from another parent is ignored, and the owner goes to the end.
  if (after && after->link.parent != newParent) after = nullptr;
  parent = newParent;
  prev = after ? after : p.last;
  next = prev ? prev->link.next : nullptr;
  if (prev) prev->link.next = owner; else p.first = owner;
  if (next) next->link.prev = owner; else p.last = owner;
}

void MacroTreeLink::InsertBefore(CMacroTreeNode* newParent, CMacroTreeNode* before) {
  Unlink();
  if (!newParent && before) newParent = before->link.parent;
  if (!newParent || newParent == owner) return;
  MacroTreeLink& p = newParent->link;
  if (before && before->link.parent != newParent) before = nullptr;
  parent = newParent;
  next = before ? before : p.first;
  // In an empty parent both neighbours are null, so the owner becomes first and last child at
  // once.
  prev = next ? next->link.prev : nullptr;
  if (prev) prev->link.next = owner; else p.first = owner;
  if (next) next->link.prev = owner; else p.last = owner;
}

void MacroTreeLink::DeleteChildren() {
  CMacroTreeNode* node = first;
  while (node) {
    // Down through first children to a node without children.
    while (node->link.first) node = node->link.first;
    if (node == owner) break;
    CMacroTreeNode* up = node->link.parent;
    node->link.Unlink();
    delete node;  // has no children, so its own clean-up goes no deeper
    // Going back up lets a parent be deleted once its last child is gone; at the top the owner's
    // first child is read again, as the old one no longer exists. Children A (with A1 and A2) and
    // B go in the order A1, A2, A, B.
    node = up == owner ? first : up;
  }
}

CMacroTreeNode* MacroTreeLink::GetSibling(int n) const {
  CMacroTreeNode* node = owner;
  for (; node && n > 0; --n) node = node->link.next;
  for (; node && n < 0; ++n) node = node->link.prev;
  return node;
}

int MacroTreeLink::GetDepth() const {
  int depth = 0;
  for (CMacroTreeNode* p = parent; p; p = p->link.parent) ++depth;
  return depth;
}

int MacroTreeLink::GetIndex() const {
  int index = 0;
  for (CMacroTreeNode* p = prev; p; p = p->link.prev) ++index;
  return index;
}

// ---- CMacroTreeNode ---------------------------------------------------------------------------

CMacroTreeNode::CMacroTreeNode(uint8_t kind, const std::wstring& name, uint32_t images)
    : link(this), kind_(kind), name_(name), images_(images), bold_(kind) {}

// Must run in the body, while `link` still exists, because each child writes to its parent's link
// when it unlinks.
CMacroTreeNode::~CMacroTreeNode() { link.DeleteChildren(); }

CMacroTreeNode* CMacroTreeNode::Clone() {
  // The virtual factory picks the class and the tool may replace the result, so the rest is copied
  // through the returned node's accessors. Children are not cloned.
  CMacroTreeNode* node = CreateNode(kind_, name_, images_);
  if (!node) return nullptr;
  *node->GetFlags() = flags_;
  *node->GetBoldFlag() = bold_;
  *node->GetSortedFlag() = sorted_;
  node->SetSerial(serial_);
  *node->GetToolTipText() = tooltip_;
  return node;
}

CMacroTreeNode* CMacroTreeNode::CreateNode(uint8_t kind, const std::wstring& name, uint32_t images) {
  auto* node = new CMacroTreeNode(kind, name, images);
  return node->Attach(this);
}

CMacroTreeNode* CMacroTreeNode::Attach(CMacroTreeNode* source) {
  if (!source) return this;
  // Kept as a local copy because WrapNode may delete this node; after that call no member of it
  // may be touched unless the same node came back.
  const MacroTreeContext context = source->GetContext();
  SetContext(context);
  if (!context.tool) return this;
  // The tool may delete this node and answer its replacement.
  CMacroTreeNode* node = context.tool->WrapNode(this);
  if (!node) return nullptr;
  if (node != this) node->SetContext(context);
  return node;
}

void CMacroTreeNode::GetTags(std::wstring& tags) { tags = L"[]"; }
void CMacroTreeNode::GetTag(std::wstring& tag) { tag = L"[]"; }

CMacroTreeNode* CMacroTreeNode::InsertFolder(CMacroTreeNode* parent, CMacroTreeNode* after) {
  return InsertWithState(parent, after, bold_);
}

CMacroTreeNode* CMacroTreeNode::InsertInto(CMacroTreeNode* parent, CMacroTreeNode* after) {
  if (!parent && after) parent = after->link.parent;
  if (!parent) {
    link.Unlink();
    return this;
  }
  if (*parent->GetSortedFlag() && parent->link.first) {
    // Taken out first so that the node is not compared with itself. It goes before the first child
    // with a greater name, so equal names keep their order of insertion, and `after` plays no part
    // in the position.
    link.Unlink();
    for (CMacroTreeNode* child = parent->link.first; child; child = child->link.next)
      if (CompareNodeNames(*child->GetName(), name_) > 0) {
        link.InsertBefore(parent, child);
        return this;
      }
    link.InsertAfter(parent, nullptr);
    return this;
  }
  if (after == this) {
    // After itself: it stays where it is under that parent.
    if (link.parent == parent) return this;
    after = nullptr;
  }
  link.InsertAfter(parent, after);
  return this;
}

CMacroTreeNode* CMacroTreeNode::InsertWithState(CMacroTreeNode* parent, CMacroTreeNode* after, uint8_t bold) {
  // Set before the virtual InsertInto, so an override already sees the new state.
  bold_ = bold;
  return InsertInto(parent, after);
}

bool CMacroTreeNode::GetDragText(POINT, std::wstring&) { return false; }
uint32_t CMacroTreeNode::GetDragMode(POINT) { return 0; }
bool CMacroTreeNode::OnDragMove(POINT, POINT, void**) { return true; }
void CMacroTreeNode::OnDragOutside(POINT, POINT, void*) {}
void CMacroTreeNode::OnDragEnd(POINT, POINT) {}
void CMacroTreeNode::OnDropOutside(POINT, POINT) {}
void CMacroTreeNode::OnDrop(POINT, POINT, CMacroTreeNode*) {}
// Unlike most of these defaults, which decline or do nothing, this one accepts any target that
// exists.
bool CMacroTreeNode::CanDropOn(POINT, POINT, CMacroTreeNode* target) { return target != nullptr; }
bool CMacroTreeNode::BuildContextMenu(CMacroTreeMenu*) { return false; }
bool CMacroTreeNode::OnCommand(int, intptr_t, intptr_t, intptr_t) { return false; }
bool CMacroTreeNode::OnAction(int) { return false; }

COLORREF CMacroTreeNode::GetBackColour(COLORREF colour, bool columnMode, COLORREF themeLight) {
  return kind_ && columnMode ? themeLight : colour;
}

void CMacroTreeNode::AdjustColumnWidth(int, int, int*, RECT) {}

bool CMacroTreeNode::DrawIcon(bvui::gdi::DC&, RECT, const bvui::gdi::Bitmap*, uint32_t, bool) { return false; }

void CMacroTreeNode::GetColumnText(std::wstring& text, bvui::gdi::DC*, int column, uint32_t*, RECT*) {
  text = column == 0 ? name_ : column == 1 ? text_ : std::wstring();
}

bool CMacroTreeNode::BeginEdit(int, RECT, RECT, int, int) { return false; }
void CMacroTreeNode::GetInfoText(std::wstring&, std::wstring&) {}

void CMacroTreeNode::CopyAttributes(const CMacroTreeNode& other) {
  if (&other == this) return;
  // Fields are copied directly, bypassing the virtual accessors and SetContext, so a class that
  // keeps such state elsewhere must carry it over in CopyStateTo.
  context_ = other.context_;
  flags_ = other.flags_;
  kind_ = other.kind_;
  name_ = other.name_;
  text_ = other.text_;
  images_ = other.images_;
  bold_ = other.bold_;
  textColour_ = other.textColour_;
  sorted_ = other.sorted_;
  serial_ = other.serial_;
  tooltip_ = other.tooltip_;
}

bool CMacroTreeNode::HasTag(const std::wstring& tag) {
  std::wstring tags;
  GetTags(tags);
  // The brackets make the search match whole tags: "Var" becomes "[Var]" and is not found in
  // "[GVar]".
  return tags.find(Bracketed(tag)) != std::wstring::npos;
}

bool CMacroTreeNode::IsTag(const std::wstring& tag) {
  std::wstring own;
  GetTag(own);
  return own == Bracketed(tag);
}

CMacroTreeNode* CMacroTreeNode::FindTaggedAncestor(CMacroTreeNode* node, const std::wstring& tag) {
  for (; node; node = node->link.parent)
    if (node->HasTag(tag)) return node;
  return nullptr;
}

CMacroTreeNode* CMacroTreeNode::SubstituteNode(CMacroTreeNode* node, CMacroTreeNode* replacement) {
  if (!node || !replacement || replacement == node) return node;
  CMacroTreeNode* placed = node->CopyStateTo(replacement);
  if (!placed) placed = replacement;
  if (placed == node) return node;
  // Linked directly, not through InsertInto, so the place is kept even under a sorted parent. If
  // `node` has no parent, the new node stays unlinked too.
  placed->link.InsertAfter(node->link.parent, node);
  // The replaced node's children move over with its place.
  while (CMacroTreeNode* child = node->link.first) child->link.InsertAfter(placed, nullptr);
  node->link.Unlink();
  // Runs after CopyStateTo, so these attributes win over values set there. The children have moved
  // by now, so deleting `node` does not take them along.
  placed->CopyAttributes(*node);
  delete node;
  return placed;
}

}  // namespace bvtree
