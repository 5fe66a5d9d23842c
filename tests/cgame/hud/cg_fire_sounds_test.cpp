// The fire-sound scheduler and the timed client sounds, stepped on their own
// real-time clock: the stop after the last event, catch-up sounds and the
// frame-time limit, bursts, the pause, the full slot table, the stream's
// continuation, and the near-miss, delayed and cinematic queues.
#include "cgame/hud/cg_fire_sounds.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "bgame_test_env.h"
#include "cgame/cg_cinematic_hooks.h"
#include "core/com_dvars.h"
#include "database/records/db_records.h"
#include "game/builtins/gscr_near_miss.h"
#include "sound/snd_standin.h"
#include "sound/snd_test_requests.h"

namespace {

// Weapon indices whose fields the fixture's SetUp fills in: 1 fires automatically every 100 ms, 2
// automatically every 200 ms, and 3 in three-round bursts with 100 ms between rounds. The times
// expected in the tests below follow from these numbers, so changing a fire time there means
// reworking them.
constexpr uint32_t MACHINE_GUN = 1;
constexpr uint32_t SLOW_GUN = 2;
constexpr uint32_t BURST_GUN = 3;
constexpr int32_t SHOOTER = 7;

// One call to the player hook. The time is the scheduler's own clock at the moment of the call, so
// the tests can compare sounds with frame times without a real clock.
struct Sound {
  int32_t time;
  int32_t entity;
  int32_t param;
  bool first;
};
std::vector<Sound> g_sounds;

// Installed by SetUp through CG_SetFireSoundPlayer, so a scheduled sound ends up in g_sounds
// instead of the mixer. It returns the new list size, which gives each sound a distinct, non-zero
// result.
int32_t recordSound(int32_t, int32_t entityNum, uint32_t, int32_t, const CgFireSoundPassThrough&, int32_t param,
                    bool first) {
  g_sounds.push_back({CG_GetTimedSounds().clock, entityNum, param, first});
  return int32_t(g_sounds.size());
}

// One shot reported by the near-miss hook, stamped with the scheduler's clock. The points are
// copied out of the callback's pointers, so they can be checked after the stream has run.
struct NearMissShot {
  int32_t time;
  float start[3];
  float end[3];
};
std::vector<NearMissShot> g_shots;

// Puts the scheduler on a clock that starts at 0 and moves only when a test passes a time to
// CG_UpdateTimedSoundsAt. The hooks it uses are global, so whatever a test installs has to be
// taken out again in TearDown.
class FireSounds : public BgameTest {
 protected:
  void SetUp() override {
    BgameTest::SetUp();
    BgTest_SetWeaponIntField(MACHINE_GUN, WEAPON_FIELD_FIRE_TIME, 100);
    BgTest_SetWeaponIntField(MACHINE_GUN, WEAPON_FIELD_FIRE_TYPE, WEAPON_FIRETYPE_FULLAUTO);
    BgTest_SetWeaponIntField(SLOW_GUN, WEAPON_FIELD_FIRE_TIME, 200);
    BgTest_SetWeaponIntField(SLOW_GUN, WEAPON_FIELD_FIRE_TYPE, WEAPON_FIRETYPE_FULLAUTO);
    BgTest_SetWeaponIntField(BURST_GUN, WEAPON_FIELD_FIRE_TIME, 100);
    BgTest_SetWeaponIntField(BURST_GUN, WEAPON_FIELD_FIRE_TYPE, WEAPON_FIRETYPE_BURST3);
    // The pause is read through com_dvars, so the registered dvar has to be stored there as well;
    // paused_ keeps the same pointer for the pause test to set.
    paused_ = Dvar_RegisterInt("cl_paused", 0, 0, 2, 0);
    com_dvars.cl_paused = paused_;
    CG_InitTimedSoundsAt(0);
    CG_SetFireSoundPlayer(recordSound);
    g_sounds.clear();
    g_shots.clear();
  }
  void TearDown() override {
    // All hooks are reset here, including those that only single tests install, because they would
    // otherwise stay in force for the next test. This happens before the base fixture is torn
    // down.
    CG_SetFireSoundPlayer(nullptr);
    CG_SetFireRateScaleQuery(nullptr);
    CG_SetNearMissTest(nullptr);
    CG_SetCinematicHooks(nullptr);
    GScr_ResetNearMissShotStreamParams();
    CG_InitTimedSounds();
    com_dvars.cl_paused = nullptr;
    BgameTest::TearDown();
  }
  // Schedules an event outside of any frame: the clock does not move, so a sound heard right after
  // this call was started by the event itself and not by an update. The last argument false leaves
  // the burst limit in force.
  static void fire(int32_t entity, uint32_t weapon) {
    CG_ScheduleFireSound(0, entity, weapon, 0, CgFireSoundPassThrough{}, false);
  }
  // Frames of frameMs from now until `until`; the entity fires at every
  // frame that reaches the next multiple of eventEvery while before
  // eventsUntil (its events come before the frame's update, as the
  // snapshot's do).
  void run(uint32_t weapon, int32_t frameMs, int32_t eventEvery, int32_t eventsUntil, int32_t until) {
    // Events are counted from the current now_, and now_ is left one frame past `until`, so a
    // second run() continues the same timeline. nextEvent grows by eventEvery rather than
    // restarting from the frame's time, so lateness does not add up: with 34 ms frames and 100 ms
    // events they fall at 0, 102, 204 and 306.
    int32_t nextEvent = now_;
    for (; now_ <= until; now_ += frameMs) {
      if (now_ < eventsUntil && now_ >= nextEvent) {
        fire(SHOOTER, weapon);
        nextEvent += eventEvery;
      }
      CG_UpdateTimedSoundsAt(now_);
    }
  }
  dvar* paused_ = nullptr;
  int32_t now_ = 0;
};

TEST_F(FireSounds, AStreamSoundsAtTheWeaponsIntervalAndStopsSoonAfterItsLastEvent) {
  struct Case {
    uint32_t weapon;
    int32_t interval;
    int32_t stopAfter;  // min(1.5 intervals, 250)
  };
  // The stop is the smaller of 1.5 intervals and 250 ms: 150 for the 100 ms weapon, but 250 rather
  // than 300 for the 200 ms one, so the two cases cover both sides of the minimum.
  for (const Case& c : {Case{MACHINE_GUN, 100, 150}, Case{SLOW_GUN, 200, 250}}) {
    SCOPED_TRACE(c.interval);
    CG_InitTimedSoundsAt(0);
    g_sounds.clear();
    now_ = 0;
    // Events come late and irregularly: every 130 ms for a 100 ms weapon.
    const int32_t lastEventBefore = 1000;
    run(c.weapon, 10, c.interval + 30, lastEventBefore, 3000);
    ASSERT_GE(g_sounds.size(), 3u);
    EXPECT_TRUE(g_sounds[0].first);
    EXPECT_EQ(g_sounds[0].time, 0);
    int32_t lastEvent = 0;
    // Repeats the event times of run(), which match exactly because 130 and 230 are multiples of
    // the 10 ms frame. For the 100 ms weapon the last event is at 910, so its last sound must come
    // after 950 and no later than 1060.
    for (int32_t t = 0; t < lastEventBefore; t += c.interval + 30) lastEvent = t;
    // The first catch-up (third sound) moves the stream ahead by what the
    // spike average expects a frame to swallow; from then on the sounds
    // keep the interval exactly, whatever the events' own rhythm.
    EXPECT_EQ(g_sounds[1].time, c.interval);
    EXPECT_LE(g_sounds[2].time - g_sounds[1].time, c.interval);
    for (size_t i = 1; i < g_sounds.size(); ++i) {
      EXPECT_FALSE(g_sounds[i].first);
      if (i >= 3) {
        EXPECT_EQ(g_sounds[i].time - g_sounds[i - 1].time, c.interval) << "sound " << i;
      }
    }
    EXPECT_LE(g_sounds.back().time, lastEvent + c.stopAfter);
    // The event's own frame already counts toward the stop: one 10 ms
    // frame less.
    EXPECT_GT(g_sounds.back().time + c.interval, lastEvent + c.stopAfter - 10) << "it sounds until the stop";
    EXPECT_EQ(CG_GetTimedSounds().slots[0].active, 0u);
    EXPECT_EQ(CG_GetTimedSounds().slots[0].entityNum, -1) << "freed 300 ms after its last sound";
  }
}

TEST_F(FireSounds, CatchUpSoundsPlayOnlyWhileFramesAverageUnder34Ms) {
  struct Case {
    int32_t frameMs;
    bool catchUps;
  };
  // 34 is the first average that is too slow, so the middle case pins the limit itself. The
  // average starts at 50 and has to sink before the 20 ms case may catch up, which is why a
  // catch-up is looked for over the whole run.
  for (const Case& c : {Case{20, true}, Case{34, false}, Case{50, false}}) {
    SCOPED_TRACE(c.frameMs);
    CG_InitTimedSoundsAt(0);
    g_sounds.clear();
    now_ = 0;
    run(MACHINE_GUN, c.frameMs, 100, 1500, 1500);
    bool sawCatchUp = false;
    for (const Sound& s : g_sounds)
      if (!s.first && s.param != CG_FIRE_SOUND_PLAY_STREAM) sawCatchUp = true;
    EXPECT_EQ(sawCatchUp, c.catchUps);
    // Without catch-ups every gap is a whole number of frames of at least
    // the interval.
    if (!c.catchUps) {
      // At 34 ms a frame, the first one to reach the 100 ms interval comes after three frames, at
      // 102 ms.
      for (size_t i = 1; i < g_sounds.size(); ++i) EXPECT_GE(g_sounds[i].time - g_sounds[i - 1].time, 100);
    }
  }
}

// The trigger counts as released once events stay away long enough, and the count of three then
// starts over. The first run has ten events, at 0 to 450, and the second begins at 1510, about a
// second after the last of them.
TEST_F(FireSounds, AThreeRoundBurstPlaysThreeSoundsPerTriggerPullHoweverManyEventsCome) {
  // Events every 50 ms for 500 ms: far more than three.
  run(BURST_GUN, 10, 50, 500, 1500);
  EXPECT_EQ(g_sounds.size(), 3u);
  // A second pull a second later: three more.
  run(BURST_GUN, 10, 50, 2000, 3000);
  EXPECT_EQ(g_sounds.size(), 6u);
  // A burst-exempt stream is not cut at three.
  CG_InitTimedSoundsAt(0);
  g_sounds.clear();
  // Calls the scheduler directly because fire() always passes false for the burst exemption. Seven
  // events from 0 to 600 at the weapon's own interval leave room for more than three sounds.
  for (now_ = 0; now_ <= 600; now_ += 10) {
    if (now_ % 100 == 0) CG_ScheduleFireSound(0, SHOOTER, BURST_GUN, 0, CgFireSoundPassThrough{}, true);
    CG_UpdateTimedSoundsAt(now_);
  }
  EXPECT_GT(g_sounds.size(), 3u);
}

TEST_F(FireSounds, ThePausedClockFollowsRealTimeSoNothingPilesUp) {
  fire(SHOOTER, MACHINE_GUN);
  CG_UpdateTimedSoundsAt(10);
  // A copy, not a reference: the slot goes on being updated, and the later checks need the values
  // from before the pause.
  const CgFireSoundSlot before = CG_GetTimedSounds().slots[0];
  Dvar_SetInt(paused_, 1);
  // The clock has to advance during the pause although the slot's times stand still. If it stayed
  // at 10, the first frame afterwards would count 4990 ms or more at once, far beyond the 150 ms
  // stop.
  for (int32_t t = 20; t <= 5000; t += 20) CG_UpdateTimedSoundsAt(t);
  EXPECT_EQ(CG_GetTimedSounds().clock, 5000);
  EXPECT_EQ(CG_GetTimedSounds().slots[0].sinceFireEvent, before.sinceFireEvent);
  EXPECT_EQ(CG_GetTimedSounds().slots[0].sinceSound, before.sinceSound);
  Dvar_SetInt(paused_, 0);
  fire(SHOOTER, MACHINE_GUN);
  CG_UpdateTimedSoundsAt(5010);
  EXPECT_EQ(CG_GetTimedSounds().slots[0].active, 1u) << "the stream goes on after the pause";
  // The event set the time back to 0 and the single frame from 5000 to 5010 added 10, so nothing
  // of the pause is counted.
  EXPECT_EQ(CG_GetTimedSounds().slots[0].sinceFireEvent, 10);
  // A clock that went back does nothing either.
  const int32_t since = CG_GetTimedSounds().slots[0].sinceSound;
  CG_UpdateTimedSoundsAt(4000);
  EXPECT_EQ(CG_GetTimedSounds().slots[0].sinceSound, since);
  EXPECT_EQ(CG_GetTimedSounds().clock, 4000);
}

TEST_F(FireSounds, SlotTimesStayBoundedAcrossHugeGaps) {
  fire(SHOOTER, MACHINE_GUN);
  // Each pass: the clock back to 0 (nothing happens), then the longest jump
  // a real-time clock can make.
  for (int32_t i = 0; i < 4; ++i) {
    // Going back moves the clock without adding time, which allows the full INT32_MAX jump again
    // on each pass. Two such jumps added up without a bound would already overflow an int32_t and
    // turn the slot's times negative, which the checks for values above 0 would catch.
    CG_UpdateTimedSoundsAt(0);
    CG_UpdateTimedSoundsAt(INT32_MAX);
  }
  const CgFireSoundSlot& s = CG_GetTimedSounds().slots[0];
  EXPECT_GT(s.sinceFireEvent, 0);
  EXPECT_GT(s.sinceSound, 0);
  EXPECT_EQ(s.active, 0u);
  EXPECT_EQ(s.entityNum, -1);
  EXPECT_LE(CG_GetTimedSounds().averageFrame, 75);
  EXPECT_LE(CG_GetTimedSounds().spikeAverage, 100);
}

TEST_F(FireSounds, WithAllSixtyFourSlotsStreamingAFurtherShooterSoundsOnceUnscheduled) {
  // Entities 100 to 163 take the slots in order, so entity 100 holds slot 0. No update is run:
  // each first sound comes straight from the scheduling call.
  for (int32_t e = 0; e < CG_FIRE_SOUND_SLOTS; ++e) fire(100 + e, MACHINE_GUN);
  ASSERT_EQ(g_sounds.size(), size_t(CG_FIRE_SOUND_SLOTS));
  for (const Sound& s : g_sounds) {
    EXPECT_TRUE(s.first);
    EXPECT_EQ(s.param, CG_FIRE_SOUND_PLAY_STREAM);
  }
  fire(500, MACHINE_GUN);
  // The second event sounds as well, because a shooter without a slot has no interval to hold it
  // back.
  fire(500, MACHINE_GUN);
  ASSERT_EQ(g_sounds.size(), size_t(CG_FIRE_SOUND_SLOTS) + 2);
  EXPECT_EQ(g_sounds.back().entity, 500);
  EXPECT_EQ(g_sounds.back().param, CG_FIRE_SOUND_PLAY_SINGLE);
  EXPECT_FALSE(g_sounds.back().first);
  for (const CgFireSoundSlot& s : CG_GetTimedSounds().slots) EXPECT_NE(s.entityNum, 500);
  // An entity's slots stop with it; the freed slot serves the next shooter.
  CG_StopFireSounds(100);
  fire(500, MACHINE_GUN);
  EXPECT_EQ(CG_GetTimedSounds().slots[0].entityNum, 500);
  EXPECT_TRUE(g_sounds.back().first);
}

TEST_F(FireSounds, AStoppedStreamContinuesWithinOneAndAHalfIntervalsElseRestarts) {
  // Four sounds, then the events stop and the stream goes inactive.
  run(MACHINE_GUN, 10, 100, 301, 460);
  const CgFireSoundSlot& s = CG_GetTimedSounds().slots[0];
  ASSERT_EQ(s.active, 0u);
  ASSERT_GT(s.soundsPlayed, 2u);
  ASSERT_EQ(s.entityNum, SHOOTER);
  const size_t sounds = g_sounds.size();
  struct Case {
    int32_t sinceSound;
    bool restarts;
  };
  for (const Case& c : {Case{120, false}, Case{150, false}, Case{160, true}}) {
    SCOPED_TRACE(c.sinceSound);
    // Writes into the live slot to set an exact time since the last sound, which frames alone
    // would reach only roughly. `s` refers to the same slot, so the checks below see what the
    // event did to it. Each case sets all four fields, as the previous event changed them.
    CgFireSoundSlot& slot = const_cast<CgFireSoundSlot&>(s);
    slot.active = 0;
    slot.soundsPlayed = 4;
    slot.sinceSound = c.sinceSound;
    slot.events = 4;
    const size_t before = g_sounds.size();
    fire(SHOOTER, MACHINE_GUN);
    EXPECT_EQ(s.active, 1u);
    // For the 100 ms weapon the limit is 150 ms, inclusive: 120 and 150 continue silently with the
    // event count going from 4 to 5, while 160 begins a new stream with a first sound and a count
    // of 1.
    if (c.restarts) {
      EXPECT_EQ(g_sounds.size(), before + 1);
      EXPECT_TRUE(g_sounds.back().first);
      EXPECT_EQ(s.events, 1);
      EXPECT_EQ(s.firstSoundPending, 1u);
    } else {
      EXPECT_EQ(g_sounds.size(), before) << "the stream goes on at its interval";
      EXPECT_EQ(s.soundsPlayed, 2u);
      EXPECT_EQ(s.sinceSound, 0);
      EXPECT_EQ(s.events, 5);
    }
  }
  EXPECT_GT(g_sounds.size(), sounds);
}

TEST_F(FireSounds, TheFireRateScaleShortensTheIntervalDownToSixtyMs) {
  struct Case {
    float scale;
    int32_t interval;
  };
  // The interval is the fire time divided by the scale: 100 / 1.25 is 80 and 100 / 0.5 is 200,
  // while 100 / 2 is 50 and is raised to 60. A scale of 0 has no quotient and must give 10000.
  for (const Case& c : {Case{2.0f, 60}, Case{1.25f, 80}, Case{0.5f, 200}, Case{0.0f, 10000}}) {
    SCOPED_TRACE(c.scale);
    // Static so that the lambda can read it without a capture; only a lambda that captures nothing
    // converts to a plain function pointer.
    static float scale;
    scale = c.scale;
    CG_SetFireRateScaleQuery([](uint32_t, bool) { return scale; });
    CG_InitTimedSoundsAt(0);
    fire(SHOOTER, MACHINE_GUN);
    CG_UpdateTimedSoundsAt(1);
    EXPECT_EQ(CG_GetTimedSounds().slots[0].interval, c.interval);
  }
}

TEST_F(FireSounds, FrameAveragesWeighAQuarterAndCapLongFrames) {
  struct Case {
    int32_t frameMs;
    int32_t average;
    int32_t spike;
  };
  // From 50 and 50: a 20 ms frame only moves the average; longer ones the
  // spike too, each capped (75 and 100) before the weighting.
  const Case cases[] = {{20, 42, 50}, {60, 46, 52}, {100000, 53, 64}};
  CG_InitTimedSoundsAt(0);
  int32_t t = 0;
  for (const Case& c : cases) {
    t += c.frameMs;
    CG_UpdateTimedSoundsAt(t);
    EXPECT_EQ(CG_GetTimedSounds().averageFrame, c.average) << c.frameMs;
    EXPECT_EQ(CG_GetTimedSounds().spikeAverage, c.spike) << c.frameMs;
  }
}

TEST_F(FireSounds, NearMissStreamsShootTheirShotsWithinTheScriptsSpreadAndDelays) {
  // The upper ends are exclusive: 3 to 4 shots always means three, and delays run from 50 to 59
  // ms. The spreads are full widths, so 8 moves a start coordinate by up to 4 either way and 16
  // moves an end coordinate by up to 8, giving 92 to 108 around 100.
  GScr_SetNearMissShotStreamParams({8.0f, 16.0f, 50, 60, 3, 4});
  CG_SetNearMissTest([](uint32_t, uint16_t, const float* start, const float* end) {
    g_shots.push_back({CG_GetTimedSounds().clock, {start[0], start[1], start[2]}, {end[0], end[1], end[2]}});
  });
  const float start[3] = {0, 0, 0}, end[3] = {100, 100, 100};
  CG_StartNearMissStream(SHOOTER, MACHINE_GUN, start, end);
  // Steps of 1 ms, so that a shot's recorded time is not rounded up to a later frame and the delay
  // limits can be checked exactly.
  for (int32_t t = 0; t <= 1000; t += 1) CG_UpdateTimedSoundsAt(t);
  ASSERT_EQ(g_shots.size(), 3u);
  EXPECT_GE(g_shots[0].time, 50);
  EXPECT_LT(g_shots[0].time, 60);
  for (size_t i = 1; i < g_shots.size(); ++i) {
    EXPECT_GE(g_shots[i].time - g_shots[i - 1].time, 50);
    EXPECT_LT(g_shots[i].time - g_shots[i - 1].time, 60);
  }
  for (const NearMissShot& s : g_shots)
    for (int32_t i = 0; i < 3; ++i) {
      EXPECT_GE(s.start[i], -4.0f);
      EXPECT_LT(s.start[i], 4.0f);
      EXPECT_GE(s.end[i], 92.0f);
      EXPECT_LT(s.end[i], 108.0f);
    }
  // The ring keeps four: a fifth stream replaces the oldest.
  for (int32_t i = 0; i < 5; ++i) CG_StartNearMissStream(i, MACHINE_GUN, start, end);
  EXPECT_EQ(CG_GetTimedSounds().nearMiss[0].entityNum, 3u);
  EXPECT_EQ(CG_GetTimedSounds().nearMiss[1].entityNum, 4u);
  EXPECT_EQ(CG_GetTimedSounds().nearMiss[2].entityNum, 1u);
}

TEST_F(FireSounds, ScriptParametersGivenUpsideDownAreOrdered) {
  // A negative spread and a negative shot count become 0, and the delays 90 and 10 trade places so
  // that the lower one is the minimum.
  GScr_SetNearMissShotStreamParams({-1.0f, 2.0f, 90, 10, -5, 2});
  const NearMissShotStreamParams p = GScr_GetNearMissShotStreamParams();
  EXPECT_EQ(p.startSpread, 0.0f);
  EXPECT_EQ(p.minDelay, 10);
  EXPECT_EQ(p.maxDelay, 90);
  EXPECT_EQ(p.minShots, 0);
  EXPECT_EQ(p.maxShots, 2);
}

// Adds the sound system's recorder to the fixture, since the delayed and cinematic queues play an
// alias list and do not go through the fire-sound hook.
class TimedQueues : public FireSounds {
 protected:
  void SetUp() override {
    FireSounds::SetUp();
    SND_StandInReset();
    SndTest_SetPickFirstAlias(true);
    SND_StandInRecorder().clear();
    SND_StandInRecorder().enable(true);
    SndTest_RecordRequests(true);
    // A list with a single alias, so there is just one sound that a play can choose.
    alias_.aliasName = "timed";
    list_.name = "timed_list";
    list_.head = &alias_;
    list_.count = 1;
  }
  void TearDown() override {
    SND_StandInRecorder().enable(false);
    SndTest_RecordRequests(false);
    SND_StandInRecorder().clear();
    SndTest_SetPickFirstAlias(false);
    FireSounds::TearDown();
  }
  static std::vector<std::string> plays() {
    // Drops the first argument and the space after it and keeps the rest to be compared as text.
    // Should a call have no space, find() gives npos, npos + 1 wraps to 0, and the whole text is
    // kept.
    std::vector<std::string> out;
    for (const StandInCall& c : SND_StandInRecorder().calls())
      if (c.name == "SND_PlaySoundAliasWithParams") out.push_back(c.args.substr(c.args.find(' ') + 1));
    return out;
  }
  SoundAlias alias_{};
  SoundAliasList list_{};
};

TEST_F(TimedQueues, DelayedSoundsPlayOnceWhenTheirTimeComesWithTheirScales) {
  const float at[3] = {1, 2, 3};
  ASSERT_TRUE(CG_QueueDelayedSound(100, 42, at, &list_, 0.5f, 2.0f));
  CG_UpdateTimedSoundsAt(99);
  EXPECT_TRUE(plays().empty());
  CG_UpdateTimedSoundsAt(100);
  // A second frame past the due time, to show that the sound left the queue when it played. In the
  // expected text the two scales come first, then entity 42 and the position.
  CG_UpdateTimedSoundsAt(200);
  EXPECT_EQ(plays(), (std::vector<std::string>{"0.5 2 42 1 2 3 0 0"}));
  // Sixteen wait at most.
  for (int32_t i = 0; i < CG_DELAYED_SOUNDS; ++i) EXPECT_TRUE(CG_QueueDelayedSound(1000, 1, at, &list_, 1, 1));
  EXPECT_FALSE(CG_QueueDelayedSound(1000, 1, at, &list_, 1, 1));
}

// Stand in for the cinematic player's state. They are globals so that the hooks, plain function
// pointers, can read them; the test sets g_cinematicPlaying back to false at its end.
bool g_cinematicPlaying = false;
uint32_t g_cinematicFrame = 0;

TEST_F(TimedQueues, CinematicSoundsFollowTheFrameAndGoWhenTheCinematicEnds) {
  static const CgCinematicHooks hooks{.stopPlayback = nullptr,
                                      .isPlaying = [] { return g_cinematicPlaying; },
                                      .currentFrame = [] { return g_cinematicFrame; },
                                      .startQueued = nullptr,
                                      .isFinished = nullptr,
                                      .isPending = nullptr,
                                      .drawFullscreen = nullptr,
                                      .drawLetterbox = nullptr};
  CG_SetCinematicHooks(&hooks);
  ASSERT_TRUE(CG_QueueCinematicSound(10, 5, &list_));
  ASSERT_TRUE(CG_QueueCinematicSound(20, 5, &list_));
  EXPECT_FALSE(CG_QueueCinematicSound(30, 5, nullptr));
  g_cinematicPlaying = true;
  g_cinematicFrame = 9;
  CG_UpdateTimedSoundsAt(10);
  EXPECT_TRUE(plays().empty());
  // Frame 10 itself is skipped: a sound is due once the current frame has reached or passed its
  // own, since the game's frames need not hit every cinematic frame.
  g_cinematicFrame = 12;
  CG_UpdateTimedSoundsAt(20);
  EXPECT_EQ(plays().size(), 1u);
  EXPECT_EQ(CG_GetTimedSounds().cinematicSeen, 1);
  // The cinematic ends before frame 20: that sound never plays.
  g_cinematicPlaying = false;
  CG_UpdateTimedSoundsAt(30);
  EXPECT_EQ(CG_GetTimedSounds().cinematicSeen, 0);
  for (const CgCinematicSound& c : CG_GetTimedSounds().cinematic) EXPECT_EQ(c.used, 0);
  // A new cinematic already past frame 20 would play the second sound if it were still queued; the
  // count staying at 1 shows that the queue was emptied when the first one ended.
  g_cinematicPlaying = true;
  g_cinematicFrame = 100;
  CG_UpdateTimedSoundsAt(40);
  EXPECT_EQ(plays().size(), 1u);
  g_cinematicPlaying = false;
}

}  // namespace
