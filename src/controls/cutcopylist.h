// The cut-and-copy list: a one-column list of text lines for message and
// log windows (the event monitor, the conversion and compiler messages).
// The lines and their colours live in the control's own arrays; the list
// view shows them as a virtual list, asking for the text of each line it
// shows. The user selects lines and copies them to the clipboard as text
// (Ctrl+C or the context menu's copy command) or cuts them (Ctrl+X);
// Ctrl+A selects every line. The column keeps a width that fits the widest
// line seen, never narrower than the window, until the list is cleared.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ui/win/listview.h"
#include "ui/win/menu.h"

namespace bvctl {

// The clipboard messages a window takes.
inline constexpr uint32_t WM_CUT = 0x0300;
inline constexpr uint32_t WM_COPY = 0x0301;
inline constexpr uint32_t WM_PASTE = 0x0302;

class CListBoxCutCopy : public bvui::ListView {
 public:
  // The context menu's copy command, and the string of its text.
  static constexpr uint32_t kCopyCommand = 769;
  static constexpr uint32_t kCopyTextId = 20770;
  static constexpr const char* kRuntimeClass = "CListBoxCutCopy";

  CListBoxCutCopy();
  ~CListBoxCutCopy() override;

  // Makes the list's window: a virtual list (LVS_OWNERDATA is added to the
  // style) with one column titled `title`, as wide as the window.
  bool CreateList(bvui::Window* parent, const RECT& rect, uint32_t id, uint32_t style = 0,
                  const std::wstring& title = {});

  LRESULT WindowProc(uint32_t msg, WPARAM wparam, LPARAM lparam) override;

  // Appends a line in a colour (0: the list's text colour); the list then
  // shows one row per line, the rows already shown left as they are.
  virtual void AddLine(const std::wstring& text, uint32_t colour);
  // Replaces the text of a line; false when there is no such line.
  virtual bool SetLineText(int index, const std::wstring& text);
  // Removes a line and its colour; false when there is no such line. The
  // rows shown stay as many as they were: the caller sets their count.
  virtual bool RemoveLine(int index);
  // Empties the list: no lines, no rows, the view at the top and the
  // column as wide as the window again.
  virtual void Clear();
  virtual int GetLineCount() const;
  // The line's colour, or the list's text colour when it has none (0) or
  // there is no such line. Lists that colour their lines return it as the
  // text colour of their cells.
  virtual uint32_t GetLineColour(int index) const;
  // The title of the column.
  virtual void SetColumnTitle(const std::wstring& text);
  // Widens the column to fit a text (with room for the scroll bar), never
  // narrower than the window; with null, fits every row's text anew.
  virtual void FitColumn(const wchar_t* text);
  // The texts of all rows in their order, each followed by "\n".
  virtual std::wstring GetAllText();
  // Stores three option bytes (nothing in the list reads them).
  virtual void SetOptions(uint8_t a, uint8_t b, uint8_t c);

  // What the list holds, for its users and its tests.
  int ColumnWidthWanted() const { return columnWidth_; }
  const std::vector<std::wstring>& Lines() const { return lines_; }
  const bvui::Menu& ContextMenu() const { return menu_; }
  uint8_t Option(int which) const { return which >= 0 && which < 3 ? options_[which] : 0; }

 protected:
  bool OnReflectedNotify(NMHDR* hdr, LRESULT* result) override;

  // The clipboard commands: the selected rows' texts, each ended by
  // "\r\n", to the clipboard; a cut then removes those rows and lines.
  void Copy();
  void Cut();
  void ShowContextMenu(int x, int y);
  // WM_KEYDOWN: Ctrl with A, C, V or X does its work; other Ctrl keys are
  // swallowed. True when the list view's own handling is to follow.
  bool KeyWithCtrl(uint32_t vk);
  int ClientWidth() const;
  void ApplyColumnWidth();
  // The next selected row after `after` (-1: from the first); -1 when none.
  int GetNextItemIndex(int after);

 private:
  uint8_t options_[3] = {1, 1, 1};
  int columnWidth_ = 0;
  bvui::Menu menu_;
  std::vector<std::wstring> lines_;
  std::vector<uint32_t> lineColours_;
  // Whether the menu was asked for since the right button went down.
  bool menuSincePress_ = false;
};

}  // namespace bvctl
