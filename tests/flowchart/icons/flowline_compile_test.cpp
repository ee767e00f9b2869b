// Compiling a single macro on a scratch engine, and macro bodies that pass a
// call on.
#include <gtest/gtest.h>

#include "flowchart/icons/calculation.h"
#include "flowchart/icons/forwarding.h"
#include "flowchart/sim/testcompile.h"
#include "icon_fixture.h"

namespace runtest {
namespace {

// The panel's tree, counting the times its lock is taken.
class CountingLock : public bve::ComponentTree {
 public:
  // The view is held by reference, so it must outlive the lock.
  explicit CountingLock(bve::ComponentView& root) : m_root(root) {}
  bve::ComponentView* Root() override { return &m_root; }
  void Lock() override {
    ++locks;
    held = true;
  }
  void Unlock() override { held = false; }
  int locks = 0;
  // A flag and not a depth: after two nested Lock calls, a single Unlock would already clear it.
  bool held = false;

 private:
  bve::ComponentView& m_root;
};

// Its compile result is the lock's state at that moment, so TestCompile on a macro holding this
// icon shows whether the tree was locked while icons compiled.
class CompilesWhileLocked : public PMCommand {
 public:
  explicit CompilesWhileLocked(CountingLock& lock) : m_lock(lock) {}
  bool CompileCode(bvflow::CompileContext*, std::wstring&) override { return m_lock.held; }

 private:
  CountingLock& m_lock;
};

using FlowlineCompileTest = IconRunTest;

TEST_F(FlowlineCompileTest, TestCompileUnderTheTreeLock) {
  LoadProgram(
      "<root><flowline class_type='flowline' name='Main' description=''>"
      "<command class_type='calculation' title='count'><exp exp='x = x + 1'/></command>"
      "</flowline><flowline class_type='flowline' name='Broken' description=''>"
      "<command class_type='t_bad' title='nowhere'/>"
      "</flowline></root>");
  CountingLock lock(panel);
  bvsim::ScratchMacroCompile compiler(&lock);
  // Declared after the compiler and so destroyed before it: the services stop pointing at the
  // compiler while it still exists.
  testsupport::ScopedInstall installed(bvflow::GetFlowlineServices().compiler, &compiler);

  PMFlowline& main = *panel.macros[0];
  EXPECT_TRUE(main.TestCompile());
  EXPECT_FALSE(panel.macros[1]->TestCompile());
  // One lock for each of the two compiles, the failed one included; the next check shows that
  // failure releases it too.
  EXPECT_EQ(lock.locks, 2);
  EXPECT_FALSE(lock.held);
  auto* count = dynamic_cast<PMCalculationCmd*>(Icon(L"count"));
  ASSERT_NE(count, nullptr);
  EXPECT_EQ(count->OwnCode().GetLength(), 0u) << "the scratch code is released";

  // Main has just compiled without this icon, so a failure now would come from the lock not being
  // held.
  auto* locked = new CompilesWhileLocked(lock);
  main.InsertAfter(main.GetFirst(), locked);
  main.RegisterIcon(locked);
  EXPECT_TRUE(main.TestCompile()) << "icons compile while the tree is locked";
}

TEST_F(FlowlineCompileTest, ForwardingBody) {
  LoadProgram(
      "<root><flowline class_type='flowline' name='Sum' description=''>"
      "<return name='r' type='s32' description='' isconst='0' isinit='0' usrinit='' setinit=''/>"
      "<param name='a' type='s32' description='' isconst='0' isinit='0' usrinit='' setinit=''/>"
      "<param name='b' type='s32' description='' isconst='0' isinit='0' usrinit='' setinit=''/>"
      "</flowline><flowline class_type='flowline' name='Tick' description=''/></root>");
  struct Case {
    size_t macro;
    const wchar_t* text;
  };
  // Sum has a return value and two parameters, so its call assigns .Return and passes .a and .b;
  // Tick has neither, which leaves a bare call with empty parentheses.
  const Case cases[] = {{0, L".Return = Lamp1 :: Sum (.a, .b)"}, {1, L"Lamp1 :: Tick ()"}};
  for (const Case& c : cases) {
    PMFlowline body;
    body.CopyDefinitionFrom(*panel.macros[c.macro]);
    body.DeleteIcons();
    BuildForwardingBody(body, L"Lamp1");
    // The first icon, the call and the last icon.
    ASSERT_EQ(body.GetIconCount(), 3);
    auto* call = dynamic_cast<PMCalculationCmd*>(body.GetFirst()->GetNext());
    ASSERT_NE(call, nullptr);
    // The qualified call bypasses any override of GetTitle and reads the base class's title.
    EXPECT_EQ(call->PMCommand::GetTitle(), body.GetName());
    ASSERT_EQ(call->LineCount(), 1u);
    EXPECT_EQ(call->Line(0).GetText(), c.text);
    EXPECT_EQ(body.GetFirst()->PMCommand::GetTitle(), body.GetName());
    // Looking the icons up by id shows that the new body has them registered, not merely linked in
    // sequence.
    EXPECT_EQ(body.FindIcon(call->GetSafeId()), call);
    EXPECT_EQ(body.FindIcon(body.GetLast()->GetSafeId()), body.GetLast());
  }
}

}  // namespace
}  // namespace runtest
