// The local-entity pool, its lists and the two per-frame passes.
#include "cgame/cg_local_entities.h"

#include <cmath>
#include <cstring>

#include "bgame/bg_player_state.h"
#include "cgame/cg_entities.h"
#include "cgame/cg_event_services.h"
#include "cgame/cg_frame_services.h"
#include "cgame/cg_lasers.h"
#include "cgame/cg_predicted.h"
#include "cgame/cg_public.h"
#include "cgame/cg_snapshot.h"
#include "cgame/cg_tracers.h"
#include "core/error.h"
#include "core/math/math_vector.h"
#include "script/scr_stringlist.h"

namespace {

// Owner flags a beam's owner carries while its beam runs.
constexpr uint32_t OWNER_BEAM_FLAGS = 0x4 | 0x8 | 0x800;
// Either of these bits on the owner keeps a beam alive past its end time and without the firing
// bit; 0x800 does not.
constexpr uint32_t OWNER_BEAM_HOLD = 0x4 | 0x8;
// Movement flags of the player / entity flags of another owner: still firing.
constexpr uint32_t FIRING_BIT = 1u << 22;

// Active records form a ring through head, linked both ways; free ones form a chain through next
// alone. A record's prev tells them apart: null while free, set while active.
struct LocalEntityPool {
  LocalEntity head;  // prev: the oldest, next: the newest
  LocalEntity* freeList;
  LocalEntity records[MAX_LOCAL_ENTITIES];
};
LocalEntityPool pools[CG_MAX_LOCAL_CLIENTS];
// Set by CG_InitLocalEntities and tested by poolOf, so a pool is built on first use.
bool poolsReady[CG_MAX_LOCAL_CLIENTS];

// Null only for a client number out of range, which the callers turn into doing nothing or
// returning null or 0.
LocalEntityPool* poolOf(int32_t lc) {
  if (lc < 0 || lc >= CG_MAX_LOCAL_CLIENTS) return nullptr;
  if (!poolsReady[lc]) CG_InitLocalEntities(lc);
  return &pools[lc];
}

bool ownerIsLocalPlayer(int32_t lc, int32_t owner) { return owner == CG_GetLocalPlayerEntityNum(lc); }

const char* tagText(uint32_t tag) { return tag ? ScrString_GetText(tag) : ""; }

}  // namespace

// Forgets the active records without releasing them: no sound or effect is stopped here and no
// owner flag is cleared.
void CG_InitLocalEntities(int32_t lc) {
  if (lc < 0 || lc >= CG_MAX_LOCAL_CLIENTS) return;
  LocalEntityPool& p = pools[lc];
  std::memset(&p, 0, sizeof(p));
  // The last record is left out because the memset has already made its next null, which ends the
  // free chain.
  for (int32_t i = 0; i < MAX_LOCAL_ENTITIES - 1; ++i) p.records[i].next = &p.records[i + 1];
  p.freeList = &p.records[0];
  // An empty ring points at itself, so inserting, unlinking and walking need no special case.
  p.head.prev = &p.head;
  p.head.next = &p.head;
  poolsReady[lc] = true;
}

void CG_FreeLocalEntities(int32_t lc) { CG_InitLocalEntities(lc); }

LocalEntity* CG_AllocLocalEntity(int32_t lc) {
  LocalEntityPool* p = poolOf(lc);
  if (!p) return nullptr;
  // A full pool gives up its oldest record without the beam clean-up.
  if (!p->freeList) CG_FreeLocalEntity(lc, p->head.prev);
  LocalEntity* le = p->freeList;
  // Read before the memset below, which wipes the link to the rest of the free chain.
  p->freeList = le->next;
  std::memset(le, 0, sizeof(*le));
  // Inserted next to head as the newest, which keeps head.prev the oldest for the reuse above.
  le->next = p->head.next;
  le->prev = &p->head;
  p->head.next->prev = le;
  p->head.next = le;
  return le;
}

// Unlinks the record only; sounds, effects and owner flags are the business of
// CG_ReleaseLocalEntity.
void CG_FreeLocalEntity(int32_t lc, LocalEntity* le) {
  LocalEntityPool* p = poolOf(lc);
  if (!p || !le || !le->prev || le == &p->head) {
    Com_Error(ERR_DROP, "\x1f" "CG_FreeLocalEntity: not active");
    return;
  }
  le->prev->next = le->next;
  le->next->prev = le->prev;
  // Marks the record as free, so a second free is caught by the check above instead of corrupting
  // the lists.
  le->prev = nullptr;
  le->next = p->freeList;
  p->freeList = le;
}

