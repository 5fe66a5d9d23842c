// Volume, fades, DSP buses, volume-mod groups, ducking and entity overrides.
#include "sound/frontend/snd_volume.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/com_assets.h"
#include "core/error.h"
#include "core/math/graph_file.h"
#include "core/memory/memfile.h"
#include "core/text/com_parse.h"
#include "core/text/com_string.h"
#include "sound/frontend/snd_alias.h"
#include "sound/frontend/snd_frontend.h"
#include "sound/frontend/snd_voice.h"
#include "sound/mixer/snd_bus_filter.h"
#include "sound/snd_public.h"

namespace {

// The data files are read into a buffer of this size.
constexpr int32_t SOUND_DATA_FILE_SIZE = 0x18000;
// Tolerance for shaped fades: a rate smaller than this counts as standing still, and a curve value
// this close to its end counts as arrived.
constexpr float SHAPED_REST = 0.00001f;
// Bounds of the goal in the entity pitch fades. The low end stays above zero, so a pitch of 0, a
// negative one or one that is not a number still becomes a small positive goal.
constexpr float PITCH_MIN = 0.001f;
constexpr float PITCH_MAX = 2.0f;
constexpr float VOLUME_SCALE_MAX = 4.0f;

// State behind the functions below. The tables are filled by the two loaders, the fades move in
// SND_UpdateVolumes, and SND_VolumeFormula multiplies the results together for a voice.
struct VolumeState {
  // Entries from busCount on are zeroed by a table load. The arrays beside it share its index but
  // span the full size, so they can be set for a bus the table does not define.
  DspBus buses[SND_MAX_DSP_BUSES];
  int32_t busCount;
  int32_t musicBus;
  float busTimescale[SND_MAX_DSP_BUSES];
  uint32_t busOcclusionMask[SND_MAX_DSP_BUSES];
  SndFade busVolume[SND_MAX_DSP_BUSES];

  VolModGroup groups[SND_MAX_VOLMOD_GROUPS];
  int16_t groupCount;
  // Current level of each group, with the group's scale already multiplied in. Readers must not
  // apply the scale again.
  SndFade volModLevel[SND_MAX_VOLMOD_GROUPS];
  int32_t hitMarkerGroup;

  SndFade masterFade;
  SndFade levelFade;
  // Cached products, written only by recomputeVolumes. A change to a factor has no effect on them
  // until that runs.
  float premixVolume;
  float driverVolume;
  float outputVolume;

