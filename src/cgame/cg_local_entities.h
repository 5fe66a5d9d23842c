// The client game's local entities: short-lived client-only objects no
// snapshot carries (bullet tracers in flight, continuous beams of firing
// entities). A fixed pool per local client, an active list ordered by age
// (circular through a head record: next from the head runs newest to
// oldest) and a free list; the oldest record is recycled when the pool is
// full. The record is LocalEntity (cg_public.h); CG_AllocLocalEntity too.
#pragma once

#include <cstdint>

struct LocalEntity;

// The pool cleared: every record on the free list in index order, the
// active list empty (map start and restart).
void CG_InitLocalEntities(int32_t localClientNum);
// Unlinks an active record and pushes it on the free list; a record that
// is not active raises "\x1fCG_FreeLocalEntity: not active" (code 1).
void CG_FreeLocalEntity(int32_t localClientNum, LocalEntity* le);
// A beam's owner flags cleared, its loop and impact sounds and its effect
// stopped, then freed.
void CG_ReleaseLocalEntity(int32_t localClientNum, LocalEntity* le);
// The first record, from the newest, of that kind and
// owner, or null (never the list head).
LocalEntity* CG_FindLocalEntity(int32_t localClientNum, int32_t ownerNum, int32_t kind);
// Release every beam of that owner / of that effect entity.
void CG_FreeLocalEntitiesOfOwner(int32_t localClientNum, int32_t ownerNum);
void CG_FreeLocalEntitiesOfEffectEntity(int32_t localClientNum, int32_t entityNum);
// The beam pass (twice a frame, pass 0 and 1) and the tracer pass.
void CG_AddLocalEntities(int32_t localClientNum, int32_t pass);
void CG_AddTracers(int32_t localClientNum);
// Position and extent of a tracer at a time: from, to.
void CG_TracerSegment(const LocalEntity* le, int32_t time, float* from, float* to);

// Active records from the oldest to the newest (tests and the stand-ins'
// views); out may be null. Returns the count.
int32_t CG_GetActiveLocalEntities(int32_t localClientNum, const LocalEntity** out, int32_t max);

// What the beam pass asks of the weapon code's loop-fire presentation
// (cg_weapon_fire.cpp): the beam's trace for the pass, the start and loop
// sounds (the loop's handle + 1, 0 none), the loop's compass ping, the
// sound at a short beam's end, and the loop's and end sound's stop.
struct CgBeamUpdate {
  float start[3];
  float end[3];
  float fraction;
};
// False: the weapon refuses the beam (it is freed).
bool CG_UpdateBeamTrace(int32_t localClientNum, LocalEntity* le, int32_t pass, CgBeamUpdate* out);
uint64_t CG_PlayLoopFireStartSound(int32_t localClientNum, LocalEntity* le);
void CG_PlayTrackedWeaponSound(int32_t localClientNum, LocalEntity* le);
void CG_PlayCachedWeaponSound(int32_t localClientNum, LocalEntity* le);
void CG_StopLoopFireSound(int32_t localClientNum, LocalEntity* le);
void CG_StopImpactSound(int32_t localClientNum, LocalEntity* le);
