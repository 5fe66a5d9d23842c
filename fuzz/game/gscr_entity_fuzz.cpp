// Input: a sequence of calls. Each call is a byte choosing an entity or
// player builtin, a byte choosing its self (the player, a script origin, a
// primary light, a script mover, or a non-entity object), a byte giving its
// argument count (0 to 7), then per argument a kind byte and its payload:
// an integer (4 bytes), a float (4 bytes), a vector (12 bytes), a text or
// localized text (a 2-byte length, up to 4095, then that many bytes, cut at
// the first zero), an entity (1 byte choosing one of the four), or
// undefined. The seeds (tools/mkcorpus) call each builtin with sound
// arguments.
//
// Each call runs as a running script does: it leaves one result or raises a
// script error, and the stack is back where it was. Every command a call
// sends goes to the player's client, is one line no longer than a reliable
// command holds, and is sent only by a call on the player (the bus queries
// aside, which send nothing). The game frame's placement of linked
// entities and models runs after every call. After the input no object,
// variable or string is left.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bgame/bg_dvars.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "fuzz_builtin_args.h"
#include "fuzz_engine.h"
#include "game/builtins/gscr_player.h"
#include "game/builtins/scr_builtins.h"
#include "game/g_entity.h"
#include "game/g_entity_link.h"
#include "game/g_level.h"
#include "game/g_public.h"
#include "game/g_sentry.h"
#include "script/scr_const_strings.h"
#include "script/scr_memorytree.h"
#include "script/scr_stack.h"
#include "script/scr_stringlist.h"
#include "script/scr_variable.h"
#include "script/scr_vm.h"
#include "script/scr_vm_local.h"

