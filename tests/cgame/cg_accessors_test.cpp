// The stop of an effect bolted by a configstring, through the recording
// event services.
#include <string>
#include <vector>

#include "cg_servercmds_fixture.h"
#include "cgame/cg_accessors.h"
#include "cgame/cg_event_services.h"
#include "cgame/cg_event_standin.h"
#include "cgame/cg_media.h"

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

}  // namespace
