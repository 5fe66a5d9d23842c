// Client-game state and snapshots: at the end of each server frame the
// server thread captures which entities, effect entities and sound origins
// the frame holds, and the omnvars, into one of two alternating records, and
// copies the local player's state into one of two alternating copies; the
// main thread's client game then transitions its client entities and its
// player state from the newest capture and keeps the time base from which
// entities are interpolated.
//
// Threads: the capture and the player-state copy run on the server thread;
// the main thread reads a capture only after it has waited for the server
// frame that made it. A transition still pending when the next capture
// starts is run by the capture itself, so every capture is transitioned
// exactly once, by whichever thread comes first, never by both at once.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bgame/bg_entity_state.h"
#include "bgame/bg_hudelem.h"
#include "bgame/bg_omnvars.h"
#include "bgame/bg_player_state.h"
#include "cgame/cg_public.h"

struct UserCmd;

// ---- limits ---------------------------------------------------------------

// Entities, effect entities and sound origins one capture lists.
inline constexpr int32_t CG_MAX_SNAPSHOT_ENTITIES = 4000;
inline constexpr int32_t CG_MAX_SNAPSHOT_FX = 1024;
inline constexpr int32_t CG_MAX_SNAPSHOT_SOUNDS = 1024;
// Client scriptable objects one capture lists.
inline constexpr int32_t CG_MAX_SNAPSHOT_SCRIPTABLES = 1024;
// Entity masks cover every entity number.
inline constexpr int32_t CG_ENTITY_MASK_WORDS = (CG_MAX_SNAPSHOT_ENTITIES + 31) / 32;
static_assert(CG_MAX_SNAPSHOT_ENTITIES == int32_t(MAX_GENTITIES), "entity numbers index the masks");
// Actors the client keeps in its actor list; a new actor finding it full is
// not entered.
inline constexpr int32_t CG_MAX_ACTORS = 128;
// The effect-entity records the client keeps (the server's slots).
inline constexpr int32_t CG_MAX_FX_ENTITIES = 1024;
// Bytes of the scriptable-entity state block the capture carries.
inline constexpr int32_t CG_SCRIPTABLE_STATE_BYTES = 2036;
// The value a reset writes into an entity's last filtered position, so that
// the next walk files its model into the world cells again.
inline constexpr float CG_UNFILTERED_POSITION = 131072.0f;

// ---- records ---------------------------------------------------------------

// One capture of a server frame.
struct ServerSnapshot {
  uint32_t snapshotFlags;  // the byte the server message carried after the time
  uint32_t serverTime;     // ms
  int32_t entityCount;
  uint16_t entities[CG_MAX_SNAPSHOT_ENTITIES];
  int32_t fxCount;
  uint16_t fxEntities[CG_MAX_SNAPSHOT_FX];
  int32_t soundCount;
  uint16_t sounds[CG_MAX_SNAPSHOT_SOUNDS];
  OmnvarSlot omnvars[OMNVAR_MAX_COUNT];
  // The client scriptable objects of the frame (their indices).
  int32_t scriptableCount;
  uint16_t scriptables[CG_MAX_SNAPSHOT_SCRIPTABLES];
  // The local player's hud elements (packed from the front; the first free
  // slot ends the table).
  HudElem hudElems[MAX_HUDELEMS];
};

// An effect entity as the server keeps it (36 bytes), and the client's state
// beside it.
struct CgFxEntityRecord {
  uint8_t server[36];
  uint8_t flags;  // bit 4: active; low nibble: the stored state
  uint8_t present;
};
inline constexpr uint8_t CG_FX_ACTIVE = 0x10;

// A sound object: where an entity's or sound origin's sound plays from.
struct SoundObjectRecord {
  float origin[3];
  float angles[3];  // degrees
  uint32_t word;    // a sound origin's alias index
};

