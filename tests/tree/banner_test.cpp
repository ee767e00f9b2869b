// The banner: rows from label and value texts, where its drawing puts each
// label and value (aligned or stacked, row limits, the bottom edge), its
// line height, and its window.
#include "tree/banner.h"

#include <gtest/gtest.h>

#include <list>
#include <string>
#include <vector>

#include "tree/tree_parent.h"
#include "ui/gdi/gdi.h"
#include "ui/uitest.h"

namespace {

using bvtree::CMacroTreeBanner;
namespace gdi = bvui::gdi;

// Texts measure 10 pixels a character and 12 high; labels and values
// drawn are recorded.
class FixedBanner : public CMacroTreeBanner {
 public:
  struct Drawn {
    bool label;
    std::wstring text;
    RECT rect;
  };
  std::vector<Drawn> drawnTexts;
  int changes = 0;

  // A fixed size makes the expected positions computable without a real font: "Pin" is 30 wide.
  SIZE MeasureText(gdi::DC&, const std::wstring& text) override {
    return {static_cast<int>(text.size()) * 10, 12};
  }
  void DrawLabel(gdi::DC&, const std::wstring& text, RECT rect) override { drawnTexts.push_back({true, text, rect}); }
  void DrawValue(gdi::DC&, const std::wstring& text, RECT rect) override {
    drawnTexts.push_back({false, text, rect});
  }
  // Counts the notifications, so a test can tell which calls raise one.
  void OnTextChanged() override { ++changes; }
  void SetAligned(bool on) { SetAlignLabels(on); }

