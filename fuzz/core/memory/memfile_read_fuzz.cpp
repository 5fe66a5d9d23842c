// Reads arbitrary bytes as a memory file: every corruption must end in the
// engine's error, never in a crash or an overrun.
//
// Input: one control byte (bit 0: compressed; bits 1-7: how the reader
// walks the file), then the file's bytes.
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_engine.h"
#include "core/error.h"
#include "core/memory/memfile.h"
#include "platform/win/sys_messages.h"
#include "platform/win/sys_threads.h"
#include "script/scr_stringlist.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool started = [] {
    FuzzEngine_Start();
    return true;
  }();
  (void)started;
  // Each input starts with empty script strings, as a save is loaded.
  ScrString_Init();
  if (size < 1) return 0;
  const uint8_t control = data[0];
  // The reader needs a writable buffer of exactly the file's size, so
  // overruns show up under the address sanitizer.
  std::vector<uint8_t> file(data + 1, data + size);
  const bool compressed = control & 1;
  try {
    MemFile f;
    MemFile_InitForReading(&f, file.size(), file.data(), compressed);
    uint8_t bytes[300];
    for (int step = 0; step < 64; ++step) {
      switch (((control >> 1) + step) & 3) {
        case 0: MemFile_ReadString(&f); break;
        case 1: MemFile_ReadData(&f, 1 + step * 37 % 300, bytes); break;
        case 2: MemFile_MoveToSegment(&f, step % 5); break;
        default: MemFile_ReadString(&f); break;
      }
    }
    MemFile_MoveToSegment(&f, -1);
  } catch (const ComErrorUnwind&) {
    // The engine's verdict on corrupt data; forget it before the next input.
    Com_ResetErrorState();
  }
  MemFile_Reset();
  return 0;
}
