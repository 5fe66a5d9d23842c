// The decoder pools, the PCM and FLAC codecs, the decode thread and the
// streamed FLAC header parse.
//
// Hand-over invariant of a FLAC slot: the mix thread queues input (size,
// then the pointer behind a full barrier), reads the ring and sets the
// refill request; the decode thread consumes input, writes the ring and
// lowers the request. The ring's write index and the input read position
// belong to the decode thread, the read index to the mix thread; frames
// cross through the atomic available count. A released slot (state 3) is
// reset and freed by the decode thread alone.
#include "sound/decode/snd_decode.h"

#include <FLAC/stream_decoder.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/shim/win32/clock.h"
#include "platform/shim/win32/threads.h"
#include "platform/win/sys_threads.h"
#include "sound/output/snd_output.h"
#include "core/memory/static_state.h"

namespace {

struct DecodeState {
  SndCodec codecs[SND_CODEC_FORMATS];
  SndDecoder pcm[SND_DECODER_POOL];
  SndDecoder flac[SND_DECODER_POOL];
  SndPcmState pcmStates[SND_DECODER_POOL];
  SndFlacState flacStates[SND_DECODER_POOL];
  std::atomic<uint32_t> running;
  ShimThread* thread;
  bool flacCreated;
};
constinit StaticState<DecodeState> g_decode;
DecodeState& dc() { return g_decode.value; }

constexpr uint32_t DECODER_ALLOC_PASSES = 4;

// ---- PCM ----

SndPcmState& pcmOf(SndDecoder* d) { return *static_cast<SndPcmState*>(d->codecState); }

// A free slot of the format over its codec state.
void resetSlot(SndDecoder& d, void* codecState, uint32_t format) {
  d.state.store(SND_DECODER_FREE, std::memory_order_relaxed);
  d.codecState = codecState;
  d.source = nullptr;
  d.lastBlock = nullptr;
  d.lastBlockFlag = 0;
  d.format = format;
  d.silence = 0;
  d.startPeriod = 0;
  d.startStamped = 0;
  // Pool init: whatever the slot held is dropped.
  d.inputEpoch.fetch_add(1, std::memory_order_acq_rel);
}

void pcmPoolInit() {
  for (int32_t i = 0; i < SND_DECODER_POOL; ++i) {
    dc().pcmStates[i] = SndPcmState{};
    resetSlot(dc().pcm[i], &dc().pcmStates[i], SND_FORMAT_PCM16);
  }
}

// Whether the whole looping sound is in the two blocks: loaded, or a stream
// no larger than its head plus one chunk.
bool pcmLoopsWhole(const SndVoiceSource* s) {
  if (!s || !SND_SourceLooping(s)) return false;
  if (!s->stream) return true;
  return s->dataSize <= s->primedSize + SND_STREAM_CHUNK_BYTES;
}

uint32_t pcmFramesAvailable(SndDecoder* d) {
  SndPcmState& p = pcmOf(d);
  if (p.loopWhole && p.blocks[0].data) return SND_PCM_LOOP_AVAILABLE;
  uint32_t n = 0;
  if (p.blocks[0].data) {
    const uint32_t pos = p.blocks[0].startFrame ? static_cast<uint32_t>(p.blocks[0].startFrame) : p.readPos;
    n += p.blocks[0].frames > pos ? p.blocks[0].frames - pos : 0;
  }
  if (p.blocks[1].data) n += p.blocks[1].frames;
  return n;
}

bool pcmBlockReleased(SndDecoder* d, const void* data) {
  SndPcmState& p = pcmOf(d);
  return p.blocks[0].data != data && p.blocks[1].data != data;
}

bool pcmHasFreeInput(SndDecoder* d) {
  SndPcmState& p = pcmOf(d);
  return !p.blocks[0].data || !p.blocks[1].data;
}

void pcmQueueBlock(SndDecoder* d, const void* data, uint32_t bytes, bool last, uint64_t startFrame) {
  SndPcmState& p = pcmOf(d);
  d->lastBlockFlag = last ? 1 : 0;
  d->lastBlock = data;
  const uint32_t frames = p.channels ? bytes / 2 / p.channels : 0;
  for (SndPcmBlock& b : p.blocks) {
    if (b.data) continue;
    b.data = static_cast<const uint8_t*>(data);
    b.frames = frames;
    // A start frame past the block would read outside it.
    b.startFrame = startFrame < frames ? startFrame : 0;
    return;
  }
}

uint32_t pcmReadFrames(SndDecoder* d, uint32_t channels, uint32_t count, int16_t* dst) {
  SndPcmState& p = pcmOf(d);
  uint32_t done = 0;
  // A loop over blocks that hold no frames would never end.
  uint32_t emptyTurns = 0;
  while (done < count && p.blocks[0].data && emptyTurns < 2) {
    SndPcmBlock& b = p.blocks[0];
    if (b.startFrame) {
      p.readPos = static_cast<uint32_t>(b.startFrame);
      b.startFrame = 0;
    }
    const uint32_t left = b.frames > p.readPos ? b.frames - p.readPos : 0;
    const uint32_t n = std::min(count - done, left);
    if (n) {
      std::memcpy(dst + done * channels, b.data + static_cast<size_t>(p.readPos) * channels * 2,
                  static_cast<size_t>(n) * channels * 2);
      done += n;
      p.readPos += n;
      emptyTurns = 0;
    } else {
      ++emptyTurns;
    }
    if (p.readPos < b.frames) continue;
    if (p.loopWhole) {
      if (p.blocks[1].data) std::swap(p.blocks[0], p.blocks[1]);
      p.readPos = 0;
    } else {
      p.blocks[0] = p.blocks[1];
      p.blocks[1] = SndPcmBlock{};
      p.readPos = static_cast<uint32_t>(p.blocks[0].startFrame);
      p.blocks[0].startFrame = 0;
    }
  }
  return done;
}

uint32_t pcmRelease(SndDecoder* d) {
  pcmOf(d) = SndPcmState{};
  return SND_DECODER_FREE;
}

void pcmStart(SndDecoder* d, const SndVoiceSource* s) {
  SndPcmState& p = pcmOf(d);
  p = SndPcmState{};
  p.channels = SND_SourceChannels(s);
  p.loopWhole = pcmLoopsWhole(s) ? 1 : 0;
}

// ---- FLAC ----

SndFlacState& flacOf(SndDecoder* d) { return *static_cast<SndFlacState*>(d->codecState); }
SndFlacState& flacOfClient(void* client) { return flacOf(static_cast<SndDecoder*>(client)); }
FLAC__StreamDecoder* libOf(SndFlacState& f) { return static_cast<FLAC__StreamDecoder*>(f.decoder); }

void flacClearSlot(SndFlacState& f) {
  f.readPos = 0;
  for (int32_t i = 0; i < 2; ++i) {
    f.blockData[i].store(nullptr, std::memory_order_relaxed);
    f.blockSize[i].store(0, std::memory_order_relaxed);
    f.blockStart[i].store(0, std::memory_order_relaxed);
  }
  std::memset(f.ring, 0, sizeof(f.ring));
  f.readIndex = 0;
  f.writeIndex = 0;
  f.framesAvailable.store(0, std::memory_order_relaxed);
  f.framesDecoded = 0;
  f.framesWanted.store(0, std::memory_order_relaxed);
  f.lastBlockGiven.store(0, std::memory_order_relaxed);
  f.looping = 0;
  f.small = 0;
  f.aborted.store(0, std::memory_order_relaxed);
  f.totalFrames = 0;
  f.channels = 0;
  f.dataSize = 0;
  f.bytesConsumed = 0;
  f.bytesThisCall = 0;
}

void flacPoolInit() {
  for (int32_t i = 0; i < SND_DECODER_POOL; ++i) {
    SndFlacState& f = dc().flacStates[i];
    // The first time the slots are still the zero-filled static state, as
    // a clear would leave them: clearing would only write every ring page.
    if (dc().flacCreated) flacClearSlot(f);
    if (!dc().flacCreated) {
      f.decoder = FLAC__stream_decoder_new();
      f.streamInitialised = 0;
    } else if (f.streamInitialised) {
      FLAC__stream_decoder_reset(libOf(f));
    }
    resetSlot(dc().flac[i], &f, SND_FORMAT_FLAC);
  }
  dc().flacCreated = true;
}

uint32_t flacRingFrames(const SndFlacState& f) { return f.channels ? SND_FLAC_RING_SAMPLES / f.channels : 0; }

uint32_t flacFramesAvailable(SndDecoder* d) { return flacOf(d).framesAvailable.load(std::memory_order_acquire); }

bool flacBlockReleased(SndDecoder* d, const void* data) {
  SndFlacState& f = flacOf(d);
  return f.blockData[0].load(std::memory_order_acquire) != data &&
         f.blockData[1].load(std::memory_order_acquire) != data;
}

bool flacHasFreeInput(SndDecoder* d) {
  SndFlacState& f = flacOf(d);
  return !f.blockData[0].load(std::memory_order_acquire) || !f.blockData[1].load(std::memory_order_acquire);
}

// The start is a byte offset into the block, where a frame begins (a seek
// point); one at or past the block's end is ignored.
void flacQueueBlock(SndDecoder* d, const void* data, uint32_t bytes, bool last, uint64_t start) {
  SndFlacState& f = flacOf(d);
  d->lastBlockFlag = last ? 1 : 0;
  d->lastBlock = data;
  if (last) f.lastBlockGiven.store(1, std::memory_order_relaxed);
  for (int32_t i = 0; i < 2; ++i) {
    if (f.blockData[i].load(std::memory_order_acquire)) continue;
    f.blockSize[i].store(bytes, std::memory_order_relaxed);
    f.blockStart[i].store(start < bytes ? static_cast<uint32_t>(start) : 0, std::memory_order_relaxed);
    // The release publishes the size and start with the pointer: the
    // decode thread reads the pointer with acquire before either.
    f.blockData[i].store(static_cast<const uint8_t*>(data), std::memory_order_release);
    return;
  }
}

uint32_t flacReadFrames(SndDecoder* d, uint32_t channels, uint32_t count, int16_t* dst) {
  SndFlacState& f = flacOf(d);
  const uint32_t ringFrames = flacRingFrames(f);
  if (!ringFrames || channels != f.channels) return 0;
  const uint32_t n = std::min(count, f.framesAvailable.load(std::memory_order_acquire));
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t frame = (f.readIndex + i) % ringFrames;
    for (uint32_t c = 0; c < channels; ++c) dst[i * channels + c] = f.ring[frame * channels + c];
  }
  f.readIndex = (f.readIndex + n) % ringFrames;
  f.framesAvailable.fetch_sub(n, std::memory_order_acq_rel);
  return n;
}

