// The script memory tree: a lock-free allocator of small power-of-two blocks
// over one fixed 4 MB region of 16-byte units. Script strings are named by the
// unit index of their block; vectors, saved thread stacks and a few small
// records of other subsystems are allocated from it by address.
#pragma once

#include <cstddef>
#include <cstdint>

// Size of the region; every string number and tree address lies inside it.
inline constexpr uint32_t MT_MEMORY_SIZE = 0x400000;
// One unit. A block of class c is 2^c units and starts at a multiple of 2^c.
inline constexpr uint32_t MT_UNIT_SIZE = 16;
inline constexpr uint32_t MT_UNIT_COUNT = MT_MEMORY_SIZE / MT_UNIT_SIZE;
// One bit per unit, 32 units per bitmap word.
inline constexpr uint32_t MT_BITMAP_WORDS = MT_UNIT_COUNT / 32;
// Requests of this many bytes or more are refused (largest class 13).
inline constexpr int32_t MT_MAX_ALLOC_SIZE = 131072;
inline constexpr uint32_t MT_MAX_SIZE_CLASS = 13;
// Hints and credits exist for every class up to the whole region (2^18 units).
inline constexpr uint32_t MT_SIZE_CLASS_COUNT = 19;

static_assert(MT_UNIT_COUNT == 262144 && MT_BITMAP_WORDS == 8192);
static_assert((MT_BITMAP_WORDS & (MT_BITMAP_WORDS - 1)) == 0, "word walks wrap with a mask");
static_assert((1u << (MT_SIZE_CLASS_COUNT - 1)) == MT_UNIT_COUNT);
static_assert((1u << MT_MAX_SIZE_CLASS) * MT_UNIT_SIZE == uint32_t(MT_MAX_ALLOC_SIZE));

// Memory types: they name the kind of user in the failure message only.
inline constexpr int32_t MT_TYPE_THREAD_STACK = 1;    // saved thread stacks
inline constexpr int32_t MT_TYPE_VECTOR = 2;          // script vectors
inline constexpr int32_t MT_TYPE_ANIM_STATE = 6;      // game animation state
inline constexpr int32_t MT_TYPE_STRING = 8;          // ordinary script strings
inline constexpr int32_t MT_TYPE_FILENAME = 9;        // file-name strings
inline constexpr int32_t MT_TYPE_DOBJ_DUPLICATES = 12; // duplicate-bone tables of DObjs
inline constexpr int32_t MT_TYPE_DOBJ_MODELS = 13;     // model lists of DObjs
inline constexpr int32_t MT_TYPE_LINKER_STRING = 14;  // strings interned by the script linker
inline constexpr int32_t MT_TYPE_NUMBER_STRING = 15;  // strings made from numbers and vectors
inline constexpr int32_t MT_TYPE_CONFIGSTRING = 19;  // the server's configstrings
inline constexpr int32_t MT_TYPE_COPY_STRING = 21;    // permanent string copies of the engine core
inline constexpr int32_t MT_TYPE_FREE_CHECK = 22;     // the size check of a free

// Resets the whole tree: every unit free except unit 0 (index 0 means "no
// block" to every user), all hints and credits 0. Not thread-safe; called once
// at engine start by the script-string start-up.
void MT_Init();

// Sets every search hint and credit to 0, leaving the blocks alone.
void MT_ResetHints();

// Size class of a request of `bytes` bytes: the smallest c with 2^c units
// holding it. Fatal error from MT_MAX_ALLOC_SIZE bytes up.
uint32_t MT_GetSize(int32_t bytes, int32_t type);

// A block of the class of `bytes`, marked in use: its unit index, never 0.
// Lock-free. Exhaustion is a fatal error naming the size and type.
uint32_t MT_AllocIndex(int32_t bytes, int32_t type);
// The same block by address (base + 16 * index).
void* MT_Alloc(int32_t bytes, int32_t type);

// Gives back the block at `index` allocated for `bytes` bytes (the tree keeps
// no sizes, so the size must be the one allocated with). A free that cannot be
// a live block (index 0, out of range, misaligned, already free) is fatal.
void MT_FreeIndex(uint32_t index, int32_t bytes);
void MT_Free(void* address, int32_t bytes);

// True when a block allocated for oldSize bytes can be reused for newSize.
bool MT_FitsInPlace(int32_t oldSize, int32_t newSize, int32_t type);

// True when the address lies inside the 4 MB region.
bool MT_Contains(const void* address);

// Address of unit 0 of the region.
char* MT_GetBase();

// Index and address conversions (no checks).
inline void* MT_IndexToAddress(uint32_t index) { return MT_GetBase() + std::size_t(index) * MT_UNIT_SIZE; }

// Number of free units (a walk of the bitmap; for statistics and tests).
uint32_t MT_GetFreeUnitCount();
