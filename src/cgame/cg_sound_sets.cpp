// Collision sound sets, the speed-scaled collision sound and the whiz-by
// sets.
#include "cgame/cg_sound_sets.h"

#include <cstdio>
#include <cstring>

#include "bgame/bg_helpers.h"
#include "core/memory/scratch_stack.h"
#include "core/text/com_string.h"
#include "database/db_asset_types.h"
#include "database/db_lookup.h"
#include "database/records/db_records.h"
#include "sound/frontend/snd_whizby.h"
#include "sound/snd_public.h"

namespace {

// Builds and keeps two tables: collision sound sets, one for each distinct alias prefix found
// among the loaded physics presets, and the whiz-by lists of three bands. Registering the
// collision sounds numbers the prefixes and writes that number into each preset's type. The
// speed-scaled play takes a set number, picks the list of the surface hit and turns the speed into
// a volume and a pitch for the sound queue. Registering the whiz-by sets probes numbered asset
// names and then reports the band sizes to the sound system. Both registrations clear their table
// first, so they can be run again.
CgCollisionSoundSet sets[CG_COLLISION_SOUND_SETS]{};
// Entries below this count are filled; those from it on are in their cleared state.
int32_t setCount;
CgWhizbyBand whizby[CG_WHIZBY_BANDS]{};

constexpr int32_t NAME_BUFFER = 256;
constexpr int32_t SET_NAME_CHARS = 64;
constexpr int32_t PRESET_LIMIT = 128;
static_assert(CG_COLLISION_SOUND_SETS * SET_NAME_CHARS == 8192, "the scratch block holds every set name");
static_assert(CG_COLLISION_SURFACES == SURF_TYPE_COUNT);

constexpr const char* WHIZBY_BASES[CG_WHIZBY_BANDS] = {"whizby_near", "whizby_medium", "whizby_far"};

// The caller chooses the finder as well as the name. A formatted name longer than 255 characters
// is cut before the lookup.
template <typename... A>
const SoundAliasList* findNamed(const SoundAliasList* (*find)(const char*), const char* format, A... args) {
  char name[NAME_BUFFER];
  std::snprintf(name, sizeof(name), format, args...);
  return find(name);
}

void takeValues(CgCollisionSoundSet& set, const PhysPreset& preset) {
  set.speedMin = preset.sndSpeedMin;
  set.speedMax = preset.sndSpeedMax;
  set.volumeMin = preset.sndVolumeMin;
  set.volumeMax = preset.sndVolumeMax;
  set.pitchMin = preset.sndPitchMin;
  set.pitchMax = preset.sndPitchMax;
  set.volumeCurve = preset.sndVolumeCurve;
  set.pitchCurve = preset.sndPitchCurve;
}

}  // namespace

CgCollisionSoundSet* CG_GetCollisionSoundSet(int32_t index) {
  // The range is the table's capacity, not the count in use, so an unused index returns a cleared
  // set. Readers still have to test its alias lists for null.
  return index >= 0 && index < CG_COLLISION_SOUND_SETS ? &sets[index] : nullptr;
}

int32_t CG_GetCollisionSoundSetCount() { return setCount; }

void CG_ClearCollisionSoundSets() {
  for (CgCollisionSoundSet& s : sets) s = CgCollisionSoundSet{};
  setCount = 0;
}

// Writes all CG_COLLISION_SURFACES entries of out, so the array must have that many. An empty name
// returns early, as formatting it would ask for "_default".
void CG_RegisterCollisionSoundSet(const char* name, const SoundAliasList** out, bool perSurface) {
  if (!name || !name[0]) {
    const SoundAliasList* fallback = SND_FindAliasList("collision_default");
    for (int32_t s = 0; s < CG_COLLISION_SURFACES; ++s) out[s] = fallback;
    return;
  }
  const SoundAliasList* fallback = findNamed(SND_FindAliasList, "%s_default", name);
  for (int32_t s = 0; s < CG_COLLISION_SURFACES; ++s) {
    const SoundAliasList* own =
        perSurface ? findNamed(SND_FindLoadedAliasList, "%s_%s", name, BG_GetSurfaceTypeName(s)) : nullptr;
    // With the name "crate", a surface without a loaded list of its own shares "crate_default";
    // without per-surface lists every entry does.
    out[s] = own ? own : fallback;
  }
}

