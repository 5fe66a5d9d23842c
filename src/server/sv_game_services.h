// The server's services the game reaches through its row (GServerHooks,
// game/g_public.h) that live in no other server module: the save queue's
// entry for the game. The effect visibility, the consistency checksum and
// the player data are the co-op modules' (sv_coop_frame.h, sv_sync.h,
// sv_coop_stats.h); the configstrings (sv_configstrings.h), commands
// (sv_commands.h) and the world's links, contacts and traces (sv_world.h)
// fill the rest of the row.
#pragma once

#include <cstdint>

// Queues a save as the game asks for it (sv_save.cpp's queue): its id (0 or
// more), -1 while a reload is in progress, -2 when a level-start save is
// already pending, -3 when three saves are pending.
int32_t SV_QueueSave(const char* fileName, const char* description, const char* screenshotName, int32_t saveType,
                     uint32_t flags, bool last);
