// Ending games and the program: the error cleanup the frame runs after an
// unwind, map shutdown and the return to the front end, the orderly quit and
// the process exit. Each is a table of steps in its order.
#pragma once

struct ComAppHooks;

// The recovery run on the main thread after an unwind (frame guard, start-up
// commands): resets the subsystems, shows the pop-up, ends the map. Fatal
// codes and too many quick repeats end the process here.
void Com_ErrorCleanup();
// Disconnects the client, shuts the server down with the reason and resets
// the game systems.
void Com_ShutdownGame(const char* reason);
// Leaves the process at once (exit code 0); never returns.
[[noreturn]] void Sys_Quit();

// Fills in the application's handlers of the common services Com_Quit,
// Com_EndGameToFrontEnd and Com_ResetGameSystems.
void Com_AddShutdownHandlers(ComAppHooks* hooks);
