// Instruction lists: the owned instructions of one compiled expression or
// macro, with the map of which flowchart command produced each stretch.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstddef>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "expression/machine/countslot.h"
#include "expression/machine/instr.h"
#include "expression/machine/objptrs.h"

namespace bve {
class CountedCommand;
}  // namespace bve
class BVE_Var;
class BVE_Cell;
class BVE_Instr_Goto;
class BVE_Instr_GotoCond;

// Several instructions of a linked list that the run loop may execute as one
// step of work when nothing needs to see them one at a time (no breakpoint,
// hook, poll or budget end falls inside). Built by Link; the run loop checks
// every condition again each time and otherwise runs the head instruction on
// its own.
//
// An operand names a variable or constant: by its index into a table of the
// running frame, or by its address. Which of the two it holds is its kind,
// kept with the group so that an operand takes one word.
struct BVE_FusedOperand {
  // kParam: the whole variable of the top frame's argument cell; kTop: the
  // whole variable of the cell on top of the value stack when the group
  // starts (the group pops it); kValue: an integer constant, read when the
  // group was built (a constant's value never changes); kFrame: the running
  // call's own variable of a key (see BVE_Frame::OwnVar), the hidden counter
  // of a counted loop without a loop variable, taken only as an
  // assignment's target (and its left operand).
  enum Kind : uint8_t { kGlobal, kLocal, kParam, kDirect, kTop, kValue, kFrame };
  union {
    uint32_t index = 0;  // kGlobal, kLocal, kParam: index into the table
    BVE_Var* var;        // kDirect: the variable or constant
    uint64_t value;      // kValue: the bits an integer read of the constant gives
    const void* key;     // kFrame: the key of the call's own variable
  };
  // Whether two operands of the kinds given name the same variable.
  static bool Same(Kind ka, const BVE_FusedOperand& a, Kind kb, const BVE_FusedOperand& b) {
    if (ka != kb || ka == kValue) return false;
    if (ka == kDirect) return a.var == b.var;
    if (ka == kFrame) return a.key == b.key;
    return ka == kTop || a.index == b.index;
  }
};

class BVE_Core;
class BVE_VarBlock;
struct BVE_FusedGroup;

// What the groups read of the top frame's tables. Each frame's state keeps
// a copy of its own (BVE_VarBlock::tables), which the chain takes whole
// after a call or a return.
struct BVE_FusedFrameTables {
  const BVE_ObjPtrs<BVE_Var>::Packet* locals = nullptr;  // the top frame's locals
  size_t localCount = 0;
  const BVE_Cell* args = nullptr;  // the top frame's argument cells
  size_t argCount = 0;
  BVE_Var* temps = nullptr;  // the top frame's temporaries
  size_t tempCount = 0;
};

// What a chain of fused groups reads from the engine, fixed while it runs
// (no fused instruction changes tables, scopes or frames).
struct BVE_FusedEnv : BVE_FusedFrameTables {
  BVE_VarBlock* state = nullptr;
  BVE_Core* engine = nullptr;
  const BVE_ObjPtrs<BVE_Var>::Packet* globals = nullptr;  // the innermost scope's variables
  size_t globalCount = 0;
  uint32_t tempFlags = 0;  // flags every new temporary gets
};

// Runs a group at `pos` of the top frame's state: every effect of its
// instructions but the step count. Answers the number of its instructions
// that ran (those a jump passed over are not); 0, with nothing changed, when
// an operand or the temporary is not of a shape the group handles.
using BVE_FusedRun = uint32_t (*)(const BVE_FusedEnv& env, const BVE_FusedGroup& g, uint32_t pos);

// The conditional jump of the group after `op` (a kOperation that goes on
// into it) on the operation's result, given as the operation's temporary
// would hold it (its bits, and its type code in the low 32 bits of
// `typeAndFlags` with its flags above them): when everything checks, both
// temporaries are made, the jump taken or not, and the steps of both groups
// answered; otherwise, with nothing changed, what `other` (the two groups
// run on their own) answers for `op` at `pos`.
using BVE_FusedTest = uint32_t (*)(const BVE_FusedEnv& env, const BVE_FusedGroup& op, uint32_t pos, uint32_t bits,
                                   uint64_t typeAndFlags, BVE_FusedRun other);

// An operator of a calculation: its operands (a unary operator's right one
// unused) as a type code and the bits of a value of that type, its result
// as the type code and bits of the 32-bit temporary the operator makes.
// False when an operand is of a type it does not read in place, or for a
// division by zero.
using BVE_FusedCalc = bool (*)(uint32_t ta, uint64_t a, uint32_t tb, uint64_t b, uint32_t& type, uint32_t& bits);
// A float operator of a calculation (a float result of float operands, a
// unary operator's right one unused) on operands already read as it reads
// them: the float its temporary holds. False for a division by zero.
using BVE_FusedFloat = bool (*)(double a, double b, float& out);

