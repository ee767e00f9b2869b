#include "archive/xmltokens.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <typeinfo>

#include "base/text/convert.h"
#include "platform/sys/ascii.h"
#include "platform/sys/file.h"
#include "uiseam/appmessagebox.h"

namespace {

// Byte classes: white space, name start, name character.
enum : uint8_t { kSpace = 1, kNameStart = 2, kNameChar = 4 };

constexpr struct ByteClasses {
  uint8_t c[256] = {};
  constexpr ByteClasses() {
    for (unsigned char b : {' ', '\t', '\n', '\r'}) c[b] = kSpace;
    for (int b = 'a'; b <= 'z'; ++b) c[b] = c[b - 'a' + 'A'] = kNameStart | kNameChar;
    c[static_cast<unsigned char>('_')] = kNameStart | kNameChar;
    for (int b = '0'; b <= '9'; ++b) c[b] = kNameChar;
    c[static_cast<unsigned char>('.')] = c[static_cast<unsigned char>('-')] = kNameChar;
  }
} kClasses;

inline bool IsSpace(unsigned char c) { return kClasses.c[c] & kSpace; }
inline bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }
inline bool IsNameStart(unsigned char c) { return kClasses.c[c] & kNameStart; }
inline bool IsNameChar(unsigned char c) { return kClasses.c[c] & kNameChar; }

bool StartsWith(const unsigned char* p, const unsigned char* end, const char* lexeme) {
  size_t n = std::strlen(lexeme);
  return static_cast<size_t>(end - p) >= n && std::memcmp(p, lexeme, n) == 0;
}

// Appends UTF-8 bytes to wide text: ASCII widened directly, runs of other
// bytes through the shared conversion.
void AppendUtf8(std::wstring& out, const unsigned char* b, const unsigned char* e) {
  // All-ASCII text (the common case) is widened in one pass.
  const size_t old = out.size();
  out.resize(old + static_cast<size_t>(e - b));
  wchar_t* w = out.data() + old;
  while (b < e && *b < 0x80) *w++ = static_cast<wchar_t>(*b++);
  out.resize(static_cast<size_t>(w - out.data()));
  while (b < e) {
    const unsigned char* r = b;
    while (r < e && *r >= 0x80) ++r;
    out += Utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(b), static_cast<size_t>(r - b)));
    b = r;
    while (r < e && *r < 0x80) ++r;
    out.append(b, r);
    b = r;
  }
}

constexpr uint64_t kOnes = 0x0101010101010101ull, kHighs = 0x8080808080808080ull;

// The bytes of the word `w` that are `c` (as the repeated word `cs`), each
// marked by its high bit; the lowest mark is exact (marks above a true one
// may be false).
inline uint64_t BytesOf(uint64_t w, uint64_t cs) {
  const uint64_t x = w ^ cs;
  return (x - kOnes) & ~x & kHighs;
}

// The length of the run of ASCII bytes other than `stop` that [b, e)
// starts with, looked at a word at a time where the input may be read up to
// `limit`.
inline size_t PlainRun(const unsigned char* b, const unsigned char* e, const unsigned char* limit,
                       unsigned char stop) {
  const uint64_t stops = kOnes * stop;
  const size_t n = static_cast<size_t>(e - b);
  size_t i = 0;
  while (limit - (b + i) >= 8) {
    uint64_t w;
    std::memcpy(&w, b + i, 8);
    uint64_t bad = (w & kHighs) | BytesOf(w, stops);
    const size_t left = n - i;
    if (left < 8) bad &= (uint64_t{1} << (8 * left)) - 1;
    if (bad) return i + static_cast<size_t>(__builtin_ctzll(bad)) / 8;
    if (left <= 8) return n;
    i += 8;
  }
  while (i < n && b[i] < 0x80 && b[i] != stop) ++i;
  return i;
}

