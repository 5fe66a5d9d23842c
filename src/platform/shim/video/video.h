// The video library the cinematic player decodes with: open a video from a
// path or from memory, describe and register the frame buffers it decodes
// into, pace, decode, step and seek frames, pause, keep the file's
// background reading, and hand the video's sound tracks to the caller's
// sound system at the speaker volumes the caller sets.
//
// The videos are files of our own small format (see VideoFileHeader): a
// header, then each frame's planes stored whole (Y, cR, cB, then alpha when
// the video has one). Frames are numbered from 1; key frames are 1 and every
// keyFrameInterval-th frame after it. Time comes from the platform clock.
//
// One video may be open at a time per thread of use; the functions are not
// reentrant for one handle.
#pragma once

#include <cstddef>
#include <cstdint>

// ---------------------------------------------------------------------------
// The file format
// ---------------------------------------------------------------------------

inline constexpr uint32_t VIDEO_FILE_MAGIC = 0x31564951;  // "QIV1"
inline constexpr int32_t VIDEO_MAX_TRACKS = 4;
// Sizes beyond these are refused as corrupt rather than allocated.
inline constexpr uint32_t VIDEO_MAX_DIMENSION = 4096;
inline constexpr uint32_t VIDEO_MAX_FRAMES = 1u << 20;

struct VideoFileHeader {
  uint32_t magic;
  uint32_t frameCount;
  uint32_t frameRate;  // frames per frameRateDiv seconds
  uint32_t frameRateDiv;
  uint32_t width;  // Y and alpha planes
  uint32_t height;
  uint32_t chromaWidth;  // cR and cB planes
  uint32_t chromaHeight;
  uint32_t keyFrameInterval;
  uint32_t hasAlpha;
  uint32_t trackCount;
  uint32_t trackFrequency[VIDEO_MAX_TRACKS];
  uint32_t trackChannels[VIDEO_MAX_TRACKS];
};
static_assert(sizeof(VideoFileHeader) == 76);
static_assert(offsetof(VideoFileHeader, trackCount) == 40);
static_assert(offsetof(VideoFileHeader, trackFrequency) == 44);

// Bytes of one stored frame, and of the whole file (0 for a header whose
// sizes are out of range).
uint64_t Video_FrameBytes(const VideoFileHeader& header);
uint64_t Video_FileBytes(const VideoFileHeader& header);

// ---------------------------------------------------------------------------
// Open flags, goto flags, key-frame modes
// ---------------------------------------------------------------------------

// The name passed to BinkOpen is the address of the whole file in memory
// (its length set before with BinkSetOpenLength).
inline constexpr uint32_t BINK_OPEN_FROM_MEMORY = 0x4000000;
// The read buffer's size was set with BinkSetIOSize.
inline constexpr uint32_t BINK_OPEN_IO_SIZE = 0x1000000;
// Decode the frames on the way to a goto target (otherwise the target is
// decoded alone at the next BinkDoFrame).
inline constexpr uint32_t BINK_GOTO_QUICK = 1;
enum BinkKeyFrameMode : int32_t {
  BINK_KEY_PREVIOUS = 0,  // the key frame at or before the frame
  BINK_KEY_NEXT = 1,      // the key frame at or after it (the last frame at the end)
  BINK_KEY_NEAREST = 2,   // the nearer of the two
};

// ---------------------------------------------------------------------------
// Frame buffers
// ---------------------------------------------------------------------------

inline constexpr int32_t BINK_FRAME_BUFFER_COUNT = 2;
enum BinkPlane : int32_t { BINK_PLANE_Y = 0, BINK_PLANE_CR = 1, BINK_PLANE_CB = 2, BINK_PLANE_A = 3 };
inline constexpr int32_t BINK_PLANE_COUNT = 4;

struct BinkPlaneDesc {
  int32_t allocate;  // the video has this plane
  uint8_t* buffer;   // where the caller wants it written (null: not mapped)
  uint32_t pitch;
};
struct BinkFrameBuffers {
  int32_t totalFrames;  // buffers in use
  uint32_t yWidth, yHeight;
  uint32_t cWidth, cHeight;
  int32_t frameNum;  // the buffer holding the frame shown now
  BinkPlaneDesc frames[BINK_FRAME_BUFFER_COUNT][BINK_PLANE_COUNT];
};

// ---------------------------------------------------------------------------
// Memory and sound system (set before BinkOpen; they apply to later opens)
// ---------------------------------------------------------------------------

