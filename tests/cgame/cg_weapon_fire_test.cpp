// Weapon fire effects around a shot: the compass ping of a silenced actor
// and of an unknown sound length, the fire sound's forms, the fire flags,
// the whole shot (flash, casing, sounds, rumble, loop fire, the error of a
// bad weapon), the seeded beam spread, overheat, the melee markers and the
// knife's blood.
#include "support/effects/fx_pending_requests.h"
#include "cgame/hud/cg_compass_actors.h"
#include "cgame/hud/cg_fire_sounds.h"
#include "cgame/cg_weapon_fire.h"
#include "cgame/cg_tags.h"

#include "cg_test_sound_plays.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "bgame/bg_entity_state.h"
#include "bgame/bg_events.h"
#include "bgame_test_env.h"
#include "cgame/cg_dvars.h"
#include "cgame/cg_effects_hooks.h"
#include "effects/fx_defs.h"
#include "cgame/cg_entities.h"
#include "cgame/cg_event_services.h"
#include "cgame/cg_event_standin.h"
#include "cgame/cg_init_services.h"
#include "cgame/cg_media.h"
#include "cgame/cg_predicted.h"
#include "cgame/cg_public.h"
#include "cgame/cg_snapshot.h"
#include "cgame/cg_standin.h"
#include "cgame/cg_view_weapon.h"
#include "cgame/cg_viewmodel_notes.h"
#include "core/dvars/dvar.h"
#include "anim/dobj_pool.h"
#include "core/memory/scratch_stack.h"
#include "cgame/cg_local_entities.h"
#include "cgame/cg_playerview.h"
#include "cgame/cg_weapon_extras.h"
#include "core/error.h"
#include "core/math/math_vector.h"
#include "effects/fx_standin.h"
#include "script/scr_stringlist.h"
#include "sound/snd_standin.h"
#include "support/expect_error.h"
#include "xmodel_builder.h"
#include "anim/dobj_bones.h"
#include "cg_test_skel_scratch.h"
#include "cg_test_tag_models.h"

#include <cmath>
#include <cstdio>
#include "sound/snd_test_requests.h"

