// The calls of the directory "QVD": the open project's target-device
// description. A value is addressed by a path of element names joined by
// "." and an item, the name of an attribute of the element at that path;
// names compare as the description's names do (ASCII letters without
// regard to case). Overrides set here last as long as the description and
// change what every read of the item returns; the description itself is
// never changed. Path and item handles are tree cursors for the Tree calls.
//
// The calls run on dispatcher threads and on the simulation task alike: the
// overrides are kept under the device's own lock and the tree is read under
// its description's lock, so no hold of the component tree is needed.
// Without an open project or a description every call answers its zero.
#include <cstdint>
#include <memory>
#include <string>

#include "api/call.h"
#include "api/handles.h"
#include "api/internal/xmlcursor.h"
#include "api/perform.h"
#include "archive/xmltree.h"
#include "base/text/convert.h"
#include "device/picdevice.h"
#include "expression/values/types.h"
#include "expression/values/var.h"
#include "flowchart/model/modelservices.h"

namespace bvapi {
namespace {

PMPICDevice* OpenDevice() {
  bvflow::ProjectDocument* document = bvflow::GetModelServices().document;
  return document ? document->GetTargetDeviceToUse() : nullptr;
}

std::wstring ItemKey(const Call& call) {
  return Utf8ToUtf16(call.Text(0)) + L"." + Utf8ToUtf16(call.Text(1));
}

// Holds a description's lock for a scope.
class LifeLock {
 public:
  explicit LifeLock(std::shared_ptr<bvdev::DescriptionLife> life) : life_(std::move(life)) {
    if (life_) life_->lock.Lock();
  }
  ~LifeLock() {
    if (life_) life_->lock.Unlock();
  }
  LifeLock(const LifeLock&) = delete;
  LifeLock& operator=(const LifeLock&) = delete;
  const std::shared_ptr<bvdev::DescriptionLife>& Life() const { return life_; }
  bool Alive() const { return life_ && life_->alive; }

 private:
  std::shared_ptr<bvdev::DescriptionLife> life_;
};

// A new cursor on the tree of `life`, registered; its handle.
uint32_t NewCursor(BvQuorvantApi_Xml_Handle* cursor, std::shared_ptr<const bvdev::DescriptionLife> life) {
  cursor->SetLife(std::move(life));
  return cursor->Register();
}

// (PathName, ItemName, DefText): the override, else the attribute, else
// DefText; empty without a description.
BVE_Var& GetItemValue(const Call& call) {
  PMPICDevice* device = OpenDevice();
  if (!device || !device->GetDescriptionXml()) return call.ReturnText(std::string());
  const std::wstring value = device->GetItemValue(Utf8ToUtf16(call.Text(0)), Utf8ToUtf16(call.Text(1)),
                                                  Utf8ToUtf16(call.Text(2)));
  return call.ReturnText(Utf16ToUtf8(value));
}

// (PathName, ItemName, NewValue): stored under any key, found or not.
BVE_Var& SetItemValue(const Call& call) {
  if (PMPICDevice* device = OpenDevice(); device && device->GetDescriptionXml())
    device->SetItemValue(ItemKey(call), Utf8ToUtf16(call.Text(2)));
  return call.ReturnVoid();
}

BVE_Var& ResetItemValue(const Call& call) {
  if (PMPICDevice* device = OpenDevice(); device && device->GetDescriptionXml())
    device->ResetItemValue(ItemKey(call));
  return call.ReturnVoid();
}

// (PathName, StartPoint): a new cursor on the element at the path below the
// start (a path cursor, else the description's root); 0 when there is none
// or the start is a cursor on an attribute or on nothing.
BVE_Var& GetPathHandle(const Call& call) {
  PMPICDevice* device = OpenDevice();
  if (!device) return call.ReturnHandle(0);
  const std::wstring path = Utf8ToUtf16(call.Text(0));
  const uint32_t start = uint32_t(call.Unsigned(1));
  if (CursorHold from{start}) {
    XMLTokenNode* element = from->Element();
    if (!element) return call.ReturnHandle(0);
    XMLTokenNode* found = element->FindPath(path.c_str());
    if (!found) return call.ReturnHandle(0);
    return call.ReturnHandle(NewCursor(new BvQuorvantApi_Xml_Handle(found), from->Life()));
  }
  LifeLock hold(device->GetDescriptionLife());
  XMLTokenNode* root = hold.Alive() ? device->GetDescriptionXml() : nullptr;
  XMLTokenNode* found = root ? root->FindPath(path.c_str()) : nullptr;
  if (!found) return call.ReturnHandle(0);
  return call.ReturnHandle(NewCursor(new BvQuorvantApi_Xml_Handle(found), hold.Life()));
}

// Whether argument 0 is a handle variable read whole (not a text).
bool IsHandleArg(const Call& call) {
  const BVE_Cell* cell = call.Cell(0);
  if (!cell || !cell->var) return false;
  return (cell->var->Type() & ~bve::kFlagByRef) == bve::kTypeHandle && cell->GetDimsLeft() == 0;
}

// (PathName, ItemName): a new cursor on the attribute of the element that
// the path (or a path cursor) names; 0 when either is missing or PathName
// is a cursor on an attribute or on nothing.
BVE_Var& GetItemHandle(const Call& call) {
  PMPICDevice* device = OpenDevice();
  if (!device) return call.ReturnHandle(0);
  const std::wstring item = Utf8ToUtf16(call.Text(1));
  if (IsHandleArg(call)) {
    CursorHold from{uint32_t(call.Unsigned(0))};
    XMLTokenNode* element = from ? from->Element() : nullptr;
    XMLTokenAttr* found = element ? element->FindAttribute(item.c_str()) : nullptr;
    if (!found) return call.ReturnHandle(0);
    return call.ReturnHandle(NewCursor(new BvQuorvantApi_Xml_Handle(found), from->Life()));
  }
  const std::wstring path = Utf8ToUtf16(call.Text(0));
  LifeLock hold(device->GetDescriptionLife());
  XMLTokenNode* root = hold.Alive() ? device->GetDescriptionXml() : nullptr;
  XMLTokenNode* element = root ? root->FindPath(path.c_str()) : nullptr;
  XMLTokenAttr* found = element ? element->FindAttribute(item.c_str()) : nullptr;
  if (!found) return call.ReturnHandle(0);
  return call.ReturnHandle(NewCursor(new BvQuorvantApi_Xml_Handle(found), hold.Life()));
}

const PerformRegistrar kCalls{kNoHold, {
    {"Api_QVD_GetItemValue", &GetItemValue},
    {"Api_QVD_GetItemHandle", &GetItemHandle},
    {"Api_QVD_GetPathHandle", &GetPathHandle},
    {"Api_QVD_SetItemValue", &SetItemValue},
    {"Api_QVD_ResetItemValue", &ResetItemValue},
}};

}  // namespace
}  // namespace bvapi
