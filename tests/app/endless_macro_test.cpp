// The program on a project whose component macro never ends (the tank's
// "Simulation" "Start" macro spins for ever and holds the component tree all
// the while) and on one whose macro merely runs long: it ends when asked,
// by SIGTERM, SIGINT or the window manager closing its window; its window
// answers while the macro runs; and the hang watchdog's question reaches the
// user, whose Yes ends the macro. The tests named UnderX drive real windows
// on an X server (the X step of scripts/test); the others run offscreen.
#include <gtest/gtest.h>
#include <signal.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "packwriter/packwriter.h"
#include "platform/sys/process.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

const std::string kEndless = std::string(BELVOR_TEST_DATA_DIR) + "/app/macro_endless.bscada";

// A program built with a sanitizer, as this test is, runs several times
// slower: the time it has to answer is scaled.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr long long kSlower = 5;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr long long kSlower = 5;
#else
constexpr long long kSlower = 1;
#endif
#else
constexpr long long kSlower = 1;
#endif
// The title of the project's window, and the caption of the program's boxes.
constexpr const char* kProjectTitle = "Tank filling";
constexpr const char* kBoxCaption = "Belvor SCADA";

long long MsSince(Clock::time_point t) {
  return std::chrono::duration_cast<milliseconds>(Clock::now() - t).count();
}

// A folder of the test's own, removed at the end.
struct TempFolder {
  TempFolder() { EXPECT_NE(mkdtemp(path), nullptr); }
  ~TempFolder() { fs::remove_all(path); }
  char path[32] = "/tmp/belvor-app-XXXXXX";
};

// The example project with a tank whose "Simulation" "Start" macro counts
// to `count` before it ends, the project started as it opens.
std::string LongMacroPackage(const TempFolder& folder, uint32_t count) {
  const fs::path copy = fs::path(folder.path) / "long";
  fs::copy(BELVOR_EXAMPLE_FOLDER, copy, fs::copy_options::recursive);
  const auto patch = [](const fs::path& file, const std::string& from, const std::string& to) {
    std::ifstream in(file);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from << " in " << file;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    std::ofstream(file) << text;
  };
  patch(copy / "project.xml", "ShouldAutoStartSCADA=\"0\"", "ShouldAutoStartSCADA=\"1\"");
  patch(copy / "components" / "tank.xml", "<apis/><variables/>",
        "<apis/><variables><variable public=\"0\"><def class_type=\"variable\" name=\"n\" type=\"u32\" "
        "description=\"\" isconst=\"0\" isinit=\"1\" usrinit=\"0\" setinit=\"\"/></variable></variables>");
  patch(copy / "components" / "tank.xml",
        "<flowline class_type=\"flowline\" name=\"Started\" description=\"The panel runs\"/>",
        "<flowline class_type=\"flowline\" name=\"Started\" description=\"The panel runs\">"
        "<command class_type=\"loop\" title=\"Busy\" type=\"2\" count=\"" +
            std::to_string(count) +
            "\" start=\"1\"><flowline folded=\"0\" totalfolded=\"0\" foldedBeforeTotalFold=\"0\">"
            "<command class_type=\"calculation\" title=\"Count\"><exp exp=\"n = n + 1\"/></command>"
            "</flowline></command></flowline>");
  const std::string package = std::string(folder.path) + "/long.bscada";
  std::string error;
  EXPECT_TRUE(bvpack::WritePackage(copy.string(), package, &error)) << error;
  return package;
}

// The program on a project, with a profile of its own; `environment` holds
// "NAME=value" entries that replace the test's own.
class Program {
 public:
  Program(const std::string& project, const std::vector<std::string>& environment) {
    bvsys::SpawnOptions options;
    // The program logs its run's states, so a test knows when the project's
    // automatic start (after its count-down) has happened.
    log_ = std::string(profile_.path) + "/program.log";
    options.argv = {BELVOR_PROGRAM_PATH, "--log", log_, project};
    options.environment = environment;
    options.environment.push_back(std::string("BELVOR_REGISTRY_DIR=") + profile_.path);
    for (const std::string& entry : bvsys::CurrentEnvironment()) {
      const std::string name = entry.substr(0, entry.find('=') + 1);
      bool replaced = false;
      for (const std::string& own : options.environment) replaced = replaced || own.starts_with(name);
      if (!replaced) options.environment.push_back(entry);
    }
    options.inherit_environment = false;
    options.pipe_output = true;
    int error = 0;
    process_ = bvsys::Process::Spawn(options, &error);
    EXPECT_TRUE(process_) << bvsys::SystemErrorText(error);
  }
  ~Program() {
    if (process_ && !process_->Ended()) process_->Terminate();
  }