// The view handed to the renderer each frame, fields in the order the
// renderer reads them. The post-effect, depth-of-field and water-sheeting
// blocks are reserved at their size and filled by the vision, lens and water
// code.
inline constexpr int32_t CG_VIEW_POST_EFFECT_BYTES = 236;
inline constexpr int32_t CG_VIEW_DOF_BYTES = 64;
inline constexpr int32_t CG_VIEW_WATER_SHEETING_BYTES = 36;
struct ViewDefinition {
  uint16_t x, y, width, height;  // viewport in pixels
  int32_t time;                  // client-game time of the frame (ms)
  int32_t frameTime;             // ms
  float tanHalfFovX, tanHalfFovY;
  float origin[3];
  float axis[3][3];  // forward, left, up
  float zNear;
  float focalLength;
  float skeletonOffset[3];
  uint8_t postEffects[CG_VIEW_POST_EFFECT_BYTES];
  uint8_t depthOfField[CG_VIEW_DOF_BYTES];
  uint8_t waterSheeting[CG_VIEW_WATER_SHEETING_BYTES];
  float blurRadius;
  uint8_t blurFromPause;
  uint8_t controllerSetting;
  uint8_t renderCmdFlag;
  uint8_t thermal;
  // The rest the view fills for the renderer: the aspect scale, the word
  // the renderer reads (cleared each frame) and the view-reset byte.
  float aspectScale;
  uint32_t rendererWord;
  uint8_t viewReset;
  uint8_t pad[3];
  // The screen-space reflections' fade-in (0..1) and the word after it,
  // cleared with every fade step.
  float reflectionFade;
  uint16_t reflectionWord;
  uint8_t pad2[2];
};
static_assert(offsetof(ViewDefinition, time) == 8);
static_assert(offsetof(ViewDefinition, origin) == 24);
static_assert(offsetof(ViewDefinition, zNear) == 72);
static_assert(offsetof(ViewDefinition, postEffects) == 92);
static_assert(offsetof(ViewDefinition, blurRadius) == 428);
static_assert(sizeof(ViewDefinition) == 456);

// The client game's globals, in the order the rest of the client game reads
// them.
// Choosing a point (and, with a negative mode, a direction) on a map
// overlay: the mode the server asked for, the cursor (0..1 of the overlay),
// the arrow's angle (degrees, 0..360) and the overlay's size, whose ratio
// scales the cursor's vertical speed.
struct CgLocationSelect {
  int8_t mode;
  float selectionX;
  float selectionY;
  float selectionAngle;
  float overlayWidth;
  float overlayHeight;
};

struct ClientGameState {
  int32_t clientNum;
  int32_t frameValueA;
  int32_t frameValueB;
  int32_t serverCommandSequence;
  bool snapshotSeen;
  const ServerSnapshot* prevSnap;
  const ServerSnapshot* snap;
  PlayerState* prevPlayerState;
  PlayerState* nextPlayerState;
  PlayerState playerStates[2];
  bool playerStateTransitionPending;
  float frameInterpolation;
  int32_t frameTime;
  int32_t time;
  int32_t oldTime;
  int32_t nextServerTime;
  int32_t predictionStartTime;
  PlayerState predictedPlayerState;
  ViewDefinition refdef;
  // The view's angles (pitch, yaw, roll), rebuilt by the view each frame.
  float viewAngles[3];
  float baseViewOrigin[3];
  float prevBaseViewOrigin[3];
  float predictedOrigin[3];
  float predictedVelocity[3];
  uint32_t predictedMoveFlags;
  uint32_t savedSecondVectorBlock[11];
  uint8_t viewReset;
  // The prediction error the view calculation decays.
  float predictionError[3];
  // The values the frame keeps for the next frame's comparisons.
  uint32_t prevWeaponChangeState;
  uint32_t prevViewModelChangeCount;
  CgLocationSelect locationSelect;
  // The HUD's model pass: its flag and the number of models it draws (set
  // by the HUD's model draw, CG_SetHudModelPass). While both are set the
  // render flags mark the models the game made detectable.
  uint8_t hudModelPass;
  int32_t hudModelPassCount;
};

// The transitions' bookkeeping of an entity lives in its record.
using CgEntityTransitionState = ClientEntity;

// Bookkeeping flags of ClientEntity::flags the transitions read and write.
inline constexpr uint32_t CG_ENT_IN_SNAPSHOT = 0x1;
inline constexpr uint32_t CG_ENT_LIGHTING_ORIGIN_VALID = 0x80;
inline constexpr uint32_t CG_ENT_VIEW_LINKED = 0x100;
inline constexpr uint32_t CG_ENT_VIEW_LINKED_TAG = 0x200;
inline constexpr uint32_t CG_ENT_FORCE_HIDDEN = 0x20000;
// A script mover's type; the model word of a brush-model mover.
inline constexpr uint8_t CG_ET_SCRIPTMOVER = 5;
inline constexpr uint8_t CG_ET_TURRET = 8;
inline constexpr uint8_t CG_ET_ACTOR_CORPSE = 15;
// An empty actor slot.
inline constexpr uint16_t CG_ACTOR_SLOT_EMPTY = 3999;

// ---- what the client game asks of the client shell -------------------------

// The client's connection: the client's connection code installs this row
// at the client's start-up. Every member may be null (a test that starts
// the client game alone), which reads as not connected and state 0.
struct CgClientHooks {
  // The local client is connected to the local server.
  bool (*localClientConnected)(int32_t localClientNum);
  // The connection state (0 disconnected .. 6 active, 7 reloading).
  int32_t (*connectionState)(int32_t localClientNum);
  // The stance of the client's input (0 stand, 1 crouch, 2 prone), as the
  // player state asks it (ignored while a stance button is held).
  void (*setStance)(int32_t localClientNum, int32_t stance);
};
// The connection state of a client fully connected and in a level.
inline constexpr int32_t CG_CONNECTION_ACTIVE = 6;
void CG_SetClientHooks(const CgClientHooks* hooks);  // null: none
const CgClientHooks& CG_GetClientHooks();

