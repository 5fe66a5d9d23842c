// Input: a mode byte, then bytes. Mode even: the bytes are a streamed
// file's start, parsed as a FLAC header. Mode odd: the bytes follow a valid
// header (mono or stereo by the mode's second bit) as the frames of a
// loaded FLAC sound, decoded through the refill requests, the decode steps
// and the ring refill for up to 64 periods. A parse either fails or gives a
// header inside the bytes; decoding only ever finishes or keeps its rings
// within bounds; never a crash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "snd_flac_fixture.h"
#include "sound/decode/snd_decode.h"

namespace {

struct Prefix {
  std::vector<uint8_t> bytes;
  SndSoundInfo info{};
};

Prefix makePrefix(uint32_t channels) {
  snd_flac_fixture::Options o;
  o.channels = channels;
  o.frames = 4096;
  o.seekTable = false;
  o.application = "";
  const auto e = snd_flac_fixture::Encode(o, snd_flac_fixture::MakePcm(o));
  Prefix p;
  p.bytes.assign(e.bytes.begin(), e.bytes.begin() + e.headerSize);
  p.info.rate = static_cast<uint16_t>(o.rate);
  p.info.frames = o.frames;
  p.info.channels = static_cast<uint8_t>(channels);
  p.info.bits = 16;
  p.info.blockSize = 1024;
  p.info.format = SND_FORMAT_FLAC;
  return p;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static const Prefix prefixes[2] = {makePrefix(1), makePrefix(2)};
  static bool pools = (SND_DecoderPoolsInit(), true);
  (void)pools;
  const uint8_t mode = data[0];
  ++data;
  --size;
  if (!(mode & 1)) {
    SndSoundInfo info{};
    uint32_t headerSize = 0, count = 0;
    SndFlacSeekPoint* points = nullptr;
    if (SND_FlacReadHeader(&info, &headerSize, data, static_cast<uint32_t>(size), &points, &count)) {
      if (headerSize > size || info.format != SND_FORMAT_FLAC) std::abort();
      uint32_t skip = 0, start = 0;
      SND_FlacSeekLookup(&info, static_cast<uint32_t>(mode) * 97, points, count, &skip, &start, (mode & 2) != 0);
    } else if (points) {
      std::abort();
    }
    SND_FlacFreeSeekPoints(points);
    return 0;
  }
  const Prefix& p = prefixes[(mode >> 1) & 1];
  std::vector<uint8_t> sound(p.bytes);
  sound.insert(sound.end(), data, data + size);
  SndSoundInfo info = p.info;
  info.dataSize = static_cast<uint32_t>(sound.size());
  SndVoiceSource src{};
  src.channels = info.channels;
  src.rate = info.rate;
  src.totalFrames = info.frames;
  src.dataSize = info.dataSize;
  src.data = sound.data();
  src.headDone = 1;
  src.looping = (mode & 4) != 0;
  SndDecoder* d = SND_DecoderCreate(&src, &info);
  if (!d) std::abort();
  SND_DecoderQueueBlock(d, sound.data(), info.dataSize, true, 0);
  std::vector<int16_t> ring(SND_VOICE_RING_SAMPLES);
  SndSampleRing r{ring.data(), 0, 0};
  const SndFlacState& f = *static_cast<const SndFlacState*>(d->codecState);
  for (int period = 0; period < 64; ++period) {
    SND_PostFlacRefills();
    SND_FlacDecodePass();
    if (f.framesAvailable.load() > SND_FLAC_RING_SAMPLES / info.channels) std::abort();
    if (SND_DecoderFill(d, &src, &r)) break;
    if (r.framesQueued > SND_VOICE_RING_SAMPLES / info.channels) std::abort();
    r.framesQueued = r.framesQueued > 480 ? r.framesQueued - 480 : 0;
  }
  SND_DecoderRelease(d);
  SND_FlacDecodePass();
  return 0;
}
