// The client entity-type handlers.
#include "cgame/cg_entity_types.h"

#include <cmath>
#include <cstring>

#include "anim/dobj_pool.h"
#include "bgame/bg_entity_state.h"
#include "bgame/bg_trajectory.h"
#include "bgame/bg_weapon_sounds.h"
#include "bgame/bg_weapons.h"
#include "cgame/cg_actors.h"
#include "cgame/cg_controllers.h"
#include "cgame/cg_entities.h"
#include "cgame/cg_event_services.h"
#include "cgame/cg_posing.h"
#include "cgame/cg_frame_services.h"
#include "cgame/cg_mech.h"
#include "cgame/cg_public.h"
#include "cgame/cg_snapshot.h"
#include "cgame/cg_sound_play.h"
#include "core/math/math_angles.h"
#include "core/math/math_quat.h"
#include "sound/snd_public.h"

namespace {

// Each handler works from an entity record that has already been placed: it derives the entity's
// number, reads the state being interpolated towards, stores a lighting origin and then hands the
// model to the scene. CG_AddEntityOfType picks the handler from the next state's type. Lighting
// origins, brush boxes and barrel angles live in one file-wide table indexed by entity number,
// while one-shot effects are remembered as bits in the entity's own flags. The lighting origin has
// to be written before the scene call, which reads it from the table. Brush links and turret poses
// can also be updated directly by entity number.
constexpr const char* TYPE_NAMES[CG_ENTITY_TYPE_COUNT] = {
    "ET_GENERAL",      "ET_PLAYER",  "ET_ITEM",           "ET_MISSILE",         "ET_INVISIBLE",
    "ET_SCRIPTMOVER",  "ET_SOUND_BLEND", "ET_PRIMARY_LIGHT", "ET_TURRET",       "ET_VEHICLE",
    "ET_VEHICLE_COLLMAP", "ET_VEHICLE_CORPSE", "ET_VEHICLE_SPAWNER", "ET_ACTOR", "ET_ACTOR_SPAWNER",
    "ET_ACTOR_CORPSE",
};

// Used here as an exclusive upper bound: a script mover's facing or lighting number at or above it
// means no such entity.
constexpr int32_t ENTITY_WORLD = 3998;
constexpr uint32_t TURRET_RENDER_FLAG = 0x2000;
constexpr int32_t PRIMARY_LIGHT_SLOTS = 256;
// The bone cache is one byte wide, so its two top values serve as marks: 254 asks for a search,
// 255 records that the search found nothing. Usable bone indices therefore end at 253.
constexpr uint8_t BONE_NOT_LOOKED_UP = 254;
constexpr uint8_t BONE_NONE = 255;
// The turret's five cached bones, in order.
constexpr const char* TURRET_BONES[5] = {"tag_aim", "tag_aim_animated", "tag_aim_pivot", "tag_flash", "tag_barrel"};

// A world-space, axis-aligned box as last given to CG_LinkBrushModel. The centre and half extents
// mean nothing until stored is true.
struct BrushLink {
  bool stored;
  float centre[3];
  float halfSize[3];
};

// Indexed by entity number. CG_ResetEntityTypes clears it with memset, so members must stay plain
// data for which all-zero bytes are a valid start.
struct TypeState {
  float lightingOrigin[MAX_GENTITIES][3];
  BrushLink brush[MAX_GENTITIES];
  float barrel[MAX_GENTITIES];
};
TypeState types;

// Recovers the number from the record's position in the entity array. A record outside that array
// gives -1, and the handlers then return before they index any table.
int32_t entityNumOf(const ClientEntity* cent) {
  const ClientEntity* first = CG_GetEntity(0);
  const ptrdiff_t n = cent - first;
  if (n >= 0 && n < ptrdiff_t(MAX_GENTITIES)) return int32_t(n);
  return -1;
}

// Gives the state that interpolation moves towards. Without a transition record it falls back to
// the current state, so blends between the two simply yield the current value.
EntityState* nextOf(ClientEntity* cent, int32_t num) {
  if (CgEntityTransitionState* ts = CG_GetTransitionState(num)) return &ts->nextState;
  return &cent->currentState;
}

// CG_UpdateTurretPose and others have no local client number to go by, so time, snapshots and the
// interpolation fraction come from client 0, whose state must exist before they run.
ClientGameState& cgs() { return *CG_GetClientGameState(0); }

void copy3(float* d, const float* s) { std::memcpy(d, s, 3 * sizeof(float)); }

// Reads a typed value from the raw per-type bytes. The copy avoids alignment and aliasing trouble;
// the caller must keep offset plus size inside typeData.
template <typename T>
T block(const EntityState& es, int32_t offset) {
  T v;
  std::memcpy(&v, es.typeData + offset, sizeof(v));
  return v;
}

float lerp(float a, float b, float f) { return a + (b - a) * f; }
// Wraps a difference in degrees into [-180, 180) so that a blend turns the short way. From 350 to
// 10 the difference is -340, the floor gives -1, and the result is 20.
float shortWay(float d) { return d - 360.0f * std::floor(d / 360.0f + 0.5f); }

bool hasModel(int32_t num, int32_t local) { return Com_GetClientDObj(num, local) != nullptr; }

// Reads the lighting origin from the table, so a handler must have stored it first, or the model
// is lit from the place of an earlier run.
void addToScene(int32_t local, ClientEntity* cent, int32_t num, uint32_t extraFlags) {
  const EntityState* es = nextOf(cent, num);
  const uint32_t flags =
      CG_GetRenderFlagsForEntity(num, Com_GetClientDObj(num, local), es->eFlags, es->renderOptions) | extraFlags;
  CG_AddModelToScene(local, num, flags, types.lightingOrigin[num]);
}

// The model's bounds centre placed by the entity's angles and origin.
void boundsCentre(const ClientEntity* cent, int32_t num, float* out) {
  // The result of the bounds call is not tested; with the centre starting at zero, an untouched
  // centre leaves just the entity's origin.
  float centre[3] = {0.0f, 0.0f, 0.0f};
  float half[3];
  CG_GetModelBounds(num, centre, half);
  Axis axis;
  AnglesToAxis(cent->lerpAngles, axis);
  // Each local component moves along its own axis row. With a yaw of 90 degrees, a local centre of
  // (10, 0, 0) lands 10 units along world y from the origin.
  for (int32_t i = 0; i < 3; ++i)
    out[i] = cent->lerpOrigin[i] + centre[0] * axis[0][i] + centre[1] * axis[1][i] + centre[2] * axis[2][i];
}

void raisedOrigin(const ClientEntity* cent, int32_t num, float height) {
  copy3(types.lightingOrigin[num], cent->lerpOrigin);
  types.lightingOrigin[num][2] += height;
}

}  // namespace

