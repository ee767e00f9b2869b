#include "flowchart/model/flowline.h"

#include <algorithm>
#include <array>
#include <mutex>

#include "archive/archive.h"
#include "archive/xmlattrtext.h"
#include "archive/xmltree.h"
#include "base/containers/prefetch.h"
#include "expression/compiler/varusage.h"
#include "expression/program/varnames.h"
#include "flowchart/model/group.h"
#include "flowchart/model/iconfactory.h"
#include "tasks/taskman.h"
#include "uiseam/appmessagebox.h"
#include "uiseam/commands.h"

BV_IMPLEMENT_ARCHIVE_CLASS(PMFlowline, "flowline", ";flowline;");

std::wstring& LoadingMacroName() {
  static std::wstring name;
  return name;
}

namespace {
// The text of the macro whose icons the calling thread is loading, held only
// while they load, so that no model storage stays taken once the program
// closes.
bvflow::CompactText& LoadingMacroShared() {
  thread_local bvflow::CompactText text;
  return text;
}
}  // namespace

bvflow::CompactText LoadingMacroText() {
  const bvflow::CompactText& text = LoadingMacroShared();
  // The name may have been set without the macro's text.
  if (text.Equals(LoadingMacroName())) return text;
  return bvflow::CompactText(LoadingMacroName());
}

namespace {

// How deeply flowlines are being loaded on this thread (compound icons load
// their branches inside their own loading).
thread_local int t_loadNesting = 0;
thread_local PMFlowline* t_tearDownMacro = nullptr;
thread_local const PMFlowline* t_wholeMacro = nullptr;

class NestingScope {
 public:
  NestingScope() { ++t_loadNesting; }
  ~NestingScope() { --t_loadNesting; }
  NestingScope(const NestingScope&) = delete;
  NestingScope& operator=(const NestingScope&) = delete;
  bool TooDeep() const { return t_loadNesting > bvflow::kMaxLoadNesting; }
};

bool Reachable(const PMCommand* icon) { return icon && icon->GetFlag(kFlagVisible, 0); }


const XmlNarrowName& CommandName() {
  static const XmlNarrowName name("command");
  return name;
}

// The first "command" child still to be read, or null (as HasBlock("command")
// answers, with the name made once).
XMLTokenNode* PendingCommand(CBvArchive& archive) {
  const XMLTokenNode* current = archive.IsLoading() ? archive.GetCurrentElement() : nullptr;
  return current ? FindXmlChild(current, CommandName()) : nullptr;
}

// The object loaded as an icon; one of another class is deleted and refused
// as an archive error.
PMCommand* AsIcon(CBvArchive& archive, CBvArchiveObj* object) {
  if (!object) return nullptr;
  if (auto* icon = dynamic_cast<PMCommand*>(object)) return icon;
  const std::string className = object->GetArchiveClass();
  delete object;
  archive.ThrowIfStrict("Element <command> of class <" + className + "> is not an icon");
  return nullptr;
}

// Icons the calling thread has loaded from an archive or made as a loaded
// flowline's BEGIN and END: the difference over one icon's load counts that
// icon and the icons inside it, which its placing in the macro enters in the
// macro's id index.
thread_local size_t t_iconsLoaded = 0;

// Loads the pending "command" child that PendingCommand found, as
// LoadIconElement(archive, L"command") does, without looking for it again.
PMCommand* LoadPendingIcon(CBvArchive& archive, XMLTokenNode* pending) {
  PMCommand* icon = AsIcon(archive, archive.LoadChildObject(pending, CommandName(), "flowline"));
  if (icon) ++t_iconsLoaded;
  return icon;
}

}  // namespace

bve::VarDeclaration bvflow::DeclarationOf(const Variable& v) {
  bve::VarDeclaration d;
  d.name = v.GetName(false);
  for (int32_t size : v.GetDimList()) d.dims.push_back(uint32_t(size));
  d.type = v.GetTypeCode();
  d.constant = v.IsConst();
  d.hasInitialValue = v.IsInit();
  const VariableValue value = v.GetValue();
  d.initial.integer = value.number;
  d.initial.floating = value.real;
  d.initial.text = value.text;
  return d;
}

PMFlowline* bvflow::TearDownMacro() { return t_tearDownMacro; }

bool bvflow::TearingDownWholeMacro() { return t_tearDownMacro && t_tearDownMacro == t_wholeMacro; }

PMCommand* LoadIconElement(CBvArchive& archive, const wchar_t* name) {
  return AsIcon(archive, archive.LoadObject(name, "flowline"));
}

