// Material registration by name, the built-in material and compute-shader
// tables, the override materials and records, the material queries of 2D
// drawing and the animated texture atlas.
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "core/dvars/dvar.h"
#include "core/error.h"
#include "renderer/back/draw/r_pass_records.h"
#include "renderer/back/material/r_material.h"
#include "renderer/device/r_image.h"
#include "renderer/front/r_dvars.h"

// Looks up materials and compute shaders by name through the asset callbacks and keeps the results
// in one shared table, g_tables, which the getters index by row. R_InitBuiltinMaterialTables fills
// the built-in rows first, then chains the override records into a free list and stamps the
// override materials from a built-in one, so it has to run after the assets are set. Registration
// by name falls back to the default material, while the plain find functions answer null. The
// remaining functions read loaded material records by byte offset to answer questions about them,
// and turn a shared clock value into one cell of an animated atlas.
const RMaterialAssets* R_GetMaterialAssets();

namespace {

// The loaded records' layout is the backend's one (r_pass_records.h).
constexpr size_t MATERIAL_BYTES = sizeof(GfxMaterialRecord);
constexpr size_t MATERIAL_SORT_BYTE = offsetof(GfxMaterialRecord, sortByte);
constexpr size_t MATERIAL_ATLAS_ROWS = offsetof(GfxMaterialRecord, atlasRows);
constexpr size_t MATERIAL_ATLAS_COLUMNS = offsetof(GfxMaterialRecord, atlasColumns);
constexpr size_t MATERIAL_TEXTURE_COUNT = offsetof(GfxMaterialRecord, textureCount);
constexpr size_t MATERIAL_TECHSET = offsetof(GfxMaterialRecord, techniqueSet);
constexpr size_t MATERIAL_TEXTURES = offsetof(GfxMaterialRecord, textures);
constexpr size_t MATERIAL_CONSTANTS = offsetof(GfxMaterialRecord, constants);
constexpr size_t TEXTURE_IMAGE = offsetof(GfxMaterialTexture, u);
constexpr size_t TECHSET_TECHNIQUES = offsetof(GfxTechniqueSet, techniques);
constexpr int32_t TECHSET_SLOTS = int32_t(R_TECHNIQUE_TYPE_COUNT);
// The one technique slot that R_MaterialIs2DOnly allows to be filled.
constexpr int32_t TECHNIQUE_2D = 8;
constexpr uint8_t SORT_OVERRIDE = '?';

// Copies the bytes out instead of casting the pointer, because a loaded record may be aligned to
// less than its pointer fields need. T must be trivially copyable.
template <typename T>
T readAt(const void* base, size_t offset) {
  T v;
  std::memcpy(&v, static_cast<const uint8_t*>(base) + offset, sizeof(v));
  return v;
}

// Answers null when no assets are set, when they carry no find callback or when the name is null,
// so callers need no check of their own before asking.
void* find(int32_t type, const char* name) {
  const RMaterialAssets* a = R_GetMaterialAssets();
  return a && a->find && name ? a->find(type, name) : nullptr;
}

// The position in this list is the row R_GetVisionMaterial takes, so reordering the names changes
// what callers get.
const char* VISION_NAMES[R_VISION_MATERIAL_COUNT] = {
    "nightvision_overlay_goggles_grain", "postfx_grain",     "postfx_grain_color",     "postfx_grain_color2",
    "postfx_grain_dof",                  "postfx_grain_dof_color", "postfx_grain_dof_color2", "nightvision_grain"};
const char* SONAR_NAMES[R_SONAR_MATERIAL_COUNT] = {"sonar_vision_hss", "harmonic_breach_hss"};

struct OverrideRecord {
  uint8_t bytes[R_OVERRIDE_RECORD_BYTES];
};
static_assert(sizeof(OverrideRecord) == 288);
// While a record is free, its bytes 16 to 23 hold the pointer to the next free one; the list needs
// no storage besides the records themselves.
constexpr size_t OVERRIDE_LINK_OFFSET = 16;  // the third 8-byte field

// recordLock covers only records and freeRecords. The other members are written by the init and
// register functions and read by the getters without a lock, so the writes must be finished before
// other threads read.
struct MaterialTables {
  void* computeShaders[R_BUILTIN_COMPUTE_SHADER_COUNT];
  Material* materials[R_BUILTIN_MATERIAL_COUNT];
  Material* thermalDefault;
  Material* vision[R_VISION_MATERIAL_COUNT];
  Material* sonar[R_SONAR_MATERIAL_COUNT];
  Material* digitalDistort;
  char overrideNames[R_OVERRIDE_MATERIAL_COUNT][16];
  Material* overrides[R_OVERRIDE_MATERIAL_COUNT];
  // Every slot is the record MATERIAL_BYTES after the one before (the pool's
  // first records), so a material's slot follows from its address.
  bool overridesInOrder;
  uint16_t overridePoolIndex[R_OVERRIDE_MATERIAL_COUNT];
  OverrideRecord records[R_OVERRIDE_RECORD_COUNT];
  void* freeRecords;
  std::mutex recordLock;
};
MaterialTables g_tables;
std::atomic<int32_t> g_atlasTime{0};

void setLink(OverrideRecord* record, void* next) { std::memcpy(record->bytes + OVERRIDE_LINK_OFFSET, &next, sizeof(next)); }
void* linkOf(const void* record) { return readAt<void*>(record, OVERRIDE_LINK_OFFSET); }

// Links each record to the one after it and ends the list with null. This puts the whole pool back
// on the list, so it must not run while a record is still handed out.
void buildOverrideRecords() {
  std::lock_guard<std::mutex> hold(g_tables.recordLock);
  for (int32_t i = 0; i < R_OVERRIDE_RECORD_COUNT; ++i)
    setLink(&g_tables.records[i], i + 1 < R_OVERRIDE_RECORD_COUNT ? &g_tables.records[i + 1] : nullptr);
  g_tables.freeRecords = &g_tables.records[0];
}

// Turns the first R_OVERRIDE_MATERIAL_COUNT records of the material pool into copies of one
// built-in material. The copy is shallow: technique set, textures and constants stay shared with
// the source, and only the name and the sort byte differ.
void buildOverrideMaterials() {
  const RMaterialAssets* a = R_GetMaterialAssets();
  // The row is counted from the end of the built-in table, so adding or removing a name behind it
  // makes this pick another material.
  const Material* source = g_tables.materials[R_BUILTIN_MATERIAL_COUNT - 5];  // "override_material"
  for (int32_t n = 0; n < R_OVERRIDE_MATERIAL_COUNT; ++n) {
    Material* slot = a && a->materialAt ? a->materialAt(uint32_t(n)) : nullptr;
    g_tables.overrides[n] = slot;
    g_tables.overridePoolIndex[n] = uint16_t(n);
    // Nine letters, at most five digits of a 16-bit number and the terminator take 15 bytes, which
    // fits the 16 of each name; slot 7 becomes "mtl_ovrd_7".
    std::snprintf(g_tables.overrideNames[n], sizeof(g_tables.overrideNames[n]), "mtl_ovrd_%u", unsigned(uint16_t(n)));
    if (!slot || !source) continue;
    std::memcpy(static_cast<void*>(slot), source, MATERIAL_BYTES);
    const char* name = g_tables.overrideNames[n];
    // The record's first field is its name pointer. It points into g_tables, which lives as long
    // as the program, so the name never dangles.
    std::memcpy(slot, &name, sizeof(name));
    reinterpret_cast<uint8_t*>(slot)[MATERIAL_SORT_BYTE] = SORT_OVERRIDE;
  }
  // Holds only if every slot sits exactly n records past slot 0; a single null or displaced slot
  // clears it and R_FindOverrideMaterialSlot then searches slot by slot.
  g_tables.overridesInOrder = true;
  for (int32_t n = 1; n < R_OVERRIDE_MATERIAL_COUNT; ++n)
    if (reinterpret_cast<uintptr_t>(g_tables.overrides[n]) !=
        reinterpret_cast<uintptr_t>(g_tables.overrides[0]) + uintptr_t(n) * MATERIAL_BYTES)
      g_tables.overridesInOrder = false;
}

}  // namespace

