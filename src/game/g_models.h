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

// ---- an entity's models ----------------------------------------------------

struct GameEntity;

// Sets the entity's main model by name (an empty or null name clears it).
void G_SetModel(GameEntity* ent, const char* name);
// Rebuilds the entity's server skeletal object from its main model and its
// attachments (freed when it has no main model), keeping its hidden parts;
// material overrides are the old object's and go with it.
void G_DObjUpdate(GameEntity* ent);
// Attaches a model on a tag of the entity (its model index in the first
// free slot) and rebuilds the skeletal object; false when every slot is
// used or the name registers no model.
bool G_EntAttach(GameEntity* ent, const char* modelName, ScrString tagName, bool ignoreCollision);
// Removes the attachment whose model and tag names both match (the later
// slots move down); false when there is none.
bool G_EntDetach(GameEntity* ent, const char* modelName, ScrString tagName);
// Removes every attachment.
void G_EntDetachAll(GameEntity* ent);
// The number of used attachment slots (the first free slot's index).
int32_t G_EntAttachCount(const GameEntity* ent);
