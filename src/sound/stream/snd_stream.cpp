// The sound streamer's chunk buffers, request queue and stream thread.
#include "sound/stream/snd_stream.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <utility>

#include "core/com_clock.h"
#include "core/error.h"
#include "core/memory/mem_alloc.h"
#include "platform/shim/win32/threads.h"
#include "platform/shim/win32/vmem.h"
#include "platform/win/sys_critsect.h"
#include "platform/win/sys_threads.h"
#include "sound/decode/snd_decode.h"

namespace {

constexpr size_t CHUNK_MEMORY_BYTES = size_t{SND_STREAM_BUFFER_BYTES} * SND_STREAM_BUFFER_COUNT;
static_assert(CHUNK_MEMORY_BYTES == 0x840000);
// The chunks must start on 2048-byte boundaries; Mem_VirtualAlloc gives
// page-aligned memory.
static_assert(SHIM_VM_PAGE_SIZE % 2048 == 0);
// Reads land one sector into the staging buffer, so that a sector-aligned
// read may start up to a sector early; a sector of room follows for the
// read's rounding.
constexpr size_t STAGING_BYTES = STREAM_SECTOR_SIZE + SND_STREAM_STAGING_BYTES + STREAM_SECTOR_SIZE;

// A chunk reference kept past its stream's free for a decoder that may
// still read the chunk. State: 0 free, 1 being filled, 2 held, 3 being
// released; any thread that frees a stream may fill or sweep entries.
struct HeldChunk {
  std::atomic<uint32_t> state;
  SndStreamBuffer* buffer;
  const SndDecoder* decoder;
  uint32_t epoch;
};
// Each released decoder holds at most its two input blocks, and its entries
// are swept before the slot can be released again.
constexpr int32_t HELD_CHUNK_COUNT = 2 * SND_DECODER_POOL;
enum : uint32_t { HELD_FREE, HELD_FILLING, HELD_KEPT, HELD_RELEASING };

struct StreamService {
  uint8_t* chunkMemory;
  HeldChunk held[HELD_CHUNK_COUNT];
  std::atomic<int32_t> heldCount;
  SndStreamBuffer buffers[SND_STREAM_BUFFER_COUNT];
  SndStream streams[SND_STREAM_POOL];
  // Guarded by CRITSECT_SOUND_STREAM_REQUESTS.
  SndStreamRequest requests[SND_STREAM_REQUEST_COUNT];
  int32_t nextSubmit;
  int32_t nextService;
  uint32_t requestCounter;
  // Stream thread (under CRITSECT_STREAM_FILES).
  SndStreamFile files[SND_STREAM_FILE_COUNT];
  uint8_t* staging;
  std::atomic<bool> quitting;
  ShimThread* thread;
};
StreamService g_stream{};
alignas(STREAM_SECTOR_SIZE) uint8_t g_staging[STAGING_BYTES];

void resetBuffer(SndStreamBuffer* b) {
  uint8_t* data = b->data;
  b->refCount.store(0);
  b->ref = SndStreamRef{};
  b->identity = SND_STREAM_NO_IDENTITY;
  b->dataOffset = 0;
  b->skip = 0;
  b->byteCount = 0;
  b->issueTime = 0;
  b->completionTime = 0;
  b->startTimeMs = 0;
  b->requestId.store(0);
  b->data = data;
  b->ready.store(0);
  b->failed.store(0);
  b->notCacheable = 0;
  b->info = SndSoundInfo{};
  b->headerSize = 0;
  b->startPosition = 0;
}

void resetStream(SndStream* s) {
  s->ref = SndStreamRef{};
  s->fileSlot = 0xFFFFFFFFu;
  s->info = SndSoundInfo{};
  s->dataSize = 0;
  s->headerSize = SND_STREAM_HEADER_UNKNOWN;
  s->frontEndId = 0;
  s->primedChunk.data = nullptr;
  resetBuffer(&s->primedChunk);
  s->current = s->last = s->front = s->back = nullptr;
  s->frontGiven = s->backGiven = 0;
  s->readOffset = 0;
  s->primedData = nullptr;
  s->primedSize = 0;
  s->inputDecoder = nullptr;
  s->inputEpoch = 0;
}

// Forgets the kept references without releasing them (the chunk memory is
// cleared or gone).
void clearHeldChunks() {
  for (HeldChunk& h : g_stream.held) {
    h.buffer = nullptr;
    h.decoder = nullptr;
    h.epoch = 0;
    h.state.store(HELD_FREE, std::memory_order_relaxed);
  }
  g_stream.heldCount.store(0, std::memory_order_release);
}

// Keeps the chunk's reference until the decoder's epoch moves on; false
// when no entry is free.
bool holdForDecoder(SndStreamBuffer* chunk, const SndDecoder* decoder, uint32_t epoch) {
  for (HeldChunk& h : g_stream.held) {
    uint32_t expected = HELD_FREE;
    if (!h.state.compare_exchange_strong(expected, HELD_FILLING, std::memory_order_acq_rel)) continue;
    h.buffer = chunk;
    h.decoder = decoder;
    h.epoch = epoch;
    g_stream.heldCount.fetch_add(1, std::memory_order_acq_rel);
    h.state.store(HELD_KEPT, std::memory_order_release);
    return true;
  }
  return false;
}

void closeFile(SndStreamFile* f) {
  StreamFile_Close(&f->file);
  f->identity = SND_STREAM_NO_IDENTITY;
  f->headerSize = 0;
  f->info = SndSoundInfo{};
}

void clearRequests() {
  for (SndStreamRequest& r : g_stream.requests) r = SndStreamRequest{};
  g_stream.nextSubmit = 0;
  g_stream.nextService = 0;
}

// Completes the slot's request if it is still the one the thread copied
// (queue section held), then frees the slot.
bool completeIfCurrent(int32_t slot, const SndStreamRequest& copy, int32_t status, uint32_t bytes) {
  SndStreamRequest& r = g_stream.requests[slot];
  if (!r.active || r.id != copy.id) return false;
  const SndStreamCallback callback = r.callback;
  SndStreamBuffer* user = r.user;
  r = SndStreamRequest{};
  if (callback) callback(copy.id, status, bytes, user);
  return true;
}

void failRequest(int32_t slot, const SndStreamRequest& copy) {
  CriticalSectionScope queue(CRITSECT_SOUND_STREAM_REQUESTS);
  completeIfCurrent(slot, copy, SND_STREAM_FAILED, 0);
}

bool openFile(SndStreamFile* f, const SndStreamRequest& req) {
  StreamFile_Open(&f->file, &req.ref);
  if (!StreamFile_IsOpen(&f->file) || StreamFile_IsInvalid(&f->file)) {
    closeFile(f);
    return false;
  }
  f->identity = req.identity;
  return true;
}

}  // namespace

