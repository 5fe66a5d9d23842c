// Vision files, the vision cache, the vision slots and the view's
// post-effect block.
#include "cgame/cg_vision.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "cgame/cg_frame.h"
#include "cgame/cg_frame_services.h"
#include "cgame/cg_public.h"
#include "cgame/cg_snapshot.h"
#include "cgame/cg_view.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "core/memory/memfile.h"
#include "core/memory/scratch_stack.h"
#include "core/text/com_parse.h"
#include "core/text/com_string.h"
#include "database/db_public.h"
#include "renderer/r_public.h"

namespace {

// The table ties a file key to a member's byte offset and value type. The type must match how the
// member is declared, because fieldAt reinterprets the bytes at that offset: BOOL is read as
// uint8_t, INT as int32_t, FLOAT as float and VEC3 as three floats.
#define VISION_ROW(key, member, type) {key, "", uint32_t(offsetof(VisionSet, member)), type}
// CG_ParseVisionValue and CG_BlendVisionSets both work from this table, and a row's index is the
// field number the parser takes. A VisionSet member without a row cannot be read from a file, and
// a partial blend keeps the first set's value for it.
constexpr VisionFieldDef FIELDS[VISION_FIELD_COUNT] = {
    VISION_ROW("r_filmEnable", filmEnable, VISION_FIELD_BOOL),
    VISION_ROW("r_filmBrightness", filmBrightness, VISION_FIELD_FLOAT),
    VISION_ROW("r_filmContrast", filmContrast, VISION_FIELD_FLOAT),
    VISION_ROW("r_filmDesaturation", filmDesaturation, VISION_FIELD_FLOAT),
    VISION_ROW("r_filmDesaturationDark", filmDesaturationDark, VISION_FIELD_FLOAT),
    VISION_ROW("r_filmInvert", filmInvert, VISION_FIELD_BOOL),
    VISION_ROW("r_filmLightTint", filmLightTint, VISION_FIELD_VEC3),
    VISION_ROW("r_filmMediumTint", filmMediumTint, VISION_FIELD_VEC3),
    VISION_ROW("r_filmDarkTint", filmDarkTint, VISION_FIELD_VEC3),
    VISION_ROW("r_primaryLightUseTweaks", primaryLightUseTweaks, VISION_FIELD_BOOL),
    VISION_ROW("r_primaryLightTweakDiffuseStrength", primaryLightTweakDiffuseStrength, VISION_FIELD_FLOAT),
    VISION_ROW("r_primaryLightTweakSpecularStrength", primaryLightTweakSpecularStrength, VISION_FIELD_FLOAT),
    VISION_ROW("r_charLightAmbient", charLightAmbient, VISION_FIELD_VEC3),
    VISION_ROW("r_viewModelPrimaryLightUseTweaks", viewModelPrimaryLightUseTweaks, VISION_FIELD_BOOL),
    VISION_ROW("r_viewModelPrimaryLightTweakDiffuseStrength", viewModelPrimaryLightTweakDiffuseStrength,
               VISION_FIELD_FLOAT),
    VISION_ROW("r_viewModelPrimaryLightTweakSpecularStrength", viewModelPrimaryLightTweakSpecularStrength,
               VISION_FIELD_FLOAT),
    VISION_ROW("r_viewModelLightAmbient", viewModelLightAmbient, VISION_FIELD_VEC3),
    VISION_ROW("r_lightOverride", lightOverride, VISION_FIELD_FLOAT),
    VISION_ROW("r_volumeLightScatter", volumeLightScatter, VISION_FIELD_BOOL),
    VISION_ROW("r_volumeLightScatterLinearAtten", volumeLightScatterLinearAtten, VISION_FIELD_FLOAT),
    VISION_ROW("r_volumeLightScatterQuadraticAtten", volumeLightScatterQuadraticAtten, VISION_FIELD_FLOAT),
    VISION_ROW("r_volumeLightScatterAngularAtten", volumeLightScatterAngularAtten, VISION_FIELD_FLOAT),
    VISION_ROW("r_volumeLightScatterDepthAttenNear", volumeLightScatterDepthAttenNear, VISION_FIELD_FLOAT),
    VISION_ROW("r_volumeLightScatterDepthAttenFar", volumeLightScatterDepthAttenFar, VISION_FIELD_FLOAT),
    VISION_ROW("r_volumeLightScatterBackgroundDistance", volumeLightScatterBackgroundDistance, VISION_FIELD_FLOAT),
    VISION_ROW("r_volumeLightScatterColor", volumeLightScatterColor, VISION_FIELD_VEC3),
    VISION_ROW("r_volumeLightScatterEv", volumeLightScatterEv, VISION_FIELD_FLOAT),
    VISION_ROW("r_rimLight0Pitch", rimLight0Pitch, VISION_FIELD_FLOAT),
    VISION_ROW("r_rimLight0Heading", rimLight0Heading, VISION_FIELD_FLOAT),
    VISION_ROW("r_rimLightDiffuseIntensity", rimLightDiffuseIntensity, VISION_FIELD_FLOAT),
    VISION_ROW("r_rimLightSpecIntensity", rimLightSpecIntensity, VISION_FIELD_FLOAT),
    VISION_ROW("r_rimLightBias", rimLightBias, VISION_FIELD_FLOAT),
    VISION_ROW("r_rimLightPower", rimLightPower, VISION_FIELD_FLOAT),
    VISION_ROW("r_rimLight0Color", rimLight0Color, VISION_FIELD_VEC3),
    VISION_ROW("r_rimLightFalloffMaxDistance", rimLightFalloffMaxDistance, VISION_FIELD_FLOAT),
    VISION_ROW("r_rimLightFalloffMinDistance", rimLightFalloffMinDistance, VISION_FIELD_FLOAT),
    VISION_ROW("r_rimLightFalloffMinIntensity", rimLightFalloffMinIntensity, VISION_FIELD_FLOAT),
    VISION_ROW("r_unlitSurfaceHDRScalar", unlitSurfaceHDRScalar, VISION_FIELD_FLOAT),
    VISION_ROW("r_litSurfaceHDRScalar", litSurfaceHDRScalar, VISION_FIELD_FLOAT),
    VISION_ROW("r_chromaticAberrationMode", chromaticAberrationMode, VISION_FIELD_INT),
    VISION_ROW("r_chromaticAberrationAlpha", chromaticAberrationAlpha, VISION_FIELD_FLOAT),
    VISION_ROW("r_chromaticSeparation", chromaticSeparation, VISION_FIELD_VEC3),
};
#undef VISION_ROW

// Handed out through CG_GetVisionIgnoredKeys. The parser itself needs no lookup here, since it
// drops the line of any key that matches no open row.
constexpr const char* IGNORED_KEYS[VISION_IGNORED_KEY_COUNT] = {
    "r_glow",           "r_glowUseAltCutoff",    "r_glowBloomCutoff",     "r_glowBloomDesaturation",
    "r_glowBloomPinch", "r_glowBloomIntensity0", "r_glowRadius0",         "r_glowAltCutoff",
    "r_glowAltColorScaleR", "r_glowAltColorScaleG", "r_glowAltColorScaleB", "r_hdrSkyIntensity",
    "r_hdrSkyColorTint",
};

// What a renderer dvar resets to when the renderer has registered it, else
// the renderer's documented default.
float rendererReset(const char* name, float fallback) {
  const dvar* d = Dvar_FindVar(name);
  // The reset value is used rather than the current one, so a dvar changed at run time does not
  // alter the defaults of vision sets loaded afterwards.
  return d && d->type == DVAR_TYPE_FLOAT ? d->reset.value : fallback;
}

// A dvar that is absent or is not a bool counts as off.
bool rendererBool(const char* name) {
  const dvar* d = Dvar_FindVar(name);
  return d && d->type == DVAR_TYPE_BOOL && d->current.enabled;
}

// Unlike rendererReset this reads the live value, so a change shows the next time a view is
// filled.
float rendererFloat(const char* name, float fallback) {
  const dvar* d = Dvar_FindVar(name);
  return d && d->type == DVAR_TYPE_FLOAT ? d->current.value : fallback;
}

int32_t rendererInt(const char* name, int32_t fallback) {
  const dvar* d = Dvar_FindVar(name);
  if (!d) return fallback;
  // An enum dvar yields its index, which is held in the same integer member as an int dvar's
  // value.
  if (d->type == DVAR_TYPE_INT || d->type == DVAR_TYPE_ENUM) return d->current.integer;
  return fallback;
}

// T has to agree with the row's type, as nothing here checks it. For a VEC3 row the result points
// at the first of three consecutive floats.
template <typename T>
T* fieldAt(VisionSet* set, const VisionFieldDef& f) {
  return reinterpret_cast<T*>(reinterpret_cast<uint8_t*>(set) + f.offset);
}
template <typename T>
const T* fieldAt(const VisionSet* set, const VisionFieldDef& f) {
  return reinterpret_cast<const T*>(reinterpret_cast<const uint8_t*>(set) + f.offset);
}

// One decimal number from the text; false when nothing reads.
bool readFloat(const char*& text, float* out) {
  char* end = nullptr;
  const float v = std::strtof(text, &end);
  if (end == text) return false;
  // Moving the caller's pointer past the number lets the VEC3 case call this repeatedly and read
  // successive components from one string.
  text = end;
  *out = v;
  return true;
}

// Reads a leading decimal number and ignores what follows it, so "1.5" gives 1. Text with no
// leading number returns false and leaves out untouched.
bool readInt(const char* text, int32_t* out) {
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(text, &end, 10);
  if (end == text) return false;
  // long may be wider than 32 bits, so the value is clamped before the cast: 4294967296 becomes
  // 2147483647 instead of wrapping to 0.
  if (v > std::numeric_limits<int32_t>::max())
    *out = std::numeric_limits<int32_t>::max();
  else if (v < std::numeric_limits<int32_t>::min())
    *out = std::numeric_limits<int32_t>::min();
  else
    *out = int32_t(v);
  return true;
}

// Eases a 0..1 fraction so that a blend starts and ends with no slope: 0.25 gives 2.5 * 0.0625 =
// 0.15625, and 0.5 stays 0.5. Outside 0..1 the curve turns back, for example 2 gives -4.
float smoothstep(float t) { return (3.0f - 2.0f * t) * t * t; }

// Null becomes an empty name and a long name is cut to fit, so the result is terminated in every
// case. CG_ArchiveVisionState insists on that when it restores names.
void copyName(char (&dst)[VISION_NAME_SIZE], const char* src) {
  std::snprintf(dst, sizeof(dst), "%s", src ? src : "");
}

// One record per local client, holding the cache, slots and blend weights. It lives for the whole
// program, so it carries over until CG_ClearVisionState zeroes it.
VisionState visionStates[CG_MAX_LOCAL_CLIENTS];

bool validSlot(int32_t slot) { return slot >= 0 && slot < VISION_SLOT_COUNT; }

// Vision timing runs on the client's game time. Without a client game state the time is 0.
int32_t clientTime(int32_t localClientNum) {
  const ClientGameState* cgs = CG_GetClientGameState(localClientNum);
  return cgs ? cgs->time : 0;
}

}  // namespace

