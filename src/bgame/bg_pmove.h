// Player movement for one command: the movement record the caller fills,
// the per-slice locals, the handler rows through which the same code traces
// and queries entities on the server and in the client's prediction, and the
// movement frame that cuts the command into slices and runs every stage of
// a slice in a fixed order.
#pragma once

#include <cstdint>

#include "bgame/bg_player_state.h"
#include "collision/cm_contents.h"
#include "collision/cm_public.h"

struct DObj;
struct Pmove;

// ---------------------------------------------------------------------------
// Handler rows
// ---------------------------------------------------------------------------

// Rows of the handler table: the client game's (entity positions are the
// client entities' interpolated values), the server game's (the game
// entities' current values), and a trace-only row.
enum PmoveHandlerIndex : uint8_t {
  PMOVE_HANDLER_CLIENT = 0,
  PMOVE_HANDLER_SERVER = 1,
  PMOVE_HANDLER_TRACE_ONLY = 2,
  PMOVE_HANDLER_COUNT = 3,
};

// Answers of the trace-hit entry.
inline constexpr int32_t PMOVE_HIT_HANDLE = 0;        // the move handles the hit as usual
inline constexpr int32_t PMOVE_HIT_PASS_THROUGH = 2;  // the move passes through the hit entity

// One side's entry points. Every entry may be null in the trace-only row
// except trace.
struct PmoveHandler {
  // 0: a capsule trace through the world and the side's entities. shape is
  // relative to the points; passEntityNum is skipped.
  void (*trace)(TraceResult* results, const float* start, const float* end, const bounds* shape,
                int32_t passEntityNum, uint32_t contentMask, const TraceOptions* options);
  // 1: collision model, placement and box of an entity; false when it is
  // not in use.
  bool (*entityInfo)(int32_t entityNum, uint32_t* outModel, float* outOrigin, float* outAngles, bounds* outBox);
  // 2, 3: the entity's origin and angles; false when there is none.
  bool (*entityOrigin)(int32_t entityNum, float* out);
  bool (*entityAngles)(int32_t entityNum, float* out);
  // 4: the world position of a tag (a canonical string) on an entity.
  bool (*tagPosition)(int32_t entityNum, uint32_t tagName, float* out);
  // 5: the side's entity record, whose first byte is the entity type; null
  // when the entity does not exist.
  const void* (*entityRecord)(int32_t entityNum);
  // 6: called by the slide move for every hit; PMOVE_HIT_*.
  int32_t (*traceHit)(Pmove* pm, const TraceResult* trace, const float* origin, const float* end);
  // 7: flag 0 makes the player's traces skip the entity, flag 1 restores it.
  void (*setPassable)(int32_t localClient, int32_t entityNum, int32_t flag);
  // 8: a mantle starts: the side ends the player's ride on a tag, if any.
  void (*unlinkPlayer)(int32_t entityNum);
  // The model traces take what they ask of the world (whether a glass piece
  // still stands) from the collision model's own hooks (CmTraceHooks), so a
  // row carries no query for them.
};

// The server game and the client game install their rows at their start;
// a side's row stays installed until it is replaced (null removes it).
void BG_SetPmoveHandler(uint8_t index, const PmoveHandler* row);
// The installed row; a missing row or index raises the recoverable error.
const PmoveHandler* BG_GetPmoveHandler(uint8_t index);

// Entries 2, 5 and 3 of a row; false (or null) without the entry.
bool BG_HandlerEntityOrigin(uint8_t handler, int32_t entityNum, float* out);
const void* BG_HandlerEntityRecord(uint8_t handler, int32_t entityNum);
bool BG_HandlerEntityAngles(uint8_t handler, int32_t entityNum, float* out);
// What both sides' tag entries answer: the world position of a tag (a
// canonical string) on a DObj placed at origin with angles, its bone as the
// DObj's tree poses it now. False without the DObj or the tag. The caller
// holds the DObj's lock (a server DObj lives locked).
bool BG_DObjTagWorldPos(DObj* obj, uint32_t tagName, const float* origin, const float* angles, float* out);
// The aim point of an actor: through entry 5 the entity must exist and be
// an actor; then entry 4 gives "j_neck", else "j_spine4". False when neither.
bool BG_GetActorAimTagPos(uint8_t handler, int32_t entityNum, float* out);

// ---------------------------------------------------------------------------
// The movement record and the per-slice locals
// ---------------------------------------------------------------------------

// Entries of the touch list.
inline constexpr int32_t MAXTOUCH = 32;

// Contents bits that a movement trace starting inside them records as a
// touch and then ignores for the rest of the command.
inline constexpr uint32_t PM_TOUCH_CONTENTS = CONTENTS_BODIES;
// Trace mask bits dead players (pmType 5 and above) lose.
inline constexpr uint32_t PM_DEAD_TRACE_MASK_REMOVED = CONTENTS_BLOCKING;
// Trace masks the sides use for dead players and for the client's live
// player.
inline constexpr uint32_t PM_DEAD_TRACE_MASK = MASK_DEAD_PLAYER_MOVE;
inline constexpr uint32_t PM_PLAYER_TRACE_MASK = MASK_PLAYER_MOVE;

