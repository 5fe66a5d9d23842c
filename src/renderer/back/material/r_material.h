// Materials on the backend's side: the GPU objects the asset loads make
// (material constant buffers, the five kinds of shader objects) and their
// release, the built-in materials and compute shaders found once at start,
// material registration by name with the small queries of 2D drawing, the
// animated texture atlas, the override materials, and the material sort
// that gives every loaded material its sorted index.
//
// The renderer sits below the asset database: what it needs of the loaded
// assets (lookups by name, walks over a type, pool positions) reaches it
// through RMaterialAssets, which the database installs at its start-up.
#pragma once

#include <cstdint>

struct Material;
struct GfxImage;

// ---------------------------------------------------------------------------
// What the material code asks of the asset database
// ---------------------------------------------------------------------------

// Asset type numbers of the records the material code walks.
inline constexpr int32_t R_ASSET_MATERIAL = 8;
inline constexpr int32_t R_ASSET_COMPUTESHADER = 9;
inline constexpr int32_t R_ASSET_VERTEXSHADER = 10;
inline constexpr int32_t R_ASSET_HULLSHADER = 11;
inline constexpr int32_t R_ASSET_DOMAINSHADER = 12;
inline constexpr int32_t R_ASSET_PIXELSHADER = 13;
inline constexpr int32_t R_ASSET_VERTEXDECL = 14;
inline constexpr int32_t R_ASSET_TECHSET = 15;

struct RMaterialAssets {
  // The loaded asset of that type and name, or null (no default is made).
  void* (*find)(int32_t type, const char* name);
  // Every loaded asset of the type; the function may look assets up.
  void (*forEach)(int32_t type, void (*fn)(void* header, void* argument), void* argument);
  // The material pool: its record at a position, a record's position.
  Material* (*materialAt)(uint32_t index);
  uint32_t (*materialIndex)(const Material* material);
  // True while a zone load is in progress.
  bool (*loadInProgress)();
};
void R_SetMaterialAssets(const RMaterialAssets* assets);

// ---------------------------------------------------------------------------
// GPU objects of loaded assets
// ---------------------------------------------------------------------------

// Shader records: name, object, bytecode and its length, the id the sort
// compares.
inline constexpr uint32_t R_SHADER_OBJECT_OFFSET = 8;
inline constexpr uint32_t R_SHADER_BYTECODE_OFFSET = 16;
inline constexpr uint32_t R_SHADER_LENGTH_OFFSET = 24;
inline constexpr uint32_t R_SHADER_ID_OFFSET = 28;

enum RShaderKind : int32_t {
  R_SHADER_VERTEX = 0,
  R_SHADER_PIXEL = 1,
  R_SHADER_HULL = 2,
  R_SHADER_DOMAIN = 3,
  R_SHADER_COMPUTE = 4,
};

// Immutable constant buffers for every stage of every set whose data size
// is not 0; the others keep a null slot.
void R_CreateMaterialConstantBufferObjects(Material* material);
void R_ReleaseMaterialConstantBufferObjects(Material* material);
// The shader object of a record whose bytecode member was just read. For
// pixel, hull, domain and compute shaders (whose bytecode lies in memory
// later loads overwrite) the record's bytecode is replaced by a copy that
// the record's release frees, so that a device reset makes the object again
// from the loaded bytes; vertex shaders keep theirs with the zone. Compute shaders are
// always made; the others only with r_loadForRenderer; vertex and pixel
// shaders are made at raised thread priority.
void R_CreateShaderObject(RShaderKind kind, const void* bytecodeMember, void* shader);
void R_ReleaseShaderObject(void* shader);
// The kept copy of a shader's bytecode (null when none, and for vertex
// shaders) and its length.
const void* R_GetKeptShaderBytecode(const void* shader, uint32_t* length);
// Around a device reset: every vertex declaration's layouts and every
// shader object released, then the shader objects made again (types 13,
// 12, 11, 9, 10 in that order) from the kept bytes, and last each
// declaration's layouts from the vertex shader of the first pass that
// names it (a declaration no pass names had none at load either).
// A shader loaded before the device existed has no object: made now from
// its kept bytes (nothing for one that has an object or kept no bytes, or
// without a device).
void R_CreateMissingShaderObject(RShaderKind kind, void* shader);
void R_ReleaseAllShaderObjectsNow();
void R_RecreateAllShaderObjectsNow();
// The code zones load before the device exists, so their shaders and
// declarations have no objects: made here, once it does, for every record
// still without one (from the kept bytes, the zone's for vertex shaders),
// then the declarations' missing layouts. Records with objects are kept.
void R_CreateShaderObjectsLoadedBeforeDevice();

// ---------------------------------------------------------------------------
// Registration and built-in tables
// ---------------------------------------------------------------------------

inline constexpr int32_t R_BUILTIN_COMPUTE_SHADER_COUNT = 233;
inline constexpr int32_t R_BUILTIN_MATERIAL_COUNT = 363;
inline constexpr int32_t R_OVERRIDE_MATERIAL_COUNT = 512;
inline constexpr int32_t R_OVERRIDE_RECORD_COUNT = 2048;
inline constexpr int32_t R_OVERRIDE_RECORD_BYTES = 288;

