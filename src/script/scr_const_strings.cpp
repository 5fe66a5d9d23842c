// The script constant strings' table.
#include "script/scr_const_strings.h"

#include <cstddef>
#include <iterator>

ScrConstStrings scr_const;

namespace {

struct ConstStringDef {
  const char* text;
  ScrString ScrConstStrings::*slot;
};

constexpr ConstStringDef CONST_STRINGS[] = {
    {"j_shoulder_le", &ScrConstStrings::j_shoulder_le},
    {"j_elbow_le", &ScrConstStrings::j_elbow_le},
    {"j_wrist_le", &ScrConstStrings::j_wrist_le},
    {"tag_ik_target", &ScrConstStrings::tag_ik_target},
    {"animation", &ScrConstStrings::animation},
    {"name", &ScrConstStrings::name},
    {"weight", &ScrConstStrings::weight},
    {"goalWeight", &ScrConstStrings::goalWeight},
    {"goalTime", &ScrConstStrings::goalTime},
    {"oldTime", &ScrConstStrings::oldTime},
    {"currentAnimTime", &ScrConstStrings::currentAnimTime},
    {"realTimeDelta", &ScrConstStrings::realTimeDelta},
    {"rate", &ScrConstStrings::rate},
    {"notifyName", &ScrConstStrings::notifyName},
    {"ledge", &ScrConstStrings::ledge},
    {"falling", &ScrConstStrings::falling},
    {"contact", &ScrConstStrings::contact},
    {"return_pitch", &ScrConstStrings::return_pitch},
    {"land", &ScrConstStrings::land},
    {"begin_firing", &ScrConstStrings::begin_firing},
    {"start_ragdoll", &ScrConstStrings::start_ragdoll},
    {"ground_slam_hit_player", &ScrConstStrings::ground_slam_hit_player},
    {"j_neck", &ScrConstStrings::j_neck},
    {"j_spine4", &ScrConstStrings::j_spine4},
};
static_assert(std::size(CONST_STRINGS) == sizeof(ScrConstStrings) / sizeof(ScrString),
              "every constant string has a row");

}  // namespace

void Scr_MakeConstStrings() {
  for (const ConstStringDef& def : CONST_STRINGS) scr_const.*def.slot = ScrString_InternConst(def.text);
}

void Scr_ClearConstStrings() { scr_const = ScrConstStrings{}; }
