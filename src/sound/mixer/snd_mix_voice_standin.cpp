// Stand-in of the mixer voices until the decoders and the mixer exist: a
// start always succeeds and is recorded with its alias, volume, pitch and
// start position; stops are recorded; no voice ever finishes on its own.
#include "sound/mixer/snd_mix_voice.h"
#include "sound/mixer/snd_mix_voice_standin.h"

#include <atomic>
#include <mutex>

#include "sound/frontend/snd_voice.h"

namespace {

// Enough for a test's plays; older starts go first.
constexpr size_t KEPT_STARTS = 4096;

struct MixVoiceStandIn {
  std::mutex lock;
  std::vector<SndMixVoiceStart> starts;
  std::vector<SndMixVoiceStop> stops;
  // Asked for every voice a steal looks at: read without the lock.
  std::atomic<bool> finished[SND_REAL_VOICE_COUNT];
  bool fail;
};
MixVoiceStandIn g_standIn;
MixVoiceStandIn& standIn() { return g_standIn; }

}  // namespace

int32_t SND_StartMixVoice(const SndStartParams* params, int32_t slot, uint32_t startTimeMs) {
  if (!params || slot < 0 || slot >= SND_REAL_VOICE_COUNT) return -1;
  MixVoiceStandIn& s = standIn();
  std::lock_guard<std::mutex> hold(s.lock);
  if (s.fail) return -1;
  if (s.starts.size() >= KEPT_STARTS) s.starts.erase(s.starts.begin());
  s.starts.push_back(SndMixVoiceStart{slot, params->alias, params->volume, params->pitch, startTimeMs});
  s.finished[slot].store(false, std::memory_order_relaxed);
  return slot;
}

void SND_StopMixVoice(int32_t slot, bool immediate) {
  MixVoiceStandIn& s = standIn();
  std::lock_guard<std::mutex> hold(s.lock);
  if (s.stops.size() >= KEPT_STARTS) s.stops.erase(s.stops.begin());
  s.stops.push_back(SndMixVoiceStop{slot, immediate});
}

bool SND_IsMixVoiceFinished(int32_t slot) {
  if (slot < 0 || slot >= SND_REAL_VOICE_COUNT) return true;
  return standIn().finished[slot].load(std::memory_order_relaxed);
}

std::vector<SndMixVoiceStart> SND_StandInMixVoiceStarts() {
  MixVoiceStandIn& s = standIn();
  std::lock_guard<std::mutex> hold(s.lock);
  return s.starts;
}

std::vector<SndMixVoiceStop> SND_StandInMixVoiceStops() {
  MixVoiceStandIn& s = standIn();
  std::lock_guard<std::mutex> hold(s.lock);
  return s.stops;
}

void SND_StandInSetMixVoiceFinished(int32_t slot, bool finished) {
  if (slot < 0 || slot >= SND_REAL_VOICE_COUNT) return;
  MixVoiceStandIn& s = standIn();
  std::lock_guard<std::mutex> hold(s.lock);
  s.finished[slot].store(finished, std::memory_order_relaxed);
}

void SND_StandInSetMixVoiceStartFails(bool fail) {
  MixVoiceStandIn& s = standIn();
  std::lock_guard<std::mutex> hold(s.lock);
  s.fail = fail;
}

void SND_StandInClearMixVoices() {
  MixVoiceStandIn& s = standIn();
  std::lock_guard<std::mutex> hold(s.lock);
  s.starts.clear();
  s.stops.clear();
  for (std::atomic<bool>& f : s.finished) f.store(false, std::memory_order_relaxed);
  s.fail = false;
}