// ===========================================================================
// Start-up and shutdown
// ===========================================================================

void SND_StreamBuffersInit() {
  // Fresh pages are zero and cost nothing until a chunk is written, where
  // clearing 8 MB of heap would touch every page at start-up. A second
  // start keeps the block where it is and gives its pages back.
  if (g_stream.chunkMemory)
    Mem_ClearPages(g_stream.chunkMemory, CHUNK_MEMORY_BYTES);
  else
    g_stream.chunkMemory = static_cast<uint8_t*>(Mem_VirtualAlloc(CHUNK_MEMORY_BYTES));
  for (int32_t i = 0; i < SND_STREAM_BUFFER_COUNT; ++i) {
    g_stream.buffers[i].data = g_stream.chunkMemory + size_t{SND_STREAM_BUFFER_BYTES} * i;
    resetBuffer(&g_stream.buffers[i]);
  }
  for (SndStream& s : g_stream.streams) {
    s.inUse.store(0);
    resetStream(&s);
  }
  clearHeldChunks();
  {
    CriticalSectionScope queue(CRITSECT_SOUND_STREAM_REQUESTS);
    clearRequests();
  }
  for (SndStreamFile& f : g_stream.files) {
    f = SndStreamFile{};
    f.identity = SND_STREAM_NO_IDENTITY;
  }
  g_stream.staging = g_staging;
}

void SND_StreamBuffersFree() {
  {
    // No request may keep a destination inside the memory that goes.
    CriticalSectionScope queue(CRITSECT_SOUND_STREAM_REQUESTS);
    clearRequests();
  }
  Mem_VirtualFree(g_stream.chunkMemory);
  g_stream.chunkMemory = nullptr;
  for (SndStreamBuffer& b : g_stream.buffers) {
    b.data = nullptr;
    resetBuffer(&b);
  }
  for (SndStream& s : g_stream.streams) {
    s.inUse.store(0);
    resetStream(&s);
  }
  clearHeldChunks();
  g_stream.staging = nullptr;
}