// The first `quote` in [p, end), or null: values are mostly short, so the
// first words are looked at in turn before the rest is searched.
inline const unsigned char* FindQuote(const unsigned char* p, const unsigned char* end, unsigned char quote) {
  const uint64_t quotes = kOnes * quote;
  for (int word = 0; word < 3 && end - p >= 8; ++word, p += 8) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    if (const uint64_t found = BytesOf(w, quotes)) return p + __builtin_ctzll(found) / 8;
  }
  return p >= end ? nullptr : static_cast<const unsigned char*>(std::memchr(p, quote, static_cast<size_t>(end - p)));
}

// Where the reader stands in the document.
enum class ParseState {
  kProlog,          // before the root element
  kTagName,         // after "<": the element's name
  kStartTag,        // in a start tag, after the name
  kAfterAttrName,   // after an attribute's name: "=" comes
  kAfterEquals,     // after "=": the quoted value comes
  kAfterAttrValue,  // after an attribute's value
  kContent,         // between tags
  kEndTagName,      // after "</": the element's name
  kEndTagClose,     // after the end tag's name: ">" comes
  kEmptyElement,    // a start tag ended with "/>"
  kElementEnded,    // an element has ended
};

// The "]]>" that ends a CDATA section whose text starts at `b`, or null when
// the input ends before it.
const unsigned char* FindCdataEnd(const unsigned char* b, const unsigned char* end) {
  for (const unsigned char* p = b; p + 3 <= end;) {
    const void* br = std::memchr(p, ']', static_cast<size_t>(end - p));
    if (!br) break;
    p = static_cast<const unsigned char*>(br);
    if (p + 3 <= end && p[1] == ']' && p[2] == '>') return p;
    ++p;
  }
  return nullptr;
}

// Whether the name of an end tag (bytes b to e) is the open element's name,
// without regard to ASCII case.
bool EndTagMatches(const std::wstring& name, const unsigned char* b, const unsigned char* e) {
  const size_t n = static_cast<size_t>(e - b);
  if (name.size() != n) return false;
  for (size_t i = 0; i < n; ++i) {
    const wchar_t w = name[i];
    if (w >= 0x80 || bvsys::AsciiLower(static_cast<unsigned char>(w)) != bvsys::AsciiLower(b[i]))
      return false;
  }
  return true;
}

// The shared names one parse has met, by their first eight bytes: a
// document repeats a few dozen names by the hundred thousand, and a name
// found here costs a hash and one or two comparisons of whole words, where
// the process-wide table hashes it in full. Each name has two slots it may
// take (names that meet in one slot both stay). Shared names live as long as
// the process, so a slot never dangles.
class NameCache {
 public:
  // Names hold ASCII name characters only; recurring ones are shared. The
  // input may be read up to `limit` (it is read no further than the name's
  // end when `limit` is closer than eight bytes).
  [[gnu::always_inline]] XmlName Name(const unsigned char* b, const unsigned char* e, const unsigned char* limit) {
    const size_t n = static_cast<size_t>(e - b);
    uint64_t key = 0;
    if (limit - b >= 8) {
      std::memcpy(&key, b, 8);
      if (n < 8) key &= ~uint64_t{0} >> (64 - 8 * n);
    } else {
      for (size_t i = 0; i < n && i < 8; ++i) key |= uint64_t{b[i]} << (8 * i);
    }
    const size_t h = static_cast<size_t>(((key ^ n) * 0x9E3779B97F4A7C15ull) >> (64 - kSlotBits));
    // An empty slot has size 0, which no name has.
    if (const Slot& s = m_slots[h]; s.key == key && s.size == n && (n <= 8 || Same(*s.name, b, n)))
      return XmlName::Shared(s.name);
    if (const Slot& s = m_slots[h ^ 1]; s.key == key && s.size == n && (n <= 8 || Same(*s.name, b, n)))
      return XmlName::Shared(s.name);
    return Miss(b, e, key, h);
  }

