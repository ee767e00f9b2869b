// The calls of the directory "Tree": one set of cursor moves over the
// panel's component tree (component handles) and XML trees (tree cursors,
// BvQuorvantApi_Xml_Handle, handed out by the QVD calls and Tree.GetCopy).
//
// A component handle names one component: a step writes the handle of the
// component reached (0 for none) into the Object variable. A tree cursor is
// a movable position: a step moves the cursor itself and writes its own
// handle back while it points somewhere, else 0, so every variable holding
// the cursor sees the move. Texts are UTF-8 both ways; every name compares
// by the program's one rule (ASCII letters without regard to case). A
// handle that names nothing (0, unregistered, freed, of another kind) is no
// error: steps write 0, Get calls answer "", Count calls 0, Check calls
// false, GetCopy 0. A cursor whose tree has gone answers as an empty one.
//
// The family holds the panel's component tree: the links of components are
// read under it; a cursor's tree is read under that tree's own lock.
#include <cstdint>
#include <string>
#include <string_view>

#include "api/call.h"
#include "api/handles.h"
#include "api/internal/xmlcursor.h"
#include "api/perform.h"
#include "archive/xmltree.h"
#include "base/text/convert.h"
#include "base/text/names.h"
#include "components/handles/handles.h"
#include "components/model/cmpnt.h"
#include "expression/values/var.h"

namespace bvapi {
namespace {

using Cursor = BvQuorvantApi_Xml_Handle;

// What the Object argument names: a component, else a cursor (its tree's
// lock held), else nothing.
class Object {
 public:
  Object(const Call& call, int32_t i, bool components = true)
      : Object(uint32_t(call.Unsigned(i)), components) {}
  Object(uint32_t handle, bool components)
      : cmpnt_(components && handle ? CmpntFromHandle(handle) : nullptr),
        cursor_(cmpnt_ ? 0u : handle) {}

  BvCmpnt* Cmpnt() const { return cmpnt_; }
  Cursor* Tree() const { return cursor_.Get(); }

