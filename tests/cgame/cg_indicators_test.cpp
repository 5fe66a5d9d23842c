// The damage direction records and their icons, the damage and stun
// flashes, the grenade records with their range, motion and material rules
// and their drawing, the friendly-fire icon and the crosshair's weapon-state
// test, on the crosshair environment.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "bgame/bg_exposure.h"
#include "bgame/bg_trajectory.h"
#include "cgame/cg_indicators.h"
#include "cgame/cg_media.h"
#include "cg_crosshair_env.h"

namespace {

// Feeds damage hits, flashes and hand-made grenade entities to the indicator code, then checks
// both the records it keeps and the 2D draws it issues. The clock is set by the tests: a hit or
// flash is recorded at one time and drawn at a later one, while grenade records belong to a single
// frame and start over when the time changes. Distinct materials in the media slots tell the icons
// apart in the captured draws. Positions are relative to the crosshair, with negative x to the
// left and negative y above. The line trace is replaced, so a wall is a plain switch.
constexpr uint32_t TEST_FRAG = 3;
constexpr uint32_t TEST_FLASH = 4;

// The client line trace the danger test runs: clear unless a wall stands
// between the grenade and the player.
bool g_wall = false;
// Gives the fraction of the line that was travelled: 1.0 reaches the end, 0.5 is stopped halfway.
// The end points are ignored, so every trace gets the same answer until g_wall changes.
float lineTrace(const float*, const float*, uint16_t, int32_t) { return g_wall ? 0.5f : 1.0f; }

// Adds the indicator materials, two grenade weapons and the replaced line trace to the crosshair
// environment.
class Indicators : public CrosshairEnv {
 protected:
  void SetUp() override {
    CrosshairEnv::SetUp();
    CgMedia* media = CG_GetMutableMedia();
    // The whole record is saved before any slot changes, because the slots will point at materials
    // owned by this fixture and must not keep them after the test.
    savedMedia = *media;
    media->hudMaterials[12] = hit.material();
    media->hudMaterials[13] = stun.material();
    media->singleHudMaterials[2] = icon.material();
    media->singleHudMaterials[3] = flashIcon.material();
    media->singleHudMaterials[4] = throwback.material();
    media->singleHudMaterials[5] = pointer.material();
    grenadeWeapon(TEST_FRAG, 0);
    grenadeWeapon(TEST_FLASH, 2);
    g_wall = false;
    // The trace in force is remembered before it is replaced, so that TearDown can put it back.
    savedTrace = BG_GetExposureLineTrace();
    BG_SetExposureLineTrace(lineTrace);
  }
  void TearDown() override {
    BG_SetExposureLineTrace(savedTrace);
    *CG_GetMutableMedia() = savedMedia;
    CrosshairEnv::TearDown();
  }
  // The two test grenades differ only in their offhand class: 0 takes the frag rules and 2 the
  // flash rules. The enabled flag, the radius of 200 and the fuse of 3000 ms are the base values
  // that some tests override.
  static void grenadeWeapon(uint32_t index, int32_t offhandClass) {
    TestWeaponTable& w = BgTest_Weapons();
    w.set<int32_t>(index, WEAPON_FIELD_WEAPON_TYPE, WEAPTYPE_GRENADE);
    w.set<int32_t>(index, WEAPON_FIELD_OFFHAND_CLASS, offhandClass);
    w.set<int32_t>(index, WEAPON_FIELD_FUSE_TIME, 3000);
    w.set<uint8_t>(index, CG_WEAPON_HUD_INDICATOR_ENABLED, 1);
    w.set<int32_t>(index, CG_WEAPON_HUD_EXPLOSION_RADIUS, 200);
  }
  BgLineTraceFn savedTrace = nullptr;
  // A grenade at x units ahead of the player moving at speed along y.
  static ClientEntity grenade(uint32_t weapon, float x, float speed, int16_t number = 100, int32_t fuseEnd = 0) {
    ClientEntity e{};
    e.lerpOrigin[0] = x;
    e.currentState.number = number;
    e.currentState.weapon = weapon;
    // With a linear trajectory the delta is the velocity, so the grenade's speed is exactly the
    // argument.
    e.currentState.pos.trType = TR_LINEAR;
    e.currentState.pos.trDelta[1] = speed;
    // The fuse's end time is kept in the first four bytes of typeData; copying the bytes avoids an
    // aliased or misaligned write.
    std::memcpy(e.currentState.typeData, &fuseEnd, sizeof(fuseEnd));
    return e;
  }
  // The materials the grenade indicators drew.
  std::vector<const Material*> drawnGrenadeMaterials() {
    // Taking the captured draws also empties the list, so each call reports one drawing. Pointer
    // draws are left out, which puts the icon first in the result.
    CG_DrawGrenadeIndicators(0);
    std::vector<const Material*> out;
    for (const Test2DDraw& d : take())
      if (d.material != pointer.material()) out.push_back(d.material);
    return out;
  }
  CgMedia savedMedia{};
  TestMaterial hit{nullptr}, stun{nullptr}, icon{nullptr}, flashIcon{nullptr}, throwback{nullptr}, pointer{nullptr};
};

// ---- damage ---------------------------------------------------------------------------------

TEST_F(Indicators, TwoHitsInAFrameFillTwoRecordsAndAThirteenthReplacesTheOldest) {
  const float dir[3] = {1, 0, 0};
  // Two hits at the same time must not share a record, although their start times are equal.
  CG_AddDamageDirection(0, dir, 10.0f, CG_DAMAGE_KIND_DAMAGE);
  CG_AddDamageDirection(0, dir, 20.0f, CG_DAMAGE_KIND_DAMAGE);
  CgIndicatorState* s = CG_GetIndicatorState(0);
  EXPECT_EQ(s->damage[0].startTime, 10000);
  EXPECT_EQ(s->damage[1].startTime, 10000);
  EXPECT_FLOAT_EQ(s->damage[1].yaw, 20.0f);
  EXPECT_EQ(s->damage[1].duration, 6000) << "cg_hudDamageIconTime";
  // Fills the remaining records, each a millisecond later than the one before, so records 0 and 1
  // stay tied as the oldest.
  for (int32_t i = 2; i < CG_DAMAGE_DIRECTION_COUNT; ++i) {
    cgs().time = 10000 + i;
    CG_AddDamageDirection(0, dir, float(i), CG_DAMAGE_KIND_DAMAGE);
  }
  // With the ring full, the tie goes to the lower index: record 0 is replaced, while 1 and 2 keep
  // their times.
  cgs().time = 20000;
  CG_AddDamageDirection(0, dir, 99.0f, CG_DAMAGE_KIND_STUN);
  EXPECT_EQ(s->damage[0].startTime, 20000) << "the first of the two oldest";
  EXPECT_FLOAT_EQ(s->damage[0].yaw, 99.0f);
  EXPECT_EQ(s->damage[1].startTime, 10000);
  EXPECT_EQ(s->damage[2].startTime, 10002);
}

TEST_F(Indicators, ADirectionIconPointsAtTheSourceAndFadesOverItsSecondHalf) {
  const float dir[3] = {0, 1, 0};
  CG_AddDamageDirection(0, dir, 90.0f, CG_DAMAGE_KIND_DAMAGE);  // from the left
  struct Case {
    int32_t elapsed;
    int32_t alpha;  // -1: not drawn
  } cases[] = {{0, -1}, {1000, 255}, {3000, 255}, {4500, 128}, {5999, 0}, {6000, -1}, {9000, -1}};
  // The icon lasts 6000 ms and holds full alpha for the first 3000. At 4500 the share left is 1500
  // / 3000 = 0.5, or 128 of 255. At 5999 it is still drawn but its alpha rounds to 0, and from
  // 6000 on there is no draw. At 0 ms elapsed it is not drawn either.
  for (const Case& c : cases) {
    cgs().time = 10000 + c.elapsed;
    CG_DrawDamageDirection(0);
    const std::vector<Test2DDraw> d = withMaterial(take(), hit.material());
    if (c.alpha < 0) {
      EXPECT_TRUE(d.empty()) << c.elapsed;
      continue;
    }
    ASSERT_EQ(d.size(), 1u) << c.elapsed;
    EXPECT_NEAR(d[0].color[3], c.alpha, 1) << c.elapsed;
    float at[2];
    centreOf(d[0], at);
    // The icon's centre lies 128 + 32 = 160 units out from the crosshair.
    EXPECT_NEAR(at[0], -(128.0f + 32.0f), 1e-2f) << "left of the crosshair, offset + half the height";
    EXPECT_NEAR(at[1], 0.0f, 1e-2f);
  }
  // A stun hit draws its own icon; a scope hides them unless asked.
  cgs().time = 10000;
  // Turning the clock back brings the first hit within its 6000 ms again, which is why the last
  // draw of this test counts two icons.
  CG_AddDamageDirection(0, dir, 0.0f, CG_DAMAGE_KIND_STUN);
  cgs().time = 10100;
  CG_DrawDamageDirection(0);
  EXPECT_EQ(withMaterial(take(), stun.material()).size(), 1u);
  // A reticle material together with a full aim fraction is what counts as looking through a
  // scope.
  BgTest_Weapons().set<const Material*>(TEST_RIFLE, CG_WEAPON_HUD_RETICLE, other.material());
  ps().adsFraction = 1.0f;
  CG_DrawDamageDirection(0);
  EXPECT_TRUE(take().empty());
  setBool("cg_hudDamageIconInScope", true);
  CG_DrawDamageDirection(0);
  EXPECT_EQ(take().size(), 2u);
}

TEST_F(Indicators, TheDamageFlashIsOffByDefaultAndTheStunFlashAlwaysDraws) {
  CG_StartDamageFlash(0, CG_DAMAGE_KIND_DAMAGE, 5.0f);
  // A flash runs for 500 ms, so this is halfway through the one started at 10000.
  cgs().time = 10250;
  CG_DrawDamageFlash(0);
  EXPECT_TRUE(take().empty()) << "cg_drawDamageFlash is 0 by default";
  setBool("cg_drawDamageFlash", true);
  CG_DrawDamageFlash(0);
  std::vector<Test2DDraw> d = take();
  ASSERT_EQ(d.size(), 1u);
  EXPECT_NEAR(d[0].color[0], 51, 1) << "the red of 0.2";
  EXPECT_EQ(d[0].color[1], 0);
  // 250 ms left at strength 5: s = 2.5, alpha = 2.5 / 5 x 0.7.
  EXPECT_NEAR(d[0].color[3], 0.35f * 255.0f, 1);
  setBool("cg_drawDamageFlash", false);
  // Started at 10250 and drawn at the same time, so none of its strength has faded yet. The dvar
  // is off again, which shows that it does not govern the stun flash.
  CG_StartDamageFlash(0, CG_DAMAGE_KIND_STUN, 10.0f);
  CG_DrawDamageFlash(0);
  d = take();
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(d[0].color[0], 255) << "white";
  EXPECT_NEAR(d[0].color[3], 0.7f * 255.0f, 1) << "s = 10 is capped at 5";
  // Exactly 500 ms after the stun flash began; the end itself no longer draws.
  cgs().time = 10500 + 250;
  CG_DrawDamageFlash(0);
  EXPECT_TRUE(take().empty()) << "over";
  cgs().snap = nullptr;
  // Back at a time when the flash would be at full strength, so the missing snapshot is the sole
  // reason for no draw.
  cgs().time = 10250;
  CG_DrawDamageFlash(0);
  EXPECT_TRUE(take().empty()) << "no snapshot";
}

// ---- grenades --------------------------------------------------------------------------------

TEST_F(Indicators, GrenadesGetIndicatorsByRangeMotionAndKind) {
  // The frag rows sit close on either side of the limits: 99 and 101 units a second, and 278 and
  // 280 units against 256 + 23 = 279. A flash grenade is held to a stricter speed, where 2 is
  // already too fast, but has a longer range: 480 units still shows.
  struct Case {
    const char* name;
    uint32_t weapon;
    float x, speed;
    bool flashEnabled;
    int material;  // 0 none, 1 grenade icon, 2 flash icon
  } cases[] = {
      {"a frag at rest", TEST_FRAG, 100, 0, false, 1},
      {"rolling at 99 units a second", TEST_FRAG, 100, 99, false, 1},
      {"rolling faster than 100", TEST_FRAG, 100, 101, false, 0},
      {"inside max(256, 200) + 23", TEST_FRAG, 278, 0, false, 1},
      {"beyond it", TEST_FRAG, 280, 0, false, 0},
      {"a flash grenade at rest", TEST_FLASH, 100, 0, true, 2},
      {"a flash grenade barely moving", TEST_FLASH, 100, 2, true, 0},
      {"flash indicators off", TEST_FLASH, 100, 0, false, 0},
      {"a flash grenade in its own range", TEST_FLASH, 480, 0, true, 2},
      {"not a grenade weapon", TEST_RIFLE, 100, 0, true, 0},
  };
  for (const Case& c : cases) {
    setBool("cg_hudGrenadeIconEnabledFlash", c.flashEnabled);
    ++cgs().time;  // a new frame: the records start over
    const ClientEntity e = grenade(c.weapon, c.x, c.speed);
    CG_AddGrenadeIndicator(0, &e);
    const std::vector<const Material*> drawn = drawnGrenadeMaterials();
    const Material* want[] = {nullptr, icon.material(), flashIcon.material()};
    if (c.material == 0) {
      EXPECT_TRUE(drawn.empty()) << c.name;
    } else {
      // The list has to be checked before its first element is read, so this one stops the test on
      // failure.
      ASSERT_FALSE(drawn.empty()) << c.name;
      EXPECT_EQ(drawn[0], want[c.material]) << c.name;
    }
  }
  // A frame that found no grenades draws none of the last frame's.
  ++cgs().time;
  EXPECT_TRUE(drawnGrenadeMaterials().empty());
}

TEST_F(Indicators, TheThrowbackIconIsOnlyForTheNamedGrenadeInStateFive) {
  // Both conditions must hold: the player state names this grenade, number 100, and the throwback
  // state is 5. The other rows break one of them.
  struct Case {
    uint16_t candidate;
    uint8_t state;
    bool throwbackIcon;
  } cases[] = {{100, 5, true}, {100, 4, false}, {101, 5, false}, {uint16_t(ENTITYNUM_NONE), 5, false}};
  for (const Case& c : cases) {
    ++cgs().time;
    ps().throwbackCandidateEntityNum = c.candidate;
    CG_SetGrenadeThrowbackState(0, c.state);
    const ClientEntity e = grenade(TEST_FRAG, 100, 0, 100);
    CG_AddGrenadeIndicator(0, &e);
    // One record in every round shows that the new time dropped the grenade of the round before.
    ASSERT_EQ(CG_GetIndicatorState(0)->grenadeCount, 1);
    EXPECT_EQ(CG_GetIndicatorState(0)->grenades[0].material,
              c.throwbackIcon ? throwback.material() : icon.material())
        << c.candidate << " " << int(c.state);
  }
}

TEST_F(Indicators, AtMostThirtyTwoGrenadesAFrame) {
  for (int16_t i = 0; i < 40; ++i) {
    // Each grenade gets its own entity number, so the limit is met by different grenades and not
    // by one added again.
    const ClientEntity e = grenade(TEST_FRAG, 100, 0, int16_t(100 + i));
    CG_AddGrenadeIndicator(0, &e);
  }
  EXPECT_EQ(CG_GetIndicatorState(0)->grenadeCount, CG_MAX_GRENADE_INDICATORS);
  CG_DrawGrenadeIndicators(0);
  // Each recorded grenade draws one pointer, so counting the pointers counts the grenades drawn.
  EXPECT_EQ(withMaterial(take(), pointer.material()).size(), size_t(CG_MAX_GRENADE_INDICATORS));
}

TEST_F(Indicators, TheFuseHandFollowsTheFuseAndAWeaponWithoutAFuseTimeDrawsNone) {
  // A hand needs a positive fuse time and less than that time remaining. 1500 of 3000 draws it.
  // 3000 of 3000 and 4000 of 3000 do not, as the fuse has not begun to run down. Fuse times of 0
  // and -5 give no hand and must not put a division by zero into the corners.
  struct Case {
    int32_t fuseTime;
    int32_t fuseEndIn;
    bool hand;
  } cases[] = {{3000, 1500, true}, {3000, 3000, false}, {3000, 4000, false}, {0, 1500, false}, {-5, 1500, false}};
  for (const Case& c : cases) {
    BgTest_Weapons().set<int32_t>(TEST_FRAG, WEAPON_FIELD_FUSE_TIME, c.fuseTime);
    ++cgs().time;
    // The end time is counted from the clock just moved on, so fuseEndIn is exactly the time left
    // at the draw.
    const ClientEntity e = grenade(TEST_FRAG, 0, 0, 100, cgs().time + c.fuseEndIn);
    CG_AddGrenadeIndicator(0, &e);
    CG_DrawGrenadeIndicators(0);
    const std::vector<Test2DDraw> d = take();
    // The pointer, the icon and maybe the hand; every corner finite.
    EXPECT_EQ(d.size(), c.hand ? 3u : 2u) << c.fuseTime << " " << c.fuseEndIn;
    for (const Test2DDraw& draw : d)
      for (const auto& corner : draw.quad.corners)
        EXPECT_TRUE(std::isfinite(corner[0]) && std::isfinite(corner[1])) << c.fuseTime;
    // The size is tested again because the expectation above does not stop the test, and d[2] must
    // exist.
    if (c.hand && d.size() == 3) {
      // Half the fuse left: the hand points straight down from the icon centre.
      const Test2DDraw& hand = d[2];
      float at[2];
      centreOf(hand, at);
      float iconAt[2];
      centreOf(d[1], iconAt);
      EXPECT_NEAR(at[0], iconAt[0], 1e-2f);
      // The hand's centre is 75 x 1.2 x 0.5 = 45 units below the icon's.
      EXPECT_NEAR(at[1] - iconAt[1], 75.0f * 1.2f * 0.5f, 1e-2f);
    }
  }
}

TEST_F(Indicators, APulsingPointerAndADangerColourAroundTheCrosshair) {
  // Inside 30 units: full danger; its fuse not yet started (no hand).
  const ClientEntity e = grenade(TEST_FRAG, 30, 0, 100, cgs().time + 3000);
  CG_AddGrenadeIndicator(0, &e);
  // A reference into the live records; the next frame reuses slot 0, so these values are checked
  // before another grenade is added.
  const CgGrenadeIndicator& g = CG_GetIndicatorState(0)->grenades[0];
  EXPECT_FLOAT_EQ(g.danger, 1.0f);
  EXPECT_FLOAT_EQ(g.distanceAlpha, 1.0f);
  CG_DrawGrenadeIndicators(0);
  const std::vector<Test2DDraw> d = take();
  ASSERT_EQ(d.size(), 2u);
  EXPECT_EQ(d[1].color[0], 255);
  EXPECT_EQ(d[1].color[1], 0) << "red at full danger";
  // Straight ahead: the icon sits the offset above the crosshair.
  float at[2];
  centreOf(d[1], at);
  EXPECT_NEAR(at[0], 0.0f, 1e-2f);
  EXPECT_NEAR(at[1], -50.0f, 1e-2f);
  // Far grenades are smaller and less dangerous.
  ++cgs().time;
  // The grenade is 154.5 - 30 = 124.5 units beyond the full-danger distance. The alpha falls to 0
  // at the range of 279, giving 1 - 124.5 / 249 = 0.5. The danger falls to 0 at the blast radius
  // of 200, giving 1 - 124.5 / 170, about 0.27.
  const ClientEntity far = grenade(TEST_FRAG, 154.5f, 0);
  CG_AddGrenadeIndicator(0, &far);
  const CgGrenadeIndicator& f = CG_GetIndicatorState(0)->grenades[0];
  EXPECT_NEAR(f.distanceAlpha, 1.0f - 124.5f / (279.0f - 30.0f), 1e-4f);
  EXPECT_NEAR(f.danger, 1.0f - 124.5f / 170.0f, 1e-4f);
}

TEST_F(Indicators, TheDangerIsTheShareOfTheBlastThatReachesThePlayer) {
  // A grenade 100 units ahead: the linear share between 30 and the radius
  // 200, unless a wall hides the player or its cone faces away from him.
  struct Case {
    const char* what;
    bool wall;
    float cone;     // half angle, degrees
    float yaw;      // the grenade's facing
    float danger;
  };
  // At 100 units this is 1 - 70 / 170, about 0.59.
  const float open = 1.0f - 70.0f / 170.0f;
  // The player is at the origin and the grenade at x = 100, so a yaw of 180 faces him and 0 faces
  // away. A cone of 0 sets no limit on direction: the first row gets the full share while facing
  // away.
  for (const Case& c : {Case{"in the open", false, 0, 0, open}, Case{"behind a wall", true, 0, 0, 0.0f},
                        Case{"inside a cone facing him", false, 45, 180, open},
                        Case{"outside a cone facing away", false, 45, 0, 0.0f},
                        Case{"a cone of 180 degrees is all around", false, 180, 0, open}}) {
    ++cgs().time;
    g_wall = c.wall;
    BgTest_Weapons().set<float>(TEST_FRAG, WEAPON_FIELD_EXPLOSION_CONE, c.cone);
    ClientEntity e = grenade(TEST_FRAG, 100, 0);
    e.lerpAngles[1] = c.yaw;
    CG_AddGrenadeIndicator(0, &e);
    ASSERT_EQ(CG_GetIndicatorState(0)->grenadeCount, 1) << c.what << ": the indicator shows whatever the danger";
    EXPECT_NEAR(CG_GetIndicatorState(0)->grenades[0].danger, c.danger, 1e-4f) << c.what;
  }
}

// ---- friendly fire and the crosshair's state ----------------------------------------------

TEST_F(Indicators, TheFriendlyFireIconReplacesTheCrosshairOnlyWhileAFriendIsUnderIt) {
  EXPECT_FALSE(CG_DrawFriendlyFireCrosshair(0));
  EXPECT_TRUE(take().empty());
  // Bit 0x8 of the weapon flags is what makes the icon appear. It stays set in the cases that
  // follow, so a missing icon is due to the condition added there.
  ps().weaponFlags = 0x8;
  EXPECT_TRUE(CG_DrawFriendlyFireCrosshair(0));
  std::vector<Test2DDraw> d = take();
  ASSERT_EQ(d.size(), 1u);
  EXPECT_FLOAT_EQ(d[0].rect[2], 40.0f);
  // Half of the 40 units' width lies left of the centre, hence -20.
  EXPECT_FLOAT_EQ(d[0].rect[0], -20.0f) << "centred on the crosshair";
  ps().weaponFlags = 0x8 | (1u << 24);
  EXPECT_FALSE(CG_DrawFriendlyFireCrosshair(0));
  ps().weaponFlags = 0x8;
  ps().eFlags = 1u << 20;
  EXPECT_FALSE(CG_DrawFriendlyFireCrosshair(0));
  // Cleared so that the overlay with a half aim fraction is the one remaining reason to hide the
  // icon.
  ps().eFlags = 0;
  BgTest_Weapons().set<const Material*>(TEST_RIFLE, CG_WEAPON_HUD_OVERLAY, other.material());
  ps().adsFraction = 0.5f;
  EXPECT_FALSE(CG_DrawFriendlyFireCrosshair(0)) << "aiming through an overlay";
}

TEST_F(Indicators, TheCrosshairFollowsTheWeaponState) {
  // With the rifle, states 14 to 16, 54 and 57 hide the crosshair, while their neighbours 17 and
  // 58 show it. Without a weapon, state 1 hides it. State 9 without a weapon shows it just when
  // the second mode is on and the other hand is not in state 9 as well.
  struct Case {
    uint32_t state;
    uint32_t weapon;
    int32_t secondMode;
    uint32_t otherHand;
    bool want;
  } cases[] = {
      {0, TEST_RIFLE, 0, 0, true},    {6, TEST_RIFLE, 0, 0, true},     {14, TEST_RIFLE, 0, 0, false},
      {15, TEST_RIFLE, 0, 0, false},  {16, TEST_RIFLE, 0, 0, false},   {17, TEST_RIFLE, 0, 0, true},
      {1, TEST_RIFLE, 0, 0, true},    {5, TEST_RIFLE, 0, 0, true},     {1, 0, 0, 0, false},
      {9, TEST_RIFLE, 1, 0, true},    {9, TEST_RIFLE, 1, 9, true},     {9, 0, 1, 0, true},
      {9, 0, 1, 9, false},            {9, 0, 0, 0, false},             {54, TEST_RIFLE, 0, 0, false},
      {57, TEST_RIFLE, 0, 0, false},  {58, TEST_RIFLE, 0, 0, true},    {23, TEST_RIFLE, 0, 0, true},
  };
  for (const Case& c : cases) {
    ps().weaponHands[0].weaponState = c.state;
    // The other hand's state is written in every round, so a 9 left by one row cannot decide the
    // next.
    ps().weaponHands[1].weaponState = c.otherHand;
    ps().weapon = c.weapon;
    ps().dualWieldActive = c.secondMode;
    EXPECT_EQ(CG_ShouldDrawCrosshair(0, &ps()), c.want) << c.state << " " << c.weapon << " " << c.secondMode;
  }
  ps().weapon = TEST_RIFLE;
  // The table's last row showed the crosshair in state 23, so the change here comes from the
  // weapon's flag.
  ps().weaponHands[0].weaponState = 23;
  BgTest_Weapons().set<uint8_t>(TEST_RIFLE, CG_WEAPON_HUD_NO_CROSSHAIR_DETONATING, 1);
  EXPECT_FALSE(CG_ShouldDrawCrosshair(0, &ps())) << "the definition forbids it while detonating";
  // State 0 shows the crosshair by the table's first row. Each switch below is put back before the
  // next is tried, so one cause is tested at a time.
  ps().weaponHands[0].weaponState = 0;
  setBool("hud_missionFailed", true);
  EXPECT_FALSE(CG_ShouldDrawCrosshair(0, &ps()));
  setBool("hud_missionFailed", false);
  setBool("cg_drawCrosshair", false);
  EXPECT_FALSE(CG_ShouldDrawCrosshair(0, &ps()));
  setBool("cg_drawCrosshair", true);
  Dvar_SetInt(cg_dvars.cl_paused, 1);
  EXPECT_FALSE(CG_ShouldDrawCrosshair(0, &ps())) << "paused with cg_drawpaused";
  Dvar_SetInt(cg_dvars.cl_paused, 0);
}

}  // namespace
