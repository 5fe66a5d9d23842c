// The audio layer: the capture device's scripted formats, padding, loss,
// default change, frame log and WAV files; the null device's pace; the
// choice of device; and a writer thread against losses and reopens.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

#include "capture_reader.h"
#include "platform/shim/audio/audio.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Builds a script for one format with a buffer of rate / 50 frames: 960 at 48000, 882 at 44100.
// With the default manual pacing, queued frames stay until the test calls
// ShimAudioCapture_Consume; tests that write more than one buffer without consuming pass
// SHIM_AUDIO_CAPTURE_PACE_NONE.
ShimAudioCaptureScript script(int32_t rate, int32_t channels, int32_t bits, bool isFloat,
                              ShimAudioCapturePacing pacing = SHIM_AUDIO_CAPTURE_PACE_MANUAL) {
  // Starting from the default script gives the fields not set here, such as padding and logLimit,
  // a defined value; a test that cares sets them on the returned copy before the install.
  ShimAudioCaptureScript s = ShimAudioCapture_DefaultScript();
  s.rate = rate;
  s.channels = channels;
  s.bitsPerSample = bits;
  s.isFloat = isFloat;
  s.bufferFrames = static_cast<uint32_t>(rate / 50);  // 20 ms
  s.pacing = pacing;
  return s;
}

// Interleaved frames of a ramp that differs per channel and per frame.
std::vector<float> ramp(uint32_t frames, int32_t channels, uint32_t first) {
  // The peak falls by 0.1 per channel, from 0.9 for channel 0 to 0.4 for channel 5, so swapped
  // channels show up in a comparison. It also stays below 1, which keeps toInt16 in range: 0.9 *
  // 32767 is about 29490. Passing the number of frames already written as `first` continues the
  // wave from one period to the next.
  std::vector<float> out;
  for (uint32_t f = 0; f < frames; ++f)
    for (int32_t c = 0; c < channels; ++c)
      out.push_back(std::sin(0.01f * static_cast<float>(first + f)) * (0.9f - 0.1f * static_cast<float>(c)));
  return out;
}
// The cast cuts toward zero, so a sample loses less than one step of 1 / 32767. That is the
// tolerance the int16 comparisons below allow, while float samples must match exactly.
std::vector<int16_t> toInt16(const std::vector<float>& in) {
  std::vector<int16_t> out;
  for (float v : in) out.push_back(static_cast<int16_t>(v * 32767.0f));
  return out;
}

// The installed capture script and the two environment variables belong to the whole process, not
// to a device. They are cleared before a test, because the shell may have set them, and again
// after it, because a failed ASSERT leaves the test body early and skips any cleanup there.
class AudioTest : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv(SHIM_AUDIO_DEVICE_ENV);
    unsetenv(SHIM_AUDIO_CAPTURE_DIR_ENV);
  }
  void TearDown() override {
    ShimAudioCapture_Uninstall();
    unsetenv(SHIM_AUDIO_DEVICE_ENV);
    unsetenv(SHIM_AUDIO_CAPTURE_DIR_ENV);
  }
};

// The accepted cases are 32-bit float and 16-bit integer with 1 to 8 channels. The refused ones
// each break one of these: an integer of 24 or 32 bits, a float of 64 or 16 bits, or a channel
// count of 9 or 0.
TEST_F(AudioTest, TheCaptureDeviceReportsItsScriptedFormatOrFailsToOpen) {
  const struct {
    ShimAudioCaptureScript s;
    bool opens;
    ShimAudioSampleKind kind;
  } cases[] = {
      {script(44100, 6, 32, true), true, SHIM_AUDIO_SAMPLE_FLOAT32},
      {script(192000, 1, 16, false), true, SHIM_AUDIO_SAMPLE_INT16},
      // The device's rate as it runs: limiting it is the engine's business.
      {script(200000, 8, 16, false), true, SHIM_AUDIO_SAMPLE_INT16},
      {script(48000, 2, 24, false), false, {}},
      {script(48000, 2, 32, false), false, {}},
      {script(48000, 2, 64, true), false, {}},
      {script(48000, 2, 16, true), false, {}},
      {script(48000, 9, 16, false), false, {}},
      {script(48000, 0, 16, false), false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.s.rate << " Hz, " << c.s.channels << " ch, " << c.s.bitsPerSample
                                    << (c.s.isFloat ? " float" : " int"));
    // The counts checked below are 1 in each round, so the test relies on an install starting the
    // statistics afresh.
    ShimAudioCapture_Install(c.s);
    // The rate of -1 is a marker: if a refused open wrote to the format, the check after it would
    // see another value.
    ShimAudioFormat f{-1, -1, SHIM_AUDIO_SAMPLE_INT16, 0};
    ShimAudioDevice* d = ShimAudio_OpenDefault(&f);
    EXPECT_EQ(d != nullptr, c.opens);
    const ShimAudioCaptureStats stats = ShimAudioCapture_GetStats();
    if (!d) {
      EXPECT_EQ(stats.failedOpens, 1u);
      EXPECT_EQ(f.rate, -1) << "a failed open leaves the format alone";
      continue;
    }
    EXPECT_EQ(ShimAudio_GetKind(d), SHIM_AUDIO_KIND_CAPTURE);
    EXPECT_EQ(f.rate, c.s.rate);
    EXPECT_EQ(f.channels, c.s.channels);
    EXPECT_EQ(f.sampleKind, c.kind);
    EXPECT_EQ(f.bufferFrames, c.s.bufferFrames);
    ShimAudio_Close(d);
    EXPECT_EQ(ShimAudioCapture_GetStats().opens, 1u);
    EXPECT_EQ(ShimAudioCapture_GetStats().closes, 1u);
  }
}

