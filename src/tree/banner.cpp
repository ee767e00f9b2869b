/*
 * Holds label and value lines and paints them row by row. The setters normalise the text into
 * `labels` and `values` and go through Changed(), which tells a derived class and asks for a
 * repaint. OnPaint() prepares background, colours and font, then hands over to the virtual
 * DrawBanner(), which measures and draws through further virtual methods. The values decide how
 * many rows there are; each drawing records its rectangles in `drawn`.
 */
#include "tree/banner.h"

#include <algorithm>

#include "base/text/textutils.h"
#include "ui/kit/controlparts.h"
#include "ui/win/messagemap.h"

namespace bvtree {

namespace gdi = bvui::gdi;
namespace parts = bvui::parts;

namespace {

gdi::Font BannerFont() {
  gdi::Font font{L"Courier New", 8};
  font.fixed_pitch = true;
  return font;
}

// The text up to its first line break, line breaks at its start skipped.
std::wstring FirstLine(const std::wstring& text) {
  // For "\r\nName\r\nmore" `start` is 2 and `end` is 6, giving "Name". Text of line breaks alone
  // gives an empty label.
  const size_t start = text.find_first_not_of(L"\r\n");
  if (start == std::wstring::npos) return {};
  const size_t end = text.find_first_of(L"\r\n", start);
  return text.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start);
}

// "\r\n" as "\n", without line feeds at the end.
std::wstring ValueText(const std::wstring& text) {
  std::wstring out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // Only a carriage return directly before a line feed is dropped; a lone one stays.
    // "a\r\nb\r\n" becomes "a\nb".
    if (text[i] == L'\r' && i + 1 < text.size() && text[i + 1] == L'\n') continue;
    out.push_back(text[i]);
  }
  while (!out.empty() && out.back() == L'\n') out.pop_back();
  return out;
}

}  // namespace

BV_BEGIN_MESSAGE_MAP(CMacroTreeBanner, bvui::Window)
  map.On(WM_CREATE, &CMacroTreeBanner::OnCreate);
  map.On(WM_PAINT, &CMacroTreeBanner::OnPaint);
BV_END_MESSAGE_MAP()

CMacroTreeBanner::CMacroTreeBanner() : font(BannerFont()) {}

// The window goes while the members its handlers use still exist.
CMacroTreeBanner::~CMacroTreeBanner() { DestroyWindow(); }

LRESULT CMacroTreeBanner::OnCreate(WPARAM, LPARAM) {
  // Replaces any font given to SetFont() before the window was created. GetFont() reports `font`,
  // not what SetFont() chose later.
  windowFont = font;
  Invalidate();
  return 0;
}

void CMacroTreeBanner::Changed() {
  // Called with or without a window, after both lists are complete.
  OnTextChanged();
  if (IsWindow()) Invalidate();
}

void CMacroTreeBanner::SetText(const std::wstring& labelText, const std::wstring& valueText) {
  ::SplitLines(labelText, labels);
  ::SplitLines(valueText, values);
  Changed();
}

void CMacroTreeBanner::SetRows(const std::vector<std::wstring>& newLabels, const std::vector<std::wstring>& newValues) {
  labels.clear();
  values.clear();
  for (size_t i = 0; i < newLabels.size() && i < newValues.size(); ++i) {
    labels.push_back(FirstLine(newLabels[i]));
    values.push_back(ValueText(newValues[i]));
  }
  // Runs only when there are more values than labels: with 2 labels and 3 values the third row
  // gets no entry in `labels`, and DrawBanner() draws it without one.
  for (size_t i = newLabels.size(); i < newValues.size(); ++i) values.push_back(ValueText(newValues[i]));
  Changed();
}

void CMacroTreeBanner::SetRows(const std::list<std::wstring>& newLabels, const std::list<std::wstring>& newValues) {
  labels.clear();
  values.clear();
  for (auto l = newLabels.begin(), v = newValues.begin(); l != newLabels.end() && v != newValues.end(); ++l, ++v) {
    labels.push_back(FirstLine(*l));
    values.push_back(ValueText(*v));
  }
  Changed();
}

