// Team movement: whether something blocks an actor's path ahead and what
// it does about it: go on, wait where it stands, or walk behind a slower
// mover. Blocked actors wait a limited time, let each other pass by entity
// number, join a teammate's dodge, or splice a detour past the blocker into
// their path; actors that may not dodge hear "path_need_dodge".
//
// Server thread only.
#pragma once

#include <cstdint>

struct Actor;
struct GameEntity;

inline constexpr int32_t TEAM_MOVE_GO = 0;
inline constexpr int32_t TEAM_MOVE_WAIT = 1;
inline constexpr int32_t TEAM_MOVE_WALK = 2;

// Ms a blocked actor waits before it looks again.
inline constexpr int32_t TEAM_MOVE_WAIT_MS = 500;
// Ms of a crowd follower's wait.
inline constexpr int32_t TEAM_MOVE_FOLLOW_WAIT_MS = 50;
// A stopped actor's grace before it dodges, and the longest it waits then.
inline constexpr int32_t TEAM_MOVE_BLOCKED_GRACE_MS = 1000;
inline constexpr int32_t TEAM_MOVE_BLOCKED_MAX_MS = 10000;
// Blockers this far above or below are ignored.
inline constexpr float TEAM_MOVE_HEIGHT_WINDOW = 80.0f;

// What the team move keeps per actor beside the actor record.
struct TeamMoveState {
  uint16_t following;     // entity number + 1 of an actor followed through a crowd, 0 none
  uint16_t blockedBy;     // entity number + 1 of the blocker waited for, 0 none
  int32_t firstBlockedTime;
  int32_t dodgeRetryTime;
  Actor* dodgeLeader;     // the actor whose dodge this one follows (itself when it leads)
  GameEntity* dodgedEnt;  // what that dodge goes around
};

// "ai_noDodge" (bool, off).
void Actor_RegisterTeamMoveDvars();
TeamMoveState* Actor_GetTeamMoveState(const Actor* actor);
// A fresh actor (or its slot freed): nothing followed, blocked or dodged.
void Actor_ResetTeamMove(const Actor* actor);

// Once per move frame: the movement mode (stop, walk or run) the actor
// takes this frame. moveType 3 (or goingtoruntopos) runs all the way.
int32_t Actor_UpdateTeamMove(Actor* actor, int32_t moveType, bool useInterval, bool checkGoal);
// TEAM_MOVE_GO, _WAIT or _WALK.
int32_t Actor_CheckPathBlockers(Actor* actor, bool useInterval, bool checkGoal, bool moving);
void Actor_WaitForTeam(Actor* actor);
void Actor_ClearTeamMoveWait(Actor* actor);
// Joins the blocker's dodge: false without one, when its leader is this
// actor, when it dodges around this actor, or while this actor is in the
// grenade state.
bool Actor_JoinDodge(Actor* actor, Actor* blocker);
// The entity's horizontal velocity as movers see it (out[2] is 0).
void Sentient_GetMoveVelocity(const GameEntity* ent, float* out);