std::span<const VisionFieldDef> CG_GetVisionFieldTable() { return FIELDS; }
std::span<const char* const> CG_GetVisionIgnoredKeys() { return IGNORED_KEYS; }

// ---- files --------------------------------------------------------------------------

void CG_InitVisionSet(VisionSet* out) {
  *out = VisionSet{};
  // A strength of 1 is neutral, and it is also what CG_FillViewVision writes when a set does not
  // use its light tweaks.
  out->primaryLightTweakDiffuseStrength = 1.0f;
  out->primaryLightTweakSpecularStrength = 1.0f;
  // These defaults follow the renderer's dvar reset values where such a float dvar is registered.
  // The number given here counts only when it is not.
  out->volumeLightScatterDepthAttenNear = rendererReset("r_volumeLightScatterDepthAttenNear", 0.0f);
  out->volumeLightScatterDepthAttenFar = rendererReset("r_volumeLightScatterDepthAttenFar", 0.0f);
  out->volumeLightScatterBackgroundDistance = rendererReset("r_volumeLightScatterBackgroundDistance", 100000.0f);
  out->rimLight0Pitch = -44.5f;
  out->rimLight0Heading = -39.0f;
  out->rimLightDiffuseIntensity = 1.0f;
  out->rimLightSpecIntensity = 1.0f;
  out->rimLightPower = 1.0f;
  out->rimLight0Color[0] = 0.561f;
  out->rimLight0Color[1] = 0.702f;
  out->rimLight0Color[2] = 1.0f;
  out->rimLightFalloffMaxDistance = 700.0f;
  out->rimLightFalloffMinDistance = 100.0f;
  out->rimLightFalloffMinIntensity = 0.25f;
  out->unlitSurfaceHDRScalar = rendererReset("r_unlitSurfaceHDRScalar", 1.0f);
  out->litSurfaceHDRScalar = rendererReset("r_litSurfaceHDRScalar", 1.0f);
}

