// What the client game asks of the client shell: its flags in the client's
// record, the cinematic stop, the game-message windows, the shutdown's
// rumble, physics and HUD steps, and the client shell's blocks of a save;
// and what the client shell's key commands and configstring updates hand
// the client game.
#include "cgame/cg_configstrings.h"
#include "cgame/cg_entities.h"
#include "cgame/cg_start.h"
#include "cgame/cg_weapon_commands.h"
#include "client/cl_gamepad.h"
#include "client/cl_connection.h"
#include "client/cl_console.h"
#include "client/cl_key_commands.h"
#include "client/cl_main.h"
#include "client/cl_messages.h"
#include "client/cl_parse.h"
#include "client/cl_public.h"
#include "client/cl_services.h"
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

void markReady(int32_t) { CL_GetStatic()->cgameMapStarted = true; }

// Each map start and restart takes the filters and window settings afresh.
void resetGameMessageWindows(int32_t) {
  Con_InitFilters();
  Con_SetupGameMsgWindows();
}

void stopRumble(int32_t localClientNum) { Gamepad_StopRumble(CL_ControllerIndexForLocalClient(localClientNum), false); }

void closeHud(int32_t localClientNum) {
  if (const auto event = CL_GetUiHooks().luiEvent) event(localClientNum, "close_hud");
}

void archiveClientFlags(int32_t, MemFile* file) { file->byteFunc(file, 4, &blocks.clientFlags); }

void archiveChannels(MemFile* file) {
  if (MemFile_IsWriting(file))
    Con_SaveChannels(file);
  else
    Con_RestoreChannels(file);
}

void archiveStance(int32_t localClientNum, MemFile* file) {
  ClientActive* ca = CL_GetClientActive(localClientNum);
  int32_t stance = ca ? ca->stance : 0;
  file->byteFunc(file, 4, &stance);
  if (ca) ca->stance = stance;
}

}  // namespace

void CL_InstallClientGameShellHooks() {
  static const CgShellHooks row = {
      .markStarted = markStarted,
      .markReady = markReady,
      .stopCinematic = R_Cinematic_StopPlayback,
      .resetGameMessageWindows = resetGameMessageWindows,
      .stopRumble = stopRumble,
      .waitForPhysics = Phys_WaitForWorkerCmds,
      .releaseEntityPhysics = [](int32_t n) { CG_FreeEntityRagdolls(1u << n); },
      .closeHud = closeHud,
      .destroyPlayerBodies = CL_DestroyPlayerBodies,
      // The client world's model bodies and physics world are reset with the
      // client's physics worlds at the next level.
      .resetClientPhysics = nullptr,
      .archiveClientFlags = archiveClientFlags,
      .archiveChannels = archiveChannels,
      .archiveGameMessageWindows = Con_SaveRestoreGameMsgWindows,
      .archiveStance = archiveStance,
      .connectionState = CL_GetConnectionState,
      // The client's physics worlds are made afresh when its level starts
      // (CL_StartClientGameLevel); the map start has nothing more to reset.
      .resetMapPhysics = nullptr,
      .loadWorld = CL_LoadWorld,
      .printGameMessage =
          [](int32_t localClientNum, int32_t channel, const char* text, int32_t wrapWidth, uint32_t flags) {
            Con_PrintToGameMsgWindows(localClientNum, channel, text, 0, wrapWidth, flags);
          },
      .clearAdsToggle =
          [](int32_t localClientNum) {
            if (ClientActive* ca = CL_GetClientActive(localClientNum)) ca->adsToggle = 0;
          },
  };
  CG_SetShellHooks(&row);
  // The key commands' action slots and weapon cycle run in the client game.
  static const ClKeyCommandGameHooks keys = {
      .actionSlotDown = CG_ActionSlotDown,
      .actionSlotUp = CG_ActionSlotUp,
      .cycleWeapon = CG_CycleWeaponCommand,
  };
  CL_SetKeyCommandGameHooks(&keys);
  // A configstring update sets the client game's time from the server's
  // and runs the reaction of each changed index. (The client game's copy of
  // the restored client-game flag is not built yet: that member stays
  // empty.)
  static const ClMessageHooks messages = {
      .setTime = [](int32_t, int32_t serverTime) { CG_SetTimeFromServer(serverTime); },
      .configstringChanged = [](int32_t localClientNum, int32_t, int32_t index) {
        CG_NoteConfigstringChanged(localClientNum, index);
      },
      .setClientGameFlag = nullptr,
  };
  CL_SetMessageHooks(&messages);
}
