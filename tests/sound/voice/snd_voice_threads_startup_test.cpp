// The mixer voices under load through the engine's start-up with the
// capture device and the test level loaded: for at least 5,000 mix periods
// (the mixer's own count) the main thread starts and stops 500 voices —
// PCM and FLAC sounds in memory, the level's loaded FLAC sound, and its
// two streams read from the level's stream pack — while the mix, decode
// and stream threads run and a cinematic track is fed. Run under
// ThreadSanitizer this must give no report; everywhere no voice is lost (a
// start finds its pools once stopped voices come back, a looping voice
// plays until it is stopped, a stream is heard before it is stopped),
// the device only ever receives finite samples within the gains given,
// and every voice, decoder, stream, chunk and parameter block comes back.
//
// The device takes every write at once, so the mix thread runs as fast as
// it can; waits are bounded by the period count and by generous real time.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <deque>
#include <thread>
#include <vector>

#include "core/commands/cmd.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "core/files/stream_file.h"
#include "pcm_source.h"
#include "platform/shim/audio/audio.h"
#include "q7sp/test_engine.h"
#include "snd_flac_fixture.h"
#include "sound/frontend/snd_records.h"
#include "sound/mixer/snd_mixer.h"
#include "sound/output/snd_output.h"
#include "sound/snd_public.h"
#include "sound/stream/snd_stream.h"
#include "sound/voice/snd_mix_voices.h"
#include "test_level_content.h"

