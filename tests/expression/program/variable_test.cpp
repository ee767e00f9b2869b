/*
 * Checks the flowchart variable: its owner, name and upper-case key, its dimensions, initial value
 * and flags, and its XML form in an archive. The first tests work on the object alone. The archive
 * tests mostly build an element with Element, read it with Load and compare the fields; the
 * VariableStore fixture first writes a variable to a temporary file and passes the text to Load.
 * Option bit 0 decides on both sides whether the owner travels as the macro attribute, so a round
 * trip that keeps the owner needs it for storing and for loading.
 */
#include "expression/program/variable.h"

#include <gtest/gtest.h>
#include <malloc.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "base/text/convert.h"
#include "expression/program/varnames.h"
#include "support/scoped_install.h"
#include "support/texts.h"
#include "uiseam/appmessagebox.h"

namespace {

// ---- dotted names -------------------------------------------------------------

TEST(DottedNames, JoinSplitStrip) {
  // The owner is the second argument. The third one drops the owner's text but keeps the dot;
  // without an owner there is no dot at all.
  EXPECT_EQ(JoinDottedName(L"n", L""), L"n");
  EXPECT_EQ(JoinDottedName(L"n", L"m"), L"m.n");
  EXPECT_EQ(JoinDottedName(L"n", L"m", true), L".n");
  EXPECT_EQ(JoinDottedName(L"n", L"", true), L"n");
  EXPECT_EQ(UpperQualifiedName(L"count", L"Main"), L"MAIN.COUNT");
  EXPECT_EQ(ReturnQualifiedName(L"main"), L"main.Return");

  struct Case {
    const wchar_t* reference;
    const wchar_t* owner;
    const wchar_t* name;
    const wchar_t* subscript;
  };
  // The split is at the first dot, so a.b.c has the owner a and the name b.c. The subscript is
  // written only when the reference has a bracket; keep marks the rows where it must stay as it
  // was. Owner and name are overwritten even with an empty text, which the starting value x below
  // makes visible.
  const Case cases[] = {
      {L"count", L"", L"count", L"keep"},
      {L"main.count", L"main", L"count", L"keep"},
      {L".count[3]", L"", L"count", L"[3]"},
      {L"main.count[3][4]", L"main", L"count", L"[3][4]"},
      {L"a.b.c", L"a", L"b.c", L"keep"},
      {L"[2]", L"", L"", L"[2]"},
      {L"", L"", L"", L"keep"},
  };
  for (const Case& c : cases) {
    std::wstring owner = L"x", name = L"x", subscript = L"keep";
    SplitVariableRef(c.reference, owner, name, subscript);
    EXPECT_EQ(owner, c.owner) << c.reference;
    EXPECT_EQ(name, c.name) << c.reference;
    EXPECT_EQ(subscript, c.subscript) << c.reference;
  }
  EXPECT_EQ(StripArrayIndex(L"buf[3]"), L"buf");
  EXPECT_EQ(StripArrayIndex(L"[3]"), L"[3]");
  EXPECT_EQ(StripArrayIndex(L"buf"), L"buf");
  EXPECT_TRUE(IsDollarName(L"$PORTA"));
  EXPECT_FALSE(IsDollarName(L""));
  EXPECT_TRUE(HasDot(L"a.b"));
}

// ---- the variable ---------------------------------------------------------------

TEST(FlowchartVariable, ConstructionCopyAndNames) {
  Variable empty;
  EXPECT_EQ(empty.GetTypeCode(), 0x408u);
  EXPECT_EQ(empty.GetIndex(), -1);
  EXPECT_EQ(empty.GetCount(), 1);
  EXPECT_EQ(empty.GetElementCount(), 0);

  // With four arguments the third is the array size and the type comes last; with three, the third
  // is the type. A size above 0 makes one dimension and adds 0x20000000 to the full type code,
  // while 0 leaves a scalar.
  Variable v(L"count", L"main", 5, 0x810);
  EXPECT_EQ(v.GetQualifiedName(), L"main.count");
  EXPECT_EQ(v.GetKey(), L"MAIN.COUNT");
  EXPECT_EQ(v.GetName(true), L"count[5]");
  EXPECT_EQ(v.GetFullTypeCode(), 0x20000810u);
  EXPECT_EQ(Variable(L"g", L"", 0, 0x810).GetDimCount(), 0u);

  v.SetMark();
  v.AddCount(4);
  v.SetIndex(3);
  v.SetDescription(L"note");
  Variable other(L"x", L"", 0x401);
  other.SetMark();
  other = v;
  EXPECT_EQ(other.GetQualifiedName(), L"main.count");
  EXPECT_EQ(other.GetIndex(), 3);
  EXPECT_EQ(other.GetCount(), 1);  // a fresh use count
  EXPECT_TRUE(other.IsMarked());   // the mark is its own
  EXPECT_EQ(other.GetDescription(), L"note");
  Variable copy(v);
  EXPECT_FALSE(copy.IsMarked());
  EXPECT_EQ(copy.GetDim(0), 5);

  Variable moved(v, L"other");
  EXPECT_EQ(moved.GetQualifiedName(), L"other.count");
  EXPECT_EQ(moved.GetKey(), L"OTHER.COUNT");

  Variable s;
  // With true, the subscripts become the dimensions, here 3 * 4 = 12 elements. A later reference
  // without subscripts clears them again.
  s.SetName(L"main.count[3][4]", true);
  EXPECT_EQ(s.GetOwner(), L"main");
  EXPECT_EQ(s.GetName(false), L"count");
  EXPECT_EQ(s.GetKey(), L"MAIN.COUNT");
  EXPECT_EQ(s.GetDimList(), (std::vector<int32_t>{3, 4}));
  EXPECT_EQ(s.GetElementCount(), 12);
  EXPECT_EQ(s.GetTypeCode(), 0x408u);  // the type is not changed
  s.SetName(L"total", true);           // no owner in the reference: the owner stays
  EXPECT_EQ(s.GetQualifiedName(), L"main.total");
  EXPECT_EQ(s.GetDimCount(), 0u);
  s.SetName(L"main.", false);  // an owner without a name is dropped
  EXPECT_EQ(s.GetQualifiedName(), L"");

  Variable d;
  // The count is cut to 8, so the valid positions are 0 to 7. Outside them a write has no effect
  // and a read gives 0.
  d.SetDimCount(12);
  EXPECT_EQ(d.GetDimCount(), 8u);
  d.SetDim(8, 5);  // ignored
  d.SetDim(7, 2);
  EXPECT_EQ(d.GetDim(7), 2);
  EXPECT_EQ(d.GetDim(8), 0);
  d.SetDim(0, -1);
  EXPECT_EQ(d.GetElementCount(), 0);  // the other dimensions are 0
  // Two factors of 0x7FFFFFFF give about 2^62, which still fits in 64 bits; the third takes the
  // product past INT64_MAX, so it has to be capped and must not wrap.
  d.SetSingleDim(0x7FFFFFFF);
  d.SetDimCount(3);
  d.SetDim(1, 0x7FFFFFFF);
  d.SetDim(2, 0x7FFFFFFF);
  EXPECT_EQ(d.GetElementCount(), INT64_MAX);  // saturates
}

// Naming a variable from an owner and a name gives what SetName of the
// joined "owner.name" gives, from whatever name and owner it had before.
TEST(FlowchartVariable, DottedNameAsTheJoinedReference) {
  struct Case {
    std::wstring owner, name;
  };
  // The joined text is split at its first dot, so the owner a.b with the name count must end as a
  // and b.count. An empty owner leaves the one held before, and a name that is only a subscript,
  // such as [3], counts as empty and takes the owner with it.
  const Case cases[] = {
      {L"main", L"count"},   {L"main", L"count[3]"}, {L"main", L"[3]"},  {L"main", L""},
      {L"", L"count"},       {L"", L""},             {L"a.b", L"count"}, {L"main", L"x.y"},
      {L"macro_with_a_long_name", L"parameter_with_a_long_name"},
  };
  for (const Case& c : cases) {
    for (const std::wstring before : {L"", L"old.before", L"before"}) {
      Variable expected, got;
      expected.SetName(before, false);
      got.SetName(before, false);
      expected.SetName(c.owner + L"." + c.name, false);
      got.SetDottedName(c.owner, c.name);
      EXPECT_EQ(got.GetOwner(), expected.GetOwner()) << c.owner << L" | " << c.name << L" | " << before;
      EXPECT_EQ(got.GetName(false), expected.GetName(false)) << c.owner << L" | " << c.name << L" | " << before;
    }
  }
  // The parts may be the variable's own texts.
  Variable v(L"count", L"main_macro_owner", 0x810);
  // The arguments can point into the texts being replaced, so SetDottedName must not overwrite a
  // text it still has to read.
  v.SetDottedName(v.GetOwner(), v.NameView());
  EXPECT_EQ(v.GetQualifiedName(), L"main_macro_owner.count");
  Variable w(L"a_name_long_enough", L"", 0x810);
  // This view starts at the third character of the held name, so source and target overlap,
  // shifted by two.
  w.SetDottedName(L"owner", w.NameView().substr(2));
  EXPECT_EQ(w.GetQualifiedName(), L"owner.name_long_enough");
  // The variable's own name, whole or up to its subscripts, under a new
  // owner or the one it has.
  struct Own {
    std::wstring name, owner, heldOwner, qualified;
  };
  const Own own[] = {
      {L"count", L"main", L"", L"main.count"},
      {L"count[3]", L"main", L"", L"main.count"},
      {L"a_name_long_enough[2][4]", L"main", L"main", L"main.a_name_long_enough"},
      {L"[3]", L"main", L"old", L""},
      {L"x", L"", L"old", L"old.x"},
      {L"count", L"main", L"main", L"main.count"},
  };
  for (const Own& o : own) {
    // Each row runs twice, with a view of the variable's own name and with a separate copy, and
    // both must give the same result. For [3] nothing is left before the bracket, so the held
    // owner old is dropped too.
    Variable v(o.name, o.heldOwner, 0x810);
    v.SetDottedName(o.owner, v.NameView());
    EXPECT_EQ(v.GetQualifiedName(), o.qualified) << o.name << L" | " << o.owner;
    Variable u(o.name, o.heldOwner, 0x810);
    const std::wstring copy(u.NameView());
    u.SetDottedName(o.owner, copy);
    EXPECT_EQ(u.GetQualifiedName(), o.qualified) << o.name << L" | " << o.owner;
  }
}

// A macro's variables are mostly scalars: only an array holds room for the
// sizes of its dimensions, and a copy keeps them.
TEST(FlowchartVariable, OnlyArraysHoldDimensionSizes) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the checker's heap is not the one counted here";
#endif
  constexpr size_t kCount = 1000;
  // Measures the heap bytes one copy takes. The model is built before the first reading and so is
  // not counted; the vector's pointers cost the same in both runs and cancel out in the
  // difference. The counters are unsigned, so they become double before the subtraction.
  const auto heapPerVariable = [](int32_t arraySize) {
    const Variable model(L"n", L"", arraySize, 0x810);
    const double before = double(mallinfo2().uordblks);
    std::vector<std::unique_ptr<Variable>> all;
    all.reserve(kCount);
    for (size_t i = 0; i < kCount; ++i) all.push_back(std::make_unique<Variable>(model));
    return (double(mallinfo2().uordblks) - before) / kCount;
  };
  const double scalar = heapPerVariable(0);
  const double array = heapPerVariable(5);
  // The sizes take 8 * 4 = 32 bytes. Less a margin of 8, an array must cost at least 24 bytes more
  // than a scalar; if scalars held the room as well, the difference would be near 0.
  EXPECT_GE(array - scalar, double(Variable::kMaxDims * sizeof(int32_t)) - 8) << scalar << " bytes per scalar";

