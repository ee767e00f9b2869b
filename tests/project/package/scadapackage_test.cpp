/*
 * Checks a package held in memory: its option list, its sections and the libraries it extracts.
 * ParseOptions turns text into ordered pairs; a section added under an index takes its names from
 * the key numbered one higher, and lookups by name go through those names. MeasureOptionText
 * counts pairs and names on the raw bytes and must agree with the parsed list, which random texts
 * test. The library tests follow a real shared object from its section to a file in the private
 * folder and on to a loaded module. The open package, the private folder and the state of
 * DllManager are shared by the process, so modules are released before the fixture takes package
 * and folder away.
 */
#include "project/package/scadapackage.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "package_fixture.h"
#include "project/package/packageformat.h"
#include "services/dll/dllmanager.h"
#include "settings/options/appoptions.h"

namespace {

namespace fs = std::filesystem;

using Options = std::vector<std::pair<std::wstring, std::wstring>>;

// Keeps the list's order and its duplicates, so a comparison catches a pair that was moved, merged
// or dropped.
Options OptionsOf(const ScadaPackage& p) {
  Options out;
  for (const auto& o : p.Options()) out.emplace_back(o.key, o.value);
  return out;
}

std::unique_ptr<SCADAMemFile> Mem(std::string_view bytes) { return std::make_unique<SCADAMemFile>(bytes); }

// Gives an empty string when the file cannot be opened; callers that need the bytes check for
// that.
std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class Package : public PackageTest {};

TEST_F(Package, OptionListPairs) {
  // Runs of ":" count as one separator and leading ones are skipped, so ":x" has the key "x" and
  // no value, and in "a:b:c" the third part is dropped. Empty stretches between ";" give no pair.
  const struct {
    const wchar_t* text;
    Options pairs;
  } cases[] = {
      {L"a:1;b:2", {{L"a", L"1"}, {L"b", L"2"}}},
      {L"novalue", {{L"novalue", L""}}},
      {L":x", {{L"x", L""}}},
      {L"a:b:c", {{L"a", L"b"}}},
      {L"a::b", {{L"a", L"b"}}},
      {L";;a:1;;;b:2;", {{L"a", L"1"}, {L"b", L"2"}}},
      {L"k:first;k:second", {{L"k", L"first"}, {L"k", L"second"}}},
      {L"", {}},
  };
  for (const auto& c : cases) {
    ScadaPackage p;
    p.ParseOptions(c.text);
    EXPECT_EQ(OptionsOf(p), c.pairs) << c.text;
    // The texts are plain ASCII, so narrowing them character by character loses nothing and the
    // measure sees the same list.
    const std::wstring_view text(c.text);
    EXPECT_EQ(ScadaPackage::MeasureOptionText(std::string(text.begin(), text.end())).pairs, c.pairs.size())
        << c.text;
  }
  ScadaPackage p;
  p.ParseOptions(L"k:first;k:second;Version:9;optionSpeed:12rpm;optionName:Tank 1");
  EXPECT_EQ(p.GetOption(L"k"), L"first");
  p.ParseOptions(L"k:third;late:1");  // appended: the first of a key still answers
  EXPECT_EQ(p.GetOption(L"k"), L"first");
  EXPECT_EQ(p.GetOption(L"late"), L"1");
  EXPECT_EQ(p.GetOption(L"K"), L"");
  EXPECT_FALSE(p.CheckVersion());  // "Version" is not "version"
  bool found = false;
  // Starts at a value no lookup here gives, so the checks show that the call wrote it.
  int32_t number = -1;
  p.GetIntOption(L"Speed", found, number);
  EXPECT_TRUE(found);
  // Digits at the front count and the rest is ignored: "12rpm" reads as 12.
  EXPECT_EQ(number, 12);
  // A failed lookup overwrites the result too: the 12 from the call before becomes 0, and below
  // the text "Tank 1" becomes empty.
  p.GetIntOption(L"speed", found, number);
  EXPECT_FALSE(found);
  EXPECT_EQ(number, 0);
  std::wstring text = L"x";
  p.GetStringOption(L"Name", found, text);
  EXPECT_TRUE(found);
  EXPECT_EQ(text, L"Tank 1");
  p.GetStringOption(L"Missing", found, text);
  EXPECT_FALSE(found);
  EXPECT_EQ(text, L"");
}

TEST_F(Package, ServesTheOptionSetAndTheDeviceLoader) {
  m_package->ParseOptions(L"optionSpeed:12rpm;optionSpeed:3;optionName:Tank");
  m_package->SetDeviceDescription(Mem("<description/>"));
  const bvsettings::PackageOptionSource& options = *m_package;
  int32_t speed = 0;
  // Of the two "optionSpeed" entries the first counts, so the result is 12 and not 3.
  EXPECT_TRUE(bvsettings::GetPackageIntOption(options, L"Speed", speed));
  EXPECT_EQ(speed, 12);
  std::wstring value;
  // Here the full key is asked for, prefix included, and its case matters.
  EXPECT_FALSE(options.FindOptionEntry(L"optionspeed", value));

  // The open package is the device loader's source; one that goes away is not.
  bvdev::DeviceDescriptionSource* source = bvdev::SetDeviceDescriptionSource(nullptr);
  EXPECT_EQ(source, m_package.get());
  // The setter returns the source it replaces, so asking with null also removed it. Without
  // putting it back, the null check after the reset would pass even if the package never withdrew
  // itself.
  bvdev::SetDeviceDescriptionSource(source);
  EXPECT_EQ(Text(static_cast<CMemFile*>(m_package->GetDeviceDescription())), "<description/>");
  m_package.reset();
  EXPECT_EQ(bvdev::SetDeviceDescriptionSource(nullptr), nullptr);
}

// After a successful load the document applies the package's options to
// the program's option set: AppOptions::ApplyPackageOptions(*package).
TEST_F(Package, ItsOptionsApplyToTheOptionSet) {
  m_package->ParseOptions(
      L"optionPnlDetail:3;optionPnlDetail:4;optionPnl3DBackImg:/srv/back.png;optionTemp1Name:Scope;"
      L"optionWebPort:3128");
  AppOptions options(nullptr);
  options.ApplyPackageOptions(*m_package);
  // The first of the two entries applies: 3, not 4.
  EXPECT_EQ(options.PnlDetail.Get(), 3);
  EXPECT_EQ(options.Pnl3DBackImg.Get(), L"/srv/back.png");
  EXPECT_EQ(options.Temp1Name.Get(), L"Scope");
  // The list asks for 3128 and the option still reads 80: a package does not get to set this one.
  EXPECT_EQ(options.WebPort.Get(), 80);
}

TEST_F(Package, TestDebugNeedsALowerCaseYesInTheOpenPackage) {
  // Without an open package the answer is no, rather than a read through a null pointer.
  ScadaPackage::SetCurrent(nullptr);
  EXPECT_FALSE(ScadaPackage::IsTestDebugEnabled());
  // The first "testdebug" pair decides, so "no" followed by "yes" stays off; key and value are
  // both compared with their case.
  const struct {
    const wchar_t* options;
    bool on;
  } cases[] = {{L"testdebug:yes", true},
               {L"testdebug:Yes", false},
               {L"testdebug:no;testdebug:yes", false},
               {L"TestDebug:yes", false},
               {L"", false}};
  for (const auto& c : cases) {
    ScadaPackage p;
    p.ParseOptions(c.options);
    ScadaPackage::SetCurrent(&p);
    EXPECT_EQ(ScadaPackage::IsTestDebugEnabled(), c.on) << c.options;
    // Withdrawn before p goes out of scope at the end of the round.
    ScadaPackage::SetCurrent(nullptr);
  }
}

TEST_F(Package, CountsAreTheLargestSectionNumbers) {
  // The highest number counts, not how many keys there are: comp1 and comp3 give 3. Leading zeros
  // are read over, a key without a number gives 0, and compdll keys do not count as components.
  // "comp-1" becomes 4294967295, a count that the loader then has to hold against the entry table.
  const struct {
    const wchar_t* options;
    uint32_t components, libraries;
  } cases[] = {
      {L"comp1:a;comp3:c", 3, 0}, {L"compdll2:x", 0, 2}, {L"comp2:a;compdll1:x;compdll5:y", 2, 5},
      {L"compx:a;comp:b", 0, 0},  {L"comp07:a", 7, 0},   {L"comp-1:a", 0xFFFFFFFFu, 0},
      {L"Comp9:a", 0, 0},
  };
  for (const auto& c : cases) {
    ScadaPackage p;
    p.ParseOptions(c.options);
    EXPECT_EQ(p.CountComponents(), c.components) << c.options;
    EXPECT_EQ(p.CountLibraries(), c.libraries) << c.options;
  }
}

TEST_F(Package, SectionNames) {
  // Empty pieces between bars are dropped, so "a||b|" gives a and b. A value with nothing but
  // bars, or an empty one, is kept whole as a single name, so the result is never an empty list.
  // "C?" stands for "C:", since a colon would end the value in the option list.
  const struct {
    const wchar_t* value;
    std::vector<std::wstring> names;
  } cases[] = {
      {L"a|b", {L"a", L"b"}}, {L"a||b|", {L"a", L"b"}}, {L"C?\\img\\x.png", {L"C:\\img\\x.png"}},
      {L"", {L""}},           {L"||", {L"||"}},
  };
  for (const auto& c : cases) EXPECT_EQ(bvpkg::SplitSectionNames(c.value), c.names) << c.value;

  ScadaPackage p;
  // Keys count from 1 and indexes from 0: the component added at 0 takes its names from comp1.
  // There is no comp2, so the component at 1 stays without names.
  p.ParseOptions(L"comp1:Valve|Tap;res1:C?\\img\\x.png;res2:img\\y.png;res3:img\\y.png");
  p.AddComponent(Mem("valve"), 0);
  p.AddComponent(Mem("nameless"), 1);
  p.AddResource(Mem("x"), 0);
  p.AddResource(Mem("y-first"), 1);
  p.AddResource(Mem("y-second"), 2);
  EXPECT_EQ(p.Components()[0].names, (std::vector<std::wstring>{L"Valve", L"Tap"}));
  EXPECT_TRUE(p.Components()[1].names.empty());
  EXPECT_EQ(Text(p.FindResource(L"C:\\img\\x.png")), "x");
  // res2 and res3 carry the same name; the lower index answers.
  EXPECT_EQ(Text(p.FindResource(L"img\\y.png")), "y-first");
  // Neither slashes nor letter case are evened out when a resource is looked up.
  EXPECT_EQ(p.FindResource(L"img/y.png"), nullptr);
  EXPECT_EQ(p.FindResource(L"IMG\\y.png"), nullptr);
  // A resource is handed out where its reader left it.
  CMemFile* y = p.FindResource(L"img\\y.png");
  char c;
  ASSERT_EQ(y->Read(&c, 1), 1u);
  // Unlike GetProjectData, which rewinds, a second lookup goes on at position 1. A reader that
  // needs the start must seek there itself.
  EXPECT_EQ(p.FindResource(L"img\\y.png")->GetPosition(), 1u);
}

// An option list is measured before it is converted: its pairs and, at
// least, the names its sections will answer to.
TEST_F(Package, OptionTextIsMeasuredOnItsBytes) {
  // The first text has six pairs. Its names are a and b, c, d and e, and n: six as well. The
  // "other" key adds none however many bars it has, while "res" counts although it has no number.
  const struct {
    std::string text;
    size_t pairs;
    uint64_t names;
  } cases[] = {
      {"version:1;comp1:a|b;compdll1:c;res1:d||e;other:x|y|z;res:n", 6, 6},
      {"res1:;comp2:||", 2, 2},                   // a value without names is one name
      {std::string("res1:a\0|b|c;k", 14), 2, 1},  // a zero byte ends the pair
      {";;;", 0, 0},
  };
  for (const auto& c : cases) {
    const ScadaPackage::OptionTextSize size = ScadaPackage::MeasureOptionText(c.text);
    EXPECT_EQ(size.pairs, c.pairs) << c.text;
    EXPECT_EQ(size.sectionNames, c.names) << c.text;
  }
}

// The list reads pairs the plain way, and the measure reads pairs and
// names as the list does once the text is converted: on texts made of the
// bytes that matter (separators, a zero byte, the letters of the section
// keys), its counts are those of the parsed options and of the names their
// values split into.
// The pairs of an option-list text, read the plain way: the runs between
// ";", each cut at its first zero character; the key is the first run of
// characters other than ":", the value the next one.
Options ReferencePairs(std::wstring_view text) {
  Options pairs;
  size_t pos = 0;
  // The bound takes in pos == size, so an empty text or one ending in ";" gets a last, empty round
  // that adds nothing; pos then passes the size and the loop ends.
  while (pos <= text.size()) {
    // Without a further ";" the search gives npos, which the minimum turns into the end of the
    // text.
    const size_t semicolon = std::min(text.find(L';', pos), text.size());
    std::wstring_view pair = text.substr(pos, semicolon - pos);
    pos = semicolon + 1;
    // Tested before the cut at the zero character. A stretch that starts with a zero is therefore
    // still a pair, with empty key and value, while ";;" gives none.
    if (pair.empty()) continue;
    pair = pair.substr(0, pair.find(L'\0'));
    std::wstring runs[2];
    size_t at = 0;
    // Two rounds, key then value. For "::a::b:c" the first takes "a" from 2 to 3, the second skips
    // to 5 and takes "b"; "c" is never looked at.
    for (std::wstring& run : runs) {
      // When no run is left, the minimum keeps the start at the end of the pair, so substr yields
      // an empty string instead of throwing.
      at = std::min(pair.find_first_not_of(L':', at), pair.size());
      const size_t stop = std::min(pair.find(L':', at), pair.size());
      run = std::wstring(pair.substr(at, stop - at));
      at = stop;
    }
    pairs.emplace_back(runs[0], runs[1]);
  }
  return pairs;
}

TEST_F(Package, OptionTextMeasureAgreesWithTheParsedList) {
  // An array of single characters without a closing zero, so sizeof is the number of choices and
  // the zero byte among them is one of those.
  const char alphabet[] = {';', ':', '|', '\0', 'c', 'o', 'm', 'p', 'r', 'e', 's', 'd', 'l', '1'};
  // The fixed seed gives the same texts on every run, so a failure can be repeated.
  std::mt19937 rng(52);
  for (int round = 0; round < 20000; ++round) {
    // Lengths run from 0 to 23, which includes the empty text.
    std::string text(rng() % 24, ' ');
    for (char& c : text) c = alphabet[rng() % sizeof alphabet];
    // Now and then a section key up front, so that names are counted often.
    if (round % 2) text.insert(0, round % 4 == 1 ? "res1:" : "comp2:");
    ScadaPackage p;
    // Each byte of the alphabet is ASCII and widens to the same character, so both sides read the
    // same text without a code page conversion.
    const std::wstring wide(text.begin(), text.end());
    p.ParseOptions(wide);
    ASSERT_EQ(OptionsOf(p), ReferencePairs(wide)) << testing::PrintToString(text);
    uint64_t names = 0;
    // The prefix alone makes a key count, with or without a number, and "comp" takes in the
    // "compdll" keys.
    for (const ScadaPackage::Option& o : p.Options())
      if (o.key.starts_with(L"comp") || o.key.starts_with(L"res"))
        names += bvpkg::SplitSectionNames(o.value).size();
    const ScadaPackage::OptionTextSize size = ScadaPackage::MeasureOptionText(text);
    ASSERT_EQ(size.pairs, p.Options().size()) << testing::PrintToString(text);
    ASSERT_EQ(size.sectionNames, names) << testing::PrintToString(text);
  }
}

// The count stops at the first pair or name past what a package holds, so
// that the loader names what it passed first.
TEST_F(Package, OptionTextMeasureStopsPastTheLimits) {
  auto repeat = [](const std::string& s, size_t n) {
    std::string out;
    out.reserve(s.size() * n);
    for (size_t i = 0; i < n; ++i) out += s;
    return out;
  };
  // With two names to a pair, 32768 components hold 65536 names, and pair 32769 is where the name
  // limit is passed, so the pair count stands at 32769. In the last case the pair past the limit
  // is res1: one of its two names is counted, and the "x" after it is not reached.
  const struct {
    const char* what;
    std::string text;
    size_t pairs;
    uint64_t names;
  } cases[] = {
      {"pairs", repeat(";a", 3 * bvpkg::kMaxOptionPairs), bvpkg::kMaxOptionPairs + 1, 0},
      {"names of one resource", "res1:" + repeat("a|", 3 * bvpkg::kMaxSectionNames), 1,
       bvpkg::kMaxSectionNames + 1},
      {"names of many components, before the pairs", repeat(";comp1:a|b", bvpkg::kMaxOptionPairs), 32769,
       bvpkg::kMaxSectionNames + 1},
      {"pairs with names that stay within", repeat(";k", bvpkg::kMaxOptionPairs) + ";res1:a|b;x",
       bvpkg::kMaxOptionPairs + 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Exact totals are compared because a count that ran on to the end would also be over the
    // limit, yet would give larger numbers.
    const ScadaPackage::OptionTextSize size = ScadaPackage::MeasureOptionText(c.text);
    EXPECT_EQ(size.pairs, c.pairs);
    EXPECT_EQ(size.sectionNames, c.names);
  }
}

TEST_F(Package, SectionsAreReadOnlyAndReleasedOneByOne) {
  ScadaPackage p;
  p.SetProjectData(Mem("<document/>"));
  p.AddComponent(Mem("c0"), 0);
  p.AddComponent(Mem("c1"), 1);
  p.AddLibrary(Mem("l0"), 0);
  CMemFile* file = nullptr;
  ASSERT_TRUE(p.GetProjectData(file));
  // Both ways to change a section, writing and cutting its length, must throw.
  EXPECT_THROW(file->Write("x", 1), CFileException);
  EXPECT_THROW(file->SetLength(0), CFileException);
  char c;
  // Moves the position to 1, so that the check after the next GetProjectData shows a rewind.
  file->Read(&c, 1);
  ASSERT_TRUE(p.GetProjectData(file));
  EXPECT_EQ(file->GetPosition(), 0u);  // rewound

  // Releasing empties the slot but does not close the gap: component 1 keeps its index, and slot 0
  // answers with null.
  p.ReleaseComponent(0);
  EXPECT_EQ(p.GetComponent(0), nullptr);
  EXPECT_EQ(Text(p.GetComponent(1)), "c1");
  // An index past the list throws, unlike a released slot. Two components make 2 the first bad
  // index; for the single library it is 1.
  EXPECT_THROW(p.ReleaseComponent(2), std::out_of_range);
  EXPECT_THROW(p.GetComponent(2), std::out_of_range);
  EXPECT_THROW(p.ReleaseLibrary(1), std::out_of_range);
  p.ReleaseProjectData();
  EXPECT_FALSE(p.GetProjectData(file));
  // The failed call set the pointer to null; it still held the released file's address before.
  EXPECT_EQ(file, nullptr);
  EXPECT_FALSE(p.GetDeviceDescription(file));

  // Gives Clear an option to remove, so that the sum below covers options as well as sections.
  p.ParseOptions(L"version:1");
  p.Clear();
  EXPECT_EQ(p.GetComponentCount() + p.GetLibraryCount() + p.GetResourceCount() + p.Options().size(), 0u);
}

// ---- libraries ----

class PackageLibraries : public PackageTest {
 protected:
  void SetUp() override {
    PackageTest::SetUp();
    m_lib = ReadBytes(BELVOR_TEST_DLL_PATH);
    // A fatal failure here keeps the test body from running with an empty library.
    ASSERT_FALSE(m_lib.empty());
  }
  void TearDown() override {
    // Comes before the base class, while the package and its folder still exist: releasing frees
    // the modules and has the package delete its files.
    DllManager::ReleaseAll();
    PackageTest::TearDown();
  }
  // Calls the test library's exported function, which shows that the module is really loaded and
  // not just that a handle came back. A lacking export gives -1.
  static int32_t Magic(bvsys::ModuleHandle module) {
    auto f = reinterpret_cast<uint32_t (*)()>(bvsys::GetProcAddress(module, "tl_magic"));
    return f ? static_cast<int32_t>(f()) : -1;
  }
  std::string m_lib;
};

TEST_F(PackageLibraries, ExtractedToThePrivateFolderAndLoaded) {
  m_package->ParseOptions(L"compdll1:motor.dll|Motor");
  m_package->AddLibrary(Mem(m_lib), 0);
  bvsys::ModuleHandle module = nullptr;
  ASSERT_TRUE(m_package->ExtractDll(L"motor.dll", &module)) << m_package->LastError();
  EXPECT_EQ(Magic(module), 0xC0FFEE);
  ASSERT_EQ(m_package->WrittenFiles().size(), 1u);
  // A copy of the path, needed after the file is deleted.
  const std::string written = m_package->WrittenFiles()[0];
  EXPECT_EQ(fs::path(written).parent_path(), fs::path(m_dir + "/libs"));
  struct stat st {};
  ASSERT_EQ(::stat(written.c_str(), &st), 0);
  // The mask leaves the permission bits: the owner may read and write, nobody else has access.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(m_package->GetLibrary(0), nullptr);  // the section gave up its bytes

  // Asked again, under its other name: the file written the first time.
  bvsys::ModuleHandle again = nullptr;
  // The section has already given up its bytes, so this can succeed only from the file on disk.
  ASSERT_TRUE(m_package->ExtractDll(L"Motor", &again)) << m_package->LastError();
  EXPECT_EQ(Magic(again), 0xC0FFEE);
  EXPECT_EQ(m_package->WrittenFiles().size(), 1u);
  // Each successful call handed out a handle of its own, so two are freed.
  bvsys::FreeLibrary(again);
  bvsys::FreeLibrary(module);

  EXPECT_FALSE(m_package->ExtractDll(L"motor", &module));  // names compare exactly
  // The variable still held the handle freed above; a failed call must not leave it there.
  EXPECT_EQ(module, nullptr);
  EXPECT_NE(m_package->LastError().find("no library"), std::string::npos);

  m_package->DeleteExtractedFiles();
  EXPECT_FALSE(fs::exists(written));
  EXPECT_EQ(m_package->WrittenFiles(), std::vector<std::string>{written});  // the list stays
  // Neither source is left: the section gave its bytes away and the written file was deleted. The
  // list entry alone does not bring the library back.
  EXPECT_FALSE(m_package->ExtractDll(L"motor.dll", &module));  // its file is gone
  EXPECT_FALSE(m_package->LastError().empty());

  // Clearing empties the list and deletes nothing.
  ScadaPackage other;
  other.ParseOptions(L"compdll1:motor.dll");
  other.AddLibrary(Mem(m_lib), 0);
  ASSERT_TRUE(other.ExtractDll(L"motor.dll", &module)) << other.LastError();
  bvsys::FreeLibrary(module);
  // Copied before Clear empties the list, which is what the path is read from.
  const std::string kept = other.WrittenFiles().at(0);
  other.Clear();
  EXPECT_TRUE(other.WrittenFiles().empty());
  EXPECT_TRUE(fs::exists(kept));
  fs::remove(kept);
}

TEST_F(PackageLibraries, ExistingFilesInTheFolderAreLeftAlone) {
  // Occupies two names that extraction might choose. It has to find a free one, and the contents
  // are compared afterwards to show that nothing was written over them.
  std::ofstream(m_dir + "/libs/0.dll") << "zero";
  std::ofstream(m_dir + "/libs/1.dll") << "one";
  m_package->ParseOptions(L"compdll1:a.dll");
  m_package->AddLibrary(Mem(m_lib), 0);
  bvsys::ModuleHandle module = nullptr;
  ASSERT_TRUE(m_package->ExtractDll(L"a.dll", &module)) << m_package->LastError();
  bvsys::FreeLibrary(module);
  const std::string written = fs::path(m_package->WrittenFiles().at(0)).filename();
  EXPECT_NE(written, "0.dll");
  EXPECT_NE(written, "1.dll");
  EXPECT_EQ(ReadBytes(m_dir + "/libs/0.dll"), "zero");
  EXPECT_EQ(ReadBytes(m_dir + "/libs/1.dll"), "one");
}

TEST_F(PackageLibraries, FirstListingSectionIsTakenAndForeignImagesAreRefused) {
  // The two letters that begin a Windows executable, filled up with zeros to 512 bytes; enough to
  // be told apart from other files that are not shared objects.
  std::string windows = "MZ";
  windows.resize(512, '\0');
  const struct {
    const char* what;
    std::string first, second;
    bool loads;
    const char* message;
  } cases[] = {
      {"shared object first", m_lib, windows, true, ""},
      {"Windows DLL first", windows, m_lib, false, "Windows"},
      {"not a library", "plain text", m_lib, false, "not a shared object"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScadaPackage p;
    // Both sections list the same name. The first one decides alone: when it cannot be loaded, the
    // call fails although the second holds a good library.
    p.ParseOptions(L"compdll1:x.dll;compdll2:x.dll");
    p.AddLibrary(Mem(c.first), 0);
    p.AddLibrary(Mem(c.second), 1);
    bvsys::ModuleHandle module = nullptr;
    EXPECT_EQ(p.ExtractDll(L"x.dll", &module), c.loads);
    // The empty message of the successful case is found in any text, so this line checks refusals
    // only.
    EXPECT_NE(p.LastError().find(c.message), std::string::npos) << p.LastError();
    EXPECT_EQ(module != nullptr, c.loads);
    // A refused image is turned down before anything is written to the folder.
    EXPECT_EQ(p.WrittenFiles().size(), c.loads ? 1u : 0u);
    bvsys::FreeLibrary(module);
    p.DeleteExtractedFiles();
  }
}

TEST_F(PackageLibraries, TheOpenPackageServesTheDllManager) {
  m_package->ParseOptions(L"compdll1:motor.dll");
  m_package->AddLibrary(Mem(m_lib), 0);
  // Nothing in this test hands the package to DllManager; being the open package has to be enough.
  EXPECT_EQ(DllManager::Package(), m_package.get());
  void* f = DllManager::Resolve(L"motor.dll", L"tl_magic");
  ASSERT_NE(f, nullptr) << DllManager::LastError();
  EXPECT_EQ(reinterpret_cast<uint32_t (*)()>(f)(), 0xC0FFEEu);
  // The path is copied while the list and the file are sure to be there.
  const std::string written = m_package->WrittenFiles().at(0);
  DllManager::ReleaseAll();  // frees the module, then the package deletes its files
  EXPECT_FALSE(fs::exists(written));
  EXPECT_EQ(DllManager::CacheSize(), 0u);

  // A package that goes away is no longer reachable.
  m_package.reset();
  EXPECT_EQ(ScadaPackage::Current(), nullptr);
  EXPECT_EQ(DllManager::Package(), nullptr);
}

}  // namespace
