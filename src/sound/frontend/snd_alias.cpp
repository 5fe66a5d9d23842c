// Sound alias lists and alias selection.
//
// The play history keeps, per caller id, the last choice of each alias
// range the caller picked from: 128 records of 8 entries, found through an
// index of 5056 record numbers by id. A record reached through the index
// counts only while its key is the id, so a record taken over by another id
// leaves the old index entry pointing at a record that is no longer its. An
// entry's `current` and `bag` point into the range whose first alias is the
// entry's `list`; since a zone may have been replaced at the same address
// since, every pointer is checked to lie inside the range it is used with
// before it is read.
#include "sound/frontend/snd_alias.h"

#include <atomic>
#include <cstdint>
#include <cstring>

#include "core/error.h"
#include "core/hook_records.h"
#include "core/memory/memfile.h"
#include "core/text/localize.h"
#include "core/print.h"
#include "sound/frontend/snd_context.h"
#include "sound/frontend/snd_requests.h"
#include "sound/snd_public.h"

namespace {

// The per-entity sound contexts: the client game is asked at most every
// SND_CONTEXT_REFRESH_MS per entity.
constexpr int32_t CONTEXT_CACHE_RECORDS = 64;
constexpr uint32_t CONTEXT_REFRESH_MS = 250;
// One past the last record number, so the test slot < CONTEXT_CACHE_RECORDS turns it away without
// a separate check for "none".
constexpr uint16_t CONTEXT_INDEX_NONE = CONTEXT_CACHE_RECORDS;
static_assert(CONTEXT_CACHE_RECORDS <= 0xFFFF);

struct ContextCacheRecord {
  int32_t entity;  // SND_ID_NONE: free
  uint32_t lastUse;
  // Sound time up to which `context` may be reused; 0 means ask again at the next use, whatever
  // the clock says.
  uint32_t expiry;
  const SndContext* context;
};

// Lists whose oversized shuffle bag was reported (each once; when all are
// taken the warning comes again).
constexpr int32_t BAG_WARNINGS = 32;

struct AliasState {
  // historyLastUsed below repeats the lastUsed of these records, so a write to one must be paired
  // with a write to the other, or oldestRecord evicts the wrong record.
  SndPlayHistory history[SND_HISTORY_RECORDS];
  // Each record's lastUsed again, side by side: the search for the oldest
  // record reads these rather than stride through the records.
  uint32_t historyLastUsed[SND_HISTORY_RECORDS];
  uint16_t historyIndex[SND_HISTORY_INDEX_SIZE];
  ContextCacheRecord contexts[CONTEXT_CACHE_RECORDS];
  uint16_t contextIndex[SND_HISTORY_INDEX_SIZE];
  const SndContext* activeContext;
  const SoundAlias* bagWarned[BAG_WARNINGS];
  int32_t bagWarnedNext;
  // The clock of this module, set from outside by SND_SetSoundTime. Ages are taken as wrapping
  // differences to it, so the counter may run over.
  uint32_t soundTime;
};
AliasState g_alias;

// Installed from other threads (the database's start-up, tests); read by
// the main thread.
std::atomic<const SndAliasListSource*> g_source{nullptr};
std::atomic<const SndRequestHooks*> g_requests{nullptr};
// Persists for the whole process.
std::atomic<uint32_t> g_seed{0};

// Callers load the pointer once into a local and test and call through that copy, so a change of
// hooks in between cannot turn a tested pointer into null.
const SndRequestHooks* requests() { return g_requests.load(std::memory_order_acquire); }

SoundAliasList* findList(const char* name, uint32_t flags, bool* isDefault) {
  *isDefault = false;
  // Pairs with the release store of the setter: the contents of the record written before it was
  // installed are visible here.
  const SndAliasListSource* source = g_source.load(std::memory_order_acquire);
  if (!name || !source || !source->find) return nullptr;
  return source->find(name, flags, isDefault);
}

bool usable(const SoundAliasList* list) { return list && list->head && list->count > 0; }

const SoundAliasList* usableOrNull(SoundAliasList* list, bool isDefault) {
  // A default list stands in for a name that was not found, so it counts as no list here;
  // SND_FindAliasListAllowDefault is the lookup that accepts one.
  return list && !isDefault && usable(list) ? list : nullptr;
}

// ---- the play history ----

void clearEntry(SndPlayHistoryEntry& e, uint32_t now) {
  // A null list marks the entry as free, which is what historyEntry looks for before it evicts
  // anything.
  e.list = nullptr;
  e.lastUsed = now;
  e.current = nullptr;
  for (const SoundAlias*& a : e.bag) a = nullptr;
}

// The oldest of a table by last use: the smallest signed distance to now,
// the first on ties.
template <typename T, typename LastUse>
int32_t oldest(T* records, int32_t count, uint32_t now, LastUse lastUse) {
  int32_t best = 0;
  // The subtraction wraps and is then read as signed, so the order survives a clock overflow: with
  // now 0x10 and a last use of 0xFFFFFFF0 the distance is -32, that is 32 ms ago. A time ahead of
  // now comes out positive and counts as the youngest.
  int32_t bestAge = static_cast<int32_t>(lastUse(records[0]) - now);
  for (int32_t i = 1; i < count; ++i) {
    const int32_t age = static_cast<int32_t>(lastUse(records[i]) - now);
    if (age < bestAge) {
      best = i;
      bestAge = age;
    }
  }
  return best;
}

// The oldest of the history records by their side-by-side last-use times,
// as oldest() answers: the smallest distance found first, then its first
// record (two plain passes the compiler can do several at a time).
int32_t oldestRecord(const uint32_t* lastUsed, uint32_t now) {
  int32_t smallest = INT32_MAX;
  for (int32_t i = 0; i < SND_HISTORY_RECORDS; ++i) {
    const int32_t age = static_cast<int32_t>(lastUsed[i] - now);
    smallest = age < smallest ? age : smallest;
  }
  for (int32_t i = 0; i < SND_HISTORY_RECORDS; ++i)
    if (static_cast<int32_t>(lastUsed[i] - now) == smallest) return i;
  // Not reached in practice: the smallest distance was taken from this same array with the same
  // now, so the second pass finds it.
  return 0;
}

// The history entry of (id, range), made when missing; null for an id the
// index does not cover.
SndPlayHistoryEntry* historyEntry(int32_t id, const SoundAlias* range) {
  if (id < 0 || id >= SND_HISTORY_INDEX_SIZE) return nullptr;
  const uint32_t now = g_alias.soundTime;
  uint16_t& slot = g_alias.historyIndex[id];
  SndPlayHistory* record = nullptr;
  // Both tests are needed. If id 7 held record 3 and id 9 then took it over, the index still says
  // 3 for id 7, but the key is 9; id 7 therefore gets a record of its own and starts with an empty
  // history.
  if (slot < SND_HISTORY_RECORDS && g_alias.history[slot].key == static_cast<uint32_t>(id)) {
    record = &g_alias.history[slot];
    record->lastUsed = now;
    g_alias.historyLastUsed[slot] = now;
  } else {
    const int32_t r = oldestRecord(g_alias.historyLastUsed, now);
    record = &g_alias.history[r];
    record->key = static_cast<uint32_t>(id);
    record->lastUsed = now;
    g_alias.historyLastUsed[r] = now;
    // The record may have belonged to another id, whose picks must not carry over to this one.
    for (SndPlayHistoryEntry& e : record->entries) clearEntry(e, now);
    // `slot` is a reference into the index, so this assignment is what makes the record findable
    // at the next request.
    slot = static_cast<uint16_t>(r);
  }
  // Entries are matched by the address of the first alias of the range, so two sub-lists of one
  // alias list keep separate histories.
  for (SndPlayHistoryEntry& e : record->entries)
    if (e.list == range) return &e;
  SndPlayHistoryEntry* taken = nullptr;
  for (SndPlayHistoryEntry& e : record->entries) {
    if (!e.list) {
      taken = &e;
      break;
    }
  }
  if (!taken)
    taken = &record->entries[oldest(record->entries, SND_HISTORY_ENTRIES, now,
                                    [](const SndPlayHistoryEntry& e) { return e.lastUsed; })];
  // Clearing nulls the list too, so the range has to be set afterwards. With `current` null, the
  // first pick from the new entry starts a fresh round.
  clearEntry(*taken, now);
  taken->list = range;
  return taken;
}

// The end is exclusive. Only addresses are compared and nothing is read through `a`, which is why
// it can be used on a pointer whose target may be gone.
bool inRange(const SoundAlias* a, const SoundAlias* range, int32_t n) { return a && a >= range && a < range + n; }

// Drops what of the entry does not lie inside the range now.
void checkEntry(SndPlayHistoryEntry& e, const SoundAlias* range, int32_t n, int32_t bagSize) {
  // A null `current` is the sign for "no last pick", so a stale pointer simply makes the next
  // choice begin anew.
  if (e.current && !inRange(e.current, range, n)) e.current = nullptr;
  for (int32_t i = 0; i < bagSize; ++i) {
    // An empty slot among the first bagSize counts as a misfit as well, for instance when the
    // range has grown since the bag was filled.
    if (e.bag[i] && inRange(e.bag[i], range, n)) continue;
    // A bag that no longer fits the range starts a new round.
    e.current = nullptr;
    break;
  }
}

// ---- the choices ----

SoundAlias* mutableAlias(const SoundAlias* a) { return const_cast<SoundAlias*>(a); }

const SoundAlias* weightedPick(const SoundAlias* range, int32_t n) {
  // A weighted draw in one pass: alias i displaces the choice so far with the chance weight /
  // total of the weights up to and including its own, which leaves each alias with its share of
  // the final total. pickSequence lives in the alias itself, so the "last picked" mark is shared
  // by all ids.
  float total = range[0].probability;
  int32_t chosen = 0;
  int32_t latest = range[0].pickSequence;
  for (int32_t i = 1; i < n; ++i) {
    const float weight = range[i].probability;
    total += weight;
    const int32_t r = SND_Random();
    // r runs from 0 to 32767. With weights 1 and 3 the total is 4, and 3 * 32768 > r * 4 holds for
    // r below 24576, three quarters of the draws. The comparison is strict, so a weight of 0 does
    // not win even at r = 0.
    if (weight * 32768.0f > static_cast<float>(r) * total) chosen = i;
    if (range[i].pickSequence > latest) latest = range[i].pickSequence;
  }
  // The alias picked last time is picked again only among two.
  if (n >= 3 && range[chosen].pickSequence == latest) {
    // The draw is repeated without the aliases that carry the latest number. When all carry it, as
    // before any pick with equal numbers, the loop skips every one and the first choice stands;
    // the same happens when the others weigh 0.
    total = 0.0f;
    for (int32_t i = 0; i < n; ++i) {
      if (range[i].pickSequence == latest) continue;
      const float weight = range[i].probability;
      total += weight;
      const int32_t r = SND_Random();
      if (weight * 32768.0f > static_cast<float>(r) * total) chosen = i;
    }
  }
  // The winner becomes the only holder of the highest number. The addition is done unsigned
  // because overflow of a signed integer is undefined.
  mutableAlias(&range[chosen])->pickSequence = static_cast<int32_t>(static_cast<uint32_t>(latest) + 1u);
  return &range[chosen];
}

// The alias with the smallest sequence above `after` (any, without one);
// the first of equals.
const SoundAlias* nextInSequence(const SoundAlias* range, int32_t n, const SoundAlias* after) {
  // With sequences 10, 30, 20 the picks run 10, 20, 30 and then start over at 10, whatever the
  // order of the aliases in the list.
  const SoundAlias* best = nullptr;
  for (int32_t i = 0; i < n; ++i) {
    if (after && range[i].sequence <= after->sequence) continue;
    if (!best || range[i].sequence < best->sequence) best = &range[i];
  }
  // Past the highest sequence the search wraps to the smallest. Without `after` no alias is
  // skipped, so the recursion goes one level deep at most.
  if (!best && after) return nextInSequence(range, n, nullptr);
  return best;
}

void warnBag(const SoundAlias* range, int32_t n) {
  for (const SoundAlias* warned : g_alias.bagWarned)
    if (warned == range) return;
  // The table is used as a ring: when it is full the oldest entry is overwritten, and that range
  // may be reported again.
  g_alias.bagWarned[g_alias.bagWarnedNext] = range;
  g_alias.bagWarnedNext = (g_alias.bagWarnedNext + 1) % BAG_WARNINGS;
  Com_PrintWarning(CON_CHANNEL_DONT_FILTER,
                   "sound alias '%s' shuffles %d aliases; only the first %d take part in the shuffle\n",
                   range->aliasName ? range->aliasName : "", n, SND_SHUFFLE_BAG_SIZE);
}

void swapBag(SndPlayHistoryEntry& e, int32_t i, int32_t j) {
  const SoundAlias* t = e.bag[i];
  e.bag[i] = e.bag[j];
  e.bag[j] = t;
}

void fillBag(SndPlayHistoryEntry& e, const SoundAlias* range, int32_t m) {
  // Slots from m on are nulled, so the bag holds no pointers left over from an earlier round.
  for (int32_t i = 0; i < SND_SHUFFLE_BAG_SIZE; ++i) e.bag[i] = i < m ? &range[i] : nullptr;
  // m must be at least 1 for the remainder; pick() answers ranges of one alias itself, so here it
  // is 2 or more.
  for (int32_t i = 0; i < m; ++i) swapBag(e, i, SND_Random() % m);
  e.current = e.bag[0];
}

const SoundAlias* shufflePick(SndPlayHistoryEntry& e, const SoundAlias* range, int32_t n) {
  if (n > SND_SHUFFLE_BAG_SIZE) warnBag(range, n);
  // Only the first m aliases of a larger range go into the bag; the rest cannot be picked in this
  // mode.
  const int32_t m = n < SND_SHUFFLE_BAG_SIZE ? n : SND_SHUFFLE_BAG_SIZE;
  // Has to come before any use of the entry: it nulls `current` when the bag does not fit the
  // range, and the next test then fills a new bag.
  checkEntry(e, range, n, m);
  if (!e.current) {
    fillBag(e, range, m);
    return e.current;
  }
  // While the last pick is not at the end of the bag, the round goes on with the slot after it.
  if (e.bag[m - 1] != e.current) {
    for (int32_t i = 0; i < m - 1; ++i) {
      if (e.bag[i] != e.current) continue;
      e.current = e.bag[i + 1];
      return e.current;
    }
    // `current` lies in the range but in no slot of the bag. This request yields no alias, and the
    // null makes the next one fill a new bag.
    e.current = nullptr;
    return nullptr;
  }
  // The round is over: a new order whose first is not the one just played.
  if (m == 2) {
    // Two aliases just alternate. The general steps below would leave the order unchanged too, at
    // the cost of two random draws.
    e.current = e.bag[0];
    return e.current;
  }
  // The alias just played sits in slot m - 1, and the draw covers slots 0 to m - 2 only, so it
  // cannot come to the front. With A B C D and a draw of 2 the bag becomes C B A D, and C opens
  // the new round.
  swapBag(e, 0, SND_Random() % (m - 1));
  // Shuffles slots 1 to m - 1 among themselves; slot 0 is left out on both sides of the swap,
  // since its choice is already settled.
  for (int32_t i = 1; i < m; ++i) swapBag(e, i, 1 + SND_Random() % (m - 1));
  e.current = e.bag[0];
  return e.current;
}

const SoundAlias* pickFromRange(const SoundAlias* range, int32_t n, int32_t id) {
  const uint32_t now = g_alias.soundTime;
  // The first alias of the range decides the mode for all of it; the pickMode of the others is not
  // looked at.
  const uint8_t mode = range[0].pickMode;
  // Modes numbered above SND_PICK_SHUFFLE draw by weight and take up no history entry.
  if (mode > SND_PICK_SHUFFLE) return weightedPick(range, n);
  SndPlayHistoryEntry* e = historyEntry(id, range);
  if (!e) {
    // No history for the id: a fresh request every time.
    if (mode == SND_PICK_SEQUENTIAL) return nextInSequence(range, n, nullptr);
    if (mode == SND_PICK_SHUFFLE) {
      // An empty entry on the stack makes shufflePick fill a new bag, so the result is the first
      // of a random order and nothing is remembered.
      SndPlayHistoryEntry fresh{};
      return shufflePick(fresh, range, n);
    }
    return weightedPick(range, n);
  }
  // Leaves before the check below because shufflePick runs its own, with the real bag size.
  if (mode == SND_PICK_SHUFFLE) return shufflePick(*e, range, n);
  // A bag size of 0 restricts the check to `current`; the remaining modes do not use the bag.
  checkEntry(*e, range, n, 0);
  switch (mode) {
    case SND_PICK_HELD:
      // The time is renewed at each request, so the choice is held for as long as requests follow
      // one another within SND_HELD_PICK_MS, not for a fixed span from the first pick.
      if (e->current && now - e->lastUsed < SND_HELD_PICK_MS) {
        e->lastUsed = now;
        return e->current;
      }
      e->current = weightedPick(range, n);
      break;
    case SND_PICK_ONCE:
      // The choice stays until the entry is evicted or cleared, or until the alias no longer lies
      // in the range.
      if (!e->current) e->current = weightedPick(range, n);
      break;
    default:
      e->current = nextInSequence(range, n, e->current);
      break;
  }
  // Set only after the switch, because the held mode compares against the time of the previous
  // request.
  e->lastUsed = now;
  return e->current;
}

// ---- contexts ----

ContextCacheRecord* contextRecord(int32_t entity) {
  // Works like historyEntry: an index slot is believed only if the record it names still belongs
  // to the entity, otherwise the oldest record is taken over.
  if (entity < 0 || entity >= SND_HISTORY_INDEX_SIZE) return nullptr;
  const uint32_t now = g_alias.soundTime;
  uint16_t& slot = g_alias.contextIndex[entity];
  if (slot < CONTEXT_CACHE_RECORDS && g_alias.contexts[slot].entity == entity) {
    g_alias.contexts[slot].lastUse = now;
    return &g_alias.contexts[slot];
  }
  const int32_t r =
      oldest(g_alias.contexts, CONTEXT_CACHE_RECORDS, now, [](const ContextCacheRecord& c) { return c.lastUse; });
  // The expiry of 0 forces entityContext to ask for the context before it hands one out.
  g_alias.contexts[r] = ContextCacheRecord{entity, now, 0, nullptr};
  slot = static_cast<uint16_t>(r);
  return &g_alias.contexts[r];
}

const SndContext* entityContext(int32_t entity) {
  ContextCacheRecord* c = contextRecord(entity);
  if (!c) return nullptr;
  const uint32_t now = g_alias.soundTime;
  // The difference is signed so that it holds across a clock overflow. A context asked for at 1000
  // expires at 1250: a request at 1250 still uses it, one at 1251 asks again.
  if (static_cast<int32_t>(now - c->expiry) > 0 || c->expiry == 0) {
    const SndClientGameHooks& hooks = SND_GetClientGameHooks();
    // Stays at zero when no hook is installed, and the context is then looked up at that point.
    float origin[3] = {0.0f, 0.0f, 0.0f};
    float axis[3][3] = {};
    if (hooks.entityOriginAndAxis) hooks.entityOriginAndAxis(0, entity, origin, axis);
    c->context = reinterpret_cast<const SndContext*>(SND_GetSoundContextAtPoint(0, origin));
    // A null answer is kept for the same time, so an entity without a context does not cause a
    // lookup at every pick.
    c->expiry = now + CONTEXT_REFRESH_MS;
  }
  return c->context;
}

}  // namespace

