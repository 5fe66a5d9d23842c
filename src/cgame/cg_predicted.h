// The local client's predicted player state: what the client game's
// prediction last made of the server's player state and the commands the
// server has not applied yet. Client-side presentations (the placement
// ghost, the view) read it.
#pragma once

#include <cstdint>

struct PlayerState;

// The record of a local client (only client 0 exists), or null.
PlayerState* CG_GetPredictedPlayerState(int32_t localClientNum);
