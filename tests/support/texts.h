// Interface texts in tests: every id reads "#<id>", so that a test sees which
// text the code asked for, and a lookup installed for one scope.
#pragma once

#include <cstdint>
#include <string>

#include "uiseam/texts.h"

inline std::wstring IdText(uint32_t id) { return L"#" + std::to_wstring(id); }

// Installs a lookup for its life and then puts back the one before.
class ScopedStringLookup {
 public:
  explicit ScopedStringLookup(StringLookupFunc lookup) : previous_(SetStringLookup(lookup)) {}
  ~ScopedStringLookup() { SetStringLookup(previous_); }
  ScopedStringLookup(const ScopedStringLookup&) = delete;
  ScopedStringLookup& operator=(const ScopedStringLookup&) = delete;

 private:
  StringLookupFunc previous_;
};
