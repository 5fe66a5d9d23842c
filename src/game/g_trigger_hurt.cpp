// Hurt triggers and the players inside them.
#include "game/g_trigger_hurt.h"

#include <cmath>
#include <cstdlib>

#include "core/print.h"
#include "game/g_combat.h"
#include "game/g_entity.h"
#include "game/g_public.h"
#include "game/g_spawn.h"

namespace {

struct HurtTrigger {
  int32_t entityNum;
  int32_t spawnTime;  // tells a reused entity number apart
  int32_t damage;
  float radius;
  float height;
  int32_t nextHurtTime;
};

// Slots below count are filled in spawn order and none is removed until G_ClearHurtTriggers
// empties the whole table.
struct HurtTriggers {
  HurtTrigger slots[G_MAX_HURT_TRIGGERS];
  int32_t count;
};
HurtTriggers g_hurt;

// The origin is the centre of the base, not of the volume, and the edges count as inside. With
// radius 32, an offset of (20, 20) gives 800 <= 1024 and is in; (24, 24) gives 1152 and is out.
bool inside(const HurtTrigger& t, const GameEntity* trigger, const float* p) {
  const float dx = p[0] - trigger->currentOrigin[0];
  const float dy = p[1] - trigger->currentOrigin[1];
  const float dz = p[2] - trigger->currentOrigin[2];
  return dx * dx + dy * dy <= t.radius * t.radius && dz >= 0.0f && dz <= t.height;
}

}  // namespace

void G_ClearHurtTriggers() { g_hurt = HurtTriggers{}; }

void G_SpawnHurtTrigger(GameEntity* ent, const SpawnVars* vars) {
  ent->eType = ET_GENERAL;
  // A refused trigger remains an entity but has no slot, so it never hurts.
  if (g_hurt.count >= G_MAX_HURT_TRIGGERS) {
    Com_PrintWarning(CON_CHANNEL_DONT_FILTER, "G_SpawnHurtTrigger: more than %d hurt triggers\n", G_MAX_HURT_TRIGGERS);
    return;
  }
  HurtTrigger& t = g_hurt.slots[g_hurt.count++];
  t.entityNum = int32_t(ent->number);
  t.spawnTime = ent->spawnTime;
  t.damage = int32_t(std::strtol(G_SpawnVarString(vars, "dmg", "5"), nullptr, 10));
  // A text that is no number parses as 0 and so becomes 1, as does a negative value.
  if (t.damage < 1) t.damage = 1;
  // The sign is dropped, so "-32" acts as 32.
  t.radius = std::fabs(float(std::atof(G_SpawnVarString(vars, "radius", "32"))));
  t.height = std::fabs(float(std::atof(G_SpawnVarString(vars, "height", "64"))));
  t.nextHurtTime = 0;
}

void G_TouchHurtTriggers(GameEntity* player) {
  if (!player || !player->client || !player->takeDamage) return;
  const int32_t now = G_GetTime();
  for (int32_t i = 0; i < g_hurt.count; ++i) {
    HurtTrigger& t = g_hurt.slots[i];
    const GameEntity* trigger = G_GetEntity(uint32_t(t.entityNum));
    // A slot whose entity was freed, or whose number now belongs to an entity with another spawn
    // time, is skipped but still occupies the table.
    if (!trigger || !trigger->inUse || trigger->spawnTime != t.spawnTime) continue;
    if (now < t.nextHurtTime || !inside(t, trigger, player->client->ps.origin)) continue;
    // A hurt at 5000 allows the next at exactly 6000.
    t.nextHurtTime = now + G_HURT_TRIGGER_INTERVAL;
    // Pushed out from the trigger's axis (straight down the axis: no way).
    float dir[3] = {player->client->ps.origin[0] - trigger->currentOrigin[0],
                    player->client->ps.origin[1] - trigger->currentOrigin[1], 0.0f};
    const float len = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1]);
    // Guards the division on the axis itself, where G_Damage gets a null direction. Elsewhere the
    // push is a horizontal unit vector: an offset of (3, 4) gives (0.6, 0.8).
    if (len > 0.0f) {
      dir[0] /= len;
      dir[1] /= len;
    }
    G_Damage(player, nullptr, nullptr, len > 0.0f ? dir : nullptr, nullptr, t.damage, 0, MOD_TRIGGER_HURT, 0, 0, 0);
  }
}
