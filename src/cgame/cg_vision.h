// Vision sets: named blocks of post-processing and lighting settings (film
// grade, light tweaks, volumetric light scatter, rim light, HDR scalars,
// chromatic aberration) that artists write as small ".vision" text files,
// read on demand through a four-entry cache; and the eight vision slots
// (stage, script, night, missile camera, thermal, pain, water, overdrive)
// whose transitions advance every frame and whose chosen mix fills the
// view's post-effect block. Main thread; one record for the local client.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

struct MemFile;
struct ViewDefinition;

// ---- the vision set --------------------------------------------------------------
struct VisionSet {
  uint8_t filmEnable;
  float filmBrightness;
  float filmContrast;
  float filmDesaturation;
  float filmDesaturationDark;
  uint8_t filmInvert;
  float filmLightTint[3];
  float filmMediumTint[3];
  float filmDarkTint[3];
  uint8_t primaryLightUseTweaks;
  float primaryLightTweakDiffuseStrength;
  float primaryLightTweakSpecularStrength;
  float charLightAmbient[3];
  uint8_t viewModelPrimaryLightUseTweaks;
  float viewModelPrimaryLightTweakDiffuseStrength;
  float viewModelPrimaryLightTweakSpecularStrength;
  float viewModelLightAmbient[3];
  float lightOverride;
  uint8_t volumeLightScatter;
  float volumeLightScatterLinearAtten;
  float volumeLightScatterQuadraticAtten;
  float volumeLightScatterAngularAtten;
  float volumeLightScatterDepthAttenNear;
  float volumeLightScatterDepthAttenFar;
  float volumeLightScatterBackgroundDistance;
  float volumeLightScatterColor[3];
  float volumeLightScatterEv;
  float rimLight0Pitch;
  float rimLight0Heading;
  float rimLightDiffuseIntensity;
  float rimLightSpecIntensity;
  float rimLightBias;
  float rimLightPower;
  float rimLight0Color[3];
  float rimLightFalloffMaxDistance;
  float rimLightFalloffMinDistance;
  float rimLightFalloffMinIntensity;
  float unlitSurfaceHDRScalar;
  float litSurfaceHDRScalar;
  int32_t chromaticAberrationMode;
  float chromaticAberrationAlpha;
  float chromaticSeparation[3];
};

// The field table's value types.
enum VisionFieldType : uint32_t { VISION_FIELD_BOOL = 0, VISION_FIELD_FLOAT = 1, VISION_FIELD_VEC3 = 2, VISION_FIELD_INT = 3 };
struct VisionFieldDef {
  const char* key;
  const char* altKey;  // empty in this build
  uint32_t offset;     // of the field in VisionSet
  uint32_t type;       // VisionFieldType
};
inline constexpr int32_t VISION_FIELD_COUNT = 42;
inline constexpr int32_t VISION_IGNORED_KEY_COUNT = 13;
std::span<const VisionFieldDef> CG_GetVisionFieldTable();
// The older glow and sky keys the parser recognises and skips.
std::span<const char* const> CG_GetVisionIgnoredKeys();

// ---- the cache ---------------------------------------------------------------------
inline constexpr int32_t VISION_CACHE_SIZE = 4;
inline constexpr int32_t VISION_NAME_SIZE = 64;
struct VisionCache {
  VisionSet sets[VISION_CACHE_SIZE];
  char names[VISION_CACHE_SIZE][VISION_NAME_SIZE];  // empty: free
  int32_t times[VISION_CACHE_SIZE];                 // client time of the last use
};

// Scratch the file is read into, and the sentinel that marks a field the
// file did not give.
inline constexpr int32_t VISION_FILE_SCRATCH_BYTES = 0x18000;
inline constexpr float VISION_UNSET_SENTINEL = -1e8f;

// The defaults of the field table.
void CG_InitVisionSet(VisionSet* out);
// Reads one value text into field `field`; true when it read correctly
// (false leaves the field as it was).
bool CG_ParseVisionValue(int32_t field, const char* value, VisionSet* out);
// Reads the key-value lines of a vision file into out (always true).
bool CG_ParseVisionText(const char* text, const char* fileName, VisionSet* out);
// The raw file "vision/<name>.vision" (the "default" vision when it is
// missing), read through a scratch block; false when neither exists.
bool CG_LoadVisionFile(const char* name, VisionSet* out);

// ---- the slots -----------------------------------------------------------------------
enum VisionSlot : int32_t {
  VISION_SLOT_STAGE = 0,
  VISION_SLOT_SCRIPT = 1,
  VISION_SLOT_NIGHT = 2,
  VISION_SLOT_MISSILE_CAMERA = 3,
  VISION_SLOT_THERMAL = 4,
  VISION_SLOT_PAIN = 5,
  VISION_SLOT_WATER = 6,
  VISION_SLOT_OVERDRIVE = 7,
  VISION_SLOT_COUNT = 8
};
enum VisionSlotState : uint32_t { VISION_SLOT_NEVER_SET = 0, VISION_SLOT_SET = 1, VISION_SLOT_TRANSITIONING = 2 };
struct VisionSlotTiming {
  int32_t startTime;
  int32_t duration;  // ms
  uint32_t state;    // VisionSlotState
};

