// The client audio zone that scripts and vehicles force over the sound
// system's own zones, the sound context of a point from the art zones, and
// the words that end a section of a sound table.
#include <cstring>

#include "cgame/cg_configstrings_services.h"
#include "cgame/cg_frame_services.h"
#include "cgame/cg_public.h"
#include "cgame/cg_soundcmds.h"
#include "cgame/cg_zoneart.h"
#include "core/text/com_string.h"
#include "renderer/r_artzones.h"
#include "sound/snd_public.h"

namespace {

// Both NO_AUDIO_ZONE and the checks below use CG_AUDIO_ZONE_NONE for "no zone", because 0 is a
// real zone index.
constexpr CgAudioZoneState NO_AUDIO_ZONE = {CG_AUDIO_ZONE_NONE, CG_AUDIO_ZONE_NONE, 0, 0, CG_AUDIO_ZONE_NONE, 0.0f, 0};
// Each local client needs its own NO_AUDIO_ZONE in this list. An entry left out would be
// zero-filled instead, which does not mean "no zone".
CgAudioZoneState g_zones[CG_MAX_LOCAL_CLIENTS] = {NO_AUDIO_ZONE, NO_AUDIO_ZONE};
CgWorldSettingsState g_world[CG_MAX_LOCAL_CLIENTS] = {};

// Zone names match without regard to case, unlike the section words further down, which go through
// strcmp.
bool sameName(const char* a, const char* b) { return I_stricmp(a, b) == 0; }

// The last zone of that name (a blend names the later of two equal entries).
bool findLast(const char* name, uint32_t* out) {
  if (!name || !*name) return false;
  bool found = false;
  // The scan runs to the end on purpose, so a later match overwrites an earlier one. With the same
  // name at 3 and 7 this gives 7, where CG_FindAudioZone stops at 3.
  for (int32_t i = 0; i < SND_AUDIO_ZONE_COUNT; ++i) {
    if (!sameName(SND_GetAudioZoneName(i), name)) continue;
    *out = uint32_t(i);
    found = true;
  }
  return found;
}

// Turns a byte offset into the tree's name block into a string, or null when the offset is
// negative or past the block. The memchr makes sure a terminator lies inside the block, so callers
// can read the result as a C string without running off its end.
const char* blobName(const WorldArtZones* tree, int32_t offset) {
  if (!tree || !tree->names || offset < 0 || uint32_t(offset) >= tree->namesSize) return nullptr;
  if (!std::memchr(tree->names + offset, '\0', tree->namesSize - uint32_t(offset))) return nullptr;
  return tree->names + offset;
}

constexpr const char* SECTION_WORDS[] = {
    "filter_names",      "zone_names", "reverb_names",  "occlusion_names", "whizby_name",
    "mix_names",         "timescale_names", "dynamic_ambience_names", "dynamic_component", "adsr_name",
    "adsr_zone_player",  "adsr_zone_npc", "healthfx_params", "END_OF_FILE",
};

}  // namespace

// Null for a client number out of range; the setters below lean on this as their range check.
CgAudioZoneState* CG_GetAudioZoneState(int32_t localClientNum) {
  if (localClientNum < 0 || localClientNum >= CG_MAX_LOCAL_CLIENTS) return nullptr;
  return &g_zones[localClientNum];
}

// Drops the forced zone at once, with no fade and no previous zone to fade from, unlike
// CG_ClearAudioZone.
void CG_ResetAudioZone(int32_t localClientNum) {
  CgAudioZoneState* s = CG_GetAudioZoneState(localClientNum);
  if (!s) return;
  *s = NO_AUDIO_ZONE;
}

// The first zone of that name wins. On failure outIndex is left untouched, so the return value
// must be checked before it is used.
bool CG_FindAudioZone(const char* name, uint32_t* outIndex) {
  if (!name || !*name || !outIndex) return false;
  for (int32_t i = 0; i < SND_AUDIO_ZONE_COUNT; ++i) {
    if (!sameName(SND_GetAudioZoneName(i), name)) continue;
    *outIndex = uint32_t(i);
    return true;
  }
  return false;
}

// Starts a timed change from the current zone to the given one. A fade of 1.5 seconds begun at
// time 10000 ends at 11500. An index out of range changes nothing, so the zone in force stays.
void CG_SetAudioZoneByIndex(int32_t localClientNum, uint32_t zone, float fadeSeconds, uint32_t partMask) {
  CgAudioZoneState* s = CG_GetAudioZoneState(localClientNum);
  if (!s || zone >= uint32_t(SND_AUDIO_ZONE_COUNT)) return;
  const int32_t now = CG_CurrentTime();
  s->audioZonePartMask = partMask;
  s->audioZoneChangeTime = now;
  // A plain zone ends any blend that CG_SetAudioZoneLerp had set up.
  s->audioZoneLerpTarget = CG_AUDIO_ZONE_NONE;
  s->audioZoneFadeEnd = now + int32_t(fadeSeconds * 1000.0f);
  // The old zone must be saved before the next line overwrites it, or the fade would start from
  // the new zone.
  s->audioZonePrevious = s->audioZoneCurrent;
  s->audioZoneCurrent = zone;
}

void CG_SetAudioZone(int32_t localClientNum, const char* name, float fadeSeconds, uint32_t partMask) {
  uint32_t zone = 0;
  if (!CG_FindAudioZone(name, &zone)) return;
  CG_SetAudioZoneByIndex(localClientNum, zone, fadeSeconds, partMask);
}

