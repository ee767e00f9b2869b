#include "archive/dictionary/dictionary.h"

#include <gtest/gtest.h>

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
      {nullptr, "Ouvrir"},            // no hint: an entry with a hint scores 5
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

TEST_F(DictionaryTest, WideTextsConvertAtTheEdge) {
  dict_.AddPhrase("\xC3\x89" "diter", "", "Edit \xE2\x82\xAC");
  EXPECT_EQ(dict_.Translate(L"\u00c9diter"), L"Edit \u20ac");
}

}  // namespace
