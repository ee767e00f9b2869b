// A named value of the flowchart program: a global variable or constant, a
// macro's parameter, local or return variable, or a component's variable.
// It is read from the project archive, compiled into machine variables,
// listed with its type name and written out as C declarations.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "archive/archmapper.h"
#include "base/text/expander.h"
#include "expression/program/variablevalue.h"

class CBvArchive;
namespace bve {
class MacroDefinition;
}

class Variable : public CBvArchiveObj {
 public:
  static constexpr uint32_t kMaxDims = 8;

  BV_DECLARE_ARCHIVE_CLASS(Variable);

  // No name, no dimensions, type 0x408.
  Variable();
  Variable(const std::wstring& name, const std::wstring& owner, uint32_t typeCode);
  // One dimension of `arraySize` when it is not 0.
  Variable(const std::wstring& name, const std::wstring& owner, int32_t arraySize, uint32_t typeCode);
  // A copy of the source owned by another macro.
  Variable(const Variable& source, const std::wstring& owner);
  // Copies as assignment does; the copy's mark is clear.
  Variable(const Variable& other);
  // Copies everything but the mark, which stays as it was; the use count
  // becomes 1.
  Variable& operator=(const Variable& other);
  ~Variable() override;

  const char* GetArchiveGroup() const override { return "variable"; }
  const char* GetArchiveClass() const override { return "variable"; }
  // Reads or writes the attributes of the element the caller has opened.
  void Serialize(CBvArchive& archive) override;

  // ---- names ----------------------------------------------------------------
  // Sets name and owner from "name" or "owner.name", optional subscripts
  // following; a reference without an owner keeps the owner. With parseDims
  // the subscripts give the dimensions.
  void SetName(const std::wstring& reference, bool parseDims);
  // As SetName of "owner.name" without parsing dimensions, with no text
  // made for it in the usual case.
  void SetDottedName(std::wstring_view owner, std::wstring_view name);
  // The same when `owner` is the name of `macro`: the variable then reads
  // its owner from the macro (as after ReferToOwner), with no copy made.
  void SetDottedName(const bve::MacroDefinition& macro, std::wstring_view owner, std::wstring_view name);
  // The name, with "[n]" of each dimension when withDims is set.
  std::wstring GetName(bool withDims) const;
  // The name alone, as held.
  std::wstring_view NameView() const { return m_name; }
  std::wstring GetOwner() const;
  // "owner.name", or the name alone without an owner.
  std::wstring GetQualifiedName() const;
  // The same as a view: of the name itself without an owner, else of
  // `room`, where it is made.
  std::wstring_view GetQualifiedName(std::wstring& room) const;
  // The qualified name in upper case.
  std::wstring GetKey() const;
  bool HasOwner() const;
  bool IsDollarName() const;
  // JoinDottedName of the variable's own name and owner.
  std::wstring JoinOwnName() const;
  // When the owner is the macro's name, reads it from the macro from now
  // on instead of keeping a copy: the macro must outlive the variable (it
  // holds it) and call KeepOwnOwner before it takes a name otherwise than
  // by renaming this variable. A copy of the variable keeps its own text.
  void ReferToOwner(const bve::MacroDefinition& macro);
  // Keeps a copy of the owner again when it refers to the macro's name.
  void KeepOwnOwner();
  bool RefersToOwner() const { return m_ownerMacro != nullptr; }

  // Stores the description cleaned for a C comment: trailing backslashes
  // removed, "/*" written "/+" and "*/" written "+/".
  void SetDescription(const std::wstring& text);
  std::wstring GetDescription() const { return m_extra ? m_extra->description : std::wstring(); }

  // ---- values ---------------------------------------------------------------
  // A constant with the value.
  void SetConstValue(const VariableValue& value, const std::wstring& text);
  // An initial value; the constant flag stays as it is.
  void SetInitValue(const VariableValue& value, const std::wstring& text);
  // Neither constant nor initialised, default value, no text.
  void ClearInit();
  void ClearConst() { m_isConst = false; }
  bool IsConst() const { return m_isConst; }
  bool IsInit() const { return m_isInit; }
  VariableValue GetValue() const { return m_extra ? m_extra->value : VariableValue(); }
  // The text as entered; formatted, the value as program text (unsigned
  // types in hexadecimal).
  std::wstring GetInitText(bool formatted) const;

  // ---- type and dimensions --------------------------------------------------
  uint32_t GetTypeCode() const { return m_typeCode; }
  void SetTypeCode(uint32_t typeCode) { m_typeCode = typeCode; }
  // The type code with the array flag added when there are dimensions.
  uint32_t GetFullTypeCode() const;
  bool IsString() const;  // exactly 0x20000208
  bool IsFloat() const;   // exactly 0x1020
  // Flag 0x40000000 of the type code: a parameter passed by reference.
  bool IsByReference() const;
  void SetByReference(bool on);

