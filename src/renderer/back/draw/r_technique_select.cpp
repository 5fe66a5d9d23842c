// Surface technique selection and the lit technique table.
#include "renderer/back/draw/r_technique_select.h"

#include <atomic>
#include <cstring>
#include <memory>

#include "core/dvars/dvar.h"
#include "core/print.h"
#include "renderer/back/draw/r_pass_records.h"
#include "renderer/back/material/r_material.h"
#include "renderer/front/r_dvars.h"
#include "renderer/front/r_warnings.h"
#include "renderer/r_backend.h"

// Turns a batch's sort key into the material and technique stored in the device state for drawing.
// Once per frame R_BuildLitTechniqueTable works out which lit technique fits the view's light sets
// on the different surface kinds; R_SelectSurfaceTechnique then looks up that table for lit
// batches and follows fixed rules for the other types. The table has to be built before batches
// are selected, because selection only reads it and the distortion switch. Settings and light
// summaries live in g_sel, where the values that selection touches are atomic, since it also runs
// on recording workers.
const RMaterialAssets* R_GetMaterialAssets();

namespace {

constexpr uint32_t SPOT_FACTOR_CONSTANTS[] = {
    CONST_SRC_CODE_LIGHT_SPOTFACTORS,          CONST_SRC_CODE_LIGHT_SPOTFACTORS1,
    CONST_SRC_CODE_LIGHT_SPOTFACTORS2,         CONST_SRC_CODE_LIGHT_SPOTFACTORS3,
    CONST_SRC_CODE_LIGHT_SPOTFACTORS_DB_ARRAY_0, CONST_SRC_CODE_LIGHT_SPOTFACTORS_DB_ARRAY_1,
    CONST_SRC_CODE_LIGHT_SPOTFACTORS_DB_ARRAY_2, CONST_SRC_CODE_LIGHT_SPOTFACTORS_DB_ARRAY_3,
};

// Kinds filled with the offsets of each mode, in filling order.
constexpr uint32_t MODE2_KINDS[] = {1, 4, 5};
// Together with the lists above and below, kinds 0 to 20 appear exactly once. A kind left out
// would keep whatever its table entries held before.
constexpr uint32_t MODE3_KINDS[] = {0, 2, 3, 8, 9, 10, 16, 17, 15, 6, 11, 12, 7, 13, 14};
constexpr uint32_t NO_LIT_KINDS[] = {18, 19, 20};

struct Selection {
  uint32_t override = R_TECH_NONE;
  uint32_t defaultLit = R_TECH_LIT;
  uint32_t defaultFallback = R_TECH_LIT_FALLBACK;
  bool lightingSuppressed = false;
  std::atomic<bool> distortion{true};
  std::atomic<bool> outOfTableWarned{false};
  std::atomic<uint32_t> outOfTableBatches{0};
  // The light-combination offsets of modes 2 and 3, rebuilt each frame
  // from the lights' summaries; an entry whose first light lies in the
  // reserved range keeps its value.
  uint16_t offsets[2][R_LIT_SETS_PER_KIND] = {};
  // Per primary light: type in bits 0-2, shadowed bit 3, cucoloris bit 4.
  uint8_t lightInfo[R_PRIMARY_LIGHT_ID_LIMIT] = {};
};
Selection g_sel;


bool isFar(uint32_t kind) { return kind == 7 || kind == 13 || kind == 14; }
bool isModel(uint32_t kind) { return kind == 3 || kind == 5; }
// The result is added to a base index: 13 becomes 73 for a model kind and 133 for a far kind.
uint32_t kindOffset(uint32_t kind) { return isFar(kind) ? R_TECH_FAR_OFFSET : isModel(kind) ? R_TECH_MODEL_OFFSET : 0; }

// Null stands alike for a null material, an index past the last type, a missing technique set and
// an empty slot, so callers need a single test.
const GfxTechnique* techniqueOf(const Material* material, uint32_t index) {
  if (!material || index >= R_TECHNIQUE_TYPE_COUNT) return nullptr;
  const GfxTechniqueSet* set;
  std::memcpy(&set, reinterpret_cast<const uint8_t*>(material) + offsetof(GfxMaterialRecord, techniqueSet), sizeof(set));
  return set ? set->techniques[index] : nullptr;
}

int32_t lightingClassOf(const Material* material) {
  if (const RMaterialTemplates* t = R_GetMaterialTemplates(material))
    return int32_t((t->drawSurf >> R_DRAWSURF_LIGHTING_SHIFT) & 3);
  return R_MaterialLightingClass(material);
}

Material* depthPrepassMaterial() {
  // Batches are selected on recording workers too: the row is found once.
  static const int32_t row = [] {
    for (int32_t r = 0; r < R_BUILTIN_MATERIAL_COUNT; ++r) {
      const char* name = R_BuiltinMaterialName(r);
      if (name && std::strcmp(name, "depthprepass") == 0) return r;
    }
    return -1;
  }();
  // A row of -1 is remembered too, so a missing name is not searched for again; the material
  // itself is fetched on each call.
  return row >= 0 ? R_GetBuiltinMaterial(row) : nullptr;
}

Material* (*g_materialLookup)(uint32_t sortedIndex) = nullptr;

Material* materialOfSortedIndex(uint32_t sortedIndex) {
  if (g_materialLookup) return g_materialLookup(sortedIndex);
  const RMaterialAssets* a = R_GetMaterialAssets();
  if (!a || !a->materialAt || sortedIndex >= R_GetSortedMaterialCount()) return nullptr;
  return a->materialAt(R_GetSortedMaterial(sortedIndex));
}

// Only the material is cleared. Technique and technique type can still hold older values, so the
// null material is the sign that nothing was selected.
bool fail(GfxDeviceState* device) {
  device->material = nullptr;
  return false;
}

// Choice without flag checks.
bool plainChoice(GfxDrawContext ctx, const Material* material, uint32_t index) {
  const int32_t lighting = lightingClassOf(material);
  if (lighting == 3) return fail(ctx.device);
  const uint8_t setFlags = reinterpret_cast<const GfxMaterialRecord*>(material)->techniqueSetFlags;
  // The prepass material stands in only for lighting class 0 and indexes up to 59, so model and
  // far variants, which start at 60, keep their own material.
  if (lighting == 0 && (setFlags & R_TECHSET_FLAG_DEPTH_PREPASS) && index <= R_DEPTH_PREPASS_LAST_TECHNIQUE)
    if (const Material* prepass = depthPrepassMaterial()) material = prepass;
  ctx.device->material = material;
  const GfxTechnique* technique = techniqueOf(material, index);
  ctx.device->technique = technique;
  if (!technique) return fail(ctx.device);
  ctx.device->techniqueType = index;
  return true;
}

bool flagTestedChoice(GfxDrawContext ctx, const Material* material, uint32_t index) {
  if (!R_SetupMaterialTechnique(ctx, material, index)) return fail(ctx.device);
  return true;
}

uint8_t lightType(const GfxLightingView* view, uint16_t light) {
  const GfxFrameLights* f = view->frame;
  return f && f->lights && light < f->lightCount ? f->lights[light].type : 0;
}

// Static record, single extra light or nothing, for bits 0-14.
void decodeStatic(GfxLightSetRecord* out, uint32_t staticIndex, const GfxLightingView* view) {
  *out = GfxLightSetRecord{};
  const GfxLightingWorld* w = view ? view->world : nullptr;
  if (!w) return;
  // Indexes below staticSetCount are stored sets, the rest single lights: with 100 sets and
  // firstExtraLight 10, index 103 gives light 10 + 103 - 100 = 13.
  if (staticIndex < w->staticSetCount) {
    if (w->staticSets) *out = w->staticSets[staticIndex];
    if (out->count > R_MAX_SURFACE_LIGHTS) out->count = R_MAX_SURFACE_LIGHTS;
    return;
  }
  out->lights[0] = uint16_t(w->firstExtraLight + staticIndex - w->staticSetCount);
  out->count = 1;
}

// Appends the dynamic lights of the set's bank; false when one more than
// four would be needed.
bool appendDynamic(GfxLightSetRecord* out, uint32_t lightSet, const GfxLightingView* view) {
  // Bit j of the bank selects dynamicLights[j], so bank 2 adds only the second one. Once four
  // lights are held, further ones are dropped and reported through the result.
  const uint32_t bank = lightSet >> R_LIGHT_SET_STATIC_BITS;
  bool fits = true;
  for (uint32_t j = 0; j < view->dynamicLightCount && j < R_MAX_VIEW_DYNAMIC_LIGHTS; ++j) {
    if (!(bank & (1u << j))) continue;
    if (out->count >= R_MAX_SURFACE_LIGHTS) {
      fits = false;
      continue;
    }
    out->lights[out->count++] = view->dynamicLights[j];
  }
  return fits;
}

// offsetFor judges a set mainly by its first light, so in a pair a leading omni light changes
// places with the other one.
void swapOmniPair(GfxLightSetRecord* out, const GfxLightingView* view) {
  if (out->count == 2 && lightType(view, out->lights[0]) == R_LIGHT_OMNI) std::swap(out->lights[0], out->lights[1]);
}

constexpr uint8_t INFO_TYPE = 0x07;
constexpr uint8_t INFO_SHADOWED = 0x08;
constexpr uint8_t INFO_CUCOLORIS = 0x10;

uint8_t infoOf(uint16_t light) { return light < R_PRIMARY_LIGHT_ID_LIMIT ? g_sel.lightInfo[light] : 0; }

void summariseLights(const GfxLightingView* view) {
  std::memset(g_sel.lightInfo, 0, sizeof(g_sel.lightInfo));
  const GfxFrameLights* f = view->frame;
  if (!f || !f->lights) return;
  const uint32_t count = f->lightCount < R_PRIMARY_LIGHT_ID_LIMIT ? f->lightCount : R_PRIMARY_LIGHT_ID_LIMIT;
  for (uint32_t l = 0; l < count; ++l) {
    uint8_t info = f->lights[l].type & INFO_TYPE;
    if (view->shadowsOn && R_LightCastsShadow(f, l)) info |= INFO_SHADOWED;
    if (f->lights[l].def && f->lights[l].def->cucoloris) info |= INFO_CUCOLORIS;
    g_sel.lightInfo[l] = info;
  }
}

// The offset of a set of lights under mode 2 (a shadowed directional
// first light counts as unshadowed) or mode 3.
uint16_t offsetFor(uint32_t mode, const GfxLightSetRecord& set) {
  if (set.count == 0) return 0;
  const uint8_t first = infoOf(set.lights[0]);
  // Shadowed types move up by 3, so 1 to 3 become 4 to 6, and 5 with a cucoloris becomes 7. A lone
  // shadowed light of type 2 thus counts as 2 + 3 = 5, for which BY_TYPE gives offset 4; with a
  // cucoloris it counts as 7 and gets offset 5.
  uint32_t counted = first & INFO_TYPE;
  bool cucoloris = false;
  if ((first & INFO_SHADOWED) && !(mode == 2 && counted == R_LIGHT_DIRECTIONAL)) {
    counted += 3;
    if (counted == 5 && (first & INFO_CUCOLORIS)) counted = 7, cucoloris = true;
  }
  constexpr uint8_t SHADOWED_CUCOLORIS_SPOT = INFO_SHADOWED | INFO_CUCOLORIS | R_LIGHT_SPOT;
  // Later lights matter only if one is a shadowed spot with a cucoloris; that turns offsets 10 and
  // 11 into 8 and 9.
  for (uint32_t i = 1; i < set.count; ++i)
    if ((infoOf(set.lights[i]) & (INFO_SHADOWED | INFO_CUCOLORIS | INFO_TYPE)) == SHADOWED_CUCOLORIS_SPOT)
      cucoloris = true;
  if (set.count == 1) {
    static constexpr uint16_t BY_TYPE[8] = {0, 1, 3, 6, 2, 4, 7, 5};
    return counted < 8 ? BY_TYPE[counted] : 0;
  }
  const bool directionalFirst = counted == 1 || counted == 4;
  if (cucoloris) return directionalFirst ? 9 : 8;
  return directionalFirst ? 11 : 10;
}

// The on and off patterns of n dynamic lights need 2 to the power n banks: one light needs 2, two
// need 4, and three would need 8 but are held at the limit.
uint32_t tableBanks(const GfxLightingView* view) {
  const uint32_t n = view->dynamicLightCount < R_MAX_VIEW_DYNAMIC_LIGHTS ? view->dynamicLightCount
                                                                           : R_MAX_VIEW_DYNAMIC_LIGHTS;
  const uint32_t banks = 1u << n;
  // Banks past the fourth would index the next kind's entries.
  return banks < R_LIT_BANKS ? banks : R_LIT_BANKS;
}

uint32_t setsPerBank(const GfxLightingView* view) {
  return view->lightSetCount < R_LIGHT_SET_BANK_SIZE ? view->lightSetCount : R_LIGHT_SET_BANK_SIZE;
}

void buildOffsets(const GfxLightingView* view) {
  summariseLights(view);
  const GfxLightingWorld* w = view->world;
  const uint32_t reserved = w ? w->reservedLights : 0;
  // The reserved ids are the highest ones: with 2 reserved, the last two ids lie above the limit.
  // A reserved count as large as the id range is taken as 0, which keeps the unsigned subtraction
  // from wrapping.
  const uint32_t limit = R_PRIMARY_LIGHT_ID_LIMIT - 1 - (reserved < R_PRIMARY_LIGHT_ID_LIMIT ? reserved : 0);
  const uint32_t banks = tableBanks(view), sets = setsPerBank(view);
  for (uint32_t b = 0; b < banks; ++b)
    for (uint32_t i = 0; i < sets; ++i) {
      GfxLightSetRecord set;
      decodeStatic(&set, i, view);
      if (b > 0) {
        // The result is ignored: a set that needs more than four lights gets the offset of the
        // four that were kept.
        appendDynamic(&set, b << R_LIGHT_SET_STATIC_BITS, view);
        swapOmniPair(&set, view);
      }
      if (set.count > 0 && set.lights[0] > limit) continue;
      const uint32_t e = b * R_LIGHT_SET_BANK_SIZE + i;
      g_sel.offsets[0][e] = offsetFor(2, set);
      g_sel.offsets[1][e] = offsetFor(3, set);
    }
}

// Offsets run from 0 to 11, so entries lie in 13 to 24, or in 25 to 36 under alternate lighting.
// buildOffsets must have run for the same view first.
void fillKind(GfxLitTechniqueTable* table, const GfxLightingView* view, uint32_t kind, uint32_t mode) {
  const uint16_t base = uint16_t(view->alternateLighting ? R_TECH_LIT_ALTERNATE : R_TECH_LIT);
  const uint32_t banks = tableBanks(view), sets = setsPerBank(view);
  const uint16_t* offsets = g_sel.offsets[mode == 2 ? 0 : 1];
  uint16_t* entries = table->entries + (kind << R_LIT_KIND_SHIFT);
  for (uint32_t b = 0; b < banks; ++b) {
    const uint32_t first = b * R_LIGHT_SET_BANK_SIZE;
    for (uint32_t i = 0; i < sets; ++i) entries[first + i] = uint16_t(offsets[first + i] + base);
  }
}

void warnOutOfTable(uint32_t kind, uint32_t lightSet) {
  g_sel.outOfTableBatches.fetch_add(1, std::memory_order_relaxed);
  // exchange lets exactly one thread see false and print, however many workers meet a bad key; the
  // counter above still goes up for each skipped batch.
  if (g_sel.outOfTableWarned.exchange(true)) return;
  Com_PrintWarning(R_WARNING_CHANNEL,
                   "Lit batch skipped: surface kind %u or light set %u lies outside the lit technique table\n", kind,
                   lightSet);
}

}  // namespace

