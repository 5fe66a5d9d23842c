// The sound streamer: long sounds are read from a stream pack or a loose
// FLAC file 128 KB at a time into shared, reference-counted chunk buffers
// that also serve as a cache (a chunk of the same file at the same offset is
// reused rather than read again). Reads are queued as requests and worked
// off by the stream thread (context 13), which opens the files, parses the
// FLAC header once per file, applies a start time through the seek table and
// reports back through a completion callback.
//
// Threads: chunk requests and releases on the mix thread (tests: any one
// thread); the request queue under CRITSECT_SOUND_STREAM_REQUESTS; the
// stream thread holds CRITSECT_STREAM_FILES for each request it works on and
// never holds the queue's section during file input. Reference counts and
// the ready/failed flags are atomic; a buffer's other fields are written by
// its one holder of the moment.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/files/stream_file.h"
#include "sound/frontend/snd_records.h"

// A stream reference as the streamer keeps it: the pack number and range,
// or the loose file's "<folder>\\<name>".
using SndStreamRef = StreamFileInfo;

inline constexpr int32_t SND_STREAM_POOL = 22;
inline constexpr int32_t SND_STREAM_BUFFER_COUNT = 66;
inline constexpr uint32_t SND_STREAM_BUFFER_BYTES = 0x20000;
inline constexpr int32_t SND_STREAM_REQUEST_COUNT = 28;
inline constexpr int32_t SND_STREAM_FILE_COUNT = 14;
// Bytes read per request into the staging buffer.
inline constexpr uint32_t SND_STREAM_STAGING_BYTES = 0x40000;
// A request whose reads keep returning nothing fails after this many.
inline constexpr uint32_t SND_STREAM_EMPTY_READ_LIMIT = 8;
inline constexpr uint32_t SND_STREAM_HEADER_UNKNOWN = 0xFFFFFFFFu;
inline constexpr uint32_t SND_STREAM_NO_IDENTITY = 0xFFFFFFFFu;

enum SndStreamStatus : int32_t {
  SND_STREAM_CANCELLED = 3,
  SND_STREAM_FAILED = 5,
  SND_STREAM_SHORT = 6,     // completed with fewer bytes than asked: the end of the data
  SND_STREAM_COMPLETE = 7,
};

struct SndStreamBuffer {
  std::atomic<uint32_t> refCount;  // one per holder (streams, the outstanding request)
  SndStreamRef ref;
  uint32_t identity;               // SND_STREAM_NO_IDENTITY when unused
  uint32_t dataOffset;
  uint32_t skip;                   // where the service moved to for a seek
  uint32_t byteCount;              // asked for, then delivered
  uint32_t issueTime;
  uint32_t completionTime;
  uint32_t startTimeMs;
  std::atomic<uint32_t> requestId; // 0: no request outstanding
  uint8_t* data;
  std::atomic<uint32_t> ready;
  std::atomic<uint32_t> failed;
  uint32_t notCacheable;
  SndSoundInfo info;
  uint32_t headerSize;
  uint32_t startPosition;          // decoder start for a seek inside a single read
};

using SndStreamCallback = void (*)(uint32_t requestId, int32_t status, uint32_t bytes, SndStreamBuffer* buffer);

struct SndStreamRequest {
  uint32_t active;
  SndStreamRef ref;
  uint32_t identity;
  uint32_t fileSlot;
  uint32_t dataOffset;
  uint32_t sizeWanted;             // at most SND_STREAM_BUFFER_BYTES
  uint8_t* destination;
  SndStreamCallback callback;
  SndStreamBuffer* user;
  SndSoundInfo info;               // zero when not known beforehand
  uint32_t headerSize;             // SND_STREAM_HEADER_UNKNOWN: parse the header
  uint32_t startTimeMs;            // above 0: seek
  uint32_t id;
  uint32_t emptyReads;             // reads in a row that returned nothing
};

struct SndFlacSeekPoint;

struct SndStreamFile {
  uint32_t frontEndId;
  uint32_t identity;               // of the file now open
  uint32_t headerSize;
  SndFlacSeekPoint* seekPoints;    // transient, during a header parse
  StreamFile file;
  SndSoundInfo info;
  uint32_t infoKnown;              // written with the copy below (queue section held)
  SndSoundInfo knownInfo;
};

// One playing streamed voice's stream.
struct SndDecoder;

struct SndStream {
  std::atomic<uint32_t> inUse;
  SndStreamRef ref;
  uint32_t fileSlot;               // -1 when none
  SndSoundInfo info;
  uint32_t dataSize;
  uint32_t headerSize;             // -1 while unknown
  uint32_t frontEndId;
  SndStreamBuffer primedChunk;     // presents a primed head as the first chunk
  SndStreamBuffer* current;
  SndStreamBuffer* last;
  SndStreamBuffer* front;
  SndStreamBuffer* back;
  uint32_t frontGiven;
  uint32_t backGiven;
  uint32_t readOffset;
  const uint8_t* primedData;
  uint32_t primedSize;
  // The decoder the chunks were given to, and its input epoch then: the
  // chunks it was given stay referenced after the stream is freed until
  // that decoder has let go of them.
  const SndDecoder* inputDecoder;
  uint32_t inputEpoch;
};

// ---------------------------------------------------------------------------
// Start-up and shutdown (the output's start and stop)
// ---------------------------------------------------------------------------

