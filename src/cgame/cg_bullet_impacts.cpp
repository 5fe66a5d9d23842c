// Bullet impacts, tracers and physics pushes on the client.
//
// The impact effect of a hit is entry row * 60 + slot of the map's "impactfx"
// table; CG_GetImpactTableEffect refuses entries past the table it loaded,
// so a row or slot the table does not hold gives no effect rather than a
// read past it.
#include "cgame/cg_bullet_impacts.h"
#include "cgame/cg_beam_impacts.h"

#include <cmath>
#include <cstring>

#include "bgame/bg_combat.h"
#include "bgame/bg_entity_state.h"
#include "bgame/bg_events.h"
#include "bgame/bg_player_state.h"
#include "bgame/bg_weapon_damage.h"
#include "bgame/bg_weapon_defs.h"
#include "bgame/bg_weapon_fields.h"
#include "bgame/bg_weapon_overrides.h"
#include "bgame/bg_weapon_queries.h"
#include "bgame/bg_weapons.h"
#include "bgame/bg_dvars.h"
#include "cgame/cg_dvars.h"
#include "cgame/cg_entities.h"
#include "cgame/cg_event_services.h"
#include "cgame/cg_media.h"
#include "cgame/cg_public.h"
#include "cgame/cg_snapshot.h"
#include "cgame/cg_sound_media.h"
#include "cgame/cg_sound_play.h"
#include "cgame/cg_tracers.h"
#include "cgame/cg_world.h"
#include "collision/cm_public.h"
#include "core/math/math_angles.h"
#include "core/math/math_random.h"
#include "core/math/math_vector.h"
#include "effects/fx_client_hooks.h"
#include "effects/fx_public.h"
#include "effects/glass/fx_glass.h"
#include "game/g_client_services.h"
#include "renderer/r_public.h"
#include "anim/dobj.h"
#include "anim/dobj_pool.h"

