// The typed variable: every value that the expression machine stores,
// computes or passes on.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

#include "expression/values/elembuffer.h"
#include "expression/values/exception.h"
#include "expression/values/types.h"

class BVE_Cell;

class BVE_Var {
 public:
  // A void scalar: no type, no storage.
  BVE_Var() = default;
  // Scalar of the type, value 0.
  BVE_Var(uint32_t type, uint32_t id);
  // Scalar of the type holding the value, id 0.
  BVE_Var(uint32_t type, const BVE_Value& value);
  explicit BVE_Var(unsigned v);               // 0x420
  explicit BVE_Var(int v);                    // 0x820
  explicit BVE_Var(float v);                  // 0x1020, stored as a single
  explicit BVE_Var(double v);                 // 0x1020, stored as a single
  explicit BVE_Var(char c);                   // 0x208
  explicit BVE_Var(const std::string& text);  // 0x20000208, one dimension of length + 1
  explicit BVE_Var(const char* text) : BVE_Var(std::string(text ? text : "")) {}
  // One-dimensional array of the array value's type holding its elements.
  BVE_Var(const BVE_A& array, uint32_t id);
  // Named scalar.
  BVE_Var(const std::wstring& name, uint32_t type, const BVE_Value& value);

  // A copy whose store could not be made (memory exhausted) is left without
  // elements, and its shape word says so.
  BVE_Var(const BVE_Var& o)
      : name_(o.name_), sh_(o.sh_), id_(o.id_), port_(o.port_), flags_(o.flags_), stamp_(o.stamp_), buf_(o.buf_) {
    std::memcpy(dims_, o.dims_, sizeof dims_);
    if (!buf_.HasStorage()) [[unlikely]]
      KeepForm();
  }
  // The variable moved from keeps its fields but for the name and the store.
  BVE_Var(BVE_Var&& o) noexcept
      : name_(std::move(o.name_)),
        sh_(o.sh_),
        id_(o.id_),
        port_(o.port_),
        flags_(o.flags_),
        stamp_(std::move(o.stamp_)),
        buf_(std::move(o.buf_)) {
    std::memcpy(dims_, o.dims_, sizeof dims_);
    o.KeepForm();
  }
  BVE_Var& operator=(const BVE_Var& o) {
    name_ = o.name_;
    sh_ = o.sh_;
    id_ = o.id_;
    port_ = o.port_;
    flags_ = o.flags_;
    stamp_ = o.stamp_;
    std::memmove(dims_, o.dims_, sizeof dims_);
    buf_ = o.buf_;
    if (!buf_.HasStorage()) [[unlikely]]
      KeepForm();
    return *this;
  }
  BVE_Var& operator=(BVE_Var&& o) noexcept {
    name_ = std::move(o.name_);
    sh_ = o.sh_;
    id_ = o.id_;
    port_ = o.port_;
    flags_ = o.flags_;
    stamp_ = std::move(o.stamp_);
    std::memmove(dims_, o.dims_, sizeof dims_);
    buf_ = std::move(o.buf_);
    // (Moved onto itself the store stays; the word is the same then.)
    o.KeepForm();
    return *this;
  }

  virtual ~BVE_Var() = default;
  // A new heap copy.
  virtual BVE_Var* Clone() const { return new BVE_Var(*this); }
  virtual void Hook() {}

