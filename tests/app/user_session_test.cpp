// The real program as a user drives it. Each test starts an X server of its
// own (Xvfb, with the openbox window manager when it is installed), starts
// belvor-scada on it and drives it with the keyboard's own events (XTest):
// what the program shows is read off the screen, what it tells the user in
// words from its log (--log). Every step waits for what it expects to see,
// up to a generous limit. Skipped where there is no Xvfb.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/sys/process.h"

// The X headers last: their macros clash with ordinary names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// How long one step may take on a loaded machine (the program's first
// start builds its fonts' caches and draws in software).
constexpr auto kStepLimit = std::chrono::seconds(90);
constexpr auto kPoll = std::chrono::milliseconds(20);

std::string InPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::stringstream folders(path ? path : "");
  for (std::string folder; std::getline(folders, folder, ':');) {
    const std::string candidate = folder + "/" + program;
    if (!folder.empty() && access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

// This process's environment with some names replaced (an entry "NAME="
// alone removes the name).
std::vector<std::string> EnvironmentWith(const std::vector<std::string>& changes) {
  std::vector<std::string> out;
  for (const std::string& entry : bvsys::CurrentEnvironment()) {
    const std::string name = entry.substr(0, entry.find('=') + 1);
    bool changed = false;
    for (const std::string& change : changes) changed = changed || change.starts_with(name);
    if (!changed) out.push_back(entry);
  }
  for (const std::string& change : changes)
    if (change.back() != '=') out.push_back(change);
  return out;
}

// A folder of the test's own, removed at the end.
struct TempFolder {
  TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "belvor-session-XXXXXX").string();
    EXPECT_NE(mkdtemp(pattern.data()), nullptr);
    path = pattern;
  }
  ~TempFolder() { fs::remove_all(path); }
  std::string path;
};

// A child process whose output is collected while the test waits.
class Child {
 public:
  bool Start(std::vector<std::string> argv, std::vector<std::string> environment) {
    bvsys::SpawnOptions options;
    options.argv = std::move(argv);
    options.environment = std::move(environment);
    options.inherit_environment = false;
    options.pipe_output = true;
    int error = 0;
    process_ = bvsys::Process::Spawn(options, &error);
    return process_ != nullptr;
  }
  // Takes what has arrived; true while the child runs.
  bool Pump() {
    if (!process_) return false;
    std::string piece;
    while (!closed_) {
      const auto state = process_->ReadOutput(piece, 0);
      if (state == bvsys::Process::Output::kData)
        output_ += piece;
      else if (state == bvsys::Process::Output::kEnded)
        closed_ = true;
      else
        break;
    }
    return !process_->Ended();
  }
  const std::string& Output() const { return output_; }
  bool Ended() { return !Pump(); }
  int ExitCode() const { return process_ ? process_->ExitCode() : -1; }
  void Stop() {
    if (process_) process_->Terminate();
  }
  ~Child() { Stop(); }

 private:
  std::unique_ptr<bvsys::Process> process_;
  std::string output_;
  bool closed_ = false;
};

// Waits until `done` holds, pumping the children; false after the limit.
bool WaitFor(const std::function<bool()>& done, std::vector<Child*> children = {}) {
  const auto end = Clock::now() + kStepLimit;
  for (;;) {
    for (Child* child : children) child->Pump();
    if (done()) return true;
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(kPoll);
  }
}

// A picture of part of the screen, as red, green and blue bytes.
struct Picture {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
  // The pixels for which `match` holds.
  int Count(const std::function<bool(int r, int g, int b)>& match) const {
    int count = 0;
    for (size_t i = 0; i + 2 < rgb.size(); i += 3) count += match(rgb[i], rgb[i + 1], rgb[i + 2]) ? 1 : 0;
    return count;
  }
};

// The tank's water, the push button's face while the pump runs, and its
// face while the pump is off (as the example's components colour them).
bool Water(int r, int g, int b) { return b > 200 && r < 90 && g > 120 && g < 185; }
bool PumpOn(int r, int g, int b) { return g > 160 && r < 90 && b < 90; }
bool PumpOff(int r, int g, int b) { return r > 170 && g < 100 && b < 100; }

// The X server of a test, its window manager, and the keyboard and screen
// as the test sees them.
class Session {
 public:
  ~Session() {
    if (display_) XCloseDisplay(display_);
  }

