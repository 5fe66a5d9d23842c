// The view model's animation in the started engine: after Com_Init and
// "map" of the built-in test level the player holds a writer-made rifle
// whose fire anim carries a "mag_eject" notetrack; a key bound to "+attack"
// fires it through the client's input, the server's weapon state machine
// sets the fire animation in the player state, and the client game's frame
// plays slot 3 on hand 0 (entity 4000) with one muzzle flash at its flash
// tag, one casing and the notetrack's magazine effect; a key bound to
// "+speed_throw" aims, and slot 128 follows the player's ADS fraction. The
// shot's fire event sounds the rifle's first-person fire sound once and
// plays the fire rumble.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <string>
#include <vector>

#include "anim/dobj.h"
#include "anim/dobj_pool.h"
#include "anim/xanim.h"
#include "bgame/bg_ammo.h"
#include "bgame/bg_weapon_states.h"
#include "bgame/bg_weapons.h"
#include "cg_level_frames.h"
#include "cg_test_tag_models.h"
#include "cgame/cg_tags.h"
#include "cgame/cg_event_standin.h"
#include "cgame/cg_frame.h"
#include "cgame/cg_predicted.h"
#include "cgame/cg_viewmodel.h"
#include "cgame/cg_viewmodel_anim.h"
#include "cgame/cg_viewmodel_info.h"
#include "effects/fx_defs.h"
#include "client/cl_input_buttons.h"
#include "game/g_entity.h"
#include "game/g_public.h"
#include "level_writer.h"
#include "platform/shim/win32/clock.h"
#include "core/com_events.h"
#include "q7sp/test_engine.h"
#include "sound/snd_standin.h"
#include "weapon_def_builder.h"
#include "xanim_builder.h"
#include "xmodel_builder.h"
#include "sound/snd_test_requests.h"

