// The load stream: a zone's decompressed content is a memory image of its
// records in the order the loaders visit them, with every pointer replaced
// by a marker (null, "the data follows", "follows and keep an alias slot",
// or an encoded block and offset). The stream gives every byte its place in
// one of seven blocks of zone memory, resolves the markers, remaps
// script-string indices and hands each finished asset to the database.
//
// Everything from the file is hostile: every read is checked against its
// block, every encoded offset against the bytes already loaded in its block,
// every alias slot against the slots taken so far (and their asset type),
// every script-string index against the zone's list and the push depth
// against its limit. A violation is the fast-file reader's fatal
// "Disc read error" (DB_ReaderFatal), never an access outside the blocks.
//
// Only the database thread runs loaders, one zone at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <type_traits>

#include "database/db_asset_types.h"
#include "script/scr_stringlist.h"

// ======== blocks ========

// Stream blocks; their numbers are stored in the file inside encoded
// offsets, so they are fixed.
enum XFileBlock : uint32_t {
  XFILE_BLOCK_TEMP = 0,            // headers while their asset loads; given back when the zone is loaded
  XFILE_BLOCK_RESERVED_1 = 1,      // memory only, never a stream target
  XFILE_BLOCK_RUNTIME = 2,         // zero-filled, never read from the file
  XFILE_BLOCK_LARGE = 3,           // the zone's persistent record contents
  XFILE_BLOCK_RESERVED_4 = 4,      // memory only, never a stream target
  XFILE_BLOCK_STREAM_RUNTIME = 5,  // carved by the streaming registration
  XFILE_BLOCK_SCRIPT = 6,          // script-file buffers
};
inline constexpr uint32_t MAX_XFILE_COUNT = 7;

struct XBlock {
  uint8_t* data;  // null when the block is empty
  uint64_t size;  // bytes the file asks for
};

// Deepest nesting of block pushes.
inline constexpr int32_t DB_MAX_STREAM_DEPTH = 64;

// Stored pointer values.
inline constexpr uint64_t DB_PTR_FOLLOW = 0xFDFDFDFFFFFFFFFFull;
inline constexpr uint64_t DB_PTR_FOLLOW_ALIAS = 0xFDFDFDFFFFFFFFFEull;
// Encoded offsets: block in bits 32 to 35, offset + 1 in bits 0 to 31.
constexpr uint64_t DB_EncodeOffset(uint32_t block, uint32_t offset) {
  return (uint64_t{block} << 32) | (uint64_t{offset} + 1);
}

// ======== the asset list ========

// Records lie in the stream at 4-byte alignment (the format's), so the
// stream's own records ask for no more than 4 either.
#pragma pack(push, 4)

// One asset of the zone's asset array (16 bytes in the stream).
struct XAsset {
  XAssetType type;
  uint32_t pad;
  XAssetHeader header;
};
static_assert(sizeof(XAsset) == 16);

// The zone's render-state descriptors and the state handles the renderer
// makes from them (104 bytes).
struct ZoneRenderStateTable {
  uint32_t countA;
  uint32_t countB;
  uint8_t* descriptorsA;  // countA x 8 bytes
  uint8_t* descriptorsB;  // countB x 12 bytes
  void** handlesA;              // block 2
  void** handlesB;
  uint32_t countC;
  uint32_t countD;
  uint32_t countE;
  uint32_t pad;
  uint8_t* descriptorsC;  // 4 bytes each
  uint8_t* descriptorsD;
  uint8_t* descriptorsE;
  void** handlesC;
  void** handlesD;
  void** handlesE;
};
static_assert(sizeof(ZoneRenderStateTable) == 104);
static_assert(offsetof(ZoneRenderStateTable, countC) == 40);
static_assert(offsetof(ZoneRenderStateTable, descriptorsC) == 56);
static_assert(offsetof(ZoneRenderStateTable, handlesE) == 96);

#pragma pack(pop)

// The zone's table of contents (40 bytes), read into the loader's own
// buffer. Script-string entries hold, after loading, the canonical string
// number in their low 32 bits.
struct XAssetList {
  int32_t stringCount;
  uint32_t pad0;
  uint64_t* strings;
  int32_t assetCount;
  uint32_t pad1;
  XAsset* assets;
  ZoneRenderStateTable** renderStates;
};
static_assert(sizeof(XAssetList) == 40);
static_assert(offsetof(XAssetList, assetCount) == 16);
static_assert(offsetof(XAssetList, renderStates) == 32);

// ======== counts ========
// Counts come from the file: a negative signed count is as good as endless
// (the bounds checks refuse it), and products and sums saturate instead of
// wrapping.

