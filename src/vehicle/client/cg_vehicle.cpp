// The client record of each vehicle slot, its lifecycle and per-frame step,
// the definition table and the small queries the client game asks.
#include "vehicle/client/cg_vehicle.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "anim/dobj.h"
#include "anim/dobj_pool.h"
#include "anim/dobj_skel.h"
#include "bgame/bg_player_state.h"
#include "bgame/bg_trajectory.h"
#include "cgame/cg_controllers.h"
#include "cgame/cg_public.h"
#include "cgame/cg_snapshot.h"
#include "cgame/cg_start.h"
#include "cgame/cg_tags.h"
#include "cgame/cg_vehicle_hooks.h"
#include "cgame/cg_vehicle_hud.h"
#include "cgame/cg_vision.h"
#include "core/dvars/dvar.h"
#include "core/math/math_angles.h"
#include "core/memory/memfile.h"
#include "database/db_lookup.h"
#include "database/records/db_records.h"
#include "renderer/front/r_reactive_motion.h"
#include "renderer/r_public.h"
#include "vehicle/veh_record.h"

namespace {

// Definition fields read by offset.
constexpr size_t DEF_BOUNDS_CONTACT = 32;   // u32
constexpr size_t DEF_TRACK_SCROLL = 44;     // f32
constexpr size_t DEF_VISION_SET = 2240;     // const char*
constexpr size_t DEF_VISION_FLAGS = 2248;   // 5 bytes
// Applied to each component on its own, and to its size rather than its sign.
constexpr float MIN_LOCAL_SPEED = 1.76f;    // below this a speed component reads 0
// At this speed a scale of 1 scrolls by 1 per second.
constexpr float TRACK_SCROLL_DIVISOR = 176.0f;

// One set of records for all local clients, indexed by the slot and definition numbers packed into
// an entity's vehicle index. CG_VehicleInit clears everything here but sceneAdds.
struct ClientVehicles {
  // Pointers to records owned elsewhere, null where no definition was found. Entry 0 stays empty
  // unless CG_VehicleSetDefRecord fills it.
  const VehicleDef* defs[VEH_CLIENT_DEFS];
  VehicleClientState states[VEH_CLIENT_SLOTS];
  VehicleClientBones bones[VEH_CLIENT_SLOTS];
  // The entity whose vision set was last handled, -1 for none.
  int32_t visionEntity = -1;
  // The vision this code itself put into the script slot; empty when it put none there.
  char visionName[64];
  int32_t sceneAdds;
};
ClientVehicles g_cv{};

// Null until CG_RegisterVehicleClientDvars has run, so readers test the pointer and fall back to a
// default.
struct ClientVehicleDvars {
  const dvar* lodDist;
  const dvar* unLodDist;
  const dvar* debugSpline;
  const dvar* heliPitchLock;
};
ClientVehicleDvars g_dv{};

// The low bits of the vehicle index. The mask needs VEH_CLIENT_SLOTS to be a power of two and
// keeps the result inside the tables, so callers index without a range test. It does not check
// that the entity is a vehicle: another kind of entity yields a slot number as well.
int32_t slotOf(const ClientEntity* cent) {
  return VEH_ReadEntityNet(cent->nextState).vehicleIndex & (VEH_CLIENT_SLOTS - 1);
}
// The definition number starts at bit 6: a vehicle index of 131 gives 131 >> 6 = 2. The mask needs
// VEH_CLIENT_DEFS to be a power of two.
int32_t defIndexOf(const ClientEntity* cent) {
  return (VEH_ReadEntityNet(cent->nextState).vehicleIndex >> 6) & (VEH_CLIENT_DEFS - 1);
}

// Falls back to the shared clock while the client has no game state.
int32_t clientTime(int32_t localClientNum) {
  const ClientGameState* cgs = CG_GetClientGameState(localClientNum);
  return cgs ? cgs->time : CG_CurrentTime();
}

// A local speed component: the difference of the two snapshot states over
// their interval.
void localVelocity(const ClientEntity* cent, VehicleClientState* st, const ClientGameState* cgs) {
  // Without a snapshot the last velocities stay as they are.
  if (!cgs || !cgs->snap) return;
  // With a single snapshot both ends are the same one; the interval is then 0 and the test below
  // leaves the old velocities alone.
  const ServerSnapshot* prev = cgs->prevSnap ? cgs->prevSnap : cgs->snap;
  const int32_t t0 = int32_t(prev->serverTime);
  const int32_t t1 = int32_t(cgs->snap->serverTime);
  // Also keeps the division below from a zero or negative interval. Two different snapshots that
  // do not advance in time clear both velocities.
  if (t1 - t0 <= 0) {
    if (prev == cgs->snap) return;
    std::memset(st->localVelocity, 0, sizeof(st->localVelocity));
    std::memset(st->angularVelocity, 0, sizeof(st->angularVelocity));
    return;
  }
  // Milliseconds to a rate per second: 50 ms gives 1 / 0.05 = 20, so a move of 5 units reads as
  // 100 units per second.
  const float inv = 1.0f / (float(t1 - t0) * 0.001f);
  float a[3], b[3], v[3];
  // Each state is evaluated at its own snapshot's time, the current one at the start and the next
  // one at the end, so the difference spans exactly the interval.
  BG_EvaluateTrajectory(&cent->currentState.pos, t0, a);
  BG_EvaluateTrajectory(&cent->nextState.pos, t1, b);
  for (int32_t i = 0; i < 3; ++i) v[i] = (b[i] - a[i]) * inv;
  Axis axis;
  // Uses the interpolated angles, so the world velocity is split along the axes of the vehicle as
  // it is drawn. Component 0 is the forward speed that the track scroll reads.
  AnglesToAxis(cent->lerpAngles, axis);
  for (int32_t i = 0; i < 3; ++i) {
    const float s = v[0] * axis[i][0] + v[1] * axis[i][1] + v[2] * axis[i][2];
    // Removes jitter at rest: 1.7 reads 0, while -3 stays -3.
    st->localVelocity[i] = std::fabs(s) < MIN_LOCAL_SPEED ? 0.0f : s;
  }
  BG_EvaluateTrajectory(&cent->currentState.apos, t0, a);
  BG_EvaluateTrajectory(&cent->nextState.apos, t1, b);
  // AngleDelta takes the short way round: from 350 to 10 degrees is 20, not -340, which over 50 ms
  // is 400 degrees per second. No lower limit is applied here.
  for (int32_t i = 0; i < 3; ++i) st->angularVelocity[i] = AngleDelta(b[i], a[i]) * inv;
}

const PlayerState* predicted(int32_t localClientNum) {
  const ClientGameState* cgs = CG_GetClientGameState(localClientNum);
  return cgs ? &cgs->predictedPlayerState : nullptr;
}

// Null for an entity that is no vehicle as well as for a vehicle whose definition entry is empty.
const VehicleDef* defOfEntity(const ClientEntity* cent) {
  return CG_IsVehicleEntity(cent) ? g_cv.defs[defIndexOf(cent)] : nullptr;
}

// The predicted player's vehicle (its client entity), or null.
const ClientEntity* playerVehicle(int32_t localClientNum) {
  const PlayerState* ps = predicted(localClientNum);
  // The linked entity number is used only with this flag set; without it the player counts as on
  // foot.
  if (!ps || !(ps->eFlags & VEH_PLAYER_IN_VEHICLE_FLAG)) return nullptr;
  const ClientEntity* cent = CG_GetEntity(ps->linkedEntityNum);
  // Tests the current state's type, while CG_IsVehicleEntity tests the next state's; the two can
  // differ when an entity changes type between snapshots.
  return cent && cent->inUse && cent->currentState.eType == ET_VEHICLE ? cent : nullptr;
}

// Marks every cached bone as not looked up yet. memset writes one byte value throughout, so the
// marker must fit the array elements in that form; wider elements would need a marker whose bytes
// are alike.
void tagCacheReset(VehicleClientBones* b) {
  std::memset(b->partBones, VEH_BONE_UNKNOWN, sizeof(b->partBones));
  std::memset(b->wheelBones, VEH_BONE_UNKNOWN, sizeof(b->wheelBones));
  std::memset(b->hipBones, VEH_BONE_UNKNOWN, sizeof(b->hipBones));
  std::memset(b->kneeBones, VEH_BONE_UNKNOWN, sizeof(b->kneeBones));
  std::memset(b->footFlatBones, VEH_BONE_UNKNOWN, sizeof(b->footFlatBones));
}

// ---- the hook row ----------------------------------------------------------
bool viewHook(int32_t localClientNum, float* viewOrigin, float* viewAngles) {
  // Runs before the camera, so the vision set follows the vehicle even when the camera calculation
  // returns false.
  CG_VehicleVisionSet(localClientNum);
  return VehicleCam_CalcForClient(localClientNum, viewOrigin, viewAngles);
}
void spawnHook(int32_t localClientNum, ClientEntity* cent) { CG_VehicleSpawn(localClientNum, cent); }
void archiveHook(MemFile* file) { CG_VehicleArchiveState(file); }
float mapFovHook(int32_t, float fov) { return VehicleCam_AddFovOffset(fov); }

// Its address also serves as identity: CG_VehicleRemoveClientHooks compares against it.
constexpr CgVehicleHooks HOOKS{CG_RegisterVehicleClientDvars, CG_VehicleInit, CG_VehicleSetDef, spawnHook,
                               CG_VehicleUpdate, CG_VehicleEntityEvent, archiveHook, viewHook,
                               CG_VehicleVisionSet, mapFovHook, CG_VehicleGetControls};

// What the vehicle HUD reads of the player's vehicle: its entity and the
// client record's boost flag. The definitions carry no control-hint switch
// and no reticle type for their weapon yet, so neither is offered.
constexpr uint32_t VEH_CL_FLAG_BOOST = 0x10;
// On false the output is left untouched; on true it is cleared first, so fields not set here read
// as zero.
bool hudVehicleHook(int32_t localClientNum, CgVehicleHudVehicle* out) {
  const ClientEntity* cent = playerVehicle(localClientNum);
  if (!cent || !out) return false;
  *out = CgVehicleHudVehicle{};
  out->entityNum = cent->currentState.number;
  const VehicleClientState* state = Vehicle_GetClientState(cent);
  // Bit 0x10 lies within the 0x1FF mask with which spawn and frame copy the entity's flags into
  // the record.
  out->boost = state && (state->stateFlags & VEH_CL_FLAG_BOOST) != 0;
  return true;
}
constexpr CgVehicleHudHooks HUD_HOOKS{hudVehicleHook, nullptr, nullptr};

}  // namespace

