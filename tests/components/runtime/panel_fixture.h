// A panel whose components run real macros: a panel read by the component
// manager with its real dispatcher, calculation icons compiled by the real
// compiler, and a few test icons for what the macros cannot say yet (write
// a property, send an event at once, note the current event, signal the
// test, spin until ended).
#pragma once

#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "archive/archmapper.h"
#include "components/events/dispatcher.h"
#include "components/manager/cmpntman.h"
#include "components/manager/dispatcherevents.h"
#include "../model/load_doubles.h"
#include "support/flowchart_run.h"
#include "support/scoped_install.h"
#include "uiseam/appmessagebox.h"

namespace rttest {

// What the test icons tell the test, guarded by one mutex.
class Signals {
 public:
  void Note(const std::string& text);
  // Waits (up to 20 s) until `text` was noted `times` times in all.
  bool WaitFor(const std::string& text, size_t times = 1);
  std::vector<std::string> Notes();

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> notes_;
};

// The instance the icons report to and the dispatcher they send through.
extern Signals* g_signals;
extern BvEventDispatcher* g_dispatcher;

// Archive texts.
std::string Calc(const std::string& exp);
// Notes `text` when it runs.
std::string Note(const std::string& text);
// Notes the depth of the running frame's value stack ("depth:<n>").
std::string NoteDepth();
// Notes the bound component's current event ("Group.Name").
std::string NoteEvent();
// Sets the property `target` of the bound component to the value of the
// variable `var` (SetPropertyTextA, as the property API call will).
std::string SetProperty(const std::string& target, const std::string& var);
// Sends "System" "User" to the bound component at once.
std::string SendUser();
// Runs the bound component's macro `macro` with the arguments a and b (u32)
// and a u32 result that starts at 7, from inside the running macro; notes
// "nested:<answer 0/1>:<result>:<first argument afterwards>".
std::string NestedCall(const std::string& macro, uint32_t a, uint32_t b);
// Loops on itself until the run is ended; notes "spinning" once.
std::string Spin();
// Enter and leave marks of a runtime: noting "overlap" when another thread
// is inside the same runtime.
std::string EnterRuntime();
std::string LeaveRuntime();
// A macro: parameters as (name, type) pairs, a return type ("" none).
std::string Macro(const std::string& name, const std::vector<std::pair<std::string, std::string>>& params,
                  const std::string& returns, const std::string& icons);
std::string Variable(const std::string& name, const std::string& type, bool isPublic = false);
// A component with event bindings ("Group/Name=Macro"), API entries,
// integer properties ("target=value"), variables, macros and children.
struct CmpntText {
  explicit CmpntText(std::string n = {}) : name(std::move(n)) {}
  std::string name;
  std::vector<std::string> events;
  std::vector<std::string> apis;
  std::vector<std::string> properties;
  std::vector<std::string> variables;
  std::vector<std::string> macros;
  std::vector<CmpntText> children;
};
std::string Component(const CmpntText& c);

class MacroPanel : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Reads the panel of these components below the root; the root takes
  // the events, variables and macros of `root` (its name stays "panel").
  void Load(const std::vector<CmpntText>& components, const CmpntText& root = CmpntText());
  BvCmpnt* Find(const std::string& path) { return man->FindByPath(path); }
  BvEventDispatcher& Dispatcher() { return static_cast<bvcmp::DispatcherEvents&>(man->Events()).Dispatcher(); }
  // A global variable of the component's runtime, read under the tree lock.
  int64_t Global(BvCmpnt* c, const wchar_t* name);

  Signals signals;
  HeadlessMessageBox boxes;
  testsupport::InstallList installs;
  cmpnttest::LoadHostDouble loads;
  std::unique_ptr<BvCmpntMan> man;
};

}  // namespace rttest
