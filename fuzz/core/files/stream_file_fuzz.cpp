// Stream files opened and read as an asset's references would ask: packed
// ranges anywhere in (or beyond) a small set of packs, loose names of any
// bytes, reads at any offset and size. No input may crash, write outside
// the reader's buffer (a sector of room in front, the rounded size after),
// deliver more than was asked or other bytes than the file holds there, or
// open a loose name that could leave the sound folders.
//
// Input: up to 48 operations, each a head byte:
//   head & 3 == 0: open a packed reference: bit 2 localized, then a byte
//                  (pack number % 4, 0 meaning a loose reference with no
//                  name), a u32 offset and a u32 length (little-endian);
//   head & 3 == 1: open a loose reference: bit 2 localized, then a length
//                  byte n (% 64) and n bytes of name;
//   head & 3 == 2: read: a u32 offset and a u24 size (% 128 KB);
//   head & 3 == 3: close.
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/files/stream_file.h"
#include "fuzz_engine.h"
#include "platform/shim/win32/overlapped.h"
#include "platform/shim/win32/paths.h"
#include "platform/win/sys_files.h"

namespace {

namespace fs = std::filesystem;

constexpr size_t GUARD = 64;
constexpr uint8_t GUARD_BYTE = 0xA5;
constexpr uint32_t MAX_READ = 128 * 1024;

uint8_t patternByte(uint32_t seed, uint64_t position) {
  return static_cast<uint8_t>(position * 131u + seed * 7u + (position >> 8));
}

// The files of the installation, by what a stream of them would read.
struct TestFile {
  const char* path;  // below the executable's folder
  uint32_t seed;
  uint64_t size;
};
constexpr TestFile PACKS[] = {
    {"zone/soundfile1.pak", 1, 150000},
    {"zone/soundfile2.pak", 2, 40960},  // ends on a sector
    {"zone/soundfile3.pak", 3, 70001},
    {"zone/english/eng_soundfile1.pak", 4, 70000},
};
constexpr TestFile LOOSE[] = {
    {"raw/sound/vo/a.flac", 5, 9000},
    {"raw/english/sound/vo/b.flac", 6, 5000},
    {"devraw/sound/vo/c.flac", 7, 33000},
};
// Files a name leaving the sound folders would find.
constexpr const char* BAITS[] = {"escape.flac", "raw/escape.flac", "raw/sound/escape.flac"};

const TestFile* packFile(bool localized, int32_t index) {
  if (localized) return index == 1 ? &PACKS[3] : nullptr;
  return index >= 1 && index <= 3 ? &PACKS[index - 1] : nullptr;
}

void writePattern(const fs::path& path, uint32_t seed, uint64_t size) {
  fs::create_directories(path.parent_path());
  std::vector<uint8_t> bytes(size);
  for (uint64_t i = 0; i < size; ++i) bytes[i] = patternByte(seed, i);
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

fs::path g_root;

void setUpOnce() {
  static const bool done = [] {
    g_root = fs::temp_directory_path() / ("q7_fuzz_streams_" + std::to_string(getpid()));
    ShimPath_SetExecutablePathForTest((g_root / "q7sp").c_str());
    FuzzEngine_StartOnce();
    fs::remove_all(g_root);
    for (const TestFile& f : PACKS) writePattern(g_root / f.path, f.seed, f.size);
    for (const TestFile& f : LOOSE) writePattern(g_root / f.path, f.seed, f.size);
    for (const char* bait : BAITS) writePattern(g_root / bait, 99, 100);
    Sys_SetStreamFolder(STREAM_FOLDER_PACK, "zone");
    Sys_SetStreamFolder(STREAM_FOLDER_LOCALIZED_PACK, "zone\\english");
    return true;
  }();
  (void)done;
}

// Whether a loose name could leave the sound folders, by the plain rule:
// a ".." part, a leading separator or a drive letter, with "/" as "\".
bool nameMayLeave(std::string name) {
  for (char& c : name)
    if (c == '/') c = '\\';
  if (!name.empty() && name[0] == '\\') return true;
  if (name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0]))) return true;
  size_t start = 0;
  for (;;) {
    const size_t end = name.find('\\', start);
    if (name.compare(start, end == std::string::npos ? std::string::npos : end - start, "..") == 0) return true;
    if (end == std::string::npos) return false;
    start = end + 1;
  }
}

