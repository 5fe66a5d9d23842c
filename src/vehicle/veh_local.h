// What the vehicle code's own files share: the game's answers about
// entities through its installed row (veh_public.h, VehicleGameHooks).
#pragma once

#include <cstdint>

struct GameEntity;
struct Vehicle;

// The vehicle record of an entity, or null (also without the row).
Vehicle* Vehicle_RecordOf(GameEntity* ent);
// A player entity's entity flags (0 for others and without the row).
uint32_t Vehicle_PlayerFlagsOf(const GameEntity* ent);
