// The zone-change list: one row per slot, kept by value. Rows are joined on
// the main thread while the database thread may already be changing zones,
// so each call reads a copy taken under the list's lock.
#include "database/db_zone_change.h"

#include <mutex>

namespace {
std::mutex g_lock;
DBZoneListener g_listeners[DB_ZONE_LISTENER_COUNT];
}  // namespace

void DB_SetZoneListener(DBZoneListenerSlot slot, const DBZoneListener* listener) {
  if (slot < 0 || slot >= DB_ZONE_LISTENER_COUNT) return;
  std::lock_guard<std::mutex> hold(g_lock);
  g_listeners[slot] = listener ? *listener : DBZoneListener{};
}

DBZoneListener DB_GetZoneListener(DBZoneListenerSlot slot) {
  if (slot < 0 || slot >= DB_ZONE_LISTENER_COUNT) return DBZoneListener{};
  std::lock_guard<std::mutex> hold(g_lock);
  return g_listeners[slot];
}

void DB_NotifyZoneListeners(void (*DBZoneListener::*member)()) {
  void (*calls[DB_ZONE_LISTENER_COUNT])() = {};
  {
    std::lock_guard<std::mutex> hold(g_lock);
    for (int32_t i = 0; i < DB_ZONE_LISTENER_COUNT; ++i) calls[i] = g_listeners[i].*member;
  }
  for (auto call : calls)
    if (call) call();
}