// ---- construction and destruction ----------------------------------------------

PMFlowline::PMFlowline() : m_safeId(PMCommand::NewSafeId()) {}

PMFlowline::~PMFlowline() {
  if (bvflow::ProjectDocument* doc = bvflow::GetModelServices().document) doc->ClearHighlights();
  if (m_def && m_def->seldom)
    for (auto& code : m_def->seldom->generated) code.reset();
  // A macro going as a whole drops its id index at once instead of one
  // icon at a time (each removal probing the table), and its cursor with it,
  // and its label table too: its label points then leave no entries one by
  // one (each a search of the ordered table and a rebalance of it).
  const bool whole = !m_parent;
  if (whole) {
    m_safeIds.RemoveAll();
    if (m_def) m_def->cursor = PMCommandRef();
    if (m_def && m_def->seldom) m_def->seldom->labels.clear();
  }
  const PMFlowline* const previousWhole = t_wholeMacro;
  if (whole) t_wholeMacro = this;
  DeleteIcons();
  t_wholeMacro = previousWhole;
  Detach();
  m_safeIds.RemoveAll();
}

PMFlowline::Definition& PMFlowline::EditDef() {
  if (!m_def) m_def = std::make_unique<Definition>();
  return *m_def;
}

PMFlowline::Seldom& PMFlowline::EditSeldom() {
  Definition& def = EditDef();
  if (!def.seldom) def.seldom = std::make_unique<Seldom>();
  return *def.seldom;
}

// Made whole at once: it is shared by every thread and never changes. It
// lives as long as the process, so it is a heap block of its own rather than
// a part of the model storage, whose block it would keep for ever.
const PMFlowline::Definition& PMFlowline::EmptyDefinition() {
  static const Definition* const empty = [] {
    auto* d = ::new Definition;
    // Never deleted, like the definition: a heap block too.
    d->returnVariable = bvflow::StoredPtr<Variable>(::new Variable);
    d->returnVariable->SetName(L"Return", false);
    d->decls = std::make_unique<Declarations>();
    d->decls->returned = bvflow::DeclarationOf(*d->returnVariable);
    return d;
  }();
  return *empty;
}

void PMFlowline::DeleteIcons() {
  // Deepest first: descend to an icon whose branches are empty and delete
  // it, so that no icon's destruction deletes a tree below it. The icons go
  // from the last on: the walks before (the compile's, the load's) went from
  // the first on, so that the last icons are the ones still in the cache,
  // where a walk from the first brought the first ones in again over them
  // before it reached them. The model storage's blocks a loaded program
  // filled one after the other then go back to the heap from the last, so
  // that the first of them, which the heap hands out again first, are the
  // ones freed most recently.
  if (!m_last) return;
  PMFlowline* const previous = t_tearDownMacro;
  t_tearDownMacro = GetOutermost();
  // Going up from an emptied branch, the search for the next branch with
  // icons goes on before it: the branches after it are empty already.
  PMFlowline* f = this;
  PMFlowline* emptied = nullptr;
  while (m_last) {
    PMCommand* c = f->m_last;
    if (!c) {
      emptied = f;
      f = f->m_parent->m_flowline;
      continue;
    }
    PMFlowline* down = emptied && emptied->m_parent == c ? emptied->m_prevBranch : c->GetLastBranch();
    emptied = nullptr;
    while (down && !down->m_last) down = down->m_prevBranch;
    if (down) {
      f = down;
      continue;
    }
    // The icons deleted next are mostly the ones before this: the first
    // lines of the one before the previous come in while this one goes (the
    // previous one's came in the round before), rather than when the walk
    // reaches it: four of them, so that the icon's own fields after its
    // base (its code lists, read as it goes) come with them.
    if (PMCommand* prev = c->m_prev) {
      bv::PrefetchBytes(prev, 128);
      if (PMCommand* before = prev->m_prev) bv::PrefetchBytes(before, 256);
    }
    delete c;
  }
  t_tearDownMacro = previous;
}

// ---- links ----------------------------------------------------------------------

PMFlowline* PMFlowline::GetOutermost() {
  PMFlowline* f = this;
  while (f->m_parent && f->m_parent->m_flowline) f = f->m_parent->m_flowline;
  return f;
}

const PMFlowline* PMFlowline::GetOutermost() const { return const_cast<PMFlowline*>(this)->GetOutermost(); }

int32_t PMFlowline::CountListIcons() const {
  int32_t n = 0;
  for (const PMCommand* c = m_first; c; c = c->m_next) ++n;
  return n;
}