// Free frames are the buffer less the padding less what is queued. The buffer holds 48000 / 50 =
// 960 frames, so a padding of 300 leaves 660.
TEST_F(AudioTest, ScriptedPaddingLimitsTheFreeFrames) {
  ShimAudioCaptureScript s = script(48000, 2, 32, true);
  s.padding = 300;
  ShimAudioCapture_Install(s);
  ShimAudioFormat f;
  ShimAudioDevice* d = ShimAudio_OpenDefault(&f);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(ShimAudio_FreeFrames(d), 960u - 300u);
  const std::vector<float> frames = ramp(960, 2, 0);
  EXPECT_FALSE(ShimAudio_Write(d, frames.data(), 661)) << "more than is free is refused whole";
  EXPECT_TRUE(ShimAudio_Write(d, frames.data(), 660));
  EXPECT_EQ(ShimAudio_FreeFrames(d), 0u);
  // Of the 660 queued frames 180 remain, which gives 960 - 300 - 180 = 480 free.
  ShimAudioCapture_Consume(480);
  EXPECT_EQ(ShimAudio_FreeFrames(d), 480u);
  // New padding counts at once on an open device: 960 - 100 - 180 = 680. The two waits below then
  // probe both sides of that limit, and the first needs no time because the room is already there.
  ShimAudioCapture_SetPadding(100);
  EXPECT_EQ(ShimAudio_FreeFrames(d), 680u);
  EXPECT_EQ(ShimAudio_Wait(d, 680, 0), SHIM_AUDIO_WAIT_SPACE);
  EXPECT_EQ(ShimAudio_Wait(d, 681, 5), SHIM_AUDIO_WAIT_TIMEOUT);
  ShimAudio_Close(d);
}

TEST_F(AudioTest, AWaitEndsWhenAnotherThreadFreesFramesOrWakesTheDevice) {
  ShimAudioCapture_Install(script(48000, 2, 32, true));
  ShimAudioFormat f;
  ShimAudioDevice* d = ShimAudio_OpenDefault(&f);
  ASSERT_NE(d, nullptr);
  const std::vector<float> frames = ramp(960, 2, 0);
  // The buffer must be full here, or the wait below would find its space without the other thread.
  ASSERT_TRUE(ShimAudio_Write(d, frames.data(), 960));
  std::thread consumer([] {
    // The delay lets the main thread reach its wait first, so that a blocked wait is what gets
    // ended. If the consumer wins the race anyway, the wait finds the 480 frames free and the
    // result is the same.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ShimAudioCapture_Consume(480);
  });
  EXPECT_EQ(ShimAudio_Wait(d, 480, SHIM_AUDIO_INFINITE), SHIM_AUDIO_WAIT_SPACE);
  consumer.join();
  // Takes up the 480 frames just consumed, so the next wait can't end for space and must end by
  // the wake.
  ASSERT_TRUE(ShimAudio_Write(d, frames.data(), 480));
  std::thread waker([d] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ShimAudio_Wake(d);
  });
  EXPECT_EQ(ShimAudio_Wait(d, 480, SHIM_AUDIO_INFINITE), SHIM_AUDIO_WAIT_WOKEN);
  waker.join();
  // A wake nobody waited for ends the next wait at once, and only that one.
  ShimAudio_Wake(d);
  EXPECT_EQ(ShimAudio_Wait(d, 480, SHIM_AUDIO_INFINITE), SHIM_AUDIO_WAIT_WOKEN);
  // The finite timeout matters: the wake has been used up and nothing will free frames, so an
  // infinite wait would hang.
  EXPECT_EQ(ShimAudio_Wait(d, 480, 5), SHIM_AUDIO_WAIT_TIMEOUT);
  ShimAudio_Close(d);
}