// Converts one value string and stores it in the member of row field. On any failure it returns
// false with out unchanged, so the default already in that member survives.
bool CG_ParseVisionValue(int32_t field, const char* value, VisionSet* out) {
  if (field < 0 || field >= VISION_FIELD_COUNT || !value || !out) return false;
  const VisionFieldDef& f = FIELDS[field];
  switch (f.type) {
    case VISION_FIELD_BOOL: {
      int32_t v = 0;
      // Any nonzero number is stored as 1, which keeps the byte at 0 or 1.
      if (!readInt(value, &v)) return false;
      *fieldAt<uint8_t>(out, f) = v != 0 ? 1 : 0;
      return true;
    }
    case VISION_FIELD_INT: {
      int32_t v = 0;
      if (!readInt(value, &v)) return false;
      *fieldAt<int32_t>(out, f) = v;
      return true;
    }
    case VISION_FIELD_FLOAT: {
      float v = 0.0f;
      const char* p = value;
      if (!readFloat(p, &v)) return false;
      *fieldAt<float>(out, f) = v;
      return true;
    }
    case VISION_FIELD_VEC3: {
      // The three numbers must all come from this one string. They are gathered locally first, so
      // "0.5 0.6" fails as a whole instead of leaving a half-written vector.
      float v[3];
      const char* p = value;
      for (float& c : v)
        if (!readFloat(p, &c)) return false;
      std::memcpy(fieldAt<float>(out, f), v, sizeof(v));
      return true;
    }
    default:
      return false;
  }
}

// Reads lines of a key and a value over the defaults the caller has put in out. Unknown keys and
// unreadable values do not fail the parse. Null text leaves out as it was and still returns true.
bool CG_ParseVisionText(const char* text, const char* fileName, VisionSet* out) {
  bool set[VISION_FIELD_COUNT] = {};
  Com_BeginParseSession(fileName ? fileName : "");
  const char* p = text;
  while (p) {
    const char* token = Com_Parse(&p);
    // The cursor becomes null at the end of the text, so it is tested before the token is used.
    if (!p) break;
    if (!token[0]) continue;
    char key[MAX_TOKEN_CHARS];
    // The key is copied out so that it stays intact while further tokens are parsed.
    std::snprintf(key, sizeof(key), "%s", token);
    int32_t row = -1;
    // Rows already set are passed over, so the first readable value for a key wins and a repeat of
    // that key falls through to be skipped.
    for (int32_t i = 0; i < VISION_FIELD_COUNT && row < 0; ++i)
      if (!set[i] && I_stricmp(key, FIELDS[i].key) == 0) row = i;
    if (row >= 0) {
      // A row is closed only when its value was read. After a bad value, a later line with the
      // same key can still supply a good one.
      if (CG_ParseVisionValue(row, Com_ParseOnLine(&p), out)) set[row] = true;
    } else {
      bool alternate = false;
      for (int32_t i = 0; i < VISION_FIELD_COUNT && !alternate; ++i) {
        if (set[i] || !FIELDS[i].altKey[0] || I_stricmp(key, FIELDS[i].altKey) != 0) continue;
        alternate = true;
        CG_ParseVisionValue(i, Com_ParseOnLine(&p), out);
      }
      // An ignored key and an unknown key are both skipped with their line.
    }
    // Runs for matched and unmatched keys alike, so leftover text on a line is never taken for the
    // next key.
    Com_SkipRestOfLine(&p);
  }
  Com_EndParseSession();
  return true;
}