  SndDuckingState ducking;
  SndEntityOverride overrides[SND_ENTITY_OVERRIDES];
  // Records taken: with none, a search answers at once.
  int32_t overridesTaken;
};
// A zeroed state would name bus 0 as the music bus and group 0 as the hit marker group, so both
// start at -1, the "not found" answer of the lookups.
VolumeState g_vol = [] {
  VolumeState v{};
  v.musicBus = -1;
  v.hitMarkerGroup = -1;
  v.driverVolume = 1.0f;
  // Until the first clear every record is entity 0's, as zeroed.
  v.overridesTaken = SND_ENTITY_OVERRIDES;
  return v;
}();

float clampf(float v, float lo, float hi) {
  // Written as a negated test because every comparison with NaN is false: a plain "v < lo" would
  // let NaN through to the return below.
  if (!(v >= lo)) return lo;  // a value that is not a number counts as the low end
  return v > hi ? hi : v;
}

// Guards the divisions by a duration: 0 or a negative time becomes a fade of one millisecond.
int32_t atLeastOne(int32_t ms) { return ms < 1 ? 1 : ms; }

// The shaping curve "SND-db".
float shape(float x) { return GraphFloat_GetValue(SND_GetDbGraph(), x); }

// ---- the text files ----

// A parse session in CSV mode, ended also when an error unwinds through it.
class CsvSession {
 public:
  // CSV mode is set after the session begins, since it applies to the current session. The
  // destructor ends that session, so sessions must nest like scopes.
  explicit CsvSession(const char* name) {
    Com_BeginParseSession(name);
    Com_SetCSVMode(true);
  }
  ~CsvSession() { Com_EndParseSession(); }
  // A copy would end the same session twice.
  CsvSession(const CsvSession&) = delete;
  CsvSession& operator=(const CsvSession&) = delete;
};

// The first field of the next line that is neither empty, a comment nor
// without a first field; false at the end of the text.
bool nextLine(const char** text, char* first, size_t size) {
  for (;;) {
    const char* token = Com_Parse(text);
    // Both must be empty to mean the end: a last token may come back together with an exhausted
    // text and still has to be used.
    if (!*text && !*token) return false;
    // An empty token with text left is a blank line or an empty first column. The whole line is
    // dropped, so later fields of such a line are never taken for a name.
    if (!*token || token[0] == '#') {
      Com_SkipRestOfLine(text);
      continue;
    }
    // Copied out at once, because the parser's token does not outlive the next parse call and
    // callers read further fields before using the name.
    I_strncpyz(first, token, static_cast<int32_t>(size));
    return true;
  }
}

// The next field of the current line ("" at its end).
void lineField(const char** text, char* out, size_t size) {
  // The text pointer is null once the last line is used up. Missing trailing columns then read as
  // empty, and the loaders give them defaults or report an error.
  const char* token = *text ? Com_ParseOnLine(text) : "";
  I_strncpyz(out, token, static_cast<int32_t>(size));
}

// Answers null when no read hook is installed, which both loaders treat like a file that cannot be
// read.
const char* readDataFile(const char* name, char* buffer, int32_t size) {
  const ComAssetHooks& hooks = Com_GetAssetHooks();
  return hooks.readRawFile ? hooks.readRawFile(name, buffer, size) : nullptr;
}

// The index is cached because it depends on the order of the loaded table. It has to be looked up
// again after each load, which SND_ResetVolModLevels does; -1 when the group is absent.
void findHitMarkerGroup() {
  g_vol.hitMarkerGroup = SND_GetVolModIndex("mp_hit_marker");
}

bool ignoredEntity(int32_t entity) { return entity == SND_ENTITY_NO_OVERRIDE || entity == SND_ID_WORLD; }

// In C++ the remainder takes the sign of the dividend, so a negative entity needs the table size
// added: -1 gives -1, which becomes the last record.
int32_t overrideHome(int32_t entity) {
  const int32_t m = entity % SND_ENTITY_OVERRIDES;
  return m < 0 ? m + SND_ENTITY_OVERRIDES : m;
}

// The home index only decides where the search starts. Records are handed out first-free and not
// at their home, so a free record on the way proves nothing and the scan must go round the whole
// table before it answers null.
SndEntityOverride* findOverride(int32_t entity) {
  // Free records answer a search for the free id.
  if (g_vol.overridesTaken == 0 && entity != SND_ID_NONE) return nullptr;
  const int32_t home = overrideHome(entity);
  for (int32_t i = 0; i < SND_ENTITY_OVERRIDES; ++i) {
    SndEntityOverride& o = g_vol.overrides[(home + i) % SND_ENTITY_OVERRIDES];
    if (o.entity == entity) return &o;
  }
  return nullptr;
}

// A free record changes nothing when applied: SND_ApplyEntityOverrides skips the -1 values as "not
// set", and the scales of 1 leave volume and pitch alone.
constexpr SndEntityOverride FREE_OVERRIDE{SND_ID_NONE, -1.0f, 1.0f, -1.0f, 1.0f};

// The entity's record, made in the first free record when missing; null
// when all are taken.
SndEntityOverride* overrideFor(int32_t entity) {
  if (SndEntityOverride* o = findOverride(entity)) return o;
  for (SndEntityOverride& o : g_vol.overrides) {
    if (o.entity != SND_ID_NONE) continue;
    // Start from the neutral values, so that setting one property of an entity does not bring
    // along another left from earlier use of the record.
    o = FREE_OVERRIDE;
    o.entity = entity;
    if (entity != SND_ID_NONE) ++g_vol.overridesTaken;
    return &o;
  }
  return nullptr;
}

// Visits the voices in use by one entity. The alias test comes with the state test because a slot
// without an alias has nothing to adjust.
template <typename Fn>
void forEntityVoices(int32_t entity, Fn fn) {
  for (int32_t slot = 0; slot < SND_VOICE_COUNT; ++slot) {
    SoundVoice* v = SND_GetVoice(slot);
    if (v->state != SND_VOICE_FREE && v->alias && v->entityNum == entity) fn(*v);
  }
}

}  // namespace

// ===========================================================================
// Fades
// ===========================================================================

void SND_StartFade(SndFade* fade, float value, float min, float max, int32_t ms, float scale) {
  // Sets up a shaped fade from the present value, so restarting one that is under way continues
  // from where it stands. The scale is applied before the clamp: value 0.5 with scale 3 gives 1.5,
  // held to a max of 1.
  if (!fade) return;
  const float span = static_cast<float>(atLeastOne(ms));
  fade->goal = clampf(value * scale, min, max);
  fade->shaped = 1;
  // A falling fade runs the curve backwards, from progress 1 to 0, so one curve serves both
  // directions. Equal values take the rising branch with a span of 0 and simply land on the goal.
  if (fade->value > fade->goal) {
    fade->progress = 1.0f;
    fade->rate = -1.0f / span;
  } else {
    fade->progress = 0.0f;
    fade->rate = 1.0f / span;
  }
  // Kept as a positive distance; the sign of the rate carries the direction. SND_AdvanceFade
  // measures back from the goal with it.
  fade->span = std::fabs(fade->goal - fade->value);
}

void SND_SetFadeLinear(SndFade* fade, float value, float min, float max, int32_t ms) {
  if (!fade) return;
  fade->goal = clampf(value, min, max);
  // The rate is in value per millisecond: from 1.0 to 0.5 over 250 ms it is -0.002. An unchanged
  // goal gives a rate of 0 and the value stays put.
  fade->rate = (fade->goal - fade->value) / static_cast<float>(atLeastOne(ms));
}

void SND_SetFadeImmediate(SndFade* fade, float value) {
  if (!fade) return;
  fade->value = value;
  fade->goal = value;
  fade->rate = 1.0f;
  fade->span = 0.0f;
}

