// Dictionary files and interface languages read through the archive.
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "archive/container.h"
#include "archive/dictionary/dictionary.h"
#include "archive/dictionary/languages.h"
#include "base/text/convert.h"
#include "platform/sys/file.h"

namespace {

namespace fs = std::filesystem;

// A dictionary file: a compressed container whose description chunk holds
// the language block and whose second chunk holds the phrases.
std::string Container(const std::string& description, const std::string& body) {
  // SetChunkLimit is set before Begin, and Finish comes before Detach, so the returned string
  // holds the completed container and not a half-written one.
  CMemFile mem;
  CBvArchiveZlib writer;
  writer.SetChunkLimit(0);
  writer.Begin(&mem);
  writer.NewChunk(0x64657363);
  writer.Write(description.data(), description.size());
  writer.NewChunk(0x70687273);
  writer.Write(body.data(), body.size());
  writer.Finish();
  return mem.Detach();
}

// The extra text is pasted straight after the closing quote of dest, so it has to bring its own
// leading blank, as " charset=..." does.
std::string Phrases(const std::string& dest, const std::string& phrases, const std::string& extra = "") {
  return Container("<language source=\"ENGB\" dest=\"" + dest + "\"" + extra + "/>\n",
                   "<phrases>\n" + phrases + "</phrases>\n");
}

// Gives each test a folder of its own, with the process id and test name in its path, so that
// parallel runs do not see each other's files. The locations and the dictionary start out new as
// well, because gtest builds a fresh fixture object for each test.
class LanguageFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("bv_languages_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A killed run may have left a folder of the same name; its files would be scanned and counted
    // along with the new ones.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // The temporary stream closes at the end of the statement, so the content is on disk before a
  // scan starts. Writing a name again replaces the old content, which the loop in
  // BrokenFilesAreRefusedWithoutHarm relies on.
  void Write(const std::string& name, const std::string& content) {
    std::ofstream(dir_ / name, std::ios::binary) << content;
  }
  std::wstring Folder() const { return Utf8ToUtf16(dir_.string()); }
  std::wstring PathOf(const std::string& name) const { return Utf8ToUtf16((dir_ / name).string()); }

  fs::path dir_;
  CDictionaryLocations locations_;
  CDictionary dict_;
};

// The files for NLNL are well formed and have a bundle beside them, so only their name can keep
// them out. The FRFR file fails by its leading dot.
TEST_F(LanguageFolder, OnlyTheFiveNamesAreAccepted) {
  Write("QuorENGB.bvd", Phrases("engb", ""));
  Write("QuorENGB.res", "bundle");
  Write("QuorNLNL.bvd", Phrases("NLNL", ""));
  Write("QuorNLNL.res", "bundle");
  Write(".QuorFRFR.bvd", Phrases("FRFR", ""));
  fs::create_directory(dir_ / "QuorDEDE.bvd");  // a folder, not a file
  // The doubled slash at the end must not reach the stored paths: they are compared below with
  // paths joined by a single separator.
  ScanDictionaryFolder(Folder() + L"//", locations_);
  std::vector<CDictionaryLocations::File> files;
  locations_.CollectFiles(files);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].code, "ENGB");  // "dest" upper-cased
  EXPECT_EQ(files[0].path, PathOf("QuorENGB.bvd"));
  EXPECT_EQ(files[0].library, PathOf("QuorENGB.res"));
  ASSERT_EQ(BuildUiLanguageList(locations_), 1);
  EXPECT_EQ(GetUiLanguageCode(0), L"ENGB");
}

TEST_F(LanguageFolder, CharsetsAndLibraries) {
  // Charset text may be hexadecimal: 0x4E4 is 4*256 + 14*16 + 4 = 1252. The next file's "1252abc"
  // gives 1252 too, as reading stops at the first character that is no digit, and a block without
  // the attribute gives 0.
  Write("QuorENGB.bvd", Phrases("ENGB", "", " charset=\"0x4E4\""));
  Write("QuorFRFR.bvd", Phrases("FRFR", "", " charset=\"1252abc\""));
  Write("QuorFRFR.res", "bundle");
  Write("QuorDEDE.bvd", Phrases("DEDE", ""));
  ScanDictionaryFolder(Folder(), locations_);
  ASSERT_NE(locations_.Find("ENGB"), nullptr);
  EXPECT_EQ(locations_.Find("ENGB")->files[0].charset, 1252u);
  EXPECT_EQ(locations_.Find("ENGB")->files[0].library, L"");
  EXPECT_EQ(locations_.Find("FRFR")->files[0].charset, 1252u);
  EXPECT_EQ(locations_.Find("DEDE")->files[0].charset, 0u);
  // Only the language with a bundle is offered.
  ASSERT_EQ(BuildUiLanguageList(locations_), 1);
  // DEDE and ENGB were scanned as well but have no .res file, so FRFR takes index 0.
  EXPECT_EQ(GetUiLanguageCode(0), L"FRFR");
  EXPECT_EQ(GetUiLanguageCharset(0), 1252u);
}