void CG_RegisterCollisionSounds() {
  CG_ClearCollisionSoundSets();
  ScratchStackBlock block{};
  // The prefixes are needed only while duplicates are being matched, so they live in scratch
  // memory. Every path from here must reach the free at the end. Only the first setCount names are
  // ever read.
  ScratchStack_Alloc(&block, CG_COLLISION_SOUND_SETS * SET_NAME_CHARS);
  auto* names = static_cast<char(*)[SET_NAME_CHARS]>(ScratchStack_GetPtr(&block));

  // The headers of the loaded presets, at most as many as their pool holds.
  struct Collect {
    XAssetHeader headers[PRESET_LIMIT];
    int32_t count;
  } presets{};
  // The callback captures nothing and reaches the collection through its argument. The presets are
  // worked on after the enumeration has returned, so no alias lookups run inside it.
  DB_EnumAssets(
      ASSET_TYPE_PHYSPRESET,
      [](XAssetHeader header, void* argument) {
        Collect* c = static_cast<Collect*>(argument);
        if (c->count < PRESET_LIMIT) c->headers[c->count++] = header;
      },
      &presets, false);
  for (int32_t i = 0; i < presets.count; ++i) {
    auto* preset = static_cast<PhysPreset*>(presets.headers[i].data);
    if (!preset) continue;
    char name[SET_NAME_CHARS];
    // The shortened name is both compared and stored, so prefixes equal in their first 63
    // characters share a set. A missing prefix becomes the empty name, which gets a set of default
    // sounds.
    I_strncpyz(name, preset->sndAliasPrefix ? preset->sndAliasPrefix : "", sizeof(name));
    int32_t k = 0;
    while (k < setCount && I_stricmp(names[k], name) != 0) ++k;
    // Written for repeated prefixes too, before the loop moves on. Presets with prefixes "a", "b"
    // and "A" get 0, 1 and 0, as case is ignored.
    preset->type = k;
    if (k < setCount || k >= CG_COLLISION_SOUND_SETS) continue;
    // The first preset with a prefix supplies the ranges and curves for all that share it.
    takeValues(sets[k], *preset);
    CG_RegisterCollisionSoundSet(name, sets[k].aliases, preset->perSurfaceSndAlias != 0);
    std::memcpy(names[k], name, sizeof(name));
    ++setCount;
  }
  ScratchStack_Free(&block);
}

// For min 0.2, max 1 and t 0.5, curve 0 gives 0.6 and curve 1 gives 0.4. Any other curve gives 1
// whatever the ends are.
float CG_CollisionSoundCurve(int32_t curve, float min, float max, float t) {
  switch (curve) {
    case 0:
      return min + (max - min) * t;
    case 1:
      return min + (max - min) * t * t;
    default:
      return 1.0f;
  }
}

void CG_ScaleSpeedSound(int32_t, const float* origin, uint32_t soundSet, float speed, int32_t surface) {
  // The set comes from an event's payload or a body's preset, the surface
  // from a contact's material: either may lie outside its table.
  const CgCollisionSoundSet* set = CG_GetCollisionSoundSet(soundSet < uint32_t(CG_COLLISION_SOUND_SETS)
                                                               ? int32_t(soundSet)
                                                               : -1);
  if (!set || surface < 0 || surface >= CG_COLLISION_SURFACES) return;
  const SoundAliasList* alias = set->aliases[surface];
  // Written as a negation so that a NaN speed is turned away along with one that is too slow.
  if (!alias || !(speed >= set->speedMin)) return;
  // Keeps t at 1 or less: in a range of 100 to 300, a speed of 200 gives 0.5 and 450 gives 1.
  if (speed > set->speedMax) speed = set->speedMax;
  const float range = set->speedMax - set->speedMin;
  // Equal ends (or a maximum under the minimum) play the top of the scale.
  const float t = range > 0.0f ? (speed - set->speedMin) / range : 1.0f;
  SND_QueueSpeedSound(alias, origin, CG_CollisionSoundCurve(set->volumeCurve, set->volumeMin, set->volumeMax, t),
                      CG_CollisionSoundCurve(set->pitchCurve, set->pitchMin, set->pitchMax, t));
}

// ---- whiz-by sets ----------------------------------------------------------------

void CG_RegisterWhizbySet(const char* base, const SoundAliasList** left, const SoundAliasList** right,
                          int32_t* count) {
  *count = 0;
  // Numbering starts at 00 and must have no gaps: with 00, 01 and 03 loaded, the count is 2.
  for (int32_t i = 0; i < CG_WHIZBY_VARIANTS; ++i) {
    // Variant i is "<base>_%02d" (three digits from 100).
    if (const SoundAliasList* stereo = findNamed(SND_FindLoadedAliasList, "%s_%02d_LR", base, i)) {
      left[i] = stereo;
      // A null right side goes with a single stereo list, which takes precedence over a left and
      // right pair of the same number.
      right[i] = nullptr;
      ++*count;
      continue;
    }
    left[i] = findNamed(SND_FindLoadedAliasList, "%s_%02d_L", base, i);
    if (!left[i]) break;
    ++*count;
    // The left list alone decides whether a variant counts; this result is stored untested.
    right[i] = findNamed(SND_FindAliasList, "%s_%02d_R", base, i);
  }
  if (*count > 0) return;
  // Without numbered variants the plain base name is tried, then "whizby". If both fail the count
  // stays 0.
  left[0] = SND_FindLoadedAliasList(base);
  if (!left[0]) left[0] = SND_FindAliasList("whizby");
  right[0] = nullptr;
  if (left[0]) *count = 1;
}

void CG_RegisterWhizbySets() {
  CG_ClearWhizbySets();
  for (int32_t b = 0; b < CG_WHIZBY_BANDS; ++b)
    CG_RegisterWhizbySet(WHIZBY_BASES[b], whizby[b].left, whizby[b].right, &whizby[b].count);
  // Needs the counts of all three bands, so it follows the loop; the order is near, medium, far.
  SND_SetWhizbyTableSizes(whizby[0].count, whizby[1].count, whizby[2].count);
  SND_ResetWhizbyTables();
}

const CgWhizbyBand* CG_GetWhizbyBand(int32_t band) {
  return band >= 0 && band < CG_WHIZBY_BANDS ? &whizby[band] : nullptr;
}

void CG_ClearWhizbySets() {
  for (CgWhizbyBand& b : whizby) b = CgWhizbyBand{};
}