namespace {

// Index 0 is left out of these because a fire request with weapon 0 means "use the entity's own
// weapon". SetUp gives indices 1 to 4 their type, silencer or knife model; BEAM gets its weapon
// class in the tests that need it.
constexpr uint32_t GUN = 1;
constexpr uint32_t SILENCED = 2;
constexpr uint32_t GRENADE = 3;
constexpr uint32_t KNIFE = 4;
constexpr uint32_t BEAM = 5;
// Has to stay at or above BG_GetNumWeapons(), or the bad-weapon test raises no error.
constexpr uint32_t PAST_THE_COUNT = 300;
// Sound lists the code only passes on or reads the name of (none set).
SoundAliasList soundSlots[8];
// Returned by value, so each array element below is its own copy with its own address.
FxEffectDef followingEffect() { return FX_TestFollowingEffect("weapon"); }
// The tests tell effects apart by address alone. Slot 0 serves as world flash, 1 as world casing,
// 2 as overheat, 3 as view flash, 4 as view casing and 5 as the vehicle's flash, so a mixed-up
// choice shows as a different pointer.
FxEffectDef effectSlots[8] = {followingEffect(), followingEffect(), followingEffect(), followingEffect(),
                              followingEffect(), followingEffect(), followingEffect(), followingEffect()};
const FxEffectDef* eff(int32_t i) { return &effectSlots[i]; }
// Uses the same %p form as the recorded arguments, so a pointer can be compared as part of a whole
// call string.
std::string text(const void* p) {
  char out[32];
  std::snprintf(out, sizeof(out), "%p", p);
  return out;
}
// Answers true for GUN only. That lets one table give both results: a player holding GUN reveals
// silenced fire, a player holding SILENCED does not.
bool revealsAll(uint32_t weapon, bool) { return weapon == GUN; }
// Gives slot 5, never the world flash in slot 0, so the rider test can see which of the two was
// played.
const FxEffectDef* vehicleFlash(uint32_t weapon, bool) {
  return weapon == GUN ? &effectSlots[5] : nullptr;
}
// The list holds no alias until the flyby test sets its head and count.
SoundAlias flybyAlias{};
SoundAliasList flybyList{};
// The numbers are chosen for easy sums. At 500 of 1000 units the path fraction is 0.5, so the
// reach is 100 + 0.5 * (300 - 100) = 200 and the falloff starts at 0.5 * 200 = 100. The pitch
// expected there is 1.5, the middle of 1 to 2, and at fraction 0.1 it is still 1.
bool flybyDef(uint32_t, bool, CgProjectileSoundDef* out) {
  *out = CgProjectileSoundDef{};
  out->firstList = &flybyList;
  out->maxDistance = 1000.0f;
  out->nearRadius = 100.0f;
  out->farRadius = 300.0f;
  out->volumeLow = 0.2f;
  out->volumeHigh = 1.0f;
  out->falloffStart = 0.5f;
  out->pitchEnabled = true;
  out->pitchLow = 1.0f;
  out->pitchHigh = 2.0f;
  out->pitchStartFraction = 0.25f;
  out->pitchEndFraction = 0.25f;
  return true;
}
// Read by beamLoopDef at each query, so a test can flip it between two shots. It outlives the case
// and nothing in SetUp resets it: whoever sets it must put it back to false.
bool beamViewOnly = false;
// Only BEAM has a loop; for other weapons the output is left untouched and false is returned. The
// two end sounds differ so that the release checks can tell them apart: entry 0 is heard for
// another shooter, entry 1 for the local player.
bool beamLoopDef(uint32_t weapon, bool, CgLoopFireDef* out) {
  if (weapon != BEAM) return false;
  *out = CgLoopFireDef{};
  out->viewOnly = beamViewOnly;
  out->loopSound[0] = &soundSlots[5];
  out->endSound[0] = &soundSlots[6];
  out->endSound[1] = &soundSlots[7];
  return true;
}
// Only the address of this byte is used, cast to a model pointer, to give KNIFE a non-null knife
// model. It must never be read as an XModel.
char knifeModel;
// The first is played while cg_blood is on, the second while it is off.
FxEffectDef knifeFx[2] = {followingEffect(), followingEffect()};

const SoundAliasList* snd(int32_t i) { return &soundSlots[i]; }

// Fixture for one shooter of each kind: entity 0 is the local player and entity 30 an actor.
// Services, recorders and dvars are global, so SetUp brings them to a known state and TearDown
// puts back what the tests change. Results are read from the recorders, the bolted plays, the
// entity flags and the compass records.
class WeaponFire : public BgameTest {
 protected:
  void SetUp() override {
    // The base goes first: the weapon fields written below belong to the environment it prepares.
    BgameTest::SetUp();
    CG_RegisterDvars();
    // Automatic fire of other soldiers goes through the fire-sound slots: each
    // case starts with them free.
    CG_InitTimedSoundsAt(0);
    CG_StandInResetWeaponServices();
    CG_EventStandInReset();
    CG_EventStandInRecorder().enable(true);
    BgTest_SetWeaponIntField(GUN, WEAPON_FIELD_WEAPON_TYPE, WEAPTYPE_BULLET);
    BgTest_SetWeaponIntField(SILENCED, WEAPON_FIELD_WEAPON_TYPE, WEAPTYPE_BULLET);
    BgTest_SetWeaponByteField(SILENCED, WEAPON_FIELD_SILENCED, 1);
    BgTest_SetWeaponIntField(GRENADE, WEAPON_FIELD_WEAPON_TYPE, WEAPTYPE_GRENADE);
    // Only KNIFE gets a knife model, which is what the blood event looks for; with GUN in hand it
    // plays nothing.
    BgTest_Weapons().set(KNIFE, WEAPON_FIELD_KNIFE_MODEL, reinterpret_cast<const XModel*>(&knifeModel));
    CgMedia* media = CG_GetMutableMedia();
    media->fleshEffects[1] = &knifeFx[0];
    media->fleshEffects[2] = &knifeFx[1];
    actor = CG_GetEntity(0, 30);
    // Just these fields of the actor are reset. A test that changes another one that matters
    // later, such as otherEntityNum, has to restore it itself.
    actor->currentState.eType = ET_ACTOR;
    actor->currentState.number = 30;
    actor->currentState.eFlags = 0;
    actor->flags = 0;
    player = CG_GetEntity(0, 0);
    *player = ClientEntity{};
    player->currentState.eType = ET_PLAYER;
    // Makes entity 0 the shooter seen in first person: its shots take the player's sounds and
    // rumble and leave the flash to the view weapon.
    CG_StandInSetLocalPlayerEntityNum(0);
    SND_StandInRecorder().clear();
    SND_StandInRecorder().enable(true);
    SndTest_RecordRequests(true);
    // The shooters' models carry the tags their effects go on.
    tags = std::make_unique<CgTestTagModels>();
    tags->give(0, {"tag_origin", "tag_weapon", "tag_flash", "tag_brass"});
    tags->give(30, {"tag_origin", "tag_weapon", "tag_flash", "tag_brass"});
    tags->give(50, {"tag_origin", "tag_flash", "tag_brass"});  // a turret
    // Entity 4000 is the view model, where the knife's blood is expected.
    tags->give(4000, {"tag_origin", "tag_knife_fx"});
    FX_ClearBeams();
    // The bolted plays go through the real spawn: the client game answers
    // the entities' bones.
    boltedPlays = std::make_unique<CgTestBoltedPlays>();
    // The flag stays set on these entities, which is why the flag checks mask out
    // CG_ENT_IN_SNAPSHOT before comparing.
    for (int32_t entity : {0, 30, 50}) CG_GetEntity(0, entity)->flags |= CG_ENT_IN_SNAPSHOT;
  }
  void TearDown() override {
    SND_StandInRecorder().enable(false);
    SndTest_RecordRequests(false);
    // Several tests register a table that is local to their body. Clearing the registration here
    // keeps it from lasting into the next case.
    CG_SetWeaponFireDefQueries(nullptr);
    FX_StandInSetBoneWorldOrigin(-1, nullptr);
    // Dvars keep their value across cases, so the ones the tests turn off are turned on again here
    // and below, even if a test stopped at a failed assertion.
    Dvar_SetBoolByName("cg_brass", true);
    *player = ClientEntity{};
    CG_EventStandInRecorder().enable(false);
    CG_EventStandInReset();
    CG_StandInResetWeaponServices();
    CG_ClearMedia();
    Dvar_SetBoolByName("cg_blood", true);
    Dvar_SetIntByName("player_meleeForceAlternate", 0);
    // Reset by hand because the members would otherwise be destroyed only after TearDown, when the
    // base environment is already gone.
    tags.reset();
    FX_ClearBeams();
    boltedPlays.reset();
    BgameTest::TearDown();
  }
  // The length of the compass ping the entity's last shot left (-1: none),
  // from its compass record.
  static int32_t pingOf(int32_t entityNum) {
    // The record stores an end time, not a length, so the client state's frameTime is subtracted.
    // No record, or an end time of 0, counts as no ping. The kind is an output the call asks for
    // and is not used here.
    int32_t kind = 0;
    const CgCompassActorRecord* r = CG_GetCompassActor(0, CG_CompassActorSlot(0, entityNum, &kind));
    return r && r->pingEndTime != 0 ? r->pingEndTime - CG_GetClientGameState(0)->frameTime : -1;
  }
  // Returns just the argument strings of the calls with exactly this name, in the order they were
  // recorded.
  static std::vector<std::string> calls(const char* name) {
    std::vector<std::string> out;
    for (const StandInCall& c : CG_EventStandInRecorder().calls())
      if (c.name == name) out.push_back(c.args);
    return out;
  }
  // The same filter over the sound system's recorder; the number of SND_PickSoundAlias entries
  // tells how many sounds a shot asked for.
  static std::vector<std::string> sounds(const char* name) {
    std::vector<std::string> out;
    for (const StandInCall& c : SND_StandInRecorder().calls())
      if (c.name == name) out.push_back(c.args);
    return out;
  }
  // Compass records, entity flags and the FX_StandInRecorder lines are not touched; tests that
  // depend on those clear them separately.
  void clearRecords() {
    CG_EventStandInRecorder().clear();
    SND_StandInRecorder().clear();
    FX_ClearBeams();
    FX_TestClearPlays();
  }
  // The effects bolted since the last clear, as "<effect> <entity> <tag>"
  // with the tag named by the entity's model.
  static std::vector<std::string> bolted() {
    // The bone name is looked up in the entity's model at the time of this call, not of the play,
    // so call it while the model still exists. An entity without a model, or a bone without a
    // name, shows as "?".
    std::vector<std::string> out;
    for (const FxTestBolt& r : FX_TestBoltedPlays()) {
      const DObj* obj = Com_GetClientDObj(int32_t(r.entityNum), 0);
      const char* tag = obj ? DObjGetBoneName(obj, int32_t(r.boneIndex)) : nullptr;
      out.push_back(text(r.def) + " " + std::to_string(r.entityNum) + " " + (tag ? tag : "?"));
    }
    return out;
  }
  std::unique_ptr<CgTestTagModels> tags;
  std::unique_ptr<CgTestBoltedPlays> boltedPlays;
  // One shot of the entity through the fire events' entry.
  void fire(ClientEntity* cent, uint32_t weapon, uint32_t event = EV_FIRE_WEAPON, bool withSounds = true,
            uint8_t fireVariant = 0) {
    // Zero-initialised first, so fields not named here are 0. Passing weapon 0 makes the shot use
    // the entity's own weapon, and EV_FIRE_WEAPON_LEFT makes it a shot of hand 1.
    CgFireRequest r{};
    r.event = event;
    r.tagName = "tag_flash";
    r.boneIndex = -1;
    r.weapon = weapon;
    r.withSounds = withSounds;
    r.muzzleEffects = true;
    r.fireVariant = fireVariant;
    CG_FireWeapon(0, cent, &r);
  }
  // Both point into the client game's entity table and are set again by SetUp; the fixture does
  // not own them.
  ClientEntity* actor = nullptr;
  ClientEntity* player = nullptr;
};

// Calls the ping step directly, without a shot, so the sound length can be given by hand: 250
// yields a ping of 250, and the unknown length -1 yields 1500.
TEST_F(WeaponFire, ShotsPingTheCompassUnlessSilencedOrAGrenade) {
  const float at[3] = {1, 2, 3};
  struct Case {
    uint32_t weapon;
    uint8_t type;
    int32_t length;
    int32_t ping;  // the ping's length; -1: none
  };
  // The shooter is the player (its compass record 64); the sentients'
  // own rule is the compass's.
  const Case cases[] = {
      {GUN, ET_PLAYER, 250, 250},
      {GUN, ET_PLAYER, -1, 1500},  // the sound's length is not known
      {SILENCED, ET_PLAYER, 250, -1},
      {GRENADE, ET_PLAYER, 250, -1},
      {GUN, CG_ET_TURRET, 250, -1},  // only players and actors ping
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.weapon << " " << int(c.type) << " " << c.length);
    // Without this a row that expects no ping would read the one left by the row before: the first
    // silenced row follows a ping of 1500.
    CG_ClearCompassActors(0);
    // The entity stays number 0 throughout, so in the turret row the type alone decides that there
    // is no ping.
    player->currentState.eType = c.type;
    CG_AddFirePing(0, player, c.weapon, false, at, c.length);
    EXPECT_EQ(pingOf(0), c.ping);
  }
}

