// The member records of a component: property definitions and folders,
// stored values, macros, event bindings, exposed API entries, variables and
// resources, each with its archive form. Where they are filed (the property
// tree and maps, the five member maps) is the component's business.
//
// Records come from packages a user opens: every reader here treats its
// element as hostile. Projects are never saved: asked to store, a record
// shows "Critical error" and writes nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "archive/bytebuffer.h"
#include "base/containers/compacttext.h"

class BvCmpnt;
class BvEventObject;
class CBvArchive;
class PMFlowline;
class Variable;

namespace bvcmp {

// The deepest nesting of components, and of property folders, that a
// reader accepts; deeper archives are refused with an archive error.
inline constexpr int kMaxLoadDepth = 256;
// The most bytes a compressed resource may inflate to.
inline constexpr size_t kMaxResourceInflate = size_t{64} << 20;
// Contents above this many bytes are stored compressed.
inline constexpr size_t kResourcePlainLimit = 512;

// The key of a member name or property target: the letters a to z upper
// case, every other character as it is.
std::wstring MemberKey(std::wstring_view name);

// Unsigned text reading: leading blanks skipped, an optional sign, decimal
// digits up to the first other character; a minus negates modulo 2^32.
uint32_t ReadUnsignedText(std::wstring_view text);

// The components whose maps hold a record as a shared entry, in the order
// they took it. A definition's records are shared by every instance of it,
// thousands in a large panel, so asking for, adding and removing one
// sharer take about constant time: past a few sharers an index gives each
// one's place, and places left empty are closed up once they are half.
// Sharers added to an indexed list are only appended (a load makes every
// instance of a definition in turn, each taking every record of it); the
// index takes them in one pass when the list is next asked (a sharer added
// twice is then dropped the second time), so that the load does not visit
// a large table per sharer. The list is read and changed under the tree
// lock, as its records are.
class SharerList {
 public:
  SharerList() = default;
  SharerList(const SharerList& other);
  SharerList& operator=(const SharerList& other);
  ~SharerList();

  bool empty() const { return !state_; }
  size_t size() const {
    Settle();
    return state_ ? state_->count : 0;
  }
  bool Contains(const BvCmpnt* sharer) const { return Find(sharer) != kNone; }
  // Appends the sharer unless it is there already.
  void Add(BvCmpnt* sharer);
  // Removes the sharer when it is there.
  void Remove(const BvCmpnt* sharer);
  // Removes and answers the first (longest-standing) sharer; null when
  // there is none.
  BvCmpnt* TakeFirst();

 private:
  // Each sharer's place, in an open-addressed table of a power-of-two
  // size kept at most half full: one probe of a few neighbouring slots
  // both tells that a sharer is not there yet and finds where it goes,
  // with no allocation per sharer.
  class Index {
   public:
    // The place of the sharer, or kNone.
    size_t Find(const BvCmpnt* sharer) const;
    // Notes the place of a sharer that is not there.
    void Insert(const BvCmpnt* sharer, size_t place);
    // As Find, noting `place` for the sharer when it is not there.
    size_t FindOrInsert(const BvCmpnt* sharer, size_t place);
    void Erase(const BvCmpnt* sharer);
    // Empties the table, keeping room for `expected` sharers.
    void Reset(size_t expected);
    // Makes room for `expected` sharers in all, keeping those there.
    void Reserve(size_t expected);

   private:
    struct Slot {
      const BvCmpnt* sharer = nullptr;
      size_t place = 0;
    };
    size_t Home(const BvCmpnt* sharer) const;
    void Grow(size_t size);
    std::vector<Slot> slots_;
    size_t used_ = 0;
  };
  static constexpr size_t kNone = static_cast<size_t>(-1);
  // Sharers up to which a search walks the list rather than keeping an
  // index.
  static constexpr size_t kIndexFrom = 8;

