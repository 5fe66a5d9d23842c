// The sound system's start-up and shutdown, its frame, the keep-alive sweep
// of looping sounds, pause and resume, the stops and the per-level reset.
//
// Everything here runs on the main thread. Every stop of many voices holds
// the sound lock (critical section 146) for its whole pass, so the mix and
// stream threads never see a half-stopped table.
#include "sound/frontend/snd_main.h"

#include <cstdarg>
#include <cstdlib>

#include "core/com_clock.h"
#include "core/com_dvars.h"
#include "core/com_frame.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "core/files/stream_file.h"
#include "core/hook_records.h"
#include "core/stringtable.h"
#include "core/com_assets.h"
#include "core/text/com_string.h"
#include "core/text/info_string.h"
#include "platform/win/sys_critsect.h"
#include "platform/win/sys_threads.h"
#include "sound/frontend/snd_alias.h"
#include "sound/frontend/snd_env.h"
#include "sound/frontend/snd_frontend.h"
#include "sound/frontend/snd_movement.h"
#include "sound/frontend/snd_music.h"
#include "sound/frontend/snd_queue.h"
#include "sound/frontend/snd_requests.h"
#include "sound/frontend/snd_save.h"
#include "sound/frontend/snd_spatial.h"
#include "sound/frontend/snd_virtual.h"
#include "sound/frontend/snd_voice.h"
#include "sound/frontend/snd_volume.h"
#include "sound/frontend/snd_context.h"
#include "sound/frontend/snd_focus_zoom.h"
#include "sound/frontend/snd_mute_device.h"
#include "sound/frontend/snd_submix.h"
#include "sound/frontend/snd_whizby.h"
#include "sound/mixer/snd_bus_filter.h"
#include "sound/mixer/snd_dsp.h"
#include "sound/output/snd_output.h"
#include "sound/snd_public.h"

