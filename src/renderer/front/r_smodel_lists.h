// Static-model surface lists: the map's placed models reach the backend as
// streams of model-surface numbers grouped under a 64-bit key, one stream
// per region and draw mode. Entries arrive nearly in key order; those that
// do not are held back as delayed entries and merged in before the first
// key they order before, so every stream stays sorted. This header holds
// the map's draw record, the key, the buckets and their stream format, the
// instance batches and the instancing rule.
#pragma once

#include <cstddef>
#include <cstdint>

struct XModel;
struct GfxViewInfo;

// ---- the map's static-model draw record (80 bytes) ----------------------

inline constexpr uint16_t SMODEL_FLAG_DIST_FACTOR_MASK = 0x000F;
inline constexpr uint16_t SMODEL_FLAG_NO_SUN_SHADOW = 0x0010;
inline constexpr uint16_t SMODEL_FLAG_LIGHTING_A = 0x0040;  // either one: needs a model-lighting entry
inline constexpr uint16_t SMODEL_FLAG_NO_INSTANCE_LIT = 0x0080;
inline constexpr uint16_t SMODEL_FLAG_NO_INSTANCE_ENTRY = 0x0100;
inline constexpr uint16_t SMODEL_FLAG_LIGHTING_B = 0x0200;
inline constexpr uint16_t SMODEL_FLAG_ALWAYS_SHADOW = 0x0400;  // drawn into cached shadows every frame

struct GfxStaticModelDrawInst {
  float origin[3];
  float axis[3][3];
  float scale;
  uint32_t pad34;
  const XModel* model;
  uint16_t cullDist;  // 0: never culled by distance
  uint16_t flags;
  uint32_t pad44;
  uint16_t lightSet;  // 0: not lit by a primary light
  uint16_t reactiveDistance;  // 0: reacts at any distance
  uint8_t firstInstancedLod;
  uint8_t lightingByte;
  uint8_t leadingSurface;  // the surface whose material leads the model's key order
  uint8_t cascadeMask;     // bit c: casts into sun cascade c
};
static_assert(sizeof(GfxStaticModelDrawInst) == 80);
static_assert(offsetof(GfxStaticModelDrawInst, axis) == 12 && offsetof(GfxStaticModelDrawInst, scale) == 48);
static_assert(offsetof(GfxStaticModelDrawInst, model) == 56 && offsetof(GfxStaticModelDrawInst, cullDist) == 64);
static_assert(offsetof(GfxStaticModelDrawInst, flags) == 66 && offsetof(GfxStaticModelDrawInst, lightSet) == 72);
static_assert(offsetof(GfxStaticModelDrawInst, firstInstancedLod) == 76);
static_assert(offsetof(GfxStaticModelDrawInst, lightingByte) == 77);
static_assert(offsetof(GfxStaticModelDrawInst, leadingSurface) == 78);
static_assert(offsetof(GfxStaticModelDrawInst, cascadeMask) == 79);

// Per static model: six words; the fifth is its model-lighting entry.
inline constexpr uint32_t R_SMODEL_NO_LIGHTING_ENTRY = 0xFFFFFFFFu;
struct GfxStaticModelLighting {
  uint32_t words[6];
};
static_assert(sizeof(GfxStaticModelLighting) == 24);

// The LOD distance of a model is divided by this factor (flags bits 0-3).
float R_StaticModelDistanceFactor(uint16_t flags);

// ---- the key ---------------------------------------------------------------

// bits 0-7 lighting byte, 8-25 light field, 26-38 material sorted index,
// 39-42 group size - 1, 43-58 sort value, 59-63 zero.
inline constexpr uint32_t SMODEL_KEY_LIGHT_FIELD_SHIFT = 8;
inline constexpr uint32_t SMODEL_KEY_MATERIAL_SHIFT = 26;
inline constexpr uint32_t SMODEL_KEY_COUNT_SHIFT = 39;
inline constexpr uint32_t SMODEL_KEY_SORT_SHIFT = 43;
inline constexpr uint64_t SMODEL_KEY_MATERIAL_MASK = 0x1FFFull << SMODEL_KEY_MATERIAL_SHIFT;
inline constexpr uint64_t SMODEL_KEY_COUNT_MASK = 0xFull << SMODEL_KEY_COUNT_SHIFT;
inline constexpr uint64_t SMODEL_KEY_NONE = ~0ull;
// Lighting byte and light field of the heat-map marker.
inline constexpr uint8_t SMODEL_HEATMAP_LIGHTING = 0x7F;
inline constexpr uint32_t SMODEL_HEATMAP_LIGHT_FIELD = 0xFF;

