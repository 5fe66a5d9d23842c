// The script fields of actors: entity fields of the actor selector, read
// and written on the entity's actor record. Rows keep the table order
// scripts were compiled against; each has its script name, its numeric key,
// its kind and, where writing or reading is more than a copy, its own
// setter or getter. A refused write is a script error and leaves the field
// as it was.
#pragma once

#include <cstdint>

struct Actor;
struct AnimScriptRecord;

inline constexpr uint32_t ACTOR_FIELD_COUNT = 140;

// Registers every row with the entity class: its name, its canonical name
// (canonicalOf(text); null: the open script load's Scr_GetCanonicalName)
// and the index FIELD_SELECTOR_ACTOR | row.
void Actor_AddScriptFields(uint32_t (*canonicalOf)(const char* text) = nullptr);
// Pushes field `row` of the actor (the row's getter or the generic reader).
void Actor_GetScriptField(Actor* actor, uint32_t row);
// Takes the running builtin's argument 0 into field `row`; false for a row
// outside the table.
bool Actor_SetScriptField(Actor* actor, uint32_t row);
// The table as data, for tools and tests.
const char* Actor_GetScriptFieldName(uint32_t row);  // "" outside
uint32_t Actor_GetScriptFieldKey(uint32_t row);      // 0 outside
// Installs the table as the actor selector's; the game's start-up runs it.
void Actor_InstallFieldTable();

// "script" and "prevscript" read the name of an animation-script record,
// which the script sets' owner knows; until it installs its reader the
// names read empty.
void Actor_SetAnimScriptNameReader(const char* (*nameOf)(const AnimScriptRecord* record));
