// Suppression and friendly-fire blocking: an enemy's bullets passing an
// actor raise its suppression meter and, at a corner cover node facing the
// shooter, record a plane on the corner's exposed side it should not step
// past; a teammate's bullets record the plane of the line of fire. Four
// records per actor, kept here by the actor's sentient slot. Server thread
// only.
#pragma once

#include <cstddef>
#include <cstdint>

struct PathNode;
struct PathPlanes;
struct Sentient;

inline constexpr int32_t MAX_SUPPRESSORS = 4;
inline constexpr uint32_t SUPPRESSOR_ENEMY = 0;
inline constexpr uint32_t SUPPRESSOR_FRIENDLY = 1;

struct Suppressor {
  int32_t time;  // level time of the latest bullet; 0 free
  Sentient* shooter;
  float normal[2];  // a vertical plane: points p with normal . p > dist lie beyond it
  float dist;
  uint32_t kind;
};
static_assert(sizeof(Suppressor) == 32);
static_assert(offsetof(Suppressor, shooter) == 8 && offsetof(Suppressor, normal) == 16 &&
              offsetof(Suppressor, dist) == 24 && offsetof(Suppressor, kind) == 28);

// The actor's suppression fields, with their script names.
struct ActorSuppression {
  Suppressor suppressors[MAX_SUPPRESSORS];
  int32_t ignoresuppression;
  int32_t suppressionwait;      // ms, default 2000
  int32_t suppressionduration;  // ms, default 5000
  int32_t suppressionstarttime; // 0: not suppressed
  float suppressionmeter;       // 0..1
  uint8_t moveMode;             // above 1: walking or running
};

// Registers "ai_friendlyFireBlockDuration" and "ai_friendlySuppressionDist".
void Suppression_RegisterDvars();
// The record of an actor's sentient; defaults when the slot was allocated.
ActorSuppression* Actor_GetSuppression(const Sentient* actor);
void Actor_ResetSuppression(const Sentient* actor);

// A bullet from the shooter passed the actor (nearest point given): an
// enemy's raises the meter, notifies "bulletwhizby" and may record a corner
// plane ("suppression"); a teammate's may record a friendly-fire block.
void Actor_OnBulletPass(Sentient* actor, Sentient* shooter, const float* start, const float* end,
                        const float* closest);
// Once per think: meter decay, expiry, and "suppression_end".
void Actor_UpdateSuppression(Sentient* actor);
// Clears the records of that shooter (then the end rule).
void Actor_RemoveSuppressor(Sentient* actor, const Sentient* shooter);
// Actor_RemoveSuppressor on every suppressed actor of the sentient's enemy
// teams (the sentient died or went).
void Actor_StopSuppressingEnemies(const Sentient* shooter);
bool Actor_IsSuppressed(const Sentient* actor);
bool Actor_HasSuppressor(const Sentient* actor);
bool Actor_IsSuppressionWaiting(const Sentient* actor);
bool Actor_HasFriendlyFireBlock(const Sentient* actor);
// Up to four planes from the live records (none when the actor ignores
// suppression); the count.
int32_t Actor_BuildPathPlanes(const Sentient* actor, PathPlanes* out);
int32_t Actor_GetFriendlyFirePlanes(const Sentient* actor, PathPlanes* out);
// Whether a move from `from` toward `target` (carried 30 units past it)
// crosses the line of a teammate's fire.
bool Actor_CrossesFriendlyFire(const Sentient* actor, const float* from, const float* target);
// The corner cover node the actor suppresses at: its claimed node or its
// nearest one, within 64 horizontally and 80 vertically, of the four
// corner kinds; else null.
PathNode* Actor_GetCoverNodeForSuppression(Sentient* actor);
