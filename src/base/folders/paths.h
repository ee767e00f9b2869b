// Small helpers shared by the dialogs, panes and documents: key names and
// shortcut texts, lengths written with units, path parts, and the anchoring
// of dialog controls when their dialog is resized.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "platform/sys/keyboard.h"

// ---- Keys ------------------------------------------------------------------------

// The display name of a virtual key with only its first letter upper-case
// ("Page up", "Ctrl"), or an empty text for a key without a name.
std::wstring GetVirtualKeyName(uint32_t virtual_key);

// Fills `texts` with the shortcut text of each command of `table`
// ("Shift+Ctrl+F5"): modifiers in the order Shift, Ctrl, Alt, then the key.
// The first entry of a command wins. False for a null table.
bool GetAcceleratorTexts(const AcceleratorTable* table, std::map<uint32_t, std::wstring>& texts);

// ---- Lengths ---------------------------------------------------------------------

// The length in millimetres of a text such as "2 ft 3 in", "1m+20cm" or
// "1in/4": terms are added, a unit applies to the number before it, a bare
// number is millimetres, "*" and "/" multiply or divide the current term by
// everything that follows. Unknown words are ignored. 0 for a null or empty
// text. Numbers are read the same way under every locale.
double ParseLengthText(const wchar_t* text);
double ParseLengthText(std::wstring_view text);

// The name of the first unit ("mm", "nm", "um", "tenths", "cm", "m", "km",
// "in", "ft", "yd", "mi") whose units per millimetre all three values equal
// within 1/precision (relative for small values); null when none does.
const wchar_t* PickLengthUnit(const double values[3], double precision);

// ---- Paths ------------------------------------------------------------------------
// Both "\" and "/" count as folder separators.

// The text before the last separator; empty when there is none.
std::wstring PathFolderPart(std::wstring_view path);
// The text before the last "."; the whole text when there is none.
std::wstring PathStripExtension(std::wstring_view path);
// The text after the last "."; empty when there is none.
std::wstring PathExtensionPart(std::wstring_view name);

// The path of `name` in the system's temporary folder ($TMPDIR, else /tmp).
std::wstring TempFilePath(std::wstring_view name);
// Whether a file (anything but a folder) or a folder exists at `path`.
bool FileExists(std::wstring_view path);
bool FolderExists(std::wstring_view path);

// ---- Anchoring --------------------------------------------------------------------

struct AnchorRect {
  int left, top, right, bottom;
  bool operator==(const AnchorRect&) const = default;
};

// A dialog control as anchoring sees it.
class AnchoredControl {
 public:
  virtual ~AnchoredControl() = default;
  // The control's window rectangle in its parent's client coordinates.
  virtual AnchorRect RectInParent() const = 0;
  // Moves the control to `rect` and repaints it.
  virtual void MoveTo(const AnchorRect& rect) = 0;
};

// After the parent grew by dx, dy: with `right` the right edge moves by dx,
// and the left edge too unless `left` is set (left and right stretch, right
// alone moves); likewise `bottom` and `top` with dy. Without `right`
// (`bottom`) the control keeps its horizontal (vertical) place.
void AnchorRectangle(AnchorRect& rect, bool top, bool bottom, bool left, bool right, int dx, int dy);
void AnchorControl(AnchoredControl& control, bool top, bool bottom, bool left, bool right, int dx, int dy);
