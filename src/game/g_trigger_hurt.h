// Hurt triggers: a cylinder of the map ("radius", "height" above its
// origin) that damages a player inside it by "dmg" (5 unless set) once a
// second, pushing away from its axis. Server thread.
#pragma once

#include <cstdint>

struct GameEntity;
struct SpawnVars;

// Hurt triggers a level may hold; more are refused with a warning.
inline constexpr int32_t G_MAX_HURT_TRIGGERS = 32;
// A player inside is hurt again after this long (ms).
inline constexpr int32_t G_HURT_TRIGGER_INTERVAL = 1000;

// Forgets the level's hurt triggers (the level's spawn starts).
void G_ClearHurtTriggers();
// The spawn of "trigger_hurt".
void G_SpawnHurtTrigger(GameEntity* ent, const SpawnVars* vars);
// Hurts the player by every trigger he stands in whose interval is over.
void G_TouchHurtTriggers(GameEntity* player);