// Entries start at zero, and a null frame shares the first table with even record indexes.
GfxLitTechniqueTable* R_GetLitTechniqueTable(const GfxBackEndData* frame) {
  // One table for each of the two frame records, made on first use.
  static const std::unique_ptr<GfxLitTechniqueTable[]> tables(new GfxLitTechniqueTable[2]());
  return &tables[frame ? (frame->recordIndex & 1) : 0];
}

// Material and technique are written before the tests and the technique type only on success, so
// after false the caller must clear the material or try another index.
bool R_SetupMaterialTechnique(GfxDrawContext ctx, const Material* material, uint32_t index) {
  ctx.device->material = material;
  const GfxTechnique* technique = techniqueOf(material, index);
  ctx.device->technique = technique;
  if (!technique) return false;
  if ((technique->flags & R_TECHNIQUE_FLAG_DISTORTION) && !R_DistortionEnabled()) return false;
  if ((index == 8 || index == 9) && (technique->flags & R_TECHNIQUE_FLAG_SPOT_FACTORS)) {
    bool any = false;
    for (uint32_t id : SPOT_FACTOR_CONSTANTS) any |= ctx.source->constVersions[id] != 0;
    if (!any) return false;
  }
  if (technique->flags & R_TECHNIQUE_FLAG_NEEDS_FLAG) {
    ctx.device->techniqueNeedsFlag = 1;
    ctx.source->techniqueFlags |= R_TECH_FLAG_NEEDS_FLAG;
  } else {
    ctx.device->techniqueNeedsFlag = 0;
  }
  ctx.device->techniqueType = index;
  return true;
}

