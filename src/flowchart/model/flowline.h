// PMFlowline: one flowchart, a doubly linked list of icons between a BEGIN
// and an END icon. As a macro (the outermost flowline of a tree) it carries
// the macro's definition (name, description, parameters, locals, return
// variable, library binding, locked and hidden flags), the safe-id map of
// every icon in the macro and the label table. As a branch of a compound
// icon it uses the icon list, the fold state and the group marks; its name
// is the name of its macro.
//
// Flowlines are read from the project archive and never written: storing
// shows "Critical error" and writes nothing.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "archive/archmapper.h"
#include "expression/machine/services.h"
#include "expression/program/variable.h"
#include "flowchart/model/command.h"
#include "flowchart/model/commandref.h"
#include "flowchart/model/modelstorage.h"
#include "flowchart/model/safeidindex.h"

class CBvArchive;
class XmlNarrowName;
class PMGroupCmd;

// The name of the macro whose flowline is being loaded; compound icons name
// their branches with it. Emptied when a document is made.
std::wstring& LoadingMacroName();
// LoadingMacroName as the loading macro holds it while its icons load, so
// that the branches that take it share the macro's text.
bvflow::CompactText LoadingMacroText();

namespace bvflow {
class CodeBlock;
class TargetChange;
class UsageScan;
struct UsageQuery;

// A generated-code object the flowline owns (its C and pseudo-code writers
// and their code blocks, made by the code generator on first use).
class GeneratedCode {
 public:
  virtual ~GeneratedCode() = default;
};

// A variable as the engine declares it: name, dimensions, type, constant
// and initial value.
bve::VarDeclaration DeclarationOf(const Variable& variable);

// The letter name of a label id: the bijective base-26 form of id + 1 over
// "A" to "Z" (0 "A", 25 "Z", 26 "AA", 702 "AAA"); empty for 4294967295.
std::wstring LabelLetterName(uint32_t id);

// The macro whose icons the calling thread is deleting, or null.
PMFlowline* TearDownMacro();
// Whether the macro whose icons the calling thread is deleting is being
// destroyed itself: its icons then keep no cursor and leave its id index and
// its label table alone, which go as a whole.
bool TearingDownWholeMacro();

// Deepest nesting of compound icons a loaded flowline may have; deeper
// archives are refused.
inline constexpr int kMaxLoadNesting = 256;
}  // namespace bvflow

class PMFlowline : public CBvArchiveObj, public bve::MacroDefinition {
 public:
  BV_DECLARE_ARCHIVE_CLASS(PMFlowline);
  // Flowlines live in the model storage, next to the icons of their program.
  BV_MODEL_STORED

  // The label table: each label id in use, in order, with its label points
  // in the order they were registered. Found, added and removed in
  // logarithmic time, whatever order the ids come in.
  using LabelTable = std::map<int32_t, std::vector<PMCommand*>>;
  // The parameters or the locals of a macro: an array in the model storage,
  // next to the macro's definition, made at the size its archive gives.
  using VariableList = std::vector<Variable, bvflow::StoredAllocator<Variable>>;

  PMFlowline();
  PMFlowline(const PMFlowline&) = delete;
  PMFlowline& operator=(const PMFlowline&) = delete;
  ~PMFlowline() override;

  const char* GetArchiveGroup() const override { return "flowline"; }
  // No store name: a flowline is only ever loaded, by its group's name.
  const char* GetArchiveClass() const override { return ""; }
  // The macro form: definition, variables, icons.
  void Serialize(CBvArchive& archive) override;
  // Answers the icon it is given; a component macro's flowline may answer
  // another icon to edit, or none.
  virtual PMCommand* PassThrough(PMCommand* icon) { return icon; }

  // The branch form: fold attributes and icons.
  void SerializeFold(CBvArchive& archive);
  // Loads the "command" children, links and registers them, and creates
  // BEGIN and END unless the archive holds them (option bit 0). With
  // `registerLabels`, the macro's id index first makes room for `commands`
  // icons (the "command" children its definition counted).
  void LoadIcons(CBvArchive& archive, bool registerLabels, size_t commands = 0);
  // Loads the "command" children as icons into `list` without linking or
  // registering them.
  void LoadIconList(CBvArchive& archive, std::vector<PMCommand*>& list);
  // Sets the name and puts a new BEGIN at the head and END at the tail.
  void CreateBeginEnd(const std::wstring& name, bool visible);
  // A new, unlinked icon for the command id of the icon toolbar, made by the
  // maker its class registered.
  PMCommand* CreateIcon(int32_t commandId);

