/*
 * Checks the table that binds keys to component events or to expressions: its XML form, lookup and
 * removal, the dispatch of key events, and the lists offered to a dialog. A small tree of fake
 * components sits behind the global component services; its two events answer how many key actions
 * a component has and what each is called. The fixture builds that tree and installs it before a
 * test, and takes it out afterwards. Load and Store pass a map through a real archive, with the
 * same Serialize call for both directions.
 */
#include "flowchart/model/keymap.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <set>

#include "archive/archive.h"
#include "expression/values/var.h"
#include "support/scoped_install.h"
#include "uiseam/appmessagebox.h"

namespace {

// A panel of components as the component manager would show it.
class FakeComponent : public bve::ComponentView {
 public:
  FakeComponent(uint32_t handle, std::wstring path, bool component, bool root)
      : m_handle(handle), m_path(std::move(path)), m_component(component), m_root(root) {}

  // The parent owns the child; the returned pointer and the sibling links are plain pointers that
  // last as long as the tree. The link has to be set before push_back, while back() is still the
  // previous child.
  FakeComponent* Add(std::unique_ptr<FakeComponent> child) {
    child->m_parent = this;
    FakeComponent* c = child.get();
    if (!m_children.empty()) m_children.back()->m_next = c;
    m_children.push_back(std::move(child));
    return c;
  }

  // Without a dot rfind gives npos, and npos + 1 wraps to 0, so the whole path is the name:
  // "kb1.inner" gives "inner", "lamp" gives "lamp".
  std::wstring GetName() const override { return m_path.substr(m_path.rfind(L'.') + 1); }
  uint32_t GetHandle() const override { return m_handle; }
  BVE_Core* GetRuntime() override { return nullptr; }
  std::wstring GetPath() const override { return m_path; }
  // The top component: the child of the panel root on the way up.
  bve::ComponentView* GetTopComponent() override {
    // The climb stops below the root whatever it finds there: kb1.inner ends at kb1, but
    // folder.kb2 ends at folder, which is not a component. A node without a parent returns itself.
    FakeComponent* c = this;
    while (c->m_parent && !c->m_parent->m_root) c = c->m_parent;
    return c;
  }
  bool IsComponent() const override { return m_component; }
  bool IsRoot() const override { return m_root; }
  bve::ComponentView* FirstChild() const override {
    return m_children.empty() ? nullptr : m_children.front().get();
  }
  bve::ComponentView* NextSibling() const override { return m_next; }

  // What the component's "MappingKeys" answers (nothing: no macro) and
  // the names its "MappingName" gives.
  bool handlesKeys = false;
  // Kept apart from names.size(), so a component can announce more actions than it has names for,
  // or a negative number of them.
  int64_t count = 0;
  std::vector<std::string> names;

 private:
  uint32_t m_handle;
  std::wstring m_path;
  bool m_component, m_root;
  FakeComponent* m_parent = nullptr;
  FakeComponent* m_next = nullptr;
  std::vector<std::unique_ptr<FakeComponent>> m_children;
};

class FakeServices : public bve::ComponentTree {
 public:
  // The values only have to differ from each other and from 0, which FindEvent returns for an
  // unknown event.
  static constexpr EventId kCount = 11, kName = 12;

  FakeComponent* FromHandle(uint32_t handle) override {
    return Find(root.get(), [&](FakeComponent* c) { return c->GetHandle() == handle; });
  }
  FakeComponent* FromPath(const std::wstring& path) override {
    // Counted so that a test can tell a lookup by path from one served by a cached handle.
    ++pathLookups;
    return Find(root.get(), [&](FakeComponent* c) { return c->GetPath() == path; });
  }
  bve::ComponentView* Root() override { return root.get(); }
  EventId FindEvent(const std::wstring& group, const std::wstring& name) override {
    if (group != L"Keyboard") return 0;
    return name == L"MappingKeys" ? kCount : name == L"MappingName" ? kName : 0;
  }
  // False means that nobody answered, which differs from an answer of 0: a component without
  // handlesKeys leaves result untouched.
  bool SendWithResult(EventId event, uint32_t handle, BVE_Var& result) override {
    FakeComponent* c = FromHandle(handle);
    if (event != kCount || !c || !c->handlesKeys) return false;
    result = BVE_Var(int(c->count));
    return true;
  }
  // The name travels back through args[1]. The caller fills it with a default such as "Action 1"
  // beforehand, and the handler overwrites it in place; an index past the names leaves the default
  // standing. Types and flags of both arguments are compared exactly, so a change in how the
  // caller builds them fails here.
  bool SendRaw(EventId event, uint32_t handle, BVE_Var* args, uint32_t count) override {
    FakeComponent* c = FromHandle(handle);
    if (event != kName || !c || count != 2) return false;
    const uint32_t i = uint32_t(args[0].GetUnsigned(0, false));
    EXPECT_EQ(args[0].Type(), 0x420u);
    EXPECT_EQ(args[1].Type(), 0x20000208u);
    EXPECT_EQ(args[1].Flags() & 0x510u, 0x510u);
    EXPECT_EQ(args[1].ToString(), "Action " + std::to_string(i));
    ++nameRequests;
    if (i < c->names.size()) args[1].SetString(c->names[i]);
    return true;
  }

