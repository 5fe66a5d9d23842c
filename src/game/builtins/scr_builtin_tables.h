// The fourteen constant builtin tables: the rows that bind the ids compiled
// scripts call to their routines. The rows are generated at build time from
// scr_builtin_ids.txt (tools/scrbuiltingen), the one list of the ids.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "script/scr_stack.h"

// One row: the routine and a word holding the id in bits 0-15 and a signed
// 16-bit flag in bits 16-31 (bits 32-63 zero).
struct ScrBuiltinDef {
  ScrBuiltin routine;
  uint64_t idWord;
};
static_assert(sizeof(ScrBuiltinDef) == 16);
static_assert(offsetof(ScrBuiltinDef, idWord) == 8);

inline constexpr uint64_t Scr_BuiltinIdWord(uint32_t id, int32_t flag) {
  return (id & 0xFFFFu) | (uint64_t{static_cast<uint16_t>(flag)} << 16);
}
inline constexpr uint32_t Scr_BuiltinDefId(const ScrBuiltinDef& def) { return uint32_t(def.idWord & 0xFFFFu); }
inline constexpr int32_t Scr_BuiltinDefFlag(const ScrBuiltinDef& def) {
  return static_cast<int16_t>(static_cast<uint16_t>(def.idWord >> 16));
}

// The tables in registration order: four function tables, then ten method
// tables.
enum ScrBuiltinTableIndex : uint32_t {
  SCR_TABLE_MAIN_FUNCTIONS,
  SCR_TABLE_THREAT_BIAS_FUNCTIONS,
  SCR_TABLE_OBJECTIVE_FUNCTIONS,
  SCR_TABLE_SP_FUNCTIONS,
  SCR_TABLE_MAIN_METHODS,
  SCR_TABLE_ACTOR_METHODS,
  SCR_TABLE_THREAT_BIAS_METHODS,
  SCR_TABLE_ANIM_METHODS,
  SCR_TABLE_PLAYER_METHODS_2,
  SCR_TABLE_PLAYER_METHODS,
  SCR_TABLE_MOVER_METHODS,
  SCR_TABLE_VEHICLE_METHODS,
  SCR_TABLE_HUD_ELEM_METHODS,
  SCR_TABLE_SP_METHODS,
  SCR_BUILTIN_TABLE_COUNT
};

struct ScrBuiltinTable {
  const char* name;  // as in scr_builtin_ids.txt
  bool methods;
  std::span<const ScrBuiltinDef> rows;
  std::span<const char* const> names;  // per row; "" when not known
};

extern const ScrBuiltinTable SCR_BUILTIN_TABLES[SCR_BUILTIN_TABLE_COUNT];
