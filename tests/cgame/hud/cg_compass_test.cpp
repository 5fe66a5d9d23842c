// The compass: its geometry (item rectangle, world-to-compass placement and
// edge clamp, the projection quad), its fade, the grid readout texts, and
// the owner-drawn frame, player arrow, map, rulers and location selector,
// read back from the 2D commands they queue.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "../cg_servercmds_fixture.h"
#include "cgame/cg_dvars.h"
#include "cgame/cg_hudstate.h"
#include "cgame/cg_menus.h"
#include "cgame/cg_snapshot.h"
#include "cgame/hud/cg_compass.h"
#include "cgame/hud/cg_compass_actors.h"
#include "cgame/cg_entities.h"
#include "bgame/bg_entity_state.h"
#include "core/calllog.h"
#include "cgame/hud/cg_hud.h"
#include "cgame/hud/cg_ownerdraw.h"
#include "core/dvars/dvar.h"
#include "renderer/device/r_2d.h"
#include "renderer/device/r_font.h"
#include "renderer/r_standin.h"
#include "support/expect_error.h"
#include "support/renderer/test_2d_frame.h"
#include "support/renderer/test_material.h"

namespace {

// One material stands for every named one, so a test can tell a picture drawn with a material
// looked up by name from one drawn with the item's own. It is global because the lookup is a plain
// function pointer without context.
TestMaterial g_named{nullptr};
// An empty name gives null, as there is nothing to look up.
Material* namedMaterial(const char* name) { return name[0] ? const_cast<Material*>(g_named.material()) : nullptr; }

// The lookup result is passed on unchecked, so these setters work only after SetUp has registered
// the dvars.
void setFloat(const char* name, float v) { Dvar_SetFloat(Dvar_FindVar(name), v); }
void setBool(const char* name, bool v) { Dvar_SetBool(Dvar_FindVar(name), v); }

// Each test places the view and the map, draws an owner-drawn item by number and reads back the 2D
// commands. Map, clock, view and dvars are process-wide state, so SetUp puts what the tests rely
// on back to known values.
class CompassTest : public ServerCommandTest {
 protected:
  void SetUp() override {
    ServerCommandTest::SetUp();
    CG_RegisterDvars();
    // Switches that have to be on for the compass to draw, with one exception: compassRotation
    // only selects a turning compass over a north-up one. With cg_drawpaused off, for instance,
    // the fade is 0 and nothing is queued.
    for (const char* name : {"cg_drawHUD", "hud_drawHUD", "cg_drawpaused", "compassRotation"}) setBool(name, true);
    // The dvars outlive a test: each starts from the defaults it relies on.
    setFloat("compassSize", 1.0f);
    setFloat("hud_fade_compass", 8.0f);
    setFloat("cg_hudMapBorderWidth", 2.0f);
    setFloat("compassECoordCutoff", 37.0f);
    CG_ResetHudFrameState(0);
    CG_ResetOwnerDraws(0);
    CG_ResetMenuState(0);
    R_StandInSetMaterialLookup(namedMaterial);
    glyphs.fill(Glyph{});
    // An advance of 8 for every glyph gives texts a width, so pieces placed one after another get
    // different x positions.
    for (Glyph& g : glyphs) g.dx = 8;
    font = Font{"test_font", 16, int32_t(glyphs.size()), nullptr, nullptr, glyphs.data()};
    frame = std::make_unique<Test2DFrame>();
    // A map 2000 units wide and 1000 high from (0, 0), north along +x.
    map() = CgCompassMap{0.0f, {1.0f, 0.0f}, nullptr, {0.0f, 0.0f}, 2000.0f, 1000.0f};
    // The clock and the compass's last notice carry the same time, so each test starts with the
    // compass at full alpha.
    cgs()->time = 10000;
    showCompassAt(10000);
  }
  // Undoes SetUp in reverse: the captured frame goes first, while the material lookup and the
  // client state it was made under are still there.
  void TearDown() override {
    frame.reset();
    R_StandInSetMaterialLookup(nullptr);
    ServerCommandTest::TearDown();
  }
  // The getter returns a const map; the cast lets the tests write the client's own map in place.
  static CgCompassMap& map() { return *const_cast<CgCompassMap*>(CG_GetCompassMap(0)); }
  static ClientGameState* cgs() { return CG_GetClientGameState(0); }
  static void showCompassAt(int32_t t) { CG_GetMenuState(0)->noticeStamps[CG_HUD_COMPASS] = t; }
  // Sets just the parts of the view the tests need: the x and y of the origin and the yaw in
  // degrees.
  static void view(float x, float y, float yaw) {
    cgs()->refdef.origin[0] = x;
    cgs()->refdef.origin[1] = y;
    cgs()->viewAngles[1] = yaw;
  }
  // Passes the item rectangle twice, as it stands and shifted by the parent's origin, so an item
  // may use either. The rectangle's default centre is (140, 140).
  void draw(int32_t number, CgOwnerDrawRectDef r = {100, 100, 80, 80, 0, 0}, float parentX = 0.0f,
            float parentY = 0.0f, const float* color = nullptr) {
    const float white[4] = {1, 1, 1, 1};
    CG_OwnerDraw(0, &r, r.x + parentX, r.y + parentY, r.w, r.h, 0, 0, 0, 0, number, 0, 0, &font, 1.0f,
                 color ? color : white, item.material(), 0, 0);
  }
  // Keeps the order in which the pictures were queued; tests that index the result depend on it.
  std::vector<Test2DDraw> pictures() {
    std::vector<Test2DDraw> out;
    for (const Test2DDraw& d : frame->draws())
      if (!d.isText()) out.push_back(d);
    return out;
  }
  std::vector<Test2DDraw> texts() {
    std::vector<Test2DDraw> out;
    for (const Test2DDraw& d : frame->draws())
      if (d.isText()) out.push_back(d);
    return out;
  }