// ---- start-up ----------------------------------------------------------------

void CG_VehicleInstallClientHooks() {
  CG_SetVehicleHooks(&HOOKS);
  CG_SetVehicleHudHooks(&HUD_HOOKS);
}
void CG_VehicleRemoveClientHooks() {
  // Another table installed in the meantime stays in place; the HUD table below is removed without
  // such a test.
  if (CG_GetVehicleHooks() == &HOOKS) CG_SetVehicleHooks(nullptr);
  CG_SetVehicleHudHooks(nullptr);
  // Leaves the bone caches at zero, which reads as bone 0. CG_VehicleInit has to run again before
  // they are used.
  g_cv = ClientVehicles{};
  g_dv = ClientVehicleDvars{};
  VehicleCam_Reset();
}

void CG_RegisterVehicleClientDvars() {
  g_dv.lodDist = Dvar_RegisterFloat("veh_boneControllerLodDist", 2000.0f, 0.0f, 3.402823466e+38f, 4);
  g_dv.unLodDist = Dvar_RegisterFloat("veh_boneControllerUnLodDist", 1000.0f, 0.0f, 3.402823466e+38f, 4);
  g_dv.debugSpline = Dvar_RegisterBool("vehicle_debug_render_spline_plane", false, 4);
  g_dv.heliPitchLock = Dvar_RegisterBool("vehHelicopterPitchLock", true, 196);
  VehicleCam_RegisterDvars();
  VehicleAudio_RegisterDvars();
}

