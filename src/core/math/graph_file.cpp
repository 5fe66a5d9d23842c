// Graph-file loading and sampling.
#include "core/math/graph_file.h"

#include <cstdlib>
#include <cstring>

#include "core/error.h"
#include "core/hook_records.h"
#include "core/math/math_geom.h"
#include "core/text/com_parse.h"

namespace {

// Reads a curve's knots from text and samples it with linear interpolation. GraphFloat_Load needs
// the loader kept in g_graph, so the setter must run first; it then passes the loaded text to
// GraphFloat_ParseBuffer. A knot count is stored only after a complete parse, so a failed load
// leaves an empty curve.
struct GraphGlobals {
  GraphFloatInfoStringLoader loader = nullptr;
};
GraphGlobals g_graph;

// The file's parse session, open for the scope; an error raised while the
// knots are read unwinds through it and closes the session.
class ParseSession {
 public:
  explicit ParseSession(const char* name) { Com_BeginParseSession(name); }
  ~ParseSession() { Com_EndParseSession(); }
  ParseSession(const ParseSession&) = delete;
  ParseSession& operator=(const ParseSession&) = delete;
};

// The parser's empty token is taken as the end of the text, so the closing brace may be absent.
bool endsList(const char* token) { return token[0] == 0 || token[0] == '}'; }

}  // namespace

void GraphFloat_SetInfoStringLoader(GraphFloatInfoStringLoader loader) { g_graph.loader = loader; }

namespace {
const HookRecordRegistration GRAPH_FLOAT_SET_INFO_STRING_LOADER_RECORD{
    "GraphFloat_SetInfoStringLoader", [] { return hookRecord(&g_graph.loader); },
    HOOK_POINTER(decltype(g_graph.loader), loader, HOOK_USE_NEEDED)};
}  // namespace

void GraphFloat_ParseBuffer(GraphFloat* graph, const char* text, const char* fileName) {
  std::strncpy(graph->name, fileName, GRAPH_FLOAT_NAME_SIZE - 1);
  graph->name[GRAPH_FLOAT_NAME_SIZE - 1] = 0;
  int declared = 0;
  int stored = 0;
  {
    ParseSession session(fileName);
    const char* cursor = text;
    declared = std::atoi(Com_Parse(&cursor));
    for (;;) {
      const char* tx = Com_Parse(&cursor);
      if (endsList(tx)) break;
      const float x = static_cast<float>(std::atof(tx));
      const char* ty = Com_Parse(&cursor);
      if (endsList(ty)) break;  // a trailing x without its y is not counted
      const float y = static_cast<float>(std::atof(ty));
      // Tested before the store, so a 33rd pair raises the error instead of writing past knots.
      if (stored == GRAPH_FLOAT_MAX_KNOTS) {
        Com_Error(ERR_DROP, "\x1fGraphFloat_ParseBuffer: File [%s] has too many knots.  Max is [%d]\n", fileName,
                  GRAPH_FLOAT_MAX_KNOTS);
        return;
      }
      graph->knots[stored][0] = x;
      graph->knots[stored][1] = y;
      ++stored;
    }
  }
  // The declared count must match the complete pairs read; "3" followed by two pairs fails here.
  // This also rejects a negative count and keeps the stored count within 32.
  if (stored != declared) {
    Com_Error(ERR_DROP, "\x1fGraphFloat_ParseBuffer: Error parsing graph file [%s]", fileName);
    return;
  }
  graph->knotCount = static_cast<uint16_t>(declared);
}

void GraphFloat_Load(GraphFloat* graph, const char* fileName, float scale) {
  // Clearing first gives knotCount zero if any later step fails.
  std::memset(graph, 0, sizeof(*graph));
  if (!g_graph.loader) {
    Com_Error(ERR_DROP, "\x1fGraphFloat_Load: no raw-file loader to read [%s]", fileName);
    return;
  }
  char buffer[GRAPH_FLOAT_FILE_BUFFER_SIZE];
  const char* text = g_graph.loader(fileName, "graph", "GRAPH_FLOAT_FILE", buffer, sizeof(buffer));
  GraphFloat_ParseBuffer(graph, text, fileName);
  // The scale multiplies results at sampling time; the knots keep the file's values.
  graph->scale = scale;
}

float GraphFloat_GetValue(const GraphFloat* graph, float x) {
  // The clamp keeps the lookup inside knots even if the caller filled in a larger count.
  const int count = graph->knotCount > GRAPH_FLOAT_MAX_KNOTS ? GRAPH_FLOAT_MAX_KNOTS : graph->knotCount;
  return PiecewiseLinearLookup(count, graph->knots, x) * graph->scale;
}
