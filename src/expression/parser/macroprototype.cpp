/*
 * Reads a one-line macro prototype with a state machine that takes one token at a time and never
 * backs up. NextToken cuts the text into words, numbers and single other characters and moves the
 * position it shares with Parse, which keeps the head and the current parameter in locals.
 * storeHead and storeParameter copy these into the record at fixed points, which decides what a
 * failed parse leaves behind. Parameters are appended, so a record used again needs Reset first,
 * or the earlier ones stay in front.
 */
#include "expression/parser/macroprototype.h"

#include "base/text/literals.h"
#include "platform/sys/ascii.h"

namespace {

enum class TokenKind { kEnd, kWord, kNumber, kOther };

struct Token {
  TokenKind kind = TokenKind::kEnd;
  std::wstring text;
  int32_t start = 0, end = 0;
};

bool IsLetter(wchar_t c) { return bvsys::AsciiIsAlpha(c) || c == L'_'; }
bool IsDigit(wchar_t c) { return bvsys::AsciiIsDigit(c); }
bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n'; }

// The longest run of one class from the position; blanks are skipped.
Token NextToken(const std::wstring& text, size_t& pos) {
  while (pos < text.size() && IsBlank(text[pos])) ++pos;
  Token token;
  token.start = static_cast<int32_t>(pos);
  if (pos < text.size()) {
    const size_t start = pos;
    if (IsLetter(text[pos])) {
      token.kind = TokenKind::kWord;
      while (pos < text.size() && (IsLetter(text[pos]) || IsDigit(text[pos]))) ++pos;
    } else if (IsDigit(text[pos])) {
      token.kind = TokenKind::kNumber;
      while (pos < text.size() && IsDigit(text[pos])) ++pos;
    } else {
      token.kind = TokenKind::kOther;
      // One character per token: "**" arrives as two tokens, and Is can only match one-character
      // strings.
      ++pos;
    }
    token.text = text.substr(start, pos - start);
  }
  // At the end of the text the token stays kEnd, with start and end both at the text's size,
  // however often it is asked for.
  token.end = static_cast<int32_t>(pos);
  return token;
}

bool Is(const Token& token, const wchar_t* punctuation) {
  return token.kind == TokenKind::kOther && token.text == punctuation;
}

// Whether a size (decimal, or octal after a leading 0) fits in 32 bits, so
// that a larger one is refused instead of wrapping around.
bool FitsIn32Bits(const std::wstring& digits) {
  const uint64_t radix = digits.size() > 1 && digits[0] == L'0' ? 8 : 10;
  uint64_t value = 0;
  for (wchar_t c : digits) {
    value = value * radix + static_cast<uint64_t>(c - L'0');
    // Leaving at the first excess keeps the sum itself from wrapping: value is below 2^32 before
    // each step, so the next one stays far inside 64 bits. "4294967295" passes, "4294967296" fails
    // at its last digit.
    if (value > 0xFFFFFFFFu) return false;
  }
  return true;
}

bool EqualsDll(const std::wstring& word) { return bvsys::AsciiEqualNoCase(word, L"DLL"); }

}  // namespace

void MacroPrototype::Reset() {
  m_name.clear();
  m_nameStart = m_nameEnd = 0;
  m_callLetter = u's';
  m_dllText.clear();
  m_dllStart = m_dllEnd = 0;
  m_paramTypes.clear();
  m_paramNames.clear();
  m_paramSizes.clear();
  m_paramPointers.clear();
  m_paramRanges.clear();
  m_returnTypeStart = m_returnTypeEnd = 0;
  m_returnType.clear();
}

