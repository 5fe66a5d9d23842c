// Actor goals: the current goal derived each think from the script goal, a
// goal entity, the enemy or a danger reaction; whether and how the actor
// asks for a path to it; and the notifies by which scripts hear of it
// ("goal_changed" once a frame, "bad_path", "path_set", "path_changed",
// "node_taken", "node_not_safe", "start_move"). Server thread only.
#pragma once

#include <cstdint>

struct Actor;
struct ActorGoal;
struct PathNode;
struct PathPlanes;
struct Sentient;

// Ms of no new searches (and no start) after a failed one.
inline constexpr int32_t ACTOR_BAD_PATH_WAIT = 500;
// Ms an enemy counts as noticed for the may-move decision.
inline constexpr int32_t ACTOR_ENEMY_NOTICE_MS = 10000;

// The current goal from the script goal, goal entity, enemy or danger.
void Actor_UpdateGoal(Actor* actor);
// The per-think goal decision: recompute the goal, notify its change, and
// ask for a path (the bad-path wait honoured).
void Actor_UpdateGoalPath(Actor* actor);

bool Actor_FindPathToPoint(Actor* actor, const float* position, PathNode* node, bool allowNegotiation,
                           bool allowLadders, float jumpFactor, bool noHalfPlanes);
bool Actor_FindPathToNode(Actor* actor, PathNode* node, bool allowNegotiation, bool allowLadders, bool noHalfPlanes);
bool Actor_FindPathToGoal(Actor* actor);
void Actor_PathToGoal(Actor* actor);
bool Actor_FindPathAway(Actor* actor, const float* point, float distance, const PathPlanes* planes);
bool Actor_FindPathToGoalVolume(Actor* actor, PathNode* node, float distance, bool noHalfPlanes);
bool Actor_FindPathToSentient(Actor* actor, Sentient* sentient, bool useHalfPlanes);
// A path to a chosen cover node; true when the node is taken. A node out of
// reach is barred to the actor's team for 3 s (unless it is suppressed or
// in an ambush) and the start is delayed.
bool Actor_PathToCoverNode(Actor* actor, PathNode* node);
void Actor_ClearEnemyGoal(Actor* actor);
void Actor_CutPathToGoal(Actor* actor);
// A failed search: no new search for ACTOR_BAD_PATH_WAIT ms; unless in a
// melee chase, no start either and "bad_path" with the searched goal.
void Actor_OnBadPath(Actor* actor);
// The path was cleared this frame, or one built before this frame exists.
bool Actor_MaySearchPath(const Actor* actor);
bool Actor_IsInGoal(Actor* actor);
bool Actor_IsAtGoal(Actor* actor);
bool Actor_IsSettledAtGoal(Actor* actor);
// Sets the goal-changed flag of this frame; true (and "goal_changed"
// notified) only the first time in a frame.
bool Actor_MarkGoalChanged(Actor* actor);
void Actor_SetPathFlagsBeforeSearch(Actor* actor);
void Actor_SetNodeOffsetPos(Actor* actor, PathNode* node);
void Actor_NotifyPathChanged(Actor* actor, const float* oldLookaheadDir);
bool Actor_PathPassesNearEnemy(Actor* actor, const float* enemyPos, const float* lookaheadPoint);
// Radius and height floors of a goal (4, and 80 unless a swimmer).
void Actor_SetGoalRadius(ActorGoal* goal, float radius);
void Actor_SetGoalHeight(Actor* actor, ActorGoal* goal, float height);
