// The subsystems above the database that hold on to assets or live in a
// zone's memory: each joins the zone-change list in its own start-up with a
// row of what it does around a change, and the database calls the rows in
// the slots' order (the renderer, sound, effects and online services sit
// below the database, which calls them itself).
#pragma once

#include <cstdint>

// The rows' places, in the order the database calls them.
enum DBZoneListenerSlot : int32_t {
  DB_ZONE_LISTENER_PHYSICS,     // physics: its worker runs read assets
  DB_ZONE_LISTENER_DOBJS,       // animation: the DObjs hold models
  DB_ZONE_LISTENER_WEAPONS,     // shared game code: the weapon table
  DB_ZONE_LISTENER_CINEMATICS,  // the client shell's cinematics
  DB_ZONE_LISTENER_MENUS,       // the user interface
  DB_ZONE_LISTENER_COUNT
};

// Any member may be null.
struct DBZoneListener {
  // Before anything else of a change: finish work that reads assets.
  void (*drainWork)();
  // Before asset headers change (after the renderer paused and sound let go).
  void (*releaseAssets)();
  // After the change, while zones remain loaded (before effects restart).
  void (*restoreAssets)();
  // After the change and when loads finish: look assets up again by name.
  void (*relinkAssets)();
  // A zone change begins (DB_BeginZoneChange, after the render thread paused).
  void (*beginZoneChange)();
  // A level's zones are about to be loaded.
  void (*levelLoad)();
  // The interface zone was queued / its memory scope opened / it is about
  // to be freed / it finished loading.
  void (*uiZoneQueued)();
  void (*uiZoneOpened)();
  void (*uiZoneFreed)();
  void (*uiZoneFinished)();
};

// Joins (or, with null, leaves) the list at the slot.
void DB_SetZoneListener(DBZoneListenerSlot slot, const DBZoneListener* listener);
// The row at the slot (empty when none joined).
DBZoneListener DB_GetZoneListener(DBZoneListenerSlot slot);
// Calls member of every row in slot order.
void DB_NotifyZoneListeners(void (*DBZoneListener::*member)());
