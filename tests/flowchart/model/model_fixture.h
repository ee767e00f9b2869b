// Test doubles and helpers of the flowchart model tests: small icon classes
// registered with the archive and the icon factory, the panel with the
// project's macros, the document, and archive loading from text.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "base/text/convert.h"
#include "flowchart/model/command.h"
#include "flowchart/model/flowline.h"
#include "flowchart/model/group.h"
#include "flowchart/model/iconfactory.h"
#include "flowchart/model/modelservices.h"
#include "panel_double.h"
#include "support/scoped_install.h"
#include "support/texts.h"
#include "support/two_branch_icon.h"
#include "uiseam/appmessagebox.h"

namespace flowtest {

// A plain icon of a given type id and tag.
template <int32_t Type>
class TestIcon : public PMCommand {
 public:
  int32_t GetTypeId() const override { return Type; }
  std::wstring GetLabelText() const override { return L"label " + GetTitle(); }
};

class TestCalc : public TestIcon<kIconCalculation> {
 public:
  BV_DECLARE_ARCHIVE_CLASS(TestCalc);
  const char* GetArchiveClass() const override { return "t_calc"; }
  std::wstring GetClassName() const override { return L"TestCalc"; }
};

class TestDelay : public TestIcon<kIconDelay> {
 public:
  BV_DECLARE_ARCHIVE_CLASS(TestDelay);
  const char* GetArchiveClass() const override { return "t_delay"; }
};

// A decision-like compound icon, foldable.
class TestDecision : public TwoBranchIcon {
 public:
  BV_DECLARE_ARCHIVE_CLASS(TestDecision);
  TestDecision() { SetFoldable(true); }
  const char* GetArchiveClass() const override { return "t_decision"; }
};

// A label point: registers itself under its label id.
class TestLabel : public TestIcon<kIconLabel> {
 public:
  BV_DECLARE_ARCHIVE_CLASS(TestLabel);
  const char* GetArchiveClass() const override { return "t_label"; }
  void Serialize(CBvArchive& ar) override {
    PMCommand::Serialize(ar);
    ar.Attribute("id", "0") >> id;
  }
  void RegisterLabels(PMFlowline* macro) override { macro->AddLabelRef(this, id); }
  int32_t id = 0;
};

// The project document: records what icons tell it.
class FakeDocument : public bvflow::ProjectDocument {
 public:
  void ForgetHighlighted(PMCommand* icon) override {
    std::erase(highlighted, icon);
    icon->SetHighlighted(false);
  }
  void ClearHighlights() override {
    for (PMCommand* c : highlighted) c->SetHighlighted(false);
    highlighted.clear();
  }
  bool HasRun() const override { return running; }
  void MarkBreakpoint(PMCommand* icon, bool notify, bool value) override {
    marks.push_back({icon, notify, value});
  }
  struct Mark {
    PMCommand* icon;
    bool notify;
    bool value;
  };
  std::vector<PMCommand*> highlighted;
  std::vector<Mark> marks;
  bool running = false;
};

// Installs the doubles for one test and takes them out again.
class ModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    installs_.Add(&SetMessageBoxBackend, &boxes_);
    SetStringLookup(&IdText);
    installs_.Add(bvflow::GetModelServices(), bvflow::ModelServices{});
    installs_.Add(bvflow::GetModelServices().document, &document_);
    installs_.Add(bve::GetServices().components, &panel_);
    LoadingMacroName().clear();
  }
  void TearDown() override {
    installs_.Clear();
    SetStringLookup(nullptr);
  }

  // Loads the first "flowline" element below the root of the text.
  std::unique_ptr<PMFlowline> LoadMacro(const std::string& xml, uint32_t options = 0, bool strict = true) {
    CBvArchive ar;
    EXPECT_TRUE(ar.AttachBuffer(xml.c_str(), CBvArchive::kLoad)) << ar.GetLoadError();
    ar.SetFlags(~0u, options);
    if (!strict) ar.SetNonStrict();
    CBvArchiveObj* obj = ar.LoadObject(L"flowline", "flowline");
    auto* f = dynamic_cast<PMFlowline*>(obj);
    EXPECT_NE(f, nullptr);
    if (!f) delete obj;
    return std::unique_ptr<PMFlowline>(f);
  }

  static std::string ReadData(const std::string& name) {
    std::ifstream in(std::filesystem::path(BELVOR_TEST_DATA_DIR) / "flowchart" / name, std::ios::binary);
    EXPECT_TRUE(in.good()) << name;
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // Titles of a flowline's icons in order.
  static std::vector<std::wstring> Titles(const PMFlowline& f) {
    std::vector<std::wstring> out;
    for (PMCommand* c = f.GetFirst(); c; c = c->GetNext()) out.push_back(c->GetTitle());
    return out;
  }

  HeadlessMessageBox boxes_;
  FakeDocument document_;
  PanelDouble panel_;
  testsupport::InstallList installs_;
};

// The text of one variable element of a flowline ("param", "local" or
// "return"), without initial value.
inline std::string VarXml(const std::string& tag, const std::string& name, const std::string& type) {
  return "<" + tag + " name='" + name + "' type='" + type +
         "' description='' isconst='0' isinit='0' usrinit='' setinit=''/>";
}

// The text of one "command" element.
inline std::string Command(const std::string& cls, const std::string& attributes = "",
                           const std::string& children = "") {
  return "<command class_type='" + cls + "' title='t' " + attributes + ">" + children + "</command>";
}

}  // namespace flowtest
