// The asset type table and the header pools behind it. One row per type
// holds the type's facts and operations; the pools' storage is one static
// arena carved from the same rows at compile time, so a type's pool size is
// written once.
#include "database/db_asset_types.h"

#include <array>
#include <cstring>

#include "core/error.h"
#include "core/text/com_string.h"
#include "database/db_owner_hooks.h"
#include "database/db_zone.h"
#include "database/db_stream_info.h"
#include "database/records/db_records.h"
#include "effects/fx_defs.h"
#include "renderer/r_public.h"

namespace {

// ======== per-type operations ========

// A pool hands out the records it got back (the free list runs through
// their first 8 bytes, last freed first) before any it never handed out,
// which go in index order: the order a list threaded through every record
// at start-up would give, without writing to each record (pools are large
// and most of their pages are never needed).
void*& nextFree(void* record) { return *static_cast<void**>(record); }

// Relies on DB_InitAssetPools having set recordSize and records beforehand. Touches no record:
// with freeHead null and neverUsed zero, the whole pool counts as never handed out. For images the
// answer is 104 * 10624 = 1,104,896 bytes.
uint64_t initPool(XAssetPool* pool, uint32_t count) {
  pool->count = count;
  pool->freeHead = nullptr;
  pool->neverUsed = 0;
  return uint64_t{count} * pool->recordSize;
}

// After records 0, 1 and 2 are handed out and 0 and then 1 come back, the next three calls give 1,
// 0 and 3. A record is handed out with whatever bytes it holds; a reused one still has the old
// link in its first 8 bytes, so the caller must fill the header.
void* allocGeneral(XAssetPool* pool) {
  if (void* record = pool->freeHead) {
    pool->freeHead = nextFree(record);
    return record;
  }
  // Reached once the free list is empty. A pool set up with a count of zero answers null from the
  // first call.
  if (pool->neverUsed >= pool->count) return nullptr;
  return pool->records + uint64_t{pool->neverUsed++} * pool->recordSize;
}

// The sort is invalidated before the attempt, so this happens even when the pool turns out to be
// exhausted.
void* allocMaterial(XAssetPool* pool) {
  R_InvalidateMaterialSort();
  return allocGeneral(pool);
}

// Keeps no record of use: a second allocation returns the same memory as the first, and whatever
// is loaded there replaces the earlier contents.
void* allocSingle(XAssetPool* pool) { return pool->records; }

// The link overwrites the header's first 8 bytes, which for the types with name offset 0 is the
// name pointer. Anything that still reads the header must therefore run before this. The header
// must be a record of this pool that is currently handed out.
void freeGeneral(XAssetPool* pool, XAssetType, void* header, uint16_t) {
  nextFree(header) = pool->freeHead;
  pool->freeHead = header;
}

// The streaming removal gets the header while it is still whole; freeGeneral would already have
// put the free list link over its first 8 bytes.
void freeXModel(XAssetPool* pool, XAssetType type, void* header, uint16_t zone) {
  DB_ModelStreamRemove(static_cast<XModel*>(header));
  freeGeneral(pool, type, header, zone);
}

// As with models, both notifications come before the record joins the free list, so
// DB_MaterialStreamRemove sees the material's own bytes.
void freeMaterial(XAssetPool* pool, XAssetType type, void* header, uint16_t zone) {
  R_InvalidateMaterialSort();
  DB_MaterialStreamRemove(static_cast<Material*>(header));
  freeGeneral(pool, type, header, zone);
}

void freeImage(XAssetPool* pool, XAssetType type, void* header, uint16_t zone) {
  DB_ImageStreamRemove(static_cast<GfxImage*>(header));
  freeGeneral(pool, type, header, zone);
}

// There is nothing to give back: the pool's count and neverUsed both stay 1, and allocSingle keeps
// returning the record.
void freeSingle(XAssetPool*, XAssetType, void*, uint16_t) {}

// The streaming code's answer is passed on unchanged, so it decides whether the plain byte copy
// follows.
int32_t copyXModel(void* incoming, void* live, int32_t mode) {
  return DB_ModelStreamCopy(static_cast<XModel*>(incoming), static_cast<XModel*>(live), mode);
}
int32_t copyMaterial(void* incoming, void* live, int32_t mode) {
  return DB_MaterialStreamCopy(static_cast<Material*>(incoming), static_cast<Material*>(live), mode);
}
int32_t copyImage(void* incoming, void* live, int32_t mode) {
  return DB_ImageStreamCopy(static_cast<GfxImage*>(incoming), static_cast<GfxImage*>(live), mode);
}
// Sounds and weapons need nothing but the plain copy; having a hook still
// matters: without one, restoring an older copy releases the live header.
int32_t copyPlain(void*, void*, int32_t) { return 1; }

void postLoadXModel(void* header, bool isNew) { DB_ModelStreamPostLoad(static_cast<XModel*>(header), isNew); }
void postLoadMaterial(void* header, bool isNew) {
  DB_MaterialStreamPostLoad(static_cast<Material*>(header), isNew);
}
void postLoadImage(void* header, bool) { DB_ImageStreamPostLoad(static_cast<GfxImage*>(header)); }
// An effect's element records and visual arrays sit 4-aligned in the zone
// though they hold pointers: the effects read aligned copies instead, which
// the zone's unload frees. Without memory for them the zone's own records
// stay in use.
void postLoadEffect(void* header, bool) {
  // The copies are tied to whichever zone is current at this moment, so the hook has to run while
  // the zone that brought the effect is still the current one.
  FX_CopyEffectDefAligned(static_cast<FxEffectDef*>(header), DB_GetCurrentZoneIndex());
}

// Model surfaces: the surface array and its count, and the surface record's
// size, as the model surface records lay them out.
constexpr size_t XMODELSURFS_SURFACES_OFFSET = 0x08;
// Read as 16 bits by releaseXModelSurfs.
constexpr size_t XMODELSURFS_COUNT_OFFSET = 0x10;
// The stride through the surface array: surface 3 starts at byte 3 * 264 = 792. It has to match
// the real record size, or every surface after the first is addressed wrongly.
constexpr size_t XSURFACE_SIZE = 264;
// The pointer com_map headers drop when released.
constexpr size_t COMMAP_RELEASED_POINTER_OFFSET = 8;

void releaseXModel(void* header) { DB_ModelStreamUnload(static_cast<XModel*>(header)); }

// An animation going away leaves the registered scripted animations.
void releaseXAnim(void* header) {
  // The hook may be unset, in which case there is nothing to unregister.
  if (const auto unregisterParts = DB_GetScriptedAnimHooks().unregisterParts) unregisterParts(static_cast<XAnim*>(header));
}

// Reads the two members through memcpy at fixed offsets, so the header's struct need not be known
// here. It releases the buffers of each surface but leaves the surface records and the header as
// they are.
void releaseXModelSurfs(void* header) {
  const uint8_t* h = static_cast<const uint8_t*>(header);
  uint8_t* surfaces;
  uint16_t count;
  std::memcpy(&surfaces, h + XMODELSURFS_SURFACES_OFFSET, sizeof(surfaces));
  std::memcpy(&count, h + XMODELSURFS_COUNT_OFFSET, sizeof(count));
  // A null array ends the work whatever the count says.
  if (!surfaces) return;
  for (uint16_t i = 0; i < count; ++i)
    R_ReleaseSurfaceBuffers(reinterpret_cast<XSurface*>(surfaces + size_t{i} * XSURFACE_SIZE));
}

void releaseMaterial(void* header) { R_ReleaseMaterialConstantBuffers(static_cast<Material*>(header)); }
void releaseShader(void* header) { R_ReleaseShader(header); }
void releaseVertexDecl(void* header) { R_ReleaseVertexDecl(static_cast<VertexDecl*>(header)); }

void releaseImage(void* header) {
  R_ReleaseTexture(static_cast<GfxImage*>(header));
  DB_ReleaseStreamedImage(static_cast<GfxImage*>(header));
}

// The two hooks are independent: either may be unset without stopping the other.
void releaseColMap(void* header) {
  if (const auto clearMap = DB_GetCollisionHooks().clearMap) clearMap(static_cast<ColMap*>(header));
  if (const auto clearTables = DB_GetScriptableHooks().clearRuntimeTables) clearTables();
}

// Only bytes 8 to 15 are cleared. The name pointer at offset 0 stays, so the header can still be
// asked for its name afterwards.
void releaseComMap(void* header) {
  void* const none = nullptr;
  std::memcpy(static_cast<uint8_t*>(header) + COMMAP_RELEASED_POINTER_OFFSET, &none, sizeof(none));
}

void releaseGfxMap(void* header) { R_ReleaseWorldResources(static_cast<GfxMap*>(header)); }

// Lua files own nothing that outlives their zone's memory.
void releaseLuaFile(void*) {}

// ======== the table ========

constexpr XAssetTypeInfo row(XAssetType type, const char* name, uint32_t headerSize, uint32_t poolSize,
                             const char* defaultName, int32_t nameOffset) {
  // Value initialisation leaves copy, postLoad, release and walk null. The with... helpers fill in
  // the first three where a type needs them; a null walk makes DB_InitAssetPools ask for the
  // described walker instead.
  XAssetTypeInfo r{};
  r.type = type;
  r.name = name;
  r.headerSize = headerSize;
  r.poolSize = poolSize;
  r.defaultName = defaultName;
  r.nameOffset = nameOffset;
  r.recordAlign = 8;
  r.poolKind = XASSET_POOL_GENERAL;
  r.walkKind = XASSET_WALK_RECORD;
  r.poolInit = initPool;
  r.allocate = allocGeneral;
  r.free = freeGeneral;
  return r;
}

// Changes only the storage side of a finished row, so a release hook can be added around it.
// poolInit becomes null because DB_InitAssetPools sets the counts of a single record itself.
constexpr XAssetTypeInfo single(XAssetTypeInfo r) {
  r.poolKind = XASSET_POOL_SINGLE;
  r.poolInit = nullptr;
  r.allocate = allocSingle;
  r.free = freeSingle;
  return r;
}

// Types with neither a loader nor pool functions; the walk passes over them.
constexpr XAssetTypeInfo none(XAssetType type, const char* name) {
  XAssetTypeInfo r{};
  r.type = type;
  r.name = name;
  r.defaultName = nullptr;
  // A negative offset makes the header name getter answer "" and the setter do nothing. The null
  // allocate and free left by value initialisation likewise make allocation answer null and
  // freeing a no-op.
  r.nameOffset = -1;
  r.recordAlign = 8;
  // The pool and walk kinds must be set explicitly: their zero values mean a general pool and a
  // record walk.
  r.poolKind = XASSET_POOL_NONE;
  r.walkKind = XASSET_WALK_NONE;
  return r;
}

// This and the helpers below take the row by value and return the changed copy, which lets them
// nest inside the constant table.
constexpr XAssetTypeInfo withCopy(XAssetTypeInfo r, XAssetCopyHook copy) {
  r.copy = copy;
  return r;
}
constexpr XAssetTypeInfo withPostLoad(XAssetTypeInfo r, XAssetPostLoadHook postLoad) {
  r.postLoad = postLoad;
  return r;
}
constexpr XAssetTypeInfo withRelease(XAssetTypeInfo r, XAssetReleaseHook release) {
  r.release = release;
  return r;
}
// poolKind and poolInit are kept, so the replacement functions still work on a pool prepared by
// initPool. A type that needs only its own freer passes allocGeneral again.
constexpr XAssetTypeInfo withPool(XAssetTypeInfo r, XAssetAllocator allocate, XAssetFreer free) {
  r.allocate = allocate;
  r.free = free;
  return r;
}
// Moves nothing by itself: the value is a demand that recordsFitArenaAlignment checks at compile
// time. Vector fields meet it because their 48-byte header is a multiple of 16.
constexpr XAssetTypeInfo aligned(XAssetTypeInfo r, uint32_t align) {
  r.recordAlign = align;
  return r;
}

// Types whose records reference other assets or hold script strings get
// their record walkers from their record descriptions (records/*.rec);
// until a type is described its walk is the mark of the asset itself.
constexpr XAssetTypeInfo ASSET_TYPES[ASSET_TYPE_COUNT] = {
    row(ASSET_TYPE_PHYSPRESET, "physpreset", 96, 128, "default", 0),
    row(ASSET_TYPE_PHYS_COLLMAP, "phys_collmap", 88, 1024, "void", 0),
    row(ASSET_TYPE_PHYSWATERPRESET, "physwaterpreset", 128, 16, "water_default", 0),
    single(row(ASSET_TYPE_PHYS_WORLDMAP, "phys_worldmap", 56, 1, "", 0)),
    row(ASSET_TYPE_PHYSCONSTRAINT, "physconstraint", 40, 128, "ballandsocket", 0),
    withRelease(row(ASSET_TYPE_XANIM, "xanim", 216, 5000, "void", 0), releaseXAnim),
    withRelease(row(ASSET_TYPE_XMODELSURFS, "xmodelsurfs", 56, 5248, "fx100", 0), releaseXModelSurfs),
    withRelease(withPostLoad(withCopy(withPool(row(ASSET_TYPE_XMODEL, "xmodel", 680, 2560, "void", 0), allocGeneral,
                                               freeXModel),
                                      copyXModel),
                             postLoadXModel),
                releaseXModel),
    withRelease(withPostLoad(withCopy(withPool(row(ASSET_TYPE_MATERIAL, "material", 480, 9856, "$default", 0),
                                               allocMaterial, freeMaterial),
                                      copyMaterial),
                             postLoadMaterial),
                releaseMaterial),
    withRelease(row(ASSET_TYPE_COMPUTESHADER, "computeshader", 32, 256, "nodefault", 0), releaseShader),
    withRelease(row(ASSET_TYPE_VERTEXSHADER, "vertexshader", 32, 49152, "transform_only.hlsl", 0), releaseShader),
    withRelease(row(ASSET_TYPE_HULLSHADER, "hullshader", 32, 12288, "nodefault", 0), releaseShader),
    withRelease(row(ASSET_TYPE_DOMAINSHADER, "domainshader", 32, 12288, "nodefault", 0), releaseShader),
    withRelease(row(ASSET_TYPE_PIXELSHADER, "pixelshader", 32, 72864, "default.hlsl", 0), releaseShader),
    withRelease(row(ASSET_TYPE_VERTEXDECL, "vertexdecl", 352, 512, "pp.7", 0), releaseVertexDecl),
    row(ASSET_TYPE_TECHSET, "techset", 1456, 2304, "default", 0),
    withRelease(withPostLoad(withCopy(withPool(row(ASSET_TYPE_IMAGE, "image", 104, 10624, "$white", 96),
                                               allocGeneral, freeImage),
                                      copyImage),
                             postLoadImage),
                releaseImage),
    withCopy(row(ASSET_TYPE_SOUND, "sound", 32, 16000, "null", 0), copyPlain),
    row(ASSET_TYPE_SOUNDSUBMIX, "soundsubmix", 24, 256, "default", 0),
    row(ASSET_TYPE_SNDCURVE, "sndcurve", 152, 64, "default", 8),
    row(ASSET_TYPE_LPFCURVE, "lpfcurve", 152, 64, "$default", 8),
    row(ASSET_TYPE_REVERBSENDCURVE, "reverbsendcurve", 152, 64, "$default", 8),
    row(ASSET_TYPE_SNDCONTEXT, "sndcontext", 16, 64, "$default", 0),
    row(ASSET_TYPE_LOADED_SOUND, "loaded_sound", 64, 7000, "code/default", 0),
    withRelease(single(row(ASSET_TYPE_COL_MAP_SP, "col_map_sp", 640, 1, "", 0)), releaseColMap),
    withRelease(single(row(ASSET_TYPE_COM_MAP, "com_map", 40, 1, "", 0)), releaseComMap),
    single(row(ASSET_TYPE_GLASS_MAP, "glass_map", 16, 1, "", 0)),
    single(row(ASSET_TYPE_AIPATHS, "aipaths", 408, 1, "", 0)),
    single(row(ASSET_TYPE_VEHICLE_TRACK, "vehicle_track", 24, 1, "", 0)),
    row(ASSET_TYPE_MAP_ENTS, "map_ents", 288, 2, "", 0),
    single(row(ASSET_TYPE_FX_MAP, "fx_map", 176, 1, "", 0)),
    withRelease(single(row(ASSET_TYPE_GFX_MAP, "gfx_map", 2800, 1, "", 0)), releaseGfxMap),
    row(ASSET_TYPE_LIGHTDEF, "lightdef", 48, 32, "light_dynamic", 0),
    none(ASSET_TYPE_UI_MAP, "ui_map"),
    row(ASSET_TYPE_FONT, "font", 40, 24, "fonts/consolefont", 0),
    row(ASSET_TYPE_MENUFILE, "menufile", 24, 128, "ui/default.menu", 0),
    withCopy(row(ASSET_TYPE_MENU, "menu", 200, 400, "default_menu", 8), DB_MenuCopy),
    row(ASSET_TYPE_ANIMCLASS, "animclass", 88, 0, "default_anim", 0),
    row(ASSET_TYPE_LOCALIZE, "localize", 16, 10700, "CGAME_UNKNOWN", 8),
    row(ASSET_TYPE_ATTACHMENT, "attachment", 120, 128, "defaultattachment", 0),
    withCopy(row(ASSET_TYPE_WEAPON, "weapon", 3560, 360, "defaultweapon", 0), copyPlain),
    row(ASSET_TYPE_SNDDRIVERGLOBALS, "snddriverglobals", 32, 1, "", 0),
    withPostLoad(row(ASSET_TYPE_FX, "fx", 64, 2048, "vfx/code/missing_fx_vizu", 0), postLoadEffect),
    row(ASSET_TYPE_IMPACTFX, "impactfx", 16, 4, "default", 0),
    row(ASSET_TYPE_SURFACEFX, "surfacefx", 16, 6, "default", 0),
    none(ASSET_TYPE_AITYPE, "aitype"),
    none(ASSET_TYPE_MPTYPE, "mptype"),
    none(ASSET_TYPE_CHARACTER, "character"),
    none(ASSET_TYPE_XMODELALIAS, "xmodelalias"),
    row(ASSET_TYPE_RAWFILE, "rawfile", 24, 1024, "codescripts/$default", 0),
    row(ASSET_TYPE_SCRIPTFILE, "scriptfile", 40, 768, "$default", 0),
    row(ASSET_TYPE_STRINGTABLE, "stringtable", 24, 400, "mp/defaultStringTable.csv", 0),
    row(ASSET_TYPE_LEADERBOARDDEF, "leaderboarddef", 40, 128, "DEFAULT_LB", 0),
    row(ASSET_TYPE_STRUCTUREDDATADEF, "structureddatadef", 24, 24, "mp/defaultStructuredData.def", 0),
    row(ASSET_TYPE_TRACER, "tracer", 128, 32, "defaulttracer", 0),
    row(ASSET_TYPE_VEHICLE, "vehicle", 2256, 128, "defaultvehicle", 0),
    row(ASSET_TYPE_ADDON_MAP_ENTS, "addon_map_ents", 136, 1, "", 0),
    // Loaded but never added to the database, and never marked by a walk.
    [] {
      // Unlike a none() row this keeps the header size and name offset, so the header's name can
      // still be read and set. Without pool storage or an allocator, DB_AllocAssetHeaderOfType
      // answers null for it.
      XAssetTypeInfo r = row(ASSET_TYPE_NETCONSTSTRINGS, "netconststrings", 32, 0, "void", 0);
      r.poolKind = XASSET_POOL_NONE;
      r.walkKind = XASSET_WALK_UNMARKED;
      r.poolInit = nullptr;
      r.allocate = nullptr;
      r.free = nullptr;
      return r;
    }(),
    row(ASSET_TYPE_REVERBPRESET, "reverbpreset", 72, 64, "default", 0),
    withRelease(row(ASSET_TYPE_LUAFILE, "luafile", 24, 384, "ui/lui/default.lua", 0), releaseLuaFile),
    row(ASSET_TYPE_SCRIPTABLE, "scriptable", 64, 128, "default", 0),
    row(ASSET_TYPE_EQUIPSNDTABLE, "equipsndtable", 88, 1, "default", 0),
    aligned(row(ASSET_TYPE_VECTORFIELD, "vectorfield", 48, 128, "vectorfields/test", 0), 16),
    row(ASSET_TYPE_DOPPLERPRESET, "dopplerpreset", 32, 64, "default", 0),
    row(ASSET_TYPE_PARTICLESIMANIMATION, "particlesimanimation", 96, 32, "default", 0),
    row(ASSET_TYPE_LASER, "laser", 152, 32, "defaultlaser", 0),
    row(ASSET_TYPE_SKELETONSCRIPT, "skeletonscript", 64, 16, "defaultSkeletonScript", 0),
    row(ASSET_TYPE_CLUT, "clut", 32, 32, "clut_identity", 24),
};

// The rest of the code indexes the table directly by type number. A row left out shifts the later
// ones down, and the zeroed row at the end then has type 0 instead of 67, so the check fails.
constexpr bool rowsAreInTypeOrder() {
  for (uint32_t i = 0; i < ASSET_TYPE_COUNT; ++i)
    if (ASSET_TYPES[i].type != i) return false;
  return true;
}
static_assert(rowsAreInTypeOrder(), "each row sits at its type number");

constexpr bool headersHoldTheirNames() {
  for (const XAssetTypeInfo& r : ASSET_TYPES) {
    // Rows without a name have header size zero and nothing to check.
    if (r.nameOffset < 0) continue;
    if (r.headerSize % 8 != 0) return false;  // records keep pointers aligned
    // The whole pointer must fit, not just its first byte. Images are the tight case: 96 + 8
    // equals their header size of 104.
    if (static_cast<uint32_t>(r.nameOffset) + sizeof(void*) > r.headerSize) return false;
  }
  return true;
}
static_assert(headersHoldTheirNames(), "the name pointer lies inside an 8-aligned header");

// Takes the field as a member pointer so that one loop serves both limits. It asks for equality,
// so a constant that has become too large fails as well as one that is too small; changing the
// biggest header or pool means changing its constant too.
constexpr bool largestIs(uint32_t XAssetTypeInfo::*field, uint32_t limit) {
  uint32_t largest = 0;
  for (const XAssetTypeInfo& r : ASSET_TYPES)
    if (r.*field > largest) largest = r.*field;
  return largest == limit;
}
static_assert(largestIs(&XAssetTypeInfo::headerSize, XASSET_MAX_HEADER_SIZE), "the largest header");
static_assert(largestIs(&XAssetTypeInfo::poolSize, XASSET_MAX_POOL_SIZE), "the largest pool");

// ======== pool storage ========

constexpr uint64_t poolBytes(const XAssetTypeInfo& r) {
  // A single pool takes one header whatever its poolSize says. The general product is widened to
  // 64 bits before multiplying.
  switch (r.poolKind) {
    case XASSET_POOL_NONE: return 0;
    case XASSET_POOL_SINGLE: return r.headerSize;
    case XASSET_POOL_GENERAL: return uint64_t{r.headerSize} * r.poolSize;
  }
  // The three kinds all return above; this only gives the function an answer for a value outside
  // the enumeration.
  return 0;
}

// Must be at least the strictest recordAlign in the table, which is the 16 of vector fields.
constexpr uint64_t ARENA_ALIGN = 16;
static_assert(ARENA_ALIGN % alignof(void*) == 0);

// Start offset of each type's pool, plus one last entry for the total size. For example,
// phys_worldmap starts at 104448 and takes 56 bytes, ending at 104504; rounding up to 16 puts
// physconstraint at 104512.
constexpr std::array<uint64_t, ASSET_TYPE_COUNT + 1> POOL_OFFSETS = [] {
  std::array<uint64_t, ASSET_TYPE_COUNT + 1> offsets{};
  uint64_t at = 0;
  for (uint32_t i = 0; i < ASSET_TYPE_COUNT; ++i) {
    at = (at + ARENA_ALIGN - 1) / ARENA_ALIGN * ARENA_ALIGN;
    // A type without storage gets an offset too, the same as that of the type after it. Whether a
    // pool exists is therefore told by poolBytes, not by the offset.
    offsets[i] = at;
    at += poolBytes(ASSET_TYPES[i]);
  }
  offsets[ASSET_TYPE_COUNT] = at;
  return offsets;
}();

// The arena and every pool start are 16-aligned, so a header size that is a multiple of
// recordAlign keeps record after record aligned. Zero-sized headers pass.
constexpr bool recordsFitArenaAlignment() {
  for (const XAssetTypeInfo& r : ASSET_TYPES)
    if (r.recordAlign > ARENA_ALIGN || r.headerSize % r.recordAlign != 0) return false;
  return true;
}
static_assert(recordsFitArenaAlignment(), "every record of a pool keeps its alignment");

// Static storage starts out as zeros, but DB_InitAssetPools does not clear it again: after a
// second set-up the records still hold their earlier bytes.
alignas(ARENA_ALIGN) uint8_t g_poolArena[POOL_OFFSETS[ASSET_TYPE_COUNT]];

// The run-time half of the table, indexed by type like the constant rows and filled by
// DB_InitAssetPools. Before that the records pointers are null, and allocation answers null.
struct TypeTableState {
  XAssetPool pools[ASSET_TYPE_COUNT];
  // Null means that the default name in the type's row applies.
  const char* defaultNames[ASSET_TYPE_COUNT];
  XAssetRecordWalker walkers[ASSET_TYPE_COUNT];
};
TypeTableState g_types;

// Does no range check: callers run checkType first or require a valid type from their own caller.
const XAssetTypeInfo& info(XAssetType type) { return ASSET_TYPES[type]; }

// The callers index the tables straight after this, so they count on the fatal error not
// returning.
void checkType(uint32_t type, const char* who) {
  if (type >= ASSET_TYPE_COUNT) Com_Error(ERR_FATAL, "\x1f" "%s: bad asset type %u", who, type);
}

// Rounds down, so a pointer into the middle of a record gives that record: byte 250 of the image
// pool is 250 / 104 = 2. Null, a pool without storage and an address below the pool all give 0,
// which is also the first record's index, so callers that care must test for null themselves. The
// header must come from this type's pool for the answer to mean anything.
uint32_t indexInPool(XAssetType type, const void* header) {
  const XAssetPool& pool = g_types.pools[type];
  const uint8_t* p = static_cast<const uint8_t*>(header);
  if (!p || !pool.records || p < pool.records) return 0;
  return static_cast<uint32_t>(static_cast<uint64_t>(p - pool.records) / pool.recordSize);
}

// Bounded by the pool's count, not by what is in use: a free or never used record is returned as
// well.
void* atIndex(XAssetType type, uint32_t index) {
  const XAssetPool& pool = g_types.pools[type];
  if (!pool.records || index >= pool.count) return nullptr;
  return pool.records + uint64_t{index} * pool.recordSize;
}

}  // namespace

