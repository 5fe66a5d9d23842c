// The animation script an actor plays at a node, by the node's type: one
// table per script set that has cover scripts (the default set for humans
// and mechs, the civilian set for civilians), rebuilt whenever a level's
// scripts are set. Server thread only.
#pragma once

#include <cstdint>

struct AnimScriptRecord;
struct AnimScriptSet;

// Points each node type of the two tables at its state record of the given
// sets: cover stand for Cover Stand and Conceal Stand, cover crouch for the
// crouch kinds, cover prone for the prone kinds, cover right, left and
// multi for theirs, combat for Ambush, Exposed, Guard and Exposed 3D, the
// swim cover states for the three 3D cover kinds; no record for the rest.
// A null set leaves its table empty.
void Actor_RebuildNodeScriptTables(const AnimScriptSet* defaults, const AnimScriptSet* civilian);
// Both tables empty (the game's start and end).
void Actor_ClearNodeScriptTables();
// The record of the species' table for the node type: null for the dog and
// scriptable species, for types without a record, and for a state whose
// script is missing (main 0).
const AnimScriptRecord* Actor_GetNodeScriptTableRecord(int32_t species, uint32_t nodeType);
