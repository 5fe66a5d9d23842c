// What the client game asks of the client shell: its flags in the client's
// record, the shutdown's player bodies and the client shell's blocks of a
// save;
// what the client shell's key commands and configstring updates hand the
// client game; and the client game's level start and end.
#include <cstdio>

#include "cgame/cg_actionslots.h"
#include "cgame/cg_aimassist.h"
#include "cgame/cg_configstrings.h"
#include "cgame/cg_entities.h"
#include "cgame/cg_frame.h"
#include "cgame/cg_public.h"
#include "cgame/cg_snapshot.h"
#include "cgame/cg_start.h"
#include "cgame/cg_unlocks.h"
#include "cgame/cg_weapon_select.h"
#include "cgame/hud/cg_ownerdraw.h"
#include "cgame/hud/cg_hud_pieces.h"
#include "cgame/hud/cg_names.h"
#include "cgame/hud/cg_rumble.h"
#include "client/cl_gamepad.h"
#include "client/cl_connection.h"
#include "client/cl_key_commands.h"
#include "client/cl_main.h"
#include "client/cl_messages.h"
#include "client/cl_parse.h"
#include "client/cl_profile.h"
#include "client/cl_cmd_queue.h"
#include "client/cl_scrplace.h"
#include "client/cl_public.h"
#include "client/cl_services.h"
#include "core/com_dvars.h"
#include "core/dvars/dvar.h"
#include "core/hook_records.h"
#include "core/memory/memfile.h"
#include "physics/engine/phys_world.h"

namespace {

// Blocks of client modules not built yet, kept at their sizes: the client's
// 4-byte flags.
struct ShellSaveBlocks {
  uint32_t clientFlags;
};
ShellSaveBlocks blocks;

void markStarted(int32_t) {
  ClientStatic* cls = CL_GetStatic();
  cls->cgameInitialized = true;
  cls->cgameConfigstringsLive = true;
}

void archiveClientFlags(int32_t, MemFile* file) { file->byteFunc(file, 4, &blocks.clientFlags); }

void archiveStance(int32_t localClientNum, MemFile* file) {
  ClientActive* ca = CL_GetClientActive(localClientNum);
  int32_t stance = ca ? ca->stance : 0;
  file->byteFunc(file, 4, &stance);
  if (ca) ca->stance = stance;
}

const GamerProfile* profileOf(int32_t localClientNum) {
  return GamerProfile_GetForController(CL_ControllerIndexForLocalClient(localClientNum));
}

void viewPlacementMetrics(int32_t, float* scaleToReal, float* viewportSize) {
  const ScreenPlacement* view = ScrPlace_GetViewPlacement();
  if (!view) return;
  for (int32_t i = 0; i < 2; ++i) {
    scaleToReal[i] = view->scaleToReal[i];
    viewportSize[i] = view->viewportSize[i];
  }
}

// What aim assist, the weapon switch, the action slots and the owner-drawn
// hints ask of the shell: the profile's aim options, the pad, the key
// catchers and the key names (the command building and the key commands
// call the client game themselves).
void installAimAndActionHooks() {
  static const AimAssistShellHooks aim = {
      .viewSensitivity =
          [](int32_t localClientNum) {
            const GamerProfile* p = profileOf(localClientNum);
            return p ? p->viewSensitivity : 1.0f;
          },
      .autoAim =
          [](int32_t localClientNum) {
            const GamerProfile* p = profileOf(localClientNum);
            return !p || p->autoAim != 0;
          },
      .lockon =
          [](int32_t localClientNum) {
            const GamerProfile* p = profileOf(localClientNum);
            return !p || p->aimAssistLockon != 0;
          },
      .slowdown =
          [](int32_t localClientNum) {
            const GamerProfile* p = profileOf(localClientNum);
            return !p || p->aimAssistSlowdown != 0;
          },
      .viewPlacement = viewPlacementMetrics,
  };
  AimAssist_SetShellHooks(&aim);
  // The switch off an empty weapon follows the player's profile; this
  // client plays no demos.
  static const CgWeaponSelectShellHooks select = {
      .autoWeaponSwitch =
          [](int32_t localClientNum) {
            const GamerProfile* p = profileOf(localClientNum);
            return !p || p->autoWeaponSwitch != 0;
          },
      .demoPlaying = nullptr,
  };
  CG_SetWeaponSelectShellHooks(&select);
  static const CgActionShellHooks actions = {
      .gamepadEnabled = CL_IsGamepadEnabled,
      .addKeyCatcher = Key_AddCatcher,
      .removeKeyCatcher = [](int32_t localClientNum, uint32_t bits) { Key_RemoveCatcher(localClientNum, ~bits); },
      .keyCatcherActive = Key_IsCatcherActive,
  };
  CG_SetActionShellHooks(&actions);
  // The owner-drawn hints name the first key bound to their command.
  static const CgOwnerDrawShellHooks ownerDraws = {
      .keyBindingText =
          [](int32_t localClientNum, const char* command, char* out, int32_t size) {
            char names[2][KEY_NAME_BUFFER_SIZE];
            if (size <= 0 || Key_GetKeyNamesForCommand(localClientNum, command, names) <= 0) return false;
            std::snprintf(out, size_t(size), "%s", names[0]);
            return true;
          },
      .commandBound = Key_IsCommandBound,
  };
  CG_SetOwnerDrawShellHooks(&ownerDraws);
}

}  // namespace

