// The process-wide reformer rule table: which rule file is loaded, when it is
// read again, and how compiles on any thread reach it.
//
// The rule file is the file that the open project's target device names as
// its code generator, looked up in the rule folder (a folder of the
// program's data). With no generator named, "reformer.xml" in that folder is
// read when it is there. No rule file ships with the program.
//
// - The table that is installed always belongs to the generator last asked
//   for. A file that cannot be read installs no table (every lookup then
//   gives -1 and every C text is empty) and is tried again at the next load
//   request.
// - A file that is not a valid rule file installs no table either; the load
//   throws ReformerError saying which rule and attribute is wrong, and keeps
//   throwing it until the file changes, when it is read again.
// - A generator name that is not a plain file name is refused the same way.
// - The table is immutable and handed out as a shared pointer under a lock:
//   a compile holds its table for its whole length, and a reload on another
//   thread never frees a table in use.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "expression/reformer/rule_table.h"

namespace bve {

// What the loader needs of the open project: the code generator of its
// target device.
class CodeGeneratorSource {
 public:
  virtual ~CodeGeneratorSource() = default;
  // False when there is no open document or it has no target device;
  // otherwise true with the device's code generator file name (the "file"
  // attribute of its "build.generator" element), empty when it names none.
  virtual bool GetGeneratorFile(std::wstring& file) = 0;
};

// Installs the source that LoadReformerRules asks; null (the default) means
// no document, so loads change nothing. Returns the previous source.
std::shared_ptr<CodeGeneratorSource> SetCodeGeneratorSource(std::shared_ptr<CodeGeneratorSource> source);
std::shared_ptr<CodeGeneratorSource> GetCodeGeneratorSource();

// The rule file read when the device names no generator.
inline constexpr const wchar_t* kDefaultRuleFile = L"reformer.xml";

// The folder of rule files: "reformer" in the program's common data folder
// ($XDG_DATA_HOME/BelvorKDN/SCADA/reformer), or the folder set with
// SetReformerRuleFolder (empty: back to the default).
std::wstring ReformerRuleFolder();
void SetReformerRuleFolder(const std::wstring& folder);

// True for a name that stays inside the folder it is joined to: not empty,
// no "/", "\" or zero character, and neither "." nor "..".
bool IsPlainFileName(const std::wstring& name);

// Loads the rules of the named generator (empty: the default file) unless
// they are installed already; see the header comment. True when a table is
// installed after the call.
bool LoadReformerRulesFor(const std::wstring& generator);

// The installed table, null when none. A compile takes it once and uses it
// throughout, so the rule indices it stores stay valid.
std::shared_ptr<const ReformerRuleTable> CurrentReformerRules();

// The generator name the installed state belongs to.
std::wstring CurrentReformerGenerator();

}  // namespace bve

// Asks the code generator source for the target's generator and loads its
// rules (bve::LoadReformerRulesFor). With no document or no device nothing
// changes. True when a table is installed after the call. Throws
// ReformerError for an invalid rule file or a refused generator name.
bool LoadReformerRules();

// Drops the installed table and forgets the generator name. Compiles that
// hold the table keep it until they end.
void FreeReformerRules();

// FindRule on the installed table; -1 when none is installed.
int32_t FindRule(const std::wstring& name, uint32_t count, const std::wstring& keys);
