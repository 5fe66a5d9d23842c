// Streamed mixer voices through the engine's start-up with the capture
// device (48000 Hz, stereo float) and the stream, mix and decode threads:
// a FLAC file of several chunks plays from a loose file to the device sample
// for sample (libFLAC's own decode, times the one gain of the chain); a
// primed head is audible before its first chunk arrives and the rest
// follows; two voices of one file share its chunks; a missing file ends
// its voice; the front end's stream slots start streamed voices. Every
// stream, chunk reference and decoder comes back. Waits are bounded by
// real time.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "capture_reader.h"
#include "voice_capture.h"
#include "pcm_source.h"
#include "platform/shim/audio/audio.h"
#include "platform/win/sys_files.h"
#include "q7sp/test_engine.h"
#include "snd_flac_fixture.h"
#include "sound/frontend/snd_records.h"
#include "sound/frontend/snd_voice.h"
#include "sound/mixer/snd_mix_voice.h"
#include "sound/mixer/snd_mixer.h"
#include "sound/output/snd_output.h"
#include "sound/snd_public.h"
#include "sound/stream/snd_stream.h"
#include "sound/voice/snd_mix_voices.h"

namespace {

namespace fs = std::filesystem;

// A streamed alias of a loose file "<exe>/raw/sound/streamvoice/<name>.flac".
struct StreamedSound {
  std::string name;
  SoundFile file{};
  SoundAlias alias{};
  LoadedSound primed{};
};

void describeStreamed(StreamedSound& s, const std::string& name) {
  s.name = name;
  s.file.type = SND_FILE_STREAMED;
  s.file.exists = 1;
  s.file.stream.names.first = "streamvoice";
  s.file.stream.names.second = s.name.c_str();
  s.alias.aliasName = s.name.c_str();
  s.alias.soundFile = &s.file;
}

void writeLoose(const std::string& name, const std::vector<uint8_t>& bytes) {
  const fs::path path = fs::path(Sys_ExecutableFolder()) / "raw" / "sound" / "streamvoice" / (name + ".flac");
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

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
  return true;
}

// Plays a voice at unit front gains until it is released, and returns what
// the device received meanwhile.
std::vector<float> playToEnd(SndMixVoice* v) {
  std::vector<float> got;
  EXPECT_NE(v, nullptr);
  if (!v) return got;
  SND_PublishMixVoiceParams(v->mixerSlot, SoundTestPcm_FrontParams(1.0f, true));
  EXPECT_TRUE(VoiceTest_WaitFor([v] { return v->state.load() == SND_MIX_VOICE_FREE; }, 3000)) << "the voice never ended";
  const uint32_t until = SND_GetMixPeriodCount() + 3;
  EXPECT_TRUE(VoiceTest_WaitFor([until] { return SND_GetMixPeriodCount() >= until; }));
  EXPECT_TRUE(SoundCapture_Join(ShimAudioCapture_TakeLog(), 2, &got));
  return got;
}

TEST(SoundStreamVoicesStartup, StreamedVoicesPlayTheirFilesAndComeBack) {
  ShimAudioCapture_Install(VoiceTest_CaptureScript());
  TestRunInStartedEngine([](const TestInstallFolder&) {
    ASSERT_TRUE(SND_IsOutputRunning());
    SND_UpdateMixSettings();

    // 3 s of stereo noise: four chunks of data.
    snd_flac_fixture::Options o;
    o.frames = 48000 * 3;
    o.verbatim = true;
    const snd_flac_fixture::Encoded e = snd_flac_fixture::Encode(o, snd_flac_fixture::MakePcm(o));
    ASSERT_GT(e.dataSize(), 3 * SND_STREAM_BUFFER_BYTES);
    const std::vector<int16_t> reference = snd_flac_fixture::ReferenceDecode(e.bytes);
    StreamedSound longSound;
    describeStreamed(longSound, "long_noise");
    writeLoose(longSound.name, e.bytes);

    // ---- a file of several chunks, sample for sample ----
    ShimAudioCapture_TakeLog();
    VoiceTest_ExpectHeard(playToEnd(SND_StartStreamedMixVoice(1, &longSound.alias, 0, 1, 0, nullptr, 0, 0)), reference);
    ASSERT_TRUE(VoiceTest_WaitFor(everythingCameBack)) << "a stream, chunk or decoder was kept";

    // ---- a primed head: the file's first bytes in memory ----
    StreamedSound primed;
    describeStreamed(primed, "long_noise");
    primed.file.type = SND_FILE_PRIMED;
    primed.file.loadedStream.loadedSound = &primed.primed;
    primed.file.loadedStream.stream = longSound.file.stream;
    std::vector<uint8_t> head(e.bytes.begin(), e.bytes.begin() + e.headerSize + 20000);
    primed.primed.name = "long_noise";
    primed.primed.data.data = head.data();
    primed.primed.data.size = static_cast<uint32_t>(head.size());
    SndSoundInfo info{};
    info.rate = 48000;
    info.dataSize = e.dataSize();
    info.frames = o.frames;
    info.channels = 2;
    info.bits = 16;
    info.blockSize = 1024;
    info.format = SND_FORMAT_FLAC;
    std::memcpy(reinterpret_cast<uint8_t*>(&primed.primed) + LOADED_SOUND_INFO_OFFSET, &info, sizeof(info));
    ShimAudioCapture_TakeLog();
    SndMixVoice* p = SND_StartStreamedMixVoice(2, &primed.alias, 1, 2, 0, &primed.primed, 0, 0);
    ASSERT_NE(p, nullptr);
    // Started at once, from memory: its format is known before any read.
    EXPECT_EQ(p->source.started, 1u);
    EXPECT_NE(p->decoder, nullptr);
    VoiceTest_ExpectHeard(playToEnd(p), reference);
    ASSERT_TRUE(VoiceTest_WaitFor(everythingCameBack));

    // ---- two voices of one file share its chunks ----
    SndMixVoice* a = SND_StartStreamedMixVoice(3, &longSound.alias, 2, 3, 0, nullptr, 0, 0);
    SndMixVoice* b = SND_StartStreamedMixVoice(3, &longSound.alias, 3, 3, 0, nullptr, 0, 0);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    SND_PublishMixVoiceParams(a->mixerSlot, SoundTestPcm_FrontParams(0.1f, true));
    SND_PublishMixVoiceParams(b->mixerSlot, SoundTestPcm_FrontParams(0.1f, true));
    ASSERT_TRUE(VoiceTest_WaitFor([a, b] { return a->audible.load() && b->audible.load(); }));
    const uint32_t identity = StreamFile_HashInfo(&a->source.stream->ref);
    SND_RequestMixVoiceStop(a->mixerSlot, true);
    SND_RequestMixVoiceStop(b->mixerSlot, false);
    ASSERT_TRUE(VoiceTest_WaitFor(everythingCameBack));
    // Read once for every voice that played it (the buffers are the mix
    // thread's until every reference came back).
    int32_t firstChunks = 0;
    const SndStreamBuffer* buffers = SND_GetStreamBuffers();
    for (int32_t i = 0; i < SND_STREAM_BUFFER_COUNT; ++i)
      if (buffers[i].dataOffset == 0 && buffers[i].identity == identity) ++firstChunks;
    EXPECT_EQ(firstChunks, 1) << "the first chunk was read more than once";

    // ---- a missing file ends its voice ----
    StreamedSound missing;
    describeStreamed(missing, "no_such_file");
    SndMixVoice* m = SND_StartStreamedMixVoice(4, &missing.alias, 4, 4, 0, nullptr, 0, 0);
    ASSERT_NE(m, nullptr);
    // Finished, which the front end sees and answers with a stop.
    ASSERT_TRUE(VoiceTest_WaitFor([m] { return m->finished.load() != 0; }));
    EXPECT_EQ(m->audible.load(), 0u);
    SND_RequestMixVoiceStop(m->mixerSlot, true);
    ASSERT_TRUE(VoiceTest_WaitFor(everythingCameBack));

    // ---- the front end's stream slots start streamed voices ----
    SndStartParams params{};
    params.alias = &longSound.alias;
    params.volume = 1.0f;
    params.pitch = 1.0f;
    const int32_t slot = SND_VOICES_STREAM_FIRST + 5;
    ASSERT_EQ(SND_StartMixVoice(&params, slot, 0), slot);
    SndMixVoice* f = SND_GetFrontEndMixVoice(slot);
    ASSERT_NE(f, nullptr);
    ASSERT_NE(f->source.stream, nullptr);
    EXPECT_EQ(f->source.stream->fileSlot, 5u);
    SND_PublishMixVoiceParams(f->mixerSlot, SoundTestPcm_FrontParams(0.1f, true));
    ASSERT_TRUE(VoiceTest_WaitFor([f] { return f->audible.load() != 0; }));
    SND_StopMixVoice(slot, true);
    ASSERT_TRUE(VoiceTest_WaitFor(everythingCameBack));
  });
}

}  // namespace