template <typename T>
constexpr uint64_t DB_CountOf(T value) {
  static_assert(std::is_integral_v<T>);
  if constexpr (std::is_signed_v<T>)
    if (value < 0) return std::numeric_limits<uint64_t>::max();
  return static_cast<uint64_t>(value);
}
constexpr uint64_t DB_MulCount(uint64_t a, uint64_t b) {
  if (a && b > std::numeric_limits<uint64_t>::max() / a) return std::numeric_limits<uint64_t>::max();
  return a * b;
}
constexpr uint64_t DB_AddCount(uint64_t a, uint64_t b) {
  return b > std::numeric_limits<uint64_t>::max() - a ? std::numeric_limits<uint64_t>::max() : a + b;
}
constexpr uint64_t DB_SubCount(uint64_t a, uint64_t b) { return b > a ? std::numeric_limits<uint64_t>::max() : a - b; }
constexpr uint64_t DB_DivCount(uint64_t a, uint64_t b) { return b ? a / b : std::numeric_limits<uint64_t>::max(); }
// The sum of the first count values (which must exist); null: 0.
template <typename T>
uint64_t DB_SumCounts(const T* values, uint64_t count) {
  uint64_t sum = 0;
  if (!values) return 0;
  for (uint64_t i = 0; i < count; ++i) sum = DB_AddCount(sum, DB_CountOf(values[i]));
  return sum;
}
// A count of a loaded (so checked) record, for the walkers.
constexpr uint32_t DB_WalkCount(uint64_t count) {
  return count > std::numeric_limits<uint32_t>::max() ? std::numeric_limits<uint32_t>::max()
                                                      : static_cast<uint32_t>(count);
}

// ======== the stream ========

// Remembers the block table; position at block 0's start, depth 0.
void DB_InitStreams(XBlock* blocks);
// Pushes {position, block} and makes the block current (its saved
// position); more than DB_MAX_STREAM_DEPTH is the disc read error.
void DB_PushStreamPos(uint32_t block);
// Undoes the matching push; in block 0 everything placed since is given up.
void DB_PopStreamPos();
// Brings size bytes of the current block into being at the current
// position (destination): zeros in block 2, the file's bytes otherwise.
// Nothing happens unless atStreamStart is set. Running past the block's end
// is the disc read error.
void Load_Stream(bool atStreamStart, void* destination, uint64_t size);
// Rounds the position up to the alignment (a power of two) and answers it.
uint8_t* DB_AlignStreamPos(uint32_t alignment);
uint8_t* DB_GetStreamPos();
// An 8-byte alias slot in block 3, aligned to 8; not written here.
void** DB_InsertPointer();

// Pointer members are 8 bytes at 4-aligned places: they are passed by the
// address of their bytes and read and written whole.
inline void* DB_ReadPointer(const void* member) {
  void* p;
  __builtin_memcpy(&p, member, sizeof(p));
  return p;
}
inline void DB_WritePointer(void* member, const void* value) { __builtin_memcpy(member, &value, sizeof(value)); }

// Replaces the encoded offset in the pointer member by the address it
// names; the extent bytes there must already be loaded in a block other
// than 0.
void DB_ConvertOffsetToPointer(void* member, uint64_t extent);
// Replaces the encoded offset in the pointer member by the value of the
// alias slot it names; the slot must have been filled by a reference of the
// same type.
void DB_ConvertOffsetToAlias(XAssetType type, void* member);

// ======== member loaders for the generated record loaders ========

// A text member in place: null stays, the follow marker reads the text
// that follows (no alignment), anything else is an encoded offset.
void DB_LoadXString(void* member);
// Load_XString: as DB_LoadXString, reading the 8-byte member first when
// atStreamStart is set; the array form reads count members as one block.
void Load_XString(void* member, bool atStreamStart);
void Load_XStringArray(void* members, bool atStreamStart, uint64_t count);
// A script-string index in place becomes the canonical string of the
// zone's list entry.
void Load_ScriptString(ScrString* member);
void Load_ScriptStringArray(ScrString* members, bool atStreamStart, uint64_t count);
// An inline pointer (never shared): when non-null, aligned in the current
// block, pointed at the position and `bytes` are loaded there. True when
// the data followed (its elements must be processed).
bool DB_LoadInlinePointer(void* member, uint32_t alignment, uint64_t bytes);
// A shared pointer: null stays, the follow marker as the inline pointer,
// anything else an encoded offset to `bytes` loaded earlier.
bool DB_LoadSharedPointer(void* member, uint32_t alignment, uint64_t bytes);

// An asset reference: DB_BeginAssetRef reads the 8-byte reference (when
// atStreamStart is set) and pushes block 0; true when the header follows
// (the reference then points at its place, aligned, and a slot was taken
// for the alias marker): the caller loads the header and runs
// DB_AddXAsset. DB_EndAssetRef fills the slot and pops block 0.
struct DBAssetRefLoad {
  void** slot;
  uint32_t slotIndex;
};
bool DB_BeginAssetRef(XAssetType type, void* reference, bool atStreamStart, uint32_t headerAlignment,
                      DBAssetRefLoad* load);
void DB_EndAssetRef(XAssetType type, void* reference, DBAssetRefLoad* load);

// The add step: links the loaded header (under exclusive access) and runs
// the type's post step; the reference becomes the database's header.
// netconststrings is loaded but never added.
void DB_AddXAsset(XAssetType type, void* reference);