// One step of a calculation group (see BVE_FusedGroup::kCalc), in the order
// of its instructions.
struct BVE_FusedStep {
  enum Code : uint8_t {
    kPush,       // a variable's cell (Var, or Cell of a constant not read at build)
    kValue,      // a constant read when the group was built: `type` and `operand.value`
    kSubscript,  // Array of depth 0: the subscript popped, applied to the cell below
    kElement,    // a variable's push, then the subscript's (the next step) and Array of depth 0
    kUnary,      // an operator on the top value
    kBinary,     // an operator on the two top values
    // The steps of a calculation's float form (see BVE_FusedGroup::kCalc),
    // each of a shape fixed when the group was built.
    kFloatTarget,         // the target: a float scalar variable (`kind`, `operand`)
    kFloatElementTarget,  // the target: an element of a float array (then its subscript)
    kFloatConst,          // a constant as a float operator reads it (`number`)
    kFloatScalar,         // a scalar variable read as a float operator reads it
    kFloatElement,        // an element of a one-dimensional array, read so (then its subscript)
    kFloatTargetValue,    // the target's value (a push of its variable, and its subscript)
    kSubscriptConst,      // an element's subscript: a constant's low 32 bits (`type`)
    kSubscriptVar,        // an element's subscript: a variable's (`kind`, `operand`)
    kSubscriptAgain,      // an element's subscript: the variable of the last one read
    kFloatUnary,          // a float operator on the top value (`slot`, `floating`)
    kFloatBinary,         // a float operator on the two top values
    // A float operator on the top value and the value of the next steps
    // (a kFloatConst, kFloatScalar or kFloatElement and its subscript).
    kFloatBinaryNext,
  };
  Code code = kPush;
  BVE_FusedOperand::Kind kind = BVE_FusedOperand::kDirect;  // kPush, kElement
  uint16_t slot = 0;                                        // operators: the temporary
  // kValue: the constant's type code; the float form's binary operators:
  // which of the operators the group computes in place it is (see kFloatAdd).
  uint32_t type = 0;
  // The float binary operators a group computes in place (`type`); any other
  // (0) through `floating`.
  enum FloatOperator : uint32_t { kFloatCall, kFloatAdd, kFloatSub, kFloatMul };
  union {
    BVE_FusedOperand operand{};  // kPush, kValue, kElement, and the float form's variables
    BVE_FusedCalc calc;          // operators
    BVE_FusedFloat floating;     // the float form's operators
    double number;               // kFloatConst
  };
};

// What a series of groups (see BVE_FusedGroup::kSeries) counts when every
// group of it ran all its steps: the counters of the source lists of all
// its groups in the order the run loop counts them, found when the groups
// were built. A list of no command (whose counter is never counted) and a
// counter the same as the one right before it (which the run loop finds
// counted last) are left out, so that every counter but the first is
// counted whenever the series runs through, unless a command of the series
// is not counted or is a macro-call icon (its counter's state is not 0),
// when the run loop's way is taken. Whether every state is 0 is found when
// the groups are built and holds while the epoch of the states
// (CountSlot::Epoch) stays as it was then; after a change it is found again
// as the series counts.
struct BVE_FusedCounts {
  // The source list of the series' first group when `counters[0]` is its
  // counter, else the address of this record (which no source list has):
  // the run loop counts nothing while the run stays in the range it
  // counted last.
  const void* first = nullptr;
  bve::CountSlot* const* counters = nullptr;
  uint32_t size = 0;
  // The epoch of the states when every state was last found 0, else
  // kNever. (Atomic: the series found every state 0 again takes the epoch
  // of then, and a list may be run by more than one engine.)
  mutable std::atomic<uint64_t> epoch{bve::CountSlot::kNever};
};

