// The laser table, the frame's laser requests and the laser drawing.
#include "cgame/cg_lasers.h"

#include <cmath>
#include <cstring>

#include "anim/dobj.h"
#include "anim/dobj_bones.h"
#include "anim/dobj_pool.h"
#include "anim/dobj_skel.h"
#include "bgame/bg_weapons.h"
#include "bgame/bg_weapon_sounds.h"
#include "bgame/bg_public.h"
#include "cgame/cg_actors.h"
#include "cgame/cg_entities.h"
#include "cgame/cg_event_services.h"
#include "cgame/cg_frame_services.h"
#include "cgame/cg_motiontracker.h"
#include "cgame/cg_public.h"
#include "cgame/cg_snapshot.h"
#include "cgame/cg_tags.h"
#include "cgame/cg_vehicle_hud.h"
#include "collision/cm_public.h"
#include "core/com_dvars.h"
#include "core/dvars/dvar.h"
#include "core/hook_records.h"
#include "core/math/math_angles.h"
#include "core/math/math_matrix.h"
#include "core/math/math_quat.h"
#include "core/math/math_vector.h"
#include "database/db_asset_types.h"
#include "database/db_lookup.h"
#include "effects/fx_public.h"
#include "script/scr_stringlist.h"

namespace {

// Draws laser beams, each with an optional end effect and light strip. CG_RegisterLasers fills the
// table at map start; each frame CG_ClearEntityLasers empties the request list,
// CG_RegisterEntityLaser adds to it and CG_DrawEntityLasers walks it. The entity path and the view
// weapon's path both pick a definition, test night vision, find a bone to start from and trace
// forward, while CG_DrawLaserBetween is given both ends and runs no trace. All of them end in
// queueBeam, playEndEffect and addLightStrip, and share the one static record of table, requests
// and strips.
constexpr uint8_t PLAYER_TYPE = 1;
constexpr uint8_t ACTOR_TYPE = 13;
constexpr int32_t FRIENDLY_TEAM = 2;
constexpr uint32_t PS3_NIGHT_VISION = 1u << 14;
// The beam's width grows by this share of the viewer distance times the
// laser's growth value.
constexpr float WIDTH_GROWTH_SCALE = 0.01f;

// The laser index is copied when the request is made, so drawing uses that value even if the
// entity's state changes in between.
struct FrameLaser {
  int16_t entityNum;
  uint16_t laserIndex;
};

struct Lasers {
  const LaserDef* table[CG_MAX_LASERS];
  FrameLaser frame[CG_MAX_FRAME_LASERS];
  int32_t frameCount;
  CgLaserLightStrip strips[CG_MAX_FRAME_LASERS];
  int32_t stripCount;
  CgLaserTrace trace;
};
Lasers lasers;

void trace(TraceResult* r, const float* start, const float* end, int32_t ignore, uint32_t mask) {
  if (lasers.trace)
    lasers.trace(r, start, end, ignore, mask);
  else
    CG_TraceLine(r, start, end, ignore, mask);
}

// Asks about the local viewer's predicted state, not about the laser's owner; without client state
// night vision counts as off.
bool nightVisionOn(int32_t lc) {
  const ClientGameState* cgs = CG_GetClientGameState(lc);
  return cgs && (cgs->predictedPlayerState.otherFlags & PS3_NIGHT_VISION);
}

bool paused() { return com_dvars.cl_paused && com_dvars.cl_paused->current.integer != 0; }

// Pointer distance from entity 0, so the entity must lie in that same array. Null gives -1, which
// the trace then gets as the entity to ignore.
int32_t entityNumOf(const ClientEntity* cent) { return cent ? int32_t(cent - CG_GetEntity(0)) : -1; }
int32_t localPlayerNum(int32_t lc) {
  const ClientGameState* cgs = CG_GetClientGameState(lc);
  return cgs ? cgs->clientNum : 0;
}

// The light decision of a laser: false when the laser is to be skipped.
bool laserShown(int32_t lc, const LaserDef* laser, bool* light) {
  const bool nv = nightVisionOn(lc);
  // Returns before writing the light flag, so callers set it to false beforehand.
  if (laser->nightVisionOnly && !nv) return false;
  *light = laser->lightStrip && (!laser->lightNightVisionOnly || nv);
  return true;
}

// Both ends share one colour, the laser's colour times its scale per channel; only width and alpha
// differ along the beam.
void queueBeam(const LaserDef* laser, const float* start, const float* end, float startWidth, float endWidth,
               float endAlpha) {
  FxBeam beam{};
  beam.kind = FX_BEAM_KIND_BEAM;
  Vec3Copy(start, beam.start);
  Vec3Copy(end, beam.end);
  beam.width = startWidth;
  beam.endWidth = endWidth;
  beam.material = laser->material;
  beam.segmentCount = 1;
  beam.texOffset = laser->beamValue;
  beam.rounded = laser->beamFlags;
  for (int32_t i = 0; i < 3; ++i) {
    beam.colors[0][i] = laser->color[i] * laser->colorScale[i];
    beam.colors[1][i] = beam.colors[0][i];
  }
  beam.colors[0][3] = 1.0f;
  // Callers pass 1 minus the travelled share of the range: a hit at a quarter of the range ends at
  // alpha 0.75, and a beam of full range fades to 0.
  beam.colors[1][3] = endAlpha;
  FX_AddBeam(&beam);
}

void addLightStrip(const LaserDef* laser, const float* origin, const float* dir, float from, float to,
                   float widthFactor) {
  // A short strip is widened about its centre to 4 units: 10 to 11 becomes 8.5 to 12.5. This also
  // repairs an end that the pull-back moved before the start: 5 to -1 becomes 0 to 4.
  if (to - from < CG_LASER_MIN_LIGHT_STRIP) {
    const float centre = (from + to) * 0.5f;
    from = centre - CG_LASER_MIN_LIGHT_STRIP * 0.5f;
    to = centre + CG_LASER_MIN_LIGHT_STRIP * 0.5f;
  }
  CgLaserLightStrip strip{};
  Vec3Mad(origin, from, dir, strip.start);
  Vec3Mad(origin, to, dir, strip.end);
  strip.width = widthFactor * laser->lightWidthScale;
  for (int32_t i = 0; i < 3; ++i) strip.color[i] = laser->lightColor[i] * laser->lightColorScale[i];
  strip.lightDef = laser->lightDef;
  // The strips live until the next frame's clear; one per listed laser
  // and the view's (further ones are dropped).
  if (lasers.stripCount >= CG_MAX_FRAME_LASERS) return;
  lasers.strips[lasers.stripCount] = strip;
  // Hands over the address of the stored slot, not of the local copy, which is gone when this
  // function returns.
  FX_AddLightStrip(&lasers.strips[lasers.stripCount++]);
}

void playEndEffect(int32_t lc, const LaserDef* laser, const float* end, const float* dir) {
  if (!laser->endEffect || paused()) return;
  float axis[3][3];
  Vec3Copy(dir, axis[0]);
  // The effect's forward axis is the beam's direction; the other two are merely perpendicular to
  // it, so the roll about the beam carries no meaning. The direction has to be of unit length for
  // a proper axis.
  PerpendicularVector(axis[0], axis[1]);
  Vec3Cross(axis[0], axis[1], axis[2]);
  const ClientGameState* cgs = CG_GetClientGameState(lc);
  FX_PlayOrientedEffect(lc, laser->endEffect, cgs ? cgs->time : 0, end, axis);
}

// The bone's world origin and axis on the entity's model.
bool boneWorld(const ClientEntity* cent, DObj* obj, uint8_t bone, float* origin, float (*axis)[3]) {
  CgModelPose pose;
  // The pose uses the interpolated origin and angles, so the beam starts where the entity stands
  // this frame and not at its last snapshot position.
  std::memcpy(pose.origin, cent->lerpOrigin, sizeof(pose.origin));
  AnglesToAxis(cent->lerpAngles, pose.axis);
  return CG_DObjGetBoneWorldMatrix(&pose, obj, bone, axis, origin);
}

// Gives 0 for a null or empty name and before the string table exists; CG_GetLaserOrigin's lookups
// treat 0 as a tag that is not found.
uint32_t findName(const char* name) { return name && name[0] && ScrString_IsInitialized() ? ScrString_Find(name) : 0; }

}  // namespace

