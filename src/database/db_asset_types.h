// Asset types: the 68 numbered kinds of content a zone brings, and the one
// table that holds every fact the database needs about a type (its name,
// header size, pool size, default asset, where the header keeps its name)
// and the operations that differ per type (pool set-up, allocation, freeing,
// copying over a live header, registration after load, release of the
// resources a header owns, and the walk of its references). The database
// treats all types alike and reaches their differences only through this
// table.
#pragma once

#include <cstddef>
#include <cstdint>

// Asset type numbers; stored in fast files, so the values are fixed.
enum XAssetType : uint32_t {
  ASSET_TYPE_PHYSPRESET = 0,
  ASSET_TYPE_PHYS_COLLMAP = 1,
  ASSET_TYPE_PHYSWATERPRESET = 2,
  ASSET_TYPE_PHYS_WORLDMAP = 3,
  ASSET_TYPE_PHYSCONSTRAINT = 4,
  ASSET_TYPE_XANIM = 5,
  ASSET_TYPE_XMODELSURFS = 6,
  ASSET_TYPE_XMODEL = 7,
  ASSET_TYPE_MATERIAL = 8,
  ASSET_TYPE_COMPUTESHADER = 9,
  ASSET_TYPE_VERTEXSHADER = 10,
  ASSET_TYPE_HULLSHADER = 11,
  ASSET_TYPE_DOMAINSHADER = 12,
  ASSET_TYPE_PIXELSHADER = 13,
  ASSET_TYPE_VERTEXDECL = 14,
  ASSET_TYPE_TECHSET = 15,
  ASSET_TYPE_IMAGE = 16,
  ASSET_TYPE_SOUND = 17,
  ASSET_TYPE_SOUNDSUBMIX = 18,
  ASSET_TYPE_SNDCURVE = 19,
  ASSET_TYPE_LPFCURVE = 20,
  ASSET_TYPE_REVERBSENDCURVE = 21,
  ASSET_TYPE_SNDCONTEXT = 22,
  ASSET_TYPE_LOADED_SOUND = 23,
  ASSET_TYPE_COL_MAP_SP = 24,
  ASSET_TYPE_COM_MAP = 25,
  ASSET_TYPE_GLASS_MAP = 26,
  ASSET_TYPE_AIPATHS = 27,
  ASSET_TYPE_VEHICLE_TRACK = 28,
  ASSET_TYPE_MAP_ENTS = 29,
  ASSET_TYPE_FX_MAP = 30,
  ASSET_TYPE_GFX_MAP = 31,
  ASSET_TYPE_LIGHTDEF = 32,
  ASSET_TYPE_UI_MAP = 33,
  ASSET_TYPE_FONT = 34,
  ASSET_TYPE_MENUFILE = 35,
  ASSET_TYPE_MENU = 36,
  ASSET_TYPE_ANIMCLASS = 37,
  ASSET_TYPE_LOCALIZE = 38,
  ASSET_TYPE_ATTACHMENT = 39,
  ASSET_TYPE_WEAPON = 40,
  ASSET_TYPE_SNDDRIVERGLOBALS = 41,
  ASSET_TYPE_FX = 42,
  ASSET_TYPE_IMPACTFX = 43,
  ASSET_TYPE_SURFACEFX = 44,
  ASSET_TYPE_AITYPE = 45,
  ASSET_TYPE_MPTYPE = 46,
  ASSET_TYPE_CHARACTER = 47,
  ASSET_TYPE_XMODELALIAS = 48,
  ASSET_TYPE_RAWFILE = 49,
  ASSET_TYPE_SCRIPTFILE = 50,
  ASSET_TYPE_STRINGTABLE = 51,
  ASSET_TYPE_LEADERBOARDDEF = 52,
  ASSET_TYPE_STRUCTUREDDATADEF = 53,
  ASSET_TYPE_TRACER = 54,
  ASSET_TYPE_VEHICLE = 55,
  ASSET_TYPE_ADDON_MAP_ENTS = 56,
  ASSET_TYPE_NETCONSTSTRINGS = 57,
  ASSET_TYPE_REVERBPRESET = 58,
  ASSET_TYPE_LUAFILE = 59,
  ASSET_TYPE_SCRIPTABLE = 60,
  ASSET_TYPE_EQUIPSNDTABLE = 61,
  ASSET_TYPE_VECTORFIELD = 62,
  ASSET_TYPE_DOPPLERPRESET = 63,
  ASSET_TYPE_PARTICLESIMANIMATION = 64,
  ASSET_TYPE_LASER = 65,
  ASSET_TYPE_SKELETONSCRIPT = 66,
  ASSET_TYPE_CLUT = 67,
};
inline constexpr uint32_t ASSET_TYPE_COUNT = 68;
// The largest header of any type (weapon); swaps go through a record of it.
inline constexpr uint32_t XASSET_MAX_HEADER_SIZE = 3560;
// The largest pool of any type (pixelshader); enumerations collect into
// arrays of it.
inline constexpr uint32_t XASSET_MAX_POOL_SIZE = 72864;

