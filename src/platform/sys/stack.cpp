/*
 * Captures stacks of the calling thread or of another one, and turns code addresses into module
 * and function names. For another thread, CaptureThreadStack names it in a shared slot and signals
 * it; the handler there fills the slot and posts a semaphore. Symbolizer works apart from this: it
 * finds the module loaded at an address, reads that file's symbols once, and asks the dynamic
 * linker when they give no match.
 */
#include "platform/sys/stack.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <elf.h>
#include <execinfo.h>
#include <fcntl.h>
#include <link.h>
#include <semaphore.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "platform/sys/folders.h"
#include "platform/sys/thread.h"

namespace bvsys {

void PrepareStackCapture() {
  // The first backtrace loads the unwinder library (which allocates).
  void* pcs[4];
  backtrace(pcs, 4);
}

int CaptureStack(void** pcs, int max) {
  if (max <= 0) return 0;
  return backtrace(pcs, max);
}

uintptr_t PcFromSignalContext(const void* ucontext) {
  if (!ucontext) return 0;
  const auto* uc = static_cast<const ucontext_t*>(ucontext);
#if defined(__x86_64__)
  return static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__i386__)
  return static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_EIP]);
#elif defined(__aarch64__)
  return static_cast<uintptr_t>(uc->uc_mcontext.pc);
#else
  (void)uc;
  return 0;
#endif
}

// With the frames {handler, trampoline, pc, caller} and a count of 4, the match is at index 2; two
// frames move to the front and 2 is returned. The regions may overlap, hence memmove. A `pc` of 0
// leaves the stack as it is.
int TrimToSignalPc(void** pcs, int count, uintptr_t pc) {
  if (pc == 0 || count <= 0) return count;
  for (int i = 0; i < count; ++i) {
    if (reinterpret_cast<uintptr_t>(pcs[i]) == pc) {
      std::memmove(pcs, pcs + i, static_cast<size_t>(count - i) * sizeof *pcs);
      return count - i;
    }
  }
  pcs[0] = reinterpret_cast<void*>(pc);
  return count;
}

// ---- Stacks of other threads --------------------------------------------------------

namespace {

// The single mailbox between the asking thread and the signal handler. A nonzero `target` is an
// open request for that thread; zero means answered, withdrawn or idle. It is static because the
// handler must not allocate.
struct CaptureSlot {
  std::atomic<pid_t> target{0};
  void* pcs[kMaxStackFrames];
  std::atomic<int> count{0};
  sem_t done;
};

CaptureSlot g_slot;
std::mutex g_capture_mutex;
int g_capture_signal = 0;

void OnCaptureSignal(int, siginfo_t*, void* ucontext) {
  // The interrupted code may be about to read errno, so the handler must leave it as it was.
  const int saved_errno = errno;
  // A signal that arrives after its request was withdrawn finds another target or zero and leaves
  // the slot alone.
  if (g_slot.target.load() == static_cast<pid_t>(GetCurrentThreadId())) {
    int n = backtrace(g_slot.pcs, kMaxStackFrames);
    n = TrimToSignalPc(g_slot.pcs, n, PcFromSignalContext(ucontext));
    // The order matters: the count is stored before `target` is cleared, so whoever sees the
    // cleared target can rely on the result, and the post comes last to wake the waiter.
    g_slot.count.store(n);
    g_slot.target.store(0);
    sem_post(&g_slot.done);
  }
  errno = saved_errno;
}

void InstallCaptureHandler() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Loading the unwinder allocates, so it must happen here and not first inside the handler,
    // where the interrupted thread may hold the allocator's lock.
    PrepareStackCapture();
    sem_init(&g_slot.done, 0, 0);
    g_capture_signal = SIGRTMIN + 5;
    struct sigaction sa {};
    sa.sa_sigaction = &OnCaptureSignal;
    // SA_RESTART resumes many interrupted system calls, so the captured thread is disturbed less.
    sa.sa_flags = SA_SIGINFO | SA_RESTART | SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    sigaction(g_capture_signal, &sa, nullptr);
  });
}

}  // namespace

