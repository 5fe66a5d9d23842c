// Recording stand-in of the sound system.
#include "sound/snd_public.h"
#include "sound/snd_standin.h"

#include "core/calllog.h"
#include "core/dvars/dvar.h"
#include "core/files/stream_file.h"
#include "core/hook_records.h"
#include "core/text/info_string.h"
#include "core/text/com_string.h"

#include <atomic>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace {

struct SoundState {
  bool started;
  bool restorePending;
  float levelVolume;
};
SoundState snd{false, false, 1.0f};

// Test alias lists, laid out as a loaded alias list: its name, the alias
// array and the alias count; the one alias is a zeroed record named as the
// list.
struct TestAlias {
  const char* name;
  unsigned char* head;
  const void* subLists;
  uint8_t count;
  uint8_t subListCount;
  alignas(8) unsigned char alias[240];
  std::string text;
  SoundAliasDistances first;  // of the list's first alias
};
struct TestAliases {
  std::mutex lock;
  std::deque<TestAlias> lists;
  std::vector<const SoundAliasList*> subtitles;
};
TestAliases testAliases;
static_assert(sizeof(TestAlias::alias) == SND_ALIAS_RECORD_SIZE, "one alias record");

void* findInfoAliasList(const char* name) { return const_cast<SoundAliasList*>(SND_FindAliasList(name)); }

// The asset database's lookup of loaded lists (installed at its start-up).
std::atomic<const SoundAliasList* (*)(const char*, bool)> g_aliasSource{nullptr};

const TestAlias* findTestAlias(const char* name) {
  for (const TestAlias& a : testAliases.lists)
    if (I_stricmp(a.name, name) == 0) return &a;
  return nullptr;
}

// The cinematic queue, the slave fade and the doppler preset: set from the
// server thread, read by the client's frame.
struct CinematicQueue {
  std::mutex lock;
  SndCinematicSound slots[SND_CINEMATIC_SOUND_SLOTS];
  bool used[SND_CINEMATIC_SOUND_SLOTS];
};
CinematicQueue g_cinematic{};
std::atomic<const DopplerPreset*> g_doppler{nullptr};
// Looked up by name: the dvar table outlives no engine restart.
dvar* slaveFadeTimeDvar() { return Dvar_FindVar("snd_slaveFadeTime"); }

}  // namespace

void SND_Init() {
  CallLog_Record("SND_Init");
  snd.started = true;
  Dvar_RegisterFloat("snd_cinematicVolumeScale", 0.85f, 0.0f, 3.0f, 0);
  Dvar_RegisterInt("snd_slaveFadeTime", SND_SLAVE_FADE_DEFAULT_MS, 0, SND_SLAVE_FADE_MAX_MS, 0);
  // Sound fields of info strings name alias lists.
  Info_SetAliasListHook(findInfoAliasList);
  // The streamer's files close before the stream packs do.
  StreamFile_SetSoundCloseHook(SND_CloseStreamFiles);
  SND_StartOutput();
}

void SND_Shutdown() {
  CallLog_Record("SND_Shutdown");
  SND_StopOutput();
  snd.started = false;
}

void SND_InitOutputBuffers() { CallLog_Record("SND_InitOutputBuffers"); }

void SND_ClearPendingRestore() {
  CallLog_Record("SND_ClearPendingRestore");
  snd.restorePending = false;
}

bool SND_IsRestorePending() { return snd.restorePending; }

void SND_FadeLevelSounds(float volume, int32_t msec) {
  CallLog_Recordf("SND_FadeLevelSounds %g %d", static_cast<double>(volume), msec);
  // Without a mixer the fade ends at once.
  snd.levelVolume = volume < 0.0f ? 0.0f : (volume > 1.0f ? 1.0f : volume);
}

void SND_PlayLocalSoundAliasByName(int32_t localClientNum, const char* aliasName, int32_t) {
  CallLog_Recordf("SND_PlayLocalSoundAliasByName %d %s", localClientNum, aliasName ? aliasName : "");
}

void SND_StopAllVoices() { CallLog_Record("SND_StopAllVoices"); }
void SND_StopSounds(int32_t keepFlags) { CallLog_Recordf("SND_StopSounds %d", keepFlags); }
void SND_CloseStreamFiles() { CallLog_Record("SND_CloseStreamFiles"); }

const SoundAliasList* SND_FindAliasList(const char* name) {
  if (!name) return nullptr;
  {
    std::lock_guard<std::mutex> hold(testAliases.lock);
    if (const TestAlias* a = findTestAlias(name)) return reinterpret_cast<const SoundAliasList*>(a);
  }
  const auto find = g_aliasSource.load();
  return find ? find(name, false) : nullptr;
}

