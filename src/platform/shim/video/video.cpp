// The decoder of our own video format behind the video library's
// operations. Frames are stored whole, so "decoding" copies a frame's planes
// into the caller's buffers; the pacing, key frames, read buffer and sound
// tracks behave as a streaming decoder's do, which is what the cinematic
// player is written against.
#include "platform/shim/video/video.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <new>

#include "platform/shim/win32/clock.h"
#include "platform/shim/win32/paths.h"

namespace {

// Process-wide choices that BinkOpen reads. They stay in force until a setter changes them, so the
// order is setters first, then BinkOpen. A video that is already open keeps the free function it
// was opened with.
struct Settings {
  BinkAllocFunc alloc = nullptr;
  BinkFreeFunc free = nullptr;
  BinkSoundOpenFunc soundOpen = nullptr;
  int32_t outputChannels = 2;
  int32_t trackCount = 0;
  int32_t tracks[VIDEO_MAX_TRACKS] = {0, 1, 2, 3};
  uint32_t ioSize = 0;
  uint64_t openLength = 0;
};
Settings g_settings;

// Kept per thread, so BinkGetError answers only for calls made on the same thread.
thread_local char t_error[256];

// The private record behind a Bink handle. Exactly one of file and memory is set: file means a
// streamed video with a scratch frame and a read buffer count, memory means frames are read
// straight from the caller's image.
struct BinkImpl {
  // Must stay the first member: impl() casts between the public pointer and this record, and
  // BinkOpen returns the address of pub.
  Bink pub;
  VideoFileHeader header;
  FILE* file;
  const uint8_t* memory;
  uint64_t frameBytes;
  uint8_t* frameScratch;  // one frame read from the file
  BinkFreeFunc free;
  BinkFrameBuffers buffers;
  // The caller's record, not owned; null makes BinkDoFrame use buffers instead.
  BinkFrameBuffers* registered;
  uint32_t lastDecodeMs;
  bool decodedSinceGoto;
  // The read buffer of a streamed video.
  uint32_t readSize;
  // Only a byte count: no buffer of readSize bytes exists. refill raises it and BinkDoFrame lowers
  // it.
  uint32_t readUsed;
  bool reading;
  BinkSoundTrack tracks[VIDEO_MAX_TRACKS];
  int32_t trackNumbers[VIDEO_MAX_TRACKS];
  int32_t speakerVolume[VIDEO_MAX_TRACKS][BINK_MAX_SPEAKERS];
  uint8_t silence[4096];
};

BinkImpl* impl(Bink* bink) { return reinterpret_cast<BinkImpl*>(bink); }
const BinkImpl* impl(const Bink* bink) { return reinterpret_cast<const BinkImpl*>(bink); }

void setError(const char* text) { std::snprintf(t_error, sizeof(t_error), "%s", text); }

// The allocator callback takes a 32-bit size, so a larger request is answered with null instead of
// being cut short.
void* allocate(uint64_t size) {
  if (size > 0xFFFFFFFFull) return nullptr;
  if (g_settings.alloc) return g_settings.alloc(static_cast<uint32_t>(size));
  return std::malloc(static_cast<size_t>(size));
}

// Takes the function as a parameter because BinkClose must use the one saved at open, which may
// differ from the current setting.
void release(BinkFreeFunc free, void* p) {
  if (!p) return;
  if (free)
    free(p);
  else
    std::free(p);
}

// Later code relies on these bounds: frameRate and keyFrameInterval are divisors, and trackCount
// limits the index into the header's track arrays. The size limits keep a frame within 4 * 4096 *
// 4096 bytes, so the 64-bit size sums can't overflow.
bool headerValid(const VideoFileHeader& h) {
  return h.magic == VIDEO_FILE_MAGIC && h.frameCount >= 1 && h.frameCount <= VIDEO_MAX_FRAMES && h.frameRate > 0 &&
         h.frameRateDiv > 0 && h.width >= 1 && h.height >= 1 && h.width <= VIDEO_MAX_DIMENSION &&
         h.height <= VIDEO_MAX_DIMENSION && h.chromaWidth >= 1 && h.chromaHeight >= 1 && h.chromaWidth <= h.width &&
         h.chromaHeight <= h.height && h.keyFrameInterval >= 1 && h.hasAlpha <= 1 &&
         h.trackCount <= static_cast<uint32_t>(VIDEO_MAX_TRACKS);
}

// Whole milliseconds, rounded down: rate 30 over 1 gives 33, and so does 30000 over 1001. A rate
// above 1000 frames per second gives 0, and then BinkWait never waits.
uint32_t frameMs(const BinkImpl* b) {
  return static_cast<uint32_t>(uint64_t{1000} * b->header.frameRateDiv / b->header.frameRate);
}

// Counts the current frame too: with 10 frames and frameNum 10, one frame remains.
uint64_t remainingBytes(const BinkImpl* b) {
  return uint64_t{b->header.frameCount - b->pub.frameNum + 1} * b->frameBytes;
}

// Models background reading: each call adds up to two frames, bounded by the buffer size and by
// what is left of the video. As BinkDoFrame takes out one frame before calling, the fill grows by
// about one frame per decode until it reaches the cap.
void refill(BinkImpl* b) {
  if (!b->file || !b->reading) return;
  const uint64_t cap = remainingBytes(b) < b->readSize ? remainingBytes(b) : b->readSize;
  const uint64_t want = uint64_t{b->readUsed} + 2 * b->frameBytes;
  // The cast can't lose bits, because cap is never above the 32-bit readSize.
  b->readUsed = static_cast<uint32_t>(want < cap ? want : cap);
}

// Frame 1 starts right after the 76-byte header. For a video in memory the result points into the
// caller's image, which must therefore outlive the handle; for a file it points at frameScratch,
// which the next read overwrites.
bool readFrame(BinkImpl* b, uint32_t frame, const uint8_t** out) {
  const uint64_t offset = sizeof(VideoFileHeader) + uint64_t{frame - 1} * b->frameBytes;
  if (b->memory) {
    *out = b->memory + offset;
    return true;
  }
  // Seeks before every read, so steps, jumps and the position BinkOpen leaves at the end of the
  // file need no other handling.
  if (std::fseek(b->file, static_cast<long>(offset), SEEK_SET) != 0) return false;
  if (std::fread(b->frameScratch, 1, static_cast<size_t>(b->frameBytes), b->file) != b->frameBytes) return false;
  *out = b->frameScratch;
  return true;
}

// Source rows are packed with no gap while destination rows are pitch bytes apart, hence the copy
// row by row. A plane without a buffer is skipped.
void copyPlane(const uint8_t* src, uint32_t width, uint32_t height, const BinkPlaneDesc& dst) {
  if (!dst.buffer) return;
  for (uint32_t y = 0; y < height; ++y)
    std::memcpy(dst.buffer + uint64_t{y} * dst.pitch, src + uint64_t{y} * width, width);
}

}  // namespace

