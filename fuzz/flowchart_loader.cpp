// Fuzz target: loading flowchart macros. The first byte picks the archive's
// option bits, strictness and the list form; the rest is the archive text,
// whose "flowline" elements are loaded as macros (icons of two small classes
// registered here, groups, nested branches; the compound one is shared with
// the unit tests). Each loaded macro is walked,
// searched, edited and destroyed. "keymap" elements are read as key maps
// and their bindings listed and pruned.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "flowchart/model/commandref.h"
#include "flowchart/model/flowline.h"
#include "flowchart/model/group.h"
#include "flowchart/model/keymap.h"
#include "flowchart/model/treeman.h"
#include "support/two_branch_icon.h"

namespace {

class FuzzIcon : public PMCommand {
 public:
  BV_DECLARE_ARCHIVE_CLASS(FuzzIcon);
  const char* GetArchiveClass() const override { return "f_calc"; }
  int32_t GetTypeId() const override { return kIconCalculation; }
};
BV_IMPLEMENT_ARCHIVE_CLASS(FuzzIcon, "flowline", "f_calc");

class FuzzBranches : public flowtest::TwoBranchIcon {
 public:
  BV_DECLARE_ARCHIVE_CLASS(FuzzBranches);
  const char* GetArchiveClass() const override { return "f_branch"; }
};
BV_IMPLEMENT_ARCHIVE_CLASS(FuzzBranches, "flowline", "f_branch");

class Counter : public PMCmdTreeMan {
 public:
  int32_t VisitFlowline(PMFlowline*) override { return ++visits % 7 == 0 ? kSkip : kContinue; }
  int32_t VisitIcon(PMCommand* c) override { return c->GetSafeId() % 11 == 0 ? kSkip : kContinue; }
  size_t visits = 0;
};

void Exercise(PMFlowline& macro) {
  Counter counter;
  counter.Walk(&macro, false);
  counter.Walk(&macro, true);
  std::vector<PMCommand*> all;
  for (PMCommand* c = macro.GetFirst(); c && all.size() < 100000; c = PMCommand::NextInTree(c))
    all.push_back(c);
  for (PMCommand* c = macro.GetLast(); c; c = PMCommand::PrevInTree(c)) {
  }
  // A search by id walks the whole tree: search for a few icons spread over
  // it, and for one that is not there, so that the harness stays linear.
  const size_t stride = all.size() / 8 + 1;
  for (size_t k = 0; k < all.size(); k += stride) (void)FindCommandById(&macro, all[k]->GetSafeId());
  if (!all.empty()) (void)FindCommandById(&macro, all.back()->GetSafeId() + 1);
  std::wstring text, error;
  for (PMCommand* c : all) {
    (void)c->GetLabelText();
    (void)c->GetTooltip(0, nullptr);
    (void)c->GetTooltip(2, nullptr);
    (void)c->HasBreakpointInTree();
    c->GetBranchCaptions(nullptr, text, 1, 0);
  }
  (void)macro.ValidateLabels(error);
  std::wstring duplicate;
  (void)macro.CheckLabels(duplicate, error);
  for (PMCommand* c : all) (void)c->GetTooltip(1, nullptr);
  macro.SetName(L"renamed");
  if (!all.empty()) macro.SetCursor(all[all.size() / 2]);
  // Delete every third icon of the top list, then the rest with the macro.
  int i = 0;
  for (PMCommand* c = macro.GetFirst(); c;) {
    PMCommand* next = c->GetNext();
    if (++i % 3 == 0) delete c;
    c = next;
  }
  (void)macro.GetCursor();
}

}  // namespace

#ifndef BELVOR_FUZZ_ENTRY
#define BELVOR_FUZZ_ENTRY LLVMFuzzerTestOneInput
#endif

extern "C" int BELVOR_FUZZ_ENTRY(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t mode = data[0];
  CBvArchive ar;
  if (!(mode & 0x80)) ar.SetNonStrict();
  if (!ar.AttachBuffer(data + 1, size - 1, CBvArchive::kLoad) || !ar.GetXMLTree()) return 0;
  ar.SetFlags(~0u, mode & 0x07);
  try {
    int guard = 0;
    while (ar.HasBlock("flowline") && ++guard < 64) {
      if (mode & 0x40) {
        CBvArchiveBlock block(ar, "flowline");
        PMFlowline holder;
        std::vector<PMCommand*> list;
        try {
          holder.LoadIconList(ar, list);
        } catch (...) {
          for (PMCommand* c : list) delete c;  // the caller owns what was loaded
          throw;
        }
        for (PMCommand* c : list) delete c;
        continue;
      }
      std::unique_ptr<CBvArchiveObj> object(ar.LoadObject(L"flowline", "flowline"));
      if (auto* macro = dynamic_cast<PMFlowline*>(object.get())) Exercise(*macro);
    }
    while (ar.HasBlock("keymap") && ++guard < 128) {
      CBvArchiveBlock block(ar, "keymap");
      PMKeyMap map;
      map.Serialize(ar);
      PMKeyMap::CellList list;
      map.AddAllCellsToList(list);
      map.RemoveCellsOfPath(L"a");
    }
  } catch (const CBvArchiveException&) {
  }
  return 0;
}