TEST_F(LanguageFolder, DictionaryWithoutBundleStillLoads) {
  // The literal is split after \x96 because a hexadecimal escape takes in all hex digits that
  // follow, and the two letters f would become part of it. The bytes C3 96 are UTF-8 for U+00D6,
  // which the translation below returns.
  Write("QuorDEDE.bvd", Phrases("DEDE",
                                "  <phrase text=\"Open\" dest=\"\xC3\x96"
                                "ffnen\"/>\n"));
  ScanDictionaryFolder(Folder(), locations_);
  EXPECT_EQ(BuildUiLanguageList(locations_), 0);
  // The result is the number of files merged, here 1. Loading does not depend on the bundle that
  // the interface list asks for.
  EXPECT_EQ(locations_.LoadLanguage(L"DEDE", dict_), 1);
  EXPECT_EQ(dict_.GetLanguage(), "DEDE");
  EXPECT_EQ(dict_.Translate(L"Open"), L"\u00d6ffnen");
}

TEST_F(LanguageFolder, FilesOfOneLanguageMergeInOrder) {
  // The name says ENGB but the block says ITIT: a file is filed under the code in its content. By
  // name it sorts before QuorITIT.bvd, so its phrases are merged first.
  Write("QuorENGB.bvd", Phrases("ITIT", "  <phrase text=\"Open\" dest=\"Apri\"/>\n"));
  Write("QuorITIT.bvd", Phrases("ITIT",
                                "  <phrase text=\"Open\" dest=\"Aprire\"/>\n"
                                "  <phrase text=\"Close\" hint=\"Menu\" dest=\"Chiudi\"/>\n"));
  ScanDictionaryFolder(Folder(), locations_);
  const auto* list = locations_.Find("ITIT");
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->files.size(), 2u);
  EXPECT_EQ(list->files[0].path, PathOf("QuorENGB.bvd"));
  // Loading has to empty the dictionary first. The count below is 1 + 2 = 3 with both "Open"
  // phrases kept; a surviving "Stale" would make it 4.
  dict_.AddPhrase("Stale", "", "gone");
  EXPECT_EQ(locations_.LoadLanguage(L"ITIT", dict_), 2);
  EXPECT_EQ(dict_.GetCount(), 3u);
  EXPECT_EQ(dict_.Translate(L"Open"), L"Apri");  // the first file's phrase comes first
  // The hint is stored as "Menu" and asked for as "menu", so hints match without regard to case.
  EXPECT_EQ(dict_.Translate(L"Close", L"menu"), L"Chiudi");
  // A text without a phrase comes back unchanged, which here shows that the old phrase is gone.
  EXPECT_EQ(dict_.Translate(L"Stale"), L"Stale");
  // Codes compare exactly: nothing is loaded for a lower-case code.
  EXPECT_EQ(locations_.LoadLanguage(L"itit", dict_), 0);
  // A load that finds no files still clears what the previous load left.
  EXPECT_EQ(dict_.GetCount(), 0u);
}

// The first merge fixes the dictionary's language. A later file of another language must add
// nothing, so language and count stay as they were.
TEST_F(LanguageFolder, ForeignLanguageIsRefused) {
  Write("QuorDEDE.bvd", Phrases("DEDE", "  <phrase text=\"Yes\" dest=\"Ja\"/>\n"));
  Write("QuorFRFR.bvd", Phrases("FRFR", "  <phrase text=\"No\" dest=\"Non\"/>\n"));
  EXPECT_TRUE(MergePhraseFileAt(PathOf("QuorDEDE.bvd"), dict_));
  EXPECT_FALSE(MergePhraseFileAt(PathOf("QuorFRFR.bvd"), dict_));
  EXPECT_EQ(dict_.GetLanguage(), "DEDE");
  EXPECT_EQ(dict_.GetCount(), 1u);
  EXPECT_EQ(dict_.Translate(L"No"), L"No");

  CBvArchive archive;
  archive.EnableFileAccess();
  ASSERT_TRUE(archive.Open((dir_ / "QuorFRFR.bvd").string(), CBvArchive::kLoad));
  // MergePhraseFileAt reports the refusal as false, while MergePhraseFile on an open archive
  // throws; the message names the file's language first, then the dictionary's.
  try {
    dict_.MergePhraseFile(archive);
    ADD_FAILURE() << "no report";
  } catch (const CBvArchiveException& e) {
    EXPECT_EQ(e.GetMessage(), "Cannot merge language FRFR with DEDE");
  }
}

