// Test support for the callers of the sound system: a recorder of the picks
// and plays they ask for (installed as the sound system's request hooks, so
// nothing plays), alias lists made by name without a zone, and the bus and
// volume-mod tables loaded from a list of names.
//
// Recorded calls go to SND_StandInRecorder() (which records only while a
// test enabled it): the pick entries as "list id", SND_PickSoundAliasByName
// as "name id", and each play entry with the request it built:
//   SND_PlaySoundAliasWithParams  alias volume pitch entity x y z offset saveFlags
//   SND_PlaySoundAliasAtOrigin    alias entity x y z offset saveFlags updateFlags protectTime
//   SND_PlaySoundAliasAsMaster    alias entity x y z offset saveFlags protectTime
//   SND_PlaySoundAliasWithOffset  alias entity x y z offset saveFlags hundredths
//   SND_PlayBlendedSoundAlias     alias alias2 lerp volume pitch entity x y z offset saveFlags
//   SND_PlayLocalSoundAlias       alias entity x y z saveFlags
#pragma once

#include <cstdint>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "core/text/com_string.h"
#include "sound/frontend/snd_requests.h"
#include "sound/snd_public.h"
#include "sound/snd_standin.h"

namespace snd_test {

struct RequestState {
  std::mutex lock;
  bool record = false;
  bool pickFirst = false;
  int32_t nextVoice = SND_NO_VOICE;
};
inline RequestState& requests() {
  static RequestState s;
  return s;
}

inline const SoundAlias* firstAlias(const SoundAliasList* list) {
  return list && list->count && list->head ? list->head : nullptr;
}

inline const SoundAlias* hookPick(const char* entry, const SoundAliasList* list, int32_t id) {
  SND_StandInRecorder().record(entry, "%p %d", static_cast<const void*>(list), id);
  std::lock_guard<std::mutex> hold(requests().lock);
  return requests().pickFirst ? firstAlias(list) : nullptr;
}

inline const SoundAlias* hookPickByName(const char* name, int32_t id) {
  SND_StandInRecorder().record("SND_PickSoundAliasByName", "%s %d", name ? name : "", id);
  return nullptr;
}

inline int32_t hookPlay(const char* entry, const SndPlayRequest* r) {
  const void* a = r->alias;
  const double x = r->origin[0], y = r->origin[1], z = r->origin[2];
  StandInRecorder& rec = SND_StandInRecorder();
  if (!std::strcmp(entry, "SND_PlaySoundAliasWithParams"))
    rec.record(entry, "%p %g %g %d %g %g %g %u %u", a, r->volumeScale, r->pitchScale, r->entityNum, x, y, z,
               r->startOffsetMs, r->saveFlags);
  else if (!std::strcmp(entry, "SND_PlaySoundAliasAtOrigin"))
    rec.record(entry, "%p %d %g %g %g %u %u %u %d", a, r->entityNum, x, y, z, r->startOffsetMs, r->saveFlags,
               r->updateFlags, r->protectTime);
  else if (!std::strcmp(entry, "SND_PlaySoundAliasAsMaster"))
    rec.record(entry, "%p %d %g %g %g %u %u %d", a, r->entityNum, x, y, z, r->startOffsetMs, r->saveFlags,
               r->protectTime);
  else if (!std::strcmp(entry, "SND_PlaySoundAliasWithOffset"))
    rec.record(entry, "%p %d %g %g %g %u %u %d", a, r->entityNum, x, y, z, r->startOffsetMs, r->saveFlags,
               r->startOffsetHundredths);
  else if (!std::strcmp(entry, "SND_PlayBlendedSoundAlias"))
    rec.record(entry, "%p %p %g %g %g %d %g %g %g %u %u", a, static_cast<const void*>(r->alias2), r->lerp,
               r->volumeScale, r->pitchScale, r->entityNum, x, y, z, r->startOffsetMs, r->saveFlags);
  else
    rec.record(entry, "%p %d %g %g %g %u", a, r->entityNum, x, y, z, r->saveFlags);
  // A test may hand one voice to the next located play of an alias.
  const bool located = !std::strcmp(entry, "SND_PlaySoundAliasAtOrigin") || !std::strcmp(entry, "SND_PlaySoundAliasAsMaster");
  if (!r->alias || !located) return SND_NO_VOICE;
  std::lock_guard<std::mutex> hold(requests().lock);
  const int32_t voice = requests().nextVoice;
  requests().nextVoice = SND_NO_VOICE;
  return voice;
}

inline bool hookCanBlend(const SoundAlias*, const SoundAlias*, bool) { return false; }

inline const SndRequestHooks HOOKS{hookPick, hookPickByName, hookPlay, hookCanBlend};

// The hooks stay installed while anything asks for them.
inline void refreshHooks() {
  bool on;
  {
    std::lock_guard<std::mutex> hold(requests().lock);
    on = requests().record || requests().pickFirst || requests().nextVoice != SND_NO_VOICE;
  }
  SND_SetRequestHooks(on ? &HOOKS : nullptr);
}

// ---- alias lists by name ----

struct TestList {
  std::string name;
  SoundAliasList list;
  SoundAlias alias;
};
struct TestLists {
  std::mutex lock;
  std::deque<TestList> lists;
  SndAliasListSource previous{nullptr};
  bool installed = false;
};
inline TestLists& lists() {
  static TestLists s;
  return s;
}

inline SoundAliasList* findTestList(const char* name, uint32_t flags, bool* isDefault) {
  if (isDefault) *isDefault = false;
  TestLists& t = lists();
  SndAliasListSource previous;
  {
    std::lock_guard<std::mutex> hold(t.lock);
    for (TestList& l : t.lists)
      if (name && I_stricmp(l.name.c_str(), name) == 0) return &l.list;
    previous = t.previous;
  }
  return previous.find ? previous.find(name, flags, isDefault) : nullptr;
}
inline const SndAliasListSource SOURCE{findTestList};

}  // namespace snd_test