struct Reader {
  const uint8_t* data;
  size_t size;
  size_t at;
  uint32_t take(int bytes) {
    uint32_t v = 0;
    for (int i = 0; i < bytes && at < size; ++i) v |= static_cast<uint32_t>(data[at++]) << (8 * i);
    return v;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  setUpOnce();
  Reader in{data, size, 0};
  StreamFile stream{};
  // What the open stream reads: the pattern of a file at the range's start.
  const TestFile* file = nullptr;
  uint64_t rangeStart = 0;
  for (int op = 0; op < 48 && in.at < in.size; ++op) {
    const uint8_t head = static_cast<uint8_t>(in.take(1));
    const bool localized = (head >> 2) & 1;
    switch (head & 3) {
      case 0: {
        StreamFile_Close(&stream);
        StreamFileInfo info{};
        info.localized = localized;
        info.packIndex = static_cast<uint16_t>(in.take(1) % 4);
        info.packed.offset = in.take(4);
        info.packed.length = in.take(4);
        if (info.packIndex == 0) std::memset(info.name, 0, sizeof(info.name));
        StreamFile_Open(&stream, &info);
        file = info.packIndex ? packFile(localized, info.packIndex) : nullptr;
        rangeStart = info.packIndex ? info.packed.offset : 0;
        // A pack that exists opens; one that does not leaves the record.
        if (info.packIndex) FuzzCheck(StreamFile_IsOpen(&stream) == (file != nullptr));
        break;
      }
      case 1: {
        StreamFile_Close(&stream);
        StreamFileInfo info{};
        info.localized = localized;
        const uint32_t n = in.take(1) % 64;
        std::string name;
        for (uint32_t i = 0; i < n && in.at < in.size; ++i) {
          const char c = static_cast<char>(in.take(1));
          if (c == '\0') break;
          name.push_back(c);
        }
        std::snprintf(info.name, sizeof(info.name), "%s", name.c_str());
        StreamFile_Open(&stream, &info);
        FuzzCheck(StreamFile_IsOpen(&stream));
        if (nameMayLeave(info.name)) FuzzCheck(StreamFile_IsInvalid(&stream));
        file = nullptr;
        rangeStart = 0;
        for (const TestFile& f : LOOSE) {
          const std::string known = std::string(info.name);
          const std::string path = f.path;
          const std::string base = path.substr(path.rfind("vo/"), 4);  // "vo/a"
          std::string engineName = base;
          engineName[2] = '\\';
          const bool english = path.find("english") != std::string::npos;
          if (known == engineName && english == localized) file = &f;
        }
        break;
      }
      case 2: {
        const uint64_t offset = in.take(4);
        const uint64_t want = in.take(3) % MAX_READ;
        std::vector<uint8_t> buffer(GUARD + STREAM_SECTOR_SIZE + want + STREAM_SECTOR_SIZE + GUARD, GUARD_BYTE);
        uint8_t* start = buffer.data() + GUARD + STREAM_SECTOR_SIZE;
        uint8_t* p = start;
        const uint64_t got = StreamFile_Read(&stream, &p, offset, want);
        FuzzCheck(got <= want);
        FuzzCheck(p >= start - STREAM_SECTOR_SIZE && p <= start + STREAM_SECTOR_SIZE);
        FuzzCheck(p + got <= start + want + STREAM_SECTOR_SIZE);
        for (size_t i = 0; i < GUARD; ++i)
          FuzzCheck(buffer[i] == GUARD_BYTE && buffer[buffer.size() - 1 - i] == GUARD_BYTE);
        if (got && stream.sharedPack) FuzzCheck(offset + got <= stream.length);
        if (got && file) {
          const uint64_t position = rangeStart + offset;
          FuzzCheck(position + got <= file->size);
          for (uint64_t i = 0; i < got; ++i) FuzzCheck(p[i] == patternByte(file->seed, position + i));
        }
        break;
      }
      default:
        StreamFile_Close(&stream);
        file = nullptr;
        break;
    }
  }
  StreamFile_Close(&stream);
  return 0;
}
