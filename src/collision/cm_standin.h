// Test controls of the collision model stand-in: its recorded state and the
// answers it gives. Only tests include this header.
#pragma once

#include <cstdint>

void CM_StandInSetSplineTable(uint16_t count, const void* splines);
void CM_StandInSetSphereTree(const void* tree);
void CM_StandInReset();
