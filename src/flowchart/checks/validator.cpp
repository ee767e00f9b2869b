/*
 * Decides whether the texts of fields are acceptable as expressions or declarations, and words the
 * reason when one is not. ValidatorData holds one text with its demands and the outcome;
 * ValidatorList::Check takes it through a fixed run of steps, from emptiness through compiling,
 * types, evaluated properties and group comparison to the entry's own Validate. The outcome stays
 * in the entry, so GetMessage reports on the latest check. ValidatorListSet files lists under the
 * command of their first entry. CheckFieldText follows initial values to find a chain of
 * references that closes on itself.
 */
#include "flowchart/checks/validator.h"

#include <algorithm>
#include <set>
#include <utility>

#include "base/text/expander.h"
#include "base/text/msgformat.h"
#include "base/text/numbers.h"
#include "expression/compiler/calculation.h"
#include "expression/compiler/services.h"
#include "expression/compiler/varusage.h"
#include "expression/program/declare.h"
#include "expression/program/typecodes.h"
#include "expression/program/variable.h"
#include "expression/program/varnames.h"
#include "expression/values/cell.h"
#include "expression/values/types.h"
#include "flowchart/model/command.h"
#include "flowchart/model/flowline.h"
#include "flowchart/model/varlookup.h"
#include "uiseam/texts.h"

namespace {

using namespace bvflow;

// The value attribute that kCheckFlag8 asks about.
constexpr uint32_t kVarFlag8 = 0x8;

// Messages of a failed property check: {sub-code, when required, when not}.
struct PropertyMessage {
  uint32_t subCode;
  uint32_t ifRequired;
  uint32_t ifNot;
};
// GetMessage looks for the row whose sub-code equals the entry's subCode exactly; a sub-code
// without a row gets the general text for an invalid field.
constexpr PropertyMessage kPropertyMessages[] = {
    {kCheckMustBeEmpty, txt::kMustBeEmptyIfRequired, txt::kFieldNotEmpty},
    {kCheckEmptiness, txt::kEmptinessIfRequired, txt::kFieldEmpty},
    {kCheckConstOrEvaluated, txt::kConstOrEvaluatedIfRequired, txt::kConstOrEvaluatedIfForbidden},
    {kCheckConst, txt::kConstantIfRequired, txt::kConstantIfForbidden},
    {kCheckDollarName, txt::kDollarNameIfRequired, txt::kDollarNameIfForbidden},
    {kCheckMacroExists, txt::kMacroExistsIfRequired, txt::kMacroExistsIfForbidden},
    {kCheckFlag8, txt::kArrayIfRequired, txt::kArrayIfForbidden},
    {kCheckEvaluated, txt::kEvaluatedIfRequired, txt::kEvaluatedIfForbidden},
    {kCheckTransfersToC, txt::kEvaluatedIfRequired, txt::kEvaluatedIfForbidden},
    {kCheckDeclaration, txt::kDeclarationIfRequired, txt::kDeclarationIfForbidden},
    // The language library has no texts of its own for dimensions: these
    // are the texts of kCheckFlag8.
    {kCheckHasDims, txt::kArrayIfRequired, txt::kArrayIfForbidden},
    {kCheckRange, txt::kFieldOutOfRange, txt::kFieldInsideRange},
};

std::wstring TypeName(const ValidatorType& t) {
  return TypeDisplayName(t.type, false, std::min(t.dimCount, ValidatorType::kMaxDims), t.dims);
}

// The value transfers into a variable of the type.
bool TransfersInto(const ValidatorType& type, const BVE_Var& value) {
  // CanAssignVar rules out unsuitable types first; the real assignment into a scratch variable
  // then catches values that cannot be converted, which show up as an exception. The value is only
  // the source, so casting its const away does not change it.
  BVE_Var target = type.MakeVar();
  BVE_Cell cell(&target);
  if (!cell.CanAssignVar(value, false, false)) return false;
  try {
    cell.Assign(BVE_Cell(const_cast<BVE_Var*>(&value)), false);
  } catch (const BVE_Exception&) {
    return false;
  }
  return true;
}

bool IsSingleInteger(const ValidatorType& t) { return bve::IsIntegerLike(t.type) && t.dimCount == 0; }
bool IsString(const BVE_Var& v) { return v.IsText(false); }

// A macro of that name in the open project's root component.
bool RootHasMacro(const std::wstring& name) {
  bve::ComponentView* root = bve::PanelRoot();
  return root && root->FindMacro(name) != nullptr;
}

}  // namespace

