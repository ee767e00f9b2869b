/*
 * Implements the behaviour flowchart icons share: links and tree walks, flags, texts, colours,
 * code appending and archive attributes. An icon sits in a flowline's list, and that flowline may
 * itself be a branch of a parent icon, so climbing alternates between GetFlowline() and
 * GetParent() until a flowline has no parent. NextIconBounded gives the parent-first order that
 * the tree queries, SetCodeOwner and searching rely on. Seldom used values live in a Rare block
 * made on demand, so a reader must take a missing block as the defaults. Many virtual methods here
 * do nothing or pass the call on to the branches, leaving the real work to derived icons.
 */
#include "flowchart/model/command.h"

#include <algorithm>
#include <atomic>
#include <vector>

#include "archive/archive.h"
#include "archive/xmltree.h"
#include "expression/machine/instr_ctrl.h"
#include "expression/machine/instrlist.h"
#include "flowchart/model/flowline.h"
#include "flowchart/model/textroom.h"
#include "uiseam/appmessagebox.h"
#include "uiseam/commands.h"
#include "uiseam/texts.h"

BV_IMPLEMENT_ARCHIVE_CLASS(PMCommand, "flowline", "");

namespace {

// The counter shared by icons and flowlines. Icons are made on the load task
// and on the interface thread alike.
std::atomic<uint32_t> g_safeIdCounter{0};

// The first branch of `icon` (from `from`, following the branch links while
// they have a parent) that holds an icon: that icon.
PMCommand* FirstIconFrom(const PMFlowline* from) {
  for (const PMFlowline* b = from; b && b->GetParent(); b = b->GetNextBranch())
    if (b->GetFirst()) return b->GetFirst();
  return nullptr;
}

// The deepest last icon: while the icon has a last branch with a last icon,
// that icon.
PMCommand* DeepestLast(PMCommand* icon) {
  // Null comes back as null, so an empty flowline's GetLast() can be passed in directly.
  while (icon && icon->GetLastBranch() && icon->GetLastBranch()->GetLast())
    icon = icon->GetLastBranch()->GetLast();
  return icon;
}

}  // namespace

namespace bvflow {

// Null, or a counted command that is no icon, gives null through the dynamic_cast; so does an icon
// that is in no flowline.
bve::MacroDefinition* MacroOfCommand(bve::CountedCommand* command) {
  auto* icon = dynamic_cast<PMCommand*>(command);
  return icon ? icon->GetMacro() : nullptr;
}

// The next NewSafeId() returns one more than this value: after setting 41, the next icon gets 42.
void SetSafeIdCounter(uint32_t value) { g_safeIdCounter.store(value, std::memory_order_relaxed); }

// Empty branches are skipped, so a switch with an empty default branch yields the first icon of
// its first case that has one.
PMCommand* FirstIconInside(const PMCommand* icon) {
  return icon ? FirstIconFrom(icon->GetFirstBranch()) : nullptr;
}

// The order is an icon, its contents, then what follows it. For a switch S with branches [A], []
// and [B], followed by C, the walk runs S, A, B, C. With S as stopIcon it ends after B, since
// climbing back to S stops it; with a stopFlowline it ends when that flowline's list is used up.
// With both null it runs to the end of the macro.
PMCommand* NextIconBounded(const PMCommand* icon, const PMFlowline* stopFlowline, const PMCommand* stopIcon) {
  if (!icon) return nullptr;
  if (PMCommand* inside = FirstIconInside(icon)) return inside;
  const PMCommand* c = icon;
  for (;;) {
    // From here on only what follows c is looked at: when c is an icon reached by climbing, its
    // contents have already been walked, and entering them again would loop for ever.
    if (c->GetNext()) return c->GetNext();
    const PMFlowline* f = c->GetFlowline();
    if (!f || f == stopFlowline) return nullptr;
    if (f->GetParent())
      if (PMCommand* n = FirstIconFrom(f->GetNextBranch())) return n;
    c = f->GetParent();
    if (!c || c == stopIcon) return nullptr;
  }
}

}  // namespace bvflow

// ---- construction and destruction ----------------------------------------------

uint32_t PMCommand::NewSafeId() {
  // fetch_add returns the old value, hence the + 1. Id 0 is skipped when the counter wraps: at
  // 4294967295 the sum is 0 and the loop draws again, giving 1. Relaxed order is enough, as the
  // atomic increment alone keeps two threads from drawing the same number.
  uint32_t id = g_safeIdCounter.fetch_add(1, std::memory_order_relaxed) + 1;
  while (id == 0) id = g_safeIdCounter.fetch_add(1, std::memory_order_relaxed) + 1;
  return id;
}

// Holds the lists given to SetImportLists. They hang off Rare by a pointer, so an icon that needs
// Rare for something else does not carry three empty vectors.
struct PMCommand::Apart {
  std::vector<uint32_t> ones;
  std::vector<std::array<uint32_t, 3>> threes;
  std::vector<std::array<uint32_t, 4>> fours;
};

// Defined after Apart because destroying the owned Apart needs its complete type.
PMCommand::Rare::~Rare() = default;

// Call this only to write: it creates the block, which the icon then keeps. Readers test m_rare
// instead, so that looking at an icon does not make it grow.
PMCommand::Rare& PMCommand::MakeRare() {
  if (!m_rare) m_rare = std::make_unique<Rare>();
  return *m_rare;
}

// A null group needs no block where there is none, but an existing block must be written, or it
// would keep the former group.
void PMCommand::SetInGroup(bool on, PMCommand* group) {
  m_inGroup = on;
  if (group || m_rare) MakeRare().group = group;
}