// Any number outside the table, negative ones included, gets the events name, so callers never
// receive null.
const char* CG_GetEntityTypeName(int32_t type) {
  return type >= 0 && type < CG_ENTITY_TYPE_COUNT ? TYPE_NAMES[type] : "ET_EVENTS";
}

// The pointer leads into the live table: the next handler run for that entity changes what it
// shows. Numbers out of range give null.
const float* CG_GetEntityLightingOrigin(int32_t entityNum) {
  return entityNum >= 0 && entityNum < int32_t(MAX_GENTITIES) ? types.lightingOrigin[entityNum] : nullptr;
}

// Zeroing also drops every stored flag, so the next CG_UpdateBrushModelLink cannot take its early
// return and must link afresh.
void CG_ResetEntityTypes() { std::memset(&types, 0, sizeof(types)); }

// The lighting origin is refreshed even when the entity is not to be drawn, so
// CG_GetEntityLightingOrigin stays current for it.
void CG_General(int32_t localClientNum, ClientEntity* cent, bool addToSceneFlag) {
  const int32_t num = entityNumOf(cent);
  if (num < 0 || !hasModel(num, localClientNum)) return;
  boundsCentre(cent, num, types.lightingOrigin[num]);
  if (addToSceneFlag) addToScene(localClientNum, cent, num, 0);
}

