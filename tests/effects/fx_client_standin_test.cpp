// The effects stand-in as the client side and the server drive it: an
// impact, an entity whose model changes under its bolted
// effects, and the server's visibility question.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/memory/memfile.h"
#include "effects/fx_public.h"
#include "effects/fx_standin.h"
#include "platform/shim/win32/process.h"
#include "platform/win/sys_messages.h"
#include "platform/win/sys_threads.h"
#include "script/scr_stringlist.h"
#include "support/expect_error.h"

namespace {

class EffectsClientStandIn : public ::testing::Test {
 protected:
  void SetUp() override {
    FX_StandInRecorder().clear();
    FX_StandInRecorder().enable(true);
  }
  void TearDown() override { FX_StandInRecorder().enable(false); }
};

TEST_F(EffectsClientStandIn, AnImpactPathAndAModelChangeAreRecordedInOrderWithNeutralAnswers) {
  const float start[3] = {0, 0, 64};
  const float end[3] = {512, 0, 64};
  FX_BulletPathEffects(0, start, end, start);

  FxBoltedEffectsRecord bolted{};
  FX_CollectBoltedEffects(&bolted, nullptr, 1, 7);
  EXPECT_EQ(bolted.brushFlag, 1);
  EXPECT_EQ(bolted.brushIndex, 7);
  FX_RebindBoltedEffects(&bolted, 0, 33, nullptr, 0, 0);
  float boneAxis[3][3];
  float boneOrigin[3];
  EXPECT_FALSE(FX_GetBoneWorldMatrix(0, 33, 2, boneAxis, boneOrigin));

  const std::vector<std::string> want = {
      "FX_BulletPathEffects 0 0 0 64 512 0 64 0 0 64",
      "FX_CollectBoltedEffects (nil) 1 7",
      "FX_RebindBoltedEffects (nil) 0 33 (nil) 0 0",
  };
  EXPECT_EQ(FX_StandInRecorder().lines(), want);
}

// A save's effect block: what this build writes loads back; a block of
// another version ends the program with its own message before any pool
// is restored.
TEST_F(EffectsClientStandIn, ASaveOfAnotherEffectsVersionIsRefused) {
  Sys_InitCriticalSections();
  Sys_InitMainThread();
  Sys_SetUnattended();
  ShimProcess_SetExitThrows(true);
  if (!ScrString_IsInitialized()) SL_Init();
  // No definition table (no definitions are loaded), the system version,
  // a record image, then the buffers version.
  const auto write = [](const uint32_t* versions) {
    std::vector<uint8_t> buffer(1 << 23);
    MemFile f;
    MemFile_InitForWriting(&f, buffer.size(), buffer.data(), true, false);
    if (versions) {
      MemFile_WriteString(&f, "");
      MemFile_WriteData(&f, 4, &versions[0]);
      std::vector<uint8_t> image(2352, 0);
      MemFile_WriteData(&f, static_cast<int32_t>(image.size()), image.data());
      MemFile_WriteData(&f, 4, &versions[1]);
    } else {
      FX_SaveSystem(0, &f);
    }
    MemFile_StartSegment(&f, -1);
    buffer.resize(f.size);
    return buffer;
  };
  const auto read = [](std::vector<uint8_t> bytes) {
    MemFile f;
    MemFile_InitForReading(&f, bytes.size(), bytes.data(), false);
    struct End {
      ~End() { MemFile_Reset(); }
    } end;
    FX_RestoreSystem(0, &f);
    MemFile_MoveToSegment(&f, -1);
  };
  read(write(nullptr));  // this build's own block loads

  const uint32_t otherSystem[2] = {FX_SYSTEM_VERSION + 1, FX_SYSTEM_BUFFERS_VERSION};
  const uint32_t otherBuffers[2] = {FX_SYSTEM_VERSION, FX_SYSTEM_BUFFERS_VERSION + 1};
  struct Case {
    const uint32_t* versions;
    const char* message;
  } cases[] = {{otherSystem, "Invalid save file (FX_SYSTEM_VERSION mismatch)"},
               {otherBuffers, "Invalid save file (FX_SYSTEM_BUFFERS_VERSION mismatch)"}};
  for (const Case& c : cases) {
    const std::vector<uint8_t> bytes = write(c.versions);
    EXPECT_EQ(ExpectFatalError([&] { read(bytes); }), c.message);
  }
  ShimProcess_SetExitThrows(false);
}

}  // namespace