  // False when there is no Xvfb (the test is then skipped).
  bool Start() {
    const std::string xvfb = InPath("Xvfb");
    if (xvfb.empty()) return false;
    // The server picks a free display itself and says which.
    EXPECT_TRUE(server_.Start({xvfb, "-displayfd", "1", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"},
                              EnvironmentWith({})));
    EXPECT_TRUE(WaitFor([&] { return DisplayNumber() >= 0 || server_.Ended(); }, {&server_}))
        << server_.Output();
    if (DisplayNumber() < 0) return true;
    name_ = ":" + std::to_string(DisplayNumber());
    // Windows come and go while the test looks at them: a window gone by
    // the time a request reaches the server is no failure of the test.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    display_ = XOpenDisplay(name_.c_str());
    EXPECT_NE(display_, nullptr) << name_;
    int event = 0, error = 0, major = 0, minor = 0;
    EXPECT_TRUE(display_ && XTestQueryExtension(display_, &event, &error, &major, &minor));
    const std::string openbox = InPath("openbox");
    if (!openbox.empty() && display_) {
      // Its settings and caches in the test's own folder.
      EXPECT_TRUE(wm_.Start({openbox, "--sm-disable"},
                            EnvironmentWith({"DISPLAY=" + name_, "HOME=" + home_.path,
                                             "XDG_CONFIG_HOME=" + home_.path + "/config",
                                             "XDG_CACHE_HOME=" + home_.path + "/cache"})));
      const Atom check = XInternAtom(display_, "_NET_SUPPORTING_WM_CHECK", False);
      EXPECT_TRUE(WaitFor([&] { return HasProperty(DefaultRootWindow(display_), check); }, {&wm_}))
          << wm_.Output();
      managed_ = true;
    }
    return true;
  }
  bool Ready() const { return display_ != nullptr; }
  bool Managed() const { return managed_; }
  const std::string& Name() const { return name_; }
  Display* X() const { return display_; }

  // The viewable windows named `title`, smallest first.
  std::vector<Window> Windows(const std::string& title) {
    std::vector<Window> found;
    Collect(DefaultRootWindow(display_), title, found);
    std::sort(found.begin(), found.end(), [&](Window a, Window b) { return Area(a) < Area(b); });
    return found;
  }
  Window FirstWindow(const std::string& title) {
    const std::vector<Window> found = Windows(title);
    return found.empty() ? 0 : found.front();
  }

  // The window's rectangle on the screen (its client area).
  bool Rectangle(Window window, int& x, int& y, int& width, int& height) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display_, window, &attributes)) return false;
    Window child = 0;
    XTranslateCoordinates(display_, window, DefaultRootWindow(display_), 0, 0, &x, &y, &child);
    width = attributes.width;
    height = attributes.height;
    return true;
  }

  // What the screen shows of the window.
  Picture Grab(Window window) {
    Picture picture;
    int x = 0, y = 0, width = 0, height = 0;
    if (!Rectangle(window, x, y, width, height)) return picture;
    const int screenWidth = DisplayWidth(display_, DefaultScreen(display_));
    const int screenHeight = DisplayHeight(display_, DefaultScreen(display_));
    x = std::max(x, 0), y = std::max(y, 0);
    width = std::min(width, screenWidth - x), height = std::min(height, screenHeight - y);
    if (width <= 0 || height <= 0) return picture;
    XImage* image = XGetImage(display_, DefaultRootWindow(display_), x, y, width, height, AllPlanes, ZPixmap);
    if (!image) return picture;
    picture.width = width;
    picture.height = height;
    picture.rgb.reserve(size_t(width) * height * 3);
    for (int row = 0; row < height; ++row)
      for (int column = 0; column < width; ++column) {
        const unsigned long pixel = XGetPixel(image, column, row);
        picture.rgb.push_back(uint8_t(pixel >> 16));
        picture.rgb.push_back(uint8_t(pixel >> 8));
        picture.rgb.push_back(uint8_t(pixel));
      }
    XDestroyImage(image);
    return picture;
  }

  // Gives the window the keyboard, as a click on it would.
  bool Focus(Window window) {
    XRaiseWindow(display_, window);
    XSetInputFocus(display_, window, RevertToParent, CurrentTime);
    XSync(display_, False);
    return WaitFor([&] {
      Window focus = 0;
      int revert = 0;
      XGetInputFocus(display_, &focus, &revert);
      return focus == window;
    });
  }

  // A key pressed and released as the keyboard does, with modifiers held.
  void Key(KeySym key, std::vector<KeySym> modifiers = {}) {
    for (KeySym m : modifiers) XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, m), True, CurrentTime);
    const KeyCode code = XKeysymToKeycode(display_, key);
    XTestFakeKeyEvent(display_, code, True, CurrentTime);
    XTestFakeKeyEvent(display_, code, False, CurrentTime);
    for (auto m = modifiers.rbegin(); m != modifiers.rend(); ++m)
      XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, *m), False, CurrentTime);
    XSync(display_, False);
  }

  // A click of the left button at a point of the window.
  void Click(Window window, int x, int y) {
    int left = 0, top = 0, width = 0, height = 0;
    if (!Rectangle(window, left, top, width, height)) return;
    XTestFakeMotionEvent(display_, DefaultScreen(display_), left + x, top + y, CurrentTime);
    XTestFakeButtonEvent(display_, 1, True, CurrentTime);
    XTestFakeButtonEvent(display_, 1, False, CurrentTime);
    XSync(display_, False);
  }

  // Whether the window manager has the window maximised.
  bool Maximised(Window window) {
    const Atom state = XInternAtom(display_, "_NET_WM_STATE", False);
    const Atom vertical = XInternAtom(display_, "_NET_WM_STATE_MAXIMIZED_VERT", False);
    const Atom horizontal = XInternAtom(display_, "_NET_WM_STATE_MAXIMIZED_HORZ", False);
    bool v = false, h = false;
    for (Atom a : AtomList(window, state)) {
      v = v || a == vertical;
      h = h || a == horizontal;
    }
    return v && h;
  }

  // The frame's top edge on the screen: the window's top less its title bar.
  int FrameTop(Window window) {
    int x = 0, y = 0, width = 0, height = 0;
    if (!Rectangle(window, x, y, width, height)) return -1;
    const Atom extents = XInternAtom(display_, "_NET_FRAME_EXTENTS", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    int top = 0;
    if (XGetWindowProperty(display_, window, extents, 0, 4, False, XA_CARDINAL, &type, &format, &count, &after,
                           &data) == Success &&
        data) {
      if (count == 4) top = int(reinterpret_cast<long*>(data)[2]);
      XFree(data);
    }
    return y - top;
  }

 private:
  int DisplayNumber() const {
    std::stringstream lines(server_.Output());
    for (std::string line; std::getline(lines, line);)
      if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos && lines.good())
        return std::stoi(line);
    return -1;
  }
  bool HasProperty(Window window, Atom property) {
    int count = 0;
    Atom* atoms = XListProperties(display_, window, &count);
    bool has = false;
    for (int i = 0; i < count; ++i) has = has || atoms[i] == property;
    if (atoms) XFree(atoms);
    return has;
  }
  std::vector<Atom> AtomList(Window window, Atom property) {
    std::vector<Atom> atoms;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display_, window, property, 0, 64, False, XA_ATOM, &type, &format, &count, &after,
                           &data) == Success &&
        data) {
      for (unsigned long i = 0; i < count; ++i) atoms.push_back(reinterpret_cast<Atom*>(data)[i]);
      XFree(data);
    }
    return atoms;
  }
  long Area(Window window) {
    XWindowAttributes attributes;
    return XGetWindowAttributes(display_, window, &attributes) ? long(attributes.width) * attributes.height : 0;
  }
  void Collect(Window window, const std::string& title, std::vector<Window>& found) {
    char* name = nullptr;
    if (XFetchName(display_, window, &name) && name) {
      XWindowAttributes attributes;
      if (title == name && XGetWindowAttributes(display_, window, &attributes) &&
          attributes.map_state == IsViewable)
        found.push_back(window);
      XFree(name);
    }
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display_, window, &root, &parent, &children, &count)) return;
    for (unsigned int i = 0; i < count; ++i) Collect(children[i], title, found);
    if (children) XFree(children);
  }

  TempFolder home_;
  Child server_, wm_;
  std::string name_;
  Display* display_ = nullptr;
  bool managed_ = false;
};

