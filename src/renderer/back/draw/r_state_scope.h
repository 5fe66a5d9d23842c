// Backend state scopes: a pass that draws outside the draw lists brackets
// its work in a scope, which holds the immediate-context lock when it
// draws there, hands it a device-state record (the shared immediate record
// copied in and out, or a fresh reset one for a fresh-state view) and
// invalidates the cached shader-constant copies so the first draw sends
// them again.
#pragma once

#include <cstdint>

#include "renderer/back/draw/r_draw_context.h"
#include "renderer/back/draw/r_slots.h"

// Source-state flag bit: the view draws from fresh device state.
inline constexpr uint8_t R_SOURCE_FLAG_FRESH_STATE = 0x08;
// The cached constant keys a scope invalidates, in bytes per category.
inline constexpr uint32_t R_SCOPE_INVALIDATED_BYTES[R_ARG_CATEGORIES] = {640, 512, 608};

// The record that mirrors the immediate context.
GfxDeviceState* R_GetImmediateDeviceState();
// The immediate context went back to its defaults (a command list ran
// without restoring its state): the record forgets what it had bound,
// sending nothing to the context.
void R_ForgetImmediateDeviceState();
void R_BeginStateScope(GfxSourceState* source, GfxDeviceState* device);
void R_EndStateScope(GfxSourceState* source, GfxDeviceState* device);
// Runs the callback in a scope on the context, through the caller's
// device record: a deferred context draws from a fresh record of its own,
// the immediate one through a record naming it, which takes the shared
// record's state in and gives it back. The record is not cleared first:
// the scope overwrites all of it, and reads only its context before.
void R_RunInStateScope(GfxDrawCallback callback, const void* argument, GfxSourceState* source,
                       GfxDeviceState* device, ID3D11DeviceContext* context);
// 1 when all four floats are equal.
int32_t Vec4Compare(const float* a, const float* b);