 private:
  static constexpr size_t kSlotBits = 8;
  struct Slot {
    uint64_t key = 0;
    size_t size = 0;
    const std::wstring* name = nullptr;
  };
  // A name not at hand: the process-wide one, kept in the first of its
  // slots that is free (or the first), or an own copy when it is not
  // shared.
  [[gnu::noinline]] XmlName Miss(const unsigned char* b, const unsigned char* e, uint64_t key, size_t h) {
    const size_t n = static_cast<size_t>(e - b);
    if (const std::wstring* shared = XmlName::Intern(std::string_view(reinterpret_cast<const char*>(b), n))) {
      Slot& s = m_slots[h].name == nullptr || m_slots[h ^ 1].name != nullptr ? m_slots[h] : m_slots[h ^ 1];
      s = Slot{key, n, shared};
      return XmlName::Shared(shared);
    }
    return XmlName(std::wstring(b, e));
  }
  // The characters after the first eight (which the key holds).
  static bool Same(const std::wstring& name, const unsigned char* b, size_t n) {
    const wchar_t* w = name.data();
    for (size_t i = 8; i < n; ++i)
      if (w[i] != static_cast<wchar_t>(b[i])) return false;
    return true;
  }
  Slot m_slots[size_t{1} << kSlotBits];
};

// The end of a name that starts at `p` (a name start character): name
// characters and at most one colon.
inline const unsigned char* NameEnd(const unsigned char* p, const unsigned char* end) {
  bool colon = false;
  for (++p; p < end; ++p) {
    if (IsNameChar(*p)) continue;
    if (*p == ':' && !colon) {
      colon = true;
      continue;
    }
    break;
  }
  return p;
}

}  // namespace

XMLTokens::XMLTokens() = default;
XMLTokens::~XMLTokens() = default;

XMLTokenNode* XMLTokens::CreateElement(XMLTokenNode* parent, XmlName name) {
  return new XMLTokenNode(parent, std::move(name));
}

XMLTokenAttr* XMLTokens::CreateAttribute(XMLTokenNode* element, XmlName name) {
  return new XMLTokenAttr(element, std::move(name));
}

bool XMLTokens::AcceptNode(XMLTokenNode*) { return true; }
bool XMLTokens::OnElementOpened(XMLTokenNode*) { return true; }
bool XMLTokens::OnElementClosed(XMLTokenNode*) { return true; }

XMLTokenNode* XMLTokens::ParseText(std::string_view text, XMLTokenNode* parent) {
  return ParseBytes(text.data(), text.size(), parent);
}

XMLTokenNode* XMLTokens::ParseText(const char* text, XMLTokenNode* parent) {
  return text ? ParseBytes(text, std::strlen(text), parent) : ParseBytes("", 0, parent);
}

XMLTokenNode* XMLTokens::ParseString(std::wstring_view text) { return ParseText(Utf16ToUtf8(text), nullptr); }

XMLTokenNode* XMLTokens::ParseFile(CFile* file) {
  auto* mem = dynamic_cast<CMemFile*>(file);
  if (!mem) {
    AppMessageBox(L"critical error", MB_OK);
    m_error = "critical error";
    m_errorOffset = 0;
    return nullptr;
  }
  std::string_view data = mem->Data();
  size_t pos = static_cast<size_t>(std::min<uint64_t>(mem->GetPosition(), data.size()));
  XMLTokenNode* result = ParseBytes(data.data() + pos, data.size() - pos, nullptr);
  mem->Seek(static_cast<int64_t>(pos + static_cast<size_t>(m_pos - m_begin)), CFile::begin);
  return result;
}

XMLTokenNode* XMLTokens::ParseBytes(const void* data, size_t length, XMLTokenNode* parent) {
  if (!data || !length) {
    data = "";
    length = 0;
  }
  m_begin = static_cast<const unsigned char*>(data);
  m_end = m_begin + length;
  // A zero byte ends the document. The plain reader looks for one in the
  // bytes it has read as it goes, a piece at a time while they are still at
  // hand, rather than over the whole input first (a large document then
  // came in from memory twice); when it finds one, the document is read
  // again up to it, as a reader that looked first would have read it. No
  // byte decides a parse that completes unless it lies before where the
  // parse stopped (a zero matches none of the marks looked for, so a mark
  // is not found across one), and a parse that fails looks at the rest of
  // the input. A subclass's hooks may keep state, so that it is read once,
  // after the look.
  const bool plain = typeid(*this) == typeid(XMLTokens);
  if (!plain) {
    if (const void* zero = std::memchr(m_begin, 0, length)) m_end = static_cast<const unsigned char*>(zero);
  }
  const unsigned char* start = m_begin;
  // Byte-order marks: the UTF-8 mark is dropped; after a UTF-16 mark the
  // bytes are read as they stand (such a document does not parse).
  if (StartsWith(start, m_end, "\xEF\xBB\xBF"))
    start += 3;
  else if (StartsWith(start, m_end, "\xFF\xFE") || StartsWith(start, m_end, "\xFE\xFF"))
    start += 2;
  m_pos = start;
  m_zeroFree = plain ? m_begin : nullptr;
  m_zero = nullptr;
  XMLTokenNode* result = Parse(parent);
  if (m_zero) {
    m_end = m_zero;
    m_zeroFree = m_zero = nullptr;
    m_pos = start;
    result = Parse(parent);
  }
  m_scratch.clear();
  m_scratch.shrink_to_fit();
  return result;
}