BVE_Var ValidatorType::MakeVar() const {
  BVE_Var var = BVE_CreateVarData(type, std::min(dimCount, kMaxDims), dims);
  if (constant) var.AddFlags(bve::kVarConst);
  return var;
}

// ---- ValidatorData --------------------------------------------------------------------------

ValidatorData::ValidatorData() { Reset(); }

ValidatorData::ValidatorData(PMCommand* command)
    : macro(command ? command->GetMacro() : nullptr), command(command) {
  Reset();
}

bool ValidatorData::Validate(int32_t /*index*/) { return true; }

// Puts back the settings and results listed here, with the range open to the full 32 bits. The
// macro, command, message and type fields are not touched, which is why the constructor can set
// macro and command before calling this.
void ValidatorData::Reset() {
  text.clear();
  mode = bve::ExprMode::kNone;
  group = selector = 0;
  enabled = required = 0;
  rangeMin = 0;
  rangeMax = 0xFFFFFFFF;
  kind = kValid;
  errorCode = 0;
  checkOn = evaluated = spare = false;
}

// Reads what Check left behind: kind picks the case, and subCode, message, the types and the range
// fill in the details. Kinds without a case, such as a valid entry, give an empty text.
std::wstring ValidatorData::GetMessage() const {
  switch (kind) {
    case kBadText: return message.empty() ? LoadStringText(txt::kFieldInvalid) : message;
    case kDuplicate: return LoadStringText(txt::kFieldDuplicate);
    case kNotAssignable: return FormatMessageText(LoadStringText(txt::kFieldWrongType), {TypeName(typeA)});
    case kNotTransferable: return FormatMessageText(LoadStringText(txt::kFieldWrongType), {TypeName(typeB)});
    case kEmpty: return LoadStringText(txt::kFieldEmpty);
    case kNotEmpty: return LoadStringText(txt::kFieldNotEmpty);
    case kRefused: return validatorMessage.empty() ? LoadStringText(txt::kFieldInvalid) : validatorMessage;
    case kPropertyFailed:
      for (const PropertyMessage& m : kPropertyMessages) {
        if (m.subCode != subCode) continue;
        // The required bit tells which way the check failed. With the range 1 to 10 required, a
        // value of 12 gives the out-of-range text with 1 and 10 filled in; with the range
        // forbidden, a value of 5 gives the inside-range text.
        const std::wstring text = LoadStringText((required & subCode) ? m.ifRequired : m.ifNot);
        if (subCode != kCheckRange) return text;
        return FormatMessageText(text, {bvtext::DecimalText(rangeMin), bvtext::DecimalText(rangeMax)});
      }
      return LoadStringText(txt::kFieldInvalid);
    default: return {};
  }
}

// ---- ValidatorList --------------------------------------------------------------------------

ValidatorList::ValidatorList(const ValidatorList& other) : FieldChecks(), owner(other.owner) {
  AppendCopies(other);
}

ValidatorList& ValidatorList::operator=(const ValidatorList& other) {
  // Clear would empty the source before it was copied if a list were assigned to itself.
  if (this == &other) return *this;
  Clear();
  owner = other.owner;
  AppendCopies(other);
  return *this;
}

void ValidatorList::Clear() {
  m_entries.clear();
  m_read = m_last = 0;
}