// ---------------------------------------------------------------------------
// Built-in tables
// ---------------------------------------------------------------------------

void R_InitBuiltinMaterialTables() {
  // Without the asset database there are no zones to find them in (the
  // renderer started on its own); the tables stay empty.
  if (!R_GetMaterialAssets()) return;
  for (int32_t row = 0; row < R_BUILTIN_COMPUTE_SHADER_COUNT; ++row) {
    const char* name = R_BuiltinComputeShaderName(row);
    void* shader = find(R_ASSET_COMPUTESHADER, name);
    if (!shader) Com_Error(ERR_FATAL, "Could not find compute shader '%s'", name);
    // The code zones load before the device is made: their compute
    // shaders get their objects here, once the device exists.
    R_CreateMissingShaderObject(R_SHADER_COMPUTE, shader);
    g_tables.computeShaders[row] = shader;
  }
  for (int32_t row = 0; row < R_BUILTIN_MATERIAL_COUNT; ++row) {
    const char* name = R_BuiltinMaterialName(row);
    auto* material = static_cast<Material*>(find(R_ASSET_MATERIAL, name));
    if (!material) Com_Error(ERR_FATAL, "Could not find material '%s'", name);
    g_tables.materials[row] = material;
  }
  // Unlike the built-in rows above, a missing thermal default is no error: the pointer stays null
  // and R_GetThermalDefaultMaterial hands that on.
  g_tables.thermalDefault = static_cast<Material*>(find(R_ASSET_MATERIAL, "m/thermalbody_default"));
  buildOverrideRecords();
  // Must follow the material loop, since it copies its source out of the table filled there.
  buildOverrideMaterials();
}