namespace {

struct SoundDvars {
  dvar* loadFadeTime;
  dvar* enable2D;
  dvar* enable3D;
  dvar* enableStream;
  dvar* enableEq;
  dvar* draw3D;
  dvar* levelFadeTime;
  dvar* cinematicVolumeScale;
  dvar* envFollowerBuffScale;
  dvar* touchStreamFilesOnLoad;
  dvar* announcerVoicePrefix;
};

// The global sound state; cleared whole by the shutdown.
struct SoundState {
  bool started;
  bool shuttingDown;
  bool paused;
  uint32_t pauseTime;
  bool restoring;
  uint32_t loopFrameTime;
  bool loopActive;
  int32_t outputChannels;
  bool pendingRestore;
  uint32_t restoreCount;
  float driverVolume;
  float driverOutput[2];
  bool menuActive;
  SndHealthFxParams health = SND_HEALTH_FX_DEFAULTS;
  SoundDvars dvars;
};
SoundState g_snd;
// Outlives the shutdown: the frame keeps the sound time once SND_Init ran.
bool g_everInitialised;

SndShellHooks g_shellHooks;
const HookRecordRegistration SND_SHELL_HOOKS_RECORD{
    "SndShellHooks", [] { return hookRecord(&g_shellHooks); },
    HOOK_MEMBERS(SndShellHooks, HOOK_NEEDED(localClientActive), HOOK_NEEDED(waitServer),
                 HOOK_NEEDED(pushRenderThreadUpdate), HOOK_NEEDED(popRenderThreadUpdate))};

void clearSlotTables() { SND_InitSlots(); }

void registerDvars() {
  static const char* const DRAW_3D_NAMES[] = {"Off", "Targets", "Names", "Verbose", nullptr};
  SoundDvars& d = g_snd.dvars;
  // The front end's own settings (volumes, fades, secondaries, doppler,
  // occlusion, panning) register with it; the output's with the output.
  d.loadFadeTime = Dvar_RegisterInt("snd_loadFadeTime", 500, 1, 2000, DVAR_NO_CONFIG);
  d.enable2D = Dvar_RegisterBool("snd_enable2D", true, DVAR_NO_CONFIG);
  d.enable3D = Dvar_RegisterBool("snd_enable3D", true, DVAR_NO_CONFIG);
  d.enableStream = Dvar_RegisterBool("snd_enableStream", true, DVAR_NO_CONFIG);
  d.enableEq = Dvar_RegisterBool("snd_enableEq", true, DVAR_SAVED);
  d.draw3D = Dvar_RegisterEnum("snd_draw3D", DRAW_3D_NAMES, 0, DVAR_NO_CONFIG);
  d.levelFadeTime = Dvar_RegisterInt("snd_levelFadeTime", 250, 0, 5000, DVAR_NO_CONFIG);
  d.cinematicVolumeScale = Dvar_RegisterFloat("snd_cinematicVolumeScale", 0.85f, 0.0f, 3.0f, DVAR_SAVED);
  d.envFollowerBuffScale = Dvar_RegisterFloat("snd_envFollowerBuffScale", 1.0f, 0.0f, 1.0f, DVAR_SAVED);
  d.touchStreamFilesOnLoad = Dvar_RegisterBool("snd_touchStreamFilesOnLoad", false, DVAR_SAVED);
  Dvar_RegisterFloat("snd_peakLimiterCompression", 1.0f, 0.0f, 16.0f, 0);
  Dvar_RegisterFloat("snd_peakLimiterDecay", 10.0f, 1.0f, 100.0f, 0);
  Dvar_RegisterInt("snd_peakLimiterSustainFrames", 8, 1, 100, 0);
  Dvar_RegisterInt("snd_speakerConfig", 0, 0, 100, DVAR_SAVED);
  Dvar_RegisterInt("snd_detectedSpeakerConfig", 0, 0, 100, 0);
  d.announcerVoicePrefix = Dvar_RegisterString("snd_announcerVoicePrefix", "", DVAR_SAVEGAME);
  SND_RegisterVirtualVoiceDvars();
}

void* findInfoAliasList(const char* name) { return const_cast<SoundAliasList*>(SND_FindAliasList(name)); }

// Shutdown drops the submixes' name references while the strings exist.
void SND_ClearSubmixState() { SND_InitSubmixes(); }
void clearEnvironmentEntries() { SND_ClearEnvironmentEntries(); }

// Every voice at once, under the sound lock; the environment entries above
// the base cleared and every bus filter band disabled.
void stopEverything(bool clearEnvironment) {
  {
    CriticalSectionScope lock(CRITSECT_SOUND_VOICES);
    for (int32_t slot = 0; slot < SND_VOICE_COUNT; ++slot) SND_StopVoiceNow(slot);
  }
  if (clearEnvironment) clearEnvironmentEntries();
  SND_DisableAllBusFilterBands();
}

bool clientPaused() { return com_dvars.cl_paused && com_dvars.cl_paused->current.integer != 0; }

bool localClientActive() {
  const SndShellHooks& h = g_shellHooks;
  // Without the client shell (the sound system's own tests) the listener
  // follows whatever view the client game hooks give.
  return h.localClientActive ? h.localClientActive(0) : true;
}

bool frameSettingsExist() {
  return Dvar_IsInitialized() && Dvar_FindVar("fixedtime") && Dvar_FindVar("timescale") &&
         Dvar_FindVar("com_timescale");
}

// Applies the saved state waiting since a load, on the main thread with
// the server thread at its wait point and the render thread's updates
// held back.
void applyPendingRestore() {
  const SndShellHooks& h = g_shellHooks;
  if (h.pushRenderThreadUpdate) h.pushRenderThreadUpdate();
  if (h.waitServer) h.waitServer();
  SND_FadeLevelSounds(1.0f, 0);
  {
    // The render thread's updates come back also when a corrupt buffer
    // ends the read with an error.
    struct PopRenderUpdates {
      const SndShellHooks& hooks;
      ~PopRenderUpdates() {
        if (hooks.popRenderThreadUpdate) hooks.popRenderThreadUpdate();
      }
    } pop{h};
    g_snd.pendingRestore = false;
    if (SND_GetPendingRestoreSize()) {
      // Paused while the voices come back; the frame's pause check then
      // resumes what the game does not hold paused.
      g_snd.paused = true;
      g_snd.restoring = true;
      struct EndRestoring {
        ~EndRestoring() { g_snd.restoring = false; }
      } endRestoring;
      SND_ApplyRestoreBuffer();
    }
    ++g_snd.restoreCount;
  }
  Com_CheckError();
  SND_ResetBusVolumes();
}

bool inUse(const SoundVoice* v) { return v && v->state != SND_VOICE_FREE; }
bool isStreamSlot(int32_t slot) { return slot >= SND_VOICES_STREAM_FIRST && slot < SND_VOICES_VIRTUAL_FIRST; }

void setMixerPause(int32_t slot, bool paused) {
  const SoundVoice* v = SND_GetVoice(slot);
  if (slot < SND_REAL_VOICE_COUNT && v && v->state == SND_VOICE_PLAYING) SND_SetMixVoicePaused(slot, paused);
}

}  // namespace

