// The cinematic player's state, shared by its playback and file modules
// (not part of the interface).
#pragma once

#include <atomic>
#include <cstdint>

#include "client/cl_cinematic.h"
#include "platform/shim/video/video.h"

struct GfxTexture;
struct StringTable;

struct CinematicArena {
  uint8_t* base;
  uint32_t used;
  uint32_t size;
};

struct CinematicPreloadEntry {
  char path[CINEMATIC_NAME_SIZE];
  uint8_t* data;
  uint64_t length;
};

struct CinematicQueued {
  char name[CINEMATIC_NAME_SIZE];
  uint32_t flags;
  float volume;
};

struct CinematicTextures {
  GfxTexture* planes[BINK_FRAME_BUFFER_COUNT][BINK_PLANE_COUNT];
  GfxTexture* display[BINK_PLANE_COUNT];
  bool hasAlpha;
};

// Which lock guards what: 131 the update, the open video and its textures;
// 132 `request`; 133 `handover` and the preloaded entries; 134 the current
// name, time and seek frame; 135 `queued`; 136 the pause state; 137
// `publicInfo`. Values read by any thread without a lock are atomic.
struct CinematicState {
  CinematicRequest request;
  CinematicRequest handover;
  CinematicRequest activeRequest;
  char currentName[CINEMATIC_NAME_SIZE];
  uint32_t currentTime;
  uint32_t seekFrame;
  std::atomic<uint32_t> currentFrame;
  CinematicQueued queued;
  std::atomic<uint8_t> finished;
  std::atomic<uint8_t> startPending;
  std::atomic<uint32_t> requestId;
  std::atomic<uint32_t> finishedId;
  std::atomic<uint32_t> stopId;
  bool backgroundReading;
  std::atomic<Bink*> bink;
  BinkFrameBuffers frameBuffers;
  std::atomic<int32_t> lastDecodedBuffer;
  std::atomic<uint32_t> bufferFence[BINK_FRAME_BUFFER_COUNT];
  std::atomic<uint8_t> handedThisFrame;
  std::atomic<int32_t> pauseState;
  int32_t appliedPauseState;
  int32_t savedPauseState;
  uint8_t* memoryBlock;
  CinematicArena binkArena;
  // Preload.
  std::atomic<uint32_t> preloadRequested;
  std::atomic<uint8_t> preloadAbort;
  std::atomic<uint8_t> preloadAllowed;
  std::atomic<uint8_t> preloadRunning;
  std::atomic<uint8_t*> preloadBlock;
  CinematicArena preloadArena;
  CinematicPreloadEntry preloaded[CINEMATIC_MAX_PRELOADED];
  std::atomic<int32_t> preloadCount;
  std::atomic<const StringTable*> levelSelectTable;
  // Saves.
  CinematicSaveInfo publicInfo;
  CinematicSaveInfo deferredRequest;
  // The open video.
  float cinematicVolume;
  int32_t trackMap[CINEMATIC_TRACK_POSITIONS];
  CinematicTextures textures;
  uint32_t videoWidth, videoHeight;
  bool threadStarted;
  char errorText[CINEMATIC_ERROR_TEXT_SIZE];
};

CinematicState& CIN_State();

// The arenas: 32-byte-aligned allocations; running out is fatal with the
// arena's message.
void* CIN_ArenaAlloc(CinematicArena* arena, uint32_t size, bool preload);
// The playback module marks a request finished when nothing could open.
void CIN_MarkFinished();
// Opens the named video (from the tables' tracks, the library set-up, the
// path search and "default"); false when nothing opened.
bool R_Cinematic_Open(const char* name, uint32_t flags, uint32_t startTime, uint32_t* seekFrame, float volume);
// Seeks the open video to a frame; the key frame reached (0 when it lies
// before the current frame).
uint32_t R_Cinematic_SeekToFrame(uint32_t frame);
void R_Cinematic_CloseFile();
void R_Cinematic_CreateTextures();
void R_Cinematic_CreateDisplayTextures();
void R_Cinematic_ReleaseTextures();
void R_Cinematic_ClearDisplayTextures();
void R_Cinematic_LockFrameBuffers();
void R_Cinematic_UnlockFrameBuffers();
void R_Cinematic_SetSpeakerVolumes(Bink* bink, const int32_t* trackMap);
void CIN_StopReading();
void CIN_StartReading();
