#include "platform/sys/regmsg.h"
#include "platform/sys/ascii.h"

#include <mutex>
#include <string>
#include <unordered_map>

namespace bvsys {

namespace {

struct MessageTable {
  std::mutex mutex;
  std::unordered_map<std::wstring, uint32_t> numbers;
  uint32_t next = kFirstRegisteredMessage;
};

MessageTable& Table() {
  // Built on first use, so registrations made by static initialisers of any
  // unit find it ready; never destroyed, so late users at exit still work.
  static MessageTable* table = new MessageTable;
  return *table;
}

wchar_t FoldCase(wchar_t c) { return AsciiUpper(c); }

}  // namespace

uint32_t RegisterWindowMessageW(std::wstring_view name) {
  if (name.empty() || name.size() > 255) return 0;
  std::wstring key(name);
  for (auto& c : key) c = FoldCase(c);
  MessageTable& table = Table();
  std::lock_guard<std::mutex> lock(table.mutex);
  auto it = table.numbers.find(key);
  if (it != table.numbers.end()) return it->second;
  if (table.next > kLastRegisteredMessage) return 0;
  uint32_t number = table.next++;
  table.numbers.emplace(std::move(key), number);
  return number;
}

}  // namespace bvsys
