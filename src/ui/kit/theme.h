// The visual theme: the two looks the user chooses between (profile value
// "Info"/"Theme": 22 light, 23 dark, default 23), their bar colours, the
// accent colour of status bars and frame borders, and the way push buttons
// are drawn. The tables are data; ApplyTheme turns them into the Qt
// application's palette and style.
#pragma once

#include <cstdint>

#include "platform/gfx/bitmap.h"

class QApplication;
class QPalette;

namespace bvui {

class InterfaceApp;
using bvgfx::COLORREF;

inline constexpr int kThemeLight = 22;
inline constexpr int kThemeDark = 23;
inline constexpr int kDefaultTheme = kThemeDark;
inline constexpr const wchar_t* kThemeEntry = L"Theme";

// The accent colour, and the secondary text colour of the dark style.
inline constexpr COLORREF kAccentColour = bvgfx::RGB(192, 192, 192);
inline constexpr COLORREF kDarkSecondaryText = bvgfx::RGB(120, 120, 120);

// The style index of a theme value: 0 light (22), 1 dark (23); other
// values keep their own style number (2 and above).
int ThemeStyle(int theme);

// The bar colours of a style. `window_set` is false where the style leaves
// the window colour as it was (styles other than 0 and 1).
struct BarColours {
  COLORREF window, face, shadow, highlight, dark_shadow, light, text;
  bool window_set;
};
BarColours ThemeBarColours(int style);

// The colours of the text editors in a style: the ground of an editor (and
// of a disabled one), the ground of an enabled expression editor, and the
// text.
struct EditorColours {
  COLORREF background, window, text;
};
EditorColours ThemeEditorColours(int style);

// What fills a bar's background, by kind of bar (the first matching rule).
enum class BarKind { kBlackBackground, kStatusBar, kToolBar, kOther };
COLORREF BarBackground(int style, BarKind kind, COLORREF toolbar_colour);

// The look of a push button in its state.
struct ButtonState {
  bool is_default = false, enabled = true, checked = false, focused = false, pushed = false, hot = false;
};
enum class ButtonFill { kNormal, kFace, kChecked, kPressed, kHot };
struct ButtonLook {
  ButtonFill fill;
  COLORREF frame;      // the frame pen's colour
  bool accent_frame;   // the accent pen replaces the frame pen
  bool pressed_text;   // the text takes the look's pressed text colour
  COLORREF text;       // the text colour otherwise
};
// `default_frame`: the colour of an enabled default button's frame.
ButtonLook ChoosePushButtonLook(int style, const ButtonState& state, COLORREF default_frame);

// The theme value of the profile (default 23).
int CurrentTheme();
bool IsDarkTheme(int theme);

// The palette of a style.
QPalette ThemePalette(int style);
// Applies a theme to the application: its palette, and the accent colour on
// status bars.
void ApplyTheme(QApplication& app, int theme);
// The same for the interface application.
void ApplyTheme(InterfaceApp& app, int theme);

}  // namespace bvui