// ===========================================================================
// Type facts
// ===========================================================================

const XAssetTypeInfo& DB_GetAssetTypeInfo(XAssetType type) {
  checkType(type, "DB_GetAssetTypeInfo");
  return info(type);
}

bool DB_IsValidAssetType(uint32_t type) { return type < ASSET_TYPE_COUNT; }

// Answers "" for a bad number instead of raising the fatal error that DB_GetAssetTypeInfo would.
const char* DB_GetXAssetTypeName(uint32_t type) { return type < ASSET_TYPE_COUNT ? ASSET_TYPES[type].name : ""; }

// Compares case-sensitively, row by row, including the types that have no pool.
int32_t DB_GetXAssetTypeByName(const char* name) {
  if (!name) return -1;
  for (uint32_t i = 0; i < ASSET_TYPE_COUNT; ++i)
    if (!std::strcmp(ASSET_TYPES[i].name, name)) return static_cast<int32_t>(i);
  return -1;
}

uint32_t DB_GetAssetTypeSize(XAssetType type) { return DB_GetAssetTypeInfo(type).headerSize; }
uint32_t DB_GetAssetPoolSize(XAssetType type) { return DB_GetAssetTypeInfo(type).poolSize; }

const char* DB_GetDefaultAssetName(XAssetType type) {
  checkType(type, "DB_GetDefaultAssetName");
  // Still null for the types whose row has no default and for which none was set.
  return g_types.defaultNames[type] ? g_types.defaultNames[type] : info(type).defaultName;
}

