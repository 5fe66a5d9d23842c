// The script virtual machine's entry points used by the engine core: start-up
// and shutdown and the hunk users of the program and of canonical strings.
// The builtin calling interface (argument readers, result pushes, errors)
// is scr_stack.h, included here for the engine's callers.
#pragma once

#include <cstdint>

#include "script/scr_stack.h"
#include "script/scr_value.h"

struct HunkUser;

// Sizes and names of the two hunk users made at engine start.
inline constexpr int32_t SCR_PROGRAM_HUNK_SIZE = 0x10000;
inline constexpr int32_t SCR_CANONICAL_STRING_HUNK_SIZE = 0x30000;
inline constexpr const char* SCR_PROGRAM_HUNK_NAME = "scrVarPub.programHunkUser";
inline constexpr const char* SCR_CANONICAL_STRING_HUNK_NAME = "scrVarPub.canonicalStringHunkUser";
// Both grow by further chunks when full; the type is only for their owner.
inline constexpr int32_t SCR_HUNK_USER_TYPE = 0;

// ======== start-up and shutdown ========

// Creates the program and canonical-string hunk users; Scr_FreeHunkUsers
// destroys them. The getters give null while they do not exist.
void Scr_InitHunkUsers();
void Scr_FreeHunkUsers();
HunkUser* Scr_GetProgramHunkUser();
HunkUser* Scr_GetCanonicalStringHunkUser();
// Empties the object and variable tables (engine start, level restart).
void Scr_InitVariables();
// Clears the entity-class rows, resets the interpreter's state (value
// stack, counters, script roots, the temporary variable) and the loading
// flags, and marks the script system started.
void Scr_Init();
// Empties the value stack, counters and error state, creates the temporary
// variable and forgets the script roots without freeing them; registers
// "loading_sre_fatal".
void Scr_ResetInterpreter();
// When started: frees the temporary and the persistent array variable and
// marks the script system stopped.
void Scr_Shutdown();
bool Scr_IsStarted();
// Clears the script system's initialised flag (at quit, threads synchronised).
void Scr_ClearInitFlag();
// Stores the value of com_animCheck; called at the start of every frame.
void Scr_SetAnimCheck(bool enabled);

