/*
 * Holds independent helpers for a document: path handling, renaming of old names, time stamps,
 * component searches and text conversion. The searches by channel and by port share one template,
 * which walks the component tree and tests the property values that PropertyValuesOfTypes
 * collects; they differ only in the property types and the test they pass in. Apart from the
 * stamps in TimeStamps and the caller's expander, nothing here keeps state between calls.
 */
#include "document/docservices.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/text/convert.h"
#include "components/model/cmpnt.h"
#include "components/model/members.h"

namespace bvdoc {

std::wstring FolderOf(const std::wstring& path) {
  const size_t slash = path.find_last_of(L"/\\");
  if (slash == std::wstring::npos) return std::wstring();
  // For "/file" the part before the slash is empty, and the root "/" is returned so that it
  // differs from a path without a folder. Repeated separators are dropped too: "x//y" first gives
  // "x/", then "x".
  std::wstring folder = path.substr(0, slash);
  while (folder.size() > 1 && (folder.back() == L'/' || folder.back() == L'\\')) folder.pop_back();
  return folder.empty() ? std::wstring(L"/") : folder;
}

void AddPathVariables(BvExpanderStd& expander, const std::wstring& appDir, const std::wstring& projectDir) {
  expander.DefineAt(L"appdir", appDir);
  expander.DefineAt(L"target", std::wstring());
  expander.DefineAt(L"shorttarget", std::wstring());
  // An empty project folder also gets the separator, so srcdir is then "/".
  std::wstring src = projectDir;
  if (src.empty() || (src.back() != L'/' && src.back() != L'\\')) src += L'/';
  expander.DefineAt(L"srcdir", src);
}

std::wstring TrimPathText(const std::wstring& text) {
  const wchar_t* strip = L" \t\"'";
  const size_t first = text.find_first_not_of(strip);
  if (first == std::wstring::npos) return std::wstring();
  // A character outside the strip set was found above, so the search from the end finds one too
  // and the length is at least 1.
  return text.substr(first, text.find_last_not_of(strip) - first + 1);
}

std::wstring UpgradeList::Upgrade(int32_t version, const std::wstring& text) const {
  // The lists run in parallel; an entry counts as a rule only as far as the shortest of them
  // reaches.
  const size_t rules = std::min({ranges.size(), oldTexts.size(), newTexts.size()});
  for (size_t i = 0; i < rules; ++i) {
    // An empty old text would match at every position without moving the search forward, so the
    // loop below would not end.
    if (version < ranges[i].first || version > ranges[i].second || oldTexts[i].empty()) continue;
    std::wstring out;
    bool changed = false;
    size_t from = 0;
    // The search runs over the original text, so inserted text is not searched again: with "a"
    // replaced by "ab", "aa" becomes "abab" and the loop ends.
    for (size_t at; (at = text.find(oldTexts[i], from)) != std::wstring::npos;
         from = at + oldTexts[i].size()) {
      out.append(text, from, at - from);
      out += newTexts[i];
      changed = true;
    }
    if (changed) return out + text.substr(from);
  }
  return text;
}

void TimeStamps::Set(int i, uint32_t tick) {
  if (i >= 0 && i < kCount) stamps_[static_cast<size_t>(i)] = tick;
}

uint32_t TimeStamps::Get(int i) const { return i >= 0 && i < kCount ? stamps_[static_cast<size_t>(i)] : 0; }

int TimeStamps::Compare(int i, int j) const {
  if (i < 0 || j < 0 || i >= kCount || j >= kCount) return 0;
  const uint32_t a = stamps_[static_cast<size_t>(i)], b = stamps_[static_cast<size_t>(j)];
  // The stamps are unsigned, so they are compared directly; a difference would wrap instead of
  // turning negative.
  return a < b ? -1 : a > b ? 1 : 0;
}

std::vector<std::wstring> PropertyValuesOfTypes(const BvCmpnt& component, const uint32_t* types,
                                                size_t count) {
  std::vector<std::wstring> values;
  const BvCmpntProperty& root = component.PropertyRoot();
  for (BvCmpntProperty* p = root.NextInTree(&root); p; p = p->NextInTree(&root)) {
    if (std::find(types, types + count, p->typeId) == types + count) continue;
    const BvCmpntValue* value = component.FindPropertyValue(p->target);
    // A property without a value still adds an empty entry. Positions in the result thus count
    // every property of the given types, which keeps the index of the searches steady.
    values.push_back(value ? Utf8ToUtf16(value->data) : std::wstring());
  }
  return values;
}

namespace {

// To visit all matches, a caller passes the returned component and index back as start and
// startIndex. After a match at index 2 the search resumes at 3 in that component, and from 0 in
// each later one. When nothing matches, the result is null and index is -1.
template <class Match>
BvCmpnt* FindComponent(BvCmpnt* root, const uint32_t* types, size_t count, int32_t& index, BvCmpnt* start,
                       int32_t startIndex, Match match) {
  index = -1;
  if (!root) return nullptr;
  BvCmpnt* c = start ? start : root->NextInTree(root, true);
  int32_t first = start ? startIndex + 1 : 0;
  for (; c; c = c->NextInTree(root, true), first = 0) {
    const std::vector<std::wstring> values = PropertyValuesOfTypes(*c, types, count);
    for (size_t i = static_cast<size_t>(std::max(first, 0)); i < values.size(); ++i) {
      if (match(values[i])) {
        index = static_cast<int32_t>(i);
        return c;
      }
    }
  }
  return nullptr;
}

}  // namespace

BvCmpnt* FindComponentByChannel(BvCmpnt* root, uint32_t channel, int32_t& index, BvCmpnt* start,
                                int32_t startIndex) {
  const uint32_t types[] = {kAnalogueChannelType};
  return FindComponent(root, types, 1, index, start, startIndex, [channel](const std::wstring& value) {
    // Only the searched channel is masked: 0x1003 looks for a property that parses to 3. Empty
    // values are ruled out before parsing.
    return !value.empty() && ParseAdcRef(value) == (channel & 0xFFF);
  });
}

BvCmpnt* FindComponentByPort(BvCmpnt* root, PortRef port, int32_t& index, BvCmpnt* start,
                             int32_t startIndex) {
  return FindComponent(
      root, kPortTypes, std::size(kPortTypes), index, start, startIndex,
      [port](const std::wstring& value) { return PortRef::Contains(ParsePortRef(value), port); });
}

std::wstring ReplaceNonLatin1(const std::wstring& text) {
  std::wstring out = text;
  for (wchar_t& c : out)
    if (static_cast<uint32_t>(c) > 255) c = L'?';
  return out;
}

std::wstring WidenAscii(const std::string& text) {
  std::wstring out;
  out.reserve(text.size());
  // Going through unsigned char keeps bytes above 127 positive where char is signed: 0xE9 becomes
  // 233, not a negative value.
  for (char c : text) out += static_cast<wchar_t>(static_cast<unsigned char>(c));
  return out;
}

std::wstring LastErrorText() {
  char buffer[256] = {};
  // Read at once, before another library call can change errno.
  const int error = errno;
#if defined(__GLIBC__) && defined(_GNU_SOURCE)
  // The GNU strerror_r returns the text, which need not be in the buffer; the POSIX one returns a
  // status and fills the buffer.
  const char* text = strerror_r(error, buffer, sizeof buffer);
#else
  const char* text = strerror_r(error, buffer, sizeof buffer) == 0 ? buffer : "";
#endif
  return Utf8ToUtf16(text);
}

// A style outside 1 to 3 gives plain line comments. "a\nb" in style 0 becomes "// a" and "// b",
// each ended by CR LF whatever the input used.
std::wstring CommentBlock(const std::wstring& text, int style) {
  const bool block = style == 1 || style == 3;
  const bool banner = style == 2 || style == 3;
  const std::wstring rule(76, L'=');
  std::vector<std::wstring> lines;
  // The loop adds the last piece before it stops, so an empty text gives one empty line and a
  // final line break adds one more.
  for (size_t from = 0;;) {
    const size_t end = text.find(L'\n', from);
    std::wstring line = text.substr(from, end == std::wstring::npos ? std::wstring::npos : end - from);
    if (!line.empty() && line.back() == L'\r') line.pop_back();
    lines.push_back(line);
    if (end == std::wstring::npos) break;
    from = end + 1;
  }
  std::wstring out;
  if (block) {
    out += banner ? L"/*" + rule + L"\r\n" : L"/*\r\n";
    for (const std::wstring& line : lines) out += L" * " + line + L"\r\n";
    out += banner ? L" " + rule + L"*/\r\n" : L" */\r\n";
  } else {
    if (banner) out += L"//" + rule + L"\r\n";
    for (const std::wstring& line : lines) out += L"// " + line + L"\r\n";
    if (banner) out += L"//" + rule + L"\r\n";
  }
  return out;
}

}  // namespace bvdoc
