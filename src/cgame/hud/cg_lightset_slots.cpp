// Light-set slots, the blend of the current record, and its hand-off to the
// renderer's dvars and to the view.
#include "cgame/hud/cg_lightset_slots.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "cgame/cg_public.h"
#include "cgame/cg_snapshot.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "core/memory/memfile.h"
#include "core/memory/static_state.h"
#include "renderer/device/r_exposure.h"
#include "renderer/front/r_view.h"

namespace {

// Holds two light-set slots for each local client and a current record that moves toward the set
// in the active slot. One table ties each setting's place in the record to its type, control group
// and dvar, so capturing, blending and writing back are all loops over that table. Choosing a slot
// copies the integer settings at once and gives each float an end time; the per-frame update then
// steps the floats and writes the record to the dvars. The view copy and the exposure scale read
// the current record alone. A reset seeds that record from the dvars, which gives the first blend
// its starting values.
constexpr char THERMAL_SET[] = "thermal";

// The dvar groups a light set writes; each is under manual control while
// its switch is on.
enum Group : uint8_t { GROUP_SHADOW, GROUP_COLOR_SCALE, GROUP_VEIL, GROUP_TONEMAP, GROUP_AO, GROUP_SSAO, GROUP_MDAO,
                       // GROUP_NONE shares the value of GROUP_COUNT, so the single test "group <
                       // GROUP_COUNT" both leaves out ungrouped settings and keeps an index inside
                       // GROUP_SWITCHES.
                       GROUP_COUNT, GROUP_NONE = GROUP_COUNT };
// Indexed by the Group value, so the names must stay in the order of the enum.
constexpr const char* GROUP_SWITCHES[GROUP_COUNT] = {"sm_shadowUseTweaks", "r_colorScaleUseTweaks", "r_veilUseTweaks",
                                                     "r_tonemapUseTweaks", "r_aoUseTweaks", "r_ssaoUseTweaks",
                                                     "r_mdaoUseTweaks"};

enum Kind : uint8_t { KIND_U8, KIND_I32, KIND_F32 };
// One row of the settings table. The kind must match the field's real type, because get and put
// copy exactly that type's size at the offset.
struct Setting {
  uint32_t offset;  // in Lightset; a float's time follows it
  Kind kind;
  Group group;
  const char* dvarName;  // null: blended and copied, written nowhere
};

#define U8(field, group, dvar) {offsetof(Lightset, field), KIND_U8, group, dvar}
#define I32(field, group, dvar) {offsetof(Lightset, field), KIND_I32, group, dvar}
// The offset is that of the whole timed value, and the float is read straight from it, so the
// value has to come first in that struct; timeOf adds the distance to the time.
#define F32(field, group, dvar) {offsetof(Lightset, field), KIND_F32, group, dvar}
// A field without a row here is neither captured, blended nor written to a dvar. The
// ssaoBlurRadius row has no group and no dvar: it blends like the others, but captures leave it
// untouched and it reaches the renderer through the view alone.
constexpr Setting SETTINGS[] = {
    U8(sunEnable, GROUP_SHADOW, "sm_sunEnable"),
    F32(sunShadowScale, GROUP_SHADOW, "sm_sunShadowScale"),
    I32(spotLimit, GROUP_SHADOW, "sm_spotLimit"),
    U8(qualitySpotShadow, GROUP_SHADOW, "sm_qualitySpotShadow"),
    I32(usedSunCascadeCount, GROUP_SHADOW, "sm_usedSunCascadeCount"),
    F32(sunSampleSizeNear, GROUP_SHADOW, "sm_sunSampleSizeNear"),
    F32(sunFilterRadius, GROUP_SHADOW, "sm_sunFilterRadius"),
    F32(spotFilterRadius, GROUP_SHADOW, "sm_spotFilterRadius"),
    F32(specularColorScale, GROUP_COLOR_SCALE, "r_specularColorScale"),
    F32(diffuseColorScale, GROUP_COLOR_SCALE, "r_diffuseColorScale"),
    U8(veil, GROUP_VEIL, "r_veil"),
    F32(veilStrength, GROUP_VEIL, "r_veilStrength"),
    F32(veilBackgroundStrength, GROUP_VEIL, "r_veilBackgroundStrength"),
    I32(tonemap, GROUP_TONEMAP, "r_tonemap"),
    U8(tonemapAuto, GROUP_TONEMAP, "r_tonemapAuto"),
    U8(tonemapBlend, GROUP_TONEMAP, "r_tonemapBlend"),
    U8(tonemapLockAutoExposureAdjust, GROUP_TONEMAP, "r_tonemapLockAutoExposureAdjust"),
    F32(tonemapAutoExposureAdjust, GROUP_TONEMAP, "r_tonemapAutoExposureAdjust"),
    F32(tonemapExposure, GROUP_TONEMAP, "r_tonemapExposure"),
    F32(tonemapExposureAdjust, GROUP_TONEMAP, "r_tonemapExposureAdjust"),
    F32(tonemapMaxExposure, GROUP_TONEMAP, "r_tonemapMaxExposure"),
    F32(tonemapAdaptSpeed, GROUP_TONEMAP, "r_tonemapAdaptSpeed"),
    F32(tonemapDarkEv, GROUP_TONEMAP, "r_tonemapDarkEv"),
    F32(tonemapMidEv, GROUP_TONEMAP, "r_tonemapMidEv"),
    F32(tonemapLightEv, GROUP_TONEMAP, "r_tonemapLightEv"),
    F32(tonemapDarkExposureAdjust, GROUP_TONEMAP, "r_tonemapDarkExposureAdjust"),
    F32(tonemapMidExposureAdjust, GROUP_TONEMAP, "r_tonemapMidExposureAdjust"),
    F32(tonemapLightExposureAdjust, GROUP_TONEMAP, "r_tonemapLightExposureAdjust"),
    F32(tonemapMinExposureAdjust, GROUP_TONEMAP, "r_tonemapMinExposureAdjust"),
    F32(tonemapMaxExposureAdjust, GROUP_TONEMAP, "r_tonemapMaxExposureAdjust"),
    F32(tonemapWhite, GROUP_TONEMAP, "r_tonemapWhite"),
    F32(tonemapShoulder, GROUP_TONEMAP, "r_tonemapShoulder"),
    F32(tonemapCrossover, GROUP_TONEMAP, "r_tonemapCrossover"),
    F32(tonemapToe, GROUP_TONEMAP, "r_tonemapToe"),
    F32(tonemapBlack, GROUP_TONEMAP, "r_tonemapBlack"),
    F32(aoDiminish, GROUP_AO, "r_aoDiminish"),
    F32(ssaoStrength, GROUP_SSAO, "r_ssaoStrength"),
    F32(ssaoPower, GROUP_SSAO, "r_ssaoPower"),
    F32(ssaoMinStrengthDepth, GROUP_SSAO, "r_ssaoMinStrengthDepth"),
    F32(ssaoMaxStrengthDepth, GROUP_SSAO, "r_ssaoMaxStrengthDepth"),
    F32(ssaoBlurRadius, GROUP_NONE, nullptr),
    F32(hemiAoStrength, GROUP_SSAO, "r_hemiAoStrength"),
    F32(hemiAoPower, GROUP_SSAO, "r_hemiAoPower"),
    F32(hemiAoRejectionFalloff, GROUP_SSAO, "r_hemiAoRejectionFalloff"),
    U8(mdao, GROUP_MDAO, "r_mdao"),
    F32(mdaoOccluderCullDistance, GROUP_MDAO, "r_mdaoOccluderCullDistance"),
    F32(mdaoOccluderFadeOutStartDistance, GROUP_MDAO, "r_mdaoOccluderFadeOutStartDistance"),
    F32(mdaoCapsuleStrength, GROUP_MDAO, "r_mdaoCapsuleStrength"),
    F32(mdaoVolumeStrength, GROUP_MDAO, "r_mdaoVolumeStrength"),
};
#undef U8
#undef I32
#undef F32

constinit StaticState<LightSetState[CG_MAX_LOCAL_CLIENTS]> g_states;

// Copying bytes avoids reading the field through a pointer of the wrong type or alignment.
template <typename T>
T get(const Lightset* r, uint32_t offset) {
  T v;
  std::memcpy(&v, reinterpret_cast<const uint8_t*>(r) + offset, sizeof(v));
  return v;
}
// T comes from the argument unless it is named, and sizeof(T) bytes are written. A plain int
// handed over for a byte field would overwrite the three bytes after it, so callers name the type
// or pass a value already of that type.
template <typename T>
void put(Lightset* r, uint32_t offset, T v) {
  std::memcpy(reinterpret_cast<uint8_t*>(r) + offset, &v, sizeof(v));
}
// A float setting's time field.
uint32_t timeOf(const Setting& s) { return s.offset + uint32_t(offsetof(LightsetTimedValue, timeMs)); }

// A dvar that is not registered counts as off. The bool member is read directly, so the name must
// be that of a bool dvar.
bool dvarOn(const char* name) {
  const dvar* d = Dvar_FindVar(name);
  return d && d->current.enabled;
}
bool disabled() { return dvarOn("r_disableLightSets"); }
// GROUP_NONE gives false here, the same answer as an automatic group, so callers test the group's
// range as well.
bool groupManual(Group g) { return g < GROUP_COUNT && dvarOn(GROUP_SWITCHES[g]); }

// A dvar's current value as a setting of that kind.
float dvarNumber(const dvar* d) { return Dvar_GetNumber(d); }

// A setting without a dvar, or whose dvar is not found, keeps the value the record already has.
void captureSetting(Lightset* r, const Setting& s) {
  const dvar* d = s.dvarName ? Dvar_FindVar(s.dvarName) : nullptr;
  if (!d) return;
  const float v = dvarNumber(d);
  switch (s.kind) {
    case KIND_U8:
      put<uint8_t>(r, s.offset, v != 0.0f ? 1 : 0);
      break;
    case KIND_I32:
      // The number arrives as a float: a fraction is cut toward zero, so 2.9 becomes 2, and whole
      // numbers beyond 16777216 may be rounded.
      put<int32_t>(r, s.offset, int32_t(v));
      break;
    case KIND_F32:
      put<float>(r, s.offset, v);
      break;
  }
}

void writeSetting(const Lightset* r, const Setting& s) {
  dvar* d = s.dvarName ? Dvar_FindVar(s.dvarName) : nullptr;
  if (!d) return;
  if (s.kind == KIND_F32) {
    const float v = get<float>(r, s.offset);
    // With the threshold at 0.001, a dvar at 0.5 is left alone for 0.5005 and set for 0.502. A
    // dvar can therefore rest slightly off the record's value after a blend ends. A NaN fails the
    // comparison and is not written.
    if (std::fabs(v - dvarNumber(d)) > CG_LIGHT_SET_DVAR_EPSILON) Dvar_SetFloat(d, v);
    return;
  }
  const int32_t v = s.kind == KIND_U8 ? int32_t(get<uint8_t>(r, s.offset)) : get<int32_t>(r, s.offset);
  // The dvar's own type picks the setter, not the setting's kind, so a byte setting may drive a
  // bool or an integer dvar. Each branch compares first, so an unchanged value causes no set on
  // each frame.
  if (d->type == DVAR_TYPE_BOOL) {
    if ((v != 0) != d->current.enabled) Dvar_SetBool(d, v != 0);
  } else if (d->type == DVAR_TYPE_INT || d->type == DVAR_TYPE_ENUM) {
    if (v != d->current.integer) Dvar_SetInt(d, v);
  } else if (float(v) != d->current.value) {
    // Other dvar types receive the whole number as a float, compared exactly and without the
    // epsilon.
    Dvar_SetFloat(d, float(v));
  }
}

// The sum is made in 64 bits and then clamped: a clock of 2147483000 plus 1000 gives 2147483647
// instead of wrapping to a negative time, which would mean "no blend".
int32_t addClamped(int64_t a, int64_t b) { return int32_t(std::clamp<int64_t>(a + b, INT32_MIN, INT32_MAX)); }

// The set in the active slot, or null when that slot is empty. An index other than 1 reads slot 0,
// so the array is never overrun.
const Lightset* shown(const LightSetState& s) { return s.slots[s.activeSlot == 1 ? 1 : 0]; }

int32_t gameTime(int32_t localClientNum) {
  const ClientGameState* cgs = CG_GetClientGameState(localClientNum);
  return cgs ? cgs->time : 0;
}

}  // namespace

