// The nodes of the program's trees. A node carries what one row of a tree
// shows (name, second text, images, colour, bold state, behaviour flags,
// tooltip) and owns its children through an intrusive list of links. The
// tree view keeps a root node and mirrors the node tree into the items of
// its tree control; rebuilding deletes the nodes below the root and fills
// them again. Node classes override the virtual operations to decide how
// they are shown, filled, dragged, dropped on, edited and acted upon.
//
// Ownership: a linked node is owned by its parent and deleted with it; a
// node that is not linked anywhere belongs to whoever made it. Deleting a
// node deletes its descendants without recursion, however deep the tree,
// and then unlinks it, so its siblings stay correctly linked.
#pragma once

#include <cstdint>
#include <string>

#include "platform/gfx/bitmap.h"
#include "ui/win/types.h"

class CPellmarkDoc;

namespace bvui::gdi {
class DC;
class Bitmap;
}  // namespace bvui::gdi

namespace bvtree {

class CMacroTreeNode;
class CMacroTreeMenu;
class CMacroTreeView;
class CMacroTreeStyle;
class MacroTreeToolHost;

using bvgfx::COLORREF;

// Where a node or a style is shown.
struct MacroTreeContext {
  CPellmarkDoc* document = nullptr;    // the open project, or null
  MacroTreeToolHost* tool = nullptr;   // the tree tool that owns the view
  CMacroTreeView* view = nullptr;      // the view that shows the node
  CMacroTreeStyle* style = nullptr;    // the style that fills the view
  CMacroTreeView* view2 = nullptr;     // the same view again
};

// Behaviour flags of a node: a set bit switches a feature off.
inline constexpr uint32_t kNodeNoContextMenu = 0x001;
inline constexpr uint32_t kNodeNoDelete = 0x002;
inline constexpr uint32_t kNodeNoDrag = 0x004;
inline constexpr uint32_t kNodeNoDrop = 0x008;
inline constexpr uint32_t kNodeGreyed = 0x010;
inline constexpr uint32_t kNodeNoDefaultAction = 0x020;
inline constexpr uint32_t kNodeNoActions = 0x040;
inline constexpr uint32_t kNodeNoToolTip = 0x080;
inline constexpr uint32_t kNodeNoEdit = 0x100;

// Action codes given to OnAction and OnCommand; other values up to 255 are
// context-menu command ids.
inline constexpr int kActionDefault = 0;
inline constexpr int kActionDelete = 4;
inline constexpr int kActionToolTip = 7;

// Drag modes (GetDragMode).
inline constexpr uint32_t kDragInTree = 0x1;
inline constexpr uint32_t kDragNoFeedback = 0x2;

// An image word: the normal image in the low 16 bits, the selected image in
// the high 16 bits; kNoImages for a node without images of its own.
inline constexpr uint32_t kNoImages = 0xFFFFFFFFu;
inline constexpr uint32_t MakeImages(uint16_t normal, uint16_t selected) {
  return static_cast<uint32_t>(normal) | (static_cast<uint32_t>(selected) << 16);
}

// The order of sorted children: names compared by their UTF-16 code units
// one by one as unsigned numbers (case-sensitive, no locale). Negative,
// zero or positive.
int CompareNodeNames(const std::wstring& a, const std::wstring& b);

// The link of a node among its siblings and to its own children.
class MacroTreeLink {
 public:
  explicit MacroTreeLink(CMacroTreeNode* owner) : owner(owner) {}
  ~MacroTreeLink() { Unlink(); }
  MacroTreeLink(const MacroTreeLink&) = delete;
  MacroTreeLink& operator=(const MacroTreeLink&) = delete;

  // Unlinks the owner and links it under `parent` right after `after` (null:
  // as the last child), or right before `before` (null: as the first
  // child). A null parent is taken from the sibling; with neither the owner
  // stays unlinked.
  void InsertAfter(CMacroTreeNode* parent, CMacroTreeNode* after);
  void InsertBefore(CMacroTreeNode* parent, CMacroTreeNode* before);
  void Unlink();
  // Deletes every descendant of the owner, without recursion; the owner
  // stays.
  void DeleteChildren();

