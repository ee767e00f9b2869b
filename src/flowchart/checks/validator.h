// The checking of text fields that users type into the flowchart program (an
// icon's expression, an assignment line, a variable's initial value, a name,
// a property value).
//
// A ValidatorData is one field: what its text must satisfy (a mode to
// compile it under, types its value must fit, a range, a duplicate group,
// property bits) and the outcome of its last check as a result kind with a
// sub-code, turned into a message by GetMessage. A ValidatorList gathers
// the fields of one icon or dialog and checks them; it is also the
// bvflow::FieldChecks through which icons hand their fields out and take
// them back. A ValidatorListSet keeps one list per flowchart command for
// the project-wide checks. Dialogs may subclass ValidatorData to add a test
// of their own (Validate). Lists belong to the interface thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "expression/compiler/exprmode.h"
#include "expression/machine/services.h"
#include "expression/values/var.h"
#include "flowchart/model/modelservices.h"

class PMCommand;
class PMFlowline;

namespace bvflow {

// Check bits of the enabled and required masks.
inline constexpr uint32_t kCheckAlwaysValid = 0x1;      // in both masks: valid whatever the text
inline constexpr uint32_t kCheckMustBeEmpty = 0x2;      // in both masks
inline constexpr uint32_t kCheckEmptiness = 0x4;        // required: an empty text fails
inline constexpr uint32_t kCheckNoSelfReference = 0x8;  // in both masks: initial values form no loop
inline constexpr uint32_t kCheckExpands = 0x10;         // in both masks: "$(name)" references expand
inline constexpr uint32_t kCheckSyntaxOnly = 0x1000;    // enabled, not required: no owner
inline constexpr uint32_t kCheckConstOrEvaluated = 0x2000;
inline constexpr uint32_t kCheckConst = 0x4000;
inline constexpr uint32_t kCheckDollarName = 0x8000;
inline constexpr uint32_t kCheckMacroExists = 0x10000;
inline constexpr uint32_t kCheckFlag8 = 0x20000;
inline constexpr uint32_t kCheckEvaluated = 0x40000;
inline constexpr uint32_t kCheckTransfersToC = 0x80000;
inline constexpr uint32_t kCheckDeclaration = 0x100000;
inline constexpr uint32_t kCheckHasDims = 0x200000;
inline constexpr uint32_t kCheckRange = 0x400000;
inline constexpr uint32_t kCheckUniqueInGroup = 0x800000;
inline constexpr uint32_t kCheckRelaxedTypeA = 0x1000000;

// Result kinds.
enum ValidatorKind : int32_t {
  kValid = 0,
  kNoSuchEntry = 1,
  kBadText = 2,  // does not compile, evaluate or expand, or refers back to itself
  kDuplicate = 3,
  kNotAssignable = 4,    // to type A
  kNotTransferable = 5,  // into type B
  kEmpty = 6,
  kNotEmpty = 7,
  kPropertyFailed = 8,  // the sub-code says which
  kRefused = 9,         // by Validate
};

// Flags of the assignability test of type A.
inline constexpr uint8_t kAssignBothWays = 0x1;
inline constexpr uint8_t kAssignMixed = 0x2;

}  // namespace bvflow

// A type a field's value must fit; type code 0 means none.
struct ValidatorType {
  static constexpr uint32_t kMaxDims = 16;
  uint32_t type = 0;
  bool constant = false;
  uint32_t dimCount = 0;
  int32_t dims[kMaxDims] = {};

  bool Present() const { return type != 0; }
  // An unnamed variable of the type (constant when flagged).
  BVE_Var MakeVar() const;
};

class ValidatorData {
 public:
  ValidatorData();
  // With the command and its macro.
  explicit ValidatorData(PMCommand* command);
  ValidatorData(const ValidatorData&) = default;
  ValidatorData& operator=(const ValidatorData&) = default;
  virtual ~ValidatorData() = default;

  // A subclass's own test of the entry at the index of its list; the base
  // accepts.
  virtual bool Validate(int32_t index);
  virtual ValidatorData* Clone() const { return new ValidatorData(*this); }

  // Empties text and mode; group, selector, masks, range minimum, kind and
  // error code 0; range maximum 0xFFFFFFFF; check-on, evaluated and spare
  // flags cleared. Context, id, name, types, messages and values stay.
  void Reset();
  // The text for the stored kind and sub-code.
  std::wstring GetMessage() const;

