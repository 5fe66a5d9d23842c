// Test controls of the builtin library stand-in: its recorded state and the
// answers it gives. Only tests include this header.
#pragma once

// Makes Scr_NotifyEntityNum deliver (record) its notifications.
void Scr_StandInSetVariablesUp(bool up);
void Scr_BuiltinsStandInReset();
