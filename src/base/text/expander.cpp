/*
 * Replaces "$(name)" and "$(name:modifiers)" in narrow or wide text with values from a table, and
 * splits a line into words with the same expansion. ExpandUnits walks the text and reaches Lookup
 * directly or through ParseModifiers; Lookup expands a stored value by calling back into the walk,
 * so values can nest. A busy mark on the entry and depth_ bound that recursion, while overflow_
 * carries a size failure from a nested level to the outermost one. ReadWord and ReadQuoted use
 * single-unit expansion to step over placeholders. Values are defined beforehand, because the
 * table must not change while an expansion runs.
 */
#include "base/text/expander.h"

#include <algorithm>
#include <cstdint>

#include "platform/sys/ascii.h"

namespace {

using bvsys::AsciiLower;

template <typename Ch>
bool IsNameChar(Ch c) {
  return bvsys::AsciiIsAlnum(c) || c == '_';
}

template <typename Ch>
bool IsDigit(Ch c) {
  return c >= '0' && c <= '9';
}

// Reads a number: each character gives a digit (0-9, A-Z / a-z as 10-35);
// digits not below the radix and other characters are passed over; "_"
// makes the number so far the radix and starts again at 0. Wraps at 2^32.
template <typename Ch>
uint32_t ReadNumber(const std::basic_string<Ch>& text, uint32_t radix) {
  // With radix 10, "16_fF" first gives 16, which "_" makes the radix, and then 15 * 16 + 15 = 255.
  // "12f" gives 12, because f is not below 10. Text without a usable digit gives 0.
  uint32_t value = 0;
  for (Ch c : text) {
    if (c == '_') {
      radix = value;
      value = 0;
      continue;
    }
    const int digit = bvsys::AsciiDigitValue(c);
    if (digit < 0 || uint32_t(digit) >= radix) continue;
    value = value * radix + uint32_t(digit);
  }
  return value;
}

template <typename Ch>
std::basic_string<Ch> WriteNumber(uint64_t value, uint32_t radix) {
  std::basic_string<Ch> out;
  // The body runs before the test so that 0 is written as one digit. Digits come out lowest first,
  // hence the reversal.
  do {
    out.push_back(bvsys::AsciiDigit<Ch>(unsigned(value % radix), true));
    value /= radix;
  } while (value);
  std::reverse(out.begin(), out.end());
  return out;
}

template <typename Ch>
void ReplaceAll(std::basic_string<Ch>& value, const std::basic_string<Ch>& search,
                const std::basic_string<Ch>& replacement, std::size_t limit) {
  // An empty search text would match at `from` again and again without moving on, and the loop
  // would not end.
  if (search.empty()) return;
  std::basic_string<Ch> out;
  std::size_t from = 0;
  for (;;) {
    std::size_t at = value.find(search, from);
    if (at == std::basic_string<Ch>::npos) break;
    out.append(value, from, at - from);
    out.append(replacement);
    // The search goes on in the old value behind the match, so inserted text is not searched
    // again: replacing "a" by "aa" in "aa" gives "aaaa" and ends.
    from = at + search.size();
    // Stopping here leaves a result longer than the limit, which ParseModifiers then sees and
    // reports as an overflow.
    if (out.size() > limit) break;
  }
  out.append(value, from, std::basic_string<Ch>::npos);
  value.swap(out);
}

// Saturating decimal accumulation for range numbers.
void AddDigit(std::size_t& n, unsigned digit) {
  // One step may carry the number past 2^40; the next digit sets it back to 2^40, so a long run of
  // digits cannot wrap round to a small count. ApplyGroup cuts the number down to the length of
  // the value.
  constexpr std::size_t kMax = std::size_t{1} << 40;
  n = n >= kMax ? kMax : n * 10 + digit;
}

}  // namespace

// What one comma-separated group asks for. ParseModifiers only collects the settings here;
// ApplyGroup carries them out in its own fixed order, whatever order they were written in.
template <typename Ch>
struct BvExpanderPack<Ch>::Group {
  bool upper = false, lower = false, hex = false, dec = false, length = false;
  bool has_first = false, dash = false, has_second = false, cut = false;
  std::size_t first = 0, second = 0;
  bool replace = false;
  String search, replacement;

  bool HasRange() const { return has_first || dash || has_second || cut; }
};

template <typename Ch>
bool BvExpanderPack<Ch>::Define(const String& name, const String& value, bool expand) {
  // Defining a name again replaces its value and its expand setting.
  Data& d = table_[name];
  d.value = value;
  d.expand = expand;
  d.busy = false;
  return true;
}

template <typename Ch>
bool BvExpanderPack<Ch>::DefineAt(const Ch* name, const String& value, bool expand) {
  return Define(name ? String(name) : String(), value, expand);
}

