// The voice update: panning of positioned voices, the speaker matrices for
// two output channels, doppler, occlusion per entity and in world voices,
// reverb sends, speaker maps and the spatial helpers, the start delay and
// the end of a voice; what is published to the mixer.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <map>

#include "core/dvars/dvar.h"
#include "script/scr_stringlist.h"
#include "platform/win/sys_critsect.h"
#include "platform/win/sys_threads.h"
#include "snd_test_aliases.h"
#include "sound/frontend/snd_panning.h"
#include "sound/frontend/snd_spatial.h"
#include "sound/frontend/snd_speakermap.h"
#include "sound/mixer/snd_mix_voice_standin.h"
#include "sound/snd_public.h"

namespace {

constexpr float PI = 3.14159265358979323846f;

// The client game the tests stand in for: entities at set points facing a
// set yaw, a wall at x = 100 between y = -50 and y = 50 that every trace
// crossing it hits, and the listener's eye at the origin.
struct FakeClientGame {
  std::map<int32_t, std::array<float, 4>> entities;  // x, y, z, yaw (radians)
  std::map<int32_t, int32_t> types;
  int32_t traces = 0;
};
FakeClientGame g_cg;
SoundAliasList* g_next = nullptr;

void entityOriginAndAxis(int32_t, int32_t entity, float* origin, float (*axis)[3]) {
  auto it = g_cg.entities.find(entity);
  if (it == g_cg.entities.end()) return;
  for (int i = 0; i < 3; ++i) origin[i] = it->second[i];
  const float yaw = it->second[3];
  const float a[3][3] = {{std::cos(yaw), std::sin(yaw), 0}, {-std::sin(yaw), std::cos(yaw), 0}, {0, 0, 1}};
  std::memcpy(axis, a, sizeof(a));
}

bool wallTrace(int32_t, const float* start, const float* end, int32_t, uint32_t, bool) {
  ++g_cg.traces;
  if ((start[0] - 100.0f) * (end[0] - 100.0f) >= 0.0f) return false;
  const float t = (100.0f - start[0]) / (end[0] - start[0]);
  const float y = start[1] + (end[1] - start[1]) * t;
  return y > -50.0f && y < 50.0f;
}

bool eye(int32_t, float* out) {
  out[0] = out[1] = out[2] = 0.0f;
  out[2] -= 10.0f;  // the trace's raise of 10 puts the point level with the eye
  return true;
}

int32_t entityType(int32_t, int32_t entity) {
  auto it = g_cg.types.find(entity);
  return it == g_cg.types.end() ? 0 : it->second;
}

SndClientGameHooks fakeHooks() {
  SndClientGameHooks h{};
  h.entityOriginAndAxis = entityOriginAndAxis;
  h.occlusionBlocked = wallTrace;
  h.occlusionStart = eye;
  h.entityType = entityType;
  return h;
}

class SoundSpatial : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Sys_InitCriticalSections();
    Sys_InitMainThread();
    if (!ScrString_IsInitialized()) ScrString_Init();
    if (!Dvar_IsInitialized()) Dvar_Init();
  }
  void SetUp() override {
    g_cg = FakeClientGame{};
    hooks_ = fakeHooks();
    SND_SetClientGameHooks(&hooks_);
    SND_StartFrontEndForTest();
    SND_RegisterSpatialDvars();
    for (const char* name : {"snd_dopplerEnable", "snd_occlusionEnabled", "snd_enableReverb"})
      Dvar_SetBoolByName(name, true);
    Dvar_SetBoolByName("snd_useOldPanning", false);
    SND_LoadVolModGroupTable("default,1\n", "test");
    SND_StandInClearMixVoices();
    SND_SetSoundTime(1000);
    const float at[3] = {0, 0, 0};
    const float axis[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    SND_SetListener(0, 0, at, axis, nullptr);
  }
  void TearDown() override {
    SND_ShutdownFrontEnd();
    SND_SetClientGameHooks(nullptr);
    SND_StandInClearMixVoices();
  }
  // A 3D voice of the alias on the entity (placed at x, y); its slot.
  int32_t play3d(const SoundAlias* a, int32_t entity, float x, float y) {
    g_cg.entities[entity] = {x, y, 0.0f, 0.0f};
    const float origin[3] = {x, y, 0.0f};
    int32_t slot = -1;
    SndPlayRequest r{};
    r.alias = r.alias2 = a;
    r.volumeScale = r.pitchScale = r.timescaleScale = 1.0f;
    r.entityNum = entity;
    std::memcpy(r.origin, origin, sizeof(origin));
    EXPECT_GE(SND_PlaySoundAliasRequest(&r, &slot, 0, 0), 0);
    SND_UpdateNewVoices();
    return slot;
  }
  static void frame(int32_t ms) {
    SND_SetSoundTime(SND_GetSoundTime() + static_cast<uint32_t>(ms));
    SND_UpdateVoiceFrame(ms, false);
  }
  SndClientGameHooks hooks_{};
  SndTestAliases aliases;
};

