// Builtin registration: fills the script VM's builtin function and method
// tables from the constant builtin tables (scr_builtin_tables.h). The VM
// clears both and calls the two registrations through its load hooks at the
// start of every script link; G_Init installs them.
#pragma once

#include <cstdint>

#include "script/scr_stack.h"
#include "script/scr_value.h"

struct GameEntity;

// Tables 1 to 4, in order.
void GScr_RegisterBuiltinFunctions();
// Tables 5 to 14, in order (the sp methods are registered here directly).
void GScr_RegisterBuiltinMethods();

void GScr_RegisterMainFunctions();
void GScr_RegisterThreatBiasFunctions();
void GScr_RegisterObjectiveFunctions();
void GScr_RegisterSpFunctions();
void GScr_RegisterMainMethods();
void GScr_RegisterActorMethods();
void GScr_RegisterThreatBiasMethods();
void GScr_RegisterAnimMethods();
void GScr_RegisterPlayerMethods2();
void GScr_RegisterPlayerMethods();
void GScr_RegisterMoverMethods();
void GScr_RegisterVehicleMethods();
void GScr_RegisterHudElemMethods();

// What the builtin tables ask of the local server, which sits above the game
// and installs the row when it starts (SV_Init): the routines of the
// builtins the server owns. A null member runs as a routine not built yet.
struct GScrServerBuiltins {
  ScrBuiltin addCulledSound;  // function 104: a positional sound emitter
};
void GScr_SetServerBuiltins(const GScrServerBuiltins* row);  // null: none
const GScrServerBuiltins& GScr_GetServerBuiltins();

// Installs the two registrations as the script loader's hooks.
void GScr_InstallLoadHooks();
// The entity class's code fields, run by every link (the load hooks).
void GScr_SetupEntityClassFields();

// The game entity of a method's self: class 0 only; any other class is a
// script error (null when no script runs).
GameEntity* GetEntity(ScrEntRef self);
// The player a method runs on: a game entity with a client record; anything
// else is the script error "entity N is not a player" (null after it).
GameEntity* GetPlayerEntity(ScrEntRef self);
// The team number of a team name: 1 "axis", 2 "allies", 3 "team3", 4
// "neutral"; any other name is a script error (0 after it).
int32_t G_GetTeamFromString(ScrString name);

// The name scripts know a builtin id by; "" when the id is listed without
// one, null when no table lists it.
const char* GScr_GetBuiltinName(uint32_t id);
