// The client-game frame: entered from the screen refresh while a level is
// played, in three steps. CG_BeginFrame and CG_UpdateTimeAndSnapshots bring
// the client-game state up to the newest server frame (they run even while a
// menu hides the world); CG_RunFrame updates every client-side system in a
// fixed order, fills the view and hands the scene to the renderer. The
// order is a step table so that it can be read (and traced) as data.
#pragma once

#include <cstdint>

#include "cgame/cg_predict.h"

struct PlayerState;

void CG_BeginFrame(int32_t refreshMode, int32_t serverTime, int32_t snapshotMode, int32_t animStep);
void CG_UpdateTimeAndSnapshots(int32_t localClientNum);
void CG_RunFrame(int32_t localClientNum, int32_t snapshotsValid, int32_t refreshMode, int32_t frameValueA,
                 int32_t frameValueB, int32_t hudMode);
// Clears bits 0x100 and 0x200 of the view-linked entities of the predicted
// player state (the refresh runs it in place of CG_RunFrame under a menu).
void CG_ClearViewLinkedFlags(int32_t localClientNum);
void CG_StartFrameSubsystems(int32_t localClientNum, int32_t refreshMode);
void CG_RenderScene(int32_t localClientNum, int32_t hudMode);
void CG_UpdateStreamingViewPos(int32_t localClientNum);
void CG_ThermalFrame(int32_t localClientNum);

// Steps of CG_RunFrame, in order; a trace (tests) is told each step's name
// before it runs (null: none).
inline constexpr int32_t CG_RUN_FRAME_STEP_COUNT = 39;
using CgFrameStepTrace = void (*)(const char* step);
void CG_SetFrameStepTrace(CgFrameStepTrace trace);
const char* CG_GetRunFrameStepName(int32_t index);

// The configstring index a player state's hands-model index names: the
// hands model is configstring 2431 + index, and only indices 1 to 1023 name
// a model (0 or anything larger: no hands model, -1).
inline constexpr int32_t CG_HANDS_MODEL_CONFIGSTRING_BASE = 2431;
inline constexpr int32_t CG_MAX_HANDS_MODEL_INDEX = 1023;
int32_t CG_HandsModelConfigstring(uint32_t handsModelIndex);

// The frame's published values.
struct CgFrameState {
  bool entitiesResetThisFrame;
  int32_t lightingStateOmnvar;  // -1 until found
  int32_t lightingStateLookups;
  int32_t lightingState;
  int32_t radarJamDistance;
  uint32_t frameSerial;
  bool thermalActive;
  bool thermalEverUsed;
  float streamingViewPos[3];
  bool streamingViewPosValid;
  float cameraCutPos[3];
  bool cameraCut;
  // The HUD's selected weapon and the word after it.
  uint32_t selectedWeapon;
  uint32_t selectedWeaponNext;
  int32_t sceneNumber;
  int32_t processCount;
  // Prediction bookkeeping.
  bool firstFrameDone;
  bool predictionRan;
  int32_t standingOnEntity;
};
CgFrameState* CG_GetFrameState();
// Back to what start-up leaves (the lighting-state lookup is kept: it is
// looked up once for the life of the program).
void CG_ResetFrameState();

// ---- what the frame asks of the client ---------------------------------------------

// The client's sound step under the sound lock, and its pending flush. The
// client's sound code installs the row at the client's start-up; without it
// the frame runs no sound step.
struct CgClientSoundHooks {
  void (*updateSound)(int32_t localClientNum);
  void (*soundFlushPending)();
};
void CG_SetClientSoundHooks(const CgClientSoundHooks* hooks);  // null: none

// The client builds the frame's user command from its input. The client's
// command code installs the row at the client's start-up; without it no
// command is built.
struct CgFrameCommandHooks {
  void (*createFrameCommand)(int32_t localClientNum);
};
void CG_SetFrameCommandHooks(const CgFrameCommandHooks* hooks);  // null: none

// ---- prediction (cg_predict.h) -----------------------------------------------------
// The first snapshot of a map: the local client selected, the prediction
// reset, prepared and run once, the view model and field of view set up.
void CG_SelectLocalClientAtMapStart(int32_t localClientNum);