// The sound fields are filled one at a time and the choice is asked again after each step, so the
// order of the lines matters: the first check needs GUN without any sound. The fourth argument is
// the player's view, the fifth the last shot.
TEST_F(WeaponFire, TheFireSoundTakesItsFirstPersonFormsWhenSet) {
  EXPECT_EQ(CG_ChooseFireSound(0, GUN, false, true, false, 0, 0), nullptr) << "no sounds at all";
  BgTest_Weapons().set(GUN, WEAPON_FIELD_FIRE_SOUND, snd(0));
  EXPECT_EQ(CG_ChooseFireSound(0, GUN, false, true, false, 0, 0), snd(0)) << "no player form: the plain one";
  BgTest_Weapons().set(GUN, WEAPON_FIELD_FIRE_SOUND_PLAYER, snd(1));
  BgTest_Weapons().set(GUN, WEAPON_FIELD_LAST_SHOT_SOUND_PLAYER, snd(2));
  // The last-shot argument is true here as well, yet the plain sound is chosen: the player forms
  // count only in the player's view.
  EXPECT_EQ(CG_ChooseFireSound(0, GUN, false, false, true, 0, 0), snd(0)) << "third person";
  EXPECT_EQ(CG_ChooseFireSound(0, GUN, false, true, false, 0, 0), snd(1));
  EXPECT_EQ(CG_ChooseFireSound(0, GUN, false, true, true, 0, 0), snd(2));
}

// In the last row the shot is the last one but ejects no brass, and CG_ENT_BRASS_LAST_SHOT is
// absent: that flag comes only together with a brass flag.
TEST_F(WeaponFire, AShotSetsItsHandsFlagsAndAHiddenEntityGetsNone) {
  struct Case {
    int32_t hand;
    bool last, brass;
    uint32_t flags;
  };
  const Case cases[] = {
      {0, false, true, CG_ENT_FLASH_HAND0 | CG_ENT_BRASS_HAND0},
      {1, true, true, CG_ENT_FLASH_HAND1 | CG_ENT_BRASS_HAND1 | CG_ENT_BRASS_LAST_SHOT},
      {0, true, false, CG_ENT_FLASH_HAND0},
  };
  for (const Case& c : cases) {
    // Each row starts from no flags, so bits of hand 0 left by the first row cannot appear in the
    // row for hand 1.
    actor->flags = 0;
    CG_SetWeaponFireFlags(actor, c.hand, c.last, c.brass);
    EXPECT_EQ(actor->flags & ~CG_ENT_IN_SNAPSHOT, c.flags) << c.hand << c.last << c.brass;
  }
  actor->flags = 0;
  // Asks for the same hand and brass as the first row, so the missing flags are due to EF_HIDDEN.
  // SetUp clears eFlags for the next case.
  actor->currentState.eFlags = EF_HIDDEN;
  CG_SetWeaponFireFlags(actor, 0, false, true);
  EXPECT_EQ(actor->flags & ~CG_ENT_IN_SNAPSHOT, 0u);
}

// The checks form a chain, each one relying on the marker the one before has left.
TEST_F(WeaponFire, MeleeMarkersAreWrittenOnlyForTheAlternateMeleeOfThePlayer) {
  CG_StandInSetLocalPlayerEntityNum(0);
  CG_SetMeleeMarker(0, 0, GUN, false, EV_MELEE_HIT, 0);
  EXPECT_EQ(CG_GetMeleeMarker(0, 0), 0) << "not the alternate melee";
  Dvar_SetIntByName("player_meleeForceAlternate", 1);
  CG_SetMeleeMarker(0, 0, GUN, false, EV_MELEE_HIT, 0);
  EXPECT_EQ(CG_GetMeleeMarker(0, 0), CG_MELEE_MARKER_HIT);
  CG_SetMeleeMarker(0, 0, GUN, false, EV_MELEE_MISS, 0);
  EXPECT_EQ(CG_GetMeleeMarker(0, 0), CG_MELEE_MARKER_MISS);
  // The marker still holds the miss from above, so reading 0 afterwards shows it was cleared and
  // not merely left unwritten.
  CG_SetMeleeMarker(0, 0, GUN, false, EV_MELEE_HIT, 1);
  EXPECT_EQ(CG_GetMeleeMarker(0, 0), 0) << "the first flag bit only clears";
  CG_SetMeleeMarker(0, 30, GUN, false, EV_MELEE_HIT, 0);
  EXPECT_EQ(CG_GetMeleeMarker(0, 30), 0) << "only the player's own entity";
  // Set again because the marker has been 0 since the flagged call; otherwise the clear below
  // would prove nothing.
  CG_SetMeleeMarker(0, 0, GUN, false, EV_MELEE_HIT, 0);
  CG_ClearMeleeMarkers(0);
  EXPECT_EQ(CG_GetMeleeMarker(0, 0), 0);
}

