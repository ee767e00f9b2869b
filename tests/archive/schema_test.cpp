/*
 * Tests how numbers are read from archive attributes and how archives with an old schema are
 * treated. ReadArchiveInt converts the attribute text, RefuseOldSchema throws on a strict archive
 * and lets a lenient one pass, and ReadArchiveSchema joins both steps. The text of the refusal
 * comes from a string lookup shared by the whole process, which the fixture resets after each
 * test.
 */
#include "archive/schema.h"

#include <gtest/gtest.h>

#include <string>

#include "uiseam/texts.h"

namespace {

// The text is pasted into a single-quoted attribute, so it must not contain a quote or markup. The
// value starts at 12345 to reveal a read that stores nothing.
int32_t ReadValue(const char* text) {
  CBvArchive ar;
  const std::string xml = std::string("<root><e v='") + text + "'/></root>";
  EXPECT_TRUE(ar.AttachBuffer(xml.c_str(), CBvArchive::kLoad));
  CBvArchiveBlock block(ar, "e");
  int32_t value = 12345;
  ReadArchiveInt(ar.Attribute("v"), value);
  return value;
}

// Values outside the range are clamped, not wrapped: 0xFFFFFFFF becomes INT32_MAX and not -1. An
// upper-case 0X is no prefix, so reading stops at the X and gives 0.
TEST(ArchiveInt, DecimalOrLowerCaseHexWithinThirtyTwoBits) {
  const struct {
    const char* text;
    int32_t value;
  } cases[] = {
      {"0x1F", 31},
      {"0X1F", 0},
      {"-5", -5},
      {"", 0},
      {"  42abc", 42},
      {"+7", 7},
      {"abc", 0},
      {"0x", 0},
      {"0xFFFFFFFF", INT32_MAX},
      {"2147483647", INT32_MAX},
      {"2147483648", INT32_MAX},
      {"-2147483648", INT32_MIN},
      {"-2147483649", INT32_MIN},
      {"99999999999999999999", INT32_MAX},
      {"0x7fffffff", INT32_MAX},
  };
  for (const auto& c : cases) EXPECT_EQ(ReadValue(c.text), c.value) << '"' << c.text << '"';
}

TEST(ArchiveInt, MissingAttributeFollowsTheAccessor) {
  CBvArchive ar;
  ASSERT_TRUE(ar.AttachBuffer("<root><e/></root>", CBvArchive::kLoad));
  CBvArchiveBlock block(ar, "e");
  int32_t value = 1;
  // The default goes through the same conversion as a real attribute, so "0x10" gives 16. Without
  // a default the accessor throws.
  ReadArchiveInt(ar.Attribute("schema", "0x10"), value);
  EXPECT_EQ(value, 16);
  EXPECT_THROW(ReadArchiveInt(ar.Attribute("schema"), value), CBvArchiveException);
}

class OldSchema : public ::testing::Test {
 protected:
  void TearDown() override { SetStringLookup(nullptr); }
};

TEST_F(OldSchema, StrictArchiveRefusesWithTheInterfaceText) {
  // The lookup answers for one id only, so a request for another text would not match below. The
  // wide text reaches the exception as UTF-8, where U+00FC is C3 BC.
  SetStringLookup(
      [](uint32_t id) { return id == 20062 ? std::wstring(L"Too old: ünconverted") : std::wstring(); });
  CBvArchive ar;
  ASSERT_TRUE(ar.AttachBuffer("<root><document schema='99'/></root>", CBvArchive::kLoad));
  CBvArchiveBlock block(ar, "document");
  int32_t schema = 0;
  ReadArchiveInt(ar.Attribute("schema"), schema);
  ASSERT_LT(schema, kOldestArchiveSchema);
  try {
    ar.RefuseOldSchema();
    ADD_FAILURE() << "no exception";
  } catch (const CBvArchiveException& e) {
    EXPECT_STREQ(e.what(), "Too old: \xC3\xBCnconverted");
  }
}

TEST_F(OldSchema, WithoutTheTextTheRefusalStillSaysWhy) {
  CBvArchive ar;
  try {
    ar.RefuseOldSchema();
    ADD_FAILURE() << "no exception";
  } catch (const CBvArchiveException& e) {
    EXPECT_NE(std::string(e.what()).find("older format"), std::string::npos);
  }
}

TEST_F(OldSchema, LenientArchiveReadsOn) {
  CBvArchive ar;
  // Set before the buffer is attached; the same refusal call then returns and the block stays
  // readable.
  ar.SetNonStrict();
  ASSERT_TRUE(ar.AttachBuffer("<root><document schema='50'/></root>", CBvArchive::kLoad));
  CBvArchiveBlock block(ar, "document");
  EXPECT_NO_THROW(ar.RefuseOldSchema());
  EXPECT_TRUE(ar.HasAttribute("schema"));
}

// The header step: the number is stored only once it is accepted.
TEST_F(OldSchema, HeaderStepRefusesThenStoresTheSchema) {
  // A stored value of 0 shows that a refused number was not kept. "abc" reads as 0 and is refused
  // as too old, while 0x66 is 6*16 + 6 = 102 and passes.
  const struct {
    const char* schema;
    bool strict;
    bool refused;
    int32_t stored;
  } cases[] = {
      {"99", true, true, 0},     {"100", true, false, 100}, {"0x66", true, false, 102},
      {"103", true, false, 103}, {"50", false, false, 50},  {"abc", true, true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.schema);
    CBvArchive ar;
    if (!c.strict) ar.SetNonStrict();
    const std::string xml = std::string("<root><document schema='") + c.schema + "'/></root>";
    ASSERT_TRUE(ar.AttachBuffer(xml.c_str(), CBvArchive::kLoad));
    CBvArchiveBlock block(ar, "document");
    if (c.refused) {
      EXPECT_THROW(ReadArchiveSchema(ar), CBvArchiveException);
    } else {
      EXPECT_EQ(ReadArchiveSchema(ar), c.stored);
    }
    EXPECT_EQ(ar.GetSchema(), c.stored);
  }
}

}  // namespace
