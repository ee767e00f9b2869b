/*
 * Builds a test panel as archive text, loads it into a real component manager and lets the running
 * macros report back to the test. The free functions return pieces of text, which Component nests
 * into one component and Load turns into a whole panel. Loading the text creates the icon classes
 * registered here by their archive names, and their CompileCode turns each into instructions that
 * run a C++ lambda on the engine. The lambdas reach the test through g_signals and g_dispatcher,
 * so these must be set before a macro runs and stay set until the manager is gone.
 */
#include "panel_fixture.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <thread>

#include "components/events/events.h"
#include "components/model/cmpnt.h"
#include "components/model/kinds.h"
#include "expression/compiler/inlinecompiler.h"
#include "expression/machine/core.h"
#include "expression/machine/instr.h"
#include "support/hosted_manager.h"

namespace rttest {

Signals* g_signals = nullptr;
BvEventDispatcher* g_dispatcher = nullptr;

// The lock ends with the inner block, so a waiter woken by the notification does not run straight
// into a mutex still held here.
void Signals::Note(const std::string& text) {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    notes_.push_back(text);
  }
  changed_.notify_all();
}

bool Signals::WaitFor(const std::string& text, size_t times) {
  std::unique_lock<std::mutex> hold(mutex_);
  // The predicate counts the whole list afresh, so notes made before the wait began count too, and
  // a timeout returns whether the count was reached by then. Since nothing is removed from the
  // list, a second wait for the same text needs a higher number.
  return changed_.wait_for(hold, std::chrono::seconds(20), [&] {
    return size_t(std::count(notes_.begin(), notes_.end(), text)) >= times;
  });
}

std::vector<std::string> Signals::Notes() {
  std::lock_guard<std::mutex> hold(mutex_);
  // The copy is made while the lock is still held, so the caller can walk it while macros go on
  // noting.
  return notes_;
}

namespace {

BvCmpnt* Bound(BVE_Core* engine) { return BvCmpnt::FromView(engine->BoundComponent()); }

// An instruction that runs a function of the engine and its position.
template <class Fn>
class TestInstr : public BVE_Instr {
 public:
  explicit TestInstr(Fn fn) : BVE_Instr(bve::Opcode::Other), fn_(fn) {}
  int32_t Execute(int32_t position, BVE_Core* engine) override { return fn_(position, engine); }
  std::wstring Text(int32_t) const override { return L"Test"; }
  // A clone copies the function with everything it captured, so captures should be values that
  // stand on their own, not references into an icon.
  BVE_Instr* Clone() const override { return new TestInstr(fn_); }

