// The open video as an object: finding and opening the file (from disk,
// from memory or from the preloaded list), the audio tracks and volume the
// tables choose, the library's sound routed into the cinematic streams, the
// plane and display textures and their binding, the device-reset hooks and
// the letterboxed 2D drawing.
#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "client/cl_cinematic.h"
#include "client/cl_cinematic_local.h"
#include "core/dvars/dvar.h"
#include "core/files/fs.h"
#include "core/files/fs_rawpath.h"
#include "core/print.h"
#include "core/stringtable.h"
#include "core/text/com_string.h"
#include "core/text/localize.h"
#include "platform/win/sys_critsect.h"
#include "platform/win/sys_threads.h"
#include "renderer/device/r_gpu_sync.h"
#include "renderer/r_cinematic.h"
#include "renderer/r_public.h"
#include "sound/snd_public.h"

namespace {

// Videos listed in column 0 of this table keep the plain track map and never consult the localized
// table.
constexpr const char* NONLOCALIZED_TABLE = "video/bink_nonlocalized_audio.csv";
constexpr const char* TRACKS_TABLE = "video/bink_localized_audio_tracks.csv";
// A row with this key stands for every video whose name contains it.
constexpr const char* AUDIO_LOG_KEY = "audio_log_irs";
constexpr const char* TEXTURE_NAME = "#R_Cinematic_MakeBinkTexture";
// The four track positions are read from columns 2 to 5, so a table needs at least 2 + 4 = 6
// columns; a narrower one is ignored.
constexpr int32_t TRACK_TABLE_MIN_COLUMNS = 6;
constexpr int32_t MAX_LANGUAGE_INDEX = 16;
constexpr int32_t SPEAKER_FULL_VOLUME = 32768;
constexpr uint32_t STREAM_IO_SIZE = 0x1000000;
constexpr uint32_t OPEN_FLAGS_STREAMED = 0x1104400;
constexpr uint32_t OPEN_FLAGS_MEMORY = 0x4104400;
constexpr int32_t TRACK_LATENCY = -5;
constexpr float WIDESCREEN_ASPECT = 1.7777778f;

// The render device's GPU context lock around the textures: the cinematic
// thread maps and copies them while the render frame binds them.
class GpuContextLock {
 public:
  // Scopes nest: R_Cinematic_CreateTextures holds one while the release and display helpers it
  // calls open their own, so the lock has to be re-entrant on a thread.
  GpuContextLock() { R_LockGfxContextForThread(); }
  ~GpuContextLock() { R_UnlockGfxContext(); }
  GpuContextLock(const GpuContextLock&) = delete;
  GpuContextLock& operator=(const GpuContextLock&) = delete;
};

// The tracks the library opened through the sound-system callbacks.
struct SoundRouting {
  // Indexed in the order in which the library opened the tracks; the same index is stored in each
  // track's user field and names its sound stream.
  BinkSoundTrack* tracks[CINEMATIC_TRACK_POSITIONS];
  int32_t count;
};
SoundRouting g_sound;

const StringTable* findTable(const char* name) {
  const StringTable* table = nullptr;
  StringTable_GetAsset(name, &table);
  return table;
}

// Turns a missing cell into empty text, so the compares and number parsing below never see null.
// In a track column such a cell reads as 0, which means track 0 and not "unmapped".
const char* cell(const StringTable* table, int32_t row, int32_t column) {
  const char* text = StringTable_GetColumnValueForRow(table, row, column);
  return text ? text : "";
}

bool same(const char* a, const char* b) { return strcasecmp(a, b) == 0; }

bool containsNoCase(const char* text, const char* part) {
  const size_t n = std::strlen(part);
  for (; *text; ++text)
    if (strncasecmp(text, part, n) == 0) return true;
  return false;
}

// A row key that names the video: its own name, or the audio-log key for any
// video whose name holds it.
bool keyNamesVideo(const char* key, const char* video) {
  // With the key "audio_log_irs", a video called "audio_log_irs_03" matches; under any other key
  // the whole name has to be equal, ignoring case.
  return same(key, video) || (same(key, AUDIO_LOG_KEY) && containsNoCase(video, AUDIO_LOG_KEY));
}

// The first row at or after `from` whose column 0 is `key`, before the end
// of the table; -1 when none.
int32_t findRow(const StringTable* table, int32_t from, const char* key) {
  const int32_t rows = StringTable_GetRowCount(table);
  for (int32_t r = from; r < rows; ++r)
    if (same(cell(table, r, 0), key)) return r;
  return -1;
}

// A section's rows lie strictly between its heading and the row returned here. Without an
// "end_section" row the section runs to the end of the table.
int32_t sectionEnd(const StringTable* table, int32_t start) {
  const int32_t end = findRow(table, start + 1, "end_section");
  return end < 0 ? StringTable_GetRowCount(table) : end;
}

// Overwrites all four positions, so a later row replaces an earlier one completely. Any negative
// cell leaves its position unmapped: cells 3, -1, 5, 0 give the map {3, 128, 5, 0}.
void fillTracks(const StringTable* table, int32_t row, int32_t* map) {
  for (int32_t i = 0; i < CINEMATIC_TRACK_POSITIONS; ++i) {
    const int32_t track = std::atoi(cell(table, row, 2 + i));
    map[i] = track < 0 ? CINEMATIC_TRACK_NONE : track;
  }
}

// The library's working memory and a file read whole for CINEMATIC_IN_MEMORY share this arena, so
// a bigger file leaves the decoder less room.
void* binkAlloc(uint32_t size) { return CIN_ArenaAlloc(&CIN_State().binkArena, size, false); }
// The arena starts over with each video.
void binkFree(void*) {}

// ---- sound-system callbacks ----

int32_t trackIndex(const BinkSoundTrack* track) {
  // Undoes the cast made in openTrack: the user field holds a small index, not an address.
  return static_cast<int32_t>(reinterpret_cast<intptr_t>(track->user));
}

// Passes the block's end and start positions as well as its size: 1024 bytes at position 4096 go
// in as the range 4096 to 5120. The sum is made in 64 bits, so it cannot overflow an int32_t.
int32_t serviceTrack(BinkSoundTrack* track, const void* data, int32_t size, int32_t position) {
  // Taken whole or not at all: the position the track reached comes back.
  return static_cast<int32_t>(SND_CinematicAudioSubmit(trackIndex(track), data, static_cast<uint64_t>(size),
                                                       static_cast<uint64_t>(position) + static_cast<uint64_t>(size),
                                                       static_cast<uint64_t>(position)));
}

// The sound call takes no track index, so pausing or switching one track acts on the cinematic
// audio as a whole. The two callbacks have opposite senses: "on" equal to 0 means paused.
void pauseTrack(BinkSoundTrack*, int32_t paused) { SND_CinematicAudioPause(paused != 0); }
void switchTrack(BinkSoundTrack*, int32_t on) { SND_CinematicAudioPause(on == 0); }

// Builds the gains from the volume fixed at open (table volume times requested volume) and the
// sound system's current scale. The scale is read afresh on each call, so a changed scale takes
// effect only once this callback runs again.
void volumeTrack(BinkSoundTrack* track) {
  const float v = CIN_State().cinematicVolume * SND_GetCinematicVolumeScale();
  // Input channel by output speaker.
  float matrix[2 * BINK_MAX_SPEAKERS] = {};
  // The speakers follow the same layout as R_Cinematic_SpeakersForPosition for three or more
  // output channels: track 0 on speakers 0 and 1, track 1 on 2, track 2 on 3, the last on 4 and 5.
  // Tracks 1 and 2 fill only the first input channel's row.
  switch (trackIndex(track)) {
    case 0:
      matrix[0 * BINK_MAX_SPEAKERS + 0] = v;
      matrix[1 * BINK_MAX_SPEAKERS + 1] = v;
      break;
    case 1:
      matrix[2] = v;
      break;
    case 2:
      matrix[3] = v;
      break;
    default:
      matrix[0 * BINK_MAX_SPEAKERS + 4] = v;
      matrix[1 * BINK_MAX_SPEAKERS + 5] = v;
      break;
  }
  // The length passed covers one row of the matrix for a mono track and both rows otherwise.
  SND_CinematicAudioSetGains(trackIndex(track), matrix, track->channels == 1 ? BINK_MAX_SPEAKERS : 2 * BINK_MAX_SPEAKERS);
}

// The first track to close clears all streams and resets the count; the calls for the remaining
// tracks then find 0 and do nothing.
void closeTracks(BinkSoundTrack*) {
  if (g_sound.count == 0) return;
  SND_CinematicAudioClear();
  g_sound = SoundRouting{};
}

// Called by the library for a track it opens. It fills in the callbacks, assigns the next free
// stream index and refuses a fifth track, as there are only four streams to route to.
bool openTrack(BinkSoundTrack* track, int32_t, int32_t frequency, int32_t channels) {
  if (g_sound.count >= CINEMATIC_TRACK_POSITIONS) return false;
  const int32_t index = g_sound.count;
  track->frequency = frequency;
  track->channels = channels;
  track->latency = TRACK_LATENCY;
  track->user = reinterpret_cast<void*>(static_cast<intptr_t>(index));
  track->service = serviceTrack;
  track->pause = pauseTrack;
  track->onOff = switchTrack;
  track->volume = volumeTrack;
  track->close = closeTracks;
  g_sound.tracks[g_sound.count++] = track;
  SND_CinematicAudioOpen(index, frequency, channels);
  return true;
}

// Handed to BinkSetSoundSystem. Forgetting the earlier tracks here makes the stream indices of the
// new video start at 0 again.
BinkTrackOpenFunc openSound() {
  SND_CinematicAudioReset();
  g_sound = SoundRouting{};
  return openTrack;
}

// ---- opening ----

void reportOpenFailure(char* error, int32_t size, const char* fmt, const char* a) {
  char text[CINEMATIC_NAME_SIZE + CINEMATIC_ERROR_TEXT_SIZE];
  std::snprintf(text, sizeof(text), fmt, a);
  // The caller's buffer keeps what fits.
  I_strncpyz(error, text, size);
}

// Reads the whole file into an arena. On failure it returns false with a text in error and leaves
// outData and outLength untouched; the file is closed on every path. Arena space taken before a
// short read is given back by openPath, not here.
bool openMemoryResident(const char* path, uint32_t flags, uint8_t** outData, uint64_t* outLength, char* error,
                        int32_t size) {
  CinematicState& cin = CIN_State();
  FILE* file = FS_FileOpen(path, "rb");
  if (!file) {
    reportOpenFailure(error, size, "%s", "Open failed");
    return false;
  }
  const int64_t length = FS_FileGetLength(file);
  if (length <= 0) {
    FS_FileClose(file);
    if (length == 0)
      reportOpenFailure(error, size, "%s", "Zero file size");
    else {
      // The number is formatted first because reportOpenFailure accepts only a string argument.
      char text[64];
      std::snprintf(text, sizeof(text), "GetFileSize failed (%i)", static_cast<int32_t>(length));
      reportOpenFailure(error, size, "%s", text);
    }
    return false;
  }
  const bool preload = (flags & CINEMATIC_PRELOADED) != 0;
  CinematicArena* arena = preload ? &cin.preloadArena : &cin.binkArena;
  uint8_t* data = nullptr;
  try {
    data = static_cast<uint8_t*>(CIN_ArenaAlloc(arena, static_cast<uint32_t>(length), preload));
  } catch (...) {
    // The arena's fatal error unwinds through here; the file goes with it.
    FS_FileClose(file);
    throw;
  }
  const size_t got = FS_FileRead(data, static_cast<size_t>(length), file);
  FS_FileClose(file);
  // A partial file counts as a failure, so the library is never handed a buffer whose tail was not
  // read.
  if (got != static_cast<size_t>(length)) {
    char text[96];
    std::snprintf(text, sizeof(text), "Read was short (wanted %i got %i)", static_cast<int32_t>(length),
                  static_cast<int32_t>(got));
    reportOpenFailure(error, size, "%s", text);
    return false;
  }
  *outData = data;
  *outLength = static_cast<uint64_t>(length);
  return true;
}

// Opens one path from the preloaded list, from a whole-file read or as a stream, in that order of
// precedence: CINEMATIC_PRELOADED wins if CINEMATIC_IN_MEMORY is set too. cin.bink is overwritten
// in every case, with null on failure, so an earlier video must already be closed.
bool openFile(const char* path, uint32_t flags, char* error, int32_t size) {
  CinematicState& cin = CIN_State();
  Bink* bink = nullptr;
  // False once a more exact text has been written, so that the library's own error does not
  // replace it below.
  bool attempted = true;
  if (flags & CINEMATIC_PRELOADED) {
    const uint8_t* data = nullptr;
    uint64_t length = 0;
    {
      // The section covers only the lookup. The pointer and length are copied out and BinkOpen
      // runs after it is released, so a slow open does not block the list's other users. The path
      // compare is case-sensitive, unlike the table lookups.
      CriticalSectionScope hold(CRITSECT_CINEMATIC_HANDOVER);
      for (int32_t i = 0; i < cin.preloadCount.load(); ++i)
        if (std::strncmp(cin.preloaded[i].path, path, CINEMATIC_NAME_SIZE) == 0) {
          data = cin.preloaded[i].data;
          length = cin.preloaded[i].length;
          break;
        }
    }
    if (data) {
      // In memory mode BinkOpen receives a bare pointer in place of a path, so the length has to
      // be set beforehand.
      BinkSetOpenLength(length);
      bink = BinkOpen(reinterpret_cast<const char*>(data), OPEN_FLAGS_MEMORY);
    } else {
      reportOpenFailure(error, size, "Did not find file %s", path);
      attempted = false;
    }
  } else if (flags & CINEMATIC_IN_MEMORY) {
    uint8_t* data = nullptr;
    uint64_t length = 0;
    if (openMemoryResident(path, flags, &data, &length, error, size)) {
      BinkSetOpenLength(length);
      bink = BinkOpen(reinterpret_cast<const char*>(data), OPEN_FLAGS_MEMORY);
    } else {
      attempted = false;
    }
  } else {
    // Set before the open and taken back if it fails. The two memory sources leave the flag alone,
    // as they have no file to stream.
    cin.backgroundReading = true;
    BinkSetIOSize(STREAM_IO_SIZE);
    bink = BinkOpen(path, OPEN_FLAGS_STREAMED);
    if (!bink) cin.backgroundReading = false;
  }
  if (!bink && attempted) reportOpenFailure(error, size, "BinkOpen: %s", BinkGetError());
  BinkSetError("");
  cin.bink = bink;
  return bink != nullptr;
}

// Tries the current language's video folder first and the common one second. If both fail, error
// keeps the text of the last attempt that wrote one.
bool openPath(const char* name, uint32_t flags, char* error, int32_t size) {
  CinematicState& cin = CIN_State();
  CinematicArena& arena = (flags & CINEMATIC_PRELOADED) ? cin.preloadArena : cin.binkArena;
  const uint32_t mark = arena.used;
  const int32_t kinds[] = {FS_RAW_PATH_LANGUAGE_VIDEO, FS_RAW_PATH_VIDEO};
  for (int32_t kind : kinds) {
    char path[CINEMATIC_NAME_SIZE];
    if (FS_BuildRawPath(path, sizeof(path), kind, name, ".bik") && openFile(path, flags, error, size)) return true;
    // Returns whatever the failed attempt took from this arena, so the next path starts with the
    // same free space.
    arena.used = mark;
  }
  return false;
}

}  // namespace

