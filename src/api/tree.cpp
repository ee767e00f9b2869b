/*
 * Keeps the tree of API directories and calls, resolves dotted paths in it and runs the function
 * registered for a call. Nodes append themselves to their parent when constructed, and a parent
 * deletes its children. A leaf carries a class name rather than behaviour: SetPerform files an
 * entry under that name, and the leaf looks it up on first use and keeps the pointer. A shared
 * generation number tells leaves that the table has changed, so repeated calls need no table lock.
 * RunKept then makes the Call record, takes up to two locks and runs the function.
 */
#include "api/tree.h"

#include <deque>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>
#include <utility>

#include "api/call.h"
#include "api/perform.h"
#include "base/lock/timedlock.h"
#include "base/text/convert.h"
#include "base/text/names.h"
#include "base/text/textutils.h"
#include "expression/program/typecodes.h"
#include "expression/values/exception.h"
#include "uiseam/texts.h"

// ---- nodes --------------------------------------------------------------------------------

BvQuorvantApi::BvQuorvantApi(BvQuorvantApi* parent, const wchar_t* name, const wchar_t* description)
    : m_name(name ? name : L""), m_description(description ? description : L"") {
  m_links.owner = this;
  // A node without a parent is the top of its own tree and has no siblings.
  if (!parent) return;
  m_links.parent = parent;
  // New nodes go to the end, so siblings stand in the order of their construction; lookups and
  // listings walk them that way.
  m_links.elder = parent->m_links.youngest;
  if (m_links.elder)
    m_links.elder->m_links.younger = this;
  else
    parent->m_links.eldest = this;
  parent->m_links.youngest = this;
}

// The children go first, while this node's links still stand; only then does it leave its own
// siblings. A parent deletes its children, so a node with a parent must come from new.
BvQuorvantApi::~BvQuorvantApi() {
  DeleteDescendants();
  Unlink();
}

// Closes the gap between the siblings, or moves the parent's eldest or youngest link when the node
// stood at an end. The node keeps its own children, and a second call changes nothing because the
// links are null by then.
void BvQuorvantApi::Unlink() {
  BvQuorvantApi* parent = m_links.parent;
  if (m_links.elder)
    m_links.elder->m_links.younger = m_links.younger;
  else if (parent)
    parent->m_links.eldest = m_links.younger;
  if (m_links.younger)
    m_links.younger->m_links.elder = m_links.elder;
  else if (parent)
    parent->m_links.youngest = m_links.elder;
  m_links.parent = m_links.elder = m_links.younger = nullptr;
}

// Takes the eldest child anew each time instead of following sibling links, which would be read
// from a deleted node. The loop ends because the child's destructor, through Unlink, moves this
// node's eldest link on.
void BvQuorvantApi::DeleteDescendants() {
  // Each child deletes its own descendants first and unlinks itself.
  while (BvQuorvantApi* child = m_links.eldest) delete child;
}

// The answers of a node without parameters, as directories give them; leaves override these with
// their table.
const BvQuorvantApi::ApiParam* BvQuorvantApi::GetParams(uint32_t& count) const {
  count = 0;
  return nullptr;
}

uint32_t BvQuorvantApi::GetParamCount() const { return 0; }
uint32_t BvQuorvantApi::GetParamType(uint32_t) const { return 0; }
std::wstring BvQuorvantApi::GetParamName(uint32_t) const { return {}; }
std::wstring BvQuorvantApi::GetParamDesc(uint32_t) const { return {}; }
std::wstring BvQuorvantApi::GetParamDefault(uint32_t) const { return {}; }
bool BvQuorvantApi::IsParamByRef(uint32_t) const { return false; }
bool BvQuorvantApi::IsParamInput(uint32_t) const { return false; }

BVE_Var& BvQuorvantApi::Perform(BVE_Var& result, BVE_Core&, int32_t, BVE_Cell*) {
  result = BVE_Var();
  return result;
}

