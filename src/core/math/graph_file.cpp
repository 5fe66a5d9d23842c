// Graph-file loading and sampling.
#include "core/math/graph_file.h"

#include <cstdlib>
#include <cstring>

#include "core/error.h"
#include "core/math/math_geom.h"

namespace {

struct GraphGlobals {
  GraphFloatInfoStringLoader loader = nullptr;
};
GraphGlobals g_graph;

// Longest token kept, as for every engine text token.
inline constexpr int GRAPH_TOKEN_MAX_CHARS = 1023;

// Whitespace-separated tokens with "//" and "/* */" comments and quoted
// strings, the subset of the engine's token rules that graph files use.
class TokenReader {
 public:
  explicit TokenReader(const char* text) : p_(text ? text : "") {}

  // The next token, or "" at the end of the text.
  const char* next() {
    skipSpaceAndComments();
    int len = 0;
    if (*p_ == '"') {
      ++p_;
      while (*p_ && *p_ != '"') append(*p_++, len);
      if (*p_ == '"') ++p_;
    } else {
      while (static_cast<unsigned char>(*p_) > ' ') {
        if (p_[0] == '/' && (p_[1] == '/' || p_[1] == '*')) break;
        append(*p_++, len);
      }
    }
    token_[len] = 0;
    return token_;
  }

 private:
  void append(char c, int& len) {
    if (len < GRAPH_TOKEN_MAX_CHARS) token_[len++] = c;
  }

  void skipSpaceAndComments() {
    for (;;) {
      while (*p_ && static_cast<unsigned char>(*p_) <= ' ') ++p_;
      if (p_[0] == '/' && p_[1] == '/') {
        while (*p_ && *p_ != '\n') ++p_;
      } else if (p_[0] == '/' && p_[1] == '*') {
        p_ += 2;
        while (*p_ && !(p_[0] == '*' && p_[1] == '/')) ++p_;
        if (*p_) p_ += 2;
      } else {
        return;
      }
    }
  }

  const char* p_;
  char token_[GRAPH_TOKEN_MAX_CHARS + 1];
};

bool endsList(const char* token) { return token[0] == 0 || token[0] == '}'; }

}  // namespace

void GraphFloat_SetInfoStringLoader(GraphFloatInfoStringLoader loader) { g_graph.loader = loader; }

void GraphFloat_ParseBuffer(GraphFloat* graph, const char* text, const char* fileName) {
  std::strncpy(graph->name, fileName, GRAPH_FLOAT_NAME_SIZE - 1);
  graph->name[GRAPH_FLOAT_NAME_SIZE - 1] = 0;
  TokenReader reader(text);
  const int declared = std::atoi(reader.next());
  int stored = 0;
  for (;;) {
    const char* tx = reader.next();
    if (endsList(tx)) break;
    const float x = static_cast<float>(std::atof(tx));
    const char* ty = reader.next();
    if (endsList(ty)) break;  // a trailing x without its y is not counted
    const float y = static_cast<float>(std::atof(ty));
    if (stored == GRAPH_FLOAT_MAX_KNOTS) {
      Com_Error(ERR_DROP, "\x1fGraphFloat_ParseBuffer: File [%s] has too many knots.  Max is [%d]\n", fileName,
                GRAPH_FLOAT_MAX_KNOTS);
      return;
    }
    graph->knots[stored][0] = x;
    graph->knots[stored][1] = y;
    ++stored;
  }
  if (stored != declared) {
    Com_Error(ERR_DROP, "\x1fGraphFloat_ParseBuffer: Error parsing graph file [%s]", fileName);
    return;
  }
  graph->knotCount = static_cast<uint16_t>(declared);
}

void GraphFloat_Load(GraphFloat* graph, const char* fileName, float scale) {
  std::memset(graph, 0, sizeof(*graph));
  if (!g_graph.loader) {
    Com_Error(ERR_DROP, "\x1fGraphFloat_Load: no raw-file loader to read [%s]", fileName);
    return;
  }
  char buffer[GRAPH_FLOAT_FILE_BUFFER_SIZE];
  const char* text = g_graph.loader(fileName, "graph", "GRAPH_FLOAT_FILE", buffer, sizeof(buffer));
  GraphFloat_ParseBuffer(graph, text, fileName);
  graph->scale = scale;
}

float GraphFloat_GetValue(const GraphFloat* graph, float x) {
  const int count = graph->knotCount > GRAPH_FLOAT_MAX_KNOTS ? GRAPH_FLOAT_MAX_KNOTS : graph->knotCount;
  return PiecewiseLinearLookup(count, graph->knots, x) * graph->scale;
}