// For example, 640x480 with 320x240 chroma takes 307200 + 2 * 76800 = 460800 bytes, or 768000 with
// alpha.
uint64_t Video_FrameBytes(const VideoFileHeader& h) {
  if (!headerValid(h)) return 0;
  const uint64_t y = uint64_t{h.width} * h.height;
  return y + 2 * uint64_t{h.chromaWidth} * h.chromaHeight + (h.hasAlpha ? y : 0);
}

uint64_t Video_FileBytes(const VideoFileHeader& h) {
  const uint64_t frame = Video_FrameBytes(h);
  return frame ? sizeof(VideoFileHeader) + frame * h.frameCount : 0;
}

void BinkSetMemory(BinkAllocFunc alloc, BinkFreeFunc free) {
  g_settings.alloc = alloc;
  g_settings.free = free;
}

void BinkSetSoundSystem(BinkSoundOpenFunc open, int32_t outputChannels) {
  g_settings.soundOpen = open;
  g_settings.outputChannels = outputChannels;
}

// The count is clamped to 0..4, and a null list picks tracks 0, 1, 2 and so on. A count of 0 makes
// later opens skip the sound.
void BinkSetSoundTrack(int32_t count, const int32_t* trackNumbers) {
  if (count < 0) count = 0;
  if (count > VIDEO_MAX_TRACKS) count = VIDEO_MAX_TRACKS;
  g_settings.trackCount = count;
  for (int32_t i = 0; i < count; ++i) g_settings.tracks[i] = trackNumbers ? trackNumbers[i] : i;
}

