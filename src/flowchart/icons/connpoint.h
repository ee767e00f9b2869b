// PMConPtCmd: the connection points of a flowchart. A label point marks a
// place in a macro; a goto point sends execution to the label point with the
// same label id anywhere in the same macro, inside or outside compound
// icons. Labels are named by letters made from their id ("A", "B", ...,
// "AA"); generated C makes them C labels and gotos.
#pragma once

#include <cstdint>
#include <string>
#include <typeinfo>

#include "expression/machine/instrlist.h"
#include "flowchart/model/command.h"

namespace bvflow {

// What the properties dialog of a connection point edits
// (IconEditors::EditConnectionPoint).
struct ConnectionPointFields {
  std::wstring title;
  std::wstring comment;
  bool isLabel = false;
  uint32_t labelId = 0;
  std::wstring labelName;
};

}  // namespace bvflow

class PMConPtCmd : public PMCommand {
 public:
  BV_DECLARE_ARCHIVE_CLASS(PMConPtCmd);

  // A goto point to label id 0, as the archive makes it; loading sets the
  // kind from the element's class.
  PMConPtCmd();
  // A label point named with its letters, or a goto point named like the
  // label it jumps to in `macro` (empty when the macro has no such label).
  PMConPtCmd(bool isLabel, uint32_t labelId, const PMFlowline* macro);
  ~PMConPtCmd() override;

  bool IsLabel() const { return m_isLabel; }
  uint32_t GetLabelId() const { return m_labelId; }
  const std::wstring& GetFreeName() const { return m_labelName; }
  // The letter name of the point's label id.
  std::wstring GetLabelName() const;
  // The free name of the first label point registered under the id in the
  // label table of the flowline's macro; empty when there is none.
  static std::wstring GetLabelNameById(uint32_t id, const PMFlowline* flowline);
  // The label point a goto jumps to, when the macro has one.
  PMConPtCmd* FindTarget() const;
  const BVE_InstrList& PointCode() const { return m_code; }

  const char* GetArchiveGroup() const override { return "flowline"; }
  const char* GetArchiveClass() const override { return m_isLabel ? "label" : "goto"; }
  void Serialize(CBvArchive& archive) override;
  std::wstring GetLabelText() const override;
  std::wstring GetTooltip(int32_t detail, const bvflow::TraceItem* item) const override;
  bool AppendCode(bvflow::CompileContext* context, BVE_InstrList& list) override;
  bool CompileCode(bvflow::CompileContext* context, std::wstring& error) override;
  void ReleaseCode(bvflow::CompileContext*) override {}
  bool ReleasesHeldCodeOnly() const override { return typeid(*this) == typeid(PMConPtCmd); }
  bool EditProperties(void* parent, int32_t extra) override;
  void WriteCCode(bvflow::CodeContext* context, bvflow::SourceWriter& writer, int32_t indent,
                  int32_t extra) override;
  void WritePseudoCode(bvflow::CodeContext* context, bvflow::SourceWriter& writer, int32_t indent,
                       int32_t extra) override;
  bool ValidateLabels(std::wstring& error) override;
  std::wstring GetClassName() const override { return m_isLabel ? L"PMLabelCmd" : L"PMGotoCmd"; }
  int32_t GetTypeId() const override { return m_isLabel ? kIconLabel : kIconGoto; }
  void RegisterLabels(PMFlowline* macro) override;
  void UnregisterLabels(PMFlowline* macro) override;
  std::wstring GetCCodeFragment(int32_t indent, int32_t extra) const override;
  std::wstring GetPseudoCodeFragment(int32_t indent, int32_t extra) const override;

  // The C text at the indent for the macro name.
  std::wstring CCode(int32_t indent, const std::wstring& macroName) const;

 protected:
  // A point made as the archive makes it has the goto's title until it is
  // given one.
  uint32_t DefaultTitleId() const override;

 private:
  // True for a goto whose label is missing or disabled in the tree.
  bool TargetUnreachable() const;
  void WriteItem(bvflow::SourceWriter& writer, int32_t indent, const std::wstring& text);

  uint32_t m_labelId = 0;
  bool m_isLabel = false;
  std::wstring m_labelName;
  BVE_InstrList m_code;
};
