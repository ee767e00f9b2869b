#include "archive/dictionary/dictionary.h"

#include "base/text/convert.h"
#include "platform/sys/ascii.h"

namespace {

}  // namespace

uint32_t PhraseHash(std::string_view text) {
  uint32_t h = 0xFFFFFFFFu;
  for (char ch : text) {
    if (ch == 0) break;
    // The byte as a signed 8-bit value widened to 32 bits.
    const uint32_t b = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(ch)));
    h = ((h >> 1) | (h << 31)) ^ b;
    h -= 0x13EF0113u;
  }
  return h;
}

std::string NormalisePhraseKey(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool pending_space = false, ampersand = false;
  std::size_t end = 0;
  auto write = [&](char c) {
    if (pending_space) {
      out.push_back(' ');
      pending_space = false;
    }
    out.push_back(c);
  };
  for (char c : text) {
    switch (c) {
      case '\t': case '\n': case '\r': case ' ':
        ampersand = false;
        if (!out.empty()) pending_space = true;
        break;
      case '!': case '.': case '?':
        ampersand = false;
        write('.');
        break;
      case ',': case ';':
        ampersand = false;
        write(',');
        break;
      case '&':
        if (ampersand) write('&');
        ampersand = !ampersand;
        end = out.size();
        break;
      default:
        ampersand = false;
        write(bvsys::AsciiUpper(c));
        end = out.size();
        break;
    }
  }
  out.resize(end);
  return out;
}

uint32_t PhraseBucketKey(std::string_view key) {
  const uint32_t length = key.size() > 255 ? 255u : static_cast<uint32_t>(key.size());
  const uint32_t first = key.size() > 0 ? static_cast<uint8_t>(key[0]) : 0u;
  const uint32_t second = key.size() > 1 ? static_cast<uint8_t>(key[1]) : 0u;
  return length | (first << 8) | (second << 16) | ((PhraseHash(key) % 251u) << 24);
}

CDictionary& CDictionary::Instance() {
  static CDictionary instance;
  return instance;
}

bool CDictionary::AddPhrase(const std::string& text, const std::string& hint, const std::string& translation) {
  PhraseEntry entry;
  entry.text = text;
  entry.key = NormalisePhraseKey(text);
  entry.hint = bvsys::AsciiLowerText(hint);  // bytes of multibyte characters stay
  entry.translation = translation;
  entry.hash = PhraseHash(text);
  buckets_[PhraseBucketKey(entry.key)].push_back(std::move(entry));
  ++count_;
  return true;
}

const PhraseEntry* CDictionary::FindPhrase(const std::string& text, const char* hint) const {
  auto it = buckets_.find(PhraseBucketKey(NormalisePhraseKey(text)));
  if (it == buckets_.end()) return nullptr;
  const uint32_t h = PhraseHash(text);
  const PhraseEntry* by_score[7] = {};
  for (const PhraseEntry& e : it->second) {
    if (e.hash != h) continue;
    int score = e.text == text ? 1 : 0;
    if (hint) {
      if (e.hint.find(hint) != std::string::npos) score += 4;
      else if (e.hint.empty()) score += 2;
    } else if (!e.hint.empty()) {
      score += 4;
    }
    if (score == 5) return &e;
    by_score[score] = &e;
  }
  for (int score : {3, 1, 4, 2, 0})
    if (by_score[score]) return by_score[score];
  return nullptr;
}

std::string CDictionary::TranslateUtf8(const std::string& text, const std::string& hint, bool fallback) const {
  if (const PhraseEntry* e = FindPhrase(text, hint.c_str())) return e->translation;
  return fallback ? text : std::string();
}

std::wstring CDictionary::Translate(const std::wstring& text, const std::wstring& hint, bool fallback) const {
  const std::string hint8 = Utf16ToUtf8(hint);
  if (const PhraseEntry* e = FindPhrase(Utf16ToUtf8(text), hint8.c_str())) return Utf8ToUtf16(e->translation);
  return fallback ? text : std::wstring();
}

void CDictionary::Clear() {
  buckets_.clear();
  count_ = 0;
  language_.clear();
}
