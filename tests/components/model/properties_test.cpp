// Property values and attributes: the setters' texts, propagation through
// "::" targets, the attribute kinds with proportional scaling and the Resize
// event, the definition setters and the property records.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "base/text/convert.h"
#include "components/handles/handles.h"
#include "components/model/cmpnt.h"
#include "support/cmpnt_doubles.h"
#include "tree_text.h"

using cmpnttest::BuildTree;
using cmpnttest::TreeText;

namespace {

class Properties : public ::testing::Test {
 protected:
  cmpnttest::TreeHostDouble host;
  cmpnttest::InstalledTreeHost installed{&host};

  // A property definition with its value, filed on the component.
  static BvCmpntProperty* Give(BvCmpnt* c, const std::wstring& target, const std::string& value,
                               uint32_t typeId = 10) {
    auto* d = new BvCmpntProperty;
    d->isProperty = 1;
    d->target = target;
    d->typeId = typeId;
    c->PropertyRoot().AppendChild(d);
    EXPECT_TRUE(c->InsertProperty(d, value));
    return d;
  }
};

class Primitive : public BvCmpnt {
 public:
  bool IsPrimitive() const override { return true; }
};

// A text given for a placement reads as its leading number, 0 without one.
TEST_F(Properties, TextsGiveTheirLeadingNumberToPlacements) {
  const struct {
    const char* text;
    const wchar_t* x;
  } cases[] = {
      {"12", L"12.00000"},  {" -3", L"-3.00000"},    {"2.5", L"2.50000"}, {"1e2", L"100.00000"},
      {" \n7", L"7.00000"}, {".5", L"0.50000"},      {"label 5", L"0.00000"}, {"-x", L"0.00000"},
      {"", L"0.00000"},     {"- 4", L"0.00000"},
  };
  for (const auto& k : cases) {
    BvCmpnt c;
    c.SetPropertyTextA(L"", bvcmp::kAttrPosX, "9", false);
    c.SetPropertyTextA(L"", bvcmp::kAttrPosX, k.text, false);
    EXPECT_EQ(c.GetAttributeText(bvcmp::kAttrPosX), k.x) << k.text;
  }
}

TEST_F(Properties, EachSetterStoresItsTextAndAnEqualTextChangesNothing) {
  struct Case {
    const char* what;
    std::function<bool(BvCmpnt&)> set;
    std::string stored;
  };
  const std::vector<Case> cases = {
      {"float", [](BvCmpnt& c) { return c.SetPropertyFloat(L"v", -1, 2.5); }, "2.500000"},
      {"int", [](BvCmpnt& c) { return c.SetPropertyInt(L"v", -1, -3); }, "-3"},
      {"uint", [](BvCmpnt& c) { return c.SetPropertyUInt(L"V", -1, 4294967295u); }, "4294967295"},
      {"wide text as UTF-8", [](BvCmpnt& c) { return c.SetPropertyText(L"v", -1, L"Grüße"); }, "Gr\xC3\xBC\xC3\x9F" "e"},
      {"narrow text", [](BvCmpnt& c) { return c.SetPropertyTextA(L"v", -1, "on", false); }, "on"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    BvCmpnt c;
    Give(&c, L"v", "old");
    host.propertyPosts.clear();
    host.callbacks.clear();
    EXPECT_TRUE(k.set(c));
    EXPECT_EQ(c.GetStoredValueText("v"), k.stored);
    EXPECT_EQ(host.propertyPosts, std::vector<BvCmpnt*>{&c});
    ASSERT_EQ(host.callbacks.size(), 1u);
    EXPECT_EQ(host.callbacks[0].first, 0u);
    // The same text again: no notification of any kind.
    EXPECT_TRUE(k.set(c));
    EXPECT_EQ(host.propertyPosts.size(), 1u);
    EXPECT_EQ(host.callbacks.size(), 1u);
  }
}

TEST_F(Properties, PlacementTextsReadAsDecimalNumbers) {
  // A text set on a placement kind is read as its leading decimal number:
  // whole numbers, and everything a fraction, exponent or base may follow.
  const struct {
    const char* text;
    double x;
  } cases[] = {
      {"12", 12.0},          {"-7", -7.0},          {" \t+42", 42.0},        {"007", 7.0},
      {"12abc", 12.0},       {"3.25", 3.25},        {" -0.5", -0.5},          {"1e2", 100.0},
      {"2E-1", 0.2},         {"0x10", 16.0},        {"999999999999999", 999999999999999.0},
      {"12345678901234567", 12345678901234567.0}, {"-", 0.0},    {"", 0.0},  {"abc", 0.0},
      {" \n5", 5.0},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.text);
    BvCmpnt c;
    EXPECT_TRUE(c.SetPropertyTextA(L"", bvcmp::kAttrPosX, k.text, false));
    EXPECT_DOUBLE_EQ(c.GetLocalPosition().Position().x, k.x);
  }
}

TEST_F(Properties, AValueTravelsDownTheHeadsAndUpUnderQualifiedTargets) {
  TreeText t = BuildTree("^root{ *q{ *p{ *a{ b } } } }");
  Give(t["p"], L"a::b::c", "0");
  Give(t["a"], L"b::c", "0");
  Give(t["b"], L"c", "0");
  Give(t["q"], L"P::A::B::C", "0");
  Give(t["root"], L"q::p::a::b::c", "0");
  Give(t["q"], L"c", "untouched");
  host.propertyPosts.clear();
  host.redrawPosts.clear();

  t["p"]->SetPropertyTextA(L"a::b::c", -1, "5", true);
  for (const char* n : {"p", "a", "b", "q", "root"}) {
    SCOPED_TRACE(n);
    bool found = false;
    t[n]->ForEachValue([&](std::wstring_view, const BvCmpntValue& value) {
      if (value.data == "5") found = true;
    });
    EXPECT_TRUE(found);
  }
  EXPECT_EQ(t["q"]->GetStoredValueText("c"), "untouched");
  const std::vector<BvCmpnt*> order = {t["p"], t["a"], t["b"], t["q"], t["root"]};
  EXPECT_EQ(host.propertyPosts, order);
  EXPECT_EQ(host.redrawPosts, order);
}

TEST_F(Properties, AHeadThatNamesNoComponentStopsBeforeTheAncestors) {
  TreeText t = BuildTree("^root{ *p{ a } }");
  Give(t["p"], L"x::c", "0");
  Give(t["root"], L"p::x::c", "0");
  host.redrawPosts.clear();
  t["p"]->SetPropertyInt(L"x::c", -1, 7);
  EXPECT_EQ(t["p"]->GetStoredValueText("x::c"), "7");
  EXPECT_EQ(t["root"]->GetStoredValueText("p::x::c"), "0");
  EXPECT_EQ(host.redrawPosts, std::vector<BvCmpnt*>{t["p"]});
}

TEST_F(Properties, NonAsciiNamesAndTargetsPropagate) {
  TreeText t = BuildTree("^root{ *p{ pump } }");
  t["pump"]->SetName("p\xC3\xBCmpe");
  Give(t["pump"], L"Druck", "0");
  Give(t["p"], L"P\u00fcmpe::druck", "0");
  Give(t["root"], L"p::p\u00fcmpe::DRUCK", "0");
  t["p"]->SetPropertyFloat(L"P\u00fcmpe::Druck", -1, 1.0);
  EXPECT_EQ(t["pump"]->GetStoredValueText("druck"), "1.000000");
  EXPECT_EQ(t["root"]->GetStoredValueText("P::P\xC3\xBCMPE::DRUCK"), "1.000000");
}

TEST_F(Properties, AttributeTexts) {
  BvCmpnt c;
  BvCmpntPosition at;
  at.x = 1.25;
  at.scaleY = 3.0;
  c.SetLocalPosition(at);
  c.SetPosLock(0b0100);
  struct Case {
    int32_t kind;
    const wchar_t* text;
  } cases[] = {{0, L""}, {34, L""}, {-2, L""}, {2, L"1.25000"}, {9, L"3.00000"}, {26, L"1.00000"},
               {27, L"1"}, {28, L"1"}, {30, L"0"}, {32, L"1"}};
  for (const Case& k : cases) EXPECT_EQ(c.GetPropertyValue(L"", k.kind), k.text) << k.kind;
  c.SetName("tank");
  EXPECT_EQ(c.GetPropertyValue(L"ignored", 1), L"tank");
  EXPECT_EQ(c.GetPropertyValue(L"missing", -1), L"");
}

TEST_F(Properties, FlagKindsSetTheirBitsOnly) {
  BvCmpnt c;
  c.SetPosLock(0b1000);
  BvCmpnt::SetAttribute(&c, L"", 31, "", 1, 0.0, false);
  EXPECT_EQ(c.GetPosLock(false), 0b1010u);
  BvCmpnt::SetAttribute(&c, L"", 33, "", 0, 0.0, false);
  EXPECT_EQ(c.GetPosLock(false), 0b0010u);
  BvCmpnt::SetAttribute(&c, L"", 27, "", 0, 0.0, false);
  EXPECT_FALSE(c.IsVisible());
  BvCmpnt::SetAttribute(&c, L"", 29, "", 0, 0.0, false);
  EXPECT_EQ(c.GetAttributeText(29), L"0");
}

TEST_F(Properties, ScalingKeepsProportionsUnderTheSubtreesLockBit) {
  struct Case {
    const char* what;
    uint32_t childLock;
    double start;
    double value;
    CPoint3D expected;
    size_t resizes;
  } cases[] = {
      {"lock in the subtree", 1, 1.0, 2.0, {2, 2, 2}, 1},
      {"no lock", 0, 1.0, 2.0, {2, 1, 1}, 1},
      {"lock, value 0", 1, 1.0, 0.0, {1, 1, 1}, 0},
      {"lock, current scale 0", 1, 0.0, 2.0, {0, 1, 1}, 0},
      {"no lock, value 0", 0, 1.0, 0.0, {0, 1, 1}, 1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    TreeText t = BuildTree("^root{ *p{ k } }");
    t["k"]->SetPosLock(k.childLock);
    BvCmpntPosition at;
    at.scaleX = k.start;
    t["p"]->SetLocalPosition(at);
    host.resizes.clear();
    t["p"]->SetPropertyFloat(L"", 8, k.value);
    const CPoint3D s = t["p"]->GetLocalScale();
    EXPECT_DOUBLE_EQ(s.x, k.expected.x);
    EXPECT_DOUBLE_EQ(s.y, k.expected.y);
    EXPECT_DOUBLE_EQ(s.z, k.expected.z);
    ASSERT_EQ(host.resizes.size(), k.resizes);
    if (k.resizes) {
      EXPECT_EQ(host.resizes[0].target, t["p"]);
    }
  }
}

TEST_F(Properties, TheResizeEventCarriesThePreviousPosition) {
  TreeText t = BuildTree("^root{ *p }");
  host.resizes.clear();
  t["p"]->SetPropertyFloat(L"", 2, 4.0);
  ASSERT_EQ(host.resizes.size(), 1u);
  EXPECT_EQ(host.resizes[0].target, t["p"]);
  EXPECT_EQ(host.resizes[0].component, t["p"]->GetHandle());
  EXPECT_NE(host.resizes[0].previous, 0u);
  // Freed afterwards.
  EXPECT_EQ(BvHandleObject::FromHandle(host.resizes[0].previous), nullptr);
  EXPECT_EQ(t["p"]->GetAttributeText(2), L"4.00000");
}

TEST_F(Properties, SizeKindsDivideByTheUnscaledExtent) {
  struct Case {
    double half;
    double expected;
  } cases[] = {{2.0, 2.5}, {0.0, 10.0}};
  for (const Case& k : cases) {
    Primitive c;
    c.SetHalfExtents(k.half);
    BvCmpnt::SetAttribute(&c, L"", 11, "", 0, 10.0, false);
    EXPECT_DOUBLE_EQ(c.GetLocalScale().x, k.expected) << k.half;
  }
  Primitive c;
  c.SetHalfExtents(2.0);
  BvCmpnt::SetAttribute(&c, L"", 8, "", 0, 3.0, false);
  EXPECT_EQ(c.GetAttributeText(11), L"12.00000");
}

TEST_F(Properties, QuaternionKindsNormaliseAndAZeroQuaternionBecomesTheIdentity) {
  BvCmpnt c;
  BvCmpnt::SetAttribute(&c, L"", 26, "", 0, 0.0, false);
  EXPECT_EQ(c.GetAttributeText(26), L"1.00000");
  EXPECT_EQ(c.GetAttributeText(23), L"0.00000");
  BvCmpnt::SetAttribute(&c, L"", 23, "", 0, 1.0, false);
  EXPECT_EQ(c.GetAttributeText(23), L"0.70711");
  EXPECT_EQ(c.GetAttributeText(26), L"0.70711");
}

TEST_F(Properties, DefinitionSettersChangeOnlyWhatDiffers) {
  TreeText t = BuildTree("^root{ *p{ a } }");
  BvCmpntProperty* own = Give(t["p"], L"a::x", "0");
  BvCmpntProperty* inner = Give(t["a"], L"x", "0");
  BvCmpntProperty* outer = Give(t["root"], L"p::a::x", "0");
  host.callbacks.clear();
  t["p"]->SetPropertyVisible(L"a::x", true);
  EXPECT_TRUE(host.callbacks.empty());
  inner->hidden = 1;  // already in the wanted state below
  t["p"]->SetPropertyVisible(L"a::x", false);
  EXPECT_TRUE(own->hidden && outer->hidden);
  const std::vector<std::pair<uint32_t, BvCmpnt*>> told = {{1u, t["p"]}, {1u, t["root"]}};
  EXPECT_EQ(host.callbacks, told);
  t["p"]->SetPropertyWritable(L"a::x", false);
  EXPECT_TRUE(own->locked && inner->locked && outer->locked);
  t["p"]->SetPropertyHexView(L"A::X", true);
  EXPECT_TRUE(own->hexview && inner->hexview && outer->hexview);

  host.redrawPosts.clear();
  host.propertyPosts.clear();
  EXPECT_TRUE(t["p"]->SetPropertyFilter(L"a::x", L"1\n2"));
  EXPECT_EQ(inner->filter, L"1\n2");
  EXPECT_EQ(host.propertyPosts.size(), 3u);
  EXPECT_EQ(host.redrawPosts, std::vector<BvCmpnt*>{t["p"]});
  host.redrawPosts.clear();
  EXPECT_FALSE(t["p"]->SetPropertyFilter(L"nobody::x", L""));
  EXPECT_TRUE(host.redrawPosts.empty());
}

// A value is found by any spelling of its target that differs in the case
// of ASCII letters only, whether the target is asked for in UTF-16 or UTF-8,
// short or long.
TEST_F(Properties, ValuesAreFoundByAnySpellingOfTheirTarget) {
  BvCmpnt c;
  const std::wstring longTarget = L"Level_" + std::wstring(100, L'x');
  Give(&c, L"Level", "1");
  Give(&c, L"\u00c9tat", "2");
  Give(&c, L"Stra\u00dfe", "3");
  Give(&c, longTarget, "4");
  struct Case {
    std::string utf8;
    const char* want;  // null: not found
  } cases[] = {
      {"lEVEL", "1"},
      {"Level ", nullptr},
      {"\xC3\x89TAT", "2"},     // the ASCII letters fold, the "\u00c9" is the same
      {"\xC3\xA9tat", nullptr},  // "\u00e9" is another letter
      {"STRASSE", nullptr},
      {"stra\xC3\x9f" "E", "3"},
      {"LEVEL_" + std::string(100, 'X'), "4"},
      {"LEVEL_" + std::string(99, 'X'), nullptr},
      {"\xFF\xFE", nullptr},  // no UTF-8
      {"", nullptr},
  };
  for (const Case& k : cases) {
    const BvCmpntValue* byUtf8 = c.FindPropertyValueUtf8(k.utf8);
    const BvCmpntValue* byWide = c.FindPropertyValue(Utf8ToUtf16(k.utf8));
    EXPECT_EQ(byUtf8, byWide) << k.utf8;
    EXPECT_EQ(byUtf8 != nullptr, k.want != nullptr) << k.utf8;
    if (byUtf8 && k.want) {
      EXPECT_EQ(byUtf8->data, k.want) << k.utf8;
    }
    EXPECT_EQ(c.GetStoredValueText(k.utf8), k.want ? k.want : "") << k.utf8;
  }
}

// Repeated lookups answer as the first one: names of one length and one
// last letter that differ in a single byte anywhere are told apart, however
// the lookups alternate, and a removed or renamed value is not found again
// under its old name.
TEST_F(Properties, RepeatedLookupsTellNamesApartAndSeeChanges) {
  BvCmpnt c;
  struct Name {
    std::string utf8;
    std::string value;
  };
  std::vector<Name> names;
  for (size_t n = 1; n <= 40; ++n)
    for (size_t at : {size_t(0), n / 2, n >= 2 ? n - 2 : 0}) {
      std::string name(n, 'a');
      name[at] = 'b';
      if (n == 1) name = "b";
      name.back() = 'z';
      if (std::any_of(names.begin(), names.end(), [&](const Name& k) { return k.utf8 == name; })) continue;
      names.push_back({name, std::to_string(names.size())});
      Give(&c, Utf8ToUtf16(name), names.back().value);
    }
  const auto expectAll = [&](const char* round) {
    for (const Name& k : names) {
      const BvCmpntValue* found = c.FindPropertyValueUtf8(k.utf8);
      ASSERT_NE(found, nullptr) << round << " " << k.utf8;
      EXPECT_EQ(found->data, k.value) << round << " " << k.utf8;
      // One byte more or less, or another last letter: nothing.
      EXPECT_EQ(c.FindPropertyValueUtf8(k.utf8 + "z"), c.FindPropertyValue(Utf8ToUtf16(k.utf8 + "z"))) << k.utf8;
      EXPECT_EQ(c.FindPropertyValueUtf8(std::string(k.utf8.size(), 'a')), nullptr) << k.utf8;
    }
  };
  expectAll("first");
  expectAll("again");
  for (auto k = names.rbegin(); k != names.rend(); ++k)
    EXPECT_EQ(c.GetStoredValueText(k->utf8), k->value) << "backwards " << k->utf8;

  const std::string gone = names[5].utf8, moved = names[6].utf8;
  ASSERT_NE(c.FindPropertyValueUtf8(gone), nullptr);
  ASSERT_NE(c.FindPropertyValueUtf8(moved), nullptr);
  EXPECT_TRUE(c.RemoveProperty(Utf8ToUtf16(gone)));
  EXPECT_EQ(c.FindPropertyValueUtf8(gone), nullptr);
  EXPECT_TRUE(c.RenameProperty(c.FindProperty(Utf8ToUtf16(moved)), L"Renamed"));
  EXPECT_EQ(c.FindPropertyValueUtf8(moved), nullptr);
  ASSERT_NE(c.FindPropertyValueUtf8("renamed"), nullptr);
  EXPECT_EQ(c.FindPropertyValueUtf8("renamed")->data, names[6].value);
  Give(&c, Utf8ToUtf16(gone), "back");
  ASSERT_NE(c.FindPropertyValueUtf8(gone), nullptr);
  EXPECT_EQ(c.FindPropertyValueUtf8(gone)->data, "back");
}

TEST_F(Properties, LookupsFallBackOneDefinitionLevel) {
  BvCmpnt outer, def, c;
  Give(&outer, L"deep", "");
  Give(&def, L"Shared", "");
  def.SetDefinition(&outer);
  c.SetDefinition(&def);
  EXPECT_NE(c.FindProperty(L"SHARED"), nullptr);
  EXPECT_EQ(c.FindProperty(L"deep"), nullptr);
  EXPECT_EQ(c.FindPropertyValue(L"shared"), nullptr);

  BvCmpnt::PropertyMap all;
  Give(&c, L"shared", "");
  c.CollectPropertyDefinitions(all);
  EXPECT_EQ(all.GetCount(), 2);
  EXPECT_EQ(all.Find(L"SHARED")->owner, &c);
}

TEST_F(Properties, PairingFillsTheEmptyEntriesOfOwnProperties) {
  BvCmpnt def, c;
  Give(&def, L"inherited", "0");
  c.SetDefinition(&def);
  BvCmpntProperty* a = Give(&c, L"a", "1");
  Give(&c, L"b", "2");
  BvCmpnt::PropertyPairMap pairs;
  for (const wchar_t* key : {L"A", L"INHERITED", L"MISSING"}) pairs.Lookup(key, true);
  BvCmpntProperty kept;
  pairs.Add(L"B", BvCmpnt::PropertyPair{&kept, nullptr});

  EXPECT_EQ(c.PairPropertyValues(pairs), 1);
  EXPECT_EQ(pairs.GetCount(), 2);
  const BvCmpnt::PropertyPair* paired = pairs.Find(L"A");
  ASSERT_NE(paired, nullptr);
  EXPECT_EQ(paired->definition, a);
  ASSERT_NE(paired->value, nullptr);
  EXPECT_EQ(paired->value->data, "1");
  EXPECT_EQ(pairs.Find(L"B")->definition, &kept) << "a filled entry stays";
  EXPECT_EQ(pairs.Find(L"INHERITED"), nullptr) << "only the component's own properties pair";
  EXPECT_EQ(pairs.Find(L"MISSING"), nullptr);
  EXPECT_EQ(c.PairPropertyValues(pairs), 0) << "nothing is left to fill";
}

// World position and world size of a child under a moved, scaled parent:
// read in world units, written back through the parent's frame.
TEST_F(Properties, WorldKindsGoThroughTheParentsFrame) {
  struct Case {
    const char* what;
    int32_t kind;
    double value;
    uint32_t lock;
    // Read after the write, each "%.5f".
    std::vector<std::pair<int32_t, const wchar_t*>> reads;
  } cases[] = {
      {"world x", 5, 14.0, 0, {{5, L"14.00000"}, {2, L"2.00000"}, {6, L"0.00000"}}},
      {"world z", 7, -4.0, 0, {{7, L"-4.00000"}, {4, L"-2.00000"}, {5, L"12.00000"}}},
      {"world size x", 17, 8.0, 0, {{17, L"8.00000"}, {8, L"2.00000"}, {9, L"1.00000"}, {18, L"4.00000"}}},
      {"world size y, proportional", 18, 8.0, 1, {{18, L"8.00000"}, {8, L"2.00000"}, {10, L"2.00000"}}},
      {"world size 0 under the lock", 19, 0.0, 1, {{19, L"4.00000"}, {10, L"1.00000"}}},
      {"world size 0 without the lock", 19, 0.0, 0, {{19, L"0.00000"}, {10, L"0.00000"}}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    BvCmpnt parent;
    BvCmpntPosition frame;
    frame.x = 10.0;
    frame.scaleX = frame.scaleY = frame.scaleZ = 2.0;
    parent.SetLocalPosition(frame);
    auto* child = new Primitive;
    child->links.LinkAfter(&parent, nullptr);
    child->SetHalfExtents(1.0);
    BvCmpntPosition at;
    at.x = 1.0;
    child->SetLocalPosition(at);
    child->SetPosLock(k.lock);
    // Before: world x 10 + 2 x 1, world size 2 x half extent x 2.
    EXPECT_EQ(child->GetAttributeText(5), L"12.00000");
    EXPECT_EQ(child->GetAttributeText(17), L"4.00000");
    BvCmpnt::SetAttribute(child, L"", k.kind, "", 0, k.value, false);
    for (const auto& [kind, text] : k.reads) EXPECT_EQ(child->GetAttributeText(kind), text) << kind;
  }
}

TEST_F(Properties, AddRemoveAndRename) {
  TreeText t = BuildTree("p{ x_2 }");
  BvCmpnt* c = t["p"];
  Give(c, L"property_1", "");
  BvCmpntProperty templ;
  templ.isProperty = 1;
  templ.target = L"";
  templ.typeId = 10;
  templ.hexview = 1;
  host.propertyPosts.clear();
  auto [d, v] = c->AddProperty(&c->PropertyRoot(), templ, "7", true);
  EXPECT_EQ(d->target, L"property_2");
  EXPECT_EQ(d->owner, c);
  EXPECT_EQ(d->hexview, 0);
  EXPECT_EQ(d->notStored, 1);
  EXPECT_EQ(v->data, "7");
  EXPECT_EQ(d->parent, &c->PropertyRoot());
  EXPECT_EQ(host.propertyPosts, std::vector<BvCmpnt*>{c});

  // Unique member names against properties and child names.
  EXPECT_EQ(c->MakeUniqueMemberName(L"x", true), L"x");
  EXPECT_EQ(c->MakeUniqueMemberName(L"x", false), L"x_1");
  Give(c, L"x_1", "");
  EXPECT_EQ(c->MakeUniqueMemberName(L"x", false), L"x_3");
  EXPECT_EQ(c->MakeUniqueMemberName(L"property", true), L"property");
  EXPECT_EQ(c->MakeUniqueMemberName(L"property", false), L"property_3");

  EXPECT_TRUE(c->RenameProperty(d, L"speed"));
  EXPECT_EQ(c->GetStoredValueText("SPEED"), "7");
  EXPECT_EQ(c->FindProperty(L"property_2"), nullptr);
  EXPECT_FALSE(c->RenameProperty(d, L""));

  // Removing a folder removes the properties below it with their values.
  auto* folder = new BvCmpntProperty;
  c->PropertyRoot().AppendChild(folder);
  ASSERT_TRUE(c->InsertProperty(folder, ""));
  folder->AppendChild(d);
  const int before = c->GetPropertyCount();
  EXPECT_TRUE(c->RemoveProperty(folder->target));
  EXPECT_EQ(c->GetPropertyCount(), before - 2);
  EXPECT_EQ(c->FindProperty(L"speed"), nullptr);
  EXPECT_EQ(c->FindPropertyValue(L"speed"), nullptr);
}

// A component without properties holds no property or value map; every
// operation reads it as empty, and the maps come back when a property does.
TEST_F(Properties, AComponentWithoutPropertiesAnswersEmptyAndTakesThemAgain) {
  BvCmpnt def, c;
  Give(&def, L"Inherited", "1");
  c.SetDefinition(&def);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    EXPECT_EQ(c.GetPropertyCount(), 0);
    EXPECT_TRUE(c.Properties().IsEmpty());
    EXPECT_EQ(c.CountValues(), 0);
    EXPECT_EQ(c.FindPropertyValue(L"level"), nullptr);
    EXPECT_EQ(c.GetStoredValueText("level"), "");
    EXPECT_NE(c.FindProperty(L"inherited"), nullptr);
    EXPECT_TRUE(c.RemoveProperty(L"level"));
    EXPECT_TRUE(c.SetPropertyTextA(L"level", bvcmp::kAttrProperty, "5", false));
    EXPECT_EQ(c.GetStoredValueText("level"), "");
    BvCmpnt::PropertyMap all;
    c.CollectPropertyDefinitions(all);
    EXPECT_EQ(all.GetCount(), 1);

    Give(&c, L"Level", "3");
    EXPECT_EQ(c.GetStoredValueText("LEVEL"), "3");
    EXPECT_TRUE(c.SetPropertyTextA(L"level", bvcmp::kAttrProperty, "4", false));
    EXPECT_EQ(c.GetPropertyValue(L"level", bvcmp::kAttrProperty), L"4");
    EXPECT_TRUE(c.RenameProperty(c.FindProperty(L"level"), L"height"));
    EXPECT_EQ(c.GetStoredValueText("height"), "4");
    EXPECT_EQ(c.GetPropertyCount(), 1);
    c.ClearDefinition();
    c.SetDefinition(&def);
  }
}

TEST_F(Properties, PinPropertiesInTreeOrder) {
  BvCmpnt c;
  Give(&c, L"in", "A0", 6);
  Give(&c, L"led", "D5", 5);
  BvCmpntProperty* mode = Give(&c, L"mode", "D6", 4);
  Give(&c, L"other", "", 10);
  Give(&c, L"latch", "D7", 19);
  mode->locked = 1;
  std::vector<std::wstring> pins, analogue;
  c.ListPinProperties(&pins, &analogue, false, false, false);
  EXPECT_EQ(pins, (std::vector<std::wstring>{L"led", L"mode", L"latch"}));
  EXPECT_EQ(analogue, std::vector<std::wstring>{L"in"});
  pins.clear();
  c.ListPinProperties(&pins, nullptr, true, true, false);
  EXPECT_EQ(pins, (std::vector<std::wstring>{L"D5", L"D7"}));
  pins.clear();
  c.ListPinProperties(&pins, nullptr, false, false, true);
  EXPECT_EQ(pins, std::vector<std::wstring>{L"led"});
}

}  // namespace
