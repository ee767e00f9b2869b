#include "base/folders/paths.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

#include "base/text/convert.h"

namespace {

wchar_t AsciiUpper(wchar_t c) { return c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - 32) : c; }
wchar_t AsciiLower(wchar_t c) { return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c + 32) : c; }

void AppendKey(std::wstring& text, const std::wstring& name) {
  if (!text.empty()) text += L'+';
  text += name;
}

// ---- Length parsing ----

struct LengthUnit {
  const wchar_t* word;
  double millimetres;
};

const LengthUnit kLengthUnits[] = {
    {L"nm", 0.000001},   {L"nanometre", 0.000001}, {L"nanometres", 0.000001},
    {L"um", 0.001},      {L"micrometre", 0.001},   {L"micron", 0.001},
    {L"micrometres", 0.001}, {L"microns", 0.001},
    {L"tenth", 0.1},     {L"tenths", 0.1},
    {L"mm", 1},          {L"millimetre", 1},       {L"millimetres", 1},
    {L"cm", 10},         {L"centimetre", 10},      {L"centimetres", 10},
    {L"m", 1000},        {L"metre", 1000},         {L"metres", 1000},
    {L"km", 1000000},    {L"kilommetre", 1000000}, {L"kilometres", 1000000},
    {L"in", 25.4},       {L"inch", 25.4},          {L"inches", 25.4},     {L"\"", 25.4},
    {L"ft", 304.8},      {L"foot", 304.8},         {L"feet", 304.8},      {L"'", 304.8},
    {L"yd", 914.4},      {L"yard", 914.4},         {L"yards", 914.4},
    {L"mi", 1609344},    {L"mile", 1609344},
};

const wchar_t* const kPickerList[] = {L"1mm", L"1nm", L"1um", L"1tenths", L"1cm", L"1m",
                                      L"1km", L"1in", L"1ft", L"1yd", L"1mi"};

// Deeper "*" and "/" chains than this are not evaluated (they count as 1),
// so that no text can exhaust the stack.
constexpr int kMaxLengthDepth = 64;

bool IsSeparator(wchar_t c) { return c == L' ' || c == L'\t' || c == L',' || c == L';'; }
bool IsOperator(wchar_t c) { return c == L'&' || c == L'*' || c == L'+' || c == L'/'; }
bool IsDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }

// Reads a number at the start of `token` the way the C library reads a
// double, without the locale. Returns the characters used (0: none).
size_t ReadNumber(std::wstring_view token, double& value) {
  // Only ASCII characters can belong to a number.
  std::string ascii;
  for (wchar_t c : token) {
    if (c <= 0 || c > 0x7F) break;
    ascii += static_cast<char>(c);
  }
  const char* first = ascii.data();
  const char* last = ascii.data() + ascii.size();
  const char* p = first;
  bool negative = false;
  if (p < last && (*p == '-' || *p == '+')) {
    negative = *p == '-';
    ++p;
  }
  double v = 0;
  std::from_chars_result r{};
  if (last - p > 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X') &&
      (std::isxdigit(static_cast<unsigned char>(p[2])) || p[2] == '.')) {
    r = std::from_chars(p + 2, last, v, std::chars_format::hex);
    if (r.ec != std::errc() && r.ec != std::errc::result_out_of_range) {
      // "0x" with nothing usable after it reads as 0, the "x" stays.
      value = 0;
      return static_cast<size_t>(p + 1 - first);
    }
  } else {
    r = std::from_chars(p, last, v, std::chars_format::general);
    if (r.ec != std::errc() && r.ec != std::errc::result_out_of_range) {
      value = 0;
      return 0;
    }
  }
  if (r.ec == std::errc::result_out_of_range) {
    // As the C library: overflow reads as infinity, underflow as zero.
    const std::string_view used(p, static_cast<size_t>(r.ptr - p));
    const size_t exp = used.find_last_of("eEpP");
    v = exp != std::string_view::npos && exp + 1 < used.size() && used[exp + 1] == '-' ? 0.0 : HUGE_VAL;
  }
  value = negative ? -v : v;
  return static_cast<size_t>(r.ptr - first);
}

double LookUpUnit(std::wstring_view word, bool& found) {
  std::wstring lower(word);
  for (wchar_t& c : lower) c = AsciiLower(c);
  for (const LengthUnit& u : kLengthUnits) {
    if (lower == u.word) {
      found = true;
      return u.millimetres;
    }
  }
  found = false;
  return 0;
}

double ParseLength(std::wstring_view text, int depth) {
  double sum = 0, value = 0, unit = 1;
  size_t i = 0;
  const size_t n = text.size();
  for (;;) {
    while (i < n && IsSeparator(text[i])) ++i;
    size_t end = i;
    if (end < n && IsOperator(text[end])) {
      ++end;
    } else {
      while (end < n && !IsSeparator(text[end]) && !IsOperator(text[end])) ++end;
    }
    if (end == i) break;
    std::wstring_view token = text.substr(i, end - i);
    const wchar_t lead = token[0];
    i = end;
    if (lead == L'-' || lead == L'.' || IsDigit(lead)) {
      sum += unit * value;
      unit = 1;
      const size_t used = ReadNumber(token, value);
      token.remove_prefix(used);
    }
    if (token.empty()) continue;
    if (lead == L'*' || lead == L'/') {
      value = unit * value;
      const double rest = depth < kMaxLengthDepth ? ParseLength(text.substr(i), depth + 1) : 1;
      if (lead == L'*') {
        unit = rest;
      } else {
        unit = rest == 0 ? 1 : 1 / rest;
      }
      break;
    }
    bool found = false;
    const double factor = LookUpUnit(token, found);
    if (found) unit = factor;
  }
  return unit * value + sum;
}

}  // namespace

