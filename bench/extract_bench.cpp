// The hashing and extraction routines as a program, so the benchmark can time them as
// whole processes beside the standard tools.
#include <cstdio>
#include <string_view>

#include "install/extract_archive.h"
#include "install/sha256_file.h"

int main(int argc, char** argv) {
  std::string_view cmd = argc > 1 ? argv[1] : "";
  if (cmd == "sha256" && argc == 3) {
    auto digest = install::sha256_file(argv[2]);
    if (!digest) {
      std::fprintf(stderr, "%s\n", digest.error().c_str());
      return 1;
    }
    std::printf("%s  %s\n", digest->c_str(), argv[2]);
    return 0;
  }
  if (cmd == "extract" && argc == 5) {
    auto done = install::extract_archive(argv[3], argv[4], argv[2], "");
    if (!done) {
      std::fprintf(stderr, "%s\n", done.error().c_str());
      return 1;
    }
    return 0;
  }
  std::fprintf(stderr, "usage: extract_bench sha256 FILE | extract zip|tar.gz ARCHIVE STAGING\n");
  return 2;
}
