#include "expression/program/variable.h"

#include <algorithm>
#include <array>
#include <bit>

#include "archive/archive.h"
#include "archive/xmlattrtext.h"
#include "base/text/names.h"
#include "base/text/numbers.h"
#include "expression/machine/services.h"
#include "expression/program/declare.h"
#include "expression/program/typecodes.h"
#include "expression/program/varnames.h"
#include "expression/values/types.h"
#include "platform/sys/ascii.h"
#include "uiseam/appmessagebox.h"

using namespace bve;

BV_IMPLEMENT_ARCHIVE_CLASS(Variable, "variable", "variable");

Variable::Variable() = default;

Variable::Variable(const std::wstring& name, const std::wstring& owner, uint32_t typeCode)
    : m_name(name), m_typeCode(typeCode), m_owner(owner) {}

Variable::Variable(const std::wstring& name, const std::wstring& owner, int32_t arraySize, uint32_t typeCode)
    : Variable(name, owner, typeCode) {
  if (arraySize != 0) SetSingleDim(arraySize);
}

Variable::Variable(const Variable& source, const std::wstring& owner) : Variable(source) {
  AssignOwner(owner);
}

Variable::Variable(const Variable& other) : CBvArchiveObj() { *this = other; }

Variable& Variable::operator=(const Variable& other) {
  if (this == &other) return *this;
  m_name = other.m_name;
  // A copy keeps its own owner text: it may outlive the macro.
  if (other.m_ownerMacro) {
    m_owner.clear();
    other.AppendOwner(m_owner);
  } else {
    m_owner = other.m_owner;
  }
  m_ownerMacro = nullptr;
  m_dimCount = other.m_dimCount;
  if (other.m_dims)
    std::copy(other.m_dims.get(), other.m_dims.get() + kMaxDims, EditDims());
  else
    m_dims.reset();
  m_typeCode = other.m_typeCode;
  m_hidden = other.m_hidden;
  m_index = other.m_index;
  m_isConst = other.m_isConst;
  m_isInit = other.m_isInit;
  m_extra = other.m_extra ? std::make_unique<Extra>(*other.m_extra) : nullptr;
  m_count = 1;
  return *this;
}

Variable::~Variable() = default;

// ---- names --------------------------------------------------------------------

void Variable::AssignOwner(std::wstring_view owner) {
  m_ownerMacro = nullptr;
  m_owner.assign(owner);
}

void Variable::AppendOwner(std::wstring& out) const {
  if (m_ownerMacro)
    m_ownerMacro->AppendName(out);
  else
    out += m_owner;
}

size_t Variable::OwnerSize() const { return m_ownerMacro ? m_ownerMacro->NameSize() : m_owner.size(); }

std::wstring Variable::GetOwner() const {
  if (!m_ownerMacro) return m_owner;
  std::wstring text;
  AppendOwner(text);
  return text;
}

bool Variable::HasOwner() const { return OwnerSize() != 0; }

void Variable::ReferToOwner(const bve::MacroDefinition& macro) {
  if (m_ownerMacro == &macro) return;
  if (m_ownerMacro || m_owner.empty() || !macro.NameEquals(m_owner)) return;
  m_ownerMacro = &macro;
  std::wstring().swap(m_owner);
}

void Variable::KeepOwnOwner() {
  if (!m_ownerMacro) return;
  m_owner.clear();
  AppendOwner(m_owner);
  m_ownerMacro = nullptr;
}

std::wstring Variable::GetQualifiedName() const {
  std::wstring text;
  if (HasOwner()) {
    text.reserve(OwnerSize() + 1 + m_name.size());
    AppendOwner(text);
    text += L'.';
  }
  text += m_name;
  return text;
}

std::wstring_view Variable::GetQualifiedName(std::wstring& room) const {
  if (!HasOwner()) return m_name;
  room.clear();
  room.reserve(OwnerSize() + 1 + m_name.size());
  AppendOwner(room);
  room += L'.';
  room += m_name;
  return room;
}

