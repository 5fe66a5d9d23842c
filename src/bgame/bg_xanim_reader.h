// What the mantle reads of its animation records: their length, their
// notetracks by name and the translation of their root motion at a time.
// Lengths and root motion come from the animation module's record readers;
// the notetracks are looked up by name on the record itself (the animation
// module reports notetracks while trees play, not by name on a bare
// record). Only bgame includes it.
#pragma once

#include <cstdint>

struct XAnim;

// The animation's length in whole ms; 0 for a null record or one without
// a frame rate.
int32_t BG_XAnimLengthMs(const XAnim* anim);
// The time (0 to 1) of the first notetrack of that name; -1 when the
// animation has none (or the name was never made a canonical string).
float BG_XAnimNotetrackTime(const XAnim* anim, const char* name);
// The root motion's translation at the time fraction t (0 to 1): the keys
// around t interpolated, the constant of a track with one key; t = 1 (or an
// animation of no frames) gives the last key. Zero without a translation
// track.
void BG_XAnimRootTranslation(const XAnim* anim, float t, float* out);
