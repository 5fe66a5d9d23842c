// The level's model table: model names registered by index (1 to
// MAX_MODELS - 1; 0 is no model) with the model loaded for each, and the
// questions the rest of the game and physics ask of a model index.
#pragma once

#include <cstdint>

#include "script/scr_stringlist.h"

struct PhysCollmap;
struct XModel;

// Model indices fit ten bits in the entity state; index 0 means none.
inline constexpr int32_t MAX_MODELS = 1024;

// The index of a model name, registering it and loading the model (a
// placeholder when the asset is missing) the first time. 0 for a null or
// empty name. A full table is the common error (code 1).
int32_t G_ModelIndex(const char* name);
// Registers a name with a model already at hand (a restored level, a model
// built in memory); the name's index when it is registered already (its
// model is then replaced). A full table is the common error (code 1).
int32_t G_RegisterModel(const char* name, XModel* model);
// The canonical (lower-case) name stored for an index; 0 outside the table
// or for a free index.
ScrString G_ModelName(int32_t index);
// The model loaded for an index, or null.
XModel* G_GetCachedModel(int32_t index);
// Whether the model of an index is the database's placeholder for a missing
// model (false for a free index).
bool G_IsModelDefault(int32_t index);
// The index shows the model named modelName from now on (loaded when needed),
// as when a missing model gives way to a stand-in of its kind.
void G_OverrideModel(int32_t index, const char* modelName);
// Every index free again and the names released (level start and end).
void G_ResetModels();