void CG_SetLaserTrace(CgLaserTrace t) { lasers.trace = t; }

namespace {
const HookRecordRegistration CG_SET_LASER_TRACE_RECORD{
    "CG_SetLaserTrace", [] { return hookRecord(&lasers.trace); },
    HOOK_POINTER(decltype(lasers.trace), trace, HOOK_USE_SEAM)};
}  // namespace

void CG_RegisterLasers() {
  // Cleared first so that a slot whose configstring is empty on this map does not keep a pointer
  // from the map before.
  std::memset(lasers.table, 0, sizeof(lasers.table));
  // Entry 0 is the zone's default laser itself (none when the zones carry
  // none: entities then draw no default laser).
  lasers.table[0] = static_cast<const LaserDef*>(DB_FindAssetHeader(ASSET_TYPE_LASER, "defaultlaser", false).data);
  for (int32_t i = 1; i < CG_MAX_LASERS; ++i) {
    // Entry 0 has no configstring, hence the shift by one: entry 1 reads 5377 and entry 31 reads
    // 5407.
    const char* name = CG_GetConfigString(CS_LASERS + i - 1);
    if (name && name[0])
      lasers.table[i] = static_cast<const LaserDef*>(DB_FindAssetHeader(ASSET_TYPE_LASER, name, true).data);
  }
}

