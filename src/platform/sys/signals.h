// Faults and signals: the handler that receives a thread's fault (an invalid
// access, an illegal instruction, an arithmetic fault, an abort), alternate
// signal stacks so that a stack overflow can still be handled, parking
// threads for good, and the few tools a fault handler may use.
//
// Everything a fault handler calls must be safe inside a signal handler: it
// must not allocate or take locks that the faulting thread may hold.
#pragma once

#include <semaphore.h>

#include <cstdint>

namespace bvsys {

enum class FaultKind {
  kAccess,              // invalid memory access (SIGSEGV)
  kBus,                 // bus error, a mapped file gone (SIGBUS)
  kIllegalInstruction,  // SIGILL
  kIntDivideByZero,     // SIGFPE, integer division by zero
  kIntOverflow,         // SIGFPE, integer overflow
  kFloat,               // SIGFPE, any other arithmetic fault
  kAbort,               // SIGABRT
};

struct Fault {
  FaultKind kind;
  uintptr_t pc;       // the faulting instruction; 0 when unknown
  uintptr_t address;  // the inaccessible address of an access or bus fault, else 0
};

// Runs on the faulting thread, inside the signal handler, on the thread's
// alternate stack when it has one. When it returns, the fault's signal is
// delivered again with the system's default action.
using FaultHandler = void (*)(const Fault& fault);

// Installs `handler` for every fault above. False when one of them could not
// be installed.
bool InstallFaultHandler(FaultHandler handler);

// Gives the calling thread an alternate signal stack of its own, released
// when the thread ends. Safe to call again.
bool PrepareSignalStack();

// Parking: a parked thread stops where it stands until the process ends.
// InstallParkSignal sets the handler up once; ParkThread asks a thread of this
// process to park (false when parking is not installed or the thread does
// not exist).
bool InstallParkSignal();
bool ParkThread(uint32_t thread_id);
// Stops the calling thread for good.
[[noreturn]] void ParkForever();

// Requests to end the program (SIGTERM, SIGINT, SIGHUP) as a descriptor
// that becomes readable when one arrives: the signals are blocked for the
// calling thread and every thread it starts afterwards, so call it before
// other threads start. -1 when it cannot be made (the signals then keep
// their default action).
int OpenEndRequestDescriptor();
// Takes the pending requests from the descriptor; true when there was one.
bool TakeEndRequest(int fd);
// Waits at most `timeout_ms` for a request on the descriptor, without
// taking it: true when one is there.
bool WaitForEndRequest(int fd, uint32_t timeout_ms);

// Writes a text to standard error without allocating.
void WriteToStandardError(const char* text);

// A semaphore that a fault handler may post and poll.
class SignalSemaphore {
 public:
  SignalSemaphore();
  ~SignalSemaphore();
  SignalSemaphore(const SignalSemaphore&) = delete;
  SignalSemaphore& operator=(const SignalSemaphore&) = delete;

  void Post();
  // Waits without limit.
  void Wait();
  // Takes a unit when one is there, without waiting.
  bool TryWait();

 private:
  sem_t sem_;
};

}  // namespace bvsys
