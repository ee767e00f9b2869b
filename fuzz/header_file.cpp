// Opens arbitrary bytes as a text-headed file. The file must open, be left
// at or before its end, and reading on from there must give exactly the
// bytes after that position.
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <string>
#include <unistd.h>

#include "archive/headerfile.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

const std::string& Path() {
  static const std::string path = "/tmp/bv_fuzz_header_" + std::to_string(::getpid()) + ".qvdx";
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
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
  return 0;
}
