// A text of wide characters in 16 bytes, for records that keep several
// texts and come by the thousand (a std::wstring takes 32 bytes and a block
// of its own for anything over three characters).
//
// A text either owns its characters (one block, ended by a NUL) or refers
// to characters that its holder keeps alive, ended by a NUL too: a record
// that reads all its texts at once puts them into one block of its own and
// lets each text refer to its part (see Refer). Whatever a text is given
// later it copies into a block of its own, so changing one text never
// touches another; a copy of a text always owns its characters.
//
// A text may also share characters that live as long as the program (see
// Shared): texts that thousands of records hold alike (the captions and
// list texts of a kind's built-in properties) are kept once, and a copy of
// such a text shares them too.
//
// Reads as a std::wstring_view (and converts to a std::wstring where one
// is asked for); data() is always NUL-terminated.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

class BvCompactText {
 public:
  BvCompactText() noexcept = default;
  BvCompactText(std::wstring_view text) { Copy(text); }  // NOLINT: converts as std::wstring does
  BvCompactText(const wchar_t* text) { Copy(text ? std::wstring_view(text) : std::wstring_view()); }  // NOLINT
  BvCompactText(const std::wstring& text) { Copy(text); }  // NOLINT
  BvCompactText(const BvCompactText& other) {
    if (other.owned_ == kShares)
      Share(other);
    else
      Copy(other.view());
  }
  // Takes over the other's block; a text that refers is copied.
  BvCompactText(BvCompactText&& other) {
    if (other.owned_ == kOwns) {
      Take(other);
    } else if (other.owned_ == kShares) {
      Share(other);
    } else {
      Copy(other.view());
    }
  }
  ~BvCompactText() { Free(); }

  BvCompactText& operator=(const BvCompactText& other) {
    if (this == &other) return *this;
    if (other.owned_ == kShares) {
      Free();
      Share(other);
    } else {
      assign(other.view());
    }
    return *this;
  }
  BvCompactText& operator=(BvCompactText&& other) {
    if (this == &other) return *this;
    if (other.owned_ == kOwns) {
      Free();
      Take(other);
    } else if (other.owned_ == kShares) {
      Free();
      Share(other);
    } else {
      assign(other.view());
    }
    return *this;
  }

  // A text sharing the program's one copy of `text`, made on first use and
  // kept until the program ends (for texts that many records hold alike;
  // each distinct text is kept once, so only a bounded set of texts, not
  // what users type, belongs here). Thread-safe.
  static BvCompactText Shared(std::wstring_view text);
  // Whether the text shares the program's copy of its characters.
  bool IsShared() const noexcept { return owned_ == kShares; }
  BvCompactText& operator=(std::wstring_view text) {
    assign(text);
    return *this;
  }
  BvCompactText& operator=(const wchar_t* text) {
    assign(text ? std::wstring_view(text) : std::wstring_view());
    return *this;
  }
  BvCompactText& operator=(const std::wstring& text) {
    assign(text);
    return *this;
  }

  // Copies the text into a block of its own (none for an empty text); the
  // text may be a part of this one.
  void assign(std::wstring_view text) {
    const wchar_t* old = owned_ == kOwns ? data_ : nullptr;
    Copy(text);
    delete[] old;
  }
  void assign(const wchar_t* text, size_t size) { assign(std::wstring_view(text, size)); }
  void clear() noexcept {
    Free();
    data_ = kEmpty;
    size_ = 0;
  }
  // Refers to `size` characters at `text`, followed by a NUL, that the
  // caller keeps unchanged for as long as this text refers to them.
  void Refer(const wchar_t* text, size_t size) noexcept {
    Free();
    data_ = text;
    size_ = static_cast<uint32_t>(size);
  }

  const wchar_t* data() const noexcept { return data_; }
  const wchar_t* c_str() const noexcept { return data_; }
  size_t size() const noexcept { return size_; }
  size_t length() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  std::wstring_view view() const noexcept { return {data_, size_}; }
  std::wstring str() const { return std::wstring(view()); }
  operator std::wstring_view() const noexcept { return view(); }
  operator std::wstring() const { return str(); }
  wchar_t operator[](size_t i) const noexcept { return data_[i]; }
  const wchar_t* begin() const noexcept { return data_; }
  const wchar_t* end() const noexcept { return data_ + size_; }

  friend bool operator==(const BvCompactText& a, const BvCompactText& b) noexcept { return a.view() == b.view(); }
  friend bool operator==(const BvCompactText& a, std::wstring_view b) noexcept { return a.view() == b; }
  friend bool operator==(const BvCompactText& a, const wchar_t* b) noexcept { return a.view() == std::wstring_view(b); }
  friend bool operator==(const BvCompactText& a, const std::wstring& b) noexcept { return a.view() == b; }
  friend auto operator<=>(const BvCompactText& a, const BvCompactText& b) noexcept { return a.view() <=> b.view(); }
  friend std::wstring operator+(const BvCompactText& a, std::wstring_view b) {
    std::wstring out(a.view());
    out += b;
    return out;
  }
  friend std::wstring operator+(std::wstring_view a, const BvCompactText& b) {
    std::wstring out(a);
    out += b.view();
    return out;
  }

 private:
  static constexpr const wchar_t* kEmpty = L"";
  // What `owned_` says of the characters.
  static constexpr uint32_t kRefers = 0, kOwns = 1, kShares = 2;

  // Leaves the old characters alone: the caller frees them.
  void Copy(std::wstring_view text) {
    if (text.empty()) {
      data_ = kEmpty;
      size_ = 0;
      owned_ = kRefers;
      return;
    }
    auto* room = new wchar_t[text.size() + 1];
    std::memcpy(room, text.data(), text.size() * sizeof(wchar_t));
    room[text.size()] = L'\0';
    data_ = room;
    size_ = static_cast<uint32_t>(text.size());
    owned_ = kOwns;
  }
  // Takes over the other's block, leaving it empty.
  void Take(BvCompactText& other) noexcept {
    data_ = other.data_;
    size_ = other.size_;
    owned_ = other.owned_;
    other.data_ = kEmpty;
    other.size_ = 0;
    other.owned_ = kRefers;
  }
  // Shares the characters the other shares.
  void Share(const BvCompactText& other) noexcept {
    data_ = other.data_;
    size_ = other.size_;
    owned_ = kShares;
  }
  void Free() noexcept {
    if (owned_ == kOwns) delete[] data_;
    owned_ = kRefers;
  }

  const wchar_t* data_ = kEmpty;
  uint32_t size_ = 0;
  uint32_t owned_ = 0;
};
