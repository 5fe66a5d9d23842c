// Image streaming tables: registration, overrides, removal, requirements
// and readiness.
#include "database/db_image_stream.h"
#include "database/db_stream_sched.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/files/stream_file.h"
#include "core/hook_records.h"
#include "core/memory/mem_alloc.h"
#include "core/text/com_string.h"
#include "database/db_access.h"
#include "database/db_asset_types.h"
#include "database/db_file.h"
#include "database/db_lookup.h"
#include "database/db_public.h"
#include "database/db_stream.h"
#include "database/db_stream_priority.h"
#include "database/db_zone.h"
#include "database/records/db_records.h"
#include "effects/fx_defs.h"
#include "platform/shim/win32/overlapped.h"
#include "platform/win/sys_threads.h"
#include "renderer/device/r_image_stream.h"
#include "renderer/r_public.h"

namespace {

// Per-material values at rest.
constexpr float MATERIAL_DISTANCE_REST = 16.0f;
constexpr float MATERIAL_TEXEL_REST = 508.0f;
constexpr float MATERIAL_SMOOTHED_A_REST = 16.0f;
constexpr float MATERIAL_SMOOTHED_B_REST = 5.0f;
// Materials whose names begin so stream their flagged images like others.
constexpr const char* UNFLAGGED_MATERIAL_PREFIX = "headicon";
// The lists are made of 16-bit numbers and pairs of them.
constexpr uint64_t STREAM_INFO_ALIGN = 4;
// Models of the tree: a composite's part models can be composite too; a
// chain deeper than this is bad data and marks nothing more.
constexpr int32_t MAX_COMPOSITE_DEPTH = 8;
// Surfaces a model can have (its count is a byte).
constexpr int32_t MAX_MODEL_SURFACES = 256;

// A count of 0x10000 still fits, because the largest number is then 65535. The lists hold
// uint16_t, so a larger pool would wrap numbers silently onto other images or materials.
static_assert(STREAM_MAX_IMAGES <= 0x10000 && STREAM_MAX_MATERIALS <= 0x10000, "numbers fit the 16-bit lists");

// Zero-filled static storage: a reset gives its pages back (below).
constinit DBStreamTables g_tables{};
DBStreamModelHooks g_modelHooks;

// The two arrays run in parallel, indexed by pack number. Part locations keep pointers into files,
// so these entries must stay at fixed addresses for as long as the tables refer to them.
struct ImagePacks {
  ShimFile* handles[IMAGE_PACK_FILE_COUNT];
  XZoneFile files[IMAGE_PACK_FILE_COUNT];
};
// A descriptor of -1 marks a pack that is not open. The names are made once here, "imagefile0" for
// pack 0 and so on, and closing a pack leaves its name alone.
ImagePacks g_packs = [] {
  ImagePacks p{};
  for (int32_t i = 0; i < IMAGE_PACK_FILE_COUNT; ++i) {
    p.files[i].fd = -1;
    std::snprintf(p.files[i].name, sizeof(p.files[i].name), "imagefile%d", i);
  }
  return p;
}();

// The bump area of the loading zone.
struct StreamInfoArea {
  uint8_t* base;
  uint64_t size;
  // Bytes already handed out, counted from base. It only grows until a new block is set or the
  // tables are reset, so single lists are never given back.
  uint64_t offset;
};
StreamInfoArea g_area;

// The header's pool index, or limit when it is not a record of the pool
// (a header outside the pools has no streaming slot).
uint32_t poolNumber(XAssetType type, const void* header, uint32_t limit) {
  // Callers tell "not in the pool" by comparing the result with the limit they passed. With
  // records of 100 bytes, a header 300 bytes in gives 3, while one 250 bytes in points inside a
  // record and gives limit.
  const XAssetPool* pool = DB_GetAssetPool(type);
  const uint8_t* p = static_cast<const uint8_t*>(header);
  // The address is compared with the pool's start before the subtraction. A header below the pool
  // would otherwise give a negative difference that turns into a huge unsigned offset.
  if (!p || !pool || !pool->records || p < pool->records) return limit;
  const uint64_t offset = static_cast<uint64_t>(p - pool->records);
  if (offset % pool->recordSize) return limit;
  const uint64_t index = offset / pool->recordSize;
  return index < pool->count && index < limit ? static_cast<uint32_t>(index) : limit;
}
uint32_t imageNumber(const GfxImage* image) { return poolNumber(ASSET_TYPE_IMAGE, image, STREAM_MAX_IMAGES); }
uint32_t materialNumber(const Material* material) {
  return poolNumber(ASSET_TYPE_MATERIAL, material, STREAM_MAX_MATERIALS);
}
uint32_t modelNumber(const XModel* model) { return poolNumber(ASSET_TYPE_XMODEL, model, STREAM_MAX_MODELS); }

bool isComposite(const XModel* model) { return model->flags & XMODEL_FLAG_COMPOSITE; }
// The LOD records a model has room for.
constexpr int32_t MODEL_LOD_SLOTS = int32_t(sizeof(XModel::lodInfo) / sizeof(XModelLod));

// The table is flat, one row of STREAM_PART_LEVELS entries per image. Nothing is checked here, so
// the caller must already have an image number below STREAM_MAX_IMAGES.
StreamPartLocation& location(uint32_t image, int32_t level) {
  return g_tables.locations[image * STREAM_PART_LEVELS + static_cast<uint32_t>(level)];
}

float partDiagonal(const GfxImage* image) {
  const float w = image->streamParts[0].width;
  const float h = image->streamParts[0].height;
  return std::sqrt(w * w + h * h);
}

// The pack of that number, opened on first use.
XZoneFile* imagePack(uint16_t number, bool localized) {
  if (number >= IMAGE_PACK_FILE_COUNT || number == STREAM_FILE_NONE) return nullptr;
  ShimFile* handle = FS_OpenStreamPack(g_packs.handles, STREAM_PACK_IMAGE, number, localized);
  if (handle == SHIM_INVALID_FILE) return nullptr;
  // The descriptor is written again on every call, because DB_CloseImagePackFiles sets it to -1.
  // Reopening a pack fills the same entry, so locations that already point at it see the new
  // descriptor.
  g_packs.files[number].fd = ShimFile_Descriptor(handle);
  return &g_packs.files[number];
}

void resetMaterialState(uint32_t m) {
  // These values belong to the pool slot, not to the material. A new material in a used slot must
  // start from rest, with its forced bit cleared, or it would inherit the distances of the one
  // before it.
  g_tables.materialState[m] = MaterialStreamState{MATERIAL_DISTANCE_REST, MATERIAL_TEXEL_REST,
                                                  MATERIAL_SMOOTHED_A_REST, MATERIAL_SMOOTHED_B_REST};
  DB_StreamBitClear(g_tables.materialForced, m);
}

// The first level that is never streamed (the renderer drops the highest
// parts), or STREAM_PART_LEVELS when none is locked.
int32_t firstLockedLevel(const GfxImage* image) {
  const int32_t n = DB_GetImagePartCount(image);
  if (!n) return STREAM_PART_LEVELS;
  // With 4 parts and a streamState[0] of 1 the result is 3, so only level 3 is locked. With a
  // streamState[0] of 4 the difference is 0 and the result is raised to 1: level 0 is never
  // reported as locked.
  return std::max(1, n - image->streamState[0]);
}

void markRequired(uint32_t image, int32_t level) { DB_StreamBitSet(g_tables.required, DB_ImagePartSlot(image, level)); }
bool isRequired(uint32_t image, int32_t level) {
  return DB_StreamBitTest(g_tables.required, DB_ImagePartSlot(image, level));
}

// ---- DB_BuildStreamRequirements's steps ----

void markMaterialImageParts(const Material* material, const MaterialStreamInfo& info) {
  const bool flagged = (material->flags & MATERIAL_FLAG_STREAM_WITHOUT_FILE) &&
                       !I_stricmpPrefix(material->info.name ? material->info.name : "", UNFLAGGED_MATERIAL_PREFIX);
  for (uint16_t i = 0; i < info.imageCount; ++i) {
    const uint32_t number = info.images[i];
    // The lists hold pool numbers, not pointers, so each number is looked up again and a slot
    // without an image is passed over.
    const GfxImage* image = DB_GetImageAtIndex(number);
    if (!image) continue;
    // An image that does not stream gets its level 0 resident bit here, since the readiness check
    // looks at that bit for every image of a material. Marking all its levels required keeps it
    // out of the streamable runs.
    if (image->streamKind == IMAGE_STREAM_NONE) {
      DB_StreamBitSet(g_tables.resident, DB_ImagePartSlot(number, 0));
      for (int32_t level = 0; level < STREAM_PART_LEVELS; ++level) markRequired(number, level);
    } else if (image->streamKind == IMAGE_STREAM_REQUIRED_WITHOUT_FILE || (flagged && image->semantic != 0)) {
      // Only levels without a file are marked. A level that has one keeps its bit clear, and a
      // clear bit is what lets buildMaterialLevelRuns put the image into that level's run.
      for (int32_t level = 0; level < STREAM_PART_LEVELS; ++level)
        if (!location(number, level).file) markRequired(number, level);
    } else {
      for (int32_t level = 0; level < STREAM_PART_LEVELS; ++level) markRequired(number, level);
    }
    const int32_t n = DB_GetImagePartCount(image);
    // The loop ends at the image's part count, so it locks only parts that exist. With 4 parts and
    // a first locked level of 2, it locks levels 2 and 3.
    for (int32_t level = firstLockedLevel(image); level < n; ++level)
      DB_StreamBitSet(g_tables.locked, DB_ImagePartSlot(number, level));
  }
}

// Non-composite models mark themselves; a composite marks its parts.
void markModel(const XModel* model, int32_t depth) {
  // Depth starts at 0, so models are visited at depths 0 to 8. The limit also ends the walk when a
  // composite contains itself, and the null test lets part lists have empty entries.
  if (!model || depth > MAX_COMPOSITE_DEPTH) return;
  if (!isComposite(model)) {
    const uint32_t index = modelNumber(model);
    if (index < STREAM_MAX_MODELS) DB_StreamBitSet(g_tables.modelMark, index);
    return;
  }
  if (!model->parts) return;
  for (uint8_t i = 0; i < model->numParts; ++i) markModel(model->parts[i], depth + 1);
}

void markModelEnum(XAssetHeader header, void*) { markModel(static_cast<const XModel*>(header.data), 0); }

// A material used at that level (at this stage the level-complete sets
// mark what each level uses).
void markMaterialUsed(const Material* material, int32_t level) {
  // A null material, or one outside the pool, gets the limit as its number and is ignored. The
  // callers rely on this and pass optional materials without testing them.
  const uint32_t m = materialNumber(material);
  if (m < STREAM_MAX_MATERIALS) DB_StreamBitSet(g_tables.levelComplete[level], m);
}
void markMaterialUsedEverywhere(const Material* material) {
  for (int32_t level = 0; level < STREAM_PART_LEVELS; ++level) markMaterialUsed(material, level);
}

// The world's materials: those of its surfaces (the material entries and
// the surface material records) at level 0, whose static models' view
// distances start again from rest, and its two extra materials at every
// level.
void markWorldMaterials(XAssetHeader header, void*) {
  const GfxMap* world = static_cast<const GfxMap*>(header.data);
  if (!world) return;
  if (world->materialEntries)
    for (int32_t i = 0; i < world->materialEntryCount; ++i) markMaterialUsed(world->materialEntries[i].material, 0);
  if (world->models.surfaces)
    for (uint32_t i = 0; i < world->surfaceCount; ++i) markMaterialUsed(world->models.surfaces[i].material, 0);
  if (world->models.instances)
    for (uint32_t i = 0; i < world->models.instanceCount; ++i) {
      const uint32_t model = modelNumber(world->models.instances[i].model);
      // The distance is kept per model, not per instance, so several instances of one model just
      // write the same value again.
      if (model < STREAM_MAX_MODELS) g_tables.modelState[model].viewDistance = STREAM_DISTANCE_FAR;
    }
  markMaterialUsedEverywhere(world->materialPair.first);
  markMaterialUsedEverywhere(world->materialPair.second);
}

// Both materials of every glass definition of the effect map at level 0;
// the definitions' distances start again from rest.
void markGlassMaterials(XAssetHeader header, void*) {
  const FxMap* map = static_cast<const FxMap*>(header.data);
  if (!map || !map->data.entries) return;
  for (uint32_t g = 0; g < map->data.entryCount; ++g) {
    markMaterialUsed(map->data.entries[g].material, 0);
    markMaterialUsed(map->data.entries[g].materialBroken, 0);
    DB_StreamResetGlassDistance(g);
  }
}

void markEffectEnum(XAssetHeader header, void*) { DB_MarkEffectMaterials(static_cast<const FxEffectDef*>(header.data)); }

void markTracerMaterial(XAssetHeader header, void*) {
  const TracerDef* tracer = static_cast<const TracerDef*>(header.data);
  if (tracer) markMaterialUsedEverywhere(tracer->material);
}

void markRequiredMaterials() {
  // The enumerations only set bits, so an asset reached twice does no harm. The model enumeration
  // must come before the loop below, which reads the marks it leaves.
  DB_EnumAssets(ASSET_TYPE_GFX_MAP, markWorldMaterials, nullptr, false);
  DB_EnumAssets(ASSET_TYPE_FX_MAP, markGlassMaterials, nullptr, false);
  DB_EnumAssets(ASSET_TYPE_XMODEL, markModelEnum, nullptr, true);
  // The materials of the marked models are used at level 0.
  for (uint32_t model = 0; model < STREAM_MAX_MODELS; ++model) {
    if (!DB_StreamBitTest(g_tables.modelMark, model)) continue;
    // The list made at registration is used here, not the model's surfaces. It already holds each
    // material once, and it is empty for a model that was removed.
    const ModelStreamInfo& info = g_tables.models[model];
    for (uint32_t i = 0; i < info.materialCount; ++i)
      if (info.materials[i].material < STREAM_MAX_MATERIALS)
        DB_StreamBitSet(g_tables.levelComplete[0], info.materials[i].material);
  }
  // Effects and tracers may be drawn at any distance: every level.
  DB_EnumAssets(ASSET_TYPE_FX, markEffectEnum, nullptr, false);
  DB_EnumAssets(ASSET_TYPE_TRACER, markTracerMaterial, nullptr, false);
}

void markRequiredImageParts() {
  for (int32_t level = 0; level < STREAM_PART_LEVELS; ++level)
    for (uint32_t m = 0; m < STREAM_MAX_MATERIALS; ++m) {
      // At this point a set bit means "used at this level". buildMaterialLevelRuns later writes a
      // different meaning into the same set, so this pass has to finish for all materials before
      // any run is built.
      if (!DB_StreamBitTest(g_tables.levelComplete[level], m)) continue;
      const MaterialStreamInfo& info = g_tables.materials[m];
      for (uint16_t i = 0; i < info.imageCount; ++i) {
        const uint32_t number = info.images[i];
        const GfxImage* image = DB_GetImageAtIndex(number);
        if (!image) continue;
        markRequired(number, level);
        if (firstLockedLevel(image) <= level) DB_StreamBitSet(g_tables.locked, DB_ImagePartSlot(number, level));
      }
    }
}

// The order of a pair of levels: images whose lower level is not required
// come first, then those whose upper level is not required, so that each
// level's streamable images form one stretch.
int32_t pairRank(bool lowerRequired, bool upperRequired) {
  // Ranks 0 and 1 are the images whose lower level is not required, ranks 1 and 2 those whose
  // upper level is not. Both groups are unbroken in the order 0, 1, 2, 3, so one sorted list
  // serves two levels.
  if (lowerRequired) return upperRequired ? 3 : 2;
  return upperRequired ? 0 : 1;
}

void sortHalf(uint16_t* images, uint16_t count, int32_t lowerLevel) {
  std::sort(images, images + count, [lowerLevel](uint16_t a, uint16_t b) {
    const int32_t ra = pairRank(isRequired(a, lowerLevel), isRequired(a, lowerLevel + 1));
    const int32_t rb = pairRank(isRequired(b, lowerLevel), isRequired(b, lowerLevel + 1));
    // Images of equal rank are ordered by number, so the result depends only on the list's
    // contents and the required bits, not on the order the textures came in.
    return ra != rb ? ra < rb : a < b;
  });
}

// The material's list holds its image numbers twice. The first copy is sorted for levels 0 and 1,
// the second for the levels from 2 on, and each run is an offset into the whole double list. The
// required bits must be final before this is called, because both the sort and the runs read them.
void buildMaterialLevelRuns(uint32_t m, MaterialStreamInfo& info) {
  float smallest = 0.0f;
  bool streamed = false;
  for (uint16_t i = 0; i < info.imageCount; ++i) {
    const GfxImage* image = DB_GetImageAtIndex(info.images[i]);
    if (!image || image->streamKind == IMAGE_STREAM_NONE) continue;
    const float d = g_tables.diagonal[info.images[i]];
    if (!streamed || d < smallest) smallest = d;
    streamed = true;
  }
  // No image of this material streams. Its runs and level bits are left alone, and since its
  // streamable bit stays clear, the readiness functions never look at them.
  if (!streamed) {
    info.invSmallestDiagonal = 0.0f;
    return;
  }
  // A diagonal of 0 is possible when an image has no level 0 part. The inverse is then 0 rather
  // than the result of a division by zero.
  info.invSmallestDiagonal = smallest > 0.0f ? 1.0f / smallest : 0.0f;
  sortHalf(info.images, info.imageCount, 0);
  sortHalf(info.images + info.imageCount, info.imageCount, 2);
  bool streamable = false;
  for (int32_t level = 0; level < STREAM_PART_LEVELS; ++level) {
    const uint16_t half = level < 2 ? 0 : info.imageCount;
    uint16_t start = 0;
    while (start < info.imageCount && isRequired(info.images[half + start], level)) ++start;
    uint16_t end = start;
    while (end < info.imageCount && !isRequired(info.images[half + end], level)) ++end;
    // With 5 images at level 2, where the first two of the second copy are required and the next
    // two are not, start is 2 and end is 4. The run then starts at 5 + 2 = 7 and has length 2. An
    // empty run starts at the beginning of its half.
    info.levelRunStart[level] = static_cast<uint16_t>(half + (end > start ? start : 0));
    info.levelRunLength[level] = static_cast<uint16_t>(end - start);
    if (end > start) {
      streamable = true;
      // From here on the set means "nothing left to stream in at this level". The bit is written
      // in both cases, since it may still hold the usage mark set earlier in the same rebuild.
      DB_StreamBitClear(g_tables.levelComplete[level], m);
    } else {
      DB_StreamBitSet(g_tables.levelComplete[level], m);
    }
  }
  if (streamable) DB_StreamBitSet(g_tables.streamable, m);
}

bool isPending(uint32_t m) { return DB_StreamBitTest(g_tables.notReady, m); }

}  // namespace