void SND_StreamThread(uint32_t) {
  std::srand(static_cast<unsigned>(std::time(nullptr)));
  while (!g_stream.quitting.load()) {
    try {
      ComErrorRecoveryPoint recovery;
      while (!g_stream.quitting.load()) {
        Sys_StreamWaitRequest();
        if (g_stream.quitting.load()) break;
        SND_StreamServiceRequest();
      }
    } catch (const ComErrorUnwind&) {
      // An error while servicing a request: the thread carries on with the
      // next one.
    }
  }
}

void SND_StartStreamThread() {
  g_stream.quitting.store(false);
  if (Sys_IsStreamThreadRunning()) return;
  if (!Sys_SpawnStreamThread(SND_StreamThread)) Sys_Error("Failed to create sound thread");
  g_stream.thread = Sys_GetThreadHandle(THREAD_CONTEXT_STREAM);
}

void SND_FlushStreamThread() {
  if (!g_stream.thread) {
    g_stream.quitting.store(true);
    return;
  }
  // The sync waits until the thread takes its wake, so it comes before the
  // quit: a thread told to quit while serving a read ends without taking
  // it, and the sync would wait for ever.
  Sys_StreamSync(true);
  g_stream.quitting.store(true);
  // The thread waits for a flag, not the event alone: give it one to take.
  Sys_RequestStream(0);
  ShimThread_Join(g_stream.thread);
  ShimThread_Close(g_stream.thread);
  g_stream.thread = nullptr;
  Sys_ForgetThreadSlot(THREAD_CONTEXT_STREAM);
}

void SND_StreamCloseFiles() {
  CriticalSectionScope files(CRITSECT_STREAM_FILES);
  {
    CriticalSectionScope queue(CRITSECT_SOUND_STREAM_REQUESTS);
    // Each request ends as cancelled: a chunk whose request vanished without
    // its callback would be neither ready nor failed for ever.
    for (SndStreamRequest& r : g_stream.requests) {
      if (!r.active) continue;
      const SndStreamRequest copy = r;
      r = SndStreamRequest{};
      if (copy.callback) copy.callback(copy.id, SND_STREAM_CANCELLED, 0, copy.user);
    }
    g_stream.nextSubmit = 0;
    g_stream.nextService = 0;
  }
  for (SndStreamFile& f : g_stream.files)
    if (StreamFile_IsOpen(&f.file)) closeFile(&f);
}

// ===========================================================================
// Streams
// ===========================================================================

SndStream* SND_StreamAlloc() {
  for (SndStream& s : g_stream.streams) {
    uint32_t expected = 0;
    if (s.inUse.compare_exchange_strong(expected, 1)) {
      resetStream(&s);
      return &s;
    }
  }
  return nullptr;
}

void SND_StreamFree(SndStream* stream) {
  if (!stream) return;
  SND_StreamReleaseLetGoChunks();
  // A voice frees its stream right after releasing its decoder, whose
  // thread may still be decoding the front and back chunks: a chunk given
  // to it keeps its reference until the decoder has let go, or a new read
  // could land in the bytes being decoded.
  const bool decoderHolds = stream->inputDecoder && !SND_DecoderLetGo(stream->inputDecoder, stream->inputEpoch);
  // The last chunk is also one of the three below; it holds no reference of
  // its own. The embedded primed chunk is no pool buffer.
  const std::pair<SndStreamBuffer**, uint32_t> slots[] = {
      {&stream->current, 0}, {&stream->front, stream->frontGiven}, {&stream->back, stream->backGiven}};
  for (auto [slot, given] : slots) {
    SndStreamBuffer* chunk = *slot;
    *slot = nullptr;
    if (!chunk || chunk == &stream->primedChunk) continue;
    if (given && decoderHolds && holdForDecoder(chunk, stream->inputDecoder, stream->inputEpoch)) continue;
    SND_StreamBufferRelease(chunk);
  }
  resetStream(stream);
  stream->inUse.store(0);
}

void SND_StreamReleaseLetGoChunks() {
  if (g_stream.heldCount.load(std::memory_order_acquire) == 0) return;
  for (HeldChunk& h : g_stream.held) {
    if (h.state.load(std::memory_order_acquire) != HELD_KEPT || !SND_DecoderLetGo(h.decoder, h.epoch)) continue;
    uint32_t expected = HELD_KEPT;
    if (!h.state.compare_exchange_strong(expected, HELD_RELEASING, std::memory_order_acq_rel)) continue;
    SndStreamBuffer* chunk = h.buffer;
    h.buffer = nullptr;
    h.decoder = nullptr;
    h.epoch = 0;
    g_stream.heldCount.fetch_sub(1, std::memory_order_acq_rel);
    h.state.store(HELD_FREE, std::memory_order_release);
    SND_StreamBufferRelease(chunk);
  }
}