void CG_Item(int32_t localClientNum, ClientEntity* cent, bool addToSceneFlag) {
  const int32_t num = entityNumOf(cent);
  if (num < 0) return;
  const EntityState* es = nextOf(cent, num);
  // Drawn with the world model of the weapon it stands for.
  if (BG_GetWeaponIndex(es->weapon) >= BG_GetNumWeapons()) return;
  // Starts at 0, the index used for the model check below unless the lookup writes another.
  int32_t modelIndex = 0;
  BG_GetWeaponWorldModelIndex(BG_GetWeaponDef(es->weapon, false), es->weapon, &modelIndex);
  if (!BG_GetWeaponWorldModel(es->weapon, false, modelIndex)) return;
  // Lit from 4 units above its origin instead of from the origin itself.
  raisedOrigin(cent, num, 4.0f);
  if (addToSceneFlag) addToScene(localClientNum, cent, num, 0);
}

// Runs repeatedly for the same missile. The bits in cent->flags make trail, ignition and second
// effect start once, while the two sounds at the top are requested on each run.
void CG_Missile(int32_t localClientNum, ClientEntity* cent, bool addToSceneFlag) {
  const int32_t num = entityNumOf(cent);
  if (num < 0) return;
  // Not const, because a bad weapon number is corrected in the state itself below.
  EntityState* es = nextOf(cent, num);
  // The first four bytes of the type data hold the launch time, on the same clock as the client's
  // time.
  const int32_t launch = block<int32_t>(*es, 0);
  const int32_t now = cgs().time;
  // A missile launched in the future is neither drawn nor heard yet.
  if (now < launch) return;
  // Written back into the entity state, so code that reads this state afterwards also sees weapon
  // 0 instead of an index past the weapon table.
  if (BG_GetWeaponIndex(es->weapon) >= BG_GetNumWeapons()) es->weapon = 0;
  const bool alt = es->weaponAltMode != 0;
  CgEventWeaponInfo info{};
  const bool haveInfo = CG_GetEventWeaponInfo(es->weapon, alt, &info);
  // Flyby and projectile sounds come before the model test, so a missile without a model can still
  // be heard.
  if (haveInfo && info.hasFlybySound) CG_UpdateProjectileFlybySound(localClientNum, cent);
  if (haveInfo && info.sounds[CG_WSND_PROJECTILE][0])
    CG_PlaySoundAliasByName(localClientNum, num, cent->lerpOrigin, info.sounds[CG_WSND_PROJECTILE][0]);
  if (!hasModel(num, localClientNum)) return;
  // Only projectile kinds 3 and 6 wait. Launched at 5000 with a delay of 300, such a missile is
  // held through 5300 and ignites on the first run after it. The 64-bit difference cannot
  // overflow.
  const bool delayed = haveInfo && (info.projectileKind == 3 || info.projectileKind == 6) &&
                       int64_t(now) - int64_t(launch) <= int64_t(info.ignitionDelayMs);
  uint32_t& flags = cent->flags;
  // The landed bit keeps a resting missile from starting a trail. EV_GRENADE_LETGO in cg_event.cpp
  // clears that bit, after which a trail may start again.
  if (!(flags & (CG_MISSILE_TRAIL | CG_MISSILE_LANDED)) && !delayed) {
    // Set even when the weapon has no trail effect, so the lookup is not repeated on later runs.
    flags |= CG_MISSILE_TRAIL;
    if (haveInfo)
      if (const FxEffectDef* trail = info.effects[alt ? CG_WFX_TRAIL_ALT : CG_WFX_TRAIL])
        CG_PlayBoltedEffectOnTag(localClientNum, trail, num, "tag_fx");
  }
  if ((flags & CG_MISSILE_LANDED) && (flags & CG_MISSILE_TRAIL)) {
    // Landed or stuck: the trail goes once and does not come back.
    flags &= ~CG_MISSILE_TRAIL;
    if (haveInfo && info.effects[CG_WFX_TRAIL])
      CG_StopBoltedEffectOnTag(localClientNum, info.effects[CG_WFX_TRAIL], num, "tag_fx");
  }
  // Missiles without a delay ignite on their first run with a model; delayed ones come back here
  // until the wait is over.
  if (!(flags & CG_MISSILE_IGNITED) && !delayed) {
    flags |= CG_MISSILE_IGNITED;
    if (haveInfo) {
      if (info.effects[CG_WFX_IGNITION])
        CG_PlayBoltedEffectOnTag(localClientNum, info.effects[CG_WFX_IGNITION], num, "tag_fx");
      if (info.sounds[CG_WSND_IGNITION][0])
        CG_PlaySoundAliasByName(localClientNum, num, cent->lerpOrigin, info.sounds[CG_WSND_IGNITION][0]);
    }
  }
  // Not tied to the delay: this effect can start while ignition is still being held back.
  if (!(flags & CG_MISSILE_SECOND_FX)) {
    flags |= CG_MISSILE_SECOND_FX;
    if (haveInfo && info.effects[CG_WFX_SECOND])
      CG_PlayBoltedEffectOnTag(localClientNum, info.effects[CG_WFX_SECOND], num, "tag_fx");
  }
  raisedOrigin(cent, num, 4.0f);
  if (addToSceneFlag) addToScene(localClientNum, cent, num, 0);
  // Reached whether or not the missile was drawn, but not for one without a model.
  CG_HudGrenadeIndicator(localClientNum, num);
}