  Variable grid(L"grid", L"", 0, 0x810);
  grid.SetDimCount(2);
  grid.SetDim(0, 3);
  grid.SetDim(1, 4);
  const Variable copy(grid);
  EXPECT_EQ(copy.GetDimList(), (std::vector<int32_t>{3, 4}));
  EXPECT_EQ(copy.GetElementCount(), 12);
  EXPECT_EQ(Variable(L"s", L"", 0, 0x810).GetDim(0), 0);
}

TEST(FlowchartVariable, ValuesAndFlags) {
  Variable v(L"limit", L"", 0x420);
  VariableValue val;
  val.number = 200;
  v.SetInitValue(val, L"200");
  EXPECT_TRUE(v.IsInit());
  EXPECT_FALSE(v.IsConst());
  // The plain form is the text that was passed in, while the hexadecimal one is made from the
  // value: 200 is 12 * 16 + 8, hence 0xc8.
  EXPECT_EQ(v.GetInitText(false), L"200");
  EXPECT_EQ(v.GetInitText(true), L"0xc8");  // the unsigned family in hexadecimal
  v.SetConstValue(val, L"2*100");
  EXPECT_TRUE(v.IsConst());
  // Const and init are separate flags: clearing const leaves the variable initialised, while
  // ClearInit also resets the value and its text.
  v.ClearConst();
  EXPECT_FALSE(v.IsConst());
  EXPECT_TRUE(v.IsInit());
  v.ClearInit();
  EXPECT_FALSE(v.IsInit());
  EXPECT_EQ(v.GetValue(), VariableValue());
  EXPECT_EQ(v.GetInitText(false), L"");

  Variable s(L"v", L"", -5 + 5, 0x810);
  val.number = -3;
  s.SetInitValue(val, L"-3");
  EXPECT_EQ(s.GetInitText(true), L"-3");

  EXPECT_FALSE(v.IsByReference());
  v.SetByReference(true);
  // By reference is one bit inside the type code, so switching it must leave the size and family
  // bits alone.
  EXPECT_EQ(v.GetTypeCode(), 0x40000420u);
  v.SetByReference(false);
  EXPECT_EQ(v.GetTypeCode(), 0x420u);
  EXPECT_TRUE(Variable(L"s", L"", 0x20000208).IsString());
  EXPECT_TRUE(Variable(L"f", L"", 0x1020).IsFloat());
}

