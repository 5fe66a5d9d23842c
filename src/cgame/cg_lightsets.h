// Lightsets: named bundles of the renderer's lighting settings (sun and
// spot shadows, specular and diffuse scales, veil, tone mapping, ambient
// occlusion), most with a blend time, read at map start from the shared
// table and the map's own string table into one array. Art zones and the
// "lightset" server command pick the current one. Main thread.
#pragma once

#include <cstddef>
#include <cstdint>

struct StringTable;

inline constexpr int32_t LIGHTSET_MAX = 128;
inline constexpr int32_t LIGHTSET_NAME_SIZE = 64;
inline constexpr int32_t LIGHTSET_COLUMN_COUNT = 89;
inline constexpr uint16_t LIGHTSET_NONE = 128;

// A value and the time its blend takes.
struct LightsetTimedValue {
  float value;
  int32_t timeMs;
};

// One field per column, in column order.
struct Lightset {
  char name[LIGHTSET_NAME_SIZE];
  uint8_t sunEnable;
  LightsetTimedValue sunShadowScale;
  int32_t spotLimit;
  uint8_t qualitySpotShadow;
  int32_t usedSunCascadeCount;
  LightsetTimedValue sunSampleSizeNear;
  LightsetTimedValue sunFilterRadius;
  LightsetTimedValue spotFilterRadius;
  LightsetTimedValue specularColorScale;
  LightsetTimedValue diffuseColorScale;
  uint8_t veil;
  LightsetTimedValue veilStrength;
  LightsetTimedValue veilBackgroundStrength;
  int32_t tonemap;
  uint8_t tonemapAuto;
  uint8_t tonemapBlend;
  uint8_t tonemapLockAutoExposureAdjust;
  LightsetTimedValue tonemapAutoExposureAdjust;
  LightsetTimedValue tonemapExposure;
  LightsetTimedValue tonemapExposureAdjust;
  LightsetTimedValue tonemapMaxExposure;
  LightsetTimedValue tonemapAdaptSpeed;
  LightsetTimedValue tonemapDarkEv;
  LightsetTimedValue tonemapMidEv;
  LightsetTimedValue tonemapLightEv;
  LightsetTimedValue tonemapDarkExposureAdjust;
  LightsetTimedValue tonemapMidExposureAdjust;
  LightsetTimedValue tonemapLightExposureAdjust;
  LightsetTimedValue tonemapMinExposureAdjust;
  LightsetTimedValue tonemapMaxExposureAdjust;
  LightsetTimedValue tonemapWhite;
  LightsetTimedValue tonemapShoulder;
  LightsetTimedValue tonemapCrossover;
  LightsetTimedValue tonemapToe;
  LightsetTimedValue tonemapBlack;
  LightsetTimedValue aoDiminish;
  LightsetTimedValue ssaoStrength;
  LightsetTimedValue ssaoPower;
  LightsetTimedValue ssaoMinStrengthDepth;
  LightsetTimedValue ssaoMaxStrengthDepth;
  LightsetTimedValue ssaoBlurRadius;
  LightsetTimedValue hemiAoStrength;
  LightsetTimedValue hemiAoPower;
  LightsetTimedValue hemiAoRejectionFalloff;
  uint8_t mdao;
  LightsetTimedValue mdaoOccluderCullDistance;
  LightsetTimedValue mdaoOccluderFadeOutStartDistance;
  LightsetTimedValue mdaoCapsuleStrength;
  LightsetTimedValue mdaoVolumeStrength;};
static_assert(offsetof(Lightset, tonemapBlend) == offsetof(Lightset, tonemapAuto) + 1);
static_assert(offsetof(Lightset, tonemapLockAutoExposureAdjust) == offsetof(Lightset, tonemapAuto) + 2);

enum LightsetColumnType : uint8_t { LS_TEXT, LS_BOOL, LS_INT, LS_FLOAT, LS_TIME };
struct LightsetColumn {
  const char* name;     // compared without regard to case
  uint8_t type;         // LightsetColumnType
  uint32_t offset;      // in Lightset
  const char* dvarName; // the renderer dvar of the same meaning, null none
};
const LightsetColumn* CG_GetLightsetColumns();  // LIGHTSET_COLUMN_COUNT entries

// Every field at the current value of its renderer dvar (0 for a dvar not
// registered), every time 0, no name.
void CG_InitLightsetFromDvars(Lightset* out);
// Reads a table's lightsets into records[*count ..] while *count is below
// capacity: one per row after the header row, or one per column after the
// first when the table is transposed (its second row's first cell is itself
// a column name). Missing columns and empty cells keep the dvar defaults.
void CG_ParseLightsetTable(const StringTable* table, int32_t capacity, Lightset* records, int32_t* count);
// The shared table "maps/createart/common_lightsets_hdr.csv", then the
// map's own; 128 in all.
void CG_LoadLightsets(const char* mapName);
// The first record of that name without regard to case (shared first).
const Lightset* CG_FindLightset(const char* name);
const Lightset* CG_GetLightsetByIndex(int32_t index);
int32_t CG_LightsetIndex(const Lightset* record);  // -1 for a pointer not in the array
int32_t CG_GetLightsetCount();
int32_t CG_GetSharedLightsetCount();
// "lightset a name": a found name becomes current, an empty one the map's
// own lightset; anything else changes nothing.
void CG_SelectLightsetByName(int32_t localClientNum, const char* name);
// Empties the array.
void CG_ClearLightsets();
