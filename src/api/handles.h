// The API's own handle objects: a cursor on an XML tree (the QVD and Tree
// calls), the wrapper of a sound object (Sound.Create) and the user handle
// of System.CreateHandle.
//
// Every object that macros reach keeps one handle of its own: it is
// registered on the first request and the same handle answers every later
// one (BvHandleObject::Register); nothing here registers an object twice.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "components/handles/handles.h"
#include "components/handles/wrappers.h"

class XMLTokenNode;
class XMLTokenAttr;
namespace bvdev {
struct DescriptionLife;
}

// A cursor on an element or an attribute of an XML tree that another object
// owns; the chain handle leads towards that owner. Moves answer the
// cursor's own handle while it points somewhere, else 0.
class BvQuorvantApi_Xml_Handle : public BvHandleObject {
 public:
  explicit BvQuorvantApi_Xml_Handle(XMLTokenNode* element = nullptr) : m_element(element) {}
  explicit BvQuorvantApi_Xml_Handle(XMLTokenAttr* attribute) : m_attribute(attribute) {}
  // A second cursor at the same place, on the same chain.
  explicit BvQuorvantApi_Xml_Handle(const BvQuorvantApi_Xml_Handle& other);

  // The life of the tree the cursor points into, when its owner keeps one:
  // once it has ended the cursor answers as an empty one (LifeHold).
  void SetLife(std::shared_ptr<const bvdev::DescriptionLife> life) { m_life = std::move(life); }
  const std::shared_ptr<const bvdev::DescriptionLife>& Life() const { return m_life; }
  // Empties the cursor.
  void Clear() {
    m_element = nullptr;
    m_attribute = nullptr;
  }

  void SetElement(XMLTokenNode* element);
  void SetAttribute(XMLTokenAttr* attribute);
  bool IsSet() const { return m_element || m_attribute; }
  XMLTokenNode* Element() const { return m_element; }
  XMLTokenAttr* Attribute() const { return m_attribute; }

  uint32_t StepNext();
  uint32_t StepLast();
  uint32_t StepParent();
  uint32_t StepRoot();
  // The next element of a depth-first walk that stays below `bound`.
  uint32_t StepTraverse(const XMLTokenNode* bound);
  uint32_t StepChildHead();
  uint32_t StepChildTail();

  uint32_t CountChildren() const;
  // Children whose name equals `utf8Name` ignoring case.
  uint32_t CountNamedChildren(const std::string& utf8Name) const;
  std::string GetName() const;
  std::string GetValue() const;

  // True while every handle of the chain up to the tree's owner names a
  // live object.
  bool IsAlive() const;
  // The element, once the cursor is known to point into a live tree; a
  // cursor whose tree has gone is cleared and answers null.
  XMLTokenNode* GetElementIfAlive();

 private:
  uint32_t Answer() { return IsSet() ? Register() : 0; }

  XMLTokenNode* m_element = nullptr;
  XMLTokenAttr* m_attribute = nullptr;
  std::shared_ptr<const bvdev::DescriptionLife> m_life;
};

namespace bvapi {

// A sound output object as the API's sound handle needs it; the sound
// output implements it.
class SoundObject : public bvcmp::WrappableObject {
 public:
  static constexpr bvcmp::HandleTag kHandleTag = bvcmp::HandleTag::SoundObject;
  // Called after each finished block, on the sound output's thread, with
  // the sound lock not held: the object's handle, the handle to report (its
  // wrapper's, the object's `wrapperHandle`) and the callback data.
  using Completion = void (*)(uint32_t sound, uint32_t report, uint32_t data);
  virtual void SetCompletion(Completion completion, uint32_t data) = 0;
};

}  // namespace bvapi

// The handle a macro holds for a sound object made by Sound.Create. Deleting
// it deletes the sound object (unless the object retires itself); each
// finished block is sent to the creating component as "Sound"/"Complete".
class BvQuorvantApi_Sound_Handle : public BvHandleWrapperEx<bvapi::SoundObject> {
 public:
  BvQuorvantApi_Sound_Handle(bvapi::SoundObject* sound, uint32_t owner);

  uint32_t Owner() const { return m_owner; }

  // Sends "Sound"/"Complete" with the reported handle to the owner at once,
  // under the component lock; nothing when the owner or the event is gone.
  static void OnSoundComplete(uint32_t sound, uint32_t report, uint32_t owner);

 private:
  uint32_t m_owner = 0;
};

// A garbage-collected handle that a component makes for its own
// bookkeeping: a row of words, and "System"/"CleanHandle" sent to the owner
// once, when the handle is released or deleted.
class BvQuorvantApi_User_Handle : public BvHandleObject {
 public:
  // Words past this index are not kept: a write there is refused and a
  // read answers 0.
  static constexpr uint32_t kMaxWords = 65536;

  explicit BvQuorvantApi_User_Handle(uint32_t owner) : m_owner(owner) {}
  ~BvQuorvantApi_User_Handle() override;

  // False, with nothing changed, for an index at kMaxWords or beyond or when
  // the words cannot grow that far.
  bool SetWord(uint32_t index, uint32_t value);
  uint32_t GetWord(uint32_t index) const;
  uint32_t WordCount() const;
  uint32_t Owner() const { return m_owner.load(); }

  void OnRelease() override;

 private:
  std::atomic<uint32_t> m_owner;
  mutable std::mutex m_wordsLock;
  std::vector<uint32_t> m_words;
};