// The program on the session's display, with a profile and a log of its own.
class Program {
 public:
  Program(Session& session, std::vector<std::string> args) : session_(session) {
    fs::create_directories(runtime_.path + "/xdg");
    fs::permissions(runtime_.path + "/xdg", fs::perms::owner_all, fs::perm_options::replace);
    std::vector<std::string> argv = {BELVOR_PROGRAM_PATH, "--log", LogPath()};
    argv.insert(argv.end(), args.begin(), args.end());
    EXPECT_TRUE(child_.Start(argv, EnvironmentWith({"DISPLAY=" + session.Name(), "QT_QPA_PLATFORM=xcb",
                                                    "WAYLAND_DISPLAY=", "BELVOR_REGISTRY_DIR=" + runtime_.path,
                                                    "XDG_RUNTIME_DIR=" + runtime_.path + "/xdg"})));
  }
  std::string LogPath() const { return runtime_.path + "/program.log"; }
  // The texts of the log's lines (after their time stamps), in order.
  std::vector<std::string> Log() const {
    std::vector<std::string> lines;
    std::ifstream in(LogPath());
    for (std::string line; std::getline(in, line);) {
      const size_t text = line.find("] : ");
      if (text != std::string::npos) lines.push_back(line.substr(text + 4));
    }
    return lines;
  }
  // Whether the log has a line starting with `start` after `after` lines.
  bool Logged(const std::string& start, size_t after = 0) const {
    const std::vector<std::string> lines = Log();
    for (size_t i = after; i < lines.size(); ++i)
      if (lines[i].starts_with(start)) return true;
    return false;
  }
  // Waits for `done`, failing early (false) when the program ends first.
  bool WaitFor(const std::function<bool()>& done) {
    return ::WaitFor([&] { return done() || child_.Ended(); }, {&child_}) && done();
  }
  // Waits for the program's end; its exit code, -1 when it went on.
  int WaitForEnd() { return ::WaitFor([&] { return child_.Ended(); }, {&child_}) ? child_.ExitCode() : -1; }
  Window WaitForWindow(const std::string& title) {
    Window found = 0;
    WaitFor([&] { return (found = session_.FirstWindow(title)) != 0; });
    return found;
  }
  const std::string& Output() const { return child_.Output(); }
  Child& Process() { return child_; }