bool R_SelectSurfaceTechnique(const GfxTechniqueBatch* batch, uint64_t key) {
  const GfxDrawContext ctx = batch->context;
  const Material* material = materialOfSortedIndex(R_BatchKeySortedMaterial(key));
  const uint32_t kind = R_BatchKeyKind(key);
  const uint32_t type = batch->techniqueType;
  if (!material) return fail(ctx.device);
  const bool bit31 = (key >> 31) & 1, bit32 = (key >> 32) & 1;

  if (type == R_TECH_LIT) {
    const uint32_t lightSet = R_BatchKeyLightSet(key);
    const GfxLitTechniqueTable* table = batch->view ? batch->view->litTable : nullptr;
    // A key can carry kinds up to 63 and light sets up to 262143, while the table holds 21 kinds
    // of 131072 sets, so both are checked before indexing.
    if (kind >= R_LIT_SURFACE_KINDS || lightSet >= R_LIT_SETS_PER_KIND) {
      warnOutOfTable(kind, lightSet);
      return fail(ctx.device);
    }
    if (!table) return fail(ctx.device);
    // Kind 2 with light set 5 reads entry 2 * 131072 + 5 = 262149.
    uint32_t index = table->entries[(kind << R_LIT_KIND_SHIFT) + lightSet];
    // The variant bits replace the table's choice, bit 31 winning over bit 32, and the kind offset
    // comes last: bit 31 on a model kind gives 56 + 60 = 116.
    if (bit32) index = R_TECH_KEY_BIT32;
    if (bit31) index = R_TECH_KEY_BIT31;
    index += kindOffset(kind);
    bool ok = R_SetupMaterialTechnique(ctx, material, index);
    // Kinds 9 and 15 get a second try with index 9 or 10. batch->view cannot be null here, because
    // the table was reached through it.
    if (!ok && (kind == 9 || kind == 15))
      ok = R_SetupMaterialTechnique(ctx, material,
                                    batch->view->alternateLighting ? R_TECH_LIT_FALLBACK_ALTERNATE
                                                                   : R_TECH_LIT_FALLBACK);
    if (!ok) return fail(ctx.device);
    R_SetSurfaceLights(ctx.source, lightSet, (key >> 33) & 1, (key >> 6) & 1, batch->view);
    return true;
  }
  if (type == 0 || type == 3) {
    uint32_t index = (type == 0 ? 0 : 3) + kindOffset(kind);
    const bool subdivided = ctx.source->useTessellatedTechniques && kind >= 9 && kind <= 14;
    // Odd kinds take the first subdivision variant and even kinds the second: type 3 with kind 10
    // gives 3 + 2 = 5, type 0 with kind 13 gives 120 + 1 = 121.
    if (subdivided) index += (kind == 9 || kind == 11 || kind == 13) ? 1 : 2;
    // A subdivision variant the material has is flag-tested; the base
    // depth types go through the plain choice (with its prepass material).
    if ((subdivided || type == 3) && techniqueOf(material, index)) return flagTestedChoice(ctx, material, index);
    // Type 3 without a technique of its own falls back to the matching type 0 index, for example
    // from 5 to 2.
    if (type == 3) index -= 3;
    return plainChoice(ctx, material, index);
  }
  uint32_t index;
  // This type ignores bits 31 and 32 and has its own mapping: 57 or 58, and for kinds 13 and 14
  // the same two plus the far offset, 177 and 178.
  if (type == 57) {
    index = (kind == 10 || kind == 12) ? 58 : kind == 13 ? 177 : kind == 14 ? 178 : 57;
  } else {
    index = type;
    if (bit32) index = R_TECH_KEY_BIT32;
    if (bit31) index = R_TECH_KEY_BIT31;
    index += kindOffset(kind);
  }
  return flagTestedChoice(ctx, material, index);
}