bool CaptureThreadStack(uint32_t thread_id, std::vector<uintptr_t>* pcs, uint32_t timeout_ms,
                        bool* timed_out) {
  if (timed_out) *timed_out = false;
  if (pcs) pcs->clear();
  InstallCaptureHandler();
  // There is one slot, so captures run one at a time.
  std::lock_guard<std::mutex> lock(g_capture_mutex);
  // Drains leftover posts, which would otherwise end the wait below before this request is
  // answered.
  while (sem_trywait(&g_slot.done) == 0) {
  }
  g_slot.count.store(0);
  // Must be set before the signal is sent, or the handler would not recognise its thread and would
  // not answer.
  g_slot.target.store(static_cast<pid_t>(thread_id));
  if (::syscall(SYS_tgkill, ::getpid(), static_cast<pid_t>(thread_id), g_capture_signal) != 0) {
    g_slot.target.store(0);
    return false;
  }
  timespec until{};
  // sem_timedwait takes an absolute time on the real-time clock, not a duration.
  clock_gettime(CLOCK_REALTIME, &until);
  until.tv_sec += timeout_ms / 1000;
  // For 2500 ms at a tv_nsec of 700000000, two seconds are added and the nanoseconds reach
  // 1200000000; the carry makes that a third second and 200000000.
  until.tv_nsec += static_cast<long>(timeout_ms % 1000) * 1000000L;
  if (until.tv_nsec >= 1000000000L) {
    until.tv_sec += 1;
    until.tv_nsec -= 1000000000L;
  }
  int rc;
  while ((rc = sem_timedwait(&g_slot.done, &until)) != 0 && errno == EINTR) {
  }
  if (rc != 0) {
    // Withdraw the request; a handler that runs later writes nothing.
    pid_t expected = static_cast<pid_t>(thread_id);
    // Settles the race between timeout and answer. If `target` still holds the id, the request is
    // withdrawn; if the handler has already cleared it, the exchange fails and its post is waited
    // for, so the result is used.
    if (g_slot.target.compare_exchange_strong(expected, 0)) {
      if (timed_out) *timed_out = true;
      return false;
    }
    // It answered just now.
    sem_wait(&g_slot.done);
  }
  const int n = g_slot.count.load();
  if (pcs)
    for (int i = 0; i < n; ++i) pcs->push_back(reinterpret_cast<uintptr_t>(g_slot.pcs[i]));
  return true;
}

std::vector<uint32_t> ListProcessThreads() {
  std::vector<uint32_t> ids;
  for (const std::string& name : ListFolder("/proc/self/task")) {
    char* end = nullptr;
    // Only names that are wholly a number above zero are taken as thread ids.
    const unsigned long id = std::strtoul(name.c_str(), &end, 10);
    if (end && *end == '\0' && !name.empty() && id > 0) ids.push_back(static_cast<uint32_t>(id));
  }
  return ids;
}

// ---- Symbols ---------------------------------------------------------------------------

std::string Demangle(const char* name) {
  if (!name) return {};
  int status = 0;
  char* d = abi::__cxa_demangle(name, nullptr, nullptr, &status);
  if (status == 0 && d) {
    std::string out = d;
    std::free(d);
    return out;
  }
  std::free(d);
  return name;
}

std::vector<FunctionSymbol> ReadFunctionSymbols(const std::string& path) {
  std::vector<FunctionSymbol> out;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return out;
  struct stat st {};
  // The file must hold at least a whole ELF header, since that much is copied without a further
  // check.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < static_cast<off_t>(sizeof(Elf64_Ehdr))) {
    ::close(fd);
    return out;
  }
  const size_t size = static_cast<size_t>(st.st_size);
  void* map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  ::close(fd);
  if (map == MAP_FAILED) return out;
  const auto* base = static_cast<const unsigned char*>(map);
  // Compares without adding, as a sum of two values from the file could wrap. With a size of 100,
  // offset 90 and length 20 fail because only 10 bytes remain.
  auto in_file = [size](uint64_t off, uint64_t len) { return off <= size && len <= size - off; };

  Elf64_Ehdr eh;
  std::memcpy(&eh, base, sizeof eh);
  const bool elf64 = std::memcmp(eh.e_ident, ELFMAG, SELFMAG) == 0 && eh.e_ident[EI_CLASS] == ELFCLASS64;
  if (elf64 && eh.e_shentsize == sizeof(Elf64_Shdr) && eh.e_shnum > 0 &&
      in_file(eh.e_shoff, static_cast<uint64_t>(eh.e_shnum) * sizeof(Elf64_Shdr))) {
    std::vector<Elf64_Shdr> sh(eh.e_shnum);
    std::memcpy(sh.data(), base + eh.e_shoff, sh.size() * sizeof(Elf64_Shdr));
    // The full symbol table when present, else the dynamic one.
    int chosen = -1;
    // The outer loop goes by table type, so a full table wins even when the dynamic one comes
    // first in the file.
    for (int want : {SHT_SYMTAB, SHT_DYNSYM}) {
      for (size_t i = 0; i < sh.size() && chosen < 0; ++i)
        if (sh[i].sh_type == static_cast<uint32_t>(want)) chosen = static_cast<int>(i);
      if (chosen >= 0) break;
    }
    if (chosen >= 0) {
      const Elf64_Shdr& sym = sh[static_cast<size_t>(chosen)];
      if (sym.sh_entsize == sizeof(Elf64_Sym) && in_file(sym.sh_offset, sym.sh_size) &&
          sym.sh_link < sh.size()) {
        const Elf64_Shdr& str = sh[sym.sh_link];
        if (in_file(str.sh_offset, str.sh_size)) {
          const char* strings = reinterpret_cast<const char*>(base + str.sh_offset);
          const size_t count = sym.sh_size / sizeof(Elf64_Sym);
          for (size_t k = 0; k < count; ++k) {
            Elf64_Sym s;
            std::memcpy(&s, base + sym.sh_offset + k * sizeof(Elf64_Sym), sizeof s);
            // Keeps only functions defined in this file; imported ones have no section and no
            // address here.
            if (ELF64_ST_TYPE(s.st_info) != STT_FUNC || s.st_shndx == SHN_UNDEF || s.st_value == 0) continue;
            if (s.st_name >= str.sh_size) continue;
            // The length is bounded by the string table's end, so a name without a terminator
            // can't run past it.
            const size_t len = strnlen(strings + s.st_name, str.sh_size - s.st_name);
            out.push_back(FunctionSymbol{static_cast<uintptr_t>(s.st_value),
                                         static_cast<uintptr_t>(s.st_size),
                                         std::string(strings + s.st_name, len)});
          }
        }
      }
    }
  }
  ::munmap(map, size);
  std::sort(out.begin(), out.end(),
            [](const FunctionSymbol& a, const FunctionSymbol& b) { return a.value < b.value; });
  return out;
}