  // ---- links ---------------------------------------------------------------
  PMCommand* GetParent() const { return m_parent; }
  PMFlowline* GetPrevBranch() const { return m_prevBranch; }
  PMFlowline* GetNextBranch() const { return m_nextBranch; }
  PMCommand* GetFirst() const { return m_first; }
  PMCommand* GetFirstIcon() const { return m_first; }
  PMCommand* GetLast() const { return m_last; }
  // The outermost flowline of this one (itself for a macro).
  PMFlowline* GetOutermost();
  const PMFlowline* GetOutermost() const;
  // True when the list holds more than BEGIN and END.
  bool HasBody() const;
  int32_t CountListIcons() const;
  int32_t GetIconCount() const { return CountListIcons(); }

  // Links an icon after the last one (taking it out of any list first).
  void Append(PMCommand* icon);
  // Links an icon before the first one (taking it out of any list first).
  void Prepend(PMCommand* icon);
  // Links an icon after `after` (null: at the head).
  void InsertAfter(PMCommand* after, PMCommand* icon);
  // Takes an icon out of the list it is in.
  static void Unlink(PMCommand* icon);
  // Links this flowline as the last branch of a compound icon.
  void AttachTo(PMCommand* icon);
  // Takes this flowline out of its compound icon's branches, or a macro out
  // of its chain.
  void Detach();

  // ---- the chain of a component's macros -----------------------------------
  // A macro (a flowline without a parent icon) is linked to the other macros
  // of its component through its sibling links; a new flowline is in no
  // chain.
  PMFlowline* GetPrevInChain() const { return m_parent ? nullptr : m_prevBranch; }
  PMFlowline* GetNextInChain() const { return m_parent ? nullptr : m_nextBranch; }
  // Links this macro into the chain of `next` directly before it, taking it
  // out of its compound icon or chain first. Nothing happens for a branch
  // `next`, or when `next` is null or this flowline.
  void LinkBefore(PMFlowline* next);
  // The first and the last macro of the chain that holds `macro`; null for
  // null.
  static PMFlowline* ChainStart(PMFlowline* macro);
  static PMFlowline* ChainEnd(PMFlowline* macro);
  // The macro of the chain with the safe id: from `macro` (included) along
  // the next links, then from its previous one along the previous links;
  // null when none has it.
  static PMFlowline* FindInChain(PMFlowline* macro, uint32_t safeId);
  // Deletes every icon, deepest first, without recursion.
  void DeleteIcons();

  // ---- safe ids ------------------------------------------------------------
  uint32_t GetSafeId() const { return m_safeId; }
  void SetSafeId(uint32_t id) { m_safeId = id; }
  // Registers the icon in the outermost flowline's map; an icon already
  // there under that id is replaced.
  void RegisterIcon(PMCommand* icon) { RegisterTree(icon, false); }
  // The icon stored under `id` in this flowline's map, or null.
  PMCommand* FindIcon(uint32_t id) const;
  // Removes the icon's entry when the entry is this icon.
  bool UnregisterIcon(const PMCommand* icon);
  const bvflow::SafeIdIndex& GetSafeIdMap() const { return m_safeIds; }