TEST(FlowchartVariable, DescriptionIsCleanedForComments) {
  Variable v;
  v.SetDescription(L"a /* b */ c */*\\\\");
  EXPECT_EQ(v.GetDescription(), L"a /+ b +/ c +/+");
  v.SetDescription(L"keeps\nlines \\ inside");
  EXPECT_EQ(v.GetDescription(), L"keeps\nlines \\ inside");
}

TEST(FlowchartVariable, TypeText) {
  SetStringLookup(&IdText);
  Variable v(L"grid", L"", 0x40000408);
  v.SetDimCount(2);
  v.SetDim(0, 3);
  v.SetDim(1, 4);
  EXPECT_EQ(Variable::GetTypeText(&v), L"<- #20146[3][4]");
  EXPECT_EQ(Variable::GetTypeText(nullptr), L"#20145");
  // A failed EXPECT does not leave the test, so this reset is still reached and later tests start
  // without a lookup.
  SetStringLookup(nullptr);
}

// ---- archive ------------------------------------------------------------------------

// Loads the first "variable" element of the document.
std::unique_ptr<Variable> Load(const std::string& xml, uint32_t options = 0) {
  // EXPECT is used because ASSERT needs a function returning void. The flags must be set before
  // Serialize, which reads the owner only with option bit 0.
  CBvArchive ar;
  EXPECT_TRUE(ar.AttachBuffer(xml.c_str(), CBvArchive::kLoad)) << ar.GetLoadError();
  ar.SetFlags(~0u, options);
  auto v = std::make_unique<Variable>();
  CBvArchiveBlock block(ar, "variable");
  v->Serialize(ar);
  return v;
}