template <typename Ch>
void BvExpanderPack<Ch>::CopyTo(std::map<String, String>& out) const {
  // Gives the stored values unexpanded. Entries already in `out` are overwritten under the same
  // name and otherwise kept.
  for (const auto& [name, data] : table_) out[name] = data.value;
}

template <typename Ch>
typename BvExpanderPack<Ch>::String BvExpanderPack<Ch>::Lookup(const String& name) {
  auto it = table_.find(name);
  if (it == table_.end()) return String();
  Data& d = it->second;
  // A busy entry is one whose expansion is still running further out, so it answers its raw value
  // instead of recursing. With a = "x$(a)", looking up a gives "xx$(a)".
  if (!d.expand || d.busy || depth_ >= kMaxLookupDepth) return d.value;
  // The table does not change during an expansion, so `d` stays valid.
  d.busy = true;
  ++depth_;
  String out;
  std::size_t pos = 0;
  // The result is not checked: a malformed placeholder in a stored value keeps the text before it
  // and ends that value, without failing the outer expansion. A size failure still gets out
  // through overflow_.
  Expand(d.value, false, pos, out);
  --depth_;
  d.busy = false;
  return out;
}

// The wide form ignores `single_unit`, which is why ExpandOne and ReadQuoted call ExpandUnits
// themselves.
template <typename Ch>
bool BvExpanderPack<Ch>::Expand(View text, bool single_unit, std::size_t& pos, String& out) {
  // Only the narrow form offers single-unit mode to its callers.
  if constexpr (!std::is_same_v<Ch, char>) single_unit = false;
  return ExpandUnits(text, single_unit, pos, out);
}

// Appends to `out` and sets `pos`, counted from the start of `text`, to where reading stopped; the
// incoming `pos` is not used. A unit is one plain character, "$$" or a whole placeholder. A zero
// character ends the text like its real end. On failure `out` keeps the units before the failing
// one, and `pos` lies behind the offending character, or at the end if the text ran out.
template <typename Ch>
bool BvExpanderPack<Ch>::ExpandUnits(View text, bool single_unit, std::size_t& pos, String& out) {
  // Only the outermost call clears the flag. A nested call that did so would hide an overflow that
  // its callers still have to see.
  if (depth_ == 0) overflow_ = false;
  const std::size_t n = text.size();
  auto at = [&](std::size_t k) -> Ch { return k < n ? text[k] : Ch(0); };
  std::size_t i = 0;
  for (;;) {
    const Ch c = at(i);
    if (c == 0) {
      pos = i;
      return true;
    }
    if (c != '$') {
      if (out.size() >= kMaxOutput) {
        overflow_ = true;
        pos = i + 1;
        return false;
      }
      out.push_back(c);
      ++i;
    } else {
      const Ch c2 = at(i + 1);
      if (c2 == '$') {
        if (out.size() + 2 > kMaxOutput) {
          overflow_ = true;
          pos = i + 2;
          return false;
        }
        // Both characters are written, so "$$" comes through unchanged and does not start a
        // placeholder.
        out.push_back('$');
        out.push_back('$');
        i += 2;
      } else if (c2 != '(') {
        pos = c2 == 0 ? i + 1 : i + 2;
        return false;
      } else {
        std::size_t j = i + 2;
        // The name is folded to ASCII lower case before the lookup, so "$(Name)" and "$(name)" ask
        // for the same entry.
        String name;
        while (IsNameChar(at(j))) name.push_back(AsciiLower(at(j++)));
        const Ch t = at(j);
        if (name.empty() || (t != ')' && t != ':')) {
          pos = t == 0 ? j : j + 1;
          return false;
        }
        ++j;
        String value;
        if (t == ')') {
          value = Lookup(name);
        } else if (!ParseModifiers(text, j, name, value)) {
          pos = std::min(j, n);
          return false;
        }
        // A nested expansion cut short by the limit fails this one too.
        if (overflow_ || out.size() + value.size() > kMaxOutput) {
          overflow_ = true;
          pos = j;
          return false;
        }
        out += value;
        i = j;
      }
    }
    if (single_unit) {
      pos = i;
      return true;
    }
  }
}