struct BVE_FusedGroup {
  enum Kind : uint8_t {
    kAssignOp,     // Var target, operand, operand, operator, Assign (or Var target, Copy, operand, ...)
    kCompareJump,  // operand, operand, operator, GotoCond (or operand, operator, GotoCond on the top cell)
    kOperation,    // operand, operand, operator: the result pushed
    kElement,      // array operand, subscript operand, Array (of the whole variable): the element's cell pushed
    // Var target, then pushes, subscripts and numeric operators that leave
    // one value, then Assign: a calculation icon's statement ("ys[a] =
    // ys[a] * 0.5 + xs[a]"). Its steps are `calc`; `left.index` counts
    // them and `right.index` is the most cells they have on the stack. A
    // float calculation whose every value has a shape known when it was
    // built (a float target, float operators, plain variables, elements at
    // a variable or constant subscript, constants) also has its float form:
    // `slot` steps right after them, which run first.
    kCalc,
    // Assign alone: the value on top of the stack into the target below it
    // (a call's result into its variable). Only ever the first group of
    // one that goes on into the next (see `thenNext`).
    kStore,
    // Groups that run one after the other while each runs all its steps and
    // the run goes on right after them: the `slot` records after this one,
    // the first kept apart (no position leads to it), the others those of
    // their own positions. It counts the source lists of each as the run
    // loop counts a group's, in the order they run, so that it has no
    // source list of its own (`source` is null); `length` is that of all.
    kSeries,
    // Pushes of variables and constants (Var, or Cell of a constant) that
    // lead up to a call of a macro or function (Macro, Func, ApiCall): its
    // result's target and its arguments, at most three (`target`, `left`
    // and `right`, in that order; `length` tells how many). When the
    // operation right after them gives the call's last argument, the group
    // goes on into it (see `thenNext`). The call of a macro right after
    // them (or after that operation) is the group's last step (see
    // `thenFrame`), one more of the pushes' `length` when it follows them.
    kPushes,
    // The push of a variable and a conditional jump on its value (a
    // decision on a boolean or any variable): `left` is the variable,
    // `jump` the GotoCond. A Pop and a Goto may follow, as after a
    // kCompareJump (`popAfter`, `after`).
    kValueJump,
  };
  // Either form of kAssignOp or kCompareJump (or a kValueJump) may take a trailing Pop in
  // (an assignment's also one of another source list, such as a group
  // icon's closing Pop), and after it a Goto or an empty instruction; a
  // kOperation may go on
  // into a kCompareJump on its result (see `thenJump`) or into the case
  // tests of a switch on it (see `cases`). A group is at most 255 steps.

