// Hud elements and waypoints as the HUD draws them from a snapshot's table:
// the table ends at its first free slot and is drawn in sort order, the
// passes take the elements their flags name, labels merge around their
// value at the placeholder, timers and clocks read their times, materials
// take their size, world elements stand above their entity, waypoints pin
// to the screen's border with a pointer turned towards the point, and the
// screen-effect kinds fill the HUD-effect record. Values of the snapshot
// that name nothing (a label past the strings, a target past the
// entities) draw nothing.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../cg_servercmds_fixture.h"
#include "cgame/cg_dvars.h"
#include "cgame/hud/cg_hud.h"
#include "cgame/cg_lens.h"
#include "cgame/hud/cg_hudelem.h"
#include "renderer/back/post/r_hudfx.h"
#include "cgame/hud/cg_hud_pieces.h"
#include "cgame/hud/cg_waypoints.h"
#include "client/cl_cgame_handoff.h"
#include "client/cl_scrplace.h"
#include "core/com_dvars.h"
#include "core/dvars/dvar.h"
#include "effects/fx_jobs_standin.h"
#include "renderer/device/r_font.h"
#include "renderer/r_public.h"
#include "support/renderer/test_2d_frame.h"
#include "support/renderer/test_material.h"
#include "ui/ui_legacy_menus.h"
#include "ui/ui_public.h"

namespace {

// A 1280 x 960 display: the full-screen placement scales both axes by 2.
constexpr int32_t SCREEN_W = 1280;
constexpr int32_t SCREEN_H = 960;
// These numbers serve twice: SetUp adds them to CS_HUDELEM_MATERIALS to store a material's name,
// and the tests put them in an element's materialIndex to refer to that name. They start at 1
// because index 0 draws nothing.
constexpr int32_t ICON = 1;       // a 2D-only material
constexpr int32_t WORLD_ICON = 2; // a material with techniques
constexpr int32_t CLOCK = 3;

// A material record with a technique set, which the 2D path alone cannot draw.
struct WorldMaterial {
  // The array starts zeroed, so the pointer written by the constructor is the record's one
  // non-zero field. The alignment is needed because the bytes are later reinterpreted as a
  // Material that holds pointers.
  alignas(8) std::array<uint8_t, 480> bytes{};
  WorldMaterial() {
    // The record's own address stands in for a technique set. The tests need the pointer to be
    // non-null, and this one stays valid as long as the record itself.
    const void* techniques = bytes.data();
    std::memcpy(bytes.data() + 0x0F0, &techniques, sizeof(techniques));
  }
};

// Both pointers borrow from the running fixture, which owns the objects through its unique_ptrs.
// findMaterial reads them, so they must be set before MATERIALS is installed, and lookups must end
// when TearDown removes the source.
TestMaterial* g_icon = nullptr;
WorldMaterial* g_worldIcon = nullptr;

// Every name but "world_icon" and "missing" resolves to the icon, so "objective_icon", "hud_clock"
// and the waypoint pointer's material share one record. A test that expects no draw for some other
// name therefore can't blame the lookup for it: the element code must have rejected the name
// first.
Material* findMaterial(const char* name) {
  if (std::strcmp(name, "world_icon") == 0) return reinterpret_cast<Material*>(g_worldIcon->bytes.data());
  if (std::strcmp(name, "missing") == 0) return nullptr;
  return const_cast<Material*>(g_icon->material());
}
const RMaterialSource MATERIALS{findMaterial};

// The target fields need explicit "none" values, because zero would name entity 0. The colour is
// filled because an element with alpha 0 is not drawn, and the font scale because it would
// otherwise stay 0.
HudElem elem(int32_t type, float sort = 0.0f) {
  HudElem e{};
  e.type = type;
  e.targetEntNum = HE_TARGET_NONE;
  e.targetTag = HE_TAG_NONE;
  e.fontScale = 1.0f;
  e.color[0] = e.color[1] = e.color[2] = e.color[3] = 255;
  e.sort = sort;
  // Top left of the screen, placed by "left" and "top".
  e.alignScreen = (SCRPLACE_LEFT << 4) | SCRPLACE_LEFT;
  return e;
}

// Fixture that gives each test one display, one material source and an empty snapshot for client
// 0. A test fills table(), calls draw() and compares the recorded draws, so no server or render
// thread takes part.
class HudElemTest : public ServerCommandTest {
 protected:
  void SetUp() override {
    ServerCommandTest::SetUp();
    CG_RegisterDvars();
    Dvar_RegisterInt("cl_paused", 0, 0, 2, 0);
    com_dvars.cl_paused = Dvar_FindVar("cl_paused");
    // The write goes through com_dvars.cl_paused, so the dvar has to be registered and looked up
    // first. It sets the client to unpaused.
    Dvar_SetInt(com_dvars.cl_paused, 0);
    ScrPlace_Init();
    *CL_GetDisplayConfig() = ClDisplayConfig{SCREEN_W, SCREEN_H, 4.0f / 3.0f, 1.0f};
    // The placements are computed from the display configuration, so this must follow the
    // assignment above. With 1280 x 960 a virtual unit is 2 pixels on both axes, and the expected
    // numbers in the tests below rest on that.
    ScrPlace_SetupPlacements();
    CL_InstallClientGameHandOffHooks();
    UI_InstallHudHooks();
    icon = std::make_unique<TestMaterial>(nullptr);
    worldIcon = std::make_unique<WorldMaterial>();
    g_icon = icon.get();
    g_worldIcon = worldIcon.get();
    // Installed only after g_icon and g_worldIcon are set, since findMaterial dereferences them on
    // a lookup.
    R_SetMaterialSource(&MATERIALS);
    CG_SetConfigstring(CS_HUDELEM_MATERIALS + ICON, "objective_icon");
    CG_SetConfigstring(CS_HUDELEM_MATERIALS + WORLD_ICON, "world_icon");
    CG_SetConfigstring(CS_HUDELEM_MATERIALS + CLOCK, "hud_clock");
    snap = std::make_unique<ServerSnapshot>();
    ClientGameState& g = cgs();
    // The client state only borrows the snapshot, which the fixture owns. TearDown sets this
    // pointer back to null before the snapshot is destroyed.
    g.snap = snap.get();
    // The timer and clock tests build their element times around this 10000. The frame time of 50
    // ms sets the step of the waypoint fade, so 40 updates make 2 seconds.
    g.time = 10000;
    g.frameTime = 50;
    g.refdef = ViewDefinition{};
    g.refdef.width = SCREEN_W;
    g.refdef.height = SCREEN_H;
    // The tangents 1 and 0.75 match the 4:3 display. With the eye at the origin and unit axes the
    // view looks along +x, with +y to the left and +z up. For example the point (100, -75, 0)
    // lands 0.75 * 640 = 480 pixels right of the centre, at x = 1120.
    g.refdef.tanHalfFovX = 1.0f;
    g.refdef.tanHalfFovY = 0.75f;
    g.refdef.axis[0][0] = g.refdef.axis[1][1] = g.refdef.axis[2][2] = 1.0f;
    g.predictedPlayerState.clientNum = 0;
    frame = std::make_unique<Test2DFrame>();
  }
  // Undoes SetUp while the fixture's objects still exist: the snapshot pointer, the material
  // source and the hooks are withdrawn here, and the unique_ptrs free their objects only when the
  // fixture itself is destroyed.
  void TearDown() override {
    frame.reset();
    cgs().snap = nullptr;
    R_SetMaterialSource(nullptr);
    CG_SetHudElemUiHooks(nullptr);
    CG_SetHudUiHooks(nullptr);
    CL_RemoveClientGameHandOffHooks();
    ScrPlace_Shutdown();
    *CL_GetDisplayConfig() = ClDisplayConfig{};
    ServerCommandTest::TearDown();
  }
  static ClientGameState& cgs() { return *CG_GetClientGameState(0); }
  HudElem* table() { return snap->hudElems; }
  // Clears the recorder first, so the result holds the draws of this call alone and a test may
  // draw repeatedly. The default pass 1 is the one that takes elements with neither the foreground
  // nor the low-resolution flag.
  std::vector<Test2DDraw> draw(int32_t pass = 1) {
    frame->clear();
    CG_DrawHudElems(0, pass, 1);
    return frame->draws();
  }
  // Keeps the queue order and skips pictures, so comparing the whole vector checks both the order
  // of the texts and that no further text was drawn.
  static std::vector<std::string> texts(const std::vector<Test2DDraw>& draws) {
    std::vector<std::string> out;
    for (const Test2DDraw& d : draws)
      if (d.isText()) out.push_back(d.text.text);
    return out;
  }
  static float centreX(const Test2DDraw& d) { return d.rect[0] + d.rect[2] * 0.5f; }
  static float centreY(const Test2DDraw& d) { return d.rect[1] + d.rect[3] * 0.5f; }
  static const Font* bodyFont() { return UI_GetFontHandle(nullptr, 0); }

