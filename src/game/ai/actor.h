// Actors: the records of the map's non-player characters, a fixed array of
// ACTOR_MAX_COUNT slots walked in slot order, each tied one-to-one to a game
// entity of type ET_ACTOR and to a sentient. This header holds the record,
// the slot operations, the per-slot anim trees, the dog records, the
// client's per-frame summary and the record's save and load. The state
// machine that runs an actor each frame is game/ai/actor_state.h.
//
// Two groups of the record live beside it rather than in it, because other
// modules already keep them by sentient slot: what the actor knows of each
// sentient (Sentient_GetInfo, game/ai/sentient.h) and its four suppressor
// records with their settings (Actor_GetSuppression, game/ai/suppression.h).
//
// Server thread only; nothing is locked.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/ai/actor_path.h"

#include "bgame/bg_helpers.h"
#include "game/ai/sentient.h"
#include "game/g_entity.h"
#include "script/scr_stringlist.h"

struct AnimScriptRecord;
struct MemFile;
struct PathNode;
struct Sentient;
struct XAnimTree;

// ---------------------------------------------------------------------------
// Limits
// ---------------------------------------------------------------------------

// Slots of the actor array; "ai_count" caps how many are in use at once.
inline constexpr int32_t ACTOR_MAX_COUNT = 64;
// Dog records: only dogs take one, so at most this many dogs have one.
inline constexpr int32_t ACTOR_MAX_DOGS = 16;
// Anim trees made at game start and handed out round-robin: one per slot
// plus room for the trees that dying actors keep while their corpses play.
inline constexpr int32_t ACTOR_ANIM_TREE_COUNT = 108;
static_assert(ACTOR_ANIM_TREE_COUNT >= ACTOR_MAX_COUNT, "every slot can hold a tree");

// State machine storage (game/ai/actor_state.h works on it).
inline constexpr int32_t ACTOR_STATE_STACK_SIZE = 6;
inline constexpr int32_t ACTOR_MAX_TRANSITIONS = 13;
// Ids of the state machine (the same for every species).
inline constexpr int32_t AI_STATE_NONE = 0;
inline constexpr int32_t AI_STATE_EXPOSED = 1;
inline constexpr int32_t AI_STATE_TURRET = 2;
inline constexpr int32_t AI_STATE_GRENADE = 3;
inline constexpr int32_t AI_STATE_BADPLACE_FLEE = 4;
inline constexpr int32_t AI_STATE_COVER_ARRIVAL = 5;
inline constexpr int32_t AI_STATE_DEATH = 6;
inline constexpr int32_t AI_STATE_PAIN = 7;
inline constexpr int32_t AI_STATE_FLASHBANGED = 8;
inline constexpr int32_t AI_STATE_ANIMSCRIPTED = 9;
inline constexpr int32_t AI_STATE_ANIMCUSTOM = 10;
inline constexpr int32_t AI_STATE_NEGOTIATION = 11;
inline constexpr int32_t AI_STATE_COUNT = 12;

// Species (the script field "type").
inline constexpr int32_t AI_SPECIES_HUMAN = 0;
inline constexpr int32_t AI_SPECIES_DOG = 1;
inline constexpr int32_t AI_SPECIES_CIVILIAN = 2;
inline constexpr int32_t AI_SPECIES_SCRIPTABLE = 3;
inline constexpr int32_t AI_SPECIES_MECH = 4;
inline constexpr int32_t AI_SPECIES_COUNT = 5;

// Recent move directions remembered by the move control.
inline constexpr int32_t ACTOR_MOVE_HISTORY_SIZE = 10;
inline constexpr int32_t ACTOR_MAX_TOUCHED_ENTITIES = 32;
inline constexpr int32_t ACTOR_MAX_COVER_CANDIDATES = 32;
inline constexpr int32_t ACTOR_WEAPON_DROP_COUNT = 2;

// Defaults of a fresh record that later code reads back.
inline constexpr int32_t ACTOR_DEFAULT_PATH_CONTENTS = 0x2820011;
inline constexpr float ACTOR_DEFAULT_FOV_COSINE = 0.01f;
inline constexpr float ACTOR_DEFAULT_FOV_COSINE_BUSY = 0.574f;
inline constexpr float ACTOR_DEFAULT_MAX_SIGHT_DIST_SQ = 8192.0f * 8192.0f;

