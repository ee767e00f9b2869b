// The names an expression uses: variables, members of macros, ports,
// components and calls, each recorded with the command whose expression
// was scanned and whether the use writes the name. Expression objects fill
// a VarUsageSet from their parse tree (Calculation::GetVarUsage); callers
// then ask whether a name is used (VarUsageMatch) or copy the uses that
// match a pattern (VarUsageSelect).
//
// The renaming of names inside an expression text and the exchange of two
// call arguments work on the same parse tree; they are members of
// Calculation (calculation.h) and live in varusage.cpp.
#pragma once

#include <cstdint>
#include <set>
#include <string>

#include "expression/machine/services.h"

// What kind of use an entry records; one bit per entry.
enum VarUsageKind : uint32_t {
  UsageVariable = 0x1,        // a plain name: the name
  UsageMember = 0x2,          // "owner.member" (".member" inside a macro: the macro's name first)
  UsagePort = 0x4,            // a port, or the port of a port pin
  UsageComponentMacro = 0x8,  // a call of a macro of the scanned component
  UsageFunction = 0x10,       // a call of a built-in function
  UsageComponent = 0x20,      // the component of "component::member"
  UsageComponentVar = 0x40,   // "component::variable"
  UsageComponentCall = 0x80,  // "component::macro" of a call
  UsageInterface = 0x100,     // a call of an interface: "Interface.path"
};

// One use of a name.
struct VarUsageEntry {
  bve::CountedCommand* command = nullptr;  // the command whose expression used it; may be null
  uint32_t kind = 0;                       // one VarUsageKind bit
  std::wstring name;
  bool written = false;  // the target of an assignment
};

// The order of a usage set: the command's id (0 without command), then the
// kind, the name (exact comparison) and reads before writes. Distinct
// commands that share an id stay distinct.
struct VarUsageOrder {
  bool operator()(const VarUsageEntry& a, const VarUsageEntry& b) const;
};

// An ordered set of uses without duplicates.
class VarUsageSet {
 public:
  using Entries = std::set<VarUsageEntry, VarUsageOrder>;
  using const_iterator = Entries::const_iterator;

  // Inserts the entry unless an equal one is there; true when inserted.
  bool Add(const VarUsageEntry& entry) { return m_entries.insert(entry).second; }
  bool Add(bve::CountedCommand* command, uint32_t kind, const std::wstring& name, bool written) {
    return Add(VarUsageEntry{command, kind, name, written});
  }

  const_iterator begin() const { return m_entries.begin(); }
  const_iterator end() const { return m_entries.end(); }
  size_t size() const { return m_entries.size(); }
  bool empty() const { return m_entries.empty(); }
  void clear() { m_entries.clear(); }

 private:
  Entries m_entries;
};

// Which entries a query admits: the kinds, and writes and reads.
struct VarUsageFilter {
  uint32_t kinds = 0;  // 0: UsageMember for a dotted name, else UsageVariable
  uint8_t writes = 1;  // admit entries that write
  uint8_t reads = 1;   // admit entries that read
};

// True when an admitted entry of the set has the name (ignoring case); the
// first such entry is copied into `match` when given.
bool VarUsageMatch(const std::wstring& name, const VarUsageFilter& filter, const VarUsageSet& set,
                   VarUsageEntry* match = nullptr);
// Copies the admitted entries whose name matches the pattern ("*" all, else
// "|"-separated wildcard patterns) into `out`.
void VarUsageSelect(const std::wstring& pattern, const VarUsageFilter& filter, const VarUsageSet& set,
                    VarUsageSet& out);

// The uses of an expression text ("@exp" mode) for the owner macro (may be
// null) and the component (null: the panel's root); no command, reads. True
// only when the text does not parse.
bool VarUsageOfText(const std::wstring& text, const bve::ComponentView* component,
                    bve::MacroDefinition* owner, VarUsageSet& out);
bool VarUsageOfText(const std::wstring& text, const bve::ComponentView* component, VarUsageSet& out);

namespace bve {

// What Calculation::RenameReference renames.
inline constexpr uint32_t kRenameVariable = 0x1;    // plain names ("x")
inline constexpr uint32_t kRenameMember = 0x2;      // a macro's members ("main.x", ".x")
inline constexpr uint32_t kRenamePort = 0x4;        // ports and the ports of pins
inline constexpr uint32_t kRenameMacro = 0x8;       // a macro: its calls and the owner of its members
inline constexpr uint32_t kRenameCall = 0x10;       // calls of a macro
inline constexpr uint32_t kRenameComponent = 0x20;  // the component of "component::member"
inline constexpr uint32_t kRenameComponentCall = 0x80;
// The flags under which the references are whole names rather than split.
inline constexpr uint32_t kRenameWhole = 0xB8;
inline constexpr uint32_t kRenameSplit = 0x7;

}  // namespace bve