TEST_F(AudioTest, AnInjectedDisconnectIsReportedOnceAndTheDeviceStaysLost) {
  // Without pacing, a written period does not use up the room, so the timeout and the zero free
  // frames seen after the loss come from the loss and not from a full buffer.
  ShimAudioCapture_Install(script(48000, 2, 32, true, SHIM_AUDIO_CAPTURE_PACE_NONE));
  ShimAudioFormat f;
  ShimAudioDevice* d = ShimAudio_OpenDefault(&f);
  ASSERT_NE(d, nullptr);
  const std::vector<float> frames = ramp(480, 2, 0);
  ASSERT_TRUE(ShimAudio_Write(d, frames.data(), 480));
  // Takes no device: the loss reaches whatever is open at this moment. A device opened later, as
  // at the end of this test, starts without an event.
  ShimAudio_InjectDisconnectForTest();
  EXPECT_EQ(ShimAudio_Wait(d, 480, SHIM_AUDIO_INFINITE), SHIM_AUDIO_WAIT_EVENT);
  // The wait only announces the event; taking it is what clears it. From then on the lost device
  // gives neither space nor events, so its user must close it and open another.
  EXPECT_EQ(ShimAudio_TakeEvent(d), SHIM_AUDIO_EVENT_DISCONNECTED);
  EXPECT_EQ(ShimAudio_TakeEvent(d), SHIM_AUDIO_EVENT_NONE);
  EXPECT_EQ(ShimAudio_Wait(d, 480, 5), SHIM_AUDIO_WAIT_TIMEOUT) << "reported once";
  EXPECT_EQ(ShimAudio_FreeFrames(d), 0u);
  EXPECT_FALSE(ShimAudio_Write(d, frames.data(), 480));
  ShimAudio_Close(d);
  // The write refused after the loss is not counted.
  EXPECT_EQ(ShimAudioCapture_GetStats().writes, 1u);
  // The default device is there again for the next open.
  d = ShimAudio_OpenDefault(&f);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(ShimAudio_TakeEvent(d), SHIM_AUDIO_EVENT_NONE);
  ShimAudio_Close(d);
}

TEST_F(AudioTest, ADefaultChangeIsReportedOnceAndTheNextOpenHasTheNewFormat) {
  ShimAudioCapture_Install(script(48000, 2, 32, true));
  ShimAudioFormat f;
  ShimAudioDevice* d = ShimAudio_OpenDefault(&f);
  ASSERT_NE(d, nullptr);
  ShimAudioCapture_InjectDefaultChange(script(44100, 6, 16, false));
  // The buffer is empty and has room, yet the event is returned first. Once it is taken, the same
  // wait reports space.
  EXPECT_EQ(ShimAudio_Wait(d, 1, 0), SHIM_AUDIO_WAIT_EVENT);
  EXPECT_EQ(ShimAudio_TakeEvent(d), SHIM_AUDIO_EVENT_DEFAULT_CHANGED);
  EXPECT_EQ(ShimAudio_TakeEvent(d), SHIM_AUDIO_EVENT_NONE);
  EXPECT_EQ(ShimAudio_Wait(d, 1, 0), SHIM_AUDIO_WAIT_SPACE) << "the old device still plays";
  ShimAudio_Close(d);
  // The new format belongs to the next open, so the caller must read `f` again instead of keeping
  // the old rate and channel count.
  d = ShimAudio_OpenDefault(&f);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(f.rate, 44100);
  EXPECT_EQ(f.channels, 6);
  EXPECT_EQ(f.sampleKind, SHIM_AUDIO_SAMPLE_INT16);
  ShimAudio_Close(d);
  ShimAudioCapture_SetOpenFails(true);
  // With a capture script installed, a failing open gives null; it does not fall back to another
  // device.
  EXPECT_EQ(ShimAudio_OpenDefault(&f), nullptr);
}