// Loads the named file, or the default vision when that one cannot be read, and fills in the
// values a file may omit. It returns false only for null arguments or when neither file is found,
// and out is then untouched.
bool CG_LoadVisionFile(const char* name, VisionSet* out) {
  if (!name || !out) return false;
  // Both reads share this scratch block, and the text is parsed from what the read returned, so
  // the block is held until parsing is done. Each return after the allocation has to free it.
  ScratchStackBlock block{};
  ScratchStack_Alloc(&block, VISION_FILE_SCRATCH_BYTES);
  char* buffer = static_cast<char*>(ScratchStack_GetPtr(&block));
  char path[VISION_NAME_SIZE];
  std::snprintf(path, sizeof(path), "vision/%s%s.vision", name, "");
  const char* text = DB_ReadRawFile(path, buffer, VISION_FILE_SCRATCH_BYTES);
  if (!text) {
    std::snprintf(path, sizeof(path), "vision/%s%s.vision", "default", "");
    text = DB_ReadRawFile(path, buffer, VISION_FILE_SCRATCH_BYTES);
    if (!text) {
      ScratchStack_Free(&block);
      return false;
    }
  }
  CG_InitVisionSet(out);
  // The sentinels mark keys the file may leave out, and must be written after CG_InitVisionSet,
  // which overwrites the whole set. One component is enough for the tint because a VEC3 is stored
  // whole or not at all.
  out->filmDesaturationDark = VISION_UNSET_SENTINEL;
  out->filmMediumTint[0] = VISION_UNSET_SENTINEL;
  out->unlitSurfaceHDRScalar = rendererReset("r_unlitSurfaceHDRScalar", 1.0f);
  out->litSurfaceHDRScalar = rendererReset("r_litSurfaceHDRScalar", 1.0f);
  char fileName[VISION_NAME_SIZE];
  std::snprintf(fileName, sizeof(fileName), "vision/%s.vision", name);
  const bool result = CG_ParseVisionText(text, fileName, out);
  // Without its own value, the dark desaturation follows the general one read from the same file.
  if (out->filmDesaturationDark == VISION_UNSET_SENTINEL) out->filmDesaturationDark = out->filmDesaturation;
  // A missing medium tint becomes the midpoint of light and dark: light 1.0 and dark 0.6 give 0.8.
  // This has to wait until parsing is over, as the two tints may appear in any order.
  if (out->filmMediumTint[0] == VISION_UNSET_SENTINEL)
    for (int32_t k = 0; k < 3; ++k) out->filmMediumTint[k] = (out->filmLightTint[k] + out->filmDarkTint[k]) * 0.5f;
  ScratchStack_Free(&block);
  return result;
}

// Serves a set from the client's cache, loading it on a miss. Names match without regard to case.
// On failure neither the cache nor out changes, which lets callers pass a live slot as out.
bool CG_GetVisionSet(VisionState* state, const char* name, int32_t time, VisionSet* out) {
  if (!state || !name || !name[0] || !out) return false;
  VisionCache& cache = state->cache;
  int32_t chosen = 0;
  for (int32_t i = 0; i < VISION_CACHE_SIZE; ++i) {
    // Entries fill from the front and are not removed singly, so the first empty name ends the
    // search: nothing lies beyond it, and it is the place for the new set.
    if (!cache.names[i][0]) {
      chosen = i;
      break;
    }
    if (I_stricmp(cache.names[i], name) == 0) {
      *out = cache.sets[i];
      // Refreshing the time on a hit makes the replacement rule least recently used rather than
      // oldest loaded.
      cache.times[i] = time;
      return true;
    }
    // With a full cache the entry with the smallest time is replaced, and the lowest index wins a
    // tie: times 50, 20, 20 choose entry 1.
    if (cache.times[i] < cache.times[chosen]) chosen = i;
  }
  VisionSet loaded;
  if (!CG_LoadVisionFile(name, &loaded)) return false;
  cache.sets[chosen] = loaded;
  // The set is filed under the requested name even if the default file supplied it, so a name
  // without a file is not looked up on disk again while it stays cached.
  copyName(cache.names[chosen], name);
  cache.times[chosen] = time;
  *out = loaded;
  return true;
}

// ---- slots --------------------------------------------------------------------------

bool CG_SetVisionSlot(VisionState* state, int32_t slot, const char* name, int32_t time) {
  if (!state || !validSlot(slot)) return false;
  VisionSet loaded;
  if (!CG_GetVisionSet(state, name, time, &loaded)) return false;
  state->current[slot] = loaded;
  state->timing[slot].state = VISION_SLOT_SET;
  return true;
}

// Starts a timed blend from the slot's present look to the named set. CG_AdvanceVisionSlot does
// the blending on later updates, and current does not move here.
bool CG_StartVisionSlotTransition(VisionState* state, int32_t slot, const char* name, int32_t duration,
                                  int32_t time) {
  if (!state || !validSlot(slot)) return false;
  VisionSlotTiming& timing = state->timing[slot];
  // A slot that was never set has no look to blend from, so it takes the target at once, as it
  // does for a duration of zero or less.
  if (duration <= 0 || timing.state == VISION_SLOT_NEVER_SET) return CG_SetVisionSlot(state, slot, name, time);
  VisionSet target;
  if (!CG_GetVisionSet(state, name, time, &target)) return false;
  state->to[slot] = target;
  // Starting from current rather than from the old target keeps the picture continuous when a
  // transition is redirected halfway.
  state->from[slot] = state->current[slot];
  timing.state = VISION_SLOT_TRANSITIONING;
  timing.duration = duration;
  timing.startTime = time;
  return true;
}

// Used when script vision turns on: the script slot takes over the stage's present look, so the
// change is seen to start from what the stage slot shows.
void CG_StartScriptVisionFromStage(VisionState* state, const char* name, int32_t duration, int32_t time) {
  if (!state) return;
  state->current[VISION_SLOT_SCRIPT] = state->current[VISION_SLOT_STAGE];
  // Marks the slot as no longer unset. Otherwise CG_StartVisionSlotTransition would take its
  // never-set path and jump to the target, ignoring the duration.
  state->timing[VISION_SLOT_SCRIPT].state = VISION_SLOT_TRANSITIONING;
  CG_StartVisionSlotTransition(state, VISION_SLOT_SCRIPT, name, duration, time);
}