  // (The kind shares its byte with the first flags, so that the group's
  // header stays within eight bytes.)
  Kind kind : 4 = kAssignOp;
  bool popTarget : 1 = false;     // kAssignOp: the target cell is dropped (by the Assign or a trailing Pop)
  bool targetIsLeft : 1 = false;  // kAssignOp: the target is the left operand's variable
  // kCompareJump: a Pop follows the GotoCond and is part of the group. It
  // runs only when the jump is not taken, and the group's steps are one
  // fewer when it is (the jump never lands right after the Pop).
  bool popAfter : 1 = false;
  bool afterJumps : 1 = false;  // the step after the group (see `after`) is a Goto
  uint8_t length = 0;           // the instructions of the group, a trailing Pop included
  // kAssignOp, kCalc: a trailing Pop after an assignment that drops its
  // target is part of the group: it drops the cell below, if there is one.
  bool dropsBelow : 1 = false;
  // The group has a source list counted after its own (see `midSource` and
  // `after`).
  bool countsMore : 1 = false;
  // kOperation: the group goes on into the next group of the list (this one
  // plus one), a kCompareJump on the result that starts right after the
  // operator and is entered from nowhere else. `length`, `after` and
  // `midSource` are those of both; that group also runs on its own when
  // execution stops between the two.
  bool thenJump : 1 = false;
  // kOperation: the case tests (SwitchCase) that follow the operator test
  // its result, as a switch icon lays them out; then, as after a
  // conditional jump, `popAfter` tells whether a Pop follows, and `after`
  // what comes after.
  bool thenCases : 1 = false;
  // kCompareJump: the jump lands on a Goto back (a decision that goes back
  // to a label), which is the group's last step, `after`: it runs only when
  // the jump is taken, and then the group ran all its steps. The group then
  // takes in no Pop and nothing after the GotoCond: not taken, it ran all
  // but the last. (Also set on a kOperation that goes on into such a
  // group, whose `after` is then that Goto.)
  bool landsOnGoto : 1 = false;
  // The group runs two groups one after the other: that of the next
  // record (kept apart: no position leads to it), of one source list and
  // with nothing taken in after its own steps, then, when it ran all its
  // steps and the run goes on right after them, the assignment or
  // calculation (after pushes, the operation) of the record after that
  // (the group of its own position, which runs all its steps or none).
  // `length` is that of both and `source` the first one's; `midSource` and
  // `after` are set so that the three count the source lists of both in the
  // order they run. The other fields are the first one's.
  bool thenNext : 1 = false;
  // The group's last step, `after`, is a macro call (after the pushes of
  // its arguments, see kPushes) or a return (after the statement before it,
  // the record after this one, kept apart), which the run loop's chain
  // makes itself, as it makes such a step on its own, once the group's
  // other steps have run: the runner then answers their number with
  // kFrameStepNext set, and leaves the state's position at the step (the
  // chain reads the flag alone: the steps before the call or return are
  // `length` less one). `midSource` is counted after `source` when they
  // have run, and the step's own source list last.
  bool thenFrame : 1 = false;
  // What a runner of a thenFrame group adds to its answer when every step
  // but the last ran and the run goes on right after them (the answer of a
  // group that goes on into it carries it on).
  static constexpr uint32_t kFrameStepNext = 0x80000000u;
  // kCompareJump: one way of the conditional jump (see `lands`) leads
  // forward to a group that ends in a macro call or a return (a thenFrame
  // group of pushes, or a statement's), which this group runs after the
  // test when the test goes that way, as the chain would run the two one
  // after the other: the test's record (kept apart) and that group's
  // (which its own position also runs) are read, and the chain makes the
  // call or return as after any thenFrame group, at the position the
  // group's runner leaves. `length` is the steps of the test on that way
  // plus those of the group there (more than the test runs on the other
  // way), `source` the test's, `midSource` and `after` those of the group
  // there, which is of one source list; `countsMore` is not set, as the
  // test's own source list is all it counts when it goes the other way.
  // What runs after the test on that way is `landed` (see below).
  bool landsOnFrame : 1 = false;
  BVE_FusedOperand::Kind targetKind = BVE_FusedOperand::kDirect;
  BVE_FusedOperand::Kind leftKind = BVE_FusedOperand::kDirect;
  BVE_FusedOperand::Kind rightKind = BVE_FusedOperand::kDirect;
  // The operator's temporary (an operator of a higher one is not fused);
  // kCalc: the steps of its float form; kSeries: the number of its groups.
  uint16_t slot = 0;
  BVE_FusedRun run = nullptr;
  // A group assigns or jumps, never both: kAssignOp has a target, and
  // kCompareJump and kValueJump the GotoCond (its target, constant and condition are read
  // from it as the group runs).
  union {
    BVE_FusedOperand target{};
    const BVE_Instr_GotoCond* jump;
    // kOperation with thenCases: the list's entry of the first case test
    // (valid as long as the groups).
    const BVE_ObjPtrs<BVE_Instr>::Packet* cases;
    // kCalc: its steps, target first (valid as long as the groups).
    const BVE_FusedStep* calc;
    // kOperation with thenJump: the next group's test on the result.
    BVE_FusedTest test;
    // kSeries: what it counts when every group ran all its steps (valid as
    // long as the groups).
    const BVE_FusedCounts* counts;
    // landsOnFrame: the position the test's way leads to, and where the
    // record of the group there lies, counted in records from this one
    // (the test's own record is the next).
    struct {
      uint32_t at;
      int32_t frame;
    } lands;
  };
  union {
    BVE_FusedOperand left{};
    // landsOnFrame: what runs the group there once the test has gone that
    // way, as the last thing the record's runner does, with its arguments
    // (this record and the test's position): the work of that group's
    // runner, answered as that runner answers, but that when it runs none
    // of its steps (any pushes before an operation that hands over taken
    // back) it answers the test's steps on that way, `length` less the
    // group's. (The test's operands are its own record's.)
    BVE_FusedRun landed;
  };
  BVE_FusedOperand right;
  // The source list of every instruction of the group but those counted
  // after it (see `midSource` and `after`); null for a kSeries.
  BVE_InstrList* source = nullptr;
  // A second source list, counted right after `source`: that of an
  // assignment's trailing Pop of another list, or, for an assignment or
  // calculation that a label's empty instruction starts (`source` is then
  // the label's), that of the statement. Only such groups, which run all
  // their steps or none, have one; null for the others.
  BVE_InstrList* midSource = nullptr;
  // A Goto or an empty instruction after an assignment or a conditional
  // jump is the group's last step, of its own source list (a group icon's
  // marker, a loop's jump back after the body's last assignment or its
  // counter's step), counted last. After a conditional jump it runs only
  // when the jump is not taken (with landsOnGoto, it is the Goto the jump
  // lands on, run only when the jump is taken). With thenFrame, it is the
  // macro call or return that ends the group.
  const BVE_Instr* after = nullptr;  // a BVE_Instr_Goto when afterJumps or landsOnGoto is set

  // The source list of `after`, or null.
  BVE_InstrList* AfterSource() const { return after ? after->sourceList : nullptr; }
};

