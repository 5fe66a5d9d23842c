// Script save and restore: the whole script state of a saved game (every
// reachable object with its variables, every waiting thread with its saved
// stack, the queues of the thread module and the script time) written into
// and read back from the save's memory file. Objects are numbered first
// (1, 2, ... in the order they are reached), then written in number order
// in a compact byte format in which a reference to an object written
// recently costs one byte. Other subsystems' save code names script objects
// by their save number. Server thread only.
//
// Saving (the level save calls these in order):
//   Scr_PrepareSave(full); Scr_NumberRootQueues(full);
//   ... Scr_GetObjectSaveNumber(object) from other subsystems ...
//   Scr_SaveVariables(file, full);
// Loading, after Scr_FreeGameVariables:
//   Scr_LoadVariables(file, full);
//   ... Scr_GetSavedObject(number) from other subsystems ...
//   Scr_FinishLoadVariables();
//
// A save is hostile input: every number, count, kind, offset and name is
// checked while it is read, and a waiting thread's saved stack must match
// the program it resumes in (its frames, their locals, its code positions).
// A save that fails a check is refused with the memory file's error,
// "Trying to read corrupted file", and leaves the script state as the load
// found it.
#pragma once

#include <cstdint>

#include "script/scr_value.h"

struct MemFile;

// Entries of the recent-number ring; a reference found in it costs one byte.
inline constexpr uint32_t SCR_SAVE_RING_SIZE = 16;

// Clears the numbering; numbers the persistent array and everything it
// reaches and, for a full save, the level, the global struct, the
// dead-entity list, the entity-class arrays and every waiting thread with
// its saved stack, and everything they reach.
void Scr_PrepareSave(bool full);
// Records the count numbered so far; for a full save numbers the time,
// thread-self, notify and parked arrays.
void Scr_NumberRootQueues(bool full);
// The object's save number (0 for 0), numbering it and what it reaches when
// new.
uint32_t Scr_GetObjectSaveNumber(uint32_t object);
// Writes the numbered objects, the persistent array and (full) the script
// time and the roots.
void Scr_SaveVariables(MemFile* file, bool full);

// Reads a save written by Scr_SaveVariables with the same `full`. A full
// load replaces the roots, the entity-class arrays and the script time.
void Scr_LoadVariables(MemFile* file, bool full);
// The object of a save number with a reference added for the caller (0 for
// 0 and for numbers the save did not hold). Between the load and its end.
uint32_t Scr_GetSavedObject(uint32_t number);
// Releases the numbering's reference to every loaded object.
void Scr_FinishLoadVariables();

// Reads and checks a save as Scr_LoadVariables does, with the same errors,
// while the game's variables stay as they are: a caller that must not
// change anything before the whole save is known good checks it first and
// loads it afterwards. The objects read live beside the game's until
// Scr_DiscardCheckedVariables gives back everything the check made (the
// next check or load does it too). The live objects count against the room
// the save may take.
void Scr_CheckVariables(MemFile* file, bool full);
void Scr_DiscardCheckedVariables();
// The type of the object a save number names in the save last checked or
// loaded (until its discard or Scr_FinishLoadVariables); VAR_UNDEFINED for
// 0 and for numbers the save does not hold.
ScrValueType Scr_GetSavedObjectType(uint32_t number);

// Why the last refused load was refused ("" after a load that succeeded).
const char* Scr_GetSaveLoadFailure();
