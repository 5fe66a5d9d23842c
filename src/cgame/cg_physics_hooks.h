// The client game's answers to the client physics worlds and the ragdolls
// (physics/phys_game_hooks.h), installed from the client game's start-up.
#pragma once

void CG_InstallPhysicsHooks();
