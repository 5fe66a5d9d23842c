// The player's use prompt: the nearest use trigger within reach of his eye
// with its kind and hint string, the forced prompt of a script, and none
// out of reach or of another class.
#include "game/g_cursor_hint.h"

#include <gtest/gtest.h>

#include "bgame_test_env.h"
#include "game/g_entity.h"
#include "game/builtins/scr_builtins_public.h"
#include "game/g_level.h"
#include "script/scr_stringlist.h"

namespace {

class CursorHintTest : public BgameTest {
 protected:
  void SetUp() override {
    BgameTest::SetUp();
    Scr_InitConstStrings();
    G_InitEntities();
    player = G_InitEntity(0);
    player->client = &client;
    const float origin[3] = {0, 0, 0};
    BgTest_InitPlayer(&client.ps, origin);
  }
  void TearDown() override {
    player->client = nullptr;
    ScrString_ReleaseUser(SCR_USER_CONST);
    BgameTest::TearDown();
  }
  // A use trigger (or another class) whose 16-unit box is centred at x
  // ahead of the player, at eye height.
  GameEntity* trigger(uint32_t number, float x, const char* classname = "trigger_use", uint8_t kind = 0,
                      uint8_t hintString = 3) {
    GameEntity* e = G_InitEntity(number);
    ScrString_SetText(&e->classname, classname);
    e->absMidPoint[0] = x;
    e->absMidPoint[2] = 60.0f;
    for (float& h : e->absHalfSize) h = 8.0f;
    e->cursorHint = kind;
    e->hintString = hintString;
    return e;
  }
  GameEntity* player = nullptr;
  GameClient client{};
};

TEST_F(CursorHintTest, TheNearestUseTriggerInReachGivesItsKindAndString) {
  struct Case {
    const char* what;
    float x;
    const char* classname;
    uint8_t kind;
    uint8_t expectedKind;  // 0: no prompt
  };
  // Reach is measured to the box: its near face at x - 8.
  for (const Case& c : {Case{"next to him", 48, "trigger_use", 0, G_CURSOR_HINT_ACTIVATE},
                        Case{"its face at the reach", 128 + 8, "trigger_use", 0, G_CURSOR_HINT_ACTIVATE},
                        Case{"just out of reach", 128 + 8.5f, "trigger_use", 0, 0},
                        Case{"a touch-use trigger", 48, "trigger_use_touch", 3, 3},
                        Case{"an inheriting one activates", 48, "trigger_use", 0xFF, G_CURSOR_HINT_ACTIVATE},
                        Case{"an unknown kind activates", 48, "trigger_use", 9, G_CURSOR_HINT_ACTIVATE},
                        Case{"a damage trigger is no use trigger", 48, "trigger_damage", 2, 0}}) {
    GameEntity* e = trigger(40, c.x, c.classname, c.kind);
    G_UpdatePlayerCursorHint(player);
    EXPECT_EQ(client.ps.cursorHint, c.expectedKind) << c.what;
    if (c.expectedKind) {
      EXPECT_EQ(client.ps.cursorHintString, 3) << c.what;
      EXPECT_EQ(client.ps.cursorHintEntity, 40) << c.what;
    } else {
      EXPECT_EQ(client.ps.cursorHintString, 0) << c.what;
      EXPECT_EQ(client.ps.cursorHintEntity, ENTITYNUM_NONE) << c.what;
    }
    G_FreeEntity(e);
  }
}

TEST_F(CursorHintTest, TheNearerTriggerWinsAndAForcedPromptWinsOverBoth) {
  trigger(40, 100, "trigger_use", 2, 4);
  trigger(41, 30, "trigger_use", 4, 5);
  G_UpdatePlayerCursorHint(player);
  EXPECT_EQ(client.ps.cursorHint, 4);
  EXPECT_EQ(client.ps.cursorHintString, 5);
  EXPECT_EQ(client.ps.cursorHintEntity, 41);
  // The script's forced prompt: text without an icon, about no entity.
  client.forcedHintActive = 1;
  client.forcedHintString = 7;
  G_UpdatePlayerCursorHint(player);
  EXPECT_EQ(client.ps.cursorHint, G_CURSOR_HINT_NOICON);
  EXPECT_EQ(client.ps.cursorHintString, 7);
  EXPECT_EQ(client.ps.cursorHintEntity, ENTITYNUM_NONE);
  // A forced prompt without a string forces nothing.
  client.forcedHintString = 0;
  G_UpdatePlayerCursorHint(player);
  EXPECT_EQ(client.ps.cursorHintEntity, 41);
  // A freed trigger prompts no more.
  G_FreeEntity(G_GetEntity(41));
  G_FreeEntity(G_GetEntity(40));
  G_UpdatePlayerCursorHint(player);
  EXPECT_EQ(client.ps.cursorHint, 0);
}

}  // namespace