bool MacroPrototype::Parse(const std::wstring& text) {
  // The head as read so far; stored at "(" or at the end.
  Token name, returnType;
  char16_t callLetter = u's';
  std::wstring dllText;
  int32_t dllStart = 0, dllEnd = 0;
  // The parameter being read.
  std::wstring type, paramName;
  int32_t paramStart = 0, paramEnd = 0;
  uint32_t size = 0;
  uint8_t pointer = 0;

  auto storeHead = [&] {
    m_name = name.text;
    m_nameStart = name.start;
    m_nameEnd = name.end;
    m_callLetter = callLetter;
    m_dllText = dllText;
    m_dllStart = dllStart;
    m_dllEnd = dllEnd;
    // Written also when there is none: a record parsed again does not keep
    // the return type of an earlier text.
    m_returnType = returnType.text;
    m_returnTypeStart = returnType.start;
    m_returnTypeEnd = returnType.end;
  };
  // The five lists grow together, so one index describes one parameter. The locals must be cleared
  // because size and pointer are set only where "[" or "*" occurs: after "char * s[20]", a
  // following "int a" would otherwise inherit 20 and 1.
  auto storeParameter = [&] {
    m_paramTypes.push_back(type);
    m_paramNames.push_back(paramName);
    m_paramSizes.push_back(size);
    m_paramPointers.push_back(pointer);
    m_paramRanges.emplace_back(paramStart, paramEnd);
    type.clear();
    paramName.clear();
    size = 0;
    pointer = 0;
    paramStart = paramEnd = 0;
  };

  size_t pos = 0;
  int state = 0;
  // The loop ends only by a return. NextToken repeats kEnd forever, so each state has to return on
  // it; a new state must do the same.
  for (;;) {
    const Token token = NextToken(text, pos);
    const bool word = token.kind == TokenKind::kWord;
    const bool end = token.kind == TokenKind::kEnd;
    switch (state) {
      case 0:  // start
        if (!word) return false;
        name = token;
        state = 1;
        break;
      case 1:   // after the first word
      case 11:  // after a return type and a name, or a binding
        // The first word counts as the name until a second one shows that it was the return type.
        // In "int Add(", "int" (0 to 3) moves to returnType and "Add" (4 to 7) becomes the name.
        // State 11 takes no third word.
        if (state == 1 && word) {
          returnType = name;
          name = token;
          state = 11;
        } else if (Is(token, L":") && dllText.empty()) {
          state = 12;
        } else if (Is(token, L"(")) {
          storeHead();
          state = 2;
        } else if (end) {
          // A head without a parameter list is a complete prototype, so "Add" alone succeeds.
          storeHead();
          return true;
        } else {
          return false;
        }
        break;
      case 12: {  // after ":": DLL, or DLL and a call letter, then [text]
        if (!word || token.text.size() < 3 || token.text.size() > 4) return false;
        std::wstring dll = token.text;
        // "DLLc" is split into "DLL" and the letter c; plain "DLL" leaves the call letter at its
        // default s.
        if (dll.size() == 4) {
          if (!EqualsDll(dll.substr(0, 3))) return false;
          const wchar_t letter = dll[3];
          callLetter = static_cast<char16_t>(bvsys::AsciiLower(letter));
          dll.resize(3);
        }
        if (!EqualsDll(dll)) return false;
        // The bracket is read from the text itself, not as tokens, so that blanks and punctuation
        // inside it survive. It must follow the word without a blank, may not be empty, and ends
        // at the first "]". In "f:DLLc[my lib](", open is 6 and close 13, so the binding text
        // spans 7 to 13 and scanning resumes at 14.
        const size_t open = static_cast<size_t>(token.end);
        if (open >= text.size() || text[open] != L'[') return false;
        const size_t close = text.find(L']', open + 1);
        if (close == std::wstring::npos || close == open + 1) return false;
        dllText = text.substr(open + 1, close - open - 1);
        dllStart = static_cast<int32_t>(open + 1);
        dllEnd = static_cast<int32_t>(close);
        pos = close + 1;
        state = 11;
        break;
      }
      case 2:  // after "("
      case 8:  // after ","
        // Only directly after "(" may the list close without a parameter; after a comma a type
        // must follow, so "(int a,)" is refused.
        if (state == 2 && Is(token, L")")) {
          state = 4;
        } else if (word) {
          type = token.text;
          paramStart = token.start;
          state = 3;
        } else {
          return false;
        }
        break;
      case 3:  // after a type
      case 6:  // after "*"
        // State 6 accepts nothing but a name, which limits a parameter to one "*".
        if (state == 3 && Is(token, L"*")) {
          pointer = 1;
          state = 6;
        } else if (word) {
          paramName = token.text;
          paramEnd = token.end;
          state = 5;
        } else {
          return false;
        }
        break;
      case 5:  // after a name
      case 9:  // after "]"
        // The state test allows a single array size: after "]" (state 9) another "[" is refused.
        if (state == 5 && Is(token, L"[")) {
          state = 7;
        } else if (Is(token, L",")) {
          storeParameter();
          state = 8;
        } else if (Is(token, L")")) {
          storeParameter();
          state = 4;
        } else {
          return false;
        }
        break;
      case 7: {  // after "["
        int32_t value = 0;
        // Zero is refused because a stored size of 0 means that the parameter is not an array.
        if (token.kind != TokenKind::kNumber || !ParseIntegerText(token.text, value) || value == 0 ||
            !FitsIn32Bits(token.text))
          return false;
        size = static_cast<uint32_t>(value);
        state = 10;
        break;
      }
      case 10:  // after the size
        if (!Is(token, L"]")) return false;
        // Extends the range over the brackets: in "f(int a[5])" it grows from 2 to 7 into 2 to 10.
        paramEnd = token.end;
        state = 9;
        break;
      case 4:  // after ")"
        if (end) return true;
        // The state does not change here, so several ";" may follow the ")", but nothing else.
        if (!Is(token, L";")) return false;
        break;
      default: return false;
    }
  }
}
