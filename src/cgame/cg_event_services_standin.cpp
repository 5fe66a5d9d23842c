// Recording stand-ins of the client game's parts the entity events, their
// effects and the entity-type handlers call. Each part replaces its own.
#include "cgame/cg_vehicle_hooks.h"
#include <cstring>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "anim/dobj_pool.h"
#include "bgame/bg_weapon_defs.h"
#include "bgame/bg_weapons.h"
#include "cgame/cg_entities.h"
#include "cgame/cg_event_services.h"
#include "cgame/cg_event_standin.h"
#include "cgame/cg_handoff.h"
#include "cgame/cg_public.h"
#include "cgame/cg_predicted.h"
#include "cgame/cg_reactive_motion.h"
#include "cgame/cg_snapshot.h"
#include "cgame/cg_tags.h"
#include "cgame/cg_viewmodel.h"
#include "cgame/cg_weapon_flash.h"
#include "cgame/cg_weapon_fire.h"
#include "cgame/hud/cg_rumble.h"
#include "bgame/bg_events.h"
#include "renderer/r_public.h"

namespace {

// Defined above rumbleObserved, whose initialiser registers an observer that writes here. Statics
// of one source file are built in order of definition, so the recorder exists before that
// registration runs.
StandInRecorder recorder;

struct Answers {
  // Held while weapons is written or looked up and through the whole reset. It is not recursive,
  // so code that runs under it must not ask for weapon info.
  std::mutex lock;
  std::map<uint32_t, CgEventWeaponInfo> weapons;
  // Keyed by table name and surface number together; the lists are pointers the test keeps alive.
  std::map<std::pair<std::string, int32_t>, const SoundAliasList*> surfaceSounds;
  // Keyed by entity, then tag name. That sort order matters beyond look-up: CG_FindModelBone turns
  // an entry's place in it into a bone number.
  std::map<std::pair<int32_t, std::string>, std::vector<float>> tags;
  std::map<int32_t, int32_t> boneCounts;
  std::map<int32_t, CgTrophyDef> trophies;
  // Six floats for each entity: the centre in 0 to 2, the half extents in 3 to 5.
  std::map<int32_t, std::vector<float>> modelBounds;
  // Six floats for each brush model: mins in 0 to 2, maxs in 3 to 5.
  std::map<uint16_t, std::vector<float>> brushBounds;
  bool viewModelCamera = true;
  int32_t barrelMode = 0;
  int32_t worldLock = 0;
  int32_t lightCount = 0;
  CgPrimaryLightDef lightDefs[256]{};
  CgPrimaryLightRuntime lights[256]{};
  float spin = 0.0f;
};
Answers answers;

// Null becomes an empty string, because both a %s argument and a std::string key built from null
// are undefined behaviour.
const char* text(const char* s) { return s ? s : ""; }
// Lets an optional vector be recorded: a null pointer reads as 0 for each component, so in the
// record it looks the same as a vector at the origin.
float v(const float* p, int32_t i) { return p ? p[i] : 0.0f; }

}  // namespace

StandInRecorder& CG_EventStandInRecorder() { return recorder; }

