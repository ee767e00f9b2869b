/*
 * Sorts the command-line words into fields with a small state machine. Parse strips the dash, and
 * ParseParam uses pending_, which is kept between calls, to tell whether a word is a value owed to
 * an earlier test switch.
 */
#include "ui/shell/commandline.h"

#include "archive/xmltree.h"

namespace bvshell {

void QuorvantCommands::Parse(const std::vector<std::wstring>& words) {
  for (size_t i = 0; i < words.size(); ++i) {
    const std::wstring& word = words[i];
    const bool isSwitch = word.size() > 1 && word[0] == L'-';
    ParseParam(isSwitch ? word.substr(1) : word, isSwitch, i + 1 == words.size());
  }
}

void QuorvantCommands::ParseParam(const std::wstring& param, bool isSwitch, bool /*last*/) {
  switch (pending_) {
    case Pending::kIdle:
      if (isSwitch && param == L"atearg") {
        pending_ = Pending::kArgument;
      } else if (isSwitch && param == L"atevar") {
        pending_ = Pending::kVariableName;
      } else if (isSwitch && param == L"ate") {
        pending_ = Pending::kScriptFile;
      } else {
        ParseStandard(param, isSwitch);
      }
      return;
    case Pending::kScriptFile:
      // A switch standing where a value is due is dropped, not read as a switch; the state still
      // returns to idle.
      if (!isSwitch) scriptFile_ = param;
      pending_ = Pending::kIdle;
      return;
    case Pending::kArgument:
      if (!isSwitch) scriptArgs_ += param;
      pending_ = Pending::kIdle;
      return;
    case Pending::kVariableName:
      if (!isSwitch) variable_ = param;
      pending_ = Pending::kVariableValue;
      return;
    case Pending::kVariableValue:
      // For "-atevar x 5" the name x was stored one word earlier, and 5 completes the element.
      // Both are escaped because they sit inside quoted attributes.
      if (!isSwitch && !variable_.empty())
        scriptArgs_ += L"<var name='" + XmlEscape(variable_) + L"' init='" + XmlEscape(param) + L"' />";
      pending_ = Pending::kIdle;
      return;
  }
}

void QuorvantCommands::ParseStandard(const std::wstring& param, bool isSwitch) {
  if (isSwitch)
    unknown_.push_back(param);
  else if (fileName_.empty())
    fileName_ = param;
}

}  // namespace bvshell
