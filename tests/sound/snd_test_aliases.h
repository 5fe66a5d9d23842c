// Alias lists that play, built in memory for the sound system's tests: each
// alias names a loaded 16-bit mono sound (4800 frames at 48000 Hz, 100 ms),
// passes the chance gate, plays on bus 0 in volume-mod group 0 without a
// per-entity limit, at volume and pitch 1.
#pragma once

#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "sound/snd_public.h"

struct SndTestSound {
  LoadedSound loaded;
  SoundFile file;
};

class SndTestAliases {
 public:
  // A list of count aliases named `name`; flags for every alias (SND_FLAG_2D
  // by default), pick mode for the first.
  SoundAliasList* make(const char* name, int32_t count = 1, uint32_t flags = SND_FLAG_2D, uint8_t pickMode = 0) {
    names_.emplace_back(name);
    const char* kept = names_.back().c_str();
    aliases_.emplace_back(static_cast<size_t>(count));
    std::vector<SoundAlias>& array = aliases_.back();
    for (int32_t i = 0; i < count; ++i) {
      SoundAlias& a = array[static_cast<size_t>(i)];
      std::memset(&a, 0, sizeof(a));
      a.aliasName = kept;
      a.soundFile = &sound()->file;
      a.poly = SND_POLY_UNLIMITED;
      a.priority = 1;
      a.volMin = a.volMax = 1.0f;
      a.pitchMin = a.pitchMax = 1.0f;
      a.distMax = 1000.0f;
      a.flags = flags;
      a.playbackPercentage = 100;
      a.probability = 1.0f;
      a.pickMode = pickMode;
      a.sequence = static_cast<uint8_t>(i);
      a.masterThreshold = 1.0f;
    }
    lists_.emplace_back();
    SoundAliasList& l = lists_.back();
    std::memset(&l, 0, sizeof(l));
    l.aliasName = kept;
    l.head = array.data();
    l.count = static_cast<uint8_t>(count);
    return &l;
  }

 private:
  SndTestSound* sound() {
    SndTestSound& s = sounds_.emplace_back();
    std::memset(&s, 0, sizeof(s));
    s.loaded.name = "test_sound";
    SndSoundInfo info{};
    info.rate = 48000;
    info.frames = 4800;
    info.dataSize = 9600;
    info.channels = 1;
    info.bits = 16;
    info.blockSize = 2;
    info.format = 1;
    std::memcpy(reinterpret_cast<uint8_t*>(&s.loaded) + LOADED_SOUND_INFO_OFFSET, &info, sizeof(info));
    s.file.type = SND_FILE_LOADED;
    s.file.exists = 1;
    s.file.loadedSound = &s.loaded;
    return &s;
  }

  std::deque<std::string> names_;
  std::deque<std::vector<SoundAlias>> aliases_;
  std::deque<SoundAliasList> lists_;
  std::deque<SndTestSound> sounds_;
};