LightSetState* CG_GetLightSetState(int32_t localClientNum) {
  return localClientNum >= 0 && localClientNum < CG_MAX_LOCAL_CLIENTS ? &g_states.value[localClientNum] : nullptr;
}

void CG_ResetLightSetState(int32_t localClientNum) {
  LightSetState* s = CG_GetLightSetState(localClientNum);
  if (!s) return;
  *s = LightSetState{};
  CG_CaptureLightSetDefaults(&s->current);
  // Transitions are counted from the clock, so it starts at the present game time; left at 0, a
  // first transition of 500 ms would already have ended.
  s->clock = gameTime(localClientNum);
}

void CG_CaptureLightSetDefaults(Lightset* record) {
  if (!record) return;
  *record = Lightset{};
  for (const Setting& s : SETTINGS) captureSetting(record, s);
}

void CG_SetLightSetSlot(int32_t localClientNum, int32_t active, int32_t slot, const Lightset* set,
                        int32_t transitionMs) {
  LightSetState* s = CG_GetLightSetState(localClientNum);
  // This comes before the slot is stored, so a set offered while light sets are disabled is not
  // kept for later.
  if (!s || slot < 0 || slot > 1 || disabled()) return;
  // Taken before the slot and the active index change, so that the comparison below notices both a
  // replaced set and a switched slot. Filling slot 1 while slot 0 is active leaves the two equal
  // and starts nothing.
  const Lightset* before = shown(*s);
  s->slots[slot] = set;
  if (active == 0 || active == 1) s->activeSlot = active;
  const Lightset* now = shown(*s);
  // Choosing the set already shown does not restart its running blend, and switching to an empty
  // slot leaves the record as it stands.
  if (before == now || !now) return;
  for (const Setting& st : SETTINGS) {
    switch (st.kind) {
      case KIND_U8:
        put(&s->current, st.offset, get<uint8_t>(now, st.offset));
        break;
      case KIND_I32:
        put(&s->current, st.offset, get<int32_t>(now, st.offset));
        break;
      case KIND_F32: {
        // In a set from the table the time beside a float is a duration; in the current record the
        // same field holds an absolute end time.
        const int32_t own = get<int32_t>(now, timeOf(st));
        // With the clock at 10000, a transition of 500 ends each float at 10500. With a transition
        // of -1, a setting whose own time is 2000 ends at 12000, and one whose own time is -1
        // stores -1 and is not blended.
        const int32_t end = transitionMs >= 0 ? addClamped(s->clock, transitionMs)
                            : own < 0         ? own
                                              : addClamped(s->clock, own);
        // The end time alone changes. The value stays where an interrupted blend had brought it,
        // so the new blend continues from there without a jump.
        put(&s->current, timeOf(st), end);
        break;
      }
    }
  }
  CG_ApplyLightSetToDvars(&s->current);
}