// Handles a mover in one of two ways: a plain brush goes to the scene and returns, anything else
// is drawn by its model. A client collision model is moved first and does not stop the drawing.
void CG_ScriptMover(int32_t localClientNum, ClientEntity* cent, bool addToSceneFlag, bool relink) {
  const int32_t num = entityNumOf(cent);
  if (num < 0) return;
  const EntityState* es = nextOf(cent, num);
  if (CG_HasClientCollisionModel(cent)) {
    CG_MoveClientCollisionModel(localClientNum, cent);
  } else if (!(es->eFlags & EF_BRUSH_MOVER_LINKED) && es->modelWord == ES_MODEL_WORD_BRUSH) {
    // A brush has no animated model, hence the null model in the flag lookup. The return below
    // also skips the laser.
    const uint32_t flags = CG_GetRenderFlagsForEntity(num, nullptr, es->eFlags, es->renderOptions);
    CG_AddBrushToScene(num, es->index, cent->lerpOrigin, cent->lerpAngles, flags);
    return;
  }
  if (hasModel(num, localClientNum) && addToSceneFlag) {
    // Two 16-bit entity numbers: bytes 0 and 1 name the entity whose origin lights this one, bytes
    // 2 and 3 the entity it should face.
    const uint16_t lightingEntity = block<uint16_t>(*es, 0);
    const uint16_t facing = block<uint16_t>(*es, 2);
    if (facing < ENTITY_WORLD)
      if (const ClientEntity* target = CG_GetEntityIfValid(localClientNum, facing, true)) {
        float dir[3];
        for (int32_t i = 0; i < 3; ++i) dir[i] = target->lerpOrigin[i] - cent->lerpOrigin[i];
        // Overwrites the interpolated angles in place. This has to precede the lighting step,
        // because boundsCentre turns the model's centre by these angles.
        VecToAngles(dir, cent->lerpAngles);
      }
    // A valid lighting entity wins on each run. Otherwise the mover's own centre is computed once
    // and kept until a relink, so a moving entity does not recompute its lighting point.
    const ClientEntity* lighting =
        lightingEntity < ENTITY_WORLD ? CG_GetEntityIfValid(localClientNum, lightingEntity, true) : nullptr;
    if (lighting)
      copy3(types.lightingOrigin[num], lighting->lerpOrigin);
    else if (relink || !(cent->flags & CG_ENT_LIGHTING_ORIGIN_VALID))
      boundsCentre(cent, num, types.lightingOrigin[num]);
    // Also set after copying from a lighting entity: should that entity become invalid, the last
    // copied origin stays in use until a relink.
    cent->flags |= CG_ENT_LIGHTING_ORIGIN_VALID;
    addToScene(localClientNum, cent, num, 0);
  }
  // Outside the drawing branch, so the laser is registered even when the model is not added.
  if (es->eFlags & EF_LASER) CG_RegisterEntityLaser(localClientNum, num);
}

