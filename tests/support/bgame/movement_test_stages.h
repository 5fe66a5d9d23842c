// Plain stand-ins for the movement stages that the movement frame's own
// tests need to see it work: the standing shape, a ground test and a move
// that sweeps the velocity and stops at the first hit. They trace through
// the frame's own trace calls, so the server and client rows answer them.
// The real stages replace them in the tests of their own modules.
#pragma once

#include "bgame/bg_pmove_standin.h"

// The stance stage: the player's standing shape into pm->bounds.
bool TestStage_StandingShape(PmoveStage stage, Pmove* pm, PmoveLocals* pml, PlayerState* ps);
// The ground trace: 0.25 units down; a hit with a normal z of 0.7 or more
// is walkable ground (its entity becomes the ground entity), else airborne.
bool TestStage_GroundTrace(PmoveStage stage, Pmove* pm, PmoveLocals* pml, PlayerState* ps);
// The walk and air moves: the origin follows velocity * frametime up to
// the first hit (PM_TraceAndTouch with the record's mask).
bool TestStage_SweepMove(PmoveStage stage, Pmove* pm, PmoveLocals* pml, PlayerState* ps);

// Installs all three (stance, both ground traces, walk and air moves).
void TestStages_InstallSweepMovement();