  // ---- resets -------------------------------------------------------------
  // Empty name, the id, port -1, the type, flags 0, no dimensions, storage
  // freed (reserve 0); element 0 is written from the value (a void type
  // allocates nothing).
  // A scalar of one to eight bytes whose element the value writes (the
  // constants and temporaries of the compiler and of the machine) is made
  // here without a call.
  void Init(uint32_t id, uint32_t type, const BVE_Value& value) {
    DropName();
    id_ = id;
    port_ = -1;
    uint64_t bits;
    const uint32_t size = bve::ElemSize(type);
    if (size - 1 < 8 && ScalarBits(type, size, value, bits)) [[likely]] {
      sh_ = ShapeFields{type, uint16_t(size), 0};
      flags_ = 0;
      buf_.HoldOne(size, bits);
      return;
    }
    ResetScalar(type, value);
  }
  // The same as Init(id, kTypeVoid, BVE_Value()), made in place: what a new
  // variable is, but for the id.
  void InitVoid(uint32_t id) {
    DropName();
    id_ = id;
    port_ = -1;
    sh_ = ShapeFields{};
    flags_ = 0;
    buf_.Free();
  }
  // A string (0x20000208) of one dimension of length + 1 holding the text and
  // its terminating zero. A short text (the usual result of an API call) is
  // written in the variable's own object here.
  void InitString(uint32_t id, const std::string& text) {
    const size_t size = text.size();
    if (size < kObjectText && size < bve::MaxElementsNow()) [[likely]] {
      DropName();
      id_ = id;
      port_ = -1;
      flags_ = 0;
      const uint32_t n = uint32_t(size) + 1;
      buf_.Refill(1, n, text.c_str());
      // (One element, the zero of an empty text, is a store of one byte.)
      sh_ = ShapeFields{bve::kTypeString, uint16_t(n == 1), 1};
      dims_[0] = n;
      return;
    }
    InitLongString(id, text);
  }
  // One dimension equal to the buffer's count and a copy of the buffer.
  void InitArray(uint32_t id, uint32_t type, const BVE_ElemBuffer& buffer);
  // Id 0, one dimension of `count` elements copied from raw bytes (reserve 1).
  void InitBytes(uint32_t type, const void* bytes, uint32_t count);
  // Keeps name, id and port; new type, flags and dimensions cleared, element 0
  // written.
  void SetValue(uint32_t type, const BVE_Value& value);
  // Keeps name, id and port; a string as InitString otherwise.
  void SetString(const std::string& text);
  // Becomes a copy of what the cell designates (empty name).
  void InitFromCell(uint32_t id, const BVE_Cell& cell);

  // ---- dimensions ---------------------------------------------------------
  // Appends a dimension of size n. Code 15, message txt::kIndexOutOfRange for a ninth
  // dimension or a count past the array size limit (nothing changes then).
  void AddDimension(uint32_t n);
  // With dimensions and n > 0: the last dimension becomes n. Code 15,
  // message txt::kIndexOutOfRange past the array size limit or when the store cannot grow.
  void ResizeLastDimension(uint32_t n);
  // Grows a resizable variable with dimensions so that element i exists;
  // returns the element count as it was.
  uint32_t EnsureIndex(uint32_t i);
  // Product of the dimensions, 1 for a scalar.
  uint32_t GetElementCount() const;

  // ---- elements -----------------------------------------------------------
  // Index past the end: a resizable variable with dimensions grows; otherwise
  // any index but 0 is code 15, message txt::kIndexOutOfRange.
  BVE_Value GetElement(uint32_t i);
  void SetElement(uint32_t i, const BVE_Value& value);
  // Writes n narrow characters as elements start onwards.
  void SetChars(const char* chars, uint32_t n, uint32_t start);
  // The type and a copy of `count` elements from `start`, cut at the end;
  // one zero element when start is at or past the end.
  BVE_A ReadElements(uint32_t start, uint32_t count) const;

