/*
 * Turns declaration texts into machine variables and reads integer literals. BVE_DeclareVar does
 * the main work: ScanNameLength measures the name, then a loop takes one bracketed size after
 * another, using the expression lexer to find the token and IntegerLiteralValue to turn it into a
 * number. The BVE_Create functions and BVE_NewVar wrap it, ignore its result and hand back
 * whatever was filled in. Nothing here keeps state between calls.
 */
#include "expression/program/declare.h"


#include "expression/parser/parseengine.h"
#include "expression/program/typecodes.h"
#include "expression/program/varnames.h"
#include "expression/values/types.h"
#include "platform/sys/ascii.h"

namespace {

bool IsLetter(wchar_t c) { return bvsys::AsciiIsAlpha(c) || c == L'_'; }
bool IsDigit(wchar_t c) { return bvsys::AsciiIsDigit(c); }
bool IsNameChar(wchar_t c) { return IsLetter(c) || IsDigit(c); }

}  // namespace

namespace {

// The literal's value wrapped to 32 bits; false for a character that does
// not belong to the number (or no digit at all). `fits` tells whether the
// whole value fits 32 bits.
bool ParseIntegerLiteral(std::wstring_view token, uint32_t& value, bool& fits) {
  // A lone "0" stays decimal because the prefix test needs two characters. "0x1F" gives base 16
  // and skips 2, "017" gives base 8 and skips 1, and "0x" leaves no digits and fails.
  uint32_t base = 10;
  size_t skip = 0;
  if (token.size() > 1 && token[0] == L'0') {
    const wchar_t prefix = bvsys::AsciiLower(token[1]);
    base = prefix == L'x' ? 16 : prefix == L'b' ? 2 : 8;
    skip = prefix == L'x' || prefix == L'b' ? 2 : 1;
  }
  const std::wstring_view digits = token.substr(skip);
  value = 0;
  fits = true;
  if (digits.empty()) return false;
  uint64_t whole = 0;
  for (wchar_t c : digits) {
    const wchar_t lower = bvsys::AsciiLower(c);
    // Starting at `base` makes any unrecognised character fail the range test below, which also
    // rejects the 9 in "09" and the "a" in "1a".
    uint32_t digit = base;  // no digit of any base
    if (IsDigit(c))
      digit = uint32_t(c - L'0');
    else if (lower >= L'a' && lower <= L'f')
      digit = uint32_t(lower - L'a' + 10);
    if (digit >= base) return false;
    value = value * base + digit;
    // `whole` stops growing once it passes 32 bits, so it cannot overflow its 64 bits however long
    // the token is, while `value` goes on wrapping. "4294967296" ends with value 0 and fits false.
    if (fits) {
      whole = whole * base + digit;
      fits = whole <= 0xFFFFFFFFull;
    }
  }
  return true;
}

}  // namespace

bool bve::IntegerLiteralValue(std::wstring_view token, uint32_t& value) {
  bool fits = false;
  // `value` is written even when the result is false, so a caller must test the result before
  // using it.
  return ParseIntegerLiteral(token, value, fits) && fits;
}

bool bve::IntegerLiteralBits(std::wstring_view token, uint32_t& value) {
  bool fits = false;
  return ParseIntegerLiteral(token, value, fits);
}

// A state machine over one character at a time. "main.x" gives 6, "main.5" gives 4 because no
// letter follows the dot, and "$PORTA.3" gives 8.
size_t ScanNameLength(std::wstring_view text, bool plain) {
  enum { kStart, kName, kMember, kMemberName, kDollar, kDollarName, kIndex, kIndexDigits } state = kStart;
  size_t dot = 0;  // the length when a member or pin part does not follow
  for (size_t pos = 0;; ++pos) {
    // The end of the text reads as a NUL, which is neither letter, digit, "$" nor ".", so whatever
    // state is current returns and the loop needs no bound of its own.
    const wchar_t c = pos < text.size() ? text[pos] : L'\0';
    switch (state) {
      case kStart:
        if (c == L'$' && !plain) {
          state = kDollar;
        } else if (IsLetter(c)) {
          state = kName;
        } else {
          return 0;
        }
        break;
      case kName:
        if (IsNameChar(c)) break;
        if (c == L'.' && !plain) {
          dot = pos;
          state = kMember;
          break;
        }
        return pos;
      case kMember:
        if (!IsLetter(c)) return dot;
        state = kMemberName;
        break;
      case kMemberName:
        if (!IsNameChar(c)) return pos;
        break;
      case kDollar:
        // A "$" without a letter after it is no name at all, unlike a dangling dot, which still
        // leaves the part before it.
        if (!IsLetter(c)) return 0;
        state = kDollarName;
        break;
      case kDollarName:
        if (IsNameChar(c)) break;
        if (c == L'.' && !plain) {
          dot = pos;
          state = kIndex;
          break;
        }
        return pos;
      case kIndex:
        if (!IsDigit(c)) return dot;
        state = kIndexDigits;
        break;
      case kIndexDigits:
        if (!IsDigit(c)) return pos;
        break;
    }
  }
}