// ---- tracks and volume ----

void R_Cinematic_ChooseTracks(const char* name, int32_t* map, int32_t* trackCount) {
  // The default maps each position to the track of the same number, {0, 1, 2, 3}. It stands when
  // the video is listed as not localized, when the table is missing or too narrow, or when no row
  // matches.
  for (int32_t i = 0; i < CINEMATIC_TRACK_POSITIONS; ++i) map[i] = i;
  const StringTable* nonLocalized = findTable(NONLOCALIZED_TABLE);
  bool unmapped = false;
  if (nonLocalized) {
    const int32_t rows = StringTable_GetRowCount(nonLocalized);
    for (int32_t r = 0; r < rows && !unmapped; ++r) unmapped = same(cell(nonLocalized, r, 0), name);
  }
  const StringTable* tracks = unmapped ? nullptr : findTable(TRACKS_TABLE);
  if (tracks && StringTable_GetColumnCount(tracks) >= TRACK_TABLE_MIN_COLUMNS) {
    int32_t language = Loc_GetLanguage();
    // A language outside the table's range is treated as language 0.
    if (language > MAX_LANGUAGE_INDEX) language = 0;
    const char* languageName = Loc_GetLanguageNameByIndex(language);
    const int32_t start = findRow(tracks, 0, "language_channels");
    if (start >= 0) {
      const int32_t end = sectionEnd(tracks, start);
      int32_t from = start + 1;
      for (int32_t r = start + 1; r < end; ++r)
        if (same(cell(tracks, r, 0), "generic") && same(cell(tracks, r, 1), languageName)) {
          fillTracks(tracks, r, map);
          // The search for the video's own row starts after the generic row, so a row placed above
          // it in the section is not seen. Without a generic row the search covers the whole
          // section.
          from = r + 1;
          break;
        }
      for (int32_t r = from; r < end; ++r)
        if (keyNamesVideo(cell(tracks, r, 0), name) && same(cell(tracks, r, 1), languageName)) {
          fillTracks(tracks, r, map);
          break;
        }
    }
  }
  // Counts only up to the first gap: {0, 1, 128, 3} gives 2, although position 3 is mapped.
  int32_t count = 0;
  while (count < CINEMATIC_TRACK_POSITIONS && map[count] != CINEMATIC_TRACK_NONE) ++count;
  *trackCount = count;
}