 private:
  Fn fn_;
};

// A lambda's type cannot be written out, so this function deduces it for TestInstr. The
// instruction is allocated with new and handed over as a raw pointer.
template <class Fn>
BVE_Instr* MakeInstr(Fn fn) {
  return new TestInstr<Fn>(fn);
}

class NoteIcon : public runtest::CodeIcon {
 public:
  BV_DECLARE_ARCHIVE_CLASS(NoteIcon);
  const char* GetArchiveClass() const override { return "t_note"; }
  void Serialize(CBvArchive& ar) override {
    PMCommand::Serialize(ar);
    ar.Attribute("text", "") >> text;
  }
  bool CompileCode(bvflow::CompileContext*, std::wstring&) override {
    // Clearing first keeps a second compile from adding the instructions twice.
    code.Clear();
    // The text is captured by value, so the instruction does not depend on the icon object when it
    // runs.
    code.Add(MakeInstr([text = text](int32_t, BVE_Core*) {
      g_signals->Note(text);
      return BVE_CONTINUE;
    }));
    return true;
  }
  std::string text;
};

class DepthIcon : public runtest::CodeIcon {
 public:
  BV_DECLARE_ARCHIVE_CLASS(DepthIcon);
  const char* GetArchiveClass() const override { return "t_depth"; }
  bool CompileCode(bvflow::CompileContext*, std::wstring&) override {
    code.Clear();
    code.Add(MakeInstr([](int32_t, BVE_Core* engine) {
      g_signals->Note("depth:" + std::to_string(engine->StackDepth()));
      return BVE_CONTINUE;
    }));
    return true;
  }
};

class EventIcon : public runtest::CodeIcon {
 public:
  BV_DECLARE_ARCHIVE_CLASS(EventIcon);
  const char* GetArchiveClass() const override { return "t_event"; }
  bool CompileCode(bvflow::CompileContext*, std::wstring&) override {
    code.Clear();
    code.Add(MakeInstr([](int32_t, BVE_Core* engine) {
      uint32_t count = 0;
      BVE_Var* args = nullptr;
      const BvEventObject* event = Bound(engine)->GetCurrentEvent(count, args);
      // With no current event the note is "event:none", so a test can tell that case from an icon
      // that never ran.
      g_signals->Note(event ? "event:" + event->Group() + "." + event->Name() : "event:none");
      return BVE_CONTINUE;
    }));
    return true;
  }
};

class SetPropertyIcon : public runtest::CodeIcon {
 public:
  BV_DECLARE_ARCHIVE_CLASS(SetPropertyIcon);
  const char* GetArchiveClass() const override { return "t_setprop"; }
  void Serialize(CBvArchive& ar) override {
    PMCommand::Serialize(ar);
    ar.Attribute("target", "") >> target;
    ar.Attribute("var", "") >> var;
  }
  bool CompileCode(bvflow::CompileContext*, std::wstring&) override {
    code.Clear();
    code.Add(MakeInstr([target = target, var = var](int32_t, BVE_Core* engine) {
      BVE_Cell cell;
      // The value travels as decimal text, for example "-5". If the variable is not found, nothing
      // is written and nothing noted, so a mistyped name shows only as an unchanged property.
      if (engine->FindVariable(var, true, true, cell) && cell.var)
        Bound(engine)->SetPropertyTextA(target, bvcmp::kAttrProperty, std::to_string(cell.var->GetSignedAny(0, false, false)),
                                        false);
      return BVE_CONTINUE;
    }));
    return true;
  }
  std::wstring target, var;
};

class SendUserIcon : public runtest::CodeIcon {
 public:
  BV_DECLARE_ARCHIVE_CLASS(SendUserIcon);
  const char* GetArchiveClass() const override { return "t_send"; }
  bool CompileCode(bvflow::CompileContext*, std::wstring&) override {
    code.Clear();
    code.Add(MakeInstr([](int32_t, BVE_Core* engine) {
      // The send happens inside the running instruction, with the bound component as the target,
      // so the sending macro has not finished when the dispatcher is called.
      g_dispatcher->Send(0, Bound(engine), FindEvent("System", "User"), nullptr, "");
      return BVE_CONTINUE;
    }));
    return true;
  }
};

class NestedCallIcon : public runtest::CodeIcon {
 public:
  BV_DECLARE_ARCHIVE_CLASS(NestedCallIcon);
  const char* GetArchiveClass() const override { return "t_nested"; }
  void Serialize(CBvArchive& ar) override {
    PMCommand::Serialize(ar);
    ar.Attribute("macro", "") >> macro;
    ar.Attribute("a", "0") >> a;
    ar.Attribute("b", "0") >> b;
  }
  bool CompileCode(bvflow::CompileContext*, std::wstring&) override {
    code.Clear();
    code.Add(MakeInstr([macro = macro, a = a, b = b](int32_t, BVE_Core* engine) {
      BVE_Var args[2] = {BVE_Var(bve::kTypeU32, BVE_Value(uint32_t(a))), BVE_Var(bve::kTypeU32, BVE_Value(uint32_t(b)))};
      // The 7 shows whether the called macro set its result: a call that answers false and writes
      // nothing, with a = 1, is noted as "nested:0:7:1".
      BVE_Var result(bve::kTypeU32, BVE_Value(uint32_t(7)));
      const bool ran = Bound(engine)->RunEventMacro(0, macro, &result, 2, args);
      // The first argument is read again after the call, which shows whether a change the macro
      // made to its parameter came back into the caller's array.
      g_signals->Note("nested:" + std::to_string(ran) + ":" + std::to_string(result.GetUnsignedAny(0, false)) + ":" +
                      std::to_string(args[0].GetUnsignedAny(0, false)));
      return BVE_CONTINUE;
    }));
    return true;
  }
  std::wstring macro;
  uint32_t a = 0, b = 0;
};

class SpinIcon : public runtest::CodeIcon {
 public:
  BV_DECLARE_ARCHIVE_CLASS(SpinIcon);
  const char* GetArchiveClass() const override { return "t_spin"; }
  bool CompileCode(bvflow::CompileContext*, std::wstring&) override {
    code.Clear();
    code.Add(MakeInstr([](int32_t, BVE_Core*) {
      g_signals->Note("spinning");
      return BVE_CONTINUE;
    }));
    // Runs itself again and again.
    code.Add(MakeInstr([](int32_t position, BVE_Core* engine) {
      // Pointing the top state back at this instruction, not at the one before it, keeps
      // "spinning" to a single note. Each turn returns to the engine instead of looping inside the
      // lambda, so the engine regains control between turns.
      engine->GetTopState()->position = uint32_t(position);
      return BVE_CONTINUE;
    }));
    return true;
  }
};

// Which thread is inside each runtime, and how deep.
std::mutex g_occupancyMutex;
// An entry exists only between the first enter and the matching last leave of a runtime; hold
// g_occupancyMutex to touch it.
std::map<const BVE_Core*, std::pair<std::thread::id, int>> g_occupancy;

class EnterIcon : public runtest::CodeIcon {
 public:
  BV_DECLARE_ARCHIVE_CLASS(EnterIcon);
  const char* GetArchiveClass() const override { return "t_enter"; }
  void Serialize(CBvArchive& ar) override {
    PMCommand::Serialize(ar);
    ar.Attribute("leave", "0") >> leave;
  }
  bool CompileCode(bvflow::CompileContext*, std::wstring&) override {
    code.Clear();
    code.Add(MakeInstr([leave = leave](int32_t, BVE_Core* engine) {
      std::lock_guard<std::mutex> hold(g_occupancyMutex);
      // Looking up an unknown engine creates an entry with depth 0 and no thread, which the first
      // enter then fills.
      auto& [thread, depth] = g_occupancy[engine];
      if (!leave) {
        // Entering again on the same thread only deepens the count. If thread A has entered twice
        // and B then enters, depth is 2 with another thread's id, so "overlap" is noted. Note
        // takes its own mutex inside this one; no Signals method takes them the other way round.
        if (depth > 0 && thread != std::this_thread::get_id()) g_signals->Note("overlap");
        thread = std::this_thread::get_id();
        ++depth;
      } else if (--depth <= 0) {
        // The references bound above die with the entry, so nothing may use thread or depth after
        // this.
        g_occupancy.erase(engine);
      }
      return BVE_CONTINUE;
    }));
    return true;
  }
  bool leave = false;
};

// The last name in each registration must equal the class's GetArchiveClass and the class_type its
// text function writes, or the loaded text and the icon no longer match.
BV_IMPLEMENT_ARCHIVE_CLASS(EnterIcon, "flowline", "t_enter");
BV_IMPLEMENT_ARCHIVE_CLASS(NoteIcon, "flowline", "t_note");
BV_IMPLEMENT_ARCHIVE_CLASS(DepthIcon, "flowline", "t_depth");
BV_IMPLEMENT_ARCHIVE_CLASS(EventIcon, "flowline", "t_event");
BV_IMPLEMENT_ARCHIVE_CLASS(SetPropertyIcon, "flowline", "t_setprop");
BV_IMPLEMENT_ARCHIVE_CLASS(SendUserIcon, "flowline", "t_send");
BV_IMPLEMENT_ARCHIVE_CLASS(SpinIcon, "flowline", "t_spin");
BV_IMPLEMENT_ARCHIVE_CLASS(NestedCallIcon, "flowline", "t_nested");

// Escapes text for an attribute in single quotes, which is why the apostrophe is replaced and the
// double quote is not. Only Calc uses it; the other builders insert their arguments as they are,
// so those must hold no markup characters.
std::string Attr(const std::string& text) {
  std::string out;
  for (char ch : text) {
    if (ch == '<') out += "&lt;";
    else if (ch == '>') out += "&gt;";
    else if (ch == '&') out += "&amp;";
    else if (ch == '\'') out += "&apos;";
    else out += ch;
  }
  return out;
}

std::string VarElement(const char* element, const std::string& name, const std::string& type) {
  // "type[n]" declares an array of n elements; "type[n][m]" two dimensions.
  std::string base = type, arrays;
  // Each round moves the first bracket pair out of the type: "u32[3][2]" gives size 3 and leaves
  // "u32[2]", then gives size 2 and leaves "u32". The dimensions therefore keep their written
  // order.
  for (size_t at = base.find('['); at != std::string::npos; at = base.find('[')) {
    const size_t end = base.find(']', at);
    arrays += "<array size='" + base.substr(at + 1, end - at - 1) + "'/>";
    base.erase(at, end - at + 1);
  }
  return std::string("<") + element + " name='" + name + "' type='" + base +
         "' description='' isconst='0' isinit='1' usrinit='0' setinit=''>" + arrays + "</" + element + ">";
}

}  // namespace