namespace {

// Gives the variable a zero value of the type; an empty name is used for results.
void MakeVar(uint32_t type, const std::wstring& name, BVE_Var& var) {
  var = BVE_Var(type, BVE_Value{});
  var.SetName(name);
  if (type & bve::kFlagArray) {
    var.AddDimension(DefaultDimension(type));
    var.AddFlags(bve::kVarResizable);
  }
}

// Searching resumes behind the inserted text, so a replacement that contains the pattern is not
// expanded again and cannot loop forever.
void ReplaceAll(std::wstring& text, std::wstring_view from, const std::wstring& to) {
  for (size_t at = text.find(from); at != std::wstring::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

// Calls `visit` with each non-empty element of a "." path; stops when it
// answers false. False when stopped.
template <class Visit>
bool ForEachElement(std::wstring_view path, Visit&& visit) {
  while (!path.empty()) {
    const size_t dot = path.find(L'.');
    const std::wstring_view element = path.substr(0, dot);
    // The second argument is true only for an element with no dot behind it. "Panel..Size" visits
    // Panel with false, skips the empty element and visits Size with true.
    if (!element.empty() && !visit(element, dot == std::wstring_view::npos)) return false;
    if (dot == std::wstring_view::npos) break;
    path.remove_prefix(dot + 1);
  }
  return true;
}

// With several children of the same name, the eldest wins.
BvQuorvantApi* FindChildNamed(const BvQuorvantApi* node, std::wstring_view name) {
  for (BvQuorvantApi* child = node->FirstChild(); child; child = child->NextSibling())
    if (bvtext::SameName(child->NameText(), name)) return child;
  return nullptr;
}

}  // namespace

void BvQuorvantApi::MakeParamVar(uint32_t i, BVE_Var& var) const { MakeVar(GetParamType(i), GetParamName(i), var); }

void BvQuorvantApi::MakeResultVar(BVE_Var& var) const { MakeVar(GetResultType(), std::wstring(), var); }

void BvQuorvantApi::GetParamConstants(uint32_t i, std::vector<ApiConst>& list) const {
  uint32_t count = 0;
  const ApiParam* params = GetParams(count);
  // The range check comes before the clearing, which keeps the caller's list for a bad index. A
  // node without a parent gets past it and ends with an empty list.
  if (i >= count) return;
  list.clear();
  const BvQuorvantApi* dir = Parent();
  if (!dir) return;
  for (const ApiConst& c : dir->m_constants)
    if (IsInBarList(params[i].constants, c.value.Name())) list.push_back(c);
}

// ---- texts --------------------------------------------------------------------------------

std::wstring BvQuorvantApi::GetFullPath(const BvQuorvantApi* node) {
  std::wstring path;
  // Walks upwards and puts each name in front: "MoveTo", then "Position.MoveTo", then
  // "Panel.Position.MoveTo". A null node gives an empty path.
  for (; node; node = node->Parent()) {
    if (node->m_name.empty()) continue;
    path = path.empty() ? node->m_name : node->m_name + L"." + path;
  }
  return path;
}

std::string BvQuorvantApi::GetHelpText() const {
  std::wstring text = GetDescription();
  const BvQuorvantApi* top = this;
  while (top->Parent()) top = top->Parent();
  ReplaceAll(text, L"%~f", GetFullPath(this));
  ReplaceAll(text, L"%~a", Parent() ? GetFullPath(Parent()) : std::wstring());
  ReplaceAll(text, L"%~r", top->GetName());
  ReplaceAll(text, L"%~p", Parent() ? Parent()->GetName() : std::wstring());
  ReplaceAll(text, L"%~n", GetName());
  // This must stay last: "%~~n" matches none of the patterns above and becomes a literal "%~n"
  // here. Done earlier, it would produce a placeholder that the later steps expand.
  ReplaceAll(text, L"%~~", L"%~");
  return Utf16ToUtf8(text);
}

std::string BvQuorvantApi::GetSignature(bool fullPath) const {
  // The string type is left out so that a text shows without the "[]" of an array.
  auto arrayMark = [](uint32_t type) { return (type & bve::kFlagArray) && type != bve::kTypeString; };
  const uint32_t result = GetResultType();
  std::wstring text = CTypeOfVar(result);
  if (arrayMark(result)) text += L"[]";
  text += L" ";
  text += fullPath ? GetFullPath(this) : GetName();
  text += L"(";
  const uint32_t count = GetParamCount();
  for (uint32_t i = 0; i < count; ++i) {
    if (i) text += L", ";
    const uint32_t type = GetParamType(i);
    text += TypeCodeText(type, false);
    text += L" ";
    text += GetParamName(i);
    if (arrayMark(type)) text += L"[]";
  }
  text += L")";
  return Utf16ToUtf8(text);
}

// ---- lookups ------------------------------------------------------------------------------

BvQuorvantApi* BvQuorvantApi::FindByPath(const BvQuorvantApi* start, std::wstring_view path) {
  if (!start) return nullptr;
  const BvQuorvantApi* node = start;
  // A missing child makes node null and stops the walk at once, so the next element is never
  // searched below null.
  const bool found = ForEachElement(path, [&](std::wstring_view element, bool) {
    node = FindChildNamed(node, element);
    return node != nullptr;
  });
  return found ? const_cast<BvQuorvantApi*>(node) : nullptr;
}

BvQuorvantApi* BvQuorvantApi::FindByPathA(const BvQuorvantApi* start, std::string_view utf8Path) {
  return FindByPath(start, Utf8ToUtf16(utf8Path));
}

bool BvQuorvantApi::FindConstByPath(const BvQuorvantApi* start, std::wstring_view path, ApiConst& out) {
  if (!start) return false;
  const BvQuorvantApi* node = start;
  const ApiConst* found = nullptr;
  // Elements before the last descend through directories; the last is compared with the constants
  // of the directory reached. The visitor stops the walk there whether it matched or not, so
  // success is told by found and not by the walk's answer.
  ForEachElement(path, [&](std::wstring_view element, bool last) {
    if (!last) {
      node = FindChildNamed(node, element);
      return node != nullptr;
    }
    // The constant added first wins when names repeat.
    for (const ApiConst& c : node->m_constants)
      if (bvtext::SameName(c.value.Name(), element)) {
        found = &c;
        break;
      }
    return false;
  });
  if (!found) return false;
  out = *found;
  return true;
}

bool BvQuorvantApi::FindConstByPathA(const BvQuorvantApi* start, std::string_view utf8Path, ApiConst& out) {
  return FindConstByPath(start, Utf8ToUtf16(utf8Path), out);
}

// ---- directories --------------------------------------------------------------------------

namespace {

BvQuorvantApi::ApiConst MakeConst(const wchar_t* name, uint32_t type, const BVE_Value& value,
                                  const wchar_t* description) {
  BvQuorvantApi::ApiConst c;
  c.value = BVE_Var(name ? name : L"", type, value);
  c.value.SetFlags(bve::kVarConst | bve::kVarAssigned);
  // Only the pointer is kept, so the description must outlive the constant, as a string literal
  // does.
  c.description = description ? description : L"";
  return c;
}

}  // namespace

// The overload sets the stored type: 5 is kept as s32, 5u as u32 and 5.0 as float. Adding may move
// the directory's constants in memory, so references into Constants() do not survive it.
void BvQuorvantApiDir::AddConst(const wchar_t* name, int32_t value, const wchar_t* description) {
  m_constants.push_back(MakeConst(name, bve::kTypeS32, BVE_Value(value), description));
}

void BvQuorvantApiDir::AddConst(const wchar_t* name, uint32_t value, const wchar_t* description) {
  m_constants.push_back(MakeConst(name, bve::kTypeU32, BVE_Value(value), description));
}

void BvQuorvantApiDir::AddConst(const wchar_t* name, double value, const wchar_t* description) {
  m_constants.push_back(MakeConst(name, bve::kTypeFloat, BVE_Value(value), description));
}

// Builds the constant itself because the text goes through BVE_Var's string constructor, which
// leaves the name to be set afterwards.
void BvQuorvantApiDir::AddConst(const wchar_t* name, const std::string& value, const wchar_t* description) {
  ApiConst c;
  c.value = BVE_Var(value);
  c.value.SetName(name ? name : L"");
  c.value.SetFlags(bve::kVarConst | bve::kVarAssigned);
  c.description = description ? description : L"";
  m_constants.push_back(std::move(c));
}

// Deletes the nodes while the object is still a whole root; the base destructor then finds no
// children left.
BvQuorvantApiRoot::~BvQuorvantApiRoot() { DeleteDescendants(); }

// ---- calls --------------------------------------------------------------------------------

BvQuorvantApiLeaf::BvQuorvantApiLeaf(BvQuorvantApi* parent, const wchar_t* name, const wchar_t* description,
                                     std::string className, uint32_t resultType, std::vector<ApiParam> params)
    : BvQuorvantApi(parent, name, description), m_className(std::move(className)), m_result(resultType) {
  // The table is a member of the base class, so it is assigned here and cannot stand in the
  // initialiser list.
  m_params = std::move(params);
}

const BvQuorvantApi::ApiParam* BvQuorvantApiLeaf::GetParams(uint32_t& count) const {
  count = uint32_t(m_params.size());
  return m_params.empty() ? nullptr : m_params.data();
}

// Param answers null past the table, so for a call with two parameters index 2 gives type 0, empty
// texts and false in these methods.
uint32_t BvQuorvantApiLeaf::GetParamType(uint32_t i) const { return Param(i) ? Param(i)->type : 0; }
std::wstring BvQuorvantApiLeaf::GetParamName(uint32_t i) const { return Param(i) ? Param(i)->name : L""; }
std::wstring BvQuorvantApiLeaf::GetParamDesc(uint32_t i) const { return Param(i) ? Param(i)->description : L""; }
std::wstring BvQuorvantApiLeaf::GetParamDefault(uint32_t i) const {
  return Param(i) ? Param(i)->defaultText : L"";
}
bool BvQuorvantApiLeaf::IsParamByRef(uint32_t i) const { return Param(i) && Param(i)->byRef; }
bool BvQuorvantApiLeaf::IsParamInput(uint32_t i) const { return Param(i) && Param(i)->input; }

// Asks the registration table itself, under its lock, and neither uses nor refreshes the perform
// the leaf has kept.
bool BvQuorvantApiLeaf::HasPerform() const { return bool(bvapi::FindPerform(m_className)); }

namespace bvapi {
namespace {

// Changes with every registration, under the table's lock; never 0, the
// generation of a call that has not looked its perform up yet. Constant
// initialised, so every call reads it without a guard.
constinit std::atomic<uint32_t> g_performGeneration{1};

}  // namespace

// A registration as calls keep it: the entry and, for a perform under a
// hold, the way it runs (by the number of its locks).
struct KeptPerform {
  // The tree's own arguments first, in their registers, so that it hands
  // them on as they are.
  using RunHeld = BVE_Var& (*)(const BvQuorvantApiLeaf& node, BVE_Var& result, BVE_Core& runtime, int32_t argc,
                               BVE_Cell* argv, const KeptPerform& kept);
  // A copy made by SetPerform, in which a single lock always stands as the hold's first.
  PerformEntry entry;
  // Null means the entry has no hold, and RunKept then calls the perform directly.
  RunHeld runHeld = nullptr;
};

namespace {

// One lock of a hold, taken for a scope; nothing for null.
class HeldLock {
 public:
  explicit HeldLock(TimedLock* lock) : lock_(lock) {
    if (lock_) lock_->Lock();
  }
  // Runs on an exception too, so a perform that throws does not leave its lock held.
  ~HeldLock() {
    if (lock_) lock_->Unlock();
  }
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;

 private:
  TimedLock* lock_;
};

// A perform under a hold of one lock or of two: each makes the call's
// record, takes the locks (the second looked for once the first is held)
// and runs the perform.
BVE_Var& RunHeldOnce(const BvQuorvantApiLeaf& node, BVE_Var& result, BVE_Core& runtime, int32_t argc,
                     BVE_Cell* argv, const KeptPerform& kept) {
  // The record comes before the locks because the hold's functions find their lock from it.
  const Call call(node, result, runtime, argc, argv);
  const HeldLock held(kept.entry.hold.first(call));
  return kept.entry.fn(call);
}

BVE_Var& RunHeldTwice(const BvQuorvantApiLeaf& node, BVE_Var& result, BVE_Core& runtime, int32_t argc,
                      BVE_Cell* argv, const KeptPerform& kept) {
  const Call call(node, result, runtime, argc, argv);
  const HeldLock first(kept.entry.hold.first(call));
  // Declared after the first, so it is released before it.
  const HeldLock second(kept.entry.hold.second(call));
  return kept.entry.fn(call);
}

// Runs a kept perform. Without a hold (the component, property and input
// calls, the ones macros make most) the record is made here and the tree
// calls the perform itself; under one, the tree hands its arguments on to
// the way the hold runs.
[[gnu::always_inline]] inline BVE_Var& RunKept(const KeptPerform& kept, const BvQuorvantApiLeaf& node,
                                               BVE_Var& result, BVE_Core& runtime, int32_t argc, BVE_Cell* argv) {
  if (kept.runHeld) [[unlikely]]
    return kept.runHeld(node, result, runtime, argc, argv, kept);
  const Call call(node, result, runtime, argc, argv);
  return kept.entry.fn(call);
}

// The registered perform of a class name, or null.
const KeptPerform* FindKeptPerform(std::string_view className);

}  // namespace
}  // namespace bvapi

BVE_Var& BvQuorvantApiLeaf::Perform(BVE_Var& result, BVE_Core& runtime, int32_t argc, BVE_Cell* argv) {
  // Every perform starts from an empty result; the machine's call hands over
  // one that is empty already. The kept generation is read before the kept
  // perform: a perform stored before its generation is seen with it.
  const uint32_t generation = bvapi::g_performGeneration.load(std::memory_order_acquire);
  // A new leaf holds generation 0, which the shared number never takes, so its first call always
  // goes to the lookup.
  const bool current = m_performGeneration.load(std::memory_order_acquire) == generation;
  const bvapi::KeptPerform* perform = m_perform.load(std::memory_order_acquire);
  // The fields are joined so that one comparison tests them all. An empty result has port -1,
  // which becomes 0xFFFFFFFF and wraps to 0 when one is added; port 0 would give 1 and count as
  // not empty.
  if ((result.Type() | result.DimCount() | result.Flags() | result.Id() | (uint32_t(result.Port()) + 1u)) != 0 ||
      result.Buffer().HasStorage() || !result.Name().empty() || !current || !perform) [[unlikely]]
    return PerformAfresh(result, runtime, argc, argv, current, generation);
  return bvapi::RunKept(*perform, *this, result, runtime, argc, argv);
}

// Leaves out Perform's test for an empty result. A caller whose result may still hold something
// must use Perform, since the fast path here hands it on unchanged.
BVE_Var& BvQuorvantApiLeaf::Call(BVE_Var& result, BVE_Core& engine, int32_t count, BVE_Cell* args) {
  const uint32_t generation = bvapi::g_performGeneration.load(std::memory_order_acquire);
  const bool current = m_performGeneration.load(std::memory_order_acquire) == generation;
  const bvapi::KeptPerform* perform = m_perform.load(std::memory_order_acquire);
  if (current && perform) [[likely]]
    return bvapi::RunKept(*perform, *this, result, engine, count, args);
  return PerformAfresh(result, engine, count, args, current, generation);
}

BVE_Var& BvQuorvantApiLeaf::PerformAfresh(BVE_Var& result, BVE_Core& runtime, int32_t argc, BVE_Cell* argv,
                                          bool current, uint32_t generation) {
  if ((result.Type() | result.DimCount() | result.Flags() | result.Id() | (uint32_t(result.Port()) + 1u)) != 0 ||
      result.Buffer().HasStorage() || !result.Name().empty())
    result = BVE_Var();
  const bvapi::KeptPerform* perform = m_perform.load(std::memory_order_acquire);
  if (!current) {
    perform = bvapi::FindKeptPerform(m_className);
    // A null is kept as well: a call without a perform then raises its error without another
    // search until the next registration.
    m_perform.store(perform, std::memory_order_release);
    // Stores the generation read before the search, not the present one. If it was 4 and a
    // registration made it 5 meanwhile, the leaf keeps 4, differs from 5 and searches again on its
    // next call.
    m_performGeneration.store(generation, std::memory_order_release);
  }
  // The throw must not return, because the next line dereferences perform.
  if (!perform) BVE_ThrowDetail(bve::kErrDllCall, int32_t(txt::kLibraryCallFailed), GetFullPath(this));
  return bvapi::RunKept(*perform, *this, result, runtime, argc, argv);
}

// ---- performs -----------------------------------------------------------------------------

namespace bvapi {
namespace {

struct PerformTable {
  // Guards both containers below: lookups share it, SetPerform holds it alone.
  std::shared_mutex lock;
  std::unordered_map<std::string, const KeptPerform*> byClass;
  // Every registration ever made, never freed: a call may still run the one
  // it kept while a registration replaces it.
  std::deque<KeptPerform> kept;
};

// Built on first use, so registrars that run during static initialisation find a table whatever
// the order of the source files.
PerformTable& Performs() {
  static PerformTable table;
  return table;
}

const KeptPerform* FindKeptPerform(std::string_view className) {
  PerformTable& table = Performs();
  std::shared_lock hold(table.lock);
  const auto it = table.byClass.find(std::string(className));
  // The pointer stays good after the lock is released, because entries in kept are neither removed
  // nor changed.
  return it == table.byClass.end() ? nullptr : it->second;
}

// Goes depth first in sibling order, so the paths come out in the order of the tree.
void CollectWithout(const BvQuorvantApi* node, std::vector<std::wstring>& out) {
  for (const BvQuorvantApi* child = node->FirstChild(); child; child = child->NextSibling()) {
    if (const auto* leaf = dynamic_cast<const BvQuorvantApiLeaf*>(child)) {
      if (!leaf->HasPerform()) out.push_back(BvQuorvantApi::GetFullPath(leaf));
    }
    CollectWithout(child, out);
  }
}

}  // namespace

PerformRegistrar::PerformRegistrar(Hold familyHold, std::initializer_list<Entry> performs) {
  // An entry with ownHold set uses its own hold, even an empty one; the others share the family's.
  // Names listed twice end with the later entry.
  for (const Entry& e : performs) SetPerform(e.className, PerformEntry{e.perform, e.ownHold ? e.hold : familyHold});
}

PerformEntry FindPerform(std::string_view className) {
  const KeptPerform* kept = FindKeptPerform(className);
  return kept ? kept->entry : PerformEntry();
}

// Registers a perform or replaces the earlier one; an empty entry removes the name. Calls already
// running finish with the entry they hold.
void SetPerform(std::string_view className, const PerformEntry& perform) {
  PerformTable& table = Performs();
  std::unique_lock hold(table.lock);
  if (perform) {
    // A hold of one lock is kept as its first.
    PerformEntry entry = perform;
    if (!entry.hold.first) std::swap(entry.hold.first, entry.hold.second);
    // No lock gives null, one gives RunHeldOnce, two give RunHeldTwice. This relies on the swap
    // above: with only a second lock set, the choice would otherwise be null and the lock would
    // not be taken.
    const KeptPerform::RunHeld runHeld =
        !entry.hold.first ? nullptr : !entry.hold.second ? &RunHeldOnce : &RunHeldTwice;
    // A deque leaves its elements in place when it grows at the end, so the pointers held by the
    // map and the leaves stay valid; a vector would move them.
    table.kept.push_back(KeptPerform{entry, runHeld});
    table.byClass[std::string(className)] = &table.kept.back();
  } else {
    table.byClass.erase(std::string(className));
  }
  // Still under the table's lock, so two registrations cannot take the same number and the relaxed
  // read is enough. The release store lets a call that sees the new number see the new entry too.
  uint32_t next = g_performGeneration.load(std::memory_order_relaxed) + 1;
  // After 0xFFFFFFFF the sum wraps to 0, the mark of a leaf that has not searched yet, so 1 is
  // used instead.
  if (next == 0) next = 1;
  g_performGeneration.store(next, std::memory_order_release);
}

uint32_t PerformGeneration() { return g_performGeneration.load(std::memory_order_acquire); }

// Lists full paths, hidden calls included, as the table stands at the time; each leaf is looked up
// separately.
std::vector<std::wstring> CallsWithoutPerform() {
  std::vector<std::wstring> out;
  CollectWithout(&BvQuorvantApiRoot::Get(), out);
  return out;
}

}  // namespace bvapi
