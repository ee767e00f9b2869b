// The API's handle objects: the XML cursor, the sound handle and the user
// handle with the events they send.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "api/handles.h"
#include "archive/xmltree.h"
#include "expression/machine/components.h"
#include "expression/machine/services.h"
#include "expression/values/var.h"
#include "support/compiler_doubles.h"
#include "support/scoped_install.h"

namespace {

// ---- XML cursor ---------------------------------------------------------------------------------

// <top a="1" b="2"><item/><Item x="7"/><ITEM><deep/></ITEM></top>
struct Doc {
  // Members are initialised in declaration order before this body runs, so top has to stay first
  // and every parent has to be declared above its children. The order also fixes the sibling order
  // the cursor tests rely on: first, second, third. Only the attributes get a value.
  Doc() {
    a->SetValue(L"1", false);
    b->SetValue(L"2", false);
    x->SetValue(L"7", false);
  }
  // Only the top is deleted here; the other nodes were made with a parent and go with it, so a
  // test must not delete any of them itself.
  ~Doc() { delete top; }
  XMLTokenNode* top = new XMLTokenNode(nullptr, L"top");
  XMLTokenAttr* a = new XMLTokenAttr(top, L"a");
  XMLTokenAttr* b = new XMLTokenAttr(top, L"b");
  XMLTokenNode* first = new XMLTokenNode(top, L"item");
  XMLTokenNode* second = new XMLTokenNode(top, L"Item");
  XMLTokenAttr* x = new XMLTokenAttr(second, L"x");
  XMLTokenNode* third = new XMLTokenNode(top, L"ITEM");
  XMLTokenNode* deep = new XMLTokenNode(third, L"deep");
};

// Runs each move once on a fresh cursor. A row sets either element or attribute as the start and
// names the expected target the same way; a row with both targets null expects the move to lead
// nowhere and to answer 0.
TEST(XmlCursor, MovesAnswerTheOwnHandleOrZero) {
  Doc d;
  enum Move { Next, Last, Parent, Root, ChildHead, ChildTail, Traverse };
  const struct {
    const char* what;
    XMLTokenNode* element;
    XMLTokenAttr* attribute;
    Move move;
    XMLTokenNode* toElement;
    XMLTokenAttr* toAttribute;
  } kCases[] = {
      {"next sibling", d.first, nullptr, Next, d.second, nullptr},
      {"past the last sibling", d.third, nullptr, Next, nullptr, nullptr},
      {"previous sibling", d.second, nullptr, Last, d.first, nullptr},
      {"next attribute", nullptr, d.a, Next, nullptr, d.b},
      {"previous of the first attribute", nullptr, d.a, Last, nullptr, nullptr},
      {"parent of an attribute is its element", nullptr, d.x, Parent, d.second, nullptr},
      {"parent of the top", d.top, nullptr, Parent, nullptr, nullptr},
      {"root from a deep attribute", nullptr, d.x, Root, d.top, nullptr},
      {"root from a deep element", d.deep, nullptr, Root, d.top, nullptr},
      {"first child", d.top, nullptr, ChildHead, d.first, nullptr},
      {"last child", d.top, nullptr, ChildTail, d.third, nullptr},
      {"only child both ways", d.third, nullptr, ChildHead, d.deep, nullptr},
      {"only child both ways", d.third, nullptr, ChildTail, d.deep, nullptr},
      {"children of an attribute", nullptr, d.a, ChildHead, nullptr, nullptr},
      {"walk down", d.top, nullptr, Traverse, d.first, nullptr},
      {"walk across", d.first, nullptr, Traverse, d.second, nullptr},
      {"walk up and across", d.deep, nullptr, Traverse, nullptr, nullptr},
      {"walk of an attribute", nullptr, d.a, Traverse, nullptr, d.b},
  };
  for (const auto& c : kCases) {
    BvQuorvantApi_Xml_Handle cursor(c.element);
    // Attribute rows build the cursor on a null element first, so this call alone decides where
    // such a cursor points.
    if (c.attribute) cursor.SetAttribute(c.attribute);
    uint32_t answer = 0;
    switch (c.move) {
      case Next: answer = cursor.StepNext(); break;
      case Last: answer = cursor.StepLast(); break;
      case Parent: answer = cursor.StepParent(); break;
      case Root: answer = cursor.StepRoot(); break;
      case ChildHead: answer = cursor.StepChildHead(); break;
      case ChildTail: answer = cursor.StepChildTail(); break;
      // The walk is bounded by the top. From deep there is nothing below, no sibling, and its
      // parent third is the last child, so the climb reaches the bound and the walk ends.
      case Traverse: answer = cursor.StepTraverse(d.top); break;
    }
    EXPECT_EQ(cursor.Element(), c.toElement) << c.what;
    EXPECT_EQ(cursor.Attribute(), c.toAttribute) << c.what;
    if (c.toElement || c.toAttribute) {
      EXPECT_NE(answer, 0u) << c.what;
      // A move changes the cursor in place, so a successful one answers the same handle again and
      // not a handle for the new node.
      EXPECT_EQ(answer, cursor.OwnHandle()) << c.what;
    } else {
      EXPECT_EQ(answer, 0u) << c.what;
      EXPECT_EQ(cursor.StepNext(), 0u) << c.what << ": a cursor that points nowhere stays so";
    }
  }
}

// With third as both start and bound, the first step goes down to deep. The second could only
// climb back to the bound, so it answers 0 instead of leaving the subtree.
TEST(XmlCursor, WalkStaysBelowItsBound) {
  Doc d;
  BvQuorvantApi_Xml_Handle cursor(d.third);
  EXPECT_NE(cursor.StepTraverse(d.third), 0u);
  EXPECT_EQ(cursor.Element(), d.deep);
  EXPECT_EQ(cursor.StepTraverse(d.third), 0u);
}

// Moving forth and back and registering again all give one handle, and that handle resolves to
// this very cursor object, not to a copy.
TEST(XmlCursor, OneHandlePerCursor) {
  Doc d;
  BvQuorvantApi_Xml_Handle cursor(d.first);
  const uint32_t h = cursor.StepNext();
  EXPECT_EQ(cursor.StepLast(), h);
  EXPECT_EQ(cursor.Register(), h);
  EXPECT_EQ(BvHandleObject::FromHandle(h), &cursor);
}

TEST(XmlCursor, Queries) {
  Doc d;
  BvQuorvantApi_Xml_Handle top(d.top);
  EXPECT_EQ(top.CountChildren(), 3u);
  // Names are compared without regard to case, so item, Item and ITEM all count and give 3. Only
  // direct children count, which is why deep, a grandchild of the top, gives 0.
  EXPECT_EQ(top.CountNamedChildren("ITEM"), 3u);
  EXPECT_EQ(top.CountNamedChildren("deep"), 0u);
  EXPECT_EQ(top.GetName(), "top");
  BvQuorvantApi_Xml_Handle attr(d.x);
  EXPECT_EQ(attr.GetName(), "x");
  EXPECT_EQ(attr.GetValue(), "7");
  EXPECT_EQ(attr.CountChildren(), 0u);
  // A cursor made without a node has to answer empty text and 0 for each query, not follow a null
  // pointer.
  BvQuorvantApi_Xml_Handle nowhere;
  EXPECT_EQ(nowhere.GetName(), "");
  EXPECT_EQ(nowhere.GetValue(), "");
  EXPECT_EQ(nowhere.CountNamedChildren("item"), 0u);
  BvQuorvantApi_Xml_Handle copy(attr);
  EXPECT_EQ(copy.Attribute(), d.x);
}

// A cursor with a parent handle counts as alive only while that handle still resolves. The nodes
// of d outlive the owner here, so the test shows that the handle decides and not the state of the
// nodes.
TEST(XmlCursor, ACursorIntoAGoneTreeGivesNothing) {
  Doc d;
  auto* owner = new BvQuorvantApi_Xml_Handle(d.top);
  const uint32_t ownerHandle = owner->Register();
  BvQuorvantApi_Xml_Handle onElement(d.first);
  onElement.SetParentHandle(ownerHandle);
  BvQuorvantApi_Xml_Handle onAttribute(d.x);
  onAttribute.SetParentHandle(ownerHandle);
  EXPECT_TRUE(onElement.IsAlive());
  EXPECT_EQ(onElement.GetElementIfAlive(), d.first);
  delete owner;
  EXPECT_FALSE(onElement.IsAlive());
  EXPECT_EQ(onElement.GetElementIfAlive(), nullptr);
  // Once the owner is found gone the cursor also drops its own position, for an element and for an
  // attribute alike, so later queries cannot use the old pointer.
  EXPECT_FALSE(onElement.IsSet());
  EXPECT_EQ(onAttribute.GetElementIfAlive(), nullptr);
  EXPECT_FALSE(onAttribute.IsSet());
}

// ---- events ------------------------------------------------------------------------------------------

// A panel whose one component (handle 3) records the events sent to it.
class EventPanel : public bve::ComponentTree {
 public:
  struct Sent {
    std::wstring event;
    uint32_t to = 0;
    uint32_t arg = 0;
    bool locked = false;
  };
  // Clearing present makes handle 3 stop resolving, which plays an owner that has gone without
  // destroying the component.
  bve::ComponentView* FromHandle(uint32_t handle) override { return handle == 3 && present ? &owner : nullptr; }
  EventId FindEvent(const std::wstring& group, const std::wstring& name) override {
    if (group == L"Sound" && name == L"Complete") return 1;
    if (group == L"System" && name == L"CleanHandle") return 2;
    return 0;
  }
  bool SendRaw(EventId event, uint32_t handle, BVE_Var* args, uint32_t count) override {
    // Events may arrive on a notifier thread while the test thread reads them, so sent is guarded
    // by its own mutex, apart from the tree lock. The recorded locked value says that the tree
    // lock was held by some thread, not by which one.
    std::lock_guard hold(m_mutex);
    sent.push_back({event == 1 ? L"Sound.Complete" : L"System.CleanHandle", handle,
                    count == 1 ? uint32_t(args[0].GetUnsigned(0, false)) : 0, m_depth > 0});
    return true;
  }
  void Lock() override {
    m_lock.Lock();
    // The depth goes up after the lock is taken and down before it is released, so it is only
    // changed by the thread that holds the lock.
    ++m_depth;
  }
  void Unlock() override {
    --m_depth;
    m_lock.Unlock();
  }
  std::vector<Sent> Taken() {
    std::lock_guard hold(m_mutex);
    return sent;
  }