// The key is a bare weapon index, the form CG_GetEventWeaponInfo reduces its weapon to before
// looking. The struct is copied but the sounds and effects it points to are not, so they must
// outlive the entry. Setting the same index again replaces it.
void CG_EventStandInSetWeapon(uint32_t weaponIndex, const CgEventWeaponInfo& info) {
  std::lock_guard<std::mutex> hold(answers.lock);
  answers.weapons[weaponIndex] = info;
}
void CG_EventStandInSetSurfaceSound(const std::string& table, int32_t surface, const SoundAliasList* list) {
  answers.surfaceSounds[{table, surface}] = list;
}
// Copies three floats, so the caller's array may go afterwards. A tag set here also gives
// CG_FindModelBone an answer for that entity.
void CG_EventStandInSetTag(int32_t entityNum, const std::string& tag, const float* position) {
  answers.tags[{entityNum, tag}] = {position[0], position[1], position[2]};
}
void CG_EventStandInSetBoneCount(int32_t entityNum, int32_t count) { answers.boneCounts[entityNum] = count; }
void CG_EventStandInSetViewModelCamera(bool present) { answers.viewModelCamera = present; }
void CG_EventStandInSetVehicleBarrelMode(int32_t mode) { answers.barrelMode = mode; }
// The definition is copied, but its tag names stay pointers and must remain valid until the reset.
void CG_EventStandInSetTrophy(int32_t entityNum, const CgTrophyDef& def) { answers.trophies[entityNum] = def; }
void CG_EventStandInSetModelBounds(int32_t entityNum, const float* centre, const float* halfSize) {
  answers.modelBounds[entityNum] = {centre[0], centre[1], centre[2], halfSize[0], halfSize[1], halfSize[2]};
}
void CG_EventStandInSetBrushBounds(uint16_t brushModel, const float* mins, const float* maxs) {
  answers.brushBounds[brushModel] = {mins[0], mins[1], mins[2], maxs[0], maxs[1], maxs[2]};
}
void CG_EventStandInSetWorldLockCount(int32_t count) { answers.worldLock = count; }
// The count is clamped to the size of the light arrays: -3 gives 0 and 300 gives 256. The light
// getters check an index against this count alone, so the clamp is what keeps them inside the
// arrays.
void CG_EventStandInSetPrimaryLights(int32_t count) { answers.lightCount = count < 0 ? 0 : (count > 256 ? 256 : count); }
// Checked against the array size, not the current count, so definitions may be set before the
// count is raised. An index outside 0 to 255 is ignored.
void CG_EventStandInSetPrimaryLightDef(int32_t index, const CgPrimaryLightDef& def) {
  if (index >= 0 && index < 256) answers.lightDefs[index] = def;
}
void CG_EventStandInSetSpinFraction(float fraction) { answers.spin = fraction; }
int32_t CG_EventStandInLiveImpulses() { return CG_GetReactiveMotionImpulseCount(0); }
// Puts the answers back to their starting values and clears the state that lives elsewhere: the
// reactive motion and the offhand item, both for local client 0.
void CG_EventStandInReset() {
  std::lock_guard<std::mutex> hold(answers.lock);
  answers.weapons.clear();
  answers.surfaceSounds.clear();
  answers.tags.clear();
  answers.boneCounts.clear();
  answers.trophies.clear();
  answers.modelBounds.clear();
  answers.brushBounds.clear();
  answers.viewModelCamera = true;
  answers.barrelMode = 0;
  answers.worldLock = 0;
  answers.lightCount = 0;
  // Zeroed in place, so pointers handed out earlier by the light getters stay valid but then read
  // zeros.
  std::memset(answers.lightDefs, 0, sizeof(answers.lightDefs));
  std::memset(answers.lights, 0, sizeof(answers.lights));
  answers.spin = 0.0f;
  CG_ResetReactiveMotion(0);
  // The HUD's offhand item is the hand-off record's.
  if (CgShellHandOff* h = CG_GetShellHandOff(0)) {
    h->offhandItem = 0;
    h->hudChangedItems = 0;
  }
  // Last, so that anything recorded by the calls above is dropped as well.
  recorder.clear();
}

// ---- weapon media and the surface sounds ------------------------------------

bool CG_GetEventWeaponInfo(uint32_t weapon, bool altMode, CgEventWeaponInfo* out) {
  std::lock_guard<std::mutex> hold(answers.lock);
  // The weapon value is reduced to its index first, so values that share an index get the same
  // answer. The alternate mode does not change it.
  const auto it = answers.weapons.find(BG_GetWeaponIndex(weapon));
  (void)altMode;
  // On failure out is left untouched, so the caller must test the result before reading it.
  if (it == answers.weapons.end()) return false;
  *out = it->second;
  return true;
}
// A null result means either that nothing was set for the pair or that a null list was set.
const SoundAliasList* CG_GetSurfaceSound(const char* table, int32_t surface) {
  const auto it = answers.surfaceSounds.find({text(table), surface});
  return it == answers.surfaceSounds.end() ? nullptr : it->second;
}

// ---- tags and the view model ------------------------------------------------------
bool CG_GetTagPosition(int32_t, int32_t entityNum, const char* tagName, float* out) {
  const auto it = answers.tags.find({entityNum, text(tagName)});
  if (it == answers.tags.end()) return false;
  for (int32_t i = 0; i < 3; ++i) out[i] = it->second[size_t(i)];
  return true;
}
// Tags set by the test come first, then the client model of local client 0. The look-up is
// recorded whether or not a bone is found.
int32_t CG_FindModelBone(int32_t entityNum, const char* boneName) {
  recorder.record("CG_FindModelBone", "%d %s", entityNum, text(boneName));
  const auto it = answers.tags.find({entityNum, text(boneName)});
  // The number is the entry's place in the sorted map, kept within 0 to 253. With "tag_brass" and
  // "tag_flash" set for entity 5 alone, "tag_flash" gives 1; setting a tag for entity 3 moves it
  // to 2. A number is therefore good only until another tag is added.
  if (it != answers.tags.end()) return int32_t(std::distance(answers.tags.begin(), it)) % 254;
  // The bone of that name in the entity's own client model.
  uint8_t bone = 0;
  // The null test must stay first: it keeps a null name from reaching the model look-up.
  return boneName && CG_GetEntityTagBoneIndex(0, entityNum, boneName, &bone) ? int32_t(bone) : -1;
}
int32_t CG_GetModelBoneCount(int32_t, int32_t entityNum) {
  const auto it = answers.boneCounts.find(entityNum);
  return it == answers.boneCounts.end() ? 0 : it->second;
}
// Two numbers for each local client: client 0 has 4000 and 4001, client 1 has 4002 and 4003. The
// hand must be 0 or 1, since hand 2 of client 0 would give client 1's first number.
int32_t CG_GetViewModelEntityNum(int32_t localClientNum, int32_t hand) { return (localClientNum + 2000) * 2 + hand; }
// Recorded before the answer is given, so an effect refused for want of a camera tag still shows
// in the record.
bool CG_RecordViewModelEffect(int32_t, const FxEffectDef* def) {
  recorder.record("CG_RecordViewModelEffect", "%p", static_cast<const void*>(def));
  return answers.viewModelCamera;
}
// Every entity looks along +x, whatever its angles.
void CG_GetEntityViewVectors(int32_t, int32_t, float* forward) {
  forward[0] = 1.0f;
  forward[1] = 0.0f;
  forward[2] = 0.0f;
}
const char* CG_GetWeaponTracerTag(uint32_t, bool) { return "tag_flash"; }

