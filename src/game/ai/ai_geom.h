// Small geometric tests the AI code shares: points near each other within
// the 80-unit step height, a point near a node, and the species that share
// the human state table.
#pragma once

#include <cstdint>

struct PathNode;

// Vertical distance at most 80 (squared 6400) and horizontal distance at
// most 2, 30, the radius, or the squared distance.
bool AI_PointsWithin2(const float* a, const float* b);
bool AI_PointsWithin30(const float* a, const float* b);
bool AI_PointsWithinRadius(const float* a, const float* b, float radius);
bool AI_PointsWithinDistSq(const float* a, const float* b, float distSq);
// Within 80 vertically and 15 horizontally of the node's world origin.
bool Actor_PointNearNode(const float* point, const PathNode* node);
// Species 0 (human), 2 (civilian) and 4 (mech).
inline bool AI_IsHumanCivilianOrMechSpecies(uint8_t species) { return species == 0 || species == 2 || species == 4; }
// An actor's eye above its origin: (0, 0, 64).
void Actor_GetEyeOffset(float* out);

struct GameEntity;

// Ground placement. The entity's box (centre (0, 0, 15), half size 15)
// traced from the point raised by its height less 30 down to 1024 below the
// point, passing no entity, with 0x820011 (0x810011 for players); height 72,
// or 70 / 50 / 30 for a standing / crouching / prone player. The point
// becomes the trace's end; false, the point unchanged, when the trace
// starts in solid.
bool Actor_DropToGround(const GameEntity* ent, float* point);
// The same for the entity's own origin (its current origin moves).
bool Actor_DropEntityToGround(GameEntity* ent);
// A box traced from 18 above the point to 1024 below it (along up: from 18
// before to 18 after), mask 0x820011; the point becomes the end unless the
// trace starts or stays in solid.
void AI_DropPointToGround(float* point, const float* box6);
void AI_DropPointAlongUp(float* point, const float* box6, const float* up);