// Holds a slot at a fixed mix of two named sets, with no timing of its own. Fraction 0 needs only
// nameA and fraction 1 only nameB. A slot never set before also goes straight to nameB for any
// fraction other than 0.
bool CG_BlendVisionSlot(VisionState* state, int32_t slot, const char* nameA, const char* nameB, float fraction,
                        int32_t time) {
  if (!state || !validSlot(slot)) return false;
  if (fraction == 0.0f) {
    if (!CG_GetVisionSet(state, nameA, time, &state->current[slot])) return false;
  } else if (fraction != 1.0f && state->timing[slot].state != VISION_SLOT_NEVER_SET) {
    // Both sets are copied to locals before the slot is written, so if either fails to load the
    // slot keeps its old look.
    VisionSet a, b;
    if (!CG_GetVisionSet(state, nameA, time, &a) || !CG_GetVisionSet(state, nameB, time, &b)) return false;
    state->from[slot] = a;
    state->to[slot] = b;
    CG_BlendVisionSets(&a, &b, &state->current[slot], fraction);
  } else {
    if (!CG_GetVisionSet(state, nameB, time, &state->current[slot])) return false;
  }
  // Leaving the slot in the set state stops a running transition, which would otherwise overwrite
  // this mix on the next update.
  state->timing[slot].state = VISION_SLOT_SET;
  return true;
}

// Mixes slot A with slot B and leaves the result in B: fraction 0 makes B a copy of A, and 1
// leaves B as it is. The slots' timing is not touched.
void CG_BlendSlotIntoSlot(VisionState* state, int32_t slotA, int32_t slotB, float fraction) {
  if (!state || !validSlot(slotA) || !validSlot(slotB)) return;
  const VisionSet a = state->current[slotA];
  const VisionSet b = state->current[slotB];
  CG_BlendVisionSets(&a, &b, &state->current[slotB], fraction);
}

// Blends field by field through the table, with t expected in 0..1. The ends are exact copies; in
// between, numbers are eased by smoothstep, so a float going from 0 to 1 is 0.15625 at t 0.25.
void CG_BlendVisionSets(const VisionSet* a, const VisionSet* b, VisionSet* out, float t) {
  if (t == 0.0f) {
    *out = *a;
    return;
  }
  if (t == 1.0f) {
    *out = *b;
    return;
  }
  // a and b may be out itself: blend into a copy.
  VisionSet result = *a;
  const float s = smoothstep(t);
  for (const VisionFieldDef& f : FIELDS) {
    switch (f.type) {
      case VISION_FIELD_BOOL:
        *fieldAt<uint8_t>(&result, f) = (*fieldAt<uint8_t>(a, f) || *fieldAt<uint8_t>(b, f)) ? 1 : 0;
        break;
      case VISION_FIELD_INT:
        *fieldAt<int32_t>(&result, f) = std::max(*fieldAt<int32_t>(a, f), *fieldAt<int32_t>(b, f));
        break;
      case VISION_FIELD_FLOAT: {
        const float x = *fieldAt<float>(a, f), y = *fieldAt<float>(b, f);
        *fieldAt<float>(&result, f) = x + (y - x) * s;
        break;
      }
      case VISION_FIELD_VEC3:
        for (int32_t k = 0; k < 3; ++k) {
          const float x = fieldAt<float>(a, f)[k], y = fieldAt<float>(b, f)[k];
          fieldAt<float>(&result, f)[k] = x + (y - x) * s;
        }
        break;
      default:
        break;
    }
  }
  *out = result;
}

// Moves one slot along its transition; a slot not in transition is left alone. With start 1000 and
// duration 500, time 1250 gives t 0.5, time 1500 gives t 1, and 1501 is the first time that ends
// the transition.
void CG_AdvanceVisionSlot(int32_t time, const VisionSet* from, const VisionSet* to, VisionSlotTiming* timing,
                          VisionSet* current) {
  if (timing->state < VISION_SLOT_TRANSITIONING) return;
  // The sum is made in 64 bits so that a late start plus a long duration cannot overflow.
  if (int64_t(timing->startTime) + timing->duration < time) {
    *current = *to;
    timing->state = VISION_SLOT_SET;
    return;
  }
  float t = 1.0f;
  if (timing->duration >= 1)
    t = std::clamp(float(time - timing->startTime) / float(timing->duration), 0.0f, 1.0f);
  CG_BlendVisionSets(from, to, current, t);
}