  // The node n places after the owner (n > 0) or before it (n < 0), the
  // owner for 0; null when the list ends first.
  CMacroTreeNode* GetSibling(int n) const;
  // The number of ancestors of the owner (0 for a root).
  int GetDepth() const;
  // The number of siblings before the owner.
  int GetIndex() const;
  bool IsLast() const { return next == nullptr; }

  CMacroTreeNode* owner;
  CMacroTreeNode* parent = nullptr;
  CMacroTreeNode* prev = nullptr;
  CMacroTreeNode* next = nullptr;
  CMacroTreeNode* first = nullptr;
  CMacroTreeNode* last = nullptr;
};

class CMacroTreeNode {
 public:
  // kind 0: a leaf; nonzero: a folder, drawn bold unless told otherwise.
  CMacroTreeNode(uint8_t kind, const std::wstring& name, uint32_t images);
  virtual ~CMacroTreeNode();
  CMacroTreeNode(const CMacroTreeNode&) = delete;
  CMacroTreeNode& operator=(const CMacroTreeNode&) = delete;

  // A new node of this class with the same kind, name and images, and the
  // same flags, bold and sorted states, serial and tooltip (its second text
  // and colour keep their defaults), not linked; null when none was made.
  virtual CMacroTreeNode* Clone();
  // The factory of the node's own class: a new node passed through Attach.
  virtual CMacroTreeNode* CreateNode(uint8_t kind, const std::wstring& name, uint32_t images);
  // Takes the source's context and asks the tool for a replacement; the
  // node to use (this one, or the replacement, which has the same context).
  virtual CMacroTreeNode* Attach(CMacroTreeNode* source);
  // Hands this class's own state to a node of another class that replaces
  // it; the node to insert.
  virtual CMacroTreeNode* CopyStateTo(CMacroTreeNode* replacement) { return replacement; }
  virtual CMacroTreeNode* GetSelf() { return this; }
  // All bracketed tags of the class chain ("[GVar][Variable][]"), and the
  // class's own tag.
  virtual void GetTags(std::wstring& tags);
  virtual void GetTag(std::wstring& tag);
  virtual void SetContext(const MacroTreeContext& context) { context_ = context; }

  virtual uint8_t* GetKind() { return &kind_; }
  virtual std::wstring* GetName() { return &name_; }
  virtual std::wstring* GetText() { return &text_; }
  virtual uint32_t* GetImages() { return &images_; }
  virtual uint8_t* GetSortedFlag() { return &sorted_; }
  virtual uint8_t* GetBoldFlag() { return &bold_; }
  virtual COLORREF* GetTextColour() { return &textColour_; }
  virtual uint32_t* GetFlags() { return &flags_; }
  virtual std::wstring* GetToolTipText() { return &tooltip_; }

  virtual CMacroTreeNode* InsertFolder(CMacroTreeNode* parent, CMacroTreeNode* after);
  // Fills the node's own children (a folder's, right after it was linked).
  virtual void Populate(CMacroTreeNode* after) { (void)after; }
  // Links the node under the parent: in name order under a sorted parent,
  // else right after `after` (appended when null). A linked node moves.
  virtual CMacroTreeNode* InsertInto(CMacroTreeNode* parent, CMacroTreeNode* after);
  virtual CMacroTreeNode* InsertWithState(CMacroTreeNode* parent, CMacroTreeNode* after, uint8_t bold);

  // Dragging: points are the drag's start in the view's client coordinates
  // and the cursor on the screen.
  virtual bool GetDragText(POINT start, std::wstring& text);
  virtual uint32_t GetDragMode(POINT start);
  virtual bool OnDragMove(POINT start, POINT screen, void** block);
  virtual void OnDragOutside(POINT start, POINT screen, void* block);
  virtual void OnDragEnd(POINT start, POINT screen);
  virtual void OnDropOutside(POINT start, POINT screen);
  virtual void OnDrop(POINT start, POINT screen, CMacroTreeNode* target);
  virtual bool CanDropOn(POINT start, POINT screen, CMacroTreeNode* target);
  virtual bool InsertMarkAfter() { return true; }

