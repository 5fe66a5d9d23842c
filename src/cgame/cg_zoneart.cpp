// Zone art: the map start's tables and the per-frame zone test that drives
// the stage vision slot, the zone fog slot, the lightset and the colour
// table.
#include "cgame/cg_zoneart.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "cgame/cg_configstrings_services.h"
#include "cgame/cg_lightsets.h"
#include "cgame/cg_public.h"
#include "cgame/cg_snapshot.h"
#include "cgame/cg_soundcmds.h"
#include "cgame/cg_vision.h"
#include "cgame/hud/cg_colorlut.h"
#include "cgame/hud/cg_lightset_slots.h"
#include "core/dvars/dvar.h"
#include "core/memory/scratch_stack.h"
#include "database/db_public.h"

namespace {

// Chooses, once a frame, the art that the zones around the view call for, and applies it to
// vision, zone fog, lightset and colour table. The map start turns zone names into set and
// lightset indices, so it must load fog sets and lightsets before it resolves the zones.
// CG_UpdateZoneArt picks the zones, CG_SetZoneArt records the choice in a channel and starts a
// fade or portal blend, and CG_RefreshZoneArt moves the channels on to the present time. Script
// overrides and stage changes are only stored in the shared per-client state, where the frame's
// work finds them.
struct ZoneArtClient {
  ZoneArtState state;
  int32_t currentLightset;  // what zone art or the commands made current last, -1 unknown
  char currentColorTable[64];
  bool colorTableKnown;
};
ZoneArtClient clients[CG_MAX_LOCAL_CLIENTS];

ZoneArtClient* clientOf(int32_t lc) { return lc >= 0 && lc < CG_MAX_LOCAL_CLIENTS ? &clients[lc] : nullptr; }

int32_t clientTime(int32_t lc) {
  const ClientGameState* cgs = CG_GetClientGameState(lc);
  return cgs ? cgs->time : 0;
}

bool artUseTweaks() {
  const dvar* d = Dvar_FindVar("r_artUseTweaks");
  return d && d->current.enabled;
}

const char* mapName() {
  const dvar* d = Dvar_FindVar("mapname");
  return d && d->current.string ? d->current.string : "";
}

// Eases a fraction: 0.25 gives (3 - 0.5) * 0.0625 = 0.15625, while 0, 0.5 and 1 stay put.
float smoothstep(float t) { return (3.0f - 2.0f * t) * t * t; }
float lerp(float a, float b, float t) { return a + (b - a) * t; }

// Rounds to the nearest millisecond: 0.25 s gives floor(250.5) = 250. NaN gives 0 and values
// outside int32_t are clamped, because casting either would be undefined.
int32_t roundMs(float seconds) {
  const double ms = std::floor(double(seconds) * 1000.0 + 0.5);
  if (!(ms == ms)) return 0;
  return ms > 2147483647.0 ? INT32_MAX : ms < -2147483648.0 ? INT32_MIN : int32_t(ms);
}

// A name of the world's blob: null for -1 or an offset outside it or a text
// that does not end inside it.
const char* zoneName(const WorldArtZones* tree, int32_t offset) {
  if (!tree || !tree->names || offset < 0 || uint32_t(offset) >= tree->namesSize) return nullptr;
  if (!std::memchr(tree->names + offset, '\0', tree->namesSize - uint32_t(offset))) return nullptr;
  return tree->names + offset;
}

// The match is case-sensitive and the first of several equal names wins. The index is a position
// in the loaded list and holds only as long as that list does.
uint16_t findLightsetExact(const char* name) {
  if (!name) return LIGHTSET_NONE;
  for (int32_t i = 0; i < CG_GetLightsetCount(); ++i)
    if (std::strcmp(CG_GetLightsetByIndex(i)->name, name) == 0) return uint16_t(i);
  return LIGHTSET_NONE;
}

// Reads the slot back, changes the two time words and writes it again, so the rest of the fog
// stays. It has to run after bakeZoneFog, which replaces the whole block.
void setZoneFogTimes(int32_t lc, const ZoneArtState& st) {
  const GfxFogBlock* slot = R_GetFogSlot(lc, R_FOG_SLOT_ZONE);
  if (!slot) return;
  GfxFogBlock block = *slot;
  CG_SetFogBlockWord(&block, FOG_WORD_START_TIME, uint32_t(st.atmosFogStart));
  CG_SetFogBlockWord(&block, FOG_WORD_END_TIME, uint32_t(st.atmosFogEnd));
  R_SetFogSlot(lc, &block, R_FOG_SLOT_ZONE);
}

void bakeZoneFog(int32_t lc, const VisionFogSet* fog) {
  GfxFogBlock block;
  CG_FogSetToBlock(fog, &block);
  R_SetFogSlot(lc, &block, R_FOG_SLOT_ZONE);
}

// The vision and fog a set shows now, through its staged sets.
bool resolveSet(const ZoneArtState& st, VisionState* vs, uint32_t index, int32_t time, VisionSet* vision,
                VisionFogSet* fog) {
  const VisionFogSet* s = CG_GetFogSet(int32_t(index));
  if (!s) return false;
  const int32_t n = s->stagedCount;
  // A stage number outside the set's staged list gives null, which lets the code below fall back
  // to another stage or the set itself.
  auto staged = [&](int32_t k) -> const VisionFogSet* {
    return k >= 0 && k < n ? CG_GetFogSet(s->stagedSets[k]) : nullptr;
  };
  const VisionFogSet* chosen = nullptr;
  if (st.stageEnd != 0 && time >= st.stageStart) {
    const float span = float(int64_t(st.stageEnd) - st.stageStart);
    // For a stage change from 1000 to 3000, time 1500 gives 1 - 1500 / 2000 = 0.25. An end that is
    // not after the start counts as finished. The differences are taken in 64 bits so that they
    // cannot overflow.
    const float g = span > 0.0f ? std::clamp(1.0f - float(int64_t(st.stageEnd) - time) / span, 0.0f, 1.0f) : 1.0f;
    const VisionFogSet* from = staged(st.previousStage);
    const VisionFogSet* to = staged(st.stage);
    if (g > 0.0f && g < 1.0f && from && to) {
      VisionSet va, vb;
      if (!CG_GetVisionSet(vs, from->name, time, &va) || !CG_GetVisionSet(vs, to->name, time, &vb)) return false;
      CG_BlendVisionSets(&va, &vb, vision, g);
      CG_BlendFogSets(CG_GetFogOfSet(from), CG_GetFogOfSet(to), fog, g);
      return true;
    }
    // Blending needs both stages. With one missing, the old stage, or else the set itself, shows
    // until the new stage takes over at the end.
    if (g == 1.0f && to)
      chosen = to;
    else
      chosen = from ? from : s;
  } else {
    chosen = staged(st.previousStage);
    if (!chosen) chosen = s;
  }
  if (!CG_GetVisionSet(vs, chosen->name, time, vision)) return false;
  *fog = *CG_GetFogOfSet(chosen);
  return true;
}

bool finite3(const float* v) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

// Makes the lightset current unless it already is.
void makeLightsetCurrent(int32_t lc, ZoneArtClient& c, int32_t index) {
  const Lightset* record = CG_GetLightsetByIndex(index);
  if (!record || c.currentLightset == index) return;
  c.currentLightset = index;
  CG_SetBaseLightSet(lc, record);
}

}  // namespace