namespace {

// The world and "no entity" both lie at or above REAL_ENTITY_LIMIT, so one comparison with that
// limit screens out 3998 and 3999 together. The range checks in this code depend on that ordering.
constexpr int32_t ENTITY_WORLD = 3998;
constexpr int32_t ENTITY_NONE = 3999;
// Entities that are real (the view-model hands and sound objects are not).
constexpr int32_t REAL_ENTITY_LIMIT = 3998;
// The means of death a melee swing's damage carries to the dynamic
// entities (the game's MOD_MELEE).
constexpr int32_t DYNENT_MOD_MELEE = 8;

// A shot waiting for its tracer. Both points are copied because the caller's arrays need not
// outlive the call, while the tag is kept as a bare pointer, so its string must stay alive until
// the flush. The tag is resolved to a position only at the flush, not when the shot is queued.
struct QueuedTracer {
  uint16_t attacker;
  const char* tag;
  float start[3];
  float end[3];
  uint32_t weapon;
  uint8_t alt;
  int32_t shotValue;
};

// One instance serves the whole client, not one per local client number. Only the first `queued`
// entries of the queue are meaningful; whatever lies behind them is left over from earlier frames.
struct ImpactState {
  int32_t lastBloodTime;
  QueuedTracer queue[CG_MAX_QUEUED_TRACERS];
  int32_t queued;
};
ImpactState impacts;

// Impact kinds of a weapon definition.
enum : int32_t {
  IMPACT_BULLET_SMALL = 1,
  IMPACT_BULLET_LARGE = 2,
  IMPACT_BULLET_AP = 3,
  IMPACT_BULLET_EXPLODE = 4,
  IMPACT_SHOTGUN = 5,
  IMPACT_SHOTGUN_EXPLODE = 6,
  IMPACT_BULLET_SPRAY = 7,
  IMPACT_WEAPON_TABLE = 8,
  IMPACT_NULL_A = 9,
  IMPACT_NULL_B = 10,
  IMPACT_CUSTOM = 11,
  IMPACT_BEAM = 12,
  IMPACT_BULLET_SMALL_ALT = 13,
};

// Maps an impact kind to its rows in the effects table. Kind 2 takes row 2 on entry and row 3 on
// exit, kind 3 takes rows 9 and 10, and kinds from 7 up use one row for both. Index 0 is a filler
// so that the kind can index the array directly, which is why callers must keep the kind within 1
// to 13.
struct ImpactKindRow {
  int32_t row;
  int32_t exitRow;  // -1: the kind has no exit row
};
// Rows of the impact-effects table by kind (index = kind).
constexpr ImpactKindRow KIND_ROWS[14] = {
    {-1, -1}, {0, 1}, {2, 3}, {9, 10}, {4, 4}, {5, 6}, {7, 7}, {8, 8},
    {11, 11}, {13, 13}, {14, 14}, {15, 15}, {16, 16}, {17, 17},
};

// A dvar that is not registered yet counts as switched off.
bool enabled(const dvar* d) { return d && d->current.enabled; }

const SoundAliasList* surfaceSound(const CgSurfaceSounds& table, int32_t surface) {
  return surface >= 0 && surface < CG_SOUND_SURFACES ? table[surface] : nullptr;
}

// The sound of a bullet kind from the sound media: head-fatal and flesh
// variants first, then the exit or plain table for the surface.
const SoundAliasList* bulletSound(const CgSoundMedia* m, int32_t flesh3, int32_t plain, int32_t exitTable, bool exit,
                                  bool headFatal, bool flesh, int32_t surface) {
  // The order matters: a head-fatal hit wins before the surface or the exit flag is looked at, and
  // only hits that are neither head-fatal nor flesh reach the per-surface tables.
  if (headFatal) return m->bulletFlesh[flesh3].npcFatalHead;
  if (flesh) return m->bulletFlesh[flesh3].npc;
  return surfaceSound(m->bulletImpacts[exit ? exitTable : plain], surface);
}

float dot(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Points into the live client state rather than at a copy, so it follows the view and is null when
// the client has no state.
const float* viewOrigin(int32_t localClientNum) {
  const ClientGameState* cgs = CG_GetClientGameState(localClientNum);
  return cgs ? cgs->refdef.origin : nullptr;
}

bool isLocalShooter(int32_t localClientNum, int32_t entityNum) {
  return entityNum == CG_GetLocalPlayerEntityNum(localClientNum);
}

// The range check comes before the lookup, so the world and "no entity" come back as null just
// like an entity that is not valid now.
const ClientEntity* validEntity(int32_t localClientNum, int32_t entityNum) {
  if (entityNum < 0 || entityNum >= REAL_ENTITY_LIMIT) return nullptr;
  return CG_GetEntityIfValid(localClientNum, entityNum, true);
}

void queueTracer(int32_t attacker, uint32_t weapon, bool alt, int32_t shotValue, const float* start,
                 const float* end) {
  // The test must precede the increment below, since `queued` is also the index of the next free
  // entry.
  if (impacts.queued >= CG_MAX_QUEUED_TRACERS) return;  // dropped for this frame
  QueuedTracer& t = impacts.queue[impacts.queued++];
  t.attacker = uint16_t(attacker);
  t.tag = CG_GetWeaponTracerTag(weapon, alt);
  std::memcpy(t.start, start, sizeof(t.start));
  std::memcpy(t.end, end, sizeof(t.end));
  t.weapon = weapon;
  t.alt = alt ? 1 : 0;
  t.shotValue = shotValue;
}

// Entry of the melee sound media a swing's hit on a physics body plays
// ("melee_hit_other").
constexpr int32_t MELEE_PHYSICS_IMPACT_SOUND = CG_MELEE_HIT_OTHER;

// The path-effect value of the weapon's definition (0: none).
int32_t weaponPathEffects(uint32_t weapon, bool alt) {
  // Weapon index 0 stands for no weapon, so it is answered here without asking for weapon info.
  if (BG_GetWeaponIndex(weapon) == 0) return 0;
  CgEventWeaponInfo info;
  return CG_GetEventWeaponInfo(weapon, alt, &info) ? info.bulletPathEffects : 0;
}

// The physics body of an entity's client record, 0 when it has none.
uint64_t bodyOf(const ClientEntity* cent) {
  // Two handle values mean there is no body: 0 and the failed marker. Folding both into 0 lets
  // callers test the result as a plain condition.
  if (!cent || cent->physicsHandle == 0 || cent->physicsHandle == CG_PHYS_HANDLE_FAILED) return 0;
  return cent->physicsHandle;
}

// The shot against the one entity it hit, when that entity has something
// physical to push (a body, or physics parts on its model): the segment
// runs on past the end by the entity's radius so that an end on the
// surface still meets it. A miss, or nothing to push, leaves fraction 1.
void traceBulletAgainstEntity(int32_t localClientNum, int32_t attacker, int32_t hitEntity, const float* start,
                              const float* end, TraceResult* trace) {
  *trace = TraceResult{};
  // The zeroed result alone would have fraction 0, which reads as a hit right at the start.
  // Setting 1 first makes every early return below report a miss.
  trace->fraction = 1.0f;
  if (hitEntity < 0 || hitEntity >= REAL_ENTITY_LIMIT || hitEntity == attacker) return;
  const ClientEntity* cent = CG_GetEntity(localClientNum, hitEntity);
  const DObj* obj = Com_GetClientDObj(hitEntity, localClientNum);
  const bool parts = obj && obj->physBones;
  if (!bodyOf(cent) && !parts) return;
  float radius = 0.0f;
  // The model's radius is preferred; the entity's bounds are asked only when there is no model. If
  // neither gives a size the radius is 0 and the segment ends exactly at the given end.
  if (obj) {
    radius = DObjGetRadius(obj);
  } else {
    bounds box;
    if (!CG_GetEntityBounds(cent, &box, &radius)) radius = 0.0f;
  }
  float dir[3] = {end[0] - start[0], end[1] - start[1], end[2] - start[2]};
  if (Vec3Normalize(dir) == 0.0f) return;
  // With start (0,0,0), end (100,0,0) and a radius of 20 the segment runs to (120,0,0). The
  // direction has unit length here, so the extension is exactly the radius.
  const float past[3] = {end[0] + dir[0] * radius, end[1] + dir[1] * radius, end[2] + dir[2] * radius};
  CG_ClipPointToEntity(trace, start, past, hitEntity, CG_BULLET_CONTENT_MASK);
  // Callers get either a hit that names hitEntity or a clean miss. Any other result is wiped, so
  // no stale normal or part index remains beside a fraction of 1.
  if (trace->fraction >= 1.0f || Trace_GetEntityHitId(trace) != hitEntity) {
    *trace = TraceResult{};
    trace->fraction = 1.0f;
  }
}

}  // namespace

void CG_ResetBulletImpacts() { impacts = ImpactState{}; }

int32_t CG_GetQueuedTracerCount(int32_t) { return impacts.queued; }

// ---- effect and sound ----------------------------------------------------------------

namespace {

// The effect and sound of an impact kind (1..13) on a surface (0..52); the
// weapon's own tables serve kinds 8 and 11 (weapon 0: none).
void impactOfKind(int32_t kind, uint32_t weapon, bool alt, int32_t surface, uint8_t hitFlags,
                  const FxEffectDef** effect, const SoundAliasList** sound) {
  *effect = nullptr;
  *sound = nullptr;
  // An exit hit on the flesh surface does not count as flesh for the sound, yet it still gets a
  // flesh slot for the effect. The head-fatal state needs both flesh bits; one of them alone is
  // not enough.
  const bool exit = (hitFlags & CG_HIT_EXIT) != 0;
  const bool headFatal = (hitFlags & (CG_HIT_FLESH_A | CG_HIT_FLESH_B)) == (CG_HIT_FLESH_A | CG_HIT_FLESH_B);
  const bool flesh = surface == CG_SURFACE_FLESH && !exit;

  const ImpactKindRow& rows = KIND_ROWS[kind];
  // Kind 2 with the exit flag and both flesh bits on surface 7 takes row 3 and slot 53 + 2 + 1 =
  // 56, so entry 3 * 60 + 56 = 236. Without the exit flag and with only CG_HIT_FLESH_A it takes
  // row 2 and slot 55, entry 175. Surfaces other than flesh use their own number as the slot.
  const int32_t row = exit ? rows.exitRow : rows.row;
  int32_t slot = surface;
  if (surface == CG_SURFACE_FLESH)
    slot = CG_IMPACT_FLESH_SLOT + ((hitFlags & CG_HIT_FLESH_A) ? 2 : 0) + ((hitFlags & CG_HIT_FLESH_B) ? 1 : 0);
  *effect = CG_GetImpactTableEffect(row * CG_IMPACT_FX_ROW_ENTRIES + slot);

  // The effect is already set at this point, so missing sound media costs only the sound.
  const CgSoundMedia* m = CG_GetSoundMedia();
  if (!m) return;
  switch (kind) {
    case IMPACT_BULLET_SMALL:
    case IMPACT_BULLET_SMALL_ALT:
      *sound = bulletSound(m, 0, CG_IMPACT_BULLET_SMALL, CG_IMPACT_BULLET_SMALL_EXIT, exit, headFatal, flesh, surface);
      break;
    case IMPACT_BULLET_LARGE:
      *sound = bulletSound(m, 1, CG_IMPACT_BULLET_LARGE, CG_IMPACT_BULLET_LARGE_EXIT, exit, headFatal, flesh, surface);
      break;
    case IMPACT_BULLET_AP:
      *sound = bulletSound(m, 2, CG_IMPACT_BULLET_AP, CG_IMPACT_BULLET_AP_EXIT, exit, headFatal, flesh, surface);
      break;
    case IMPACT_BULLET_EXPLODE:
      *sound = flesh ? m->bulletExplodeNpc : surfaceSound(m->bulletExplode, surface);
      break;
    case IMPACT_SHOTGUN:
      if (headFatal)
        *sound = m->bulletsprayFleshNpcFatalHead;
      else if (flesh)
        *sound = m->bulletsprayFleshNpc;
      else
        *sound = surfaceSound(m->bulletImpacts[exit ? CG_IMPACT_BULLETSPRAY_SMALL_EXIT : CG_IMPACT_BULLETSPRAY_SMALL],
                              surface);
      break;
    case IMPACT_SHOTGUN_EXPLODE:
      *sound = surfaceSound(m->bulletExplode, surface);
      break;
    case IMPACT_BULLET_SPRAY:
      // Unlike the shotgun kind, a spray has no separate exit sounds: entry and exit read the same
      // surface table.
      if (headFatal)
        *sound = m->bulletsprayFleshNpcFatalHead;
      else if (flesh)
        *sound = m->bulletsprayFleshNpc;
      else
        *sound = surfaceSound(m->bulletImpacts[CG_IMPACT_BULLETSPRAY_SMALL], surface);
      break;
    case IMPACT_NULL_A:
      *sound = surfaceSound(m->nullMaterial[0], surface);
      break;
    case IMPACT_NULL_B:
      *sound = surfaceSound(m->nullMaterial[1], surface);
      break;
    case IMPACT_BEAM:
      *sound = surfaceSound(m->beamHit, surface);
      break;
    case IMPACT_WEAPON_TABLE:
    case IMPACT_CUSTOM: {
      // The weapon's own sounds: its per-surface table, or one custom sound.
      CgEventWeaponInfo info;
      // A failed lookup leaves the sound null. The surface indexes the weapon's table directly
      // below, so it must have been range-checked by the caller; CG_GetImpactEffectAndSound does
      // that, and CG_GetImpactTables skips both of these kinds.
      if (!CG_GetEventWeaponInfo(weapon, alt, &info)) break;
      *sound = kind == IMPACT_CUSTOM ? info.customImpactSound : info.impactSounds[surface];
      break;
    }
    default:
      break;
  }
}

// Static storage behind the pointer CG_GetImpactTables returns. The next call overwrites it, so a
// caller should not expect an older result to keep its contents.
FxImpactTables impactTables;
// The tables are indexed by kind itself, so they need one row more than the highest kind. A new
// kind must extend the enum, KIND_ROWS and this count together.
static_assert(FX_IMPACT_TYPE_COUNT == IMPACT_BULLET_SMALL_ALT + 1, "one row per impact kind");
static_assert(CG_SOUND_SURFACES <= FX_IMPACT_SURFACE_COUNT, "every surface has its entry");

}  // namespace

void CG_GetImpactEffectAndSound(int32_t, int32_t, uint32_t weapon, bool alt, int32_t surface, uint8_t hitFlags,
                                const FxEffectDef** effect, const SoundAliasList** sound) {
  *effect = nullptr;
  *sound = nullptr;
  // Either silent bit suppresses the effect and the sound alike. The outputs were cleared first,
  // so each early return here hands back two nulls.
  if (hitFlags & (CG_HIT_SILENT_A | CG_HIT_SILENT_B)) return;
  if (surface < 0 || surface >= CG_SOUND_SURFACES) return;
  const uint32_t index = BG_GetWeaponIndex(weapon);
  if (index == 0 || index >= BG_GetNumWeapons()) return;
  const int32_t kind = BG_GetWeaponDefIntField(weapon, alt, WEAPON_FIELD_IMPACT_TYPE);
  // This bound is what keeps the KIND_ROWS lookup in impactOfKind inside its 14 entries, because
  // the kind comes from weapon data.
  if (kind < 1 || kind > IMPACT_BULLET_SMALL_ALT) return;
  impactOfKind(kind, weapon, alt, surface, hitFlags, effect, sound);
}

const FxImpactTables* CG_GetImpactTables() {
  // Built from the map's impact effects and sound media as they stand, so
  // that a table never outlives the media it points into.
  impactTables = FxImpactTables{};
  // Row 0 stays empty because no impact has kind 0. Hit flags are passed as 0, so surface 7
  // resolves to the first flesh slot, 53, and to the ordinary flesh sounds where the kind has
  // them.
  for (int32_t kind = 1; kind < FX_IMPACT_TYPE_COUNT; ++kind) {
    // The weapon's own sounds are no table's.
    if (kind == IMPACT_WEAPON_TABLE || kind == IMPACT_CUSTOM) continue;
    for (int32_t surface = 0; surface < CG_SOUND_SURFACES; ++surface)
      impactOfKind(kind, 0, false, surface, 0, &impactTables.effects[kind][surface],
                   &impactTables.sounds[kind][surface]);
  }
  return &impactTables;
}

// ---- culling -------------------------------------------------------------------------

bool CG_ShouldCullImpactEffect(int32_t localClientNum, const float* position, const float* normal, int32_t hitEntity) {
  if (!enabled(cg_dvars.cg_weapHitCullEnable)) return false;
  const float* eye = viewOrigin(localClientNum);
  if (!eye) return false;
  float d[3] = {position[0] - eye[0], position[1] - eye[1], position[2] - eye[2]};
  Vec3Normalize(d);
  // The angle test fits flat surfaces. The world and "no entity" always take it, valid entities
  // take it unless they are players or actors, and an entity that is not valid skips it. Those
  // left out can still be culled by the cell test below.
  bool surfaceTest = hitEntity >= REAL_ENTITY_LIMIT;
  if (!surfaceTest) {
    const ClientEntity* cent = validEntity(localClientNum, hitEntity);
    surfaceTest = cent && cent->currentState.eType != ET_PLAYER && cent->currentState.eType != ET_ACTOR;
  }
  if (surfaceTest) {
    // d runs from the eye to the hit, so a surface facing the camera gives a negative product.
    // With the fallback of 45 degrees the threshold is about 0.707: looking along (1,0,0), a
    // normal of (1,0,0) gives 1 and is culled, while (-1,0,0) gives -1 and stays. A larger angle
    // culls more.
    const float angle = cg_dvars.cg_weapHitCullAngle ? cg_dvars.cg_weapHitCullAngle->current.value : 45.0f;
    if (dot(d, normal) >= std::cos(angle * float(M_PI) / 180.0f)) return true;
  }
  // The point is moved along the normal, off the surface, so that the cell lookup lands on the
  // open side rather than inside the wall that was hit.
  const float above[3] = {position[0] + normal[0], position[1] + normal[1], position[2] + normal[2]};
  const int32_t cell = R_CellForPoint(above);
  const int32_t viewCell = R_CellForPoint(eye);
  // A negative cell means the point lies in no known cell. Visibility cannot be judged then, so
  // the effect is kept.
  return cell >= 0 && viewCell >= 0 && !R_CellsCanSee(cell, viewCell);
}

// ---- the hit ---------------------------------------------------------------------------

namespace {

// The impact itself: the effect and sound of the hit (blood limited, the
// effect culled when the view cannot see it; the sound plays regardless).
void playImpact(int32_t localClientNum, const CgBulletHit* hit) {
  const FxEffectDef* effect = nullptr;
  const SoundAliasList* sound = nullptr;
  // When this is skipped both pointers stay null, so neither sound nor effect plays, and the blood
  // timer below is not touched either.
  if (!(hit->extraFlags & CG_HIT_EXTRA_NO_IMPACT) && hit->hitEntity != ENTITY_NONE)
    CG_GetImpactEffectAndSound(localClientNum, hit->attacker, hit->weapon, hit->alt, hit->surface, hit->hitFlags,
                               &effect, &sound);
  const int32_t now = CG_CurrentTime();
  if (hit->surface == CG_SURFACE_FLESH && effect) {
    const FxEffectDef* noBlood = CG_GetMedia()->fleshEffects[0];
    // With blood off, flesh hits still show something: the first flesh effect of the media
    // replaces the one that was looked up. The timer does not advance in that case.
    if (!enabled(cg_dvars.cg_blood)) {
      effect = noBlood;
    } else if (enabled(cg_dvars.cg_bloodLimit)) {
      // With a limit of 330 and the last blood at 1000, a hit at 1200 gets the substitute effect
      // and leaves the timer at 1000, while one at 1330 shows blood and moves the timer to 1330.
      // Substituted hits therefore never prolong the wait. A negative limit acts as 0, which lets
      // every hit through.
      const int32_t limit = cg_dvars.cg_bloodLimitMsec ? cg_dvars.cg_bloodLimitMsec->current.integer : 330;
      // Unsigned: a clock that wrapped or went back still compares sanely.
      if (uint32_t(now) - uint32_t(impacts.lastBloodTime) >= uint32_t(limit < 0 ? 0 : limit))
        impacts.lastBloodTime = now;
      else
        effect = noBlood;
    }
  }
  // This has to stay ahead of the returns below, or a hit with no effect, no normal or a culled
  // effect would also lose its sound.
  if (sound) CG_PlaySoundAliasByName(localClientNum, hit->bolt ? hit->hitEntity : ENTITY_WORLD, hit->position, sound);
  const float* n = hit->normal;
  // An all-zero normal gives no direction from which to build the effect's axes, nor anything to
  // cull against.
  if (!effect || (n[0] == 0.0f && n[1] == 0.0f && n[2] == 0.0f)) return;
  float axis[3][3];
  std::memcpy(axis[0], n, sizeof(axis[0]));
  // The normal becomes the forward axis and the other two are picked at random around it, so
  // repeated hits on one spot do not all show the effect at the same roll.
  RandomPerpendicularVectors(axis[0], axis[1], axis[2]);
  int32_t mark = hit->hitEntity;
  // The changed number also reaches the culling test, where 3999 counts as a plain surface and so
  // always takes the angle check.
  if (enabled(cg_dvars.cg_marks_ents_player_only) && hit->attacker == 0) mark = ENTITY_NONE;
  if (CG_ShouldCullImpactEffect(localClientNum, hit->position, n, mark)) return;
  if (hit->bolt)
    FX_PlayEntityEffect(localClientNum, effect, now, static_cast<int16_t>(mark), hit->position, axis, mark, true);
  else
    FX_PlayOrientedEffectWithMarks(localClientNum, effect, now, hit->position, axis, static_cast<int16_t>(mark), false);
}

}  // namespace

void CG_BulletHitEffects(int32_t localClientNum, const CgBulletHit* hit) {
  playImpact(localClientNum, hit);
  // An exit hit ends with its own effect and sound. The tracer, the path record, the physics trace
  // and the scriptable hit belong to hits without the exit flag.
  if (hit->hitFlags & CG_HIT_EXIT) return;
  CG_BulletPath(localClientNum, hit->attacker, hit->hitEntity, hit->weapon, hit->alt, hit->shotValue, hit->start,
                hit->position, hit->surface, hit->event);
  // The hit events that CG_BulletPath recognises as client hits do not pass this test, so they
  // never reach scriptables from here.
  if (hit->event == EV_BULLET_HIT || hit->event == EV_BULLET_HIT_EXPLODE)
    CG_BulletHitScriptable(localClientNum, hit->attacker, hit->hitEntity, hit->weapon, hit->alt, hit->shotValue,
                           BG_GetBulletType(hit->weapon, hit->alt), hit->start, hit->position,
                           hit->scriptableValue);
}

// Plays an impact without a shot behind it. It goes straight to playImpact, so there is no tracer,
// path or scriptable hit. The weapon and its alternate mode come from the predicted player state,
// which decides the impact kind, and the zeroed hit flags make it a plain entry hit.
void CG_PlayImpactEffect(int32_t localClientNum, int32_t entityNum, const float* origin, const float* direction,
                         int32_t surface) {
  const ClientGameState* cgs = CG_GetClientGameState(localClientNum);
  if (!cgs || !origin || !direction) return;
  CgBulletHit hit{};
  hit.attacker = CG_GetLocalPlayerEntityNum(localClientNum);
  hit.hitEntity = entityNum;
  hit.weapon = cgs->predictedPlayerState.weapon;
  hit.alt = (cgs->predictedPlayerState.weaponFlags & WF_ALT_MODE) != 0;
  std::memcpy(hit.position, origin, sizeof(hit.position));
  std::memcpy(hit.normal, direction, sizeof(hit.normal));
  hit.surface = surface;
  // An entity's burst rides it; the world's stays where it hit.
  hit.bolt = validEntity(localClientNum, entityNum) != nullptr;
  playImpact(localClientNum, &hit);
}

// Unpacks an event into a CgBulletHit. Fields the request does not supply, such as the scriptable
// value, stay at the zero they were initialised with.
void CG_BulletHitEvent(int32_t localClientNum, const CgImpactRequest* r) {
  CgBulletHit hit{};
  hit.attacker = r->shooter;
  hit.hitEntity = r->hitEntity;
  hit.weapon = r->weapon;
  hit.alt = r->alt;
  // The weapon model index carries the shot value.
  hit.shotValue = r->modelIndex;
  // The shot's start rides in the event's type-specific block.
  if (r->typeData) std::memcpy(hit.start, r->typeData, sizeof(hit.start));
  std::memcpy(hit.position, r->position, sizeof(hit.position));
  std::memcpy(hit.normal, r->normal, sizeof(hit.normal));
  hit.surface = r->surface;
  hit.event = r->event;
  hit.hitFlags = r->thirdByte;
  hit.extraFlags = r->flagWord;
  // Bit 0x1 asks for the effect to ride the entity, but that is honoured only while the entity is
  // valid; otherwise the effect plays at a fixed place.
  hit.bolt = (r->flagWord & 0x1) != 0 && validEntity(localClientNum, r->hitEntity) != nullptr;
  CG_BulletHitEffects(localClientNum, &hit);
}

// ---- the path ---------------------------------------------------------------------------

void CG_BulletPath(int32_t localClientNum, int32_t attacker, int32_t hitEntity, uint32_t weapon, bool alt,
                   int32_t shotValue, const float* start, const float* end, int32_t, uint32_t event) {
  ClientEntity* shooter = attacker >= 0 && attacker < REAL_ENTITY_LIMIT ? CG_GetEntity(localClientNum, attacker) : nullptr;
  // The local player's own shots and those of a turret the player is looking through get no tracer
  // from here. A shooter number out of range leaves the pointer null, which rules out the tracer
  // as well.
  const bool ownPlayer = shooter && isLocalShooter(localClientNum, attacker) && shooter->currentState.eType == ET_PLAYER;
  const bool ownTurret = shooter && shooter->currentState.eType == CG_ET_TURRET &&
                         CG_PlayerInTurretView(localClientNum, attacker);
  // This is a range test on event numbers, so the client hit events must stay contiguous and in
  // this order in the event enum.
  const bool clientHit = event >= EV_BULLET_HIT_CLIENT_SMALL && event <= EV_BULLET_HIT_CLIENT_EXPLODE_FATAL;
  if (!ownPlayer && !ownTurret && !clientHit && shooter && CG_ShouldDrawTracer(localClientNum, weapon, alt, false, shooter)) {
    // Only attacker number 0 goes through the queue, whose tracers appear at the next flush; every
    // other shooter's tracer is spawned at once.
    if (attacker == 0)
      queueTracer(attacker, weapon, alt, shotValue, start, end);
    else
      CG_SpawnTracer(localClientNum, start, end, shooter, weapon, alt, false);
  }
  // The path for the path sounds, from the view for the player's own shot.
  const ClientGameState* cgs = CG_GetClientGameState(localClientNum);
  // When this is true cgs is known to be non-null, which the choice of origin on the next line
  // relies on.
  const bool fromView = cgs && attacker == CG_GetLocalPlayerEntityNum(localClientNum);
  CG_AddBulletPath(fromView ? cgs->refdef.origin : start, end, hitEntity);
  // The shot against the physics model of the entity it hit; a miss leaves
  // the view's reaction to trace the client's physics itself.
  TraceResult trace{};
  traceBulletAgainstEntity(localClientNum, attacker, hitEntity, start, end, &trace);
  CG_BulletViewReaction(localClientNum, attacker, weapon, alt, shotValue,
                        event == EV_BULLET_HIT_EXPLODE || event == EV_BULLET_HIT_CLIENT_EXPLODE, hitEntity, start, end,
                        &trace);
  if (weaponPathEffects(weapon, alt) > 0) FX_BulletPathEffects(localClientNum, start, end, viewOrigin(localClientNum));
  // Broken glass along the path splits where the bullet crosses it; the
  // push runs along the bullet.
  if (localClientNum == 0) Glass_BulletHit(Glass_GetSystem(), start, end, 1.0f);
}

void CG_FlushQueuedTracers(int32_t localClientNum) {
  // The tag position is read now rather than when the shot was queued, so the tracer starts where
  // the weapon is currently drawn. Only the start is refreshed; the end stays as it was stored.
  for (int32_t i = 0; i < impacts.queued; ++i) {
    const QueuedTracer& t = impacts.queue[i];
    float start[3];
    if (!CG_GetTagPosition(localClientNum, t.attacker, t.tag, start)) std::memcpy(start, t.start, sizeof(start));
    const ClientEntity* shooter = CG_GetEntity(localClientNum, t.attacker);
    CG_SpawnTracer(localClientNum, start, t.end, shooter, t.weapon, t.alt != 0, false);
  }
  // Dropping the count is enough to empty the queue, since entries beyond it are never read.
  impacts.queued = 0;
}

// The frame's step after the view model is placed.
void CG_SpawnQueuedTracers(int32_t localClientNum) { CG_FlushQueuedTracers(localClientNum); }

void CG_BulletHitScriptable(int32_t localClientNum, int32_t attacker, int32_t hitEntity, uint32_t weapon, bool alt,
                            int32_t shotValue, int32_t bulletType, const float* start, const float* end,
                            int32_t scriptableValue) {
  const ClientEntity* cent = validEntity(localClientNum, hitEntity);
  if (!cent) return;
  int32_t scriptable = -1;
  if (!Scriptable_FindClientHit(localClientNum, &cent->currentState, &scriptable)) return;
  Scriptable_ClientBulletHit(localClientNum, hitEntity, attacker, start, end, bulletType, weapon, alt, shotValue,
                             scriptableValue);
}

// ---- physics ------------------------------------------------------------------------------

void CG_BulletPhysicsTrace(int32_t localClientNum, int32_t attacker, const float* start, const float* end, bool melee,
                           bool alt) {
  if (!isLocalShooter(localClientNum, attacker)) return;
  TraceResult trace{};
  trace.fraction = 1.0f;  // the entity walk stops at the result's fraction
  CG_TraceEntities(&trace, start, end, attacker, CG_BULLET_CONTENT_MASK);
  // A full fraction means nothing was met. The world and "no entity" are turned away by the next
  // check, so only real entities go on to be pushed.
  if (trace.fraction >= 1.0f) return;
  const int32_t hitId = Trace_GetEntityHitId(&trace);
  if (hitId >= REAL_ENTITY_LIMIT) return;
  float hit[3];
  // The fraction is turned back into a point: from x = 0 to x = 200 with a fraction of 0.25 the
  // hit is at x = 50.
  for (int32_t i = 0; i < 3; ++i) hit[i] = start[i] + (end[i] - start[i]) * trace.fraction;
  CG_BulletHitPhysicsObject(&trace, localClientNum, attacker, start, hit, melee, alt);
}

void CG_BulletHitPhysicsObject(const TraceResult* trace, int32_t localClientNum, int32_t attacker, const float* start,
                               const float* hit, bool melee, bool alt) {
  // Repeated from CG_BulletPhysicsTrace because this function can also be called directly with a
  // trace made elsewhere.
  if (!isLocalShooter(localClientNum, attacker)) return;
  const int32_t entityNum = trace->hitId;
  if (entityNum >= REAL_ENTITY_LIMIT) return;
  ClientEntity* cent = CG_GetEntity(localClientNum, entityNum);
  const uint64_t body = bodyOf(cent);
  DObj* obj = Com_GetClientDObj(entityNum, localClientNum);
  const bool parts = obj && obj->physBones;
  if (!body && !parts) return;
  float dir[3] = {hit[0] - start[0], hit[1] - start[1], hit[2] - start[2]};
  // Vec3Normalize hands back the length, so a hit at the very start has no direction to push along
  // and is dropped before any sound or effect plays.
  if (Vec3Normalize(dir) == 0.0f) return;
  // A swing plays one fixed sound at the hit, whatever the surface, while a bullet uses the
  // trace's surface flags and normal to choose its effects.
  if (melee) {
    const CgSoundMedia* m = CG_GetSoundMedia();
    const SoundAliasList* sound = m ? m->melee[MELEE_PHYSICS_IMPACT_SOUND] : nullptr;
    if (sound) CG_PlaySoundAliasByName(localClientNum, ENTITY_WORLD, hit, sound);
  } else {
    DynEnt_PlayImpactEffects(localClientNum, uint16_t(attacker), trace->surfaceFlags, hit, trace->normal, alt);
  }
  // Each hook is tested before use, so with none installed the hit still makes its sound or effect
  // but moves nothing. An entity with both a body and model parts can receive both pushes.
  const CgEntityPhysicsHooks& physics = CG_GetEntityPhysicsHooks();
  if (body && physics.bulletImpact) physics.bulletImpact(entityNum, body, hit, dir, CG_BULLET_PUSH_FORCE);
  // The model's own parts take the hit at the bone the trace names.
  if (parts && physics.modelBulletImpact && trace->hitPartIndex >= 0)
    physics.modelBulletImpact(obj, trace->modelPartA, trace->hitPartIndex, hit, dir, CG_BULLET_PUSH_FORCE);
}

void CG_GetEntityEyePosition(int32_t localClientNum, int32_t entityNum, float* out) {
  const ClientGameState* cgs = CG_GetClientGameState(localClientNum);
  // Once a snapshot has been seen, entity 0's eye is simply the view origin. Before that it is
  // estimated from the entity's origin plus a height. Other entities always get their bare origin
  // with no height added.
  if (entityNum == 0 && cgs && cgs->snapshotSeen) {
    std::memcpy(out, cgs->refdef.origin, 3 * sizeof(float));
    return;
  }
  CG_CopyEntityOrigin(localClientNum, entityNum, out);
  if (entityNum != 0) return;
  const ClientEntity* cent = CG_GetEntity(localClientNum, 0);
  const uint32_t flags = cent ? cent->currentState.eFlags : 0;
  // Flag 0x8 is tested first, so it wins when both are set. An origin at z = 100 gives an eye at
  // 111 with 0x8, at 140 with 0x4 alone and at 160 with neither.
  out[2] += (flags & 0x8) ? 11.0f : (flags & 0x4) ? 40.0f : 60.0f;
}

void CG_MeleeTraceEffectsFor(int32_t localClientNum, int32_t entityNum, bool alt) {
  if (!isLocalShooter(localClientNum, entityNum)) return;
  const ClientGameState* cgs = CG_GetClientGameState(localClientNum);
  if (!cgs) return;
  float eye[3], forward[3], right[3], up[3];
  CG_GetEntityEyePosition(localClientNum, entityNum, eye);
  AngleVectors(cgs->viewAngles, forward, right, up);
  float start[3];
  // The traces begin 10 units behind the eye, and their ends are measured from that point. A range
  // of 64 therefore reaches 54 units ahead of the eye.
  for (int32_t i = 0; i < 3; ++i) start[i] = eye[i] - forward[i] * 10.0f;
  const uint32_t weapon = cgs->predictedPlayerState.weapon;
  float range = BG_GetWeaponDefFloatField(weapon, alt, WEAPON_FIELD_MELEE_RANGE);
  float width = BG_GetWeaponDefFloatField(weapon, alt, WEAPON_FIELD_MELEE_WIDTH);
  float height = BG_GetWeaponDefFloatField(weapon, alt, WEAPON_FIELD_MELEE_HEIGHT);
  // A weapon without a positive range takes all three values from the player dvars, so its own
  // width and height are ignored too. The literal numbers apply only when a dvar is missing.
  if (range <= 0.0f) {
    auto value = [](const dvar* d, float fallback) { return d ? d->current.value : fallback; };
    range = value(bg_dvars.player_meleeRange, 64.0f);
    width = value(bg_dvars.player_meleeWidth, 10.0f);
    height = value(bg_dvars.player_meleeHeight, 10.0f);
  }
  const int32_t damage = BG_GetMeleeDamage(weapon, alt);
  for (const auto& p : CG_MELEE_PATTERN) {
    float end[3];
    // With the fallback sizes the pattern entry (1, 1) ends 64 units forward, 10 to the right and
    // 10 up from the start, and (0, 0) goes straight ahead. The first entry is thus the centre and
    // the rest are the corners.
    for (int32_t i = 0; i < 3; ++i)
      end[i] = start[i] + forward[i] * range + right[i] * width * p[0] + up[i] * height * p[1];
    CG_BulletPhysicsTrace(localClientNum, entityNum, start, end, true, alt);
    // Only a dynamic entity ends the swing early. Pushing an entity's body in the line above does
    // not, so later traces may push again.
    if (DynEnt_BulletHit(localClientNum, uint16_t(entityNum), start, end, damage, DYNENT_MOD_MELEE, true, alt)) break;
  }
}

void CG_MeleeTraceEffects(int32_t localClientNum, int32_t entityNum, uint32_t) {
  const ClientGameState* cgs = CG_GetClientGameState(localClientNum);
  const bool alt = cgs && (cgs->predictedPlayerState.weaponFlags & WF_ALT_MODE) != 0;
  CG_MeleeTraceEffectsFor(localClientNum, entityNum, alt);
}

void CG_PhysicsExplosionPush(int32_t localClientNum, bool cylinder, const float* origin, float inner, float outer,
                             const float* direction, float strength, bool small) {
  if (outer == 0.0f) return;
  const CgEntityPhysicsHooks& physics = CG_GetEntityPhysicsHooks();
  // k is negative and turns distance into a linear falloff. With inner 100 and outer 300 it is
  // -0.005, so a body at 200 gets (200 - 300) * -0.005 = 0.5. Equal radii would divide by zero; k
  // is 0 instead and goes unused, because every body closer than outer then also lies within
  // inner.
  const float k = outer * outer > inner * inner ? 1.0f / (inner - outer) : 0.0f;
  const float half[3] = {outer, outer, outer};
  // Static to keep 8000 bytes off the stack. The price is that the function must not be re-entered
  // while the loop runs, so a physics hook must not start another explosion push.
  static uint16_t list[CG_EXPLOSION_MAX_ENTITIES];
  const int32_t count = CG_AreaEntities(origin, half, list, CG_EXPLOSION_MAX_ENTITIES, CG_BULLET_CONTENT_MASK);
  const float force = small ? 150.0f : 500.0f;
  const float minimum = small ? 5.0f : 40.0f;
  const float jitter = small ? 1.0f : 3.0f;
  const bool given = direction && (direction[0] != 0.0f || direction[1] != 0.0f || direction[2] != 0.0f);
  const float none[3] = {0.0f, 0.0f, 0.0f};
  for (int32_t n = 0; n < count; ++n) {
    ClientEntity* cent = CG_GetEntity(localClientNum, list[n]);
    const uint64_t body = bodyOf(cent);
    if (body && physics.bodyMass && physics.addImpulse) {
      float centre[3], scale = 1.0f;
      const float mass = physics.bodyMass(body, centre, &scale);
      // A cylinder ignores height, both for the distance and for the push direction derived from
      // this vector.
      float delta[3] = {centre[0] - origin[0], centre[1] - origin[1], cylinder ? 0.0f : centre[2] - origin[2]};
      const float d = std::sqrt(dot(delta, delta));
      // The area query uses a box, whose corners reach farther than the radius, so the real
      // distance is checked here.
      if (d < outer) {
        const float s = d <= inner ? 1.0f : std::fmax((d - outer) * k, 0.0f);
        // Scaling by mass lets heavy and light bodies react alike. With s = 0.5, strength 1, mass
        // 10 and scale 1 the impulse is 2500, or 750 for a small push.
        const float m = s * strength * mass * force * scale;
        float dir[3];
        bool push = m > 0.0f;
        // A given direction is used as it stands: it is not normalised, so its length scales the
        // impulse, and the minimum does not apply. Without one, pushes weaker than the minimum are
        // dropped.
        if (given) {
          std::memcpy(dir, direction, sizeof(dir));
        } else if (m < minimum) {
          push = false;
        } else {
          std::memcpy(dir, delta, sizeof(dir));
          Vec3Normalize(dir);
          // Tilts the push upward so that bodies lift as well as slide. A level direction (1,0,0)
          // becomes (1,0,0.5) and, normalised again, about (0.89,0,0.45).
          dir[2] += 0.5f;
          Vec3Normalize(dir);
        }
        if (push) {
          float point[3], impulse[3];
          for (int32_t i = 0; i < 3; ++i) {
            // The impulse lands slightly off centre, by up to 3 units per axis or 1 for a small
            // push, which makes bodies spin as well as move.
            point[i] = centre[i] + RandomFloatRange(-1.0f, 1.0f) * jitter;
            impulse[i] = dir[i] * m;
          }
          physics.addImpulse(body, point, impulse);
        }
      }
    }
    // The physics parts of the entity's model answer the same explosion.
    DObj* obj = Com_GetClientDObj(list[n], localClientNum);
    // This sits outside the body test, so a model with physics parts is pushed even when its
    // entity has no body. The hook gets the raw radii and strength, and a zero vector rather than
    // a null when no direction was given.
    if (obj && obj->physBones && physics.modelExplosion)
      physics.modelExplosion(obj, cylinder, origin, inner, outer, given ? direction : none, strength, force, 0.5f,
                             jitter, minimum);
  }
}

void CG_PhysicsExplosion(int32_t localClientNum, int32_t kind, const float* origin, float inner, float outer,
                         const float* direction, float magnitude) {
  // Only an exploding bullet's push is the small one (the bullet's view
  // reaction asks for it itself).
  CG_PhysicsExplosionPush(localClientNum, kind == 1, origin, inner, outer, direction, magnitude, false);
}

void CG_BulletTraceEvent(int32_t localClientNum, ClientEntity* cent) {
  const EntityState& es = cent->currentState;
  float start[3], end[3];
  // For this event the trajectory fields hold two points, not a motion: the base is the shot's
  // start and the delta is its end, not an offset from the start.
  std::memcpy(start, es.pos.trBase, sizeof(start));
  std::memcpy(end, es.pos.trDelta, sizeof(end));
  const int32_t attacker = es.otherEntityNum;
  const bool alt = es.weaponAltMode != 0;
  CG_BulletPhysicsTrace(localClientNum, attacker, start, end, false, alt);
  DynEnt_BulletHit(localClientNum, uint16_t(attacker), start, end, BG_GetWeaponDamage(es.weapon, alt, 0),
                   MOD_RIFLE_BULLET, false, alt);
  if (weaponPathEffects(es.weapon, alt) > 0) CG_AddBulletPath(start, end, ENTITY_WORLD);
  // The low 16 bits of the type word hold the entity that was hit; the upper bits are masked off.
  // The world (3998) and "no entity" (3999) fail the check below and trigger no scriptable.
  const int32_t hitEntity = int32_t(es.typeWord & 0xffff);
  if (hitEntity < REAL_ENTITY_LIMIT)
    CG_BulletHitScriptable(localClientNum, attacker, hitEntity, es.weapon, alt, 0,
                           BG_GetBulletType(es.weapon, alt), start, end, 0);
}
