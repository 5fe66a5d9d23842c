// Interned script strings: one copy of every distinct text, shared by
// reference count and named by a small number (the memory-tree unit index of
// its record), so that equal texts compare as equal numbers. Every thread
// may use the table at once: its chains are locked in shards, lookups of
// existing strings take no lock, and reference counts change atomically.
#pragma once

#include <cstdint>

#include "platform/win/sys_critsect.h"

// 0 means no string.
using ScrString = uint32_t;

// Hash table: entry 0 anchors the free list, entries 1 to 65,535 are the
// buckets and, when free, the chain nodes of other buckets. So at most 65,535
// strings exist at once.
inline constexpr uint32_t SCR_STRING_HASH_SIZE = 65536;
inline constexpr uint32_t SCR_STRING_BUCKET_COUNT = SCR_STRING_HASH_SIZE - 1;
// Reference counts are 16 bits; taking a reference past this is fatal.
inline constexpr uint32_t SCR_STRING_MAX_REFS = 0xFFFF;
// Buffer of the lowercasing interns and finds (terminator included).
inline constexpr uint32_t SCR_STRING_MAX_LOWERCASE = 8192;
// The file-name form holds at most MAX_FILENAME - 1 characters.
inline constexpr int32_t SCR_STRING_MAX_FILENAME = 1024;

// User bits: long-lived owners that release all their strings at once. A user
// holds at most one reference per string.
inline constexpr uint32_t SCR_USER_CONST = 1;       // engine lifetime and linker names
inline constexpr uint32_t SCR_USER_PROGRAM = 2;     // the linked script program
inline constexpr uint32_t SCR_USER_DATABASE = 4;    // loaded assets
inline constexpr uint32_t SCR_USER_DB_TRANSFER = 8; // the database's transfer bit
inline constexpr uint32_t SCR_USER_SAVEGAME = 16;   // strings restored from a save
inline constexpr uint32_t SCR_USER_ALL = 0xFF;

// The 4-byte header of a string's record, followed by its text. `refWord`
// holds the count in bits 0-15, the user bits in 16-23 and the text length
// (terminator included, modulo 256) in 24-31; it is changed only atomically
// (std::atomic_ref). Callers that drop a reference themselves decrement the
// low 16 bits atomically and call ScrString_Free when they reach 0.
struct ScrStringRecord {
  uint32_t refWord;
};
static_assert(sizeof(ScrStringRecord) == 4);

// ======== start-up and shutdown ========

// Resets the memory tree and empties the table (every entry on the free list).
// Called once at engine start; SL_Init is the name the engine core calls.
void ScrString_Init();
void SL_Init();
// Marks the strings uninitialised (after the engine released user bit 1);
// ScrString_ClearUserState is the name the engine core calls at exit.
void ScrString_Shutdown();
void ScrString_ClearUserState();
bool ScrString_IsInitialized();

// ======== interning ========

// The string of the `length` bytes at `text` (terminator included), created
// when missing, with one reference added: for a given user, only when none of
// the user bits was set before (see SCR_USER_*); with no bits, always.
// `type` is the memory type of a new record.
ScrString ScrString_InternOfSize(const char* text, uint32_t user, uint32_t length, int32_t type);
ScrString ScrString_Intern(const char* text, uint32_t user);
ScrString ScrString_InternWithType(const char* text, uint32_t user, int32_t type);
ScrString ScrString_InternConst(const char* text);
// Lowercased copies; longer than SCR_STRING_MAX_LOWERCASE bytes is the
// recoverable error "max string length exceeded".
ScrString ScrString_InternLowercaseOfSize(const char* text, uint32_t user, uint32_t length, int32_t type);
ScrString ScrString_InternLowercase(const char* text, uint32_t user);
ScrString ScrString_InternLowercaseWithType(const char* text, uint32_t user, int32_t type);
// File-name form: lowercase, "/" separators, no leading or doubled separators,
// no control characters. User 0, memory type 9. Raises the recoverable error
// "Filename '%s' exceeds maximum length of %d" when the form would reach 1024.
ScrString ScrString_InternFilename(const char* text);
// "%i", "%g" and "(%g, %g, %g)", user 0, memory type 15.
ScrString ScrString_InternInt(int32_t value);
ScrString ScrString_InternFloat(float value);
ScrString ScrString_InternVector(const float* v);

// ======== lookup (adds no reference, creates nothing) ========

ScrString ScrString_FindOfSize(const char* text, uint32_t length);
ScrString ScrString_Find(const char* text);
ScrString ScrString_FindLowercase(const char* text);

// ======== text ========

// Whether n is the number of a string the table holds now (false for 0,
// for a freed string and for a number that names other memory).
bool ScrString_IsLive(ScrString n);
// Text of n; null for 0. Valid while any reference or user holds n.
const char* ScrString_GetText(ScrString n);
// As GetText, but "(NULL)" for 0.
const char* ScrString_GetTextOrNull(ScrString n);
// Length without the terminator.
uint32_t ScrString_GetLength(ScrString n);
// The number of the string whose text is at `text` (a GetText result).
ScrString ScrString_FromText(const char* text);
// True when `text` lies inside script string memory (is a string's text).
bool ScrString_IsInMemory(const void* text);
ScrStringRecord* ScrString_GetRecord(ScrString n);

// ======== references and users ========

// Sets the user bits; adds one reference when none of them was set before, or
// always when `user` is 0. No-op for 0.
void ScrString_AddUser(ScrString n, uint32_t user);
// Adds one plain reference (AddUser with no bits).
void ScrString_AddRef(ScrString n);
// Drops one reference; frees the string at 0. `length` is the text length
// with the terminator (saves measuring it).
void ScrString_RemoveRef(ScrString n, uint32_t length);
void ScrString_RemoveRefToString(ScrString n);
// Frees n after its count dropped to 0 through `record` (ScrString_GetRecord).
// Does nothing when the count is no longer 0 (another thread found the
// string again) or the string was already freed.
void ScrString_Free(ScrString n, ScrStringRecord* record);
void ScrString_FreeOfSize(ScrString n, uint32_t length);
// *slot = n, taking a reference to n and dropping the one of the old string.
void ScrString_Set(ScrString* slot, ScrString n);
// Drops the slot's string, interns the text (user 0) and stores it.
ScrString ScrString_SetText(ScrString* slot, const char* text);

// For every string holding any of the bits: clear them and drop the reference
// they held (freeing strings left with none).
void ScrString_ReleaseUser(uint32_t user);
void ScrString_ReleaseConst();
// For every string holding any of the `from` bits: replace them by the `to`
// bits, counts unchanged.
void ScrString_TransferUser(uint32_t from, uint32_t to);

// ======== inspection ========

uint32_t ScrString_GetRefCount(ScrString n);
uint32_t ScrString_GetUserBits(ScrString n);
// Number of strings in the table.
uint32_t ScrString_GetCount();