// ---------------------------------------------------------------------------
// Parts of the record owned by later modules (the least they need here)
// ---------------------------------------------------------------------------

// The actor's path and its following state live in actor_path.h.

struct ActorGoal {
  float pos[3];
  float radius;
  float height;
  PathNode* node;
  GameEntity* volume;
  int32_t kind;  // ACTOR_GOAL_*
};
inline constexpr int32_t ACTOR_GOAL_SCRIPT = 0;
inline constexpr int32_t ACTOR_GOAL_ENTITY = 1;
inline constexpr int32_t ACTOR_GOAL_ENEMY = 3;
inline constexpr int32_t ACTOR_GOAL_DANGER = 4;

// Orientation of the code (mode default 1) or of the scripts (default 0;
// wins while its mode is non-zero).
struct ActorOrient {
  int32_t mode;
  float pitch;
  float yaw;
  float roll;
  float rawPitch;
  float rawYaw;
};

// A weapon the actor lets go of.
inline constexpr int32_t WEAPON_DROP_FREE = 0;
inline constexpr int32_t WEAPON_DROP_REQUESTED = 1;
inline constexpr int32_t WEAPON_DROP_DROPPED = 2;
struct ActorWeaponDrop {
  float origin[3];
  float angles[3];
  int32_t time;     // ms: when a dropped item takes its final place
  int32_t weapon;
  int32_t state;    // WEAPON_DROP_*
  int32_t entnum;   // the dropped item (ENTITYNUM_NONE none)
};

// Body motion of the movement code, cleared as a whole at spawn set-up.
struct ActorMotion {
  float pos[3];
  float velocity[3];
  uint16_t groundEntNum;        // ENTITYNUM_WORLD the world, ENTITYNUM_NONE none
  uint16_t forcedGroundEntNum;  // ENTITYNUM_NONE none
  int32_t footstepTime;
  uint32_t hasGroundPlane;
  float groundNormalZ;
  int32_t groundtype;
  float groundEntOrigin[3];
  float groundEntAngles[3];
  float up[3];
  float groundDelta[3];
  float prevanimdelta[3];
  int32_t isAlive;  // 1 from set-up until the death state is forced
  uint16_t entnum;
  uint16_t pad0;
  int32_t motionKind;
  float gravity;
  int32_t frameMsec;
  float boxMid[3];
  float boxHalf[3];
  uint8_t unusedFlag;
  uint8_t heightChanged;
  uint8_t swimmer;
  uint8_t space;
  uint8_t moreFlag;
  uint8_t movedOnce;
  uint8_t slopesAreStairs;
  uint8_t pad1;
  uint32_t contentMask;
  int32_t lastFoliageTime;
  int32_t touchedCount;
  int32_t touched[ACTOR_MAX_TOUCHED_ENTITIES];
  int32_t blockEntNum;  // ENTITYNUM_NONE none
  float blockPos[2];
  float blockNormal[2];
  uint8_t stuckInSolid;
  uint8_t blockedThisFrame;
  uint8_t mayGoDownStairs;
  uint8_t pad2;
  int32_t stairsstate;
};

// The dog's command record (only dogs hold one).
struct ActorDogInfo {
  int32_t requestedSubState;
  float attackRadius;  // 1024 when taken
  float drivenSpeed;
  PathNode* attackNode;
  int32_t handler;     // entity numbers: ENTITYNUM_NONE when taken
  int32_t bumpTarget;
  int32_t bumpTime;
  int32_t lastBumped;
  uint8_t engaged;
  uint8_t attackWhileDriven;  // 1 when taken
  uint8_t ignoreMovingBump;   // 1 when taken
  uint8_t inUse;
};

// ---------------------------------------------------------------------------
// The record
// ---------------------------------------------------------------------------

struct Actor {
  // ---- 1. links ----
  GameEntity* ent;
  Sentient* sentient;  // null once released

  // ---- 2. knowledge: kept per sentient slot (Sentient_GetInfo) ----

