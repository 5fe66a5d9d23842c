// The prompt builtins: the text and cursor icon a usable entity shows the
// player, the player's forced prompt, and the script flags of use and
// damage triggers.
#include <cstdint>

#include "core/text/com_string.h"
#include "game/ai/actor.h"
#include "game/builtins/gscr_game.h"
#include "game/builtins/gscr_game_local.h"
#include "game/builtins/gscr_pure_local.h"
#include "game/builtins/gscr_world.h"
#include "game/builtins/scr_builtins.h"
#include "game/g_configstrings.h"
#include "game/g_entity.h"
#include "script/scr_const_strings.h"
#include "script/scr_stack.h"

using gscr::fail;

namespace {

// The cursor-hint kinds by name, kind = position + 1.
constexpr const char* CURSOR_HINT_NAMES[] = {"HINT_NOICON", "HINT_ACTIVATE", "HINT_HEALTH", "HINT_FRIENDLY"};

// Raises its own error only for a reference of class 0; for other classes a null is passed on
// without a further error from here. Callers just return on null.
GameEntity* selfEntity(ScrEntRef self) {
  GameEntity* ent = GetEntity(self);
  if (!ent && Scr_EntRefClass(self) == 0) fail("no such entity");
  return ent;
}

bool isUseTrigger(const GameEntity* ent) {
  return ent->classname == scr_const.trigger_use || ent->classname == scr_const.trigger_use_touch;
}

// Resolves self and requires that test accepts it; what only names the expected kind in the error
// text. Null means the caller has nothing left to do.
GameEntity* classed(ScrEntRef self, bool (*test)(const GameEntity*), const char* what) {
  GameEntity* ent = selfEntity(self);
  if (!ent) return nullptr;
  if (!test(ent)) {
    fail(va("entity %d is not a %s", ent->number, what));
    return nullptr;
  }
  return ent;
}

// The hint-string index of the message the arguments make; -1 after a
// script error.
int32_t hintIndexOfArgs() {
  const uint32_t count = Scr_GetNumParam();
  // Must come before the join: count is unsigned, so count - 1 would wrap to 4294967295 as the
  // last argument.
  if (count == 0) {
    fail("USAGE: <text>");
    return -1;
  }
  char text[GSCR_MESSAGE_TEXT_SIZE];
  if (!gscr::buildMessageText(0, count - 1, text, sizeof(text))) return -1;
  // An empty join takes no hint-string slot and gives 0, so callers can tell three cases apart: -1
  // failed, 0 no text, above 0 a real index.
  return text[0] ? G_HintStringIndex(text) : 0;
}

}  // namespace

void GScr_SetCursorHint(ScrEntRef self, uint32_t) {
  GameEntity* ent = selfEntity(self);
  if (!ent) return;
  if (ent->eType == ET_MISSILE) {
    fail("SetCursorHint: a missile shows no cursor hint");
    return;
  }
  const char* name = Scr_GetString(0);
  if (!name) return;
  // Tested apart from the name table because it is allowed on use triggers only and stores its own
  // constant, not a table position.
  if (I_stricmp(name, "HINT_INHERIT") == 0) {
    if (!isUseTrigger(ent)) {
      fail("HINT_INHERIT is for use triggers only");
      return;
    }
    ent->cursorHint = CURSOR_HINT_INHERIT;
    return;
  }
  for (uint32_t i = 0; i < sizeof(CURSOR_HINT_NAMES) / sizeof(CURSOR_HINT_NAMES[0]); ++i)
    if (I_stricmp(name, CURSOR_HINT_NAMES[i]) == 0) {
      // HINT_HEALTH at position 2 is stored as 3. The added one keeps 0 free, the value
      // SetHintString writes to clear the icon.
      ent->cursorHint = static_cast<uint8_t>(i + 1);
      return;
    }
  fail(va("%s is not a valid cursor hint", name));
}

void GScr_SetHintString(ScrEntRef self, uint32_t) {
  GameEntity* ent = selfEntity(self);
  if (!ent) return;
  // Actors qualify through their actor data whatever their eType is, and their prompt is kept
  // there and not on the entity.
  if (!isUseTrigger(ent) && ent->eType != ET_TURRET && ent->eType != ET_SCRIPTMOVER && !ent->actor) {
    fail("SetHintString: the entity shows no prompt (use trigger, turret, script mover or actor)");
    return;
  }
  // Only argument 0 is looked at, so an empty first text clears the prompt even when more
  // arguments follow. A call without arguments falls through to the usage error in
  // hintIndexOfArgs.
  if (Scr_GetNumParam() > 0 && Scr_GetType(0) == VAR_STRING) {
    const char* text = Scr_GetString(0);
    if (text && !text[0]) {
      // The empty text clears the prompt; on an entity the icon goes with it.
      if (ent->actor) {
        ent->actor->hintString = 0;
      } else {
        ent->hintString = 0;
        ent->cursorHint = 0;
      }
      return;
    }
  }
  const int32_t index = hintIndexOfArgs();
  if (index < 0) return;
  if (ent->actor)
    ent->actor->hintString = static_cast<uint8_t>(index);
  else
    ent->hintString = static_cast<uint8_t>(index);
}

void GScr_SetPlayerHintString(ScrEntRef self, uint32_t) {
  GameEntity* ent = GetPlayerEntity(self);
  if (!ent) return;
  const int32_t index = hintIndexOfArgs();
  // An empty text (0) also stops here and leaves a prompt that is already forced as it was;
  // ClearPlayerHintString is the way to remove it.
  if (index <= 0) return;
  ent->client->forcedHintString = static_cast<uint8_t>(index);
  ent->client->forcedHintActive = 1;
}

void GScr_ClearPlayerHintString(ScrEntRef self, uint32_t) {
  GameEntity* ent = GetPlayerEntity(self);
  // Drops only the active flag; the stored index stays until the next SetPlayerHintString
  // overwrites it.
  if (ent) ent->client->forcedHintActive = 0;
}

void GScr_SetUseTriggerFlag(ScrEntRef self, uint32_t) {
  GameEntity* ent = classed(self, isUseTrigger, "use trigger");
  if (ent) ent->useTriggerFlag = 1;
}

// Narrower than isUseTrigger: a plain trigger_use is refused. Only bit 0x2 changes, so spawnflags
// 0x5 becomes 0x7 when on and returns to 0x5 when off.
void GScr_SetUseTouchSpawnFlag2(ScrEntRef self, uint32_t) {
  GameEntity* ent = classed(
      self, [](const GameEntity* e) { return e->classname == scr_const.trigger_use_touch; }, "trigger_use_touch");
  if (!ent) return;
  if (!gscr::countIs(1, "USAGE: <entity> SetUseTouchSpawnFlag2( <on> )")) return;
  if (Scr_GetInt(0))
    ent->spawnflags |= 0x2u;
  else
    ent->spawnflags &= ~0x2u;
}

namespace {
bool isDamageTrigger(const GameEntity* ent) { return ent->classname == scr_const.trigger_damage; }
}  // namespace

void GScr_SetDamageTriggerFlag14(ScrEntRef self, uint32_t) {
  GameEntity* ent = classed(self, isDamageTrigger, "trigger_damage");
  if (ent) ent->flags |= FL_DAMAGE_TRIGGER_14;
}

void GScr_ClearDamageTriggerFlag14(ScrEntRef self, uint32_t) {
  GameEntity* ent = classed(self, isDamageTrigger, "trigger_damage");
  if (ent) ent->flags &= ~FL_DAMAGE_TRIGGER_14;
}
