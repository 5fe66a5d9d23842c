// Recording stand-in of the sound system.
#include "sound/snd_public.h"
#include "sound/snd_standin.h"

#include "core/calllog.h"
#include "core/files/stream_file.h"
#include "core/text/info_string.h"

namespace {

struct SoundState {
  bool started;
  bool restorePending;
  float levelVolume;
};
SoundState snd{false, false, 1.0f};

void* findInfoAliasList(const char* name) { return const_cast<SoundAliasList*>(SND_FindAliasList(name)); }

}  // namespace

void SND_Init() {
  CallLog_Record("SND_Init");
  snd.started = true;
  // Sound fields of info strings name alias lists.
  Info_SetAliasListHook(findInfoAliasList);
  // The streamer's files close before the stream packs do.
  StreamFile_SetSoundCloseHook(SND_CloseStreamFiles);
}

void SND_InitOutputBuffers() { CallLog_Record("SND_InitOutputBuffers"); }

void SND_ClearPendingRestore() {
  CallLog_Record("SND_ClearPendingRestore");
  snd.restorePending = false;
}

bool SND_IsRestorePending() { return snd.restorePending; }

void SND_FadeLevelSounds(float volume, int32_t msec) {
  CallLog_Recordf("SND_FadeLevelSounds %g %d", static_cast<double>(volume), msec);
  // Without a mixer the fade ends at once.
  snd.levelVolume = volume < 0.0f ? 0.0f : (volume > 1.0f ? 1.0f : volume);
}

void SND_PlayLocalSoundAliasByName(int32_t localClientNum, const char* aliasName, int32_t) {
  CallLog_Recordf("SND_PlayLocalSoundAliasByName %d %s", localClientNum, aliasName ? aliasName : "");
}

void SND_StopAllVoices() { CallLog_Record("SND_StopAllVoices"); }
void SND_StopSounds(int32_t keepFlags) { CallLog_Recordf("SND_StopSounds %d", keepFlags); }
void SND_CloseStreamFiles() { CallLog_Record("SND_CloseStreamFiles"); }

const SoundAliasList* SND_FindAliasList(const char*) { return nullptr; }
bool SND_StopVoicesOfAliasList(const SoundAliasList*) { return false; }
void SND_AfterVoicesStopped() { CallLog_Record("SND_AfterVoicesStopped"); }
void SND_BeginAssetChange() { CallLog_Record("SND_BeginAssetChange"); }
void SND_EndAssetChange() { CallLog_Record("SND_EndAssetChange"); }

bool SND_StandInIsStarted() { return snd.started; }
void SND_StandInSetRestorePending(bool pending) { snd.restorePending = pending; }
float SND_StandInGetLevelVolume() { return snd.levelVolume; }
void SND_StandInReset() { snd = SoundState{false, false, 1.0f}; }
