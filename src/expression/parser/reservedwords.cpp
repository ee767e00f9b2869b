/*
 * Holds two word lists in one shared object, filled in the constructor and handed out as const, so
 * callers can keep references to them without seeing changes. A lookup folds the caller's name
 * once and scans the upper-case list, while the string functions are served by position.
 */
#include "expression/parser/reservedwords.h"
#include "base/text/names.h"

PMReservedWords::PMReservedWords()
    : m_words{L"THIS",     L"SIGNED",   L"UNSIGNED", L"FLOAT",    L"STRING",   L"MOD",      L"AND",
              L"XOR",      L"OR",       L"NOT",      L"SIN",      L"COS",      L"TAN",      L"SINH",
              L"COSH",     L"TANH",     L"ASIN",     L"ACOS",     L"ATAN",     L"ATAN2",    L"ASINH",
              L"ACOSH",    L"ATANH",    L"LOG",      L"LOG10",    L"SQRT",     L"CBRT",     L"EXP",
              L"FMOD",     L"CEIL",     L"FLOOR",    L"FABS",     L"FACT",     L"ISNAN",    L"ISINF",
              L"RANDOM",   L"ROUND",    L"FROUND",   L"POW",      L"FADD",     L"FSUB",     L"FMUL",
              L"FDIV",     L"FLOAT_LE", L"FLOAT_LT", L"FLOAT_EQ", L"FLOAT_GT", L"FLOAT_GE", L"FLOAT2INT",
              L"INT2FLOAT"},
      m_stringFunctions{L"Left$",        L"Right$",       L"Mid$",          L"Length$",  L"Char$",
                        L"ToString$",    L"ToUpper$",     L"ToLower$",      L"Compare$", L"FloatToString$",
                        L"NumberToHex$", L"StringToInt$", L"StringToFloat$"} {}

const PMReservedWords& PMReservedWords::Instance() {
  static const PMReservedWords words;
  return words;
}

bool PMReservedWords::IsReserved(std::wstring_view name) const {
  // Every reserved word is ASCII, so ASCII upper-casing decides it whatever
  // the locale.
  const std::wstring upper = bvtext::NameKey(name);
  // The comparison is exact, so m_words must stay in upper case: "sinh" becomes "SINH" and
  // matches, but an entry added in lower case could never match.
  for (const std::wstring& word : m_words)
    if (word == upper) return true;
  return false;
}

std::wstring PMReservedWords::JoinWords(std::wstring_view separator) const {
  std::wstring joined;
  for (size_t i = 0; i < m_words.size(); ++i) {
    if (i) joined += separator;
    joined += m_words[i];
  }
  return joined;
}

// Indexes run from 0 ("Left$") to 12 ("StringToFloat$"); a negative argument converts to a huge
// unsigned one and gives the empty text too.
std::wstring PMReservedWords::StringFunction(std::size_t index) const {
  return index < m_stringFunctions.size() ? m_stringFunctions[index] : std::wstring();
}