// ===========================================================================
// Tables
// ===========================================================================

DBStreamTables* DB_GetStreamTables() { return &g_tables; }

void DB_ResetImageStreamTables() {
  // Nothing else runs while the tables start afresh; the atomic words are
  // plain zero words too.
  static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) && std::atomic<uint32_t>::is_always_lock_free);
  // Most of the tables' 2 MB is never used in a run: their pages go back
  // zero rather than being written.
  Mem_ClearPages(&g_tables, sizeof(g_tables));
  // The area is forgotten too. Until DB_SetStreamInfoBlock gives a new one, any allocation of more
  // than zero bytes ends in the fatal error.
  g_area = StreamInfoArea{};
}

void DB_CloseImagePackFiles() {
  CriticalSectionScope lock(CRITSECT_STREAM_FILES);
  for (int32_t i = 0; i < IMAGE_PACK_FILE_COUNT; ++i) {
    ShimFile_Close(g_packs.handles[i]);
    // Both the handle and the descriptor are reset, but the file entry stays. Locations that point
    // to it remain valid pointers to a closed pack until imagePack opens it again.
    g_packs.handles[i] = nullptr;
    g_packs.files[i].fd = -1;
  }
}

// The entry is returned whether or not the pack is open; a descriptor of -1 tells the caller that
// it is closed.
XZoneFile* DB_GetImagePackFile(int32_t index) {
  return index >= 0 && index < IMAGE_PACK_FILE_COUNT ? &g_packs.files[index] : nullptr;
}