ValidatorData& ValidatorList::Get(int32_t index) {
  if (ValidatorData* e = GetOrNull(index)) return *e;
  // Handed out for a bad index: whatever a caller did to it before is gone.
  thread_local ValidatorData empty;
  empty = ValidatorData();
  return empty;
}

ValidatorData* ValidatorList::GetOrNull(int32_t index) {
  return const_cast<ValidatorData*>(std::as_const(*this).GetOrNull(index));
}

const ValidatorData* ValidatorList::GetOrNull(int32_t index) const {
  return index >= 0 && size_t(index) < m_entries.size() ? m_entries[size_t(index)].get() : nullptr;
}

ValidatorData& ValidatorList::FindById(int32_t id) {
  for (auto& e : m_entries)
    if (e->id == id) return *e;
  // An index of -1 is out of range by design here, so an unknown id yields the same blank entry as
  // a bad index.
  return Get(-1);
}

void ValidatorList::SetContext(PMFlowline* macro, PMCommand* command) {
  for (auto& e : m_entries) {
    e->macro = macro;
    e->command = command;
  }
}

void ValidatorList::SetCommand(PMCommand* command) {
  SetContext(command ? command->GetMacro() : nullptr, command);
}

// The list owns a clone, so later changes to the caller's entry do not reach it. The returned
// index stays right until the list is cleared, as Replace keeps positions.
int32_t ValidatorList::Add(const ValidatorData& entry) {
  m_entries.emplace_back(entry.Clone());
  return int32_t(m_entries.size() - 1);
}

void ValidatorList::AppendCopies(const ValidatorList& other) {
  for (const auto& e : other.m_entries) m_entries.emplace_back(e->Clone());
}

// Matches are appended to whatever out already holds. It must be a different list, since adding to
// this one would grow the vector during the loop.
void ValidatorList::CopyBySelector(ValidatorList& out, int32_t selector) const {
  for (const auto& e : m_entries)
    if (e->selector == selector) out.Add(*e);
}

void ValidatorList::CopyByGroup(ValidatorList& out, int32_t group) const {
  for (const auto& e : m_entries)
    if (e->group == group) out.Add(*e);
}

void ValidatorList::Replace(int32_t index, const ValidatorData& entry) {
  if (!GetOrNull(index)) return;
  m_entries[size_t(index)].reset(entry.Clone());
}

bool ValidatorList::AnyCheckOn() const {
  return std::any_of(m_entries.begin(), m_entries.end(), [](const auto& e) { return e->checkOn; });
}

// The entry starts with checkOn false, so CheckItem leaves it valid until someone turns the check
// on.
void ValidatorList::AddText(PMCommand* icon, int32_t selector, const std::wstring& text) {
  ValidatorData entry(icon);
  entry.selector = selector;
  entry.text = text;
  Add(entry);
}

bool ValidatorList::TakeNext(std::wstring& text, bool& checked) {
  if (m_entries.empty()) return false;
  // The cursor stops at the end and the last entry is then repeated. With two entries successive
  // calls give 0, 1, 1, 1; false comes back only for an empty list, so it cannot serve as an end
  // mark.
  if (m_read < m_entries.size()) m_last = m_read++;
  const ValidatorData& e = *m_entries[std::min(m_last, m_entries.size() - 1)];
  text = e.text;
  checked = e.checkOn;
  return true;
}

// Stops at the first failure, so the entries behind it keep the kind of an earlier check.
int32_t ValidatorList::FirstFailing() {
  for (size_t i = 0; i < m_entries.size(); ++i)
    if (CheckItem(int32_t(i)) != kValid) return int32_t(i);
  return -1;
}

int32_t ValidatorList::CheckItem(int32_t index) {
  ValidatorData* e = GetOrNull(index);
  if (!e) return kValid;
  const uint32_t both = e->enabled & e->required;
  // This test comes before checkOn, so an entry marked always valid loses an old failure even
  // while its check is off. Other entries with the check off simply report their last kind.
  if (both & kCheckAlwaysValid) return e->kind = kValid;
  if (!e->checkOn) return e->kind;
  e->kind = Check(*e, index);
  return e->kind;
}

