/*
 * Turns reported and traced hits into effects, sounds and physics on the client. Event requests
 * are unpacked into a hit record or plain arguments, and the impact functions then look up the
 * effect and sound for the weapon and surface. Character hits on the player play a flesh sound,
 * while other character hits are stored in a ring of recent bullet paths, the state kept here
 * between calls. Hits that are not exit impacts go on to the general bullet path code as well.
 */
#include "cgame/cg_beam_impacts.h"

#include <cstring>

#include "bgame/bg_events.h"
#include "bgame/bg_combat.h"
#include "bgame/bg_weapon_damage.h"
#include "bgame/bg_weapon_queries.h"
#include "cgame/cg_bullet_impacts.h"
#include "cgame/cg_dvars.h"
#include "cgame/cg_entities.h"
#include "cgame/cg_event_services.h"
#include "cgame/cg_public.h"
#include "cgame/cg_snapshot.h"
#include "cgame/cg_sound_media.h"
#include "cgame/cg_sound_play.h"
#include "collision/cm_public.h"
#include "core/dvars/dvar.h"
#include "core/math/math_random.h"
#include "effects/fx_public.h"

namespace {

constexpr int32_t ENTITY_WORLD = 3998;
constexpr int32_t ENTITY_NONE = 3999;

struct PathRing {
  CgBulletPathRecord records[CG_BULLET_PATH_RECORDS];
  int32_t count;  // recorded since the reset
};
PathRing paths;

bool enabled(const dvar* d) { return d && d->current.enabled; }
bool nonZero(const float* v) { return v[0] != 0.0f || v[1] != 0.0f || v[2] != 0.0f; }

// The impact's axis: the normal and two random perpendicular vectors.
void impactAxis(const float* normal, float (*axis)[3]) {
  // The normal is copied as it is, without normalising, so callers check for a zero normal before
  // building the axis.
  std::memcpy(axis[0], normal, sizeof(axis[0]));
  RandomPerpendicularVectors(axis[0], axis[1], axis[2]);
}

// The player's own marks go on no entity while "cg_marks_ents_player_only"
// is on.
int32_t markEntity(int32_t attacker, int32_t hitEntity) {
  // Attacker 0 is the local player. With the dvar on, the player's hit on entity 120 gives 3999,
  // while the same hit by attacker 5 still gives 120.
  return enabled(cg_dvars.cg_marks_ents_player_only) && attacker < 1 ? ENTITY_NONE : hitEntity;
}

// The fatal and non-fatal event of a bullet size share one table; the caller picks the sound
// inside it. Null means no sound media or an event that is no character hit.
const CgFleshSounds* fleshTable(uint32_t event) {
  const CgSoundMedia* media = CG_GetSoundMedia();
  if (!media) return nullptr;
  switch (event) {
    case EV_BULLET_HIT_CLIENT_SMALL:
    case EV_BULLET_HIT_CLIENT_SMALL_FATAL: return &media->bulletFlesh[0];
    case EV_BULLET_HIT_CLIENT_LARGE:
    case EV_BULLET_HIT_CLIENT_LARGE_FATAL: return &media->bulletFlesh[1];
    case EV_BULLET_HIT_CLIENT_EXPLODE:
    case EV_BULLET_HIT_CLIENT_EXPLODE_FATAL: return &media->bulletFlesh[2];
    default: return nullptr;
  }
}

}  // namespace

// Copies the request into a hit record. The client number is ignored, since CG_BeamImpactEffects
// works for local client 0.
void CG_BeamImpactEvent(int32_t, const CgImpactRequest* r) {
  if (!r) return;
  CgBeamHit hit{};
  hit.attacker = r->shooter;
  hit.hitEntity = r->hitEntity;
  hit.weapon = r->weapon;
  hit.alt = r->alt;
  // The weapon model index carries the shot value (bit 1: the last rounds).
  hit.shotValue = r->modelIndex;
  hit.shotData = r->typeData;
  std::memcpy(hit.position, r->position, sizeof(hit.position));
  std::memcpy(hit.normal, r->normal, sizeof(hit.normal));
  hit.surface = r->surface;
  hit.event = r->event;
  hit.hitFlags = r->thirdByte;
  hit.extraFlags = r->flagWord;
  // Bit 0 of the flag word marks a bolt, whose sound and effect are attached to the entity hit.
  hit.bolt = (r->flagWord & 0x1) != 0;
  hit.scriptableValue = 0;
  CG_BeamImpactEffects(&hit);
}