std::string Calc(const std::string& exp) {
  return "<command class_type='calculation' title=''><exp exp='" + Attr(exp) + "'/></command>";
}
std::string Note(const std::string& text) { return "<command class_type='t_note' title='' text='" + text + "'/>"; }
std::string NoteDepth() { return "<command class_type='t_depth' title=''/>"; }
std::string NoteEvent() { return "<command class_type='t_event' title=''/>"; }
std::string SetProperty(const std::string& target, const std::string& var) {
  return "<command class_type='t_setprop' title='' target='" + target + "' var='" + var + "'/>";
}
std::string SendUser() { return "<command class_type='t_send' title=''/>"; }
std::string NestedCall(const std::string& macro, uint32_t a, uint32_t b) {
  return "<command class_type='t_nested' title='' macro='" + macro + "' a='" + std::to_string(a) + "' b='" +
         std::to_string(b) + "'/>";
}
std::string Spin() { return "<command class_type='t_spin' title=''/>"; }
std::string EnterRuntime() { return "<command class_type='t_enter' title='' leave='0'/>"; }
std::string LeaveRuntime() { return "<command class_type='t_enter' title='' leave='1'/>"; }

std::string Macro(const std::string& name, const std::vector<std::pair<std::string, std::string>>& params,
                  const std::string& returns, const std::string& icons) {
  std::string out = "<macro><flowline class_type='flowline' name='" + name + "' description=''>";
  // The return value is declared ahead of the parameters, always under the name "r".
  if (!returns.empty()) out += VarElement("return", "r", returns);
  for (const auto& [p, type] : params) out += VarElement("param", p, type);
  return out + icons + "</flowline></macro>";
}

