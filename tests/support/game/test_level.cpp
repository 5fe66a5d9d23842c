// A level of the server game in memory for tests.
#include "test_level.h"

#include <cstring>
#include <mutex>

#include "game/g_level.h"
#include "game/g_public.h"
#include "game/g_sentry.h"
#include "game/g_frame.h"
#include "server/sv_configstrings.h"
#include "server/sv_game_services.h"
#include "server/sv_world.h"

namespace {

// Centre and half size: 35 ± 35 gives a height of 0 to 70, so the player's origin is at his feet.
constexpr bounds PLAYER_BOX = {{0.0f, 0.0f, 35.0f}, {15.0f, 15.0f, 35.0f}};

// Replaces the whole record, so no field survives from an earlier level. Equal time and
// previousTime mean no time has passed yet.
void resetLevel(int32_t startTime) {
  LevelLocals* level = G_GetLevel();
  *level = LevelLocals{};
  level->time = startTime;
  level->previousTime = startTime;
  level->startTime = startTime;
  level->started = 1;
}

// What the game sent through the server's row, captured on the way.
struct Captured {
  // Guards the two lists below.
  std::mutex lock;
  GServerHooks server;  // the server's own row
  std::vector<ServerCommandRecord> commands;
  std::vector<ConfigstringRecord> configstrings;
};
// One instance serves the whole process, so two TestLevel objects alive together would share and
// clear the same lists.
Captured& captured() {
  static Captured c;
  return c;
}

// Records the command, then passes it on to the server. The lock is dropped first, since the mutex
// is not recursive and the server's function could lead back here. Null text is recorded as "" but
// forwarded as null.
void captureCommand(int32_t clientNum, const char* text) {
  Captured& c = captured();
  {
    std::lock_guard<std::mutex> hold(c.lock);
    c.commands.push_back({clientNum, text ? text : ""});
  }
  if (c.server.sendServerCommand) c.server.sendServerCommand(clientNum, text);
}

void captureConfigstring(int32_t index, const char* text) {
  Captured& c = captured();
  {
    std::lock_guard<std::mutex> hold(c.lock);
    c.configstrings.push_back({index, text ? text : ""});
  }
  if (c.server.setConfigstring) c.server.setConfigstring(index, text);
}

void clearCaptured() {
  Captured& c = captured();
  std::lock_guard<std::mutex> hold(c.lock);
  c.commands.clear();
  c.configstrings.clear();
}

}  // namespace

TestLevel::TestLevel(int32_t startTime) {
  G_InitEntities();
  resetLevel(startTime);
  SV_StandInResetGame();
  SV_ClearConfigstrings();
  SV_InitConfigstrings();
  clearCaptured();
  // Puts the server's own row in place before it is copied below. Copying a row that already held
  // the capture functions would make them call themselves.
  SV_InstallGameHooks();
  // Static, so the pointer passed to G_SetServerHooks outlives the constructor.
  static GServerHooks row;
  captured().server = *G_GetServerHooks();
  row = captured().server;
  row.sendServerCommand = captureCommand;
  row.setConfigstring = captureConfigstring;
  G_SetServerHooks(&row);
}

TestLevel::~TestLevel() {
  G_InitEntities();
  resetLevel(0);
  // resetLevel has just set this to 1.
  G_GetLevel()->started = 0;
  SV_StandInResetGame();
  SV_ClearConfigstrings();
  clearCaptured();
  // Takes the capture functions out of the game's row again.
  SV_InstallGameHooks();
}

GameEntity* TestLevel::spawn(const char* classname, const float* origin) {
  GameEntity* ent = G_Spawn();
  if (classname) ScrString_SetText(&ent->classname, classname);
  const float zero[3] = {};
  G_SetOrigin(ent, origin ? origin : zero);
  return ent;
}

// The box is centred on the origin: a half size of 16 reaches from -16 to +16 on that axis.
// Contents and box are set before linking, so G_LinkEntity sees their final values.
GameEntity* TestLevel::spawnSolid(const float* origin, const float* halfSize, uint32_t contents) {
  GameEntity* ent = spawn(nullptr, origin);
  ent->contents = contents;
  for (int i = 0; i < 3; ++i) {
    ent->box.midPoint[i] = 0.0f;
    ent->box.halfSize[i] = halfSize[i];
  }
  G_LinkEntity(ent);
  return ent;
}

// clientNum indexes both the entities and the client records, so it must be valid for both. Adding
// the same number again starts from a fresh client record.
GameEntity* TestLevel::addPlayer(int32_t clientNum, const float* origin) {
  GameEntity* ent = G_InitEntity(static_cast<uint32_t>(clientNum));
  ScrString_SetText(&ent->classname, "player");
  ent->eType = ET_PLAYER;
  GameClient* client = &G_GetLevel()->clients[clientNum];
  *client = GameClient{};
  ent->client = client;
  PlayerState& ps = client->ps;
  ps.clientNum = clientNum;
  // Zero would not mean "none" here, because entity 0 is the one client 0 uses.
  ps.groundEntityNum = static_cast<uint16_t>(ENTITYNUM_NONE);
  ps.throwbackEntityNum = static_cast<uint16_t>(ENTITYNUM_NONE);
  ps.throwbackCandidateEntityNum = static_cast<uint16_t>(ENTITYNUM_NONE);
  ps.meleeChargeEnt = static_cast<uint16_t>(ENTITYNUM_NONE);
  ps.gravity = 800;
  ps.speed = 190;
  ps.viewHeightTarget = 60;
  ps.viewHeightCurrent = 60.0f;
  ps.moveSpeedScale = 1.0f;
  const float zero[3] = {};
  G_SetOrigin(ent, origin ? origin : zero);
  ent->box = PLAYER_BOX;
  ent->contents = CONTENTS_PLAYER_BODY;
  ent->health = ent->maxhealth = 100;
  G_LinkEntity(ent);
  return ent;
}

// Zero or a negative n runs nothing.
void TestLevel::runFrames(int32_t n) {
  for (int32_t i = 0; i < n; ++i) {
    G_PreFrame();
    G_RunFrame(0, 0);
  }
}

int32_t TestLevel::time() const { return G_GetTime(); }

// Returns a copy made under the lock, so later commands do not change a list the test already
// holds.
std::vector<ServerCommandRecord> TestLevel::commands() const {
  std::lock_guard<std::mutex> hold(captured().lock);
  return captured().commands;
}

std::vector<ConfigstringRecord> TestLevel::configstringSets() const {
  std::lock_guard<std::mutex> hold(captured().lock);
  return captured().configstrings;
}

// Asks the server for the text instead of searching the captured list. The buffer has room for
// 1023 characters and the terminator.
std::string TestLevel::configstring(int32_t index) const {
  char buffer[1024];
  SV_GetConfigstring(index, buffer, sizeof(buffer));
  return buffer;
}
