// The name expander: fills placeholders "$(name)" in texts with values from
// a table of named values.
//
// A placeholder may carry modifier groups after a colon, separated by
// commas, each transforming the value in turn:
//   u / l        upper / lower case
//   x            decimal -> hexadecimal (in the first group the definition
//                "<name>x" is preferred when it is not empty)
//   d            hexadecimal -> decimal
//   #            the length (hexadecimal with x)
//   N  N-M  N-  -M  -     keep a range (first N, M from N, from N, last M, all)
//   ~            with a range: cut the range out; alone: empty the value
//   /s/r         replace every s by r (runs to the next "," or ")")
//   ?DsDrD       the same with the delimiter D ("," or ")")
// "$$" is copied unchanged and the character after it never starts a
// placeholder. Names in placeholders are folded to lower case; the table
// compares names exactly, so names are defined in lower case.
//
// A value defined with the expand flag is itself expanded when looked up; a
// value that refers to itself gets its stored text at the inner reference.
// An expander is used by one thread at a time.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

template <typename Ch>
class BvExpander {
 public:
  virtual ~BvExpander() = default;
};

template <typename Ch>
class BvExpanderPack : public BvExpander<Ch> {
 public:
  using String = std::basic_string<Ch>;
  using View = std::basic_string_view<Ch>;

  struct Data {
    String value;
    bool expand = false;  // the value holds placeholders, expanded at lookup
    bool busy = false;    // being expanded right now
  };

  // Bounds that keep hostile definitions from exhausting the stack or the
  // memory: lookups nested deeper than this return the stored text, and an
  // expansion whose output would grow beyond the length fails.
  static constexpr int kMaxLookupDepth = 64;
  static constexpr std::size_t kMaxOutput = std::size_t{1} << 20;

  virtual void Clear();
  virtual bool Define(const String& name, const String& value, bool expand = false);
  // The value of the name (expanded when its flag says so); empty when the
  // name is not defined.
  virtual String Lookup(const String& name);
  virtual bool DefineAt(const Ch* name, const String& value, bool expand);
  bool DefineAt(const Ch* name, const String& value) { return DefineAt(name, value, false); }
  // Every definition's name and stored (unexpanded) value.
  virtual void CopyTo(std::map<String, String>& out) const;

  // Appends the expansion of `text` to `out` and sets `pos` to the index of
  // the first character not consumed. False at a malformed placeholder, with
  // `out` holding the expansion up to the last complete unit and `pos` after
  // the offending character. Single-unit mode (narrow form only; the wide
  // form always expands the whole text) stops after one plain character, one
  // "$$" or one placeholder. A zero character ends the text.
  bool Expand(View text, bool single_unit, std::size_t& pos, String& out);
  // Whole text; a malformed placeholder leaves its output up to that point.
  String Expand(View text) {
    String out;
    std::size_t pos = 0;
    Expand(text, false, pos, out);
    return out;
  }

  // The tokenizer of the narrow form (the wide form offers the same). Words are separated
  // by blanks and tabs, with double-quoted parts (expanded), single-quoted
  // parts (taken as they stand) and placeholders; a line end ends the list.
  void Tokenize(View text, std::size_t& pos, std::vector<String>& words);
  bool ReadWord(View text, std::size_t& pos, String& word);
  // `pos` is just after the opening quote; on return just after the closing
  // one. The text between the quotes is returned unchanged.
  String ReadQuoted(View text, std::size_t& pos, Ch quote, bool no_expand);
  // Expands the one unit at `pos` and advances `pos` by at least one.
  String ExpandOne(View text, std::size_t& pos);

 private:
  struct Group;
  bool ExpandUnits(View text, bool single_unit, std::size_t& pos, String& out);
  bool ParseModifiers(View text, std::size_t& j, const String& name, String& value);
  void ApplyGroup(const Group& g, String& value) const;

  std::unordered_map<String, Data> table_;
  int depth_ = 0;
  bool overflow_ = false;  // an expansion hit kMaxOutput
};

template <typename Ch>
inline void BvExpanderPack<Ch>::Clear() {
  table_.clear();
}

class BvExpanderW : public BvExpanderPack<wchar_t> {};
class BvExpanderStd : public BvExpanderW {};
class BvExpanderA : public BvExpanderPack<char> {};

extern template class BvExpanderPack<char>;
extern template class BvExpanderPack<wchar_t>;
