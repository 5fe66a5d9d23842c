// Transient zone slots, their manager and the server's mirror of them.
#include "database/db_transient.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "core/commands/cmd.h"
#include "core/error.h"
#include "core/text/com_string.h"
#include "database/db_public.h"
#include "database/db_stream_info.h"
#include "database/db_zone.h"
#include "platform/shim/win32/clock.h"
#include "platform/win/sys_threads.h"
#include "renderer/r_material_sort.h"
#include "renderer/r_public.h"

namespace {

// A slot is described twice: name is the zone it holds or is moving, request is the zone it should
// hold, with an empty request meaning none. The request functions edit request, and reconcileSlots
// turns a difference between the two into state changes.
struct TransientSlot {
  char name[TRANSIENT_NAME_SIZE];
  uint32_t zoneFlags;
  uint32_t state;
  // Renderer frame at which the slot was last queued or retargeted; settling() measures the delay
  // from it.
  uint32_t stamp;
  char request[TRANSIENT_NAME_SIZE];
};

// Each slot's zone is loaded with (and freed by) its own allocation flag.
constexpr uint32_t SLOT_ZONE_FLAGS[TRANSIENT_SLOT_COUNT] = {DB_ZONE_TRANSIENT_A, DB_ZONE_TRANSIENT_B};
// Rounds of pause checks between quit checks while the flush waits.
constexpr int32_t PAUSE_CHECK_ROUND = 500;

struct TransientManager {
  TransientSlot slots[TRANSIENT_SLOT_COUNT];
  // Slots queued to load or loading. It rises when a load is queued and falls when pollSlots sees
  // the zone loaded or the queued load is cancelled; unloadingCount follows the same rule for
  // frees.
  int32_t loadingCount;
  int32_t unloadingCount;
  uint32_t syncState;
};
TransientManager g_tr;
// Handshake with the server thread: the manager stores what it did while the server was parked,
// and DB_TransientFrame starts nothing more until the next pause point has cleared it.
std::atomic<uint32_t> g_pendingOp{TRANSIENT_OP_NONE};
std::atomic<bool> g_databaseWait{false};

// Names are kept in lower case; a non-zero pending word means the slot is still in transition.
struct TransientMirror {
  char names[TRANSIENT_SLOT_COUNT][TRANSIENT_NAME_SIZE];
  uint32_t pending[TRANSIENT_SLOT_COUNT];
};
TransientMirror g_mirror;

bool sameName(const char* a, const char* b) { return I_stricmp(a, b) == 0; }

// The request is left alone on purpose: when a zone is being swapped, it still names the next zone
// after the old one has gone.
void clearSlot(TransientSlot& slot) {
  slot.name[0] = '\0';
  slot.zoneFlags = 0;
  slot.state = TRANSIENT_EMPTY;
  slot.stamp = 0;
}

// Zone work the database finished that only this manager may finish: the
// transient set's overrides are applied here, where the server is parked.
void finishDeferredZoneWork() {
  if (!DB_TransientLoadsAwaitFinish()) return;
  while (!Sys_IsDatabaseReady()) Sys_WaitDatabaseReady();
  DB_FinishTransientZoneLoads();
}

// A transient set the database has not finished. Another set in flight (a
// level's) is not this manager's to wait for: it waits until that is done.
bool zoneLoadInProgress() {
  return !Sys_IsDatabaseSyncDone() && (DB_IsTransientMode() || DB_TransientLoadsAwaitFinish());
}
bool otherLoadInProgress() { return !Sys_IsDatabaseSyncDone() && !zoneLoadInProgress(); }

// A slot leaves a transitional state only when the database confirms it by name, so name must stay
// intact until then, even during an unload.
void pollSlots() {
  for (TransientSlot& slot : g_tr.slots) {
    if (slot.state == TRANSIENT_LOADING && DB_IsZoneLoaded(slot.name)) {
      slot.state = TRANSIENT_LOADED;
      --g_tr.loadingCount;
    } else if (slot.state == TRANSIENT_UNLOADING && DB_IsZoneGone(slot.name)) {
      clearSlot(slot);
      --g_tr.unloadingCount;
    }
  }
}

// Moves each slot one step towards its request; true while a slot is
// anywhere but empty or loaded.
bool reconcileSlots() {
  const uint32_t frame = R_GetFrameCount();
  bool busy = false;
  for (int32_t i = 0; i < TRANSIENT_SLOT_COUNT; ++i) {
    TransientSlot& slot = g_tr.slots[i];
    // A swap takes several calls. With "a_tr" loaded and "b_tr" requested, this call queues the
    // unload; once the zone is gone the slot is empty, and a later call copies "b_tr" in and
    // queues its load.
    if (!sameName(slot.name, slot.request)) {
      switch (slot.state) {
        case TRANSIENT_EMPTY:
          I_strncpyz(slot.name, slot.request, TRANSIENT_NAME_SIZE);
          slot.zoneFlags = SLOT_ZONE_FLAGS[i];
          slot.state = TRANSIENT_LOAD_QUEUED;
          ++g_tr.loadingCount;
          slot.stamp = frame;
          break;
        // The database has not been told of a queued load, so it can be retargeted, which restarts
        // the settle delay, or dropped without a free.
        case TRANSIENT_LOAD_QUEUED:
          if (slot.request[0]) {
            I_strncpyz(slot.name, slot.request, TRANSIENT_NAME_SIZE);
            slot.stamp = frame;
          } else {
            --g_tr.loadingCount;
            clearSlot(slot);
          }
          break;
        case TRANSIENT_LOADED:
          slot.state = TRANSIENT_UNLOAD_QUEUED;
          ++g_tr.unloadingCount;
          slot.stamp = frame;
          break;
        // Loading and unloading slots cannot be turned round midway. A changed request waits until
        // they reach loaded or empty, where the cases above pick it up.
        default:
          break;
      }
    }
    if (slot.state != TRANSIENT_EMPTY && slot.state != TRANSIENT_LOADED) busy = true;
  }
  return busy;
}

bool settling() {
  const uint32_t frame = R_GetFrameCount();
  for (const TransientSlot& slot : g_tr.slots) {
    // With a stamp of 10, frame 12 still settles (2 < 3) and frame 13 may act. The unsigned
    // difference stays right when the frame counter wraps. One settling slot holds back both.
    if ((slot.state == TRANSIENT_LOAD_QUEUED || slot.state == TRANSIENT_UNLOAD_QUEUED) &&
        frame - slot.stamp < TRANSIENT_SETTLE_FRAMES)
      return true;
  }
  return false;
}

void loadSlot(TransientSlot& slot) {
  const XZoneInfo entry{slot.name, slot.zoneFlags, 0};
  DB_LoadZones(&entry, 1, DB_LOAD_TRANSIENT);
  slot.state = TRANSIENT_LOADING;
}

// With start false this only completes loads already under way; with start true it also issues the
// queued ones, each brought to its end before the next slot is looked at.
void loadPass(bool start) {
  for (TransientSlot& slot : g_tr.slots) {
    if (slot.state == TRANSIENT_LOAD_QUEUED && start) loadSlot(slot);
    if (slot.state != TRANSIENT_LOADING) continue;
    // Order matters: the database finishes first, then the deferred overrides are applied, and
    // only then is the slot polled for its loaded state.
    DB_SyncZoneLoads();
    finishDeferredZoneWork();
    pollSlots();
  }
}

void unloadPass(bool start) {
  for (int32_t i = TRANSIENT_SLOT_COUNT - 1; i >= 0; --i) {
    TransientSlot& slot = g_tr.slots[i];
    if (slot.state == TRANSIENT_UNLOAD_QUEUED && start) {
      DB_SyncZoneLoads();
      slot.state = TRANSIENT_UNLOADING;
      // The free is issued with no render thread updates pushed; the returned count restores the
      // caller's nesting afterwards.
      const int32_t updates = R_PopAllRenderThreadUpdates();
      const XZoneInfo entry{nullptr, 0, slot.zoneFlags};
      DB_LoadZones(&entry, 1, DB_LOAD_TRANSIENT);
      R_PushRenderThreadUpdates(updates);
    }
    if (slot.state == TRANSIENT_UNLOADING) pollSlots();
  }
}

// Stop condition for the parked server thread: it turns 1 when the main thread withdraws its pause
// request.
uint32_t pauseNotRequested() { return Sys_IsTransientPauseRequested() ? 0u : 1u; }

void copyLower(char* destination, const char* source) {
  I_strncpyz(destination, source, TRANSIENT_NAME_SIZE);
  I_strlwr(destination);
}

}  // namespace

