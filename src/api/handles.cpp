/*
 * Implements the objects behind three kinds of handle: a cursor over an XML tree, a sound wrapper
 * and a store of words. The cursor stands on an element, an attribute or nothing; its steps
 * replace that position and report it through Answer, and a step past the end leaves it on
 * nothing. The sound and user handles tell their owner component about completion and release
 * through SendHandleEvent, which finds the component and the event under one hold of the component
 * lock.
 */
#include "api/handles.h"

#include <new>

#include "archive/xmltree.h"
#include "base/text/convert.h"
#include "base/text/names.h"
#include "device/picdevice.h"
#include "expression/machine/components.h"
#include "expression/values/var.h"

// ---- XML cursor ----------------------------------------------------------------------------

BvQuorvantApi_Xml_Handle::BvQuorvantApi_Xml_Handle(const BvQuorvantApi_Xml_Handle& other)
    : BvHandleObject(), m_element(other.m_element), m_attribute(other.m_attribute), m_life(other.m_life) {
  // The copy starts as a new handle object, so the parent link has to be carried over by hand;
  // IsAlive walks it to learn whether the tree is still there.
  SetParentHandle(other.ParentHandle());
}

void BvQuorvantApi_Xml_Handle::SetElement(XMLTokenNode* element) {
  m_element = element;
  m_attribute = nullptr;
}

void BvQuorvantApi_Xml_Handle::SetAttribute(XMLTokenAttr* attribute) {
  m_attribute = attribute;
  m_element = nullptr;
}

uint32_t BvQuorvantApi_Xml_Handle::StepNext() {
  // Past the last sibling the pointer becomes null and the cursor is empty, so a further StepLast
  // cannot bring it back.
  if (m_element)
    m_element = m_element->NextSibling();
  else if (m_attribute)
    m_attribute = m_attribute->Next();
  return Answer();
}

uint32_t BvQuorvantApi_Xml_Handle::StepLast() {
  if (m_element)
    m_element = m_element->PrevSibling();
  else if (m_attribute)
    m_attribute = m_attribute->Prev();
  return Answer();
}

uint32_t BvQuorvantApi_Xml_Handle::StepParent() {
  // The parent of an attribute is the element that owns it, so this step stops there and does not
  // go on to that element's parent.
  if (m_attribute)
    SetElement(m_attribute->Owner());
  else if (m_element)
    m_element = m_element->Parent();
  return Answer();
}

uint32_t BvQuorvantApi_Xml_Handle::StepRoot() {
  if (m_attribute) SetElement(m_attribute->Owner());
  if (!m_element) return 0;
  while (m_element->Parent()) m_element = m_element->Parent();
  return Answer();
}

uint32_t BvQuorvantApi_Xml_Handle::StepTraverse(const XMLTokenNode* bound) {
  // From an attribute the walk covers only the attributes that follow it; the bound plays no part.
  if (m_attribute) {
    m_attribute = m_attribute->Next();
    return Answer();
  }
  if (!m_element) return 0;
  // Document order: first child, else next sibling, else the next sibling of an ancestor. For
  // a(b(c), d) with bound a the steps give b, c, d and then nothing: c has no sibling, so the
  // climb to b finds d; from d it reaches a, the bound, and stops.
  XMLTokenNode* node = m_element;
  XMLTokenNode* next = node->FirstChild();
  // Across, or up to the nearest ancestor below the bound with a next sibling.
  while (!next && node && node != bound) {
    next = node->NextSibling();
    if (!next) {
      node = node->Parent();
    }
  }
  m_element = next;
  return Answer();
}

uint32_t BvQuorvantApi_Xml_Handle::StepChildHead() {
  // An attribute has no children, so going down from one empties the cursor.
  if (m_attribute)
    m_attribute = nullptr;
  else if (m_element)
    m_element = m_element->FirstChild();
  return Answer();
}

uint32_t BvQuorvantApi_Xml_Handle::StepChildTail() {
  if (m_attribute)
    m_attribute = nullptr;
  else if (m_element)
    m_element = m_element->LastChild();
  return Answer();
}

uint32_t BvQuorvantApi_Xml_Handle::CountChildren() const {
  uint32_t n = 0;
  if (m_element)
    for (const XMLTokenNode* c = m_element->FirstChild(); c; c = c->NextSibling()) ++n;
  return n;
}

uint32_t BvQuorvantApi_Xml_Handle::CountNamedChildren(const std::string& utf8Name) const {
  if (!m_element) return 0;
  // Converted once ahead of the loop, as the names in the tree are wide text.
  const std::wstring name = Utf8ToUtf16(utf8Name);
  uint32_t n = 0;
  for (const XMLTokenNode* c = m_element->FirstChild(); c; c = c->NextSibling())
    if (bvtext::SameName(c->Name(), name)) ++n;
  return n;
}

