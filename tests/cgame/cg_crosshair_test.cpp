// The screen utilities (projection, turned pictures, lines, the fade
// colour) and the crosshair: its colour, its pieces at the weapon's spread,
// the diagonal layout, the turret reticle's quadrants and the scope
// rectangle, on the crosshair environment's rifle.
#include <gtest/gtest.h>

#include <cmath>

#include "cgame/cg_crosshair.h"
#include "cgame/cg_playerview.h"
#include "cgame/cg_screen.h"
#include "cg_crosshair_env.h"

namespace {

// Adds nothing to CrosshairEnv; it only gives these tests their own suite name. GoogleTest builds
// a new fixture for each test, so SetUp() puts the view, the player and the rifle's listed fields
// in place before each one.
class Crosshair : public CrosshairEnv {};

// ---- screen utilities -------------------------------------------------------------------

TEST_F(Crosshair, TheFadeColourHoldsThenFadesOverItsLastMilliseconds) {
  // The alpha is the time left divided by the fade time, capped at 1. At 1250 of a 300 ms life
  // from 1000, 50 ms remain, which is 0.5 of a 100 ms fade. A fade of 0 keeps full alpha until the
  // end, a time before the start counts as full, and at exactly start + total there is no colour
  // any more.
  struct Case {
    int32_t now, start, total, fade;
    float alpha;  // -1: none
  } cases[] = {
      {1150, 1000, 300, 300, 0.5f}, {1300, 1000, 300, 300, -1.0f}, {1000, 1000, 300, 300, 1.0f},
      {1100, 1000, 300, 100, 1.0f}, {1250, 1000, 300, 100, 0.5f},  {1250, 1000, 300, 0, 1.0f},
      {1250, 0, 300, 300, -1.0f},   {900, 1000, 300, 300, 1.0f},
  };
  for (const Case& c : cases) {
    const float* color = CG_FadeColor(c.now, c.start, c.total, c.fade);
    // A negative alpha in the table stands for a null result, so the pointer is settled here
    // before any component is read.
    if (c.alpha < 0.0f) {
      EXPECT_EQ(color, nullptr) << c.now;
      continue;
    }
    ASSERT_NE(color, nullptr) << c.now;
    EXPECT_FLOAT_EQ(color[3], c.alpha) << c.now;
    EXPECT_FLOAT_EQ(color[0], 1.0f);
  }
}

TEST_F(Crosshair, DirectionsProjectInFrontAndArePushedBeyondTheBorderBehind) {
  // In front, the slope is scaled by half the view: down 0.5 gives 240 + 0.5 * 240 = 360. Behind,
  // a direction along one screen axis lands 1.5 view sizes from the centre, as in 240 - 720 = -480
  // or 320 - 960 = -640. With both axes in play one common factor, here 960, keeps the slant and
  // gives (-160, -240).
  struct Case {
    float dir[3];
    bool inFront;
    float x, y;
  } cases[] = {
      {{1, 0, 0}, true, 320, 240},      // ahead: the centre
      {{1, 1, 0}, true, 0, 240},        // 45 degrees left: the left edge
      {{1, 0, -0.5f}, true, 320, 360},  // below
      {{-1, 0, 0}, false, 320, 960},    // straight behind: y = 2 x height
      {{-1, 0, 0.5f}, false, 320, -480},
      {{-1, 1, 0}, false, -640, 240},   // behind on the left: beyond the left edge
      {{-1, -1, 0}, false, 1280, 240},
      {{-1, 0.5f, 0.5f}, false, 320 - 0.5f * 960, 240 - 0.5f * 960},  // scaled by min(480 / 0.5, 640 / 0.5)
  };
  for (const Case& c : cases) {
    float out[2];
    // The output is checked for both results: a false return still writes a usable position, which
    // lies outside the view.
    EXPECT_EQ(CG_WorldDirToScreen(0, nullptr, c.dir, out), c.inFront) << c.dir[0] << " " << c.dir[1];
    EXPECT_NEAR(out[0], c.x, 1e-3f) << c.dir[0] << " " << c.dir[1] << " " << c.dir[2];
    EXPECT_NEAR(out[1], c.y, 1e-3f) << c.dir[0] << " " << c.dir[1] << " " << c.dir[2];
  }
  // A world point: the view origin's offset normalised; the eye itself
  // stays the zero direction (behind, at the bottom).
  const float behind[3] = {-50, 0, 0};
  float out[2];
  EXPECT_FALSE(CG_WorldPosToScreen(0, nullptr, behind, out));
  EXPECT_FLOAT_EQ(out[1], 960.0f);
  const float ahead[3] = {100, 0, 50};
  // The centred variant measures from the middle of the screen. A point 100 ahead and 50 up has a
  // slope of 0.5, so it lies 0.5 * 240 = 120 units above the middle, which is negative because y
  // grows downward.
  EXPECT_TRUE(CG_WorldPosToScreenCentered(0, ahead, out));
  EXPECT_NEAR(out[0], 0.0f, 1e-3f);
  EXPECT_NEAR(out[1], -120.0f, 1e-3f);
}

TEST_F(Crosshair, ATurnedPictureTurnsItsCornersAboutItsCentre) {
  const float white[4] = {1, 1, 1, 1};
  CG_DrawRotatedPicPhysical(nullptr, 100, 100, 40, 20, 90.0f, white, other.material());
  const std::vector<Test2DDraw> d = take();
  ASSERT_EQ(d.size(), 1u);
  // Corner 0 (-20, -10) from the centre (120, 110) turns to (10, -20).
  EXPECT_NEAR(d[0].quad.corners[0][0], 130.0f, 1e-3f);
  EXPECT_NEAR(d[0].quad.corners[0][1], 90.0f, 1e-3f);
  // Corner 2 is the opposite one: (20, 10) from the centre turns to (-10, 20), so it lands at
  // (110, 130). Checking two opposite corners pins down the centre as well as the direction of the
  // turn.
  EXPECT_NEAR(d[0].quad.corners[2][0], 110.0f, 1e-3f);
  EXPECT_NEAR(d[0].quad.corners[2][1], 130.0f, 1e-3f);
}

TEST_F(Crosshair, ALineIsWidenedAcrossItselfAndAZeroLengthLineDrawsNothing) {
  const float white[4] = {1, 1, 1, 1};
  // Both ends coincide, so the line has no direction to be widened across.
  CG_DrawLine(nullptr, 10, 10, 10, 10, 4, 0, 0, white, nullptr);
  EXPECT_TRUE(take().empty());
  CG_DrawLine(nullptr, 10, 10, 50, 10, 4, 0, 0, white, nullptr);
  const std::vector<Test2DDraw> d = take();
  ASSERT_EQ(d.size(), 1u);
  // For this horizontal line corners 0 and 3 share an end and differ only across the line, while
  // corners 0 and 1 run along it. The absolute difference leaves open which of the two sides comes
  // first.
  float ys[4];
  for (int i = 0; i < 4; ++i) ys[i] = d[0].quad.corners[i][1];
  EXPECT_FLOAT_EQ(std::fabs(ys[0] - ys[3]), 4.0f) << "thickness / 2 on each side";
  EXPECT_FLOAT_EQ(d[0].quad.corners[1][0] - d[0].quad.corners[0][0], 40.0f);
}

// ---- colours -----------------------------------------------------------------------------

TEST_F(Crosshair, AFriendColoursTheCrosshairOnlyForWeaponsThatEnableIt) {
  // The expected team colours are read from the dvars themselves, so the test holds for whatever
  // values they carry.
  const float* myTeam = cg_dvars.cg_ColorBlind_MyTeam->current.vector;
  const float* enemy = cg_dvars.cg_ColorBlind_EnemyTeam->current.vector;
  // A friend needs only the weapon's colour flag, and may come from the crosshair target or from
  // the player state. An enemy also needs cg_crosshairEnemyColor. Whatever fails these conditions
  // falls back to neutral white.
  struct Case {
    bool enabled;
    uint8_t target;
    uint32_t weaponFlags;
    bool enemyColor;
    int32_t result;
    const float* rgb;  // null: white
  } cases[] = {
      {false, CG_CROSSHAIR_TARGET_FRIEND, 0, true, CG_CROSSHAIR_NEUTRAL, nullptr},
      {true, CG_CROSSHAIR_TARGET_FRIEND, 0, true, CG_CROSSHAIR_FRIEND, myTeam},
      {true, 0, 0x8, true, CG_CROSSHAIR_FRIEND, myTeam},  // the player state's friendly flag
      {true, CG_CROSSHAIR_TARGET_ENEMY, 0, true, CG_CROSSHAIR_ENEMY, enemy},
      {true, CG_CROSSHAIR_TARGET_ENEMY, 0, false, CG_CROSSHAIR_NEUTRAL, nullptr},
      {false, CG_CROSSHAIR_TARGET_ENEMY, 0, true, CG_CROSSHAIR_NEUTRAL, nullptr},
      {true, 0, 0, true, CG_CROSSHAIR_NEUTRAL, nullptr},
  };
  // With 0.8 passed in below, each case must end at 0.8 * 0.5 = 0.4, the neutral ones included.
  Dvar_SetFloat(cg_dvars.cg_crosshairAlpha, 0.5f);
  for (const Case& c : cases) {
    BgTest_Weapons().set<uint8_t>(TEST_RIFLE, CG_WEAPON_HUD_COLOR_ENABLED, c.enabled ? 1 : 0);
    // The target, the flags and the dvar outlive a pass of the loop, so each case sets all of them
    // and takes nothing from the one before.
    CG_SetCrosshairTarget(0, c.target);
    ps().weaponFlags = c.weaponFlags;
    setBool("cg_crosshairEnemyColor", c.enemyColor);
    float color[4];
    EXPECT_EQ(CG_GetCrosshairColor(0, 0.8f, color), c.result) << c.enabled << " " << int(c.target);
    for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(color[i], c.rgb ? c.rgb[i] : 1.0f) << i;
    EXPECT_FLOAT_EQ(color[3], 0.4f) << "the given alpha times cg_crosshairAlpha";
  }
}

// ---- the pieces ---------------------------------------------------------------------------

TEST_F(Crosshair, TheFourPiecesSitAtTheSpreadDistanceAroundTheCentre) {
  // The scale runs from 0 to 255 and blends the angles, not the distances: 127.5 gives 2 + 0.5 * 8
  // = 6 degrees, or about 25.22 units. Halfway between the two end distances would be about 25.35,
  // which the tolerance rejects.
  struct Case {
    float spreadByte;
    float distance;
  } cases[] = {
      {0.0f, spreadDistance(2.0f)},
      {255.0f, spreadDistance(10.0f)},  // the maximum
      {127.5f, spreadDistance(6.0f)},
  };
  for (const Case& c : cases) {
    ps().aimSpreadScale = c.spreadByte;
    EXPECT_NEAR(CG_GetCrosshairSpreadOffset(0, TEST_RIFLE, false), c.distance, 1e-3f);
    CG_DrawCrosshair(0);
    // take() empties the frame, so the draws are kept once and filtered twice, for the pieces and
    // for the centre.
    const std::vector<Test2DDraw> d = take();
    const std::vector<Test2DDraw> p = withMaterial(d, pieces.material());
    ASSERT_EQ(p.size(), 4u) << c.spreadByte;
    // Above, right, below, left of the centre (0, 0).
    const float want[4][2] = {{0, -c.distance}, {c.distance, 0}, {0, c.distance}, {-c.distance, 0}};
    for (int i = 0; i < 4; ++i) {
      float at[2];
      // A turn about a piece's own centre leaves that centre in place, so the positions can be
      // compared without knowing how each piece is rotated.
      centreOf(p[size_t(i)], at);
      EXPECT_NEAR(at[0], want[i][0], 1e-3f) << c.spreadByte << " piece " << i;
      EXPECT_NEAR(at[1], want[i][1], 1e-3f) << c.spreadByte << " piece " << i;
    }
    EXPECT_EQ(withMaterial(d, center.material()).size(), 1u) << "the centre piece";
  }
  // Below the minimum distance the pieces stay at it.
  BgTest_Weapons().set<float>(TEST_RIFLE, CG_WEAPON_HUD_MIN_DISTANCE, 50.0f);
  // At the smallest spread the distance would be about 8.4 units, well under the 50 set above, so
  // the minimum decides.
  ps().aimSpreadScale = 0.0f;
  EXPECT_FLOAT_EQ(CG_GetCrosshairSpreadOffset(0, TEST_RIFLE, false), 50.0f);
}

TEST_F(Crosshair, ADiagonalCrosshairPutsItsPiecesAtTheCornersTurnedOutward) {
  BgTest_Weapons().set<uint8_t>(TEST_RIFLE, CG_WEAPON_HUD_DIAGONAL, 1);
  // The spread distance applies to each axis separately, so a diagonal piece ends up r * sqrt(2)
  // from the centre, farther out than an upright one.
  const float r = spreadDistance(2.0f);
  CG_DrawCrosshair(0);
  const std::vector<Test2DDraw> p = withMaterial(take(), pieces.material());
  ASSERT_EQ(p.size(), 4u);
  const float want[4][2] = {{-r, -r}, {r, -r}, {r, r}, {-r, r}};
  for (int i = 0; i < 4; ++i) {
    float at[2];
    centreOf(p[size_t(i)], at);
    EXPECT_NEAR(at[0], want[i][0], 1e-3f) << i;
    EXPECT_NEAR(at[1], want[i][1], 1e-3f) << i;
  }
  // The top-left piece is turned by 315 degrees: its corner 0 (-8, -8)
  // lands straight left of its centre.
  float at[2];
  centreOf(p[0], at);
  EXPECT_NEAR(p[0].quad.corners[0][0] - at[0], -8.0f * std::sqrt(2.0f), 1e-3f);
  EXPECT_NEAR(p[0].quad.corners[0][1] - at[1], 0.0f, 1e-3f);
}

TEST_F(Crosshair, WeaponsWithoutMaterialsAndHiddenStatesDrawNothing) {
  ps().weapon = TEST_BARE;
  CG_DrawCrosshair(0);
  EXPECT_TRUE(take().empty()) << "no materials";
  ps().weapon = TEST_RIFLE;
  ps().weaponHands[0].weaponState = 15;  // melee
  CG_DrawCrosshair(0);
  EXPECT_TRUE(take().empty());
  // The melee state has to be cleared first, or the crosshair would stay hidden and the damage
  // dimming could not be seen.
  ps().weaponHands[0].weaponState = 0;
  ps().damageCount = 255;  // damage feedback: dimmed, never below cg_crosshairAlphaMin
  CG_DrawCrosshair(0);
  const std::vector<Test2DDraw> p = withMaterial(take(), pieces.material());
  ASSERT_EQ(p.size(), 4u);
  // Colours are compared on a scale of 0 to 255, where an alpha of one half is 127.5; the
  // tolerance of 1 accepts rounding either way.
  EXPECT_NEAR(p[0].color[3], 128, 1);
}

TEST_F(Crosshair, AChargeWeaponFillsItsPiecesInTurn) {
  TestWeaponTable& w = BgTest_Weapons();
  w.set<int32_t>(TEST_RIFLE, WEAPON_FIELD_WEAPON_TYPE, WEAPTYPE_GRENADE);
  w.set<int32_t>(TEST_RIFLE, WEAPON_FIELD_FUSE_TIME, 1000);
  w.set<uint8_t>(TEST_RIFLE, CG_WEAPON_HUD_CHARGE, 1);
  // The four pieces share the 1000 ms fuse time, 250 ms each. At 375 the first is full and the
  // second has (375 - 250) / 250 = 0.5. Each fill is held between 0 and 1, so charging on to 5000
  // changes nothing.
  struct Case {
    int32_t chargeTime;
    float fills[4];
  } cases[] = {
      {0, {0, 0, 0, 0}}, {125, {0.5f, 0, 0, 0}}, {375, {1, 0.5f, 0, 0}}, {1000, {1, 1, 1, 1}}, {5000, {1, 1, 1, 1}},
  };
  for (const Case& c : cases) {
    ps().chargeTime = c.chargeTime;
    for (int i = 0; i < 4; ++i)
      EXPECT_FLOAT_EQ(CG_GetChargePieceFill(&ps(), TEST_RIFLE, false, i), c.fills[i]) << c.chargeTime << " " << i;
  }
  EXPECT_FLOAT_EQ(CG_GetChargePieceFill(&ps(), TEST_BARE, false, 3), 1.0f) << "ordinary weapons: full";
}

TEST_F(Crosshair, AtFullAimTheSightsTakeOverAndTheOverlayShrinksWhileAimingInWithoutTheGun) {
  TestWeaponTable& w = BgTest_Weapons();
  w.set<const Material*>(TEST_RIFLE, CG_WEAPON_HUD_OVERLAY, other.material());
  w.set<float>(TEST_RIFLE, CG_WEAPON_HUD_OVERLAY_WIDTH, 100.0f);
  w.set<float>(TEST_RIFLE, CG_WEAPON_HUD_OVERLAY_HEIGHT, 50.0f);
  // The overlay appears only part of the way into the aim and only with the gun hidden, at (1.5 -
  // ads) times its size: a quarter in, 1.25 * 100 = 125. At full aim the pieces survive only if
  // the weapon keeps them in the sights and the gun is drawn.
  struct Case {
    const char* name;
    float ads;
    bool drawGun, inSights;
    size_t pieces;
    float overlayWidth;  // 0: no overlay
  } cases[] = {
      {"hip", 0.0f, true, false, 4, 0.0f},
      {"aiming in with the gun: no overlay", 0.5f, true, false, 4, 0.0f},
      {"aiming in without the gun: (1.5 - 0.5) x the size", 0.5f, false, false, 4, 100.0f},
      {"a quarter in", 0.25f, false, false, 4, 125.0f},
      {"full aim with the gun", 1.0f, true, false, 0, 0.0f},
      {"full aim, crosshair kept in the sights", 1.0f, true, true, 4, 0.0f},
      {"full aim without the gun", 1.0f, false, true, 0, 0.0f},
  };
  for (const Case& c : cases) {
    ps().adsFraction = c.ads;
    setBool("cg_drawGun", c.drawGun);
    w.set<uint8_t>(TEST_RIFLE, CG_WEAPON_HUD_CROSSHAIR_IN_SIGHTS, c.inSights ? 1 : 0);
    CG_DrawCrosshair(0);
    const std::vector<Test2DDraw> d = take();
    EXPECT_EQ(withMaterial(d, pieces.material()).size(), c.pieces) << c.name;
    const std::vector<Test2DDraw> overlay = withMaterial(d, other.material());
    if (c.overlayWidth == 0.0f) {
      EXPECT_TRUE(overlay.empty()) << c.name;
    } else {
      ASSERT_EQ(overlay.size(), 1u) << c.name;
      EXPECT_FLOAT_EQ(overlay[0].rect[2], c.overlayWidth) << c.name;
      // Nothing is placed in this environment, so a centred picture starts at minus half its
      // width, for example -62.5 for a width of 125.
      EXPECT_FLOAT_EQ(overlay[0].rect[0], -c.overlayWidth / 2) << "centred: " << c.name;
    }
  }
}

TEST_F(Crosshair, OnATurretItsReticleAloneIsDrawnAndWithoutOneItsCrosshairCentred) {
  constexpr int32_t TURRET = 50;
  ClientEntity* turret = CG_GetEntity(TURRET);
  ASSERT_NE(turret, nullptr);
  // The turret's weapon is read from its entity, reached through the player's linkedEntityNum. The
  // player still holds the rifle, so a rifle piece in the frame would mean that the wrong weapon
  // was chosen.
  turret->currentState.weapon = TEST_BARE;
  ps().eFlags = EF_TURRET_OR_VEHICLE_WEAPON;
  ps().linkedEntityNum = TURRET;
  TestWeaponTable& w = BgTest_Weapons();
  w.set<const Material*>(TEST_BARE, CG_WEAPON_HUD_CROSSHAIR, other.material());
  w.set<float>(TEST_BARE, CG_WEAPON_HUD_PIECE_SIZE, 24.0f);
  CG_DrawCrosshair(0);
  std::vector<Test2DDraw> d = take();
  ASSERT_EQ(d.size(), 1u) << "the turret's crosshair, not the rifle's pieces";
  EXPECT_EQ(d[0].material, other.material());
  EXPECT_FLOAT_EQ(d[0].rect[0], -12.0f);
  EXPECT_FLOAT_EQ(d[0].rect[2], 24.0f);
  setBool("cg_drawTurretCrosshair", false);
  CG_DrawCrosshair(0);
  EXPECT_TRUE(take().empty());
  // A reticle of its own: four quadrants and the fill around them.
  w.set<const Material*>(TEST_BARE, CG_WEAPON_HUD_RETICLE, center.material());
  w.set<float>(TEST_BARE, CG_WEAPON_HUD_RETICLE_WIDTH, 200.0f);
  w.set<float>(TEST_BARE, CG_WEAPON_HUD_RETICLE_HEIGHT, 200.0f);
  // cg_drawTurretCrosshair is still off here: it hides the plain turret crosshair but not a
  // reticle.
  CG_DrawCrosshair(0);
  d = take();
  EXPECT_EQ(withMaterial(d, center.material()).size(), 4u);
  EXPECT_TRUE(withMaterial(d, other.material()).empty()) << "nothing else";
  size_t fills = 0;
  for (const Test2DDraw& draw : d) fills += draw.material != center.material();
  EXPECT_EQ(fills, 4u) << "left and right of the reticle, above and below it";
  // CrosshairEnv's own code never touches this client entity, so the test clears the weapon it put
  // there and unlinks the player.
  ps().eFlags = 0;
  ps().linkedEntityNum = uint16_t(ENTITYNUM_NONE);
  turret->currentState.weapon = 0;
}

// ---- reticles ------------------------------------------------------------------------------

TEST_F(Crosshair, ASmallReticleIsFourMirroredQuadrantsAndALargeOneSetsTheScopeRectangle) {
  TestWeaponTable& w = BgTest_Weapons();
  w.set<const Material*>(TEST_RIFLE, CG_WEAPON_HUD_RETICLE, other.material());
  w.set<float>(TEST_RIFLE, CG_WEAPON_HUD_RETICLE_WIDTH, 100.0f);
  w.set<float>(TEST_RIFLE, CG_WEAPON_HUD_RETICLE_HEIGHT, 80.0f);
  ps().adsFraction = 0.5f;
  float zoom = 0.0f;
  EXPECT_TRUE(CG_GetReticleZoom(0, &zoom));
  EXPECT_FLOAT_EQ(zoom, 0.5f);
  CG_DrawCrosshair(0);
  const std::vector<Test2DDraw> q = withMaterial(take(), other.material());
  ASSERT_EQ(q.size(), 4u);
  // One picture holds a quarter of the reticle. The other quadrants are made by starting the
  // texture coordinates at 1 instead of 0, across for the right half and down for the lower half.
  EXPECT_FLOAT_EQ(q[0].st[0], 0.0f);
  EXPECT_FLOAT_EQ(q[1].st[0], 1.0f) << "the right quadrant is mirrored";
  EXPECT_FLOAT_EQ(q[2].st[1], 1.0f) << "the lower quadrant is mirrored";
  EXPECT_NEAR(q[0].color[3], 128, 1) << "the reticle at the zoom's alpha";
  CG_SetupReticleRect(0);
  EXPECT_FALSE(CG_GetReticleRect(0).active) << "a quadrant reticle needs no scope view";
  w.set<float>(TEST_RIFLE, CG_WEAPON_HUD_RETICLE_WIDTH, 800.0f);
  w.set<float>(TEST_RIFLE, CG_WEAPON_HUD_RETICLE_HEIGHT, 400.0f);
  CG_SetupReticleRect(0);
  const CgReticleRect rect = CG_GetReticleRect(0);
  ASSERT_TRUE(rect.active);
  // Centred on (0, 0) unplaced and clipped to the 640 x 480 view.
  EXPECT_FLOAT_EQ(rect.x, 0.0f);
  // The 800 x 400 reticle spans -400 to 400 and -200 to 200 around (0, 0). Only the part from 0
  // upward lies in the view, which leaves 400 x 200.
  EXPECT_FLOAT_EQ(rect.w, 400.0f);
  EXPECT_FLOAT_EQ(rect.h, 200.0f);
  ps().adsFraction = 0.0f;
  // The rectangle is state kept between calls, so setting it up again without any zoom has to
  // switch it off.
  CG_SetupReticleRect(0);
  EXPECT_FALSE(CG_GetReticleRect(0).active);
  ps().weapon = TEST_BARE;
  ps().adsFraction = 1.0f;
  EXPECT_FALSE(CG_GetReticleZoom(0, &zoom)) << "no reticle material: no zoom";
  // The variable still held 0.5 from the earlier call, so this shows that a failed query also
  // writes 0.
  EXPECT_FLOAT_EQ(zoom, 0.0f);
}

}  // namespace
