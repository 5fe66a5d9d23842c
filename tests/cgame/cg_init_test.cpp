// The player queries the menus and the Lua interface ask, by connection
// state, against the client-game state; the HUD menu load and its compass
// size through recording menu hooks.
#include <cstring>
#include <string>
#include <vector>

#include "cg_servercmds_fixture.h"
#include "bgame/bg_ammo.h"
#include "bgame/bg_player_state.h"
#include "cgame/cg_hudstate.h"
#include "cgame/cg_init.h"
#include "cgame/cg_menus.h"
#include "cgame/cg_predicted.h"

namespace {

// The hooks below read these two at the time of the call, so a test changes the connection or the
// health by plain assignment, without installing another hook table.
int32_t g_state;
int32_t g_health;
// Filled from h{}, so hooks not assigned here stay value-initialised. Static storage keeps the
// pointer given to CG_SetClientHooks valid through the tests.
const CgClientHooks CONNECTION = [] {
  CgClientHooks h{};
  h.connectionState = [](int32_t) { return g_state; };
  return h;
}();
const CgHudHooks HUD = {.health =
                            [](int32_t, int32_t* health, int32_t* maxHealth) {
                              *health = g_health;
                              *maxHealth = 100;
                            }};

class PlayerQueries : public ServerCommandTest {
 protected:
  // The base fixture goes first; both variables are then reset so that the last case of one test
  // can't carry into the next.
  void SetUp() override {
    ServerCommandTest::SetUp();
    g_state = 0;
    g_health = 100;
    CG_SetClientHooks(&CONNECTION);
    CG_SetHudHooks(&HUD);
  }
  void TearDown() override {
    CG_SetHudHooks(nullptr);
    CG_SetClientHooks(nullptr);
    ServerCommandTest::TearDown();
  }
  static PlayerState& ps() { return *CG_GetPredictedPlayerState(0); }
};

// 6, one past the last name, and -1 must give the same answer as 0 instead of reading outside the
// table.
TEST_F(PlayerQueries, TeamNamesByNumberAndTheBadNameOutsideTheTable) {
  const std::pair<int32_t, const char*> cases[] = {
      {0, "TEAM_BAD"},     {1, "TEAM_AXIS"}, {2, "TEAM_ALLIES"}, {3, "TEAM_THREE"},
      {4, "TEAM_NEUTRAL"}, {5, "TEAM_DEAD"}, {6, "TEAM_BAD"},    {-1, "TEAM_BAD"},
  };
  for (const auto& [team, name] : cases) EXPECT_STREQ(CG_GetTeamName(team), name) << team;
}

TEST_F(PlayerQueries, BeforeTheConnectionIsActiveThePlayerIsFreeAndAlive) {
  struct Case {
    int32_t state;
    int32_t health;
    const char* team;
    const char* other;
    bool dead;
    bool activeTime;
  };
  // Two thresholds are pinned: the active time is reported from state 4 on, team and death from
  // state 6 on. So health 0 in state 5 still counts as alive, and the same health in state 6 as
  // dead.
  const Case cases[] = {
      {0, 0, "TEAM_FREE", "TEAM_FREE", false, false},  {3, 0, "TEAM_FREE", "TEAM_FREE", false, false},
      {4, 0, "TEAM_FREE", "TEAM_FREE", false, true},   {5, 0, "TEAM_FREE", "TEAM_FREE", false, true},
      {6, 0, "TEAM_AXIS", "TEAM_ALLIES", true, true},  {6, 40, "TEAM_AXIS", "TEAM_ALLIES", false, true},
      {7, 40, "TEAM_AXIS", "TEAM_ALLIES", false, true},
  };
  for (const Case& c : cases) {
    g_state = c.state;
    g_health = c.health;
    EXPECT_STREQ(CG_GetPlayerTeamName(0), c.team) << c.state;
    EXPECT_STREQ(CG_GetPlayerOtherTeamName(0), c.other) << c.state;
    EXPECT_EQ(CG_IsPlayerDead(0), c.dead) << c.state << " " << c.health;
    EXPECT_EQ(CG_GetActiveTime(0), c.activeTime ? CLIENT_TIME : 0) << c.state;
  }
}

TEST_F(PlayerQueries, ClipAmmoComesFromTheWeaponsClipRecordAndShotCountsStayInTheirTable) {
  constexpr uint32_t WEAPON = 3;
  PlayerState& p = ps();
  p.weapon = WEAPON;
  // A clip not among the 15 records has nothing in it.
  EXPECT_EQ(CG_GetPlayerClipAmmo(0, 0), 0);
  // Record 4 rather than the first, so the rounds are found only if the lookup searches the
  // records by key.
  ClipEntry& clip = p.clips[4];
  clip.key = BG_GetClipIndexForWeapon(WEAPON, false);
  clip.count[0] = 7;
  clip.count[1] = 9;
  const std::pair<int32_t, int32_t> hands[] = {{0, 7}, {1, 9}, {2, 0}, {-1, 0}};
  for (const auto& [hand, rounds] : hands) EXPECT_EQ(CG_GetPlayerClipAmmo(0, hand), rounds) << hand;
  EXPECT_EQ(BG_GetAmmoInClip(&p, WEAPON + 1, false, 0), 0) << "another weapon's clip";

  p.weaponHands[0].shotCount = 4;
  p.weaponHands[1].shotCount = 2;
  // 2, -1 and 1 << 20 lie outside the two hands filled above and must answer 0 without an
  // out-of-range read.
  const std::pair<int32_t, int32_t> shots[] = {{0, 4}, {1, 2}, {2, 0}, {-1, 0}, {1 << 20, 0}};
  for (const auto& [index, count] : shots) EXPECT_EQ(CG_GetPlayerShotCount(0, index), count) << index;
  p.clientNum = 0;
  EXPECT_EQ(CG_GetPredictedClientNum(0), 0);
}

// The HUD menu load through recording hooks: the list added, each menu of
// it opened, and the compass size taken only when a "Compass" menu exists.
std::vector<std::string> g_menuCalls;
bool g_hasCompass;
const CgMenuHooks MENUS = [] {
  CgMenuHooks h{};
  h.addMenuList = [](int32_t, const void*) { g_menuCalls.emplace_back("add"); };
  h.openContextMenu = [](int32_t, const void*) { g_menuCalls.emplace_back("open"); };
  // A false return leaves width and height unwritten, so the caller can't use them then. The call
  // is recorded before that, which shows the size being asked for in both cases.
  h.menuSize = [](int32_t, const char* name, float* width, float* height) {
    g_menuCalls.emplace_back(std::string("size ") + name);
    if (!g_hasCompass) return false;
    *width = 64.0f;
    *height = 48.0f;
    return true;
  };
  return h;
}();

TEST_F(PlayerQueries, TheCompassSizeIsTakenOnlyFromACompassMenu) {
  CG_ClearInitState();
  CG_SetMenuHooks(&MENUS);
  float width = -1, height = -1;
  // The case without a compass runs first, on cleared state: run second, it could meet the 64 by
  // 48 of the other case. The -1 start values show that CG_GetCompassSize writes 0 instead of
  // leaving its outputs alone.
  for (bool compass : {false, true}) {
    g_menuCalls.clear();
    g_hasCompass = compass;
    CG_LoadHudMenus(0);
    // No menu list is loaded here: only the size is asked for.
    EXPECT_EQ(g_menuCalls, (std::vector<std::string>{"size Compass"})) << compass;
    CG_GetCompassSize(&width, &height);
    EXPECT_EQ(width, compass ? 64.0f : 0.0f);
    EXPECT_EQ(height, compass ? 48.0f : 0.0f);
  }
  CG_SetMenuHooks(nullptr);
  CG_ClearInitState();
}

}  // namespace