// Only the pointer is kept, so the text must stay valid for as long as the name is set. Passing
// null brings back the row's name, and so does the next DB_InitAssetPools.
void DB_SetDefaultAssetName(XAssetType type, const char* name) {
  checkType(type, "DB_SetDefaultAssetName");
  g_types.defaultNames[type] = name;
}

const char* DB_GetXAssetHeaderName(XAssetType type, const void* header) {
  // The type is not checked here and must be below ASSET_TYPE_COUNT.
  const int32_t offset = info(type).nameOffset;
  if (!header || offset < 0) return "";
  const char* name;
  std::memcpy(&name, static_cast<const uint8_t*>(header) + offset, sizeof(name));
  // Callers get a string in every case, so they can compare names without testing for null.
  return name ? name : "";
}

// Stores the pointer, not the text; the name must live as long as the header refers to it.
void DB_SetXAssetHeaderName(XAssetType type, void* header, const char* name) {
  const int32_t offset = info(type).nameOffset;
  if (!header || offset < 0) return;
  std::memcpy(static_cast<uint8_t*>(header) + offset, &name, sizeof(name));
}

// ===========================================================================
// Pools
// ===========================================================================

void DB_InitAssetPools() {
  // A full reset: default names and test walkers are dropped, and records handed out earlier will
  // be handed out again, so no old header may still be in use.
  for (uint32_t i = 0; i < ASSET_TYPE_COUNT; ++i) {
    const XAssetTypeInfo& r = ASSET_TYPES[i];
    XAssetPool& pool = g_types.pools[i];
    pool = XAssetPool{};
    // Set before poolInit runs, which multiplies by it, and set even for types without storage.
    pool.recordSize = r.headerSize;
    g_types.defaultNames[i] = nullptr;
    // A walker named in the row wins over the described one.
    g_types.walkers[i] = r.walk ? r.walk : DB_GetDescribedRecordWalker(r.type);
    // records stays null for these types, including animclass, whose general pool has size zero.
    // DB_AllocAssetHeaderOfType tests for exactly that.
    if (!poolBytes(r)) continue;
    pool.records = g_poolArena + POOL_OFFSETS[i];
    if (r.poolKind == XASSET_POOL_SINGLE) {
      // The one record is always the type's; it is never free.
      pool.count = pool.neverUsed = 1;
      // With count and neverUsed equal and an empty free list, DB_GetAssetPoolFreeCount answers 0
      // for such a type.
      continue;
    }
    if (r.poolInit) r.poolInit(&pool, r.poolSize);
  }

  // The renderer's own materials take the first pool positions for good.
  XAssetPool& materials = g_types.pools[ASSET_TYPE_MATERIAL];
  // On the fresh pool these calls take positions 0 to 511, leaving 9856 - 512 = 9344 for loaded
  // materials. The pointers are dropped, so nothing here can free them. Calling allocGeneral
  // directly skips the sort invalidation in allocMaterial.
  for (uint32_t i = 0; i < DB_RESERVED_MATERIAL_COUNT; ++i) {
    if (!allocGeneral(&materials)) {
      // The literal is split on purpose: a hex escape takes in every hex digit that follows, so
      // "\x1fE" would swallow the E of "Exceeded".
      Com_Error(ERR_FATAL, "\x1f" "Exceeded limit of %d '%s' assets.",
                static_cast<int>(info(ASSET_TYPE_MATERIAL).poolSize), info(ASSET_TYPE_MATERIAL).name);
    }
  }
}