void BinkSetIOSize(uint32_t bytes) { g_settings.ioSize = bytes; }
void BinkSetOpenLength(uint64_t bytes) { g_settings.openLength = bytes; }

const char* BinkGetError() { return t_error; }
void BinkSetError(const char* text) { setError(text ? text : ""); }

// Checks the header and the full length before allocating, so the decoding code can trust the
// sizes. Each failure that returns null closes the file first and leaves its reason in t_error.
Bink* BinkOpen(const char* name, uint32_t flags) {
  if (!name) {
    setError("No file name");
    return nullptr;
  }
  VideoFileHeader header{};
  FILE* file = nullptr;
  const uint8_t* memory = nullptr;
  // Here name is not text but the image's address; its length comes from BinkSetOpenLength.
  if (flags & BINK_OPEN_FROM_MEMORY) {
    memory = reinterpret_cast<const uint8_t*>(name);
    if (g_settings.openLength < sizeof(header)) {
      setError("Truncated header");
      return nullptr;
    }
    // Copied out rather than read in place, so the image needs no particular alignment.
    std::memcpy(&header, memory, sizeof(header));
  } else {
    char native[1024];
    const bool fits = ShimPath_ToNative(name, native, sizeof(native));
    if (fits) file = std::fopen(native, "rb");
    if (!file) {
      // The path as this platform names it (cut to the error's size).
      const std::string shown = fits ? native : name;
      std::snprintf(t_error, sizeof(t_error), "File not found (%s)", shown.c_str());
      return nullptr;
    }
    if (std::fread(&header, 1, sizeof(header), file) != sizeof(header)) {
      std::fclose(file);
      setError("Truncated header");
      return nullptr;
    }
  }
  if (!headerValid(header)) {
    if (file) std::fclose(file);
    setError("Not a video file");
    return nullptr;
  }
  const uint64_t total = Video_FileBytes(header);
  if (memory && g_settings.openLength < total) {
    setError("Truncated video");
    return nullptr;
  }
  if (file) {
    std::fseek(file, 0, SEEK_END);
    const long length = std::ftell(file);
    if (length < 0 || static_cast<uint64_t>(length) < total) {
      std::fclose(file);
      setError("Truncated video");
      return nullptr;
    }
  }
  void* raw = nullptr;
  uint8_t* scratch = nullptr;
  try {
    raw = allocate(sizeof(BinkImpl));
    // Only a file needs the scratch frame.
    if (raw && file) scratch = static_cast<uint8_t*>(allocate(Video_FrameBytes(header)));
  } catch (...) {
    // The caller's allocator may end the operation with an error of its own.
    if (file) std::fclose(file);
    throw;
  }
  if (!raw || (file && !scratch)) {
    if (file) std::fclose(file);
    if (raw) release(g_settings.free, raw);
    setError("Out of memory");
    return nullptr;
  }
  // The empty braces zero the whole record, so callbacks, plane buffers, volumes and the silence
  // block start out null or zero.
  BinkImpl* b = new (raw) BinkImpl{};
  b->header = header;
  b->file = file;
  b->memory = memory;
  b->frameBytes = Video_FrameBytes(header);
  b->frameScratch = scratch;
  b->free = g_settings.free;
  b->pub.width = header.width;
  b->pub.height = header.height;
  b->pub.frames = header.frameCount;
  b->pub.frameNum = 1;
  b->pub.frameRate = header.frameRate;
  b->pub.frameRateDiv = header.frameRateDiv;
  if (file) {
    // The size set by the caller counts only with the flag and when it isn't 0; otherwise the
    // buffer is 1 MiB.
    b->readSize = (flags & BINK_OPEN_IO_SIZE) && g_settings.ioSize ? g_settings.ioSize : 0x100000;
    // Must be set before refill, which does nothing while reading is off.
    b->reading = true;
    refill(b);
  }
  b->buffers.totalFrames = BINK_FRAME_BUFFER_COUNT;
  b->buffers.yWidth = header.width;
  b->buffers.yHeight = header.height;
  b->buffers.cWidth = header.chromaWidth;
  b->buffers.cHeight = header.chromaHeight;
  for (auto& frame : b->buffers.frames) {
    // Y and both chroma planes are marked present in each buffer; alpha only when the header has
    // it.
    for (int32_t p = 0; p < BINK_PLANE_COUNT; ++p) frame[p].allocate = p != BINK_PLANE_A || header.hasAlpha;
  }
  // The sound: each chosen track the file has goes to the caller's sound
  // system.
  for (int32_t& t : b->trackNumbers) t = -1;
  if (g_settings.soundOpen && g_settings.trackCount > 0 && header.trackCount > 0) {
    const BinkTrackOpenFunc trackOpen = g_settings.soundOpen();
    for (int32_t i = 0; trackOpen && i < g_settings.trackCount; ++i) {
      // Numbers the file doesn't have are passed over.
      const int32_t number = g_settings.tracks[i];
      if (number < 0 || number >= static_cast<int32_t>(header.trackCount)) continue;
      // The slot is the count of tracks opened so far. A refused track doesn't raise the count, so
      // its slot is reused: if tracks 0, 1, 2 are asked for and 1 is refused, slot 0 holds track 0
      // and slot 1 holds track 2.
      BinkSoundTrack* track = &b->tracks[b->pub.soundTrackCount];
      *track = BinkSoundTrack{};
      track->frequency = static_cast<int32_t>(header.trackFrequency[number]);
      track->channels = static_cast<int32_t>(header.trackChannels[number]);
      if (!trackOpen(track, number, track->frequency, track->channels)) continue;
      b->trackNumbers[b->pub.soundTrackCount++] = number;
      if (track->volume) track->volume(track);
    }
  }
  setError("");
  return &b->pub;
}