using StaticModelKey = uint64_t;

inline constexpr StaticModelKey R_MakeStaticModelKey(uint8_t lighting, uint32_t lightField, uint32_t sortedIndex,
                                                     uint16_t sortValue) {
  return static_cast<uint64_t>(lighting) | (static_cast<uint64_t>(lightField & 0x3FFFFu) << SMODEL_KEY_LIGHT_FIELD_SHIFT) |
         (static_cast<uint64_t>(sortedIndex & 0x1FFFu) << SMODEL_KEY_MATERIAL_SHIFT) |
         (static_cast<uint64_t>(sortValue) << SMODEL_KEY_SORT_SHIFT);
}
inline constexpr uint16_t R_StaticModelKeySortValue(StaticModelKey key) {
  return static_cast<uint16_t>(key >> SMODEL_KEY_SORT_SHIFT);
}
// Sort value first, then the whole key as an unsigned number.
inline constexpr bool R_StaticModelKeyLess(StaticModelKey a, StaticModelKey b) {
  const uint16_t sa = R_StaticModelKeySortValue(a), sb = R_StaticModelKeySortValue(b);
  return sa != sb ? sa < sb : a < b;
}

// ---- buckets and streams ---------------------------------------------------

// A group: an 8-byte key (its size - 1 in bits 39-42) and 1 to 16 u16
// model-surface numbers; a stream is groups end to end.
inline constexpr uint32_t R_SMODEL_GROUP_MAX = 16;
inline constexpr uint32_t R_SMODEL_GROUP_HEADER_BYTES = 8;
inline constexpr int32_t R_SMODEL_DRAW_MODES = 4;  // 0 plain, 1 instanced, 2 subdivision, 3 patches (the camera writes none)
inline constexpr int32_t R_WARN_SMODEL_LIGHTING = 16;
inline constexpr int32_t R_WARN_SMODEL_RECORDS = 17;
inline constexpr int32_t R_WARN_SMODEL_STREAM = 18;
inline constexpr int32_t R_WARN_SMODEL_DELAYED = 19;
inline constexpr int32_t R_WARN_SMODEL_HEATMAP = 90;

struct StaticModelDelayedEntry {
  uint16_t surf;
  uint16_t pad[3];
  StaticModelKey key;
};
static_assert(sizeof(StaticModelDelayedEntry) == 16);

struct StaticModelBucket {
  StaticModelKey groupKey;  // of the open group
  uint8_t* groupHeader;     // null: no open group
  uint32_t groupCount;
  uint8_t* streamStart;
  uint8_t* cursor;
  uint8_t* streamEnd;
  StaticModelKey minDelayedKey;  // SMODEL_KEY_NONE when none
  StaticModelDelayedEntry* delayed;
  uint32_t delayedCount;
  uint32_t delayedCapacity;
};

// An empty bucket over stream space and delayed space the caller owns.
void R_InitStaticModelBucket(StaticModelBucket* bucket, uint8_t* stream, uint32_t streamBytes,
                             StaticModelDelayedEntry* delayed, uint32_t delayedCapacity);
// Appends a surface under key (count bits clear). A full stream closes the
// open group, forgets it, raises warning 18 and answers false.
bool R_AddStaticModelToGroup(StaticModelBucket* bucket, StaticModelKey key, uint16_t surf);
// Writes the open group's count into its header and forgets the group.
void R_CloseStaticModelGroup(StaticModelBucket* bucket);
// Closes the open group; the stream's length in bytes.
uint32_t R_FinishStaticModelStream(StaticModelBucket* bucket);
// Holds a surface back; a full delayed list raises warning 19 and answers false.
bool R_DelayStaticModelSurf(StaticModelBucket* bucket, StaticModelKey key, uint16_t surf);
// For each of count buckets: the delayed entries that order at or before
// key (its material index replaced by sortedIndex) go into the stream, in
// order.
void R_FlushDelayedStaticModelSurfs(StaticModelBucket* buckets, int32_t count, StaticModelKey key,
                                    uint32_t sortedIndex);
