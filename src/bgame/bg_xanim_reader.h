// What the mantle reads of its animation records: their length, their
// notetracks by name and the translation of their root motion at a time.
// The animation subsystem will offer these queries over its anim trees; the
// mantle needs them on bare records now, so this small reader works on the
// loaded record directly (frame numbers and keys as the database loads
// them). Only bgame includes it.
#pragma once

#include <cstdint>

struct XAnim;

// The animation's length in ms: frames / frame rate, truncated; 0 for a
// null record or a frame rate of 0.
int32_t BG_XAnimLengthMs(const XAnim* anim);
// The time (0 to 1) of the first notetrack of that name; -1 when the
// animation has none (or the name was never made a canonical string).
float BG_XAnimNotetrackTime(const XAnim* anim, const char* name);
// The root motion's translation at the time fraction t (0 to 1): the keys
// around t interpolated, the constant of a track with one key; t = 1 (or an
// animation of no frames) gives the last key. Zero without a translation
// track.
void BG_XAnimRootTranslation(const XAnim* anim, float t, float* out);