bool PMFlowline::HasBody() const {
  for (const PMCommand* c = m_first; c; c = c->m_next)
    if (!bvflow::IsTerminator(c)) return true;
  return false;
}

void PMFlowline::Unlink(PMCommand* icon) {
  if (!icon || !icon->m_flowline) return;
  PMFlowline* f = icon->m_flowline;
  if (icon->m_prev)
    icon->m_prev->m_next = icon->m_next;
  else
    f->m_first = icon->m_next;
  if (icon->m_next)
    icon->m_next->m_prev = icon->m_prev;
  else
    f->m_last = icon->m_prev;
  icon->m_prev = icon->m_next = nullptr;
  icon->m_flowline = nullptr;
}

void PMFlowline::InsertAfter(PMCommand* after, PMCommand* icon) {
  if (!icon) return;
  Unlink(icon);
  icon->m_flowline = this;
  icon->m_prev = after;
  icon->m_next = after ? after->m_next : m_first;
  if (icon->m_next)
    icon->m_next->m_prev = icon;
  else
    m_last = icon;
  if (after)
    after->m_next = icon;
  else
    m_first = icon;
}

void PMFlowline::Append(PMCommand* icon) {
  if (icon == m_last && icon && icon->m_flowline == this) return;
  Unlink(icon);
  InsertAfter(m_last, icon);
}

void PMFlowline::Prepend(PMCommand* icon) { InsertAfter(nullptr, icon); }

void PMFlowline::AttachTo(PMCommand* icon) {
  if (!icon) return;
  Detach();
  m_parent = icon;
  PMCommand::Rare& ends = icon->MakeRare();
  m_prevBranch = ends.lastBranch;
  m_nextBranch = nullptr;
  if (ends.lastBranch)
    ends.lastBranch->m_nextBranch = this;
  else
    ends.firstBranch = this;
  ends.lastBranch = this;
}

void PMFlowline::Detach() {
  if (!m_parent) {
    // A macro leaves its chain.
    if (m_prevBranch) m_prevBranch->m_nextBranch = m_nextBranch;
    if (m_nextBranch) m_nextBranch->m_prevBranch = m_prevBranch;
    m_prevBranch = m_nextBranch = nullptr;
    return;
  }
  // An icon with a branch has its side block, which holds the ends.
  PMCommand::Rare& ends = *m_parent->m_rare;
  if (m_prevBranch)
    m_prevBranch->m_nextBranch = m_nextBranch;
  else
    ends.firstBranch = m_nextBranch;
  if (m_nextBranch)
    m_nextBranch->m_prevBranch = m_prevBranch;
  else
    ends.lastBranch = m_prevBranch;
  m_parent = nullptr;
  m_prevBranch = m_nextBranch = nullptr;
}

void PMFlowline::LinkBefore(PMFlowline* next) {
  if (!next || next == this || next->m_parent) return;
  Detach();
  m_prevBranch = next->m_prevBranch;
  m_nextBranch = next;
  if (m_prevBranch) m_prevBranch->m_nextBranch = this;
  next->m_prevBranch = this;
}

PMFlowline* PMFlowline::ChainStart(PMFlowline* macro) {
  for (PMFlowline* p = macro ? macro->GetPrevInChain() : nullptr; p; p = p->GetPrevInChain()) macro = p;
  return macro;
}

PMFlowline* PMFlowline::ChainEnd(PMFlowline* macro) {
  for (PMFlowline* n = macro ? macro->GetNextInChain() : nullptr; n; n = n->GetNextInChain()) macro = n;
  return macro;
}

PMFlowline* PMFlowline::FindInChain(PMFlowline* macro, uint32_t safeId) {
  if (!macro) return nullptr;
  for (PMFlowline* f = macro; f; f = f->GetNextInChain())
    if (f->m_safeId == safeId) return f;
  for (PMFlowline* f = macro->GetPrevInChain(); f; f = f->GetPrevInChain())
    if (f->m_safeId == safeId) return f;
  return nullptr;
}

// ---- safe ids ---------------------------------------------------------------------

