// The shaping curve of the sound's shaped fades, kept in the program's data
// rather than loaded: the stored graph "SND-db".
#include "core/math/graph_file.h"
#include "sound/snd_public.h"

namespace {

// 32 knots at x = i / 31 with y = x^3: a fade rises slowly and lands fast,
// which the ear hears as even steps in level.
GraphFloat makeDbGraph() {
  GraphFloat g{};
  static_assert(sizeof("SND-db") <= GRAPH_FLOAT_NAME_SIZE);
  const char name[] = "SND-db";
  for (size_t i = 0; i < sizeof(name); ++i) g.name[i] = name[i];
  for (int i = 0; i < GRAPH_FLOAT_MAX_KNOTS; ++i) {
    const float x = static_cast<float>(i) / static_cast<float>(GRAPH_FLOAT_MAX_KNOTS - 1);
    g.knots[i][0] = x;
    g.knots[i][1] = x * x * x;
  }
  g.knotCount = GRAPH_FLOAT_MAX_KNOTS;
  g.scale = 1.0f;
  return g;
}

const GraphFloat DB_GRAPH = makeDbGraph();

}  // namespace

const GraphFloat* SND_GetDbGraph() { return &DB_GRAPH; }
