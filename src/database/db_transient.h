// Transient zones: up to two extra fast files (names ending "_tr") that a
// running level streams in and out. Requests arrive as the client command
// "transient load|unload|unloadall|sync"; once per client frame the slot
// manager reconciles them with its two slots and drives the database
// thread, loading and freeing zones only while the server thread is parked
// at one of its pause points (the pause request word and the parked count
// of the thread services). The server side keeps a mirror of the slots that
// it refreshes at its pause points.
//
// The slots, counts and sync state belong to the main thread; the mirror to
// the server thread; the pending operation is written by both.
#pragma once

#include <cstdint>

inline constexpr int32_t TRANSIENT_SLOT_COUNT = 2;
inline constexpr int32_t TRANSIENT_NAME_SIZE = 64;
// A request is acted on only this many renderer frames after its stamp.
inline constexpr uint32_t TRANSIENT_SETTLE_FRAMES = 3;
// Every transient zone's name ends in this.
inline constexpr char TRANSIENT_ZONE_SUFFIX[] = "_tr";

enum TransientSlotState : uint32_t {
  TRANSIENT_EMPTY = 0,
  TRANSIENT_LOAD_QUEUED = 1,
  TRANSIENT_LOADING = 2,
  TRANSIENT_LOADED = 3,
  TRANSIENT_UNLOAD_QUEUED = 4,
  TRANSIENT_UNLOADING = 5,
};

// What the manager last did (cleared by the server thread's pause point).
enum TransientPendingOp : uint32_t {
  TRANSIENT_OP_NONE = 0,
  TRANSIENT_OP_LOADS_QUEUED = 1,
  TRANSIENT_OP_WAITED = 2,
  TRANSIENT_OP_FREES_QUEUED = 3,
};

// ---- client side (main thread) ----

// Registers the "transient" command (start-up); the shutdown pair removes
// it and clears every slot.
void DB_InitTransients();
void DB_ShutdownTransients();
// Fills a free request slot with name (at most 63 characters). A name a
// slot still holds after its unload request goes back into that slot. No
// free request is error code 1 naming the slots' zones.
void DB_RequestTransientLoad(const char* name);
void DB_RequestTransientUnload(const char* name);
void DB_RequestTransientUnloadAll();
// Sync state 0 (idle) becomes 1 (requested); returns the new state.
uint32_t DB_RequestTransientSync();
// Runs the tokenised line "transient load|unload|unloadall|sync [name]"
// (the sub-command in any letter case): the console's command and the
// server's command of that name. Another sub-command is a drop error.
void DB_TransientCommand();
// Sync state 1 becomes 2 (armed): true. The screen refresh calls it.
bool DB_ArmTransientSync();
uint32_t DB_GetTransientSyncState();
// End of every client frame: a flush when a sync is armed, else one
// update once the server has seen the previous operation.
void DB_TransientFrame();
// One reconcile-and-drive step; true when it acted.
bool DB_UpdateTransients();
// Every pending load and free to completion (the caller parks itself).
void DB_FlushTransients();
void DB_UnloadTransientsNow();
// (DB_ResetTransientSlots is declared in database/db_public.h.)
uint32_t DB_GetTransientSlotState(int32_t slot);
const char* DB_GetTransientSlotName(int32_t slot);
const char* DB_GetTransientSlotRequest(int32_t slot);
int32_t DB_GetTransientLoadingCount();
int32_t DB_GetTransientUnloadingCount();
uint32_t DB_GetTransientPendingOp();
void DB_ClearTransientPendingOp();
// Main thread, while it waits for the server thread: settles a database
// wait the server's lookup flagged and drops a raised pause request, so
// that the two threads never wait for each other.
void DB_TransientServerWait();
bool DB_IsTransientDatabaseWaitSet();
// (DB_SetTransientDatabaseWait is declared in database/db_stream_info.h.)

// ---- server side ----

// The server thread at each of its pause points: parks while the main
// thread asks for the pause, then refreshes its mirror when the main
// thread acted meanwhile.
void SV_TransientPausePoint();
void SV_FlushTransients();
void SV_ResetTransients();
void SV_RefreshTransientMirror();
// 0 or 1 for the first non-empty mirror name equal to name (any case), else
// 2.
int32_t SV_FindTransientMirrorSlot(const char* name);
const char* SV_GetTransientMirrorName(int32_t slot);
uint32_t SV_GetTransientMirrorPending(int32_t slot);
// What the scripts ask for: mirror slot `slot` takes the lower-cased name
// (at most 63 characters; null or "" empties it) and its pending word. A
// slot out of range is ignored.
void SV_SetTransientMirrorSlot(int32_t slot, const char* name, uint32_t pending);

// The scripts' check of a zone name: true when name ends in
// TRANSIENT_ZONE_SUFFIX exactly, in that case ("a_tr", "a_trb_tr"; not
// "a_trb" or "A_TR"; null is no name). The zone list's own test,
// DB_IsTransientZoneName, ignores case.
bool DB_HasTransientZoneSuffix(const char* name);