void CG_SetBaseLightSet(int32_t localClientNum, const Lightset* set) {
  // When the override is active the set is merely stored, and it shows once slot 0 is made active
  // again.
  CG_SetLightSetSlot(localClientNum, CG_LIGHT_SET_KEEP_ACTIVE, 0, set, -1);
}

void CG_UseBaseLightSet(int32_t localClientNum, int32_t transitionMs) {
  const LightSetState* s = CG_GetLightSetState(localClientNum);
  if (!s) return;
  // Storing slot 0's own set back into it turns the call into a pure switch of the active slot; if
  // slot 0 is already active, nothing changes.
  CG_SetLightSetSlot(localClientNum, 0, 0, s->slots[0], transitionMs);
}

void CG_UseOverrideLightSet(int32_t localClientNum, const char* name, int32_t transitionMs) {
  CG_SetLightSetSlot(localClientNum, 1, 1, CG_FindLightset(name), transitionMs);
}

void CG_SetThermalLightSet(int32_t localClientNum, bool on) {
  if (on)
    CG_UseOverrideLightSet(localClientNum, THERMAL_SET, 0);
  else
    CG_UseBaseLightSet(localClientNum, 0);
}

void CG_UpdateLightSets(int32_t, LightSetState* state, int32_t now) {
  if (!state) return;
  // Read once, so that both halves of the update act on the same answer.
  const bool off = disabled();
  bool updated = false;
  // Without a base set, or with light sets disabled, the record follows the dvars of the groups
  // that are not under manual control. An active override still blends afterwards in the same
  // call, starting from these captured values.
  if (!state->slots[0] || off) {
    for (const Setting& s : SETTINGS)
      if (s.group < GROUP_COUNT && !groupManual(s.group)) captureSetting(&state->current, s);
    updated = true;
  }
  const Lightset* target = shown(*state);
  if (!off && target) {
    // Doubles keep the subtraction of two distant times from overflowing an int.
    const double elapsed = double(now) - state->clock;
    for (const Setting& s : SETTINGS) {
      if (s.kind != KIND_F32) continue;
      const float value = get<float>(&state->current, s.offset);
      const float wanted = get<float>(target, s.offset);
      const int32_t end = get<int32_t>(&state->current, timeOf(s));
      // The last step stores the wanted value itself, so this exact comparison reliably finds a
      // finished setting.
      if (value == wanted || end < 0) continue;
      // The time left counts from the previous update, not from the start of the blend. Going from
      // 0 to 10 between 1000 and 1400, an update at 1100 adds 100/400 of 10 and gives 2.5; one at
      // 1200 adds 100/300 of the remaining 7.5 and gives 5. Less than 1 ms left takes the value
      // whole, which also avoids a division by zero.
      const double left = double(end) - state->clock;
      // Stepping by the elapsed share of the time left reaches the set's
      // value exactly at the end time, linearly.
      if (now >= end || left < 1.0)
        put(&state->current, s.offset, wanted);
      else
        put(&state->current, s.offset, float(value + elapsed / left * (double(wanted) - value)));
    }
    CG_ApplyLightSetToDvars(&state->current);
    updated = true;
  }
  // Has to come last, since the steps above measure from the previous clock.
  if (updated) state->clock = now;
}