// The fallback equals the registered default, so the answer is the same before registration;
// VEH_ClientUnLodDist does likewise with 1000.
float VEH_ClientLodDist() { return g_dv.lodDist ? g_dv.lodDist->current.value : 2000.0f; }
float VEH_ClientUnLodDist() { return g_dv.unLodDist ? g_dv.unLodDist->current.value : 1000.0f; }

// A name the zones do not carry leaves the slot empty: no default asset is
// made in its place (a level without one would fail for it).
const VehicleDef* VEH_FindVehicleDefAsset(const char* name) {
  if (!name || !*name) return nullptr;
  return static_cast<const VehicleDef*>(DB_FindAssetHeader(ASSET_TYPE_VEHICLE, name, false).data);
}

// Clears the tables, then writes the markers that zero cannot stand for. The order matters: a
// memset after the markers would turn "unknown" into bone 0. Definitions are then loaded from the
// configstrings by index.
void CG_VehicleInit(int32_t) {
  std::memset(g_cv.defs, 0, sizeof(g_cv.defs));
  std::memset(g_cv.states, 0, sizeof(g_cv.states));
  std::memset(g_cv.bones, 0, sizeof(g_cv.bones));
  // No slot names bone 0 before its vehicle looked its tags up.
  for (VehicleClientBones& b : g_cv.bones) tagCacheReset(&b);
  g_cv.visionEntity = -1;
  g_cv.visionName[0] = '\0';
  // Starts at 1, so index 0 keeps its null definition, in line with CG_VehicleSetDef, which
  // refuses 0.
  for (int32_t i = 1; i < VEH_CLIENT_DEFS; ++i) {
    const char* name = CL_GetConfigstring(VEH_CS_VEHICLES + i);
    if (name && *name) g_cv.defs[i] = VEH_FindVehicleDefAsset(name);
  }
  // A negative marker, since the zero left by the memset could be taken for bone 0.
  for (VehicleClientState& st : g_cv.states) st.soundTagBone = -2;
  VehicleCam_Reset();
}

