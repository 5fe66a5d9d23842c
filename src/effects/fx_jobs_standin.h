// Test controls of the effects' worker jobs and renderer queries in their
// least forms. Only tests include this header.
#pragma once

#include <cstdint>

#include "core/standin_recorder.h"

// Every job run and every mark-list call, as "FX_Pass0WorkerCmd", ...
StandInRecorder& FX_StandInJobRecorder();
// The HUD sprites queued this frame (at most FX_MAX_HUD_SPRITES), and their
// emptying.
int32_t FX_StandInHudSpriteCount();
void FX_StandInClearHudSprites();