  // ---- 3. perception and reaction ----
  uint8_t perceptionFlags[3];
  uint8_t ignoreexplosionevents;
  uint8_t pacifist;
  uint8_t pad3[3];
  int32_t pacifistwait;  // ms, default 20000
  int32_t nextThreatUpdateTime;
  int32_t lastSightTime;
  int32_t lastEnemyNoticeTime;
  float footstepdetectdist;  // squared
  float footstepdetectdistwalk;
  float footstepdetectdistsprint;
  float reactiontargetpos[3];
  float newenemyreactiondistsq;  // default 262144
  float highlyawareradius;
  SentientHandle favoriteenemy;
  EntHandle threat;
  EntHandle prevThreat;
  PathNode* threatNode;
  PathNode* prevThreatNode;
  uint8_t threatsightdelayenabled;
  uint8_t threatsightdelayfalloff;
  uint8_t pad3b[2];
  float fovcosine;
  float fovcosinebusy;
  float fovcosinez;
  float maxsightdistsqrd;
  int32_t sightlatency;  // ms, default 100
  uint8_t ignoreclosefoliage;
  uint8_t hasLastEnemySightPos;
  uint8_t pad3c[2];
  float lastenemysightpos[3];

  // ---- 4. orientation and aim ----
  float lookYaw;
  PathNode* coverNode;
  float upaimlimit;
  float downaimlimit;
  float rightaimlimit;
  float leftaimlimit;
  float platformPos[3];
  float platformDir[2];
  float desiredYaw[2];
  float desiredangle;
  float yawOffset;
  float pitchOffset;
  float maxfaceenemydist;  // squared, default 262144
  uint8_t relativedir;
  uint8_t prevRelativeDir;
  uint8_t facemotion;
  uint8_t gunblockedbywall;
  uint8_t lockorientation;
  uint8_t pad4[3];
  float lookforward[3];
  float lookright[3];
  float lookup[3];
  float walkdist;              // default 256
  float walkdistfacingmotion;  // default 64
  uint8_t inBadplace;
  uint8_t badplaceFleeLength;
  uint8_t pad4b[2];
  float badplaceawareness;  // default 0.75
  GameEntity* turret;

  // ---- 5. path ----
  ActorPath path;

  // ---- 6. species ----
  int32_t species;
  uint32_t speciesMask;  // default every bit
  ActorDogInfo* dogInfo;

  // ---- 7. state machine ----
  int32_t stateStack[ACTOR_STATE_STACK_SIZE];
  int32_t subStateStack[ACTOR_STATE_STACK_SIZE];
  uint32_t stateLevel;
  int32_t stateTime;
  int32_t lastPreThinkTime;
  struct Transition {
    int32_t kind;  // ACTOR_TRANSITION_*
    int32_t state;
  } transitions[ACTOR_MAX_TRANSITIONS];
  uint32_t transitionCount;
  int32_t simulatedStateStack[ACTOR_STATE_STACK_SIZE];
  uint32_t simulatedStateLevel;

  // ---- 8. identity and shooting ----
  ScrString name;
  ScrString weapon;
  float accuracy;
  float accuracyMultiplier;
  int32_t missCount;
  int32_t hitCount;
  float finalaccuracy;
  int32_t lastShotTime;
  ActorOrient codeOrient;
  ActorOrient scriptOrient;

  // ---- 9. pain, death and damage ----
  int32_t minpaindamage;
  uint8_t allowpain;
  uint8_t allowdeath;
  uint8_t delayeddeath;
  uint8_t diequietly;
  uint8_t forceragdollimmediate;
  uint8_t pad9[3];
  int32_t damagetaken;
  int32_t damageyaw;
  float damagedir[3];
  ScrString damagelocation;
  ScrString damageweapon;
  int32_t damagemod;
  uint16_t proneAnims[3];
  uint8_t proneok;
  uint8_t proneStance;
  float proneBlend[2];
  float proneLastAngle;  // 360: none yet
  FadeTimer proneFade;
  float pronePitch;
  float proneDesiredPitch;
  float platformPos2[2][3];

  // ---- 10. weapon drops ----
  ActorWeaponDrop weaponDrops[ACTOR_WEAPON_DROP_COUNT];

