// The occlusion runtime: a map's precomputed occlusion data, queried for
// one screen part of a view at a time, answers which static models and
// surfaces that part can see. No map carries data this layer can read, so
// it answers that none has any; the renderer then hides nothing.
#pragma once

#include <cstdint>

// What a query part asks.
struct OcclusionQuery {
  const void* data;       // the map's occlusion object
  const float* eye;       // 3 floats
  const float* worldToClip;  // 16 floats, row-major
  float farDistance;
  float lodScale;
  float accurateThreshold;
  uint32_t partIndex;
  uint32_t partsAcross;
  uint32_t partsDown;
};

enum OcclusionResult : int32_t {
  OCCLUSION_OK = 0,
  OCCLUSION_NO_DATA = 1,            // nothing to query: the caller opens its masks
  OCCLUSION_OUTSIDE_VOLUME = 2,     // the eye is outside the data's view volume
  OCCLUSION_OUT_OF_MEMORY = 3,
  OCCLUSION_INTERNAL_FAILURE = 4,
};

// Whether an occlusion object holds data a query can use.
bool Occlusion_HasData(const void* data);
// Sets the visible bits (high bit first) of the static models and surfaces
// the part sees; on anything but OCCLUSION_OK the bits are untouched.
OcclusionResult Occlusion_QueryPart(const OcclusionQuery* query, uint32_t* staticModelBits, uint32_t* surfaceBits);