// The steps of a check; the first that fails gives the kind.
int32_t ValidatorList::Check(ValidatorData& e, int32_t index) {
  const uint32_t E = e.enabled, R = e.required, both = E & R;
  e.errorCode = 0;
  e.message.clear();
  e.subCode = 0;
  // Every step below works on the normalised text, so a text that normalises to nothing counts as
  // empty.
  const std::wstring text = NormaliseText(e.text);
  // A property check fails when the enabled property is not as required;
  // the sub-code then names it.
  auto fails = [&](uint32_t bit, bool property) {
    // Fails in both directions: with kCheckConst enabled and required a non-constant value fails,
    // with it enabled but not required a constant one does. The property arrives as a bool, so any
    // non-zero masked flag compares as true.
    if (!(E & bit) || property == ((R & bit) != 0)) return false;
    e.subCode = bit;
    return true;
  };

  if (text.empty()) {
    // The emptiness check settles an empty text alone, without asking Validate. Otherwise Validate
    // decides, and none of the later steps sees an empty text.
    if (E & kCheckEmptiness) return (R & kCheckEmptiness) ? kEmpty : kValid;
    return e.Validate(index) ? kValid : kRefused;
  }
  if (both & kCheckMustBeEmpty) return kNotEmpty;
  if (both & kCheckNoSelfReference) {
    std::wstring found;
    if (!CheckFieldText(text, e.name, OwnerOf(e), e.macro, found)) {
      e.message = LoadStringText(txt::kUnknownName) + L" : " + found;
      return kBadText;
    }
  }
  if (both & kCheckExpands) {
    BvExpanderStd expander;
    std::wstring out;
    size_t pos = 0;
    // No message is set here and the old one was cleared above, so GetMessage falls back to the
    // general text.
    if (!expander.Expand(text, false, pos, out)) return kBadText;
  }

  // Compile.
  e.compiledValue = BVE_Var();
  if (e.mode != bve::ExprMode::kNone) {
    Calculation calc;
    // Only the enabled but not required setting takes the lighter Check, which gets neither
    // runtime nor macro; every other combination compiles with both.
    if ((E & kCheckSyntaxOnly) && !(R & kCheckSyntaxOnly)) {
      e.errorCode = calc.Check(text, e.mode, false);
    } else {
      bve::ComponentView* context = OwnerOf(e);
      e.errorCode = calc.Compile(text, e.mode, context ? context->GetRuntime() : nullptr, e.macro, true);
    }
    if (e.errorCode != 0) {
      e.message = calc.GetError();
      return kBadText;
    }
    e.compiledValue = calc.GetResultVar();
  }
  const BVE_Var& value = e.compiledValue;

  // Types.
  if (e.typeB.Present() && !TransfersInto(e.typeB, value)) return kNotTransferable;
  if (e.typeA.Present()) {
    BVE_Var target = e.typeA.MakeVar();
    if (!BVE_Cell(&target).CanAssignVar(value, (e.assignFlags & kAssignBothWays) != 0,
                                        (e.assignFlags & kAssignMixed) != 0)) {
      // Lets a constant scalar 0 stand for a whole array: with zeroForArrays set, 0 passes for a
      // type A of ten elements, but 1 does not.
      const bool zeroForArray = e.zeroForArrays && e.typeA.dimCount > 0 && value.DimCount() == 0 &&
                                (value.Type() & 0xF00) != 0 && (value.Flags() & bve::kVarConst) &&
                                value.GetUnsignedAny(0, false) == 0;
      // Lets a constant string pass for a single integer. CompareWithGroup later restricts this
      // within a group, which is why the same bit leads there.
      const bool relaxed = (E & kCheckRelaxedTypeA) && IsSingleInteger(e.typeA) && IsString(value) &&
                           (value.Flags() & bve::kVarConst);
      if (!zeroForArray && !relaxed) return kNotAssignable;
    }
  }

  // Properties of the evaluated value.
  uint32_t evaluating = E & (kCheckConstOrEvaluated | kCheckConst | kCheckFlag8 | kCheckEvaluated |
                             kCheckTransfersToC | kCheckRange);
  // A range can only be judged on a constant, so for other values the range check alone does not
  // cause an evaluation.
  if (!(value.Flags() & bve::kVarConst)) evaluating &= ~kCheckRange;
  // A non-zero group forces evaluation even without a property check, because the group comparison
  // below needs evaluatedValue.
  if (e.group != 0 || evaluating != 0) {
    if (!Evaluate(e, text)) return kBadText;
    const uint32_t flags = e.evaluatedValue.Flags();
    if (fails(kCheckConst, flags & bve::kVarConst)) return kPropertyFailed;
    if (fails(kCheckFlag8, flags & kVarFlag8)) return kPropertyFailed;
    if (fails(kCheckEvaluated, flags & bve::kVarEvaluated)) return kPropertyFailed;
    // Only an evaluated value can fail this check; for others the transfer into type C is not
    // tried.
    if ((flags & bve::kVarEvaluated) && fails(kCheckTransfersToC, TransfersInto(e.typeC, e.evaluatedValue)))
      return kPropertyFailed;
    if (fails(kCheckConstOrEvaluated, flags & (bve::kVarConst | bve::kVarEvaluated))) return kPropertyFailed;
    if ((E & kCheckRange) && (flags & bve::kVarConst)) {
      bool inRange = false, readable = true;
      try {
        const uint64_t v = BVE_Cell(&e.evaluatedValue).GetUnsigned();
        inRange = (v >> 32) == 0 && v >= e.rangeMin && v <= e.rangeMax;
      } catch (const BVE_Exception&) {
        readable = false;
      }
      // A value that cannot be read as unsigned fails whether the range is required or forbidden.
      if (!readable || inRange != ((R & kCheckRange) != 0)) {
        e.subCode = kCheckRange;
        return kPropertyFailed;
      }
    }
    if (E & (kCheckUniqueInGroup | kCheckRelaxedTypeA)) {
      if (const int32_t k = CompareWithGroup(e, E); k != kValid) return k;
    }
  }

  // The text as a declaration.
  if (E & (kCheckDollarName | kCheckMacroExists | kCheckDeclaration)) {
    BVE_Var declared;
    if (!BVE_DeclareVar(declared, 0, text, 0x120, false)) {
      e.subCode = E & (kCheckDollarName | kCheckMacroExists | kCheckDeclaration);
      return kPropertyFailed;
    }
    if (fails(kCheckDollarName, IsDollarName(declared.Name()))) return kPropertyFailed;
    if (fails(kCheckHasDims, declared.DimCount() != 0)) return kPropertyFailed;
    if (fails(kCheckMacroExists, RootHasMacro(declared.Name()))) return kPropertyFailed;
  }

  // Validate runs last, so an override can count on compiledValue being current, but
  // evaluatedValue is fresh only if the evaluation branch was taken.
  return e.Validate(index) ? kValid : kRefused;
}