// Two ways to move: a plain fade adds rate times time to the value, while a shaped one moves its
// progress and derives the value from the curve.
void SND_AdvanceFade(SndFade* fade, int32_t ms) {
  if (!fade) return;
  const float elapsed = static_cast<float>(ms);
  if (!fade->shaped) {
    fade->value += elapsed * fade->rate;
    // The sign of the rate tells which side of the goal is too far, so a long frame stops at the
    // goal instead of passing it.
    if ((fade->rate >= 0.0f && fade->value > fade->goal) || (fade->rate < 0.0f && fade->value < fade->goal)) {
      fade->value = fade->goal;
      fade->rate = 0.0f;
    }
    return;
  }
  // A shaped fade that landed has its rate at 0. The next advance comes through here, pins the
  // value and turns the fade back into a plain one.
  if (std::fabs(fade->rate) < SHAPED_REST) {
    fade->value = fade->goal;
    fade->span = 0.0f;
    fade->shaped = 0;
    return;
  }
  const bool rising = fade->rate > 0.0f;
  fade->progress = clampf(fade->progress + elapsed * fade->rate, 0.0f, 1.0f);
  const float y = shape(fade->progress);
  // From 0.2 up to 0.8 the span is 0.6; where the curve gives 0.25 the value is 0.8 - 0.75 * 0.6 =
  // 0.35. Falling from 0.8 to 0.2 it is 0.2 + 0.25 * 0.6, also 0.35.
  fade->value = rising ? fade->goal - (1.0f - y) * fade->span : fade->goal + y * fade->span;
  // Landing is judged by the curve, not by progress. The curve must therefore reach 1 at 1 and 0
  // at 0, or the rate never drops to 0 and the fade counts as running for good.
  if ((rising && std::fabs(1.0f - y) < SHAPED_REST) || (!rising && std::fabs(y) < SHAPED_REST)) {
    fade->value = fade->goal;
    fade->rate = 0.0f;
  }
}

// ===========================================================================
// DSP buses
// ===========================================================================

void SND_LoadDspBusTable(const char* text, const char* fileName) {
  if (!fileName) fileName = SND_DSP_BUS_FILE;
  // The table is built here and copied over only once the text has parsed, so an error on the way
  // leaves the buses in use as they were.
  DspBus buses[SND_MAX_DSP_BUSES]{};
  int32_t count = 0;
  {
    CsvSession session(fileName);
    bool header = true;
    char name[MAX_TOKEN_CHARS];
    char limit[MAX_TOKEN_CHARS];
    char policy[MAX_TOKEN_CHARS];
    while (text && nextLine(&text, name, sizeof(name))) {
      // The first line that is not blank or a comment holds the column titles and is dropped,
      // whatever it says. The volume-mod table has no such line.
      if (header) {
        header = false;
        Com_SkipRestOfLine(&text);
        continue;
      }
      lineField(&text, limit, sizeof(limit));
      lineField(&text, policy, sizeof(policy));
      Com_SkipRestOfLine(&text);
      // Checked before the copy, which would cut the name short and leave a bus that lookups by
      // its full name cannot find.
      if (std::strlen(name) > static_cast<size_t>(SND_DSP_BUS_NAME_MAX))
        Com_Error(ERR_DROP, "ERORR: DSP group name too long (max chars %d): %s in file [%s].\n", SND_DSP_BUS_NAME_MAX,
                  name, fileName);
      if (count == SND_MAX_DSP_BUSES)
        Com_Error(ERR_DROP, "ERROR: DSP groups definition file exceeded max number of DSP groups (%d).\n",
                  SND_MAX_DSP_BUSES);
      DspBus& b = buses[count++];
      I_strncpyz(b.name, name, sizeof(b.name));
      if (!limit[0] || std::strcmp(limit, "unlimited") == 0) {
        b.voiceLimit = SND_BUS_UNLIMITED;
      } else {
        // Numbers are held between 1 and SND_BUS_UNLIMITED. Text that is not a number parses as 0
        // and so becomes a limit of one voice; only an empty field or "unlimited" lifts the limit.
        const long n = std::strtol(limit, nullptr, 10);
        b.voiceLimit = n < 1 ? 1 : (n > SND_BUS_UNLIMITED ? SND_BUS_UNLIMITED : static_cast<int32_t>(n));
      }
      if (I_stricmp(policy, "replaceOldest") == 0)
        b.policy = SND_BUS_POLICY_REPLACE_OLDEST;
      else if (I_stricmp(policy, "replaceQuieter") == 0)
        b.policy = SND_BUS_POLICY_REPLACE_QUIETER;
      else
        b.policy = SND_BUS_POLICY_NONE;
    }
  }
  std::memcpy(g_vol.buses, buses, sizeof(buses));
  g_vol.busCount = count;
  // The lookup reads the global table and its count, so it has to follow both assignments above.
  g_vol.musicBus = SND_GetDspBusIndex("music");
  for (int32_t i = 0; i < SND_MAX_DSP_BUSES; ++i) {
    g_vol.busVolume[i] = SndFade{};
    SND_SetFadeImmediate(&g_vol.busVolume[i], 1.0f);
    // SND_SetFadeImmediate leaves a rate of 1; zeroing it puts the bus at rest at full volume.
    g_vol.busVolume[i].rate = 0.0f;
  }
}

void SND_LoadDspBuses() {
  // Static because of its size, 98304 bytes, which is a lot for a stack. Each call overwrites it,
  // and the loader copies what it needs out of the text.
  static char buffer[SOUND_DATA_FILE_SIZE];
  const char* text = readDataFile(SND_DSP_BUS_FILE, buffer, sizeof(buffer));
  if (!text) Com_Error(ERR_DROP, "unable to load DSP bus file [%s].\n", SND_DSP_BUS_FILE);
  SND_LoadDspBusTable(text, SND_DSP_BUS_FILE);
}

