// The mixer voices through the engine's start-up with the capture device
// (48000 Hz, stereo float): a stereo FLAC sound and a mono PCM sound in
// memory play through their decoders and reach the device sample for
// sample (libFLAC's own decode, times the one gain the chain applies);
// then the main thread starts and stops 500 loaded voices while the mix
// and decode threads run and a cinematic track is fed, and every voice and
// decoder comes back. Waits are bounded by real time.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "capture_reader.h"
#include "voice_capture.h"
#include "pcm_source.h"
#include "platform/shim/audio/audio.h"
#include "q7sp/test_engine.h"
#include "snd_flac_fixture.h"
#include "sound/frontend/snd_records.h"
#include "sound/mixer/snd_mixer.h"
#include "sound/output/snd_output.h"
#include "sound/snd_public.h"
#include "sound/voice/snd_mix_voices.h"

namespace {

struct MemorySound {
  std::vector<uint8_t> bytes;
  LoadedSound sound{};
  SoundFile file{};
  SoundAlias alias{};
};

void describe(MemorySound& m, uint8_t format, uint32_t rate, uint32_t frames, uint8_t channels) {
  m.sound.name = "memory_sound";
  m.sound.data.data = m.bytes.data();
  m.sound.data.size = static_cast<uint32_t>(m.bytes.size());
  SndSoundInfo info{};
  info.rate = static_cast<uint16_t>(rate);
  info.dataSize = static_cast<uint32_t>(m.bytes.size());
  info.frames = frames;
  info.channels = channels;
  info.bits = 16;
  info.blockSize = format == 7 ? 1024 : 2;
  info.format = format;
  std::memcpy(reinterpret_cast<uint8_t*>(&m.sound) + LOADED_SOUND_INFO_OFFSET, &info, sizeof(info));
  m.file.type = SND_FILE_LOADED;
  m.file.exists = 1;
  m.file.loadedSound = &m.sound;
  m.alias.aliasName = "memory_sound";
  m.alias.soundFile = &m.file;
}

// Plays the sound on one voice at unit front gains and compares what the
// device received with the expected interleaved frames (as stereo).
void playAndCompare(MemorySound& m, const std::vector<int16_t>& expectStereo) {
  ShimAudioCapture_TakeLog();
  SndMixVoice* v = SND_StartLoadedMixVoice(SND_HashSoundName("memory_sound"), &m.alias, &m.sound, 0, 0, 0);
  ASSERT_NE(v, nullptr);
  ASSERT_GE(v->mixerSlot, 0);
  const bool stereo = SND_SourceChannels(&v->source) == 2;
  SND_PublishMixVoiceParams(v->mixerSlot, SoundTestPcm_FrontParams(1.0f, stereo));
  ASSERT_TRUE(VoiceTest_WaitFor([v] { return v->state.load() == SND_MIX_VOICE_FREE; })) << "the voice never ended";
  ASSERT_TRUE(VoiceTest_WaitFor([] { return SND_GetMixPeriodCount() > 0; }));
  const uint32_t until = SND_GetMixPeriodCount() + 3;
  ASSERT_TRUE(VoiceTest_WaitFor([until] { return SND_GetMixPeriodCount() >= until; }));
  std::vector<float> got;
  ASSERT_TRUE(SoundCapture_Join(ShimAudioCapture_TakeLog(), 2, &got));
  VoiceTest_ExpectHeard(got, expectStereo);
}

TEST(SoundMixVoicesStartup, LoadedSoundsPlayThroughTheirDecodersAndComeBack) {
  ShimAudioCapture_Install(VoiceTest_CaptureScript());
  TestRunInStartedEngine([](const TestInstallFolder&) {
    ASSERT_TRUE(SND_IsOutputRunning());
    SND_UpdateMixSettings();

    // ---- a stereo FLAC sound, frame for frame ----
    snd_flac_fixture::Options o;
    o.channels = 2;
    o.frames = 24000;
    MemorySound flac;
    flac.bytes = snd_flac_fixture::Encode(o, snd_flac_fixture::MakePcm(o)).bytes;
    describe(flac, SND_FORMAT_FLAC, 48000, o.frames, 2);
    playAndCompare(flac, snd_flac_fixture::ReferenceDecode(flac.bytes));

    // ---- a mono PCM sound: both speakers carry it ----
    MemorySound pcm;
    std::vector<int16_t> mono(12000);
    for (size_t i = 0; i < mono.size(); ++i) mono[i] = static_cast<int16_t>(8000.0 * std::sin(i * 0.05) + 1);
    pcm.bytes.resize(mono.size() * 2);
    std::memcpy(pcm.bytes.data(), mono.data(), pcm.bytes.size());
    describe(pcm, SND_FORMAT_PCM16, 48000, static_cast<uint32_t>(mono.size()), 1);
    std::vector<int16_t> both;
    for (int16_t s : mono) both.insert(both.end(), {s, s});
    playAndCompare(pcm, both);

    // ---- a rate of 0 never starts ----
    MemorySound broken;
    broken.bytes = pcm.bytes;
    describe(broken, SND_FORMAT_PCM16, 0, 12000, 1);
    EXPECT_EQ(SND_StartLoadedMixVoice(1, &broken.alias, &broken.sound, 0, 0, 0), nullptr);
    // ---- nor one whose header claims more bytes than its data holds ----
    describe(broken, SND_FORMAT_PCM16, 48000, 12000, 1);
    broken.sound.data.size = static_cast<uint32_t>(broken.bytes.size() / 2);
    EXPECT_EQ(SND_StartLoadedMixVoice(1, &broken.alias, &broken.sound, 0, 0, 0), nullptr);

    // ---- 500 starts and stops while the threads run and a cinematic
    // track is fed ----
    MemorySound loop = flac;
    loop.sound.data.data = loop.bytes.data();
    loop.file.loadedSound = &loop.sound;
    loop.alias.soundFile = &loop.file;
    loop.alias.flags = SND_FLAG_LOOPING;
    SND_CinematicAudioReset();
    ASSERT_TRUE(SND_CinematicAudioOpen(0, 48000, 2));
    const float gains[12] = {0.1f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.1f};
    SND_CinematicAudioSetGains(0, gains, 12);
    std::vector<int16_t> cine(960 * 2, 500);
    std::vector<SndMixVoice*> playing;
    uint64_t position = 0;
    int32_t started = 0;
    for (int32_t i = 0; i < 500; ++i) {
      MemorySound& m = (i % 3 == 0) ? pcm : (i % 3 == 1 ? flac : loop);
      // A start finds the pools full while the mix thread has not yet reaped
      // the stopped voices (slow on a loaded machine): it is tried again
      // once they come back.
      SndMixVoice* v = nullptr;
      for (int32_t tries = 0; tries < 2000 && !v; ++tries) {
        v = SND_StartLoadedMixVoice(static_cast<uint32_t>(i), &m.alias, &m.sound, static_cast<uint32_t>(i % 7) * 10,
                                    0, i % 2 ? 5 : 0);
        if (!v) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      if (v) {
        ++started;
        SND_PublishMixVoiceParams(v->mixerSlot, SoundTestPcm_FrontParams(0.01f, false));
        playing.push_back(v);
      }
      position = SND_CinematicAudioSubmit(0, cine.data(), cine.size() * 2, position + cine.size() * 2, position);
      if (playing.size() > 40 || (i % 5 == 0 && !playing.empty())) {
        SndMixVoice* v = playing.front();
        playing.erase(playing.begin());
        if (v->state.load() == SND_MIX_VOICE_PLAYING && v->mixerSlot >= 0)
          SND_RequestMixVoiceStop(v->mixerSlot, i % 2 == 0);
      }
      if (i % 10 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(started, 500) << "every start finds a voice once the stopped ones come back";
    for (SndMixVoice* v : playing)
      if (v->state.load() == SND_MIX_VOICE_PLAYING && v->mixerSlot >= 0) SND_RequestMixVoiceStop(v->mixerSlot, true);
    SND_CinematicAudioClear();
    // Everything comes back: every mixer slot and every decoder.
    ASSERT_TRUE(VoiceTest_WaitFor([] {
      for (int32_t s = 0; s < SND_MIX_VOICE_COUNT; ++s)
        if (!SND_IsMixVoiceSlotFree(s)) return false;
      return true;
    }));
    ASSERT_TRUE(VoiceTest_WaitFor([] {
      for (uint32_t f : {SND_FORMAT_PCM16, SND_FORMAT_FLAC}) {
        const SndDecoder* pool = SND_GetDecoderPool(f);
        for (int32_t i = 0; i < SND_DECODER_POOL; ++i)
          if (pool[i].state.load() != SND_DECODER_FREE) return false;
      }
      return true;
    }));
  });
}

}  // namespace
