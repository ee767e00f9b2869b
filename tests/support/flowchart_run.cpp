/*
 * Supplies small flowchart icons that emit machine instructions directly, and a harness that loads
 * macros made of them from XML and looks at the results. Install puts the panel and the model
 * services in place and adds the variables x, y and zero. LoadMacros then fills the panel's macro
 * list, which Icon searches and GetFlowlines exposes. Icons find their variables by name in the
 * engine's globals when they compile, so those must exist by then.
 */
#include "support/flowchart_run.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include "expression/machine/instr_call.h"
#include "expression/machine/instr_ctrl.h"
#include "expression/machine/operators.h"
#include "uiseam/texts.h"

namespace runtest {

BV_IMPLEMENT_ARCHIVE_CLASS(AddIcon, "flowline", "t_add");
BV_IMPLEMENT_ARCHIVE_CLASS(DivIcon, "flowline", "t_div");
BV_IMPLEMENT_ARCHIVE_CLASS(BackIcon, "flowline", "t_back");
BV_IMPLEMENT_ARCHIVE_CLASS(BadIcon, "flowline", "t_bad");

// Gives 0 when the engine has no global of that name; the callers compile that id in without
// checking it.
uint32_t CodeIcon::VarId(bvflow::CompileContext* context, const std::wstring& name) {
  BVE_ObjPtrs<BVE_Var>& vars = context->Engine()->OwnGlobals().vars;
  const int32_t i = vars.FindName(name);
  return i < 0 ? 0 : vars.Get(size_t(i))->Id();
}

void AddIcon::Serialize(CBvArchive& ar) {
  PMCommand::Serialize(ar);
  ar.Attribute("var", "x") >> var;
  ar.Attribute("k", "1") >> k;
}

// Emits `var = var + k` in postfix order: the first push is the assignment's target, the second
// the left operand. With x at 2 and k at 5, x becomes 7. Clearing first keeps a repeated compile
// from appending to the old code.
bool AddIcon::CompileCode(bvflow::CompileContext* context, std::wstring&) {
  code.Clear();
  const uint32_t id = VarId(context, var);
  code.Add(new BVE_Instr_Var(id));
  code.Add(new BVE_Instr_Var(id));
  code.Add(new BVE_Instr_Cell(k));
  code.Add(new BVE_Instr_Add<int64_t, int64_t, int64_t>(0));
  code.Add(new BVE_Instr_Assign(true));
  code.SetMaxDepth(1);
  return true;
}

void DivIcon::Serialize(CBvArchive& ar) {
  PMCommand::Serialize(ar);
  ar.Attribute("target", "x") >> target;
  ar.Attribute("a", "x") >> a;
  ar.Attribute("b", "x") >> b;
}

// Emits `target = a / b` in the same postfix order, so `a` has to be pushed before `b`.
bool DivIcon::CompileCode(bvflow::CompileContext* context, std::wstring&) {
  code.Clear();
  code.Add(new BVE_Instr_Var(VarId(context, target)));
  code.Add(new BVE_Instr_Var(VarId(context, a)));
  code.Add(new BVE_Instr_Var(VarId(context, b)));
  code.Add(new BVE_Instr_Div<int64_t, int64_t, int64_t>(0));
  code.Add(new BVE_Instr_Assign(true));
  code.SetMaxDepth(1);
  return true;
}

bool BackIcon::CompileCode(bvflow::CompileContext*, std::wstring&) {
  code.Clear();
  // Jumps to the command after the macro's first one, wherever this icon stands; the macro must
  // have a first command.
  code.Add(new BVE_Instr_Goto(GetMacro()->GetFirst()->GetNext(), 0));
  return true;
}

// The pointers are borrowed: the panel keeps ownership, and they dangle once its macros are
// cleared.
std::vector<bve::MacroDefinition*> Panel::GetFlowlines() const {
  std::vector<bve::MacroDefinition*> out;
  for (const auto& m : macros) out.push_back(m.get());
  return out;
}

void RunHarness::Install() {
  installs.Add(&SetMessageBoxBackend, &boxes);
  SetStringLookup(&IdText);
  installs.Add(bvflow::GetModelServices(), bvflow::ModelServices{});
  installs.Add(bve::GetServices().components, &panel);
  panel.AddVar(L"x");
  panel.AddVar(L"y");
  panel.AddVar(L"zero");
}

void RunHarness::Uninstall() {
  // The macros are destroyed first, while the services are still installed.
  panel.macros.clear();
  installs.Clear();
  // The string lookup was set outside `installs`, so it needs its own reset.
  SetStringLookup(nullptr);
}

// Appends to the macros already in the panel. After a failure, those loaded before the bad element
// stay there.
bool RunHarness::LoadMacros(const std::string& xml, std::string& error) {
  CBvArchive ar;
  // (By its size, as a package's archive is read: its text is not measured
  // first.)
  if (!ar.AttachBuffer(xml.data(), xml.size(), CBvArchive::kLoad)) {
    error = ar.GetLoadError();
    return false;
  }
  while (ar.HasBlock("flowline")) {
    CBvArchiveObj* obj = ar.LoadObject(L"flowline", "flowline");
    auto* f = dynamic_cast<PMFlowline*>(obj);
    if (!f) {
      // The cast also fails for an object of another class, which is still owned here; deleting
      // null is harmless.
      delete obj;
      error = "a \"flowline\" element does not load as a macro";
      return false;
    }
    panel.macros.emplace_back(f);
  }
  if (panel.macros.empty()) {
    error = "the text holds no macro";
    return false;
  }
  return true;
}

bool RunHarness::ReadDataFile(const std::string& name, std::string& text) {
  std::ifstream in(std::filesystem::path(BELVOR_TEST_DATA_DIR) / "flowchart" / name, std::ios::binary);
  if (!in.good()) return false;
  text.assign(std::istreambuf_iterator<char>(in), {});
  return true;
}

// Returns the first match in tree order, or null. The qualified GetTitle call bypasses overrides
// in icon classes. A macro index out of range throws.
PMCommand* RunHarness::Icon(const std::wstring& title, size_t macro) const {
  PMFlowline* f = panel.macros.at(macro).get();
  for (PMCommand* c = f->GetFirst(); c; c = PMCommand::NextInTree(c))
    if (c->PMCommand::GetTitle() == title) return c;
  return nullptr;
}

bool RunHarness::ReadGlobal(PMExecContext& run, const wchar_t* name, int64_t& value) {
  // Held until the return, so lookup and read happen under one hold of the engine's lock.
  BVE_ScopeLock hold(&run.Engine());
  BVE_ObjPtrs<BVE_Var>& vars = run.Engine().OwnGlobals().vars;
  const int32_t i = vars.FindName(name);
  if (i < 0) return false;
  value = vars.Get(size_t(i))->GetSigned(0, false, false);
  return true;
}

}  // namespace runtest
