/*
 * Supplies the functions behind a GL dispatch table that write each call down as text instead of
 * drawing. The constructor fills the table with generated recording functions, replaces those that
 * must answer, fill in names or read memory, and installs it. Each function finds the live
 * recorder through one global pointer and adds its line there. Client-array state is kept apart
 * from the recorder, under its own mutex, so that a draw can copy the vertex data it refers to.
 * The array mutex and the recorder's mutex are not held together, so they need no locking order.
 */
#include "support/glrecorder.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <type_traits>

namespace {

// GL entry points are plain functions with no object argument, so this is how they reach the
// recorder; null while none lives.
std::atomic<GlRecorder*> g_active{nullptr};

// Client-array state, as glDrawArrays reads it.
struct ClientArray {
  bool enabled = false;
  int size = 0;
  GLenum type = 0;
  int stride = 0;
  const void* pointer = nullptr;
};
// Indices into g_arrays; kArrays is their count and must stay last.
enum { kVertex, kNormal, kColour, kTexCoord, kArrays };
std::mutex g_arrays_mutex;
ClientArray g_arrays[kArrays];

int ArrayIndex(GLenum array) {
  switch (array) {
    case GL_VERTEX_ARRAY: return kVertex;
    case GL_NORMAL_ARRAY: return kNormal;
    case GL_COLOR_ARRAY: return kColour;
    case GL_TEXTURE_COORD_ARRAY: return kTexCoord;
    default: return -1;
  }
}

template <typename T>
std::string Shortest(T value) {
  // Ample for the shortest form of a float or double. The text does not depend on the locale: 1.0
  // becomes "1" and 0.1f becomes "0.1".
  char text[64];
  auto result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

// The overload picked by an argument's C++ type decides its notation, so a GLenum comes out in
// hexadecimal and a GLint in decimal without the call sites saying so.
std::string Text(unsigned value) { return GlRecorder::Hex(value); }
std::string Text(unsigned short value) { return GlRecorder::Hex(value); }
std::string Text(int value) { return std::to_string(value); }
std::string Text(unsigned char value) { return std::to_string(static_cast<int>(value)); }
std::string Text(float value) { return Shortest(value); }
std::string Text(double value) { return Shortest(value); }
std::string Text(const void* value) { return GlRecorder::Ptr(value); }
template <typename T>
std::string Values(const T* values, int count) {
  if (values == nullptr) return "null";
  std::string text = "{";
  for (int i = 0; i < count; ++i) {
    if (i > 0) text += ", ";
    text += Shortest(values[i]);
  }
  return text + "}";
}
// The length is not known from a pointer, so four values are read; the caller's array must hold
// that many. Matrices go through Values with 16 instead.
std::string Text(const float* values) { return Values(values, 4); }
std::string Text(const double* values) { return Values(values, 4); }
// Lets a caller pass text it has formatted itself, as LoadMatrixd does.
std::string Text(const std::string& text) { return text; }

// Record{"glName"}(args...) adds the line of one call.
struct Record {
  // The arguments are joined from left to right, with a comma before each but the first: mode 4,
  // first 0 and count 3 give "glDrawArrays(0x0004, 0, 3)". With no recorder alive the call does
  // nothing.
  const char* name;
  template <typename... A>
  void operator()(A... args) const {
    GlRecorder* recorder = GlRecorder::Active();
    if (recorder == nullptr) return;
    std::string line = name;
    line += '(';
    bool first = true;
    ((line += (first ? "" : ", ") + Text(args), first = false), ...);
    line += ')';
    recorder->Add(std::move(line));
  }
};

// The plain recording functions: each records its call and answers 0.
#define RECORD_FUNCTION(result, name, params, args)                                 \
  result Record##name params {                                                      \
    Record{"gl" #name} args;                                                        \
    if constexpr (!std::is_void_v<result>) return std::type_identity_t<result>{}; \
  }
// std::type_identity_t lets a result type of several words, such as a const pointer, be
// value-initialized with braces; pointers thus answer null and numbers 0.
BVGL_FUNCTIONS(RECORD_FUNCTION)
#undef RECORD_FUNCTION

// Those that answer, fill in names or read memory.

GLenum GetError() {
  // The query is itself recorded, so error checks show up among the lines.
  Record{"glGetError"}();
  GlRecorder* recorder = GlRecorder::Active();
  return recorder != nullptr ? recorder->NextError() : GL_NO_ERROR;
}

const GLubyte* GetString(GLenum name) {
  Record{"glGetString"}(name);
  GlRecorder* recorder = GlRecorder::Active();
  if (recorder == nullptr) return nullptr;
  // The text belongs to the recorder, so the pointer holds only until the next SetVersion or the
  // recorder's end.
  if (name == GL_VERSION) return reinterpret_cast<const GLubyte*>(recorder->Version());
  return reinterpret_cast<const GLubyte*>("recorder");
}

void GetIntegerv(GLenum name, GLint* values) {
  // Only the name is recorded, because `values` is output and may be uninitialized here.
  Record{"glGetIntegerv"}(name);
  switch (name) {
    case GL_VIEWPORT: std::fill(values, values + 4, 0); break;
    case GL_MAX_VIEWPORT_DIMS: std::fill(values, values + 2, 16384); break;
    case GL_MAX_SAMPLES: *values = 4; break;
    case GL_MAX_TEXTURE_SIZE:
    case GL_MAX_RENDERBUFFER_SIZE: *values = 16384; break;
    default: *values = 0; break;
  }
}

void GenNames(const char* name, int kind, GLsizei n, GLuint* names) {
  GlRecorder* recorder = GlRecorder::Active();
  // The names are drawn before the line is built, since the line shows them: the first call for
  // two textures gives "glGenTextures(2) -> {1, 2}". Without a recorder the names are 0, which GL
  // does not use for a generated object.
  for (GLsizei i = 0; i < n; ++i) names[i] = recorder != nullptr ? recorder->NextName(kind) : 0;
  std::string line = std::string(name) + "(" + std::to_string(n) + ") -> {";
  for (GLsizei i = 0; i < n; ++i) line += (i > 0 ? ", " : "") + std::to_string(names[i]);
  if (recorder != nullptr) recorder->Add(line + "}");
}
void GenTextures(GLsizei n, GLuint* names) { GenNames("glGenTextures", 0, n, names); }
void GenFramebuffers(GLsizei n, GLuint* names) { GenNames("glGenFramebuffers", 1, n, names); }
void GenRenderbuffers(GLsizei n, GLuint* names) { GenNames("glGenRenderbuffers", 2, n, names); }

void DeleteNames(const char* name, GLsizei n, const GLuint* names) {
  // Spells out the names rather than the array's address, so the line is the same from run to run,
  // as in "glDeleteTextures(2, {1, 2})".
  std::string line = std::string(name) + "(" + std::to_string(n) + ", {";
  for (GLsizei i = 0; i < n; ++i) line += (i > 0 ? ", " : "") + std::to_string(names[i]);
  if (GlRecorder* recorder = GlRecorder::Active()) recorder->Add(line + "})");
}
void DeleteTextures(GLsizei n, const GLuint* names) { DeleteNames("glDeleteTextures", n, names); }
void DeleteFramebuffers(GLsizei n, const GLuint* names) { DeleteNames("glDeleteFramebuffers", n, names); }
void DeleteRenderbuffers(GLsizei n, const GLuint* names) { DeleteNames("glDeleteRenderbuffers", n, names); }

void LoadMatrixd(const GLdouble* m) { Record{"glLoadMatrixd"}(Values(m, 16)); }
void MultMatrixd(const GLdouble* m) { Record{"glMultMatrixd"}(Values(m, 16)); }
GLenum CheckFramebufferStatus(GLenum target) {
  Record{"glCheckFramebufferStatus"}(target);
  return GL_FRAMEBUFFER_COMPLETE;
}

void SetArrayState(GLenum array, bool enabled) {
  int i = ArrayIndex(array);
  // An array kind that is not tracked has its call recorded by the caller but changes no state.
  if (i < 0) return;
  std::lock_guard<std::mutex> lock(g_arrays_mutex);
  g_arrays[i].enabled = enabled;
}
void EnableClientState(GLenum array) {
  Record{"glEnableClientState"}(array);
  SetArrayState(array, true);
}
void DisableClientState(GLenum array) {
  Record{"glDisableClientState"}(array);
  SetArrayState(array, false);
}
void SetPointer(int i, int size, GLenum type, GLsizei stride, const void* pointer) {
  std::lock_guard<std::mutex> lock(g_arrays_mutex);
  // Carries the enabled flag over, since GL lets a program enable an array before or after setting
  // its pointer. Only the address is kept, so the memory must still be there at the draw.
  g_arrays[i] = {g_arrays[i].enabled, size, type, stride, pointer};
}
// The pointer itself is left out of the line: what it points at is copied
// at the draw.
void VertexPointer(GLint size, GLenum type, GLsizei stride, const void* pointer) {
  Record{"glVertexPointer"}(size, type, stride);
  SetPointer(kVertex, size, type, stride, pointer);
}
void NormalPointer(GLenum type, GLsizei stride, const void* pointer) {
  Record{"glNormalPointer"}(type, stride);
  // GL normals have three components, which is why the call has no size argument.
  SetPointer(kNormal, 3, type, stride, pointer);
}
void ColorPointer(GLint size, GLenum type, GLsizei stride, const void* pointer) {
  Record{"glColorPointer"}(size, type, stride);
  SetPointer(kColour, size, type, stride, pointer);
}
void TexCoordPointer(GLint size, GLenum type, GLsizei stride, const void* pointer) {
  Record{"glTexCoordPointer"}(size, type, stride);
  SetPointer(kTexCoord, size, type, stride, pointer);
}

std::vector<double> Copy(const ClientArray& array, int first, int count) {
  std::vector<double> values;
  if (!array.enabled || array.pointer == nullptr) return values;
  // Anything but GL_DOUBLE is read as float, so enabled arrays must hold one of these two types.
  const size_t element = array.type == GL_DOUBLE ? sizeof(double) : sizeof(float);
  // Stride 0 means tightly packed in GL: three floats give 12 bytes, so component 1 of vertex 2
  // lies at 2 * 12 + 4 = 28.
  const size_t stride = array.stride != 0 ? array.stride : element * array.size;
  const auto* bytes = static_cast<const unsigned char*>(array.pointer);
  for (int v = first; v < first + count; ++v) {
    for (int c = 0; c < array.size; ++c) {
      const unsigned char* at = bytes + stride * v + element * c;
      if (array.type == GL_DOUBLE) {
        double d;
        // Copied bytewise because an interleaved client array need not be aligned for its element
        // type.
        std::memcpy(&d, at, sizeof d);
        values.push_back(d);
      } else {
        float f;
        std::memcpy(&f, at, sizeof f);
        values.push_back(f);
      }
    }
  }
  return values;
}

void DrawArrays(GLenum mode, GLint first, GLsizei count) {
  Record{"glDrawArrays"}(mode, first, count);
  GlRecorder::DrawCall draw;
  draw.mode = mode;
  draw.first = first;
  draw.count = count;
  {
    std::lock_guard<std::mutex> lock(g_arrays_mutex);
    // Copied now because the program may change or free its arrays once the call returns. Values
    // start at vertex `first`, so index 0 of the copy is that vertex, not vertex 0 of the array.
    draw.vertices = Copy(g_arrays[kVertex], first, count);
    draw.normals = Copy(g_arrays[kNormal], first, count);
    draw.colours = Copy(g_arrays[kColour], first, count);
    draw.texCoords = Copy(g_arrays[kTexCoord], first, count);
  }
  if (GlRecorder* recorder = GlRecorder::Active()) recorder->AddDraw(std::move(draw));
}

bvgl::GlProc GetProcAddress(const char* name) {
  GlRecorder* recorder = GlRecorder::Active();
  if (recorder == nullptr) return nullptr;
  recorder->Add(std::string("GetProcAddress(") + name + ")");
  // Checked after the line is added, so a lookup that fails on purpose is recorded too.
  if (recorder->IsMissing(name)) return nullptr;
  // Answers from the recorder's own table, so a function fetched by name records just like one
  // called through the table.
  const bvgl::GlApi& table = recorder->table();
#define LOOK_UP(result, fn, params, args) \
  if (std::strcmp(name, "gl" #fn) == 0) return reinterpret_cast<bvgl::GlProc>(table.fn);
  BVGL_FUNCTIONS(LOOK_UP)
#undef LOOK_UP
  return nullptr;
}

}  // namespace

GlRecorder::GlRecorder() {
// Fills in the generated functions first; the assignments below replace some of them, so they must
// stay after this.
#define FILL(result, name, params, args) table_.name = &Record##name;
  BVGL_FUNCTIONS(FILL)
#undef FILL
  table_.GetError = &::GetError;
  table_.GetString = &::GetString;
  table_.GetIntegerv = &::GetIntegerv;
  table_.GenTextures = &::GenTextures;
  table_.GenFramebuffers = &::GenFramebuffers;
  table_.GenRenderbuffers = &::GenRenderbuffers;
  table_.DeleteTextures = &::DeleteTextures;
  table_.DeleteFramebuffers = &::DeleteFramebuffers;
  table_.DeleteRenderbuffers = &::DeleteRenderbuffers;
  table_.LoadMatrixd = &::LoadMatrixd;
  table_.MultMatrixd = &::MultMatrixd;
  table_.CheckFramebufferStatus = &::CheckFramebufferStatus;
  table_.EnableClientState = &::EnableClientState;
  table_.DisableClientState = &::DisableClientState;
  table_.VertexPointer = &::VertexPointer;
  table_.NormalPointer = &::NormalPointer;
  table_.ColorPointer = &::ColorPointer;
  table_.TexCoordPointer = &::TexCoordPointer;
  table_.DrawArrays = &::DrawArrays;
  table_.GetProcAddress = &::GetProcAddress;
  {
    std::lock_guard<std::mutex> lock(g_arrays_mutex);
    // Drops pointers and flags left from an earlier recorder, whose client memory may be gone.
    for (ClientArray& array : g_arrays) array = ClientArray{};
  }
  // Set before the table is installed, so that the first call through it already finds its
  // recorder.
  g_active.store(this);
  bvgl::InstallGlApi(&table_);
}

GlRecorder::~GlRecorder() {
  // The reverse of the constructor's order: the table goes out of force before the pointer is
  // cleared. Calls on other threads must have ended by now, as nothing here waits for them.
  bvgl::InstallGlApi(nullptr);
  g_active.store(nullptr);
}

GlRecorder* GlRecorder::Active() { return g_active.load(); }

std::vector<std::string> GlRecorder::Take() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::string> lines;
  // Swapping empties the list in the same locked step, so a line added meanwhile lands in this
  // result or the next, not in both or neither.
  lines.swap(lines_);
  return lines;
}

std::vector<std::string> GlRecorder::Lines() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lines_;
}

std::vector<GlRecorder::DrawCall> GlRecorder::TakeDraws() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<DrawCall> draws;
  draws.swap(draws_);
  return draws;
}

