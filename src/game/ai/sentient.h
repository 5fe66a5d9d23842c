// Sentients: whatever the AI perceives and fights (actors, players and
// entities scripts make sentients). A fixed table of 81 records walked in
// slot order; each points to its entity, and (for actors) to its actor.
// Each sentient also keeps what it knows of every other slot (the knowledge
// records). Server thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/g_entity.h"

struct GameEntity;
struct PathNode;
struct Actor;
struct PathPlanes;

inline constexpr uint32_t MAX_SENTIENTS = 81;
// Sentients without an actor or a player client beyond which a request of
// kind 2 or 3 evicts an evictable one.
inline constexpr uint32_t MAX_SCRIPT_SENTIENTS = 16;

enum SentientKind : int32_t {
  SENTIENT_ACTOR = 0,
  SENTIENT_PLAYER = 1,
  SENTIENT_SCRIPT = 2,
  SENTIENT_SCRIPT_EVICTABLE = 3,
};

enum Team : int32_t { TEAM_NONE = 0, TEAM_AXIS = 1, TEAM_ALLIES = 2, TEAM_THREE = 3, TEAM_NEUTRAL = 4, TEAM_DEAD = 5 };

// A reference to a sentient that the sentient knows of: slot + 1 (0 =
// none) and the position in the sentient's list of handles, so that a
// sentient that goes clears every handle that refers to it. Node owners and
// turret targets hold one.
struct SentientHandle {
  uint16_t number;
  uint16_t index;
};
static_assert(sizeof(SentientHandle) == 4);
// Handles one sentient can be referred to by at once.
inline constexpr uint32_t MAX_SENTIENT_HANDLES = 32;
// Points the handle at the sentient (null: clears it), leaving the list of
// the sentient it referred to before. A full list is the recoverable error
// (code 1) "Sentient handle list full".
void SentientHandle_Set(SentientHandle* handle, Sentient* s);
Sentient* SentientHandle_Get(const SentientHandle* handle);

// The AI event a sentient's fresh enemy choice broadcasts.
inline constexpr int32_t AI_EVENT_NEW_ENEMY = 5;

// The enemies of a team as a mask of team bits: 0 all, axis 12, allies 10,
// team3 6, neutral and dead none.
uint32_t Sentient_EnemyMask(int32_t team);

struct Sentient {
  GameEntity* ent;
  Actor* actor;  // null for players and script sentients
  int32_t team;
  int32_t threatbias;
  int32_t threatbiasgroup;
  uint8_t ignoreme;
  uint8_t ignoreall;
  uint8_t forceCheck;  // the next staggered nearest-node check succeeds
  float startOrigin[3];
  float maxvisibledist;
  float surprisedbymedistsq;
  int32_t enemySettleTime;  // a new sentient enemy counts as fresh until then
  int32_t attackerCount;    // sentients whose enemy is this one's entity
  EntHandle lastattacker;
  EntHandle syncedmeleetarget;
  EntHandle enemy;
  EntHandle entityTarget;
  float targetThreat;
  uint32_t recentEntities[4];
  float attackeraccuracy;
  uint8_t ignorerandombulletdamage;
  uint8_t dodamagetoall;
  uint8_t turretinvulnerability;
  uint8_t useorcaavoidance;
  float reciprocality;
  float avoidanceboundshalfsize[3];
  PathNode* node;      // the node it holds
  PathNode* prevnode;  // the node it held before
  PathNode* nearestNode;
  uint8_t nearestValid;
  uint8_t nearestIsFallback;
  uint8_t onlygoodnearestnodes;
  uint8_t inUse;
  uint8_t evictable;
  // The raised-target word: while set, a dog aims its reach 64 units above
  // the origin.
  uint8_t raisedTarget;
  int32_t nextCoverScanTime;
};

// What one sentient knows of another (64 bytes, one per slot).
struct SentientInfo {
  uint32_t visible;        // at the last visibility check
  int32_t lastCheckTime;   // 0: never checked
  int32_t lastSeenTime;
  int32_t reacquireTime;   // seen again after more than 4000 ms unseen
  int32_t attackTime;
  int32_t enemyDelayTime;
  uint8_t reactionPending;
  int32_t knownTime;       // when the position was learned; 0 never
  float knownPos[3];       // world, or local to the ground entity
  PathNode* knownNode;
  uint8_t source;          // which event or sense delivered it
  uint16_t groundEntity;   // 3998/3999: knownPos is in world coordinates
  float threatSight;
};
static_assert(sizeof(SentientInfo) == 64);
static_assert(offsetof(SentientInfo, knownTime) == 28 && offsetof(SentientInfo, knownPos) == 32 &&
              offsetof(SentientInfo, knownNode) == 48 && offsetof(SentientInfo, source) == 56 &&
              offsetof(SentientInfo, groundEntity) == 58 && offsetof(SentientInfo, threatSight) == 60);

