// PMCommentCmd: the comment icon. It carries a free text (the icon's
// comment) and does nothing when the program runs: it is never compiled,
// holds no instruction and a step never stops at it. Generated C shows it as
// comment lines, pseudo-code as "COMMENT: " lines.
#pragma once

#include <string>

#include "flowchart/model/command.h"


class PMCommentCmd : public PMCommand {
 public:
  BV_DECLARE_ARCHIVE_CLASS(PMCommentCmd);

  PMCommentCmd();
  ~PMCommentCmd() override;

  const char* GetArchiveGroup() const override { return "flowline"; }
  const char* GetArchiveClass() const override { return "comment"; }
  void Serialize(CBvArchive& archive) override;
  std::wstring GetLabelText() const override { return GetComment(); }
  std::wstring GetTooltip(int32_t detail, const bvflow::TraceItem* item) const override;
  bool IsStepTarget(bool) const override { return false; }
  bool EditProperties(void* parent, int32_t extra) override;
  void WriteCCode(bvflow::CodeContext* context, bvflow::SourceWriter& writer, int32_t indent,
                  int32_t extra) override;
  void WritePseudoCode(bvflow::CodeContext* context, bvflow::SourceWriter& writer, int32_t indent,
                       int32_t extra) override;
  int32_t CountIcons() const override { return 0; }
  std::wstring GetClassName() const override { return L"PMCommentCmd"; }
  int32_t GetTypeId() const override { return kIconComment; }
  std::wstring GetCCodeFragment(int32_t indent, int32_t extra) const override;
  std::wstring GetPseudoCodeFragment(int32_t indent, int32_t extra) const override;
};
