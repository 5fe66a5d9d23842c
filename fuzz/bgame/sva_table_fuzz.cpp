// The level's scripted view-model animation table from random .sva tables.
//
// Input: the table's text (lines are rows, commas separate cells). The
// animation name of a row (column 1) is one of a few asset names picked by
// its first byte, so that the database's default copies do not pile up
// over the run; the other cells are the input's own.
//
// Every table must load without a crash or an overrun, and the table must
// keep its bounds: every entry that names an animation points into the
// anim list, its name is found at its index or an earlier one of the same
// name, its length is its animation's, and the rows past the fortieth or
// with indices outside 0-39 change nothing.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "anim/xanim_data.h"
#include "bgame/bg_scripted_anims.h"
#include "core/com_assets.h"
#include "database/db_access.h"
#include "database/db_entries.h"
#include "database/db_link.h"
#include "database/db_lookup.h"
#include "database/db_zone.h"
#include "database/records/db_records.h"
#include "fuzz_csv_table.h"
#include "fuzz_engine.h"
#include "script/scr_stringlist.h"

namespace {

constexpr const char* TABLE = "maps/scripted_viewmodel_anims/fuzz.sva";
constexpr const char* NAMES[] = {"vm_short", "vm_long", "vm_empty", "vm_missing"};

FuzzCsvTable g_table;
alignas(8) uint8_t g_listMemory[64 * 1024];

void* listAlloc(int32_t size) {
  if (size < 0 || static_cast<size_t>(size) > sizeof(g_listMemory)) std::abort();
  return g_listMemory;
}

void link(XAssetType type, void* header) {
  XAssetHeader h{header};
  DBExclusiveScope exclusive;
  DB_LinkXAssetEntry(type, &h);
}

void startDatabase() {
  FuzzEngine_Start();
  ScrString_Init();
  Sys_DatabaseCompleted(false);
  DB_InitPools();
  DB_InitZones();
  const uint16_t zone = DB_AddZoneRecord("fuzz_sva", 0x4);
  DB_SetLoadMode(DB_ZONE_LOAD_SYNC);
  DB_SetCurrentZoneIndex(zone);
  static XAnim anims[4];
  const uint16_t frames[] = {15, 300, 0};
  for (int32_t i = 0; i < 3; ++i) {
    anims[i].name = NAMES[i];
    anims[i].numframes = frames[i];
    anims[i].framerate = 30.0f;
    link(ASSET_TYPE_XANIM, &anims[i]);
  }
  anims[3].name = DB_GetDefaultAssetName(ASSET_TYPE_XANIM);
  anims[3].numframes = 1;
  anims[3].framerate = 30.0f;
  link(ASSET_TYPE_XANIM, &anims[3]);
  static StringTable table{TABLE, 0, 0, nullptr};
  link(ASSET_TYPE_STRINGTABLE, &table);
  {
    DBExclusiveScope exclusive;
    DB_ApplyPendingOverrides(false);
  }
  DB_SetLoadMode(DB_ZONE_LOAD_ASYNC);
  DB_SetCurrentZoneIndex(0);
  ComAssetHooks hooks{};
  hooks.findStringTable = [](const char*) { return g_table.get(); };
  hooks.isStringTableDefault = [](const char*) { return false; };
  Com_SetAssetHooks(hooks);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool started = [] {
    startDatabase();
    return true;
  }();
  (void)started;
  g_table.parse(TABLE, data, size, 200, 8);
  for (size_t r = 0; r < g_table.rowCount(); ++r) {
    std::vector<std::string>& row = g_table.row(r);
    if (row.size() < 2) continue;
    const uint8_t pick = row[1].empty() ? 0 : static_cast<uint8_t>(row[1][0]);
    row[1] = NAMES[pick % 4];
  }
  g_table.refresh();
  BG_LoadScriptedViewmodelAnims(listAlloc, "fuzz");

  const XAnims* list = reinterpret_cast<const XAnims*>(g_listMemory);
  for (int32_t i = 0; i < SCRIPTED_VIEWMODEL_ANIM_COUNT; ++i) {
    const ScriptedViewmodelAnim* e = BG_GetScriptedViewmodelAnim(i);
    if (!e->anim) {
      if (e->name || e->lengthMs || e->blendInMs || e->blendOutMs) std::abort();
      continue;
    }
    if (e->anim < &list->entries[0] || e->anim >= &list->entries[SCRIPTED_VIEWMODEL_ANIM_COUNT]) std::abort();
    if (!e->name || !e->anim->u.parts) std::abort();
    if (e->lengthMs != XAnimGetAnimLengthMsec(e->anim->u.parts)) std::abort();
    const int32_t found = BG_GetScriptedAnimIndex(e->name);
    if (found > i || std::strcmp(BG_GetScriptedViewmodelAnim(found)->name, e->name) != 0) std::abort();
    if (BG_IsScriptedAnimValid(i) != (e->anim->u.parts->numframes != 0)) std::abort();
  }
  if (BG_GetScriptedViewmodelAnim(SCRIPTED_VIEWMODEL_ANIM_COUNT) || BG_GetScriptedViewmodelAnim(-1)) std::abort();
  return 0;
}