ZoneArtState* CG_GetZoneArtState(int32_t lc) {
  ZoneArtClient* c = clientOf(lc);
  return c ? &c->state : nullptr;
}

void CG_ClearZoneArt(int32_t lc) {
  ZoneArtClient* c = clientOf(lc);
  if (!c) return;
  *c = ZoneArtClient{};
  // Zeroed memory is not an empty state here: zone 0 is a real zone, so a scriptZone of 0 would
  // read as a forced one. The values that mean none are therefore written explicitly.
  c->state.defaultSet = FOG_SET_NONE;
  c->state.mapLightset = LIGHTSET_NONE;
  c->state.scriptZone = c->state.lastScriptZone = ZONE_ART_NO_ZONE;
  for (ZoneArtChannel& ch : c->state.channels) ch = {FOG_SET_NONE, FOG_SET_NONE, 0.0f};
  c->currentLightset = -1;
}

int32_t CG_GetMapLightset(int32_t lc) {
  const ZoneArtState* st = CG_GetZoneArtState(lc);
  return st ? st->mapLightset : LIGHTSET_NONE;
}

void CG_InitZoneArt(int32_t lc) {
  ZoneArtClient* c = clientOf(lc);
  if (!c) return;
  ZoneArtState& st = c->state;
  const char* map = mapName();
  st.mapLightset = LIGHTSET_NONE;
  {
    char path[128];
    std::snprintf(path, sizeof(path), "maps/createart/%s_fog_hdr.gsc", map);
    ScratchStackBlock block{};
    ScratchStack_Alloc(&block, FOG_SETTINGS_SCRATCH_BYTES);
    char* buffer = static_cast<char*>(ScratchStack_GetPtr(&block));
    // The text may lie in the scratch block, so it is parsed before the block is freed.
    if (const char* text = DB_ReadRawFile(path, buffer, FOG_SETTINGS_SCRATCH_BYTES))
      CG_LoadFogSettingsFile(text, path);
    else
      CG_ResetFogSets(lc);
    ScratchStack_Free(&block);
  }
  CG_ResetLightSetState(lc);
  CG_LoadLightsets(map);
  // The lightsets were just reloaded, so an old index could equal a new one by number and make
  // makeLightsetCurrent skip the change.
  c->currentLightset = -1;
  CG_InitColorLUTState(lc, CG_GetColorLUTState(lc));
  CG_LoadMapColorLUT(map);
  c->colorTableKnown = false;
  CG_ResolveZoneArtTables(lc, map);
}