// ===========================================================================
// Registration
// ===========================================================================

void DB_SetStreamInfoBlock(uint8_t* base, uint64_t size) { g_area = StreamInfoArea{base, base ? size : 0, 0}; }

void* DB_AllocStreamInfo(uint64_t size, uint64_t alignment) {
  if (!size) return nullptr;
  // Rounds the offset up: offset 10 with alignment 4 gives 13 & ~3 = 12. The mask works only for
  // powers of two, and the offset is aligned relative to base, so base must have that alignment
  // itself.
  const uint64_t at = (g_area.offset + alignment - 1) & ~(alignment - 1);
  // The size is compared with the room left instead of being added to the position. A very large
  // size therefore cannot wrap around and pass the test.
  if (!g_area.base || at > g_area.size || size > g_area.size - at) {
    // The zone's file sized block 5 too small for what it holds.
    DB_EndExclusive();
    // Nothing below allows for a return from this call: the offset would move past the end of the
    // area and the caller would get memory outside it.
    DB_ReaderFatal();
  }
  g_area.offset = at + size;
  return g_area.base + at;
}

int32_t DB_GetImagePartCount(const GfxImage* image) {
  // Counting stops at the first level with no width. Widths of 64, 128, 0, 256 give 2, and the
  // last part is not seen.
  int32_t n = 0;
  while (n < STREAM_PART_LEVELS && image->streamParts[n].width) ++n;
  return n;
}