  // Depth first: a node, then its children, then its next siblings. The first match wins if a
  // handle or path occurs twice, and a null start, as for an empty tree, gives null. The casts
  // hold because Add accepts nothing but FakeComponent.
  static FakeComponent* Find(FakeComponent* c, const std::function<bool(FakeComponent*)>& match) {
    for (; c; c = static_cast<FakeComponent*>(c->NextSibling())) {
      if (match(c)) return c;
      if (FakeComponent* f = Find(static_cast<FakeComponent*>(c->FirstChild()), match)) return f;
    }
    return nullptr;
  }

  std::unique_ptr<FakeComponent> root;
  int pathLookups = 0;
  int nameRequests = 0;
};

// panel (the root, not a component itself) -> kb1 (keys "Up", "") -> inner (keys "In")
//              -> lamp (no keys)
//              -> folder (not a component) -> kb2 (keys "Go")
class KeyMapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    installs.Add(&SetMessageBoxBackend, &boxes);
    services.root = std::make_unique<FakeComponent>(1, L"panel", false, true);
    // Paths are given in full, because the fake does not derive them from the parent; a child's
    // path has to start with that of the node it is added to.
    kb1 = services.root->Add(std::make_unique<FakeComponent>(10, L"kb1", true, false));
    inner = kb1->Add(std::make_unique<FakeComponent>(11, L"kb1.inner", true, false));
    lamp = services.root->Add(std::make_unique<FakeComponent>(20, L"lamp", true, false));
    FakeComponent* folder = services.root->Add(std::make_unique<FakeComponent>(30, L"folder", false, false));
    kb2 = folder->Add(std::make_unique<FakeComponent>(31, L"folder.kb2", true, false));
    Offer(kb1, 2, {"Up", ""});
    Offer(inner, 1, {"In"});
    Offer(kb2, 1, {"Go"});
    installs.Add(bve::GetServices().components, &services);
  }
  // Takes the fakes out of the global services while the fixture's members still exist.
  void TearDown() override { installs.Clear(); }
  static void Offer(FakeComponent* c, int64_t count, std::vector<std::string> names) {
    c->handlesKeys = true;
    c->count = count;
    c->names = std::move(names);
  }
  // Returns void because the ASSERT macros need it. A failed one leaves only this function, so the
  // calling test goes on with a map that was not loaded.
  static void Load(PMKeyMap& map, const std::string& xml) {
    CBvArchive ar;
    ASSERT_TRUE(ar.AttachBuffer(("<root><keymap>" + xml + "</keymap></root>").c_str(), CBvArchive::kLoad));
    CBvArchiveBlock block(ar, "keymap");
    ASSERT_TRUE(block.IsOpen());
    map.Serialize(ar);
  }
  // Goes through a file, named after the process id so that test processes running side by side do
  // not overwrite each other's output. It returns a value, so it can use EXPECT but not ASSERT.
  static std::string Store(PMKeyMap& map) {
    const auto path =
        std::filesystem::temp_directory_path() / ("bv_keymap_" + std::to_string(::getpid()) + ".xml");
    {
      CBvArchive ar;
      ar.EnableFileAccess();
      EXPECT_TRUE(ar.Open(path.string(), CBvArchive::kStore));
      {
        // The inner scope ends the block before Close, so that the keymap element is complete when
        // the file is closed.
        CBvArchiveBlock block(ar, "keymap");
        map.Serialize(ar);
      }
      ar.Close();
    }
    std::ifstream in(path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    std::filesystem::remove(path);
    return text;
  }
  static std::vector<std::wstring> Actions(const PMKeyMap::MapCell& cell) {
    std::vector<std::wstring> out;
    for (const Calculation& a : cell.actions) out.push_back(a.GetText());
    return out;
  }

  FakeServices services;
  FakeComponent *kb1 = nullptr, *inner = nullptr, *lamp = nullptr, *kb2 = nullptr;
  HeadlessMessageBox boxes;
  testsupport::InstallList installs;
};

