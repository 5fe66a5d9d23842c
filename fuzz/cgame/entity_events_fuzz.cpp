// Input: a count byte, that many raw entity states (EntityState bytes, short
// ones padded with zeros), then lines of text that become the effect-on-tag
// configstrings (4607 on) and, after a blank line, the rumble configstrings
// (2390 on).
//
// The states are captured as one snapshot of a small fake server and
// transitioned; then every entity's events are checked (ring events, or the
// event entity played once) and every entity of a type below 16 runs its
// type handler, all with the recording services. Actors (types 13 and 15)
// read their look-at entity, overhead icon index and mode from the state's
// block (a look-at entity with its top bit set is folded onto the fuzzed
// entities, so that actors look at each other), and every entity's laser
// index picks a laser of the table; the frame then draws the actors'
// overhead icons and the entity lasers. An unknown event raises the
// engine's recoverable error; nothing else may fail, overrun or loop.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "anim/dobj_pool.h"
#include "bgame/bg_entity_state.h"
#include "bgame/bg_reliable_commands.h"
#include "cgame/cg_actors.h"
#include "cgame/cg_entities.h"
#include "cgame/cg_entity_types.h"
#include "cgame/cg_event.h"
#include "cgame/cg_event_standin.h"
#include "cgame/cg_frame.h"
#include "cgame/cg_frame_services.h"
#include "cgame/cg_lasers.h"
#include "cgame/cg_local_entities.h"
#include "cgame/cg_media.h"
#include "cgame/cg_public.h"
#include "cgame/cg_snapshot.h"
#include "core/error.h"
#include "database/records/db_records.h"
#include "fuzz_engine.h"
#include "localchan/lchan.h"
#include "script/scr_stringlist.h"

