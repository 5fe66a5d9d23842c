// The objectives in the HUD: the records parsed from their configstrings,
// the positions they resolve to, the distances and range alpha, the rings,
// the compass icons, the tickertape markers and the distance item, the
// objective list with its word wrap and height, and the upgrade challenges
// read from the player's stats, read back from the 2D commands they queue.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "../cg_servercmds_fixture.h"
#include "bgame/bg_entity_state.h"
#include "cgame/cg_dvars.h"
#include "cgame/cg_entities.h"
#include "cgame/cg_handoff.h"
#include "cgame/cg_hudstate.h"
#include "cgame/cg_menus.h"
#include "cgame/cg_snapshot.h"
#include "cgame/hud/cg_compass.h"
#include "cgame/hud/cg_compass_objectives.h"
#include "cgame/hud/cg_hud.h"
#include "cgame/hud/cg_objectives.h"
#include "cgame/hud/cg_ownerdraw.h"
#include "cgame/hud/cg_waypoints.h"
#include "core/com_assets.h"
#include "core/com_stats.h"
#include "core/dvars/dvar.h"
#include "core/stringtable.h"
#include "online/live_public.h"
#include "online/live_storage.h"
#include "player_data_fixture.h"
#include "renderer/device/r_2d.h"
#include "renderer/device/r_font.h"
#include "renderer/r_standin.h"
#include "support/renderer/test_2d_frame.h"
#include "support/renderer/test_material.h"
#include "test_level_content.h"

namespace {

// One material record per name, so the draws say which material they used.
std::map<std::string, std::unique_ptr<TestMaterial>>& namedMaterials() {
  // The records last for the whole program, so a material pointer stays the same from one test to
  // the next and can be compared to tell which name was drawn.
  static std::map<std::string, std::unique_ptr<TestMaterial>> m;
  return m;
}
Material* materialNamed(const char* name) {
  // An empty name gives no material. Other names get a record on their first lookup, so a test may
  // ask for one that has not been drawn yet.
  if (!name[0]) return nullptr;
  auto& slot = namedMaterials()[name];
  if (!slot) slot = std::make_unique<TestMaterial>(nullptr);
  return const_cast<Material*>(slot->material());
}
const Material* mat(const char* name) { return materialNamed(name); }

void setFloat(const char* name, float v) { Dvar_SetFloat(Dvar_FindVar(name), v); }
void setInt(const char* name, int32_t v) { Dvar_SetInt(Dvar_FindVar(name), v); }
void setBool(const char* name, bool v) { Dvar_SetBool(Dvar_FindVar(name), v); }

// Built once at namespace scope because the hooks are handed over by address and stay set for the
// whole test.
const CgClientHooks CLIENT_IN_USE = [] {
  CgClientHooks hooks{};
  hooks.localClientConnected = [](int32_t) { return true; };
  return hooks;
}();

// Draws HUD items for client 0 with a fixed view, font and compass map, and reads back what was
// queued. Tests feed objectives in as server commands, call draw with an item number, then look
// through pictures and texts.
class ObjectiveTest : public ServerCommandTest {
 protected:
  void SetUp() override {
    ServerCommandTest::SetUp();
    CG_SetClientHooks(&CLIENT_IN_USE);
    // Static because the client game state keeps a pointer to it after SetUp returns; TearDown
    // clears that pointer.
    static ServerSnapshot snap{};
    snap.serverTime = SERVER_TIME;
    CG_GetClientGameState(0)->snap = &snap;
    // Must come before the setters below, which dereference the dvar they look up.
    CG_RegisterDvars();
    for (const char* name : {"cg_drawHUD", "hud_drawHUD", "cg_drawpaused", "compassRotation", "compass",
                             "compassObjectiveDrawLines"})
      setBool(name, true);
    setFloat("compassSize", 1.0f);
    setFloat("hud_fade_compass", 0.0f);  // a compass that never fades
    setFloat("compassMaxRange", 3500.0f);
    setFloat("compassObjectiveMaxRange", 2048.0f);
    // A minimum of 1 keeps distant icons opaque, so tests that are not about range alpha need not
    // account for it.
    setFloat("compassObjectiveMinAlpha", 1.0f);
    // Ten rings over 10000 ms give a period of 1000 ms a ring, which the ring and tickertape tests
    // count with.
    setInt("compassObjectiveNumRings", 10);
    setInt("compassObjectiveRingTime", 10000);
    setInt("cg_objectiveListWrapCountStandard", 260);
    setInt("cg_objectiveListWrapCountWidescreen", 340);
    CG_ResetHudFrameState(0);
    CG_ResetOwnerDraws(0);
    CG_ResetMenuState(0);
    CG_ClearObjectives(0);
    // From here on material names resolve to the named records, which is what lets the tests
    // filter draws by material.
    R_StandInSetMaterialLookup(materialNamed);
    glyphs.fill(Glyph{});
    // A fixed advance makes text widths countable: at scale 1 a string is 8 times its length wide.
    for (Glyph& g : glyphs) g.dx = 8;  // every character 8 pixels wide
    // The font points into the glyphs member, so both must live as long as anything is drawn with
    // them.
    font = Font{"test_font", 16, int32_t(glyphs.size()), nullptr, nullptr, glyphs.data()};
    frame = std::make_unique<Test2DFrame>();
    *const_cast<CgCompassMap*>(CG_GetCompassMap(0)) =
        CgCompassMap{0.0f, {1.0f, 0.0f}, nullptr, {0.0f, 0.0f}, 2000.0f, 1000.0f};
    view(0, 0, 0);
    cgs()->refdef.origin[2] = 0.0f;
  }
  void TearDown() override {
    frame.reset();
    // The tracked-entity test writes to entity 5 and relies on 6 being absent. They belong to the
    // client game and outlast the fixture, so they are blanked here.
    for (int32_t e : {5, 6}) *CG_GetEntity(0, e) = ClientEntity{};
    CG_ClearObjectives(0);
    R_StandInSetMaterialLookup(nullptr);
    CG_SetClientHooks(nullptr);
    cgs()->snap = nullptr;
    ServerCommandTest::TearDown();
  }
  static ClientGameState* cgs() { return CG_GetClientGameState(0); }
  // Sets position and yaw but not height. SetUp puts the height at 0, and tests that need another
  // write refdef.origin[2] themselves.
  static void view(float x, float y, float yaw) {
    cgs()->refdef.origin[0] = x;
    cgs()->refdef.origin[1] = y;
    cgs()->viewAngles[1] = yaw;
  }
  // Objective n travels as configstring 11 + n, so objective 2 is sent as "cs 13" and passes
  // through the same command path as a server's change.
  static void objective(int32_t n, const std::string& info) { run("cs " + std::to_string(11 + n) + " " + info); }
  // The default rectangle is 80 by 80 with its centre at (140, 140). The item's own material goes
  // along, so tape, compass and guide-line draws can be told from the icons.
  void draw(int32_t number, CgOwnerDrawRectDef r = {100, 100, 80, 80, 0, 0}, float textScale = 1.0f) {
    const float white[4] = {1, 1, 1, 1};
    CG_OwnerDraw(0, &r, r.x, r.y, r.w, r.h, 0, 0, 0, 0, number, 0, 0, &font, textScale, white, item.material(), 0,
                 0);
  }
  // Without a material it returns all the non-text draws, in the order they were queued.
  std::vector<Test2DDraw> pictures(const Material* m = nullptr) {
    std::vector<Test2DDraw> out;
    for (const Test2DDraw& d : frame->draws())
      if (!d.isText() && (!m || d.material == m)) out.push_back(d);
    return out;
  }
  std::vector<std::string> texts() {
    // A queued text may be longer than what is shown, as with a wrapped line that points into the
    // full string. Cutting at maxChars gives the visible part, and a negative count gives an empty
    // string.
    std::vector<std::string> out;
    for (const Test2DDraw& d : frame->draws())
      if (d.isText()) out.push_back(d.text.text.substr(0, size_t(std::max(0, d.text.maxChars))));
    return out;
  }
  // Corners 0 and 2 are opposite ones, so their mean is the centre and their difference in x the
  // width of an unrotated quad.
  static float centreX(const Test2DDraw& d) { return (d.quad.corners[0][0] + d.quad.corners[2][0]) * 0.5f; }
  static float centreY(const Test2DDraw& d) { return (d.quad.corners[0][1] + d.quad.corners[2][1]) * 0.5f; }
  static float width(const Test2DDraw& d) { return d.quad.corners[2][0] - d.quad.corners[0][0]; }

