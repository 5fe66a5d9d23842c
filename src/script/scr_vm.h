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

// ======== game start and end ========

// The fixed canonical names of the level object's initial integer fields:
// these start at 0, those at 1.
inline constexpr uint32_t SCR_LEVEL_FIELDS_ZERO[] = {207, 1330, 844, 1316, 769, 1329, 845, 228};
inline constexpr uint32_t SCR_LEVEL_FIELDS_ONE[] = {768, 691};

// Game start: creates the time, thread-self, notify and parked arrays, the
// level object with its initial fields and the global struct, and runs one
// time step, so the first script time scripts see is 1.
void Scr_InitSystem();
void Scr_InitLevelFields();
// Whether Scr_InitSystem's roots exist.
bool Scr_IsSystemActive();
// Creates the persistent array variable (game start, after Scr_InitSystem).
void Scr_AllocPersistentArray();
// Over-long loops go on (game start) instead of ending their thread.
void Scr_SetAllowLongLoops(bool allow);
// Game end and before loading a saved game: ends every waiting thread,
// frees the roots, and when Scr_RequestVariableReset asked for it, resets
// the object and variable tables.
void Scr_FreeGameVariables();
void Scr_RequestVariableReset();
// Engine shutdown: as Scr_Shutdown.
void Scr_ShutdownSystem();

// ======== threads from game code ========
// Arguments are pushed first with the pushers of scr_stack.h; the function
// offset is a handle of the installed program (scr_program.h). A handle
// that names no function is the recoverable error "<operation>: no script
// function at offset <n>".

// Runs the function as a new thread on the level object (or the object, or
// the entity's object) until it first waits or ends, drops its result and
// returns the thread, holding one reference for the caller.
uint32_t Scr_ExecThread(uint32_t functionOffset, uint32_t argCount);
uint32_t Scr_ExecThreadOnObject(uint32_t functionOffset, uint32_t self, uint32_t argCount);
uint32_t Scr_ExecEntThreadNum(uint32_t entnum, uint32_t classnum, uint32_t functionOffset, uint32_t argCount);
// The same, keeping the result on the stack as a one-value argument list
// (read it with the argument readers, drop it with Scr_ClearOutParams).
void Scr_ExecThreadKeepResult(uint32_t functionOffset, uint32_t self, uint32_t argCount);
void Scr_ExecLevelThreadKeepResult(uint32_t functionOffset, uint32_t argCount);
// Releases the caller's reference to a thread.
void Scr_FreeThread(uint32_t id);

// ======== notifications from game code ========

// The argCount topmost values are the notification's arguments (the first
// argument is the topmost); they are released and popped afterwards. With
// object 0 only the popping happens.
void Scr_NotifyId(uint32_t object, ScrString name, uint32_t argCount);
void Scr_NotifyLevel(ScrString name, uint32_t argCount);
// Notifies the entity's object when it has one.
void Scr_NotifyNum(uint32_t entnum, uint32_t classnum, ScrString name, uint32_t argCount);
// Pops the top value into the named field (canonical name) of the object.
void Scr_SetObjectVariable(uint32_t object, uint32_t name);
void Scr_SetEntityVariable(uint32_t entnum, uint32_t classnum, uint32_t name);

// ======== script time ========
// One tick is 50 ms; times wrap at 2^24.

// Runs the threads queued for the current time once (the game frame calls
// it several times per frame).
void Scr_RunCurrentThreads();
// The time step, once per game frame: runs the current time's threads, then
// those waiting for the end of the step, frees dead entities and advances
// the time by one tick.
void Scr_IncTime();
// Steps the time back one tick (for an extra step inside a frame).
void Scr_DecTime();
uint32_t Scr_GetTime();