// The fused groups of a list and where each starts: a word per position
// (0: no group starts there; else where the group lies past the table's
// start, in units of kUnit bytes), the groups after the words in the same
// block. Finding the group of a position takes one read and an address
// computed from it, and the view is one pointer. A copy is a view, valid
// until the list changes; a default one has no groups.
class BVE_FusedTable {
 public:
  // The unit of the words (the groups' alignment, so that every group's
  // place is a whole number of them).
  static constexpr uint32_t kUnit = 8;

  BVE_FusedTable() = default;
  explicit BVE_FusedTable(const uint32_t* at) : m_at(at) {}

  explicit operator bool() const { return m_at != nullptr; }
  // The group that starts at `pos`, or null; `pos` lies inside the list.
  const BVE_FusedGroup* operator[](uint32_t pos) const {
    const uint32_t k = Mark(pos);
    return k ? &Group(k) : nullptr;
  }
  // The same in two parts, for a loop that tests the first alone: the mark
  // of `pos` (0: no group starts there), then the group of a mark that is
  // not 0.
  uint32_t Mark(uint32_t pos) const { return m_at[pos]; }
  const BVE_FusedGroup& Group(uint32_t mark) const {
    return *reinterpret_cast<const BVE_FusedGroup*>(reinterpret_cast<const std::byte*>(m_at) +
                                                    size_t(mark) * kUnit);
  }

 private:
  const uint32_t* m_at = nullptr;
};

// One recorded stretch of a list: the instructions appended from one source
// list (one flowchart command's list).
struct BVE_InstrRange {
  BVE_InstrList* source = nullptr;
  uint32_t length = 0;
  int32_t start = -1;
  bve::CountedCommand* command = nullptr;
  int32_t kind = 0;

  bool Contains(uint32_t p) const { return p - uint32_t(start) < length; }
  bool IsEmpty() const { return source == nullptr && start == -1; }
};

class BVE_InstrList {
 public:
  // One entry of the instruction array: the instruction's address.
  using Entry = BVE_ObjPtrs<BVE_Instr>::Packet;

  BVE_InstrList() = default;
  ~BVE_InstrList();
  BVE_InstrList(const BVE_InstrList&) = delete;
  BVE_InstrList& operator=(const BVE_InstrList&) = delete;

  // Appends an owned instruction.
  void Add(BVE_Instr* instr);
  // Room for `count` entries in all, so that a list about to be filled
  // takes its array once rather than growing it step by step.
  void Reserve(uint32_t count);
  // The same for a list that is about to take in other lists' code, of
  // about `entries` instructions from about `ranges` source lists: room for
  // both where it can be had (the list grows as it fills otherwise). Link
  // cuts the room to what the list holds. An empty list about to take in
  // a long program's code also notes what Link needs of each instruction a
  // moving merge brings, while the instruction is at hand (see Noted).
  void ReserveForMerges(uint64_t entries, uint64_t ranges) noexcept;
  // Whether the list notes what Link needs of the instructions merged in.
  bool NotesMerges() const { return m_side && m_side->noted; }
  // Asks for the lines of the list's array and side block (depth 0) or of
  // the blocks of its side block (depth 1, the side block being at hand),
  // ahead of a delete of the list.
  void PrefetchOwned(int depth) const;
  // Deletes every instruction; the range maps and the array's room stay.
  void Clear();
  // Deletes every instruction and forgets every range recorded, for a list
  // about to take in its commands' code anew from its start (the array's
  // room stays).
  void ClearWithRanges();
  // Appends clones of the other list's instructions, after a Pop when
  // `leadingPop` is set and this list is not empty. Returns the other depth.
  uint32_t Append(const BVE_InstrList& other, bool leadingPop);
  // The same, moving the instructions: the other list is left without any.
  uint32_t Append(BVE_InstrList&& other, bool leadingPop);
  // Appends one command's list as a recorded range (with a trailing Pop when
  // `withPop` is set; a Nop for an empty list without Pop).
  void MergeSourceMap(const BVE_InstrList& other, bool withPop);
  // The same, moving the instructions of a command list that was compiled
  // for this list alone: the other list stays the range's source (by its
  // address and command) and is left without instructions.
  void MergeSourceMap(BVE_InstrList&& other, bool withPop);
  // Appends one instruction (owned from now on) as the recorded range of a
  // command list that holds none, as moving that list with the instruction
  // in it would, without ever placing it there: the command list stays the
  // range's source and keeps no array. A list that holds instructions or
  // ranges is merged with the instruction after them.
  void MergeInstruction(BVE_InstrList& source, BVE_Instr* instr);
  // Gives every instruction its source list, resolves jump targets and finds
  // the fused groups the run loop may execute at once.
  void Link();