// The order matters: the sound callbacks run while their track records still exist, and the free
// function and scratch pointer are copied out before the record that holds them is destroyed.
void BinkClose(Bink* bink) {
  if (!bink) return;
  BinkImpl* b = impl(bink);
  for (int32_t i = 0; i < b->pub.soundTrackCount; ++i)
    if (b->tracks[i].close) b->tracks[i].close(&b->tracks[i]);
  if (b->file) std::fclose(b->file);
  BinkFreeFunc free = b->free;
  uint8_t* scratch = b->frameScratch;
  b->~BinkImpl();
  release(free, scratch);
  release(free, b);
}

void BinkGetFrameBuffersInfo(Bink* bink, BinkFrameBuffers* out) {
  if (bink && out) *out = impl(bink)->buffers;
}

void BinkRegisterFrameBuffers(Bink* bink, BinkFrameBuffers* buffers) {
  if (!bink) return;
  BinkImpl* b = impl(bink);
  b->registered = buffers;
  // Hands over the index of the shown buffer, so that the next decode goes to the other one even
  // if the record is registered midway.
  if (buffers) buffers->frameNum = b->buffers.frameNum;
}

int32_t BinkWait(Bink* bink) {
  if (!bink) return 1;
  BinkImpl* b = impl(bink);
  // After an open or a goto nothing has been decoded yet, so the frame is due at once.
  if (!b->decodedSinceGoto) return 0;
  // Unsigned subtraction keeps the elapsed time right when the millisecond clock wraps.
  return ShimClock_Milliseconds() - b->lastDecodeMs < frameMs(b) ? 1 : 0;
}

