/*
 * Tests how the program finds, loads and switches its language library, and that the English one
 * is complete. The fixture builds a program folder under the temporary profile root. From there
 * LanguageLibrary takes the code set in the options, loads the matching file, such as QuorDEDE.res
 * for DEDE, or falls back to ENGB, and the code in use ends up in the user's profile. Messages go
 * to a headless backend that keeps them, so a test can count and read them. The last two tests use
 * the build's English library itself, against the ids found in the sources and against a full read
 * of the same file.
 */
#include "ui/language/languages.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <regex>
#include <set>
#include <sstream>

#include "settings/options/appoptions.h"
#include "settings/profile_fixture.h"
#include "support/scoped_install.h"
#include "ui/language/library.h"
#include "uiseam/appmessagebox.h"
#include "uiseam/texts.h"
#include "ui/uitest.h"

namespace {

namespace fs = std::filesystem;

// A program folder of its own: languages/QuorENGB.res (the build's) and,
// when asked, a German library whose string 20005 reads "ANFANG".
class LanguageTest : public TempProfileTest {
 protected:
  void SetUp() override {
    TempProfileTest::SetUp();
    uitest::App();
    app_dir_ = fs::path(m_root) / "program";
    fs::create_directories(app_dir_ / "languages");
    // A copy, since one test deletes and overwrites this file.
    fs::copy_file(uitest::EnglishLibraryPath(), app_dir_ / "languages" / "QuorENGB.res");
    installs_.Add(&SetMessageBoxBackend, &boxes_);
    installs_.Add(&bvui::SetResourceModule, &bvui::CurrentResourceModule);
    theAppOptions.ResetAll();
  }
  void TearDown() override {
    installs_.Clear();
    theAppOptions.ResetAll();
    TempProfileTest::TearDown();
  }
  std::wstring AppDir() const { return app_dir_.wstring() + L"/"; }
  void AddLibrary(const std::string& code, const std::string& begin_text) {
    bvsys::ResourceData data;
    data.strings[20005] = begin_text;
    // The temporary stream closes at the end of the statement, so the file is complete before a
    // test loads it.
    std::ofstream(app_dir_ / "languages" / ("Quor" + code + ".res"), std::ios::binary) << bvsys::WriteResourceFile(data);
  }
  // A null module and a missing id both give (none), so a failed lookup shows as a text that does
  // not match.
  static std::wstring TextOf(const bvui::ResourceModule* m, uint32_t id) {
    const std::wstring* t = m ? m->FindString(id) : nullptr;
    return t ? *t : L"(none)";
  }
  // The default "-" tells a missing entry from a recorded code.
  std::wstring Recorded() { return m_user->GetProfileString(bvui::kInfoSection, bvui::kCurrentLanguageEntry, L"-"); }

