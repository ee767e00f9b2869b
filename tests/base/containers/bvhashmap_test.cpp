#include "base/containers/bvhashmap.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "base/containers/counted.h"

namespace {

using TextMap = BvHashMap<std::wstring, int>;

struct TextHashCase {
  std::wstring key;
  uint32_t hash;
  int chain;
};

// Worked by hand from h = h*32 + 0x7A57FE3D + c + (h >> 27), then ~(h + n):
//  ""    h = 0                      -> ~(0 + 0)          = 0xFFFFFFFF, % 37 = 6
//  "a"   h = 0x7A57FE3D + 0x61      = 0x7A57FE9E
//                                   -> ~(0x7A57FE9F)     = 0x85A80160, % 37 = 12
//  "ab"  h*32 = 0xF4AFFD3C0, wraps to 0x4AFFD3C0; h >> 27 = 0x0F
//        h = 0x4AFFD3C0 + 0x7A57FE3D + 0x62 + 0x0F = 0xC557D26E
//                                   -> ~(0xC557D270)     = 0x3AA82D8F, % 37 = 28
//  "abc" (given)                                         = 0xDAADB384, % 37 = 2
//  U+1F600 counts as the two units 0xD83D 0xDE00         = 0x3A8C5471, % 37 = 36
//  0x110000 is no character and counts as U+FFFD          = 0x85A701C4, % 37 = 29
const TextHashCase kTextHashes[] = {
    {L"", 0xFFFFFFFFu, 6},
    {L"a", 0x85A80160u, 12},
    {L"ab", 0x3AA82D8Fu, 28},
    {L"abc", 0xDAADB384u, 2},
    {std::wstring(1, static_cast<wchar_t>(0x1F600)), 0x3A8C5471u, 36},
    {std::wstring(1, static_cast<wchar_t>(0x110000)), 0x85A701C4u, 29},
};

TEST(BvHashMap, TextHashesAndChains) {
  for (const auto& c : kTextHashes) {
    SCOPED_TRACE(testing::Message() << "key length " << c.key.size());
    EXPECT_EQ(BvHashText(c.key), c.hash);
    BvTextHash piecewise;
    for (const wchar_t ch : c.key) piecewise.Add(ch);
    EXPECT_EQ(piecewise.Value(), c.hash);
    EXPECT_EQ(TextMap::ChainOf(c.hash), c.chain);
    TextMap m;
    m.Add(c.key, 1);
    EXPECT_EQ(m.GetChain(c.chain).count, 1);
    EXPECT_EQ(m.GetChain(c.chain).head->hash, c.hash);
  }
}

TEST(BvHashMap, PlainKeysHashTheirBytes) {
  // 4-byte keys, least significant byte first.
  EXPECT_EQ(BvHashBytes("\0\0\0\0", 4), 0xDB90871Au);
  using IntMap = BvHashMap<uint32_t, int>;
  struct Case {
    uint32_t key;
    uint32_t hash;
    int chain;
  };
  for (const Case& c : {Case{0, 0xDB90871Au, 36}, Case{1, 0xDB90071Au, 13}}) {
    EXPECT_EQ(IntMap::Hash(c.key), c.hash);
    EXPECT_EQ(IntMap::ChainOf(c.hash), c.chain);
  }
}

// Expected walk order: by chain, then by insertion.
std::vector<std::wstring> ReferenceOrder(const std::vector<std::wstring>& inserted) {
  std::vector<std::pair<int, size_t>> pos;
  for (size_t i = 0; i < inserted.size(); ++i) pos.push_back({TextMap::ChainOf(BvHashText(inserted[i])), i});
  std::stable_sort(pos.begin(), pos.end(), [](auto& a, auto& b) { return a.first < b.first; });
  std::vector<std::wstring> out;
  for (auto& p : pos) out.push_back(inserted[p.second]);
  return out;
}

template <class Map>
std::vector<typename Map::Key> Walk(const Map& m) {
  std::vector<typename Map::Key> out;
  for (auto it = m.Begin(); !it.AtEnd(); m.Next(it)) out.push_back(it.node->key);
  return out;
}

// Finds `n` keys of the form "k<i>" that fall into `chain`.
std::vector<std::wstring> KeysInChain(int chain, size_t n) {
  std::vector<std::wstring> out;
  for (int i = 0; out.size() < n; ++i) {
    std::wstring k = L"k" + std::to_wstring(i);
    if (TextMap::ChainOf(BvHashText(k)) == chain) out.push_back(k);
  }
  return out;
}

TEST(BvHashMap, WalkGoesByChainThenInsertion) {
  auto c13 = KeysInChain(13, 2);
  auto c2 = KeysInChain(2, 2);
  TextMap m;
  std::vector<std::wstring> inserted = {c13[1], c2[1], L"abc", c13[0], c2[0], L""};
  for (const auto& k : inserted) m.Add(k, 0);
  std::vector<std::wstring> expected = {c2[1], L"abc", c2[0], L"", c13[1], c13[0]};
  EXPECT_EQ(ReferenceOrder(inserted), expected);
  EXPECT_EQ(Walk(m), expected);
  std::vector<std::wstring> ranged;
  for (auto* n : m) ranged.push_back(n->key);
  EXPECT_EQ(ranged, expected);
}

TEST(BvHashMap, AddKeepsFirstSetAtReplaces) {
  Counted::live = 0;
  {
    BvHashMap<std::wstring, Counted> m;
    Counted* stored = nullptr;
    EXPECT_TRUE(m.Add(L"x", Counted(1), &stored));
    Counted* existing = nullptr;
    EXPECT_FALSE(m.Add(L"x", Counted(2), &existing));
    EXPECT_EQ(existing, stored);
    EXPECT_EQ(m.Find(L"x")->v, 1);
    EXPECT_EQ(Counted::live, 1);
    EXPECT_TRUE(m.SetAt(L"x", Counted(3)));
    EXPECT_EQ(m.GetCount(), 1);
    EXPECT_EQ(Counted::live, 1);
    EXPECT_EQ(m.Find(L"x")->v, 3);
    Counted out(0);
    EXPECT_TRUE(m.Find(L"x", out));
    EXPECT_EQ(out.v, 3);
    EXPECT_FALSE(m.Find(L"y", out));
    EXPECT_TRUE(m.SetAt(L"y", Counted(4)));
    EXPECT_EQ(m.GetCount(), 2);
  }
  EXPECT_EQ(Counted::live, 0);
}

TEST(BvHashMap, KeysAreExactAndCaseSensitive) {
  TextMap m;
  m.Add(L"Name", 1);
  EXPECT_EQ(m.Find(L"name"), nullptr);
  EXPECT_EQ(m.Find(L"Name "), nullptr);
  EXPECT_EQ(*m.Find(L"Name"), 1);
  EXPECT_TRUE(m.Add(L"", 2));
  EXPECT_EQ(*m.Find(L""), 2);
  EXPECT_EQ(m.GetChain(6).count, 1);
  std::wstring long_key(100000, L'x');
  EXPECT_TRUE(m.Add(long_key, 3));
  EXPECT_EQ(*m.Find(long_key), 3);
  EXPECT_EQ(m.Find(long_key.substr(1)), nullptr);
}

// Random stores and removals against a plain map; the walk must list the
// live keys by chain and, within a chain, by the order of their nodes'
// appending (a key re-added after removal goes to the end of its chain).
TEST(BvHashMap, RandomOperationsMatchAModel) {
  std::mt19937 rng(5);
  TextMap m;
  std::map<std::wstring, std::pair<int, long>> model;  // value, append stamp
  long stamp = 0;
  for (int round = 0; round < 40; ++round) {
    for (int op = 0; op < 200; ++op) {
      std::wstring k = L"n" + std::to_wstring(rng() % 400);
      int v = static_cast<int>(rng() % 1000);
      switch (rng() % 4) {
        case 0: {
          bool fresh = !model.count(k);
          EXPECT_EQ(m.Add(k, v), fresh);
          if (fresh) model[k] = {v, stamp++};
          break;
        }
        case 1:
          m.SetAt(k, v);
          if (model.count(k))
            model[k].first = v;
          else
            model[k] = {v, stamp++};
          break;
        case 2: EXPECT_EQ(m.Remove(k), model.erase(k) == 1); break;
        default: {
          int out = -1;
          auto it = model.find(k);
          ASSERT_EQ(m.Find(k, out), it != model.end());
          if (it != model.end()) {
            EXPECT_EQ(out, it->second.first);
          }
        }
      }
    }
    std::vector<std::pair<std::pair<int, long>, std::wstring>> order;
    for (auto& [k, vs] : model) order.push_back({{TextMap::ChainOf(BvHashText(k)), vs.second}, k});
    std::sort(order.begin(), order.end());
    std::vector<std::wstring> expected;
    for (auto& o : order) expected.push_back(o.second);
    ASSERT_EQ(Walk(m), expected);
    ASSERT_EQ(m.GetCount(), static_cast<int>(model.size()));
    ASSERT_LE(m.SpareCount(), 256);
  }
}

TEST(BvHashMap, RemovedNodesAreRecycledOldestFirst) {
  TextMap m;
  m.Add(L"a", 1);
  m.Add(L"b", 2);
  auto* na = m.Lookup(L"a", false);
  auto* nb = m.Lookup(L"b", false);
  EXPECT_TRUE(m.Remove(L"a"));
  EXPECT_FALSE(m.Remove(L"a"));
  EXPECT_TRUE(m.Remove(L"b"));
  EXPECT_EQ(m.SpareCount(), 2);
  EXPECT_EQ(m.GetChain(kBvHashSpareChain).head, na);
  EXPECT_EQ(m.GetChain(kBvHashSpareChain).tail, nb);
  EXPECT_EQ(na->chain, kBvHashSpareChain);
  EXPECT_EQ(m.GetCount(), 0);
  // The next insertion, whatever its chain, takes the oldest spare node.
  m.Add(L"abc", 3);
  EXPECT_EQ(m.Lookup(L"abc", false), na);
  EXPECT_EQ(na->chain, 2);
  EXPECT_EQ(m.SpareCount(), 1);
  EXPECT_EQ(m.Find(L"a"), nullptr);
}

TEST(BvHashMap, SpareChainIsCappedAt256) {
  BvHashMap<uint32_t, int, BvHashPlain<int>> m;
  for (uint32_t k = 0; k < 300; ++k) m.Add(k, 0);
  for (uint32_t k = 0; k < 300; ++k) EXPECT_TRUE(m.Remove(k));
  EXPECT_EQ(m.SpareCount(), 256);
  EXPECT_EQ(m.GetCount(), 0);
  m.SetPoolLimit(3);
  EXPECT_EQ(m.SpareCount(), 3);
}

TEST(BvHashMap, RemoveAllEmptiesEveryChain) {
  Counted::live = 0;
  BvHashMap<std::wstring, Counted> m;
  for (int i = 0; i < 100; ++i) m.Add(std::to_wstring(i), Counted(i));
  for (int i = 0; i < 10; ++i) m.Remove(std::to_wstring(i));
  m.Lookup(L"novalue", true);
  EXPECT_GT(m.SpareCount(), 0);
  m.RemoveAll();
  EXPECT_EQ(m.GetCount(), 0);
  EXPECT_EQ(Counted::live, 0);
  for (int c = 0; c <= kBvHashSpareChain; ++c) {
    EXPECT_EQ(m.GetChain(c).count, 0);
    EXPECT_EQ(m.GetChain(c).head, nullptr);
    EXPECT_EQ(m.GetChain(c).tail, nullptr);
  }
  EXPECT_TRUE(m.Begin().AtEnd());
}

TEST(BvHashMap, NextOnIteratorOfAnotherMapEnds) {
  TextMap a, b;
  a.Add(L"x", 1);
  a.Add(L"y", 2);
  auto it = a.Begin();
  ASSERT_FALSE(it.AtEnd());
  b.Next(it);
  EXPECT_TRUE(it.AtEnd());
  EXPECT_EQ(it.value, nullptr);
}

TEST(BvHashMap, EntriesWithoutValueAreSkippedByWalks) {
  auto c2 = KeysInChain(2, 1);
  TextMap m;
  m.Lookup(L"abc", true);  // chain 2, first in walk order, no value yet
  m.Add(c2[0], 1);
  m.Add(L"", 2);
  EXPECT_EQ(Walk(m), (std::vector<std::wstring>{c2[0], L""}));
  EXPECT_EQ(m.GetCount(), 2);
  EXPECT_EQ(m.Find(L"abc"), nullptr);
  EXPECT_FALSE(m.Contains(L"abc"));
  EXPECT_FALSE(m.Remove(L"abc"));  // held no value; the node is still recycled
  EXPECT_EQ(m.SpareCount(), 1);
  m.Lookup(L"abc", true);
  EXPECT_TRUE(m.Add(L"abc", 3));
  EXPECT_EQ(Walk(m), (std::vector<std::wstring>{c2[0], L"abc", L""}));
}

TEST(BvHashMap, RemoveWhileWalkingAfterMovingOn) {
  TextMap m;
  std::vector<std::wstring> keys;
  for (int i = 0; i < 120; ++i) keys.push_back(L"key" + std::to_wstring(i));
  for (const auto& k : keys) m.Add(k, 0);
  auto order = ReferenceOrder(keys);
  std::vector<std::wstring> seen, kept;
  bool drop = true;
  for (auto it = m.Begin(); !it.AtEnd(); drop = !drop) {
    auto* node = it.node;
    seen.push_back(node->key);
    m.Next(it);
    if (drop)
      m.FreeNode(node, true);
    else
      kept.push_back(node->key);
  }
  EXPECT_EQ(seen, order);
  EXPECT_EQ(Walk(m), kept);
  EXPECT_EQ(m.GetCount(), 60);
}

TEST(BvHashMap, FailedValueCopyLeavesMapAsItWas) {
  BvHashMap<std::wstring, FailingCopy> m;
  m.Add(L"a", FailingCopy(1));
  FailingCopy::fail = true;
  EXPECT_THROW(m.Add(L"b", FailingCopy(2)), std::runtime_error);
  EXPECT_THROW(m.SetAt(L"a", FailingCopy(3)), std::runtime_error);
  FailingCopy::fail = false;
  EXPECT_EQ(m.GetCount(), 1);
  EXPECT_EQ(m.Find(L"a")->v, 1);
  EXPECT_EQ(m.Lookup(L"b", false), nullptr);
  EXPECT_EQ(Walk(m), (std::vector<std::wstring>{L"a"}));
}

TEST(BvHashMap, BorrowedAndPlainValues) {
  Counted obj(5);
  {
    BvHashMap<std::wstring, Counted, BvHashBorrowed<Counted>> members;
    EXPECT_TRUE(members.Add(L"ev", &obj));
    Counted* out = nullptr;
    EXPECT_TRUE(members.Find(L"ev", out));
    EXPECT_EQ(out, &obj);
    EXPECT_TRUE(members.Remove(L"ev"));
    members.Add(L"ev2", &obj);
  }
  EXPECT_EQ(obj.v, 5);  // never freed by the map

  // A plain datum of zero is still a value.
  BvHashMap<const void*, int, BvHashPlain<int>> handled;
  EXPECT_TRUE(handled.Add(&obj, 0));
  EXPECT_FALSE(handled.Add(&obj, 1));
  int v = -1;
  EXPECT_TRUE(handled.Find(&obj, v));
  EXPECT_EQ(v, 0);
  EXPECT_EQ(handled.GetCount(), 1);
  EXPECT_EQ(Walk(handled).size(), 1u);
}

struct Rec8 {
  uint32_t a, b;
};

TEST(BvHashMap, RecordKeys) {
  BvHashMap<Rec8, int> m;
  m.SetAt(Rec8{1, 2}, 12);
  m.SetAt(Rec8{2, 1}, 21);
  EXPECT_EQ(*m.Find(Rec8{1, 2}), 12);
  EXPECT_EQ(*m.Find(Rec8{2, 1}), 21);
  EXPECT_EQ(m.Find(Rec8{1, 1}), nullptr);
  Rec8 r{1, 2};
  EXPECT_EQ(m.Lookup(r, false)->hash, BvHashBytes(&r, sizeof r));
}

struct Ref {
  int id;
  BvListLink<Ref> link{this};
  static inline int live = 0;
  explicit Ref(int i) : id(i) { ++live; }
  ~Ref() { --live; }
};

TEST(BvHashMap, OwnedListValueIsTakenOverAndDeletedWithItsElements) {
  Ref::live = 0;
  {
    BvHashMap<std::wstring, BvList<Ref>> users;
    BvList<Ref> list;
    Ref* r1 = new Ref(1);
    Ref* r2 = new Ref(2);
    r1->link.Link(&list);
    r2->link.Link(&list);
    EXPECT_TRUE(users.Add(L"def", std::move(list)));
    EXPECT_TRUE(list.IsEmpty());
    BvList<Ref>* held = users.Find(L"def");
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(held->Head(), r1);
    EXPECT_EQ(r1->link.List(), held);
    // Unlinking reaches the held list, not the moved-from one.
    r1->link.Unlink();
    EXPECT_EQ(held->Head(), r2);
    EXPECT_TRUE(list.IsEmpty());
    delete r1;
    EXPECT_TRUE(users.Remove(L"def"));
    EXPECT_EQ(Ref::live, 0);
    Ref* r3 = new Ref(3);
    BvList<Ref> other;
    r3->link.Link(&other);
    users.Add(L"def2", other);  // taken over like an rvalue
    EXPECT_TRUE(other.IsEmpty());
    EXPECT_EQ(r3->link.List(), users.Find(L"def2"));
  }
  EXPECT_EQ(Ref::live, 0);  // the destructor frees list values too
}

TEST(BvHashMap, LargeMapsKeepOrderAndFindEverything) {
  TextMap m;
  std::vector<std::wstring> keys;
  for (int i = 0; i < 5000; ++i)
    keys.push_back(L"cmpnt_" + std::to_wstring(i / 50) + L".prop_" + std::to_wstring(i % 50));
  for (size_t i = 0; i < keys.size(); ++i) ASSERT_TRUE(m.Add(keys[i], static_cast<int>(i)));
  EXPECT_EQ(Walk(m), ReferenceOrder(keys));
  for (size_t i = 0; i < keys.size(); ++i) ASSERT_EQ(*m.Find(keys[i]), static_cast<int>(i));
  // Remove every third key, then check both halves and re-add them.
  std::vector<std::wstring> left;
  for (size_t i = 0; i < keys.size(); ++i) {
    if (i % 3 == 0)
      ASSERT_TRUE(m.Remove(keys[i]));
    else
      left.push_back(keys[i]);
  }
  EXPECT_EQ(m.GetCount(), static_cast<int>(left.size()));
  for (size_t i = 0; i < keys.size(); ++i) ASSERT_EQ(m.Find(keys[i]) != nullptr, i % 3 != 0) << i;
  EXPECT_EQ(Walk(m), ReferenceOrder(left));
  for (size_t i = 0; i < keys.size(); i += 3) {
    ASSERT_TRUE(m.Add(keys[i], -1));
    left.push_back(keys[i]);
  }
  EXPECT_EQ(Walk(m), ReferenceOrder(left));
  for (const auto& k : keys) ASSERT_NE(m.Find(k), nullptr);
  int total = 0;
  for (int c = 0; c < kBvHashChains; ++c) total += m.GetChain(c).count;
  EXPECT_EQ(total, static_cast<int>(keys.size()));
}

// A map looks keys up by walking its list while small, then through an
// index, and appends through the chains' tails once large. Growing across
// those sizes, emptying and growing again must keep the walk order and
// every lookup, whatever form the map is in.
TEST(BvHashMap, GrowingAndShrinkingAcrossLookupFormsKeepsOrder) {
  const size_t sizes[] = {1, TextMap::kListUpTo, TextMap::kListUpTo + 1, TextMap::kTailsFrom - 1,
                          TextMap::kTailsFrom, TextMap::kTailsFrom * 3};
  for (size_t size : sizes) {
    TextMap m;
    for (int pass = 0; pass < 2; ++pass) {
      std::vector<std::wstring> keys;
      for (size_t i = 0; i < size; ++i) keys.push_back(L"p" + std::to_wstring(pass) + L"_" + std::to_wstring(i));
      for (size_t i = 0; i < size; ++i) ASSERT_TRUE(m.Add(keys[i], static_cast<int>(i))) << size;
      EXPECT_EQ(Walk(m), ReferenceOrder(keys)) << size;
      for (size_t i = 0; i < size; ++i) ASSERT_EQ(*m.Find(keys[i]), static_cast<int>(i)) << size;
      EXPECT_EQ(m.Find(L"absent"), nullptr);
      // Take out the last key of every chain, then append a fresh one: it
      // goes after what is left of its chain.
      std::vector<std::wstring> left;
      for (size_t i = 0; i < size; ++i) {
        const std::wstring& tail = m.GetChain(TextMap::ChainOf(BvHashText(keys[i]))).tail->key;
        if (tail == keys[i])
          ASSERT_TRUE(m.Remove(keys[i]));
        else
          left.push_back(keys[i]);
      }
      left.push_back(L"late");
      m.Add(left.back(), -1);
      EXPECT_EQ(Walk(m), ReferenceOrder(left)) << size;
      for (const auto& k : left) ASSERT_TRUE(m.Remove(k)) << size;
      EXPECT_TRUE(m.IsEmpty());
      EXPECT_EQ(m.Begin().node, nullptr);
    }
  }
}

// Keys of every length around what a node holds in itself, stored,
// removed and stored again while the map gives freed nodes straight back
// (no spare chain), so that the map's own node and allocated ones alike
// change hands between keys of different lengths.
TEST(BvHashMap, NodesChangeHandsBetweenShortAndLongKeys) {
  struct Stored {
    std::string text;
  };
  BvHashMap<std::wstring, Stored, BvHashInline<Stored>> m;
  m.SetPoolLimit(0);
  std::vector<std::wstring> keys;
  for (size_t n : {size_t{0}, size_t{1}, size_t{3}, BvHashTextKey::kInline - 1, BvHashTextKey::kInline,
                   BvHashTextKey::kInline + 1, size_t{40}})
    keys.push_back(std::wstring(n, L'k') + L"#");
  auto text = [](const std::wstring& key, int round) { return std::to_string(key.size()) + "/" + std::to_string(round); };
  for (int round = 0; round < 3; ++round) {
    // Longest first in odd rounds, so a node that held a long key takes a
    // short one and the other way round.
    std::vector<std::wstring> order = keys;
    if (round % 2) std::reverse(order.begin(), order.end());
    for (const std::wstring& k : order) ASSERT_TRUE(m.Add(k, Stored{text(k, round)}));
    ASSERT_EQ(m.GetCount(), static_cast<int>(keys.size()));
    for (const std::wstring& k : keys) {
      SCOPED_TRACE(testing::Message() << "key length " << k.size() << ", round " << round);
      auto* node = m.Lookup(k, false);
      ASSERT_NE(node, nullptr);
      EXPECT_EQ(std::wstring_view(node->key), k);
      EXPECT_EQ(std::wstring(node->key), k);
      ASSERT_NE(m.Find(k), nullptr);
      EXPECT_EQ(m.Find(k)->text, text(k, round));
    }
    for (const std::wstring& k : order) {
      ASSERT_TRUE(m.Remove(k));
      EXPECT_EQ(m.Lookup(k, false), nullptr);
    }
    EXPECT_EQ(m.GetCount(), 0);
    EXPECT_EQ(m.SpareCount(), 0);
    EXPECT_TRUE(m.Begin().AtEnd());
  }
  // A key stored over itself keeps its value's place.
  m.Add(L"place", Stored{"first"});
  Stored* first = m.Find(L"place");
  m.SetAt(L"place", Stored{"second"});
  EXPECT_EQ(m.Find(L"place"), first);
  EXPECT_EQ(first->text, "second");
}

// Entries live in place while the map grows, shrinks past its spare chain
// and grows again: a value found once stays where it was found.
TEST(BvHashMap, ValuesStayInPlaceWhileTheMapGrowsAndShrinks) {
  using InlineMap = BvHashMap<std::wstring, std::string, BvHashInline<std::string>>;
  InlineMap m;
  m.SetPoolLimit(2);
  std::vector<std::pair<std::wstring, std::string*>> kept;
  for (int i = 0; i < 600; ++i) {
    const std::wstring key = L"key" + std::to_wstring(i);
    m.SetAt(key, "value " + std::to_string(i));
    if (i % 7 == 0) kept.emplace_back(key, m.Find(key));
  }
  for (int i = 0; i < 600; ++i) {
    if (i % 7 != 0) {
      EXPECT_TRUE(m.Remove(L"key" + std::to_wstring(i)));
    }
  }
  for (int i = 600; i < 1500; ++i) m.SetAt(L"key" + std::to_wstring(i), "value " + std::to_string(i));
  for (const auto& [key, value] : kept) {
    EXPECT_EQ(m.Find(key), value);
    EXPECT_EQ(*value, "value " + std::string(key.begin() + 3, key.end()));
  }
  EXPECT_EQ(m.GetCount(), static_cast<int>(kept.size()) + 900);
  m.RemoveAll();
  EXPECT_EQ(m.GetCount(), 0);
  m.SetAt(L"again", "back");
  EXPECT_EQ(*m.Find(L"again"), "back");
}

// A map holds no more than its entries need: a thousand maps of one entry
// each stay far below the table of 37 chains that every map once carried.
TEST(BvHashMap, SmallMapsHoldLittleHeap) {
  using PtrMap = BvHashMap<const void*, int, BvHashPlain<int>>;
  const size_t before = mallinfo2().uordblks;
  std::vector<std::unique_ptr<PtrMap>> maps;
  for (int i = 0; i < 1000; ++i) {
    maps.push_back(std::make_unique<PtrMap>());
    maps.back()->Add(maps.back().get(), i);
  }
  const size_t perMap = (mallinfo2().uordblks - before) / maps.size();
  EXPECT_LT(perMap, 38 * 3 * sizeof(void*));
  for (auto& m : maps) EXPECT_EQ(*m->Find(m.get()), static_cast<int>(&m - maps.data()));
}

// Room the owner gives takes the map's first nodes after its own: filling
// it allocates nothing; the map grows past it, removes, empties and fills
// again as any map does, and frees long keys it held there.
TEST(BvHashMap, RoomFromTheOwnerTakesTheFirstNodes) {
  using Map = BvHashMap<std::wstring, int, BvHashPlain<int>>;
  constexpr size_t kRoomNodes = 3;
  alignas(Map::RoomAlign()) static unsigned char room[Map::RoomBytes(kRoomNodes)];
  std::vector<std::wstring> keys;
  for (int i = 0; i < 24; ++i) keys.push_back(i % 3 ? L"k" + std::to_wstring(i) : std::wstring(40, L'a' + i));
  {
    Map m;
    m.UseRoom(room, kRoomNodes);
    const size_t before = mallinfo2().uordblks;
    for (int i = 0; i < 1 + static_cast<int>(kRoomNodes); ++i) m.Add(std::to_wstring(i), i);
    EXPECT_EQ(mallinfo2().uordblks, before) << "the first nodes come from the map and the room";
    m.RemoveAll();
    for (int round = 0; round < 2; ++round) {
      for (int i = 0; i < 24; ++i) m.Add(keys[i], i);
      for (int i = 0; i < 24; i += 4) EXPECT_TRUE(m.Remove(keys[i]));
      for (int i = 0; i < 24; ++i) EXPECT_EQ(m.Contains(keys[i]), i % 4 != 0) << i;
      EXPECT_EQ(m.GetCount(), 18);
      if (round == 0) m.RemoveAll();
    }
  }
  // A map that has made a block of its own leaves room unused.
  Map grown;
  for (int i = 0; i < 8; ++i) grown.Add(keys[i], i);
  std::memset(room, 0xA5, sizeof room);
  grown.UseRoom(room, kRoomNodes);
  for (int i = 8; i < 24; ++i) grown.Add(keys[i], i);
  EXPECT_TRUE(std::all_of(std::begin(room), std::end(room), [](unsigned char b) { return b == 0xA5; }));
  for (int i = 0; i < 24; ++i) EXPECT_EQ(*grown.Find(keys[i]), i);
}

}  // namespace