 private:
  Session& session_;
  TempFolder runtime_;
  Child child_;
};

class UserSession : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!session_.Start()) GTEST_SKIP() << "needs Xvfb";
    ASSERT_TRUE(session_.Ready());
  }
  // The window manager puts the main window up maximised, its title bar on
  // the screen.
  void ExpectPlacedOnTheScreen(Window window) {
    if (!session_.Managed()) return;
    ASSERT_TRUE(WaitFor([&] { return session_.Maximised(window); })) << "the main window is not maximised";
    EXPECT_GE(session_.FrameTop(window), 0) << "the title bar lies above the screen";
  }
  Session session_;
};

// The example from the command line: F5, pressed with the focus in the
// panel's view, starts the run and the water rises;
// Space presses the push button through the key map (its face turns red,
// the pump stops); Ctrl+R empties the tank; Shift+F5 stops; Ctrl+Q ends the
// program with exit code 0.
TEST_F(UserSession, TheExampleRunsFromTheKeyboard) {
  Program program(session_, {BELVOR_EXAMPLE_PACKAGE});
  const Window frame = program.WaitForWindow("Tank filling");
  ASSERT_NE(frame, 0u) << program.Output();
  ASSERT_TRUE(program.WaitFor([&] { return program.Output().find("started") != std::string::npos; }))
      << program.Output();
  ExpectPlacedOnTheScreen(frame);
  ASSERT_TRUE(session_.Focus(frame));
  // The panel stands: an empty tank, the button's face green.
  ASSERT_TRUE(program.WaitFor([&] { return session_.Grab(frame).Count(PumpOn) > 50; })) << "no push button";
  EXPECT_EQ(session_.Grab(frame).Count(Water), 0);

  // The keys go from the panel's view, which a click gives the focus (an
  // empty spot left of the tank).
  int x = 0, y = 0, width = 0, height = 0;
  ASSERT_TRUE(session_.Rectangle(frame, x, y, width, height));
  session_.Click(frame, width / 6, height / 2);
  session_.Key(XK_F5);
  ASSERT_TRUE(program.WaitFor([&] { return program.Logged("Status: Running"); })) << program.Output();
  int water = 0;
  ASSERT_TRUE(program.WaitFor([&] { return (water = session_.Grab(frame).Count(Water)) > 0; }))
      << "the tank does not fill";
  ASSERT_TRUE(program.WaitFor([&] { return session_.Grab(frame).Count(Water) != water; }))
      << "the level does not change";

  session_.Key(XK_space);
  ASSERT_TRUE(program.WaitFor([&] {
    const Picture now = session_.Grab(frame);
    return now.Count(PumpOn) == 0 && now.Count(PumpOff) > 50;
  })) << "Space did not press the push button";
  session_.Key(XK_r, {XK_Control_L});
  ASSERT_TRUE(program.WaitFor([&] { return session_.Grab(frame).Count(Water) == 0; })) << "Ctrl+R left the water";

  const size_t before = program.Log().size();
  session_.Key(XK_F5, {XK_Shift_L});
  ASSERT_TRUE(program.WaitFor([&] { return program.Logged("Status: Ready", before); })) << program.Output();

  session_.Key(XK_q, {XK_Control_L});
  EXPECT_EQ(program.WaitForEnd(), 0) << program.Output();
}