  // ---- conversions --------------------------------------------------------
  // The 32-bit machine types are read inline, either sign, scalars and the
  // elements of arrays alike; so are the 64-bit integer literals of
  // expressions. The rest goes the general way.
  BVE_HOT uint64_t GetUnsigned(uint32_t i, bool asText) const {
    const uint32_t t = sh_.type & ~bve::kFlagArray;
    if (t == bve::kTypeU32 && IsPlain32(i)) return uint32_t(buf_.LoadRaw(i));
    if (t == bve::kTypeS32 && IsPlain32(i)) return uint64_t(int64_t(int32_t(uint32_t(buf_.LoadRaw(i)))));
    if (sh_.type == bve::kTypeLiteral && IsPlain64(i)) return LoadPlain64(i);
    return GetUnsignedAny(i, asText);
  }
  BVE_HOT int64_t GetSigned(uint32_t i, bool asText, bool reinterpret) const {
    const uint32_t t = sh_.type & ~bve::kFlagArray;
    if (t == bve::kTypeS32 && IsPlain32(i)) return int32_t(uint32_t(buf_.LoadRaw(i)));
    if (t == bve::kTypeU32 && IsPlain32(i)) return int64_t(uint32_t(buf_.LoadRaw(i)));
    if (sh_.type == bve::kTypeLiteral && IsPlain64(i)) return int64_t(LoadPlain64(i));
    return GetSignedAny(i, asText, reinterpret);
  }
  BVE_HOT double GetFloat(uint32_t i, bool asText) const {
    if ((sh_.type & ~bve::kFlagArray) == bve::kTypeFloat && IsPlain32(i)) {
      float f;
      std::memcpy(&f, buf_.Data() + size_t(i) * 4, 4);
      return f;
    }
    if ((sh_.type & ~bve::kFlagArray) == bve::kTypeS32 && IsPlain32(i)) return int32_t(uint32_t(buf_.LoadRaw(i)));
    return GetFloatAny(i, asText);
  }
  uint64_t GetUnsignedAny(uint32_t i, bool asText) const;
  int64_t GetSignedAny(uint32_t i, bool asText, bool reinterpret) const;
  double GetFloatAny(uint32_t i, bool asText) const;
  // The text of a char array; numbers give an empty text.
  std::string ToString() const;
  // The text form: as a number ("%u", "%d", "%f" by family) of element start,
  // or as text from element start up to the first zero, `end` (exclusive; an
  // end before start or past the elements means the end of the elements).
  void FormatText(std::string& out, uint32_t start, int64_t end, bool asNumber) const;

  // ---- kinds --------------------------------------------------------------
  uint32_t GetKind(bool excludeInts) const;
  bool IsIntScalar() const { return bve::IsIntegerLike(sh_.type) && sh_.ndims == 0; }
  uint32_t GetNumKind() const;
  // Exactly one dimension and a text element type.
  bool IsText(bool admitInts) const { return sh_.ndims == 1 && bve::IsTextElem(sh_.type, admitInts); }

