/*
 * Keeps icon references paired with texts in one vector, with at most one entry per reference. Add
 * and AddEntry both turn the icon into a reference and go through Put, which searches linearly and
 * either overwrites the text or appends; they differ only in which half of its result they return.
 * The mutex is not recursive, so a method that holds it must not call another one that locks.
 */
#include "document/iconlist.h"

#include "flowchart/model/command.h"

namespace {

PMCommandRef RefOf(const PMCommand* icon) {
  PMCommandRef ref;
  if (icon) ref.Set(*icon);
  return ref;
}

}  // namespace

std::pair<size_t, bool> IconList::Put(const PMCommandRef& ref, const std::wstring& text) {
  std::lock_guard hold(mutex_);
  for (size_t i = 0; i < entries_.size(); ++i) {
    if (entries_[i].ref == ref) {
      entries_[i].text = text;
      return {i, false};
    }
  }
  entries_.push_back({ref, text});
  return {entries_.size() - 1, true};
}

size_t IconList::Add(const PMCommand* icon, const std::wstring& text) { return Put(RefOf(icon), text).first; }

bool IconList::AddEntry(const bve::CountedCommand* icon, const std::wstring& text) {
  // A command that is not a PMCommand casts to null and so shares the single entry of the empty
  // reference.
  return Put(RefOf(dynamic_cast<const PMCommand*>(icon)), text).second;
}

PMCommandRef IconList::GetAt(size_t n) const {
  std::lock_guard hold(mutex_);
  return n < entries_.size() ? entries_[n].ref : PMCommandRef();
}

std::wstring IconList::GetText(size_t n) const {
  std::lock_guard hold(mutex_);
  return n < entries_.size() ? entries_[n].text : std::wstring();
}

int IconList::Find(const PMCommandRef& ref) const {
  std::lock_guard hold(mutex_);
  for (size_t i = 0; i < entries_.size(); ++i)
    if (entries_[i].ref == ref) return static_cast<int>(i);
  return -1;
}

size_t IconList::Count() const {
  std::lock_guard hold(mutex_);
  return entries_.size();
}

bool IconList::RemoveAt(size_t n) {
  std::lock_guard hold(mutex_);
  if (n >= entries_.size()) return false;
  entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(n));
  return true;
}

bool IconList::Remove(const PMCommandRef& ref) {
  std::lock_guard hold(mutex_);
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (it->ref == ref) {
      entries_.erase(it);
      return true;
    }
  }
  return false;
}

void IconList::RemoveAll() {
  std::lock_guard hold(mutex_);
  entries_.clear();
}

std::vector<IconList::Entry> IconList::Entries() const {
  std::lock_guard hold(mutex_);
  // The copy is made under the lock, so a caller can walk it while other threads add or remove
  // entries.
  return entries_;
}
