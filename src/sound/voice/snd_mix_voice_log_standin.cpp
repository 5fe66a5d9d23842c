// Stand-in of the mixer voices' log until the front end's tests read the
// mixer itself: every start and stop of a front-end voice is recorded with
// its alias, volume, pitch and start position; a test may force a voice's
// end or make starts fail.
#include <atomic>
#include <mutex>
#include <vector>

#include "sound/frontend/snd_voice.h"
#include "sound/mixer/snd_mix_voice_standin.h"
#include "sound/voice/snd_mix_voices.h"
#include "core/memory/static_state.h"

namespace {

// Enough for a test's plays; older entries go first.
constexpr size_t KEPT_LOG = 4096;

struct VoiceLog {
  std::mutex lock;
  std::vector<SndMixVoiceStart> starts;
  std::vector<SndMixVoiceStop> stops;
  // Read without the lock by every voice update.
  std::atomic<bool> forcedFinished[SND_REAL_VOICE_COUNT];
  bool fail;
};
constinit StaticState<VoiceLog> g_log;  // voices outlive statics
VoiceLog& lg() { return g_log.value; }

}  // namespace

void SND_MixVoiceLogStart(const SndStartParams* p, int32_t slot, uint32_t startTimeMs) {
  if (!p || slot < 0 || slot >= SND_REAL_VOICE_COUNT) return;
  VoiceLog& l = lg();
  std::lock_guard<std::mutex> hold(l.lock);
  if (l.starts.size() >= KEPT_LOG) l.starts.erase(l.starts.begin());
  l.starts.push_back(SndMixVoiceStart{slot, p->alias, p->volume, p->pitch, startTimeMs});
  l.forcedFinished[slot].store(false, std::memory_order_relaxed);
}

void SND_MixVoiceLogStop(int32_t slot, bool immediate) {
  VoiceLog& l = lg();
  std::lock_guard<std::mutex> hold(l.lock);
  if (l.stops.size() >= KEPT_LOG) l.stops.erase(l.stops.begin());
  l.stops.push_back(SndMixVoiceStop{slot, immediate});
}

bool SND_MixVoiceLogForcedFinished(int32_t slot) {
  return slot >= 0 && slot < SND_REAL_VOICE_COUNT && lg().forcedFinished[slot].load(std::memory_order_relaxed);
}

bool SND_MixVoiceLogStartsFail() {
  std::lock_guard<std::mutex> hold(lg().lock);
  return lg().fail;
}

std::vector<SndMixVoiceStart> SND_StandInMixVoiceStarts() {
  std::lock_guard<std::mutex> hold(lg().lock);
  return lg().starts;
}

std::vector<SndMixVoiceStop> SND_StandInMixVoiceStops() {
  std::lock_guard<std::mutex> hold(lg().lock);
  return lg().stops;
}

void SND_StandInSetMixVoiceFinished(int32_t slot, bool finished) {
  if (slot < 0 || slot >= SND_REAL_VOICE_COUNT) return;
  lg().forcedFinished[slot].store(finished, std::memory_order_relaxed);
}

void SND_StandInSetMixVoiceStartFails(bool fail) {
  std::lock_guard<std::mutex> hold(lg().lock);
  lg().fail = fail;
}

void SND_StandInClearMixVoices() {
  VoiceLog& l = lg();
  std::lock_guard<std::mutex> hold(l.lock);
  l.starts.clear();
  l.stops.clear();
  for (std::atomic<bool>& f : l.forcedFinished) f.store(false, std::memory_order_relaxed);
  l.fail = false;
}