void* R_GetBuiltinComputeShader(int32_t row) {
  return row >= 0 && row < R_BUILTIN_COMPUTE_SHADER_COUNT ? g_tables.computeShaders[row] : nullptr;
}
Material* R_GetBuiltinMaterial(int32_t row) {
  return row >= 0 && row < R_BUILTIN_MATERIAL_COUNT ? g_tables.materials[row] : nullptr;
}
// Searches the built-in names only and answers null for others, without the default material that
// R_RegisterMaterialByName would give.
Material* R_FindBuiltinMaterial(const char* name) {
  if (!name) return nullptr;
  for (int32_t row = 0; row < R_BUILTIN_MATERIAL_COUNT; ++row)
    if (std::strcmp(R_BuiltinMaterialName(row), name) == 0) return g_tables.materials[row];
  return nullptr;
}
void* R_FindBuiltinComputeShader(const char* name) {
  if (!name) return nullptr;
  for (int32_t row = 0; row < R_BUILTIN_COMPUTE_SHADER_COUNT; ++row)
    if (std::strcmp(R_BuiltinComputeShaderName(row), name) == 0) return g_tables.computeShaders[row];
  return nullptr;
}
Material* R_GetThermalDefaultMaterial() { return g_tables.thermalDefault; }

// A name that isn't loaded leaves the default material in its row, so a filled row does not prove
// that the material was found.
void R_RegisterVisionMaterials() {
  for (int32_t i = 0; i < R_VISION_MATERIAL_COUNT; ++i) g_tables.vision[i] = R_RegisterMaterialByName(VISION_NAMES[i]);
}
void R_RegisterSonarMaterials() {
  for (int32_t i = 0; i < R_SONAR_MATERIAL_COUNT; ++i) g_tables.sonar[i] = R_RegisterMaterialByName(SONAR_NAMES[i]);
}
void R_RegisterDigitalDistortMaterial() { g_tables.digitalDistort = R_RegisterMaterialByName("digital_distort"); }
Material* R_GetVisionMaterial(int32_t row) {
  return row >= 0 && row < R_VISION_MATERIAL_COUNT ? g_tables.vision[row] : nullptr;
}
Material* R_GetSonarMaterial(int32_t row) {
  return row >= 0 && row < R_SONAR_MATERIAL_COUNT ? g_tables.sonar[row] : nullptr;
}
Material* R_GetDigitalDistortMaterial() { return g_tables.digitalDistort; }