void DB_RegisterStreamedImage(uint32_t index, GfxImage* image) {
  if (image->streamKind == IMAGE_STREAM_NONE || index >= STREAM_MAX_IMAGES) return;
  // The bit is written either way, because the slot may still carry the setting of an image that
  // used it before.
  if (image->flags & IMAGE_FLAG_LOW_PRIORITY)
    DB_StreamBitSet(g_tables.lowPriority, index);
  else
    DB_StreamBitClear(g_tables.lowPriority, index);
  for (int32_t level = 0; level < STREAM_PART_LEVELS; ++level) {
    // A streamed image takes one record for every level, in level order, even when a level turns
    // out to have no file. Leaving one out would hand all later levels and images the wrong
    // records.
    const XStreamRecord r = DB_NextStreamRecord();
    StreamPartLocation& loc = location(index, level);
    if (r.fileNumber == STREAM_FILE_NONE) {
      // The location and the image's own part are both cleared. The zero width makes
      // DB_GetImagePartCount stop at this level, and the null file marks it as having nothing to
      // stream.
      loc = StreamPartLocation{};
      image->streamParts[level] = GfxImageStreamPart{};
      continue;
    }
    loc.start = r.startOffset;
    loc.end = r.endOffset;
    loc.file = nullptr;
    // An end offset of 0 means there is no data to read. The file stays null but, unlike above,
    // the image keeps the part's size.
    if (!r.endOffset) continue;
    if (r.fileNumber == STREAM_FILE_THIS_ZONE) {
      loc.file = DB_ReaderGetFile();  // the fast file being read
    } else {
      loc.file = imagePack(r.fileNumber, r.localized != 0);
      if (!loc.file) {
        DB_EndExclusive();
        DB_ReaderFatal();
      }
    }
  }
  // This comes after the loop because a level 0 without a file has just had its size cleared. The
  // diagonal is then 0, a case buildMaterialLevelRuns handles.
  g_tables.diagonal[index] = partDiagonal(image);
}

