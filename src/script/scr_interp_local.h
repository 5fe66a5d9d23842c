// State the interpreter and the thread module share: call frames, the
// locals table, saved thread stacks, and the operations each calls in the
// other. Nothing outside src/script and its tests includes this.
//
// Frames: frames[0 .. callDepth-1] are active, the last one runs. A frame
// is a function call (CALL), the first frame of a thread started by a
// script thread call (THREAD), the first frame of a run started from engine
// code (RUN), or a native entry (NATIVE, locals 0) that separates a run
// started while scripts were already running from the frames below it. A
// thread's part of the stack is everything above the base slot of its
// THREAD or RUN frame; that slot is borrowed from below (its type is saved
// and marked as the argument marker) and the thread's result lands right
// above it when the thread yields or ends.
//
// Locals: a frame keeps its locals to itself, in frameLocals at the entries
// its part of the locals table names, while nothing can tell them from
// variables; a called function then has no locals object either until one
// is asked for (the running thread pushed, an endon, a wait). Before
// anything could see them as variables (a wait saves the frame, a field is
// made on the locals object) they become variables of the locals object in
// the order they were declared, which is what they always were; a frame
// rebuilt from a saved stack keeps them as variables. Either way local n is
// *localsTable[newest - n].
#pragma once

#include <cstdint>

#include "script/scr_program.h"
#include "script/scr_stack.h"
#include "script/scr_stringlist.h"
#include "script/scr_value.h"
#include "script/scr_variable.h"
#include "script/scr_variable_local.h"

// ======== limits ========

inline constexpr uint32_t SCR_MAX_FRAMES = 32;
// A call or thread call inside scripts is a script error with this many
// frames active; a run from engine code is refused one frame earlier.
inline constexpr uint32_t SCR_CALL_FRAME_LIMIT = 31;
inline constexpr uint32_t SCR_RUN_FRAME_LIMIT = 30;
static_assert(SCR_CALL_FRAME_LIMIT < SCR_MAX_FRAMES && SCR_RUN_FRAME_LIMIT < SCR_CALL_FRAME_LIMIT);
static_assert(SCR_MAX_FRAMES < uint32_t(SCR_MAX_ERROR_NESTING), "each run nests one recovery level");
// Locals are variables of their locals object named above every name a
// field instruction can produce (those are u16), so that no field store
// on a thread object can reach or remove one.
inline constexpr ScrVariableName SCR_LOCAL_NAME_BASE = 0x10000;
inline constexpr uint32_t SCR_LOCALS_TABLE_SIZE = SCR_MAX_FRAMES * SCR_MAX_LOCALS;
// Script time is 24 bits of 50 ms ticks.
inline constexpr uint32_t SCR_TIME_MASK = 0xFFFFFF;
inline constexpr uint32_t SCR_TICKS_PER_SECOND = 20;
// Loops running this long without a wait are ended unless allowed.
inline constexpr uint32_t SCR_WATCHDOG_MS = 5000;
// Backward jumps between two readings of the clock by the watchdog. Script
// code alone cannot spend a measurable part of the limit in this many jumps;
// a builtin call (engine code, where time goes) makes the next jump read it.
inline constexpr uint32_t SCR_WATCHDOG_JUMPS = 256;
// The interpreter keeps this many slots free at the top of the value stack
// for the values builtins push, whose overflow is fatal.
inline constexpr uint32_t SCR_STACK_BUILTIN_RESERVE = 16;

// ======== frames ========

enum ScrFrameKind : uint8_t { SCR_FRAME_CALL, SCR_FRAME_THREAD, SCR_FRAME_RUN, SCR_FRAME_NATIVE };

struct ScrFrame {
  const uint8_t* pos;     // where this frame resumes (stored when it calls out)
  ScrValue* base;         // marker slot: arguments and the frame's values lie above it
  uint32_t localsId;      // locals object (0 for a native entry, and for a call
                          // that has not needed one yet)
  uint32_t self;
  uint32_t localsStart;   // first entry of its locals in the locals table
  uint32_t localCount;    // stored when it calls out
  ScrFrameKind kind;
  uint8_t savedType;      // THREAD, RUN: the type the borrowed base slot had
  bool localsInFrame;     // its locals are frameLocals entries, not variables
  bool ownsSelf;          // with no locals object: the frame holds a reference
                          // to the self (a call on the caller's own self
                          // borrows the caller's)
};

// The field registers name a frame's own local with this parent and the
// local's frameLocals index + 1 (index 0 is the entity code field).
inline constexpr uint32_t SCR_FRAME_LOCALS_PARENT = 0xFFFFFFFF;

