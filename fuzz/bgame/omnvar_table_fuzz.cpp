// Omnvar definitions from random "sp/omnvars.csv" tables.
//
// Input: the table's text (lines are rows, commas separate cells).
//
// Every table must load without a crash or an overrun, and the definitions
// must keep their bounds: at most 330, in csv row order, names non-empty
// and inside the pool, the first of equal names found, integer limits
// ordered, and each client's reset row holding the defaults.
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "bgame/bg_omnvars.h"
#include "core/com_assets.h"
#include "fuzz_csv_table.h"
#include "fuzz_engine.h"

namespace {

FuzzCsvTable g_table;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool started = [] {
    FuzzEngine_Start();
    ComAssetHooks hooks{};
    hooks.findStringTable = [](const char*) { return g_table.get(); };
    hooks.isStringTableDefault = [](const char*) { return false; };
    Com_SetAssetHooks(hooks);
    return true;
  }();
  (void)started;
  g_table.parse(OMNVAR_TABLE_NAME, data, size, 2000, 12);
  BG_LoadOmnvarDefs();

  const int32_t count = BG_GetOmnvarCount();
  if (count < 0 || count > OMNVAR_MAX_COUNT) std::abort();
  size_t pool = 0;
  int64_t lastRow = -1;
  BG_ResetClientOmnvars(0);
  for (int32_t i = 0; i < count; ++i) {
    const OmnvarDef* def = BG_GetOmnvarDef(i);
    if (!def || !def->name || !def->name[0]) std::abort();
    pool += std::strlen(def->name) + 1;
    if (pool > static_cast<size_t>(OMNVAR_NAME_POOL_SIZE)) std::abort();
    if (static_cast<int64_t>(def->row) <= lastRow) std::abort();
    lastRow = def->row;
    if (def->type < OMNVAR_TYPE_BOOL || def->type > OMNVAR_TYPE_TIME) std::abort();
    if (def->type == OMNVAR_TYPE_BOOL && def->defaultValue > 1) std::abort();
    if (def->type == OMNVAR_TYPE_INT && !(def->lowerLimit < def->upperLimit)) std::abort();
    const int32_t found = BG_FindOmnvarIndex(def->name);
    if (found < 0 || found > i || std::strcmp(BG_GetOmnvarDef(found)->name, def->name) != 0) std::abort();
    const OmnvarSlot* slot = BG_GetOmnvarData(0, i);
    if (!slot || slot->changeStamp != 0 || BG_GetOmnvarSlotValue(slot) != def->defaultValue) std::abort();
  }
  if (BG_GetOmnvarDef(count) || BG_GetOmnvarData(0, count)) std::abort();
  return 0;
}
