// Slide: the tuning dvars and the slide's end.
#pragma once

#include "core/dvars/dvar.h"

struct PlayerState;

struct SlideDvars {
  dvar* slide_enable;
  dvar* slide_skip_hold;  // registered for content; movement does not read it
};
// Null until Slide_RegisterDvars has run.
extern SlideDvars slide_dvars;

void Slide_RegisterDvars();

// Ends a slide at once: the sliding flag goes, the slide flags keep only
// "power slide allowed" (set by scripts), and sprint needs no new press.
void Slide_Cancel(PlayerState* ps);