uint32_t flacRelease(SndDecoder*) { return SND_DECODER_RELEASE_PENDING; }

void flacStart(SndDecoder* d, const SndVoiceSource* s) {
  SndFlacState& f = flacOf(d);
  f.looping = SND_SourceLooping(s) ? 1 : 0;
  f.totalFrames = s->totalFrames;
  f.small = SND_SourceSmall(s) ? 1 : 0;
  f.channels = SND_SourceChannels(s);
  f.dataSize = s->dataSize;
  f.bytesConsumed = 0;
}

// The read callback: from block 0 onward. An input that runs dry before
// the last block keeps its used-up block 0 (the voice does not release it)
// so that a frame split across two chunks can be decoded again from its
// start once the next chunk is queued.
FLAC__StreamDecoderReadStatus flacRead(const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes, void* client) {
  SndFlacState& f = flacOfClient(client);
  size_t copied = 0;
  const size_t wanted = *bytes;
  while (copied < wanted) {
    const uint8_t* block = f.blockData[0].load(std::memory_order_acquire);
    if (!block) break;
    const uint32_t size = f.blockSize[0].load(std::memory_order_relaxed);
    // A block that starts past its first byte: the bytes before the start
    // count as consumed, so the data's end stays where it is.
    if (const uint32_t start = f.blockStart[0].exchange(0, std::memory_order_relaxed); start && f.readPos == 0) {
      f.readPos = start;
      f.bytesConsumed += start;
    }
    const uint32_t leftInBlock = size > f.readPos ? size - f.readPos : 0;
    const uint32_t leftInData = f.dataSize > f.bytesConsumed ? f.dataSize - f.bytesConsumed : 0;
    const uint32_t n = static_cast<uint32_t>(std::min<size_t>({wanted - copied, leftInBlock, leftInData}));
    if (n) {
      std::memcpy(buffer + copied, block + f.readPos, n);
      copied += n;
      f.readPos += n;
      f.bytesConsumed += n;
      continue;
    }
    if (!leftInData && !(f.looping && f.small)) break;
    // Block 0 is used up.
    if (f.looping && f.small) {
      if (!leftInData) break;  // the loop restarts in the step, not here
      f.readPos = 0;
      continue;
    }
    // Without a next block, block 0 stays: before the last block, for a
    // frame split across chunks; after it, until libFLAC asks for more and
    // finds nothing (below). Its last bytes may still be undecoded in
    // libFLAC's buffer, and the voice takes a released last block with an
    // empty ring as the sound's end. (The data size alone cannot tell the
    // end of a stream read from a seek point's byte.)
    const uint8_t* next = f.blockData[1].load(std::memory_order_acquire);
    if (!next) break;
    f.blockSize[0].store(f.blockSize[1].load(std::memory_order_relaxed), std::memory_order_relaxed);
    f.blockStart[0].store(f.blockStart[1].exchange(0, std::memory_order_relaxed), std::memory_order_relaxed);
    f.blockData[0].store(next, std::memory_order_release);
    f.blockSize[1].store(0, std::memory_order_relaxed);
    f.blockData[1].store(nullptr, std::memory_order_release);
    f.readPos = 0;
  }
  // Nothing more of the last block: the voice may release it.
  if (!copied && f.lastBlockGiven.load(std::memory_order_relaxed) && !f.blockData[1].load(std::memory_order_acquire) &&
      !(f.looping && f.small) && f.blockData[0].load(std::memory_order_acquire)) {
    f.blockData[0].store(nullptr, std::memory_order_release);
    f.blockSize[0].store(0, std::memory_order_relaxed);
    f.readPos = 0;
  }
  f.bytesThisCall += static_cast<uint32_t>(copied);
  *bytes = copied;
  return copied ? FLAC__STREAM_DECODER_READ_STATUS_CONTINUE : FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
}

