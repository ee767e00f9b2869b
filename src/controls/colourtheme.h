// The colours of the current visual theme that the own controls paint
// with: the face, shadow and text colours, the dialogs' background, and
// whether the theme is a dark one.
#pragma once

#include "ui/gdi/gdi.h"
#include "ui/kit/theme.h"

namespace bvctl {

inline bvui::BarColours ThemeColours() {
  return bvui::ThemeBarColours(bvui::ThemeStyle(bvui::CurrentTheme()));
}
inline bvui::gdi::COLORREF ThemeFace() { return ThemeColours().face; }
inline bvui::gdi::COLORREF ThemeShadow() { return ThemeColours().shadow; }
inline bvui::gdi::COLORREF ThemeText() { return ThemeColours().text; }
// The brush dialogs fill their background with.
inline bvui::gdi::COLORREF DialogBackground() { return ThemeColours().face; }
inline bool DarkTheme() { return bvui::IsDarkTheme(bvui::CurrentTheme()); }

}  // namespace bvctl
