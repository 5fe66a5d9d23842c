// The sound decoders: fixed pools of decoder slots bound to a codec through
// a table of functions (16-bit PCM read straight from the data, FLAC decoded
// by libFLAC on the sound decode thread into a small ring), the refill of a
// mixer voice's sample ring from its decoder, and the header parse and seek
// lookup of streamed FLAC data.
//
// Threads: decoders are claimed by compare-exchange from any thread; queue,
// read, fill, refill requests and release run on the mix thread; the FLAC
// decoding and the reset of released FLAC slots run on the decode thread
// (context 16). The FLAC ring's available and wanted counts are atomic, the
// input block pointers are published after their sizes; nothing blocks.
#pragma once

#include <atomic>
#include <cstdint>

#include "sound/frontend/snd_records.h"

struct SndStream;

inline constexpr uint8_t SND_FORMAT_PCM16 = 1;
inline constexpr uint8_t SND_FORMAT_FLAC = 7;
inline constexpr int32_t SND_CODEC_FORMATS = 8;
inline constexpr int32_t SND_DECODER_POOL = 176;
// A FLAC slot's ring of 16-bit samples, interleaved by channel.
inline constexpr uint32_t SND_FLAC_RING_SAMPLES = 2048;
// Refills are asked for and decoded in multiples of this many frames; it is
// also the largest FLAC block (samples per channel) the ring accepts.
inline constexpr uint32_t SND_FLAC_REFILL_FRAMES = 1024;
// Unless the last block is queued, a step waits for this many input bytes.
inline constexpr uint32_t SND_FLAC_MIN_INPUT_BYTES = 1024;
// One frame may take at most this many input bytes.
inline constexpr uint32_t SND_FLAC_MAX_STEP_BYTES = 8192;
// A stream chunk; a sound at most this large lives whole in one block.
inline constexpr uint32_t SND_STREAM_CHUNK_BYTES = 0x20000;
// A mixer voice's ring: 8192 samples.
inline constexpr uint32_t SND_VOICE_RING_SAMPLES = 8192;
// A ring holding this many frames is not refilled this period.
inline constexpr uint32_t SND_VOICE_RING_ENOUGH = 960;
// What a looping PCM sound held whole reports as available.
inline constexpr uint32_t SND_PCM_LOOP_AVAILABLE = 4096;

// Where a mixer voice's samples come from: a loaded sound in memory or a
// stream. The channel count, rate, lengths and data of a streamed source
// are filled once its stream reports its format (`started`).
struct SndVoiceSource {
  uint32_t channels;
  uint32_t rate;
  uint32_t totalFrames;
  uint32_t dataSize;
  const uint8_t* data;        // loaded sounds only
  SndStream* stream;          // null for a loaded sound
  uint32_t primedSize;        // bytes of a streamed sound's in-memory head
  uint32_t nameHash;
  uint32_t headDone;
  uint32_t looping;
  uint32_t failed;
  uint32_t finished;
  uint32_t started;
  uint32_t startTimeMs;
  uint32_t startFrame;
  uint32_t startSilence;      // frames, handed to the decoder at its creation
};

// Source queries of the decoders: a stream that has not started has no
// format and does not loop; "small" is the whole sound in one block.
uint32_t SND_SourceChannels(const SndVoiceSource* source);
bool SND_SourceLooping(const SndVoiceSource* source);
bool SND_SourceSmall(const SndVoiceSource* source);
bool SND_SourceFailed(const SndVoiceSource* source);

// A mixer voice's ring record: SND_VOICE_RING_SAMPLES samples.
struct SndSampleRing {
  int16_t* samples;
  uint32_t writeIndex;    // frames
  uint32_t framesQueued;
};

struct SndDecoder;

