// The calls of "Sound": sound files played by the program's player, wave
// files loaded into arrays, and sound objects (Sound.Create) that play
// blocks of samples taken from a macro's arrays.
//
// The names of files resolve as the File calls' do (api/filespace.h): a
// component's resource ("this:", "@xxxxxxxx:"), a package resource, or a
// file inside the project's folders; a name outside them gives false.
// Every call that takes a sound object runs under the sound lock.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "api/call.h"
#include "api/filespace.h"
#include "api/handles.h"
#include "api/perform.h"
#include "api/resolve.h"
#include "base/text/convert.h"
#include "components/handles/handles.h"
#include "components/manager/cmpntman.h"
#include "components/model/cmpnt.h"
#include "components/model/loadhost.h"
#include "components/model/members.h"
#include "expression/values/cell.h"
#include "expression/values/types.h"
#include "expression/values/var.h"
#include "instruments/calls/soundplayer.h"
#include "instruments/sound/convert.h"
#include "instruments/sound/sound.h"
#include "instruments/sound/wavefile.h"

namespace bvapi {
namespace {

using bvsnd::BvSndObject;

// A sound file is read whole before it plays: larger ones are refused.
constexpr uint64_t kMaxPlayBytes = 256ull << 20;
// A component's resource smaller than this is no sound.
constexpr size_t kMinResourceBytes = 64;

TimedLock* SoundLockOf(const Call&) { return &SoundLock(); }
constexpr Hold kSoundHold{&SoundLockOf};

// The sound object argument i names: its own handle or its wrapper's.
BvSndObject* SoundArg(const Call& call, int32_t i) {
  uint32_t handle = uint32_t(call.Unsigned(i));
  if (auto* wrapper = dynamic_cast<BvHandleWrapper<SoundObject>*>(BvHandleObject::FromHandle(handle)))
    handle = wrapper->WrappedHandle();
  return bvsnd::HandleToSndObject(handle);
}

// ---- names of sounds ------------------------------------------------------------------------

// Argument 0 resolved for the calling component; PathRefused for a name
// that cannot be one.
std::wstring ResolvedName(const Call& call, const std::wstring& name) {
  try {
    return ResolveFileName(name, call.Caller(), false, true);
  } catch (const std::invalid_argument&) {
    throw PathRefused{name};
  }
}

// The content of the resource a component reference names, taken from the
// nearest whole component at or above the one it names; false for none or
// for fewer than kMinResourceBytes bytes.
bool ComponentResource(const std::wstring& reference, std::string& bytes) {
  if (!bve::Components()) return false;
  const bvcmp::HandlePrefix prefix = bvcmp::ParseHandlePrefix(nullptr, reference);
  BvCmpnt* c = prefix.handle ? CmpntFromHandle(prefix.handle) : nullptr;
  if (!c) return false;
  TreeHold hold(c);
  while (c && !c->IsComponent()) c = c->Parent();
  if (!c) return false;
  std::wstring_view rest(reference);
  rest.remove_prefix(prefix.length);
  while (!rest.empty() && (rest.front() == L'\\' || rest.front() == L'/')) rest.remove_prefix(1);
  BvCmpntResource* resource = c->FindResourceFile(rest);
  if (!resource) return false;
  bvcmp::LoadHost* host = bvcmp::CurrentLoadHost();
  if (!resource->Open(host ? host->BaseFolder() : Files().ProjectFolder())) return false;
  if (resource->content.Size() < kMinResourceBytes) return false;
  bytes.assign(reinterpret_cast<const char*>(resource->content.Data()), resource->content.Size());
  return true;
}

// A file read from its current position on.
class FileWaveSource final : public bvsnd::WaveSource {
 public:
  explicit FileWaveSource(const std::string& path) : file_(std::fopen(path.c_str(), "rb")) {
    if (file_ && std::fseek(file_, 0, SEEK_END) == 0) {
      const long end = std::ftell(file_);
      size_ = end > 0 ? uint64_t(end) : 0;
      std::rewind(file_);
    }
  }
  ~FileWaveSource() override {
    if (file_) std::fclose(file_);
  }
  FileWaveSource(const FileWaveSource&) = delete;
  FileWaveSource& operator=(const FileWaveSource&) = delete;