// Builds the world box that encloses the turned brush and relinks only when it leaves the stored,
// padded box, which spares small movements a relink.
void CG_UpdateBrushModelLink(int32_t entityNum, bool force) {
  // While the world is locked the request is dropped, forced or not; the stored box stays as it
  // was.
  if (CG_GetWorldLockCount() > 0) return;
  ClientEntity* cent = CG_GetEntity(entityNum);
  if (!cent || entityNum < 0 || entityNum >= int32_t(MAX_GENTITIES)) return;
  const EntityState* es = nextOf(cent, entityNum);
  float mins[3], maxs[3];
  if (!CG_GetBrushModelBounds(es->index, mins, maxs)) return;
  Axis axis;
  AnglesToAxis(cent->lerpAngles, axis);
  float localCentre[3], localHalf[3], centre[3], half[3];
  // Splits the model's bounds into a centre and half extents, which can be turned separately.
  for (int32_t i = 0; i < 3; ++i) {
    localCentre[i] = (mins[i] + maxs[i]) * 0.5f;
    localHalf[i] = (maxs[i] - mins[i]) * 0.5f;
  }
  for (int32_t i = 0; i < 3; ++i) {
    centre[i] = cent->lerpOrigin[i] + localCentre[0] * axis[0][i] + localCentre[1] * axis[1][i] +
                localCentre[2] * axis[2][i];
    // Absolute axis values give the half extents of the enclosing upright box. Half extents (10,
    // 2, 4) turned by a yaw of 90 degrees become (2, 10, 4).
    half[i] = std::fabs(axis[0][i]) * localHalf[0] + std::fabs(axis[1][i]) * localHalf[1] +
              std::fabs(axis[2][i]) * localHalf[2];
  }
  BrushLink& link = types.brush[entityNum];
  // On each axis the centre's shift must fit in the spare room. A half extent of 10 stored as 26
  // leaves 16, so a shift of 16 is kept and one of 17 relinks. The negated comparison makes NaN
  // count as outside.
  if (!force && link.stored) {
    bool inside = true;
    for (int32_t i = 0; i < 3; ++i)
      if (!(std::fabs(link.centre[i] - centre[i]) <= link.halfSize[i] - half[i])) inside = false;
    if (inside) return;
  }
  // Stored before linking, and the linked box is rebuilt from these values, so
  // CG_GetBrushModelLink reports exactly what was linked.
  link.stored = true;
  copy3(link.centre, centre);
  for (int32_t i = 0; i < 3; ++i) link.halfSize[i] = half[i] + (force ? 0.0f : CG_BRUSH_LINK_PADDING);
  float quat[4];
  AnglesToQuat(cent->lerpAngles, quat);
  float boxMins[3], boxMaxs[3];
  for (int32_t i = 0; i < 3; ++i) {
    boxMins[i] = link.centre[i] - link.halfSize[i];
    boxMaxs[i] = link.centre[i] + link.halfSize[i];
  }
  CG_LinkBrushModel(entityNum, boxMins, boxMaxs, cent->lerpOrigin, quat);
}

// On false the two outputs are left untouched, so callers must test the result before reading
// them.
bool CG_GetBrushModelLink(int32_t entityNum, float* centre, float* halfSize) {
  if (entityNum < 0 || entityNum >= int32_t(MAX_GENTITIES) || !types.brush[entityNum].stored) return false;
  copy3(centre, types.brush[entityNum].centre);
  copy3(halfSize, types.brush[entityNum].halfSize);
  return true;
}