// Allocates and clears the chunk memory, the buffers (identity -1), the
// request queue, the file slots and the streams.
void SND_StreamBuffersInit();
// Frees the chunk memory and forgets every request (the thread has stopped).
void SND_StreamBuffersFree();
// Spawns the stream thread (fatal when it cannot be made).
void SND_StartStreamThread();
// Ends the stream thread: its wake flags cleared, signalled, waited for.
void SND_FlushStreamThread();
void SND_StreamThread(uint32_t);
// The file system closes its stream packs: every request ends (cancelled,
// so that no chunk waits for it forever) and every open stream file closes.
void SND_StreamCloseFiles();

// ---------------------------------------------------------------------------
// Streams
// ---------------------------------------------------------------------------

// The first free stream, claimed; null when all 22 are in use.
SndStream* SND_StreamAlloc();
// Releases the stream's chunks (cancelling what only a request still holds)
// and frees the record. A chunk given to a decoder that has not yet let go
// of it (a released FLAC slot the decode thread has still to reset) keeps
// its reference until it has: its memory must not take another read while
// the decoder may still read it.
void SND_StreamFree(SndStream* stream);
// Drops the references of freed streams' chunks whose decoders have let go
// of them (the mix thread does it every period, and it is done before every
// new chunk is taken and every free).
void SND_StreamReleaseLetGoChunks();
// Chunk references still kept for decoders that have not let go.
int32_t SND_StreamChunksHeldForDecoders();
int32_t SND_StreamsInUse();

// ---------------------------------------------------------------------------
// A voice's stream (mix thread, or a test's one thread)
// ---------------------------------------------------------------------------

struct SndVoiceSource;
struct SndDecoder;
struct SoundAlias;

// The streamed file an alias names (its stream reference, loose or packed);
// false for an alias that streams nothing.
bool SND_StreamRefOfAlias(const SoundAlias* alias, SndStreamRef* ref);
// Fills the source for streaming the alias on stream file slot `fileSlot`:
// a free stream, the reference, the loop flag, the slot and the file's
// identifier; a primed head of positive size marks the source started
// (its voice creates the decoder at once). No free stream, or an alias
// that streams nothing: the source is failed and finished.
void SND_StreamOpen(SndVoiceSource* source, const SoundAlias* alias, uint32_t fileSlot, uint32_t frontEndId,
                    const uint8_t* primedData, uint32_t primedSize);
// A primed source takes its format from the in-memory head's description
// and the file's header size; false when that format cannot play.
bool SND_StreamTakePrimedFormat(SndVoiceSource* source, const SndSoundInfo* info, uint32_t headerSize);
// The first chunk of a streamed source without a decoder is ready: the
// stream and source take its format, the start silence becomes
// rate x delayCount / 100000 frames, the decoder is created (*decoder;
// false and the source failed when none could be had or the format cannot
// play) and the read moves past the chunk.
bool SND_StreamStart(SndVoiceSource* source, uint32_t delayCount, SndDecoder** decoder);
// One step of the source's chunk flow toward its decoder; true when it
// changed something.
bool SND_StreamService(SndVoiceSource* source, SndDecoder* decoder);
// Once per mix period for every playing voice: a streamed source is
// serviced while that makes progress, at most 10 steps. A loaded source
// has nothing to do here (its voice queues the whole sound at its start).
void SND_StreamUpdate(SndVoiceSource* source, SndDecoder* decoder);
inline constexpr int32_t SND_STREAM_SERVICE_STEPS = 10;

// ---------------------------------------------------------------------------
// Chunks and requests
// ---------------------------------------------------------------------------

// The chunk of the reference at the data offset, with one reference for the
// caller: a cached one (start time 0 only), else a fresh one whose read is
// queued. Null when every buffer is held; a full queue gives a buffer that
// has already failed.
SndStreamBuffer* SND_StreamBufferRequest(const SndStreamRef* ref, uint32_t dataOffset, uint32_t size,
                                         uint32_t fileSlot, uint32_t headerSize, const SndSoundInfo* info,
                                         uint32_t startTimeMs);
// The completion callback (stream thread).
void SND_StreamBufferDone(uint32_t requestId, int32_t status, uint32_t bytes, SndStreamBuffer* buffer);
// Drops one reference; a read that only its request still wants is cancelled.
void SND_StreamBufferRelease(SndStreamBuffer* buffer);
// Queues a read; false and *id = -1 when all 28 slots are busy.
bool SND_StreamSubmitRequest(const SndStreamRef* ref, uint32_t fileSlot, uint32_t dataOffset, uint32_t size,
                             uint8_t* destination, SndStreamCallback callback, SndStreamBuffer* user,
                             const SndSoundInfo* info, uint32_t headerSize, uint32_t startTimeMs, int32_t* id);
// The active request of that number gets status 3 and is freed.
bool SND_StreamCancelRequest(uint32_t id);
// One request, worked off (stream thread; tests without the thread call it
// themselves).
void SND_StreamServiceRequest();

// The format of the file a voice on a stream file slot plays, once its
// stream has started: the slot's front-end identifier and the copy of the
// info, set together (a later file on the slot replaces both).
void SND_StreamNoteFileInfo(uint32_t fileSlot, uint32_t frontEndId, const SndSoundInfo* info);
// The slot's copy when it is for that identifier; false otherwise.
bool SND_StreamKnownFileInfo(uint32_t fileSlot, uint32_t frontEndId, SndSoundInfo* info);

// Queries for tests.
SndStreamBuffer* SND_GetStreamBuffers();
int32_t SND_StreamActiveRequests();
SndStreamFile* SND_GetStreamFile(int32_t slot);
