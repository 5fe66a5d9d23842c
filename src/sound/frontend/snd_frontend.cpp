// The sound front end's start-up and shutdown, and its settings.
#include "sound/frontend/snd_frontend.h"

#include <atomic>

#include "core/com_clock.h"
#include "core/dvars/dvar.h"
#include "sound/frontend/snd_alias.h"
#include "sound/frontend/snd_spatial.h"
#include "sound/frontend/snd_voice.h"
#include "sound/frontend/snd_volume.h"
#include "sound/snd_public.h"

namespace {

// The pointers are null before registration and again after shutdown; the getters below then
// answer with the defaults.
struct FrontEndDvars {
  dvar* errorOnMissing;
  dvar* volume;
  dvar* premixVolume;
  dvar* loopFadeTime;
  dvar* slaveFadeTime;
  dvar* inheritSecondaryPitchVol;
  dvar* hitsoundDisabled;
};

struct FrontEnd {
  // Read by other threads' questions (a queued sound, the database's zone
  // change) while the main thread starts and stops the front end.
  std::atomic<bool> started{false};
  FrontEndDvars dvars{};
};
FrontEnd g_front;

// The settings' defaults, also what the front end reads before they exist.
constexpr bool ERROR_ON_MISSING_DEFAULT = false;
constexpr float VOLUME_DEFAULT = 1.0f;
constexpr float PREMIX_VOLUME_DEFAULT = 0.8f;
constexpr int32_t LOOP_FADE_DEFAULT_MS = 100;
constexpr bool INHERIT_SECONDARY_DEFAULT = true;
constexpr bool HITSOUND_DISABLED_DEFAULT = false;

// Must run before the getters can follow the user's settings.
void registerDvars() {
  FrontEndDvars& d = g_front.dvars;
  d.errorOnMissing = Dvar_RegisterBool("snd_errorOnMissing", ERROR_ON_MISSING_DEFAULT, DVAR_SAVED);
  d.volume = Dvar_RegisterFloat("snd_volume", VOLUME_DEFAULT, 0.0f, 1.0f, DVAR_SAVED);
  d.premixVolume = Dvar_RegisterFloat("snd_premixVolume", PREMIX_VOLUME_DEFAULT, 0.0f, 1.0f, DVAR_NO_CONFIG);
  d.loopFadeTime = Dvar_RegisterInt("snd_loopFadeTime", LOOP_FADE_DEFAULT_MS, 1, 1000, DVAR_NO_CONFIG);
  d.slaveFadeTime = Dvar_RegisterInt("snd_slaveFadeTime", SND_SLAVE_FADE_DEFAULT_MS, 0, SND_SLAVE_FADE_MAX_MS,
                                     DVAR_NO_CONFIG);
  d.inheritSecondaryPitchVol = Dvar_RegisterBool("snd_inheritSecondaryPitchVol", INHERIT_SECONDARY_DEFAULT, DVAR_NO_CONFIG);
  d.hitsoundDisabled = Dvar_RegisterBool("snd_hitsoundDisabled", HITSOUND_DISABLED_DEFAULT, 0);
  SND_RegisterSpatialDvars();
}

// Leaves the front end empty but does not touch `started` or the settings.
void resetState() {
  SND_ClearVoices();
  SND_ClearListener(0);
  // Read once, so the sound time and the play history begin at the same moment.
  const uint32_t now = Sys_Milliseconds();
  SND_SetSoundTime(now);
  SND_InitPlayHistory(now);
  SND_SetActiveContext(nullptr);
  SND_ClearEntityOverrides();
  SND_InitBusState();
  SND_InitFades();
  SND_ResetDucking();
  SND_InitSpatial();
}

}  // namespace

// The buses and fades are set up twice: resetState does it before the tables are read, and the
// second pass works with the tables just loaded. `started` is set last, so a thread that sees it
// true finds the set-up complete.
void SND_InitFrontEnd() {
  registerDvars();
  resetState();
  SND_LoadDspBuses();
  SND_LoadVolModGroups();
  SND_InitBusState();
  SND_InitFades();
  g_front.started.store(true);
}

// Registers no settings and reads empty text in place of the files, but keeps the order of the
// real start.
void SND_StartFrontEndForTest() {
  resetState();
  SND_LoadDspBusTable("", "test");
  SND_LoadVolModGroupTable("", "test");
  SND_InitBusState();
  SND_InitFades();
  g_front.started.store(true);
}

// Voices are stopped while the front end still counts as started and its tables are still loaded.
// The flag drops before the tables are emptied, so new questions are refused first. Without a
// start, only the stop is skipped.
void SND_ShutdownFrontEnd() {
  if (g_front.started.load()) SND_StopAllVoices();
  SND_ClearListener(0);
  g_front.started.store(false);
  SND_ClearVoices();
  SND_LoadDspBusTable("", "shutdown");
  SND_LoadVolModGroupTable("", "shutdown");
  SND_ClearEntityOverrides();
  SND_ShutdownSpatial();
  g_front.dvars = FrontEndDvars{};
}

bool SND_IsStarted() { return g_front.started.load(); }

// This getter and those after it check the pointer on each call, so they can be used before
// start-up and after shutdown.
bool SND_GetErrorOnMissing() {
  const dvar* d = g_front.dvars.errorOnMissing;
  return d ? d->current.enabled : ERROR_ON_MISSING_DEFAULT;
}
bool SND_GetHitsoundDisabled() {
  const dvar* d = g_front.dvars.hitsoundDisabled;
  return d ? d->current.enabled : HITSOUND_DISABLED_DEFAULT;
}
bool SND_GetInheritSecondary() {
  const dvar* d = g_front.dvars.inheritSecondaryPitchVol;
  return d ? d->current.enabled : INHERIT_SECONDARY_DEFAULT;
}
int32_t SND_GetLoopFadeTime() {
  const dvar* d = g_front.dvars.loopFadeTime;
  return d ? d->current.integer : LOOP_FADE_DEFAULT_MS;
}
int32_t SND_GetSlaveFadeSetting() {
  const dvar* d = g_front.dvars.slaveFadeTime;
  return d ? d->current.integer : SND_SLAVE_FADE_DEFAULT_MS;
}
float SND_GetPremixSetting() {
  const dvar* d = g_front.dvars.premixVolume;
  return d ? d->current.value : PREMIX_VOLUME_DEFAULT;
}
float SND_GetVolumeSetting() {
  const dvar* d = g_front.dvars.volume;
  return d ? d->current.value : VOLUME_DEFAULT;
}

// Reading the change also uses it up, so a second caller in the same frame would get false. The
// loop does not end at the first change: with both settings modified, both flags are cleared and
// the change is reported once, not again on the next call.
bool SND_TakeVolumeSettingsChanged() {
  bool changed = false;
  for (dvar* d : {g_front.dvars.volume, g_front.dvars.premixVolume}) {
    if (!d || !d->modified) continue;
    changed = true;
    Dvar_ClearModified(d);
  }
  return changed;
}
