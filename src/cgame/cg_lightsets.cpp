// Lightset tables: the column table, the reader of plain and transposed
// string tables, and the array the art zones and server commands select
// from.
#include "cgame/cg_lightsets.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cgame/cg_zoneart.h"
#include "cgame/hud/cg_lightset_slots.h"
#include "core/dvars/dvar.h"
#include "core/stringtable.h"
#include "core/text/com_string.h"

namespace {

// Turns rows of text into typed lighting records and hands out pointers to them. COLUMNS drives
// both ways of filling a record: CG_InitLightsetFromDvars first writes the current dvar values
// through each entry's offset, then CG_ParseLightsetTable overwrites the fields for which the
// table has a cell. CG_LoadLightsets runs the parser twice over the one static array, shared table
// first, so the lookups see both sets as one list. Selection by name or index then passes a
// record's address to the zone art code, so a later load or clear changes what such a pointer
// shows.
constexpr LightsetColumn COLUMNS[] = {
    {"name", LS_TEXT, offsetof(Lightset, name), nullptr},
    {"sunenable", LS_BOOL, offsetof(Lightset, sunEnable), "sm_sunEnable"},
    {"sunshadowscale", LS_FLOAT, offsetof(Lightset, sunShadowScale.value), "sm_sunShadowScale"},
    {"sunshadowscale_time", LS_TIME, offsetof(Lightset, sunShadowScale.timeMs), nullptr},
    {"spotlimit", LS_INT, offsetof(Lightset, spotLimit), "sm_spotLimit"},
    {"qualityspotshadow", LS_BOOL, offsetof(Lightset, qualitySpotShadow), "sm_qualitySpotShadow"},
    {"usedsuncascadecount", LS_INT, offsetof(Lightset, usedSunCascadeCount), "sm_usedSunCascadeCount"},
    {"sunsamplesizenear", LS_FLOAT, offsetof(Lightset, sunSampleSizeNear.value), "sm_sunSampleSizeNear"},
    {"sunsamplesizenear_time", LS_TIME, offsetof(Lightset, sunSampleSizeNear.timeMs), nullptr},
    {"sunfilterradius", LS_FLOAT, offsetof(Lightset, sunFilterRadius.value), "sm_sunFilterRadius"},
    {"sunfilterradius_time", LS_TIME, offsetof(Lightset, sunFilterRadius.timeMs), nullptr},
    {"spotfilterradius", LS_FLOAT, offsetof(Lightset, spotFilterRadius.value), "sm_spotFilterRadius"},
    {"spotfilterradius_time", LS_TIME, offsetof(Lightset, spotFilterRadius.timeMs), nullptr},
    {"specularcolorscale", LS_FLOAT, offsetof(Lightset, specularColorScale.value), "r_specularColorScale"},
    {"specularcolorscale_time", LS_TIME, offsetof(Lightset, specularColorScale.timeMs), nullptr},
    {"diffusecolorscale", LS_FLOAT, offsetof(Lightset, diffuseColorScale.value), "r_diffuseColorScale"},
    {"diffusecolorscale_time", LS_TIME, offsetof(Lightset, diffuseColorScale.timeMs), nullptr},
    {"veil", LS_BOOL, offsetof(Lightset, veil), "r_veil"},
    {"veilstrength", LS_FLOAT, offsetof(Lightset, veilStrength.value), "r_veilStrength"},
    {"veilstrength_time", LS_TIME, offsetof(Lightset, veilStrength.timeMs), nullptr},
    {"veilbackgroundstrength", LS_FLOAT, offsetof(Lightset, veilBackgroundStrength.value), "r_veilBackgroundStrength"},
    {"veilbackgroundstrength_time", LS_TIME, offsetof(Lightset, veilBackgroundStrength.timeMs), nullptr},
    {"tonemap", LS_INT, offsetof(Lightset, tonemap), "r_tonemap"},
    {"tonemapauto", LS_BOOL, offsetof(Lightset, tonemapAuto), "r_tonemapAuto"},
    {"tonemapblend", LS_BOOL, offsetof(Lightset, tonemapBlend), "r_tonemapBlend"},
    {"tonemaplockautoexposureadjust", LS_BOOL, offsetof(Lightset, tonemapLockAutoExposureAdjust), "r_tonemapLockAutoExposureAdjust"},
    {"tonemapautoexposureadjust", LS_FLOAT, offsetof(Lightset, tonemapAutoExposureAdjust.value), "r_tonemapAutoExposureAdjust"},
    {"tonemapautoexposureadjust_time", LS_TIME, offsetof(Lightset, tonemapAutoExposureAdjust.timeMs), nullptr},
    {"tonemapexposure", LS_FLOAT, offsetof(Lightset, tonemapExposure.value), "r_tonemapExposure"},
    {"tonemapexposure_time", LS_TIME, offsetof(Lightset, tonemapExposure.timeMs), nullptr},
    {"tonemapexposureadjust", LS_FLOAT, offsetof(Lightset, tonemapExposureAdjust.value), "r_tonemapExposureAdjust"},
    {"tonemapexposureadjust_time", LS_TIME, offsetof(Lightset, tonemapExposureAdjust.timeMs), nullptr},
    {"tonemapmaxexposure", LS_FLOAT, offsetof(Lightset, tonemapMaxExposure.value), "r_tonemapMaxExposure"},
    {"tonemapmaxexposure_time", LS_TIME, offsetof(Lightset, tonemapMaxExposure.timeMs), nullptr},
    {"tonemapadaptspeed", LS_FLOAT, offsetof(Lightset, tonemapAdaptSpeed.value), "r_tonemapAdaptSpeed"},
    {"tonemapadaptspeed_time", LS_TIME, offsetof(Lightset, tonemapAdaptSpeed.timeMs), nullptr},
    {"tonemapdarkev", LS_FLOAT, offsetof(Lightset, tonemapDarkEv.value), "r_tonemapDarkEv"},
    {"tonemapdarkev_time", LS_TIME, offsetof(Lightset, tonemapDarkEv.timeMs), nullptr},
    {"tonemapmidev", LS_FLOAT, offsetof(Lightset, tonemapMidEv.value), "r_tonemapMidEv"},
    {"tonemapmidev_time", LS_TIME, offsetof(Lightset, tonemapMidEv.timeMs), nullptr},
    {"tonemaplightev", LS_FLOAT, offsetof(Lightset, tonemapLightEv.value), "r_tonemapLightEv"},
    {"tonemaplightev_time", LS_TIME, offsetof(Lightset, tonemapLightEv.timeMs), nullptr},
    {"tonemapdarkexposureadjust", LS_FLOAT, offsetof(Lightset, tonemapDarkExposureAdjust.value), "r_tonemapDarkExposureAdjust"},
    {"tonemapdarkexposureadjust_time", LS_TIME, offsetof(Lightset, tonemapDarkExposureAdjust.timeMs), nullptr},
    {"tonemapmidexposureadjust", LS_FLOAT, offsetof(Lightset, tonemapMidExposureAdjust.value), "r_tonemapMidExposureAdjust"},
    {"tonemapmidexposureadjust_time", LS_TIME, offsetof(Lightset, tonemapMidExposureAdjust.timeMs), nullptr},
    {"tonemaplightexposureadjust", LS_FLOAT, offsetof(Lightset, tonemapLightExposureAdjust.value), "r_tonemapLightExposureAdjust"},
    {"tonemaplightexposureadjust_time", LS_TIME, offsetof(Lightset, tonemapLightExposureAdjust.timeMs), nullptr},
    {"tonemapminexposureadjust", LS_FLOAT, offsetof(Lightset, tonemapMinExposureAdjust.value), "r_tonemapMinExposureAdjust"},
    {"tonemapminexposureadjust_time", LS_TIME, offsetof(Lightset, tonemapMinExposureAdjust.timeMs), nullptr},
    {"tonemapmaxexposureadjust", LS_FLOAT, offsetof(Lightset, tonemapMaxExposureAdjust.value), "r_tonemapMaxExposureAdjust"},
    {"tonemapmaxexposureadjust_time", LS_TIME, offsetof(Lightset, tonemapMaxExposureAdjust.timeMs), nullptr},
    {"tonemapwhite", LS_FLOAT, offsetof(Lightset, tonemapWhite.value), "r_tonemapWhite"},
    {"tonemapwhite_time", LS_TIME, offsetof(Lightset, tonemapWhite.timeMs), nullptr},
    {"tonemapshoulder", LS_FLOAT, offsetof(Lightset, tonemapShoulder.value), "r_tonemapShoulder"},
    {"tonemapshoulder_time", LS_TIME, offsetof(Lightset, tonemapShoulder.timeMs), nullptr},
    {"tonemapcrossover", LS_FLOAT, offsetof(Lightset, tonemapCrossover.value), "r_tonemapCrossover"},
    {"tonemapcrossover_time", LS_TIME, offsetof(Lightset, tonemapCrossover.timeMs), nullptr},
    {"tonemaptoe", LS_FLOAT, offsetof(Lightset, tonemapToe.value), "r_tonemapToe"},
    {"tonemaptoe_time", LS_TIME, offsetof(Lightset, tonemapToe.timeMs), nullptr},
    {"tonemapblack", LS_FLOAT, offsetof(Lightset, tonemapBlack.value), "r_tonemapBlack"},
    {"tonemapblack_time", LS_TIME, offsetof(Lightset, tonemapBlack.timeMs), nullptr},
    {"aodiminish", LS_FLOAT, offsetof(Lightset, aoDiminish.value), "r_aoDiminish"},
    {"aodiminish_time", LS_TIME, offsetof(Lightset, aoDiminish.timeMs), nullptr},
    {"ssaostrength", LS_FLOAT, offsetof(Lightset, ssaoStrength.value), "r_ssaoStrength"},
    {"ssaostrength_time", LS_TIME, offsetof(Lightset, ssaoStrength.timeMs), nullptr},
    {"ssaopower", LS_FLOAT, offsetof(Lightset, ssaoPower.value), "r_ssaoPower"},
    {"ssaopower_time", LS_TIME, offsetof(Lightset, ssaoPower.timeMs), nullptr},
    {"ssaominstrengthdepth", LS_FLOAT, offsetof(Lightset, ssaoMinStrengthDepth.value), "r_ssaoMinStrengthDepth"},
    {"ssaominstrengthdepth_time", LS_TIME, offsetof(Lightset, ssaoMinStrengthDepth.timeMs), nullptr},
    {"ssaomaxstrengthdepth", LS_FLOAT, offsetof(Lightset, ssaoMaxStrengthDepth.value), "r_ssaoMaxStrengthDepth"},
    {"ssaomaxstrengthdepth_time", LS_TIME, offsetof(Lightset, ssaoMaxStrengthDepth.timeMs), nullptr},
    {"ssaoblurradius", LS_FLOAT, offsetof(Lightset, ssaoBlurRadius.value), nullptr},
    {"ssaoblurradius_time", LS_TIME, offsetof(Lightset, ssaoBlurRadius.timeMs), nullptr},
    {"hemiaostrength", LS_FLOAT, offsetof(Lightset, hemiAoStrength.value), "r_hemiAoStrength"},
    {"hemiaostrength_time", LS_TIME, offsetof(Lightset, hemiAoStrength.timeMs), nullptr},
    {"hemiaopower", LS_FLOAT, offsetof(Lightset, hemiAoPower.value), "r_hemiAoPower"},
    {"hemiaopower_time", LS_TIME, offsetof(Lightset, hemiAoPower.timeMs), nullptr},
    {"hemiaorejectionfalloff", LS_FLOAT, offsetof(Lightset, hemiAoRejectionFalloff.value), "r_hemiAoRejectionFalloff"},
    {"hemiaorejectionfalloff_time", LS_TIME, offsetof(Lightset, hemiAoRejectionFalloff.timeMs), nullptr},
    {"mdao", LS_BOOL, offsetof(Lightset, mdao), "r_mdao"},
    {"mdaooccluderculldistance", LS_FLOAT, offsetof(Lightset, mdaoOccluderCullDistance.value), "r_mdaoOccluderCullDistance"},
    {"mdaooccluderculldistance_time", LS_TIME, offsetof(Lightset, mdaoOccluderCullDistance.timeMs), nullptr},
    {"mdaooccluderfadeoutstartdistance", LS_FLOAT, offsetof(Lightset, mdaoOccluderFadeOutStartDistance.value), "r_mdaoOccluderFadeOutStartDistance"},
    {"mdaooccluderfadeoutstartdistance_time", LS_TIME, offsetof(Lightset, mdaoOccluderFadeOutStartDistance.timeMs), nullptr},
    {"mdaocapsulestrength", LS_FLOAT, offsetof(Lightset, mdaoCapsuleStrength.value), "r_mdaoCapsuleStrength"},
    {"mdaocapsulestrength_time", LS_TIME, offsetof(Lightset, mdaoCapsuleStrength.timeMs), nullptr},
    {"mdaovolumestrength", LS_FLOAT, offsetof(Lightset, mdaoVolumeStrength.value), "r_mdaoVolumeStrength"},
    {"mdaovolumestrength_time", LS_TIME, offsetof(Lightset, mdaoVolumeStrength.timeMs), nullptr},};
// The loops and the parser's map are sized by LIGHTSET_COLUMN_COUNT, so a new column needs the
// constant raised with it. The check covers the count alone; a wrong offset or type in an entry
// still compiles.
static_assert(sizeof(COLUMNS) / sizeof(COLUMNS[0]) == LIGHTSET_COLUMN_COUNT);

// Records [0, sharedCount) come from the shared table and [sharedCount, count) from the map's,
// with 0 <= sharedCount <= count <= LIGHTSET_MAX.
struct LightsetArray {
  Lightset records[LIGHTSET_MAX];
  int32_t count;
  int32_t sharedCount;
};
// Static storage: the addresses given out by the lookups stay valid for the whole run, but the
// contents change on load and clear.
LightsetArray lightsets;

// Linear search without regard to case; the result indexes COLUMNS, and -1 marks a header that
// names no column.
int32_t columnOf(const char* header) {
  for (int32_t i = 0; i < LIGHTSET_COLUMN_COUNT; ++i)
    if (I_stricmp(header, COLUMNS[i].name) == 0) return i;
  return -1;
}

// Converts one cell by its column's type and stores it at the column's offset. The column must be
// a valid index, so callers filter out -1 first.
void writeCell(int32_t column, const char* text, Lightset* out) {
  // An empty cell leaves the field alone, which is how the dvar default written earlier survives.
  if (!text || !*text) return;
  const LightsetColumn& c = COLUMNS[column];
  char* field = reinterpret_cast<char*>(out) + c.offset;
  switch (c.type) {
    case LS_TEXT:
      // Bounded copy: a name longer than 63 characters is cut and still ends in a null.
      std::snprintf(out->name, sizeof(out->name), "%s", text);
      break;
    // Only a leading decimal integer counts: "1" and "-2" give 1, while "0", "0.5" and "true" give
    // 0.
    case LS_BOOL:
      *reinterpret_cast<uint8_t*>(field) = std::strtol(text, nullptr, 10) != 0 ? 1 : 0;
      break;
    case LS_INT: {
      // Parsing stops at the first character that is not a digit, so "2.9" stores 2 and text
      // without a leading number stores 0.
      const int32_t v = int32_t(std::strtol(text, nullptr, 10));
      std::memcpy(field, &v, sizeof(v));
      break;
    }
    case LS_FLOAT: {
      const float v = float(std::strtod(text, nullptr));
      std::memcpy(field, &v, sizeof(v));
      break;
    }
    case LS_TIME: {
      // Tables give times in seconds and the record keeps whole milliseconds, cut toward zero:
      // "0.25" becomes 250 and "1.2345" becomes 1234.
      const double ms = std::trunc(std::strtod(text, nullptr) * 1000.0);
      // Out-of-range times saturate rather than overflow the conversion.
      const int32_t v = !(ms == ms) ? 0 : ms > 2147483647.0 ? INT32_MAX : ms < -2147483648.0 ? INT32_MIN : int32_t(ms);
      std::memcpy(field, &v, sizeof(v));
      break;
    }
  }
}

// A null name is passed on as a null dvar, the same path a name that is not registered takes.
float dvarValue(const char* name) { return Dvar_GetNumber(name ? Dvar_FindVar(name) : nullptr); }

}  // namespace