// The full clean-up. It has to finish before the record is freed, since the stop calls read its
// fields and a freed record may be handed out again.
void CG_ReleaseLocalEntity(int32_t lc, LocalEntity* le) {
  if (!le) return;
  if (ClientEntity* owner = CG_GetEntity(le->ownerNum)) owner->flags &= ~OWNER_BEAM_FLAGS;
  if (le->kind == LOCAL_ENTITY_BEAM) {
    if (le->weapon) CG_StopLoopFireSound(lc, le);
    if (le->impactSound) {
      CG_StopImpactSound(lc, le);
      le->impactSound = nullptr;
    }
    if (le->effectPlayed && le->effect)
      CG_StopBoltedEffectOnTag(lc, le->effect, le->effectEntityNum, tagText(le->effectTag));
  }
  CG_FreeLocalEntity(lc, le);
}

// Walks from the newest, so the latest match wins when an owner has several of one kind.
LocalEntity* CG_FindLocalEntity(int32_t lc, int32_t ownerNum, int32_t kind) {
  LocalEntityPool* p = poolOf(lc);
  if (!p) return nullptr;
  for (LocalEntity* le = p->head.next; le != &p->head; le = le->next)
    if (le->kind == kind && le->ownerNum == ownerNum) return le;
  return nullptr;
}

namespace {

// Releases matching beams from oldest to newest; tracers stay even when their owner or entity
// matches.
template <typename Match>
void releaseMatching(int32_t lc, Match match) {
  LocalEntityPool* p = poolOf(lc);
  if (!p) return;
  for (LocalEntity* le = p->head.prev; le != &p->head;) {
    // Saved first, because freeing the record sets its prev to null and would end the walk on a
    // bad pointer.
    LocalEntity* newer = le->prev;
    if (le->kind == LOCAL_ENTITY_BEAM && match(le)) CG_ReleaseLocalEntity(lc, le);
    le = newer;
  }
}

// The beam pass's step for one beam; false once the record went.
bool updateBeam(int32_t lc, LocalEntity* le, int32_t pass) {
  const int32_t now = CG_CurrentTime();
  ClientEntity* owner = CG_GetEntityIfValid(lc, le->ownerNum, true);
  // A beam with a weapon gets its trTime stamped with the clock below, so a later value means the
  // clock has gone back since then.
  if (!owner || le->pos.trTime > now) {
    CG_ReleaseLocalEntity(lc, le);
    return false;
  }
  // Without a hold flag the beam ends at endTime or as soon as its owner stops firing. The local
  // player is judged by predicted movement flags, others by their entity flags, and a turret by
  // the end time alone.
  if (!(owner->flags & OWNER_BEAM_HOLD)) {
    bool stop = now >= le->endTime;
    if (!stop && ownerIsLocalPlayer(lc, le->ownerNum)) {
      const PlayerState* ps = CG_GetPredictedPlayerState(lc);
      stop = !ps || !(ps->pmFlags & FIRING_BIT);
    } else if (!stop && owner->nextState.eType != CG_ET_TURRET) {
      stop = !(owner->nextState.eFlags & FIRING_BIT);
    }
    if (stop) {
      CG_ReleaseLocalEntity(lc, le);
      return false;
    }
  }
  if (le->weapon) {
    CgBeamUpdate update{};
    if (!CG_UpdateBeamTrace(lc, le, pass, &update)) {
      CG_ReleaseLocalEntity(lc, le);
      return false;
    }
    // For a beam, pos is used as plain storage: trBase holds the start and trDelta the end point,
    // not a velocity. CG_AddTracers draws the laser from these two.
    le->pos.trTime = now;
    Vec3Copy(update.start, le->pos.trBase);
    Vec3Copy(update.end, le->pos.trDelta);
    le->beamFraction = update.fraction;
    // Only the first step starts the loop; every later one, including the second pass of the same
    // frame, goes to the tracked sound.
    if (!le->loopSoundStarted) {
      le->loopSoundHandle = CG_PlayLoopFireStartSound(lc, le);
      le->loopSoundStarted = 1;
    } else {
      CG_PlayTrackedWeaponSound(lc, le);
    }
    // A fraction of 1 means the trace ran its full length, so there is no impact left to sound.
    if (update.fraction >= 1.0f) {
      if (le->impactSound) {
        CG_StopImpactSound(lc, le);
        le->impactSound = nullptr;
      }
    } else {
      CG_PlayCachedWeaponSound(lc, le);
    }
  }
  // Started once; effectPlayed also tells the release that there is an effect to stop.
  if (!le->effectPlayed && le->effect) {
    CG_PlayBoltedEffectOnTag(lc, le->effect, le->effectEntityNum, tagText(le->effectTag));
    le->effectPlayed = 1;
  }
  return true;
}

}  // namespace

