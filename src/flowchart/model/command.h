// PMCommand: the base of every icon of a flowchart. It holds what every icon
// has (its place in the tree of flowlines, its safe id, state flags,
// colours, title, comment and text area), reads itself from the project
// archive, and defines the virtual operations through which flowlines, the
// simulation, the code writers, the dialogs and the explorer work on icons
// without knowing their class. Every base operation is a sensible default.
//
// A flowchart is a tree: a macro is a PMFlowline holding a doubly linked list
// of icons; a compound icon owns one or more branch flowlines, each again a
// list of icons. The outermost flowline of an icon is its macro.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "archive/archmapper.h"
#include "archive/archvalue.h"
#include "expression/machine/services.h"
#include "flowchart/model/compacttext.h"
#include "flowchart/model/modelstorage.h"
#include "flowchart/model/modelservices.h"

class BVE_InstrList;
class CBvArchive;
class PMFlowline;
class PMPICDevice;
struct CustomInterrupt;

namespace bvflow {
struct NameListModel;
}

// Icon flag kinds of GetFlag / SetFlag.
enum PMFlagKind : int32_t {
  kFlagBreakpoint = 0,
  kFlagCursor = 1,
  kFlagVisible = 2,
  kFlagCurrent = 3,
  kFlagHighlighted = 4,
  kFlagDisabled = 6,
  kFlagPlain = 7,
  kFlagBookmark = 8,
  kFlagShowText = 9,
  kFlagClearCustomCode = 11,
  kFlagModified = 12,
};

// Icon type ids (GetTypeId).
enum PMIconType : int32_t {
  kIconStartStop = 0,
  kIconInput = 1,
  kIconOutput = 2,
  kIconDelay = 3,
  kIconDecision = 4,
  kIconSwitch = 5,
  kIconLabel = 6,
  kIconGoto = 7,
  kIconLoop = 8,
  kIconMacroCall = 9,
  kIconComponentCall = 10,
  kIconSimulationCall = 11,
  kIconInterrupt = 12,
  kIconCalculation = 13,
  kIconCCode = 14,
  kIconComment = 15,
  kIconGroup = 16,
};

class PMCommand : public CBvArchiveObj, public bve::CountedCommand {
 public:
  BV_DECLARE_ARCHIVE_CLASS(PMCommand);
  // Icons live in the model storage, next to the other icons of their
  // program.
  BV_MODEL_STORED

  PMCommand();
  PMCommand(const PMCommand&) = delete;
  PMCommand& operator=(const PMCommand&) = delete;
  ~PMCommand() override;

