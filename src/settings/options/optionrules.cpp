/*
 * Applies the rules for reading, checking and changing single options. The functions that set one
 * first force the number into its allowed range or list, and return that number. The font-limit
 * flag does not go through AppOptions but comes straight from the current profile, with 0 when
 * there is none.
 */
#include "settings/options/optionrules.h"

#include <algorithm>

#include "settings/options/appoptions.h"
#include "settings/profile/profilestore.h"

namespace bvsettings {

int32_t GetLimitFontsToCharset() {
  const auto store = bvprofile::CurrentProfile();
  return store ? store->GetProfileInt(kOptionsSection, kLimitFontsToCharsetKey, 0) : 0;
}

int ConsoleBlockCount(int32_t maxLines) { return std::max(maxLines / 3072, 10); }

int32_t SetPnl3DViews(AppOptions& options, int32_t requested) {
  // As unsigned, -1 becomes 4294967295 and so gives 4, where a signed clamp would give 1.
  const uint32_t views = std::clamp(static_cast<uint32_t>(requested), 1u, 4u);
  options.Pnl3DViews.Set(static_cast<int32_t>(views), true);
  return static_cast<int32_t>(views);
}

bool IsValidCharSet(int32_t charSet) {
  static constexpr int32_t kCharSets[] = {0,   1,   2,   77,  128, 129, 130, 134, 136, 161,
                                          162, 163, 177, 178, 186, 204, 222, 238, 255};
  return std::find(std::begin(kCharSets), std::end(kCharSets), charSet) != std::end(kCharSets);
}

int32_t CheckCharSet(AppOptions& options) {
  int32_t charSet = options.CharSet.Get();
  if (!IsValidCharSet(charSet)) charSet = 0;
  options.CharSet.Set(charSet, true);
  return charSet;
}

bool IsHardwareGfxEngine(std::wstring_view gfxEngine) { return gfxEngine == L"glhw"; }

// Only the last character counts, so a name ending in 12 takes CurrentPin2.
int32_t StreamPortColour(const AppOptions& options, std::wstring_view streamName) {
  // back() on an empty view is undefined, so an empty name gets a NUL, which fails the digit test
  // below.
  const wchar_t last = streamName.empty() ? L'\0' : streamName.back();
  const AppOptionInt* pins[] = {&options.CurrentPin0, &options.CurrentPin1, &options.CurrentPin2,
                                &options.CurrentPin3, &options.CurrentPin4, &options.CurrentPin5,
                                &options.CurrentPin6, &options.CurrentPin7};
  if (last >= L'0' && last <= L'7') return pins[last - L'0']->Get();
  return 255;
}

}  // namespace bvsettings
