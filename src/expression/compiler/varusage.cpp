// The uses of names in an expression, renaming inside its text and the
// exchange of call arguments. All three parse the stored statement into a
// compiler's tree (nothing is compiled, no engine is needed) and walk the
// subtree of its "expression" node.
#include "expression/compiler/varusage.h"
#include "base/text/names.h"

#include <functional>

#include "base/text/textutils.h"
#include "expression/compiler/calculation.h"
#include "expression/compiler/compile.h"
#include "expression/machine/functions.h"
#include "expression/program/varnames.h"

// Orders by command id, kind, name, then reads before writes, so a command that both reads and
// writes x has two entries, the read first. An entry without a command counts as id 0. Names
// compare exactly here, so two spellings of one name remain two entries. The last step separates
// different commands that share an id; std::less is used because a plain < on unrelated pointers
// has no guaranteed order.
bool VarUsageOrder::operator()(const VarUsageEntry& a, const VarUsageEntry& b) const {
  const uint32_t ia = a.command ? uint32_t(a.command->GetId()) : 0;
  const uint32_t ib = b.command ? uint32_t(b.command->GetId()) : 0;
  if (ia != ib) return ia < ib;
  if (a.kind != b.kind) return a.kind < b.kind;
  if (const int c = a.name.compare(b.name); c != 0) return c < 0;
  if (a.written != b.written) return !a.written;
  return std::less<const bve::CountedCommand*>()(a.command, b.command);
}

namespace {

// The item at a position of the node (from 0), or null.
ParseItem* ItemAt(const ParseNode* node, int index) {
  // A null node or a list that ends before the position gives null: index 2 follows `next` twice
  // and stops early when the items run out.
  ParseItem* item = node ? node->firstItem : nullptr;
  for (; item && index > 0; --index) item = item->next;
  return item;
}

// The node must not be null; callers pass the node they are standing on.
std::wstring FirstToken(const ParseNode* node) { return GS_ParseTree::ItemText(node->firstItem); }

// Parses the statement of a stored mode and text into the compiler's tree
// and returns its "expression" node; null for an empty statement. A text
// that does not parse throws.
ParseNode* ParseStatement(BVE_Compile& compiler, bve::ExprMode mode, const std::wstring& text) {
  // Nothing stored means nothing to parse, which callers must tell apart from a text that fails.
  // The returned node is part of the compiler's tree, so the compiler has to outlive every use of
  // it.
  if (mode == bve::ExprMode::kNone || text.empty()) return nullptr;
  compiler.Parse(bve::ModeStatement(mode, text));
  return compiler.FindNode(nullptr, L"expression");
}

// Parses the statement and walks its expression with the walker; false when
// there is nothing to walk or the text does not parse.
bool ParseAndWalk(BVE_Compile& compiler, bve::ExprMode mode, const std::wstring& text, GS_ParseTree& walker) {
  // The try covers the walk as well as the parse. A walk that throws may have edited part of the
  // tree, so on false the callers drop the tree and keep their old text. Exceptions other than
  // BVE_Exception pass through.
  try {
    ParseNode* expression = ParseStatement(compiler, mode, text);
    if (!expression) return false;
    walker.WalkNode(expression, false, 0);
  } catch (const BVE_Exception&) {
    return false;
  }
  return true;
}

// `kinds` is a bit mask and one common bit is enough. A written entry needs filter.writes and a
// read one filter.reads, so a filter with both at zero admits nothing.
bool Admits(const VarUsageEntry& entry, uint32_t kinds, const VarUsageFilter& filter) {
  if ((entry.kind & kinds) == 0) return false;
  return entry.written ? filter.writes != 0 : filter.reads != 0;
}

// Without explicit kinds the form of the name decides: "Blink.count" has an owner and is sought
// among members, "count" among variables.
uint32_t FilterKinds(const std::wstring& name, const VarUsageFilter& filter) {
  if (filter.kinds != 0) return filter.kinds;
  std::wstring owner, plain, subscript;
  SplitVariableRef(name, owner, plain, subscript);
  return owner.empty() ? UsageVariable : UsageMember;
}

}  // namespace

