// The panel settings setters: each changes one field of its kind's record
// and the same key's option, and nothing else; a locked option keeps its
// value while the record changes; table settings belong to the 3D panel.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <type_traits>

#include "panels/view/viewsetters.h"
#include "panels/view/viewsettings.h"
#include "settings/options/appoptions.h"
#include "support/locale.h"

namespace bvpnl {
namespace {

using OptionValues = std::map<std::wstring, std::wstring>;

// Reads each option as text under its key, so that options of different types can be compared in
// one map. The two branches are needed because std::to_wstring takes no string; a bool comes out
// as "0" or "1".
OptionValues Snapshot(AppOptions& options) {
  OptionValues values;
  options.ForEach([&](auto& option) {
    if constexpr (std::is_same_v<std::decay_t<decltype(option.Peek())>, std::wstring>) {
      values[option.Key()] = option.Peek();
    } else {
      values[option.Key()] = std::to_wstring(option.Peek());
    }
  });
  return values;
}

// The options whose values differ.
OptionValues Changed(const OptionValues& before, const OptionValues& after) {
  OptionValues out;
  // Both maps must come from the same set of options: at() throws for a key that `before` lacks.
  for (const auto& [key, value] : after)
    if (before.at(key) != value) out[key] = value;
  return out;
}

// One setter call with its expected effects. Both table-driven tests below run the same rows, once
// with open options and once with locked ones.
struct SetterCase {
  const char* name;
  int32_t kind;
  std::function<bool(AppOptions&)> apply;
  // The record of `kind` as the setter leaves it, from the one before.
  std::function<void(PanelSettings&)> expectRecord;
  // Keys and values after the call, as Snapshot writes them. An empty map demands that no option
  // ends up different from its starting value.
  OptionValues expectOptions;
  // The setter's return value. It isn't a sign of change: the ruler on a 3D view returns true with
  // nothing changed, while the table setters return false on a 2D view.
  bool redraw;
};

// Builds the rows afresh on each call. Numbers appear in the options as decimal text, so colour
// 0x102030 is expected as 1056816. The aliasing row passes 0x101, whose low byte is 1, and expects
// "1" rather than "257".
std::vector<SetterCase> Cases() {
  return {
      {"shadows 3D", kPanel3D, [](AppOptions& o) { return ChangeShadows(kPanel3D, 2, o); },
       [](PanelSettings& s) { s.shadows = 2; }, {{L"Pnl3DShadows", L"2"}}, true},
      {"shadows 2D", kPanel2D, [](AppOptions& o) { return ChangeShadows(kPanel2D, 1, o); },
       [](PanelSettings& s) { s.shadows = 1; }, {{L"Pnl2DShadows", L"1"}}, true},
      {"lighting 2D", kPanel2D, [](AppOptions& o) { return ChangeLighting(kPanel2D, 5, o); },
       [](PanelSettings& s) { s.lighting = 5; }, {{L"Pnl2DLighting", L"5"}}, true},
      {"brightness 3D", kPanel3D, [](AppOptions& o) { return ChangeBrightness(kPanel3D, 76, o); },
       [](PanelSettings& s) { s.brightness = 76; }, {{L"Pnl3DBrightness", L"76"}}, true},
      {"aliasing keeps the low byte", kPanel3D, [](AppOptions& o) { return ChangeAliasing(kPanel3D, 0x101, o); },
       [](PanelSettings& s) { s.antiAliasing = true; }, {{L"Pnl3DAliasing", L"1"}}, true},
      {"wireframe 2D", kPanel2D, [](AppOptions& o) { return ChangeWireframe(kPanel2D, 1, o); },
       [](PanelSettings& s) { s.wireframe = true; }, {{L"Pnl2DWireframe", L"1"}}, true},
      {"ruler 2D off", kPanel2D, [](AppOptions& o) { return ChangeRuler(kPanel2D, 0, o); },
       [](PanelSettings& s) { s.ruler = false; }, {{L"Pnl2DRuler", L"0"}}, true},
      {"ruler on a 3D view changes nothing", kPanel3D, [](AppOptions& o) { return ChangeRuler(kPanel3D, 0, o); },
       [](PanelSettings&) {}, {}, true},
      {"grid colours 3D", kPanel3D,
       [](AppOptions& o) { return ChangeGridColours(kPanel3D, 0x010203, 0x040506, 0x070809, o); },
       [](PanelSettings& s) {
         // The setter takes axis, minor, major in that order. Three different colours make a swap
         // of two of them show up.
         s.gridAxisColour = 0x010203;
         s.gridMinorColour = 0x040506;
         s.gridMajorColour = 0x070809;
       },
       {{L"Pnl3DGridAxisCol", L"66051"}, {L"Pnl3DGridMinCol", L"263430"}, {L"Pnl3DGridMajCol", L"460809"}}, true},
      {"locks 2D", kPanel2D, [](AppOptions& o) { return ChangeLocks(kPanel2D, 0, 1, o); },
       [](PanelSettings& s) {
         // Grid lock and object lock get opposite values, so exchanged arguments would fail the
         // row.
         s.gridLock = false;
         s.objectLock = true;
       },
       {{L"Pnl2DGridLock", L"0"}, {L"Pnl2DObjLock", L"1"}}, false},
      {"subdivisions", kPanel3D, [](AppOptions& o) { return ChangeGridSubdivisions(kPanel3D, 4, o); },
       [](PanelSettings& s) { s.gridSubdivisions = 4; }, {{L"Pnl3DGridSubs", L"4"}}, true},
      {"subdivisions 0 become 1", kPanel2D, [](AppOptions& o) {
         // The 5 comes first so that the 1 must be the work of the second call. The option is then
         // back at its starting value, which is why no option change is listed.
         ChangeGridSubdivisions(kPanel2D, 5, o);
         return ChangeGridSubdivisions(kPanel2D, 0, o);
       },
       [](PanelSettings& s) { s.gridSubdivisions = 1; }, {}, true},
      {"negative subdivisions become 1", kPanel3D, [](AppOptions& o) {
         // Same two calls with a negative count, which has to end at 1 too, in the 3D record this
         // time.
         ChangeGridSubdivisions(kPanel3D, 5, o);
         return ChangeGridSubdivisions(kPanel3D, -7, o);
       },
       [](PanelSettings& s) { s.gridSubdivisions = 1; }, {}, true},
      {"collision", kPanel2D, [](AppOptions& o) { return ChangeCollision(kPanel2D, 0, o); },
       [](PanelSettings& s) { s.collision = 0; }, {{L"Pnl2DCollision", L"0"}}, false},
      {"grid area", kPanel3D, [](AppOptions& o) { return ChangeGridArea(kPanel3D, 2.5, 20, 0.125, o); },
       [](PanelSettings& s) { s.gridArea = CPoint3D(2.5, 20, 0.125); }, {{L"Pnl3DGridArea", L"2.5,20,0.125"}}, true},
      {"table size 3D", kPanel3D, [](AppOptions&) { return ChangeTableSize(kPanel3D, 150); },
       [](PanelSettings& s) { s.tableSize = 150; }, {}, true},
      {"table size on a 2D view", kPanel2D, [](AppOptions&) { return ChangeTableSize(kPanel2D, 150); },
       [](PanelSettings&) {}, {}, false},
      {"table lock 3D", kPanel3D, [](AppOptions& o) { return ChangeTableLock(kPanel3D, 2, o); },
       [](PanelSettings& s) { s.tableLock = 2; }, {{L"Pnl3DTableLock", L"2"}}, false},
      {"table lock on a 2D view", kPanel2D, [](AppOptions& o) { return ChangeTableLock(kPanel2D, 1, o); },
       [](PanelSettings&) {}, {}, false},
      {"table 3D", kPanel3D, [](AppOptions& o) { return ChangeTable(kPanel3D, 3, 0x102030, L"wood.bmp", o); },
       [](PanelSettings& s) {
         s.tableStyle = 3;
         s.tableColour = 0x102030;
         s.tableImage = L"wood.bmp";
       },
       {{L"Pnl3DTableGfx", L"3"}, {L"Pnl3DTableCol", L"1056816"}, {L"Pnl3DTableImg", L"wood.bmp"}}, true},
      {"table on a 2D view", kPanel2D, [](AppOptions& o) { return ChangeTable(kPanel2D, 3, 1, L"x.bmp", o); },
       [](PanelSettings&) {}, {}, false},
      {"background 2D", kPanel2D,
       [](AppOptions& o) { return ChangeBackground(kPanel2D, 2, 0x0000FF, L"sky.png", o); },
       [](PanelSettings& s) {
         s.backgroundStyle = 2;
         s.backgroundColour = 0x0000FF;
         s.backgroundImage = L"sky.png";
       },
       {{L"Pnl2DBackGfx", L"2"}, {L"Pnl2DBackCol", L"255"}, {L"Pnl2DBackImg", L"sky.png"}}, true},
  };
}

// Compares field by field, so a field added to PanelSettings must be added here as well, or a
// setter that disturbs it goes unnoticed. Exact comparison of the grid area is fine because its
// numbers are stored, not computed.
bool SameRecord(const PanelSettings& a, const PanelSettings& b) {
  return a.gridArea.x == b.gridArea.x && a.gridArea.y == b.gridArea.y && a.gridArea.z == b.gridArea.z &&
         a.gridLock == b.gridLock && a.objectLock == b.objectLock && a.tableLock == b.tableLock &&
         a.tableSize == b.tableSize && a.gridSubdivisions == b.gridSubdivisions &&
         a.backgroundStyle == b.backgroundStyle && a.tableStyle == b.tableStyle && a.wireframe == b.wireframe &&
         a.backgroundImage == b.backgroundImage && a.tableImage == b.tableImage &&
         a.backgroundColour == b.backgroundColour && a.tableColour == b.tableColour &&
         a.gridAxisColour == b.gridAxisColour && a.gridMinorColour == b.gridMinorColour &&
         a.gridMajorColour == b.gridMajorColour && a.shadows == b.shadows && a.lighting == b.lighting &&
         a.brightness == b.brightness && a.ruler == b.ruler && a.collision == b.collision &&
         a.antiAliasing == b.antiAliasing;
}

// The panel records are shared by the whole test program and looked up by kind alone. Resetting
// them on both sides of a test keeps its changes away from the tests that follow.
class Setters : public ::testing::Test {
 protected:
  void SetUp() override { ResetPanelSettingsForTest(); }
  void TearDown() override { ResetPanelSettingsForTest(); }
};

TEST_F(Setters, EachChangesItsKindsRecordAndOptionOnly) {
  for (const SetterCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    // SetUp runs once for the whole loop, so each row needs its own reset; otherwise it would
    // start from the record the previous row left.
    ResetPanelSettingsForTest();
    AppOptions options(nullptr);
    options.ResetAll();
    const OptionValues before = Snapshot(options);
    const int32_t other = c.kind == kPanel2D ? kPanel3D : kPanel2D;
    // The expectation is a copy of the current record with the row's edits applied. Fields the row
    // doesn't mention must therefore keep their values. Both copies have to be taken before the
    // setter runs.
    PanelSettings expected = GetPanelSettings(c.kind);
    const PanelSettings otherBefore = GetPanelSettings(other);
    c.expectRecord(expected);

    EXPECT_EQ(c.apply(options), c.redraw);
    EXPECT_TRUE(SameRecord(GetPanelSettings(c.kind), expected));
    EXPECT_TRUE(SameRecord(GetPanelSettings(other), otherBefore));
    const OptionValues changed = Changed(before, Snapshot(options));
    for (const auto& [key, value] : c.expectOptions) {
      // An option set to its current value shows no change.
      if (before.at(key) == value) continue;
      // ASSERT rather than EXPECT, since at() on the next line would throw for a missing key. The
      // key is narrowed character by character for the message, which works for the ASCII keys
      // used here.
      ASSERT_TRUE(changed.count(key)) << std::string(key.begin(), key.end());
      EXPECT_EQ(changed.at(key), value);
    }
    // The opposite direction: a changed option that the row doesn't list is a failure.
    for (const auto& [key, value] : changed) EXPECT_TRUE(c.expectOptions.count(key)) << std::string(key.begin(), key.end());
  }
}

TEST_F(Setters, LockedOptionsKeepTheirValueWhileTheRecordChanges) {
  for (const SetterCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    ResetPanelSettingsForTest();
    AppOptions options(nullptr);
    options.ResetAll();
    // Locked after ResetAll and before the snapshot, so the comparison starts from the reset
    // values.
    options.ForEach([](auto& option) { option.SetLocked(true); });
    const OptionValues before = Snapshot(options);
    PanelSettings expected = GetPanelSettings(c.kind);
    c.expectRecord(expected);

    // The return value is the same as with open options, so the answer about redrawing doesn't
    // depend on whether the option could be written.
    EXPECT_EQ(c.apply(options), c.redraw);
    EXPECT_TRUE(SameRecord(GetPanelSettings(c.kind), expected));
    EXPECT_TRUE(Changed(before, Snapshot(options)).empty());
  }
}

// The detail level takes no panel kind, so it has no row in the table and is tested here.
TEST_F(Setters, DetailLevelAndItsOptionChangeTogether) {
  AppOptions options(nullptr);
  options.ResetAll();
  ChangeDetail(4, options);
  EXPECT_EQ(GetDetailLevel(), 4);
  EXPECT_EQ(options.PnlDetail.Peek(), 4);
  // From here the two part: the level follows to 9 while the locked option stays at 4.
  options.PnlDetail.SetLocked(true);
  ChangeDetail(9, options);
  EXPECT_EQ(GetDetailLevel(), 9);
  EXPECT_EQ(options.PnlDetail.Peek(), 4);
}

TEST(GridAreaText, ShortestGeneralFormWhateverTheLocale) {
  // Commas separate the three numbers, so a decimal comma taken from the locale would make the
  // text ambiguous.
  ScopedUtf8Locale locale;
  struct Row {
    double x, y, z;
    const wchar_t* text;
  };
  // Six significant digits without trailing zeros. The exponent form starts at 1e6 and below
  // 0.0001, so 100000 and 0.0001 stay plain while 1e6 becomes 1e+06.
  const Row rows[] = {
      {10, 10, 10, L"10,10,10"},
      {2.5, -0.125, 0, L"2.5,-0.125,0"},
      {1.0 / 3.0, 1234567, 1e-7, L"0.333333,1.23457e+06,1e-07"},
      {100000, 1e6, 0.0001, L"100000,1e+06,0.0001"},
  };
  for (const Row& r : rows) EXPECT_EQ(GridAreaText(r.x, r.y, r.z), r.text);
}

TEST(BrightnessSlider, PositionTimes256Over10TowardZero) {
  // Multiplying comes before dividing: 3 * 256 / 10 = 76.8 gives 76, whereas 3 / 10 first would
  // give 0. The negative row tells truncation from rounding down: -76.8 becomes -76, not -77.
  const std::pair<int, int> rows[] = {{10, 256}, {3, 76}, {0, 0}, {1, 25}, {-3, -76}};
  for (auto [position, brightness] : rows) EXPECT_EQ(BrightnessOfSlider(position), brightness) << position;
}

}  // namespace
}  // namespace bvpnl
