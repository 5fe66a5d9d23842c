// The client game's small services: the colour packer, the reflections'
// fade-in into the view definition, the lighting-cache write-back, the
// retry of a waiting script menu and the effect tables' lookups.
#include "cgame/hud/cg_small_services.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "cgame/cg_menus.h"
#include "cgame/cg_snapshot.h"
#include "core/dvars/dvar.h"
#include "core/text/com_string.h"

namespace {

// Calls each service directly, mostly on local client 0, and reads the result back from the output
// argument, the client game state or the menu state. That state outlives a test, so the fade
// fixture and the menu test put it back when they finish. The fade runs from a registered duration
// and the frame time stored in the client state; the menu retry runs through a hook whose answer
// the test switches.
TEST(SmallServices, ColorToBytesRoundsClampsAndStoresBlueGreenRedAlpha) {
  struct Case {
    float r, g, b, a;
    uint8_t bytes[4];  // blue, green, red, alpha
  };
  // Scaling is by 255 with halves rounded up: 0.5 gives 127.5 and so 128, 0.002 gives 0.51 and so
  // 1. Out-of-range values and infinities go to the nearer end, and NaN becomes 0.
  const Case cases[] = {
      {1.0f, 0.5f, 0.0f, 1.0f, {0, 128, 255, 255}},
      {-0.2f, 1.2f, 0.001f, 0.0f, {0, 255, 0, 0}},
      {0.002f, 0.5f / 255.0f, 254.4f / 255.0f, 1.0f / 255.0f, {254, 1, 1, 1}},
      {NAN, INFINITY, -INFINITY, 0.25f, {0, 255, 0, 64}},
  };
  for (const Case& c : cases) {
    // No expected byte is 9, so a byte left unwritten shows up.
    uint8_t out[4] = {9, 9, 9, 9};
    CG_ColorToBytes(c.r, c.g, c.b, c.a, out);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 4), std::vector<uint8_t>(c.bytes, c.bytes + 4))
        << c.r << " " << c.g << " " << c.b << " " << c.a;
  }
  CG_ColorToBytes(1, 1, 1, 1, nullptr);  // nowhere to store: nothing
}

TEST(SmallServices, TheLightingCacheWordTakesTheRenderersValue) {
  uint16_t word = 7;
  CG_SetLightingCache(&word, 0xBEEF);
  EXPECT_EQ(word, 0xBEEF);
  CG_SetLightingCache(nullptr, 1);
}

class ReflectionFade : public ::testing::Test {
 protected:
  void SetUp() override {
    Dvar_Init();
    duration_ = Dvar_RegisterInt("r_ssrFadeInDuration", 800, 0, 10000, 0);
    CG_ResetSmallServices(0);
  }
  // The client state is global, so the view definition and frame time are cleared for later tests.
  void TearDown() override {
    CG_ResetSmallServices(0);
    cgs().refdef = ViewDefinition{};
    cgs().frameTime = 0;
    Dvar_Shutdown();
  }
  static ClientGameState& cgs() { return *CG_GetClientGameState(0); }
  dvar* duration_ = nullptr;
};

TEST_F(ReflectionFade, TheFractionGrowsByTheFramesShareOfTheDurationUpToOne) {
  cgs().frameTime = 200;
  // A nonzero start value makes the clearing visible.
  cgs().refdef.reflectionWord = 0x1234;
  // 200 ms of 800 ms adds 0.25 a frame; the fifth value checks that the sum stops at 1.
  const float expected[] = {0.25f, 0.5f, 0.75f, 1.0f, 1.0f};
  for (float e : expected) {
    CG_UpdateReflectionFadeIn();
    EXPECT_FLOAT_EQ(CG_GetReflectionFade(0), e);
    EXPECT_FLOAT_EQ(cgs().refdef.reflectionFade, e);
    EXPECT_EQ(cgs().refdef.reflectionWord, 0) << "the word after the fade is cleared";
  }
  // The client game's start fades the reflections out again; a duration of
  // 0 shows them at once instead of dividing by it.
  CG_ResetSmallServices(0);
  EXPECT_EQ(CG_GetReflectionFade(0), 0.0f);
  Dvar_SetInt(duration_, 0);
  CG_UpdateReflectionFadeIn();
  EXPECT_FLOAT_EQ(cgs().refdef.reflectionFade, 1.0f);
}

// The hook lambda captures nothing, so its answer and what it was told live here.
int32_t g_opens = 0;
bool g_canOpen = false;
std::string g_opened;
bool g_compact = false;

TEST(PendingScriptMenu, TheWaitingMenuOpensOnceTheMenusLetIt) {
  CgMenuHooks hooks{};
  hooks.openScriptMenu = [](int32_t, const char* name, bool compact) {
    ++g_opens;
    g_opened = name;
    g_compact = compact;
    return g_canOpen;
  };
  CG_SetMenuHooks(&hooks);
  CG_ResetMenuState(0);
  EXPECT_EQ(CG_OpenPendingScriptMenu(0), 0) << "nothing waits";
  EXPECT_EQ(g_opens, 0);
  // A reference into the live menu state, so later checks see the name being cleared.
  CgPendingPopup& popup = CG_GetMenuState(0)->popup;
  I_strncpyz(popup.name, "briefing_choice", CG_POPUP_NAME_SIZE);
  popup.compact = 1;
  EXPECT_EQ(CG_OpenPendingScriptMenu(0), 0);
  EXPECT_STREQ(popup.name, "briefing_choice") << "it waits for the next snapshot";
  g_canOpen = true;
  EXPECT_EQ(CG_OpenPendingScriptMenu(0), 1);
  EXPECT_EQ(popup.name[0], '\0');
  EXPECT_EQ(g_opened, "briefing_choice");
  EXPECT_TRUE(g_compact);
  EXPECT_EQ(CG_OpenPendingScriptMenu(0), 0);
  // One refused and one accepted attempt; calls with nothing waiting never reach the hook.
  EXPECT_EQ(g_opens, 2);
  EXPECT_EQ(CG_OpenPendingScriptMenu(5), 0) << "no such local client";
  CG_ResetMenuState(0);
  CG_SetMenuHooks(nullptr);
}

}  // namespace