// ---- the usage scan -------------------------------------------------------------------------

class Calculation_GetVarUsageClass : public GS_ParseTree {
 public:
  // `written` is the state the scan starts with; it holds for names met before an assignment,
  // subscript, bracket or component macro call changes it.
  Calculation_GetVarUsageClass(const bve::ComponentView* component, bve::MacroDefinition* owner,
                               bve::CountedCommand* command, bool written, VarUsageSet& out)
      : m_component(component), m_owner(owner), m_command(command), m_out(out), m_written(written) {}

  // Records names on the way down, using the read or write state in force at that moment. Nodes
  // whose names are fully recorded return kWalkSkip so that their parts aren't visited again; the
  // others return the state and the walk goes on into arguments and subscripts.
  int EnterNode(ParseNode* node, int /*previous*/, int state) override {
    if (!node->IsNamed()) return state;
    const std::wstring_view name = node->Name();
    if (name == L"exp_array" || name == L"exp_bracket") {
      // Subscripts and bracketed expressions are read, also inside a target.
      m_written = false;
    } else if (name == L"exp_call") {
      // The component's macros are asked first, so a macro hides a built-in function of the same
      // name; a name that is neither leaves no entry. The macro is recorded before the flag is
      // cleared, so only its arguments are forced to be reads.
      const std::wstring called = FirstToken(node);
      if (m_component && m_component->FindMacro(called)) {
        Record(UsageComponentMacro, called);
        m_written = false;
      } else if (FindBuiltinFunction(called) >= 0) {
        Record(UsageFunction, called);
      }
    } else if (name == L"exp_component") {
      // One call gives two entries, "Lcd" and "Lcd::Print", so it is found both by the component
      // and by the exact call. Position 2 is the called name; the item between is stepped over.
      // The walk continues below this node.
      const std::wstring component = ItemFullText(node->firstItem);
      Record(UsageComponent, component);
      Record(UsageComponentCall, component + L"::" + ItemFullText(ItemAt(node, 2)));
    } else if (name == L"exp_interface") {
      // "::Interface.path(...)": the interface and its path as written.
      Record(UsageInterface, ItemFullText(ItemAt(node, 1)) + ItemFullText(ItemAt(node, 2)));
    } else if (name == L"exp_var") {
      Record(UsageVariable, FirstToken(node));
      return kWalkSkip;
    } else if (name == L"exp_port") {
      Record(UsagePort, FirstToken(node));
      return kWalkSkip;
    } else if (name == L"exp_portpin") {
      const std::wstring pin = FirstToken(node);
      // Only the part before the dot is kept: for "P1.3" the dot is at 2 and "P1" is recorded as
      // the port. A pin without a dot is recorded with an empty port name.
      const size_t dot = pin.find(L'.');
      Record(UsagePort, dot == std::wstring::npos ? std::wstring() : pin.substr(0, dot));
      return kWalkSkip;
    } else if (name == L"exp_compvar") {
      const std::wstring component = ItemFullText(node->firstItem);
      Record(UsageComponent, component);
      Record(UsageComponentVar, component + L"::" + ItemFullText(node->lastItem));
      return kWalkSkip;
    } else if (name == L"exp_struct") {
      // "owner.member", or ".member" inside the owner macro.
      const std::wstring owner = node->itemCount > 2 ? FirstToken(node)
                                 : m_owner           ? m_owner->GetName()
                                                     : std::wstring();
      // The short form is completed with the owner macro, so ".count" inside Blink is recorded as
      // "Blink.count" and matches the long form. With no owner macro known it stays ".count".
      Record(UsageMember, owner + L"." + ItemText(node->lastItem));
      return kWalkSkip;
    }
    return state;
  }

  // Runs for each item of a node, so in "x = y" the flag is true while x is recorded and false
  // again from the next item on.
  int VisitItem(ParseNode* node, ParseItem* item, int /*previous*/, int state) override {
    // The target of an assignment is written; the rest of it is read.
    if (node->NameIs(L"exp_assign")) m_written = item == node->firstItem;
    return state;
  }

