// The node script tables.
#include "game/ai/node_scripts.h"

#include "game/ai/actor.h"
#include "game/ai/path_node.h"
#include "game/g_scr_load.h"

namespace {

// Negative, so it can't clash with a valid index into a set's states; fill tests for it before
// indexing.
constexpr int32_t NO_STATE = -1;

// The state slot each node type plays.
constexpr int32_t stateForNodeType(uint32_t type) {
  switch (type) {
    case NODE_COVER_STAND:
    case NODE_CONCEAL_STAND: return ANIMSCRIPT_COVER_STAND;
    case NODE_COVER_CROUCH:
    case NODE_COVER_CROUCH_WINDOW:
    case NODE_CONCEAL_CROUCH: return ANIMSCRIPT_COVER_CROUCH;
    case NODE_COVER_PRONE:
    case NODE_CONCEAL_PRONE: return ANIMSCRIPT_COVER_PRONE;
    case NODE_COVER_RIGHT: return ANIMSCRIPT_COVER_RIGHT;
    case NODE_COVER_LEFT: return ANIMSCRIPT_COVER_LEFT;
    case NODE_COVER_MULTI: return ANIMSCRIPT_COVER_MULTI;
    case NODE_AMBUSH:
    case NODE_EXPOSED:
    case NODE_GUARD:
    case NODE_EXPOSED_3D: return ANIMSCRIPT_COMBAT;
    case NODE_COVER_UP_3D: return ANIMSCRIPT_COVER_SWIM_UP;
    case NODE_COVER_RIGHT_3D: return ANIMSCRIPT_COVER_SWIM_RIGHT;
    case NODE_COVER_LEFT_3D: return ANIMSCRIPT_COVER_SWIM_LEFT;
    // A node type added below NODE_KIND_COUNT without a case here gets a null entry in both
    // tables, with no error.
    default: return NO_STATE;
  }
}

enum Table { TABLE_DEFAULT, TABLE_CIVILIAN, TABLE_COUNT };
// The entries point at the sets' own state records and copy nothing, so the sets must stay alive
// until the next rebuild or clear. Before the first rebuild, static storage leaves them all null.
const AnimScriptRecord* g_tables[TABLE_COUNT][NODE_KIND_COUNT];

void fill(Table table, const AnimScriptSet* set) {
  for (uint32_t type = 0; type < NODE_KIND_COUNT; ++type) {
    const int32_t state = stateForNodeType(type);
    // Each entry is overwritten, with null where there is no record, so no pointer from an earlier
    // set survives a rebuild.
    g_tables[table][type] = set && state != NO_STATE ? &set->states[state] : nullptr;
  }
}

}  // namespace

void Actor_RebuildNodeScriptTables(const AnimScriptSet* defaults, const AnimScriptSet* civilian) {
  fill(TABLE_DEFAULT, defaults);
  fill(TABLE_CIVILIAN, civilian);
}

void Actor_ClearNodeScriptTables() { Actor_RebuildNodeScriptTables(nullptr, nullptr); }

const AnimScriptRecord* Actor_GetNodeScriptTableRecord(int32_t species, uint32_t nodeType) {
  // The type is unsigned, so a negative value passed in wraps to a large one and is turned away
  // here too.
  if (nodeType >= NODE_KIND_COUNT) return nullptr;
  Table table;
  if (species == AI_SPECIES_HUMAN || species == AI_SPECIES_MECH) table = TABLE_DEFAULT;
  else if (species == AI_SPECIES_CIVILIAN) table = TABLE_CIVILIAN;
  else return nullptr;
  const AnimScriptRecord* record = g_tables[table][nodeType];
  // main is read at lookup, not in fill, so a change to it in the set counts without a rebuild.
  // For example, a mech at NODE_GUARD gets the default set's ANIMSCRIPT_COMBAT record, or null
  // while that record's main is 0.
  return record && record->main ? record : nullptr;
}
