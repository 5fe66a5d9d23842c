// Impact bursts: the settings the client game starts with, the first play
// at once, the repeats at their intervals and places, and the ring of four
// that a fifth burst wraps. Each play is the held weapon's impact effect on
// the default surface, played where the burst put it.
#include "support/effects/fx_pending_requests.h"
#include "cgame/cg_impact_burst.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "bgame_test_env.h"
#include "bgame/bg_weapon_fields.h"
#include "cgame/cg_dvars.h"
#include "cgame/cg_media.h"
#include "cgame/cg_public.h"
#include "cgame/cg_snapshot.h"
#include "core/dvars/dvar.h"
#include "database/records/db_records.h"
#include "effects/fx_standin.h"

namespace {

// Adds bursts and moves time on by hand, then reads two things back: the effect calls that a
// recorder logged and the slots of the burst ring. The fixture builds an impact table with a
// single effect in it and gives the player a weapon that leads there, so a logged call with that
// effect's address is a burst's play. Time is the last argument of an add and the argument of an
// update, so no clock is involved. The settings in force when a burst is added decide its count
// and intervals.
constexpr uint32_t GUN = 1;
// Its address serves as the effect's identity. It is a plain char and not an effect definition, so
// nothing may read through the pointer.
char effectSlot;  // the impact effect of row 0, surface 0

struct Play {
  int32_t entityNum;
  float origin[3];
};

class ImpactBurstTest : public BgameTest {
 protected:
  void SetUp() override {
    BgameTest::SetUp();
    // The dvars have to be registered before one can be set by name on the next line.
    CG_RegisterDvars();
    Dvar_SetBoolByName("cg_weapHitCullEnable", false);
    BgTest_SetWeaponIntField(GUN, WEAPON_FIELD_IMPACT_TYPE, 1);
    CG_GetClientGameState(0)->predictedPlayerState.weapon = GUN;
    // The table keeps a raw pointer to this vector's storage, so the rows must not be resized once
    // table.rows is set.
    rows.resize(CG_IMPACT_FX_ROWS);
    rows[0].effects[0] = reinterpret_cast<FxEffectDef*>(&effectSlot);
    table.name = "";
    table.rows = rows.data();
    CG_GetMutableMedia()->impactEffects = &table;
    FX_StandInRecorder().enable(true);
    // Cleared after all the setup, so the log that a test reads starts empty.
    FX_StandInRecorder().clear();
    FX_TestClearPlays();
  }
  void TearDown() override {
    FX_StandInRecorder().enable(false);
    FX_StandInRecorder().clear();
    FX_TestClearPlays();
    // The media still points at this fixture's table, which is destroyed after TearDown, so the
    // pointer has to be dropped here.
    CG_ClearMedia();
    CG_GetClientGameState(0)->predictedPlayerState.weapon = 0;
    BgameTest::TearDown();
  }
  // The impact effects played so far, in order.
  static std::vector<Play> plays() {
    // Rebuilds the plays from the recorder's text. A call counts when its name matches, all seven
    // values parse and its effect pointer is the slot's address; other logged calls are skipped.
    // The log is read without being cleared, so the result grows through a test.
    std::vector<Play> out;
    for (const StandInCall& c : FX_TestRecordedCalls()) {
      if (c.name != "FX_PlayOrientedEffectWithMarks") continue;
      Play p{};
      int32_t client = 0, time = 0;
      void* def = nullptr;
      if (std::sscanf(c.args.c_str(), "%d %p %d %g %g %g %d", &client, &def, &time, &p.origin[0], &p.origin[1],
                      &p.origin[2], &p.entityNum) == 7 &&
          def == static_cast<void*>(&effectSlot))
        out.push_back(p);
    }
    return out;
  }
  const float origin[3] = {100.0f, 200.0f, 300.0f};
  const float direction[3] = {0.0f, 0.0f, 1.0f};
  std::vector<ImpactFxRow> rows;
  ImpactFx table{};
};

TEST_F(ImpactBurstTest, TheClientGamesStartPlaysEachBurstOnceWhereItHit) {
  // With a count of exactly 1, the play made by the add uses up the burst, and a much later update
  // finds nothing to do.
  const ImpactBurstSettings* s = CG_GetImpactBurstSettings();
  EXPECT_EQ(s->countMin, 1);
  EXPECT_EQ(s->countMax, 1);
  EXPECT_EQ(s->intervalMin, 0);
  EXPECT_EQ(s->intervalMax, 0);
  EXPECT_EQ(s->positionJitter, 0.0f);
  EXPECT_EQ(s->directionJitter, 0.0f);

  CG_AddImpactBurst(0, static_cast<int32_t>(ENTITYNUM_WORLD), origin, direction, 1000);
  const std::vector<Play> first = plays();
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].entityNum, static_cast<int32_t>(ENTITYNUM_WORLD));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(first[0].origin[i], origin[i]);
  CG_UpdateImpactBursts(5000);
  EXPECT_EQ(plays().size(), 1u) << "no repeats left";
}