std::string Variable(const std::string& name, const std::string& type, bool isPublic) {
  // VarElement's text starts with an angle bracket and "def", so replacing three characters from
  // position 1 adds the class to the opening tag and leaves the closing one alone.
  return std::string("<variable public='") + (isPublic ? "1" : "0") + "'>" +
         VarElement("def", name, type).replace(1, 3, "def class_type='variable'") + "</variable>";
}

std::string Component(const CmpntText& c) {
  std::string out = "<component class_type='built' codename='" + c.name + "'" + cmpnttest::kPlace + "><properties>";
  for (const std::string& p : c.properties) {
    // The name ends at the first equals sign, so a value may itself contain one.
    const std::string target = p.substr(0, p.find('='));
    out += "<property name='" + target + "' target='" + target + "' hidden='0' locked='0' typeid='1' info=''/>";
  }
  out += "</properties><values>";
  for (const std::string& p : c.properties) {
    const size_t eq = p.find('=');
    out += "<value target='" + p.substr(0, eq) + "' data='" + p.substr(eq + 1) + "'/>";
  }
  out += "</values><events>";
  for (const std::string& b : c.events) {
    // "System/User=OnUser" has its slash at 6 and its equals sign at 11, giving class "System",
    // event "User" (4 characters from 7) and target "OnUser".
    const size_t slash = b.find('/'), eq = b.find('=');
    out += "<event class='" + b.substr(0, slash) + "' event='" + b.substr(slash + 1, eq - slash - 1) +
           "' target='" + b.substr(eq + 1) + "'/>";
  }
  out += "</events><apis>";
  for (const std::string& a : c.apis) out += "<api name='" + a + "' alt='' type='1'/>";
  out += "</apis><variables>";
  for (const std::string& v : c.variables) out += v;
  out += "</variables><macros>";
  for (const std::string& m : c.macros) out += m;
  out += "</macros>";
  for (const CmpntText& child : c.children) out += Component(child);
  // The component's own definition follows its children, so the last definition in the text
  // belongs to the outermost component. Load relies on this order.
  return out + "<definition guid='{T-" + c.name + "}' vmin='1' vmaj='1' visiblename='' description='' expose=''/>" +
         "</component>";
}