std::wstring Variable::GetKey() const {
  std::wstring key = GetQualifiedName();
  for (wchar_t& c : key) c = bvsys::AsciiUpper(c);
  return key;
}

Variable::Extra& Variable::EditExtra() {
  if (!m_extra) m_extra = std::make_unique<Extra>();
  return *m_extra;
}

void Variable::TrimExtra() {
  if (!m_extra) return;
  const Extra& e = *m_extra;
  const VariableValue& v = e.value;
  // The value's bits, so that a stored -0.0 stays as it is.
  const bool defaultValue = v.number == 0 && std::bit_cast<uint64_t>(v.real) == 0 && v.text.empty();
  if (e.description.empty() && e.setInit.empty() && defaultValue) m_extra.reset();
}

void Variable::SetName(const std::wstring& reference, bool parseDims) {
  // The parts are read where they stand in `reference`, which may be this
  // variable's own name (the name is assigned from a view of itself, which
  // assign allows) but not its owner.
  if (&reference == &m_owner) {
    const std::wstring copy = reference;
    SetName(copy, parseDims);
    return;
  }
  const std::wstring_view whole = reference;
  const size_t dot = whole.find(L'.');
  const std::wstring_view owner = dot == std::wstring_view::npos ? std::wstring_view() : whole.substr(0, dot);
  const std::wstring_view rest = dot == std::wstring_view::npos ? whole : whole.substr(dot + 1);
  const size_t bracket = rest.find(L'[');
  const std::wstring_view name = bracket == std::wstring_view::npos ? rest : rest.substr(0, bracket);
  std::wstring withDims;
  if (parseDims) {
    withDims.assign(name);
    if (bracket != std::wstring_view::npos) withDims.append(rest.substr(bracket));
  }
  if (!owner.empty()) {
    if (name.empty())
      AssignOwner({});
    else
      AssignOwner(owner);
  }
  m_name.assign(name);
  if (parseDims) {
    const BVE_Var var = BVE_CreateVar(withDims, 0, false);
    m_dimCount = std::min(var.DimCount(), kMaxDims);
    for (uint32_t i = 0; i < m_dimCount; ++i) EditDims()[i] = int32_t(var.Dim(i));
  }
}

namespace {

bool Within(std::wstring_view part, const std::wstring& text) {
  return !part.empty() && part.data() >= text.data() && part.data() < text.data() + text.size() + 1;
}

}  // namespace

void Variable::SetDottedName(std::wstring_view owner, std::wstring_view name) {
  // SetName splits at the first dot: an owner holding one, or a part that
  // lies in this variable's owner text, goes through the joined text.
  if (owner.find(L'.') != std::wstring_view::npos || Within(owner, m_owner) || Within(name, m_owner)) {
    std::wstring reference;
    reference.reserve(owner.size() + 1 + name.size());
    reference.append(owner);
    reference += L'.';
    reference.append(name);
    SetName(reference, false);
    return;
  }
  const size_t bracket = name.find(L'[');
  const std::wstring_view base = bracket == std::wstring_view::npos ? name : name.substr(0, bracket);
  if (!owner.empty()) {
    if (base.empty())
      AssignOwner({});
    else if (m_ownerMacro ? !m_ownerMacro->NameEquals(owner) : std::wstring_view(m_owner) != owner)
      AssignOwner(owner);
  }
  // The name given as this variable's own (a view of it, as a list of
  // variables read from an archive passes it) keeps its text, up to any
  // subscripts.
  if (base.data() == m_name.data() && base.size() <= m_name.size())
    m_name.resize(base.size());
  else
    m_name.assign(base);
}

void Variable::SetDottedName(const bve::MacroDefinition& macro, std::wstring_view owner,
                             std::wstring_view name) {
  // A non-empty owner replaces the one held whatever the name is, so the
  // macro's may stand in its place first; the name then keeps it, takes a
  // text of its own or clears it as SetDottedName decides.
  if (!owner.empty() && m_ownerMacro != &macro && macro.NameEquals(owner)) {
    m_ownerMacro = &macro;
    std::wstring().swap(m_owner);
  }
  SetDottedName(owner, name);
}