  virtual bool CanDelete() { return HasContextMenu(); }
  virtual bool HasContextMenu() { return false; }
  virtual bool BuildContextMenu(CMacroTreeMenu* menu);
  virtual bool OnCommand(int action, intptr_t arg1, intptr_t arg2, intptr_t arg3);
  virtual bool OnAction(int action);
  virtual bool OnDefaultAction() { return false; }
  virtual void GetToolTip(std::wstring& text) { text = tooltip_; }
  // The row's background; `columnMode` tells whether the view shows value
  // columns, `themeLight` is the theme's light colour.
  virtual COLORREF GetBackColour(COLORREF colour, bool columnMode, COLORREF themeLight);
  virtual void AdjustColumnCount(int* count) { (void)count; }
  virtual void AdjustColumnWidth(int column, int count, int* width, RECT row);
  // Custom drawing of the node's image from the view's image strip; true
  // when drawn.
  virtual bool DrawIcon(bvui::gdi::DC& dc, RECT rect, const bvui::gdi::Bitmap* strip, uint32_t images,
                        bool greyed);
  // Column 0 the name, column 1 the second text, others empty.
  virtual void GetColumnText(std::wstring& text, bvui::gdi::DC* dc, int column, uint32_t* format, RECT* rect);
  virtual bool BeginEdit(int column, RECT screenCell, RECT clientCell, int x, int y);
  virtual void GetInfoText(std::wstring& title, std::wstring& body);
  virtual void StepValue(int forward) { (void)forward; }

  // Copies the other node's context, flags, kind, name, second text,
  // images, bold, colour, sorted flag, serial and tooltip; the link and the
  // children stay.
  void CopyAttributes(const CMacroTreeNode& other);
  // A tag without "[" is taken as "[" tag "]". HasTag: it occurs in
  // GetTags; IsTag: GetTag is exactly it.
  bool HasTag(const std::wstring& tag);
  bool IsTag(const std::wstring& tag);
  // This node or its nearest ancestor with the tag; null for none.
  static CMacroTreeNode* FindTaggedAncestor(CMacroTreeNode* node, const std::wstring& tag);
  CMacroTreeNode* FindTaggedAncestor(const std::wstring& tag) { return FindTaggedAncestor(this, tag); }
  static bool IsVariableNode(CMacroTreeNode* node) { return node && node->HasTag(L"[Variable]"); }
  // True for no node or a node without parent.
  static bool IsRoot(const CMacroTreeNode* node) { return !node || !node->link.parent; }

  // Puts `replacement` in the place of `node` (a node of the framework that
  // a tool turns into a class of its own): the node hands its state over
  // (CopyStateTo), the node returned is linked right after it, gets its
  // attributes (CopyAttributes), and `node` is deleted. Returns the node now
  // in its place; with no replacement, the node itself.
  static CMacroTreeNode* SubstituteNode(CMacroTreeNode* node, CMacroTreeNode* replacement);

  const MacroTreeContext& GetContext() const { return context_; }
  CPellmarkDoc* GetDocument() const { return context_.document; }
  MacroTreeToolHost* GetTool() const { return context_.tool; }
  CMacroTreeView* GetView() const { return context_.view; }
  CMacroTreeStyle* GetStyle() const { return context_.style; }
  CMacroTreeView* GetView2() const { return context_.view2; }
  void SetTool(MacroTreeToolHost* tool) { context_.tool = tool; }
  void SetView(CMacroTreeView* view) { context_.view = view; }
  void SetStyle(CMacroTreeStyle* style) { context_.style = style; }
  void SetView2(CMacroTreeView* view) { context_.view2 = view; }

  int32_t GetSerial() const { return serial_; }
  void SetSerial(int32_t serial) { serial_ = serial; }

  CMacroTreeNode* Parent() const { return link.parent; }
  CMacroTreeNode* FirstChild() const { return link.first; }
  CMacroTreeNode* LastChild() const { return link.last; }
  CMacroTreeNode* Next() const { return link.next; }
  CMacroTreeNode* Prev() const { return link.prev; }

  MacroTreeLink link;

 private:
  MacroTreeContext context_;
  uint32_t flags_ = 0;
  uint8_t kind_;
  std::wstring name_;
  std::wstring text_;
  uint32_t images_;
  COLORREF textColour_ = 0xFFFFFFFFu;
  uint8_t bold_;
  uint8_t sorted_ = 0;
  int32_t serial_ = -1;
  std::wstring tooltip_;
};

}  // namespace bvtree
