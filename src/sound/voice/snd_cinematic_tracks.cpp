// The cinematic player's audio tracks: up to four tracks, found by the
// player's track number, whose submitted buffers enter the mixer's track
// rings (sound/mixer/snd_mixer.h). A buffer the ring cannot take whole is
// not taken: the player hears back the position it had reached and offers
// the bytes again. Guarded by critical section 7, like the rings.
#include <cstring>

#include "platform/win/sys_threads.h"
#include "sound/mixer/snd_mixer.h"
#include "sound/snd_public.h"

namespace {

constexpr int32_t TRACK_UNUSED = SND_CINEMATIC_TRACKS;

struct CinematicTrackEntry {
  int32_t trackNumber;  // TRACK_UNUSED: no track
  uint32_t channels;
  uint64_t heldThird;   // the third word of the buffer taken last
  uint64_t lastWord;    // always the latest submission's
  uint32_t submissions;
  float gains[12];
};

struct CinematicTable {
  CinematicTrackEntry tracks[SND_CINEMATIC_TRACKS];
  int32_t count;
  uint32_t rate;  // the first track's; 0 before one opened
  bool active;
};
CinematicTable g_table{};

CinematicTrackEntry* findTrack(int32_t trackNumber) {
  for (int32_t i = 0; i < g_table.count; ++i)
    if (g_table.tracks[i].trackNumber == trackNumber) return &g_table.tracks[i];
  return nullptr;
}

int32_t indexOf(const CinematicTrackEntry* e) { return static_cast<int32_t>(e - g_table.tracks); }

}  // namespace

void SND_CinematicAudioClear() {
  CriticalSectionScope hold(CRITSECT_SOUND_CINEMATIC_AUDIO);
  for (int32_t i = 0; i < g_table.count; ++i) SND_CinematicAudioCloseTrack(i);
  g_table.count = 0;
  g_table.active = false;
  SND_CinematicAudioSetEnabled(false);
}

void SND_CinematicAudioReset() {
  CriticalSectionScope hold(CRITSECT_SOUND_CINEMATIC_AUDIO);
  for (CinematicTrackEntry& t : g_table.tracks) {
    std::memset(&t, 0, sizeof(t));
    t.trackNumber = TRACK_UNUSED;
  }
  g_table.count = 0;
  g_table.rate = 0;
  g_table.active = true;
  SND_CinematicAudioResetRings();
}

bool SND_CinematicAudioOpen(int32_t trackNumber, int32_t rate, int32_t channels) {
  CriticalSectionScope hold(CRITSECT_SOUND_CINEMATIC_AUDIO);
  if (g_table.count >= SND_CINEMATIC_TRACKS || rate <= 0 || (channels != 1 && channels != 2)) return false;
  if (!g_table.rate) {
    g_table.rate = static_cast<uint32_t>(rate);
    SND_CinematicAudioSetRate(g_table.rate);
  }
  CinematicTrackEntry& t = g_table.tracks[g_table.count];
  std::memset(&t, 0, sizeof(t));
  t.trackNumber = trackNumber;
  t.channels = static_cast<uint32_t>(channels);
  if (!SND_CinematicAudioOpenTrack(g_table.count, t.channels)) return false;
  ++g_table.count;
  return true;
}

uint64_t SND_CinematicAudioSubmit(int32_t trackNumber, const void* buffer, uint64_t size, uint64_t third,
                                  uint64_t last) {
  CriticalSectionScope hold(CRITSECT_SOUND_CINEMATIC_AUDIO);
  CinematicTrackEntry* t = findTrack(trackNumber);
  if (!t) return third;
  t->lastWord = last;
  ++t->submissions;
  const uint32_t frameBytes = 2 * t->channels;
  const uint64_t frames = buffer ? size / frameBytes : 0;
  // Taken only whole.
  if (frames && SND_CinematicAudioRoom(indexOf(t)) < frames) return t->heldThird;
  if (frames) SND_CinematicAudioWrite(indexOf(t), static_cast<const int16_t*>(buffer), static_cast<uint32_t>(frames));
  t->heldThird = third;
  return third;
}

void SND_CinematicAudioSetGains(int32_t trackNumber, const float* gains, int32_t count) {
  if (!gains || count <= 0) return;
  CriticalSectionScope hold(CRITSECT_SOUND_CINEMATIC_AUDIO);
  for (CinematicTrackEntry& t : g_table.tracks) {
    if (t.trackNumber != trackNumber) continue;
    const int32_t n = count < 12 ? count : 12;
    std::memset(t.gains, 0, sizeof(t.gains));
    std::memcpy(t.gains, gains, sizeof(float) * static_cast<size_t>(n));
    SND_CinematicAudioSetGains(indexOf(&t), t.gains);
  }
}

void SND_CinematicAudioPause(bool paused) {
  SND_CinematicAudioSetPaused(paused);
}

int32_t SND_CinematicAudioTrackCount() {
  CriticalSectionScope hold(CRITSECT_SOUND_CINEMATIC_AUDIO);
  return g_table.count;
}

bool SND_CinematicAudioGetTrack(int32_t trackNumber, SndCinematicTrackInfo* out) {
  CriticalSectionScope hold(CRITSECT_SOUND_CINEMATIC_AUDIO);
  const CinematicTrackEntry* t = findTrack(trackNumber);
  if (!t || !out) return false;
  out->channels = t->channels;
  out->submissions = t->submissions;
  out->rate = g_table.rate;
  std::memcpy(out->gains, t->gains, sizeof(out->gains));
  return true;
}
