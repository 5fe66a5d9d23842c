// Recording stand-in of the cinematic sound queue and the subtitles shown
// for alias lists, and the test controls of the sound system's state.
#include "sound/snd_public.h"
#include "sound/snd_standin.h"

#include "core/calllog.h"
#include "core/dvars/dvar.h"
#include "core/files/stream_file.h"
#include "core/text/info_string.h"

#include <mutex>
#include <vector>

namespace {

std::mutex g_subtitlesLock;
std::vector<const SoundAliasList*> g_subtitles;

// The cinematic queue: filled from the server thread, read by the client's
// frame.
struct CinematicQueue {
  std::mutex lock;
  SndCinematicSound slots[SND_CINEMATIC_SOUND_SLOTS];
  bool used[SND_CINEMATIC_SOUND_SLOTS];
};
CinematicQueue g_cinematic{};

}  // namespace

bool SND_QueueCinematicSound(int32_t frame, int32_t entityNum, const SoundAliasList* list, int32_t startOffsetMs,
                             int32_t flag) {
  if (!list) return false;
  std::lock_guard<std::mutex> hold(g_cinematic.lock);
  for (int32_t i = 0; i < SND_CINEMATIC_SOUND_SLOTS; ++i) {
    if (g_cinematic.used[i]) continue;
    g_cinematic.used[i] = true;
    g_cinematic.slots[i] = SndCinematicSound{frame, entityNum, list, startOffsetMs, flag};
    CallLog_Recordf("SND_QueueCinematicSound %d %d %d", frame, entityNum, startOffsetMs);
    return true;
  }
  return false;
}

int32_t SND_StartCinematicSounds(int32_t frame) {
  std::lock_guard<std::mutex> hold(g_cinematic.lock);
  int32_t started = 0;
  for (int32_t i = 0; i < SND_CINEMATIC_SOUND_SLOTS; ++i) {
    if (!g_cinematic.used[i] || g_cinematic.slots[i].frame > frame) continue;
    // Without a mixer the start is recorded.
    const SndCinematicSound& s = g_cinematic.slots[i];
    CallLog_Recordf("SND_StartCinematicSound %d %d %d", s.frame, s.entityNum, s.startOffsetMs);
    g_cinematic.used[i] = false;
    ++started;
  }
  return started;
}

std::vector<SndCinematicSound> SND_GetQueuedCinematicSounds() {
  std::lock_guard<std::mutex> hold(g_cinematic.lock);
  std::vector<SndCinematicSound> out;
  for (int32_t i = 0; i < SND_CINEMATIC_SOUND_SLOTS; ++i)
    if (g_cinematic.used[i]) out.push_back(g_cinematic.slots[i]);
  return out;
}

void SND_ClearCinematicSounds() {
  std::lock_guard<std::mutex> hold(g_cinematic.lock);
  for (bool& used : g_cinematic.used) used = false;
}

void SND_ShowSubtitle(const SoundAliasList* list) {
  std::lock_guard<std::mutex> hold(g_subtitlesLock);
  if (g_subtitles.size() >= 256) g_subtitles.erase(g_subtitles.begin());
  g_subtitles.push_back(list);
}

std::vector<const SoundAliasList*> SND_StandInSubtitles() {
  std::lock_guard<std::mutex> hold(g_subtitlesLock);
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
  std::lock_guard<std::mutex> hold(g_subtitlesLock);
  g_subtitles.clear();
}
