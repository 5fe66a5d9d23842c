// The sound stand-in as the client side drives it: a play with its subtitle
// and completion notice, the settings with stated rules, and the two
// speaker-direction tables.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/win/sys_threads.h"
#include "sound/frontend/snd_focus_zoom.h"
#include "sound/snd_public.h"
#include "sound/snd_standin.h"
#include "sound/snd_test_requests.h"

namespace {

// The voiceNotice lambda captures nothing, so its "owner:index" texts land here; SetUp empties the
// list because it outlives each test.
std::vector<std::string> g_notices;

class SoundClientStandIn : public ::testing::Test {
 protected:
  // The recorder is cleared before it is switched on, since the first test compares its whole list
  // of lines.
  void SetUp() override {
    Sys_InitCriticalSections();
    SND_StandInResetClientState();
    SND_StandInRecorder().clear();
    SND_StandInRecorder().enable(true);
    SndTest_RecordRequests(true);
    g_notices.clear();
  }
  // The first test registers the address of a hooks object local to its body, so the hooks are
  // taken out before the front end shuts down.
  void TearDown() override {
    SND_SetClientGameHooks(nullptr);
    SND_ShutdownFrontEnd();
    SND_StandInRecorder().enable(false);
    SndTest_RecordRequests(false);
  }
};

TEST_F(SoundClientStandIn, APlayWithASubtitleGivesNoVoiceAndTheNoticeComesAtOnce) {
  SndClientGameHooks hooks{};
  hooks.voiceNotice = [](int32_t owner, int32_t index, bool, int32_t) {
    g_notices.push_back(std::to_string(owner) + ":" + std::to_string(index));
  };
  SND_SetClientGameHooks(&hooks);

  const float origin[3] = {10, 20, 30};
  // No alias is picked, so the play below gets a null alias; the call still leaves its line in the
  // recorder.
  EXPECT_EQ(SND_PickSoundAliasByName("dialog_intro", 0), nullptr);
  const int32_t voice = SND_PlaySoundAliasWithParams(nullptr, 0.5f, 1.0f, 0, origin, 0, 1);
  EXPECT_EQ(voice, SND_NO_VOICE);
  SND_ShowSubtitleForVoice(voice, 0, 1, 17, false, 0);  // a subtitle: nothing to notify
  SND_ShowSubtitleForVoice(voice, 0, 0, 17, true, 0);   // the notice: at once, no voice plays
  // This is recorded as a SND_ShowSubtitleForVoice line with owner 3, index 4 and the notice flag
  // set, the last such line in the wanted list.
  SND_NotifyWhenVoiceEnds(voice, 3, 0, 4);
  // The notice for 0:17 has already been given, so none is left waiting.
  EXPECT_FALSE(SND_HasVoiceNotify(0, 17));
  // Starting from 99 shows that the call itself writes the 0.
  int32_t length = 99;
  EXPECT_TRUE(SND_GetLengthMs(voice, &length)) << "no sound: a length of 0";
  EXPECT_EQ(length, 0);

  // The order is that of the calls. A null alias prints as (nil), an origin as its three numbers
  // and no voice as -1; the hook and SND_HasVoiceNotify calls leave no line.
  const std::vector<std::string> want = {
      "SND_PickSoundAliasByName dialog_intro 0",
      "SND_PlaySoundAliasWithParams (nil) 0.5 1 0 10 20 30 0 1",
      "SND_ShowSubtitleForVoice -1 0 1 17 0 0",
      "SND_ShowSubtitleForVoice -1 0 0 17 1 0",
      "SND_ShowSubtitleForVoice -1 3 0 4 1 0",
      "SND_GetLengthMs -1",
  };
  EXPECT_EQ(SND_StandInRecorder().lines(), want);
  EXPECT_EQ(g_notices, (std::vector<std::string>{"0:17", "3:4"}));
}

TEST_F(SoundClientStandIn, TheSpeakerTablesHoldTheirStatedDirections) {
  // The last four rows hold the same four axis directions as the first four, in another order.
  const float eight[8][2] = {{1, 0}, {0, -1}, {0, 1}, {-1, 0}, {0, 1}, {1, 0}, {-1, 0}, {0, -1}};
  for (int i = 0; i < 8; ++i) {
    EXPECT_NEAR(SND_SpeakerDirections[i][0], eight[i][0], 1e-6f) << i;
    EXPECT_NEAR(SND_SpeakerDirections[i][1], eight[i][1], 1e-6f) << i;
    EXPECT_EQ(SND_SpeakerDirections[i][2], 0.0f) << i;
  }
  // h is about 0.7071, so h * h + h * h = 1 and each diagonal has unit length.
  const float h = std::sqrt(0.5f);
  const float four[4][2] = {{h, h}, {h, -h}, {-h, h}, {-h, -h}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(SND_QuadSpeakerDirections[i][0], four[i][0], 1e-6f) << i;
    EXPECT_NEAR(SND_QuadSpeakerDirections[i][1], four[i][1], 1e-6f) << i;
    EXPECT_EQ(SND_QuadSpeakerDirections[i][2], 0.0f) << i;
  }
}

TEST_F(SoundClientStandIn, SettingsWithRulesAreClampedAndKept) {
  const float pi = 3.14159265f;
  struct Zoom {
    // Zoom is held between 0.01 and 100: 0 rises to 0.01 and 1000 falls to 100. NAN compares false
    // with any number, yet must still end at the lower limit.
    float in, out;
  } zooms[] = {{0.5f, 0.5f}, {0.0f, 0.01f}, {1000.0f, 100.0f}, {NAN, 0.01f}};
  for (const Zoom& z : zooms) {
    SND_EnableZoom(0, z.in, 100);
    // The update's 101 is one more than the 100 given to the enable, and the lens then reads the
    // full value.
    SND_UpdateFocusZoom(101);
    EXPECT_FLOAT_EQ(SND_GetListenerLens(0).zoom, z.out) << z.in;
  }
  SND_DisableZoom(0, 100);
  SND_UpdateFocusZoom(101);
  EXPECT_EQ(SND_GetListenerLens(0).zoom, 1.0f);
  // Angles go in as degrees and come out as radians: 90 gives pi / 2, 400 is held at 180 and gives
  // pi, and the level 2 is held at 1.
  SND_EnableFocus(0, 90.0f, 400.0f, 2.0f, 0);
  SND_UpdateFocusZoom(2);
  // The lens is a copy, so it has to be fetched again after each update.
  SndListenerLens lens = SND_GetListenerLens(0);
  EXPECT_NEAR(lens.focusInner, pi / 2, 1e-5f);
  EXPECT_NEAR(lens.focusOuter, pi, 1e-5f);
  EXPECT_EQ(lens.focusLevel, 1.0f);
  // The lower limits: an inner angle of -10 and a level of -1 both become 0.
  SND_EnableFocus(0, -10.0f, 10.0f, -1.0f, 0);
  SND_UpdateFocusZoom(2);
  lens = SND_GetListenerLens(0);
  EXPECT_EQ(lens.focusInner, 0.0f);
  EXPECT_EQ(lens.focusLevel, 0.0f);
  // With focus off the inner angle opens to pi and the level returns to 1.
  SND_DisableFocus(0, 0);
  SND_UpdateFocusZoom(2);
  lens = SND_GetListenerLens(0);
  EXPECT_NEAR(lens.focusInner, pi, 1e-5f);
  EXPECT_EQ(lens.focusLevel, 1.0f);

  SND_SetBusTimescale(3, 0.25f);
  SND_SetBusTimescale(SND_BUS_COUNT, 0.25f);  // no such bus
  EXPECT_EQ(SND_GetBusTimescale(3), 0.25f);
  SND_ResetBusTimescales();
  EXPECT_EQ(SND_GetBusTimescale(3), 1.0f);

  const float origin[3] = {1, 2, 3};
  for (int i = 0; i < SND_SPEED_SOUND_QUEUE + 5; ++i) SND_QueueSpeedSound(nullptr, origin, 1.0f, 1.0f);
  EXPECT_EQ(SND_StandInSpeedSounds().size(), static_cast<size_t>(SND_SPEED_SOUND_QUEUE)) << "a full queue drops";
}

TEST_F(SoundClientStandIn, TheFramesEffectSoundsAreTheNearestToTheListenerInOrder) {
  // The listener stands away from the world origin, so distances measured from the origin would
  // fail: request 0 must give 0, not 10000.
  const float listener[3] = {100, 0, 0};
  SND_StartForTest();
  SND_SetListener(0, 0, listener, nullptr, nullptr);
  // 40 requests 10 units apart, in a scrambled order.
  for (int i = 0; i < 40; ++i) {
    // 7 and 40 share no factor, so k takes each value from 0 to 39 once: 0, 7, 14, 21, 28, 35, 2
    // and so on.
    const int k = (i * 7) % 40;
    const float origin[3] = {100.0f + 10.0f * static_cast<float>(k), 0, 0};
    SND_AddEffectSound(nullptr, k, origin);
  }
  const std::vector<SndEffectSoundRequest> kept = SND_StandInEffectSounds();
  ASSERT_EQ(kept.size(), static_cast<size_t>(SND_MAX_EFFECT_SOUNDS));
  // Request k lies 10 * k units away, so k = 3 gives a squared distance of 900; requests 32 to 39
  // are the ones left out.
  for (int k = 0; k < SND_MAX_EFFECT_SOUNDS; ++k) {
    EXPECT_EQ(kept[static_cast<size_t>(k)].entityNum, k) << "the nearest 32, nearest first";
    EXPECT_FLOAT_EQ(kept[static_cast<size_t>(k)].distanceSq, 100.0f * static_cast<float>(k * k));
  }
  SND_Update();
  EXPECT_TRUE(SND_StandInEffectSounds().empty()) << "each frame plays the list and starts it anew";
  SND_Shutdown();
}

}  // namespace
