// Loading a component's program into an engine: global variables, macro
// records, exposed component macros, handle variables and inline property
// macros, and the passes that settle the initial values of those macros.
#include <algorithm>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "base/text/convert.h"
#include "base/text/names.h"
#include "expression/machine/core.h"
#include "expression/machine/instr_call.h"
#include "expression/machine/instr_ctrl.h"
#include "expression/machine/internal/frame.h"
#include "expression/values/exception.h"
#include "expression/values/types.h"
#include "uiseam/texts.h"

namespace {

// The bare name of a declaration (an owner prefix "owner." is dropped).
std::wstring BareName(const std::wstring& name) {
  // The search is from the right, so "a.b.c" gives "c". A name that ends in a dot gives an empty
  // string, which AddVariable rejects.
  size_t dot = name.rfind(L'.');
  return dot == std::wstring::npos ? name : name.substr(dot + 1);
}

// Falls back to the panel root when no component is bound. The result can still be null, so
// callers test it.
bve::ComponentView* DefaultComponent(BVE_Core& e) {
  bve::ComponentView* c = e.BoundComponent();
  return c ? c : bve::PanelRoot();
}

}  // namespace

// Returns null and leaves the table as it was when the bare name is empty or when building the
// variable throws a BVE_Exception. FillRecord and DeclareGlobals ignore the result, so such a
// declaration is skipped and the next one takes its index.
BVE_Var* BVE_Core::AddVariable(BVE_ObjPtrs<BVE_Var>& table, uint32_t idBase, const std::wstring&,
                               const bve::VarDeclaration& decl, uint32_t flags) {
  // The owner name only qualifies the declaration text; the variable carries
  // the bare name.
  std::wstring name = BareName(decl.name);
  if (name.empty()) return nullptr;
  uint32_t type = decl.type;
  // The dimensions decide whether this is an array, even if the declared type lacks the array
  // flag.
  if (!decl.dims.empty()) type |= bve::kFlagArray;
  auto* v = new BVE_Var(type, idBase);
  try {
    v->SetName(name);
    if (decl.dims.size() > bve::kMaxDims) throw BVE_Exception(bve::kErrIndex, txt::kIndexOutOfRange);
    for (uint32_t d : decl.dims) v->AddDimension(d);
    // The id is the base combined with the position the variable is about to take: with two
    // entries in the table, the new one gets idBase | 2. It therefore has to be computed before
    // the Add below, and the base must leave its low bits free for the index.
    SetupVariable(v, idBase | uint32_t(table.GetCount()), decl, flags);
  } catch (const BVE_Exception&) {
    delete v;
    return nullptr;
  }
  table.Add(v, true);
  return v;
}

void BVE_Core::SetupVariable(BVE_Var* v, uint32_t id, const bve::VarDeclaration& decl, uint32_t flags) {
  v->AddFlags(flags);
  v->SetId(id);
  if (decl.constant) v->AddFlags(bve::kVarConst);
  // The table kind is read back from the id. A parameter counts as assigned even without an
  // initial value, and by-reference is recorded for parameters alone.
  if (id & BVE_ID_PARAM) {
    v->AddFlags(bve::kVarAssigned);
    if (decl.type & bve::kFlagByRef) v->AddFlags(bve::kVarByRef);
  }
  if (!decl.hasInitialValue) return;
  const uint32_t fam = bve::Family(decl.type);
  const bool isArray = !decl.dims.empty();
  // The family chooses how the initial value is read: a single character is stored as a number, a
  // character array as text. For a numeric array the value goes to element 0 and the other
  // elements are not touched here.
  if (fam == bve::kFamUnsigned || (fam == bve::kFamChar && !isArray)) {
    v->SetElement(0, BVE_Value(uint64_t(decl.initial.integer)));
  } else if (fam == bve::kFamChar && isArray) {
    // The text is stored as UTF-8 and its size counts bytes plus the terminator, so "ab" takes 3,
    // and so does a single "é". The resizable flag is lent for this one store; putting the old
    // flags back keeps the declared array from staying resizable.
    std::string text = Utf16ToUtf8(decl.initial.text);
    const uint32_t old = v->Flags();
    v->AddFlags(bve::kVarResizable);
    v->SetChars(text.c_str(), uint32_t(text.size() + 1), 0);
    v->SetFlags(old);
  } else if (fam == bve::kFamLiteral || fam == bve::kFamSigned) {
    v->SetElement(0, BVE_Value(int64_t(decl.initial.integer)));
  } else if (fam == bve::kFamFloat) {
    v->SetElement(0, BVE_Value(decl.initial.floating));
  }
  v->AddFlags(bve::kVarAssigned);
}

