// ModelStorage: where the objects of a flowchart model live (icons,
// flowlines, a switch's case records and the macros' side records).
//
// A program holds many such objects and makes them one after the other as
// it loads. Each thread makes its objects in a block of its own, one after
// the other, each taking the bytes it needs rounded up to 16; so a program's
// icons and flowlines lie together in few blocks rather than among the other
// small blocks of the heap, walks over the tree touch less memory, and
// closing the program gives the heap back a block at a time. A block goes
// back when the last of its objects is deleted, on whichever thread that
// happens, and the thread that filled it has moved on to a new one; an
// object deleted alone gives back nothing until then, so a block never
// holds more than it held when it was filled.
//
// Under the address checker a block's free bytes and a deleted object's
// bytes are poisoned, so that a stale pointer into a block shows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>

namespace bvflow {

class ModelStorage {
 public:
  // Bytes of one block; a block is aligned to its size, so that an object
  // finds its block from its own address.
  static constexpr size_t kBlockSize = 16 * 1024;

  // Storage for an object of `size` bytes, aligned to 16; an object larger
  // than a block has a block of its own. Throws std::bad_alloc.
  static void* Allocate(size_t size);
  // As Allocate, null where Allocate throws.
  static void* TryAllocate(size_t size) noexcept;
  // Gives back storage that Allocate made; null does nothing. The object's
  // `size` bytes (0 when not known) are not used again.
  static void Release(void* p, size_t size = 0) noexcept;

  // Blocks held by objects or by a thread filling them, for tests.
  static size_t BlocksInUse();
  // The calling thread starts its next object in a new block, and lets its
  // current one go back once its objects are deleted.
  static void ReleaseCurrent();
};

// Deletes an object that MakeStored made.
struct StoredDelete {
  template <class T>
  void operator()(T* object) const noexcept {
    object->~T();
    ModelStorage::Release(object, sizeof(T));
  }
};

// An object of a class that is not stored itself, made in the model storage
// next to the model object that owns it (an icon's instruction list).
template <class T>
using StoredPtr = std::unique_ptr<T, StoredDelete>;

template <class T, class... Args>
StoredPtr<T> MakeStored(Args&&... args) {
  static_assert(alignof(T) <= 16, "the model storage aligns to 16");
  void* raw = ModelStorage::Allocate(sizeof(T));
  try {
    return StoredPtr<T>(new (raw) T(std::forward<Args>(args)...));
  } catch (...) {
    ModelStorage::Release(raw, sizeof(T));
    throw;
  }
}

// An allocator of the model storage, for the arrays of a model object (a
// calculation icon's lines): a vector so made lies next to its owner. An
// array given back leaves its room unused until its block goes, as any
// object of the storage does.
template <class T>
struct StoredAllocator {
  using value_type = T;
  StoredAllocator() noexcept = default;
  template <class U>
  StoredAllocator(const StoredAllocator<U>&) noexcept {}  // NOLINT: rebinding converts
  T* allocate(size_t n) {
    static_assert(alignof(T) <= 16, "the model storage aligns to 16");
    if (n > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
    return static_cast<T*>(ModelStorage::Allocate(n * sizeof(T)));
  }
  void deallocate(T* p, size_t n) noexcept { ModelStorage::Release(p, n * sizeof(T)); }
  template <class U>
  bool operator==(const StoredAllocator<U>&) const noexcept {
    return true;
  }
};

}  // namespace bvflow

// The class's objects made with new live in the model storage. Declared in
// the class body of a model class; its subclasses inherit it.
#define BV_MODEL_STORED                                                                     \
  static void* operator new(size_t size) { return ::bvflow::ModelStorage::Allocate(size); } \
  static void* operator new(size_t size, const std::nothrow_t&) noexcept {                  \
    return ::bvflow::ModelStorage::TryAllocate(size);                                       \
  }                                                                                         \
  static void operator delete(void* p, size_t size) noexcept {                              \
    ::bvflow::ModelStorage::Release(p, size);                                               \
  }                                                                                         \
  static void operator delete(void* p, const std::nothrow_t&) noexcept { ::bvflow::ModelStorage::Release(p); }