  size_t Find(const BvCmpnt* sharer) const;
  // Indexes the sharers appended since the index was last asked, dropping
  // those that were there already.
  void Settle() const {
    if (state_ && state_->pending != 0) SettleNow();
  }
  void SettleNow() const;
  void RemoveAt(size_t place);
  // Closes up the empty places and renumbers the index.
  void Compact();
  void Reindex();

  // Made with the first sharer and let go with the last: most records
  // are never shared, and then the list is one pointer.
  struct State {
    std::vector<BvCmpnt*> order;  // null where a sharer has left
    size_t head = 0;              // no sharer stands before this place
    size_t count = 0;  // with the pending ones
    // The last places of `order` that the index does not hold yet.
    size_t pending = 0;
    std::unique_ptr<Index> index;
  };
  std::unique_ptr<State> state_;
};

// What every member record of the five member maps carries: the component
// that owns it, and the components whose maps hold it as a shared entry.
// When the owner lets go of a record that is still shared, the record
// passes to the first of those.
class SharedTableRoom;

struct MemberRecord {
  BvCmpnt* owner = nullptr;
  SharerList sharers;
  // The room the record stands in, which a load made with its component's
  // member tables (see NewMemberRecord); null for a record in a block of
  // its own.
  SharedTableRoom* room = nullptr;
};

// Runs the record's destructor and gives its memory back: its hold on the
// room it stands in, or its own block.
template <class Record>
void DestroyMemberRecord(Record* record) noexcept;

// Shows "Critical error" when the archive stores; true then, and the
// caller writes nothing.
bool RefuseStore(CBvArchive& archive);

}  // namespace bvcmp

// One node of a component's property tree: a property (it has a target) or
// a folder. The six tree links start with self only; a folder owns nothing
// by itself (DeletePropertySubtree deletes below it).
//
// A node that is read or cloned is made in one block with room for its
// texts behind it, so that a node and its texts take one allocation.
class BvCmpntProperty final {
 public:
  // Owner null, flags 0, texts empty, type id 10, folder id "#%.8X" from a
  // program-wide counter.
  BvCmpntProperty();
  // For a node about to be read (Serialize): it takes its number from the
  // counter now, but the folder id text is made only when the node reads
  // as a folder without an id of its own.
  struct ForReading {};
  explicit BvCmpntProperty(ForReading);
  // As BvCmpntProperty(), with the folder id text made in `room`, which the
  // node's holder keeps for as long as the node lives (a component keeps
  // its root folder's so), rather than in a block of its own.
  struct IdRoom {
    wchar_t text[10];
  };
  explicit BvCmpntProperty(IdRoom& room);
  // The same with the folder number given, one taken from the counter
  // before (TakeFolderNumber).
  BvCmpntProperty(IdRoom& room, uint32_t number);
  static uint32_t TakeFolderNumber();
  // Unlinks the node from its parent; its children stay below it.
  virtual ~BvCmpntProperty();
  BvCmpntProperty(const BvCmpntProperty&) = delete;
  BvCmpntProperty& operator=(const BvCmpntProperty&) = delete;

  // Reads the "property" element body: a property, or a folder with its
  // nested "property" elements.
  virtual void Serialize(CBvArchive& archive);
  // A new node read from the "property" element being loaded, as a node
  // made ForReading and then read with Serialize, in one block with its
  // texts. Throws what Serialize throws, and then nothing is left.
  static BvCmpntProperty* ReadNew(CBvArchive& archive);
  // A new node with the same fields and only the self link.
  virtual BvCmpntProperty* Clone() const;

  void Unlink();
  void AppendChild(BvCmpntProperty* child);
  // The next node of the pre-order walk below `top` (null at the end); with
  // `enter` clear the node's own children are passed over.
  BvCmpntProperty* NextInTree(const BvCmpntProperty* top, bool enter = true) const;

  // The value type code of the type id (0 for a folder or an unknown id).
  uint32_t GetVarType() const;
  static std::string DefaultValueText(uint32_t typeId);
  // The value as expression code (empty for a folder or a null value).
  std::wstring ValueToCode(const wchar_t* value) const;