  bool IsOpen() const { return file_ != nullptr; }
  uint64_t Size() const { return size_; }
  uint32_t Read(void* destination, uint32_t count) override {
    if (!file_ || count == 0) return 0;
    const size_t got = std::fread(destination, 1, count, file_);
    position_ += got;
    return uint32_t(got);
  }
  uint64_t Remaining() const override { return position_ < size_ ? size_ - position_ : 0; }

 private:
  std::FILE* file_;
  uint64_t size_ = 0;
  uint64_t position_ = 0;
};

// Where the bytes of a named sound are: in memory (a component's or the
// package's resource) or in a file at an allowed path.
struct SoundSource {
  std::string bytes;
  std::string path;
  bool inMemory = false;
};

// False for a name that reaches nothing; PathRefused for one outside the
// project's folders.
bool FindSound(const Call& call, SoundSource& out) {
  const std::wstring name = Utf8ToUtf16(call.Text(0));
  const std::wstring resolved = ResolvedName(call, name);
  if (IsComponentReference(resolved)) {
    out.inMemory = ComponentResource(resolved, out.bytes);
    return out.inMemory;
  }
  if (Files().FindResource(name, out.bytes)) {
    out.inMemory = true;
    return true;
  }
  out.path = AllowedPath(resolved, FileAccess::Read);
  return true;
}

// ---- Sound.Play, Sound.LoadWav --------------------------------------------------------------

// (Filename): true when the player started it; false while a sound started
// here still plays.
BVE_Var& Play(const Call& call) {
  SoundSource source;
  if (!FindSound(call, source)) return call.ReturnBool(false);
  if (!source.inMemory) {
    FileWaveSource file(source.path);
    if (!file.IsOpen() || file.Size() > kMaxPlayBytes) return call.ReturnBool(false);
    source.bytes.resize(size_t(file.Size()));
    if (file.Read(source.bytes.data(), uint32_t(source.bytes.size())) != source.bytes.size())
      return call.ReturnBool(false);
  }
  return call.ReturnBool(bvsnd::PlayWave(source.bytes));
}

// The header of a wave file and its data read into the Buffer argument:
// true when the whole data went in.
bool LoadInto(const Call& call, bvsnd::WaveSource& source, uint32_t& rate, uint32_t& format, uint32_t& bits,
              uint32_t& dataBytes) {
  if (!bvsnd::ReadWaveHeader(source, rate, format, bits, dataBytes)) return false;
  BVE_Cell* cell = call.Cell(1);
  if (!cell || !cell->var || (cell->var->Flags() & (bve::kVarConst | bve::kVarEvaluated)) != 0) return false;
  BVE_Var* v = cell->var;
  // A resizable buffer grows to hold the data from its start.
  cell->EnsureIndex(dataBytes);
  const uint32_t width = bve::ElemSize(v->Type());
  const BVE_ElemBuffer& store = v->Buffer();
  if (width == 0 || store.ElemSize() != width || store.Data() == nullptr || cell->index >= store.Count())
    return dataBytes == 0;
  const uint64_t elements = std::min<uint64_t>(cell->GetElementCount(), store.Count() - cell->index);
  const uint64_t room = elements * width;
  const uint32_t take = uint32_t(std::min<uint64_t>(room, dataBytes));
  uint8_t* first = v->Elements() + uint64_t(cell->index) * width;
  const uint32_t got = source.Read(first, take);
  if (got) v->AddFlags(bve::kVarAssigned);
  return got == dataBytes;
}

// (Filename, Buffer, SampleFormat&, Elements&, SampleRate&): the outputs are
// written whatever the result, zeros without a good header.
BVE_Var& LoadWav(const Call& call) {
  uint32_t rate = 0, format = 0, bits = 0, dataBytes = 0;
  bool loaded = false;
  try {
    SoundSource source;
    if (FindSound(call, source)) {
      if (source.inMemory) {
        bvsnd::MemoryWaveSource memory(source.bytes);
        loaded = LoadInto(call, memory, rate, format, bits, dataBytes);
      } else {
        FileWaveSource file(source.path);
        if (file.IsOpen()) loaded = LoadInto(call, file, rate, format, bits, dataBytes);
      }
    }
  } catch (const PathRefused&) {
    loaded = false;
  }
  const uint32_t elements = bits ? dataBytes / ((bits + 7) >> 3) : 0;
  call.WriteBack(2, BVE_Value(uint64_t(format)));
  call.WriteBack(3, BVE_Value(uint64_t(elements)));
  call.WriteBack(4, BVE_Value(double(rate)));
  return call.ReturnBool(loaded);
}

// ---- sound objects --------------------------------------------------------------------------

// (SampleRate, SampleBits, Stereo): handle 0 when the device refuses.
BVE_Var& Create(const Call& call) {
  auto sound = std::make_unique<BvSndObject>();
  if (!sound->Open(uint32_t(call.Unsigned(0)), uint32_t(call.Unsigned(1) & 0xFF), call.Bool(2)))
    return call.ReturnHandle(0);
  const BvCmpnt* caller = call.Caller();
  auto* held = new BvQuorvantApi_Sound_Handle(sound.release(), caller ? caller->GetHandle() : 0);
  return call.ReturnHandle(held->GetHandle());
}

// (Sounds, Volume)
BVE_Var& SetVolume(const Call& call) {
  if (BvSndObject* sound = SoundArg(call, 0)) sound->SetVolume(float(call.Float(1)));
  return call.ReturnVoid();
}

BVE_Var& GetVolume(const Call& call) {
  BvSndObject* sound = SoundArg(call, 0);
  return call.ReturnFloat(sound ? sound->GetVolume() : 0.0);
}

BVE_Var& GetBits(const Call& call) {
  BvSndObject* sound = SoundArg(call, 0);
  return call.ReturnU8(uint8_t(sound ? sound->GetBits() : 0));
}

BVE_Var& GetRate(const Call& call) {
  BvSndObject* sound = SoundArg(call, 0);
  return call.ReturnU32(sound ? sound->GetRate() : 0);
}

// (Sounds, Rate): reopens an open device, dropping what it played.
BVE_Var& SetRate(const Call& call) {
  if (BvSndObject* sound = SoundArg(call, 0)) sound->SetRate(uint32_t(call.Unsigned(1)));
  return call.ReturnVoid();
}

BVE_Var& Flush(const Call& call) {
  if (BvSndObject* sound = SoundArg(call, 0)) sound->FlushIfOpen();
  return call.ReturnVoid();
}

BVE_Var& GetPending(const Call& call) {
  BvSndObject* sound = SoundArg(call, 0);
  return call.ReturnU32(sound ? sound->GetPending() : 0);
}

// The sample format of an array's element type; -1 for a type that has
// none (its block plays silence).
uint32_t FormatOfElements(uint32_t type) {
  switch (type & 0x0FFFFFFFu) {
    case bve::kTypeChar:
    case bve::kTypeU8: return bvsnd::Fmt_Unsigned8;
    case bve::kTypeU16: return bvsnd::Fmt_Unsigned16;
    case bve::kTypeU32: return bvsnd::Fmt_Unsigned32;
    case bve::kTypeS8: return bvsnd::Fmt_Signed8;
    case bve::kTypeS16: return bvsnd::Fmt_Signed16;
    case bve::kTypeS32: return bvsnd::Fmt_Signed32;
    case bve::kTypeFloat: return bvsnd::Fmt_Float32;
    case 0x1040: return bvsnd::Fmt_Float64;
    default: return 0xFFFFFFFFu;
  }
}

// The stored bytes of the array argument i from its designated element
// on: first element and how many elements there are, never past what the
// variable holds. Null for no array.
const uint8_t* ArrayElements(const Call& call, int32_t i, uint32_t& width, uint64_t& count) {
  BVE_Cell* cell = call.Cell(i);
  count = 0;
  width = 0;
  if (!cell || !cell->var) return nullptr;
  BVE_Var* v = cell->var;
  width = bve::ElemSize(v->Type());
  const BVE_ElemBuffer& store = v->Buffer();
  if (width == 0 || store.ElemSize() != width || store.Data() == nullptr || cell->index >= store.Count())
    return nullptr;
  count = std::min<uint64_t>(cell->GetElementCount(), store.Count() - cell->index);
  return v->Elements() + uint64_t(cell->index) * width;
}

// (Sounds, Data, Offset, Elements, RateMul): the format follows the array's
// element type.
BVE_Var& Queue(const Call& call) {
  BvSndObject* sound = SoundArg(call, 0);
  if (!sound) return call.ReturnBool(false);
  uint32_t width = 0;
  uint64_t available = 0;
  const uint8_t* first = ArrayElements(call, 1, width, available);
  if (!first) return call.ReturnBool(false);
  const uint32_t format = FormatOfElements(call.Cell(1)->var->Type());
  const uint64_t offset = uint32_t(call.Unsigned(2));
  if (offset >= available) return call.ReturnBool(false);
  const uint64_t count = std::min<uint64_t>(available - offset, uint32_t(call.Unsigned(3)));
  if (count == 0) return call.ReturnBool(false);
  const float rateMul = float(call.Float(4));
  return call.ReturnBool(sound->Queue(first + offset * width, format, uint32_t(count), rateMul));
}

// The shift from bytes to elements of a sample format's type.
uint32_t ElementShift(uint32_t format) {
  switch (format & 0xFF) {
    case bvsnd::Fmt_Signed16:
    case bvsnd::Fmt_Unsigned16: return 1;
    case bvsnd::Fmt_Signed32:
    case bvsnd::Fmt_Unsigned32:
    case bvsnd::Fmt_Float32: return 2;
    case bvsnd::Fmt_Float64: return 3;
    default: return 0;
  }
}

// (Sounds, Data, ByteOffset, SampleFormat, Elements, RateMul): the bytes
// from ByteOffset on, read in the format given.
BVE_Var& QueueEx(const Call& call) {
  BvSndObject* sound = SoundArg(call, 0);
  if (!sound) return call.ReturnBool(false);
  uint32_t width = 0;
  uint64_t elements = 0;
  const uint8_t* first = ArrayElements(call, 1, width, elements);
  if (!first) return call.ReturnBool(false);
  const uint64_t bytes = elements * width;
  const uint64_t offset = uint32_t(call.Unsigned(2));
  const uint32_t format = uint32_t(call.Unsigned(3));
  if (offset >= bytes) return call.ReturnBool(false);
  const uint64_t whole = (bytes - offset) >> ElementShift(format);
  const uint64_t count = std::min<uint64_t>(whole, uint32_t(call.Unsigned(4)));
  if (count == 0) return call.ReturnBool(false);
  const float rateMul = float(call.Float(5));
  return call.ReturnBool(sound->Queue(first + offset, format, uint32_t(count), rateMul));
}

const PerformRegistrar kCalls{kSoundHold, {
    {"Api_Sound_Play", &Refusable<&Play>, kNoHold},
    {"Api_Sound_LoadWav", &LoadWav, kNoHold},
    {"Api_Sound_Create", &Create, kNoHold},
    {"Api_Sound_SetVolume", &SetVolume},
    {"Api_Sound_GetVolume", &GetVolume},
    {"Api_Sound_GetBits", &GetBits},
    {"Api_Sound_GetRate", &GetRate},
    {"Api_Sound_SetRate", &SetRate},
    {"Api_Sound_Queue", &Queue},
    {"Api_Sound_QueueEx", &QueueEx},
    {"Api_Sound_Flush", &Flush},
    {"Api_Sound_GetPending", &GetPending},
}};

}  // namespace
}  // namespace bvapi