 private:
  // Takes the flag as it stands, so a branch that changes m_written must record first if the name
  // belongs to the outer state.
  void Record(uint32_t kind, const std::wstring& name) { m_out.Add(m_command, kind, name, m_written); }

  const bve::ComponentView* m_component;
  bve::MacroDefinition* m_owner;
  bve::CountedCommand* m_command;
  VarUsageSet& m_out;
  bool m_written;
};

// Returns true only when the text does not parse; an empty statement gives false, as a completed
// scan does. Entries are added to `out` without clearing it, so one set can gather the uses of
// many calculations.
bool Calculation::GetVarUsage(const bve::ComponentView* component, bve::MacroDefinition* owner,
                              bve::CountedCommand* command, bool written, VarUsageSet& out) const {
  if (!component) component = bve::PanelRoot();
  if (!owner && command) owner = bve::CommandMacro(command);
  BVE_Compile compiler;
  ParseNode* expression = nullptr;
  try {
    expression = ParseStatement(compiler, m_mode, StoredStatement());
  } catch (const BVE_Exception&) {
    return true;
  }
  // The walk stands outside the try, so an exception raised while scanning reaches the caller
  // instead of being reported as a text that does not parse.
  if (!expression) return false;
  Calculation_GetVarUsageClass scan(component, owner, command, written, out);
  scan.WalkNode(expression, false, 0);
  return false;
}

// Takes the owner macro from the command; the result has the same meaning as that of GetVarUsage.
bool Calculation::GetVarUsageOf(const bve::ComponentView* component, bve::CountedCommand* command,
                                bool written, VarUsageSet& out) const {
  return GetVarUsage(component, bve::CommandMacro(command), command, written, out);
}

// The parse result is ignored: a text that does not parse leaves the set empty and the answer is
// false. No owner is passed, so a ".member" reference is recorded without a macro name and does
// not match "Blink.member".
bool Calculation::UsesVariable(const std::wstring& name, const bve::ComponentView* component,
                               const VarUsageFilter& filter) const {
  VarUsageSet set;
  GetVarUsage(component, nullptr, nullptr, false, set);
  return VarUsageMatch(name, filter, set);
}

// Scans a loose text through a temporary calculation. As there is no command, the entries carry a
// null one, and names outside an assignment's target count as read.
bool VarUsageOfText(const std::wstring& text, const bve::ComponentView* component,
                    bve::MacroDefinition* owner, VarUsageSet& out) {
  // Only the names are wanted: the text is stored without compiling it.
  Calculation calculation;
  calculation.Check(text, bve::ExprMode::kExpression, true);
  return calculation.GetVarUsage(component, owner, nullptr, false, out);
}

bool VarUsageOfText(const std::wstring& text, const bve::ComponentView* component, VarUsageSet& out) {
  return VarUsageOfText(text, component, nullptr, out);
}

// Stops at the first admitted entry in the set's order. `match` is optional and stays untouched
// when nothing is found.
bool VarUsageMatch(const std::wstring& name, const VarUsageFilter& filter, const VarUsageSet& set,
                   VarUsageEntry* match) {
  const uint32_t kinds = FilterKinds(name, filter);
  for (const VarUsageEntry& entry : set) {
    if (!Admits(entry, kinds, filter) || !bvtext::SameName(entry.name, name)) continue;
    if (match) *match = entry;
    return true;
  }
  return false;
}

// The kinds are worked out once from the whole pattern, not per name in it. The pattern "*" drops
// only the name test; kinds, reads and writes still filter.
void VarUsageSelect(const std::wstring& pattern, const VarUsageFilter& filter, const VarUsageSet& set,
                    VarUsageSet& out) {
  const uint32_t kinds = FilterKinds(pattern, filter);
  for (const VarUsageEntry& entry : set)
    if (Admits(entry, kinds, filter) && (pattern == L"*" || IsInBarList(pattern, entry.name))) out.Add(entry);
}

// ---- renaming -------------------------------------------------------------------------------