// ===========================================================================
// Requests
// ===========================================================================

void DB_InitTransients() {
  g_tr = TransientManager{};
  g_mirror = TransientMirror{};
  g_pendingOp.store(TRANSIENT_OP_NONE);
  g_databaseWait.store(false);
  Cmd_AddCommand("transient", DB_TransientCommand);
}

// Only the bookkeeping is reset; no zone is freed here.
void DB_ShutdownTransients() {
  Cmd_RemoveCommand("transient");
  g_tr = TransientManager{};
  g_mirror = TransientMirror{};
  g_pendingOp.store(TRANSIENT_OP_NONE);
  g_databaseWait.store(false);
}

void DB_RequestTransientLoad(const char* name) {
  if (!name) name = "";
  // A name already requested is left as it is, so repeated load commands take no second slot.
  for (const TransientSlot& slot : g_tr.slots)
    if (sameName(slot.request, name)) return;
  // This pass must precede the search for a free request. If slot 1 still holds "b_tr" with its
  // request cleared, taking slot 0 instead would load the zone again while slot 1 gives it up.
  for (TransientSlot& slot : g_tr.slots) {
    if (slot.request[0] || !sameName(slot.name, name)) continue;
    // Still held though asked to go: keep it.
    I_strncpyz(slot.request, name, TRANSIENT_NAME_SIZE);
    // A queued unload has not reached the database and is simply revoked. If the zone is already
    // unloading, only the request is restored, and reconcileSlots loads it again once the slot is
    // empty.
    if (slot.state == TRANSIENT_UNLOAD_QUEUED) {
      slot.state = TRANSIENT_LOADED;
      --g_tr.unloadingCount;
    }
    return;
  }
  // Free here means without a request; the slot may still hold an old zone, which is unloaded
  // before the new one is loaded.
  for (TransientSlot& slot : g_tr.slots) {
    if (slot.request[0]) continue;
    I_strncpyz(slot.request, name, TRANSIENT_NAME_SIZE);
    return;
  }
  // Each line needs at most 66 characters (two spaces, 63 of name, a newline), so two lines and
  // the terminator take 133 of the 136 bytes.
  char loaded[TRANSIENT_SLOT_COUNT * (TRANSIENT_NAME_SIZE + 4)] = "";
  for (const TransientSlot& slot : g_tr.slots) {
    const size_t used = std::strlen(loaded);
    std::snprintf(loaded + used, sizeof(loaded) - used, "  %s\n", slot.name);
  }
  Com_Error(ERR_DROP,
            "Unable to load transient fastfile '%s'. No more empty slots. Transient fastfiles currently loaded "
            "are:\n%s",
            name, loaded);
}

