/*
 * Keeps a fixed table of named submixes, each holding one fading multiplier per volume group, and
 * hands the combined result to the groups through SND_SetVolModLevel. Adding a submix takes or
 * reuses a slot and sets fade targets; clearing it only turns those targets back to 1. The update
 * does the actual movement, multiplies the slots into each group's own value and frees a slot once
 * none of its groups is in use. A used slot owns one reference on its script string name, taken on
 * add or restore and dropped when the slot is freed or the table is initialised. Saving writes the
 * slots in use, and restoring rebuilds the table and hands out levels at once.
 */
#include "sound/frontend/snd_submix.h"

#include <atomic>

#include "core/error.h"
#include "core/memory/memfile.h"
#include "core/text/localize.h"
#include "script/scr_stringlist.h"
#include "sound/frontend/snd_records.h"
#include "sound/frontend/snd_requests.h"
#include "sound/snd_public.h"

namespace {

// While updated is false, lastUpdate means nothing; the next timed update then takes its own time
// as the base.
struct SubmixState {
  SndSubmixSlot slots[SND_MAX_SUBMIXES];
  uint32_t lastUpdate;
  bool updated;
};
SubmixState g_submix{};

// The resting record multiplies by 1, so it leaves its group unchanged and a new fade starts from
// full level.
constexpr SndSubmixGroup IDLE_GROUP{SND_SUBMIX_GROUP_IDLE, 0, 1.0f, 1.0f, 0.0f};

// Steps are per millisecond; a fade of 0 or -1 counts as 1 ms, which keeps the divisions finite.
float atLeastOne(int32_t ms) { return static_cast<float>(ms < 1 ? 1 : ms); }

// Forgets the name without releasing it, so a caller whose slot holds a reference must release
// that first.
void resetSlot(SndSubmixSlot& s) {
  s.name = 0;
  s.state = SND_SUBMIX_FREE;
  for (SndSubmixGroup& g : s.groups) g = IDLE_GROUP;
  s.blendCurrent = 1.0f;
  s.blendTarget = 1.0f;
  s.blendStep = 0.0f;
  s.sticky = 0;
}

// Drops the slot's reference on its name: the count is the low 16 bits of
// the record's word, changed atomically because other threads intern too.
void releaseName(uint32_t name) {
  // After the script strings shut down there is nothing left to release.
  if (!name || !ScrString_IsInitialized() || !ScrString_IsLive(name)) return;
  ScrStringRecord* record = ScrString_GetRecord(name);
  if (!record) return;
  // fetch_sub returns the old word, so before - 1 is what this call left behind. Only the caller
  // that brings the low 16 bits to zero frees the string: 0x00050001 becomes 0x00050000 and is
  // freed despite the high bits.
  const uint32_t before = std::atomic_ref<uint32_t>(record->refWord).fetch_sub(1, std::memory_order_acq_rel);
  if (((before - 1) & 0xFFFFu) == 0) ScrString_Free(name, record);
}

void freeSlot(SndSubmixSlot& s) {
  // Must come before the reset, which wipes the name.
  releaseName(s.name);
  resetSlot(s);
}

// Slots still fading out match too, so adding the same name again picks up its old slot instead of
// a second one.
SndSubmixSlot* findInUse(uint32_t name) {
  if (!name) return nullptr;
  for (SndSubmixSlot& s : g_submix.slots)
    if (s.state != SND_SUBMIX_FREE && s.name == name) return &s;
  return nullptr;
}

SndSubmixSlot* findActive(uint32_t name) {
  SndSubmixSlot* s = findInUse(name);
  return s && s->state == SND_SUBMIX_ACTIVE ? s : nullptr;
}

// Capped to the size of the per-slot and per-update arrays.
int32_t groupCount() {
  const int32_t n = SND_GetVolModCount();
  return n < SND_MAX_VOLMOD_GROUPS ? n : SND_MAX_VOLMOD_GROUPS;
}

void applyToGroup(SndSubmixSlot& s, int32_t g, float level, float scale, int32_t fadeOutMs, int32_t fadeMs) {
  if (g < 0 || g >= groupCount()) return;
  const VolModGroup* group = SND_GetVolModGroup(g);
  // Only groups of the first mix category take submix levels.
  if (!group || group->mixCategory != 0) return;
  SndSubmixGroup& r = s.groups[g];
  r.state = SND_SUBMIX_GROUP_SET;
  r.fadeOutMs = fadeOutMs;
  const float t = level * scale;
  // Written so that a negative or not-a-number product becomes 0.
  r.target = t > 0.0f ? t : 0.0f;
  // The fade starts from the present level, so a repeated add does not jump. From 1.0, a level of
  // 0.5 at scale 0.5 over 500 ms gives target 0.25 and step -0.0015.
  r.step = (r.target - r.current) / atLeastOne(fadeMs);
}

void clearSlot(SndSubmixSlot& s, int32_t fadeMs) {
  // A slot already clearing is left alone, so a second clear does not restart its fade; a sticky
  // slot ignores clears until the flag is taken off.
  if (s.state != SND_SUBMIX_ACTIVE || s.sticky) return;
  s.state = SND_SUBMIX_CLEARING;
  for (SndSubmixGroup& r : s.groups) {
    if (r.state != SND_SUBMIX_GROUP_SET) continue;
    r.state = SND_SUBMIX_GROUP_RETURNING;
    r.target = 1.0f;
    // A fadeMs of -1 picks the fade-out time each group remembered when it was set.
    r.step = (1.0f - r.current) / atLeastOne(fadeMs == -1 ? r.fadeOutMs : fadeMs);
  }
}

// Moves value by step x dt, stopping at target; answers whether it is there.
bool moveTowards(float* value, float target, float* step, int32_t dt) {
  if (*value == target) {
    *step = 0.0f;
    return true;
  }
  *value += *step * static_cast<float>(dt);
  // A zero step away from the target jumps straight there, so no value can get stuck. Overshoot is
  // cut: 0.5 moving to 1 by 0.01 per ms over 100 ms reaches 1.5 and is set to 1.
  if (*step == 0.0f || (*step > 0.0f && *value >= target) || (*step < 0.0f && *value <= target)) {
    *value = target;
    *step = 0.0f;
    return true;
  }
  return false;
}

}  // namespace

