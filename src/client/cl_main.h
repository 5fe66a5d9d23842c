// The client shell's top level: its globals, its dvars and console
// commands, the client frame and update, the start and stop of its renderer
// media and user interfaces, the video and sound restarts, the per-frame
// skeleton scratch memory and the final shutdown. One local client (0) and
// one active controller exist.
#pragma once

#include <cstdint>

#include "renderer/r_public.h"

struct Font;
struct DObj;

// ---- limits ---------------------------------------------------------------

inline constexpr int32_t CL_CONSOLE_INPUT_LINES = 32;
inline constexpr int32_t CL_CONSOLE_INPUT_CHARS = 256;
// Pixels the console line leaves beside the display width.
inline constexpr int32_t CL_CONSOLE_LINE_MARGIN = 48;
// The skeleton scratch: two halves, each handed out 16 bytes at a time; the
// last 16 bytes of a half are never handed out.
inline constexpr uint32_t CL_SKEL_HALF_BYTES = 0xC3000;
inline constexpr uint32_t CL_SKEL_HALF_LIMIT = 0xC2FF0;
static_assert(CL_SKEL_HALF_LIMIT == CL_SKEL_HALF_BYTES - 16);
static_assert(CL_SKEL_HALF_BYTES % 16 == 0);
// Sound object records: one per entity number and one per sound origin.
inline constexpr int32_t CL_SOUND_OBJECT_FIRST_ORIGIN = 4000;

// ---- the client static block -----------------------------------------------

struct ConsoleInputLine {
  int32_t cursor;
  int32_t capacity;
  int32_t drawWidth;
  char text[CL_CONSOLE_INPUT_CHARS];
};

struct ClientStatic {
  bool clientInitialized;
  bool rendererStarted;
  bool uiStarted;
  bool soundStarted;
  bool soundUpdateBusy;
  bool refreshReady;
  int32_t realTime;
  uint32_t frameTimeMs;
  float frameTimeSeconds;
  bool cursorHandledThisFrame;
  bool firstFrameDone;
  MaterialHandle consoleMaterialWhite;
  MaterialHandle consoleMaterialConsole;
  Font* consoleFont;
  int32_t consoleLineWidth;
  ConsoleInputLine consoleInputLines[CL_CONSOLE_INPUT_LINES];
  bool cgameInitialized;
  bool cgameConfigstringsLive;
  bool cgameMapStarted;
  bool coopSession;
  // What CL_SetAnimStep stored for the next client-game frame.
  int32_t animStep;
  // The Lua interface's answer to "any menu active" at the last frame.
  bool luiMenuActive;
  // The last rendered view (origin and forward axis row).
  float lastViewOrigin[3];
  float lastViewForward[3];
};
ClientStatic* CL_GetStatic();

// ---- start-up and shutdown ---------------------------------------------------

void CL_Init();
// Installs what the client game asks of the client shell (CgShellHooks
// and the aim, weapon-switch, action, owner-draw and name rows); CL_Init
// runs it.
void CL_InstallClientGameShellHooks();
// Installs the client shell's blocks of the client game's save (CgShellSaveHooks).
void CL_InstallClientGameSaveHooks();
void CL_InitRenderer();
void CL_LoadPostGfxZones();
void CL_ShutdownRenderer(int32_t destroyWindow);
void CL_ShutdownCgameAndUI();
void CL_ShutdownRendererForQuit();
void CL_Shutdown(int32_t localClientNum);
void CL_ShutdownOnceForAllClients();
void CL_StartUI();
bool CL_ShutdownUI();
void CL_VidRestart_f();
void CL_SndRestart_f();

// ---- every frame -----------------------------------------------------------------

void CL_Frame(uint32_t frameMs, float frameSeconds);
void CL_Update(int32_t localClientNum);
// The sound step, and the settling of voices marked pending, under critical
// section 146; neither re-enters itself.
void CL_UpdateSound(int32_t localClientNum);
void CL_SoundFlushPending();
// Installs the client game's row of the client's sound step (CgClientSoundHooks).
void CL_InstallClientGameSoundHooks();

int32_t CL_GetRealTime();
void CL_SetAnimStep(int32_t msec);
int32_t CL_GetAnimStep();

// ---- skeleton scratch ------------------------------------------------------------

// Between frames only: the stamp advances (never 0) and the other half is
// used from its start.
void CL_AdvanceSkelFrame();
// Any thread: size rounded up to 16; null when the half cannot hold it (the
// count is not advanced then).
void* CL_AllocSkelMemory(uint32_t size);
uint32_t CL_GetSkelTimeStamp();
// Installs the scratch's row of the client game (CgSkelHooks): its stamp,
// its allocation and the frame's move to the other half.
void CL_InstallSkelHooks();
// Bytes handed out from the current half.
uint32_t CL_GetSkelUsed();
// 0 when the model's bones must be computed (memory bound with the stamp),
// else whether the bones of the mask are up to date; a model that does not
// fit stops the program.
int32_t CL_GetSkelMemory(DObj* obj, void** outBones, const uint32_t* boneMask);
// Test control: the stamp the next advance starts from.
void CL_SetSkelTimeStampForTest(uint32_t stamp);

// ---- local clients, controllers and sound objects ----------------------------------

bool CL_IsLocalClientInUse(int32_t localClientNum);
bool CL_AllLocalClientsInactive();
bool CL_GetLocalClientNumForController(int32_t controller, int32_t* outLocalClientNum);
bool CL_IsActiveController(int32_t controller);
const char* CL_GetControllerGamertag(int32_t controller);
const char* CL_GetLocalPlayerName(int32_t localClientNum);
struct SoundObjectRecord;
SoundObjectRecord* CL_GetSoundObjectRecord(int32_t objectNum);
// The positional record of entity number 4000 + index (the sound objects'
// 28-byte record, its origin first), as the sound occlusion aims at it; null
// outside the table.
const SoundObjectRecord* CL_GetPositionEntity(int32_t index);
void CL_GetSoundObjectOrigin(int32_t objectNum, float* outOrigin, float (*outAxis)[3]);

// ---- commands --------------------------------------------------------------------

// The fall-back of the command executor: a command no handler claimed goes
// to the server as a reliable client command.
void CL_ForwardCommandToServer(int32_t localClientNum, const char* text);

// Installs what the core services call of the client: error notices and the
// interface state of the error path, key and character events of the event
// loop, the co-op flag of the time-scale transitions, the window's input
// calls and typing state, the cinematics' stop on the fatal path and their
// zone hooks, the forwarding of console lines that are no command and the
// bindings' lines of "keys.cfg". The client's first start-up step does it.
void CL_InstallCoreHooks();