void DB_SetStreamModelHooks(const DBStreamModelHooks* hooks) { g_modelHooks = hooks ? *hooks : DBStreamModelHooks{}; }

namespace {
const HookRecordRegistration DB_STREAM_MODEL_HOOKS_RECORD{
    "DBStreamModelHooks", [] { return hookRecord(&g_modelHooks); },
    HOOK_MEMBERS(DBStreamModelHooks,
                 HOOK_NEEDED(radius),
                 HOOK_NEEDED(dobjModelCount),
                 HOOK_NEEDED(dobjModel))};
}  // namespace

// Fills the model's slot with its radius, the inverse of its last LOD distance and a sorted list
// that names each material once. The list comes from the loading zone's area, so that area must be
// set before a model with materials gets here.
void DB_RegisterModelStreamInfo(XModel* model, uint32_t index, bool isNew) {
  if (index >= STREAM_MAX_MODELS) return;
  ModelStreamInfo& info = g_tables.models[index];
  // The radius is stored before the composite test, so composites have one as well although they
  // get no material list.
  g_tables.modelState[index].radius = g_modelHooks.radius ? g_modelHooks.radius(model) : 0.0f;
  // Emptying the entry first means each early return below leaves a count of 0 and a null list,
  // not those of an earlier model in the slot.
  info = ModelStreamInfo{};
  if (isComposite(model)) return;
  const int32_t lods = std::min<int32_t>(model->numLods, MODEL_LOD_SLOTS);
  // A last distance of 2000 gives 0.0005. When the last LOD reaches to STREAM_DISTANCE_FAR the
  // inverse stays 0, which DB_ForceDObjMaterials reads as "no LOD distance".
  if (lods > 0 && model->lodInfo[lods - 1].dist < STREAM_DISTANCE_FAR)
    info.invLastLodDistance = 1.0f / model->lodInfo[lods - 1].dist;
  ModelStreamMaterial pairs[MAX_MODEL_SURFACES];
  int32_t count = 0;
  if (model->materialHandles)
    for (int32_t s = 0; s < model->numsurfs; ++s) {
      const uint32_t m = materialNumber(model->materialHandles[s]);
      if (m >= STREAM_MAX_MATERIALS) continue;
      // Materials outside the pool were skipped above, so count can be lower than the number of
      // surfaces. The surface values are optional and are taken as 0 when the model has none.
      pairs[count++] = {static_cast<uint16_t>(m), model->surfaceValues ? model->surfaceValues[s] : uint16_t{0}};
    }
  std::sort(pairs, pairs + count,
            [](const ModelStreamMaterial& a, const ModelStreamMaterial& b) { return a.material < b.material; });
  int32_t distinct = 0;
  // Sorting has put equal numbers next to each other, so comparing with the last kept entry is
  // enough. Materials 7, 3, 7, 5 become 3, 5, 7, 7 and then 3, 5, 7. The write position never
  // passes the read position, so the array can be reduced in place.
  for (int32_t i = 0; i < count; ++i)
    if (!distinct || pairs[distinct - 1].material != pairs[i].material) pairs[distinct++] = pairs[i];
  if (!distinct) return;
  info.materials = static_cast<ModelStreamMaterial*>(
      DB_AllocStreamInfo(sizeof(ModelStreamMaterial) * static_cast<uint64_t>(distinct), STREAM_INFO_ALIGN));
  std::memcpy(info.materials, pairs, sizeof(ModelStreamMaterial) * static_cast<size_t>(distinct));
  info.materialCount = static_cast<uint32_t>(distinct);
  // Otherwise the slot keeps the distances and use bits it has, and only the list and radius above
  // are replaced.
  if (isNew || DB_IsTransientMode()) {
    ModelStreamState& state = g_tables.modelState[index];
    state.viewDistance = state.frameDistance = state.reportedDistance = STREAM_DISTANCE_FAR;
    DB_StreamBitSet(g_tables.hasStreamInfo, index);
    DB_StreamBitClear(g_tables.modelUsed, index);
    DB_StreamBitClear(g_tables.modelForced, index);
  }
}

