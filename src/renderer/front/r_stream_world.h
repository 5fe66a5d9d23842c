// What image streaming reads of the current world: the static models and
// world surfaces near a point that the camera did not draw this frame, a
// brush model's surfaces, and everything the world holds for a reset's
// seed. The renderer names its models and materials by pointer; the
// caller turns them into its own numbers. A surface's material list is the
// materials its images come from, with the surface's density byte for
// each. Nothing without a world.
#pragma once

#include <cstdint>

struct Material;
struct XModel;

inline constexpr int32_t R_STREAM_MAX_SURFACE_MATERIALS = 11;

struct RStreamWorldSink {
  // A static model: its model, its distance from the query point and its
  // scale.
  void (*staticModel)(const XModel* model, float distance, float scale, void* argument);
  // A world surface: its material list and density bytes (count of each),
  // its distance from the query point and its 16-bit radius.
  void (*surface)(const Material* const* materials, const uint8_t* densities, int32_t count, float distance,
                  float radius, void* argument);
  // A model dynamic entity's model (the seed only).
  void (*dynModel)(const XModel* model, void* argument);
  void* argument;
};

// Every static model and world surface whose distance from origin is at
// most radius and that the camera's view did not mark visible this frame.
void R_StreamQueryView(const float* origin, float radius, const RStreamWorldSink& sink);
// Each surface of the brush model (distance and radius 0); nothing for a
// brush model the world does not have.
void R_StreamBrushSurfaces(uint32_t brush, const RStreamWorldSink& sink);
// Every static model (distance 0), every world surface of the world's own
// range (distance 0) and every model dynamic entity's model.
void R_StreamSeedWorld(const RStreamWorldSink& sink);