// The video's own row replaces the generic volume and is not multiplied with it: generic 0.8 and a
// row of 0.5 give 0.5. As in the track section, the video's row must follow the generic one. A
// cell that is not a number reads as 0, which is silence.
float R_Cinematic_TableVolume(const char* name) {
  const StringTable* table = findTable(TRACKS_TABLE);
  if (!table || StringTable_GetColumnCount(table) < TRACK_TABLE_MIN_COLUMNS) return 1.0f;
  float volume = 1.0f;
  const int32_t start = findRow(table, 0, "volume_table");
  if (start < 0) return volume;
  const int32_t end = sectionEnd(table, start);
  int32_t from = start + 1;
  for (int32_t r = start + 1; r < end; ++r)
    if (same(cell(table, r, 0), "generic")) {
      volume = static_cast<float>(std::atof(cell(table, r, 1)));
      from = r + 1;
      break;
    }
  for (int32_t r = from; r < end; ++r)
    if (keyNamesVideo(cell(table, r, 0), name)) {
      volume = static_cast<float>(std::atof(cell(table, r, 1)));
      break;
    }
  return volume;
}

// Stereo or mono output sends every position to speakers 0 and 1. With six channels, position 1
// gives speaker 2, position 2 speaker 3 and position 3 speakers 4 and 5. When count is 1,
// speakers[1] is left unset.
void R_Cinematic_SpeakersForPosition(int32_t position, int32_t outputChannels, int32_t* speakers, int32_t* count) {
  if (outputChannels < 3 || position == 0) {
    speakers[0] = 0;
    speakers[1] = 1;
    *count = 2;
  } else if (position == 1 || position == 2) {
    speakers[0] = position + 1;
    *count = 1;
  } else {
    speakers[0] = 4;
    speakers[1] = 5;
    *count = 2;
  }
}