const LightsetColumn* CG_GetLightsetColumns() { return COLUMNS; }

// The record is zeroed first, so the fields without a dvar (the name, the times and
// ssaoBlurRadius) end up empty or 0.
void CG_InitLightsetFromDvars(Lightset* out) {
  *out = Lightset{};
  for (const LightsetColumn& c : COLUMNS) {
    // Skipping these entries also keeps the last branch below to LS_FLOAT columns. A dvar name on
    // a time column would put the bits of a float into an integer field.
    if (!c.dvarName) continue;
    char* field = reinterpret_cast<char*>(out) + c.offset;
    const float v = dvarValue(c.dvarName);
    if (c.type == LS_BOOL) {
      *reinterpret_cast<uint8_t*>(field) = v != 0.0f ? 1 : 0;
    } else if (c.type == LS_INT) {
      // The dvar's number arrives as a float and is cut toward zero, so 3.0 stores 3.
      const int32_t i = int32_t(v);
      std::memcpy(field, &i, sizeof(i));
    } else {
      std::memcpy(field, &v, sizeof(v));
    }
  }
}

// Settles the table's direction, maps each header to a column once, then builds a record per
// entry. Records are appended at *count, which lets a second call continue where the first one
// ended; a null table adds nothing.
void CG_ParseLightsetTable(const StringTable* table, int32_t capacity, Lightset* records, int32_t* count) {
  if (!table || !records || !count) return;
  const int32_t rows = StringTable_GetRowCount(table);
  const int32_t cols = StringTable_GetColumnCount(table);
  // In a plain table the cell at row 1, column 0 belongs to the first lightset, usually its name;
  // in a transposed one it is the second header, such as "sunenable". The first lightset of a
  // plain table must therefore not carry a column's name there.
  const bool transposed = rows >= 2 && columnOf(StringTable_GetColumnValueForRow(table, 1, 0)) >= 0;
  // Headers run along the first row (down the first column when transposed);
  // lightsets along the other axis.
  const int32_t headerCount = transposed ? rows : cols;
  // Entry 0 holds the headers, so a transposed table of 89 rows and 13 columns yields 12
  // lightsets.
  const int32_t entryCount = transposed ? cols : rows;
  // With fewer than two entries there are headers at most and no lightset to read.
  if (entryCount < 2) return;
  // Hides the direction from the rest of the function: the arguments are always header, then
  // entry, and only the row and column order of the lookup swaps.
  auto cell = [&](int32_t header, int32_t entry) {
    return transposed ? StringTable_GetColumnValueForRow(table, header, entry)
                      : StringTable_GetColumnValueForRow(table, entry, header);
  };
  // Room for 356 headers, four times the known columns, so unknown or repeated headers fit as
  // well. Headers past that are ignored.
  int32_t map[LIGHTSET_COLUMN_COUNT * 4];
  int32_t mapped = 0;
  for (int32_t h = 0; h < headerCount && mapped < int32_t(sizeof(map) / sizeof(map[0])); ++h) {
    const char* name = cell(h, 0);
    // The first blank header ends the list, so columns after a gap are not read.
    if (!*name) break;
    // Unknown headers are stored as -1 rather than dropped, because map[h] must keep the same
    // position h that cell() uses. When two headers name the same column, the later cell that is
    // not empty wins.
    map[mapped++] = columnOf(name);
  }
  // Starts past the header entry. The capacity test covers the records of earlier calls too, and
  // entries that no longer fit are left out.
  for (int32_t e = 1; e < entryCount && *count < capacity; ++e) {
    Lightset& out = records[*count];
    // Must come before the cells are written, since it resets the whole record.
    CG_InitLightsetFromDvars(&out);
    for (int32_t h = 0; h < mapped; ++h)
      if (map[h] >= 0) writeCell(map[h], cell(h, e), &out);
    // Counted only once the record is filled. An entry whose cells are all blank still counts, as
    // a nameless record of dvar values.
    ++*count;
  }
}