  BVE_InstrRange GetRangeByList(const BVE_InstrList* list) const;
  BVE_InstrRange GetCommandRange(const bve::CountedCommand* command, int32_t kind) const;
  // Command of the innermost range containing `position`; `kind` receives
  // whether that range's kind is non-zero. Null when none contains it.
  bve::CountedCommand* FindCommandAt(uint32_t position, bool* kind) const;

  void SetCommand(bve::CountedCommand* command, int32_t kind);
  bve::CountedCommand* GetCommand(bool* kind = nullptr) const {
    if (kind) *kind = m_kind != 0;
    return m_command;
  }
  int32_t GetKind() const { return m_kind; }
  // The counter of the command and kind (SetCommand), which holds whether
  // the command is counted and is a macro-call icon; one that is never
  // counted when the list has no command.
  bve::CountSlot* GetCountSlot() const { return m_countSlot; }

  std::wstring Listing() const;

  uint32_t GetLength() const { return m_length; }
  uint32_t GetMaxDepth() const { return m_maxDepth; }
  void SetMaxDepth(uint32_t depth) { m_maxDepth = depth; }
  // Checked access: a position outside the list is an invalid argument.
  BVE_Instr* At(uint32_t position) const;
  // Unchecked access for the run loop.
  BVE_Instr* Get(uint32_t position) const { return m_entries[position].ptr; }
  // The instruction array itself, valid until the list changes.
  const Entry* Code() const { return m_entries; }
  // Fused groups by the position of their first instruction (null elsewhere),
  // or an empty table when the list has none; valid until the list changes.
  // A list linked without source ranges (an expression's own list) finds
  // its groups here, the first time they are asked for: many such lists
  // are compiled to be checked, or for their result, and never run; one
  // that runs finds them at its first run. (Read with one load once found:
  // the run loop takes it after every call and return.)
  BVE_FusedTable FusedCode() const {
    if (m_fusePending.load(std::memory_order_acquire)) [[unlikely]]
      FuseDeferred();
    return BVE_FusedTable(m_fusedAt);
  }
  // The code epoch: moves on whenever a list that has groups changes its
  // instructions, its array, its length or its groups, or goes, and
  // whenever a list gets groups, so that a copy of what a list held, taken
  // at one epoch, is the list's own for as long as the epoch stays (see
  // BVE_VarBlock::readyAt). Anything else that such a copy folds in (the
  // engine's fusion) moves it on with NewCodeEpoch. It only counts up, and
  // never comes back to a value it had (nor to 0) in 64 bits.
  static uint64_t CodeEpoch() { return s_codeEpoch.load(std::memory_order_relaxed); }
  static void NewCodeEpoch() { s_codeEpoch.fetch_add(1, std::memory_order_relaxed); }
  size_t FusedCount() const {
    (void)FusedCode();
    return m_side ? m_side->fused.count : 0;
  }
  // The one heap block that holds the fused groups and the table of
  // FusedCode (an empty span when the list has no groups).
  std::span<const std::byte> FusedBlock() const {
    (void)FusedCode();
    if (!m_side || m_side->fused.count == 0) return {};
    return {m_side->fused.block.get(), m_side->fused.bytes};
  }