// Doesn't step the video: calling it twice without BinkNextFrame decodes the same frame again. A
// failed read returns before the buffer index, the timing or the fill changes.
int32_t BinkDoFrame(Bink* bink) {
  if (!bink) return -1;
  BinkImpl* b = impl(bink);
  const uint8_t* data = nullptr;
  if (!readFrame(b, b->pub.frameNum, &data)) {
    setError("Read failed");
    return -1;
  }
  // The library's own record has no plane buffers, so without a registered one no pixels are
  // copied, though index, clock and sound still move on.
  BinkFrameBuffers* record = b->registered ? b->registered : &b->buffers;
  // Flips between the two buffers: 0 gives 1, and 1 gives 0.
  const int32_t target = (record->frameNum & 1) ^ 1;
  const VideoFileHeader& h = b->header;
  const uint64_t y = uint64_t{h.width} * h.height;
  const uint64_t c = uint64_t{h.chromaWidth} * h.chromaHeight;
  BinkPlaneDesc* planes = record->frames[target];
  copyPlane(data, h.width, h.height, planes[BINK_PLANE_Y]);
  copyPlane(data + y, h.chromaWidth, h.chromaHeight, planes[BINK_PLANE_CR]);
  copyPlane(data + y + c, h.chromaWidth, h.chromaHeight, planes[BINK_PLANE_CB]);
  if (h.hasAlpha) copyPlane(data + y + 2 * c, h.width, h.height, planes[BINK_PLANE_A]);
  record->frameNum = target;
  // Mirrored so that a record registered later starts from the right index.
  b->buffers.frameNum = target;
  b->pub.lastFrameNum = b->pub.frameNum;
  b->lastDecodeMs = ShimClock_Milliseconds();
  b->decodedSinceGoto = true;
  if (b->file) {
    // The decoded frame leaves the read buffer, stopping at 0 if less than a frame was there.
    b->readUsed = b->readUsed > b->frameBytes ? static_cast<uint32_t>(b->readUsed - b->frameBytes) : 0;
    refill(b);
  }
  // One frame's worth of sound (silence: the format stores none).
  for (int32_t i = 0; i < b->pub.soundTrackCount; ++i) {
    BinkSoundTrack* t = &b->tracks[i];
    if (!t->service || b->pub.paused) continue;
    // Two bytes per sample: 22050 Hz stereo at 30 frames per second gives 88200 / 30 = 2940 bytes.
    // At 44100 Hz it would be 5880, which the next line cuts to the 4096 of the silence block.
    uint64_t bytes = uint64_t{static_cast<uint32_t>(t->frequency)} * static_cast<uint32_t>(t->channels) * 2 *
                     h.frameRateDiv / h.frameRate;
    if (bytes > sizeof(b->silence)) bytes = sizeof(b->silence);
    t->position = t->service(t, b->silence, static_cast<int32_t>(bytes), t->position);
  }
  return 0;
}

void BinkNextFrame(Bink* bink) {
  if (!bink) return;
  BinkImpl* b = impl(bink);
  b->pub.frameNum = b->pub.frameNum < b->pub.frames ? b->pub.frameNum + 1 : 1;
}

void BinkGoto(Bink* bink, uint32_t frame, uint32_t) {
  if (!bink) return;
  BinkImpl* b = impl(bink);
  if (frame < 1) frame = 1;
  if (frame > b->pub.frames) frame = b->pub.frames;
  b->pub.frameNum = frame;
  // Makes BinkWait report the target as due immediately.
  b->decodedSinceGoto = false;
  // A jump empties the read buffer; the reading fills it from the new place.
  if (b->file) {
    b->readUsed = 0;
    refill(b);
  }
}

