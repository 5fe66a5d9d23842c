// Routines several builtin tables share.
#include "game/builtins/gscr_shared.h"

#include <cstdio>
#include <cstring>

#include "bgame/bg_events.h"
#include "bgame/bg_player_state.h"
#include "bgame/bg_trajectory.h"
#include "bgame/bg_weapon_defs.h"
#include "bgame/bg_weapons.h"
#include "game/ai/actor.h"
#include "game/ai/actor_grenade.h"
#include "game/ai/actor_grenade_plan.h"
#include "game/builtins/g_eye_point.h"
#include "game/builtins/gscr_game_local.h"
#include "game/builtins/gscr_pure_local.h"
#include "game/builtins/scr_builtin_routines.h"
#include "game/builtins/scr_builtins.h"
#include "game/g_combat.h"
#include "game/g_entity.h"
#include "game/g_entity_link.h"
#include "game/g_events.h"
#include "game/g_snapshot.h"
#include "game/g_public.h"
#include "game/g_scr_load.h"
#include "script/scr_const_strings.h"
#include "script/scr_stack.h"
#include "script/scr_stringlist.h"
#include "script/scr_vm.h"
#include "sound/snd_public.h"

namespace {

// One counter for the whole run: a new level goes on from where the last
// one left off.
int32_t g_chyronCounter = 0;

// An interpolated trajectory stays at its base, a falling one goes on
// falling from where it started; any other is frozen where it is now.
void stopTrajectory(Trajectory* tr, int32_t time) {
  // Both this branch and the next change only the type, so base, delta and start time stay as they
  // were and the path carries on from the same data.
  if (tr->trType == TR_INTERPOLATE) {
    tr->trType = TR_FIXED;
  } else if (tr->trType == TR_GRAVITY) {
    tr->trType = TR_GRAVITY_LATE;
  } else {
    // The position is worked out into a local array while type, base and delta still describe the
    // motion. Changing any of them first would freeze the entity at a wrong point.
    float now[3];
    BG_EvaluateTrajectory(tr, time, now);
    tr->trType = TR_LINEAR_LATE;
    std::memcpy(tr->trBase, now, sizeof(now));
    // A linear trajectory with a zero delta yields its base at every later time, which is what
    // holds the entity still.
    std::memset(tr->trDelta, 0, sizeof(tr->trDelta));
  }
}

}  // namespace

void GScr_BuildMessageText(uint32_t first, uint32_t last, char* buffer, size_t size) {
  if (!buffer || size == 0) return;
  // The shared builder takes a signed 32-bit size, so a larger size_t is capped at 0x7FFFFFFF
  // instead of turning negative in the cast.
  gscr::buildMessageText(first, last, buffer, static_cast<int32_t>(size > 0x7FFFFFFF ? 0x7FFFFFFF : size));
}

// Scans at most length bytes and also ends at a zero byte, so the text needs no terminator inside
// the length. An empty text passes. With "12 kills" the scan steps over the digits and the space
// and ends with true at the k.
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
  // The counter moves before it is used, so the first call of a run notifies chyron_message2, the
  // next chyron_message3 and the third chyron_message1.
  g_chyronCounter = (g_chyronCounter + 1) % 3;
  const ScrString names[3] = {scr_const.chyron_message1, scr_const.chyron_message2, scr_const.chyron_message3};
  // The value is pushed before the text, and the 2 given to the notify must match these two
  // pushes.
  Scr_AddInt(value);
  Scr_AddString(text ? text : "");
  Scr_NotifyLevel(names[g_chyronCounter], 2);
}

int32_t GScr_GetChyronCounter() { return g_chyronCounter; }

void GScr_StopEntityMotion(GameEntity* ent) {
  if (!ent) return;
  // The entity leaves its parent before its trajectories are frozen, so what is frozen is the
  // motion it has after the unlink.
  G_EntUnlink(ent);
  // The time is read once so that both trajectories stop at the same moment.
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
  // Health at or below 0 blocks the write only when a maxhealth was set before. An entity with
  // health 0 and maxhealth 0 still takes its first value here, while a dead one is left alone
  // without an error.
  if (ent->health <= 0 && ent->maxhealth != 0) return;
  if (ent->actor && ent->actor->inUse && ent->actor->delayeddeath) return;
  // Both fields get the same value, so a script that sets health to 50 also lowers the maximum to
  // 50.
  ent->health = value;
  ent->maxhealth = value;
}