const LaserDef* CG_GetLaser(int32_t index) {
  return index >= 0 && index < CG_MAX_LASERS ? lasers.table[index] : nullptr;
}

void CG_SetLaser(int32_t index, const LaserDef* laser) {
  if (index >= 0 && index < CG_MAX_LASERS) lasers.table[index] = laser;
}

// Only the counts go back to 0; old entries are overwritten as new ones arrive. Strip slots are
// reused from here on, so this must come before the frame's first request or beam.
void CG_ClearEntityLasers() {
  lasers.frameCount = 0;
  lasers.stripCount = 0;
}

void CG_RegisterEntityLaser(int32_t, int32_t entityNum) {
  const ClientEntity* cent = CG_GetEntity(entityNum);
  // Requests past the 96th are dropped without notice.
  if (!cent || lasers.frameCount >= CG_MAX_FRAME_LASERS) return;
  lasers.frame[lasers.frameCount++] = {int16_t(entityNum), cent->nextState.laserIndex};
}

int32_t CG_GetFrameLaserCount() { return lasers.frameCount; }

// The array returned is the live one, so its contents hold only until the next clear and the
// strips added after it.
int32_t CG_GetFrameLightStrips(const CgLaserLightStrip** out) {
  if (out) *out = lasers.strips;
  return lasers.stripCount;
}

const LaserDef* CG_GetLaserDef(int32_t lc, const ClientEntity* cent, uint32_t laserIndex) {
  // The state's index is 16 bits wide; the table has 32 entries.
  const LaserDef* laser = CG_GetLaser(int32_t(laserIndex));
  // Without an alternative laser or an entity to judge by, the table's laser is final.
  if (!laser || !laser->altLaser || !cent) return laser;
  const uint8_t type = cent->nextState.eType;
  const int32_t num = entityNumOf(cent);
  if (type == PLAYER_TYPE && num == localPlayerNum(lc)) return laser->altLaser;
  if (type == ACTOR_TYPE) {
    int32_t sentient = -1;
    int32_t team = 0;
    // A failed team query leaves the actor with the normal laser, as does any team other than 2.
    if (CG_GetActorTeam(num, &sentient, &team) && team == FRIENDLY_TEAM) return laser->altLaser;
  }
  return laser;
}

// Finds the bone the beam leaves from and gives its world origin and axis. False means that no tag
// was found or that the bone had no matrix, and the callers then draw nothing.
bool CG_GetLaserOrigin(const PlayerState* ps, const ClientEntity* cent, DObj* obj, const char* tagName,
                       float* origin, float (*axis)[3]) {
  if (!cent || !obj) return false;
  // A player state selects the view model, its absence the world model; the tag is then sought in
  // the part of the DObj that is this weapon.
  const uint32_t weapon = cent->nextState.weapon;
  const bool alt = cent->nextState.weaponAltMode != 0;
  const XModel* weaponModel = weapon ? (ps ? BG_GetWeaponViewModel(weapon, alt, 0)
                                           : BG_GetWeaponWorldModel(weapon, alt, cent->nextState.weaponModelIndex))
                                     : nullptr;
  // With no weapon, or a model that is not part of the DObj, the slot is -1 and the weapon lookups
  // fail, leaving the searches over the whole object.
  const int32_t slot = weaponModel ? DObjGetModelIndex(obj, weaponModel) : -1;
  const uint32_t laserTag = findName(tagName);
  const uint32_t tagLaser = findName("tag_laser");
  const uint32_t tagFlash = findName("tag_flash");
  uint8_t bone = DOBJ_BONE_NONE;
  auto inWeapon = [&](uint32_t name) {
    bone = DOBJ_BONE_NONE;
    return slot >= 0 && name && DObjGetBoneIndexFromModel(obj, name, slot, &bone);
  };
  auto inModel = [&](uint32_t name) {
    bone = DOBJ_BONE_NONE;
    return name && DObjGetBoneIndex(obj, name, &bone);
  };
  // The first match wins and leaves its index in bone, so the order is the priority: the laser's
  // own tag, tag_laser and tag_flash in the weapon, then the whole object. Only turrets have the
  // laser's own tag sought outside the weapon model.
  const bool found = inWeapon(laserTag) || inWeapon(tagLaser) || inWeapon(tagFlash) ||
                     (cent->nextState.eType == CG_ET_TURRET && inModel(laserTag)) || inModel(tagLaser) ||
                     inModel(tagFlash);
  return found && boneWorld(cent, obj, bone, origin, axis);
}