  pid_t Pid() const { return process_ ? process_->Pid() : -1; }
  const std::string& Output() const { return output_; }
  int ExitCode() const { return process_ ? process_->ExitCode() : -1; }

  // Reads the output until it holds `text`: false when the program ended or
  // `ms` passed first.
  bool WaitForOutput(const std::string& text, long long ms) {
    const auto start = Clock::now();
    while (output_.find(text) == std::string::npos) {
      if (!process_ || MsSince(start) >= ms || !Read(50)) return output_.find(text) != std::string::npos;
    }
    return true;
  }
  // Waits until the project runs (its status bar says so): false when the
  // program ended or `ms` passed first.
  bool WaitForRun(long long ms) {
    const auto start = Clock::now();
    for (;;) {
      std::ifstream in(log_);
      const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      if (text.find("Status: Running") != std::string::npos) return true;
      if (!process_ || MsSince(start) >= ms) return false;
      if (!Read(50) && process_->Ended()) return false;
    }
  }
  // Waits at most `ms` for the end, reading the output meanwhile.
  bool WaitEnd(long long ms) {
    const auto start = Clock::now();
    while (process_ && MsSince(start) < ms) {
      if (!Read(20) && process_->WaitEnd(20)) return true;
      if (process_->Ended()) return true;
    }
    return process_ && process_->Ended();
  }
  void Signal(int number) { ::kill(Pid(), number); }

 private:
  // False once the output has ended.
  bool Read(uint32_t ms) {
    std::string piece;
    const auto state = process_->ReadOutput(piece, ms);
    if (state == bvsys::Process::Output::kData) output_ += piece;
    return state != bvsys::Process::Output::kEnded;
  }

  TempFolder profile_;
  std::string log_;
  std::unique_ptr<bvsys::Process> process_;
  std::string output_;
};

// ---- asked to end by a signal ----------------------------------------------------------

struct EndRequest {
  int signal;
  const char* name;
};
void PrintTo(const EndRequest& request, std::ostream* out) { *out << request.name; }

class EndsWhenAsked : public ::testing::TestWithParam<EndRequest> {};

// The request comes 3 s after the project has started running, while the
// tank's macro spins and the simulation task waits for the tree it holds.
TEST_P(EndsWhenAsked, WhileAMacroNeverEnds) {
  Program program(kEndless, {"QT_QPA_PLATFORM=offscreen"});
  ASSERT_TRUE(program.WaitForOutput("belvor-scada: started", 60000)) << program.Output();
  ASSERT_TRUE(program.WaitForRun(30000)) << "the project did not start running";
  std::this_thread::sleep_for(std::chrono::seconds(3));
  const auto asked = Clock::now();
  program.Signal(GetParam().signal);
  ASSERT_TRUE(program.WaitEnd(10000)) << "still running 10 s after " << GetParam().name;
  std::printf("ended %lld ms after %s\n", MsSince(asked), GetParam().name);
  // Closed as the window's close closes it, not by the exit watchdog.
  EXPECT_EQ(program.ExitCode(), 0) << program.Output();
}

// Asked to end while the automatic start still counts down: the count-down
// gives way, the project never runs, and the program ends as closed.
TEST(EndsWhenAskedEarly, DuringTheAutomaticStartsCountDown) {
  Program program(kEndless, {"QT_QPA_PLATFORM=offscreen"});
  ASSERT_TRUE(program.WaitForOutput("belvor-scada: started", 60000)) << program.Output();
  program.Signal(SIGTERM);
  ASSERT_TRUE(program.WaitEnd(10000)) << "still running 10 s after SIGTERM";
  EXPECT_EQ(program.ExitCode(), 0) << program.Output();
  EXPECT_FALSE(program.WaitForRun(0)) << "the project started after the request to end";
}