  // ---- fields -------------------------------------------------------------
  const std::wstring& Name() const { return name_; }
  void SetName(const std::wstring& n) {
    name_ = n;
    stamp_.value = n.empty() ? 0 : NewNameStamp();
  }
  // Whether this variable carries the name of `o` (compared exactly). At
  // once when one name is a copy of the other: a copied variable keeps the
  // stamp of its name, and any other name written gets a stamp of its own.
  // Names found equal by comparing share their stamps afterwards, so that
  // the next check is quick too.
  [[gnu::always_inline]] bool HasNameOf(const BVE_Var& o) {
    if (SharesNameStampOf(o)) [[likely]]
      return true;
    return CompareNameOf(o);
  }
  // HasNameOf's answer without the names compared: true when the stamps
  // tell that both carry the same name, false when they do not tell it
  // (the names may still be the same).
  bool SharesNameStampOf(const BVE_Var& o) const {
    return stamp_.value == o.stamp_.value && stamp_.value != kUnknownName;
  }
  // The stamp of the name carried now, for a table that keeps it to tell
  // later that the name has not changed since: a variable whose stamp is
  // the one kept, and not kUnknownNameStamp, carries the same name still.
  static constexpr uint32_t kUnknownNameStamp = UINT32_MAX;
  uint32_t NameStampValue() const { return stamp_.value; }
  uint32_t Id() const { return id_; }
  // Takes the id, port, type code and flags of `o` (read first, then
  // written: the four stores go out as two words).
  void TakeFieldsOf(const BVE_Var& o) {
    const uint32_t id = o.id_, type = o.sh_.type, flags = o.flags_;
    const int32_t port = o.port_;
    id_ = id;
    port_ = port;
    sh_.type = type;
    flags_ = flags;
    sh_.form = uint16_t((sh_.form & ~kFormValue) | (o.sh_.form & kFormValue));
  }
  // TakeFieldsOf(o) and a copy of o's element, for a variable whose store
  // has the form and dimension count of o's, both holding their one element
  // in their objects alone (the caller has seen both): the shape word is
  // then o's whole, and the element's eight bytes go from object to object.
  void TakeScalarOf(const BVE_Var& o) {
    sh_ = o.sh_;
    id_ = o.id_;
    port_ = o.port_;
    flags_ = o.flags_;
    buf_.TakeObjectWord(o.buf_);
  }
  // TakeFieldsOf(o) and the element's four bytes written from `bits`, for a
  // scalar that holds one element of four bytes in its object alone, when
  // o is a scalar of a four-byte type: the shape word is written whole.
  void TakeFieldsOfWith4(const BVE_Var& o, uint32_t bits) {
    // (o's type and value bit, the form of one element of four bytes and
    // no dimensions, stored as one word.)
    SetShapeWord((o.Shape() & (uint64_t(UINT32_MAX) | kShapeValue)) | uint64_t(4) << 32);
    id_ = o.id_;
    port_ = o.port_;
    flags_ = o.flags_;
    buf_.SetObjectWord(bits);
  }
  // TakeScalarOf(o) for a variable that carries o's name already (HasNameOf
  // has answered true, which leaves both with the same name stamp): the
  // shape word, the id, the port, the flags and the stamp, which lie one
  // after the other, go as three words.
  [[gnu::always_inline]] void TakeScalarOfNamed(const BVE_Var& o) {
    if (FieldsInOneRun()) [[likely]] {
      std::memcpy(reinterpret_cast<char*>(this) + FieldsAt(), reinterpret_cast<const char*>(&o) + FieldsAt(), 24);
      buf_.TakeObjectWord(o.buf_);
      return;
    }
    TakeScalarOf(o);
  }
  // TakeFieldsOfWith4(o, bits) for a variable that carries o's name already,
  // as TakeScalarOfNamed: the id, the port, the flags and the stamp go as
  // two words.
  [[gnu::always_inline]] void TakeFieldsOfNamedWith4(const BVE_Var& o, uint32_t bits) {
    if (FieldsInOneRun()) [[likely]] {
      SetShapeWord((o.Shape() & (uint64_t(UINT32_MAX) | kShapeValue)) | uint64_t(4) << 32);
      std::memcpy(reinterpret_cast<char*>(this) + FieldsAt() + 8, reinterpret_cast<const char*>(&o) + FieldsAt() + 8,
                  16);
      buf_.SetObjectWord(bits);
      return;
    }
    TakeFieldsOfWith4(o, bits);
  }
  // The type code, the port and the element's eight bytes of `o`, for
  // scalars of one element of the same size, both held in their objects
  // alone (the id, the flags and the rest of the shape word stay).
  void TakeValueOfSameForm(const BVE_Var& o) {
    sh_.type = o.sh_.type;
    port_ = o.port_;
    buf_.TakeObjectWord(o.buf_);
  }
  // What InitVoid(id) then SetFlags(flags) leave on an unnamed scalar, but
  // for its store, which holds one element in its object alone and keeps
  // it there, zeroed.
  void MakeVoidKeepingOne(uint32_t id, uint32_t flags) {
    // (No type and no dimensions, the form's element size kept and its
    // value bit from the flags, stored as one word.)
    static_assert(bve::kTypeVoid == 0);
    SetShapeWord((Shape() & uint64_t(uint16_t(~kFormValue)) << 32) | uint64_t(ValueForm(flags)) << 32);
    id_ = id;
    port_ = -1;
    flags_ = flags;
    buf_.SetObjectWord(0);
  }
  void SetId(uint32_t id) { id_ = id; }
  int32_t Port() const { return port_; }
  void SetPort(int32_t p) { port_ = p; }
  uint32_t Type() const { return sh_.type; }
  // Changes the type code only (no conversion of the elements).
  void SetTypeCode(uint32_t t) { sh_.type = t; }
  uint32_t Flags() const { return flags_; }
  void SetFlags(uint32_t f) {
    flags_ = f;
    sh_.form = uint16_t((sh_.form & ~kFormValue) | ValueForm(f));
  }
  void AddFlags(uint32_t f) {
    flags_ |= f;
    if (f & bve::kVarHasValue) sh_.form |= kFormValue;
  }
  // AddFlags(f) on a variable whose flags already tell of a value, so that
  // its shape word stays as it is.
  void AddFlagsToValued(uint32_t f) { flags_ |= f; }
  void ClearFlags(uint32_t f) {
    flags_ &= ~f;
    if (f & bve::kVarHasValue) sh_.form = uint16_t((sh_.form & ~kFormValue) | ValueForm(flags_));
  }
  bool IsResizable() const { return (flags_ & bve::kVarResizable) != 0; }
  bool HasValue() const { return (flags_ & bve::kVarHasValue) != 0; }
  uint32_t DimCount() const { return sh_.ndims; }
  // Size of dimension k (outermost first); 0 when k is not below the count.
  uint32_t Dim(uint32_t k) const { return k < sh_.ndims ? dims_[k] : 0; }
  // The same for a k known to be below the count.
  uint32_t DimBelowCount(uint32_t k) const { return dims_[k]; }
  const BVE_ElemBuffer& Buffer() const { return buf_; }
  // The elements' bytes, to be written in place (the store keeps its shape).
  uint8_t* Elements() { return buf_.Data(); }
  // Runs `change` on the element store, which it may reshape (grow, free,
  // refill, replace), and brings the shape word up to date afterwards, also
  // when `change` throws. Answers what `change` answers.
  template <class F>
  decltype(auto) ChangeBuffer(F&& change) {
    struct Keep {
      BVE_Var& v;
      ~Keep() { v.KeepForm(); }
    } keep{*this};
    return change(buf_);
  }

