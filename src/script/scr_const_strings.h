// The script constant strings: canonical strings made once at start-up and
// kept for the engine's lifetime, so that the code that meets these names
// (bone and tag names, notetracks, notifies, inspection keys) compares them
// by number. The table belongs to the script VM, so that every module above
// it reads the numbers; the builtin library's start-up step makes them
// (Scr_InitConstStrings).
#pragma once

#include "script/scr_stringlist.h"

struct ScrConstStrings {
  // Left-hand inverse kinematics bones and target tag.
  ScrString j_shoulder_le;
  ScrString j_elbow_le;
  ScrString j_wrist_le;
  ScrString tag_ik_target;
  // Keys of the anim-tree inspection list.
  ScrString animation;
  ScrString name;
  ScrString weight;
  ScrString goalWeight;
  ScrString goalTime;
  ScrString oldTime;
  ScrString currentAnimTime;
  ScrString realTimeDelta;
  ScrString rate;
  ScrString notifyName;
  // Movement notetracks and notifies.
  ScrString ledge;
  ScrString falling;
  ScrString contact;
  ScrString return_pitch;
  ScrString land;
  ScrString begin_firing;
  ScrString start_ragdoll;
  ScrString ground_slam_hit_player;
  // Aim tags of actors.
  ScrString j_neck;
  ScrString j_spine4;
};
// All zero until Scr_MakeConstStrings has run.
extern ScrConstStrings scr_const;

// Makes every constant string (each held by the engine's constant user, so
// releasing that user frees them). Safe to call again: the same numbers
// come back.
void Scr_MakeConstStrings();
// Clears the table (the strings themselves go with their user).
void Scr_ClearConstStrings();