  std::array<Glyph, FONT_DIRECT_GLYPHS> glyphs{};
  Font font{};
  TestMaterial item{nullptr};
  std::unique_ptr<Test2DFrame> frame;
};

// ---- the records ------------------------------------------------------------------------

TEST_F(ObjectiveTest, AConfigstringFillsEveryKeyAndMissingKeysReadAsEmptyOrZero) {
  // The keys are sparse on purpose: positions 0 and 7 and entity slot 3 are given, so the gaps
  // between them show what a missing key leaves behind.
  objective(2, "\\state\\1\\str\\OBJ_TEXT\\org0\\1 2 3\\org7\\-4 5.5 6\\ring\\2\\icon\\7\\etNum3\\9\\etOfs3\\0 0 64");
  const CG_Objective* o = CG_GetObjective(0, 2);
  EXPECT_EQ(o->state, CG_OBJECTIVE_ACTIVE);
  EXPECT_STREQ(o->text, "OBJ_TEXT");
  EXPECT_FLOAT_EQ(o->origins[0][2], 3.0f);
  EXPECT_FLOAT_EQ(o->origins[7][1], 5.5f);
  EXPECT_FLOAT_EQ(o->origins[4][0], 0.0f) << "a missing position reads as zeros";
  EXPECT_EQ(o->ring, 2);
  EXPECT_EQ(o->changeTime, SERVER_TIME) << "a new ring stamps the change";
  EXPECT_EQ(o->icon, 7);
  EXPECT_EQ(o->entityNums[3], 9);
  EXPECT_FLOAT_EQ(o->entityOffsets[3][2], 64.0f);
  EXPECT_EQ(o->fadeState, 1) << "a newly tracked entity hides the marker until it fades in";
  // Malformed values: numbers that are not numbers, vectors cut short.
  objective(2, "\\state\\banana\\org0\\7\\str\\");
  EXPECT_EQ(o->state, CG_OBJECTIVE_EMPTY) << "a state that is no number is 0: cleared";
  EXPECT_EQ(o->changeTime, -1);
  // A valid state this time, so the record is kept and the short vector can be seen: its first
  // number is used and the rest read as 0.
  objective(2, "\\state\\3\\org0\\7");
  EXPECT_FLOAT_EQ(o->origins[0][0], 7.0f);
  EXPECT_FLOAT_EQ(o->origins[0][1], 0.0f);
  EXPECT_STREQ(o->text, "");
  objective(2, "");
  EXPECT_EQ(o->state, CG_OBJECTIVE_EMPTY) << "an empty configstring clears";
}

// The client key chooses the receiver. Without it, or with 0, the record of client 0 is updated;
// with 1 the string is ignored even though its state and text differ.
TEST_F(ObjectiveTest, AnObjectiveForAnotherLocalClientLeavesTheRecordAlone) {
  objective(0, "\\state\\1\\str\\MINE");
  objective(0, "\\client\\1\\state\\4\\str\\THEIRS");
  EXPECT_EQ(CG_GetObjective(0, 0)->state, CG_OBJECTIVE_ACTIVE);
  EXPECT_STREQ(CG_GetObjective(0, 0)->text, "MINE");
  objective(0, "\\client\\0\\state\\3\\str\\MINE_TOO");
  EXPECT_STREQ(CG_GetObjective(0, 0)->text, "MINE_TOO");
}

TEST_F(ObjectiveTest, BecomingCurrentStampsTheChangeAndShowsTheFollowMarkerAgain) {
  objective(1, "\\state\\3\\str\\DONE");
  CG_Objective* o = CG_GetObjective(0, 1);
  // Values that a real marker would reach while fading out. The switch to state 4 must replace
  // both of them.
  o->fadeState = WAYPOINT_FADE_HIDDEN;
  o->fadeTimer = 1234;
  EXPECT_EQ(o->changeTime, -1);
  objective(1, "\\state\\4\\str\\DONE");
  EXPECT_EQ(o->changeTime, SERVER_TIME);
  EXPECT_EQ(o->fadeState, WAYPOINT_FADE_SHOWN);
  EXPECT_EQ(o->fadeTimer, 0);
  // Hidden again by hand before the same state is sent a second time: the change into state 4
  // resets the fade, not the state itself.
  o->fadeState = WAYPOINT_FADE_HIDDEN;
  objective(1, "\\state\\4\\str\\DONE");
  EXPECT_EQ(o->fadeState, WAYPOINT_FADE_HIDDEN) << "staying current changes nothing";
}

// ---- positions ---------------------------------------------------------------------------

TEST_F(ObjectiveTest, ATrackedEntityGivesItsOriginPlusOffsetAndABadReferenceTheFixedPosition) {
  ClientEntity* e = CG_GetEntity(0, 5);
  *e = ClientEntity{};
  // Entity 5 alone is marked as in the snapshot, so reference 7, which means entity 6, has to fall
  // back to the fixed position.
  e->flags = CG_ENT_IN_SNAPSHOT;
  e->lerpOrigin[0] = 100.0f;
  e->lerpOrigin[1] = 200.0f;
  e->currentState.eType = ET_ACTOR;  // not fully connected here: offset applies
  struct Case {
    const char* ref;
    float x, y, z;
  } cases[] = {
      {"6", 100, 200, 10},    // entity 5
      {"7", 11, 22, 33},      // entity 6 is not in the snapshot
      {"5000", 11, 22, 33},   // beyond the entities
      {"-3", 11, 22, 33},     // before them
      {"3999", 11, 22, 33},   // the world
      {"0", 11, 22, 33},      // none
  };
  // A reference is the entity number plus one, which leaves 0 free for none. The offset of 10
  // belongs to the entity: reference 6 gives z 0 + 10, while the fallbacks keep z 33 and not 43.
  for (const Case& c : cases) {
    objective(0, std::string("\\state\\4\\org0\\11 22 33\\etOfs0\\0 0 10\\etNum0\\") + c.ref);
    float p[3];
    ASSERT_TRUE(CG_ObjectivePosition3D(0, *CG_GetObjective(0, 0), 0, p, nullptr)) << c.ref;
    EXPECT_FLOAT_EQ(p[0], c.x) << c.ref;
    EXPECT_FLOAT_EQ(p[1], c.y) << c.ref;
    EXPECT_FLOAT_EQ(p[2], c.z) << c.ref;
  }
  // (0, 0) counts in neither form, (0, 0, z) only in 3D.
  objective(0, "\\state\\4\\org0\\0 0 5");
  float p[3];
  EXPECT_FALSE(CG_ObjectivePosition2D(0, *CG_GetObjective(0, 0), 0, p, nullptr));
  EXPECT_TRUE(CG_ObjectivePosition3D(0, *CG_GetObjective(0, 0), 0, p, nullptr));
  // Position 1 was not given and reads as zeros, so it does not count in 3D either.
  EXPECT_FALSE(CG_ObjectivePosition3D(0, *CG_GetObjective(0, 0), 1, p, nullptr));
}

// ---- distances, alpha, rings -----------------------------------------------------------

TEST_F(ObjectiveTest, DistancesAreTruncatedToTenthsBelowTheDetailDistanceAndToMetresFromIt) {
  struct Case {
    float metres;
    const char* text;
  } cases[] = {{9.96f, "9.9m"}, {10.0f, "10m"}, {0.04f, "0.0m"}, {123.9f, "123m"}, {9.0f, "9.0m"}};
  for (const Case& c : cases) {
    char text[32];
    // The digits are cut, not rounded: 9.96 gives 9.9 where rounding would show 10.0, and 123.9
    // gives 123. From 10 metres on the decimal is dropped.
    CG_FormatObjectiveDistance(c.metres, text, sizeof(text));
    EXPECT_STREQ(text, c.text) << c.metres;
  }
}

TEST_F(ObjectiveTest, IconsAreOpaqueTo2048UnitsAndUseTheMinimumAlphaBeyond) {
  // Lowered from the fixture's 1, at which near and far icons would look the same.
  setFloat("compassObjectiveMinAlpha", 0.25f);
  struct Case {
    float distance, alpha;
  } cases[] = {{0, 1}, {2048, 1}, {2049, 0.25f}, {3600, 0.25f}};
  for (const Case& c : cases) EXPECT_FLOAT_EQ(CG_CompassObjectiveRangeAlpha(c.distance), c.alpha) << c.distance;
  // A compass range below the objectives' blends between the two.
  setFloat("compassMaxRange", 1000.0f);
  EXPECT_FLOAT_EQ(CG_CompassObjectiveRangeAlpha(1524.0f), 1.0f + (0.25f - 1.0f) * 0.5f);
}

TEST_F(ObjectiveTest, RingsPlayOneAfterAnotherTheFirstFullSizeTheLaterOnesHalf) {
  const int32_t start = 5000;  // period 1000 ms, size 80
  struct Case {
    int32_t at;
    bool shown;
    float alpha, size;
  } cases[] = {
      {5500, true, 1.0f, 40.0f},   // half through the first ring
      {5250, true, 0.5f, 20.0f},   // growing in
      {6500, true, 1.0f, 20.0f},   // the second ring: half size
      {14900, true, 0.2f, 36.0f},  // the last one fading out
      {15000, false, 0, 0},        // the ring time is over
  };
  // Size grows with the share of the period that has passed, while alpha rises to 1 at the half
  // and falls again. At 14900 the tenth ring is 0.9 through: size 0.9 * 40 = 36, alpha 2 * 0.1 =
  // 0.2. At 15000 the full 10000 ms are used up and the end itself no longer counts.
  for (const Case& c : cases) {
    float alpha = 0.0f, size = 0.0f;
    EXPECT_EQ(CG_ObjectiveRing(c.at, start, &alpha, &size), c.shown) << c.at;
    // When no ring is shown the outputs carry no meaning, so they are not compared.
    if (!c.shown) continue;
    EXPECT_NEAR(alpha, c.alpha, 1e-3f) << c.at;
    EXPECT_NEAR(size, c.size, 1e-2f) << c.at;
  }
  float alpha, size;
  EXPECT_FALSE(CG_ObjectiveRing(5500, -1, &alpha, &size)) << "no ring start";
  // The period is the ring time divided by this count, so 0 has to be caught before the division.
  setInt("compassObjectiveNumRings", 0);
  EXPECT_FALSE(CG_ObjectiveRing(5500, start, &alpha, &size)) << "no rings asked for: none, and no division by 0";
  EXPECT_TRUE(CG_ObjectiveRingRunning(5500, start)) << "the compass still stays up for the ring time";
  EXPECT_FALSE(CG_ObjectiveRingRunning(15000, start));
}

// ---- compass, tickertape, distance item --------------------------------------------

TEST_F(ObjectiveTest, TheCompassDrawsTheIconOfEachCurrentObjectiveWithItsGuideLines) {
  objective(0, "\\state\\4\\org0\\875 0 0\\org1\\-5000 0 0");  // ahead; and far behind, clamped
  objective(1, "\\state\\3\\org0\\100 100 0");                // done: not shown
  // The view stands at the origin with yaw 0, facing +x, so forward in the world is up on the
  // compass.
  draw(152);
  const std::vector<Test2DDraw> icons = pictures(mat("objective"));
  ASSERT_EQ(icons.size(), 2u);
  // 80 units show 3500 world units: 875 ahead is 20 units above the centre.
  EXPECT_NEAR(centreX(icons[0]), 140.0f, 0.01f);
  // 875 / 3500 * 80 = 20 pixels above the centre at 140. The point 5000 units behind would land
  // past the rectangle and is held at its lower edge, 100 + 80.
  EXPECT_NEAR(centreY(icons[0]), 120.0f, 0.01f);
  EXPECT_NEAR(width(icons[0]), 24.0f, 0.01f);
  EXPECT_NEAR(centreY(icons[1]), 180.0f, 0.01f) << "clamped onto the bottom edge";
  // The inside icon draws both lines at full alpha, the far one none.
  const std::vector<Test2DDraw> lines = pictures(item.material());
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].color[3], 255);
  setBool("compassObjectiveDrawLines", false);
  frame->clear();
  draw(152);
  EXPECT_TRUE(pictures(item.material()).empty());
}

