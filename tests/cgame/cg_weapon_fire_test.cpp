// Weapon fire effects around a shot: the compass ping of a silenced actor
// and of an unknown sound length, the fire sound's forms, the fire flags,
// the melee markers and the knife's blood.
#include "cgame/cg_weapon_fire.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bgame/bg_entity_state.h"
#include "bgame/bg_events.h"
#include "bgame_test_env.h"
#include "cgame/cg_dvars.h"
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

namespace {

constexpr uint32_t GUN = 1;
constexpr uint32_t SILENCED = 2;
constexpr uint32_t GRENADE = 3;
constexpr uint32_t KNIFE = 4;
char soundSlots[4];
char knifeModel;
char knifeFx[2];

const SoundAliasList* snd(int32_t i) { return reinterpret_cast<const SoundAliasList*>(&soundSlots[i]); }

class WeaponFire : public BgameTest {
 protected:
  void SetUp() override {
    BgameTest::SetUp();
    CG_RegisterDvars();
    CG_StandInResetWeaponServices();
    CG_EventStandInReset();
    CG_EventStandInRecorder().enable(true);
    BgTest_SetWeaponIntField(GUN, WEAPON_FIELD_WEAPON_TYPE, WEAPTYPE_BULLET);
    BgTest_SetWeaponIntField(SILENCED, WEAPON_FIELD_WEAPON_TYPE, WEAPTYPE_BULLET);
    BgTest_SetWeaponByteField(SILENCED, WEAPON_FIELD_SILENCED, 1);
    BgTest_SetWeaponIntField(GRENADE, WEAPON_FIELD_WEAPON_TYPE, WEAPTYPE_GRENADE);
    BgTest_Weapons().set(KNIFE, WEAPON_FIELD_KNIFE_MODEL, reinterpret_cast<const XModel*>(&knifeModel));
    CgMedia* media = CG_GetMutableMedia();
    media->fleshEffects[1] = reinterpret_cast<const FxEffectDef*>(&knifeFx[0]);
    media->fleshEffects[2] = reinterpret_cast<const FxEffectDef*>(&knifeFx[1]);
    actor = CG_GetEntity(0, 30);
    actor->currentState.eType = ET_ACTOR;
    actor->currentState.number = 30;
    actor->currentState.eFlags = 0;
    actor->flags = 0;
  }
  void TearDown() override {
    CG_EventStandInRecorder().enable(false);
    CG_EventStandInReset();
    CG_StandInResetWeaponServices();
    CG_ClearMedia();
    Dvar_SetBoolByName("cg_blood", true);
    Dvar_SetIntByName("player_meleeForceAlternate", 0);
    BgameTest::TearDown();
  }
  static std::vector<std::string> calls(const char* name) {
    std::vector<std::string> out;
    for (const StandInCall& c : CG_EventStandInRecorder().calls())
      if (c.name == name) out.push_back(c.args);
    return out;
  }
  ClientEntity* actor = nullptr;
};

TEST_F(WeaponFire, ShotsPingTheCompassUnlessSilencedOrAGrenade) {
  const float at[3] = {1, 2, 3};
  struct Case {
    uint32_t weapon;
    uint8_t type;
    int32_t length;
    const char* ping;  // the ping's arguments; null: none
  };
  const Case cases[] = {
      {GUN, ET_ACTOR, 250, "30 250"},
      {GUN, ET_ACTOR, -1, "30 1500"},  // the sound's length is not known
      {GUN, ET_PLAYER, -1, "30 1500"},
      {SILENCED, ET_ACTOR, 250, nullptr},
      {GRENADE, ET_ACTOR, 250, nullptr},
      {GUN, CG_ET_TURRET, 250, nullptr},  // only players and actors ping
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.weapon << " " << int(c.type) << " " << c.length);
    CG_EventStandInRecorder().clear();
    actor->currentState.eType = c.type;
    CG_AddFirePing(0, actor, c.weapon, false, at, c.length);
    const std::vector<std::string> pings = calls("CG_CompassAddFirePing");
    if (c.ping) {
      ASSERT_EQ(pings.size(), 1u);
      EXPECT_EQ(pings[0], c.ping);
    } else {
      EXPECT_TRUE(pings.empty());
    }
  }
}