// Replaces one definition while the map runs. An empty name, or one that is not found, clears the
// entry; vehicles already using that index see the change at their next lookup.
void CG_VehicleSetDef(const char* name, int32_t index) {
  if (index < 1 || index >= VEH_CLIENT_DEFS) return;
  g_cv.defs[index] = name && *name ? VEH_FindVehicleDefAsset(name) : nullptr;
}

// Stores the pointer without a lookup or a copy, so the record must outlive its use here. Unlike
// CG_VehicleSetDef it accepts index 0.
void CG_VehicleSetDefRecord(int32_t index, const VehicleDef* def) {
  if (index >= 0 && index < VEH_CLIENT_DEFS) g_cv.defs[index] = def;
}

// Adds this frame's movement to the record's scroll and returns the clock minus the total, in
// seconds. It changes the record, so call it once per frame, after CG_VehicleFrame has set the
// time step and velocities.
float CG_VehicleScrollTracks(VehicleClientState* st, const VehicleDef* def, int32_t now) {
  const float scale = def ? VEH_ClDefRead<float>(def, DEF_TRACK_SCROLL) : 0.0f;
  // A null definition has scale 0 and leaves here too, so def->type below has a record to read.
  if (!st || scale <= 0.0f) return 0.0f;
  const float dt = float(st->timeStep) * 0.001f;
  // Speed 352 over 50 ms with scale 1 gives 352 / 176 * 0.05 = 0.1.
  float s = st->localVelocity[0] / TRACK_SCROLL_DIVISOR * dt * scale;
  // On these vehicles the yaw rate takes over when its share is larger, so the tracks also move
  // when the vehicle turns on the spot.
  if (def->type == VEH_TYPE_PHYS_CAR) {
    const float t = st->angularVelocity[1] / TRACK_SCROLL_DIVISOR * dt * scale;
    if (std::fabs(t) > std::fabs(s)) s = t;
  }
  st->trackScroll += s;
  // At 10 s with a total of 0.1 this is 9.9. The clock minus this value is the scroll, so it holds
  // still while the vehicle stands.
  return float(now) * 0.001f - st->trackScroll;
}