std::string Element(const std::string& attributes, const std::string& children = "") {
  std::string base = "name='v' type='u8' description='' isconst='0' isinit='0' usrinit='' setinit=''";
  // Later attributes of the same name replace the base ones.
  for (const std::string key : {"name", "type", "description", "isconst", "isinit", "usrinit", "setinit"}) {
    // XML does not allow an attribute twice, so a replaced one has to leave the base. The space in
    // front keeps a key from matching the end of a longer name, and it also shifts positions by
    // one: in the padded text the space before type is at 9, which is where type itself starts in
    // base.
    if ((" " + attributes).find(" " + key + "=") == std::string::npos) continue;
    const size_t at = (" " + base).find(" " + key + "=");
    // The inner find gives the opening quote and the outer one the closing quote, so the erase
    // covers key and value.
    const size_t end = base.find('\'', base.find('\'', at) + 1);
    base.erase(at, end - at + 1);
  }
  return "<root><variable " + base + " " + attributes + ">" + children + "</variable></root>";
}

TEST(VariableArchive, LoadsAttributesAndDimensions) {
  struct Case {
    std::string xml;
    uint32_t type;
    std::vector<int32_t> dims;
  };
  const std::string a = "<array size='2'/>";
  // Sizes come from the array attribute first and then from the array children, so 5 with two
  // children of 2 gives 5, 2, 2. They may be hexadecimal, a child's size of 0 or -4 counts as 1,
  // and children past the eighth dimension are dropped.
  const Case cases[] = {
      {Element("type='s16'"), 0x810, {}},
      {Element("type='T8'"), 0x20000208, {20}},            // a string gets 20
      {Element("type='T8' isconst='1'"), 0x20000208, {}},  // a string constant none
      {Element("type='string' array='8'"), 0x20000208, {8}},
      {Element("array='0x10'"), 0x408, {16}},
      {Element("", "<array size='0'/><array size='-4'/>"), 0x408, {1, 1}},
      {Element("", "<array size='0x10'/>"), 0x408, {16}},
      {Element("array='5'", a + a), 0x408, {5, 2, 2}},
      {Element("", a + a + a + a + a + a + a + a + a + a), 0x408, {2, 2, 2, 2, 2, 2, 2, 2}},
      {Element("type='Float'"), 0, {}},
      {Element("type='s16*'"), 0x40000810, {}},
  };
  for (const Case& c : cases) {
    std::unique_ptr<Variable> v = Load(c.xml);
    EXPECT_EQ(v->GetTypeCode(), c.type) << c.xml;
    EXPECT_EQ(v->GetDimList(), c.dims) << c.xml;
  }
}