bool ValidatorList::Evaluate(ValidatorData& e, const std::wstring& text) {
  std::wstring error;
  e.errorCode = EvaluateExpression(text, e.mode, e.macro, e.evaluatedValue, error);
  // Set on failure as well, so CompareWithGroup does not evaluate a broken text again for each
  // comparison.
  e.evaluated = true;
  if (e.errorCode == 0) return true;
  e.message = error;
  return false;
}

int32_t ValidatorList::CompareWithGroup(ValidatorData& e, uint32_t enabled) {
  for (auto& other : m_entries) {
    ValidatorData& o = *other;
    // Skips the entry itself, entries marked always valid and other groups. Group 0 is compared
    // like any other number once the caller gets here.
    if (&o == &e || (o.enabled & o.required & kCheckAlwaysValid) || o.group != e.group) continue;
    const std::wstring otherText = NormaliseText(o.text);
    if (otherText.empty()) continue;
    if (enabled & kCheckUniqueInGroup) {
      if (!o.evaluated) {
        Evaluate(o, otherText);
        // The other entry was evaluated only for this comparison, so an error found on the way
        // must not appear as the outcome of its own check.
        o.errorCode = 0;
        o.message.clear();
      }
      // The duplicate is charged to the entry being checked; the other one keeps its kind.
      if (BVE_Cell(&o.evaluatedValue).Matches(BVE_Cell(&e.evaluatedValue), false, true)) return kDuplicate;
    }
    if (enabled & kCheckRelaxedTypeA) {
      auto relaxedUse = [](const ValidatorData& d) {
        return IsString(d.compiledValue) && IsSingleInteger(d.typeA);
      };
      // Only one entry of a group may use a string for a single integer. The other's compiledValue
      // comes from its own Check, so when entries are checked in order the later of the two is
      // refused.
      if (relaxedUse(e) && relaxedUse(o)) return kNotAssignable;
    }
  }
  return kValid;
}