std::wstring Variable::GetName(bool withDims) const {
  std::wstring text = m_name;
  if (withDims)
    for (uint32_t i = 0; i < m_dimCount; ++i) text += L"[" + bvtext::DecimalText(Dims()[i]) + L"]";
  return text;
}

bool Variable::IsDollarName() const { return ::IsDollarName(GetQualifiedName()); }

std::wstring Variable::JoinOwnName() const { return JoinDottedName(m_name, GetOwner()); }

void Variable::SetDescription(const std::wstring& text) {
  std::wstring clean = CleanDescription(text);
  if (clean.empty() && !m_extra) return;
  EditExtra().description = std::move(clean);
  TrimExtra();
}

// ---- values -------------------------------------------------------------------

void Variable::SetConstValue(const VariableValue& value, const std::wstring& text) {
  Extra& e = EditExtra();
  e.value = value;
  e.setInit = text;
  TrimExtra();
  m_isConst = true;
  m_isInit = true;
}

void Variable::SetInitValue(const VariableValue& value, const std::wstring& text) {
  Extra& e = EditExtra();
  e.value = value;
  e.setInit = text;
  TrimExtra();
  m_isInit = true;
}

void Variable::ClearInit() {
  m_isConst = false;
  m_isInit = false;
  if (m_extra) {
    m_extra->value = VariableValue();
    m_extra->setInit.clear();
    TrimExtra();
  }
}

std::wstring Variable::GetInitText(bool formatted) const {
  if (!formatted) return m_extra ? m_extra->setInit : std::wstring();
  return GetValue().Format(m_typeCode, m_dimCount, Family(m_typeCode) == kFamUnsigned);
}

// ---- type and dimensions ------------------------------------------------------

uint32_t Variable::GetFullTypeCode() const { return m_typeCode | (m_dimCount > 0 ? kFlagArray : 0u); }
bool Variable::IsString() const { return m_typeCode == kTypeString; }
bool Variable::IsFloat() const { return m_typeCode == kTypeFloat; }
bool Variable::IsByReference() const { return (m_typeCode & kFlagByRef) != 0; }

void Variable::SetByReference(bool on) {
  if (on)
    m_typeCode |= kFlagByRef;
  else
    m_typeCode &= ~kFlagByRef;
}

std::vector<int32_t> Variable::GetDimList() const {
  return std::vector<int32_t>(Dims(), Dims() + m_dimCount);
}

int64_t Variable::GetElementCount() const {
  if (m_dimCount == 0) return 0;
  int64_t n = 1;
  for (uint32_t i = 0; i < m_dimCount; ++i) {
    int64_t next;
    if (__builtin_mul_overflow(n, int64_t(Dims()[i]), &next))
      return ((n < 0) != (Dims()[i] < 0)) ? INT64_MIN : INT64_MAX;
    n = next;
  }
  return n;
}

const int32_t* Variable::Dims() const {
  static constexpr int32_t kNone[kMaxDims] = {};
  return m_dims ? m_dims.get() : kNone;
}

int32_t* Variable::EditDims() {
  if (!m_dims) m_dims = std::make_unique<int32_t[]>(kMaxDims);
  return m_dims.get();
}

int32_t Variable::GetDim(uint32_t i) const { return i < m_dimCount ? Dims()[i] : 0; }
void Variable::SetDimCount(uint32_t count) { m_dimCount = std::min(count, kMaxDims); }

void Variable::SetDim(uint32_t i, int32_t size) {
  if (i < kMaxDims && (m_dims || size != 0)) EditDims()[i] = size;
}

void Variable::SetSingleDim(int32_t size) {
  m_dimCount = 1;
  EditDims()[0] = size;
}

std::wstring Variable::GetTypeText(const Variable* variable) {
  if (!variable) return TypeDisplayName(0, false, 0, nullptr);
  return TypeDisplayName(variable->GetFullTypeCode(), variable->IsByReference(), variable->m_dimCount,
                         variable->Dims());
}

// ---- archive ------------------------------------------------------------------