TEST_F(SoundSpatial, AVoiceToTheRightIsLoudestOnFrontRightAndSurroundRightAndFallsOffWithDistance) {
  Dvar_SetBoolByName("snd_useOldPanning", true);
  SoundAlias* a = aliases.make("right", 1, 0)->head;
  a->smartpanAttenuation3d = 1.0f;
  a->distMax = 1000.0f;
  const int32_t slot = play3d(a, 7, 0.0f, -200.0f);
  ASSERT_GE(slot, SND_VOICES_3D_FIRST);
  frame(10);
  const SndMixVoiceParams* p = SND_GetVoiceMixParams(slot);
  // Two output channels: front right and surround right fold into the right.
  EXPECT_GT(p->dryGains[1], 0.0f);
  EXPECT_FLOAT_EQ(p->dryGains[0], 0.0f);
  const SoundVoice* v = SND_GetVoice(slot);
  EXPECT_NEAR(v->falloff, 1.0f - 200.0f / 1000.0f, 1e-5f) << "linear without a falloff curve";
  // Half-way out: half the level.
  g_cg.entities[7] = {0.0f, -500.0f, 0.0f, 0.0f};
  frame(10);
  EXPECT_NEAR(v->falloff, 0.5f, 1e-5f);
  EXPECT_NEAR(SND_GetVoiceLevel(slot), 0.5f * v->volumeNoFade, 1e-5f);
  // The six gains before the fold (six output channels are the mixer's):
  // the angle pan puts the voice between front right and surround right.
  float gains[12] = {};
  SND_PanByAngle(PI / 2.0f, 1.0f, gains);
  EXPECT_NEAR(gains[SND_SPEAKER_FRONT_RIGHT], gains[SND_SPEAKER_SURROUND_RIGHT], 1e-6f);
}

TEST_F(SoundSpatial, TwoOutputChannelsTakeTheCentreAtPoint707) {
  SoundAlias* a = aliases.make("ahead", 1, 0)->head;
  a->smartpanAttenuation3d = 1.0f;
  a->centerPercentage = 1.0f;
  a->flags |= SND_FLAG_OLD_PANNING | SND_FLAG_FULL_DRY;
  a->distMax = 1e6f;
  const int32_t slot = play3d(a, 7, 10.0f, 0.0f);
  frame(10);
  const SoundVoice* v = SND_GetVoice(slot);
  const SndMixVoiceParams* p = SND_GetVoiceMixParams(slot);
  const float g = v->falloff * v->smartpanLevel * v->focus;
  EXPECT_NEAR(p->dryGains[0], 0.707f * g * v->mixVolume, 1e-5f);
  EXPECT_NEAR(p->dryGains[1], 0.707f * g * v->mixVolume, 1e-5f);
  // Direct: a centre-only set at volume 1 and dry 1 (a filled mono slot).
  SND_SetVoiceMixVolume(slot, 1.0f);
  const float centre[12] = {0, 0, 1, 0, 0, 0};
  SND_SetVoiceSpeakerLevels(slot, centre, 1.0f, 1.0f, 0.5f, 0.5f);
  EXPECT_FLOAT_EQ(p->dryGains[0], 0.707f);
  EXPECT_FLOAT_EQ(p->dryGains[1], 0.707f);
  EXPECT_FLOAT_EQ(p->sendGains[SND_SPEAKER_CENTER], 0.5f) << "the send is unfolded";
}