XAssetPool* DB_GetAssetPool(XAssetType type) {
  checkType(type, "DB_GetAssetPool");
  return &g_types.pools[type];
}

void* DB_AllocAssetHeaderOfType(XAssetType type) {
  checkType(type, "DB_AllocAssetHeaderOfType");
  XAssetPool& pool = g_types.pools[type];
  // Covers the types without an allocator as well as general pools of size zero.
  if (!info(type).allocate || !pool.records) return nullptr;
  return info(type).allocate(&pool);
}

void DB_FreeAssetHeaderOfType(XAssetType type, void* header, uint16_t zoneIndex) {
  checkType(type, "DB_FreeAssetHeaderOfType");
  // A null header or a type without a freer is silently ignored.
  if (!header || !info(type).free) return;
  info(type).free(&g_types.pools[type], type, header, zoneIndex);
}

uint32_t DB_GetAssetPoolFreeCount(XAssetType type) {
  checkType(type, "DB_GetAssetPoolFreeCount");
  const XAssetPool& pool = g_types.pools[type];
  // Records never handed out, plus those on the free list. A pool of 128 with 10 handed out and 3
  // of them given back has 118 + 3 = 121 free. The list is walked link by link, so the cost grows
  // with the number of freed records.
  uint32_t n = pool.count - pool.neverUsed;
  for (void* p = pool.freeHead; p; p = nextFree(p)) ++n;
  return n;
}