// The stream position for libFLAC's decode position: the bytes consumed.
FLAC__StreamDecoderTellStatus flacTell(const FLAC__StreamDecoder*, FLAC__uint64* offset, void* client) {
  *offset = flacOfClient(client).bytesConsumed;
  return FLAC__STREAM_DECODER_TELL_STATUS_OK;
}

FLAC__StreamDecoderWriteStatus flacWrite(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                         const FLAC__int32* const samples[], void* client) {
  SndFlacState& f = flacOfClient(client);
  const uint32_t block = frame->header.blocksize;
  const uint32_t ringFrames = flacRingFrames(f);
  const uint32_t available = f.framesAvailable.load(std::memory_order_acquire);
  // A frame larger than the refill unit, or than the ring's free room, would
  // overwrite samples not yet read; other channel counts than the voice's
  // would misplace them. Decoding of this voice ends.
  if (block > SND_FLAC_REFILL_FRAMES || frame->header.channels != f.channels || !ringFrames ||
      block > ringFrames - std::min(available, ringFrames)) {
    f.aborted.store(1, std::memory_order_release);
    return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
  }
  const uint32_t ch = f.channels;
  for (uint32_t i = 0; i < block; ++i)
    for (uint32_t c = 0; c < ch; ++c)
      f.ring[((f.writeIndex + i) * ch + c) % SND_FLAC_RING_SAMPLES] = static_cast<int16_t>(samples[c][i]);
  f.writeIndex = (f.writeIndex + block) % ringFrames;
  f.framesAvailable.fetch_add(block, std::memory_order_acq_rel);
  f.framesWanted.fetch_sub(static_cast<int32_t>(block), std::memory_order_acq_rel);
  f.framesDecoded += block;
  return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void flacError(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {}

uint32_t flacBytesAvailable(const SndFlacState& f) {
  uint32_t n = 0;
  if (f.blockData[0].load(std::memory_order_acquire)) {
    const uint32_t size = f.blockSize[0].load(std::memory_order_relaxed);
    const uint32_t from = std::max(f.readPos, f.blockStart[0].load(std::memory_order_relaxed));
    n += size > from ? size - from : 0;
  }
  if (f.blockData[1].load(std::memory_order_acquire))
    n += f.blockSize[1].load(std::memory_order_relaxed) - f.blockStart[1].load(std::memory_order_relaxed);
  return n;
}

void flacResetSlot(SndDecoder& d) {
  SndFlacState& f = flacOf(&d);
  if (f.streamInitialised) FLAC__stream_decoder_reset(libOf(f));
  flacClearSlot(f);
  // The decode thread reads the released voice's blocks no more: their
  // owner may hand their memory to new reads (release: after every read).
  d.inputEpoch.fetch_add(1, std::memory_order_release);
  d.state.store(SND_DECODER_FREE, std::memory_order_release);
}

// ---- the table ----

void fillCodecs() {
  SndCodec* t = dc().codecs;
  for (int32_t i = 0; i < SND_CODEC_FORMATS; ++i) t[i] = SndCodec{};
  SndCodec& pcm = t[SND_FORMAT_PCM16];
  pcm.poolInit = pcmPoolInit;
  pcm.framesAvailable = pcmFramesAvailable;
  pcm.blockReleased = pcmBlockReleased;
  pcm.hasFreeInput = pcmHasFreeInput;
  pcm.queueBlock = pcmQueueBlock;
  pcm.readFrames = pcmReadFrames;
  pcm.release = pcmRelease;
  pcm.start = pcmStart;
  SndCodec& flac = t[SND_FORMAT_FLAC];
  flac.poolInit = flacPoolInit;
  flac.framesAvailable = flacFramesAvailable;
  flac.blockReleased = flacBlockReleased;
  flac.hasFreeInput = flacHasFreeInput;
  flac.queueBlock = flacQueueBlock;
  flac.readFrames = flacReadFrames;
  flac.release = flacRelease;
  flac.start = flacStart;
}

const SndCodec& codecOf(const SndDecoder* d) { return dc().codecs[d->format & (SND_CODEC_FORMATS - 1)]; }

// ---- header parse ----

struct HeaderCursor {
  const uint8_t* data;
  uint64_t position;
  uint64_t size;
  SndSoundInfo info;
  SndFlacSeekPoint* points;
  uint32_t count;
  bool sawInfo, sawTable, sawSize, blockTooLarge;
};

FLAC__StreamDecoderReadStatus headerRead(const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes, void* client) {
  HeaderCursor& c = *static_cast<HeaderCursor*>(client);
  const uint64_t left = c.position < c.size ? c.size - c.position : 0;
  const size_t n = static_cast<size_t>(std::min<uint64_t>(*bytes, left));
  if (n) std::memcpy(buffer, c.data + c.position, n);
  c.position += n;
  *bytes = n;
  return n ? FLAC__STREAM_DECODER_READ_STATUS_CONTINUE : FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
}
FLAC__StreamDecoderSeekStatus headerSeek(const FLAC__StreamDecoder*, FLAC__uint64 offset, void* client) {
  HeaderCursor& c = *static_cast<HeaderCursor*>(client);
  if (offset > c.size) return FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
  c.position = offset;
  return FLAC__STREAM_DECODER_SEEK_STATUS_OK;
}
FLAC__StreamDecoderTellStatus headerTell(const FLAC__StreamDecoder*, FLAC__uint64* offset, void* client) {
  *offset = static_cast<HeaderCursor*>(client)->position;
  return FLAC__STREAM_DECODER_TELL_STATUS_OK;
}
FLAC__StreamDecoderLengthStatus headerLength(const FLAC__StreamDecoder*, FLAC__uint64* length, void* client) {
  *length = static_cast<HeaderCursor*>(client)->size;
  return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
}
FLAC__bool headerEof(const FLAC__StreamDecoder*, void* client) {
  const HeaderCursor& c = *static_cast<HeaderCursor*>(client);
  return c.position >= c.size;
}
FLAC__StreamDecoderWriteStatus headerWrite(const FLAC__StreamDecoder*, const FLAC__Frame*, const FLAC__int32* const[],
                                           void*) {
  return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}
void headerMetadata(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* m, void* client) {
  HeaderCursor& c = *static_cast<HeaderCursor*>(client);
  if (m->type == FLAC__METADATA_TYPE_STREAMINFO) {
    const FLAC__StreamMetadata_StreamInfo& si = m->data.stream_info;
    c.info.rate = static_cast<uint16_t>(si.sample_rate);
    c.info.frames = static_cast<uint32_t>(si.total_samples);
    c.info.channels = static_cast<uint8_t>(si.channels);
    c.info.bits = static_cast<uint8_t>(si.bits_per_sample);
    c.info.blockSize = static_cast<uint16_t>(si.min_blocksize);
    c.info.format = SND_FORMAT_FLAC;
    c.info.dataSize = 0;
    c.sawInfo = true;
    c.blockTooLarge = si.max_blocksize > SND_FLAC_REFILL_FRAMES;
  } else if (m->type == FLAC__METADATA_TYPE_SEEKTABLE) {
    const FLAC__StreamMetadata_SeekTable& st = m->data.seek_table;
    std::free(c.points);
    c.points = nullptr;
    c.count = 0;
    if (st.num_points) {
      c.points = static_cast<SndFlacSeekPoint*>(std::calloc(st.num_points, sizeof(SndFlacSeekPoint)));
      if (!c.points) return;
      for (uint32_t i = 0; i < st.num_points; ++i) {
        c.points[i].sample = st.points[i].sample_number;
        c.points[i].offset = st.points[i].stream_offset;
        c.points[i].frameSamples = st.points[i].frame_samples;
      }
      c.count = st.num_points;
    }
    c.sawTable = true;
  } else if (m->type == FLAC__METADATA_TYPE_APPLICATION) {
    const FLAC__StreamMetadata_Application& app = m->data.application;
    // The block's length holds the 4-byte identifier and its data.
    if (std::memcmp(app.id, "fsiz", 4) == 0 && m->length >= 8 && app.data) {
      c.info.dataSize = static_cast<uint32_t>(app.data[0]) | static_cast<uint32_t>(app.data[1]) << 8 |
                        static_cast<uint32_t>(app.data[2]) << 16 | static_cast<uint32_t>(app.data[3]) << 24;
      c.sawSize = true;
    }
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Source queries
// ---------------------------------------------------------------------------

uint32_t SND_SourceChannels(const SndVoiceSource* s) {
  if (!s) return 0;
  if (s->stream && !s->started) return 0;
  return s->channels;
}

bool SND_SourceLooping(const SndVoiceSource* s) {
  if (!s || !s->looping) return false;
  return !s->stream || s->started;
}

bool SND_SourceSmall(const SndVoiceSource* s) {
  if (!s) return false;
  if (!s->stream) return true;
  return s->started && s->dataSize <= SND_STREAM_CHUNK_BYTES;
}

bool SND_SourceFailed(const SndVoiceSource* s) { return s && s->stream && s->failed; }

// ---------------------------------------------------------------------------
// Start-up
// ---------------------------------------------------------------------------

const SndCodec* SND_GetCodec(uint32_t format) {
  if (format >= static_cast<uint32_t>(SND_CODEC_FORMATS)) return nullptr;
  const SndCodec& c = dc().codecs[format];
  return c.start ? &c : nullptr;
}

SndDecoder* SND_GetDecoderPool(uint32_t format) {
  if (format == SND_FORMAT_PCM16) return dc().pcm;
  if (format == SND_FORMAT_FLAC) return dc().flac;
  return nullptr;
}

void SND_DecoderPoolsInit() {
  fillCodecs();
  for (const SndCodec& c : dc().codecs)
    if (c.poolInit) c.poolInit();
}

void SND_DecodersInit() {
  SND_DecoderPoolsInit();
  dc().running.store(1, std::memory_order_release);
  if (!dc().thread) {
    Sys_SpawnSoundDecodeThread(SND_DecodeThread);
    dc().thread = Sys_GetThreadHandle(THREAD_CONTEXT_SOUND_DECODE);
  }
}

void SND_DecodersShutdown() {
  for (const SndCodec& c : dc().codecs)
    if (c.shutdown) c.shutdown();
  dc().running.store(0, std::memory_order_release);
  if (!dc().thread) return;
  Sys_WakeSoundDecode();
  ShimThread_Join(dc().thread);
  ShimThread_Close(dc().thread);
  dc().thread = nullptr;
  Sys_ForgetThreadSlot(THREAD_CONTEXT_SOUND_DECODE);
}

void SND_FlacDecodePass() {
  for (SndDecoder& d : dc().flac) {
    const uint32_t state = d.state.load(std::memory_order_acquire);
    if (state == SND_DECODER_RELEASE_PENDING) {
      flacResetSlot(d);
      continue;
    }
    if (state != SND_DECODER_ACTIVE) continue;
    SndFlacState& f = flacOf(&d);
    // A slot released meanwhile is decoded no further (its reset comes with
    // the next pass).
    while (d.state.load(std::memory_order_acquire) == SND_DECODER_ACTIVE &&
           f.framesWanted.load(std::memory_order_acquire) >= static_cast<int32_t>(SND_FLAC_REFILL_FRAMES) &&
           SND_FlacDecodeStep(&d)) {
    }
  }
}

void SND_DecodeThread(uint32_t) {
  while (dc().running.load(std::memory_order_acquire)) {
    Sys_SoundDecodeWait();
    if (!dc().running.load(std::memory_order_acquire)) break;
    SND_FlacDecodePass();
  }
}

// ---------------------------------------------------------------------------
// Decoders
// ---------------------------------------------------------------------------

SndDecoder* SND_DecoderAlloc(SndDecoder* pool, int32_t count) {
  for (uint32_t pass = 0; pass < DECODER_ALLOC_PASSES; ++pass) {
    for (int32_t i = 0; i < count; ++i) {
      uint32_t expected = SND_DECODER_FREE;
      if (pool[i].state.compare_exchange_strong(expected, SND_DECODER_CLAIMED, std::memory_order_acq_rel))
        return &pool[i];
    }
    // Released slots come back through the mix and decode threads.
    SND_WakeMixThread();
    Sys_WakeSoundDecode();
    ShimClock_SleepReal(1);
  }
  return nullptr;
}

SndDecoder* SND_DecoderCreate(SndVoiceSource* source, const SndSoundInfo* info) {
  if (!source || !info) return nullptr;
  SndDecoder* pool = SND_GetDecoderPool(info->format);
  if (!pool || !SND_GetCodec(info->format)) return nullptr;
  SndDecoder* d = SND_DecoderAlloc(pool, SND_DECODER_POOL);
  if (!d) return nullptr;
  d->source = source;
  d->lastBlock = nullptr;
  d->lastBlockFlag = 0;
  d->format = info->format;
  d->silence = source->startSilence;
  source->startSilence = 0;
  d->startPeriod = SND_GetMixPeriodCount();
  d->startStamped = 1;
  codecOf(d).start(d, source);
  d->state.store(SND_DECODER_ACTIVE, std::memory_order_release);
  return d;
}

void SND_DecoderRelease(SndDecoder* d) {
  if (!d) return;
  const uint32_t next = codecOf(d).release(d);
  d->lastBlockFlag = 1;
  d->source = nullptr;
  d->lastBlock = nullptr;
  d->silence = 0;
  // A slot freed at once (PCM, read only by its voice) has dropped its
  // blocks now; a pending one drops them when the decode thread resets it.
  if (next == SND_DECODER_FREE) d->inputEpoch.fetch_add(1, std::memory_order_acq_rel);
  d->state.store(next, std::memory_order_release);
  if (next == SND_DECODER_RELEASE_PENDING) Sys_WakeSoundDecode();
}

uint32_t SND_DecoderInputEpoch(const SndDecoder* d) { return d ? d->inputEpoch.load(std::memory_order_acquire) : 0; }

bool SND_DecoderLetGo(const SndDecoder* d, uint32_t epoch) {
  return !d || d->inputEpoch.load(std::memory_order_acquire) != epoch;
}

bool SND_DecoderBlockReleased(SndDecoder* d, const void* data) { return codecOf(d).blockReleased(d, data); }
bool SND_DecoderHasFreeInput(SndDecoder* d) { return codecOf(d).hasFreeInput(d); }
void SND_DecoderQueueBlock(SndDecoder* d, const void* data, uint32_t bytes, bool last, uint64_t startFrame) {
  codecOf(d).queueBlock(d, data, bytes, last, startFrame);
}
void SND_DecoderUpdate(SndDecoder* d) {
  if (codecOf(d).update) codecOf(d).update(d);
}

bool SND_DecoderFill(SndDecoder* d, const SndVoiceSource* source, SndSampleRing* ring) {
  const uint32_t c = SND_SourceChannels(source);
  if (!d || !ring || (c != 1 && c != 2)) return false;
  if (ring->framesQueued >= SND_VOICE_RING_ENOUGH) return false;
  const SndCodec& codec = codecOf(d);
  if (codec.beforeUpdate) codec.beforeUpdate(d);
  auto after = [&] {
    if (codec.afterUpdate) codec.afterUpdate(d);
  };
  const uint32_t ringFrames = SND_VOICE_RING_SAMPLES / c;
  uint32_t free = ringFrames > ring->framesQueued ? ringFrames - ring->framesQueued : 0;
  uint32_t n = codec.framesAvailable(d);
  // A FLAC slot whose decoding ended on a bad frame has nothing more.
  const bool aborted =
      d->format == SND_FORMAT_FLAC && flacOf(d).aborted.load(std::memory_order_acquire) && n == 0;
  if (aborted || (d->lastBlock && codec.blockReleased(d, d->lastBlock) && d->lastBlockFlag && n == 0 &&
                  !SND_SourceLooping(source))) {
    after();
    return true;
  }
  if (n > 0 && d->silence) {
    if (d->startStamped) {
      const uint32_t periods = SND_GetMixPeriodCount() - d->startPeriod;
      if (periods == 0) {
        after();
        return false;
      }
      d->startStamped = 0;
      const uint64_t gone = static_cast<uint64_t>(periods) * 1000u * source->rate / 100000u;
      d->silence = gone >= d->silence ? 0 : d->silence - static_cast<uint32_t>(gone);
    }
    uint32_t zeros = std::min(d->silence, free);
    d->silence -= zeros;
    free -= zeros;
    while (zeros) {
      const uint32_t piece = std::min(zeros, ringFrames - ring->writeIndex);
      std::memset(ring->samples + static_cast<size_t>(ring->writeIndex) * c, 0, static_cast<size_t>(piece) * c * 2);
      ring->writeIndex = (ring->writeIndex + piece) % ringFrames;
      ring->framesQueued += piece;
      zeros -= piece;
    }
  }
  uint32_t want = std::min(n, free);
  while (want) {
    const uint32_t piece = std::min(want, ringFrames - ring->writeIndex);
    const uint32_t got = codec.readFrames(d, c, piece, ring->samples + static_cast<size_t>(ring->writeIndex) * c);
    ring->writeIndex = (ring->writeIndex + got) % ringFrames;
    ring->framesQueued += got;
    want -= got;
    if (got < piece) break;
  }
  after();
  return false;
}

void SND_PostFlacRefills() {
  // The decode thread is woken only when a slot has work for it: a refill
  // still wanted or newly posted, or a released slot to reset. An engine
  // with no FLAC voice playing then leaves the thread asleep.
  bool work = false;
  for (SndDecoder& d : dc().flac) {
    const uint32_t state = d.state.load(std::memory_order_acquire);
    if (state == SND_DECODER_RELEASE_PENDING) {
      work = true;
      continue;
    }
    if (state != SND_DECODER_ACTIVE) continue;
    SndFlacState& f = flacOf(&d);
    if (f.framesWanted.load(std::memory_order_acquire) >= static_cast<int32_t>(SND_FLAC_REFILL_FRAMES)) {
      work = true;
      continue;
    }
    const uint32_t ringFrames = flacRingFrames(f);
    const uint32_t available = f.framesAvailable.load(std::memory_order_acquire);
    const uint32_t free = ringFrames > available ? ringFrames - available : 0;
    if (free >= SND_FLAC_REFILL_FRAMES) {
      f.framesWanted.store(static_cast<int32_t>(free / SND_FLAC_REFILL_FRAMES * SND_FLAC_REFILL_FRAMES),
                           std::memory_order_release);
      work = true;
    }
  }
  if (work) Sys_WakeSoundDecode();
}

bool SND_FlacDecodeStep(SndDecoder* d) {
  SndFlacState& f = flacOf(d);
  if (f.aborted.load(std::memory_order_relaxed) || !f.decoder) return false;
  const uint32_t available = flacBytesAvailable(f);
  const uint32_t remaining = f.dataSize > f.bytesConsumed ? f.dataSize - f.bytesConsumed : 0;
  if (!f.lastBlockGiven.load(std::memory_order_relaxed) && available < SND_FLAC_MIN_INPUT_BYTES &&
      !(f.looping && remaining == available))
    return false;
  if (!f.streamInitialised) {
    if (!f.blockData[0].load(std::memory_order_acquire)) return false;
    if (FLAC__stream_decoder_init_stream(libOf(f), flacRead, nullptr, flacTell, nullptr, nullptr, flacWrite, nullptr,
                                         flacError, d) != FLAC__STREAM_DECODER_INIT_STATUS_OK)
      return false;
    f.streamInitialised = 1;
  }
  // Where the next frame begins, should the input run dry inside it.
  FLAC__uint64 frameStart = 0;
  const bool knowStart = FLAC__stream_decoder_get_decode_position(libOf(f), &frameStart) != 0;
  f.bytesThisCall = 0;
  const bool ok = FLAC__stream_decoder_process_single(libOf(f)) != 0;
  const FLAC__StreamDecoderState state = FLAC__stream_decoder_get_state(libOf(f));
  if (f.aborted.load(std::memory_order_relaxed)) return false;
  if (state == FLAC__STREAM_DECODER_END_OF_STREAM && f.bytesConsumed < f.dataSize &&
      !f.lastBlockGiven.load(std::memory_order_relaxed)) {
    // The input ran dry before the next chunk was queued: start the frame
    // again from its first byte when it still lies in block 0, and resume
    // at the next refill.
    if (knowStart && frameStart <= f.bytesConsumed) {
      const uint64_t back = f.bytesConsumed - frameStart;
      if (back <= f.readPos) {
        f.readPos -= static_cast<uint32_t>(back);
        f.bytesConsumed = static_cast<uint32_t>(frameStart);
      }
    }
    FLAC__stream_decoder_flush(libOf(f));
    return false;
  }
  // A looping sound held whole that started past its first frame has
  // decoded fewer frames than it holds when its data runs out: it loops there.
  const bool loopAtDataEnd = f.looping && f.small && state == FLAC__STREAM_DECODER_END_OF_STREAM &&
                             f.bytesConsumed >= f.dataSize && f.framesDecoded > 0;
  if (!loopAtDataEnd &&
      (!ok || f.bytesThisCall > SND_FLAC_MAX_STEP_BYTES || state == FLAC__STREAM_DECODER_END_OF_STREAM)) {
    if (state == FLAC__STREAM_DECODER_ABORTED) f.aborted.store(1, std::memory_order_release);
    return false;
  }
  if (loopAtDataEnd || (f.looping && f.totalFrames && f.framesDecoded >= f.totalFrames)) {
    FLAC__stream_decoder_reset(libOf(f));
    f.bytesConsumed = 0;
    f.framesDecoded = 0;
    if (f.small) f.readPos = 0;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Headers and start times
// ---------------------------------------------------------------------------

bool SND_FlacReadHeader(SndSoundInfo* info, uint32_t* headerSize, const void* data, uint32_t size,
                        SndFlacSeekPoint** points, uint32_t* count) {
  if (points) *points = nullptr;
  if (count) *count = 0;
  if (!info || !headerSize || !data || !points || !count) return false;
  FLAC__StreamDecoder* dec = FLAC__stream_decoder_new();
  if (!dec) return false;
  HeaderCursor c{};
  c.data = static_cast<const uint8_t*>(data);
  c.size = size;
  FLAC__stream_decoder_set_metadata_respond(dec, FLAC__METADATA_TYPE_SEEKTABLE);
  FLAC__stream_decoder_set_metadata_respond(dec, FLAC__METADATA_TYPE_APPLICATION);
  bool ok = FLAC__stream_decoder_init_stream(dec, headerRead, headerSeek, headerTell, headerLength, headerEof,
                                             headerWrite, headerMetadata, flacError,
                                             &c) == FLAC__STREAM_DECODER_INIT_STATUS_OK;
  ok = ok && FLAC__stream_decoder_process_until_end_of_metadata(dec);
  FLAC__uint64 position = 0;
  ok = ok && FLAC__stream_decoder_get_decode_position(dec, &position) && position <= size;
  FLAC__stream_decoder_delete(dec);
  ok = ok && c.sawInfo && c.sawTable && c.sawSize && !c.blockTooLarge;
  if (!ok) {
    std::free(c.points);
    return false;
  }
  *info = c.info;
  *headerSize = static_cast<uint32_t>(position);
  *points = c.points;
  *count = c.count;
  return true;
}

void SND_FlacFreeSeekPoints(SndFlacSeekPoint* points) { std::free(points); }

bool SND_FlacSeekLookup(const SndSoundInfo* info, uint32_t startMs, const SndFlacSeekPoint* points, uint32_t count,
                        uint32_t* skip, uint32_t* start, bool flag) {
  *skip = 0;
  *start = 0;
  if (!info || !points) return false;
  const uint32_t target = SND_MsecToFrame128(startMs, info->frames, info->rate);
  const SndFlacSeekPoint* found = nullptr;
  for (uint32_t i = 0; i < count; ++i)
    if (points[i].sample <= target) found = &points[i];
  if (!found) return false;
  const uint32_t offset = static_cast<uint32_t>(std::min<uint64_t>(found->offset, UINT32_MAX));
  (flag ? *start : *skip) = offset;
  return *skip || *start;
}

uint32_t SND_MsecToFrame128(uint32_t ms, uint32_t totalFrames, uint32_t rate) {
  const float exact = static_cast<float>(ms) / 1000.0f * static_cast<float>(rate);
  int64_t frame = exact >= 4294967040.0f ? INT64_C(0xFFFFFF00) : static_cast<int64_t>(exact);
  const int64_t rest = frame & 127;
  frame = rest <= 64 ? frame - rest : frame - rest + 128;
  if (frame >= static_cast<int64_t>(totalFrames)) {
    const int64_t end = (static_cast<int64_t>(totalFrames) + 127) / 128 * 128;
    frame = end - 128;
  }
  return frame < 0 ? 0 : static_cast<uint32_t>(frame);
}