void CG_VehicleResetTagCache(ClientEntity* cent) {
  if (!cent) return;
  tagCacheReset(&g_cv.bones[slotOf(cent)]);
}

// Starts the slot afresh, since a former vehicle may have used it. Identity, clock and flags are
// filled in before VehicleAudio_Init gets the record.
void CG_VehicleSpawn(int32_t localClientNum, ClientEntity* cent) {
  if (!cent) return;
  const int32_t slot = slotOf(cent);
  VehicleClientState* st = &g_cv.states[slot];
  std::memset(st, 0, sizeof(*st));
  st->slot = uint32_t(slot);
  st->defIndex = uint32_t(defIndexOf(cent));
  st->entityNum = uint16_t(cent->nextState.number);
  st->localClientNum = uint32_t(localClientNum);
  // Without this the first frame's step would be the whole game clock instead of the time since
  // the spawn.
  st->lastUpdateTime = clientTime(localClientNum);
  st->stateFlags = VEH_ReadEntityNet(cent->nextState).eFlags2 & 0x1FF;
  // Must come before the tag cache reset, whose markers it would otherwise wipe to 0.
  std::memset(&g_cv.bones[slot], 0, sizeof(g_cv.bones[slot]));
  CG_VehicleResetTagCache(cent);
  VehicleAudio_Init(st);
}

// ---- queries -----------------------------------------------------------------

bool CG_IsVehicleEntity(const ClientEntity* cent) {
  // Corpses fail this test, as they have an entity type of their own.
  return cent && cent->inUse && cent->nextState.eType == ET_VEHICLE;
}
VehicleClientState* Vehicle_GetClientState(const ClientEntity* cent) {
  // Does not check the entity's type: the record belongs to whatever slot its vehicle index names,
  // so callers should know it is a vehicle.
  return cent ? &g_cv.states[slotOf(cent)] : nullptr;
}
VehicleClientState* Vehicle_GetClientStateBySlot(int32_t slot) {
  // A plain slot number is range-checked here, whereas slots read from an entity are already
  // masked.
  return slot >= 0 && slot < VEH_CLIENT_SLOTS ? &g_cv.states[slot] : nullptr;
}
VehicleClientBones* Vehicle_GetClientBones(int32_t slot) {
  return slot >= 0 && slot < VEH_CLIENT_SLOTS ? &g_cv.bones[slot] : nullptr;
}
const VehicleDef* Vehicle_GetClientDef(const VehicleClientState* state) {
  // Compares unsigned, so one test covers the whole range.
  return state && state->defIndex < uint32_t(VEH_CLIENT_DEFS) ? g_cv.defs[state->defIndex] : nullptr;
}
const VehicleDef* Vehicle_GetClientDefByIndex(int32_t index) {
  return index >= 0 && index < VEH_CLIENT_DEFS ? g_cv.defs[index] : nullptr;
}
DObj* CG_VehicleGetDObj(const ClientEntity* cent) {
  return cent ? Com_GetClientDObj(cent->nextState.number, 0) : nullptr;
}
int32_t CG_VehicleFlashTagCount(const ClientEntity* cent) {
  const VehicleDef* def = defOfEntity(cent);
  if (!def || !def->weapon) return 0;
  // Read only when the definition has a weapon; otherwise the count is 0.
  return VEH_ClDefRead<int32_t>(def, 1436);
}
// Locked is the default answer: no player state, another vehicle type or an unregistered dvar all
// give true. Only a helicopter with vehHelicopterPitchLock off gives false.
bool CG_VehiclePitchLocked(int32_t localClientNum) {
  const PlayerState* ps = predicted(localClientNum);
  if (!ps || ps->vehicleType != VEH_TYPE_HELICOPTER) return true;
  return !g_dv.heliPitchLock || g_dv.heliPitchLock->current.enabled;
}
bool CG_VehicleViewFlag(int32_t localClientNum) {
  const PlayerState* ps = predicted(localClientNum);
  if (!ps) return false;
  // For a helicopter the control dvar decides alone and the player's flags are not looked at. A
  // missing dvar counts as 0 and gives true.
  if (ps->vehicleType == VEH_TYPE_HELICOPTER) {
    const dvar* d = Dvar_FindVar("vehHelicopterControlSystem");
    return !d || d->current.integer == 0;
  }
  if (ps->vehicleType == VEH_TYPE_SUBMARINE) return true;
  return (ps->eFlags & 0x1000000) != 0;
}
bool CG_PlayerInVehicleFlag(int32_t localClientNum) {
  const PlayerState* ps = predicted(localClientNum);
  return ps && (ps->eFlags & VEH_PLAYER_IN_VEHICLE_FLAG);
}
int32_t CG_VehicleVisionEntity() { return g_cv.visionEntity; }