PMCommand::PMCommand() : bve::CountedCommand(int32_t(NewSafeId())) {
  // The default title as SetTitle would give it, without looking up and
  // keeping a text that loading replaces at once.
  m_defaultTitle = true;
  // A new icon starts out modified; LoadAttributes sets the flag again from what it reads.
  SetFlag(kFlagModified, true, false);
}

uint32_t PMCommand::DefaultTitleId() const { return txt::kIconTitle; }

// While the title is the default one, no text is kept and each call looks it up through the
// derived type's DefaultTitleId().
std::wstring PMCommand::TitleText() const {
  return m_defaultTitle ? LoadStringText(DefaultTitleId()) : m_title.Get();
}

// The order matters. Finding the macro and handing over the cursor both use this icon's links, so
// they must come before Unlink clears its place in the list; the macro pointer is held in a local
// for the unregistering that follows.
PMCommand::~PMCommand() {
  // A flowline deleting its tree names its macro, so that icons deep in the
  // tree need not climb to it.
  PMFlowline* macro = m_flowline ? bvflow::TearDownMacro() : nullptr;
  // Icons of a macro destroyed as a whole leave its cursor and id index to
  // the macro, which drops both at once.
  const bool wholeMacro = macro && bvflow::TearingDownWholeMacro();
  // No macro was named, as when an icon is deleted on its own, so it is found by climbing while
  // the links still stand.
  if (!macro) macro = GetMacro();
  if (bvflow::ProjectDocument* doc = bvflow::GetModelServices().document) doc->ForgetHighlighted(this);
  if (macro && !wholeMacro) HandOverCursor(macro);
  PMFlowline::Unlink(this);
  if (macro && !wholeMacro) macro->UnregisterIcon(this);
}

// The cursor goes to the nearest icon that can take it: a following icon of
// the same list, else a preceding one, else an enclosing icon, else the
// macro's first icon (BEGIN).
void PMCommand::HandOverCursor(PMFlowline* macro) {
  // Nothing is done unless the cursor names both this icon and this macro, so deleting some other
  // icon leaves the cursor where it is.
  const PMCommandRef& ref = macro->GetCursorRef();
  if (ref.GetIconId() != GetSafeId() || ref.GetMacroId() != macro->GetSafeId()) return;
  PMCommand* target = nullptr;
  for (PMCommand* c = m_next; c && !target; c = c->m_next)
    if (c->IsSelectable()) target = c;
  for (PMCommand* c = m_prev; c && !target; c = c->m_prev)
    if (c->IsSelectable()) target = c;
  for (PMCommand* c = GetEnclosingIcon(); c && !target; c = c->GetEnclosingIcon())
    if (c->IsSelectable()) target = c;
  // The first icon may be the one being destroyed, so it is compared with this before it is taken.
  if (!target) {
    PMCommand* first = macro->GetFirst();
    if (first && first != this && first->IsSelectable()) target = first;
  }
  // The target may still be null here, when no candidate is selectable; the macro is then given a
  // null cursor.
  m_cursor = false;
  macro->SetCursor(target);
}

// ---- links and walks ------------------------------------------------------------

PMCommand* PMCommand::GetEnclosingIcon() const { return m_flowline ? m_flowline->GetParent() : nullptr; }

PMFlowline* PMCommand::GetMacro() const { return m_flowline ? m_flowline->GetOutermost() : nullptr; }

// Climbs from the flowline towards its macro, so a branch at any depth below this icon counts, not
// just a direct one. Null and a macro's outermost flowline give false.
bool PMCommand::ContainsFlowline(const PMFlowline* flowline) const {
  for (const PMFlowline* f = flowline; f && f->GetParent(); f = f->GetParent()->GetFlowline())
    if (f->GetParent() == this) return true;
  return false;
}

PMCommand* PMCommand::NextInTree(const PMCommand* icon) {
  return bvflow::NextIconBounded(icon, nullptr, nullptr);
}

PMCommand* PMCommand::PrevInTree(const PMCommand* icon) {
  if (!icon) return nullptr;
  if (icon->m_prev) return DeepestLast(icon->m_prev);
  const PMFlowline* f = icon->m_flowline;
  if (!f || !f->GetParent()) return nullptr;
  if (f->GetPrevBranch() && f->GetPrevBranch()->GetLast()) return f->GetPrevBranch()->GetLast();
  return f->GetParent();
}

// Searching goes on from a macro's end into the macro linked after it in the
// root's chain of macros (and back into the one linked before it).
PMCommand* PMCommand::NextForSearch(const PMCommand* icon, bool wrap) {
  // A null icon starts the search at the first icon of the project's first macro, or gives null
  // when there is no macro or it is empty.
  if (!icon) {
    const PMFlowline* first = bvflow::FirstProjectMacro();
    return first ? first->GetFirst() : nullptr;
  }
  if (PMCommand* n = NextInTree(icon)) return n;
  const PMFlowline* current = icon->GetMacro();
  if (const PMFlowline* next = current ? current->GetNextInChain() : nullptr; next && next->GetFirst())
    return next->GetFirst();
  if (!wrap) return nullptr;
  const PMFlowline* first = bvflow::FirstProjectMacro();
  // Wrapping does not go back into the macro the search is already in, so in a project with a
  // single macro the search ends with null instead of circling.
  return first && first != current ? first->GetFirst() : nullptr;
}

