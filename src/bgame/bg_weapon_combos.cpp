// Attachment combinations: the 64 records packed weapon values point into,
// their lookup by name list, and their save and restore.
//
// Records are only appended; a record is complete before the count that
// exposes it is raised, so reads by index take no lock. Lookups and adds go
// through a reader/writer spin lock of two counters.
#include <algorithm>
#include <atomic>

#include "bgame/bg_loot.h"
#include "bgame/bg_weapons.h"
#include "core/com_clock.h"
#include "core/error.h"
#include "core/memory/memfile.h"
#include "core/text/com_parse.h"
#include "core/text/com_string.h"
#include "database/db_lookup.h"
#include "database/records/db_records.h"
#include "platform/win/sys_threads.h"

namespace {

// Turns a space-separated list of attachment names into a small index, and an index back into
// attachments or names. A request is first looked up by hash; on a miss each word is resolved to
// its asset, and the sorted set is appended under the write lock. Record 0 is the empty
// combination and also the answer when a list cannot be added, so callers of the add path get a
// usable index either way. Saving writes names instead of pointers, and loading replays them
// through the same add path, which has to hand out the same indices again.
struct CombinationTable {
  WeaponCombination records[MAX_ATTACHMENT_COMBINATIONS];
  uint32_t hashes[MAX_ATTACHMENT_COMBINATIONS];
  // Counts record 0 as well, so it is at least 1 and is also the index the next new record takes.
  std::atomic<int32_t> inUse;
  // Only a hint for where the next search starts. Several readers may store it at once under the
  // read lock, so it has to be atomic.
  std::atomic<int32_t> lastHit;
  // True while no two stored hashes are equal; once false it stays false until a reset.
  std::atomic<bool> hashesDistinct;
  std::atomic<int32_t> readers;
  std::atomic<int32_t> writers;
};
CombinationTable combos = {{}, {}, {1}, {0}, {true}, {0}, {0}};

class ReadLock {
 public:
  ReadLock() {
    // The reader announces itself before it looks for a writer. In the other order a writer could
    // see no readers and start between the two steps. A thread that already holds the write lock
    // would spin here forever.
    combos.readers.fetch_add(1);
    while (combos.writers.load() != 0) Sys_Sleep(0);
  }
  ~ReadLock() { combos.readers.fetch_sub(1); }
  ReadLock(const ReadLock&) = delete;
  ReadLock& operator=(const ReadLock&) = delete;
};

class WriteLock {
 public:
  WriteLock() {
    // The temporary priority covers the wait as well as the write, and the destructor ends it only
    // after the lock is released.
    Sys_TempPriorityBegin(&priority_);
    for (;;) {
      while (combos.readers.load() != 0) Sys_Sleep(0);
      // The first test admits one writer; the second catches a reader that arrived after the wait
      // above.
      if (combos.writers.fetch_add(1) == 0 && combos.readers.load() == 0) break;
      // Backing out lets readers that wait on the writer count go on; keeping the claim would
      // leave both sides waiting for each other.
      combos.writers.fetch_sub(1);
      Sys_Sleep(0);
    }
  }
  ~WriteLock() {
    combos.writers.fetch_sub(1);
    Sys_TempPriorityEnd(&priority_);
  }
  WriteLock(const WriteLock&) = delete;
  WriteLock& operator=(const WriteLock&) = delete;

