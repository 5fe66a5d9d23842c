// Input: a sequence of calls. Each call is a byte choosing a player-data or
// match-data builtin (get and set of every stats group, class data,
// reserved ints, match data and its definition), a byte giving its
// argument count (0 to 7), then per argument a kind byte and its payload
// (the coding of fuzz_builtin_args.h). Texts are mostly taken from the
// test definition's own names, so that random paths reach every leaf kind,
// the enums, the enum arrays and the indexed arrays: a text argument whose
// first byte is below 0x80 is replaced by the name of that number.
//
// Each call runs as a running script does: it leaves one result or raises a
// script error, and the stack is back where it was. Writes land inside the
// player's data and the match data buffer, and every byte of the player's
// data that changed is marked in its dirty mask. After the input no object,
// variable or string is left.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/com_assets.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "fuzz_builtin_args.h"
#include "fuzz_engine.h"
#include "game/builtins/scr_builtins.h"
#include "game/g_entity.h"
#include "game/g_level.h"
#include "game/g_public.h"
#include "online/live_public.h"
#include "online/live_storage.h"
#include "player_data_fixture.h"
#include "script/scr_const_strings.h"
#include "script/scr_memorytree.h"
#include "script/scr_stack.h"
#include "script/scr_stringlist.h"
#include "script/scr_variable.h"
#include "script/scr_vm.h"
#include "script/scr_vm_local.h"

namespace {

const uint32_t IDS[] = {
    0x8222, 0x8243, 0x8223, 0x8244, 0x8224, 0x8245, 0x8225, 0x8246, 0x8226, 0x8247, 0x84D0, 0x84D1,
    0x84D2, 0x84CF, 0x8248, 0x8249, 0x844A, 0x02A7, 0x02A4, 0x02A3, 0x02A6, 0x8529, 0x8528,
};
constexpr size_t ID_COUNT = sizeof(IDS) / sizeof(IDS[0]);

// The names the definitions use, for texts of the paths.
const char* const NAMES[] = {
    "rankedData", "privateData", "coopData", "commonData", "rank", "unlockedItems", "flag", "level", "xp",
    "ratio", "delta", "name", "favourite", "missions", "scores", "reservedInts", "customClasses",
    "privateMatchCustomClasses", "prestige", "season", "primary", "perk", "inUse", "none", "rifle", "pistol",
    "scope", "m1", "m2", "15", "0", "1", "2", "3", "4", "gamertag", "connection_id", "kills", PDF_MATCH_DEF_NAME,
};
constexpr size_t NAME_COUNT = sizeof(NAMES) / sizeof(NAMES[0]);

using fuzzargs::Arg;
using fuzzargs::callFailed;
using fuzzargs::dropTo;
using fuzzargs::push;

uint8_t playerData[G_PERSISTENT_DATA_SIZE];
uint8_t dirtyMask[G_PERSISTENT_DIRTY_MASK_SIZE];
int32_t changedCount = 0;

std::unique_ptr<InMemoryDefSet> playerDef;
std::unique_ptr<InMemoryDefSet> matchDef;

const StructuredDataDefSet* findDef(const char* name) {
  if (playerDef && !std::strcmp(name, PLAYER_DATA_DEF_NAME)) return playerDef->get();
  if (matchDef && !std::strcmp(name, PDF_MATCH_DEF_NAME)) return matchDef->get();
  return nullptr;
}

void makePlayer() {
  G_InitEntities();
  GameEntity* player = G_InitEntity(0);
  player->eType = ET_PLAYER;
  player->client = &G_GetLevel()->clients[0];
  *player->client = GameClient{};
}

void call(uint32_t id, const std::vector<Arg>& args) {
  const uint32_t base = Scr_GetStackDepth();
  for (auto it = args.rbegin(); it != args.rend(); ++it) push(*it);
  const bool method = id >= SCR_BUILTIN_METHOD_BASE;
  if (method) Scr_AddEntityNum(0, 0);
  uint8_t before[G_PERSISTENT_DATA_SIZE];
  std::memcpy(before, playerData, sizeof(before));
  const bool failed = callFailed(id, uint32_t(args.size()));
  FuzzCheck(failed || Scr_GetStackDepth() == base + 1);
  for (int32_t b = 0; b < G_PERSISTENT_DATA_SIZE; ++b)
    if (before[b] != playerData[b]) FuzzCheck((dirtyMask[b / 8] >> (b % 8)) & 1);
  dropTo(base);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool started = false;
  static GServerHooks hooks{};
  if (!started) {
    FuzzEngine_Start();
    ScrString_Init();
    Dvar_Init();
    Dvar_RegisterBool("useStatsGroups", true, 0);
    hooks.persistentData = [](int32_t clientNum) { return clientNum == 0 ? playerData : nullptr; };
    hooks.persistentDirtyMask = [](int32_t clientNum) { return clientNum == 0 ? dirtyMask : nullptr; };
    hooks.persistentDataChanged = [](int32_t) { ++changedCount; };
    hooks.persistentStatsGroups = [](int32_t) { return LiveStorage_GetAvailableStatsGroups(); };
    G_SetServerHooks(&hooks);
    ComAssetHooks assets{};
    assets.findStructuredDataDefSet = findDef;
    Com_SetAssetHooks(assets);
    started = true;
  }
  Scr_InitVariables();
  Scr_Init();
  Scr_MakeConstStrings();
  const uint32_t freeUnits = MT_GetFreeUnitCount();
  playerDef = std::make_unique<InMemoryDefSet>(PLAYER_DATA_DEF_NAME, PlayerDataFixture_Def());
  matchDef = std::make_unique<InMemoryDefSet>(PDF_MATCH_DEF_NAME, PlayerDataFixture_MatchDef());
  Scr_AllocClassArrays(0);
  Scr_ClearBuiltins();
  GScr_RegisterBuiltinFunctions();
  GScr_RegisterBuiltinMethods();
  makePlayer();
  std::memset(playerData, 0, sizeof(playerData));
  std::memset(dirtyMask, 0, sizeof(dirtyMask));
  MatchData_Clear();

  fuzzargs::Reader r{data, size};
  uint8_t which, count;
  bool groupsOff = false;
  while (r.byte(&which) && r.byte(&count)) {
    // The top bit of the count byte turns the stats groups off and on.
    if ((count & 0x80) != 0) {
      groupsOff = !groupsOff;
      Dvar_SetBoolByName("useStatsGroups", !groupsOff);
    }
    std::vector<Arg> args(count % 8);
    bool complete = true;
    for (Arg& a : args) {
      complete = complete && fuzzargs::readArg(r, &a, 0);
      if (complete && a.kind == fuzzargs::TEXT && (a.text.empty() || uint8_t(a.text[0]) < 0x80))
        a.text = NAMES[(a.text.empty() ? 0 : uint8_t(a.text[0])) % NAME_COUNT];
    }
    if (!complete) break;
    call(IDS[which % ID_COUNT], args);
  }
  Dvar_SetBoolByName("useStatsGroups", true);

  Scr_ClearBuiltins();
  G_InitEntities();
  Scr_FreeEntityNum(0, 0);
  Scr_FreeDeadEntities();
  Scr_FreeClassArrays(0);
  playerDef.reset();
  matchDef.reset();
  MatchData_Clear();
  if (Scr_GetObjectCount() != 0 || Scr_GetStackDepth() != 0 || MT_GetFreeUnitCount() != freeUnits) std::abort();
  Scr_Shutdown();
  return 0;
}