// The counterpart of NextForSearch. It enters a macro at its deepest last icon, so that the
// contents of a closing compound icon are met before the icon itself.
PMCommand* PMCommand::PrevForSearch(const PMCommand* icon, bool wrap) {
  if (!icon) {
    const PMFlowline* last = bvflow::LastProjectMacro();
    return last ? DeepestLast(last->GetLast()) : nullptr;
  }
  if (PMCommand* p = PrevInTree(icon)) return p;
  const PMFlowline* current = icon->GetMacro();
  if (const PMFlowline* prev = current ? current->GetPrevInChain() : nullptr; prev && prev->GetLast())
    return DeepestLast(prev->GetLast());
  if (!wrap) return nullptr;
  const PMFlowline* last = bvflow::LastProjectMacro();
  return last && last != current ? DeepestLast(last->GetLast()) : nullptr;
}

// An icon counts as disabled when it or an icon around it is, even though its own m_disabled may
// be false.
bool PMCommand::IsDisabledInTree() const {
  for (const PMCommand* c = this; c; c = c->GetEnclosingIcon())
    if (c->m_disabled) return true;
  return false;
}

// Tests this icon first and then its contents at every depth. Passing this as the stop icon keeps
// the walk from running on into the icons that follow, and the first hit ends it.
bool PMCommand::AnyInTree(bool (*flag)(const PMCommand&)) const {
  if (flag(*this)) return true;
  for (PMCommand* c = bvflow::FirstIconInside(this); c; c = bvflow::NextIconBounded(c, nullptr, this))
    if (flag(*c)) return true;
  return false;
}

// Looks at the bare m_breakpoint, so a breakpoint counts here even on an icon for which GetFlag
// hides it because of m_inGroup.
bool PMCommand::HasBreakpointInTree() const {
  return AnyInTree([](const PMCommand& c) { return bool(c.m_breakpoint); });
}

bool PMCommand::HasBookmarkInTree() const {
  return AnyInTree([](const PMCommand& c) { return bool(c.m_bookmark); });
}

// True when the argument lies inside this icon, at any depth, not the other way round. An icon is
// not inside itself, and null gives false.
bool PMCommand::IsInside(const PMCommand* icon) const {
  if (!icon) return false;
  for (const PMCommand* c = icon->GetEnclosingIcon(); c; c = c->GetEnclosingIcon())
    if (c == this) return true;
  return false;
}

// Sets the owner on this icon and everything inside it. Clearing with null creates no Rare block
// but does reset an existing one; m_ownerSet repeats whether there is an owner, so that can be
// asked without the block.
void PMCommand::SetCodeOwner(void* owner) {
  auto set = [owner](PMCommand* c) {
    if (owner || c->m_rare) c->MakeRare().owner = owner;
    c->m_ownerSet = owner != nullptr;
  };
  set(this);
  for (PMCommand* c = bvflow::FirstIconInside(this); c; c = bvflow::NextIconBounded(c, nullptr, this)) set(c);
}

// One branch with at least three icons in its list is enough; branches with two or fewer, such as
// just a BEGIN and an END, do not count.
bool PMCommand::HasFoldableContent() const {
  if (!m_foldable) return false;
  for (const PMFlowline* b = GetFirstBranch(); b; b = b->GetNextBranch())
    if (b->CountListIcons() > 2) return true;
  return false;
}

// ---- flags ------------------------------------------------------------------------

BvRect PMCommand::GetRect() const {
  return {36, 2 * bvflow::kLayoutHeight, 2 * bvflow::kLayoutWidth, -2 * bvflow::kLayoutHeight};
}

// The default origin makes no block on an icon without one. Once a block exists every value is
// written, the default too, or the old origin would stay.
void PMCommand::SetTextOrigin(BvPoint origin) {
  if (m_rare || origin != kDefaultTextOrigin) MakeRare().textOrigin = origin;
}

void PMCommand::SetTextAreaSize(BvSize size) {
  if (m_rare || size != BvSize{0, 0}) MakeRare().textAreaSize = size;
}

// Each side is treated by itself: 1 to 31 is raised to 32, while 0 stays 0, so a stored 10 by 0
// reads as 32 by 0. With raw set the stored numbers come back unchanged, which StoreAttributes
// needs.
BvSize PMCommand::GetTextAreaSize(bool raw) const {
  BvSize s = m_rare ? m_rare->textAreaSize : BvSize{0, 0};
  if (!raw) {
    if (s.cx >= 1 && s.cx <= 31) s.cx = 32;
    if (s.cy >= 1 && s.cy <= 31) s.cy = 32;
  }
  return s;
}

// Gives the flag as others should see it, which can differ from the stored member: group
// membership, reachability and the qualifier may hide a flag that is set. Unknown kinds read as
// false.
bool PMCommand::GetFlag(int32_t kind, int32_t qualifier) const {
  switch (kind) {
    case kFlagBreakpoint: return m_breakpoint && qualifier == 0 && !m_inGroup;
    case kFlagCursor:
      // With qualifier 0 an icon that has branches does not report the cursor; a caller must pass
      // another qualifier to learn that such an icon holds it.
      if (qualifier == 0 && GetFirstBranch()) return false;
      return m_cursor && IsReachable();
    case kFlagVisible: return IsReachable();
    case kFlagCurrent: return m_current && qualifier == 0;
    case kFlagHighlighted: return m_highlighted;
    case kFlagDisabled: return m_disabled;
    case kFlagPlain: return m_plain;
    case kFlagBookmark: return m_bookmark && qualifier == 0 && !m_inGroup;
    case kFlagShowText: return m_showText;
    case kFlagModified: return m_modified;
    default: return false;
  }
}

