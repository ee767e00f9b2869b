/*
 * Keeps the error entries in a vector under one mutex and finds them by icon pointer, so a
 * replaced text keeps its place in the order.
 */
#include "flowchart/sim/links.h"

namespace bvsim {

bool ErrorListStore::AddEntry(const bve::CountedCommand* icon, const std::wstring& text) {
  std::lock_guard<std::mutex> hold(m_mutex);
  for (Entry& e : m_entries) {
    if (e.icon == icon) {
      e.text = text;
      return false;
    }
  }
  m_entries.push_back(Entry{icon, text});
  return true;
}

std::vector<ErrorListStore::Entry> ErrorListStore::Entries() const {
  std::lock_guard<std::mutex> hold(m_mutex);
  // The copy is made under the lock, so later changes don't touch it.
  return m_entries;
}

size_t ErrorListStore::Count() const {
  std::lock_guard<std::mutex> hold(m_mutex);
  return m_entries.size();
}

void ErrorListStore::Clear() {
  std::lock_guard<std::mutex> hold(m_mutex);
  m_entries.clear();
}

}  // namespace bvsim