bool XMLTokens::ZeroFreeTo(const unsigned char* to) {
  if (to > m_zeroFree) {
    if (const void* zero = std::memchr(m_zeroFree, 0, static_cast<size_t>(to - m_zeroFree))) {
      m_zero = static_cast<const unsigned char*>(zero);
      return false;
    }
    m_zeroFree = to;
  }
  return true;
}

void XMLTokens::Fail(const char* what) {
  if (m_error.empty()) {
    m_error = what;
    m_errorOffset = static_cast<size_t>((m_tokBegin ? m_tokBegin : m_pos) - m_begin);
  }
}

// Tokens of the tag states: white space skipped; open, close, empty close,
// end open, instruction open and close, equals, name, number, quoted, other.
XMLTokens::Token XMLTokens::TagToken() {
  const unsigned char* p = m_pos;
  const unsigned char* const end = m_end;
  while (p < end && IsSpace(*p)) ++p;
  m_tokBegin = p;
  if (p >= end) {
    m_pos = p;
    return kEnd;
  }
  const unsigned char c = *p++;
  Token t = kOther;
  if (IsNameStart(c)) {
    p = NameEnd(p - 1, end);
    t = kName;
  } else {
    switch (c) {
      case '<':
        if (p < end && *p == '?') {
          ++p;
          t = kPiOpen;
        } else if (p < end && *p == '/') {
          ++p;
          t = kEndOpen;
        } else
          t = kOpen;
        break;
      case '>': t = kClose; break;
      case '/':
        if (p < end && *p == '>') {
          ++p;
          t = kEmptyClose;
        }
        break;
      case '?':
        if (p < end && *p == '>') {
          ++p;
          t = kPiClose;
        }
        break;
      case '=': t = kEquals; break;
      case '"':
      case '\'': {
        const void* q = std::memchr(p, c, static_cast<size_t>(end - p));
        if (q) {
          p = static_cast<const unsigned char*>(q) + 1;
        } else {
          p = end;
          m_truncated = true;
        }
        t = kQuoted;
        break;
      }
      default:
        if (IsDigit(c)) {
          while (p < end && IsDigit(*p)) ++p;
          if (p < end && *p == '.') {
            ++p;
            while (p < end && IsDigit(*p)) ++p;
          }
          t = kNumber;
        }
        break;
    }
  }
  m_pos = m_tokEnd = p;
  return t;
}