  // ---- the virtual operations, which icon kinds answer their own way -------
  const char* GetArchiveGroup() const override { return "flowline"; }
  const char* GetArchiveClass() const override { return ""; }
  void Serialize(CBvArchive& archive) override;
  virtual std::wstring GetLabelText() const { return {}; }
  virtual int32_t GetClassFlag() const { return 0; }
  virtual bool GetFlag(int32_t kind, int32_t qualifier) const;
  virtual void SetFlag(int32_t kind, bool value, bool notify);
  // False for an icon hidden by fold, in a group or a placeholder.
  virtual bool IsEditable() const { return IsReachable(); }
  virtual bool IsSelectable() const { return IsReachable(); }
  // Compound icons append their outline markers unless `skip` is set.
  virtual void GetBranchCaptions(const void* skip, std::wstring& text, int32_t indent, int32_t unused);
  virtual std::wstring GetTitle() const { return TitleText(); }
  virtual std::wstring GetTooltip(int32_t detail, const bvflow::TraceItem* item) const;
  // Appends the title and the comment entries (selector 1, no mode).
  virtual bool GetValidatorData(bvflow::FieldChecks& checks);
  // Takes back the title and the comment entries where checked.
  virtual bool ApplyValidatorData(bvflow::FieldChecks& checks);
  virtual void SetCurrent(bool on, bvflow::ExecContext* context);
  // Appends the code of the icons of every branch, skipping disabled ones.
  virtual bool AppendCode(bvflow::CompileContext* context, BVE_InstrList& list);
  // Told by a compile that appends the icon's code to `list` once its
  // branches are compiled, as it goes on into `branch`, one of them, after
  // `entered` of them (a walk enters them from GetFirstBranch on): the code
  // of the branches entered before is complete by then, and an icon may
  // append it at once, while it is still at hand, and the rest in
  // AppendCode. Nothing by default.
  virtual void EnteringBranch(bvflow::CompileContext* /*context*/, BVE_InstrList& /*list*/,
                              const PMFlowline& /*branch*/, int32_t /*entered*/) {}
  virtual bool CompileCode(bvflow::CompileContext* context, std::wstring& error);
  virtual void ReleaseCode(bvflow::CompileContext* context);
  // Whether ReleaseCode gives back nothing but the code the icon told the
  // compile it holds (bvflow::CompileContext::NoteHeldCode), so that a run
  // that saw all such code handed on to its macros' lists need not visit
  // the icon as it closes. False unless the icon's very class says so
  // (a class derived from it may release more).
  virtual bool ReleasesHeldCodeOnly() const { return false; }
  virtual void GetCallKind(bool& first, bool& second) const;
  virtual bool IsStepTarget(bool inner) const;
  virtual bool GetBreakpoint(int32_t value, const bvflow::TraceItem* item) const;
  virtual void SetBreakpoint(bool on);
  virtual void ClearBreakpoint() { m_breakpoint = false; }
  virtual bool EditProperties(void* parent, int32_t extra);
  virtual void WriteCCode(bvflow::CodeContext* context, bvflow::SourceWriter& writer, int32_t indent,
                          int32_t extra);
  virtual void WritePseudoCode(bvflow::CodeContext* context, bvflow::SourceWriter& writer, int32_t indent,
                               int32_t extra);
  virtual void NumberLoopCounters(int32_t& counter);
  // The interrupt passes of the code generator and the dialogs, asked of
  // every icon of the tree by one walk (PMCmdTreeMan): interrupt icons
  // answer, the base does nothing, so an interrupt inside a compound icon is
  // handled once. Handler and set-up code go to the end of `texts`.
  virtual void WriteInterruptHandlers(std::vector<std::wstring>& texts);
  virtual void WriteInterruptSetup(std::vector<std::wstring>& texts);
  virtual void CollectVarUsage(const bve::ComponentView* component, bool skip, bvflow::VarUsageSink* usage);
  virtual bool ValidateLabels(std::wstring& error);
  // Renames a variable, macro or component in the icon's own expressions
  // (not those of its branches); `kind` holds the rename flags of the
  // expression objects (bve::kRename...).
  virtual void RenameIdentifier(const std::wstring& oldName, const std::wstring& newName, uint32_t kind);
  // Exchanges the arguments at positions `first` and `second` (from 0) in
  // the icon's own calls of the macro named (ignoring case), unless
  // `countOnly`; an icon that calls it is marked modified. True when the icon
  // calls the macro. None in the base.
  virtual bool SwapCallArguments(const std::wstring& macro, bool countOnly, int32_t first, int32_t second);
  // With a list: adds the names of the custom interrupts that icons enable.
  // Without one: the enabling custom icon called `name` copies its code
  // texts into `settings`. Asked of every icon by one walk, as the passes
  // above; the base does nothing.
  virtual void CollectInterrupts(bvflow::NameListModel* list, const std::wstring& name,
                                 CustomInterrupt* settings);
  // Whether the icon (and the icons of its branches) exist on the device;
  // when not, `offender` receives the first icon that does not.
  virtual bool CheckDeviceFit(const PMPICDevice& device, PMCommand*& offender);
  // Fits the icon's settings (and those of its branches' icons) to the
  // device.
  virtual void FitToDevice(const PMPICDevice& device);
  // 1 plus the count of every icon of every branch.
  virtual int32_t CountIcons() const;
  virtual int32_t GetBranchCount() const { return 0; }
  virtual PMFlowline* GetBranch(int32_t /*index*/) const { return nullptr; }
  virtual int32_t GetLoopId(bool second) const { return second ? -1 : m_generationId; }
  // Stores the id; answers it (a loop answers its counter's new value).
  virtual int32_t AssignLoopIds(int32_t id);
  virtual bool FindByLoopId(int32_t id, PMCommand*& icon);
  virtual std::wstring GetClassName() const { return L"PMCommand"; }
  virtual int32_t GetTypeId() const { return 0; }
  // A label point adds itself to the macro's label table (and takes itself
  // out); other icons have none. The walks that register a tree ask every
  // icon of it, those inside compound icons too: an icon answers for itself
  // alone, not for its branches.
  virtual void RegisterLabels(PMFlowline* /*macro*/) {}
  virtual void UnregisterLabels(PMFlowline* /*macro*/) {}
  virtual std::wstring GetCCodeFragment(int32_t indent, int32_t extra) const;
  virtual std::wstring GetPseudoCodeFragment(int32_t indent, int32_t extra) const;