TEST_F(ImpactBurstTest, ABurstRepeatsAtItsIntervalsWithinItsJitter) {
  // The interval maximum is passed before the minimum, and the direction jitter before the
  // position jitter, as the values read back show.
  CG_SetImpactBurstSettings(100, 50, 0.5f, 10.0f, 3, 3);
  const ImpactBurstSettings* s = CG_GetImpactBurstSettings();
  EXPECT_EQ(s->intervalMin, 50);
  EXPECT_EQ(s->intervalMax, 100);
  EXPECT_EQ(s->positionJitter, 10.0f);
  EXPECT_EQ(s->directionJitter, 0.5f);

  CG_AddImpactBurst(0, 7, origin, direction, 1000);
  // This points at the live slot, so the later check of repeatsLeft sees what the updates did to
  // it.
  const ImpactBurst* burst = CG_GetImpactBurst(0);
  ASSERT_EQ(plays().size(), 1u);
  EXPECT_EQ(burst->repeatsLeft, 2);
  EXPECT_GE(burst->nextTime, 1050);
  EXPECT_LT(burst->nextTime, 1100);
  CG_UpdateImpactBursts(1049);
  EXPECT_EQ(plays().size(), 1u) << "not yet";
  // Each repeat comes less than 100 ms after the one before, plus at most one 10 ms step, so both
  // are over by about 1220, well before 1400.
  for (int32_t now = 1050; now <= 1400; now += 10) CG_UpdateImpactBursts(now);
  const std::vector<Play> all = plays();
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(burst->repeatsLeft, 0);
  for (const Play& play : all) {
    EXPECT_EQ(play.entityNum, 7);
    // The jitter of 10 is the full width of the spread, which leaves at most 5 to either side on
    // each axis.
    for (int i = 0; i < 3; ++i) EXPECT_LE(std::fabs(play.origin[i] - origin[i]), 5.0f);
  }
}

TEST_F(ImpactBurstTest, ADrawnCountLiesBetweenTheMinimumAndBelowTheMaximum) {
  CG_SetImpactBurstSettings(0, 0, 0.0f, 0.0f, 2, 5);
  // The count is drawn anew for each burst, hence the many tries. The maximum of 5 is exclusive:
  // 2, 3 or 4 plays, less the one made at once, leave 1 to 3. Burst i lies in slot i modulo the
  // ring's size.
  for (int i = 0; i < 40; ++i) {
    CG_AddImpactBurst(0, 1, origin, direction, 1000);
    const int32_t left = CG_GetImpactBurst((i + 0) % CG_IMPACT_BURST_COUNT)->repeatsLeft;
    EXPECT_GE(left, 1) << "2 to 4 plays, one played at once";
    EXPECT_LE(left, 3);
  }
  CG_SetImpactBurstSettings(0, 0, 0.0f, 0.0f, 0, 0);
  // The forty bursts above have logged plays, so both logs are emptied before the check for none.
  FX_StandInRecorder().clear();
  FX_TestClearPlays();
  CG_AddImpactBurst(0, 1, origin, direction, 1000);
  EXPECT_TRUE(plays().empty()) << "no plays at all";
}

TEST_F(ImpactBurstTest, AFifthBurstReplacesTheFirst) {
  CG_SetImpactBurstSettings(1000, 1000, 0.0f, 0.0f, 10, 10);
  // Entities 1 to 4 fill slots 0 to 3, and entity 5 lands in slot 0 again.
  for (int32_t entity = 1; entity <= 5; ++entity) CG_AddImpactBurst(0, entity, origin, direction, 1000);
  EXPECT_EQ(CG_GetImpactBurst(0)->entityNum, 5);
  EXPECT_EQ(CG_GetImpactBurst(0)->repeatsLeft, 9);
  for (int32_t slot = 1; slot < CG_IMPACT_BURST_COUNT; ++slot)
    EXPECT_EQ(CG_GetImpactBurst(slot)->entityNum, slot + 1);
  EXPECT_EQ(CG_GetImpactBurst(CG_IMPACT_BURST_COUNT), nullptr);
  // Equal interval limits make the repeat due at exactly 1000 + 1000 = 2000, and a repeat plays
  // when its time is reached, not just passed.
  CG_UpdateImpactBursts(2000);
  std::vector<int32_t> replayed;
  const std::vector<Play> all = plays();
  // The first five plays are those made by the adds. What follows is in slot order, so entity 5
  // comes first.
  for (size_t i = 5; i < all.size(); ++i) replayed.push_back(all[i].entityNum);
  EXPECT_EQ(replayed, (std::vector<int32_t>{5, 2, 3, 4})) << "the first burst plays no more";
}

}  // namespace