void PMFlowline::RegisterTree(PMCommand* icon, bool labels) {
  if (!icon) return;
  PMFlowline* macro = GetOutermost();
  // A branch of a compound icon that is in no flowline yet (being loaded or
  // made) keeps no map: the compound icon's own registration, once it is
  // placed, enters every icon inside it. (Such a map was only ever emptied
  // there, its room left unused meanwhile.)
  const bool ids = !macro->m_parent;
  if (!ids && !labels) return;
  if (ids) macro->m_safeIds.Set(icon->GetSafeId(), icon);
  if (labels) icon->RegisterLabels(macro);
  // The icons inside it, in the macro's map alone: a branch that kept any
  // in its own map gives it up. An icon registered later under an id
  // replaces the one held before (references by id find the later one).
  for (PMCommand* c = bvflow::FirstIconInside(icon); c; c = bvflow::NextIconBounded(c, nullptr, icon)) {
    if (ids) {
      if (c->GetFlowline() != macro) c->GetFlowline()->m_safeIds.RemoveAll();
      macro->m_safeIds.Set(c->GetSafeId(), c);
    }
    if (labels) c->RegisterLabels(macro);
  }
}

PMCommand* PMFlowline::FindIcon(uint32_t id) const { return m_safeIds.Find(id); }

bool PMFlowline::UnregisterIcon(const PMCommand* icon) {
  return icon && m_safeIds.Remove(icon->GetSafeId(), icon);
}

// ---- loading ----------------------------------------------------------------------

void PMFlowline::Serialize(CBvArchive& archive) {
  if (!archive.IsLoading()) {
    AppMessageBox(L"Critical error", MB_OK);
    if (!archive.IsLoading()) LoadIcons(archive, true);
    return;
  }
  std::wstring name;
  const size_t icons = LoadDefinition(archive, name);
  LoadingMacroName() = name;
  struct Sharing {
    explicit Sharing(const bvflow::CompactText& name) { LoadingMacroShared() = name; }
    ~Sharing() { LoadingMacroShared() = bvflow::CompactText(); }
  } sharing(m_name);
  LoadIcons(archive, true, icons);
}

namespace {

// Leaves a block opened with BeginChildBlock (the element is consumed);
// leaving never throws.
struct LeaveBlock {
  CBvArchive& archive;
  ~LeaveBlock() {
    try {
      archive.EndBlock("");
    } catch (...) {
    }
  }
};

// Names the variable "owner.name" (as SetName reads it).
void SetDottedName(Variable& variable, std::wstring_view owner, std::wstring_view name) {
  variable.SetDottedName(owner, name);
}

}  // namespace

namespace {

// The attributes of a macro's element, found in one pass over them when the
// archive holds them as the element's own. A read takes the one found, or
// the default of one the element lacks; anything else is asked of the
// archive by name as before (attributes held as child elements, and the
// error of a missing required one).
class MacroAttributes {
 public:
  enum { kName, kDescription, kSafeId, kLocked, kHidden, kDllPath, kDllCall, kCount };

  explicit MacroAttributes(CBvArchive& archive) : archive_(archive) {
    element_ = archive.GetAttributeElement();
    if (!element_) return;
    // The shared names the parser gives attributes spelt as the names are
    // known without comparing their texts.
    static const std::array<const std::wstring*, kCount> kShared = [] {
      std::array<const std::wstring*, kCount> shared{};
      for (int i = 0; i < kCount; ++i) shared[size_t(i)] = XmlName::Intern(Names()[i].Utf8());
      return shared;
    }();
    for (const XMLTokenAttr* a = element_->FirstAttribute(); a; a = a->Next()) {
      const std::wstring& name = a->Name();
      int i = 0;
      while (i < kCount && kShared[size_t(i)] != &name) ++i;
      if (i == kCount) {
        i = 0;
        while (i < kCount && !Names()[i].Matches(name)) ++i;
      }
      if (i < kCount) found_[i] = a;
    }
  }

  bool Has(int i) { return element_ ? found_[i] != nullptr : archive_.HasAttribute(Name(i)); }

  void Text(int i, std::wstring& out) {
    if (const XMLTokenAttr* a = found_[i]) {
      CopyXmlAttrValue(*a, out);
      return;
    }
    archive_.Attribute(Name(i)) >> out;
  }

  CBvArchiveValue Read(int i) {
    if (found_[i]) return CBvArchiveValue::Referring(*found_[i]);
    return archive_.ReadAttribute(Name(i));
  }

  // A flag read with the default "0".
  bool Flag(int i) {
    if (found_[i]) return CBvArchiveValue::Referring(*found_[i]).ToBool();
    if (element_) return false;
    bool flag = false;
    archive_.Attribute(Name(i), "0") >> flag;
    return flag;
  }

 private:
  static const XmlNarrowName* Names() {
    static const XmlNarrowName kNames[kCount] = {
        XmlNarrowName("name"),   XmlNarrowName("description"), XmlNarrowName("safeid"),
        XmlNarrowName("locked"), XmlNarrowName("hidden"),      XmlNarrowName("dllpath"),
        XmlNarrowName("dllcall"),
    };
    return kNames;
  }
  // The names are literals, so their text ends where the view does.
  static const char* Name(int i) { return Names()[i].Utf8().data(); }