// ===========================================================================
// Sources and lookups
// ===========================================================================

void SND_SetAliasListSource(const SndAliasListSource* source) { g_source.store(source, std::memory_order_release); }
const SndAliasListSource* SND_GetAliasListSource() { return g_source.load(std::memory_order_acquire); }

// The record is kept by address and read at later calls, so it must stay alive and unchanged for
// as long as it is installed.
void SND_SetRequestHooks(const SndRequestHooks* hooks) { g_requests.store(hooks, std::memory_order_release); }
const SndRequestHooks* SND_GetRequestHooks() { return requests(); }

namespace {
// The lambdas load the pointer when they are called, so they report the record installed at that
// moment, not the one present at static initialisation.
const HookRecordRegistration SND_ALIAS_LIST_SOURCE_RECORD{
    "SndAliasListSource", [] { return hookRecord(g_source.load(std::memory_order_acquire)); },
    HOOK_MEMBERS(SndAliasListSource, HOOK_NEEDED(find))};
const HookRecordRegistration SND_REQUEST_HOOKS_RECORD{
    "SndRequestHooks", [] { return hookRecord(g_requests.load(std::memory_order_acquire)); },
    HOOK_MEMBERS(SndRequestHooks, HOOK_SEAM(pick), HOOK_SEAM(pickByName), HOOK_SEAM(play),
                 HOOK_SEAM(aliasesCanBlend))};
}  // namespace

