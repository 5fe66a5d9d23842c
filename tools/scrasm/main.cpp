// scrasm: assembles a script text into the script files the linker reads
// (<out>/<file>.code and <out>/<file>.meta, the metadata zlib-compressed);
// "scrasm --ff <zone> <source> <out.ff> [compression]" writes them as the
// "scriptfile" assets of one fast file; "scrasm --seeds <folder>" writes the
// interpreter fuzz target's seeds.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "scrasm.h"
#include "scrasm_zone.h"

namespace {

// Fills *out with the whole file. The binary mode keeps the bytes as they are, so a CR at a line
// end reaches the tokenizer, which skips it. When the file cannot be opened *out keeps its old
// value.
bool readText(const char* path, std::string* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::stringstream text;
  text << in.rdbuf();
  *out = text.str();
  return true;
}

// A failed open needs no test of its own: the stream stays in its failed state, the write then
// does nothing and the returned bool is false. The folder has to exist already, since opening a
// file does not create one.
bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return bool(out);
}

}  // namespace

int main(int argc, char** argv) {
  // This test has to come before the plain form, which also has argc 3 and would take "--seeds"
  // for a source path.
  if (argc == 3 && std::string(argv[1]) == "--seeds") {
    int n = 0;
    for (const std::vector<uint8_t>& seed : ScrAsm_FuzzSeeds()) {
      if (!writeFile(std::string(argv[2]) + "/seed_" + std::to_string(n++), seed)) {
        std::fprintf(stderr, "scrasm: cannot write into %s\n", argv[2]);
        return 1;
      }
    }
    std::printf("%d seeds\n", n);
    return 0;
  }
  if ((argc == 5 || argc == 6) && std::string(argv[1]) == "--ff") {
    FFWriteOptions options;
    // Exit status 2 means a wrong command line; 1 means that reading, assembling or writing
    // failed.
    if (argc == 6 && !FF_ParseCompression(argv[5], &options.compression)) {
      std::fprintf(stderr, "scrasm: unknown compression '%s'\n", argv[5]);
      return 2;
    }
    std::string source, error;
    if (!readText(argv[3], &source)) {
      std::fprintf(stderr, "scrasm: cannot read %s\n", argv[3]);
      return 1;
    }
    std::vector<uint8_t> file;
    if (!ScrAsm_WriteZone(source, argv[2], options, &file, &error)) {
      std::fprintf(stderr, "%s:%s\n", argv[3], error.c_str());
      return 1;
    }
    if (!writeFile(argv[4], file)) {
      std::fprintf(stderr, "scrasm: cannot write %s\n", argv[4]);
      return 1;
    }
    std::printf("%s: %zu bytes\n", argv[4], file.size());
    return 0;
  }
  if (argc != 3) {
    std::fprintf(stderr,
                 "usage: scrasm <source.scrasm> <output folder> | scrasm --ff <zone> <source.scrasm> <out.ff> "
                 "[compression] | scrasm --seeds <folder>\n");
    return 2;
  }
  std::string text;
  if (!readText(argv[1], &text)) {
    std::fprintf(stderr, "scrasm: cannot read %s\n", argv[1]);
    return 1;
  }
  std::vector<ScrAsmScriptFile> files;
  std::string error;
  if (!ScrAsm_AssembleFiles(text, &files, &error)) {
    std::fprintf(stderr, "%s:%s\n", argv[1], error.c_str());
    return 1;
  }
  for (const ScrAsmScriptFile& f : files) {
    // File names may hold folders; the outputs stay in one folder.
    std::string base = std::string(argv[2]) + "/";
    // With output folder "out", the file "maps/intro" is written as out/maps_intro.code and
    // out/maps_intro.meta.
    for (char c : f.name) base.push_back(c == '/' ? '_' : c);
    if (!writeFile(base + ".code", f.code) || !writeFile(base + ".meta", f.compressed)) {
      std::fprintf(stderr, "scrasm: cannot write %s.*\n", base.c_str());
      return 1;
    }
    std::printf("%s: %zu bytes of code, %zu bytes of metadata (%zu compressed)\n", f.name.c_str(), f.code.size(),
                f.metadata.size(), f.compressed.size());
  }
  return 0;
}