namespace {

constexpr int32_t MAX_STATES = 8;
// The fuzzed entities take these numbers (the first ones have models).
constexpr uint16_t FIRST_ENTITY = 1;

struct FakeServer {
  uint32_t serverTime = 1000;
  std::vector<uint16_t> entities;
};
FakeServer server;

CgServerSnapshotHooks hooks() {
  CgServerSnapshotHooks h{};
  h.fillServerSnapshot = [](ServerSnapshot* out) {
    out->serverTime = server.serverTime;
    out->entityCount = int32_t(server.entities.size());
    for (size_t i = 0; i < server.entities.size(); ++i) out->entities[i] = server.entities[i];
  };
  return h;
}
const CgServerSnapshotHooks HOOKS = hooks();

const FxEffectDef* fx(int32_t n) { return reinterpret_cast<const FxEffectDef*>(uintptr_t(0x1000 + 16 * n)); }
// The alias lists the events play: empty lists, so the sound system reads
// real records and plays nothing.
SoundAliasList g_aliasLists[256];
const SoundAliasList* snd(int32_t n) { return &g_aliasLists[n]; }

void answers() {
  CgEventWeaponInfo info{};
  for (int32_t s = 0; s < CG_WSND_COUNT; ++s) info.sounds[s][0] = info.sounds[s][1] = snd(s);
  for (int32_t s = 0; s < CG_SURFACE_COUNT; ++s) info.bounceSounds[s] = info.rollSounds[s] = snd(100 + s);
  for (int32_t e = 0; e < CG_WFX_COUNT; ++e) info.effects[e] = fx(e);
  info.explosionRadius = 256.0f;
  info.reactive[4] = 500.0f;
  info.meleeRange = 64.0f;
  info.spinningBarrel = true;
  info.barrelSpinSpeed = 3.0f;
  info.barrelMode = 1;
  info.projectileKind = 3;
  info.ignitionDelayMs = 100;
  for (uint32_t w = 0; w < 512; ++w) {
    info.weaponClass = int32_t(w % 24);
    info.offhand = (w & 1) != 0;
    info.knife = (w & 2) != 0;
    CG_EventStandInSetWeapon(w, info);
  }
  // The map's media: every seventh impact-table entry and every third
  // configstring effect; the movement and shield effects.
  static ImpactFxRow impactRows[CG_IMPACT_FX_ROWS];
  static ImpactFx impacts{"", impactRows};
  for (int32_t i = 0; i < CG_IMPACT_FX_ENTRIES; i += 7) {
    ImpactFxRow& row = impactRows[i / CG_IMPACT_FX_ROW_ENTRIES];
    const int32_t slot = i % CG_IMPACT_FX_ROW_ENTRIES;
    (slot < 53 ? row.effects[slot] : row.moreEffects[slot - 53]) = const_cast<FxEffectDef*>(fx(i));
  }
  CgMedia* media = CG_GetMutableMedia();
  media->impactEffects = &impacts;
  for (int32_t i = 1; i < 512; i += 3) media->configstringEffects[i - 1] = fx(i);
  for (int32_t i = 0; i < CG_MOVEMENT_EFFECT_COUNT; ++i) media->movementEffects[i] = fx(2000 + i);
  for (int32_t i = 0; i < CG_RIOT_SHIELD_EFFECT_COUNT; ++i) media->riotShieldEffects[i] = fx(2100 + i);
  const float mins[3] = {-8.0f, -8.0f, -8.0f};
  const float maxs[3] = {8.0f, 8.0f, 8.0f};
  for (uint16_t b = 0; b < 8; ++b) CG_EventStandInSetBrushBounds(b, mins, maxs);
  CG_EventStandInSetPrimaryLights(8);
  CgPrimaryLightDef def{};
  def.coneLimit = 0.25f;
  def.direction[2] = -1.0f;
  def.maxTravel = 32.0f;
  for (int32_t i = 0; i < 8; ++i) CG_EventStandInSetPrimaryLightDef(i, def);
  CG_EventStandInSetSpinFraction(0.5f);
  CG_EventStandInSetBoneCount(FIRST_ENTITY, 6);
}

void setConfigString(int32_t index, const std::string& text) {
  ReliableCommandQueue* q = CG_GetReliableCopy(0);
  std::string cmd = "cs " + std::to_string(index) + " " + text;
  if (cmd.size() + 1 > sizeof(q->text)) cmd.resize(sizeof(q->text) - 1);
  q->sequence = q->acknowledge + 1;
  q->used = int32_t(cmd.size() + 1);
  std::memcpy(q->text, cmd.c_str(), cmd.size() + 1);
  q->offsets[q->sequence & (SV_MAX_RELIABLE_COMMANDS - 1)] = 0;
  CG_ExecuteNewServerCommands(0);
}

template <typename F>
void guarded(F&& f) {
  try {
    f();
  } catch (const ComErrorUnwind&) {
    Com_ResetErrorState();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool started = [] {
    FuzzEngine_Start();
    // "cs" commands land in the client game's table of script strings.
    ScrString_Init();
    Com_InitDObjs();
    for (int32_t n = FIRST_ENTITY; n < FIRST_ENTITY + 4; ++n) Com_ClientDObjCreate(nullptr, 0, nullptr, n);
    CG_SetServerSnapshotHooks(&HOOKS);
    return true;
  }();
  (void)started;
  if (size == 0 || size > 8192) return 0;
  CG_ResetSnapshotState();
  CG_ResetFrameState();
  CG_ClearServerCommandState();
  CG_EventStandInReset();
  CG_ClearActorHeadLooks(0);
  CG_InitLocalEntities(0);
  answers();
  const int32_t count = 1 + data[0] % MAX_STATES;
  size_t at = 1;
  server.entities.clear();
  for (int32_t i = 0; i < count; ++i) {
    const uint16_t n = uint16_t(FIRST_ENTITY + i);
    EntityState& s = *LChan_WriteSnapshotEntityState(n);  // the local channel's records, as the server writes them
    std::memset(&s, 0, sizeof(s));
    const size_t take = size - at < sizeof(s) ? size - at : sizeof(s);
    std::memcpy(&s, data + at, take);
    at += take;
    uint16_t lookAt;
    std::memcpy(&lookAt, s.typeData + CG_ACTOR_LOOK_AT_OFFSET, sizeof(lookAt));
    if (lookAt & 0x8000) {
      lookAt = uint16_t(FIRST_ENTITY + (lookAt & 0x7fff) % MAX_STATES);
      std::memcpy(s.typeData + CG_ACTOR_LOOK_AT_OFFSET, &lookAt, sizeof(lookAt));
    }
    server.entities.push_back(n);
  }
  // The rest: configstring lines.
  int32_t effectLine = 0;
  int32_t rumbleLine = 0;
  bool rumble = false;
  std::string line;
  for (; at <= size; ++at) {
    const char c = at < size ? char(data[at]) : '\n';
    if (c != '\n') {
      if (c != '\0') line.push_back(c);
      continue;
    }
    if (line.empty()) {
      rumble = true;
    } else if (rumble) {
      if (rumbleLine < 31) setConfigString(2390 + rumbleLine++, line);
    } else if (effectLine < 32) {
      setConfigString(4607 + effectLine++, line);
    }
    line.clear();
  }
  for (int32_t pass = 0; pass < 2; ++pass) {
    server.serverTime += 50;
    CG_CaptureServerFrame(0.05f, 1);
    CG_TransitionEntities();
    CG_FreeDepartedEntities();
    CG_GetClientGameState(0)->time = int32_t(server.serverTime);
    CG_GetClientGameState(0)->frameTime = 50;
    for (uint16_t n : server.entities) {
      ClientEntity* cent = CG_GetEntity(n);
      guarded([&] { CG_CheckEntityEvents(0, n); });
      if (CG_GetTransitionState(n)->nextState.eType < CG_ENTITY_TYPE_COUNT)
        guarded([&] { CG_AddEntityOfType(0, cent, true, pass == 0); });
      guarded([&] { CG_ProcessEventEntity(0, cent); });
    }
    guarded([] { CG_DrawActorOverheadIcons(0); });
    guarded([] { CG_DrawEntityLasers(0); });
    guarded([] { CG_AddLocalEntities(0, 0); });
    CG_ClearEntityLasers();
    // The state's own parameter survives the ring.
    for (uint16_t n : server.entities)
      if (CG_GetTransitionState(n)->nextState.eventParm != LChan_GetSnapshotEntityState(n)->eventParm) __builtin_trap();
  }
  return 0;
}
