/*
 * Checks when the rule table of the current target is loaded, kept, dropped or read again. The
 * loader's state is shared by the whole process, so the fixture clears it around every test and
 * gives each one a rule folder of its own. A test writes rule files, points the fake project at
 * one, calls the loader and then identifies the installed table by a probe rule. The last tests
 * hold a table, or read the current one on several threads, while others replace it.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/folders/directoryman.h"
#include "base/text/convert.h"
#include "expression/reformer/rule_loader.h"
#include "expression/reformer/template_expander.h"
#include "support/scoped_install.h"

namespace fs = std::filesystem;

namespace {

// The open project as the loader sees it.
class FakeProject : public bve::CodeGeneratorSource {
 public:
  // False stands for no open project and leaves the output untouched.
  bool GetGeneratorFile(std::wstring& file) override {
    ++asked;
    if (!hasDevice) return false;
    file = generator;
    return true;
  }
  bool hasDevice = true;
  std::wstring generator;
  int asked = 0;
};

// The two tables differ only in the text of "x", so expanding that rule tells which one is
// installed.
const char kRulesA[] = R"(<r><rule name="x" types="s" only="A"/></r>)";
const char kRulesB[] = R"(<r><rule name="x" types="s" only="B"/></r>)";
// The second rule's "consts" is two characters short of its three key positions.
const char kInvalid[] =
    R"(<r><rule name="x" types="s"/><rule name="+" args="2" types="sss" consts="1"/></r>)";

class RuleLoaderTest : public testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep test processes that run side by side out of each
    // other's folders.
    dir_ = fs::temp_directory_path() / ("bv_reformer_" + std::to_string(::getpid()) + "_" +
                                        testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_ / "rules");
    // A table left over from an earlier test would otherwise answer the first probe.
    FreeReformerRules();
    bve::SetReformerRuleFolder(Utf8ToUtf16((dir_ / "rules").string()));
  }
  // The loader lets go of the folder and the table before the files are removed.
  void TearDown() override {
    bve::SetReformerRuleFolder(L"");
    FreeReformerRules();
    fs::remove_all(dir_);
  }

  fs::path Put(const std::string& name, const std::string& bytes) {
    const fs::path path = dir_ / "rules" / name;
    // The old time must be taken before the write, as truncating the file changes it.
    const bool existed = fs::exists(path);
    const auto before = existed ? fs::last_write_time(path) : fs::file_time_type();
    // The unnamed stream closes at the end of this statement, so the bytes are written before the
    // file time is read below.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    // A rewrite within the clock's resolution must still show as a change.
    if (existed && fs::last_write_time(path) == before)
      fs::last_write_time(path, before + std::chrono::seconds(1));
    return path;
  }

  // The text that the rule "x" gives for a signed operand: which table is in.
  static std::wstring Probe() {
    // Holding the shared pointer keeps the table alive while the rule's text is copied out, even
    // if another thread replaces it.
    auto table = bve::CurrentReformerRules();
    if (!table) return L"<none>";
    const int32_t r = table->FindRule(L"x", 0, L"s00 ");
    return r < 0 ? L"<no rule>" : table->Rule(size_t(r)).only;
  }

  // Changes only what the project reports; the loader notices at its next request.
  void Target(const std::wstring& generator) {
    project_->hasDevice = true;
    project_->generator = generator;
  }

  fs::path dir_;
  std::shared_ptr<FakeProject> project_ = std::make_shared<FakeProject>();
  // Declared after project_ because it is built from it; being destroyed first, it also ends the
  // installation while the project still exists.
  testsupport::ScopedInstall installed_{&bve::SetCodeGeneratorSource, project_};
};

// The return value says whether a table is in place, not whether a file was read: without a
// project it is false at the start and true once a table has been loaded.
TEST_F(RuleLoaderTest, LoadsTheTargetsRulesOnceAndKeepsThemWhileNoProjectIsOpen) {
  project_->hasDevice = false;
  EXPECT_FALSE(LoadReformerRules());
  EXPECT_EQ(Probe(), L"<none>");

  const fs::path a = Put("a.xml", kRulesA);
  Target(L"a.xml");
  EXPECT_TRUE(LoadReformerRules());
  EXPECT_EQ(Probe(), L"A");
  EXPECT_EQ(FindRule(L"x", 0, L"s00 "), 0);

  // The same generator again: the table stays, the file is not read again.
  fs::remove(a);
  EXPECT_TRUE(LoadReformerRules());
  EXPECT_EQ(Probe(), L"A");

  // No document: nothing changes.
  project_->hasDevice = false;
  EXPECT_TRUE(LoadReformerRules());
  EXPECT_EQ(Probe(), L"A");
}

// A missing file is no exception, just a false result. The new generator name is recorded all the
// same, and the next request tries the file again without a change of target.
TEST_F(RuleLoaderTest, AnUnreadableFileLeavesNoTableForTheNewTargetAndIsTriedAgain) {
  Put("a.xml", kRulesA);
  Target(L"a.xml");
  ASSERT_TRUE(LoadReformerRules());

  Target(L"b.xml");  // not there yet
  EXPECT_FALSE(LoadReformerRules());
  EXPECT_EQ(Probe(), L"<none>") << "the old target's rules serve the new target";
  EXPECT_EQ(FindRule(L"x", 0, L"s00 "), -1);
  EXPECT_EQ(bve::CurrentReformerGenerator(), L"b.xml");

  Put("b.xml", kRulesB);
  EXPECT_TRUE(LoadReformerRules());
  EXPECT_EQ(Probe(), L"B");
}

TEST_F(RuleLoaderTest, AnInvalidFileInstallsNothingReportsTheRuleAndIsReadAgainWhenChanged) {
  Put("a.xml", kRulesA);
  Target(L"a.xml");
  ASSERT_TRUE(LoadReformerRules());

  Put("b.xml", kInvalid);
  Target(L"b.xml");
  std::wstring first;
  try {
    LoadReformerRules();
    FAIL() << "an invalid rule file loaded";
  } catch (const ReformerError& e) {
    first = e.Text();
  }
  // The report has to lead to the spot: file name, position of the rule counted from 1, and
  // attribute.
  EXPECT_NE(first.find(L"b.xml"), std::wstring::npos);
  EXPECT_NE(first.find(L"rule 2"), std::wstring::npos);
  EXPECT_NE(first.find(L"\"consts\""), std::wstring::npos);
  EXPECT_EQ(Probe(), L"<none>") << "a half-built or old table is in place";

  // Unchanged: the same report at every request.
  try {
    LoadReformerRules();
    FAIL();
  } catch (const ReformerError& e) {
    EXPECT_EQ(e.Text(), first);
  }

  // Mended: read again.
  Put("b.xml", kRulesB);
  EXPECT_TRUE(LoadReformerRules());
  EXPECT_EQ(Probe(), L"B");
}

// XML that does not parse is reported by the same exception type as a rule with a bad attribute.
TEST_F(RuleLoaderTest, MalformedXmlIsAnInvalidFile) {
  Put("bad.xml", "<r><rule name='x'></r>");
  Target(L"bad.xml");
  EXPECT_THROW(LoadReformerRules(), ReformerError);
  EXPECT_EQ(Probe(), L"<none>");
}

TEST_F(RuleLoaderTest, GeneratorNamesMustBePlainFileNames) {
  // A rule file outside the rule folder that a crafted name would reach.
  std::ofstream(dir_ / "outside.xml") << kRulesA;
  Put("a.xml", kRulesA);
  Target(L"a.xml");
  // A table is in place before the first bad name, so the probe also shows that a refused name
  // drops the old target's rules.
  ASSERT_TRUE(LoadReformerRules());
  for (const wchar_t* name :
       {L"../outside.xml", L"rules/../../outside.xml", L"..\\outside.xml", L"..", L".", L"/etc/passwd"}) {
    SCOPED_TRACE(Utf16ToUtf8(name));
    Target(name);
    EXPECT_THROW(LoadReformerRules(), ReformerError);
    EXPECT_EQ(Probe(), L"<none>");
  }
  // Two dots inside a longer name are allowed; a name that consists of dots is not. The embedded
  // null needs the explicit length 3, since the string would otherwise end after "a".
  EXPECT_TRUE(bve::IsPlainFileName(L"pic16.xml"));
  EXPECT_TRUE(bve::IsPlainFileName(L"a..b"));
  EXPECT_FALSE(bve::IsPlainFileName(std::wstring(L"a\0b", 3)));
  EXPECT_FALSE(bve::IsPlainFileName(L""));
}

TEST_F(RuleLoaderTest, RuleFilesLiveInASubfolderOfTheDataFolder) {
  bve::SetReformerRuleFolder(L"");
  const std::wstring data = CDirectoryMan::Instance().GetCommonDataFolder();
  // The folder depends on the machine, so its absence skips the test.
  if (data.empty()) GTEST_SKIP() << "no data folder here";
  EXPECT_EQ(bve::ReformerRuleFolder(), data + L"/reformer");
}

// A missing default file is an ordinary false result, and it is picked up once it appears.
TEST_F(RuleLoaderTest, WithoutAGeneratorTheDefaultFileIsReadWhenPresent) {
  Target(L"");
  EXPECT_FALSE(LoadReformerRules());
  EXPECT_EQ(Probe(), L"<none>");
  Put("reformer.xml", kRulesA);
  EXPECT_TRUE(LoadReformerRules());
  EXPECT_EQ(Probe(), L"A");
}

TEST_F(RuleLoaderTest, AHeldTableOutlivesReloadsAndFree) {
  Put("a.xml", kRulesA);
  Put("b.xml", kRulesB);
  Target(L"a.xml");
  ASSERT_TRUE(LoadReformerRules());
  // The expander shares ownership of its table. The rule index found next belongs to that table
  // and is used with this expander alone.
  bve::TemplateExpander compile(bve::CurrentReformerRules());
  const int32_t rule = compile.FindRuleFor(L"x", L"s00 ", {});
  ASSERT_GE(rule, 0);

  Target(L"b.xml");
  ASSERT_TRUE(LoadReformerRules());
  FreeReformerRules();
  EXPECT_EQ(Probe(), L"<none>");
  // The compile that began under the first table still expands by it.
  EXPECT_EQ(compile.ExpandRule(rule, L"s00 ", {}).m_text, L"A");
}

// Compiles on several threads read rules while another thread switches the
// target back and forth; no table may vanish under a reader (run under the
// thread sanitizer as well).
TEST_F(RuleLoaderTest, ReloadsWhileOtherThreadsCompile) {
  Put("a.xml", kRulesA);
  Put("b.xml", kRulesB);
  Target(L"a.xml");
  ASSERT_TRUE(LoadReformerRules());
  // The readers poll this flag, so it has to be set before the joins or they would wait forever.
  std::atomic<bool> stop{false};
  std::atomic<int> wrong{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 3; ++t) {
    readers.emplace_back([&] {
      while (!stop.load()) {
        bve::TemplateExpander compile(bve::CurrentReformerRules());
        // A reader that met a missing table would get an empty text, which counts as wrong just
        // like a mixed one.
        const std::wstring text = compile.ExpandNamedRule(L"x", L"s00 ", {}).m_text;
        if (text != L"A" && text != L"B") ++wrong;
      }
    });
  }
  // Starts at "b.xml" while "a.xml" is loaded and then alternates, so all 200 calls change the
  // target.
  for (int i = 0; i < 200; ++i) bve::LoadReformerRulesFor(i % 2 ? L"a.xml" : L"b.xml");
  stop = true;
  for (std::thread& t : readers) t.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