  CBvArchive& archive_;
  const XMLTokenNode* element_ = nullptr;
  const XMLTokenAttr* found_[kCount] = {};
};

}  // namespace

size_t PMFlowline::LoadDefinition(CBvArchive& archive, std::wstring& name) {
  Definition& def = EditDef();
  MacroAttributes attributes(archive);
  if (m_name.Empty())
    name.clear();
  else
    name = m_name.Get();
  attributes.Text(MacroAttributes::kName, name);
  KeepVariableOwners();
  m_name = name;
  attributes.Text(MacroAttributes::kDescription, def.description);
  if (archive.GetFlags() & 1u) m_safeId = attributes.Read(MacroAttributes::kSafeId).ToUnsigned();
  m_locked = attributes.Flag(MacroAttributes::kLocked);
  m_hidden = attributes.Flag(MacroAttributes::kHidden);
  if (attributes.Has(MacroAttributes::kDllPath)) {
    attributes.Text(MacroAttributes::kDllPath, EditSeldom().dllPath);
    const int32_t call = attributes.Read(MacroAttributes::kDllCall).ToInt();
    def.dllCall = int16_t(uint16_t(uint32_t(call) & 0xFFFFu));
  }
  // The return, parameter and local elements, and the icons after them,
  // found in one pass over the macro's children: a macro of many icons is
  // not searched through once for each kind.
  static const XmlNarrowName kReturn("return"), kParam("param"), kLocal("local");
  enum { kReturnAt, kParamAt, kLocalAt, kCommandAt, kKinds };
  const XmlNarrowName* const kinds[kKinds] = {&kReturn, &kParam, &kLocal, &CommandName()};
  size_t counts[kKinds] = {};
  XMLTokenNode* firsts[kKinds] = {};
  if (XMLTokenNode* const current = archive.GetCurrentElement())
    SurveyXmlChildren(current, kinds, kKinds, counts, firsts);
  XMLTokenNode* const returnElement = firsts[kReturnAt];
  def.hasReturn = returnElement != nullptr;
  def.decls.reset();
  // A macro without a return element has the plain return variable under
  // its name, made when first asked for.
  def.returnVariable.reset();
  def.qualifiedReturn = true;
  if (def.hasReturn) {
    def.returnVariable = bvflow::MakeStored<Variable>();
    Variable& ret = *def.returnVariable;
    ret.SetDottedName({}, L"Return");
    if (archive.BeginChildBlock(returnElement)) {
      const LeaveBlock leave{archive};
      ret.Serialize(archive);
    }
    SetDottedName(ret, name, L"Return");
    ret.SetDimCount(0);
  }
  LoadVariableList(archive, kParam, def.params, name, counts[kParamAt]);
  LoadVariableList(archive, kLocal, def.locals, name, counts[kLocalAt]);
  return counts[kCommandAt];
}

void PMFlowline::LoadVariableList(CBvArchive& archive, const XmlNarrowName& wanted, VariableList& list,
                                  const std::wstring& owner, size_t count) {
  list.clear();
  list.reserve(count);
  // Each of the `count` elements is found once and opened where it stands,
  // in document order; it is consumed when left, so that the next is
  // usually the first child then (none is searched for past the last).
  for (size_t k = 0; k < count; ++k) {
    XMLTokenNode* current = archive.GetCurrentElement();
    if (!current) break;
    XMLTokenNode* child = FindXmlChild(current, wanted);
    if (!child || !archive.BeginChildBlock(child)) break;
    const LeaveBlock leave{archive};
    list.emplace_back();
    Variable& v = list.back();
    v.Serialize(archive);
    // The owner is this macro's name: read from it, not copied.
    v.SetDottedName(*this, owner, v.NameView());
  }
}

void PMFlowline::SerializeFold(CBvArchive& archive) {
  if (!archive.IsLoading()) {
    AppMessageBox(L"Critical error", MB_OK);
    LoadIcons(archive, false);
    return;
  }
  bool flag = false;
  archive.Attribute("folded", "0") >> flag;
  m_folded = flag;
  flag = false;
  archive.Attribute("totalfolded", "0") >> flag;
  m_totalFolded = flag;
  flag = false;
  archive.Attribute("foldedBeforeTotalFold", "0") >> flag;
  m_foldedBeforeTotal = flag;
  LoadIcons(archive, false);
}

