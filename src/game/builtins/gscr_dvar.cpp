// Dvar, omnvar and level configstring builtins. Scripts may create dvars
// (they are then external string dvars) and change those, never an engine
// dvar; omnvars are set on the game's own row, within their definitions'
// types and limits; the level's map, leaderboards and key/value pairs are
// configstrings every client receives.
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bgame/bg_entity_state.h"
#include "bgame/bg_omnvars.h"
#include "core/dvars/dvar.h"
#include "core/math/math_types.h"
#include "core/text/com_string.h"
#include "game/builtins/gscr_game.h"
#include "game/builtins/gscr_game_local.h"
#include "game/builtins/gscr_pure_local.h"
#include "game/builtins/scr_builtins.h"
#include "game/g_configstrings.h"
#include "game/g_entity.h"
#include "game/g_public.h"

using gscr::fail;

namespace {

// A dvar whose every script change the clients hear of ("setwatcheddvar").
constexpr uint32_t DVAR_SCRIPT_WATCHED = 0x20000;
// In co-operative play scripts read only the dvars both sides share: the
// others give the caller's default.
constexpr uint32_t DVAR_COOP_READABLE = 0x20C4;
// Configstrings read back here hold at most this many characters.
constexpr int32_t NORTH_YAW_TEXT_SIZE = 32;

struct LevelMapState {
  float northCos = 1.0f;
  float northSin = 0.0f;
  GScrMiniMap miniMap{};
};
LevelMapState g_levelMap;

bool validName(const char* name) {
  return Dvar_IsValidName(name) || fail(va("Dvar name '%s' is not valid: use letters, digits and '_' only", name));
}

// An existing dvar that scripts may not change is refused.
bool scriptMaySet(const char* name) {
  const dvar* record = Dvar_FindVar(name);
  return !record || (record->flags & DVAR_EXTERNAL) ||
         fail(va("SetDvar: '%s' is a code dvar and scripts may not change it", name));
}

void setDvar(bool announce) {
  if (!gscr::countAtLeast(2, "USAGE: SetDvar( <name>, <value> )")) return;
  const char* name = Scr_GetString(0);
  if (!validName(name)) return;
  char joined[GSCR_MESSAGE_TEXT_SIZE];
  const char* text = joined;
  if (Scr_GetType(1) == VAR_ISTRING) {
    if (!gscr::buildMessageText(1, Scr_GetNumParam() - 1, joined, sizeof(joined))) return;
  } else {
    text = Scr_GetString(1);
  }
  // Quotes would end the value where the clients and the config writer
  // read it back.
  char value[GSCR_DVAR_VALUE_MAX + 1];
  int32_t n = 0;
  for (; text[n] && n < GSCR_DVAR_VALUE_MAX; ++n) value[n] = text[n] == '"' ? '\'' : text[n];
  value[n] = '\0';
  if (!scriptMaySet(name)) return;
  const dvar* record = Dvar_SetFromStringByNameFromSource(name, value, DVAR_SOURCE_SCRIPT);
  if (announce && record && (record->flags & DVAR_SCRIPT_WATCHED))
    G_SendServerCommand(-1, va("setwatcheddvar \"%s\"", record->name));
}

// The value text GetDvar and its typed forms read: the dvar's current
// value, or the default text (argument 1, else fallback) when the dvar does
// not exist or, in co-operative play, is not one both sides share. A copy:
// the first push of the result releases the argument it may come from.
// False after a wrong argument count.
bool dvarText(const char* usage, const char* fallback, std::string* out) {
  const uint32_t count = Scr_GetNumParam();
  if (count != 1 && count != 2) return fail(usage);
  const char* name = Scr_GetString(0);
  if (count == 2) fallback = Scr_GetString(1);
  const dvar* record = Dvar_FindVar(name);
  const bool shared = !Dvar_GetBoolByName("coop") || (record && (record->flags & DVAR_COOP_READABLE));
  *out = record && shared ? Dvar_CurrentValueToString(record) : fallback;
  return true;
}

// An omnvar of the game's row named by argument 0; null after the script
// error.
OmnvarSlot* omnvarArg(const OmnvarDef** def) {
  const char* name = Scr_GetString(0);
  const int32_t index = BG_FindOmnvarIndex(name);
  *def = BG_GetOmnvarDef(index);
  OmnvarSlot* slot = BG_GetGameOmnvarSlot(index);
  if (!*def || !slot) {
    fail(va("omnvar '%s' not found", name));
    return nullptr;
  }
  return slot;
}

std::string configstringText(int32_t index) {
  char text[GSCR_MESSAGE_TEXT_SIZE];
  G_GetConfigstring(index, text, sizeof(text));
  return text;
}

}  // namespace