// One codec's operations, by slot number; slots 2, 3 and 11 are empty in
// both codecs and called only when present.
struct SndCodec {
  void (*poolInit)();                                                             // 0
  void (*shutdown)();                                                             // 1
  void (*beforeUpdate)(SndDecoder*);                                              // 2
  void (*afterUpdate)(SndDecoder*);                                               // 3
  uint32_t (*framesAvailable)(SndDecoder*);                                       // 4
  bool (*blockReleased)(SndDecoder*, const void* data);                           // 5
  bool (*hasFreeInput)(SndDecoder*);                                              // 6
  void (*queueBlock)(SndDecoder*, const void* data, uint32_t bytes, bool last, uint64_t startFrame);  // 7
  uint32_t (*readFrames)(SndDecoder*, uint32_t channels, uint32_t count, int16_t* dst);             // 8
  uint32_t (*release)(SndDecoder*);                                               // 9
  void (*start)(SndDecoder*, const SndVoiceSource*);                             // 10
  void (*update)(SndDecoder*);                                                    // 11
};

enum SndDecoderState : uint32_t {
  SND_DECODER_FREE = 0,
  SND_DECODER_CLAIMED = 1,
  SND_DECODER_ACTIVE = 2,
  SND_DECODER_RELEASE_PENDING = 3,
};

struct SndDecoder {
  std::atomic<uint32_t> state;
  void* codecState;                 // SndPcmState or SndFlacState
  const SndVoiceSource* source;
  const void* lastBlock;            // the block queued last
  uint32_t lastBlockFlag;           // ... is the sound's last
  uint32_t format;
  uint32_t silence;                 // frames still to insert before the first sample
  uint32_t startPeriod;             // mix period of the start
  uint32_t startStamped;            // startPeriod holds a stamp
  // Advances each time the slot has dropped all its input for good: at a
  // PCM release, when the decode thread has reset a released FLAC slot, at
  // pool init. Whoever queued blocks reads it at the time and may reuse
  // their memory only once it has moved on (SND_DecoderLetGo).
  std::atomic<uint32_t> inputEpoch;
};

struct SndPcmBlock {
  const uint8_t* data;
  uint32_t frames;
  uint64_t startFrame;
};
struct SndPcmState {
  uint32_t channels;
  uint32_t readPos;                 // frames into block 0
  SndPcmBlock blocks[2];
  uint8_t loopWhole;                // the source loops and is held whole
};

struct SndFlacState {
  // Input: block 0 is current. The pointers are published after the sizes.
  uint32_t readPos;                          // decode thread
  std::atomic<const uint8_t*> blockData[2];
  std::atomic<uint32_t> blockSize[2];
  // Byte where a block's decoding begins (a start time that fell inside the
  // one read of a short stream): taken by the decode thread once.
  std::atomic<uint32_t> blockStart[2];
  // The ring: 2048 / channels frames.
  int16_t ring[SND_FLAC_RING_SAMPLES];
  uint32_t readIndex;                        // mix thread
  uint32_t writeIndex;                       // decode thread
  std::atomic<uint32_t> framesAvailable;
  uint32_t framesDecoded;                    // since the start or the last loop
  std::atomic<int32_t> framesWanted;
  uint32_t streamInitialised;
  std::atomic<uint8_t> lastBlockGiven;
  uint8_t looping;
  uint8_t small;
  std::atomic<uint8_t> aborted;              // hostile or unsupported frame: decoding ends
  uint32_t totalFrames;
  uint32_t channels;
  uint32_t dataSize;
  uint32_t bytesConsumed;
  uint32_t bytesThisCall;
  void* decoder;                             // libFLAC's, created at pool init, never deleted
};

// One seek point of a SEEKTABLE, as the header parse copies it.
struct SndFlacSeekPoint {
  uint64_t sample;
  uint64_t offset;       // bytes from the first frame
  uint32_t frameSamples;
  uint8_t pad[4];
};
static_assert(sizeof(SndFlacSeekPoint) == 24);

// ---------------------------------------------------------------------------
// Start-up and shutdown (the output's start and stop)
// ---------------------------------------------------------------------------