// The copy gets an id from its own place in this table, not the source's id. The flags are added
// to those it already has.
BVE_Var* BVE_Core::AddVariableCopy(BVE_ObjPtrs<BVE_Var>& table, uint32_t idBase, const BVE_Var& v,
                                   uint32_t flags) {
  BVE_Var* c = v.Clone();
  c->SetId(idBase | uint32_t(table.GetCount()));
  c->AddFlags(flags);
  table.Add(c, true);
  return c;
}

namespace {

// Does not look for an existing variable of the same name; that is left to the caller. The value
// starts as a 32-bit zero, and the caller stores the handle in element 0.
BVE_Var* AddHandleVar(BVE_ObjPtrs<BVE_Var>& table, const std::wstring& name, uint32_t type, uint32_t flags) {
  auto* v = new BVE_Var(name, type, BVE_Value(uint32_t(0)));
  v->SetId(BVE_ID_GLOBAL | uint32_t(table.GetCount()));
  v->AddFlags(flags);
  table.Add(v, true);
  return v;
}

}  // namespace

// The order matters. Binding comes first because DeclareMacros and DeclareComponentMacros work on
// the bound component. Globals come before the component handles, so a declared variable keeps its
// name against a child component of the same name. The initial values come last, because their
// compile is handed this engine and needs the names declared in it.
void BVE_Core::Reset(bve::ComponentView* component, bool runInitialisers) {
  if (!component) component = bve::PanelRoot();
  Clear();
  BindComponent(component);
  DeclareGlobals(component, 0);
  if (component) DeclarePropertyMacros(component);
  DeclareMacros(0);
  DeclareComponentMacros(0);
  AddComponentHandles(component);
  if (component && runInitialisers) InitVariables();
}

// A null component means the bound one. There is no fallback to the panel root here; with nothing
// bound, nothing is declared.
void BVE_Core::DeclareGlobals(bve::ComponentView* component, uint32_t flags) {
  if (!component) component = BoundComponent();
  if (!component) return;
  for (const bve::VarDeclaration& d : component->GetVariableDeclarations())
    AddVariable(m_innermost->vars, BVE_ID_GLOBAL, std::wstring(), d, flags);
}

namespace {

// Parameters, return value and locals of a flowline into a record.
void FillRecord(BVE_Macro& r, bve::MacroDefinition* f, uint32_t flags) {
  // The owner's name AddVariable takes: the record's, set before (the
  // variables carry their bare names).
  const std::wstring& name = r.name;
  // Filled by GetDllInfo along with the path, and used only when that path is not empty.
  uint16_t descriptor = 0;
  std::wstring dll = f->GetDllInfo(descriptor);
  if (!dll.empty()) {
    BVE_MacroSeldom& seldom = r.EditSeldom();
    seldom.dllPath = dll;
    seldom.dllConvention = wchar_t(descriptor);
  }
  // Each table grows once, to its size: a program holds many records.
  const std::vector<bve::VarDeclaration>& params = f->GetParameters();
  r.params.Reserve(r.params.GetCount() + params.size());
  for (const bve::VarDeclaration& d : params)
    BVE_Core::AddVariable(r.params, BVE_ID_PARAM, name, d, flags);
  // An array return counts even when the return type itself is 0.
  const bool returns = f->GetReturnType() != 0 || f->IsReturnArray();
  const std::vector<bve::VarDeclaration>& locals = f->GetLocals();
  if (returns || !locals.empty()) r.locals.Reserve(r.locals.GetCount() + locals.size() + (returns ? 1 : 0));
  if (returns) {
    bve::VarDeclaration ret = f->GetReturnDeclaration();
    // The return value is an ordinary local under a fixed name. It is added before the declared
    // locals, so in a new record it takes index 0 and the first declared local index 1.
    ret.name = L"Return";
    ret.type = f->GetReturnType() | (f->IsReturnArray() ? bve::kFlagArray : 0u);
    BVE_Core::AddVariable(r.locals, BVE_ID_LOCAL, name, ret, flags);
  }
  for (const bve::VarDeclaration& d : locals) BVE_Core::AddVariable(r.locals, BVE_ID_LOCAL, name, d, flags);
  // Params and locals above are references that may point into the definition, so nothing may read
  // them after this call.
  f->ReleaseDeclarations();
  // The layout its calls build frames by, once for the record.
  r.ComputeLayout();
}

}  // namespace