 private:
  // The innermost range containing p: the greatest start, and on equal
  // starts the shortest (a nested command's range lies inside its parent's).
  const BVE_InstrRange* Innermost(uint32_t p) const;
  void Record(const BVE_InstrRange& r);
  // Room for `more` ranges to be recorded (the packed map, if any, back
  // among the ranges still to be indexed).
  void ReserveRecords(size_t more);
  struct LinkKeys;
  // Sorts the two indexes after ranges were recorded; for a large map, the
  // sorted keys go to `keys` when given.
  void Index(LinkKeys* keys = nullptr);
  // The index by source list: the list's own when sorted, else one sorted
  // into `scratch`.
  std::span<const uint32_t> ByList(std::vector<uint32_t>& scratch) const;
  // Both forms of MergeSourceMap.
  template <class List>
  void Merge(List&& other, bool withPop);
  // Notes the instructions from `from` to the end, just merged from
  // `source` as the recorded range `range` (see Noted).
  void NoteMerged(uint32_t from, BVE_InstrList* source, size_t range) noexcept;
  // Room past a list's opcodes in the scan below: no group's form looks
  // further than this past a position inside the list.
  static constexpr uint32_t kScanPastEnd = 8;
  // Finds the fused groups of a linked list (fused.cpp), from what Link
  // read of each instruction as it placed it: `entry` flags the positions a
  // jump enters (room for the length and one more), `ops` holds each
  // position's opcode (room for kScanPastEnd more), so that no instruction
  // is read again for them.
  void BuildFused(uint8_t* entry, uint8_t* ops);
  // The groups of a list whose Link left them to be found (FusedCode): the
  // opcodes and jump targets read again, then BuildFused. Once, whichever
  // thread asks first; a list that finds no memory for them runs without.
  void FuseDeferred() const noexcept;
  // Forgets the groups (their storage stays for the next BuildFused) and
  // the kinds of the instructions: the list is about to change.
  void DropFused() {
    m_fusePending.store(false, std::memory_order_relaxed);
    DropGroups();
  }
  // DropFused but for a Link's groups left to FusedCode, which stay to be
  // found (as BuildFused starts).
  void DropGroups() {
    CodeChanging();
    if (!m_side) return;
    m_side->owning = nullptr;
    m_fusedAt = nullptr;
    if (m_side->fused.count != 0) {
      m_side->fused.count = 0;
      m_side->fused.steps.reset();
      m_side->fused.counts.reset();
      m_side->fused.countSlots.reset();
    }
  }
  // Forgets the groups and the kinds of the instructions and gives their
  // storage back.
  void ReleaseFused() {
    CodeChanging();
    m_fusePending.store(false, std::memory_order_relaxed);
    if (!m_side) return;
    m_side->owning = nullptr;
    m_fusedAt = nullptr;
    m_side->fused = FusedCodeBlock();
  }
  // Moves the code epoch on ahead of a change of the list's instructions,
  // array, length or groups while it has groups (a list without them is
  // copied with none of its code; it moves the epoch on as it gets them).
  void CodeChanging() {
    if (m_fusedAt) NewCodeEpoch();
  }
  // Deletes the instructions, the array staying.
  void DeleteInstructions();
  // Gives the array back, wherever it is.
  void FreeArray();
  // Moves an array kept in the side blocks to the heap, where it can grow.
  void Unshare();
  // Deletes the instructions and gives the array back.
  void Release();

  // Every range recorded, in the order recorded. The two indexes name, by
  // position in ranges, the first range recorded for each source list and
  // for each command and kind, in the order of that key; Link sorts them
  // (until then lookups read the ranges themselves). A view of the side
  // block, valid until a range is recorded.
  struct SourceMap {
    std::span<const BVE_InstrRange> ranges;
    std::span<const uint32_t> byList;
    std::span<const uint32_t> byCommand;
    bool indexed = true;
  };
  // The list's map; an empty one when it has none.
  SourceMap Map() const;
  // The fused groups in the order of their positions and the table of where
  // they start (see BVE_FusedTable); made by Link for a list that has any.
  //
  // The groups and the table lie in one block of the C library's heap
  // (one allocation to make and one to free for each list a program links):
  // first the word of each position (see BVE_FusedTable), then the groups,
  // `count` of them at positions. A long list's groups are found in room
  // for as many as it could hold, which then shrinks to what they take
  // where it is (the groups come last, so only the part written is ever
  // touched, and nothing is copied as they are found). A list linked again
  // finds its groups in its earlier block while they fit.
  struct FusedCodeBlock {
    struct Free {
      void operator()(std::byte* p) const noexcept { std::free(p); }
    };
    std::unique_ptr<std::byte, Free> block;
    size_t bytes = 0;  // the block's size
    uint32_t count = 0;
    size_t groupsOffset = 0;  // where the groups start (the words of the positions come first)
    std::unique_ptr<BVE_FusedStep[]> steps;  // the steps of the calculation groups
    // What the series count (see BVE_FusedCounts) and their counters.
    std::unique_ptr<BVE_FusedCounts[]> counts;
    std::unique_ptr<bve::CountSlot*[]> countSlots;
  };
  // What only a program's list has: the ranges of the lists merged into it
  // and the fused groups. Made by the first range recorded: a command's own
  // list records none, and so keeps no room for them.
  //
  // Ranges recorded since the last Index wait in `recorded` (with those of
  // the map before them); Index keeps the ranges and both indexes in one
  // block, `packed` (of their exact size unless a list or command was
  // recorded twice): a linked list holds its map in one allocation.
  //
  // The side block and the packed map come from blocks of storage shared by
  // the lists a thread links one after the other (a program's macros as it
  // compiles), so that they go back with those blocks as the program is
  // dropped rather than one heap block each.
  struct PackedFree {
    void operator()(std::byte* p) const noexcept;
  };
  // What Link needs of the instructions of a long list, noted as a moving
  // merge appends them (while they are at hand: a long program's code has
  // left the cache by the time it links): each one's opcode and whether its
  // destructor has anything to do, and its source list, given to it then.
  // A noted range holds only noted instructions, each given the range's
  // list as its source: where such a range is the innermost one, Link
  // reads no instruction but the jumps (and the kinds that take their
  // source their own way). Held from ReserveForMerges until the list links
  // or loses instructions.
  struct Noted {
    // Room for the opcodes and bits of `positions` (opcodes for
    // kScanPastEnd more); false when there is none to be had.
    bool Room(size_t positions) noexcept;
    std::unique_ptr<uint8_t[]> ops;     // each noted position's opcode
    std::unique_ptr<uint8_t[]> owning;  // a bit for each position (see Side::owning), clear where not noted
    size_t room = 0;                    // positions there is room for
    uint32_t count = 0;                 // positions passed (noted or not)
    std::vector<uint64_t> ranges;       // a bit for each range, in their order: noted
  };
  struct Side {
    static void* operator new(size_t size);
    static void operator delete(void* p, size_t size) noexcept;
    std::vector<BVE_InstrRange> recorded;
    std::unique_ptr<std::byte, PackedFree> packed;
    uint32_t rangeCount = 0;
    uint32_t listCount = 0;
    uint32_t commandCount = 0;
    FusedCodeBlock fused;
    // Made by Link and dropped by any change of the list: a bit for each
    // instruction, set where its destructor has anything to do. The others
    // (plain jumps, variables, operators: see DeleteInstructions) give their
    // storage back without being read, so that a program's code is freed
    // without a visit to each instruction. Kept right after the array.
    const std::byte* owning = nullptr;
    // Link places the array of a program's list, of its exact size, in the
    // side blocks (with the bits above after it): it goes back with them
    // rather than as a heap block of its own. Moved to the heap to grow. An
    // array too large to share a block is cut to its size on the heap
    // instead.
    bool arrayInBlocks = false;
    std::unique_ptr<Noted> noted;
  };