// Records whose layouts other subsystems own; the database handles them as
// raw bytes of the type's header size.
struct GfxImage;
struct GfxMap;
struct Material;
struct XModel;
struct ColMap;
struct FxEffectDef;
struct SoundAliasList;

// A pointer to an asset's header record (the first record of an asset; the
// rest hangs from it). A header never moves while anything may use it: a
// newer copy of an asset is copied or swapped into the header everybody
// already points to.
union XAssetHeader {
  void* data;
  GfxImage* image;
  GfxMap* gfxMap;
  Material* material;
  XModel* model;
  ColMap* colMap;
  FxEffectDef* fx;
  SoundAliasList* sound;
};
static_assert(sizeof(XAssetHeader) == 8);

// ---------------------------------------------------------------------------
// Per-type operations
// ---------------------------------------------------------------------------

// A header pool: free list head and the records (header size apart).
struct XAssetPool {
  void* freeHead;       // first freed record; its first 8 bytes link the next
  uint8_t* records;     // null for types without pool storage
  uint32_t recordSize;
  uint32_t count;
  uint32_t neverUsed;   // records from this index on were never handed out
};

// What a copy hook is copying (its third argument).
enum XAssetCopyMode : int32_t {
  XASSET_COPY_DEFAULT_INTO_UNLOADED = 0,  // a default into an entry whose zone unloads
  XASSET_COPY_RESTORE_OLDER = 1,          // an older copy back into the live header
  XASSET_COPY_SWAP_OVERRIDE = 2,          // an override swapped with a zone-held live header
  XASSET_COPY_OVERRIDE_INTO_DEFAULT = 3,  // an override copied into a default's header
  XASSET_COPY_DEFAULT_INTO_NEW = 4,       // a default copied into a new default entry
};

// Initialises a pool of count records; answers the bytes it covers.
using XAssetPoolInit = uint64_t (*)(XAssetPool* pool, uint32_t count);
// A free record, or null when the pool is exhausted.
using XAssetAllocator = void* (*)(XAssetPool* pool);
using XAssetFreer = void (*)(XAssetPool* pool, XAssetType type, void* header, uint16_t zoneIndex);
// Called before the incoming header's bytes replace (or, for a swap, trade
// places with) those of the live header. Non-zero: the plain byte copy must
// follow; zero: the hook did all that was needed (a swap happens anyway).
using XAssetCopyHook = int32_t (*)(void* incoming, void* live, int32_t mode);
using XAssetPostLoadHook = void (*)(void* header, bool isNewEntry);
// Before a header's contents are dropped or overwritten.
using XAssetReleaseHook = void (*)(void* header);
// Visits the asset references and script strings of one record (see
// db_walk.h); true when every member was visited.
using XAssetRecordWalker = bool (*)(const void* record);

// How the reference walk treats a type.
enum XAssetWalkKind : uint8_t {
  XASSET_WALK_RECORD = 0,    // mark the asset after walking its record
  XASSET_WALK_NONE = 1,      // no walk at all: the walk answers true, marks nothing
  XASSET_WALK_UNMARKED = 2,  // walked but never marked: the walk answers false
};

