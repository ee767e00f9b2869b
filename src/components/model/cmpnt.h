// The component: one node of the panel's component tree and, at the same
// time, the holder of a component definition. The panel root, groups and
// packs, built and referring components and the primitives derive from it
// and override some of its virtual operations.
//
// A component owns its children (deleting it deletes its subtree), holds a
// handle in the handle registry under the component tag from construction
// to destruction, and keeps two retained graphics trees that only the
// component manager's graphics task frees. The manager is reached through
// bvcmp::TreeHost; the component-tree lock guards the links.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_set>
#include <utility>
#include <vector>

#include "archive/archmapper.h"
#include "base/containers/triemap.h"
#include "components/model/cmpntview.h"
#include "components/model/kindproperties.h"
#include "components/model/membermap.h"
#include "components/model/members.h"
#include "components/model/position.h"
#include "components/model/treehost.h"
#include "graphics/geometry/collisionbox.h"
#include "graphics/geometry/matrix.h"

class BVE_Core;
class BvCmpntRuntime;
class BvCmpntRuntimeStacks;
class CRay3D;
class GfxContext;
struct BvRect;
class BVE_Var;
class BvExpanderStd;
class PMFlowline;
class Variable;
class BvCmpnt;
class BvCmpntMan;
class BvEventDispatcher;
class BvEventMessages;
struct BvEventMsg;
class BvCmpntHeader;
class BvEventObject;

namespace bve {
class ComponentView;
}

namespace bvcmp {

class CmpntView;

// A naming pattern of a component's macros or variables as it was written.
// Nearly every component keeps one of the two built-in spellings, which are
// held without a text of their own; any other is held in a text made for
// it. One word: the built-in spelling's address with the low bit set, or
// the made text's.
class NamePattern {
 public:
  explicit NamePattern(const wchar_t* builtIn) : bits_(Tag(builtIn)) {}
  NamePattern(const NamePattern& other) : bits_(other.Copied()) {}
  NamePattern& operator=(const NamePattern& other) {
    if (this != &other) {
      const uintptr_t bits = other.Copied();
      Release();
      bits_ = bits;
    }
    return *this;
  }
  ~NamePattern() { Release(); }
  std::wstring_view View() const {
    return (bits_ & kBuiltIn) ? std::wstring_view(reinterpret_cast<const wchar_t*>(bits_ & ~kBuiltIn))
                              : std::wstring_view(*reinterpret_cast<const std::wstring*>(bits_));
  }
  void Assign(std::wstring_view pattern) {
    // The built-in spellings with their lengths known here, so that a
    // pattern of another length is told apart without reading it.
    static constexpr std::wstring_view kKnown[] = {kMacroDefault, kVariableDefault};
    uintptr_t bits = 0;
    for (const std::wstring_view known : kKnown) {
      if (pattern == known) {
        bits = Tag(known.data());
        break;
      }
    }
    if (!bits) bits = reinterpret_cast<uintptr_t>(new std::wstring(pattern));
    Release();
    bits_ = bits;
  }

  static constexpr const wchar_t* kMacroDefault = L"$(defmacro)";
  static constexpr const wchar_t* kVariableDefault = L"$(defvar)";

 private:
  static constexpr uintptr_t kBuiltIn = 1;
  static_assert(alignof(wchar_t) > 1 && alignof(std::wstring) > 1);
  static uintptr_t Tag(const wchar_t* builtIn) { return reinterpret_cast<uintptr_t>(builtIn) | kBuiltIn; }
  uintptr_t Copied() const {
    if (bits_ & kBuiltIn) return bits_;
    return reinterpret_cast<uintptr_t>(new std::wstring(*reinterpret_cast<const std::wstring*>(bits_)));
  }
  void Release() {
    if (!(bits_ & kBuiltIn)) delete reinterpret_cast<std::wstring*>(bits_);
  }

  uintptr_t bits_;
};

// State flags: which cached transforms are valid, and the drawing state.
inline constexpr uint32_t kStateLocalPosition = 0x01;
inline constexpr uint32_t kStateWorldPosition = 0x02;
inline constexpr uint32_t kStateWorldTransform = 0x04;
inline constexpr uint32_t kStateLocalTransform = 0x08;
inline constexpr uint32_t kStateBounds = 0x10;
inline constexpr uint32_t kStateGraphicsBuilt = 0x20;
inline constexpr uint32_t kStateRedrawRun = 0x40;
// Set by the manager on every node it marks for rebuilding, cleared by the
// graphics walk on every node it visits: while set, no node of the subtree
// has its graphics built, so marking the subtree again can stop there.
inline constexpr uint32_t kStateSubtreeMarked = 0x80;
// The oriented box in panel coordinates; it is only trusted while the local
// and world positions and the bounds it was made from are valid too, so
// whatever makes one of those stale makes the box stale.
inline constexpr uint32_t kStateWorldBox = 0x100;
// What a change of the local position makes stale.
inline constexpr uint32_t kStateDerivedFromLocal =
    kStateWorldPosition | kStateWorldTransform | kStateLocalTransform | kStateBounds;

// A count of the changes that change which components a tree holds or how
// they hang together: a link or unlink, a layer change, a copy or load. A
// cache built from a tree's boxes is made again when the count moves.
uint64_t GeometryEpoch();
void NoteGeometryChange();

// Changes that can move, resize or reshape one component's box in the panel
// (and with it the boxes of its subtree and of the ancestors whose bounds
// hold it) while the links stay as they are: a placement, bounds or
// visibility change. Each is noted in a log, numbered in order; a cache
// built from the boxes keeps the number it has seen and brings just the
// noted components up to date. The log keeps only the latest notes.
void NoteComponentMoved(const BvCmpnt* component);
// The number the next note will take.
uint64_t MoveSequence();
// Appends to `out` the components noted from number `since` on (repeats
// possible) and sets `next` to the number the next note will take; false,
// appending nothing, when there are more than `most` of them or the older
// ones are no longer kept. Only pointers: a noted component may be gone.
bool MovedComponentsSince(uint64_t since, size_t most, std::vector<const BvCmpnt*>& out, uint64_t& next);

// The most hops that FollowRedirect takes along mouse claims.
inline constexpr int kMaxRedirectHops = 256;
// The most nodes a layer chain gathers.
inline constexpr int kLayerChainSize = 16;

// Whether two component names (UTF-8) are the same name, by the program's
// one name rule (base/text/names.h).
bool SameComponentName(std::string_view a, std::string_view b);
// The form of a name under which sets of names compare it by that rule.
std::string NameFold(std::string_view name);

// The built-in attributes that the property setters and getters take as a
// kind beside -1 (the property named by its target).
enum AttributeKind : int32_t {
  kAttrProperty = -1,
  kAttrName = 1,
  kAttrPosX = 2,
  kAttrWorldX = 5,
  kAttrScaleX = 8,
  kAttrSizeX = 11,
  kAttrRelScaleX = 14,
  kAttrWorldSizeX = 17,
  kAttrRotX = 20,
  kAttrQuatX = 23,
  kAttrQuatW = 26,
  kAttrVisible = 27,
  kAttrInteractive = 28,
  kAttrSolid = 29,
  kAttrPosLock0 = 30,
  kAttrPosLock3 = 33,
};

// The two name patterns that the templates of a component default to.
inline constexpr wchar_t kDefaultMacroPattern[] = L"$(type)_$(module)__$(macro)";
inline constexpr wchar_t kDefaultVarPattern[] = L"$(type)_$(module)__$(variable:u)";

}  // namespace bvcmp

// The tree links inside every component. The parent owns its children;
// previous and next form the ordered list of siblings.
struct BvCmpntLinks {
  explicit BvCmpntLinks(BvCmpnt* owner) : self(owner) {}
  BvCmpntLinks(const BvCmpntLinks&) = delete;
  BvCmpntLinks& operator=(const BvCmpntLinks&) = delete;

