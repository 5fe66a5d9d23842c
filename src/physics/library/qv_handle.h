// Handles of the rigid-body library. Nobody outside the library holds a
// pointer to a body, fixture, joint or contact: callers name them by a
// 64-bit value that carries the world, the record's pool slot and the
// generation the slot had when the record was made, so a handle to a record
// that has gone away (and whose slot may hold a newer record) is told apart
// from a live one by its generation.
#pragma once

#include <cstdint>

using qvHandle = uint64_t;

// World index 65535, slot 0xFFFFFFFF: names nothing.
inline constexpr qvHandle QV_NULL_HANDLE = 0xFFFF0000FFFFFFFFull;
// Slot of QV_NULL_HANDLE; never a valid slot.
inline constexpr uint32_t QV_NULL_SLOT = 0xFFFFFFFFu;

// Bits 48-63 world index, 32-47 generation, 0-31 slot.
inline constexpr qvHandle qvHandle_Make(uint16_t world, uint16_t generation, uint32_t slot) {
  return (static_cast<uint64_t>(world) << 48) | (static_cast<uint64_t>(generation) << 32) | slot;
}
inline constexpr uint16_t qvHandle_World(qvHandle h) { return static_cast<uint16_t>(h >> 48); }
inline constexpr uint16_t qvHandle_Generation(qvHandle h) { return static_cast<uint16_t>(h >> 32); }
inline constexpr uint32_t qvHandle_Slot(qvHandle h) { return static_cast<uint32_t>(h); }
