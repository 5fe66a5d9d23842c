// The fire-sound scheduler and the timed client sounds. Other entities'
// automatic fire reaches the client as events that do not come at the
// weapon's exact rate: each firing entity and weapon gets a slot that plays
// the fire sound at the weapon's own interval while events keep coming,
// keeps burst lengths and plays catch-up shots after long frames. Beside it,
// in the same per-frame update, run the simulated near-miss shot streams,
// sounds delayed to a real time and sounds tied to a playing cinematic's
// frame. Main thread only.
#pragma once

#include <cstdint>

struct SoundAliasList;

inline constexpr int32_t CG_FIRE_SOUND_SLOTS = 64;
inline constexpr int32_t CG_NEAR_MISS_STREAMS = 4;  // a ring: the oldest is overwritten
inline constexpr int32_t CG_DELAYED_SOUNDS = 16;
inline constexpr int32_t CG_CINEMATIC_SOUNDS = 16;
// Both frame-time averages start here (ms).
inline constexpr int32_t CG_FIRE_SOUND_AVERAGE_START = 50;
// The shortest interval a slot plays at: faster weapons would flood voices.
inline constexpr int32_t CG_FIRE_SOUND_MIN_INTERVAL = 60;
// A stream stops at most this long after its last fire event.
inline constexpr int32_t CG_FIRE_SOUND_STOP_AFTER_MAX = 250;
// An inactive slot forgets its entity this long after its last sound.
inline constexpr int32_t CG_FIRE_SOUND_FREE_AFTER = 300;
// At this average frame time and above no catch-up sound plays.
inline constexpr int32_t CG_FIRE_SOUND_CATCH_UP_FRAME_LIMIT = 34;
// Play parameters handed to the fire-sound player: a sound in the stream,
// and one played at once without a slot.
inline constexpr int32_t CG_FIRE_SOUND_PLAY_STREAM = 1000;
inline constexpr int32_t CG_FIRE_SOUND_PLAY_SINGLE = 0;

// What a slot hands back to the fire-sound player with every sound: the
// five bytes and the word the scheduler only keeps.
struct CgFireSoundPassThrough {
  uint8_t event;      // the fire event (low byte)
  uint8_t altMode;    // the alternate mode fired
  uint8_t dualWield;  // the interval reads the dual-wield fire time
  uint8_t oneShot;    // the slot stops after its next sound
  uint8_t lastShot;
  const char* flashTag;  // the tag fired from (static or model-owned text; may be null)
};

struct CgFireSoundSlot {
  int32_t entityNum;  // -1: the slot is free
  int32_t localClientNum;
  uint32_t weapon;
  int32_t firePosition;  // which hand fired
  CgFireSoundPassThrough pass;
  int32_t sinceFireEvent;  // ms
  int32_t events;          // fire events counted in this stream
  int32_t sinceSound;      // ms; negative after a catch-up sound
  uint32_t soundsPlayed;
  uint32_t active;
  uint32_t firstSoundPending;
  uint32_t burstExempt;
  int32_t lastHandle;
  int32_t interval;  // ms
};

struct CgNearMissStream {
  int32_t shotsLeft;
  int32_t nextTime;  // real time (ms)
  uint32_t entityNum;
  uint16_t weapon;
  float start[3];
  float end[3];
};

struct CgDelayedSound {
  int32_t time;  // real time (ms)
  int32_t entityNum;
  float origin[3];
  const SoundAliasList* alias;  // null: the entry is free
  float volumeScale;
  float pitchScale;
};

struct CgCinematicSound {
  uint8_t used;
  int32_t frame;
  int16_t entityNum;
  const SoundAliasList* alias;
};

struct CgTimedSounds {
  int32_t clock;          // real time of the last update (ms)
  int32_t averageFrame;   // a: ms, weight 1/4, each frame at most 75
  int32_t spikeAverage;   // s: ms, weight 1/4, each frame at most 100
  CgFireSoundSlot slots[CG_FIRE_SOUND_SLOTS];
  CgNearMissStream nearMiss[CG_NEAR_MISS_STREAMS];
  int32_t nextNearMiss;
  CgDelayedSound delayed[CG_DELAYED_SOUNDS];
  CgCinematicSound cinematic[CG_CINEMATIC_SOUNDS];
  uint8_t cinematicSeen;  // a cinematic was seen playing
};

// The scheduler's whole state (read by tests and the level's tools).
const CgTimedSounds& CG_GetTimedSounds();
// Every queue and slot empty, the averages at their start and the clock at
// the real time now (the client game's start and shutdown).
void CG_InitTimedSounds();
// The same with the clock at a given real time.
void CG_InitTimedSoundsAt(int32_t realTime);

// One update at the real time now; once per client-game frame.
void CG_UpdateTimedSounds();
// The same at a given real time.
void CG_UpdateTimedSoundsAt(int32_t realTime);

// Every fire event of another entity. weapon is the packed weapon; the slot
// matches on its low 9 bits.
void CG_ScheduleFireSound(int32_t localClientNum, int32_t entityNum, uint32_t weapon, int32_t firePosition,
                          const CgFireSoundPassThrough& pass, bool burstExempt);
// Every slot of the entity becomes inactive (its entity freed or changed,
// or its fire stopped).
void CG_StopFireSounds(int32_t entityNum);

// The sound a slot plays: the play parameter (CG_FIRE_SOUND_PLAY_*, or a
// catch-up's), firstShot for a stream's first sound. Answers the voice
// handle. The engine's player is the client game's own fire-sound player.
using CgFireSoundPlayer = int32_t (*)(int32_t localClientNum, int32_t entityNum, uint32_t weapon,
                                      int32_t firePosition, const CgFireSoundPassThrough& pass, int32_t playParam,
                                      bool firstShot);
void CG_SetFireSoundPlayer(CgFireSoundPlayer player);  // null: the engine's
// The weapon's fire-rate scale (at least 0.01 is used; null: 1).
void CG_SetFireRateScaleQuery(float (*scale)(uint32_t weapon, bool alt));

// ---- the timed queues -------------------------------------------------------------

// A near-miss stream of shots from start to end with the script's
// parameters (shot count and first delay drawn from their ranges): the ring
// overwrites its oldest entry. The client game's near-miss test runs for
// each shot's line.
void CG_StartNearMissStream(int32_t entityNum, uint16_t weapon, const float* start, const float* end);
using CgNearMissTest = void (*)(uint32_t entityNum, uint16_t weapon, const float* start, const float* end);
void CG_SetNearMissTest(CgNearMissTest test);  // null: the shots test nothing
// A sound played at the real time for the entity; false when all 16 wait.
bool CG_QueueDelayedSound(int32_t realTime, int32_t entityNum, const float* origin, const SoundAliasList* alias,
                          float volumeScale, float pitchScale);
// A sound played when the playing cinematic reaches the frame; false when
// all 16 wait or without an alias.
bool CG_QueueCinematicSound(int32_t frame, int32_t entityNum, const SoundAliasList* alias);