  // ---- what every icon does alike ------------------------------------------
  BvPoint GetTextOrigin() const { return m_rare ? m_rare->textOrigin : kDefaultTextOrigin; }
  void SetTextOrigin(BvPoint origin);
  // Unless raw, a width or height between 1 and 31 reads as 32.
  BvSize GetTextAreaSize(bool raw) const;
  void SetTextAreaSize(BvSize size);
  // Every icon's frame is the one the layout values give.
  BvRect GetRect() const;
  // Sets the title and the modified flag.
  void SetTitle(const std::wstring& title);
  // True when `icon` lies in one of this icon's branches at any depth.
  bool IsInside(const PMCommand* icon) const;
  // Renames every branch flowline; they share the text.
  void SetBranchNames(const bvflow::CompactText& name);
  // Edits the icon its macro hands on for editing (PMFlowline::PassThrough):
  // its properties (EditProperties), or with the custom-code flag the
  // alternate editor, which no icon has; the icon is marked modified when
  // the edit was taken.
  bool Edit(void* parent, int32_t extra, int32_t unused);
  bool EditAlternate(void* parent);
  // Loop counters need no declaration of their own.
  void DeclareLoopCounters(bvflow::CodeContext* context, int32_t extra);
  // Remaps the port in the icons of every branch; false as soon as one
  // refuses.
  bool RemapPort(uint32_t from, uint32_t to);

  // CountedCommand: the machine's view; its id is the safe id.
  int32_t GetType() const override { return GetTypeId(); }

  // ---- safe ids --------------------------------------------------------------
  // The next value of the program-wide counter shared by icons and
  // flowlines; never 0. Safe to call from any thread.
  static uint32_t NewSafeId();
  uint32_t GetSafeId() const { return uint32_t(GetId()); }
  void SetSafeId(uint32_t id) { SetId(int32_t(id)); }

  // ---- tree links ------------------------------------------------------------
  PMFlowline* GetFlowline() const { return m_flowline; }
  PMCommand* GetPrev() const { return m_prev; }
  PMCommand* GetNext() const { return m_next; }
  PMFlowline* GetFirstBranch() const { return m_rare ? m_rare->firstBranch : nullptr; }
  PMFlowline* GetLastBranch() const { return m_rare ? m_rare->lastBranch : nullptr; }
  // The compound icon whose branch holds this icon, or null.
  PMCommand* GetEnclosingIcon() const;
  // The outermost flowline (the macro), or null when the icon lies in none.
  PMFlowline* GetMacro() const;
  // True when this icon encloses the flowline at any depth.
  bool ContainsFlowline(const PMFlowline* flowline) const;

  // First icon of the first branch, else the next icon, else the next icon
  // of the enclosing icons, following branches; null at the end.
  static PMCommand* NextInTree(const PMCommand* icon);
  static PMCommand* PrevInTree(const PMCommand* icon);
  static PMCommand* NextForSearch(const PMCommand* icon, bool wrap);
  static PMCommand* PrevForSearch(const PMCommand* icon, bool wrap);

  bool IsDisabledInTree() const;
  bool HasBreakpointInTree() const;
  bool HasBookmarkInTree() const;

  // ---- texts -----------------------------------------------------------------
  const std::wstring& GetComment() const;
  void SetComment(const std::wstring& comment);
  // Custom code is never kept: an icon's custom code is always empty.
  void SetCustomCode(const std::wstring&) {}
  void ClearCustomCode() {}
  const std::wstring& GetCustomCode() const;
  bool HasCustomCodeFlag() const { return m_customCodeFlag; }
  int32_t GetTextMode() const { return m_textMode == 1 ? 0 : m_textMode; }
  void SetTextMode(int32_t mode) { m_textMode = mode == 1 ? 0 : mode; }
  // Mode < 0: the icon's own; 2 the tooltip of detail 2; 3 the comment (or
  // txt::kEmptyComment when empty); else the label text.
  std::wstring GetDisplayText(int32_t mode) const;

  // ---- colours ---------------------------------------------------------------
  void SetColours(uint32_t primary, uint32_t secondary, int32_t automatic);
  void GetColours(uint32_t& primary, uint32_t& secondary, int32_t& automatic) const;
  int32_t GetCustomColour() const { return m_rare ? m_rare->customColour : 0; }

