// The checks a collision map passes before it becomes current (the data
// comes from files): every count, index and link the collision model
// follows, and tree shapes its walks can take.
#pragma once

#include <cstddef>
#include <cstdint>

#include "collision/cm_records.h"

// True when the map is sound; otherwise false with the first fault in why.
// Models whose geometry pointer is one of worldAliases (or the map's inline
// block) use the world's geometry.
bool CM_CheckCollisionMap(const CollisionMap* map, const CollisionGeometry* const* worldAliases, int32_t aliasCount,
                          char* why, size_t whySize);
// The same for addon map entities spliced after mapModelCount models.
bool CM_CheckAddonMapEnts(const AddonMapEnts* addon, uint32_t mapModelCount, char* why, size_t whySize);
