// How the rest of the program reads and changes particular options. Each
// rule lives here once, next to the options, so that the console, the
// panels, the data recorder, the shell and the Options dialog agree.
#pragma once

#include <cstdint>
#include <string_view>

class AppOptions;

namespace bvsettings {

// A key of section "Options" that is no member of the option set: read
// directly from the profile by the properties pane's font list (fallback 0).
// When it and OverrideLang are both non-zero, the list offers only fonts of
// the character set of the interface language.
inline constexpr const wchar_t* kLimitFontsToCharsetKey = L"LimitFontsToCharset";
int32_t GetLimitFontsToCharset();

// The number of storage blocks a console buffer keeps for a ConsoleMaxLines
// value: maxLines / 3072, at least 10 (30000 gives 10, 100000 gives 32).
int ConsoleBlockCount(int32_t maxLines);

// The component panel's new number of 3D views: taken as an unsigned number
// and kept to 1 to 4 (0 gives 1; above 4, negative values included, gives 4),
// set on Pnl3DViews and saved at once. Returns the number set.
int32_t SetPnl3DViews(AppOptions& options, int32_t requested);

// Windows font character-set numbers accepted for CharSet.
bool IsValidCharSet(int32_t charSet);
// The start-up check: a CharSet that is not a valid number becomes 0; the
// result is set and saved at once (unless the option is locked). Returns it.
int32_t CheckCharSet(AppOptions& options);

// True when a GfxEngine text selects hardware-accelerated OpenGL: exactly
// "glhw" (so "GLHW" selects software, like any other text). Every reader of
// GfxEngine (the documents and panes that create drawing contexts, the
// Options dialog) decides through it.
bool IsHardwareGfxEngine(std::wstring_view gfxEngine);

// The line colour a data-recorder stream takes when a port input is added to
// it: CurrentPin0 to CurrentPin7 when the last character of the stream's name
// is the digit 0 to 7; otherwise (8, 9, not a digit, an empty name) 255, red.
int32_t StreamPortColour(const AppOptions& options, std::wstring_view streamName);

}  // namespace bvsettings
