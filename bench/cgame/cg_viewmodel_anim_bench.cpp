// One frame's view-model animation of a dual-wielded weapon: both hands'
// updates with a fresh fire animation each frame (the start path over all
// weapon slots) and with a held one (the per-frame ADS and idle steps),
// each followed by the hands' anim step.
// Run a Release build: ./cgame_viewmodel_anim_bench --benchmark_min_time=1s
#include <benchmark/benchmark.h>

#include <vector>

#include "anim/dobj.h"
#include "anim/xanim.h"
#include "anim/xanim_update.h"
#include "bgame/bg_ammo.h"
#include "bgame/bg_weapon_anims.h"
#include "bgame/bg_weapon_states.h"
#include "bgame_test_env.h"
#include "cgame/cg_viewmodel.h"
#include "cgame/cg_viewmodel_anim.h"
#include "cgame/cg_viewmodel_info.h"
#include "script/scr_stringlist.h"
#include "xanim_builder.h"
#include "xmodel_builder.h"

namespace {

struct DualWield {
  XAnimBuilder anims;
  XModelBuilder models;
  std::vector<const XAnim*> right, left;
  XModel* views[2] = {};
  WeaponDefBuilder def{"bench_akimbo"};
  PlayerState ps{};
  DObj objs[2]{};
  uint32_t weapon = 0;

  DualWield() {
    BgTest_StartEngine();
    XAnimInit();
    XModel* hands = models.model("bench_hands", {"tag_origin", "tag_weapon"});
    XModel* view = models.model("bench_view", {"tag_weapon_root", "tag_flash"});
    views[0] = views[1] = view;
    right.assign(WEAPON_ANIM_COUNT, nullptr);
    for (int32_t slot : {1, 3, 24, 52, 128, 129, 130, 90})
      right[size_t(slot)] = anims.anim("bench_r_" + std::to_string(slot), 30, {}, slot == 1 ? XANIM_FLAG_LOOPING : 0);
    left = right;
    def.fullAuto()
        .set<const XAnim**>(WEAPON_FIELD_ANIMS, right.data())
        .set<const XAnim**>(WEAPON_FIELD_DUAL_WIELD_ANIMS_RIGHT, right.data())
        .set<const XAnim**>(WEAPON_FIELD_DUAL_WIELD_ANIMS_LEFT, left.data())
        .set<XModel* const*>(WEAPON_FIELD_VIEW_MODELS, views)
        .set<XModel*>(WEAPON_FIELD_HANDS_MODEL, hands)
        .set<int32_t>(WEAPON_FIELD_FIRE_ANIM_TIME, 100);
    weapon = BG_SetupWeaponDef(def.def(), nullptr, true);
    ps.weapon = weapon;
    ps.groundEntityNum = 3998;
    ps.dualWieldActive = 1;
    BG_AddWeaponToFirstFreeSlot(&ps, weapon);
    BG_PlayerHasWeapon(&ps, weapon)->dualUse = 1;
    BG_SetClipAmmoForWeapon(&ps, weapon, false, 20, 0);
    BG_SetClipAmmoForWeapon(&ps, weapon, false, 20, 1);
    BG_BuildPlayerWeaponAnims(&ps);
    CG_RegisterWeapon(&ps, weapon);
    for (int32_t hand = 0; hand < 2; ++hand) {
      CgWeaponAnimTable& table = CG_GetViewModelInfo(0)->tables[hand == 0 ? 2 : 4];
      XAnimTree* tree = XAnimCreateTree(table.anims(), XAnimBuilder::allocate);
      DObjModelEntry entries[2] = {{hands, 0, 0}, {view, ScrString_Find("tag_weapon"), 0}};
      DObjCreate(entries, 2, tree, &objs[hand], uint16_t(4001 + hand));
      CgViewModelHand* h = CG_GetViewModelHand(0, hand);
      h->dobj = &objs[hand];
      h->tree = tree;
      h->currentWeaponAnim = -1;
    }
    CG_SetViewModelWeapon(0, weapon);
  }
  void frame(uint32_t anim) {
    for (int32_t hand = 0; hand < 2; ++hand) {
      ps.weaponHands[hand].weaponAnim = anim;
      CG_UpdateViewModelHandAnims(0, &ps, hand);
    }
    CG_ViewModelAnimEndFrame(0, &ps);
    for (DObj& obj : objs) XAnimUpdate(&obj, 0.016f, false, 0);
  }
};

DualWield& setup() {
  static DualWield d;
  return d;
}

// A new fire animation on both hands every frame.
void BM_DualWieldFireEveryFrame(benchmark::State& state) {
  DualWield& d = setup();
  uint32_t toggle = 0;
  for (auto _ : state) {
    toggle ^= WEAPON_ANIM_TOGGLE;
    d.frame(2 | toggle);
  }
}
BENCHMARK(BM_DualWieldFireEveryFrame);

// A held reload while aiming: the per-frame ADS step and the sprint test.
void BM_DualWieldHeldAnim(benchmark::State& state) {
  DualWield& d = setup();
  d.frame(20);
  d.ps.pmFlags |= PMF_ADS;
  d.ps.adsFraction = 0.5f;
  for (auto _ : state) d.frame(20);
  d.ps.pmFlags &= ~PMF_ADS;
}
BENCHMARK(BM_DualWieldHeldAnim);

}  // namespace

BENCHMARK_MAIN();
