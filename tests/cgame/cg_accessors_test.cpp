// The stop of an effect bolted by a configstring, through the recording
// event services.
#include <memory>
#include <string>
#include <vector>

#include "cg_servercmds_fixture.h"
#include "cgame/cg_accessors.h"
#include "cgame/cg_event_services.h"
#include "cgame/cg_event_standin.h"
#include "cgame/cg_media.h"
#include "cgame/cg_public.h"
#include "cgame/cg_soundcmds.h"
#include "cgame/cg_view.h"

namespace {

class Accessors : public ServerCommandTest {
 protected:
  void SetUp() override {
    ServerCommandTest::SetUp();
    events().clear();
    events().enable(true);
  }
  void TearDown() override {
    events().enable(false);
    events().clear();
    CgMedia* media = CG_GetMutableMedia();
    media->configstringEffects[6] = nullptr;
    ServerCommandTest::TearDown();
  }
  static StandInRecorder& events() { return CG_EventStandInRecorder(); }
};

TEST_F(Accessors, BoltedEffectConfigstringsNeedThreeDigitsOfAnEffectFromOne) {
  alignas(16) static unsigned char effect[64];
  const FxEffectDef* def = reinterpret_cast<const FxEffectDef*>(effect);
  CG_GetMutableMedia()->configstringEffects[6] = def;  // effect 7
  constexpr int32_t index = 4700;
  struct Case {
    const char* text;
    bool stops;
  };
  const Case cases[] = {
      {"007tag_flash", true}, {"000tag_flash", false}, {"7", false}, {"07", false},
      {"", false},            {"0x7tag", false},       {"512tag", false},
  };
  for (const Case& c : cases) {
    events().clear();
    CG_SetConfigstring(index, c.text);
    CG_StopBoltedEffectFromConfigstring(0, 12, index);
    const std::vector<std::string> lines = events().lines();
    if (c.stops) {
      ASSERT_EQ(lines.size(), 1u) << c.text;
      EXPECT_NE(lines[0].find(" 12 tag_flash"), std::string::npos) << lines[0];
      EXPECT_EQ(lines[0].rfind("CG_StopBoltedEffectOnTag", 0), 0u) << lines[0];
    } else {
      EXPECT_TRUE(lines.empty()) << c.text;
    }
  }
  CG_SetConfigstring(index, "");
  // A configstring index outside the table names nothing.
  events().clear();
  CG_StopBoltedEffectFromConfigstring(0, 12, -1);
  CG_StopBoltedEffectFromConfigstring(0, 12, 1 << 20);
  EXPECT_TRUE(events().lines().empty());
}

// "sl": always sent alone; in co-operative play only when asked always, or
// for the host's side while hosting, or the guest's side while a guest.
std::vector<std::string> g_sent;
bool g_coop = false;
bool g_hosting = false;

TEST_F(Accessors, SoundLengthCommandFollowsTheCooperativeRule) {
  const CgSoundNoticeHooks row{
      .sendClientCommand = [](int32_t, const char* text) { g_sent.emplace_back(text); },
      .coopSession = [] { return g_coop; },
      .coopHosting = [] { return g_hosting; },
  };
  CG_SetSoundNoticeHooks(&row);
  struct Case {
    bool coop;
    bool hosting;
    int32_t always;
    int32_t side;
    bool sent;
  };
  const Case cases[] = {
      {false, false, 0, 7, true},  {true, false, 1, 7, true},  {true, true, 0, 0, true},
      {true, true, 0, 1, false},   {true, false, 0, 1, true},  {true, false, 0, 0, false},
      {true, true, 0, 2, false},
  };
  for (const Case& c : cases) {
    g_sent.clear();
    g_coop = c.coop;
    g_hosting = c.hosting;
    CG_SendSoundLengthCommand(3, 44, c.always, c.side);
    ASSERT_EQ(g_sent.size(), c.sent ? 1u : 0u) << c.coop << c.hosting << c.always << c.side;
    if (c.sent) {
      EXPECT_EQ(g_sent[0], "sl 3 44");
    }
  }
  CG_SetSoundNoticeHooks(nullptr);
}

TEST_F(Accessors, SmallReaders) {
  ClientGameState* cgs = CG_GetClientGameState(0);
  cgs->oldTime = 100;
  EXPECT_TRUE(CG_IsTimeBeforeOldTime(0, 99));
  EXPECT_FALSE(CG_IsTimeBeforeOldTime(0, 100));
  EXPECT_FALSE(CG_IsTimeBeforeOldTime(5, 0)) << "no such local client";

  EXPECT_FALSE(CG_EntityHasStateFlag1(nullptr));
  auto cent = std::make_unique<ClientEntity>();
  for (uint32_t flags : {0x2u, 0x3u, 0x102u}) {
    cent->currentState.eFlags = flags;
    EXPECT_TRUE(CG_EntityHasStateFlag1(cent.get())) << flags;
  }
  for (uint32_t flags : {0x0u, 0x1u, 0x4u, 0x100u}) {
    cent->currentState.eFlags = flags;
    EXPECT_FALSE(CG_EntityHasStateFlag1(cent.get())) << flags;
  }

  CgViewState* vs = CG_GetViewState(0);
  vs->sunPosition[0] = 1;
  vs->sunPosition[2] = -3;
  CG_ClearSunPosition(0);
  EXPECT_EQ(vs->sunPosition[0], 0.0f);
  EXPECT_EQ(vs->sunPosition[2], 0.0f);
  vs->missileCameraActive = 1;
  EXPECT_TRUE(CG_IsMissileCameraActive(0));
  vs->missileCameraActive = 0;
  EXPECT_FALSE(CG_IsMissileCameraActive(0));
}

}  // namespace