TEST_F(AudioTest, TheFrameLogHoldsWhatWasWritten) {
  const struct {
    int32_t bits;
    bool isFloat;
    float tolerance;
  } kinds[] = {{32, true, 0.0f}, {16, false, 1.0f / 32767.0f}};
  for (const auto& k : kinds) {
    SCOPED_TRACE(k.bits);
    // Three writes of 480 frames make 1440, more than the 960 of the buffer, and nothing consumes
    // them, so the device has to be unpaced.
    ShimAudioCaptureScript s = script(48000, 6, k.bits, k.isFloat, SHIM_AUDIO_CAPTURE_PACE_NONE);
    s.logLimit = 2;
    ShimAudioCapture_Install(s);
    ShimAudioFormat f;
    ShimAudioDevice* d = ShimAudio_OpenDefault(&f);
    ASSERT_NE(d, nullptr);
    std::vector<float> want;
    for (uint32_t period = 0; period < 3; ++period) {
      const std::vector<float> frames = ramp(480, 6, period * 480);
      if (k.isFloat) {
        ASSERT_TRUE(ShimAudio_Write(d, frames.data(), 480));
      } else {
        ASSERT_TRUE(ShimAudio_Write(d, toInt16(frames).data(), 480));
      }
      // The log keeps the last two writes.
      if (period > 0) want.insert(want.end(), frames.begin(), frames.end());
    }
    ShimAudio_Close(d);
    // The log is read after the close, so it must outlive the device. Taking it also empties it,
    // as the last check of the loop shows.
    const std::vector<ShimAudioCapturePeriod> log = ShimAudioCapture_TakeLog();
    ASSERT_EQ(log.size(), 2u);
    // Indexes number the writes from 0 and are not renumbered when old entries drop out: of the
    // writes 0, 1 and 2 the limit of two keeps 1 and 2. The statistics still count all three, 3 *
    // 480 = 1440 frames.
    EXPECT_EQ(log[0].index, 1u);
    EXPECT_EQ(log[1].index, 2u);
    EXPECT_EQ(log[1].frames, 480u);
    std::vector<float> got;
    ASSERT_TRUE(SoundCapture_Join(log, 6, &got));
    EXPECT_EQ(SoundCapture_FirstMismatch(got, want, k.tolerance), -1);
    EXPECT_EQ(ShimAudioCapture_GetStats().writes, 3u);
    EXPECT_EQ(ShimAudioCapture_GetStats().frames, 1440u);
    EXPECT_TRUE(ShimAudioCapture_TakeLog().empty());
  }
}

TEST_F(AudioTest, TheCaptureDeviceWritesAWavFileWhenAFolderIsNamed) {
  // The process id keeps test processes running at the same time out of each other's folder.
  const fs::path folder = fs::temp_directory_path() / ("q7_audio_wav_" + std::to_string(getpid()));
  fs::create_directories(folder);
  // Has to be set before the open, since the path of the file is asked for right after it.
  setenv(SHIM_AUDIO_CAPTURE_DIR_ENV, folder.c_str(), 1);
  const struct {
    int32_t rate, channels, bits;
    bool isFloat;
  } cases[] = {{44100, 2, 16, false}, {48000, 6, 32, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bits);
    ShimAudioCapture_Install(script(c.rate, c.channels, c.bits, c.isFloat, SHIM_AUDIO_CAPTURE_PACE_NONE));
    ShimAudioFormat f;
    ShimAudioDevice* d = ShimAudio_OpenDefault(&f);
    ASSERT_NE(d, nullptr);
    const std::string path = ShimAudioCapture_LastWavPath();
    EXPECT_EQ(fs::path(path).parent_path(), folder);
    std::vector<float> want;
    for (uint32_t period = 0; period < 4; ++period) {
      // A period is 10 ms: 441 frames at 44100 and 480 at 48000. Starting each one 1000 frames
      // further on makes the periods differ, so one that is lost or repeated is noticed.
      const std::vector<float> frames = ramp(static_cast<uint32_t>(c.rate / 100), c.channels, period * 1000);
      if (c.isFloat) {
        ASSERT_TRUE(ShimAudio_Write(d, frames.data(), static_cast<uint32_t>(c.rate / 100)));
      } else {
        ASSERT_TRUE(ShimAudio_Write(d, toInt16(frames).data(), static_cast<uint32_t>(c.rate / 100)));
      }
      want.insert(want.end(), frames.begin(), frames.end());
    }
    // The file plays before the close, and after it.
    for (int closed = 0; closed < 2; ++closed) {
      // Reading in the first pass, with the device still open, requires the header to match the
      // samples written so far and not to wait for the close.
      SoundCaptureWav wav;
      std::string error;
      ASSERT_TRUE(SoundCapture_ReadWav(path, &wav, &error)) << error;
      EXPECT_EQ(wav.rate, c.rate);
      EXPECT_EQ(wav.channels, c.channels);
      EXPECT_EQ(wav.bitsPerSample, c.bits);
      EXPECT_EQ(wav.isFloat, c.isFloat);
      EXPECT_EQ(SoundCapture_FirstMismatch(wav.samples, want, c.isFloat ? 0.0f : 1.0f / 32767.0f), -1);
      // Closes at the end of the first pass only, so the second pass reads the finished file and
      // the device is closed once.
      if (!closed) ShimAudio_Close(d);
    }
  }
  fs::remove_all(folder);
}