Material* R_GetOverrideMaterial(int32_t slot) {
  return slot >= 0 && slot < R_OVERRIDE_MATERIAL_COUNT ? g_tables.overrides[slot] : nullptr;
}

// Answers the slot number, or -1 for null, for a material that is no override and while the table
// is still empty.
int32_t R_FindOverrideMaterialSlot(const Material* material) {
  const Material* first = g_tables.overrides[0];
  if (!material || !first) return -1;
  if (!g_tables.overridesInOrder) {
    for (int32_t n = 0; n < R_OVERRIDE_MATERIAL_COUNT; ++n)
      if (g_tables.overrides[n] == material) return n;
    return -1;
  }
  // The slots are consecutive records from the first: the distance names
  // the slot.
  const auto distance = reinterpret_cast<uintptr_t>(material) - reinterpret_cast<uintptr_t>(first);
  // A remainder means the pointer is not at the start of a record. An address below the first slot
  // wraps to a huge unsigned distance and fails the range test. Three records past the first gives
  // slot 3.
  if (distance % MATERIAL_BYTES != 0 || distance / MATERIAL_BYTES >= uintptr_t(R_OVERRIDE_MATERIAL_COUNT)) return -1;
  return int32_t(distance / MATERIAL_BYTES);
}

// Takes the head of the free list, or answers null once the pool is used up. The bytes are not
// cleared: the record still holds its old contents and the list link, so the caller must fill it.
void* R_AllocOverrideRecord() {
  std::lock_guard<std::mutex> hold(g_tables.recordLock);
  void* record = g_tables.freeRecords;
  if (record) g_tables.freeRecords = linkOf(record);
  return record;
}

// Puts the record at the head, so the last one freed is the next handed out. Null lies outside the
// pool and is ignored. A record must be returned once per allocation, because the link is written
// over its contents and a repeated return would tie the list into a loop.
void R_FreeOverrideRecord(void* record) {
  auto* r = static_cast<OverrideRecord*>(record);
  // Only records of the pool go back on its list.
  if (r < &g_tables.records[0] || r >= &g_tables.records[R_OVERRIDE_RECORD_COUNT]) return;
  std::lock_guard<std::mutex> hold(g_tables.recordLock);
  setLink(r, g_tables.freeRecords);
  g_tables.freeRecords = r;
}

// ---------------------------------------------------------------------------
// Registration and queries
// ---------------------------------------------------------------------------

Material* R_FindMaterial(const char* name) { return static_cast<Material*>(find(R_ASSET_MATERIAL, name)); }

// Row 0 of the built-in table is the default. Before the table is filled the lookup goes by name,
// and the result is null if that finds nothing either.
Material* R_GetDefaultMaterial() {
  if (g_tables.materials[0]) return g_tables.materials[0];
  return R_FindMaterial("$default");
}

Material* R_RegisterMaterialByName(const char* name) {
  if (!name || !*name) return R_GetDefaultMaterial();
  // A name no zone holds answers the default material, never null.
  if (Material* found = R_FindMaterial(name)) return found;
  return R_GetDefaultMaterial();
}

// Compares the technique set, texture and constant pointers rather than the record's address, so a
// copy of the default under another name counts as the default too. Null also counts as default.
bool R_MaterialIsDefaultMaterial(const Material* material) {
  if (!material) return true;
  // Without a default there is nothing to be the default.
  const Material* d = R_GetDefaultMaterial();
  if (!d) return false;
  return readAt<const void*>(material, MATERIAL_TECHSET) == readAt<const void*>(d, MATERIAL_TECHSET) &&
         readAt<const void*>(material, MATERIAL_TEXTURES) == readAt<const void*>(d, MATERIAL_TEXTURES) &&
         readAt<const void*>(material, MATERIAL_CONSTANTS) == readAt<const void*>(d, MATERIAL_CONSTANTS);
}