namespace {

constexpr int32_t STARTS = 500;
constexpr uint32_t PERIODS = 5000;
// Starts are spread over the run: start i waits for period i x this.
constexpr uint32_t PERIODS_PER_START = 9;
constexpr int32_t MOST_PLAYING = 40;
// Stream file slots in use at once, of SND_STREAM_FILE_COUNT.
constexpr int32_t MOST_STREAMED = 12;
constexpr float VOICE_GAIN = 0.01f;

using Clock = std::chrono::steady_clock;

struct MemorySound {
  std::vector<uint8_t> bytes;
  LoadedSound sound{};
  SoundFile file{};
  SoundAlias alias{};
};

void describe(MemorySound& m, uint8_t format, uint32_t frames, uint8_t channels, bool looping) {
  m.sound.name = "threads_sound";
  m.sound.data.data = m.bytes.data();
  m.sound.data.size = static_cast<uint32_t>(m.bytes.size());
  SndSoundInfo info{};
  info.rate = 48000;
  info.dataSize = static_cast<uint32_t>(m.bytes.size());
  info.frames = frames;
  info.channels = channels;
  info.bits = 16;
  info.blockSize = format == SND_FORMAT_FLAC ? 1024 : 2;
  info.format = format;
  std::memcpy(reinterpret_cast<uint8_t*>(&m.sound) + LOADED_SOUND_INFO_OFFSET, &info, sizeof(info));
  m.file.type = SND_FILE_LOADED;
  m.file.exists = 1;
  m.file.loadedSound = &m.sound;
  m.alias.aliasName = "threads_sound";
  m.alias.soundFile = &m.file;
  m.alias.flags = looping ? SND_FLAG_LOOPING : 0;
}

const LoadedSound* loadedOf(const SoundAlias* alias) {
  const SoundFile* f = alias->soundFile;
  if (f->type == SND_FILE_LOADED) return f->loadedSound;
  if (f->type == SND_FILE_PRIMED) return f->loadedStream.loadedSound;
  return nullptr;
}

// One started voice, as the main thread holds it until its stop.
struct Held {
  SndMixVoice* voice;
  uint32_t generation;  // the record's; a change means the mix thread released it
  int32_t mixerSlot;
  int32_t fileSlot;     // -1 for a loaded sound
  bool looping;
  int32_t index;
};

bool everythingCameBack() {
  for (int32_t s = 0; s < SND_MIX_VOICE_COUNT; ++s)
    if (!SND_IsMixVoiceSlotFree(s)) return false;
  for (uint32_t f : {SND_FORMAT_PCM16, SND_FORMAT_FLAC}) {
    const SndDecoder* pool = SND_GetDecoderPool(f);
    for (int32_t i = 0; i < SND_DECODER_POOL; ++i)
      if (pool[i].state.load() != SND_DECODER_FREE) return false;
  }
  if (SND_StreamsInUse() != 0) return false;
  const SndStreamBuffer* buffers = SND_GetStreamBuffers();
  for (int32_t i = 0; i < SND_STREAM_BUFFER_COUNT; ++i)
    if (buffers[i].refCount.load() != 0) return false;
  return SND_CountFreeMixParamBlocks() == SND_MIX_PARAM_BLOCKS;
}

TEST(SoundVoiceThreadsStartup, FiveHundredLoadedAndStreamedVoicesComeAndGoOverFiveThousandPeriods) {
  ShimAudioCaptureScript script = ShimAudioCapture_DefaultScript();
  script.rate = 48000;
  script.channels = 2;
  script.bitsPerSample = 32;
  script.isFloat = true;
  script.pacing = SHIM_AUDIO_CAPTURE_PACE_NONE;
  script.logLimit = 256;
  ShimAudioCapture_Install(script);
  TestRunInStartedEngine([](const TestInstallFolder&) {
    Cbuf_ExecuteText(0, 0, "map test_level\n");
    ASSERT_TRUE(Dvar_GetBoolByName("sv_running")) << Com_GetErrorText();
    ASSERT_TRUE(SND_IsOutputRunning());
    SND_UpdateMixSettings();

    // The sounds: in memory a stereo FLAC (once and looping) and a mono
    // PCM; the level's loaded FLAC; the level's two streams.
    snd_flac_fixture::Options o;
    o.channels = 2;
    o.frames = 24000;
    MemorySound flac, flacLoop, pcm;
    flac.bytes = snd_flac_fixture::Encode(o, snd_flac_fixture::MakePcm(o)).bytes;
    flacLoop.bytes = flac.bytes;
    describe(flac, SND_FORMAT_FLAC, o.frames, 2, false);
    describe(flacLoop, SND_FORMAT_FLAC, o.frames, 2, true);
    std::vector<int16_t> mono(12000);
    for (size_t i = 0; i < mono.size(); ++i) mono[i] = static_cast<int16_t>(8000.0 * std::sin(i * 0.05) + 1);
    pcm.bytes.resize(mono.size() * 2);
    std::memcpy(pcm.bytes.data(), mono.data(), pcm.bytes.size());
    describe(pcm, SND_FORMAT_PCM16, static_cast<uint32_t>(mono.size()), 1, false);

    const SoundAlias* beep = SND_PickSoundAliasByName(TEST_LEVEL_BEEP, 0);
    const SoundAlias* music = SND_PickSoundAliasByName(TEST_LEVEL_MUSIC, 0);
    const SoundAlias* loop = SND_PickSoundAliasByName(TEST_LEVEL_LOOP, 0);
    ASSERT_NE(beep, nullptr);
    ASSERT_NE(music, nullptr);
    ASSERT_NE(loop, nullptr);
    ASSERT_NE(loadedOf(beep), nullptr) << "the level's beep is a loaded sound";
    SndStreamRef musicRef{}, loopRef{};
    ASSERT_TRUE(SND_StreamRefOfAlias(music, &musicRef));
    ASSERT_TRUE(SND_StreamRefOfAlias(loop, &loopRef));
    const uint32_t musicId = StreamFile_HashInfo(&musicRef);
    const uint32_t loopId = StreamFile_HashInfo(&loopRef);

    SND_CinematicAudioReset();
    ASSERT_TRUE(SND_CinematicAudioOpen(0, 48000, 2));
    const float gains[12] = {0.1f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.1f};
    SND_CinematicAudioSetGains(0, gains, 12);
    std::vector<int16_t> cine(960 * 2, 500);
    uint64_t cineTaken = 0;
    // Offers blocks until the track is full: a taken block gives back the
    // count it was offered with.
    auto feedCinematic = [&] {
      for (int n = 0; n < 8; ++n) {
        if (SND_CinematicAudioSubmit(0, cine.data(), cine.size() * 2, cineTaken + 1, cineTaken) != cineTaken + 1)
          return;
        ++cineTaken;
      }
    };

    // Every sample the device receives: finite, and within what the voices
    // and the track can sum to at the gains given.
    uint64_t samplesSeen = 0, loudSamples = 0;
    bool damaged = false;
    auto checkOutput = [&] {
      for (const ShimAudioCapturePeriod& p : ShimAudioCapture_TakeLog())
        for (float s : p.samples) {
          ++samplesSeen;
          if (!std::isfinite(s) || std::fabs(s) > 1.0f) damaged = true;
          if (s != 0.0f) ++loudSamples;
        }
    };

    // The whole run took 15 to 25 s under ThreadSanitizer on a loaded
    // machine (under 1 s without); a fault fails it well inside the case's
    // time limit rather than being killed by it.
    const auto deadline = Clock::now() + std::chrono::seconds(100);
    const uint32_t first = SND_GetMixPeriodCount();
    auto periods = [first] { return SND_GetMixPeriodCount() - first; };
    // Waits for a condition (and meanwhile feeds the track and reads the
    // device); false after `seconds` or at the run's deadline.
    auto waitUntil = [&](auto&& done, int seconds = 100) {
      const auto until = std::min(deadline, Clock::now() + std::chrono::seconds(seconds));
      while (!done()) {
        if (Clock::now() > until) return false;
        feedCinematic();
        checkOutput();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
      return true;
    };

    std::deque<Held> playing;
    bool fileSlotHeld[SND_STREAM_FILE_COUNT] = {};
    int32_t streamedHeld = 0;
    int32_t started = 0, streamedStarted = 0, startRetries = 0;
    int32_t lostLoops = 0, unheardStreams = 0;

    // The stop of the oldest held voice: a looping one must still be the
    // record it was started as, playing; a stream must have been heard
    // first (it waits for that, bounded).
    auto stopOldest = [&](bool immediate) {
      Held h = playing.front();
      playing.pop_front();
      if (h.fileSlot >= 0) {
        const bool heard = waitUntil(
            [&h] {
              return h.voice->generation.load() != h.generation || h.voice->audible.load() != 0 ||
                     h.voice->finished.load() != 0;
            },
            20);
        if (!heard || h.voice->audible.load() == 0) {
          ++unheardStreams;
          ADD_FAILURE() << "voice " << h.index << " (streamed) was never heard";
        }
      }
      const bool same = h.voice->generation.load() == h.generation;
      if (h.looping && (!same || h.voice->finished.load() != 0)) {
        ++lostLoops;
        ADD_FAILURE() << "looping voice " << h.index << " ended before its stop";
      }
      // Only the main thread claims records: one still unreleased here is
      // still this voice.
      if (same && h.voice->state.load() == SND_MIX_VOICE_PLAYING) SND_RequestMixVoiceStop(h.mixerSlot, immediate);
      if (h.fileSlot >= 0) {
        fileSlotHeld[h.fileSlot] = false;
        --streamedHeld;
      }
    };

    for (int32_t i = 0; i < STARTS; ++i) {
      ASSERT_TRUE(waitUntil([&] { return periods() >= static_cast<uint32_t>(i) * PERIODS_PER_START; }))
          << "the mix thread stopped counting periods at " << periods();
      const int32_t kind = i % 6;
      const bool streamed = kind >= 4;
      while (streamed && streamedHeld >= MOST_STREAMED) stopOldest(i % 2 == 0);
      int32_t fileSlot = -1;
      if (streamed)
        for (int32_t f = 0; f < SND_STREAM_FILE_COUNT && fileSlot < 0; ++f)
          if (!fileSlotHeld[(i + f) % SND_STREAM_FILE_COUNT]) fileSlot = (i + f) % SND_STREAM_FILE_COUNT;
      const SoundAlias* alias = nullptr;
      auto start = [&]() -> SndMixVoice* {
        const uint32_t startMs = static_cast<uint32_t>(i % 7) * 10;
        const uint32_t delay = static_cast<uint32_t>(i % 3) * 1000;
        const int32_t fade = i % 2 ? 5 : 0;
        switch (kind) {
          case 0: alias = &pcm.alias; return SND_StartLoadedMixVoice(1, alias, &pcm.sound, startMs, delay, fade);
          case 1: alias = &flac.alias; return SND_StartLoadedMixVoice(2, alias, &flac.sound, startMs, delay, fade);
          case 2:
            alias = &flacLoop.alias;
            return SND_StartLoadedMixVoice(3, alias, &flacLoop.sound, startMs, delay, fade);
          case 3:
            alias = beep;
            return SND_StartLoadedMixVoice(SND_HashSoundName(beep->aliasName), beep, loadedOf(beep), 0, delay, fade);
          default: {
            alias = kind == 4 ? music : loop;
            const SoundFile* f = alias->soundFile;
            const LoadedSound* primed = f->type == SND_FILE_PRIMED ? f->loadedStream.loadedSound : nullptr;
            // Now and then a stream starts part-way (read from the seek table).
            const uint32_t at = (i % 4 == 0) ? 700u : 0u;
            return SND_StartStreamedMixVoice(SND_HashSoundName(alias->aliasName), alias,
                                             static_cast<uint32_t>(fileSlot), kind == 4 ? musicId : loopId, at,
                                             primed, delay, fade);
          }
        }
      };
      SndMixVoice* v = start();
      // Full pools (the stopped voices not yet reaped by the mix thread,
      // streams still fading out): stop the oldest and try again a period
      // later.
      while (!v) {
        ++startRetries;
        if (!playing.empty()) stopOldest(true);
        const uint32_t at = periods();
        ASSERT_TRUE(waitUntil([&] { return periods() > at; }));
        ASSERT_LT(startRetries, 20 * STARTS) << "start " << i << " never found its pools";
        v = start();
      }
      ++started;
      if (streamed) {
        ++streamedStarted;
        fileSlotHeld[fileSlot] = true;
        ++streamedHeld;
      }
      const int32_t mixerSlot = v->mixerSlot.load();
      ASSERT_GE(mixerSlot, 0);
      SND_PublishMixVoiceParams(mixerSlot, SoundTestPcm_FrontParams(VOICE_GAIN, !streamed && kind != 0));
      playing.push_back(
          Held{v, v->generation.load(), mixerSlot, fileSlot, (alias->flags & SND_FLAG_LOOPING) != 0, i});
      if (playing.size() > static_cast<size_t>(MOST_PLAYING) || (i % 5 == 0 && playing.size() > 1))
        stopOldest(i % 2 == 0);
    }
    ASSERT_TRUE(waitUntil([&] { return periods() >= PERIODS; })) << "only " << periods() << " periods";
    while (!playing.empty()) stopOldest(true);
    SND_CinematicAudioClear();
    ASSERT_TRUE(waitUntil([] { return everythingCameBack(); }, 20))
        << "a voice, decoder, stream, chunk or block was kept";
    checkOutput();

    EXPECT_EQ(started, STARTS);
    EXPECT_GT(streamedStarted, STARTS / 4);
    EXPECT_EQ(lostLoops, 0);
    EXPECT_EQ(unheardStreams, 0);
    EXPECT_FALSE(damaged) << "the device received a sample out of range";
    EXPECT_GT(loudSamples, 0u) << "nothing was heard";
    EXPECT_GT(samplesSeen, 0u);
    // The track was drained and fed along the whole run (a block is 960
    // frames, a period 480).
    EXPECT_GT(cineTaken * 960 * 5, uint64_t{PERIODS} * 480) << cineTaken << " cinematic blocks";
    RecordProperty("periods", static_cast<int>(periods()));
    RecordProperty("start_retries", startRetries);
    RecordProperty("cinematic_blocks", static_cast<int>(cineTaken));
    RecordProperty("streamed_starts", streamedStarted);
  });
  ShimAudioCapture_Uninstall();
}

}  // namespace
