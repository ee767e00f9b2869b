// Element and attribute names: the process-wide table of shared names and
// the comparison of names without regard to ASCII case.
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "archive/xmltree.h"
#include "platform/sys/ascii.h"

namespace {

// Shared names. The table is process-wide and bounded: names longer than
// kMaxSharedNameLength and names beyond kMaxSharedNames are not shared (the
// elements hold their own copies), so no input can make it grow without end.
// Each thread keeps a small direct-mapped cache in front of it, so the lock is
// taken about once per distinct name and thread.
constexpr size_t kMaxSharedNameLength = 64;
constexpr size_t kMaxSharedNames = 4096;
constexpr size_t kNameCacheSize = 512;

struct SharedNameTable {
  std::mutex lock;
  std::unordered_map<std::string, std::unique_ptr<const std::wstring>> names;
};

SharedNameTable& SharedNames() {
  // Never destroyed: elements freed late in the process may still use it.
  static SharedNameTable* table = new SharedNameTable;
  return *table;
}

thread_local const std::wstring* t_nameCache[kNameCacheSize];

// A quick hash of a name for the thread's cache: its length and its first and
// last eight bytes (names differ mostly at their ends).
inline size_t NameSlot(std::string_view s) {
  const size_t n = s.size();
  uint64_t head = 0, tail = 0;
  if (n >= 8) {
    std::memcpy(&head, s.data(), 8);
    std::memcpy(&tail, s.data() + n - 8, 8);
  } else {
    for (size_t i = 0; i < n; ++i) head |= static_cast<uint64_t>(static_cast<unsigned char>(s[i])) << (8 * i);
  }
  uint64_t h = (head * 0x9E3779B97F4A7C15ull) ^ (tail * 0xC2B2AE3D27D4EB4Full) ^ n;
  return static_cast<size_t>(h ^ (h >> 29) ^ (h >> 47)) % kNameCacheSize;
}

}  // namespace

const std::wstring* XmlName::Intern(std::string_view ascii) {
  const size_t n = ascii.size();
  if (n == 0 || n > kMaxSharedNameLength) return nullptr;
  // Cached names are ASCII: a name with other bytes never matches one.
  const std::wstring*& slot = t_nameCache[NameSlot(ascii)];
  if (const std::wstring* cached = slot; cached && cached->size() == n) {
    const wchar_t* w = cached->data();
    size_t i = 0;
    while (i < n && w[i] == static_cast<wchar_t>(static_cast<unsigned char>(ascii[i]))) ++i;
    if (i == n) return cached;
  }
  for (char ch : ascii) {
    if (static_cast<unsigned char>(ch) >= 0x80) return nullptr;
  }
  SharedNameTable& table = SharedNames();
  std::lock_guard<std::mutex> guard(table.lock);
  auto it = table.names.find(std::string(ascii));
  if (it == table.names.end()) {
    if (table.names.size() >= kMaxSharedNames) return nullptr;
    it = table.names
             .emplace(std::string(ascii), std::make_unique<const std::wstring>(ascii.begin(), ascii.end()))
             .first;
  }
  slot = it->second.get();
  return slot;
}

bool XmlNameEquals(std::wstring_view a, std::wstring_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i] && bvsys::AsciiLower(a[i]) != bvsys::AsciiLower(b[i])) return false;
  }
  return true;
}