class Calculation_RenameClass : public GS_ParseTree {
 public:
  Calculation_RenameClass(GS_ParseTree& tree, uint32_t flags) : m_tree(tree), m_flags(flags) {}

  // An empty old name or owner switches off the replacements that look for it.
  std::wstring oldName, newName, oldOwner, newOwner;
  // Counts real changes only; at zero the caller leaves the stored text alone.
  int replaced = 0;

  // Works on leaving a node, when the walk is done with everything below it, so replacing an item
  // does not disturb a subtree still to be visited.
  int LeaveNode(ParseNode* node, int /*previous*/, int state) override {
    if (!node->IsNamed() || !node->firstItem) return state;
    const std::wstring_view name = node->Name();
    if (name == L"exp_call") {
      // No flag is tested here: a call is matched against the owner, which holds the full
      // reference for kRenameWhole and the part before the member for a split one.
      ReplaceToken(node->firstItem, oldOwner, newOwner);
    } else if (name == L"exp_port" || name == L"exp_portpin") {
      if (m_flags & bve::kRenamePort) ReplaceToken(node->firstItem, oldName, newName);
    } else if (name == L"exp_var") {
      if (m_flags & bve::kRenameVariable) ReplaceToken(node->firstItem, oldName, newName);
    } else if (name == L"exp_compvar" || name == L"exp_component") {
      // The names are set only when the reference is split (a bit of
      // kRenameSplit), so the component flag alone renames nothing here.
      if (m_flags & bve::kRenameComponent) ReplaceFull(node->firstItem, oldName, newName);
    } else if (name == L"exp_struct") {
      if (m_flags & (bve::kRenameMember | bve::kRenameMacro)) RenameMember(node);
    }
    return state;
  }

 private:
  // "owner.member" is renamed only under the old owner; ".member" (inside
  // the macro being renamed) by the member alone.
  void RenameMember(ParseNode* node) {
    // Renaming "Blink.count" to "Flash.total" changes both ends of "Blink.count" when the member
    // flag is set, leaves "Other.count" alone and turns ".count" into ".total". With the macro
    // flag alone only the owner changes.
    bool ownerMatches = node->itemCount <= 2;
    if (node->itemCount > 2 && !oldOwner.empty() && bvtext::SameName(ItemText(node->firstItem), oldOwner)) {
      ownerMatches = true;
      ReplaceToken(node->firstItem, oldOwner, newOwner);
    }
    if ((m_flags & bve::kRenameMember) && ownerMatches) ReplaceToken(node->lastItem, oldName, newName);
  }

  void ReplaceToken(ParseItem* item, const std::wstring& from, const std::wstring& to) {
    if (from.empty() || !item || !item->IsText() || !bvtext::SameName(item->Text(), from)) return;
    Replace(item, to);
  }
  // Compares the whole text below the item, so unlike ReplaceToken it also matches a name that is
  // held in a child node.
  void ReplaceFull(ParseItem* item, const std::wstring& from, const std::wstring& to) {
    if (from.empty() || !item || !bvtext::SameName(ItemFullText(item), from)) return;
    Replace(item, to);
  }
  void Replace(ParseItem* item, const std::wstring& to) {
    // The same spelling again is no change.
    if (item->IsText() && item->Text() == to) return;
    if (m_tree.ReplaceItemWithText(item, to)) ++replaced;
  }

  GS_ParseTree& m_tree;
  uint32_t m_flags;
};

