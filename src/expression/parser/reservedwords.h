// The words that the expression language reserves (operator and type
// keywords, "THIS" and the built-in numeric functions, in upper case), and
// the names of the built-in string functions. The name check of a project
// refuses a reserved word as a user's name.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

class PMReservedWords {
 public:
  // The single object, made on first use.
  static const PMReservedWords& Instance();

  // Whether the name, upper-cased, is one of the reserved words. The string
  // functions are not consulted.
  bool IsReserved(std::wstring_view name) const;
  // The reserved words in order, joined with the separator.
  std::wstring JoinWords(std::wstring_view separator) const;
  // The string function at the index; empty outside the list.
  std::wstring StringFunction(std::size_t index) const;

  const std::vector<std::wstring>& Words() const { return m_words; }
  const std::vector<std::wstring>& StringFunctions() const { return m_stringFunctions; }

  virtual ~PMReservedWords() = default;

 private:
  PMReservedWords();

  std::vector<std::wstring> m_words;
  std::vector<std::wstring> m_stringFunctions;
};
