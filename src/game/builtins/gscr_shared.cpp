// Routines several builtin tables share.
#include "game/builtins/gscr_shared.h"

#include <cstring>

#include "bgame/bg_trajectory.h"
#include "game/ai/actor.h"
#include "game/builtins/g_eye_point.h"
#include "game/builtins/gscr_game_local.h"
#include "game/g_entity.h"
#include "game/g_entity_link.h"
#include "game/g_public.h"
#include "game/g_scr_load.h"
#include "script/scr_const_strings.h"
#include "script/scr_stack.h"
#include "script/scr_vm.h"

namespace {

// One counter for the whole run: a new level goes on from where the last
// one left off.
int32_t g_chyronCounter = 0;

// An interpolated trajectory stays at its base, a falling one goes on
// falling from where it started; any other is frozen where it is now.
void stopTrajectory(Trajectory* tr, int32_t time) {
  if (tr->trType == TR_INTERPOLATE) {
    tr->trType = TR_FIXED;
  } else if (tr->trType == TR_GRAVITY) {
    tr->trType = TR_GRAVITY_LATE;
  } else {
    float now[3];
    BG_EvaluateTrajectory(tr, time, now);
    tr->trType = TR_LINEAR_LATE;
    std::memcpy(tr->trBase, now, sizeof(now));
    std::memset(tr->trDelta, 0, sizeof(tr->trDelta));
  }
}

}  // namespace

void GScr_BuildMessageText(uint32_t first, uint32_t last, char* buffer, size_t size) {
  if (!buffer || size == 0) return;
  gscr::buildMessageText(first, last, buffer, static_cast<int32_t>(size > 0x7FFFFFFF ? 0x7FFFFFFF : size));
}

bool GScr_CheckPlainText(const char* text, size_t length) {
  for (size_t i = 0; i < length && text[i]; ++i) {
    const char c = text[i];
    if (c == 0x16 || c == GSCR_MESSAGE_KEY_MARK || c == GSCR_MESSAGE_PLAIN_MARK) {
      Scr_Error("a text holds a piece marker");
      return false;
    }
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return true;
  }
  return true;
}

void GScr_NotifyChyronMessage(const char* text, int32_t value) {
  g_chyronCounter = (g_chyronCounter + 1) % 3;
  const ScrString names[3] = {scr_const.chyron_message1, scr_const.chyron_message2, scr_const.chyron_message3};
  Scr_AddInt(value);
  Scr_AddString(text ? text : "");
  Scr_NotifyLevel(names[g_chyronCounter], 2);
}

int32_t GScr_GetChyronCounter() { return g_chyronCounter; }

void GScr_StopEntityMotion(GameEntity* ent) {
  if (!ent) return;
  G_EntUnlink(ent);
  const int32_t time = G_GetTime();
  stopTrajectory(&ent->pos, time);
  stopTrajectory(&ent->apos, time);
}

void GScr_GetEyePosition(const GameEntity* ent, float* out) { G_GetEyePoint(ent, out); }

void G_SetHealthField(GameEntity* ent, uint32_t) {
  const int32_t value = Scr_GetInt(0);
  if (value <= 0) {
    Scr_Error("health must be above 0");
    return;
  }
  if (ent->health <= 0 && ent->maxhealth != 0) return;
  if (ent->actor && ent->actor->inUse && ent->actor->delayeddeath) return;
  ent->health = value;
  ent->maxhealth = value;
}

void GScr_HandleGim(int32_t argc, const char* text) {
  if (argc != 2 || !text || !Scr_IsSystemActive()) return;
  const GScrData* data = GScr_GetData();
  if (!data || !data->messageThread) return;
  Scr_AddString(text);
  Scr_FreeThread(Scr_ExecThread(data->messageThread, 1));
}
