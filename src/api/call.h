// The record of one API call as its perform sees it: the call's node, the
// caller's result variable, the runtime that runs the calling macro and the
// arguments, read through the cell readers. Every perform takes one
// (perform.h); the tree makes it and takes the family's hold before the
// perform runs.
//
// The calling component is the runtime's bound component. An argument past
// the ones given takes its parameter's default text: "this" is the calling
// component, any other default is read as a number or, for a text
// parameter, as the text itself.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstring>
#include <cstdint>
#include <forward_list>
#include <string>
#include <string_view>

#include "api/tree.h"
#include "base/lock/timedlock.h"
#include "base/text/convert.h"
#include "components/handles/handles.h"
#include "components/model/cmpnt.h"
#include "components/model/treehost.h"
#include "expression/machine/components.h"
#include "expression/values/cell.h"
#include "expression/values/elembuffer.h"
#include "expression/values/types.h"
#include "expression/values/var.h"

class BVE_Core;
class BvCmpntMan;
class BvEventObject;
class BvEventDispatcher;

namespace bvapi {

class Call {
 public:
  Call(const BvQuorvantApiLeaf& node, BVE_Var& result, BVE_Core& runtime, int32_t argc, BVE_Cell* argv)
      : node_(node), result_(result), runtime_(runtime), argc_(argc), argv_(argv) {}
  ~Call() {
    if (kept_) [[unlikely]]
      DropKept();
  }
  Call(const Call&) = delete;
  Call& operator=(const Call&) = delete;

  // The call's node (its parameter table and defaults).
  const BvQuorvantApiLeaf& Node() const { return node_; }
  // The machine that runs the calling macro.
  BVE_Core& Runtime() const { return runtime_; }
  // The caller's result variable: empty (void) when the perform starts.
  BVE_Var& Result() const { return result_; }
  // The number of arguments given (the compiler makes it the parameter
  // count).
  int32_t Count() const { return argc_; }

  // ---- arguments ------------------------------------------------------------------------
  // The component whose macro makes the call; null for the project's program
  // or a runtime bound to nothing. Found once per call.
  BvCmpnt* Caller() const {
    if (!callerKnown_) {
      caller_ = FindCaller();
      callerKnown_ = true;
    }
    return caller_;
  }
  // The component argument i names (ArgToCmpnt with the caller as base).
  // A scalar handle variable (the usual "this") is read here in place.
  BvCmpnt* Cmpnt(int32_t i) const {
    if (Given(i)) {
      const BVE_Cell& arg = argv_[i];
      const BVE_Var* v = arg.var;
      if (v && v->Type() == bve::kTypeHandle && arg.depth == 0 && arg.index == 0 && v->DimCount() == 0 &&
          v->Buffer().HoldsOne(4))
        return CmpntOfHandle(uint32_t(v->Buffer().LoadRaw(0)));
    }
    return CmpntSlow(i);
  }
  // The handle argument i names (ArgToHandle with the caller as base).
  uint32_t Handle(int32_t i) const;
  uint64_t Unsigned(int32_t i) const;
  int64_t Signed(int32_t i) const;
  // An integer constant of the expression (the usual way a whole number
  // reaches a float parameter) is read here in place; anything else through
  // the cell readers.
  double Float(int32_t i) const {
    if (Given(i)) {
      const BVE_Cell& cell = argv_[i];
      const BVE_Var* v = cell.var;
      if (v && v->Type() == bve::kTypeLiteral && cell.index == 0 && cell.depth >= v->DimCount() &&
          v->Buffer().HoldsOne(8)) {
        int64_t x;
        std::memcpy(&x, v->Buffer().Data(), 8);
        return double(x);
      }
    }
    return FloatSlow(i);
  }
  bool Bool(int32_t i) const { return Unsigned(i) != 0; }
  // Texts as the script holds them: UTF-8.
  std::string Text(int32_t i) const;
  // The same text without a copy: a view of the argument's own bytes when it
  // holds them as a terminated byte text (the usual name or key), else of a
  // copy these arguments keep. Valid while they live and the argument's
  // variable is not changed.
  [[gnu::always_inline]] std::string_view TextView(int32_t i) const {
    std::string_view view;
    if (Given(i) && TerminatedBytes(argv_[i], view)) return view;
    return KeptText(i);
  }
  // The cell of a by-reference argument, or null when it was not given.
  BVE_Cell* Cell(int32_t i) const;
  // Writes a by-reference output unless the argument was not given or its
  // variable is a constant or an evaluated value; the variable is then
  // marked assigned.
  void WriteBack(int32_t i, const BVE_Value& value) const;