// ---- the frame ----------------------------------------------------------------

void CG_VehicleFrame(int32_t localClientNum, ClientEntity* cent) {
  VehicleClientState* st = Vehicle_GetClientState(cent);
  if (!st) return;
  const int32_t now = clientTime(localClientNum);
  // The step is taken before the time is overwritten. A second call at the same clock gives a step
  // of 0, so the track scroll does not advance twice.
  st->timeStep = now - st->lastUpdateTime;
  st->lastUpdateTime = now;
  st->localClientNum = uint32_t(localClientNum);
  st->stateFlags = VEH_ReadEntityNet(cent->nextState).eFlags2 & 0x1FF;
  localVelocity(cent, st, CG_GetClientGameState(localClientNum));
  // Last, so the sound update gets a record with this frame's step, flags and velocities.
  VehicleAudio_Update(localClientNum, cent, st);
  // The bounds contact test of the game's client side is not built yet:
  // nothing takes the bounds (definition byte 32).
  (void)DEF_BOUNDS_CONTACT;
}

void CG_VehicleUpdate(int32_t localClientNum, ClientEntity* cent, bool draw, bool force) {
  if (!cent || !cent->inUse) return;
  DObj* obj = CG_VehicleGetDObj(cent);
  // Without a model the whole update is skipped, the clock included, so the first step after the
  // model appears covers the gap.
  if (!obj) return;
  // Has to come before the pose below, which uses the controllers' values.
  CG_VehicleBoneControllers(localClientNum, obj, cent, force);
  const VehicleDef* def = cent->nextState.eType == ET_VEHICLE_CORPSE ? nullptr : defOfEntity(cent);
  VehicleClientState* st = Vehicle_GetClientState(cent);
  float materialTime = 0.0f;
  // A corpse gets no frame step: no velocity or sound update, and its material time stays 0.
  if (cent->nextState.eType != ET_VEHICLE_CORPSE) {
    CG_VehicleFrame(localClientNum, cent);
    materialTime = CG_VehicleScrollTracks(st, def, clientTime(localClientNum));
  }
  // Outside the draw test, so a helicopter stirs reactive surfaces even in a frame that does not
  // draw it.
  if (def && def->type == VEH_TYPE_HELICOPTER) R_AddReactiveHelicopter(cent->lerpOrigin);
  if (draw) {
    // The bone controllers' values live here, on the main thread: a model
    // with a tree is posed now, one without is posed by the renderer from
    // a copy of them.
    CG_PoseControlledModel(localClientNum, cent->nextState.number);
    // The lighting is sampled 32 units above the origin rather than at the origin itself.
    const float lighting[3] = {cent->lerpOrigin[0], cent->lerpOrigin[1], cent->lerpOrigin[2] + 32.0f};
    R_AddDObjToScene(obj, nullptr, cent->nextState.number, 0x2000, lighting, materialTime, 0);
    ++g_cv.sceneAdds;
  }
}