  // The list text of `filter`: one item per line, a three-character key in
  // front of each.
  void GetListItems(std::vector<std::wstring>& items) const;
  void GetListKeys(std::vector<std::wstring>& keys) const;
  int FindListIndex(const wchar_t* value) const;
  static void ComposeListText(std::wstring& out, const std::vector<std::wstring>& keys,
                              const std::vector<std::wstring>& items, bool numeric);
  static std::wstring BuildListText(const std::wstring& keys, const std::wstring& items);

  // The value the counter gives the next new node.
  static uint32_t PeekFolderCounter();

  static void* operator new(size_t size) { return ::operator new(size); }
  static void operator delete(void* node) noexcept { ::operator delete(node); }

  BvCmpnt* owner = nullptr;
  uint8_t copied = 0;
  uint8_t isProperty = 0;
  uint8_t notStored = 0;
  uint8_t hidden = 0;
  uint8_t locked = 0;
  uint8_t hexview = 0;
  uint8_t hasExtra = 0;
  // The texts: a node that was read or copied keeps them in one block of
  // its own (see BvCompactText).
  BvCompactText name;
  BvCompactText info;
  // A property's list text; a folder's layout markup.
  BvCompactText filter;
  // A property's target; a folder's id.
  BvCompactText target;
  BvCompactText expansion;
  BvCompactText initialiser;

  BvCmpntProperty* const self = this;
  BvCmpntProperty* parent = nullptr;
  BvCmpntProperty* prev = nullptr;
  BvCmpntProperty* next = nullptr;
  BvCmpntProperty* firstChild = nullptr;
  BvCmpntProperty* lastChild = nullptr;
  // Behind the links, where it packs with the private small fields below
  // without padding.
  uint32_t typeId = 10;

 private:
  static constexpr size_t kTextCount = 6;
  using TextField = BvCompactText BvCmpntProperty::*;
  static constexpr TextField kTextFields[kTextCount] = {
      &BvCmpntProperty::name,   &BvCmpntProperty::info,      &BvCmpntProperty::filter,
      &BvCmpntProperty::target, &BvCmpntProperty::expansion, &BvCmpntProperty::initialiser,
  };
  // What one "property" element says, gathered before the node changes.
  struct Reading;
  // A node in one block with room for `chars` characters of texts.
  template <class... Args>
  static BvCmpntProperty* NewWithRoom(size_t chars, Args&&... args);
  BvCmpntProperty(ForReading, uint32_t number);
  // Reads the element's attributes into `r`; the texts not read are the
  // node's own (none for a node not yet made: `current` null).
  static void Gather(CBvArchive& archive, const BvCmpntProperty* current, bool idPending, uint32_t pendingId,
                     Reading& r);
  void Apply(const Reading& r);
  // The fields of `r` other than the texts.
  void ApplyFields(const Reading& r);
  // Puts the texts into the room behind a node just made with room for
  // exactly them (NewWithRoom), none of whose fields holds a text yet.
  template <class Part>
  void PackIntoRoom(const Part (&parts)[kTextCount]);
  // Reads the nested "property" elements of a folder as its children.
  void ReadChildren(CBvArchive& archive);
  void CopyFields(const BvCmpntProperty& other);
  // Puts the texts, in the order of kTextFields, into one new block that
  // the six fields refer to; the parts may be the node's own texts.
  template <class Part>
  void PackTexts(const Part (&parts)[kTextCount]);
  void SetFolderId(uint32_t number);

  // The number the node took from the counter while its id is not made.
  uint32_t pendingId_ = 0;
  // Characters of room behind the node not yet taken; once its texts are
  // there it is 0, and later texts go into a block of their own.
  uint32_t roomChars_ = 0;
  bool idPending_ = false;
  std::unique_ptr<wchar_t[]> texts_;
};

// Deletes every node below `folder`, bottom up; the folder stays.
void DeletePropertySubtree(BvCmpntProperty* folder);