void R_Cinematic_SetSpeakerVolumes(Bink* bink, const int32_t* trackMap) {
  const int32_t channels = SND_GetOutputChannelCount();
  for (int32_t position = 0; position < CINEMATIC_TRACK_POSITIONS; ++position) {
    if (trackMap[position] == CINEMATIC_TRACK_NONE) continue;
    int32_t speakers[2];
    int32_t count = 0;
    R_Cinematic_SpeakersForPosition(position, channels, speakers, &count);
    const int32_t volumes[2] = {SPEAKER_FULL_VOLUME, SPEAKER_FULL_VOLUME};
    // The library is addressed by the mapped track, while the speakers come from the position.
    // With the map {3, 128, 5, 0}, track 5 plays where position 2 belongs.
    BinkSetSpeakerVolumes(bink, trackMap[position], speakers, volumes, count);
  }
}

// ---- opening ----

bool R_Cinematic_Open(const char* name, uint32_t flags, uint32_t startTime, uint32_t* seekFrame, float volume) {
  CinematicState& cin = CIN_State();
  const uint32_t fence = RB_GetBackendFrameCount();
  // Every buffer starts from the current frame count, so no fence of the previous video carries
  // over.
  for (auto& f : cin.bufferFence) f = fence;
  int32_t trackCount = 0;
  R_Cinematic_ChooseTracks(name, cin.trackMap, &trackCount);
  cin.cinematicVolume = R_Cinematic_TableVolume(name) * volume;
  // Resetting the arena discards everything the previous video allocated, so that video must be
  // closed before this point.
  cin.binkArena = {cin.memoryBlock, 0, cin.memoryBlock ? CINEMATIC_MEMORY_SIZE : 0};
  BinkSetMemory(binkAlloc, binkFree);
  BinkSetSoundSystem(openSound, SND_GetOutputChannelCount());
  BinkSetSoundTrack(trackCount, cin.trackMap);
  cin.errorText[0] = '\0';
  if (!cin.memoryBlock) {
    // After the player's shutdown nothing opens.
    std::snprintf(cin.errorText, sizeof(cin.errorText), "No cinematic memory");
    CIN_MarkFinished();
    return false;
  }
  if (!openPath(name, flags, cin.errorText, sizeof(cin.errorText)) &&
      !openPath("default", flags, cin.errorText, sizeof(cin.errorText))) {
    // Said once, so that a video that cannot play is not a silent black
    // screen.
    Com_Printf(CON_CHANNEL_SYSTEM, "Cinematic '%s' did not open: %s\n", name, cin.errorText);
    cin.binkArena.base = nullptr;
    CIN_MarkFinished();
    return false;
  }
  // Texts of failed attempts are dropped once something opened, so R_Cinematic_GetLastError is
  // empty even when "default" plays instead of the named video.
  cin.errorText[0] = '\0';
  Bink* bink = cin.bink.load();
  cin.currentFrame = bink->frameNum;
  R_Cinematic_SetSpeakerVolumes(bink, cin.trackMap);
  {
    GpuContextLock hold;
    cin.frameBuffers = BinkFrameBuffers{};
    // This fills in the plane sizes and alpha flags that R_Cinematic_CreateTextures reads, so it
    // has to precede it; the buffers are registered with the library afterwards.
    BinkGetFrameBuffersInfo(bink, &cin.frameBuffers);
    cin.videoWidth = bink->width;
    cin.videoHeight = bink->height;
  }
  R_Cinematic_CreateTextures();
  BinkRegisterFrameBuffers(bink, &cin.frameBuffers);
  cin.appliedPauseState = CINEMATIC_PLAYING;
  if (startTime) {
    // Frames count from 1. At 30 frames a second a start time of 2000 ms gives 60.5, cut to 60,
    // plus 1: frame 61.
    uint32_t frame =
        static_cast<uint32_t>(static_cast<double>(bink->frameRate) / bink->frameRateDiv / 1000.0 * startTime + 0.5) + 1;
    // A looping video wraps a start time beyond its end: frame 61 of a 50-frame video becomes
    // frame 11.
    if (flags & CINEMATIC_LOOP) frame %= bink->frames;
    // Seeking decodes into the frame buffers, so their textures must be mapped throughout. The
    // unlock afterwards also copies the result to the display textures.
    R_Cinematic_LockFrameBuffers();
    if (flags & CINEMATIC_SEEK_KEY_FRAME) frame = BinkGetKeyFrame(bink, frame, BINK_KEY_PREVIOUS);
    BinkGoto(bink, frame, (flags & CINEMATIC_SEEK_KEY_FRAME) ? BINK_GOTO_QUICK : 0);
    R_Cinematic_UnlockFrameBuffers();
    // Read back from the library, since a key-frame seek can land earlier than the frame computed
    // above.
    cin.currentFrame = bink->frameNum;
    *seekFrame = 0;
  } else {
    *seekFrame = *seekFrame ? R_Cinematic_SeekToFrame(*seekFrame) : 0;
  }
  return true;
}