GfxImage* DB_GetImageAtIndex(uint32_t index) { return static_cast<GfxImage*>(atIndex(ASSET_TYPE_IMAGE, index)); }
// The inverse of DB_GetImageAtIndex for an image in the pool; null gives 0.
uint32_t DB_GetImageIndex(const GfxImage* image) { return indexInPool(ASSET_TYPE_IMAGE, image); }
Material* DB_GetMaterialAtIndex(uint32_t index) {
  return static_cast<Material*>(atIndex(ASSET_TYPE_MATERIAL, index));
}
uint32_t DB_GetMaterialIndex(const Material* material) { return indexInPool(ASSET_TYPE_MATERIAL, material); }
uint32_t DB_GetXModelIndex(const XModel* model) { return indexInPool(ASSET_TYPE_XMODEL, model); }

// ===========================================================================
// Menus
// ===========================================================================

namespace {
// Run-time members of menu records that survive a reload.
constexpr size_t MENU_WINDOW_POINTER_OFFSET = 0;
// Counted from the start of the window record that the menu points to, not from the menu itself.
constexpr size_t MENU_WINDOW_STATE_OFFSET = 168;
// In the menu record itself.
constexpr size_t MENU_STATE_OFFSET = 88;
constexpr size_t MENU_ITEM_COUNT_OFFSET = 184;
constexpr size_t MENU_ITEMS_OFFSET = 192;
// Within each item record reached through the menu's item array.
constexpr size_t MENU_ITEM_STATE_OFFSET = 80;

// Copies bytes, so the address needs no particular alignment and the record's struct need not be
// known. T must be trivially copyable and exactly as wide as the stored member.
template <typename T>
T readAt(const void* base, size_t offset) {
  T value;
  std::memcpy(&value, static_cast<const uint8_t*>(base) + offset, sizeof(T));
  return value;
}
// The number of bytes written follows from the type of value, so callers pass a uint32_t to change
// just 4 bytes.
template <typename T>
void writeAt(void* base, size_t offset, T value) {
  std::memcpy(static_cast<uint8_t*>(base) + offset, &value, sizeof(T));
}
}  // namespace