void R_BuildLitTechniqueTable(GfxLitTechniqueTable* table, const GfxLightingView* view) {
  if (!table || !view) return;
  // Latched ahead of the override test, so the switch is refreshed even when an override fills the
  // table. A missing r_distortion counts as on.
  R_SetDistortionEnabled(rdv.r_distortion ? rdv.r_distortion->current.enabled &&
                                                !(rdv.r_distortion_script_force_off &&
                                                  rdv.r_distortion_script_force_off->current.enabled)
                                          : true);
  const uint32_t banks = tableBanks(view), sets = setsPerBank(view);
  auto fillAll = [&](uint32_t kind, uint16_t value) {
    uint16_t* entries = table->entries + (kind << R_LIT_KIND_SHIFT);
    for (uint32_t b = 0; b < banks; ++b)
      for (uint32_t i = 0; i < sets; ++i) entries[b * R_LIGHT_SET_BANK_SIZE + i] = value;
  };
  if (g_sel.override != R_TECH_NONE) {
    for (uint32_t kind = 0; kind < R_LIT_SURFACE_KINDS; ++kind) fillAll(kind, uint16_t(g_sel.override));
    return;
  }
  // Has to come before the fills, which only add a base index to the stored offsets.
  buildOffsets(view);
  for (uint32_t kind : MODE2_KINDS) fillKind(table, view, kind, 2);
  for (uint32_t kind : MODE3_KINDS) fillKind(table, view, kind, 3);
  for (uint32_t kind : NO_LIT_KINDS) fillAll(kind, uint16_t(R_TECH_NONE));
}

