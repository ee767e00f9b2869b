/*
 * Checks references that name an icon by two numbers, the id of its macro and its own id, and look
 * the icon up again on demand. Ids come from one running counter, so a macro loaded a second time
 * gets new ones and an old reference stops resolving. Resolve() sees just the macros a test puts
 * in panel_.macros, while the test's own unique_ptr keeps them alive. The last test covers the id
 * map inside a flowline, which icons enter and leave.
 */
#include "flowchart/model/commandref.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <filesystem>
#include <fstream>

#include "model_fixture.h"

namespace flowtest {
namespace {

using RefTest = ModelTest;

TEST_F(RefTest, SafeIdCounterSkipsZero) {
  bvflow::SetSafeIdCounter(0);
  EXPECT_EQ(PMCommand::NewSafeId(), 1u);
  // The setter takes the last id given out, so the next is 0xFFFFFFFF; one more would wrap to 0,
  // the id of an empty reference, hence 1.
  bvflow::SetSafeIdCounter(0xFFFFFFFEu);
  EXPECT_EQ(PMCommand::NewSafeId(), 0xFFFFFFFFu);
  EXPECT_EQ(PMCommand::NewSafeId(), 1u);
  // Flowlines and icons draw from the one counter.
  PMFlowline f;
  TestCalc c;
  EXPECT_EQ(c.GetSafeId(), f.GetSafeId() + 1);
}

TEST_F(RefTest, SetCompareAndStore) {
  PMFlowline macro;
  macro.CreateBeginEnd(L"M", true);
  PMCommandRef ref;
  ref.Set(*macro.GetFirst());
  EXPECT_EQ(ref, PMCommandRef(macro.GetSafeId(), macro.GetFirst()->GetSafeId()));
  EXPECT_TRUE(ref.IsValid());

  TestCalc loose;
  ref.Set(loose);  // in no flowline
  EXPECT_EQ(ref, PMCommandRef());
  EXPECT_FALSE(ref.IsValid());
  EXPECT_EQ(ref.Resolve(), nullptr);

  // A macro without an icon empties the reference instead of storing half of it.
  ref.Set(&macro, nullptr);
  EXPECT_EQ(ref, PMCommandRef());
  ref.Set(7u, 9u);
  EXPECT_EQ(ref, PMCommandRef(7, 9));
  EXPECT_NE(ref, PMCommandRef(7, 10));
  // With flowline id 0 the command id carries no meaning, so (0, 4) equals (0, 9).
  ref.Set(0u, 4u);
  EXPECT_EQ(ref, PMCommandRef(0, 9));

  const auto path =
      std::filesystem::temp_directory_path() / ("bv_ref_" + std::to_string(::getpid()) + ".xml");
  {
    CBvArchive ar;
    ar.EnableFileAccess();
    ASSERT_TRUE(ar.Open(path.string(), CBvArchive::kStore));
    CBvArchiveBlock block(ar, "ref");
    // 4000000000 is above the signed 32-bit maximum of 2147483647, so a signed conversion would
    // show up in the text.
    PMCommandRef(4000000000u, 12).Serialize(ar);
  }
  std::ifstream in(path, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  std::filesystem::remove(path);
  EXPECT_NE(text.find("flowline='4000000000' command='12'"), std::string::npos) << text;
}

TEST_F(RefTest, ResolvesThroughTheProjectsMacros) {
  auto macro = LoadMacro(ReadData("macro.xml"));
  ASSERT_TRUE(macro);
  PMCommand* deep = nullptr;
  for (PMCommand* c = macro->GetFirst(); c; c = PMCommand::NextInTree(c))
    if (c->GetTitle() == L"deep") deep = c;
  ASSERT_TRUE(deep);
  PMCommandRef ref;
  ref.Set(*deep);
  EXPECT_EQ(ref.Resolve(), nullptr);  // the macro is not in the project
  panel_.macros = {macro.get()};
  PMFlowline* found = nullptr;
  EXPECT_EQ(ref.Resolve(&found), deep);
  EXPECT_EQ(found, macro.get());
  EXPECT_EQ(ref.FindIn(macro.get()), deep);

  // An icon missing from the map is still found by the search.
  macro->UnregisterIcon(deep);
  EXPECT_EQ(macro->FindIcon(deep->GetSafeId()), nullptr);
  EXPECT_EQ(ref.Resolve(), deep);

  // A deleted icon is gone.
  delete deep;
  EXPECT_EQ(ref.Resolve(&found), nullptr);
  // found still held the macro from the earlier call, so this proves that a failed Resolve()
  // clears it.
  EXPECT_EQ(found, nullptr);
}

TEST_F(RefTest, LoadingTwiceGivesNewIds) {
  auto first = LoadMacro(ReadData("macro.xml"));
  panel_.macros = {first.get()};
  PMCommandRef ref;
  ref.Set(*first->GetFirst()->GetNext());
  ASSERT_NE(ref.Resolve(), nullptr);
  auto second = LoadMacro(ReadData("macro.xml"));
  panel_.macros = {second.get()};
  EXPECT_EQ(ref.Resolve(), nullptr);
}

TEST_F(RefTest, MapHoldsStorageOnlyWhileItHoldsIcons) {
  PMFlowline f;
  EXPECT_EQ(f.GetSafeIdMap().Capacity(), 0u);
  auto* icon = new TestCalc;
  f.Append(icon);
  f.RegisterIcon(icon);
  EXPECT_GT(f.GetSafeIdMap().Capacity(), 0u);
  EXPECT_FALSE(f.UnregisterIcon(nullptr));
  TestCalc stranger;
  EXPECT_FALSE(f.UnregisterIcon(&stranger));
  EXPECT_EQ(f.GetSafeIdMap().GetCount(), 1);
  delete icon;
  EXPECT_EQ(f.GetSafeIdMap().GetCount(), 0);
  EXPECT_EQ(f.GetSafeIdMap().Capacity(), 0u);
}

}  // namespace
}  // namespace flowtest
