// Input: a sequence of calls. Each call is a byte choosing an anim or actor
// method, a byte choosing its self (a plain entity, a human actor, a dog,
// a second human actor, or a non-entity object), a byte giving its argument
// count (0 to 7), then per argument a kind byte and its payload (the
// coding of fuzz_builtin_args.h: integers, floats, vectors, texts,
// localized texts, one of the four entities, undefined).
//
// Each call runs as a running script does: it leaves one result or raises a
// script error, and the stack is back where it was. A call on the plain
// entity or on the non-entity object always raises a script error for the
// actor methods. The actors stay tied to their entities and sentients, and
// after the input no object, variable or string is left.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/dvars/dvar.h"
#include "core/error.h"
#include "fuzz_builtin_args.h"
#include "fuzz_engine.h"
#include "game/ai/actor.h"
#include "game/ai/sentient.h"
#include "game/ai/suppression.h"
#include "game/builtins/gscr_actor.h"
#include "game/builtins/scr_builtins.h"
#include "game/g_entity.h"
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

// The anim methods, then the actor methods of this table that are built.
const uint32_t IDS[] = {
    0x810D, 0x810E, 0x810F, 0x8110, 0x8111, 0x8112, 0x8113, 0x8114, 0x8115, 0x8116, 0x8117, 0x813E, 0x8140,
    0x8141, 0x8142, 0x8143, 0x8144, 0x8145, 0x8146, 0x8147, 0x8148, 0x8149, 0x814A, 0x814B, 0x814C, 0x814D,
    0x814E, 0x814F, 0x8150, 0x8151, 0x8152, 0x8153, 0x83BF, 0x83C7, 0x84F3, 0x852B,
    // actor methods
    0x815D, 0x815E, 0x815F, 0x8160, 0x8161, 0x8162, 0x8163, 0x8164, 0x8166, 0x8167, 0x8168, 0x8169, 0x816A,
    0x816B, 0x816C, 0x816D, 0x8170, 0x8171, 0x8172, 0x818B, 0x818D, 0x818E, 0x818F, 0x8190, 0x8191, 0x8194,
    0x8195, 0x819A, 0x819B, 0x819C, 0x819D, 0x819E, 0x819F, 0x81A0, 0x81A1, 0x81A3, 0x81A5, 0x81A6, 0x81A7,
    0x81A8, 0x81A9, 0x81AA, 0x81AB, 0x81AC, 0x81B6, 0x81B7, 0x81B8, 0x81B9, 0x81BA, 0x81BC, 0x81BD, 0x81BE,
    0x81BF, 0x81C8, 0x81C9, 0x81CA, 0x81CB, 0x81CC, 0x81CD, 0x81CE, 0x81D3, 0x81FC, 0x81FD, 0x81FE, 0x81FF,
    0x8241, 0x83C8, 0x83C9, 0x83CA, 0x83CB, 0x83CC, 0x83CD, 0x83CE, 0x83CF, 0x83DA, 0x83FF, 0x843E, 0x843F,
    0x8441, 0x84E3,
    0x816E, 0x816F, 0x8174, 0x8189, 0x818A, 0x818C, 0x8192, 0x8193, 0x81A2, 0x81A4, 0x81BB, 0x81C2, 0x81C3,
    0x81C4, 0x81C5, 0x81C6, 0x81C7, 0x81CF, 0x81D0, 0x81D1, 0x81D2, 0x81E5, 0x81E9, 0x81EA, 0x81F2, 0x81F3,
    0x81F4, 0x81F5, 0x81F6, 0x81F7, 0x81F8, 0x81F9, 0x81FA, 0x81FB, 0x8242, 0x8402, 0x84E5, 0x84E6,
    // the sound-play methods on the same entities
    0x806A, 0x8074, 0x809A, 0x8512,
};
constexpr size_t ID_COUNT = sizeof(IDS) / sizeof(IDS[0]);
constexpr size_t FIRST_ACTOR_ID = 36;
// The sound-play methods at the table's end take any entity.
constexpr size_t SOUND_ID_COUNT = 4;
constexpr size_t END_ACTOR_ID = ID_COUNT - SOUND_ID_COUNT;
constexpr uint32_t ENTITY_COUNT = 4;

using fuzzargs::Arg;
using fuzzargs::callFailed;
using fuzzargs::dropTo;
using fuzzargs::push;