  // Takes the component out of its parent's list of children and its
  // siblings' list; its own children stay.
  void Unlink();
  // Unlinks, then inserts the component right behind `after`, or without
  // `after` as the last child of `parent`. Given `after`, the parent is
  // `after`'s parent. Both null: the component stays unlinked.
  void LinkAfter(BvCmpnt* parent, BvCmpnt* after);
  // Deletes every descendant bottom up, each unlinked before it is deleted.
  // The component itself stays.
  void DeleteDescendants();
  // Clones the subtree below `source` under `target` in pre-order, each node
  // with Clone (or CloneEx when `shared`), appended as last child of its
  // parent's clone. Answers `target`, or the first clone when it is null.
  static BvCmpnt* CloneChildren(const BvCmpnt* source, BvCmpnt* target, bool shared);

  BvCmpnt* const self;
  BvCmpnt* parent = nullptr;
  BvCmpnt* prev = nullptr;
  BvCmpnt* next = nullptr;
  BvCmpnt* firstChild = nullptr;
  BvCmpnt* lastChild = nullptr;
};

class BvCmpnt : public CBvArchiveObj {
 public:
  using LayerId = int32_t;

  // Handle allocated, graphics trees made, no parent, state flags 1.
  BvCmpnt();
  BvCmpnt(const BvCmpnt&) = delete;
  BvCmpnt& operator=(const BvCmpnt&) = delete;

  // ---- the virtual operations, which the kinds answer their own way --------
  // Deletes the subtree; see the destructor's steps in cmpnt.cpp.
  ~BvCmpnt() override;
  const char* GetArchiveGroup() const override { return "component"; }
  const char* GetArchiveClass() const override { return "base"; }
  // The instance form with both flags clear.
  void Serialize(CBvArchive& archive) override { SerializeInstance(archive, false, false); }
  virtual void ApplyProperties() {}
  // The definition's display name when non-empty, else the own name.
  virtual std::string GetDisplayName() const;
  virtual BvCmpntHeader* GetHeader() const { return nullptr; }
  // The definition's exposed component, null without a definition.
  virtual BvCmpnt* GetExposedComponent() const;
  // The definition file a component refers to and its version.
  virtual std::wstring GetRefFile(uint32_t& version) const {
    version = 0;
    return {};
  }
  virtual void SetRefFile(const std::wstring& /*file*/, uint32_t /*version*/) {}
  virtual bool IsOffPanel() const { return false; }
  virtual bool IsGroup() const { return false; }
  virtual bool IsRoot() const { return false; }
  // True for whole components (panel root, built and referring kinds); the
  // tree walks stop at them.
  virtual bool IsComponent() const { return false; }
  virtual bool IsPrimitive() const { return false; }
  virtual bool IsReady() const { return true; }
  virtual bool IsPack() const { return false; }
  virtual BvCmpntGfxNode* GetShapeGfx() { return nullptr; }
  // Prepares the store form of a compiled project (selective: only what
  // the project uses).
  virtual void PrepareCompile(bool /*selective*/) {}
  // The definition content of another component: a deep copy (resources
  // not copied), or under the component-tree lock a copy that shares the
  // source's member records, its property definitions marked copied;
  // `makeInstance` makes the source this one's definition.
  virtual void CopyData(const BvCmpnt& source);
  virtual void CopyDataEx(const BvCmpnt& source, bool makeInstance);
  // Told on every node of a subtree just linked under a new parent; the
  // base answers its host, which the caller ignores.
  virtual bvcmp::TreeHost* OnLinked(BvCmpnt* /*moved*/) { return host_; }
  // Told on every ancestor of a component just linked.
  virtual void OnDescendantLinked(BvCmpnt* /*moved*/) {}
  // The expression runtime, built and its macros compiled when missing or
  // stale (runtime/cmpnt_runtime.cpp).
  virtual BVE_Core* GetRuntime();
  // The property's new value, in code form, to the runtime's variable of
  // the property (a runtime is built when missing).
  virtual void OnPropertyChanged(const BvCmpntProperty* property, const BvCmpntValue* value);
  // Runs the macro bound to the event (RunEventMacro); false when the
  // component binds no such event. See cmpnt_events.cpp.
  virtual bool RunEvent(BvEventDispatcher& dispatcher, uint32_t sender, BvEventObject* event, BVE_Var* result,
                        uint32_t count, BVE_Var* args);
  // The native events "Graphics" "Redraw" and "Components" "Property".
  virtual void RunRedrawEvent(BvEventDispatcher& dispatcher, uint32_t sender);
  virtual void RunPropertyEvent(BvEventDispatcher& dispatcher, uint32_t sender);
  // Called with the host just before "Initialising" is sent.
  virtual void OnValuesChanged(bvcmp::TreeHost* /*host*/) {}
  // True when the component binds the event; `busy` then tells whether
  // the bound macro runs now. A kind may veto the claim walk by setting
  // `busy` while answering false.
  virtual bool HasEventHandler(const BvEventObject* event, uint32_t word, bool& busy) const;
  // The drawable graphics, built on the graphics task under the
  // component-tree lock: `out` the node to draw, `shown` (in: outside a
  // hidden branch) whether it is drawn with the shown components; the
  // textures it needs are made on `gc`. False when the component draws
  // nothing.
  virtual bool BuildGraphics(GfxContext& /*gc*/, BvCmpntGfxNode*& /*out*/, bool& /*shown*/,
                             bvcmp::TreeHost* /*host*/) {
    return false;
  }
  // The node came back compiled (texts are laid out).
  virtual void OnGraphicsCompiled(BvCmpntGfxNode* /*node*/, bool /*shown*/, bvcmp::TreeHost* /*host*/) {}
  virtual uint32_t GetDefaultFlags() const { return bvcmp::kStateLocalPosition; }
  // Runs one macro of the runtime with the arguments and the sender; false
  // when there is no runtime, the macro cannot be called or its run failed
  // (runtime/cmpnt_runtime.cpp).
  virtual bool RunEventMacro(uint32_t sender, const std::wstring& name, BVE_Var* result, uint32_t count,
                             BVE_Var* args);

  // ---- what every component does alike --------------------------------------
  // The definition sections; macros only `withMacros`. `withInherited`
  // only matters when storing.
  void SerializeDefinition(CBvArchive& archive, bool withMacros, bool withInherited);
  // Instance attributes, definition and children (unless
  // `withoutChildren`); `scadavisible` is left out `withoutScadaVisible`.
  void SerializeInstance(CBvArchive& archive, bool withoutChildren, bool withoutScadaVisible);
  // Replace children and data by copies of another component (see
  // copy.cpp); the locked form shares the source's member records and,
  // with `makeInstance`, makes this component an instance of the source.
  bool CopyFrom(const BvCmpnt& source);
  bool CopyFromLocked(const BvCmpnt& source, bool makeInstance);
  // A new object of the same class through the class registry, filled by
  // CopyDataEx (members shared) or CopyData. Null when the class is not
  // registered.
  BvCmpnt* CloneEx() const;
  BvCmpnt* Clone() const;
  bool IsVisible() const { return visible_ != 0; }
  bool IsScadaVisible() const { return scadaVisible_ != 0; }
  bool IsInteractive() const { return interactive_ != 0; }
  bool IsPickable() const { return pickable_ != 0; }
  bool IsCompiled() const { return compiled_ != 0; }
  bool IsLeaf() const { return links.firstChild == nullptr; }
  bool IsSolid() const { return solid_ != 0 && pickable_ != 0 && IsReady(); }
  // The ray hit test against the component's oriented box (grown by
  // `grow`, each half extent at least `minimum` when positive): the face
  // index 0 to 5 of the nearest face hit, with the hit point and the face's
  // unit normal; -1 with both zero on a miss. Another layer answers -1 and
  // leaves the outputs alone. Expects the component-tree lock.
  int HitTest(const CRay3D& ray, int32_t layer, double grow, double minimum, CPoint3D& point,
              CPoint3D& normal);
  // Gives the component a name unique in `scope` (null: the top of its
  // tree) with UniqueComponentName and keeps the number it appended.
  void MakeUniqueName(BvCmpnt* scope, bool numbering);
  // Adds the property targets and variable names (folded by
  // bvcmp::NameFold) to the naming step's set.
  void CollectNames(std::unordered_set<std::string>& names);
  // The native events "File" "Changed", "Connection" "PinChange",
  // "Connection" "AnChange" and "Graphics" "Animated".
  void RunFileChangedEvent(BvEventDispatcher& dispatcher, uint32_t sender);
  void RunPinChangeEvent(BvEventDispatcher& dispatcher, uint32_t sender);
  void RunAnChangeEvent(BvEventDispatcher& dispatcher, uint32_t sender);
  void RunAnimatedEvent(BvEventDispatcher& dispatcher, uint32_t sender);
  // Called with the host just before "Closedown" is sent; no kind does
  // anything then.
  void OnClosedown(bvcmp::TreeHost* /*host*/) {}
  // The grey box around the bounds in the first graphics tree's root node
  // (kind 5); `shown` becomes false.
  BvCmpntGfxNode* BuildBoundsBoxGraphics(bool& shown);

