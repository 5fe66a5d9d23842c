// The numbered critical sections every thread and subsystem shares: the one
// table of their numbers. A module that needs a section names it from here;
// nobody keeps a number of their own, so two users can never pick the same
// number for different data by accident.
#pragma once

#include <cstdint>

// Sections 0..153 exist; numbers not named below are unused.
inline constexpr int32_t CRITSECT_COUNT = 154;

// Physics worlds 0..103 each have a section of their own, starting here.
inline constexpr int32_t CRITSECT_PHYSICS_WORLD_COUNT = 104;

enum CriticalSectionNumber : int32_t {
  CRITSECT_CONSOLE = 0,                 // client console output (the print path)
  CRITSECT_ERROR = 2,                   // error entry; the fatal path takes it for good
  CRITSECT_FX_MARK_POOL = 3,            // impact-mark pool allocation and linking
  CRITSECT_FX_MARK_CLIP = 4,            // one impact-mark clip pass (shared point buffer)
  CRITSECT_SOUND_STREAM_REQUESTS = 5,   // the sound streamer's requests
  CRITSECT_STREAM_FILES = 6,            // closing the stream pack tables
  CRITSECT_SOUND_CINEMATIC_AUDIO = 7,   // cinematic audio tracks and volume
  CRITSECT_SERVER_FRAME = 10,           // server frame words and pacing
  CRITSECT_SERVER_COMMANDS = 11,        // server lock: commands and client messages
  CRITSECT_DOBJ_POOL = 12,              // DObj pool
  CRITSECT_ANIM_INFO = 13,              // anim-info free list
  CRITSECT_KEY_BINDINGS = 14,           // key bindings and interface input
  CRITSECT_FX_VISIBILITY = 15,          // effect visibility points
  CRITSECT_SCRIPT_STRING = 17,          // script canonical strings
  CRITSECT_SYS_EVENT_QUEUE = 19,        // system event queue and window-message pump
  CRITSECT_GPU_FRAME_FENCES = 20,       // render backend's frame fences
  CRITSECT_FATAL_MESSAGE_BOX = 21,      // fatal message boxes (never left)
  CRITSECT_SPARK_MESH = 22,             // render backend's spark mesh users
  CRITSECT_PHYSICS_ALLOC = 23,          // physics allocation
  CRITSECT_PHYSICS_WORLD_FIRST = 24,    // physics world n is section 24 + n
  CRITSECT_PHYSICS_WORLD_LAST = CRITSECT_PHYSICS_WORLD_FIRST + CRITSECT_PHYSICS_WORLD_COUNT - 1,
  CRITSECT_ONLINE_TASKS = 129,          // online platform: the live task set
  CRITSECT_SOUND_QUEUE = 130,           // queued speed-scaled sounds
  CRITSECT_CINEMATIC = 131,             // cinematic update and background reading
  CRITSECT_CINEMATIC_REQUEST = 132,     // cinematic request written by callers
  CRITSECT_CINEMATIC_HANDOVER = 133,    // cinematic request taken by the renderer
  CRITSECT_CINEMATIC_CURRENT = 134,     // what the cinematic player plays
  CRITSECT_CINEMATIC_QUEUED = 135,      // cinematic prepared by scripts
  CRITSECT_CINEMATIC_PAUSE = 136,       // cinematic pause state
  CRITSECT_CINEMATIC_PUBLIC_INFO = 137, // cinematic state copied for save games
  CRITSECT_ONLINE_MEMORY = 138,         // online library heap
  CRITSECT_ONLINE_GLUE = 139,           // online peer table, key map, network start
  CRITSECT_CBUF = 140,                  // command buffers and their callbacks
  CRITSECT_DATABASE_STREAM = 141,       // database streaming
  CRITSECT_SUSPEND_THREADS = 142,       // Sys_SuspendOtherThreads (never left)
  CRITSECT_ERROR_POPUP = 145,           // error pop-up dvars and error text
  CRITSECT_SOUND_VOICES = 146,          // sound voices
  CRITSECT_MODEL_LIGHTING = 147,        // model lighting cache and static-model buffers
  CRITSECT_OCCLUSION_QUERIES = 148,     // occlusion query pool
  CRITSECT_RENDER_LOCK = 149,           // the render lock
  CRITSECT_LUI = 150,                   // Lua user interface lock
  CRITSECT_MATERIAL_OVERRIDES = 152,    // material-override node pool
  CRITSECT_IK_RECORDS = 153,            // IK record pool
};

static_assert(CRITSECT_PHYSICS_WORLD_LAST < CRITSECT_ONLINE_TASKS, "physics worlds overlap the online sections");
static_assert(CRITSECT_IK_RECORDS < CRITSECT_COUNT, "a named section lies outside the table");

// The section of physics world n (0..103).
constexpr int32_t Sys_PhysicsWorldCriticalSection(int32_t world) { return CRITSECT_PHYSICS_WORLD_FIRST + world; }
