// A text held in one byte per character while every character fits in one,
// as nearly all of a program's titles and expressions do, and as it is
// otherwise. The holder is one word: a text of up to seven such characters
// lives in the word itself, a longer one in a block of the model storage.
// A block is never changed once made, so copies share it (counting their
// holders): a macro's name, its branches' names and its BEGIN and END
// titles are one block.
#pragma once

#include <atomic>
#include <bit>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <utility>

#include "flowchart/model/modelstorage.h"

namespace bvflow {

class CompactText {
 public:
  CompactText() = default;
  explicit CompactText(std::wstring_view text) { Assign(text); }
  CompactText(const CompactText& other) { CopyFrom(other); }
  CompactText(CompactText&& other) noexcept : m_word(std::exchange(other.m_word, 0)) {}
  CompactText& operator=(const CompactText& other) {
    if (this != &other) {
      Release();
      CopyFrom(other);
    }
    return *this;
  }
  CompactText& operator=(CompactText&& other) noexcept {
    if (this != &other) {
      Release();
      m_word = std::exchange(other.m_word, 0);
    }
    return *this;
  }
  CompactText& operator=(std::wstring_view text) {
    Assign(text);
    return *this;
  }
  ~CompactText() { Release(); }

  void Assign(std::wstring_view text) {
    Release();
    if (text.empty()) return;
    if (Narrow(text)) {
      if (text.size() <= kInlineChars) {
        // The tag byte (the word's lowest) holds the length and bit 0; the
        // characters follow it.
        unsigned char bytes[sizeof(m_word)] = {};
        bytes[0] = static_cast<unsigned char>(text.size() << 1 | 1u);
        for (size_t i = 0; i < text.size(); ++i) bytes[i + 1] = static_cast<unsigned char>(text[i]);
        std::memcpy(&m_word, bytes, sizeof(m_word));
        return;
      }
      char* data = MakeBlock(text.size());
      for (size_t i = 0; i < text.size(); ++i) data[i] = char(static_cast<unsigned char>(text[i]));
      return;
    }
    char* data = MakeBlock(1 + text.size() * sizeof(wchar_t));
    data[0] = '\0';
    std::memcpy(data + 1, text.data(), text.size() * sizeof(wchar_t));
  }
  std::wstring Get() const {
    std::string_view bytes = Bytes();
    if (!bytes.empty() && bytes[0] == '\0') {
      std::wstring out((bytes.size() - 1) / sizeof(wchar_t), L'\0');
      std::memcpy(out.data(), bytes.data() + 1, out.size() * sizeof(wchar_t));
      return out;
    }
    std::wstring out(bytes.size(), L'\0');
    for (size_t i = 0; i < bytes.size(); ++i) out[i] = wchar_t(static_cast<unsigned char>(bytes[i]));
    return out;
  }
  // Appends the text to `out`.
  void AppendTo(std::wstring& out) const {
    std::string_view bytes = Bytes();
    if (!bytes.empty() && bytes[0] == '\0') {
      const size_t at = out.size();
      out.resize(at + (bytes.size() - 1) / sizeof(wchar_t));
      std::memcpy(out.data() + at, bytes.data() + 1, (out.size() - at) * sizeof(wchar_t));
      return;
    }
    out.reserve(out.size() + bytes.size());
    for (char c : bytes) out.push_back(wchar_t(static_cast<unsigned char>(c)));
  }
  bool Empty() const { return m_word == 0; }
  // The length in characters.
  size_t Size() const {
    std::string_view bytes = Bytes();
    if (!bytes.empty() && bytes[0] == '\0') return (bytes.size() - 1) / sizeof(wchar_t);
    return bytes.size();
  }
  // Whether the text is `text`.
  bool Equals(std::wstring_view text) const {
    std::string_view bytes = Bytes();
    if (!bytes.empty() && bytes[0] == '\0')
      return (bytes.size() - 1) == text.size() * sizeof(wchar_t) &&
             std::memcmp(bytes.data() + 1, text.data(), text.size() * sizeof(wchar_t)) == 0;
    if (bytes.size() != text.size()) return false;
    for (size_t i = 0; i < bytes.size(); ++i)
      if (wchar_t(static_cast<unsigned char>(bytes[i])) != text[i]) return false;
    return true;
  }

 private:
  static_assert(std::endian::native == std::endian::little, "the tag byte must be the word's lowest");
  static constexpr size_t kInlineChars = sizeof(uintptr_t) - 1;

  // A block: the count of its holders and its byte count, then the bytes;
  // the head takes 8 bytes.
  struct Block {
    std::atomic<uint32_t> holders;
    uint32_t size;
    char* Data() { return reinterpret_cast<char*>(this + 1); }
  };
  static_assert(sizeof(Block) == 8);

  // The one-byte form holds a non-empty text of characters up to U+00FF
  // that does not start with U+0000; the other form starts with a zero byte
  // and holds the characters as they are in memory.
  static bool Narrow(std::wstring_view text) {
    if (text.empty() || text[0] == L'\0') return text.empty();
    for (wchar_t c : text)
      if (static_cast<unsigned long>(c) > 0xFFu) return false;
    return true;
  }

  bool IsInline() const { return (m_word & 1u) != 0; }
  Block* GetBlock() const { return reinterpret_cast<Block*>(m_word); }

  std::string_view Bytes() const {
    if (m_word == 0) return {};
    if (IsInline()) {
      const size_t size = (m_word & 0xFFu) >> 1;
      return {reinterpret_cast<const char*>(&m_word) + 1, size};
    }
    return {GetBlock()->Data(), GetBlock()->size};
  }

  char* MakeBlock(size_t size) {
    if (size > UINT32_MAX) throw std::bad_alloc();
    void* raw = ModelStorage::Allocate(sizeof(Block) + size);
    auto* block = new (raw) Block{{1}, uint32_t(size)};
    m_word = reinterpret_cast<uintptr_t>(block);
    return block->Data();
  }

  void CopyFrom(const CompactText& other) {
    if (other.m_word != 0 && !other.IsInline()) other.GetBlock()->holders.fetch_add(1, std::memory_order_relaxed);
    m_word = other.m_word;
  }

  void Release() {
    if (m_word != 0 && !IsInline()) {
      Block* block = GetBlock();
      if (block->holders.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        const size_t bytes = sizeof(Block) + block->size;
        block->~Block();
        ModelStorage::Release(block, bytes);
      }
    }
    m_word = 0;
  }

  // 0: empty; bit 0 set: the inline form (little-endian: the lowest byte
  // comes first in memory); else the address of a block, which the model
  // storage aligns to 16, so that its bit 0 is clear.
  uintptr_t m_word = 0;
};

}  // namespace bvflow