void CG_VehicleEntityEvent(int32_t localClientNum, ClientEntity* cent, uint32_t event, uint32_t parm) {
  switch (event) {
    case 134:
      // Turns the byte into a fraction: 255 gives 1.0 and 51 gives 0.2.
      VehicleAudio_PlayCollision(localClientNum, cent, float(parm) / 255.0f);
      break;
    case 135:
    case 136:
      VehicleAudio_PlayEventSound(localClientNum, cent, event);
      break;
    default:
      break;
  }
}

// ---- vision set ----------------------------------------------------------------

void CG_VehicleVisionSet(int32_t localClientNum) {
  const ClientEntity* vehicle = playerVehicle(localClientNum);
  const int32_t entity = vehicle ? vehicle->nextState.number : -1;
  // Makes the call cheap to repeat; the view hook makes it on each run.
  if (entity == g_cv.visionEntity) return;
  VisionState* vision = CG_GetVisionState(localClientNum);
  const int32_t now = clientTime(localClientNum);
  // Clears the slot only while it still holds the name set here, so a vision that something else
  // has put there since is kept.
  if (g_cv.visionEntity >= 0 && g_cv.visionName[0] && vision &&
      std::strcmp(vision->names[VISION_SLOT_SCRIPT], g_cv.visionName) == 0)
    CG_StartVisionSlotTransition(vision, VISION_SLOT_SCRIPT, "", 0, now);
  // Stored before the lookups below, so a vehicle with no usable vision is tried once and not
  // again on every call.
  g_cv.visionEntity = entity;
  g_cv.visionName[0] = '\0';
  if (!vehicle || !vision) return;
  const VehicleDef* def = defOfEntity(vehicle);
  const char* name = def ? VEH_ClDefRead<const char*>(def, DEF_VISION_SET) : nullptr;
  if (!name || !*name) return;
  // Only a vision the client knows: its file must exist.
  char path[96];
  std::snprintf(path, sizeof(path), "vision/%s.vision", name);
  // An unknown vision leaves the slot as it is and visionName empty, so leaving the vehicle has
  // nothing to take back.
  if (!DB_AssetExists(ASSET_TYPE_RAWFILE, path)) return;
  uint32_t flags = 0;
  for (int32_t i = 0; i < 5; ++i)
    if (VEH_ClDefRead<uint8_t>(def, DEF_VISION_FLAGS + size_t(i))) flags |= 1u << i;
  (void)flags;  // the slot's transition takes no flags yet
  // The name is remembered only when the transition started; it is the proof of ownership tested
  // at the next change.
  if (CG_StartVisionSlotTransition(vision, VISION_SLOT_SCRIPT, name, 0, now))
    std::snprintf(g_cv.visionName, sizeof(g_cv.visionName), "%s", name);
}

// ---- saves -----------------------------------------------------------------------

void CG_VehicleArchiveState(MemFile* file) {
  // Passes the records as raw bytes, so the layout of VehicleClientState is part of the save
  // format. The camera's data follows, and this order must stay the same for writing and reading.
  file->byteFunc(file, VEH_CLIENT_ARCHIVE_BYTES, g_cv.states);
  CG_VehicleArchiveCamera(file);
}

// Counts models handed to the scene by CG_VehicleUpdate since the hooks were last removed;
// CG_VehicleInit does not restart it.
int32_t CG_VehicleSceneAdds() { return g_cv.sceneAdds; }
