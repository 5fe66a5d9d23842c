// The load stream and the zone content.
//
// Positions are kept as offsets into their block, so an empty block (no
// memory) is just a block of size 0 and every check is integer arithmetic.
// Blocks other than 0 only ever grow: the bytes below a block's position
// are loaded and stay as they are for the rest of the load, which is what
// makes an encoded offset safe to follow once it lies below that position.
// Block 0 is rewound at each pop, so nothing may point into it from outside
// the push that placed it; encoded offsets into block 0 are refused.
#include "database/db_load.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

#include "core/hook_records.h"
#include "core/structured_data.h"
#include "core/text/com_string.h"
#include "database/db_access.h"
#include "database/db_file.h"
#include "database/db_link.h"
#include "database/db_owner_hooks.h"
#include "database/db_zone.h"
#include "database/records/db_records.h"
#include "renderer/r_public.h"

namespace {

struct StreamEntry {
  uint64_t offset;
  uint32_t block;
};

// An alias slot taken by DB_InsertPointer: its offset in block 3, the kind
// of value it receives (an asset type), and whether it holds it yet.
struct AliasSlot {
  uint64_t offset;
  uint32_t type;
  bool filled;
};

// Elements placed for typed sharing (DB_RegisterArray), by block and
// offset.
struct Placement {
  uint64_t elementSize;
  uint64_t count;
  uint32_t kind;
};

struct LoadState {
  XBlock* blocks;
  uint32_t block;
  uint64_t offset;
  uint64_t saved[MAX_XFILE_COUNT];
  StreamEntry stack[DB_MAX_STREAM_DEPTH];
  int32_t depth;

