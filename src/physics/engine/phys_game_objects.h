// The row through which the server game makes, reads and finds again the
// bodies of the entities a script set moving under physics
// (game/g_physics_object.h). Installed by the physics start-up.
#pragma once

void Phys_InstallGameObjectHooks();
// The row removed (physics shuts down).
void Phys_RemoveGameObjectHooks();