// Case does not matter, and of two buses with the same name the first is found. A null or unknown
// name gives -1.
int32_t SND_GetDspBusIndex(const char* name) {
  if (!name) return -1;
  for (int32_t i = 0; i < g_vol.busCount; ++i)
    if (I_stricmp(g_vol.buses[i].name, name) == 0) return i;
  return -1;
}

// Bounded by the loaded count, unlike the per-bus arrays, so an entry the table did not define is
// never handed out.
DspBus* SND_GetDspBus(int32_t index) {
  return index >= 0 && index < g_vol.busCount ? &g_vol.buses[index] : nullptr;
}
int32_t SND_GetDspBusCount() { return g_vol.busCount; }
const char* SND_GetDspBusName(int32_t index) {
  const DspBus* b = SND_GetDspBus(index);
  return b ? b->name : "";
}
int32_t SND_GetMusicBusIndex() { return g_vol.musicBus; }

void SND_SetBusTimescale(int32_t bus, float scale) {
  if (bus >= 0 && bus < SND_MAX_DSP_BUSES) g_vol.busTimescale[bus] = scale;
}
void SND_ResetBusTimescales() {
  for (float& t : g_vol.busTimescale) t = 1.0f;
}
// An index out of range answers 1, the neutral scale, so a voice without a valid bus runs at
// normal speed.
float SND_GetBusTimescale(int32_t bus) {
  return bus >= 0 && bus < SND_MAX_DSP_BUSES ? g_vol.busTimescale[bus] : 1.0f;
}
void SND_SetBusOcclusionMask(int32_t bus, uint32_t mask) {
  if (bus >= 0 && bus < SND_MAX_DSP_BUSES) g_vol.busOcclusionMask[bus] = mask;
}
uint32_t SND_GetBusOcclusionMask(int32_t bus) {
  return bus >= 0 && bus < SND_MAX_DSP_BUSES ? g_vol.busOcclusionMask[bus] : 0;
}

void SND_ResetBusVolumes() {
  // Fades each bus to the value it already has. This halts a running fade where it stands, held to
  // 0..1, and does not bring the bus back to full volume.
  for (SndFade& f : g_vol.busVolume) SND_StartFade(&f, f.value, 0.0f, 1.0f, 1, 1.0f);
}

const SndFade* SND_GetBusVolume(int32_t bus) {
  return bus >= 0 && bus < SND_MAX_DSP_BUSES ? &g_vol.busVolume[bus] : nullptr;
}

// The state starts zeroed, which would mean a timescale of 0 and silent buses, so these neutral
// values must be set before the buses are used. Names, limits and policies are left as loaded.
void SND_InitBusState() {
  for (int32_t i = 0; i < SND_MAX_DSP_BUSES; ++i) {
    g_vol.busTimescale[i] = 1.0f;
    g_vol.busOcclusionMask[i] = 0;
    g_vol.busVolume[i] = SndFade{1.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0};
    g_vol.buses[i].voicesInUse = 0;
  }
}

int32_t SND_GetFilterTypeIndex(const char* name) {
  // The position in this list is the type number, so the order is part of the contract. The
  // assertion checks only the count, not the order.
  static const char* const TYPES[] = {"lowpass", "highpass", "lowshelf", "highshelf", "bell", "bandpass"};
  static_assert(sizeof(TYPES) / sizeof(TYPES[0]) == SND_FILTER_TYPE_UNKNOWN);
  for (int32_t i = 0; name && i < SND_FILTER_TYPE_UNKNOWN; ++i)
    if (I_stricmp(TYPES[i], name) == 0) return i;
  return SND_FILTER_TYPE_UNKNOWN;
}

void SND_SetBusFilterByName(const char* busName, int32_t path, int32_t type, float gain, float frequency, float q) {
  const int32_t bus = SND_GetDspBusIndex(busName);
  if (bus < 0) return;
  // The calls by name address band 1 and those by index band 0, so setting or disabling one leaves
  // the other in place.
  SND_SetBusFilterBand(bus, path, 1, type, gain, frequency, q);
}

void SND_SetBusFilter(int32_t bus, float frequency, int32_t type, float gain, float q) {
  SND_SetBusFilterBand(bus, 0, 0, type, gain, frequency, q);
  // The index form works on path 0 alone, so the same band is switched off on path 1 lest an
  // earlier filter go on there.
  SND_DisableBusFilterBand(bus, 1, 0);
}

void SND_DisableBusFiltersOnPath(int32_t path) {
  for (int32_t bus = 0; bus < SND_MAX_DSP_BUSES; ++bus) SND_DisableBusFilterBand(bus, path, 1);
}

void SND_DisableBusFilterByName(const char* busName, int32_t path) {
  const int32_t bus = SND_GetDspBusIndex(busName);
  if (bus >= 0) SND_DisableBusFilterBand(bus, path, 1);
}

void SND_DisableBusFilter(int32_t bus) { SND_DisableBusFilterBand(bus, 0, 0); }

// ===========================================================================
// Volume-mod groups
// ===========================================================================