int32_t SND_StreamChunksHeldForDecoders() { return g_stream.heldCount.load(std::memory_order_acquire); }

int32_t SND_StreamsInUse() {
  int32_t n = 0;
  for (const SndStream& s : g_stream.streams) n += s.inUse.load() ? 1 : 0;
  return n;
}

// ===========================================================================
// A voice's stream
// ===========================================================================

namespace {

const SoundFileStream* streamOfAlias(const SoundAlias* alias) {
  const SoundFile* f = alias ? alias->soundFile : nullptr;
  if (!f) return nullptr;
  if (f->type == SND_FILE_STREAMED) return &f->stream;
  if (f->type == SND_FILE_PRIMED) return &f->loadedStream.stream;
  return nullptr;
}

// The read has reached the end of the data: a looping sound too large for
// one chunk reads again from its start; any other ends with the chunk now
// being fetched (a looping sound held in one chunk is looped by its
// decoder).
void applyEndOfData(SndStream* s, const SndVoiceSource* source) {
  if (s->readOffset < s->dataSize) return;
  if (source->looping && s->dataSize > SND_STREAM_BUFFER_BYTES) {
    s->readOffset = 0;
    return;
  }
  s->last = s->current;
}

void failSource(SndVoiceSource* source) {
  source->failed = 1;
  source->finished = 1;
  source->headDone = 0;
}

bool knownHeader(const SndStream* s) { return s->headerSize != SND_STREAM_HEADER_UNKNOWN; }

void releaseChunk(SndStream* s, SndStreamBuffer* chunk) {
  if (chunk && chunk != &s->primedChunk) SND_StreamBufferRelease(chunk);
}

uint32_t nextChunkBytes(const SndStream* s) {
  const uint32_t left = s->dataSize > s->readOffset ? s->dataSize - s->readOffset : 0;
  return left < SND_STREAM_BUFFER_BYTES ? left : SND_STREAM_BUFFER_BYTES;
}

}  // namespace

bool SND_StreamRefOfAlias(const SoundAlias* alias, SndStreamRef* ref) {
  const SoundFileStream* from = streamOfAlias(alias);
  if (!from || !ref) return false;
  StreamFileName name{};
  name.localized = from->localized;
  name.packIndex = from->packIndex;
  if (from->packIndex) {
    name.packed.offset = from->range.offset;
    name.packed.length = from->range.size;
  } else {
    name.loose.folder = from->names.first;
    name.loose.name = from->names.second;
  }
  if (StreamFileName_IsNull(&name)) return false;
  StreamFile_InfoFromName(&name, ref);
  return true;
}

void SND_StreamOpen(SndVoiceSource* source, const SoundAlias* alias, uint32_t fileSlot, uint32_t frontEndId,
                    const uint8_t* primedData, uint32_t primedSize) {
  if (!source) return;
  SndStreamRef ref{};
  SndStream* s = nullptr;
  if (fileSlot >= static_cast<uint32_t>(SND_STREAM_FILE_COUNT) || !SND_StreamRefOfAlias(alias, &ref) ||
      !(s = SND_StreamAlloc())) {
    source->stream = nullptr;
    failSource(source);
    return;
  }
  s->ref = ref;
  s->fileSlot = fileSlot;
  s->frontEndId = frontEndId;
  source->stream = s;
  source->looping = alias->flags & SND_FLAG_LOOPING ? 1 : 0;
  if (primedData && primedSize > 0) {
    s->primedData = primedData;
    s->primedSize = primedSize;
    source->primedSize = primedSize;
    source->started = 1;
  }
}

bool SND_StreamTakePrimedFormat(SndVoiceSource* source, const SndSoundInfo* info, uint32_t headerSize) {
  SndStream* s = source ? source->stream : nullptr;
  if (!s || !info || !s->primedData) return false;
  s->info = *info;
  s->headerSize = headerSize;
  s->dataSize = info->dataSize;
  source->channels = info->channels;
  source->rate = info->rate;
  source->totalFrames = info->frames;
  source->dataSize = info->dataSize;
  source->started = 1;
  return info->rate && (info->channels == 1 || info->channels == 2);
}