  // ---- identity ------------------------------------------------------------------
  uint32_t GetHandle() const { return handle_; }
  const std::string& GetName() const { return name_; }
  // Stores the name; the owning component's values of type 17 and its
  // header's `expose` that held the old name follow (names.cpp).
  void SetName(std::string name);
  bvcmp::TreeHost* Host() const { return host_; }
  // Gives a component made before its host was installed the host: the
  // manager's own root and garbage bin.
  void SetHost(bvcmp::TreeHost* host) { host_ = host; }
  BvCmpnt* GetDefinition() const { return definition_; }
  void SetDefinition(BvCmpnt* definition) { definition_ = definition; }
  // The definition text: the first result of GetRefFile.
  std::wstring GetDefinitionText() const {
    uint32_t version;
    return GetRefFile(version);
  }

  // ---- copying and life cycle (copy.cpp, lifecycle.cpp) ---------------------------
  // Takes the head code and the macro and variable name patterns.
  void TakeNamePatterns(const BvCmpnt& from);
  // The "Components" initialisation of the subtree, children first:
  // "Initialising" then (not to a component without parent) "Initialise";
  // false when a handler refused (answered non-zero).
  bool RunInitialise(BvCmpntMan& manager);
  // Adds this unlinked subtree under `newParent` as its last child: 0 when
  // added, 2 when "Initialising" or "Initialise" refused, 3 when "Adding"
  // refused; refused subtrees stay unlinked and the caller's.
  int AddSubtree(BvCmpntMan& manager, BvCmpnt* newParent);
  // Sends "Closedown" (after OnClosedown); the handler's result.
  uint32_t RunClosedown(BvCmpntMan& manager);

  // ---- tree ------------------------------------------------------------------------
  BvCmpnt* Parent() const { return links.parent; }
  BvCmpnt* FirstChild() const { return links.firstChild; }
  BvCmpnt* LastChild() const { return links.lastChild; }
  BvCmpnt* NextSibling() const { return links.next; }
  BvCmpnt* PrevSibling() const { return links.prev; }

  // The first descendant named `name`. With `anyKind`, every descendant in
  // pre-order, not looking inside whole components; else only whole
  // components, found with NextInTree. A null name is an invalid argument
  // (std::invalid_argument) once there is a child to compare.
  BvCmpnt* FindChild(const char* name, bool anyKind) const;
  // The next whole component after this one in pre-order inside `top`'s
  // subtree, passing through other nodes' children but not entering a
  // whole component's, except this one's when `enterFirst` is set.
  BvCmpnt* NextInTree(const BvCmpnt* top, bool enterFirst) const;
  // The nearest whole component before this one in pre-order over the
  // whole tree, or null.
  BvCmpnt* PrevComponent() const;
  // The 1-based place of `node` in the pre-order walk of the descendants
  // that does not enter whole components: 0 without children, one more
  // than the number of nodes when not found.
  uint32_t GetWalkIndex(const BvCmpnt* node) const;
  // The node at a place of that walk; null for 0 or past the end.
  BvCmpnt* GetWalkNode(uint32_t index) const;
  // The node that a "."-separated path of child names names below
  // `component`: each element is looked up among the children of the node
  // found for the one before. Empty elements are skipped; a path without
  // elements names `component`. Null when an element is not found.
  static BvCmpnt* FindChildPath(BvCmpnt* component, std::string_view path);
  // The outermost whole component at or above this one; the node at the
  // top of the tree only with `includeRoot` and when none was found below
  // it. This component when none qualifies.
  BvCmpnt* GetTopComponent(bool includeRoot);
  // The nearest whole component at (with `includeSelf`) or above this one.
  BvCmpnt* GetOwningComponent(bool includeSelf);
  // True when the nearest whole component above this one is not the panel
  // root.
  bool HasOwningComponent() const;
  // The ancestor (or this node) whose parent is the top node of the tree.
  BvCmpnt* GetTopLevelNode();
  // Gathers this node and its ancestors, up to but not including `top`,
  // whose layer is `layer` (every node for -1), in upward order; when more
  // than kLayerChainSize qualify, the ones nearest the top remain.
  int LayerChain(const BvCmpnt* top, LayerId layer, BvCmpnt* (&out)[bvcmp::kLayerChainSize]);

  // ---- claims and redirections ---------------------------------------------------
  // The component that handles this one's mouse interaction: follows mouse
  // claims (at most kMaxRedirectHops) and climbs to whole components.
  // `lastRedirecting` gets the last component whose claim was followed (or
  // this one). Null when the climb runs off the tree.
  BvCmpnt* FollowRedirect(BvCmpnt*& lastRedirecting);
  // Stores the handle of the nearest whole component at or above
  // `component` (0 when none) as the mouse claim.
  void SetMouseClaim(BvCmpnt* component);
  // The same for a handle, under the component-tree lock.
  void SetMouseClaimHandle(uint32_t handle);
  uint32_t GetMouseClaimHandle() const { return mouseClaim_; }
  uint32_t GetMacroRedirectHandle() const { return macroRedirect_; }
  void SetMacroRedirectHandle(uint32_t handle) { macroRedirect_ = handle; }

  // ---- event handling (cmpnt_events.cpp) ------------------------------------------
  // Records that the component with handle `target` takes this one's
  // event (the first claim stays until released), or with 0 releases it.
  void SetEventRedirect(const BvEventObject* event, uint32_t target);
  // The claiming component's handle, or 0.
  uint32_t GetEventRedirect(const BvEventObject* event) const;
  int GetClaimCount() const { return claims_ ? claims_->GetCount() : 0; }
  // The component that handles the event for this one: the first along
  // the claims (at most 64 hops) that binds it; null when none does.
  BvCmpnt* FindEventHandler(BvEventObject* event, uint32_t word);
  // One queued broadcast step at this component (the broadcast worker).
  void PostScoped(BvEventDispatcher& dispatcher, int32_t scope, const BvEventMsg& message);
  // Runs the message at once over the scope, with the early stops.
  void RunScoped(BvEventDispatcher& dispatcher, int32_t scope, BvEventMsg& message);
  // One step of the message worker: the oldest queued message, else one
  // pending native event.
  void RunPendingEvent(BvEventDispatcher& dispatcher);
  // Runs the message, or without one the native operation of the bits.
  void RunEventMessage(BvEventDispatcher& dispatcher, uint32_t bits, BvEventMsg* message);
  // Runs the event (bits 0) or the native operation of the bits at once.
  void RunEventNow(BvEventDispatcher& dispatcher, uint32_t sender, BvEventObject* event, uint32_t bits,
                   BVE_Var* result, uint32_t count, BVE_Var* args);
  // The native bit to serve next of `bits`; runs it with `run`.
  uint32_t RunNativeEvent(BvEventDispatcher& dispatcher, uint32_t sender, uint32_t bits, bool run);
  // Posts "Graphics" "Redraw" over the subtree, or with `invalidateOnly`
  // only marks the subtree's graphics changed.
  void PostSubtreeRedraw(BvEventDispatcher& dispatcher, bool invalidateOnly);
  // The newest running event with its arguments, or null with count 0.
  BvEventObject* GetCurrentEvent(uint32_t& count, BVE_Var*& args) const;
  bool IsRedrawPending() const { return redrawPending_ != 0; }
  int32_t GetPropertyEventNesting() const { return propertyEventNesting_; }