void CG_ResolveZoneArtTables(int32_t lc, const char* map) {
  ZoneArtClient* c = clientOf(lc);
  if (!c || !map) return;
  ZoneArtState& st = c->state;
  const WorldArtZones* tree = R_GetWorldArtZones();
  // The count drops to 0 before the size test, so a world with more zones than the tables can hold
  // leaves none to index.
  st.zoneCount = 0;
  if (tree && tree->zoneCount > ART_ZONE_MAX) return;
  if (tree && tree->zones) st.zoneCount = tree->zoneCount;
  for (uint32_t z = 0; z < st.zoneCount; ++z) {
    const GfxArtZone& zone = tree->zones[z];
    st.zoneSet[z] = (zone.flags & ART_ZONE_HAS_SET) ? CG_FindFogSet(zoneName(tree, zone.setName)) : FOG_SET_NONE;
    st.zoneLightset[z] = findLightsetExact(zoneName(tree, zone.lightsetName));
  }
  // The entry after the last zone belongs to CG_SetScriptFogZone. With 3 zones, entries 0 to 2 are
  // the world's and 3 is the script's, which is why zoneSet is one longer than ART_ZONE_MAX.
  st.zoneSet[st.zoneCount] = FOG_SET_NONE;
  st.defaultSet = CG_FindFogSet(map);
  st.mapLightset = findLightsetExact(map);
  st.scriptZone = st.lastScriptZone = ZONE_ART_NO_ZONE;
  st.scriptFogMs = 0;
  CG_ResetAudioZone(lc);
  // CG_RefreshZoneArt passes over empty channels, so set indices of the previous map are not used.
  // This has to precede the CG_SetZoneArt call below, which fills channel 0.
  for (ZoneArtChannel& ch : st.channels) ch = {FOG_SET_NONE, FOG_SET_NONE, 0.0f};
  // CG_ClearZoneArt resets the flag, so a further map start without that call does not show the
  // default set here.
  if (!artUseTweaks() && !st.zoneArtReady) {
    st.zoneArtReady = 1;
    if (st.defaultSet != FOG_SET_NONE) CG_SetZoneArt(lc, 0, ZONE_ART_NO_ZONE, ZONE_ART_NO_ZONE, 0.0f, -1);
  }
  if (st.mapLightset != LIGHTSET_NONE) makeLightsetCurrent(lc, *c, st.mapLightset);
  CG_ResetColorLUT(lc);
}

bool CG_PointInZone(const WorldArtZones* tree, uint32_t zone, const float* point, float margin, const float* local) {
  if (!tree || zone >= tree->zoneCount) return false;
  const GfxArtZone& z = tree->zones[zone];
  for (uint32_t v = 0; v < z.volumeCount; ++v) {
    const uint32_t vi = z.firstVolume + v;
    if (vi < z.firstVolume || vi >= tree->volumeCount) break;
    const GfxArtZoneVolume& vol = tree->volumes[vi];
    bool inside = true;
    for (int32_t k = 0; k < 3 && inside; ++k)
      inside = std::fabs(point[k] - vol.centre[k]) <= vol.halfSize[k] + margin;
    for (uint32_t s = 0; s < vol.slabCount && inside; ++s) {
      const uint32_t si = vol.firstSlab + s;
      // The first comparison catches a sum that wrapped around. A bad index voids this volume;
      // merely skipping the slab would make the volume larger.
      if (si < vol.firstSlab || si >= tree->slabCount) {
        inside = false;
        break;
      }
      const GfxArtZoneSlab& slab = tree->slabs[si];
      const float d = slab.normal[0] * local[0] + slab.normal[1] * local[1] + slab.normal[2] * local[2];
      // With dist 100, halfThickness 8 and margin 1, projections above 91 and below 109 pass. The
      // slab test uses the zone-local point and strict limits, the box test above the world point
      // and inclusive ones.
      inside = std::fabs(d - slab.dist) < margin + slab.halfThickness;
    }
    if (inside) return true;
  }
  return false;
}

