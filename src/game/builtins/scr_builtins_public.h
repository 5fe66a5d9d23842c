// Game script builtin library: what the engine core uses of it. A recording
// stand-in that keeps whether the constant strings and the builtin state
// exist.
#pragma once

#include <cstdint>

// Frees the builtin library's retained state when it has any.
void Scr_FreeBuiltinState();
// Allocates the script constant strings.
void Scr_InitConstStrings();
// When the script variable system is up, sends the canonical string as a
// notification without arguments to the script object of that game entity;
// otherwise nothing.
void Scr_NotifyEntityNum(int32_t entityNum, uint32_t stringValue);