TEST(VariableArchive, LoadsNamesValuesAndDescription) {
  std::unique_ptr<Variable> v =
      Load(Element("name='main.count' type='u32' isinit='1' usrinit='4000000000' setinit='4e9' "
                   "description='ends */ here\\\\'"));
  EXPECT_EQ(v->GetQualifiedName(), L"main.count");
  EXPECT_EQ(v->GetOwner(), L"main");
  EXPECT_TRUE(v->IsInit());
  // 4000000000 is above the signed 32-bit limit, so number holds it as -294967296 and the cast
  // brings it back. The text 4e9 comes from setinit and is not worked out from the value.
  EXPECT_EQ(uint32_t(v->GetValue().number), 4000000000u);
  EXPECT_EQ(v->GetInitText(false), L"4e9");
  EXPECT_EQ(v->GetDescription(), L"ends */ here\\\\");  // as stored

  // The owner is read only with option bit 0.
  const std::string withMacro = Element("name='x' macro='timer'");
  EXPECT_EQ(Load(withMacro)->GetQualifiedName(), L"x");
  EXPECT_EQ(Load(withMacro, 1)->GetQualifiedName(), L"timer.x");

  std::unique_ptr<Variable> f = Load(Element("type='f32' isinit='1' usrinit='0.25'"));
  EXPECT_EQ(f->GetValue().real, 0.25);
  std::unique_ptr<Variable> s = Load(Element("type='T8' isconst='1' isinit='1' usrinit='\"hi\\n\"'"));
  EXPECT_EQ(s->GetValue().text, L"hi\n");

  // Attribute names in any case; values escaped or beyond ASCII; the key
  // folds ASCII letters only.
  std::unique_ptr<Variable> u =
      Load("<root><variable NAME='m.Gr\xC3\xB6\xC3\x9F" "e' Type='s16' DESCRIPTION='a &amp; b' isConst='0' "
           "ISINIT='0' usrinit='' SetInit=''/></root>");
  // The literal above is split before the e because a \x escape takes in all hexadecimal digits
  // that follow, so the e would become part of the number.
  EXPECT_EQ(u->GetQualifiedName(), L"m.Gr\u00F6\u00DF" L"e");
  EXPECT_EQ(u->GetKey(), L"M.GR\u00F6\u00DF" L"E");
  EXPECT_EQ(u->GetTypeCode(), 0x810u);
  EXPECT_EQ(u->GetDescription(), L"a & b");

  // A missing attribute is an error of a strict archive; only "array" has a
  // default, an "array" child's "size" has none.
  EXPECT_THROW(Load("<root><variable name='x'/></root>"), CBvArchiveException);
  EXPECT_THROW(Load(Element("", "<array/>")), CBvArchiveException);
}