  compilertest::TestComponent owner{L"owner", 3};
  std::atomic<bool> present{true};
  std::vector<Sent> sent;

 private:
  TimedLock m_lock;
  int m_depth = 0;
  std::mutex m_mutex;
};

class HandleEventsTest : public ::testing::Test {
 protected:
  EventPanel panel;
  // Declared after panel and so destroyed before it: the installed pointer must not outlast the
  // object it points at.
  testsupport::ScopedInstall installed{bve::GetServices().components, &panel};
};

// ---- sound handle --------------------------------------------------------------------------------------

// A sound object that counts its deletions and, deleted first, takes its
// wrapper with it.
class FakeSound : public bvapi::SoundObject {
 public:
  explicit FakeSound(int& deleted) : m_deleted(deleted) {}
  ~FakeSound() override {
    ++m_deleted;
    // The wrapper's handle is copied, then the own handle is freed and zeroed before the wrapper
    // is deleted. Deleting a wrapper also ends its sound, so by then this object must no longer be
    // reachable by handle, or it would be deleted a second time.
    const uint32_t wrapper = wrapperHandle;
    HandleFree(ownHandle);
    ownHandle = 0;
    if (wrapper) delete BvHandleObject::FromHandle(wrapper);
  }
  bool Retire() override { return false; }
  void SetCompletion(Completion c, uint32_t d) override {
    completion = c;
    data = d;
  }
  // The sound output's report of a finished block.
  void Finish() { completion(ownHandle, wrapperHandle, data); }

