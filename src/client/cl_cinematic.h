// Cinematic playback: any thread asks for a video by name; the cinematic
// thread (context 11, "Cinematic") opens it, decodes its frames at the
// video's own rate into textures, keeps the file's background reading in
// balance and reports the playing name, time and frame. A request travels
// through three copies of one record (the callers', the renderer's and the
// thread's), each under its own critical section, so that the callers, the
// render frame and the cinematic thread never hold each other up for long.
// The thread also preloads the level-selection videos into memory.
#pragma once

#include <cstdint>

#include "core/memory/memfile.h"

// ---------------------------------------------------------------------------
// Requests
// ---------------------------------------------------------------------------

inline constexpr int32_t CINEMATIC_NAME_SIZE = 256;

enum CinematicFlags : uint32_t {
  CINEMATIC_SYNC_START = 0x1,       // the renderer waits until the thread took the request
  CINEMATIC_LOOP = 0x2,             // after the last frame go back to frame 1
  CINEMATIC_IN_MEMORY = 0x4,        // read the whole file before opening it
  CINEMATIC_START_HELD = 0x10,      // start in pause state 2
  CINEMATIC_PRELOADED = 0x20,       // play from the preloaded level-selection videos
  CINEMATIC_LOOP_FROM_TIME = 0x40,  // at the last frame seek back to the start time's key frame
  CINEMATIC_NOT_SAVED = 0x80,       // not recorded in saves; "filler_load" loops after it
  CINEMATIC_HELD_STEP = 0x100,      // start held, and the frame step's first-buffer rule
  CINEMATIC_SEEK_KEY_FRAME = 0x200  // seek to the key frame of the start time
};

struct CinematicRequest {
  char name[CINEMATIC_NAME_SIZE];
  uint32_t flags;
  uint32_t startTime;  // milliseconds into the video
  float volume;
  uint32_t pending;
};
static_assert(sizeof(CinematicRequest) == 272);

// What a save game keeps of the playing cinematic.
struct CinematicSaveInfo {
  char name[CINEMATIC_NAME_SIZE];
  uint32_t flags;
  uint32_t time;
  float volume;
};
inline constexpr int32_t CINEMATIC_SAVE_INFO_SIZE = 268;
static_assert(sizeof(CinematicSaveInfo) == CINEMATIC_SAVE_INFO_SIZE);

// Pause states.
enum CinematicPause : int32_t { CINEMATIC_PLAYING = 0, CINEMATIC_PAUSED = 1, CINEMATIC_HELD = 2 };

// The library's block for the open video and the level-selection preload.
inline constexpr uint32_t CINEMATIC_MEMORY_SIZE = 26214400;
inline constexpr uint32_t CINEMATIC_PRELOAD_MEMORY_SIZE = 73400320;
inline constexpr int32_t CINEMATIC_MAX_PRELOADED = 32;
// The texts of failed opens.
inline constexpr int32_t CINEMATIC_ERROR_TEXT_SIZE = 128;

// ---------------------------------------------------------------------------
// Start-up and shutdown
// ---------------------------------------------------------------------------

// Zeroes the state, allocates the library's block, installs the render
// device's hooks and starts the cinematic thread (once per process).
void R_Cinematic_Init();
// The same without the thread: tests drive R_Cinematic_ThreadPass by hand.
void R_Cinematic_InitState();
// Stops playback, hands the stop over, releases the textures and the block,
// stops the preload and forgets it.
void R_Cinematic_Shutdown();
// At exit: aborts the preload and closes the open video.
void R_Cinematic_CloseOnExit();

// ---------------------------------------------------------------------------
// Requests (any thread)
// ---------------------------------------------------------------------------

void R_Cinematic_StartPlayback(const char* name, uint32_t flags, uint32_t startTime);
void R_Cinematic_StartPlaybackEx(const char* name, uint32_t flags, uint32_t startTime, float volume);
void R_Cinematic_StopPlayback();
void R_Cinematic_Queue(const char* name, uint32_t flags, float volume);
bool R_Cinematic_StartQueued();
void R_Cinematic_ClearQueued();
// Unless force, a held video (state 2) keeps its state.
void R_Cinematic_SetPauseState(int32_t state, bool force);

bool R_Cinematic_IsPlaying();
bool R_Cinematic_IsFinished();
bool R_Cinematic_IsPending();
bool R_Cinematic_IsPaused();
bool R_Cinematic_IsOpen();
bool R_Cinematic_IsFillerLoad();
uint32_t R_Cinematic_GetCurrentFrame();
uint32_t R_Cinematic_GetCurrentTime();
// False when finished or nothing plays; else the name (cut to size) and time.
bool R_Cinematic_GetPlaying(char* buffer, int32_t size, uint32_t* outTime);
bool R_Cinematic_IsActiveForRenderer();
int32_t R_Cinematic_GetPauseState();

