// The test level's own music through the engine's real start-up with the
// capture device: on "map test_level" the level script plays "test_music"
// (PlayMusic, the music slot of the sound front end) when asked through
// its dvar; the device receives the pack's decoded samples times one gain
// from the first period heard on, with no re-request of the loop; the
// script's StopMusic brings silence within ten periods; "test_loop", the
// level's short looping stream, plays from the same pack.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "capture_reader.h"
#include "core/commands/cmd.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "platform/shim/audio/audio.h"
#include "platform/shim/win32/clock.h"
#include "q7sp/frame.h"
#include "q7sp/test_engine.h"
#include "snd_flac_fixture.h"
#include "sound/frontend/snd_music.h"
#include "sound/output/snd_output.h"
#include "sound/snd_public.h"
#include "test_level_content.h"

namespace {

bool waitForPeriods(uint32_t periods) {
  const uint32_t start = SND_GetMixPeriodCount();
  for (int i = 0; i < 300; ++i) {
    if (SND_GetMixPeriodCount() - start >= periods) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// One 50-ms frame; the music is never asked for again by the test.
void frame(const SoundAlias* loop = nullptr) {
  if (SND_GetLevelFade()->value < 1.0f) SND_FadeLevelSounds(1.0f, 0);
  if (loop) {
    const float at[3] = {0.0f, 0.0f, 0.0f};
    SND_PlaySoundAliasAtOrigin(loop, SND_ID_WORLD, at, 0, 1, 0);
  }
  ShimClock_AdvanceMs(50);
  Com_Frame();
  EXPECT_FALSE(Com_IsHandlingError()) << Com_GetErrorText();
  waitForPeriods(5);
}

void ask(int32_t value) {
  const std::string text = std::string("set ") + TEST_LEVEL_PLAY_MUSIC_DVAR + " " + std::to_string(value) + "\n";
  Cbuf_ExecuteText(0, 0, text.c_str());
}

// The device's left channel from its first non-zero sample on against the
// decode from its first non-zero sample on: windows of two cycles of the
// tone whose gain held carry the decode times that gain, the first one
// included when asked (with the slack of a ramping period). Returns the
// samples heard in one piece.
size_t heardAsDecoded(const char* what, const std::vector<float>& left, const std::vector<int16_t>& decoded,
                      size_t window, bool fromTheFirstWindow) {
  SCOPED_TRACE(what);
  size_t first = 0, start = 0;
  while (first < left.size() && left[first] == 0.0f) ++first;
  while (start < decoded.size() && decoded[start] == 0) ++start;
  if (first + 4 * window >= left.size()) {
    ADD_FAILURE() << "nothing reached the device";
    return 0;
  }
  size_t heard = 0;
  for (size_t zeros = 0; first + heard < left.size(); ++heard) {
    zeros = left[first + heard] == 0.0f ? zeros + 1 : 0;
    if (zeros > 4) {
      heard -= zeros - 1;
      break;
    }
  }
  // A looping sound goes on past its decode: compare within one pass.
  const size_t span = std::min(heard, decoded.size() - start);
  auto oneGain = [&](size_t from, float slack) {
    size_t loudest = from;
    for (size_t i = from; i < from + window; ++i)
      if (std::abs(decoded[start + i]) > std::abs(decoded[start + loudest])) loudest = i;
    const float gain = left[first + loudest] / (decoded[start + loudest] / 32767.0f);
    if (!(gain > 0.05f)) return false;
    for (size_t i = from; i < from + window; ++i) {
      const float want = decoded[start + i] / 32767.0f * gain;
      if (std::fabs(left[first + i] - want) > 2e-3f + slack * std::fabs(want)) return false;
    }
    return true;
  };
  if (fromTheFirstWindow) {
    EXPECT_TRUE(oneGain(0, 0.05f)) << "the first samples heard";
  }
  size_t held = 0, windows = 0;
  for (size_t from = 0; from + window <= span; from += window, ++windows) held += oneGain(from, 0.0f) ? 1 : 0;
  EXPECT_GE(held * 10, windows * 8) << held << " of " << windows << " windows carry the decode";
  return heard;
}

TEST(SoundLevelMusicStartup, TheLevelScriptPlaysItsMusicFromThePackAndStopsIt) {
  ShimAudioCaptureScript script = ShimAudioCapture_DefaultScript();
  script.rate = 48000;
  script.channels = 2;
  script.bitsPerSample = 32;
  script.isFloat = true;
  script.logLimit = 100000;
  ShimAudioCapture_Install(script);

  TestRunInStartedEngine([](const TestInstallFolder&) {
    Cbuf_ExecuteText(0, 0, "map test_level\n");
    ASSERT_TRUE(Dvar_GetBoolByName("sv_running")) << Com_GetErrorText();
    const SoundAlias* music = SND_PickSoundAliasByName(TEST_LEVEL_MUSIC, 0);
    ASSERT_NE(music, nullptr);
    for (int i = 0; i < 4; ++i) frame();
    EXPECT_FALSE(SND_IsMusicPlaying(music)) << "the level waits to be asked";

    ShimAudioCapture_TakeLog();
    ask(1);
    int waited = 0;
    for (; waited < 40 && !SND_IsMusicPlaying(music); ++waited) frame();
    ASSERT_TRUE(SND_IsMusicPlaying(music)) << "the script never played the music";
    EXPECT_STREQ(Dvar_GetStringByName(TEST_LEVEL_PLAY_MUSIC_DVAR), "0");
    for (int i = 0; i < 24; ++i) frame();
    EXPECT_TRUE(SND_IsMusicPlaying(music)) << "the music slot keeps its loop without re-requests";
    std::vector<float> got;
    ASSERT_TRUE(SoundCapture_Join(ShimAudioCapture_TakeLog(), 2, &got));
    const std::vector<int16_t> decoded = snd_flac_fixture::ReferenceDecode(TestLevel_MusicFlac());
    EXPECT_GE(heardAsDecoded("music", SoundCapture_Channel(got, 2, 0), decoded, 96, true), 24000u)
        << "under half a second heard in one piece";

    // The script's StopMusic: silent within ten periods of the frame that
    // stopped it.
    ask(2);
    for (waited = 0; waited < 40 && SND_IsMusicPlaying(music); ++waited) frame();
    ASSERT_FALSE(SND_IsMusicPlaying(music)) << "the script never stopped the music";
    ShimAudioCapture_TakeLog();
    for (int i = 0; i < 4; ++i) frame();
    const std::vector<ShimAudioCapturePeriod> after = ShimAudioCapture_TakeLog();
    ASSERT_GT(after.size(), 11u);
    for (size_t p = 10; p < after.size(); ++p)
      for (float s : after[p].samples) ASSERT_EQ(s, 0.0f) << "period " << p << " after the stop";

    // The short looping stream: its decode heard, then again from the top
    // (a loop asked for again each frame fades in, so its first periods
    // ramp: the windows whose gain held carry the decode).
    const SoundAlias* loop = SND_PickSoundAliasByName(TEST_LEVEL_LOOP, 0);
    ASSERT_NE(loop, nullptr);
    ShimAudioCapture_TakeLog();
    for (int i = 0; i < 24; ++i) frame(loop);
    ASSERT_TRUE(SoundCapture_Join(ShimAudioCapture_TakeLog(), 2, &got));
    const std::vector<int16_t> loopDecoded = snd_flac_fixture::ReferenceDecode(TestLevel_LoopFlac());
    ASSERT_LT(TestLevel_LoopFlac().size(), 0x20000u);
    EXPECT_GT(heardAsDecoded("loop", SoundCapture_Channel(got, 2, 0), loopDecoded, 192, false), loopDecoded.size())
        << "the loop went on past its end";
  });
  ShimAudioCapture_Uninstall();
}

}  // namespace
