// The immutable pool: a small content-addressed store of read-only byte
// records with reference counts, so identical records are kept once. An
// entry is named by a 16-bit index; 0 means none. Safe from any thread.
#pragma once

#include <cstdint>

// Storage is counted in 32-byte units; at most this many are handed out.
inline constexpr uint32_t IMMUTABLE_POOL_UNITS = 8192;
inline constexpr uint32_t IMMUTABLE_POOL_UNIT_SIZE = 32;
inline constexpr int32_t IMMUTABLE_POOL_HASH_SIZE = 128;
inline constexpr int32_t IMMUTABLE_POOL_CLASS_COUNT = 16;
// Each entry has a 16-byte header; the largest class is 68 units.
inline constexpr uint32_t IMMUTABLE_POOL_HEADER_SIZE = 16;
inline constexpr uint32_t IMMUTABLE_POOL_MAX_BYTES = 68 * IMMUTABLE_POOL_UNIT_SIZE - IMMUTABLE_POOL_HEADER_SIZE;

static_assert(IMMUTABLE_POOL_MAX_BYTES == 2160, "largest record");
static_assert(IMMUTABLE_POOL_UNITS <= 0xFFFF, "entry indices are 16 bits");

// Empty pool (the pool also starts empty at process start).
void ImmutablePool_Init();
void ImmutablePool_Shutdown();

// 0 for length 0; otherwise the index of an equal record (one more
// reference) or of a new one. A record above 2160 bytes, or a full pool,
// ends the program.
uint16_t ImmutablePool_Intern(const void* bytes, uint32_t length);
const void* ImmutablePool_GetEntry(uint16_t index);
// The record's byte length and references (diagnostics and tests).
uint32_t ImmutablePool_GetLength(uint16_t index);
uint32_t ImmutablePool_GetRefCount(uint16_t index);
void ImmutablePool_AddRef(const uint16_t* holder);
// Drops the holder's reference; the last one frees the entry and clears
// the holder.
void ImmutablePool_Release(uint16_t* holder);