// Plays are never cleared in this test, so the count adds up: none with GUN, one with blood on,
// one with blood off, and still two after the alternate melee.
TEST_F(WeaponFire, KnifeBloodPlaysOnTheViewModelByTheBloodDvar) {
  PlayerState* ps = CG_GetPredictedPlayerState(0);
  ps->weapon = GUN;
  CG_MeleeBloodEvent(0, 0);
  EXPECT_TRUE(bolted().empty()) << "no knife model";
  ps->weapon = KNIFE;
  ps->pmFlags = 0;
  // The first call runs with cg_blood on and the second with it off. Both play, but with different
  // effects, so the dvar picks the effect and does not silence the event.
  CG_MeleeBloodEvent(0, 0);
  Dvar_SetBoolByName("cg_blood", false);
  CG_MeleeBloodEvent(0, 0);
  const std::vector<std::string> plays = bolted();
  ASSERT_EQ(plays.size(), 2u);
  char want[64];
  std::snprintf(want, sizeof(want), "%p 4000 tag_knife_fx", static_cast<const void*>(&knifeFx[0]));
  EXPECT_EQ(plays[0], want);
  std::snprintf(want, sizeof(want), "%p 4000 tag_knife_fx", static_cast<const void*>(&knifeFx[1]));
  EXPECT_EQ(plays[1], want);
  // KNIFE is still in hand, so it is the alternate melee alone that stops a third play.
  Dvar_SetIntByName("player_meleeForceAlternate", 1);
  CG_MeleeBloodEvent(0, 0);
  EXPECT_EQ(bolted().size(), 2u) << "the alternate melee draws no blood";
}

// Here the ping comes from a whole shot. revealRow says whether the reveal query is registered,
// and the query is asked about the weapon the player holds, not the one fired: a SILENCED shot
// pings at 1500 when the player holds GUN and not at all when he holds SILENCED.
TEST_F(WeaponFire, AShotPingsTheCompassByTheSilencerAndThePlayersRevealFlag) {
  BgTest_Weapons().set(GUN, WEAPON_FIELD_FIRE_SOUND, snd(0));
  BgTest_Weapons().set(SILENCED, WEAPON_FIELD_FIRE_SOUND, snd(1));
  PlayerState* ps = CG_GetPredictedPlayerState(0);
  struct Case {
    uint32_t shot;
    uint32_t playersWeapon;
    bool revealRow;
    int32_t ping;  // the ping's length; -1: none
  };
  const Case cases[] = {
      {GUN, SILENCED, false, 1500},  // the sound's length is not known
      {SILENCED, SILENCED, false, -1},
      {SILENCED, SILENCED, true, -1},  // the player's weapon does not reveal it
      {SILENCED, GUN, true, 1500},
  };
  CgWeaponFireDefQueries q{};
  q.revealsSilencedFire = revealsAll;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.shot << " " << c.playersWeapon << " " << c.revealRow);
    // The null in the other rows also removes the table a previous row may have registered.
    CG_SetWeaponFireDefQueries(c.revealRow ? &q : nullptr);
    ps->weapon = c.playersWeapon;
    clearRecords();
    CG_ClearCompassActors(0);
    fire(player, c.shot);
    // Proves the shot really went through, so that a missing ping is the silencer's doing and not
    // that of a shot that never happened.
    ASSERT_EQ(sounds("SND_PickSoundAlias").size(), 1u) << "the shot sounds";
    EXPECT_EQ(pingOf(0), c.ping);
  }
}

TEST_F(WeaponFire, AnActorsShotFlashesAndEjectsItsCasingByTheBrassDvar) {
  BgTest_Weapons().set(GUN, WEAPON_FIELD_WORLD_FLASH, eff(0));
  // The world casing lies 8 past WEAPON_FIELD_EFFECT_KIND4, which itself holds the view casing.
  BgTest_Weapons().set(GUN, WEAPON_FIELD_EFFECT_KIND4 + 8, eff(1));  // the world casing
  fire(actor, GUN);
  EXPECT_EQ(bolted(),
            (std::vector<std::string>{text(eff(0)) + " 30 tag_flash", text(eff(1)) + " 30 tag_brass"}));
  EXPECT_EQ(actor->flags & ~CG_ENT_IN_SNAPSHOT, CG_ENT_FLASH_HAND0 | CG_ENT_BRASS_HAND0);
  clearRecords();
  // The second shot plays only the flash: the dvar takes away the casing effect and nothing else.
  Dvar_SetBoolByName("cg_brass", false);
  fire(actor, GUN);
  EXPECT_EQ(bolted(), std::vector<std::string>{text(eff(0)) + " 30 tag_flash"});
  // The player's own shot leaves its flash to the view weapon.
  clearRecords();
  fire(player, GUN, EV_FIRE_WEAPON_LEFT);
  EXPECT_TRUE(bolted().empty());
  // cg_brass is still off at this point and the brass flag is set all the same. The dvar governs
  // the casing effect of the shot, not the flag.
  EXPECT_EQ(player->flags & ~CG_ENT_IN_SNAPSHOT, CG_ENT_FLASH_HAND1 | CG_ENT_BRASS_HAND1);
}

// The view effects are expected only when turret and player both carry the flags and the player's
// linkedEntityNum is the turret's number, 50. With 51 there, the same turret shows its world
// effects.
TEST_F(WeaponFire, ATurretInUseFlashesAndEjectsInFirstPersonForItsUserOnly) {
  BgTest_Weapons().set(GUN, WEAPON_FIELD_VIEW_FLASH, eff(3));
  BgTest_Weapons().set(GUN, WEAPON_FIELD_WORLD_FLASH, eff(0));
  BgTest_Weapons().set(GUN, WEAPON_FIELD_EFFECT_KIND4, eff(4));      // the view casing
  BgTest_Weapons().set(GUN, WEAPON_FIELD_EFFECT_KIND4 + 8, eff(1));  // the world casing
  PlayerState* ps = CG_GetPredictedPlayerState(0);
  // A local state is enough because the step takes the state by pointer; the number 50 ties it to
  // the turret tags given in SetUp.
  EntityState turret{};
  turret.number = 50;
  turret.eType = CG_ET_TURRET;
  struct Case {
    uint32_t turretFlags;
    uint32_t playerFlags;
    uint16_t used;
    std::vector<std::string> plays;
  };
  const Case cases[] = {
      {0x3000, 0x3000, 50, {text(eff(3)) + " 50 tag_flash", text(eff(4)) + " 50 tag_brass"}},
      {0x3000, 0x3000, 51, {text(eff(0)) + " 50 tag_flash", text(eff(1)) + " 50 tag_brass"}},
      {0, 0, 51, {text(eff(0)) + " 50 tag_flash", text(eff(1)) + " 50 tag_brass"}},  // an unmanned turret
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.turretFlags << " " << c.used);
    turret.eFlags = c.turretFlags;
    ps->eFlags = c.playerFlags;
    ps->linkedEntityNum = c.used;
    clearRecords();
    CG_PlayWeaponFlashAndBrass(0, &turret, "tag_flash", GUN, false, 0);
    EXPECT_EQ(bolted(), c.plays);
  }
  // Other kinds than turrets, vehicles and actors show nothing here.
  turret.eType = ET_PLAYER;
  clearRecords();
  CG_PlayWeaponFlashAndBrass(0, &turret, "tag_flash", GUN, false, 0);
  EXPECT_TRUE(bolted().empty());
  ps->eFlags = 0;
}

