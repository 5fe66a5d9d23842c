// The server's services the game reaches through its row (GServerHooks,
// game/g_public.h), which SV_InstallGameHooks fills with these.
#pragma once

#include <cstdint>

struct GameEntity;

// Sets configstring index (0 .. 8191) and sends it to the clients; reads
// one into a buffer of size bytes (always terminated). A bad index or size
// is error code 1.
void SV_SetConfigstring(int32_t index, const char* text);
void SV_GetConfigstring(int32_t index, char* buffer, int32_t size);
// Queues a save: its id (0 or more), -1 while a reload is in progress, -2
// when an autosave is already pending, -3 when three saves are pending.
int32_t SV_QueueSave(const char* fileName, const char* description, const char* screenshotName, int32_t saveType,
                     uint32_t flags, bool last);
// Takes the entity out of the world's sectors and clears its linked flag.
void SV_UnlinkEntity(GameEntity* ent);
// Whether the box (absolute mins, maxs) or the point touches the linked
// entity's volume.
bool SV_EntityContact(const float* mins, const float* maxs, const GameEntity* ent);
bool SV_EntityContactPoint(const float* point, const GameEntity* ent);
// Box sight trace: *hit non-zero when something blocks.
void SV_SightTrace(int32_t* hit, const float* start, const float* end, const float* mins, const float* maxs,
                   int32_t passEntityNum0, int32_t passEntityNum1, int32_t contentmask);
// Visibility 0..1 through effect volumes.
float SV_FxVisibility(const float* start, const float* end);
// Mixes a hash of the text into the game-state consistency checksum while
// its gathering is on.
void SyncCheck_AddString(const char* text);
// A local client's persistent player data (8188 bytes) and dirty mask
// (1024 bytes, one bit per data byte); null for a client number out of range.
uint8_t* SV_GetClientPersistentData(int32_t clientNum);
uint8_t* SV_GetClientPersistentDirtyMask(int32_t clientNum);