// Game start: every slot free, the threat-bias groups started.
void Sentient_InitGame();
// Every slot free and every knowledge record forgotten (game end).
void Sentient_ClearAll();
// A free record (lowest slot), zeroed and in use; kind 3 makes it evictable.
// For kinds 2 and 3, with 16 or more sentients without actor or player
// client, the lowest-slot evictable one is freed first (none: null). Null
// when all 81 are in use.
Sentient* Sentient_Alloc(int32_t kind);
// Links the entity (and its actor) and stores the team and the defaults.
void Sentient_Init(Sentient* s, GameEntity* ent, int32_t team);
// The entity goes: others forget it, the node it holds is released, the
// slot is freed.
void Sentient_Free(Sentient* s);
// The actor died: drops its enemy and its node, team "dead", others forget it.
void Sentient_SetDead(Sentient* s);
// The observer forgets the sentient that died or went: its knowledge
// record, its actor's references, a player's lock on its entity (3998
// instead), the last-enemy-sight mark when that was its enemy, and the
// recent-entity slots holding its entity.
void Sentient_ForgetSentient(Sentient* observer, const Sentient* gone);
Sentient* Sentient_ForEntity(const GameEntity* ent);
Sentient* Sentient_BySlot(uint32_t slot);
uint32_t Sentient_Slot(const Sentient* s);
// In-use sentients in slot order whose team bit is in the mask.
Sentient* Sentient_First(uint32_t teamMask);
Sentient* Sentient_Next(const Sentient* s, uint32_t teamMask);
void Sentient_SetTeam(Sentient* s, int32_t team);
// Makes the entity the enemy (null clears it); keeps attacker counts and the
// settle time (now + 1000 for a sentient enemy, else 0; the same enemy again
// keeps it). With notify, an enemy choice still fresh or just settled
// broadcasts the new-enemy event once, and the entity gets "enemy". An
// actor hears of the change (forgetPosition: with no new enemy its last
// enemy position goes too).
void Sentient_SetEnemy(Sentient* s, GameEntity* enemy, bool notify, bool forgetPosition = false);
GameEntity* Sentient_GetEnemy(const Sentient* s);
void Sentient_GetOrigin(const Sentient* s, float* out);
// The actor's eye, else a player's view origin, else the origin raised by 64.
void Sentient_GetEyePosition(const Sentient* s, float* out);
// A player's simple view origin, else the origin raised by 56.
void Sentient_GetHeadPosition(const Sentient* s, float* out);
// A player's: 70 less its current view height; an actor's 6; else 0.
float Sentient_GetEyeToTopOffset(const Sentient* s);
// The actor's velocity, else a player's, else zero.
void Sentient_GetVelocity(const Sentient* s, float* out);
// Centre and half size: a vehicle's own box, a player's movement bounds for
// its stance, the actor's box, else zeros.
void Sentient_GetBounds(const Sentient* s, float* out6);
// An actor's weapon accuracy at the distance; for a sentient without a
// weapon of its own: 2.5 up to 800 units, 0.5 from 2000, linear between.
float Sentient_GetAccuracyAtDistance(const Sentient* s, float distance);
// The nearest node of the enemy entity's sentient, or null.
PathNode* Sentient_GetEnemyNearestNode(Sentient* s);
// The cache is valid and holds a node with spawnflag 0x20000.
bool Sentient_NearestNodeFlagged(const Sentient* s);
bool Sentient_EnemyNodeFlagged(const Sentient* s);
// True when the other is `ignoreme`, its entity carries the no-target flag,
// or its group's bias against self's group is the ignore value.
bool Sentient_IsIgnoredBy(const Sentient* self, const Sentient* other);

// ---- nearest node ----
// Cached; refreshed (radius 192, 64 candidates) when not valid.
PathNode* Sentient_GetNearestNode(Sentient* s);
PathNode* Sentient_GetNearestNodeInPlanes(Sentient* s, const PathPlanes* planes);
void Sentient_InvalidateNearestNode(Sentient* s);
// The once-a-second check staggered by entity number: due when (entity
// number * 50 + level time) is a multiple of 1000 and the force flag was
// set, there is no cached node, or it has no enabled links.
bool Sentient_NearestNodeCheckDue(Sentient* s, bool force);

// Where the observer believes the entity is: the known position of its
// record of the entity's sentient when that was learned more than minAgeMs
// ago, else the entity's current origin.
void Sentient_GetKnownPosition(const Sentient* observer, const GameEntity* ent, int32_t minAgeMs, float* out);
inline void Sentient_GetLastKnownPosition(const Sentient* observer, const GameEntity* ent, float* out) {
  Sentient_GetKnownPosition(observer, ent, 0, out);
}

// ---- movement services ----
// The nearest sentient standing in the way along the unit 2D direction,
// within maxDistance ahead (and 10 behind), 36 units vertically and the two
// half widths + 3 sideways; in use, alive, not of type 4, neither excluded
// nor the enemy; with ignoreSameWay, one moving the same way (velocity
// direction . direction > 0.7) does not count. Its entity, or null.
GameEntity* Sentient_FindBlockerAhead(const Sentient* s, const float* direction, float maxDistance,
                                      const GameEntity* excluded, bool ignoreSameWay);
// A way around the other sentient's entity: the direction beside where it
// will be in 0.1 s, on the side away from it, then the other side, each
// tried as a move of max(80, half the mover's speed). True with the way in
// direction; false leaves direction as it was.
bool Sentient_FindSidestep(const Sentient* mover, const GameEntity* other, float* direction);

// ---- knowledge ----
SentientInfo* Sentient_GetInfo(const Sentient* self, const Sentient* other);
// Learned now: the other's position (local to the entity it stands on when
// that is linked), its nearest node and the source code.
void Sentient_UpdateKnowledge(Sentient* self, Sentient* other, uint8_t source);
// The record's known position in world coordinates.
void SentientInfo_GetKnownPos(const SentientInfo* info, float* out);
void SentientInfo_SetVisible(SentientInfo* info, bool visible);
// The record zeroed, ground entity 3999.
void Sentient_Forget(Sentient* self, const Sentient* other);