  // ---- 11. arrival and cover ----
  int32_t requestarrivalnotify;
  int32_t goingtoruntopos;
  float runToPos[3];
  EntHandle scriptedarrivalent;
  uint16_t pad11;
  int32_t coverCandidateCount;
  int32_t nextCoverSearchTime;
  uint8_t coverResearch;
  uint8_t keepclaimednode;
  uint8_t keepclaimednodeifvalid;
  uint8_t keepnodeduringscriptedanim;
  uint8_t dodangerreact;
  uint8_t pad11b[3];
  int32_t dangerReactStartTime;  // default INT32_MAX
  int32_t dangerreactduration;
  float engagemindist;
  float engageminfalloffdist;
  float engagemaxdist;
  float engagemaxfalloffdist;

  // ---- 12. suppression: records and settings in ActorSuppression ----
  int32_t ambushWaitStartTime;
  int32_t reacquireTime;  // INT32_MIN: none
  int32_t exposedduration;  // ms, default 15000

  // ---- 13. combat mode and shields ----
  uint8_t providecoveringfire;
  uint8_t doingambush;
  uint8_t atAmbushNode;
  uint8_t needsAmbushNode;
  int32_t combatmode;
  int32_t alertlevel;
  uint8_t damageshield;
  uint8_t nogrenadereturnthrow;
  uint8_t noattackeraccuracymod;
  uint8_t pad13;
  float frontshieldanglecos;

  // ---- 14. grenades ----
  float grenadeawareness;  // default 0.33
  EntHandle grenade;
  uint16_t pad14;
  int32_t grenadeweapon;
  ScrString grenadeString;
  int32_t grenadeammo;

  // ---- 15. animation scripts ----
  int32_t behaviour;  // default 7
  uint32_t animScriptThread;  // 0 none
  const AnimScriptRecord* script;
  const AnimScriptRecord* prevscript;
  const AnimScriptRecord* pendingScripts[2];
  float animScriptVec[3];
  ScrString animScriptString;
  uint8_t movemode;
  uint8_t usecombatscriptatcover;
  uint8_t animFlag;
  uint8_t safetochangescript;  // default 1
  uint8_t suppressRootMotion;
  uint8_t canclimbladders;  // default 1
  uint8_t endFunctionRan;  // 0 while the end function of prevscript is owed
  uint8_t pad15;
  float canjumppath;
  ScrString anim_pose;
  int32_t animMode;
  int32_t requestedAnimMode;

  // ---- 16. motion ----
  ActorMotion motion;

  // ---- 17. move control ----
  int32_t pathSeeSearch[2];
  float interval;  // default 80
  int32_t badPathRetryTime;
  int32_t teammovewaittime;
  int32_t pathChangedTime;
  EntHandle moveBlocker;
  uint16_t pad17;
  Actor* waitsFor;
  GameEntity* waitsForEnt;
  int32_t dontavoidplayer;
  uint8_t nododgemove;
  uint8_t dodgeBits;  // ACTOR_DODGE_*: the side the last code move stepped to
  uint8_t pad17b[2];
  // Until this game time a sentient that blocked the path counts as
  // blocking it (Actor_IsBlockedBy); 0 none. Cleared with the path.
  int32_t blockedBySentientTime;
  float nodeOffsetRadius;
  float nodeoffsetpos[3];
  float leanDir[2];
  float leanamount;
  float pitchamount;
  float turnrate;  // default 0.3
  EntHandle yieldTo;
  uint16_t pad17c;
  float lastTurnAngle;
  int32_t moveHistoryCount;
  uint8_t movingStraight;
  uint8_t pad17d[3];
  float moveHistory[ACTOR_MOVE_HISTORY_SIZE][3];

  // ---- 18. goals ----
  ActorGoal goal;
  ActorGoal scriptGoal;
  EntHandle goalEnt;
  uint16_t pad18;
  int32_t goalEntFollowTime;
  int32_t goalEntFollowInterval;  // ms, default 2500
  float pathenemylookahead;
  float pathenemyfightdist;
  float meleeattackdist;
  uint8_t enemyIsGoal;
  uint8_t meleeChase;
  uint8_t goalChanged;
  uint8_t moveStartNotified;
  uint8_t ignoreforfixednodesafecheck;
  uint8_t fixednode;
  uint8_t pad18b[2];
  float fixednodesaferadius;  // default 64
  float fixedNodeSafeExtentSq;
  EntHandle fixedNodeSafeVolume;
  uint16_t pad18c;
  int32_t coversearchinterval;
  int32_t dropweapon;
  int32_t drawoncompass;  // default 1
  uint8_t goalFlag;
  uint8_t pad18d[3];
  int32_t goalWord;

