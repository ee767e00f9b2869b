#include "archive/dictionary/dictionary.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

uint32_t Rotr1(uint32_t h) { return (h >> 1) | (h << 31); }

TEST(PhraseKeys, HashFollowsTheByteRule) {
  EXPECT_EQ(PhraseHash(""), 0xFFFFFFFFu);
  const uint32_t a = (Rotr1(0xFFFFFFFFu) ^ 'A') - 0x13EF0113u;
  EXPECT_EQ(PhraseHash("A"), a);
  // A byte above 0x7F enters sign-extended.
  const uint32_t high = (Rotr1(0xFFFFFFFFu) ^ 0xFFFFFFE9u) - 0x13EF0113u;
  EXPECT_EQ(PhraseHash("\xE9"), high);
  EXPECT_NE(PhraseHash("\xE9"), (Rotr1(0xFFFFFFFFu) ^ 0xE9u) - 0x13EF0113u);
  EXPECT_EQ(PhraseHash(std::string_view("ab\0cd", 5)), PhraseHash("ab"));  // ends at a zero byte
}

TEST(PhraseKeys, Normalisation) {
  struct Case {
    const char* text;
    const char* key;
  } cases[] = {
      {"  Open &File... ", "OPEN FILE"},
      {"OPEN FILE", "OPEN FILE"},
      {"Cancel", "CANCEL"},
      {"cancel.", "CANCEL"},
      {"Save && Exit", "SAVE & EXIT"},
      {"a, b; c", "A, B, C"},
      {"What? Now!", "WHAT. NOW"},
      {"\t\r\n", ""},
      {"&", ""},
      {"\xC3\xA9t\xC3\xA9", "\xC3\xA9T\xC3\xA9"},  // only ASCII letters change case
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(NormalisePhraseKey(c.text), c.key) << c.text;
}

TEST(PhraseKeys, BucketKey) {
  EXPECT_EQ(PhraseBucketKey(""), 0x7A000000u);
  const uint32_t k = PhraseBucketKey("OK");
  EXPECT_EQ(k & 0xFF, 2u);
  EXPECT_EQ((k >> 8) & 0xFF, uint32_t{'O'});
  EXPECT_EQ((k >> 16) & 0xFF, uint32_t{'K'});
  EXPECT_EQ(k >> 24, PhraseHash("OK") % 251);
  EXPECT_EQ(PhraseBucketKey(std::string(300, 'x')) & 0xFF, 255u);
  EXPECT_EQ(PhraseBucketKey("\xFF") & 0xFFFF, 0xFF01u);
}

class DictionaryTest : public ::testing::Test {
 protected:
  CDictionary dict_;
};

TEST_F(DictionaryTest, SameKeyDifferentHashIsNotReturned) {
  ASSERT_TRUE(dict_.AddPhrase("Cancel", "", "Annuler"));
  EXPECT_EQ(PhraseBucketKey(NormalisePhraseKey("cancel.")), PhraseBucketKey(NormalisePhraseKey("Cancel")));
  EXPECT_EQ(dict_.FindPhrase("cancel.", ""), nullptr);
  EXPECT_EQ(dict_.TranslateUtf8("Cancel"), "Annuler");
  EXPECT_EQ(dict_.Translate(L"Cancel"), L"Annuler");
}

TEST_F(DictionaryTest, FallBack) {
  dict_.AddPhrase("Yes", "", "Oui");
  EXPECT_EQ(dict_.Translate(L"Never added", L"", true), L"Never added");
  EXPECT_EQ(dict_.Translate(L"Never added", L"", false), L"");
  EXPECT_EQ(dict_.TranslateUtf8("Never added", "", false), "");
}

TEST_F(DictionaryTest, HintScoring) {
  dict_.AddPhrase("Open", "Menu File", "Ouvrir");
  dict_.AddPhrase("Open", "Dialog Button", "Ouvrir (bouton)");
  dict_.AddPhrase("Open", "", "Ouvert");
  struct Case {
    const char* hint;  // null: no hint at all
    const char* translation;
  } cases[] = {
      {"button", "Ouvrir (bouton)"},  // contained only in the second hint
      {"", "Ouvrir"},                 // an empty hint is in every hint: the first wins
      {"BUTTON", "Ouvert"},           // hints are stored lower-cased: exact text with an empty hint
      {"nowhere", "Ouvert"},
      {nullptr, "Ouvrir"},  // no hint: an entry with a hint scores 5
  };
  for (const auto& c : cases) {
    const PhraseEntry* e = dict_.FindPhrase("Open", c.hint);
    ASSERT_NE(e, nullptr) << (c.hint ? c.hint : "(none)");
    EXPECT_EQ(e->translation, c.translation) << (c.hint ? c.hint : "(none)");
  }
  EXPECT_EQ(dict_.Translate(L"Open", L"button"), L"Ouvrir (bouton)");
}

TEST_F(DictionaryTest, HashTwinIsReturnedOnlyWithoutExactText) {
  // Two texts with the same normalised key and the same phrase hash.
  const std::string a = "APPLiCationwIndow!", b = "APPLiCationwiNdow ";
  ASSERT_EQ(NormalisePhraseKey(a), NormalisePhraseKey(b));
  ASSERT_EQ(PhraseHash(a), PhraseHash(b));
  dict_.AddPhrase(a, "", "twin");
  EXPECT_EQ(dict_.TranslateUtf8(b), "twin");
  dict_.AddPhrase(b, "", "exact");
  EXPECT_EQ(dict_.TranslateUtf8(b), "exact");
  EXPECT_EQ(dict_.TranslateUtf8(a), "twin");
}

TEST_F(DictionaryTest, ScoresPreferExactTextThenHint) {
  dict_.AddPhrase("Run", "toolbar", "A");
  dict_.AddPhrase("Run", "", "B");
  // With hint "menu": first scores 1 (exact, hint not contained, not empty),
  // second scores 3 (exact, empty hint): 3 is preferred over 1.
  EXPECT_EQ(dict_.FindPhrase("Run", "menu")->translation, "B");
  // Without any hint: first scores 5 and is returned at once.
  EXPECT_EQ(dict_.FindPhrase("Run", nullptr)->translation, "A");
}

TEST_F(DictionaryTest, DuplicatesAreKeptAndFirstWins) {
  dict_.AddPhrase("Stop", "", "Arret");
  dict_.AddPhrase("Stop", "", "Halte");
  EXPECT_EQ(dict_.GetCount(), 2u);
  EXPECT_EQ(dict_.TranslateUtf8("Stop"), "Arret");
  std::vector<std::string> all;
  dict_.ForEach([&](const PhraseEntry& e) { all.push_back(e.translation); });
  EXPECT_EQ(all, (std::vector<std::string>{"Arret", "Halte"}));
  dict_.Clear();
  EXPECT_EQ(dict_.GetCount(), 0u);
  EXPECT_EQ(dict_.FindPhrase("Stop", ""), nullptr);
}

// The lookup as a walk over every phrase of the text's bucket, in the order
// added: what the index must answer.
const PhraseEntry* ScanPhrases(const CDictionary& dict, const std::string& text, const char* hint) {
  const uint32_t bucket = PhraseBucketKey(NormalisePhraseKey(text));
  const uint32_t h = PhraseHash(text);
  const PhraseEntry* first5 = nullptr;
  const PhraseEntry* by_score[7] = {};
  dict.ForEach([&](const PhraseEntry& e) {
    if (first5 || PhraseBucketKey(e.key) != bucket || e.hash != h) return;
    int score = e.text == text ? 1 : 0;
    if (hint) {
      if (e.hint.find(hint) != std::string::npos)
        score += 4;
      else if (e.hint.empty())
        score += 2;
    } else if (!e.hint.empty()) {
      score += 4;
    }
    if (score == 5)
      first5 = &e;
    else
      by_score[score] = &e;
  });
  if (first5) return first5;
  for (int score : {3, 1, 4, 2, 0})
    if (by_score[score]) return by_score[score];
  return nullptr;
}

TEST(DictionaryIndex, AnswersAsAWalkOverThePhrasesWould) {
  // Texts that share a bucket and a hash ("APPLiCation..."), texts of one
  // key, and hints that contain one another.
  const std::vector<std::string> texts = {
      "Open", "open", "Open ", "Save", "APPLiCationwIndow!", "APPLiCationwiNdow "};
  const std::vector<std::string> hints = {"", "menu file", "dialog button", "Button", "file"};
  const std::vector<const char*> asked = {nullptr, "", "button", "file", "menu", "nowhere"};
  std::mt19937 rng(7);
  for (int round = 0; round < 30; ++round) {
    CDictionary dict;
    const int phrases = 1 + int(rng() % 40);
    for (int i = 0; i < phrases; ++i)
      ASSERT_TRUE(
          dict.AddPhrase(texts[rng() % texts.size()], hints[rng() % hints.size()], std::to_string(i)));
    for (const std::string& text : texts)
      for (const char* hint : asked)
        EXPECT_EQ(dict.FindPhrase(text, hint), ScanPhrases(dict, text, hint))
            << "round " << round << ", " << text << " / " << (hint ? hint : "(none)");
  }
}

// `count` texts that are `text` after different runs of leading blanks: they
// share its key, and (blank runs of one length often lead to the same hash)
// one phrase hash among them.
std::vector<std::string> HashTwins(const std::string& text, size_t count) {
  const char blanks[4] = {' ', '\t', '\n', '\r'};
  std::map<uint32_t, std::vector<std::string>> byHash;
  for (uint32_t code = 0; code < (1u << 16); ++code) {
    std::string run;
    for (uint32_t c = code, i = 0; i < 8; ++i, c >>= 2) run += blanks[c & 3];
    std::vector<std::string>& texts = byHash[PhraseHash(run + text)];
    texts.push_back(run + text);
    if (texts.size() == count) return texts;
  }
  return {};
}

TEST(DictionaryIndex, TheHintsOfATextAndTheTwinsOfAHashAreBounded) {
  CDictionary dict;
  for (size_t i = 0; i < CDictionary::kMaxHintsPerText; ++i)
    ASSERT_TRUE(dict.AddPhrase("Open", "hint " + std::to_string(i), "x"));
  EXPECT_FALSE(dict.AddPhrase("Open", "one more", "x"));
  EXPECT_TRUE(dict.AddPhrase("Open", "hint 7", "again"));  // a hint it has already
  EXPECT_TRUE(dict.AddPhrase("Close", "one more", "x"));
  EXPECT_EQ(dict.GetCount(), CDictionary::kMaxHintsPerText + 2);
  EXPECT_EQ(dict.FindPhrase("Open", "hint 7")->translation, "x");

  const std::vector<std::string> twins = HashTwins("Open", CDictionary::kMaxTwinTexts + 1);
  ASSERT_EQ(twins.size(), CDictionary::kMaxTwinTexts + 1);
  CDictionary d2;
  for (size_t i = 0; i < CDictionary::kMaxTwinTexts; ++i) {
    ASSERT_EQ(NormalisePhraseKey(twins[i]), "OPEN");
    ASSERT_EQ(PhraseHash(twins[i]), PhraseHash(twins[0]));
    ASSERT_TRUE(d2.AddPhrase(twins[i], "", std::to_string(i)));
  }
  EXPECT_FALSE(d2.AddPhrase(twins.back(), "", "x"));
  EXPECT_TRUE(d2.AddPhrase(twins[3], "menu", "y"));  // a text it has already
  EXPECT_EQ(d2.TranslateUtf8(twins[3]), "3");
  EXPECT_EQ(d2.TranslateUtf8(twins.back()), "y");  // no exact text: the latest of the twins
}

TEST_F(DictionaryTest, WideTextsConvertAtTheEdge) {
  dict_.AddPhrase(
      "\xC3\x89"
      "diter",
      "", "Edit \xE2\x82\xAC");
  EXPECT_EQ(dict_.Translate(L"\u00c9diter"), L"Edit \u20ac");
}

}  // namespace