void PMFlowline::LoadIcons(CBvArchive& archive, bool registerLabels, size_t commands) {
  if (!archive.IsLoading()) {
    AppMessageBox(L"Critical error", MB_OK);
    if (!archive.IsLoading()) return;
  }
  NestingScope nesting;
  if (nesting.TooDeep()) {
    archive.ThrowIfStrict("Icons are nested too deeply");
    return;
  }
  XMLTokenNode* first = PendingCommand(archive);
  // A macro's id index is made once for its icons and terminators rather
  // than grown as they come, and grown at once for a compound icon's
  // icons, counted as they load, before it is placed: a switch of many
  // cases otherwise grew it by doubling, each time writing a new table
  // whole and moving every entry over.
  const bool indexing = registerLabels && !m_parent;
  // (BEGIN and END, made after the icons below unless the archive's flag 1
  // is set.)
  const size_t terminators = (archive.GetFlags() & 1u) ? 0 : 2;
  if (indexing && first) m_safeIds.Reserve(m_safeIds.GetCount() + commands + terminators);
  size_t read = 0;
  // The icons loaded on this thread before the next icon of this flowline
  // (an icon without branches is one).
  size_t counted = indexing ? t_iconsLoaded : 0;
  while (XMLTokenNode* pending = first ? first : PendingCommand(archive)) {
    first = nullptr;
    PMCommand* icon = LoadPendingIcon(archive, pending);
    if (!icon) {
      if (indexing) counted = t_iconsLoaded;
      if (PendingCommand(archive) == pending) break;  // nothing consumed
      continue;
    }
    Append(icon);
    if (indexing) {
      ++read;
      if (!icon->GetFirstBranch()) {
        ++counted;
      } else {
        // When the icon and those inside it would make the index grow, it
        // grows once for them, for the icons still to come (taken as plain
        // ones) and for BEGIN and END.
        const size_t now = t_iconsLoaded;
        const size_t loaded = now - counted;
        counted = now;
        const size_t held = size_t(m_safeIds.GetCount());
        if (4 * (held + loaded) > 3 * m_safeIds.Capacity())
          m_safeIds.Reserve(held + loaded + (commands > read ? commands - read : 0) + terminators);
      }
    }
    // A later icon with the id of an earlier one replaces it in the map;
    // both stay in their lists.
    RegisterTree(icon, registerLabels);
  }
  if (archive.GetFlags() & 1u) return;
  PMCommand* begin = MakeTerminator(true, !registerLabels, m_name);
  PMCommand* end = MakeTerminator(false, !registerLabels, m_name);
  if (m_folded) {
    begin->HideFromFold(true);
    end->HideFromFold(true);
  }
}

void PMFlowline::LoadIconList(CBvArchive& archive, std::vector<PMCommand*>& list) {
  if (!archive.IsLoading()) {
    AppMessageBox(L"Critical error", MB_OK);
    return;
  }
  NestingScope nesting;
  if (nesting.TooDeep()) {
    archive.ThrowIfStrict("Icons are nested too deeply");
    return;
  }
  // Input, output and C code icons yield no icon here.
  archive.SkipPortObjects();
  while (XMLTokenNode* pending = PendingCommand(archive)) {
    PMCommand* icon = LoadPendingIcon(archive, pending);
    if (icon)
      list.push_back(icon);
    else if (PendingCommand(archive) == pending)
      break;
  }
}

PMCommand* PMFlowline::MakeTerminator(bool start, bool hidden, const bvflow::CompactText& title) {
  PMCommand* icon = bvflow::MakeTerminator(start);
  ++t_iconsLoaded;
  // As SetTitle, sharing the text.
  icon->m_title = title;
  icon->m_defaultTitle = false;
  icon->SetFlag(kFlagModified, true, false);
  icon->SetHidden(hidden);
  if (start)
    Prepend(icon);
  else
    Append(icon);
  RegisterIcon(icon);
  return icon;
}

void PMFlowline::CreateBeginEnd(const std::wstring& name, bool visible) {
  KeepReturnName(name);
  KeepVariableOwners();
  m_name = name;
  MakeTerminator(true, !visible, m_name);
  MakeTerminator(false, !visible, m_name);
}