  fs::path app_dir_;
  HeadlessMessageBox boxes_;
  testsupport::InstallList installs_;
};

TEST_F(LanguageTest, StartUpLoaderPicksTheUsersLibraryOnlyWhenItExists) {
  AddLibrary("DEDE", "ANFANG");
  // A library outside the languages folder that a crafted code would reach.
  std::ofstream(app_dir_ / "Quorx.res", std::ios::binary) << bvsys::WriteResourceFile([] {
    bvsys::ResourceData d;
    d.strings[20005] = "ESCAPED";
    return d;
  }());
  // The user's code counts only with the override at 1 and only if its library is there; otherwise
  // ENGB is loaded and recorded. Codes with path parts count as missing too: joined plainly,
  // DEDE/../../Quorx would lead out of languages to the Quorx.res written above.
  struct Case {
    int override_lang;
    std::wstring user_code;
    std::wstring text;
    std::wstring recorded;
  } cases[] = {
      {0, L"DEDE", L"BEGIN", L"ENGB"},
      {1, L"DEDE", L"ANFANG", L"DEDE"},
      {1, L"FRFR", L"BEGIN", L"ENGB"},
      {1, L"../x", L"BEGIN", L"ENGB"},
      {1, L"../../program/x", L"BEGIN", L"ENGB"},
      {1, L"DEDE/../../Quorx", L"BEGIN", L"ENGB"},
      {1, L"", L"BEGIN", L"ENGB"},
  };
  for (const Case& c : cases) {
    theAppOptions.OverrideLang.Set(c.override_lang);
    theAppOptions.UserLangCode.Set(c.user_code);
    bvui::LanguageLibrary library(AppDir());
    std::wstring code;
    const bvui::ResourceModule* m = library.LoadLanguageDll(&code);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(TextOf(m, 20005), c.text) << c.user_code;
    EXPECT_EQ(code, c.recorded);
    EXPECT_EQ(Recorded(), c.recorded);
  }
  // Falling back is silent: no row may raise a message.
  EXPECT_TRUE(boxes_.Boxes().empty());
}

TEST_F(LanguageTest, WithoutAUsableDefaultLibraryStartUpEnds) {
  // One round has no file, the other a 12 byte file that cannot be used. The length is given
  // because the literal contains zero bytes, and a plain conversion would stop at the first.
  for (const std::string& bytes : {std::string(), std::string("BVRS\1\0\0\0\xff\xff\xff\xff", 12)}) {
    fs::remove(app_dir_ / "languages" / "QuorENGB.res");
    if (!bytes.empty()) std::ofstream(app_dir_ / "languages" / "QuorENGB.res", std::ios::binary) << bytes;
    boxes_.Clear();
    bvui::LanguageLibrary library(AppDir());
    EXPECT_FALSE(bvui::InstallLanguageLibrary(library));
    ASSERT_EQ(boxes_.Boxes().size(), 1u);
    EXPECT_EQ(boxes_.Boxes()[0].text, L"No resources could be found");
  }
}

TEST_F(LanguageTest, SwitchingInstallsTheLibraryOrSaysWhichIsMissing) {
  AddLibrary("DEDE", "ANFANG");
  bvui::LanguageLibrary library(AppDir());
  ASSERT_TRUE(bvui::InstallLanguageLibrary(library));
  EXPECT_EQ(LoadStringText(20005), L"BEGIN");

  library.SwitchLanguage(L"DEDE");
  EXPECT_EQ(LoadStringText(20005), L"ANFANG");
  EXPECT_EQ(library.Code(), L"DEDE");
  EXPECT_EQ(Recorded(), L"DEDE");

  // A failed switch names the code in a box and changes nothing: the texts, Code() and the profile
  // entry stay with DEDE.
  library.SwitchLanguage(L"XXYY");
  ASSERT_EQ(boxes_.Boxes().size(), 1u);
  EXPECT_EQ(boxes_.Boxes()[0].text, L"No resources for <XXYY> could be found");
  EXPECT_EQ(LoadStringText(20005), L"ANFANG");  // the module in use stays
  EXPECT_EQ(library.Code(), L"DEDE");
  EXPECT_EQ(Recorded(), L"DEDE");

  // An empty code leaves the texts and the recorded code alone.
  library.SwitchLanguage(L"");
  EXPECT_EQ(LoadStringText(20005), L"ANFANG");
  EXPECT_EQ(Recorded(), L"DEDE");
}

// Numbers above 255 or below zero give 0, and so does 3, which would fit but is not a known one.
// -238 is not taken as 238.
TEST_F(LanguageTest, CharacterSetOutsideTheKnownNumbersBecomesZero) {
  struct Case {
    int stored, result;
  } cases[] = {{300, 0}, {-1, 0}, {-238, 0}, {255, 255}, {238, 238}, {0, 0}, {77, 77}, {3, 0}};
  for (const Case& c : cases) {
    theAppOptions.CharSet.Set(c.stored);
    EXPECT_EQ(bvui::ValidateCharSet(), c.result) << c.stored;
    // The corrected number must be in the profile as well; 12345 would mean that no entry was
    // found.
    EXPECT_EQ(m_user->GetProfileInt(L"Options", L"CharSet", 12345), c.result);
  }
}

// Every string id the program's sources use has an English text. Ids are
// collected without knowing the code: every number from 20001 to 21999 in
// a source (calls, id constants, id tables, comments that name an id),
// except lines that name a template, control or button id and the option
// catalogue's values, plus the document strings; and every id of the text
// catalogue header once there is one.
TEST(EnglishLibraryTest, EveryStringIdOfTheSourcesHasAnEnglishText) {
  std::set<uint32_t> ids = {120, 266, 7124};
  // The pattern has no lookbehind, so group 1 takes the character before and the id is group 2.
  // The character after is only looked at, so both ids of 20005,20006 are found. Numbers inside
  // longer words or next to a dot do not match.
  const std::regex number(R"((^|[^\w.])(2[01]\d{3})(?![\w.]))");
  const std::regex skip(R"(Template|Control|Button|BV_OPTION_)");
  for (const auto& entry : fs::recursive_directory_iterator(BELVOR_SOURCE_DIR)) {
    const std::string ext = entry.path().extension().string();
    if (ext != ".h" && ext != ".cpp" && ext != ".inc") continue;
    std::ifstream in(entry.path());
    std::string line;
    // Files named textids or catalogue are read in full; elsewhere a line with a skip word is
    // passed over.
    const bool catalogue = entry.path().filename().string().find("textids") != std::string::npos ||
                           entry.path().filename().string().find("catalogue") != std::string::npos;
    while (std::getline(in, line)) {
      if (!catalogue && std::regex_search(line, skip)) continue;
      for (auto it = std::sregex_iterator(line.begin(), line.end(), number); it != std::sregex_iterator(); ++it) {
        const uint32_t id = static_cast<uint32_t>(std::stoul((*it)[2]));
        // The pattern also lets 20000 through, which is dropped here.
        if (id >= 20001 && id <= 21999) ids.insert(id);
      }
    }
  }
  // With a wrong source folder only the three ids set at the start would be checked, and the test
  // would prove little.
  ASSERT_GT(ids.size(), 100u);
  const bvui::ResourceModule* english = bvui::LoadResourceModule(uitest::EnglishLibraryPath());
  ASSERT_NE(english, nullptr);
  std::vector<uint32_t> missing;
  for (uint32_t id : ids)
    if (!english->FindString(id) || english->FindString(id)->empty()) missing.push_back(id);
  std::ostringstream list;
  for (uint32_t id : missing) list << id << ' ';
  EXPECT_TRUE(missing.empty()) << "ids without an English text: " << list.str();
}


// The library as the program maps it gives the same texts, tables and
// images as a full read of the file, each image decoded when first asked
// for, and the same image every time.
TEST(EnglishLibraryTest, MappedLibraryGivesWhatAFullReadGives) {
  uitest::App();  // cursors become pixmaps, which need the application
  std::string error;
  std::unique_ptr<bvui::ResourceModule> mapped = bvui::ResourceModule::Load(uitest::EnglishLibraryPath(), error);
  ASSERT_NE(mapped, nullptr) << error;
  std::ifstream in(uitest::EnglishLibraryPath(), std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  bvsys::ResourceData full;
  ASSERT_TRUE(bvsys::ReadResourceFile(bytes, full, error)) << error;
  // The loops below prove nothing on empty maps, and begin() further down needs an element.
  ASSERT_FALSE(full.bitmaps.empty());
  ASSERT_FALSE(full.pictures.empty());

  EXPECT_EQ(mapped->StringCount(), full.strings.size());
  EXPECT_EQ(mapped->Tables().toolbars.size(), full.toolbars.size());
  EXPECT_EQ(mapped->Tables().accelerators.size(), full.accelerators.size());
  EXPECT_EQ(mapped->Tables().dialogs.size(), full.dialogs.size());
  for (const auto& [id, items] : full.menus) {
    ASSERT_NE(mapped->FindMenu(id), nullptr) << id;
    EXPECT_EQ(mapped->FindMenu(id)->size(), items.size()) << id;
  }
  auto same = [](const bvgfx::CImage* a, const bvgfx::CImage& b) {
    if (!a || a->GetWidth() != b.GetWidth() || a->GetHeight() != b.GetHeight() || a->GetBPP() != b.GetBPP())
      return false;
    return bvui::ImageFromBitmap(*a) == bvui::ImageFromBitmap(b);
  };
  for (const auto& [id, image] : full.bitmaps) {
    EXPECT_TRUE(same(mapped->FindBitmap(id), image)) << "bitmap " << id;
    EXPECT_EQ(mapped->FindBitmap(id), mapped->FindBitmap(id)) << "decoded once";
  }
  for (const auto& [id, image] : full.pictures) EXPECT_TRUE(same(mapped->FindPicture(id), image)) << "picture " << id;
  for (const auto& [id, cursor] : full.cursors) EXPECT_NE(mapped->FindCursor(id), nullptr) << "cursor " << id;
  EXPECT_EQ(mapped->FindBitmap(1), nullptr);
  EXPECT_EQ(mapped->FindPicture(full.bitmaps.begin()->first + 100000), nullptr);

  // Asking for everything decodes every image as a full read does.
  const bvsys::ResourceData& all = mapped->Data();
  // Data() comes after the single lookups because it decodes everything, which would leave them
  // nothing to decode on demand.
  ASSERT_EQ(all.bitmaps.size(), full.bitmaps.size());
  ASSERT_EQ(all.pictures.size(), full.pictures.size());
  ASSERT_EQ(all.cursors.size(), full.cursors.size());
  for (const auto& [id, image] : full.pictures) EXPECT_TRUE(same(&all.pictures.at(id), image)) << id;
}

}  // namespace