// Stores the bare value without the filters of GetFlag. kFlagVisible is worked out from
// reachability and has no case here, so setting it has no effect.
void PMCommand::SetFlag(int32_t kind, bool value, bool notify) {
  switch (kind) {
    case kFlagBreakpoint: {
      m_breakpoint = value;
      bvflow::ProjectDocument* doc = bvflow::GetModelServices().document;
      // The document is told of a changed breakpoint only while it has a run; otherwise the member
      // alone carries the change.
      if (doc && doc->HasRun()) doc->MarkBreakpoint(this, notify, value);
      break;
    }
    case kFlagCursor: m_cursor = value; break;
    case kFlagCurrent: m_current = value; break;
    case kFlagHighlighted: m_highlighted = value; break;
    case kFlagDisabled: m_disabled = value; break;
    case kFlagPlain: m_plain = value; break;
    case kFlagBookmark: m_bookmark = value; break;
    case kFlagShowText: m_showText = value; break;
    // Clears the flag whatever value is passed, so even true does not set it.
    case kFlagClearCustomCode: m_customCodeFlag = false; break;
    case kFlagModified: m_modified = value; break;
    default: break;
  }
}

void PMCommand::SetBreakpoint(bool on) { SetFlag(kFlagBreakpoint, on, false); }

bool PMCommand::GetBreakpoint(int32_t /*value*/, const bvflow::TraceItem* /*item*/) const {
  return m_breakpoint && !m_inGroup;
}

void PMCommand::SetCurrent(bool on, bvflow::ExecContext* /*context*/) { m_current = on; }

bool PMCommand::IsStepTarget(bool inner) const { return !(inner || m_disabled); }

// ---- texts ------------------------------------------------------------------------

void PMCommand::SetTitle(const std::wstring& title) {
  // AssignTitle alone leaves the modified flag as it was, and LoadAttributes depends on that; a
  // change of title from elsewhere comes through here and marks the icon.
  AssignTitle(title);
  SetFlag(kFlagModified, true, false);
}

std::wstring PMCommand::GetTooltip(int32_t /*detail*/, const bvflow::TraceItem* /*item*/) const { return {}; }

const std::wstring& PMCommand::GetCustomCode() const {
  // Custom code is not kept: stored projects carry none that takes effect.
  static const std::wstring none;
  return none;
}

// The shared empty string stands for a missing comment, so a reference can be returned in either
// case. A later SetComment may change or free the string it refers to.
const std::wstring& PMCommand::GetComment() const {
  static const std::wstring none;
  return m_comment ? *m_comment : none;
}

// An empty comment is kept as no string at all, which is why StoreAttributes can decide by testing
// the pointer.
void PMCommand::SetComment(const std::wstring& comment) {
  if (comment.empty())
    m_comment.reset();
  else if (m_comment)
    *m_comment = comment;
  else
    m_comment = std::make_unique<std::wstring>(comment);
}

std::wstring PMCommand::GetDisplayText(int32_t mode) const {
  // A negative mode means the icon's own text mode. Mode 2 shows the tooltip, 3 the comment or a
  // placeholder text when there is none, and any other value the label.
  if (mode < 0) mode = GetTextMode();
  if (mode == 2) return GetTooltip(2, nullptr);
  if (mode == 3) return m_comment ? *m_comment : LoadStringText(txt::kEmptyComment);
  return GetLabelText();
}

void PMCommand::GetBranchCaptions(const void*, std::wstring&, int32_t, int32_t) {}

void PMCommand::SetBranchNames(const bvflow::CompactText& name) {
  for (PMFlowline* b = GetFirstBranch(); b; b = b->GetNextBranch()) b->SetName(name);
}

// The order, title and then comment, is a contract with ApplyValidatorData, which takes the texts
// back by position.
bool PMCommand::GetValidatorData(bvflow::FieldChecks& checks) {
  checks.AddText(this, 1, TitleText());
  checks.AddText(this, 1, GetComment());
  return true;
}

// TakeNext is called for both texts even if the first is not checked, since each call moves on by
// one entry; skipping one would put the title into the comment. The modified flag is set here
// because AssignTitle and SetComment do not set it.
bool PMCommand::ApplyValidatorData(bvflow::FieldChecks& checks) {
  if (checks.AnyChecked()) m_modified = true;
  std::wstring text;
  bool checked = false;
  if (checks.TakeNext(text, checked) && checked) AssignTitle(text);
  if (checks.TakeNext(text, checked) && checked) SetComment(text);
  return true;
}

// ---- colours and counters -------------------------------------------------------

uint32_t LightenColour(uint32_t colour) {
  // Adds 100 to each of the three low bytes and caps it at 255, so that a bright channel cannot
  // carry into the next one: 0xC81E00 becomes 0xFF8264. The top byte comes out as 0.
  uint32_t out = 0;
  for (int shift = 0; shift < 24; shift += 8) {
    const uint32_t v = ((colour >> shift) & 0xFFu) + 100;
    out |= (v > 255 ? 255u : v) << shift;
  }
  return out;
}

// With automatic set, the secondary argument is ignored and a lighter shade of the primary is
// stored instead. Setting customColour is what makes LoadAttributes take the colours again after
// they have been stored.
void PMCommand::SetColours(uint32_t primary, uint32_t secondary, int32_t automatic) {
  Rare& rare = MakeRare();
  rare.colour = primary;
  rare.colourSecondary = automatic ? LightenColour(primary) : secondary;
  rare.autoColour = automatic;
  rare.customColour = 1;
}

