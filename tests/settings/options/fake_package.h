// A package's option list for tests: entries in package order, looked up the
// way the package loader's list is (exact key, first entry wins).
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "settings/options/packageoptions.h"

class FakePackageOptions : public bvsettings::PackageOptionSource {
 public:
  FakePackageOptions() = default;
  FakePackageOptions(std::initializer_list<std::pair<std::wstring, std::wstring>> entries)
      : m_entries(entries) {}

  bool FindOptionEntry(std::wstring_view entryKey, std::wstring& value) const override {
    for (const auto& [key, text] : m_entries) {
      if (key == entryKey) {
        value = text;
        return true;
      }
    }
    return false;
  }

 private:
  std::vector<std::pair<std::wstring, std::wstring>> m_entries;
};