// ---- what the client game asks of the local server ----------------------------

// The server's snapshot, which the server installs in its start-up (SV_Init).
// The capture takes the time and flags of the last server message from the
// local channel, then lets the server fill the rest. Every member may be
// null (a client game started alone): nothing to capture, no server frame.
struct CgServerSnapshotHooks {
  // The server's lists (entity numbers, effect entities, sound origins),
  // omnvars and hud elements of the snapshot.
  void (*fillServerSnapshot)(ServerSnapshot* out);
  // The server's records behind the lists (its entity records the client
  // game reads from the local channel).
  const void* (*fxEntity)(int32_t index);  // 36 bytes, null none
  bool (*soundOrigin)(int32_t index, SoundObjectRecord* out);
  const void* (*scriptableState)(int32_t* outBytes);
  // The server thread has a frame in progress; wait until it has finished.
  bool (*frameInProgress)();
  void (*waitForFrame)();
};
void CG_SetServerSnapshotHooks(const CgServerSnapshotHooks* hooks);  // null: none
const CgServerSnapshotHooks& CG_GetServerSnapshotHooks();

// ---- state ---------------------------------------------------------------------

ClientGameState* CG_GetClientGameState(int32_t localClientNum);  // null but for 0
CgEntityTransitionState* CG_GetTransitionState(int32_t entityNum);
const CgFxEntityRecord* CG_GetFxEntityRecord(int32_t index);
SoundObjectRecord* CG_GetSoundObjectRecord(int32_t objectNum);  // entity numbers and 4000 + origin
inline constexpr int32_t CG_SOUND_OBJECT_COUNT = 4000 + CG_MAX_SNAPSHOT_SOUNDS;
// The client's copy of the scriptable-entity state block.
const uint8_t* CG_GetScriptableStateCopy();
// The actor list: 128 entity numbers, CG_ACTOR_SLOT_EMPTY when free.
const uint16_t* CG_GetActorList();

// Forgets every capture, transition and client-game value (map start and
// shutdown); the records return to what start-up left.
void CG_ResetSnapshotState();

// ---- capture (server thread) ---------------------------------------------------

// Builds the next capture (capture flag 0: no current capture).
void CG_CaptureServerFrame(float frameSeconds, int32_t captureFlag);
// Copies the player state (capture flag 0: no next copy).
void CG_CapturePlayerState(int32_t localClientNum, int32_t captureFlag);

// ---- transitions (main thread) -----------------------------------------------------

void CG_TransitionEntities();
void CG_FreeDepartedEntities();
void CG_TransitionEntity(int32_t entityNum, bool existedBefore);
void CG_ResetEntity(int32_t entityNum);
void CG_InitEntityTypeData(int32_t entityNum);
void CG_FreeEntityTypeData(int32_t entityNum);
void CG_UpdateFrameInterpolation();
void CG_AdvanceTime(int32_t localClientNum);
// Sets the state's time (what CG_CurrentTime answers from then on).
void CG_SetClientGameTime(int32_t localClientNum, int32_t time);
void CG_TransitionPlayerState(int32_t localClientNum);
void CG_SetPredictedFromSnapshot(int32_t localClientNum);
void CG_ReadSnapshotNow(int32_t localClientNum);
// The map-start sequence: the first capture taken as previous and next.
void CG_StartMapSnapshots(int32_t localClientNum);

// The frame's server time, snapshot mode and animation step (CG_BeginFrame
// stores them).
void CG_SetFrameServerTime(int32_t serverTime, int32_t snapshotMode, int32_t animStep);
int32_t CG_GetFrameServerTime();
int32_t CG_GetSnapshotMode();
int32_t CG_GetAnimStep();
// A transition is pending (set by a capture).
bool CG_IsTransitionPending();

// Counters the tests read: captures made, and entity transitions run on
// each thread.
struct CgSnapshotCounters {
  uint32_t captures;
  uint32_t capturesServer;
  uint32_t transitionsMain;
  uint32_t transitionsServer;
  uint32_t lastTransitionedServerTime;
};
CgSnapshotCounters CG_GetSnapshotCounters();
// Told the server time of each capture as it is transitioned, and whether
// that ran on the server thread (tests; null: none).
using CgTransitionObserver = void (*)(uint32_t serverTime, bool onServerThread);
void CG_SetTransitionObserver(CgTransitionObserver observer);

// Entity masks: model replaced, departed.
const uint32_t* CG_GetModelReplacedMask();
const uint32_t* CG_GetDepartedMask();
