/*
 * Exercises an intrusive doubly linked list: the links sit inside the elements, so linking, moving
 * and unlinking are done through the element and not through the list. Ids reads a list forwards
 * and backwards, so an order check made with it covers both chains. The fixture tests move three
 * elements between two lists. The later tests count live objects around DeleteAll, then let
 * elements or lists die or move and look at what the other side still refers to.
 */
#include "base/containers/bvlist.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Item {
  int id;
  BvListLink<Item> link{this};
  BvListLink<Item> other{this};  // a second list the item can be in
  static inline int live = 0;
  explicit Item(int i) : id(i) { ++live; }
  ~Item() { --live; }
};

std::vector<int> Ids(const BvList<Item>& l) {
  std::vector<int> out;
  for (Item* it : l) out.push_back(it->id);
  // The backward links must tell the same story.
  std::vector<int> back;
  for (Item* it = l.Tail(); it; it = it->link.Previous()) back.insert(back.begin(), it->id);
  EXPECT_EQ(out, back);
  return out;
}

class BvListTest : public ::testing::Test {
 protected:
  // Members are destroyed in reverse order, so l2 and l1 go before the items, and a list may die
  // while elements are still linked to it.
  Item a{1}, b{2}, c{3};
  BvList<Item> l1, l2;
};

TEST_F(BvListTest, LinkAppendsAndRelinkingTheTailKeepsOrder) {
  a.link.Link(&l1);
  b.link.Link(&l1);
  c.link.Link(&l1);
  EXPECT_EQ(Ids(l1), (std::vector<int>{1, 2, 3}));
  // c is already the tail: taking it out and appending it again must not make it its own
  // neighbour.
  c.link.Link(&l1);
  EXPECT_EQ(Ids(l1), (std::vector<int>{1, 2, 3}));
  a.link.Link(&l1);  // the head moves to the end
  EXPECT_EQ(Ids(l1), (std::vector<int>{2, 3, 1}));
  EXPECT_EQ(l1.Head(), &b);
  EXPECT_EQ(l1.Tail(), &a);
  EXPECT_EQ(a.link.Next(), nullptr);
  EXPECT_EQ(b.link.Previous(), nullptr);
}

TEST_F(BvListTest, LinkingIntoAnotherListMovesTheElement) {
  a.link.Link(&l1);
  b.link.Link(&l1);
  c.link.Link(&l1);
  c.link.Link(&l2);
  b.link.Link(&l2);
  EXPECT_EQ(Ids(l1), (std::vector<int>{1}));
  EXPECT_EQ(Ids(l2), (std::vector<int>{3, 2}));
  EXPECT_EQ(b.link.List(), &l2);
  b.link.Link(nullptr);  // only takes it out
  EXPECT_FALSE(b.link.IsLinked());
  EXPECT_EQ(Ids(l2), (std::vector<int>{3}));
}

TEST_F(BvListTest, UnlinkingTheOnlyElementEmptiesTheList) {
  a.link.Link(&l1);
  a.link.Unlink();
  EXPECT_EQ(l1.Head(), nullptr);
  EXPECT_EQ(l1.Tail(), nullptr);
  EXPECT_TRUE(l1.IsEmpty());
  a.link.Unlink();  // harmless when in no list
  EXPECT_EQ(a.link.List(), nullptr);
}

TEST_F(BvListTest, UnlinkFromTheMiddleClosesTheGap) {
  a.link.Link(&l1);
  b.link.Link(&l1);
  c.link.Link(&l1);
  b.link.Unlink();
  EXPECT_EQ(Ids(l1), (std::vector<int>{1, 3}));
  EXPECT_EQ(b.link.Next(), nullptr);
  EXPECT_EQ(b.link.Previous(), nullptr);
}

TEST_F(BvListTest, ElementsCanSitInTwoListsThroughTwoLinks) {
  a.link.Link(&l1);
  b.link.Link(&l1);
  b.other.Link(&l2);
  a.other.Link(&l2);
  EXPECT_EQ(Ids(l1), (std::vector<int>{1, 2}));
  std::vector<int> second;
  // Ids goes backwards through link, which belongs to l1 here, so l2 is walked link by link and
  // Owner leads back to the element.
  for (auto* l = l2.HeadLink(); l; l = l->NextLink()) second.push_back(l->Owner()->id);
  EXPECT_EQ(second, (std::vector<int>{2, 1}));
  l2.UnlinkAll();
}

TEST(BvList, DeleteAllDeletesEveryElement) {
  Item::live = 0;
  BvList<Item> l;
  l.DeleteAll();  // nothing to do on an empty list
  EXPECT_TRUE(l.IsEmpty());
  for (int i = 0; i < 5; ++i) (new Item(i))->link.Link(&l);
  EXPECT_EQ(l.Count(), 5u);
  l.DeleteAll();
  EXPECT_TRUE(l.IsEmpty());
  EXPECT_EQ(l.Tail(), nullptr);
  EXPECT_EQ(Item::live, 0);
}

// An element whose destruction also deletes the element that was behind it.
struct Greedy {
  BvListLink<Greedy> link{this};
  BvList<Greedy>* list = nullptr;
  static inline int live = 0;
  Greedy() { ++live; }
  ~Greedy() {
    --live;
    // The element has to leave the list before Head is read, or it could find itself there and be
    // deleted twice.
    link.Unlink();
    if (list)
      if (Greedy* h = list->Head()) delete h;
  }
};

TEST(BvList, DeleteAllCopesWithElementsThatDeleteOthers) {
  BvList<Greedy> l;
  for (int i = 0; i < 5; ++i) {
    auto* g = new Greedy;
    g->list = &l;
    g->link.Link(&l);
  }
  // Deleting one element sets off a chain that deletes the remaining four, so DeleteAll must not
  // rely on a neighbour it remembered before the delete.
  l.DeleteAll();
  EXPECT_TRUE(l.IsEmpty());
  EXPECT_EQ(Greedy::live, 0);
}

TEST(BvList, DyingElementsAndListsLeaveNoDanglingLinks) {
  BvList<Item> l;
  Item keep(1);
  keep.link.Link(&l);
  {
    Item temp(2);
    temp.link.Link(&l);
  }
  EXPECT_EQ(Ids(l), (std::vector<int>{1}));
  {
    BvList<Item> shortlived;
    // This also takes keep out of l, which is why l is empty at the end.
    keep.link.Link(&shortlived);
  }
  EXPECT_FALSE(keep.link.IsLinked());
  EXPECT_TRUE(l.IsEmpty());
}

TEST(BvList, MovedListTellsItsElements) {
  BvList<Item> src;
  Item a(1), b(2);
  a.link.Link(&src);
  b.link.Link(&src);
  BvList<Item> dst(std::move(src));
  EXPECT_TRUE(src.IsEmpty());
  EXPECT_EQ(a.link.List(), &dst);
  // a was the head, so this must change the head of dst and leave src alone.
  a.link.Unlink();
  EXPECT_EQ(Ids(dst), (std::vector<int>{2}));
  EXPECT_TRUE(src.IsEmpty());
  BvList<Item> third;
  third = std::move(dst);
  EXPECT_EQ(b.link.List(), &third);
}

}  // namespace
