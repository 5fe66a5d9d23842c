// The sound records as they are stored in "sound" (alias list), "loaded_sound"
// and "sndcurve" assets, laid out byte for byte as the asset reader leaves
// them. The sound system reads them in place; the asset database's loaders
// fill them through their own mirror of these layouts.
//
// The reader places every record at a 4-aligned position, also the ones
// holding 8-byte pointers, so they are declared SND_STORED_RECORD: 4-aligned
// and without padding of the compiler's own. A member of such a record is
// read and written through the record, never through its address.
//
// Alias records change at run time only in `pickSequence` (the weighted
// pick's counter, written into the zone's copy) and in what the game's field
// builtin writes.
#pragma once

#include <cstddef>
#include <cstdint>

static_assert(sizeof(void*) == 8, "stored records hold 8-byte pointer fields");

#define SND_STORED_RECORD __attribute__((packed, aligned(4)))

struct DopplerPreset;
struct LpfCurve;
struct ReverbSendCurve;

// ---------------------------------------------------------------------------
// Alias flags (SoundAlias::flags)
// ---------------------------------------------------------------------------

inline constexpr uint32_t SND_FLAG_LOOPING = 0x1;               // no play handle; re-requested to keep playing
inline constexpr uint32_t SND_FLAG_LFE_OVERRIDE = 0x4;          // the speaker map's fourth gains take lfePercentage
inline constexpr uint32_t SND_FLAG_FULL_DRY = 0x8;              // dry level 1.0
inline constexpr uint32_t SND_FLAG_REVERB_OVERRIDE = 0x10;      // reverb send scaled by reverbOverride
inline constexpr uint32_t SND_FLAG_RANDOM_START = 0x20;         // starts at a random position
inline constexpr uint32_t SND_FLAG_DIST_MIN_CULL = 0x40;        // not audible inside distMin
inline constexpr uint32_t SND_FLAG_2D = 0x80;                   // not spatialised; voices 0..31; no listener needed
inline constexpr uint32_t SND_FLAG_PAUSABLE = 0x100;            // paused with the game
inline constexpr uint32_t SND_FLAG_INHERIT_REQUEST_VOLUME = 0x400;  // a secondary takes its parent's volume scale
inline constexpr uint32_t SND_FLAG_INHERIT_REQUEST_PITCH = 0x800;   // ... and its pitch scale
inline constexpr uint32_t SND_FLAG_SUBLISTS = 0x1000;           // (first alias) the list is split into sub-lists
inline constexpr uint32_t SND_FLAG_STEREO_AS_PAIR = 0x2000;     // a stereo sound placed as one point
inline constexpr uint32_t SND_FLAG_OLD_PANNING = 0x4000;        // angle-based panning
inline constexpr uint32_t SND_FLAG_STEREO_SPLIT = 0x8000;       // the two channels placed apart
// Bits 16 and 17: how the sound's data is held.
inline constexpr uint32_t SND_FLAG_LOAD_TYPE_SHIFT = 16;
inline constexpr uint32_t SND_FLAG_LOAD_TYPE_MASK = 0x30000;
inline constexpr uint32_t SND_LOAD_TYPE_LOADED = 1;    // 0 counts as loaded too
inline constexpr uint32_t SND_LOAD_TYPE_STREAMED = 2;  // voices 64..77
inline constexpr uint32_t SND_LOAD_TYPE_PRIMED = 3;    // loaded head, streamed rest; voices 64..77

inline constexpr uint32_t SND_GetLoadType(uint32_t flags) {
  return (flags & SND_FLAG_LOAD_TYPE_MASK) >> SND_FLAG_LOAD_TYPE_SHIFT;
}

// ---------------------------------------------------------------------------
// Sound data
// ---------------------------------------------------------------------------

struct SND_STORED_RECORD SoundFileStreamNames {
  const char* first;   // folder
  const char* second;  // file name
};
static_assert(sizeof(SoundFileStreamNames) == 16);

struct SND_STORED_RECORD SoundFilePackRange {
  uint64_t offset;
  uint64_t size;
};
static_assert(sizeof(SoundFilePackRange) == 16);

