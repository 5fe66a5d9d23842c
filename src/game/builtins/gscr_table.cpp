// String-table queries, the precache builtins that fill the level's
// configstring name lists while it spawns, and LoadFX.
#include <cstdio>
#include <cstring>

#include "core/com_assets.h"
#include "core/stringtable.h"
#include "core/text/com_string.h"
#include "effects/fx_public.h"
#include "game/builtins/gscr_game.h"
#include "game/builtins/gscr_game_local.h"
#include "game/builtins/gscr_pure_local.h"
#include "game/g_configstrings.h"
#include "game/g_level.h"
#include "game/g_public.h"
#include "game/g_weapon.h"
#include "bgame/bg_weapon_defs.h"

using gscr::fail;

namespace {

// The table of that name, or null when only the database's default stands
// for it (or no database runs).
const StringTable* existingTable(const char* name) {
  const ComAssetHooks& hooks = Com_GetAssetHooks();
  // With no hook set nothing can tell a real table from a default one, so the name counts as
  // missing and the callers answer 0.
  if (!hooks.isStringTableDefault || hooks.isStringTableDefault(name)) return nullptr;
  const StringTable* table = nullptr;
  StringTable_GetAsset(name, &table);
  return table;
}

// Shared body of both by-row lookups; the flag changes just how the cell's text is pushed. The
// name goes to StringTable_GetAsset without the default check of existingTable, so a missing table
// raises no error of its own here.
void lookupByRow(bool localized) {
  if (!gscr::countAtLeast(3, "USAGE: TableLookupByRow( <table>, <row>, <column> )")) return;
  const char* name = Scr_GetString(0);
  const int32_t row = Scr_GetInt(1);
  const int32_t column = Scr_GetInt(2);
  const StringTable* table = nullptr;
  StringTable_GetAsset(name, &table);
  const char* text = StringTable_GetColumnValueForRow(table, row, column);
  if (localized) Scr_AddIString(text);
  else Scr_AddString(text);
}

// The precache builtins' common rule.
bool whileSpawning(const char* builtin) {
  // The error is raised only when the spawning test fails, so a caller that gets false returns at
  // once without reporting anything itself.
  return G_IsSpawning() || fail(va("%s must be called before any wait statements in the level script", builtin));
}

// Registers the name of argument 0 in a list; while spawning only when
// createAlways is false.
void precacheName(const char* builtin, int32_t first, int32_t names, bool createAlways, const char* kind) {
  if (!whileSpawning(builtin)) return;
  const char* name = Scr_GetString(0);
  G_FindConfigstringIndex(name, first, G_ConfigstringEntries(names), createAlways || G_IsSpawning(), kind);
}

}  // namespace

// ======== string tables ========

void GScr_TableGetRowCount(ScrEntRef, uint32_t) {
  const StringTable* table = existingTable(Scr_GetString(0));
  // A missing table counts as zero rows rather than a script error, so a script can loop over it
  // without asking TableExists first.
  Scr_AddInt(table ? StringTable_GetRowCount(table) : 0);
}

void GScr_TableGetColumnCount(ScrEntRef, uint32_t) {
  const StringTable* table = existingTable(Scr_GetString(0));
  Scr_AddInt(table ? StringTable_GetColumnCount(table) : 0);
}

void GScr_TableLookupByRow(ScrEntRef, uint32_t) { lookupByRow(false); }
void GScr_TableLookupIStringByRow(ScrEntRef, uint32_t) { lookupByRow(true); }

void GScr_TableExists(ScrEntRef, uint32_t) {
  if (!gscr::countAtLeast(1, "USAGE: TableExists( <table> )")) return;
  Scr_AddInt(existingTable(Scr_GetString(0)) != nullptr);
}

// ======== precache ========

void GScr_PrecacheItem(ScrEntRef, uint32_t) {
  if (!whileSpawning("precacheItem")) return;
  G_GetWeaponForName(Scr_GetString(0));
}