void BVE_Core::DeclareMacros(uint32_t flags) {
  bve::ComponentView* c = DefaultComponent(*this);
  if (!c) return;
  const std::vector<bve::MacroDefinition*> flowlines = c->GetFlowlines();
  BVE_ObjPtrs<BVE_Macro>& table = m_innermost->macros;
  const size_t first = table.GetCount();
  table.Reserve(first + flowlines.size());
  // Each record is made and filled in one visit to its definition, from the
  // last macro to the first, and joins the table in its place as it is made
  // (not read again after): the last macros' definitions are the latest
  // loaded, so that more of them are still in the cache when they are read,
  // and the compile, which goes through the macros in order, finds the first
  // ones' records and definitions the latest touched.
  table.AppendFromLast(flowlines.size(), [&](size_t i) -> BVE_Macro* {
    bve::MacroDefinition* f = flowlines[i];
    if (!f) return nullptr;
    // Held by a unique_ptr until it is filled, so an exception from FillRecord frees the record;
    // release then hands it to the table.
    std::unique_ptr<BVE_Macro> r(new BVE_Macro);
    r->name = f->GetName();
    r->owner = f;
    FillRecord(*r, f, flags);
    return r.release();
  });
}

// Appends a whole macro record, not just variables, for one flowline. It does not check whether
// the table already has a record of that name.
void BVE_Core::DeclareVariables(bve::MacroDefinition* flowline, uint32_t flags) {
  if (!flowline) return;
  auto* r = new BVE_Macro;
  r->name = flowline->GetName();
  r->owner = flowline;
  FillRecord(*r, flowline, flags);
  m_innermost->macros.Add(r, true);
}

void BVE_Core::DeclareComponentMacros(uint32_t flags) {
  bve::ComponentView* c = DefaultComponent(*this);
  if (!c) return;
  // The components are listed first, their macros declared afterwards.
  std::vector<bve::ComponentView*> all;
  bve::VisitSubtree(c, [&](bve::ComponentView* x) {
    all.push_back(x);
    return true;
  });
  for (bve::ComponentView* x : all) DeclareExposedMacros(x, flags);
}

// Merges the exposed entries, finds the macro behind each, and adds a "component::entry" record
// for it. An entry whose macro cannot be found is dropped without an error.
void BVE_Core::DeclareExposedMacros(bve::ComponentView* component, uint32_t flags) {
  if (!component) return;
  // The definition's entries first, the component's own after; an own entry
  // replaces the definition's entry of the same name in its place.
  std::vector<bve::ExposedMacro> entries;
  // With A and B from the definition and B and C from the component, the result is A, the
  // component's B, then C. Within one list, too, a later duplicate replaces the earlier entry.
  auto merge = [&](const std::vector<bve::ExposedMacro>& list) {
    for (const auto& e : list) {
      auto it = std::find_if(entries.begin(), entries.end(),
                             [&](const bve::ExposedMacro& x) { return BVE_NameEquals(x.name, e.name); });
      if (it != entries.end())
        *it = e;
      else
        entries.push_back(e);
    }
  };
  if (bve::ComponentView* def = component->GetDefinition()) merge(def->GetExposedMacros());
  merge(component->GetExposedMacros());

  const std::wstring cname = component->GetName();
  for (const auto& e : entries) {
    // An entry of kind 1 may expose a macro under another name. On component "Btn", an entry "go"
    // with target "Run" looks up "Run", is named "Btn::go" and has the source "Btn::Run".
    const std::wstring& lookup = (e.kind == 1 && !e.targetName.empty()) ? e.targetName : e.name;
    bve::MacroDefinition* f = component->FindMacro(lookup);
    if (!f) continue;
    auto* r = new BVE_Macro;
    r->name = cname + L"::" + e.name;
    r->owner = f;
    r->EditSeldom().source = e.kind == 1 ? cname + L"::" + e.targetName : r->name;
    r->componentKind = e.kind == 2 ? 1 : 0;
    FillRecord(*r, f, flags);
    m_innermost->componentMacros.Add(r, true);
  }
}