// ---------------------------------------------------------------------------
// Renderer side
// ---------------------------------------------------------------------------

// Once per render frame: hands a new request over and binds the textures of
// the last decoded frame; with force it waits for the thread to take it.
void R_Cinematic_UpdateFrame(int32_t force);
void R_Cinematic_SyncStart();
// Waits until the thread took the handed-over request; the last decoded
// buffer (-1: none).
int32_t R_Cinematic_WaitForThread();

// ---------------------------------------------------------------------------
// The cinematic thread
// ---------------------------------------------------------------------------

// One pass of the thread: publish, the update under section 131, publish.
void R_Cinematic_ThreadPass();
// True when the thread has nothing to do until someone asks for something.
bool R_Cinematic_IsIdle();

// ---------------------------------------------------------------------------
// Save games
// ---------------------------------------------------------------------------

void R_Cinematic_SaveInfo(MemFile* file);
void R_Cinematic_LoadInfo(MemFile* file);
// Starts a cinematic restored from a save; true when there was one.
bool R_Cinematic_StartDeferred();

// ---------------------------------------------------------------------------
// Level-selection preload
// ---------------------------------------------------------------------------

void R_Cinematic_RequestPreload();
void R_Cinematic_AllowPreload();
void R_Cinematic_AllocPreloadMemory();
void R_Cinematic_AbortPreload();
void R_Cinematic_AbortPreloadAndWait();
void R_Cinematic_StopPreload();
void R_Cinematic_ClearPreloadRequest();
bool R_Cinematic_IsPreloading();
// Preloaded videos and the path of one (null outside the list).
int32_t R_Cinematic_GetPreloadedCount();
const char* R_Cinematic_GetPreloadedPath(int32_t index);

// ---------------------------------------------------------------------------
// Files, tracks, textures, drawing
// ---------------------------------------------------------------------------

inline constexpr int32_t CINEMATIC_TRACK_NONE = 128;
inline constexpr int32_t CINEMATIC_TRACK_POSITIONS = 4;
// The track map and volume the tables give for a video in the current
// language: the map of 4 positions, the count of leading mapped positions,
// and the table volume.
void R_Cinematic_ChooseTracks(const char* name, int32_t* trackMap, int32_t* trackCount);
float R_Cinematic_TableVolume(const char* name);
// The speakers each mapped position plays on for an output of that many
// channels: per position the speakers (at most 2) and their count.
void R_Cinematic_SpeakersForPosition(int32_t position, int32_t outputChannels, int32_t* speakers, int32_t* count);
// The read buffer's fill in percent (see the frame step), and whether
// background reading should run afterwards.
struct CinematicReadFill {
  bool inMemory;
  uint32_t bufferSize;
  uint32_t bufferUsed;
  bool bufferFull;
  uint32_t framesLeft;
  uint32_t frameRate, frameRateDiv;
};
int32_t R_Cinematic_ReadFillPercent(const CinematicReadFill& fill);
bool R_Cinematic_ShouldRead(bool reading, int32_t percent);
// The text of the last failed open (empty when the last open worked).
const char* R_Cinematic_GetLastError();

void R_Cinematic_BindTextures(int32_t bufferIndex);
void R_Cinematic_BeforeDeviceReset();
void R_Cinematic_AfterDeviceReset();
void R_Cinematic_DrawFullscreen();
void R_Cinematic_DrawLetterboxBars(float alpha);
// Letterbox geometry for a display: the video's height and each bar's.
void R_Cinematic_LetterboxGeometry(float width, float height, float pixelAspect, float* videoHeight, float* bar);

// ---------------------------------------------------------------------------
// Cinematic level list
// ---------------------------------------------------------------------------

inline constexpr int32_t CINLEVELS_SCRATCH_SIZE = 0x18000;
inline constexpr int32_t CINLEVELS_OUTPUT_SIZE = 256;
inline constexpr const char* CINLEVELS_FILE_NAME = "video/cin_levels.txt";
// Runs the level list's program for the map; the movie name into output
// (256 bytes). Faults raise the common error with code 0.
void CinLevels_Run(const char* text, const char* mapName, char* output);
// Runs "video/cin_levels.txt" for the map and starts the movie it names.
void CL_PlayLoadingMovie(const char* mapName);