  // ---- 19. interaction and path smoothing ----
  uint8_t useable;
  uint8_t ignoretriggers;
  uint8_t pushable;         // default 1
  uint8_t script_pushable;  // default 1
  uint8_t sharpturnlookaheaddist;       // default 30
  uint8_t postsharpturnlookaheaddist;   // default 64
  uint8_t sharpturntooclosetodestdist;  // default 64
  uint8_t usepathsmoothingvalues;
  float pathlookaheaddist;  // default 70
  float maxturnspeed;       // default 19
  float sharpturn;          // default 0.5

  // ---- 20. bookkeeping ----
  uint8_t scriptFlags;  // bit 0: ACTOR_FLAG_*
  uint8_t inUse;
  uint16_t coverCandidates[ACTOR_MAX_COVER_CANDIDATES];
  ScrString bookkeepingString;
  int32_t disableplayeradsloscheck;
  // The head icon shown over the actor: an index into the head-icon
  // configstrings (0 none) and the team that sees it (0 none, 1 axis, 2
  // allies).
  uint8_t headIcon;
  uint8_t headIconTeam;
  // The entity a script has the actor track (ENTITYNUM_NONE: none).
  uint16_t trackedEntityNum;

  // ---- 21. facing, turning and the goal's frame bookkeeping ----
  // While the turn fade is on the yaw turns at most 1.8 degrees a frame.
  FadeTimer turnFade;
  uint8_t freeOrientation;  // turns by quaternions through all three angles
  uint8_t moveByScriptDir;  // facing while moving follows the lookahead alone
  uint8_t pad21[2];
  float lookPitch;
  float desiredRoll;
  int32_t faceNode;  // node index + 1, 0 none
  float faceNodeAngles[3];
  int32_t faceNodeKeepUntil;   // ms
  int32_t faceNodeRetryAfter;  // ms
  int32_t goalChangedTime;     // level time the goal-changed flag was last set
  struct LookAt {
    float target[3];
    float yawOffset;
    float yawSpeed;
    float maxSpeed;
    float range;  // degrees
    float limit;  // degrees
    uint16_t anims[3];  // centre, one side, other side
    uint8_t hasTarget;
    uint8_t active;
    int32_t fadeEndTime;
    float rangeFade;  // per ms
    float limitFade;  // per ms
  } lookAt;
  // The state whose think ran last, for debugging; never saved (the save
  // ends before it).
  const char* debugStateName;
  // The prompt text players are shown at the actor (hint-string index, 0
  // none).
  uint8_t hintString;
};

// Bit 0 of Actor::scriptFlags: set by a builtin; while clear, entering the
// death state marks the entity.
inline constexpr uint8_t ACTOR_FLAG_SCRIPT = 0x1;
// Bytes of a record that a save holds: everything before the debug name.
inline constexpr size_t ACTOR_SAVED_SIZE = offsetof(Actor, debugStateName);

// ---------------------------------------------------------------------------
// Slots
// ---------------------------------------------------------------------------

// Registers "ai_count" (0 .. ACTOR_MAX_COUNT, default ACTOR_MAX_COUNT) and
// "g_ai" (bool, default on); the level start runs it.
void Actor_RegisterDvars();
// "g_ai": off, actors are only rescheduled (on before it is registered).
bool Actor_IsAiEnabled();
// Map start: every slot free, the count 0, the AI event listeners emptied,
// every dog record free.
void Actor_ClearSlots();
// A fresh record in the first free slot, or null when "ai_count" actors or
// ACTOR_MAX_COUNT are already in use. The record is zeroed, in use, in
// state 1 on both stacks, of species 0, with the defaults of its fields.
Actor* Actor_Alloc();
// Gives a slot back that was taken but never tied to an entity (its
// in-use byte cleared, the count lowered).
void Actor_ReleaseSlot(Actor* actor);
// Gives back an actor whose entity goes: its path, turret, animation script
// and held grenade end, its sentient lets go of its node and the others'
// knowledge, every other actor forgets the entity (blockers, waits-for,
// yielding), the entity's links are cleared, the sentient freed, the
// strings released, the dog record returned and the slot freed.
void Actor_Free(Actor* actor);
// Actors in use in slot order whose sentient team (modulo 32) has its bit
// in teamMask; null at the end.
Actor* Actor_First(uint32_t teamMask);
Actor* Actor_Next(const Actor* actor, uint32_t teamMask);
int32_t Actor_GetInUseCount();
Actor* Actor_GetBySlot(int32_t slot);  // null outside the array
int32_t Actor_GetSlotIndex(const Actor* actor);
XAnimTree* Actor_GetAnimTree(const Actor* actor);
// The tree of a slot (the spawn set-up stores the one Actor_AllocAnimTree
// gave it; null clears).
void Actor_SetAnimTree(const Actor* actor, XAnimTree* tree);