  Completion completion = nullptr;
  uint32_t data = 0;

 private:
  int& m_deleted;
};

TEST_F(HandleEventsTest, SoundHandleReportsCompletionsWithItsOwnHandle) {
  int deleted = 0;
  auto* sound = new FakeSound(deleted);
  auto* wrapper = new BvQuorvantApi_Sound_Handle(sound, 3);
  const uint32_t handle = wrapper->OwnHandle();
  ASSERT_NE(handle, 0u);
  EXPECT_EQ(sound->wrapperHandle, handle);
  EXPECT_NE(sound->ownHandle, 0u);

  // The report comes from another thread, as from a sound output. Joining before Taken makes sure
  // that the event has been recorded when the test looks.
  std::thread notifier([&] { sound->Finish(); });
  notifier.join();
  const auto sent = panel.Taken();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].event, L"Sound.Complete");
  EXPECT_EQ(sent[0].to, 3u);
  EXPECT_EQ(sent[0].arg, handle);
  EXPECT_TRUE(sent[0].locked);

  // The sound still calls its completion, but handle 3 no longer resolves, so the count stays at
  // the 1 event from before.
  panel.present = false;
  sound->Finish();
  EXPECT_EQ(panel.Taken().size(), 1u) << "an owner that has gone hears nothing";

  delete wrapper;
  EXPECT_EQ(deleted, 1);
}

