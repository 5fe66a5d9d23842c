// Recording stand-in of the subtitles shown for alias lists, and the test
// controls of the sound system's state.
#include "sound/snd_public.h"
#include "sound/snd_standin.h"

#include "core/calllog.h"
#include "core/dvars/dvar.h"
#include "core/files/stream_file.h"
#include "core/text/info_string.h"

#include <mutex>
#include <vector>

namespace {

// Keeps the most recent alias lists passed to SND_ShowSubtitle under one mutex and hands them out
// as a copy, while the test controls forward to the sound system's own state.
std::mutex g_subtitlesLock;
std::vector<const SoundAliasList*> g_subtitles;

}  // namespace

void SND_ShowSubtitle(const SoundAliasList* list) {
  std::lock_guard<std::mutex> hold(g_subtitlesLock);
  // Drops the oldest entry first, so a 257th subtitle leaves 256, still oldest first.
  if (g_subtitles.size() >= 256) g_subtitles.erase(g_subtitles.begin());
  g_subtitles.push_back(list);
}

std::vector<const SoundAliasList*> SND_StandInSubtitles() {
  std::lock_guard<std::mutex> hold(g_subtitlesLock);
  // Copied before the lock is released; the pointers are not owned.
  return g_subtitles;
}

void SND_AfterVoicesStopped() { CallLog_Record("SND_AfterVoicesStopped"); }

bool SND_StandInIsStarted() { return SND_IsDriverStarted(); }
void SND_StandInSetRestorePending(bool pending) { SND_SetRestorePending(pending); }
void SND_StandInReset() {
  SND_SetRestorePending(false);
  SND_ClearCinematicSounds();
  SND_SetDopplerPreset(nullptr);
  SND_ClearAmbientSlots();
  // Taken only now, so the sound calls above run without it.
  std::lock_guard<std::mutex> hold(g_subtitlesLock);
  g_subtitles.clear();
}