void PMCommand::GetColours(uint32_t& primary, uint32_t& secondary, int32_t& automatic) const {
  primary = m_rare ? m_rare->colour : 0;
  secondary = m_rare ? m_rare->colourSecondary : 0;
  automatic = m_rare ? m_rare->autoColour : 0;
}

float PMCommand::GetHeat(bool second) const {
  const uint32_t count = GetCount(second);
  const uint32_t max = GetMaxCount();
  if (count == 0 || max == 0) return 0.0f;
  // Counts and the maximum are raised without a lock: a count may pass the
  // maximum for a moment.
  if (count >= max) return 255.0f;
  // Scales the count to 1..255, leaving 0 for icons that were not counted: 50 of 200 gives 63.75,
  // while 1 of 1000 gives 0.255 and is raised to 1 so that it can still be told from none.
  const float heat = float(double(count) * 255.0 / double(max));
  return heat < 1.0f ? 1.0f : heat;
}

// ---- code and walks ---------------------------------------------------------------

bool PMCommand::AppendCode(bvflow::CompileContext* context, BVE_InstrList& list) {
  for (PMFlowline* b = GetFirstBranch(); b && b->GetParent(); b = b->GetNextBranch())
    for (PMCommand* c = b->GetFirst(); c; c = c->GetNext()) {
      // A disabled icon is skipped together with everything inside it, as its own AppendCode is
      // what would add its contents.
      if (c->GetFlag(kFlagDisabled, 0)) continue;
      if (!c->AppendCode(context, list)) return false;
    }
  return true;
}

// Appends the branches one after another, each followed by a jump to the target so that execution
// does not run into the next branch. The last one falls through unless afterLast is set: three
// branches get two jumps, or three with it. An empty branch gets its jump too.
bool PMCommand::AppendBranchesWithJumps(bvflow::CompileContext* context, BVE_InstrList& list,
                                        PMCommand* target, int32_t mark, bool afterLast) {
  for (PMFlowline* b = GetFirstBranch(); b && b->GetParent(); b = b->GetNextBranch()) {
    for (PMCommand* c = b->GetFirst(); c; c = c->GetNext()) {
      if (c->GetFlag(kFlagDisabled, 0)) continue;
      if (!c->AppendCode(context, list)) return false;
    }
    // Uses the same end test as the loop above: a next branch without a parent does not belong to
    // this icon.
    const bool last = !b->GetNextBranch() || !b->GetNextBranch()->GetParent();
    if (!last || afterLast) list.Add(new BVE_Instr_Goto(target, mark));
  }
  return true;
}

bool PMCommand::CompileCode(bvflow::CompileContext*, std::wstring&) { return true; }
void PMCommand::ReleaseCode(bvflow::CompileContext*) {}
void PMCommand::GetCallKind(bool& first, bool& second) const { first = second = false; }
bool PMCommand::EditProperties(void*, int32_t) { return false; }
bool PMCommand::EditAlternate(void*) { return false; }

bool PMCommand::Edit(void* parent, int32_t extra, int32_t) {
  (void)extra;
  PMCommand* target = this;
  if (PMFlowline* macro = GetMacro()) {
    // The macro may name another icon to be edited in place of this one, or refuse with null. From
    // here on everything, the modified mark included, applies to that target.
    target = macro->PassThrough(this);
    if (!target) return false;
  }
  const bool ok =
      target->m_customCodeFlag ? target->EditAlternate(parent) : target->EditProperties(parent, 0);
  // Only an accepted edit marks the icon; a cancelled one leaves the flag alone.
  if (ok) target->SetFlag(kFlagModified, true, false);
  return ok;
}

void PMCommand::WriteCCode(bvflow::CodeContext*, bvflow::SourceWriter&, int32_t, int32_t) {}
void PMCommand::WritePseudoCode(bvflow::CodeContext*, bvflow::SourceWriter&, int32_t, int32_t) {}

// The counter is passed by reference through all branches, so numbering runs on from one to the
// next. This version takes no number for the icon itself.
void PMCommand::NumberLoopCounters(int32_t& counter) {
  ForEachBranchIcon([&](PMCommand* c) { c->NumberLoopCounters(counter); });
}

void PMCommand::DeclareLoopCounters(bvflow::CodeContext*, int32_t) {}
void PMCommand::WriteInterruptHandlers(std::vector<std::wstring>&) {}
void PMCommand::WriteInterruptSetup(std::vector<std::wstring>&) {}

void PMCommand::CollectVarUsage(const bve::ComponentView* component, bool skip, bvflow::VarUsageSink* usage) {
  ForEachBranchIcon([&](PMCommand* c) { c->CollectVarUsage(component, skip, usage); });
}

// The first flowline that fails ends the check, so the error text is the one it was given for.
bool PMCommand::ValidateLabels(std::wstring& error) {
  const int32_t n = GetBranchCount();
  for (int32_t i = 0; i < n; ++i)
    if (PMFlowline* b = GetBranch(i))
      if (!b->ValidateLabels(error)) return false;
  return true;
}

// Stops at the first icon that answers false and passes that on; icons without branches answer
// true.
bool PMCommand::RemapPort(uint32_t from, uint32_t to) {
  bool answer = true;
  const int32_t n = GetBranchCount();
  for (int32_t i = 0; i < n && answer; ++i)
    if (PMFlowline* b = GetBranch(i))
      for (PMCommand* c = b->GetFirst(); c && answer; c = c->GetNext()) answer = c->RemapPort(from, to);
  return answer;
}