struct VisionState {
  VisionCache cache;
  VisionSet from[VISION_SLOT_COUNT];
  VisionSet to[VISION_SLOT_COUNT];
  VisionSet current[VISION_SLOT_COUNT];
  VisionSlotTiming timing[VISION_SLOT_COUNT];
  char names[VISION_SLOT_COUNT][VISION_NAME_SIZE];
  uint8_t zoneArtPending[VISION_SLOT_COUNT];
  uint8_t thermalActive;
  uint8_t missileCamActive;
  uint8_t painActive;
  float painFraction;
  float waterFraction;
  int32_t overdriveStart;
  int32_t overdriveDuration;  // ms
  float overdriveFrom;
  float overdriveTo;
  float overdrive;
  uint8_t scriptActive;
  int32_t scriptFadeDuration;  // ms
  int32_t scriptFadeEnd;       // client time
};

// The local client's record (null outside the local clients).
VisionState* CG_GetVisionState(int32_t localClientNum);
// Every slot never set, the cache empty, no ramps.
void CG_ClearVisionState(int32_t localClientNum);
// The map start: the record cleared and the stage slot given the map's own
// vision (the default vision when the map has none).
void CG_StartMapVision(int32_t localClientNum, const char* mapName);
// The record as a save game keeps it; a restored name that does not end
// within its 64 characters is a corrupt save (recoverable error).
void CG_ArchiveVisionState(int32_t localClientNum, MemFile* file);

// The cached or freshly loaded record for the name; false only for an empty
// name or when neither the named nor the default file exists.
bool CG_GetVisionSet(VisionState* state, const char* name, int32_t time, VisionSet* out);
bool CG_SetVisionSlot(VisionState* state, int32_t slot, const char* name, int32_t time);
bool CG_StartVisionSlotTransition(VisionState* state, int32_t slot, const char* name, int32_t duration, int32_t time);
void CG_StartScriptVisionFromStage(VisionState* state, const char* name, int32_t duration, int32_t time);
bool CG_BlendVisionSlot(VisionState* state, int32_t slot, const char* nameA, const char* nameB, float fraction,
                        int32_t time);
void CG_BlendSlotIntoSlot(VisionState* state, int32_t slotA, int32_t slotB, float fraction);
// Smoothstep of t over the field table: bools or-ed, ints by the larger,
// floats and vector components interpolated (t 0 copies a, t 1 copies b).
void CG_BlendVisionSets(const VisionSet* a, const VisionSet* b, VisionSet* out, float t);
void CG_AdvanceVisionSlot(int32_t time, const VisionSet* from, const VisionSet* to, VisionSlotTiming* timing,
                          VisionSet* current);
// Once per frame before the view: the transitions, the overdrive ramp and
// the renderer's lighting-change flag.
void CG_UpdateVisionSets(int32_t localClientNum, VisionState* state, int32_t time);

// ---- the view's post-effect block --------------------------------------------------
struct ViewPostEffects {
  uint8_t filmEnable;
  float filmBrightness;
  float filmContrast;
  float filmDesaturation;
  float filmDesaturationDark;
  uint8_t filmInvert;
  float filmDarkTint[3];
  float filmMediumTint[3];
  float filmLightTint[3];
  float primaryDiffuseStrength;
  float primarySpecularStrength;
  float viewModelDiffuseStrength;
  float viewModelSpecularStrength;
  float charLightAmbient[3];
  float viewModelLightAmbient[3];
  // The later stretch.
  float chromaticSeparation[3];
  int32_t chromaticAberrationMode;
  float chromaticAberrationAlpha;
  float lightOverride;
  float rimLightPitch;
  float rimLightHeading;
  float rimLightDiffuseIntensity;
  float rimLightSpecIntensity;
  float rimLightBias;
  float rimLightPower;
  float rimLightColor[3];
  float rimLightFalloffMinDistance;
  float rimLightFalloffMaxDistance;
  float rimLightFalloffMinIntensity;
  uint8_t volumeLightScatter;
  float volumeLightScatterColor[3];
  float volumeLightScatterLinearAtten;
  float volumeLightScatterQuadraticAtten;
  float volumeLightScatterAngularAtten;
  float volumeLightScatterDepthAttenNear;
  float volumeLightScatterDepthAttenFar;
  float volumeLightScatterBackgroundDistance;
  float volumeLightScatterEv;
  float unlitSurfaceHdrScalar;
  float litSurfaceHdrScalar;
};
static_assert(offsetof(ViewPostEffects, chromaticSeparation) == 100);
static_assert(sizeof(ViewPostEffects) == 224);

// The view's block as a record, and back.
ViewPostEffects CG_GetViewPostEffects(const ViewDefinition* view);
void CG_SetViewPostEffects(ViewDefinition* view, const ViewPostEffects& post);
// Chooses the slot by priority, mixes pain, water and overdrive and fills
// the view's block; a fade other than 1 darkens it for night vision.
void CG_FillViewVision(ViewDefinition* view, const VisionState* state, bool nightVisionOn, float fade);
// fade 0 is a black picture.
void CG_FadeViewVision(ViewPostEffects* post, float fade);

// ---- the operations behind the vision server commands ------------------------------
// "visionset_script" name, ms (an empty name ends the script vision).
void CG_VisionScriptCommand(int32_t localClientNum, const char* name, int32_t duration);
// "visionset_script_slerp" nameA, nameB (empty: only one given), fraction.
void CG_VisionScriptSlerpCommand(int32_t localClientNum, const char* nameA, const char* nameB, float fraction);
// "visionset_night", "_missilecam", "_thermal", "_pain", "_water" and
// "_overdrive": the slot's transition (the overdrive also ramps its weight).
void CG_VisionSlotCommand(int32_t localClientNum, int32_t slot, const char* name, int32_t duration);
