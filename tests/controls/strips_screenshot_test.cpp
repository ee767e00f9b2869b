// A test window holding the strip controls, as the X server shows it,
// compared with the stored picture: the option strips' check boxes and
// labels (a reversed row with disabled cells, a column in radio mode) and
// the filter strip's pressed-in cells and scroll arrow.
#include <gtest/gtest.h>

#include <QWindow>

#include "controls/filterstrip.h"
#include "controls/optionstrip.h"
#include "controls/strip_parent.h"
#include "support/screenshot.h"
#include "ui/uitest.h"

namespace {

using bvctl::CFilterStrip;
using bvctl::COptionStrip;

class StripsScreenshot : public uitest::ScreenTest {};

TEST_F(StripsScreenshot, OptionAndFilterStrips) {
  if (IsSkipped()) return;
  striptest::Parent window;
  ASSERT_TRUE(window.Make(420, 150));

  COptionStrip row;
  ASSERT_TRUE(row.CreateStrip(window, 1, {10, 10, 330, 42}));
  row.SetRange(16, 4, COptionStrip::kEnabled);
  row.SetReversed();
  row.SetValue(COptionStrip::kSelected, 0xA5C3);
  row.SetBits(8, 4, COptionStrip::kEnabled, 0);

  COptionStrip column;
  ASSERT_TRUE(column.CreateStrip(window, 2, {350, 10, 410, 100}));
  column.SetRange(4, 1, COptionStrip::kEnabled);
  column.SetRadioMode(true);
  column.SetCellState(2, COptionStrip::kSelected);

  CFilterStrip filters;
  ASSERT_TRUE(filters.CreateStrip(window, 3, WS_VISIBLE, {10, 60, 330, 80}));
  filters.MoveWindow({10, 60, 330, 60 + 2 * filters.GetRowHeight()});
  filters.AddRow({L"All", L"Mine", L"Theirs"});
  filters.AddRow({L"Red", L"Green", L"Blue", L"Yellow", L"Orange", L"Purple", L"Black"});
  filters.SelectCell(0, 1, true, true);

  shottest::Compare(shottest::Grab(window.Widget()), "controls", "strips");
}

}  // namespace