using BinkAllocFunc = void* (*)(uint32_t size);
using BinkFreeFunc = void (*)(void* p);
// The library's own allocations (its handle and read buffer) go through
// alloc; a null alloc means the process heap.
void BinkSetMemory(BinkAllocFunc alloc, BinkFreeFunc free);

struct BinkSoundTrack;
struct BinkSoundTrack {
  int32_t frequency;
  int32_t channels;
  int32_t latency;
  void* user;  // the caller's
  // Takes the next piece of the track's sound; returns the new position.
  int32_t (*service)(BinkSoundTrack* track, const void* data, int32_t size, int32_t position);
  void (*pause)(BinkSoundTrack* track, int32_t paused);
  void (*onOff)(BinkSoundTrack* track, int32_t on);
  void (*volume)(BinkSoundTrack* track);
  void (*close)(BinkSoundTrack* track);
  int32_t position;
};
// Fills the record's callbacks for one track; false refuses the track.
using BinkTrackOpenFunc = bool (*)(BinkSoundTrack* track, int32_t trackNumber, int32_t frequency, int32_t channels);
// Called once per open video with sound; answers the track opener.
using BinkSoundOpenFunc = BinkTrackOpenFunc (*)();
void BinkSetSoundSystem(BinkSoundOpenFunc open, int32_t outputChannels);
// Which of the file's tracks the next open plays (count at most 4).
void BinkSetSoundTrack(int32_t count, const int32_t* trackNumbers);
// The read buffer of the next streamed open.
void BinkSetIOSize(uint32_t bytes);
// Length of the memory image the next BINK_OPEN_FROM_MEMORY open reads.
void BinkSetOpenLength(uint64_t bytes);

// ---------------------------------------------------------------------------
// The video
// ---------------------------------------------------------------------------

struct Bink {
  uint32_t width, height;
  uint32_t frames;    // frame count
  uint32_t frameNum;  // the current frame (1-based)
  uint32_t frameRate, frameRateDiv;
  uint32_t lastFrameNum;  // the frame last decoded (0: none yet)
  int32_t paused;
  int32_t soundTrackCount;  // tracks opened
};

// The open video, or null with the reason in BinkGetError. name is a path,
// or with BINK_OPEN_FROM_MEMORY the address of the file in memory.
Bink* BinkOpen(const char* name, uint32_t flags);
void BinkClose(Bink* bink);
const char* BinkGetError();
void BinkSetError(const char* text);

void BinkGetFrameBuffersInfo(Bink* bink, BinkFrameBuffers* out);
// The library decodes into the planes the caller's record points at (read at
// each BinkDoFrame) and keeps the shown buffer's index in it; the record
// must outlive the video.
void BinkRegisterFrameBuffers(Bink* bink, BinkFrameBuffers* buffers);
// Non-zero while the next frame is not due yet (pausing is the caller's to
// honour: a paused video still answers by the clock).
int32_t BinkWait(Bink* bink);
// Decodes the current frame into the buffer not shown now, which then
// becomes the one shown; 0 on success.
int32_t BinkDoFrame(Bink* bink);
// After the last frame comes frame 1 again.
void BinkNextFrame(Bink* bink);
void BinkGoto(Bink* bink, uint32_t frame, uint32_t flags);
uint32_t BinkGetKeyFrame(Bink* bink, uint32_t frame, int32_t mode);
// Pauses (non-zero) or resumes; answers the new state.
int32_t BinkPause(Bink* bink, int32_t pause);

// Background reading of a streamed video: resume (true) or suspend it. A
// video opened from memory has nothing to read.
void BinkControlReading(Bink* bink, bool run);
struct BinkRealtime {
  uint32_t frameNum;
  uint32_t frameRate, frameRateDiv;
  uint32_t framesLeft;
  uint32_t readBufferSize;  // 0 for a video in memory
  uint32_t readBufferUsed;
  int32_t readBufferFull;
  int32_t reading;  // background reading runs
};
void BinkGetRealtime(Bink* bink, BinkRealtime* out);

// Speakers (0..5) a track plays on, at 0..32768.
inline constexpr int32_t BINK_MAX_SPEAKERS = 6;
void BinkSetSpeakerVolumes(Bink* bink, int32_t trackNumber, const int32_t* speakers, const int32_t* volumes,
                           int32_t count);
// The volume last set for that track and speaker (0 when none).
int32_t BinkGetSpeakerVolume(const Bink* bink, int32_t trackNumber, int32_t speaker);
// Sets the read buffer's fill of a streamed video (tests of the reading
// balance; the decoder's own reading changes it too).
void BinkSetReadBufferUsed(Bink* bink, uint32_t used);
