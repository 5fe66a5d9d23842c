// Input: the client game's part of a save game: a first byte, then the
// bodies of segment 6 (the sound restore data) and segment 7 (everything
// else of the client side) in the memory file's record coding (see
// FuzzSave_Expand); the first byte splits the expanded bytes between them.
// They are stored in a memory file after five empty segments, as a level
// save stores them. The seeds (tools/mkcorpus) are the client parts of the
// test level's saves.
//
// The read either takes every block or fails the load with the engine's
// recoverable error; it never reads outside its segments.
#include <cstdint>
#include <vector>

#include "cgame/cg_snapshot.h"
#include "cgame/cg_start.h"
#include "core/error.h"
#include "core/memory/memfile.h"
#include "fuzz_engine.h"
#include "fuzz_save.h"
#include "platform/shim/win32/process.h"
#include "platform/win/sys_threads.h"

namespace {

std::vector<uint8_t> image(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> expanded = size ? FuzzSave_Expand(data + 1, size - 1) : std::vector<uint8_t>{};
  const size_t split = size ? size_t(data[0]) * expanded.size() / 255 : 0;
  const uint8_t* body = expanded.data();
  const size_t bodySize = expanded.size();
  std::vector<uint8_t> buffer(bodySize * 2 + 8192);
  MemFile f;
  MemFile_InitForWriting(&f, buffer.size(), buffer.data(), true, true);
  for (int32_t segment = 1; segment <= CG_SAVE_SEGMENT_SOUND; ++segment) MemFile_StartSegment(&f, segment);
  if (split) MemFile_WriteData(&f, int32_t(split), body);
  MemFile_StartSegment(&f, CG_SAVE_SEGMENT_CLIENT);
  if (bodySize > split) MemFile_WriteData(&f, int32_t(bodySize - split), body + split);
  MemFile_StartSegment(&f, -1);
  buffer.resize(f.size);
  return buffer;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool started = [] {
    FuzzEngine_Start();
    // The connected client's blocks are read too.
    static const CgClientHooks hooks = [] {
      CgClientHooks h{};
      h.localClientConnected = [](int32_t n) { return n == 0; };
      return h;
    }();
    CG_SetClientHooks(&hooks);
    // A save the restores refuse ends the program with their text: here it
    // returns to the harness instead.
    ShimProcess_SetExitThrows(true);
    return true;
  }();
  (void)started;
  if (size > 16384) return 0;
  std::vector<uint8_t> file = image(data, size);
  MemFile f;
  try {
    MemFile_InitForReading(&f, file.size(), file.data(), true);
    CG_SaveRestore(&f);
    MemFile_MoveToSegment(&f, -1);
  } catch (const ComErrorUnwind&) {
    Com_ResetErrorState();
  } catch (const ShimProcessExit&) {
    Com_ResetErrorState();
    Sys_ClearThreadsSuspendedForTest();
  }
  MemFile_Reset();
  return 0;
}
