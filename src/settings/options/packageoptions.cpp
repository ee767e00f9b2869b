/*
 * Looks up option values in a package's entry list and turns their text into numbers. The integer
 * lookup goes through the string lookup, which builds the entry key, and then through
 * ParsePackageInt. The lookups do not consult IsPackageRefusedKey, so that check is the caller's.
 */
#include "settings/options/packageoptions.h"

#include <algorithm>
#include <limits>

namespace bvsettings {

namespace {

bool IsAnyOf(std::wstring_view key, std::initializer_list<std::wstring_view> keys) {
  for (std::wstring_view k : keys) {
    if (key == k) return true;
  }
  return false;
}

bool IsSpace(wchar_t c) { return c == L' ' || (c >= L'\t' && c <= L'\r'); }

}  // namespace

std::wstring PackageOptionEntryKey(std::wstring_view optionKey) {
  return L"option" + std::wstring(optionKey);
}

bool GetPackageStringOption(const PackageOptionSource& package, std::wstring_view optionKey,
                            std::wstring& value) {
  value.clear();
  if (package.FindOptionEntry(PackageOptionEntryKey(optionKey), value)) return true;
  // The lookup may have written to value before it returned false, so it is emptied again.
  value.clear();
  return false;
}

bool GetPackageIntOption(const PackageOptionSource& package, std::wstring_view optionKey, int32_t& value) {
  std::wstring text;
  const bool found = GetPackageStringOption(package, optionKey, text);
  value = found ? ParsePackageInt(text) : 0;
  return found;
}

int32_t ParsePackageInt(std::wstring_view text) {
  std::size_t i = 0;
  while (i < text.size() && IsSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == L'+' || text[i] == L'-')) negative = text[i++] == L'-';
  // Accumulated as a magnitude that stops growing past the 32-bit range.
  constexpr int64_t kLimit = int64_t{std::numeric_limits<int32_t>::max()} + 1;
  int64_t magnitude = 0;
  for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i) {
    // The cap at 2147483648 leaves room in 64 bits for the next magnitude * 10, however many
    // digits follow.
    magnitude = std::min(magnitude * 10 + (text[i] - L'0'), kLimit);
  }
  const int64_t number = negative ? -magnitude : magnitude;
  // -2147483648 is kept, while +2147483648 is one too large and gives 2147483647.
  return static_cast<int32_t>(
      std::clamp<int64_t>(number, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

bool IsPackageRefusedKey(std::wstring_view optionKey) {
  return IsAnyOf(optionKey, {L"WebAddress", L"WebPort", L"WebUsername", L"WebPassword"});
}

}  // namespace bvsettings