  // ---- placement -------------------------------------------------------------------
  // Position, scale and orientation relative to the parent, as stored (it
  // may be stale while a world setter's position is the truth; see
  // GetLocalPositionRecord).
  const BvCmpntPosition& GetLocalPosition() const { return localPosition_; }
  // Replaces the stored local position without telling the tree (building
  // a tree in code); SetLocalPositionRecord is the live setter.
  void SetLocalPosition(const BvCmpntPosition& position) {
    localPosition_ = position;
    stateFlags_ = (stateFlags_ | bvcmp::kStateLocalPosition) & ~bvcmp::kStateDerivedFromLocal;
    bvcmp::NoteComponentMoved(this);
  }
  // What the store direction composes with the local position.
  // The identity until one is set.
  const BvCmpntPosition& GetStoredOffset() const {
    static const BvCmpntPosition kIdentity;
    return storedOffset_ ? *storedOffset_ : kIdentity;
  }
  void SetStoredOffset(const BvCmpntPosition& offset) {
    if (storedOffset_)
      *storedOffset_ = offset;
    else
      storedOffset_ = std::make_unique<BvCmpntPosition>(offset);
  }

  // ---- attributes -----------------------------------------------------------------
  // The position-lock bits; with `subtree` or-ed over the whole subtree.
  uint32_t GetPosLock(bool subtree) const;
  void SetPosLock(uint32_t bits) { posLock_ = bits; }
  LayerId GetLayer() const { return layer_; }
  // Stores a change, clears the cached bounds of the ancestors on the same
  // layer and marks the subtree changed.
  void SetVisible(bool visible);
  void SetScadaVisible(bool visible);
  void SetCompiled(bool compiled);
  void SetInteractive(bool on) { interactive_ = on ? 1 : 0; }
  void SetSolid(bool on) { solid_ = on ? 1 : 0; }
  // The enabled flag: a disabled component is neither hit nor solid.
  void SetPickable(bool on) { pickable_ = on ? 1 : 0; }
  // The automatic-links flag: the panel draws links from the component to
  // the components its component-reference properties name.
  bool AutoLinks() const { return autoLinks_ != 0; }
  void SetAutoLinks(bool on) { autoLinks_ = on ? 1 : 0; }
  uint32_t GetStateFlags() const { return stateFlags_; }
  void SetStateFlags(uint32_t flags) {
    constexpr uint32_t kPlacement =
        bvcmp::kStateLocalPosition | bvcmp::kStateWorldPosition | bvcmp::kStateBounds | bvcmp::kStateWorldBox;
    if (stateFlags_ & ~flags & kPlacement) bvcmp::NoteComponentMoved(this);
    stateFlags_ = flags;
  }
  // The component's number among the instances of its definition, under the
  // component-tree lock.
  int32_t GetInstanceNumber();
  int32_t GetBusyCount() const { return busy_; }

  // ---- runtime ----------------------------------------------------------------------
  // The runtime when it exists, without building one (the handle
  // collector's view).
  BVE_Core* RuntimeIfBuilt() const { return runtime_.get(); }
  // Takes over an expression runtime built for this component.
  void AdoptRuntime(std::unique_ptr<BVE_Core> runtime);
  bool IsRuntimeStale() const { return runtimeStale_ != 0; }
  void MarkRuntimeStale() { runtimeStale_ = 1; }
  void ClearRuntimeStale() { runtimeStale_ = 0; }
  // Clears the runtime (or makes one) and binds it to this component; under
  // the component-tree lock. The rest is in runtime/cmpnt_runtime.cpp.
  BvCmpntRuntime* ResetRuntime();
  void DeleteRuntime();
  // The runtime; built (GetRuntime) when there is none and `create` is set,
  // or always with `force`.
  BVE_Core* GetRuntimeIf(bool create, bool force);
  // The stacks of the running macros: null until first needed.
  BvCmpntRuntimeStacks* GetRuntimeStacks() const { return stacks_.get(); }
  BvCmpntRuntimeStacks& RuntimeStacks();
  void CreateRuntimeStacks();
  void DeleteRuntimeStacks();
  // What BVE_CmpntLock does, in two calls: the component-tree lock and the
  // busy count (the machine's busy marking around a call into a component).
  void EnterBusy();
  void LeaveBusy();

  // ---- definition content ---------------------------------------------------------
  // Empties the definition content the component holds: the property map,
  // the property tree, the value map, then the variables, APIs, events,
  // resources and macros maps (shared entries dropped, own records deleted).
  void ClearDefinition();
  // While the manager is destroyed: leaves the manager's instance list of
  // its definition (and, off the panel, the manager's entry of that
  // definition), then forgets the definition.
  void ReleaseDefinitionRefs();

  // ---- members -----------------------------------------------------------------------
  BvCmpntEvMap& Events() { return events_; }
  BvCmpntApiMap& Apis() { return apis_; }
  BvCmpntMacroMap& Macros() { return macros_; }
  BvCmpntVarMap& Variables() { return variables_; }
  BvCmpntResourceMap& Resources() { return resources_; }
  const BvCmpntEvMap& Events() const { return events_; }
  const BvCmpntApiMap& Apis() const { return apis_; }
  const BvCmpntMacroMap& Macros() const { return macros_; }
  const BvCmpntVarMap& Variables() const { return variables_; }
  const BvCmpntResourceMap& Resources() const { return resources_; }
  // The macro, API entry or variable of the name (letter case of a to z
  // ignored), own or inherited; null when none.
  BvCmpntMacro* FindMacro(std::wstring_view name) const;
  BvCmpntApi* FindApi(std::wstring_view name) const;
  BvCmpntVar* FindVariable(std::wstring_view name) const;
  // Files a macro record and links its flowline into the chain before the
  // first macro's; false (the record stays the caller's, the chain as it
  // was) when the name is taken.
  bool AddMacro(BvCmpntMacro* macro);
  // Files a new macro record owning `flowline`; null (and the flowline
  // deleted) when the name is taken.
  BvCmpntMacro* AddMacroForFlowline(PMFlowline* flowline);
  // Sets or adds the own API entry `name` with its type word and
  // alternative name, under the component-tree lock.
  BvCmpntApi* SetApi(const std::wstring& name, uint32_t type, const std::wstring& alt);
  // What the definition uses, as feature bits: 1 macros, 2 API entries
  // (4 and 8/0x10 by the type word), 0x40 resources, 0x80 head code, 0x100
  // stored values (0x200 pin, 0x400 analogue properties), 0x1000 event
  // bindings (0x2000 "System" "Timer", 0x4000 a "Mouse" event); gathered
  // over the component and its chain of exposed components.
  uint32_t GetFeatureFlags() const;
  // Each kind of member by key with the inherited ones (the nearest level
  // winning), and the number of distinct keys; under the component-tree lock.
  void CollectMacros(BvCmpntMacroMap::Table& target) const { macros_.CollectInherited(target); }
  int CountMacros() const { return macros_.CountInherited(); }
  void CollectVariables(BvCmpntVarMap::Table& target) const { variables_.CollectInherited(target); }
  int CountVariables() const { return variables_.CountInherited(); }
  void CollectApis(BvCmpntApiMap::Table& target) const { apis_.CollectInherited(target); }
  int CountApis() const { return apis_.CountInherited(); }
  void CollectEventBindings(BvCmpntEvMap::Table& target) const { events_.CollectInherited(target); }
  int CountEventBindings() const { return events_.CountInherited(); }
  void CollectResources(BvCmpntResourceMap::Table& target) const { resources_.CollectInherited(target); }
  int CountResources() const { return resources_.CountInherited(); }