void CG_ApplyLightSetToDvars(const Lightset* record) {
  if (!record) return;
  bool manual[GROUP_COUNT];
  // Each switch is a dvar lookup by name, so it is made once per group and not once per setting.
  for (int32_t g = 0; g < GROUP_COUNT; ++g) manual[g] = groupManual(Group(g));
  for (const Setting& s : SETTINGS)
    if (s.group < GROUP_COUNT && !manual[s.group]) writeSetting(record, s);
}

float CG_GetExposureScale(int32_t localClientNum) {
  const LightSetState* state = CG_GetLightSetState(localClientNum);
  if (!state) return R_EXPOSURE_SCALE_MIN;
  const Lightset& r = state->current;
  // The tone map's fixed exposure: the value less its adjustment, held
  // below the ceiling.
  const float exposure = R_EvToExposure(r.tonemapExposure.value - r.tonemapExposureAdjust.value, 1.0f);
  const float ceiling = R_EvToExposure(r.tonemapMaxExposure.value, 1.0f);
  // The lower of the two scales wins, so the ceiling can reduce the exposure but never raise it.
  const float scale = std::min(exposure, ceiling);
  // A NaN, an infinity, zero or a negative result is replaced by the minimum scale.
  return std::isfinite(scale) && scale > 0.0f ? scale : R_EXPOSURE_SCALE_MIN;
}

