// The hunk: one 16 MB reservation with a permanent and a temporary stack at
// each end, its name table, and user hunks (private arenas made of reserved
// chunks). Pages are committed as marks advance and decommitted as they
// retreat, so memory fresh from a page reads as zero. Nothing here returns
// null: exhaustion ends the program.
#pragma once

#include <cstddef>
#include <cstdint>

// Size of the hunk's reservation.
inline constexpr uint64_t HUNK_SIZE = 0x1000000;
// Buckets of the name table; a power of two for the file-name hash.
inline constexpr int32_t HUNK_HASH_SIZE = 1024;
// Header of a temporary low block and its magic words.
inline constexpr uint64_t HUNK_TEMP_HEADER_SIZE = 32;
inline constexpr uint32_t HUNK_TEMP_MAGIC = 0x89537892;
inline constexpr uint32_t HUNK_TEMP_MAGIC_FREED = 0x89537893;
// The header at the start of every user-hunk chunk.
inline constexpr uint64_t HUNK_USER_HEADER_SIZE = 64;

static_assert((HUNK_HASH_SIZE & (HUNK_HASH_SIZE - 1)) == 0, "hash size must be a power of two");

// ---- the hunk ---------------------------------------------------------------

void Hunk_Init();
// Releases the reservation (restarts and tests); Hunk_Init may follow.
void Hunk_Shutdown();

// Permanent memory from the high end, zero-filled.
void* Hunk_AllocAlign(int32_t size, int32_t alignment);
void* Hunk_Alloc(int32_t size);  // alignment 32
// Permanent memory from the low end, zero-filled. No temporary low block may
// be live: permanent memory would be laid over it.
void* Hunk_AllocLowAlign(int32_t size, int32_t alignment);
void* Hunk_AllocLow(int32_t size);  // alignment 32

// A temporary low block (16-byte aligned, not zeroed); blocks are freed in
// the reverse order of allocation. A pointer that is not the newest live
// block raises the common error.
void* Hunk_AllocateTempMemory(int32_t size);
void Hunk_FreeTempMemory(void* p);
void Hunk_ClearTempMemory();

// Temporary memory from the high end, 16-byte granularity, not zeroed;
// released only in bulk.
void* Hunk_AllocateTempMemoryHigh(int32_t size);
void Hunk_ClearTempMemoryHigh();

uint64_t Hunk_GetLowMark();
void Hunk_ClearToMarkLow(uint64_t mark);
// All marks to 0 and the whole hunk decommitted (the reservation stays).
void Hunk_Clear();

// Where the hunk is and how far its marks are (diagnostics and tests).
struct HunkMarks {
  uint8_t* base;
  uint64_t total;
  uint64_t lowPermanent;
  uint64_t lowTemp;
  uint64_t highPermanent;
  uint64_t highTemp;
};
HunkMarks Hunk_GetMarks();
// True when p lies inside the hunk's reservation.
bool Hunk_Contains(const void* p);

// ---- the name table ---------------------------------------------------------

// Storage for one entry (the name's length + 18 bytes); it decides where
// the entry lives, and so when it is forgotten.
using HunkNameAllocator = void* (*)(int32_t size);

// Datum stored under (kind, name), 0 when there is none. Names compare
// without regard to case.
uint64_t Hunk_FindDataForName(int32_t kind, const char* name);
// Stores a new entry at the front of its bucket; returns its copy of the
// name.
const char* Hunk_SetDataForName(int32_t kind, const char* name, uint64_t datum,
                                HunkNameAllocator alloc);

// ---- user hunks -------------------------------------------------------------

// The 64-byte header at the start of every chunk of a user hunk; the handle
// is the first chunk's header.
struct HunkUser {
  HunkUser* current;  // chunk allocated from (kept in the first chunk)
  HunkUser* next;     // next chunk of the chain
  uint64_t maxSize;   // this chunk's reservation size
  uint64_t end;       // end address of the chunk
  uint64_t pos;       // next free address
  const char* name;   // borrowed; named in failure messages
  uint8_t fixed;      // a fixed user hunk never grows a second chunk
  int32_t type;       // for the owner
};
static_assert(sizeof(HunkUser) <= HUNK_USER_HEADER_SIZE, "user-hunk header too big");

// One chunk of chunkSize bytes (chunkSize + 64 when fixed). The name must
// outlive the user hunk.
HunkUser* Hunk_UserCreate(int32_t chunkSize, const char* name, bool fixed, int32_t type);
// Memory from the current chunk; grows a chunk when it does not fit (a
// fixed user hunk stops instead). Not cleared. A request that no chunk can
// hold raises the common error.
void* Hunk_UserAlloc(HunkUser* user, int32_t size, int32_t alignment);
char* Hunk_CopyString(HunkUser* user, const char* text);
// Sets the first chunk's position back to a mark taken from it earlier.
void Hunk_UserSetPos(HunkUser* user, const void* pos);
// Releases every chunk but the first and starts over, leaving zeroed memory.
void Hunk_UserReset(HunkUser* user);
void Hunk_UserDestroy(HunkUser* user);