namespace {

struct ModuleHit {
  uintptr_t address;
  bool found = false;
  std::string name;
  uintptr_t bias = 0;
};

// Called once per loaded module; returning 1 ends the iteration. The bias is what turns a run-time
// address into the file's own address.
int FindModule(dl_phdr_info* info, size_t, void* data) {
  auto* hit = static_cast<ModuleHit*>(data);
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& ph = info->dlpi_phdr[i];
    if (ph.p_type != PT_LOAD) continue;
    const uintptr_t start = info->dlpi_addr + ph.p_vaddr;
    if (hit->address >= start && hit->address < start + ph.p_memsz) {
      hit->found = true;
      hit->name = info->dlpi_name ? info->dlpi_name : "";
      hit->bias = info->dlpi_addr;
      return 1;
    }
  }
  return 0;
}

std::string SelfPath() {
  char buf[4096];
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  // readlink does not terminate the text; one byte of the buffer was kept back for this.
  buf[n] = '\0';
  return buf;
}

std::string FileName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

// Symbol tables by module path. An empty result is kept too, so a file that can't be read is not
// tried again.
struct Symbolizer::Impl {
  std::map<std::string, std::vector<FunctionSymbol>> tables;
};

Symbolizer::Symbolizer() : impl_(new Impl) {}
Symbolizer::~Symbolizer() { delete impl_; }

SymbolInfo Symbolizer::Resolve(uintptr_t address, bool return_address) {
  SymbolInfo info;
  // A call at the very end of a function returns to the byte after it. For a function at 0x1000 of
  // size 0x20 the return address is 0x1020, possibly the next function's start; probing 0x101F
  // finds the caller, while the displacement is still counted from the address itself, 0x20.
  const uintptr_t probe = return_address && address > 0 ? address - 1 : address;
  ModuleHit hit;
  hit.address = probe;
  dl_iterate_phdr(&FindModule, &hit);
  if (hit.found) {
    // The main program is listed with an empty name, so its path comes from the process link.
    const std::string path = hit.name.empty() ? SelfPath() : hit.name;
    info.module = FileName(path);
    auto it = impl_->tables.find(path);
    if (it == impl_->tables.end()) it = impl_->tables.emplace(path, ReadFunctionSymbols(path)).first;
    const std::vector<FunctionSymbol>& table = it->second;
    const uintptr_t offset = probe - hit.bias;
    // Finds the first symbol that starts beyond the offset; candidates lie before it, and the loop
    // steps back from there.
    auto after = std::upper_bound(table.begin(), table.end(), offset,
                                  [](uintptr_t off, const FunctionSymbol& s) { return off < s.value; });
    // Several symbols may share an address; any one that covers the offset will do.
    for (auto s = after; s != table.begin();) {
      --s;
      // A symbol of size 0 counts as one byte, so it matches only its exact start.
      if (s->value + std::max<uintptr_t>(s->size, 1) > offset) {
        info.symbol = Demangle(s->name.c_str());
        info.displacement = address - (s->value + hit.bias);
        return info;
      }
      // Bounds the search: after more than 8 steps back, it gives up at a symbol that starts below
      // the offset.
      if (s->value < offset && after - s > 8) break;
    }
  }
  // Reached when no table entry covers the address; the dynamic linker's nearest exported symbol
  // is used, if it has one.
  Dl_info dl{};
  if (dladdr(reinterpret_cast<void*>(probe), &dl) != 0) {
    if (info.module.empty() && dl.dli_fname) info.module = FileName(dl.dli_fname);
    if (dl.dli_sname && dl.dli_saddr) {
      info.symbol = Demangle(dl.dli_sname);
      info.displacement = address - reinterpret_cast<uintptr_t>(dl.dli_saddr);
    }
  }
  return info;
}

}  // namespace bvsys