void MacroPanel::SetUp() {
  g_signals = &signals;
  CBvArchiveMapper::ClearLookup();
  RegisterBuiltInEvents();
  bve::InstallInlineExpressionCompiler();
  installs.Add(&SetMessageBoxBackend, &boxes);
  // The manager must exist before its address is installed as the component service and before
  // Dispatcher() can be asked for its dispatcher. The unique_ptr keeps ownership; the installed
  // pointer is a plain one.
  man = std::make_unique<testsupport::HostedManager>(bvcmp::RealDispatcher());
  installs.Add(bve::GetServices().components, man.get());
  g_dispatcher = &Dispatcher();
}

void MacroPanel::TearDown() {
  // The manager goes first, while g_signals, g_dispatcher and the message boxes are still in place
  // for anything its destruction may run.
  man.reset();
  installs.Clear();
  g_dispatcher = nullptr;
  g_signals = nullptr;
  CBvArchiveMapper::ClearLookup();
}

void MacroPanel::Load(const std::vector<CmpntText>& components, const CmpntText& root) {
  // The root's element is a component's with the root's class and no
  // definition header.
  CmpntText panel = root;
  // Set after the copy, so a name or children given in root are replaced.
  panel.name = "panel";
  panel.children = components;
  std::string xml = Component(panel);
  // The panel's element opens the text, so the first match is its own; 18 is the length of the
  // text replaced.
  xml.replace(xml.find("class_type='built'"), 18, "class_type='root'");
  xml.erase(xml.rfind("<definition "), xml.rfind("</component>") - xml.rfind("<definition "));
  xml = "<root><components>" + xml + "</components></root>";
  CBvArchive archive;
  // A failed ASSERT leaves only Load, not the calling test, which goes on unless it checks for a
  // fatal failure.
  ASSERT_TRUE(archive.AttachBuffer(xml.c_str(), CBvArchive::kLoad));
  man->Serialize(archive);
  ASSERT_NE(man->GetRoot(), nullptr);
}

// Returns -1 without a component or a built runtime and -2 when no global has that name. A
// variable holding one of these numbers reads the same, so tests should expect other values.
int64_t MacroPanel::Global(BvCmpnt* c, const wchar_t* name) {
  ScopedLock hold(man->TreeLock());
  BVE_Core* r = c ? c->RuntimeIfBuilt() : nullptr;
  if (!r) return -1;
  const int32_t i = r->OwnGlobals().vars.FindName(name);
  return i < 0 ? -2 : r->OwnGlobals().vars.Get(size_t(i))->GetSignedAny(0, false, false);
}

}  // namespace rttest
