// The local server's state blocks, its dvars, start-up and shutdown, and the
// local client records.
#include <atomic>
#include <cstring>

#include "client/cl_profile.h"
#include "client/cl_public.h"
#include "client/cl_services.h"
#include "core/com_clock.h"
#include "core/commands/cmd.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "core/text/com_string.h"
#include "database/db_owner_hooks.h"
#include "game/builtins/gscr_sound.h"
#include "game/g_entity.h"
#include "game/g_frame.h"
#include "game/g_lifecycle.h"
#include "game/g_public.h"
#include "game/g_snapshot.h"
#include "localchan/lchan.h"
#include "physics/engine/phys_impulse.h"
#include "physics/engine/phys_save.h"
#include "physics/engine/phys_world.h"
#include "platform/win/sys_threads.h"
#include "server/sv_cgame.h"
#include "server/sv_client.h"
#include "server/sv_profile_hooks.h"
#include "server/sv_commands.h"
#include "server/sv_coop_session.h"
#include "server/sv_local.h"
#include "server/sv_snapshot.h"
#include "server/sv_sync.h"
#include "server/sv_public.h"
#include "server/sv_world.h"

namespace {

ServerLevel g_level;
ServerStatic g_static;
ServerDvars g_dvars;

// A dvar change the main thread may not make while the server thread runs
// first brings the server to its wait point, then stops if an error came up.
void waitServerForDvarChange() {
  SV_WaitServer();
  Com_CheckError();
}

void runServerPhysicsStep(float dt) {
  if (Phys_WorldExists(PHYS_ID_SERVER)) Phys_RunFrame(PHYS_ID_SERVER, dt);
}

const char* const GAME_MODE_NAMES[] = {"none", "sp", "so", "mp", nullptr};

}  // namespace

ServerLevel* SV_Level() { return &g_level; }
ServerStatic* SV_Static() { return &g_static; }
const ServerDvars& SV_Dvars() { return g_dvars; }

