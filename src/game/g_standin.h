// Test controls of the game logic stand-in: its recorded state and the
// answers it gives. Only tests include this header.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "game/g_bullet.h"

struct PhysCollmap;

// One call of the combat stand-ins (g_combat.h), oldest first: the
// routine's name, the entity numbers it was given (ENTITYNUM_NONE for
// null: target or shooter, then attacker or owner), the weapon and the
// amount (damage, fuse ms, spread).
struct CombatCallRecord {
  std::string routine;
  uint32_t entityNum;
  uint32_t otherNum;
  uint32_t weapon;
  float amount;
};
std::vector<CombatCallRecord> G_StandInCombatCalls();

// The last G_GlassRadiusDamage call's arguments (range as asked).
struct GlassRadiusDamageRecord {
  float origin[3];
  float range;
  float minDamage;
  float maxDamage;
  float coneCos;
  bool cone;
  float coneDir[3];
};
std::vector<GlassRadiusDamageRecord> G_StandInGlassRadiusDamage();

// The shots the game's bullets fired (game/g_bullet.h), oldest first (the
// newest 64); G_StandInReset forgets them too.
using BulletShotRecord = GameBulletShot;
std::vector<BulletShotRecord> G_StandInBulletShots();

// One notify sent to a game entity, recorded from the last G_StandInReset
// on (the newest 64).
struct GameNotifyRecord {
  uint32_t entityNum;
  std::string name;
  uint32_t argCount;
};
std::vector<GameNotifyRecord> Scr_StandInNotifies();

// One glass break asked of the glass system.
struct GlassBreakRecord {
  uint16_t pieceId;
  int32_t breakerNum;
};
std::vector<GlassBreakRecord> G_StandInGlassBreaks();

void SaveGame_StandInSetState(int32_t state);
void G_StandInSetFrameCounter(int32_t count);
bool Scriptable_StandInTablesBuilt();
void G_StandInReset();

// Physics' questions: which glass pieces are gone, and the game contacts
// reported so far (oldest first).
// A piece whose state is 2 or more is gone.
void G_StandInSetPhysicsPartState(uint16_t pieceIndex, uint8_t state);
struct GameContactRecord {
  float position[3];
  float normal[3];
};
std::vector<GameContactRecord> G_StandInGameContacts();
void G_StandInResetPhysics();