void CG_ApplyLightSetToView(int32_t, RefDef* view, const LightSetState* state) {
  if (!view || !state) return;
  const Lightset& r = state->current;
  RefDefShadowTweaks& t = view->shadowTweaks;
  t.sunShadowsEnabled = r.sunEnable;
  t.spotShadowLimit = r.spotLimit;
  t.spotShadowQuality = r.qualitySpotShadow;
  t.sunShadowScale = r.sunShadowScale.value;
  t.sunCascadeCount = r.usedSunCascadeCount;
  t.sunSampleSizeNear = r.sunSampleSizeNear.value;
  t.sunFilterRadius = r.sunFilterRadius.value;
  t.spotFilterRadius = r.spotFilterRadius.value;
  t.specularColorScale = r.specularColorScale.value;
  t.diffuseColorScale = r.diffuseColorScale.value;
  RefDefPostBlocks& p = view->post;
  p.aoDiminish = r.aoDiminish.value;
  p.veilOn = r.veil;
  p.veilStrength = r.veilStrength.value;
  p.veilBackgroundStrength = r.veilBackgroundStrength.value;
  // In the order of the renderer's tonemap block.
  const float tonemap[22] = {float(r.tonemap),
                             float(r.tonemapAuto),
                             float(r.tonemapBlend),
                             float(r.tonemapLockAutoExposureAdjust),
                             r.tonemapAutoExposureAdjust.value,
                             r.tonemapMaxExposure.value,
                             r.tonemapExposure.value,
                             r.tonemapExposureAdjust.value,
                             r.tonemapAdaptSpeed.value,
                             r.tonemapBlack.value,
                             r.tonemapWhite.value,
                             r.tonemapCrossover.value,
                             r.tonemapShoulder.value,
                             r.tonemapToe.value,
                             r.tonemapDarkEv.value,
                             r.tonemapMidEv.value,
                             r.tonemapLightEv.value,
                             r.tonemapDarkExposureAdjust.value,
                             r.tonemapMidExposureAdjust.value,
                             r.tonemapLightExposureAdjust.value,
                             r.tonemapMinExposureAdjust.value,
                             r.tonemapMaxExposureAdjust.value};
  // Catches a change in the number of values but not in their order, which must be kept in step
  // with the renderer's block by hand.
  static_assert(sizeof(tonemap) == sizeof(p.tonemap));
  std::memcpy(p.tonemap, tonemap, sizeof(tonemap));
  RefDefAmbientOcclusion& ao = view->ambientOcclusion;
  ao.ssaoStrength = r.ssaoStrength.value;
  ao.ssaoPower = r.ssaoPower.value;
  ao.ssaoMinStrengthDepth = r.ssaoMinStrengthDepth.value;
  // The view takes the reciprocal of the depth range: 50 to 250 gives 1/200, or 0.005. The floor
  // of 0.001 caps it at 1000 when the maximum does not lie above the minimum, avoiding a zero or
  // negative divisor.
  ao.ssaoDepthRangeInverse = 1.0f / std::max(0.001f, r.ssaoMaxStrengthDepth.value - r.ssaoMinStrengthDepth.value);
  ao.ssaoBlurRadius = r.ssaoBlurRadius.value;
  ao.hemiAoStrength = r.hemiAoStrength.value;
  ao.hemiAoPower = r.hemiAoPower.value;
  ao.hemiAoRejectionFalloff = r.hemiAoRejectionFalloff.value;
  ao.mdao = r.mdao ? 2 : 0;
  ao.mdaoOccluderCullDistance = r.mdaoOccluderCullDistance.value;
  ao.mdaoOccluderFadeOutStartDistance = r.mdaoOccluderFadeOutStartDistance.value;
  ao.mdaoCapsuleStrength = r.mdaoCapsuleStrength.value;
  ao.mdaoVolumeStrength = r.mdaoVolumeStrength.value;
}