void PMCommand::RenameIdentifier(const std::wstring&, const std::wstring&, uint32_t) {}
bool PMCommand::SwapCallArguments(const std::wstring&, bool, int32_t, int32_t) { return false; }
void PMCommand::CollectInterrupts(bvflow::NameListModel*, const std::wstring&, CustomInterrupt*) {}

// This version does not write offender itself. It hands the reference down, so naming the icon is
// left to the override that refuses the device.
bool PMCommand::CheckDeviceFit(const PMPICDevice& device, PMCommand*& offender) {
  const int32_t n = GetBranchCount();
  for (int32_t i = 0; i < n; ++i)
    if (PMFlowline* b = GetBranch(i))
      for (PMCommand* c = b->GetFirst(); c; c = c->GetNext())
        if (!c->CheckDeviceFit(device, offender)) return false;
  return true;
}

void PMCommand::FitToDevice(const PMPICDevice& device) {
  ForEachBranchIcon([&](PMCommand* c) { c->FitToDevice(device); });
}

// Counts the icon itself and everything below it: a decision with two plain icons in one branch
// and none in the other gives 3.
int32_t PMCommand::CountIcons() const {
  int32_t n = 1;
  ForEachBranchIcon([&](PMCommand* c) { n += c->CountIcons(); });
  return n;
}

// Takes the number but returns it unchanged, so the next icon can be handed the same one; numbers
// are therefore not unique per icon.
int32_t PMCommand::AssignLoopIds(int32_t id) {
  m_generationId = id;
  return id;
}

// On a mismatch the caller's pointer is left untouched, so the return value must be tested first.
bool PMCommand::FindByLoopId(int32_t id, PMCommand*& icon) {
  if (id != m_generationId) return false;
  icon = this;
  return true;
}

std::wstring PMCommand::GetCCodeFragment(int32_t, int32_t) const { return {}; }
std::wstring PMCommand::GetPseudoCodeFragment(int32_t, int32_t) const { return {}; }

void PMCommand::SetImportLists(std::vector<uint32_t> ones, std::vector<std::array<uint32_t, 3>> threes,
                               std::vector<std::array<uint32_t, 4>> fours) {
  // Three empty lists drop the Apart block and create nothing; the Rare block stays, as it may
  // hold other values.
  if (ones.empty() && threes.empty() && fours.empty()) {
    if (m_rare) m_rare->apart.reset();
    return;
  }
  Rare& rare = MakeRare();
  if (!rare.apart) rare.apart = std::make_unique<Apart>();
  rare.apart->ones = std::move(ones);
  rare.apart->threes = std::move(threes);
  rare.apart->fours = std::move(fours);
}

// Makes the list on the first call and returns the same one afterwards. Use FindKeptCode to look
// without creating: it gives null while nothing has been kept.
BVE_InstrList& PMCommand::KeptCode() {
  Rare& rare = MakeRare();
  if (!rare.code) rare.code = bvflow::MakeStored<BVE_InstrList>();
  return *rare.code;
}

BVE_InstrList* PMCommand::FindKeptCode() const {
  return m_rare ? m_rare->code.get() : nullptr;
}

// ---- type ids ---------------------------------------------------------------------

const std::map<int32_t, int32_t>& IconTypeResourceMap() {
  // Built once, on first use. The negated loop id leads to the same command as the loop itself,
  // and kIconStartStop has 0, the answer GetTypeResourceId also gives for ids that are not in the
  // map.
  static const std::map<int32_t, int32_t> map = {
      {kIconStartStop, 0},
      {kIconInput, cmd::kInsertInput},
      {kIconOutput, cmd::kInsertOutput},
      {kIconDelay, cmd::kInsertDelay},
      {kIconDecision, cmd::kInsertDecision},
      {kIconSwitch, cmd::kInsertSwitch},
      {kIconLabel, cmd::kInsertLabel},
      {kIconGoto, cmd::kInsertGoto},
      {kIconLoop, cmd::kInsertLoop},
      {kIconMacroCall, cmd::kInsertMacroCall},
      {kIconComponentCall, cmd::kInsertComponentCall},
      {kIconSimulationCall, cmd::kInsertSimulationCall},
      {kIconInterrupt, cmd::kInsertInterrupt},
      {kIconCalculation, cmd::kInsertCalculation},
      {kIconCCode, cmd::kInsertCCode},
      {kIconComment, cmd::kInsertComment},
      {kIconGroup, cmd::kInsertGroup},
      {-kIconLoop, cmd::kInsertLoop},
  };
  return map;
}

int32_t PMCommand::GetTypeResourceId() const {
  const auto& map = IconTypeResourceMap();
  auto it = map.find(GetTypeId());
  return it == map.end() ? 0 : it->second;
}

// ---- indentation ------------------------------------------------------------------

namespace {
// Atomic so that it may be read and set on different threads; no other data is published through
// it, so relaxed order is enough.
std::atomic<bool> s_prosePseudoCode{false};
}  // namespace

void bvflow::SetProsePseudoCode(bool on) { s_prosePseudoCode.store(on, std::memory_order_relaxed); }
bool bvflow::ProsePseudoCode() { return s_prosePseudoCode.load(std::memory_order_relaxed); }

// Zero and negative depths give an empty string; without the test a negative number would turn
// into a huge length.
std::wstring MakeIndent(int32_t n) { return n > 0 ? std::wstring(size_t(n), L'\t') : std::wstring(); }