TEST_F(ObjectiveTest, TheTickertapePlacesMarkersByBearingWithTheirDistanceAndRings) {
  // At yaw 0 the +y axis lies to the left. With 180 degrees across 200 pixels, a bearing of 90
  // degrees is 100 pixels from the middle.
  setFloat("compassTickertapeStretch", 0.5f);  // 180 degrees visible
  objective(0, "\\state\\4\\org0\\1000 0 0\\org1\\0 1000 0\\org2\\0 -1000 0");
  // Becoming current stamped SERVER_TIME as the start of the rings. 500 ms later the first is half
  // through its 1000 ms, hence the width of 40 below.
  cgs()->time = SERVER_TIME + 500;  // halfway through the first ring
  draw(145, {100, 100, 200, 40, 0, 0});
  const std::vector<Test2DDraw> markers = pictures(mat("objective"));
  ASSERT_EQ(markers.size(), 3u);
  EXPECT_NEAR(centreX(markers[0]), 200.0f, 0.01f) << "straight ahead: the middle";
  EXPECT_NEAR(centreX(markers[1]), 100.0f, 0.01f) << "90 degrees left: the left end";
  EXPECT_NEAR(centreX(markers[2]), 300.0f, 0.01f) << "90 degrees right: the right end";
  EXPECT_NEAR(centreY(markers[0]), 120.0f, 0.01f);
  const std::vector<std::string> t = texts();
  ASSERT_EQ(t.size(), 3u);
  EXPECT_EQ(t[0], "25m") << "1000 units";
  const std::vector<Test2DDraw> rings = pictures(mat("objective_ring"));
  ASSERT_EQ(rings.size(), 3u);
  EXPECT_NEAR(width(rings[0]), 40.0f, 0.01f);
  EXPECT_GT(CG_GetMenuState(0)->noticeStamps[CG_HUD_COMPASS], 0) << "the rings keep the compass shown";
  // The tape alone draws no markers.
  frame->clear();
  // Item 146 draws with the same objective still set, so the missing markers come from the item
  // and not from the record.
  draw(146, {100, 100, 200, 40, 0, 0});
  EXPECT_TRUE(pictures(mat("objective")).empty());
  EXPECT_EQ(pictures(item.material()).size(), 1u);
}

