// Owning pointer arrays of the expression machine: instructions, variables,
// cells and macro records. An entry may be owned (deleted with the array) or
// borrowed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

template <class T>
class BVE_ObjPtrs {
 public:
  struct Packet {
    T* ptr = nullptr;
    bool owned = false;
  };

  BVE_ObjPtrs() = default;
  ~BVE_ObjPtrs() { RemoveAll(); }
  BVE_ObjPtrs(const BVE_ObjPtrs& other) { CopyFrom(other); }
  BVE_ObjPtrs& operator=(const BVE_ObjPtrs& other) {
    if (this != &other) {
      RemoveAll();
      CopyFrom(other);
    }
    return *this;
  }
  BVE_ObjPtrs(BVE_ObjPtrs&& other) noexcept : m_items(std::move(other.m_items)) { other.m_items.clear(); }
  BVE_ObjPtrs& operator=(BVE_ObjPtrs&& other) noexcept {
    if (this != &other) {
      RemoveAll();
      m_items = std::move(other.m_items);
      other.m_items.clear();
    }
    return *this;
  }

  // Appends an entry; returns its index.
  int32_t Add(T* item, bool owned = true) {
    if (m_items.size() == m_items.capacity()) m_items.reserve(m_items.size() + 64);
    m_items.push_back({item, owned});
    return int32_t(m_items.size() - 1);
  }

  // Appends every entry of the other array, owned as it was there, and
  // empties the other array.
  void TakeAll(BVE_ObjPtrs& other) {
    if (m_items.empty()) {
      m_items.swap(other.m_items);
      return;
    }
    m_items.insert(m_items.end(), other.m_items.begin(), other.m_items.end());
    other.m_items.clear();
  }

  // Deletes every owned entry and empties the array.
  void RemoveAll() {
    for (auto& p : m_items)
      if (p.owned) delete p.ptr;
    m_items.clear();
  }

  // Removes entry i, deleting it when owned; later entries move up.
  void RemoveAt(size_t i) {
    CheckIndex(i);
    if (m_items[i].owned) delete m_items[i].ptr;
    m_items.erase(m_items.begin() + ptrdiff_t(i));
  }

  size_t GetCount() const { return m_items.size(); }
  bool IsEmpty() const { return m_items.empty(); }

  // Checked access: an index outside the array is an invalid argument.
  T* At(size_t i) const {
    CheckIndex(i);
    return m_items[i].ptr;
  }
  T* operator[](size_t i) const { return At(i); }
  // Unchecked access for the machine's inner loop.
  T* Get(size_t i) const { return m_items[i].ptr; }
  const Packet* Data() const { return m_items.data(); }

  // First entry whose name equals `name` without regard to case, or -1.
  int32_t FindName(const std::wstring& name) const;

 private:
  void CheckIndex(size_t i) const {
    if (i >= m_items.size()) throw std::invalid_argument("BVE_ObjPtrs index out of range");
  }
  void CopyFrom(const BVE_ObjPtrs& other) {
    m_items.reserve(other.m_items.size());
    for (auto& p : other.m_items) m_items.push_back({p.ptr ? p.ptr->Clone() : nullptr, true});
  }

  std::vector<Packet> m_items;
};

// Case-insensitive comparison of wide names (ASCII and Latin letters).
bool BVE_NameEquals(const std::wstring& a, const std::wstring& b);

template <class T>
int32_t BVE_ObjPtrs<T>::FindName(const std::wstring& name) const {
  for (size_t i = 0; i < m_items.size(); ++i)
    if (m_items[i].ptr && BVE_NameEquals(m_items[i].ptr->Name(), name)) return int32_t(i);
  return -1;
}
