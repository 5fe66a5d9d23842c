// The script virtual machine's entry points used by the engine core: start-up
// and shutdown, the hunk users of the program and of canonical strings, and
// the builtin calling interface (argument readers, result pushes, errors).
#pragma once

#include <cstdint>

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
void Scr_InitVariables();
// Initialises the VM's state and marks it started.
void Scr_Init();
// When started, shuts the VM down and marks it stopped.
void Scr_Shutdown();
// Clears the script system's initialised flag (at quit, threads synchronised).
void Scr_ClearInitFlag();
// Stores the value of com_animCheck; called at the start of every frame.
void Scr_SetAnimCheck(bool enabled);

// ======== builtin calling interface ========

// Script runtime error. Carries no message (the text is not kept). Returns to
// the builtin when no script is executing; otherwise unwinds to the innermost
// script error point.
void Scr_Error(const char* text = nullptr);
// Number of arguments passed to the running builtin.
uint32_t Scr_GetNumParam();
// Kind of argument `index`; VAR_UNDEFINED when out of range.
ScrValueType Scr_GetType(uint32_t index);
// Object kind of an object argument (VAR_ARRAY for arrays); script error when
// the argument is not an object.
ScrValueType Scr_GetPointerType(uint32_t index);
// Text of a string argument; script error when it is not a string.
const char* Scr_GetString(uint32_t index);
// Pushes an integer as the builtin's result.
void Scr_AddInt(int32_t value);
