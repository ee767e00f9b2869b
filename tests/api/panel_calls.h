// The panel calls on a loaded panel: the component manager with its real
// dispatcher, components read from archive texts (the panel fixture of the
// component runtime tests), and the calls performed as the machine's
// API-call instruction performs them, with argument cells and a runtime
// bound to the calling component.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../components/runtime/panel_fixture.h"
#include "api/simapi.h"
#include "api/tree.h"
#include "components/handles/handles.h"
#include "components/model/cmpnt.h"
#include "expression/compiler/services.h"
#include "expression/machine/core.h"
#include "expression/values/cell.h"
#include "expression/values/var.h"
#include "graphics/cmpnt/gfxcmd.h"
#include "support/scoped_install.h"

namespace apitest {

// The panel fixture's builders of components, macros and their steps.
using rttest::Calc;
using rttest::CmpntText;
using rttest::Macro;
using rttest::Note;
using rttest::Variable;

// An argument: a number, a handle, a text or a float.
struct Arg {
  Arg(int v) : var(bve::kTypeS32, BVE_Value(int32_t(v))) {}
  Arg(unsigned v) : var(bve::kTypeU32, BVE_Value(uint32_t(v))) {}
  Arg(double v) : var(bve::kTypeFloat, BVE_Value(v)) {}
  Arg(const char* text) : var(std::string(text)) {}
  Arg(const std::string& text) : var(text) {}
  static Arg Handle(uint32_t h) {
    Arg a(0u);
    a.var = BVE_Var(bve::kTypeHandle, BVE_Value(h));
    return a;
  }
  BVE_Var var;
};

// A shape: a part with a graphics node that drawings go to.
class ShapePart : public BvCmpnt {
 public:
  BvCmpntGfxNode* GetShapeGfx() override { return &shape; }
  BvCmpntGfxCmd shape;
};

class PanelCalls : public rttest::MacroPanel {
 protected:
  // Performs the call at `path` for the calling component `caller` (null:
  // none) with the arguments; the result variable.
  BVE_Var Call(const wchar_t* path, BvCmpnt* caller, std::vector<Arg> args);
  // The same with the argument variables kept by the caller (by-reference
  // arguments are written back into them).
  BVE_Var CallWith(const wchar_t* path, BvCmpnt* caller, std::vector<BVE_Var>& args);
  static Arg H(const BvCmpnt* c) { return Arg::Handle(c ? c->GetHandle() : 0); }
  // Adds a shape part named `name` below `parent`.
  ShapePart* AddShape(BvCmpnt* parent, const std::string& name);
  // The stored text of a property.
  std::string Stored(const BvCmpnt* c, const std::string& target);

  testsupport::ScopedInstall api{bve::GetCompilerServices().api, &bvapi::ProgramSimulationApi()};
  // A test holds the handles calls answer in its own variables, taking a
  // reference only after the call returned, where the collector (running
  // while the panel's message worker is idle) does not look: like a
  // macro's statement, the test keeps the handles made on its thread.
  bvcmp::KeepNewHandles keepNewHandles_;
};

}  // namespace apitest