  XAssetList assetList;
  // Script-string entries that hold a pointer instead of an interned string
  // (in ascending order); no script-string member may name them.
  std::vector<uint32_t> uninternedStrings;
  std::vector<AliasSlot> slots;
  std::map<std::pair<uint32_t, uint64_t>, Placement> placements;
  bool colMapAdded;
  DBAssetLoadedFunc loaded;
  void* loadedContext;
};
LoadState g_load;

// No slot: an alias slot value a netconststrings reference would leave,
// which points into the given-up block 0.
constexpr uint32_t SLOT_TYPE_NONE = 0xFFFFFFFFu;
// A slot of aliased data (DB_BeginAliasedArray), never an asset header.
constexpr uint32_t SLOT_TYPE_DATA = 0xFFFFFFFEu;

uint64_t alignUp(uint64_t v, uint64_t a) { return (v + a - 1) & ~(a - 1); }

XBlock& currentBlock() { return g_load.blocks[g_load.block]; }

uint8_t* pointerAt(uint32_t block, uint64_t offset) { return g_load.blocks[block].data + offset; }

// Where the loaded bytes of a block end: its position, current or saved.
uint64_t loadedEnd(uint32_t block) { return block == g_load.block ? g_load.offset : g_load.saved[block]; }

void requireRoom(uint64_t bytes) {
  const XBlock& b = currentBlock();
  if (g_load.offset > b.size || bytes > b.size - g_load.offset) DB_ReaderFatal();
}

void alignTo(uint32_t alignment) {
  const uint64_t aligned = alignUp(g_load.offset, alignment);
  if (aligned > currentBlock().size) DB_ReaderFatal();
  g_load.offset = aligned;
}

// Decodes an encoded offset that must name `extent` loaded bytes of a block
// other than 0; answers the block and the offset.
void decodeOffset(uint64_t value, uint64_t extent, uint32_t* block, uint64_t* offset) {
  const uint32_t b = static_cast<uint32_t>((value >> 32) & 15);
  const uint32_t low = static_cast<uint32_t>(value);
  if (b >= MAX_XFILE_COUNT || b == XFILE_BLOCK_TEMP || low == 0) DB_ReaderFatal();
  const uint64_t o = uint64_t{low} - 1;
  const uint64_t end = loadedEnd(b);
  if (o > end || extent > end - o) DB_ReaderFatal();
  *block = b;
  *offset = o;
}

uint64_t storedValue(const void* member) {
  uint64_t v;
  std::memcpy(&v, member, sizeof(v));
  return v;
}

// Reads a zero-terminated text at the current position into the member.
void loadXStringData(void* member) {
  const XBlock& b = currentBlock();
  if (g_load.offset >= b.size) DB_ReaderFatal();
  uint8_t* at = pointerAt(g_load.block, g_load.offset);
  DB_WritePointer(member, at);
  if (g_load.block == XFILE_BLOCK_RUNTIME) {
    // Block 2 is never read: its one byte is the terminator.
    *at = 0;
    g_load.offset += 1;
    return;
  }
  const uint64_t size = DB_ReadXFileString(at, b.size - g_load.offset);
  if (!size) DB_ReaderFatal();
  g_load.offset += size;
}

// ---- the script-string list ----

void loadScriptStringList() {
  XAssetList& list = g_load.assetList;
  if (!list.strings) return;
  const uint64_t count = DB_CountOf(list.stringCount);
  alignTo(8);
  list.strings = reinterpret_cast<uint64_t*>(DB_GetStreamPos());
  Load_Stream(true, list.strings, DB_MulCount(count, 8));
  for (uint64_t i = 0; i < count; ++i) {
    uint64_t& entry = list.strings[i];
    if (!entry) continue;
    if (entry == DB_PTR_FOLLOW) {
      const char* text;
      loadXStringData(&text);
      entry = ScrString_Intern(text, SCR_USER_DATABASE);
      continue;
    }
    // A text stored earlier: it must end inside the loaded bytes.
    uint32_t block;
    uint64_t offset;
    decodeOffset(entry, 1, &block, &offset);
    const uint8_t* text = pointerAt(block, offset);
    if (!std::memchr(text, 0, loadedEnd(block) - offset)) DB_ReaderFatal();
    entry = reinterpret_cast<uint64_t>(text);
    g_load.uninternedStrings.push_back(static_cast<uint32_t>(i));
  }
}

// ---- the render-state table ----

// An array of state handles in block 2: each non-null entry gets one zero
// byte there.
void loadHandleArray(void* member, uint32_t count) {
  DB_PushStreamPos(XFILE_BLOCK_RUNTIME);
  if (DB_LoadInlinePointer(member, 8, DB_MulCount(count, 8))) {
    void** handles = static_cast<void**>(DB_ReadPointer(member));
    for (uint32_t i = 0; i < count; ++i) {
      if (!handles[i]) continue;
      handles[i] = DB_GetStreamPos();
      Load_Stream(true, handles[i], 1);
    }
  }
  DB_PopStreamPos();
}

void loadZoneRenderStateTable(ZoneRenderStateTable* t) {
  Load_Stream(true, t, sizeof(*t));
  const uint16_t zone = DB_GetCurrentZoneIndex();
  DB_LoadInlinePointer(&t->descriptorsA, 4, DB_MulCount(t->countA, 8));
  DB_LoadInlinePointer(&t->descriptorsB, 4, DB_MulCount(t->countB, 12));
  loadHandleArray(&t->handlesA, t->countA);
  if (t->handlesA && t->descriptorsA) R_CreateZoneStates8(zone, t->handlesA, t->descriptorsA, t->countA);
  loadHandleArray(&t->handlesB, t->countB);
  if (t->handlesB && t->descriptorsB) R_CreateZoneStates12(zone, t->handlesB, t->descriptorsB, t->countB);
  DB_LoadInlinePointer(&t->descriptorsC, 4, DB_MulCount(t->countC, 4));
  DB_LoadInlinePointer(&t->descriptorsD, 4, DB_MulCount(t->countD, 4));
  DB_LoadInlinePointer(&t->descriptorsE, 4, DB_MulCount(t->countE, 4));
  void* handles[3] = {&t->handlesC, &t->handlesD, &t->handlesE};
  const uint8_t* descriptors[3] = {t->descriptorsC, t->descriptorsD, t->descriptorsE};
  const uint32_t counts[3] = {t->countC, t->countD, t->countE};
  for (int32_t kind = 0; kind < 3; ++kind) {
    loadHandleArray(handles[kind], counts[kind]);
    void** loaded = static_cast<void**>(DB_ReadPointer(handles[kind]));
    if (loaded && descriptors[kind]) R_CreateZoneStatesKind(zone, loaded, descriptors[kind], counts[kind], kind);
  }
}

// The list's member points at an 8-byte reference (4-aligned), which
// points at the table.
void loadZoneRenderStateTablePtr(ZoneRenderStateTable*** member) {
  if (!*member) return;
  alignTo(4);
  uint8_t* reference = DB_GetStreamPos();
  *member = reinterpret_cast<ZoneRenderStateTable**>(reference);
  Load_Stream(true, reference, 8);
  if (!DB_ReadPointer(reference)) return;
  alignTo(4);
  ZoneRenderStateTable* table = reinterpret_cast<ZoneRenderStateTable*>(DB_GetStreamPos());
  DB_WritePointer(reference, table);
  loadZoneRenderStateTable(table);
}

// ---- assets ----

// Types whose assets are listed but have no loader: the header pointer is
// left as stored.
bool hasNoLoader(uint32_t type) {
  switch (type) {
    case ASSET_TYPE_UI_MAP:
    case ASSET_TYPE_AITYPE:
    case ASSET_TYPE_MPTYPE:
    case ASSET_TYPE_CHARACTER:
    case ASSET_TYPE_XMODELALIAS:
      return true;
    default:
      return false;
  }
}

void loadXAsset(XAsset* asset) {
  const uint32_t type = asset->type;
  if (!DB_IsValidAssetType(type)) DB_ReaderFatal();
  if (hasNoLoader(type)) {
    // Its header value is whatever was stored: nobody may follow it.
    if (g_load.loaded) g_load.loaded(static_cast<XAssetType>(type), nullptr, g_load.loadedContext);
    return;
  }
  // A type this build has no record layout for cannot be read past.
  if (!DB_LoadDescribedAssetRef(static_cast<XAssetType>(type), &asset->header.data)) DB_ReaderFatal();
  if (g_load.loaded) g_load.loaded(static_cast<XAssetType>(type), asset->header.data, g_load.loadedContext);
}

AliasSlot* findSlot(uint64_t offset) {
  auto it = std::lower_bound(g_load.slots.begin(), g_load.slots.end(), offset,
                             [](const AliasSlot& s, uint64_t o) { return s.offset < o; });
  return it != g_load.slots.end() && it->offset == offset ? &*it : nullptr;
}

// The add step's per-type work while exclusive access is held.
void postStepInside(XAssetType type, XAssetHeader kept, XAssetHeader live) {
  switch (type) {
    case ASSET_TYPE_MENU:
      DB_SetMenuItemParents(static_cast<MenuDef*>(kept.data), static_cast<MenuDef*>(live.data));
      break;
    case ASSET_TYPE_XANIM:
      if (const auto registerParts = DB_GetScriptedAnimHooks().registerParts) registerParts(static_cast<XAnim*>(live.data));
      break;
    case ASSET_TYPE_XMODEL:
      if (kept.data && !DB_IsTransientMode()) DB_UpdateXModelLods(kept.data);
      break;
    case ASSET_TYPE_MATERIAL:
      if (live.data == kept.data) R_QueueMaterialShaderUpload(kept.material);
      break;
    default:
      break;
  }
}

// And after it was left.
void postStepAfter(XAssetType type, XAssetHeader kept) {
  switch (type) {
    case ASSET_TYPE_COL_MAP_SP:
      g_load.colMapAdded = true;
      break;
    case ASSET_TYPE_COM_MAP:
      R_ResetSpotShadowCache();
      R_InitSunShadowCache();
      break;
    case ASSET_TYPE_STRUCTUREDDATADEF:
      if (kept.data) StructuredData_SortDefSet(static_cast<StructuredDataDefSet*>(kept.data));
      break;
    default:
      break;
  }
}

}  // namespace