// Follows one step only: the override's own override is not looked at. The result points at a set,
// it is not a copy, and null gives null.
const VisionFogSet* CG_GetFogOfSet(const VisionFogSet* set) {
  if (!set) return nullptr;
  const VisionFogSet* other = CG_GetFogSet(set->fogOverride);
  return other ? other : set;
}

bool CG_ZoneArtEnabled(int32_t lc) {
  const ZoneArtState* st = CG_GetZoneArtState(lc);
  return st && !artUseTweaks() && st->zoneArtReady;
}

// Two fogs of one kind mix field by field, while an unlike pair fades out and in again. out must
// not be b, because a is copied over it before b's fields are read.
void CG_BlendFogSets(const VisionFogSet* a, const VisionFogSet* b, VisionFogSet* out, float t) {
  if (t == 0.0f) {
    *out = *a;
    out->transitionTime = 0.0f;
    return;
  }
  if (t == 1.0f) {
    *out = *b;
    out->transitionTime = 0.0f;
    return;
  }
  // Colours and strengths follow the eased fraction, sun directions the plain one.
  const float s = smoothstep(t);
  if (a->atmosFogEnabled && b->atmosFogEnabled) {
    *out = *a;
    auto mix = [&](float VisionFogSet::* f) { out->*f = lerp(a->*f, b->*f, s); };
    for (int32_t k = 0; k < 3; ++k) {
      out->atmosFogSunFogColor[k] = lerp(a->atmosFogSunFogColor[k], b->atmosFogSunFogColor[k], s);
      out->atmosFogHazeColor[k] = lerp(a->atmosFogHazeColor[k], b->atmosFogHazeColor[k], s);
      out->atmosFogSunDirection[k] = lerp(a->atmosFogSunDirection[k], b->atmosFogSunDirection[k], t);
    }
    // Mixing unit vectors shortens them: (1,0,0) and (0,1,0) give (0.5,0.5,0) halfway, of length
    // about 0.707. Opposite directions can cancel to length 0, which is left alone to avoid a
    // division by zero.
    const float len = std::sqrt(out->atmosFogSunDirection[0] * out->atmosFogSunDirection[0] +
                                out->atmosFogSunDirection[1] * out->atmosFogSunDirection[1] +
                                out->atmosFogSunDirection[2] * out->atmosFogSunDirection[2]);
    if (len > 0.0f)
      for (float& x : out->atmosFogSunDirection) x /= len;
    mix(&VisionFogSet::atmosFogHazeStrength);
    mix(&VisionFogSet::atmosFogHazeSpread);
    mix(&VisionFogSet::atmosFogInScatterStrength);
    mix(&VisionFogSet::atmosFogExtinctionStrength);
    mix(&VisionFogSet::atmosFogStartDistance);
    mix(&VisionFogSet::atmosFogDistanceScale);
    mix(&VisionFogSet::atmosFogSkyDistance);
    mix(&VisionFogSet::atmosFogSkyFalloffStartAngle);
    mix(&VisionFogSet::atmosFogSkyFalloffAngleRange);
    mix(&VisionFogSet::atmosFogHalfPlaneDistance);
    mix(&VisionFogSet::atmosFogHeightFogHalfPlaneDistance);
    mix(&VisionFogSet::atmosFogHeightFogBaseHeight);
  } else if (!a->atmosFogEnabled && !b->atmosFogEnabled) {
    *out = *a;
    // The result starts as a copy of a, so its override has to go; otherwise CG_GetFogOfSet could
    // return another set's fog in place of the mixed one.
    std::snprintf(out->name, sizeof(out->name), "%s", "__blend");
    out->fogOverride = FOG_SET_NONE;
    auto mix = [&](float VisionFogSet::* f) { out->*f = lerp(a->*f, b->*f, s); };
    for (int32_t k = 0; k < 3; ++k) {
      out->color[k] = lerp(a->color[k], b->color[k], s);
      out->sunColor[k] = lerp(a->sunColor[k], b->sunColor[k], s);
      out->sunDir[k] = lerp(a->sunDir[k], b->sunDir[k], t);
    }
    mix(&VisionFogSet::hdrColorIntensity);
    mix(&VisionFogSet::hdrSunColorIntensity);
    mix(&VisionFogSet::maxOpacity);
    mix(&VisionFogSet::halfwayDist);
    mix(&VisionFogSet::normalFogScale);
    mix(&VisionFogSet::startDist);
    mix(&VisionFogSet::sunBeginFadeAngle);
    mix(&VisionFogSet::sunEndFadeAngle);
    mix(&VisionFogSet::skyFogIntensity);
    mix(&VisionFogSet::skyFogMinAngle);
    mix(&VisionFogSet::skyFogMaxAngle);
    mix(&VisionFogSet::heightFogBaseHeight);
    mix(&VisionFogSet::heightFogHalfPlaneDistance);
    out->sunFogEnabled = (a->sunFogEnabled || b->sunFogEnabled) ? 1 : 0;
  } else {
    // One kind fades to nothing at the midpoint and the other comes back.
    const VisionFogSet* src = t < 0.5f ? a : b;
    // k falls from 1 to 0 and rises again: t = 0.25 gives 0.5 on a, t = 0.75 gives 0.5 on b. The
    // switch from a to b falls at k = 0, where halfwayDist is 1e10 or the extinction is 0, so the
    // fog is at its thinnest there.
    const float k = std::fabs(t - 0.5f) * 2.0f;
    *out = *src;
    if (!src->atmosFogEnabled)
      out->halfwayDist = (1.0f - k) * 1e10f + k * src->halfwayDist;
    else
      out->atmosFogExtinctionStrength *= k;
  }
  out->transitionTime = 0.0f;
}