const SoundAliasList* SND_FindAliasList(const char* name) {
  bool isDefault = false;
  SoundAliasList* list = findList(name, SND_FIND_WAIT, &isDefault);
  return usableOrNull(list, isDefault);
}

const SoundAliasList* SND_FindAliasListAllowDefault(const char* name) {
  bool isDefault = false;
  SoundAliasList* list = findList(name, SND_FIND_WAIT, &isDefault);
  // Only the head is checked here, not the count as in the other lookups, and a default list is
  // let through.
  return list && list->head ? list : nullptr;
}

const SoundAliasList* SND_FindLoadedAliasList(const char* name) {
  bool isDefault = false;
  // Uses SND_FIND_LOADED_ONLY where the lookups above pass SND_FIND_WAIT; SND_ReadAliasRef relies
  // on this variant while a save is restored.
  SoundAliasList* list = findList(name, SND_FIND_LOADED_ONLY, &isDefault);
  return usableOrNull(list, isDefault);
}

bool SND_IsSingleAliasList(const char* name) {
  const SoundAliasList* list = SND_FindAliasList(name);
  return list && list->count == 1;
}

const SoundAlias* SND_GetAliasWithOffset(const char* name, int32_t offset) {
  const SoundAliasList* list = SND_FindAliasList(name);
  if (!list) {
    Com_Error(ERR_DROP, "SND_GetAliasWithOffset: could not find sound alias '%s' with offset %d", name ? name : "",
              offset);
    return nullptr;
  }
  // An offset outside the list falls back to the first alias: in a list of 4, offset 3 gives the
  // last one, while 4 and -1 give the first.
  if (offset < 0 || offset >= list->count) return list->head;
  return &list->head[offset];
}

