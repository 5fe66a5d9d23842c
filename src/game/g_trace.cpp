// The server game's point traces.
#include "game/g_trace.h"

#include "bgame/bg_player_state.h"
#include "game/g_public.h"

// Sweeps a box of zero offset and zero size through the server's trace, so the line itself is
// tested.
bool G_LocationalTracePassed(const float* start, const float* end, uint16_t ignore0, uint16_t ignore1,
                             int32_t contentsMask) {
  const bounds point{};
  return G_TracePassedThroughServer(start, end, &point, ignore0, ignore1, static_cast<uint32_t>(contentsMask));
}
