// What the expression compiler needs from the rest of the program besides
// the components (expression/machine/components.h): the named constants and
// calls of the simulation API and the ports of the open project's target
// device. Each is a narrow interface (namespace bve); the subsystems that
// own the real objects implement them, tests plug in doubles. Nothing is
// installed by default: an absent service answers as "not found".
#pragma once

#include <cstdint>
#include <string>

#include "expression/machine/services.h"
#include "expression/program/cnames.h"

class BVE_Var;

namespace bve {

// A callable node of the simulation API as the compiler checks a call of it.
class ApiCallNode : public ApiCall {
 public:
  virtual uint32_t ParamCount() const = 0;
  // Type, flags and dimensions of parameter i.
  virtual void GetParam(uint32_t index, BVE_Var& out) const = 0;
  virtual void GetResult(BVE_Var& out) const = 0;
  // Told of each argument before it is checked; may refuse it with a
  // BVE_Exception.
  virtual void OnArgument(uint32_t index, const BVE_Var& parameter, const BVE_Var& argument) {
    (void)index, (void)parameter, (void)argument;
  }
  // True for a parameter that is only read (never written back).
  virtual bool IsReadOnlyInput(uint32_t index) const { return (void)index, true; }
};

// The simulation API's tree: its directories of calls and named constants.
class SimulationApi {
 public:
  virtual ~SimulationApi() = default;
  // The call at a "." path (names ignoring case); null when missing.
  virtual ApiCallNode* FindByPath(const std::wstring& /*path*/) { return nullptr; }
  // The constant at a "." path (directories, then the constant; ignoring
  // case) copied into `value`; false when missing.
  virtual bool FindConstant(const std::wstring& /*path*/, BVE_Var& /*value*/) { return false; }
};

// The ports of the target device, as compiled port references need them.
class CompileTarget : public PortNamingTarget {
 public:
  virtual uint32_t PortCount() const = 0;
  // Width of every port in bits (8, 16 or 32).
  virtual uint32_t PortWidth() const = 0;
};

// The services installed by the program (null: absent).
struct CompilerServices {
  SimulationApi* api = nullptr;
  // The ports of the open project's target device; null while it has none.
  CompileTarget* (*target)() = nullptr;
};

CompilerServices& GetCompilerServices();

// The open project's target ports through the installed accessor; null when
// there are none.
CompileTarget* OpenCompileTarget();

}  // namespace bve