// Every delayed entry of count buckets, sorted, into the streams.
void R_FlushAllDelayedStaticModelSurfs(StaticModelBucket* buckets, int32_t count);
// Ascending by key (sort value first), ties by model-surface number.
void R_SortStaticModelEntries(StaticModelDelayedEntry* entries, uint32_t first, uint32_t end);

// The stream a backend reads: calls visit for each group. False (with the
// byte offset of the fault in *badOffset) when a group runs past the end
// or a header has non-zero bits 59-63. Group lengths come from the count
// field alone.
using StaticModelGroupVisit = void (*)(void* context, StaticModelKey key, const uint16_t* surfs, uint32_t count);
bool R_WalkStaticModelStream(const uint8_t* stream, uint32_t bytes, StaticModelGroupVisit visit, void* context,
                             uint32_t* badOffset);

// The static-model part of a view list: one descriptor a draw mode.
struct StaticModelStreamDesc {
  uint32_t bytes;
  const uint8_t* stream;
  const void* recordPool;  // the job's model records
  uint32_t recordBytes;    // how much of the pool they fill
};
struct StaticModelViewList {
  StaticModelStreamDesc modes[R_SMODEL_DRAW_MODES];
};

// ---- instance batches ------------------------------------------------------

inline constexpr uint32_t R_SMODEL_BATCH_MAX = 128;
inline constexpr int32_t R_SMODEL_BATCH_POSITIONS = 64;

struct StaticModelBatch {
  uint32_t count;
  uint16_t models[R_SMODEL_BATCH_MAX];
  uint8_t subdiv[R_SMODEL_BATCH_MAX];  // subdivision count - 1 (mode 2)
};

struct StaticModelBatchSet;
// Turns the batches of the positions in mask into records and entries and
// leaves those batches empty.
using StaticModelEmit = void (*)(void* context, StaticModelBatchSet* set, uint64_t mask);

struct StaticModelBatchSet {
  uint64_t mask;  // position p is bit 63 - p
  StaticModelBatch batches[R_SMODEL_BATCH_POSITIONS];
  StaticModelEmit emit;
  void* context;
};

inline constexpr uint64_t R_StaticModelPositionBit(int32_t position) { return 1ull << (63 - position); }
// Position of the camera jobs: level x 8 + mode x 2 + sun bit; of the
// light and shadow jobs: level x 4 + mode.
inline constexpr int32_t R_CameraBatchPosition(int32_t lod, int32_t mode, bool sun) {
  return lod * 8 + mode * 2 + (sun ? 1 : 0);
}
inline constexpr int32_t R_LightBatchPosition(int32_t lod, int32_t mode) { return lod * 4 + mode; }

void R_InitStaticModelBatchSet(StaticModelBatchSet* set, StaticModelEmit emit, void* context);
// Appends a model at a position; the batch that reaches 128 is emitted at once.
void R_QueueStaticModelInstance(StaticModelBatchSet* set, int32_t position, uint16_t model, uint8_t subdivCount);
// Emits every non-empty batch.
void R_EmitAllStaticModelBatches(StaticModelBatchSet* set);

// ---- instancing ------------------------------------------------------------

struct StaticModelInstanceQuery {
  bool instancedRenderer;  // "r_smodelInstancedRenderer"
  int32_t lod;
  bool lodHasSubdiv;  // bit 0 of the LOD record's flags byte
  const GfxStaticModelDrawInst* inst;
  const GfxStaticModelLighting* lighting;
};
bool R_CanInstanceStaticModel(const StaticModelInstanceQuery& q);
// Draw mode of a model: 2 with subdivision surfaces, 1 when it may be
// instanced, else 0.
inline int32_t R_StaticModelDrawMode(uint8_t subdivCount, bool canInstance) {
  return subdivCount >= 1 ? 2 : canInstance ? 1 : 0;
}

// ---- the camera job ("add staticmodel") -----------------------------------

