// ffpack [--align N] [--pad N] OUTPUT FILE...: writes a stream pack
// ("soundfile3.pak", "imagefile1.pak") holding the files end to end, each
// at a multiple of the alignment in force (--align before a file changes it
// for the files after; default 1), the pack padded at the end to a multiple
// of --pad (default 1). Prints one line per file: its offset and length in
// the pack (what a stream reference stores) and its name.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "ff_pack.h"

namespace {

bool powerOfTwo(uint64_t v) { return v && !(v & (v - 1)); }

int usage() {
  std::fprintf(stderr, "usage: ffpack [--align N] [--pad N] OUTPUT FILE...\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  uint64_t align = 1, pad = 1;
  std::string output;
  FFPack pack;
  std::vector<std::pair<std::string, FFPack::Range>> ranges;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--align" || a == "--pad") {
      if (i + 1 >= argc) return usage();
      const uint64_t v = std::strtoull(argv[++i], nullptr, 0);
      if (!powerOfTwo(v)) {
        std::fprintf(stderr, "ffpack: %s takes a power of two\n", a.c_str());
        return 2;
      }
      (a == "--align" ? align : pad) = v;
      continue;
    }
    if (output.empty()) {
      output = a;
      continue;
    }
    std::ifstream in(a, std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "ffpack: cannot read %s\n", a.c_str());
      return 1;
    }
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ranges.emplace_back(a, pack.add(bytes, align));
  }
  if (output.empty()) return usage();
  pack.padTo(pad);
  if (!pack.write(output)) {
    std::fprintf(stderr, "ffpack: cannot write %s\n", output.c_str());
    return 1;
  }
  for (const auto& [name, r] : ranges)
    std::printf("%llu %llu %s\n", static_cast<unsigned long long>(r.offset), static_cast<unsigned long long>(r.length),
                name.c_str());
  return 0;
}
