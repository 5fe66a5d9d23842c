// The game's row the vehicle code reads entities through.
#include "vehicle/veh_local.h"
#include "vehicle/veh_public.h"

namespace {
VehicleGameHooks gameHooks;
}  // namespace

void Vehicle_SetGameHooks(const VehicleGameHooks* hooks) { gameHooks = hooks ? *hooks : VehicleGameHooks{}; }

Vehicle* Vehicle_RecordOf(GameEntity* ent) { return gameHooks.vehicleOf ? gameHooks.vehicleOf(ent) : nullptr; }

uint32_t Vehicle_PlayerFlagsOf(const GameEntity* ent) { return gameHooks.playerFlags ? gameHooks.playerFlags(ent) : 0; }