void BVE_Core::AddComponentHandles(bve::ComponentView* component) {
  auto& vars = m_innermost->vars;
  // Names already taken, compared without regard to case; kept in a set so
  // that large panels load in linear time.
  std::unordered_set<std::wstring> taken;
  // Seeding the set with the variables already declared makes them win over components of the same
  // name.
  for (size_t i = 0; i < vars.GetCount(); ++i) taken.insert(bvtext::NameKey(vars.Get(i)->Name()));
  if (component && component->ChildrenReachable()) {
    // Depth-first over the descendants, not below a component whose children
    // are not reachable by name.
    std::vector<bve::ComponentView*> stack;
    std::vector<bve::ComponentView*> kids;
    for (bve::ComponentView* k = component->FirstChild(); k; k = k->NextSibling()) kids.push_back(k);
    // Children are pushed in reverse so that the first one is popped first. If A and B are
    // siblings and A has a child A1, the order is A, A1, B, and the first component met with a
    // given name gets the variable.
    stack.assign(kids.rbegin(), kids.rend());
    while (!stack.empty()) {
      bve::ComponentView* c = stack.back();
      stack.pop_back();
      const std::wstring name = c->GetName();
      // The insert both tests the name and reserves it. An unnamed or duplicate component gets no
      // variable, but its children are still visited below.
      if (!name.empty() && taken.insert(bvtext::NameKey(name)).second) {
        BVE_Var* v = AddHandleVar(vars, name, bve::kTypeHandle, 0x11);
        v->SetElement(0, BVE_Value(uint32_t(c->GetHandle())));
      }
      if (!c->ChildrenReachable()) continue;
      kids.clear();
      for (bve::ComponentView* k = c->FirstChild(); k; k = k->NextSibling()) kids.push_back(k);
      for (auto it = kids.rbegin(); it != kids.rend(); ++it) stack.push_back(*it);
    }
  }
  // Added even without a component, in which case its handle is 0.
  BVE_Var* self = AddHandleVar(vars, L"this", bve::kTypeHandle, 0x11);
  self->SetElement(0, BVE_Value(uint32_t(component ? component->GetHandle() : 0)));
}

// The text is the property's value, else its default, else "$NULL"; the last two are marked empty.
// A value "5" with default "3" declares "5" with no flags, while an empty value declares "3" as
// empty.
void BVE_Core::DeclarePropertyMacros(bve::ComponentView* component) {
  if (!component) return;
  for (const bve::ExposedProperty& p : component->GetExposedProperties()) {
    std::wstring text = p.valueText;
    uint32_t flags = 0;
    if (text.empty()) {
      text = p.defaultText.empty() ? std::wstring(L"$NULL") : p.defaultText;
      flags = bve::kVarEmpty;
    }
    DeclareInlineMacro(p.name, text, flags);
  }
}

// Reuses the record if the name is already declared. Flags accumulate: declaring again with 0 does
// not clear earlier ones.
BVE_Macro* BVE_Core::DeclareInlineMacro(const std::wstring& name, const std::wstring& text, uint32_t flags) {
  const std::wstring full = L"inline@" + name;
  auto& macros = m_innermost->macros;
  BVE_Macro* r = nullptr;
  int32_t i = macros.FindName(full);
  if (i >= 0) {
    r = macros.Get(size_t(i));
  } else {
    r = new BVE_Macro;
    r->name = full;
    // This flag is what the first pass of InitVariables selects on, which separates inline macros
    // from the flowline records in the same table.
    r->EditSeldom().value.SetFlags(bve::kVarHasSource);
    macros.Add(r, true);
  }
  BVE_MacroSeldom& seldom = r->EditSeldom();
  seldom.value.AddFlags(flags);
  seldom.declaredFlags |= flags;
  // The same text again keeps the list already built. The test for an empty source makes a new
  // record compile even when its text is empty as well.
  if (seldom.source.empty() || seldom.source != text) {
    seldom.source = text;
    r->needsCompiling = 1;
  }
  return r;
}

