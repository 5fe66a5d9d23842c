// Input: a sequence of calls. Each call is a byte choosing a player
// movement, input or state method, a byte choosing its self (the player, a
// script origin, a missile, or a non-entity object), a byte giving its
// argument count (0 to 7), then per argument a kind byte and its payload
// (the coding of fuzz_builtin_args.h, with entities). Every odd trace
// the stance test makes meets something, every even one finds room.
//
// Each call runs as a running script does: it leaves one result or raises a
// script error, and the stack is back where it was. No call sends a
// command. Movement bits 0x400000 and 0x800000 are never set together, the
// map overlay stays within its eight bits, a shell shock within 60 s, and
// a controlled entity is one the player's flag names. After the input no
// object, variable or string is left.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bgame/bg_dvars.h"
#include "bgame/bg_perks.h"
#include "bgame/bg_pmove.h"
#include "collision/cm_public.h"
#include "core/commands/key_commands.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "fuzz_builtin_args.h"
#include "fuzz_engine.h"
#include "game/builtins/scr_builtins.h"
#include "game/g_configstrings.h"
#include "game/g_entity.h"
#include "game/g_level.h"
#include "game/g_player_script.h"
#include "game/g_pmove.h"
#include "game/g_public.h"
#include "script/scr_const_strings.h"
#include "script/scr_memorytree.h"
#include "script/scr_stack.h"
#include "script/scr_stringlist.h"
#include "script/scr_variable.h"
#include "script/scr_vm.h"
#include "script/scr_vm_local.h"