std::string BvQuorvantApi_Xml_Handle::GetName() const {
  if (m_element) return Utf16ToUtf8(m_element->Name());
  if (m_attribute) return Utf16ToUtf8(m_attribute->Name());
  return {};
}

std::string BvQuorvantApi_Xml_Handle::GetValue() const {
  if (m_element) return Utf16ToUtf8(m_element->GetText());
  if (m_attribute) return Utf16ToUtf8(m_attribute->Value());
  return {};
}

bool BvQuorvantApi_Xml_Handle::IsAlive() const {
  // The tree's own life, read under its lock by the caller.
  if (m_life && !m_life->alive) return false;
  // Each link of the chain must still be registered; a handle object links
  // on to the one it came from.
  for (uint32_t h = ParentHandle(); h != 0;) {
    // An unregistered link means the tree's holder is gone. A registered object that is no handle
    // object ends the chain, and the cursor counts as alive.
    if (!HandleObjectOf(h)) return false;
    BvHandleObject* link = BvHandleObject::FromHandle(h);
    h = link ? link->ParentHandle() : 0;
  }
  return true;
}

XMLTokenNode* BvQuorvantApi_Xml_Handle::GetElementIfAlive() {
  // Both pointers are dropped once the chain is broken, so later calls find an empty cursor
  // instead of nodes that may be freed. The caller must hold the tree's lock, as for IsAlive.
  if (IsSet() && !IsAlive()) {
    m_element = nullptr;
    m_attribute = nullptr;
  }
  return m_element;
}

// ---- events sent to a component at once ----------------------------------------------------------

namespace {

// Sends group/name to the component `owner` with one handle argument, under
// the component lock; nothing when the component or the event is missing.
void SendHandleEvent(const wchar_t* group, const wchar_t* name, uint32_t owner, uint32_t handle) {
  bve::ComponentTree* tree = bve::Components();
  if (!tree) return;
  bve::ComponentTreeHold hold(tree);
  if (!tree->FromHandle(owner)) return;
  const bve::ComponentTree::EventId event = tree->FindEvent(group, name);
  if (!event) return;
  BVE_Var arg(bve::kTypeHandle, BVE_Value(uint64_t(handle)));
  tree->SendRaw(event, owner, &arg, 1);
}

}  // namespace

// ---- sound handle --------------------------------------------------------------------------------

BvQuorvantApi_Sound_Handle::BvQuorvantApi_Sound_Handle(bvapi::SoundObject* sound, uint32_t owner)
    : BvHandleWrapperEx<bvapi::SoundObject>(sound), m_owner(owner) {
  if (!sound) return;
  // The wrapper's handle is stored before the completion callback is set, so a sound that
  // completes at once already carries it.
  sound->wrapperHandle = Register();
  sound->SetCompletion(&BvQuorvantApi_Sound_Handle::OnSoundComplete, owner);
}

void BvQuorvantApi_Sound_Handle::OnSoundComplete(uint32_t, uint32_t report, uint32_t owner) {
  SendHandleEvent(L"Sound", L"Complete", owner, report);
}

// ---- user handle ---------------------------------------------------------------------------------

BvQuorvantApi_User_Handle::~BvQuorvantApi_User_Handle() { BvQuorvantApi_User_Handle::OnRelease(); }

bool BvQuorvantApi_User_Handle::SetWord(uint32_t index, uint32_t value) {
  // The limit is tested before anything is allocated, so a huge index cannot make the store grow.
  if (index >= kMaxWords) return false;
  std::lock_guard hold(m_wordsLock);
  if (index >= m_words.size()) {
    try {
      // Grows just far enough and fills the gap with zeros: index 4 on an empty store gives five
      // words, with 0 to 3 reading 0. If memory runs out the words already stored stay as they
      // were.
      m_words.resize(size_t(index) + 1, 0);
    } catch (const std::bad_alloc&) {
      return false;
    }
  }
  m_words[index] = value;
  return true;
}

uint32_t BvQuorvantApi_User_Handle::GetWord(uint32_t index) const {
  std::lock_guard hold(m_wordsLock);
  // A word never set reads 0, whether it lies in a filled gap or past the end.
  return index < m_words.size() ? m_words[index] : 0;
}

uint32_t BvQuorvantApi_User_Handle::WordCount() const {
  std::lock_guard hold(m_wordsLock);
  return uint32_t(m_words.size());
}

// Also run by the destructor, so it must stand being called twice. If two threads both see owner
// 7, the exchange hands 7 to one of them, which sends the event, and 0 to the other, which
// returns.
void BvQuorvantApi_User_Handle::OnRelease() {
  const uint32_t own = Register();
  if (own == 0 || m_owner.load() == 0) return;
  // The event goes out at most once, whoever releases first.
  const uint32_t owner = m_owner.exchange(0);
  if (owner == 0) return;
  SendHandleEvent(L"System", L"CleanHandle", owner, own);
}