// Advances all slots and the overdrive weight to the given time, then tells the renderer when
// ambient light is in motion. The ambient colours must be saved before the slots advance, as
// current is overwritten in place.
void CG_UpdateVisionSets(int32_t localClientNum, VisionState* state, int32_t time) {
  if (!state) return;
  bool remembered[VISION_SLOT_COUNT] = {};
  float charAmbient[VISION_SLOT_COUNT][3];
  float viewModelAmbient[VISION_SLOT_COUNT][3];
  for (int32_t i = 0; i < VISION_SLOT_COUNT; ++i) {
    const VisionSlotTiming& t = state->timing[i];
    // Only slots still inside their transition window are compared. The update that merely
    // finishes an expired transition does not count as a lighting change.
    if (t.state <= VISION_SLOT_SET || int64_t(t.startTime) + t.duration < time) continue;
    remembered[i] = true;
    std::memcpy(charAmbient[i], state->current[i].charLightAmbient, sizeof(charAmbient[i]));
    std::memcpy(viewModelAmbient[i], state->current[i].viewModelLightAmbient, sizeof(viewModelAmbient[i]));
  }
  for (int32_t i = 0; i < VISION_SLOT_COUNT; ++i)
    CG_AdvanceVisionSlot(time, &state->from[i], &state->to[i], &state->timing[i], &state->current[i]);

  // The overdrive weight moves linearly, without smoothstep: halfway from 0.2 to 1 it is 0.6. Once
  // the window has passed, or with a duration below 1, it sits exactly on its target.
  if (int64_t(state->overdriveStart) + state->overdriveDuration >= time && state->overdriveDuration >= 1) {
    const float t =
        std::clamp(float(time - state->overdriveStart) / float(state->overdriveDuration), 0.0f, 1.0f);
    state->overdrive = (1.0f - t) * state->overdriveFrom + t * state->overdriveTo;
  } else {
    state->overdrive = state->overdriveTo;
  }

  bool changed = false;
  auto moved = [](const float* a, const float* b) {
    float d = 0.0f;
    for (int32_t k = 0; k < 3; ++k) d += (a[k] - b[k]) * (a[k] - b[k]);
    return d > 0.0f;
  };
  for (int32_t i = 0; i < VISION_SLOT_COUNT && !changed; ++i)
    if (remembered[i])
      changed = moved(charAmbient[i], state->current[i].charLightAmbient) ||
                moved(viewModelAmbient[i], state->current[i].viewModelLightAmbient);
  if (!changed) {
    float fade = 0.0f;
    CG_NightVisionState(localClientNum, &fade);
    // A night vision fade strictly between 0 and 1 is still under way, and counts as changing
    // light even when no slot moved.
    changed = fade != 0.0f && fade != 1.0f;
  }
  if (changed) R_SetLightingChangedThisFrame();
}

// ---- the view ----------------------------------------------------------------------

ViewPostEffects CG_GetViewPostEffects(const ViewDefinition* view) {
  static_assert(sizeof(ViewPostEffects) <= sizeof(view->postEffects));
  ViewPostEffects post;
  std::memcpy(&post, view->postEffects, sizeof(post));
  return post;
}

void CG_SetViewPostEffects(ViewDefinition* view, const ViewPostEffects& post) {
  std::memcpy(view->postEffects, &post, sizeof(post));
}

// Scales film, tint, ambient and light strengths toward zero; rim light, scatter and chromatic
// values are not touched.
void CG_FadeViewVision(ViewPostEffects* post, float fade) {
  // Brightness heads for -1 instead of 0, so the view goes dark: brightness 0.2 at fade 0.5
  // becomes 0.1 - 0.5 = -0.4.
  post->filmBrightness = fade * post->filmBrightness - (1.0f - fade);
  post->filmContrast *= fade;
  post->filmDesaturation *= fade;
  post->filmDesaturationDark *= fade;
  for (int32_t k = 0; k < 3; ++k) {
    post->filmDarkTint[k] *= fade;
    post->filmMediumTint[k] *= fade;
    post->filmLightTint[k] *= fade;
    post->charLightAmbient[k] *= fade;
    post->viewModelLightAmbient[k] *= fade;
  }
  post->primaryDiffuseStrength *= fade;
  post->primarySpecularStrength *= fade;
  post->viewModelDiffuseStrength *= fade;
  post->viewModelSpecularStrength *= fade;
}