// Without a project the start page shows in the maximised window; Ctrl+O
// opens the file dialog, Escape closes it, Ctrl+Q ends the program.
TEST_F(UserSession, TheStartPageOpensTheFileDialog) {
  Program program(session_, {});
  const Window frame = program.WaitForWindow("Belvor SCADA");
  ASSERT_NE(frame, 0u) << program.Output();
  ASSERT_TRUE(program.WaitFor([&] { return program.Output().find("started") != std::string::npos; }))
      << program.Output();
  ExpectPlacedOnTheScreen(frame);
  ASSERT_TRUE(session_.Focus(frame));
  session_.Key(XK_o, {XK_Control_L});
  const Window dialog = program.WaitForWindow("Open");
  ASSERT_NE(dialog, 0u) << "no file dialog";
  ASSERT_TRUE(session_.Focus(dialog));
  session_.Key(XK_Escape);
  ASSERT_TRUE(program.WaitFor([&] { return session_.FirstWindow("Open") == 0; })) << "the file dialog stays";
  ASSERT_TRUE(session_.Focus(frame));
  session_.Key(XK_q, {XK_Control_L});
  EXPECT_EQ(program.WaitForEnd(), 0) << program.Output();
}

// Tools, Options opens the Options dialog; Escape closes it and nothing of
// it is kept.
TEST_F(UserSession, TheToolsMenuOpensTheOptionsDialog) {
  Program program(session_, {});
  const Window frame = program.WaitForWindow("Belvor SCADA");
  ASSERT_NE(frame, 0u) << program.Output();
  ASSERT_TRUE(program.WaitFor([&] { return program.Output().find("started") != std::string::npos; }))
      << program.Output();
  ASSERT_TRUE(session_.Focus(frame));
  session_.Key(XK_t, {XK_Alt_L});
  session_.Key(XK_o);
  const Window dialog = program.WaitForWindow("Options");
  ASSERT_NE(dialog, 0u) << "no options dialog";
  ASSERT_TRUE(session_.Focus(dialog));
  session_.Key(XK_Escape);
  ASSERT_TRUE(program.WaitFor([&] { return session_.FirstWindow("Options") == 0; })) << "the dialog stays";
  ASSERT_TRUE(session_.Focus(frame));
  session_.Key(XK_q, {XK_Control_L});
  EXPECT_EQ(program.WaitForEnd(), 0) << program.Output();
}

// A package cut short: a message box names the file and says why, the
// command line is told too, and start-up ends with exit code 1 once the
// box is answered.
TEST_F(UserSession, ATruncatedPackageSaysWhy) {
  TempFolder folder;
  const std::string cut = folder.path + "/cut.bscada";
  {
    std::ifstream in(BELVOR_EXAMPLE_PACKAGE, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(bytes.size(), 100u);
    std::ofstream(cut, std::ios::binary) << bytes.substr(0, bytes.size() / 2);
  }
  Program program(session_, {cut});
  ASSERT_TRUE(program.WaitFor([&] { return program.Logged("MessageBox: "); })) << program.Output();
  std::string told;
  for (const std::string& line : program.Log())
    if (line.starts_with("MessageBox: ")) told = line;
  EXPECT_NE(told.find(cut), std::string::npos) << told;
  EXPECT_NE(told.find("not a readable project package"), std::string::npos) << told;
  // The box is on the screen: a window of the program's caption smaller
  // than the main window.
  Window box = 0;
  ASSERT_TRUE(program.WaitFor([&] {
    const std::vector<Window> windows = session_.Windows("Belvor SCADA");
    box = windows.empty() ? 0 : windows.front();
    int x = 0, y = 0, width = 0, height = 0;
    return box && session_.Rectangle(box, x, y, width, height) && width < 900 && height < 600;
  })) << "no message box on the screen";
  ASSERT_TRUE(session_.Focus(box));
  session_.Key(XK_Return);
  EXPECT_EQ(program.WaitForEnd(), 1) << program.Output();
  EXPECT_NE(program.Output().find("cannot open"), std::string::npos) << program.Output();
  EXPECT_NE(program.Output().find(cut), std::string::npos) << program.Output();
}

}  // namespace