// The vehicle's flash replaces the actor's own only when the vehicle is in the snapshot and
// carries the 0x400 flag. It then plays for the vehicle, entity 60, but at the position of the
// rider's flash tag.
TEST_F(WeaponFire, AnActorRidingAGunnedVehicleFlashesTheVehiclesEffectAtItsTag) {
  BgTest_Weapons().set(GUN, WEAPON_FIELD_WORLD_FLASH, eff(0));
  CgWeaponFireDefQueries q{};
  q.vehicleFlashEffect = vehicleFlash;
  CG_SetWeaponFireDefQueries(&q);
  // The model system is started here so that the rider has a model of its own to place the tag.
  // The order is scratch memory, object pool, client objects, and the end of the test undoes it in
  // reverse.
  ScratchStack_Init();
  DObjInit();
  Com_InitDObjs();
  XModelBuilder builder;
  XModel* m = builder.model("rider_test_model", {"tag_origin", "tag_flash"}, 1, {1});
  XModelBuilder::computeBasePose(m);
  DObjModelEntry entry{m, 0, 0};
  ASSERT_NE(Com_ClientDObjCreate(&entry, 1, nullptr, 30), nullptr);
  const float tagAt[3] = {10, 20, 30};
  FX_StandInSetBoneWorldOrigin(30, tagAt);
  ClientEntity* vehicle = CG_GetEntity(0, 60);
  *vehicle = ClientEntity{};
  vehicle->currentState.eType = ET_VEHICLE;
  vehicle->currentState.number = 60;
  // This link is how the flash step gets from the actor to the vehicle it rides.
  actor->currentState.otherEntityNum = 60;
  FX_StandInRecorder().clear();
  FX_TestClearPlays();
  FX_StandInRecorder().enable(true);
  struct Case {
    uint32_t vehicleFlags;
    bool tagPlaced;
    bool vehicleFlash;  // else the actor's own flash
  };
  // Without a test placement the rider's own model places its flash tag.
  FX_StandInSetBoneWorldOrigin(-1, nullptr);
  float modelTag[4][3] = {};
  // Row 3 of the matrix is the tag's position; it becomes the text expected in the row without a
  // test placement.
  ASSERT_TRUE(CG_GetEntityTagWorldMatrix(0, 30, "tag_flash", modelTag));
  char modelAt[96];
  std::snprintf(modelAt, sizeof(modelAt), " 60 %g %g %g 3999 1", modelTag[3][0], modelTag[3][1], modelTag[3][2]);
  // If the model put its tag at 10 20 30 as well, the first two rows would expect the same text
  // and could not show where the position came from.
  ASSERT_STRNE(modelAt, " 60 10 20 30 3999 1");
  const Case cases[] = {
      {CG_ENT_IN_SNAPSHOT | 0x400, true, true},
      {CG_ENT_IN_SNAPSHOT | 0x400, false, true},  // the tag where the rider's model holds it
      {CG_ENT_IN_SNAPSHOT, true, false},          // the vehicle carries no gunner flag
      {0x400, true, false},                       // not in the snapshot
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.vehicleFlags << " " << c.tagPlaced);
    vehicle->flags = c.vehicleFlags;
    FX_StandInSetBoneWorldOrigin(c.tagPlaced ? 30 : -1, c.tagPlaced ? tagAt : nullptr);
    clearRecords();
    FX_StandInRecorder().clear();
    FX_TestClearPlays();
    CG_PlayWeaponFlashAndBrass(0, &actor->currentState, "tag_flash", GUN, false, 0);
    // The plays that follow the entity's origin (the bolted flash follows
    // its bone and is read below).
    std::vector<std::string> oriented;
    for (const FxTestPlay& play : FX_TestPlays()) {
      // Keeps plays attached to an entity but to no bone. The actor's own flash sits on a bone, so
      // it is dropped here and counted by bolted() instead.
      if (play.entityNum == 4095 || play.boneIndex != 1023) continue;
      char args[128];
      std::snprintf(args, sizeof(args), "0 %p %d %u %g %g %g %u %d", static_cast<const void*>(play.def),
                    play.startTime, play.entityNum, play.origin[0], play.origin[1], play.origin[2], play.markEntnum,
                    (play.flags & FX_EFFECT_PLAYED_FOR_ENTITY) ? 1 : 0);
      oriented.push_back(args);
    }
    if (c.vehicleFlash) {
      ASSERT_EQ(oriented.size(), 1u);
      // The start time comes between this head and the tail searched for below, so the two parts
      // are matched separately and the time itself is not checked.
      const std::string head = "0 " + text(&effectSlots[5]) + " ";
      EXPECT_EQ(oriented[0].rfind(head, 0), 0u) << oriented[0];
      EXPECT_NE(oriented[0].find(c.tagPlaced ? " 60 10 20 30 3999 1" : modelAt), std::string::npos) << oriented[0];
      EXPECT_TRUE(bolted().empty());
    } else {
      EXPECT_TRUE(oriented.empty());
      EXPECT_EQ(bolted(), std::vector<std::string>{text(eff(0)) + " 30 tag_flash"});
    }
  }
  FX_StandInRecorder().enable(false);
  // SetUp does not reset this field, so leaving it would have the actor of later cases still
  // riding entity 60.
  actor->currentState.otherEntityNum = 0;
  *vehicle = ClientEntity{};
  // The rider's object has to be freed while the pools it lives in still exist.
  Com_SafeClientDObjFree(30);
  Com_ShutdownDObjs();
  DObjShutdown();
  ScratchStack_Shutdown();
}