// ---- ValidatorListSet -----------------------------------------------------------------------

namespace {

// Null means either an empty list or a first entry without a command, so callers test Count as
// well to tell these apart.
PMCommand* FirstCommand(const ValidatorList& list) {
  const ValidatorData* first = list.GetOrNull(0);
  return first ? first->command : nullptr;
}

}  // namespace

int32_t ValidatorListSet::FindCommand(PMCommand* command) const {
  // Searches from the back, so the newest list of a command wins when it has several.
  for (size_t i = m_lists.size(); i-- > 0;)
    if (m_lists[i].Count() != 0 && FirstCommand(m_lists[i]) == command) return int32_t(i);
  return -1;
}

// Entries join an earlier list only when the last list belongs to another command. If the last
// list is empty or already belongs to this command, they become a new list. Joined entries come
// under the owner of the list they join; a new list keeps the owner of its source.
void ValidatorListSet::AddCommandEntries(PMCommand* command, const ValidatorList& list) {
  if (!m_lists.empty()) {
    const ValidatorList& last = m_lists.back();
    if (last.Count() != 0 && FirstCommand(last) != command) {
      if (const int32_t i = FindCommand(command); i >= 0) {
        m_lists[size_t(i)].AppendCopies(list);
        return;
      }
    }
  }
  m_lists.push_back(list);
}

// Returns the index of the list that took the entry, or -1 when a new list had to be made for it;
// -1 is therefore not a failure. An empty last list is filled first, whatever the command.
int32_t ValidatorListSet::AddEntry(const ValidatorData& entry) {
  int32_t index = -1;
  if (!m_lists.empty() && (m_lists.back().Count() == 0 || FirstCommand(m_lists.back()) == entry.command))
    index = int32_t(m_lists.size() - 1);
  else
    index = FindCommand(entry.command);
  if (index >= 0) {
    m_lists[size_t(index)].Add(entry);
    return index;
  }
  m_lists.emplace_back();
  m_lists.back().Add(entry);
  return -1;
}

ValidatorList& ValidatorListSet::GetList(int32_t index) {
  if (InRange(index)) return m_lists[size_t(index)];
  thread_local ValidatorList empty;
  empty.Clear();
  // Clear leaves owner alone, so one set through an earlier bad index has to be removed
  // separately.
  empty.owner = nullptr;
  return empty;
}

size_t ValidatorListSet::EntryCount(int32_t list) const {
  return InRange(list) ? m_lists[size_t(list)].Count() : 0;
}

ValidatorData& ValidatorListSet::GetEntry(int32_t list, int32_t entry) { return GetList(list).Get(entry); }