void DB_RequestTransientUnload(const char* name) {
  if (!name) name = "";
  for (TransientSlot& slot : g_tr.slots)
    if (sameName(slot.request, name)) slot.request[0] = '\0';
}

// Nothing is freed here; the zones go at a later update or flush.
void DB_RequestTransientUnloadAll() {
  for (TransientSlot& slot : g_tr.slots) slot.request[0] = '\0';
}

uint32_t DB_RequestTransientSync() {
  if (g_tr.syncState == 0) g_tr.syncState = 1;
  return g_tr.syncState;
}

// Only a requested sync can be armed, and DB_TransientFrame flushes only for state 2, so a request
// alone does not trigger the flush.
bool DB_ArmTransientSync() {
  if (g_tr.syncState != 1) return false;
  g_tr.syncState = 2;
  return true;
}

uint32_t DB_GetTransientSyncState() { return g_tr.syncState; }

// ===========================================================================
// The manager
// ===========================================================================

bool DB_UpdateTransients() {
  // 1.
  pollSlots();
  // Runs after the poll, so a slot whose zone has just gone can take its next request in the same
  // update.
  const bool busy = reconcileSlots();
  if (!busy && !zoneLoadInProgress()) return false;
  // 2. Nothing while the renderer or the database is mid-way, or a request
  // is still settling.
  if (R_HasDeferredWork() || settling() || !Sys_IsDatabaseReady() || otherLoadInProgress()) return false;
  // 3. The server parks at its next pause point; act on a later frame.
  Sys_SetTransientPause(1);
  // The pause request stays raised on this return, so the server can park before a later frame
  // tries again.
  if (!Sys_IsTransientPauseReady()) return false;
  // 4.
  R_WaitAllWorkerCmds();
  if (!zoneLoadInProgress()) {
    // 5. Frees first; loads only when there is nothing to free.
    uint32_t freeFlags = 0;
    // The frees of both slots are merged into one database entry by combining their allocation
    // flags.
    for (int32_t i = TRANSIENT_SLOT_COUNT - 1; i >= 0; --i) {
      TransientSlot& slot = g_tr.slots[i];
      if (slot.state != TRANSIENT_UNLOAD_QUEUED) continue;
      freeFlags |= slot.zoneFlags;
      slot.state = TRANSIENT_UNLOADING;
    }
    if (freeFlags) {
      const XZoneInfo entry{nullptr, 0, freeFlags};
      DB_LoadZones(&entry, 1, DB_LOAD_TRANSIENT);
      g_pendingOp.store(TRANSIENT_OP_FREES_QUEUED);
      pollSlots();
    } else {
      bool loadQueued = false;
      for (const TransientSlot& slot : g_tr.slots) loadQueued |= slot.state == TRANSIENT_LOAD_QUEUED;
      // A load waits while the renderer has not yet sorted the materials
      // of the last zone; the slots stay queued for a later frame.
      if (loadQueued && !R_MaterialSortIdle()) {
        // The server is parked by now, so this early return must release it itself.
        Sys_SetTransientPause(0);
        return false;
      }
      XZoneInfo entries[TRANSIENT_SLOT_COUNT];
      int32_t count = 0;
      for (TransientSlot& slot : g_tr.slots) {
        if (slot.state != TRANSIENT_LOAD_QUEUED) continue;
        // The entry points at the slot's own name buffer, which reconcileSlots does not rewrite
        // while the slot is loading.
        entries[count++] = {slot.name, slot.zoneFlags, 0};
        slot.state = TRANSIENT_LOADING;
      }
      if (count) {
        DB_LoadZones(entries, count, DB_LOAD_TRANSIENT);
        g_pendingOp.store(TRANSIENT_OP_LOADS_QUEUED);
      }
    }
  } else {
    // 6.
    while (!Sys_IsDatabaseReady()) Sys_WaitDatabaseReady();
    finishDeferredZoneWork();
    g_pendingOp.store(TRANSIENT_OP_WAITED);
    pollSlots();
  }
  // 7.
  Sys_SetTransientPause(0);
  return true;
}