// Takes a finished compile result, so the list is built here without calling the compiler.
BVE_Macro* BVE_Core::DeclareInlineMacro(const std::wstring& name, const bve::CompileResult& compiled,
                                        uint32_t flags) {
  BVE_Macro* r = DeclareInlineMacro(name, compiled.normalisedText, flags);
  BVE_Var& value = r->EditSeldom().value;
  const uint32_t entry = value.Flags();
  if (compiled.ok)
    value.ClearFlags(bve::kVarFailed);
  else
    value.AddFlags(bve::kVarFailed);
  BuildInlineList(r, compiled.ok ? &compiled : nullptr, entry);
  return r;
}

namespace {

// Travels through the compiler's untyped context pointer to InitSink. The two results differ:
// called says the sink ran, ok says the compile succeeded.
struct InitContext {
  BVE_Core* engine;
  BVE_Macro* record;
  uint32_t entryFlags;
  bool ok = false;
  bool called = false;
};

void InitSink(void* ctx, const bve::CompileResult& result) {
  auto* c = static_cast<InitContext*>(ctx);
  c->called = true;
  c->ok = result.ok;
  BVE_Var& value = c->record->EditSeldom().value;
  if (result.ok)
    value.ClearFlags(bve::kVarFailed);
  else
    value.AddFlags(bve::kVarFailed);
  c->engine->BuildInlineList(c->record, result.ok ? &result : nullptr, c->entryFlags);
}

}  // namespace

// True only when the compiler reported success through InitSink. Without a compiler, or if the
// sink is never called, the macro is marked failed and gets a placeholder list.
bool BVE_Core::InitVariable(BVE_Macro* record) {
  if (!record) return false;
  InitContext ctx{this, record, record->EditSeldom().value.Flags()};
  bve::InlineCompiler* compiler = bve::GetServices().compiler;
  if (compiler) {
    try {
      compiler->Compile(record->Seldom().source, *this, &InitSink, &ctx);
    } catch (const BVE_Exception&) {
      // An exception after the sink has run also counts as failure, so the list built there is
      // replaced below.
      ctx.called = false;
    }
  }
  if (!ctx.called) {
    record->EditSeldom().value.AddFlags(bve::kVarFailed);
    BuildInlineList(record, nullptr, ctx.entryFlags);
    return false;
  }
  return ctx.ok;
}

void BVE_Core::BuildInlineList(BVE_Macro* record, const bve::CompileResult* result, uint32_t entryFlags) {
  record->list.Clear();
  BVE_MacroSeldom& seldom = record->EditSeldom();
  BVE_Var& value = seldom.value;
  // A successful compile that produced no instructions takes the placeholder branch too, but is
  // not marked failed.
  const bool hasCode = result && result->ok && result->list && result->list->GetLength() != 0;
  // The failed mark in the entry flags dates from before this compile. The callers have since
  // settled it on the value itself, so it is dropped here and read from there.
  uint32_t entry = entryFlags & ~bve::kVarFailed;
  if (!hasCode) {
    const uint32_t failed = value.Flags() & bve::kVarFailed;
    value.SetFlags(entry | failed | 0x204u);
    record->list.Add(new BVE_Instr_Cell(std::string()));
  } else {
    // The empty mark of an earlier failed pass does not outlive it: only the
    // declaration's own empty mark stays.
    entry = (entry & ~bve::kVarEmpty) | (seldom.declaredFlags & bve::kVarEmpty);
    seldom.source = result->normalisedText;
    if (result->constant) value = *result->constant;
    // Merged after the constant is assigned, so the entry marks hold whatever flags the constant
    // brought.
    value.SetFlags((value.Flags() & ~bve::kVarFailed) | entry | bve::kVarHasSource);
    if (result->computed) value.AddFlags(bve::kVarEvaluated);
    record->list.Append(*result->list, false);
  }
  // Comes after both branches so that an empty value is never left const or evaluated, even if the
  // compile computed it.
  if (value.Flags() & bve::kVarEmpty) value.ClearFlags(bve::kVarConst | bve::kVarEvaluated);
  // Both kinds of list end with this return, and linking waits until the last instruction is in.
  // The compile request is cleared for a failure as well; InitVariables finds retries by the
  // failed flag instead.
  record->list.Add(new BVE_Instr_InlineReturn);
  record->list.Link();
  record->needsCompiling = 0;
}