// ===========================================================================
// The stream
// ===========================================================================

void DB_InitStreams(XBlock* blocks) {
  g_load.blocks = blocks;
  g_load.block = XFILE_BLOCK_TEMP;
  g_load.offset = 0;
  for (uint64_t& s : g_load.saved) s = 0;
  g_load.depth = 0;
  g_load.uninternedStrings.clear();
  g_load.slots.clear();
  g_load.placements.clear();
}

void DB_PushStreamPos(uint32_t block) {
  if (g_load.depth >= DB_MAX_STREAM_DEPTH) DB_ReaderFatal();
  StreamEntry& e = g_load.stack[g_load.depth++];
  e.block = g_load.block;
  if (block != g_load.block) {
    g_load.saved[g_load.block] = g_load.offset;
    g_load.block = block;
    g_load.offset = g_load.saved[block];
  }
  e.offset = g_load.offset;
}

void DB_PopStreamPos() {
  const StreamEntry& e = g_load.stack[--g_load.depth];
  if (g_load.block == XFILE_BLOCK_TEMP) g_load.offset = e.offset;
  if (e.block != g_load.block) {
    g_load.saved[g_load.block] = g_load.offset;
    g_load.block = e.block;
    g_load.offset = g_load.saved[e.block];
  }
}

void Load_Stream(bool atStreamStart, void* destination, uint64_t size) {
  if (!atStreamStart || !size) return;
  requireRoom(size);
  if (g_load.block == XFILE_BLOCK_RUNTIME)
    std::memset(destination, 0, size);
  else
    DB_ReadXFile(destination, size);
  g_load.offset += size;
}

