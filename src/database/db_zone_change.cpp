// The zone-change list: one row per slot, kept by value. Rows are joined on
// the main thread while the database thread may already be changing zones,
// so each call reads a copy taken under the list's lock.
#include "core/hook_records.h"
#include "database/db_zone_change.h"

#include <mutex>

namespace {
// Holds one row of callbacks per slot and runs a chosen callback across the rows in slot order.
// Setting, reading and notifying share the table under this lock, and rows are copied in and out
// whole, so a caller's struct need not outlive the call. The registration records below describe
// the same rows and mark which members each one needs.
std::mutex g_lock;
// Static storage starts zeroed, so a slot that nobody has joined holds null callbacks.
DBZoneListener g_listeners[DB_ZONE_LISTENER_COUNT];
}  // namespace

void DB_SetZoneListener(DBZoneListenerSlot slot, const DBZoneListener* listener) {
  if (slot < 0 || slot >= DB_ZONE_LISTENER_COUNT) return;
  std::lock_guard<std::mutex> hold(g_lock);
  // The whole row is replaced: a member left null in the new row drops the earlier callback.
  g_listeners[slot] = listener ? *listener : DBZoneListener{};
}

namespace {
// The needed mark does not change notification, which skips a null member in any row.
const HookRecordRegistration DB_ZONE_LISTENER_PHYSICS_RECORD{
    "DBZoneListener[DB_ZONE_LISTENER_PHYSICS]", [] { return hookRecord(&g_listeners[DB_ZONE_LISTENER_PHYSICS]); },
    HOOK_MEMBERS(DBZoneListener,
                 HOOK_NEEDED(drainWork),
                 HOOK_OPTIONAL(releaseAssets),
                 HOOK_OPTIONAL(restoreAssets),
                 HOOK_OPTIONAL(relinkAssets),
                 HOOK_OPTIONAL(beginZoneChange),
                 HOOK_OPTIONAL(levelLoad),
                 HOOK_OPTIONAL(uiZoneQueued),
                 HOOK_OPTIONAL(uiZoneOpened),
                 HOOK_OPTIONAL(uiZoneFreed),
                 HOOK_OPTIONAL(uiZoneFinished))};
// Release and restore are needed together: suspendAssetUsers notifies the first and
// resumeAssetUsers the second, the latter only while zones remain.
const HookRecordRegistration DB_ZONE_LISTENER_DOBJS_RECORD{
    "DBZoneListener[DB_ZONE_LISTENER_DOBJS]", [] { return hookRecord(&g_listeners[DB_ZONE_LISTENER_DOBJS]); },
    HOOK_MEMBERS(DBZoneListener,
                 HOOK_OPTIONAL(drainWork),
                 HOOK_NEEDED(releaseAssets),
                 HOOK_NEEDED(restoreAssets),
                 HOOK_OPTIONAL(relinkAssets),
                 HOOK_OPTIONAL(beginZoneChange),
                 HOOK_OPTIONAL(levelLoad),
                 HOOK_OPTIONAL(uiZoneQueued),
                 HOOK_OPTIONAL(uiZoneOpened),
                 HOOK_OPTIONAL(uiZoneFreed),
                 HOOK_OPTIONAL(uiZoneFinished))};
const HookRecordRegistration DB_ZONE_LISTENER_WEAPONS_RECORD{
    "DBZoneListener[DB_ZONE_LISTENER_WEAPONS]", [] { return hookRecord(&g_listeners[DB_ZONE_LISTENER_WEAPONS]); },
    HOOK_MEMBERS(DBZoneListener,
                 HOOK_OPTIONAL(drainWork),
                 HOOK_OPTIONAL(releaseAssets),
                 HOOK_OPTIONAL(restoreAssets),
                 HOOK_NEEDED(relinkAssets),
                 HOOK_OPTIONAL(beginZoneChange),
                 HOOK_OPTIONAL(levelLoad),
                 HOOK_OPTIONAL(uiZoneQueued),
                 HOOK_OPTIONAL(uiZoneOpened),
                 HOOK_OPTIONAL(uiZoneFreed),
                 HOOK_OPTIONAL(uiZoneFinished))};
const HookRecordRegistration DB_ZONE_LISTENER_CINEMATICS_RECORD{
    "DBZoneListener[DB_ZONE_LISTENER_CINEMATICS]", [] { return hookRecord(&g_listeners[DB_ZONE_LISTENER_CINEMATICS]); },
    HOOK_MEMBERS(DBZoneListener,
                 HOOK_OPTIONAL(drainWork),
                 HOOK_OPTIONAL(releaseAssets),
                 HOOK_OPTIONAL(restoreAssets),
                 HOOK_OPTIONAL(relinkAssets),
                 HOOK_NEEDED(beginZoneChange),
                 HOOK_NEEDED(levelLoad),
                 HOOK_NEEDED(uiZoneQueued),
                 HOOK_NEEDED(uiZoneOpened),
                 HOOK_OPTIONAL(uiZoneFreed),
                 HOOK_NEEDED(uiZoneFinished))};
// The needed pair brackets the interface zone's memory: opened is notified once its scope has
// begun, freed before its assets are unloaded.
const HookRecordRegistration DB_ZONE_LISTENER_MENUS_RECORD{
    "DBZoneListener[DB_ZONE_LISTENER_MENUS]", [] { return hookRecord(&g_listeners[DB_ZONE_LISTENER_MENUS]); },
    HOOK_MEMBERS(DBZoneListener,
                 HOOK_OPTIONAL(drainWork),
                 HOOK_OPTIONAL(releaseAssets),
                 HOOK_OPTIONAL(restoreAssets),
                 HOOK_OPTIONAL(relinkAssets),
                 HOOK_OPTIONAL(beginZoneChange),
                 HOOK_OPTIONAL(levelLoad),
                 HOOK_OPTIONAL(uiZoneQueued),
                 HOOK_NEEDED(uiZoneOpened),
                 HOOK_NEEDED(uiZoneFreed),
                 HOOK_OPTIONAL(uiZoneFinished))};
}  // namespace

DBZoneListener DB_GetZoneListener(DBZoneListenerSlot slot) {
  // The valid slots are 0 to 4, so 5, the count itself, gives an empty row.
  if (slot < 0 || slot >= DB_ZONE_LISTENER_COUNT) return DBZoneListener{};
  std::lock_guard<std::mutex> hold(g_lock);
  return g_listeners[slot];
}

// The member pointer picks the callback, so one loop serves every kind of event.
void DB_NotifyZoneListeners(void (*DBZoneListener::*member)()) {
  void (*calls[DB_ZONE_LISTENER_COUNT])() = {};
  {
    std::lock_guard<std::mutex> hold(g_lock);
    for (int32_t i = 0; i < DB_ZONE_LISTENER_COUNT; ++i) calls[i] = g_listeners[i].*member;
  }
  // The lock is released by now because the mutex is not recursive: a callback that set or read a
  // row would otherwise lock it twice on one thread. A row replaced meanwhile still gets its old
  // callback this once.
  for (auto call : calls)
    if (call) call();
}
