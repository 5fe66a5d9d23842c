// Hand-written parts of the collision map's and the map entities' loaders:
// the geometry pointers loaded in the temporary block, and the entity data's
// arrays sized by the trigger tables they sit beside. Included at the end of
// database/records/db_records.h, where the record types are complete;
// include that header instead of this one.
#pragma once

#include <cstdint>

// Path trees nest at most this deep (DB_MAX_PATH_TREE_DEPTH levels of
// followed children below a tree of the path data); the trees of stored
// maps are spatial splits a few dozen levels deep, and a deeper chain is a
// damaged zone (the disc read error), not a stack overflow.
inline constexpr int32_t DB_MAX_PATH_TREE_DEPTH = 256;

// The alias slots of collision tables named like asset references (the
// map's geometry and its models'): a kind of aliased data of their own.
inline constexpr uint32_t DB_SLOT_COLLISION_TABLES = 1;

// One entry per trigger model of the entry data's own tables.
inline uint32_t DB_MapEntsEntryCount(const MapEntsEntryData* data) { return data->tables.modelCount; }

// A brush-tree node lists brushes only when its signed count is above 0.
inline uint32_t DB_MapCollisionIndexListHasIndices(const MapCollisionIndexList* node) { return node->indexCount > 0; }
// A path tree node with a negative first word is a leaf.
inline uint32_t DB_PathNodeTreeIsLeaf(const PathNodeTree* node) { return node->axis < 0; }
