// A UTF-8 locale for one scope, for tests that show a rule does not depend
// on the user's locale: de_DE.UTF-8 (scripts/setup makes it), else C.UTF-8,
// set for the whole process; the locale before is put back at the end.
#pragma once

#include <clocale>
#include <string>

class ScopedUtf8Locale {
 public:
  ScopedUtf8Locale() {
    const char* before = std::setlocale(LC_ALL, nullptr);
    saved_ = before ? before : "C";
    for (const char* name : {"de_DE.UTF-8", "C.UTF-8"}) {
      if (std::setlocale(LC_ALL, name)) {
        name_ = name;
        break;
      }
    }
  }
  ~ScopedUtf8Locale() { std::setlocale(LC_ALL, saved_.c_str()); }
  ScopedUtf8Locale(const ScopedUtf8Locale&) = delete;
  ScopedUtf8Locale& operator=(const ScopedUtf8Locale&) = delete;

  // The locale set; null when neither is installed.
  const char* Name() const { return name_; }

 private:
  std::string saved_;
  const char* name_ = nullptr;
};