TEST_F(HandleEventsTest, DeletingTheSoundFirstLeavesNoWrapper) {
  int deleted = 0;
  auto* sound = new FakeSound(deleted);
  // The handle is read out first because the wrapper is gone after the sound's deletion, and only
  // the number can then be used to ask for it.
  const uint32_t handle = (new BvQuorvantApi_Sound_Handle(sound, 3))->OwnHandle();
  delete sound;
  EXPECT_EQ(deleted, 1);
  EXPECT_EQ(BvHandleObject::FromHandle(handle), nullptr);
}

// The notifier sends 50 completions while this thread keeps taking and releasing the same tree
// lock. All 50 have to arrive: contention may delay an event but not drop it.
TEST_F(HandleEventsTest, CompletionsOnTheirOwnThreadWhileEventsRun) {
  int deleted = 0;
  auto* sound = new FakeSound(deleted);
  BvQuorvantApi_Sound_Handle wrapper(sound, 3);
  std::thread notifier([&] {
    for (int i = 0; i < 50; ++i) sound->Finish();
  });
  for (int i = 0; i < 50; ++i) {
    panel.Lock();
    panel.Unlock();
  }
  notifier.join();
  EXPECT_EQ(panel.Taken().size(), 50u);
}

// ---- user handle ------------------------------------------------------------------------------------------

TEST(UserHandle, WordsGrowWithinTheirBound) {
  BvQuorvantApi_User_Handle user(0);
  user.SetWord(0, 1);
  user.SetWord(1, 2);
  user.SetWord(2, 3);
  EXPECT_EQ(user.GetWord(5), 0u);
  // Writing index 5 when three words exist grows the list to 6, and the skipped words 3 and 4 read
  // as 0.
  user.SetWord(5, 9);
  EXPECT_EQ(user.WordCount(), 6u);
  EXPECT_EQ(user.GetWord(3), 0u);
  EXPECT_EQ(user.GetWord(4), 0u);
  EXPECT_EQ(user.GetWord(5), 9u);
  const struct {
    uint32_t index;
    size_t countAfter;
  } kFar[] = {
      {BvQuorvantApi_User_Handle::kMaxWords - 1, BvQuorvantApi_User_Handle::kMaxWords},
      {BvQuorvantApi_User_Handle::kMaxWords, BvQuorvantApi_User_Handle::kMaxWords},
      {0xFFFFFFFFu, BvQuorvantApi_User_Handle::kMaxWords},
  };
  // The first row writes the last allowed index and grows the list to exactly kMaxWords. The other
  // two lie past it and must leave the count alone, even 0xFFFFFFFF, where index + 1 would wrap to
  // 0.
  for (const auto& c : kFar) {
    user.SetWord(c.index, 7);
    EXPECT_EQ(user.WordCount(), c.countAfter) << c.index;
  }
  EXPECT_EQ(user.GetWord(BvQuorvantApi_User_Handle::kMaxWords - 1), 7u);
  EXPECT_EQ(user.GetWord(BvQuorvantApi_User_Handle::kMaxWords), 0u);
  EXPECT_EQ(user.GetWord(0xFFFFFFFFu), 0u);
}

// Two releases and the deletion together send one event. A second object that is deleted without a
// release sends its own from the destructor, which brings the total to 2.
TEST_F(HandleEventsTest, UserHandleTellsItsOwnerOnce) {
  auto* user = new BvQuorvantApi_User_Handle(3);
  const uint32_t handle = user->Register();
  user->OnRelease();
  user->OnRelease();
  delete user;
  const auto sent = panel.Taken();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].event, L"System.CleanHandle");
  EXPECT_EQ(sent[0].to, 3u);
  EXPECT_EQ(sent[0].arg, handle);
  EXPECT_TRUE(sent[0].locked);

  // Never released: the destructor tells.
  delete new BvQuorvantApi_User_Handle(3);
  EXPECT_EQ(panel.Taken().size(), 2u);
}

TEST_F(HandleEventsTest, UserHandleOfAGoneOwnerSendsNothing) {
  panel.present = false;
  auto* user = new BvQuorvantApi_User_Handle(3);
  user->OnRelease();
  // A release that finds no owner still clears the owner, so the destructor that follows has
  // nobody left to tell. An owner of 0 from the start is silent in the same way.
  EXPECT_EQ(user->Owner(), 0u);
  delete user;
  delete new BvQuorvantApi_User_Handle(0);
  EXPECT_TRUE(panel.Taken().empty());
}

}  // namespace