  // ---- execution counters ----------------------------------------------------
  void ResetHitCounts() { ResetCounts(); }
  void CountHit(bool second) { CountExecution(second); }
  // 0 when the counter or the program-wide maximum is 0, else
  // counter * 255 / maximum, at least 1.
  float GetHeat(bool second) const;

  // ---- fold and group state --------------------------------------------------
  bool IsHiddenFromFold() const { return m_hiddenByFold; }
  void HideFromFold(bool on) { m_hiddenByFold = on; }
  bool IsTotalFolded() const { return m_totalFolded; }
  void SetTotalFolded(bool on) { m_totalFolded = on; }
  bool IsFoldable() const { return m_foldable; }
  bool HasFoldableContent() const;
  void SetInGroup(bool on, PMCommand* group);
  bool IsInGroup() const { return m_inGroup; }
  PMCommand* GetGroup() const { return m_rare ? m_rare->group : nullptr; }
  // Stores the owner on this icon and every icon inside its branches.
  void SetCodeOwner(void* owner);
  bool GetCodeOwnerFlag() const { return m_ownerSet; }
  void* GetCodeOwner() const { return m_rare ? m_rare->owner : nullptr; }
  void SetPlaceholder(bool on) { m_placeholder = on; }
  bool IsPlaceholder() const { return m_placeholder; }
  bool IsHidden() const { return m_hidden; }
  void SetHidden(bool on) { m_hidden = on; }

  // ---- marks -------------------------------------------------------------------
  // The highlight of a search hit or a check (flag kind 4); the document
  // keeps the list of highlighted icons.
  bool IsHighlighted() const { return m_highlighted; }
  void SetHighlighted(bool on) { m_highlighted = on; }
  // Whether the icon holds its macro's cursor (flag kind 1); the macro moves it.
  void SetCursorMark(bool on) { m_cursor = on; }

  // ---- code generation ---------------------------------------------------------
  int32_t GetGenerationId() const { return m_generationId; }
  void SetGenerationId(int32_t id) { m_generationId = id; }

  // The lists the C importer fills for the icons it creates.
  void SetImportLists(std::vector<uint32_t> ones, std::vector<std::array<uint32_t, 3>> threes,
                      std::vector<std::array<uint32_t, 4>> fours);

  // The command id under which the icon's kind is offered and created.
  int32_t GetTypeResourceId() const;

  // Appends the branches' code like AppendCode, and after each branch but
  // the last (and after the last too when `afterLast`) a jump to the target
  // icon's start or end.
  bool AppendBranchesWithJumps(bvflow::CompileContext* context, BVE_InstrList& list, PMCommand* target,
                               int32_t mark, bool afterLast);

 protected:
  void SetFoldable(bool on) { m_foldable = on; }
  // The text id of the title an icon of the class has until it is given
  // one of its own.
  virtual uint32_t DefaultTitleId() const;
  // The title becomes the class's default text, looked up when it is read,
  // as SetTitle of that text gives it (the icon keeps no copy of the text
  // that loading replaces at once). The modified flag is left as it is.
  void UseDefaultTitle() {
    m_title = bvflow::CompactText();
    m_defaultTitle = true;
  }
  // Hidden by fold, in a group or a placeholder.
  bool IsReachable() const { return !(m_hiddenByFold || m_inGroup || m_placeholder); }
  // Calls `f` on every icon of every branch (not deeper).
  template <class F>
  void ForEachBranchIcon(F&& f) const;
  // The instruction list the icon keeps in its side block (a macro's END
  // keeps its return there), made on first use and then kept at its address
  // for as long as the icon; FindKeptCode answers null until it is made.
  BVE_InstrList& KeptCode();
  BVE_InstrList* FindKeptCode() const;

 private:
  friend class PMFlowline;
  void LoadAttributes(CBvArchive& archive);
  void StoreAttributes(CBvArchive& archive);
  // True when the flag is set on this icon or any icon inside its branches.
  bool AnyInTree(bool (*flag)(const PMCommand&)) const;
  // Hands the macro's cursor on before this icon goes away.
  void HandOverCursor(PMFlowline* macro);
  // The title as it stands: its own or the default text.
  std::wstring TitleText() const;
  void AssignTitle(const std::wstring& title) {
    m_title = title;
    m_defaultTitle = false;
  }

  static constexpr BvPoint kDefaultTextOrigin{36, 0};