  // ---- definition ----------------------------------------------------------
  std::wstring GetName() const override { return m_name.Get(); }
  void AppendName(std::wstring& out) const override { m_name.AppendTo(out); }
  size_t NameSize() const override { return m_name.Size(); }
  bool NameEquals(std::wstring_view text) const override { return m_name.Equals(text); }
  // The name as the flowline holds it (shared with its branches).
  const bvflow::CompactText& GetNameText() const { return m_name; }
  // Renames the flowline, its parameters and locals (and their references
  // in the icons) and every branch below.
  void SetName(const std::wstring& name) { SetName(bvflow::CompactText(name)); }
  // The same with a text the flowline shares.
  void SetName(const bvflow::CompactText& name);
  // RenameIdentifier on every icon of the tree, in tree order.
  void RenameIdentifierInIcons(const std::wstring& oldName, const std::wstring& newName, uint32_t kind);
  // Makes the definition a copy of the source's under `name` (parameters and
  // locals qualified with the name, or "<new>" when it is empty); icons,
  // labels, ids, cursor, fold and group state stay.
  void CopyDefinition(const PMFlowline& source, const std::wstring& name);
  // The definition of an empty macro named `name`, with BEGIN and END.
  void InitDefault(const std::wstring& name);
  // CopyDefinition under the source's name; BEGIN and END when the source
  // has no icons.
  void CopyDefinitionFrom(const PMFlowline& source);
  void SetDll(const std::wstring& path, int16_t callCode);
  // The library path and call code; (empty, 0) without a path.
  std::wstring GetDll(int16_t& callCode) const;
  // True when `other`'s prototype matches this one's: exactly (same types)
  // or by assignment both ways. Otherwise the text of txt::kUnknownMacro (no
  // macro), kTypeMismatch (return), kTooFewArguments (fewer parameters),
  // kTooManyArguments (more) or kArgumentRefused (a parameter type) in
  // `message`.
  bool CheckPrototypeMatch(const PMFlowline* other, bool exact, std::wstring& message) const;
  // With onlyUnmarked, true when some local has its mark clear; else true
  // when there is any local.
  bool HasLocals(bool onlyUnmarked) const;
  const std::wstring& GetDescription() const { return Def().description; }
  void SetDescription(const std::wstring& text) { EditDef().description = text; }
  const VariableList& GetParameterVariables() const { return Def().params; }
  const VariableList& GetLocalVariables() const { return Def().locals; }
  const Variable& GetReturnVariable() const { return ReturnSlot(); }
  VariableList& GetParameterVariables() { return EditDef().params; }
  VariableList& GetLocalVariables() { return EditDef().locals; }
  Variable& GetReturnVariable() {
    EditDef();
    return ReturnSlot();
  }
  bool HasReturnElement() const { return Def().hasReturn; }
  const std::wstring& GetDllPath() const;
  int16_t GetDllCallCode() const { return Def().dllCall; }
  bool IsLocked() const { return m_locked; }
  bool IsHidden() const override { return m_hidden; }

  // bve::MacroDefinition: the machine's view of the definition.
  const std::vector<bve::VarDeclaration>& GetParameters() const override;
  uint32_t GetReturnType() const override;
  bool IsReturnArray() const override;
  const bve::VarDeclaration& GetReturnDeclaration() const override;
  const std::vector<bve::VarDeclaration>& GetLocals() const override;
  // The declarations are rebuilt from the variables whenever they are
  // asked for, so the macro keeps none once the machine has read them.
  void ReleaseDeclarations() const override;
  std::wstring GetDllInfo(uint16_t& descriptor) const override;

  // ---- cursor --------------------------------------------------------------
  void SetCursor(PMCommand* icon);
  // The cursor icon, else the first icon; null when that is not reachable.
  PMCommand* GetCursor() const;
  const PMCommandRef& GetCursorRef() const { return Def().cursor; }

  // ---- labels --------------------------------------------------------------
  void AddLabelRef(PMCommand* labelPoint, int32_t id);
  void RemoveLabelRef(PMCommand* labelPoint, int32_t id);
  // True and the first label point registered under the id.
  bool FindLabel(int32_t id, PMCommand*& labelPoint) const;
  int32_t NextFreeLabelId() const;
  int32_t LastLabelId() const;
  // False with the letter name of a label that has several points in
  // `duplicate`, or, failing that, of a goto's missing label in `error`.
  bool CheckLabels(std::wstring& duplicate, std::wstring& error);
  void RegisterAllLabels(PMFlowline* macro);
  void UnregisterAllLabels(PMFlowline* macro);
  void ClearImportedLabels() {
    if (m_def && m_def->seldom) m_def->seldom->importedLabels.clear();
  }
  const LabelTable& GetLabelTable() const;
  void AddImportedLabel(const std::wstring& cName, const std::wstring& generatedName) {
    EditSeldom().importedLabels.emplace_back(cName, generatedName);
  }
  const std::vector<std::pair<std::wstring, std::wstring>>& GetImportedLabels() const;
  // Every icon of the list in order, then their branches.
  bool ValidateLabels(std::wstring& error);