// ===========================================================================
// Start and end
// ===========================================================================

void SND_Init() {
  g_snd = SoundState{};
  g_everInitialised = true;
  registerDvars();
  // The front end registers its settings, clears the voices, the play
  // history, fades, overrides and ducking and reads the DSP bus and
  // volume-mod files: their errors end the start-up here.
  SND_InitFrontEnd();
  SND_InitFocusZoom();
  SND_InitContexts();
  SND_InitBusFilters();
  SND_InitMuteDevices();
  SND_InitSubmixes();
  SND_ResetBusTimescales();
  SND_LoadHealthFxParams();
  SND_InitSoundQueues();
  g_snd.loopFrameTime = SND_GetSoundTime();
  g_snd.driverVolume = 1.0f;
  SND_SetDriverVolume(g_snd.driverVolume);
  SND_InitFades();
  clearSlotTables();
  SND_InitEnvironment();
  SND_InitWhizbyParams();
  // Sound fields of info strings name alias lists; the streamer's files
  // close before the stream packs do.
  Info_SetAliasListHook(findInfoAliasList);
  StreamFile_SetSoundCloseHook(SND_StreamCloseFiles);
  SND_InitDriver();
}

bool SND_InitDriver() {
  if (g_snd.started) return true;
  SndReverbSettings reverb;
  SND_ReverbSettingsDefaults(&reverb);
  g_snd.outputChannels = 6;
  // The output brings up the stream buffers, the mixer, the device, the
  // decoders, the stream service thread and the mix thread in its order.
  SND_StartOutput();
  SND_SetOutputReverbSettings(reverb);
  // The output multiplies in "snd_volume" itself.
  SND_SetOutputMasterVolume(g_snd.driverVolume);
  SND_SetOutputMenuActive(g_snd.menuActive);
  SND_SetGameTimescale(1.0f);
  g_snd.started = true;
  return true;
}

void SND_ShutdownDriver() {
  {
    CriticalSectionScope lock(CRITSECT_SOUND_VOICES);
    for (int32_t slot = 0; slot < SND_VOICE_COUNT; ++slot) SND_StopVoiceNow(slot);
  }
  // The output flushes the stream thread and frees the staging buffers as
  // it stops.
  SND_StopOutput();
  g_snd.started = false;
}

void SND_Shutdown() {
  g_snd.shuttingDown = true;
  if (g_snd.started) stopEverything(true);
  SND_ClearSubmixState();
  SND_ShutdownDriver();
  SND_ShutdownFrontEnd();
  SND_ClearSoundQueues();
  g_snd = SoundState{};
  clearSlotTables();
  SND_InitEnvironment();
}

void SND_StopAllOnQuit() {
  if (g_snd.started) stopEverything(true);
  CriticalSectionScope lock(CRITSECT_SOUND_VOICES);
  SND_ClearVoices();
}

namespace {
SndCallNote g_callNote;
}  // namespace

void SND_SetCallNote(SndCallNote note) { g_callNote = note; }

void SND_NoteCall(const char* entry, const char* format, ...) {
  const SndCallNote note = g_callNote;
  if (!note) return;
  va_list args;
  va_start(args, format);
  note(entry, format, args);
  va_end(args);
}

void SND_StartForTest() {
  g_snd = SoundState{};
  g_everInitialised = true;
  SND_StartFrontEndForTest();
  SND_InitSoundQueues();
  g_snd.loopFrameTime = SND_GetSoundTime();
  g_snd.outputChannels = 6;
  clearSlotTables();
  SND_InitEnvironment();
  SND_InitWhizbyParams();
  g_snd.started = true;
}