void CG_SoundBlend(int32_t, ClientEntity* cent) {
  const int32_t num = entityNumOf(cent);
  if (num < 0) return;
  const EntityState* es = nextOf(cent, num);
  // The first two event parameters hold the alias indices here. Both must lie in 1 to 511; a
  // missing one silences the pair.
  const int32_t a = int32_t(es->eventParms[0]);
  const int32_t b = int32_t(es->eventParms[1]);
  if (a < 1 || a > 511 || b < 1 || b > 511) return;
  const SoundAlias* aliasA = CG_PickCachedSoundAlias(a, 0);
  const SoundAlias* aliasB = CG_PickCachedSoundAlias(b, 0);
  if (!aliasA || !aliasB) return;
  const float f = cgs().frameInterpolation;
  // Blend sits at byte 0 and volume at byte 4. Halfway from 0.2 to 0.6 the blend is 0.4; each run
  // passes fresh values to the sound system.
  const float blend = lerp(block<float>(cent->currentState, 0), block<float>(*es, 0), f);
  const float volume = lerp(block<float>(cent->currentState, 4), block<float>(*es, 4), f);
  SND_PlayBlendedSoundAlias(aliasA, aliasB, blend, volume, 1.0f, num, cent->lerpOrigin, 0, 1);
}

// Type data layout: bytes 0 to 2 colour, 3 exponent, then floats for intensity at 4, radius at 8,
// outer cosine at 12 and inner cosine at 16, with flags at 20.
void CG_PrimaryLight(int32_t, ClientEntity* cent) {
  const int32_t num = entityNumOf(cent);
  if (num < 0) return;
  const EntityState* next = nextOf(cent, num);
  const EntityState& cur = cent->currentState;
  const int32_t index = next->index;
  // A light the map does not have (or past the changed-lights set) is
  // skipped.
  if (index >= PRIMARY_LIGHT_SLOTS || index >= CG_GetPrimaryLightCount()) return;
  const CgPrimaryLightDef* def = CG_GetPrimaryLightDef(index);
  CgPrimaryLightRuntime* light = CG_GetPrimaryLightRuntime(index);
  if (!def || !light || CG_IsPrimaryLightScriptDriven(index)) return;
  const float f = cgs().frameInterpolation;
  // Kept for the comparison at the end, since the runtime light is overwritten field by field.
  const CgPrimaryLightRuntime before = *light;
  const float intensityCur = block<float>(cur, 4);
  const float intensityNext = block<float>(*next, 4);
  // Colour is multiplied by intensity before blending. From byte 255 at intensity 2 to byte 0, a
  // quarter of the way gives 1.5.
  for (int32_t i = 0; i < 3; ++i)
    light->color[i] = lerp(float(cur.typeData[i]) / 255.0f * intensityCur,
                           float(next->typeData[i]) / 255.0f * intensityNext, f);
  // coneLimit is a cosine against the map direction. At 1 or more no turning is allowed and the
  // direction is left alone.
  if (def->coneLimit < 1.0f) {
    // Each angle trajectory is evaluated at its own snapshot's time; without a snapshot the
    // client's time stands in.
    const int32_t t0 = cgs().prevSnap ? int32_t(cgs().prevSnap->serverTime) : cgs().time;
    const int32_t t1 = cgs().snap ? int32_t(cgs().snap->serverTime) : cgs().time;
    float a[3], b[3], angles[3];
    BG_EvaluateTrajectory(&cur.apos, t0, a);
    BG_EvaluateTrajectory(&next->apos, t1, b);
    for (int32_t i = 0; i < 3; ++i) angles[i] = a[i] + shortWay(b[i] - a[i]) * f;
    Axis axis;
    AnglesToAxis(angles, axis);
    // The light shines against the forward axis of its angles.
    float dir[3] = {-axis[0][0], -axis[0][1], -axis[0][2]};
    // Two unit vectors have a dot product of at least -1, so a limit of -1 or less needs no
    // clamping.
    if (def->coneLimit > -1.0f) {
      const float* D = def->direction;
      const float c = def->coneLimit;
      const float d = dir[0] * D[0] + dir[1] * D[1] + dir[2] * D[2];
      if (d < c) {
        // The squared length of the part of dir at right angles to the map direction.
        const float rest = 1.0f - d * d;
        // Opposite the map direction there is no way round: keep the map's.
        if (rest < 1e-6f) {
          copy3(dir, D);
        } else {
          // Moves the direction back onto the cone's edge at unit length. With c = 0.8 and d =
          // 0.6, s is 0.75: the sideways part shrinks from 0.8 to 0.6, and 0.64 + 0.36 = 1.
          const float s = std::sqrt((1.0f - c * c) / rest);
          for (int32_t i = 0; i < 3; ++i) dir[i] = D[i] * c + (dir[i] - D[i] * d) * s;
        }
      }
    }
    copy3(light->direction, dir);
  }
  if (def->maxTravel > 0.0f) {
    float origin[3];
    // Blends the trajectory bases directly, without evaluating the position trajectory at a time.
    for (int32_t i = 0; i < 3; ++i) origin[i] = lerp(cur.pos.trBase[i], next->pos.trBase[i], f);
    float off[3], len2 = 0.0f;
    for (int32_t i = 0; i < 3; ++i) {
      off[i] = origin[i] - def->origin[i];
      len2 += off[i] * off[i];
    }
    // len2 exceeds a positive square here, so the division is sound. An offset of 250 with a limit
    // of 100 is scaled by 0.4.
    if (len2 > def->maxTravel * def->maxTravel) {
      const float s = def->maxTravel / std::sqrt(len2);
      for (int32_t i = 0; i < 3; ++i) origin[i] = def->origin[i] + off[i] * s;
    }
    copy3(light->origin, origin);
  }
  light->radius = lerp(block<float>(cur, 8), block<float>(*next, 8), f);
  light->cosOuter = lerp(block<float>(cur, 12), block<float>(*next, 12), f);
  light->cosInner = lerp(block<float>(cur, 16), block<float>(*next, 16), f);
  // The cast drops the fraction: a quarter of the way from 10 to 20 is 12.5 and gives 12.
  light->exponent = int32_t(float(cur.typeData[3]) + (float(next->typeData[3]) - float(cur.typeData[3])) * f);
  // Flags cannot be blended, so any progress past the current state takes the next ones.
  light->flags = f > 0.0f ? next->typeData[20] : cur.typeData[20];
  // Only direction, origin, radius and outer cone count. A change of colour, inner cone, exponent
  // or flags alone marks nothing.
  const bool changed = std::memcmp(before.direction, light->direction, sizeof(before.direction)) != 0 ||
                       std::memcmp(before.origin, light->origin, sizeof(before.origin)) != 0 ||
                       before.radius != light->radius || before.cosOuter != light->cosOuter;
  if (changed) CG_MarkPrimaryLightChanged(index);
}