uint8_t* DB_AlignStreamPos(uint32_t alignment) {
  alignTo(alignment);
  return DB_GetStreamPos();
}

uint8_t* DB_GetStreamPos() {
  const XBlock& b = currentBlock();
  return b.data ? b.data + g_load.offset : nullptr;
}

void** DB_InsertPointer() {
  DB_PushStreamPos(XFILE_BLOCK_LARGE);
  alignTo(8);
  requireRoom(8);
  void** slot = reinterpret_cast<void**>(DB_GetStreamPos());
  g_load.offset += 8;
  DB_PopStreamPos();
  return slot;
}

void DB_ConvertOffsetToPointer(void* member, uint64_t extent) {
  uint32_t block;
  uint64_t offset;
  decodeOffset(storedValue(member), extent, &block, &offset);
  DB_WritePointer(member, pointerAt(block, offset));
}

void DB_ConvertOffsetToAlias(XAssetType type, void* member) {
  uint32_t block;
  uint64_t offset;
  decodeOffset(storedValue(member), 8, &block, &offset);
  const AliasSlot* slot = block == XFILE_BLOCK_LARGE ? findSlot(offset) : nullptr;
  if (!slot || !slot->filled || slot->type != type) DB_ReaderFatal();
  std::memcpy(member, pointerAt(block, offset), sizeof(void*));
}

// ===========================================================================
// Members
// ===========================================================================

void DB_LoadXString(void* member) {
  const uint64_t v = storedValue(member);
  if (!v) return;
  if (v == DB_PTR_FOLLOW) {
    loadXStringData(member);
    return;
  }
  uint32_t block;
  uint64_t offset;
  decodeOffset(v, 1, &block, &offset);
  // The text must end among the loaded bytes, which never change again.
  const uint8_t* text = pointerAt(block, offset);
  if (!std::memchr(text, 0, loadedEnd(block) - offset)) DB_ReaderFatal();
  DB_WritePointer(member, text);
}

void Load_XString(void* member, bool atStreamStart) {
  Load_Stream(atStreamStart, member, sizeof(void*));
  DB_LoadXString(member);
}

void Load_XStringArray(void* members, bool atStreamStart, uint64_t count) {
  Load_Stream(atStreamStart, members, DB_MulCount(count, sizeof(void*)));
  for (uint64_t i = 0; i < count; ++i) DB_LoadXString(static_cast<uint8_t*>(members) + i * sizeof(void*));
}

void Load_ScriptString(ScrString* member) {
  const int32_t index = static_cast<int32_t>(*member);
  const XAssetList& list = g_load.assetList;
  if (index < 0 || index >= list.stringCount || !list.strings) DB_ReaderFatal();
  if (std::binary_search(g_load.uninternedStrings.begin(), g_load.uninternedStrings.end(),
                         static_cast<uint32_t>(index)))
    DB_ReaderFatal();
  *member = static_cast<ScrString>(list.strings[index]);
}

void Load_ScriptStringArray(ScrString* members, bool atStreamStart, uint64_t count) {
  Load_Stream(atStreamStart, members, DB_MulCount(count, sizeof(*members)));
  for (uint64_t i = 0; i < count; ++i) Load_ScriptString(&members[i]);
}

bool DB_LoadInlinePointer(void* member, uint32_t alignment, uint64_t bytes) {
  if (!storedValue(member)) return false;
  alignTo(alignment);
  requireRoom(bytes);
  uint8_t* data = DB_GetStreamPos();
  DB_WritePointer(member, data);
  Load_Stream(true, data, bytes);
  return true;
}