uint32_t BinkGetKeyFrame(Bink* bink, uint32_t frame, int32_t mode) {
  if (!bink) return 0;
  const BinkImpl* b = impl(bink);
  const uint32_t interval = b->header.keyFrameInterval;
  if (frame < 1) frame = 1;
  if (frame > b->pub.frames) frame = b->pub.frames;
  // With interval 10, frame 17 gives 16 / 10 * 10 + 1 = 11, and next becomes 21. The nearest is
  // then 21, being 4 away against 6; for frame 16 both are 5 away and the tie goes to 11.
  const uint32_t previous = (frame - 1) / interval * interval + 1;
  uint32_t next = previous == frame ? frame : previous + interval;
  // Past the last key frame the final frame stands in: with 15 frames, frame 14 gets 15 as its
  // next.
  if (next > b->pub.frames) next = b->pub.frames;
  switch (mode) {
    case BINK_KEY_PREVIOUS:
      return previous;
    case BINK_KEY_NEXT:
      return next;
    default:
      return frame - previous <= next - frame ? previous : next;
  }
}

int32_t BinkPause(Bink* bink, int32_t pause) {
  if (!bink) return 0;
  BinkImpl* b = impl(bink);
  const int32_t state = pause ? 1 : 0;
  // Asking for the state already held does nothing, so the tracks' pause callbacks run only on a
  // real change.
  if (state != b->pub.paused) {
    b->pub.paused = state;
    for (int32_t i = 0; i < b->pub.soundTrackCount; ++i)
      if (b->tracks[i].pause) b->tracks[i].pause(&b->tracks[i], state);
    // A resumed video continues from where it stood, on time.
    if (!state) b->lastDecodeMs = ShimClock_Milliseconds();
  }
  return b->pub.paused;
}

void BinkControlReading(Bink* bink, bool run) {
  if (!bink) return;
  BinkImpl* b = impl(bink);
  if (!b->file) return;
  b->reading = run;
  // When suspended this returns without effect and the fill stays as it is; when resumed it adds
  // up to two frames right away.
  refill(b);
}

void BinkGetRealtime(Bink* bink, BinkRealtime* out) {
  if (!bink || !out) return;
  BinkImpl* b = impl(bink);
  *out = BinkRealtime{};
  out->frameNum = b->pub.frameNum;
  out->frameRate = b->header.frameRate;
  out->frameRateDiv = b->header.frameRateDiv;
  out->framesLeft = b->pub.frames - b->pub.frameNum;
  out->readBufferSize = b->readSize;
  out->readBufferUsed = b->readUsed;
  // Also full once all that remains of the video is buffered, even if that is less than readSize.
  // Without the second test a video near its end would never count as full.
  out->readBufferFull = b->file && (b->readUsed >= b->readSize || b->readUsed >= remainingBytes(b));
  out->reading = b->reading;
}

// Sets every open slot with this track number. Speaker numbers out of range are skipped, and null
// volumes means 32768 for each listed speaker. The values are only stored; no track callback is
// called.
void BinkSetSpeakerVolumes(Bink* bink, int32_t trackNumber, const int32_t* speakers, const int32_t* volumes,
                           int32_t count) {
  if (!bink || !speakers) return;
  BinkImpl* b = impl(bink);
  for (int32_t i = 0; i < b->pub.soundTrackCount; ++i) {
    if (b->trackNumbers[i] != trackNumber) continue;
    for (int32_t s = 0; s < count; ++s)
      if (speakers[s] >= 0 && speakers[s] < BINK_MAX_SPEAKERS)
        b->speakerVolume[i][speakers[s]] = volumes ? volumes[s] : 32768;
  }
}

int32_t BinkGetSpeakerVolume(const Bink* bink, int32_t trackNumber, int32_t speaker) {
  if (!bink || speaker < 0 || speaker >= BINK_MAX_SPEAKERS) return 0;
  const BinkImpl* b = impl(bink);
  for (int32_t i = 0; i < b->pub.soundTrackCount; ++i)
    if (b->trackNumbers[i] == trackNumber) return b->speakerVolume[i][speaker];
  return 0;
}

void BinkSetReadBufferUsed(Bink* bink, uint32_t used) {
  if (!bink) return;
  BinkImpl* b = impl(bink);
  // Clamped to the buffer size; a video in memory ignores the call.
  if (b->file) b->readUsed = used < b->readSize ? used : b->readSize;
}
