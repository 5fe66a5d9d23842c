// The exposed state: the base state of human, civilian and mech actors. Each
// think it leaves for a more urgent state (grenade over badplace over
// turret), then fights or idles in one of five sub-states: combat with an
// enemy, moving or standing without one, a reacquire move toward a spot
// from which the lost enemy shows again, the wait after it, and the
// reaction to a newly noticed enemy.
//
// Server thread only.
#pragma once

#include <cstdint>

struct Actor;
struct GameEntity;
struct PathNode;

// Sub-states (the top level of subStateStack).
inline constexpr int32_t ACTOR_EXPOSED_COMBAT = 100;
inline constexpr int32_t ACTOR_EXPOSED_NONCOMBAT = 101;
inline constexpr int32_t ACTOR_EXPOSED_REACQUIRE_MOVE = 102;
inline constexpr int32_t ACTOR_EXPOSED_REACQUIRE_DONE = 103;
inline constexpr int32_t ACTOR_EXPOSED_REACTION = 104;

// Path-node spawnflags read here.
inline constexpr uint32_t PNF_FACE_NODE_DIRECTION = 0x80000;  // face the node, use its own script
// The spawnflag of a node at which an enemy stands close quarters (PathNode
// spawnflags 0x20000; Sentient_EnemyNodeFlagged tests it).

// Reacquire tuning.
inline constexpr float ACTOR_REACQUIRE_FIRST_STEP = 128.0f;  // halved per failed try, three tries
inline constexpr float ACTOR_REACQUIRE_COVER_RADIUS = 256.0f;
inline constexpr float ACTOR_REACQUIRE_KEEP_PATH_DIST_SQ = 4096.0f;
inline constexpr int32_t ACTOR_REACQUIRE_MIN_MOVE_MS = 1000;
inline constexpr float ACTOR_REACQUIRE_NEAR_FLAGGED_SQ = 36864.0f;  // 192 units
inline constexpr float ACTOR_REACQUIRE_NEAR_SQ = 1048576.0f;        // 1024 units
inline constexpr float ACTOR_REACQUIRE_HOLD_SQ = 65536.0f;          // 256 units
inline constexpr int32_t ACTOR_REACQUIRE_COVER_DELAY_MS = 5000;
inline constexpr int32_t ACTOR_ENEMY_CURRENT_MS = 10000;

// Registers "ai_moveOrientMode" ("invalid" and the orient-mode names); the
// game's start-up.
void Actor_RegisterExposedDvars();

// The handlers of state 1.
bool Actor_Exposed_Start(Actor* actor, int32_t state);
void Actor_Exposed_Finish(Actor* actor, int32_t nextState);
bool Actor_Exposed_Resume(Actor* actor, int32_t poppedState);
int32_t Actor_Exposed_Think(Actor* actor);
// A touching sentient is noticed (reason 23); shared by every species'
// exposed state.
void Actor_Exposed_Touch(Actor* actor, GameEntity* other);

// The think's steps.
void Actor_Exposed_UpdateSubState(Actor* actor);
bool Actor_Exposed_ReacquireArrived(Actor* actor);
void Actor_Exposed_Reacquire(Actor* actor);
bool Actor_FindReacquireStep(Actor* actor, float step);
void Actor_Exposed_ReacquireDone(Actor* actor);
void Actor_Exposed_Reaction(Actor* actor);
void Actor_Exposed_CombatIdle(Actor* actor);
void Actor_Exposed_NonCombat(Actor* actor);
void Actor_Exposed_Idle(Actor* actor);
void Actor_Exposed_SettleAtGoal(Actor* actor);
// The orient mode of a moving noncombat actor.
int32_t Actor_Exposed_NonCombatOrientMode(Actor* actor);

// Starts a reacquire move along the path the actor has: false (sub-state
// unchanged) without an enemy, outside state 1 or without a path.
bool Actor_StartReacquireMove(Actor* actor);
void Actor_PathToEnemy(Actor* actor, bool flag);
void Actor_PathTowardEnemy(Actor* actor, bool flag);

// The cover node near a point that the reacquire heads for (the cover
// selection installs it; null: none is found).
using ActorCoverNearFunc = PathNode* (*)(Actor* actor, const float* point, float radius);
void Actor_SetExposedCoverSearch(ActorCoverNearFunc search);

// Installs the exposed rows of the human-like species (the game's start-up).
void Actor_InstallExposedState();
