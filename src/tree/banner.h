// The information strip beside a tree: rows of a label and a value, drawn
// in a fixed-pitch font on the dialog background inside a thin frame. With
// aligned labels the values start at a common column right of the labels;
// otherwise each label stands on its own line with its value below. Rows
// exist for values: a label without a value is not drawn.
#pragma once

#include <cstdint>
#include <list>
#include <optional>
#include <string>
#include <vector>

#include "ui/gdi/gdi.h"
#include "ui/win/messagemap.h"
#include "ui/win/window.h"

namespace bvtree {

class CMacroTreeBanner : public bvui::Window {
 public:
  CMacroTreeBanner();
  ~CMacroTreeBanner() override;

  // Labels and values, one line each ("\n" between; empty lines dropped).
  void SetText(const std::wstring& labels, const std::wstring& values);
  // One row per label and value: the label's first line and the value with
  // its line breaks as "\n" and no trailing ones; values past the labels
  // make rows of their own, labels past the values are dropped.
  void SetRows(const std::vector<std::wstring>& labels, const std::vector<std::wstring>& values);
  void SetRows(const std::list<std::wstring>& labels, const std::list<std::wstring>& values);

  // The height of a line of text in the window's context (0 without a
  // window), measured once.
  int GetLineHeight();
  // The row limit times the line height.
  int GetHeight() { return maxRows * GetLineHeight(); }
  // The most rows drawn; -1: no limit.
  void SetMaxRows(int count);
  int GetMaxRows() const { return maxRows; }
  // Labels in a column of their own (the default), or each above its value.
  void SetAlignLabels(bool align = true);
  // The font the window draws with (none: the default one).
  void SetFont(const std::optional<bvui::gdi::Font>& font);
  const bvui::gdi::Font& GetFont() const { return font; }

  const std::vector<std::wstring>& Labels() const { return labels; }
  const std::vector<std::wstring>& Values() const { return values; }

  // Where each row's label and value went in the last drawing (a label's
  // rectangle is empty for a row without one).
  struct DrawnRow {
    RECT label{};
    RECT value{};
    bool hasLabel = false;
  };
  const std::vector<DrawnRow>& LastDrawn() const { return drawn; }

  virtual void OnTextChanged() {}
  virtual void DrawBanner(bvui::gdi::DC& dc, const RECT& client);
  virtual SIZE MeasureLabel(bvui::gdi::DC& dc, const std::wstring& text) { return MeasureText(dc, text); }
  virtual SIZE MeasureValue(bvui::gdi::DC& dc, const std::wstring& text) { return MeasureText(dc, text); }
  virtual SIZE MeasureText(bvui::gdi::DC& dc, const std::wstring& text);
  virtual void DrawLabel(bvui::gdi::DC& dc, const std::wstring& text, RECT rect) { DrawText(dc, text, rect); }
  virtual void DrawValue(bvui::gdi::DC& dc, const std::wstring& text, RECT rect) { DrawText(dc, text, rect); }
  virtual void DrawText(bvui::gdi::DC& dc, const std::wstring& text, RECT rect);

 protected:
  BV_DECLARE_MESSAGE_MAP()
  LRESULT OnCreate(WPARAM, LPARAM);
  LRESULT OnPaint(WPARAM, LPARAM);

  std::vector<std::wstring> labels;
  std::vector<std::wstring> values;
  int lineHeight = 0;
  int maxRows = -1;
  bool alignLabels = true;
  bvui::gdi::Font font;
  std::optional<bvui::gdi::Font> windowFont;
  std::vector<DrawnRow> drawn;

 private:
  void Changed();
};

}  // namespace bvtree
