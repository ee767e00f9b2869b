// The prototype of a macro as the user types it on one line, for example
//   int Add(int a, int b)      f:DLLc[my lib](char * s[20])
// parsed into the macro's name, optional return type, parameters (type,
// pointer mark, name, array size) and optional binding to a function of an
// external library. Text positions are kept so that messages can point at
// the faulty part.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class MacroPrototype {
 public:
  MacroPrototype() { Reset(); }

  // Restores the state after construction.
  void Reset();

  // True when the whole text is a prototype. The record is filled as the
  // parse goes and not reset first: after a failure it holds the head (once
  // "(" was read) and every parameter completed before the error.
  bool Parse(const std::wstring& text);

  std::wstring m_name;
  int32_t m_nameStart = 0, m_nameEnd = 0;  // end: position after the last character
  char16_t m_callLetter = u's';            // the character after "DLL", lower-cased
  std::wstring m_dllText;                  // between "[" and "]"
  int32_t m_dllStart = 0, m_dllEnd = 0;    // after the "[", at the "]"
  std::vector<std::wstring> m_paramTypes;
  std::vector<std::wstring> m_paramNames;
  std::vector<uint32_t> m_paramSizes;                      // 0: not an array
  std::vector<uint8_t> m_paramPointers;                    // 1: a "*" stands between type and name
  std::vector<std::pair<int32_t, int32_t>> m_paramRanges;  // type start, end after the name or "]"
  int32_t m_returnTypeStart = 0, m_returnTypeEnd = 0;
  std::wstring m_returnType;  // empty: no return type
};
