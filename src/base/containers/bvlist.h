// Intrusive doubly linked lists.
//
// The link lives inside the element, so an element leaves its list in
// constant time without a search and without knowing which list holds it:
//
//   struct Overlay {
//     BvListLink<Overlay> link{this};
//     ...
//   };
//   BvList<Overlay> overlays;
//   item->link.Link(&overlays);   // append (moving it out of any other list)
//   item->link.Unlink();          // leave whatever list holds it
//
// An element may carry several links and so sit in several lists at once.
// Neither class locks; the owner of the lists serialises access.
#pragma once

#include <cstddef>
#include <type_traits>

template <class T>
class BvList;

template <class T>
class BvListLink {
 public:
  // `owner` is the element that embeds this link; it never changes.
  explicit BvListLink(T* owner) noexcept : owner_(owner) {}
  // An element that dies while listed leaves its list first, so the list
  // never points at freed memory.
  ~BvListLink() { Unlink(); }

  BvListLink(const BvListLink&) = delete;
  BvListLink& operator=(const BvListLink&) = delete;

  // Makes the element the last one of `list`, taking it out of any list
  // first. A null list only takes it out.
  void Link(BvList<T>* list) noexcept;
  // Takes the element out of its list; harmless when it is in none.
  void Unlink() noexcept;

  T* Owner() const noexcept { return owner_; }
  T* Previous() const noexcept { return prev_ ? prev_->owner_ : nullptr; }
  T* Next() const noexcept { return next_ ? next_->owner_ : nullptr; }
  BvListLink* PreviousLink() const noexcept { return prev_; }
  BvListLink* NextLink() const noexcept { return next_; }
  BvList<T>* List() const noexcept { return list_; }
  bool IsLinked() const noexcept { return list_ != nullptr; }

 private:
  friend class BvList<T>;

  T* owner_;
  BvListLink* prev_ = nullptr;
  BvListLink* next_ = nullptr;
  BvList<T>* list_ = nullptr;
};

template <class T>
class BvList {
 public:
  BvList() noexcept = default;
  // Takes over the elements of `other`, which is left empty. Every element
  // is told about its new list, so later unlinks reach this list and not
  // the old one.
  BvList(BvList&& other) noexcept { TakeOver(other); }
  BvList& operator=(BvList&& other) noexcept {
    if (this != &other) {
      UnlinkAll();
      TakeOver(other);
    }
    return *this;
  }
  BvList(const BvList&) = delete;
  BvList& operator=(const BvList&) = delete;
  // Elements still listed are unlinked, not deleted: the list does not own
  // them unless DeleteAll is called.
  ~BvList() { UnlinkAll(); }

  T* Head() const noexcept { return head_ ? head_->owner_ : nullptr; }
  T* Tail() const noexcept { return tail_ ? tail_->owner_ : nullptr; }
  BvListLink<T>* HeadLink() const noexcept { return head_; }
  BvListLink<T>* TailLink() const noexcept { return tail_; }
  bool IsEmpty() const noexcept { return head_ == nullptr; }
  // Walks the list; for inspection and tests.
  size_t Count() const noexcept {
    size_t n = 0;
    for (const BvListLink<T>* l = head_; l; l = l->next_) ++n;
    return n;
  }

  // Takes every element out and deletes it, first to last. The element at
  // the head is taken each time, so an element whose destructor unlinks or
  // deletes other elements of the list does no harm.
  void DeleteAll() {
    while (BvListLink<T>* l = head_) {
      l->Unlink();
      delete l->owner_;
    }
  }

  // Takes every element out without deleting it.
  void UnlinkAll() noexcept {
    while (BvListLink<T>* l = head_) l->Unlink();
  }

  // Forward iteration over the elements. The element under the iterator may
  // be unlinked only after the iterator has moved past it.
  class iterator {
   public:
    explicit iterator(BvListLink<T>* l) noexcept : l_(l) {}
    T* operator*() const noexcept { return l_->owner_; }
    iterator& operator++() noexcept {
      l_ = l_->next_;
      return *this;
    }
    bool operator==(const iterator& o) const noexcept { return l_ == o.l_; }

   private:
    BvListLink<T>* l_;
  };
  iterator begin() const noexcept { return iterator(head_); }
  iterator end() const noexcept { return iterator(nullptr); }

 private:
  friend class BvListLink<T>;

  void TakeOver(BvList& other) noexcept {
    head_ = other.head_;
    tail_ = other.tail_;
    other.head_ = other.tail_ = nullptr;
    for (BvListLink<T>* l = head_; l; l = l->next_) l->list_ = this;
  }

  BvListLink<T>* head_ = nullptr;
  BvListLink<T>* tail_ = nullptr;
};

template <class T>
void BvListLink<T>::Unlink() noexcept {
  if (prev_)
    prev_->next_ = next_;
  else if (list_)
    list_->head_ = next_;
  if (next_)
    next_->prev_ = prev_;
  else if (list_)
    list_->tail_ = prev_;
  prev_ = next_ = nullptr;
  list_ = nullptr;
}

template <class T>
void BvListLink<T>::Link(BvList<T>* list) noexcept {
  Unlink();
  if (!list) return;
  prev_ = list->tail_;
  next_ = nullptr;
  if (list->tail_)
    list->tail_->next_ = this;
  else
    list->head_ = this;
  list->tail_ = this;
  list_ = list;
}

// True for BvList<T>: containers that own a list value delete its elements
// (BvList::DeleteAll) before the list itself.
template <class V>
struct BvIsList : std::false_type {};
template <class T>
struct BvIsList<BvList<T>> : std::true_type {};
