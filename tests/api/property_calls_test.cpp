// The directory "Component.Property" on a loaded panel: values with their
// "::" paths, colours, copies, filters, list items and the pane flags.
#include <gtest/gtest.h>

#include <functional>
#include <string_view>

#include "base/lock/timedlock.h"
#include "base/text/convert.h"
#include "components/model/kinds.h"
#include "components/model/members.h"
#include "panel_calls.h"

namespace apitest {
namespace {

using rttest::CmpntText;

// panel: tank (Color, Level, Units, Mode, and the part "gauge" with Color)
// and lamp (Color, Level, and "Höhe" with a non-ASCII value).
class PropertyCalls : public PanelCalls {
 protected:
  void SetUp() override {
    PanelCalls::SetUp();
    CmpntText gauge{"gauge"};
    gauge.properties = {"Color=1", "Needle::Len=3"};
    CmpntText tank{"tank"};
    tank.properties = {"Color=1", "Level=10", "Units=0", "Mode=0", "gauge::Color=1"};
    tank.children = {gauge};
    CmpntText lamp{"lamp"};
    lamp.properties = {"Color=2", "Level=20", "H\xC3\xB6he=\xC3\xA9t\xC3\xA9"};
    Load({tank, lamp});
    tank_ = Find("panel.tank");
    gauge_ = Find("panel.tank.gauge");
    lamp_ = Find("panel.lamp");
    ASSERT_TRUE(tank_ && gauge_ && lamp_);
    ResetLists();
  }
  // "Units": a numeric list; "Mode": a text list.
  void ResetLists() {
    ScopedLock hold(man->TreeLock());
    BvCmpntProperty* units = tank_->FindPropertyForWriting(L"Units");
    units->typeId = 16;
    units->filter = L"001one\n002two\n010ten";
    tank_->FindPropertyForWriting(L"Mode")->filter = L" abAuto\n  xManual";
  }
  std::string Text(const wchar_t* path, std::vector<Arg> args) { return Call(path, nullptr, std::move(args)).ToString(); }
  bool Bool(const wchar_t* path, std::vector<Arg> args) {
    return Call(path, nullptr, std::move(args)).GetUnsigned(0, false) != 0;
  }
  std::wstring Filter(BvCmpnt* c, const wchar_t* name) {
    ScopedLock hold(man->TreeLock());
    return c->FindProperty(name)->filter;
  }