TEST_F(KeyMapTest, ArchiveFormReadsBindingsAndWritesThemBackInChainOrder) {
  PMKeyMap map;
  map.SetCell({65, 0}, PMKeyMap::MapCell{});  // replaced by the load
  Load(map,
       "<key code='65'><exp exp='x = 1'/></key>"
       "<key code='65' flags='0'><exp exp='x = 2'/></key>"  // the first one wins
       "<key code='0x42' flags='3'><event path='kb1' index='1'/></key>"
       "<key code='67'><event path='lamp'/></key>"
       "<key code='68' flags='4'><exp exp='a = 1'/><exp exp='b = a +'/><exp exp='c = 3'/></key>"
       "<key code='0'><exp exp='x = 9'/></key>"  // no key
       "<key code='69'/>"                        // nothing to do
       "<key code='-1' flags='1'><event path='kb2' index='0x0'/></key>");
  // Eight entries are read and three dropped: the second 65, the code 0 and the 69 without an
  // event or expression.
  ASSERT_EQ(map.GetCount(), 5);

  struct Case {
    PMKeyMap::MapKey key;
    const wchar_t* path;
    int32_t index;
    std::vector<std::wstring> actions;
  };
  // Codes and indexes are read as decimal or 0x numbers, and -1 becomes 0xFFFFFFFF as an unsigned
  // code. Missing flags give 0 and a missing index gives -1. The incomplete "b = a +" is kept as
  // text, along with the action after it.
  const Case cases[] = {
      {{65, 0}, L"", -1, {L"x = 1"}},    {{0x42, 3}, L"kb1", 1, {}},
      {{67, 0}, L"lamp", -1, {}},        {{68, 4}, L"", -1, {L"a = 1", L"b = a +", L"c = 3"}},
      {{0xFFFFFFFFu, 1}, L"kb2", 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key.code);
    const PMKeyMap::MapCell* cell = map.FindCell(c.key);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->path, c.path);
    EXPECT_EQ(cell->index, c.index);
    EXPECT_EQ(Actions(*cell), c.actions);
    EXPECT_EQ(cell->code, c.key.code);
    EXPECT_EQ(cell->flags, c.key.flags);
  }
  EXPECT_EQ(map.FindCell({66, 0}), nullptr);

  const std::string text = Store(map);
  // Loading and storing together show a single box, although the map holds four expressions.
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  EXPECT_EQ(boxes.Boxes()[0].text, L"Critical error");
  // The writing order is the table's: chain by chain.
  std::vector<std::string> expected;
  // Starts below the lowest chain number, so that a first cell in chain 0 passes.
  int lastChain = -1;
  map.ForEachCell([&](const PMKeyMap::MapCell& cell) {
    const PMKeyMap::MapKey key = cell.Key();
    // The hash covers the bytes of the whole key, so the same code with other flags may land in
    // another chain. Several cells can share a chain, hence the comparison allows equal numbers.
    const int chain = int(BvHashBytes(&key, sizeof key) % kBvHashChains);
    EXPECT_GE(chain, lastChain);
    lastChain = chain;
    // The code is written as an unsigned number: the entry read as -1 has to come out as
    // 4294967295.
    expected.push_back("code='" + std::to_string(cell.code) + "'");
  });
  // Each search starts at the previous hit, so a code written too early is not found and the order
  // is really checked.
  size_t at = 0;
  for (const std::string& code : expected) {
    const size_t p = text.find(code, at);
    ASSERT_NE(p, std::string::npos) << code << " in order in\n" << text;
    at = p;
  }
  EXPECT_NE(text.find("<event path='lamp' />"), std::string::npos) << "no index for -1: " << text;
  EXPECT_NE(text.find("<event path='kb1' index='1' />"), std::string::npos) << text;
  EXPECT_NE(text.find("<exp exp='a = 1' />\n<exp exp='b = a +' />\n<exp exp='c = 3' />"), std::string::npos)
      << text;
  // Flags of 0 are left out, just as a missing attribute is read as 0.
  EXPECT_EQ(text.find("flags='0'"), std::string::npos) << text;

  // Read back, the same bindings; an empty map writes no key.
  PMKeyMap again;
  const size_t open = text.find("<keymap >"), close = text.find("</keymap>");
  ASSERT_NE(open, std::string::npos) << text;
  // Load adds its own keymap element, so only the content may be passed on. "<keymap >" has 9
  // characters: the content starts at open + 9 and runs for close - open - 9.
  Load(again, text.substr(open + 9, close - open - 9));
  EXPECT_EQ(again.GetCount(), map.GetCount());
  EXPECT_EQ(Actions(*again.FindCell({68, 4})), Actions(*map.FindCell({68, 4})));
  PMKeyMap empty;
  EXPECT_EQ(Store(empty).find("<key "), std::string::npos);
}

