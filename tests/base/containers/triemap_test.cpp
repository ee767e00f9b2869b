/*
 * Checks tries that spend one level on each nibble of a key, so the order of a walk follows from
 * the keys. Text keys are walked low nibble first, with a key after the longer keys that begin
 * with it; WalkBefore computes that order independently for comparison. Fixed-width integer keys
 * walk in ascending order. Other tests follow what storing and removing leave behind: live values,
 * pruned paths, and nodes kept in a pool for later keys. The live counters are static, so the
 * tests that read them reset them first.
 */
#include "base/containers/triemap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "base/containers/counted.h"

namespace {

template <class Trie>
std::vector<std::string> Keys(const Trie& t) {
  std::vector<std::string> out;
  for (auto* n : t) out.push_back(Trie::KeyOf(n));
  return out;
}

// Collects the same walk as Keys, but with an explicit iterator. The trie moves the iterator on,
// so Next has to be called on the trie that made it.
template <class Trie>
std::vector<std::string> KeysByIter(const Trie& t) {
  std::vector<std::string> out;
  for (auto it = t.Begin(); !it.AtEnd(); t.Next(it)) out.push_back(Trie::KeyOf(it.node));
  return out;
}

std::vector<unsigned> Nibbles(const std::string& k) {
  std::vector<unsigned> n;
  // The byte is taken as unsigned so that the shift gives 0 to 15: 0xF0 becomes 0, 15. A negative
  // char would turn into a huge number and spoil the comparison.
  for (unsigned char c : k) {
    n.push_back(c & 15u);
    n.push_back(c >> 4);
  }
  return n;
}

// Walk order of text keys written out independently: compare the nibble
// sequences (low nibble of each byte first); a key that begins another
// comes after it.
bool WalkBefore(const std::string& a, const std::string& b) {
  auto na = Nibbles(a), nb = Nibbles(b);
  size_t m = std::min(na.size(), nb.size());
  for (size_t i = 0; i < m; ++i)
    if (na[i] != nb[i]) return na[i] < nb[i];
  // The common part is equal here, so the longer key goes first: "AB" (1,4,2,4) comes before "A"
  // (1,4). Two equal keys give false, which std::sort requires of its comparison.
  return na.size() > nb.size();
}

struct OrderCase {
  const char* name;
  std::vector<std::string> insert;
  std::vector<std::string> expected;
};

class TrieWalkOrder : public ::testing::TestWithParam<OrderCase> {};

TEST_P(TrieWalkOrder, TextKeysVisitPostOrderLowNibbleFirst) {
  const OrderCase& c = GetParam();
  TrieMap<int> t;
  for (size_t i = 0; i < c.insert.size(); ++i) ASSERT_TRUE(t.Add(c.insert[i], static_cast<int>(i)));
  EXPECT_EQ(Keys(t), c.expected);
  EXPECT_EQ(KeysByIter(t), c.expected);
  // Sorting the inserted keys with WalkBefore tests the hand-written table as well, so a wrong
  // table entry is told apart from a wrong walk.
  auto sorted = c.insert;
  std::sort(sorted.begin(), sorted.end(), WalkBefore);
  EXPECT_EQ(sorted, c.expected) << "reference order disagrees with the table";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TrieWalkOrder,
    ::testing::Values(
        // 'A' 0x41 -> 1,4; 'B' 0x42 -> 2,4; 'p' 0x70 -> 0,7; 'Q' 0x51 -> 1,5.
        OrderCase{"Letters", {"A", "AB", "B", "p", "Q"}, {"p", "AB", "A", "Q", "B"}},
        // The empty key is the root and comes last.
        OrderCase{"EmptyKeyLast", {"", "x", "xy"}, {"xy", "x", ""}},
        // Bytes above 0x7F are unsigned: 0xF0 has low nibble 0, 0x0F low 15.
        OrderCase{"HighBytes", {"\x0F", "\xF0", "\x10", "\x01"}, {"\x10", "\xF0", "\x01", "\x0F"}},
        // "10" (0x31 0x30) walks 1,3,0,3; "2" walks 2,3; "01" walks 0,3,1,3.
        OrderCase{"Digits", {"2", "10", "01", "1"}, {"01", "10", "1", "2"}},
        OrderCase{"Chain", {"a", "ab", "abc", "abcd"}, {"abcd", "abc", "ab", "a"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TrieMap, RandomKeysFollowReferenceOrder) {
  std::mt19937 rng(7);
  std::set<std::string> keys;
  while (keys.size() < 500) {
    std::string k(rng() % 6, '\0');
    // Bytes run from 1 to 255. A zero byte would end a text key early, so two different strings in
    // the set could name the same entry and the second Add would fail.
    for (auto& ch : k) ch = static_cast<char>(1 + rng() % 255);
    keys.insert(k);
  }
  TrieMap<int> t;
  for (const auto& k : keys) ASSERT_TRUE(t.Add(k, 1));
  std::vector<std::string> expected(keys.begin(), keys.end());
  std::sort(expected.begin(), expected.end(), WalkBefore);
  EXPECT_EQ(Keys(t), expected);
  EXPECT_EQ(t.GetCount(), 500);
}

TEST(TrieMap, EmptyKeyNamesTheRoot) {
  TrieMap<int> t;
  EXPECT_EQ(t.Find(""), nullptr);
  ASSERT_TRUE(t.Add("", 5));
  ASSERT_NE(t.Root(), nullptr);
  EXPECT_TRUE(t.Root()->HasValue());
  EXPECT_EQ(*t.Root()->value, 5);
  EXPECT_EQ(*t.Find(""), 5);
  EXPECT_EQ(t.Lookup(std::string_view(""), false), t.Root());
  EXPECT_TRUE(t.Remove(""));
  // Without a value or children the root is pruned as well, so Root is null again and not an empty
  // node.
  EXPECT_EQ(t.Root(), nullptr);
  EXPECT_TRUE(t.IsEmpty());
}

TEST(TrieMap, AddOfExistingKeyKeepsFirstValueAndReportsIt) {
  TrieMap<int> t;
  int* stored = nullptr;
  ASSERT_TRUE(t.Add("key", 1, &stored));
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(*stored, 1);
  int* existing = nullptr;
  EXPECT_FALSE(t.Add("key", 2, &existing));
  // The second Add hands out the address of the value stored first, so a caller can go on with the
  // existing entry without another search.
  EXPECT_EQ(existing, stored);
  EXPECT_EQ(*t.Find("key"), 1);
  EXPECT_EQ(t.GetCount(), 1);
}

TEST(TrieMap, FindMissesOnBrokenPathsWithoutCreating) {
  TrieMap<int> t;
  EXPECT_EQ(t.Find("abc"), nullptr);
  EXPECT_EQ(t.Root(), nullptr);
  t.Add("abc", 1);
  EXPECT_EQ(t.Find("ab"), nullptr);    // node exists, no value
  EXPECT_EQ(t.Find("abcd"), nullptr);  // path breaks off
  EXPECT_EQ(t.Find("b"), nullptr);
  EXPECT_FALSE(t.Contains("ab"));
  EXPECT_TRUE(t.FindIter("ab").AtEnd());
  auto it = t.FindIter("abc");
  ASSERT_FALSE(it.AtEnd());
  EXPECT_EQ(*it.value, 1);
  // A null text is no key: nothing is found or made.
  const char* none = nullptr;
  EXPECT_EQ(t.Find(none), nullptr);
  EXPECT_FALSE(t.Add(none, 5));
  EXPECT_FALSE(t.SetAt(none, 5));
  EXPECT_FALSE(t.Remove(none));
  EXPECT_EQ(t.Lookup(none, -1, true), nullptr);
  EXPECT_EQ(t.GetCount(), 1);
  // A zero byte ends a text key.
  EXPECT_EQ(t.Find(std::string_view("abc\0zz", 6)), t.Find("abc"));
}

TEST(TrieMap, NextOnIteratorOfAnotherTrieEnds) {
  TrieMap<int> a, b;
  a.Add("x", 1);
  a.Add("y", 2);
  b.Add("x", 1);
  auto it = a.Begin();
  ASSERT_FALSE(it.AtEnd());
  // b holds "x" too, but the iterator stands on a node of a. Next has to notice that and end the
  // walk instead of stepping through nodes of the other trie.
  b.Next(it);
  EXPECT_TRUE(it.AtEnd());
  EXPECT_EQ(it.value, nullptr);
}

TEST(TrieMap, RemoveAllLeavesNodesInPoolForReuse) {
  TrieMap<int> t;
  t.Add("ab", 1);  // root + 4 nibbles
  std::set<void*> nodes;
  // Following parent from the node of "ab" up to the root collects the addresses of the whole
  // path.
  for (auto* n = t.Lookup(std::string_view("ab"), false); n; n = n->parent) nodes.insert(n);
  ASSERT_EQ(nodes.size(), 5u);
  t.RemoveAll();
  EXPECT_EQ(t.Root(), nullptr);
  EXPECT_EQ(t.GetCount(), 0);
  EXPECT_EQ(t.PoolCount(), 5);
  t.Add("zz", 2);
  EXPECT_EQ(t.PoolCount(), 0);
  // "zz" needs a root and 4 nibbles too, so it uses up all 5 pooled nodes, and each node on its
  // path must have an address recorded above.
  for (auto* n = t.Lookup(std::string_view("zz"), false); n; n = n->parent) EXPECT_TRUE(nodes.count(n));
}

TEST(TrieMap, PoolIsCappedAndLimitCanBeLowered) {
  TrieMap32<int> t;
  // Each key repeats one byte four times. The first two nibbles give 7 and 100 nodes, the other
  // six levels 100 each, so with the root there are 708 nodes, far more than the pool keeps.
  for (uint32_t k = 0; k < 100; ++k) t.Add(k * 0x01010101u, 1);  // far apart: many nodes
  t.RemoveAll();
  EXPECT_EQ(t.PoolCount(), 256);
  t.SetPoolLimit(10);
  EXPECT_EQ(t.PoolCount(), 10);
  // Raising the limit does not refill the pool: it still holds the 10 nodes left by the lower
  // limit.
  t.SetPoolLimit(256);
  t.Add(1u, 1);
  EXPECT_EQ(t.PoolCount(), 1);  // root and 8 levels took 9 of the 10
}

TEST(TrieMap, RemovingAPrefixKeyKeepsLongerKeys) {
  Counted::live = 0;
  TrieMap<Counted> t;
  t.Add("A", Counted(1));
  t.Add("AB", Counted(2));
  t.Add("ABC", Counted(3));
  // The node of "AB" loses its value but has to stay, because the path to "ABC" runs through it. A
  // second Remove finds no value there and returns false.
  EXPECT_TRUE(t.Remove("AB"));
  EXPECT_FALSE(t.Remove("AB"));
  EXPECT_EQ(t.GetCount(), 2);
  EXPECT_EQ(Counted::live, 2);
  ASSERT_NE(t.Find("ABC"), nullptr);
  EXPECT_EQ(t.Find("ABC")->v, 3);
  EXPECT_EQ(Keys(t), (std::vector<std::string>{"ABC", "A"}));
  // Removing the longest key now prunes back to "A".
  EXPECT_TRUE(t.Remove("ABC"));
  // "ABC" is 1,4,2,4,3,4. With its value gone, the last four nodes hold nothing and are released;
  // pruning stops at the node of "A", which has a value.
  EXPECT_EQ(t.Lookup(std::string_view("AB"), false), nullptr);
  EXPECT_EQ(t.Find("A")->v, 1);
  t.RemoveAll();
  EXPECT_EQ(Counted::live, 0);
}

TEST(TrieMap, ValuelessPathsAreSkippedByWalksAndFreed) {
  TrieMap<int> t;
  // A path without value that is the lowest leaf: the walk must not stop there.
  ASSERT_NE(t.Lookup(std::string_view("\x01"), true), nullptr);
  t.Add("\x02", 2);
  t.Add("\x03", 3);
  EXPECT_EQ(Keys(t), (std::vector<std::string>{"\x02", "\x03"}));
  EXPECT_EQ(t.GetCount(), 2);
  // Storing on the path later makes it an entry.
  t.Add("\x01", 1);
  EXPECT_EQ(Keys(t), (std::vector<std::string>{"\x01", "\x02", "\x03"}));
  t.Lookup(std::string_view("\x05\x05"), true);
  t.RemoveAll();  // every node, with or without value, is released
  EXPECT_EQ(t.Root(), nullptr);
  // The root, two nodes for each of the three one-byte keys and four for the path of "\x05\x05"
  // make 11. All of them fit in the pool, so its count shows that the valueless path was released
  // too.
  EXPECT_EQ(t.PoolCount(), 1 + 3 * 2 + 4);
}

TEST(TrieMap, RemoveWhileWalkingAfterMovingOn) {
  Counted::live = 0;
  TrieMap<Counted> t;
  std::vector<std::string> keys = {"a", "ab", "abc", "b", "ba", "c", ""};
  for (const auto& k : keys) t.Add(k, Counted(1));
  std::vector<std::string> order = Keys(t);
  std::vector<std::string> seen;
  for (auto it = t.Begin(); !it.AtEnd();) {
    auto* node = it.node;
    seen.push_back(TrieMap<Counted>::KeyOf(node));
    // Move on before removing: RemoveNode releases the node the iterator would still stand on. The
    // node it has moved to survives the pruning, since it holds a value and pruning stops at such
    // a node.
    t.Next(it);
    t.RemoveNode(node);
  }
  EXPECT_EQ(seen, order);
  EXPECT_TRUE(t.IsEmpty());
  EXPECT_EQ(t.Root(), nullptr);
  EXPECT_EQ(Counted::live, 0);
}

TEST(TrieMap, RemoveEveryOtherWhileWalking) {
  TrieMap<int> t;
  for (int i = 0; i < 200; ++i) t.Add("k" + std::to_string(i), i);
  std::vector<std::string> all = Keys(t), kept;
  bool drop = true;
  // drop flips after each entry and starts as true, so entries 1, 3, 5 and so on of the walk go,
  // and 100 of the 200 stay.
  for (auto it = t.Begin(); !it.AtEnd(); drop = !drop) {
    auto* node = it.node;
    t.Next(it);
    if (drop)
      t.RemoveNode(node);
    else
      kept.push_back(TrieMap<int>::KeyOf(node));
  }
  EXPECT_EQ(Keys(t), kept);
  EXPECT_EQ(t.GetCount(), 100);
}

TEST(TrieMap, CopyHasSameEntriesInSameOrderWithOwnValues) {
  Counted::live = 0;
  TrieMap<Counted> src;
  // The value is the first character of the key; for the empty key that is the terminating zero.
  // Six entries make 6 live values, and 12 while the copy exists.
  for (const char* k : {"A", "AB", "B", "p", "Q", ""}) src.Add(k, Counted(static_cast<int>(k[0])));
  {
    TrieMap<Counted> copy(src);
    EXPECT_EQ(Counted::live, 12);
    EXPECT_EQ(Keys(copy), Keys(src));
    EXPECT_EQ(copy.GetCount(), src.GetCount());
    for (auto* n : src) EXPECT_EQ(copy.Find(TrieMap<Counted>::KeyOf(n))->v, n->value->v);
    EXPECT_NE(copy.Find("A"), src.Find("A"));
    // Changing the copy's value must not show in src, where "A" still holds 65 after the copy has
    // been destroyed.
    copy.Find("A")->v = 99;
  }
  EXPECT_EQ(Counted::live, 6);
  EXPECT_EQ(src.Find("A")->v, 'A');
  // Assignment replaces the old entries.
  TrieMap<Counted> other;
  other.Add("zzz", Counted(1));
  other = src;
  EXPECT_EQ(Keys(other), Keys(src));
  EXPECT_EQ(other.Find("zzz"), nullptr);
}

TEST(TrieMap, NestedTriesAreCopiedDeeply) {
  TrieMap<TrieMap<int>> groups;
  TrieMap<int> g;
  g.Add("ev1", 1);
  g.Add("ev2", 2);
  groups.Add("grp", g);
  g.Add("ev3", 3);  // the stored group is a copy
  TrieMap<int>* stored = groups.Find("grp");
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(stored->GetCount(), 2);
  TrieMap<TrieMap<int>> copy(groups);
  // The copied outer trie has an inner trie of its own, so this entry raises the count there to 3
  // while the stored group stays at 2.
  copy.Find("grp")->Add("ev9", 9);
  EXPECT_EQ(stored->GetCount(), 2);
  EXPECT_EQ(copy.Find("grp")->GetCount(), 3);
}

TEST(TrieMap, FailedStoreLeavesTrieConsistent) {
  TrieMap<FailingCopy> t;
  t.Add("ab", FailingCopy(1));
  // The flag is static and affects every copy of the type, so it has to be off again before
  // anything else copies a value. Making FailingCopy(2) from an int does not throw; only storing
  // it does.
  FailingCopy::fail = true;
  EXPECT_THROW(t.Add("abcd", FailingCopy(2)), std::runtime_error);
  EXPECT_THROW(t.Add("zz", FailingCopy(3)), std::runtime_error);
  // "ab" already has a value. When the copy of the new one throws, the old value 1 must still be
  // in place.
  EXPECT_THROW(t.SetAt("ab", FailingCopy(4)), std::runtime_error);
  FailingCopy::fail = false;
  EXPECT_EQ(t.GetCount(), 1);
  EXPECT_EQ(t.Find("ab")->v, 1);
  EXPECT_EQ(t.Lookup(std::string_view("abc"), false), nullptr);  // no stray path
  EXPECT_EQ(t.Lookup(std::string_view("z"), false), nullptr);
  // A failed copy of the whole trie frees what it made.
  FailingCopy::fail = true;
  EXPECT_THROW(TrieMap<FailingCopy> c(t), std::runtime_error);
  FailingCopy::fail = false;
}

TEST(TrieMap, LongKeysDoNotRecurse) {
  // One level per nibble makes this path 200000 nodes deep. Code that recursed once per level
  // while walking, copying or freeing could run out of stack here.
  std::string a(100000, 'x'), b = a + "y";
  TrieMap<int> t;
  t.Add(a, 1);
  t.Add(b, 2);
  EXPECT_EQ(*t.Find(a), 1);
  EXPECT_EQ(*t.Find(b), 2);
  EXPECT_EQ(Keys(t), (std::vector<std::string>{b, a}));
  TrieMap<int> c(t);
  EXPECT_EQ(*c.Find(b), 2);
  EXPECT_TRUE(t.Remove(b));
  EXPECT_EQ(*t.Find(a), 1);
  EXPECT_EQ(t.PoolCount(), 2);  // b's two nibbles went to the pool
}

TEST(TrieMap, ByteKeysOfGivenLength) {
  TrieMap<int> t;
  const unsigned char k1[] = {0, 0, 1};
  const unsigned char k2[] = {0, 0};
  // k2 is the beginning of k1 and both start with zero bytes, so only the given length tells the
  // two keys apart.
  t.AddBytes(k1, sizeof k1, 1);
  t.AddBytes(k2, sizeof k2, 2);
  EXPECT_EQ(*t.FindBytes(k1, 3), 1);
  EXPECT_EQ(*t.FindBytes(k2, 2), 2);
  EXPECT_EQ(t.Find(""), nullptr);  // zero bytes are part of byte keys
  // A negative count is refused even though creation is asked for.
  EXPECT_EQ(t.Lookup(k1, -2, true), nullptr);
  // This Lookup counts nibbles, not bytes, so 4 covers the two zero bytes of k2.
  EXPECT_EQ(*t.Lookup("\x00\x00", 4, false)->value, 2);
  EXPECT_TRUE(t.RemoveBytes(k2, 2));
  EXPECT_EQ(*t.FindBytes(k1, 3), 1);
  // An odd nibble count uses the low nibble of the last byte only.
  const unsigned char k3[] = {0x21, 0x43};
  ASSERT_NE(t.Lookup(k3, 3, true), nullptr);
  // Three nibbles of 0x21, 0x43 are 1, 2, 3. The bytes 0x21, 0xF3 give the same three, and the F
  // is not looked at, so both calls reach one node.
  EXPECT_EQ(t.Lookup(k3, 3, false), t.Lookup("\x21\xF3", 3, false));
}

TEST(TrieMap, ReverseOrderWalksLittleEndianIntegersAscending) {
  TrieMap<int> t;
  // Set while the trie is still empty, so that all keys are stored under the same order. In the
  // usual order 0x10 would come before 0x0F, because its low nibble is 0 and that of 0x0F is 15.
  t.SetReverseOrder(true);
  std::vector<uint32_t> keys = {0x100, 0x0F, 0x10, 0xFFFFFFFF, 0, 0x01000000};
  for (uint32_t k : keys) t.AddBytes(&k, 4, static_cast<int>(k));
  std::vector<uint32_t> got;
  // Each value is its own key, so the walk gives the numbers back directly. 0xFFFFFFFF is stored
  // as a negative int and the cast restores it.
  for (auto* n : t) got.push_back(static_cast<uint32_t>(*n->value));
  std::sort(keys.begin(), keys.end());
  EXPECT_EQ(got, keys);
}

TEST(TrieMapPtr, DeleteAllDeletesObjectsRemovalOnlyForgets) {
  Counted::live = 0;
  Counted keep(7);
  {
    TrieMapPtr<Counted> t;
    t.Add("keep", &keep);
    EXPECT_TRUE(t.Remove("keep"));
    EXPECT_EQ(Counted::live, 1);
    t.Add("a", new Counted(1));
    t.Add("b", new Counted(2));
    Counted* dup = new Counted(3);
    Counted* existing = nullptr;
    // A refused pointer is not taken over, so dup still belongs to the caller, who deletes it.
    // existing receives the pointer stored under "a".
    EXPECT_FALSE(t.Add("a", dup, &existing));
    EXPECT_EQ(existing->v, 1);
    delete dup;
    EXPECT_EQ(Counted::live, 3);
    t.DeleteAll();
    EXPECT_EQ(Counted::live, 1);
    EXPECT_TRUE(t.IsEmpty());
    // keep is a local object, so the trie may hold it only while nothing calls DeleteAll on it.
    t.Add("k", &keep);
  }  // destruction does not delete the pointed-to object
  EXPECT_EQ(Counted::live, 1);
  EXPECT_EQ(keep.v, 7);
}

TEST(TrieMapPtr, NullPointerIsAnEntry) {
  TrieMapPtr<void> names;
  EXPECT_TRUE(names.Add("macro", nullptr));
  EXPECT_TRUE(names.Add("var", nullptr));
  // The entry counts as present although its pointer is null, so a second Add is refused. Contains
  // tells a null entry from a missing one.
  EXPECT_FALSE(names.Add("var", nullptr));
  EXPECT_TRUE(names.Contains("var"));
  EXPECT_FALSE(names.Contains("x"));
  EXPECT_EQ(names.GetCount(), 2);
  // "v" 0x76 walks 6,7 and "m" 0x6D walks D,6.
  EXPECT_EQ(Keys(names), (std::vector<std::string>{"var", "macro"}));
}

// Random stores and removals against a plain map, with the walk order
// checked against the reference order after every batch.
TEST(TrieMap, RandomOperationsMatchAModel) {
  std::mt19937 rng(99);
  TrieMap<int> t;
  std::map<std::string, int> model;
  auto random_key = [&] {
    std::string k(rng() % 4, '\0');
    // Up to three characters out of four allow only 85 different keys, so stores and removals
    // often meet the same key. 'a', 0x01 and 0xF1 share the low nibble 1 and part only at the
    // second level.
    for (auto& ch : k) ch = "ab\x01\xF1"[rng() % 4];
    return k;
  };
  for (int round = 0; round < 40; ++round) {
    for (int op = 0; op < 100; ++op) {
      std::string k = random_key();
      int v = static_cast<int>(rng() % 1000);
      switch (rng() % 4) {
        // emplace also keeps the first value and reports whether the key was new, so it models Add
        // exactly. Both calls run for every such operation, which keeps the trie and the model in
        // step.
        case 0: EXPECT_EQ(t.Add(k, v), model.emplace(k, v).second); break;
        case 1:
          t.SetAt(k, v);
          model[k] = v;
          break;
        case 2: EXPECT_EQ(t.Remove(k), model.erase(k) == 1); break;
        default: {
          auto it = model.find(k);
          int* got = t.Find(k);
          ASSERT_EQ(got != nullptr, it != model.end());
          if (got) {
            EXPECT_EQ(*got, it->second);
          }
        }
      }
    }
    // The map sorts its keys by whole bytes, so they are sorted again with WalkBefore to match the
    // walk of the trie.
    std::vector<std::string> expected;
    for (auto& [k, v] : model) expected.push_back(k);
    std::sort(expected.begin(), expected.end(), WalkBefore);
    ASSERT_EQ(Keys(t), expected);
    ASSERT_EQ(t.GetCount(), static_cast<int>(model.size()));
    ASSERT_LE(t.PoolCount(), 256);
    if (model.empty()) {
      EXPECT_EQ(t.Root(), nullptr);
    }
  }
}

// ---- fixed-width tries --------------------------------------------------------

TEST(TrieMap32, IteratesAscending) {
  TrieMap32<int> t;
  // Integer keys go from the highest nibble down, so 0x0F comes before 0x10. As text bytes the two
  // would be walked the other way round.
  for (uint32_t k : {0x10u, 0x0Fu, 0x100u}) t.Add(k, 0);
  std::vector<uint32_t> got;
  for (auto* n : t) got.push_back(TrieMap32<int>::KeyOf(n));
  EXPECT_EQ(got, (std::vector<uint32_t>{0x0F, 0x10, 0x100}));
}

template <class Trie>
void CheckAscending(uint64_t seed) {
  using Key = typename Trie::Key;
  std::mt19937_64 rng(seed);
  // The smallest and the largest key are always in the set. The cast is needed for the 16-bit key,
  // whose complement is computed as an int and would not be accepted in the braces.
  std::set<Key> keys = {0, static_cast<Key>(~Key{0})};
  while (keys.size() < 300) keys.insert(static_cast<Key>(rng() >> (rng() % 64)));
  Trie t;
  for (Key k : keys) ASSERT_TRUE(t.Add(k, static_cast<int>(k & 0x7FFF)));
  std::vector<Key> got, got_iter;
  for (auto* n : t) got.push_back(Trie::KeyOf(n));
  for (auto it = t.Begin(); !it.AtEnd(); t.Next(it)) {
    got_iter.push_back(Trie::KeyOf(it.node));
    EXPECT_EQ(*it.value, static_cast<int>(Trie::KeyOf(it.node) & 0x7FFF));
  }
  std::vector<Key> expected(keys.begin(), keys.end());
  EXPECT_EQ(got, expected);
  EXPECT_EQ(got_iter, expected);
  for (Key k : keys) {
    auto* n = t.Lookup(k, false);
    ASSERT_NE(n, nullptr);
    // Values sit at full depth only, 8 levels below the root for 32-bit keys, so no key is the
    // beginning of another.
    EXPECT_EQ(n->Depth(), Trie::kNibbles);
  }
}

TEST(TrieMapFixed, AllWidthsIterateAscending) {
  CheckAscending<TrieMap16<int>>(1);
  CheckAscending<TrieMap32<int>>(2);
  CheckAscending<TrieMap64<int>>(3);
}

TEST(TrieMap32, SetAtReplacesAndRemoveReports) {
  Counted::live = 0;
  {
    TrieMap32<Counted> t;
    t.SetAt(5u, Counted(1));
    t.SetAt(5u, Counted(2));
    EXPECT_EQ(t.GetCount(), 1);
    EXPECT_EQ(Counted::live, 1);
    EXPECT_EQ(t.Find(5u)->v, 2);
    EXPECT_FALSE(t.Add(5u, Counted(3)));
    EXPECT_EQ(t.Find(5u)->v, 2);
    EXPECT_FALSE(t.Remove(6u));
    EXPECT_TRUE(t.Remove(5u));
    EXPECT_FALSE(t.Remove(5u));
    EXPECT_EQ(t.Root(), nullptr);
    EXPECT_EQ(t.GetCount(), 0);
    // One key takes the root and 8 levels. Removing the only entry sends all 9 nodes to the pool.
    EXPECT_EQ(t.PoolCount(), 9);
    EXPECT_EQ(Counted::live, 0);
    t.Add(0xFFFFFFFFu, Counted(4));  // same depth: all nine nodes reused
    EXPECT_EQ(t.PoolCount(), 0);
    // This key shares the root and seven levels with the one before and needs just one new leaf,
    // for the nibble E. The pool is empty by now, so the trie has to get a fresh node.
    t.Add(0xFFFFFFFEu, Counted(5));
  }
  EXPECT_EQ(Counted::live, 0);
}

TEST(TrieMap32, NextOnIteratorOfAnotherTrieEnds) {
  TrieMap32<int> a, b;
  a.Add(1u, 1);
  a.Add(2u, 2);
  auto it = a.Begin();
  b.Next(it);
  EXPECT_TRUE(it.AtEnd());
}

TEST(TrieMap32, CopyIsDeep) {
  TrieMap32<Counted> a;
  a.Add(3u, Counted(3));
  a.Add(1u, Counted(1));
  TrieMap32<Counted> b(a);
  b.Find(3u)->v = 30;
  EXPECT_EQ(a.Find(3u)->v, 3);
  std::vector<uint32_t> ka, kb;
  for (auto* n : a) ka.push_back(TrieMap32<Counted>::KeyOf(n));
  for (auto* n : b) kb.push_back(TrieMap32<Counted>::KeyOf(n));
  EXPECT_EQ(ka, kb);
}

TEST(TrieMap16, DeleteAllOfPointerTriesOfPointers) {
  Counted::live = 0;
  using Inner = TrieMapPtr<Counted>;
  TrieMap16<Inner, TrieMapPtr_Allocator<Inner>> sizes;
  for (uint16_t s : {12, 8, 10}) {
    auto* inner = new Inner;
    inner->Add("Arial", new Counted(s));
    inner->Add("Mono", new Counted(s));
    sizes.Add(s, inner);
  }
  EXPECT_EQ(Counted::live, 6);
  std::vector<uint16_t> order;
  for (auto* n : sizes) order.push_back(decltype(sizes)::KeyOf(n));
  EXPECT_EQ(order, (std::vector<uint16_t>{8, 10, 12}));
  // The destructor of a pointer trie only forgets its objects, so deleting the three inner tries
  // alone would leave 6 live. A count of 0 shows that DeleteAll reaches the objects inside them
  // too.
  sizes.DeleteAll();
  EXPECT_EQ(Counted::live, 0);
  EXPECT_TRUE(sizes.IsEmpty());
}

TEST(TrieMap64, RemoveWhileWalkingAfterMovingOn) {
  TrieMap64<int> t;
  for (uint64_t k = 0; k < 50; ++k) t.Add(k * 0x0123456789ull, 0);
  int visited = 0;
  for (auto it = t.Begin(); !it.AtEnd(); ++visited) {
    // The key is read before Next, since the iterator names the following entry afterwards and
    // Remove would take out the wrong one.
    auto key = TrieMap64<int>::KeyOf(it.node);
    t.Next(it);
    EXPECT_TRUE(t.Remove(key));
  }
  EXPECT_EQ(visited, 50);
  EXPECT_TRUE(t.IsEmpty());
  EXPECT_EQ(t.Root(), nullptr);
}

}  // namespace