bool SND_StreamStart(SndVoiceSource* source, uint32_t delayCount, SndDecoder** decoder) {
  SndStream* s = source ? source->stream : nullptr;
  SndStreamBuffer* chunk = s ? s->current : nullptr;
  if (!chunk || !chunk->ready.load(std::memory_order_acquire) || !decoder) return false;
  s->info = chunk->info;
  s->headerSize = chunk->headerSize;
  s->dataSize = s->info.dataSize;
  source->channels = s->info.channels;
  source->rate = s->info.rate;
  source->totalFrames = s->info.frames;
  source->dataSize = s->info.dataSize;
  source->started = 1;
  source->startSilence = static_cast<uint32_t>(uint64_t{s->info.rate} * delayCount / 100000u);
  // A rate of 0 would give the mixer a resampling step of 0; the mixer
  // plays one or two channels.
  *decoder = s->info.rate && (s->info.channels == 1 || s->info.channels == 2) ? SND_DecoderCreate(source, &s->info)
                                                                              : nullptr;
  if (!*decoder) {
    failSource(source);
    return false;
  }
  s->readOffset = nextChunkBytes(s) + chunk->skip;
  applyEndOfData(s, source);
  SND_StreamNoteFileInfo(s->fileSlot, s->frontEndId, &s->info);
  return true;
}

bool SND_StreamService(SndVoiceSource* source, SndDecoder* decoder) {
  SndStream* s = source ? source->stream : nullptr;
  if (!s || source->failed) return false;
  const bool currentReady = s->current && s->current->ready.load(std::memory_order_acquire);
  const bool currentFailed = s->current && s->current->failed.load(std::memory_order_acquire);

  if (!decoder) {
    // A first chunk that failed would otherwise leave the voice waiting
    // for a format for ever.
    if (currentFailed) {
      failSource(source);
      return true;
    }
    if (source->started || s->current) return false;
    s->current = SND_StreamBufferRequest(&s->ref, s->readOffset, SND_STREAM_BUFFER_BYTES, s->fileSlot,
                                         s->headerSize, knownHeader(s) ? &s->info : nullptr, source->startTimeMs);
    return s->current != nullptr;
  }
  if (currentFailed) {
    failSource(source);
    return true;
  }
  if (!source->headDone) {
    if (s->primedData) {
      SndStreamBuffer& head = s->primedChunk;
      head.data = const_cast<uint8_t*>(s->primedData);
      head.ready.store(1, std::memory_order_relaxed);
      head.failed.store(0, std::memory_order_relaxed);
      head.notCacheable = 1;
      head.identity = SND_STREAM_NO_IDENTITY;
      head.dataOffset = s->readOffset;
      head.byteCount = s->primedSize;
      head.skip = 0;
      head.startPosition = 0;
      s->current = &head;
      source->headDone = 1;
      s->readOffset += s->primedSize;
      applyEndOfData(s, source);
      return true;
    }
    if (!currentReady) return false;
    source->headDone = 1;
    return true;
  }
  if (s->front && s->frontGiven && SND_DecoderBlockReleased(decoder, s->front->data)) {
    releaseChunk(s, s->front);
    s->front = nullptr;
    s->frontGiven = 0;
    return true;
  }
  if (s->back && !s->front) {
    s->front = s->back;
    s->frontGiven = s->backGiven;
    s->back = nullptr;
    s->backGiven = 0;
    return true;
  }
  if (!s->back && currentReady) {
    s->back = s->current;
    s->backGiven = 0;
    s->current = nullptr;
    return true;
  }
  if (!s->current && !s->last && (!s->back || s->back->byteCount < SND_STREAM_BUFFER_BYTES)) {
    const uint32_t size = nextChunkBytes(s);
    if (size > 0) {
      SndStreamBuffer* next = SND_StreamBufferRequest(&s->ref, s->readOffset, size, s->fileSlot, s->headerSize,
                                                      &s->info, 0);
      if (next) {
        s->current = next;
        s->readOffset += size;
        applyEndOfData(s, source);
        return true;
      }
    }
  }
  bool gave = false;
  for (auto [chunk, given] : {std::pair{s->front, &s->frontGiven}, std::pair{s->back, &s->backGiven}}) {
    if (!chunk || *given || !SND_DecoderHasFreeInput(decoder)) continue;
    s->inputDecoder = decoder;
    s->inputEpoch = SND_DecoderInputEpoch(decoder);
    SND_DecoderQueueBlock(decoder, chunk->data, chunk->byteCount, chunk == s->last, chunk->startPosition);
    *given = 1;
    gave = true;
  }
  return gave;
}