// Where a streamed sound's data is: a pack number of 0 names a loose file by
// its folder and name, any other a range of a "soundfile" pack.
struct SND_STORED_RECORD SoundFileStream {
  uint8_t localized;
  uint8_t pad1;
  uint16_t packIndex;
  uint8_t pad4[4];
  union SND_STORED_RECORD {
    SoundFileStreamNames names;
    SoundFilePackRange range;
  };
};
static_assert(sizeof(SoundFileStream) == 24);
static_assert(offsetof(SoundFileStream, packIndex) == 2 && offsetof(SoundFileStream, names) == 8);

// The loaded sound's data: the bytes in memory and how many of them.
struct SND_STORED_RECORD SoundFileData {
  uint8_t* data;
  uint8_t pad8[20];
  uint32_t size;  // bytes in memory (for a primed head, the head's size)
};
static_assert(sizeof(SoundFileData) == 32 && offsetof(SoundFileData, size) == 28);

// The description of sound data, the same wherever it is copied.
struct SndSoundInfo {
  uint16_t rate;
  uint16_t zero;
  uint32_t dataSize;
  uint32_t frames;
  uint8_t channels;
  uint8_t bits;
  uint16_t blockSize;
  uint8_t format;  // 1 16-bit PCM, 7 FLAC
  uint8_t pad[3];
};
static_assert(sizeof(SndSoundInfo) == 20);

// The asset "loaded_sound". `info` is the packed data's origin: its pack
// number (packIndex) is 0 once the database read the data into memory, and
// a voice refuses a sound whose number is still set. The sound's
// description follows it, inside the stored record.
struct SND_STORED_RECORD LoadedSound {
  const char* name;
  SoundFileStream info;  // 8..31
  SoundFileData data;    // 32..63; the description lies in its padding
};
static_assert(sizeof(LoadedSound) == 64);
static_assert(offsetof(LoadedSound, info) == 8 && offsetof(LoadedSound, data) == 32);
inline constexpr size_t LOADED_SOUND_INFO_OFFSET = 40;
static_assert(LOADED_SOUND_INFO_OFFSET + sizeof(SndSoundInfo) == offsetof(LoadedSound, data) + offsetof(SoundFileData, size));

struct SND_STORED_RECORD SoundFileLoadedStream {
  LoadedSound* loadedSound;
  SoundFileStream stream;
};
static_assert(sizeof(SoundFileLoadedStream) == 32);

inline constexpr uint8_t SND_FILE_LOADED = 1;
inline constexpr uint8_t SND_FILE_STREAMED = 2;
inline constexpr uint8_t SND_FILE_PRIMED = 3;

// What an alias plays: by `type`, a loaded sound, a stream reference (with
// its length in milliseconds behind it), or both. For a loaded sound a zero
// `exists` means the sound is absent.
struct SND_STORED_RECORD SoundFile {
  uint8_t type;
  uint8_t exists;
  uint8_t pad2[6];
  union SND_STORED_RECORD {
    LoadedSound* loadedSound;
    struct SND_STORED_RECORD {
      SoundFileStream stream;
      uint32_t streamLengthMs;
    };
    SoundFileLoadedStream loadedStream;
  };
  uint8_t pad40[8];
};
static_assert(sizeof(SoundFile) == 48);
static_assert(offsetof(SoundFile, exists) == 1 && offsetof(SoundFile, loadedSound) == 8);
static_assert(offsetof(SoundFile, stream) == 8 && offsetof(SoundFile, streamLengthMs) == 32);
static_assert(offsetof(SoundFile, loadedStream) == 8);

// ---------------------------------------------------------------------------
// Curves and speaker maps
// ---------------------------------------------------------------------------

inline constexpr int32_t SND_CURVE_MAX_KNOTS = 16;

// The asset "sndcurve"; "lpfcurve" and "reverbsendcurve" share its layout.
struct SND_STORED_RECORD SndCurve {
  uint8_t isDefault;  // a set value leaves a reverb send curve unused
  uint8_t pad1[7];
  const char* name;
  uint16_t knotCount;
  uint8_t pad18[2];
  float knots[SND_CURVE_MAX_KNOTS][2];  // {x, y}
  uint8_t pad148[4];
};
static_assert(sizeof(SndCurve) == 152);
static_assert(offsetof(SndCurve, name) == 8 && offsetof(SndCurve, knotCount) == 16 && offsetof(SndCurve, knots) == 20);