// Succeeds only for a material with exactly one texture, whose image gives the size. Both outputs
// are zeroed first, so they read 0 by 0 on failure, and either may be null.
bool R_GetMaterialImageSize(const Material* material, int32_t* width, int32_t* height) {
  if (width) *width = 0;
  if (height) *height = 0;
  if (!material || readAt<uint8_t>(material, MATERIAL_TEXTURE_COUNT) != 1) return false;
  const uint8_t* textures = readAt<const uint8_t*>(material, MATERIAL_TEXTURES);
  const GfxImage* image = textures ? readAt<const GfxImage*>(textures, TEXTURE_IMAGE) : nullptr;
  if (!image) return false;
  if (width) *width = image->width;
  if (height) *height = image->height;
  return true;
}

// True when no slot other than TECHNIQUE_2D holds a technique. A material without a technique set
// passes, as does a set with no techniques at all; a null material does not.
bool R_MaterialIs2DOnly(const Material* material) {
  if (!material) return false;
  const uint8_t* set = readAt<const uint8_t*>(material, MATERIAL_TECHSET);
  if (!set) return true;
  for (int32_t slot = 0; slot < TECHSET_SLOTS; ++slot) {
    if (slot == TECHNIQUE_2D) continue;
    if (readAt<const void*>(set, TECHSET_TECHNIQUES + size_t(slot) * sizeof(void*))) return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Atlas
// ---------------------------------------------------------------------------

void R_SetMaterialAtlasTime(int32_t milliseconds) { g_atlasTime.store(milliseconds, std::memory_order_relaxed); }

// Narrows the given range to the current cell of the atlas. The coordinates stay untouched for a
// null material, a zero row or column count, a single cell or a frame rate below 1.
void R_ApplyMaterialAtlasCell(const Material* material, float* uMin, float* uMax, float* vMin, float* vMax) {
  if (!material) return;
  const int32_t c = readAt<uint8_t>(material, MATERIAL_ATLAS_COLUMNS);
  const int32_t r = readAt<uint8_t>(material, MATERIAL_ATLAS_ROWS);
  const int32_t f = rdv.r_atlasAnimFPS ? rdv.r_atlasAnimFPS->current.integer : 15;
  if (c == 0 || (c == 1 && r == 1) || r == 0 || f < 1) return;
  // Length of one full cycle in milliseconds. With 4 columns, 2 rows and 15 frames a second it is
  // 8000 / 15 = 533; time 1000 then becomes 467, frame 467 * 15 / 1000 = 7, column 3 and row 1.
  // Taking the time within the period keeps the frame below c * r.
  const int32_t period = c * r * 1000 / f;
  // A rate above c * r * 1000 rounds the period down to 0, which the remainder below would divide
  // by.
  if (period <= 0) return;
  int32_t time = g_atlasTime.load(std::memory_order_relaxed) % period;
  // The remainder of a negative time is negative; adding the period brings it back in range, so -1
  // becomes 532 in a period of 533.
  if (time < 0) time += period;
  const int32_t frame = time * f / 1000;
  const int32_t column = frame % c;
  const int32_t row = frame / c;
  // Each coordinate is scaled to the cell's size and then moved to its corner, which keeps a
  // partial range partial. In the 4 by 2 example, column 3 maps u from 0..1 to 0.75..1 and row 1
  // maps v to 0.5..1.
  const float du = 1.0f / float(c), dv = 1.0f / float(r);
  *uMin = du * *uMin + float(column) * du;
  *uMax = du * *uMax + float(column) * du;
  *vMin = dv * *vMin + float(row) * dv;
  *vMax = dv * *vMax + float(row) * dv;
}

// Starts from the whole texture, so a material without an atlas yields 0..1 on both axes. All four
// pointers must be valid.
void R_GetMaterialAtlasTexCoords(const Material* material, float* uMin, float* uMax, float* vMin, float* vMax) {
  *uMin = 0.0f, *uMax = 1.0f, *vMin = 0.0f, *vMax = 1.0f;
  R_ApplyMaterialAtlasCell(material, uMin, uMax, vMin, vMax);
}