void Variable::Serialize(CBvArchive& archive) {
  if (archive.IsLoading())
    Load(archive);
  else
    Store(archive);
}

namespace {

// The attributes of a variable's element, found in one pass over them when
// the archive holds them as the element's own. Each read takes the one
// found, or asks the archive by name as before (defaults and the error of
// a missing required attribute are the archive's).
class VariableAttributes {
 public:
  enum { kName, kMacro, kType, kArray, kDescription, kIsConst, kIsInit, kUsrInit, kSetInit, kCount };

  explicit VariableAttributes(CBvArchive& archive) : archive_(archive) {
    static const XmlNarrowName kNames[kCount] = {
        XmlNarrowName("name"),    XmlNarrowName("macro"),  XmlNarrowName("type"),
        XmlNarrowName("array"),   XmlNarrowName("description"), XmlNarrowName("isconst"),
        XmlNarrowName("isinit"),  XmlNarrowName("usrinit"), XmlNarrowName("setinit"),
    };
    // The shared names the parser gives attributes spelt as above: an
    // attribute holding one of them is known without comparing its text.
    static const std::array<const std::wstring*, kCount> kShared = [] {
      std::array<const std::wstring*, kCount> shared{};
      for (int i = 0; i < kCount; ++i) shared[size_t(i)] = XmlName::Intern(kNames[i].Utf8());
      return shared;
    }();
    // The class name an element read as an archive object carries: none of
    // the above.
    static const std::wstring* const kClassType = XmlName::Intern("class_type");
    names_ = kNames;
    element_ = archive.GetAttributeElement();
    if (!element_) return;
    // Elements are mostly written in the order above: the search for each
    // attribute starts after the one found last.
    int next = 0;
    for (const XMLTokenAttr* a = element_->FirstAttribute(); a; a = a->Next()) {
      const std::wstring* name = &a->Name();
      int i = next;
      while (i < kCount && kShared[size_t(i)] != name) ++i;
      if (i == kCount) {
        i = 0;
        while (i < next && kShared[size_t(i)] != name) ++i;
        if (i == next) i = kCount;
      }
      if (i < kCount) {
        next = i + 1;
      } else {
        if (name == kClassType) continue;
        i = 0;
        while (i < kCount && !names_[i].Matches(*name)) ++i;
        if (i == kCount) continue;
      }
      if (!found_[i]) found_[i] = a;
    }
  }

  CBvArchiveValue Read(int i, const char* defaultValue = nullptr) {
    if (found_[i]) return CBvArchiveValue::Referring(*found_[i]);
    return archive_.ReadAttribute(names_[i].Utf8().data(), defaultValue);
  }
  // Sets `out` to the value's text; a value the element holds is taken as
  // it stands.
  void Text(int i, std::wstring& out) {
    if (const XMLTokenAttr* a = found_[i]) {
      CopyXmlAttrValue(*a, out);
      return;
    }
    Read(i).AssignTo(out);
  }
  // A flag; a "0" or "1" the element holds is taken as it stands.
  bool Flag(int i) {
    if (const XMLTokenAttr* a = AsciiValue(i)) {
      const std::string_view bytes = a->ValueBytes();
      if (bytes.size() == 1 && (bytes[0] == '0' || bytes[0] == '1')) return bytes[0] == '1';
    }
    return Read(i).ToBool();
  }
  // As Text, with an empty value the element holds taken at once.
  void TextOrEmpty(int i, std::wstring& out) {
    const XMLTokenAttr* a = found_[i];
    if (a && a->ValueIsAscii() && a->ValueBytes().empty())
      out.clear();
    else
      Text(i, out);
  }
  // The attribute is known to be absent from the element the archive reads
  // now (a read with a default would give the default).
  bool Absent(int i) const { return element_ && !found_[i]; }
  // The attribute's value as ASCII bytes held in the tree, when it is one.
  const XMLTokenAttr* AsciiValue(int i) const {
    return found_[i] && found_[i]->ValueIsAscii() ? found_[i] : nullptr;
  }

