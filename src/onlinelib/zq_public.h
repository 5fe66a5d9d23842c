// Online-services client library: what the engine core uses of it at
// start-up. A recording stand-in that keeps the assertion callback and the
// core's init state.
#pragma once

// The game's assertion callback: condition text, file, line, message.
using zqAssertHandler = void (*)(const char* condition, const char* file, int line, const char* message);

// Stores the game's assertion callback.
void zq_SetAssertHandler(zqAssertHandler handler);
zqAssertHandler zq_GetAssertHandler();

// Starts the library core; a second call without zqCore_Quit reports
// "init() has been called twice without an intermediate quit()" and fails.
bool zqCore_Init(bool flag);
void zqCore_Quit();
bool zqCore_IsInitialized();
