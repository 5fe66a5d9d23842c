// The game's answers to the server's physics world
// (physics/phys_game_hooks.h), installed from the game's start-up.
#pragma once

void G_InstallPhysicsHooks();