TEST_F(ObjectiveTest, CloseByTheTickertapeSaysBelowOrAboveUnlessSubtitlesAreShowing) {
  objective(0, "\\state\\4\\org0\\100 0 0");  // 2.54 m ahead
  // Static because a hook without captures has to read it; the loop changes it between draws.
  static bool subtitles = false;
  CgGameMessageHooks hooks{};
  hooks.windowActive = [](int32_t, int32_t window) { return window == 2 && subtitles; };
  CG_SetGameMessageHooks(&hooks);
  struct Case {
    float viewZ;
    bool subtitles;
    const char* text;  // null: no word
  } cases[] = {
      {100, false, "CGAME_OBJECTIVE_BELOW"},
      {-100, false, "CGAME_OBJECTIVE_ABOVE"},
      {0, false, nullptr},
      {100, true, nullptr},
  };
  for (const Case& c : cases) {
    // The objective stands at z 0, so a view at 100 looks down on it and gets the word for below.
    cgs()->refdef.origin[2] = c.viewZ;
    subtitles = c.subtitles;
    frame->clear();
    draw(145, {100, 100, 200, 40, 0, 0});
    std::vector<std::string> words;
    // The distance text is queued too, so the words are picked out by their prefix before the
    // comparison.
    for (const std::string& t : texts())
      if (t.rfind("CGAME_OBJECTIVE_", 0) == 0) words.push_back(t);
    EXPECT_EQ(words, c.text ? std::vector<std::string>{c.text} : std::vector<std::string>{})
        << c.viewZ << " " << c.subtitles;
  }
  // The hooks above are a local variable handed over by address, so the fixture's own are put back
  // before it goes out of scope.
  CG_SetGameMessageHooks(&SERVER_COMMAND_TEST_MESSAGES);
}

