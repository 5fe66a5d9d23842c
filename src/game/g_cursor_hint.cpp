// The player's use prompt: the nearest use trigger in reach, or the
// script's forced prompt.
#include "game/g_cursor_hint.h"

#include <algorithm>
#include <cstdint>

#include "game/g_entity.h"
#include "script/scr_const_strings.h"

namespace {

// The kind byte a script's "HINT_INHERIT" leaves (-1).
constexpr uint8_t CURSOR_HINT_INHERIT = 0xFF;
constexpr uint8_t CURSOR_HINT_LAST_NAMED = 4;

bool isUseTrigger(const GameEntity* ent) {
  return ent->classname == scr_const.trigger_use || ent->classname == scr_const.trigger_use_touch;
}

// Squared distance from the point to the entity's box in the world.
float boxDistanceSq(const GameEntity* ent, const float* p) {
  // Only the overshoot past a face counts on each axis, so a point inside the box gives 0. With a
  // box from 10 to 20 and a point at 26, that axis adds 6 * 6 = 36.
  float sum = 0.0f;
  for (int i = 0; i < 3; ++i) {
    const float lo = ent->absMidPoint[i] - ent->absHalfSize[i], hi = ent->absMidPoint[i] + ent->absHalfSize[i];
    const float d = p[i] < lo ? lo - p[i] : (p[i] > hi ? p[i] - hi : 0.0f);
    sum += d * d;
  }
  return sum;
}

}  // namespace

void G_UpdatePlayerCursorHint(GameEntity* player) {
  if (!player || !player->client) return;
  PlayerState& ps = player->client->ps;
  // Cleared before any return below, so a prompt from an earlier call cannot linger.
  ps.cursorHint = 0;
  ps.cursorHintString = 0;
  ps.cursorHintArrow = 0;
  ps.cursorHintEntity = uint16_t(ENTITYNUM_NONE);
  // An active forced prompt with string index 0 falls through to the trigger search. A forced
  // prompt leaves the entity at ENTITYNUM_NONE.
  if (player->client->forcedHintActive && player->client->forcedHintString) {
    ps.cursorHint = G_CURSOR_HINT_NOICON;
    ps.cursorHintString = player->client->forcedHintString;
    return;
  }
  const float eye[3] = {ps.origin[0], ps.origin[1], ps.origin[2] + ps.viewHeightCurrent};
  const GameEntity* best = nullptr;
  float bestSq = G_USE_RANGE * G_USE_RANGE;
  const uint32_t count = std::min<uint32_t>(G_GetEntityCount(), MAX_GENTITIES);
  for (uint32_t i = 0; i < count; ++i) {
    const GameEntity* ent = G_GetEntity(i);
    if (!ent || !ent->inUse || ent == player || !isUseTrigger(ent)) continue;
    const float dSq = boxDistanceSq(ent, eye);
    // Equality admits a box exactly G_USE_RANGE away. On a tie, such as an eye inside two
    // overlapping triggers (both 0), the higher entity number wins.
    if (dSq <= bestSq) {
      best = ent;
      bestSq = dSq;
    }
  }
  if (!best) return;
  const uint8_t kind = best->cursorHint;
  // Kinds 1 to 4 pass unchanged; 0, 5 and 0xFF all become 2.
  ps.cursorHint = kind == 0 || kind == CURSOR_HINT_INHERIT || kind > CURSOR_HINT_LAST_NAMED ? G_CURSOR_HINT_ACTIVATE : kind;
  ps.cursorHintString = best->hintString;
  ps.cursorHintEntity = uint16_t(best->number);
}
