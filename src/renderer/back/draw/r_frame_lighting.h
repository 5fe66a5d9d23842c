// The lighting a frame record's merged lists draw under: the loaded
// world's light sets and primary lights, and the record's lit technique
// table built from them. The front end builds a record's lighting at the
// frame's first view, before any of the frame's lists is recorded; the
// backend reads it while it draws that record (the other record is built
// meanwhile).
#pragma once

struct GfxBackEndData;
struct GfxLightingView;
struct GfxSourceState;

// Builds the lighting of the frame record (record 0 without one) from the
// loaded world (none: no lights, every light set draws unlit by lights).
void R_BuildFrameLighting(const GfxBackEndData* frame);
// Null until the record's lighting was first built.
const GfxLightingView* R_GetFrameLighting(const GfxBackEndData* frame);
// The source state's world lighting := the loaded world's lighting of the
// frame record (null without a record, when the record was built without a
// world, or when it was not yet built). Source states start without it, so each one that draws a
// record's lists is given it after it is initialised.
void R_SetWorldLightingSource(GfxSourceState* source, const GfxBackEndData* frame);
// Both records forgotten (renderer shutdown).
void R_ResetFrameLighting();
