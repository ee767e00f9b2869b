// The fixture of the tests that run flowchart programs end to end: the
// doubles of support/flowchart_run.h installed around each test, with
// failures reported to the test.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "support/flowchart_run.h"

namespace runtest {

// Archive texts of a macro and of a calculation icon, for the programs the
// tests load.
inline std::string Macro(const std::string& name, const std::string& icons) {
  return "<flowline class_type='flowline' name='" + name + "' description=''>" + icons + "</flowline>";
}
inline std::string Calc(const std::string& title, const std::string& exp) {
  return "<command class_type='calculation' title='" + title + "'><exp exp='" + exp + "'/></command>";
}

class RunTest : public ::testing::Test, public RunHarness {
 protected:
  void SetUp() override { Install(); }
  void TearDown() override { Uninstall(); }

  // Loads every "flowline" element below the root of the text as a macro
  // of the panel.
  void LoadProgram(const std::string& xml) {
    std::string error;
    ASSERT_TRUE(LoadMacros(xml, error)) << error;
  }
  static std::string ReadData(const std::string& name) {
    std::string text;
    EXPECT_TRUE(ReadDataFile(name, text)) << name;
    return text;
  }
  // The first error the document was told of; empty when none.
  std::wstring FirstError() const {
    return document.errors.Count() ? document.errors.Entries()[0].text : std::wstring();
  }
  // A global variable's value in the run's engine, read under its lock.
  static int64_t Value(PMExecContext& run, const wchar_t* name) {
    int64_t value = 0;
    EXPECT_TRUE(ReadGlobal(run, name, value)) << name;
    return value;
  }
};

}  // namespace runtest