  // A scalar that holds one element of four bytes already (its shape word
  // tells so) made a scalar of the four-byte type `type` (a 32-bit integer
  // or float) with the id, port -1, the flags and the element's bits; its
  // shape word is written whole.
  void Remake4(uint32_t type, uint32_t id, uint32_t flags, uint32_t bits) {
    sh_ = ShapeFields{type, uint16_t(4 | ValueForm(flags)), 0};
    id_ = id;
    port_ = -1;
    flags_ = flags;
    std::memcpy(buf_.Data(), &bits, 4);
  }
  // Remake4 for flags that tell of a value (any of kVarHasValue), as every
  // temporary's do: the shape word is a constant but for the type.
  void Remake4Valued(uint32_t type, uint32_t id, uint32_t flags, uint32_t bits) {
    sh_ = ShapeFields{type, uint16_t(4 | kFormValue), 0};
    id_ = id;
    port_ = -1;
    flags_ = flags;
    std::memcpy(buf_.Data(), &bits, 4);
  }

  // ---- shape word ---------------------------------------------------------
  // The type code, the element store's form and the dimension count read as
  // one word: the type in the low 32 bits, then kFormValue when the flags
  // tell of a value (kVarHasValue) with the element size when the store
  // holds exactly one element (0 otherwise), then the dimension count in the
  // top 16 bits. Every change of these keeps it, so that a shape is one
  // compare (see ScalarShape).
  static constexpr uint32_t kFormValue = 0x100;
  static constexpr uint64_t kShapeValue = uint64_t(kFormValue) << 32;
  uint64_t Shape() const {
    static_assert(sizeof(ShapeFields) == 8);
    uint64_t w;
    std::memcpy(&w, &sh_, 8);
    return w;
  }
  // The shape word of a scalar of the type holding its one element, with a
  // value (`value`) or without.
  static constexpr uint64_t ScalarShape(uint32_t type, bool value) {
    return type | (uint64_t(bve::ElemSize(type) | (value ? kFormValue : 0)) << 32);
  }
  // A scalar of a 32-bit integer (either sign) or float type holding its one
  // element, with a value or without.
  bool IsScalar32() const {
    static_assert(bve::kTypeS32 - bve::kTypeU32 == 0x400u);
    const uint64_t shape = Shape() | kShapeValue;
    return ((shape - ScalarShape(bve::kTypeU32, true)) & ~uint64_t(0x400)) == 0 ||
           shape == ScalarShape(bve::kTypeFloat, true);
  }

