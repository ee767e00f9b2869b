// The interface texts: the installed lookup answers first, the catalogue's
// English texts stand in where it has none, and every other id reads empty.
#include "uiseam/texts.h"

#include <gtest/gtest.h>

#include "support/texts.h"

namespace {

std::wstring OnlyTheHeadline(uint32_t id) { return id == txt::kCrashHeadline ? L"Fehler" : L""; }

TEST(InterfaceTexts, TheLookupAnswersFirstAndTheCatalogueStandsIn) {
  struct Case {
    StringLookupFunc lookup;
    uint32_t id;
    const wchar_t* text;
  } cases[] = {
      {nullptr, txt::kCrashOutsideNamedTask, L"outside a named task"},
      {nullptr, txt::kOldArchiveFormat,
       L"The project was saved in an older format that this version cannot open."},
      {nullptr, txt::kProgramCaption, L"Belvor SCADA"},
      {nullptr, txt::kLoopTitle, L""},  // no English text of its own
      {nullptr, 1, L""},
      {&IdText, txt::kCrashHeadline, L"#21462"},
      {&IdText, txt::kLoopTitle, L"#20099"},
      {&OnlyTheHeadline, txt::kCrashHeadline, L"Fehler"},
      {&OnlyTheHeadline, txt::kCrashFaultLabel, L"Fault:"},  // the language lacks it
      {&OnlyTheHeadline, txt::kSwitchTitle, L""},
  };
  for (const Case& c : cases) {
    ScopedStringLookup texts(c.lookup);
    EXPECT_EQ(LoadStringText(c.id), c.text) << c.id;
  }
}

TEST(InterfaceTexts, InstallingHandsBackTheLookupBefore) {
  const StringLookupFunc before = SetStringLookup(&IdText);
  {
    ScopedStringLookup texts(&OnlyTheHeadline);
    EXPECT_EQ(LoadStringText(txt::kCrashHeadline), L"Fehler");
  }
  EXPECT_EQ(SetStringLookup(before), &IdText);
}

}  // namespace
