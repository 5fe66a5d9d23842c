// The builtin library's start-up step of the script constant strings (the
// table itself is the script VM's, script/scr_const_strings.h).
#pragma once

#include "script/scr_const_strings.h"

// Makes every constant string (Scr_MakeConstStrings) and starts the builtin
// library's button notifies. Safe to call again: the same numbers come back.
void Scr_InitConstStrings();