// Chooses one base slot, layers pain, water and overdrive on it, and writes the result into the
// view's block. Thermal outranks the missile camera, then night vision, pain, script and finally
// stage.
void CG_FillViewVision(ViewDefinition* view, const VisionState* state, bool nightVisionOn, float fade) {
  if (!view || !state) return;
  // Starting from the view's own block preserves any member that is not assigned below.
  ViewPostEffects post = CG_GetViewPostEffects(view);
  int32_t slot = VISION_SLOT_STAGE;
  if (state->thermalActive)
    slot = VISION_SLOT_THERMAL;
  else if (state->missileCamActive)
    slot = VISION_SLOT_MISSILE_CAMERA;
  else if (nightVisionOn)
    slot = VISION_SLOT_NIGHT;
  else if (state->painActive && state->timing[VISION_SLOT_PAIN].state != VISION_SLOT_NEVER_SET)
    slot = VISION_SLOT_PAIN;
  else if (state->scriptActive)
    slot = VISION_SLOT_SCRIPT;

  // With nothing loaded in the chosen slot, film and light scatter are switched off and light is
  // made neutral. The fade, water and overdrive steps are skipped too.
  if (state->timing[slot].state == VISION_SLOT_NEVER_SET) {
    post.filmEnable = 0;
    post.primaryDiffuseStrength = post.primarySpecularStrength = 1.0f;
    post.viewModelDiffuseStrength = post.viewModelSpecularStrength = 1.0f;
    for (int32_t k = 0; k < 3; ++k) post.charLightAmbient[k] = post.viewModelLightAmbient[k] = 0.0f;
    post.volumeLightScatter = 0;
    CG_SetViewPostEffects(view, post);
    return;
  }

  VisionSet source = state->current[slot];
  // Pain is mixed over the look it covers, script if active and otherwise stage, so a painFraction
  // of 0 shows that look unchanged.
  if (slot == VISION_SLOT_PAIN) {
    const int32_t under = state->scriptActive ? VISION_SLOT_SCRIPT : VISION_SLOT_STAGE;
    CG_BlendVisionSets(&state->current[under], &state->current[VISION_SLOT_PAIN], &source, state->painFraction);
  }
  // Layers apply in order, each over the result so far. Overdrive comes last, so at full weight it
  // replaces the water look entirely. Passing source as input and output works because
  // CG_BlendVisionSets builds its result in a copy.
  if (state->waterFraction > 0.0f)
    CG_BlendVisionSets(&source, &state->current[VISION_SLOT_WATER], &source, state->waterFraction);
  if (state->overdrive > 0.0f)
    CG_BlendVisionSets(&source, &state->current[VISION_SLOT_OVERDRIVE], &source, state->overdrive);

  post.filmEnable = source.filmEnable;
  post.filmBrightness = source.filmBrightness;
  post.filmContrast = source.filmContrast;
  post.filmDesaturation = source.filmDesaturation;
  post.filmDesaturationDark = source.filmDesaturationDark;
  post.filmInvert = source.filmInvert;
  for (int32_t k = 0; k < 3; ++k) {
    post.filmDarkTint[k] = source.filmDarkTint[k];
    post.filmMediumTint[k] = source.filmMediumTint[k];
    post.filmLightTint[k] = source.filmLightTint[k];
    // Ambient light counts only when the set uses its light tweaks; otherwise it adds nothing.
    post.charLightAmbient[k] = source.primaryLightUseTweaks ? source.charLightAmbient[k] : 0.0f;
    post.viewModelLightAmbient[k] = source.viewModelPrimaryLightUseTweaks ? source.viewModelLightAmbient[k] : 0.0f;
  }
  const bool primary = source.primaryLightUseTweaks != 0;
  post.primaryDiffuseStrength = primary ? source.primaryLightTweakDiffuseStrength : 1.0f;
  post.primarySpecularStrength = primary ? source.primaryLightTweakSpecularStrength : 1.0f;
  const bool viewModel = source.viewModelPrimaryLightUseTweaks != 0;
  post.viewModelDiffuseStrength = viewModel ? source.viewModelPrimaryLightTweakDiffuseStrength : 1.0f;
  post.viewModelSpecularStrength = viewModel ? source.viewModelPrimaryLightTweakSpecularStrength : 1.0f;
  // Applied before the members below are filled, so it reaches just the film and light values
  // written above.
  if (fade != 1.0f) CG_FadeViewVision(&post, fade);

  // The tweak dvar replaces the set's chromatic values with the live dvars, whatever slot was
  // chosen.
  if (rendererBool("r_chromaticAberrationTweaks")) {
    post.chromaticSeparation[0] = rendererFloat("r_chromaticSeparationR", 0.0f);
    post.chromaticSeparation[1] = rendererFloat("r_chromaticSeparationG", 0.0f);
    post.chromaticSeparation[2] = rendererFloat("r_chromaticSeparationB", 0.0f);
    post.chromaticAberrationMode = rendererInt("r_chromaticAberration", 0);
    post.chromaticAberrationAlpha = rendererFloat("r_chromaticAberrationAlpha", 0.0f);
  } else {
    std::memcpy(post.chromaticSeparation, source.chromaticSeparation, sizeof(post.chromaticSeparation));
    post.chromaticAberrationMode = source.chromaticAberrationMode;
    post.chromaticAberrationAlpha = source.chromaticAberrationAlpha;
  }
  post.lightOverride = source.lightOverride;
  post.rimLightPitch = source.rimLight0Pitch;
  post.rimLightHeading = source.rimLight0Heading;
  post.rimLightDiffuseIntensity = source.rimLightDiffuseIntensity;
  post.rimLightSpecIntensity = source.rimLightSpecIntensity;
  post.rimLightBias = source.rimLightBias;
  post.rimLightPower = source.rimLightPower;
  std::memcpy(post.rimLightColor, source.rimLight0Color, sizeof(post.rimLightColor));
  post.rimLightFalloffMinDistance = source.rimLightFalloffMinDistance;
  post.rimLightFalloffMaxDistance = source.rimLightFalloffMaxDistance;
  post.rimLightFalloffMinIntensity = source.rimLightFalloffMinIntensity;
  post.volumeLightScatter = source.volumeLightScatter;
  std::memcpy(post.volumeLightScatterColor, source.volumeLightScatterColor, sizeof(post.volumeLightScatterColor));
  post.volumeLightScatterLinearAtten = source.volumeLightScatterLinearAtten;
  post.volumeLightScatterQuadraticAtten = source.volumeLightScatterQuadraticAtten;
  post.volumeLightScatterAngularAtten = source.volumeLightScatterAngularAtten;
  post.volumeLightScatterDepthAttenNear = source.volumeLightScatterDepthAttenNear;
  post.volumeLightScatterDepthAttenFar = source.volumeLightScatterDepthAttenFar;
  post.volumeLightScatterBackgroundDistance = source.volumeLightScatterBackgroundDistance;
  post.volumeLightScatterEv = source.volumeLightScatterEv;
  post.unlitSurfaceHdrScalar = source.unlitSurfaceHDRScalar;
  post.litSurfaceHdrScalar = source.litSurfaceHDRScalar;
  CG_SetViewPostEffects(view, post);
}

// ---- the engine's entries --------------------------------------------------------------

VisionState* CG_GetVisionState(int32_t localClientNum) {
  if (localClientNum < 0 || localClientNum >= CG_MAX_LOCAL_CLIENTS) return nullptr;
  return &visionStates[localClientNum];
}

// Zeroes the whole record, cached sets included, so later requests read their files again.
void CG_ClearVisionState(int32_t localClientNum) {
  if (VisionState* state = CG_GetVisionState(localClientNum)) std::memset(state, 0, sizeof(*state));
}

// Drops everything left from before, then puts the map's vision straight into the stage slot
// without a transition.
void CG_StartMapVision(int32_t localClientNum, const char* mapName) {
  CG_ClearVisionState(localClientNum);
  VisionState* state = CG_GetVisionState(localClientNum);
  if (!state || !mapName || !mapName[0]) return;
  // Until the zone art drives the stage slot, the map's own vision (or the
  // default one) is the stage.
  copyName(state->names[VISION_SLOT_STAGE], mapName);
  CG_SetVisionSlot(state, VISION_SLOT_STAGE, mapName, clientTime(localClientNum));
}