  uint32_t GetDimCount() const { return m_dimCount; }
  const int32_t* GetDims() const { return Dims(); }
  std::vector<int32_t> GetDimList() const;
  // Product of the dimensions (saturating); 0 without dimensions.
  int64_t GetElementCount() const;
  // Dimension i; 0 when i is not below the count.
  int32_t GetDim(uint32_t i) const;
  // Counts above 8 become 8.
  void SetDimCount(uint32_t count);
  // Ignored for i of 8 or more.
  void SetDim(uint32_t i, int32_t size);
  // One dimension of the size.
  void SetSingleDim(int32_t size);

  // ---- flags and counters ---------------------------------------------------
  bool IsHidden() const { return m_hidden; }
  void SetHidden(bool on = true) { m_hidden = on; }
  bool IsMarked() const { return m_mark; }
  void SetMark(bool on = true) { m_mark = on; }
  int32_t GetCount() const { return m_count; }
  void AddCount(int32_t amount) { m_count += amount; }
  int32_t GetIndex() const { return m_index; }
  void SetIndex(int32_t index) { m_index = index; }

  // ---- C text ---------------------------------------------------------------
  // The declaration line of a variable, or the "#define" line of a constant,
  // ending in a line break; empty for a port pseudo-variable.
  std::wstring GetDeclaration(BvExpanderStd* expander, const std::wstring& nameTemplate) const;
  // "#define <size name> <size>\n" for an array or a string constant; empty
  // for anything else.
  std::wstring GetSizeDefine(BvExpanderStd* expander, const std::wstring& nameTemplate) const;
  // The same for a given size, prefix and suffix number; empty for size 0.
  std::wstring GetSizeDefineFor(BvExpanderStd* expander, const std::wstring& nameTemplate,
                                const std::wstring& prefix, int32_t size, int32_t index) const;
  // The C name, or the name of the size of a string or array.
  std::wstring GetCName(BvExpanderStd* expander, const std::wstring& nameTemplate, const std::wstring& prefix,
                        bool sizeForm) const;

  // The type's display name with the variable's dimensions; the name of
  // type 0 for no variable.
  static std::wstring GetTypeText(const Variable* variable);

 private:
  std::wstring CName(BvExpanderStd* expander, const std::wstring& nameTemplate, const std::wstring& prefix,
                     bool sizeForm, int32_t suffix) const;
  void Load(CBvArchive& archive);
  void Store(CBvArchive& archive);

  // What most variables of a program (parameters, locals, return
  // variables) leave empty: kept apart, made only when one is set.
  struct Extra {
    std::wstring description;
    VariableValue value;
    std::wstring setInit;
  };
  Extra& EditExtra();
  // The sizes (all 0 before one is written); the Edit form makes them.
  const int32_t* Dims() const;
  int32_t* EditDims();
  // Drops the part when nothing in it is set.
  void TrimExtra();

  // Sets the owner text (no longer the macro's name).
  void AssignOwner(std::wstring_view owner);
  // Appends the owner to `out`.
  void AppendOwner(std::wstring& out) const;
  size_t OwnerSize() const;

  // The fields a declaration of the variable is made from (its name, what
  // is kept apart, the sizes, the type and the flags) come first, together,
  // and the owner after them: a program's macros each have their parameters
  // and locals declared to the machine, one variable after the other in
  // their lists, and each is then read in two cache lines, not three for
  // most of them.
  std::wstring m_name;
  std::unique_ptr<Extra> m_extra;
  // The kMaxDims sizes, made when one is first written: most variables of a
  // program are not arrays.
  std::unique_ptr<int32_t[]> m_dims;
  int32_t m_index = -1;
  uint32_t m_dimCount = 0;
  uint32_t m_typeCode = 0x408;
  int32_t m_count = 1;
  bool m_hidden = false;
  bool m_isConst = false;
  bool m_isInit = false;
  bool m_mark = false;
  // The owner, empty while it is m_ownerMacro's name.
  std::wstring m_owner;
  const bve::MacroDefinition* m_ownerMacro = nullptr;
};

// A description of the variable's type for generated documentation:
// "signed integer", "2D ARRAY byte LENGTHS 3, 4", "string (LENGTH 20)" ...;
// pointerFlag puts "POINTER to " before an array, varies describes a string
// whose length depends on the macro call.
std::wstring DescribeVarType(const Variable& variable, bool pointerFlag, bool varies);

namespace bve {

// A description as stored: trailing backslashes removed, then "/*" written
// "/+" and "*/" written "+/".
std::wstring CleanDescription(const std::wstring& text);
// A description as it may follow "//" on a line of generated C: cleaned,
// line breaks written as blanks, and no blank or backslash at the end (so
// that the comment neither ends early nor runs into the next line).
std::wstring CommentSafeText(const std::wstring& text);

}  // namespace bve
