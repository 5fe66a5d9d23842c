// The environment stack, the preset lookups and the state strings.
//
// Invariant: `current` always names an entry, and while sound runs the
// spatial code holds that entry's dry and wet levels (every change to the
// current entry's levels is handed on at once).
#include "sound/frontend/snd_env.h"

#include <atomic>
#include <cstddef>
#include <cstring>
#include <mutex>

#include "core/dvars/dvar.h"
#include "core/hook_records.h"
#include "core/memory/memfile.h"
#include "core/text/com_string.h"
#include "sound/frontend/snd_alias.h"
#include "sound/frontend/snd_main.h"
#include "sound/frontend/snd_records.h"
#include "sound/frontend/snd_requests.h"
#include "sound/frontend/snd_spatial.h"
#include "sound/output/snd_output.h"
#include "sound/snd_public.h"

namespace {

// The most reverb send a voice may get.
constexpr float MAX_WET_LEVEL = 4.0f;

// `current` picks the one entry that is heard. The other entries keep their name and levels but
// stand still until they become current. `reverb` is the block last handed to the output.
struct EnvState {
  SndEnvironment entries[SND_ENV_PRIORITIES];
  int32_t current;
  SndReverbSettings reverb;
};
EnvState g_env;

// `lock` guards the slots and the counter together, so a stamp and its text are written and read
// as one.
struct StateStrings {
  std::mutex lock;
  SndStateString slots[SND_STATE_STRING_COUNT];
  uint32_t counter;
};
StateStrings g_strings;
std::atomic<const SndPresetSource*> g_source{nullptr};

// Guards each index into `entries` that comes from a caller.
bool validPriority(int32_t p) { return p >= 0 && p < SND_ENV_PRIORITIES; }

void pushLevels() {
  const SndEnvironment& e = g_env.entries[g_env.current];
  SND_SetEnvironmentLevels(e.dry, e.wet);
}

// Rate per ms from value to goal over max(ms, 1).
float rateTo(float value, float goal, int32_t ms) { return (goal - value) / static_cast<float>(ms < 1 ? 1 : ms); }

// value moves by rate x ms, stopping at the goal (the rate then is 0).
void step(float* value, float goal, float* rate, int32_t ms) {
  // A rate of 0 means at rest, so both fades of an entry end once their rates are 0.
  if (*rate == 0.0f) return;
  // From 1 to 0.5 over 250 ms the rate is -0.002, so a 16 ms frame gives 0.968. A step that would
  // pass the goal lands exactly on it, and so does one that is not a number.
  const float next = *value + *rate * static_cast<float>(ms);
  if ((*rate > 0.0f && next >= goal) || (*rate < 0.0f && next <= goal) || next != next) {
    *value = goal;
    *rate = 0.0f;
  } else {
    *value = next;
  }
}

// Only dry needs a value after the zeroing: the name is then empty, wet and both rates are 0, and
// the entry is inactive.
void resetEntry(SndEnvironment* e) {
  *e = SndEnvironment{};
  e->dry = e->dryGoal = 1.0f;
}

}  // namespace

// ===========================================================================
// Presets
// ===========================================================================

void SND_SetPresetSource(const SndPresetSource* source) { g_source.store(source, std::memory_order_release); }

namespace {
const HookRecordRegistration SND_PRESET_SOURCE_RECORD{
    "SndPresetSource", [] { return hookRecord(g_source.load(std::memory_order_acquire)); },
    HOOK_MEMBERS(SndPresetSource, HOOK_NEEDED(findReverbPreset), HOOK_NEEDED(findDopplerPreset))};
}  // namespace

// The pointer is loaded once, so the checks and the call use the same source even if another one
// is installed meanwhile. The acquire pairs with the release in SND_SetPresetSource: whoever sees
// the pointer also sees the filled-in members. The source itself is not copied and must stay alive
// while installed.
const SndReverbPresetRecord* SND_FindReverbPreset(const char* name) {
  const SndPresetSource* s = g_source.load(std::memory_order_acquire);
  if (!name || !name[0] || !s || !s->findReverbPreset) return nullptr;
  return s->findReverbPreset(name);
}

