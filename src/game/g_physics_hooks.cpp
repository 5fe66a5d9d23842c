// What the server's physics world asks of the game: the level time, the
// models' collision, the breakable parts still standing and the contacts
// of the game's bodies.
#include "game/g_physics_hooks.h"

#include "game/g_public.h"
#include "physics/phys_game_hooks.h"

void G_InstallPhysicsHooks() {
  static constexpr PhysServerGameHooks ROW = {
      .time = G_GetTime,
      .modelPhysCollmap = G_GetModelPhysCollmap,
      .modelHasBounds = G_ModelHasBounds,
      .isPartPresent = G_IsPhysicsPartPresent,
      .contact = G_PhysicsContactCallback,
  };
  Phys_SetServerGameHooks(&ROW);
}