// Records every pick and play the callers ask for (and plays nothing).
inline void SndTest_RecordRequests(bool on) {
  {
    std::lock_guard<std::mutex> hold(snd_test::requests().lock);
    snd_test::requests().record = on;
  }
  snd_test::refreshHooks();
}
// Picks of a list answer its first alias (off: they find none).
inline void SndTest_SetPickFirstAlias(bool on) {
  {
    std::lock_guard<std::mutex> hold(snd_test::requests().lock);
    snd_test::requests().pickFirst = on;
  }
  snd_test::refreshHooks();
}
// The next SND_PlaySoundAliasAtOrigin or SND_PlaySoundAliasAsMaster of a
// non-null alias answers this voice (once; SND_NO_VOICE: none).
inline void SndTest_SetNextVoice(int32_t voice) {
  {
    std::lock_guard<std::mutex> hold(snd_test::requests().lock);
    snd_test::requests().nextVoice = voice;
  }
  snd_test::refreshHooks();
}

// A list of one alias named as the list, found by SND_FindAliasList and
// the other lookups until SndTest_ClearAliasLists. The alias always passes
// the chance gate and names no sound (so a real play refuses it).
inline const SoundAliasList* SndTest_AddAliasList(const char* name) {
  snd_test::TestLists& t = snd_test::lists();
  std::lock_guard<std::mutex> hold(t.lock);
  if (!t.installed) {
    const SndAliasListSource* now = SND_GetAliasListSource();
    t.previous = now ? *now : SndAliasListSource{nullptr};
    SND_SetAliasListSource(&snd_test::SOURCE);
    t.installed = true;
  }
  snd_test::TestList& l = t.lists.emplace_back();
  l.name = name;
  std::memset(&l.list, 0, sizeof(l.list));
  std::memset(&l.alias, 0, sizeof(l.alias));
  l.list.aliasName = l.name.c_str();
  l.list.head = &l.alias;
  l.list.count = 1;
  l.alias.aliasName = l.name.c_str();
  l.alias.playbackPercentage = 100;
  l.alias.probability = 1.0f;
  l.alias.volMin = l.alias.volMax = 1.0f;
  l.alias.pitchMin = l.alias.pitchMax = 1.0f;
  l.alias.poly = SND_POLY_UNLIMITED;
  return &l.list;
}
// The flags and distances of a test list's alias.
inline void SndTest_SetAliasDistances(const SoundAliasList* list, uint32_t flags, float minDistance,
                                      float maxDistance) {
  snd_test::TestLists& t = snd_test::lists();
  std::lock_guard<std::mutex> hold(t.lock);
  for (snd_test::TestList& l : t.lists) {
    if (&l.list != list) continue;
    l.alias.flags = flags;
    l.alias.distMin = minDistance;
    l.alias.distMax = maxDistance;
  }
}
inline void SndTest_ClearAliasLists() {
  snd_test::TestLists& t = snd_test::lists();
  std::lock_guard<std::mutex> hold(t.lock);
  if (t.installed) {
    // The source the lists were put in front of comes back.
    static SndAliasListSource restored;
    restored = t.previous;
    SND_SetAliasListSource(restored.find ? &restored : nullptr);
  }
  t.installed = false;
  t.previous = SndAliasListSource{nullptr};
  t.lists.clear();
}

// The volume-mod groups (level 1) and DSP buses (unlimited), by index in
// these lists; empty lists leave the tables empty.
inline void SndTest_SetMixNames(const std::vector<std::string>& volMods, const std::vector<std::string>& buses) {
  std::string busText = "name,limit,policy\n";
  for (const std::string& b : buses) busText += b + ",,\n";
  std::string groupText;
  for (const std::string& g : volMods) groupText += g + ",1,1,0\n";
  SND_LoadDspBusTable(buses.empty() ? "" : busText.c_str(), "test");
  SND_LoadVolModGroupTable(groupText.c_str(), "test");
}