TEST_F(WeaponFire, TheFireSoundTakesItsFirstPersonFormsWhenSet) {
  EXPECT_EQ(CG_ChooseFireSound(0, GUN, false, true, false, 0, 0), nullptr) << "no sounds at all";
  BgTest_Weapons().set(GUN, WEAPON_FIELD_FIRE_SOUND, snd(0));
  EXPECT_EQ(CG_ChooseFireSound(0, GUN, false, true, false, 0, 0), snd(0)) << "no player form: the plain one";
  BgTest_Weapons().set(GUN, WEAPON_FIELD_FIRE_SOUND_PLAYER, snd(1));
  BgTest_Weapons().set(GUN, WEAPON_FIELD_LAST_SHOT_SOUND_PLAYER, snd(2));
  EXPECT_EQ(CG_ChooseFireSound(0, GUN, false, false, true, 0, 0), snd(0)) << "third person";
  EXPECT_EQ(CG_ChooseFireSound(0, GUN, false, true, false, 0, 0), snd(1));
  EXPECT_EQ(CG_ChooseFireSound(0, GUN, false, true, true, 0, 0), snd(2));
}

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
    actor->flags = 0;
    CG_SetWeaponFireFlags(actor, c.hand, c.last, c.brass);
    EXPECT_EQ(actor->flags, c.flags) << c.hand << c.last << c.brass;
  }
  actor->flags = 0;
  actor->currentState.eFlags = CG_EF_HIDDEN_BY_CLIENT;
  CG_SetWeaponFireFlags(actor, 0, false, true);
  EXPECT_EQ(actor->flags, 0u);
}

TEST_F(WeaponFire, MeleeMarkersAreWrittenOnlyForTheAlternateMeleeOfThePlayer) {
  CG_StandInSetLocalPlayerEntityNum(0);
  CG_SetMeleeMarker(0, 0, GUN, false, EV_MELEE_HIT, 0);
  EXPECT_EQ(CG_GetMeleeMarker(0, 0), 0) << "not the alternate melee";
  Dvar_SetIntByName("player_meleeForceAlternate", 1);
  CG_SetMeleeMarker(0, 0, GUN, false, EV_MELEE_HIT, 0);
  EXPECT_EQ(CG_GetMeleeMarker(0, 0), CG_MELEE_MARKER_HIT);
  CG_SetMeleeMarker(0, 0, GUN, false, EV_MELEE_MISS, 0);
  EXPECT_EQ(CG_GetMeleeMarker(0, 0), CG_MELEE_MARKER_MISS);
  CG_SetMeleeMarker(0, 0, GUN, false, EV_MELEE_HIT, 1);
  EXPECT_EQ(CG_GetMeleeMarker(0, 0), 0) << "the first flag bit only clears";
  CG_SetMeleeMarker(0, 30, GUN, false, EV_MELEE_HIT, 0);
  EXPECT_EQ(CG_GetMeleeMarker(0, 30), 0) << "only the player's own entity";
  CG_SetMeleeMarker(0, 0, GUN, false, EV_MELEE_HIT, 0);
  CG_ClearMeleeMarkers(0);
  EXPECT_EQ(CG_GetMeleeMarker(0, 0), 0);
}

TEST_F(WeaponFire, KnifeBloodPlaysOnTheViewModelByTheBloodDvar) {
  PlayerState* ps = CG_GetPredictedPlayerState(0);
  ps->weapon = GUN;
  CG_MeleeBloodEvent(0, 0);
  EXPECT_TRUE(calls("CG_PlayBoltedEffectOnTag").empty()) << "no knife model";
  ps->weapon = KNIFE;
  ps->pmFlags = 0;
  CG_MeleeBloodEvent(0, 0);
  Dvar_SetBoolByName("cg_blood", false);
  CG_MeleeBloodEvent(0, 0);
  const std::vector<std::string> plays = calls("CG_PlayBoltedEffectOnTag");
  ASSERT_EQ(plays.size(), 2u);
  char want[64];
  std::snprintf(want, sizeof(want), "%p 4000 tag_knife_fx", static_cast<const void*>(&knifeFx[0]));
  EXPECT_EQ(plays[0], want);
  std::snprintf(want, sizeof(want), "%p 4000 tag_knife_fx", static_cast<const void*>(&knifeFx[1]));
  EXPECT_EQ(plays[1], want);
  Dvar_SetIntByName("player_meleeForceAlternate", 1);
  CG_MeleeBloodEvent(0, 0);
  EXPECT_EQ(calls("CG_PlayBoltedEffectOnTag").size(), 2u) << "the alternate melee draws no blood";
}

}  // namespace