void SND_LoadVolModGroupTable(const char* text, const char* fileName) {
  if (!fileName) fileName = SND_VOLMOD_FILE;
  static VolModGroup groups[SND_MAX_VOLMOD_GROUPS];
  // The array is static and keeps the last load's entries. Clearing it makes the groups past the
  // new count zero, which gives them a level of 0.
  std::memset(groups, 0, sizeof(groups));
  int32_t count = 0;
  {
    CsvSession session(fileName);
    char name[MAX_TOKEN_CHARS];
    char field[MAX_TOKEN_CHARS];
    while (text && nextLine(&text, name, sizeof(name))) {
      if (std::strlen(name) > static_cast<size_t>(SND_VOLMOD_NAME_MAX))
        Com_Error(ERR_DROP, "vol mod group name too long (max chars %d): %s in file [%s].\n", SND_VOLMOD_NAME_MAX,
                  name, fileName);
      if (count == SND_MAX_VOLMOD_GROUPS)
        Com_Error(ERR_DROP, "Too many volmod groups defined (max %d) in file [%s].\n", SND_MAX_VOLMOD_GROUPS, fileName);
      VolModGroup& g = groups[count];
      I_strncpyz(g.name, name, sizeof(g.name));
      lineField(&text, field, sizeof(field));
      // The value is the only required column. An absent scale counts as 1 and an absent mix
      // category as 0.
      if (!field[0]) Com_Error(ERR_DROP, "A blank volume mod value was given in file [%s].\n", fileName);
      g.value = std::strtof(field, nullptr);
      lineField(&text, field, sizeof(field));
      g.scale = field[0] ? std::strtof(field, nullptr) : 1.0f;
      lineField(&text, field, sizeof(field));
      g.mixCategory = field[0] ? static_cast<int32_t>(std::strtol(field, nullptr, 10)) : 0;
      Com_SkipRestOfLine(&text);
      ++count;
    }
  }
  std::memcpy(g_vol.groups, groups, sizeof(groups));
  g_vol.groupCount = static_cast<int16_t>(count);
  // Levels derive from the table just copied, so they are rebuilt last; this also drops any
  // running group fade and finds the hit marker group again.
  SND_ResetVolModLevels();
}

void SND_LoadVolModGroups() {
  static char buffer[SOUND_DATA_FILE_SIZE];
  const char* text = readDataFile(SND_VOLMOD_FILE, buffer, sizeof(buffer));
  if (!text) Com_Error(ERR_DROP, "unable to load volume mod group file [%s].\n", SND_VOLMOD_FILE);
  SND_LoadVolModGroupTable(text, SND_VOLMOD_FILE);
}

int32_t SND_GetVolModIndex(const char* name) {
  if (!name) return -1;
  for (int32_t i = 0; i < g_vol.groupCount; ++i)
    if (I_stricmp(g_vol.groups[i].name, name) == 0) return i;
  return -1;
}

const VolModGroup* SND_GetVolModGroup(int32_t index) {
  return index >= 0 && index < g_vol.groupCount ? &g_vol.groups[index] : nullptr;
}
int32_t SND_GetVolModCount() { return g_vol.groupCount; }
const char* SND_GetVolModName(int32_t index) {
  const VolModGroup* g = SND_GetVolModGroup(index);
  return g ? g->name : "";
}

void SND_SetVolModLevel(int32_t group, float level, int32_t msec) {
  if (group < 0 || group >= g_vol.groupCount) return;
  // The group's scale is applied to the goal before the clamp: level 0.5 in a group of scale 1.5
  // fades to 0.75.
  SND_StartFade(&g_vol.volModLevel[group], level, 0.0f, 1.0f, msec, g_vol.groups[group].scale);
}

void SND_ResetVolModLevels() {
  for (int32_t i = 0; i < SND_MAX_VOLMOD_GROUPS; ++i) {
    // A group with value 0.8 and scale 0.5 starts at 0.4. All slots are covered, not just the
    // loaded ones, so no level survives from a longer table.
    const float level = g_vol.groups[i].value * g_vol.groups[i].scale;
    g_vol.volModLevel[i] = SndFade{level, level, 1.0f, 0.0f, 0.0f, 0};
  }
  findHitMarkerGroup();
}

const SndFade* SND_GetVolModLevel(int32_t group) {
  return group >= 0 && group < SND_MAX_VOLMOD_GROUPS ? &g_vol.volModLevel[group] : nullptr;
}
int32_t SND_GetHitMarkerVolModIndex() { return g_vol.hitMarkerGroup; }

// ===========================================================================
// Master and level fades
// ===========================================================================

namespace {

// The level fade is left out on purpose of the product: SND_VolumeFormula multiplies it in
// separately, and including it here would apply it twice.
void recomputeVolumes() {
  g_vol.premixVolume = g_vol.masterFade.value * SND_GetPremixSetting();
  g_vol.outputVolume = g_vol.driverVolume * SND_GetVolumeSetting();
}

}  // namespace

void SND_FadeAllSounds(float volume, int32_t msec) {
  SND_StartFade(&g_vol.masterFade, volume, 0.0f, 1.0f, msec, 1.0f);
  // Even with a time of 0 the fade takes one millisecond and moves only at the next update. Voices
  // are therefore stopped here at once instead of sounding until then.
  if (msec == 0 && volume == 0.0f && SND_IsStarted()) SND_StopAllVoices();
}

void SND_FadeLevelSounds(float volume, int32_t msec) {
  // Unlike the master fade, a time of 0 takes effect immediately. The rate of 0 keeps
  // SND_UpdateVolumes from advancing the fade.
  if (msec == 0) {
    g_vol.levelFade.value = volume;
    g_vol.levelFade.goal = volume;
    g_vol.levelFade.rate = 0.0f;
    return;
  }
  SND_StartFade(&g_vol.levelFade, volume, 0.0f, 1.0f, msec, 1.0f);
}

