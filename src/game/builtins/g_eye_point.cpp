// The eye point of an entity.
#include "game/builtins/g_eye_point.h"

#include <cstring>

#include "game/ai/sentient.h"
#include "game/g_entity.h"
#include "game/g_pmove.h"
#include "script/scr_const_strings.h"

// Tries its sources in order and stops at the first that answers, so the origin is used only
// without a sentient or eye tag.
void G_GetEyePoint(const GameEntity* ent, float* out) {
  if (ent->sentient) {
    Sentient_GetEyePosition(ent->sentient, out);
    return;
  }
  if (G_DObjGetWorldTagPos(ent, scr_const.tag_eye, out)) return;
  std::memcpy(out, ent->currentOrigin, sizeof(ent->currentOrigin));
}
