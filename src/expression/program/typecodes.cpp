/*
 * Translates type codes to and from their archive texts and C type names, and gives their display
 * names, descriptions and positions in the list of variable types. The functions are stateless and
 * work either on the family and width of a code or on the whole code, flags included. Where whole
 * codes are compared, a flag left in place changes the answer, so TypeDisplayName strips flags
 * before it looks a name up.
 */
#include "expression/program/typecodes.h"

#include <array>

#include "base/text/convert.h"
#include "base/text/numbers.h"
#include "expression/values/numtext.h"
#include "expression/values/types.h"
#include "platform/sys/ascii.h"
#include "uiseam/texts.h"

using namespace bve;

// ---- archive text -----------------------------------------------------------

std::string TypeCodeToText(uint32_t typeCode) {
  char letter;
  // The family picks the letter and the flags refine it. An array flag outside the char family
  // leaves no trace in the text: 0x20000810 is written as "s16", just like 0x810.
  switch (Family(typeCode)) {
    case kFamLiteral: letter = 'i'; break;
    case kFamChar: letter = (typeCode & kFlagArray) ? 'T' : 'c'; break;
    case kFamUnsigned:
      // Compares the whole code, so a by-reference boolean, 0x40000401, is written "u1*". It still
      // reads back unchanged, because "b" and "u" select the same family.
      if (typeCode == kTypeBool)
        letter = 'b';
      else
        letter = (typeCode & kFlagHandle) ? 'h' : 'u';
      break;
    case kFamSigned: letter = 's'; break;
    case kFamFloat: letter = 'f'; break;
    default: letter = 'v'; break;
  }
  std::string text(1, letter);
  text += bvtext::DecimalTextA(Width(typeCode));
  if (typeCode & kFlagByRef) text += '*';
  return text;
}

uint32_t TypeCodeFromText(std::string_view text) {
  struct Keyword {
    std::string_view text;
    uint32_t type;
  };
  static constexpr Keyword kKeywords[] = {
      {"void", kTypeVoid},     {"ubyte", kTypeU8},    {"sint", kTypeS16},  {"string", kTypeString},
      {"handle", kTypeHandle}, {"float", kTypeFloat}, {"slong", kTypeS32}, {"bool", kTypeBool},
      {"uint", kTypeU16},      {"ulong", kTypeU32},
  };
  // No keyword is shorter than four characters, so the usual short forms skip the table. The
  // keywords must be tried before the letters, or "sint" would be taken as family "s" with the
  // size "int".
  if (text.size() > 3) {
    for (const Keyword& k : kKeywords)
      if (text == k.text) return k.type;
  }
  if (text.empty()) return 0;
  uint32_t family;
  switch (text[0]) {
    case 'T': family = kFamChar | kFlagArray; break;
    case 'b':
    case 'u': family = kFamUnsigned; break;
    case 'c': family = kFamChar; break;
    case 'f': family = kFamFloat; break;
    case 'h': family = kFamUnsigned | kFlagHandle; break;
    case 'i': family = kFamLiteral; break;
    case 's': family = kFamSigned; break;
    default: family = 0; break;
  }
  uint32_t flag = 0;
  // The star is removed before the size is cut out, so "f32*" leaves "32". A lone "*" or "u*"
  // becomes too short and gives 0.
  if (text.back() == '*') {
    text.remove_suffix(1);
    flag = kFlagByRef;
  }
  if (text.size() < 2) return 0;
  const std::string_view size = text.substr(1);
  // The usual sizes ("8", "16", "32") are plain decimal numbers, read here;
  // anything else (a leading zero, a sign, other characters) goes to the
  // number reader.
  if (size.size() <= 4 && (size.size() == 1 || size[0] != '0')) {
    uint32_t bits = 0;
    bool digits = true;
    for (const char c : size) {
      if (c < '0' || c > '9') {
        digits = false;
        break;
      }
      bits = bits * 10 + uint32_t(c - '0');
    }
    // At most four digits get here, so `bits` cannot overflow. "s16" gives 0x800 | 0x10 = 0x810.
    if (digits) return family | bits | flag;
  }
  return family | uint32_t(BVE_ParseSigned(size)) | flag;
}