void CG_FreeLocalEntitiesOfOwner(int32_t lc, int32_t ownerNum) {
  releaseMatching(lc, [ownerNum](const LocalEntity* le) { return le->ownerNum == ownerNum; });
}

// Matches the entity the effect is bolted to, which is stored apart from the owner.
void CG_FreeLocalEntitiesOfEffectEntity(int32_t lc, int32_t entityNum) {
  releaseMatching(lc, [entityNum](const LocalEntity* le) { return le->effectEntityNum == entityNum; });
}

void CG_AddLocalEntities(int32_t lc, int32_t pass) {
  LocalEntityPool* p = poolOf(lc);
  if (!p) return;
  for (LocalEntity* le = p->head.prev; le != &p->head;) {
    LocalEntity* newer = le->prev;
    if (le->kind == LOCAL_ENTITY_BEAM) updateBeam(lc, le, pass);
    le = newer;
  }
}

// Gives the tracer's piece at a time in ms. With a velocity of 1000 along x, length 600 and
// tracerLength 200, after 500 ms from is at 500 and to at 600, as only 100 units remain.
void CG_TracerSegment(const LocalEntity* le, int32_t time, float* from, float* to) {
  const float seconds = float(time - le->pos.trTime) * 0.001f;
  Vec3Mad(le->pos.trBase, seconds, le->pos.trDelta, from);
  float dir[3];
  Vec3Copy(le->pos.trDelta, dir);
  float len = Vec3Length(dir);
  // Avoids a division by zero; a tracer without velocity then has both ends at trBase.
  if (!(len > 0.0f)) len = 1.0f;
  Vec3Scale(dir, 1.0f / len, dir);
  float moved[3];
  Vec3Sub(from, le->pos.trBase, moved);
  const float travelled = Vec3Dot(moved, dir);
  float ahead = le->tracerLength;
  const float remaining = le->length - travelled;
  // Caps the front end, so to never lies beyond length from the start.
  if (remaining < ahead) ahead = remaining;
  Vec3Mad(from, ahead, dir, to);
}

void CG_AddTracers(int32_t lc) {
  LocalEntityPool* p = poolOf(lc);
  if (!p) return;
  const int32_t now = CG_CurrentTime();
  const PlayerState* ps = CG_GetPredictedPlayerState(lc);
  const bool thermal = ps && (ps->otherFlags & POF_THERMAL);
  for (LocalEntity* le = p->head.prev; le != &p->head;) {
    LocalEntity* newer = le->prev;
    if (le->kind == LOCAL_ENTITY_TRACER) {
      if (now >= le->endTime) {
        // Freed without the release step, which would clear the beam flags of an owner whose beam
        // may still run.
        CG_FreeLocalEntity(lc, le);
      } else {
        float from[3];
        float to[3];
        CG_TracerSegment(le, now, from, to);
        CG_DrawTracerBeam(from, to, le, thermal);
      }
    } else if (le->kind == LOCAL_ENTITY_BEAM && le->weapon) {
      CG_DrawWeaponLaser(lc, le->pos.trBase, le->pos.trDelta, le->ownerNum, le->weapon, le->alternate != 0);
    }
    le = newer;
  }
}

// Lists from the oldest and returns the full number even when it exceeds max: with 5 active and
// max 3, three are written and 5 is returned. A null out just counts.
int32_t CG_GetActiveLocalEntities(int32_t lc, const LocalEntity** out, int32_t max) {
  LocalEntityPool* p = poolOf(lc);
  if (!p) return 0;
  int32_t n = 0;
  for (const LocalEntity* le = p->head.prev; le != &p->head; le = le->prev) {
    if (out && n < max) out[n] = le;
    ++n;
  }
  return n;
}

// The frame's two beam passes. The tracers fly in the 3D pass of the
// effect step (CG_RunLocalEntities).
void CG_LocalEntitiesFirstPass(int32_t lc) { CG_AddLocalEntities(lc, 0); }
// The pass number only reaches CG_UpdateBeamTrace; the stop tests and sounds run in both passes.
void CG_LocalEntitiesSecondPass(int32_t lc) { CG_AddLocalEntities(lc, 1); }