// Parses the modifier groups that follow the colon at `j`, looks the value
// up after the first group and applies every group to it. On return `j` is
// after the closing ")" (success) or after the offending character.
template <typename Ch>
bool BvExpanderPack<Ch>::ParseModifiers(View text, std::size_t& j, const String& name, String& value) {
  const std::size_t n = text.size();
  auto at = [&](std::size_t k) -> Ch { return k < n ? text[k] : Ch(0); };
  auto fail = [&](std::size_t k) {
    j = k;
    return false;
  };
  bool first_group = true;
  for (;;) {
    Group g;
    // What may follow: anything, after a number (or "~"), or after "-".
    enum { kAny, kNumber, kDash } state = kAny;
    bool empty = true;
    Ch end = 0;
    for (;;) {
      const Ch c = at(j);
      if (c == 0) return fail(j);
      if (c == ',' || c == ')') {
        // An empty group: a comma right after the colon or after another
        // comma; a ")" right after the colon. A ")" after a comma closes.
        if (empty && (c == ',' || first_group)) return fail(j + 1);
        end = c;
        ++j;
        break;
      }
      // Digits before a dash go to `first`, those after it to `second`. Once a range has begun,
      // only range characters or the end of the group may follow, so "u2-3" is accepted and "2-3u"
      // fails.
      if (IsDigit(c)) {
        AddDigit(g.dash ? g.second : g.first, static_cast<unsigned>(c - '0'));
        (g.dash ? g.has_second : g.has_first) = true;
        state = kNumber;
      } else if (c == '-') {
        if (g.dash) return fail(j + 1);
        g.dash = true;
        state = kDash;
      } else if (c == '~') {
        if (state == kDash) return fail(j + 1);
        g.cut = true;
        state = kNumber;
      } else if (state != kAny) {
        return fail(j + 1);
      } else {
        const Ch lc = AsciiLower(c);
        if (lc == 'u') {
          g.upper = true;
        } else if (lc == 'l') {
          g.lower = true;
        } else if (lc == 'x') {
          g.hex = true;
        } else if (lc == 'd') {
          g.dec = true;
        } else if (c == '#') {
          g.length = true;
        } else if (c == '/' || c == '?') {
          // After "/" the search text runs to the next "/" and the replacement to "," or ")".
          // After "?" the next character is the delimiter: "?,a/b,c," replaces "a/b" by "c", and
          // the last comma also ends the group. A replacement is therefore the last item of its
          // group.
          Ch delim = '/';
          std::size_t k = j + 1;
          if (c == '?') {
            delim = at(k++);
            if (delim == 0) return fail(k - 1);
          }
          std::size_t s = k;
          while (at(k) != 0 && at(k) != delim) ++k;
          if (at(k) == 0) return fail(k);
          g.search.assign(text.substr(s, k - s));
          s = ++k;
          if (c == '/') {
            while (at(k) != 0 && at(k) != ',' && at(k) != ')') ++k;
          } else {
            while (at(k) != 0 && at(k) != delim) ++k;
          }
          g.replacement.assign(text.substr(s, k - s));
          g.replace = true;
          const Ch closing = at(k);
          if (c == '?') {
            // The closing delimiter is read as the next modifier character.
            if (closing != ',' && closing != ')') return fail(closing == 0 ? k : k + 1);
          } else if (closing == 0) {
            return fail(k);
          }
          end = closing;
          j = k + 1;
          empty = false;
          break;
        } else {
          return fail(j + 1);
        }
      }
      empty = false;
      ++j;
    }
    if (first_group) {
      value.clear();
      // With "x" in the first group, an entry named with an added "x" is preferred. An undefined
      // entry and an empty one look alike here, and both fall back to the plain name.
      if (g.hex) value = Lookup(name + static_cast<Ch>('x'));
      if (value.empty()) value = Lookup(name);
      first_group = false;
    }
    if (!empty) ApplyGroup(g, value);
    // Checked after each group, so that an oversized value is not passed on to the next one. It
    // also catches an overflow inside the lookups above.
    if (overflow_ || value.size() > kMaxOutput) {
      overflow_ = true;
      return fail(j);
    }
    if (end == ')') return true;
  }
}

