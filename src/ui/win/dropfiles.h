// Files dropped on a window that accepts them (Window::DragAcceptFiles):
// the window receives WM_DROPFILES with the drop record in wparam, valid
// while the message is handled.
#pragma once

#include <string>
#include <vector>

#include "ui/win/types.h"

namespace bvui {

struct DropFiles {
  std::vector<std::wstring> files;  // full paths
  POINT point;                      // the drop point in client coordinates
};
using HDROP = const DropFiles*;

inline HDROP DropFromWParam(WPARAM w) { return reinterpret_cast<HDROP>(w); }
inline size_t DragQueryFileCount(HDROP drop) { return drop ? drop->files.size() : 0; }
// The path of file `index`; empty beyond the last.
inline std::wstring DragQueryFile(HDROP drop, size_t index) {
  return drop && index < drop->files.size() ? drop->files[index] : std::wstring();
}
inline POINT DragQueryPoint(HDROP drop) { return drop ? drop->point : POINT{}; }

}  // namespace bvui