TEST_F(ObjectiveTest, TheLuaInterfacesQuadCarriesTheMarkersWithTheTape) {
  setFloat("compassTickertapeStretch", 0.5f);
  objective(0, "\\state\\4\\org0\\1000 0 0");
  CgOwnerDrawArgs a{};
  a.rect = CgOwnerDrawRectDef{100, 100, 200, 40, 0, 0};
  a.font = &font;
  a.textScale = 1.0f;
  a.color[0] = a.color[1] = a.color[2] = a.color[3] = 1.0f;
  a.material = item.material();
  // The item stretched twice as wide and high from the screen's corner.
  const float quad[16] = {0, 0, 0, 1, 400, 0, 0, 1, 400, 80, 0, 1, 0, 80, 0, 1};
  CG_CompassDrawTickertape(a, quad, true);
  const std::vector<Test2DDraw> markers = pictures(mat("objective"));
  ASSERT_EQ(markers.size(), 1u);
  EXPECT_NEAR(centreX(markers[0]), 200.0f, 0.01f) << "the item's middle through the quad";
  EXPECT_NEAR(centreY(markers[0]), 40.0f, 0.01f);
  const std::vector<Test2DDraw> tape = pictures(item.material());
  ASSERT_EQ(tape.size(), 1u);
  EXPECT_NEAR(tape[0].quad.corners[2][0], 400.0f, 0.01f) << "the tape over the whole quad";
}

TEST_F(ObjectiveTest, TheDistanceItemSaysNearbyWithinTheHeightBandAndBelowOrAboveOutsideIt) {
  struct Case {
    float viewZ;  // the objective stands at z 0
    const char* word;
  } cases[] = {{0, "Nearby"}, {70, "Nearby"}, {-70, "Nearby"}, {71, "Below"}, {-71, "Above"}};
  // The band includes its ends: 70 units up or down still count as nearby, and 71 does not. The
  // word describes the objective, so a view above it gives "Below".
  for (const Case& c : cases) {
    objective(0, "\\state\\4\\org0\\100 0 0");
    cgs()->refdef.origin[2] = c.viewZ;
    frame->clear();
    draw(164);
    EXPECT_EQ(texts(), std::vector<std::string>{c.word}) << c.viewZ;
  }
  cgs()->refdef.origin[2] = 0.0f;
  objective(0, "\\state\\4\\org0\\4000 0 0");  // 101.6 m
  frame->clear();
  draw(164);
  // This item rounds 101.6 to 102, unlike the formatter tested above, which cuts the digits.
  // Number and unit are two separate texts.
  EXPECT_EQ(texts(), (std::vector<std::string>{"102", "m"}));
  objective(0, "");
  frame->clear();
  draw(164);
  EXPECT_TRUE(texts().empty()) << "no objective: nothing";
}