bool SND_IsDriverStarted() { return g_snd.started; }
bool SND_IsShuttingDown() { return g_snd.shuttingDown; }
bool SND_HasBeenInitialised() { return g_everInitialised; }
int32_t SND_GetOutputChannels() { return g_snd.outputChannels; }

// The output's buffers are allocated by its own start inside SND_Init.
void SND_InitOutputBuffers() {}

void SND_ResetLevel(bool restart) {
  SND_NoteCall("SND_ResetLevel", "%d", restart);
  if (g_snd.started) stopEverything(true);
  clearSlotTables();
  SND_ResetWhizbyTables();
  SND_ResetMovementSounds();
  SND_ResetBusVolumes();
  SND_SetSlaveFadeTime(SND_GetSlaveFadeSetting());
  SND_ResetVolModLevels();
  SND_ResetSubmixesForRestore(SND_GetSoundTime());
  SND_ResetQueuedSounds();
  SND_InitFocusZoom();
  SND_InitContexts();
  SND_InitBusFilters();
  SND_InitMuteDevices();
  // A new level traces its occlusion afresh and arms the doppler again.
  SND_ClearOcclusionRecords();
  SND_ClearEntityOverrides();
  SND_ResetDoppler();
}

// ===========================================================================
// The frame
// ===========================================================================

void SND_Update() {
  CriticalSectionScope voices(CRITSECT_SOUND_VOICES);
  SND_NoteCall("SND_Update");
  if (!g_everInitialised) return;
  // The device's own reports are polled by the mix thread between periods.
  const uint32_t now = Sys_Milliseconds();
  const int32_t frameMs = static_cast<int32_t>(now - SND_GetSoundTime());
  SND_SetSoundTime(now);
  if (!g_snd.started) return;
  if (localClientActive()) SND_UpdateListenerFromView();
  const bool paused = clientPaused();
  SND_UpdateVolumes(frameMs, paused);
  if (!paused) {
    SND_UpdateDoppler(frameMs);
    if (g_snd.pendingRestore) applyPendingRestore();
    if (frameSettingsExist()) SND_SetGameTimescale(Com_GetTimeScale());
    SND_UpdateEnvironment(frameMs);
    SND_UpdateMovementSounds();
    SND_UpdatePainVisionEq(frameMs);
    SND_UpdateFocusZoom(frameMs);
    SND_UpdateSubmixesTimed(now, false);
    SND_UpdateMuteDevices(frameMs);
  }
  if (!g_snd.restoring && paused != g_snd.paused) {
    if (paused)
      SND_PauseSounds();
    else
      SND_ResumeSounds();
  }
  SND_UpdateDucking(frameMs);
  for (int32_t slot = 0; slot < SND_VOICE_COUNT; ++slot) {
    SoundVoice* v = SND_GetVoice(slot);
    v->startedThisFrame = 0;
    SND_UpdateVoiceStep(slot, frameMs);
    v->protectTime = v->protectTime > frameMs ? v->protectTime - frameMs : 0;
  }
  // Slot voices faded to silence end; virtual voices come back to real
  // voices the frame freed.
  SND_UpdateSlots();
  SND_ReviveVirtualVoices();
  SND_PlayQueuedSounds();
  SND_PlayDueDelayedSounds(now);
  SND_PlayPendingSounds();
  // The mix thread's settings for the periods until the next frame.
  SND_UpdateMixSettings();
}

void SND_UpdateClient(int32_t localClientNum) {
  CriticalSectionScope voices(CRITSECT_SOUND_VOICES);
  SND_NoteCall("SND_UpdateClient", "%d", localClientNum);
}

void SND_UpdateLoopingSounds(bool active) {
  if (!g_snd.started || g_snd.paused) return;
  const uint32_t now = SND_GetSoundTime();
  if (g_snd.loopActive && !active) {
    g_snd.loopFrameTime = now;
    g_snd.loopActive = false;
    return;
  }
  {
    CriticalSectionScope lock(CRITSECT_SOUND_VOICES);
    for (int32_t slot = 0; slot < SND_VOICE_COUNT; ++slot) {
      SoundVoice* v = SND_GetVoice(slot);
      if (!inUse(v) || !v->alias || !(v->alias->flags & SND_FLAG_LOOPING)) continue;
      const int32_t minTime = v->alias->loopMinTime;
      if (minTime > 0 && static_cast<int32_t>(now - v->startTime) < minTime) {
        v->keepAliveTime = g_snd.loopFrameTime;
      } else if (v->keepAliveTime != g_snd.loopFrameTime) {
        SND_StopVoice(slot);
      }
    }
  }
  g_snd.loopFrameTime = now;
  g_snd.loopActive = active;
}