 private:
  bool IsPlain32(uint32_t i) const { return i < buf_.Count() && buf_.ElemSize() == 4; }
  bool IsPlain64(uint32_t i) const {
    return i < buf_.Count() && buf_.ElemSize() == 8 && buf_.Data() != nullptr;
  }
  uint64_t LoadPlain64(uint32_t i) const {
    uint64_t v;
    std::memcpy(&v, buf_.Data() + size_t(i) * 8, 8);
    return v;
  }
  void ResetFields(uint32_t type);
  // The form of a store (see Shape) without the value bit.
  static uint16_t OneForm(const BVE_ElemBuffer& b) {
    return b.Data() != nullptr && b.Count() == 1 && b.ElemSize() < kFormValue ? uint16_t(b.ElemSize()) : 0;
  }
  // (Without a branch: any of the value flags carries into kFormValue.)
  static constexpr uint32_t ValueForm(uint32_t flags) {
    static_assert(2 * bve::kVarHasValue < kFormValue && (kFormValue & (kFormValue - 1)) == 0);
    return ((flags & bve::kVarHasValue) + (kFormValue - 1)) & kFormValue;
  }
  // The form brought up to date after a change of the store.
  void KeepForm() { sh_.form = uint16_t((sh_.form & kFormValue) | OneForm(buf_)); }
  // Where the shape word lies in the object, and whether the id, the port,
  // the flags and the name stamp follow it with nothing between (known to
  // the compiler: both are constants of the class).
  size_t FieldsAt() const {
    return size_t(reinterpret_cast<const char*>(&sh_) - reinterpret_cast<const char*>(this));
  }
  bool FieldsInOneRun() const {
    static_assert(sizeof(ShapeFields) == 8 && sizeof(NameStamp) == 4);
    const char* const at = reinterpret_cast<const char*>(&sh_);
    return reinterpret_cast<const char*>(&id_) == at + 8 && reinterpret_cast<const char*>(&port_) == at + 12 &&
           reinterpret_cast<const char*>(&flags_) == at + 16 && reinterpret_cast<const char*>(&stamp_) == at + 20;
  }
  // Writes the shape word whole (see Shape), for the helpers above that
  // have made it from words that hold.
  void SetShapeWord(uint64_t w) { std::memcpy(static_cast<void*>(&sh_), &w, 8); }
  // The raw bits that writing the value as element 0 of a scalar of the type
  // (of `size` bytes) stores: a boolean holds 0 or 1, a float of four bytes
  // a single. False when such a write stores nothing (no number family, or
  // a float of another size).
  static bool ScalarBits(uint32_t type, uint32_t size, const BVE_Value& value, uint64_t& bits) {
    if (bve::IsUnsignedLike(type)) {
      bits = bve::Width(type) == 1 ? (value.u != 0 ? 1 : 0) : value.u;
      return true;
    }
    if (bve::IsSignedLike(type)) {
      bits = uint64_t(value.s);
      return true;
    }
    if (bve::IsFloat(type)) {
      if (size == 4) {
        const float f = float(value.d);
        uint32_t w;
        std::memcpy(&w, &f, 4);
        bits = w;
        return true;
      }
      if (size == 8) {
        std::memcpy(&bits, &value.d, 8);
        return true;
      }
    }
    return false;
  }
  // The texts (with their zero) that fit in the element store's object.
  static constexpr size_t kObjectText = 8;
  static_assert(bve::ElemSize(bve::kTypeString) == 1, "a text holds a byte an element");
  void InitLongString(uint32_t id, const std::string& text);
  // SetString's work once the length is known to be within the limit.
  void FillText(const std::string& text);
  void ResetScalar(uint32_t type, const BVE_Value& value);
  void WriteElement(uint32_t i, const BVE_Value& value);
  bool CheckIndex(uint32_t i);          // growth rule; false for a quiet index 0 miss
  bool OwnsBytes(const void* p) const;  // p points into our own storage
  [[noreturn]] void ThrowIndex(int message) const;

