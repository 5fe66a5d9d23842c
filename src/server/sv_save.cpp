// The save requests the server writes between frames, and which saves live
// in memory or on the device.
#include <cstring>

#include "core/commands/cmd.h"
#include "core/dvars/dvar.h"
#include "core/text/com_string.h"
#include "game/g_save.h"
#include "server/sv_local.h"

namespace {

// Keeps save requests in a fixed array of the server's static state until SV_ProcessSaveRequests
// writes them in order and empties it. Nothing is queued or written while g_reloading is non-zero;
// an unregistered dvar counts as zero. A type 1 request also sets levelStartSavePending, which
// bars another until the queue is cleared. Separate from the queue, two tests classify a save by
// its name and the dvars.
bool reloading() { return SV_Dvars().g_reloading && SV_Dvars().g_reloading->current.integer != 0; }

void fillSaveRequest(SaveRequest* r, const char* name, const char* description, const char* third, uint32_t type,
                     uint32_t flags, uint8_t continueFlag) {
  *r = SaveRequest{};
  I_strncpyz(r->name, name ? name : "", sizeof(r->name));
  I_strncpyz(r->description, description ? description : "", sizeof(r->description));
  I_strncpyz(r->third, third ? third : "", sizeof(r->third));
  r->saveType = type;
  r->saveFlags = flags;
  r->continueFlag = continueFlag;
  // Only type 1 draws a new id; other types keep 0, which SV_QueueSaveRequest then returns.
  r->saveId = type == 1 ? SaveGame_NextId() : 0;
}

void queueInternalSave(const char* name) {
  ServerStatic& svs = *SV_Static();
  // The request is dropped without a result, unlike in SV_QueueSaveRequest, which returns the
  // reason.
  if (reloading() || svs.saveRequestCount >= SV_MAX_SAVE_REQUESTS) return;
  fillSaveRequest(&svs.saveRequests[svs.saveRequestCount++], name, "", "", 0, 4, 0);
}

bool dvarOn(const char* name) { return Dvar_GetBoolByName(name); }

}  // namespace

int32_t SV_QueueSaveRequest(const char* name, const char* description, const char* third, uint32_t type,
                            uint32_t flags, uint8_t continueFlag) {
  ServerStatic& svs = *SV_Static();
  if (reloading()) return SV_SAVE_REFUSED_RELOADING;
  // Tested before the capacity, so a second type 1 request gets this answer even when the queue is
  // full.
  if (type == 1 && svs.levelStartSavePending) return SV_SAVE_REFUSED_SECOND_LEVEL_START;
  if (svs.saveRequestCount >= SV_MAX_SAVE_REQUESTS) return SV_SAVE_REFUSED_QUEUE_FULL;
  SaveRequest* r = &svs.saveRequests[svs.saveRequestCount++];
  fillSaveRequest(r, name, description, third, type, flags, continueFlag);
  if (type == 1) svs.levelStartSavePending = true;
  return static_cast<int32_t>(r->saveId);
}

bool SV_ProcessSaveRequests() {
  ServerStatic& svs = *SV_Static();
  // During a reload the requests stay queued for a later call.
  if (svs.saveRequestCount == 0 || reloading()) return false;
  for (int32_t i = 0; i < svs.saveRequestCount; ++i) {
    const SaveRequest& r = svs.saveRequests[i];
    // Written before the restart text is queued, because that text ends by loading this save.
    G_WriteSaveRequest(&r, SV_Level()->checksum);
    if (std::strcmp(r.name, "internal/vid_restart") == 0)
      Cbuf_AddText(0, "disconnect;vid_restart;loadgame internal/vid_restart\n");
    else if (std::strcmp(r.name, "internal/snd_restart") == 0)
      Cbuf_AddText(0, "disconnect;snd_restart;loadgame internal/snd_restart\n");
  }
  // Comes after the loop, which still reads the slots through r.
  SV_ClearSaveRequests();
  return true;
}

void SV_ClearSaveRequests() {
  ServerStatic& svs = *SV_Static();
  svs.saveRequestCount = 0;
  svs.levelStartSavePending = false;
}

void SV_QueueInternalVidRestart() { queueInternalSave("internal/vid_restart"); }
void SV_QueueInternalSndRestart() { queueInternalSave("internal/snd_restart"); }

bool SV_UseMemorySave(const char* name) {
  if (dvarOn("arcademode")) return true;
  // Matches anywhere in the name, and comes before specialops but after arcademode, so arcademode
  // keeps even this save in memory.
  if (name && I_stristr(name, "internal/vid_restart")) return false;
  if (dvarOn("specialops")) return true;
  if (!dvarOn("sv_running")) return false;
  return !dvarOn("sv_saveOnStartMap");
}

bool SV_IsDeviceSave(const char* name) {
  if (SV_UseMemorySave(name)) return true;
  if (!name) return false;
  // Any path part that begins with "internal/" is kept by the engine itself.
  for (const char* part = name; part;) {
    // Needs a separator after the word: "a/Internal/b" matches at its second part, "internals/b"
    // does not.
    if (I_strnicmp(part, "internal", 8) == 0 && (part[8] == '/' || part[8] == '\\')) return false;
    const char* slash = std::strpbrk(part, "/\\");
    part = slash ? slash + 1 : nullptr;
  }
  // The client's profile decides: this build keeps every save on the device.
  return true;
}
