// Pointer arrays of the machine: growth and lookup by name.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "expression/machine/objptrs.h"
#include "expression/values/types.h"
#include "expression/values/var.h"

namespace {

// An entry that counts how often its name is read.
struct Entry {
  std::wstring name;
  int* reads = nullptr;
  const std::wstring& Name() const {
    if (reads) ++*reads;
    return name;
  }
  Entry* Clone() const { return new Entry(*this); }
};

// The same entry in a table that keeps a name index.
struct IndexedEntry : Entry {
  static constexpr bool kIndexedByName = true;
  IndexedEntry* Clone() const { return new IndexedEntry(*this); }
};

template <class T>
T* Make(const std::wstring& name, int* reads = nullptr) {
  auto* e = new T;
  e->name = name;
  e->reads = reads;
  return e;
}

// Runs one sequence of edits on a scanned and an indexed table and compares
// every lookup after each step.
TEST(MachineObjPtrs, IndexedLookupAnswersAsTheScan) {
  BVE_ObjPtrs<Entry> scanned;
  BVE_ObjPtrs<IndexedEntry> indexed;
  const std::vector<std::wstring> probes = {L"main", L"MAIN", L"Pump", L"pump2", L"x", L"", L"Mäin", L"MÄIN"};
  auto compare = [&](const char* step) {
    ASSERT_EQ(scanned.GetCount(), indexed.GetCount()) << step;
    for (const auto& p : probes) {
      EXPECT_EQ(indexed.FindName(p), scanned.FindName(p)) << step << " " << p.size();
      EXPECT_EQ(indexed.FindHashedName(p, BVE_ObjPtrs<IndexedEntry>::HashName(p)), scanned.FindName(p)) << step;
    }
  };
  auto add = [&](const std::wstring& n) {
    scanned.Add(Make<Entry>(n));
    indexed.Add(Make<IndexedEntry>(n));
  };
  compare("empty");
  for (const wchar_t* n : {L"Main", L"pump", L"MAIN", L"Pump2", L"main", L"Mäin"}) add(n);
  scanned.Add(nullptr, false);
  indexed.Add(nullptr, false);
  compare("added, first of a name wins");
  EXPECT_EQ(indexed.FindName(L"mAiN"), 0);
  EXPECT_EQ(indexed.FindName(L"MÄIN"), -1) << "only ASCII letters fold";

  scanned.RemoveAt(0);
  indexed.RemoveAt(0);
  compare("first removed, the next of its name answers");
  EXPECT_EQ(indexed.FindName(L"main"), 1);

  BVE_ObjPtrs<Entry> scannedMore;
  BVE_ObjPtrs<IndexedEntry> indexedMore;
  scannedMore.Add(Make<Entry>(L"X"));
  indexedMore.Add(Make<IndexedEntry>(L"X"));
  scannedMore.Add(Make<Entry>(L"pump"));
  indexedMore.Add(Make<IndexedEntry>(L"pump"));
  scanned.TakeAll(scannedMore);
  indexed.TakeAll(indexedMore);
  compare("taken over");
  EXPECT_EQ(indexedMore.FindName(L"x"), -1);

  BVE_ObjPtrs<IndexedEntry> copy(indexed);
  EXPECT_EQ(copy.FindName(L"X"), indexed.FindName(L"X"));
  BVE_ObjPtrs<IndexedEntry> moved(std::move(copy));
  EXPECT_EQ(moved.FindName(L"PUMP"), indexed.FindName(L"pump"));
  EXPECT_EQ(copy.FindName(L"PUMP"), -1);
  BVE_ObjPtrs<IndexedEntry> into;
  into.TakeAll(moved);
  EXPECT_EQ(into.FindName(L"x"), indexed.FindName(L"x"));
  EXPECT_EQ(moved.FindName(L"x"), -1);

  scanned.RemoveAll();
  indexed.RemoveAll();
  compare("emptied");
}

// Emptying a table from either end deletes its owned entries once each, in
// that end's order, leaves the borrowed ones alone and forgets every name; a
// table emptied so is filled and found in again.
TEST(MachineObjPtrs, EmptyingFromEitherEndDeletesTheOwnedEntries) {
  struct Logged : IndexedEntry {
    std::vector<std::wstring>* log = nullptr;
    ~Logged() { log->push_back(name); }
  };
  struct Case {
    bool fromLast;
    std::vector<std::wstring> deleted;
  };
  for (const Case& c : {Case{false, {L"a", L"c", L"d"}}, Case{true, {L"d", L"c", L"a"}}}) {
    SCOPED_TRACE(c.fromLast ? "from the last" : "from the first");
    std::vector<std::wstring> log;
    Logged borrowed;
    borrowed.name = L"b";
    borrowed.log = &log;
    BVE_ObjPtrs<Logged> table;
    auto add = [&](const wchar_t* name) {
      auto* e = new Logged;
      e->name = name;
      e->log = &log;
      table.Add(e, true);
    };
    for (int round = 0; round < 2; ++round) {
      add(L"a");
      table.Add(&borrowed, false);
      add(L"c");
      add(L"d");
      EXPECT_EQ(table.FindName(L"C"), 2);
      const uint64_t version = table.Version();
      if (c.fromLast)
        table.RemoveAllFromLast();
      else
        table.RemoveAll();
      EXPECT_EQ(log, c.deleted);
      EXPECT_EQ(table.GetCount(), 0u);
      EXPECT_NE(table.Version(), version);
      for (const wchar_t* name : {L"a", L"b", L"c", L"d"}) EXPECT_EQ(table.FindName(name), -1);
      log.clear();
    }
  }
}

// A table of entries that hold blocks of their own asks each owned entry
// for its blocks ahead of its delete, first the blocks it points to, then
// what those lead to; never an entry it does not own (which its owner may
// have freed already), a null one, or one it has deleted.
TEST(MachineObjPtrs, EmptyingAsksOwnedEntriesForTheirBlocksAheadOfTheirDelete) {
  struct Holding : IndexedEntry {
    std::vector<std::pair<std::wstring, int>>* log = nullptr;  // (name, depth), depth -1: deleted
    bool borrowed = false;
    ~Holding() {
      if (!borrowed) log->push_back({name, -1});
    }
    void PrefetchOwned(int depth) const { log->push_back({name, depth}); }
  };
  struct Case {
    bool fromLast;
    std::vector<std::wstring> deleted;
  };
  for (const Case& c : {Case{false, {L"a", L"c", L"d", L"e", L"f"}}, Case{true, {L"f", L"e", L"d", L"c", L"a"}}}) {
    SCOPED_TRACE(c.fromLast ? "from the last" : "from the first");
    std::vector<std::pair<std::wstring, int>> log;
    Holding borrowed;
    borrowed.name = L"b";
    borrowed.log = &log;
    borrowed.borrowed = true;
    BVE_ObjPtrs<Holding> table;
    auto add = [&](const wchar_t* name) {
      auto* e = new Holding;
      e->name = name;
      e->log = &log;
      table.Add(e, true);
    };
    // A borrowed and a null entry among owned ones.
    add(L"a");
    table.Add(&borrowed, false);
    add(L"c");
    table.Add(nullptr, true);
    add(L"d");
    add(L"e");
    add(L"f");
    if (c.fromLast)
      table.RemoveAllFromLast();
    else
      table.RemoveAll();
    EXPECT_EQ(table.GetCount(), 0u);
    std::vector<std::wstring> deleted;
    std::map<std::wstring, std::set<int>> asked;
    for (const auto& [name, depth] : log) {
      if (depth < 0) {
        // Each owned entry past the first two it deletes was asked at both
        // depths before its delete.
        if (deleted.size() >= 2) {
          EXPECT_EQ(asked[name], (std::set<int>{0, 1})) << name;
        }
        deleted.push_back(name);
        continue;
      }
      EXPECT_NE(name, L"b") << "a borrowed entry is never asked";
      EXPECT_EQ(std::count(deleted.begin(), deleted.end(), name), 0) << name << " asked after its delete";
      asked[name].insert(depth);
    }
    EXPECT_EQ(deleted, c.deleted);
  }
}

// A lookup in an indexed table reads no entry's name, however long the
// table; a scanned table reads them all.
TEST(MachineObjPtrs, IndexedLookupReadsNoNames) {
  constexpr int kCount = 3000;
  int reads = 0;
  BVE_ObjPtrs<IndexedEntry> indexed;
  for (int i = 0; i < kCount; ++i) indexed.Add(Make<IndexedEntry>(L"m" + std::to_wstring(i), &reads));
  reads = 0;
  for (int i = 0; i < kCount; ++i) ASSERT_EQ(indexed.FindName(L"M" + std::to_wstring(i)), i);
  EXPECT_EQ(indexed.FindName(L"missing"), -1);
  EXPECT_EQ(reads, 0);
}

// A lookup that also gives the name found answers the index the plain
// lookup does, with the name of that entry as the entry spells it (its own
// characters), however the name is asked for and after entries made from the
// last shadow later ones; it reads no entry's name.
TEST(MachineObjPtrs, IndexedLookupGivesTheEntrysOwnName) {
  int reads = 0;
  BVE_ObjPtrs<IndexedEntry> table;
  table.Add(Make<IndexedEntry>(L"Main", &reads));
  table.Add(Make<IndexedEntry>(L"PUMP", &reads));
  // Made from the last: "pump" at 4 is shadowed by "PUMP" at 1, and "VALVE"
  // at 3 is entered before "Valve" at 2 takes its place in the index.
  const wchar_t* const made[] = {L"Valve", L"VALVE", L"pump"};
  table.AppendFromLast(3, [&](size_t k) { return Make<IndexedEntry>(made[k], &reads); });
  struct Case {
    const wchar_t* asked;
    int32_t index;
  };
  const Case cases[] = {{L"main", 0}, {L"Pump", 1}, {L"valve", 2}, {L"VALVE", 2}, {L"missing", -1}, {L"", -1}};
  auto check = [&](const char* step) {
    reads = 0;
    for (const Case& c : cases) {
      const std::wstring_view before = L"untouched";
      std::wstring_view found = before;
      const int32_t index = table.FindName(c.asked, found);
      EXPECT_EQ(index, table.FindName(c.asked)) << step << " " << c.asked;
      if (index < 0) {
        EXPECT_EQ(found.data(), before.data()) << step << " " << c.asked;
        continue;
      }
      EXPECT_EQ(index, c.index) << step << " " << c.asked;
      EXPECT_EQ(found.data(), table.Get(size_t(index))->name.data()) << step << " " << c.asked;
      EXPECT_EQ(found.size(), table.Get(size_t(index))->name.size()) << step << " " << c.asked;
    }
    EXPECT_EQ(reads, 0) << step;
  };
  check("filled");
  BVE_ObjPtrs<IndexedEntry> moved(std::move(table));
  table = std::move(moved);
  check("moved away and back");
}

// What FindName must answer: the first entry of that name, by a plain scan.
template <class T>
int32_t ScanFor(const BVE_ObjPtrs<T>& table, const std::wstring& name) {
  for (size_t i = 0; i < table.GetCount(); ++i)
    if (table.Get(i) && bvtext::SameName(table.Get(i)->Name(), name)) return int32_t(i);
  return -1;
}

// A table of variables past a few dozen entries keeps an index of their
// names; it answers as the scan does through renames, removals, take-overs,
// copies and moves, and a hit reads one name, whatever the table's length.
TEST(MachineObjPtrs, LongTablesOfRenamableEntriesAnswerAsTheScan) {
  BVE_ObjPtrs<Entry> table;
  std::vector<std::wstring> probes = {L"", L"missing", L"TWIN", L"renamed", L"v0", L"V5", L"v63"};
  auto compare = [&](const char* step, const BVE_ObjPtrs<Entry>& t) {
    for (const auto& p : probes) EXPECT_EQ(t.FindName(p), ScanFor(t, p)) << step << " " << std::string(p.begin(), p.end());
  };
  for (int i = 0; i < 64; ++i) {
    table.Add(Make<Entry>(L"v" + std::to_wstring(i)));
    if (i == 10 || i == 40) table.Add(Make<Entry>(i == 10 ? L"twin" : L"Twin"));
    if (i == 20) table.Add(nullptr, false);
    compare("growing", table);
  }
  EXPECT_EQ(table.FindName(L"TWIN"), 11) << "the first of a name";

  // Renamed in place, as a variable may be: the new name is found, the old
  // one no longer answers, and the next entry of a renamed one's old name
  // answers for it.
  table.Get(0)->name = L"renamed";
  table.Get(11)->name = L"v5x";
  compare("renamed", table);
  EXPECT_EQ(table.FindName(L"twin"), ScanFor(table, L"twin"));
  EXPECT_EQ(table.FindName(L"v0"), -1);

  int reads = 0;
  for (size_t i = 0; i < table.GetCount(); ++i)
    if (table.Get(i)) table.Get(i)->reads = &reads;
  EXPECT_EQ(table.FindName(L"V63"), ScanFor(table, L"v63"));
  reads = 0;
  table.FindName(L"V63");
  EXPECT_EQ(reads, 1) << "a hit reads only the name it checks";

  table.RemoveAt(3);
  compare("one removed", table);
  BVE_ObjPtrs<Entry> more;
  for (int i = 0; i < 40; ++i) more.Add(Make<Entry>(i == 7 ? L"missing" : L"w" + std::to_wstring(i)));
  table.TakeAll(more);
  compare("taken over", table);
  compare("given away", more);
  BVE_ObjPtrs<Entry> copy(table);
  compare("copied", copy);
  BVE_ObjPtrs<Entry> moved(std::move(copy));
  compare("moved", moved);
  compare("moved from", copy);
  table.RemoveAll();
  compare("emptied", table);
}

// A long table of renamable entries moved onto another answers as the scan,
// and so does the table it was moved from, emptied, as it grows past the
// length where it starts to keep an index again; a short table assigned a
// long one's entries by copy does too.
TEST(MachineObjPtrs, LongTablesMovedOntoOthersAnswerAsTheScan) {
  const std::vector<std::wstring> probes = {L"a0", L"A7", L"a8", L"a30", L"b3", L"B12", L"missing"};
  auto compare = [&](const char* step, const BVE_ObjPtrs<Entry>& t) {
    for (const auto& p : probes)
      EXPECT_EQ(t.FindName(p), ScanFor(t, p)) << step << " " << std::string(p.begin(), p.end());
  };
  auto fill = [](BVE_ObjPtrs<Entry>& t, const wchar_t* prefix, int count) {
    for (int i = 0; i < count; ++i) t.Add(Make<Entry>(prefix + std::to_wstring(i)));
  };
  BVE_ObjPtrs<Entry> from, onto;
  fill(from, L"a", 40);
  fill(onto, L"b", 20);
  onto = std::move(from);
  compare("moved onto", onto);
  EXPECT_EQ(onto.FindName(L"A30"), 30);
  compare("moved from", from);
  EXPECT_EQ(from.FindName(L"a30"), -1);
  fill(from, L"b", 16);
  compare("moved from, filled again", from);
  EXPECT_EQ(from.FindName(L"B12"), 12);

  BVE_ObjPtrs<Entry> copied;
  fill(copied, L"a", 3);
  copied = onto;
  compare("copied onto a short one", copied);
  onto.RemoveAll();
  compare("copied, its source emptied", copied);
}

// An entry that stamps its name as a variable does: a name written gets a
// stamp of its own, a name copied from another entry keeps that one's.
struct StampedEntry : Entry {
  static constexpr uint32_t kUnknownNameStamp = UINT32_MAX;
  uint32_t stamp = 0;
  uint32_t NameStampValue() const { return stamp; }
  StampedEntry* Clone() const { return new StampedEntry(*this); }
  void Rename(const std::wstring& n) {
    static uint32_t last = 0;
    name = n;
    stamp = ++last;
  }
};

StampedEntry* MakeStamped(const std::wstring& name, int* reads) {
  auto* e = new StampedEntry;
  e->Rename(name);
  e->reads = reads;
  return e;
}

// A long table of entries that stamp their names answers as the scan does
// through renames (in place, to the name of another entry, back again, and
// with a stamp that tells nothing), names that differ only in case, names
// of letters outside ASCII and long names; a hit on an entry that keeps its
// stamp reads no name, and one on an entry renamed since reads its name.
// Prefetching for a batch of lookups reads no name at any step.
TEST(MachineObjPtrs, LongTablesOfStampedEntriesAnswerAsTheScanAndReadNoNames) {
  int reads = 0;
  BVE_ObjPtrs<StampedEntry> table;
  const std::wstring longName(300, L'q');
  // Long enough to be prefetched for.
  const int count = int(BVE_ObjPtrs<StampedEntry>::kPrefetchFrom);
  for (int i = 0; i < count; ++i) table.Add(MakeStamped(L"Tank_Level_" + std::to_wstring(i), &reads));
  table.Add(MakeStamped(L"Füllstand", &reads));
  table.Add(MakeStamped(longName, &reads));
  table.Add(MakeStamped(L"TWIN", &reads));
  table.Add(MakeStamped(L"twin", &reads));
  std::vector<std::wstring> probes = {L"tank_level_0", L"TANK_LEVEL_" + std::to_wstring(count - 1),
                                      L"Tank_Level_" + std::to_wstring(count), L"füllstand", L"FüLLSTAND",
                                      longName, L"Twin", L"renamed", L"moved", L"", L"Tank_Level_"};
  auto compare = [&](const char* step) {
    // Bringing in what the lookups will read reads no name.
    const std::vector<std::wstring_view> views(probes.begin(), probes.end());
    const int before = reads;
    uint32_t hashes[BVE_ObjPtrs<StampedEntry>::kPrefetchBatch];
    const size_t hashed = table.PrefetchNames(views.data(), views.size(), hashes);
    EXPECT_EQ(reads, before) << step;
    for (const auto& p : probes) EXPECT_EQ(table.FindName(p), ScanFor(table, p)) << step << " " << p.size();
    // The hashes it gave are the names' own, and a lookup that takes them
    // answers as the scan does.
    EXPECT_LE(hashed, std::min(views.size(), BVE_ObjPtrs<StampedEntry>::kPrefetchBatch)) << step;
    for (size_t k = 0; k < hashed; ++k) {
      EXPECT_EQ(hashes[k], BVE_ObjPtrs<StampedEntry>::HashName(views[k])) << step << " " << k;
      EXPECT_EQ(table.FindHashedName(views[k], hashes[k]), ScanFor(table, probes[k])) << step << " " << k;
    }
    for (const auto& p : probes)
      EXPECT_EQ(table.FindHashedName(p, BVE_ObjPtrs<StampedEntry>::HashName(p)), ScanFor(table, p)) << step;
  };
  compare("filled");
  EXPECT_EQ(table.FindName(L"twin"), count + 2);

  reads = 0;
  for (int i = 0; i < count; ++i) ASSERT_EQ(table.FindName(L"TANK_level_" + std::to_wstring(i)), i);
  EXPECT_EQ(reads, 0) << "a hit on an unchanged stamp reads no name";

  table.Get(3)->Rename(L"renamed");
  table.Get(7)->Rename(L"Tank_Level_5");  // shadowed by entry 5
  table.Get(6)->name = L"moved";          // a name written with its old stamp left
  table.Get(6)->stamp = StampedEntry::kUnknownNameStamp;
  table.Get(9)->Rename(L"Tank_Level_9");  // the same name, a new stamp
  // Entry 11 takes the name and the stamp of entry 10, as a copy does.
  table.Get(11)->name = table.Get(10)->name;
  table.Get(11)->stamp = table.Get(10)->stamp;
  probes.insert(probes.end(), {L"tank_level_3", L"tank_level_5", L"tank_level_7", L"tank_level_6",
                               L"tank_level_9", L"tank_level_10", L"tank_level_11"});
  compare("renamed");
  EXPECT_EQ(table.FindName(L"tank_level_5"), 5);
  EXPECT_EQ(table.FindName(L"tank_level_7"), -1);
  EXPECT_EQ(table.FindName(L"tank_level_11"), -1);
  reads = 0;
  EXPECT_EQ(table.FindName(L"tank_level_9"), 9);
  EXPECT_EQ(reads, 1) << "an entry renamed since it was entered is read";

  table.RemoveAt(0);
  compare("one removed");
  BVE_ObjPtrs<StampedEntry> copy(table);
  compare("copied");
  table.RemoveAll();
  compare("emptied");
}

// A table of the machine's variables answers as the scan does through the
// ways a variable's name changes: written, copied with another variable,
// dropped by a reset, and moved away.
TEST(MachineObjPtrs, TablesOfVariablesAnswerAsTheScanThroughRenames) {
  BVE_ObjPtrs<BVE_Var> table;
  for (int i = 0; i < 40; ++i)
    table.Add(new BVE_Var(L"pump_rate_" + std::to_wstring(i), bve::kTypeS32, BVE_Value(int64_t(i))));
  std::vector<std::wstring> probes;
  for (int i = 0; i < 42; ++i) probes.push_back(L"PUMP_RATE_" + std::to_wstring(i));
  probes.push_back(L"spare");
  auto compare = [&](const char* step) {
    for (const auto& p : probes) {
      EXPECT_EQ(table.FindName(p), ScanFor(table, p)) << step;
      EXPECT_EQ(table.FindHashedName(p, BVE_ObjPtrs<BVE_Var>::HashName(p)), ScanFor(table, p)) << step;
    }
  };
  compare("filled");
  table.Get(2)->SetName(L"spare");
  *table.Get(30) = *table.Get(4);  // takes the name of entry 4 with its stamp
  table.Get(6)->Init(0, bve::kTypeS32, BVE_Value(int64_t(0)));
  BVE_Var taken(std::move(*table.Get(8)));
  table.Get(10)->SetName(L"pump_rate_41");
  compare("renamed");
  EXPECT_EQ(table.FindName(L"pump_rate_4"), 4);
  EXPECT_EQ(table.FindName(L"pump_rate_30"), -1);
  EXPECT_EQ(table.FindName(L"pump_rate_2"), -1);
}

// Removing many entries at once keeps the others in order, answers every
// lookup as the scan does, and indexes what is left once: the names read
// grow with the table, not with the table times the entries removed.
TEST(MachineObjPtrs, RemovingManyIndexesTheRestOnce) {
  constexpr int kCount = 3000;
  int reads = 0;
  BVE_ObjPtrs<Entry> table;
  std::vector<std::wstring> expected;
  auto removes = [](size_t i, const Entry* e) { return !e || i % 3 == 0 || i < 1000; };
  for (int i = 0; i < kCount; ++i) {
    const std::wstring name = L"v" + std::to_wstring(i % 2000);
    table.Add(Make<Entry>(name, &reads));
    if (!removes(size_t(i), table.Get(size_t(i)))) expected.push_back(name);
  }
  table.Add(nullptr, false);
  const uint64_t version = table.Version();
  reads = 0;
  // The empty entry, every third and the first of each repeated name.
  EXPECT_EQ(table.RemoveIf(removes), size_t(kCount + 1) - expected.size());
  EXPECT_LE(reads, 2 * kCount) << "the rest was indexed again for each entry removed";
  EXPECT_NE(table.Version(), version);
  ASSERT_EQ(table.GetCount(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) ASSERT_EQ(table.Get(i)->name, expected[i]) << i;
  for (const wchar_t* p : {L"v1", L"V2", L"v1000", L"v1001", L"V1999", L"v0", L"missing"})
    EXPECT_EQ(table.FindName(p), ScanFor(table, p)) << std::wstring(p).size();
  EXPECT_EQ(table.RemoveIf([](size_t, const Entry*) { return false; }), 0u);
  const size_t left = table.GetCount();
  EXPECT_EQ(table.RemoveIf([](size_t, const Entry*) { return true; }), left);
  EXPECT_EQ(table.FindName(L"v1"), -1);
}

// A table indexed by name tells whether no two of its entries share a name
// (by the rule of FindName: each entry is then the first of its name), the
// same after every kind of edit; a table of any other kind never does.
TEST(MachineObjPtrs, IndexedTableTellsWhetherItsNamesAreDistinct) {
  const auto distinct = [](const BVE_ObjPtrs<IndexedEntry>& t) {
    for (size_t i = 0; i < t.GetCount(); ++i)
      if (t.Get(i) && ScanFor(t, t.Get(i)->name) != int32_t(i)) return false;
    return true;
  };
  BVE_ObjPtrs<IndexedEntry> table;
  BVE_ObjPtrs<IndexedEntry> other;
  BVE_ObjPtrs<IndexedEntry> copy;
  BVE_ObjPtrs<IndexedEntry> moved;
  const struct Step {
    const char* name;
    std::function<void()> edit;
  } steps[] = {
      {"empty", [] {}},
      {"distinct names",
       [&] {
         for (const wchar_t* n : {L"Main", L"pump", L"x"}) table.Add(Make<IndexedEntry>(n));
       }},
      {"an empty entry", [&] { table.Add(nullptr, false); }},
      {"a name again in another case", [&] { table.Add(Make<IndexedEntry>(L"PUMP")); }},
      {"a name again once more", [&] { table.Add(Make<IndexedEntry>(L"main")); }},
      {"the first of a name removed", [&] { table.RemoveAt(0); }},
      {"the later ones of a name removed",
       [&] { table.RemoveIf([](size_t, const IndexedEntry* e) { return e && e->name == L"PUMP"; }); }},
      {"a table with a name of its own taken over",
       [&] {
         other.Add(Make<IndexedEntry>(L"y"));
         table.TakeAll(other);
       }},
      {"a table with a name already there taken over",
       [&] {
         other.Add(Make<IndexedEntry>(L"X"));
         table.TakeAll(other);
       }},
      {"copied", [&] { copy = table; }},
      {"moved", [&] { moved = std::move(copy); }},
      {"taken over by an empty table", [&] { copy.TakeAll(moved); }},
      {"emptied", [&] { table.RemoveAll(); }},
      {"filled again", [&] { table.Add(Make<IndexedEntry>(L"x")); }},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.edit();
    for (const BVE_ObjPtrs<IndexedEntry>* t : {&table, &other, &copy, &moved})
      EXPECT_EQ(t->NamesDistinct(), distinct(*t)) << t->GetCount();
  }
  EXPECT_FALSE(copy.NamesDistinct());
  BVE_ObjPtrs<Entry> scanned;
  scanned.Add(Make<Entry>(L"x"));
  EXPECT_FALSE(scanned.NamesDistinct());
}

// Entries made from the last to the first and appended so answer as entries
// appended in order do, in a scanned and in an indexed table: at the same
// places, the first of a name found (one there before included), entries
// made null left out, and the table telling whether its names are distinct.
TEST(MachineObjPtrs, EntriesAppendedFromTheLastAnswerAsAppendedInOrder) {
  const struct Case {
    const char* name;
    std::vector<const wchar_t*> before;
    std::vector<const wchar_t*> made;  // null: an entry made null
  } cases[] = {
      {"distinct names", {}, {L"Main", L"pump", L"m1", L"x"}},
      {"names again in other cases", {}, {L"Main", L"pump", L"PUMP", L"m1", L"x", L"main"}},
      {"names there before", {L"X", L"Pump"}, {L"pump", L"x", L"y", L"PUMP"}},
      {"entries made null", {L"a"}, {L"Main", nullptr, L"pump", nullptr, L"main", nullptr}},
      {"a table past its scanning length",
       {L"v0", L"v1", L"v2", L"v3", L"v4", L"v5"},
       {L"v6", L"V2", L"v7", L"v8", L"v9", L"v10", L"v7"}},
  };
  const auto check = [](auto entry, const Case& c) {
    using T = std::remove_pointer_t<decltype(entry)>;
    BVE_ObjPtrs<T> inOrder;
    BVE_ObjPtrs<T> fromLast;
    for (const wchar_t* n : c.before) {
      inOrder.Add(Make<T>(n));
      fromLast.Add(Make<T>(n));
    }
    for (const wchar_t* n : c.made)
      if (n) inOrder.Add(Make<T>(n));
    std::vector<size_t> order;
    const uint64_t version = fromLast.Version();
    fromLast.AppendFromLast(c.made.size(), [&](size_t k) -> T* {
      order.push_back(k);
      return c.made[k] ? Make<T>(c.made[k]) : nullptr;
    });
    EXPECT_NE(fromLast.Version(), version);
    std::vector<size_t> expected;
    for (size_t k = c.made.size(); k-- > 0;) expected.push_back(k);
    EXPECT_EQ(order, expected);
    ASSERT_EQ(fromLast.GetCount(), inOrder.GetCount());
    for (size_t i = 0; i < inOrder.GetCount(); ++i)
      EXPECT_EQ(fromLast.Get(i)->name, inOrder.Get(i)->name) << i;
    for (const auto* list : {&c.before, &c.made})
      for (const wchar_t* n : *list) {
        if (!n) continue;
        EXPECT_EQ(fromLast.FindName(n), inOrder.FindName(n)) << std::wstring(n).size();
      }
    EXPECT_EQ(fromLast.FindName(L"missing"), -1);
    EXPECT_EQ(fromLast.NamesDistinct(), inOrder.NamesDistinct());
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    check(static_cast<Entry*>(nullptr), c);
    check(static_cast<IndexedEntry*>(nullptr), c);
  }
}

// Where making an entry from the last throws, the entries made are deleted
// and the table answers as it did before.
TEST(MachineObjPtrs, AppendingFromTheLastThatThrowsLeavesTheTableAsItWas) {
  struct Counted : IndexedEntry {
    int* deleted = nullptr;
    ~Counted() { ++*deleted; }
  };
  int deleted = 0;
  const auto make = [&](const wchar_t* name) {
    auto* e = new Counted;
    e->name = name;
    e->deleted = &deleted;
    return e;
  };
  BVE_ObjPtrs<Counted> table;
  table.Add(make(L"a"));
  table.Add(make(L"b"));
  EXPECT_THROW(table.AppendFromLast(3,
                                    [&](size_t k) -> Counted* {
                                      if (k == 0) throw std::runtime_error("no room");
                                      return make(k == 2 ? L"c" : L"A");
                                    }),
               std::runtime_error);
  EXPECT_EQ(deleted, 2);
  ASSERT_EQ(table.GetCount(), 2u);
  EXPECT_EQ(table.FindName(L"A"), 0);
  EXPECT_EQ(table.FindName(L"b"), 1);
  EXPECT_EQ(table.FindName(L"c"), -1);
  EXPECT_TRUE(table.NamesDistinct());
  table.RemoveAll();
  EXPECT_EQ(deleted, 4);
}

// Appending grows the storage geometrically: the number of moves of the
// entries grows with the logarithm of the length.
TEST(MachineObjPtrs, AppendingMovesTheEntriesLogarithmically) {
  constexpr int kCount = 20000;
  BVE_ObjPtrs<Entry> table;
  int moves = 0;
  const void* data = nullptr;
  for (int i = 0; i < kCount; ++i) {
    table.Add(nullptr, false);
    if (table.Data() != data) ++moves;
    data = table.Data();
  }
  EXPECT_LE(moves, 40) << "the storage moved on " << moves << " appends";
}

}  // namespace
