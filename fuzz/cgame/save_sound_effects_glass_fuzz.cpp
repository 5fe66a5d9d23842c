// Input: a selector byte, then the bytes of a saved sound segment, effect
// block or glass block (in the memory file's record coding, which reaches
// the long runs of zeros a real save holds), stored in a memory file as a
// level save stores them.
//
// Every restore either takes the bytes or ends in one of the save's own
// errors: the memory file's errors for reads past the segment, and the
// fatal messages of the three restores. Nothing it takes reaches outside a
// pool: the sound frame runs on the restored voices, and the effects and
// glass pools it leaves pass their own walks.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/memory/memfile.h"
#include "effects/fx_physics_hooks.h"
#include "effects/fx_public.h"
#include "effects/fx_system.h"
#include "effects/glass/fx_glass.h"
#include "fuzz_engine.h"
#include "fuzz_save.h"
#include "platform/shim/win32/process.h"
#include "script/scr_stringlist.h"
#include "sound/frontend/snd_save.h"
#include "sound/snd_public.h"
#include "support/effects/glass_map_fixture.h"

namespace {

bool expectedError(const std::string& text) {
  for (const char* known : {"corrupted", "SAVEDATA_CORRUPTED", "SAVEGAME_BAD", "SND_RESTORE_BUFFER_SIZE",
                            "FX_SYSTEM_VERSION mismatch", "FX_SYSTEM_BUFFERS_VERSION mismatch", "Invalid save file",
                            "to use physics", "to not use physics", "no segment"})
    if (text.find(known) != std::string::npos) return true;
  return false;
}

template <typename Fn>
void run(Fn fn) {
  std::string text;
  try {
    fn();
  } catch (const ComErrorUnwind&) {
    text = Com_GetErrorText();
    Com_ResetErrorState();
  } catch (const ShimProcessExit&) {
    text = Sys_GetFatalMessage();
    Com_ResetErrorState();
    Sys_ClearThreadsSuspendedForTest();
  }
  MemFile_Reset();
  if (!text.empty()) FuzzCheck(expectedError(text));
}

uint64_t objLoad(int32_t, MemFile* file) {
  uint8_t bytes[232];
  MemFile_ReadData(file, sizeof(bytes), bytes);
  return 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzEngine_StartOnce();
  static const bool setUp = [] {
    // The restores intern the names they read.
    if (!ScrString_IsInitialized()) ScrString_Init();
    ShimProcess_SetExitThrows(true);
    FxPhysicsHooks hooks{};
    hooks.objLoad = objLoad;
    hooks.objDestroy = [](int32_t, uint64_t) {};
    hooks.jointDestroy = [](int32_t, uint64_t) {};
    FX_SetPhysicsHooks(&hooks);
    return true;
  }();
  (void)setUp;
  if (size < 1 || size > 65536) return 0;
  const std::vector<uint8_t> body = FuzzSave_Expand(data + 1, size - 1, 1 << 23);
  std::vector<uint8_t> file = FuzzSave_Image(body.data(), body.size(), false);
  switch (data[0] % 3) {
    case 0:
      SND_StartForTest();
      run([&] {
        MemFile f;
        MemFile_InitForReading(&f, file.size(), file.data(), false);
        SND_Restore(&f);
        MemFile_MoveToSegment(&f, -1);
      });
      run([] { SND_Update(); });
      SND_Shutdown();
      break;
    case 1:
      FX_InitSystem(0);
      run([&] {
        MemFile f;
        MemFile_InitForReading(&f, file.size(), file.data(), false);
        FX_RestoreSystem(0, &f);
        MemFile_MoveToSegment(&f, -1);
      });
      FX_KillAllEffects(0);
      FX_ShutdownSystem(0);
      break;
    default: {
      GlassMapFixture m(2, 16, 128);
      Glass_StartWith(&m.gs, "fuzz");
      run([&] {
        MemFile f;
        MemFile_InitForReading(&f, file.size(), file.data(), false);
        Glass_Restore(&f);
        MemFile_MoveToSegment(&f, -1);
      });
      FuzzCheck(m.gs.activePieceCount < m.gs.pieceLimit && m.gs.geoDataCount <= m.gs.geoDataLimit);
      for (uint32_t s = 0; s < m.gs.pieceLimit; ++s)
        if (Glass_IsSlotLive(&m.gs, s))
          FuzzCheck(uint32_t(m.gs.states[s].geoDataStart) + Glass_PieceUnits(m.gs.states[s]) <= m.gs.geoDataCount);
      Glass_Shutdown();
      break;
    }
  }
  return 0;
}