const SoundSubmix* SND_FindSubmix(const char* name) {
  if (!name || !name[0]) return nullptr;
  const SndClientGameHooks& h = SND_GetClientGameHooks();
  return h.findSubmix ? h.findSubmix(name) : nullptr;
}

void SND_InitSubmixes() {
  for (SndSubmixSlot& s : g_submix.slots) {
    if (s.state != SND_SUBMIX_FREE) releaseName(s.name);
    resetSlot(s);
  }
  g_submix.updated = false;
  g_submix.lastUpdate = 0;
}

void SND_ResetSubmixesForRestore(uint32_t now) {
  SND_InitSubmixes();
  // Unlike a plain init, this starts the clock at now, so the next timed update counts from here.
  g_submix.updated = true;
  g_submix.lastUpdate = now;
}

// Levels are applied in order, each overwriting the one before: the asset's all-groups entries,
// its single-group entries, then the caller's pairs. A fadeMs of -1 selects the asset's own
// fade-in times.
void SND_AddSubmix(uint32_t name, int32_t fadeMs, float scale, int32_t pairCount, const int32_t* groups,
                   const float* levels) {
  SND_NoteCall("SND_AddSubmix", "%u %d %g %d %d %g", name, fadeMs, scale, pairCount,
               groups && pairCount > 0 ? groups[0] : -1, levels && pairCount > 0 ? levels[0] : 0.0f);
  if (!name || !ScrString_IsLive(name)) return;
  const SoundSubmix* asset = SND_FindSubmix(ScrString_GetText(name));
  if (pairCount < 0 || !groups || !levels) pairCount = 0;
  // An explicit fadeMs passes even with no asset and no pairs; a new slot taken that way has no
  // group in use and is freed by the next update.
  if (!asset && pairCount == 0 && fadeMs == -1) return;
  SndSubmixSlot* s = findInUse(name);
  if (!s) {
    for (SndSubmixSlot& free : g_submix.slots) {
      if (free.state != SND_SUBMIX_FREE) continue;
      s = &free;
      break;
    }
    // Every slot in use: the submix is dropped.
    if (!s) return;
    resetSlot(*s);
    s->name = name;
    // Taken only with a new slot, so repeated adds still match the single release in freeSlot.
    ScrString_AddRef(name);
    s->sticky = 0;
  }
  // This also revives a slot that was clearing; groups this call does not set again carry on
  // returning to 1.
  s->state = SND_SUBMIX_ACTIVE;
  if (asset && asset->entries) {
    // Two passes let a single-group entry win wherever it stands in the asset: all groups at 0.5
    // and group 3 at 0.8 leaves group 3 at 0.8.
    for (uint32_t i = 0; i < asset->entryCount; ++i) {
      const SoundSubmixEntry& e = asset->entries[i];
      if (e.group != SND_SUBMIX_ALL_GROUPS) continue;
      const int32_t f = fadeMs == -1 ? e.fadeInMs : fadeMs;
      for (int32_t g = 0; g < groupCount(); ++g) applyToGroup(*s, g, e.level, scale, e.fadeOutMs, f);
    }
    for (uint32_t i = 0; i < asset->entryCount; ++i) {
      const SoundSubmixEntry& e = asset->entries[i];
      if (e.group == SND_SUBMIX_ALL_GROUPS) continue;
      applyToGroup(*s, e.group, e.level, scale, e.fadeOutMs, fadeMs == -1 ? e.fadeInMs : fadeMs);
    }
  }
  bool allDone = false;
  for (int32_t i = 0; i < pairCount; ++i) {
    if (groups[i] == SND_SUBMIX_PAIR_ALL_GROUPS) {
      // Only the first all-groups pair counts. It overwrites single-group pairs listed before it,
      // while later ones overwrite it.
      if (allDone) continue;
      allDone = true;
      for (int32_t g = 0; g < groupCount(); ++g) applyToGroup(*s, g, levels[i], scale, fadeMs, fadeMs);
      continue;
    }
    applyToGroup(*s, groups[i], levels[i], scale, fadeMs, fadeMs);
  }
}