// Values flow from live to incoming, against the direction of the copy that follows: the incoming
// bytes are about to replace the live ones, so what should survive has to be in them first.
int32_t DB_MenuCopy(void* incoming, void* live, int32_t mode) {
  // The modes that involve a default carry no state over, and neither does a missing record.
  if (mode == XASSET_COPY_DEFAULT_INTO_UNLOADED || mode == XASSET_COPY_OVERRIDE_INTO_DEFAULT ||
      mode == XASSET_COPY_DEFAULT_INTO_NEW || !incoming || !live)
    return 1;
  void* incomingWindow = readAt<void*>(incoming, MENU_WINDOW_POINTER_OFFSET);
  const void* liveWindow = readAt<void*>(live, MENU_WINDOW_POINTER_OFFSET);
  // The window is a separate record, so the header copy brings only the pointer to it. Its state
  // has to be written into the incoming window, which the live header will point to afterwards.
  if (incomingWindow && liveWindow)
    writeAt(incomingWindow, MENU_WINDOW_STATE_OFFSET, readAt<uint32_t>(liveWindow, MENU_WINDOW_STATE_OFFSET));
  writeAt(incoming, MENU_STATE_OFFSET, readAt<uint32_t>(live, MENU_STATE_OFFSET));

  const int32_t incomingCount = readAt<int32_t>(incoming, MENU_ITEM_COUNT_OFFSET);
  const int32_t liveCount = readAt<int32_t>(live, MENU_ITEM_COUNT_OFFSET);
  void* const* incomingItems = readAt<void* const*>(incoming, MENU_ITEMS_OFFSET);
  void* const* liveItems = readAt<void* const*>(live, MENU_ITEMS_OFFSET);
  // With 5 live items and 3 incoming ones, 3 are matched. The counts are signed, so a zero or
  // negative one means no pass through the loop.
  const int32_t count = incomingCount < liveCount ? incomingCount : liveCount;
  // The menu's and window's state has already been carried over at this point.
  if (!incomingItems || !liveItems) return 1;
  // Items are paired by position alone, so state ends up on a different item if the new menu
  // orders its items differently.
  for (int32_t i = 0; i < count; ++i) {
    if (!incomingItems[i] || !liveItems[i]) continue;
    writeAt(incomingItems[i], MENU_ITEM_STATE_OFFSET, readAt<uint32_t>(liveItems[i], MENU_ITEM_STATE_OFFSET));
  }
  return 1;
}

// ===========================================================================
// Test hooks
// ===========================================================================

void DB_SetRecordWalkerForTest(XAssetType type, XAssetRecordWalker walker) {
  checkType(type, "DB_SetRecordWalkerForTest");
  // The same order of choice as in DB_InitAssetPools, with the test's walker put first; null
  // therefore restores what the set-up had stored.
  g_types.walkers[type] = walker ? walker : info(type).walk ? info(type).walk : DB_GetDescribedRecordWalker(type);
}

// Null until DB_InitAssetPools has run. The type is used as an index unchecked, so it must be
// valid.
XAssetRecordWalker DB_GetRecordWalker(XAssetType type) { return g_types.walkers[type]; }
