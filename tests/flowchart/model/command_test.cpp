/*
 * Checks what icons have in common: their defaults, the loading and storing of attributes, flags,
 * colours, heat, texts and interrupt passes. For loading, a small XML text is attached to an
 * archive, its command block is opened and Serialize fills a test icon, whose getters are then
 * compared with the expected values. Storing runs the other way through a temporary file that is
 * read back as text. Some state lives outside the icons, such as the highest hit count, the title
 * lookup counter and the list of collected interrupts, so the tests that use it reset it first.
 */
#include "flowchart/model/command.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <thread>

#include "base/text/convert.h"
#include "flowchart/model/treeman.h"
#include "model_fixture.h"

namespace flowtest {
namespace {

using IconTest = ModelTest;

// An icon that answers the interrupt passes with its title.
class PassIcon : public TestIcon<kIconInterrupt> {
 public:
  explicit PassIcon(const std::wstring& title) { SetTitle(title); }
  // The prefixes h and s tell the handler pass from the setup pass when both write into one list.
  void WriteInterruptHandlers(std::vector<std::wstring>& texts) override {
    texts.push_back(L"h " + GetTitle());
  }
  void WriteInterruptSetup(std::vector<std::wstring>& texts) override { texts.push_back(L"s " + GetTitle()); }
  // The arguments are ignored, as the test passes null for them; the title goes into the shared
  // list instead.
  void CollectInterrupts(bvflow::NameListModel*, const std::wstring&, CustomInterrupt*) override {
    collected.push_back(GetTitle());
  }
  // Shared by all icons of this class and kept between tests, so it has to be cleared before a
  // pass whose result is compared.
  static inline std::vector<std::wstring> collected;
};

// Loads the attributes of one "command" element into a plain test icon.
std::unique_ptr<TestCalc> LoadIcon(const std::string& attributes, uint32_t options = 0) {
  CBvArchive ar;
  const std::string xml = "<root><command " + attributes + "/></root>";
  // A fatal assertion cannot be used in a function that returns a value, so a failed attach is
  // reported and the function carries on.
  EXPECT_TRUE(ar.AttachBuffer(xml.c_str(), CBvArchive::kLoad)) << ar.GetLoadError();
  // Bit 0 of the options makes the load take safeid and Modified from the element; without it the
  // icon keeps its constructed id and ends unmodified.
  ar.SetFlags(~0u, options);
  auto icon = std::make_unique<TestCalc>();
  // The block has to be open while Serialize reads, since the attributes belong to that element.
  // An exception thrown during the load passes through to the caller, and the strict archive
  // checks rely on that.
  CBvArchiveBlock block(ar, "command");
  icon->Serialize(ar);
  return icon;
}

TEST_F(IconTest, NewIconDefaults) {
  TestCalc a;
  TestCalc b;
  EXPECT_NE(a.GetSafeId(), 0u);
  // Holds because the two icons are constructed back to back, with nothing between them drawing an
  // id.
  EXPECT_EQ(b.GetSafeId(), a.GetSafeId() + 1);
  EXPECT_EQ(a.GetTitle(), L"#20002");
  EXPECT_TRUE(a.GetFlag(kFlagModified, 0));
  EXPECT_TRUE(a.GetFlag(kFlagShowText, 0));
  EXPECT_EQ(a.GetTextOrigin(), (BvPoint{36, 0}));
  EXPECT_EQ(a.GetTextAreaSize(true), (BvSize{0, 0}));
  EXPECT_EQ(a.GetGenerationId(), -1);
  EXPECT_EQ(a.GetLoopId(false), -1);
  EXPECT_EQ(a.GetRect(), (BvRect{36, 200, 500, -200}));
  EXPECT_EQ(a.GetType(), kIconCalculation);  // what the machine reads
  EXPECT_EQ(uint32_t(a.GetId()), a.GetSafeId());
  // Changing the safe id also changes the id the machine reads; the two must not drift apart.
  a.SetSafeId(12345);
  EXPECT_EQ(a.GetId(), 12345);
}

TEST_F(IconTest, LoadsAttributes) {
  auto icon = LoadIcon(
      "title='T' comment='C' textshow='0' textmode='0x2' textarea='10,20,110,70' break='1' mark='1' "
      "disable='1' hide='1' ccode='x=1' customize='1' cmdcolor='0xFF' cmdcolor_sec='7' cmdAuto_color='1' "
      "cmdcustom_color='1' totalfolded='1' hiddenFromFold='1' safeid='99' Modified='1'");
  EXPECT_EQ(icon->GetTitle(), L"T");
  EXPECT_EQ(icon->GetComment(), L"C");
  EXPECT_FALSE(icon->GetFlag(kFlagShowText, 0));
  EXPECT_EQ(icon->GetTextMode(), 2);
  // The four numbers are left, top, right and bottom, not a position and a size: 10,20,110,70
  // gives the origin 10,20 and the size 110 - 10 = 100 by 70 - 20 = 50.
  EXPECT_EQ(icon->GetTextOrigin(), (BvPoint{10, 20}));
  EXPECT_EQ(icon->GetTextAreaSize(true), (BvSize{100, 50}));
  EXPECT_TRUE(icon->GetBreakpoint(0, nullptr));
  EXPECT_TRUE(icon->GetFlag(kFlagBookmark, 0));
  EXPECT_TRUE(icon->GetFlag(kFlagDisabled, 0));
  EXPECT_TRUE(icon->IsHidden());
  // Custom code is read and dropped, whatever the file held.
  EXPECT_EQ(icon->GetCustomCode(), L"");
  EXPECT_FALSE(icon->HasCustomCodeFlag());
  uint32_t primary = 0, secondary = 0;
  int32_t automatic = 0;
  icon->GetColours(primary, secondary, automatic);
  EXPECT_EQ(primary, 255u);
  EXPECT_EQ(secondary, 7u);
  EXPECT_EQ(automatic, 1);
  EXPECT_TRUE(icon->IsTotalFolded());
  EXPECT_TRUE(icon->IsHiddenFromFold());
  // Without option bit 0 the id stays the constructed one and modified is
  // cleared.
  EXPECT_NE(icon->GetSafeId(), 99u);
  EXPECT_FALSE(icon->GetFlag(kFlagModified, 0));

  // The same two attributes that were ignored above now count, because option bit 0 is set.
  auto withIds = LoadIcon("title='T' safeid='99' Modified='1'", 1);
  EXPECT_EQ(withIds->GetSafeId(), 99u);
  EXPECT_EQ(withIds->GetId(), 99) << "the machine counts the icon under its loaded id";
  EXPECT_TRUE(withIds->GetFlag(kFlagModified, 0));
}

TEST_F(IconTest, LoadEdgeValues) {
  // Text mode 1 is never kept.
  EXPECT_EQ(LoadIcon("title='T' textmode='1'")->GetTextMode(), 0);
  // Colours count only with the custom colour attribute.
  uint32_t primary = 1, secondary = 1;
  int32_t automatic = 0;
  // Both colours start at 1, so a 0 afterwards was written by GetColours and is not a leftover.
  LoadIcon("title='T' cmdcolor='0xFF'")->GetColours(primary, secondary, automatic);
  EXPECT_EQ(primary, 0u);
  // Numbers that do not parse read as 0.
  EXPECT_FALSE(LoadIcon("title='T' break='x'")->GetBreakpoint(0, nullptr));
  // The title is required in a strict archive.
  EXPECT_THROW(LoadIcon("comment='c'"), CBvArchiveException);
  // With option bit 0 the id and the modified flag are required too.
  EXPECT_THROW(LoadIcon("title='T'", 1), CBvArchiveException);
}

// What loading gives for every attribute with a default, as one record.
struct LoadedAttributes {
  std::wstring comment;
  bool showText, breakpoint, bookmark, disabled, hidden, totalFolded, hiddenFromFold;
  int32_t textMode;
  BvPoint origin;
  BvSize size;
  uint32_t primary, secondary;
  int32_t automatic;
  // The defaulted comparison takes in a newly added field by itself, but Snapshot and PrintTo have
  // to be extended by hand, or the field stays 0 in the record and is absent from failure
  // messages.
  bool operator==(const LoadedAttributes&) const = default;
};

LoadedAttributes Snapshot(TestCalc& icon) {
  LoadedAttributes a{};
  a.comment = icon.GetComment();
  a.showText = icon.GetFlag(kFlagShowText, 0);
  a.breakpoint = icon.GetBreakpoint(0, nullptr);
  a.bookmark = icon.GetFlag(kFlagBookmark, 0);
  a.disabled = icon.GetFlag(kFlagDisabled, 0);
  a.hidden = icon.IsHidden();
  a.totalFolded = icon.IsTotalFolded();
  a.hiddenFromFold = icon.IsHiddenFromFold();
  a.textMode = icon.GetTextMode();
  a.origin = icon.GetTextOrigin();
  // Passing true reads the size as stored. With false a small size such as 3 by 6 would come back
  // as 32 by 32 and hide what was loaded.
  a.size = icon.GetTextAreaSize(true);
  icon.GetColours(a.primary, a.secondary, a.automatic);
  return a;
}

// The test library finds this function through the namespace of its argument, so it must stay
// beside the struct; without it a failed comparison would print raw bytes. The comment is
// converted because the stream is a narrow one.
void PrintTo(const LoadedAttributes& a, std::ostream* os) {
  *os << "comment '" << Utf16ToUtf8(a.comment) << "' show " << a.showText << " break " << a.breakpoint << " mark "
      << a.bookmark << " disable " << a.disabled << " hide " << a.hidden << " folded " << a.totalFolded
      << " fold-hidden " << a.hiddenFromFold << " mode " << a.textMode << " area " << a.origin.x << ","
      << a.origin.y << " " << a.size.cx << "x" << a.size.cy << " colours " << a.primary << "/" << a.secondary
      << "/" << a.automatic;
}

TEST_F(IconTest, AttributesMissingPresentEmptyOrAsChildElements) {
  // Every attribute missing: the defaults.
  const LoadedAttributes defaults{L"", true, false, false, false, false, false, false, 0, {36, 0}, {0, 0}, 0, 0, 0};
  // Starts from a copy of the defaults, so a case names just the fields it expects to differ and
  // every other field is still compared.
  const auto with = [&](auto change) {
    LoadedAttributes a = defaults;
    change(a);
    return a;
  };
  struct Case {
    const char* what;
    std::string element;  // the command element's attributes and children
    bool childElements;   // read from an archive of child elements
    LoadedAttributes expected;
  };
  const Case cases[] = {
      {"all missing", "title='T'", false, defaults},
      {"present but empty reads 0", "title='T' textshow='' textarea='' break='' cmdcustom_color=''", false,
       with([](LoadedAttributes& a) {
         // An attribute that is present but empty does not fall back to its default: textshow
         // reads as 0 where a missing one means true, and the origin becomes 0,0 where a missing
         // area gives 36,0.
         a.showText = false;
         a.origin = {0, 0};
       })},
      {"names in any case, among unknown ones", "zzz='1' title='T' TEXTSHOW='0' Break='1' HiddenFromFold='1' q=''",
       false, with([](LoadedAttributes& a) {
         a.showText = false;
         a.breakpoint = true;
         a.hiddenFromFold = true;
       })},
      {"a few present", "title='T' comment='c' hide='1' cmdcolor='3' cmdcustom_color='1' textarea='1,2,4,8'", false,
       with([](LoadedAttributes& a) {
         a.comment = L"c";
         a.hidden = true;
         a.primary = 3;
         a.origin = {1, 2};
         // The size is again the difference of the corners: 4 - 1 = 3 and 8 - 2 = 6.
         a.size = {3, 6};
       })},
      {"an empty comment is none", "title='T' comment=''", false, defaults},
      {"as child elements",
       "><attribute class_type='title' value='T'/><attribute class_type='textshow' value='0'/>"
       "<attribute class_type='mark' value='1'/><attribute class_type='ccode' value='x = 1'/></command",
       true, with([](LoadedAttributes& a) {
         // The element text opens with the closing bracket of the tag, so here even the title
         // comes from a child. The ccode child leaves no trace in the record.
         a.showText = false;
         a.bookmark = true;
       })},
      {"child elements and attributes together",
       "title='T' disable='1'><attribute class_type='totalfolded' value='1'/></command", true,
       with([](LoadedAttributes& a) {
         a.disabled = true;
         a.totalFolded = true;
       })},
      {"own attributes alone in an archive of child elements",
       "title='T' break='1' cmdcolor='5' cmdcustom_color='1' totalfolded='1'",
       true, with([](LoadedAttributes& a) {
         // The archive option adds the children as a source and does not replace the element's own
         // attributes, which are read even when there are no children.
         a.breakpoint = true;
         a.primary = 5;
         a.totalFolded = true;
       })},
      {"\"attribute\" children of a plain archive are not attributes",
       "title='T'><attribute class_type='break' value='1'/></command", false, defaults},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CBvArchive ar;
    // An element with children brings its own closing tag without the last bracket, so it is
    // completed with "></root>". One with attributes alone, such as title='T', is closed in place
    // with "/></root>".
    std::string xml = "<root><command " + c.element + (c.element.ends_with("</command") ? "></root>" : "/></root>");
    ASSERT_TRUE(ar.AttachBuffer(xml.c_str(), CBvArchive::kLoad | (c.childElements ? unsigned(CBvArchive::kChildElements) : 0u)))
        << ar.GetLoadError();
    TestCalc icon;
    CBvArchiveBlock block(ar, "command");
    icon.Serialize(ar);
    EXPECT_EQ(icon.GetTitle(), L"T");
    EXPECT_EQ(Snapshot(icon), c.expected);
  }
}

TEST_F(IconTest, StoringShowsCriticalErrorAndWritesTheAttributes) {
  // The process id in the name keeps test processes running at the same time from writing to the
  // same file.
  const auto path =
      std::filesystem::temp_directory_path() / ("bv_icon_store_" + std::to_string(::getpid()) + ".xml");
  TestCalc icon;
  icon.SetTitle(L"T");
  icon.SetTextMode(1);
  icon.SetTextAreaSize({5, 0});
  icon.SetBreakpoint(true);
  icon.SetColours(0x102030, 0, 1);
  {
    CBvArchive ar;
    ar.EnableFileAccess();
    ASSERT_TRUE(ar.Open(path.string(), CBvArchive::kStore));
    {
      // The inner scope ends the block before the archive is closed, and the file is read after
      // both, when its text is complete.
      CBvArchiveBlock block(ar, "command");
      icon.Serialize(ar);
    }
    ar.Close();
  }
  std::ifstream in(path, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  std::filesystem::remove(path);
  ASSERT_EQ(boxes_.Boxes().size(), 1u);
  EXPECT_EQ(boxes_.Boxes()[0].text, L"Critical error");
  EXPECT_NE(text.find("title='T'"), std::string::npos) << text;
  EXPECT_EQ(text.find("textmode"), std::string::npos) << text;  // mode 1 is stored as 0
  // The area is written as corners again: the origin 36,0 plus the stored size 5,0 gives
  // 36,0,41,0. The width goes out as 5, not as the 32 that a small size can read as.
  EXPECT_NE(text.find("textarea='36,0,41,0'"), std::string::npos) << text;
  EXPECT_NE(text.find("break='1'"), std::string::npos) << text;
  EXPECT_NE(text.find("cmdAuto_color='1'"), std::string::npos) << text;
  // The secondary colour was given as 0, but with the automatic mark the lightened primary is
  // stored: 0x10, 0x20 and 0x30 each gain 100 and become 0x74, 0x84 and 0x94. The file holds the
  // number in decimal.
  EXPECT_NE(text.find("cmdcolor_sec='" + std::to_string(0x748494) + "'"), std::string::npos) << text;
  EXPECT_EQ(text.find("Modified"), std::string::npos) << text;
  EXPECT_FALSE(icon.GetFlag(kFlagModified, 0));  // cleared without option bit 0
}

// Counts the lookups of the default icon title and answers every id as the
// fixture's lookup does.
int g_titleLookups = 0;
std::wstring CountingText(uint32_t id) {
  if (id == txt::kIconTitle) ++g_titleLookups;
  return IdText(id);
}

// Icons made to be loaded do not look up the default title that their own
// replaces; one left with the default reads, edits and stores it as before.
TEST_F(IconTest, DefaultTitleIsLookedUpOnlyWhenRead) {
  ScopedStringLookup counting(&CountingText);
  // The counter is global, so it is set to 0 before the first icon is made.
  g_titleLookups = 0;
  std::vector<std::unique_ptr<TestCalc>> loaded;
  for (int i = 0; i < 50; ++i) loaded.push_back(LoadIcon("title='own " + std::to_string(i) + "'"));
  // This check has to come before any title is read. It covers construction and loading together,
  // as both happen inside LoadIcon.
  EXPECT_EQ(g_titleLookups, 0);
  EXPECT_EQ(loaded.back()->GetTitle(), L"own 49");

  TestCalc fresh;
  EXPECT_TRUE(fresh.GetFlag(kFlagModified, 0));
  EXPECT_EQ(fresh.GetTitle(), L"#20002");
  const auto path =
      std::filesystem::temp_directory_path() / ("bv_icon_default_" + std::to_string(::getpid()) + ".xml");
  {
    CBvArchive ar;
    ar.EnableFileAccess();
    ASSERT_TRUE(ar.Open(path.string(), CBvArchive::kStore));
    {
      CBvArchiveBlock block(ar, "command");
      fresh.Serialize(ar);
    }
    ar.Close();
  }
  std::ifstream in(path, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  std::filesystem::remove(path);
  // Storing writes out the looked up text, so the file carries a real title and not a gap.
  EXPECT_NE(text.find("title='#20002'"), std::string::npos) << text;
  fresh.SetTitle(L"renamed");
  EXPECT_EQ(fresh.GetTitle(), L"renamed");
  // The count is taken after the rename and compared after one more read, which shows that a title
  // once given is no longer looked up.
  const int lookups = g_titleLookups;
  EXPECT_EQ(fresh.GetTitle(), L"renamed");
  EXPECT_EQ(g_titleLookups, lookups);
}

TEST_F(IconTest, TextAreaSizeReadsSmallSizesAs32) {
  struct Case {
    BvSize stored, read;
  };
  // Widths and heights are treated separately, and values from 1 to 31 rise to 32. Zero, negative
  // numbers and 32 itself are given back as they are, so {31, 1} reads as {32, 32} while {-3, 40}
  // stays.
  const Case cases[] = {{{5, 0}, {32, 0}}, {{-3, 40}, {-3, 40}}, {{31, 1}, {32, 32}}, {{32, 0}, {32, 0}}};
  for (const Case& c : cases) {
    TestCalc icon;
    icon.SetTextAreaSize(c.stored);
    EXPECT_EQ(icon.GetTextAreaSize(false), c.read) << c.stored.cx << "," << c.stored.cy;
    EXPECT_EQ(icon.GetTextAreaSize(true), c.stored);
  }
}

TEST_F(IconTest, FlagsByKind) {
  TestCalc icon;
  icon.SetBreakpoint(true);
  EXPECT_TRUE(icon.GetFlag(kFlagBreakpoint, 0));
  EXPECT_FALSE(icon.GetFlag(kFlagBreakpoint, 1));
  for (int32_t kind : {5, 10, 11, 13, -1}) EXPECT_FALSE(icon.GetFlag(kind, 0)) << kind;
  icon.SetFlag(kFlagCurrent, true, false);
  EXPECT_TRUE(icon.GetFlag(kFlagCurrent, 0));
  EXPECT_FALSE(icon.GetFlag(kFlagCurrent, 1));

  // A compound icon holding the cursor reports it only with qualifier 1.
  PMGroupCmd group(L"m");
  group.SetFlag(kFlagCursor, true, false);
  EXPECT_FALSE(group.GetFlag(kFlagCursor, 0));
  EXPECT_TRUE(group.GetFlag(kFlagCursor, 1));

  // Setting a breakpoint while a run exists marks it in the run.
  document_.running = true;
  // The third argument of SetFlag arrives in the mark as notify, while SetBreakpoint marks without
  // it. The breakpoint set at the top of the test came before the run existed and left no mark, so
  // exactly two are expected.
  icon.SetFlag(kFlagBreakpoint, false, true);
  icon.SetBreakpoint(true);
  ASSERT_EQ(document_.marks.size(), 2u);
  EXPECT_TRUE(document_.marks[0].notify);
  EXPECT_FALSE(document_.marks[0].value);
  EXPECT_FALSE(document_.marks[1].notify);
  EXPECT_TRUE(document_.marks[1].value);
}

TEST_F(IconTest, UnreachableIcons) {
  struct Case {
    const char* what;
    void (*set)(PMCommand&);
  };
  const Case cases[] = {
      {"hidden by fold", [](PMCommand& c) { c.HideFromFold(true); }},
      {"in group", [](PMCommand& c) { c.SetInGroup(true, nullptr); }},
      {"placeholder", [](PMCommand& c) { c.SetPlaceholder(true); }},
  };
  for (const Case& c : cases) {
    TestCalc icon;
    // The cursor mark is set first, so the icon already holds it when it becomes unreachable, and
    // the flag must still read false.
    icon.SetCursorMark(true);
    c.set(icon);
    EXPECT_FALSE(icon.IsEditable()) << c.what;
    EXPECT_FALSE(icon.IsSelectable()) << c.what;
    EXPECT_FALSE(icon.GetFlag(kFlagVisible, 0)) << c.what;
    EXPECT_FALSE(icon.GetFlag(kFlagCursor, 1)) << c.what;
  }
  TestCalc hidden;
  hidden.SetHidden(true);  // "hide" takes no part
  EXPECT_TRUE(hidden.IsSelectable());
}

TEST_F(IconTest, ColoursAndHeat) {
  EXPECT_EQ(LightenColour(0x102030), 0x748494u);  // red 48, green 32, blue 16 -> 148, 132, 116
  EXPECT_EQ(LightenColour(0xFF9C9B), 0xFFFFFFu);  // 155, 156 and 255 all give 255
  // The top byte plays no part and is dropped. The three colour bytes are 0, and 0 + 100 is 0x64
  // in each.
  EXPECT_EQ(LightenColour(0xAB000000), 0x646464u);

  // The highest hit count is shared by all icons and heat is measured against it, so it is reset
  // before the test and again at the end to leave nothing behind for others.
  bve::CountedCommand::ResetMaxCount();
  TestCalc a, b;
  EXPECT_EQ(a.GetHeat(false), 0.0f);
  for (int i = 0; i < 1000; ++i) b.CountHit(false);
  for (int i = 0; i < 3; ++i) a.CountHit(false);
  // With a highest count of 1000, three hits would give 3 / 1000 * 255 = 0.765, but an icon that
  // was hit at all reads at least 1. After 500 hits the plain ratio holds: 500 / 1000 * 255 =
  // 127.5.
  EXPECT_EQ(a.GetHeat(false), 1.0f);
  EXPECT_EQ(a.GetHeat(true), 0.0f);
  for (int i = 0; i < 497; ++i) a.CountHit(false);
  EXPECT_FLOAT_EQ(a.GetHeat(false), 127.5f);
  a.ResetHitCounts();
  EXPECT_EQ(a.GetHeat(false), 0.0f);
  bve::CountedCommand::ResetMaxCount();
}

TEST_F(IconTest, IndentText) {
  struct Case {
    std::wstring text;
    int n;
    std::wstring out;
  };
  // Empty lines inside the text get no tabs, and a line break of either form is kept between
  // lines. An indent of 0 still trims the ends.
  const Case cases[] = {
      {L"a\n\nb", 1, L"\ta\n\n\tb"},
      // Line breaks at both ends are trimmed, whatever the indent.
      {L"\nx", 2, L"\t\tx"},
      {L"", 3, L""},
      {L"\n\r\n", 1, L""},
      {L"a\n", 0, L"a"},
      {L"\r\na\nb\n\n", 2, L"\t\ta\n\t\tb"},
      {L"a\r\nb", 1, L"\ta\r\n\tb"},
  };
  for (const Case& c : cases) {
    // IndentText changes its argument in place, so it works on a copy of the constant case.
    std::wstring t = c.text;
    IndentText(t, c.n);
    EXPECT_EQ(t, c.out);
  }
  EXPECT_EQ(MakeIndent(3), L"\t\t\t");
  EXPECT_EQ(MakeIndent(-1), L"");
}

TEST_F(IconTest, TypeResourceMap) {
  const auto& map = IconTypeResourceMap();
  EXPECT_EQ(map.at(16), 9678);
  EXPECT_EQ(map.at(-8), 9204);
  EXPECT_EQ(map.count(17), 0u);
  EXPECT_EQ(PMGroupCmd().GetTypeResourceId(), 9678);
}

TEST_F(IconTest, TextsAndValidatorFields) {
  TestCalc icon;
  icon.SetTitle(L"T");
  // Without a comment this selector gives a looked up text; once a comment is set, it gives the
  // comment itself.
  EXPECT_EQ(icon.GetDisplayText(3), L"#20558");
  icon.SetComment(L"note");
  EXPECT_EQ(icon.GetDisplayText(3), L"note");
  EXPECT_EQ(icon.GetDisplayText(0), L"label T");
  icon.SetCustomCode(L"x = 1");
  EXPECT_EQ(icon.GetCustomCode(), L"");

  // Stands in for the fields of a dialog: the icon adds its texts to the list, the test edits the
  // entries, and the icon takes them back in the same order, the title before the comment.
  class Checks : public bvflow::FieldChecks {
   public:
    void AddText(PMCommand*, int32_t selector, const std::wstring& text) override {
      entries.push_back({text, selector == 1 && text != L"T"});
    }
    bool AnyChecked() const override {
      for (const auto& e : entries)
        if (e.second) return true;
      return false;
    }
    bool TakeNext(std::wstring& text, bool& checked) override {
      // The empty list has to be turned away first, since the reads below would index past its
      // end.
      if (entries.empty()) return false;
      // The position stops at the end while last keeps the entry given out. With a single entry
      // the first call moves at from 0 to 1, and later calls return entry 0 again.
      if (at < entries.size()) last = at++;
      text = entries[last].first;
      checked = entries[last].second;
      return true;
    }
    std::vector<std::pair<std::wstring, bool>> entries;
    size_t at = 0, last = 0;
  };
  Checks checks;
  EXPECT_TRUE(icon.GetValidatorData(checks));
  ASSERT_EQ(checks.entries.size(), 2u);
  // The first entry is checked and the second is not, so the title is replaced while the comment
  // stays "note" although its entry holds another text.
  checks.entries[0] = {L"New", true};
  checks.entries[1] = {L"kept", false};
  icon.SetFlag(kFlagModified, false, false);
  EXPECT_TRUE(icon.ApplyValidatorData(checks));
  EXPECT_EQ(icon.GetTitle(), L"New");
  EXPECT_EQ(icon.GetComment(), L"note");
  EXPECT_TRUE(icon.GetFlag(kFlagModified, 0));

  // An exhausted list gives the entry taken last again.
  Checks one;
  one.entries = {{L"both", true}};
  icon.ApplyValidatorData(one);
  EXPECT_EQ(icon.GetTitle(), L"both");
  EXPECT_EQ(icon.GetComment(), L"both");
}

// The interrupt passes are asked of every icon by one walk of the tree; a
// compound icon does not pass them on to its branches, so an interrupt
// inside one is handled once.
TEST_F(IconTest, InterruptPassesReachEachIconOnceThroughTheWalk) {
  PMFlowline macro;
  macro.CreateBeginEnd(L"m", false);
  auto* outer = new TwoBranchIcon(L"m");
  auto* inner = new TwoBranchIcon(L"m");
  macro.InsertAfter(macro.GetFirst(), new PassIcon(L"top"));
  // The icon after the first one is the "top" icon just inserted, so the compound icon follows it.
  // The order of these insertions fixes the order the walk must report.
  macro.InsertAfter(macro.GetFirst()->GetNext(), outer);
  outer->GetBranch(0)->InsertAfter(outer->GetBranch(0)->GetFirst(), new PassIcon(L"nested"));
  outer->GetBranch(1)->InsertAfter(outer->GetBranch(1)->GetFirst(), inner);
  inner->GetBranch(1)->InsertAfter(inner->GetBranch(1)->GetFirst(), new PassIcon(L"deep"));

  std::vector<std::wstring> texts;
  PassIcon::collected.clear();
  // The compound icon is asked directly, with "nested" and "deep" somewhere inside it, and must
  // add nothing for them. If it passed the calls on, the walk would report those icons twice.
  outer->WriteInterruptHandlers(texts);
  outer->WriteInterruptSetup(texts);
  outer->CollectInterrupts(nullptr, L"", nullptr);
  EXPECT_TRUE(texts.empty());
  EXPECT_TRUE(PassIcon::collected.empty());

  struct AskEveryIcon : PMCmdTreeMan {
    std::vector<std::wstring> texts;
    int32_t VisitIcon(PMCommand* icon) override {
      icon->WriteInterruptHandlers(texts);
      icon->WriteInterruptSetup(texts);
      icon->CollectInterrupts(nullptr, L"", nullptr);
      return kContinue;
    }
  } walk;
  EXPECT_TRUE(walk.Walk(&macro, false));
  // The handler and setup texts alternate because both passes are put to one icon before the walk
  // moves on to the next.
  EXPECT_EQ(walk.texts,
            (std::vector<std::wstring>{L"h top", L"s top", L"h nested", L"s nested", L"h deep", L"s deep"}));
  EXPECT_EQ(PassIcon::collected, (std::vector<std::wstring>{L"top", L"nested", L"deep"}));
  macro.DeleteIcons();
}

TEST_F(IconTest, SafeIdsAreUniqueAcrossThreads) {
  // Every thread fills a list of its own, so the vectors need no lock and the id source is what
  // the threads share.
  std::vector<uint32_t> ids[4];
  std::vector<std::thread> threads;
  for (auto& list : ids)
    threads.emplace_back([&list] {
      for (int i = 0; i < 2000; ++i) list.push_back(PMCommand::NewSafeId());
    });
  // All threads must be joined before their lists are read and merged.
  for (auto& t : threads) t.join();
  std::vector<uint32_t> all;
  for (auto& list : ids) all.insert(all.end(), list.begin(), list.end());
  // Sorting the 8000 ids brings equal ones next to each other, so a single pass over neighbours
  // finds a duplicate.
  std::sort(all.begin(), all.end());
  EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
}

}  // namespace
}  // namespace flowtest