TEST_F(SoundSpatial, DopplerOfASourceRecedingAtTheSpeedOfSoundIsRemappedClampedAndSmoothed) {
  DopplerPreset preset{"test", 1000.0f, 0.0f, 0.1f, 4.0f, 6.0f, {}};
  SoundAlias* a = aliases.make("car", 1, 0)->head;
  a->distMax = 1e9f;
  a->smartpanAttenuation3d = 1.0f;
  a->dopplerEnabled = 1;
  a->dopplerPreset = &preset;
  const int32_t slot = play3d(a, 9, 100.0f, 0.0f);
  SoundVoice* v = SND_GetVoice(slot);
  SND_UpdateDoppler(100);  // the first call only arms
  EXPECT_FLOAT_EQ(v->dopplerFactor, 1.0f);
  // 100 ms at 1000 units a second: 100 units away from the listener.
  g_cg.entities[9] = {200.0f, 0.0f, 0.0f, 0.0f};
  SND_UpdateDoppler(100);
  // a = c, b = 2c: ratio 1/2, remapped to t * min + 1 - t with t = 0.5 / 3.
  const float t = 0.5f / 3.0f;
  const float ratio = t * 0.1f + (1.0f - t);
  float want = (6.0f * 1.0f + ratio) / 7.0f;
  EXPECT_NEAR(v->dopplerFactor, want, 1e-5f);
  g_cg.entities[9] = {300.0f, 0.0f, 0.0f, 0.0f};
  SND_UpdateDoppler(100);
  want = (6.0f * want + ratio) / 7.0f;
  EXPECT_NEAR(v->dopplerFactor, want, 1e-5f) << "approaches the ratio by the smoothing weight";
  // Coming back faster than sound: the ratio is clamped to the maximum.
  preset.smoothing = 1.0f;
  g_cg.entities[9] = {100.0f, 0.0f, 0.0f, 0.0f};
  SND_UpdateDoppler(100);
  EXPECT_NEAR(v->dopplerFactor, (want + 4.0f) / 2.0f, 1e-5f);
  // The pitch handed over carries the factor.
  frame(0);
  EXPECT_NEAR(SND_GetVoiceMixParams(slot)->pitch, v->dopplerFactor, 1e-5f);
  // Off: every factor back to 1.
  Dvar_SetBoolByName("snd_dopplerEnable", false);
  SND_UpdateDoppler(100);
  EXPECT_FLOAT_EQ(v->dopplerFactor, 1.0f);
}

