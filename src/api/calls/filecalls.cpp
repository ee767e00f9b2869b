// The calls of "File": path arithmetic, folders and files, and byte streams
// on the file objects of api/fileobject.h. Every name a macro gives is
// resolved by the path layer (api/filespace.h): a path outside the
// project's folders is refused with the call's failure result.
#include <cerrno>
#include <memory>
#include <stdexcept>
#include <string>

#include "api/call.h"
#include "api/fileobject.h"
#include "api/filespace.h"
#include "api/internal/filearrays.h"
#include "api/perform.h"
#include "base/text/convert.h"
#include "components/manager/cmpntman.h"
#include "components/model/members.h"
#include "expression/values/exception.h"
#include "expression/values/types.h"
#include "platform/sys/folders.h"
#include "platform/sys/rawfile.h"

namespace bvapi {

// Shared with the Buffer and NVM calls.
std::wstring ResolveCallName(const Call& call, int32_t i, const BvCmpnt* component, bool makeRelative,
                             bool useHandle);
void ArmMonitor(const Call& call, uint32_t handle);

std::wstring ResolveCallName(const Call& call, int32_t i, const BvCmpnt* component, bool makeRelative,
                             bool useHandle) {
  const std::wstring name = Utf8ToUtf16(call.Text(i));
  try {
    return ResolveFileName(name, component, makeRelative, useHandle);
  } catch (const std::invalid_argument&) {
    throw PathRefused{name};
  }
}

void ArmMonitor(const Call& call, uint32_t handle) {
  const BvCmpnt* caller = call.Caller();
  if (handle == 0 || !caller || caller->GetHandle() == 0) return;
  auto packet = std::make_unique<FileMonitorPacket>();
  packet->ownerHandle = caller->GetHandle();
  packet->manager = ManagerOf(caller);
  FileStartMonitor(handle, std::move(packet));
}

namespace {

// The platform path of an entry for a call that removes or replaces the
// entry itself: its folder resolved and checked, the last name kept as it
// stands (a link there is the link, not what it names).
std::string AllowedEntry(const std::wstring& resolved) {
  std::string path = PlatformPath(resolved);
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  const size_t slash = path.rfind('/');
  const std::string leaf = slash == std::string::npos ? std::string() : path.substr(slash + 1);
  if (leaf.empty() || leaf == "." || leaf == "..")
    throw PathRefused{resolved};
  std::string folder;
  if (!CheckPath(slash == 0 ? "/" : path.substr(0, slash), FileAccess::Write, folder))
    throw PathRefused{resolved};
  std::string entry = (folder == "/" ? "" : folder) + "/" + leaf;
  // The entry itself must be inside too: a root's own folder may not be
  // named through its parent.
  std::string inside;
  if (bvsys::GetPathKind(entry, false) == bvsys::PathKind::kLink) return entry;
  if (!CheckPath(entry, FileAccess::Write, inside))
    throw PathRefused{resolved};
  return entry;
}

uint32_t ResourceSize(const std::wstring& reference) {
  const bvcmp::HandlePrefix prefix = bvcmp::ParseHandlePrefix(nullptr, reference);
  BvCmpnt* c = CmpntFromHandle(prefix.handle);
  while (c && !c->IsComponent()) c = c->Parent();
  if (!c) return 0;
  std::wstring_view rest(reference);
  rest.remove_prefix(prefix.length);
  while (!rest.empty() && (rest.front() == L'\\' || rest.front() == L'/')) rest.remove_prefix(1);
  const BvCmpntResource* resource = c->FindResourceFile(rest);
  return resource ? uint32_t(resource->GetSize()) : 0;
}

// (Filename, Owner)
BVE_Var& AbsPath(const Call& call) {
  const std::wstring resolved = ResolveCallName(call, 0, call.Cmpnt(1), false, true);
  if (IsComponentReference(resolved)) return call.ReturnText(Utf16ToUtf8(resolved));
  return call.ReturnText(PlatformPath(resolved));
}

// (Filename): relative to the project's folder, "..\" for each folder left.
BVE_Var& RelPath(const Call& call) {
  return call.ReturnText(Utf16ToUtf8(ResolveCallName(call, 0, call.Caller(), true, false)));
}

// (Dirname): every missing level made; false when a level is a file or
// cannot be made.
BVE_Var& CreateDir(const Call& call) {
  const std::wstring resolved = ResolveCallName(call, 0, call.Caller(), false, true);
  if (IsComponentReference(resolved)) return call.ReturnBool(false);
  const std::string path = AllowedPath(resolved, FileAccess::Write);
  size_t start = 1;
  for (size_t i = 1; i <= path.size(); ++i) {
    if (i != path.size() && path[i] != '/') continue;
    if (i > start) {
      const std::string prefix = path.substr(0, i);
      int error = 0;
      const bvsys::PathKind kind = bvsys::GetPathKind(prefix, true, &error);
      if (kind == bvsys::PathKind::kNone) {
        if (error != ENOENT || !bvsys::MakeFolder(prefix, 0755)) return call.ReturnBool(false);
      } else if (kind != bvsys::PathKind::kFolder) {
        return call.ReturnBool(false);
      }
    }
    start = i + 1;
  }
  return call.ReturnBool(true);
}

// (Filename): 0 none, 1 file, 2 folder, 4 device; a component reference is 1.
BVE_Var& GetType(const Call& call) {
  const std::wstring resolved = ResolveCallName(call, 0, call.Caller(), false, true);
  if (IsComponentReference(resolved)) return call.ReturnU8(1);
  switch (bvsys::GetPathKind(AllowedPath(resolved, FileAccess::Look))) {
    case bvsys::PathKind::kNone: return call.ReturnU8(0);
    case bvsys::PathKind::kFolder: return call.ReturnU8(2);
    default: return call.ReturnU8(1);
  }
}

// (Filename): a file handle, a component resource or a path.
BVE_Var& GetBytes(const Call& call) {
  if (const BVE_Cell* cell = call.Cell(0);
      cell && cell->var && (cell->var->Type() & ~0x40000000u) == bve::kTypeHandle && cell->GetDimsLeft() == 0)
    return call.ReturnU32(FileGetSize(call.Handle(0)));
  const std::wstring resolved = ResolveCallName(call, 0, call.Caller(), false, true);
  if (IsComponentReference(resolved)) return call.ReturnU32(ResourceSize(resolved));
  bvsys::FileStamp stamp;
  if (!bvsys::GetFileStamp(AllowedPath(resolved, FileAccess::Look), stamp)) return call.ReturnU32(0);
  return call.ReturnU32(uint32_t(stamp.size));
}

// (Filename): a file removed, a folder emptied (the folder stays).
BVE_Var& Delete(const Call& call) {
  const std::wstring resolved = ResolveCallName(call, 0, call.Caller(), false, true);
  if (IsComponentReference(resolved)) return call.ReturnBool(false);
  const std::string entry = AllowedEntry(resolved);
  switch (bvsys::GetPathKind(entry, false)) {
    case bvsys::PathKind::kNone: return call.ReturnBool(false);
    case bvsys::PathKind::kFolder: return call.ReturnBool(bvsys::EmptyFolder(entry));
    case bvsys::PathKind::kOther: return call.ReturnBool(false);
    default: return call.ReturnBool(bvsys::RemoveFile(entry));
  }
}

// (Filename, Read, Monitor): a new or emptied stream that can write; the
// monitor is never armed for it.
BVE_Var& Create(const Call& call) {
  const std::wstring resolved = ResolveCallName(call, 0, call.Caller(), false, true);
  if (IsComponentReference(resolved)) return call.ReturnHandle(0);
  FileOpenRequest request;
  request.name = Utf8ToUtf16(call.Text(0));
  request.path = AllowedEntry(resolved);
  std::string inside;
  if (!CheckPath(request.path, FileAccess::Write, inside))
    throw PathRefused{resolved};
  request.read = call.Bool(1);
  request.write = true;
  request.disposition = FileDisposition::CreateAlways;
  request.mode = FileMode::Stream;
  request.size = 0;
  return call.ReturnHandle(OpenFileObject(request));
}

// (Filename, Read, Write, Monitor): an existing file as a stream at its end.
BVE_Var& Open(const Call& call) {
  FileOpenRequest request;
  request.name = Utf8ToUtf16(call.Text(0));
  request.read = call.Bool(1);
  request.write = call.Bool(2);
  std::string bytes;
  if (request.write || !Files().FindResource(request.name, bytes)) {
    const std::wstring resolved = ResolveCallName(call, 0, call.Caller(), false, true);
    if (IsComponentReference(resolved)) return call.ReturnHandle(0);
    request.path = AllowedPath(resolved, request.write ? FileAccess::Write : FileAccess::Read);
  }
  request.disposition = FileDisposition::OpenExisting;
  request.mode = FileMode::Stream;
  const uint32_t handle = OpenFileObject(request);
  if (call.Bool(3)) ArmMonitor(call, handle);
  return call.ReturnHandle(handle);
}

// (FileHandle, Buffer, Elements)
BVE_Var& ReadBytes(const Call& call) {
  const ArrayBytes array = ArrayArg(call, 1, call.Unsigned(2), false, true);
  if (!array) return call.ReturnU32(0);
  const uint32_t got = FileReadWait(call.Handle(0), array.data, array.count * array.width, 0);
  if (got) array.var->AddFlags(bve::kVarAssigned);
  return call.ReturnU32(got / array.width);
}

// (FileHandle, Data, Elements): a text counts up to its zero byte.
BVE_Var& WriteBytes(const Call& call) {
  const ArrayBytes array = ArrayArg(call, 1, call.Unsigned(2), true, false);
  if (!array) return call.ReturnU32(0);
  return call.ReturnU32(FileWrite(call.Handle(0), array.data, array.count * array.width) / array.width);
}

// (FileHandle, Address, From)
BVE_Var& SetPos(const Call& call) {
  FileSetPos(call.Handle(0), uint32_t(call.Unsigned(1)), uint8_t(call.Unsigned(2)));
  return call.ReturnVoid();
}

BVE_Var& GetPos(const Call& call) { return call.ReturnU32(FileGetPos(call.Handle(0))); }

BVE_Var& Flush(const Call& call) {
  FileFlush(call.Handle(0));
  return call.ReturnVoid();
}

// Files take their own locks: a read may wait, and no call holds the tree.
const PerformRegistrar kCalls{kNoHold, {
    {"Api_Fs_AbsPath", &Refusable<&AbsPath>},
    {"Api_Fs_RelPath", &Refusable<&RelPath>},
    {"Api_Fs_CreateDir", &Refusable<&CreateDir>},
    {"Api_Fs_GetType", &Refusable<&GetType>},
    {"Api_Fs_GetBytes", &Refusable<&GetBytes>},
    {"Api_Fs_Delete", &Refusable<&Delete>},
    {"Api_Fs_Create", &Refusable<&Create>},
    {"Api_Fs_Open", &Refusable<&Open>},
    {"Api_Fs_ReadBytes", &Refusable<&ReadBytes>},
    {"Api_Fs_WriteBytes", &Refusable<&WriteBytes>},
    {"Api_Fs_SetPos", &Refusable<&SetPos>},
    {"Api_Fs_GetPos", &Refusable<&GetPos>},
    {"Api_Fs_Flush", &Refusable<&Flush>},
}};

}  // namespace
}  // namespace bvapi