// ---- Keys ----

std::wstring GetVirtualKeyName(uint32_t virtual_key) {
  uint32_t scan = bvsys::MapVirtualKeyToScanCode(virtual_key);
  if ((virtual_key >= VK_PRIOR && virtual_key <= VK_DOWN) || virtual_key == VK_INSERT ||
      virtual_key == VK_DELETE)
    scan |= 0x100;
  wchar_t buffer[19];
  const int n = bvsys::GetKeyNameText(scan << 16, buffer, 19);
  if (n <= 0) return std::wstring();
  std::wstring name(buffer, static_cast<size_t>(n));
  name[0] = AsciiUpper(name[0]);
  for (size_t i = 1; i < name.size(); ++i) name[i] = AsciiLower(name[i]);
  return name;
}

bool GetAcceleratorTexts(const AcceleratorTable* table, std::map<uint32_t, std::wstring>& texts) {
  if (!table) return false;
  for (const ACCEL& entry : *table) {
    std::wstring text;
    if (entry.fVirt & FSHIFT) AppendKey(text, GetVirtualKeyName(VK_SHIFT));
    if (entry.fVirt & FCONTROL) AppendKey(text, GetVirtualKeyName(VK_CONTROL));
    if (entry.fVirt & FALT) AppendKey(text, GetVirtualKeyName(VK_MENU));
    if (entry.fVirt & FVIRTKEY) {
      const std::wstring name = GetVirtualKeyName(entry.key);
      if (name.empty()) continue;
      AppendKey(text, name);
    } else {
      // One byte of the narrow code page (UTF-8): bytes above 0x7F alone
      // are no character.
      const unsigned byte = entry.key & 0xFF;
      AppendKey(text, std::wstring(1, byte < 0x80 ? static_cast<wchar_t>(byte) : L'\xFFFD'));
    }
    texts.emplace(entry.cmd, text);  // keeps the first text of a command
  }
  return true;
}

// ---- Lengths ----

double ParseLengthText(const wchar_t* text) { return text ? ParseLength(text, 0) : 0; }
double ParseLengthText(std::wstring_view text) { return ParseLength(text, 0); }

const wchar_t* PickLengthUnit(const double values[3], double precision) {
  for (const wchar_t* entry : kPickerList) {
    const double u = ParseLengthText(entry);
    if (u == 0) continue;
    const double c = 1 / u;
    const double tolerance = std::min(c / precision, 1 / precision);
    bool all = true;
    for (int i = 0; i < 3; ++i) {
      const double v = values[i];
      if (!(c <= v + tolerance && v - tolerance <= c)) all = false;
    }
    if (all) return entry + 1;
  }
  return nullptr;
}

// ---- Paths ----

std::wstring PathFolderPart(std::wstring_view path) {
  const size_t pos = path.find_last_of(L"\\/");
  return pos == std::wstring_view::npos ? std::wstring() : std::wstring(path.substr(0, pos));
}

std::wstring PathStripExtension(std::wstring_view path) {
  const size_t pos = path.rfind(L'.');
  return std::wstring(pos == std::wstring_view::npos ? path : path.substr(0, pos));
}

std::wstring PathExtensionPart(std::wstring_view name) {
  const size_t pos = name.rfind(L'.');
  return pos == std::wstring_view::npos ? std::wstring() : std::wstring(name.substr(pos + 1));
}

std::wstring TempFilePath(std::wstring_view name) {
  const char* tmp = std::getenv("TMPDIR");
  std::wstring folder = Utf8ToUtf16(tmp && *tmp ? tmp : "/tmp");
  if (folder.back() != L'/') folder += L'/';
  return folder + std::wstring(name);
}

bool FileExists(std::wstring_view path) {
  struct stat st{};
  return !path.empty() && ::stat(Utf16ToUtf8(path).c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool FolderExists(std::wstring_view path) {
  struct stat st{};
  return !path.empty() && ::stat(Utf16ToUtf8(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// ---- Anchoring ----

void AnchorRectangle(AnchorRect& rect, bool top, bool bottom, bool left, bool right, int dx, int dy) {
  if (right) {
    rect.right += dx;
    if (!left) rect.left += dx;
  }
  if (bottom) {
    rect.bottom += dy;
    if (!top) rect.top += dy;
  }
}

void AnchorControl(AnchoredControl& control, bool top, bool bottom, bool left, bool right, int dx, int dy) {
  AnchorRect rect = control.RectInParent();
  AnchorRectangle(rect, top, bottom, left, right, dx, dy);
  control.MoveTo(rect);
}