const SndFade* SND_GetMasterFade() { return &g_vol.masterFade; }
const SndFade* SND_GetLevelFade() { return &g_vol.levelFade; }
float SND_GetPremixVolume() { return g_vol.premixVolume; }
float SND_GetOutputVolume() { return g_vol.outputVolume; }
void SND_SetDriverVolume(float volume) {
  g_vol.driverVolume = volume;
  recomputeVolumes();
}

// The zeroed state would multiply every voice down to silence, so both fades are put at rest at 1
// and the cached products follow.
void SND_InitFades() {
  g_vol.masterFade = SndFade{1.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0};
  g_vol.levelFade = SndFade{1.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0};
  recomputeVolumes();
}

// Runs once per frame. The level and master fades go on during a pause, while bus and volume-mod
// fades hold still and resume afterwards.
void SND_UpdateVolumes(int32_t frameMs, bool paused) {
  if (g_vol.levelFade.rate != 0.0f) SND_AdvanceFade(&g_vol.levelFade, frameMs);
  if (!paused) {
    for (SndFade& f : g_vol.busVolume) SND_AdvanceFade(&f, frameMs);
    for (SndFade& f : g_vol.volModLevel) SND_AdvanceFade(&f, frameMs);
  }
  bool moved = false;
  if (g_vol.masterFade.rate != 0.0f) {
    SND_AdvanceFade(&g_vol.masterFade, frameMs);
    moved = true;
    // The rate is nonzero on entry and becomes 0 on the landing frame, so a fade to silence stops
    // the voices once and not on every later frame.
    if (g_vol.masterFade.value == 0.0f && g_vol.masterFade.rate == 0.0f && SND_IsStarted()) SND_StopAllVoices();
  }
  // The settings call stands first so that it is made on every update; behind "moved" the short
  // circuit would skip it while the master fades.
  if (SND_TakeVolumeSettingsChanged() || moved) recomputeVolumes();
}

// ===========================================================================
// Ducking
// ===========================================================================

void SND_SetSlaveFadeTime(int32_t ms) {
  g_vol.ducking.slaveFadeTime = ms < 0 ? 0 : (ms > SND_SLAVE_FADE_MAX_MS ? SND_SLAVE_FADE_MAX_MS : ms);
}
int32_t SND_GetSlaveFadeTime() { return g_vol.ducking.slaveFadeTime; }
const SndDuckingState* SND_GetDuckingState() { return &g_vol.ducking; }

void SND_ResetDucking() {
  g_vol.ducking = SndDuckingState{};
  // Clearing the state also wiped the fade time, so it is taken from the setting again, through
  // the clamp.
  SND_SetSlaveFadeTime(SND_GetSlaveFadeSetting());
}

// Picks the master priority in charge, moves the shared duck level towards that master's
// percentage, then moves each voice's own share of the ducking. SND_VolumeFormula combines the
// two.
void SND_UpdateDucking(int32_t frameMs) {
  // The scan's order: the 3D voices, the streamed ones, then the 2D ones.
  static constexpr int32_t RANGES[3][2] = {{SND_VOICES_3D_FIRST, SND_VOICES_3D_COUNT},
                                           {SND_VOICES_STREAM_FIRST, SND_VOICES_STREAM_COUNT},
                                           {SND_VOICES_2D_FIRST, SND_VOICES_2D_COUNT}};
  SndDuckingState& d = g_vol.ducking;
  float bestScore = 0.0f;
  uint8_t priority = 0;
  float target = 0.0f;
  for (const auto& range : RANGES) {
    for (int32_t slot = range[0]; slot < range[0] + range[1]; ++slot) {
      const SoundVoice* v = SND_GetVoice(slot);
      if (v->state == SND_VOICE_FREE || !v->alias) continue;
      const float level = v->falloff * v->meterPeak * v->focus * v->smartpanLevel;
      const float threshold = v->alias->masterThreshold;
      const float mp = static_cast<float>(v->masterPriority);
      // A voice at or over its threshold scores its full priority, a quieter one a part of it:
      // priority 4 at level 0.2 with threshold 0.5 scores 1.6 and loses to an audible priority 2.
      const float score = level >= threshold ? mp : level / threshold * mp;
      // Ties keep the earlier voice, which is why the scan order matters. A priority of 0 scores 0
      // and never wins, and neither does a score that is not a number.
      if (!(score > bestScore)) continue;
      if (v->masterPriority == priority && priority != 0) {
        if (v->alias->masterPercentage > target) target = v->alias->masterPercentage;
      } else {
        target = v->alias->masterPercentage;
      }
      priority = v->masterPriority;
      bestScore = score;
    }
  }
  // The scan looks only at voices that raised the score. This pass lets the others of the winning
  // priority raise the target too, so the strongest percentage counts whatever the slot order.
  if (priority != 0) {
    for (int32_t slot = 0; slot < SND_REAL_VOICE_COUNT; ++slot) {
      const SoundVoice* v = SND_GetVoice(slot);
      if (v->state != SND_VOICE_FREE && v->alias && v->masterPriority == priority &&
          v->alias->masterPercentage > target)
        target = v->alias->masterPercentage;
    }
  }
  d.masterPriority = priority;
  d.bestScore = bestScore;
  d.targetLevel = target;
  // The step is a share of the full 0..1 range: 50 ms of a 500 ms fade time is 0.1, so reaching a
  // target of 0.5 takes 250 ms. A fade time of 0 gives a step of 1, an instant change.
  const float step = d.slaveFadeTime > 0 ? static_cast<float>(frameMs) / static_cast<float>(d.slaveFadeTime) : 1.0f;
  if (d.masterLevel < target) {
    d.masterLevel = d.masterLevel + step > target ? target : d.masterLevel + step;
  } else if (d.masterLevel > target) {
    d.masterLevel = d.masterLevel - step < target ? target : d.masterLevel - step;
  }
  for (int32_t slot = 0; slot < SND_VOICE_COUNT; ++slot) {
    SoundVoice* v = SND_GetVoice(slot);
    if (v->state == SND_VOICE_FREE) continue;
    // Only voices below the winning priority are ducked; equal or higher ones recover. With no
    // master, every voice in use goes back to 0.
    if (priority != 0 && priority > v->masterPriority)
      v->slaveAmount = v->slaveAmount + step > 1.0f ? 1.0f : v->slaveAmount + step;
    else
      v->slaveAmount = v->slaveAmount - step < 0.0f ? 0.0f : v->slaveAmount - step;
  }
}

