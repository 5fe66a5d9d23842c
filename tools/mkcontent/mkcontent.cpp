// q7_mkcontent DIR: writes the built-in test content under DIR/main, the
// game folder the file system searches: the file-system check file and the
// default configuration scripts.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

struct ContentFile {
  const char* name;
  const char* text;
};

// The default settings of the test content: a modest frame cap so that an
// idle engine does not spin, and the key bindings a player expects.
constexpr ContentFile kFiles[] = {
    {"default.cfg",
     "// Default settings of the built-in test content.\n"
     "set com_maxfps 60\n"
     "bind ESCAPE \"togglemenu\"\n"
     "bind ` \"toggleconsole\"\n"
     "bind ~ \"toggleconsole\"\n"},
    {"safemode.cfg",
     "// Settings applied after a run that did not quit properly.\n"
     "set com_maxfps 30\n"},
    // The file system refuses to start without this file in the game folder.
    {"fileSysCheck.cfg", "// The file system found the game folder.\n"},
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: q7_mkcontent DIR\n");
    return 2;
  }
  const std::filesystem::path dir = std::filesystem::path(argv[1]) / "main";
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) {
    std::fprintf(stderr, "q7_mkcontent: cannot create %s: %s\n", dir.c_str(), ec.message().c_str());
    return 1;
  }
  // The check file is the build's output stamp, so it is written last.
  for (const ContentFile& f : kFiles) {
    std::ofstream out(dir / f.name, std::ios::binary | std::ios::trunc);
    out << f.text;
    if (!out) {
      std::fprintf(stderr, "q7_mkcontent: cannot write %s\n", (dir / f.name).c_str());
      return 1;
    }
  }
  return 0;
}