namespace {

const uint32_t IDS[] = {
    // buttons, movement bits, stance events
    0x833D, 0x83BB, 0x833F, 0x833C, 0x83DE, 0x82EE, 0x82EF, 0x834E, 0x833E, 0x8130, 0x8131, 0x8119, 0x811A, 0x811B,
    0x8302, 0x8303, 0x8304, 0x8301, 0x8118, 0x811C, 0x8457, 0x82E0, 0x83D8, 0x8435, 0x83B3, 0x83B4, 0x8439, 0x82DF,
    // control words, flag words, client bytes
    0x83B2, 0x849E, 0x8486, 0x848D, 0x851F, 0x8485, 0x8520, 0x834C, 0x80EF, 0x80F0, 0x80F1, 0x80F2, 0x840A, 0x840B,
    0x80FA, 0x80FB, 0x8100, 0x8342, 0x8341, 0x8329, 0x832A, 0x832B, 0x812F, 0x8132, 0x80EC, 0x8468, 0x8101,
    // aim target, placement, view, overrides, map overlay
    0x82E4, 0x82E5, 0x82E6, 0x82E7, 0x82A3, 0x8338, 0x833B, 0x82F1, 0x8339, 0x82F2, 0x8340, 0x82D3, 0x8527, 0x844D,
    0x84CB, 0x84CC, 0x84CA, 0x83F4, 0x83F5, 0x830A, 0x8309, 0x83AA, 0x831B, 0x831C,
    // input, identity, perks, omnvars, command notifies, empty strings
    0x82F3, 0x830D, 0x83A8, 0x83A9, 0x8297, 0x824C, 0x812B, 0x82A6, 0x82A7, 0x82A9, 0x82A8, 0x82FB, 0x8447, 0x82DD,
    0x849C, 0x82DA, 0x82DB,
    // stance, view kick, depth of field, shell shock, player flags, links
    0x817C, 0x817D, 0x81AF, 0x801A, 0x8186, 0x8187, 0x84A9, 0x84AA, 0x84AB, 0x84BC, 0x84AC, 0x8182, 0x823B, 0x823C,
    0x8239, 0x823A, 0x80B9, 0x850C, 0x8536, 0x81E1, 0x8183, 0x820D, 0x8200, 0x8201, 0x81E3,
    // view angles, the slide bits, the mantle probe
    0x833A, 0x83F7, 0x82DE, 0x849D,
    // the early fade, the linked flag, the view link, the nudge, the view
    // trace, sentient knowledge and nearest node
    0x8185, 0x8081, 0x809F, 0x81E2, 0x84B0, 0x82D2, 0x8165, 0x8387,
};
constexpr size_t ID_COUNT = sizeof(IDS) / sizeof(IDS[0]);
constexpr uint32_t ENTITY_COUNT = 3;

using fuzzargs::Arg;
using fuzzargs::callFailed;
using fuzzargs::dropTo;
using fuzzargs::push;

int32_t g_sent = 0;
uint32_t g_traces = 0;
void captureCommand(int32_t, const char*) { ++g_sent; }
bool connected(int32_t clientNum) { return clientNum == 0; }
void trace(TraceResult* results, const float*, const float*, const bounds*, const int32_t*, uint32_t, uint8_t, uint8_t,
           uint8_t, uint32_t, const TraceOptions*) {
  *results = TraceResult{};
  results->fraction = 1.0f;
  results->startSolid = results->allSolid = (g_traces++ & 1) ? 1 : 0;
}
void shellShockName(int32_t index, char* buffer, int32_t size) {
  std::snprintf(buffer, size_t(size), "%s", index == CS_SHELLSHOCKS + 1 ? "default" : "");
}

// The player (0), a script origin (1) and a missile (2).
void makeEntities() {
  G_InitEntities();
  GameEntity* player = G_InitEntity(0);
  player->eType = ET_PLAYER;
  player->client = &G_GetLevel()->clients[0];
  *player->client = GameClient{};
  player->client->ps.clientNum = 0;
  player->maxhealth = player->health = 100;
  G_InitEntity(1)->eType = ET_GENERAL;
  G_InitEntity(2)->eType = ET_MISSILE;
  G_ResetPlayerScriptStates();
}

void check(bool ok) {
  if (!ok) std::abort();
}

void call(uint32_t id, uint8_t selfChoice, const std::vector<Arg>& args) {
  const uint32_t base = Scr_GetStackDepth();
  for (auto it = args.rbegin(); it != args.rend(); ++it) push(*it);
  const uint32_t selfNum = selfChoice % (ENTITY_COUNT + 1);
  Scr_AddEntityNum(selfNum % ENTITY_COUNT, selfNum == ENTITY_COUNT ? 1 : 0);
  const bool failed = callFailed(id, uint32_t(args.size()));
  check(failed || Scr_GetStackDepth() == base + 1);
  dropTo(base);
  const GameEntity* player = G_GetEntity(0);
  const PlayerState& ps = player->client->ps;
  const PlayerScriptState* s = G_GetPlayerScriptState(player);
  check(g_sent == 0);
  check((ps.pmFlags & 0xC00000) != 0xC00000);
  check(s->mapOverlay < 256);
  check(ps.shockDuration[0] <= 60000 && ps.shockDuration[1] <= 60000);
  const bool controls = (ps.pmFlags & PMF_CONTROLS_LOCKED) != 0;
  check(controls ? s->controlledEntityNum < ENTITY_COUNT : s->controlledEntityNum == ENTITYNUM_NONE);
  for (uint32_t n = 0; n < ENTITY_COUNT; ++n)
    check((G_GetEntityController(G_GetEntity(n)) != nullptr) == (controls && s->controlledEntityNum == n));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool started = false;
  static GServerHooks hooks{};
  if (!started) {
    FuzzEngine_Start();
    ScrString_Init();
    Dvar_Init();
    BG_RegisterDvars();
    Dvar_RegisterBool("morvaskCheat", false, 0);
    Dvar_RegisterInt("g_gameskill", 1, 0, 3, 0);
    hooks.sendServerCommand = captureCommand;
    hooks.clientConnected = connected;
    hooks.trace = trace;
    hooks.getConfigstring = shellShockName;
    G_SetServerHooks(&hooks);
    // The mantle probe traces through the server's movement row.
    BG_SetPmoveHandler(PMOVE_HANDLER_SERVER, G_GetPmoveHandler());
    started = true;
  }
  const uint32_t freeUnits = fuzzargs::startVm();
  makeEntities();
  g_sent = 0;
  g_traces = 0;

  fuzzargs::Reader r{data, size};
  uint8_t which, self, count;
  while (r.byte(&which) && r.byte(&self) && r.byte(&count)) {
    std::vector<Arg> args(count % 8);
    bool complete = true;
    for (Arg& a : args) complete = complete && fuzzargs::readArg(r, &a, ENTITY_COUNT);
    if (!complete) break;
    call(IDS[which % ID_COUNT], self, args);
  }

  Cmd_ClearButtonNotifies();
  Scr_ClearBuiltins();
  G_ResetPlayerScriptStates();
  G_InitEntities();
  for (uint32_t n = 0; n < ENTITY_COUNT; ++n) {
    Scr_FreeEntityNum(n, 0);
    Scr_FreeEntityNum(n, 1);
  }
  Scr_FreeDeadEntities();
  fuzzargs::stopVm(freeUnits);
  return 0;
}