namespace {

const uint32_t IDS[] = {
    // player client commands
    0x8346, 0x8347, 0x8348, 0x8349, 0x80FE, 0x80FF, 0x8481, 0x8482, 0x82D9, 0x82D4, 0x82D5, 0x82D6, 0x82D7, 0x82D8,
    0x8404, 0x852E, 0x83EA, 0x80C4, 0x847A, 0x83C0, 0x83C1, 0x83C2, 0x8490, 0x8491, 0x8492, 0x8513, 0x8323, 0x8324,
    0x8325, 0x8326, 0x8327, 0x82A5, 0x80F9, 0x82FC, 0x82FD, 0x80F6, 0x80F7, 0x80F8, 0x8405, 0x82F4, 0x851B, 0x82F5,
    0x832E, 0x832F, 0x8330, 0x811D, 0x811F, 0x8120, 0x8121, 0x8126, 0x8127, 0x8128, 0x8129, 0x812A, 0x8493, 0x8102,
    0x80C3, 0x832C, 0x832D,
    // entities: finding, deleting, links, linked models, damage, properties, queries
    0x0040, 0x0283, 0x80B0, 0x804D, 0x8446, 0x804E, 0x804F, 0x8068, 0x83EC, 0x8531, 0x8436, 0x83ED, 0x84E7, 0x81E0,
    0x8051, 0x81DE, 0x81DF, 0x8043, 0x8044, 0x83E4, 0x8092, 0x851C, 0x8467, 0x8461, 0x8069, 0x83F3, 0x80C1, 0x80C2,
    0x80A6, 0x8401, 0x8406, 0x8407, 0x80A7, 0x81B1, 0x81B0, 0x8216, 0x84FD, 0x8500, 0x8188, 0x0275,
    // models without a model loaded: attachments, tags, parts
    0x802A, 0x802B, 0x802C, 0x802D, 0x802E, 0x8047, 0x8048, 0x804A, 0x804B, 0x804C, 0x8180, 0x8181, 0x8442, 0x83B8,
    // surroundings, frames, use
    0x80A8, 0x845C, 0x80A9, 0x80AA, 0x022A, 0x84FB, 0x84FC, 0x8203, 0x8049,
    // material overrides, radius damage
    0x846C, 0x846E, 0x846D, 0x0185, 0x81D5, 0x8509,
    // carried weapon models, missile flag A, detonation, glass damage, dropped weapons
    0x84C6, 0x8505, 0x81D6, 0x0187, 0x029D, 0x02CD,
    // the level's tracked entities and the player's tracked entity
    0x0002, 0x83E8,
};
constexpr size_t ID_COUNT = sizeof(IDS) / sizeof(IDS[0]);
constexpr uint32_t ENTITY_COUNT = 4;
constexpr uint32_t RELIABLE_COMMAND_SIZE = 1024;

using fuzzargs::Arg;
using fuzzargs::callFailed;
using fuzzargs::dropTo;
using fuzzargs::push;

struct Sent {
  int32_t clientNum;
  std::string text;
};
std::vector<Sent> sent;
void captureCommand(int32_t clientNum, const char* text) { sent.push_back({clientNum, text ? text : ""}); }
bool connected(int32_t clientNum) { return clientNum == 0; }

// The player (0), a script origin (1), a primary light (2) and a script
// mover (3); freed ones are made again for the next input.
void makeEntities() {
  G_InitEntities();
  GameEntity* player = G_InitEntity(0);
  player->eType = ET_PLAYER;
  player->client = &G_GetLevel()->clients[0];
  *player->client = GameClient{};
  player->client->ps.clientNum = 0;
  const uint8_t types[] = {ET_GENERAL, ET_PRIMARY_LIGHT, ET_SCRIPTMOVER};
  for (uint32_t n = 1; n < ENTITY_COUNT; ++n) {
    GameEntity* ent = G_InitEntity(n);
    ent->eType = types[n - 1];
    const float at[3] = {float(n) * 10.0f, 0.0f, 0.0f};
    G_SetOrigin(ent, at);
    ent->box.halfSize[0] = ent->box.halfSize[1] = ent->box.halfSize[2] = 8.0f;
  }
}

void call(uint32_t id, uint8_t selfChoice, const std::vector<Arg>& args) {
  const uint32_t base = Scr_GetStackDepth();
  for (auto it = args.rbegin(); it != args.rend(); ++it) push(*it);
  const bool method = id >= SCR_BUILTIN_METHOD_BASE;
  const uint32_t selfNum = selfChoice % (ENTITY_COUNT + 1);
  if (method) Scr_AddEntityNum(selfNum % ENTITY_COUNT, selfNum == ENTITY_COUNT ? 1 : 0);
  const size_t sentBefore = sent.size();
  const bool failed = callFailed(id, uint32_t(args.size()));
  if (!failed && Scr_GetStackDepth() != base + 1) std::abort();
  for (size_t i = sentBefore; i < sent.size(); ++i) {
    const Sent& s = sent[i];
    if (s.clientNum != 0 || s.text.size() >= RELIABLE_COMMAND_SIZE) std::abort();
    if (!method || selfNum != 0) std::abort();
  }
  dropTo(base);
  G_UpdatePlayerLinkedModels();
  const uint32_t count = G_GetEntityCount();
  for (uint32_t n = 0; n < count; ++n)
    if (GameEntity* ent = G_GetEntity(n); ent->inUse && ent->tagInfo) G_UpdateLinkedEntity(ent);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool started = false;
  static GServerHooks hooks{};
  if (!started) {
    FuzzEngine_Start();
    ScrString_Init();
    Dvar_Init();
    // The view origin's bob reads the shared movement settings.
    BG_RegisterDvars();
    hooks.sendServerCommand = captureCommand;
    hooks.clientConnected = connected;
    G_SetServerHooks(&hooks);
    started = true;
  }
  const uint32_t freeUnits = fuzzargs::startVm();
  makeEntities();
  GScr_ResetPlayerCommands();
  GScr_ResetEntityBuiltins();
  GScr_ClearTagCache();
  sent.clear();

  fuzzargs::Reader r{data, size};
  uint8_t which, self, count;
  while (r.byte(&which) && r.byte(&self) && r.byte(&count)) {
    std::vector<Arg> args(count % 8);
    bool complete = true;
    for (Arg& a : args) complete = complete && fuzzargs::readArg(r, &a, ENTITY_COUNT);
    if (!complete) break;
    call(IDS[which % ID_COUNT], self, args);
  }

  Scr_ClearBuiltins();
  G_InitEntities();
  for (uint32_t n = 0; n < ENTITY_COUNT; ++n) {
    Scr_FreeEntityNum(n, 0);
    Scr_FreeEntityNum(n, 1);
  }
  Scr_FreeDeadEntities();
  fuzzargs::stopVm(freeUnits);
  return 0;
}