 private:
  TempPriority priority_{};
};

// At most five entries: an insertion sort (std::sort's small-array path
// draws false bounds warnings on arrays this short).
template <typename Less>
void sortAttachments(const WeaponAttachment** list, int32_t count, Less less) {
  for (int32_t i = 1; i < count; ++i)
    for (int32_t j = i; j > 0 && less(list[j], list[j - 1]); --j) std::swap(list[j], list[j - 1]);
}

int32_t typeRank(uint32_t type) {
  // Lower ranks sort first, so the types come out in the order 5, 4, 0, 2, 3, 1.
  // BG_GetAttachmentOfType relies on type 1 being last. A type out of range ranks like type 0.
  constexpr int32_t RANKS[ATTACHMENT_TYPE_COUNT] = {0, 3, 1, 2, -1, -2};
  return type < ATTACHMENT_TYPE_COUNT ? RANKS[type] : 0;
}

bool byTypeThenName(const WeaponAttachment* a, const WeaponAttachment* b) {
  const int32_t ra = typeRank(a->type);
  const int32_t rb = typeRank(b->type);
  if (ra != rb) return ra < rb;
  return I_stricmp(BG_GetAttachmentName(a), BG_GetAttachmentName(b)) < 0;
}

bool byName(const WeaponAttachment* a, const WeaponAttachment* b) {
  return I_strcmp(BG_GetAttachmentName(a), BG_GetAttachmentName(b)) < 0;
}

// The record's names in byte order, each after separator; cut to size.
void buildNameList(const WeaponCombination& record, bool includeType4, char* out, int32_t size, char separator) {
  const WeaponAttachment* sorted[MAX_WEAPON_ATTACHMENTS];
  int32_t count = 0;
  for (int32_t i = 0; i < record.count && i < MAX_WEAPON_ATTACHMENTS; ++i)
    if (includeType4 || record.attachments[i]->type != ATTACHMENT_TYPE_LEADING) sorted[count++] = record.attachments[i];
  sortAttachments(sorted, count, byName);
  int32_t length = 0;
  out[0] = '\0';
  auto put = [&](char c) {
    // One byte is kept for the terminator: with size 4, " abc" is cut to " ab". The size must be
    // at least 1.
    if (length + 1 < size) out[length++] = c;
    out[length] = '\0';
  };
  for (int32_t i = 0; i < count; ++i) {
    put(separator);
    for (const char* c = BG_GetAttachmentName(sorted[i]); *c; ++c) put(*c);
  }
}

const char* skipLeadingSpace(const char* list) { return list[0] == ' ' ? list + 1 : list; }

// Search records [from, to) for the list (without its leading space).
int32_t searchCombinations(const char* list, uint32_t hash, int32_t from, int32_t to) {
  for (int32_t i = from; i < to; ++i) {
    if (combos.hashes[i] != hash) continue;
    // With distinct hashes a match is answered without building the names; otherwise the names are
    // rebuilt from the record and compared.
    if (combos.hashesDistinct.load()) return i;
    char key[ATTACHMENT_NAME_LIST_SIZE + 8];
    buildNameList(combos.records[i], true, key, sizeof(key), ' ');
    if (std::strcmp(skipLeadingSpace(key), list) == 0) return i;
  }
  return -1;
}

// With raiseErrors an unknown attachment is error code 1; without, it
// answers 0 (a restore reports the mismatch itself).
int32_t getCombination(const char* nameList, uint32_t lootId, CombinationAddedFunc onAdded, bool raiseErrors) {
  const char* list = skipLeadingSpace(nameList);
  const int32_t found = BG_FindAttachmentCombination(list);
  // Index 0 and -1 both go on to the parse, where an empty list ends with no attachments and
  // answers 0.
  if (found >= 1) return found;

  const WeaponAttachment* attachments[MAX_WEAPON_ATTACHMENTS];
  int32_t count = 0;
  const char* cursor = list;
  for (;;) {
    const char* word = Com_Parse(&cursor);
    if (!word[0]) break;
    if (count == MAX_WEAPON_ATTACHMENTS) break;
    // A name that has only the default asset counts as unknown, so the default never gets into a
    // record.
    const XAssetHeader header = DB_IsAssetDefault(ASSET_TYPE_ATTACHMENT, word)
                                    ? XAssetHeader{nullptr}
                                    : DB_FindAssetHeader(ASSET_TYPE_ATTACHMENT, word, false);
    if (!header.data) {
      if (raiseErrors) Com_Error(ERR_DROP, "\x1f" "Unknown attachment %s for weapon %s\n", word, list);
      return 0;
    }
    attachments[count++] = static_cast<const WeaponAttachment*>(header.data);
  }
  if (count == 0) return 0;

  int32_t index;
  {
    WriteLock lock;
    index = combos.inUse.load();
    // A full table answers 0, the empty combination, and leaves the records as they are.
    if (index >= MAX_ATTACHMENT_COMBINATIONS) return 0;
    sortAttachments(attachments, count, byTypeThenName);
    WeaponCombination& record = combos.records[index];
    record = WeaponCombination{};
    for (int32_t i = 0; i < count; ++i) record.attachments[i] = attachments[i];
    record.count = count;
    record.lootId = lootId;
    const uint32_t hash = BG_HashName(list);
    // The new hash is checked against the records in use before it is stored, so the flag is
    // already right when the raised count exposes the record.
    for (int32_t i = 0; i < index; ++i)
      if (combos.hashes[i] == hash) combos.hashesDistinct.store(false);
    combos.hashes[index] = hash;
    combos.inUse.store(index + 1);
  }
  // Called after the write lock is released, so the callback may look up combinations itself;
  // under the lock that lookup would never return. It runs for new records only, not for ones that
  // were found.
  if (onAdded) onAdded(index, lootId, list);
  return index;
}

// Save-game strings: a one-byte length (the buffers are at most 256 bytes)
// and the characters.
void writeSavedString(MemFile* file, const char* text) {
  const size_t length = std::min<size_t>(std::strlen(text), 255);
  const uint8_t byte = static_cast<uint8_t>(length);
  MemFile_WriteData(file, 1, &byte);
  MemFile_WriteData(file, static_cast<int32_t>(length), text);
}

// False when the stored text does not fit size bytes with its terminator.
bool readSavedString(MemFile* file, char* out, int32_t size) {
  uint8_t length = 0;
  MemFile_ReadData(file, 1, &length);
  // The length must leave room for the terminator: a buffer of 256 takes the longest length, 255.
  // On failure the characters stay unread, so the caller has to give up on the file.
  if (length >= size) return false;
  MemFile_ReadData(file, length, out);
  out[length] = '\0';
  return true;
}

}  // namespace