  BvCmpnt* tank_ = nullptr;
  BvCmpnt* gauge_ = nullptr;
  BvCmpnt* lamp_ = nullptr;
};

TEST_F(PropertyCalls, ValuesAreReadAndWrittenWithTheirPaths) {
  EXPECT_EQ(Text(L"Component.Property.GetValue", {H(tank_), "Level"}), "10");
  EXPECT_EQ(Text(L"Component.Property.GetValue", {H(tank_), "Nothing"}), "");
  EXPECT_EQ(Text(L"Component.Property.GetValue", {Arg::Handle(0), "Level"}), "");
  Call(L"Component.Property.SetValue", tank_, {"gauge", "Color", "77"});
  EXPECT_EQ(Stored(gauge_, "Color"), "77");
  EXPECT_EQ(Stored(tank_, "gauge::Color"), "77") << "the ancestor that shows the part's property follows";
  Call(L"Component.Property.SetValue", nullptr, {H(tank_), "gauge::Needle::Len", "9"});
  EXPECT_EQ(Stored(gauge_, "Needle::Len"), "9") << "written down the path";
  Call(L"Component.Property.SetValue", nullptr, {H(tank_), "NoSuch", "1"});
  EXPECT_EQ(Stored(tank_, "NoSuch"), "");
  // Any text, non-ASCII included, is stored as the script's UTF-8.
  Call(L"Component.Property.SetValue", nullptr, {H(lamp_), "Level", "\xC3\xA9t\xC3\xA9"});
  EXPECT_EQ(Stored(lamp_, "Level"), "\xC3\xA9t\xC3\xA9");
}

// Reads repeated on the same component and name answer what a fresh
// lookup by the wide name answers, whatever changed in between: properties
// added, renamed and removed, values written, the component deleted.
TEST_F(PropertyCalls, RepeatedReadsFollowEveryChangeOfTheProperties) {
  const uint32_t tank = tank_->GetHandle();
  const auto fresh = [&](const char* name) {
    ScopedLock hold(man->TreeLock());
    BvCmpnt* c = CmpntFromHandle(tank);
    const BvCmpntValue* v = c ? c->FindPropertyValue(Utf8ToUtf16(name)) : nullptr;
    return v ? v->data : std::string();
  };
  const auto rename = [&](const wchar_t* from, const wchar_t* to) {
    ScopedLock hold(man->TreeLock());
    ASSERT_TRUE(tank_->RenameProperty(tank_->FindProperty(from), to));
  };
  const auto remove = [&](const wchar_t* name) {
    ScopedLock hold(man->TreeLock());
    ASSERT_TRUE(tank_->RemoveProperty(name));
  };
  struct Step {
    const char* what;
    std::function<void()> change;
    // The values of "Level" and "Height" after the change.
    const char* level;
    const char* height;
  };
  const Step steps[] = {
      {"nothing changed", [] {}, "10", ""},
      {"renamed", [&] { rename(L"Level", L"Height"); }, "", "10"},
      {"renamed back", [&] { rename(L"Height", L"Level"); }, "10", ""},
      {"written", [&] { Call(L"Component.Property.SetValue", nullptr, {H(tank_), "Level", "12"}); }, "12", ""},
      {"removed", [&] { remove(L"Level"); }, "", ""},
      {"added again",
       [&] {
         BvCmpntProperty templ;
         templ.target = L"Level";
         tank_->AddProperty(&tank_->PropertyRoot(), templ, "33", false);
       },
       "33", ""},
      {"deleted",
       [&] {
         ASSERT_EQ(Call(L"Component.Delete", nullptr, {H(tank_)}).GetUnsigned(0, false), 1u);
         man->GarbagePurge();
         tank_ = gauge_ = nullptr;
         // A new component may take the freed place.
         CmpntText other{"other"};
         other.properties = {"Level=44", "Height=45"};
         Load({other});
       },
       "", ""},
  };
  for (const Step& step : steps) {
    step.change();
    for (int round = 0; round < 2; ++round) {
      for (const char* name : {"Level", "level", "Height"}) {
        const std::string read = Text(L"Component.Property.GetValue", {Arg::Handle(tank), name});
        EXPECT_EQ(read, fresh(name)) << step.what << ": " << name;
        EXPECT_EQ(read, std::string_view(name) == "Height" ? step.height : step.level) << step.what << ": " << name;
      }
    }
  }
}

TEST_F(PropertyCalls, ValuesAreReadByAnyName) {
  const struct {
    const char* name;
    const char* value;
  } kReads[] = {
      {"Level", "20"},
      {"level", "20"},
      {"H\xC3\xB6he", "\xC3\xA9t\xC3\xA9"},
      {"H\xC3\xB6h", ""},
      {"Ho\xCC\x88he", ""},
      {"H\xC3he", ""},
      {"", ""},
  };
  for (const auto& r : kReads) EXPECT_EQ(Text(L"Component.Property.GetValue", {H(lamp_), r.name}), r.value) << r.name;
  EXPECT_EQ(Text(L"Component.Property.CopyValue", {H(lamp_), H(tank_), "H\xC3\xB6he"}), "\xC3\xA9t\xC3\xA9");
}

// Every call that names a property reads the name in any script and of any
// length, and a written text as it was given.
TEST_F(PropertyCalls, NamesOfAnyScriptAndLength) {
  const std::string n64(64, 'n');
  const std::string n65 = std::string(64, 'n') + "x";
  const std::string longText(70, 't');
  for (const std::string& name : {std::string("Level"), std::string("H\xC3\xB6he"), n64, n65}) {
    for (BvCmpnt* c : {lamp_, tank_}) {
      BvCmpntProperty templ;
      templ.target = Utf8ToUtf16(name);
      ScopedLock hold(man->TreeLock());
      if (!c->FindProperty(templ.target)) c->AddProperty(&c->PropertyRoot(), templ, "", false);
    }
    for (const std::string& text : {std::string("\xC3\xA9t\xC3\xA9"), longText, std::string("7")}) {
      Call(L"Component.Property.SetValue", nullptr, {H(lamp_), name, text});
      EXPECT_EQ(Text(L"Component.Property.GetValue", {H(lamp_), name}), text) << name;
      Call(L"Component.Property.SetFilter", nullptr, {H(lamp_), name, text});
      EXPECT_EQ(Text(L"Component.Property.GetFilter", {H(lamp_), name}), text) << name;
      EXPECT_EQ(Filter(lamp_, Utf8ToUtf16(name).c_str()), Utf8ToUtf16(text)) << name;
    }
    Call(L"Component.Property.SetVisible", nullptr, {H(lamp_), name, 0u});
    EXPECT_FALSE(Bool(L"Component.Property.GetVisible", {H(lamp_), name})) << name;
    Call(L"Component.Property.SetVisible", nullptr, {H(lamp_), name, 1u});
    EXPECT_TRUE(Bool(L"Component.Property.GetVisible", {H(lamp_), name})) << name;
    EXPECT_EQ(Text(L"Component.Property.CopyValue", {H(lamp_), H(tank_), name}), "7") << name;
    EXPECT_EQ(Stored(tank_, name), "7") << name;
  }
  // A name one character past the longest that is read in place is its own.
  EXPECT_EQ(Text(L"Component.Property.GetFilter", {H(lamp_), n64 + "y"}), "");
}

// The component and the name may be any cell a macro passes: a handle
// variable, an element of a handle array, a number, a name; a whole text, a
// row of a text matrix (ending at its zero or at the row's end).
TEST_F(PropertyCalls, ArgumentsAreReadFromAnyCell) {
  BvQuorvantApi* getValue = BvQuorvantApi::FindByPath(&BvQuorvantApiRoot::Get(), L"Component.Property.GetValue");
  ASSERT_NE(getValue, nullptr);
  BVE_Var handle(bve::kTypeHandle, BVE_Value(lamp_->GetHandle()));
  BVE_Var handles(bve::kTypeHandle, BVE_Value(0u));
  handles.AddDimension(3);
  handles.SetElement(1, BVE_Value(lamp_->GetHandle()));
  BVE_Var number(bve::kTypeU32, BVE_Value(lamp_->GetHandle()));
  BVE_Var name(std::string("lamp"));
  BVE_Var zero(bve::kTypeHandle, BVE_Value(0u));
  BVE_Var level(std::string("Level"));
  // Short names, held in their variables' own words: one that names a
  // property, one of seven letters that names none, and eight letters that
  // fill their array without a zero.
  BVE_Var color(std::string("Color"));
  BVE_Var seven(std::string("LevelXY"));
  BVE_Var eight(bve::kTypeChar, BVE_Value(0u));
  eight.AddDimension(8);
  eight.SetChars("ColorXYZ", 8, 0);
  // Rows of 6 characters: "Level" ended by its zero, "Color", then "LevelX"
  // filling its row and followed by "Color": read up to the row's end.
  BVE_Var rows(bve::kTypeChar, BVE_Value(0u));
  rows.AddDimension(4);
  rows.AddDimension(6);
  rows.SetChars("Level\0Color\0LevelXColor\0", 24, 0);
  // Rows of 5 that names fill without a zero, then an empty row: each ends
  // at its row, not at the zero after it.
  BVE_Var full(bve::kTypeChar, BVE_Value(0u));
  full.AddDimension(3);
  full.AddDimension(5);
  full.SetChars("ColorLevel", 10, 0);
  const struct {
    const char* what;
    BVE_Cell component;
    BVE_Cell property;
    const char* value;
  } kCases[] = {
      {"a handle variable", BVE_Cell(&handle), BVE_Cell(&level), "20"},
      {"an element of a handle array", BVE_Cell(1, 1, &handles), BVE_Cell(&level), "20"},
      {"another element", BVE_Cell(1, 0, &handles), BVE_Cell(&level), ""},
      {"a number", BVE_Cell(&number), BVE_Cell(&level), "20"},
      {"a name", BVE_Cell(&name), BVE_Cell(&level), "20"},
      {"handle 0", BVE_Cell(&zero), BVE_Cell(&level), ""},
      {"a short name", BVE_Cell(&handle), BVE_Cell(&color), "2"},
      {"a name of seven letters", BVE_Cell(&handle), BVE_Cell(&seven), ""},
      {"eight letters without a zero", BVE_Cell(&handle), BVE_Cell(&eight), ""},
      {"the first row", BVE_Cell(&handle), BVE_Cell(1, 0, &rows), "20"},
      {"the second row", BVE_Cell(&handle), BVE_Cell(1, 6, &rows), "2"},
      {"a row without its zero", BVE_Cell(&handle), BVE_Cell(1, 12, &rows), ""},
      {"the last row", BVE_Cell(&handle), BVE_Cell(1, 18, &rows), "2"},
      {"a full first row", BVE_Cell(&handle), BVE_Cell(1, 0, &full), "2"},
      {"a full row before another", BVE_Cell(&handle), BVE_Cell(1, 5, &full), "20"},
      {"an empty row", BVE_Cell(&handle), BVE_Cell(1, 10, &full), ""},
  };
  for (const auto& c : kCases) {
    BVE_Cell cells[2] = {c.component, c.property};
    BVE_Core runtime;
    BVE_Var result;
    EXPECT_EQ(getValue->Perform(result, runtime, 2, cells).ToString(), c.value) << c.what;
  }
}

TEST_F(PropertyCalls, ColoursCopiesAndChildValues) {
  const struct {
    unsigned r, g, b;
    const char* stored;
  } kColours[] = {{255, 0, 0, "255"}, {0, 0, 255, "16711680"}, {0x1FF, 0x101, 0, "511"}};
  for (const auto& c : kColours) {
    Call(L"Component.Property.SetColor", nullptr, {H(lamp_), c.r, c.g, c.b});
    EXPECT_EQ(Stored(lamp_, "color"), c.stored) << c.stored;
  }
  EXPECT_EQ(Text(L"Component.Property.CopyValue", {H(tank_), H(lamp_), "Level"}), "10");
  EXPECT_EQ(Stored(lamp_, "Level"), "10");
  EXPECT_EQ(Text(L"Component.Property.CopyValue", {Arg::Handle(0), H(lamp_), "Level"}), "");
  EXPECT_EQ(Stored(lamp_, "Level"), "10") << "no write from nothing";

  // Every property of the source's tree; a value the source lacks is
  // written as the empty text.
  Call(L"Component.Property.CopyChildValues", nullptr, {H(gauge_), H(tank_), ""});
  EXPECT_EQ(Stored(tank_, "Color"), "1");
  // Parts are written, the parent is not; whole components are written but
  // not entered.
  Call(L"Component.Property.SetChildValues", nullptr, {H(man->GetRoot()), "Color", "42"});
  EXPECT_EQ(Stored(tank_, "Color"), "42");
  EXPECT_EQ(Stored(lamp_, "Color"), "42");
  EXPECT_EQ(Stored(gauge_, "Color"), "1") << "inside a whole component";
}

TEST_F(PropertyCalls, FiltersAndThePaneFlags) {
  EXPECT_EQ(Text(L"Component.Property.GetFilter", {H(tank_), "Mode"}), " abAuto\n  xManual");
  EXPECT_EQ(Text(L"Component.Property.GetFilter", {H(tank_), "None"}), "");
  Call(L"Component.Property.SetFilter", nullptr, {H(lamp_), "Level", "a|b"});
  EXPECT_EQ(Filter(lamp_, L"Level"), L"a|b");
  EXPECT_EQ(Text(L"Component.Property.CopyFilter", {H(lamp_), H(tank_), "Level"}), "a|b");
  EXPECT_EQ(Filter(tank_, L"Level"), L"a|b");

  const struct {
    const wchar_t* set;
    const wchar_t* get;
  } kFlags[] = {{L"Component.Property.SetVisible", L"Component.Property.GetVisible"},
                {L"Component.Property.SetWritable", L"Component.Property.GetWritable"}};
  for (const auto& f : kFlags) {
    EXPECT_TRUE(Bool(f.get, {H(tank_), "Level"}));
    Call(f.set, nullptr, {H(tank_), "Level", 0u});
    EXPECT_FALSE(Bool(f.get, {H(tank_), "Level"}));
    Call(f.set, nullptr, {H(tank_), "Level", 1u});
    EXPECT_TRUE(Bool(f.get, {H(tank_), "Level"}));
    EXPECT_FALSE(Bool(f.get, {H(tank_), "Missing"}));
    Call(f.set, nullptr, {H(tank_), "Missing", 0u});
  }
}

TEST_F(PropertyCalls, ListItemsByKeyAndLine) {
  const struct {
    const char* list;
    const char* key;
    const char* item;
  } kLookups[] = {
      {"Units", "2", "two"},  {"Units", "002", "two"}, {"Units", "0002", ""}, {"Units", "10", "ten"},
      {"Units", "0x1", ""},   {"Units", "-1", ""},     {"Units", "", ""},     {"Mode", "ab", "Auto"},
      {"Mode", "AB", ""},     {"Mode", "x", "Manual"}, {"Mode", " ab", "Auto"},
  };
  for (const auto& c : kLookups)
    EXPECT_EQ(Text(L"Component.Property.GetListItem", {H(tank_), c.list, c.key}), c.item) << c.list << " " << c.key;

  const struct {
    const char* list;
    unsigned line;
    const char* key;
  } kKeys[] = {{"Units", 0, "1"}, {"Units", 2, "10"}, {"Units", 3, ""},
               {"Units", 0xFFFFFFFFu, ""}, {"Mode", 0, " ab"}, {"Mode", 1, "  x"}};
  for (const auto& c : kKeys)
    EXPECT_EQ(Text(L"Component.Property.GetListIndex", {H(tank_), c.list, c.line}), c.key) << c.list << c.line;
}

TEST_F(PropertyCalls, ListEditsKeepTheLayout) {
  const struct {
    const char* what;
    const wchar_t* call;
    const wchar_t* list;
    const char* key;
    const char* value;
    bool answer;
    const wchar_t* filter;  // after the call
  } kCases[] = {
      {"replace", L"Component.Property.SetListItem", L"Units", "2", "deux", true, L"001one\n002deux\n010ten"},
      {"set a missing key", L"Component.Property.SetListItem", L"Units", "7", "x", false, L"001one\n002two\n010ten"},
      {"append a number", L"Component.Property.AddListItem", L"Units", "7", "seven", true,
       L"001one\n002two\n010ten\n007seven"},
      {"append text", L"Component.Property.AddListItem", L"Mode", "x2", "More", true, L" abAuto\n  xManual\n x2More"},
      {"replace by add", L"Component.Property.AddListItem", L"Mode", "x", "Hand", true, L" abAuto\n  xHand"},
      {"line breaks leave an item", L"Component.Property.SetListItem", L"Mode", "x", "a\r\nb", true,
       L" abAuto\n  xab"},
      // A key that names no line is appended as given, laid out by the
      // rebuild: what does not read as a number is 0, a number keeps its
      // sign and digits, a text longer than a key runs into its item.
      {"a hexadecimal key", L"Component.Property.AddListItem", L"Units", "0x1A", "h", true,
       L"001one\n002two\n010ten\n000h"},
      {"a negative key", L"Component.Property.AddListItem", L"Units", "-5", "n", true,
       L"001one\n002two\n010ten\n-005n"},
      {"four digits", L"Component.Property.AddListItem", L"Units", "0002", "n", true,
       L"001one\n002two\n010ten\n002n"},
      {"a number past three digits", L"Component.Property.AddListItem", L"Units", "1234", "n", true,
       L"001one\n002two\n010ten\n1234n"},
      {"a long text key", L"Component.Property.AddListItem", L"Mode", "abcd", "n", true, L" abAuto\n  xManual\nabcdn"},
      {"an empty key", L"Component.Property.AddListItem", L"Mode", "", "n", true, L" abAuto\n  xManual\n   n"},
      // Line breaks in a new key would split its line: they are left out
      // of a text list's key as of any item; a numeric list reads the key
      // as a number.
      {"a line break in a text key", L"Component.Property.AddListItem", L"Mode", "y\nz", "n", true,
       L" abAuto\n  xManual\n yzn"},
      {"a line break in a number key", L"Component.Property.AddListItem", L"Units", "1\r\n2", "n", true,
       L"001one\n002two\n010ten\n000n"},
      {"no such list", L"Component.Property.AddListItem", L"None", "1", "n", false, nullptr},
  };
  for (const auto& c : kCases) {
    ResetLists();
    EXPECT_EQ(Bool(c.call, {H(tank_), Utf16ToUtf8(c.list), c.key, c.value}), c.answer) << c.what;
    if (c.filter) {
      EXPECT_EQ(Filter(tank_, c.list), c.filter) << c.what;
    }
  }
  ResetLists();
  // A non-ASCII item reads back as written.
  EXPECT_TRUE(Bool(L"Component.Property.SetListItem", {H(tank_), "Mode", "ab", "\xE2\x82\xAC 5"}));
  EXPECT_EQ(Text(L"Component.Property.GetListItem", {H(tank_), "Mode", "ab"}), "\xE2\x82\xAC 5");
  EXPECT_FALSE(Bool(L"Component.Property.AddListItem", {Arg::Handle(0), "Mode", "ab", "x"}));

  // What a long key appended reads back as: the line of its first three
  // characters, the rest in front of the item; the long key itself finds
  // nothing, so adding it again appends again.
  ResetLists();
  EXPECT_TRUE(Bool(L"Component.Property.AddListItem", {H(tank_), "Mode", "abcd", "n"}));
  EXPECT_EQ(Text(L"Component.Property.GetListIndex", {H(tank_), "Mode", 2u}), "abc");
  EXPECT_EQ(Text(L"Component.Property.GetListItem", {H(tank_), "Mode", "abc"}), "dn");
  EXPECT_EQ(Text(L"Component.Property.GetListItem", {H(tank_), "Mode", "abcd"}), "");
  EXPECT_TRUE(Bool(L"Component.Property.AddListItem", {H(tank_), "Mode", "abcd", "m"}));
  EXPECT_EQ(Filter(tank_, L"Mode"), L" abAuto\n  xManual\nabcdn\nabcdm");
}

}  // namespace
}  // namespace apitest