PMCommand* PMFlowline::CreateIcon(int32_t commandId) {
  // Input, output and C code icons are not made here.
  if (commandId == cmd::kInsertInput || commandId == cmd::kInsertOutput || commandId == cmd::kInsertCCode)
    return nullptr;
  // The second calculation command makes the same icon as the first.
  if (commandId == cmd::kInsertCalculationToo) commandId = cmd::kInsertCalculation;
  PMCommand* icon = nullptr;
  if (commandId == cmd::kInsertGroup) {
    icon = new PMGroupCmd(m_name.Get());
  } else if (bvflow::IconMaker maker = bvflow::FindIconMaker(commandId)) {
    icon = maker(*this);
  } else if (bvflow::IsKnownCommandId(commandId)) {
    ThrowArchiveError("No icon class for command <" + std::to_string(commandId) + ">");
  } else {
    icon = bvflow::MakeTerminator(false);
  }
  if (icon) icon->SetFlag(kFlagModified, true, false);
  return icon;
}

// ---- definition -------------------------------------------------------------------

void PMFlowline::SetName(const bvflow::CompactText& text) {
  // A branch (without a definition) only takes the text.
  if (m_def) {
    const std::wstring oldOwner = m_name.Empty() ? std::wstring(L"<new>") : m_name.Get();
    const std::wstring name = text.Get();
    KeepReturnName(name);
    KeepVariableOwners();
    m_name = text;
    auto rename = [&](VariableList& list) {
      for (Variable& v : list) {
        const std::wstring oldName = JoinDottedName(v.GetName(false), oldOwner, false);
        const std::wstring newName = JoinDottedName(v.GetName(false), name, false);
        if (oldName != newName) RenameIdentifierInIcons(oldName, newName, bve::kRenameMember);
        v.SetName(newName, false);
        v.ReferToOwner(*this);
      }
    };
    rename(m_def->params);
    rename(m_def->locals);
  } else {
    m_name = text;
  }
  for (PMCommand* c = m_first; c; c = c->m_next) c->SetBranchNames(m_name);
}

void PMFlowline::KeepVariableOwners() {
  if (!m_def) return;
  for (Variable& v : m_def->params) v.KeepOwnOwner();
  for (Variable& v : m_def->locals) v.KeepOwnOwner();
}

Variable& PMFlowline::ReturnSlot() const {
  const Definition& d = Def();
  // The interface and the simulation task may both ask first: one makes it.
  static std::mutex making;
  const std::lock_guard<std::mutex> lock(making);
  if (!d.returnVariable) {
    // Only an edited definition lacks one: the shared empty one has its own.
    bvflow::StoredPtr<Variable> made = bvflow::MakeStored<Variable>();
    made->SetName(L"Return", false);
    if (d.qualifiedReturn) {
      SetDottedName(*made, m_name.Get(), L"Return");
      made->SetDimCount(0);
    }
    d.returnVariable = std::move(made);
  }
  return *d.returnVariable;
}

void PMFlowline::KeepReturnName(const std::wstring& name) {
  if (m_def && !m_def->returnVariable && m_def->qualifiedReturn && !m_name.Equals(name)) ReturnSlot();
}

const std::wstring& PMFlowline::GetDllPath() const {
  static const std::wstring none;
  return m_def && m_def->seldom ? m_def->seldom->dllPath : none;
}

const std::vector<std::pair<std::wstring, std::wstring>>& PMFlowline::GetImportedLabels() const {
  static const std::vector<std::pair<std::wstring, std::wstring>> none;
  return m_def && m_def->seldom ? m_def->seldom->importedLabels : none;
}

// The machine's declarations are rebuilt from the variables when read;
// without a definition the shared empty one's stand.
PMFlowline::Declarations& PMFlowline::Decls() const {
  // Without a definition the shared empty one's declarations stand.
  const Definition& d = Def();
  if (!d.decls) d.decls = std::make_unique<Declarations>();
  return *d.decls;
}

const std::vector<bve::VarDeclaration>& PMFlowline::GetParameters() const {
  if (!m_def) return Decls().params;
  std::vector<bve::VarDeclaration>& out = Decls().params;
  out.clear();
  for (const Variable& v : m_def->params) out.push_back(bvflow::DeclarationOf(v));
  return out;
}

const std::vector<bve::VarDeclaration>& PMFlowline::GetLocals() const {
  if (!m_def) return Decls().locals;
  std::vector<bve::VarDeclaration>& out = Decls().locals;
  out.clear();
  for (const Variable& v : m_def->locals) out.push_back(bvflow::DeclarationOf(v));
  return out;
}

const bve::VarDeclaration& PMFlowline::GetReturnDeclaration() const {
  if (!m_def) return Decls().returned;
  bve::VarDeclaration& out = Decls().returned;
  out = bvflow::DeclarationOf(ReturnSlot());
  return out;
}

