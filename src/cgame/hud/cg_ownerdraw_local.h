// What the owner-draw routines share: their drawing in the item's
// placement, text measures, the client's clocks and dvar reads.
#pragma once

#include <cstdint>

#include "cgame/hud/cg_ownerdraw.h"

struct dvar;

namespace cgod {

const PlayerState* predicted(int32_t localClientNum);
// The client game's time, the snapshot's server time and the frame time.
int32_t clientTime(int32_t localClientNum);
int32_t serverTime(int32_t localClientNum);
int32_t frameTime(int32_t localClientNum);

bool dvarOn(const dvar* d, bool fallback);
int32_t dvarInt(const dvar* d, int32_t fallback);
float dvarFloat(const dvar* d, float fallback);
const dvar* findDvar(const char* name);

const Material* material(const char* name);
// The item's material, "$default" when it has none.
const Material* itemMaterial(const CgOwnerDrawArgs& a);

// A material over a virtual rectangle placed by the item's alignments.
void drawPic(const CgOwnerDrawArgs& a, float x, float y, float w, float h, float s0, float t0, float s1, float t1,
             const float* color, const Material* m);
// The picture with s and t exchanged.
void drawPicAlt(const CgOwnerDrawArgs& a, float x, float y, float w, float h, float s0, float t0, float s1, float t1,
                const float* color, const Material* m);
// Text with its baseline at virtual (x, y), in the item's font, scale and style.
void drawText(const CgOwnerDrawArgs& a, const char* text, float x, float y, const float* color);
// The text broken at spaces into lines no wider than width, one line
// height apart (a word wider than the width stands on its own line).
void drawWrappedText(const CgOwnerDrawArgs& a, const char* text, float x, float y, float width, const float* color);
float textWidth(const CgOwnerDrawArgs& a, const char* text);
float lineHeight(const CgOwnerDrawArgs& a);

// A fade's alpha: 1 until fadeMs before start + total, then falling to
// 0; a negative result when the total has passed or nothing started.
float fadeAlpha(int32_t now, int32_t start, int32_t total, int32_t fadeMs);

const CgOwnerDrawShellHooks& shellHooks();
// The weapon's localized display name ("" for none).
const char* weaponDisplayName(uint32_t weapon, bool alternate);

}  // namespace cgod