// Replaces the whole array, so indices from an earlier level no longer apply. The records take the
// dvar values of this moment, and later dvar changes do not reach them.
void CG_LoadLightsets(const char* mapName) {
  lightsets = LightsetArray{};
  char name[128];
  std::snprintf(name, sizeof(name), "maps/createart/%s_lightsets_hdr.csv", "common");
  const StringTable* table = nullptr;
  StringTable_GetAsset(name, &table);
  CG_ParseLightsetTable(table, LIGHTSET_MAX, lightsets.records, &lightsets.count);
  // Taken between the two reads, as this is the only point where count covers just the shared
  // records. With 20 shared ones the map's start at index 20 and at most 108 fit.
  lightsets.sharedCount = lightsets.count;
  std::snprintf(name, sizeof(name), "maps/createart/%s_lightsets_hdr.csv", mapName ? mapName : "");
  // Cleared so that a lookup that leaves the pointer untouched cannot make the shared table load a
  // second time.
  table = nullptr;
  StringTable_GetAsset(name, &table);
  CG_ParseLightsetTable(table, LIGHTSET_MAX, lightsets.records, &lightsets.count);
}

// A map record with the same name as a shared one is not reached here, only through its index.
const Lightset* CG_FindLightset(const char* name) {
  if (!name) return nullptr;
  for (int32_t i = 0; i < lightsets.count; ++i)
    if (I_stricmp(lightsets.records[i].name, name) == 0) return &lightsets.records[i];
  return nullptr;
}