size_t bve::ScanDimensionToken(std::wstring_view text, std::wstring& terminal) {
  // The expression grammar's own lexer, so that a dimension reads exactly as
  // the same text would in an expression.
  terminal.clear();
  size_t consumed = 0;
  // A match with an empty terminal name counts as no token, and the name is cleared again so that
  // both failures look alike to the caller.
  if (!ClassifyToken(&bvparse::ExpressionGrammar(), text, terminal, consumed) || terminal.empty()) {
    terminal.clear();
    return 0;
  }
  return consumed;
}

bool BVE_DeclareVar(BVE_Var& var, uint32_t id, std::wstring_view text, uint32_t type, bool plainNames) {
  const size_t nameLength = ScanNameLength(text, plainNames);
  // Returns before `var` is touched; the later failures leave it with the name and the dimensions
  // read so far.
  if (nameLength == 0) return false;
  try {
    // The by-reference flag is taken out of the type here and set again as a variable flag, so the
    // stored type never carries it.
    var = BVE_Var(std::wstring(text.substr(0, nameLength)), type & ~bve::kFlagByRef, BVE_Value());
    var.SetId(id);
    if (type & bve::kFlagByRef) var.AddFlags(bve::kVarByRef);
    size_t pos = nameLength;
    for (;;) {
      // After the name or a "]".
      if (pos >= text.size()) {
        // The default applies when no brackets were read: "buf" with an array type gets 20
        // elements, "buf[5]" keeps its 5.
        if (var.DimCount() == 0 && (type & bve::kFlagArray)) var.AddDimension(DefaultDimension(type));
        return true;
      }
      if (text[pos] != L'[') return false;
      ++pos;
      // One dimension: a non-zero integer literal.
      std::wstring terminal;
      const size_t length = bve::ScanDimensionToken(text.substr(pos), terminal);
      uint32_t size = 0;
      // The terminal test comes before the conversion, so a float or a name between the brackets
      // is refused. Blanks are refused too: "[ 3]" starts with no token and "[3 ]" has no "]"
      // right after the number.
      if (length == 0 || terminal != L"integer" ||
          !bve::IntegerLiteralValue(text.substr(pos, length), size) || size == 0)
        return false;
      var.AddDimension(size);
      pos += length;
      if (pos >= text.size() || text[pos] != L']') return false;
      ++pos;
    }
  } catch (const BVE_Exception&) {
    return false;  // a ninth dimension, or past the array size limit
  }
}

BVE_Var BVE_CreateVar(std::wstring_view text, uint32_t type, bool plainNames) {
  BVE_Var var;
  BVE_DeclareVar(var, 0, text, type, plainNames);
  return var;
}

BVE_Var BVE_CreateVarData(uint32_t type, uint32_t count, const int32_t* sizes) {
  BVE_Var var;
  // The name "x" merely lets the declaration succeed, since an empty text would be refused before
  // the type is set; it is removed at the end.
  BVE_DeclareVar(var, 0, L"x", type, true);
  try {
    for (uint32_t i = 0; sizes && i < count; ++i) {
      if (sizes[i] < 1) continue;
      // Tests the position in `sizes`, not the first usable size. For an array type, {7, 5} gives
      // 7 and 5, while {0, 5} keeps the default 20 and appends 5.
      if (i == 0 && var.DimCount() > 0)
        var.ResizeLastDimension(uint32_t(sizes[i]));
      else
        var.AddDimension(uint32_t(sizes[i]));
    }
  } catch (const BVE_Exception&) {
    // Dimensions past the ninth or past the size limit are left out.
  }
  var.SetName(std::wstring());
  return var;
}

BVE_Var BVE_CreateVarSized(uint32_t id, uint32_t type, uint32_t size) {
  BVE_Var var;
  BVE_DeclareVar(var, id, L"x", type, true);
  try {
    if (size != 0) {
      // An array type already has its default dimension here, so the size replaces that 20 instead
      // of adding a second dimension.
      if (var.DimCount() > 0)
        var.ResizeLastDimension(size);
      else
        var.AddDimension(size);
    }
  } catch (const BVE_Exception&) {
    // A size past the limit leaves the variable as declared.
  }
  var.SetName(std::wstring());
  return var;
}

std::unique_ptr<BVE_Var> BVE_NewVar(uint32_t id, std::wstring_view text, uint32_t type) {
  std::wstring owner, name, subscript;
  SplitVariableRef(text, owner, name, subscript);
  auto var = std::make_unique<BVE_Var>();
  // The owner is dropped by joining just the name and the subscript. The result of the declaration
  // is ignored, so the caller gets an object even for a text that could not be read.
  BVE_DeclareVar(*var, id, name + subscript, type, false);
  return var;
}