void CG_ApplyZoneArtSet(int32_t lc, int32_t channel, uint32_t set, int32_t time) {
  ZoneArtState* st = CG_GetZoneArtState(lc);
  VisionState* vs = CG_GetVisionState(lc);
  if (!st || !vs || channel < 0 || channel >= ZONE_ART_CHANNELS) return;
  VisionFogSet target;
  // The target is resolved afresh on each call, so a stage change in progress keeps moving while
  // the fade runs.
  if (!resolveSet(*st, vs, set, time, &vs->to[channel], &target)) return;
  const VisionSlotTiming& timing = vs->timing[channel];
  const int64_t elapsed = int64_t(time) - timing.startTime;
  if (timing.duration == 0 || elapsed >= timing.duration) {
    vs->current[channel] = vs->to[channel];
    bakeZoneFog(lc, &target);
  } else if (elapsed <= 0 || timing.state == VISION_SLOT_NEVER_SET) {
    // Before the start, or in a slot never set, only the vision is put back; the zone fog slot
    // keeps what it holds.
    vs->current[channel] = vs->from[channel];
  } else {
    // A fade of 2000 ms begun at 5000 gives 500 / 2000 = 0.25 at time 5500. A duration of 0 was
    // caught above, before this division.
    const float f = float(elapsed) / float(timing.duration);
    VisionFogSet retrieved;
    // The fog fades from the copy CG_SetZoneArt took at the start. The slot cannot be the source,
    // since each bake overwrites it and the fade would feed on its own result.
    CG_FogBlockToSet(&st->retrievedFog, &retrieved);
    CG_BlendVisionSets(&vs->from[channel], &vs->to[channel], &vs->current[channel], f);
    VisionFogSet blended;
    CG_BlendFogSets(&retrieved, &target, &blended, f);
    bakeZoneFog(lc, &blended);
  }
}