float CG_GetTurretBarrelAngle(int32_t entityNum) {
  return entityNum >= 0 && entityNum < int32_t(MAX_GENTITIES) ? types.barrel[entityNum] : 0.0f;
}
void CG_SetTurretBarrelAngle(int32_t entityNum, float angle) {
  if (entityNum >= 0 && entityNum < int32_t(MAX_GENTITIES)) types.barrel[entityNum] = angle;
}

// Must run before anything uses the turret's angles or bones: it writes the blended angles, the
// barrel angle and the bone cache that posing relies on.
void CG_UpdateTurretPose(int32_t entityNum) {
  ClientEntity* cent = CG_GetEntity(entityNum);
  CgEntityTransitionState* ts = CG_GetTransitionState(entityNum);
  if (!cent || !ts) return;
  const EntityState& next = ts->nextState;
  ts->turretState = 0;
  if (next.eFlags & EF_TURRET_OR_VEHICLE_WEAPON) ts->lightingMarker = 0;
  const float f = cgs().frameInterpolation;
  // Two angles, at bytes 0 and 4, each blended the short way round.
  for (int32_t i = 0; i < 2; ++i) {
    const float a = block<float>(cent->currentState, 4 * i);
    const float b = block<float>(next, 4 * i);
    ts->turretAngles[i] = a + shortWay(b - a) * f;
  }
  CgEventWeaponInfo info{};
  if (CG_GetEventWeaponInfo(next.weapon, next.weaponAltMode != 0, &info) && info.spinningBarrel) {
    // Milliseconds times 0.36 is 360 degrees a second, so the speed counts turns per second at
    // full spin. 16 ms at fraction 0.5 and speed 10 add 28.8 degrees.
    float angle = types.barrel[entityNum] +
                  float(cgs().frameTime) * CG_GetTurretSpinFraction(cent) * 0.36f * info.barrelSpinSpeed;
    // fmod keeps the sign, so a backward spin to -30 needs the correction to 330.
    angle = std::fmod(angle, 360.0f);
    if (angle < 0.0f) angle += 360.0f;
    // Adding 360 to a tiny negative value can round to exactly 360; this keeps the range half open
    // and also turns NaN into 0.
    if (!(angle < 360.0f)) angle = 0.0f;
    types.barrel[entityNum] = angle;
  }
  for (int32_t i = 0; i < 5; ++i)
    if (ts->turretBones[i] == BONE_NOT_LOOKED_UP) {
      const int32_t bone = CG_FindModelBone(entityNum, TURRET_BONES[i]);
      // An index of 254 or more would collide with the two marks, so it is stored as no bone.
      // Either result ends the search until the slot holds 254 again.
      ts->turretBones[i] = bone >= 0 && bone < BONE_NOT_LOOKED_UP ? uint8_t(bone) : BONE_NONE;
    }
}

