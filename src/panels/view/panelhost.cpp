/*
 * Formats a world point for the status bar, widening each coordinate to long double because the L
 * modifier requires it.
 */
#include "panels/view/panelhost.h"

#include <cwchar>

namespace bvpnl {

std::wstring StatusCoordinates(const CPoint3D& point) {
  wchar_t text[128];
  std::swprintf(text, std::size(text), L"%.2Lf, %.2Lf, %.2Lf", static_cast<long double>(point.x),
                static_cast<long double>(point.y), static_cast<long double>(point.z));
  return text;
}

}  // namespace bvpnl