void GlRecorder::SetVersion(const char* text) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A separate flag, so that a null version stays distinct from an empty one.
  has_version_ = text != nullptr;
  version_ = text != nullptr ? text : "";
}

void GlRecorder::QueueErrors(std::initializer_list<GLenum> errors) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Appends to errors not yet answered, whereas SetMissing replaces its whole list.
  errors_.insert(errors_.end(), errors.begin(), errors.end());
}

void GlRecorder::SetMissing(std::initializer_list<const char*> names) {
  std::lock_guard<std::mutex> lock(mutex_);
  missing_.assign(names.begin(), names.end());
}

std::string GlRecorder::Ptr(const void* pointer) {
  if (pointer == nullptr) return "null";
  char text[32];
  std::snprintf(text, sizeof text, "%p", pointer);
  return text;
}

std::string GlRecorder::Hex(unsigned value) {
  char text[16];
  // At least four digits, more when needed: 0xDE1 becomes "0x0DE1", and a full 32-bit mask has
  // eight and still fits.
  std::snprintf(text, sizeof text, "0x%04X", value);
  return text;
}

void GlRecorder::Add(std::string line) {
  std::lock_guard<std::mutex> lock(mutex_);
  lines_.push_back(std::move(line));
}

void GlRecorder::AddDraw(DrawCall draw) {
  std::lock_guard<std::mutex> lock(mutex_);
  draws_.push_back(std::move(draw));
}

GLenum GlRecorder::NextError() {
  std::lock_guard<std::mutex> lock(mutex_);
  // An empty queue means no error, so a loop that reads errors until GL_NO_ERROR ends.
  if (errors_.empty()) return GL_NO_ERROR;
  GLenum error = errors_.front();
  errors_.erase(errors_.begin());
  return error;
}

const char* GlRecorder::Version() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return has_version_ ? version_.c_str() : nullptr;
}

bool GlRecorder::IsMissing(const char* name) const {
  std::lock_guard<std::mutex> lock(mutex_);
  // Compares text, not addresses, because the list holds std::string copies.
  return std::find(missing_.begin(), missing_.end(), name) != missing_.end();
}

GLuint GlRecorder::NextName(int kind) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Each kind counts by itself, and deleted names are not given out again. `kind` is not checked
  // and must be a valid index of next_names_.
  return next_names_[kind]++;
}
