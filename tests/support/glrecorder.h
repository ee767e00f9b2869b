// A recording stand-in for OpenGL: while a GlRecorder lives, its dispatch
// table is the one in force (bvgl::InstallGlApi), and every GL call made
// through it becomes one line of text, "glName(arg, arg)":
//   enumerants, names, masks (unsigned values)   hexadecimal, "0x0DE1"
//   signed integers and sizes                    decimal
//   GLboolean                                    0 or 1
//   single and double values                     shortest round-trip text
//   arrays of values (the *fv and *dv forms)     "{a, b, c, d}" (16 for matrices)
//   other pointers                               Ptr(pointer)
// glGetError answers 0 (or the errors queued with QueueError), glGen* give
// names counting from 1 for each kind, glGetString(GL_VERSION) answers the
// version text set, glCheckFramebufferStatus answers complete. Each
// glDrawArrays also copies what the enabled client arrays hold for it.
// GetProcAddress is recorded as "GetProcAddress(glName)".
//
// One recorder at a time; calls may come from any thread.
#pragma once

#include <initializer_list>
#include <mutex>
#include <string>
#include <vector>

#include "platform/gl/glapi.h"

class GlRecorder {
 public:
  GlRecorder();
  ~GlRecorder();
  GlRecorder(const GlRecorder&) = delete;
  GlRecorder& operator=(const GlRecorder&) = delete;

  // The lines recorded since the last Take (or since construction).
  std::vector<std::string> Take();
  // The lines recorded so far, left in place.
  std::vector<std::string> Lines() const;

  // glGetString(GL_VERSION); null makes it answer null.
  void SetVersion(const char* text);
  // The next glGetError calls answer these, in order, then 0 again.
  void QueueErrors(std::initializer_list<GLenum> errors);
  // GetProcAddress answers null for these GL names.
  void SetMissing(std::initializer_list<const char*> names);

  // One glDrawArrays with the values of the enabled arrays it drew from
  // (each vertex's components in order; empty for a disabled array).
  struct DrawCall {
    GLenum mode = 0;
    int first = 0, count = 0;
    std::vector<double> vertices, normals, colours, texCoords;
  };
  std::vector<DrawCall> TakeDraws();

  // The text a pointer argument is recorded as ("null" for none).
  static std::string Ptr(const void* pointer);
  // The text an unsigned argument is recorded as.
  static std::string Hex(unsigned value);

  const bvgl::GlApi& table() const { return table_; }

  // Used by the recording functions.
  static GlRecorder* Active();
  void Add(std::string line);
  void AddDraw(DrawCall draw);
  GLenum NextError();
  const char* Version() const;
  bool IsMissing(const char* name) const;
  GLuint NextName(int kind);

 private:
  bvgl::GlApi table_;
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
  std::vector<DrawCall> draws_;
  std::vector<GLenum> errors_;
  std::vector<std::string> missing_;
  std::string version_ = "4.5 (Compatibility Profile) recorder";
  bool has_version_ = true;
  GLuint next_names_[4] = {1, 1, 1, 1};
};
