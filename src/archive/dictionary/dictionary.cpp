/*
 * Files translation phrases and picks the best one for a text and a hint. AddPhrase numbers a
 * phrase by its place in phrases_, stores the entry in its bucket and notes only the number in the
 * texts_ index, as the first or last of its hint. FindPhrase rebuilds the same index key from the
 * text, lets ExactMatch or TwinMatch choose a number and turns that back into an entry. Filing and
 * lookup must therefore derive the key in the same way.
 */
#include "archive/dictionary/dictionary.h"

#include "base/text/convert.h"
#include "platform/sys/ascii.h"

namespace {}  // namespace

uint32_t PhraseHash(std::string_view text) {
  uint32_t h = 0xFFFFFFFFu;
  for (char ch : text) {
    if (ch == 0) break;
    // The byte as a signed 8-bit value widened to 32 bits.
    const uint32_t b = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(ch)));
    // Rotating before mixing in the byte makes the order of the bytes count; the unsigned
    // arithmetic may wrap. The text "a" gives 0xFFFFFF9E here and 0xEC10FE8B after the
    // subtraction, an empty text stays 0xFFFFFFFF.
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
      case '\t':
      case '\n':
      case '\r':
      case ' ':
        ampersand = false;
        // A blank is held back until something is written after it, which drops leading and
        // trailing blanks and folds a run into one.
        if (!out.empty()) pending_space = true;
        break;
      case '!':
      case '.':
      case '?':
        ampersand = false;
        write('.');
        break;
      case ',':
      case ';':
        ampersand = false;
        write(',');
        break;
      case '&':
        // A single ampersand writes nothing and the second of a pair writes one: "&Save" gives
        // "SAVE", "A && B" gives "A & B".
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
  // Cuts what follows the last ordinary character or ampersand: " &Save as... " has become "SAVE
  // AS..." with end at 7, which leaves "SAVE AS".
  out.resize(end);
  return out;
}

uint32_t PhraseBucketKey(std::string_view key) {
  const uint32_t length = key.size() > 255 ? 255u : static_cast<uint32_t>(key.size());
  const uint32_t first = key.size() > 0 ? static_cast<uint8_t>(key[0]) : 0u;
  const uint32_t second = key.size() > 1 ? static_cast<uint8_t>(key[1]) : 0u;
  // The remainder is at most 250, so it fits the top byte. For "OK" the lower three bytes are
  // 0x4B4F02.
  return length | (first << 8) | (second << 16) | ((PhraseHash(key) % 251u) << 24);
}

CDictionary& CDictionary::Instance() {
  static CDictionary instance;
  return instance;
}

bool CDictionary::AddPhrase(const std::string& text, const std::string& hint,
                            const std::string& translation) {
  PhraseEntry entry;
  entry.text = text;
  entry.key = NormalisePhraseKey(text);
  entry.hint = bvsys::AsciiLowerText(hint);  // bytes of multibyte characters stay
  entry.translation = translation;
  entry.hash = PhraseHash(text);
  const uint32_t bucket = PhraseBucketKey(entry.key);

  std::vector<TextGroup>& twins = texts_[(uint64_t(bucket) << 32) | entry.hash];
  TextGroup* group = nullptr;
  for (TextGroup& g : twins)
    if (g.text == text) group = &g;
  if (!group) {
    // A group made below has no hints yet, so the hint limit cannot refuse its first phrase and
    // leave an empty group behind.
    if (twins.size() >= kMaxTwinTexts) return false;
    group = &twins.emplace_back();
    group->text = text;
  }
  HintRun* run = nullptr;
  for (HintRun& r : group->hints)
    if (r.hint == entry.hint) run = &r;
  if (!run) {
    if (group->hints.size() >= kMaxHintsPerText) return false;
    run = &group->hints.emplace_back();
    run->hint = entry.hint;
  }

  const std::size_t number = phrases_.size();
  // Repeating a text with the same hint moves only last; first stays at the earliest phrase,
  // because the scoring needs both ends.
  if (run->first == kNone) run->first = number;
  run->last = number;
  if (entry.hint.empty()) {
    group->lastEmpty = number;
  } else {
    if (group->firstWithHint == kNone) group->firstWithHint = number;
    group->lastWithHint = number;
  }
  std::list<PhraseEntry>& list = buckets_[bucket];
  list.push_back(std::move(entry));
  // List nodes keep their address as the list grows, so this pointer holds until Clear.
  phrases_.push_back(&list.back());
  ++count_;
  return true;
}

// Scores of a phrase for a lookup: 1 for the exact text; with a hint, 4 when
// the phrase's hint contains it and 2 when the phrase has none; without a
// hint, 4 when the phrase has one. The first phrase scoring 5 wins, else the
// last phrase of the best score in the order 3, 1, 4, 2, 0. Phrases of the
// exact text always beat the others, so those decide alone when there are
// any.
std::size_t CDictionary::ExactMatch(const TextGroup& group, const char* hint) {
  // Without a hint, a phrase that has one scores 1 + 4 = 5 and the first such wins; the rest score
  // 1 and the last wins.
  if (!hint) return group.firstWithHint != kNone ? group.firstWithHint : group.lastEmpty;
  std::size_t first = kNone;
  // An empty but non-null hint is found in every stored hint, so the earliest phrase of the text
  // wins then.
  for (const HintRun& r : group.hints)
    if (r.first < first && r.hint.find(hint) != std::string::npos) first = r.first;
  if (first != kNone) return first;
  // Nothing scored 5: phrases without a hint score 3 and go before those with another hint, which
  // score 1.
  return group.lastEmpty != kNone ? group.lastEmpty : group.lastWithHint;
}

std::size_t CDictionary::TwinMatch(const std::vector<TextGroup>& twins, const char* hint) {
  auto later = [](std::size_t& best, std::size_t n) {
    // kNone is the largest size_t, so without this test it would pass for the newest number.
    if (n != kNone && (best == kNone || n > best)) best = n;
  };
  std::size_t hinted = kNone, empty = kNone, other = kNone;  // scores 4, 2 and 0
  for (const TextGroup& g : twins) {
    if (!hint) {
      later(hinted, g.lastWithHint);
      later(other, g.lastEmpty);
      continue;
    }
    for (const HintRun& r : g.hints) {
      if (r.hint.find(hint) != std::string::npos)
        later(hinted, r.last);
      else if (r.hint.empty())
        later(empty, r.last);
      else
        later(other, r.last);
    }
  }
  return hinted != kNone ? hinted : empty != kNone ? empty : other;
}

const PhraseEntry* CDictionary::FindPhrase(const std::string& text, const char* hint) const {
  const uint32_t bucket = PhraseBucketKey(NormalisePhraseKey(text));
  // The low word hashes the text as given, not its normalised key, so sharing a bucket is not
  // enough to be found here.
  auto it = texts_.find((uint64_t(bucket) << 32) | PhraseHash(text));
  if (it == texts_.end()) return nullptr;
  const TextGroup* exact = nullptr;
  for (const TextGroup& g : it->second)
    if (g.text == text) exact = &g;
  const std::size_t found = exact ? ExactMatch(*exact, hint) : TwinMatch(it->second, hint);
  return found == kNone ? nullptr : phrases_[found];
}

std::string CDictionary::TranslateUtf8(const std::string& text, const std::string& hint,
                                       bool fallback) const {
  // c_str() is never null, so an omitted hint is looked up as an empty one, not as no hint.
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
  // These point into the lists just freed, so both must go together; entries obtained from
  // FindPhrase earlier are invalid too.
  phrases_.clear();
  texts_.clear();
  count_ = 0;
  language_.clear();
}