void R_Cinematic_CloseFile() {
  CinematicState& cin = CIN_State();
  Bink* bink = cin.bink.load();
  if (!bink) return;
  // Background reading must stop before the handle goes away. The textures are not released here.
  CIN_StopReading();
  BinkClose(bink);
  cin.bink = nullptr;
}

// Points into the live state, so the next open overwrites the text; copy it to keep it.
const char* R_Cinematic_GetLastError() { return CIN_State().errorText; }

// ---- textures ----

namespace {

// One 8-bit channel per texel, which is why each colour plane needs a texture of its own.
GfxTexture* makeTexture(uint32_t width, uint32_t height, uint32_t usage) {
  return Image_Create2DTexture(width, height, 1, R_TEXTURE_FORMAT_R8_UNORM, usage, TEXTURE_NAME);
}

// The caller holds the GPU lock. The nulls left behind make R_Cinematic_BindTextures fall back to
// the plain picture.
void releaseDisplay(CinematicTextures& t) {
  for (GfxTexture*& d : t.display) {
    R_ReleaseTexture2D(d);
    d = nullptr;
  }
}

void fillTexture(GfxTexture* texture, uint8_t value, uint32_t width, uint32_t height) {
  uint8_t* data = nullptr;
  uint32_t pitch = 0;
  if (!R_MapTexture(texture, R_MAP_WRITE_DISCARD, &data, &pitch)) return;
  // Filled row by row because the mapped pitch can be larger than the width.
  for (uint32_t y = 0; y < height; ++y) std::memset(data + uint64_t{y} * pitch, value, width);
  R_UnmapTexture(texture);
}

}  // namespace