  // ---- results --------------------------------------------------------------------------
  // Each leaves the result of its type and returns it, for the perform to
  // return. The result starts empty: a call without a result returns
  // ReturnVoid().
  BVE_Var& ReturnVoid() const {
    if ((result_.Type() | result_.DimCount() | result_.Flags()) == 0 && result_.Name().empty()) [[likely]]
      return result_;
    return ResetResult();
  }
  // A handle object answered for the first time is noted as made for the
  // calling component (BvHandleObject::CreatorHandle).
  BVE_Var& ReturnHandle(uint32_t handle) const {
    if (handle != 0) NoteCreatorOf(handle);
    return ReturnNumber(bve::kTypeHandle, handle);
  }
  BVE_Var& ReturnBool(bool value) const { return ReturnNumber(bve::kTypeBool, value ? 1 : 0); }
  BVE_Var& ReturnU32(uint32_t value) const { return ReturnNumber(bve::kTypeU32, value); }
  BVE_Var& ReturnU8(uint8_t value) const { return ReturnNumber(bve::kTypeU8, value); }
  BVE_Var& ReturnFloat(double value) const {
    result_ = BVE_Var(bve::kTypeFloat, BVE_Value(value));
    return result_;
  }
  // Built in place: no second variable to move over; a short text in the
  // variable's own object, written here rather than through a call.
  [[gnu::flatten]] BVE_Var& ReturnText(const std::string& text) const {
    result_.InitString(0, text);
    return result_;
  }

 private:
  // A number of an unsigned type of at most 32 bits, written over the
  // result as Init(0, type, value) leaves it: no name, id 0, port -1, no
  // flags or dimensions, the one element in the variable's own object. The
  // result the tree hands over (no name, no dimensions) is written here in
  // place.
  BVE_Var& ReturnNumber(uint32_t type, uint32_t bits) const {
    if (result_.DimCount() != 0 || !result_.Name().empty()) [[unlikely]]
      return ReturnNumberAfresh(type, bits);
    const uint32_t size = bve::ElemSize(type);
    if (size == 0 || size > 4) [[unlikely]]
      return ReturnNumberAfresh(type, bits);
    result_.SetId(0);
    result_.SetPort(-1);
    result_.SetTypeCode(type);
    result_.SetFlags(0);
    result_.ChangeBuffer([&](BVE_ElemBuffer& b) { b.Refill(size, 1, &bits); });
    return result_;
  }
  BVE_Var& ReturnNumberAfresh(uint32_t type, uint32_t bits) const;
  void NoteCreatorOf(uint32_t handle) const;
  BVE_Var& ResetResult() const;