// Tokens of content, with comments passed over: open, end open, instruction
// open, CDATA open and text; white space before them is skipped.
XMLTokens::Token XMLTokens::ContentToken() {
  for (;;) {
    while (m_pos < m_end && IsSpace(*m_pos)) ++m_pos;
    m_tokBegin = m_pos;
    if (m_pos >= m_end) return kEnd;
    if (*m_pos != '<') {
      const void* lt = std::memchr(m_pos, '<', static_cast<size_t>(m_end - m_pos));
      m_pos = lt ? static_cast<const unsigned char*>(lt) : m_end;
      m_tokEnd = m_pos;
      return kText;
    }
    if (StartsWith(m_pos, m_end, "<!--")) {
      const unsigned char* p = m_pos + 4;
      const unsigned char* close = nullptr;
      while (p + 3 <= m_end) {
        const void* dash = std::memchr(p, '-', static_cast<size_t>(m_end - p));
        if (!dash) break;
        p = static_cast<const unsigned char*>(dash);
        if (p + 3 <= m_end && p[1] == '-' && p[2] == '>') {
          close = p;
          break;
        }
        ++p;
      }
      if (!close) {
        m_pos = m_end;
        m_truncated = true;
        Fail("unterminated comment");
        return kEnd;
      }
      m_pos = close + 3;
      continue;
    }
    if (StartsWith(m_pos, m_end, "<![CDATA[")) {
      m_pos += 9;
      return kCdataOpen;
    }
    if (StartsWith(m_pos, m_end, "<?")) {
      m_pos += 2;
      return kPiOpen;
    }
    if (StartsWith(m_pos, m_end, "</")) {
      m_pos += 2;
      return kEndOpen;
    }
    ++m_pos;
    return kOpen;
  }
}

// Passes over comments and processing instructions (a target name, then
// pseudo-attributes: a name, optionally "=" and a quoted value).
XMLTokens::Token XMLTokens::SkipMisc() {
  for (;;) {
    Token t = ContentToken();
    if (t != kPiOpen) return t;
    t = TagToken();
    if (t == kEnd) {
      m_truncated = true;
      Fail("unterminated processing instruction");
      return kEnd;
    }
    if (t != kName) {
      Fail("processing instruction without a target");
      return kStop;
    }
    bool afterName = false;  // the target takes no value
    for (;;) {
      t = TagToken();
      if (t == kPiClose) break;
      if (t == kName) {
        afterName = true;
        continue;
      }
      if (t == kEquals && afterName) {
        if (TagToken() != kQuoted || m_truncated) {
          Fail(m_truncated ? "unterminated processing instruction"
                           : "processing instruction value not quoted");
          return kStop;
        }
        afterName = false;
        continue;
      }
      Fail(t == kEnd ? "unterminated processing instruction" : "malformed processing instruction");
      return kStop;
    }
  }
}

bool XMLTokens::SetText(XMLTokenAttr* attr, const unsigned char* b, const unsigned char* e, bool trim,
                        bool unescape) {
  if (trim) {
    while (b < e && IsSpace(*b)) ++b;
    while (e > b && IsSpace(e[-1])) --e;
  }
  if (static_cast<size_t>(e - b) > m_maxValueBytes) return false;
  const size_t n = static_cast<size_t>(e - b);
  // ASCII text without references (the common case) is copied straight
  // into the value. Where a reference or another byte stops it, the rest is
  // converted: references lie wholly in the rest, as the part copied has no
  // "&".
  const unsigned char stop = unescape ? '&' : 0x80;
  const size_t old = attr->ValueBytes().size();
  if (n > XmlText::kMaxBytes - old) return false;
  const size_t plain = PlainRun(b, e, m_end, stop);
  if (plain) std::memcpy(attr->ExtendValueAscii(plain), b, plain);
  if (plain == n) return true;
  b += plain;
  const bool escaped = unescape && std::memchr(b, '&', static_cast<size_t>(e - b));
  m_scratch.clear();
  AppendUtf8(m_scratch, b, e);
  if (escaped) {
    std::wstring plain;
    XmlUnescapeAppend(plain, m_scratch);
    attr->AppendText(plain);
  } else {
    attr->AppendText(m_scratch);
  }
  return true;
}

