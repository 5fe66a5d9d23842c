// ffdump [--key PUBLIC] FILE: loads a fast file through the engine's own
// loader and prints one line per asset, "<type name> <asset name>", with
// the inflated length after a raw file's name. A bad file ends with the
// engine's error text and a non-zero status.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/memory/physmem.h"
#include "core/memory/scratch_stack.h"
#include "database/db_entries.h"
#include "database/db_file.h"
#include "database/db_rawfile.h"
#include "database/db_zone.h"
#include "database/records/db_records.h"
#include "platform/shim/win32/console.h"
#include "platform/shim/win32/process.h"
#include "platform/win/sys_messages.h"
#include "platform/win/sys_threads.h"
#include "script/scr_stringlist.h"

namespace {

// The engine's own texts may begin with the "show as it stands" byte.
const char* plain(const char* text) { return text[0] == '\x1f' ? text + 1 : text; }

void printAsset(XAssetType type, const void* header, void*) {
  const char* typeName = DB_GetXAssetTypeName(type);
  if (!header) {
    std::printf("%s -\n", typeName);
    return;
  }
  const char* name = DB_GetXAssetHeaderName(type, header);
  if (type != ASSET_TYPE_RAWFILE) {
    std::printf("%s %s\n", typeName, name);
    return;
  }
  const RawFile* raw = static_cast<const RawFile*>(header);
  std::vector<char> text(static_cast<size_t>(DB_GetRawFileLen(raw) > 0 ? DB_GetRawFileLen(raw) : 1));
  DB_GetRawFileBuffer(raw, text.data(), static_cast<int32_t>(text.size()));
  std::printf("%s %s %zu\n", typeName, name, std::strlen(text.data()));
}

// The fatal path also writes to the console; its text goes to stderr here.
void discard(const char*) {}

int usage() {
  std::fprintf(stderr, "usage: ffdump [--key PUBLIC] FILE\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string path, keyPath;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--key" && i + 1 < argc)
      keyPath = argv[++i];
    else if (!a.empty() && a[0] == '-')
      return usage();
    else if (path.empty())
      path = a;
    else
      return usage();
  }
  if (path.empty()) return usage();

  Sys_SetUnattended();
  Sys_InitCriticalSections();
  Sys_InitMainThread();
  ShimProcess_SetExitThrows(true);
  ShimConsole_SetOutputSinkForTest(discard);
  ScrString_Init();
  PMem_Init();
  ScratchStack_Init();
  DB_InitPools();
  DB_InitZones();
  DB_InitBlockInflate();
  if (!keyPath.empty()) {
    std::ifstream in(keyPath, std::ios::binary);
    const std::vector<uint8_t> key((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof()) {
      std::fprintf(stderr, "ffdump: cannot read %s\n", keyPath.c_str());
      return 1;
    }
    DB_SetFastFileKey(key.data(), static_cast<uint32_t>(key.size()));
  }

  const int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) {
    std::fprintf(stderr, "ffdump: cannot open %s\n", path.c_str());
    return 1;
  }
  XZoneFile file{};
  file.fd = fd;
  std::snprintf(file.name, sizeof(file.name), "%s", std::filesystem::path(path).stem().c_str());
  DB_SetAssetLoadedCallback(printAsset, nullptr);
  int status = 0;
  try {
    DB_LoadZoneFile(&file, DB_ZONE_CODE);
  } catch (const ComErrorUnwind&) {
    std::fprintf(stderr, "ffdump: %s\n", plain(Com_GetErrorText()));
    status = 1;
  } catch (const ShimProcessExit&) {
    std::fprintf(stderr, "ffdump: %s\n", plain(Sys_GetFatalMessage()));
    status = 1;
  }
  close(fd);
  return status;
}