INSTANTIATE_TEST_SUITE_P(Signals, EndsWhenAsked,
                         ::testing::Values(EndRequest{SIGTERM, "SIGTERM"}, EndRequest{SIGINT, "SIGINT"}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- real windows --------------------------------------------------------------------------

struct ScreenRect {
  int x = 0, y = 0, width = 0, height = 0;
};

// The X server as a window manager and a user see it: the program's
// top-level windows by title, the window manager's close and ping, and the
// pixels of a window.
class XServer {
 public:
  XServer() {
    if (!std::getenv("DISPLAY")) return;
    // A server whose last client has gone resets: it takes connections
    // again a moment later.
    const auto start = Clock::now();
    for (;;) {
      connection_ = xcb_connect(nullptr, nullptr);
      if (!xcb_connection_has_error(connection_)) break;
      xcb_disconnect(connection_);
      connection_ = nullptr;
      if (MsSince(start) > 5000) return;
      std::this_thread::sleep_for(milliseconds(50));
    }
    root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
    // The answers to pings come to the root window, for the clients that
    // watch its structure or redirect its children (the window manager).
    const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(connection_);
  }
  ~XServer() {
    if (connection_) xcb_disconnect(connection_);
  }
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;

  bool Open() const { return connection_ != nullptr; }

  // A viewable top-level window of the process with that title (with
  // `box`, a message box: a dialog window, not a tool window such as the
  // progress window); 0 when none shows within `ms`.
  xcb_window_t WaitForWindow(pid_t pid, const std::string& title, long long ms, bool box = false) {
    const auto start = Clock::now();
    do {
      if (xcb_window_t w = FindWindow(pid, title, box)) return w;
      std::this_thread::sleep_for(milliseconds(50));
    } while (MsSince(start) < ms);
    return 0;
  }
  xcb_window_t FindWindow(pid_t pid, const std::string& title, bool box = false) {
    std::unique_ptr<xcb_query_tree_reply_t, decltype(&std::free)> tree(
        xcb_query_tree_reply(connection_, xcb_query_tree(connection_, root_), nullptr), &std::free);
    if (!tree) return 0;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
      const xcb_window_t w = children[i];
      if (!Viewable(w) || Cardinal(w, "_NET_WM_PID") != uint32_t(pid) || Title(w) != title) continue;
      if (!box || Cardinal(w, "_NET_WM_WINDOW_TYPE", XCB_ATOM_ATOM) == Atom("_NET_WM_WINDOW_TYPE_DIALOG")) return w;
    }
    return 0;
  }

  // What a window manager sends when the user closes the window.
  void Close(xcb_window_t window) {
    SendProtocol(window, Atom("WM_DELETE_WINDOW"), XCB_CURRENT_TIME);
  }

  // What a window manager sends to see that a window is not frozen: the
  // milliseconds until the answer, or -1 when none came within `ms`.
  long long Ping(xcb_window_t window, long long ms) {
    const uint32_t stamp = ++pings_;
    const xcb_atom_t ping = Atom("_NET_WM_PING");
    const auto start = Clock::now();
    SendProtocol(window, ping, stamp);
    while (MsSince(start) < ms) {
      while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
        bool answered = false;
        if ((event->response_type & 0x7F) == XCB_CLIENT_MESSAGE) {
          const auto* message = reinterpret_cast<xcb_client_message_event_t*>(event);
          answered = message->data.data32[0] == ping && message->data.data32[1] == stamp;
        }
        std::free(event);
        if (answered) return MsSince(start);
      }
      std::this_thread::sleep_for(milliseconds(1));
    }
    return -1;
  }

  using Rect = ScreenRect;
  // Where a top-level window lies on the screen.
  Rect Geometry(xcb_window_t window) {
    std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)> geometry(
        xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, window), nullptr), &std::free);
    if (!geometry) return {};
    return {geometry->x, geometry->y, geometry->width, geometry->height};
  }

  // The window's pixels as the server shows them, but for those under
  // `hole` (screen coordinates), which read 0; empty for a window that is
  // gone.
  std::vector<uint32_t> Pixels(xcb_window_t window, const Rect& hole = {}) {
    const Rect at = Geometry(window);
    if (at.width == 0) return {};
    std::unique_ptr<xcb_get_image_reply_t, decltype(&std::free)> image(
        xcb_get_image_reply(connection_,
                            xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0,
                                          uint16_t(at.width), uint16_t(at.height), ~0u),
                            nullptr),
        &std::free);
    if (!image) return {};
    // 32 bits a pixel on a screen of depth 24.
    std::vector<uint32_t> pixels(size_t(at.width) * size_t(at.height));
    if (size_t(xcb_get_image_data_length(image.get())) < pixels.size() * 4) return {};
    std::memcpy(pixels.data(), xcb_get_image_data(image.get()), pixels.size() * 4);
    for (int y = std::max(0, hole.y - at.y); y < std::min(at.height, hole.y + hole.height - at.y); ++y)
      for (int x = std::max(0, hole.x - at.x); x < std::min(at.width, hole.x + hole.width - at.x); ++x)
        pixels[size_t(y) * size_t(at.width) + size_t(x)] = 0;
    return pixels;
  }

 private:
  xcb_atom_t Atom(const char* name) {
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(connection_, xcb_intern_atom(connection_, 0, uint16_t(std::strlen(name)), name),
                              nullptr),
        &std::free);
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
  }
  bool Viewable(xcb_window_t w) {
    std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&std::free)> attributes(
        xcb_get_window_attributes_reply(connection_, xcb_get_window_attributes(connection_, w), nullptr),
        &std::free);
    return attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
  }
  std::string Property(xcb_window_t w, xcb_atom_t name, xcb_atom_t type) {
    std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(connection_, xcb_get_property(connection_, 0, w, name, type, 0, 1024), nullptr),
        &std::free);
    if (!reply) return {};
    const char* value = static_cast<const char*>(xcb_get_property_value(reply.get()));
    return std::string(value, value + xcb_get_property_value_length(reply.get()));
  }
  std::string Title(xcb_window_t w) {
    std::string title = Property(w, Atom("_NET_WM_NAME"), Atom("UTF8_STRING"));
    return title.empty() ? Property(w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING) : title;
  }
  // The first 32-bit value of the property.
  uint32_t Cardinal(xcb_window_t w, const char* name, xcb_atom_t type = XCB_ATOM_CARDINAL) {
    const std::string value = Property(w, Atom(name), type);
    uint32_t out = 0;
    if (value.size() >= sizeof out) std::memcpy(&out, value.data(), sizeof out);
    return out;
  }
  void SendProtocol(xcb_window_t window, xcb_atom_t protocol, uint32_t stamp) {
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = Atom("WM_PROTOCOLS");
    message.data.data32[0] = protocol;
    message.data.data32[1] = stamp;
    message.data.data32[2] = window;
    xcb_send_event(connection_, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
    xcb_flush(connection_);
  }

  xcb_connection_t* connection_ = nullptr;
  xcb_window_t root_ = 0;
  uint32_t pings_ = 1000;
};