XMLTokenNode* XMLTokens::Parse(XMLTokenNode* parent) {
  m_error.clear();
  m_errorOffset = 0;
  m_truncated = false;
  m_tokBegin = nullptr;

  NameCache names;
  XMLTokenNode* const lastBefore = parent ? parent->LastChild() : nullptr;
  XMLTokenNode* result = nullptr;
  XMLTokenNode* cur = parent;
  XMLTokenAttr* attr = nullptr;
  size_t depth = 0;
  ParseState state = ParseState::kProlog;
  // kZeroFound: a zero byte lies in what was read (the document is read
  // again up to it).
  enum { kRunning, kComplete, kStopped, kError, kZeroFound } outcome = kRunning;

  auto atEnd = [&]() {
    // The input ended: complete only when nothing was left open.
    if (cur != parent || m_truncated) {
      Fail("unexpected end of input");
      outcome = kError;
    } else {
      outcome = kComplete;
    }
  };
  auto error = [&](const char* what) {
    Fail(what);
    outcome = kError;
  };

  // Where the next look for a zero byte is due (never when the input was
  // cut at its first zero before).
  uintptr_t nextLook = m_zeroFree ? reinterpret_cast<uintptr_t>(m_zeroFree) + kZeroLook : UINTPTR_MAX;

  while (outcome == kRunning) {
    Token t;
    switch (state) {
      case ParseState::kProlog:
        t = SkipMisc();
        if (t == kOpen)
          state = ParseState::kTagName;
        else if (t == kEnd)
          atEnd();
        else
          error(t == kText ? "text before the root element" : "malformed document start");
        break;
      case ParseState::kTagName:
        t = TagToken();
        if (t == kName) {
          if (depth >= m_maxDepth) {
            error("elements nested too deeply");
            break;
          }
          XMLTokenNode* el = CreateElement(cur, names.Name(m_tokBegin, m_tokEnd, m_end));
          cur = el;
          ++depth;
          if (!result) result = el;
          state = ParseState::kStartTag;
        } else if (t == kEnd) {
          atEnd();
          if (outcome == kComplete) {
            Fail("unexpected end of input");
            outcome = kError;
          }
        } else {
          error("element name expected");
        }
        break;
      case ParseState::kStartTag:
      case ParseState::kAfterAttrValue: {
        // The common forms, name="value" (blanks allowed around "=") and
        // the "/>" of an empty element, read in one go; anything else goes
        // token by token below.
        bool byTokens = false;
        for (;;) {
          const unsigned char* p = m_pos;
          const unsigned char* const end = m_end;
          while (p < end && IsSpace(*p)) ++p;
          if (p + 1 < end && p[0] == '/' && p[1] == '>') {
            m_tokBegin = p;
            m_pos = p + 2;
            state = ParseState::kEmptyElement;
            break;
          }
          byTokens = true;
          if (p >= end || !IsNameStart(*p)) break;
          const unsigned char* const nameBegin = p;
          const unsigned char* const nameEnd = NameEnd(p, end);
          p = nameEnd;
          while (p < end && IsSpace(*p)) ++p;
          if (p >= end || *p != '=') break;
          ++p;
          while (p < end && IsSpace(*p)) ++p;
          if (p >= end || (*p != '"' && *p != '\'')) break;
          const unsigned char* close = FindQuote(p + 1, end, *p);
          if (!close) break;
          byTokens = false;
          attr = CreateAttribute(cur, names.Name(nameBegin, nameEnd, end));
          const unsigned char* const valueEnd = close;
          if (!SetText(attr, p + 1, valueEnd, false, true)) {
            m_tokBegin = p;
            error("attribute value too long");
            break;
          }
          m_pos = valueEnd + 1;
          state = ParseState::kAfterAttrValue;
        }
        if (!byTokens) break;
      }
        [[fallthrough]];
      case ParseState::kAfterAttrName:
        t = TagToken();
        if (t == kName) {
          attr = CreateAttribute(cur, names.Name(m_tokBegin, m_tokEnd, m_end));
          state = ParseState::kAfterAttrName;
        } else if (t == kEquals && state == ParseState::kAfterAttrName) {
          state = ParseState::kAfterEquals;
        } else if (t == kClose) {
          if (!OnElementOpened(cur))
            outcome = kStopped;
          else
            state = ParseState::kContent;
        } else if (t == kEmptyClose) {
          state = ParseState::kEmptyElement;
        } else if (t == kEnd) {
          atEnd();
        } else {
          error(state == ParseState::kAfterAttrName ? "'=' or end of tag expected"
                                                    : "attribute name or end of tag expected");
        }
        break;
      case ParseState::kContent:
        attr = nullptr;
        if (reinterpret_cast<uintptr_t>(m_pos) >= nextLook) {
          if (!ZeroFreeTo(m_pos)) {
            outcome = kZeroFound;
            break;
          }
          nextLook = reinterpret_cast<uintptr_t>(m_pos) + kZeroLook;
        }
        t = SkipMisc();
        if (t == kText) {
          const unsigned char* b = m_tokBegin;
          const unsigned char* e = m_tokEnd;
          while (b < e && IsSpace(*b)) ++b;
          if (b < e) {
            XMLTokenNode* text = CreateElement(cur, XmlName());
            if (!SetText(CreateAttribute(text, XmlName()), m_tokBegin, m_tokEnd, m_trimText, true))
              error("text too long");
          }
        } else if (t == kCdataOpen) {
          const unsigned char* b = m_pos;
          const unsigned char* close = FindCdataEnd(b, m_end);
          if (!close) {
            m_pos = m_end;
            m_truncated = true;
            Fail("unterminated CDATA section");
            atEnd();
            break;
          }
          m_pos = close + 3;
          if (close > b) {
            XMLTokenNode* text = CreateElement(cur, XmlName());
            if (!SetText(CreateAttribute(text, XmlName()), b, close, false, false)) error("text too long");
          }
        } else if (t == kOpen) {
          state = ParseState::kTagName;
        } else if (t == kEndOpen) {
          if (cur == parent)
            error("end tag without a start tag");
          else
            state = ParseState::kEndTagName;
        } else if (t == kEnd) {
          atEnd();
        } else if (t == kStop) {
          outcome = kError;
        } else {
          error("malformed content");
        }
        break;
      case ParseState::kAfterEquals:
        t = TagToken();
        if (t == kQuoted) {
          const unsigned char* b = m_tokBegin + 1;
          const unsigned char* e = m_truncated ? m_tokEnd : m_tokEnd - 1;
          if (!SetText(attr, b, e, false, true))
            error("attribute value too long");
          else
            state = ParseState::kAfterAttrValue;
        } else if (t == kEnd) {
          atEnd();
        } else {
          error("quoted attribute value expected");
        }
        break;
      case ParseState::kEndTagName:
        t = TagToken();
        if (t == kName) {
          if (!EndTagMatches(cur->Name(), m_tokBegin, m_tokEnd))
            error("end tag does not match the open element");
          else
            state = ParseState::kEndTagClose;
        } else if (t == kEnd) {
          atEnd();
        } else {
          error("element name expected in end tag");
        }
        break;
      case ParseState::kEmptyElement:
        if (!OnElementOpened(cur)) {
          outcome = kStopped;
          break;
        }
        state = ParseState::kElementEnded;
        break;
      case ParseState::kEndTagClose:
        t = TagToken();
        if (t == kClose)
          state = ParseState::kElementEnded;
        else if (t == kEnd)
          atEnd();
        else
          error("'>' expected after end tag name");
        break;
      case ParseState::kElementEnded: {
        // Taken first: the element may be gone once it has been handed on.
        XMLTokenNode* const up = cur->Parent();
        if (!OnElementClosed(cur)) {
          outcome = kStopped;
          break;
        }
        cur = up;
        --depth;
        if (!cur || (cur == parent && !parent))
          outcome = kComplete;
        else
          state = ParseState::kContent;
        break;
      }
    }
  }

  // A parse that completed read nothing past where it stopped; any other
  // may have looked at any byte of the rest.
  if (m_zeroFree && outcome != kZeroFound && !ZeroFreeTo(outcome == kComplete ? m_pos : m_end))
    outcome = kZeroFound;
  if (outcome == kError || outcome == kZeroFound) {
    if (parent) {
      // Remove every element this parse appended under the parent.
      XMLTokenNode* first = lastBefore ? lastBefore->NextSibling() : parent->FirstChild();
      while (first) {
        XMLTokenNode* next = first->NextSibling();
        XMLTokenNode_Delete(first);
        first = next;
      }
    } else {
      XMLTokenNode_Delete(result);
    }
    result = nullptr;
  } else {
    m_error.clear();
    m_errorOffset = 0;
  }
  m_tokBegin = m_tokEnd = nullptr;
  return result;
}
