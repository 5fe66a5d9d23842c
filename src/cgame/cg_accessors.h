// Small client-game operations other parts call: the local-sound server
// command and the stop of an effect bolted by a configstring.
#pragma once

#include <cstdint>

// Sound indexes "ls" accepts: the cache's entries past the empty first one.
inline constexpr int32_t CG_LOCAL_SOUND_MIN = 1;
inline constexpr int32_t CG_LOCAL_SOUND_MAX = 511;

// "ls <index> [subtitle time]": plays cached sound <index> at the player.
void CG_ServerLocalSound(int32_t localClientNum);
// The configstring is three digits (the effect's number, from 1) and a tag
// name; anything else does nothing. Declared with the event services.
// void CG_StopBoltedEffectFromConfigstring(int32_t, int32_t, int32_t);