TEST_F(AudioTest, TheNullDeviceCompletesOneHundredPeriodsInOneSecond) {
  ShimAudioFormat f;
  ShimAudioDevice* d = ShimAudio_Open(SHIM_AUDIO_KIND_NULL, &f);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(f.rate, 48000);
  EXPECT_EQ(f.channels, 2);
  EXPECT_EQ(f.sampleKind, SHIM_AUDIO_SAMPLE_FLOAT32);
  // Compares bufferFrames / rate with the minimum in milliseconds, multiplied out so that no
  // integer division rounds the result.
  EXPECT_GE(f.bufferFrames * 1000u, static_cast<uint32_t>(f.rate) * SHIM_AUDIO_MIN_BUFFER_MS);
  EXPECT_EQ(ShimAudio_FreeFrames(d), 0u) << "opened with its buffer full of silence";
  // 480 frames at 48000 are 10 ms, so a hundred periods last one second. As the buffer starts
  // full, even the first period has to wait for room; an empty buffer would take several at once
  // and shorten the measured time.
  const std::vector<float> period(480 * 2, 0.0f);
  const Clock::time_point start = Clock::now();
  for (int i = 0; i < 100; ++i) {
    // The two seconds are only a guard against a hang; a period normally becomes free after about
    // 10 ms.
    ASSERT_EQ(ShimAudio_Wait(d, 480, 2000), SHIM_AUDIO_WAIT_SPACE) << i;
    ASSERT_TRUE(ShimAudio_Write(d, period.data(), 480)) << i;
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  // Never faster than the clock; later only by the last wake's lateness,
  // which a loaded machine stretches (the pace itself does not drift).
  EXPECT_GE(seconds, 0.95);
  EXPECT_LT(seconds, 1.5);
  ShimAudio_Close(d);
}

TEST_F(AudioTest, TheDefaultIsTheInstalledCaptureThenTheEnvironmentThenACardOrNull) {
  ShimAudioFormat f;
  setenv(SHIM_AUDIO_DEVICE_ENV, "null", 1);
  ShimAudioDevice* d = ShimAudio_OpenDefault(&f);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(ShimAudio_GetKind(d), SHIM_AUDIO_KIND_NULL);
  ShimAudio_Close(d);
  // The environment still asks for the null device here, so getting the capture device shows that
  // an installed script goes first.
  ShimAudioCapture_Install(script(48000, 2, 16, false));
  d = ShimAudio_OpenDefault(&f);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(ShimAudio_GetKind(d), SHIM_AUDIO_KIND_CAPTURE);
  ShimAudio_Close(d);
  // Needed before the next step: with a script still installed, the capture device would open
  // whatever the environment says.
  ShimAudioCapture_Uninstall();
  setenv(SHIM_AUDIO_DEVICE_ENV, "capture", 1);
  d = ShimAudio_OpenDefault(&f);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(ShimAudio_GetKind(d), SHIM_AUDIO_KIND_CAPTURE);
  // With nothing installed, the device chosen by the environment takes its format from the default
  // script.
  EXPECT_EQ(f.rate, ShimAudioCapture_DefaultScript().rate);
  ShimAudio_Close(d);
  // Without a choice: the sound card when one opens, else the null device
  // (never a failure).
  unsetenv(SHIM_AUDIO_DEVICE_ENV);
  d = ShimAudio_OpenDefault(&f);
  ASSERT_NE(d, nullptr);
  // Whether a sound card opens depends on the machine, so the test only rules out the capture
  // device and checks what holds for either outcome.
  EXPECT_NE(ShimAudio_GetKind(d), SHIM_AUDIO_KIND_CAPTURE);
  EXPECT_GE(f.bufferFrames * 1000u, static_cast<uint32_t>(f.rate) * SHIM_AUDIO_MIN_BUFFER_MS);
  ShimAudio_Close(d);
  EXPECT_STREQ(ShimAudio_KindName(SHIM_AUDIO_KIND_ALSA), "alsa");
}

// A writer thread feeds a capture device (unpaced) period after period,
// and a null device whenever it has room, reopening whichever was lost;
// the main thread meanwhile loses every open device again and again.
TEST_F(AudioTest, AWriterSurvivesLossesAndReopensWhileAnotherThreadInjectsThem) {
  ShimAudioCaptureScript s = script(48000, 2, 32, true, SHIM_AUDIO_CAPTURE_PACE_NONE);
  // Keeps the log short while 2000 periods are written.
  s.logLimit = 16;
  ShimAudioCapture_Install(s);
  constexpr int PERIODS = 2000;
  std::atomic<int> written{0};
  std::atomic<int> reopens{0};
  std::atomic<bool> done{false};
  std::thread writer([&] {
    const std::vector<float> period(480 * 2, 0.25f);
    ShimAudioFormat f;
    ShimAudioDevice* capture = nullptr;
    ShimAudioDevice* null = nullptr;
    // Unpaced, the periods alone may all be written before the other
    // thread's first loss: the writer goes on until it has seen one too.
    while (written.load() < PERIODS || reopens.load() == 0) {
      if (!capture) capture = ShimAudio_OpenDefault(&f);
      if (!null) null = ShimAudio_Open(SHIM_AUDIO_KIND_NULL, &f);
      if (!capture || !null) {
        // ADD_FAILURE with a break, not an ASSERT: an ASSERT would return from the thread before
        // `done` is set, and the main thread would go on injecting forever.
        ADD_FAILURE() << "a reopen failed";
        break;
      }
      // Goes through pointers to the two handles so that a lost device can be set to null here,
      // which makes the next round open it again.
      for (ShimAudioDevice** d : {&capture, &null}) {
        if (ShimAudio_TakeEvent(*d) != SHIM_AUDIO_EVENT_NONE) {
          ShimAudio_Close(*d);
          *d = nullptr;
          reopens.fetch_add(1);
        }
      }
      if (!capture || !null) continue;
      // The periods are complete but no loss has been seen yet. Writing more would break the exact
      // count checked at the end, so the writer just polls for the event.
      if (written.load() >= PERIODS) {
        std::this_thread::yield();
        continue;
      }
      // The result is ignored because the device may be lost between the two calls; the event is
      // then picked up in the next round.
      if (ShimAudio_FreeFrames(null) >= 480) ShimAudio_Write(null, period.data(), 480);
      // A loss can also fall between the wait and the write. The write is then refused and not
      // counted, which is why `written` must equal the device's own count of writes. The 50 ms
      // limit lets the loop get back to the events.
      if (ShimAudio_Wait(capture, 480, 50) == SHIM_AUDIO_WAIT_SPACE && ShimAudio_Write(capture, period.data(), 480))
        written.fetch_add(1);
    }
    ShimAudio_Close(capture);
    ShimAudio_Close(null);
    // Set after both closes, so that losses keep being injected while the devices are closing.
    done.store(true);
  });
  int injected = 0;
  while (!done.load()) {
    std::this_thread::sleep_for(std::chrono::microseconds(300));
    ShimAudio_InjectDisconnectForTest();
    ++injected;
  }
  writer.join();
  EXPECT_EQ(written.load(), PERIODS);
  EXPECT_GT(reopens.load(), 0);
  // Read after the join, when the writer has closed its last device, so opens and closes must
  // balance.
  const ShimAudioCaptureStats stats = ShimAudioCapture_GetStats();
  EXPECT_EQ(stats.writes, static_cast<uint64_t>(PERIODS));
  EXPECT_EQ(stats.opens, stats.closes);
  EXPECT_EQ(stats.openNow, 0u);
  EXPECT_GT(injected, 0);
}

}  // namespace
