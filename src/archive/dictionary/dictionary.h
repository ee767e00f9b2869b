// The translation dictionary of interface texts that are not string
// resources: setting names, tree-style labels and the texts component
// macros pass to Language.Translate. It holds the phrases of the current
// interface language and answers the translation of a source text,
// optionally narrowed by a hint. Texts inside are UTF-8.
//
// Phrases are filed in buckets keyed by a normalised form of their text
// (case, blanks, accelerator marks and trailing punctuation folded away), so
// that a lookup only compares the few phrases of one bucket.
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

class CBvArchive;

// The phrase hash of an 8-bit text (up to its first zero byte).
uint32_t PhraseHash(std::string_view text);
// The normalised key of a UTF-8 source text.
std::string NormalisePhraseKey(std::string_view text);
// The 32-bit bucket key of a normalised key: length (capped at 255), first
// byte, second byte, phrase hash modulo 251, from the low byte up.
uint32_t PhraseBucketKey(std::string_view key);

struct PhraseEntry {
  std::string text;         // source text, as given
  std::string key;          // normalised key
  std::string hint;         // lower-cased
  std::string translation;
  uint32_t hash = 0;        // phrase hash of the source text
};

class CDictionary {
 public:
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
  std::string language_;
  std::map<uint32_t, std::list<PhraseEntry>> buckets_;
  std::size_t count_ = 0;
};