// One of a speaker map's four matrices; its inside is the speaker-map code's.
struct SndSpeakerMatrix {
  uint8_t bytes[76];
};
static_assert(sizeof(SndSpeakerMatrix) == 76);

// Indexed by (mono input ? 0 : 2) + (more than 2 output channels ? 1 : 0).
struct SND_STORED_RECORD SpeakerMap {
  uint8_t pad0[8];
  const char* name;
  uint8_t pad16[4];
  SndSpeakerMatrix matrices[4];
  uint8_t pad324[4];
};
static_assert(sizeof(SpeakerMap) == 328);
static_assert(offsetof(SpeakerMap, name) == 8 && offsetof(SpeakerMap, matrices) == 20);

// The asset "dopplerpreset": the speed of sound (units per second), the
// scale of the listener's own movement, the pitch range and the smoothing
// weight of the doppler pitch.
struct SND_STORED_RECORD DopplerPreset {
  const char* name;
  float speedOfSound;
  float playerVelocityScale;
  float pitchMin;
  float pitchMax;
  float smoothing;
  uint8_t pad28[4];
};
static_assert(sizeof(DopplerPreset) == 32);
static_assert(offsetof(DopplerPreset, speedOfSound) == 8 && offsetof(DopplerPreset, smoothing) == 24);

// The asset "soundsubmix": levels per volume-mod group (65534: every
// group) with their fade-in and fade-out times in ms.
struct SND_STORED_RECORD SoundSubmixEntry {
  const char* name;
  uint16_t group;
  uint8_t pad0A[2];
  float level;
  int32_t fadeInMs;
  int32_t fadeOutMs;
};
static_assert(sizeof(SoundSubmixEntry) == 24);
static_assert(offsetof(SoundSubmixEntry, group) == 8 && offsetof(SoundSubmixEntry, level) == 12 &&
              offsetof(SoundSubmixEntry, fadeInMs) == 16 && offsetof(SoundSubmixEntry, fadeOutMs) == 20);

struct SND_STORED_RECORD SoundSubmix {
  const char* name;
  SoundSubmixEntry* entries;
  uint32_t entryCount;
  uint8_t pad14[4];
};
static_assert(sizeof(SoundSubmix) == 24);
static_assert(offsetof(SoundSubmix, entries) == 8 && offsetof(SoundSubmix, entryCount) == 16);

// The asset "sndcontext": an alias belongs to the sub-list of its context.
struct SND_STORED_RECORD SndContext {
  const char* name;
  uint8_t pad8[8];
};
static_assert(sizeof(SndContext) == 16);

// ---------------------------------------------------------------------------
// Aliases and alias lists
// ---------------------------------------------------------------------------

inline constexpr uint16_t SND_POLY_UNLIMITED = 142;
inline constexpr uint8_t SND_PRIORITY_MAX = 255;