// ---- anim trees ----
// Game start: ACTOR_ANIM_TREE_COUNT trees of script memory for the anim
// table (null: a tree the table is given later); game end gives them back.
void Actor_CreateAnimTrees(XAnims* anims);
void Actor_FreeAnimTrees();
// A free tree, searching round-robin from the one after the last taken;
// null when all are taken.
XAnimTree* Actor_AllocAnimTree();
// Clears the tree's animation state and makes it free again (a tree that is
// not one of ours is left alone).
void Actor_FreeAnimTree(XAnimTree* tree);
int32_t Actor_GetFreeAnimTreeCount();
// The corpse slots' trees: one per slot, made and given back with the
// actors' trees (null outside the slots or between games).
inline constexpr int32_t ACTOR_CORPSE_SLOT_COUNT = 28;
XAnimTree* Corpse_GetAnimTree(int32_t slot);

// ---- dog records ----
ActorDogInfo* Actor_AllocDogInfo();
// A dog record for species 1, null for the others.
ActorDogInfo* Actor_AllocSpeciesInfo(int32_t species);
// Back to the pool for species 1; a record not of the pool is left alone.
void Actor_FreeSpeciesInfo(int32_t species, ActorDogInfo* info);
ActorDogInfo* Actor_GetDogInfo(const Actor* actor);
int32_t Actor_GetFreeDogInfoCount();

// ---- species ----
// The canonical name of a species ("human", "dog", "civilian",
// "scriptableActor", "mech"); 0 outside the table.
ScrString Actor_GetSpeciesName(int32_t species);
// The species of a name, -1 for any other name.
int32_t Actor_GetSpeciesForName(ScrString name);
// Species 0, 2 and 4 share the human state table and much else.
inline bool AI_IsHumanCivilianOrMechSpecies(int32_t species) {
  return species == AI_SPECIES_HUMAN || species == AI_SPECIES_CIVILIAN || species == AI_SPECIES_MECH;
}

// ---- knowledge ----
// Runs the knowledge exchange for sentient slot `sentientIndex` only when
// the other actor's species mask has this actor's species bit: this actor
// takes the other's record when it is newer, and the other's entity is
// notified "known_event".
void Actor_ShareKnowledge(Actor* actor, Actor* other, uint32_t sentientIndex, uint8_t reason);
// A sentient goes: its suppressor records leave every actor, and a look-at
// of its entity is cleared.
void Actor_ForgetSentient(Actor* actor, const Sentient* sentient);

// ---- small field operations ----
void Actor_ClearArrivalRequest(Actor* actor);
void Actor_ClearKeepNode(Actor* actor);
void Actor_ClearWaitFor(Actor* actor);
void Actor_ClearMoveHistory(Actor* actor);
bool Actor_IsFlagClear(const Actor* actor);
// on non-zero clears bit 0, zero sets it.
void Actor_SetFlag(Actor* actor, int32_t on);
bool Actor_IsScriptedStateInStack(const Actor* actor);
bool Actor_IsScriptDrivenStateInStack(const Actor* actor);
bool Actor_IsInDeathState(const Actor* actor);
bool Actor_HasPath(const Actor* actor);
bool Actor_PathIsEmptyOrFlagged(const Actor* actor);
bool Actor_GetMoveModeAtLeastWalk(const Actor* actor);
// No path points: following it ends (the path code replaces this).
void Actor_ClearPath(Actor* actor);