// Retries failures because a macro may depend on one settled later. If 3 are tried and 1 succeeds,
// the next pass tries 2; if 1 of those succeeds, the next tries 1, and its success ends the loop.
// A pass without any success also ends it, so macros that cannot be settled stay failed.
void BVE_Core::InitVariables() {
  auto& macros = m_innermost->macros;
  for (int pass = 0;; ++pass) {
    size_t tried = 0, succeeded = 0;
    for (size_t i = 0; i < macros.GetCount(); ++i) {
      BVE_Macro* r = macros.Get(i);
      const uint32_t f = r->Seldom().value.Flags();
      if (pass == 0 ? !(f & bve::kVarHasSource) : !(f & bve::kVarFailed)) continue;
      ++tried;
      if (InitVariable(r)) ++succeeded;
    }
    if (succeeded == 0 || succeeded == tried) break;
  }
}

// A variable matches when its flags under the mask equal the value. With all, every match goes.
// Otherwise just the unbroken run of matches at the end is removed, so the rest keep the positions
// their ids were made from, and false means a match remains. For match, other, match, match, the
// last two go and the result is false.
bool BVE_Core::RemoveGlobals(uint32_t value, uint32_t mask, bool all) {
  auto& vars = m_innermost->vars;
  auto matches = [&](const BVE_Var* v) { return (v->Flags() & mask) == value; };
  // The table is indexed again once for all the entries removed.
  if (all) {
    vars.RemoveIf([&](size_t, const BVE_Var* v) { return matches(v); });
    return true;
  }
  size_t tail = vars.GetCount();
  while (tail != 0 && matches(vars.Get(tail - 1))) --tail;
  vars.RemoveIf([&](size_t i, const BVE_Var*) { return i >= tail; });
  for (size_t i = 0; i < vars.GetCount(); ++i)
    if (matches(vars.Get(i))) return false;
  return true;
}

std::wstring BVE_Core::Dump() {
  std::wstring out;
  BVE_Globals& g = *m_innermost;
  for (size_t i = 0; i < g.vars.GetCount(); ++i)
    out += BVE_Format(L"Var [%.8x] = %ls\n", unsigned(g.vars.Get(i)->Id()), g.vars.Get(i)->Name().c_str());
  auto section = [&](BVE_ObjPtrs<BVE_Macro>& table, const wchar_t* head) {
    for (size_t i = 0; i < table.GetCount(); ++i) {
      BVE_Macro* m = table.Get(i);
      out += L"\n";
      out += head;
      out += L" " + m->name;
      if (!m->Seldom().source.empty()) out += L" = " + m->Seldom().source;
      out += L"\n";
      std::wstring listing = m->list.Listing();
      size_t start = 0;
      while (start < listing.size()) {
        size_t end = listing.find(L'\n', start);
        // A last line without a newline runs to the end of the listing: for "ab\ncd" the second
        // piece starts at 3, ends at 4, and the loop stops at 5.
        if (end == std::wstring::npos) end = listing.size() - 1;
        out += L"    " + listing.substr(start, end - start + 1);
        start = end + 1;
      }
    }
  };
  section(g.componentMacros, L"Component");
  section(g.macros, L"Macro");
  return out;
}

// Searches the top frame's parameters, then its locals, then the innermost globals, so a nearer
// name hides a farther one. When nothing is found, out is left unchanged.
bool BVE_Core::FindVariable(const std::wstring& name, bool inFrame, bool inGlobals, BVE_Cell& out) {
  if (inFrame) {
    if (BVE_Frame* f = TopFrame()) {
      int32_t i = f->params.FindName(name);
      // A call may have passed fewer arguments than there are parameters. A parameter without an
      // argument is not a hit, and the search goes on to the locals and globals.
      if (i >= 0 && size_t(i) < f->args.size()) {
        out = f->args[size_t(i)];
        return true;
      }
      i = f->locals.FindName(name);
      if (i >= 0) {
        out = BVE_Cell(f->locals.Get(size_t(i)));
        return true;
      }
    }
  }
  if (inGlobals) {
    int32_t i = m_innermost->vars.FindName(name);
    if (i >= 0) {
      out = BVE_Cell(m_innermost->vars.Get(size_t(i)));
      return true;
    }
  }
  return false;
}