const DopplerPreset* SND_FindDopplerPreset(const char* name) {
  const SndPresetSource* s = g_source.load(std::memory_order_acquire);
  if (!name || !name[0] || !s || !s->findDopplerPreset) return nullptr;
  return s->findDopplerPreset(name);
}

// An unknown name ends like "none", because the lookup then answers null.
void SND_SetDopplerAuditionPreset(const char* name) {
  if (!name || !name[0] || I_stricmp(name, "none") == 0) {
    SND_SetDopplerPreset(nullptr);
    return;
  }
  SND_SetDopplerPreset(SND_FindDopplerPreset(name));
}

// ===========================================================================
// The stack
// ===========================================================================

void SND_InitEnvironment() {
  for (SndEnvironment& e : g_env.entries) resetEntry(&e);
  g_env.entries[0].active = 1;
  g_env.current = 0;
  SND_ReverbSettingsDefaults(&g_env.reverb);
  pushLevels();
}

// With entry 0 already current, its levels and any fade in progress are left alone. Otherwise
// entry 0 may have been standing still part of the way through a fade, so it jumps to its goals
// and its rates are zeroed.
void SND_ClearEnvironmentEntries() {
  for (int32_t p = 1; p < SND_ENV_PRIORITIES; ++p) g_env.entries[p].active = 0;
  if (g_env.current == 0) return;
  g_env.current = 0;
  SndEnvironment& base = g_env.entries[0];
  base.dry = base.dryGoal;
  base.wet = base.wetGoal;
  base.dryRate = base.wetRate = 0.0f;
  SND_ApplyEnvironmentPreset(base.name, 0);
  pushLevels();
}

void SND_SetEnvironment(int32_t priority, const char* name, float dry, float wet, int32_t ms) {
  SND_NoteCall("SND_SetEnvironment", "%d %s %g %g %d", priority, name ? name : "(null)", dry, wet, ms);
  if (!SND_IsDriverStarted() || !validPriority(priority)) return;
  SndEnvironment& e = g_env.entries[priority];
  const SndEnvironment& cur = g_env.entries[g_env.current];
  // The fade starts from the levels heard now, not from those the entry last had, so taking over
  // from another entry makes no jump.
  const float fromDry = cur.dry, fromWet = cur.wet;
  e.active = 1;
  I_strncpyz(e.name, name ? name : "", SND_ENV_NAME_SIZE);
  e.dry = fromDry;
  e.dryGoal = dry;
  e.dryRate = rateTo(fromDry, dry, ms);
  e.wet = fromWet;
  e.wetGoal = wet;
  e.wetRate = rateTo(fromWet, wet, ms);
  // An active entry above this one keeps the sound. With 2 current, setting 1 only stores its
  // name, goals and rates; they come into use when 2 is cleared. An entry that is already current
  // skips the search and is applied again.
  if (priority != g_env.current) {
    for (int32_t p = priority + 1; p < SND_ENV_PRIORITIES; ++p)
      if (g_env.entries[p].active) return;
    g_env.current = priority;
  }
  SND_ApplyEnvironmentPreset(e.name, ms);
  pushLevels();
}

// Clearing an entry that is not current only drops its active flag. Clearing the current one hands
// over to the next active entry below, which takes on the cleared entry's levels and fades from
// there to its own goals. From dry 0.4 to a goal of 1 over 300 ms, the rate is 0.002 per ms.
void SND_ClearEnvironment(int32_t priority, int32_t ms) {
  SND_NoteCall("SND_ClearEnvironment", "%d %d", priority, ms);
  if (!validPriority(priority)) return;
  SndEnvironment& cleared = g_env.entries[priority];
  cleared.active = 0;
  if (priority != g_env.current) return;
  // Entry 0 is the fallback whether or not it is active, so the loop stops above it and `current`
  // keeps naming an entry.
  int32_t next = 0;
  for (int32_t p = priority - 1; p > 0; --p) {
    if (g_env.entries[p].active) {
      next = p;
      break;
    }
  }
  g_env.current = next;
  SndEnvironment& n = g_env.entries[next];
  if (SND_IsDriverStarted()) SND_ApplyEnvironmentPreset(n.name, ms);
  n.dry = cleared.dry;
  n.dryRate = rateTo(n.dry, n.dryGoal, ms);
  n.wet = cleared.wet;
  n.wetRate = rateTo(n.wet, n.wetGoal, ms);
  pushLevels();
}

