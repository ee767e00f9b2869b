// Handle wrappers: a handle object that owns an instrument object (a sound,
// a console buffer, a scope group or stream). Those objects have handles of
// their own kinds and are never collected themselves; a macro that owns one
// holds the wrapper's handle instead, and when the collector releases the
// wrapper its destructor ends the object, unless the object retires itself
// (moves to its manager's retired list).
//
// What a wrapped type T offers is the base bvcmp::WrappableObject and the
// tag of its handles as `static constexpr bvcmp::HandleTag kHandleTag`.
#pragma once

#include <cstdint>

#include "components/handles/handles.h"

namespace bvcmp {

// Base of the objects that handle wrappers own.
class WrappableObject {
 public:
  WrappableObject() = default;
  WrappableObject(const WrappableObject&) = delete;
  WrappableObject& operator=(const WrappableObject&) = delete;
  // Frees the object's own handle.
  virtual ~WrappableObject() { HandleFree(ownHandle); }
  // True when the object takes care of its own end; a wrapper then leaves
  // it alone instead of deleting it.
  virtual bool Retire() = 0;

  // The object's handle under its own tag; 0 until registered.
  uint32_t ownHandle = 0;
  // The handle of the BvHandleWrapperEx that records itself here, or 0.
  uint32_t wrapperHandle = 0;
};

}  // namespace bvcmp

template <class T>
class BvHandleWrapper : public BvHandleObject {
 public:
  // Registers the object under T's tag when it has no handle yet.
  explicit BvHandleWrapper(T* object) {
    if (object) {
      if (object->ownHandle == 0) object->ownHandle = HandleAlloc(object, T::kHandleTag);
      wrapped_ = object->ownHandle;
    }
  }
  ~BvHandleWrapper() override { End(); }

  // The wrapped object, null once it is gone.
  T* Get() const { return HandleToObject<T>(wrapped_); }
  uint32_t WrappedHandle() const { return wrapped_; }
  // The wrapper's own handle, registered on first use.
  uint32_t GetHandle() { return Register(); }
  // Registers the wrapper (answering the handle it has, if any) and keeps
  // the result as its own handle. Register stores it under the registry
  // lock: a wrapper nobody references yet may be swept once that is let go.
  uint32_t NewHandle() { return Register(); }
  bool Owns() const { return owns_; }

 protected:
  // Ends the wrapped object once: the flag is cleared before anything else.
  void End() {
    if (owns_) {
      owns_ = false;
      T* object = Get();
      if (object && !object->Retire()) delete object;
    }
    wrapped_ = 0;
  }

 private:
  uint32_t wrapped_ = 0;
  bool owns_ = true;
};

// A wrapper that also records its own handle in the wrapped object.
template <class T>
class BvHandleWrapperEx : public BvHandleWrapper<T> {
 public:
  // The object's wrapper field gets the wrapper's handle of this moment: 0
  // unless the wrapper was given one already.
  explicit BvHandleWrapperEx(T* object) : BvHandleWrapper<T>(object) {
    if (object) object->wrapperHandle = this->OwnHandle();
  }
  ~BvHandleWrapperEx() override {
    T* object = this->Get();
    if (object && object->wrapperHandle == this->OwnHandle()) object->wrapperHandle = 0;
  }

  // Registers the wrapper and adds a reference to its handle.
  uint32_t AddRef() {
    const uint32_t h = this->GetHandle();
    HandleAddRef(h);
    return h;
  }
};

// The wrapper of T that a handle names (by run-time type), or null.
template <class T>
BvHandleWrapper<T>* HandleToWrapper(uint32_t handle) {
  return dynamic_cast<BvHandleWrapper<T>*>(BvHandleObject::FromHandle(handle));
}

// The T that a handle names: through a wrapper's handle, or T's own handle.
template <class T>
T* HandleToWrapped(uint32_t handle) {
  if (BvHandleWrapper<T>* wrapper = HandleToWrapper<T>(handle)) return wrapper->Get();
  return HandleToObject<T>(handle);
}
