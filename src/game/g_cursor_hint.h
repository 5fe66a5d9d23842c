// The use prompt of a player: each think the server finds the use trigger
// within the player's reach (or the prompt a script forces on the player)
// and writes it into the player state, where the client's HUD reads it.
#pragma once

struct GameEntity;

// How far from the player's eye a use trigger's box may lie (units).
inline constexpr float G_USE_RANGE = 128.0f;
// The kind a use trigger without one of its own shows (activate).
inline constexpr unsigned char G_CURSOR_HINT_ACTIVATE = 2;
// The kind of the forced prompt: text without an icon.
inline constexpr unsigned char G_CURSOR_HINT_NOICON = 1;

void G_UpdatePlayerCursorHint(GameEntity* player);
