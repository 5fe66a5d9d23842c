// Actor motion for the frame: the once-per-frame perception step the state
// thinks run first, and the motion update they run last (the displacement
// of the animation mode, the move through the world).
// Server thread only.
#pragma once

#include <cstdint>

struct Actor;

// Once per game frame (guarded by lastPreThinkTime): the favourite enemy
// noticed again, `gunblockedbywall` cleared, the relative direction moved
// to the previous one, the entity's count-down lowered.
void Actor_PreThink(Actor* actor);
// The frame's motion: nothing in "nophysics"; else the animation mode's
// displacement and the move (Actor_Move, game/ai/actor_move.h).
void Actor_UpdateMotion(Actor* actor);
// Actor_UpdateMotion, then the path re-anchored after a move that did not
// follow it.
void Actor_PostThink(Actor* actor);