// Starts from the built-in defaults, so with neither the named preset nor "default" those go out
// unchanged, and ms is not used.
void SND_ApplyEnvironmentPreset(const char* name, int32_t ms) {
  if (!SND_IsDriverStarted()) return;
  SndReverbSettings s;
  SND_ReverbSettingsDefaults(&s);
  const SndReverbPresetRecord* preset = SND_FindReverbPreset(name);
  if (!preset) preset = SND_FindReverbPreset("default");
  if (preset) {
    // values[n - 2] is the record's word n (indexed in place: a pointer
    // two floats before the array would point outside it).
    const auto w = [preset](int32_t n) { return preset->values[n - 2]; };
    s.earlyGain = w(2);
    s.feedbackGain = w(3);
    s.earlyLevel = w(4);
    s.lateLevel = w(5);
    s.outputLevel = w(7);
    s.earlyDamping = w(8);
    s.lateDamping = w(9);
    s.inputDamping = w(10);
    s.feedbackDamping = w(11);
    s.directLevel = w(13);
    s.earlySize = w(14);
    s.lateSize = w(15);
    s.rotation = w(16);
    s.rearLevel = w(17);
    // A negative time counts as no fade; cast straight to unsigned it would become a huge one.
    s.fadeTime = static_cast<uint32_t>(ms > 0 ? ms : 0);
    s.generation = SND_GetSoundTime();
  }
  SND_SetReverbSettings(&s);
}

void SND_SetReverbSettings(const SndReverbSettings* settings) {
  if (!settings) return;
  std::memcpy(&g_env.reverb, settings, sizeof(g_env.reverb));
  SND_SetOutputReverbSettings(g_env.reverb);
}

const SndReverbSettings& SND_GetReverbSettings() { return g_env.reverb; }

// Moves only the current entry. At rest it returns early, as the levels were handed on when they
// last changed.
void SND_UpdateEnvironment(int32_t frameMs) {
  SndEnvironment& e = g_env.entries[g_env.current];
  if (e.dryRate == 0.0f && e.wetRate == 0.0f) return;
  step(&e.dry, e.dryGoal, &e.dryRate, frameMs);
  step(&e.wet, e.wetGoal, &e.wetRate, frameMs);
  pushLevels();
}

float SND_GetDryLevel(const SoundAlias* alias) {
  if (alias && (alias->flags & SND_FLAG_FULL_DRY)) return 1.0f;
  return g_env.entries[g_env.current].dry;
}

float SND_GetWetLevel(const SoundAlias* alias) {
  // A setting that is not registered counts as enabled.
  const dvar* enable = Dvar_FindVar("snd_enableReverb");
  if (enable && !enable->current.enabled) return 0.0f;
  float w = g_env.entries[g_env.current].wet;
  if (alias && (alias->flags & SND_FLAG_REVERB_OVERRIDE)) w *= alias->reverbOverride;
  // Written so that a level that is not a number gives none.
  if (!(w > 0.0f)) return 0.0f;
  // A wet level of 0.9 with an override of 5 makes 4.5 and is cut to 4.
  return w < MAX_WET_LEVEL ? w : MAX_WET_LEVEL;
}

bool SND_IsEnvironmentActive(int32_t priority) {
  return validPriority(priority) && g_env.entries[priority].active != 0;
}
int32_t SND_GetCurrentEnvironment() { return g_env.current; }
const SndEnvironment* SND_GetEnvironment(int32_t priority) {
  return validPriority(priority) ? &g_env.entries[priority] : nullptr;
}

// ===========================================================================
// State strings
// ===========================================================================