void CG_DrawLaser(int32_t lc, const PlayerState* ps, const ClientEntity* cent, const float* start,
                  const float (*axis)[3], const float* viewOrigin, bool light, const LaserDef* laser, float range) {
  if (!laser) return;
  // The caller's range counts only if the laser allows it and it is not 0; CG_DrawEntityLasers
  // passes 0 and so gets the laser's own range.
  if (!(laser->rangeFromCaller && range != 0.0f)) range = laser->range;
  float end[3];
  Vec3Mad(start, range, axis[0], end);
  TraceResult tr{};
  // Preset to a full-length miss, so the result reads as no hit unless the trace shortens it.
  tr.fraction = 1.0f;
  trace(&tr, start, end, entityNumOf(cent), ps ? CG_LASER_VIEW_MASK : CG_LASER_MASK);
  // A start inside solid matter, such as a muzzle pushed into a wall, draws nothing at all.
  if (tr.startSolid) return;
  const float hit = tr.fraction * range;
  float beamEnd[3];
  // The beam stops short of the surface by the pull-back; with a range of 1000, a fraction of 0.25
  // and a pull-back of 2 it ends at 248.
  Vec3Mad(start, hit - laser->endPullBack, axis[0], beamEnd);
  // Keeps a distant beam visible: a growth value of 2 seen from 100 units gives 1 + 100 * 2 * 0.01
  // = 3, so the far end is three times as wide. The near end keeps its plain width.
  const float growth = 1.0f + Vec3Distance(viewOrigin, beamEnd) * laser->widthGrowth * WIDTH_GROWTH_SCALE;
  queueBeam(laser, start, beamEnd, laser->beamWidth, laser->beamWidth * growth, 1.0f - tr.fraction);
  playEndEffect(lc, laser, beamEnd, axis[0]);
  if (light) {
    float to = hit - laser->lightEndPullBack;
    // One matching content bit of the surface hit is enough to lengthen the strip.
    if (tr.contents & CG_LASER_EXTRA_LIGHT_CONTENTS) to += laser->extraLightDistance;
    addLightStrip(laser, start, axis[0], laser->lightStart, to, growth);
  }
}

void CG_DrawEntityLasers(int32_t lc) {
  const int32_t player = localPlayerNum(lc);
  for (int32_t i = 0; i < lasers.frameCount; ++i) {
    const FrameLaser& f = lasers.frame[i];
    // The local player's own laser comes from CG_DrawViewLaser; drawing it here as well would show
    // it twice.
    if (f.entityNum == player) continue;
    const ClientEntity* cent = CG_GetEntity(f.entityNum);
    if (!cent) continue;
    const LaserDef* laser = CG_GetLaserDef(lc, cent, f.laserIndex);
    if (!laser) continue;
    const uint8_t type = cent->nextState.eType;
    // A restricted laser is left out for players and actors but still drawn for other entity
    // types, such as turrets.
    if (laser->ownerRestricted && (type == PLAYER_TYPE || type == ACTOR_TYPE)) continue;
    bool light = false;
    if (!laserShown(lc, laser, &light)) continue;
    DObj* obj = Com_GetClientDObj(f.entityNum, lc);
    float origin[3];
    float axis[3][3];
    const char* tag = laser->tag ? ScrString_GetText(laser->tag) : nullptr;
    const ClientGameState* cgs = CG_GetClientGameState(lc);
    // Without client state the laser's own start serves as the viewpoint, so the width then grows
    // with the beam's length.
    if (obj && CG_GetLaserOrigin(nullptr, cent, obj, tag, origin, axis))
      CG_DrawLaser(lc, nullptr, cent, origin, axis, cgs ? cgs->refdef.origin : origin, light, laser, 0.0f);
  }
}