  bve::ComponentView* owner = nullptr;  // in whose context the text compiles
  PMFlowline* macro = nullptr;          // that holds the field's icon
  PMCommand* command = nullptr;
  int32_t id = 0;
  int32_t selector = 0;
  int32_t group = 0;  // non-zero: compared with the group's other entries, and evaluated
  bve::ExprMode mode = bve::ExprMode::kNone;
  std::wstring text;
  std::wstring name;    // of the variable whose initial value the text is
  ValidatorType typeA;  // the value must be assignable to it
  ValidatorType typeB;  // the value must transfer into it
  ValidatorType typeC;  // the evaluated value must transfer into it (kCheckTransfersToC)
  uint32_t enabled = 0;
  uint32_t required = 0;
  uint32_t rangeMin = 0;
  uint32_t rangeMax = 0xFFFFFFFF;
  uint8_t assignFlags = 0;
  bool zeroForArrays = false;  // an integer constant 0 is accepted for an array type A
  int32_t kind = bvflow::kValid;
  std::wstring message;  // of a kind-2 result
  int32_t errorCode = 0;
  std::wstring validatorMessage;  // of a kind-9 result, set by Validate
  uint32_t subCode = 0;           // of a kind-8 result
  BVE_Var compiledValue;
  BVE_Var evaluatedValue;
  bool checkOn = false;  // clear: a check returns the stored kind
  bool evaluated = false;
  bool spare = false;
};

class ValidatorList : public bvflow::FieldChecks {
 public:
  using Entries = std::vector<std::unique_ptr<ValidatorData>>;

  ValidatorList() = default;
  ValidatorList(const ValidatorList& other);
  ValidatorList& operator=(const ValidatorList& other);
  ~ValidatorList() override = default;

  // Deletes every entry; the read position goes back to the start.
  void Clear();
  size_t Count() const { return m_entries.size(); }
  Entries& GetEntries() { return m_entries; }

  // The entry, or a reset empty entry for an index out of range.
  ValidatorData& Get(int32_t index);
  ValidatorData* GetOrNull(int32_t index);
  const ValidatorData* GetOrNull(int32_t index) const;
  // The entry with the id, or a reset empty entry.
  ValidatorData& FindById(int32_t id);

  void SetContext(PMFlowline* macro, PMCommand* command);
  // The command's macro and the command (null: none).
  void SetCommand(PMCommand* command);

  // Appends a clone; the former count.
  int32_t Add(const ValidatorData& entry);
  void AppendCopies(const ValidatorList& other);
  // Clones of the entries with the selector (or group) into `out`.
  void CopyBySelector(ValidatorList& out, int32_t selector) const;
  void CopyByGroup(ValidatorList& out, int32_t group) const;
  // Puts a clone in place of the entry at the index (out of range: nothing).
  void Replace(int32_t index, const ValidatorData& entry);
  bool AnyCheckOn() const;

  // Checks one entry and returns its kind; 0 for an index out of range.
  int32_t CheckItem(int32_t index);
  // Checks in order up to the first entry that fails; its index, or -1.
  int32_t FirstFailing();

  bve::ComponentView* owner = nullptr;

  // bvflow::FieldChecks
  void AddText(PMCommand* icon, int32_t selector, const std::wstring& text) override;
  bool AnyChecked() const override { return AnyCheckOn(); }
  bool TakeNext(std::wstring& text, bool& checked) override;

 private:
  bve::ComponentView* OwnerOf(const ValidatorData& entry) const { return owner ? owner : entry.owner; }
  int32_t Check(ValidatorData& e, int32_t index);
  // Evaluates the entry's normalised text into its evaluated value.
  bool Evaluate(ValidatorData& e, const std::wstring& text);
  int32_t CompareWithGroup(ValidatorData& e, uint32_t enabled);

  Entries m_entries;
  size_t m_read = 0;  // the next entry TakeNext gives
  size_t m_last = 0;  // the entry TakeNext gave last
};

// One list per flowchart command.
class ValidatorListSet {
 public:
  // Clones of the list's entries: into a new list when the last list is
  // empty or holds this command's entries, else into the last list of this
  // command, else into a new list.
  void AddCommandEntries(PMCommand* command, const ValidatorList& list);
  // A clone of the entry into the last list when that is empty or of the
  // entry's command, else into the last list of that command (the list's
  // index either way), else into a new list (-1).
  int32_t AddEntry(const ValidatorData& entry);
  // The last list whose first entry belongs to the command; -1 when none.
  int32_t FindCommand(PMCommand* command) const;

  // The list, or a cleared empty list for an index out of range.
  ValidatorList& GetList(int32_t index);
  size_t Count() const { return m_lists.size(); }
  size_t EntryCount(int32_t list) const;
  ValidatorData& GetEntry(int32_t list, int32_t entry);
  void ReplaceEntry(int32_t list, int32_t entry, const ValidatorData& data);
  // The first list with a failing entry (that entry's index in `entry`);
  // -1 and -1 when all pass.
  int32_t FirstFailing(int32_t& entry);
  int32_t FirstFailingIn(int32_t list);
  // The entry's kind; 1 for a list out of range.
  int32_t CheckItem(int32_t list, int32_t entry);
  void Clear() { m_lists.clear(); }

 private:
  bool InRange(int32_t list) const { return list >= 0 && size_t(list) < m_lists.size(); }

  std::vector<ValidatorList> m_lists;
};

// True when the initial values reached from `text` never come back to a
// variable already on the way there, starting from the variable `name`
// (whose initial value the text is). Names resolve inside `macro`; on
// failure `found` is the name met again (".x" for a macro's own).
bool CheckFieldText(const std::wstring& text, const std::wstring& name, bve::ComponentView* owner,
                    PMFlowline* macro, std::wstring& found);
