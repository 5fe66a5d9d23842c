// One second of audio from 64 stereo FLAC voices (48000 Hz, blocks of
// 1024): the refill requests, the decode passes and the ring refills of 100
// mix periods, on one thread in place of the mix and decode threads. The
// budget is 100 ms: a tenth of the time the audio lasts.
#include <benchmark/benchmark.h>

#include <vector>

#include "snd_flac_fixture.h"
#include "sound/decode/snd_decode.h"

namespace {

constexpr int32_t VOICES = 64;

void BM_DecodeFlacVoices(benchmark::State& state) {
  snd_flac_fixture::Options o;
  o.channels = 2;
  o.frames = 48000 * 2;
  const auto enc = snd_flac_fixture::Encode(o, snd_flac_fixture::MakePcm(o));
  SndSoundInfo info{};
  info.rate = 48000;
  info.dataSize = static_cast<uint32_t>(enc.bytes.size());
  info.frames = o.frames;
  info.channels = 2;
  info.bits = 16;
  info.blockSize = 1024;
  info.format = SND_FORMAT_FLAC;
  SND_DecoderPoolsInit();
  std::vector<SndVoiceSource> sources(VOICES);
  std::vector<std::vector<int16_t>> rings(VOICES, std::vector<int16_t>(SND_VOICE_RING_SAMPLES));
  uint64_t frames = 0;
  for (auto _ : state) {
    std::vector<SndDecoder*> decoders(VOICES);
    std::vector<SndSampleRing> r(VOICES);
    for (int32_t i = 0; i < VOICES; ++i) {
      SndVoiceSource& s = sources[i];
      s = SndVoiceSource{};
      s.channels = 2;
      s.rate = 48000;
      s.totalFrames = info.frames;
      s.dataSize = info.dataSize;
      s.data = enc.bytes.data();
      s.headDone = 1;
      decoders[i] = SND_DecoderCreate(&s, &info);
      SND_DecoderQueueBlock(decoders[i], enc.bytes.data(), info.dataSize, true, 0);
      r[i] = SndSampleRing{rings[i].data(), 0, 0};
    }
    for (int period = 0; period < 100; ++period) {
      // The mix thread asks twice per period.
      SND_PostFlacRefills();
      SND_FlacDecodePass();
      SND_PostFlacRefills();
      SND_FlacDecodePass();
      for (int32_t i = 0; i < VOICES; ++i) {
        SND_DecoderFill(decoders[i], &sources[i], &r[i]);
        const uint32_t take = r[i].framesQueued < 480 ? r[i].framesQueued : 480;
        r[i].framesQueued -= take;
        frames += take;
      }
    }
    for (SndDecoder* d : decoders) SND_DecoderRelease(d);
    SND_FlacDecodePass();
  }
  state.counters["frames_per_voice_second"] =
      benchmark::Counter(static_cast<double>(frames) / VOICES / state.iterations());
}
BENCHMARK(BM_DecodeFlacVoices)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