// The first measurement is kept for good, so SetFont() has no influence on it.
int CMacroTreeBanner::GetLineHeight() {
  if (!IsWindow()) return lineHeight;
  if (lineHeight == 0) {
    // A context as the window gives one: no font of the banner's in it.
    gdi::MemoryDC dc(1, 1);
    lineHeight = dc.GetTextExtent(L"ABC").cy;
  }
  return lineHeight;
}

void CMacroTreeBanner::SetMaxRows(int count) {
  // Any negative count means no limit; 0 draws no rows.
  maxRows = count;
  if (IsWindow()) Invalidate();
}

void CMacroTreeBanner::SetAlignLabels(bool align) {
  if (alignLabels == align) return;
  alignLabels = align;
  if (IsWindow()) Invalidate();
}

void CMacroTreeBanner::SetFont(const std::optional<gdi::Font>& newFont) {
  windowFont = newFont;
  if (IsWindow()) Invalidate();
}

SIZE CMacroTreeBanner::MeasureText(gdi::DC& dc, const std::wstring& text) { return dc.GetTextExtent(text); }

void CMacroTreeBanner::DrawText(gdi::DC& dc, const std::wstring& text, RECT rect) {
  dc.DrawText(text, rect, gdi::DT_END_ELLIPSIS | gdi::DT_NOPREFIX);
}

LRESULT CMacroTreeBanner::OnPaint(WPARAM, LPARAM) {
  gdi::PaintDC dc(*this);
  const RECT client = GetClientRect();
  const gdi::COLORREF back = parts::DialogBackground();
  dc.FillSolidRect(client, back);
  // The frame has half the background's brightness. The mask removes the bit each channel shifts
  // into its lower neighbour: 0xF0F1F0 shifts to 0x7878F8 and is masked to 0x787878.
  dc.FrameRect(client, gdi::Brush{(back >> 1) & 0x7F7F7F});
  dc.SetBkColor(back);
  dc.SetTextColor(parts::DialogText());
  dc.SelectFont(windowFont ? *windowFont : gdi::Font{});
  DrawBanner(dc, client);
  return 0;
}

void CMacroTreeBanner::DrawBanner(gdi::DC& dc, const RECT& client) {
  // Emptied first, so that LastDrawn() speaks of this drawing only.
  drawn.clear();
  const size_t rows = values.size();
  auto drawnRow = [&](size_t i) { return maxRows < 0 || i < static_cast<size_t>(maxRows); };
  int labelWidth = 0;
  if (alignLabels) {
    // Labels beside an empty value do not widen the column, though they are still drawn. A widest
    // label of 40 gives a width of 48, so the values start at x = 52.
    int widest = 0;
    for (size_t i = 0; i < rows && drawnRow(i); ++i)
      if (i < labels.size() && !values[i].empty()) widest = std::max<int>(widest, MeasureLabel(dc, labels[i]).cx);
    labelWidth = widest + 8;
  }
  dc.SetBkMode(gdi::TRANSPARENT);
  const int height = client.Height();
  int y = 1;
  for (size_t i = 0; i < rows && drawnRow(i); ++i) {
    DrawnRow row;
    int labelHeight = 0;
    if (i < labels.size()) {
      labelHeight = MeasureLabel(dc, labels[i]).cy;
      // Drawing ends at the first label that would touch the bottom: at y = 15 a label 15 high no
      // longer fits a height of 30.
      if (y + labelHeight >= height) break;
      row.hasLabel = true;
      row.label = RECT{4, y, client.right - 2, y + labelHeight};
      DrawLabel(dc, labels[i], row.label);
      // A label on its own line uses up its height here and is set to 0, so the step at the end
      // counts the value alone. With label 12 and value 26 the row takes 38; side by side it takes
      // 26.
      if (!alignLabels) {
        y += labelHeight;
        labelHeight = 0;
      }
    }
    const int valueHeight = MeasureValue(dc, values[i]).cy;
    // A row with a missing or empty label starts its value at the left margin, not in the value
    // column.
    const bool labelled = i < labels.size() && !labels[i].empty();
    row.value = RECT{labelled ? 4 + labelWidth : 4, y, client.right - 2, y + valueHeight};
    DrawValue(dc, values[i], row.value);
    drawn.push_back(row);
    y += std::max(valueHeight, labelHeight);
  }
}

}  // namespace bvtree