uint32_t TypeCodeFromWideText(std::wstring_view text) { return TypeCodeFromText(Utf16ToUtf8(text)); }

// ---- names shown to the user ------------------------------------------------

uint32_t bve::TypeDisplayStringId(uint32_t typeCode) {
  // Matches complete codes, so a code with an extra flag has no name here; callers remove
  // by-reference and array flags themselves.
  switch (typeCode) {
    case 0: return txt::kTypeNameNone;
    case kTypeChar:
    case kTypeU8: return txt::kTypeNameByte;
    case kTypeS16: return txt::kTypeNameInteger;
    case kTypeString: return txt::kTypeNameString;
    case kTypeFloat: return txt::kTypeNameFloat;
    case kTypeBool: return txt::kTypeNameBool;
    case kTypeU16: return txt::kTypeNameUnsigned16;
    case kTypeS32:
    // Width 0x40, 64 bits, shares the display name of the 32-bit type, here and in the unsigned
    // case below.
    case 0x840: return txt::kTypeNameLong;
    case kTypeU32:
    case 0x440: return txt::kTypeNameUnsigned32;
    case kTypeHandle: return txt::kTypeNameHandle;
    case kFlagArray: return txt::kTypeNameArray;
    default: return 0;
  }
}

std::wstring TypeDisplayName(uint32_t typeCode, bool arrowPrefix, uint32_t dimCount, const int32_t* dims) {
  bool prefix = arrowPrefix;
  if (typeCode & kFlagByRef) {
    // The flag has to go before the lookup, which would otherwise find no name; `prefix` remembers
    // it.
    typeCode &= ~kFlagByRef;
    prefix = true;
  }
  bool arrayMark = false;
  uint32_t id = TypeDisplayStringId(typeCode);
  // The array flag is removed only after the full code has failed, because a string carries that
  // flag too and has a name of its own. 0x20000810 becomes the name of 0x810 with the array mark
  // set.
  if (id == 0 && (typeCode & kFlagArray)) {
    arrayMark = true;
    id = TypeDisplayStringId(typeCode & ~kFlagArray);
  }
  std::wstring text = prefix ? L"<- " : L"";
  if (id != 0) text += LoadStringText(id);
  // The mark counts only without dimensions, so an array is not given an extra "[]" after its
  // sizes. Sizes {3, 0} give "[3][]".
  if (dimCount == 0) {
    if (arrayMark) text += L"[]";
    return text;
  }
  for (uint32_t i = 0; i < dimCount; ++i) {
    if (dims && dims[i] != 0)
      text += L"[" + bvtext::DecimalText(dims[i]) + L"]";
    else
      text += L"[]";
  }
  return text;
}

std::wstring TypeCodeText(uint32_t typeCode, bool arrowPrefix) {
  return TypeDisplayName(typeCode, arrowPrefix, 0, nullptr);
}

// ---- C types ----------------------------------------------------------------

std::wstring CTypeName(uint32_t typeCode, int32_t depth, bool pointerFlag) {
  std::wstring text;
  if (typeCode == 0) {
    text = L"void";
  } else if (typeCode == kTypeBool) {
    text = L"BV_BOOL";
  } else {
    switch (Family(typeCode)) {
      case kFamLiteral:
      case kFamSigned: text = L"BV_SINT" + bvtext::DecimalText(Width(typeCode)); break;
      case kFamUnsigned: text = L"BV_UINT" + bvtext::DecimalText(Width(typeCode)); break;
      case kFamChar: text = L"BV_CHAR"; break;
      case kFamFloat: text = L"BV_FLOAT"; break;
      default: break;
    }
  }
  if (depth == -1 || (depth != 0 && pointerFlag)) text += L'*';
  return text;
}

std::wstring CTypeOfVar(uint32_t typeCode) {
  // The depth passed is 0 or 20, never -1, and the pointer flag is off, so neither condition for a
  // "*" holds; a string gives plain "BV_CHAR".
  return CTypeName(typeCode, int32_t(DefaultDimension(typeCode)), false);
}