// Moves the blends to the client's current time. CG_ApplyVisionToView reads the slots as they
// stand, so a view shows the progress made by the latest call to this.
void CG_UpdateVisionBlends(int32_t localClientNum) {
  CG_UpdateVisionSets(localClientNum, CG_GetVisionState(localClientNum), clientTime(localClientNum));
}

// Refreshes the two flags that choose slots, then fills the view. A flag keeps its previous value
// when the frame or view state it comes from is not available.
void CG_ApplyVisionToView(int32_t localClientNum, ViewDefinition* view, bool nightVisionOn, float fade) {
  VisionState* state = CG_GetVisionState(localClientNum);
  if (!state) return;
  // The frame's thermal flag and the view's remote-missile camera choose
  // their slots.
  if (const CgFrameState* frame = CG_GetFrameState()) state->thermalActive = frame->thermalActive ? 1 : 0;
  if (const CgViewState* viewState = CG_GetViewState(localClientNum))
    state->missileCamActive = viewState->missileCameraActive ? 1 : 0;
  CG_FillViewVision(view, state, nightVisionOn, fade);
}

namespace {

// The search is bounded by the array size, so it never reads past a name that has no terminator.
bool terminated(const char (&name)[VISION_NAME_SIZE]) {
  return std::memchr(name, '\0', VISION_NAME_SIZE) != nullptr;
}

// The restored copy is checked before it replaces the live record.
VisionState restoreScratch;

}  // namespace

// Saves or restores the record as raw bytes, so the layout of VisionState is the save format: a
// change to its members or their order changes what older data means.
void CG_ArchiveVisionState(int32_t localClientNum, MemFile* file) {
  VisionState* state = CG_GetVisionState(localClientNum);
  if (!state || !file) return;
  if (MemFile_IsWriting(file)) {
    file->byteFunc(file, int32_t(sizeof(*state)), state);
    return;
  }
  // Cleared first so that nothing from an earlier restore can remain in the scratch record.
  std::memset(&restoreScratch, 0, sizeof(restoreScratch));
  file->byteFunc(file, int32_t(sizeof(restoreScratch)), &restoreScratch);
  // Cached names are later compared as C strings in CG_GetVisionSet, which would run past the
  // array if one lacked its terminator.
  for (const auto& name : restoreScratch.cache.names)
    if (!terminated(name)) Com_Error(ERR_DROP, "Invalid save file (vision name not terminated)");
  for (const auto& name : restoreScratch.names)
    if (!terminated(name)) Com_Error(ERR_DROP, "Invalid save file (vision name not terminated)");
  *state = restoreScratch;
}

// ---- the commands --------------------------------------------------------------------------

void CG_VisionScriptCommand(int32_t localClientNum, const char* name, int32_t duration) {
  VisionState* state = CG_GetVisionState(localClientNum);
  if (!state) return;
  const int32_t now = clientTime(localClientNum);
  if (name && name[0]) {
    copyName(state->names[VISION_SLOT_SCRIPT], name);
    // Only the first command starts from the stage look. While script vision is active, a new name
    // blends from what the script slot shows at that moment.
    if (!state->scriptActive) {
      state->scriptActive = 1;
      CG_StartScriptVisionFromStage(state, state->names[VISION_SLOT_SCRIPT], duration, now);
    } else {
      CG_StartVisionSlotTransition(state, VISION_SLOT_SCRIPT, state->names[VISION_SLOT_SCRIPT], duration, now);
    }
    return;
  }
  state->scriptFadeDuration = duration;
  state->scriptFadeEnd = now + duration;
  // With the flag cleared CG_FillViewVision stops choosing the script slot. The slot itself is
  // settled on the last named set, which ends any transition still running in it.
  state->scriptActive = 0;
  CG_SetVisionSlot(state, VISION_SLOT_SCRIPT, state->names[VISION_SLOT_SCRIPT], now);
}

// Sets the script slot directly to a mix of two sets. Only nameB is remembered as the slot's name,
// so it is the set that a later command without a name settles on.
void CG_VisionScriptSlerpCommand(int32_t localClientNum, const char* nameA, const char* nameB, float fraction) {
  VisionState* state = CG_GetVisionState(localClientNum);
  if (!state) return;
  copyName(state->names[VISION_SLOT_SCRIPT], nameB);
  state->scriptActive = 1;
  CG_BlendVisionSlot(state, VISION_SLOT_SCRIPT, nameA ? nameA : "", state->names[VISION_SLOT_SCRIPT], fraction,
                     clientTime(localClientNum));
}

// Starts a transition in one of the slots from night through overdrive; other slot numbers are
// ignored.
void CG_VisionSlotCommand(int32_t localClientNum, int32_t slot, const char* name, int32_t duration) {
  VisionState* state = CG_GetVisionState(localClientNum);
  if (!state || slot < VISION_SLOT_NIGHT || slot > VISION_SLOT_OVERDRIVE) return;
  const int32_t now = clientTime(localClientNum);
  copyName(state->names[slot], name);
  // An empty name loads nothing, so the slot keeps the look it has. For overdrive that matters, as
  // the old look is still needed while its weight falls to 0.
  CG_StartVisionSlotTransition(state, slot, state->names[slot], duration, now);
  if (slot != VISION_SLOT_OVERDRIVE) return;
  const float target = state->names[slot][0] ? 1.0f : 0.0f;
  // Repeating the same target and duration does not restart the ramp. A real change starts from
  // the present weight, so turning off at 0.4 on the way up runs from 0.4 down to 0 without a
  // jump.
  if (target != state->overdriveTo || duration != state->overdriveDuration) {
    state->overdriveFrom = state->overdrive;
    state->overdriveTo = target;
    state->overdriveStart = now;
    state->overdriveDuration = duration;
  }
}
