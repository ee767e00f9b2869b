// IconList: a list of icons of the project with a text each (the compiler's
// and the run's errors, search results), unique by the icon's reference. The
// document keeps sixteen; list 0 is the run's error list. Each operation
// takes the list's lock: the compiler and the run add from their threads
// while the project tree reads on the interface thread.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

#include "flowchart/model/commandref.h"
#include "flowchart/sim/links.h"

class PMCommand;

class IconList : public bvsim::RunErrorList {
 public:
  struct Entry {
    PMCommandRef ref;
    std::wstring text;
  };

  // The entry of the icon gets the text, or a new entry is appended (a null
  // icon stands for the reference {0, 0}). Returns the entry's index.
  size_t Add(const PMCommand* icon, const std::wstring& text);
  // As Add; true when a new entry was appended.
  bool AddEntry(const bve::CountedCommand* icon, const std::wstring& text) override;

  // The reference of entry n; {0, 0} out of range.
  PMCommandRef GetAt(size_t n) const;
  // The text of entry n; empty out of range.
  std::wstring GetText(size_t n) const;
  // The index of the reference's entry, or -1.
  int Find(const PMCommandRef& ref) const;
  size_t Count() const;
  // Removes entry n (the following move down); false out of range.
  bool RemoveAt(size_t n);
  bool Remove(const PMCommandRef& ref);
  void RemoveAll();
  std::vector<Entry> Entries() const;

 private:
  // Under the lock: the index and whether it is new.
  std::pair<size_t, bool> Put(const PMCommandRef& ref, const std::wstring& text);

  mutable std::mutex mutex_;
  std::vector<Entry> entries_;
};