void R_Cinematic_ReleaseTextures() {
  GpuContextLock hold;
  CinematicTextures& t = CIN_State().textures;
  for (auto& buffer : t.planes)
    for (GfxTexture*& p : buffer) {
      R_ReleaseTexture2D(p);
      p = nullptr;
    }
  releaseDisplay(t);
  t.hasAlpha = false;
}

void R_Cinematic_CreateTextures() {
  GpuContextLock hold;
  // Releasing first also nulls every slot, so a buffer without an alpha plane keeps null there
  // instead of a texture of the last video.
  R_Cinematic_ReleaseTextures();
  CinematicState& cin = CIN_State();
  const BinkFrameBuffers& fb = cin.frameBuffers;
  for (int32_t b = 0; b < BINK_FRAME_BUFFER_COUNT; ++b) {
    GfxTexture** planes = cin.textures.planes[b];
    planes[BINK_PLANE_Y] = makeTexture(fb.yWidth, fb.yHeight, R_TEXTURE_USAGE_DYNAMIC);
    planes[BINK_PLANE_CR] = makeTexture(fb.cWidth, fb.cHeight, R_TEXTURE_USAGE_DYNAMIC);
    planes[BINK_PLANE_CB] = makeTexture(fb.cWidth, fb.cHeight, R_TEXTURE_USAGE_DYNAMIC);
    if (fb.frames[b][BINK_PLANE_A].allocate)
      planes[BINK_PLANE_A] = makeTexture(fb.yWidth, fb.yHeight, R_TEXTURE_USAGE_DYNAMIC);
  }
  R_Cinematic_CreateDisplayTextures();
}

// The display textures are copies that drawing uses, so the decoder can keep the plane textures
// mapped meanwhile. They can be rebuilt on their own after a device reset, as long as frameBuffers
// still describes the open video.
void R_Cinematic_CreateDisplayTextures() {
  GpuContextLock hold;
  CinematicState& cin = CIN_State();
  CinematicTextures& t = cin.textures;
  const BinkFrameBuffers& fb = cin.frameBuffers;
  releaseDisplay(t);
  t.hasAlpha = false;
  // One buffer with an alpha plane is enough to give the whole video an alpha texture.
  for (const auto& buffer : fb.frames) t.hasAlpha = t.hasAlpha || buffer[BINK_PLANE_A].allocate;
  t.display[BINK_PLANE_Y] = makeTexture(fb.yWidth, fb.yHeight, 0);
  t.display[BINK_PLANE_CR] = makeTexture(fb.cWidth, fb.cHeight, 0);
  t.display[BINK_PLANE_CB] = makeTexture(fb.cWidth, fb.cHeight, 0);
  if (t.hasAlpha) t.display[BINK_PLANE_A] = makeTexture(fb.yWidth, fb.yHeight, 0);
}

