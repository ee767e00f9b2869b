// The program's command line: the project package to open and three
// switches of automated test runs ("-ate <script>", "-atearg <text>",
// "-atevar <name> <value>"), which are read and then only keep the start page
// from showing. On Linux only "-" starts a switch; "/" begins a path.
#pragma once

#include <string>
#include <vector>

namespace bvshell {

class QuorvantCommands {
 public:
  // Parses the words after the program's name, in order.
  void Parse(const std::vector<std::wstring>& words);
  // One word: a switch without its leading "-" and with `isSwitch` set.
  void ParseParam(const std::wstring& param, bool isSwitch, bool last);

  // The project named (empty: none; no document is made then).
  const std::wstring& FileName() const { return fileName_; }
  const std::wstring& ScriptFile() const { return scriptFile_; }
  const std::wstring& ScriptArgs() const { return scriptArgs_; }
  // Switches the program does not know, without their "-", in order.
  const std::vector<std::wstring>& UnknownSwitches() const { return unknown_; }
  // Start-up shows the start page only without a project and test fields.
  bool WantsStartPage() const { return fileName_.empty() && scriptFile_.empty() && scriptArgs_.empty(); }

 private:
  enum class Pending { kIdle, kScriptFile, kArgument, kVariableName, kVariableValue };
  // What a word outside the test switches is: the first plain word is the
  // project; a switch is one the program does not know.
  void ParseStandard(const std::wstring& param, bool isSwitch);

  std::wstring fileName_, scriptFile_, scriptArgs_, variable_;
  std::vector<std::wstring> unknown_;
  Pending pending_ = Pending::kIdle;
};

}  // namespace bvshell
