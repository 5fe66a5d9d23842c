// The server game's point traces that other code asks for by name.
#pragma once

#include <cstdint>

// A point sight test through the world and the game's entities linked in
// the server's world from start to end, passing the two entities (and what
// they own); true when it reaches the end unblocked.
bool G_LocationalTracePassed(const float* start, const float* end, uint16_t ignore0, uint16_t ignore1,
                             int32_t contentsMask);