const SoundAliasList* SND_FindLoadedAliasList(const char* name) {
  if (!name) return nullptr;
  {
    std::lock_guard<std::mutex> hold(testAliases.lock);
    if (const TestAlias* a = findTestAlias(name)) return reinterpret_cast<const SoundAliasList*>(a);
  }
  const auto find = g_aliasSource.load();
  return find ? find(name, true) : nullptr;
}

void SND_SetAliasListSource(const SndAliasListSource* source) { g_aliasSource.store(source ? source->find : nullptr); }

namespace {
const HookRecordRegistration SND_ALIAS_LIST_SOURCE_RECORD{
    "SndAliasListSource", [] {
      static thread_local decltype(g_aliasSource.load()) now;
      now = g_aliasSource.load();
      return hookRecord(&now);
    },
    HOOK_POINTER(decltype(g_aliasSource.load()), find, HOOK_USE_NEEDED)};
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

void SND_SetSlaveFadeTime(int32_t ms) {
  const int32_t clamped = ms < 0 ? 0 : (ms > SND_SLAVE_FADE_MAX_MS ? SND_SLAVE_FADE_MAX_MS : ms);
  if (dvar* d = slaveFadeTimeDvar()) Dvar_SetInt(d, clamped);
}

int32_t SND_GetSlaveFadeTime() {
  const dvar* d = slaveFadeTimeDvar();
  return d ? d->current.integer : SND_SLAVE_FADE_DEFAULT_MS;
}

void SND_SetDopplerPreset(const DopplerPreset* preset) { g_doppler.store(preset); }
const DopplerPreset* SND_GetDopplerPreset() { return g_doppler.load(); }

void SND_ShowSubtitle(const SoundAliasList* list) {
  std::lock_guard<std::mutex> hold(testAliases.lock);
  if (testAliases.subtitles.size() >= 256) testAliases.subtitles.erase(testAliases.subtitles.begin());
  testAliases.subtitles.push_back(list);
}

const SoundAliasList* SND_StandInAddAlias(const char* name) {
  std::lock_guard<std::mutex> hold(testAliases.lock);
  TestAlias& a = testAliases.lists.emplace_back();
  a.text = name;
  a.name = a.text.c_str();
  a.head = a.alias;
  a.count = 1;
  std::memcpy(a.alias, &a.name, sizeof(a.name));
  return reinterpret_cast<const SoundAliasList*>(&a);
}

bool SND_GetFirstAliasDistances(const SoundAliasList* list, SoundAliasDistances* out) {
  if (!list || !out) return false;
  std::lock_guard<std::mutex> hold(testAliases.lock);
  for (const TestAlias& a : testAliases.lists) {
    if (reinterpret_cast<const SoundAliasList*>(&a) != list) continue;
    *out = a.first;
    return true;
  }
  return false;
}

void SND_StandInSetAliasDistances(const SoundAliasList* list, uint32_t flags, float minDistance, float maxDistance) {
  std::lock_guard<std::mutex> hold(testAliases.lock);
  for (TestAlias& a : testAliases.lists)
    if (reinterpret_cast<const SoundAliasList*>(&a) == list) a.first = {flags, minDistance, maxDistance};
}

void SND_StandInClearAliases() {
  std::lock_guard<std::mutex> hold(testAliases.lock);
  testAliases.lists.clear();
  testAliases.subtitles.clear();
}

std::vector<const SoundAliasList*> SND_StandInSubtitles() {
  std::lock_guard<std::mutex> hold(testAliases.lock);
  return testAliases.subtitles;
}
bool SND_StopVoicesOfAliasList(const SoundAliasList*) { return false; }
void SND_AfterVoicesStopped() { CallLog_Record("SND_AfterVoicesStopped"); }
void SND_BeginAssetChange() { CallLog_Record("SND_BeginAssetChange"); }
void SND_EndAssetChange() { CallLog_Record("SND_EndAssetChange"); }

bool SND_StandInIsStarted() { return snd.started; }
void SND_StandInSetRestorePending(bool pending) { snd.restorePending = pending; }
float SND_StandInGetLevelVolume() { return snd.levelVolume; }
void SND_StandInReset() {
  snd = SoundState{false, false, 1.0f};
  SND_ClearCinematicSounds();
  g_doppler.store(nullptr);
  SND_ClearAmbientSlots();
}
