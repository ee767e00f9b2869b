// The per-thread engine cache.
//
// Compiling an expression resolves its names against an engine (BVE_Core):
// its global tables, its bound component and the variables it exposes. The
// compiling operations are not handed an engine on every call; a thread that
// wants its compiles to resolve against a particular engine installs it here
// and every compile on that thread looks it up. The same entry carries the
// sink to which C-text generation on that thread reports its errors.
//
// Installs and restores nest strictly per thread (usually through
// ThreadEngineScope). An install without an engine borrows the engine of the
// entry it displaces or, when there is none, has the cache create one; an
// engine the cache creates belongs to the entry (or, once displaced, to the
// save record) and is deleted with it. Engines handed in are never deleted
// by the cache.
//
// Each entry lives no longer than its thread: a thread that ends without
// restoring has its entry removed (and an engine the cache owns deleted)
// when it ends, and the entries are keyed by a per-thread number that is
// never handed out twice, so no thread ever sees another thread's engine.
// At exit every remaining entry is removed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class BVE_Core;

namespace bve {

// Where C-text generation reports its errors: the error code, the message
// text and the detail (usually the offending name; may be empty).
class CTextErrorSink {
 public:
  virtual ~CTextErrorSink() = default;
  virtual void ReportError(int32_t code, const std::wstring& message, const std::wstring& detail) = 0;
};

}  // namespace bve

// One thread's entry in the cache, and the record in which an install saves
// the entry it displaces. A new record is all zero. A record that owns its
// engine deletes it when destroyed or cleared; moving a record moves that
// ownership and leaves the source zero.
struct ThreadEngineEntry {
  // Holders of the current entry: an install starts it at 1, each acquire
  // adds 1.
  uint32_t uses = 0;
  // The engine compiles on this thread use; may be null.
  BVE_Core* engine = nullptr;
  // The engine was created by the cache and dies with this record.
  bool ownsEngine = false;
  // Where C-text errors of this thread are reported; may be null.
  bve::CTextErrorSink* sourceTrace = nullptr;

  ThreadEngineEntry() = default;
  ThreadEngineEntry(BVE_Core* e, bve::CTextErrorSink* trace) noexcept : engine(e), sourceTrace(trace) {}
  ThreadEngineEntry(const ThreadEngineEntry&) = delete;
  ThreadEngineEntry& operator=(const ThreadEngineEntry&) = delete;
  ThreadEngineEntry(ThreadEngineEntry&& other) noexcept;
  ThreadEngineEntry& operator=(ThreadEngineEntry&& other) noexcept;
  ~ThreadEngineEntry();

  // Deletes an owned engine and zeroes the record.
  void Clear() noexcept;
};

// Saves the calling thread's entry in `save` and makes `engine` and `trace`
// current. A null trace keeps the displaced entry's trace; a null engine
// borrows the displaced entry's engine, or, on a thread without an entry,
// has the cache create an engine (reset with no component) that the entry
// owns. When creating the engine fails, the thread's entry is as before and
// the exception propagates.
void ThreadEngine_Install(BVE_Core* engine, bve::CTextErrorSink* trace, ThreadEngineEntry& save);
// Undoes one install: puts the saved entry back, or removes the thread's
// entry when nothing was saved. Does nothing on a thread without an entry.
void ThreadEngine_Restore(ThreadEngineEntry& save);
// The calling thread's engine, null when the thread has no entry.
BVE_Core* ThreadEngine_Current();
// The calling thread's error sink, null when none.
bve::CTextErrorSink* ThreadEngine_SourceTrace();
// Finds or creates the thread's entry (a new entry takes the given engine
// and trace), creates an owned engine (reset with no component, variable
// initialisers run) when the entry has none, and counts one more holder.
void ThreadEngine_Acquire(BVE_Core* engine, bve::CTextErrorSink* trace);
// Counts one holder less; the entry goes when none is left.
void ThreadEngine_Release();

// Installs an engine and an error sink for the calling thread for its
// lifetime.
class ThreadEngineScope {
 public:
  explicit ThreadEngineScope(BVE_Core* engine = nullptr, bve::CTextErrorSink* trace = nullptr);
  ~ThreadEngineScope();
  ThreadEngineScope(const ThreadEngineScope&) = delete;
  ThreadEngineScope& operator=(const ThreadEngineScope&) = delete;

 private:
  // The entry this scope displaced.
  ThreadEngineEntry saved_;
};

namespace bve {

class MacroDefinition;

// The record of the macro whose icons the calling thread compiles now: its
// position in an engine's table of macros (`table`), the one a lookup of
// the macro's name answers while the table's version is `version`. A
// statement that names a parameter or local of its own macro takes that
// record rather than look the macro's name up again. Set by the flowchart
// compile for each macro it compiles; no macro when `owner` is null.
struct OwnMacroRecord {
  const MacroDefinition* owner = nullptr;
  const void* table = nullptr;
  uint64_t version = 0;
  size_t index = 0;
};
inline thread_local OwnMacroRecord t_ownMacroRecord;

// Makes the engines the cache creates; the default makes a plain BVE_Core.
using ThreadEngineMaker = BVE_Core* (*)();
// Sets the maker (null: the default) and returns the previous one.
ThreadEngineMaker SetThreadEngineMaker(ThreadEngineMaker maker);

// Removes every entry of every thread, deleting each engine the cache owns,
// and empties the node pool. Runs at exit; the cache stays usable.
void ThreadEngineCleanUp() noexcept;

struct ThreadEngineCacheState {
  int entries = 0;
  int pooledNodes = 0;
};
ThreadEngineCacheState GetThreadEngineCacheState();

}  // namespace bve
