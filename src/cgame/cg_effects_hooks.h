// The client game's answers to the effects system and the client's dynamic
// entities (FxClientGameHooks, effects/fx_client_hooks.h): orientations,
// clock, view, the effect trace, sound plays, the impact and surface-effect
// tables and the client game's two steps of the effect frame. Installed at
// the client's start-up, removed at its shutdown.
#pragma once

#include <cstdint>

// The client game's step at the end of the effect update pass that turns
// requests into effects, before the HUD's step of that pass. No client-game
// state follows the effect update yet, so it changes nothing; the effect
// frame runs it in its place so that such work has its slot.
void CG_UpdateAfterEffects(int32_t localClientNum);

void CG_InstallEffectsHooks();
void CG_RemoveEffectsHooks();
