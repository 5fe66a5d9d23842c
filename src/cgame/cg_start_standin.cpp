// Stand-ins of the client-game modules the start, restart, shutdown and save
// use before they are built: the calls are recorded, and each save block is
// kept at the size it will have so that the save's layout is already fixed.
#include "cgame/cg_vehicle_hooks.h"
#include <cstring>

#include "cgame/cg_camera_shake.h"
#include "cgame/cg_configstrings.h"
#include "cgame/cg_hudstate.h"
#include "cgame/cg_media.h"
#include "cgame/cg_shellshock.h"
#include "cgame/cg_snapshot.h"
#include "cgame/cg_start.h"
#include "cgame/cg_start_services.h"
#include "cgame/cg_start_standin.h"
#include "cgame/cg_view_weapon.h"
#include "cgame/hud/cg_rumble.h"
#include "core/calllog.h"
#include "core/com_clock.h"
#include "core/memory/memfile.h"
#include "renderer/back/model/r_stages.h"
#include "renderer/back/post/r_occlusion_queries.h"
#include "renderer/back/post/r_sun.h"
#include "database/db_public.h"
#include "cgame/cg_view.h"

namespace {

// The post-effect blocks' flag: set, 28 bytes follow it.
constexpr size_t POST_EFFECT_RECORDS = 128 * 32;
constexpr size_t POST_EFFECT_TAIL = 28;

struct StartStandIn {
  uint8_t blocks[CG_STANDIN_SAVE_BYTES];
};
StartStandIn standIn;

// Offsets of the blocks in their save order.
constexpr size_t POST_AT = 0;
constexpr size_t POST_FLAG_AT = POST_AT + POST_EFFECT_RECORDS;
constexpr size_t POST_TAIL_AT = POST_FLAG_AT + 1;
constexpr size_t MARKS_AT = POST_TAIL_AT + POST_EFFECT_TAIL;
// The vehicle view's block (CG_ArchiveVehicleViewState) and the shell
// shock's 4 bytes come between the marks and the HUD blocks, and aim
// assist's come after the HUD's: their own code archives them.
constexpr size_t HUD_AT = MARKS_AT + 4;
// (The renderer's stage remap table follows the HUD's: R_ArchiveStageRemaps.)
constexpr size_t VEHICLE_AT = HUD_AT + 256;
static_assert(VEHICLE_AT + 64 == CG_STANDIN_SAVE_BYTES);

void archive(MemFile* file, size_t at, size_t bytes) {
  file->byteFunc(file, int32_t(bytes), standIn.blocks + at);
}

}  // namespace

uint8_t* CG_StandInSaveBlocks() { return standIn.blocks; }
CgMedia* CG_StandInMedia() { return const_cast<CgMedia*>(CG_GetMedia()); }
void CG_StandInResetStart() { standIn = StartStandIn{}; }

void CG_StartCreditsPresence() { CallLog_Record("CG_StartCreditsPresence"); }

void CG_ArchivePostEffects(MemFile* file) {
  archive(file, POST_AT, POST_EFFECT_RECORDS + 1);
  if (standIn.blocks[POST_FLAG_AT]) archive(file, POST_TAIL_AT, POST_EFFECT_TAIL);
}

void CG_ArchiveImpactMarks(MemFile* file) { archive(file, MARKS_AT, 4); }

void CG_SerializeHudState(int32_t localClientNum, MemFile* file) {
  CG_ArchiveViewWeaponState(localClientNum, file);
  CG_ArchiveVehicleViewState(localClientNum, file);
  if (MemFile_IsWriting(file))
    CG_SaveShakeCamera(localClientNum, file);
  else
    CG_LoadShakeCamera(localClientNum, file);
  CG_ArchiveShellShock(localClientNum, file);
  CG_ArchiveRumbles(localClientNum, file);
  archive(file, HUD_AT, 256);
}

void CG_ArchiveRenderBackendBlock(MemFile* file) {
  R_ArchiveStageRemaps(file);
  // The occlusion queries and the sun's fades carry over a save.
  if (MemFile_IsWriting(file)) {
    R_SaveOcclusionQueries(file);
    R_SaveSunState(file);
  } else {
    R_LoadOcclusionQueries(file);
    R_LoadSunState(file);
  }
}
void CG_ArchiveVehicleClient(MemFile* file) {
  if (const CgVehicleHooks* h = CG_GetVehicleHooks(); h && h->archive) {
    h->archive(file);
    return;
  }
  archive(file, VEHICLE_AT, 64);
}
