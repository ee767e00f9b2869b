// Cursors by id: the standard ones and those of the language resources.
#pragma once

#include <QCursor>
#include <cstdint>
#include <memory>

namespace bvui {

// Standard cursor ids.
inline constexpr uint32_t IDC_ARROW = 32512;
inline constexpr uint32_t IDC_IBEAM = 32513;
inline constexpr uint32_t IDC_WAIT = 32514;
inline constexpr uint32_t IDC_CROSS = 32515;
inline constexpr uint32_t IDC_SIZENWSE = 32642;
inline constexpr uint32_t IDC_SIZENESW = 32643;
inline constexpr uint32_t IDC_SIZEWE = 32644;
inline constexpr uint32_t IDC_SIZENS = 32645;
inline constexpr uint32_t IDC_SIZEALL = 32646;
inline constexpr uint32_t IDC_NO = 32648;
inline constexpr uint32_t IDC_HAND = 32649;

class Cursor {
 public:
  explicit Cursor(QCursor cursor) : cursor_(std::move(cursor)) {}
  const QCursor& Qt() const { return cursor_; }

 private:
  QCursor cursor_;
};

// A standard cursor by id; null for an id that is not one.
const Cursor* LoadStandardCursor(uint32_t id);

namespace gdi {
class Bitmap;
}
// A cursor showing the picture (its alpha the cursor's transparency) with
// the hot spot at the point (CreateIconIndirect's way). Null without an
// interface application or for a null picture.
std::unique_ptr<Cursor> CreateCursor(const gdi::Bitmap& picture, int hot_x, int hot_y);

}  // namespace bvui