TEST_F(SoundSpatial, OcclusionRisesOverTheLerpTimeAndEntitiesShareOneRecordWhileWorldVoicesKeepTheirOwn) {
  SoundAlias* a = aliases.make("hum", 1, SND_FLAG_LOOPING)->head;
  a->distMax = 1e6f;
  a->smartpanAttenuation3d = 1.0f;
  // Entity 5 behind the wall; two voices of it share one record.
  const int32_t s1 = play3d(a, 5, 200.0f, 0.0f);
  SoundAlias* b = aliases.make("hum2", 1, SND_FLAG_LOOPING)->head;
  const char* name = b->aliasName;
  *b = *a;
  b->aliasName = name;
  const int32_t s2 = play3d(b, 5, 200.0f, 0.0f);
  EXPECT_NE(s1, s2);
  // The first trace snaps: occluded at once.
  EXPECT_FLOAT_EQ(SND_GetVoiceOcclusion(s1), 1.0f);
  EXPECT_FLOAT_EQ(SND_GetVoiceOcclusion(s2), 1.0f);
  EXPECT_EQ(SND_GetOcclusionRecord(5), SND_GetOcclusionRecord(5));
  // Out from behind the wall: the next trace (after the delay) clears it over
  // the lerp time, once per frame for both voices.
  g_cg.entities[5] = {200.0f, 300.0f, 0.0f, 0.0f};
  for (int i = 0; i < 16; ++i) frame(10);  // past the 150 ms delay
  const float partway = SND_GetVoiceOcclusion(s1);
  EXPECT_LT(partway, 1.0f);
  EXPECT_GT(partway, 0.0f);
  EXPECT_FLOAT_EQ(SND_GetVoiceOcclusion(s2), partway);
  // 500 ms of fade; the frames that trace again (every 150 ms) hold it.
  for (int i = 0; i < 54; ++i) frame(10);
  EXPECT_FLOAT_EQ(SND_GetVoiceOcclusion(s1), 0.0f);
  EXPECT_FALSE(SND_IsVoiceOccluded(s1));

  // World voices (entity 3998): each keeps its own value.
  const float behind[3] = {200.0f, 0.0f, 0.0f};
  const float open[3] = {200.0f, 300.0f, 0.0f};
  int32_t w1 = -1, w2 = -1;
  for (auto [origin, slot] : {std::pair{behind, &w1}, std::pair{open, &w2}}) {
    SndPlayRequest r{};
    r.alias = r.alias2 = slot == &w1 ? a : b;
    r.volumeScale = r.pitchScale = r.timescaleScale = 1.0f;
    r.entityNum = SND_ID_WORLD;
    std::memcpy(r.origin, origin, sizeof(r.origin));
    SND_PlaySoundAliasRequest(&r, slot, 0, 0);
  }
  ASSERT_GE(w1, 0);
  ASSERT_GE(w2, 0);
  SND_UpdateNewVoices();
  EXPECT_FLOAT_EQ(SND_GetVoiceOcclusion(w1), 1.0f);
  EXPECT_FLOAT_EQ(SND_GetVoiceOcclusion(w2), 0.0f);
  // The occlusion weight reaches the mixer.
  frame(10);
  EXPECT_FLOAT_EQ(SND_GetVoiceMixParams(w1)->eq.stageWeight[0], 1.0f) << "the occlusion stage";

  // An entity type that does not block sound is never occluded.
  g_cg.types[6] = 7;
  const int32_t s3 = play3d(b, 6, 200.0f, 0.0f);
  EXPECT_FLOAT_EQ(SND_GetVoiceOcclusion(s3), 0.0f);
  // Occlusion off: an occluded voice fades out of it.
  Dvar_SetBoolByName("snd_occlusionEnabled", false);
  for (int i = 0; i < 60; ++i) frame(10);
  EXPECT_FLOAT_EQ(SND_GetVoiceOcclusion(w1), 0.0f);
}

TEST_F(SoundSpatial, ReverbSendFollowsItsCurveUnlessTheCurveIsADefault) {
  SndCurve curve{};
  curve.knotCount = 2;
  curve.knots[0][0] = 0.0f;
  curve.knots[0][1] = 0.25f;
  curve.knots[1][0] = 1.0f;
  curve.knots[1][1] = 0.25f;
  SoundAlias* a = aliases.make("wet", 1, SND_FLAG_LOOPING)->head;
  a->flags |= SND_FLAG_OLD_PANNING;
  a->distMax = 1e6f;
  a->smartpanAttenuation3d = 1.0f;
  a->reverbSendCurve = reinterpret_cast<ReverbSendCurve*>(&curve);
  SND_SetEnvironmentLevels(1.0f, 0.8f);
  const int32_t slot = play3d(a, 4, 10.0f, 0.0f);
  struct Case {
    uint8_t isDefault;
    bool reverb;
    float want;
  } cases[] = {{0, true, 0.8f * 0.25f}, {1, true, 0.8f}, {0, false, 0.0f}};
  for (const Case& c : cases) {
    curve.isDefault = c.isDefault;
    Dvar_SetBoolByName("snd_enableReverb", c.reverb);
    frame(10);
    float dry = 0, wet = 0;
    SND_GetVoiceDryWet(slot, 0.5f, true, &dry, &wet);
    EXPECT_NEAR(wet, c.want, 1e-6f) << int(c.isDefault) << c.reverb;
    const SoundVoice* v = SND_GetVoice(slot);
    const float g = v->falloff * v->smartpanLevel * v->focus;
    EXPECT_NEAR(SND_GetVoiceMixParams(slot)->sendGains[SND_SPEAKER_CENTER], g * v->mixVolume * c.want, 1e-5f);
  }
}