// Mouse and keyboard input as the user gives it, through the X server's
// test input (xdotool with these arguments).
bool UserInput(const std::vector<std::string>& arguments) {
  bvsys::SpawnOptions options;
  options.argv = {"xdotool"};
  options.argv.insert(options.argv.end(), arguments.begin(), arguments.end());
  int error = 0;
  auto process = bvsys::Process::Spawn(options, &error);
  EXPECT_TRUE(process) << "xdotool: " << bvsys::SystemErrorText(error);
  if (!process) return false;
  if (!process->WaitEnd(10000)) {
    process->Terminate();
    ADD_FAILURE() << "xdotool did not end";
    return false;
  }
  EXPECT_EQ(process->ExitCode(), 0) << "xdotool";
  return process->ExitCode() == 0;
}

// Presses the key in the window: the window gets the focus, then the key.
bool PressKey(xcb_window_t window, const char* key) {
  return UserInput({"windowfocus", "--sync", std::to_string(window), "key", key});
}

class UnderX : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!x.Open()) {
      // The test script asks for the display; there a missing one fails.
      if (std::getenv("BELVOR_REQUIRE_DISPLAY")) FAIL() << "no X server";
      GTEST_SKIP() << "needs an X server";
    }
  }
  // The program on the project with real windows; its project window.
  xcb_window_t Open(Program& program) {
    EXPECT_TRUE(program.WaitForOutput("belvor-scada: started", 60000)) << program.Output();
    const xcb_window_t window = x.WaitForWindow(program.Pid(), kProjectTitle, 30000);
    EXPECT_NE(window, 0u) << "no window \"" << kProjectTitle << "\"";
    EXPECT_TRUE(program.WaitForRun(30000)) << "the project did not start running";
    return window;
  }
  // Asks the program to end (SIGTERM) and waits for it.
  void End(Program& program) {
    program.Signal(SIGTERM);
    ASSERT_TRUE(program.WaitEnd(10000)) << "still running 10 s after SIGTERM";
    EXPECT_EQ(program.ExitCode(), 0) << program.Output();
  }

  XServer x;
};

// The user closes the window 3 s after it showed, while the tank's macro
// spins: the program stops the run, the macro with it, and ends.
TEST_F(UnderX, ClosingTheWindowEndsTheProgramWhileAMacroNeverEnds) {
  Program program(kEndless, {"QT_QPA_PLATFORM=xcb"});
  const xcb_window_t window = Open(program);
  ASSERT_NE(window, 0u);
  std::this_thread::sleep_for(std::chrono::seconds(3));
  const auto closed = Clock::now();
  x.Close(window);
  ASSERT_TRUE(program.WaitEnd(10000)) << "still running 10 s after the window's close";
  std::printf("ended %lld ms after the window's close\n", MsSince(closed));
  EXPECT_EQ(program.ExitCode(), 0) << program.Output();
}

