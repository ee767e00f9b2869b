// The list control of the dialogs and panes: a list view in report view
// with helpers for the first selected row, selecting a row, the column
// count, fitting every column to its texts and title, inserting a row with
// its column texts, and finding a row by its label. Each helper speaks to
// the list through its messages, so a list kept by another hand answers
// the same.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

#include "ui/win/listview.h"

namespace bvctl {

class BVListControl : public bvui::ListView {
 public:
  BVListControl();
  ~BVListControl() override;

  // The lowest selected row; -1 when none is selected.
  virtual int GetFirstSelectedRow();
  // Selects the row and takes the focused state from it; other rows keep
  // their states. The row, or -1 when the list refused the change.
  virtual int SelectRow(int row);
  // The number of columns (the items of the list's header).
  virtual int GetColumnCount();
  // Fits every column to the widest of its items' texts and its title,
  // with painting held off until all are done.
  virtual void AutoSizeColumns();
  // Inserts an unselected row at `row` labelled `label`, and gives columns
  // 1 to columnCount - 1 the texts that follow (a null text leaves its
  // column empty; texts beyond those columns are not read). The index of
  // the new row, or the list's negative answer when it could not be
  // inserted.
  virtual int InsertRow(int row, int columnCount, const wchar_t* label, std::initializer_list<const wchar_t*> texts);
  // The first row whose label equals `text`, case ignored; -1 when none
  // does. `option` is not used.
  virtual int FindRow(const wchar_t* text, int option);
};

}  // namespace bvctl
