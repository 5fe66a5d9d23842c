// Test controls of the animation and models stand-in: its recorded state and the
// answers it gives. Only tests include this header.
#pragma once

bool DObj_StandInIsInitialized();
bool DObj_StandInArePoolsInitialized();
bool XAnim_StandInIsInitialized();
void Anim_StandInReset();
