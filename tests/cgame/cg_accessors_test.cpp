// The stop of an effect bolted by a configstring, down to the recording
// effects system.
#include <cmath>
#include <memory>
#include <utility>
#include <string>
#include <vector>

#include "cg_servercmds_fixture.h"
#include "cg_test_sound_plays.h"
#include "cg_test_tag_models.h"
#include "bgame/bg_player_state.h"
#include "cgame/cg_accessors.h"
#include "cgame/cg_servercmds.h"
#include "cgame/cg_event_services.h"
#include "cgame/cg_event_standin.h"
#include "cgame/cg_media.h"
#include "cgame/cg_public.h"
#include "cgame/cg_soundcmds.h"
#include "cgame/cg_sound_sets.h"
#include "cgame/cg_view.h"
#include "sound/snd_standin.h"
#include "support/bgame/weapon_def_builder.h"
#include "sound/snd_test_requests.h"

namespace {

// The recorders are shared between tests, so this fixture empties them and turns them on before
// each test and puts them back after it.
class Accessors : public ServerCommandTest {
 protected:
  // The base set-up comes first. Each recorder is cleared before it is enabled, so that lines from
  // an earlier test cannot show up in this one.
  void SetUp() override {
    ServerCommandTest::SetUp();
    events().clear();
    events().enable(true);
    SND_StandInRecorder().clear();
    SND_StandInRecorder().enable(true);
    SndTest_RecordRequests(true);
    SndTest_SetPickFirstAlias(true);
  }
  // Undoes the set-up before the base class takes down its own state, with the recorders turned
  // off before they are emptied.
  void TearDown() override {
    events().enable(false);
    events().clear();
    SndTest_SetPickFirstAlias(false);
    SND_StandInRecorder().enable(false);
    SndTest_RecordRequests(false);
    SND_StandInRecorder().clear();
    CgMedia* media = CG_GetMutableMedia();
    // One test points this slot at its own buffer. Clearing it here also covers the case where
    // that test leaves early.
    media->configstringEffects[6] = nullptr;
    ServerCommandTest::TearDown();
  }
  static StandInRecorder& events() { return CG_EventStandInRecorder(); }
};

TEST_F(Accessors, BoltedEffectConfigstringsNeedThreeDigitsOfAnEffectFromOne) {
  // The test needs the address of an effect and nothing of its contents, so a block of zero bytes
  // is enough.
  alignas(16) static unsigned char effect[64];
  const FxEffectDef* def = reinterpret_cast<const FxEffectDef*>(effect);
  CG_GetMutableMedia()->configstringEffects[6] = def;  // effect 7
  constexpr int32_t index = 4700;
  struct Case {
    const char* text;
    bool stops;
  };
  // The text is three digits and then a tag name. In 007tag_flash the digits give effect 7, which
  // is kept in slot 7 - 1 = 6. Effect numbers start at 1, so 000 names no slot. Shorter texts and
  // 0x7 do not have three decimal digits.
  const Case cases[] = {
      {"007tag_flash", true}, {"000tag_flash", false}, {"7", false}, {"07", false},
      {"", false},            {"0x7tag", false},       {"512tag", false},
  };
  // Entity 12's model carries the tag as its bone 1; the stops reach the
  // effects system.
  CgTestTagModels tags;
  // Bones are numbered in the order given, so tag_origin is 0 and tag_flash is 1, the number
  // expected in the recorded stop.
  tags.give(12, {"tag_origin", "tag_flash"});
  StandInRecorder& fx = FX_StandInRecorder();
  fx.enable(true);
  for (const Case& c : cases) {
    // Emptied each time, so the lines read below belong to one case.
    fx.clear();
    CG_SetConfigstring(index, c.text);
    CG_StopBoltedEffectFromConfigstring(0, 12, index);
    const std::vector<std::string> lines = fx.lines();
    if (c.stops) {
      EXPECT_EQ(lines, std::vector<std::string>{"FX_StopBoltedEffect 0 " + CgTestTagModels::line(def, 12, 1)})
          << c.text;
    } else {
      EXPECT_TRUE(lines.empty()) << c.text;
    }
  }
  CG_SetConfigstring(index, "");
  // A configstring index outside the table names nothing.
  fx.clear();
  // One index lies below the table and one, 1048576, far above it. Both must be turned away before
  // any text is read.
  CG_StopBoltedEffectFromConfigstring(0, 12, -1);
  CG_StopBoltedEffectFromConfigstring(0, 12, 1 << 20);
  EXPECT_TRUE(fx.lines().empty());
  // The fixture's TearDown does not touch this recorder, so the test turns it off and empties it
  // itself.
  fx.enable(false);
  fx.clear();
}

// "sl": always sent alone; in co-operative play only when asked always, or
// for the host's side while hosting, or the guest's side while a guest.
std::vector<std::string> g_sent;
// The hooks are lambdas without captures, so the answers they give and the texts they collect live
// outside the test.
bool g_coop = false;
bool g_hosting = false;

TEST_F(Accessors, SoundLengthCommandFollowsTheCooperativeRule) {
  const CgSoundNoticeHooks row{
      .sendClientCommand = [](int32_t, const char* text) { g_sent.emplace_back(text); },
      .coopSession = [] { return g_coop; },
      .coopHosting = [] { return g_hosting; },
  };
  CG_SetSoundNoticeHooks(&row);
  struct Case {
    bool coop;
    bool hosting;
    int32_t always;
    int32_t side;
    bool sent;
  };
  // Side 0 is the host's and side 1 the guest's. A hosting player therefore sends for 0 and not
  // for 1 or 2, and a guest sends for 1 and not for 0. Outside co-operative play, or with always
  // set, even side 7 is sent.
  const Case cases[] = {
      {false, false, 0, 7, true},  {true, false, 1, 7, true},  {true, true, 0, 0, true},
      {true, true, 0, 1, false},   {true, false, 0, 1, true},  {true, false, 0, 0, false},
      {true, true, 0, 2, false},
  };
  for (const Case& c : cases) {
    // Each case starts with no texts, so the size below is the number of sends for that case.
    g_sent.clear();
    g_coop = c.coop;
    g_hosting = c.hosting;
    CG_SendSoundLengthCommand(3, 44, c.always, c.side);
    // This has to stop the test on failure, because the first element is read next. It also
    // catches a command sent twice.
    ASSERT_EQ(g_sent.size(), c.sent ? 1u : 0u) << c.coop << c.hosting << c.always << c.side;
    if (c.sent) {
      EXPECT_EQ(g_sent[0], "sl 3 44");
    }
  }
  // The hooks are taken out again because the row is local to this test.
  CG_SetSoundNoticeHooks(nullptr);
}

TEST_F(Accessors, SmallReaders) {
  ClientGameState* cgs = CG_GetClientGameState(0);
  cgs->oldTime = 100;
  // The comparison is strict: with an old time of 100, time 99 is before it and 100 itself is not.
  EXPECT_TRUE(CG_IsTimeBeforeOldTime(0, 99));
  EXPECT_FALSE(CG_IsTimeBeforeOldTime(0, 100));
  EXPECT_FALSE(CG_IsTimeBeforeOldTime(5, 0)) << "no such local client";

  EXPECT_FALSE(CG_EntityHasStateFlag1(nullptr));
  auto cent = std::make_unique<ClientEntity>();
  // Bit 1, value 2, decides alone. The values 0x3 and 0x102 carry it along with other bits, which
  // must not disturb the answer.
  for (uint32_t flags : {0x2u, 0x3u, 0x102u}) {
    cent->currentState.eFlags = flags;
    EXPECT_TRUE(CG_EntityHasStateFlag1(cent.get())) << flags;
  }
  // None of these has bit 1 set. The neighbours 0x1 and 0x4 would catch a test of the wrong bit.
  for (uint32_t flags : {0x0u, 0x1u, 0x4u, 0x100u}) {
    cent->currentState.eFlags = flags;
    EXPECT_FALSE(CG_EntityHasStateFlag1(cent.get())) << flags;
  }

  CgViewState* vs = CG_GetViewState(0);
  // Values other than zero, so that the clear has something to change.
  vs->sunPosition[0] = 1;
  vs->sunPosition[2] = -3;
  CG_ClearSunPosition(0);
  EXPECT_EQ(vs->sunPosition[0], 0.0f);
  EXPECT_EQ(vs->sunPosition[2], 0.0f);
  vs->missileCameraActive = 1;
  EXPECT_TRUE(CG_IsMissileCameraActive(0));
  vs->missileCameraActive = 0;
  EXPECT_FALSE(CG_IsMissileCameraActive(0));

  // A reset leaves the effects at their start scale; the restored value
  // is kept as given.
  CG_ResetServerCommandState();
  EXPECT_FLOAT_EQ(CG_GetEffectsTimeScale(0), 0.001f);
  CG_SetRestoredValue(42);
  EXPECT_EQ(CG_GetRestoredValue(), 42);
  cgs->predictedPlayerState.weapon = 7;
  EXPECT_EQ(CG_GetPredictedWeapon(cgs), 7u);
  // Without a client state the answer is weapon 0, the same as for no weapon.
  EXPECT_EQ(CG_GetPredictedWeapon(nullptr), 0u);
  // The special state is the third flag word's bit 10 and nothing near it.
  for (const auto& [flags, special] : {std::pair{0x400u, true}, {0x7FFu, true}, {0x200u, false}, {0x800u, false}}) {
    // Bit 10 is 0x400, and 0x7FF has bits 0 to 10, so both count as special. 0x200 is bit 9 and
    // 0x800 is bit 11, the nearest misses on either side.
    cgs->predictedPlayerState.otherFlags = flags;
    EXPECT_EQ(CG_IsPlayerInSpecialState(0), special) << flags;
  }
  EXPECT_FALSE(CG_IsPlayerStateInSpecialState(nullptr));
  // The client state is shared with other tests, so the flags and the command state are put back.
  cgs->predictedPlayerState.otherFlags = 0;
  CG_ResetServerCommandState();
}

TEST_F(Accessors, WeaponStateReadersFindTheHeldWeaponsRecord) {
  PlayerState ps{};
  // The two arrays run side by side: the weapon in slot 4 has its state in slot 4 of the other. A
  // slot other than 0 shows that the readers search for the weapon.
  ps.heldWeapons[4] = 9;
  ps.heldWeaponStates[4].dualUse = 1;
  ps.heldWeaponStates[4].hybridToggle = 1;
  EXPECT_EQ(BG_GetPlayerWeaponState(&ps, 9), &ps.heldWeaponStates[4]);
  EXPECT_EQ(BG_GetWeaponZoomLevel(&ps, 9), 1);
  EXPECT_EQ(BG_GetWeaponStateByte1(&ps, 9), 1);
  // Weapon 8 is in no slot. Weapon 0 needs care, because the empty slots hold 0 and a plain search
  // would take the first of them for a match.
  for (uint32_t notHeld : {0u, 8u}) {
    EXPECT_EQ(BG_GetPlayerWeaponState(&ps, notHeld), nullptr) << notHeld;
    EXPECT_EQ(BG_GetWeaponZoomLevel(&ps, notHeld), 0) << notHeld;
    EXPECT_EQ(BG_GetWeaponStateByte1(&ps, notHeld), 0) << notHeld;
  }
  // A null player state gives null as well, so callers have one result to test for.
  EXPECT_EQ(BG_GetPlayerWeaponState(nullptr, 9), nullptr);
}

// Players and actors hear the offhand's prepare sound, its second form for
// the flag; other entity types and weapons without the sound play nothing.
TEST_F(Accessors, WeaponEventSoundsPlayOnPlayersAndActorsOnly) {
  const SoundAliasList* first = SndTest_AddAliasList("prep_npc");
  const SoundAliasList* second = SndTest_AddAliasList("prep_plr");
  CgEventWeaponInfo info{};
  // The second subscript picks the form of the sound: 0 is the usual one and 1 the one for the
  // flag.
  info.sounds[CG_WSND_OFFHAND_PREPARE][0] = first;
  info.sounds[CG_WSND_OFFHAND_PREPARE][1] = second;
  CG_EventStandInSetWeapon(5, info);
  // Weapon 6 is known but has no sounds, while weapon 9 in the cases below is not set up at all.
  // Both must stay silent.
  CG_EventStandInSetWeapon(6, CgEventWeaponInfo{});
  auto cent = std::make_unique<ClientEntity>();
  cent->nextState.number = 40;
  struct Case {
    uint8_t type;
    uint32_t weapon;
    bool flag;
    const SoundAliasList* plays;
  };
  // Types 1 and 13 are the player and the actor. Type 4 uses a weapon that has the sound, so its
  // silence comes from the entity type alone.
  const Case cases[] = {{1, 5, false, first}, {13, 5, true, second}, {4, 5, false, nullptr}, {1, 6, true, nullptr},
                        {1, 9, false, nullptr}};
  for (const Case& c : cases) {
    SND_StandInRecorder().clear();
    cent->nextState.eType = c.type;
    CG_PlayWeaponEventSound(0, cent.get(), c.weapon, c.flag);
    const std::vector<std::string> lines = CgTest_ListPlays();
    if (!c.plays) {
      // The type is a one-byte integer, which a stream would print as a character without the
      // conversion.
      EXPECT_TRUE(lines.empty()) << int(c.type) << " " << c.weapon;
      continue;
    }
    ASSERT_EQ(lines.size(), 1u);
    // A recorded play reads as entity number, three coordinates and the alias list.
    EXPECT_EQ(lines[0], "40 0 0 0 " + CgTest_Pointer(c.plays)) << "at the entity's networked position";
  }
  // Nothing is compared here: the call just has to return when there is no entity.
  CG_PlayWeaponEventSound(0, nullptr, 5, false);
}

// The own view's fire sound plays at the view model's flash tag after the
// suit's flash, at the entity without the tag; others hear the
// third-person sound on the entity.
TEST_F(Accessors, WeaponFireSoundsPlayAtTheViewModelsFlashTagInTheOwnView) {
  const SoundAliasList* npc = SndTest_AddAliasList("fire_npc");
  const SoundAliasList* plr = SndTest_AddAliasList("fire_plr");
  // These writes go into the shared weapon table, which is why the test resets it at the end.
  BgTest_Weapons().set<const SoundAliasList*>(3, WEAPON_FIELD_FIRE_SOUND, npc);
  BgTest_Weapons().set<const SoundAliasList*>(3, WEAPON_FIELD_FIRE_SOUND_PLAYER, plr);
  auto cent = std::make_unique<ClientEntity>();
  cent->nextState.number = 0;
  cent->nextState.eType = 1;
  // The drawn position is set apart from the networked one, which stays at zero, so the recorded
  // coordinates tell which of the two was used.
  cent->lerpOrigin[0] = 10;
  cent->lerpOrigin[1] = 20;
  cent->lerpOrigin[2] = 30;

  // Outside the own view the third-person sound plays at 0 0 0, so the drawn position 10 20 30 is
  // not what is used.
  CG_PlayWeaponFireSound(0, cent.get(), 3, false, false, 0);
  EXPECT_EQ(CgTest_ListPlays(), std::vector<std::string>{"0 0 0 0 " + CgTest_Pointer(npc)});

  SND_StandInRecorder().clear();
  // The own view takes the player's sound. The tag is not set yet, so the position falls back to
  // the entity's drawn origin.
  CG_PlayWeaponFireSound(0, cent.get(), 3, false, true, 0);
  EXPECT_EQ(CgTest_ListPlays(), std::vector<std::string>{"0 10 20 30 " + CgTest_Pointer(plr)}) << "no tag";

  const float tag[3] = {1.5f, -2.0f, 64.0f};
  // The tag goes on the view model's entity, not on the player's. It is set only now, because the
  // case above depends on its absence.
  CG_EventStandInSetTag(CG_GetViewModelEntityNum(0, 0), "tag_flash", tag);
  SND_StandInRecorder().clear();
  CG_PlayWeaponFireSound(0, cent.get(), 3, false, true, 0);
  EXPECT_EQ(CgTest_ListPlays(), std::vector<std::string>{"0 1.5 -2 64 " + CgTest_Pointer(plr)});

  SND_StandInRecorder().clear();
  // The tag and both sounds are still in place, so only the changed type can keep this call
  // silent.
  cent->nextState.eType = 3;
  CG_PlayWeaponFireSound(0, cent.get(), 3, false, true, 0);
  EXPECT_TRUE(CgTest_ListPlays().empty()) << "not a player or actor";
  BgTest_ResetWeapons();
}

// The hit event goes out once for the first player or actor hit; the
// answer stops the trace at one carrying next-state flag bit 0.
TEST_F(Accessors, TheTraceHitCallbackAddsTheHitEventOnce) {
  PlayerState ps{};
  // The holder carries the player state that receives the event and the flags that ask for it. The
  // callback also writes to these flags.
  CgTraceHitHolder holder{&ps, CG_TRACE_CALLBACK_REPORT_HIT};
  ClientEntity* actor = CG_GetEntity(21);
  ClientEntity* crate = CG_GetEntity(22);
  ASSERT_TRUE(actor && crate);
  actor->nextState.eType = 13;
  actor->nextState.eFlags = 1;
  crate->nextState.eType = 5;
  // The crate has flag bit 0 as well, so its answer of 0 comes from its type and not from a
  // missing flag.
  crate->nextState.eFlags = 1;
  auto hit = [](CgTraceHitHolder& h, int32_t kind, int32_t entityNum) {
    const CgTraceHit record{kind, entityNum};
    return CG_TraceHitEventCallback(&h, &record);
  };

  // The hits that must not count come first, while no event has been reported, so the sequence
  // check after them shows that none of them used up the single report.
  EXPECT_EQ(hit(holder, 1, 22), 0) << "not an actor";
  EXPECT_EQ(hit(holder, 0, 21), 0) << "not an entity hit";
  EXPECT_EQ(hit(holder, 1, 4000), 0) << "no entity";
  EXPECT_EQ(ps.eventSequence, 0);
  // The answer 2 stops the trace. The same call also writes the event into slot 0 and moves the
  // sequence to 1.
  EXPECT_EQ(hit(holder, 1, 21), 2);
  EXPECT_EQ(ps.eventSequence, 1);
  EXPECT_EQ(ps.events[0].event, CG_TRACE_HIT_EVENT);
  EXPECT_EQ(ps.events[0].parm, CG_TRACE_HIT_EVENT_PARM);
  // This mark on the holder is what keeps a later hit in the same trace from adding a second
  // event.
  EXPECT_TRUE(holder.callbackFlags & CG_TRACE_CALLBACK_HIT_REPORTED);
  // Without the flag the answer drops to 0. The answer is worked out anew on each call, while the
  // event is sent once.
  actor->nextState.eFlags = 0;
  EXPECT_EQ(hit(holder, 1, 21), 0);
  EXPECT_EQ(ps.eventSequence, 1) << "once";

  CgTraceHitHolder off{&ps, 0};
  EXPECT_EQ(hit(off, 1, 21), 0);
  *actor = ClientEntity{};
  *crate = ClientEntity{};
}

// The collision sound of a set: nothing below its minimum speed, the
// minimum at it, the curves between, the top above its maximum.
TEST_F(Accessors, CollisionSoundsScaleByTheSetsSpeedCurves) {
  const SoundAliasList* wood = SndTest_AddAliasList("collision_wood");
  // The set belongs to a table shared with other tests, so it is emptied before use and cleared
  // again at the end.
  CgCollisionSoundSet* set = CG_GetCollisionSoundSet(7);
  ASSERT_NE(set, nullptr);
  *set = CgCollisionSoundSet{};
  set->aliases[4] = wood;
  set->speedMin = 100;
  set->speedMax = 300;
  set->volumeMin = 0.2f;
  set->volumeMax = 1.0f;
  set->pitchMin = 0.5f;
  set->pitchMax = 1.5f;
  // Curve 0 uses the speed fraction as it is and curve 1 squares it. Different curves for volume
  // and pitch show that each follows its own.
  set->volumeCurve = 0;
  set->pitchCurve = 1;
  struct Case {
    uint32_t set;
    float speed;
    int32_t surface;
    bool plays;
    float volume, pitch;
  };
  // Speed 200 is (200 - 100) / (300 - 100) = 0.5 of the range. Volume is then 0.2 + 0.5 * 0.8 =
  // 0.6, and pitch is 0.5 + 0.25 * 1.0 = 0.75. Speed 900 is held at the top. Surface 5 has no
  // sound, and a speed that is not a number plays nothing.
  const Case cases[] = {
      {7, 99.9f, 4, false, 0, 0},      {7, 100, 4, true, 0.2f, 0.5f},  {7, 200, 4, true, 0.6f, 0.75f},
      {7, 900, 4, true, 1.0f, 1.5f},   {7, 200, 5, false, 0, 0},       {7, 200, 53, false, 0, 0},
      {7, 200, -1, false, 0, 0},       {128, 200, 4, false, 0, 0},     {7, std::nanf(""), 4, false, 0, 0},
  };
  const float origin[3] = {1, 2, 3};
  for (const Case& c : cases) {
    // The queue must be empty before each case, since its size is what shows whether a sound was
    // asked for.
    SND_StandInResetClientState();
    CG_ScaleSpeedSound(0, origin, c.set, c.speed, c.surface);
    const std::vector<SndSpeedSoundRequest> queued = SND_StandInSpeedSounds();
    ASSERT_EQ(queued.size(), c.plays ? 1u : 0u) << c.set << " " << c.speed << " " << c.surface;
    if (!c.plays) continue;
    EXPECT_EQ(queued[0].list, wood);
    EXPECT_FLOAT_EQ(queued[0].volume, c.volume) << c.speed;
    EXPECT_FLOAT_EQ(queued[0].pitch, c.pitch) << c.speed;
    EXPECT_EQ(queued[0].origin[2], 3.0f);
  }
  // Equal ends play the top of the scale; another curve is a constant 1.
  set->speedMax = 100;
  set->volumeCurve = 2;
  SND_StandInResetClientState();
  CG_ScaleSpeedSound(0, origin, 7, 100, 4);
  ASSERT_EQ(SND_StandInSpeedSounds().size(), 1u);
  EXPECT_FLOAT_EQ(SND_StandInSpeedSounds()[0].volume, 1.0f);
  EXPECT_FLOAT_EQ(SND_StandInSpeedSounds()[0].pitch, 1.5f);
  CG_ClearCollisionSoundSets();
  SND_StandInResetClientState();
}

}  // namespace