// ---- compass and the client's summary ----
// The level-wide compass switch (1 at game start, kept in level saves).
void Actor_SetCompassForAllies(bool on);
bool Actor_GetCompassForAllies();
bool Actor_ShowOnCompass(uint32_t entnum);
struct ActorSummarySlot {
  uint8_t inUse;
  uint8_t showOnCompass;
  uint8_t pad[2];
  int32_t team;
  float proneBlend[2];
};
// Each server frame: the summary of every slot and the map from entity
// number to slot, as the client view reads them.
void Actor_UpdateClientSummary();
// The slot (-1 none) and its team from the client's copy.
int32_t Actor_GetClientSlotAndTeam(uint32_t entnum, int32_t* outTeam);
bool Actor_ClientShowOnCompass(uint32_t entnum);
// What the compass asks of a sentient, from the client's copy: its index
// (the actor slot) and its relation to the player (1 and 3 enemies, 2 the
// player's side, 4 excluded, 5 hidden, 0 friendly); false when the entity
// is no sentient.
bool AI_GetSentientCompassKind(uint32_t entnum, int32_t* sentient, int32_t* kind);
// The entity's sentient has its compass flag set.
bool AI_IsSentientOnCompass(uint32_t entnum);

// ---------------------------------------------------------------------------
// Save and load
// ---------------------------------------------------------------------------

// Anim-script records are saved by number through the script sets' owner,
// which installs the row (null: only null records can be saved or loaded).
struct ActorScriptSaveHooks {
  uint32_t (*toNumber)(const AnimScriptRecord* record);  // 0 for null
  const AnimScriptRecord* (*fromNumber)(uint32_t number);  // null when none
};
void Actor_SetScriptSaveHooks(const ActorScriptSaveHooks* hooks);

// Writes the in-use record (up to the debug name) with its links as
// numbers, its strings' texts, and a dog's record after it. The animation
// script's thread is written as its number in the script save being
// written (Scr_PrepareSave ran), 0 for none or an ended one.
void Actor_Save(const Actor* actor, MemFile* file);
// Reads a record Actor_Save wrote into a slot taken for it (in use, count
// raised). Links, state ids, stack levels, the queue count and the species
// are checked before anything is stored: out of range is the recoverable
// error "Actor_Load: corrupt actor data (%s)" and the slot stays free. The
// debug name becomes "", both weapon drops go back to free, and a dog takes
// a fresh dog record (none when all are taken: it loads without one).
// animScriptThread holds the saved script number, which the caller turns
// into the thread once the script state is loaded (Scr_GetSavedObject).
Actor* Actor_Load(MemFile* file);
// The load's bookkeeping of a slot it filled: counted in use.
void Actor_RegisterLoaded(Actor* actor);

// A level load reads every actor record of its save before it changes any
// entity: Actor_StageLoad reads and checks the next record into staging
// entry index (below ACTOR_MAX_COUNT) with the checks and the error of
// Actor_Load, holding its strings (an entry that held one gives it back
// first; after an error the entry is empty). The slot's being free and the
// entity's being an actor are left to the placing.
void Actor_StageLoad(MemFile* file, int32_t index);
struct ActorStagedInfo {
  int32_t slot;           // the actor slot the record goes to; -1: the entry is empty
  uint32_t entnum;        // the entity it belongs to (ENTITYNUM_NONE for none)
  int32_t waitsForSlot;   // slot + 1 of the actor it waits for, 0 none
  uint32_t scriptThread;  // its animation script thread's save number, 0 none
};
ActorStagedInfo Actor_GetStagedInfo(int32_t index);
// Every staging entry gives its strings back and becomes empty.
void Actor_DiscardStaged();
// The record of an actor whose entity takes a staged one gives back its
// strings, its dog record, its tree's tie to the slot and the slot; the
// entity keeps pointing at it until Actor_PlaceStaged.
void Actor_ReleaseForLoad(Actor* actor);
// Puts staging entry index into its slot for ent, the entity the record
// names, with ent's sentient and the anim tree given (the entity's too);
// the strings pass to the slot. A slot still in use or another entity is
// the recoverable error of Actor_Load, and the entry is emptied.
Actor* Actor_PlaceStaged(int32_t index, GameEntity* ent, XAnimTree* tree);