void CL_InstallClientGameSaveHooks() {
  static const CgShellSaveHooks row = {.archiveClientFlags = archiveClientFlags, .archiveStance = archiveStance};
  CG_SetShellSaveHooks(&row);
}

void CL_InstallClientGameShellHooks() {
  static const CgShellHooks row = {
      .markStarted = markStarted,
      .destroyPlayerBodies = CL_DestroyPlayerBodies,
  };
  CG_SetShellHooks(&row);
  // The HUD's name texts: the local player's name, the co-op wait's
  // closing of the menus and of the cinematic.
  static const CgNameShellHooks names = {
      .localPlayerName = CL_GetLocalPlayerName,
      .coopActive = [](int32_t) { return CL_IsCoopSession(); },
      .localClientCount =
          [] {
            int32_t n = 0;
            while (n < CG_MAX_LOCAL_CLIENTS && CL_IsLocalClientInUse(n)) ++n;
            return n;
          },
  };
  CG_SetNameShellHooks(&names);
  // The renderer's frame alternation reads the client game's frame times.
  CG_InstallFrameRateStats(true);
  installAimAndActionHooks();
}

// ---- the client game's level start and end ------------------------------------

void CL_StartClientGameLevel(int32_t localClientNum) {
  Phys_CreateClientWorlds();
  CL_InitUnlockTable(localClientNum);
  // The client game (started by the map's spawn) takes its first capture.
  CG_ResetFrameState();
  CG_ResetAimAssistFromPlayer(localClientNum);
  CG_MapStartSnapshots(localClientNum);
  // The map-start snapshots ran: the client game is ready.
  CL_GetStatic()->cgameMapStarted = true;
  CL_SetAnimStep(0);
  // Without a loading screen to dismiss, the level runs at once.
  if (com_dvars.cl_paused) Dvar_SetInt(com_dvars.cl_paused, 0);
  // The level is up on both sides: whatever its owners install for a level
  // must be there now.
  Hook_CheckRecords(HOOK_CHECK_LEVEL);
}

void CL_EndClientGameLevel(int32_t localClientNum) {
  // Every entity leaves the client game.
  CG_CaptureServerFrame(0.0f, 0);
  CG_TransitionEntities();
  CG_FreeDepartedEntities();
  CG_CapturePlayerState(localClientNum, 0);
  CG_TransitionPlayerState(localClientNum);
  CL_GetStatic()->cgameMapStarted = false;
  Phys_DestroyClientWorlds();
}