namespace {

// Small effects of no elements: the engine's frames spawn them for real.
// Effects that follow the bone they play on, so that their queued requests
// keep the entity and the bone.
const FxEffectDef* fakeFx(int i) {
  static const char* const names[4] = {"flash", "brass", "clip", "spare"};
  static FxEffectDef defs[4] = {};
  if (!defs[i].elemDefs) defs[i] = FX_TestFollowingEffect(names[i]);
  return &defs[i];
}

// A list of no aliases: a pick made outside the recording finds nothing.
const SoundAliasList* fakeSound() {
  static const SoundAliasList list{};
  return &list;
}

std::vector<std::string> calls(const char* name) {
  std::vector<std::string> out;
  for (const StandInCall& c : CG_EventStandInRecorder().calls())
    if (c.name == name) out.push_back(c.args);
  return out;
}

// The bolted plays of one effect.
std::vector<std::string> playsOf(const FxEffectDef* fx) {
  std::vector<std::string> out;
  for (const FxTestBolt& b : FX_TestBoltedPlays())
    if (b.def == fx) out.push_back(CgTestTagModels::line(b.def, int32_t(b.entityNum), b.boneIndex));
  return out;
}

PlayerState& serverPlayerState() { return G_GetEntity(0)->client->ps; }

TEST(ViewModelAnimStartup, FiringPlaysTheFireSlotWithFlashBrassAndNotetrackAndAimingScrubsTheAdsSlot) {
  TestRunInStartedEngine([](const TestInstallFolder& install) {
    TestLevel_LoadCommonZone(install.path());
    ASSERT_NO_FATAL_FAILURE(CgTest_SpawnTestLevel());
    ASSERT_TRUE(G_GetEntity(0)->client);
    XAnimBuilder anims;
    XModelBuilder models;
    XModel* hands = models.model("vm_hands_fire", {"tag_origin", "tag_weapon", "tag_clip"});
    XModel* view = models.model("vm_rifle_fire", {"tag_weapon_root", "tag_flash", "tag_brass"});
    std::vector<const XAnim*> list(WEAPON_ANIM_COUNT, nullptr);
    list[1] = anims.anim("vmf_idle", 30, {}, XANIM_FLAG_LOOPING);
    XAnim* fire = anims.anim("vmf_fire", 6);
    anims.notetracks(fire, {{"mag_eject", 0.3f}, {"end", 1.0f}});
    list[3] = fire;
    list[128] = anims.anim("vmf_ads_up", 10);
    list[129] = anims.anim("vmf_ads_down", 10);
    XModel* views[2] = {view, view};
    SV_WaitServer();
    WeaponDefBuilder def("vm_fire_rifle");
    def.fullAuto()
        .set<const XAnim**>(WEAPON_FIELD_ANIMS, list.data())
        .set<XModel* const*>(WEAPON_FIELD_VIEW_MODELS, views)
        .set<XModel*>(WEAPON_FIELD_HANDS_MODEL, hands)
        .set<uint8_t>(WEAPON_FIELD_HAS_ADS_SWAY, 1)
        .set<int32_t>(WEAPON_FIELD_ADS_TRANS_IN_TIME, 500)
        .set<int32_t>(WEAPON_FIELD_ADS_TRANS_OUT_TIME, 500)
        .set<int32_t>(WEAPON_FIELD_FIRE_TIME, 100)
        .set<int32_t>(WEAPON_FIELD_AMMO_PER_SHOT, 1)
        .set<int32_t>(WEAPON_FIELD_FIRE_ANIM_TIME, 100)
        .set<int32_t>(WEAPON_FIELD_FIRE_DELAY, 0)
        .set<const FxEffectDef*>(WEAPON_FIELD_VIEW_FLASH, fakeFx(0))
        .set<const FxEffectDef*>(WEAPON_FIELD_EFFECT_KIND4, fakeFx(1))
        .set<const FxEffectDef*>(WEAPON_FIELD_EFFECT_KIND4 + 32, fakeFx(2))
        .set<const SoundAliasList*>(WEAPON_FIELD_FIRE_SOUND_PLAYER, fakeSound())
        .set<const char*>(WEAPON_FIELD_FIRE_RUMBLE, "rifle_fire_rumble");
    const uint32_t rifle = BG_SetupWeaponDef(def.def(), nullptr, true);
    ASSERT_NE(rifle, 0u);
    {
      PlayerState& ps = serverPlayerState();
      if (!BG_PlayerHasWeapon(&ps, rifle)) {
        ASSERT_TRUE(BG_AddWeaponToFirstFreeSlot(&ps, rifle));
      }
      BG_SetClipAmmoForWeapon(&ps, rifle, false, 30, 0);
      CG_GetFrameState()->selectedWeapon = rifle;
    }
    for (int32_t i = 0; i < 100 && CG_GetPredictedPlayerState(0)->weapon != rifle; ++i)
      ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(1));
    ASSERT_EQ(CG_GetPredictedPlayerState(0)->weapon, rifle);
    // Until the raise is over.
    for (int32_t i = 0; i < 100 && CG_GetPredictedPlayerState(0)->weaponHands[0].weaponState != WS_READY; ++i)
      ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(1));
    ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(2));
    CgViewModelHand* hand = CG_GetViewModelHand(0, 0);
    ASSERT_NE(hand->dobj, nullptr);
    EXPECT_EQ(CG_GetViewModelHandEntityNum(0, 0), 4000);

