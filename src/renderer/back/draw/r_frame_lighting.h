// The lighting a frame record's merged lists draw under: the loaded
// world's light sets and primary lights, and the record's lit technique
// table built from them. The front end builds a record's lighting at the
// frame's first view, before any of the frame's lists is recorded; the
// backend reads it while it draws that record (the other record is built
// meanwhile).
#pragma once

struct GfxBackEndData;
struct GfxLightingView;

// Builds the lighting of the frame record (record 0 without one) from the
// loaded world (none: no lights, every light set draws unlit by lights).
void R_BuildFrameLighting(const GfxBackEndData* frame);
// Null until the record's lighting was first built.
const GfxLightingView* R_GetFrameLighting(const GfxBackEndData* frame);
// Both records forgotten (renderer shutdown).
void R_ResetFrameLighting();