// Holds a fixed blend of two zones. Both names must be found before anything is written, so one
// bad name leaves the earlier state whole.
void CG_SetAudioZoneLerp(int32_t localClientNum, const char* nameA, const char* nameB, float fraction,
                         uint32_t partMask) {
  CgAudioZoneState* s = CG_GetAudioZoneState(localClientNum);
  uint32_t a = 0;
  uint32_t b = 0;
  if (!s || !findLast(nameA, &a) || !findLast(nameB, &b)) return;
  const int32_t now = CG_CurrentTime();
  s->audioZoneLerpFraction = fraction;
  s->audioZoneCurrent = a;
  // Start and end are the same moment: the blend applies at once and has no fade.
  s->audioZoneFadeEnd = s->audioZoneChangeTime = now;
  s->audioZoneLerpTarget = b;
  s->audioZonePrevious = CG_AUDIO_ZONE_NONE;
  s->audioZonePartMask = partMask;
}

// Fades from the forced zone back to none. With no zone forced it returns early, so a repeated
// call neither restarts the fade nor loses the previous zone.
void CG_ClearAudioZone(int32_t localClientNum, float fadeSeconds) {
  CgAudioZoneState* s = CG_GetAudioZoneState(localClientNum);
  if (!s || s->audioZoneCurrent == CG_AUDIO_ZONE_NONE) return;
  const int32_t now = CG_CurrentTime();
  s->audioZonePrevious = s->audioZoneCurrent;
  s->audioZoneCurrent = CG_AUDIO_ZONE_NONE;
  s->audioZoneLerpTarget = CG_AUDIO_ZONE_NONE;
  s->audioZonePartMask = CG_AUDIO_ZONE_ALL_PARTS;
  s->audioZoneChangeTime = now;
  s->audioZoneFadeEnd = now + int32_t(fadeSeconds * 1000.0f);
}

// Walks all art zones that hold the point and carry a sound context, and returns the context of
// highest priority, or null when there is none. Zones with a missing name or an unknown context
// are passed over.
const SoundContext* CG_GetSoundContextAtPoint(int32_t, const float* point) {
  const WorldArtZones* tree = R_GetWorldArtZones();
  if (!tree || !point || !tree->zones) return nullptr;
  const SoundContext* kept = nullptr;
  uint8_t keptPriority = 0;
  for (uint32_t z = 0; z < tree->zoneCount; ++z) {
    const GfxArtZone& zone = tree->zones[z];
    if (!(zone.flags & ART_ZONE_HAS_SOUND_CONTEXT)) continue;
    // The containment test takes the point both in world space and relative to the zone's origin.
    const float local[3] = {point[0] - zone.origin[0], point[1] - zone.origin[1], point[2] - zone.origin[2]};
    if (!CG_PointInZone(tree, z, point, 1.0f, local)) continue;
    const char* name = blobName(tree, zone.soundContextName);
    if (!name || !*name) continue;
    const SoundContext* context = SND_FindSoundContext(name);
    if (!context) continue;
    const uint8_t priority = SND_GetSoundContextPriority(context);
    // A tie keeps the earlier zone's context.
    if (!kept || priority > keptPriority) {
      kept = context;
      keptPriority = priority;
    }
  }
  return kept;
}

// Matches the whole word and its case: "end_of_file" does not count as END_OF_FILE.
bool CG_IsSoundTableSectionName(const char* word) {
  if (!word) return false;
  for (const char* w : SECTION_WORDS)
    if (std::strcmp(w, word) == 0) return true;
  return false;
}

const CgWorldSettingsState* CG_GetWorldSettingsState(int32_t localClientNum) {
  if (localClientNum < 0 || localClientNum >= CG_MAX_LOCAL_CLIENTS) return nullptr;
  return &g_world[localClientNum];
}

void CG_ResetWorldSettings(int32_t localClientNum) {
  if (localClientNum < 0 || localClientNum >= CG_MAX_LOCAL_CLIENTS) return;
  g_world[localClientNum] = CgWorldSettingsState{};
}

void CG_SetSunlightMode(int32_t localClientNum, int32_t mode) {
  if (localClientNum < 0 || localClientNum >= CG_MAX_LOCAL_CLIENTS) return;
  // The configstring reaction only ever hands 0, 1 or 2; anything else is 0.
  g_world[localClientNum].sunlightMode = uint8_t(mode == 1 || mode == 2 ? mode : 0);
}

// Stores the record that the one-argument overload below hands to the renderer. values must hold
// six floats; they are copied even when valid is false, and the sunlight mode is left alone.
void CG_SetWorldSettings(int32_t localClientNum, const float* values, bool valid) {
  if (localClientNum < 0 || localClientNum >= CG_MAX_LOCAL_CLIENTS || !values) return;
  GfxWorldSettings& out = g_world[localClientNum].settings;
  out.valid = valid ? 1 : 0;
  for (int32_t i = 0; i < 6; ++i) out.values[i] = values[i];
}

// Each frame: the renderer compares the record with its copy and rebuilds
// what depends on it only when it changed.
void CG_SetWorldSettings(int32_t localClientNum) {
  if (localClientNum < 0 || localClientNum >= CG_MAX_LOCAL_CLIENTS) return;
  R_SetWorldSettings(&g_world[localClientNum].settings);
}