int32_t SND_GetAliasIndexInList(const SoundAlias* alias) {
  if (!alias) return 0;
  const SoundAliasList* list = SND_FindAliasList(alias->aliasName);
  // The list is looked up by the alias's own name, and the range check rejects an alias that is
  // not part of the list now found. A result of 0 thus means either the first alias or "not
  // found".
  if (!list || !inRange(alias, list->head, list->count)) return 0;
  return static_cast<int32_t>(alias - list->head);
}

SoundAliasList* SND_LoadAliasListReference(const char* name) {
  if (!name) return nullptr;
  bool isDefault = false;
  // Hands on whatever the source returns, a default list included, so callers cannot assume that
  // it holds aliases.
  return findList(name, SND_FIND_MAKE_DEFAULT, &isDefault);
}

// ===========================================================================
// The pick
// ===========================================================================

namespace {

const SoundAlias* pick(const char* entry, const SoundAliasList* list, int32_t id) {
  // An installed hook replaces the whole pick, before the list is even checked, and learns from
  // `entry` which public function was called.
  if (const SndRequestHooks* h = requests(); h && h->pick) return h->pick(entry, list, id);
  if (!usable(list)) return nullptr;
  const SoundAlias* range = list->head;
  int32_t n = list->count;
  // The flag on the first alias speaks for the list. The pick is then confined to one sub-list,
  // and if none suits there is no sound rather than a pick from the full list.
  if (range[0].flags & SND_FLAG_SUBLISTS) {
    SndSubList sub{};
    if (!SND_PickContextSubList(list, id, &sub) || sub.count == 0) return nullptr;
    range = list->head + sub.first;
    n = sub.count;
  }
  // The chance gate: the range's first alias says how often a pick yields
  // a sound at all.
  if (SND_Random() % 100 >= range[0].playbackPercentage) return nullptr;
  if (n == 1) return range;
  return pickFromRange(range, n, id);
}

}  // namespace