// Row names of the built-in tables, in their order.
const char* R_BuiltinComputeShaderName(int32_t row);
const char* R_BuiltinMaterialName(int32_t row);
// The table's entry of a name, by its row (rows never move): null for a
// name that is not a row, and before the tables are filled.
Material* R_FindBuiltinMaterial(const char* name);
void* R_FindBuiltinComputeShader(const char* name);
// What the tables found (null before R_InitBuiltinMaterialTables).
void* R_GetBuiltinComputeShader(int32_t row);
Material* R_GetBuiltinMaterial(int32_t row);
// Fills both tables in row order (a missing name is fatal), the thermal
// default, the override records' free list and the 512 override materials.
void R_InitBuiltinMaterialTables();
Material* R_GetThermalDefaultMaterial();

Material* R_RegisterMaterialByName(const char* name);
Material* R_FindMaterial(const char* name);
Material* R_GetDefaultMaterial();
bool R_MaterialIsDefaultMaterial(const Material* material);
bool R_GetMaterialImageSize(const Material* material, int32_t* width, int32_t* height);
bool R_MaterialIs2DOnly(const Material* material);

// Atlas animation: the time base (milliseconds) and the texture rectangle
// of the material's current cell.
void R_SetMaterialAtlasTime(int32_t milliseconds);
void R_ApplyMaterialAtlasCell(const Material* material, float* uMin, float* uMax, float* vMin, float* vMax);
void R_GetMaterialAtlasTexCoords(const Material* material, float* uMin, float* uMax, float* vMin, float* vMax);

// The small tables the client game asks for.
inline constexpr int32_t R_VISION_MATERIAL_COUNT = 8;
inline constexpr int32_t R_SONAR_MATERIAL_COUNT = 2;
void R_RegisterVisionMaterials();
void R_RegisterSonarMaterials();
void R_RegisterDigitalDistortMaterial();
Material* R_GetVisionMaterial(int32_t row);
Material* R_GetSonarMaterial(int32_t row);
Material* R_GetDigitalDistortMaterial();

// Override materials: the pool's first 512 records; their sorted indices.
Material* R_GetOverrideMaterial(int32_t slot);
// The override slot that is this material, or -1.
int32_t R_FindOverrideMaterialSlot(const Material* material);
uint16_t R_GetOverrideSortedIndex(int32_t slot);
// The override records the model code hands out: one from the free list
// (null when none is left) and its return.
void* R_AllocOverrideRecord();
void R_FreeOverrideRecord(void* record);

// ---------------------------------------------------------------------------
// Material sort
// ---------------------------------------------------------------------------

inline constexpr uint32_t R_SORTED_MATERIAL_LIMIT = 8191;
inline constexpr uint32_t R_SORTED_LIST_CAPACITY = 9856;
inline constexpr uint32_t R_MATERIAL_CATEGORY_COUNT = 64;

// The two templates the sort writes into a material (the renderer's own
// table, by pool position).
struct RMaterialTemplates {
  uint64_t drawSurf;
  uint64_t sortKey;
};
inline constexpr uint32_t R_DRAWSURF_SORTED_INDEX_SHIFT = 30;
inline constexpr uint64_t R_DRAWSURF_SORTED_INDEX_MASK = 0x1FFFull << R_DRAWSURF_SORTED_INDEX_SHIFT;
inline constexpr uint32_t R_DRAWSURF_LIGHTING_SHIFT = 43;
inline constexpr uint32_t R_DRAWSURF_FLAG_SHIFT = 25;

int32_t R_MaterialLightingClass(const Material* material);
int32_t R_CompareMaterialTechniques(const Material* a, const Material* b);
bool R_CompareMaterials(const Material* a, const Material* b);
int32_t R_CompareMaterialPassArgs(const Material* a, const Material* b, int32_t slot);
// Sorts the pool positions and assigns sorted indices; the list (capacity
// R_SORTED_LIST_CAPACITY) comes back in sorted order with the 512
// override positions left open at the first '<' material. Returns that
// position.
uint32_t R_AssignSortedMaterials(uint16_t* list, uint8_t* sortBytes, uint32_t count);
void R_SortMaterialsNow();
// The world's lighting picks the technique slots the sort compares.
void R_SetMaterialSortWorldLighting(bool worldLoaded, uint8_t lightingFlags);

const RMaterialTemplates* R_GetMaterialTemplates(const Material* material);
uint32_t R_GetSortedMaterialCount();
uint16_t R_GetSortedMaterial(uint32_t sortedIndex);
uint8_t R_GetSortedMaterialSortByte(uint32_t sortedIndex);
uint16_t R_GetMaterialCategoryStart(uint32_t category);
struct RMaterialReference {
  uint16_t count;
  uint16_t materials[5];
};
static_assert(sizeof(RMaterialReference) == 12);
const RMaterialReference* R_GetMaterialReference(uint32_t sortedIndex);

// Trigger flags: materials came or went (also clears the zone flag); a
// zone finished loading. The frame start tests them.
void R_MarkMaterialsChanged();
void R_NoteZoneLoaded();
bool R_MaterialsChangedPending();
void R_SetMaterialSortBlocked(bool blocked);
// At frame start: 2 when it sorted (and asked for the world's surfaces to
// be prepared again), 1 when it only asked for their refresh, 0 when
// nothing ran.
int32_t R_RunMaterialSortTriggers();
// The zone flag itself (tests and the stand-in's controls).
bool R_MaterialSortZonePending();
void R_SetMaterialSortZonePending(bool pending);
