// The load progress: plans built from zone lists, the reports of each stage
// kind moving the estimate, the displayed value's climb, abandoned plans,
// plans of zero weight, the shader-upload share, and a level loaded through
// the database thread with the loading screen reading the bar each frame.
#include "database/db_load_progress.h"

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "client/cl_public.h"
#include "db_zone_test_env.h"
#include "ui/ui_standin.h"

namespace {

DBLoadProgressState state() {
  DBLoadProgressState s{};
  DB_GetLoadProgressState(&s);
  return s;
}

float weightSum(const DBLoadProgressState& s) {
  float sum = 0.0f;
  for (uint32_t i = 0; i < s.count; ++i) sum += s.stages[i].weight;
  return sum;
}

void begin(const std::vector<XZoneInfo>& zones, const std::vector<uint64_t>& sizes, uint64_t transientBytes,
           uint64_t syncBytes) {
  DB_BeginLoadProgress(zones.data(), sizes.data(), static_cast<uint32_t>(zones.size()), transientBytes, syncBytes);
}

// Updates until the displayed value stops moving; answers the updates made.
int settle() {
  int updates = 0;
  float last = -1.0f;
  while (DB_GetLoadProgress() != last && updates < 1000) {
    last = DB_GetLoadProgress();
    DB_UpdateLoadProgress();
    ++updates;
  }
  return updates;
}

class LoadProgress : public ::testing::Test {
 protected:
  void SetUp() override { DB_ResetLoadProgress(); }
  void TearDown() override { DB_ResetLoadProgress(); }
};

TEST_F(LoadProgress, TheKeyIsTheZeroBasedFnvOfTheName) {
  EXPECT_EQ(DB_LoadProgressKey(""), 0u);
  EXPECT_EQ(DB_LoadProgressKey("a"), 0x61u);
  EXPECT_EQ(DB_LoadProgressKey("ab"), (0x61u * 16777619u) ^ 0x62u);
}

TEST_F(LoadProgress, APlanWeighsItsStagesIntoHalfTheBar) {
  begin({{"lvl_a", 0, 0}, {"lvl_b", 0, 0}}, {300, 100}, 200, 400);
  const DBLoadProgressState s = state();
  ASSERT_EQ(s.count, 7u);
  const uint32_t kinds[] = {DB_LOAD_STAGE_ZONE,   DB_LOAD_STAGE_ZONE, DB_LOAD_STAGE_STREAM, DB_LOAD_STAGE_STREAM,
                            DB_LOAD_STAGE_ZONE,   DB_LOAD_STAGE_STREAM, DB_LOAD_STAGE_SYNC};
  const float weights[] = {0.15f, 0.05f, 0.0f, 0.0f, 0.1f, 0.0f, 0.2f};
  for (uint32_t i = 0; i < s.count; ++i) {
    EXPECT_EQ(s.stages[i].kind, kinds[i]) << i;
    EXPECT_FLOAT_EQ(s.stages[i].weight, weights[i]) << i;
    EXPECT_EQ(s.stages[i].total, 0u) << i;
  }
  EXPECT_EQ(s.stages[0].key, DB_LoadProgressKey("lvl_a"));
  EXPECT_EQ(s.stages[4].key, DB_LoadProgressKey("transient"));
  EXPECT_EQ(s.stages[6].key, 0u);
  EXPECT_FLOAT_EQ(s.uploadShare, 0.5f);
  EXPECT_EQ(s.current, 0u);
  EXPECT_FALSE(DB_LoadProgressFinished());
  // Without transient and sync bytes only the zone and two streaming stages.
  begin({{"lvl_a", 0, 0}}, {10}, 0, 0);
  EXPECT_EQ(state().count, 3u);
}

TEST_F(LoadProgress, APlanNeverGrowsPastItsStages) {
  std::vector<XZoneInfo> zones;
  std::vector<std::string> names;
  for (int i = 0; i < 40; ++i) names.push_back("z" + std::to_string(i));
  for (const std::string& n : names) zones.push_back({n.c_str(), 0, 0});
  begin(zones, std::vector<uint64_t>(40, 10), 5, 5);
  const DBLoadProgressState s = state();
  EXPECT_EQ(s.count, DB_LOAD_PROGRESS_MAX_STAGES);
  EXPECT_EQ(s.stages[s.count - 1].kind, DB_LOAD_STAGE_SYNC);
  EXPECT_NEAR(weightSum(s), 0.5f, 1e-5f);
}

// The estimate across every stage kind, with the displayed value
// following it and reaching the whole bar once the uploads are done.
TEST_F(LoadProgress, TheEstimateMovesThroughEveryStage) {
  begin({{"lvl", DB_ZONE_LEVEL, 0}}, {1000}, 0, 1000);  // zone 0.25, sync 0.25
  DB_LoadProgressZoneStarted("lvl", DB_ZONE_LEVEL);
  DB_LoadProgressZoneHeader(800, 200);  // a fifth of the zone's weight moves on
  DBLoadProgressState s = state();
  EXPECT_FLOAT_EQ(s.stages[0].weight, 0.2f);
  EXPECT_FLOAT_EQ(s.stages[1].weight, 0.05f);
  EXPECT_EQ(s.stages[0].total, 800u);
  EXPECT_EQ(s.stages[1].total, 200u);

  DB_LoadProgressAddZoneBytes(400);
  DB_UpdateLoadProgress();
  EXPECT_FLOAT_EQ(state().estimate, 0.1f);
  EXPECT_FLOAT_EQ(DB_GetLoadProgress(), DB_LOAD_PROGRESS_STEP);
  DB_LoadProgressAddZoneBytes(4000);  // past the total: the whole weight
  DB_UpdateLoadProgress();
  EXPECT_FLOAT_EQ(state().estimate, 0.2f);
  DB_LoadProgressZoneDone();
  EXPECT_EQ(state().current, 1u);
  EXPECT_FLOAT_EQ(state().accumulated, 0.2f);

  DB_LoadProgressSetStreamTotal(100);
  DB_LoadProgressAddStreamBytes(50);
  DB_UpdateLoadProgress();
  EXPECT_FLOAT_EQ(state().estimate, 0.2f + 0.025f);
  DB_LoadProgressStreamDone();
  DB_LoadProgressStreamDone();  // the second streaming stage
  EXPECT_FLOAT_EQ(state().accumulated, 0.25f);

  DB_LoadProgressAddSyncBytes(300);
  DB_LoadProgressSetSyncTotal(1300);  // what was counted is not expected again
  EXPECT_EQ(state().stages[3].total, 1000u);
  DB_LoadProgressAddSyncBytes(500);
  DB_UpdateLoadProgress();
  EXPECT_FLOAT_EQ(state().estimate, 0.25f + 0.125f);
  DB_LoadProgressSyncDone();
  EXPECT_TRUE(DB_LoadProgressFinished());

  // Finished: the displayed value is the estimate, uploads included.
  DB_LoadProgressTrackRatio(1, 1000);
  DB_LoadProgressTrackRatio(1001, 1001);
  DB_UpdateLoadProgress();
  EXPECT_FLOAT_EQ(DB_GetLoadProgress(), 1.0f);
}

TEST_F(LoadProgress, TheDisplayedValueClimbsInStepsAndNeverFalls) {
  begin({{"lvl", 0, 0}}, {100}, 0, 0);
  DB_LoadProgressZoneStarted("lvl", DB_ZONE_LEVEL);
  DB_LoadProgressZoneHeader(100, 0);
  DB_LoadProgressAddZoneBytes(100);
  float last = 0.0f;
  for (int i = 0; i < 60; ++i) {
    DB_UpdateLoadProgress();
    const float shown = DB_GetLoadProgress();
    EXPECT_LE(shown - last, DB_LOAD_PROGRESS_STEP + 1e-6f);
    EXPECT_GE(shown, last);
    last = shown;
  }
  EXPECT_FLOAT_EQ(last, 0.5f);
  // The counters of a new zone start again; the bar stays where it was.
  DB_LoadProgressZoneHeader(100, 0);
  DB_UpdateLoadProgress();
  EXPECT_FLOAT_EQ(DB_GetLoadProgress(), 0.5f);
}

TEST_F(LoadProgress, AZoneWithoutExtraBytesKeepsItsWeightAndATransientZoneGivesAFifth) {
  begin({{"lvl", 0, 0}}, {100}, 100, 0);  // zone 0.25, transient 0.25
  DB_LoadProgressZoneStarted("lvl", DB_ZONE_LEVEL);
  DB_LoadProgressZoneHeader(500, 0);
  EXPECT_FLOAT_EQ(state().stages[0].weight, 0.25f);
  DB_LoadProgressZoneDone();
  DB_LoadProgressStreamDone();
  DB_LoadProgressStreamDone();
  DB_LoadProgressZoneStarted("any_tr", DB_ZONE_TRANSIENT_A);
  DB_LoadProgressZoneHeader(400, 12345);  // the reported extra is replaced
  const DBLoadProgressState s = state();
  EXPECT_EQ(s.current, 3u);
  EXPECT_FLOAT_EQ(s.stages[3].weight, 0.2f);
  EXPECT_FLOAT_EQ(s.stages[4].weight, 0.05f);
  EXPECT_EQ(s.stages[4].total, 100u);
  EXPECT_FALSE(DB_LoadProgressFinished());
}

TEST_F(LoadProgress, ZonesThePlanDoesNotTrackLeaveItAlone) {
  begin({{"lvl", 0, 0}}, {100}, 0, 0);
  for (const char* name : {"eng_lvl", "patch_lvl", "eng_patch_lvl", "dev_tools"}) {
    DB_LoadProgressZoneStarted(name, DB_ZONE_LEVEL);
    DB_LoadProgressZoneHeader(50, 50);
    DB_LoadProgressAddZoneBytes(50);
    DB_LoadProgressZoneDone();
    EXPECT_FALSE(DB_LoadProgressFinished()) << name;
    EXPECT_EQ(state().current, 0u) << name;
    EXPECT_EQ(state().stages[0].total, 0u) << name;
  }
  DB_LoadProgressZoneStarted("lvl", DB_ZONE_LEVEL);
  DB_LoadProgressZoneHeader(100, 0);
  DB_LoadProgressZoneDone();
  // Patch zones read after the level do not abandon its streaming stages.
  DB_LoadProgressZoneStarted("patch_lvl", DB_ZONE_LEVEL);
  DB_LoadProgressZoneDone();
  EXPECT_EQ(state().current, 1u);
  EXPECT_FALSE(DB_LoadProgressFinished());
}

TEST_F(LoadProgress, AReportThatDoesNotFitAbandonsThePlan) {
  struct Case {
    const char* name;
    void (*report)();
  } cases[] = {
      {"the first zone under another name", [] { DB_LoadProgressZoneStarted("other", DB_ZONE_LEVEL); }},
      {"a stream total during a zone", [] { DB_LoadProgressSetStreamTotal(10); }},
      {"a stream done during a zone", [] { DB_LoadProgressStreamDone(); }},
      {"a sync total during a zone", [] { DB_LoadProgressSetSyncTotal(10); }},
      {"a sync done during a zone", [] { DB_LoadProgressSyncDone(); }},
      {"a transient zone for a level stage", [] { DB_LoadProgressZoneStarted("lvl", DB_ZONE_TRANSIENT_B); }},
  };
  for (const Case& c : cases) {
    begin({{"lvl", 0, 0}}, {100}, 0, 0);
    DB_LoadProgressTrackRatio(10, 1000);
    DB_LoadProgressTrackRatio(505, 1000);  // half of the tracked uploads
    DB_UpdateLoadProgress();
    c.report();
    EXPECT_TRUE(DB_LoadProgressFinished()) << c.name;
    // The bar jumps to what was completed plus the upload share.
    DB_UpdateLoadProgress();
    EXPECT_FLOAT_EQ(DB_GetLoadProgress(), 0.25f) << c.name;
  }
  // A header outside a zone stage abandons too.
  begin({{"lvl", 0, 0}}, {100}, 0, 0);
  DB_LoadProgressZoneStarted("lvl", DB_ZONE_LEVEL);
  DB_LoadProgressZoneDone();
  DB_LoadProgressZoneHeader(10, 10);
  EXPECT_TRUE(DB_LoadProgressFinished());
}

// Every weight 0: the stages cannot share the bar, so the uploads move it
// alone, and it never shows a value outside 0 to 1.
TEST_F(LoadProgress, APlanOfZeroWeightsGivesTheBarToTheUploads) {
  begin({{"lvl", 0, 0}}, {0}, 0, 0);
  DBLoadProgressState s = state();
  EXPECT_FLOAT_EQ(s.uploadShare, 1.0f);
  for (uint32_t i = 0; i < s.count; ++i) EXPECT_EQ(s.stages[i].weight, 0.0f);
  DB_LoadProgressZoneStarted("lvl", DB_ZONE_LEVEL);
  DB_LoadProgressZoneHeader(0, 0);
  DB_LoadProgressAddZoneBytes(10);
  DB_UpdateLoadProgress();
  s = state();
  EXPECT_TRUE(std::isfinite(s.estimate));
  EXPECT_TRUE(std::isfinite(s.stages[0].weight));
  EXPECT_EQ(DB_GetLoadProgress(), 0.0f);
  DB_LoadProgressTrackRatio(1, 501);
  DB_LoadProgressTrackRatio(251, 501);
  settle();
  EXPECT_FLOAT_EQ(DB_GetLoadProgress(), 0.5f);
  DB_LoadProgressTrackRatio(501, 501);
  settle();
  EXPECT_FLOAT_EQ(DB_GetLoadProgress(), 1.0f);
  // No plan at all: nothing moves.
  DB_ResetLoadProgress();
  DB_UpdateLoadProgress();
  EXPECT_EQ(DB_GetLoadProgress(), 0.0f);
  EXPECT_TRUE(DB_LoadProgressFinished());
}

TEST_F(LoadProgress, UploadsAreTrackedOnlyWhenTheQueueRunsFarAhead) {
  begin({{"lvl", 0, 0}}, {100}, 0, 0);
  DB_LoadProgressTrackRatio(0, 5000);    // nothing done yet
  DB_LoadProgressTrackRatio(100, 500);   // exactly 400 ahead
  DB_LoadProgressTrackRatio(100, 400);
  EXPECT_EQ(state().uploadRatio, 0.0f);
  DB_LoadProgressTrackRatio(100, 501);  // begins at 100
  EXPECT_EQ(state().uploadRatio, 0.0f);
  DB_LoadProgressTrackRatio(300, 500);  // 200 of 400 since it began
  EXPECT_FLOAT_EQ(state().uploadRatio, 0.5f);
  DB_LoadProgressTrackRatio(150, 900);  // a smaller ratio is not taken
  EXPECT_FLOAT_EQ(state().uploadRatio, 0.5f);
  DB_LoadProgressTrackRatio(50, 60);  // below the base: taken as they are
  EXPECT_FLOAT_EQ(state().uploadRatio, 50.0f / 60.0f);
}

// ======== a level through the database thread ========

class LevelProgress : public ZoneTest {
 protected:
  static void SetUpTestSuite() {
    ZoneTest::SetUpTestSuite();
    // The header's byte counts: the zone's own bytes and what follows it.
    FFZone level(LEVEL);
    level.addRawFile("zp/level.cfg", "level");
    FFWriteOptions options;
    options.compression = FFCompression::BLOCKS_LZ4;
    options.zoneBytes = LEVEL_ZONE_BYTES;
    options.totalBytes = LEVEL_ZONE_BYTES + LEVEL_EXTRA_BYTES;
    const std::vector<uint8_t> bytes = level.write(options);
    std::ofstream out(ZoneTestInstall::dir() / "zone" / (std::string(LEVEL) + ".ff"), std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    FFZone language(std::string("eng_") + LEVEL);
    ZoneTest_Write(language);
  }
  static constexpr const char* LEVEL = "zp_level";
  static constexpr uint64_t LEVEL_ZONE_BYTES = 300000;
  static constexpr uint64_t LEVEL_EXTRA_BYTES = 100000;
  void TearDown() override {
    DB_ResetLoadProgress();
    ZoneTest::TearDown();
  }
};

TEST_F(LevelProgress, ALevelLoadAdvancesThePlanAndTheLoadingScreenShowsIt) {
  DB_LoadLevelZones(LEVEL, 0, false);
  DB_SyncZoneLoads();
  ASSERT_TRUE(DB_IsZoneLoaded(LEVEL));
  const DBLoadProgressState s = state();
  // The level zone, two streaming stages and the stream sync (the level is
  // not listed as one without it).
  ASSERT_EQ(s.count, 4u);
  EXPECT_EQ(s.stages[3].kind, DB_LOAD_STAGE_SYNC);
  // The level's language zone read first left the plan alone; the level's
  // own zone reported its size and is done, and so is the streaming stage
  // after it: the stream reads of the set found no required part and no
  // packed sound to read (a total of 0 in place of the header's share).
  EXPECT_EQ(s.current, 2u);
  EXPECT_EQ(s.stages[0].total, LEVEL_ZONE_BYTES);
  EXPECT_EQ(s.stages[1].total, 0u);
  const double levelWeight =
      0.5 * DB_LEVEL_ZONE_EXPECTED_BYTES / (DB_LEVEL_ZONE_EXPECTED_BYTES + DB_LOAD_PROGRESS_SYNC_BYTES);
  EXPECT_NEAR(s.stages[1].weight, levelWeight * 0.25, 1e-5);
  EXPECT_NEAR(s.accumulated, levelWeight, 1e-5);
  EXPECT_FALSE(DB_LoadProgressFinished());

  // Each loading-screen update of a loading client (the render thread's,
  // while the main thread waits for the zones) moves the bar one step
  // toward the estimate.
  ClientStatic* cls = CL_GetStatic();
  const ClientStatic saved = *cls;
  cls->refreshReady = true;
  cls->uiStarted = true;
  CL_SetConnectionState(0, CA_LOADING);
  float last = 0.0f;
  for (int frame = 0; frame < 80; ++frame) {
    SCR_ResetThrottle();
    R_UpdateLoadingScreen();
    const float shown = UI_StandInGetLoadingBar();
    EXPECT_GE(shown, last);
    EXPECT_LE(shown - last, DB_LOAD_PROGRESS_STEP + 1e-6f);
    last = shown;
  }
  EXPECT_NEAR(last, s.accumulated, 1e-5f);
  CL_SetConnectionState(0, CA_DISCONNECTED);
  *cls = saved;
}

TEST_F(LevelProgress, ALevelWithoutStreamSyncPlansNoSyncStage) {
  ZoneTest_Install("zt_nosync");
  DB_LoadLevelZones("zt_nosync", 0, false);
  DB_SyncZoneLoads();
  const DBLoadProgressState s = state();
  EXPECT_EQ(s.count, 3u);
  // The zone and the streaming stage after it are done.
  EXPECT_EQ(s.current, 2u);
  EXPECT_NEAR(s.accumulated, 0.5f, 1e-5f);
}

}  // namespace