// For "abcdef" the range "2" keeps "ab", "2-3" skips two and keeps "cde", "2-" keeps "cdef" and
// "-2" keeps "ef"; with "~" the chosen part is removed instead, so "~2-3" gives "abf". Numbers
// beyond the length are cut to it. An empty value returns at once, so even "#" leaves it empty.
template <typename Ch>
void BvExpanderPack<Ch>::ApplyGroup(const Group& g, String& value) const {
  if (value.empty()) return;
  if (g.HasRange()) {
    const std::size_t len = value.size();
    std::size_t a = 0, b = len;
    if (!g.has_first && !g.dash && !g.has_second) {
      b = 0;  // "~" alone: nothing is kept
    } else if (!g.dash) {
      b = std::min(g.first, len);
    } else if (g.has_first && g.has_second) {
      a = std::min(g.first, len);
      b = a + std::min(g.second, len - a);
    } else if (g.has_first) {
      a = std::min(g.first, len);
    } else if (g.has_second) {
      a = len - std::min(g.second, len);
    }
    if (g.cut) {
      if (!g.has_first && !g.dash && !g.has_second)
        value.clear();
      else
        value.erase(a, b - a);
    } else {
      value = value.substr(a, b - a);
    }
  }
  // These act on what the range left, and only one of them runs: "#" comes first, and "x" beside
  // it merely writes the length in hexadecimal.
  if (g.length) {
    value = WriteNumber<Ch>(value.size(), g.hex ? 16 : 10);
  } else if (g.hex) {
    value = WriteNumber<Ch>(ReadNumber(value, 10), 16);
  } else if (g.dec) {
    value = WriteNumber<Ch>(ReadNumber(value, 16), 10);
  }
  // When both cases are asked for, lower case wins because it runs last. The replacement comes
  // after both, so its search text has to match the changed case and the inserted text keeps its
  // own.
  if (g.upper)
    for (auto& c : value) c = bvsys::AsciiUpper(c);
  if (g.lower)
    for (auto& c : value) c = AsciiLower(c);
  if (g.replace) ReplaceAll(value, g.search, g.replacement, kMaxOutput);
}

template <typename Ch>
typename BvExpanderPack<Ch>::String BvExpanderPack<Ch>::ExpandOne(View text, std::size_t& pos) {
  String out;
  if (pos >= text.size()) return out;
  std::size_t used = 0;
  ExpandUnits(text.substr(pos), true, used, out);
  // Moves on by at least one character, so that a caller's loop cannot stall. A malformed
  // placeholder is stepped over and gives an empty text.
  pos += std::max<std::size_t>(used, 1);
  pos = std::min(pos, text.size());
  return out;
}

// Expects `pos` just behind the opening quote and leaves it behind the closing one. The part is
// returned as written, neither expanded nor with doubled quotes joined. Line breaks do not end it;
// without a closing quote it runs to the end of the text.
template <typename Ch>
typename BvExpanderPack<Ch>::String BvExpanderPack<Ch>::ReadQuoted(View text, std::size_t& pos, Ch quote,
                                                                   bool no_expand) {
  const std::size_t start = pos;
  while (pos < text.size() && text[pos] != 0) {
    const Ch c = text[pos];
    if (c == quote) {
      if (pos + 1 < text.size() && text[pos + 1] == quote) {
        pos += 2;  // a doubled quote is part of the text
        continue;
      }
      String part(text.substr(start, pos - start));
      ++pos;
      return part;
    }
    if (c == '$' && !no_expand) {
      // One unit of the expander, so that quotes inside a placeholder do not
      // end the part.
      String ignored;
      std::size_t used = 0;
      // Run only to learn how far the unit reaches; the output is dropped, and ReadWord expands
      // the finished part afterwards.
      ExpandUnits(text.substr(pos), true, used, ignored);
      pos = std::min(pos + std::max<std::size_t>(used, 1), text.size());
      continue;
    }
    ++pos;
  }
  return String(text.substr(start, pos - start));
}

// Joins adjacent pieces into one word: a"b c"'d' gives "ab cd", and blanks that come from an
// expansion do not split it. A quoted empty text counts as a word. At a line break it returns
// false with `pos` still on the break, so the caller has to step over it to read the next line.
template <typename Ch>
bool BvExpanderPack<Ch>::ReadWord(View text, std::size_t& pos, String& word) {
  word.clear();
  auto at = [&](std::size_t k) -> Ch { return k < text.size() ? text[k] : Ch(0); };
  while (at(pos) == ' ' || at(pos) == '\t') ++pos;
  Ch c = at(pos);
  if (c == 0 || c == '\r' || c == '\n') return false;
  while ((c = at(pos)) != 0 && c != ' ' && c != '\t' && c != '\r' && c != '\n') {
    if (c == '"') {
      ++pos;
      String part = ReadQuoted(text, pos, '"', false);
      String expanded;
      std::size_t used = 0;
      Expand(part, false, used, expanded);
      word += expanded;
    } else if (c == '\'') {
      ++pos;
      word += ReadQuoted(text, pos, '\'', true);
    } else if (c == '$') {
      word += ExpandOne(text, pos);
    } else {
      word.push_back(c);
      ++pos;
    }
    if (word.size() > kMaxOutput) return false;
  }
  return true;
}

// Adds to `words` without clearing it. Stops at the end of the line or at a word over the size
// limit, which is not added.
template <typename Ch>
void BvExpanderPack<Ch>::Tokenize(View text, std::size_t& pos, std::vector<String>& words) {
  String word;
  while (ReadWord(text, pos, word)) words.push_back(word);
}

// The template bodies are in this source file, so the character types used elsewhere have to be
// instantiated here.
template class BvExpanderPack<char>;
template class BvExpanderPack<wchar_t>;