struct MacroCase {
  const char* name;
  uint32_t count;  // of the long macro's loop; 0: the macro that never ends
};
void PrintTo(const MacroCase& macro, std::ostream* out) { *out << macro.name; }

class WindowAnswers : public UnderX, public ::testing::WithParamInterface<MacroCase> {};

// While the macro runs (the long one takes some seconds, the endless one
// never ends) the window answers the window manager's pings at once, as a
// window that is not frozen does, while the user moves the mouse over the
// panel, clicks the tank and the push button, turns the wheel and presses
// the keys of the project's key map. A window manager calls a window that
// does not answer within 5 s frozen; here 2 s is the limit (more in a build
// with a sanitizer).
TEST_P(WindowAnswers, WhileAMacroRuns) {
  TempFolder folder;
  const std::string project = GetParam().count ? LongMacroPackage(folder, GetParam().count) : kEndless;
  Program program(project, {"QT_QPA_PLATFORM=xcb"});
  const xcb_window_t window = Open(program);
  ASSERT_NE(window, 0u);
  // Once it has answered first, which it does when it has started.
  ASSERT_GE(x.Ping(window, 30000), 0) << "the window never answered";
  long long slowest = 0;
  int pings = 0;
  const auto start = Clock::now();
  const std::string id = std::to_string(window);
  while (MsSince(start) < 6000) {
    // Over the panel, now and then a click or a key of the key map.
    std::vector<std::string> input = {"mousemove", "--window", id, std::to_string(300 + pings * 7 % 400),
                                      std::to_string(250 + pings * 13 % 300)};
    if (pings % 5 == 2) input.insert(input.end(), {"click", "1"});
    if (pings % 5 == 4) input.insert(input.end(), {"click", pings % 2 ? "4" : "5"});
    if (pings % 7 == 3) input.insert(input.end(), {"windowfocus", id, "key", pings % 2 ? "space" : "7"});
    ASSERT_TRUE(UserInput(input));
    const long long answer = x.Ping(window, 2000 * kSlower);
    ASSERT_GE(answer, 0) << "no answer to the ping within " << 2 * kSlower << " s, " << MsSince(start)
                         << " ms after the window showed"
                         << (program.WaitEnd(0) ? "; the program ended:\n" + program.Output() : std::string());
    slowest = std::max(slowest, answer);
    ++pings;
    std::this_thread::sleep_for(milliseconds(100));
  }
  std::printf("%d pings, the slowest answered in %lld ms\n", pings, slowest);
  End(program);
}

INSTANTIATE_TEST_SUITE_P(UnderX, WindowAnswers,
                         ::testing::Values(MacroCase{"Endless", 0}, MacroCase{"Long", 30000000}),
                         [](const auto& info) { return std::string(info.param.name); });

// The hang watchdog asks whether to stop the macro that runs over its time
// (5 s); the user's Yes stops it, and the simulation it held up goes on:
// the tank fills again, which its window shows.
TEST_F(UnderX, TheWatchdogAsksAboutTheMacroAndYesStopsIt) {
  Program program(kEndless, {"QT_QPA_PLATFORM=xcb"});
  const xcb_window_t window = Open(program);
  ASSERT_NE(window, 0u);
  const xcb_window_t box = x.WaitForWindow(program.Pid(), kBoxCaption, 30000, true);
  ASSERT_NE(box, 0u) << "the watchdog did not ask";
  // The panel is read around the box, which covers part of it.
  const XServer::Rect hole = x.Geometry(box);
  // Held up by the macro, the tank does not move.
  const std::vector<uint32_t> before = x.Pixels(window, hole);
  ASSERT_FALSE(before.empty());
  std::this_thread::sleep_for(milliseconds(500));
  EXPECT_TRUE(x.Pixels(window, hole) == before) << "the tank moves while the macro holds it up";
  // Yes is the box's default button: the user presses Return in it.
  ASSERT_TRUE(PressKey(box, "Return"));
  const auto answered = Clock::now();
  while (x.FindWindow(program.Pid(), kBoxCaption, true) && MsSince(answered) < 10000)
    std::this_thread::sleep_for(milliseconds(50));
  ASSERT_EQ(x.FindWindow(program.Pid(), kBoxCaption, true), 0u) << "the question stays";
  // The tank moves, well before the watchdog would ask again had the
  // answer been No (15 s).
  bool moves = false;
  while (!moves && MsSince(answered) < 10000) {
    std::this_thread::sleep_for(milliseconds(50));
    moves = x.Pixels(window, hole) != before;
  }
  EXPECT_TRUE(moves) << "the tank does not move once the macro was stopped";
  End(program);
}

}  // namespace