TEST_F(KeyMapTest, CellsAreStoredByKeyAndRemovedByPath) {
  PMKeyMap map;
  auto cell = [](uint32_t code, const wchar_t* path) {
    PMKeyMap::MapCell c;
    c.code = code;
    c.path = path;
    c.name = L"shown";
    return c;
  };
  // AddCell refuses a taken key and leaves the old cell alone, while SetCell replaces it. That is
  // why the path stays "a.b" at first and becomes "a.b.c" only through SetCell.
  EXPECT_TRUE(map.AddCell({1, 0}, cell(1, L"a.b")));
  EXPECT_FALSE(map.AddCell({1, 0}, cell(1, L"other"))) << "the key is taken";
  EXPECT_EQ(map.FindCell({1, 0})->path, L"a.b");
  EXPECT_EQ(map.FindCell({1, 0})->name, L"shown");
  EXPECT_EQ(map.SetCell({1, 0}, cell(1, L"a.b.c"))->path, L"a.b.c");
  // This form takes the key from the cell itself. Code 0 counts as no key, so nothing is stored
  // and the result is null, which callers have to expect.
  EXPECT_EQ(map.SetCell(cell(0, L"none")), nullptr) << "no key";
  ASSERT_NE(map.SetCell(cell(2, L"A.B")), nullptr);
  map.SetCell(cell(3, L"a.bc"));
  map.SetCell(cell(4, L"a"));
  map.SetCell(cell(5, L"x.a.b"));
  EXPECT_EQ(map.GetCount(), 5);

  // The match is made from the start of the path, by whole names and without regard to case. "A.B"
  // equals the path and "a.b.c" continues it after a dot, so both go; "a.bc" has no dot there and
  // "x.a.b" does not start with it.
  map.RemoveCellsOfPath(L"a.b");
  EXPECT_EQ(map.FindCell({1, 0}), nullptr) << "below the path";
  EXPECT_EQ(map.FindCell({2, 0}), nullptr) << "the path itself, in another case";
  EXPECT_NE(map.FindCell({3, 0}), nullptr) << "merely the same letters";
  EXPECT_NE(map.FindCell({4, 0}), nullptr) << "above the path";
  EXPECT_NE(map.FindCell({5, 0}), nullptr);
  map.RemoveAllCells();
  EXPECT_EQ(map.GetCount(), 0);

  // Key events: keypad digits bind as digits; Ctrl 1, Shift 2, Alt 4.
  struct KeyCase {
    uint32_t vk;
    bool ctrl, shift, alt;
    uint32_t code, flags;
  };
  // Keypad digits move down by 48: 96 becomes 48 and 105 becomes 57. 106 is just past them and
  // stays as it is. The flags add up: Ctrl and Shift give 1 + 2 = 3, Ctrl and Alt 1 + 4 = 5.
  for (const KeyCase& k : {KeyCase{96, false, false, false, 48, 0}, KeyCase{105, true, true, false, 57, 3},
                           KeyCase{106, false, false, true, 106, 4}, KeyCase{65, true, false, true, 65, 5}}) {
    const PMKeyMap::MapKey key = PMKeyMap::KeyFor(k.vk, k.ctrl, k.shift, k.alt);
    EXPECT_EQ(key.code, k.code) << k.vk;
    EXPECT_EQ(key.flags, k.flags) << k.vk;
  }
}

