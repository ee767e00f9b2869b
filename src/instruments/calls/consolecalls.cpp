// The calls of "Console": consoles that macros open in the console pane,
// write text or bytes into, read back and colour, and memory consoles shown
// as addresses and bytes.
//
// A console made by AddText or AddMemory is owned by a handle wrapper whose
// handle the call answers; the console lives while that handle is reachable
// and retires to its manager when the wrapper goes. Every call that takes a
// console accepts the wrapper's handle and the console's own handle (the one
// GetDefault answers) alike; one that names no console of the open document
// does nothing and answers the zero of its result. Lines are addressed from
// the oldest line kept, -1 naming the final line.
//
// Every call runs under the console manager's lock, the lock the pane reads
// and edits consoles under; the handle registry's lock nests inside it.
#include <algorithm>
#include <cstdint>
#include <string>

#include "api/call.h"
#include "api/perform.h"
#include "base/text/convert.h"
#include "components/handles/wrappers.h"
#include "expression/values/cell.h"
#include "expression/values/types.h"
#include "expression/values/var.h"
#include "instruments/console/buffer.h"
#include "instruments/console/manager.h"

namespace bvapi {
namespace {

using bvcon::BvConsoleBuffer;
using bvcon::BvConsoleManager;
using ConsoleWrapper = BvHandleWrapperEx<BvConsoleBuffer>;

// The final line.
constexpr int32_t kFinalLine = -1;
// The most bytes a memory console is made with (64 MiB): a larger request
// is refused like an empty one rather than tried.
constexpr uint32_t kMostMemoryBytes = 1u << 26;

TimedLock* ConsoleLockOf(const Call&) {
  BvConsoleManager* manager = bvcon::CurrentConsoleManager();
  return manager ? &manager->GetLock() : nullptr;
}

constexpr Hold kConsoleHold{&ConsoleLockOf};

// The console argument i names, of the open document's consoles; null for
// anything else.
BvConsoleBuffer* ConsoleArg(const Call& call, int32_t i) {
  BvConsoleManager* manager = bvcon::CurrentConsoleManager();
  if (!manager) return nullptr;
  BvConsoleBuffer* console = HandleToWrapped<BvConsoleBuffer>(uint32_t(call.Unsigned(i)));
  return console && console->Manager() == manager ? console : nullptr;
}

// A line argument: 0xFFFFFFFF is the final line; an index past what a
// console can hold names no line.
int32_t LineArg(const Call& call, int32_t i) { return int32_t(uint32_t(call.Unsigned(i))); }

// A new console for the calling component, wrapped: the wrapper's handle,
// which also becomes the console's script handle.
uint32_t Wrap(BvConsoleBuffer* console) {
  auto* wrapper = new ConsoleWrapper(console);
  const uint32_t handle = wrapper->NewHandle();
  console->wrapperHandle = handle;
  console->SetScriptHandle(handle);
  return handle;
}

uint32_t CallerHandle(const Call& call) {
  const BvCmpnt* caller = call.Caller();
  return caller ? caller->GetHandle() : 0;
}

// (Name, UserWrite): a text console the user may type into when UserWrite
// is set.
BVE_Var& AddText(const Call& call) {
  BvConsoleManager* manager = bvcon::CurrentConsoleManager();
  if (!manager) return call.ReturnHandle(0);
  const uint32_t input = call.Bool(1) ? bvcon::kTextEntry : bvcon::kReadOnly;
  BvConsoleBuffer* console = manager->AddConsole(Utf8ToUtf16(call.Text(0)), CallerHandle(call), input);
  return call.ReturnHandle(Wrap(console));
}

// (Name, Bytes, BpL, Init, UserWrite): a memory console of Bytes / BpL lines
// of BpL bytes of Init (a remainder dropped; a line as long as the whole
// makes one line); handle 0 for no bytes or no line length.
BVE_Var& AddMemory(const Call& call) {
  const uint32_t bytes = uint32_t(call.Unsigned(1)), perLine = uint32_t(call.Unsigned(2));
  if (int32_t(bytes) <= 0 || int32_t(perLine) <= 0 || bytes > kMostMemoryBytes) return call.ReturnHandle(0);
  BvConsoleManager* manager = bvcon::CurrentConsoleManager();
  if (!manager) return call.ReturnHandle(0);
  const uint32_t input = call.Bool(4) ? bvcon::kMemoryEntry : bvcon::kReadOnly;
  BvConsoleBuffer* console = manager->AddConsole(Utf8ToUtf16(call.Text(0)), CallerHandle(call), input);
  console->SetMemMode(true);
  // Lines beyond what the console keeps would only push one another out.
  const uint32_t lines = uint32_t(std::min<uint64_t>(bytes / perLine, uint64_t(console->MaxBlocks()) * bvcon::kLinesPerBlock));
  console->AppendLines(lines, perLine, uint8_t(call.Unsigned(3)));
  return call.ReturnHandle(Wrap(console));
}

// (): the document's default console, by its own handle.
BVE_Var& GetDefault(const Call& call) {
  BvConsoleManager* manager = bvcon::CurrentConsoleManager();
  BvConsoleBuffer* console = manager && manager->GetCount() != 0 ? manager->GetAt(0) : nullptr;
  return call.ReturnHandle(console ? console->GetHandle() : 0);
}

// (ConsoleHandle, Name)
BVE_Var& Rename(const Call& call) {
  if (BvConsoleBuffer* console = ConsoleArg(call, 0)) console->Rename(Utf8ToUtf16(call.Text(1)));
  return call.ReturnVoid();
}

// (ConsoleHandle, Enable): addresses and bytes, or plain text.
BVE_Var& SetMemMode(const Call& call) {
  if (BvConsoleBuffer* console = ConsoleArg(call, 0)) console->SetMemMode(call.Bool(1));
  return call.ReturnVoid();
}

// (ConsoleHandle, RGB): the colour of what the user types from now on.
BVE_Var& SetInputRGB(const Call& call) {
  if (BvConsoleBuffer* console = ConsoleArg(call, 0)) console->SetInputRGB(uint32_t(call.Unsigned(1)));
  return call.ReturnVoid();
}

// (ConsoleHandle, RGB): the colour of what the calls write from now on.
BVE_Var& SetOutputRGB(const Call& call) {
  if (BvConsoleBuffer* console = ConsoleArg(call, 0)) console->SetOutputRGB(uint32_t(call.Unsigned(1)));
  return call.ReturnVoid();
}

// (ConsoleHandle, Text): appended to the final line, each line feed starting
// a new one.
BVE_Var& WriteText(const Call& call) {
  if (BvConsoleBuffer* console = ConsoleArg(call, 0)) console->WriteText(call.Text(1), 0, false);
  return call.ReturnVoid();
}

// (ConsoleHandle, Line): the line's bytes as a text; empty for no line.
BVE_Var& GetLineText(const Call& call) {
  std::string text;
  if (BvConsoleBuffer* console = ConsoleArg(call, 0)) console->GetLineText(LineArg(call, 1), text);
  return call.ReturnText(text);
}

// (ConsoleHandle, Line, Text): replaces an existing line; -1 the final one,
// made on an empty console.
BVE_Var& SetLineText(const Call& call) {
  if (BvConsoleBuffer* console = ConsoleArg(call, 0)) {
    const int32_t line = LineArg(call, 1);
    console->SetLineText(line, line == kFinalLine, call.Text(2));
  }
  return call.ReturnVoid();
}

// (ConsoleHandle, Line, Buffer, Offset, MaxBytes): copies up to MaxBytes of
// the line into Buffer from element Offset on, growing a resizable Buffer to
// hold them; never past the end of one that cannot grow. The bytes copied.
BVE_Var& GetLineBytes(const Call& call) {
  BvConsoleBuffer* console = ConsoleArg(call, 0);
  BVE_Cell* cell = call.Cell(2);
  if (!console || !cell || !cell->var) return call.ReturnU32(0);
  uint32_t length = 0;
  const uint8_t* bytes = console->GetLineData(LineArg(call, 1), length);
  if (!bytes) return call.ReturnU32(0);
  BVE_Var& buffer = *cell->var;
  if ((buffer.Flags() & (bve::kVarConst | bve::kVarEvaluated)) != 0) return call.ReturnU32(0);
  const uint64_t offset = uint32_t(call.Unsigned(3));
  const uint32_t wanted = std::min<uint32_t>(uint32_t(call.Unsigned(4)), length);
  const uint64_t first = cell->index + offset;
  if (offset + wanted >= buffer.GetElementCount() && buffer.IsResizable() && buffer.DimCount() != 0 &&
      offset + wanted + 1 <= UINT32_MAX)
    buffer.ResizeLastDimension(uint32_t(offset + wanted + 1));
  const uint64_t room = first < buffer.GetElementCount() ? buffer.GetElementCount() - first : 0;
  const uint32_t count = uint32_t(std::min<uint64_t>(wanted, room));
  const bool isFloat = bve::IsFloat(buffer.Type());
  for (uint32_t k = 0; k < count; ++k) {
    const uint32_t at = uint32_t(first + k);
    if (isFloat)
      buffer.SetElement(at, BVE_Value(double(bytes[k])));
    else
      buffer.SetElement(at, BVE_Value(uint32_t(bytes[k])));
  }
  if (count != 0) buffer.AddFlags(bve::kVarAssigned);
  return call.ReturnU32(count);
}

// (ConsoleHandle, Line, Data, Offset, MaxBytes): replaces the line (as
// SetLineText) with up to MaxBytes elements of Data from element Offset on,
// each taken as a byte.
BVE_Var& SetLineBytes(const Call& call) {
  BvConsoleBuffer* console = ConsoleArg(call, 0);
  const BVE_Cell* cell = call.Cell(2);
  if (!console || !cell || !cell->var) return call.ReturnVoid();
  const BVE_Var& data = *cell->var;
  const uint32_t stored = data.Buffer().Count();
  const uint64_t available =
      cell->index < stored ? std::min<uint64_t>(cell->GetElementCount(), stored - cell->index) : 0;
  const uint64_t offset = uint32_t(call.Unsigned(3));
  if (offset >= available) return call.ReturnVoid();
  const uint32_t count = uint32_t(std::min<uint64_t>(available - offset, uint32_t(call.Unsigned(4))));
  std::string bytes(count, '\0');
  for (uint32_t k = 0; k < count; ++k)
    bytes[k] = char(uint8_t(data.GetUnsigned(uint32_t(cell->index + offset + k), false)));
  const int32_t line = LineArg(call, 1);
  console->SetLineText(line, line == kFinalLine, bytes);
  return call.ReturnVoid();
}

// (ConsoleHandle): the lines kept.
BVE_Var& CountLines(const Call& call) {
  BvConsoleBuffer* console = ConsoleArg(call, 0);
  return call.ReturnU32(console ? console->CountLines() : 0);
}

// (ConsoleHandle): every line goes; colours, name and modes stay.
BVE_Var& ClearText(const Call& call) {
  if (BvConsoleBuffer* console = ConsoleArg(call, 0)) console->Clear();
  return call.ReturnVoid();
}

const PerformRegistrar kCalls{kConsoleHold, {
    {"Api_Console_AddText", &AddText},
    {"Api_Console_AddMemory", &AddMemory},
    {"Api_Console_GetDefault", &GetDefault},
    {"Api_Console_Rename", &Rename},
    {"Api_Console_SetMemMode", &SetMemMode},
    {"Api_Console_SetInputRGB", &SetInputRGB},
    {"Api_Console_SetOutputRGB", &SetOutputRGB},
    {"Api_Console_WriteText", &WriteText},
    {"Api_Console_GetLineText", &GetLineText},
    {"Api_Console_SetLineText", &SetLineText},
    {"Api_Console_GetLineBytes", &GetLineBytes},
    {"Api_Console_SetLineBytes", &SetLineBytes},
    {"Api_Console_CountLines", &CountLines},
    {"Api_Console_ClearText", &ClearText},
}};

}  // namespace
}  // namespace bvapi
