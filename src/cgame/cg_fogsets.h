// Fog-and-vision sets: the named fogs a map's art file declares, read by the
// client game from the same script text the server runs, so that the fog of
// every named set is known at map start. Zone art and the fog server
// commands turn a set into the renderer's 156-byte fog block. Main thread;
// one table shared by the local clients.
#pragma once

#include <cstddef>
#include <cstdint>

struct GfxFogBlock;

inline constexpr int32_t FOG_SET_MAX = 128;
inline constexpr uint16_t FOG_SET_NONE = 128;  // "no set" wherever an index is kept
inline constexpr int32_t FOG_SET_STAGED_MAX = 16;
inline constexpr int32_t FOG_SET_NAME_SIZE = 64;
// The raw file's scratch block.
inline constexpr int32_t FOG_SETTINGS_SCRATCH_BYTES = 0x18000;

// The leading fields, startDist through atmosFogHeightFogBaseHeight, are the
// first 29 words of the renderer's fog block in the same order (the two
// flags each in the low byte of a word).
struct VisionFogSet {
  float startDist;
  float maxOpacity;
  uint8_t sunFogEnabled;
  float sunBeginFadeAngle;
  float sunEndFadeAngle;
  float normalFogScale;
  float sunDir[3];
  float hdrColorIntensity;
  float hdrSunColorIntensity;
  float skyFogIntensity;
  float skyFogMinAngle;
  float skyFogMaxAngle;
  float heightFogBaseHeight;
  uint8_t atmosFogEnabled;
  float atmosFogHazeStrength;
  float atmosFogHazeSpread;
  float atmosFogInScatterStrength;
  float atmosFogExtinctionStrength;
  float atmosFogStartDistance;
  float atmosFogDistanceScale;
  float atmosFogSkyDistance;
  float atmosFogSkyFalloffStartAngle;
  float atmosFogSkyFalloffAngleRange;
  float atmosFogSunDirection[3];
  float atmosFogHeightFogBaseHeight;
  char name[FOG_SET_NAME_SIZE];
  float halfwayDist;
  float transitionTime;  // seconds
  float color[3];
  float sunColor[3];
  uint16_t fogOverride;  // FOG_SET_NONE: the set's own fog
  float heightFogHalfPlaneDistance;
  float atmosFogHalfPlaneDistance;
  float atmosFogHeightFogHalfPlaneDistance;
  float atmosFogSunFogColor[3];
  float atmosFogHazeColor[3];
  uint16_t stagedSets[FOG_SET_STAGED_MAX];
  uint8_t stagedCount;
};
static_assert(offsetof(VisionFogSet, sunBeginFadeAngle) == 12);
static_assert(offsetof(VisionFogSet, atmosFogEnabled) == 60);
static_assert(offsetof(VisionFogSet, atmosFogHeightFogBaseHeight) == 112);
static_assert(offsetof(VisionFogSet, name) == 116);

// Words of the renderer fog block after the set's leading 29.
enum FogBlockWord : int32_t {
  FOG_WORD_LEADING_COUNT = 29,
  FOG_WORD_START_TIME = 29,
  FOG_WORD_END_TIME = 30,
  FOG_WORD_COLOR = 31,  // packed blue, green, red, alpha
  FOG_WORD_DENSITY = 32,
  FOG_WORD_SUN_COLOR = 33,
  FOG_WORD_HEIGHT_DENSITY = 34,
  FOG_WORD_ATMOS_DENSITY = 35,
  FOG_WORD_ATMOS_HEIGHT_DENSITY = 36,
  FOG_WORD_ATMOS_SUN_COLOR = 37,
  FOG_WORD_HAZE_COLOR = 38,
};
// The block word of a leading field (its offset in VisionFogSet ÷ 4).
constexpr int32_t CG_FogWordOf(size_t offset) { return int32_t(offset / 4); }

// The table (FOG_SET_MAX records) and its count.
const VisionFogSet* CG_GetFogSet(int32_t index);  // null outside 0 .. count - 1
int32_t CG_GetFogSetCount();
// The index of the set so named (case-sensitive), FOG_SET_NONE for none.
uint16_t CG_FindFogSet(const char* name);
// The defaults of a set that gives no field.
void CG_InitFogSet(VisionFogSet* out);
// Empties the table.
void CG_ResetFogSets(int32_t localClientNum);
// Reads a map's fog settings text into the table (after emptying it). What
// does not read is dropped silently; sets past the table's size and staged
// names past a set's 16 are ignored with one warning naming fileName.
void CG_LoadFogSettingsFile(const char* text, const char* fileName);
// The colour's largest component becomes the intensity (log2 scale, against
// the map's light-intensity scale) and the colour is normalised and
// sRGB-encoded; a colour of at most 0.001 stays and gets intensity 1.
void CG_SplitColorIntensity(float* color, float* intensity);

// Four bytes blue, green, red, alpha, each clamp(floor(x × 255 + 0.5)).
uint32_t CG_PackFogColor(float r, float g, float b, float a);
// The renderer block of a set (transition times 0), and the set a block
// stands for ("__retrieved_fog": densities back to half distances, packed
// colours back to floats, no override).
void CG_FogSetToBlock(const VisionFogSet* set, GfxFogBlock* out);
void CG_FogBlockToSet(const GfxFogBlock* block, VisionFogSet* out);
// A packed word of a block.
uint32_t CG_FogBlockWord(const GfxFogBlock* block, int32_t word);
void CG_SetFogBlockWord(GfxFogBlock* block, int32_t word, uint32_t value);