// The fraction alone places this blend; time only matters for stages, so a view standing still in
// a portal holds its mix.
void CG_ApplyZoneArtPair(int32_t lc, int32_t channel, uint32_t setA, uint32_t setB, float fraction, int32_t time) {
  ZoneArtState* st = CG_GetZoneArtState(lc);
  VisionState* vs = CG_GetVisionState(lc);
  if (!st || !vs || channel < 0 || channel >= ZONE_ART_CHANNELS) return;
  VisionSet va, vb;
  VisionFogSet fa, fb;
  if (!resolveSet(*st, vs, setA, time, &va, &fa) || !resolveSet(*st, vs, setB, time, &vb, &fb)) return;
  VisionFogSet fog;
  if (fraction == 0.0f) {
    vs->current[channel] = va;
    fog = fa;
  } else if (fraction == 1.0f || vs->timing[channel].state == VISION_SLOT_NEVER_SET) {
    vs->current[channel] = vb;
    fog = fb;
  } else {
    CG_BlendVisionSets(&va, &vb, &vs->current[channel], fraction);
    CG_BlendFogSets(&fa, &fb, &fog, fraction);
  }
  bakeZoneFog(lc, &fog);
}

// Equal zones ask for one set with a timed fade, different zones for a portal blend by fraction,
// and ZONE_ART_NO_ZONE for the default set. An ms of 0 or more replaces the zone's own time.
void CG_SetZoneArt(int32_t lc, int32_t channel, uint32_t a, uint32_t b, float fraction, int32_t ms) {
  ZoneArtState* st = CG_GetZoneArtState(lc);
  VisionState* vs = CG_GetVisionState(lc);
  if (!st || !vs || channel < 0 || channel >= ZONE_ART_CHANNELS) return;
  if ((a != ZONE_ART_NO_ZONE && a > st->zoneCount) || (b != ZONE_ART_NO_ZONE && b > st->zoneCount)) return;
  const int32_t now = clientTime(lc);
  uint32_t setA = st->defaultSet, setB = st->defaultSet;
  if (a != ZONE_ART_NO_ZONE && b != ZONE_ART_NO_ZONE) {
    setA = st->zoneSet[a];
    setB = st->zoneSet[b];
    // One zone without a set turns both sides into the default, so a portal never mixes a zone's
    // set with the default set.
    if (setA == FOG_SET_NONE || setB == FOG_SET_NONE) setA = setB = st->defaultSet;
  }
  ZoneArtChannel& ch = st->channels[channel];
  ch = {setA, setB, fraction};
  int32_t t = 0;
  const WorldArtZones* tree = R_GetWorldArtZones();
  // The default set has no time of its own and reuses the last length; the script's entry is no
  // world zone, so its time comes from scriptFogMs.
  if (a == ZONE_ART_NO_ZONE)
    t = st->lastTransitionMs;
  else if (a != b)
    t = 0;
  else if (a == st->scriptZone)
    t = st->scriptFogMs;
  else if (tree && a < tree->zoneCount && a < st->zoneCount)
    t = roundMs(tree->zones[a].transitionTime);
  st->lastTransitionMs = t;
  const ClientGameState* cgs = CG_GetClientGameState(lc);
  int32_t length = (cgs && cgs->viewReset) ? 0 : ms >= 0 ? ms : t;
  const VisionFogSet* shownA = CG_GetFogSet(int32_t(setA));
  if (!shownA || !CG_GetFogSet(int32_t(setB))) return;
  if (a == b) {
    // The set's name decides, not the zone: moving between two zones with the same set lets a
    // running fade go on.
    if (std::strcmp(vs->names[channel], shownA->name) == 0) {
      if (vs->scriptFadeEnd > now) CG_GetVisionSet(vs, shownA->name, now, &vs->current[channel]);
    } else {
      VisionSlotTiming& timing = vs->timing[channel];
      // After a portal blend the view has already been carried along by position, so the change
      // completes at once.
      if (vs->zoneArtPending[channel]) {
        timing.state = VISION_SLOT_SET;
        length = 0;
      } else {
        timing.state = VISION_SLOT_TRANSITIONING;
      }
      // from and retrievedFog record what is shown now. Both must be taken before
      // CG_ApplyZoneArtSet overwrites the current vision and the fog slot.
      vs->from[channel] = vs->current[channel];
      timing.startTime = now;
      timing.duration = length;
      std::snprintf(vs->names[channel], sizeof(vs->names[channel]), "%s", shownA->name);
      vs->zoneArtPending[channel] = 0;
      if (const GfxFogBlock* zoneFog = R_GetFogSlot(lc, R_FOG_SLOT_ZONE)) st->retrievedFog = *zoneFog;
    }
    CG_ApplyZoneArtSet(lc, channel, setA, now);
  } else {
    CG_ApplyZoneArtPair(lc, channel, setA, setB, fraction, now);
    std::snprintf(vs->names[channel], sizeof(vs->names[channel]), "%s", shownA->name);
    vs->zoneArtPending[channel] = 1;
  }
  if (vs->scriptFadeEnd > now) {
    const int32_t duration = vs->scriptFadeDuration;
    const float remaining = float(int64_t(vs->scriptFadeEnd) - now);
    // A script fade of 1000 ms with 250 left gives (1000 - 250) / 1000 = 0.75.
    const float k = duration < 1 ? 0.0f : std::clamp((float(duration) - remaining) / float(duration), 0.0f, 1.0f);
    CG_BlendSlotIntoSlot(vs, VISION_SLOT_SCRIPT, channel, k);
  }
  setZoneFogTimes(lc, *st);
}