void R_Cinematic_ClearDisplayTextures() {
  GpuContextLock hold;
  CinematicState& cin = CIN_State();
  const BinkFrameBuffers& fb = cin.frameBuffers;
  CinematicTextures& t = cin.textures;
  fillTexture(t.display[BINK_PLANE_Y], 0, fb.yWidth, fb.yHeight);
  // 128 is the neutral chroma value, so with luma 0 the picture is black; chroma of 0 would tint
  // it green.
  fillTexture(t.display[BINK_PLANE_CR], 128, fb.cWidth, fb.cHeight);
  fillTexture(t.display[BINK_PLANE_CB], 128, fb.cWidth, fb.cHeight);
  fillTexture(t.display[BINK_PLANE_A], 0, fb.yWidth, fb.yHeight);
}

// Maps all planes and gives the library their addresses. Each call needs a matching
// R_Cinematic_UnlockFrameBuffers. The GPU lock covers only the mapping, not the decoding in
// between.
void R_Cinematic_LockFrameBuffers() {
  GpuContextLock hold;
  CinematicState& cin = CIN_State();
  BinkFrameBuffers& fb = cin.frameBuffers;
  for (int32_t b = 0; b < BINK_FRAME_BUFFER_COUNT; ++b)
    for (int32_t p = 0; p < BINK_PLANE_COUNT; ++p) {
      GfxTexture* texture = cin.textures.planes[b][p];
      BinkPlaneDesc& plane = fb.frames[b][p];
      // Cleared first, so a plane with no texture or a failed mapping shows as null rather than a
      // stale address.
      plane.buffer = nullptr;
      plane.pitch = 0;
      if (!texture) continue;
      uint8_t* data = nullptr;
      uint32_t pitch = 0;
      // Only the buffer that frameNum names is written; the other holds the previous picture,
      // which decoding reads from.
      if (R_MapTexture(texture, b == fb.frameNum ? R_MAP_WRITE : R_MAP_READ, &data, &pitch)) {
        plane.buffer = data;
        plane.pitch = pitch;
      }
    }
}

void R_Cinematic_UnlockFrameBuffers() {
  GpuContextLock hold;
  CinematicState& cin = CIN_State();
  BinkFrameBuffers& fb = cin.frameBuffers;
  for (int32_t b = 0; b < BINK_FRAME_BUFFER_COUNT; ++b)
    for (int32_t p = 0; p < BINK_PLANE_COUNT; ++p) {
      if (cin.textures.planes[b][p]) R_UnmapTexture(cin.textures.planes[b][p]);
      fb.frames[b][p].buffer = nullptr;
    }
  // The copy comes after the unmapping, because the GPU cannot read a texture that is still
  // mapped. The mask keeps the index at 0 or 1.
  const int32_t shown = fb.frameNum & 1;
  for (int32_t p = 0; p < BINK_PLANE_COUNT; ++p) R_CopyTexture(cin.textures.display[p], cin.textures.planes[shown][p]);
}

void R_Cinematic_BindTextures(int32_t bufferIndex) {
  CinematicState& cin = CIN_State();
  uint32_t seekFrame;
  {
    // The value is copied out and the section released before the GPU lock is taken, so the two
    // are not held together here.
    CriticalSectionScope hold(CRITSECT_CINEMATIC_CURRENT);
    seekFrame = cin.seekFrame;
  }
  GpuContextLock hold;
  CinematicTextures& t = cin.textures;
  // Frames up to and including the seek target stay hidden: with seekFrame 120, frame 120 still
  // gives the plain picture and 121 is the first one shown. A buffer index of -1 also gives the
  // plain picture.
  if (bufferIndex >= 0 && bufferIndex < BINK_FRAME_BUFFER_COUNT && cin.currentFrame.load() > seekFrame &&
      t.display[BINK_PLANE_Y]) {
    // Records the display frame that last used this buffer.
    cin.bufferFence[bufferIndex] = RB_GetDisplayFrameCount();
    R_SetCinematicImage(R_CINEMATIC_IMAGE_Y, t.display[BINK_PLANE_Y]);
    R_SetCinematicImage(R_CINEMATIC_IMAGE_CR, t.display[BINK_PLANE_CR]);
    R_SetCinematicImage(R_CINEMATIC_IMAGE_CB, t.display[BINK_PLANE_CB]);
    if (t.hasAlpha)
      R_SetCinematicImage(R_CINEMATIC_IMAGE_A, t.display[BINK_PLANE_A]);
    else
      R_SetCinematicBuiltinImage(R_CINEMATIC_IMAGE_A, "$white");
    return;
  }
  // Before the first frame (and after the last) the screen is plain, never
  // what the textures held before.
  const dvar* white = Dvar_FindVar("com_cinematicEndInWhite");
  // A missing dvar counts as off and gives black. The chroma images below are gray in both cases,
  // since neutral chroma leaves the colour to the luma.
  const char* plain = white && white->current.enabled ? "$white" : "$black";
  R_SetCinematicBuiltinImage(R_CINEMATIC_IMAGE_Y, plain);
  R_SetCinematicBuiltinImage(R_CINEMATIC_IMAGE_A, plain);
  R_SetCinematicBuiltinImage(R_CINEMATIC_IMAGE_CR, "$gray");
  R_SetCinematicBuiltinImage(R_CINEMATIC_IMAGE_CB, "$gray");
}