const SoundAlias* SND_PickSoundAlias(const SoundAliasList* list, int32_t id) {
  return pick("SND_PickSoundAlias", list, id);
}
const SoundAlias* SND_PickSoundAliasFromList(const SoundAliasList* list, int32_t id) {
  return pick("SND_PickSoundAliasFromList", list, id);
}
const SoundAlias* SND_PickSoundAliasForVehicle(const SoundAliasList* list, int32_t id) {
  return pick("SND_PickSoundAliasForVehicle", list, id);
}
const SoundAlias* SND_PickBlendedSoundAlias(const SoundAliasList* list, int32_t id, int32_t) {
  return pick("SND_PickBlendedSoundAlias", list, id);
}

const SoundAlias* SND_PickSoundAliasByName(const char* name, int32_t id) {
  if (const SndRequestHooks* h = requests(); h && h->pickByName) return h->pickByName(name, id);
  // Without a by-name hook the request still goes through pick(), so a plain pick hook sees it as
  // well. A name that is not found arrives there as a null list.
  return SND_PickSoundAlias(SND_FindAliasList(name), id);
}

bool SND_PickContextSubList(const SoundAliasList* list, int32_t id, SndSubList* out) {
  // Tried in order: the active context, the context at the entity's position, then the first
  // sub-list if it has no context. On false *out is left as it was.
  if (!usable(list) || !list->subLists || !out) return false;
  // A sub-list that names aliases past the list is none.
  auto firstOf = [list](int32_t s) -> const SoundAlias* {
    const SndSubList sub = list->subLists[s];
    if (sub.count == 0 || sub.first + sub.count > list->count) return nullptr;
    return &list->head[sub.first];
  };
  auto withContext = [&](const SndContext* context) {
    for (int32_t s = 0; s < list->subListCount; ++s) {
      const SoundAlias* first = firstOf(s);
      // Contexts are compared by address, and the first alias of a sub-list stands for all of its
      // aliases.
      if (first && first->context == context) {
        *out = list->subLists[s];
        return true;
      }
    }
    return false;
  };
  if (g_alias.activeContext && withContext(g_alias.activeContext)) return true;
  if (id != SND_ID_NONE) {
    const SndContext* context = entityContext(id);
    if (context && withContext(context)) return true;
  }
  if (list->subListCount > 0) {
    // Only sub-list 0 can serve as the fallback; one without a context further down the list is
    // not considered.
    const SoundAlias* first = firstOf(0);
    if (first && !first->context) {
      *out = list->subLists[0];
      return true;
    }
  }
  return false;
}

void SND_SetActiveContext(const SndContext* context) { g_alias.activeContext = context; }
const SndContext* SND_GetActiveContext() { return g_alias.activeContext; }

