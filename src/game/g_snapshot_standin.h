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
// The glass writer appends the low n bits of value (n 0: the single bit 0
// of a message without glass data) and records the time it was asked from.
void G_StandInSetGlassChangeBits(int32_t value, int32_t n);
int32_t G_StandInGetGlassSinceTime();
// How many snapshot preparations ran.
int32_t G_StandInGetSnapshotPreparations();
// Every FX slot free, the block zeroed, no glass bits, not spawning.
void G_StandInResetSnapshotServices();