  // What few icons have, held apart: the C importer's lists.
  struct Apart;
  // What most icons never have, made when one is set: the branches of a
  // compound icon, the code owner, the group the icon is in, what is held
  // apart, custom colours and a text area other than the default. BEGIN and
  // END, and most icons a user places, carry none of it.
  struct Rare {
    BV_MODEL_STORED
    // The first and last branch flowline (the flowlines link the others).
    PMFlowline* firstBranch = nullptr;
    PMFlowline* lastBranch = nullptr;
    void* owner = nullptr;
    PMCommand* group = nullptr;
    std::unique_ptr<Apart> apart;
    // The code kept apart (KeptCode): a macro's END keeps its return here.
    bvflow::StoredPtr<BVE_InstrList> code;
    uint32_t colour = 0;
    uint32_t colourSecondary = 0;
    int32_t autoColour = 0;
    int32_t customColour = 0;
    BvPoint textOrigin = kDefaultTextOrigin;
    BvSize textAreaSize{0, 0};
    ~Rare();
  };
  // The icon's side block, made when needed.
  Rare& MakeRare();

  // Pointers first, then the text mode and the flags, so that nothing is
  // padded; the generation id fills the tail of the counters' base (whose
  // id is the safe id).
  int32_t m_generationId = -1;
  // Tree links.
  PMFlowline* m_flowline = nullptr;
  PMCommand* m_prev = nullptr;
  PMCommand* m_next = nullptr;
  bvflow::CompactText m_title;
  // Null while the comment is empty.
  std::unique_ptr<std::wstring> m_comment;
  std::unique_ptr<Rare> m_rare;
  int32_t m_textMode = 0;
  // One bit each: every icon carries them, BEGIN and END included.
  bool m_hidden : 1 = false;
  bool m_highlighted : 1 = false;
  bool m_current : 1 = false;
  bool m_cursor : 1 = false;
  bool m_breakpoint : 1 = false;
  bool m_disabled : 1 = false;
  bool m_plain : 1 = false;
  bool m_ownerSet : 1 = false;
  bool m_showText : 1 = true;
  bool m_bookmark : 1 = false;
  bool m_customCodeFlag : 1 = false;
  bool m_modified : 1 = false;
  bool m_hiddenByFold : 1 = false;
  bool m_foldable : 1 = false;
  bool m_totalFolded : 1 = false;
  bool m_placeholder : 1 = false;
  bool m_inGroup : 1 = false;
  // The title is the default text for an icon (looked up when it is read):
  // set by the constructor, cleared by any title given (most icons are
  // loaded with their own at once).
  bool m_defaultTitle : 1 = false;
};

// The program-wide map from icon type id to the command id under which the
// icon toolbar offers the kind and the flowline's factory creates it.
const std::map<int32_t, int32_t>& IconTypeResourceMap();

// Each 8-bit channel of a 0x00BBGGRR colour plus 100 (156 or more gives
// 255); the top byte 0.
uint32_t LightenColour(uint32_t colour);

// `n` tab characters (none for n <= 0).
std::wstring MakeIndent(int32_t n);
// Trims line breaks at both ends, then puts `n` tabs before every run of
// characters other than line feed; the line feeds inside stay as they are.
void IndentText(std::wstring& text, int32_t n);

namespace bvflow {
// The program-wide pseudo-code style that every icon's pseudo-code reads:
// clear (at start) the keyword forms ("CALL USER MACRO M(a,b)"), set the
// prose forms ("Call user-defined macro M with arguments a and b").
void SetProsePseudoCode(bool on);
bool ProsePseudoCode();
}  // namespace bvflow

namespace bvflow {
// The macro (outermost flowline) that holds the icon; null for a command
// that is no icon or lies in no macro. The expression objects' resolver of
// a command's macro (bve::SetCommandMacroResolver).
bve::MacroDefinition* MacroOfCommand(bve::CountedCommand* command);

// Sets the program-wide safe-id counter (the next id is the value plus one,
// 0 skipped). For tests and tools that must reproduce ids.
void SetSafeIdCounter(uint32_t value);

// The icon after `icon` in depth-first pre-order (an icon before the icons
// of its branches), not leaving the flowline `stopFlowline` nor the branches
// of `stopIcon` when they are given; null at the end.
PMCommand* NextIconBounded(const PMCommand* icon, const PMFlowline* stopFlowline, const PMCommand* stopIcon);
// The first icon inside the icon's branches (in branch order), or null.
PMCommand* FirstIconInside(const PMCommand* icon);

// Layout values from which a new icon's frame is set.
inline constexpr int32_t kLayoutWidth = 250;
inline constexpr int32_t kLayoutHeight = 100;
}  // namespace bvflow