uint32_t SND_SetStateString(int32_t slot, const char* text) {
  // The lock is taken before the slot check because the answer for a bad slot reads the counter
  // too.
  std::lock_guard<std::mutex> hold(g_strings.lock);
  if (slot < 0 || slot >= SND_STATE_STRING_COUNT) return g_strings.counter;
  SndStateString& s = g_strings.slots[slot];
  const char* from = text ? text : "";
  // A longer text is cut at the slot's size: the slot is never overrun.
  const size_t length = strnlen(from, SND_STATE_STRING_MAX);
  // `length` is at most 1015, so the terminator falls at the latest on the last of the 1016 bytes.
  std::memcpy(s.text, from, length);
  s.text[length] = '\0';
  s.stamp = g_strings.counter++;
  return s.stamp;
}

SndStateString SND_GetStateString(int32_t slot) {
  // The record is copied out while the lock is held, so the caller's copy cannot change under a
  // later store.
  std::lock_guard<std::mutex> hold(g_strings.lock);
  return slot >= 0 && slot < SND_STATE_STRING_COUNT ? g_strings.slots[slot] : SndStateString{};
}

void SND_ClearStateStrings() {
  std::lock_guard<std::mutex> hold(g_strings.lock);
  for (SndStateString& s : g_strings.slots) s = SndStateString{};
  g_strings.counter = 0;
}

// ===========================================================================
// Save and restore
// ===========================================================================

static_assert(sizeof(SndEnvironment) == 60, "the save keeps each entry as it stands");
// The offsets prove that the six floats follow the name without gaps: wetRate at 32 + 20 = 52,
// active at 56. Alignment rounds the 57 bytes up to 60.
static_assert(offsetof(SndEnvironment, wetRate) == SND_ENV_NAME_SIZE + 5 * 4 && offsetof(SndEnvironment, active) == 56);
static_assert(sizeof(SndStateString) == 1020, "the save keeps each state string as it stands");

// The order and sizes of these calls are the save's layout: 32 + 24 + 1 + 3 = 60 bytes an entry. A
// change to them makes older saves read wrongly. Entry 0 is not part of it.
void SND_ArchiveEnvironmentEntries(MemFile* file) {
  for (int32_t p = 1; p < SND_ENV_PRIORITIES; ++p) {
    // Field by field: the record's padding is written as zeros.
    SndEnvironment& e = g_env.entries[p];
    uint8_t pad[3] = {0, 0, 0};
    file->byteFunc(file, SND_ENV_NAME_SIZE, e.name);
    // One call covers all six floats from dry to wetRate, so their order in the struct matters.
    file->byteFunc(file, 6 * 4, &e.dry);
    file->byteFunc(file, 1, &e.active);
    file->byteFunc(file, 3, pad);
    // These two lines matter after a read, when the bytes come from the file: the name must end
    // inside its field. After a write they change nothing that was well formed.
    e.name[SND_ENV_NAME_SIZE - 1] = '\0';
    e.active = e.active ? 1 : 0;
  }
}

void SND_ArchiveStateStrings(MemFile* file) {
  // Held through the calls of the byte function, which must therefore not use the state string
  // functions: a std::mutex cannot be locked again by its holder.
  std::lock_guard<std::mutex> hold(g_strings.lock);
  for (SndStateString& s : g_strings.slots) {
    file->byteFunc(file, static_cast<int32_t>(sizeof(s)), &s);
    s.text[SND_STATE_STRING_MAX] = '\0';
  }
  file->byteFunc(file, static_cast<int32_t>(sizeof(g_strings.counter)), &g_strings.counter);
}

// Runs after the entries are read, since those carry only flags and levels and not which one is
// current. Restored rates stay, so a fade saved halfway goes on with the next update.
void SND_ApplyRestoredEnvironment() {
  for (int32_t p = SND_ENV_PRIORITIES - 1; p >= 0; --p) {
    if (!g_env.entries[p].active) continue;
    g_env.current = p;
    break;
  }
  SND_ApplyEnvironmentPreset(g_env.entries[g_env.current].name, 0);
  pushLevels();
}