  // Draws into a client area of the size given.
  void Draw(int width, int height) {
    // Without this, Describe would also list the texts of an earlier drawing.
    drawnTexts.clear();
    gdi::MemoryDC dc(width, height);
    DrawBanner(dc, RECT{0, 0, width, height});
  }
};

// Writes the texts in drawing order: "L:A@4,1-98,13 " is the label A with left 4, top 1, right 98
// and bottom 13. A space follows each entry, the last one too, so the expected strings end in one.
std::wstring Describe(const FixedBanner& b) {
  std::wstring out;
  for (const auto& d : b.drawnTexts)
    out += (d.label ? L"L:" : L"V:") + d.text + L"@" + std::to_wstring(d.rect.left) + L"," +
           std::to_wstring(d.rect.top) + L"-" + std::to_wstring(d.rect.right) + L"," +
           std::to_wstring(d.rect.bottom) + L" ";
  return out;
}

class BannerTest : public uitest::UiTest {};

TEST_F(BannerTest, SetTextMakesRowsForValues) {
  struct Case {
    const char* what;
    std::wstring labels, values;
    bool aligned;
    int maxRows, height;
    std::wstring expected;
  };
  // The numbers follow from a 100 wide area: texts start at left 4 and top 1, end at 98, and each
  // line adds 12. Aligned values start 8 right of the widest label that has a value: 4 + 10 + 8 =
  // 22 for "A", 4 + 30 + 8 = 42 for "Pin". With a height of 25 the second label would end at 13 +
  // 12 = 25, on the bottom edge, so the drawing stops before it.
  const Case cases[] = {
      {"a label without a value is not drawn", L"A\nB", L"1", true, -1, 100, L"L:A@4,1-98,13 V:1@22,1-98,13 "},
      {"a value without a label starts at 4",
       L"A",
       L"1\n2",
       true,
       -1,
       100,
       L"L:A@4,1-98,13 V:1@22,1-98,13 V:2@4,13-98,25 "},
      {"the widest label with a value sets the column",
       L"Pin\nLonger label",
       L"5\n",
       true,
       -1,
       100,
       L"L:Pin@4,1-98,13 V:5@42,1-98,13 "},
      {"a row limit", L"A\nB\nC", L"1\n2\n3", true, 1, 100, L"L:A@4,1-98,13 V:1@22,1-98,13 "},
      {"a label reaching the bottom ends the drawing", L"A\nB", L"1\n2", true, -1, 25,
       L"L:A@4,1-98,13 V:1@22,1-98,13 "},
      {"a value without a label is drawn even at the bottom", L"A", L"1\n2", true, -1, 20,
       L"L:A@4,1-98,13 V:1@22,1-98,13 V:2@4,13-98,25 "},
      {"stacked: label, then its value at 4",
       L"A\nB",
       L"1\n2",
       false,
       -1,
       100,
       L"L:A@4,1-98,13 V:1@4,13-98,25 L:B@4,25-98,37 V:2@4,37-98,49 "},
      {"empty lines are dropped", L"\nA\n\n", L"\n\n1", true, -1, 100, L"L:A@4,1-98,13 V:1@22,1-98,13 "},
  };
  for (const Case& c : cases) {
    FixedBanner b;
    b.SetText(c.labels, c.values);
    b.SetAligned(c.aligned);
    b.SetMaxRows(c.maxRows);
    b.Draw(100, c.height);
    EXPECT_EQ(Describe(b), c.expected) << c.what;
    // One change in all: SetText reports it, while the alignment, the row limit and the drawing do
    // not.
    EXPECT_EQ(b.changes, 1) << c.what;
  }
}

TEST_F(BannerTest, EmptyValuesDoNotWidenTheLabelColumn) {
  FixedBanner b;
  // Unlike the empty lines given to SetText, an empty string here keeps its row, and its value is
  // drawn as an empty text. The 150 wide label runs across the value column.
  b.SetRows(std::vector<std::wstring>{L"Very long label", L"A"}, std::vector<std::wstring>{L"", L"1"});
  b.Draw(300, 100);
  // The column comes from "A" alone: 10 + 8.
  EXPECT_EQ(Describe(b), L"L:Very long label@4,1-298,13 V:@22,1-298,13 L:A@4,13-298,25 V:1@22,13-298,25 ");
}

TEST_F(BannerTest, SetRowsTakesFirstLinesOfLabelsAndCleanValues) {
  FixedBanner b;
  // Line breaks at the ends of a value are dropped and \r\n inside it becomes \n. There is one
  // value, so only the first label stays.
  b.SetRows(std::vector<std::wstring>{L"\r\nName\r\nignored", L"Type", L"Dropped"},
            std::vector<std::wstring>{L"x\r\ny\r\n\n"});
  EXPECT_EQ(b.Labels(), (std::vector<std::wstring>{L"Name"}));
  EXPECT_EQ(b.Values(), (std::vector<std::wstring>{L"x\ny"}));
  // In the vector form the values set the number of rows: two of the three have no label and are
  // kept.
  b.SetRows(std::vector<std::wstring>{L"A"}, std::vector<std::wstring>{L"1", L"2\n", L"3"});
  EXPECT_EQ(b.Labels(), (std::vector<std::wstring>{L"A"}));
  EXPECT_EQ(b.Values(), (std::vector<std::wstring>{L"1", L"2", L"3"}));
  // The list form stops where either list ends.
  b.SetRows(std::list<std::wstring>{L"A", L"B"}, std::list<std::wstring>{L"1", L"2", L"3"});
  EXPECT_EQ(b.Labels(), (std::vector<std::wstring>{L"A", L"B"}));
  EXPECT_EQ(b.Values(), (std::vector<std::wstring>{L"1", L"2"}));
  // One notification for each of the three SetRows calls.
  EXPECT_EQ(b.changes, 3);
}

TEST_F(BannerTest, WindowLineHeightAndPainting) {
  // The real class, with its own text measuring, so the checks below use ranges and relations
  // instead of fixed line heights.
  CMacroTreeBanner b;
  EXPECT_EQ(b.GetMaxRows(), -1);
  EXPECT_EQ(b.GetLineHeight(), 0);  // no window yet
  EXPECT_EQ(b.GetFont().face, L"Courier New");
  EXPECT_EQ(b.GetFont().points, 8);
  treetest::Parent parent;
  ASSERT_TRUE(parent.Make(300, 120));
  ASSERT_TRUE(b.Create(&parent, {10, 10, 290, 110}, 77));
  const int line = b.GetLineHeight();
  EXPECT_GT(line, 5);
  EXPECT_LT(line, 40);
  b.SetMaxRows(3);
  // The height comes from the row limit and not from the window, which is 100 high.
  EXPECT_EQ(b.GetHeight(), 3 * line);

  b.SetText(L"Pin\nPort", L"RB0\nPORTB");
  // Paints at once, so that LastDrawn holds the rows of the new text when it is read.
  b.UpdateWindow();
  const auto& rows = b.LastDrawn();
  // An assertion that ends the test, since the lines below index both rows.
  ASSERT_EQ(rows.size(), 2u);
  // Aligned: both values start at one column right of the labels.
  EXPECT_EQ(rows[0].value.left, rows[1].value.left);
  EXPECT_GT(rows[0].value.left, rows[0].label.left);
  EXPECT_EQ(rows[0].label.left, 4);
  EXPECT_EQ(rows[0].label.top, 1);
  EXPECT_EQ(rows[1].label.top, rows[0].label.bottom);
  // The window is 290 - 10 = 280 wide, and values end 2 short of its right edge.
  EXPECT_EQ(rows[0].value.right, 280 - 2);
}

}  // namespace