// Returns true only when the stored text was rewritten; an empty text, one that does not parse or
// one without the name gives false and stays as it is.
bool Calculation::RenameReference(const std::wstring& oldRef, const std::wstring& newRef, uint32_t flags) {
  if (Text().empty()) return false;
  std::wstring oldName, newName, oldOwner, newOwner;
  if (flags & bve::kRenameWhole) {
    oldOwner = oldRef;
    newOwner = newRef;
  }
  if (flags & bve::kRenameSplit) {
    std::wstring subscript;
    SplitVariableRef(oldRef, oldOwner, oldName, subscript);
    subscript.clear();
    SplitVariableRef(newRef, newOwner, newName, subscript);
    // A reference is either a plain variable or a member, never both: "count" drops the member
    // flag, so "Blink.count" stays, and "Blink.count" drops the variable flag, so a plain count
    // stays.
    flags &= oldRef.find(L'.') == std::wstring::npos ? ~bve::kRenameMember : ~bve::kRenameVariable;
  }
  if (flags == 0) return false;
  // With kRenameWhole alone both names are empty and the owners decide. An empty old owner counts
  // as unchanged, since nothing could be matched against it.
  if (oldName == newName && (oldOwner.empty() || oldOwner == newOwner)) return false;
  BVE_Compile compiler;
  Calculation_RenameClass walk(compiler, flags);
  walk.oldName = std::move(oldName);
  walk.newName = std::move(newName);
  walk.oldOwner = std::move(oldOwner);
  walk.newOwner = std::move(newOwner);
  if (!ParseAndWalk(compiler, m_mode, StoredStatement(), walk) || walk.replaced == 0) return false;
  // The text is produced anew from the edited tree, so spacing can change beyond the renamed
  // names; hence the check for a replacement first.
  SetText(compiler.Beautify());
  return true;
}

// ---- exchanging call arguments --------------------------------------------------------------

class Calculation_SwapArgsClass : public GS_ParseTree {
 public:
  Calculation_SwapArgsClass(const std::wstring& macro, bool countOnly, int32_t first, int32_t second)
      : m_macro(macro), m_countOnly(countOnly), m_first(first), m_second(second) {}

  int matches = 0;

  // Inner calls are handled before outer ones and move along as whole subtrees: exchanging 0 and 1
  // in f(f(1,2),3) first gives f(2,1) inside, then f(3,f(2,1)). Doing this on leaving keeps a
  // moved argument from being walked twice.
  int LeaveNode(ParseNode* node, int /*previous*/, int state) override {
    if (!node->NameIs(L"exp_call") || !bvtext::SameName(FirstToken(node), m_macro)) return state;
    if (!m_countOnly) {
      // The argument list hangs on the item before the node's last one.
      ParseNode* list = node->lastItem ? ChildNode(node->lastItem->prev) : nullptr;
      ParseItem* a = Argument(list, m_first);
      ParseItem* b = Argument(list, m_second);
      if (a && b && a != b) {
        // Only the child pointers change places, so the items and the separators between them stay
        // put. Both children exist, as Argument returns only items that have one. The parent links
        // must follow, or each subtree would still point up to its former item.
        std::swap(a->child, b->child);
        a->child->parentLink = a;
        b->child->parentLink = b;
      }
    }
    // A call counts even when it has too few arguments to exchange.
    ++matches;
    return state;
  }

 private:
  // The item that holds argument k of the list that starts at `node`: each
  // "exp_args" node holds one argument first and the rest of the list last.
  static ParseItem* Argument(ParseNode* node, int32_t k) {
    if (k < 0) return nullptr;
    while (node) {
      ParseItem* item;
      // Each "exp_args" node passed uses up one position: for k = 2 two are stepped through by
      // their last item and the third yields its first. Other nodes only wrap the list and are
      // descended without counting.
      if (node->NameIs(L"exp_args")) {
        if (k == 0) return node->firstItem && node->firstItem->child ? node->firstItem : nullptr;
        --k;
        item = node->lastItem;
      } else {
        item = node->firstItem && node->firstItem->child ? node->firstItem : node->lastItem;
      }
      node = ChildNode(item);
    }
    return nullptr;
  }

  std::wstring m_macro;
  bool m_countOnly;
  int32_t m_first, m_second;
};

// False means an empty text, one that does not parse or no call of the macro. True means a call
// was found, not that arguments changed places.
bool Calculation::SwapCallArguments(const std::wstring& macro, bool countOnly, int32_t first,
                                    int32_t second) {
  if (Text().empty()) return false;
  BVE_Compile compiler;
  Calculation_SwapArgsClass swap(macro, countOnly, first, second);
  if (!ParseAndWalk(compiler, m_mode, StoredStatement(), swap) || swap.matches == 0) return false;
  SetText(compiler.Beautify());
  return true;
}
