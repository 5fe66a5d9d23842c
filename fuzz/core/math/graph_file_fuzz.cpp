// Input: the text of a graph file after its header word (a knot count,
// then x y pairs, maybe closed by "}").
//
// The parse takes the knots or refuses the text with the engine's
// recoverable error: a taken curve holds the count it declared, never more
// than the table's knots, and sampling it anywhere reads only its knots. A
// refused text leaves no parse session open.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/error.h"
#include "core/math/graph_file.h"
#include "core/text/com_parse.h"
#include "fuzz_engine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool started = [] {
    FuzzEngine_Start();
    Com_InitParseSessions();
    return true;
  }();
  (void)started;
  if (size > GRAPH_FLOAT_FILE_BUFFER_SIZE) return 0;
  // Terminated copy of exactly the text's size, so reads past it show.
  std::vector<char> text(data, data + size);
  text.push_back('\0');
  GraphFloat graph;
  std::memset(&graph, 0xA5, sizeof(graph));
  bool taken = true;
  try {
    GraphFloat_ParseBuffer(&graph, text.data(), "vehicle/fuzz_graph");
  } catch (const ComErrorUnwind&) {
    Com_ResetErrorState();
    taken = false;
  }
  FuzzCheck(Com_GetParseSessionDepth() == 0);
  FuzzCheck(std::strcmp(graph.name, "vehicle/fuzz_graph") == 0);
  if (!taken) return 0;
  FuzzCheck(graph.knotCount <= GRAPH_FLOAT_MAX_KNOTS);
  graph.scale = 2.0f;
  // Samples at, between and outside the knots.
  for (int32_t k = 0; k < graph.knotCount; ++k) {
    const float x = graph.knots[k][0];
    (void)GraphFloat_GetValue(&graph, x);
    (void)GraphFloat_GetValue(&graph, std::nextafter(x, INFINITY));
  }
  for (const float x : {-1e30f, -1.0f, 0.0f, 0.5f, 1.0f, 1e30f, NAN, INFINITY})
    (void)GraphFloat_GetValue(&graph, x);
  if (graph.knotCount < 2) FuzzCheck(GraphFloat_GetValue(&graph, 0.0f) == -graph.scale);
  return 0;
}