// ======== dvars ========

void GScr_SetDvar(ScrEntRef, uint32_t) { setDvar(true); }
void GScr_SetDvarNoWatch(ScrEntRef, uint32_t) { setDvar(false); }

void GScr_SetDvarIfUninitialized(ScrEntRef, uint32_t) {
  if (!gscr::countIs(2, "USAGE: SetDvarIfUninitialized( <name>, <value> )")) return;
  const char* name = Scr_GetString(0);
  const char* value = Scr_GetString(1);
  if (!validName(name)) return;
  if (const dvar* record = Dvar_FindVar(name); record && Dvar_CurrentValueToString(record)[0]) return;
  if (!scriptMaySet(name)) return;
  Dvar_SetFromStringByNameFromSource(name, value, DVAR_SOURCE_SCRIPT);
}

void GScr_GetDvar(ScrEntRef, uint32_t) {
  std::string text;
  if (dvarText("USAGE: GetDvar( <name>, [default] )", "", &text)) Scr_AddString(text.c_str());
}

void GScr_GetDvarInt(ScrEntRef, uint32_t) {
  std::string text;
  if (!dvarText("USAGE: GetDvarInt( <name>, [default] )", "", &text)) return;
  const long long v = std::strtoll(text.c_str(), nullptr, 10);
  Scr_AddInt(static_cast<int32_t>(v < INT32_MIN ? INT32_MIN : (v > INT32_MAX ? INT32_MAX : v)));
}

void GScr_GetDvarFloat(ScrEntRef, uint32_t) {
  std::string text;
  if (dvarText("USAGE: GetDvarFloat( <name>, [default] )", "", &text)) Scr_AddFloat(std::strtof(text.c_str(), nullptr));
}

void GScr_GetDvarVector(ScrEntRef, uint32_t) {
  std::string text;
  if (!dvarText("USAGE: GetDvarVector( <name>, [default] )", "0.0 0.0 0.0", &text)) return;
  float v[3];
  if (std::sscanf(text.c_str(), " (%f , %f , %f )", &v[0], &v[1], &v[2]) != 3 &&
      std::sscanf(text.c_str(), "%f %f %f", &v[0], &v[1], &v[2]) != 3) {
    fail("GetDvarVector: the value is no vector");
    return;
  }
  Scr_AddVector(v);
}

// ======== omnvars ========

void GScr_GetOmnvar(ScrEntRef, uint32_t) {
  const OmnvarDef* def = nullptr;
  const OmnvarSlot* slot = omnvarArg(&def);
  if (!slot) return;
  switch (def->type) {
    case OMNVAR_TYPE_BOOL: Scr_AddInt((slot->value & 0xFF) != 0); return;
    case OMNVAR_TYPE_FLOAT: {
      float f;
      std::memcpy(&f, &slot->value, sizeof(f));
      Scr_AddFloat(f);
      return;
    }
    case OMNVAR_TYPE_INT: Scr_AddInt(BG_GetOmnvarIntValue(def, slot)); return;
    case OMNVAR_TYPE_TIME: Scr_AddInt(static_cast<int32_t>(slot->value)); return;
    default: fail("omnvar of unknown type"); return;
  }
}

void GScr_SetOmnvar(ScrEntRef, uint32_t) {
  const OmnvarDef* def = nullptr;
  OmnvarSlot* slot = omnvarArg(&def);
  if (!slot) return;
  uint32_t value = 0;
  switch (def->type) {
    case OMNVAR_TYPE_BOOL: value = Scr_GetInt(1) != 0 ? 1u : 0u; break;
    case OMNVAR_TYPE_FLOAT: {
      const float f = Scr_GetFloat(1);
      std::memcpy(&value, &f, sizeof(value));
      break;
    }
    case OMNVAR_TYPE_INT: {
      const int32_t v = Scr_GetInt(1);
      if (v < def->lowerLimit || int64_t{v} > def->upperLimit) {
        fail(va("omnvar '%s': %d is outside %d to %lld", def->name, v, def->lowerLimit,
                static_cast<long long>(def->upperLimit)));
        return;
      }
      value = static_cast<uint32_t>(v) - static_cast<uint32_t>(def->minValue);
      break;
    }
    case OMNVAR_TYPE_TIME: {
      const int32_t v = Scr_GetInt(1);
      if (v < 0) {
        fail(va("omnvar '%s': a time may not be negative (%d)", def->name, v));
        return;
      }
      value = static_cast<uint32_t>(v);
      break;
    }
    default: fail("omnvar of unknown type"); return;
  }
  slot->value = value;
  BG_SetOmnvarChangeTime(slot);
}