TEST_F(ObjectiveTest, FollowMarkersShowEachCurrentPositionAndKeepTheirFadeStateInTheRecord) {
  cgs()->refdef.tanHalfFovX = 1.0f;
  cgs()->refdef.tanHalfFovY = 0.75f;
  // Unit axes look straight along +x, which brings both positions, 500 units ahead, into the view.
  const float axis[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  std::memcpy(cgs()->refdef.axis, axis, sizeof(axis));
  cgs()->frameTime = 100;
  objective(0, "\\state\\4\\org0\\500 0 0\\org1\\500 100 0");
  objective(1, "\\state\\1\\org0\\500 0 0");  // active, not current: no marker
  // The fade is set after the configstring, because becoming current resets it to shown.
  CG_GetObjective(0, 0)->fadeState = WAYPOINT_FADE_OUT;
  CG_DrawObjectiveWaypoints(0);
  EXPECT_EQ(pictures(mat("objective_onscreen")).size(), 2u) << "the default on-screen icon at both positions";
  EXPECT_EQ(CG_GetObjective(0, 0)->fadeState, WAYPOINT_FADE_OUT);
  // Both positions share the fade state of one record, so a frame of 100 ms is counted once for
  // each of them: 2 * 100.
  EXPECT_EQ(CG_GetObjective(0, 0)->fadeTimer, 200) << "the fade ran on through both positions' draws";
  struct Case {
    const char* name;
    bool value;
  } gates[] = {{"compass", false}, {"objectiveHideIcon", true}};
  for (const Case& g : gates) {
    setBool(g.name, g.value);
    frame->clear();
    CG_DrawObjectiveWaypoints(0);
    EXPECT_TRUE(pictures(mat("objective_onscreen")).empty()) << g.name;
    // Opens the gate again, so that the next case is decided by its own dvar alone.
    setBool(g.name, !g.value);
  }
}

// ---- the word wrap --------------------------------------------------------------------

TEST_F(ObjectiveTest, TheWrapBreaksAtTheLastBlankOrCutsAWordAtTheOverflowingCharacter) {
  struct Case {
    const char* text;
    float width;  // every character 8 wide
    std::vector<std::string> lines;
  } cases[] = {
      {"aaa bbb", 40, {"aaa ", "bbb"}},
      {"abcdefgh", 40, {"abcde", "fgh"}},       // cut before the sixth character
      {"one\ntwo", 400, {"one", "two"}},        // a line feed ends a line
      {"abc", 1, {"a", "b", "c"}},              // wider than the width: one character a line
      {"", 40, {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> lines;
    const char* p = c.text;
    // The wrap returns null at the end of the text. The guard stops the loop if a call returns
    // without advancing, so such an error fails the comparison instead of hanging.
    for (int32_t guard = 0; p && guard < 100; ++guard) {
      int32_t count = 0;
      const char* next = CG_WrapTextLine(p, &font, 1.0f, 0, c.width, &count);
      if (count > 0) lines.emplace_back(p, size_t(count));
      p = next;
    }
    // The blank stays at the end of its line, as in "aaa ", while the line feed belongs to
    // neither. At width 1 no character fits, yet one must be taken or the text would not get
    // shorter.
    EXPECT_EQ(lines, c.lines) << c.text;
  }
  const char* six = "abcdef";
  int32_t count = 0;
  // The width of 1000 would hold all six characters, so the limit of 3 is what breaks the line.
  // The calls above pass 0, which sets no limit.
  EXPECT_EQ(CG_WrapTextLine(six, &font, 1.0f, 3, 1000.0f, &count), six + 3);
  EXPECT_EQ(count, 3) << "the character limit breaks too";
}

// ---- the list ---------------------------------------------------------------------------

TEST_F(ObjectiveTest, TheListDrawsCheckBoxesAndTextsAndASpacerLeavesAnEmptyLine) {
  // The list is visible while this request is held; the end of the test shows that it draws
  // nothing once released.
  CG_SetObjectiveInfoRequest(0, true);
  objective(0, "\\state\\4\\str\\FIRST");
  // A text of "-" takes up a line without a check box or a text, which puts THIRD two lines below
  // FIRST.
  objective(1, "\\state\\2\\str\\-");
  objective(2, "\\state\\3\\str\\THIRD");
  // State 9 is not one that the list shows. It adds neither a text nor a line to the height.
  objective(3, "\\state\\9\\str\\SKIPPED");
  draw(100, {100, 100, 200, 20, 0, 0});
  const std::vector<Test2DDraw> current = pictures(mat("hud_checkbox_current"));
  const std::vector<Test2DDraw> done = pictures(mat("hud_checkbox_done"));
  ASSERT_EQ(current.size(), 1u);
  ASSERT_EQ(done.size(), 1u);
  EXPECT_NEAR(centreY(done[0]) - centreY(current[0]), 2 * (20.0f + 2.0f), 0.01f) << "the spacer's line between";
  EXPECT_EQ(current[0].color[2], uint8_t(0.44f * 255.0f + 0.5f)) << "the current entry's colour";
  EXPECT_EQ(texts(), (std::vector<std::string>{"FIRST", "THIRD"}));
  // Drawing steps by the rectangle's height of 20 plus 2, but the measured height uses the font's
  // 16 plus 2: three lines, spacer included, make 54.
  EXPECT_EQ(CG_ObjectiveListHeight(0, &font, 1.0f), 3 * (16 + 2));
  // Without the display held and long after the menu showed: nothing.
  CG_SetObjectiveInfoRequest(0, false);
  frame->clear();
  draw(100, {100, 100, 200, 20, 0, 0});
  EXPECT_TRUE(frame->draws().empty());
}

TEST_F(ObjectiveTest, TheHeaderIsRightAlignedWithItsUnderlineAndTheBackdropFillsTheScreen) {
  CG_SetObjectiveInfoRequest(0, true);
  // At scale 1 the 23 characters are 184 wide, so text and underline start at 400 - 184 = 216 and
  // end at the rectangle's right edge.
  draw(99, {100, 100, 300, 20, 0, 0}, 1.0f / 3.0f);  // normalized for the 16-pixel font: scale 1
  const std::vector<std::string> t = texts();
  ASSERT_EQ(t, std::vector<std::string>{"CGAME_MISSIONOBJECTIVES"});
  const std::vector<Test2DDraw> underline = pictures(mat("white"));
  ASSERT_EQ(underline.size(), 1u);
  const float width = 23 * 8.0f;
  EXPECT_NEAR(underline[0].quad.corners[0][0], 400.0f - width, 0.01f) << "ends at the right edge";
  EXPECT_NEAR(underline[0].quad.corners[2][0], 400.0f, 0.01f);
  EXPECT_NEAR(underline[0].quad.corners[0][1], 103.0f, 0.01f);
  frame->clear();
  const float grey[4] = {0.2f, 0.2f, 0.2f, 0.5f};
  const CgOwnerDrawRectDef r{10, 10, 5, 5, 0, 0};
  // Called directly because draw passes white and the item's material, while the backdrop is
  // tested with a half-transparent grey and no material.
  CG_OwnerDraw(0, &r, r.x, r.y, r.w, r.h, 0, 0, 0, 0, 101, 0, 0, &font, 1.0f, grey, nullptr, 0, 0);
  const std::vector<Test2DDraw> backdrop = pictures(mat("white"));
  ASSERT_EQ(backdrop.size(), 1u);
  // The 5 by 5 rectangle does not limit the backdrop, which covers the 640 by 480 screen. Its
  // alpha of 0.5 is stored as 128.
  EXPECT_NEAR(backdrop[0].quad.corners[2][0], 640.0f, 0.01f) << "the whole screen";
  EXPECT_NEAR(backdrop[0].quad.corners[2][1], 480.0f, 0.01f);
  EXPECT_EQ(backdrop[0].color[3], uint8_t(0.5f * 255.0f + 0.5f));
}

TEST_F(ObjectiveTest, TheListWrapsAtTheWidescreenCountOnAWideScreen) {
  setInt("cg_objectiveListWrapCountStandard", 260);
  setInt("cg_objectiveListWrapCountWidescreen", 340);
  // At 8 pixels a character, 340 holds all 40 on one line of 18. In 260 there is room for 32, and
  // the other 8 need a second line, which makes 36.
  objective(0, "\\state\\1\\str\\" + std::string(40, 'x'));  // 320 wide
  struct Case {
    float aspect;
    int32_t height;
  } cases[] = {{16.0f / 9.0f, 18}, {4.0f / 3.0f, 36}};
  for (const Case& c : cases) {
    CgHandOffHooks hooks{};
    // Static so that the hook below, which captures nothing, can read it.
    static float aspect;
    aspect = c.aspect;
    hooks.screenDimensions = [](int32_t* w, int32_t* h, float* a) {
      *w = 1280;
      *h = 720;
      *a = aspect;
    };
    CG_SetHandOffHooks(&hooks);
    EXPECT_EQ(CG_ObjectiveListHeight(0, &font, 1.0f), c.height) << c.aspect;
    // Cleared inside the loop because the hooks are a local of this pass and were handed over by
    // address.
    CG_SetHandOffHooks(nullptr);
  }
}

TEST_F(ObjectiveTest, AWrapWidthOfOneStillEndsTheList) {
  objective(0, "\\state\\1\\str\\abc");
  Dvar_SetIntByName("cg_objectiveListWrapCountStandard", 100);
  // The dvar's smallest count is 100: use the Lua pause menu's width.
  Dvar_RegisterBool("lui_pausemenu", false, 0);
  Dvar_SetBoolByName("lui_pausemenu", true);
  CG_SetObjectiveInfoRequest(0, true);
  // No loop guard is involved here: the draw returns because each wrapped line takes at least one
  // character, giving three lines for three letters.
  draw(100, {100, 100, 1, 20, 0, 0});
  EXPECT_EQ(texts(), (std::vector<std::string>{"a", "b", "c"}));
  // Switched off again so the list goes back to wrapping at the count dvars.
  Dvar_SetBoolByName("lui_pausemenu", false);
}

// ---- upgrade challenges ------------------------------------------------------------

class UpgradeChallengeTest : public ObjectiveTest {
 protected:
  // Puts an in-memory player data definition and challenge table behind the asset hooks, then
  // opens client 0's stats buffer for writing.
  void SetUp() override {
    ObjectiveTest::SetUp();
    defs = std::make_unique<InMemoryDefSet>(PLAYER_DATA_DEF_NAME, TestLevel_PlayerDataDef());
    rows = TestLevel_UpgradeChallengeRows();
    // All the strings are stored before a cell takes a c_str pointer. Filling both in one loop
    // would let a growing vector move the strings and leave earlier cells pointing at freed
    // memory.
    for (const auto& row : rows) {
      for (const std::string& cell : row) strings.push_back(cell);
    }
    cells.resize(strings.size());
    for (size_t i = 0; i < strings.size(); ++i)
      cells[i] = StringTableCell{strings[i].c_str(), StringTable_HashString(strings[i].c_str()), {}};
    // The column count comes from the first row, so there must be at least one row and the rows
    // must have equal lengths for the flat cell array to line up.
    table = StringTable{CG_UPGRADE_CHALLENGE_TABLE, int32_t(rows[0].size()), int32_t(rows.size()), cells.data()};
    // The hooks capture nothing and reach the fixture through this pointer, so it is set before
    // they are installed.
    active = this;
    ComAssetHooks hooks{};
    hooks.findStringTable = [](const char* name) -> const StringTable* {
      return std::strcmp(name, CG_UPGRADE_CHALLENGE_TABLE) == 0 ? &active->table : nullptr;
    };
    hooks.findStructuredDataDefSet = [](const char* name) -> const StructuredDataDefSet* {
      return std::strcmp(name, PLAYER_DATA_DEF_NAME) == 0 ? active->defs->get() : nullptr;
    };
    Com_SetAssetHooks(hooks);
    LiveStorageStats* stats = LiveStorage_GetStats(0);
    ASSERT_NE(stats, nullptr);
    stats->statsFetched = 1;
    // The player data is the last STATS_DATA_SIZE bytes of the stats buffer. Zeroing it means that
    // a challenge a test does not set reads as stage 0 with no progress.
    data = stats->statsBuffer + (STATS_BUFFER_SIZE - STATS_DATA_SIZE);
    std::memset(data, 0, PLAYER_DATA_SIZE);
  }
  void TearDown() override {
    // Checked again because TearDown also runs when the assertion in SetUp has failed.
    if (LiveStorageStats* stats = LiveStorage_GetStats(0)) stats->statsFetched = 0;
    // The hooks go before the definitions, so no lookup can reach the freed set.
    Com_SetAssetHooks(ComAssetHooks{});
    defs.reset();
    ObjectiveTest::TearDown();
  }
  // Takes a byte offset into the player data; memcpy avoids assuming that it is aligned for an
  // int32_t.
  void setInt32(int32_t at, int32_t v) { std::memcpy(data + at, &v, 4); }

  static inline UpgradeChallengeTest* active = nullptr;
  std::unique_ptr<InMemoryDefSet> defs;
  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> strings;
  std::vector<StringTableCell> cells;
  StringTable table{};
  uint8_t* data = nullptr;
};

TEST_F(UpgradeChallengeTest, EachRowShowsItsProgressAgainstTheTargetOfItsStage) {
  // Challenge 0 at stage 0 with 3 done; challenge 3 at stage 1 with 12.
  setInt32(TEST_LEVEL_CHALLENGE_GROUP_AT + 4 * 0, 0);
  // Stage and progress are two arrays of 4-byte integers indexed by challenge id, hence the 4 * id
  // added to each start.
  setInt32(TEST_LEVEL_CHALLENGE_PROGRESS_AT + 4 * 0, 3);
  setInt32(TEST_LEVEL_CHALLENGE_GROUP_AT + 4 * 3, 1);
  setInt32(TEST_LEVEL_CHALLENGE_PROGRESS_AT + 4 * 3, 12);
  int32_t stage = -1, progress = -1;
  CG_GetUpgradeChallenge(0, 3, &stage, &progress);
  EXPECT_EQ(stage, 1);
  EXPECT_EQ(progress, 12);
  // The outputs still hold 1 and 12 from the call before, so a 0 shows that progress was written
  // and not merely left alone.
  CG_GetUpgradeChallenge(0, 99, &stage, &progress);
  EXPECT_EQ(progress, 0) << "an id beyond the array reads 0";
  CG_SetObjectiveInfoRequest(0, true);
  draw(195, {100, 100, 300, 20, 0, 0});
  const std::vector<std::string> t = texts();
  // The stage selects the target: challenge 0 at stage 0 counts towards 10, challenge 3 at stage 1
  // towards 15. Each row queues its name first and then its progress.
  EXPECT_EQ(t, (std::vector<std::string>{"CHALLENGE_MARKSMAN", "3/10", "CHALLENGE_RUNNER", "12/15"}));
  // "3/10" right-aligned at the rectangle's right edge: 4 characters of 8.
  for (const Test2DDraw& d : frame->draws()) {
    if (d.isText() && d.text.text == "3/10") {
      EXPECT_NEAR(d.text.x, 400.0f - 32.0f, 0.01f);
    }
  }
  EXPECT_EQ(pictures(mat("line_horizontal")).size(), 1u) << "a stripe on the even row";
  const std::vector<std::string> online = Live_StandInRecorder().lines();
  bool groupLookup = false;
  for (const std::string& l : online) groupLookup |= l.find("LiveStorage_InitStatsGroupLookup") != std::string::npos;
  EXPECT_TRUE(groupLookup) << "the challenges live under the stats group";
}

}  // namespace
