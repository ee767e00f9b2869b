// The tree cursors of the QVD and Tree calls as a call holds them: the
// cursor a handle names, with the lock of the tree it points into held for
// the call. A cursor whose tree has gone (the device description freed or
// replaced) is emptied here, before anything reads its nodes.
#pragma once

#include <cstdint>

#include "api/handles.h"
#include "components/handles/handles.h"
#include "device/picdevice.h"

namespace bvapi {

class CursorHold {
 public:
  // The cursor `handle` names; none for 0 or a handle of another kind.
  explicit CursorHold(uint32_t handle)
      : CursorHold(handle ? dynamic_cast<BvQuorvantApi_Xml_Handle*>(BvHandleObject::FromHandle(handle)) : nullptr) {}
  explicit CursorHold(BvQuorvantApi_Xml_Handle* cursor) : cursor_(cursor) {
    if (!cursor_) return;
    life_ = cursor_->Life();
    if (life_) life_->lock.Lock();
    if (!cursor_->IsAlive()) cursor_->Clear();
  }
  ~CursorHold() {
    if (life_) life_->lock.Unlock();
  }
  CursorHold(const CursorHold&) = delete;
  CursorHold& operator=(const CursorHold&) = delete;

  BvQuorvantApi_Xml_Handle* operator->() const { return cursor_; }
  BvQuorvantApi_Xml_Handle* Get() const { return cursor_; }
  explicit operator bool() const { return cursor_ != nullptr; }

 private:
  BvQuorvantApi_Xml_Handle* cursor_;
  std::shared_ptr<const bvdev::DescriptionLife> life_;
};

}  // namespace bvapi
