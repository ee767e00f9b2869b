/*
 * Compares the option catalogue with a second, hand-written copy of it, and then the members of an
 * option set with the catalogue. ExpectedCatalogue builds the rows in order, and since a row's
 * position and package flag follow from its place in that order, inserting or moving an entry
 * shifts the rows after it. The first test checks the table itself; the second walks a set with
 * ForEach and relies on the members coming in the same order as the rows. Adding an option
 * therefore means changing the expected rows and the totals together.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/text/convert.h"
#include "settings/options/appoptions.h"
#include "settings/profile_fixture.h"

namespace {

struct Row {
  int position;
  std::wstring key;
  AppOptionKind kind;
  int32_t intDefault;
  std::wstring textDefault;
  bool package;
};

constexpr AppOptionKind I = AppOptionKind::Integer;
constexpr AppOptionKind T = AppOptionKind::Text;

// The catalogue as the program documents it: families one to six and eight
// row by row, the six data-recorder templates by their rule.
std::vector<Row> ExpectedCatalogue() {
  // Only the default that matches the kind carries meaning; the other one stays 0 or empty and is
  // not compared.
  struct Entry {
    const wchar_t* key;
    AppOptionKind kind;
    int32_t intDefault;
    const wchar_t* textDefault;
  };
  const Entry head[] = {
      {L"OverrideLang", I, 0, L""},
      {L"UserLangCode", T, 0, L""},
      {L"CharSet", I, -1, L""},
      {L"WebMode", I, 0, L""},
      {L"WebAccess", I, 1, L""},
      {L"WebPort", I, 80, L""},
      {L"WebAddress", T, 0, L"192.168.0.1"},
      {L"WebUsername", T, 0, L""},
      {L"WebPassword", T, 0, L""},
      {L"GfxEngine", T, 0, L"glhw"},
      {L"ConsoleMaxLines", I, 20000, L""},
      {L"ConsoleHexMode", I, 1, L""},
      {L"Pnl3DAliasing", I, 0, L""},
      {L"Pnl3DToolSlide", I, 0, L""},
      {L"PnlDetail", I, 7, L""},
      {L"Pnl3DViews", I, 1, L""},
      {L"Pnl3DGridArea", T, 0, L"10,10,10"},
      {L"Pnl3DGridLock", I, 1, L""},
      {L"Pnl3DTableLock", I, 0, L""},
      {L"Pnl3DObjLock", I, 0, L""},
      {L"Pnl3DWireframe", I, 0, L""},
      {L"Pnl3DBackCol", I, 8409120, L""},
      {L"Pnl3DBackImg", T, 0, L""},
      {L"Pnl3DBackGfx", I, 0, L""},
      {L"Pnl3DTableCol", I, 7360576, L""},
      {L"Pnl3DTableImg", T, 0, L""},
      {L"Pnl3DTableGfx", I, 0, L""},
      {L"Pnl3DGridSubs", I, 1, L""},
      {L"Pnl3DGridAxisCol", I, 16769232, L""},
      {L"Pnl3DGridMajCol", I, 16760992, L""},
      {L"Pnl3DGridMinCol", I, 12602112, L""},
      {L"Pnl3DShadows", I, 0, L""},
      {L"Pnl3DLighting", I, 2, L""},
      {L"Pnl3DBrightness", I, 0, L""},
      {L"Pnl3DCollision", I, 1, L""},
      {L"Pnl2DAliasing", I, 0, L""},
      {L"Pnl2DToolSlide", I, 0, L""},
      {L"Pnl2DGridArea", T, 0, L"10,10,10"},
      {L"Pnl2DGridLock", I, 1, L""},
      {L"Pnl2DObjLock", I, 0, L""},
      {L"Pnl2DWireframe", I, 0, L""},
      {L"Pnl2DBackCol", I, 7292207, L""},
      {L"Pnl2DBackImg", T, 0, L""},
      {L"Pnl2DBackGfx", I, 0, L""},
      {L"Pnl2DGridSubs", I, 1, L""},
      {L"Pnl2DGridAxisCol", I, 3947580, L""},
      {L"Pnl2DGridMajCol", I, 5921370, L""},
      {L"Pnl2DGridMinCol", I, 9276813, L""},
      {L"Pnl2DShadows", I, 0, L""},
      {L"Pnl2DLighting", I, 2, L""},
      {L"Pnl2DBrightness", I, 0, L""},
      {L"Pnl2DRuler", I, 1, L""},
      {L"Pnl2DCollision", I, 3, L""},
  };
  // These fourteen fields are repeated for each of the six templates with the prefix Temp0 to
  // Temp5. The template names are not among them, because they close the catalogue as a block of
  // their own.
  const Entry templateFields[] = {
      {L"Digital", T, 0, L"50"},   {L"Voltage", T, 0, L"1.0"},  {L"VoltageLow", T, 0, L"0.0"},
      {L"Pin0", I, 0, L""},        {L"Pin1", I, 13158, L""},    {L"Pin2", I, 255, L""},
      {L"Pin3", I, 52479, L""},    {L"Pin4", I, 65535, L""},    {L"Pin5", I, 3329330, L""},
      {L"Pin6", I, 16711680, L""}, {L"Pin7", I, 6697728, L""},  {L"Pin8", I, 6723993, L""},
      {L"Pin9", I, 6723993, L""},  {L"Skin", I, 16777215, L""},
  };
  const Entry current[] = {
      {L"CurrentTemp", I, 0, L""},        {L"CurrentDigital", T, 0, L"50"},
      {L"CurrentVoltage", T, 0, L"5.0"},  {L"CurrentVoltageLow", T, 0, L"0.0"},
      {L"CurrentPin0", I, 16777215, L""}, {L"CurrentPin1", I, 4348566, L""},
      {L"CurrentPin2", I, 255, L""},      {L"CurrentPin3", I, 39423, L""},
      {L"CurrentPin4", I, 62207, L""},    {L"CurrentPin5", I, 3329330, L""},
      {L"CurrentPin6", I, 16760410, L""}, {L"CurrentPin7", I, 16734207, L""},
      {L"CurrentPin8", I, 16777047, L""}, {L"CurrentPin9", I, 14737535, L""},
      {L"CurrentSkin", I, 0, L""},
  };
  std::vector<Row> rows;
  // Positions start at 1 and are taken before the row is appended. The package flag begins with
  // the eleventh row, ConsoleMaxLines; the ten rows from OverrideLang to GfxEngine go without it.
  auto add = [&rows](std::wstring key, AppOptionKind kind, int32_t number, std::wstring text) {
    const int position = static_cast<int>(rows.size()) + 1;
    rows.push_back({position, std::move(key), kind, number, std::move(text), position > 10});
  };
  for (const Entry& e : head) add(e.key, e.kind, e.intDefault, e.textDefault);
  for (int n = 0; n < 6; ++n) {
    // A fresh copy for each template keeps the swap below from reaching Temp5.
    std::vector<Entry> fields(std::begin(templateFields), std::end(templateFields));
    if (n == 4) std::swap(fields[11], fields[12]);  // Temp4Pin9 before Temp4Pin8
    for (const Entry& e : fields)
      add(L"Temp" + std::to_wstring(n) + e.key, e.kind, e.intDefault, e.textDefault);
  }
  for (const Entry& e : current) add(e.key, e.kind, e.intDefault, e.textDefault);
  // Keys count from 0 and the shown names from 1, so Temp5Name defaults to "Template 6".
  for (int n = 0; n < 6; ++n)
    add(L"Temp" + std::to_wstring(n) + L"Name", T, 0, L"Template " + std::to_wstring(n + 1));
  return rows;
}

TEST(OptionCatalogue, EveryRowHasItsPlaceKeyKindDefaultAndPackageFlag) {
  const std::vector<Row> expected = ExpectedCatalogue();
  // This has to stop the test on a mismatch, because the loop below indexes the expected rows up
  // to kCount.
  ASSERT_EQ(expected.size(), AppOptions::kCount);
  const auto catalogue = AppOptionCatalogue();
  int integers = 0, texts = 0, package = 0;
  for (std::size_t i = 0; i < AppOptions::kCount; ++i) {
    const Row& want = expected[i];
    const AppOptionSpec& have = catalogue[i];
    SCOPED_TRACE(Utf16ToUtf8(want.key));
    EXPECT_EQ(have.position, want.position);
    EXPECT_EQ(have.key, want.key);
    EXPECT_EQ(have.kind, want.kind);
    if (want.kind == I) {
      EXPECT_EQ(have.intDefault, want.intDefault);
    } else {
      EXPECT_EQ(std::wstring(have.textDefault), want.textDefault);
    }
    EXPECT_EQ(have.packageFlag, want.package);
    (have.kind == I ? integers : texts) += 1;
    package += have.packageFlag;
  }
  // The totals follow from the blocks: 53 head rows, 6 x 14 = 84 template rows, 15 current rows
  // and 6 names make 158. That is 121 integers plus 37 texts, and 158 less the first ten rows
  // leaves 148 with the package flag.
  EXPECT_EQ(integers, 121);
  EXPECT_EQ(texts, 37);
  EXPECT_EQ(package, 148);
  // Template 4 starts at index 53 + 4 x 14 = 109, and its twelfth field is at 109 + 11 = 120. Both
  // pins share the same kind and default, so the keys alone reveal their order.
  EXPECT_EQ(std::wstring(catalogue[120].key), L"Temp4Pin9");
  EXPECT_EQ(std::wstring(catalogue[121].key), L"Temp4Pin8");
}

class OptionSetCatalogueTest : public TempProfileTest {};

TEST_F(OptionSetCatalogueTest, MembersWalkInCatalogueOrderAndStartAtTheirDefaults) {
  AppOptions options(nullptr);
  const auto catalogue = AppOptionCatalogue();
  std::size_t index = 0;
  options.ForEach([&](const auto& member) {
    const AppOptionSpec& row = catalogue[index++];
    SCOPED_TRACE(Utf16ToUtf8(row.key));
    // Addresses are compared, not contents: each member must refer to the catalogue's own row, and
    // the catalogue must hand out the same rows on each call rather than a copy.
    EXPECT_EQ(&member.Spec(), &row);
    EXPECT_EQ(member.PackageFlag(), row.packageFlag);
    // This must come before the Get below, which marks the member loaded.
    EXPECT_FALSE(member.IsLoaded());
    // A fresh profile and no machine-wide defaults: every Get gives the
    // built-in default.
    if constexpr (std::is_same_v<typename std::remove_cvref_t<decltype(member)>::ValueType, int32_t>) {
      EXPECT_EQ(member.Get(), row.intDefault);
    } else {
      EXPECT_EQ(member.Get(), row.textDefault);
    }
    EXPECT_TRUE(member.IsLoaded());
  });
  // Without this count, a walk that ended early would pass unnoticed.
  EXPECT_EQ(index, AppOptions::kCount);
  EXPECT_STREQ(options.Temp4Pin9.Key(), L"Temp4Pin9");
  // Reading the whole set must not create the user file.
  EXPECT_FALSE(std::filesystem::exists(UserFile()));
}

}  // namespace
