// The global counters of the offline stand-in: a table of totals nothing
// outside the process adds to.
#include "online/live_counters.h"

#include <cerrno>
#include <cstdlib>

#include "core/stringtable.h"

namespace {

constexpr const char* COUNTER_TABLE = "mp/globalcounters.csv";
constexpr int32_t ID_COLUMN = 0;
constexpr int32_t NAME_COLUMN = 1;

struct CounterState {
  bool available = false;
  // One slot more than the highest id, so id 255 has its own.
  uint64_t values[GLOBAL_COUNTER_MAX_ID + 1] = {};
};
CounterState counters;

bool validId(int32_t id) { return id >= 0 && id <= GLOBAL_COUNTER_MAX_ID; }

}  // namespace

int32_t GlobalCounter_GetId(const char* name) {
  if (!name || !name[0]) return -1;
  const StringTable* table = nullptr;
  StringTable_GetAsset(COUNTER_TABLE, &table);
  if (!table) return -1;
  const int32_t row = StringTable_LookupRowNumForValue(table, NAME_COLUMN, name);
  if (row < 0) return -1;
  const char* text = StringTable_GetColumnValueForRow(table, row, ID_COLUMN);
  if (!text || !text[0]) return -1;
  char* end = nullptr;
  // strtol sets errno on overflow but never clears it, so an old error would otherwise reject a
  // good id.
  errno = 0;
  const long id = std::strtol(text, &end, 10);
  // end must have reached the terminator, so "12x" fails. The range is checked on the long, before
  // the cast could cut it.
  if (errno != 0 || *end != '\0' || id < 0 || id > GLOBAL_COUNTER_MAX_ID) return -1;
  return static_cast<int32_t>(id);
}

bool GlobalCounter_IsAvailable() { return counters.available; }

uint64_t GlobalCounter_Get(int32_t id) { return counters.available && validId(id) ? counters.values[id] : 0; }

void GlobalCounter_Add(int32_t id, uint64_t amount) {
  if (counters.available && validId(id)) counters.values[id] += amount;
}

void GlobalCounter_StandInSetAvailable(bool available) { counters.available = available; }
// Works while the counters are unavailable too; the value shows once they are made available.
void GlobalCounter_StandInSet(int32_t id, uint64_t value) {
  if (validId(id)) counters.values[id] = value;
}
// Zeroes the totals and also makes the counters unavailable again.
void GlobalCounter_StandInReset() { counters = CounterState{}; }