  // The instructions, owned, m_length of them in room for m_capacity (the
  // list's array is its own, not a vector, so that the many lists of a
  // program's commands, most of them empty once merged, stay small).
  Entry* m_entries = nullptr;
  uint32_t m_capacity = 0;
  uint32_t m_length = 0;
  uint32_t m_maxDepth = 0;
  int32_t m_kind = 0;
  bve::CountedCommand* m_command = nullptr;
  bve::CountSlot* m_countSlot = &bve::g_noCommandSlot;
  std::unique_ptr<Side> m_side;
  // The table of FusedCode: the start of the fused block while the list has
  // groups, else null. Set as BuildFused keeps the groups, and cleared with
  // them (DropFused, ReleaseFused) before anything else of them changes.
  const uint32_t* m_fusedAt = nullptr;
  // Set by a Link that left the groups to FusedCode, until they are found
  // or the list changes.
  mutable std::atomic<bool> m_fusePending{false};
  // (Starts at 1: a copy's 0 is never current. Hidden, so that the chain
  // reads it without an indirection.)
  [[gnu::visibility("hidden")]] static inline std::atomic<uint64_t> s_codeEpoch{1};
};

// ---- the trivial instructions ----------------------------------------------

class BVE_Instr_Nop : public BVE_Instr {
 public:
  BVE_Instr_Nop() : BVE_Instr(bve::Opcode::Nop) {}
  int32_t Execute(int32_t, BVE_Core*) override { return BVE_CONTINUE; }
  std::wstring Text(int32_t) const override { return L"Nop"; }
  BVE_Instr* Clone() const override { return new BVE_Instr_Nop; }
};

class BVE_Instr_Pop : public BVE_Instr {
 public:
  BVE_Instr_Pop() : BVE_Instr(bve::Opcode::Pop) {}
  int32_t Execute(int32_t position, BVE_Core* engine) override;
  std::wstring Text(int32_t) const override { return L"Pop"; }
  BVE_Instr* Clone() const override { return new BVE_Instr_Pop; }
};

// The compiler's marker for an operator without a variant for its operand
// types: constructing one raises code 18, so no list ever holds one.
class BVE_Instr_Fail : public BVE_Instr {
 public:
  BVE_Instr_Fail();
  int32_t Execute(int32_t, BVE_Core*) override { return BVE_STOP; }
  std::wstring Text(int32_t) const override { return L"Fail"; }
  BVE_Instr* Clone() const override { return nullptr; }
};

// printf-style formatting of wide listing texts.
std::wstring BVE_Format(const wchar_t* fmt, ...);