void DB_TransientFrame() {
  if (g_tr.syncState == 2) {
    // The sync's menu and connection-state change belong to the interface
    // and the client; the flush is the part that must happen here.
    SV_FlushTransients();
    g_tr.syncState = 0;
  }
  // Keeps to one operation per pause point, so the server can refresh its mirror before the slots
  // are driven again.
  if (g_pendingOp.load() != TRANSIENT_OP_NONE) return;
  DB_UpdateTransients();
}

void DB_FlushTransients() {
  // 1. Park as a party of the handshake, so the request is met at once
  // when no server thread runs.
  Sys_EnterTransientPause();
  Sys_SetTransientPause(1);
  while (!Sys_IsTransientPauseReady()) {
    // A wait for the other party to park: real time, no game time.
    for (int32_t i = 0; i < PAUSE_CHECK_ROUND && !Sys_IsTransientPauseReady(); ++i) ShimClock_SleepReal(1);
    Sys_CheckQuitRequest();
  }
  // 2.
  R_WaitAllWorkerCmds();
  DB_LockZoneList();
  R_PushRenderThreadUpdate();
  // 3.
  unloadPass(false);
  finishDeferredZoneWork();
  loadPass(false);
  // Work in flight was completed above, so slots that were loading can now be compared with their
  // requests. No settle delay applies in a flush.
  reconcileSlots();
  unloadPass(true);
  finishDeferredZoneWork();
  // Needed for swaps: slots emptied by the unload pass take their new names here, so that the last
  // pass can load them.
  reconcileSlots();
  loadPass(true);
  // 4.
  R_PopRenderThreadUpdate();
  DB_UnlockZoneList();
  Sys_SetTransientPause(0);
  Sys_LeaveTransientPause();
}