  // ---- properties -------------------------------------------------------------------
  using PropertyMap = BvHashMap<std::wstring, BvCmpntProperty, BvHashBorrowed<BvCmpntProperty>>;
  using ValueMap = BvHashMap<std::wstring, BvCmpntValue, BvHashInline<BvCmpntValue>>;
  static_assert(std::is_same_v<PropertyMap, bvcmp::KindProperties::Map>);
  // The property tree for changing it: definitions the component shares
  // with its kind become its own first.
  BvCmpntProperty& PropertyRoot() {
    OwnPropertyDefinitions();
    return OwnRoot();
  }
  const BvCmpntProperty& PropertyRoot() const {
    if (kindProperties_) return kindProperties_->Root();
    return ownRoot_ ? ownRoot_->root : EmptyRoot();
  }
  const PropertyMap& Properties() const {
    return kindProperties_ ? kindProperties_->Definitions() : propertyMaps_.first();
  }
  // The number of stored values, and each of them with its key (the
  // upper-cased target).
  int CountValues() const {
    return tableValues_ && kindProperties_ ? static_cast<int>(tableValues_.size()) : propertyMaps_.second().GetCount();
  }
  template <class F>
  void ForEachValue(F&& visit) const {
    if (tableValues_ && kindProperties_) {
      const auto& defaults = kindProperties_->Defaults();
      for (size_t i = 0; i < tableValues_.size(); ++i) visit(std::wstring_view(defaults[i].key), tableValues_[i]);
      return;
    }
    for (auto* node : propertyMaps_.second()) visit(std::wstring_view(node->key), *node->GetValue());
  }
  // The value under the upper-cased key, hashed (BvHashText), or null.
  BvCmpntValue* FindValueHashed(std::wstring_view key, uint32_t hash) const {
    if (tableValues_ && kindProperties_) {
      const int slot = kindProperties_->SlotOf(key, hash);
      return slot >= 0 ? &tableValues_[static_cast<size_t>(slot)] : nullptr;
    }
    return propertyMaps_.second().FindHashed(key, hash);
  }
  // The definition of the target: the own one, else the definition
  // component's (one level). For reading: a definition the component
  // shares with its kind is not to be changed.
  const BvCmpntProperty* FindProperty(std::wstring_view target) const;
  // The same for changing it: the component's own definition (made its own
  // first when it shares its kind's), else the definition component's.
  BvCmpntProperty* FindPropertyForWriting(std::wstring_view target);
  // Starts the properties with the kind's definitions, shared, and the
  // kind's values as the component's own; the component holds no
  // properties yet.
  void UseKindProperties(const bvcmp::KindProperties& kind);
  // The kind's definitions the component shares; null once they are its
  // own.
  const bvcmp::KindProperties* SharedKindProperties() const { return kindProperties_.get(); }
  // Takes the definitions `source` shares with its kind, shared in turn,
  // and as own values the source's values of them (empty where it holds
  // none), as a copy of its tree would; false, changing nothing, when the
  // source's definitions are its own.
  bool ShareKindPropertiesOf(const BvCmpnt& source);
  // The same for an instance copied from `source`: a source whose
  // definitions are its own gives a table of them, made once and kept
  // until they change, so that its instances share one copy until one of
  // them changes its own.
  bool SharePropertiesOf(const BvCmpnt& source);
  // Gives the component copies of its own of the definitions it shares.
  void OwnPropertyDefinitions();
  // Hides or shows the property of the target, sharing the kind's table
  // of that look when the component shares its kind's definitions.
  void SetDefinitionHidden(std::wstring_view target, bool hidden);
  BvCmpntValue* FindPropertyValue(std::wstring_view target) const;
  // The stored value of an ASCII target as an archive holds it, or null.
  BvCmpntValue* FindPropertyValueAscii(std::string_view target) const;
  // The same with the target in UTF-8.
  BvCmpntValue* FindPropertyValueUtf8(std::string_view target) const;
  // The stored data of the target, empty when there is no value.
  std::string GetStoredValueText(std::string_view target) const;
  // Files a definition and its value (data `value`) under the upper-cased
  // target, under the component-tree lock; false when another definition
  // holds the target.
  bool InsertProperty(BvCmpntProperty* definition, const std::string& value);
  // Before the nodes below the property root are inserted one by one: the
  // maps, while the component has none, are made with room for them all.
  void PreparePropertyInserts();
  // The same before `entries` properties are added (AddProperty).
  void PreparePropertyInserts(size_t entries);

  const std::string& GetHeadCode() const { return rareTexts_ ? rareTexts_->headCode : NoText(); }
  bool IsSolidFlag() const { return solid_ != 0; }
  const double* GetHalfExtents() const { return halfExtents_; }
  void SetHalfExtents(double h) {
    halfExtents_[0] = halfExtents_[1] = halfExtents_[2] = h;
    bvcmp::NoteComponentMoved(this);
  }

  // ---- graphics ---------------------------------------------------------------------
  // The two graphics trees, made when first asked for (most components
  // never need them: a shown primitive draws its own node, and only the
  // drawing stacks use the pen); null without a host. Under the
  // component-tree lock.
  BvCmpntGfxNode* GfxTree();
  BvCmpntGfxNode* PenTree();
  uint32_t GetListId() const { return listId_; }
  void SetListId(uint32_t id) { listId_ = id; }