uint32_t TypeFromCName(std::wstring_view name) {
  struct Aliases {
    std::wstring_view list;
    uint32_t type;
  };
  // Plain "INT" and "UINT" are 16 bits wide here, as "SHORT" is; 32 bits need one of the "LONG"
  // names. New aliases must be upper case, without blanks, and have a bar on both sides.
  static constexpr Aliases kAliases[] = {
      {L"|CHAR|BV_CHAR|", kTypeChar},
      {L"|BYTE|BV_UINT8|", kTypeU8},
      {L"|BV_SINT8|", kTypeS8},
      {L"|BOOL|BV_BOOL|", kTypeBool},
      {L"|SHORT|INT|SIGNEDSHORT|SIGNEDINT|BV_SINT16|BV_SINT|", kTypeS16},
      {L"|LONG|SLONG|SIGNEDLONG|BV_SINT32|", kTypeS32},
      {L"|USHORT|UINT|UNSIGNEDSHORT|UNSIGNEDINT|BV_UINT16|BV_UINT|", kTypeU16},
      {L"|ULONG|BV_UINT32|UNSIGNEDLONG|", kTypeU32},
      {L"|FLOAT|BV_FLOAT|", kTypeFloat},
      {L"|CHAR*|STRING|BV_UINT8*|BV_CHAR|BV_STRING|", kTypeString},
      {L"|HANDLE|", kTypeHandle},
  };
  // The bars make the search match a whole alias: "|INT|" is not found inside "|UINT|". "unsigned
  // int" becomes "|UNSIGNEDINT|", and an empty name becomes "||", which no list contains.
  std::wstring framed = L"|";
  for (wchar_t c : name) {
    if (c == L' ') continue;
    framed += bvsys::AsciiUpper(c);
  }
  framed += L'|';
  for (const Aliases& a : kAliases)
    if (a.list.find(framed) != std::wstring_view::npos) return a.type;
  return 0;
}

uint32_t DefaultDimension(uint32_t typeCode) { return (typeCode & kFlagArray) ? 20 : 0; }

// The order of the tests matters. A string belongs to the char family and would get the integer
// description if the family were tested first. An array of integers gets the integer description
// too; the array text is left for a code with the array flag and no family.
uint32_t bve::TypeDescriptionStringId(uint32_t typeCode) {
  if (Family(typeCode) == kFamFloat) return txt::kFloatTypeDescription;
  if (typeCode == kTypeString) return txt::kStringTypeDescription;
  if (Family(typeCode) != 0) return txt::kIntegerTypeDescription;
  if (typeCode & kFlagArray) return txt::kArrayTypeDescription;
  return 0;
}

std::wstring TypeDescriptionId(uint32_t typeCode) {
  const uint32_t id = TypeDescriptionStringId(typeCode);
  return id ? LoadStringText(id) : std::wstring(L"<>");
}

namespace {

// The position in this table is the index that VariableTypeAt and VariableTypeIndex exchange, so
// reordering it changes what an index means. Its length must stay equal to kVariableTypeCount,
// since missing entries would silently become 0.
constexpr std::array<uint32_t, kVariableTypeCount> kVariableTypes = {
    kTypeBool, kTypeU8, kTypeS16, kTypeU16, kTypeS32, kTypeU32, kTypeFloat, kTypeString, kTypeHandle,
};

}  // namespace

uint32_t bve::VariableTypeAt(int index) {
  return (index >= 0 && index < kVariableTypeCount) ? kVariableTypes[size_t(index)] : 0;
}

// The exact inverse of VariableTypeAt for listed types. Flags count in the comparison, so a
// by-reference byte, 0x40000408, gives -1 unless the caller clears the flag first.
int bve::VariableTypeIndex(uint32_t typeCode) {
  for (int i = 0; i < kVariableTypeCount; ++i)
    if (kVariableTypes[size_t(i)] == typeCode) return i;
  return -1;
}