// The initial value, description and set text as loaded are those of the
// element's texts, however the texts are written (ASCII, escaped, beyond
// ASCII, empty) and whatever other attributes the element carries.
TEST(VariableArchive, LoadsTheValueOfTheElementsTexts) {
  struct Case {
    std::string type, usrinit;
    std::wstring wide;  // the text usrinit stands for
  };
  const Case cases[] = {
      {"s16", "", L""},
      {"s16", "-42", L"-42"},
      {"s32", "  17z", L"  17z"},
      {"u32", "0x10", L"0x10"},
      {"u8", "&quot;ab&quot;", L"\"ab\""},
      {"u8", "&#x31;2", L"12"},
      {"f64", "-2.5e3", L"-2.5e3"},
      {"f32", "\xC2\xB5", L"\u00B5"},
      {"s16", "1\xC2\xB5", L"1\u00B5"},
      {"T8", "\"h\xC3\xA9\"", L"\"h\u00E9\""},
      {"char", "&apos;a&apos;", L"'a'"},
  };
  for (const Case& c : cases) {
    for (const std::string extra : {"", "class_type='variable' ", "description='d' setinit='x' "}) {
      const std::string attributes = extra + "type='" + c.type + "' isinit='1' usrinit='" + c.usrinit + "'";
      std::unique_ptr<Variable> v = Load(Element(attributes));
      // The expected value is parsed with the type the variable reports, so a row compares loading
      // with Parse and does not depend on the code its type text stands for.
      VariableValue expected;
      expected.Parse(v->GetTypeCode(), c.wide);
      EXPECT_EQ(v->GetValue(), expected) << attributes;
      EXPECT_EQ(v->GetDescription(), extra.find("description") != std::string::npos ? L"d" : L"")
          << attributes;
      EXPECT_EQ(v->GetInitText(false), extra.find("setinit") != std::string::npos ? L"x" : L"") << attributes;
      EXPECT_TRUE(v->IsInit());
    }
  }
}

// The flags read as the archive reads any number, whatever their text.
TEST(VariableArchive, FlagsReadAsNumbers) {
  for (const char* text : {"0", "1", "2", "0x1", "00", " 1", "", "x", "-1", "10", "1 "}) {
    // The archive's own number reading supplies the expected flag. ToBool runs in the same
    // expression, while the converted text is still alive.
    const bool expected = CBvArchiveValue::Referring(Utf8ToUtf16(text)).ToBool();
    std::unique_ptr<Variable> v =
        Load(Element(std::string("isconst='") + text + "' isinit='" + text + "' usrinit='1'"));
    EXPECT_EQ(v->IsConst(), expected) << text;
    EXPECT_EQ(v->IsInit(), expected) << text;
  }
}

TEST(VariableArchive, ALenientArchiveTakesAMissingSizeAsOne) {
  CBvArchive ar;
  const std::string xml = Element("", "<array/><array size='3'/>");
  ASSERT_TRUE(ar.AttachBuffer(xml.c_str(), CBvArchive::kLoad));
  // Load leaves the archive strict, so this test sets up its own. The mode has to change before
  // Serialize, or the missing size would throw.
  ar.SetNonStrict();
  Variable v;
  CBvArchiveBlock block(ar, "variable");
  v.Serialize(ar);
  EXPECT_EQ(v.GetDimList(), (std::vector<int32_t>{1, 3}));
}

TEST(VariableArchive, RegisteredClass) {
  std::unique_ptr<CBvArchiveObj> obj(CBvArchiveMapper::CreateByKey("variable:variable"));
  auto* v = dynamic_cast<Variable*>(obj.get());
  ASSERT_NE(v, nullptr);
  EXPECT_STREQ(v->GetArchiveGroup(), "variable");
  EXPECT_STREQ(v->GetArchiveClass(), "variable");

  CBvArchive ar;
  ASSERT_TRUE(ar.AttachBuffer(Element("class_type='variable' name='n'").c_str(), CBvArchive::kLoad));
  std::unique_ptr<CBvArchiveObj> loaded(ar.LoadObject(L"variable", "variable"));
  // ASSERT ends the test on a wrong class, so the static_cast below is reached only with a
  // Variable.
  ASSERT_NE(dynamic_cast<Variable*>(loaded.get()), nullptr);
  EXPECT_EQ(static_cast<Variable*>(loaded.get())->GetName(false), L"n");
}