// Anything outside [0, count) gives null. LIGHTSET_NONE is 128 and count never exceeds 128, so it
// falls outside even when the array is full.
const Lightset* CG_GetLightsetByIndex(int32_t index) {
  return index >= 0 && index < lightsets.count ? &lightsets.records[index] : nullptr;
}

// Compares addresses, not names, so a copy of a record gives -1, as does null.
int32_t CG_LightsetIndex(const Lightset* record) {
  for (int32_t i = 0; i < lightsets.count; ++i)
    if (record == &lightsets.records[i]) return i;
  return -1;
}

int32_t CG_GetLightsetCount() { return lightsets.count; }
int32_t CG_GetSharedLightsetCount() { return lightsets.sharedCount; }

// Each successful choice does two things, setting the base lightset and noting the selection, and
// both get the same record.
void CG_SelectLightsetByName(int32_t localClientNum, const char* name) {
  if (!name) return;
  if (*name) {
    if (const Lightset* found = CG_FindLightset(name)) {
      CG_SetBaseLightSet(localClientNum, found);
      CG_NoteLightsetSelected(localClientNum, found);
    }
    // A name that is not found also ends here; it does not fall back to the map's own lightset.
    return;
  }
  // The index is range-checked by the lookup, so a map without a usable lightset leaves the
  // current one in place.
  if (const Lightset* own = CG_GetLightsetByIndex(CG_GetMapLightset(localClientNum))) {
    CG_SetBaseLightSet(localClientNum, own);
    CG_NoteLightsetSelected(localClientNum, own);
  }
}

// Zeroes the records as well as the counts, so a pointer kept from before now shows an empty name
// and zero settings.
void CG_ClearLightsets() { lightsets = LightsetArray{}; }