void SND_InitPlayHistory(uint32_t now) {
  // Resets the history, the context cache and the warning table, but leaves the active context,
  // the sound time and the random seed alone. `now` should be the current sound time, since later
  // ages are measured against that clock.
  for (SndPlayHistory& h : g_alias.history) {
    h.key = SND_ID_NONE;
    h.lastUsed = now;
    for (SndPlayHistoryEntry& e : h.entries) clearEntry(e, now);
  }
  // With equal times everywhere, ties go to the first record, so fresh records are handed out from
  // number 0 upwards.
  for (uint32_t& t : g_alias.historyLastUsed) t = now;
  for (uint16_t& i : g_alias.historyIndex) i = SND_HISTORY_INDEX_NONE;
  for (ContextCacheRecord& c : g_alias.contexts) c = ContextCacheRecord{SND_ID_NONE, now, 0, nullptr};
  for (uint16_t& i : g_alias.contextIndex) i = CONTEXT_INDEX_NONE;
  for (const SoundAlias*& w : g_alias.bagWarned) w = nullptr;
  g_alias.bagWarnedNext = 0;
}

const SndPlayHistory* SND_GetPlayHistory() { return g_alias.history; }

// ===========================================================================
// Blending, curves, speaker maps
// ===========================================================================

namespace {

struct BlendTest {
  bool (*same)(const SoundAlias& a, const SoundAlias& b);
  const char* message;
};

bool loops(const SoundAlias& a) { return (a.flags & SND_FLAG_LOOPING) != 0; }
// Also works for a mask of several bits, as with SND_FLAG_LOAD_TYPE_MASK: the fields as a whole
// must be equal.
bool sameBit(const SoundAlias& a, const SoundAlias& b, uint32_t bit) { return (a.flags & bit) == (b.flags & bit); }

// The order matters: the first test that fails supplies the message, and the later tests on
// looping aliases look at `a` alone because the looping bits were compared before them.
constexpr BlendTest BLEND_TESTS[] = {
    {[](const SoundAlias& a, const SoundAlias& b) { return a.velocityMin == b.velocityMin; },
     "they do not have the same velocity min.\n"},
    {[](const SoundAlias& a, const SoundAlias& b) { return a.volumeFalloffCurve == b.volumeFalloffCurve; },
     "they do not have the same volume falloff curve\n"},
    {[](const SoundAlias& a, const SoundAlias& b) { return a.speakerMap == b.speakerMap; },
     "they do not have the same speaker map\n"},
    {[](const SoundAlias& a, const SoundAlias& b) { return sameBit(a, b, SND_FLAG_LOOPING); },
     "they do not have the same looping status\n"},
    {[](const SoundAlias& a, const SoundAlias& b) { return sameBit(a, b, SND_FLAG_LOAD_TYPE_MASK); },
     "they are not both loaded or both streamed\n"},
    {[](const SoundAlias& a, const SoundAlias& b) { return a.dspBusIndex == b.dspBusIndex; },
     "they don't use the same dsp bus\n"},
    {[](const SoundAlias& a, const SoundAlias& b) { return sameBit(a, b, SND_FLAG_FULL_DRY); },
     "they don't use the same fulldrylevel setting\n"},
    {[](const SoundAlias& a, const SoundAlias& b) {
       if (!sameBit(a, b, SND_FLAG_REVERB_OVERRIDE)) return false;
       // The bits are equal at this point, so checking one alias is enough; the values count only
       // when the override is on.
       return !(a.flags & SND_FLAG_REVERB_OVERRIDE) || a.reverbOverride == b.reverbOverride;
     },
     "they don't use the same reverb override value\n"},
    {[](const SoundAlias& a, const SoundAlias& b) { return a.masterPriority == b.masterPriority; },
     "they do not have the same master priority\n"},
    {[](const SoundAlias& a, const SoundAlias& b) { return a.masterPercentage == b.masterPercentage; },
     "they do not have the same master percentages.\n"},
    {[](const SoundAlias& a, const SoundAlias& b) { return a.slavePercentage == b.slavePercentage; },
     "they do not have the same slave percentages.\n"},
    {[](const SoundAlias& a, const SoundAlias& b) { return a.startDelay == b.startDelay; },
     "they do not have the same start delay.\n"},
    {[](const SoundAlias& a, const SoundAlias& b) {
       // A random pitch is a range with min below max. Non-looping aliases may have one and still
       // blend.
       return !loops(a) || (a.pitchMin == a.pitchMax && b.pitchMin == b.pitchMax);
     },
     "they are looping and at least one of them has a random pitch\n"},
    {[](const SoundAlias& a, const SoundAlias& b) {
       return !loops(a) || (a.volMin == a.volMax && b.volMin == b.volMax);
     },
     "they are looping and at least one of them has a random volume\n"},
    {[](const SoundAlias& a, const SoundAlias& b) { return !a.secondaryAliasName && !b.secondaryAliasName; },
     "one or both has a secondary alias.\n"},
};

}  // namespace

bool SND_AliasesCanBlend(const SoundAlias* a, const SoundAlias* b, bool report) {
  if (const SndRequestHooks* h = requests(); h && h->aliasesCanBlend) return h->aliasesCanBlend(a, b, report);
  if (!a || !b) return false;
  // An alias blends with itself even where the table would refuse it, for example with a secondary
  // alias set.
  if (a == b) return true;
  for (const BlendTest& t : BLEND_TESTS) {
    if (t.same(*a, *b)) continue;
    if (report)
      Com_Error(ERR_DROP, "\x1ftried to blend between sound aliases '%s' and '%s', but %s", a->aliasName ? a->aliasName : "",
                b->aliasName ? b->aliasName : "", t.message);
    // Without `report` the refusal is silent, so callers can use the function as a plain question.
    return false;
  }
  return true;
}