// A voice that starts under an active master begins fully ducked, so it is not heard loud first
// and then pulled down. The answer relies on the priority of the last SND_UpdateDucking.
float SND_GetSlaveStartAmount(uint8_t masterPriority) {
  return masterPriority < g_vol.ducking.masterPriority ? 1.0f : 0.0f;
}

// ===========================================================================
// Voice volume
// ===========================================================================

float SND_VolumeFormula(const SoundAlias* alias, float slaveAmount, bool playing, float muteScale, float voiceFade) {
  if (!alias) return 0.0f;
  float f = 1.0f;
  // Blends between ducked and full volume. With a duck level of 0.5, a slave percentage of 0.8 and
  // a slave amount of 0.5, it is 0.5 * 0.8 * 0.5 + 0.5 = 0.7.
  if (slaveAmount > 0.0f)
    f = clampf((1.0f - g_vol.ducking.masterLevel) * alias->slavePercentage * slaveAmount + (1.0f - slaveAmount), 0.0f,
               1.0f);
  const int32_t bus = alias->dspBusIndex;
  if (bus < SND_MAX_DSP_BUSES) f *= g_vol.busVolume[bus].value;
  // Every alias names a group; one outside the table counts as silent.
  const int32_t group = alias->volModIndex;
  f *= group >= 0 && group < SND_MAX_VOLMOD_GROUPS ? g_vol.volModLevel[group].value : 0.0f;
  f *= g_vol.levelFade.value;
  // The mute and voice fade factors belong to a running voice, so a volume asked for before the
  // start leaves them out.
  if (playing) f *= muteScale * voiceFade;
  return clampf(f * g_vol.premixVolume, 0.0f, 1.0f);
}


bool SND_SetVoiceVolume(int32_t handle, float scale, int32_t msec) {
  if (handle == SND_NO_HANDLE) return false;
  for (int32_t slot = 0; slot < SND_VOICE_COUNT; ++slot) {
    SoundVoice* v = SND_GetVoice(slot);
    if (v->state == SND_VOICE_FREE || v->handle != static_cast<uint32_t>(handle)) continue;
    // The scale is relative to the voice's base volume and not to its present one, so repeated
    // calls do not add up: scale 0.5 on a base of 0.8 always aims at 0.4.
    v->volumeFade.goal = scale * v->baseVolume;
    v->volumeFade.rate = (v->volumeFade.goal - v->volumeFade.value) / static_cast<float>(atLeastOne(msec));
    return true;
  }
  return false;
}

bool SND_SetVoiceChainVolume(int32_t handle, float scale, const int32_t* times, int32_t timeCount) {
  if (handle < 1 || SND_FindVoiceByHandle(handle) < 0) return false;
  int32_t time = times && timeCount > 0 ? times[0] : 0;
  SND_SetVoiceVolume(handle, scale, time);
  // A chain is at most as long as the table: a loop of handles ends there.
  int32_t next = SND_GetVoice(SND_FindVoiceByHandle(handle))->secondaryHandle;
  for (int32_t i = 1; next >= 1 && i < SND_VOICE_COUNT; ++i) {
    // A missing or negative time repeats the last one used: times of 500, -1 and 200 fade the
    // first two voices over 500 ms and the third over 200.
    if (times && i < timeCount && times[i] >= 0) time = times[i];
    const int32_t slot = SND_FindVoiceByHandle(next);
    if (slot < 0) break;
    SND_SetVoiceVolume(next, scale, time);
    // The link is read from the slot found for this voice, so the chain ends at the first handle
    // that no longer has a voice.
    next = SND_GetVoice(slot)->secondaryHandle;
  }
  return true;
}

void SND_FadeOutEntitySound(int32_t entity, const char* aliasName, int32_t msec) {
  if (!aliasName) return;
  for (int32_t slot = 0; slot < SND_VOICE_COUNT; ++slot) {
    const SoundVoice* v = SND_GetVoice(slot);
    if (v->state == SND_VOICE_FREE || v->entityNum != entity || !v->alias) continue;
    // Either of the two aliases a voice plays may carry the name. Only the first matching voice is
    // faded, together with its chain.
    const bool named = (v->alias->aliasName && I_stricmp(v->alias->aliasName, aliasName) == 0) ||
                       (v->alias2 && v->alias2->aliasName && I_stricmp(v->alias2->aliasName, aliasName) == 0);
    if (!named) continue;
    if (v->handle == 0) return;
    const int32_t times[1] = {msec};
    SND_SetVoiceChainVolume(static_cast<int32_t>(v->handle), 0.0f, times, 1);
    return;
  }
}