// The two silent shots come first and the ordinary one last. The single pick at the end shows that
// the weapon does have a sound, so the silence came from the ricochet event and from the request's
// withSounds.
TEST_F(WeaponFire, ARicochetAndAShotWithoutSoundsPlayNoFireSound) {
  BgTest_Weapons().set(GUN, WEAPON_FIELD_FIRE_SOUND, snd(0));
  fire(actor, GUN, EV_FIRE_RICOCHET);
  fire(actor, GUN, EV_FIRE_WEAPON, false);
  EXPECT_TRUE(sounds("SND_PickSoundAlias").empty());
  fire(actor, GUN);
  EXPECT_EQ(sounds("SND_PickSoundAlias").size(), 1u);
}

TEST_F(WeaponFire, AWeaponPastTheCountRaisesTheErrorAndPlaysNothing) {
  BgTest_Weapons().set(GUN, WEAPON_FIELD_WORLD_FLASH, eff(0));
  std::string message;
  EXPECT_EQ(ExpectComError([&] { fire(actor, PAST_THE_COUNT); }, &message), ERR_DROP);
  // The literal is split because a hex escape takes in every hex digit that follows: written as
  // one string, the C of CG_FireWeapon would become part of the escape.
  EXPECT_EQ(message, "\x1f" "CG_FireWeapon: base weapon >= BG_GetNumWeapons()");
  // The weapon index is checked before anything is changed: no flag, no recorded call, no effect
  // and no sound is left behind by the failed shot.
  EXPECT_EQ(actor->flags & ~CG_ENT_IN_SNAPSHOT, 0u);
  EXPECT_TRUE(CG_EventStandInRecorder().calls().empty());
  EXPECT_TRUE(bolted().empty());
  EXPECT_TRUE(sounds("SND_PickSoundAlias").empty());
  // The flash-and-casing step on its own raises the casing's message.
  EXPECT_EQ(ExpectComError([&] {
              // Called without the shot around it, so the fire entry's own check does not come
              // first.
              CG_PlayWeaponFlashAndBrass(0, &actor->currentState, "tag_flash", PAST_THE_COUNT, false, 0);
            }, &message),
            ERR_DROP);
  EXPECT_EQ(message, "WeaponEjectBrass: ent->weapon >= BG_GetNumWeapons()");
  // Weapon 0 takes the entity's own, and an entity without one plays nothing.
  actor->currentState.weapon = 0;
  fire(actor, 0);
  EXPECT_EQ(actor->flags & ~CG_ENT_IN_SNAPSHOT, 0u);
  // Now the same request with weapon 0 falls back on GUN. Only a flash is expected because GUN has
  // no casing effect in this test.
  actor->currentState.weapon = GUN;
  fire(actor, 0);
  EXPECT_EQ(bolted(), std::vector<std::string>{text(eff(0)) + " 30 tag_flash"});
}

// Variant 0 uses the default name, 1 and 2 their own. An empty name falls back on the default,
// never on the other variant: variant 2 with only "rumble_v1" set gives "rumble_default".
TEST_F(WeaponFire, TheFireRumbleTakesItsVariantOnlyInThePlayersView) {
  struct Case {
    int32_t variant;
    const char* v1;
    const char* v2;
    bool player;
    const char* rumble;  // null: none
  };
  const Case cases[] = {
      {0, "rumble_v1", "rumble_v2", true, "0 rumble_default 0"},
      {1, "rumble_v1", "rumble_v2", true, "0 rumble_v1 0"},
      {2, "rumble_v1", "rumble_v2", true, "0 rumble_v2 0"},
      {2, "rumble_v1", "", true, "0 rumble_default 0"},  // a variant falls back on the default
      {1, "", "rumble_v2", true, "0 rumble_default 0"},
      {1, "rumble_v1", "rumble_v2", false, nullptr},     // an actor's shot rumbles nothing
  };
  BgTest_Weapons().set(GUN, WEAPON_FIELD_FIRE_RUMBLE, "rumble_default");
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.variant << " " << c.v1 << " " << c.v2 << " " << c.player);
    BgTest_Weapons().set(GUN, WEAPON_FIELD_FIRE_RUMBLE_VARIANT1, c.v1);
    BgTest_Weapons().set(GUN, WEAPON_FIELD_FIRE_RUMBLE_VARIANT2, c.v2);
    clearRecords();
    fire(c.player ? player : actor, GUN, EV_FIRE_WEAPON, true, uint8_t(c.variant));
    const std::vector<std::string> rumbles = calls("CG_RumbleOp");
    EXPECT_EQ(rumbles, c.rumble ? std::vector<std::string>{c.rumble} : std::vector<std::string>{});
  }
  // Variant 2 keeps its name from the last row, so this also shows that an empty default is not
  // replaced by a variant.
  BgTest_Weapons().set(GUN, WEAPON_FIELD_FIRE_RUMBLE, "");
  BgTest_Weapons().set(GUN, WEAPON_FIELD_FIRE_RUMBLE_VARIANT1, "");
  clearRecords();
  fire(player, GUN);
  EXPECT_TRUE(calls("CG_RumbleOp").empty()) << "no name, no rumble";
}