// Stores variables through an archive file and loads them back.
class VariableStore : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep test processes that run at the same time from sharing
    // a file.
    path_ = std::filesystem::temp_directory_path() /
            ("bv_variable_test_" + std::to_string(::getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".xml");
  }
  void TearDown() override { std::filesystem::remove(path_); }

  std::string Store(Variable& v, uint32_t options) {
    {
      CBvArchive ar;
      ar.EnableFileAccess();
      EXPECT_TRUE(ar.Open(path_.string(), CBvArchive::kStore));
      ar.SetFlags(~0u, options);
      {
        // The inner scope ends the block before Close, and the archive itself is gone before the
        // file is read.
        CBvArchiveBlock block(ar, "variable");
        v.Serialize(ar);
      }
      ar.Close();
    }
    std::ifstream in(path_, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  std::filesystem::path path_;
  HeadlessMessageBox boxes_;
  // Declared after boxes_, so it is destroyed first, while the object it points to still exists.
  testsupport::ScopedInstall installedBoxes_{&SetMessageBoxBackend, &boxes_};
};

TEST_F(VariableStore, WritesWhatItReads) {
  Variable v(L"grid", L"main", 0x40000408);
  v.SetDimCount(2);
  v.SetDim(0, 3);
  v.SetDim(1, 4);
  v.SetDescription(L"a \"grid\" & more");
  VariableValue val;
  val.number = 250;
  v.SetInitValue(val, L"250");
  const std::string xml = Store(v, 1);
  EXPECT_NE(xml.find("type='u8*'"), std::string::npos) << xml;
  EXPECT_NE(xml.find("macro='main'"), std::string::npos) << xml;
  EXPECT_NE(xml.find("usrinit='250'"), std::string::npos) << xml;
  // The sizes go out as array children, not as the attribute; the list 3, 4 loaded below shows
  // that they are there.
  EXPECT_EQ(xml.find("array='"), std::string::npos) << xml;

  // The store asks the user first.
  ASSERT_EQ(boxes_.Boxes().size(), 1u);
  EXPECT_EQ(boxes_.Boxes()[0].text, L"Critical error");

  std::unique_ptr<Variable> back = Load(xml, 1);
  EXPECT_EQ(back->GetQualifiedName(), L"main.grid");
  EXPECT_EQ(back->GetTypeCode(), 0x40000408u);
  EXPECT_EQ(back->GetDimList(), (std::vector<int32_t>{3, 4}));
  EXPECT_EQ(back->GetDescription(), v.GetDescription());
  EXPECT_EQ(back->GetValue(), v.GetValue());
  EXPECT_TRUE(back->IsInit());
  EXPECT_EQ(back->GetInitText(false), L"250");
  EXPECT_EQ(Load(Store(v, 0))->GetQualifiedName(), L"grid");  // no owner without bit 0
}

TEST_F(VariableStore, InitialValuesSurviveTheArchive) {
  struct Case {
    uint32_t type;
    int32_t size;
    VariableValue value;
  };
  // 1e-50 is far below the smallest float, so a value of type f32 must be written from the double.
  // The literal for bytes is split so that the A is not taken as another hexadecimal digit. In
  // type 0x420, -1 stands for 4294967295 and must come back as the same 32 bits.
  VariableValue tiny, bytes, text, big;
  tiny.real = 1e-50;
  bytes.text =
      L"\x01\x7f\xff"
      L"A";
  text.text = L"tab\there \u00e9\u65e5 \"q\"";
  big.number = -1;
  const Case cases[] = {
      {0x1020, 0, tiny},
      {0x408, 4, bytes},  // a byte array
      {0x20000208, 30, text},
      {0x420, 0, big},
  };
  for (const Case& c : cases) {
    Variable v(L"v", L"", c.size, c.type);
    v.SetInitValue(c.value, L"typed");
    std::unique_ptr<Variable> back = Load(Store(v, 0));
    EXPECT_EQ(back->GetValue(), c.value) << std::hex << c.type;
  }
}

}  // namespace