struct RModelSurfaceMaterial;

// A surface of a model's level as the emitters need it.
struct StaticModelLodSurface {
  const RModelSurfaceMaterial* material;
  bool subdiv;            // drawn as a subdivision surface in mode 2
  bool heatMapTechnique;  // the material has a heat-map technique
};
struct StaticModelLodInfo {
  const StaticModelLodSurface* surfaces;
  int32_t surfaceCount;
  uint8_t flags;                // bit 0: the level has subdivision surfaces
  const void* surfacesRecord;   // stored in the model records for the backend
};
// What the front end reads of models: the animation module's LOD choice
// and the level's surfaces with their sorted materials. Optional members
// may be null.
struct StaticModelSource {
  // The level for dist and clampedDist; negative: not drawn.
  int32_t (*chooseLod)(const XModel* model, float dist, float clampedDist);
  uint32_t (*modelFlags)(const XModel* model);  // bit 1: never drawn; bit 9: depth sorted
  bool (*lodInfo)(const XModel* model, int32_t lod, StaticModelLodInfo* out);
  // Subdivision count of a static model at a level (null: 0).
  uint8_t (*subdivCount)(const XModel* model, int32_t lod, const GfxStaticModelDrawInst& inst,
                         const GfxStaticModelLighting* lighting);
  // A model-lighting entry for static model smodel (null: always had).
  bool (*takeLightingEntry)(uint32_t smodel);
  // The world's load, main thread, before any frame: the source prepares
  // what the members above answer for the models of the count draw
  // records (a new world replaces the old one's).
  void (*prepareWorld)(const GfxStaticModelDrawInst* insts, uint32_t count);
};

// The renderer's sorted index of a surface's material, which the backend
// selects the batch's material by (the described template's index when
// the material has no place in the renderer's sort).
uint32_t R_StaticModelMaterialSortedIndex(const RModelSurfaceMaterial* material);

// Writes a batch's model record into a job's pool: { surfaces pointer, u16
// n, n u16 numbers } (modes 0 and 1), with n subdivision bytes and a patch
// offset a surface after it in mode 2. Answers its place in 4-byte units,
// or -1 with warning 17 naming viewType when the pool is full.
int32_t R_WriteStaticModelRecord(uint8_t* pool, uint32_t poolBytes, uint32_t* usedBytes, const StaticModelLodInfo& lod,
                                 const StaticModelBatch& batch, bool subdiv, const char* viewType);
inline constexpr uint32_t XMODEL_FLAG_HIDDEN = 0x2;
inline constexpr uint32_t XMODEL_FLAG_DEPTH_SORTED = 0x200;

// Stream entries of modes 0-2: the model record's place in the job's pool
// in 4-byte units (bits 4-15) and the surface's index in its level (bits
// 0-3). A level's surfaces past 16 are not drawn by static models.
inline constexpr uint32_t R_SMODEL_RECORD_POOL_BYTES = 16384;
inline constexpr uint32_t R_SMODEL_LIGHT_RECORD_POOL_BYTES = 8192;
inline constexpr uint32_t R_SMODEL_SURFS_PER_RECORD = 16;
static_assert(R_SMODEL_RECORD_POOL_BYTES / 4 <= 0x10000 / R_SMODEL_SURFS_PER_RECORD,
              "a record's unit and a surface index share a u16 entry");
inline constexpr uint16_t R_StaticModelEntry(uint32_t recordUnit, uint32_t surface) {
  return static_cast<uint16_t>((recordUnit << 4) | (surface & 0xF));
}

// Camera regions with stream space, and their view lists.
inline constexpr int32_t R_SMODEL_CAMERA_REGIONS = 9;  // 0-8; 5-7 hold nothing
uint32_t R_StaticModelRegionStreamBytes(int32_t region);
uint32_t R_StaticModelRegionDelayedCapacity(int32_t region);
// The view list of a camera region (-1: none).
int32_t R_StaticModelRegionList(int32_t region);