// Line breaks at both ends are removed first, even when n asks for no tabs. With n = 1,
// "\na\n\nb\n" becomes "\ta\n\n\tb": the empty line in the middle gets no tab.
void IndentText(std::wstring& text, int32_t n) {
  const auto isBreak = [](wchar_t c) { return c == L'\n' || c == L'\r'; };
  size_t end = text.size();
  while (end > 0 && isBreak(text[end - 1])) --end;
  size_t begin = 0;
  while (begin < end && isBreak(text[begin])) ++begin;
  // The tail goes first, because end counts from the old start of the text and would be off once
  // the front had been erased.
  text.erase(end);
  text.erase(0, begin);
  if (text.empty() || n <= 0) return;
  // Every line (a run of characters after a line feed, or the first) gets
  // the tabs; the text is widened once and moved into place from its end.
  size_t lines = 1;
  // This must count exactly the line starts that the loop below finds, since the room for the tabs
  // is sized from it.
  for (size_t i = 1; i < text.size(); ++i)
    if (text[i - 1] == L'\n' && text[i] != L'\n') ++lines;
  const size_t tabs = size_t(n);
  size_t from = text.size();
  size_t to = from + lines * tabs;
  text.resize(to);
  // Working from the end, the write position stays at or behind the read position, so no character
  // is overwritten before it has been moved.
  while (from > 0) {
    const wchar_t c = text[--from];
    text[--to] = c;
    if (c != L'\n' && (from == 0 || text[from - 1] == L'\n')) {
      to -= tabs;
      std::fill_n(text.begin() + ptrdiff_t(to), tabs, L'\t');
    }
  }
}

// ---- archive ----------------------------------------------------------------------

void PMCommand::Serialize(CBvArchive& archive) {
  if (archive.IsLoading()) {
    LoadAttributes(archive);
    return;
  }
  AppMessageBox(L"Critical error", MB_OK);
  if (!archive.IsLoading()) StoreAttributes(archive);
}

namespace {

// The attributes of a stored icon that have defaults, in the order they are
// read. An icon is stored with only those that differ from their defaults,
// so most of them are missing from an element.
enum OptionalAttribute : uint32_t {
  // The values serve both as indexes into kOptionalNames and as bit numbers in a 32-bit mask, so a
  // new entry needs a name at the same place in the table, and there can be at most 32.
  kAttrComment,
  kAttrTextShow,
  kAttrTextMode,
  kAttrTextArea,
  kAttrBreak,
  kAttrMark,
  kAttrDisable,
  kAttrHide,
  kAttrCCode,
  kAttrCustomize,
  kAttrColour,
  kAttrColourSecondary,
  kAttrAutoColour,
  kAttrCustomColour,
  kAttrTotalFolded,
  kAttrHiddenFromFold,
  kOptionalAttributes
};
// The spelling is part of the stored format: with a changed name, the attribute in existing
// projects would be taken as missing and get its default.
constexpr const char* kOptionalNames[kOptionalAttributes] = {
    "comment", "textshow", "textmode",      "textarea",        "break",       "mark",
    "disable", "hide",     "ccode",         "customize",       "cmdcolor",    "cmdcolor_sec",
    "cmdAuto_color",       "cmdcustom_color", "totalfolded", "hiddenFromFold"};

// Which optional attributes the element being read holds (bit n for
// kOptionalNames[n]), as CBvArchive::HasAttribute finds them, in one pass
// over the element's attributes. An archive of child elements (which may
// hold attributes as "attribute" children) is asked for each name; any
// other finds them among the element's own attributes alone, so that the
// element's children are not searched for a name they never hold there.
uint32_t PresentOptionalAttributes(CBvArchive& archive) {
  // An element holding "comment" and "break" gives bits 0 and 4, that is 0x11.
  uint32_t present = 0;
  const XMLTokenNode* element = archive.GetAttributeElement();
  if (!element) {
    for (uint32_t n = 0; n < kOptionalAttributes; ++n)
      if (archive.HasAttribute(kOptionalNames[n])) present |= 1u << n;
    return present;
  }
  // The names are converted once and the list is deliberately not deleted, so it stays usable
  // until the process ends.
  static const auto* const names = [] {
    auto* list = new std::vector<XmlNarrowName>;
    list->reserve(kOptionalAttributes);
    for (const char* name : kOptionalNames) list->emplace_back(name);
    return list;
  }();
  for (const XMLTokenAttr* a = element->FirstAttribute(); a; a = a->Next()) {
    for (uint32_t n = 0; n < kOptionalAttributes; ++n) {
      if ((*names)[n].Matches(a->Name())) {
        present |= 1u << n;
        break;
      }
    }
  }
  return present;
}

}  // namespace

