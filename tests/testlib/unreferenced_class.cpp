// An archive class that nothing refers to, in a static library of its own:
// the program's link must keep its registration all the same.
#include "archive/archmapper.h"

namespace {

class UnreferencedProbe : public CBvArchiveObj {
 public:
  const char* GetArchiveGroup() const override { return "link-test"; }
  const char* GetArchiveClass() const override { return "unreferenced"; }
  BV_DECLARE_ARCHIVE_CLASS(UnreferencedProbe);
};

}  // namespace

BV_IMPLEMENT_ARCHIVE_CLASS(UnreferencedProbe, "link-test", "unreferenced");