float SND_EvalCurve(int32_t knotCount, const float (*knots)[2], float x) {
  // A result of -1 stands for "no value": fewer than two knots, no table, or an x beyond the last
  // knot.
  if (knotCount <= 1 || !knots) return -1.0f;
  if (knotCount > SND_CURVE_MAX_KNOTS) knotCount = SND_CURVE_MAX_KNOTS;
  for (int32_t i = 1; i < knotCount; ++i) {
    // Finds the first knot from index 1 on that is not left of x. With knots (0, 1) and (1, 0), x
    // = 0.25 gives t = 0.25 and the value 0.75.
    if (knots[i][0] < x) continue;
    const float dx = knots[i][0] - knots[i - 1][0];
    // Two knots at the same x form a step; the right one's value is taken, which also avoids a
    // division by zero.
    if (dx == 0.0f) return knots[i][1];
    const float t = (x - knots[i - 1][0]) / dx;
    return knots[i - 1][1] + t * (knots[i][1] - knots[i - 1][1]);
  }
  return -1.0f;
}

float SND_DistanceFraction(float d, float nearDist, float farDist) {
  if (d <= nearDist) return 0.0f;
  const float span = farDist - nearDist;
  // Written as a negation so that a NaN span ends here too. With farDist at or below nearDist the
  // fraction jumps from 0 to 1 right behind nearDist.
  if (!(span > 0.0f)) return 1.0f;
  // With near 100 and far 500, a distance of 200 gives 0.25; beyond 500 the result is capped at 1.
  const float f = (d - nearDist) / span;
  return f < 1.0f ? f : 1.0f;
}

const SndSpeakerMatrix* SND_GetSpeakerMatrix(const SoundAlias* alias, int32_t inputChannels, int32_t outputChannels) {
  if (!alias || !alias->speakerMap) return nullptr;
  const bool mono = inputChannels <= 1 || (alias->flags & SND_FLAG_STEREO_AS_PAIR);
  // Four matrices: 0 and 1 for mono input, 2 and 3 for stereo, the odd ones for more than two
  // output channels. Stereo into 6 channels gives 2 + 1 = 3; with SND_FLAG_STEREO_AS_PAIR the same
  // sound uses 1.
  const int32_t index = (mono ? 0 : 2) + (outputChannels > 2 ? 1 : 0);
  return &alias->speakerMap->matrices[index];
}

// ===========================================================================
// Random numbers and time
// ===========================================================================

uint32_t SND_GetRandomSeed() { return g_seed.load(std::memory_order_relaxed); }
void SND_SetRandomSeed(uint32_t seed) { g_seed.store(seed, std::memory_order_relaxed); }

int32_t SND_Random() {
  // A linear congruential step in wrapping 32-bit arithmetic; the result is bits 16 to 30, thus 0
  // to 32767. From seed 0 the state becomes 2531011 and the answer is 38. weightedPick's factor of
  // 32768 depends on this range.
  const uint32_t seed = g_seed.load(std::memory_order_relaxed) * 214013u + 2531011u;
  g_seed.store(seed, std::memory_order_relaxed);
  return static_cast<int32_t>((seed >> 16) & 0x7FFFu);
}

uint32_t SND_GetSoundTime() { return g_alias.soundTime; }
void SND_SetSoundTime(uint32_t now) { g_alias.soundTime = now; }

// ===========================================================================
// Save and restore
// ===========================================================================

namespace {

[[noreturn]] void badSave() { Sys_Error("%s", Loc_SafeGetLocalizedString("GAME_ERR_SAVEGAME_BAD")); }

// Saved times are offsets to the sound time, as the clock may stand elsewhere at the restore. A
// use at 4700 saved at time 5000 is stored as -300 in wrapped form; restored at time 100000 it
// becomes 99700.
uint32_t relative(uint32_t t) { return t - g_alias.soundTime; }
uint32_t absolute(uint32_t t) { return t + g_alias.soundTime; }

}  // namespace

void SND_WriteAliasRef(MemFile* file, const SoundAlias* alias) {
  // No alias is written as an empty string with no index after it; SND_ReadAliasRef stops at the
  // empty name in the same way, which keeps both sides in step.
  if (!alias || !alias->aliasName || !alias->aliasName[0]) {
    MemFile_WriteString(file, "");
    return;
  }
  MemFile_WriteString(file, alias->aliasName);
  const uint16_t index = static_cast<uint16_t>(SND_GetAliasIndexInList(alias));
  MemFile_WriteData(file, 2, &index);
}

const SoundAlias* SND_ReadAliasRef(MemFile* file, bool* named) {
  const char* name = MemFile_ReadString(file);
  // Lets the caller tell "nothing was saved" from "something was saved but can no longer be
  // found"; both return null.
  if (named) *named = name && name[0];
  if (!name || !name[0]) return nullptr;
  const SoundAliasList* list = SND_FindLoadedAliasList(name);
  uint16_t index = 0;
  // Read before the list is tested, since the two bytes are in the file even if the list is gone,
  // and skipping them would shift everything that follows.
  MemFile_ReadData(file, 2, &index);
  if (!list || index >= list->count) return nullptr;
  return &list->head[index];
}

