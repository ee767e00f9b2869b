/*
 * Checks the in-memory profile, a set of named sections holding number, text or binary values, and
 * its XML form. FormatProfileData and ParseProfileData must be exact inverses for what ProfileData
 * can hold, which is why names and texts are normalised when they are set and not when they are
 * written. Parsing is strict: a file that breaks a rule or a limit yields an error text and an
 * empty result, not a partial one.
 */
#include "settings/profile/profiledata.h"

#include <gtest/gtest.h>

#include <string>

using bvprofile::FormatProfileData;
using bvprofile::ParseProfileData;
using bvprofile::ProfileData;
using bvprofile::ProfileValue;

namespace {

TEST(ProfileData, ValuesSurviveWritingAndReading) {
  ProfileData data;
  // The value with all bits set is how an option of -1 is stored, as numbers are unsigned here.
  // Zero and the empty text follow because they must stay distinct from absent values.
  data.Set(L"Options", L"CharSet", ProfileValue::FromNumber(0xFFFFFFFFu));
  data.Set(L"Options", L"Zero", ProfileValue::FromNumber(0));
  data.Set(L"Options", L"Empty", ProfileValue::FromText(L""));
  data.Set(L"Options", L"Markup", ProfileValue::FromText(L"a<b>&\"c\" 'd' &amp;"));
  // An XML reader turns plain tabs and line breaks in an attribute into spaces, so they survive
  // only if written in escaped form.
  data.Set(L"Options", L"Blanks", ProfileValue::FromText(L"  two\nlines\tand\r\n ends  "));
  data.Set(L"Options", L"Wide", ProfileValue::FromText(L"Gr\u00fc\u00dfe \u4e2d \U0001F600"));
  // XML 1.0 does not allow these characters even as character references, so the writer needs a
  // form of its own for them.
  data.Set(L"Options", L"Control", ProfileValue::FromText(L"\x01\x1f"));
  data.Set(L"Recent File List", L"File1", ProfileValue::FromText(L"/home/u/a b.bscada"));
  // The length is given because the data starts with a NUL, which would otherwise end the string
  // at once.
  data.Set(L"Workspace\\Pane 1", L"Placement", ProfileValue::FromBinary(std::string("\x00\xff\x10", 3)));
  data.Set(L"Workspace\\Pane 1", L"None", ProfileValue::FromBinary(""));
  data.AddSection(L"Empty section");

  ProfileData read;
  std::string error;
  ASSERT_TRUE(ParseProfileData(FormatProfileData(data), read, error)) << error;
  EXPECT_TRUE(read == data);
  ASSERT_NE(read.FindSection(L"empty SECTION"), nullptr);
  EXPECT_TRUE(read.FindSection(L"Empty section")->values.empty());
}

TEST(ProfileData, NamesCompareWithoutCaseAndKeepTheirFirstSpelling) {
  ProfileData data;
  data.Set(L"Options", L"CharSet", ProfileValue::FromNumber(1));
  // Same section and value under other spellings: the number is replaced, the names from the first
  // call stay.
  data.Set(L"OPTIONS", L"charset", ProfileValue::FromNumber(2));
  ASSERT_NE(data.Find(L"options", L"CHARSET"), nullptr);
  EXPECT_EQ(data.Find(L"options", L"CHARSET")->number, 2u);
  EXPECT_EQ(data.FindSection(L"options")->name, L"Options");
  // The map's key serves the comparison; the spelling to show is held beside it.
  EXPECT_EQ(data.FindSection(L"options")->values.begin()->second.first, L"CharSet");
  EXPECT_TRUE(data.Remove(L"Options", L"CHARSET"));
  EXPECT_FALSE(data.Remove(L"Options", L"CharSet"));
  // Removing the last value leaves the empty section behind, so there is still one to remove.
  EXPECT_TRUE(data.RemoveSection(L"options"));
}

TEST(ProfileData, TextsAreHeldAsTheFileGivesThemBack) {
  // Surrogates held as separate elements: a pair is one character, a lone
  // one is no character.
  const std::wstring pair{static_cast<wchar_t>(0xD83D), static_cast<wchar_t>(0xDE00)};
  const std::wstring lone{L'x', static_cast<wchar_t>(0xD800)};
  // The pair D83D DE00 joins into the single character U+1F600, while the lone D800 becomes the
  // replacement character U+FFFD.
  EXPECT_EQ(ProfileValue::FromText(pair).text, L"\U0001F600");
  EXPECT_EQ(ProfileValue::FromText(lone).text, L"x\uFFFD");
  ProfileData data;
  // Section and value names go through the same conversion as texts. Otherwise the names read back
  // would differ from those held and the comparison below would fail.
  data.Set(lone, lone, ProfileValue::FromText(lone));
  EXPECT_NE(data.Find(L"x\uFFFD", L"X\uFFFD"), nullptr);
  ProfileData read;
  std::string error;
  ASSERT_TRUE(ParseProfileData(FormatProfileData(data), read, error)) << error;
  EXPECT_TRUE(read == data);
}

TEST(ProfileData, TextEndsAtItsFirstNul) {
  EXPECT_EQ(ProfileValue::FromText(std::wstring(L"ab\0cd", 5)).text, L"ab");
}

TEST(ProfileData, RawDataIsWhatTheRegistryHandsOut) {
  // Numbers are four bytes, lowest first. Texts are UTF-16 with the low byte first and a two-byte
  // terminator, so "1" takes four bytes and the empty text two.
  EXPECT_EQ(ProfileValue::FromNumber(0x04030201u).RawData(), std::string("\x01\x02\x03\x04", 4));
  EXPECT_EQ(ProfileValue::FromText(L"1").RawData(), std::string("1\0\0\0", 4));
  EXPECT_EQ(ProfileValue::FromText(L"").RawData(), std::string("\0\0", 2));
  // Beyond U+FFFF: a surrogate pair.
  EXPECT_EQ(ProfileValue::FromText(L"\U0001F600").RawData(), std::string("\x3d\xd8\x00\xde\0\0", 6));
  EXPECT_EQ(ProfileValue::FromBinary(std::string("\0\x7f", 2)).RawData(), std::string("\0\x7f", 2));
}

// One refused input: a label for the failure output, the file's contents and a fragment that the
// error must contain.
struct RefusedCase {
  const char* what;
  std::string xml;
  const char* message;  // part of the error
};

// Puts value elements into a valid file with the single section S, so that a case differs from a
// good file only in the part it tests.
std::string Wrap(const std::string& values) {
  return "<registry version=\"1\"><key name=\"S\">" + values + "</key></registry>";
}

TEST(ProfileData, MalformedFilesAreRefusedWithAReason) {
  // Duplicates are judged without case, as "A" and "a" or "v" and "V" show. The size cases go just
  // past a limit: 256 characters for a name, 65536 for a text, 65537 bytes of binary data as
  // 131074 hex digits, and 4294967296 for a number. The last case has 4 MiB of blanks, which the
  // surrounding elements push over the file limit.
  const RefusedCase cases[] = {
      {"empty", "", "not a well-formed XML file"},
      {"not XML", "hello", "not a well-formed XML file"},
      {"truncated", "<registry version=\"1\"><key name=\"S\">", "not a well-formed XML file"},
      {"other root", "<settings version=\"1\"/>", "not a profile file"},
      {"no version", "<registry/>", "attribute 'version' missing"},
      {"other version", "<registry version=\"2\"/>", "unsupported version '2'"},
      {"stray element", "<registry version=\"1\"><value/></registry>", "unexpected content"},
      {"stray text", "<registry version=\"1\">text</registry>", "unexpected content"},
      {"text in a key", Wrap("text"), "unexpected content in section 'S'"},
      {"key without name", "<registry version=\"1\"><key/></registry>", "attribute 'name' missing"},
      {"empty key name", "<registry version=\"1\"><key name=\"\"/></registry>", "bad section name"},
      {"key twice", "<registry version=\"1\"><key name=\"A\"/><key name=\"a\"/></registry>", "appears twice"},
      {"extra attribute", Wrap("<value name=\"v\" type=\"number\" data=\"1\" x=\"1\"/>"),
       "unknown attribute 'x'"},
      {"no data", Wrap("<value name=\"v\" type=\"number\"/>"), "attribute 'data' missing"},
      {"value twice",
       Wrap("<value name=\"v\" type=\"number\" data=\"1\"/><value name=\"V\" type=\"text\" data=\"\"/>"),
       "appears twice in section 'S'"},
      {"unknown type", Wrap("<value name=\"v\" type=\"qword\" data=\"1\"/>"), "unknown type 'qword'"},
      {"number with letters", Wrap("<value name=\"v\" type=\"number\" data=\"12a\"/>"),
       "bad number of value 'v'"},
      {"negative number", Wrap("<value name=\"v\" type=\"number\" data=\"-1\"/>"), "bad number"},
      {"number too large", Wrap("<value name=\"v\" type=\"number\" data=\"4294967296\"/>"), "bad number"},
      {"empty number", Wrap("<value name=\"v\" type=\"number\" data=\"\"/>"), "bad number"},
      {"odd binary", Wrap("<value name=\"v\" type=\"binary\" data=\"abc\"/>"), "bad binary data"},
      {"not hex", Wrap("<value name=\"v\" type=\"binary\" data=\"zz\"/>"), "bad binary data"},
      {"nested too deep", Wrap("<value name=\"v\" type=\"text\" data=\"\"><x/></value>"),
       "not a well-formed XML file"},
      {"name too long", Wrap("<value name=\"" + std::string(256, 'n') + "\" type=\"text\" data=\"\"/>"),
       "bad value name"},
      {"text too long", Wrap("<value name=\"v\" type=\"text\" data=\"" + std::string(65536, 't') + "\"/>"),
       "text too long"},
      {"binary too long",
       Wrap("<value name=\"v\" type=\"binary\" data=\"" + std::string(2 * 65537, '0') + "\"/>"),
       "bad binary data"},
      {"file too large", Wrap(std::string(4u << 20, ' ')), "file larger than"},
  };
  for (const RefusedCase& c : cases) {
    SCOPED_TRACE(c.what);
    ProfileData data;
    // The target starts with a value, so the check for emptiness below proves that a failed parse
    // clears it.
    data.Set(L"Old", L"Value", ProfileValue::FromNumber(1));
    std::string error;
    EXPECT_FALSE(ParseProfileData(c.xml, data, error));
    // The fragment need only occur somewhere in the error, which leaves room for further details.
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
    EXPECT_TRUE(data.Empty());
  }
}

TEST(ProfileData, AcceptsTheLargestValuesItAllows) {
  std::string error;
  ProfileData data;
  // The counterpart to the refused sizes: each item sits exactly on its limit, with 255 characters
  // in a name, 65536 bytes written as 131072 hex digits, 65535 characters in a text and 4294967295
  // as a number. A limit that is off by one fails either here or above.
  const std::string xml =
      Wrap("<value name=\"" + std::string(255, 'n') + "\" type=\"binary\" data=\"" +
           std::string(2 * 65536, 'f') + "\"/><value name=\"t\" type=\"text\" data=\"" +
           std::string(65535, 't') + "\"/><value name=\"n\" type=\"number\" data=\"4294967295\"/>");
  ASSERT_TRUE(ParseProfileData(xml, data, error)) << error;
  EXPECT_EQ(data.Find(L"S", std::wstring(255, L'n'))->bytes.size(), 65536u);
  EXPECT_EQ(data.Find(L"S", L"n")->number, 4294967295u);
}

}  // namespace