// Works from the choice stored in the channels, so fades and stage changes move on even in frames
// where no zone made a new one.
void CG_RefreshZoneArt(int32_t lc, ZoneArtState* st, int32_t time) {
  if (!st) return;
  if (CG_ZoneArtEnabled(lc)) {
    for (int32_t c = 0; c < ZONE_ART_CHANNELS; ++c) {
      const ZoneArtChannel& ch = st->channels[c];
      if (ch.fromSet == FOG_SET_NONE || ch.toSet == FOG_SET_NONE) continue;
      if (ch.fromSet == ch.toSet)
        CG_ApplyZoneArtSet(lc, c, ch.fromSet, time);
      else
        CG_ApplyZoneArtPair(lc, c, ch.fromSet, ch.toSet, ch.blend, time);
    }
  }
  setZoneFogTimes(lc, *st);
}

void CG_UpdateZoneArt(int32_t lc) {
  ZoneArtClient* c = clientOf(lc);
  const ClientGameState* cgs = CG_GetClientGameState(lc);
  if (!c || !cgs) return;
  ZoneArtState& st = c->state;
  const float* p = cgs->refdef.origin;
  if (!finite3(p)) return;
  const WorldArtZones* tree = R_GetWorldArtZones();
  // The smaller count keeps z inside both the tables filled at map start and the world's own
  // array.
  const uint32_t zoneCount = tree ? std::min(st.zoneCount, tree->zoneCount) : 0;
  uint32_t setZone = ZONE_ART_NO_ZONE, lightZone = ZONE_ART_NO_ZONE, colorZone = ZONE_ART_NO_ZONE,
           portalZone = ZONE_ART_NO_ZONE;
  for (uint32_t z = 0; z < zoneCount; ++z) {
    const GfxArtZone& zone = tree->zones[z];
    const float local[3] = {p[0] - zone.origin[0], p[1] - zone.origin[1], p[2] - zone.origin[2]};
    if (!CG_PointInZone(tree, z, p, 1.0f, local)) continue;
    // Where zones overlap, the lowest number wins for set, lightset and colour table; for portals
    // the highest does, as each hit replaces the one before.
    if ((zone.flags & ART_ZONE_HAS_SET) && setZone == ZONE_ART_NO_ZONE) setZone = z;
    if ((zone.flags & ART_ZONE_HAS_LIGHTSET) && lightZone == ZONE_ART_NO_ZONE) lightZone = z;
    if ((zone.flags & ART_ZONE_HAS_COLOR_TABLE) && colorZone == ZONE_ART_NO_ZONE) colorZone = z;
    if (zone.flags & ART_ZONE_PORTAL) portalZone = z;
  }
  const bool ready = st.zoneArtReady != 0;
  enum { SINGLE, PORTAL, LIGHTS } next = portalZone != ZONE_ART_NO_ZONE ? PORTAL : SINGLE;
  // A forced set beats portals and zones, but the lightset and colour table still follow the
  // zones.
  if (st.scriptZone < ZONE_ART_NO_ZONE) {
    st.lastScriptZone = st.scriptZone;
    setZone = st.scriptZone;
    next = SINGLE;
  } else if (st.lastScriptZone < ZONE_ART_NO_ZONE) {
    st.lastScriptZone = ZONE_ART_NO_ZONE;
    // The override has just ended and no zone takes over, so the default set returns over the time
    // given by the command that ended it.
    if (setZone == ZONE_ART_NO_ZONE && portalZone == ZONE_ART_NO_ZONE) {
      if (st.defaultSet != FOG_SET_NONE) CG_SetZoneArt(lc, 0, ZONE_ART_NO_ZONE, ZONE_ART_NO_ZONE, 0.0f, st.scriptFogMs);
      next = LIGHTS;
    }
  }
  if (next == PORTAL) {
    const int32_t pi = tree->zones[portalZone].portal;
    if (pi >= 0 && uint32_t(pi) < tree->portalCount && tree->portals) {
      const GfxArtZonePortal& portal = tree->portals[pi];
      const float d[3] = {portal.p1[0] - portal.p0[0], portal.p1[1] - portal.p0[1], portal.p1[2] - portal.p0[2]};
      const float len2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
      // Coinciding end points make no direction to measure along.
      float f = 0.0f;
      if (len2 > 0.0f) {
        // From (0,0,0) to (100,0,0), a view at (25,40,0) gives 2500 / 10000 = 0.25: the sideways
        // distance does not count, and the clamp holds the ends.
        const float along =
            (p[0] - portal.p0[0]) * d[0] + (p[1] - portal.p0[1]) * d[1] + (p[2] - portal.p0[2]) * d[2];
        f = std::clamp(along / len2, 0.0f, 1.0f);
      }
      const uint32_t za = portal.zones[0], zb = portal.zones[1];
      const bool joinedValid = za < zoneCount && zb < zoneCount;
      const bool showsNothing = joinedValid && st.zoneSet[za] == FOG_SET_NONE && st.defaultSet == FOG_SET_NONE;
      if (joinedValid && !showsNothing && ready) CG_SetZoneArt(lc, 0, za, zb, f, -1);
    }
  } else if (next == SINGLE) {
    if (setZone != ZONE_ART_NO_ZONE && (st.zoneSet[setZone] != FOG_SET_NONE || st.defaultSet != FOG_SET_NONE) &&
        ready)
      CG_SetZoneArt(lc, 0, setZone, setZone, 0.0f, -1);
  }
  if (lightZone != ZONE_ART_NO_ZONE) {
    const uint16_t own = st.zoneLightset[lightZone];
    // A zone whose lightset name matched nothing falls back to the map's lightset. Outside all
    // lightset zones the last one stays.
    if (own != LIGHTSET_NONE)
      makeLightsetCurrent(lc, *c, own);
    else if (st.mapLightset != LIGHTSET_NONE)
      makeLightsetCurrent(lc, *c, st.mapLightset);
  }
  if (colorZone != ZONE_ART_NO_ZONE) {
    const GfxArtZone& zone = tree->zones[colorZone];
    const char* name = zoneName(tree, zone.colorTableName);
    if (!name) name = "";
    if (!c->colorTableKnown || std::strcmp(c->currentColorTable, name) != 0) {
      c->colorTableKnown = true;
      std::snprintf(c->currentColorTable, sizeof(c->currentColorTable), "%s", name);
      CG_SetBaseColorLUT(lc, name, roundMs(zone.colorTransitionTime));
    }
  }
  CG_RefreshZoneArt(lc, &st, clientTime(lc));
}