struct ScrInterp {
  ScrFrame frames[SCR_MAX_FRAMES];
  // Each frame's locals, oldest first: the frameLocals entry or the child
  // entry that holds each.
  ScrChildEntry* localsTable[SCR_LOCALS_TABLE_SIZE];
  // The locals frames keep to themselves (type VAR_FREE when unused; the
  // name's low byte holds the local's name).
  ScrChildEntry frameLocals[SCR_LOCALS_TABLE_SIZE];
  // Registers of the field instructions.
  uint32_t curObject;
  uint32_t fieldParent;
  uint32_t fieldIndex;
  bool fieldRemovable;
  // Loop watchdog.
  uint32_t watchdogStart;
  bool allowLongLoops;
  // Bumped by every interpreter reset, so that a run whose state was reset
  // under it (scripts freed by a builtin) stops instead of going on.
  uint32_t resetCount;
#if defined(SCR_FUZZ_BUDGET)
  // Fuzz builds only: instructions left before the run is dropped, so that
  // random byte code with endless loops or recursion ends.
  int64_t fuzzBudget;
#endif
};

#if defined(SCR_FUZZ_BUDGET)
// Instructions the interpreter may still run; past them a run is the
// recoverable error "instruction budget exhausted". Unlimited by default.
void Scr_SetFuzzInstructionBudget(int64_t instructions);
#endif

extern ScrInterp scrInterp;

// ======== saved thread stacks ========

// A memory-tree block of 15 + 9 * count bytes: this header, then `count`
// values of a type byte and an 8-byte payload, bottom of the stack first.
// A code-position value stands for a call frame and holds the position
// where the frame below it resumes.
struct __attribute__((packed)) ScrSavedStack {
  const uint8_t* pos;  // where the thread resumes
  uint16_t count;
  uint16_t size;       // bytes of the block
  uint16_t thread;     // the innermost locals object (the one that waited)
  uint8_t time;        // low 8 bits of the script time at the save
};
static_assert(sizeof(ScrSavedStack) == 15);
inline constexpr uint32_t SCR_SAVED_VALUE_SIZE = 9;

inline uint32_t Scr_SavedStackBytes(uint32_t count) { return sizeof(ScrSavedStack) + SCR_SAVED_VALUE_SIZE * count; }
ScrSavedStack* Scr_AllocSavedStack(uint32_t count);
void Scr_FreeSavedStack(ScrSavedStack* stack);
ScrValue Scr_GetSavedValue(const ScrSavedStack* stack, uint32_t i);
void Scr_SetSavedValue(ScrSavedStack* stack, uint32_t i, const ScrValue& v);
// Room for `extra` more values: the same block when its size class still
// fits, else a new one (the old is freed).
ScrSavedStack* Scr_GrowSavedStack(ScrSavedStack* stack, uint32_t extra);

// ======== interpreter (scr_interpreter.cpp) ========

void Scr_ResetInterpreterState();
// Runs a function on a thread object the caller made (it holds the
// thread's execution reference), with the argCount topmost values as its
// arguments, until the thread first yields or ends; its result replaces
// the arguments on the stack. Returns the thread.
uint32_t Scr_RunFunction(uint32_t thread, const uint8_t* pos, uint32_t argCount);
// Rebuilds a waiting thread from its saved stack (which it frees) and runs
// it until it yields or ends; its result is left on the stack.
void Scr_ResumeThread(uint32_t thread, ScrSavedStack* stack);
// Makes the running frames of `localsId` and those it called end when
// control returns to them.
void Scr_EndNativeFrames(uint32_t localsId);
// The == of scripts; *comparable is false for kinds it cannot compare.
bool Scr_ValuesEqual(const ScrValue& a, const ScrValue& b, bool* comparable);
void Scr_RestartWatchdog();

// ======== threads (scr_thread.cpp) ========

uint32_t Scr_AllocThreadInheritEndons(uint32_t self, uint32_t creator);
// Gives `thread` a proxy of its own for every endon registered by the locals
// object `creator` (not its callers).
void Scr_InheritEndons(uint32_t thread, uint32_t creator);
void Scr_AddEndon(uint32_t object, uint32_t thread, ScrString name);
// Queues a waiting thread (kind set here) in the list of `wakeTime`: at the
// front, or at the back for the end of the time step.
void Scr_QueueTimeWait(uint32_t thread, ScrSavedStack* stack, uint32_t wakeTime, bool atBack);
// Registers a waittill; the name's reference moves into the thread.
void Scr_QueueNotifyWait(uint32_t thread, ScrSavedStack* stack, uint32_t object, ScrString name);
// Delivers a notification; args[0 .. count-1] are its arguments, bottom of
// the stack first (the first argument is the topmost).
void Scr_DeliverNotify(uint32_t object, ScrString name, const ScrValue* args, uint32_t count);
// Ends a thread or locals object: its variables, self and endons.
void Scr_TerminateThread(uint32_t thread);
// The thread at the end of the caller links of a locals object.
uint32_t Scr_GetStartThread(uint32_t localsId);
uint32_t Scr_GetCallerThread(uint32_t localsId);
