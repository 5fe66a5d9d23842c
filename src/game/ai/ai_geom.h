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