struct SND_STORED_RECORD SoundAlias {
  const char* aliasName;           // the list's name, printed in messages
  const char* subtitle;            // a voice with a subtitle is only replaced by one with a subtitle
  const char* secondaryAliasName;  // a list played together with this alias
  const char* chainAliasName;      // a list played where this alias ends
  SoundFile* soundFile;
  const char* squelchName;
  uint16_t poly;                   // voices per entity (SND_POLY_UNLIMITED: no limit)
  uint8_t dspBusIndex;
  uint8_t priority;                // SND_PRIORITY_MAX: never weighed by volume, never stolen
  int32_t pickSequence;            // the weighted pick's last pick number of this alias
  int32_t limitGroup;              // > 0: aliases of one group count together for poly
  float volMin;
  float volMax;
  int16_t volModIndex;
  uint8_t pad70[2];
  float pitchMin;
  float pitchMax;
  float distMin;
  float distMax;
  float velocityMin;
  uint32_t flags;                  // SND_FLAG_*
  uint8_t masterPriority;
  uint8_t pad97[3];
  float masterPercentage;
  float slavePercentage;
  uint8_t playbackPercentage;      // chance in percent that a pick yields a sound at all
  uint8_t pad109[3];
  float probability;               // weight of the weighted pick
  uint8_t pickMode;                // 0 held, 1 once, 2 sequential, 3 shuffle bag; else weighted
  uint8_t pad117[3];
  SndContext* context;
  uint8_t sequence;                // order of pick mode 2
  uint8_t pad129[3];
  float lfePercentage;
  float centerPercentage;
  int32_t startDelay;              // ms; negative counts as 0
  SndCurve* volumeFalloffCurve;
  uint8_t streamSlotLock[8];
  LpfCurve* lpfCurve;
  ReverbSendCurve* reverbSendCurve;
  SpeakerMap* speakerMap;
  float reverbOverride;
  float focusPercentage;
  float smartpanDistance2d;
  float smartpanDistance3d;
  float smartpanAttenuation3d;
  float speakerMapWeight;
  int16_t stereo3dAngle;
  uint8_t pad210[2];
  float stereo3dStart;
  float stereo3dEnd;
  uint32_t dopplerEnabled;
  DopplerPreset* dopplerPreset;
  float masterThreshold;
  int32_t loopMinTime;
};
static_assert(sizeof(SoundAlias) == 240 && alignof(SoundAlias) == 4);
static_assert(offsetof(SoundAlias, soundFile) == 32 && offsetof(SoundAlias, squelchName) == 40);
static_assert(offsetof(SoundAlias, poly) == 48 && offsetof(SoundAlias, dspBusIndex) == 50);
static_assert(offsetof(SoundAlias, pickSequence) == 52 && offsetof(SoundAlias, volMin) == 60);
static_assert(offsetof(SoundAlias, volModIndex) == 68 && offsetof(SoundAlias, pitchMin) == 72);
static_assert(offsetof(SoundAlias, velocityMin) == 88 && offsetof(SoundAlias, flags) == 92);
static_assert(offsetof(SoundAlias, masterPriority) == 96 && offsetof(SoundAlias, masterPercentage) == 100);
static_assert(offsetof(SoundAlias, playbackPercentage) == 108 && offsetof(SoundAlias, probability) == 112);
static_assert(offsetof(SoundAlias, pickMode) == 116 && offsetof(SoundAlias, context) == 120);
static_assert(offsetof(SoundAlias, sequence) == 128 && offsetof(SoundAlias, lfePercentage) == 132);
static_assert(offsetof(SoundAlias, startDelay) == 140 && offsetof(SoundAlias, volumeFalloffCurve) == 144);
static_assert(offsetof(SoundAlias, streamSlotLock) == 152 && offsetof(SoundAlias, lpfCurve) == 160);
static_assert(offsetof(SoundAlias, speakerMap) == 176 && offsetof(SoundAlias, reverbOverride) == 184);
static_assert(offsetof(SoundAlias, speakerMapWeight) == 204 && offsetof(SoundAlias, stereo3dAngle) == 208);
static_assert(offsetof(SoundAlias, stereo3dStart) == 212 && offsetof(SoundAlias, dopplerEnabled) == 220);
static_assert(offsetof(SoundAlias, dopplerPreset) == 224 && offsetof(SoundAlias, masterThreshold) == 232);
static_assert(offsetof(SoundAlias, loopMinTime) == 236);

// A sub-list: `count` aliases of the list starting at `first`.
struct SndSubList {
  uint8_t first;
  uint8_t count;
};
static_assert(sizeof(SndSubList) == 2);

// The asset "sound". The stored counts are the fast file's: a sub-list may
// name aliases past `count`, which the pick refuses.
struct SND_STORED_RECORD SoundAliasList {
  // The list's name is the asset's name (`name` to the asset tables).
  union SND_STORED_RECORD {
    const char* aliasName;
    const char* name;
  };
  SoundAlias* head;
  SndSubList* subLists;
  uint8_t count;
  uint8_t subListCount;
  uint8_t pad26[6];
};
static_assert(sizeof(SoundAliasList) == 32 && alignof(SoundAliasList) == 4);
static_assert(offsetof(SoundAliasList, head) == 8 && offsetof(SoundAliasList, subLists) == 16);
static_assert(offsetof(SoundAliasList, count) == 24 && offsetof(SoundAliasList, subListCount) == 25);