void SV_Init() {
  // The local client's channel to this server starts empty.
  LChan_Init();
  SV_RegisterMapCommands();
  ServerDvars& d = g_dvars;
  d.g_gameskill = Dvar_RegisterInt("g_gameskill", 1, 0, 3, DVAR_LATCHED);
  // The registry keeps the name's pointer: the text must outlive it.
  static char name[32];
  Com_sprintf(name, sizeof(name), "%s%i", "g_gameskill_player_", 1);
  d.g_gameskillPlayer1 = Dvar_RegisterInt(name, 1, 0, 3, DVAR_LATCHED);
  d.specialops = Dvar_RegisterBool("specialops", false, 0x80);
  d.so_survival = Dvar_RegisterBool("so_survival", false, 0x80);
  // The co-op dvars; the session's senders the client shell calls.
  SV_CoopRegisterDvars();
  SV_CoopInitSession();
  d.gameMode = Dvar_RegisterEnum("gameMode", GAME_MODE_NAMES, 0, 0x2080);
  d.g_player_maxhealth = Dvar_RegisterInt("g_player_maxhealth", 100, 10, 2000, 0x2082);
  d.player_damageMultiplier = Dvar_RegisterFloat("player_damageMultiplier", 1.0f, 0.0f, 1000.0f, 0xC4);
  d.mapname = Dvar_RegisterString("mapname", "", 0x2080);
  d.sv_saveOnStartMap = Dvar_RegisterBool("sv_saveOnStartMap", false, 0x40);
  d.nextmap = Dvar_RegisterString("nextmap", "", 0);
  d.g_reloading = Dvar_RegisterInt("g_reloading", 0, 0, 4, 0x2000);
  d.serverCulledSounds = Dvar_RegisterBool("serverCulledSounds", true, 0x4);
  d.sv_loadingsavegame = Dvar_RegisterBool("sv_loadingsavegame", false, 0);
  d.sv_savegametransients = Dvar_RegisterString("sv_savegametransients", "", 0);
  d.sv_running = Dvar_FindVar("sv_running");
  if (!d.sv_running) d.sv_running = Dvar_RegisterBool("sv_running", false, DVAR_READ_ONLY);
  d.cl_paused = Dvar_FindVar("cl_paused");
  if (!d.cl_paused) d.cl_paused = Dvar_RegisterInt("cl_paused", 0, 0, 2, 0x10000);

  // What the core services call of the server: the wait before a dvar
  // change or a server command, and the error path's frame flag and wait.
  Dvar_SetServerSyncFunc(waitServerForDvarChange);
  Cmd_SetServerSyncHooks(SV_WaitServer, Com_CheckError);
  Com_SetErrorServerHooks({SV_ClearThreadFrameFlag, SV_WaitServer});
  // The collision model's entity walks call the server's routines.
  SV_InstallCollisionHooks();
  // The game places its entities in the server's world and runs its frame
  // against the server's physics world and commands.
  SV_InstallGameHooks();
  SV_InstallClientGameSaveHooks();
  SV_InstallClientGameNameHooks();
  // The profile builtins read the local players' gamer profiles.
  SV_InstallProfileHooks();
  // The game's level start and end: the co-op checksum of its seed and the
  // culled sounds.
  GServerHooks levelHooks = *G_GetServerHooks();
  // Between the phases a load asks for the proxies its entities build from
  // what the save does not name: the entity's own proxy update.
  Phys_SetEntityRestoreHook([](PhysWorldId world, int32_t entity) {
    if (world != PHYS_ID_SERVER || entity < 0 || entity >= static_cast<int32_t>(MAX_GENTITIES)) return;
    GameEntity* ent = G_GetEntity(static_cast<uint32_t>(entity));
    if (ent->inUse) SV_LinkPhysicsObject(ent);
  });
  levelHooks.syncHashEnable = SV_SyncHashEnable;
  levelHooks.syncHashInt = [](int32_t value) { SV_SyncHashInt(value, __FILE__, __LINE__); };
  levelHooks.clearCulledSounds = SV_ClearCulledSounds;
  // A co-op session is two machines, each with its player.
  levelHooks.coopPlayerCount = [] { return SV_CoopIsActive() ? 2 : 0; };
  G_SetServerHooks(&levelHooks);
  static const GFrameHooks frameHooks{SV_CoopFrameWait, runServerPhysicsStep};
  G_SetFrameHooks(&frameHooks);
  SV_InstallClientDelivery();
  // The client game's capture and frame take each finished frame's snapshot.
  SV_InstallClientGameSnapshotHooks();
  static const ProfileHooks profileHooks{SV_SetGameSkill};
  Profile_SetHooks(&profileHooks);
  // Unknown console commands are offered to the running game first.
  Cmd_SetGameCommandHook(SV_GameCommand);
  // The builtins the server owns (the positional sound emitters).
  SV_InstallSnapshotBuiltins();
  // The HUD reads the player's health from the snapshots.
  SV_InstallClientGameHudHooks();
  // Received packets reach the server through the network layer's row.
  SV_InstallNetHooks();
}

void SV_PacketEvent(NetAdr from, MsgBuffer* msg) { SV_CoopPacketEvent(from, msg); }

void SV_ShutdownGameProgs() { SV_ShutdownGame(); }

void SV_Shutdown(const char* reason) {
  I_strncpyz(g_static.shutdownReason, reason ? reason : "", sizeof(g_static.shutdownReason));
  dvar* running = Dvar_FindVar("sv_running");
  if (!running || !running->current.enabled) return;
  Dvar_SetAllowedFlags(~0u);
  SV_CoopOnDisconnect(reason);
  SV_ShutdownGame();
  SaveGame_CancelCommit();
  SaveGame_ClearBuffers();
  SV_ClearServerState();
  std::memset(g_static.clients, 0, sizeof(g_static.clients));
  LChan_ClearHeldUserCmds();
  Dvar_SetBool(running, false);
  Dvar_SetFloatByName("com_timescale", 1.0f);
  Dvar_SetBoolByName("com_cinematicEndInWhite", false);
}

const char* SV_GetLastShutdownReason() { return g_static.shutdownReason; }

static_assert(SV_MAX_LOCAL_CLIENTS == LCHAN_HELD_CMD_SLOTS, "each server client holds its command in the channel");

ServerClient* SV_GetClient(int32_t clientNum) {
  if (clientNum < 0 || clientNum >= SV_MAX_LOCAL_CLIENTS) return nullptr;
  return &g_static.clients[clientNum];
}

namespace {
// One local client outside co-op.
std::atomic<int32_t> g_localClientCount{1};
}  // namespace

int32_t SV_GetLocalClientCount() { return g_localClientCount.load(std::memory_order_relaxed); }

void SV_SetLocalClientCount(int32_t count) { g_localClientCount.store(count, std::memory_order_relaxed); }

int32_t SV_GetServerState() { return g_level.state; }

bool SV_IsInGame() { return g_level.state == SS_GAME; }
