// The game's entry to the save queue.
#include "server/sv_game_services.h"
#include "server/sv_local.h"

// The queue takes the last flag as a 0 or 1 byte; its answer, id or negative refusal, returns
// unchanged.
int32_t SV_QueueSave(const char* fileName, const char* description, const char* screenshotName, int32_t saveType,
                     uint32_t flags, bool last) {
  return SV_QueueSaveRequest(fileName, description, screenshotName, static_cast<uint32_t>(saveType), flags,
                             last ? 1 : 0);
}