  std::unique_ptr<ServerSnapshot> snap;
  std::unique_ptr<Test2DFrame> frame;
  std::unique_ptr<TestMaterial> icon;
  std::unique_ptr<WorldMaterial> worldIcon;
};

// ---- lists and passes -----------------------------------------------------------------

TEST_F(HudElemTest, TheTableEndsAtItsFirstFreeSlotAndDrawsInSortOrder) {
  CG_SetConfigstring(CS_HUDELEM_STRINGS + 1, "A");
  CG_SetConfigstring(CS_HUDELEM_STRINGS + 2, "B");
  CG_SetConfigstring(CS_HUDELEM_STRINGS + 3, "C");
  CG_SetConfigstring(CS_HUDELEM_STRINGS + 4, "D");
  // Slots 0 to 2 hold A, B and C with the sort values 3, 1 and 2, so ascending order gives B, C,
  // A. Slot order would give A, B, C and fail.
  const float sorts[] = {3.0f, 1.0f, 2.0f};
  for (int32_t i = 0; i < 3; ++i) {
    table()[i] = elem(HE_TYPE_TEXT, sorts[i]);
    table()[i].text = i + 1;
  }
  // Slot 3 free: slot 4 is never reached.
  table()[4] = elem(HE_TYPE_TEXT);
  // D keeps the default sort value 0 and would be drawn before B if the list went on past the free
  // slot, so its absence shows that the table was cut there.
  table()[4].text = 4;
  EXPECT_EQ(texts(draw()), (std::vector<std::string>{"B", "C", "A"}));
  const HudElem* list[MAX_HUDELEMS];
  EXPECT_EQ(CG_BuildHudElemList(table(), list), 3);
}

TEST_F(HudElemTest, EachPassTakesTheElementsItsFlagsName) {
  // inPass is indexed by the pass number: the second row, for example, expects a foreground
  // element in pass 2 and in neither of the other two.
  struct Case {
    uint32_t flags;
    bool inPass[3];
  } cases[] = {
      {0, {false, true, false}},
      {HE_FLAG_FOREGROUND, {false, false, true}},
      {HE_FLAG_LOWRES_BACKGROUND, {true, false, false}},
      // Both: pass 0 only, never pass 2.
      {HE_FLAG_FOREGROUND | HE_FLAG_LOWRES_BACKGROUND, {true, false, false}},
  };
  CG_SetConfigstring(CS_HUDELEM_STRINGS + 1, "shown");
  for (const Case& c : cases) {
    table()[0] = elem(HE_TYPE_TEXT);
    table()[0].text = 1;
    table()[0].flags = c.flags;
    for (int32_t pass = 0; pass < 3; ++pass)
      EXPECT_EQ(texts(draw(pass)).size(), c.inPass[pass] ? 1u : 0u) << "flags " << c.flags << " pass " << pass;
    EXPECT_EQ(texts(draw(7)).size(), 1u) << "another pass value draws every element";
  }
  // The player's situation.
  table()[0].flags = HE_FLAG_HIDE_WHEN_DEAD;
  cgs().predictedPlayerState.pmType = 5;
  EXPECT_TRUE(texts(draw()).empty()) << "hidden while dead";
  // Put back before the alpha check below, so that the empty result there comes from alpha 0 and
  // not from the hide-when-dead flag, which is still set.
  cgs().predictedPlayerState.pmType = 0;
  EXPECT_EQ(texts(draw()).size(), 1u);
  // Alpha 0 draws nothing.
  table()[0].color[3] = 0;
  EXPECT_TRUE(draw().empty());
}

// ---- texts ---------------------------------------------------------------------------

TEST_F(HudElemTest, ALabelMergesAroundItsValueAtThePlaceholder) {
  // A label without the placeholder gets the value appended, so "Count: " becomes "Count: 12". The
  // value 12.0 is written without decimals. Comparing against a vector of one string also requires
  // label and value to be queued as a single text.
  struct Case {
    const char* label;
    const char* want;
  } cases[] = {
      {"Enemies: &&1 left", "Enemies: 12 left"},
      {"Count: ", "Count: 12"},
      {"&&1", "12"},
  };
  for (const Case& c : cases) {
    CG_SetConfigstring(CS_HUDELEM_STRINGS + 5, c.label);
    table()[0] = elem(HE_TYPE_VALUE);
    table()[0].label = 5;
    table()[0].value = 12.0f;
    EXPECT_EQ(texts(draw()), (std::vector<std::string>{c.want})) << c.label;
  }
  // The merge works in place: the buffer brings the value in and takes the merged text out, so it
  // must have the full CG_HUDELEM_TEXT_SIZE bytes. The 400-character label fills it up to the last
  // byte, which stays the terminator.
  char value[CG_HUDELEM_TEXT_SIZE] = "x";
  CG_MergeHudElemLabel(std::string(400, 'a').c_str(), value);
  EXPECT_EQ(std::strlen(value), size_t(CG_HUDELEM_TEXT_SIZE - 1)) << "a long label is cut, never overrun";
}

TEST_F(HudElemTest, LabelsAndTextsOutsideTheLocalizedStringsGiveNoText) {
  CG_SetConfigstring(CS_HUDELEM_STRINGS + CG_HUDELEM_STRING_LAST, "last");
  // CG_HUDELEM_STRING_LAST is itself a valid index, as the end of this test shows, so the first
  // rejected one is the next. Zero means that no string is set.
  for (const int32_t label : {CG_HUDELEM_STRING_LAST + 1, -1, 0}) {
    table()[0] = elem(HE_TYPE_TEXT);
    table()[0].label = label;
    EXPECT_TRUE(texts(draw()).empty()) << "label " << label;
    // The label is cleared so that the second check depends on the text index alone.
    table()[0].label = 0;
    table()[0].text = label;
    EXPECT_TRUE(texts(draw()).empty()) << "text " << label;
  }
  table()[0].text = CG_HUDELEM_STRING_LAST;
  EXPECT_EQ(texts(draw()), (std::vector<std::string>{"last"}));
}

TEST_F(HudElemTest, TimersCountToTheirEndAndStopAtZero) {
  // Equal to the client time set in SetUp, so the direct calls and the drawn element at the end of
  // the test use the same clock.
  const int32_t now = 10000;
  // Countdowns round up, so 200 ms left reads "0:01" and 50 ms left reads "0:00.1", and zero
  // appears only at the end. Upward timers cut instead: 61250 ms elapsed reads "1:01.2". Hours
  // appear once there are any: 3725000 ms is 1 h, 2 min and 5 s. For a static timer the time field
  // is the shown duration itself, not a moment on the clock.
  struct Case {
    int32_t type;
    int32_t time;
    const char* want;
  } cases[] = {
      {HE_TYPE_TIMER_DOWN, now + 200, "0:01"},
      {HE_TYPE_TENTHS_TIMER_DOWN, now + 50, "0:00.1"},
      {HE_TYPE_TIMER_DOWN, now - 5000, "0:00"},
      {HE_TYPE_TENTHS_TIMER_DOWN, now - 5000, "0:00.0"},
      {HE_TYPE_TIMER_DOWN, now + 65000, "1:05"},
      {HE_TYPE_TIMER_UP, now - 3725000, "1:02:05"},
      {HE_TYPE_TENTHS_TIMER_UP, now - 61250, "1:01.2"},
      {HE_TYPE_TIMER_STATIC, 7000, "0:07"},
      {HE_TYPE_TENTHS_TIMER_STATIC, 3600000 + 500, "1:00:00.5"},
  };
  for (const Case& c : cases) {
    HudElem e = elem(c.type);
    e.time = c.time;
    char text[64];
    CG_HudElemTimerText(&e, now, text, sizeof(text));
    EXPECT_STREQ(text, c.want) << "kind " << c.type << " time " << c.time;
  }
  // The same element through the draw path, to show that it feeds the client's time to the
  // formatter.
  table()[0] = elem(HE_TYPE_TIMER_DOWN);
  table()[0].time = now + 200;
  EXPECT_EQ(texts(draw()), (std::vector<std::string>{"0:01"}));
}

TEST_F(HudElemTest, AClockOfDurationZeroTurnsOncePerMinute) {
  HudElem e = elem(HE_TYPE_CLOCK_UP);
  // With a start of 0, now is the elapsed time. The angle is the elapsed part of the current turn
  // times 360 degrees: 1750 ms at a duration of 1000 leaves 750, which gives 270. A duration of 0
  // counts as 60000, so 15000 ms gives 90 and 60000 ms wraps round to 0.
  e.time = 0;
  struct Case {
    int32_t duration;
    int32_t now;
    float angle;
  } cases[] = {{0, 15000, 90.0f}, {0, 60000, 0.0f}, {0, 90000, 180.0f}, {1000, 250, 90.0f}, {1000, 1750, 270.0f}};
  for (const Case& c : cases) {
    e.duration = c.duration;
    EXPECT_NEAR(CG_HudElemClockAngle(&e, c.now), c.angle, 0.01f) << c.duration << " " << c.now;
  }
  // Drawn: the face and its needle, turned.
  table()[0] = elem(HE_TYPE_CLOCK_UP);
  table()[0].materialIndex = CLOCK;
  table()[0].time = cgs().time - 15000;
  table()[0].width = table()[0].height = 20;
  const std::vector<Test2DDraw> draws = draw();
  // The order matters: the face is queued first so that the needle lies on top of it.
  ASSERT_EQ(draws.size(), 2u);
  EXPECT_EQ(draws[0].type, RC_STRETCH_PIC);
  EXPECT_EQ(draws[1].type, RC_STRETCH_PIC_ROTATE);
  EXPECT_NEAR(draws[1].angle, 90.0f, 0.01f);
}

TEST_F(HudElemTest, AMaterialOfWidthZeroTakesTheLineHeight) {
  table()[0] = elem(HE_TYPE_MATERIAL);
  table()[0].materialIndex = ICON;
  table()[0].width = 0;
  table()[0].height = 10;
  const std::vector<Test2DDraw> draws = draw();
  ASSERT_EQ(draws.size(), 1u);
  CgHudElemLayout layout;
  // The layout is asked for the same element, so the expected width follows the font in use. The
  // line height is already in screen pixels and is not scaled again, unlike the height, which goes
  // from 10 units to 20 pixels.
  ASSERT_TRUE(CG_LayoutHudElem(0, &table()[0], 1, &layout));
  EXPECT_GT(layout.lineHeight, 0.0f);
  EXPECT_FLOAT_EQ(draws[0].rect[2], layout.lineHeight);
  EXPECT_FLOAT_EQ(draws[0].rect[3], 20.0f) << "10 virtual units on a screen scaled by 2";
  // A material index outside the table, or a name too long, draws nothing.
  for (const int32_t index : {0, 128, -3}) {
    table()[0].materialIndex = index;
    EXPECT_TRUE(draw().empty()) << index;
  }
  // findMaterial would return the icon for this 64-character name, so the empty draw below comes
  // from the name's length.
  CG_SetConfigstring(CS_HUDELEM_MATERIALS + 9, std::string(64, 'm').c_str());
  table()[0].materialIndex = 9;
  EXPECT_TRUE(draw().empty());
  // A material no zone holds: nothing, for a material, a clock or a waypoint.
  CG_SetConfigstring(CS_HUDELEM_MATERIALS + 10, "missing");
  for (const int32_t kind : {HE_TYPE_MATERIAL, HE_TYPE_CLOCK_UP, HE_TYPE_WAYPOINT}) {
    table()[0] = elem(kind);
    table()[0].materialIndex = 10;
    // Behind the player: a waypoint would be pinned with its pointer.
    table()[0].x = -100.0f;
    table()[0].flags = kind == HE_TYPE_WAYPOINT ? HE_FLAG_WAYPOINT_PIN_TO_EDGE : 0;
    EXPECT_TRUE(draw().empty()) << kind;
  }
}

TEST_F(HudElemTest, TheButtonPromptFontFollowsTheGamepad) {
  // The installed hooks are kept and put back at the end of the test. The copy changes only the
  // gamepad query, so the other hooks keep working meanwhile.
  const CgHudElemShellHooks installed = CG_GetHudElemShellHooks();
  // Static, so that the lambda below can read it without a capture. Changing it switches the
  // answer of the hook already installed.
  static bool pad = false;
  CgHudElemShellHooks hooks = installed;
  hooks.gamepadEnabled = [](int32_t) { return pad; };
  CG_SetHudElemShellHooks(&hooks);
  pad = true;
  CgHudElemFont f = CG_GetHudElemFont(0, CG_HUDELEM_FONT_BUTTONPROMPT);
  EXPECT_FLOAT_EQ(f.scale, 0.5f);
  EXPECT_EQ(f.style, 6);
  pad = false;
  f = CG_GetHudElemFont(0, CG_HUDELEM_FONT_BUTTONPROMPT);
  EXPECT_FLOAT_EQ(f.scale, 0.25f);
  EXPECT_EQ(f.style, 2);
  // Fonts outside the list fall back.
  for (const int32_t index : {9, -1, 1000}) {
    // Index 9 is just past the list, while -1 and 1000 test both directions. All three get scale
    // 0.25 with style 0, which differs from the button prompt's style 2 at the same scale.
    f = CG_GetHudElemFont(0, index);
    EXPECT_FLOAT_EQ(f.scale, 0.25f);
    EXPECT_EQ(f.style, 0);
  }
  CG_SetHudElemShellHooks(&installed);
}

TEST_F(HudElemTest, KindsOutsideTheTableDrawNothing) {
  CG_SetConfigstring(CS_HUDELEM_STRINGS + 1, "text");
  // 14 and 17 are screen-effect kinds, which fill a record instead of queuing 2D draws. 18, 99 and
  // -4 are no kinds at all. The label is valid, so a kind wrongly treated as text would show up
  // here.
  for (const int32_t kind : {14, 17, 18, 99, -4}) {
    table()[0] = elem(kind);
    table()[0].label = 1;
    EXPECT_TRUE(draw().empty()) << kind;
  }
}

// ---- world elements ----------------------------------------------------------------

TEST_F(HudElemTest, AWorldElementOnAnEntityStandsZLinesAboveItsPoint) {
  ClientEntity* cent = CG_GetEntity(5);
  ASSERT_NE(cent, nullptr);
  cent->inUse = 1;
  cent->currentState.eType = 2;
  // 100 units straight ahead of the eye, so the point projects to the middle of the screen.
  cent->lerpOrigin[0] = 100.0f;
  CG_SetConfigstring(CS_HUDELEM_STRINGS + 1, "tag");
  table()[0] = elem(HE_TYPE_TEXT);
  table()[0].text = 1;
  table()[0].flags = HE_FLAG_POSITION_IN_WORLD;
  table()[0].targetEntNum = 5;
  std::vector<Test2DDraw> at = draw();
  ASSERT_EQ(at.size(), 1u);
  // On an entity without a tag, z counts text lines and x counts pixels. Screen y grows downwards,
  // so z = -2 lifts the text by two lines. The 7 in x moves it by 7 pixels, not 14: the
  // placement's scale does not apply.
  table()[0].z = -2.0f;
  table()[0].x = 7.0f;
  std::vector<Test2DDraw> above = draw();
  ASSERT_EQ(above.size(), 1u);
  CgHudElemLayout layout;
  ASSERT_TRUE(CG_LayoutHudElem(0, &table()[0], 1, &layout));
  const float line = float(layout.font->pixelHeight) * R_NormalizedTextScale(layout.font, layout.textScale);
  EXPECT_NEAR(above[0].text.y - at[0].text.y, -2.0f * line, 0.01f);
  EXPECT_NEAR(above[0].text.x - at[0].text.x, 7.0f, 0.01f);
  // Behind the eye: nothing.
  cent->lerpOrigin[0] = -100.0f;
  EXPECT_TRUE(draw().empty());
  // Entities live in the client's shared array and not in the fixture, so the slot is released by
  // hand.
  cent->inUse = 0;
}

TEST_F(HudElemTest, TargetsOutsideTheEntitiesPlaceNothing) {
  table()[0] = elem(HE_TYPE_MATERIAL);
  table()[0].materialIndex = ICON;
  table()[0].flags = HE_FLAG_POSITION_IN_WORLD;
  // The field is a signed 16-bit number, and all four values fit it, so the cast changes none of
  // them. Each must be rejected before it is used to index the entities.
  for (const int32_t target : {4000, -5, 3998, 32767}) {
    table()[0].targetEntNum = int16_t(target);
    float point[3];
    EXPECT_FALSE(CG_HudElemWorldPosition(0, &table()[0], 1, point)) << target;
    EXPECT_TRUE(draw().empty()) << target;
  }
  // None: the element's own world point.
  table()[0].targetEntNum = HE_TARGET_NONE;
  table()[0].x = 100.0f;
  EXPECT_EQ(draw().size(), 1u);
  // A tag asks for a model the entity does not have: nothing.
  ClientEntity* cent = CG_GetEntity(6);
  cent->inUse = 1;
  // Entity 6 is in use, so the target itself is accepted and the failure below comes from the tag,
  // which has no model to be looked up in.
  table()[0].targetEntNum = 6;
  table()[0].targetTag = 3;
  float point[3];
  EXPECT_FALSE(CG_HudElemWorldPosition(0, &table()[0], 1, point));
  cent->inUse = 0;
}

// ---- waypoints ---------------------------------------------------------------------

class WaypointTest : public HudElemTest {
 protected:
  // A waypoint of the icon material at a world point, pinned to the edge.
  void waypoint(float x, float y, float z, uint32_t flags) {
    // The target stays "none", so x, y and z are the waypoint's own world point. The pin flag is
    // always added, and callers pass only the flags that vary.
    table()[0] = elem(HE_TYPE_WAYPOINT);
    table()[0].materialIndex = ICON;
    table()[0].x = x, table()[0].y = y, table()[0].z = z;
    table()[0].flags = HE_FLAG_WAYPOINT_PIN_TO_EDGE | flags;
  }
};

TEST_F(WaypointTest, APointBehindThePlayerIsPinnedToTheBottomWithItsPointerTurnedTowardsIt) {
  waypoint(-100.0f, 0.0f, 0.0f, 0);
  const std::vector<Test2DDraw> draws = draw();
  ASSERT_EQ(draws.size(), 2u) << "the pointer, then the icon";
  // The pointer is queued before the icon, and the tests below rely on this order when they index
  // the draws or take the last one.
  const Test2DDraw& pointer = draws[0];
  const Test2DDraw& icon = draws[1];
  // Pads: 15 units + half the pointer's height + its distance, all x 2.
  const float bottom = SCREEN_H - (2.0f * 15.0f + 12.0f + 60.0f);
  // The icon's centre belongs at y = 960 - 102 = 858 and the pointer's at 918. Half the pointer's
  // height is 12, so its lower edge is at 930, exactly the 15-unit padding (30 pixels) above the
  // screen's bottom.
  EXPECT_NEAR(centreX(icon), SCREEN_W / 2.0f, 0.01f);
  EXPECT_NEAR(centreY(icon), bottom, 0.01f);
  EXPECT_NEAR(centreY(pointer), bottom + 60.0f, 0.01f) << "the pointer lies towards the point";
  EXPECT_NEAR(pointer.angle, 180.0f, 0.01f) << "turned down";
  EXPECT_FLOAT_EQ(pointer.rect[2], 50.0f);
  EXPECT_FLOAT_EQ(pointer.rect[3], 24.0f);
  // Rotate at edge: the icon turns and no pointer is drawn.
  waypoint(-100.0f, 0.0f, 0.0f, HE_FLAG_WAYPOINT_ROTATE);
  const std::vector<Test2DDraw> turned = draw();
  ASSERT_EQ(turned.size(), 1u);
  EXPECT_NEAR(turned[0].angle, 0.0f, 0.01f) << "180 + 180";
}

TEST_F(WaypointTest, APointFarToTheUpperLeftSitsOnTheCornerArc) {
  waypoint(100.0f, 1000.0f, 1000.0f, 0);
  const std::vector<Test2DDraw> draws = draw();
  ASSERT_EQ(draws.size(), 2u);
  // The border lies 30 + 12 + 60 = 102 pixels in from each side, and the corner radius of 105
  // units is 210 pixels. The arc's centre is therefore at (312, 312), and the icon must be 210
  // pixels from it.
  const float rr = 2.0f * 105.0f;
  const float cornerX = 2.0f * 15.0f + 72.0f + rr;
  const float cornerY = 2.0f * 15.0f + 72.0f + rr;
  const float d = std::hypot(centreX(draws[1]) - cornerX, centreY(draws[1]) - cornerY);
  EXPECT_NEAR(d, rr, 0.05f);
  // The distance alone would hold for the whole circle. These two checks limit the icon to the
  // quarter that faces the screen's corner.
  EXPECT_LT(centreX(draws[1]), cornerX);
  EXPECT_LT(centreY(draws[1]), cornerY);
}

TEST_F(WaypointTest, TheCircleEdgeKeepsTheIconOnACircleAroundTheCentre) {
  // The radius is 240 pixels, and all three points project farther out than that. The second lands
  // 300 pixels right and 300 up, which is on screen and inside the rectangular border, so only the
  // circle rule can move it.
  const float radius = 2.0f * 120.0f;
  // Right, up-right and down-left of the view.
  const float points[][3] = {{100.0f, -200.0f, 0.0f}, {100.0f, -46.875f, 46.875f}, {100.0f, 60.0f, -90.0f}};
  for (const auto& p : points) {
    waypoint(p[0], p[1], p[2], HE_FLAG_WAYPOINT_CIRCLE_EDGE);
    const std::vector<Test2DDraw> draws = draw();
    ASSERT_FALSE(draws.empty());
    const Test2DDraw& icon = draws.back();
    EXPECT_NEAR(std::hypot(centreX(icon) - SCREEN_W / 2.0f, centreY(icon) - SCREEN_H / 2.0f), radius, 0.05f)
        << p[1] << " " << p[2];
  }
}

TEST_F(WaypointTest, AnIconOnScreenOrOnTheBorderDrawsNoPointer) {
  // In front and on screen.
  waypoint(100.0f, 0.0f, 10.0f, 0);
  // The point projects 64 pixels above the centre, well inside the border, so the icon is not
  // moved and is the only draw.
  EXPECT_EQ(draw().size(), 1u);
  // Only off-screen: nothing while on screen.
  waypoint(100.0f, 0.0f, 10.0f, HE_FLAG_WAYPOINT_ONLY_OFFSCREEN);
  EXPECT_TRUE(draw().empty());
  // Exactly on the right border: not moved, no pointer. A right pad of 44
  // puts the border 160 pixels in, where a point 0.75 of the half-width
  // to the right projects exactly.
  Dvar_SetFloat(cg_waypointDvars.waypointOffscreenPadRight, 44.0f);
  // With the padding of 44 units the right border is 88 + 12 + 60 = 160 pixels in, at x = 1120.
  // The clamp changes the point in place and returns whether it moved it, and a point exactly on
  // the border counts as inside.
  float point[2] = {SCREEN_W - 160.0f, SCREEN_H / 2.0f};
  float dir[2] = {0, 0};
  float dist = -1.0f;
  EXPECT_FALSE(CG_WaypointClampToEdge(0, point, 102.0f, 160.0f, 102.0f, 102.0f, 105.0f, dir, &dist));
  EXPECT_FLOAT_EQ(point[0], SCREEN_W - 160.0f);
  // The draw record is filled by hand, which allows points to be placed exactly. The pointer's
  // height 12 and distance 30 must stay as they are, because the border at 160 pixels is computed
  // from them.
  WaypointDrawInfo info{};
  const float world[3] = {100.0f, -75.0f, 0.0f};
  const float white[4] = {1, 1, 1, 1};
  info.worldPoint = world;
  info.icon = g_icon->material();
  info.color = white;
  info.pointerMaterial = g_icon->material();
  info.pointerWidth = 25.0f;
  info.pointerHeight = 12.0f;
  info.pointerDistance = 30.0f;
  info.pinToEdge = 1;
  frame->clear();
  CG_DrawWaypoint(0, &info);
  EXPECT_EQ(frame->draws().size(), 1u) << "the icon alone";
  // A little farther: pinned, with its pointer.
  const float beyond[3] = {100.0f, -80.0f, 0.0f};
  info.worldPoint = beyond;
  frame->clear();
  CG_DrawWaypoint(0, &info);
  EXPECT_EQ(frame->draws().size(), 2u);
  // Dvars outlive the test, and the expected positions in the other waypoint tests assume a
  // padding of 15.
  Dvar_SetFloat(cg_waypointDvars.waypointOffscreenPadRight, 15.0f);
}

TEST_F(WaypointTest, TheCentreFadeLowersAlphaNearTheCentreOnly) {
  Dvar_SetFloat(cg_waypointDvars.waypointScreenCenterFadeRadius, 0.0f);
  const ScreenPlacement* placement = ScrPlace_GetFullScreenPlacement();
  const float centre[2] = {SCREEN_W / 2.0f, SCREEN_H / 2.0f};
  // A radius of 0 switches the fade off, so even the exact centre keeps full alpha.
  EXPECT_FLOAT_EQ(CG_WaypointCenterFade(0, placement, centre), 1.0f);
  Dvar_SetFloat(cg_waypointDvars.waypointScreenCenterFadeRadius, 100.0f);
  EXPECT_FLOAT_EQ(CG_WaypointCenterFade(0, placement, centre), 0.2f) << "hip fire";
  // The radius counts in pixels: 100 pixels out already gives full alpha, although a unit is 2
  // pixels here. Halfway out the expected 0.25 equals 50/100 squared, a little above the 0.2 at
  // the centre.
  const float half[2] = {centre[0] + 50.0f, centre[1]};
  EXPECT_FLOAT_EQ(CG_WaypointCenterFade(0, placement, half), 0.25f);
  const float outside[2] = {centre[0] + 100.0f, centre[1]};
  EXPECT_FLOAT_EQ(CG_WaypointCenterFade(0, placement, outside), 1.0f);
  cgs().predictedPlayerState.adsFraction = 1.0f;
  EXPECT_FLOAT_EQ(CG_WaypointCenterFade(0, placement, centre), 0.0f) << "aiming down the sights";
  Dvar_SetFloat(cg_waypointDvars.waypointScreenCenterFadeRadius, 0.0f);
}

TEST_F(WaypointTest, TheDistanceScaleShrinksBetweenItsRange) {
  // The scale is 1 up to 1000 units and falls linearly to 0.8 at 3000. At 2000, halfway through
  // the range, it is 1 - 0.2 * 0.5 = 0.9, and beyond 3000 it stays at 0.8.
  const float points[][2] = {{500.0f, 1.0f}, {1000.0f, 1.0f}, {2000.0f, 0.9f}, {3000.0f, 0.8f}, {9000.0f, 0.8f}};
  for (const auto& p : points) {
    const float world[3] = {p[0], 0.0f, 0.0f};
    EXPECT_NEAR(CG_WaypointDistanceScale(0, world), p[1], 1e-5f) << p[0];
  }
}

TEST_F(WaypointTest, TheFadeMachineHidesAMarkerLeftOnScreenAndShowsItAgainOffScreen) {
  WaypointDrawInfo info{};
  info.hideWhileOnScreen = 1;
  info.distance = 10.0f;
  const float on[2] = {SCREEN_W / 2.0f, SCREEN_H / 2.0f};
  const float off[2] = {-50.0f, SCREEN_H / 2.0f};
  // 50 ms frames.
  auto run = [&](int32_t frames, const float* p) {
    float alpha = 0.0f;
    for (int32_t i = 0; i < frames; ++i) alpha = CG_WaypointFadeUpdate(0, &info, p);
    return alpha;
  };
  // 39 updates make 1950 ms, one short of the 2 seconds after which the marker starts to fade. The
  // single update that follows reaches the limit.
  EXPECT_FLOAT_EQ(run(39, on), 1.0f);
  EXPECT_EQ(info.fadeState, WAYPOINT_FADE_SHOWN);
  run(1, on);
  EXPECT_EQ(info.fadeState, WAYPOINT_FADE_OUT) << "after 2 s on screen";
  // Five updates are 250 ms, half of the 0.5 s fade. The curve is 1 - sin(t * pi / 2), so the
  // alpha is about 0.29 here and not 0.5.
  EXPECT_NEAR(run(5, on), 1.0f - std::sin(0.5f * float(M_PI) / 2.0f), 1e-5f);
  run(5, on);
  EXPECT_EQ(info.fadeState, WAYPOINT_FADE_HIDDEN) << "after 0.5 s";
  EXPECT_FLOAT_EQ(run(100, on), 0.0f) << "held while on screen";
  EXPECT_EQ(info.fadeState, WAYPOINT_FADE_HIDDEN);
  run(40, off);
  EXPECT_EQ(info.fadeState, WAYPOINT_FADE_IN) << "after 2 s off screen";
  run(20, off);
  EXPECT_EQ(info.fadeState, WAYPOINT_FADE_SHOWN) << "after 1 s";
  // Farther than "objectiveFadeTooFar": always shown.
  info.distance = 100.0f;
  EXPECT_FLOAT_EQ(run(200, on), 1.0f);
  EXPECT_EQ(info.fadeState, WAYPOINT_FADE_SHOWN);
  // Even a marker that is too far away to be hidden does not jump back to full alpha: from the
  // hidden state the first update only starts the fade-in.
  info.fadeState = WAYPOINT_FADE_HIDDEN;
  run(1, on);
  EXPECT_EQ(info.fadeState, WAYPOINT_FADE_IN);
}

TEST_F(WaypointTest, WorldWaypointsBecomeSpritesOfMaterialsWithTechniques) {
  // The world flag: no 2D draw; a sprite only for a material with techniques.
  waypoint(100.0f, 0.0f, 0.0f, HE_FLAG_WAYPOINT_IN_WORLD);
  table()[0].height = 10;
  EXPECT_TRUE(draw().empty());
  FX_StandInClearHudSprites();
  CG_AddHudElemSprites(0);
  EXPECT_EQ(FX_StandInHudSpriteCount(), 0) << "a 2D-only material";
  table()[0].materialIndex = WORLD_ICON;
  CG_AddHudElemSprites(0);
  EXPECT_EQ(FX_StandInHudSpriteCount(), 1);
  table()[0].height = 0;
  CG_AddHudElemSprites(0);
  EXPECT_EQ(FX_StandInHudSpriteCount(), 1) << "size 0";
  FX_StandInClearHudSprites();
  // A material with techniques is not drawn in 2D.
  waypoint(100.0f, 0.0f, 0.0f, 0);
  table()[0].materialIndex = WORLD_ICON;
  EXPECT_TRUE(draw().empty());
}

TEST_F(WaypointTest, TheHudOfThe3DPassQueuesTheWorldWaypointsAsSprites) {
  waypoint(100.0f, 0.0f, 0.0f, HE_FLAG_WAYPOINT_IN_WORLD);
  table()[0].height = 10;
  table()[0].materialIndex = WORLD_ICON;
  FX_StandInClearHudSprites();
  // Goes through the entry point of the whole 3D pass instead of calling CG_AddHudElemSprites
  // directly, so this fails if the pass no longer queues the sprites.
  CG_DrawHudIn3DPass(0);
  EXPECT_EQ(FX_StandInHudSpriteCount(), 1);
  FX_StandInClearHudSprites();
}

// ---- screen effects ------------------------------------------------------------------

TEST_F(HudElemTest, TheScreenEffectKindsFillTheRecordUpToTheirLimits) {
  // More elements are made than the record has room for, six of kind 14 and seven of kind 15. All
  // sixteen slots are filled without a gap, because the first free one would end the table.
  for (int32_t i = 0; i < 6; ++i) {
    table()[i] = elem(HE_TYPE_SCREEN_FX_14, float(i));
    table()[i].value = float(i);
    table()[i].time = int32_t(snap->serverTime) + 100;
  }
  for (int32_t i = 6; i < 13; ++i) table()[i] = elem(HE_TYPE_SCREEN_FX_15, float(i));
  table()[13] = elem(HE_TYPE_SCREEN_FX_16, 20.0f);
  table()[13].color[3] = 0;
  table()[14] = elem(HE_TYPE_SCREEN_FX_16, 21.0f);
  table()[15] = elem(HE_TYPE_SCREEN_FX_17, 22.0f);
  table()[15].x = 2.0f;
  table()[15].color[0] = 192;
  for (int32_t kind = 14; kind <= 17; ++kind) CG_DrawHudElemsOfKind(0, kind);
  const CgHudEffectRecord* r = CG_GetHudEffectRecord();
  EXPECT_EQ(r->fx14Count, CG_HUD_FX14_MAX);
  EXPECT_FLOAT_EQ(r->fx14[3].value, 3.0f) << "in sort order";
  // The record keeps the element's time relative to the snapshot's server time, not the absolute
  // time.
  EXPECT_EQ(r->fx14[0].timeOffset, 100);
  EXPECT_EQ(r->fx15Count, CG_HUD_FX15_MAX);
  EXPECT_EQ(r->fx16Set, 0) << "the first kind-16 element alone counts, and its alpha is 0";
  EXPECT_EQ(r->fx17Set, 1);
  // The byte 192 is taken as an offset from the neutral 128 and scaled to 64 / 128 = 0.5, and x =
  // 2 doubles it to 1.
  EXPECT_FLOAT_EQ(r->fx17ColorOffset[0], (192.0f - 128.0f) * 2.0f * 0.0078125f);
  // Each call starts its kind over.
  table()[0].type = HE_TYPE_FREE;
  // Only slot 0 was freed, but that ends the whole table, so the kind-14 elements in slots 1 to 5
  // are no longer reached. The count must drop to 0 and not keep the earlier result.
  CG_DrawHudElemsOfKind(0, 14);
  EXPECT_EQ(r->fx14Count, 0);
}

TEST_F(HudElemTest, TheScreenEffectKindsRecordIntoTheClientsHudEffectState) {
  HudFxState* state = CG_GetHudFxRecord(0);
  ASSERT_NE(state, nullptr);
  *state = HudFxState{};
  // The effect state has its own clock. An element due 100 ms after the snapshot's server time
  // must start at 5100 on it, whatever the server time is.
  state->time = 5000;
  const int32_t serverTime = int32_t(snap->serverTime);
  for (int32_t i = 0; i < 2; ++i) {
    table()[i] = elem(HE_TYPE_SCREEN_FX_14, float(i));
    // For a ping the element's width becomes the radius, its height the fade distance and its
    // value the period. The two radii 300 and 301 tell the pings apart.
    table()[i].width = 300 + i;
    table()[i].height = 50;
    table()[i].value = 2.0f;
    table()[i].time = serverTime + 100 * (i + 1);
  }
  table()[2] = elem(HE_TYPE_SCREEN_FX_15, 2.0f);
  table()[2].value = 1.5f;
  table()[2].time = serverTime + 50;
  table()[3] = elem(HE_TYPE_SCREEN_FX_16, 3.0f);
  table()[3].value = 0.5f;
  table()[4] = elem(HE_TYPE_SCREEN_FX_17, 4.0f);
  table()[4].x = 1.0f;
  table()[4].y = 7.0f;
  table()[4].value = 3.0f;
  table()[4].width = 11;
  table()[4].height = 13;
  // Runs the four kinds once, as one frame does. Within this test the name hides the fixture's
  // recorder of the same name.
  auto frame = [] {
    for (int32_t kind = 14; kind <= 17; ++kind) CG_DrawHudElemsOfKind(0, kind);
  };
  frame();
  frame();  // the same elements again: no second ping or highlight
  ASSERT_EQ(state->pingCount, 2u);
  for (uint32_t i = 0; i < 2; ++i) {
    EXPECT_FLOAT_EQ(state->pings[i].radius, 300.0f + float(i));
    EXPECT_FLOAT_EQ(state->pings[i].fadeDistance, 50.0f);
    EXPECT_FLOAT_EQ(state->pings[i].period, 2.0f);
    EXPECT_EQ(state->pings[i].startTime, 5000u + 100u * (i + 1)) << "delayed to the element's time";
    // Ping colours keep the 0 to 255 range of the element, while the breach colour checked below
    // is normalised to 1.
    EXPECT_FLOAT_EQ(state->pings[i].color[0], 255.0f);
  }
  ASSERT_EQ(state->highlightCount, 1u);
  EXPECT_FLOAT_EQ(state->highlights[0].duration, 1.5f);
  EXPECT_EQ(state->highlights[0].startTime, 5050u);
  EXPECT_EQ(state->sonarOn, 1);
  // The element's value 0.5 scales the colour byte: 0.5 * 255 = 127.5.
  EXPECT_FLOAT_EQ(state->sonarParms[0], 127.5f);
  EXPECT_EQ(state->breachOn, 1);
  float y = 0.0f, x = 0.0f;
  // The breach parameters are integer words, of which 0 and 2 carry the bits of a float. They are
  // copied out bytewise, since a plain conversion would turn the bit pattern into a large number.
  std::memcpy(&y, &state->breachParms[0], sizeof(y));
  std::memcpy(&x, &state->breachParms[2], sizeof(x));
  EXPECT_FLOAT_EQ(y, 7.0f);
  EXPECT_EQ(state->breachParms[1], 11u);
  EXPECT_FLOAT_EQ(x, 3.0f);
  EXPECT_EQ(state->breachParms[3], 13u);
  EXPECT_FLOAT_EQ(state->breachColor[3], 1.0f);

  // The elements go: the highlights, sonar and breach with them; pings are
  // events and run their course.
  for (int32_t i = 2; i <= 4; ++i) table()[i].type = HE_TYPE_FREE;
  // Slots 0 and 1 still hold the ping elements, so the table is not empty. They have been recorded
  // already and must not be added again.
  frame();
  EXPECT_EQ(state->highlightCount, 0u);
  EXPECT_EQ(state->sonarOn, 0);
  EXPECT_EQ(state->breachOn, 0);
  EXPECT_EQ(state->pingCount, 2u);
  // What another recorder set stays.
  R_SetHudFxSonar(state, 1.0f, 2.0f, 3.0f);
  // The table holds no sonar element now, and the previous frame switched off the one it had
  // recorded itself. A frame may only undo what an element set, so the sonar set directly above
  // stays on.
  frame();
  EXPECT_EQ(state->sonarOn, 1);
  *state = HudFxState{};
}

}  // namespace
