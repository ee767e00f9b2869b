// The translation dictionary of interface texts that are not string
// resources: setting names, tree-style labels and the texts component
// macros pass to Language.Translate. It holds the phrases of the current
// interface language and answers the translation of a source text,
// optionally narrowed by a hint. Texts inside are UTF-8.
//
// Phrases are filed in buckets keyed by a normalised form of their text
// (case, blanks, accelerator marks and trailing punctuation folded away).
// Lookups go through an index of the texts: the phrases of one text are
// summed up by their distinct hints, so that a lookup never walks the
// phrases, however many share a text. A text takes at most
// kMaxHintsPerText distinct hints, and texts that differ but share a bucket
// and a phrase hash at most kMaxTwinTexts; phrases beyond are refused.
//
// No lock: the dictionary is filled on the interface thread while nothing
// translates, and only read afterwards.
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class CBvArchive;

// The phrase hash of an 8-bit text (up to its first zero byte).
uint32_t PhraseHash(std::string_view text);
// The normalised key of a UTF-8 source text.
std::string NormalisePhraseKey(std::string_view text);
// The 32-bit bucket key of a normalised key: length (capped at 255), first
// byte, second byte, phrase hash modulo 251, from the low byte up.
uint32_t PhraseBucketKey(std::string_view key);

struct PhraseEntry {
  std::string text;  // source text, as given
  std::string key;   // normalised key
  std::string hint;  // lower-cased
  std::string translation;
  uint32_t hash = 0;  // phrase hash of the source text
};

class CDictionary {
 public:
  static constexpr std::size_t kMaxHintsPerText = 256;
  static constexpr std::size_t kMaxTwinTexts = 16;

  static CDictionary& Instance();

  CDictionary() = default;
  virtual ~CDictionary() = default;
  CDictionary(const CDictionary&) = delete;
  CDictionary& operator=(const CDictionary&) = delete;

  // The translation of `text`; when there is none, the text itself with the
  // fall-back flag, else an empty text.
  std::wstring Translate(const std::wstring& text, const std::wstring& hint = std::wstring(),
                         bool fallback = true) const;
  std::string TranslateUtf8(const std::string& text, const std::string& hint = std::string(),
                            bool fallback = true) const;
  // The best entry for a text; `hint` null means no hint at all (which
  // scores differently from an empty hint).
  const PhraseEntry* FindPhrase(const std::string& text, const char* hint) const;
  // False when the text already has kMaxHintsPerText other hints, or its
  // bucket and hash kMaxTwinTexts other texts.
  bool AddPhrase(const std::string& text, const std::string& hint, const std::string& translation);
  // Removes every phrase and empties the language code.
  void Clear();

  const std::string& GetLanguage() const { return language_; }
  std::size_t GetCount() const { return count_; }

  // Merges one phrase file from an archive opened for loading. Errors (a
  // file of another language than the one merged already, a phrase that
  // cannot be filed, and every archive error) go through the archive: a
  // strict archive throws, ending the merge with the phrases read so far
  // kept. An archive opened for storing is refused: dictionaries are never
  // written.
  void MergePhraseFile(CBvArchive& archive);

  // Every entry: buckets in ascending key order, entries in insertion order.
  template <typename F>
  void ForEach(F&& f) const {
    for (const auto& [key, bucket] : buckets_)
      for (const auto& e : bucket) f(e);
  }

 private:
  static constexpr std::size_t kNone = SIZE_MAX;
  // The phrases of one hint of a text: the first and the last added (their
  // numbers in phrases_).
  struct HintRun {
    std::string hint;
    std::size_t first = kNone, last = kNone;
  };
  // The phrases of one source text.
  struct TextGroup {
    std::string text;
    std::vector<HintRun> hints;  // distinct hints, in the order of their first phrase
    std::size_t firstWithHint = kNone, lastWithHint = kNone, lastEmpty = kNone;
  };
  static std::size_t ExactMatch(const TextGroup& group, const char* hint);
  static std::size_t TwinMatch(const std::vector<TextGroup>& twins, const char* hint);

  std::string language_;
  std::map<uint32_t, std::list<PhraseEntry>> buckets_;
  std::vector<const PhraseEntry*> phrases_;  // in the order added
  // Texts by bucket key (high word) and phrase hash (low word).
  std::unordered_map<uint64_t, std::vector<TextGroup>> texts_;
  std::size_t count_ = 0;
};
