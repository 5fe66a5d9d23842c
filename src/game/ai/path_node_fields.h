// The script fields of path nodes (script entity class 2): read through the
// row's getter or generically by type; every path-node field is read-only
// to scripts.
#pragma once

#include <cstdint>

// Registers every row with class 2 under its text and its canonical name
// (canonicalOf(text); null: the open script load's Scr_GetCanonicalName).
void Path_AddNodeFields(uint32_t (*canonicalOf)(const char* text) = nullptr);
uint32_t Path_GetNodeFieldCount();
const char* Path_GetNodeFieldName(uint32_t index);
// Pushes field `index` of node `nodeNum` (one value; undefined for a node or
// row that does not exist).
void Path_GetNodeFieldValue(uint32_t nodeNum, uint32_t index);
// The byte offset of the canonical-string field named key: 1 and *offset
// set for such a field, 0 for a field of another type, -1 for no field.
int32_t Path_FindNodeStringField(const char* key, uint32_t* offset);
// Installs the table as the path-node class's field row (read-only: every
// set is refused). G_Init runs it.
void Path_InstallNodeFieldRow();