// ---- post-load steps ----

void DB_ImageStreamPostLoad(GfxImage* image) { DB_RegisterStreamedImage(imageNumber(image), image); }

void DB_MaterialStreamPostLoad(Material* material, bool isNew) {
  const uint32_t m = materialNumber(material);
  if (m >= STREAM_MAX_MATERIALS) return;
  // A material that is not new keeps its distances and smoothed values, so loading it again does
  // not throw it back to rest.
  if (isNew) resetMaterialState(m);
  MaterialStreamInfo& info = g_tables.materials[m];
  info = MaterialStreamInfo{};
  if (!material->textureCount || !material->textures) return;
  // Room for two copies of every texture's image number: 3 textures take 2 * 2 * 3 = 12 bytes.
  // This is an upper bound, as some textures are skipped below.
  auto* list = static_cast<uint16_t*>(DB_AllocStreamInfo(uint64_t{2} * sizeof(uint16_t) * material->textureCount,
                                                         STREAM_INFO_ALIGN));
  uint16_t count = 0;
  for (uint8_t t = 0; t < material->textureCount; ++t) {
    const MaterialTexture& texture = material->textures[t];
    // The test comes before the image member is read, so a water texture's image is never looked
    // at here.
    if (texture.semantic == TEXTURE_SEMANTIC_WATER) continue;
    const uint32_t image = imageNumber(texture.image);
    if (image >= STREAM_MAX_IMAGES) continue;
    list[count++] = static_cast<uint16_t>(image);
  }
  if (!count) return;
  // The second copy starts right after the images kept, not after the number of textures. With 3
  // textures of which one is water, count is 2 and the copy goes to entries 2 and 3.
  // buildMaterialLevelRuns finds it at imageCount.
  std::memcpy(list + count, list, sizeof(uint16_t) * count);
  info.images = list;
  info.imageCount = count;
}

void DB_ModelStreamPostLoad(XModel* model, bool isNew) { DB_RegisterModelStreamInfo(model, modelNumber(model), isNew); }

// The animation code's note of a model it chose a LOD for; the frame keeps
// the smallest note per model, which the fold hands to its frame distance.
// A model outside the pool has no streaming slot.
void DB_NoteModelDistance(const XModel* model, float distance, float factor) {
  const uint32_t number = modelNumber(model);
  if (number < STREAM_MAX_MODELS) DB_StreamReportModelDistance(number, distance, factor);
}

// ---- overrides ----

int32_t DB_ImageStreamCopy(GfxImage* source, GfxImage* destination, int32_t mode) {
  // Returns 0 only when the destination already streams from the very same places and keeps its
  // data. All other cases return 1, including images outside the pool, for which the tables are
  // not touched.
  const uint32_t from = imageNumber(source);
  const uint32_t to = imageNumber(destination);
  if (from >= STREAM_MAX_IMAGES || to >= STREAM_MAX_IMAGES) return 1;
  if ((mode == XASSET_COPY_RESTORE_OLDER || mode == XASSET_COPY_OVERRIDE_INTO_DEFAULT) &&
      source->streamKind != IMAGE_STREAM_NONE && destination->streamKind != IMAGE_STREAM_NONE) {
    bool same = true;
    for (int32_t level = 0; level < STREAM_PART_LEVELS && same; ++level) {
      const StreamPartLocation& a = location(from, level);
      const StreamPartLocation& b = location(to, level);
      // All levels must agree in start, end and file. The first difference ends the loop, and the
      // copy then goes the full way below.
      same = a.start == b.start && a.end == b.end && a.file == b.file;
    }
    if (same) {
      // The destination keeps the data it already streamed in.
      destination->name = source->name;
      return 0;
    }
  }
  // The release clears the destination's resident bits while its old locations are still in place.
  // They have to go, because the locations written below describe different data.
  if (mode != XASSET_COPY_DEFAULT_INTO_UNLOADED && mode != XASSET_COPY_DEFAULT_INTO_NEW)
    DB_ReleaseStreamedImage(destination);
  if (mode == XASSET_COPY_RESTORE_OLDER) R_ReleaseTexture(destination);
  // Both bits are read before either is written. In a swap the first write would otherwise destroy
  // the value that the second one needs.
  const bool fromLow = DB_StreamBitTest(g_tables.lowPriority, from);
  const bool toLow = DB_StreamBitTest(g_tables.lowPriority, to);
  auto setLow = [](uint32_t image, bool low) {
    if (low)
      DB_StreamBitSet(g_tables.lowPriority, image);
    else
      DB_StreamBitClear(g_tables.lowPriority, image);
  };
  if (mode == XASSET_COPY_SWAP_OVERRIDE) {
    setLow(to, fromLow);
    setLow(from, toLow);
    for (int32_t level = 0; level < STREAM_PART_LEVELS; ++level) std::swap(location(from, level), location(to, level));
    std::swap(g_tables.diagonal[from], g_tables.diagonal[to]);
  } else {
    setLow(to, fromLow);
    for (int32_t level = 0; level < STREAM_PART_LEVELS; ++level) location(to, level) = location(from, level);
    g_tables.diagonal[to] = g_tables.diagonal[from];
  }
  return 1;
}

// Only the list entry is moved. After a plain copy both slots point to the same image list, while
// the distances and smoothed values stay with their pool slots.
int32_t DB_MaterialStreamCopy(Material* source, Material* destination, int32_t mode) {
  const uint32_t from = materialNumber(source);
  const uint32_t to = materialNumber(destination);
  if (from >= STREAM_MAX_MATERIALS || to >= STREAM_MAX_MATERIALS) return 1;
  if (mode == XASSET_COPY_SWAP_OVERRIDE)
    std::swap(g_tables.materials[from], g_tables.materials[to]);
  else
    g_tables.materials[to] = g_tables.materials[from];
  return 1;
}

