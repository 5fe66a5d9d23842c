// Slide.
#include "bgame/bg_slide.h"

#include "bgame/bg_dvars.h"
#include "bgame/bg_player_state.h"

SlideDvars slide_dvars;

namespace {

// The only slide flag a slide's end keeps: scripts set and clear it.
constexpr uint8_t SLIDE_FLAG_POWER_SLIDE_ALLOWED = 0x40;

constexpr BgDvarDef SLIDE_DVARS[] = {
    BG_DvarBool("slide_enable", true, 0xC4, &slide_dvars.slide_enable),
    BG_DvarBool("slide_skip_hold", false, 0x40, &slide_dvars.slide_skip_hold),
};

}  // namespace

void Slide_RegisterDvars() { BG_RegisterDvarTable(SLIDE_DVARS); }

void Slide_Cancel(PlayerState* ps) {
  ps->pmFlags &= ~PMF_SLIDE;
  ps->slideFlags &= SLIDE_FLAG_POWER_SLIDE_ALLOWED;
  ps->sprintButtonUpRequired = 0;
}