  // ---- transforms, bounds and hit tests (transform.cpp) ------------------------
  // The cached placement behind the state flags: local position (the
  // stored truth, relative to the nearest ancestor on the same layer), world
  // position, both transforms and the bounds. Each is derived on demand, at
  // most once per change; walks skip ancestors on other layers. The setters
  // and SetLayer take the component-tree lock; the rest expect the caller
  // to hold it.
  //
  // Brings the requested items up to date: 1 local position, 2 world
  // position, 4 world transform, 8 local transform, 0x10 bounds.
  void ValidateTransforms(uint32_t bits);
  // ValidateTransforms(kStateLocalPosition) without the call when it is
  // valid already.
  void ValidateLocalPosition() {
    if (!(stateFlags_ & bvcmp::kStateLocalPosition)) ValidateTransforms(bvcmp::kStateLocalPosition);
  }
  // Clears what depends on a clear position bit.
  void NormaliseStateFlags();
  // `record` (in this component's parent frame) composed up to, not
  // including, `stop`; without a stop, into panel coordinates.
  void LocalToWorld(BvCmpntPosition& out, const BvCmpntPosition& record, const BvCmpnt* stop);
  // A panel record expressed relative to this component's own world frame
  // (`ownFrame`) or to its nearest ancestor's on the layer.
  void WorldToLocal(BvCmpntPosition& out, const BvCmpntPosition& world, bool ownFrame);
  // The local position composed up to `reference`, or the world position.
  void GetPositionIn(BvCmpntPosition& out, const BvCmpnt* reference);
  // Carries a point (or, without `translate`, a direction) out of this
  // component's frame up to `stop` or the panel.
  void LocalPointToWorld(CPoint3D& out, const CPoint3D& point, const BvCmpnt* stop, bool translate);
  // Carries a panel point into this component's frame; with `ownScale` into
  // its unit frame (its own scale and half extents divided out too).
  void WorldPointToLocal(CPoint3D& out, const CPoint3D& world, bool ownScale);
  // The bounds (validated): half extents grown by `grow` and raised to
  // `minimum` when those are positive; divided by the local scale unless
  // `keepScaled`.
  void GetBoundingBox(BvCmpntBox& out, bool keepScaled, double grow, double minimum);
  // The bounds as a panel placement: centre, full size as scale, composed
  // orientation.
  void GetOrientedBox(BvCmpntPosition& out);
  // Makes the cached oriented box current.
  void ValidateWorldBox();
  // The oriented box as centre, half extents and orientation, grown and
  // raised as GetBoundingBox does.
  void BuildCollisionBox(double grow, CPoint3D& centre, CPoint3D& half, CQuaternion& orientation, double minimum);
  void InvalidateBounds(bool includeSelf);
  void RefreshChildTransforms();
  void LocalPositionChanged();
  void InvalidateGraphics();
  // Locked setters.
  void SetLocalPosition(double x, double y, double z);
  // Adds `by` to the local position (read and written under one hold).
  void MoveLocalPosition(const CPoint3D& by);
  void SetLocalScale(double x, double y, double z);
  void SetLocalQuaternion(const CQuaternion& q);
  void SetLocalEuler(double ax, double ay, double az);
  void SetLocalPositionRecord(const BvCmpntPosition& position);
  void InterpolateLocalPosition(const BvCmpntPosition& start, const BvCmpntPosition& end, double t, bool arc);
  void RotateLocal(const CQuaternion& r, const CPoint3D& pivot, bool absolute, bool pivotRelative);
  void RotateLocalAboutAxis(double angle, const CPoint3D& axis, const CPoint3D& pivot);
  void SetWorldPosition(double x, double y, double z);
  void SetWorldScale(double x, double y, double z);
  void SetWorldPositionRecord(const BvCmpntPosition& position);
  // Moves the subtree to `layer` (nothing when it is the current one,
  // unless `force`), marking each old layer dirty for the views.
  void SetLayer(LayerId layer, bool force = false);
  // Validated copies.
  void GetWorldTransform(CMatrix4D& out);
  BvCmpntPosition GetWorldPositionRecord();
  BvCmpntPosition GetLocalPositionRecord();
  CPoint3D GetLocalScale();
  // Multiplies `q` by the orientations met on the way up to `stop` (or by
  // the nearest ancestor's world orientation on the layer).
  void LocalOrientationToWorld(CQuaternion& q, const BvCmpnt* stop);
  // Divides a point by the local scale and the own half extents.
  void PointToUnitFrame(CPoint3D& point);
  // The three axis handles (size `h`) drawn at the world origin: the face
  // index of the handle hit nearest the ray start, with its point and cube
  // index (22 +z, 16 +y, 14 +x); -1 when none is hit.
  int HitTestAxisHandles(double h, const CRay3D& ray, LayerId layer, CPoint3D& point, int& cubeIndex);
  // A point of the bounds by cube index, in unscaled local units.
  void GetCubePoint(double grow, CPoint3D& out, int index);
  // The selected cube point (bit i of `mask`) nearest `point` within reach,
  // or -1 with a zero direction.
  int FindNearestCubePoint(double reach, const CPoint3D& point, uint32_t mask, CPoint3D& direction);
  // The depth range (min, max) of the bounds' corners whose projection
  // lies in `rect` of a viewport of `width` x `height`; false when none.
  bool GetDepthRangeInRect(const CMatrix4D& viewProjection, const CMatrix4D& depth, int width, int height,
                           double range[2], const BvRect& rect);
  bool HasShownLeaf(bool includeSelf);
  CPoint3D GetHalfSize() const { return {halfExtents_[0], halfExtents_[1], halfExtents_[2]}; }
  void SetHalfSize(const CPoint3D& half) {
    halfExtents_[0] = half.x;
    halfExtents_[1] = half.y;
    halfExtents_[2] = half.z;
    bvcmp::NoteComponentMoved(this);
  }
  // The point of a box by cube index (direction times half extents plus
  // centre).
  static CPoint3D GetCubePointOfBox(const BvCmpntBox& box, int index);

  // ---- positions of handles (positionof.cpp) ------------------------------------
  // A handle names a component or a managed position. The callers hold the
  // component-tree lock where they need a consistent answer.
  //
  // The component, else the managed position's owner; null for neither.
  static BvCmpnt* FromHandleOrPosition(uint32_t handle);
  // A component's local position, a managed position's record; false (out
  // untouched) for anything else.
  static bool GetPositionRecordOf(uint32_t handle, BvCmpntPosition& out);
  // A component's oriented box, a managed position in panel coordinates.
  static bool GetWorldBoxPosition(uint32_t handle, BvCmpntPosition& out);
  // The handle's position in the frame of `target` (its own frame with
  // `parentFrame`, else its parent's; the panel for none).
  static bool GetRelativePosition(uint32_t handle, uint32_t target, BvCmpntPosition& out, bool parentFrame);
  static bool GetWorldTransformOf(uint32_t handle, CMatrix4D& out);
  static void PositionRelativeTo(CPoint3D& out, uint32_t handle, uint32_t target);
  // A point given in the frame of the handle's parent carried into the
  // target's frame.
  static void PointRelativeTo(CPoint3D& out, uint32_t handle, const CPoint3D& point, uint32_t target);

  // ---- property values and attributes (properties.cpp) --------------------------
  // Lookups take no lock; callers that need a stable answer hold the
  // component-tree lock. Every change runs under it; events and the redraw
  // go through the tree host.
  std::wstring GetPropertyValue(std::wstring_view target, int32_t kind);
  // The text of a built-in attribute; numbers "%.5f", flags "0" or "1";
  // empty for a kind outside 1 to 33.
  std::wstring GetAttributeText(int32_t kind);
  int32_t GetPropertyCount() const;
  // The core of the setters: one component, one target, no propagation.
  // Always true.
  static bool SetAttribute(BvCmpnt* component, std::wstring_view target, int32_t kind, const std::string& text,
                           int32_t integer, double number, bool redraw);
  // The typed setters: the value goes to this component, then down the
  // "::" heads of the target and up to every ancestor under the target
  // qualified by the names on the way.
  bool SetPropertyUInt(std::wstring_view target, int32_t kind, uint32_t value);
  bool SetPropertyInt(std::wstring_view target, int32_t kind, int32_t value);
  bool SetPropertyFloat(std::wstring_view target, int32_t kind, double value);
  bool SetPropertyText(std::wstring_view target, int32_t kind, std::wstring_view value);
  bool SetPropertyTextA(std::wstring_view target, int32_t kind, const std::string& value, bool redraw);
  // The definition setters, propagated the same way.
  void SetPropertyVisible(std::wstring_view target, bool visible);
  void SetPropertyWritable(std::wstring_view target, bool writable);
  void SetPropertyHexView(std::wstring_view target, bool hex);
  bool SetPropertyFilter(std::wstring_view target, std::wstring_view filter);
  // Posts "Components" "Property" and tells the manager's user callbacks;
  // nothing while the component runs its own "Property" handler.
  void NotifyPropertyChanged();
  // A new definition copied from `templ` (a fresh target when its target is
  // empty or taken) and its value (`value`, else the type's default),
  // appended below `folder` when given.
  std::pair<BvCmpntProperty*, BvCmpntValue*> AddProperty(BvCmpntProperty* folder, const BvCmpntProperty& templ,
                                                          const char* value, bool notStored);
  // Removes an own definition with its subtree and their values. True.
  bool RemoveProperty(std::wstring_view target);
  // A definition the component shares with its kind is renamed in the
  // component's own copy.
  bool RenameProperty(const BvCmpntProperty* definition, std::wstring_view target);
  // `base`, or "base_N", free of properties, variables and child names.
  std::wstring MakeUniqueMemberName(std::wstring_view base, bool tryBare) const;
  // Every definition of the chain by key, the nearest winning.
  void CollectPropertyDefinitions(PropertyMap& target) const;
  // A property definition with its value (null when it has none).
  struct PropertyPair {
    BvCmpntProperty* definition = nullptr;
    BvCmpntValue* value = nullptr;
  };
  using PropertyPairMap = BvHashMap<std::wstring, PropertyPair>;
  // Fills each entry of `target` that is still empty (made with
  // Lookup(key, true)) whose key is one of this component's own properties
  // with that definition and its value; keys the component lacks stay
  // empty. Answers how many entries it filled. Under the component-tree
  // lock.
  int PairPropertyValues(PropertyPairMap& target) const;
  // The targets (or with `values` the value texts) of the pin properties
  // (type ids 5, and 4 and 19 unless `withoutPinModes`) and of the analogue
  // ones (6), in tree order; `openOnly` skips hidden and locked subtrees.
  void ListPinProperties(std::vector<std::wstring>* pins, std::vector<std::wstring>* analogue, bool values,
                         bool openOnly, bool withoutPinModes);