void SND_StreamUpdate(SndVoiceSource* source, SndDecoder* decoder) {
  if (!source || !source->stream) return;
  for (int32_t step = 0; step < SND_STREAM_SERVICE_STEPS && SND_StreamService(source, decoder); ++step) {
  }
}

// ===========================================================================
// Chunks
// ===========================================================================

SndStreamBuffer* SND_StreamBufferRequest(const SndStreamRef* ref, uint32_t dataOffset, uint32_t size,
                                         uint32_t fileSlot, uint32_t headerSize, const SndSoundInfo* info,
                                         uint32_t startTimeMs) {
  if (!ref || !g_stream.chunkMemory) return nullptr;
  const uint32_t identity = StreamFile_HashInfo(ref);
  if (size > SND_STREAM_BUFFER_BYTES) size = SND_STREAM_BUFFER_BYTES;
  // Chunks that decoders have let go of since their streams were freed may
  // take this read.
  SND_StreamReleaseLetGoChunks();
  if (startTimeMs == 0) {
    for (SndStreamBuffer& b : g_stream.buffers) {
      if (b.identity != identity || b.dataOffset != dataOffset || b.startTimeMs != 0) continue;
      if (b.failed.load(std::memory_order_acquire) || b.notCacheable) continue;
      b.refCount.fetch_add(1);
      return &b;
    }
  }
  for (SndStreamBuffer& b : g_stream.buffers) {
    if (b.refCount.load() != 0) continue;
    resetBuffer(&b);
    b.ref = *ref;
    b.identity = identity;
    b.dataOffset = dataOffset;
    b.byteCount = size;
    b.startTimeMs = startTimeMs;
    b.issueTime = Sys_Milliseconds();
    b.refCount.store(2);  // the caller's and the request's
    int32_t id = -1;
    // The identifier is stored before the request can complete: the
    // callback clears it.
    {
      CriticalSectionScope queue(CRITSECT_SOUND_STREAM_REQUESTS);
      if (SND_StreamSubmitRequest(ref, fileSlot, dataOffset, size, b.data, SND_StreamBufferDone, &b, info,
                                  headerSize, startTimeMs, &id)) {
        b.requestId.store(static_cast<uint32_t>(id));
        return &b;
      }
    }
    b.completionTime = Sys_Milliseconds();
    b.failed.store(1, std::memory_order_release);
    b.refCount.fetch_sub(1);
    return &b;
  }
  return nullptr;
}

void SND_StreamBufferDone(uint32_t, int32_t status, uint32_t bytes, SndStreamBuffer* buffer) {
  if (!buffer) return;
  buffer->completionTime = Sys_Milliseconds();
  buffer->requestId.store(0);
  if (status == SND_STREAM_SHORT || status == SND_STREAM_COMPLETE) {
    buffer->byteCount = bytes;
    buffer->ready.store(1, std::memory_order_release);
  } else {
    buffer->failed.store(1, std::memory_order_release);
  }
  buffer->refCount.fetch_sub(1, std::memory_order_acq_rel);
}

void SND_StreamBufferRelease(SndStreamBuffer* buffer) {
  if (!buffer) return;
  const uint32_t left = buffer->refCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (left != 1 || buffer->notCacheable) return;
  if (buffer->ready.load(std::memory_order_acquire) || buffer->failed.load(std::memory_order_acquire)) return;
  // Only the request still wants the read.
  const uint32_t id = buffer->requestId.load();
  if (id) SND_StreamCancelRequest(id);
}

// ===========================================================================
// Requests
// ===========================================================================

