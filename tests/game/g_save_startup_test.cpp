// Saves and the model table as the engine's start-up leaves them: a save
// request written and committed through the engine's own file system reads
// back its header, and the game's end gives the level's model indices
// back.
#include <gtest/gtest.h>

#include <cstring>

#include "core/common/test_env.h"
#include "core/error.h"
#include "database/records/db_records.h"
#include "game/g_entity.h"
#include "game/g_models.h"
#include "game/g_public.h"
#include "game/g_save.h"
#include "platform/shim/win32/clock.h"
#include "q7sp/startup.h"
#include "q7sp/test_engine.h"
#include "script/scr_stringlist.h"

namespace {

void run();

TEST(GameSaveStartup, ASaveRoundTripsThroughTheEnginesFilesAndTheGameEndFreesTheModels) {
  try {
    run();
  } catch (const ComErrorUnwind& e) {
    FAIL() << "error " << e.code << ": " << Com_GetErrorText();
  }
}

void run() {
  TestInstallFolder install;
  TestConsoleInput console;
  TestStartEngine();
  ASSERT_TRUE(Com_IsInitDone());

  SaveGame_ResetBuffers();
  GameEntity* player = G_InitEntity(0);
  ASSERT_NE(player, nullptr);
  SaveRequest request{};
  std::strcpy(request.name, "startup_save");
  std::strcpy(request.description, "Start Level Save");
  request.saveId = SaveGame_NextId();
  request.saveType = 1;
  ASSERT_TRUE(G_WriteSaveRequest(&request, 77));
  ASSERT_TRUE(SaveGame_Commit());
  SaveHeader header;
  ASSERT_TRUE(SaveGame_ReadHeader("save/startup_save.svg", &header));
  EXPECT_EQ(header.saveId, request.saveId);
  EXPECT_EQ(header.mapChecksum, 77u);
  EXPECT_TRUE(SaveGame_IsCommitted("startup_save", 77));

  // The level's model indices: a model built in memory takes the first.
  alignas(16) static XModel model;
  EXPECT_EQ(G_ModelIndex(""), 0);
  const int32_t index = G_RegisterModel("mdl_startup_model", &model);
  ASSERT_EQ(index, 1);
  EXPECT_EQ(G_GetCachedModel(index), &model);
  EXPECT_STREQ(ScrString_GetText(G_ModelName(index)), "mdl_startup_model");

  G_ShutdownGame(0);
  EXPECT_EQ(G_GetCachedModel(index), nullptr);
  EXPECT_EQ(ScrString_Find("mdl_startup_model"), 0u);
  G_InitEntities();
  SaveGame_ResetBuffers();
  ShimClock_UninstallVirtual();
}

}  // namespace