  // Which name a variable carries: 0 for the empty name, kUnknownName when
  // not known (stamps handed out to the limit, or a variable moved from).
  // Two variables of the same stamp below kUnknownName carry the same name.
  static constexpr uint32_t kUnknownName = kUnknownNameStamp;
  struct NameStamp {
    uint32_t value = 0;
    NameStamp() = default;
    NameStamp(const NameStamp&) = default;
    NameStamp& operator=(const NameStamp&) = default;
    // The name moved from is left unspecified: so is its stamp.
    NameStamp(NameStamp&& o) noexcept : value(o.value) { o.value = kUnknownName; }
    NameStamp& operator=(NameStamp&& o) noexcept {
      value = o.value;
      if (&o != this) o.value = kUnknownName;
      return *this;
    }
  };
  static uint32_t NewNameStamp();
  // Empties the name. An empty name carries stamp 0 already (or, moved from,
  // an unknown one, which compares by text), so only a name is written.
  void DropName() {
    if (!name_.empty()) [[unlikely]] {
      name_.clear();
      stamp_.value = 0;
    }
  }
  [[gnu::noinline]] bool CompareNameOf(const BVE_Var& o);

  std::wstring name_;
  // The fields the shape word reads, in its order.
  struct alignas(8) ShapeFields {
    uint32_t type = 0;
    uint16_t form = 0;
    uint16_t ndims = 0;
  };
  ShapeFields sh_;
  uint32_t id_ = 0;
  int32_t port_ = -1;
  uint32_t flags_ = 0;
  NameStamp stamp_;  // of name_
  uint32_t dims_[bve::kMaxDims] = {};
  BVE_ElemBuffer buf_;
};

namespace bve {

// The bytes of a byte store from element `start` before its first zero
// within `room` elements (the store holds them), or `room` when there is
// none. The first eight bytes are looked at as one word when they can be
// read: they lie in the buffer's own object or within its room.
[[gnu::always_inline]] inline uint32_t StoredTextLength(const BVE_ElemBuffer& b, uint32_t start, uint32_t room) {
  const uint8_t* p = b.Data() + start;
  const auto at = reinterpret_cast<uintptr_t>(p);
  const auto object = reinterpret_cast<uintptr_t>(&b);
  if (uint64_t(start) + 8 <= b.Capacity() || (at >= object && at + 8 <= object + sizeof(BVE_ElemBuffer))) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    const uint64_t zero = (w - 0x0101010101010101ull) & ~w & 0x8080808080808080ull;
    if (zero != 0) return std::min(uint32_t(__builtin_ctzll(zero) / 8), room);
    if (room <= 8) return room;
    const void* z = std::memchr(p + 8, 0, room - 8);
    return z ? uint32_t(static_cast<const uint8_t*>(z) - p) : room;
  }
  uint32_t length = 0;
  while (length < room && p[length] != 0) ++length;
  return length;
}

}  // namespace bve