void CG_DrawViewLaser(int32_t lc, const PlayerState* ps, const ClientEntity* cent, DObj* obj,
                      const float* viewOrigin, uint32_t laserIndex, float range) {
  const LaserDef* laser = CG_GetLaserDef(lc, cent, laserIndex);
  if (!laser || !ps) return;
  bool light = false;
  if (!laserShown(lc, laser, &light)) return;
  float origin[3];
  float axis[3][3];
  const char* tag = laser->tag ? ScrString_GetText(laser->tag) : nullptr;
  if (!CG_GetLaserOrigin(ps, cent, obj, tag, origin, axis)) return;
  // No beam while the tag is lower than the player's origin: with the player at height 100, a tag
  // at 95 draws nothing.
  if (ps->origin[2] > origin[2]) return;
  CG_DrawLaser(lc, ps, cent, origin, axis, viewOrigin, light, laser, range);
}

void CG_DrawLaserBetween(int32_t lc, const float* start, const float* end, int32_t, const LaserDef* laser,
                         bool light) {
  if (!laser) return;
  float dir[3];
  Vec3Sub(end, start, dir);
  float length = Vec3Normalize(dir);
  // Written as a negation so that a NaN length is rejected along with two equal points, which have
  // no direction.
  if (!(length > 0.0f)) return;
  const float range = laser->range;
  // A distant end is cut to the laser's range. With a range of 1000, a length of 250 gives
  // fraction 0.25 and end alpha 0.75, while 1500 becomes 1000 with fraction 1 and alpha 0.
  if (length > range) length = range;
  float fraction = range > 0.0f ? length / range : 1.0f;
  if (fraction < 0.0f) fraction = 0.0f;
  if (fraction > 1.0f) fraction = 1.0f;
  float beamEnd[3];
  Vec3Mad(start, length - laser->endPullBack, dir, beamEnd);
  const ClientGameState* cgs = CG_GetClientGameState(lc);
  const float* viewOrigin = cgs ? cgs->refdef.origin : start;
  const float growth = 1.0f + Vec3Distance(viewOrigin, beamEnd) * laser->widthGrowth * WIDTH_GROWTH_SCALE;
  queueBeam(laser, start, beamEnd, laser->beamWidth, laser->beamWidth * growth, 1.0f - fraction);
  // A beam that used up its range stops in mid-air, so it gets no end effect.
  if (fraction < 1.0f) playEndEffect(lc, laser, beamEnd, dir);
  if (light && laser->lightStrip)
    addLightStrip(laser, start, dir, laser->lightStart, length - laser->lightEndPullBack, growth);
}

void CG_DrawWeaponLaser(int32_t lc, const float* start, const float* end, int32_t ownerNum, uint32_t weapon,
                        bool alternate) {
  const WeaponDef* def = BG_GetWeaponDef(weapon, alternate);
  const LaserDef* laser = def ? BG_ReadWeaponDefRaw<const LaserDef*>(def, WEAPON_FIELD_LASER) : nullptr;
  // Reached for an unknown weapon as well as for one without a laser. If entry 0 is null too,
  // CG_DrawLaserBetween returns at once.
  if (!laser) laser = CG_GetLaser(0);
  CG_DrawLaserBetween(lc, start, end, ownerNum, laser, true);
}

// The laser code does not read it; it is registered with the others.
void CG_RegisterLaserDvars() { Dvar_RegisterBool("laserDebug", false, 4); }

void CG_ClearFrameLasers(int32_t) { CG_ClearEntityLasers(); }

// The frame's 2D pass over the world: the motion tracker when it runs, the
// entity lasers and the vehicle HUD. (The actors' overhead icons are the
// 3D pass's: CG_DrawHudIn3DPass.)
void CG_DrawMotionTrackerAndLasers(int32_t localClientNum) {
  if (CG_MotionTrackerIsActive(localClientNum)) CG_MotionTrackerDraw(localClientNum);
  // Reads the requests made since the last clear and does not remove them, so a second call in the
  // same frame would queue the beams again.
  CG_DrawEntityLasers(localClientNum);
  CG_DrawVehicleHud(localClientNum);
}
