// The script fields of sentients: entity fields of the sentient selector,
// read and written on the entity's sentient record. `team` is written by
// name ("axis", "allies", "team3", "neutral"; another text is a script
// error) and read as the name of teams 1 to 5; `threatbiasgroup`, `node`,
// `prevnode`, `enemy` and `lastattacker` are read-only (a write is a script
// error).
#pragma once

#include <cstdint>

// Registers every row as an entity field (index FIELD_SELECTOR_SENTIENT |
// row) under its text and its canonical name (canonicalOf(text); null: the
// open script load's Scr_GetCanonicalName).
void Sentient_AddFields(uint32_t (*canonicalOf)(const char* text) = nullptr);
uint32_t Sentient_GetFieldCount();
const char* Sentient_GetFieldName(uint32_t row);
// Installs the table as the sentient selector's. G_Init runs it.
void Sentient_InstallFieldTable();