int32_t DB_ModelStreamCopy(XModel* source, XModel* destination, int32_t mode) {
  const uint32_t from = modelNumber(source);
  const uint32_t to = modelNumber(destination);
  if (from >= STREAM_MAX_MODELS || to >= STREAM_MAX_MODELS) return 1;
  if (mode == XASSET_COPY_SWAP_OVERRIDE) {
    std::swap(g_tables.models[from], g_tables.models[to]);
    // The radius describes the model and goes along with its list. The view distances in the same
    // state record describe the slot's use and stay where they are.
    std::swap(g_tables.modelState[from].radius, g_tables.modelState[to].radius);
  } else {
    g_tables.models[to] = g_tables.models[from];
    g_tables.modelState[to].radius = g_tables.modelState[from].radius;
    // The bit follows the source's kind, so a composite that replaces an ordinary model clears
    // what the slot had before.
    if (!isComposite(source))
      DB_StreamBitSet(g_tables.hasStreamInfo, to);
    else
      DB_StreamBitClear(g_tables.hasStreamInfo, to);
  }
  return 1;
}

// ---- removal ----

void DB_ReleaseStreamedImage(GfxImage* image) {
  // Forgets which parts are loaded but keeps the locations, so the image can be streamed in again
  // from the same places. An image outside the pool has no bits to clear, yet its streamed data is
  // still dropped.
  const uint32_t index = imageNumber(image);
  if (index < STREAM_MAX_IMAGES)
    for (int32_t level = 0; level < STREAM_PART_LEVELS; ++level)
      DB_StreamBitClear(g_tables.resident, DB_ImagePartSlot(index, level));
  if (image->streamKind != IMAGE_STREAM_NONE) R_StreamDropImage(image);
}

// Goes further than a release: the locations are emptied too, so the slot no longer points at any
// file.
void DB_ImageStreamRemove(GfxImage* image) {
  DB_ReleaseStreamedImage(image);
  const uint32_t index = imageNumber(image);
  if (index >= STREAM_MAX_IMAGES) return;
  for (int32_t level = 0; level < STREAM_PART_LEVELS; ++level) location(index, level) = StreamPartLocation{};
}

void DB_MaterialStreamRemove(Material* material) {
  const uint32_t m = materialNumber(material);
  // Only the entry is emptied. The list itself lies in the zone's area and is not freed here, and
  // the count of 0 makes the next rebuild skip the slot.
  if (m < STREAM_MAX_MATERIALS) g_tables.materials[m] = MaterialStreamInfo{};
}

void DB_ModelStreamRemove(XModel* model) {
  const uint32_t index = modelNumber(model);
  if (index >= STREAM_MAX_MODELS) return;
  if (!isComposite(model)) DB_StreamBitClear(g_tables.hasStreamInfo, index);
  g_tables.models[index].materialCount = 0;
  g_tables.models[index].materials = nullptr;
}

// Unlike removal, this leaves the material list in place and only takes away the mark that the
// model has streaming information.
void DB_ModelStreamUnload(XModel* model) {
  const uint32_t index = modelNumber(model);
  if (index < STREAM_MAX_MODELS && !isComposite(model)) DB_StreamBitClear(g_tables.hasStreamInfo, index);
}

// ===========================================================================
// Requirements and readiness
// ===========================================================================

void DB_MarkEffectMaterials(const FxEffectDef* effect) {
  if (!effect || !effect->elemDefs) return;
  // The looping, one-shot and emission elements lie one after another in a single array, so the
  // sum covers them all. It is taken in 64 bits so that large counts cannot overflow it.
  const int64_t count = int64_t{effect->elemDefCountLooping} + effect->elemDefCountOneShot + effect->elemDefCountEmission;
  for (int64_t e = 0; e < count; ++e) {
    const FxElemDef& element = effect->elemDefs[e];
    const uint8_t type = element.elemType;
    if (type == FX_ELEM_TYPE_DECAL) {
      if (!element.markVisuals) continue;
      for (uint8_t v = 0; v < element.visualCount; ++v) {
        markMaterialUsedEverywhere(element.markVisuals[v].material);
        markMaterialUsedEverywhere(element.markVisuals[v].secondMaterial);
      }
      continue;
    }
    // Types 0 to 6 and 8 to 10 show a material, 7 a particle simulation
    // (whose material is its second pointer).
    const bool material = type <= FX_ELEM_TYPE_FLARE ||
                          (type >= FX_ELEM_TYPE_CLOUD && type <= FX_ELEM_TYPE_SPARK_FOUNTAIN);
    if (!material && type != FX_ELEM_TYPE_PARTICLE_SIM_ANIMATION) continue;
    // One visual sits in place; two or more are an array.
    const FxVisual* visuals = element.visualCount < 2 ? &element.visual : element.visualArray;
    if (!visuals) continue;
    // A count of 0 is treated like 1 and reads the visual in place. If its material is null, the
    // marking ignores it. With a count of 3 the array's three entries are read.
    const uint8_t n = element.visualCount < 2 ? 1 : element.visualCount;
    for (uint8_t v = 0; v < n; ++v) {
      if (material)
        markMaterialUsedEverywhere(visuals[v].material);
      else if (visuals[v].particleSim)
        markMaterialUsedEverywhere(visuals[v].particleSim->material);
    }
  }
}

