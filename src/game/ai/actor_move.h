// Actor movement: one frame of an actor's body through the world. A box
// slide-and-step mover over the server's capsule traces that keeps the body
// on the ground, on slopes and stairs, steps up and down edges, slides along
// walls and other bodies, rides moving platforms, and records what it
// touched and what blocked it; the post-move footstep and foliage events;
// and the plain move the actor code runs once per think (the entity's
// origin into the motion record, the move, the result back, relinked).
//
// The move context is one module-wide record: server thread only. The
// nested entry points (ActorPhys_RefreshGroundEntity,
// ActorPhys_TraceGroundHull) save and restore it.
#pragma once

#include <cstdint>

struct Actor;
struct ActorMotion;
struct GameEntity;
struct TraceResult;

// Motion kinds (ActorMotion::motionKind).
inline constexpr int32_t ACTOR_MOTION_WALK = 0;
inline constexpr int32_t ACTOR_MOTION_WALK_STEPS = 1;  // 1 and 2 also make footsteps
inline constexpr int32_t ACTOR_MOTION_WALK_STEPS2 = 2;
inline constexpr int32_t ACTOR_MOTION_NOCLIP = 3;       // prevanimdelta, no collision
inline constexpr int32_t ACTOR_MOTION_BALLISTIC = 4;    // velocity and gravity, no collision
inline constexpr int32_t ACTOR_MOTION_FREE = 5;         // three axes, collision, no gravity
inline constexpr int32_t ACTOR_MOTION_TWO_PASS = 6;     // planar slide, then a gravity pass
inline constexpr int32_t ACTOR_MOTION_TWO_PASS_LINK = 7;

// ActorMotion::stairsstate.
inline constexpr int32_t ACTOR_STAIRS_NONE = 0;
inline constexpr int32_t ACTOR_STAIRS_UP = 1;
inline constexpr int32_t ACTOR_STAIRS_DOWN = 2;

// Step heights the move chooses when the caller passes ACTOR_STEP_CHOOSE.
inline constexpr float ACTOR_STEP_CHOOSE = -1.0f;
inline constexpr float ACTOR_STEP_DEAD = 4.0f;
inline constexpr float ACTOR_STEP_ALIVE = 10.0f;
inline constexpr float ACTOR_STEP_STAIRS = 18.0f;

// Results of a move.
inline constexpr int32_t ACTOR_MOVE_FAILED = 0;  // stuck in solid, or a step up that could not be made
inline constexpr int32_t ACTOR_MOVE_OK = 1;

// Surface flag of stairs on a trace result.
inline constexpr uint32_t ACTOR_SURF_STAIRS = 0x200;

// Milliseconds of walking between two footstep events.
inline constexpr int32_t ACTOR_FOOTSTEP_INTERVAL = 500;

// One frame of movement of the record (its origin must already hold the
// entity's). Step height ACTOR_STEP_CHOOSE: 18 alive on stairs, 10 alive,
// 4 dead. ACTOR_MOVE_OK: the record holds the new position; FAILED: stuck
// in solid (vertical velocity cleared), or an undone step (the record then
// holds the state after the first slide).
int32_t ActorPhys_Move(ActorMotion* motion, float stepHeight);
// Ground trace, stairs state and ground plane only, for a body a scripted
// animation places.
void ActorPhys_UpdateGround(ActorMotion* motion);
// A swimmer standing on an entity re-probes it: follows a script mover or
// vehicle it now stands on, else drops the ground entity.
void ActorPhys_RefreshGroundEntity(ActorMotion* motion);
// One trace of the record's ground hull (its box with the top 10 units
// lower), its entity passed, its content mask; walkable against its up
// direction when it stands on an entity.
void ActorPhys_TraceGroundHull(ActorMotion* motion, const float* start, const float* end, TraceResult* results);
// After the entity moved: footsteps (alive actors) and foliage sounds.
void ActorPhys_PostMoveEvents(Actor* actor);
// Where the ground entity stood 50 ms ago (its trajectories, or its
// velocity for a resting trajectory), stored as the last seen placement.
void ActorPhys_SetGroundEntityPrevPos(ActorMotion* motion);
// Remembers the ground entity's current origin and angles.
void ActorPhys_StoreGroundEntityPos(ActorMotion* motion);

// Whether an entity may be stood on (the vehicle code installs its test
// for vehicles of the kind that may not; null: every entity may).
using ActorStandOnFunc = bool (*)(const GameEntity* ent);
void ActorPhys_SetStandOnTest(ActorStandOnFunc test);

// Who hears an actor's footsteps: the AI events install the sink that
// broadcasts "footstep" to the teams in the mask (null: nobody).
using ActorFootstepSink = void (*)(Actor* actor, const float* origin, uint32_t teamMask);
void ActorPhys_SetFootstepSink(ActorFootstepSink sink);

// Actor::dodgeBits: the side a code move stepped to around a blocker.
inline constexpr uint8_t ACTOR_DODGE_LEFT = 0x8;
inline constexpr uint8_t ACTOR_DODGE_RIGHT = 0x10;

// Whether the entity blocks the actor's path: a sentient while the actor's
// blocked-by-sentient time runs; another entity unless its links were given
// back, when the path was built after the entity last cut the links around
// it (the path then already goes around it).
bool Actor_IsBlockedBy(const Actor* actor, int32_t entnum);

// After a failed code move: the path forgets what it avoided, the vertical
// speed goes and the path skips its backtracking budget. While the
// lookahead is short of the path's end and has room (64 or more) the actor
// stays where it stands and the lookahead is held to 256; otherwise it is
// placed at its origin plus the displacement and the lookahead kept at 64
// or more.
void Actor_SetMoveTargetFromDelta(Actor* actor);

// The plain move (no path steering, no dodging), as Actor_Move makes it off
// the path; the step aside for a yield target moves this way too.
int32_t Actor_MovePlain(Actor* actor);

// The move of an actor's think. In the normal animation mode with a path
// and a move mode other than "stop" it is the code move: the movement
// physics along the path, up to two side steps (each 0.75 of the last)
// around an entity that blocks the path while it walks a link between two
// of its nodes, the first blocker kept as the way blocker when a step got
// through; a blocker met again that barely let it move (or with the path's
// area spent) makes it search the path to the same end again, unless that
// blocker is a sentient. A failed code move, a climb the physics held back
// and a move that leaves the actor off the node graph take the move target
// from the displacement. Otherwise the plain move: gravity from "g_gravity", the
// may-go-down-stairs byte from its path, the entity's origin into the
// record, ActorPhys_Move with the chosen step height, the entity placed at
// the result and relinked, the motion kind back to 0, the entity's ground
// entity taken over ("groundEntChanged" when it changed). A body that
// could not move is put back on the nearest path node within 384 (and 128
// in height): onto its x, y, at most 8 up toward it, 8 down only when it
// lies more than 18 below. Returns the move's result.
int32_t Actor_Move(Actor* actor);

// The think the base state runs until its own behaviour replaces it: the
// goal decision, the facing and the plain move of this frame.
int32_t Actor_BasicMoveThink(Actor* actor);