  // The font keeps a pointer into this array, so the two have to live equally long.
  std::array<Glyph, FONT_DIRECT_GLYPHS> glyphs{};
  Font font{};
  TestMaterial item{nullptr};
  // Held by pointer so that capturing starts at the end of SetUp and stops at the start of
  // TearDown.
  std::unique_ptr<Test2DFrame> frame;
};

// ---- geometry --------------------------------------------------------------------------

TEST_F(CompassTest, APointHalfTheRangeAheadLandsOnTheTopEdgeWhicheverWayThePlayerFaces) {
  // Places are relative to the compass's centre with y growing downwards. The range spans the full
  // height, so 3500 / 2 = 1750 units ahead give 100 / 2 = 50 up, that is y = -50. Building the
  // point from the up vector makes the result the same for each yaw.
  const CgCompassRect r{0, 0, 100, 100};
  const float range = 3500.0f;
  for (float yaw : {0.0f, 37.0f, 90.0f, 200.0f}) {
    view(50, -20, yaw);
    float up[2];
    CG_CompassUpYawVector(0, up);
    const float ahead[3] = {50 + up[0] * range * 0.5f, -20 + up[1] * range * 0.5f, 0};
    float placed[2], raw[2];
    EXPECT_FALSE(CG_WorldPosToCompass(0, map(), r, up, cgs()->refdef.origin, ahead, placed, raw)) << yaw;
    EXPECT_NEAR(placed[0], 0.0f, 1e-3f) << yaw;
    EXPECT_NEAR(placed[1], -50.0f, 1e-3f) << "straight up by half the height " << yaw;
  }
  // North up: with the rotation off the up vector is the map's north.
  setBool("compassRotation", false);
  // The yaw of 123 must have no effect here: the up vector is the map's north, (1, 0).
  view(0, 0, 123.0f);
  float up[2];
  CG_CompassUpYawVector(0, up);
  EXPECT_FLOAT_EQ(up[0], 1.0f);
  EXPECT_FLOAT_EQ(up[1], 0.0f);
}

TEST_F(CompassTest, AnOutsidePointIsPulledOntoTheEdgeXFirstThenY) {
  // Half the rectangle is 50 by 25. A raw place of (37.5, -50) has x inside, so y scales both by
  // 25 / 50 to (18.75, -25). A raw (100, -100) is first halved by x to (50, -50), then halved
  // again by y to (25, -25), so the direction from the centre is kept.
  const CgCompassRect r{0, 0, 100, 50};
  const float up[2] = {0.0f, 1.0f};  // world +y drawn straight up
  const float centre[3] = {0, 0, 0};
  const float range = 3500.0f;
  struct Case {
    float wx, wy;  // world offsets in compass half-heights
    float x, y;    // the clamped place
    bool moved;
  };
  // One unit of the compass is range / 50 world units (height 50).
  const Case cases[] = {
      {10, 0, 50, 0, true},      // far right: onto the right edge
      {0, 0.4f, 0, -10, false},  // inside
      {1.5f, 2, 18.75f, -25, true},  // x within, y past: scaled by y alone
      {4, 4, 25, -25, true},     // x first to the edge, then y
  };
  for (const Case& c : cases) {
    // d in world units: compass units times range / height.
    const float p[3] = {c.wx * 25.0f * range / 50.0f, c.wy * 25.0f * range / 50.0f, 0};
    float placed[2], raw[2];
    EXPECT_EQ(CG_WorldPosToCompass(0, map(), r, up, centre, p, placed, raw), c.moved) << c.wx << " " << c.wy;
    EXPECT_NEAR(placed[0], c.x, 1e-3f) << c.wx << " " << c.wy;
    EXPECT_NEAR(placed[1], c.y, 1e-3f) << c.wx << " " << c.wy;
    // The raw output holds the place before the clamp, so 10 half-heights stay at 250 although the
    // point is drawn at 50.
    EXPECT_NEAR(raw[0], c.wx * 25.0f, 1e-3f);
  }
}

TEST_F(CompassTest, TheMapLayoutPlacesByTheMapsOriginNorthAndSize) {
  // North along +x: east of the map origin is right, north is up.
  const CgCompassRect r{0, 0, 200, 100};
  // With north along +x, east is -y. The point is 1000 of the map's 2000 units east and 500 of its
  // 1000 south of the origin, which is the centre of the rectangle.
  const float up[2] = {1, 0}, centre[3] = {};
  const float middle[3] = {-500.0f, -1000.0f, 0.0f};  // half east (-y), half south (-x)
  float placed[2];
  // The raw place is optional: a null pointer is accepted.
  EXPECT_FALSE(CG_WorldPosToCompass(CG_COMPASS_LAYOUT_MAP, map(), r, up, centre, middle, placed, nullptr));
  EXPECT_NEAR(placed[0], 0.0f, 1e-3f);
  EXPECT_NEAR(placed[1], 0.0f, 1e-3f);
  const float origin[3] = {0, 0, 0};
  CG_WorldPosToCompass(CG_COMPASS_LAYOUT_MAP, map(), r, up, centre, origin, placed, nullptr);
  EXPECT_NEAR(placed[0], -100.0f, 1e-3f) << "the map origin is its top-left corner";
  EXPECT_NEAR(placed[1], -50.0f, 1e-3f);
}

// The compass scales the item's own size, 100 * 1.5 = 150, at the item's own position. The map
// adds the parent's origin, ignores compassSize and keeps the aspect of the level's map.
TEST_F(CompassTest, TheCompassIgnoresTheParentOriginAndTheMapFitsItsAspectInsideTheBorder) {
  setFloat("compassSize", 1.5f);
  const float parent[2] = {30, 40};
  const CgOwnerDrawRectDef item{10, 20, 100, 100, 0, 0};
  const CgCompassRect c = CG_CompassCalcDimensions(CG_COMPASS_LAYOUT_COMPASS, map(), parent, item);
  EXPECT_FLOAT_EQ(c.x, 10);
  EXPECT_FLOAT_EQ(c.y, 20);
  EXPECT_FLOAT_EQ(c.w, 150);
  EXPECT_FLOAT_EQ(c.h, 150);
  // A 2:1 map in a square: half the height, centred, then 2 units of border.
  const CgCompassRect m = CG_CompassCalcDimensions(CG_COMPASS_LAYOUT_MAP, map(), parent, item);
  // The 2:1 map becomes 100 by 50 inside the square. That leaves 50 units of height, 25 above it,
  // so y is 40 + 20 + 25 plus the border of 2. The border comes off both sides, hence 4 from each
  // size.
  EXPECT_FLOAT_EQ(m.x, 40 + 2);
  EXPECT_FLOAT_EQ(m.y, 60 + 25 + 2);
  EXPECT_FLOAT_EQ(m.w, 100 - 4);
  EXPECT_FLOAT_EQ(m.h, 50 - 4);
  // A tall map in a wide item: the width shrinks instead.
  map().width = 500.0f;
  const CgOwnerDrawRectDef wide{0, 0, 200, 100, 0, 0};
  const CgCompassRect t = CG_CompassCalcDimensions(CG_COMPASS_LAYOUT_MAP, map(), parent, wide);
  // The map is now 500 by 1000, so a height of 100 gives a width of 50 and leaves (200 - 50) / 2 =
  // 75 on each side.
  EXPECT_FLOAT_EQ(t.x, 30 + 75 + 2);
  EXPECT_FLOAT_EQ(t.w, 50 - 4);
  EXPECT_FLOAT_EQ(t.h, 100 - 4);
}

// One zero dimension is enough for the error, in either layout. The compass tests its scaled size,
// so a 40 by 40 item with compassSize 0 fails as well.
TEST_F(CompassTest, AnItemOfNoSizeIsTheFatalCompassError) {
  const float parent[2] = {};
  for (int32_t layout : {CG_COMPASS_LAYOUT_COMPASS, CG_COMPASS_LAYOUT_MAP}) {
    const CgOwnerDrawRectDef flat{0, 0, 40, 0, 0, 0};
    std::string text;
    EXPECT_EQ(ExpectComError([&] { CG_CompassCalcDimensions(layout, map(), parent, flat); }, &text), ERR_FATAL);
    EXPECT_NE(text.find("Compass ownerdraw had width or height of 0"), std::string::npos) << layout << text;
  }
  setFloat("compassSize", 0.0f);
  const CgOwnerDrawRectDef item{0, 0, 40, 40, 0, 0};
  std::string text;
  EXPECT_EQ(ExpectComError([&] { CG_CompassCalcDimensions(CG_COMPASS_LAYOUT_COMPASS, map(), parent, item); }, &text),
            ERR_FATAL);
  EXPECT_NE(text.find("width or height of 0"), std::string::npos) << text;
}

// The quad holds x, y, z and w for each corner, clockwise from the top left. The corners are
// blended first and divided by w afterwards; dividing first would put the middle at x = 50 instead
// of 100 / 1.5, about 66.7.
TEST_F(CompassTest, TheProjectionQuadBlendsItsCornersAndDividesByW) {
  const CgCompassRect r{0, 0, 10, 10};
  // Corners: (0,0) (100,0) (100,50) (0,50), the right side at w = 2.
  const float quad[16] = {0, 0, 0, 1, 200, 0, 0, 2, 200, 100, 0, 2, 0, 50, 0, 1};
  float x = 0, y = 0;
  CG_CompassProjectPoint(&x, &y, r, quad);
  EXPECT_FLOAT_EQ(x, 0);
  EXPECT_FLOAT_EQ(y, 0);
  // The point is replaced in place, so both inputs have to be set again before each call.
  x = 10, y = 10;
  CG_CompassProjectPoint(&x, &y, r, quad);
  EXPECT_FLOAT_EQ(x, 100);
  EXPECT_FLOAT_EQ(y, 50);
  x = 5, y = 5;  // the blend (100, 37.5, 0, 1.5)
  CG_CompassProjectPoint(&x, &y, r, quad);
  EXPECT_FLOAT_EQ(x, 100.0f / 1.5f);
  EXPECT_FLOAT_EQ(y, 37.5f / 1.5f);
}

// ---- fade ------------------------------------------------------------------------------

TEST_F(CompassTest, TheCompassFadesOutOverTheLast700MsOfItsTime) {
  // The alpha is the time left over 700 ms, at most 1. Shown at 10000 with T = 2000 it ends at
  // 12000: at 11300 there are 700 ms left, giving 1, at 11650 there are 350, giving 0.5, and at
  // 12000 none.
  setFloat("hud_fade_compass", 2.0f);  // T = 2000 ms
  struct Case {
    int32_t shown, now;
    float alpha;
  };
  const Case cases[] = {
      {10000, 10000, 1.0f}, {10000, 11300, 1.0f}, {10000, 11650, 0.5f},
      {10000, 11999, 1.0f / 700.0f}, {10000, 12000, 0.0f}, {0, 10000, 0.0f},
  };
  for (const Case& c : cases) {
    cgs()->time = c.now;
    EXPECT_NEAR(CG_FadeCompass(0, c.shown, CG_COMPASS_LAYOUT_COMPASS), c.alpha, 1e-5f) << c.shown << " " << c.now;
    EXPECT_EQ(CG_FadeCompass(0, c.shown, CG_COMPASS_LAYOUT_MAP), 1.0f) << "the map never fades";
  }
  // A fade time of zero means no fading, not an instant fade: even a compass last shown at 0 has
  // full alpha.
  setFloat("hud_fade_compass", 0.0f);
  EXPECT_EQ(CG_FadeCompass(0, 0, CG_COMPASS_LAYOUT_COMPASS), 1.0f) << "no fade time: always shown";
  // Turning cg_drawpaused off hides the compass although its notice is recent and it has no fade
  // time.
  setBool("cg_drawpaused", false);
  EXPECT_EQ(CG_FadeCompass(0, 10000, CG_COMPASS_LAYOUT_COMPASS), 0.0f);
}

TEST_F(CompassTest, AFadedCompassQueuesNothing) {
  // The clock is at 10000 and the fade time is 8 seconds, so a notice at 0 ran out at 8000.
  showCompassAt(0);
  for (int32_t number : {150, 151, 159, 160, 161, 162, 163, 166}) draw(number);
  EXPECT_TRUE(frame->draws().empty());
}

// ---- readouts and rulers ----------------------------------------------------------------

TEST_F(CompassTest, AGridCoordinateIsWrittenAsHundredsTwoDigitsAndDecimals) {
  // The hundreds, the two digits below them and four decimals are written as separate texts
  // because each is drawn on its own. 1234.5625 splits into 12, 34 and 5625; a value below one
  // hundred still writes a 0 for the hundreds.
  struct Case {
    float coord;
    const char* texts[3];
  };
  const Case cases[] = {
      {1234.5625f, {"12 ", "34 ", "5625"}},
      {7.25f, {"0 ", "7 ", "2500"}},
      {-305.5f, {"-3 ", "-5 ", ".5000"}},
  };
  for (const Case& c : cases) {
    char out[3][16];
    CG_CompassCoordTexts(c.coord, out);
    for (int i = 0; i < 3; ++i) EXPECT_STREQ(out[i], c.texts[i]) << c.coord << " " << i;
  }
}

TEST_F(CompassTest, TheEastReadoutRunsLeftToRightAtItsScales) {
  // The view at grid east 1234.5: (x n_y - y n_x) / 400 + 740 with north +x.
  view(0, -(1234.5f - 740.0f) * 400.0f, 0);
  // With north (1, 0) the east coordinate is -y / 400 + 740. The view stands at y = -494.5 * 400 =
  // -197800, which gives 494.5 + 740 = 1234.5.
  float east, north;
  CG_CompassGridCoords(0, &east, &north);
  EXPECT_NEAR(east, 1234.5f, 1e-2f);
  draw(161, {100, 100, 80, 32, 0, 0});
  const std::vector<Test2DDraw> t = texts();
  ASSERT_EQ(t.size(), 3u);
  EXPECT_EQ(t[0].text.text, "12 ");
  EXPECT_EQ(t[1].text.text, "34 ");
  // Only the first two decimals are compared, which leaves the last two free for float rounding.
  EXPECT_EQ(std::string(t[2].text.text).substr(0, 2), "50");
  EXPECT_LT(t[0].text.x, t[1].text.x);
  EXPECT_LT(t[1].text.x, t[2].text.x);
  EXPECT_LT(t[0].text.y, t[1].text.y) << "the hundreds stand higher, on 0.85 of the height";
}

// The ruler spans 98.6 - 4.375 = 94.225 to 98.6 + 4.375 = 102.975, so it labels the whole units 95
// to 102. Labels show two places, so 100 to 102 appear as 0 to 2, padded with a space.
TEST_F(CompassTest, EastRulerLabelsWrapFrom99To0) {
  // East 98.6 at the centre: 3500 / 800 = 4.375 grid units either side.
  view(0, -(98.6f - 740.0f) * 400.0f, 0);
  // SetUp's cutoff is 37; with 0 all eight labels are drawn, those near the ends included.
  setFloat("compassECoordCutoff", 0.0f);
  draw(163, {0, 100, 400, 16, 0, 0});
  std::vector<std::string> labels;
  for (const Test2DDraw& d : texts()) labels.push_back(d.text.text);
  const std::vector<std::string> want = {"95", "96", "97", "98", "99", " 0", " 1", " 2"};
  EXPECT_EQ(labels, want);
}

// ---- pictures ---------------------------------------------------------------------------

TEST_F(CompassTest, TheMapFrameIsEightQuadsOfTheItemMaterial) {
  setFloat("cg_hudMapBorderWidth", 4.0f);
  draw(187, {0, 0, 208, 108, 0, 0});  // a 2:1 map fits, then 4 units of border
  const std::vector<Test2DDraw> p = pictures();
  ASSERT_EQ(p.size(), 8u);
  for (const Test2DDraw& d : p) EXPECT_EQ(d.material, item.material());
  // The bottom-left corner first: the lower left of the texture.
  EXPECT_FLOAT_EQ(p[0].st[0], 0.0f);
  // The four values are s and t of one corner, then s and t of the opposite one, so this quad
  // takes the left half and the lower half of the texture.
  EXPECT_FLOAT_EQ(p[0].st[1], 0.5f);
  EXPECT_FLOAT_EQ(p[0].st[2], 0.5f);
  EXPECT_FLOAT_EQ(p[0].st[3], 1.0f);
  setFloat("cg_hudMapBorderWidth", 0.0f);
  // Draws add up over a test, so the first frame's eight quads have to be cleared before an empty
  // result can be expected.
  frame->clear();
  draw(187, {0, 0, 208, 108, 0, 0});
  EXPECT_TRUE(frame->draws().empty()) << "no border, no frame";
}

TEST_F(CompassTest, ThePlayerArrowPointsUpOnATurningCompassAndTurnsOnTheMap) {
  // East is -y, so 500 of 2000 units are a quarter of the width; south is -x, so 250 of 1000 are a
  // quarter of the height. The turning compass ignores the position and keeps the arrow at its
  // centre.
  view(-250, -500, 30.0f);  // a quarter east and a quarter south of the map's corner
  draw(150);
  std::vector<Test2DDraw> p = pictures();
  ASSERT_EQ(p.size(), 1u);
  EXPECT_EQ(p[0].material, g_named.material()) << "cb_compassping_arrow";
  // Corners 0 and 2 are opposite, so half their sum is the centre of the quad even when it is
  // turned.
  const float cx = p[0].quad.corners[0][0] + p[0].quad.corners[2][0];
  const float cy = p[0].quad.corners[0][1] + p[0].quad.corners[2][1];
  EXPECT_NEAR(cx / 2, 140.0f, 0.5f) << "at the item's centre";
  EXPECT_NEAR(cy / 2, 140.0f, 0.5f);
  EXPECT_NEAR(p[0].quad.corners[0][1], p[0].quad.corners[1][1], 1e-3f) << "unturned: the top edge level";

  frame->clear();
  const CgOwnerDrawRectDef item{0, 0, 204, 104, 0, 0};
  draw(183, item);
  p = pictures();
  ASSERT_EQ(p.size(), 1u);
  const float parent[2] = {};
  const CgCompassRect r = CG_CompassCalcDimensions(CG_COMPASS_LAYOUT_MAP, map(), parent, item);
  EXPECT_NEAR((p[0].quad.corners[0][0] + p[0].quad.corners[2][0]) / 2, r.x + r.w / 4, 0.5f);
  EXPECT_NEAR((p[0].quad.corners[0][1] + p[0].quad.corners[2][1]) / 2, r.y + r.h / 4, 0.5f);
  // Corners 0 and 1 form the top edge. North is at yaw 0 and the view at 30, so the arrow is
  // turned and the two ends of the edge differ in height.
  EXPECT_GT(std::fabs(p[0].quad.corners[0][1] - p[0].quad.corners[1][1]), 1.0f) << "turned by north - view yaw";
}

// The mode byte packs three values: the low two bits are the kind, where 0 means no selection, the
// next five the size as a share of 31, and the top bit asks for a direction. A share of 31 / 31
// makes the square as wide as the map is high.
TEST_F(CompassTest, TheLocationSelectorIsASquareOfItsFractionAndAnArrowWhenDirectional) {
  cgs()->locationSelect.mode = 0;
  draw(186, {0, 0, 204, 104, 0, 0});
  EXPECT_TRUE(frame->draws().empty());
  EXPECT_FALSE(CG_IsSelectingLocation(0));
  // Kind 1, fraction 31 / 31, directional.
  cgs()->locationSelect.mode = int8_t(uint8_t(0x80 | (31 << 2) | 1));
  // The cursor is a fraction of the map, so 0.5 by 0.5 is its middle.
  cgs()->locationSelect.selectionX = 0.5f;
  cgs()->locationSelect.selectionY = 0.5f;
  EXPECT_TRUE(CG_IsSelectingLocation(0));
  EXPECT_TRUE(CG_IsLocationSelectionDirectional(0));
  draw(186, {0, 0, 204, 104, 0, 0});
  const std::vector<Test2DDraw> p = pictures();
  ASSERT_EQ(p.size(), 2u);
  const float parent[2] = {};
  const CgCompassRect r = CG_CompassCalcDimensions(CG_COMPASS_LAYOUT_MAP, map(), parent, {0, 0, 204, 104, 0, 0});
  EXPECT_NEAR(p[0].quad.corners[2][0] - p[0].quad.corners[0][0], r.h, 0.5f) << "the map's height across";
  // The sum of two opposite corners is twice the centre, hence the factor 2 on the expected side.
  EXPECT_NEAR(p[0].quad.corners[0][0] + p[0].quad.corners[2][0], 2 * (r.x + r.w / 2), 0.5f) << "on the cursor";
  EXPECT_NEAR(p[1].quad.corners[2][0] - p[1].quad.corners[0][0], 5 * r.h, 0.5f) << "the arrow, five times as big";
}

// ---- soldiers and turrets ---------------------------------------------------------------

class CompassActorTest : public CompassTest {
 protected:
  // The base SetUp comes first, since it resets the client state that the lines below fill in.
  void SetUp() override {
    CompassTest::SetUp();
    CG_ClearCompassActors(0);
    // Records age by frameTime, while the compass's own fade runs on the client's time. Tests can
    // therefore make a record stale without fading the compass.
    cgs()->frameTime = 20000;
    cgs()->clientNum = 1;  // entity 0 is another player: a friendly on the compass
    // Static because the client state keeps a pointer to it; TearDown sets that pointer back to
    // null.
    static ServerSnapshot snap{};
    cgs()->snap = &snap;
    ClientEntity* p = CG_GetEntity(0, 0);
    *p = ClientEntity{};
    p->currentState.eType = ET_PLAYER;
    p->lerpOrigin[0] = 100.0f;  // ahead of a view facing +x at the origin
    view(0, 0, 0);
  }
  // The entities and the client number outlive the test. Entity 0 and numbers 100 to 109, which
  // cover those the tests use, are emptied so that no later test finds them.
  void TearDown() override {
    cgs()->snap = nullptr;
    cgs()->clientNum = 0;
    *CG_GetEntity(0, 0) = ClientEntity{};
    for (int32_t e = 100; e < 110; ++e) *CG_GetEntity(0, e) = ClientEntity{};
    CompassTest::TearDown();
  }
  // The icons the actor pass queued, with their alpha bytes.
  std::vector<uint8_t> iconAlphas() {
    // One alpha for each picture, in queue order, so the count of icons and their fading can be
    // checked together.
    std::vector<uint8_t> out;
    for (const Test2DDraw& d : pictures()) out.push_back(d.color[3]);
    return out;
  }
};

// Entities that are neither players nor actors share eight slots keyed by entity number. Looking
// up a slot only finds one; the update afterwards claims it and stamps the time, so the next
// entity moves on to the next slot.
TEST_F(CompassActorTest, EightOtherEntitiesShareSlotsUntilOneHasBeenIdleFor800Ms) {
  for (int32_t e = 100; e < 109; ++e) CG_GetEntity(0, e)->currentState.eType = ET_VEHICLE;
  int32_t kind = 0;
  for (int32_t i = 0; i < 8; ++i) {
    EXPECT_EQ(CG_CompassActorSlot(0, 100 + i, &kind), CG_COMPASS_SHARED_FIRST + i);
    EXPECT_EQ(kind, 1) << "shared-slot entities count as enemies";
    CG_CompassUpdateActor(0, 100 + i);
  }
  // All eight slots were stamped in the current frame, so none counts as idle and the lookup
  // reports -1.
  EXPECT_EQ(CG_CompassActorSlot(0, 108, &kind), -1) << "a ninth entity gets no slot";
  EXPECT_EQ(CG_CompassActorSlot(0, 103, &kind), CG_COMPASS_SHARED_FIRST + 3) << "a kept key keeps its slot";
  // One millisecond past the limit of 800. Every shared slot is now idle, and the search takes the
  // first.
  cgs()->frameTime += 801;
  EXPECT_EQ(CG_CompassActorSlot(0, 108, &kind), CG_COMPASS_SHARED_FIRST) << "the first idle slot is free again";
  // Players have a range of their own: entity 0 maps to its first slot, and kind 2 marks a
  // friendly.
  EXPECT_EQ(CG_CompassActorSlot(0, 0, &kind), CG_COMPASS_PLAYER_SLOTS);
  EXPECT_EQ(kind, 2);
  // Entity 100 had a shared slot as a vehicle. As an actor it is judged by its sentient, and
  // without one it gets none.
  CG_GetEntity(0, 100)->currentState.eType = ET_ACTOR;
  EXPECT_EQ(CG_CompassActorSlot(0, 100, &kind), -1) << "an actor with no sentient has no compass slot";
}

TEST_F(CompassActorTest, AFriendlysShotShowsTheFiringArrowThatFadesAfterThePing) {
  setFloat("compassSoundPingFadeTime", 2.0f);
  // An arrow needs a fresh record, so the update has to come before the draw.
  CG_CompassUpdateActor(0, 0);
  draw(153);
  EXPECT_EQ(iconAlphas(), std::vector<uint8_t>{255}) << "the arrow alone";
  const float at[3] = {100, 0, 0};
  CG_CompassAddFirePing(0, 0, at, 500);
  frame->clear();
  draw(153);
  EXPECT_EQ(iconAlphas(), std::vector<uint8_t>{255}) << "while the ping runs, the firing arrow alone";
  // A shot from a friendly starts a ping but must not mark the record as an enemy.
  EXPECT_FALSE(CG_GetCompassActor(0, CG_COMPASS_PLAYER_SLOTS)->flags & CG_COMPASS_FLAG_ENEMY);
  // Half way through the fade: the arrow and the firing arrow at half.
  cgs()->frameTime += 500 + 1000;
  // The ping ended 500 ms after the shot and the fade takes 2000 ms, so 1000 ms into it half is
  // left, 127.5 of 255. The record has to be refreshed first, because 1500 ms without an update
  // would make it stale.
  CG_CompassUpdateActor(0, 0);
  frame->clear();
  draw(153);
  const std::vector<uint8_t> alphas = iconAlphas();
  ASSERT_EQ(alphas.size(), 2u);
  EXPECT_EQ(alphas[0], 255);
  EXPECT_NEAR(alphas[1], 128, 1);
}

TEST_F(CompassActorTest, StaleRecordsVanishAndRecordsFromTheFutureAreReset) {
  CG_CompassUpdateActor(0, 0);
  // The limit is 800 ms, so a record 801 ms old is dropped from the drawing.
  cgs()->frameTime += 801;
  draw(153);
  EXPECT_TRUE(pictures().empty()) << "not refreshed for 800 ms";
  // A time ahead of the clock would never grow stale. The draw resets such a record to 0 and shows
  // nothing for it.
  CG_GetCompassActor(0, CG_COMPASS_PLAYER_SLOTS)->lastUpdate = cgs()->frameTime + 5000;  // before a restart
  draw(153);
  EXPECT_TRUE(pictures().empty());
  EXPECT_EQ(CG_GetCompassActor(0, CG_COMPASS_PLAYER_SLOTS)->lastUpdate, 0);
  // The local player's own record is never drawn.
  cgs()->clientNum = 0;
  // The record is refreshed just before the draw, so the missing arrow is due to it being the
  // local player's own and not to its age.
  CG_CompassUpdateActor(0, 0);
  draw(153);
  EXPECT_TRUE(pictures().empty());
}

TEST_F(CompassActorTest, TurretsShowOnlyWhenTheLevelSaysSoAndEnemiesOnlyWhileTheyFire) {
  ClientEntity* t = CG_GetEntity(0, 100);
  t->currentState.eType = CG_ET_TURRET;
  // For a turret this word holds the number of the entity using it; a friendly player's number, as
  // set further down, makes the turret friendly.
  t->currentState.typeWord = ENTITYNUM_NONE;  // nobody on it: an enemy turret
  t->lerpOrigin[0] = 50.0f;
  t->lerpAngles[1] = -90.0f;
  CG_CompassUpdateTurret(0, 100);
  // The yaw is brought into the range from 0 up to 360, so -90 is stored as 270.
  EXPECT_FLOAT_EQ(CG_GetCompassTurret(0, 0)->yaw, 270.0f);
  EXPECT_EQ(CG_GetCompassTurret(0, 0)->friendly, 0u);
  // Config string 2424 decides whether the level shows turrets. It goes through the client's
  // command path, as a server would send it.
  run("cs 2424 0");
  CallLog_Clear();
  draw(165);
  EXPECT_TRUE(pictures().empty()) << "minimap assets not precached";
  run("cs 2424 1");
  ASSERT_TRUE(CG_CompassShowsTurrets());
  draw(165);
  EXPECT_TRUE(pictures().empty()) << "an enemy turret that does not fire";
  // The event marks the turret as firing. Nothing has been queued so far, so the two pictures
  // counted below both come from the next draw.
  CG_CompassTurretEvent(0, 100);
  draw(165);
  EXPECT_EQ(pictures().size(), 2u) << "base and event icon while it fires";
  // Someone's turret: the player on it makes it friendly; its base icon shows.
  frame->clear();
  t->currentState.typeWord = 0;
  // 2500 ms later the event icon has run out. The update has to follow the clock change, since it
  // refreshes the record's age and takes over the new user of the turret.
  cgs()->frameTime += 2500;
  CG_CompassUpdateTurret(0, 100);
  EXPECT_EQ(CG_GetCompassTurret(0, 0)->friendly, 1u);
  draw(165);
  EXPECT_EQ(pictures().size(), 1u);
  // Empties the config string so that the setting does not carry over into later tests.
  run("cs 2424");
}

}  // namespace