// The record is found by its owner and kind. Each shot moves its end to 100 past the current time,
// so steady fire keeps one record alive: a shot at 2000 ends at 2100, a second at 2050 moves that
// to 2150.
TEST_F(WeaponFire, ABeamShotStartsOneLoopFireRecordThatStopsWithItsEndSound) {
  BgTest_SetWeaponIntField(BEAM, WEAPON_FIELD_WEAPON_CLASS, WEAPCLASS_BEAM);
  BgTest_Weapons().set(BEAM, WEAPON_FIELD_FIRE_SOUND, snd(0));
  CgWeaponFireDefQueries q{};
  q.loopFireDef = beamLoopDef;
  CG_SetWeaponFireDefQueries(&q);
  PlayerState* ps = CG_GetPredictedPlayerState(0);
  ps->commandTime = 4321;
  // Differs from commandTime on purpose: trTime has to come out as 2000 and fireTime as 4321, so a
  // swap of the two clocks would show.
  CG_GetClientGameState(0)->time = 2000;
  fire(player, BEAM, EV_FIRE_WEAPON_LEFT);
  EXPECT_TRUE(sounds("SND_PickSoundAlias").empty()) << "a beam sounds through its record";
  LocalEntity* le = CG_FindLocalEntity(0, 0, LOCAL_ENTITY_BEAM);
  ASSERT_NE(le, nullptr);
  EXPECT_EQ(le->weapon, BEAM);
  EXPECT_EQ(le->pos.trTime, 2000);
  EXPECT_EQ(le->endTime, 2100);
  EXPECT_EQ(le->inView, 1);
  EXPECT_EQ(le->localView, 1);
  EXPECT_EQ(le->hand, 1);
  EXPECT_EQ(le->fireTime, 4321u) << "the player's shot is seeded by its command time";
  EXPECT_STREQ(ScrString_GetText(le->effectTag), "tag_flash");
  CG_GetClientGameState(0)->time = 2050;
  // This shot is for the other hand than the first, and it still refreshes the same record instead
  // of adding one.
  fire(player, BEAM);
  EXPECT_EQ(CG_FindLocalEntity(0, 0, LOCAL_ENTITY_BEAM), le) << "the same record, refreshed";
  EXPECT_EQ(le->endTime, 2150);
  EXPECT_EQ(CG_GetActiveLocalEntities(0, nullptr, 0), 1);
  // A view-only loop never starts for someone else's shot.
  beamViewOnly = true;
  fire(actor, BEAM);
  EXPECT_EQ(CG_FindLocalEntity(0, 30, LOCAL_ENTITY_BEAM), nullptr);
  // Put back before the next shot, which has to start the loop for the same actor and so shows
  // that the flag was what held it back.
  beamViewOnly = false;
  fire(actor, BEAM);
  ASSERT_NE(CG_FindLocalEntity(0, 30, LOCAL_ENTITY_BEAM), nullptr);
  // Stopping: the loop's alias list is stopped on the owner and the end
  // sound plays, the first-person one for the player.
  clearRecords();
  // Releasing the record is what plays the end sound, so the pointer must not be used after this.
  CG_ReleaseLocalEntity(0, le);
  const std::vector<std::string> picks = sounds("SND_PickSoundAlias");
  ASSERT_EQ(picks.size(), 1u);
  // The recorded arguments begin with the alias list's address; cutting at the first space leaves
  // just that.
  EXPECT_EQ(picks[0].substr(0, picks[0].find(' ')), text(&soundSlots[7]));
  clearRecords();
  // The actor's record ends with entry 0 of the end sounds, where the player's ended with entry 1.
  CG_ReleaseLocalEntity(0, CG_FindLocalEntity(0, 30, LOCAL_ENTITY_BEAM));
  ASSERT_EQ(sounds("SND_PickSoundAlias").size(), 1u);
  EXPECT_EQ(sounds("SND_PickSoundAlias")[0].substr(0, sounds("SND_PickSoundAlias")[0].find(' ')), text(&soundSlots[6]));
}

TEST_F(WeaponFire, TheBeamSpreadIsTheSameForOneSeedAndStaysInsideTheCone) {
  float origin[3] = {0, 0, 0};
  const float forward[3] = {1, 0, 0};
  const float right[3] = {0, -1, 0};
  const float up[3] = {0, 0, 1};
  // The spread is an angle, so at range 8192 the end may lie up to tan(5 degrees) * 8192, about
  // 717 units, off the axis.
  const float tan5 = std::tan(5.0f * 3.14159265f / 180.0f);
  for (uint32_t seed : {1u, 77u, 123456u}) {
    // The function takes the seed by pointer, so each call gets its own copy; sharing one would
    // let the first call influence the second.
    uint32_t a = seed;
    uint32_t b = seed;
    float endA[3];
    float endB[3];
    CG_RandomSpreadEnd(&a, origin, forward, right, up, 0.0f, 5.0f, 8192.0f, 0.0f, 360.0f, endA);
    CG_RandomSpreadEnd(&b, origin, forward, right, up, 0.0f, 5.0f, 8192.0f, 0.0f, 360.0f, endB);
    EXPECT_EQ(std::memcmp(endA, endB, sizeof(endA)), 0) << seed;
    // The spread moves the end only sideways: along the forward axis it stays at the full range,
    // so the end lies on a flat disc and not on a sphere.
    EXPECT_FLOAT_EQ(endA[0], 8192.0f);
    EXPECT_LE(std::hypot(endA[1], endA[2]), tan5 * 8192.0f + 0.01f) << seed;
  }
  float straight[3];
  uint32_t seed = 5;
  CG_RandomSpreadEnd(&seed, origin, forward, right, up, 0.0f, 0.0f, 8192.0f, 0.0f, 360.0f, straight);
  EXPECT_NEAR(std::hypot(straight[1], straight[2]), 0.0f, 1e-3f) << "no spread, straight ahead";

  // The beam's frame trace: one fire time spreads the same way each frame.
  BgTest_SetWeaponIntField(BEAM, WEAPON_FIELD_WEAPON_CLASS, WEAPCLASS_BEAM);
  // All three stances get the same 2 to 6 degrees, so the result does not depend on how the player
  // stands.
  for (uint32_t field : {WEAPON_FIELD_HIP_SPREAD_STAND_MIN, WEAPON_FIELD_HIP_SPREAD_DUCKED_MIN,
                         WEAPON_FIELD_HIP_SPREAD_PRONE_MIN})
    BgTest_SetWeaponFloatField(BEAM, field, 2.0f);
  for (uint32_t field : {WEAPON_FIELD_HIP_SPREAD_STAND_MAX, WEAPON_FIELD_HIP_SPREAD_DUCKED_MAX,
                         WEAPON_FIELD_HIP_SPREAD_PRONE_MAX})
    BgTest_SetWeaponFloatField(BEAM, field, 6.0f);
  PlayerState* ps = CG_GetPredictedPlayerState(0);
  ps->weapon = BEAM;
  ps->aimSpreadScale = 255.0f;
  const int32_t viewModel = CG_GetViewModelEntityNum(0, 0);
  ScratchStack_Init();
  DObjInit();
  Com_InitDObjs();
  float start[3];
  float end1[3];
  float end2[3];
  float end3[3];
  // Starts below any valid trace fraction, so the check for 0 or more also shows that the value
  // was written.
  float fraction = -1.0f;
  EXPECT_FALSE(CG_UpdateBeamTraceFrom(0, player, BEAM, false, "tag_flash", true, 99, true, start, end1, &fraction))
      << "no view model: the flash tag has no world placement";
  XModelBuilder builder;
  XModel* m = builder.model("beam_test_view_model", {"tag_origin", "tag_flash"}, 1, {1});
  XModelBuilder::computeBasePose(m);
  DObjModelEntry entry{m, 0, 0};
  ASSERT_NE(Com_ClientDObjCreate(&entry, 1, nullptr, viewModel), nullptr);
  float modelTag[4][3] = {};
  ASSERT_TRUE(CG_GetEntityTagWorldMatrix(0, viewModel, "tag_flash", modelTag));
  ASSERT_TRUE(CG_UpdateBeamTraceFrom(0, player, BEAM, false, "tag_flash", true, 99, true, start, end1, &fraction));
  EXPECT_FLOAT_EQ(start[2], modelTag[3][2]) << "the beam starts where the view model holds its flash tag";
  const float tagAt[3] = {4, 5, 6};
  // From here on the placement set by hand wins over the model's tag, which is why the start
  // height becomes 6.
  FX_StandInSetBoneWorldOrigin(viewModel, tagAt);
  EXPECT_FALSE(CG_UpdateBeamTraceFrom(0, player, BEAM, false, "tag_flash", false, 99, true, start, end1, &fraction))
      << "only the player's own view traces";
  ASSERT_TRUE(CG_UpdateBeamTraceFrom(0, player, BEAM, false, "tag_flash", true, 99, true, start, end1, &fraction));
  EXPECT_FLOAT_EQ(start[2], 6.0f);
  EXPECT_GE(fraction, 0.0f);
  // The fraction is optional; passing null must leave the trace itself unchanged.
  ASSERT_TRUE(CG_UpdateBeamTraceFrom(0, player, BEAM, false, "tag_flash", true, 99, true, start, end2, nullptr));
  EXPECT_EQ(std::memcmp(end1, end2, sizeof(end1)), 0) << "the same seed, the same end";
  // The fire time, 99 or 100, is the only thing that differs, and it seeds the spread. A beam
  // therefore holds still from frame to frame and moves with the next shot.
  ASSERT_TRUE(CG_UpdateBeamTraceFrom(0, player, BEAM, false, "tag_flash", true, 100, true, start, end3, nullptr));
  EXPECT_NE(std::memcmp(end1, end3, sizeof(end1)), 0) << "another shot spreads elsewhere";
  // Inside the 6 degree cone around the view's forward axis (yaw 0).
  float eye[3];
  // The trace runs from the eye, although the beam is drawn from the flash tag at 4 5 6. Range and
  // cone are therefore measured from the eye.
  CG_GetPlayerViewOrigin(0, ps, eye);
  EXPECT_FLOAT_EQ(end1[0], eye[0] + 8192.0f) << "nothing hit: the full range";
  const float lateral = std::hypot(end1[1] - eye[1], end1[2] - eye[2]);
  EXPECT_GT(lateral, 0.0f);
  // At 6 degrees and 8192 units the limit is about 861 units off the axis.
  EXPECT_LE(lateral, std::tan(6.0f * 3.14159265f / 180.0f) * 8192.0f + 0.01f);
  Com_SafeClientDObjFree(viewModel);
  Com_ShutdownDObjs();
  DObjShutdown();
  ScratchStack_Shutdown();
}

