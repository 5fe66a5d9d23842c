// The server's services the game reaches through its row (GServerHooks,
// game/g_public.h) that live in no other server module: the save queue's
// entry for the game, and the stand-ins of the effect volumes, the
// consistency checksum's text input and the clients' persistent data.
// The configstrings (sv_configstrings.h), commands (sv_commands.h) and the
// world's links, contacts and traces (sv_world.h) fill the rest of the row.
#pragma once

#include <cstdint>

// Queues a save as the game asks for it (sv_save.cpp's queue): its id (0 or
// more), -1 while a reload is in progress, -2 when a level-start save is
// already pending, -3 when three saves are pending.
int32_t SV_QueueSave(const char* fileName, const char* description, const char* screenshotName, int32_t saveType,
                     uint32_t flags, bool last);
// Visibility 0..1 from start to end through effect volumes. (The effect
// volumes are not built yet: a stand-in answering a value tests set, 1 by
// default.)
float SV_FxVisibility(const float* start, const float* end);
// While gathering is on, mixes a hash of the text into the game-state
// consistency checksum with fixed multipliers. (A stand-in until the co-op
// session gathers it.)
void SyncCheck_AddString(const char* text);
// A client's persistent player data (8188 bytes) and its dirty mask (1024
// bytes, a bit per data byte); null for no such client.
uint8_t* SV_GetClientPersistentData(int32_t clientNum);
uint8_t* SV_GetClientPersistentDirtyMask(int32_t clientNum);
