// Test controls of the client-side scriptable stand-in: until the scriptable
// entities are built, its answers come from the entities a test marks and
// every call is recorded. Only tests include this header.
#pragma once

#include <cstdint>

#include "bgame/bg_player_state.h"
#include "core/standin_recorder.h"

// Every call the client side makes into the scriptables (off until on).
StandInRecorder& Scriptable_StandInRecorder();
// Marks the entity number as a client scriptable of that index, with the
// collision shape it answers (brush model 0 and no bounds: none).
void Scriptable_StandInSetClientScriptable(int32_t entityNum, int32_t scriptableIndex, uint32_t brushModel,
                                           const bounds* collisionBounds);
// No scriptables marked.
void Scriptable_StandInReset();