// The view's position along the path gives the reach and pitch, its distance from the path the
// volume. At {500, 150, 0} the distance 150 is half-way between the falloff start 100 and the
// reach 200, so the volume is 0.2 + 0.5 * 0.8 = 0.6. At {500, 250, 0} it is beyond 200, so nothing
// plays.
TEST_F(WeaponFire, AProjectilesFlybySoundsByHowNearItsPathPassesTheView) {
  flybyList.head = &flybyAlias;
  flybyList.count = 1;
  SndTest_SetPickFirstAlias(true);
  CG_SetProjectileSoundDefReader(flybyDef);
  ClientEntity* missile = CG_GetEntity(0, 40);
  *missile = ClientEntity{};
  missile->currentState.number = 40;
  missile->currentState.weapon = GUN;  // flying along +x from the origin
  struct Case {
    float view[3];
    const char* play;  // volume, pitch; null: silent
  };
  // Half-way along the path (f 0.5) the reach is 200 units and the pitch
  // half-way up its range; the falloff starts at half the reach.
  const Case cases[] = {
      {{500, 100, 0}, "0.2 1.5"},
      {{500, 150, 0}, "0.6 1.5"},
      {{500, 250, 0}, nullptr},   // outside the reach
      {{-10, 0, 0}, nullptr},     // behind the projectile
      {{1500, 0, 0}, nullptr},    // past its maximum distance
      {{100, 0, 0}, "0.2 1"},     // below the pitch ramp's start
  };
  ClientGameState* cgs = CG_GetClientGameState(0);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.view[0] << " " << c.view[1]);
    for (int32_t i = 0; i < 3; ++i) cgs->refdef.origin[i] = c.view[i];
    clearRecords();
    CG_UpdateProjectileFlybySound(0, missile);
    const std::vector<std::string> plays = sounds("SND_PlaySoundAliasWithParams");
    if (!c.play) {
      EXPECT_TRUE(plays.empty());
      continue;
    }
    ASSERT_EQ(plays.size(), 1u);
    // Everything from the projectile's number 40 onward is cut off, leaving the alias, the volume
    // and the pitch.
    EXPECT_EQ(plays[0].substr(0, plays[0].find(" 40 ")), text(&flybyAlias) + " " + c.play);
  }
  // The projectile the player steers makes no flyby.
  PlayerState* ps = CG_GetPredictedPlayerState(0);
  ps->otherFlags |= 0x2;
  ps->linkedEntityNum = 40;
  // Uses the first row's view, which did play, so the silence can only come from the player
  // steering the projectile.
  for (int32_t i = 0; i < 3; ++i) cgs->refdef.origin[i] = cases[0].view[i];
  clearRecords();
  CG_UpdateProjectileFlybySound(0, missile);
  EXPECT_TRUE(sounds("SND_PlaySoundAliasWithParams").empty());
  ps->otherFlags &= ~0x2u;
  // TearDown does not undo the reader or the pick rule below, so both have to be reset here or
  // they would carry over into later cases.
  CG_SetProjectileSoundDefReader(nullptr);
  SndTest_SetPickFirstAlias(false);
  *missile = ClientEntity{};
}

TEST_F(WeaponFire, OverheatPlaysTheWeaponsSoundAndEffectAtItsTag) {
  SndTest_SetPickFirstAlias(true);
  const SoundAliasList* overheat = SndTest_AddAliasList("weap_overheat_test");
  BgTest_Weapons().set(GUN, WEAPON_FIELD_OVERHEAT_SOUND, overheat);
  BgTest_Weapons().set(GUN, WEAPON_FIELD_OVERHEAT_EFFECT, eff(2));
  player->currentState.weapon = GUN;
  // An origin other than zero, so the expected "7 0 0" shows that the sound is played at the
  // entity's lerpOrigin.
  player->lerpOrigin[0] = 7.0f;
  CG_WeaponOverheatEvent(0, player);
  EXPECT_EQ(CgTest_ListPlays(), std::vector<std::string>{"0 7 0 0 " + CgTest_Pointer(overheat)});
  SndTest_SetPickFirstAlias(false);
  EXPECT_EQ(bolted(), std::vector<std::string>{text(eff(2)) + " 0 tag_weapon"});
  clearRecords();
  // The other weapon has neither field set, so the same event has to pass without a recorded call.
  player->currentState.weapon = SILENCED;  // no overheat sound or effect
  CG_WeaponOverheatEvent(0, player);
  EXPECT_TRUE(CG_EventStandInRecorder().calls().empty());
}

}  // namespace