TEST_F(KeyMapTest, KeyEventsReachTheComponentOrRunTheActions) {
  PMKeyMap map;
  Load(map,
       "<key code='49'><event path='kb1' index='1'/></key>"
       "<key code='50' flags='2'><event path='lamp'/></key>"
       "<key code='51'><event path='gone'/><exp exp='x = 1'/></key>");
  struct Case {
    uint32_t vk;
    bool shift, down;
    uint32_t handle;
    const wchar_t* group;
    const wchar_t* event;
    int32_t index;
  };
  // The index chooses the event: 0 or more would name a key action, sent as KeyMapDown or
  // KeyMapUp, while -1 stands for a mouse click, sent as Click or Release. If the path does not
  // resolve, the handle is 0 and both names are empty strings, not null, since they are turned
  // into wstrings below.
  const Case cases[] = {
      {97, false, true, 10, L"Keyboard", L"KeyMapDown", 1},  // keypad 1 is "1"
      {49, false, false, 10, L"Keyboard", L"KeyMapUp", 1},
      {50, true, true, 20, L"Mouse", L"Click", -1},
      {50, true, false, 20, L"Mouse", L"Release", -1},
      {51, false, true, 0, L"", L"", -1},  // no component: the actions run
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.vk);
    const PMKeyMap::KeyDispatch d = map.Dispatch(PMKeyMap::KeyFor(c.vk, false, c.shift, false), c.down);
    ASSERT_NE(d.cell, nullptr);
    EXPECT_EQ(d.handle, c.handle);
    EXPECT_EQ(std::wstring(d.group), c.group);
    EXPECT_EQ(std::wstring(d.event), c.event);
    EXPECT_EQ(d.index, c.index);
  }
  // The binding for 51 has both a path that leads nowhere and an expression; the cell is still
  // returned, so its caller can get at the action.
  EXPECT_EQ(map.Dispatch(PMKeyMap::KeyFor(51, false, false, false), true).cell->actions.size(), 1u);
  // Flags are part of the key, so 50 bound with Shift is not found without it, and the null cell
  // reports that nothing is bound.
  EXPECT_EQ(map.Dispatch(PMKeyMap::KeyFor(50, false, false, false), true).cell, nullptr) << "without Shift";
}

TEST_F(KeyMapTest, ComponentsResolveByHandleElseByPath) {
  PMKeyMap::MapCell cell;
  cell.path = L"kb1.inner";
  EXPECT_EQ(cell.GetComponent(false), inner);
  EXPECT_EQ(cell.handle, 11u) << "the handle is cached";
  // With true the result is the top component above the one found, here kb1 for kb1.inner.
  EXPECT_EQ(cell.GetComponent(true), kb1);
  const int lookups = services.pathLookups;
  EXPECT_EQ(cell.GetComponent(false), inner);
  EXPECT_EQ(services.pathLookups, lookups) << "the cached handle serves";

  cell.handle = 999;  // stale: found again by the path
  EXPECT_EQ(cell.GetComponent(false), inner);
  EXPECT_EQ(cell.handle, 11u);
  // Neither the handle nor the path leads anywhere now, so the result is null and not some earlier
  // component.
  cell.handle = 999;
  cell.path = L"gone";
  EXPECT_EQ(cell.GetComponent(false), nullptr);
  // Without a component tree there is nothing to search, so even a valid path has to give null
  // instead of a crash.
  testsupport::ScopedInstall noTree(bve::GetServices().components, nullptr);
  cell.path = L"kb1";
  EXPECT_EQ(cell.GetComponent(false), nullptr);
}

TEST_F(KeyMapTest, KeyboardComponentsOfferTheirActions) {
  PMKeyMap::CustomKeysMap offers;
  PMKeyMap::CollectCustomKeys(offers);
  // kb1's offers include the component inside it; the folder is no
  // component, so kb2 is found below it; the lamp offers nothing.
  ASSERT_EQ(offers.size(), 2u);
  // The map is keyed by the handle of the component where the collecting began, and its list
  // starts with that component, followed by those inside it.
  const PMKeyMap::CustomKeysList& first = offers.at(10);
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(first[0].handle, 10u);
  // The fake answers index 1 with an empty name, which replaces the default in the argument.
  // "Action 1" still comes out, so an empty answer has to be turned back into the default.
  EXPECT_EQ(first[0].names, (std::vector<std::wstring>{L"Up", L"Action 1"}));
  EXPECT_EQ(first[1].handle, 11u);
  EXPECT_EQ(first[1].names, std::vector<std::wstring>{L"In"});
  ASSERT_EQ(offers.at(31).size(), 1u);
  EXPECT_EQ(offers.at(31)[0].names, std::vector<std::wstring>{L"Go"});

  struct NameCase {
    uint32_t handle;
    int32_t index;
    const wchar_t* name;
  };
  // An empty name is the answer for an index at or past the count (2 of 2), for -1, for a
  // component without key actions (20) and for a handle that does not exist (77).
  for (const NameCase& c : {NameCase{10, 0, L"Up"}, NameCase{10, 1, L"Action 1"}, NameCase{10, 2, L""},
                            NameCase{10, -1, L""}, NameCase{20, 0, L""}, NameCase{77, 0, L""}}) {
    EXPECT_EQ(GetKeyMappingName(c.handle, c.index), c.name) << c.handle << " " << c.index;
  }

  // A count that is negative or beyond reason asks no names without end.
  for (int64_t count : {int64_t(-1), int64_t(0x7FFFFFFF)}) {
    Offer(lamp, count, {});
    // Set back to zero for each round, because earlier collecting has already raised the counter.
    services.nameRequests = 0;
    PMKeyMap::CustomKeysList list;
    PMKeyMap::CollectComponentKeys(20, list);
    EXPECT_LE(services.nameRequests, int(bvflow::kMaxKeyActions)) << count;
    // A negative count adds no entry at all, whereas a huge one is cut to the limit and still
    // yields an entry.
    EXPECT_EQ(list.empty(), count < 0) << count;
  }
}