void DB_UnloadTransientsNow() {
  DB_RequestTransientUnloadAll();
  DB_FlushTransients();
}

void DB_ResetTransientSlots() {
  // Comes before the wipe because pollSlots needs each slot's name and state to recognise the end
  // of work in flight.
  DB_FlushTransients();
  g_tr.loadingCount = 0;
  g_tr.unloadingCount = 0;
  for (TransientSlot& slot : g_tr.slots) {
    clearSlot(slot);
    // clearSlot keeps the request, so it is emptied separately; otherwise the next update would
    // load that zone again. A zone still loaded gets no free from this function.
    slot.request[0] = '\0';
  }
}

uint32_t DB_GetTransientSlotState(int32_t slot) {
  return slot >= 0 && slot < TRANSIENT_SLOT_COUNT ? g_tr.slots[slot].state : TRANSIENT_EMPTY;
}
const char* DB_GetTransientSlotName(int32_t slot) {
  return slot >= 0 && slot < TRANSIENT_SLOT_COUNT ? g_tr.slots[slot].name : "";
}
const char* DB_GetTransientSlotRequest(int32_t slot) {
  return slot >= 0 && slot < TRANSIENT_SLOT_COUNT ? g_tr.slots[slot].request : "";
}
int32_t DB_GetTransientLoadingCount() { return g_tr.loadingCount; }
int32_t DB_GetTransientUnloadingCount() { return g_tr.unloadingCount; }
uint32_t DB_GetTransientPendingOp() { return g_pendingOp.load(); }
void DB_ClearTransientPendingOp() { g_pendingOp.store(TRANSIENT_OP_NONE); }

void DB_SetTransientDatabaseWait() { g_databaseWait.store(true); }
bool DB_IsTransientDatabaseWaitSet() { return g_databaseWait.load(); }

void DB_TransientServerWait() {
  if (g_databaseWait.load() && !Sys_IsDatabaseReady()) {
    R_PushRenderThreadUpdate();
    while (!Sys_IsDatabaseReady()) Sys_WaitDatabaseReady();
    R_PopRenderThreadUpdate();
    g_databaseWait.store(false);
  }
  Sys_CheckQuitRequest();
  // Releases a server parked for the manager. DB_UpdateTransients raises the request again on a
  // later frame if slots still need work.
  if (Sys_IsTransientPauseRequested()) Sys_SetTransientPause(0);
}

// ===========================================================================
// Server side
// ===========================================================================

void SV_TransientPausePoint() {
  // Cleared before parking, so that a value found afterwards was stored during this pause. It then
  // stays set until the next pause point.
  g_pendingOp.store(TRANSIENT_OP_NONE);
  Sys_EnterTransientPause();
  // Worker commands are still processed while parked.
  R_ProcessWorkerCmdsUntil(pauseNotRequested, 1);
  Sys_LeaveTransientPause();
  if (g_pendingOp.load() != TRANSIENT_OP_NONE) SV_RefreshTransientMirror();
}

