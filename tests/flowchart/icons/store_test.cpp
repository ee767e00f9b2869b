// Storing an icon is refused with the message box "Critical error": once for
// the icons whose form follows the base's refusal, and once more after the
// branches for the decision, whose form is written between the two.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include "archive/archive.h"
#include "flowchart/icons/call.h"
#include "flowchart/icons/ccode.h"
#include "flowchart/icons/decision.h"
#include "flowchart/icons/delay.h"
#include "flowchart/icons/interrupt.h"
#include "flowchart/icons/portio.h"
#include "icon_fixture.h"

namespace runtest {
namespace {

class IconStoreTest : public IconRunTest {
 protected:
  // The stored text of the icon; the boxes shown meanwhile in `shown`.
  std::string Store(PMCommand& icon, std::vector<std::wstring>& shown) {
    const auto path =
        std::filesystem::temp_directory_path() / ("bv_icon_store_" + std::to_string(::getpid()) + ".xml");
    boxes.Clear();
    {
      CBvArchive ar;
      ar.EnableFileAccess();
      EXPECT_TRUE(ar.Open(path.string(), CBvArchive::kStore));
      {
        CBvArchiveBlock block(ar, "command");
        icon.Serialize(ar);
      }
      ar.Close();
    }
    for (const auto& box : boxes.Boxes()) shown.push_back(box.text);
    std::ifstream in(path, std::ios::binary);
    std::string stored((std::istreambuf_iterator<char>(in)), {});
    std::filesystem::remove(path);
    return stored;
  }
};

TEST_F(IconStoreTest, RefusalBoxesAndTheFormWritten) {
  struct Case {
    std::function<std::unique_ptr<PMCommand>()> make;
    size_t refusals;
    const char* written;
  };
  const Case cases[] = {
      {[] {
         auto call = std::make_unique<PMPanelCmd>();
         call->SetTarget(L"", L"Sub");
         return call;
       },
       1, "macro='Sub'"},
      {[] {
         auto out = std::make_unique<PMOutputCmd>();
         out->SetExpression(L"x + 1");
         return out;
       },
       1, "exp='x + 1'"},
      {[] { return std::make_unique<PMInterruptCmd>(); }, 1, "enable="},
      {[] { return std::make_unique<PMCCodeCmd>(L"x = 1;"); }, 1, "language='C'"},
      {[] { return std::make_unique<PMDelayCmd>(1, L"5"); }, 1, "exp='5'"},
      {[] { return std::make_unique<PMDecisionCmd>(L"x > 1", L"Main"); }, 2, "exp='x &gt; 1'"},
  };
  for (const Case& c : cases) {
    std::unique_ptr<PMCommand> icon = c.make();
    SCOPED_TRACE(icon->GetClassName());
    std::vector<std::wstring> shown;
    const std::string stored = Store(*icon, shown);
    // Every icon of the decision's branches (their BEGIN and END) refuses too.
    size_t refusals = shown.size();
    if (icon->GetTypeId() == kIconDecision) refusals -= 4;
    EXPECT_EQ(refusals, c.refusals);
    for (const std::wstring& text : shown) EXPECT_EQ(text, L"Critical error");
    EXPECT_NE(stored.find(c.written), std::string::npos) << stored;
  }
}

}  // namespace
}  // namespace runtest
