// Macros that use files: a controller's timer macro makes a ring with a
// writer and a monitored reader, a stream and an NVM image; the reader's
// "File"/"Changed" handler drains what the writer wrote. The monitor itself
// is shown on a stream whose file another program changes.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>

#include "api/fileobject.h"
#include "file_space.h"
#include "panel_calls.h"

namespace apitest {
namespace {

// The fixture adds a temporary file space to the panel calls, so the macros' File calls and the
// tests work on the same folders.
class FileMacros : public PanelCalls {
 protected:
  // As a member it is in place before SetUp runs and goes only after TearDown, so the folders
  // outlive whatever the fixture's own teardown still closes.
  ScopedFileSpace files_;
};

// One timer run does all the writing, and the reader's handler is started by the change alone. The
// numbers to follow: "hello" puts 5 bytes in a ring of 64, and the handler asks for up to 16 and
// gets 5.
TEST_F(FileMacros, AReaderMacroDrainsWhatTheWriterWrote) {
  CmpntText ctrl{"ctrl"};
  ctrl.events = {"System/Timer=OnTimer", "File/Changed=OnChanged"};
  ctrl.variables = {Variable("w", "handle"), Variable("r", "handle"), Variable("s", "handle"),
                    Variable("d", "handle"), Variable("n", "u32"),    Variable("k", "u32"),
                    Variable("b", "s16"),    Variable("got", "u32"),  Variable("buf", "u8[16]")};
  // Each macro ends with its Note, so a signal means that all the steps before it have run. In
  // OnTimer the reader is opened before the writer writes, so its monitor can see that write. The
  // length -1 stands for the whole text: "abc" gives k = 3.
  ctrl.macros = {
      Macro("OnTimer", {{"v", "u32"}}, "u32",
            Calc("w = ::File.Buffer.Create(\"feed\", 64, 1, 0)") + Calc("r = ::File.Buffer.Open(\"feed\", 0, 1)") +
                Calc("n = ::File.Buffer.WriteArray(w, \"hello\", 5)") + Calc("s = ::File.Create(\"log.txt\", 0, 0)") +
                Calc("k = ::File.WriteArray(s, \"abc\", -1)") + Calc("d = ::File.NVM.Create(\"nv\", 8)") +
                Calc("::File.NVM.WriteByte(d, 2, 7, 3)") + Calc("b = ::File.NVM.ReadByte(d, 3)") + Note("timer")),
      Macro("OnChanged", {}, "u32", Calc("got = ::File.Buffer.ReadArray(r, buf, 16, 0)") + Note("changed")),
  };
  Load({ctrl});
  BvCmpnt* controller = Find("panel.ctrl");
  ASSERT_NE(controller, nullptr);
  ASSERT_TRUE(Dispatcher().StartTimer(0, controller, 0, BVE_Var(bve::kTypeU32, BVE_Value(uint32_t(1)))));
  // The globals may be read only after this wait, since the macro sets them before it notes
  // "timer".
  ASSERT_TRUE(signals.WaitFor("timer"));
  EXPECT_EQ(Global(controller, L"n"), 5);
  EXPECT_EQ(Global(controller, L"k"), 3);
  EXPECT_EQ(Global(controller, L"b"), 7);
  EXPECT_EQ(TempFileSpace::Read(files_.space.project + "/log.txt"), "abc");
  // WriteByte(d, 2, 7, 3) sets three bytes from offset 2, so bytes 2, 3 and 4 of the 8 hold 7 and
  // the rest stay zero. The length must be given here, or the string would end at its first zero
  // byte.
  EXPECT_EQ(TempFileSpace::Read(files_.space.project + "/nv"), std::string("\0\0\7\7\7\0\0\0", 8));
  ASSERT_TRUE(signals.WaitFor("changed"));
  EXPECT_EQ(Global(controller, L"got"), 5);
}

// The monitor of a stream that may only read, with a callback of the test's.
struct Seen {
  // Guards the counters and the time, which the callback changes on the monitor's side while the
  // test waits.
  std::mutex mutex;
  std::condition_variable changed;
  int changes = 0, ends = 0, goes = 0;
  std::chrono::steady_clock::time_point last;
};
// Record is passed as a plain function and can capture nothing, so it finds the running test's
// Seen here. A test must install its own before it starts a monitor.
Seen* g_seen = nullptr;

// Counts by code: 1 is a change, 2 the end of the watch, and any other code counts as the object
// going. The notify wakes the test's wait, which checks the counters again under the same mutex.
bool Record(uint32_t, uint32_t code, bvapi::FileMonitorPacket&, const std::atomic<bool>*) {
  std::lock_guard<std::mutex> hold(g_seen->mutex);
  (code == 1 ? g_seen->changes : code == 2 ? g_seen->ends : g_seen->goes)++;
  g_seen->last = std::chrono::steady_clock::now();
  g_seen->changed.notify_all();
  return true;
}

TEST_F(FileMacros, TheMonitorSeesAChangeQuicklyAndEndsOnceTheFileGoes) {
  Seen seen;
  // Declared after seen, so it is undone first and g_seen does not outlast the object it points
  // to.
  testsupport::ScopedInstall install{g_seen, &seen};
  const std::string path = files_.space.project + "/watched.txt";
  TempFileSpace::Write(path, "start");
  bvapi::FileOpenRequest request;
  request.path = path;
  request.read = true;
  request.mode = bvapi::FileMode::Stream;
  const uint32_t h = bvapi::OpenFileObject(request);
  bvapi::BvFileObject* file = bvapi::BvFileObject::FromHandle(h);
  ASSERT_NE(file, nullptr);
  ASSERT_TRUE(file->HasMonitor());
  file->StartMonitor(&Record, std::make_unique<bvapi::FileMonitorPacket>());
  EXPECT_TRUE(file->MonitorArmed());
  // A second watch would report its own end and its own going, and the counts of 1 at the end of
  // the test would fail.
  file->StartMonitor(&Record, std::make_unique<bvapi::FileMonitorPacket>());  // armed once only

  // Taken before the file is opened, so the measured delay includes the write and the close.
  const auto written = std::chrono::steady_clock::now();
  {
    // Appending keeps "start" in place, and the end of this block closes the stream, which flushes
    // the text to the file before the wait.
    std::ofstream out(path, std::ios::app);
    out << " and more";
  }
  {
    std::unique_lock<std::mutex> hold(seen.mutex);
    // The predicate also covers a change recorded before the wait began, which would otherwise be
    // a missed wake-up. The 5 seconds only bound a failing run; the speed itself is checked next.
    ASSERT_TRUE(seen.changed.wait_for(hold, std::chrono::seconds(5), [&] { return seen.changes > 0; }));
    EXPECT_LT(seen.last - written, std::chrono::milliseconds(100));
  }
  ASSERT_EQ(::unlink(path.c_str()), 0);
  {
    std::unique_lock<std::mutex> hold(seen.mutex);
    ASSERT_TRUE(seen.changed.wait_for(hold, std::chrono::seconds(5), [&] { return seen.ends > 0; }));
  }
  EXPECT_FALSE(file->MonitorArmed());
  // After the delete the counters are read without the mutex, which holds only as long as no
  // callback runs once the destructor has returned.
  delete file;
  EXPECT_EQ(seen.ends, 1);
  EXPECT_EQ(seen.goes, 1);
}

// An object that goes while its watch runs stops its thread at once.
TEST_F(FileMacros, AWatchedObjectGoesWithoutWaitingForItsWatch) {
  Seen seen;
  testsupport::ScopedInstall install{g_seen, &seen};
  const std::string path = files_.space.project + "/ring";
  bvapi::FileOpenRequest request;
  request.path = path;
  // Nothing has made the file at this path, so the open has to create the ring itself.
  request.disposition = bvapi::FileDisposition::OpenAlways;
  request.read = true;
  request.mode = bvapi::FileMode::Buffer;
  request.size = 32;
  request.keepExisting = true;
  bvapi::BvFileObject* file = bvapi::BvFileObject::FromHandle(bvapi::OpenFileObject(request));
  ASSERT_NE(file, nullptr);
  file->StartMonitor(&Record, std::make_unique<bvapi::FileMonitorPacket>());
  const auto start = std::chrono::steady_clock::now();
  delete file;
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  EXPECT_EQ(seen.goes, 1);
  // Deleting the object is not the file going away, so the end code must not be reported.
  EXPECT_EQ(seen.ends, 0);
}

}  // namespace
}  // namespace apitest