// Fills the codec table, clears both pools (one libFLAC decoder per FLAC
// slot, created once), and spawns the decode thread.
void SND_DecodersInit();
// The table and the pools alone, without the thread (the start above, and
// tests that run the decode passes themselves).
void SND_DecoderPoolsInit();
// Ends the decode thread; the pools stay for the next start.
void SND_DecodersShutdown();
// The decode thread's body.
void SND_DecodeThread(uint32_t);
// The table row of a format (null for any but 1 and 7).
const SndCodec* SND_GetCodec(uint32_t format);

// ---------------------------------------------------------------------------
// Decoders
// ---------------------------------------------------------------------------

// A decoder for the source's info: format 1 a PCM slot, 7 a FLAC slot; null
// for any other format or when no slot came free in 4 passes. Takes over
// the source's start silence.
SndDecoder* SND_DecoderCreate(SndVoiceSource* source, const SndSoundInfo* info);
SndDecoder* SND_DecoderAlloc(SndDecoder* pool, int32_t count);
// Ends the voice's use of the slot. A FLAC slot may still be read by the
// decode thread until that thread has reset it: its queued blocks stay
// untouchable until SND_DecoderLetGo says otherwise.
void SND_DecoderRelease(SndDecoder* decoder);
// The slot's input epoch now (read when queueing a block).
uint32_t SND_DecoderInputEpoch(const SndDecoder* decoder);
// True once the slot has dropped every block queued while its epoch was
// `epoch`: the memory of those blocks may be written again.
bool SND_DecoderLetGo(const SndDecoder* decoder, uint32_t epoch);
bool SND_DecoderBlockReleased(SndDecoder* decoder, const void* data);
bool SND_DecoderHasFreeInput(SndDecoder* decoder);
// Queues a block of input; `start` is where playing begins inside it: a
// frame for PCM, the byte of a FLAC frame (a seek point's offset) for FLAC.
void SND_DecoderQueueBlock(SndDecoder* decoder, const void* data, uint32_t bytes, bool last, uint64_t start);
void SND_DecoderUpdate(SndDecoder* decoder);
// Refills the voice's ring; true once the sound has ended.
bool SND_DecoderFill(SndDecoder* decoder, const SndVoiceSource* source, SndSampleRing* ring);
// Mix thread: sets the refill requests of the FLAC slots and wakes the
// decode thread.
void SND_PostFlacRefills();
// One decode step of a FLAC slot (decode thread, or a test's own thread
// while no decode thread runs); false when nothing could be decoded.
bool SND_FlacDecodeStep(SndDecoder* decoder);
// One pass of the decode thread over the FLAC slots.
void SND_FlacDecodePass();

// The pools, for tests and the fuzz target.
SndDecoder* SND_GetDecoderPool(uint32_t format);

// ---------------------------------------------------------------------------
// Streamed FLAC headers and start times
// ---------------------------------------------------------------------------

// Parses STREAMINFO, SEEKTABLE and the APPLICATION block "fsiz" of the data
// in memory; false unless all three were seen and the largest block fits
// the ring. *points (allocated) goes to SND_FlacFreeSeekPoints.
bool SND_FlacReadHeader(SndSoundInfo* info, uint32_t* headerSize, const void* data, uint32_t size,
                        SndFlacSeekPoint** points, uint32_t* count);
void SND_FlacFreeSeekPoints(SndFlacSeekPoint* points);
// The seek point of a start time: its byte offset goes to *start (flag set)
// or *skip (flag clear), the other 0; true when either is non-zero.
bool SND_FlacSeekLookup(const SndSoundInfo* info, uint32_t startMs, const SndFlacSeekPoint* points, uint32_t count,
                        uint32_t* skip, uint32_t* start, bool flag);
// A start time as a frame: a multiple of 128, and for a time at or past the
// end the last multiple of 128 below the end.
uint32_t SND_MsecToFrame128(uint32_t ms, uint32_t totalFrames, uint32_t rate);