void PMFlowline::ReleaseDeclarations() const {
  if (m_def) m_def->decls.reset();
}

uint32_t PMFlowline::GetReturnType() const { return Def().hasReturn ? ReturnSlot().GetTypeCode() : 0u; }

bool PMFlowline::IsReturnArray() const { return Def().hasReturn && ReturnSlot().GetDimCount() > 0; }

std::wstring PMFlowline::GetDllInfo(uint16_t& descriptor) const {
  descriptor = uint16_t(Def().dllCall);
  return GetDllPath();
}

void PMFlowline::SetGeneratedCode(int slot, std::unique_ptr<bvflow::GeneratedCode> code) {
  if (slot >= 0 && slot < 4) EditSeldom().generated[slot] = std::move(code);
}

// ---- cursor -----------------------------------------------------------------------

void PMFlowline::SetCursor(PMCommand* icon) {
  if (PMCommand* old = GetCursor()) old->SetCursorMark(false);
  if (icon) {
    icon->SetCursorMark(true);
    EditDef().cursor = PMCommandRef(m_safeId, icon->GetSafeId());
  } else if (m_def) {
    m_def->cursor = PMCommandRef();
  }
}

PMCommand* PMFlowline::GetCursor() const {
  PMCommand* found = nullptr;
  const PMCommandRef& cursor = Def().cursor;
  if (cursor.IsValid()) {
    const PMFlowline* macro = cursor.GetMacroId() == m_safeId ? this : cursor.GetMacro();
    if (macro) {
      found = macro->FindIcon(cursor.GetIconId());
      if (!found) found = FindCommandById(macro, cursor.GetIconId());
    }
  }
  PMCommand* candidate = Reachable(found) ? found : m_first;
  return Reachable(candidate) ? candidate : nullptr;
}

// ---- labels -----------------------------------------------------------------------

void PMFlowline::AddLabelRef(PMCommand* labelPoint, int32_t id) {
  EditSeldom().labels[id].push_back(labelPoint);
}

void PMFlowline::RemoveLabelRef(PMCommand* labelPoint, int32_t id) {
  if (!m_def || !m_def->seldom) return;
  LabelTable& labels = m_def->seldom->labels;
  const auto it = labels.find(id);
  if (it == labels.end()) return;
  std::vector<PMCommand*>& points = it->second;
  const auto p = std::find(points.begin(), points.end(), labelPoint);
  if (p == points.end()) return;
  points.erase(p);
  if (points.empty()) labels.erase(it);
}

const PMFlowline::LabelTable& PMFlowline::GetLabelTable() const {
  static const LabelTable none;
  return m_def && m_def->seldom ? m_def->seldom->labels : none;
}

int32_t PMFlowline::NextFreeLabelId() const {
  // The lowest id from 0 up that no label has (ids below 0 take none).
  const LabelTable& labels = GetLabelTable();
  int32_t next = 0;
  for (auto it = labels.lower_bound(0); it != labels.end() && it->first == next; ++it) ++next;
  return next;
}

int32_t PMFlowline::LastLabelId() const {
  const LabelTable& labels = GetLabelTable();
  return labels.empty() ? -1 : labels.rbegin()->first;
}

bool PMFlowline::ValidateLabels(std::wstring& error) {
  for (PMCommand* c = m_first; c; c = c->m_next)
    if (!c->ValidateLabels(error)) return false;
  return true;
}

// ---- group marks ------------------------------------------------------------------

void PMFlowline::SetInGroup(bool on, PMGroupCmd* group) {
  if (!m_inGroup && on) {
    m_inGroup = true;
    m_group = group;
    MarkInGroup(group);
  } else if (m_inGroup && !on) {
    m_inGroup = false;
    m_group = nullptr;
    ClearInGroup();
  }
}

void PMFlowline::MarkInGroup(PMGroupCmd* group) {
  for (PMCommand* c = m_first; c; c = c->m_next) {
    if (c->GetTypeId() != kIconGroup)
      for (PMFlowline* b = c->GetFirstBranch(); b; b = b->m_nextBranch) b->SetInGroup(true, group);
    c->PMCommand::SetInGroup(true, group);
  }
}

void PMFlowline::ClearInGroup() {
  for (PMCommand* c = m_first; c; c = c->m_next) {
    if (c->GetTypeId() != kIconGroup)
      for (PMFlowline* b = c->GetFirstBranch(); b; b = b->m_nextBranch) b->SetInGroup(false, nullptr);
    c->PMCommand::SetInGroup(false, nullptr);
  }
}