  // ---- names, paths and code identifiers (names.cpp) ----------------------------
  std::wstring GetNameWide() const;
  // The names from the top of the tree down, joined by ".".
  std::wstring GetPath() const;
  void SetHeadCode(std::string text) {
    if (rareTexts_ || !text.empty()) RareTextsForWriting().headCode = std::move(text);
  }
  const std::string& GetSpareText() const { return rareTexts_ ? rareTexts_->spareText : NoText(); }
  void SetSpareText(std::string text) {
    if (rareTexts_ || !text.empty()) RareTextsForWriting().spareText = std::move(text);
  }
  // The patterns, with "$(defmacro)" and "$(defvar)" (any case) replaced by
  // the default patterns they name.
  std::wstring GetMacroNameTemplate() const;
  std::wstring GetVarNameTemplate(bool forceDefault = false) const;
  void SetMacroNameTemplate(std::wstring pattern) { macroPattern_.Assign(pattern); }
  void SetVarNameTemplate(std::wstring pattern) { variablePattern_.Assign(pattern); }
  // Defines the naming variables ("defmacro", "defvar", "type", "module",
  // "cmpnt", "parent", "instance", "instancez", "parhandle", "handle",
  // "guid", and "macro" and "variable" when given) in the expander.
  void FillNameVariables(BvExpanderStd& expander, const std::wstring& type, const std::wstring& module,
                         const std::wstring* macro, const std::wstring* variable);
  // "0" + three hex digits of the definition's hash + the instance number
  // in hex + "_" + the name.
  std::wstring GetCodeIdent();
  // Makes `name` unique among the names in `scope` (and `reserved`), with
  // numbering as asked; answers the number appended (0: unchanged).
  int32_t UniqueComponentName(BvCmpnt* scope, std::string& name, bool numbering,
                              const std::vector<std::string>& reserved);
  int32_t GetNameCounter() const { return nameCounter_; }

  // ---- members by name (memberops.cpp) ---------------------------------------------
  // Macro names lose a trailing run of "(" and ")". Resource names lose
  // their file-reference prefix; a name is filed (SetResourceFile,
  // RenameResource) without the "\" and "/" that lead it, but found and
  // removed with them, so "this:/a.png" does not find what "a.png" filed.
  static std::wstring MacroKey(std::wstring_view name);
  static std::wstring ResourceKey(std::wstring_view name);
  PMFlowline* FindMacroFlowline(std::wstring_view name) const;
  // The flowlines of the own macros are linked in one chain (AddMacro and
  // CreateMacro link a new one before the first macro's); the first macro
  // of the own map is the way in.
  // The own macros' flowlines in the map's order (inherited ones are not
  // listed), appended to `list`.
  void ListMacroFlowlines(std::vector<PMFlowline*>& list) const;
  // The first and the last flowline of the chain; null without an own
  // macro or when the first macro has no flowline.
  PMFlowline* GetFirstFlowline() const;
  PMFlowline* GetLastFlowline() const;
  // The macro flowline with the safe id, searched along the chain both ways
  // from the first macro's.
  PMFlowline* FindFlowlineBySafeId(uint32_t safeId) const;
  // A new macro with a new flowline (a copy of `templ` under the name, or
  // an empty one) stored under its name; an own macro it replaces is
  // deleted, a shared one dropped.
  BvCmpntMacro* CreateMacro(const std::wstring* name, const PMFlowline* templ);
  bool RemoveMacro(std::wstring_view name);
  // Renames the macro (its flowline and icons) and the API entries that
  // name it; the runtime is dropped to be rebuilt.
  bool RenameMacro(std::wstring_view oldName, std::wstring_view newName);
  // A record owning a copy of the variable, stored under its name; an own
  // record it replaces is deleted, a shared one dropped.
  BvCmpntVar* AddVariableCopy(const Variable& variable);
  bool RemoveVariable(std::wstring_view name);
  // Gives the record's variable the name (filed under the part before its
  // first "[") and, unless `type` is 0, the type; false for an empty name
  // or one another record holds.
  bool RenameVariable(BvCmpntVar* record, std::wstring_view name, uint32_t type);
  // Binds the event to the macro in this component's own event map.
  BvCmpntEv* SetEventBinding(BvEventObject* event, const std::wstring& macro);
  // CheckEventSignature of the component's macro of that name.
  bool CheckMacroCall(BvCmpnt* component, const BvEventObject* event, std::wstring_view macro, std::wstring& error);
  // Checks that the macro can handle the event: returns an unsigned value
  // and takes the event's parameters. False with the reason in `error`.
  bool CheckEventSignature(const BvEventObject* event, const PMFlowline* macro, std::wstring& error);
  BvCmpntResource* FindResourceFile(std::wstring_view name) const;
  BvCmpntResource* SetResourceFile(std::wstring_view name, const std::wstring* source);
  BvCmpntResource* RenameResource(std::wstring_view oldName, std::wstring_view newName, const std::wstring* source);
  bool RemoveResource(std::wstring_view name);

  // ---- as the layers below see it (cmpntview.cpp) ------------------------------
  bve::ComponentView* View() const;
  // The component of a view that a component handed out, else null.
  static BvCmpnt* FromView(bve::ComponentView* view);

  BvCmpntLinks links{this};