 private:
  BvCmpnt* cmpnt_;
  CursorHold cursor_;
};

// ---- steps ----------------------------------------------------------------------------------

BVE_Var& Write(const Call& call, uint32_t handle) {
  call.WriteBack(0, BVE_Value(handle));
  return call.ReturnVoid();
}

uint32_t HandleOf(const BvCmpnt* c) { return c ? c->GetHandle() : 0; }

template <BvCmpnt* (*CmpntStep)(BvCmpnt*), uint32_t (Cursor::*TreeStep)()>
BVE_Var& Step(const Call& call) {
  const Object object(call, 0);
  if (BvCmpnt* c = object.Cmpnt()) return Write(call, HandleOf(CmpntStep(c)));
  if (Cursor* t = object.Tree()) return Write(call, (t->*TreeStep)());
  return Write(call, 0);
}

BvCmpnt* NextOf(BvCmpnt* c) { return c->NextSibling(); }
BvCmpnt* LastOf(BvCmpnt* c) { return c->PrevSibling(); }
BvCmpnt* ParentOf(BvCmpnt* c) { return c->Parent(); }
BvCmpnt* HeadOf(BvCmpnt* c) { return c->FirstChild(); }
BvCmpnt* TailOf(BvCmpnt* c) { return c->LastChild(); }
BvCmpnt* RootOf(BvCmpnt* c) {
  while (c->Parent()) c = c->Parent();
  return c;
}

// (Object, Root): the next item of a pre-order walk that never leaves the
// subtree of Root (no bound when Root names no item of the same kind).
BVE_Var& Traverse(const Call& call) {
  const Object object(call, 0);
  const uint32_t root = uint32_t(call.Unsigned(1));
  if (BvCmpnt* c = object.Cmpnt()) {
    const BvCmpnt* bound = root ? CmpntFromHandle(root) : nullptr;
    if (BvCmpnt* child = c->FirstChild()) return Write(call, child->GetHandle());
    for (BvCmpnt* at = c; at; at = at->Parent()) {
      if (at == bound) break;
      if (BvCmpnt* next = at->NextSibling()) return Write(call, next->GetHandle());
    }
    return Write(call, 0);
  }
  if (Cursor* t = object.Tree()) {
    // The bound is compared by address only, never read.
    const XMLTokenNode* bound = nullptr;
    if (auto* r = root ? dynamic_cast<Cursor*>(BvHandleObject::FromHandle(root)) : nullptr) bound = r->Element();
    return Write(call, t->StepTraverse(bound));
  }
  return Write(call, 0);
}

bool Matches(std::string_view name, std::string_view target) { return bvtext::SameName(name, target); }

// The Index-th later sibling named TargetName (0 the first); a cursor moves
// as StepNext does until then.
BVE_Var& StepNamed(const Call& call, int64_t index) {
  const std::string target = call.Text(1);
  if (index < 0) return Write(call, 0);
  const Object object(call, 0);
  if (BvCmpnt* c = object.Cmpnt()) {
    for (BvCmpnt* s = c->NextSibling(); s; s = s->NextSibling())
      if (Matches(s->GetName(), target) && index-- == 0) return Write(call, s->GetHandle());
    return Write(call, 0);
  }
  if (Cursor* t = object.Tree()) {
    // A step that runs off the end leaves the cursor empty, whose name is
    // the empty text: it matches an empty target like any other name.
    while (t->IsSet()) {
      t->StepNext();
      if (Matches(t->GetName(), target)) {
        if (index-- == 0) return Write(call, t->Register());
      }
    }
  }
  return Write(call, 0);
}

BVE_Var& StepNamedNext(const Call& call) { return StepNamed(call, 0); }
BVE_Var& StepNamedIndex(const Call& call) { return StepNamed(call, call.Signed(2)); }

// (Object, ChildPath): the item at the "." separated path of child names;
// an empty path names the item itself.
BVE_Var& StepChildPath(const Call& call) {
  const std::string path = call.Text(1);
  const Object object(call, 0);
  if (BvCmpnt* c = object.Cmpnt()) {
    if (path.empty()) return Write(call, c->GetHandle());
    size_t from = 0;
    while (c) {
      const size_t dot = path.find('.', from);
      const std::string_view part = std::string_view(path).substr(from, dot == std::string::npos ? path.npos : dot - from);
      BvCmpnt* child = c->FirstChild();
      while (child && !Matches(child->GetName(), part)) child = child->NextSibling();
      c = child;
      if (dot == std::string::npos) break;
      from = dot + 1;
    }
    return Write(call, HandleOf(c));
  }
  if (Cursor* t = object.Tree()) {
    if (t->Attribute()) return Write(call, 0);
    if (XMLTokenNode* e = t->Element()) {
      t->SetElement(e->FindPath(Utf8ToUtf16(path).c_str()));
      return Write(call, t->IsSet() ? t->Register() : 0);
    }
  }
  return Write(call, 0);
}

// The attribute steps take cursors only: an attribute position stays.
template <XMLTokenAttr* (*Pick)(const XMLTokenNode&, const Call&)>
BVE_Var& StepSub(const Call& call) {
  const Object object(call, 0, false);
  Cursor* t = object.Tree();
  if (!t || !t->IsSet()) return Write(call, 0);
  if (const XMLTokenNode* e = t->Element()) {
    XMLTokenAttr* a = Pick(*e, call);
    if (a)
      t->SetAttribute(a);
    else
      t->Clear();
  }
  return Write(call, t->IsSet() ? t->Register() : 0);
}

XMLTokenAttr* FirstAttr(const XMLTokenNode& e, const Call&) { return e.FirstAttribute(); }
XMLTokenAttr* LastAttr(const XMLTokenNode& e, const Call&) { return e.LastAttribute(); }
XMLTokenAttr* NamedAttr(const XMLTokenNode& e, const Call& call) {
  return e.FindAttribute(Utf8ToUtf16(call.Text(1)).c_str());
}

// ---- answers --------------------------------------------------------------------------------

BVE_Var& GetName(const Call& call) {
  const Object object(call, 0);
  if (const BvCmpnt* c = object.Cmpnt()) return call.ReturnText(c->GetName());
  if (const Cursor* t = object.Tree()) return call.ReturnText(t->GetName());
  return call.ReturnText(std::string());
}

// A component answers its definition's file reference; an element the text
// of its text children, an attribute its value.
BVE_Var& GetValue(const Call& call) {
  const Object object(call, 0);
  if (const BvCmpnt* c = object.Cmpnt()) {
    uint32_t version = 0;
    return call.ReturnText(Utf16ToUtf8(c->GetRefFile(version)));
  }
  if (const Cursor* t = object.Tree()) return call.ReturnText(t->GetValue());
  return call.ReturnText(std::string());
}

BVE_Var& GetPath(const Call& call) {
  const Object object(call, 0);
  std::string path;
  if (const BvCmpnt* c = object.Cmpnt()) {
    path = c->GetName();
    for (const BvCmpnt* up = c->Parent(); up; up = up->Parent()) path = up->GetName() + "." + path;
  } else if (const Cursor* t = object.Tree()) {
    if (const XMLTokenNode* e = t->Element()) {
      std::wstring wide = e->Name();
      for (const XMLTokenNode* up = e->Parent(); up; up = up->Parent()) wide = up->Name() + L"." + wide;
      path = Utf16ToUtf8(wide);
    } else if (t->Attribute()) {
      path = t->GetName();
    }
  }
  return call.ReturnText(path);
}

BVE_Var& GetSubValue(const Call& call) {
  const Object object(call, 0, false);
  const Cursor* t = object.Tree();
  const XMLTokenNode* e = t ? t->Element() : nullptr;
  const XMLTokenAttr* a = e ? e->FindAttribute(Utf8ToUtf16(call.Text(1)).c_str()) : nullptr;
  return call.ReturnText(a ? Utf16ToUtf8(a->Value()) : std::string());
}

BVE_Var& CountChildren(const Call& call) {
  const Object object(call, 0);
  uint32_t n = 0;
  if (const BvCmpnt* c = object.Cmpnt())
    for (const BvCmpnt* k = c->FirstChild(); k; k = k->NextSibling()) ++n;
  else if (const Cursor* t = object.Tree())
    n = t->CountChildren();
  return call.ReturnU32(n);
}

BVE_Var& CountNamedChildren(const Call& call) {
  const std::string target = call.Text(1);
  const Object object(call, 0);
  uint32_t n = 0;
  if (const BvCmpnt* c = object.Cmpnt()) {
    for (const BvCmpnt* k = c->FirstChild(); k; k = k->NextSibling()) n += Matches(k->GetName(), target);
  } else if (const Cursor* t = object.Tree()) {
    n = t->CountNamedChildren(target);
  }
  return call.ReturnU32(n);
}

// The Check calls move a cursor as the step they are named for does, and
// answer whether it points somewhere; they never write Object.
BVE_Var& CheckChildren(const Call& call) {
  const Object object(call, 0);
  if (const BvCmpnt* c = object.Cmpnt()) return call.ReturnBool(c->FirstChild() != nullptr);
  if (Cursor* t = object.Tree()) return call.ReturnBool(t->IsSet() && t->StepChildHead() != 0);
  return call.ReturnBool(false);
}

BVE_Var& CheckParent(const Call& call) {
  const Object object(call, 0);
  if (const BvCmpnt* c = object.Cmpnt()) return call.ReturnBool(c->Parent() != nullptr);
  if (Cursor* t = object.Tree()) return call.ReturnBool(t->IsSet() && t->StepParent() != 0);
  return call.ReturnBool(false);
}

// A component answers its own handle; a cursor a new one at the same place.
BVE_Var& GetCopy(const Call& call) {
  const Object object(call, 0);
  if (const BvCmpnt* c = object.Cmpnt()) return call.ReturnHandle(c->GetHandle());
  if (const Cursor* t = object.Tree()) return call.ReturnHandle((new Cursor(*t))->Register());
  return call.ReturnHandle(0);
}

const PerformRegistrar kCalls{kPositionHold, {
    {"Api_Tree_GetValue", &GetValue},
    {"Api_Tree_GetName", &GetName},
    {"Api_Tree_GetPath", &GetPath},
    {"Api_Tree_GetSubValue", &GetSubValue},
    {"Api_Tree_Traverse", &Traverse},
    {"Api_Tree_StepNext", &Step<&NextOf, &Cursor::StepNext>},
    {"Api_Tree_StepNamedNext", &StepNamedNext},
    {"Api_Tree_StepNamedIndex", &StepNamedIndex},
    {"Api_Tree_StepLast", &Step<&LastOf, &Cursor::StepLast>},
    {"Api_Tree_StepParent", &Step<&ParentOf, &Cursor::StepParent>},
    {"Api_Tree_StepRoot", &Step<&RootOf, &Cursor::StepRoot>},
    {"Api_Tree_StepChildHead", &Step<&HeadOf, &Cursor::StepChildHead>},
    {"Api_Tree_StepChildTail", &Step<&TailOf, &Cursor::StepChildTail>},
    {"Api_Tree_StepChildPath", &StepChildPath},
    {"Api_Tree_CountChildren", &CountChildren},
    {"Api_Tree_CheckChildren", &CheckChildren},
    {"Api_Tree_CountNamedChildren", &CountNamedChildren},
    {"Api_Tree_CheckParent", &CheckParent},
    {"Api_Tree_StepSubHead", &StepSub<&FirstAttr>},
    {"Api_Tree_StepSubTail", &StepSub<&LastAttr>},
    {"Api_Tree_StepSubName", &StepSub<&NamedAttr>},
    {"Api_Tree_GetCopy", &GetCopy},
}};

}  // namespace
}  // namespace bvapi