bool SND_StreamSubmitRequest(const SndStreamRef* ref, uint32_t fileSlot, uint32_t dataOffset, uint32_t size,
                             uint8_t* destination, SndStreamCallback callback, SndStreamBuffer* user,
                             const SndSoundInfo* info, uint32_t headerSize, uint32_t startTimeMs, int32_t* id) {
  CriticalSectionScope queue(CRITSECT_SOUND_STREAM_REQUESTS);
  if (id) *id = -1;
  if (!ref || fileSlot >= static_cast<uint32_t>(SND_STREAM_FILE_COUNT)) return false;
  for (int32_t n = 0; n < SND_STREAM_REQUEST_COUNT; ++n) {
    const int32_t slot = (g_stream.nextSubmit + n) % SND_STREAM_REQUEST_COUNT;
    SndStreamRequest& r = g_stream.requests[slot];
    if (r.active) continue;
    g_stream.nextSubmit = (slot + 1) % SND_STREAM_REQUEST_COUNT;
    r = SndStreamRequest{};
    r.active = 1;
    r.ref = *ref;
    r.identity = StreamFile_HashInfo(ref);
    r.fileSlot = fileSlot;
    r.dataOffset = dataOffset;
    r.sizeWanted = size > SND_STREAM_BUFFER_BYTES ? SND_STREAM_BUFFER_BYTES : size;
    r.destination = destination;
    r.callback = callback;
    r.user = user;
    if (info) r.info = *info;
    r.headerSize = headerSize;
    r.startTimeMs = startTimeMs;
    if (++g_stream.requestCounter == 0 || g_stream.requestCounter > 0x7FFFFFFFu) g_stream.requestCounter = 1;
    r.id = g_stream.requestCounter;
    if (id) *id = static_cast<int32_t>(r.id);
    Sys_RequestStream(static_cast<int32_t>(fileSlot));
    return true;
  }
  return false;
}

bool SND_StreamCancelRequest(uint32_t id) {
  CriticalSectionScope queue(CRITSECT_SOUND_STREAM_REQUESTS);
  for (SndStreamRequest& r : g_stream.requests) {
    if (!r.active || r.id != id) continue;
    const SndStreamRequest copy = r;
    r = SndStreamRequest{};
    if (copy.callback) copy.callback(copy.id, SND_STREAM_CANCELLED, 0, copy.user);
    break;
  }
  return true;
}

void SND_StreamServiceRequest() {
  CriticalSectionScope files(CRITSECT_STREAM_FILES);
  if (!g_stream.staging) return;
  SndStreamRequest req;
  int32_t slot = -1;
  {
    CriticalSectionScope queue(CRITSECT_SOUND_STREAM_REQUESTS);
    for (int32_t n = 0; n < SND_STREAM_REQUEST_COUNT; ++n) {
      const int32_t i = (g_stream.nextService + n) % SND_STREAM_REQUEST_COUNT;
      if (!g_stream.requests[i].active) continue;
      slot = i;
      break;
    }
    if (slot < 0) return;
    req = g_stream.requests[slot];
    g_stream.nextService = (slot + 1) % SND_STREAM_REQUEST_COUNT;
  }

  SndStreamFile* f = &g_stream.files[req.fileSlot];
  if (StreamFile_IsOpen(&f->file) && f->identity != req.identity) closeFile(f);
  if (!StreamFile_IsOpen(&f->file) && !openFile(f, req)) {
    failRequest(slot, req);
    return;
  }
  const bool headerKnown = req.headerSize != SND_STREAM_HEADER_UNKNOWN;
  if (headerKnown) {
    f->headerSize = req.headerSize;
    f->info = req.info;
  } else {
    f->headerSize = 0;
  }

  uint8_t* base = g_stream.staging + STREAM_SECTOR_SIZE;
  uint8_t* at = base;
  uint64_t got = StreamFile_Read(&f->file, &at, uint64_t{req.dataOffset} + f->headerSize, SND_STREAM_STAGING_BYTES);
  if (got == 0) {
    // Nothing arrived: the request stays queued and the thread is woken for
    // it again, until too many reads in a row found nothing.
    CriticalSectionScope queue(CRITSECT_SOUND_STREAM_REQUESTS);
    SndStreamRequest& r = g_stream.requests[slot];
    if (!r.active || r.id != req.id) return;
    if (++r.emptyReads >= SND_STREAM_EMPTY_READ_LIMIT) {
      closeFile(f);
      completeIfCurrent(slot, req, SND_STREAM_FAILED, 0);
      return;
    }
    Sys_RequestStream(static_cast<int32_t>(req.fileSlot));
    return;
  }

  uint32_t skip = 0;
  uint32_t startPosition = 0;
  if (!headerKnown) {
    SndFlacSeekPoint* points = nullptr;
    uint32_t count = 0;
    uint32_t headerSize = 0;
    SndSoundInfo info{};
    if (!SND_FlacReadHeader(&info, &headerSize, at, static_cast<uint32_t>(got), &points, &count)) {
      SND_FlacFreeSeekPoints(points);
      closeFile(f);
      failRequest(slot, req);
      return;
    }
    f->info = info;
    f->headerSize = headerSize;
    f->seekPoints = points;
    skip = req.dataOffset;
    if (req.startTimeMs > 0) {
      // Within one read the decoder starts at the point; a seek past what
      // was read moves the read itself.
      const bool inRead = got <= req.sizeWanted;
      uint32_t pointSkip = 0;
      uint32_t pointStart = 0;
      SND_FlacSeekLookup(&info, req.startTimeMs, points, count, &pointSkip, &pointStart, inRead);
      if (inRead) {
        startPosition = pointStart;
        skip = 0;
      } else {
        skip = pointSkip;
      }
    }
    const uint64_t wanted = info.dataSize < req.sizeWanted ? info.dataSize : req.sizeWanted;
    const uint64_t lead = uint64_t{headerSize} + skip;
    if (wanted + lead > got) {
      at = base;
      got = StreamFile_Read(&f->file, &at, lead, SND_STREAM_STAGING_BYTES);
    } else {
      at += lead;
      got -= lead;
    }
    SND_FlacFreeSeekPoints(points);
    f->seekPoints = nullptr;
  }

  const uint32_t dataSize = f->info.dataSize;
  const uint32_t left = dataSize > skip ? dataSize - skip : 0;
  const uint32_t need = left < req.sizeWanted ? left : req.sizeWanted;
  if (got < need || got == 0) {
    closeFile(f);
    failRequest(slot, req);
    return;
  }
  CriticalSectionScope queue(CRITSECT_SOUND_STREAM_REQUESTS);
  const SndStreamRequest& r = g_stream.requests[slot];
  if (!r.active || r.id != req.id || r.headerSize != req.headerSize || r.identity != req.identity) return;
  if (SndStreamBuffer* user = r.user) {
    user->info = f->info;
    user->headerSize = f->headerSize;
    user->skip = skip;
    user->startPosition = startPosition;
    // The start time stays as the request stored it: the mix thread's cache
    // lookup reads it from every buffer while reads complete.
  }
  uint32_t n = req.sizeWanted;
  if (got < n) n = static_cast<uint32_t>(got);
  if (left < n) n = left;
  if (n > 0 && r.destination) std::memcpy(r.destination, at, n);
  const int32_t status = n == 0 ? SND_STREAM_FAILED : n < req.sizeWanted ? SND_STREAM_SHORT : SND_STREAM_COMPLETE;
  completeIfCurrent(slot, req, status, n);
}

