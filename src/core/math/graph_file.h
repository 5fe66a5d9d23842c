// Graph files: float curves given as (x, y) knots, loaded from raw files in
// the info-string file form with the header word "GRAPH_FLOAT_FILE" and
// sampled by piecewise-linear interpolation.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr int GRAPH_FLOAT_MAX_KNOTS = 32;
inline constexpr int GRAPH_FLOAT_NAME_SIZE = 64;
// Size of the buffer the raw file is loaded into.
inline constexpr size_t GRAPH_FLOAT_FILE_BUFFER_SIZE = 16384;

// Owned by the caller, usually static storage of the module using the curve.
struct GraphFloat {
  char name[GRAPH_FLOAT_NAME_SIZE];
  float knots[GRAPH_FLOAT_MAX_KNOTS][2];
  uint16_t knotCount;
  float scale;
};

// Loads an info-string raw file, checks its header word and returns the text
// after it (or raises its own error). The info-string file loader of the
// text library has this shape; the engine installs it at start-up.
using GraphFloatInfoStringLoader = const char* (*)(const char* fileName, const char* fileDesc,
                                                   const char* ident, char* buffer, size_t bufferSize);
void GraphFloat_SetInfoStringLoader(GraphFloatInfoStringLoader loader);

// Fills graph from the named file; failures are errors of code 1.
void GraphFloat_Load(GraphFloat* graph, const char* fileName, float scale);
// Parses the text after the header word: a knot count, then x y pairs,
// optionally closed by a token beginning with "}".
void GraphFloat_ParseBuffer(GraphFloat* graph, const char* text, const char* fileName);
// The curve at x times the scale; -scale for fewer than two knots or an x
// beyond the last knot.
float GraphFloat_GetValue(const GraphFloat* graph, float x);