  // ---- fold and group state ------------------------------------------------
  bool IsFolded() const { return m_folded; }
  // The project explorer's text of a macro node: always empty.
  void GetEmptyText(std::wstring& text, int32_t, int32_t) const { text.clear(); }
  void SetFolded(bool on) { m_folded = on; }
  bool IsTotalFolded() const { return m_totalFolded; }
  bool IsFoldedBeforeTotalFold() const { return m_foldedBeforeTotal; }
  void SetInGroup(bool on, PMGroupCmd* group);
  bool IsInGroup() const { return m_inGroup; }
  PMGroupCmd* GetGroup() const { return m_group; }
  void SetGroupBody(bool on) { m_groupBody = on; }
  bool IsGroupBody() const { return m_groupBody; }

  // ---- walks and searches ----------------------------------------------------
  // CollectVarUsage on every icon of the tree.
  void CollectVarUsage(const bve::ComponentView* component, bool skip, bvflow::VarUsageSink* usage);
  // RemapPort on the icons of the list while they answer true; the last
  // answer.
  bool RemapPorts(uint32_t a, uint32_t b);
  void NumberLoopCounters(int32_t& counter);
  int32_t CountIcons() const;
  // True, with this flowline and the icon of the use, when an icon's
  // expressions use the name as the query selects.
  bool UsesName(const std::wstring& name, const bve::ComponentView* component, PMFlowline*& macro,
                PMCommand*& icon, const bvflow::UsageQuery& query, bool skip);
  // Searches the icons for a use of the macro `name` of component `owner`
  // (both given), of the component (owner only) or of the macro (name only).
  bool FindName(const std::wstring* name, const std::wstring* owner, PMFlowline*& macro, PMCommand*& icon);
  // False, with this flowline in `macro`, when an icon uses a port of the
  // current device that the new one lacks or refuses to move to it.
  bool CheckTargetChange(const bvflow::TargetChange& device, PMFlowline*& macro, PMCommand*& extra);

  // ---- compilation and generated code ----------------------------------------
  // Compiles the macro on a scratch engine; false when it does not compile
  // or no compiler is installed.
  bool TestCompile();
  // Makes the C and pseudo-code of this macro and shows them in the code
  // viewer when it exists; the code blocks keep the texts.
  void GenerateCode();
  bvflow::CodeBlock* GetCCodeBlock();
  bvflow::CodeBlock* GetPseudoCodeBlock();
  void SetGeneratedCode(int slot, std::unique_ptr<bvflow::GeneratedCode> code);
  bool IsCodeShown() const { return m_codeShown; }
  void SetCodeShown(bool on) { m_codeShown = on; }

 private:
  // Reads the definition; `name` is the macro's name as read. Answers how
  // many "command" children the macro's element has.
  size_t LoadDefinition(CBvArchive& archive, std::wstring& name);
  // Reads the `count` elements `wanted` (as many as the macro's element
  // has) as variables of the macro `owner`.
  void LoadVariableList(CBvArchive& archive, const XmlNarrowName& wanted, VariableList& list,
                        const std::wstring& owner, size_t count);
  // Makes BEGIN or END, registers it and links it at the head or tail.
  PMCommand* MakeTerminator(bool start, bool hidden, const bvflow::CompactText& title);
  // RegisterIcon, and with `labels` the label points of the icon and of
  // every icon inside it in the outermost flowline's label table, in tree
  // order: one walk over the icons inside for both.
  void RegisterTree(PMCommand* icon, bool labels);
  void MarkInGroup(PMGroupCmd* group);
  void ClearInGroup();
  // The return variable, made on first use when the macro has none of its
  // own yet.
  Variable& ReturnSlot() const;
  // Before the macro takes the name `name`: a return variable still to be
  // made under the present name is made now, so that it keeps that name.
  void KeepReturnName(const std::wstring& name);
  // Before the macro takes a name without renaming its variables: those
  // that read their owner from it keep a copy of the present name.
  void KeepVariableOwners();