// ---- weapon fire, impacts, shields ----------------------------------------------------
void CG_FreeFirstActiveEffects(int32_t) { recorder.record("CG_FreeFirstActiveEffects"); }
void CG_BulletTracerEvent(int32_t, ClientEntity*, bool askFirst) { recorder.record("CG_BulletTracerEvent", "%d", askFirst); }
void CG_MeleeBulletPathEffects(const float* start, const float* end) {
  recorder.record("CG_MeleeBulletPathEffects", "%g %g %g %g %g %g", start[0], start[1], start[2], end[0], end[1],
                  end[2]);
}

// ---- the client shell's input -----------------------------------------------------------
void CG_SetClientStance(int32_t localClientNum, int32_t stance) {
  recorder.record("CG_SetClientStance", "%d", stance);
  // The request also goes on to the client's hook when one is installed; without one it is just
  // recorded.
  if (const CgClientHooks& client = CG_GetClientHooks(); client.setStance) client.setStance(localClientNum, stance);
}
void CG_ClearClientAdsToggle(int32_t) { recorder.record("CG_ClearClientAdsToggle"); }

// ---- mech suit, vehicles, scriptables ----------------------------------------------------
void CG_VehicleEvent(int32_t lc, ClientEntity* cent, uint32_t event, uint32_t parm) {
  recorder.record("CG_VehicleEvent", "%u %u", event, parm);
  // Both the hook table and its event entry may be null, and the call is then just recorded.
  if (const CgVehicleHooks* h = CG_GetVehicleHooks(); h && h->event) h->event(lc, cent, event, parm);
}
int32_t CG_VehicleBarrelMode(int32_t) { return answers.barrelMode; }
bool CG_GetVehicleTrophyDef(int32_t entityNum, CgTrophyDef* out) {
  const auto it = answers.trophies.find(entityNum);
  if (it == answers.trophies.end()) return false;
  *out = it->second;
  return true;
}
void CG_ScriptableExplosion(int32_t, int32_t entityNum, uint32_t weapon, const float* origin, float radius,
                            int32_t damageA, int32_t damageB) {
  recorder.record("CG_ScriptableExplosion", "%d %u %g %g %g %g %d %d", entityNum, weapon, v(origin, 0), v(origin, 1),
                  v(origin, 2), radius, damageA, damageB);
}
void CG_ScriptableMelee(int32_t, int32_t entityNum) { recorder.record("CG_ScriptableMelee", "%d", entityNum); }
void CG_ScriptableVehicleDamage(int32_t, int32_t entityNum, uint32_t parm) {
  recorder.record("CG_ScriptableVehicleDamage", "%d %u", entityNum, parm);
}
int32_t CG_GetRemoteMissileEntityNum(int32_t) { return -1; }

// ---- HUD ------------------------------------------------------------------------------
void CG_FlashOffhand(int32_t, uint32_t event) { recorder.record("CG_FlashOffhand", "%u", event); }
void CG_HudTurretRecord(int32_t, int32_t entityNum) { recorder.record("CG_HudTurretRecord", "%d", entityNum); }
// The real rumble requests are recorded too (the recorder is off unless a
// test turns it on).
namespace {
// The observer is given no position, so positioned rumbles are told apart by kind, name and entity
// alone.
void recordRumbleOp(int32_t, int32_t kind, const char* name, int32_t entityNum) {
  recorder.record("CG_RumbleOp", "%d %s %d", kind, text(name), entityNum);
}
// The comma expression registers the observer during static initialisation and then yields true.
// The variable exists to make that happen and is not read, hence the attribute.
[[maybe_unused]] const bool rumbleObserved = (CG_SetRumbleOpObserver(recordRumbleOp), true);
}  // namespace