struct StaticModelCameraArgs {
  const GfxStaticModelDrawInst* insts;
  const GfxStaticModelLighting* lighting;  // may be null
  uint32_t count;
  uint32_t* visible;  // the camera's set; bits of dropped models are cleared
  const uint32_t* partitionVisible[3];  // null: partition not in use
  float lodOrigin[3];
  float lodScaleRigid, lodBiasRigid, ramp, clampedRamp;
  const float* viewOrigin;
  bool instancedRenderer;
  int32_t instancedThreshold;
  bool heatMap;
  uint8_t earlySortThreshold, lateSortThreshold;
  const StaticModelSource* source;
};

// A view's output: stream space, delayed space and the model-record pool
// of each job that wrote its lists.
struct StaticModelCameraOutput {
  uint8_t streams[R_SMODEL_DRAW_MODES][20480];
  StaticModelDelayedEntry delayed[R_SMODEL_DRAW_MODES][1152];
  alignas(8) uint8_t records[R_SMODEL_RECORD_POOL_BYTES];
  uint32_t recordBytes;
  StaticModelBucket buckets[R_SMODEL_CAMERA_REGIONS][R_SMODEL_DRAW_MODES];
  StaticModelViewList lists[R_SMODEL_CAMERA_REGIONS];  // by region
};

// Builds the camera's streams into out (the job's own).
void R_AddStaticModelsCameraArgs(const StaticModelCameraArgs& args, StaticModelCameraOutput* out);

// The static-model part of a view's lists, kept here per frame record,
// view and list until the view-list records carry it (null outside the
// views). The jobs of a view write the record its frame is built into;
// R_GetStaticModelViewList reads the one they wrote last.
inline constexpr int32_t R_SMODEL_VIEWS = 16;
const StaticModelViewList* R_GetFrameStaticModelViewList(uint32_t recordIndex, int32_t viewIndex, int32_t list);
const StaticModelViewList* R_GetStaticModelViewList(int32_t viewIndex, int32_t list);
void R_ClearStaticModelViewLists(int32_t viewIndex);
// The model source the animation module installs (null: none; the job
// then draws nothing).
void R_SetStaticModelSource(const StaticModelSource* source);
const StaticModelSource* R_GetStaticModelSource();
// The world's load hands its static models to the source (nothing without one).
void R_PrepareStaticModelSource(const GfxStaticModelDrawInst* insts, uint32_t count);
// The worker command "add staticmodel": its record is the view info.
void R_AddStaticModelsCameraWorkerCmd(const void* viewInfo);

// ---- shadow jobs (sun partitions, cached tiles, spot shadows) -------------

inline constexpr uint32_t R_SMODEL_SHADOW_STREAM_MAX = 4096;  // bytes a mode, the largest partition's
inline constexpr uint32_t R_SMODEL_SHADOW_DELAYED = 256;
inline constexpr uint32_t R_SMODEL_SPOT_STREAM_BYTES = 2048;
// Stream bytes a mode of sun partition p.
inline constexpr uint32_t R_StaticModelSunStreamBytes(int32_t p) { return 1024u << p; }

// Which models a shadow job keeps.
struct StaticModelShadowFilter {
  bool sun;            // a sun view: skip light-set 0; in cache mode only 0x400 models
  bool sunCacheMode;
  uint8_t cascadeBit;  // 0: no cascade test
  bool cullByDistance; // the spot views drop models past their cull distance
  // Spot views: the model is kept only when this answers true (null: all).
  bool (*keep)(void* context, uint32_t smodel);
  void* keepContext;
};

struct StaticModelShadowArgs {
  const GfxStaticModelDrawInst* insts;
  const GfxStaticModelLighting* lighting;  // may be null
  uint32_t count;
  // The models walked: a bit set (high bit first) or a u16 list.
  const uint32_t* visible;
  const uint16_t* list;
  uint32_t listCount;
  float lodOrigin[3];
  float lodScaleRigid, lodBiasRigid, ramp, clampedRamp;
  bool instancedRenderer;
  int32_t instancedThreshold;
  uint32_t defaultMaterialSortedIndex;
  uint32_t streamBytes;  // a mode, at most R_SMODEL_SHADOW_STREAM_MAX
  StaticModelShadowFilter filter;
  const StaticModelSource* source;
};

