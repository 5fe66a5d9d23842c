// The server game's questions to the mech suit.
#pragma once

struct PlayerState;

// Whether the player's own damage hurts it: not in the suit while
// mechStopSelfDamage is set; always outside the suit.
bool G_MechCanSelfDamage(const PlayerState* ps);