// ---- reactive motion ---------------------------------------------------------------------
// (The impulses are the reactive-motion module's, cg_reactive_motion.cpp.)

// ---- scene ---------------------------------------------------------------------------------
// Recorded, and handed to the renderer's scene as the posing will.
void CG_AddModelToScene(int32_t localClientNum, int32_t entityNum, uint32_t renderFlags, const float* lightingOrigin) {
  recorder.record("CG_AddModelToScene", "%d %u %g %g %g", entityNum, renderFlags, v(lightingOrigin, 0),
                  v(lightingOrigin, 1), v(lightingOrigin, 2));
  // An entity without a client model is recorded but adds nothing to the scene. The renderer gets
  // the lighting origin as passed, null included, while the record shows zeros for null.
  if (const DObj* obj = Com_GetClientDObj(entityNum, localClientNum))
    R_AddDObjToScene(obj, nullptr, entityNum, renderFlags, lightingOrigin, 0.0f, 0);
}
void CG_AddBrushToScene(int32_t entityNum, uint16_t brushModel, const float* origin, const float* angles,
                        uint32_t renderFlags) {
  // Origin and angles go to the renderer but not into the record, so a test cannot check placement
  // from this entry.
  recorder.record("CG_AddBrushToScene", "%d %u %u", entityNum, brushModel, renderFlags);
  R_AddBrushModelToScene(brushModel, origin, angles, nullptr, nullptr, entityNum, renderFlags);
}
bool CG_GetBrushModelBounds(uint16_t brushModel, float* mins, float* maxs) {
  const auto it = answers.brushBounds.find(brushModel);
  if (it == answers.brushBounds.end()) return false;
  for (int32_t i = 0; i < 3; ++i) {
    mins[i] = it->second[size_t(i)];
    maxs[i] = it->second[size_t(i + 3)];
  }
  return true;
}
// The record holds the box alone: linking the same box at another origin or rotation gives an
// identical entry.
void CG_LinkBrushModel(int32_t entityNum, const float* mins, const float* maxs, const float*, const float*) {
  recorder.record("CG_LinkBrushModel", "%d %g %g %g %g %g %g", entityNum, mins[0], mins[1], mins[2], maxs[0], maxs[1],
                  maxs[2]);
}
int32_t CG_GetWorldLockCount() { return answers.worldLock; }
bool CG_GetModelBounds(int32_t entityNum, float* centre, float* halfSize) {
  const auto it = answers.modelBounds.find(entityNum);
  if (it == answers.modelBounds.end()) return false;
  for (int32_t i = 0; i < 3; ++i) {
    centre[i] = it->second[size_t(i)];
    halfSize[i] = it->second[size_t(i + 3)];
  }
  return true;
}
void CG_MoveClientCollisionModel(int32_t, ClientEntity* cent) {
  recorder.record("CG_MoveClientCollisionModel", "%d", cent->currentState.number);
}
bool CG_HasClientCollisionModel(const ClientEntity*) { return false; }
float CG_GetTurretSpinFraction(const ClientEntity*) { return answers.spin; }
void CG_TurretSoundsAndFlash(int32_t, ClientEntity* cent, int32_t barrelMode) {
  recorder.record("CG_TurretSoundsAndFlash", "%d %d", cent->currentState.number, barrelMode);
}
void CG_AimTurretAtPlayer(int32_t, ClientEntity* cent) {
  recorder.record("CG_AimTurretAtPlayer", "%d", cent->currentState.number);
}
bool CG_PlayerInTurretView(int32_t, int32_t) { return false; }
void CG_RunVehicleHandler(int32_t lc, ClientEntity* cent, bool addToScene, bool relink) {
  recorder.record("CG_RunVehicleHandler", "%d %d %d", cent->currentState.number, addToScene, relink);
  if (const CgVehicleHooks* h = CG_GetVehicleHooks(); h && h->update) h->update(lc, cent, addToScene, false);
}
int32_t CG_GetPrimaryLightCount() { return answers.lightCount; }
const CgPrimaryLightDef* CG_GetPrimaryLightDef(int32_t index) {
  // Null at or past the count, even where a definition has been stored for that index.
  return index >= 0 && index < answers.lightCount ? &answers.lightDefs[index] : nullptr;
}
CgPrimaryLightRuntime* CG_GetPrimaryLightRuntime(int32_t index) {
  // Points at the shared record itself, not a copy, so what is written through it is seen by the
  // next call for that index.
  return index >= 0 && index < answers.lightCount ? &answers.lights[index] : nullptr;
}
bool CG_IsPrimaryLightScriptDriven(int32_t) { return false; }
void CG_MarkPrimaryLightChanged(int32_t index) { recorder.record("CG_MarkPrimaryLightChanged", "%d", index); }

