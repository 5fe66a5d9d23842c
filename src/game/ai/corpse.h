// Actor corpses: the table of corpse slots a dead actor's entity moves into
// when its death script ends, the limit on how many may lie about at once
// ("ai_corpseLimit", "ai_corpseCount"), the choice of the corpse to give up
// when a new one needs a slot (behind the player first), timed removal out
// of the player's sight, the trim after a level load, the "removecorpse"
// client command, and the plant that lays a body onto uneven ground.
//
// The same game entity lives on as the corpse (type ET_ACTOR_CORPSE): it
// keeps the anim tree and skeletal object it died with. Server thread only.
#pragma once

#include <cstdint>

#include "bgame/bg_helpers.h"

struct Actor;
struct GameEntity;
struct MemFile;
struct XAnimTree;

inline constexpr int32_t CORPSE_SLOT_COUNT = 28;
// Ms a corpse plant blends in over; a timed removal the player would see is
// put off by CORPSE_POSTPONE_MS.
inline constexpr int32_t CORPSE_PLANT_MS = 500;
inline constexpr int32_t CORPSE_POSTPONE_MS = 500;
// A corpse this near the player's eye is never removed by its timer.
inline constexpr float CORPSE_KEEP_NEAR_DIST = 64.0f;
// A load leaves at most this many corpses (the nearest to the player).
inline constexpr int32_t CORPSE_KEEP_AFTER_LOAD = 6;

// How a body lies on the ground: the fade timer (its hold bytes mark a
// corpse plant and a dog plant) and the offsets the drawing code applies.
struct PlantRecord {
  FadeTimer fade;
  float height;
  float pitch;  // degrees
  float roll;   // degrees
};
static_assert(sizeof(PlantRecord) == 24);
inline bool Plant_IsCorpsePlant(const PlantRecord* p) { return p->fade.holdFlags[0] != 0; }
inline bool Plant_IsDogPlant(const PlantRecord* p) { return p->fade.holdFlags[1] != 0; }

struct CorpseSlot {
  XAnimTree* tree = nullptr;  // the tree the corpse plays (the one it died with)
  int32_t entnum = -1;        // -1 free
  int32_t removeTime = 0;     // level ms; 0 none
  PlantRecord plant{};
};

// ---- level lifetime ----
// Every slot free and every plant cleared; the limit back to the full table;
// the entity handler row of corpses and the limit sink installed.
void Corpse_InitLevel();
// The corpses' skeletal objects go (their trees are given back with the
// actors' trees right after); every slot free, the limit full again.
void Corpse_ShutdownLevel();

// ---- slots ----
// A slot for a new corpse: with wantFree a free slot below the limit is
// returned at once; otherwise (or when none is free) the farthest corpse
// behind the player, else the farthest outside the 45-degree cone of his
// view, else the farthest of all is freed and its slot returned. -1 when
// the limit is 0 or no corpse lies in the slots below it.
int32_t Corpse_FindSlot(int32_t wantFree);
// The entity goes: the slot holding it becomes free (nothing when none
// does). The entity-free code calls it for every corpse entity.
void Corpse_Release(GameEntity* ent);
// Lowering the limit frees the corpses of the slots above it.
void Corpse_SetLimit(int32_t limit);
int32_t Corpse_GetLimit();
// Once a frame: timed removal, then (outside co-op) the limit follows the
// lower of the two dvars.
void Corpse_RunFrame();
// After a level load: with more than CORPSE_KEEP_AFTER_LOAD corpses, only
// the ones nearest to the player stay.
void Corpse_TrimAfterLoad();
// The slot of a corpse entity, -1 when none holds it.
int32_t Corpse_SlotOf(const GameEntity* ent);
const CorpseSlot* Corpse_GetSlot(int32_t slot);
int32_t Corpse_Count();
// The tree of the slot that holds the entity (null for none).
XAnimTree* Corpse_GetAnimTreeForEntity(const GameEntity* ent);
// Removal `ms` from now (a script sets it on corpse entities); false when
// the entity is no corpse.
bool Corpse_SetRemovalTime(GameEntity* ent, int32_t ms);

// ---- becoming a corpse ----
// A dead actor's entity becomes a corpse in a slot of Corpse_FindSlot(1):
// it leaves the AI event listeners, its actor is released, it is given the
// corpse handler, contents, type and clip mask, keeps the tree it was
// animated with, is notified "death", its script object ends, and it is
// planted. False when no slot can be had (the caller frees the entity).
bool Actor_BecomeCorpse(Actor* actor);
// What leaving the AI event listeners is: the AI events install it (null:
// the entity listens to nothing).
void Corpse_SetEventListenerRemoval(void (*remove)(GameEntity* ent));
// The corpse's think: every 50 ms, following its tag link when it has one.
void Corpse_Think(GameEntity* ent);

// ---- plants ----
// The plant record of a dying actor (one per actor slot).
PlantRecord* Actor_GetPlant(const Actor* actor);
// The record an entity is drawn with: a live actor's or a corpse's slot's;
// null for any other entity.
const PlantRecord* Plant_OfEntity(const GameEntity* ent);
// The entity lying in a corpse slot; null for a free slot or one outside
// the table.
GameEntity* Corpse_GetSlotEntity(int32_t slot);
// Starts a corpse plant: timer on from now over CORPSE_PLANT_MS, level.
void Plant_StartCorpse(PlantRecord* plant);
// The record of the entity (a corpse's slot or a dying actor's) follows the
// ground: blend 0 stores the new values, blend 1 moves toward them by at
// most 1.5 degrees and 0.6 units a call. Nothing when it serves no corpse.
void Corpse_UpdatePlant(GameEntity* ent, int32_t blend);
// The same for a dog's record (no roll).
void Dog_UpdatePlant(GameEntity* ent, int32_t blend);
// Pitch, roll and height offset that lay a body at origin with yaw onto the
// ground under it; the outputs may be null.
void Body_ComputePlant(int32_t entnum, uint32_t mask, const float* origin, float yaw, float* outPitch, float* outRoll,
                       float* outHeight);
// One probe pair along direction: the slope angle (degrees) and the mean
// height of the two ground points and the origin.
float Body_ProbeSlope(int32_t entnum, uint32_t mask, const float* origin, const float* direction, float* outAngle,
                      bool onGroundEntity, const float* up);

// ---- the client command ----
// "removecorpse": one corpse goes (Corpse_FindSlot(0)).
void G_ClientCommandRemoveCorpse(int32_t clientNum);

// ---- level save ----
// The slots as entity numbers, removal times and plants, and the limit.
void Corpse_Save(MemFile* file);
// Reads what Corpse_Save wrote: a count or entity number out of range is
// the save error; a slot whose entity is no corpse of the restored level is
// left free. Then Corpse_TrimAfterLoad.
void Corpse_Load(MemFile* file);