void SND_SaveContextCache(MemFile* file) {
  for (const ContextCacheRecord& c : g_alias.contexts) {
    // Free records carry no times: the save does not depend on when it ran.
    const bool free = c.entity == SND_ID_NONE;
    const uint16_t entity = static_cast<uint16_t>(c.entity);
    // An expiry of 0 is stored as 0 rather than as an offset, because it means "ask again" and has
    // to survive the trip.
    const uint32_t lastUse = free ? 0 : relative(c.lastUse), expiry = c.expiry && !free ? relative(c.expiry) : 0;
    MemFile_WriteData(file, 2, &entity);
    MemFile_WriteData(file, 4, &lastUse);
    MemFile_WriteData(file, 4, &expiry);
    MemFile_WriteString(file, c.context && c.context->name ? c.context->name : "");
  }
  MemFile_WriteData(file, static_cast<int32_t>(sizeof(g_alias.contextIndex)), g_alias.contextIndex);
  MemFile_WriteString(file, g_alias.activeContext && g_alias.activeContext->name ? g_alias.activeContext->name : "");
}

void SND_RestoreContextCache(MemFile* file) {
  // The sound time must already be set, since the stored offsets are turned into times against it.
  // The reads mirror SND_SaveContextCache field by field.
  for (ContextCacheRecord& c : g_alias.contexts) {
    uint16_t entity = 0;
    uint32_t lastUse = 0, expiry = 0;
    MemFile_ReadData(file, 2, &entity);
    MemFile_ReadData(file, 4, &lastUse);
    MemFile_ReadData(file, 4, &expiry);
    const char* name = MemFile_ReadString(file);
    // The id was cut to 16 bits when saved; a value the index does not cover marks the record as
    // free.
    c.entity = entity < SND_HISTORY_INDEX_SIZE ? entity : SND_ID_NONE;
    c.lastUse = c.entity == SND_ID_NONE ? g_alias.soundTime : absolute(lastUse);
    // A context asked again at the next use: its name may name nothing now.
    c.context = SND_FindContext(name);
    c.expiry = expiry && c.context ? absolute(expiry) : 0;
  }
  MemFile_ReadData(file, static_cast<int32_t>(sizeof(g_alias.contextIndex)), g_alias.contextIndex);
  // Only numbers outside the table need correcting. One that names the wrong record is caught by
  // the entity comparison in contextRecord.
  for (uint16_t& i : g_alias.contextIndex)
    if (i >= CONTEXT_CACHE_RECORDS) i = CONTEXT_INDEX_NONE;
  g_alias.activeContext = SND_FindContext(MemFile_ReadString(file));
}

void SND_SavePlayHistory(MemFile* file) {
  for (const SndPlayHistory& h : g_alias.history) {
    const uint32_t lastUsed = h.key == SND_ID_NONE ? 0 : relative(h.lastUsed);
    MemFile_WriteData(file, 4, &h.key);
    MemFile_WriteData(file, 4, &lastUsed);
    for (const SndPlayHistoryEntry& e : h.entries) {
      SND_WriteAliasRef(file, e.list);
      // A free entry takes up just its empty name; the restore skips the rest of the entry on the
      // same condition.
      if (!e.list) continue;
      const uint32_t entryUsed = relative(e.lastUsed);
      MemFile_WriteData(file, 4, &entryUsed);
      SND_WriteAliasRef(file, e.current);
      // Empty slots are written too, as empty names, so the reader can count on
      // SND_SHUFFLE_BAG_SIZE references.
      for (const SoundAlias* a : e.bag) SND_WriteAliasRef(file, a);
    }
  }
  MemFile_WriteData(file, static_cast<int32_t>(sizeof(g_alias.historyIndex)), g_alias.historyIndex);
}

void SND_RestorePlayHistory(MemFile* file) {
  const uint32_t now = g_alias.soundTime;
  for (int32_t r = 0; r < SND_HISTORY_RECORDS; ++r) {
    SndPlayHistory& h = g_alias.history[r];
    uint32_t lastUsed = 0;
    MemFile_ReadData(file, 4, &h.key);
    MemFile_ReadData(file, 4, &lastUsed);
    h.lastUsed = h.key == SND_ID_NONE ? now : absolute(lastUsed);
    // The side-by-side copy must follow the restored value, or the next search for the oldest
    // record would go by times from before the restore.
    g_alias.historyLastUsed[r] = h.lastUsed;
    for (SndPlayHistoryEntry& e : h.entries) {
      bool named = false;
      const SoundAlias* list = SND_ReadAliasRef(file, &named);
      clearEntry(e, now);
      if (!named) continue;
      uint32_t entryUsed = 0;
      MemFile_ReadData(file, 4, &entryUsed);
      const SoundAlias* current = SND_ReadAliasRef(file);
      // Read into a local array first: the references have to be consumed from the file even when
      // the range is gone and the entry stays free.
      const SoundAlias* bag[SND_SHUFFLE_BAG_SIZE];
      for (const SoundAlias*& a : bag) a = SND_ReadAliasRef(file);
      // An entry whose range is gone stays free (its picks start afresh).
      if (!list) continue;
      e.list = list;
      e.lastUsed = absolute(entryUsed);
      // These pointers may lie outside the range if the list has changed since the save;
      // checkEntry drops such ones at the next pick that uses the entry.
      e.current = current;
      std::memcpy(e.bag, bag, sizeof(bag));
    }
  }
  MemFile_ReadData(file, static_cast<int32_t>(sizeof(g_alias.historyIndex)), g_alias.historyIndex);
  // Unlike the context index, which is quietly corrected, a number above the "none" mark here ends
  // the load as a bad save.
  for (uint16_t& i : g_alias.historyIndex)
    if (i > SND_HISTORY_INDEX_NONE) badSave();
}