// ---- device reset ----

void R_Cinematic_BeforeDeviceReset() {
  // Held for the whole function, so the open video cannot change under the pause and release
  // steps. R_Cinematic_AfterDeviceReset must follow before this runs again, as savedPauseState
  // holds just one value.
  CriticalSectionScope hold(CRITSECT_CINEMATIC);
  CinematicState& cin = CIN_State();
  CIN_StopReading();
  if (Bink* bink = cin.bink.load()) {
    {
      CriticalSectionScope pause(CRITSECT_CINEMATIC_PAUSE);
      cin.savedPauseState = cin.pauseState.load();
      cin.pauseState = CINEMATIC_PAUSED;
    }
    // The library is paused directly, and appliedPauseState is set to match what it was told.
    if (!bink->paused) BinkPause(bink, 1);
    cin.appliedPauseState = CINEMATIC_PAUSED;
  }
  GpuContextLock gpu;
  // Only the display textures go; the plane textures stay, and so do the sizes needed to build the
  // display set again.
  releaseDisplay(cin.textures);
}

void R_Cinematic_AfterDeviceReset() {
  CriticalSectionScope hold(CRITSECT_CINEMATIC);
  CinematicState& cin = CIN_State();
  if (!cin.bink.load()) return;
  R_Cinematic_CreateDisplayTextures();
  // New textures have no defined contents, so they are blacked out until a decoded frame is copied
  // in.
  R_Cinematic_ClearDisplayTextures();
  CriticalSectionScope pause(CRITSECT_CINEMATIC_PAUSE);
  // Only the wanted state is put back. The library is still paused here and appliedPauseState
  // still says so.
  cin.pauseState = cin.savedPauseState;
}

// ---- drawing ----

void R_Cinematic_LetterboxGeometry(float width, float height, float pixelAspect, float* videoHeight, float* bar) {
  // On 1280 by 1024 with square pixels the video is 1280 / 1.7777778 = 720 high, with bars of
  // (1024 - 720) / 2 = 152. On 2560 by 1080 the computed 1440 is capped at 1080 and the bars are
  // 0, so the picture is stretched to the full width.
  const float h = pixelAspect * width / WIDESCREEN_ASPECT;
  *videoHeight = h < height ? h : height;
  *bar = (height - *videoHeight) * 0.5f;
}

namespace {

struct Letterbox {
  float width, height, videoHeight, bar;
};

// Without a display configuration it assumes 640 by 480 and square pixels, giving a video height
// of 360 and bars of 60.
Letterbox letterbox() {
  const RDisplayConfig* display = R_GetDisplayConfig();
  Letterbox box{};
  box.width = display ? static_cast<float>(display->width) : 640.0f;
  box.height = display ? static_cast<float>(display->height) : 480.0f;
  const float pixelAspect = display && display->pixelAspect > 0.0f ? display->pixelAspect : 1.0f;
  R_Cinematic_LetterboxGeometry(box.width, box.height, pixelAspect, &box.videoHeight, &box.bar);
  return box;
}

void drawBars(const Letterbox& box, float alpha) {
  const float black[4] = {0.0f, 0.0f, 0.0f, alpha};
  const Material* plain = R_RegisterMaterial("white", 0);
  R_AddCmdDrawStretchPic(0.0f, 0.0f, box.width, box.bar, 0.0f, 0.0f, 1.0f, 1.0f, black, plain);
  R_AddCmdDrawStretchPic(0.0f, box.height - box.bar, box.width, box.bar, 0.0f, 0.0f, 1.0f, 1.0f, black, plain);
}

}  // namespace

void R_Cinematic_DrawLetterboxBars(float alpha) { drawBars(letterbox(), alpha); }

// Draws the bars opaque and then the video between them, using whatever images
// R_Cinematic_BindTextures last set.
void R_Cinematic_DrawFullscreen() {
  const Letterbox box = letterbox();
  drawBars(box, 1.0f);
  float s1 = 1.0f, t1 = 1.0f;
  {
    CinematicState& cin = CIN_State();
    // The sizes are written under this lock in R_Cinematic_Open, so they are read under it too.
    GpuContextLock hold;
    if (cin.bink.load() && cin.frameBuffers.yWidth && cin.frameBuffers.yHeight) {
      // The decoder's planes can be larger than the picture, and this keeps the padding off the
      // screen: 720 visible rows in a 736-row plane give t1 of about 0.978.
      s1 = static_cast<float>(cin.videoWidth) / static_cast<float>(cin.frameBuffers.yWidth);
      t1 = static_cast<float>(cin.videoHeight) / static_cast<float>(cin.frameBuffers.yHeight);
    }
  }
  const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  R_AddCmdDrawStretchPic(0.0f, box.bar, box.width, box.videoHeight, 0.0f, 0.0f, s1, t1, white,
                         R_RegisterMaterial("cinematic", 0));
}
