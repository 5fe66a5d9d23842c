// The client game's execution of the local server's reliable commands: the
// loop that runs every command up to the sequence of the player state that
// became current, once each and in order, and the dispatcher that maps a
// command's first word to its handler. Server text is outside input (in a
// co-operative game it comes from the host over the network): a word that
// is no command, a wrong argument count or an index outside its range does
// nothing. Main thread.
#pragma once

#include <cstdint>

// Runs the commands after the executed sequence up to target (never past
// the newest command the reliable copy holds; commands the copy no longer
// holds are skipped), tokenizing each around its dispatch. The executed
// sequence is the copy's acknowledge (cg_public.h).
void CG_RunServerCommands(int32_t localClientNum, int32_t targetSequence);
// Runs one command whose text is the current tokenization. "disconnect"
// raises the common error with code 2 and does not return.
void CG_DispatchServerCommand(int32_t localClientNum, const char* text);

// "N": pairs of a byte index and a string of byte items ("Z" 0, "O" 1, or
// two upper-case hexadecimal digits) written into the persistent player
// data of the client's controller, which is then marked changed. The whole
// delta is checked before a byte is written: an even argument count, an
// index outside 0 to 8187 or an invalid item raises its code-1 error and
// changes nothing.
void CG_ServerStatsDelta(int32_t localClientNum);
// "transient load|unload|unloadall|sync [name]" (any letter case) as
// requests of the database's transient slots; another sub-command raises
// the code-1 error "Unknown transient command: %s".
void CG_ServerTransient();

// The waiting pair the client shell sets: the client waits until the
// command of that sequence has run, which clears the flag.
void CG_SetServerCommandWait(int32_t localClientNum, int32_t sequence);
bool CG_IsWaitingForServerCommand(int32_t localClientNum);
int32_t CG_GetAwaitedServerCommand(int32_t localClientNum);

// What the general commands keep in the client game itself.
struct CgFovLerp {
  float start;
  float target;
  int32_t duration;   // ms as sent
  int32_t remaining;  // ms, at least 1
};
struct CgServerCommandState {
  int32_t deadScreenStartTime;  // client time; 0: closed
  uint8_t gameSaveInProgress;
  uint8_t viewModelHidden;
  uint8_t pad[2];
  int32_t waterTransitionEffects[4];  // "setwfx"
  float turretFov;
  CgFovLerp fovLerp;       // lerp A: the field of view
  CgFovLerp fovScaleLerp;  // lerp B: its scale
  float fovScale;          // the current scale (1 at a reset)
  // HUD dynamic lighting: current values, the lerp's start and target.
  float hudDynCurrent[3];
  float hudDynStart[3];
  float hudDynTarget[3];
  int32_t hudDynDuration;
  int32_t hudDynRemaining;
  // The rate the effects run at against the client's time (0.001 from a
  // level's start), and the value the level load hands back from a save.
  float effectsTimeScale;
  int32_t restoredValue;
};
inline constexpr float CG_START_EFFECTS_TIME_SCALE = 0.001f;
// Null outside the local clients.
CgServerCommandState* CG_GetServerCommandState(int32_t localClientNum);
// The state of every local client back to its reset values.
void CG_ResetServerCommandState();
