/*
 * Turns a theme value into a style number, and the style number into colours for bars, editors,
 * push buttons and the Qt palette. ThemeBarColours is the shared source: bar faces, button looks
 * and the palette read it, so a changed entry shows in all of them. ApplyTheme runs the whole
 * chain and sets the result on the application; CurrentTheme only reads the stored value.
 */
#include "ui/kit/theme.h"

#include <QApplication>
#include <QPalette>
#include <QStyleFactory>

#include "settings/profile/profilestore.h"
#include "ui/gdi/gdi.h"
#include "ui/language/languages.h"
#include "ui/win/app.h"

namespace bvui {

using bvgfx::RGB;

// Values other than the two named themes all give 2: 24 and 99 alike.
int ThemeStyle(int theme) {
  if (theme == kThemeLight) return 0;
  if (theme == kThemeDark) return 1;
  return 2;
}

// The braces fill BarColours by position (window, face, shadow, highlight, dark_shadow, light,
// text, window_set), so reordering the struct's fields would swap colours without a compile error.
BarColours ThemeBarColours(int style) {
  switch (style) {
    case 0:
      return {RGB(248, 252, 252), RGB(248, 252, 252), RGB(192, 192, 192), RGB(248, 252, 252),
              RGB(153, 153, 153), RGB(248, 252, 252), RGB(0, 0, 0), true};
    case 1:
      return {RGB(20, 23, 22), RGB(20, 23, 22), RGB(55, 57, 56), RGB(20, 23, 22),
              RGB(153, 153, 153), RGB(49, 49, 50), RGB(221, 252, 244), true};
    default:
      // As window_set is false, ThemePalette uses the face (214, 219, 233) for Base and not the
      // white given here.
      return {RGB(255, 255, 255), RGB(214, 219, 233), RGB(190, 195, 203), RGB(252, 252, 252),
              RGB(133, 145, 162), RGB(220, 224, 236), RGB(27, 41, 62), false};
  }
}

EditorColours ThemeEditorColours(int style) {
  switch (style) {
    case 0: return {RGB(248, 252, 252), RGB(248, 252, 252), RGB(0, 0, 0)};
    case 1: return {RGB(20, 23, 22), RGB(20, 23, 22), RGB(221, 252, 244)};
    default: return {RGB(214, 219, 233), RGB(252, 252, 252), RGB(27, 41, 62)};
  }
}

COLORREF BarBackground(int style, BarKind kind, COLORREF toolbar_colour) {
  switch (kind) {
    case BarKind::kBlackBackground: return RGB(0, 0, 0);
    case BarKind::kStatusBar: return kAccentColour;
    case BarKind::kToolBar: {
      // A tool bar takes its own colour when that differs from the face.
      const COLORREF face = ThemeBarColours(style).face;
      return toolbar_colour != face ? toolbar_colour : face;
    }
    case BarKind::kOther:
    default: return ThemeBarColours(style).face;
  }
}

ButtonLook ChoosePushButtonLook(int style, const ButtonState& s, COLORREF default_frame) {
  const BarColours c = ThemeBarColours(style);
  // This is the resting look, and a disabled button keeps it whatever its other flags say. Only an
  // enabled default button gets default_frame.
  ButtonLook look{style == 2 ? ButtonFill::kFace : ButtonFill::kNormal,
                  (s.is_default && s.enabled) ? default_frame : (style == 1 ? c.shadow : c.dark_shadow),
                  false, false, c.text};
  if (!s.enabled) return look;
  // A button held down with the pointer moved off it does not count as pressed; if it has the
  // focus it takes the hot fill.
  const bool pressed = s.pushed && s.hot;
  // The checked fill is for a checked button at rest. Once hot or focused it falls through to
  // kHot, and while pressed it matches no branch and keeps the resting look.
  if (s.checked && !s.focused && !pressed && !s.hot) {
    look.fill = ButtonFill::kChecked;
    look.accent_frame = true;
  } else if (pressed && !s.checked) {
    look.fill = ButtonFill::kPressed;
    look.pressed_text = true;
  } else if (!pressed && (s.hot || s.focused)) {
    look.fill = ButtonFill::kHot;
    look.accent_frame = true;
  }
  return look;
}

int CurrentTheme() {
  auto profile = bvprofile::CurrentProfile();
  return profile ? profile->GetProfileInt(kInfoSection, kThemeEntry, kDefaultTheme) : kDefaultTheme;
}

bool IsDarkTheme(int theme) { return ThemeStyle(theme) == 1; }

QPalette ThemePalette(int style) {
  const BarColours c = ThemeBarColours(style);
  const QColor window = gdi::ToQColor(c.window_set ? c.window : c.face);
  const QColor face = gdi::ToQColor(c.face), text = gdi::ToQColor(c.text);
  QPalette p;
  p.setColor(QPalette::Window, face);
  p.setColor(QPalette::Base, window);
  p.setColor(QPalette::AlternateBase, gdi::ToQColor(c.light));
  p.setColor(QPalette::Button, face);
  p.setColor(QPalette::Light, gdi::ToQColor(c.light));
  p.setColor(QPalette::Midlight, gdi::ToQColor(c.highlight));
  p.setColor(QPalette::Mid, gdi::ToQColor(c.shadow));
  p.setColor(QPalette::Dark, gdi::ToQColor(c.dark_shadow));
  p.setColor(QPalette::Shadow, gdi::ToQColor(c.dark_shadow));
  p.setColor(QPalette::WindowText, text);
  p.setColor(QPalette::Text, text);
  p.setColor(QPalette::ButtonText, text);
  p.setColor(QPalette::ToolTipBase, face);
  p.setColor(QPalette::ToolTipText, text);
  p.setColor(QPalette::PlaceholderText, gdi::ToQColor(style == 1 ? kDarkSecondaryText : c.dark_shadow));
  p.setColor(QPalette::Highlight, gdi::ToQColor(kAccentColour));
  p.setColor(QPalette::HighlightedText, QColor(0, 0, 0));
  // setColor without a group writes every colour group, so the disabled entries have to follow the
  // general ones above or they would be overwritten.
  p.setColor(QPalette::Disabled, QPalette::WindowText, gdi::ToQColor(style == 1 ? kDarkSecondaryText : c.dark_shadow));
  p.setColor(QPalette::Disabled, QPalette::Text, gdi::ToQColor(style == 1 ? kDarkSecondaryText : c.dark_shadow));
  p.setColor(QPalette::Disabled, QPalette::ButtonText, gdi::ToQColor(style == 1 ? kDarkSecondaryText : c.dark_shadow));
  return p;
}

void ApplyTheme(QApplication& app, int theme) {
  // The style goes first because changing it can reset the application's palette. If Fusion cannot
  // be created, the style in use stays.
  if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) app.setStyle(fusion);
  app.setPalette(ThemePalette(ThemeStyle(theme)));
  const QColor accent = gdi::ToQColor(kAccentColour);
  // This replaces any application style sheet set before. QColor::name gives the #rrggbb form, so
  // 192, 192, 192 is written as #c0c0c0.
  app.setStyleSheet(QStringLiteral("QStatusBar { background: %1; }").arg(accent.name()));
}

void ApplyTheme(InterfaceApp& app, int theme) { ApplyTheme(app.Qt(), theme); }

}  // namespace bvui