struct Pmove {
  PlayerState* ps;
  UserCmd cmd;
  UserCmd oldcmd;
  uint32_t tracemask;
  int32_t numTouch;
  int32_t touchEnts[MAXTOUCH];
  ::bounds bounds;  // the player's trace shape
  float moveSpeed;
  uint16_t lastBumpEntity;  // ENTITYNUM_NONE for none
  uint8_t pad0[2];
  int32_t stepTime;
  float stepHeight;
  float proneTorsoPitch;
  float proneWaistPitch;
  uint32_t groundSurfaceType;
  uint8_t handler;  // PmoveHandlerIndex
  uint8_t pad1[3];
  // The command's own time while its slices run (Pmove_Execute sets it):
  // a stair step is counted once per command against it.
  int32_t commandEndTime;
};

struct PmoveLocals {
  float forward[3];
  float right[3];
  float up[3];
  float frametime;  // seconds
  int32_t msec;
  int32_t walking;
  int32_t groundPlane;
  TraceResult groundTrace;
  float impactSpeed;
  float previousOrigin[3];
  float previousVelocity[3];
  float wishDir[3];
  uint32_t holdrand;
  float groundRefUp[3];
  int32_t inAir;
};

// Slicing limits.
inline constexpr int32_t PMOVE_SLICE_MS = 66;         // longest slice
inline constexpr int32_t PMOVE_CATCH_UP_MS = 1000;    // older input is dropped
inline constexpr int32_t PMOVE_MIN_MSEC = 1;          // msec of a slice is clamped to these
inline constexpr int32_t PMOVE_MAX_MSEC = 200;
// Speed a walking dead player loses per slice.
inline constexpr float PMOVE_DEAD_SLIDE_LOSS = 20.0f;

// ---------------------------------------------------------------------------
// The movement frame
// ---------------------------------------------------------------------------

// Moves the player from commandTime to the command's time: a command older
// than the player state changes nothing; one more than PMOVE_CATCH_UP_MS
// ahead loses its older part; the rest runs in slices of at most
// PMOVE_SLICE_MS, then the prone angles are scaled.
void Pmove_Execute(Pmove* pm);
// One slice ending at cmd.serverTime.
void Pmove_Step(Pmove* pm);
// The last step of the command: the prone body angles by the eye-height
// transition.
void Pmove_ApplyProneAngleFraction(const PlayerState* ps, Pmove* pm);

// Sets or clears PMF_AIM_WALK.
void PM_UpdateAimWalk(Pmove* pm);
// Input gates.
bool PM_WeaponStopsMovement(const PlayerState* ps);
bool PM_WeaponMoveScaleIsZero(const PlayerState* ps);
bool PM_IsFiringWithAmmo(const Pmove* pm);

// Queues an event with parameter 0 on the predictable ring.
void PM_AddEvent(PlayerState* ps, uint32_t event);
// Leaves aiming: EV_RESET_ADS and PMF_ADS cleared.
void PM_ExitAds(PlayerState* ps);

// ---------------------------------------------------------------------------
// Movement traces
// ---------------------------------------------------------------------------

// Slot 0 of the row, with the player's otherFlags bit 25 as the second
// option byte.
void PM_HandlerTrace(uint8_t handler, TraceResult* results, const float* start, const float* end,
                     const bounds* shape, int32_t passEntityNum, uint32_t contentMask, const PlayerState* ps);
// The same with the row and player of the movement record.
void PM_TraceNoTouch(const Pmove* pm, TraceResult* results, const float* start, const float* end,
                     const bounds* shape, int32_t passEntityNum, uint32_t contentMask);
// A trace that starts inside PM_TOUCH_CONTENTS records the entity as
// touched, drops those bits from tracemask for the rest of the command and
// is traced again without them.
void PM_TraceAndTouch(Pmove* pm, TraceResult* results, const float* start, const float* end,
                      const bounds* shape, int32_t passEntityNum, uint32_t contentMask);
// Adds an entity to the touch list unless it is the world, the list is full
// or holds it already.
void PM_AddTouchEnt(Pmove* pm, int32_t entityNum);

// Airborne: no ground entity, not linked, not held on the ground by
// otherFlags, not swimming.
bool PM_IsAirborne(const Pmove* pm);
// The surface type of the ground trace (bits 20-25), 0 without one.
int32_t PM_GroundSurfaceType(const PmoveLocals* pml);

// ---------------------------------------------------------------------------
// Stances
// ---------------------------------------------------------------------------

enum PmStance : int32_t {
  PM_STANCE_STAND = 0,
  PM_STANCE_PRONE = 1,
  PM_STANCE_CROUCH = 2,
  PM_STANCE_REDUCED = 3,
};
// The stance of the eye-height target.
int32_t PM_GetStance(const PlayerState* ps);
// Length in ms of an eye-height transition toward target.
int32_t PM_ViewHeightLerpDuration(const PlayerState* ps, int32_t target, bool down);
