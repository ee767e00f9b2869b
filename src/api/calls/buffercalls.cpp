// The calls of "File.Buffer" (a file as a circular buffer: one writer,
// readers that drain it and may be told when it moves) and "File.NVM" (a
// file as a fixed-size memory image read and written at addresses), on the
// file objects of api/fileobject.h.
#include <memory>
#include <string>

#include "api/call.h"
#include "api/fileobject.h"
#include "api/filespace.h"
#include "api/internal/filearrays.h"
#include "api/perform.h"
#include "base/text/convert.h"
#include "expression/values/exception.h"
#include "expression/values/types.h"
#include "uiseam/texts.h"

namespace bvapi {

std::wstring ResolveCallName(const Call& call, int32_t i, const BvCmpnt* component, bool makeRelative,
                             bool useHandle);
void ArmMonitor(const Call& call, uint32_t handle);

namespace {

BVE_Var& ReturnS16(const Call& call, int32_t value) {
  call.Result() = BVE_Var(bve::kTypeS16, BVE_Value(value));
  return call.Result();
}

// The request for the name of argument 0: a package resource of that name
// (for a handle that cannot write), else the allowed path.
FileOpenRequest Request(const Call& call, bool write) {
  FileOpenRequest request;
  request.name = Utf8ToUtf16(call.Text(0));
  request.read = !write;
  request.write = write;
  std::string bytes;
  if (write || !Files().FindResource(request.name, bytes)) {
    const std::wstring resolved = ResolveCallName(call, 0, call.Caller(), false, true);
    if (!IsComponentReference(resolved))
      request.path = AllowedPath(resolved, write ? FileAccess::Write : FileAccess::Read);
  }
  return request;
}

// (Filename, Write, Monitor): a missing file is made (and removed again
// when the open fails).
BVE_Var& BufferOpen(const Call& call) {
  const bool write = call.Bool(1);
  FileOpenRequest request = Request(call, write);
  request.disposition = FileDisposition::OpenAlways;
  request.mode = FileMode::Buffer;
  const uint32_t handle = OpenFileObject(request);
  if (call.Bool(2)) ArmMonitor(call, handle);
  return call.ReturnHandle(handle);
}

// (Filename, Bytes, Write, Monitor): a writer makes the ring afresh; a
// reader keeps what the file holds and lengthens it to the ring when it is
// shorter, so that no data are lost to a handle that cannot write them.
BVE_Var& BufferCreate(const Call& call) {
  const uint32_t bytes = uint32_t(call.Unsigned(1));
  if (bytes == 0) return call.ReturnHandle(0);
  const bool write = call.Bool(2);
  FileOpenRequest request = Request(call, write);
  request.disposition = write ? FileDisposition::CreateAlways : FileDisposition::OpenAlways;
  request.keepExisting = !write;
  request.mode = FileMode::Buffer;
  request.size = bytes;
  const uint32_t handle = OpenFileObject(request);
  if (!write && call.Bool(3)) ArmMonitor(call, handle);
  return call.ReturnHandle(handle);
}

// (FileHandle, Timeout): the byte, or -1 when none came in time.
BVE_Var& BufferReadByte(const Call& call) {
  uint8_t byte = 0;
  if (FileReadWait(call.Handle(0), &byte, 1, uint32_t(call.Unsigned(1))) != 1) return ReturnS16(call, -1);
  return ReturnS16(call, byte);
}

// (FileHandle, Data)
BVE_Var& BufferWriteByte(const Call& call) {
  const uint8_t byte = uint8_t(call.Unsigned(1));
  return call.ReturnBool(FileWrite(call.Handle(0), &byte, 1) == 1);
}

// (FileHandle, Buffer, Elements, Timeout)
BVE_Var& BufferReadBytes(const Call& call) {
  const ArrayBytes array = ArrayArg(call, 1, call.Unsigned(2), false, true);
  if (!array) return call.ReturnU32(0);
  const uint32_t got = FileReadWait(call.Handle(0), array.data, array.count * array.width, uint32_t(call.Unsigned(3)));
  if (got) array.var->AddFlags(bve::kVarAssigned);
  return call.ReturnU32(got / array.width);
}

// (FileHandle, Data, Elements): a text counts its whole array.
BVE_Var& BufferWriteBytes(const Call& call) {
  const ArrayBytes array = ArrayArg(call, 1, call.Unsigned(2), false, false);
  if (!array) return call.ReturnU32(0);
  return call.ReturnU32(FileWrite(call.Handle(0), array.data, array.count * array.width) / array.width);
}

// (Filename): an existing image, kept as it is; a missing file gives 0.
BVE_Var& NvmOpen(const Call& call) {
  FileOpenRequest request = Request(call, true);
  request.read = true;
  request.disposition = FileDisposition::OpenExisting;
  request.mode = FileMode::Nvm;
  return call.ReturnHandle(OpenFileObject(request));
}

// (Filename, Bytes): an image of Bytes zeros, at most the growth limit.
BVE_Var& NvmCreate(const Call& call) {
  FileOpenRequest request = Request(call, true);
  request.read = true;
  request.disposition = FileDisposition::CreateAlways;
  request.mode = FileMode::Nvm;
  request.size = uint32_t(call.Unsigned(1));
  if (request.size == FileOpenRequest::kSizeFromFile || request.size > Files().GrowthLimit())
    return call.ReturnHandle(0);
  return call.ReturnHandle(OpenFileObject(request));
}

// (FileHandle, Address)
BVE_Var& NvmReadByte(const Call& call) {
  uint8_t byte = 0;
  if (FileNvmRead(call.Handle(0), uint32_t(call.Unsigned(1)), &byte, 1) != 1) return ReturnS16(call, -1);
  return ReturnS16(call, byte);
}

// (FileHandle, Address, Data, Count): Count is read whole, not cut to 8 bits.
BVE_Var& NvmWriteByte(const Call& call) {
  FileNvmFill(call.Handle(0), uint32_t(call.Unsigned(1)), uint8_t(call.Unsigned(2)), uint32_t(call.Unsigned(3)));
  return call.ReturnU32(0);
}

// (FileHandle, Address, Buffer, Elements)
BVE_Var& NvmReadBytes(const Call& call) {
  const ArrayBytes array = ArrayArg(call, 2, call.Unsigned(3), false, true);
  if (!array) return call.ReturnU32(0);
  const uint32_t got = FileNvmRead(call.Handle(0), uint32_t(call.Unsigned(1)), array.data, array.count * array.width);
  if (got) array.var->AddFlags(bve::kVarAssigned);
  return call.ReturnU32(got / array.width);
}

// (FileHandle, Address, Data, Elements)
BVE_Var& NvmWriteBytes(const Call& call) {
  const ArrayBytes array = ArrayArg(call, 2, call.Unsigned(3), false, false);
  if (!array) return call.ReturnU32(0);
  const uint32_t put =
      FileNvmWrite(call.Handle(0), uint32_t(call.Unsigned(1)), array.data, array.count * array.width);
  return call.ReturnU32(put / array.width);
}

const PerformRegistrar kCalls{kNoHold, {
    {"Api_Fs_BufferOpen", &Refusable<&BufferOpen>},
    {"Api_Fs_BufferCreate", &Refusable<&BufferCreate>},
    {"Api_Fs_BufferReadByte", &Refusable<&BufferReadByte>},
    {"Api_Fs_BufferWriteByte", &Refusable<&BufferWriteByte>},
    {"Api_Fs_BufferReadBytes", &Refusable<&BufferReadBytes>},
    {"Api_Fs_BufferWriteBytes", &Refusable<&BufferWriteBytes>},
    {"Api_Fs_NVMOpen", &Refusable<&NvmOpen>},
    {"Api_Fs_NVMCreate", &Refusable<&NvmCreate>},
    {"Api_Fs_NVMReadByte", &Refusable<&NvmReadByte>},
    {"Api_Fs_NVMWriteByte", &Refusable<&NvmWriteByte>},
    {"Api_Fs_NVMReadBytes", &Refusable<&NvmReadBytes>},
    {"Api_Fs_NVMWriteBytes", &Refusable<&NvmWriteBytes>},
}};

}  // namespace
}  // namespace bvapi