// ===========================================================================
// Per-entity overrides
// ===========================================================================

void SND_SetEntityPitch(int32_t entity, float pitch, int32_t msec) {
  if (ignoredEntity(entity)) return;
  // The record keeps the value for SND_ApplyEntityOverrides, and the fade below reaches voices
  // already playing. With the table full the record is skipped, but those voices still change.
  if (SndEntityOverride* o = overrideFor(entity)) o->pitch = pitch;
  forEntityVoices(entity, [&](SoundVoice& v) { SND_SetFadeLinear(&v.pitchFade, pitch, PITCH_MIN, PITCH_MAX, msec); });
}

void SND_SetEntityPitchScale(int32_t entity, float scale, int32_t msec) {
  if (ignoredEntity(entity)) return;
  if (SndEntityOverride* o = overrideFor(entity)) o->pitchScale = scale;
  // Scales from the base pitch, so a scale of 1 returns to it however often the pitch was changed.
  // A base of 1.5 with scale 2 is held to 2.
  forEntityVoices(entity,
                  [&](SoundVoice& v) { SND_SetFadeLinear(&v.pitchFade, v.basePitch * scale, PITCH_MIN, PITCH_MAX, msec); });
}

void SND_SetEntityVolume(int32_t entity, float volume, int32_t msec) {
  if (ignoredEntity(entity)) return;
  if (SndEntityOverride* o = overrideFor(entity)) o->volume = volume;
  forEntityVoices(entity, [&](SoundVoice& v) { SND_StartFade(&v.volumeFade, volume, 0.0f, 1.0f, msec, 1.0f); });
}

void SND_SetEntityVolumeScale(int32_t entity, float scale, int32_t msec) {
  if (ignoredEntity(entity)) return;
  if (SndEntityOverride* o = overrideFor(entity)) o->volumeScale = scale;
  const float clamped = clampf(scale, 0.0f, VOLUME_SCALE_MAX);
  // The base volume goes in as the fade's scale, so the limit of 1 applies to the product: scale 3
  // on a base of 0.25 gives 0.75, on a base of 0.5 it gives 1.
  forEntityVoices(entity,
                  [&](SoundVoice& v) { SND_StartFade(&v.volumeFade, clamped, 0.0f, 1.0f, msec, v.baseVolume); });
}

void SND_ClearEntityOverride(int32_t entity) {
  if (!SND_IsStarted()) return;
  SndEntityOverride* o = findOverride(entity);
  if (!o) return;
  // A search for the free id finds a free record, which was never counted; lowering the count for
  // it would make the search shortcut miss live records.
  if (o->entity != SND_ID_NONE) --g_vol.overridesTaken;
  *o = FREE_OVERRIDE;
}

void SND_ClearEntityOverrides() {
  for (SndEntityOverride& o : g_vol.overrides) o = FREE_OVERRIDE;
  g_vol.overridesTaken = 0;
}

const SndEntityOverride* SND_FindEntityOverride(int32_t entity) { return findOverride(entity); }

void SND_ApplyEntityOverrides(int32_t entity, float* volume, float* pitch, float* baseVolume, float* basePitch) {
  *baseVolume = *volume;
  *basePitch = *pitch;
  if (ignoredEntity(entity)) return;
  const SndEntityOverride* o = findOverride(entity);
  if (!o) return;
  // A volume of 0 is a real override, silence, whereas a pitch must be above 0 to count.
  if (o->volume >= 0.0f) *volume = *baseVolume = o->volume;
  if (o->pitch > 0.0f) *pitch = *basePitch = o->pitch;
  *volume = clampf(*volume * o->volumeScale, 0.0f, 1.0f);
  *pitch *= o->pitchScale;
}

// ===========================================================================
// Save and restore
// ===========================================================================

static_assert(sizeof(SndEntityOverride) == 20, "the save keeps each record as it stands");

// The same calls serve saving and restoring, so the order and sizes of these blocks are the save
// format.
void SND_ArchiveBusTimescales(MemFile* file) {
  file->byteFunc(file, static_cast<int32_t>(sizeof(g_vol.busTimescale)), g_vol.busTimescale);
  file->byteFunc(file, static_cast<int32_t>(sizeof(g_vol.busOcclusionMask)), g_vol.busOcclusionMask);
}

void SND_ArchiveEntityOverrides(MemFile* file) {
  file->byteFunc(file, static_cast<int32_t>(sizeof(g_vol.overrides)), g_vol.overrides);
  // A save leaves the records unchanged, so the count still holds; only a restore replaces them.
  if (MemFile_IsWriting(file)) return;
  // The search's shortcut counts the records taken again.
  g_vol.overridesTaken = 0;
  for (const SndEntityOverride& o : g_vol.overrides)
    if (o.entity != SND_ID_NONE) ++g_vol.overridesTaken;
}

void SND_ArchiveBusVolumes(MemFile* file) {
  file->byteFunc(file, static_cast<int32_t>(sizeof(g_vol.busVolume)), g_vol.busVolume);
  // A restore reads the count into this local alone: it keeps the file position in step, and the
  // number of buses stays that of the loaded table.
  uint32_t count = static_cast<uint32_t>(g_vol.busCount);
  file->byteFunc(file, static_cast<int32_t>(sizeof(count)), &count);
}