void PMCommand::LoadAttributes(CBvArchive& archive) {
  // Bit 0 of the archive flags says that ids and modified marks are stored; StoreAttributes tests
  // the same bit, and the two must agree.
  const bool withIds = (archive.GetFlags() & 1u) != 0;
  if (withIds) {
    uint32_t id = GetSafeId();
    archive.Attribute("safeid") >> id;
    SetSafeId(id);
  }
  // The icon keeps its title compactly: the text is read through room the
  // thread keeps.
  thread_local std::wstring room;
  {
    bvflow::TextRoom title(room);
    archive.Attribute("title") >> title.Text();
    AssignTitle(title.Text());
  }
  // A missing attribute takes its default value as it is, with no text to
  // convert. (The required title was read first: the element is open for
  // reading.)
  const uint32_t present = PresentOptionalAttributes(archive);
  // The value is assigned in either case. That matters because text and flag are used again for
  // several attributes, and a missing one must not inherit what was read before it.
  const auto read = [&archive, present](OptionalAttribute n, auto& value, auto fallback) {
    if (present & (1u << n))
      archive.Attribute(kOptionalNames[n]) >> value;
    else
      value = fallback;
  };
  std::wstring text;
  read(kAttrComment, text, std::wstring());
  SetComment(text);
  bool flag = true;
  read(kAttrTextShow, flag, true);
  m_showText = flag;
  int32_t mode = 0;
  read(kAttrTextMode, mode, 0);
  SetTextMode(mode);
  BvRect area;
  // The rectangle holds the origin and the opposite corner, so the size is their difference: 36,
  // 0, 136, 40 means 100 by 40 at 36, 0. The fallback gives size 0 by 0.
  read(kAttrTextArea, area, BvRect{36, 0, 36, 0});
  SetTextOrigin({area.left, area.top});
  SetTextAreaSize({area.right - area.left, area.bottom - area.top});
  const auto readFlag = [&read, &flag](OptionalAttribute n) {
    read(n, flag, false);
    return flag;
  };
  // Written straight to the member, not through SetFlag, so loading does not report breakpoints to
  // the document.
  m_breakpoint = readFlag(kAttrBreak);
  m_bookmark = readFlag(kAttrMark);
  m_disabled = readFlag(kAttrDisable);
  m_hidden = readFlag(kAttrHide);
  // Custom code is read and dropped: a stored project's custom code never
  // takes effect.
  read(kAttrCCode, text, std::wstring());
  readFlag(kAttrCustomize);
  m_customCodeFlag = false;
  // Without ids a loaded icon counts as unmodified, although the constructor marked it modified.
  flag = withIds && m_modified;
  if (withIds) archive.Attribute("Modified") >> flag;
  m_modified = flag;
  uint32_t primary = 0, secondary = 0;
  int32_t automatic = 0, custom = 0;
  read(kAttrColour, primary, 0u);
  read(kAttrColourSecondary, secondary, 0u);
  read(kAttrAutoColour, automatic, 0);
  read(kAttrCustomColour, custom, 0);
  // The two colours are taken only when the custom mark is set. An icon with neither mark, and no
  // block yet, stays without one.
  if (m_rare || automatic || custom) {
    Rare& rare = MakeRare();
    rare.autoColour = automatic;
    rare.customColour = custom;
    if (custom) {
      rare.colour = primary;
      rare.colourSecondary = secondary;
    }
  }
  m_totalFolded = readFlag(kAttrTotalFolded);
  m_hiddenByFold = readFlag(kAttrHiddenFromFold);
}

void PMCommand::StoreAttributes(CBvArchive& archive) {
  const uint32_t options = archive.GetFlags();
  const bool withIds = (options & 1u) != 0;
  // Bit 1 of the flags leaves out the layout group below. That group also holds the breakpoint,
  // bookmark, disabled and hidden marks, so an icon stored this way loads with those off.
  const bool layout = (options & 2u) == 0;
  // The title is written even when it is the default text, because loading reads it without a
  // fallback.
  archive.WriteAttribute("title", TitleText());
  if (withIds) archive.WriteAttribute("safeid", unsigned(GetSafeId()));
  if (m_comment) archive.WriteAttribute("comment", *m_comment);
  if (layout) {
    if (!m_showText) archive.WriteAttribute("textshow", m_showText);
    if (GetTextMode() != 0) archive.WriteAttribute("textmode", int(GetTextMode()));
    const BvPoint origin = GetTextOrigin();
    // Taken raw, so that a side of 10 is stored as 10 and not as the 32 it is shown with.
    const BvSize size = GetTextAreaSize(true);
    if (origin != kDefaultTextOrigin || size != BvSize{0, 0})
      archive.WriteAttribute("textarea", BvRect{origin.x, origin.y, origin.x + size.cx, origin.y + size.cy});
    if (m_breakpoint) archive.WriteAttribute("break", true);
    if (m_bookmark) archive.WriteAttribute("mark", true);
    if (m_disabled) archive.WriteAttribute("disable", true);
    if (m_hidden) archive.WriteAttribute("hide", true);
  }
  if (m_customCodeFlag) archive.WriteAttribute("customize", true);
  // Storing without ids also changes the icon: its modified mark is cleared. With ids the mark is
  // written out and kept.
  if (withIds)
    archive.WriteAttribute("Modified", bool(m_modified));
  else
    m_modified = false;
  if (m_rare) {
    const Rare& r = *m_rare;
    if (r.colour) archive.WriteAttribute("cmdcolor", unsigned(r.colour));
    if (r.colourSecondary) archive.WriteAttribute("cmdcolor_sec", unsigned(r.colourSecondary));
    // The automatic mark is written only along with the custom one, so on its own it does not
    // survive storing and loading.
    if (r.customColour && r.autoColour) archive.WriteAttribute("cmdAuto_color", int(r.autoColour));
    if (r.customColour) archive.WriteAttribute("cmdcustom_color", int(r.customColour));
  }
  // The fold marks stand outside the layout test and are stored even when the layout is left out.
  if (m_totalFolded) archive.WriteAttribute("totalfolded", true);
  if (m_hiddenByFold) archive.WriteAttribute("hiddenFromFold", true);
}