void R_DecodeLightSet(GfxLightSetRecord* out, uint32_t lightSet, const GfxLightingView* view) {
  if (!out) return;
  // The mask keeps the static part of the number; the bits above it form the bank. Lights stay in
  // decoded order here, unlike in R_DecodeLightSetForDraw.
  decodeStatic(out, lightSet & (R_LIGHT_SET_BANK_SIZE - 1), view);
  if (view && lightSet >= R_LIGHT_SET_BANK_SIZE) appendDynamic(out, lightSet, view);
}

bool R_DecodeLightSetForDraw(const GfxLightingView* view, uint32_t lightSet, GfxLightSetRecord* out) {
  decodeStatic(out, lightSet & (R_LIGHT_SET_BANK_SIZE - 1), view);
  // A null view gives an empty set and still counts as success.
  if (!view) return true;
  const bool fits = appendDynamic(out, lightSet, view);
  if (!fits) return false;
  swapOmniPair(out, view);
  return true;
}

// The distortion switch, the stored offsets and the material lookup keep their values across a
// reset.
void R_ResetTechniqueSelection() {
  g_sel.lightingSuppressed = false;
  g_sel.override = R_TECH_NONE;
  g_sel.defaultLit = R_TECH_LIT;
  g_sel.defaultFallback = R_TECH_LIT_FALLBACK;
  g_sel.outOfTableWarned.store(false);
  g_sel.outOfTableBatches.store(0);
}

// Takes effect at the next table build; entries already written stay as they are.
void R_SetLitTechniqueOverride(uint32_t index) { g_sel.override = index; }
uint32_t R_GetLitTechniqueOverride() { return g_sel.override; }
uint32_t R_GetDefaultLitTechnique() { return g_sel.defaultLit; }
uint32_t R_GetDefaultLitFallbackTechnique() { return g_sel.defaultFallback; }
bool R_LightingSetupSuppressed() { return g_sel.lightingSuppressed; }
void R_SetLightingSetupSuppressed(bool suppressed) { g_sel.lightingSuppressed = suppressed; }
bool R_DistortionEnabled() { return g_sel.distortion.load(std::memory_order_relaxed); }
void R_SetDistortionEnabled(bool enabled) { g_sel.distortion.store(enabled, std::memory_order_relaxed); }
uint32_t R_GetOutOfTableBatchCount() { return g_sel.outOfTableBatches.load(std::memory_order_relaxed); }
// Selection reads this plain pointer without synchronisation, so change it only while no batch is
// being selected.
void R_SetBatchMaterialLookup(Material* (*lookup)(uint32_t sortedIndex)) { g_materialLookup = lookup; }
