// Input: the raw items of a saved reliable command queue (used, sequence,
// acknowledge, offsets, text), stored in a memory file as a level save
// stores them.
//
// The loader either takes the queue or fails the load with the engine's
// recoverable error and leaves the queue as it was. A queue it takes is
// sound: its counters within their limits and every pending command a
// terminated text inside the used bytes, so the hand-over and the client's
// execution that follow stay inside it.
#include <cstdint>
#include <cstring>
#include <vector>

#include "cgame/cg_public.h"
#include "core/error.h"
#include "core/memory/memfile.h"
#include "fuzz_engine.h"
#include "fuzz_save.h"
#include "script/scr_stringlist.h"
#include "server/sv_client.h"
#include "server/sv_client_controls.h"
#include "server/sv_commands.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool started = [] {
    FuzzEngine_Start();
    ScrString_Init();
    return true;
  }();
  (void)started;
  if (size > 8192) return 0;
  SV_StandInResetClients();
  ServerClient* client = SV_GetClient(0);
  client->state = SV_CLIENT_ACTIVE;
  SV_GameSendServerCommand(0, "before");
  const ReliableCommandQueue before = client->reliable;

  std::vector<uint8_t> file = FuzzSave_Image(data, size);
  MemFile f;
  bool loaded = false;
  try {
    MemFile_InitForReading(&f, file.size(), file.data(), false);
    SV_LoadReliableCommands(&f);
    loaded = true;
  } catch (const ComErrorUnwind&) {
    Com_ResetErrorState();
  }
  MemFile_Reset();

  const ReliableCommandQueue& q = client->reliable;
  if (!loaded) {
    FuzzCheck(std::memcmp(&before, &q, sizeof(before)) == 0);
    return 0;
  }
  FuzzCheck(q.used >= 0 && q.used <= SV_RELIABLE_TEXT_BYTES);
  const int64_t pending = int64_t(q.sequence) - q.acknowledge;
  FuzzCheck(pending >= 0 && pending <= SV_MAX_RELIABLE_COMMANDS);
  for (int64_t n = int64_t(q.acknowledge) + 1; n <= q.sequence; ++n) {
    const uint32_t offset = q.offsets[n & (SV_MAX_RELIABLE_COMMANDS - 1)];
    FuzzCheck(offset < uint32_t(q.used));
    FuzzCheck(std::memchr(q.text + offset, 0, size_t(q.used) - offset) != nullptr);
  }
  // The commands go over and run as they would after a real load; a
  // command the client game refuses drops the level through the engine's
  // error path, which is an answer, not a finding.
  SV_HandOverReliableCommands();
  try {
    CG_ExecuteNewServerCommands(0);
  } catch (const ComErrorUnwind&) {
    Com_ResetErrorState();
  }
  return 0;
}
