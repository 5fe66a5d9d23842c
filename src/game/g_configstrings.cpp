// Configstring name lists.
#include "game/g_configstrings.h"

#include <cctype>
#include <cstring>

#include "core/error.h"
#include "game/g_level.h"
#include "game/g_public.h"
#include "game/g_snapshot.h"
#include "script/scr_stack.h"

namespace {

// Names are compared and stored lower-cased; a longer one is cut.
constexpr int32_t CS_NAME_SIZE = 1024;

// out must have room for CS_NAME_SIZE bytes; the loop stops one short, so at most 1023 characters
// are kept and the terminator fits.
void lowerCopy(const char* text, char* out) {
  int32_t n = 0;
  // The unsigned char cast matters: tolower is undefined for the negative values a plain char can
  // hold.
  for (; text[n] && n + 1 < CS_NAME_SIZE; ++n) out[n] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[n])));
  out[n] = 0;
}

}  // namespace

int32_t G_FindConfigstringIndex(const char* name, int32_t first, int32_t count, bool create, const char*) {
  if (!name || !name[0]) return 0;
  char wanted[CS_NAME_SIZE];
  lowerCopy(name, wanted);
  char stored[CS_NAME_SIZE];
  int32_t firstEmpty = 0;
  // Starts at 1 because 0 means "not found". For the menus (first 5135, count 32) this reads
  // configstrings 5136 to 5166.
  for (int32_t i = 1; i < count; ++i) {
    G_GetConfigstring(first + i, stored, sizeof(stored));
    if (!stored[0]) {
      // A gap does not end the search, since the name may be stored behind it; adding it here at
      // once could duplicate it.
      if (!firstEmpty) firstEmpty = i;
      continue;
    }
    char lowered[CS_NAME_SIZE];
    lowerCopy(stored, lowered);
    if (!std::strcmp(lowered, wanted)) return i;
  }
  if (!create) return 0;
  // firstEmpty is still 0 only when no gap was seen. Going on from here would write over the
  // list's reserved first entry.
  if (!firstEmpty) Com_Error(ERR_DROP, "G_FindConfigstringIndex: overflow (%d, max is %d): '%s'", first, count, name);
  G_SetConfigstring(first + firstEmpty, wanted);
  return firstEmpty;
}

int32_t G_MenuIndex(const char* name) {
  return G_FindConfigstringIndex(name, CS_MENUS, G_ConfigstringEntries(MAX_MENUS), G_IsSpawning(), "menu");
}

int32_t G_LocalizedStringIndex(const char* text) {
  return G_FindConfigstringIndex(text, CS_LOCALIZED_STRINGS, G_ConfigstringEntries(MAX_LOCALIZED_STRINGS), true,
                                 "localized string");
}

int32_t G_HintStringIndex(const char* text) {
  return G_FindConfigstringIndex(text, CS_HINTSTRINGS, G_ConfigstringEntries(MAX_HINTSTRINGS), true, "hint string");
}

int32_t G_VehicleIndex(const char* name) {
  if (!name || !name[0]) return 0;
  // Read once, so the lookup and the error check below go by the same answer.
  const bool spawning = G_IsSpawning();
  const int32_t index =
      G_FindConfigstringIndex(name, CS_VEHICLES, G_ConfigstringEntries(MAX_VEHICLES_CS), spawning, "vehicle");
  // A vehicle a script names after the level spawned must have been placed
  // or precached by the map: the clients have no definition for a new one.
  if (!index && !spawning) Scr_Error();
  return index;
}

uint16_t G_SoundAliasIndex(const char* name) {
  // The cast loses nothing: with 256 entries the index is at most 255, so the transient ring from
  // 256 up is not searched.
  return static_cast<uint16_t>(
      G_FindConfigstringIndex(name, CS_SOUND_ALIASES, G_ConfigstringEntries(MAX_SOUND_ALIASES), true, "sound alias"));
}