TEST_F(KeyMapTest, DialogListGroupsByTopComponentAndUpdatesBindings) {
  PMKeyMap::CustomKeysMap offers;
  PMKeyMap::CollectCustomKeys(offers);
  // The offers alone give four cells without a key: Up, Action 1, In and Go. Binding 70 fills one
  // of them, while 71, 72 and 73 each add a cell, which makes the seven rows below.
  PMKeyMap::CellList list;
  PMKeyMap::AddCellsToList(list, offers);

  PMKeyMap map;
  auto bind = [&](uint32_t code, const wchar_t* path, int32_t index) {
    PMKeyMap::MapCell c;
    c.code = code;
    c.path = path;
    c.index = index;
    map.SetCell(c);
  };
  bind(70, L"kb1", 1);         // updates the offered cell
  bind(71, L"kb1.inner", -1);  // a click: after the actions of its group
  bind(72, L"nowhere", 0);     // does not resolve: at the end
  // This cell has no path, only an expression, so like the one for "nowhere" it has no component
  // to be grouped under.
  PMKeyMap::MapCell action;
  action.code = 73;
  action.actions.emplace_back();
  action.actions.back().Check(L"x = 1", bve::ExprMode::kAssign, false);
  map.SetCell(action);
  map.AddAllCellsToList(list);

  struct Row {
    uint32_t handle;
    int32_t index;
    uint32_t code;
    const wchar_t* name;
  };
  std::vector<Row> rows;
  // The rows hold pointers into the names of the list's cells, so they may be used only while
  // those cells stay unchanged.
  for (const PMKeyMap::MapCell& c : list) rows.push_back({c.handle, c.index, c.code, c.name.c_str()});
  // Unresolved cells trail in the order they came (the table's order).
  ASSERT_EQ(rows.size(), 7u);
  const Row expected[] = {
      {10, 0, 0, L"Up"}, {10, 1, 70, L"Action 1"}, {11, 0, 0, L"In"}, {11, -1, 71, L""}, {31, 0, 0, L"Go"},
  };
  for (size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(rows[i].handle, expected[i].handle);
    EXPECT_EQ(rows[i].index, expected[i].index);
    EXPECT_EQ(rows[i].code, expected[i].code);
    EXPECT_EQ(std::wstring(rows[i].name), expected[i].name);
  }
  // Compared as a set, because whether 72 or 73 comes first depends on the hash chains and not on
  // the order of binding.
  std::set<uint32_t> trailing = {rows[5].code, rows[6].code};
  EXPECT_EQ(trailing, (std::set<uint32_t>{72, 73}));
  // The offered cell got the path of its component with the binding.
  EXPECT_EQ(std::next(list.begin())->path, L"kb1");
  // This cell has no key of its own and carries the path all the same.
  EXPECT_EQ(list.begin()->path, L"kb1");

  // The same component and action again without a key keeps the key.
  PMKeyMap::MapCell again;
  again.handle = 10;
  again.index = 1;
  // Handle and index identify the entry, so no eighth cell appears and the result points at the
  // one in the list. Its code 70 is not overwritten by the missing one.
  PMKeyMap::MapCell* updated = PMKeyMap::AddCellToList(list, again);
  EXPECT_EQ(updated, &*std::next(list.begin()));
  EXPECT_EQ(updated->code, 70u);
  EXPECT_EQ(list.size(), 7u);
}

}  // namespace