uint32_t SND_GetLoopFrameTime() { return g_snd.loopFrameTime; }

// ===========================================================================
// Pause
// ===========================================================================

void SND_PauseSounds() {
  if (g_snd.paused) return;
  if (g_snd.started) {
    CriticalSectionScope lock(CRITSECT_SOUND_VOICES);
    for (int32_t slot = 0; slot < SND_VOICE_COUNT; ++slot) {
      const SoundVoice* v = SND_GetVoice(slot);
      if (inUse(v) && v->alias && (v->alias->flags & SND_FLAG_PAUSABLE)) SND_PauseVoice(slot);
    }
  }
  g_snd.paused = true;
  g_snd.pauseTime = SND_GetSoundTime();
}

void SND_ResumeSounds() {
  if (!g_snd.paused) return;
  {
    CriticalSectionScope lock(CRITSECT_SOUND_VOICES);
    for (int32_t slot = 0; slot < SND_VOICE_COUNT; ++slot) {
      const SoundVoice* v = SND_GetVoice(slot);
      if (inUse(v) && v->paused) SND_UnpauseVoice(slot);
    }
  }
  g_snd.paused = false;
  g_snd.pauseTime = 0;
}

void SND_PauseVoice(int32_t slot) {
  SoundVoice* v = SND_GetVoice(slot);
  if (!inUse(v)) return;
  v->paused = 1;
  setMixerPause(slot, true);
}

void SND_UnpauseVoice(int32_t slot) {
  SoundVoice* v = SND_GetVoice(slot);
  if (!inUse(v)) return;
  v->paused = 0;
  setMixerPause(slot, false);
}

bool SND_IsPaused() { return g_snd.paused; }
uint32_t SND_GetPauseTime() { return g_snd.pauseTime; }

// ===========================================================================
// Stops
// ===========================================================================

void SND_StopSounds(int32_t flags) {
  if (!g_snd.started) return;
  {
    CriticalSectionScope lock(CRITSECT_SOUND_VOICES);
    for (int32_t slot = 0; slot < SND_VOICE_COUNT; ++slot) {
      // A free slot has nothing to stop. The front end stops every sound
      // each frame while it waits for its menu, so a pass over an empty
      // table takes no lock per slot.
      if (SND_GetVoice(slot)->state == SND_VOICE_FREE) continue;
      if (!isStreamSlot(slot)) {
        if (flags & SND_STOP_STREAMED_ONLY) continue;
      } else {
        if ((flags & SND_STOP_KEEP_MUSIC) && SND_IsMusicVoice(slot)) continue;
        if ((flags & SND_STOP_KEEP_AMBIENCE) && SND_IsAmbientVoice(slot)) continue;
      }
      SND_StopVoiceNow(slot);
    }
  }
  if (!(flags & SND_STOP_KEEP_ENVIRONMENT)) clearEnvironmentEntries();
  SND_DisableAllBusFilterBands();
}

void SND_StopSoundsOnEnt(int32_t entityNum, const char* aliasName) {
  SND_NoteCall("SND_StopSoundsOnEnt", "%d %s", entityNum, aliasName ? aliasName : "(null)");
  if (!g_snd.started) return;
  CriticalSectionScope lock(CRITSECT_SOUND_VOICES);
  for (int32_t slot = 0; slot < SND_VOICE_COUNT; ++slot) {
    const SoundVoice* v = SND_GetVoice(slot);
    if (!inUse(v) || v->entityNum != entityNum) continue;
    if (aliasName) {
      const bool named = (v->alias && v->alias->aliasName && I_stricmp(v->alias->aliasName, aliasName) == 0) ||
                         (v->alias2 && v->alias2->aliasName && I_stricmp(v->alias2->aliasName, aliasName) == 0);
      if (!named) continue;
    }
    SND_StopVoice(slot);
  }
}