Actor* g_actors[ENTITY_COUNT];

// Entity 0 is plain; 1 and 3 are human actors of teams 1 and 2, 2 a dog.
void makeEntities() {
  G_InitEntities();
  Actor_ClearSlots();
  Sentient_InitGame();
  for (uint32_t n = 0; n < ENTITY_COUNT; ++n) {
    GameEntity* ent = G_InitEntity(n);
    const float at[3] = {float(n) * 40.0f, 0.0f, 0.0f};
    G_SetOrigin(ent, at);
    ent->box.halfSize[0] = ent->box.halfSize[1] = ent->box.halfSize[2] = 8.0f;
    g_actors[n] = nullptr;
    if (n == 0) continue;
    Actor* actor = Actor_Alloc();
    Sentient* s = Sentient_Alloc(SENTIENT_ACTOR);
    if (!actor || !s) std::abort();
    ent->eType = ET_ACTOR;
    ent->health = ent->maxhealth = 100;
    ent->actor = actor;
    ent->sentient = s;
    actor->ent = ent;
    actor->sentient = s;
    Sentient_Init(s, ent, n == 3 ? TEAM_ALLIES : TEAM_AXIS);
    s->actor = actor;
    if (n == 2) {
      actor->species = AI_SPECIES_DOG;
      ent->species = AI_SPECIES_DOG;
      actor->dogInfo = Actor_AllocSpeciesInfo(AI_SPECIES_DOG);
    }
    g_actors[n] = actor;
  }
}

// Every entity the calls left (grenades among them) is freed.
uint32_t freeEntities() {
  const uint32_t count = G_GetEntityCount();
  for (uint32_t n = 0; n < count; ++n) {
    GameEntity* ent = G_GetEntity(n);
    if (ent->inUse) G_FreeEntity(ent);
  }
  Actor_ClearSlots();
  Sentient_InitGame();
  G_InitEntities();
  return count;
}

void call(uint32_t id, bool actorMethod, uint8_t selfChoice, const std::vector<Arg>& args) {
  const uint32_t base = Scr_GetStackDepth();
  for (auto it = args.rbegin(); it != args.rend(); ++it) push(*it);
  const uint32_t selfNum = selfChoice % (ENTITY_COUNT + 1);
  Scr_AddEntityNum(selfNum % ENTITY_COUNT, selfNum == ENTITY_COUNT ? 1 : 0);
  const bool failed = callFailed(id, uint32_t(args.size()));
  if (!failed && Scr_GetStackDepth() != base + 1) std::abort();
  // Actor methods on the plain entity or on another object are refused.
  if (actorMethod && !failed && (selfNum == 0 || selfNum == ENTITY_COUNT)) std::abort();
  dropTo(base);
  // The actors stay tied to their records.
  for (uint32_t n = 1; n < ENTITY_COUNT; ++n) {
    const GameEntity* ent = G_GetEntity(n);
    if (!ent->inUse || ent->actor != g_actors[n] || g_actors[n]->ent != ent || ent->sentient != g_actors[n]->sentient)
      std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool started = false;
  if (!started) {
    FuzzEngine_Start();
    ScrString_Init();
    Dvar_Init();
    Actor_RegisterDvars();
    Suppression_RegisterDvars();
    Dvar_RegisterBool("g_spawnai", true, 0);
    started = true;
  }
  const uint32_t freeUnits = fuzzargs::startVm();
  GScr_ResetActorScriptExtras();
  makeEntities();

  fuzzargs::Reader r{data, size};
  uint8_t which, self, count;
  while (r.byte(&which) && r.byte(&self) && r.byte(&count)) {
    std::vector<Arg> args(count % 8);
    bool complete = true;
    for (Arg& a : args) complete = complete && fuzzargs::readArg(r, &a, ENTITY_COUNT);
    if (!complete) break;
    const size_t pick = which % ID_COUNT;
    call(IDS[pick], pick >= FIRST_ACTOR_ID && pick < END_ACTOR_ID, self, args);
  }

  Scr_ClearBuiltins();
  const uint32_t used = freeEntities();
  for (uint32_t n = 0; n < used; ++n) {
    Scr_FreeEntityNum(n, 0);
    Scr_FreeEntityNum(n, 1);
  }
  Scr_FreeDeadEntities();
  fuzzargs::stopVm(freeUnits);
  return 0;
}
