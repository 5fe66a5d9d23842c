// Small records scripts keep at level scope: twelve integers beside the
// mission's match data, and the switch by which a script's RadiusDamage
// spares the players; and a player's reports to the online stats tracker.
#include <cstdint>

#include "game/builtins/gscr_sp.h"
#include "game/builtins/scr_builtins.h"
#include "game/g_entity.h"
#include "online/live_tracker.h"
#include "script/scr_stack.h"
#include "script/scr_vm.h"

namespace {

// Zero at a new game and whenever a send of the match data resets its
// buffer; a clear of the match data leaves them.
int32_t g_matchDataInts[MATCH_DATA_INT_COUNT];
int32_t g_radiusDamageSparesPlayers;

}  // namespace

int32_t GScr_GetMatchDataInt(int32_t index) {
  return index >= 0 && index < MATCH_DATA_INT_COUNT ? g_matchDataInts[index] : 0;
}

void GScr_ClearMatchDataInts() {
  for (int32_t& v : g_matchDataInts) v = 0;
}

int32_t GScr_GetRadiusDamageSparesPlayers() { return g_radiusDamageSparesPlayers; }
void GScr_SetRadiusDamageSparesPlayersValue(int32_t value) { g_radiusDamageSparesPlayers = value; }

void GScr_SetMatchDataInts(ScrEntRef, uint32_t) {
  if (Scr_GetNumParam() != MATCH_DATA_INT_COUNT) {
    Scr_Error();
    return;
  }
  // Read all before storing any: a bad argument leaves the record whole.
  int32_t values[MATCH_DATA_INT_COUNT];
  for (int32_t i = 0; i < MATCH_DATA_INT_COUNT; ++i) {
    if (Scr_GetType(static_cast<uint32_t>(i)) != VAR_INTEGER) {
      Scr_Error();
      return;
    }
    values[i] = Scr_GetInt(static_cast<uint32_t>(i));
  }
  for (int32_t i = 0; i < MATCH_DATA_INT_COUNT; ++i) g_matchDataInts[i] = values[i];
}

void GScr_GetMatchDataInts(ScrEntRef, uint32_t) {
  if (Scr_GetNumParam() != 0) {
    Scr_Error();
    return;
  }
  Scr_MakeArray();
  for (const int32_t v : g_matchDataInts) {
    Scr_AddInt(v);
    Scr_AddArray();
  }
}

void GScr_SetRadiusDamageSparesPlayers(ScrEntRef, uint32_t) { g_radiusDamageSparesPlayers = Scr_GetInt(0); }

// A player's report to the online stats tracker; a call without exactly a
// column and a value does nothing, and what the tracker does with it is
// its own (nothing is recorded for a player outside the online session).
void GScr_UpdateTrackerColumn(ScrEntRef self, uint32_t) {
  const GameEntity* ent = GetEntity(self);
  if (!ent) {
    if (Scr_EntRefClass(self) == 0) Scr_Error();
    return;
  }
  if (!ent->client) {
    Scr_Error();
    return;
  }
  if (Scr_GetNumParam() != 2) return;
  const int32_t value = Scr_GetInt(1);
  const uint64_t user = Session_GetClientXuid(static_cast<int32_t>(ent->number));
  Tracker_UpdateByColumnName(Scr_GetString(0), user, value);
}