void SND_StopSoundsOnEntBus(int32_t entityNum, int32_t bus) {
  if (!g_snd.started) return;
  CriticalSectionScope lock(CRITSECT_SOUND_VOICES);
  for (int32_t slot = 0; slot < SND_VOICE_COUNT; ++slot) {
    const SoundVoice* v = SND_GetVoice(slot);
    if (!inUse(v) || v->entityNum != entityNum) continue;
    if (bus != -1 && SND_GetVoiceBus(slot) != bus) continue;
    SND_StopVoice(slot);
  }
}

void SND_StopAllSoundsOnEnt(int32_t entityNum) {
  SND_NoteCall("SND_StopAllSoundsOnEnt", "%d", entityNum);
  if (!g_snd.started) return;
  CriticalSectionScope lock(CRITSECT_SOUND_VOICES);
  for (int32_t slot = 0; slot < SND_VOICE_COUNT; ++slot) {
    const SoundVoice* v = SND_GetVoice(slot);
    if (inUse(v) && v->entityNum == entityNum) SND_StopVoice(slot);
  }
}

// ===========================================================================
// Restore
// ===========================================================================

void SND_ClearPendingRestore() {
  g_snd.pendingRestore = false;
  SND_ClearRestoreBuffer();
}
bool SND_IsRestorePending() { return g_snd.pendingRestore; }
void SND_SetRestorePending(bool pending) { g_snd.pendingRestore = pending; }
uint32_t SND_GetRestoreCount() { return g_snd.restoreCount; }

void SND_SetShellHooks(const SndShellHooks* hooks) { g_shellHooks = hooks ? *hooks : SndShellHooks{}; }
const SndShellHooks& SND_GetShellHooks() { return g_shellHooks; }

// ===========================================================================
// Settings
// ===========================================================================

void SND_SetMenuActive(bool active) {
  SND_NoteCall("SND_SetMenuActive", "%d", active);
  g_snd.menuActive = active;
  SND_SetOutputMenuActive(active);
}
bool SND_IsMenuActive() { return g_snd.menuActive; }

SndHealthFxParams SND_ReadHealthFxParams(const StringTable* table) {
  SndHealthFxParams p = SND_HEALTH_FX_DEFAULTS;
  const int32_t rows = StringTable_GetRowCount(table);
  int32_t row = 0;
  while (row < rows && I_stricmp(StringTable_GetColumnValueForRow(table, row, 0), "healthfx_params") != 0) ++row;
  for (++row; row < rows; ++row) {
    const char* name = StringTable_GetColumnValueForRow(table, row, 0);
    if (!name[0]) continue;
    float* field = nullptr;
    if (I_stricmp(name, "deathsDoorHPCeil") == 0)
      field = &p.deathsDoorHPCeil;
    else if (I_stricmp(name, "normalHPChunkSize") == 0)
      field = &p.normalHPChunkSize;
    else if (I_stricmp(name, "deathsDoorHPChunkSize") == 0)
      field = &p.deathsDoorHPChunkSize;
    else
      break;
    *field = static_cast<float>(atof(StringTable_GetColumnValueForRow(table, row, 1)));
  }
  return p;
}

void SND_LoadHealthFxParams() {
  const ComAssetHooks& hooks = Com_GetAssetHooks();
  const StringTable* table = nullptr;
  // A missing table would be stood in for by the default one: it keeps the
  // defaults.
  if (!hooks.isStringTableDefault || !hooks.isStringTableDefault(SND_DEFAULTS_TABLE))
    StringTable_GetAsset(SND_DEFAULTS_TABLE, &table);
  g_snd.health = SND_ReadHealthFxParams(table);
}

SndHealthFxParams SND_GetHealthFxParams() {
  const SndHealthFxParams& h = g_snd.health;
  return SndHealthFxParams{h.deathsDoorHPCeil / 100.0f, h.normalHPChunkSize, h.deathsDoorHPChunkSize};
}

bool SND_IsVoiceEqEnabled(int32_t) {
  // The client game's entity flags are not handed to sound: every voice
  // follows the setting.
  const dvar* d = g_snd.dvars.enableEq;
  return d ? d->current.enabled : true;
}