bool DB_LoadSharedPointer(void* member, uint32_t alignment, uint64_t bytes) {
  const uint64_t v = storedValue(member);
  if (!v) return false;
  if (v == DB_PTR_FOLLOW) return DB_LoadInlinePointer(member, alignment, bytes);
  DB_ConvertOffsetToPointer(member, bytes);
  return false;
}

bool DB_BeginAssetRef(XAssetType type, void* reference, bool atStreamStart, uint32_t headerAlignment,
                      DBAssetRefLoad* load) {
  Load_Stream(atStreamStart, reference, sizeof(void*));
  DB_PushStreamPos(XFILE_BLOCK_TEMP);
  load->slot = nullptr;
  load->slotIndex = 0;
  const uint64_t v = storedValue(reference);
  if (!v) return false;
  if (v != DB_PTR_FOLLOW && v != DB_PTR_FOLLOW_ALIAS) {
    DB_ConvertOffsetToAlias(type, reference);
    return false;
  }
  alignTo(headerAlignment);
  DB_WritePointer(reference, DB_GetStreamPos());
  if (v == DB_PTR_FOLLOW_ALIAS) {
    load->slot = DB_InsertPointer();
    const uint64_t offset = static_cast<uint64_t>(reinterpret_cast<uint8_t*>(load->slot) -
                                                  g_load.blocks[XFILE_BLOCK_LARGE].data);
    load->slotIndex = static_cast<uint32_t>(g_load.slots.size());
    g_load.slots.push_back({offset, type == ASSET_TYPE_NETCONSTSTRINGS ? SLOT_TYPE_NONE : uint32_t{type}, false});
  }
  return true;
}

void DB_EndAssetRef(XAssetType, void* reference, DBAssetRefLoad* load) {
  if (load->slot) {
    std::memcpy(load->slot, reference, sizeof(void*));
    g_load.slots[load->slotIndex].filled = true;
  }
  DB_PopStreamPos();
}

void DB_AddXAsset(XAssetType type, void* reference) {
  if (type == ASSET_TYPE_NETCONSTSTRINGS) return;
  XAssetHeader kept{};
  XAssetHeader live{};
  {
    DBExclusiveScope exclusive;
    kept.data = DB_ReadPointer(reference);
    XAssetEntry* entry = DB_LinkXAssetEntry(type, &kept);
    live = entry->header;
    DB_WritePointer(reference, live.data);
    postStepInside(type, kept, live);
  }
  DB_AddStepPausePoint();
  postStepAfter(type, kept);
}

// ===========================================================================
// Typed sharing, aliased data, nesting
// ===========================================================================

namespace {

// The lasting block (not 0) holding the address, and the offset there.
bool lastingBlockOf(const void* p, uint32_t* block, uint64_t* offset) {
  const uint8_t* q = static_cast<const uint8_t*>(p);
  for (uint32_t b = 1; b < MAX_XFILE_COUNT; ++b) {
    const XBlock& x = g_load.blocks[b];
    if (x.data && q >= x.data && q < x.data + x.size) {
      *block = b;
      *offset = static_cast<uint64_t>(q - x.data);
      return true;
    }
  }
  return false;
}

}  // namespace

bool DB_LoadSharedArray(void* member, uint32_t alignment, uint64_t elementSize, uint64_t count, uint32_t kind) {
  const uint64_t bytes = DB_MulCount(elementSize, count);
  const uint64_t v = storedValue(member);
  if (!v) return false;
  if (v == DB_PTR_FOLLOW) return DB_LoadInlinePointer(member, alignment, bytes);
  uint32_t block;
  uint64_t offset;
  decodeOffset(v, bytes, &block, &offset);
  if (kind != DB_SHARE_UNTYPED && count) {
    auto it = g_load.placements.upper_bound({block, offset});
    if (it == g_load.placements.begin()) DB_ReaderFatal();
    --it;
    const Placement& placed = it->second;
    if (it->first.first != block || placed.kind != kind || placed.elementSize != elementSize) DB_ReaderFatal();
    const uint64_t into = offset - it->first.second;
    if (into % elementSize || count > placed.count - into / elementSize || into / elementSize >= placed.count)
      DB_ReaderFatal();
  }
  DB_WritePointer(member, pointerAt(block, offset));
  return false;
}