  bool Given(int32_t i) const { return i >= 0 && i < argc_; }
  // The component a handle names; null for 0 and without a component tree.
  static BvCmpnt* CmpntOfHandle(uint32_t handle) {
    return handle && bve::Components() ? CmpntFromHandle(handle) : nullptr;
  }
  BvCmpnt* CmpntSlow(int32_t i) const;
  // The bytes of a cell that designates a byte text stored in one piece with
  // its terminating zero, without the zero; false when it is stored otherwise
  // (the general reader copies it then). Reads as BVE_Cell::ToString does.
  // Taken in place: every call that reads a name comes through here.
  [[gnu::always_inline]] static bool TerminatedBytes(const BVE_Cell& c, std::string_view& out) {
    const BVE_Var* v = c.var;
    if (v == nullptr || c.GetDimsLeft() != 1) return false;
    const uint32_t t = v->Type();
    const uint32_t fam = bve::Family(t);
    if (!(fam == bve::kFamChar || ((fam == bve::kFamUnsigned || fam == bve::kFamSigned) && bve::Width(t) == 8)))
      return false;
    const BVE_ElemBuffer& b = v->Buffer();
    if (!b.HasStorage() || b.ElemSize() != 1) return false;
    // One dimension is left: the cell's elements are the last dimension's.
    const uint64_t end = uint64_t(c.index) + v->Dim(v->DimCount() - 1);
    const uint32_t stop = end > b.Count() ? b.Count() : uint32_t(end);
    if (c.index >= stop) return false;
    const uint32_t room = stop - c.index;
    uint32_t length;
    if (b.InObject()) {
      // A short text (the usual name or key) read as one word from its
      // first byte on; the bytes past the store's count are zero.
      const uint64_t w = b.ObjectWord() >> (8 * c.index);
      const uint64_t zero = (w - 0x0101010101010101ull) & ~w & 0x8080808080808080ull;
      length = zero != 0 ? std::min(uint32_t(__builtin_ctzll(zero) / 8), room) : room;
    } else {
      length = bve::StoredTextLength(b, c.index, room);
    }
    if (length == room) return false;
    out = std::string_view(reinterpret_cast<const char*>(b.Data()) + c.index, length);
    return true;
  }
  // A copy of argument i's text, kept while the call lives.
  std::string_view KeptText(int32_t i) const;
  void DropKept() const;
  double FloatSlow(int32_t i) const;
  BvCmpnt* FindCaller() const;
  bool DefaultIsThis(int32_t i) const;

  const BvQuorvantApiLeaf& node_;
  BVE_Var& result_;
  BVE_Core& runtime_;
  int32_t argc_;
  BVE_Cell* argv_;
  mutable BvCmpnt* caller_ = nullptr;
  mutable bool callerKnown_ = false;
  // Copies behind the views of texts not held as terminated byte texts,
  // made on the first.
  mutable std::forward_list<std::string>* kept_ = nullptr;
};

// A script's UTF-8 text in UTF-16 for one call (the model's names and
// texts are UTF-16): an ASCII text of up to kInline characters (nearly
// every name and key) widened byte for byte on the stack, any other
// decoded into a text of its own. The view points into the object, which
// therefore neither copies nor moves.
class WideText {
 public:
  static constexpr size_t kInline = 64;

  explicit WideText(std::string_view text) {
    if (text.size() <= kInline) {
      size_t i = 0;
      for (; i < text.size(); ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b >= 0x80) break;
        inline_[i] = wchar_t(b);
      }
      if (i == text.size()) {
        inline_[i] = L'\0';
        view_ = std::wstring_view(inline_, i);
        return;
      }
    }
    long_ = Utf8ToUtf16(text);
    view_ = long_;
  }
  WideText(const WideText&) = delete;
  WideText& operator=(const WideText&) = delete;

  std::wstring_view View() const { return view_; }
  operator std::wstring_view() const { return view_; }
  // The text with its terminating zero.
  const wchar_t* CStr() const { return view_.data(); }

 private:
  wchar_t inline_[kInline + 1];
  std::wstring long_;
  std::wstring_view view_;
};

// Holds a component's (or a manager's) component-tree lock for a scope;
// nothing for a component that stands alone or no manager. A perform takes
// it where its work on a component argument needs the tree still; the
// family's own hold is named where it registers (perform.h).
class TreeHold : public bvcmp::TreeHostHold {
 public:
  // Taken in place: most calls hold it once.
  explicit TreeHold(const BvCmpnt* component) : TreeHostHold(component ? component->Host() : nullptr) {}
  explicit TreeHold(BvCmpntMan* manager);
};

// The component manager whose tree the component hangs in, or null.
BvCmpntMan* ManagerOf(const BvCmpnt* component);
// The program's component manager: the current one, else the component tree
// the machine reaches; null without either.
BvCmpntMan* ProgramManager();

// The registered event, looked up until it is found and kept from then on.
BvEventObject* KeptEvent(std::atomic<BvEventObject*>& slot, const char* group, const char* name);
// The event dispatcher of the manager, or null (a manager without one).
BvEventDispatcher* DispatcherOf(BvCmpntMan* manager);

}  // namespace bvapi