 private:
  CBvArchive& archive_;
  const XmlNarrowName* names_ = nullptr;
  const XMLTokenNode* element_ = nullptr;
  const XMLTokenAttr* found_[kCount] = {};
};

}  // namespace

void Variable::Load(CBvArchive& archive) {
  VariableAttributes attributes(archive);
  attributes.Text(VariableAttributes::kName, m_name);
  if (archive.GetFlags() & 1u) {
    KeepOwnOwner();
    attributes.Text(VariableAttributes::kMacro, m_owner);
  }
  if (const XMLTokenAttr* type = attributes.AsciiValue(VariableAttributes::kType))
    m_typeCode = TypeCodeFromText(type->ValueBytes());
  else
    m_typeCode = TypeCodeFromText(attributes.Read(VariableAttributes::kType).ToStringA());
  // A plain name (no owner, no subscripts) stays as read.
  if (m_name.find_first_of(L".[") != std::wstring::npos) SetName(m_name, false);

  uint32_t size = attributes.Absent(VariableAttributes::kArray)
                      ? 0
                      : attributes.Read(VariableAttributes::kArray, "0").ToUnsigned();
  m_dimCount = 0;
  if (size != 0) SetSingleDim(int32_t(size));

  // The description as stored: the C writer makes it safe for a comment.
  // The texts are read into the seldom-used part only when one is set.
  thread_local std::wstring description, usrinit, setInit;
  attributes.TextOrEmpty(VariableAttributes::kDescription, description);
  m_isConst = attributes.Flag(VariableAttributes::kIsConst);
  m_isInit = attributes.Flag(VariableAttributes::kIsInit);
  // An ASCII initial value is parsed from the bytes the element holds.
  const XMLTokenAttr* const asciiInit = attributes.AsciiValue(VariableAttributes::kUsrInit);
  if (!asciiInit) attributes.Text(VariableAttributes::kUsrInit, usrinit);
  attributes.TextOrEmpty(VariableAttributes::kSetInit, setInit);
  VariableValue value = m_extra ? std::move(m_extra->value) : VariableValue();
  if (asciiInit)
    value.ParseAscii(m_typeCode, asciiInit->ValueBytes());
  else
    value.Parse(m_typeCode, usrinit);
  const bool defaultValue =
      value.number == 0 && std::bit_cast<uint64_t>(value.real) == 0 && value.text.empty();
  if (description.empty() && setInit.empty() && defaultValue) {
    m_extra.reset();
  } else {
    Extra& extra = EditExtra();
    extra.description = description;
    extra.setInit = setInit;
    extra.value = std::move(value);
  }

  static const XmlNarrowName kArrayElement("array");
  while (m_dimCount < kMaxDims && archive.GetCurrentElement() &&
         FindXmlChild(archive.GetCurrentElement(), kArrayElement)) {
    CBvArchiveBlock block(archive, "array");
    size = 0;
    archive.Attribute("size") >> size;
    EditDims()[m_dimCount++] = std::max(int32_t(size), 1);
  }
  if ((m_typeCode & kFlagArray) && m_dimCount == 0 && !m_isConst)
    SetSingleDim(int32_t(DefaultDimension(m_typeCode)));
}

void Variable::Store(CBvArchive& archive) {
  AppMessageBox(L"Critical error", MB_OK);
  archive.WriteAttribute("name", m_name);
  if (archive.GetFlags() & 1u) archive.WriteAttribute("macro", GetOwner());
  archive.WriteAttribute("type", TypeCodeToText(m_typeCode));
  archive.WriteAttribute("description", GetDescription());
  archive.WriteAttribute("isconst", m_isConst);
  archive.WriteAttribute("isinit", m_isInit);
  archive.WriteAttribute("usrinit", GetValue().Format(m_typeCode, m_dimCount, false));
  archive.WriteAttribute("setinit", GetInitText(false));
  for (uint32_t i = 0; i < m_dimCount; ++i) {
    CBvArchiveBlock block(archive, "array");
    archive.WriteAttribute("size", int(Dims()[i]));
  }
}
