// The client game's part of a save game: segment 6 holds the sound system's
// restore data, segment 7 everything else of the client side, in a fixed
// order that both directions follow.
#include "cgame/cg_fov.h"
#include "cgame/cg_game_message_hooks.h"
#include "cgame/cg_snapshot.h"
#include "cgame/cg_start.h"
#include "cgame/cg_start_services.h"
#include "cgame/cg_predicted.h"
#include "cgame/cg_viewmodel.h"
#include "cgame/cg_vision.h"
#include "cgame/hud/cg_colorlut.h"
#include "cgame/hud/cg_hud_lighting.h"
#include "cgame/hud/cg_lightset_slots.h"
#include "core/hook_records.h"
#include "core/memory/memfile.h"
#include "effects/fx_public.h"
#include "effects/glass/fx_glass.h"
#include "renderer/front/r_services.h"
#include "sound/frontend/snd_save.h"
#include "renderer/r_public.h"

namespace {

CgShellSaveHooks shellSave{};

const HookRecordRegistration CG_SHELL_SAVE_HOOKS_RECORD{
    "CgShellSaveHooks", [] { return hookRecord(&shellSave); },
    HOOK_MEMBERS(CgShellSaveHooks,
                 HOOK_NEEDED(archiveClientFlags),
                 HOOK_NEEDED(archiveStance))};

bool connected(int32_t localClientNum) {
  const CgClientHooks& h = CG_GetClientHooks();
  return h.localClientConnected && h.localClientConnected(localClientNum);
}

}  // namespace

void CG_SetShellSaveHooks(const CgShellSaveHooks* hooks) { shellSave = hooks ? *hooks : CgShellSaveHooks{}; }

// The sound state: written in place, or copied for the sound frame that
// rebuilds it.
void CG_ArchiveSoundRestore(MemFile* file) {
  if (MemFile_IsWriting(file))
    SND_Save(file);
  else
    SND_BeginRestore(file);
}

void CG_SaveRestore(MemFile* file) {
  const bool writing = MemFile_IsWriting(file);
  const CgGameMessageHooks* messages = CG_GetGameMessageHooks();
  const bool isConnected = connected(0);
  // 1
  if (writing)
    MemFile_StartSegment(file, CG_SAVE_SEGMENT_SOUND);
  else
    MemFile_MoveToSegment(file, CG_SAVE_SEGMENT_SOUND);
  CG_ArchiveSoundRestore(file);
  if (writing) {
    MemFile_StartSegment(file, CG_SAVE_SEGMENT_CLIENT);
    FX_SaveSystem(0, file);
    Glass_Save(file);
  } else {
    MemFile_MoveToSegment(file, CG_SAVE_SEGMENT_CLIENT);
    FX_RestoreSystem(0, file);
    Glass_Restore(file);
  }
  CG_ArchivePostEffects(file);
  CG_ArchiveImpactMarks(file);
  if (isConnected) {
    if (shellSave.archiveClientFlags) shellSave.archiveClientFlags(0, file);
    if (messages->archiveChannels) messages->archiveChannels(file);
  }
  // 2
  if (messages->archiveWindows) messages->archiveWindows(file);
  if (isConnected) {
    if (shellSave.archiveStance) shellSave.archiveStance(0, file);
    CG_SerializeHudState(0, file);
    // The HUD's lighting, colour tables and light sets follow its fields.
    CG_ArchiveHudLightingState(file, CG_GetHudLightingState());
    CG_ArchiveColorLUT(0, file);
    CG_ArchiveLightSets(0, file);
    AimAssist_SaveRestore(0, file);
  }
  R_ArchiveSettingsSlots(file);
  CG_ArchiveRenderBackendBlock(file);
  CG_ArchiveVehicleClient(file);
  CG_ArchiveVisionState(0, file);
  // The field-of-view lerps and the view's turret byte.
  if (writing) {
    CG_SaveFovState(file);
    CG_SaveViewByte(file);
  } else {
    CG_RestoreFovState(file);
    CG_RestoreViewByte(file);
  }
  // 3: the view model's hands, last (their trees are read only when the
  // hands can be built again).
  if (isConnected) {
    if (writing)
      CG_SaveViewModelAnimTrees(file);
    else
      CG_RestoreViewModel(file, CG_GetPredictedPlayerState(0), 0);
  }
}
