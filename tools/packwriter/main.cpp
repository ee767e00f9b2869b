// belvor-packwriter <folder> <package.bscada>: packs a project folder (see
// packwriter.h) into a package that the program opens.
#include <cstdio>
#include <string>

#include "packwriter/packwriter.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: belvor-packwriter <folder> <package.bscada>\n");
    return 2;
  }
  std::string error;
  if (!bvpack::WritePackage(argv[1], argv[2], &error)) {
    std::fprintf(stderr, "belvor-packwriter: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
