// Argument helpers of the game-state builtins: message texts joined from
// script arguments and entity arguments that may be absent.
#include <cctype>
#include <cstring>

#include "game/builtins/gscr_game_local.h"
#include "game/g_entity.h"
#include "script/scr_stack.h"

namespace {

// A localization key: one character of anything, or letters, digits and '_'.
bool isLocalizationKey(const char* key) {
  if (std::strlen(key) < 2) return true;
  for (const char* c = key; *c; ++c)
    if (!std::isalnum(static_cast<unsigned char>(*c)) && *c != '_') return false;
  return true;
}

// The piece markers of a message text; a plain text must not hold them
// before its first letter, where the reader would take them for markers.
constexpr char MARK_LOCALIZED = 0x1E;
constexpr char MARK_PLAIN = 0x1F;
constexpr char MARK_PLAIN_NAME = 0x16;

bool plainTextPasses(const char* text) {
  for (const char* c = text; *c; ++c) {
    if (*c == MARK_PLAIN_NAME || *c == MARK_LOCALIZED || *c == MARK_PLAIN) return false;
    if (std::isalpha(static_cast<unsigned char>(*c))) return true;
  }
  return true;
}

char safeByte(char c) {
  const unsigned char u = static_cast<unsigned char>(c);
  return (u >= 7 && u <= 13) || (u >= 24 && u <= 27) ? '.' : c;
}

}  // namespace

namespace gscr {

bool buildMessageText(uint32_t first, uint32_t last, char* out, int32_t size) {
  int32_t used = 0;
  out[0] = '\0';
  for (uint32_t i = first; i <= last; ++i) {
    const bool localized = Scr_GetType(i) == VAR_ISTRING;
    const char* text = localized ? Scr_GetIString(i) : Scr_GetString(i);
    if (!text) {  // the getter's script error
      out[0] = '\0';
      return false;
    }
    const int32_t length = static_cast<int32_t>(std::strlen(text));
    const char* refusal = nullptr;
    if (localized && !isLocalizationKey(text)) refusal = "a localized string key holds characters a key may not";
    else if (!localized && !plainTextPasses(text)) refusal = "a message text holds a piece marker";
    else if (used + 1 + length >= size) refusal = "the message text is too long";
    if (refusal) {
      out[0] = '\0';
      Scr_Error(refusal);
      return false;
    }
    if (!localized && length == 0) continue;
    if (!localized) out[used++] = MARK_PLAIN;
    else if (used != 0) out[used++] = MARK_LOCALIZED;
    for (int32_t k = 0; k < length; ++k) out[used++] = safeByte(text[k]);
    out[used] = '\0';
  }
  return true;
}

GameEntity* entityOrNull(uint32_t index) {
  if (index >= Scr_GetNumParam()) return nullptr;
  if (Scr_GetType(index) != VAR_POINTER || Scr_GetPointerType(index) != VAR_ENTITY) return nullptr;
  const ScrEntRef ref = Scr_GetEntityRef(index);
  if ((ref >> 16) != 0) return nullptr;
  GameEntity* ent = G_GetEntity(ref & 0xFFFF);
  return ent && ent->inUse ? ent : nullptr;
}

int32_t entityNumArg(uint32_t index) {
  const GameEntity* ent = entityOrNull(index);
  return ent ? ent->number : static_cast<int32_t>(ENTITYNUM_NONE);
}

}  // namespace gscr