uint32_t BG_HashName(const char* text) {
  uint32_t hash = 5381;
  for (;; ++text) {
    const char c = *text;
    // Only ASCII letters are folded, so the result does not depend on the locale.
    const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    // The terminator is hashed too, as one more multiplication by 33. "a" and "A" both give 177604
    // after the letter and 5860932 at the end.
    hash = (hash * 33) ^ static_cast<uint32_t>(static_cast<uint8_t>(lower));
    if (!c) break;
  }
  return hash;
}

void BG_ResetAttachmentCombinations() {
  {
    WriteLock lock;
    // Records are cleared in place, so indices and record pointers taken before the reset no
    // longer describe their combination.
    for (WeaponCombination& record : combos.records) record = WeaponCombination{};
    for (uint32_t& hash : combos.hashes) hash = 0;
    combos.hashes[0] = BG_HashName("");
    combos.inUse.store(1);
    combos.lastHit.store(0);
    combos.hashesDistinct.store(true);
  }
  BG_ResetLootWeaponCache();
}

int32_t BG_FindAttachmentCombination(const char* nameList) {
  const char* list = skipLeadingSpace(nameList);
  const uint32_t hash = BG_HashName(list);
  ReadLock lock;
  const int32_t inUse = combos.inUse.load();
  const int32_t last = std::min(combos.lastHit.load(), inUse);
  // Searches from the last hit to the end, then the part before it. With 10 records and a last hit
  // of 6 that is 6 to 9, then 0 to 5.
  int32_t found = searchCombinations(list, hash, last, inUse);
  if (found < 0) found = searchCombinations(list, hash, 0, last);
  if (found >= 0) combos.lastHit.store(found);
  return found;
}

int32_t BG_GetAttachmentCombination(const char* nameList, uint32_t lootId, CombinationAddedFunc onAdded) {
  return getCombination(nameList, lootId, onAdded, true);
}

int32_t BG_GetAttachmentCombinationCount() { return combos.inUse.load(); }