namespace bvcmp {
// Owns a node with its subtree until it is filed (released).
struct PropertySubtreeDeleter {
  void operator()(BvCmpntProperty* node) const {
    DeletePropertySubtree(node);
    delete node;
  }
};
using PropertyHolder = std::unique_ptr<BvCmpntProperty, PropertySubtreeDeleter>;
}  // namespace bvcmp
// Clones the nodes below `source` in pre-order under `target` (or, without
// a target, as a list of top clones); answers the target or the first clone.
BvCmpntProperty* CopyPropertySubtree(const BvCmpntProperty* source, BvCmpntProperty* target);

// The stored value of one property of one component (the component that
// holds it is the one whose maps or table it is in).
struct BvCmpntValue {
  std::string data;
  std::wstring GetText() const;
};

class BvCmpntMacro : public bvcmp::MemberRecord {
 public:
  BvCmpntMacro() = default;
  static void operator delete(BvCmpntMacro* record, std::destroying_delete_t) {
    bvcmp::DestroyMemberRecord(record);
  }
  // Deletes the flowline it owns.
  virtual ~BvCmpntMacro();
  BvCmpntMacro(const BvCmpntMacro&) = delete;
  BvCmpntMacro& operator=(const BvCmpntMacro&) = delete;

  virtual void Serialize(CBvArchive& archive);
  std::wstring GetName() const;
  // Takes a flowline; the record owns it from now on.
  void AdoptFlowline(PMFlowline* flowline);

  PMFlowline* flowline = nullptr;
  // Whether the macro goes into the compiled project.
  uint8_t included = 1;
  uint8_t keep = 0;
  // The name of the component the macro was made for.
  std::string componentName;
  uint8_t ownsFlowline = 1;
};

class BvCmpntEv : public bvcmp::MemberRecord {
 public:
  void Serialize(CBvArchive& archive);

  // Null when the registry has no event of the stored group and name.
  BvEventObject* event = nullptr;
  // The macro that handles the event.
  std::wstring target;
  int32_t running = 0;
};

class BvCmpntApi : public bvcmp::MemberRecord {
 public:
  static void operator delete(BvCmpntApi* record, std::destroying_delete_t) { bvcmp::DestroyMemberRecord(record); }
  void Serialize(CBvArchive& archive);

  std::wstring name;
  std::wstring alt;
  std::wstring enumfilter;
  uint32_t type = 1;
  uint8_t proto = 1;
};

class BvCmpntVar : public bvcmp::MemberRecord {
 public:
  BvCmpntVar() = default;
  static void operator delete(BvCmpntVar* record, std::destroying_delete_t) { bvcmp::DestroyMemberRecord(record); }
  virtual ~BvCmpntVar();
  BvCmpntVar(const BvCmpntVar&) = delete;
  BvCmpntVar& operator=(const BvCmpntVar&) = delete;

  virtual void Serialize(CBvArchive& archive);
  // The variable's qualified name, or empty.
  std::wstring GetName() const;

  Variable* variable = nullptr;
  uint8_t included = 1;
  uint8_t isPublic = 0;
  uint8_t spare = 0;
  uint8_t ownsVariable = 1;
};

// A file that a component carries (embedded data) or points to (source).
class BvCmpntResource : public bvcmp::MemberRecord {
 public:
  // True when the content is in memory: embedded, from the package's
  // resource section named by `source`, or from the file that `source`
  // names below `baseFolder` (UTF-8). An absolute or escaping source, or no
  // base folder, loads no file.
  bool Open(const std::string& baseFolder);
  // The size of what Open would load (with the tree host's base folder); 0
  // when nothing would load.
  size_t GetSize() const;
  // Reads `name`, `source` and embedded `data` (raw-deflated when `zip` is
  // set, at most kMaxResourceInflate bytes). Storing writes nothing.
  void Serialize(CBvArchive& archive, bool embed = false);

  std::wstring name;
  std::wstring source;
  uint8_t loaded = 0;
  BvByteBuffer content;
};