TEST_F(LanguageFolder, BrokenFilesAreRefusedWithoutHarm) {
  const std::string good = Phrases("FRFR", "  <phrase text=\"A\" dest=\"B\"/>\n");
  std::string flipped = good;
  // XOR with a nonzero mask is certain to change the byte, whatever the compressed data holds
  // there.
  flipped[flipped.size() / 2] ^= 0x55;
  // header_ok marks the case whose language block is readable although its phrases are not. The
  // binary case passes its length of 6 explicitly, since its first byte is zero and would
  // otherwise end the string.
  struct Case {
    const char* name;
    std::string content;
    bool header_ok = false;
  } cases[] = {
      {"empty", ""},
      {"truncated", good.substr(0, good.size() - 12)},
      {"corrupted", flipped},
      {"binary", std::string("\x00\xFF\xFE<\x01\x02", 6)},
      {"plain XML", "<root><language dest=\"FRFR\"/><phrases/></root>"},
      {"no language block", Container("<other/>", "<phrases/>")},
      {"no dest", Container("<language/>", "<phrases/>")},
      {"deep", Container(std::string(5000, '<'), "")},
      {"missing phrase text", Phrases("FRFR", "  <phrase dest=\"x\"/>\n"), true},
  };
  for (const auto& c : cases) {
    Write("QuorFRFR.bvd", c.content);
    // A new dictionary for each case keeps a language taken over from one file from deciding the
    // next.
    CDictionary dict;
    EXPECT_FALSE(MergePhraseFileAt(PathOf("QuorFRFR.bvd"), dict)) << c.name;
    EXPECT_EQ(dict.GetCount(), 0u) << c.name;
    // Both outputs start with values no failure may leave behind, so the checks below prove that
    // they are reset and not merely untouched.
    std::string code = "x";
    uint32_t charset = 9;
    const DictionaryFileState state = ReadDictionaryLanguage(PathOf("QuorFRFR.bvd"), code, charset);
    if (c.header_ok) {
      EXPECT_EQ(state, DictionaryFileState::kRead) << c.name;
      EXPECT_EQ(code, "FRFR") << c.name;
    } else {
      EXPECT_NE(state, DictionaryFileState::kRead) << c.name;
      EXPECT_EQ(code, "") << c.name;
      EXPECT_EQ(charset, 0u) << c.name;
    }
  }
  // A phrase that cannot be read ends the merge; the phrases before it stay.
  Write("QuorFRFR.bvd", Phrases("FRFR",
                                "  <phrase text=\"A\" dest=\"1\"/>\n  <phrase dest=\"x\"/>\n"
                                "  <phrase text=\"C\" dest=\"3\"/>\n"));
  EXPECT_FALSE(MergePhraseFileAt(PathOf("QuorFRFR.bvd"), dict_));
  EXPECT_EQ(dict_.TranslateUtf8("A"), "1");
  // The key itself comes back, so the phrase after the broken one was not merged.
  EXPECT_EQ(dict_.TranslateUtf8("C"), "C");
  EXPECT_FALSE(MergePhraseFileAt(PathOf("missing.bvd"), dict_));
}

TEST_F(LanguageFolder, UnreadableFilesAndMissingFolders) {
  Write("QuorENGB.bvd", "<root/>");  // plain XML cannot be opened as an archive: listed without a code
  Write("QuorENGB.res", "bundle");
  Write("QuorESES.bvd", Container("<phrases/>", ""));  // opened, but broken: left out
  ScanDictionaryFolder(Folder(), locations_);
  std::vector<CDictionaryLocations::File> files;
  locations_.CollectFiles(files);
  // Of the two .bvd files only the unopenable one is listed; QuorESES.bvd opens but has no
  // language block.
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].code, "");
  EXPECT_EQ(BuildUiLanguageList(locations_), 0);  // never offered without a code

  // Scanning a folder that does not exist must also drop the results of the scan before it.
  ScanDictionaryFolder(Folder() + L"/nowhere", locations_);
  files.clear();
  locations_.CollectFiles(files);
  EXPECT_TRUE(files.empty());
  EXPECT_EQ(locations_.LoadLanguage(L"ENGB", dict_), 0);
  // An index of 0 is also the answer for an empty list, so it does not prove that the language is
  // there.
  EXPECT_EQ(FindUiLanguageIndex(L"ENGB"), 0);
}

TEST_F(LanguageFolder, DictionariesInflateOnlyWhatTheyNeed) {
  // A description chunk of 2 MB (its language block followed by blanks) is
  // not read; the same language block alone is.
  Write("QuorFRFR.bvd", Container("<language dest=\"FRFR\"/>" + std::string(2u << 20, ' '), "<phrases/>"));
  Write("QuorDEDE.bvd", Container("<language dest=\"DEDE\"/>", "<phrases/>"));
  std::string code;
  uint32_t charset = 0;
  // The blanks alone are 2 * 1048576 = 2097152 bytes. The refusal counts as not opened, and the
  // code stays empty even though a valid block stands at the front.
  EXPECT_EQ(ReadDictionaryLanguage(PathOf("QuorFRFR.bvd"), code, charset), DictionaryFileState::kNotOpened);
  EXPECT_EQ(code, "");
  EXPECT_EQ(ReadDictionaryLanguage(PathOf("QuorDEDE.bvd"), code, charset), DictionaryFileState::kRead);
  EXPECT_EQ(code, "DEDE");
}

}  // namespace
