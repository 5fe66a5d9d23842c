// The vehicle script methods of the turret, the weapon, the occupants, the
// direct control of physics vehicles, the plane's overrides and the
// per-type values of the jetbike, hover craft and diveboat. Every failure
// is a script error without text; where a value is stored before its test,
// the stored fallback is what a script running with errors off sees.
#include "vehicle/veh_script_control.h"

#include <cmath>
#include <cstring>

#include "anim/xmodel.h"
#include "bgame/bg_helpers.h"
#include "bgame/bg_player_state.h"
#include "bgame/bg_weapon_queries.h"
#include "bgame/bg_weapons.h"
#include "core/math/math_angles.h"
#include "core/math/math_quat.h"
#include "core/math/math_vector.h"
#include "database/records/db_records.h"
#include "game/builtins/scr_builtins.h"
#include "game/g_combat.h"
#include "game/g_entity.h"
#include "game/g_events.h"
#include "game/g_models.h"
#include "game/g_public.h"
#include "game/g_random.h"
#include "game/g_spawn.h"
#include "game/g_traces.h"
#include "script/scr_const_strings.h"
#include "script/scr_stack.h"
#include "script/scr_vm.h"
#include "vehicle/veh_contact.h"
#include "vehicle/veh_craft.h"
#include "vehicle/veh_def.h"
#include "vehicle/veh_dvars.h"
#include "vehicle/veh_local.h"
#include "vehicle/veh_occupants.h"
#include "vehicle/veh_physveh.h"
#include "vehicle/veh_public.h"
#include "vehicle/veh_script_methods.h"