void DB_BuildStreamRequirements() {
  // The resident bits are not among the sets cleared: they tell what has been loaded, which a new
  // calculation of the requirements does not change.
  std::memset(g_tables.required, 0, sizeof(g_tables.required));
  std::memset(g_tables.locked, 0, sizeof(g_tables.locked));
  std::memset(g_tables.levelComplete, 0, sizeof(g_tables.levelComplete));
  std::memset(g_tables.modelMark, 0, sizeof(g_tables.modelMark));
  std::memset(g_tables.streamable, 0, sizeof(g_tables.streamable));
  // A count above 0 stands for a material registered in that slot, so the record is used without a
  // null test. The three stages depend on their order: image kinds first, then the levels in use,
  // and last the runs, which read the finished required bits.
  for (uint32_t m = 0; m < STREAM_MAX_MATERIALS; ++m)
    if (g_tables.materials[m].imageCount)
      markMaterialImageParts(DB_GetMaterialAtIndex(m), g_tables.materials[m]);
  markRequiredMaterials();
  markRequiredImageParts();
  for (uint32_t m = 0; m < STREAM_MAX_MATERIALS; ++m)
    if (g_tables.materials[m].imageCount) buildMaterialLevelRuns(m, g_tables.materials[m]);
}

void DB_UpdateMaterialStreamReadiness() {
  // Built aside and stored a word at a time: a drawing thread reads each
  // word whole, never one cleared and not yet set again.
  uint32_t notReady[STREAM_MATERIAL_WORDS] = {};
  for (uint32_t m = 0; m < STREAM_MAX_MATERIALS; ++m) {
    // Only level 0 decides readiness. A material that streams nothing, or nothing at level 0, is
    // left out and so counts as ready.
    if (!DB_StreamBitTest(g_tables.streamable, m) || DB_StreamBitTest(g_tables.levelComplete[0], m)) continue;
    const MaterialStreamInfo& info = g_tables.materials[m];
    for (uint16_t i = 0; i < info.imageCount; ++i)
      if (!DB_StreamBitTest(g_tables.resident, DB_ImagePartSlot(info.images[i], 0))) {
        DB_StreamBitSet(notReady, m);
        break;
      }
  }
  // The release store makes the table writes done before it visible to a thread that loads the
  // word with acquire. The words are stored one by one, so a reader may see some from this update
  // and others from the last.
  for (uint32_t w = 0; w < STREAM_MATERIAL_WORDS; ++w) g_tables.notReady[w].store(notReady[w], std::memory_order_release);
}

bool DB_MaterialHasStreamedImages(const Material* material) {
  const uint32_t m = materialNumber(material);
  if (m >= STREAM_MAX_MATERIALS || !DB_StreamBitTest(g_tables.streamable, m)) return false;
  // The streamable bit has to be tested first. For a material without it, the level bits may still
  // be usage marks from the rebuild.
  for (int32_t level = 0; level < STREAM_PART_LEVELS; ++level)
    if (!DB_StreamBitTest(g_tables.levelComplete[level], m)) return true;
  return false;
}

bool DB_IsMaterialStreamPending(const Material* material) {
  const uint32_t m = materialNumber(material);
  return m < STREAM_MAX_MATERIALS && isPending(m);
}

// Asks for the materials of the object's first LODs and reports whether all of them are ready. It
// does not stop at the first one that is pending, so a single call puts in the request for every
// material. Without both model hooks it sees no models and returns true.
bool DB_ForceDObjMaterials(const DObj* dobj) {
  bool ready = true;
  const int32_t models = g_modelHooks.dobjModelCount && g_modelHooks.dobjModel ? g_modelHooks.dobjModelCount(dobj) : 0;
  for (int32_t i = 0; i < models; ++i) {
    const XModel* model = g_modelHooks.dobjModel(dobj, i);
    if (!model) continue;
    const uint32_t index = modelNumber(model);
    const bool hasLodDistance = index < STREAM_MAX_MODELS && g_tables.models[index].invLastLodDistance != 0.0f;
    // The first LOD's surfaces and their materials, read from the record.
    const int32_t count = model->lodInfo[0].numsurfs;
    // The handles of all LODs share one array, and surfIndex is where this LOD begins. With
    // surfIndex 4 and 3 surfaces, handles 4 to 6 are read.
    Material* const* materials = model->materialHandles ? model->materialHandles + model->lodInfo[0].surfIndex : nullptr;
    if (!materials) continue;
    // (Surfaces the DObj hides would be skipped here; the surface records
    // do not carry their bone masks in this build, so every surface counts.)
    for (int32_t s = 0; s < count; ++s) {
      const uint32_t m = materialNumber(materials[s]);
      if (m >= STREAM_MAX_MATERIALS) continue;
      if (hasLodDistance) {
        DB_StreamBitSet(g_tables.materialForced, m);
        g_tables.materialState[m].distance = 0.0f;
      }
      // The texel value is set to 0 even for models without a LOD distance; only the forced bit
      // and the material's distance depend on having one.
      g_tables.materialState[m].texelValue = 0.0f;
      if (isPending(m)) ready = false;
    }
  }
  return ready;
}

// The streaming state rebuilt for the loaded zones, and the scheduler's
// candidates for them.
void DB_StreamRebuild(bool /*transient*/) {
  // The lock is held until the end, so whoever else takes it never finds requirements, readiness
  // and candidates from different rebuilds. Readiness must follow the requirements, because it
  // reads the streamable and level bits they produce.
  DB_StreamLock();
  DBStreamSchedule* schedule = DB_GetStreamSchedule();
  std::memset(schedule->queued, 0, sizeof(schedule->queued));
  DB_BuildStreamRequirements();
  DB_UpdateMaterialStreamReadiness();
  DB_StreamBuildCandidates();
  DB_StreamClearPendingUpdates();
  DB_StreamUnlock();
}