// ======== typed sharing ========
// A shared pointer whose elements hold pointers, script strings or the
// state of sub-records may name only data that was placed earlier as the
// same kind of element (at an element boundary, with room for its count):
// raw bytes of the file must never pass for loaded pointers. Kinds of
// element; records add their number in the description to the base.
enum : uint32_t {
  DB_SHARE_UNTYPED = 0,  // plain values: any loaded bytes will do
  DB_SHARE_STRINGS = 1,
  DB_SHARE_SCRIPT_STRINGS = 2,
  DB_SHARE_REFS = 0x100,         // + asset type
  DB_SHARE_POINTERS = 0x10000,   // + record: arrays of pointers to records
  DB_SHARE_RECORDS = 0x20000,    // + record
};
// A shared pointer to count elements of elementSize bytes and the kind:
// null stays, the follow marker as the inline pointer (true: the data
// followed), an encoded offset must name loaded data of the kind.
bool DB_LoadSharedArray(void* member, uint32_t alignment, uint64_t elementSize, uint64_t count, uint32_t kind);
// Records that count elements of the kind now lie at data (after they were
// processed), so that later shared pointers may name them.
void DB_RegisterArray(const void* data, uint64_t elementSize, uint64_t count, uint32_t kind);

// ======== aliased data ========
// Data that later records name through an alias slot, as references name
// headers: null stays; the follow marker and the follow marker with an
// alias slot read `bytes` at the aligned position (true: the caller
// processes them and ends the load, which fills the slot); an encoded
// offset names a data slot filled earlier and the member takes its value.
// Data of a kind (non-zero: a number the loaders of that kind give it) may
// name only slots taken for the same kind: raw bytes must never pass for
// records holding pointers.
bool DB_BeginAliasedArray(void* member, uint32_t alignment, uint64_t bytes, DBAssetRefLoad* load,
                          uint32_t kind = DB_SHARE_UNTYPED);
void DB_EndAliasedArray(void* member, DBAssetRefLoad* load);

// A reference to an asset type that has no record layout in this build:
// null stays null; anything else cannot be read past (the disc read error).
void DB_LoadUndescribedAssetRef(void* reference);

// ======== record cursors and nesting ========

// While a record of kind R is processed (loaded, walked or written), the
// record: loaders of nested records read their enclosing record's members
// through it. Per thread, since walks may run beside a load.
template <typename R>
struct DBCursor {
  static inline thread_local const R* current = nullptr;
};
template <typename R>
class DBCursorScope {
 public:
  explicit DBCursorScope(const R* record) : saved_(DBCursor<R>::current) { DBCursor<R>::current = record; }
  ~DBCursorScope() { DBCursor<R>::current = saved_; }
  DBCursorScope(const DBCursorScope&) = delete;
  DBCursorScope& operator=(const DBCursorScope&) = delete;

 private:
  const R* saved_;
};

// Records that can contain themselves (lasers linked to lasers, models made
// of models) nest at most this deep in one load; no fast file comes near
// it, and a deeper chain is a damaged zone. Records whose stored chains are
// as long as their content (linked lists followed in the stream) give their
// own limit.
inline constexpr int32_t DB_MAX_RECORD_NESTING = 16;
// The disc read error of a chain nested too deeply.
[[noreturn]] void DB_RecordNestingTooDeep();
template <typename R, int32_t LIMIT = DB_MAX_RECORD_NESTING>
class DBNestingGuard {
 public:
  static constexpr int32_t limit = LIMIT;
  DBNestingGuard() {
    if (depth_ == LIMIT) DB_RecordNestingTooDeep();
    ++depth_;
  }
  ~DBNestingGuard() { --depth_; }
  DBNestingGuard(const DBNestingGuard&) = delete;
  DBNestingGuard& operator=(const DBNestingGuard&) = delete;
  static int32_t depth() { return depth_; }

 private:
  static inline thread_local int32_t depth_ = 0;
};

// ======== the zone content ========

// Loads the asset list, script strings, render-state table and assets of
// the zone being loaded, after the reader has read the XFile record and the
// blocks have their memory.
void DB_LoadZoneContent(XBlock* blocks);
// The asset list of the zone being loaded (or last loaded).
const XAssetList* DB_GetCurrentAssetList();
// True once after a load added a col_map_sp asset; clears the flag.
bool DB_TakeColMapAdded();

// Inspection (tests): current block, depth, and the position's offset in
// the current block.
uint32_t DB_GetStreamBlock();
int32_t DB_GetStreamDepth();
uint64_t DB_GetStreamOffset();

// ======== what the load asks of the zone thread ========

// The add step's pause point: while the main thread asks the database
// thread to pause, it acknowledges and waits (db_zone_load.cpp).
void DB_AddStepPausePoint();

// ======== watching a load (tools, tests) ========

// Called after each asset of the asset array was loaded, with its type and
// header (the database's header once added; a netconststrings header lies
// in block 0 and is valid only until the next asset; types without a
// loader pass null). Null: none.
using DBAssetLoadedFunc = void (*)(XAssetType type, const void* header, void* context);
void DB_SetAssetLoadedCallback(DBAssetLoadedFunc fn, void* context);