void CG_ArchiveLightSets(int32_t localClientNum, MemFile* file) {
  LightSetState* s = CG_GetLightSetState(localClientNum);
  if (!s || !file) return;
  if (MemFile_IsWriting(file)) {
    for (const Lightset* slot : s->slots) {
      // Slots are saved as table indices, since a pointer means nothing in a later run.
      int32_t index = slot ? CG_LightsetIndex(slot) : -1;
      file->byteFunc(file, sizeof(index), &index);
    }
    file->byteFunc(file, sizeof(s->current), &s->current);
    file->byteFunc(file, sizeof(s->clock), &s->clock);
    file->byteFunc(file, sizeof(s->activeSlot), &s->activeSlot);
    return;
  }
  // Everything is read into locals first, in exactly the order it was written, so a failed read
  // returns below with the live state unchanged.
  int32_t indices[2] = {-1, -1};
  Lightset current{};
  int32_t clock = 0, active = 0;
  for (int32_t& index : indices) file->byteFunc(file, sizeof(index), &index);
  file->byteFunc(file, sizeof(current), &current);
  file->byteFunc(file, sizeof(clock), &clock);
  file->byteFunc(file, sizeof(active), &active);
  if (file->failed) return;
  // An index past the two slots would select memory beside them.
  if (active != 0 && active != 1) Com_Error(ERR_DROP, "Invalid save file (light set slot %d)", active);
  // Ends the name whatever bytes the file held, so it cannot be read past its array.
  current.name[LIGHTSET_NAME_SIZE - 1] = '\0';
  s->slots[0] = CG_GetLightsetByIndex(indices[0]);
  s->slots[1] = CG_GetLightsetByIndex(indices[1]);
  std::memcpy(&s->current, &current, sizeof(current));
  // The end times in the record are absolute and make sense only with the clock they were saved
  // with.
  s->clock = clock;
  s->activeSlot = active;
  CG_SetLightSetSlot(localClientNum, active, active, s->slots[active], -1);
}