void GScr_HandleGim(int32_t argc, const char* text) {
  // argc includes the command's own name, so exactly one argument means 2. Any other count, or
  // scripts that are not running, ends the command silently.
  if (argc != 2 || !text || !Scr_IsSystemActive()) return;
  const GScrData* data = GScr_GetData();
  if (!data || !data->messageThread) return;
  Scr_AddString(text);
  // The text pushed above is the thread's single parameter. The returned thread handle is freed at
  // once because nothing here waits for the thread or looks at it again.
  Scr_FreeThread(Scr_ExecThread(data->messageThread, 1));
}

namespace {

// The notify of each entity's last sound, keyed by its spawn time so that
// a slot taken by another entity has none.
GScrEntitySoundNotify g_soundNotify[MAX_GENTITIES] = {};

void keepSoundNotify(const GameEntity* ent, int32_t aliasIndex, ScrString notify, int32_t value) {
  if (ent->number >= MAX_GENTITIES) return;
  GScrEntitySoundNotify& n = g_soundNotify[ent->number];
  // The table holds one reference per filled slot. The old entry's reference is given up here,
  // even when it belongs to an earlier entity in the same slot, or the overwrite below would leak
  // it.
  if (n.notify) ScrString_RemoveRefToString(n.notify);
  ScrString_AddRef(notify);
  n = GScrEntitySoundNotify{aliasIndex, notify, value, ent->spawnTime};
}

}  // namespace

void GScr_PlaySoundCommon(GameEntity* ent, uint32_t event, bool cinematic) {
  if (!ent) return;
  // In the cinematic form the frame number takes argument 0 and shifts the others by one. Every
  // later argument index is therefore counted from first.
  const uint32_t first = cinematic ? 1 : 0;
  const int32_t frame = cinematic ? Scr_GetInt(0) : 0;
  const char* name = Scr_GetString(first);
  const SoundAliasList* list = SND_FindLoadedAliasList(name);
  if (!list) return;
  SoundAliasDistances firstAlias{};
  // Only the list's first alias is tested for looping. The test stands before any change to the
  // entity, so a refused sound leaves its flags and its kept notify alone.
  if (SND_GetFirstAliasDistances(list, &firstAlias) && (firstAlias.flags & SND_FLAG_LOOPING)) {
    Scr_Error("a looping alias");
    return;
  }
  const uint32_t count = Scr_GetNumParam() - first;
  // The count includes the alias name, which leaves room for the notify name, the integer and the
  // offset.
  if (count > 4) {
    Scr_Error("too many arguments");
    return;
  }
  const int32_t alias = G_SoundAliasIndex(name);
  ent->soundFlags &= static_cast<uint8_t>(~1u);
  // An argument counts as given only when it is present and not undefined, so a script can pass
  // undefined for the integer and still give an offset after it.
  auto defined = [&](uint32_t i) { return count > i && Scr_GetType(first + i) != VAR_UNDEFINED; };
  const bool hasNotify = defined(1);
  const ScrString notify = hasNotify ? Scr_GetConstString(first + 1) : 0;
  const int32_t value = defined(2) ? Scr_GetInt(first + 2) : 0;
  const int32_t offsetMs = defined(3) ? gscr::saturatedInt(Scr_GetFloat(first + 3) * 1000.0f) : 0;
  // Without a notify name the sound goes out in its plain form: the integer and the offset are not
  // passed on, and a notify kept from an earlier sound stays in the table.
  if (!hasNotify) {
    if (cinematic) SND_QueueCinematicSound(frame, static_cast<int32_t>(ent->number), list, 0, 0);
    else G_AddEvent(ent, event, static_cast<uint32_t>(alias));
    return;
  }
  const bool coop = G_GetCoopPlayerCount() > 0;
  int32_t nearSecond = 0;
  if (coop) {
    const GameEntity* p0 = G_GetEntity(0);
    const GameEntity* p1 = G_GetEntity(1);
    if (p0 && p1 && p0->inUse && p1->inUse) {
      // Squared distances are enough for a comparison and save the square roots. At 5 units from
      // the first player and 3 from the second, 25 > 9 gives 1; a tie gives 0.
      auto distSq = [&](const GameEntity* p) {
        const float dx = ent->currentOrigin[0] - p->currentOrigin[0];
        const float dy = ent->currentOrigin[1] - p->currentOrigin[1];
        const float dz = ent->currentOrigin[2] - p->currentOrigin[2];
        return dx * dx + dy * dy + dz * dz;
      };
      nearSecond = distSq(p0) > distSq(p1) ? 1 : 0;
    }
  }
  if (cinematic) {
    SND_QueueCinematicSound(frame, static_cast<int32_t>(ent->number), list, offsetMs, nearSecond);
  } else {
    // Five numbers of at most 11 characters, each with a space before it, plus the "s" and the
    // terminator come to 62 bytes, so the text fits. A further number would need a larger buffer.
    char text[64];
    const int32_t kind = static_cast<int32_t>(event) - static_cast<int32_t>(EV_SOUND_ALIAS);
    if (coop)
      std::snprintf(text, sizeof(text), "s %d %d %d %d %d", ent->number, alias, kind, offsetMs, nearSecond);
    else
      std::snprintf(text, sizeof(text), "s %d %d %d %d", ent->number, alias, kind, offsetMs);
    G_SendServerCommand(-1, text);
  }
  keepSoundNotify(ent, alias, notify, value);
}

