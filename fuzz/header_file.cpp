// Opens arbitrary bytes as a text-headed file. The file must open, be left
// at or before its end, and reading on from there must give exactly the
// bytes after that position. The file is removed after every input (and
// before a failure ends the process), so that runs leave nothing behind.
#include <unistd.h>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "archive/headerfile.h"

namespace {

const std::string& Path() {
  static const std::string path = "/tmp/bv_fuzz_header_" + std::to_string(::getpid()) + ".qvdx";
  return path;
}

void Check(bool ok) {
  if (ok) return;
  std::remove(Path().c_str());
  std::abort();
}

void Run(const uint8_t* data, size_t size) {
  {
    CStdioFile out;
    Check(out.Open(Path(), CFile::modeCreate | CFile::modeWrite));
    out.Write(data, size);
  }
  for (unsigned mode : {CFile::typeBinary, CFile::typeText}) {
    CHeaderFile f;
    Check(f.Open(Path(), CFile::modeRead | mode));
    const uint64_t pos = f.GetPosition();
    Check(pos <= size);
    Check(f.HeaderFound() || pos == 0);
    Check(!f.IsHeaderValid() || f.HeaderFound());
    std::string rest(size - pos, '\0');
    Check(f.Read(rest.data(), rest.size()) == rest.size());
    Check(rest.compare(0, rest.size(), reinterpret_cast<const char*>(data) + pos, size - pos) == 0);
    f.VerifyHeader();
  }
}

}  // namespace

// The unit tests replay corpora through the same function under another name.
#ifndef BELVOR_FUZZ_ENTRY
#define BELVOR_FUZZ_ENTRY LLVMFuzzerTestOneInput
#endif

extern "C" int BELVOR_FUZZ_ENTRY(const uint8_t* data, size_t size) {
  try {
    Run(data, size);
  } catch (...) {
    std::remove(Path().c_str());
    throw;
  }
  std::remove(Path().c_str());
  return 0;
}