TEST_F(SoundSpatial, TheStartDelayHoldsTheMixerParametersAndAFinishedVoicePlaysItsChain) {
  SoundAliasList* next = aliases.make("next", 1, SND_FLAG_2D);
  SndAliasListSource source{[](const char* name, uint32_t, bool* isDefault) -> SoundAliasList* {
    if (isDefault) *isDefault = false;
    return std::strcmp(name, "next") == 0 ? g_next : nullptr;
  }};
  g_next = next;
  const SndAliasListSource* saved = SND_GetAliasListSource();
  SND_SetAliasListSource(&source);
  SoundAlias* a = aliases.make("late", 1, SND_FLAG_2D)->head;
  a->startDelay = 50;
  a->chainAliasName = "next";
  const int32_t handle = SND_PlaySoundAliasAtOrigin(a, 1, nullptr, 0, 0, 0);
  const int32_t slot = SND_FindVoiceByHandle(handle);
  ASSERT_GE(slot, 0);
  EXPECT_FALSE(SND_MixVoiceHasParams(slot));
  frame(30);
  EXPECT_FALSE(SND_MixVoiceHasParams(slot));
  EXPECT_EQ(SND_GetVoice(slot)->startDelayLeft, 20);
  frame(30);
  EXPECT_TRUE(SND_MixVoiceHasParams(slot));
  EXPECT_EQ(SND_GetVoice(slot)->startDelayLeft, -1);
  SndMixVoiceParams taken{};
  EXPECT_TRUE(SND_TakeMixVoiceParams(slot, &taken));
  EXPECT_FALSE(SND_TakeMixVoiceParams(slot, &taken)) << "nothing new since";
  // A 2D voice without a map plays on the front pair.
  EXPECT_GT(taken.dryGains[0], 0.0f);
  EXPECT_GT(taken.dryGains[1], 0.0f);
  // The mixer voice finished: the chain alias takes over.
  SND_StandInSetMixVoiceFinished(slot, true);
  frame(10);
  bool chained = false;
  for (int32_t s = 0; s < SND_VOICES_2D_COUNT; ++s)
    chained |= SND_GetVoice(s)->alias == next->head;
  EXPECT_TRUE(chained);
  EXPECT_NE(SND_GetVoice(slot)->alias, a);
  // A mixer start that fails ends the voice as finished: its chain plays.
  SND_StandInSetMixVoiceStartFails(true);
  a->startDelay = 0;
  SND_StopSounds(0);
  EXPECT_EQ(SND_PlaySoundAliasAtOrigin(a, 1, nullptr, 0, 0, 0) > 0, true);
  SND_StandInSetMixVoiceStartFails(false);
  int32_t lates = 0;
  for (int32_t s = 0; s < SND_VOICE_COUNT; ++s) lates += SND_GetVoice(s)->alias == a;
  EXPECT_EQ(lates, 0);
  SND_SetAliasListSource(saved);
}

// ---- speaker maps and helpers ----

SndSpeakerMatrix matrixOf(std::initializer_list<SndSpeakerMapEntry> entries) {
  SndSpeakerMatrixEntries m{};
  for (const SndSpeakerMapEntry& e : entries) m.entries[m.count++] = e;
  SndSpeakerMatrix out;
  std::memcpy(&out, &m, sizeof(out));
  return out;
}

TEST_F(SoundSpatial, SpeakerMapGainsAreScaledSoTheLoudestIsOneOnlyWhenOneExceedsOne) {
  const SndSpeakerMatrix loud = matrixOf({{0, 2, {}, {1.5f, 0.5f}}, {1, 1, {}, {0.75f, 9.0f}}});
  SND_SetVoiceSpeakerMap(3, &loud, SND_SPEAKER_MAP_FIXED, false, 0.0f);
  float g[12];
  SND_GetSpeakerMapGains(3, g, 12);
  EXPECT_FLOAT_EQ(g[0], 1.0f);
  EXPECT_FLOAT_EQ(g[6], 0.5f / 1.5f);
  EXPECT_FLOAT_EQ(g[1], 0.75f / 1.5f);
  EXPECT_FLOAT_EQ(g[7], 0.0f) << "a one-channel entry leaves the second channel";
  const SndSpeakerMatrix quiet = matrixOf({{2, 1, {}, {0.5f, 0}}, {5, 2, {}, {0.25f, 1.0f}}});
  SND_SetVoiceSpeakerMap(3, &quiet, SND_SPEAKER_MAP_FIXED, false, 0.0f);
  SND_GetSpeakerMapGains(3, g, 12);
  EXPECT_FLOAT_EQ(g[2], 0.5f);
  EXPECT_FLOAT_EQ(g[5], 0.25f);
  EXPECT_FLOAT_EQ(g[11], 1.0f);
  // The override sets the fourth entry's gains.
  const SndSpeakerMatrix four = matrixOf({{0, 1, {}, {0.1f, 0}}, {1, 1, {}, {0.1f, 0}}, {2, 1, {}, {0.1f, 0}},
                                          {3, 2, {}, {0.1f, 0.1f}}});
  SND_SetVoiceSpeakerMap(3, &four, SND_SPEAKER_MAP_FIXED, true, 0.6f);
  SND_GetSpeakerMapGains(3, g, 12);
  EXPECT_FLOAT_EQ(g[3], 0.6f);
  EXPECT_FLOAT_EQ(g[9], 0.6f);
  // Blend: keep 0.25 of the panned gains, the map at max(0.5, 0.75).
  float mine[12];
  for (float& x : mine) x = 1.0f;
  SND_BlendSpeakerMapGains(3, 0.25f, 0.5f, mine, 12);
  EXPECT_FLOAT_EQ(mine[3], 0.25f + 0.6f * 0.75f);
  EXPECT_FLOAT_EQ(mine[4], 0.25f);
  // Keeping everything with no map weight changes nothing.
  SND_BlendSpeakerMapGains(3, 1.0f, 0.0f, mine, 12);
  EXPECT_FLOAT_EQ(mine[3], 0.25f + 0.6f * 0.75f);
}

