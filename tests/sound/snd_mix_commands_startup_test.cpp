// The client game's mix commands through the engine's real start-up with
// the capture device: the filter presets and mute levels read from the code
// zone's tables; on the test level the server's "addsubmix test_duck 0 1"
// halves the music on the device and "clearsubmix test_duck 500" brings it
// back; "painvisioneq 1" cuts the highs of a noise voice on the "default"
// bus by the preset's gain.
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
#include "script/scr_stringlist.h"
#include "server/sv_public.h"
#include "sound/frontend/snd_mute_device.h"
#include "sound/frontend/snd_submix.h"
#include "sound/mixer/snd_bus_filter.h"
#include "sound/output/snd_output.h"
#include "sound/snd_public.h"
#include "test_level_content.h"

namespace {

constexpr int32_t CHANNELS = 6;
constexpr double PI = 3.14159265358979323846;

const SoundAlias* g_loop;

bool waitForPeriods(uint32_t periods) {
  const uint32_t start = SND_GetMixPeriodCount();
  for (int i = 0; i < 300; ++i) {
    if (SND_GetMixPeriodCount() - start >= periods) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

std::vector<float> takeFrames() {
  std::vector<float> joined;
  for (const ShimAudioCapturePeriod& p : ShimAudioCapture_TakeLog())
    joined.insert(joined.end(), p.samples.begin(), p.samples.end());
  return joined;
}

// One 50-ms frame with the looping voice asked for again (loops live while
// they are re-requested), then what the device received over it.
std::vector<float> frame() {
  if (SND_GetLevelFade()->value < 1.0f) SND_FadeLevelSounds(1.0f, 0);
  if (g_loop) {
    const float at[3] = {0.0f, 0.0f, 0.0f};
    SND_PlaySoundAliasAtOrigin(g_loop, SND_ID_WORLD, at, 0, 1, 0);
  }
  ShimClock_AdvanceMs(50);
  Com_Frame();
  EXPECT_FALSE(Com_IsHandlingError()) << Com_GetErrorText();
  waitForPeriods(5);
  return SoundCapture_Channel(takeFrames(), CHANNELS, 0);
}

double rms(const std::vector<float>& s, size_t from = 0) {
  double e = 0;
  for (size_t i = from; i < s.size(); ++i) e += static_cast<double>(s[i]) * s[i];
  return s.size() > from ? std::sqrt(e / static_cast<double>(s.size() - from)) : 0.0;
}

// The mean level over n frames, once `settle` frames have passed.
double levelOver(int settle, int n) {
  for (int i = 0; i < settle; ++i) frame();
  double sum = 0.0;
  for (int i = 0; i < n; ++i) sum += rms(frame());
  return sum / n;
}

// Energy between lo and hi Hz over 1024-sample blocks (plain DFT).
double bandEnergy(const std::vector<float>& s, double lo, double hi) {
  constexpr size_t N = 1024;
  double e = 0.0;
  for (size_t start = 0; start + N <= s.size(); start += N) {
    for (size_t k = size_t(lo * N / 48000.0); k <= size_t(hi * N / 48000.0); ++k) {
      double re = 0.0, im = 0.0;
      for (size_t n = 0; n < N; ++n) {
        const double a = 2.0 * PI * double(k) * double(n) / double(N);
        re += s[start + n] * std::cos(a);
        im -= s[start + n] * std::sin(a);
      }
      e += re * re + im * im;
    }
  }
  return e;
}

std::vector<float> collect(int settle, int n) {
  for (int i = 0; i < settle; ++i) frame();
  std::vector<float> all;
  for (int i = 0; i < n; ++i) {
    const std::vector<float> more = frame();
    all.insert(all.end(), more.begin(), more.end());
  }
  return all;
}

double db(double ratio) { return 20.0 * std::log10(ratio); }

TEST(SoundMixCommandsStartup, ServerCommandsDuckTheMusicAndPainVisionFiltersTheDefaultBus) {
  ShimAudioCaptureScript script = ShimAudioCapture_DefaultScript();
  script.rate = 48000;
  script.channels = CHANNELS;
  script.logLimit = 100000;
  ShimAudioCapture_Install(script);

  TestRunInStartedEngine([](const TestInstallFolder&) {
    // ---- the tables of the code zone ----
    const SndFilterPreset* pain = SND_GetFilterPreset(SND_FILTER_PRESET_PAIN_VISION);
    ASSERT_EQ(pain->count, 1u);
    EXPECT_EQ(pain->bus[0], 0);
    EXPECT_EQ(pain->bandB[0].type, uint32_t(SND_FILTER_HIGHSHELF));
    EXPECT_FLOAT_EQ(pain->bandB[0].gain, -12.0f);
    const SndFilterPreset* mute = SND_GetFilterPreset(SND_FILTER_PRESET_MUTE_DEVICE);
    ASSERT_EQ(mute->count, 1u);
    EXPECT_EQ(mute->bus[0], SND_FILTER_PRESET_ALL_BUSES);

    Cbuf_ExecuteText(0, 0, "map test_level\n");
    ASSERT_TRUE(Dvar_GetBoolByName("sv_running")) << Com_GetErrorText();
    EXPECT_FLOAT_EQ(SND_GetMuteLevel(1), 0.5f) << "the mute_device submix halves every group";

    // ---- the music, ducked and back ----
    g_loop = SND_PickSoundAliasByName(TEST_LEVEL_MUSIC, 0);
    ASSERT_NE(g_loop, nullptr);
    const double full = levelOver(6, 4);
    ASSERT_GT(full, 0.01) << "the music reaches the device";
    const ScrString duck = ScrString_Intern("test_duck", 0);
    SV_WaitServer();
    SV_GameSendServerCommand(0, ("addsubmix " + std::to_string(duck) + " 0 1").c_str());
    const double ducked = levelOver(4, 4);
    EXPECT_NEAR(db(ducked / full), -6.02, 0.5) << "the music group at half";
    SV_WaitServer();
    SV_GameSendServerCommand(0, ("clearsubmix " + std::to_string(duck) + " 500").c_str());
    const double back = levelOver(14, 4);
    EXPECT_NEAR(db(back / full), 0.0, 0.5) << "back after the clear's 500 ms";
    EXPECT_EQ(SND_GetSubmixSlot(0)->state, SND_SUBMIX_FREE);
    ScrString_RemoveRefToString(duck);

    // ---- pain vision on the noise of the "default" bus ----
    SND_StopSounds(0);
    g_loop = SND_PickSoundAliasByName(TEST_LEVEL_NOISE, 0);
    ASSERT_NE(g_loop, nullptr);
    const std::vector<float> plain = collect(4, 6);
    SV_WaitServer();
    SV_GameSendServerCommand(0, "painvisioneq 1");
    const std::vector<float> filtered = collect(14, 6);
    const double highs = db(std::sqrt(bandEnergy(filtered, 9000, 15000) / bandEnergy(plain, 9000, 15000)));
    const double lows = db(std::sqrt(bandEnergy(filtered, 200, 800) / bandEnergy(plain, 200, 800)));
    EXPECT_NEAR(highs, -12.0, 1.5) << "the high band falls by the preset's gain";
    EXPECT_NEAR(lows, 0.0, 1.5) << "the low band stays";
    SV_WaitServer();
    SV_GameSendServerCommand(0, "painvisioneq 0");
    for (int i = 0; i < 14; ++i) frame();
    EXPECT_FALSE(SND_IsPainVisionBus(0));
    g_loop = nullptr;
    SND_StopSounds(0);
    frame();
  });
  ShimAudioCapture_Uninstall();
}

}  // namespace