// ======== the level's map ========

void GScr_SetNorthYaw(ScrEntRef, uint32_t) {
  const float yaw = Scr_GetFloat(0);
  char text[NORTH_YAW_TEXT_SIZE];
  std::snprintf(text, sizeof(text), "%g", yaw);
  G_SetConfigstring(CS_NORTH_YAW, text);
  g_levelMap.northCos = std::cos(yaw * DEG2RAD);
  g_levelMap.northSin = std::sin(yaw * DEG2RAD);
}

void GScr_GetNorthYaw(ScrEntRef, uint32_t) {
  char text[NORTH_YAW_TEXT_SIZE];
  G_GetConfigstring(CS_NORTH_YAW, text, sizeof(text));
  Scr_AddFloat(std::strtof(text, nullptr));
}

void GScr_SetMiniMap(ScrEntRef, uint32_t) {
  if (!gscr::countIs(5, "USAGE: SetMiniMap( <material>, <upper left x>, <upper left y>, <lower right x>, "
                        "<lower right y> )"))
    return;
  const char* material = Scr_GetString(0);
  const float x1 = Scr_GetFloat(1);
  const float y1 = Scr_GetFloat(2);
  const float x2 = Scr_GetFloat(3);
  const float y2 = Scr_GetFloat(4);
  const float c = g_levelMap.northCos, s = g_levelMap.northSin;
  const float width = s * (x2 - x1) - c * (y2 - y1);
  const float height = -(c * (x2 - x1)) - s * (y2 - y1);
  if (!(width >= 0.0f) || !(height >= 0.0f)) {
    fail("SetMiniMap: the corners are not the upper left and lower right along the north direction");
    return;
  }
  g_levelMap.miniMap = GScrMiniMap{{x1, y1}, width, height};
  G_SetConfigstring(CS_MINIMAP, va("\"%s\" %f %f %f %f", material, x1, y1, x2, y2));
}

void GScr_SetLevelMaterialConfigstring(ScrEntRef, uint32_t) { G_SetConfigstring(CS_LEVEL_MATERIAL, Scr_GetString(0)); }

void GScr_SetLevelVectorConfigstring(ScrEntRef, uint32_t) {
  float v[3];
  Scr_GetVector(0, v);
  G_SetConfigstring(CS_LEVEL_VECTOR, va("%g %g %g", v[0], v[1], v[2]));
}

const GScrMiniMap& GScr_GetMiniMap() { return g_levelMap.miniMap; }

void GScr_GetNorthDirection(float* cosine, float* sine) {
  *cosine = g_levelMap.northCos;
  *sine = g_levelMap.northSin;
}

void GScr_ResetLevelMap() { g_levelMap = LevelMapState{}; }

// ======== key/value pairs ========

void GScr_SetClientKeyValue(ScrEntRef self, uint32_t) {
  if (!GetPlayerEntity(self)) return;
  if (!gscr::countIs(2, "USAGE: <player> SetClientKeyValue( <key>, <value> )")) return;
  const std::string key = Scr_GetString(0);
  const std::string value = Scr_GetString(1);
  if (value.empty()) {
    fail("SetClientKeyValue: the value may not be empty");
    return;
  }
  for (int32_t slot = 0; slot < MAX_CLIENT_KEY_VALUES; ++slot) {
    const std::string held = configstringText(CS_CLIENT_VALUES + slot);
    if (held.empty()) {
      G_SetConfigstring(CS_CLIENT_VALUES + slot, value.c_str());
      G_SetConfigstring(CS_CLIENT_KEYS + slot, key.c_str());
      return;
    }
    if (held == value && configstringText(CS_CLIENT_KEYS + slot) == key) return;
  }
  fail(va("SetClientKeyValue: all %d key/value pairs are in use", MAX_CLIENT_KEY_VALUES));
}

void GScr_ClearClientKeyValues(ScrEntRef self, uint32_t) {
  if (!GetPlayerEntity(self)) return;
  if (!gscr::countIs(0, "USAGE: <player> ClearClientKeyValues()")) return;
  for (int32_t slot = 0; slot < MAX_CLIENT_KEY_VALUES; ++slot) {
    G_SetConfigstring(CS_CLIENT_KEYS + slot, "");
    G_SetConfigstring(CS_CLIENT_VALUES + slot, "");
  }
}