  // The machine's view of the variables.
  struct Declarations {
    std::vector<bve::VarDeclaration> params;
    std::vector<bve::VarDeclaration> locals;
    bve::VarDeclaration returned;
  };
  // The definition's declarations, made when missing.
  Declarations& Decls() const;

  // What a macro seldom has: labels, a library binding, the C importer's
  // labels and the generated code.
  struct Seldom {
    LabelTable labels;
    std::wstring dllPath;
    std::vector<std::pair<std::wstring, std::wstring>> importedLabels;
    // C writer, its code block, pseudo-code writer, its code block.
    std::unique_ptr<bvflow::GeneratedCode> generated[4];
  };

  // What only a macro has: its definition, cursor, labels and generated
  // code. Held apart, made when first written, so that a branch (and a
  // macro before it loads) carries none of it.
  struct Definition {
    BV_MODEL_STORED
    std::wstring description;
    VariableList params;
    VariableList locals;
    // Null until asked for when the macro declares none: it is then the
    // plain variable "Return", qualified with the macro's name when
    // `qualifiedReturn` is set. Made in the model storage, next to the
    // definition.
    mutable bvflow::StoredPtr<Variable> returnVariable;
    bool hasReturn = false;
    bool qualifiedReturn = false;
    int16_t dllCall = 0;
    PMCommandRef cursor;
    std::unique_ptr<Seldom> seldom;
    // The machine's declarations, rebuilt when read and let go when the
    // machine has read them.
    mutable std::unique_ptr<Declarations> decls;
  };
  // The definition, or the shared empty one (read only) when none was made.
  const Definition& Def() const { return m_def ? *m_def : EmptyDefinition(); }
  Definition& EditDef();
  Seldom& EditSeldom();
  static const Definition& EmptyDefinition();

  // Tree links. For a macro, the sibling links are its chain's.
  PMCommand* m_parent = nullptr;
  PMFlowline* m_prevBranch = nullptr;
  PMFlowline* m_nextBranch = nullptr;
  PMCommand* m_first = nullptr;
  PMCommand* m_last = nullptr;

  // A branch shares its macro's.
  bvflow::CompactText m_name;
  bvflow::SafeIdIndex m_safeIds;
  std::unique_ptr<Definition> m_def;
  PMGroupCmd* m_group = nullptr;
  uint32_t m_safeId;
  bool m_codeShown : 1 = false;
  bool m_locked : 1 = false;
  bool m_hidden : 1 = false;
  bool m_folded : 1 = false;
  bool m_totalFolded : 1 = false;
  bool m_foldedBeforeTotal : 1 = false;
  bool m_inGroup : 1 = false;
  bool m_groupBody : 1 = false;
};

// Collects the names that the expressions reference, and the names that the
// macros they call reference in turn (each macro walked once), into the three
// lists, each name once (lists keep what they held). The macros are looked
// up in the component when one is given, else among the project's macros.
// Answers 1 | 2 | 4 for a variable, a macro, a component macro referenced.
uint32_t CollectReferencedNames(const bve::ComponentView* component,
                                const std::vector<std::wstring>& expressions,
                                std::vector<std::wstring>& componentMacros, std::vector<std::wstring>& macros,
                                std::vector<std::wstring>& variables);

// Loads the child element `name` as an icon (group "flowline", its
// "class_type" naming the icon class); null when no icon was made. An
// element whose class is not an icon is refused as an archive error.
PMCommand* LoadIconElement(CBvArchive& archive, const wchar_t* name);

template <class F>
void PMCommand::ForEachBranchIcon(F&& f) const {
  const int32_t n = GetBranchCount();
  for (int32_t i = 0; i < n; ++i) {
    PMFlowline* branch = GetBranch(i);
    if (!branch) continue;
    for (PMCommand* c = branch->GetFirst(); c; c = c->GetNext()) f(c);
  }
}