const GScrEntitySoundNotify* GScr_GetEntitySoundNotify(const GameEntity* ent) {
  if (!ent || ent->number >= MAX_GENTITIES) return nullptr;
  const GScrEntitySoundNotify& n = g_soundNotify[ent->number];
  // The spawn time must match as well, because a slot reused by a new entity may still hold the
  // old entry. The pointer leads into the table, so the entity's next sound with a notify changes
  // what it shows.
  return n.notify && n.spawnTime == ent->spawnTime ? &n : nullptr;
}

void GScr_ClearEntitySoundNotifies() {
  for (GScrEntitySoundNotify& n : g_soundNotify) {
    if (n.notify) ScrString_RemoveRefToString(n.notify);
    // The entry is emptied after its reference is given back, so a second call finds no notify and
    // releases nothing twice.
    n = GScrEntitySoundNotify{};
  }
}

// ---- the sound-play methods --------------------------------------------------------------------

void GScr_PlaySound(ScrEntRef self, uint32_t) { GScr_PlaySoundCommon(GetEntity(self), EV_SOUND_ALIAS, false); }

void GScr_PlaySoundAsMaster(ScrEntRef self, uint32_t) {
  GScr_PlaySoundCommon(GetEntity(self), EV_SOUND_ALIAS_AS_MASTER, false);
}

void GScr_PlaySoundAtViewHeight(ScrEntRef self, uint32_t) {
  GameEntity* ent = GetEntity(self);
  if (!ent) return;
  // The check comes before the shared body, so an entity without a sentient raises the error even
  // when the alias is not loaded.
  if (!ent->sentient) {
    Scr_Error("the entity has no sentient");
    return;
  }
  GScr_PlaySoundCommon(ent, EV_SOUND_ALIAS_AT_VIEWHEIGHT, false);
}

void GScr_PlaySoundOnCinematicFrame(ScrEntRef self, uint32_t) {
  GScr_PlaySoundCommon(GetEntity(self), EV_SOUND_ALIAS, true);
}

GameEntity* GScr_LaunchGrenade(GameEntity* ent, const float* start, const float* target, const float*,
                               uint32_t weapon, int32_t fuseMs, bool solve) {
  if (!start || !target) return nullptr;
  float velocity[3] = {0.0f, 0.0f, 0.0f};
  // The arcs are tried in a fixed order and the first usable one wins. Each attempt writes into
  // the same velocity, so a rejected result must be followed by a successful attempt or the null
  // return.
  if (solve) {
    const WeaponDef* def = weapon ? BG_GetWeaponDef(weapon, false) : nullptr;
    // A limit of 0 means that no speed is known: there is no weapon, no definition or no positive
    // projectile speed. The first arc is then accepted at whatever speed it needs, and both
    // fixed-speed attempts are skipped.
    const float limit = def && def->projectileSpeed > 0 ? static_cast<float>(def->projectileSpeed) : 0.0f;
    const Actor* actor = ent ? ent->actor : nullptr;
    bool found = Actor_PlanGrenadeArc(actor, start, target, 0.0f, velocity);
    // The arc of least speed may need more than the weapon gives.
    if (found && limit > 0.0f &&
        velocity[0] * velocity[0] + velocity[1] * velocity[1] + velocity[2] * velocity[2] > limit * limit)
      found = false;
    if (!found && limit > 0.0f) found = Actor_PlanGrenadeArc(actor, start, target, limit, velocity, false);
    if (!found && limit > 0.0f) found = Actor_PlanGrenadeArc(actor, start, target, limit, velocity, true);
    // Last, an arc over one of the level's grenade hints.
    if (!found) found = Grenade_SolveViaHints(actor, start, target, velocity);
    if (!found) return nullptr;
  }
  return G_FireGrenade(ent, start, velocity, weapon, 1, fuseMs);
}