TEST_F(SoundSpatial, EmitterAzimuthIsZeroFacingTheListenersWayAndPiFacingBack) {
  SoundAlias* a = aliases.make("turn", 1, SND_FLAG_LOOPING)->head;
  a->distMax = 1e6f;
  const int32_t slot = play3d(a, 8, 50.0f, 0.0f);
  const SndSpeakerMatrix front = matrixOf({{2, 1, {}, {1.0f, 0}}});
  SND_SetVoiceSpeakerMap(slot, &front, 2, false, 0.0f);
  struct Case {
    float yaw, want;
  } cases[] = {{0.0f, 0.0f}, {PI, PI}, {PI / 2.0f, -PI / 2.0f}};
  for (const Case& c : cases) {
    g_cg.entities[8][3] = c.yaw;
    const float az = SND_GetEmitterAzimuth(slot);
    if (c.want == PI)
      EXPECT_NEAR(std::fabs(az), PI, 1e-5f);
    else
      EXPECT_NEAR(az, c.want, 1e-5f) << c.yaw;
  }
  // Turned around, the centre entry pans to the back (between the surrounds).
  g_cg.entities[8][3] = PI;
  float g[12];
  SND_GetSpeakerMapGains(slot, g, 12);
  EXPECT_NEAR(g[SND_SPEAKER_SURROUND_LEFT], std::cos(PI / 4.0f), 1e-5f);
  EXPECT_NEAR(g[SND_SPEAKER_SURROUND_RIGHT], std::cos(PI / 4.0f), 1e-5f);
  EXPECT_NEAR(g[SND_SPEAKER_CENTER], 0.0f, 1e-5f);
  // No map: 0.
  SND_ClearVoiceSpeakerMap(slot);
  EXPECT_FLOAT_EQ(SND_GetEmitterAzimuth(slot), 0.0f);
}

TEST_F(SoundSpatial, DistanceBlendIsAStepWhenBothDistancesMeetAndARampOtherwise) {
  struct Case {
    float x, a, b, want;
  } cases[] = {{99.0f, 100, 100, 0}, {100.0f, 100, 100, 1}, {150.0f, 100, 100, 1}, {50.0f, 100, 200, 0},
               {150.0f, 100, 200, 0.5f}, {250.0f, 100, 200, 1}, {150.0f, 200, 100, 0.5f}, {50.0f, 200, 100, 1}};
  for (const Case& c : cases) {
    const float p[3] = {c.x, 0, 0};
    EXPECT_NEAR(SND_DistanceBlend(p, c.a, c.b), c.want, 1e-6f) << c.x << " " << c.a << " " << c.b;
  }
  EXPECT_FLOAT_EQ(SND_LerpToOne(0.25f, 0.2f), 0.8f);
  EXPECT_FLOAT_EQ(SND_LerpToOne(0.0f, 0.2f), 1.0f);
}

}  // namespace
