#include "archive/archmapper.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

class GroupThing : public CBvArchiveObj {
 public:
  BV_DECLARE_ARCHIVE_CLASS(GroupThing);
  const char* GetArchiveGroup() const override { return "component"; }
  const char* GetArchiveClass() const override { return "group"; }
};
BV_IMPLEMENT_ARCHIVE_CLASS(GroupThing, "component", "group;pack");

class PanelThing : public CBvArchiveObj {
 public:
  BV_DECLARE_ARCHIVE_CLASS(PanelThing);
  const char* GetArchiveGroup() const override { return "flowline"; }
  const char* GetArchiveClass() const override { return "panel"; }
};
BV_IMPLEMENT_ARCHIVE_CLASS(PanelThing, "flowline", "sim;call;;panel");

// A base with no class names registers no key.
class BaseThing : public CBvArchiveObj {
 public:
  BV_DECLARE_ARCHIVE_CLASS(BaseThing);
};
BV_IMPLEMENT_ARCHIVE_CLASS(BaseThing, "flowline", "");

template <class T>
class LocalMapper : public CBvArchiveMapper {
 public:
  using CBvArchiveMapper::CBvArchiveMapper;

 protected:
  CBvArchiveObj* CreateObject() override { return new T; }
};

class First : public CBvArchiveObj {};
class Second : public CBvArchiveObj {};

template <class T>
bool Creates(const char* key) {
  std::unique_ptr<CBvArchiveObj> obj(CBvArchiveMapper::CreateByKey(key));
  return dynamic_cast<T*>(obj.get()) != nullptr;
}

TEST(ArchiveRegistry, KeysOfEveryClassName) {
  EXPECT_TRUE(Creates<GroupThing>("component:group"));
  EXPECT_TRUE(Creates<GroupThing>("component:pack"));
  EXPECT_TRUE(Creates<PanelThing>("flowline:sim"));
  EXPECT_TRUE(Creates<PanelThing>("flowline:call"));
  EXPECT_TRUE(Creates<PanelThing>("flowline:panel"));
  for (const char* key :
       {"flowline:", "Component:group", "component:Group", "component: group", "component", ""}) {
    EXPECT_EQ(CBvArchiveMapper::CreateByKey(key), nullptr) << key;
  }
  GroupThing g;
  std::unique_ptr<CBvArchiveObj> same(g.CreateSameClass());
  EXPECT_NE(dynamic_cast<GroupThing*>(same.get()), nullptr);
  BaseThing b;  // "__base:__base" is not registered
  EXPECT_EQ(b.CreateSameClass(), nullptr);
}

TEST(ArchiveRegistry, NewestMapperWinsAndUnregistersItsKeys) {
  {
    LocalMapper<First> first("test", "x;only1");
    LocalMapper<Second> second("test", "x");
    CBvArchiveMapper::ClearLookup();
    EXPECT_TRUE(Creates<Second>("test:x"));
    EXPECT_TRUE(Creates<First>("test:only1"));
    EXPECT_EQ(first.GetGroupName(), "test");
    EXPECT_EQ(first.GetClassNames(), "x;only1");
  }
  // Destroyed mappers leave nothing behind.
  EXPECT_EQ(CBvArchiveMapper::CreateByKey("test:x"), nullptr);
  EXPECT_EQ(CBvArchiveMapper::CreateByKey("test:only1"), nullptr);
  CBvArchiveMapper::ClearLookup();
  EXPECT_EQ(CBvArchiveMapper::CreateByKey("test:x"), nullptr);
  EXPECT_TRUE(Creates<GroupThing>("component:pack"));
}

TEST(ArchiveRegistry, LookupIsBuiltOnceFromTheMappersOfThatTime) {
  CBvArchiveMapper::ClearLookup();
  EXPECT_TRUE(Creates<GroupThing>("component:group"));  // builds the lookup
  LocalMapper<First> late("late", "y");
  EXPECT_EQ(CBvArchiveMapper::CreateByKey("late:y"), nullptr);
}

TEST(ArchiveRegistry, RepeatedLookupsFollowEveryChange) {
  LocalMapper<First> first("again", "k;a0;a1;a2;a3;a4;a5;a6;a7;a8;a9");
  LocalMapper<Second> others("again", "b0;b1;b2;b3;b4;b5;b6;b7;b8;b9");
  CBvArchiveMapper::ClearLookup();
  // More keys than a thread keeps in mind, asked in turn, twice over.
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 10; ++i) {
      const std::string n = std::to_string(i);
      EXPECT_TRUE(Creates<First>(("again:a" + n).c_str())) << n;
      EXPECT_TRUE(Creates<Second>(("again:b" + n).c_str())) << n;
      EXPECT_TRUE(Creates<First>("again:k"));
    }
  }
  {
    LocalMapper<Second> newer("again", "k");
    EXPECT_TRUE(Creates<First>("again:k"));  // the lookup is not built again yet
    CBvArchiveMapper::ClearLookup();
    EXPECT_TRUE(Creates<Second>("again:k"));
    EXPECT_TRUE(Creates<Second>("again:k"));
  }
  // The newer mapper took its key with it; the older one answers once the
  // lookup is built again.
  EXPECT_EQ(CBvArchiveMapper::CreateByKey("again:k"), nullptr);
  CBvArchiveMapper::ClearLookup();
  EXPECT_TRUE(Creates<First>("again:k"));
}

// A key a thread remembers answers only for exactly its bytes: keys of
// every length around a word's, with any one byte changed, and keys one
// byte longer or shorter, find nothing once the key itself was found.
TEST(ArchiveRegistry, RememberedKeysMatchOnlyThemselves) {
  for (size_t length : {3u, 7u, 8u, 9u, 15u, 16u, 17u, 24u, 25u, 47u, 48u, 49u}) {
    std::string cls;
    for (size_t i = 2; i < length; ++i) cls += static_cast<char>('a' + i % 26);
    const std::string key = "w:" + cls;
    SCOPED_TRACE(key);
    LocalMapper<First> mapper("w", cls.c_str());
    CBvArchiveMapper::ClearLookup();
    for (int round = 0; round < 2; ++round) {
      EXPECT_TRUE(Creates<First>(key.c_str()));
      for (size_t at = 0; at < key.size(); ++at) {
        std::string other = key;
        other[at] ^= 0x01;
        EXPECT_EQ(CBvArchiveMapper::CreateByKey(other), nullptr) << at;
        EXPECT_TRUE(Creates<First>(key.c_str()));
      }
      EXPECT_EQ(CBvArchiveMapper::CreateByKey(key + "a"), nullptr);
      EXPECT_EQ(CBvArchiveMapper::CreateByKey(key.substr(0, key.size() - 1)), nullptr);
    }
  }
  CBvArchiveMapper::ClearLookup();
}

TEST(ArchiveRegistry, ConcurrentFirstLookups) {
  // Two loader tasks may make the first lookups at the same time.
  for (int round = 0; round < 20; ++round) {
    CBvArchiveMapper::ClearLookup();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([] {
        for (int i = 0; i < 50; ++i)
          EXPECT_TRUE(Creates<GroupThing>(i % 2 ? "component:group" : "component:pack"));
      });
    }
    for (auto& th : threads) th.join();
  }
}

}  // namespace
