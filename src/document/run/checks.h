// The checks of the open project before it runs (its macros' label points,
// the components' connections to the target device) and the name services
// of the editing dialogs: whether a proposed identifier is valid and free,
// the project's macros by name, in a list and searched for a name.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "document/run/simcontrol.h"

class BvCmpnt;
class PMFlowline;
class PMCommand;
class PMPICDevice;

namespace bvdoc {

class RunHost;

// Property types of connections to the target device.
inline constexpr uint32_t kPropertyAnalogueChannel = 6;
inline constexpr bool IsPortProperty(uint32_t type) { return type == 5 || type == 4 || type == 19; }
// The channel or port index that stands for "not connected".
inline constexpr uint32_t kNotConnected = 4095;

// Scope kinds of a new name.
enum NameKind : int32_t {
  kNameVariable = 0,
  kNameComponent = 1,
  kNameMacro = 2,
  kNameComponentMacro = 3,
  kNameComponentMacroOther = 4,
  kNameMember = 5,
};

// Whether `second` needs no rebuild from `first`: true when either file
// is missing or the last write of `second` is not older than that of
// `first`.
bool IsFileUpToDate(const std::wstring& first, const std::wstring& second);

class ProjectChecks : public StartChecks {
 public:
  explicit ProjectChecks(RunHost& host);

  // Each macro's label points; the first failure is shown.
  bool CheckMacros() override;
  // Every component's analogue channel and port properties: an unconnected
  // one is offered "Connection"/"Unconnected"; a component that answers 0
  // fails the check.
  bool CheckConnections(std::wstring& message) override;
  // Every connected channel has a pin of the device, every connected port
  // range at least one existing pin.
  bool CheckDeviceConnections(const PMPICDevice& device, std::wstring& message);

  bool ValidateNewName(int32_t kind, const std::wstring& oldName, const std::wstring& newName, bool noOwner,
                       bool plainName, std::wstring& message);
  // Renaming is not offered.
  bool RenameIdentifier(int32_t kind, const std::wstring& oldName, const std::wstring& newName, bool, bool, bool,
                        std::wstring& message);

  // The project's macros, in their order or sorted without case.
  std::vector<PMFlowline*> GetMacroList(bool sorted) const;
  // The first macro that uses the macro `name` of component `owner` (both
  // given), the component (owner only) or the macro (name only).
  bool SearchAllMacros(const std::wstring* name, const std::wstring* owner, PMFlowline*& macro, PMCommand*& icon);
  bool SearchAllMacros(const std::wstring* name, const std::wstring* owner);
  // Whether a macro uses the name of any component below the panel's root.
  bool SearchAllMacrosForComponents();

  // The owner of a variable reference ("macro.name", "name", either with an
  // array index): a macro whose locals' initial values or whose icons use
  // the name (`macro` set), or, for a name without a macro, a project
  // variable whose initial value uses it (`macro` null). False when none
  // does.
  bool FindVariableOwner(const std::wstring& reference, PMFlowline*& macro);
  // The members of the component `component` that the project's macros
  // refer to ("component::member"), lower-cased, each once: the macros
  // called and the variables used.
  void ListComponentMembers(const std::wstring& component, std::vector<std::wstring>& macros,
                            std::vector<std::wstring>& variables);

 private:
  BvCmpnt* FindComponent(const std::string& name) const;

  RunHost& m_host;
};

}  // namespace bvdoc