const WeaponCombination* BG_GetWeaponCombination(uint32_t weapon) {
  const int32_t index = static_cast<int32_t>(BG_GetWeaponComboIndex(weapon));
  // An index beyond the count gives the empty combination, so the result is never null.
  return &combos.records[index < combos.inUse.load() ? index : 0];
}

// Copies without a size check; out needs room for MAX_WEAPON_ATTACHMENTS pointers.
int32_t BG_GetWeaponAttachments(uint32_t weapon, const WeaponAttachment** out) {
  const WeaponCombination* record = BG_GetWeaponCombination(weapon);
  for (int32_t i = 0; i < record->count; ++i) out[i] = record->attachments[i];
  return record->count;
}

const WeaponAttachment* BG_GetAttachmentOfType(uint32_t weapon, uint32_t type) {
  const WeaponCombination* record = BG_GetWeaponCombination(weapon);
  if (record->count == 0) return nullptr;
  // The alternate-mode attachment sorts last, so the last entry goes first.
  const WeaponAttachment* last = record->attachments[record->count - 1];
  if (last->type == type) return last;
  for (int32_t i = 0; i < record->count - 1; ++i)
    if (record->attachments[i]->type == type) return record->attachments[i];
  return nullptr;
}

// Gives 1-based positions in the definition's own attachment list, matched by pointer: its third
// entry gives 3, and an attachment it does not list gives 0.
int32_t BG_GetWeaponAttachmentIndices(uint32_t weapon, int32_t* out) {
  const WeaponCombination* record = BG_GetWeaponCombination(weapon);
  const WeaponDef* def = BG_GetWeaponDef(weapon, false);
  const auto list = BG_ReadWeaponDefRaw<const WeaponAttachment* const*>(def, WEAPON_FIELD_ATTACHMENTS);
  const int32_t listCount = BG_ReadWeaponDefRaw<uint8_t>(def, WEAPON_FIELD_ATTACHMENT_COUNT);
  for (int32_t i = 0; i < record->count; ++i) {
    out[i] = 0;
    for (int32_t j = 0; list && j < listCount; ++j)
      if (list[j] == record->attachments[i]) {
        out[i] = j + 1;
        break;
      }
  }
  return record->count;
}

char* BG_AppendAttachmentNames(const WeaponCombination* combination, bool includeType4, char* out, int32_t size,
                               char separator) {
  if (size <= 0) return out;
  buildNameList(*combination, includeType4, out, size, separator);
  // Points at the terminator, so a caller can go on writing there; the size left is its own to
  // work out.
  return out + std::strlen(out);
}

void BG_SaveAttachmentCombinations(MemFile* file) {
  const int32_t inUse = combos.inUse.load();
  MemFile_WriteData(file, sizeof(inUse), &inUse);
  // Record 0 is not written, though the stored count includes it: a count of 3 is followed by two
  // records.
  for (int32_t i = 1; i < inUse; ++i) {
    char key[ATTACHMENT_NAME_LIST_SIZE];
    buildNameList(combos.records[i], true, key, sizeof(key), ' ');
    writeSavedString(file, skipLeadingSpace(key));
    const uint32_t lootId = combos.records[i].lootId;
    MemFile_WriteData(file, sizeof(lootId), &lootId);
  }
}

bool BG_LoadAttachmentCombinations(MemFile* file, CombinationAddedFunc onAdded) {
  int32_t count = 0;
  MemFile_ReadData(file, sizeof(count), &count);
  if (count < 1 || count > MAX_ATTACHMENT_COMBINATIONS) return false;
  for (int32_t i = 1; i < count; ++i) {
    char key[ATTACHMENT_NAME_LIST_SIZE];
    if (!readSavedString(file, key, sizeof(key))) return false;
    uint32_t lootId = 0;
    MemFile_ReadData(file, sizeof(lootId), &lootId);
    // Packed weapon values hold these indices, so each list must land in its old slot. The table
    // must therefore be freshly reset or already hold the same records in the same order.
    if (getCombination(key, lootId, onAdded, false) != i) return false;
  }
  // Rejects a table that holds more records than were saved.
  return combos.inUse.load() == count;
}
