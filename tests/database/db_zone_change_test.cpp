// The zone-change list: rows are called in slot order whatever order they
// joined in, a row leaves with null, and members left null are skipped.
#include <gtest/gtest.h>

#include <string>

#include "database/db_zone_change.h"

namespace {

// Callbacks append a word here, so one string comparison shows which ran, how often and in what
// order. The fixture empties both the list and this string around each test, so nothing carries
// over.
std::string g_calls;

class ZoneChangeList : public ::testing::Test {
 protected:
  void SetUp() override { clear(); }
  // The rows are locals of the test body and already gone by now, so no slot may keep one.
  void TearDown() override { clear(); }
  static void clear() {
    for (int32_t s = 0; s < DB_ZONE_LISTENER_COUNT; ++s) DB_SetZoneListener(DBZoneListenerSlot(s), nullptr);
    g_calls.clear();
  }
};

TEST_F(ZoneChangeList, RowsAreCalledInSlotOrderNotInJoinOrder) {
  DBZoneListener menus{}, physics{}, dobjs{};
  menus.releaseAssets = [] { g_calls += "menus "; };
  dobjs.releaseAssets = [] { g_calls += "dobjs "; };
  physics.releaseAssets = [] { g_calls += "physics "; };
  DB_SetZoneListener(DB_ZONE_LISTENER_MENUS, &menus);
  DB_SetZoneListener(DB_ZONE_LISTENER_DOBJS, &dobjs);
  DB_SetZoneListener(DB_ZONE_LISTENER_PHYSICS, &physics);
  DB_NotifyZoneListeners(&DBZoneListener::releaseAssets);
  // Joined as menus, dobjs, physics; calling in join order would give "menus dobjs physics "
  // instead.
  EXPECT_EQ(g_calls, "physics dobjs menus ");
}

TEST_F(ZoneChangeList, OnlyTheNotifiedMemberRunsAndALeftRowIsSkipped) {
  DBZoneListener cinematics{}, weapons{};
  cinematics.uiZoneOpened = [] { g_calls += "opened "; };
  cinematics.uiZoneFreed = [] { g_calls += "freed "; };
  weapons.relinkAssets = [] { g_calls += "relink "; };
  DB_SetZoneListener(DB_ZONE_LISTENER_CINEMATICS, &cinematics);
  DB_SetZoneListener(DB_ZONE_LISTENER_WEAPONS, &weapons);
  DB_NotifyZoneListeners(&DBZoneListener::uiZoneOpened);
  EXPECT_EQ(g_calls, "opened ");
  DB_SetZoneListener(DB_ZONE_LISTENER_CINEMATICS, nullptr);
  // The row's uiZoneFreed is set, so a "freed " in the string would mean the row had not left.
  DB_NotifyZoneListeners(&DBZoneListener::uiZoneFreed);
  DB_NotifyZoneListeners(&DBZoneListener::relinkAssets);
  EXPECT_EQ(g_calls, "opened relink ");
  EXPECT_EQ(DB_GetZoneListener(DB_ZONE_LISTENER_CINEMATICS).uiZoneOpened, nullptr);
  // A slot outside the list is refused.
  DB_SetZoneListener(DB_ZONE_LISTENER_COUNT, &weapons);
  // weapons.relinkAssets is set, so null here shows the row was not stored one past the last slot.
  EXPECT_EQ(DB_GetZoneListener(DB_ZONE_LISTENER_COUNT).relinkAssets, nullptr);
}

}  // namespace
