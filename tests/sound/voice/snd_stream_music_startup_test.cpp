// The test level's streamed music through the engine's real start-up with
// the capture device: on "map test_level", "test_music" (a looping 2D alias
// streamed from the level's stream pack) reaches the device as the pack's
// decoded samples from its first audible period on, times the gain of the
// chain (rising from silence in the first period); once it is no longer asked for it fades to silence within ten
// periods; "quit" ends the stream, mix and decode threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "capture_reader.h"
#include "core/commands/cmd.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "platform/shim/audio/audio.h"
#include "platform/shim/win32/clock.h"
#include "platform/win/sys_threads.h"
#include "q7sp/frame.h"
#include "q7sp/test_engine.h"
#include "snd_flac_fixture.h"
#include "sound/frontend/snd_voice.h"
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

// One 50-ms frame, the loop asked for again while `playing` (loops live while
// they are re-requested).
void frame(const SoundAlias* loop) {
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

TEST(SoundStreamMusicStartup, TheLevelsMusicStreamsFromItsPackAndFadesOut) {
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
    // The level's main plays its beeps on the player as the level spawns:
    // they end before the music starts, so that the device carries the
    // music alone.
    const auto levelSoundsPlay = [] {
      for (int32_t v = 0; v < SND_VOICE_COUNT; ++v)
        if (!SND_IsVoiceFree(v)) return true;
      return false;
    };
    for (int i = 0; i < 100 && levelSoundsPlay(); ++i) frame(nullptr);
    ASSERT_FALSE(levelSoundsPlay()) << "the level's own sounds ended";
    // A voice the front end let go may still be in the mix for its last
    // periods (a slow machine's mix thread runs behind): the device's
    // latest period is silent before the music starts.
    const auto deviceWentSilent = [] {
      const std::vector<ShimAudioCapturePeriod> log = ShimAudioCapture_TakeLog();
      if (log.empty()) return false;
      for (float s : log.back().samples)
        if (s != 0.0f) return false;
      return true;
    };
    bool silent = false;
    for (int i = 0; i < 100 && !silent; ++i) {
      frame(nullptr);
      silent = deviceWentSilent();
    }
    ASSERT_TRUE(silent) << "the level's own sounds left the device";
    ShimAudioCapture_TakeLog();
    for (int i = 0; i < 24; ++i) frame(music);
    std::vector<float> got;
    ASSERT_TRUE(SoundCapture_Join(ShimAudioCapture_TakeLog(), 2, &got));
    const std::vector<float> left = SoundCapture_Channel(got, 2, 0);

    // From the first sample heard on, the pack's decode times one gain (the
    // tone's first sample is 0: the device's first non-zero sample is the
    // decode's first non-zero one).
    const std::vector<int16_t> decoded = snd_flac_fixture::ReferenceDecode(TestLevel_MusicFlac());
    size_t first = 0, start = 0;
    while (first < left.size() && left[first] == 0.0f) ++first;
    while (start < decoded.size() && decoded[start] == 0) ++start;
    ASSERT_LT(first + 24000, left.size()) << "the music never reached the device";
    // A loaded machine may leave the decode thread a period behind: the
    // comparison ends at the first gap (a run of silence longer than the
    // tone's own zeros).
    size_t heard = 0;
    for (size_t zeros = 0; first + heard < left.size() && start + heard < decoded.size(); ++heard) {
      zeros = left[first + heard] == 0.0f ? zeros + 1 : 0;
      if (zeros > 4) {
        heard -= zeros - 1;
        break;
      }
    }
    ASSERT_GE(heard, 24000u) << "under half a second heard in one piece";
    // The level's own fades move the voice's gain (a changed gain ramps
    // over one mix period, whose bounds the device's periods do not show):
    // in windows of two cycles of the tone, every window whose gain held
    // carries the decode times that gain, the first one heard included.
    auto decodeTimesOneGain = [&](size_t from, size_t count, float slack) {
      size_t loudest = from;
      for (size_t i = from; i < from + count; ++i)
        if (std::abs(decoded[start + i]) > std::abs(decoded[start + loudest])) loudest = i;
      const float gain = left[first + loudest] / (decoded[start + loudest] / 32767.0f);
      if (!(gain > 0.05f)) return false;
      for (size_t i = from; i < from + count; ++i) {
        const float want = decoded[start + i] / 32767.0f * gain;
        if (std::fabs(left[first + i] - want) > 2e-3f + slack * std::fabs(want)) return false;
      }
      return true;
    };
    constexpr size_t WINDOW = 96;
    // The first samples heard may fall in a period whose gain ramps up
    // from silence (how far the ramp has gone depends on where the start
    // lands in the mix period): they carry the decode times a gain that
    // only rises, never above the full gain.
    const auto decodeUnderARisingGain = [&](size_t count) {
      float last = 0.0f;
      for (size_t i = 0; i < count; ++i) {
        const float source = decoded[start + i] / 32767.0f;
        if (std::fabs(source) < 0.05f) {  // too small to read a gain from
          if (std::fabs(left[first + i]) > 1.05f * std::fabs(source) + 2e-3f) return false;
          continue;
        }
        const float gain = left[first + i] / source;
        if (!(gain > -1e-3f && gain <= 1.05f && gain >= last - 2e-3f)) return false;
        last = std::max(last, gain);
      }
      return last > 0.0f;
    };
    EXPECT_TRUE(decodeUnderARisingGain(WINDOW)) << "the first samples heard";
    size_t held = 0, windows = 0;
    for (size_t from = 0; from + WINDOW <= heard; from += WINDOW, ++windows)
      held += decodeTimesOneGain(from, WINDOW, 0.0f) ? 1 : 0;
    EXPECT_GE(held * 10, windows * 8) << held << " of " << windows << " windows carry the decode";

    // No longer asked for, the loop stops: silent within ten periods of
    // the frame that stopped it.
    ShimAudioCapture_TakeLog();
    for (int i = 0; i < 4; ++i) frame(nullptr);
    const std::vector<ShimAudioCapturePeriod> after = ShimAudioCapture_TakeLog();
    ASSERT_GT(after.size(), 11u);
    for (size_t p = 11; p < after.size(); ++p)
      for (float s : after[p].samples) ASSERT_EQ(s, 0.0f) << "period " << p << " after the stop";
  });
  for (int32_t context : {THREAD_CONTEXT_STREAM, THREAD_CONTEXT_SOUND_MIX, THREAD_CONTEXT_SOUND_DECODE})
    EXPECT_EQ(Sys_GetThreadHandle(context), nullptr) << "thread context " << context << " outlived quit";
  ShimAudioCapture_Uninstall();
}

}  // namespace