// Does two separate jobs: the visible and audible impact, then the scriptable hit for EV_BEAM_HIT.
// The no-impact flag skips only the first, so a silent beam hit still reaches scriptables.
void CG_BeamImpactEffects(const CgBeamHit* hit) {
  constexpr int32_t lc = 0;
  if (!hit) return;
  int32_t mark = hit->hitEntity;
  if (!(hit->extraFlags & CG_HIT_EXTRA_NO_IMPACT) && hit->hitEntity != ENTITY_NONE) {
    const FxEffectDef* effect = nullptr;
    const SoundAliasList* sound = nullptr;
    CG_GetImpactEffectAndSound(lc, hit->attacker, hit->weapon, hit->alt, hit->surface, hit->hitFlags, &effect, &sound);
    // A bolt's sound is played on the entity it struck; any other sound is played on the world at
    // the hit position.
    if (sound) CG_PlaySoundAliasByName(lc, hit->bolt ? hit->hitEntity : ENTITY_WORLD, hit->position, sound);
    // A zero normal gives no direction to build an axis from, so the effect is dropped while the
    // sound has already played.
    if (effect && nonZero(hit->normal)) {
      float axis[3][3];
      impactAxis(hit->normal, axis);
      mark = markEntity(hit->attacker, hit->hitEntity);
      if (!CG_ShouldCullImpactEffect(lc, hit->position, axis[0], mark)) {
        const int32_t now = CG_CurrentTime();
        if (hit->bolt)
          FX_PlayEntityEffect(lc, effect, now, static_cast<int16_t>(mark), hit->position, axis, mark, true);
        else
          FX_PlayOrientedEffectWithMarks(lc, effect, now, hit->position, axis, static_cast<int16_t>(mark), false);
      }
    }
  }
  if (hit->event != EV_BEAM_HIT) return;
  // The player's marks going on no entity take the scriptable hit with them.
  mark = markEntity(hit->attacker, hit->hitEntity);
  // The shot's start is the first 12 bytes of the event data, three floats. They are copied with
  // memcpy because the block is a byte pointer with no promised alignment. Without data the start
  // stays at the world origin.
  float start[3] = {0.0f, 0.0f, 0.0f};
  if (hit->shotData) std::memcpy(start, hit->shotData, sizeof(start));
  CG_BulletHitScriptable(lc, hit->attacker, mark, hit->weapon, hit->alt, hit->shotValue,
                         BG_GetBulletType(hit->weapon, hit->alt), start, hit->position, hit->scriptableValue);
}

// Unlike CG_BeamImpactEffects, this takes the client number from the caller, plays its sound on
// the world and reports no scriptable hit.
void CG_BeamTraceImpact(int32_t localClientNum, int32_t attacker, int32_t hitEntity, uint32_t weapon, bool alt,
                        const float* position, const float* normal, int32_t surface, uint8_t hitFlags,
                        uint32_t extraFlags) {
  if (!position || !normal) return;
  if ((extraFlags & CG_HIT_EXTRA_NO_IMPACT) || hitEntity == ENTITY_NONE) return;
  const FxEffectDef* effect = nullptr;
  const SoundAliasList* sound = nullptr;
  CG_GetImpactEffectAndSound(localClientNum, attacker, weapon, alt, surface, hitFlags, &effect, &sound);
  if (sound) CG_PlaySoundAliasByName(localClientNum, ENTITY_WORLD, position, sound);
  if (!effect || !nonZero(normal)) return;
  float axis[3][3];
  impactAxis(normal, axis);
  const int32_t now = CG_CurrentTime();
  // This comes before the moving-entity test, so with the dvar on the player's effect stays in the
  // world even when it hits a moving vehicle.
  if (enabled(cg_dvars.cg_marks_ents_player_only) && attacker < 1) {
    FX_PlayOrientedEffectWithMarks(localClientNum, effect, now, position, axis, static_cast<int16_t>(ENTITY_NONE),
                                   false);
    return;
  }
  // Only numbers from 0 to 3997 are looked up. The world, 3998, leaves cent null and so takes the
  // path for things that stand still.
  const ClientEntity* cent = hitEntity >= 0 && hitEntity < ENTITY_WORLD ? CG_GetEntity(localClientNum, hitEntity) : nullptr;
  // Both flags are required: the entity must be in the snapshot and have moved this frame. Other
  // entity types never take the attached effect here, even when they move.
  const bool moving = cent && (cent->flags & CG_ENT_IN_SNAPSHOT) && (cent->flags & CG_ENT_MOVED_THIS_FRAME) &&
                      (cent->currentState.eType == CG_ET_SCRIPTMOVER || cent->currentState.eType == ET_VEHICLE);
  if (moving)
    FX_PlayEntityEffect(localClientNum, effect, now, static_cast<int16_t>(hitEntity), position, axis, hitEntity,
                        true);
  else
    FX_PlayOrientedEffectWithMarks(localClientNum, effect, now, position, axis, static_cast<int16_t>(hitEntity),
                                   false);
}

void CG_CharacterHitEvent(int32_t localClientNum, const CgImpactRequest* r) {
  if (!r) return;
  CG_CharacterHitSound(localClientNum, r->start, r->position, r->surface, r->event, r->thirdByte);
  // An exit impact has had its sound or path record above but starts no second bullet path, which
  // would repeat the one for the entry.
  if (r->thirdByte & CG_HIT_EXIT) return;
  CG_BulletPath(localClientNum, r->shooter, ENTITY_WORLD, r->weapon, r->alt, r->modelIndex, r->start, r->position,
                r->surface, r->event);
}