void SND_ClearSubmix(uint32_t name, int32_t fadeMs) {
  SND_NoteCall("SND_ClearSubmix", "%u %d", name, fadeMs);
  if (SndSubmixSlot* s = findInUse(name)) clearSlot(*s, fadeMs);
}

void SND_ClearAllSubmixes(int32_t fadeMs) {
  SND_NoteCall("SND_ClearAllSubmixes", "%d", fadeMs);
  for (SndSubmixSlot& s : g_submix.slots)
    if (s.state != SND_SUBMIX_FREE) clearSlot(s, fadeMs);
}

void SND_BlendSubmix(uint32_t name, float blend, int32_t ms) {
  SND_NoteCall("SND_BlendSubmix", "%u %g %d", name, blend, ms);
  SndSubmixSlot* s = findActive(name);
  // A blend that is not a number would reach every group it holds.
  if (!s || !(blend == blend)) return;
  s->blendTarget = blend < 0.0f ? 0.0f : (blend > 1.0f ? 1.0f : blend);
  // The blend fades separately from the group levels, so neither disturbs the other's progress.
  s->blendStep = (s->blendTarget - s->blendCurrent) / atLeastOne(ms);
}

void SND_SetSubmixSticky(uint32_t name, bool sticky) {
  SND_NoteCall("SND_SetSubmixSticky", "%u %d", name, sticky ? 1 : 0);
  if (SndSubmixSlot* s = findActive(name)) s->sticky = sticky ? 1 : 0;
}

void SND_UpdateSubmixes(int32_t dt, bool force) {
  const int32_t n = groupCount();
  float level[SND_MAX_VOLMOD_GROUPS];
  bool changed[SND_MAX_VOLMOD_GROUPS];
  for (int32_t g = 0; g < n; ++g) {
    const VolModGroup* group = SND_GetVolModGroup(g);
    // Each update starts again from the group's own value, so slot factors never pile up from one
    // update to the next.
    level[g] = group ? group->value : 1.0f;
    changed[g] = false;
  }
  for (SndSubmixSlot& s : g_submix.slots) {
    if (s.state == SND_SUBMIX_FREE) continue;
    moveTowards(&s.blendCurrent, s.blendTarget, &s.blendStep, dt);
    bool anyInUse = false;
    // Runs over the whole array, not just n, so a record beyond the current group count can still
    // finish and let its slot go.
    for (int32_t g = 0; g < SND_MAX_VOLMOD_GROUPS; ++g) {
      SndSubmixGroup& r = s.groups[g];
      if (r.state == SND_SUBMIX_GROUP_IDLE) continue;
      const bool stopped = moveTowards(&r.current, r.target, &r.step, dt);
      if (r.state == SND_SUBMIX_GROUP_RETURNING && stopped) {
        r = IDLE_GROUP;
        // The group's last handed level still holds this record's share:
        // it is handed its level without it once more.
        if (g < n) changed[g] = true;
        continue;
      }
      anyInUse = true;
      if (g < n) {
        // The blend pulls the multiplier towards 1: a current of 0.4 at blend 0.5 gives 0.7. Slots
        // on the same group multiply together.
        level[g] *= 1.0f - (1.0f - r.current) * s.blendCurrent;
        changed[g] = true;
      }
    }
    // A clearing slot therefore lives until its last group is back at 1.
    if (!anyInUse) freeSlot(s);
  }
  for (int32_t g = 0; g < n; ++g)
    if (changed[g] || force) SND_SetVolModLevel(g, level[g], SND_SUBMIX_LEVEL_FADE_MS);
}