void DB_RegisterArray(const void* data, uint64_t elementSize, uint64_t count, uint32_t kind) {
  if (kind == DB_SHARE_UNTYPED || !count || !data || !elementSize) return;
  uint32_t block;
  uint64_t offset;
  if (!lastingBlockOf(data, &block, &offset)) return;
  g_load.placements[{block, offset}] = Placement{elementSize, count, kind};
}

bool DB_BeginAliasedArray(void* member, uint32_t alignment, uint64_t bytes, DBAssetRefLoad* load, uint32_t kind) {
  // Kinds of data have slots of their own below the plain data's.
  const uint32_t slotType = SLOT_TYPE_DATA - kind;
  load->slot = nullptr;
  load->slotIndex = 0;
  const uint64_t v = storedValue(member);
  if (!v) return false;
  if (v != DB_PTR_FOLLOW && v != DB_PTR_FOLLOW_ALIAS) {
    uint32_t block;
    uint64_t offset;
    decodeOffset(v, 8, &block, &offset);
    const AliasSlot* slot = block == XFILE_BLOCK_LARGE ? findSlot(offset) : nullptr;
    if (!slot || !slot->filled || slot->type != slotType) DB_ReaderFatal();
    std::memcpy(member, pointerAt(block, offset), sizeof(void*));
    return false;
  }
  // The slot first, so that the data lies after it whatever the block.
  if (v == DB_PTR_FOLLOW_ALIAS) {
    load->slot = DB_InsertPointer();
    const uint64_t offset = static_cast<uint64_t>(reinterpret_cast<uint8_t*>(load->slot) -
                                                  g_load.blocks[XFILE_BLOCK_LARGE].data);
    load->slotIndex = static_cast<uint32_t>(g_load.slots.size());
    g_load.slots.push_back({offset, slotType, false});
  }
  alignTo(alignment);
  requireRoom(bytes);
  uint8_t* data = DB_GetStreamPos();
  DB_WritePointer(member, data);
  Load_Stream(true, data, bytes);
  return true;
}

void DB_EndAliasedArray(void* member, DBAssetRefLoad* load) {
  if (!load->slot) return;
  std::memcpy(load->slot, member, sizeof(void*));
  g_load.slots[load->slotIndex].filled = true;
}

void DB_LoadUndescribedAssetRef(void* reference) {
  if (storedValue(reference)) DB_ReaderFatal();
}

void DB_RecordNestingTooDeep() { DB_ReaderFatal(); }

// ===========================================================================
// The zone content
// ===========================================================================

void DB_LoadZoneContent(XBlock* blocks) {
  DB_InitStreams(blocks);
  DB_ReadXFile(&g_load.assetList, sizeof(g_load.assetList));
  XAssetList& list = g_load.assetList;

  DB_PushStreamPos(XFILE_BLOCK_LARGE);
  loadScriptStringList();
  loadZoneRenderStateTablePtr(&list.renderStates);
  DB_PopStreamPos();

  DB_PushStreamPos(XFILE_BLOCK_LARGE);
  if (list.assets) {
    const uint64_t count = DB_CountOf(list.assetCount);
    list.assets = reinterpret_cast<XAsset*>(DB_AlignStreamPos(4));
    Load_Stream(true, list.assets, DB_MulCount(count, sizeof(XAsset)));
    for (uint64_t i = 0; i < count; ++i) loadXAsset(&list.assets[i]);
  }
  DB_PopStreamPos();
}

const XAssetList* DB_GetCurrentAssetList() { return &g_load.assetList; }

bool DB_TakeColMapAdded() {
  const bool added = g_load.colMapAdded;
  g_load.colMapAdded = false;
  return added;
}

void DB_SetAssetLoadedCallback(DBAssetLoadedFunc fn, void* context) {
  g_load.loaded = fn;
  g_load.loadedContext = context;
}

namespace {
const HookRecordRegistration DB_SET_ASSET_LOADED_CALLBACK_RECORD{
    "DB_SetAssetLoadedCallback", [] { return hookRecord(&g_load.loaded); },
    HOOK_POINTER(decltype(g_load.loaded), fn, HOOK_USE_SEAM)};
}  // namespace

uint32_t DB_GetStreamBlock() { return g_load.block; }
int32_t DB_GetStreamDepth() { return g_load.depth; }
uint64_t DB_GetStreamOffset() { return g_load.offset; }
