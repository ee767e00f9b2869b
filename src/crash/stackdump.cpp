// Stack dumps of the calling thread, of other threads and of frames captured
// during a fault, and halting the other threads of a crashing process.
#include <atomic>
#include <cerrno>
#include <cstring>

#include "crash/crashreport.h"
#include "crash/internal/reporting.h"
#include "platform/sys/signals.h"
#include "platform/sys/stack.h"
#include "platform/sys/thread.h"

using bvcrash::Format;

namespace {

// Turns program counters into text through an SEH_Stack handler. DumpStack gets them from the
// calling thread directly, or from another thread within this wait limit, and DumpStackFrames
// resolves them and calls the handler in order: begin, entries, end. DumpOtherThreads repeats this
// with a new handler for each thread. SuspendOtherThreads reads no stacks; it parks threads that
// are no longer to run.
std::atomic<uint32_t> g_stack_wait_ms{10010};

}  // namespace

void SEH_Stack::OnBegin() { text += "Begin stack dump\n"; }

void SEH_Stack::OnEntry(uint64_t address, const std::string& module, const std::string& symbol) {
  text += Format("@[%.8llx] : dll=%s : fn=%s\n", static_cast<unsigned long long>(address), module.c_str(),
                 symbol.c_str());
}

void SEH_Stack::OnError(const std::string& message) { text += "ERROR : " + message + "\n"; }

void SEH_Stack::OnEnd() { text += "End stack dump\n"; }

void DumpStackFrames(SEH_Stack& handler, const uintptr_t* pcs, int count) {
  handler.OnBegin();
  bvsys::Symbolizer symbols;
  for (int i = 0; i < count; ++i) {
    if (pcs[i] == 0) continue;
    // From the second frame on, an address is a return address, which points just past its call
    // and can lie beyond the end of the calling function. The flag marks those frames.
    bvsys::SymbolInfo s = symbols.Resolve(pcs[i], i > 0);
    std::string module = s.module.empty() ? "<no module>" : s.module;
    std::string symbol;
    if (s.symbol.empty()) {
      symbol = "<no symbol>";
    } else {
      // The name is cut before the displacement is added, so the offset survives even for a very
      // long name.
      symbol = s.symbol.size() > 1023 ? s.symbol.substr(0, 1023) : s.symbol;
      if (s.displacement != 0)
        symbol = Format("%s + %llu bytes", symbol.c_str(), static_cast<unsigned long long>(s.displacement));
    }
    handler.OnEntry(pcs[i], module, symbol);
  }
  handler.OnEnd();
}

int DumpStack(SEH_Stack& handler, uint32_t thread_id, bool* timed_out) {
  if (timed_out) *timed_out = false;
  std::vector<uintptr_t> pcs;
  if (thread_id == 0 || thread_id == bvsys::GetCurrentThreadId()) {
    void* raw[bvsys::kMaxStackFrames];
    const int n = bvsys::CaptureStack(raw, bvsys::kMaxStackFrames);
    // Leave out this function's own frame.
    for (int i = 1; i < n; ++i) pcs.push_back(reinterpret_cast<uintptr_t>(raw[i]));
  } else if (!bvsys::CaptureThreadStack(thread_id, &pcs, g_stack_wait_ms.load(), timed_out)) {
    // A timeout can only be told apart when the caller passes `timed_out`; without it the result
    // is ESRCH.
    return timed_out && *timed_out ? ETIMEDOUT : ESRCH;
  }
  DumpStackFrames(handler, pcs.data(), static_cast<int>(pcs.size()));
  return 0;
}

void SetThreadStackWaitLimit(uint32_t ms) { g_stack_wait_ms = ms; }

void DumpOtherThreads(std::string& text) {
  const uint32_t me = bvsys::GetCurrentThreadId();
  for (uint32_t tid : bvsys::ListProcessThreads()) {
    if (tid == me) continue;
    text += Format("----- Thread 0x%.8x -----\n", tid);
    SEH_Stack handler;
    bool timed_out = false;
    if (DumpStack(handler, tid, &timed_out) != 0) {
      if (timed_out) {
        text += "Timeout\n";
        // Ends the whole dump, since every further silent thread would cost the full wait again:
        // twenty of them at the default limit would take over three minutes.
        return;
      }
      // A thread may have ended since the list was made, so the dump goes on with the next one.
      text += "Failed to read stack\n";
      continue;
    }
    text += handler.text;
  }
}

void SuspendOtherThreads(uint32_t keep) {
  const uint32_t me = bvsys::GetCurrentThreadId();
  // The interface thread ("Main") keeps running: it shows the prompt.
  uint32_t interface_thread = 0;
  // Only an entry without a task object counts, so a task that happens to be named "Main" is
  // halted like the others. When there is none, the id stays 0 and spares no thread.
  for (const TaskListEntry& e : TaskListSnapshotNoLock())
    if (!e.task && std::strcmp(e.name, "Main") == 0) interface_thread = e.thread_id;
  for (uint32_t tid : bvsys::ListProcessThreads()) {
    // In a crash, `me` is the reporter thread, which still has to send the report, and `keep` the
    // faulting thread, which waits for it and then ends the process. Parking either would leave
    // the process hanging.
    if (tid == me || tid == keep || tid == interface_thread) continue;
    bvsys::ParkThread(tid);
  }
}