// How a type's headers are stored.
enum XAssetPoolKind : uint8_t {
  XASSET_POOL_GENERAL = 0,  // a free list through the pool's records
  XASSET_POOL_SINGLE = 1,   // one record that every allocation returns
  XASSET_POOL_NONE = 2,     // no pool functions at all
};

// Everything the database knows about one type; one row per type, in type
// order, in DB_AssetTypeInfo.
struct XAssetTypeInfo {
  XAssetType type;
  const char* name;            // the type's name text
  uint32_t headerSize;         // bytes of the header, in the stream and the pool
  uint32_t poolSize;           // header records the database can hold
  const char* defaultName;     // the default asset's name; null: none
  int32_t nameOffset;          // byte offset of the name pointer; -1: none
  uint32_t recordAlign;        // alignment of the pool's records
  XAssetPoolKind poolKind;
  XAssetWalkKind walkKind;
  XAssetPoolInit poolInit;
  XAssetAllocator allocate;
  XAssetFreer free;
  XAssetCopyHook copy;
  XAssetPostLoadHook postLoad;
  XAssetReleaseHook release;
  XAssetRecordWalker walk;     // null: the record holds no references or strings
};

// The row of a type; the type must be below ASSET_TYPE_COUNT.
const XAssetTypeInfo& DB_GetAssetTypeInfo(XAssetType type);
bool DB_IsValidAssetType(uint32_t type);

// The type's name ("xmodel"), or "" for a number outside the table.
const char* DB_GetXAssetTypeName(uint32_t type);
// The type of that name, or -1.
int32_t DB_GetXAssetTypeByName(const char* name);
uint32_t DB_GetAssetTypeSize(XAssetType type);
uint32_t DB_GetAssetPoolSize(XAssetType type);
// The current default name of the type (those of xmodel and xmodelsurfs
// change when the empty model is set up), or null.
const char* DB_GetDefaultAssetName(XAssetType type);
void DB_SetDefaultAssetName(XAssetType type, const char* name);

// The name a header holds (the pointer at the type's name offset; "" when
// null or the type has none) and its setter.
const char* DB_GetXAssetHeaderName(XAssetType type, const void* header);
void DB_SetXAssetHeaderName(XAssetType type, void* header, const char* name);

// ---------------------------------------------------------------------------
// Pools
// ---------------------------------------------------------------------------

// The material pool positions below this are the renderer's own materials:
// the pool set-up takes them and never gives them back.
inline constexpr uint32_t DB_RESERVED_MATERIAL_COUNT = 512;

// Sets up every pool (free lists in ascending order) and takes the reserved
// materials. Fewer free materials than reserved is fatal ("Exceeded limit of
// %d '%s' assets.").
void DB_InitAssetPools();
XAssetPool* DB_GetAssetPool(XAssetType type);
// The type's allocator (null when the pool is exhausted or has none) and
// freer, as the entries use them.
void* DB_AllocAssetHeaderOfType(XAssetType type);
void DB_FreeAssetHeaderOfType(XAssetType type, void* header, uint16_t zoneIndex);
// Free records left in the type's pool.
uint32_t DB_GetAssetPoolFreeCount(XAssetType type);

// Pool positions, for the per-asset arrays of the renderer and streaming.
GfxImage* DB_GetImageAtIndex(uint32_t index);
uint32_t DB_GetImageIndex(const GfxImage* image);
Material* DB_GetMaterialAtIndex(uint32_t index);
uint32_t DB_GetMaterialIndex(const Material* material);
uint32_t DB_GetXModelIndex(const XModel* model);

// ---------------------------------------------------------------------------
// Copy hook of menus
// ---------------------------------------------------------------------------

// The incoming menu takes the live menu's run-time values (modes 1 and 2);
// always asks for the plain copy.
int32_t DB_MenuCopy(void* incoming, void* live, int32_t mode);

// ---------------------------------------------------------------------------
// Test hooks
// ---------------------------------------------------------------------------

// Gives a type a record walker (null: the type's own) until the next
// DB_InitAssetPools, so tests can build reference graphs of synthetic
// records before the record layouts bring their walkers.
void DB_SetRecordWalkerForTest(XAssetType type, XAssetRecordWalker walker);
XAssetRecordWalker DB_GetRecordWalker(XAssetType type);