void CG_Turret(int32_t localClientNum, ClientEntity* cent, bool addToSceneFlag) {
  const int32_t num = entityNumOf(cent);
  if (num < 0 || !hasModel(num, localClientNum)) return;
  const EntityState* es = nextOf(cent, num);
  CG_UpdateTurretPose(num);
  CgEventWeaponInfo info{};
  // Without weapon information the barrel mode falls back to 0.
  const int32_t barrelMode = CG_GetEventWeaponInfo(es->weapon, es->weaponAltMode != 0, &info) ? info.barrelMode : 0;
  CG_TurretSoundsAndFlash(localClientNum, cent, barrelMode);
  // In the player's own turret view the model, its aim and its laser are skipped; sounds, flash
  // and the HUD record still run.
  if (!CG_PlayerInTurretView(localClientNum, num)) {
    CG_AimTurretAtPlayer(localClientNum, cent);
    raisedOrigin(cent, num, 32.0f);
    if (addToSceneFlag) {
      // The aim is posed, or its values kept for the renderer's pose, here
      // where its angles live.
      CG_PoseControlledModel(localClientNum, num);
      addToScene(localClientNum, cent, num, TURRET_RENDER_FLAG);
    }
    if (es->eFlags & EF_LASER) CG_RegisterEntityLaser(localClientNum, num);
  }
  CG_HudTurretRecord(localClientNum, num);
}

// Types 1, 4, 10, 12 and 14 and the event types fall to the default and do nothing here. A new
// handler needs a case in this switch to be reached.
void CG_AddEntityOfType(int32_t localClientNum, ClientEntity* cent, bool addToSceneFlag, bool relink) {
  const int32_t num = entityNumOf(cent);
  if (num < 0) return;
  const EntityState* es = nextOf(cent, num);
  switch (es->eType) {
    case 0:
      CG_General(localClientNum, cent, addToSceneFlag);
      break;
    case 2:
      CG_Item(localClientNum, cent, addToSceneFlag);
      break;
    case 3:
      // The missile the mech suit tracks is drawn by the suit.
      if (!CG_IsMechTrackedMissile(localClientNum, num)) CG_Missile(localClientNum, cent, addToSceneFlag);
      break;
    case 5:
      CG_ScriptMover(localClientNum, cent, addToSceneFlag, relink);
      break;
    case 6:
      CG_SoundBlend(localClientNum, cent);
      break;
    case 7:
      CG_PrimaryLight(localClientNum, cent);
      break;
    case 8:
      CG_Turret(localClientNum, cent, addToSceneFlag);
      break;
    // Vehicles and vehicle corpses share one handler, as do actors and actor corpses below.
    case 9:
    case 11:
      CG_RunVehicleHandler(localClientNum, cent, addToSceneFlag, relink);
      break;
    case 13:
    case 15:
      CG_Actor(localClientNum, cent, addToSceneFlag);
      break;
    default:
      break;
  }
}