struct StaticModelShadowOutput {
  uint8_t streams[R_SMODEL_DRAW_MODES][R_SMODEL_SHADOW_STREAM_MAX];
  StaticModelDelayedEntry delayed[R_SMODEL_DRAW_MODES][R_SMODEL_SHADOW_DELAYED];
  alignas(8) uint8_t records[R_SMODEL_RECORD_POOL_BYTES];
  uint32_t recordBytes;
  StaticModelBucket buckets[R_SMODEL_DRAW_MODES];
  StaticModelViewList list;
};

// One shadow group: casters of shadow bit 6 under the default material's
// key straight into the streams, bit-7 casters through the delayed entries
// under their own material's key (lighting byte 0x7F both).
void R_AddStaticModelsShadowArgs(const StaticModelShadowArgs& args, StaticModelShadowOutput* out);
// The worker command "add staticmodel sun": the casters of each sun
// partition in use into lists 25-27 (the cached tiles join once the
// sun-shadow set-up gives them matrices and refresh flags).
void R_AddStaticModelsSunWorkerCmd(const void* viewInfo);
// The static models of spot shadow `shadow` (0-3) of the frame, by their
// indices in the world's table, into the view's static-model list 32 +
// shadow, or 36 + shadow when the shadow's cached depth holds them; the
// other of the two lists is emptied. Models past their cull distance drop
// out, as they do from the camera.
void R_AddStaticModelsSpotShadow(const GfxViewInfo* view, int32_t shadow, const uint16_t* models, uint32_t count,
                                 bool cached);
// The renderer's default material's sorted index, which every opaque
// static caster is keyed under (0 until the material tables set it).
void R_SetStaticModelDefaultMaterial(uint32_t sortedIndex);
uint32_t R_GetStaticModelDefaultMaterial();

// ---- dynamic-light job ------------------------------------------------------

// A light group: four buckets (one a draw mode) of 2048 stream bytes and
// 256 delayed entries.
inline constexpr uint32_t R_SMODEL_LIGHT_STREAM_BYTES = 2048;
inline constexpr uint32_t R_SMODEL_LIGHT_DELAYED = 256;

struct StaticModelLightArgs {
  const GfxStaticModelDrawInst* insts;
  const GfxStaticModelLighting* lighting;  // may be null
  uint32_t count;
  const uint16_t* list;  // the light's static models, in list order
  uint32_t listCount;
  float lodOrigin[3];
  float lodScaleRigid, lodBiasRigid, ramp, clampedRamp;
  const float* viewOrigin;  // depth keys of depth-sorted models (null: 0)
  bool instancedRenderer;
  int32_t instancedThreshold;
  uint32_t defaultMaterialSortedIndex;
  uint32_t lightField;  // the light's single-light value
  bool lit;             // false for an OPL light: no lit entries
  bool shadow;          // a spot light with a shadow view: a shadow group too
  const StaticModelSource* source;
};

struct StaticModelLightOutput {
  uint8_t streams[2][R_SMODEL_DRAW_MODES][R_SMODEL_LIGHT_STREAM_BYTES];  // [0] lit, [1] shadow
  StaticModelDelayedEntry delayed[2][R_SMODEL_DRAW_MODES][R_SMODEL_LIGHT_DELAYED];
  alignas(8) uint8_t records[R_SMODEL_LIGHT_RECORD_POOL_BYTES];
  uint32_t recordBytes;
  StaticModelBucket buckets[2][R_SMODEL_DRAW_MODES];
  StaticModelViewList lit;
  StaticModelViewList shadow;
};

// Builds one light's lit and shadow streams into out (the job's own).
void R_AddStaticModelsLightArgs(const StaticModelLightArgs& args, StaticModelLightOutput* out);
// A kept dynamic light's static models (slot: its place behind the view's
// static lights): the lit streams unless it is an OPL light, and a shadow
// group when the slot's spot light has a shadow view this frame. The
// lists stay on the slot until the light's next job (R_GetStaticModelLightList).
void R_AddStaticModelsLight(const GfxViewInfo* viewInfo, int32_t slot, const uint16_t* models, uint32_t count);
// The slot's static-model lists of the last job (null outside the slots).
const StaticModelViewList* R_GetStaticModelLightList(int32_t slot, bool shadow);
