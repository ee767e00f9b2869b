// Texts from packages and component macros reach the expander, the literal
// readers and the text helpers: none may crash, hang or grow without bound.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "archive/dictionary/dictionary.h"
#include "base/text/convert.h"
#include "base/text/expander.h"
#include "base/text/literals.h"
#include "base/text/textutils.h"

// Decodes the bytes to wide text once, then passes either the raw or the wide form to each group
// in turn: the narrow expander, the wide one, the literal readers, the text helpers and the
// dictionary. Results are dropped.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::wstring wide = Utf8ToUtf16(text);

  BvExpanderA narrow;
  // "a" names itself and "b", and "b" names "a" twice, so plain substitution would never end and
  // would grow at each level.
  narrow.Define("a", "x$(a)$(b:u)", true);
  narrow.Define("b", "$(a)$(a)", true);
  narrow.Define("v", "abcdef");
  narrow.Define("n", "255");
  std::string out;
  size_t pos = 0;
  narrow.Expand(text, false, pos, out);
  // Expand takes the position by reference, so it goes back to 0 for the second pass to start at
  // the same place.
  pos = 0;
  out.clear();
  narrow.Expand(text, true, pos, out);
  std::vector<std::string> words;
  pos = 0;
  narrow.Tokenize(text, pos, words);
  // The input as a definition of its own.
  narrow.Define("self", text, true);
  narrow.Expand("$(self)$(self:u,2-,#)");

  BvExpanderStd ws;
  ws.Define(L"v", L"abc");
  ws.Expand(wide);

  int32_t i = 0;
  ParseIntegerText(wide, i);
  uint32_t u = 0;
  ParseHexText(wide, u);
  std::wstring quoted;
  ParseQuotedStringW(wide, quoted);
  std::string quoted_a;
  ParseQuotedStringA(wide, quoted_a);
  ParseQuotedStringW(QuoteCString(wide), quoted);

  HtmlWrapText(wide);
  ReplaceLeadingTabs(wide, 3, L"  ");
  StringArray lines;
  SplitLines(wide, lines);
  // Five characters split into a first half of 2 and a second of 3.
  const size_t half = wide.size() / 2;
  WildcardMatch(wide.substr(0, half), wide.substr(half));
  IsInBarList(wide.substr(0, half), wide.substr(half));
  ParseHex8(wide, u);

  CDictionary dict;
  // The cut counts bytes, so it can fall inside a UTF-8 sequence.
  dict.AddPhrase(text, text.substr(0, size / 3), "t");
  dict.TranslateUtf8(text, text.substr(size / 3));
  Utf16ToUtf8(wide);
  return 0;
}