namespace {

// The handlers here resolve a script entity reference to a vehicle, its physics vehicle or its
// per-type state, then read arguments from the script stack and store a value, act on the vehicle
// or push a result. When the resolving helpers return null, the handler leaves without pushing
// anything. The turret setters, fireWeapon and isTurretReady share state on the vehicle: the
// target fields steer fireShot, and the cooldown a shot leaves behind decides readiness. Speeds
// and impulses come from scripts in miles per hour and are scaled before they reach the physics.
// The table at the end pairs the handlers with the ids they are registered under.
constexpr float MPH_TO_UNITS = PHYSVEH_MPH_TO_IPS;
// Byte offsets into the vehicle definition, read through defFloat. canTurretAimAt negates the
// right and up limits, so all four are taken as positive magnitudes in degrees, with positive yaw
// to the left and positive pitch downwards.
constexpr size_t DEF_TURRET_YAW_LEFT = 1400;
constexpr size_t DEF_TURRET_YAW_RIGHT = 1404;
constexpr size_t DEF_TURRET_PITCH_UP = 1408;
constexpr size_t DEF_TURRET_PITCH_DOWN = 1412;
constexpr size_t DEF_THIRD_PERSON_EYE = 1336;  // three floats
// The float after the third-person eye offsets: the vehicle code hands it
// to scripts and reads it nowhere.
constexpr size_t DEF_SCRIPT_VALUE = 1348;
constexpr uint32_t SIGHT_MASK = 0x801;
constexpr uint32_t EFLAGS2_STEER_LEFT = 1u << 27;
constexpr uint32_t EFLAGS2_STEER_RIGHT = 1u << 26;
constexpr uint32_t CLIENT_HEAD_SWAY_FLAG = 0x1000000;
constexpr uint8_t EV_FIRE_WEAPON = 39;
constexpr uint8_t EV_FIRE_DUAL_A = 67;
constexpr uint8_t EV_FIRE_DUAL_B = 68;
// Ramp times up to this value count as no ramp at all, which keeps rampPower from dividing by
// zero.
constexpr float RAMP_MIN_TIME = 1.1920929e-7f;

// Argument indices start at zero, so given(1) needs at least two parameters on the stack.
bool given(uint32_t index) { return Scr_GetNumParam() > index; }
// Lets a script pass undefined to skip an optional argument and still give a later one. The count
// is tested first, so the type of an absent argument is not asked for.
bool defined(uint32_t index) { return given(index) && Scr_GetType(index) != VAR_UNDEFINED; }
float defFloat(const VehicleDef* def, size_t offset) { return VEH_DefRead<float>(def, offset); }
// Brings an angle in degrees into the range from -180 up to but not including 180. For 190, the
// floor of 190/360 + 0.5 is 1, so the result is -170; 180 itself becomes -180.
float wrap(float a) { return a - 360.0f * std::floor(a / 360.0f + 0.5f); }

// Fails with a script error unless the condition holds.
bool require(bool condition) {
  // Scr_Error may return to its caller, so the condition is handed back and callers must test it
  // before going on.
  if (!condition) Scr_Error();
  return condition;
}

Vehicle* vehicleOf(ScrEntRef self) {
  GameEntity* ent = VehScr_GetVehicleEnt(self);
  return ent ? ent->vehicle : nullptr;
}

// The vehicle's physics vehicle; a script error without one.
PhysVehicle* physicsOf(ScrEntRef self) {
  Vehicle* veh = vehicleOf(self);
  if (!veh) return nullptr;
  // After the error the null pointer is still returned, so callers test the result and do nothing
  // more.
  if (!veh->physVehicle) Scr_Error();
  return veh->physVehicle;
}

// A vehicle of the definition type, else a script error (null).
Vehicle* typedOf(ScrEntRef self, int32_t type) {
  Vehicle* veh = vehicleOf(self);
  if (!veh) return nullptr;
  const VehicleDef* def = VEH_DefOf(veh);
  // The per-type state accessors below rely on this test: a handler for one vehicle type must not
  // read the state of another.
  if (!def || def->type != type) {
    Scr_Error();
    return nullptr;
  }
  return veh;
}

JetbikeState* jetbikeOf(ScrEntRef self) {
  Vehicle* veh = typedOf(self, VEH_TYPE_JETBIKE);
  return veh ? VEH_JetbikeState(veh) : nullptr;
}
HoverState* hoverOf(ScrEntRef self) {
  Vehicle* veh = typedOf(self, VEH_TYPE_HOVER);
  return veh ? VEH_HoverState(veh) : nullptr;
}
DiveboatState* diveboatOf(ScrEntRef self) {
  Vehicle* veh = typedOf(self, VEH_TYPE_DIVEBOAT);
  return veh ? VEH_DiveboatState(veh) : nullptr;
}

// The world axes and origin of a bone at the entity's placement; false when
// the model has no such bone.
bool boneWorld(const GameEntity* ent, int32_t bone, Axis axes, float* origin) {
  return VEH_GetBoneWorldAxis(ent, bone, axes, origin);
}

// Argument 0 as a wheel of the definition (0..5), or -1 after an error.
int32_t parseWheelName(const VehicleDef* def) {
  // These three types are refused before argument 0 is read. Callers may take -1 to mean that the
  // error has already been raised and simply return.
  if (!def || def->type == VEH_TYPE_PLANE || def->type == VEH_TYPE_STATIC || def->type == VEH_TYPE_HELICOPTER) {
    Scr_Error();
    return -1;
  }
  // The position in this list is the wheel index used for wheelSurfaces and the physics wheel
  // query, so the order must not change.
  static constexpr const char* NAMES[] = {"front_left", "front_right", "back_left",
                                          "back_right", "middle_left", "middle_right"};
  const char* text = ScrString_GetText(Scr_GetConstString(0));
  int32_t wheel = -1;
  for (int32_t i = 0; i < 6; ++i)
    if (!std::strcmp(text, NAMES[i])) wheel = i;
  // A car has only the first four wheels. "middle_left" gives 4, which is an error for a car but a
  // valid wheel for the other accepted types.
  if (wheel < 0 || (def->type == VEH_TYPE_CAR && wheel >= 4)) {
    Scr_Error();
    return -1;
  }
  return wheel;
}

// A ramp of a hover power: a value 0..10 and an optional time.
void rampPower(float* power, float* target, float* rate) {
  // An out-of-range value or a negative time leaves all three fields as they were. NaN is refused
  // as well, because its comparisons are false.
  const float value = Scr_GetFloat(0);
  if (!require(value >= 0.0f && value <= 10.0f)) return;
  float time = 0.0f;
  if (given(1)) {
    time = Scr_GetFloat(1);
    if (!require(time >= 0.0f)) return;
  }
  // With a time, only target and rate are set and the current power stays: from 2 to 8 over 3 the
  // rate is 2. The rate has no sign, so the direction follows from target against power. Without a
  // time, power and target are set together, so no ramp is left running.
  if (time > RAMP_MIN_TIME) {
    *target = value;
    *rate = std::fabs(value - *power) / time;
  } else {
    *power = *target = value;
    *rate = 0.0f;
  }
}

// ---- occupants and identity ---------------------------------------------------------------

void linkPlayerUnattached(ScrEntRef self, uint32_t) {
  GameEntity* ent = VehScr_GetVehicleEnt(self);
  if (!ent) return;
  GameEntity* player = Scr_GetEntity(0);
  if (require(player != nullptr)) VEH_LinkPlayerUnattached(ent, player);
}

void unlinkPlayer(ScrEntRef self, uint32_t) {
  GameEntity* ent = VehScr_GetVehicleEnt(self);
  if (!ent) return;
  GameEntity* player = Scr_GetEntity(0);
  if (require(player != nullptr)) VEH_UnlinkPlayer(ent, player);
}

void getOwner(ScrEntRef self, uint32_t) {
  GameEntity* ent = VehScr_GetVehicleEnt(self);
  if (!ent) return;
  // An empty vehicle pushes nothing and raises no error.
  if (GameEntity* owner = VEH_GetOccupant(ent)) Scr_AddEntity(owner);
}

void makeCorpse(ScrEntRef self, uint32_t) {
  GameEntity* ent = VehScr_GetVehicleEnt(self);
  // An occupied vehicle is refused, so the occupant has to be out before the vehicle data is
  // freed.
  if (!ent || !require(VEH_GetOccupant(ent) == nullptr)) return;
  // Only the vehicle data goes; the entity lives on as the corpse. Both type fields must hold the
  // corpse type before G_CacheEntType runs, or the entity would be cached under its old type.
  VEH_FreeVehicle(ent);
  ent->eType = ET_VEHICLE_CORPSE;
  ent->s.eType = ET_VEHICLE_CORPSE;
  G_CacheEntType(ent);
  ScrString_SetText(&ent->classname, "script_vehicle_corpse");
  ScrString_SetText(&ent->codeClassname, "script_vehicle_corpse");
  // Sent last, so that a script waking on the notify finds the entity already typed and named as a
  // corpse.
  Scr_Notify(ent, scr_const.death, 0);
}

void setTeam(ScrEntRef self, uint32_t) {
  GameEntity* ent = VehScr_GetVehicleEnt(self);
  if (!ent) return;
  const int32_t team = G_GetTeamFromString(Scr_GetConstString(0));
  // A team string that maps to 0 leaves the team unchanged and raises no error here.
  if (team == 0) return;
  // The team is held twice, on the vehicle and in the entity's vehicle state, and the two must
  // stay equal.
  ent->vehicle->team = static_cast<uint32_t>(team);
  ent->vehState.team = static_cast<int32_t>(ent->vehicle->team);
}

void setStrings(ScrEntRef self, uint32_t) {
  Vehicle* veh = vehicleOf(self);
  if (!veh) return;
  // The first string is required and read as a plain string. The second is read as a localized
  // string, and when it is omitted the stored one is kept.
  ScrString_Set(&veh->scriptStrings[0], Scr_GetConstString(0));
  if (given(1)) ScrString_Set(&veh->scriptStrings[1], Scr_GetConstIString(1));
}

void usesPhysics(ScrEntRef self, uint32_t) {
  if (Vehicle* veh = vehicleOf(self)) Scr_AddInt(VEH_DefOf(veh)->phys.physicsEnabled);
}

void getThirdPersonEyeOffset(ScrEntRef self, uint32_t) {
  Vehicle* veh = vehicleOf(self);
  if (!veh) return;
  const VehicleDef* def = VEH_DefOf(veh);
  // The three floats lie four bytes apart, at 1336, 1340 and 1344.
  const float v[3] = {defFloat(def, DEF_THIRD_PERSON_EYE), defFloat(def, DEF_THIRD_PERSON_EYE + 4),
                      defFloat(def, DEF_THIRD_PERSON_EYE + 8)};
  Scr_AddVector(v);
}

void getDefValue(ScrEntRef self, uint32_t) {
  if (Vehicle* veh = vehicleOf(self)) Scr_AddFloat(defFloat(VEH_DefOf(veh), DEF_SCRIPT_VALUE));
}

void getWheelSurface(ScrEntRef self, uint32_t) {
  Vehicle* veh = vehicleOf(self);
  if (!veh) return;
  const int32_t wheel = parseWheelName(VEH_DefOf(veh));
  if (wheel < 0) return;
  // Surface 0 is reported as "none" without a lookup in the surface names.
  const uint32_t surface = veh->wheelSurfaces[wheel];
  Scr_AddString(surface ? BG_GetSurfaceTypeName(static_cast<int32_t>(surface)) : "none");
}

// ---- turret, look-at and weapon ----------------------------------------------------------

void isTurretReady(ScrEntRef self, uint32_t) {
  Vehicle* veh = vehicleOf(self);
  // The question is an error unless a player drives. fireWeapon loads the cooldown with the
  // weapon's fire time, and the turret is ready once it is zero or less.
  if (!veh || !require(veh->moveMode == VEH_MODE_PLAYER)) return;
  Scr_AddInt(veh->turretCooldown <= 0 ? 1 : 0);
}

void setTurretTargetPoint(ScrEntRef self, uint32_t) {
  GameEntity* ent = VehScr_GetVehicleEnt(self);
  if (!ent) return;
  Vehicle* veh = ent->vehicle;
  // Refused while a player drives, since his view aims the turret then, and refused for a vehicle
  // without health.
  if (!require(veh->moveMode != VEH_MODE_PLAYER) || !require(ent->health > 0)) return;
  veh->turretTargetActive = 1;
  // Point and entity targets exclude each other: setting a point drops the entity and its offset,
  // and setting an entity zeroes the point.
  veh->turretTargetEnt = VEH_NO_ENTITY;
  Scr_GetVector(0, veh->turretTargetPoint);
  std::memset(veh->turretTargetOffset, 0, sizeof(veh->turretTargetOffset));
}

void setTurretTargetEnt(ScrEntRef self, uint32_t) {
  GameEntity* ent = VehScr_GetVehicleEnt(self);
  // Unlike the point setter, this one has no test of the move mode, so it also works while a
  // player drives.
  if (!ent || !require(ent->health > 0)) return;
  Vehicle* veh = ent->vehicle;
  GameEntity* target = Scr_GetEntity(0);
  veh->turretTargetActive = 1;
  veh->turretTargetEnt = target ? static_cast<int32_t>(target->number) : VEH_NO_ENTITY;
  // The bit by which a freed target finds the vehicles that aim at it.
  if (target) target->flags |= VEH_ENT_FLAG_TURRET_TARGET;
  // An omitted offset is zeroed, so the offset of an earlier target doesn't carry over to the new
  // one.
  if (given(1)) Scr_GetVector(1, veh->turretTargetOffset);
  else std::memset(veh->turretTargetOffset, 0, sizeof(veh->turretTargetOffset));
  std::memset(veh->turretTargetPoint, 0, sizeof(veh->turretTargetPoint));
}

void clearTurretTarget(ScrEntRef self, uint32_t) {
  Vehicle* veh = vehicleOf(self);
  if (!veh) return;
  // A player's turret keeps aiming where he looks.
  if (veh->moveMode != VEH_MODE_PLAYER) veh->turretTargetActive = 0;
  // Entity, point and offset are cleared in every move mode; only the active flag depends on who
  // drives.
  veh->turretTargetEnt = VEH_NO_ENTITY;
  std::memset(veh->turretTargetPoint, 0, sizeof(veh->turretTargetPoint));
  std::memset(veh->turretTargetOffset, 0, sizeof(veh->turretTargetOffset));
}

// Pushes 1 or 0. The direction from the barrel to the point is turned into the frame of the turret
// base, its angles are held against the definition's limits, and if argument 1 asks for it a sight
// trace must also get through.
void canTurretAimAt(ScrEntRef self, uint32_t) {
  GameEntity* ent = VehScr_GetVehicleEnt(self);
  if (!ent) return;
  Vehicle* veh = ent->vehicle;
  const VehicleDef* def = VEH_DefOf(veh);
  float point[3];
  Scr_GetVector(0, point);
  const int32_t trace = given(1) ? Scr_GetInt(1) : 0;
  GameEntity* ignore = defined(2) ? Scr_GetEntity(2) : nullptr;
  Axis barrelAxes;
  float barrel[3];
  // The bone index is tested first, so a vehicle without a barrel tag gives an error and boneWorld
  // isn't called with a negative index.
  if (!require(veh->tagBones[VEH_TAG_BARREL] >= 0 && boneWorld(ent, veh->tagBones[VEH_TAG_BARREL], barrelAxes, barrel)))
    return;
  Axis base;
  float baseOrigin[3];
  // Without a usable turret base the limits are measured from the vehicle's own angles.
  if (veh->tagBones[VEH_TAG_TURRET_BASE] < 0 || !boneWorld(ent, veh->tagBones[VEH_TAG_TURRET_BASE], base, baseOrigin))
    AnglesToAxis(ent->currentAngles, base);
  float d[3] = {point[0] - barrel[0], point[1] - barrel[1], point[2] - barrel[2]};
  Vec3Normalize(d);
  float angles[3];
  VecToAngles(d, angles);
  Axis aim, rel;
  AnglesToAxis(angles, aim);
  // Each aim axis is projected on the three base axes by dot products, which gives the aim
  // relative to the base. With the base at yaw 90 and the point at yaw 120, the relative yaw is
  // 30.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) rel[i][j] = aim[i][0] * base[j][0] + aim[i][1] * base[j][1] + aim[i][2] * base[j][2];
  AxisToAngles(rel, angles);
  // The limits lie on both sides of zero, so an angle such as 350 must first become -10, or it
  // would fail against the positive limit.
  const float pitch = wrap(angles[0]), yaw = wrap(angles[1]);
  // With an up limit of 20, a pitch of -25 fails and -15 passes. An angle exactly on a limit still
  // counts as reachable.
  if (pitch < -defFloat(def, DEF_TURRET_PITCH_UP) || pitch > defFloat(def, DEF_TURRET_PITCH_DOWN) ||
      yaw < -defFloat(def, DEF_TURRET_YAW_RIGHT) || yaw > defFloat(def, DEF_TURRET_YAW_LEFT)) {
    Scr_AddInt(0);
    return;
  }
  if (!trace) {
    Scr_AddInt(1);
    return;
  }
  // The vehicle is passed through; a hit on the ignored entity does not
  // block.
  TraceResult tr;
  G_Trace(&tr, barrel, point, static_cast<int32_t>(ent->number), SIGHT_MASK);
  // A fraction of 1 means the trace reached the point. If the point lies inside an entity, that
  // entity would stop the trace itself, so scripts pass it as argument 2 to have it not count.
  const bool blocked = tr.fraction < 1.0f && !(ignore && Trace_GetEntityHitId(&tr) == ignore->number);
  Scr_AddInt(blocked ? 0 : 1);
}

void setWeapon(ScrEntRef self, uint32_t) {
  GameEntity* ent = VehScr_GetVehicleEnt(self);
  // The lookup result is stored unchecked here; fireWeapon is the one that refuses a weapon whose
  // low nine bits are zero.
  if (ent) ent->weapon = BG_FindWeaponByName(Scr_GetString(0));
}

// One shot from a flash tag.
void fireShot(GameEntity* ent, const WeaponFireParams& base, int32_t bone, bool single, bool firstSlot, int32_t type) {
  Vehicle* veh = ent->vehicle;
  const VehicleDef* def = VEH_DefOf(veh);
  Axis axes;
  float origin[3];
  // A bone that can't be placed means no shot, and the caller isn't told.
  if (!boneWorld(ent, bone, axes, origin)) return;
  float dir[3] = {axes[0][0], axes[0][1], axes[0][2]};
  // By default a shot follows the bone's forward axis. It is bent towards the turret's target
  // point only with an occupant, a single barrel, an unblocked turret trace and no entity target.
  // Dual fire passes single as false, so its shots follow their own tags.
  if (VEH_GetOccupant(ent) && single && !veh->turretTraceBlocked && veh->turretTargetEnt == VEH_NO_ENTITY) {
    const GameEntity* driver = VEH_GetOccupant(ent);
    const dvar* sway = veh_dvars.vehHelicopterHeadSwayDontSwayTheTurret;
    // A helicopter driver with the head sway flag set fires along the vehicle's own forward
    // direction while the dvar is on, instead of at the target point.
    if (firstSlot && def->type == VEH_TYPE_HELICOPTER && sway && sway->current.enabled && driver->client &&
        (driver->client->ps.eFlags & CLIENT_HEAD_SWAY_FLAG)) {
      AngleVectors(ent->currentAngles, dir, nullptr, nullptr);
    } else {
      float to[3] = {veh->turretTargetPoint[0] - origin[0], veh->turretTargetPoint[1] - origin[1],
                     veh->turretTargetPoint[2] - origin[2]};
      // Vec3Normalize returns the old length. When the target point coincides with the muzzle
      // there is no direction to take, and the bone's axis is kept.
      if (Vec3Normalize(to) > 0.0f) std::memcpy(dir, to, sizeof(dir));
    }
  }
  WeaponFireParams p = base;
  // A blocked turret trace moves the muzzle back along the shot by the barrel length: a tag at x
  // 100 firing along +x with a barrel of 40 starts at 60.
  for (int i = 0; i < 3; ++i) p.muzzle[i] = veh->turretTraceBlocked ? origin[i] - dir[i] * veh->barrelLength : origin[i];
  std::memcpy(p.forward, dir, sizeof(p.forward));
  float angles[3];
  // The right and up vectors are rebuilt from the final direction, because the aim may have left
  // the bone's axes. The forward vector computed here is dropped, since p.forward already holds
  // dir.
  VecToAngles(dir, angles);
  float forward[3];
  AngleVectors(angles, forward, p.right, p.up);
  // fireWeapon lets only types 1 and 3 through, so the else branch is type 3. A missile is pushed
  // as a script value; bullets push nothing.
  if (type == 1) {
    G_FireBullets(ent, BG_GetWeaponSpread(base.weapon, false), &p, G_GetTime());
  } else if (GameEntity* missile = G_FireProjectile(ent, &p)) {
    Scr_AddEntity(missile);
  }
}

// Fires from a tag named in argument 0, from a pair of flash tags on a dual-fire vehicle, or from
// the single flash tag. The recoil jolt comes before the shot; the event, the notify, the barrel
// toggle and the cooldown follow it.
void fireWeapon(ScrEntRef self, uint32_t) {
  GameEntity* ent = VehScr_GetVehicleEnt(self);
  if (!ent) return;
  Vehicle* veh = ent->vehicle;
  const VehicleDef* def = VEH_DefOf(veh);
  if (!require(ent->health > 0) || !require((ent->weapon & 0x1ff) != 0)) return;
  WeaponFireParams params;
  G_InitWeaponParams(&params, ent->weapon, false, 0);
  const int32_t type = BG_GetWeaponType(ent->weapon, false);
  // Tested before the jolt, so a weapon of another type has no effect on the vehicle.
  if (!require(type == 1 || type == 3)) return;
  // Planes and helicopters take no recoil and need no barrel tag. Other types are pushed against
  // the barrel's forward axis, scaled by argument 3 or by 1 when it is missing or undefined.
  if (def->type != VEH_TYPE_PLANE && def->type != VEH_TYPE_HELICOPTER) {
    Axis axes;
    float origin[3];
    if (!require(veh->tagBones[VEH_TAG_BARREL] >= 0 && boneWorld(ent, veh->tagBones[VEH_TAG_BARREL], axes, origin)))
      return;
    const float back[3] = {-axes[0][0], -axes[0][1], -axes[0][2]};
    VEH_Jolt(ent, back, defined(3) ? Scr_GetFloat(3) : 1.0f, 0.0f, 0.0f);
  }
  uint8_t event = EV_FIRE_WEAPON;
  uint32_t parm = 0;
  if (defined(0)) {
    char lower[64];
    const char* name = Scr_GetString(0);
    size_t n = 0;
    // The tag name is lower-cased before the bone lookup, so "TAG_Flash" is looked up as
    // "tag_flash". Only the first 63 characters are kept, leaving room for the terminator.
    for (; name[n] && n + 1 < sizeof(lower); ++n)
      lower[n] = static_cast<char>(name[n] >= 'A' && name[n] <= 'Z' ? name[n] - 'A' + 'a' : name[n]);
    lower[n] = 0;
    const int32_t bone = VEH_GetBoneIndex(ent, lower);
    if (!require(bone >= 0)) return;
    fireShot(ent, params, bone, true, true, type);
    // The low part holds the bone plus one and the weapon index starts at bit 16. Bone 4 and
    // weapon 10 give 5 + 655360 = 655365. Adding one keeps bone 0 distinct from the zero sent when
    // no tag is named.
    parm = static_cast<uint32_t>(bone + 1) | (ent->weapon & 0x1ff) << 16;
  } else if (VEH_DefDualFire(def)) {
    // The toggle picks which pair of neighbouring tag slots fires, and the event id tells the two
    // pairs apart.
    const int32_t first = veh->dualFireToggle ? VEH_FLASH_TAG_2 : VEH_FLASH_TAG;
    event = veh->dualFireToggle ? EV_FIRE_DUAL_B : EV_FIRE_DUAL_A;
    for (int32_t slot = first; slot < first + 2; ++slot) {
      const int32_t bone = VEH_GetFireTagBone(ent, slot);
      if (bone < 0) return;
      fireShot(ent, params, bone, false, slot == first, type);
    }
  } else {
    const int32_t bone = VEH_GetFireTagBone(ent, VEH_FLASH_TAG);
    // Without a flash tag the method ends quietly here: no event, no notify and no cooldown.
    if (bone < 0) return;
    fireShot(ent, params, bone, true, true, type);
  }
  G_AddEvent(ent, event, parm);
  char name[64];
  Scr_AddString(BG_GetWeaponName(ent->weapon, name, sizeof(name)));
  // The count of 1 covers the weapon name pushed just before it, so a missile pushed earlier by
  // fireShot remains as the method's return value.
  Scr_Notify(ent, ScrString_InternConst("weapon_fired"), 1);
  // Flipped after each completed call, so successive dual-fire calls alternate between the pairs.
  veh->dualFireToggle ^= 1u;
  const WeaponDef* weaponDef = BG_GetWeaponDef(ent->weapon, false);
  // The wait that isTurretReady tests; without a weapon definition the turret is ready again at
  // once.
  veh->turretCooldown = weaponDef ? weaponDef->fireTime : 0;
}

// ---- physics-vehicle control ----------------------------------------------------------------

void freezePhysics(ScrEntRef self, uint32_t) {
  if (PhysVehicle* pv = physicsOf(self)) PhysVeh_Freeze(pv);
}

void makeFreeBody(ScrEntRef self, uint32_t) {
  GameEntity* ent = VehScr_GetVehicleEnt(self);
  if (!ent || !require(ent->vehicle->physVehicle != nullptr)) return;
  PhysVehicle* pv = ent->vehicle->physVehicle;
  // A nonzero argument launches the vehicle; zero or no argument only turns it into a free body.
  if (given(0) && Scr_GetInt(0) != 0) PhysVeh_Launch(pv);
  else PhysVeh_MakeFreeBody(pv);
  // The idle drive control reads the bit as a steer to one side.
  ent->vehState.eFlags2 |= (G_RandomInt15() & 1) ? EFLAGS2_STEER_RIGHT : EFLAGS2_STEER_LEFT;
  // The vehicle leaves its player or path mode, so a former player vehicle now fails the mode test
  // in isTurretReady.
  ent->vehicle->moveMode = VEH_MODE_NONE;
}

void applyImpulse(ScrEntRef self, uint32_t) {
  PhysVehicle* pv = physicsOf(self);
  if (!pv) return;
  float v[3];
  Scr_GetVector(0, v);
  for (float& c : v) c *= MPH_TO_UNITS;
  // With three arguments the impulse acts at the point in argument 2 and argument 1 is not read.
  // With fewer, argument 1 is handed on as a number that defaults to 0.
  if (Scr_GetNumParam() >= 3) {
    float point[3];
    Scr_GetVector(2, point);
    PhysVeh_ApplyImpulseAtPoint(pv, v, point);
  } else {
    PhysVeh_ApplyDirectedImpulse(pv, v, given(1) ? Scr_GetFloat(1) : 0.0f);
  }
}

void holdPhysics(ScrEntRef self, uint32_t) {
  PhysVehicle* pv = physicsOf(self);
  // A free body can't be held; asking for it is a script error.
  if (pv && require(!PhysVeh_IsFreeBody(pv))) PhysVeh_Hold(pv);
}

void releasePhysics(ScrEntRef self, uint32_t) {
  if (PhysVehicle* pv = physicsOf(self)) PhysVeh_Release(pv);
}

void setForwardSpeed(ScrEntRef self, uint32_t) {
  PhysVehicle* pv = physicsOf(self);
  if (!pv) return;
  float speed = Scr_GetFloat(0);
  // Written as a negated comparison so that NaN fails along with negative speeds. The zero is
  // stored before the error, because Scr_Error may not come back.
  if (!(speed >= 0.0f)) {
    PhysVeh_SetForwardSpeed(pv, 0.0f);
    Scr_Error();
    return;
  }
  PhysVeh_SetForwardSpeed(pv, speed * MPH_TO_UNITS);
}

void setGroundDrift(ScrEntRef self, uint32_t) {
  PhysVehicle* pv = physicsOf(self);
  if (!pv) return;
  const float yaw = Scr_GetFloat(0) * (3.14159265f / 180.0f);
  const float speed = Scr_GetFloat(1);
  // A negative or NaN speed becomes a zero drift, which is stored before the error is raised.
  const bool ok = speed >= 0.0f;
  const float s = ok ? speed * MPH_TO_UNITS : 0.0f;
  // The yaw is in degrees in the world's horizontal plane: yaw 0 drifts along +x and yaw 90 along
  // +y.
  const float drift[2] = {std::cos(yaw) * s, std::sin(yaw) * s};
  PhysVeh_SetGroundDrift(pv, drift);
  require(ok);
}

void getPhysicsVelocity(ScrEntRef self, uint32_t) {
  PhysVehicle* pv = physicsOf(self);
  if (!pv) return;
  float v[3];
  PhysVeh_GetLinearVelocity(pv, v);
  Scr_AddVector(v);
}

void hasNoWheelContact(ScrEntRef self, uint32_t) {
  if (PhysVehicle* pv = physicsOf(self)) Scr_AddInt(PhysVeh_GetWheelsTouching(pv) == 0 ? 1 : 0);
}

void isWheelCompressed(ScrEntRef self, uint32_t) {
  Vehicle* veh = vehicleOf(self);
  if (!veh) return;
  const int32_t wheel = parseWheelName(VEH_DefOf(veh));
  if (wheel < 0) return;
  // A vehicle without a physics vehicle answers 0 rather than failing, while a bad wheel name is
  // still an error.
  Scr_AddInt(veh->physVehicle && PhysVeh_IsWheelCompressed(veh->physVehicle, wheel) ? 1 : 0);
}

void getDriveAssist(ScrEntRef self, uint32_t) {
  if (Vehicle* veh = vehicleOf(self); veh && require(veh->physVehicle != nullptr))
    Scr_AddInt(veh->driveInput.assist ? 1 : 0);
}

void isBoosting(ScrEntRef self, uint32_t) {
  // Reports the stored drive input, where any boost above zero counts.
  if (Vehicle* veh = vehicleOf(self); veh && require(veh->physVehicle != nullptr))
    Scr_AddInt(veh->driveInput.boost > 0.0f ? 1 : 0);
}

// ---- plane overrides ---------------------------------------------------------------------

void setPlaneThrottle(ScrEntRef self, uint32_t) {
  Vehicle* veh = typedOf(self, VEH_TYPE_PLANE);
  if (!veh) return;
  const float throttle = Scr_GetFloat(0);
  if (!require(throttle >= 0.0f && throttle <= 1.0f)) return;
  // The flag is separate from the value because 0 is a valid override: it holds the throttle shut,
  // which differs from having no override.
  veh->throttleOverride = throttle;
  veh->throttleOverrideActive = 1;
}

void clearPlaneThrottle(ScrEntRef self, uint32_t) {
  Vehicle* veh = typedOf(self, VEH_TYPE_PLANE);
  if (!veh) return;
  veh->throttleOverride = 0.0f;
  veh->throttleOverrideActive = 0;
}

void setAimOverride(ScrEntRef self, uint32_t) {
  Vehicle* veh = typedOf(self, VEH_TYPE_PLANE);
  if (!veh) return;
  // A call without an argument forces a zero vector; it does not end the override.
  if (given(0)) Scr_GetVector(0, veh->aimOverride);
  else std::memset(veh->aimOverride, 0, sizeof(veh->aimOverride));
  veh->aimOverrideActive = 1;
}

// ---- per-type values ----------------------------------------------------------------------

void setJetbikeHoverPower(ScrEntRef self, uint32_t) {
  if (JetbikeState* s = jetbikeOf(self)) rampPower(&s->power, &s->powerTarget, &s->powerRate);
}
void setJetbikeDriveScale(ScrEntRef self, uint32_t) {
  JetbikeState* s = jetbikeOf(self);
  if (!s) return;
  const float value = Scr_GetFloat(0);
  // A value outside 0 to 10 is an error and leaves the old scale in place.
  if (require(value >= 0.0f && value <= 10.0f)) s->driveScale = value;
}
void getJetbikeDriveRatio(ScrEntRef self, uint32_t) {
  if (JetbikeState* s = jetbikeOf(self)) Scr_AddFloat(s->driveRatio);
}
void getJetbikeDragRatio(ScrEntRef self, uint32_t) {
  if (JetbikeState* s = jetbikeOf(self)) Scr_AddFloat(s->dragRatio);
}
void getJetbikeSideRatio(ScrEntRef self, uint32_t) {
  if (JetbikeState* s = jetbikeOf(self)) Scr_AddFloat(s->sideRatio);
}
void getJetbikeLiftSum(ScrEntRef self, uint32_t) {
  if (JetbikeState* s = jetbikeOf(self)) Scr_AddFloat(s->lift[0] + s->lift[1] + s->lift[2] + s->lift[3]);
}

void setHoverPower(ScrEntRef self, uint32_t) {
  if (HoverState* s = hoverOf(self)) rampPower(&s->power, &s->powerTarget, &s->powerRate);
}
void getHoverLifts(ScrEntRef self, uint32_t) {
  HoverState* s = hoverOf(self);
  if (!s) return;
  // Scr_AddArray appends the value pushed just before it, so each push needs its own append. The
  // script gets two elements: the first lift as a float and the next three as one vector.
  Scr_MakeArray();
  Scr_AddFloat(s->lift[0]);
  Scr_AddArray();
  Scr_AddVector(&s->lift[1]);
  Scr_AddArray();
}
void getHoverSideAxis(ScrEntRef self, uint32_t) {
  HoverState* s = hoverOf(self);
  if (!s) return;
  Scr_MakeArray();
  // The side axis goes out as three separate numbers after the factor, so the script gets four
  // floats and no vector.
  const float values[4] = {s->sideFactor, s->left[0], s->left[1], s->left[2]};
  for (float v : values) {
    Scr_AddFloat(v);
    Scr_AddArray();
  }
}
void getHoverDrive(ScrEntRef self, uint32_t) {
  HoverState* s = hoverOf(self);
  if (!s) return;
  Scr_MakeArray();
  // The sign is dropped, so -0.5 and 0.5 both read as 0.5 and a script can't tell the drive
  // direction from this element.
  Scr_AddFloat(std::fabs(s->driveAmount));
  Scr_AddArray();
  Scr_AddVector(s->viewForward);
  Scr_AddArray();
}
void getHoverTilt(ScrEntRef self, uint32_t) {
  if (HoverState* s = hoverOf(self)) Scr_AddFloat(s->tilt);
}
void getHoverTurn(ScrEntRef self, uint32_t) {
  HoverState* s = hoverOf(self);
  if (!s) return;
  Scr_MakeArray();
  Scr_AddFloat(s->turnAmount);
  Scr_AddArray();
  Scr_AddInt(s->turnSide);
  Scr_AddArray();
}

void isDiveboatSubmerged(ScrEntRef self, uint32_t) {
  if (DiveboatState* s = diveboatOf(self)) Scr_AddInt(s->submerged ? 1 : 0);
}
void enableDiveboatDive(ScrEntRef self, uint32_t) {
  // The script says enable while the state stores disabled, so the argument is inverted: 0 sets
  // the flag and any other number clears it.
  if (DiveboatState* s = diveboatOf(self)) s->diveDisabled = Scr_GetInt(0) == 0 ? 1 : 0;
}
void setDiveboatAIDive(ScrEntRef self, uint32_t) {
  DiveboatState* s = diveboatOf(self);
  if (!s) return;
  const float time = Scr_GetFloat(0);
  // Accepts times above 0 up to and including 10. Anything else, such as 12, stores 0.1 before the
  // error, so the timer holds a short valid time in either case.
  if (time > 0.0f && time <= 10.0f) {
    s->aiDiveTimer = time;
    return;
  }
  s->aiDiveTimer = 0.1f;
  Scr_Error();
}
void getDiveboatThrust(ScrEntRef self, uint32_t) {
  if (DiveboatState* s = diveboatOf(self)) Scr_AddFloat(s->lastThrust);
}
void getDiveboatDrag(ScrEntRef self, uint32_t) {
  if (DiveboatState* s = diveboatOf(self)) Scr_AddFloat(s->lastDrag);
}

// ---- methods that only fail ------------------------------------------------------------------

void unsupported(ScrEntRef, uint32_t) { Scr_Error(); }

void unsupportedAny(ScrEntRef self, uint32_t) {
  if (Scr_EntRefClass(self) != 0) {
    Scr_Error();
    return;
  }
  Scr_Error();
}

// Scripts reach a handler by its id, so changing an id binds existing calls to something else. The
// ids rise down the table, and one handler may serve several ids, as unsupported does.
constexpr VehScrControlRow ROWS[] = {
    {freezePhysics, 0x80c8},
    {unlinkPlayer, 0x8227},
    {isTurretReady, 0x8228},
    {usesPhysics, 0x822b},
    {makeFreeBody, 0x822c},
    {applyImpulse, 0x822d},
    {holdPhysics, 0x822e},
    {releasePhysics, 0x822f},
    {setForwardSpeed, 0x8230},
    {setGroundDrift, 0x8231},
    {makeCorpse, 0x8255},
    {getWheelSurface, 0x8256},
    {getOwner, 0x8257},
    {setStrings, 0x8258},
    {setTeam, 0x8259},
    {setTurretTargetPoint, 0x8261},
    {setTurretTargetEnt, 0x8262},
    {clearTurretTarget, 0x8263},
    {canTurretAimAt, 0x8264},
    {setWeapon, 0x8267},
    {fireWeapon, 0x8268},
    {linkPlayerUnattached, 0x8269},
    {setPlaneThrottle, 0x83bc},
    {clearPlaneThrottle, 0x83bd},
    {setAimOverride, 0x83be},
    {isWheelCompressed, 0x83c5},
    {unsupported, 0x83f9},
    {setJetbikeHoverPower, 0x8445},
    {getJetbikeDriveRatio, 0x8450},
    {getJetbikeDragRatio, 0x8451},
    {getJetbikeSideRatio, 0x8452},
    {getJetbikeLiftSum, 0x8453},
    {setHoverPower, 0x8456},
    {getHoverLifts, 0x8473},
    {getHoverSideAxis, 0x8474},
    {getHoverDrive, 0x8475},
    {getHoverTilt, 0x8476},
    {getHoverTurn, 0x8477},
    {getDriveAssist, 0x847f},
    {isBoosting, 0x8480},
    {setJetbikeDriveScale, 0x8489},
    {unsupportedAny, 0x848e},
    {unsupported, 0x848f},
    {isDiveboatSubmerged, 0x84c7},
    {getPhysicsVelocity, 0x84cd},
    {hasNoWheelContact, 0x84ce},
    {setDiveboatAIDive, 0x84d4},
    {enableDiveboatDive, 0x84e9},
    {getThirdPersonEyeOffset, 0x84f9},
    {getDefValue, 0x84fa},
    {getDiveboatThrust, 0x851d},
    {getDiveboatDrag, 0x851e},
};

}  // namespace

// The span points at the constant table itself, so it stays valid for the whole run and nobody has
// to free it.
std::span<const VehScrControlRow> VehScr_ControlMethods() { return ROWS; }
