/*
 * Turns fatal signals into calls of one registered handler, stops threads for good on request, and
 * offers end requests as a pollable descriptor. The fault handler and the park signal are
 * process-wide, held in atomics that signal handlers and other threads can read, while the
 * alternate stack belongs to each thread, which must call PrepareSignalStack itself.
 */
#include "platform/sys/signals.h"

#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/signalfd.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/sys/stack.h"

namespace bvsys {

namespace {

std::atomic<FaultHandler> g_fault_handler{nullptr};
std::atomic<int> g_park_signal{0};

FaultKind KindOf(int sig, int code) {
  switch (sig) {
    case SIGSEGV: return FaultKind::kAccess;
    case SIGBUS: return FaultKind::kBus;
    case SIGILL: return FaultKind::kIllegalInstruction;
    case SIGFPE:
      if (code == FPE_INTDIV) return FaultKind::kIntDivideByZero;
      if (code == FPE_INTOVF) return FaultKind::kIntOverflow;
      return FaultKind::kFloat;
    default: return FaultKind::kAbort;
  }
}

void OnFaultSignal(int sig, siginfo_t* info, void* ucontext) {
  Fault fault{};
  fault.kind = KindOf(sig, info ? info->si_code : 0);
  fault.pc = PcFromSignalContext(ucontext);
  fault.address = (sig == SIGSEGV || sig == SIGBUS) && info ? reinterpret_cast<uintptr_t>(info->si_addr) : 0;
  if (FaultHandler handler = g_fault_handler.load()) handler(fault);
  // Back to the default action, which the signal meets when it comes again.
  signal(sig, SIG_DFL);
  // A faulting instruction runs again on return and faults anew, but an abort has no such
  // instruction, so it is raised here. The signal is blocked during its own handler and arrives
  // once that returns.
  if (sig == SIGABRT) raise(sig);
}

void OnParkSignal(int) { ParkForever(); }

struct AltStack {
  void* base = nullptr;
  size_t size = 0;
  ~AltStack() {
    if (!base) return;
    stack_t off{};
    off.ss_flags = SS_DISABLE;
    // The kernel must stop using the stack before its memory is unmapped.
    sigaltstack(&off, nullptr);
    munmap(base, size);
  }
};
thread_local AltStack t_alt_stack;

}  // namespace

bool InstallFaultHandler(FaultHandler handler) {
  // Stored before the signals are hooked, so that a fault arriving in between already finds it.
  g_fault_handler = handler;
  struct sigaction sa {};
  sa.sa_sigaction = &OnFaultSignal;
  // SA_ONSTACK lets the handler run after a stack overflow, when the normal stack has no room
  // left.
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&sa.sa_mask);
  bool ok = true;
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) {
    if (sigaction(sig, &sa, nullptr) != 0) ok = false;
  }
  return ok;
}

bool PrepareSignalStack() {
  if (t_alt_stack.base) return true;
  const size_t size = 64 * 1024 + static_cast<size_t>(SIGSTKSZ);
  void* base = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (base == MAP_FAILED) return false;
  stack_t ss{};
  ss.ss_sp = base;
  ss.ss_size = size;
  if (sigaltstack(&ss, nullptr) != 0) {
    munmap(base, size);
    return false;
  }
  t_alt_stack.base = base;
  t_alt_stack.size = size;
  return true;
}

bool InstallParkSignal() {
  if (g_park_signal.load() != 0) return true;
  const int sig = SIGRTMIN + 6;
  struct sigaction park {};
  park.sa_handler = &OnParkSignal;
  park.sa_flags = SA_ONSTACK;
  // With all signals blocked, a parked thread isn't made to run other handlers.
  sigfillset(&park.sa_mask);
  if (sigaction(sig, &park, nullptr) != 0) return false;
  // Published only after the handler is in place: the default action of a real-time signal would
  // end the process.
  g_park_signal = sig;
  return true;
}

bool ParkThread(uint32_t thread_id) {
  const int sig = g_park_signal.load();
  // True means the signal was sent, not that the thread has already stopped.
  return sig != 0 && ::syscall(SYS_tgkill, ::getpid(), static_cast<pid_t>(thread_id), sig) == 0;
}

void ParkForever() {
  for (;;) pause();
}

void WriteToStandardError(const char* text) {
  size_t n = std::strlen(text);
  while (n > 0) {
    const ssize_t w = ::write(2, text, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    // A write may take only part of the text; the loop goes on with the rest.
    text += w;
    n -= static_cast<size_t>(w);
  }
}

SignalSemaphore::SignalSemaphore() { sem_init(&sem_, 0, 0); }
SignalSemaphore::~SignalSemaphore() { sem_destroy(&sem_); }
void SignalSemaphore::Post() { sem_post(&sem_); }

void SignalSemaphore::Wait() {
  while (sem_wait(&sem_) != 0 && errno == EINTR) {
  }
}

bool SignalSemaphore::TryWait() { return sem_trywait(&sem_) == 0; }

int OpenEndRequestDescriptor() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGHUP);
  // The descriptor is made before the signals are blocked, so a failure leaves their delivery
  // unchanged.
  const int fd = ::signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
  if (fd < 0) return -1;
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  return fd;
}

bool WaitForEndRequest(int fd, uint32_t timeout_ms) {
  if (fd < 0) return false;
  pollfd pfd{fd, POLLIN, 0};
  // poll takes an int and waits without limit on a negative one: 0xFFFFFFFF would become -1, so it
  // is capped at 0x7FFFFFFF.
  const int wait = timeout_ms > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(timeout_ms);
  return ::poll(&pfd, 1, wait) == 1 && (pfd.revents & POLLIN) != 0;
}

bool TakeEndRequest(int fd) {
  // The descriptor does not block, so reading goes on until nothing is pending; several requests
  // count as one.
  bool taken = false;
  signalfd_siginfo info;
  while (::read(fd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) taken = true;
  return taken;
}

}  // namespace bvsys