    // The player's own body model: the fire event plays its effects for an
    // entity that has one.
    XModel* body = models.model("vm_fire_body", {"tag_origin", "tag_weapon_right"});
    DObjModelEntry bodyEntry{body, 0, 0};
    ASSERT_NE(Com_ClientDObjCreate(&bodyEntry, 1, nullptr, 0), nullptr);
    Cbuf_ExecuteText(0, 0, "bind k +attack\n");
    Cbuf_ExecuteText(0, 0, "bind j +speed_throw\n");
    ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(1));
    CG_EventStandInReset();
    CG_EventStandInRecorder().enable(true);
    CgTestTagModels::clear();
    SND_StandInRecorder().clear();
    SND_StandInRecorder().enable(true);
    SndTest_RecordRequests(true);
    Sys_QueEvent(ShimClock_Milliseconds(), SE_KEY, 'k', 1, 0, nullptr);
    bool fired = false;
    for (int32_t i = 0; i < 40 && !fired; ++i) {
      ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(1));
      fired = XAnimGetGoalWeight(hand->tree, CG_VM_SLOT_FIRE) == 1.0f;
    }
    Sys_QueEvent(ShimClock_Milliseconds(), SE_KEY, 'k', 0, 0, nullptr);
    ASSERT_TRUE(fired) << "slot 3 plays on hand 0";
    EXPECT_EQ(XAnimGetGoalWeight(hand->tree, CG_VM_SLOT_IDLE), 0.0f) << "the fire anim replaced the idle";
    // The shot's effects play on the bones of the hand's model that carry
    // their tags.
    uint8_t flashBone = 0, brassBone = 0, clipBone = 0;
    ASSERT_TRUE(CG_GetEntityTagBoneIndex(0, 4000, "tag_flash", &flashBone));
    ASSERT_TRUE(CG_GetEntityTagBoneIndex(0, 4000, "tag_brass", &brassBone));
    ASSERT_TRUE(CG_GetEntityTagBoneIndex(0, 4000, "tag_clip", &clipBone));
    const auto flashes = playsOf(fakeFx(0));
    EXPECT_EQ(flashes, std::vector<std::string>{CgTestTagModels::line(fakeFx(0), 4000, flashBone)})
        << "one muzzle flash at the flash tag of entity 4000";
    EXPECT_EQ(playsOf(fakeFx(1)), std::vector<std::string>{CgTestTagModels::line(fakeFx(1), 4000, brassBone)})
        << "one casing";
    // The same shot's sound and rumble.
    char soundText[32];
    std::snprintf(soundText, sizeof(soundText), "%p", static_cast<const void*>(fakeSound()));
    size_t fireSounds = 0;
    for (const StandInCall& c : SND_StandInRecorder().calls())
      if (c.name == "SND_PickSoundAlias" && c.args.rfind(soundText, 0) == 0) ++fireSounds;
    EXPECT_EQ(fireSounds, 1u) << "the first-person fire sound";
    EXPECT_EQ(calls("CG_RumbleOp"), std::vector<std::string>{"0 rifle_fire_rumble 0"});
    SND_StandInRecorder().enable(false);
    SndTest_RecordRequests(false);
    // The fire anim's notetrack reaches the reactions over the next frames.
    for (int32_t i = 0; i < 20 && playsOf(fakeFx(2)).empty(); ++i) ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(1));
    const auto bolts = playsOf(fakeFx(2));
    ASSERT_FALSE(bolts.empty());
    EXPECT_EQ(bolts[0], CgTestTagModels::line(fakeFx(2), 4000, clipBone)) << "\"mag_eject\" on hand 0";
    // Only the notetrack's effect is kept for the hand, not the flash or
    // the casing.
    const CgViewModelBolt* recorded = nullptr;
    ASSERT_EQ(CG_GetViewModelBolts(0, 0, &recorded), 1) << "the hand keeps its bolted effect";
    EXPECT_EQ(recorded[0].effect, fakeFx(2));
    EXPECT_EQ(recorded[0].bone, clipBone);
    CG_EventStandInRecorder().enable(false);

    // Aiming: slot 128 is scrubbed with the player's fraction.
    Sys_QueEvent(ShimClock_Milliseconds(), SE_KEY, 'j', 1, 0, nullptr);
    float fraction = 0.0f;
    for (int32_t i = 0; i < 60 && !(fraction > 0.0f && fraction < 1.0f); ++i) {
      ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(1));
      fraction = CG_GetPredictedPlayerState(0)->adsFraction;
    }
    ASSERT_GT(fraction, 0.0f) << "the player aims";
    EXPECT_EQ(XAnimGetGoalWeight(hand->tree, CG_VM_SLOT_ADS_UP), 1.0f);
    EXPECT_EQ(XAnimGetRate(hand->tree, CG_VM_SLOT_ADS_UP), 0.0f);
    // The frame set the time before its anim step, which leaves a rate-0 slot where it was.
    EXPECT_FLOAT_EQ(XAnimGetTime(hand->tree, CG_VM_SLOT_ADS_UP),
                    CG_GetViewModelAdsFraction(CG_GetPredictedPlayerState(0), rifle));
    Sys_QueEvent(ShimClock_Milliseconds(), SE_KEY, 'j', 0, 0, nullptr);
    ASSERT_NO_FATAL_FAILURE(CgTest_RunFrames(2));
    Cbuf_ExecuteText(0, 0, "unbind k\nunbind j\n");
    Com_SafeClientDObjFree(0);
    CG_EventStandInReset();
  });
}

}  // namespace