void CG_SetScriptFogZone(int32_t lc, const char* setName, float seconds) {
  ZoneArtState* st = CG_GetZoneArtState(lc);
  if (!st) return;
  // The time is stored for an unknown name too: that call ends the override, and CG_UpdateZoneArt
  // uses it to fade back to the default set.
  st->scriptFogMs = roundMs(seconds);
  const uint16_t set = CG_FindFogSet(setName);
  if (set != FOG_SET_NONE) {
    // The override borrows the entry after the last zone, so CG_SetZoneArt can treat it like a
    // zone number.
    st->zoneSet[st->zoneCount] = set;
    st->scriptZone = st->zoneCount;
  } else {
    st->scriptZone = ZONE_ART_NO_ZONE;
  }
}

void CG_SetVisionStage(int32_t lc, int32_t stage, int32_t ms) {
  ZoneArtState* st = CG_GetZoneArtState(lc);
  if (!st || stage == st->stage) return;
  const int32_t now = clientTime(lc);
  st->previousStage = st->stage;
  st->stage = stage;
  st->stageStart = now;
  // An ms of 0 makes the span 0, which resolveSet treats as finished, so the new stage shows
  // without a blend.
  st->stageEnd = int32_t(int64_t(now) + ms);
}

void CG_NoteLightsetSelected(int32_t lc, const Lightset* record) {
  // Without this, makeLightsetCurrent would compare against an index that is no longer current and
  // could skip a zone's request. -1 matches no lightset, so the next request goes through.
  if (ZoneArtClient* c = clientOf(lc)) c->currentLightset = record ? CG_LightsetIndex(record) : -1;
}
