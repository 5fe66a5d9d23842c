// Test controls of the game's snapshot services stand-in. Only tests include
// this header.
#pragma once

#include <cstdint>

#include "game/g_snapshot.h"

// The FX entity slot a test fills (null outside).
GameFxEntity* G_StandInGetFxEntity(int32_t i);
// The scriptable-entity state block a test fills.
uint8_t* G_StandInGetScriptableState();
void G_StandInSetPreviousTime(int32_t time);
void G_StandInSetLevelSpawning(bool spawning);
// Every FX slot free, the block zeroed, not spawning.
void G_StandInResetSnapshotServices();