void SV_FlushTransients() {
  DB_FlushTransients();
  // The flush stores no pending operation, so the mirror must be refreshed directly.
  SV_RefreshTransientMirror();
}

void SV_ResetTransients() {
  DB_UnloadTransientsNow();
  // Only the pending words are cleared; the mirror names are left as they are.
  for (uint32_t& pending : g_mirror.pending) pending = 0;
}

// A zone on its way in already shows its name with pending 1, which drops to 0 once loaded; one on
// its way out shows an empty name with pending 1.
void SV_RefreshTransientMirror() {
  for (int32_t i = 0; i < TRANSIENT_SLOT_COUNT; ++i) {
    const TransientSlot& slot = g_tr.slots[i];
    switch (slot.state) {
      case TRANSIENT_LOAD_QUEUED:
      case TRANSIENT_LOADING:
      case TRANSIENT_LOADED:
        copyLower(g_mirror.names[i], slot.name);
        g_mirror.pending[i] = slot.state != TRANSIENT_LOADED;
        break;
      case TRANSIENT_UNLOAD_QUEUED:
      case TRANSIENT_UNLOADING:
        g_mirror.names[i][0] = '\0';
        g_mirror.pending[i] = 1;
        break;
      default:
        g_mirror.names[i][0] = '\0';
        g_mirror.pending[i] = 0;
        break;
    }
  }
}

int32_t SV_FindTransientMirrorSlot(const char* name) {
  for (int32_t i = 0; i < TRANSIENT_SLOT_COUNT; ++i)
    if (g_mirror.names[i][0] && name && sameName(g_mirror.names[i], name)) return i;
  return TRANSIENT_SLOT_COUNT;
}

const char* SV_GetTransientMirrorName(int32_t slot) {
  return slot >= 0 && slot < TRANSIENT_SLOT_COUNT ? g_mirror.names[slot] : "";
}
uint32_t SV_GetTransientMirrorPending(int32_t slot) {
  return slot >= 0 && slot < TRANSIENT_SLOT_COUNT ? g_mirror.pending[slot] : 0;
}

// The value lasts until the next SV_RefreshTransientMirror, which rewrites every mirror slot from
// the manager's state.
void SV_SetTransientMirrorSlot(int32_t slot, const char* name, uint32_t pending) {
  if (slot < 0 || slot >= TRANSIENT_SLOT_COUNT) return;
  copyLower(g_mirror.names[slot], name ? name : "");
  g_mirror.pending[slot] = pending;
}

bool DB_HasTransientZoneSuffix(const char* name) {
  if (!name) return false;
  const std::size_t length = std::strlen(name);
  const std::size_t suffixLength = sizeof(TRANSIENT_ZONE_SUFFIX) - 1;
  // The length test keeps the pointer from falling before the start of a short name. For "a_tr"
  // the comparison begins at offset 1; "_tr" alone also passes.
  return length >= suffixLength && std::strcmp(name + length - suffixLength, TRANSIENT_ZONE_SUFFIX) == 0;
}

// The sub-commands only edit requests or the sync state; zones are loaded and freed later, from
// DB_TransientFrame.
void DB_TransientCommand() {
  const char* sub = Cmd_Argv(1);
  const char* name = Cmd_Argv(2);
  if (!I_stricmp(sub, "load"))
    DB_RequestTransientLoad(name);
  else if (!I_stricmp(sub, "unload"))
    DB_RequestTransientUnload(name);
  else if (!I_stricmp(sub, "unloadall"))
    DB_RequestTransientUnloadAll();
  else if (!I_stricmp(sub, "sync"))
    DB_RequestTransientSync();
  else
    Com_Error(ERR_DROP, "Unknown transient command: %s\n", sub);
}