void SND_UpdateSubmixesTimed(uint32_t now, bool force) {
  if (!g_submix.updated) {
    g_submix.updated = true;
    g_submix.lastUpdate = now;
  }
  // Unsigned subtraction survives a wrap of the clock: 5 minus 0xFFFFFFFB is 10.
  const uint32_t dt = now - g_submix.lastUpdate;
  // Returning before lastUpdate moves lets short frames add up instead of losing their time.
  if (dt < SND_SUBMIX_UPDATE_MS && !force) return;
  g_submix.lastUpdate = now;
  SND_UpdateSubmixes(static_cast<int32_t>(dt), force);
}

const SndSubmixSlot* SND_GetSubmixSlot(int32_t index) {
  return index >= 0 && index < SND_MAX_SUBMIXES ? &g_submix.slots[index] : nullptr;
}

// ===========================================================================
// Save and restore
// ===========================================================================

static_assert(sizeof(SndSubmixGroup) == 20, "the save keeps each group record as it stands");

void SND_SaveSubmixes(MemFile* file) {
  uint32_t inUse = 0;
  for (const SndSubmixSlot& s : g_submix.slots) inUse += s.state != SND_SUBMIX_FREE;
  MemFile_WriteData(file, 4, &inUse);
  const uint32_t groups = static_cast<uint32_t>(SND_GetVolModCount());
  for (SndSubmixSlot& s : g_submix.slots) {
    if (s.state == SND_SUBMIX_FREE) continue;
    // A name no longer live is written as an empty string, which keeps the record layout intact;
    // the restore reads such a record and drops it.
    MemFile_WriteString(file, ScrString_IsLive(s.name) ? ScrString_GetText(s.name) : "");
    MemFile_WriteData(file, 4, &s.state);
    MemFile_WriteData(file, 4, &s.blendCurrent);
    MemFile_WriteData(file, 4, &s.blendTarget);
    MemFile_WriteData(file, 4, &s.blendStep);
    MemFile_WriteData(file, 4, &s.sticky);
    MemFile_WriteData(file, 4, &groups);
    for (uint32_t g = 0; g < groups; ++g) {
      SndSubmixGroup& r = s.groups[g];
      if (r.state == SND_SUBMIX_GROUP_IDLE) r = SndSubmixGroup{};
      MemFile_WriteData(file, static_cast<int32_t>(sizeof(r)), &r);
      // Puts the resting levels of 1 back after the write, since a later fade on this live slot
      // starts from current.
      if (r.state == SND_SUBMIX_GROUP_IDLE) r = IDLE_GROUP;
    }
  }
}

void SND_RestoreSubmixes(MemFile* file) {
  for (SndSubmixSlot& s : g_submix.slots)
    if (s.state != SND_SUBMIX_FREE) freeSlot(s);
  uint32_t count = 0;
  MemFile_ReadData(file, 4, &count);
  // next grows at most once per record, so this limit also keeps it inside the table.
  if (count > SND_MAX_SUBMIXES) Sys_Error("%s", Loc_SafeGetLocalizedString("GAME_ERR_SAVEGAME_BAD"));
  uint32_t next = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const char* name = MemFile_ReadString(file);
    const ScrString interned = name && name[0] ? ScrString_Intern(name, 0) : 0;
    SndSubmixSlot read{};
    // Groups beyond the saved count keep these resting values.
    resetSlot(read);
    uint32_t groups = 0;
    MemFile_ReadData(file, 4, &read.state);
    MemFile_ReadData(file, 4, &read.blendCurrent);
    MemFile_ReadData(file, 4, &read.blendTarget);
    MemFile_ReadData(file, 4, &read.blendStep);
    MemFile_ReadData(file, 4, &read.sticky);
    MemFile_ReadData(file, 4, &groups);
    if (groups > SND_MAX_VOLMOD_GROUPS) Sys_Error("%s", Loc_SafeGetLocalizedString("GAME_ERR_SAVEGAME_BAD"));
    for (uint32_t g = 0; g < groups; ++g) {
      SndSubmixGroup& r = read.groups[g];
      MemFile_ReadData(file, static_cast<int32_t>(sizeof(r)), &r);
      if (r.state == SND_SUBMIX_GROUP_IDLE || r.state > SND_SUBMIX_GROUP_RETURNING) r = IDLE_GROUP;
    }
    if (!interned || read.state == SND_SUBMIX_FREE || read.state > SND_SUBMIX_CLEARING) {
      // Nothing a slot could hold: the record is consumed and dropped.
      releaseName(interned);
      continue;
    }
    read.name = interned;
    read.sticky = read.sticky ? 1 : 0;
    // The slot takes over the interned reference here. Dropped records leave no gaps, as next
    // moves only for kept ones.
    g_submix.slots[next++] = read;
  }
  // A time step of 0 advances no running fade, while force hands every group its level, including
  // those no restored slot touches.
  SND_UpdateSubmixes(0, true);
}