void ValidatorListSet::ReplaceEntry(int32_t list, int32_t entry, const ValidatorData& data) {
  if (InRange(list)) m_lists[size_t(list)].Replace(entry, data);
}

int32_t ValidatorListSet::FirstFailing(int32_t& entry) {
  for (size_t i = 0; i < m_lists.size(); ++i) {
    entry = m_lists[i].FirstFailing();
    if (entry >= 0) return int32_t(i);
  }
  entry = -1;
  return -1;
}

int32_t ValidatorListSet::FirstFailingIn(int32_t list) {
  return InRange(list) ? m_lists[size_t(list)].FirstFailing() : -1;
}

// A bad list index gives kNoSuchEntry, but a bad entry index within a good list gives kValid.
int32_t ValidatorListSet::CheckItem(int32_t list, int32_t entry) {
  return InRange(list) ? m_lists[size_t(list)].CheckItem(entry) : kNoSuchEntry;
}

// ---- initial values that refer back ---------------------------------------------------------

namespace {

// The key under which names are compared: qualified, upper case.
std::wstring KeyOf(const std::wstring& name, PMFlowline* macro) {
  std::wstring owner, plain, subscript;
  SplitVariableRef(name, owner, plain, subscript);
  // A dotted name whose split yields no owner is taken as belonging to the given macro; a name
  // without a dot is not given one.
  if (HasDot(name) && owner.empty() && macro) owner = macro->GetName();
  return UpperQualifiedName(plain, owner);
}

// The variables whose names the text uses.
std::vector<const Variable*> VariablesUsed(const std::wstring& text, bve::ComponentView* owner,
                                           PMFlowline* macro) {
  std::vector<const Variable*> out;
  VarUsageSet uses;
  VarUsageOfText(text, owner, macro, uses);
  for (const VarUsageEntry& use : uses) {
    if (!(use.kind & (UsageVariable | UsageMember | UsagePort))) continue;
    // Names for which no variable is found are dropped, since they have no initial value to
    // follow. A variable may appear twice in the result.
    if (const Variable* v = FindVariable(macro, use.name)) out.push_back(v);
  }
  return out;
}

}  // namespace

bool CheckFieldText(const std::wstring& text, const std::wstring& name, bve::ComponentView* owner,
                    PMFlowline* macro, std::wstring& found) {
  // A depth-first walk over the initial values: a variable met again on the
  // way from the field to itself is a loop; one reached again on another
  // way (two variables using a third) is not.
  struct Step {
    std::wstring key;
    std::vector<const Variable*> pending;
    size_t next = 0;
  };
  std::vector<Step> path;
  // Holds variables whose initial values were followed to the end without meeting a loop. They are
  // not walked again, which keeps shared variables from multiplying the work.
  std::set<std::wstring> done;
  // The field itself is the first step, with the text being checked instead of a stored initial
  // value. If field A uses B and the initial value of B uses A, the path is A, B when A turns up
  // again, and A is reported.
  path.push_back({KeyOf(name, macro), VariablesUsed(text, owner, macro)});
  while (!path.empty()) {
    Step& step = path.back();
    if (step.next == step.pending.size()) {
      done.insert(std::move(step.key));
      path.pop_back();
      continue;
    }
    // The position is advanced before the push below, which may move the vector and leave step
    // dangling; the next round fetches the last step anew.
    const Variable* v = step.pending[step.next++];
    const std::wstring key = v->GetKey();
    // The path must be searched before done is consulted. The field's key comes from KeyOf and the
    // others from GetKey, so both have to spell a name alike for a return to the field to be
    // recognised.
    if (std::any_of(path.begin(), path.end(), [&](const Step& s) { return s.key == key; })) {
      found = v->HasOwner() ? JoinDottedName(v->GetName(false), v->GetOwner(), true) : v->GetQualifiedName();
      return false;
    }
    if (done.count(key)) continue;
    path.push_back({key, VariablesUsed(v->GetInitText(false), owner, macro)});
  }
  return true;
}