 private:
  friend class BVE_CmpntLock;
  friend class BvEventDispatcher;
  friend class BvEventThread;
  friend class BvEventMessages;
  // An event whose macro runs on the component now.
  struct MsgPending {
    BvEventObject* event;
    uint32_t count;
    BVE_Var* args;
    MsgPending* next;
  };
  // The event-claim table's value: the claiming component's handle.
  struct ClaimHolder {
    uint32_t handle;
  };
  // The texts that nearly every component leaves empty, made when one is
  // set.
  struct RareTexts {
    std::string headCode;
    std::string spareText;
    // The table of the own definitions that instances share, while they
    // stay as it holds them.
    bvcmp::TableRef propertySnapshot;
  };
  // Forgets the table of the own definitions: they are about to change.
  void DropPropertySnapshot() {
    if (rareTexts_) rareTexts_->propertySnapshot.reset();
  }
  // The root folder of the own property tree, with the room of its id
  // text: made while the definitions are the component's own, gone while
  // they are a table's. It keeps the folder number the component took when
  // it was made, so its id is the same every time it is made.
  struct OwnPropertyRoot {
    explicit OwnPropertyRoot(uint32_t number) : root(id, number) {}
    BvCmpntProperty::IdRoom id;
    BvCmpntProperty root;
  };
  BvCmpntProperty& OwnRoot() {
    if (!ownRoot_) {
      ownRoot_ = std::make_unique<OwnPropertyRoot>(rootNumber_);
      ownRoot_->root.owner = this;
    }
    return ownRoot_->root;
  }
  // ClearDefinition, leaving the component without a root folder when it
  // had none (it is being deleted).
  void ClearDefinitionContent();
  // Deletes the own tree with its root (the definitions become a table's).
  void DropOwnRoot();
  // What the root reads as while there is none (never while the component
  // is in use: one is there whenever no table is).
  static const BvCmpntProperty& EmptyRoot();
  // Shares `table` as the definitions, with the source's values of them.
  void ShareTable(const bvcmp::KindProperties* table, const BvCmpnt& source);
  static const std::string& NoText() {
    static const std::string empty;
    return empty;
  }
  RareTexts& RareTextsForWriting() {
    if (!rareTexts_) rareTexts_ = std::make_unique<RareTexts>();
    return *rareTexts_;
  }
  void RunNative(BvEventDispatcher& dispatcher, uint32_t sender, uint32_t bit);
  // InsertProperty with the component-tree lock held by the caller.
  bool InsertPropertyHeld(BvCmpntProperty* definition, const std::string& value);
  // InsertPropertyHeld with the definition's key folded and hashed.
  bool InsertPropertyKeyed(BvCmpntProperty* definition, std::wstring_view key, uint32_t hash,
                           const std::string& value);
  // PreparePropertyInserts under the component-tree lock the caller holds.
  void PreparePropertyInsertsHeld();
  // What both copies take after the members: the definition reference,
  // name and patterns, placement, attributes and the shape graphics.
  void CopyCommon(const BvCmpnt& source);
  // Property values and attributes (properties.cpp).
  double DefinitionScale(int axis) const;
  // The box of the component as a placement in panel coordinates.
  BvCmpntPosition WorldBoxRecord();
  // Writes `value` into a scale axis, keeping the proportions under
  // position-lock bit 0; false when that lock refuses (`written` 0 or a
  // current scale of 0).
  bool ScaleAxis(int axis, double value, double written, const BvCmpntPosition& previous, bool scaleOthers);
  // Kinds 2 to 26; false when the scaling lock refused.
  bool ApplyPlacement(int32_t kind, double value);
  void SendResizeEvent(const BvCmpntPosition& previous);
  bool SetValuePropagated(std::wstring_view target, int32_t kind, const std::string& text, int32_t integer,
                          double number, bool redraw);
  void SetDefinitionFlag(std::wstring_view target, uint8_t BvCmpntProperty::*flag, uint8_t wanted);
  // Frees the queued messages and the claims.
  void ReleaseEventState();

  BV_DECLARE_ARCHIVE_CLASS(BvCmpnt);

  uint32_t redrawPostTick_ = 0;
  uint32_t subtreeRedrawTick_ = 0;
  BvCmpnt* definition_ = nullptr;
  std::string name_;
  bvcmp::NamePattern macroPattern_{bvcmp::NamePattern::kMacroDefault};
  bvcmp::NamePattern variablePattern_{bvcmp::NamePattern::kVariableDefault};
  int32_t nameCounter_ = 0;
  LayerId layer_ = 0;
  BvCmpntPosition localPosition_;
  // Cached in panel coordinates; valid by the state flags. The transforms
  // are made from the positions where they are asked for.
  BvCmpntPosition worldPosition_;
  double halfExtents_[3] = {1.0, 1.0, 1.0};
  // Made when an offset is set: nearly every component has none.
  std::unique_ptr<BvCmpntPosition> storedOffset_;
  BvCmpntBox bounds_;
  // The oriented box in panel coordinates: centre, full size, orientation.
  struct WorldBox {
    CPoint3D centre, size;
    CQuaternion orientation;
  } worldBox_;
  std::unique_ptr<RareTexts> rareTexts_;
  bvcmp::TreeHost* host_ = nullptr;
  uint32_t handle_ = 0;
  uint32_t mouseClaim_ = 0;
  uint32_t macroRedirect_ = 0;
  uint32_t listId_ = 0;
  BvCmpntGfxNode* gfxA_ = nullptr;
  BvCmpntGfxNode* gfxB_ = nullptr;
  int32_t propertyEventNesting_ = 0;
  uint32_t stateFlags_ = bvcmp::kStateLocalPosition;
  int32_t busy_ = 0;
  uint32_t pendingNative_ = 0;
  // The claims on the component's events, made with the first claim.
  std::unique_ptr<TrieMap64<ClaimHolder>> claims_;
  BvEventMsg* queuedHead_ = nullptr;
  BvEventMsg* queuedTail_ = nullptr;
  // Items naming this component on the message (0) and broadcast (1)
  // workers' queues, changed under the component-tree lock: removing a
  // component that has none walks neither queue.
  uint32_t queuedItems_[2] = {0, 0};
  MsgPending* runningEvents_ = nullptr;
  std::unique_ptr<BVE_Core> runtime_;
  std::unique_ptr<BvCmpntRuntimeStacks> stacks_;
  // The definitions and the values by upper-cased target, made together
  // (the values only once the definitions are the component's own).
  bvcmp::HeldMapPair<PropertyMap, ValueMap> propertyMaps_;
  // While set, the definitions are the kind's (the own tree and the first
  // map stay empty); the values are the component's own either way.
  bvcmp::TableRef kindProperties_;
  // While the definitions are a table's, the values are these, in the
  // order of the table's defaults, and the second map stays empty.
  bvcmp::TableValues tableValues_;
  // The root folder of the own definitions, while they are the own.
  std::unique_ptr<OwnPropertyRoot> ownRoot_;
  BvCmpntEvMap events_;
  BvCmpntApiMap apis_;
  BvCmpntMacroMap macros_;
  BvCmpntVarMap variables_;
  BvCmpntResourceMap resources_;
  // The component as the layers below see it, made with it.
  mutable bvcmp::CmpntView view_{*this};
  // The small fields stand last, where the kinds' own small fields follow
  // them without padding, so that a group is a block of a size the
  // allocator serves from its lists of small blocks.
  uint32_t posLock_ = 0;
  // The own root folder's number, taken when the component is made.
  uint32_t rootNumber_;
  uint8_t redrawPending_ = 0;
  uint8_t visible_ = 1;
  uint8_t scadaVisible_ = 1;
  uint8_t interactive_ = 1;
  uint8_t compiled_ = 1;
  uint8_t solid_ = 1;
  uint8_t pickable_ = 1;
  uint8_t autoLinks_ = 1;
  uint8_t runtimeStale_ = 0;
};

// Holds the component-tree lock for a block. Every caller passes kind 0;
// kinds 1 and 2 name the same lock reached through the dispatcher's timer
// and broadcast tasks.
class BvCmpntManLock {
 public:
  explicit BvCmpntManLock(bvcmp::TreeHost* host, int kind = 0);
  ~BvCmpntManLock();
  BvCmpntManLock(const BvCmpntManLock&) = delete;
  BvCmpntManLock& operator=(const BvCmpntManLock&) = delete;

 private:
  bvcmp::TreeHost* host_;
};

// Held while the expression machine or an event handler works on one
// component: the component-tree lock and the component's busy count. When
// the count is back at 0 and the graphics are not built, the component's
// subtree is marked changed.
class BVE_CmpntLock {
 public:
  BVE_CmpntLock(bvcmp::TreeHost* host, BvCmpnt* component);
  ~BVE_CmpntLock();
  BVE_CmpntLock(const BVE_CmpntLock&) = delete;
  BVE_CmpntLock& operator=(const BVE_CmpntLock&) = delete;

 private:
  bvcmp::TreeHost* host_;
  BvCmpnt* component_;
  // The host's tree lock, asked for once; null without a host.
  TimedLock* lock_;
};
