// The build-tool settings records and the view placement records: their
// archive forms and the lookups by platform.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "platform/sys/folders.h"
#include "ui/shell/records.h"
#include "uiseam/appmessagebox.h"

namespace {

using bvshell::CompilerSettings;
using bvshell::ViewPlacement;

// Stores what `store` writes into an element "<name>" and gives the text.
template <class F>
std::string Stored(const char* name, F&& store) {
  // The file is made empty first to get a path of its own; the archive then opens that path for
  // storing.
  const std::string path = bvsys::WriteUniqueFile(bvsys::TempFolder() + "/bv_records_", ".xml", "");
  EXPECT_FALSE(path.empty());
  {
    CBvArchive ar;
    ar.EnableFileAccess();
    EXPECT_TRUE(ar.Open(path, CBvArchive::kStore));
    {
      // The inner scope destroys the block before Close runs, and the file is read once the
      // archive itself is gone.
      CBvArchiveBlock block(ar, name);
      store(ar);
    }
    ar.Close();
  }
  std::ifstream in(path, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  bvsys::RemoveFile(path);
  return text;
}

// The argument carries on the opening tag, so it has to supply the attributes, the closing ">" and
// the children. "title='T'><viewer/>" becomes "<root><tool title='T'><viewer/></tool></root>".
CompilerSettings LoadSettings(const std::string& xml) {
  CBvArchive ar;
  EXPECT_TRUE(ar.AttachBuffer(("<root><tool " + xml + "</tool></root>").c_str(), CBvArchive::kLoad));
  CBvArchiveBlock block(ar, "tool");
  CompilerSettings s;
  // Values other than the defaults go in first, so that a field Serialize clears can be told from
  // one it leaves alone.
  s.configureEnabled = s.sourceViewerEnabled = true;
  s.configure = s.sourceViewer = s.compiler = {L"old", L"old"};
  s.Serialize(ar);
  return s;
}

TEST(CompilerSettingsRecord, LoadsWhatIsThereAndClearsTheOptionalTools) {
  const CompilerSettings full = LoadSettings(
      "title='GCC' platform='SCADA*|PI?' language='C' path='/opt/gcc' selected='1'>"
      "<compiler exe='gcc' params='-c $(src)'/><linker exe='ld' params=''/><programmer exe='p' params='x'/>"
      "<configure enable='1' exe='cfg' params='-a'/>"
      "<viewer><source enable='1' exe='less' params='%f'/><asm exe='objdump' params='-d'/></viewer>");
  EXPECT_EQ(full.title, L"GCC");
  EXPECT_EQ(full.platform, L"SCADA*|PI?");
  EXPECT_TRUE(full.selected);
  EXPECT_EQ(full.compiler, (bvshell::ToolCommand{L"gcc", L"-c $(src)"}));
  EXPECT_TRUE(full.configureEnabled);
  EXPECT_EQ(full.sourceViewer.exe, L"less");
  EXPECT_EQ(full.asmViewer, (bvshell::ToolCommand{L"objdump", L"-d"}));

  // Without "configure" and "source" those tools are off and empty; an
  // absent "compiler" leaves the field as it was.
  const CompilerSettings bare = LoadSettings("title='T'><viewer/>");
  EXPECT_FALSE(bare.selected);
  EXPECT_FALSE(bare.configureEnabled);
  EXPECT_EQ(bare.configure, bvshell::ToolCommand{});
  EXPECT_FALSE(bare.sourceViewerEnabled);
  EXPECT_EQ(bare.sourceViewer, bvshell::ToolCommand{});
  EXPECT_EQ(bare.compiler.exe, L"old");
}

TEST(CompilerSettingsRecord, StoresEveryElementAfterTheWarningAndReadsBack) {
  // Storing a record shows a message box, so a recording backend takes its place. It is a local
  // object, which is why the previous backend is put back before the first ASSERT that could leave
  // the test.
  HeadlessMessageBox boxes;
  MessageBoxBackend* previous = SetMessageBoxBackend(&boxes);
  CompilerSettings s;
  s.title = L"Tool & <co>";
  s.platform = L"SCADA";
  s.compiler = {L"cc", L"-O2"};
  s.sourceViewerEnabled = true;
  std::string text = Stored("tool", [&](CBvArchive& ar) { s.Serialize(ar); });
  SetMessageBoxBackend(previous);
  ASSERT_EQ(boxes.Boxes().size(), 1u);
  EXPECT_EQ(boxes.Boxes()[0].text, L"Critical error");
  EXPECT_EQ(text.find("selected"), std::string::npos) << text;  // only when set
  for (const char* element : {"<compiler", "<linker", "<programmer", "<configure", "<viewer", "<source", "<asm"})
    EXPECT_NE(text.find(element), std::string::npos) << element;
  EXPECT_LT(text.find("<compiler"), text.find("<linker"));
  EXPECT_LT(text.find("<source"), text.find("<asm"));

  // Skips whatever precedes the element and the five characters of "<tool" itself. The body then
  // starts at the attributes and can be joined to a fresh "<root><tool".
  const std::string body = text.substr(text.find("<tool") + 5);
  CBvArchive ar;
  ASSERT_TRUE(ar.AttachBuffer(("<root><tool" + body).c_str(), CBvArchive::kLoad)) << text;
  CBvArchiveBlock block(ar, "tool");
  CompilerSettings back;
  back.Serialize(ar);
  // Compares the whole record, so the "&" and "<co>" in the title must survive being written to
  // XML and read again.
  EXPECT_EQ(back, s);
}

TEST(CompilerSettingsRecord, LookupsByPlatform) {
  auto make = [](const wchar_t* title, const wchar_t* platform, bool selected) {
    CompilerSettings s;
    s.title = title;
    s.platform = platform;
    s.selected = selected;
    return s;
  };
  const std::vector<CompilerSettings> list = {make(L"A", L"PIC*", false), make(L"B", L"SCADA|ARM*", false),
                                              make(L"C", L"ARM*", true), make(L"D", L"*", false)};
  // ARM7 matches both B, through the second of its "|" alternatives, and C; C wins because it is
  // selected, although B comes first. PIC16 matches A and D, neither selected, and the earlier one
  // is taken. Matching minds the case: "scada" misses B and falls through to the "*" of D. An
  // empty platform gives 0.
  struct Case {
    const wchar_t* platform;
    int index;
  } cases[] = {{L"", 0}, {L"SCADA", 1}, {L"ARM7", 2}, {L"PIC16", 0}, {L"AVR", 3}, {L"scada", 3}};
  for (const Case& c : cases) EXPECT_EQ(bvshell::FindCompilerSettingsForPlatform(list, c.platform), c.index) << c.platform;
  // When nothing matches the result is 0 as well, so an index of 0 does not prove a match.
  EXPECT_EQ(bvshell::FindCompilerSettingsForPlatform({make(L"X", L"PIC", false)}, L"AVR"), 0);
  EXPECT_EQ(bvshell::GetCompilerSettingsForPlatform(list, L"ARM9").title, L"C");
  // An empty list has no first entry to fall back on, so the lookup throws instead of returning a
  // record.
  EXPECT_THROW(bvshell::GetCompilerSettingsForPlatform({}, L"ARM9"), std::invalid_argument);
  // Title and platform are compared without regard to case, and the selected flag is not compared:
  // C is selected in the list but not here. Both texts must match in the same entry; title C with
  // the platform of A gives -1.
  EXPECT_EQ(make(L"c", L"arm*", false).IndexIn(list), 2);
  EXPECT_EQ(make(L"C", L"PIC*", false).IndexIn(list), -1);
}

TEST(ViewPlacementRecord, ReadsEveryViewInOrderAndRoundTrips) {
  {
    CBvArchive ar;
    ASSERT_TRUE(ar.AttachBuffer("<root><layout/></root>", CBvArchive::kLoad));
    CBvArchiveBlock layout(ar, "layout");
    EXPECT_EQ(bvshell::ReadViewPlacements(ar), nullptr);
  }
  HeadlessMessageBox boxes;
  MessageBoxBackend* previous = SetMessageBoxBackend(&boxes);
  std::string text = Stored("layout", [](CBvArchive& ar) {
    for (int i = 0; i < 3; ++i) {
      ViewPlacement v;
      v.type = i;
      v.name = L"view " + std::to_wstring(i);
      v.mode = 2;
      // Byte 0 is left alone here, yet the checks below expect 44 in it. Byte 8 differs from view
      // to view, so a mix-up of their order would show.
      v.placement[8] = static_cast<uint8_t>(0xA0 + i);
      v.zoom = 150;
      v.scrollX = -5;
      v.scrollY = 7;
      // The top bit is set, so the value does not fit a signed 32-bit integer and would show a
      // conversion that loses it.
      v.flags = 0x80000001u;
      CBvArchiveBlock block(ar, "view");
      v.Serialize(ar);
    }
  });
  SetMessageBoxBackend(previous);
  // One box for each of the three views stored.
  EXPECT_EQ(boxes.Boxes().size(), 3u);
  CBvArchive ar;
  ASSERT_TRUE(ar.AttachBuffer(("<root>" + text.substr(text.find("<layout")) + "</root>").c_str(), CBvArchive::kLoad))
      << text;
  CBvArchiveBlock layout(ar, "layout");
  const std::unique_ptr<ViewPlacement> list = bvshell::ReadViewPlacements(ar);
  int count = 0;
  // The views form a chain in which each one owns the next, so list must outlive the walk. The
  // counter doubles as the expected type and name number, which ties the chain to the order in the
  // file.
  for (const ViewPlacement* v = list.get(); v; v = v->next.get(), ++count) {
    EXPECT_EQ(v->type, count);
    EXPECT_EQ(v->name, L"view " + std::to_wstring(count));
    EXPECT_EQ(v->placement[0], 44);
    EXPECT_EQ(v->placement[8], 0xA0 + count);
    EXPECT_EQ(v->scrollX, -5);
    EXPECT_EQ(v->flags, 0x80000001u);
  }
  EXPECT_EQ(count, 3);
}

TEST(ViewPlacementRecord, APlacementOfAnotherLengthIsNotTaken) {
  CBvArchive ar;
  ASSERT_TRUE(ar.AttachBuffer("<root><layout><view type='4' placement='0102'/></layout></root>", CBvArchive::kLoad));
  CBvArchiveBlock layout(ar, "layout");
  const std::unique_ptr<ViewPlacement> list = bvshell::ReadViewPlacements(ar);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->type, 4);
  // "0102" stands for two bytes. Had they been copied, bytes 0 and 1 would hold 1 and 2; 44 and 0
  // show that the field kept its own content, while the type of the same view was still read.
  EXPECT_EQ(list->placement[0], 44);
  EXPECT_EQ(list->placement[1], 0);
}

}  // namespace