// ===========================================================================
// The front end's copy of a slot's file format
// ===========================================================================

void SND_StreamNoteFileInfo(uint32_t fileSlot, uint32_t frontEndId, const SndSoundInfo* info) {
  if (fileSlot >= static_cast<uint32_t>(SND_STREAM_FILE_COUNT) || !info) return;
  // The main thread (primed starts) and the mix thread (first chunks) both
  // write it; the queue's section is short and never held across input.
  CriticalSectionScope queue(CRITSECT_SOUND_STREAM_REQUESTS);
  SndStreamFile& f = g_stream.files[fileSlot];
  f.frontEndId = frontEndId;
  f.knownInfo = *info;
  f.infoKnown = 1;
}

bool SND_StreamKnownFileInfo(uint32_t fileSlot, uint32_t frontEndId, SndSoundInfo* info) {
  if (fileSlot >= static_cast<uint32_t>(SND_STREAM_FILE_COUNT)) return false;
  CriticalSectionScope queue(CRITSECT_SOUND_STREAM_REQUESTS);
  const SndStreamFile& f = g_stream.files[fileSlot];
  if (!f.infoKnown || f.frontEndId != frontEndId) return false;
  if (info) *info = f.knownInfo;
  return true;
}

// ===========================================================================
// Queries
// ===========================================================================

SndStreamBuffer* SND_GetStreamBuffers() { return g_stream.buffers; }

int32_t SND_StreamActiveRequests() {
  CriticalSectionScope queue(CRITSECT_SOUND_STREAM_REQUESTS);
  int32_t n = 0;
  for (const SndStreamRequest& r : g_stream.requests) n += r.active ? 1 : 0;
  return n;
}

SndStreamFile* SND_GetStreamFile(int32_t slot) {
  return slot >= 0 && slot < SND_STREAM_FILE_COUNT ? &g_stream.files[slot] : nullptr;
}
