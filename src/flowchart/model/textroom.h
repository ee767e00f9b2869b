// Room for a text that is read (from an archive, a check) and kept at once
// in another form, as a compact text or a checked expression: the thread
// keeps one string for each place that reads such texts, so that reading a
// program makes no string for each of its texts. The room of a very long
// text is given back when the use ends.
#pragma once

#include <cstddef>
#include <string>

namespace bvflow {

class TextRoom {
 public:
  // `room` is a thread's string for one place, used by one reader at a time.
  explicit TextRoom(std::wstring& room) : m_room(room) { m_room.clear(); }
  ~TextRoom() {
    if (m_room.capacity() > kKeptChars) std::wstring().swap(m_room);
  }
  TextRoom(const TextRoom&) = delete;
  TextRoom& operator=(const TextRoom&) = delete;

  std::wstring& Text() { return m_room; }

 private:
  static constexpr size_t kKeptChars = 256;
  std::wstring& m_room;
};

}  // namespace bvflow