void CG_CharacterHitSound(int32_t localClientNum, const float* start, const float* position, int32_t, uint32_t event,
                          uint8_t hitFlags) {
  if (!start || !position) return;
  // A hit on someone other than the player plays no flesh sound here; its path is kept for the
  // whiz-by sounds instead, filed under the world entity.
  if (!(hitFlags & CG_HIT_PLAYER_FLESH)) {
    CG_AddBulletPath(start, position, ENTITY_WORLD);
    return;
  }
  const CgFleshSounds* table = fleshTable(event);
  if (!table) return;
  // Relies on the numbering of the events: the three fatal ones must come after the three
  // non-fatal ones. Reordering the enum would break this test without a compile error.
  const bool fatal = event >= EV_BULLET_HIT_CLIENT_SMALL_FATAL;
  const bool head = (hitFlags & CG_HIT_HEAD) != 0;
  const SoundAliasList* sound = fatal ? (head ? table->playerFatalHead : table->playerFatal)
                                      : (head ? table->playerHead : table->player);
  if (sound) CG_PlaySoundAliasByName(localClientNum, ENTITY_WORLD, position, sound);
}

void CG_BulletViewReaction(int32_t localClientNum, int32_t attacker, uint32_t weapon, bool alt, int32_t shotValue,
                           bool explosive, int32_t, const float* start, const float* end, const TraceResult* trace) {
  if (!start || !end) return;
  // A fraction of 1.0 means the trace ran its full length without a hit. In that case, or with no
  // trace at all, the physics code traces the path itself.
  if (trace && trace->fraction != 1.0f)
    CG_BulletHitPhysicsObject(trace, localClientNum, attacker, start, end, false, alt);
  else
    CG_BulletPhysicsTrace(localClientNum, attacker, start, end, false, alt);
  // Bit 1 of the shot value reads the last rounds' damage.
  const int32_t damageFlags = shotValue & WEAPON_DAMAGE_FLAG_PLAYER;
  // An explosive bullet uses its explosion damage for the direct hit as well as for the blast
  // further down.
  const int32_t damage = explosive ? int32_t(BG_GetBulletExplDamage(weapon, alt, damageFlags))
                                   : BG_GetWeaponDamage(weapon, alt, damageFlags);
  DynEnt_BulletHit(localClientNum, uint16_t(attacker), start, end, damage, MOD_RIFLE_BULLET, false, alt);
  // Ordinary bullets stop here; everything below is the blast around the end point.
  if (!explosive) return;
  const float radius = BG_GetBulletExplRadius(weapon, alt);
  const float still[3] = {0.0f, 0.0f, 0.0f};
  // The ragdoll hook may not be installed, so it is tested before the call.
  if (const auto ragdolls = CG_GetEntityPhysicsHooks().ragdollExplosion)
    ragdolls(localClientNum, end, 0.0f, radius, still, 1.0f, true);
  DynEnt_ExplosionEvent(localClientNum, uint16_t(attacker), false, end, 0.0f, radius, still, 1.0f, damage, 0, true);
  CG_PhysicsExplosionPush(localClientNum, false, end, 0.0f, radius, still, 1.0f, true);
}

void CG_AddBulletPath(const float* start, const float* end, int32_t hitEntity) {
  if (!start || !end) return;
  // Once 16 paths are stored the oldest is overwritten: path number 17, recorded with count at 16,
  // goes into slot 0.
  CgBulletPathRecord& r = paths.records[paths.count % CG_BULLET_PATH_RECORDS];
  std::memcpy(r.start, start, sizeof(r.start));
  std::memcpy(r.end, end, sizeof(r.end));
  r.hitEntity = hitEntity;
  // The count saturates rather than wraps; the ring index stays in range.
  if (paths.count < INT32_MAX - CG_BULLET_PATH_RECORDS) ++paths.count;
}

int32_t CG_GetBulletPathCount() { return paths.count; }

// The pointer leads into the ring itself, so its contents change when a later path reuses the
// slot. Copy the record if it must last.
const CgBulletPathRecord* CG_GetBulletPathRecord(int32_t newest) {
  if (newest < 0 || newest >= CG_BULLET_PATH_RECORDS || newest >= paths.count) return nullptr;
  // With 20 paths recorded, newest 0 is slot 19 % 16 = 3 and newest 15 is slot 4, the oldest kept.
  // The check above keeps the index from going negative when fewer than 16 are stored.
  return &paths.records[(paths.count - 1 - newest) % CG_BULLET_PATH_RECORDS];
}

// Zeroing the count is what makes the old records unreachable through CG_GetBulletPathRecord.
void CG_ResetBeamImpacts() { paths = PathRing{}; }
