// The dog's base state: it stays, follows its handler, attacks enemies
// near its handler, hunts its enemy on its own ("berserk"), or is driven by
// the player's movement input; attacks are made from one of four spots
// around the enemy shared out among the dogs attacking it, or from a
// jump-attack node. Also the following of the handler without a path while
// the handler moves, and the driven steering.
//
// Server thread only.
#pragma once

#include <cstdint>

struct Actor;
struct GameEntity;
struct PathNode;
struct Sentient;

// Sub-states (the top level of subStateStack) and their command names.
inline constexpr int32_t DOG_STAY = 400;
inline constexpr int32_t DOG_ATTACK = 401;
inline constexpr int32_t DOG_FOLLOW = 402;
inline constexpr int32_t DOG_DRIVEN = 403;
inline constexpr int32_t DOG_COVER = 404;
inline constexpr int32_t DOG_BERSERK = 405;

// Attack spots around an enemy: front, left, back, right.
inline constexpr int32_t DOG_ATTACK_SLOTS = 4;
// The dog's collision box for its traces (centre height, half extents) and
// the masks of the game's collision code as numbers.
inline constexpr uint32_t DOG_TRACE_MASK = 0x2820011u;
inline constexpr uint32_t DOG_STEP_MASK = 0x820011u;
inline constexpr float DOG_BOX_MID = 41.0f;
inline constexpr float DOG_BOX_HALF[3] = {15.0f, 15.0f, 31.0f};
inline constexpr float DOG_PREDICT_MID = 45.0f;
inline constexpr float DOG_PREDICT_HALF[3] = {15.0f, 15.0f, 27.0f};
inline constexpr float DOG_PREDICT_SECONDS = 0.3f;
inline constexpr float DOG_FACING_COS = 0.174f;  // 80 degrees
inline constexpr float DOG_JUMP_SEARCH_RADIUS = 256.0f;
inline constexpr float DOG_JUMP_SEARCH_HEIGHT = 36.0f;
inline constexpr float DOG_ENGAGED_PAD = 256.0f;
// Following.
inline constexpr float DOG_SIDE_OFFSET = 60.0f;
inline constexpr float DOG_FOLLOW_REST = 8.0f;
inline constexpr float DOG_STEP_LIMIT_MOVING = 160.0f;
inline constexpr float DOG_STEP_LIMIT_NOT_ACTOR = 30.0f;
inline constexpr float DOG_STEP_REACH = 384.0f;
inline constexpr float DOG_UNLIMITED_STEP = -1.0f;

// State 1 handlers of the dog table.
bool Dog_Exposed_Start(Actor* actor, int32_t state);
void Dog_Exposed_Finish(Actor* actor, int32_t nextState);
int32_t Dog_Exposed_Think(Actor* actor);

int32_t Dog_GetSubState(const Actor* actor);
void Dog_SetSubState(Actor* actor, int32_t subState);
void Dog_RequestSubState(Actor* actor, int32_t subState);
bool Dog_IsDriven(const Actor* actor);
bool Dog_IsAttacking(const Actor* actor);

void Dog_StartCombatScript(Actor* actor);
float Dog_GetEnemyReach(Actor* actor, GameEntity* enemy, float* position);
void Dog_PredictPlayerPosition(GameEntity* ent, float* out);
bool Dog_FindAttackSpot(Actor* actor, GameEntity* enemy, const float* enemyPos, float* spot, int32_t* slot,
                        bool* onJumpNode);
PathNode* Dog_FindJumpAttackNode(Actor* actor, GameEntity* enemy, const float* enemyPos, float* spot);
// Whether the jump segment from node to target takes the dog onto the enemy.
bool Dog_CheckJumpSegment(Actor* actor, const float* from, const float* to, const float* enemyPos, bool reuse);
void Dog_ClaimAttackSlot(Actor* actor, Sentient* enemy, int32_t slot);
// The dog holding an enemy's slot (null none or gone).
Actor* Dog_GetAttackSlotHolder(const Sentient* enemy, int32_t slot);
bool Dog_InAttackRange(Actor* actor, const float* enemyPos, GameEntity* enemy, float reach, bool onJumpNode);
bool Dog_CanReachEnemy(Actor* actor, GameEntity* enemy, const float* point);
bool Dog_Hunt(Actor* actor, GameEntity* enemy, bool* found);
void Dog_PathToGoalNode(Actor* actor);
PathNode* Dog_NearestNode(Actor* actor, const float* point);
bool Dog_CanBump(Actor* actor, GameEntity* other);
void Dog_PushOutOfTarget(Sentient* enemy, Actor* actor);
void Dog_Attack(Actor* actor);
void Dog_Berserk(Actor* actor);
void Dog_Driven(Actor* actor);

// Following and steering.
GameEntity* Dog_GetHandler(const Actor* actor);
void Dog_Follow(Actor* actor);
bool Dog_ShouldFollow(Actor* actor);
bool Dog_CanFollowHandlerMove(Actor* actor);
bool Dog_FollowHandlerStep(Actor* actor, float speed);
void Dog_SteerByPlayer(Actor* actor);
bool Dog_ChooseFollowGoal(Actor* actor, PathNode** node);
void Dog_GetFollowPoint(Actor* actor, float* point);
void Dog_GetHandlerSide(Actor* actor, float* side);
PathNode* Dog_FindNodeNearHandlerNode(Actor* actor);
PathNode* Dog_GetFollowNode(Actor* actor);
bool Dog_ComputeFollowStep(Actor* actor, float* direction, float* point, bool* keepMoving);
bool Dog_StepToward(const float* from, const float* base, const float* side, float offset, float limit, float* point,
                    float* direction);

// Level start: every attack slot free.
void Dog_ClearAttackSlots();
// Installs the dog's state 1 row and the motion hooks (the game's start-up).
void Dog_InstallExposedState();