void GScr_PrecacheWeapon(ScrEntRef, uint32_t) {
  if (!whileSpawning("precacheWeapon")) return;
  const char* name = Scr_GetString(0);
  // Weapon index 0 stands for no weapon, so a lookup that ends there is reported with the name the
  // script gave. precacheItem makes the same lookup without this test.
  if (BG_GetWeaponIndex(G_GetWeaponForName(name)) == 0) fail(va("unknown weapon '%s' in precacheWeapon", name));
}

void GScr_PrecacheMaterial(ScrEntRef, uint32_t) {
  if (!whileSpawning("precacheMaterial")) return;
  const char* name = Scr_GetString(0);
  // An empty name is stopped here, before the search, so it can't take up an entry among the
  // materials.
  if (!name[0]) {
    fail("Material name string is empty");
    return;
  }
  G_FindConfigstringIndex(name, CS_MATERIALS, G_ConfigstringEntries(MAX_MATERIALS), true, "material");
}

void GScr_PrecacheMenu(ScrEntRef, uint32_t) { precacheName("precacheMenu", CS_MENUS, MAX_MENUS, false, "menu"); }

void GScr_PrecacheRumble(ScrEntRef, uint32_t) {
  precacheName("precacheRumble", CS_RUMBLES, MAX_RUMBLES, true, "rumble");
}

void GScr_PrecacheHeadIcon(ScrEntRef, uint32_t) {
  precacheName("precacheHeadIcon", CS_HEAD_ICONS, MAX_HEAD_ICONS, false, "head icon");
}

void GScr_PrecacheStateIcon(ScrEntRef, uint32_t) {
  precacheName("precacheStateIcon", CS_STATE_ICONS, MAX_STATE_ICONS, false, "state icon");
}

void GScr_PrecacheString(ScrEntRef, uint32_t) {
  if (!whileSpawning("precacheString")) return;
  char text[GSCR_MESSAGE_TEXT_SIZE];
  // A false result ends the call with nothing registered.
  if (!gscr::buildMessageText(0, 0, text, sizeof(text))) return;
  // Empty text is accepted quietly but takes no entry.
  if (text[0]) G_LocalizedStringIndex(text);
}

void GScr_PrecacheLeaderboards(ScrEntRef, uint32_t) {
  if (!whileSpawning("precacheLeaderboards")) return;
  // This writes one fixed configstring instead of searching a list for a free entry, so every call
  // targets the same slot.
  G_SetConfigstring(CS_LEADERBOARDS, Scr_GetString(0));
}

// ======== effects ========

void GScr_LoadFX(ScrEntRef, uint32_t) {
  const char* given = Scr_GetString(0);
  char name[GSCR_FX_NAME_SIZE];
  // True when the name has neither known prefix and needs one: "smoke" becomes "fx/smoke", while
  // "vfx/smoke" is kept as given.
  const bool prefixed = std::strncmp(given, "fx/", 3) != 0 && std::strncmp(given, "vfx/", 4) != 0;
  // A name that would not fit is refused whole: a cut name would load (or
  // register) some other effect.
  const int32_t length = std::snprintf(name, sizeof(name), "%s%s", prefixed ? "fx/" : "", given);
  // snprintf returns the length the whole text needs without its terminator, so a length equal to
  // the buffer size already means a cut name. A negative value is a formatting failure.
  if (length < 0 || length >= GSCR_FX_NAME_SIZE) {
    fail(va("LoadFX: the effect name is %d characters long, more than %d", length, GSCR_FX_NAME_SIZE - 1));
    return;
  }
  const bool spawning = G_IsSpawning();
  // The spawning flag decides whether a missing name may be added. Later calls just search, so a
  // script can still fetch the index of an effect that was listed during spawn.
  const int32_t index =
      G_FindConfigstringIndex(name, CS_EFFECTS, G_ConfigstringEntries(MAX_EFFECTS), spawning, "effect");
  if (index == 0 && !spawning) {
    fail(va("LoadFX( \"%s\" ) called after the level has spawned: the effect was not precached", name));
    return;
  }
  // Registration happens during spawn and for a real entry; a later call returns the index alone.
  if (spawning && index != 0) FX_Register(name);
  Scr_AddInt(index);
}
