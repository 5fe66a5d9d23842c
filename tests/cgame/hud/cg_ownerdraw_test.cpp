// Owner-drawn HUD items: the entry's gate and table, the configstring
// material names, the cursor hint's fade and key names, the simple key
// hints, the invalid-command and stance hints, the death quote, the
// ammunition counter, the health bar and pulse, the action slots and the
// low-ammunition warning, each read back from the 2D commands they queue.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "../cg_servercmds_fixture.h"
#include "bgame/bg_ammo.h"
#include "bgame/bg_player_state.h"
#include "bgame/bg_weapon_fields.h"
#include "cgame/cg_dvars.h"
#include "cgame/cg_hudstate.h"
#include "cgame/cg_menus.h"
#include "cgame/cg_start.h"
#include "cgame/hud/cg_hud.h"
#include "cgame/hud/cg_ownerdraw.h"
#include "core/calllog.h"
#include "core/dvars/dvar.h"
#include "renderer/device/r_2d.h"
#include "renderer/device/r_font.h"
#include "renderer/r_standin.h"
#include "support/bgame/weapon_def_builder.h"
#include "support/renderer/test_2d_frame.h"
#include "support/renderer/test_material.h"

namespace {

// Index 0 is the none weapon, for which the clip total below is 0 and no invalid-command hint is
// drawn, so the test weapon takes the first index after it.
constexpr uint32_t RIFLE = 1;
// Tested against otherFlags of the player state. With it set, item numbers 99 and 102 still pass
// the gate, while 5 draws nothing and 98 is refused.
constexpr uint32_t PS3_HUD_HIDDEN = 0x20000;

// Kept at namespace scope because the hook lambdas below capture nothing and can reach no fixture
// member. SetUp empties it and sets the health back to 100, so no test inherits another's values.
std::map<std::string, std::string> g_keys;  // command -> key
int32_t g_health = 100;
// Every named material the HUD registers is this one.
TestMaterial g_named{nullptr};
// An empty name yields null, as for a material that does not exist; any other name yields the one
// shared object, so a test can compare a drawn material with g_named. The const_cast is there
// because the lookup hands out a mutable pointer.
Material* namedMaterial(const char* name) { return name[0] ? const_cast<Material*>(g_named.material()) : nullptr; }

// Stands in for the shell's key bindings. An unbound command returns false and leaves the output
// buffer untouched, so the fallback text "KEY_USE" seen in the tests comes from the HUD code and
// not from here.
const CgOwnerDrawShellHooks KEYS = {
    .keyBindingText =
        [](int32_t, const char* command, char* out, int32_t size) {
          auto it = g_keys.find(command);
          if (it == g_keys.end()) return false;
          std::snprintf(out, size_t(size), "%s", it->second.c_str());
          return true;
        },
    .commandBound = [](int32_t, const char* command) { return g_keys.count(command) != 0; },
};
// The maximum is fixed at 100, so g_health reads directly as a percentage: 30 is 30 percent of the
// bar.
const CgHudHooks HEALTH = {[](int32_t, int32_t* h, int32_t* m) {
  *h = g_health;
  *m = 100;
}};

// Holds its own copy of the text and colour bytes, so a result taken before frame->clear() can
// still be compared after it.
struct TextDraw {
  std::string text;
  float x;
  uint8_t color[4];
};

// Drives single owner-drawn items against a predicted player state that the test edits directly,
// then reads back what was queued. The usual cycle is to set state and time, call draw() with an
// item number, inspect texts() or pictures(), and clear the frame before the next case, since
// queued draws add up until then.
class OwnerDrawTest : public ServerCommandTest {
 protected:
  // The base set-up runs first and the dvars are registered before they are looked up by name. The
  // call log is cleared and enabled last, so that calls made while setting up do not count in a
  // test that expects an empty log.
  void SetUp() override {
    ServerCommandTest::SetUp();
    CG_RegisterDvars();
    // All three have to be on for the items to show; cg_drawpaused, for example, forces the status
    // fade alpha to 0 when it is off.
    for (const char* name : {"cg_drawHUD", "hud_drawHUD", "cg_drawpaused"}) Dvar_SetBool(Dvar_FindVar(name), true);
    CG_ResetHudFrameState(0);
    CG_ResetOwnerDraws(0);
    CG_ResetMenuState(0);
    CG_SetOwnerDrawShellHooks(&KEYS);
    CG_SetHudHooks(&HEALTH);
    R_StandInSetMaterialLookup(namedMaterial);
    g_keys.clear();
    g_health = 100;
    glyphs.fill(Glyph{});
    // A fixed advance makes text widths predictable: at scale 1 a string of five characters
    // measures 5 * 8 = 40 units, just the width of the rectangle that draw() uses.
    for (Glyph& g : glyphs) g.dx = 8;
    // The font points into the fixture's glyph array and does not own it, so both have to live
    // equally long.
    font = Font{"test_font", 16, int32_t(glyphs.size()), nullptr, nullptr, glyphs.data()};
    frame = std::make_unique<Test2DFrame>();
    // The timed cases count from this moment: a case "after 350" sets the clock to 10350. Starting
    // well above zero also leaves room for stamps in the past, such as a death at 9000.
    setTime(10000);
    CallLog_Clear();
    CallLog_Enable(true);
  }
  // Undoes SetUp before the base class goes down. The hooks and the material lookup are global
  // pointers, so they are set back to null here or a later test would still see this fixture's
  // keys, health and material.
  void TearDown() override {
    CallLog_Enable(false);
    CallLog_Clear();
    frame.reset();
    CG_SetOwnerDrawShellHooks(nullptr);
    CG_SetHudHooks(nullptr);
    R_StandInSetMaterialLookup(nullptr);
    BgTest_ResetWeapons();
    ServerCommandTest::TearDown();
  }
  // A live reference, not a copy: a change made through it is what the next draw reads, without
  // any snapshot or prediction step in between.
  PlayerState& ps() { return CG_GetClientGameState(0)->predictedPlayerState; }
  void setTime(int32_t t) { CG_GetClientGameState(0)->time = t; }
  // The prompt the server's use code reports in the player state.
  void setHint(uint8_t type, uint8_t string, uint8_t arrow, uint16_t entity) {
    ps().cursorHint = type;
    ps().cursorHintString = string;
    ps().cursorHintArrow = arrow;
    ps().cursorHintEntity = entity;
  }
  // Gives the player the rifle with a clip size of 30 and a warning threshold of 0.2, so the
  // low-ammunition limit is 30 * 0.2 = 6 rounds. The clip is that of hand 0; tests that need hand
  // 1 fill it themselves. The stock is not held to the maximum of 300, which the 5000-round case
  // relies on. A failed ASSERT here leaves just this helper, and the calling test runs on.
  void armRifle(int32_t clip, int32_t stock) {
    BgTest_SetWeaponByteField(RIFLE, WEAPON_FIELD_ACTION_SLOT_SHOWS_AMMO, 1);
    BgTest_SetWeaponIntField(RIFLE, WEAPON_FIELD_CLIP_SIZE, 30);
    BgTest_SetWeaponIntField(RIFLE, WEAPON_FIELD_MAX_AMMO, 300);
    BgTest_SetWeaponFloatField(RIFLE, WEAPON_FIELD_LOW_AMMO_WARNING_THRESHOLD, 0.2f);
    ASSERT_TRUE(BG_AddWeaponToFirstFreeSlot(&ps(), RIFLE));
    ps().weapon = RIFLE;
    BG_SetClipAmmoForWeapon(&ps(), RIFLE, false, clip, 0);
    BG_SetAmmoForWeapon(&ps(), RIFLE, false, stock);
  }
  // Each item is drawn in the same rectangle, x 100 to 140 and y 100 to 120, which the expected
  // positions and sizes below are built on. A null colour means opaque white and a null material
  // means the fixture's own item material.
  void draw(int32_t number, const float* color = nullptr, const Material* material = nullptr) {
    const float white[4] = {1, 1, 1, 1};
    const CgOwnerDrawRectDef r{100, 100, 40, 20, 0, 0};
    CG_OwnerDraw(0, &r, r.x, r.y, r.w, r.h, 0, 0, 0, 0, number, 0, 0, &font, 1.0f, color ? color : white,
                 material ? material : item.material(), 0, 0);
  }
  // Keeps the order in which the texts were queued; several tests depend on it, for instance by
  // taking the last entry as the clip count.
  std::vector<TextDraw> texts() {
    std::vector<TextDraw> out;
    for (const Test2DDraw& d : frame->draws())
      if (d.isText()) out.push_back({d.text.text, d.text.x, {d.color[0], d.color[1], d.color[2], d.color[3]}});
    return out;
  }
  std::vector<Test2DDraw> pictures() {
    std::vector<Test2DDraw> out;
    for (const Test2DDraw& d : frame->draws())
      if (!d.isText()) out.push_back(d);
    return out;
  }
  size_t drawCount() { return frame->draws().size(); }
  // Runs an expected value through the renderer's own colour conversion, so that the comparison
  // uses the same rounding as the drawn colour and not a hand-computed byte.
  static uint8_t byte(float v) {
    const float c[4] = {v, v, v, v};
    uint8_t out[4];
    R_ColorToRgba8(c, out);
    return out[0];
  }

  std::array<Glyph, FONT_DIRECT_GLYPHS> glyphs{};
  Font font{};
  TestMaterial item{nullptr};
  // Held by pointer so that it can be created after the base set-up and destroyed before the base
  // tear-down.
  std::unique_ptr<Test2DFrame> frame;
};

// ---- the entry -----------------------------------------------------------------------

TEST_F(OwnerDrawTest, UnderTheHudHiddenBitOnlyTheObjectiveListGoesOn) {
  // The counter has ammunition to show, so its absence below is due to the hidden bit and not to
  // an empty hand.
  armRifle(20, 100);
  ps().otherFlags |= PS3_HUD_HIDDEN;
  CG_SetObjectiveInfoRequest(0, true);  // the list shows while the display is held up
  draw(99);
  draw(5);
  CG_SetObjectiveInfoRequest(0, false);
  const std::vector<TextDraw> t = texts();
  ASSERT_EQ(t.size(), 1u) << "the list's header alone";
  EXPECT_EQ(t[0].text, "CGAME_MISSIONOBJECTIVES");
  EXPECT_TRUE(CG_OwnerDrawPassesGate(0, 102));
  EXPECT_FALSE(CG_OwnerDrawPassesGate(0, 98));
  // "hidehud" stops the objective list too.
  CG_HideHud_f();
  // Item 99 passes under the hidden bit but not here, so the "hidehud" state is checked separately
  // from the player state's bit and is the stricter of the two.
  EXPECT_FALSE(CG_OwnerDrawPassesGate(0, 99));
  CG_ShowHud_f();
  ps().otherFlags = 0;
  draw(5);
  EXPECT_FALSE(texts().empty());
}

TEST_F(OwnerDrawTest, NumbersWithoutARowDrawAndReportNothing) {
  armRifle(20, 100);
  // Covers negative numbers, gaps inside the range and values far past its end. With a rifle in
  // hand, an item that wrongly matched a row would have something to draw.
  for (int32_t number : {-1, 0, 4, 7, 117, 209, 350, 100000}) {
    EXPECT_FALSE(CG_OwnerDrawHasRow(number)) << number;
    draw(number);
  }
  EXPECT_TRUE(CallLog_Entries().empty());
  EXPECT_EQ(drawCount(), 0u);
  for (int32_t number : {5, 6, 20, 72, 111, 118, 120, 170, 171, 174, 208}) EXPECT_TRUE(CG_OwnerDrawHasRow(number));
}

TEST_F(OwnerDrawTest, ARectangleThatIsNoNumberDrawsNothing) {
  armRifle(20, 100);
  const float white[4] = {1, 1, 1, 1};
  // The bad value is tried once as the x position and once as the height, to show that more than
  // the origin is checked. Item 5 with an armed rifle would otherwise draw.
  for (float bad : {NAN, INFINITY, -INFINITY}) {
    CG_OwnerDraw(0, nullptr, bad, 0, 40, 20, 0, 0, 0, 0, 5, 0, 0, &font, 1, white, nullptr, 0, 0);
    CG_OwnerDraw(0, nullptr, 0, 0, 40, bad, 0, 0, 0, 0, 5, 0, 0, &font, 1, white, nullptr, 0, 0);
  }
  EXPECT_EQ(drawCount(), 0u);
}

TEST_F(OwnerDrawTest, ConfigstringMaterialNamesStopBelowTheirBuffer) {
  // The two lengths sit on either side of the limit: 63 characters and the terminator fill the
  // 64-byte buffer exactly, while 64 characters leave no room for the terminator. The longer name
  // is refused as a whole, not cut short.
  const std::string name63(63, 'm'), name64(64, 'm');
  CG_SetConfigstring(CG_CS_MATERIALS + 1, name63.c_str());
  CG_SetConfigstring(CG_CS_MATERIALS + 2, name64.c_str());
  char buffer[64];
  EXPECT_TRUE(CG_GetConfigstringMaterialName(0, 1, buffer, sizeof(buffer)));
  EXPECT_EQ(std::string(buffer), name63);
  EXPECT_FALSE(CG_GetConfigstringMaterialName(0, 2, buffer, sizeof(buffer)));
  // The material lookup answers for any non-empty name, so null here means that the name was
  // rejected before the lookup.
  EXPECT_EQ(CG_GetConfigstringMaterial(0, 2), nullptr);
  for (int32_t index : {0, 3, 128, -5}) EXPECT_FALSE(CG_GetConfigstringMaterialName(0, index, buffer, sizeof(buffer)));
}

TEST_F(OwnerDrawTest, TheSaveItemShowsOnlyWhileAGameSaveRuns) {
  // The same item is drawn before, during and after the save. Its visibility follows the two
  // server commands alone, and while it shows it uses the material passed in by the menu item.
  draw(111);
  EXPECT_EQ(drawCount(), 0u);
  run("gamesavestart");
  draw(111);
  ASSERT_EQ(pictures().size(), 1u);
  EXPECT_EQ(pictures()[0].material, item.material());
  frame->clear();
  run("gamesaved");
  draw(111);
  EXPECT_EQ(drawCount(), 0u);
}

// ---- action hints --------------------------------------------------------------------------

TEST_F(OwnerDrawTest, AOneFrameCursorHintStaysItsFadeTimeAndFadesOverItsLast100Ms) {
  CG_SetConfigstring(CG_CS_HINT_STRINGS + 1, "Press &&1 to open");
  g_keys["+activate"] = "E";
  setHint(1, 1, 0, 3999);
  Dvar_SetInt(cg_dvars.cg_hintFadeTime, 400);
  draw(72);
  // The prompt is withdrawn after a single drawn frame, so the later draws live on the kept cursor
  // hint state. The alpha is the remaining time over 100, capped at 1: with a fade time of 400, at
  // 350 ms it is (400 - 350) / 100 = 0.5. At 400 ms nothing is left, the text is not queued and
  // the kept type returns to 0.
  setHint(0, 0, 0, 3999);
  ASSERT_EQ(texts().size(), 1u);
  EXPECT_EQ(texts()[0].text, "Press E to open");
  EXPECT_EQ(texts()[0].color[3], 255);
  struct Case {
    int32_t after;
    float alpha;  // < 0: nothing
  };
  for (const Case& c : {Case{250, 1.0f}, Case{300, 1.0f}, Case{350, 0.5f}, Case{399, 0.01f}, Case{400, -1.0f}}) {
    frame->clear();
    setTime(10000 + c.after);
    draw(72);
    if (c.alpha < 0) {
      EXPECT_TRUE(texts().empty()) << c.after;
      continue;
    }
    ASSERT_EQ(texts().size(), 1u) << c.after;
    EXPECT_EQ(texts()[0].color[3], byte(c.alpha)) << c.after;
  }
  EXPECT_EQ(CG_GetCursorHintState(0)->type, 0);
}

TEST_F(OwnerDrawTest, HintStringsNameTheUseKeyOrKeyUseAndOnlyTheirOwnSlots) {
  CG_SetConfigstring(CG_CS_HINT_STRINGS + 5, "Hold &&1");
  char text[256];
  ASSERT_TRUE(CG_GetHintString(0, 5, text, sizeof(text)));
  EXPECT_EQ(std::string(text), "Hold KEY_USE");
  g_keys["+activate"] = "F";
  ASSERT_TRUE(CG_GetHintString(0, 5, text, sizeof(text)));
  EXPECT_EQ(std::string(text), "Hold F");
  // An unbound command falls back to the same "KEY_USE", even when the command asked for is not
  // "+activate".
  CG_KeyHintText(0, "Swap &&1", "+frag", text, sizeof(text));
  EXPECT_EQ(std::string(text), "Swap KEY_USE");
  // Index 40 would name another configstring (244): it names no hint.
  CG_SetConfigstring(CG_CS_HINT_STRINGS + 40, "not a hint");
  // Valid indices start at 1 and end below 32. Index 40 has text in its configstring, so its
  // refusal proves a range check and not just an empty slot. A refusal also empties the buffer, so
  // "Hold F" from the earlier call must not remain in it.
  for (int32_t index : {0, 32, 40, -1, 1 << 20}) {
    EXPECT_FALSE(CG_GetHintString(0, index, text, sizeof(text))) << index;
    EXPECT_STREQ(text, "");
  }
  // The same limit holds on the drawing path, where the index comes from the player state.
  setHint(1, 40, 0, 3999);
  draw(72);
  EXPECT_TRUE(texts().empty());
}

TEST_F(OwnerDrawTest, TheHealthHintPutsItsIconAfterItsTextAndPulsesItsSize) {
  g_keys["+activate"] = "E";
  struct Case {
    int32_t mode;
    float pulse;  // added to the icon's width and height
  };
  // Started at 10250: the saw-tooth is (start mod 1000) / 100.
  for (const Case& c : {Case{3, 0.0f}, Case{4, 0.0f}, Case{2, 2.5f}}) {
    frame->clear();
    Dvar_SetInt(cg_dvars.cg_cursorHints, c.mode);
    setTime(10250);
    // Type 3 carries no hint string index, so the text comes from the hint type itself.
    setHint(3, 0, 0, 3999);
    draw(72);
    const std::vector<TextDraw> t = texts();
    const std::vector<Test2DDraw> p = pictures();
    ASSERT_EQ(t.size(), 1u) << c.mode;
    EXPECT_EQ(t[0].text, "PLATFORM_PICKUPHEALTH");
    ASSERT_EQ(p.size(), 1u);
    // At 10250 the saw-tooth gives 250 / 100 = 2.5, so in mode 2 the 40 by 20 icon becomes 42.5 by
    // 22.5. Modes 3 and 4 leave the size alone.
    EXPECT_FLOAT_EQ(p[0].rect[2], 40.0f + c.pulse) << c.mode;
    EXPECT_FLOAT_EQ(p[0].rect[3], 20.0f + c.pulse) << c.mode;
    EXPECT_GT(p[0].rect[0], t[0].x) << "the icon follows the text";
  }
  Dvar_SetInt(cg_dvars.cg_cursorHints, 0);
  frame->clear();
  draw(72);
  EXPECT_EQ(drawCount(), 0u) << "hints off";
}

TEST_F(OwnerDrawTest, HoldBreathIsHintedOnlyAtTheFullAim) {
  armRifle(20, 100);
  BgTest_SetWeaponByteField(RIFLE, WEAPON_FIELD_ALLOWS_HOLD_BREATH, 1);
  g_keys["+holdbreath"] = "SHIFT";
  // Even 0.99 is not enough: the hint waits for the aim fraction to reach 1. The frame needs no
  // clearing in this loop because nothing is queued.
  for (float aim : {0.0f, 0.5f, 0.99f}) {
    ps().adsFraction = aim;
    draw(71);
    EXPECT_EQ(drawCount(), 0u) << aim;
  }
  ps().adsFraction = 1.0f;
  draw(71);
  ASSERT_EQ(texts().size(), 1u);
  EXPECT_EQ(texts()[0].text, "PLATFORM_HOLD_BREATH");
  frame->clear();
  // Once the breath is held the hint has done its work, so the flag hides it although the aim is
  // still full.
  ps().weaponFlags |= WF_BREATH_HELD;
  draw(71);
  EXPECT_EQ(drawCount(), 0u);
}

TEST_F(OwnerDrawTest, InvalidCommandReasonsBlinkAndNoneForTheNoneWeapon) {
  armRifle(20, 100);
  // Reason 2 is a real one, but it is tied to weapon 0 and so draws nothing.
  CG_SetInvalidCmdHint(0, 2, 0);
  draw(113);
  EXPECT_EQ(drawCount(), 0u);
  // Now the weapon is valid and the reasons are not: 0 means no hint, and 11 and -3 lie outside
  // the table.
  for (int32_t reason : {0, 11, -3}) {
    CG_SetInvalidCmdHint(0, reason, RIFLE);
    draw(113);
    EXPECT_EQ(drawCount(), 0u) << reason;
  }
  // Takes its start time from the client clock, still at 10000. The end is decided by time and not
  // by alpha: at 1800 ms the text is still queued, though with alpha 0, and at 1801 ms it is no
  // longer queued at all.
  CG_SetInvalidCmdHint(0, 1, RIFLE);
  struct Case {
    int32_t after;
    float alpha;
  };
  for (const Case& c : {Case{0, 0.0f}, Case{300, 0.5f}, Case{900, 0.5f}, Case{1800, 0.0f}}) {
    frame->clear();
    setTime(10000 + c.after);
    draw(113);
    ASSERT_EQ(texts().size(), 1u) << c.after;
    EXPECT_EQ(texts()[0].text, "WEAPON_NO_AMMO");
    EXPECT_EQ(texts()[0].color[3], byte(c.alpha)) << c.after;
  }
  frame->clear();
  setTime(10000 + 1801);
  draw(113);
  EXPECT_EQ(drawCount(), 0u);
}

TEST_F(OwnerDrawTest, StanceHintsTakeTheFirstBoundCommandOfEachRow) {
  struct Case {
    int32_t stance;
    std::vector<std::string> bound;
    std::array<const char*, 3> rows;
  };
  // The rows lead to standing, crouching and prone in that order, and the row of the current
  // stance stays null. Within a row the more specific command wins: a crouched player with both
  // "+moveup" and "raisestance" bound gets "raisestance", and "+moveup" when it is the one bound.
  const Case cases[] = {
      {PMF_DUCKED, {"+moveup"}, {"+moveup", nullptr, nullptr}},
      {PMF_DUCKED, {"+moveup", "raisestance", "+prone"}, {"raisestance", nullptr, "+prone"}},
      {0, {"+movedown", "goprone"}, {nullptr, "+movedown", "goprone"}},
      {PMF_PRONE, {"+moveup"}, {nullptr, "+moveup", nullptr}},
      {PMF_PRONE, {}, {nullptr, nullptr, nullptr}},
  };
  for (const Case& c : cases) {
    g_keys.clear();
    // The key's name plays no part; it is enough that the command is present in the map for the
    // hook to call it bound.
    for (const std::string& b : c.bound) g_keys[b] = "K";
    const char* rows[3];
    CG_GetStanceHintCommands(0, c.stance, rows);
    for (int i = 0; i < 3; ++i) {
      if (!c.rows[i])
        EXPECT_EQ(rows[i], nullptr) << c.stance << " row " << i;
      else
        EXPECT_STREQ(rows[i], c.rows[i]) << c.stance << " row " << i;
    }
  }
}

TEST_F(OwnerDrawTest, TheDeathQuoteFadesInAndAZeroFadeTimeShowsItAtOnce) {
  Dvar_RegisterString("ui_deadquote", "", 0);
  Dvar_SetString(Dvar_FindVar("ui_deadquote"), "@QUOTE_ONE");
  CG_SetDeathTime(0, 9000);
  Dvar_SetInt(cg_hudDvars.hud_deathQuoteFadeTime, 1000);
  // The alpha is the time since death over the fade time: (9500 - 9000) / 1000 = 0.5, held at 1
  // from then on once the full second has passed.
  EXPECT_FLOAT_EQ(CG_DeathQuoteAlpha(0, 9500), 0.5f);
  EXPECT_FLOAT_EQ(CG_DeathQuoteAlpha(0, 12000), 1.0f);
  EXPECT_FLOAT_EQ(CG_DeathQuoteAlpha(0, 9000), 0.0f);
  Dvar_SetInt(cg_hudDvars.hud_deathQuoteFadeTime, 0);
  // A fade time of 0 would be a division by zero in that formula, so it is a case of its own that
  // gives full alpha.
  EXPECT_FLOAT_EQ(CG_DeathQuoteAlpha(0, 9001), 1.0f);
  draw(97);
  ASSERT_EQ(texts().size(), 1u);
  // The leading "@" of the dvar's value does not reach the drawn text.
  EXPECT_EQ(texts()[0].text, "QUOTE_ONE");
  EXPECT_EQ(texts()[0].color[3], 255);
}

TEST_F(OwnerDrawTest, TheDeathQuoteWrapsToItsRectangle) {
  Dvar_RegisterString("ui_deadquote", "", 0);
  // Eight units a character: five fit the item's 40.
  Dvar_SetString(Dvar_FindVar("ui_deadquote"), "AB CD EFGHIJ K");
  CG_SetDeathTime(0, 1000);
  draw(97);
  std::vector<std::string> lines;
  for (const TextDraw& t : texts()) lines.push_back(t.text);
  // "AB CD" is 5 * 8 = 40 units and just fits. "EFGHIJ" is 48 units, wider than the rectangle, but
  // a word without a space is not split and gets a line to itself. The spaces at the breaks are
  // dropped.
  EXPECT_EQ(lines, (std::vector<std::string>{"AB CD", "EFGHIJ", "K"}));
}

TEST_F(OwnerDrawTest, TheMantleHintNamesTheStandKeyForTheSpotTheMovementReports) {
  g_keys["+gostand"] = "SPACE";
  struct Case {
    uint32_t mantleFlags;
    int32_t paused;
    const char* text;  // null: nothing
  };
  // When both bits are set, as in 0x108, the text of 0x100 wins. The last case is the first one
  // again with the game paused, which hides the hint.
  const Case cases[] = {
      {0x8, 0, "PLATFORM_MANTLE"},
      {0x100, 0, "PLATFORM_MANTLE_IF_JUMP"},
      {0x108, 0, "PLATFORM_MANTLE_IF_JUMP"},
      {0x0, 0, nullptr},
      {0x8, 1, nullptr},
  };
  for (const Case& c : cases) {
    frame->clear();
    ps().mantle.flags = c.mantleFlags;
    Dvar_SetInt(cg_dvars.cl_paused, c.paused);
    draw(80);
    const std::vector<TextDraw> t = texts();
    if (!c.text) {
      EXPECT_EQ(drawCount(), 0u) << c.mantleFlags;
      continue;
    }
    ASSERT_EQ(t.size(), 1u) << c.mantleFlags;
    EXPECT_EQ(t[0].text, c.text);
    ASSERT_EQ(pictures().size(), 1u);
    EXPECT_GT(pictures()[0].rect[0], t[0].x) << "the icon follows the text";
  }
  // The last case leaves the dvar at 1, so it is put back by hand.
  Dvar_SetInt(cg_dvars.cl_paused, 0);
}

TEST_F(OwnerDrawTest, TheWeaponIconWidensToTheLeftByItsRatio) {
  armRifle(20, 100);
  BgTest_Weapons().set<const Material*>(RIFLE, WEAPON_FIELD_HUD_ICON, g_named.material());
  struct Case {
    int32_t ratio;
    float x, w;
  };
  // The right edge stays at 140 in each case: 100 + 40, 60 + 80 and -20 + 160. The width goes from
  // 40 to twice and four times that, and x moves left by the same amount.
  for (const Case& c : {Case{0, 100, 40}, Case{1, 60, 80}, Case{2, -20, 160}}) {
    frame->clear();
    BgTest_SetWeaponIntField(RIFLE, WEAPON_FIELD_HUD_ICON_RATIO, c.ratio);
    draw(118);
    ASSERT_EQ(pictures().size(), 1u) << c.ratio;
    EXPECT_FLOAT_EQ(pictures()[0].rect[0], c.x) << c.ratio;
    EXPECT_FLOAT_EQ(pictures()[0].rect[2], c.w) << c.ratio;
  }
  frame->clear();
  const float clear[4] = {1, 1, 1, 0};
  draw(118, clear);
  EXPECT_EQ(drawCount(), 0u) << "nothing at alpha 0";
}

// ---- player status -------------------------------------------------------------------------

TEST_F(OwnerDrawTest, TheClipTurnsOrangeAtAFifthOfAClipOnlyWeapon) {
  BgTest_SetWeaponByteField(RIFLE, WEAPON_FIELD_CLIP_ONLY, 1);
  struct Case {
    int32_t clip;
    bool warning;
  };
  for (const Case& c : {Case{6, true}, Case{7, false}, Case{0, true}}) {
    // Each case starts from an empty weapon table and player state, so armRifle finds a free slot
    // again. The reset also wipes the clip-only mark, which is why it is set anew before arming.
    BgTest_ResetWeapons();
    BgTest_SetWeaponByteField(RIFLE, WEAPON_FIELD_CLIP_ONLY, 1);
    ps() = PlayerState{};
    armRifle(c.clip, 0);
    frame->clear();
    draw(5);
    const std::vector<TextDraw> t = texts();
    ASSERT_FALSE(t.empty()) << c.clip;
    // For a clip-only weapon the clip count is the last text queued. A fifth of 30 is 6, and the
    // limit is inclusive: 6 rounds warn, 7 do not.
    const TextDraw& clipText = t.back();
    EXPECT_EQ(clipText.color[0] == byte(CG_WARNING_COLOR[0]) && clipText.color[1] == byte(CG_WARNING_COLOR[1]),
              c.warning)
        << c.clip;
  }
}

TEST_F(OwnerDrawTest, TheReserveShowsAtMost999) {
  armRifle(20, 5000);
  draw(5);
  std::vector<std::string> shown;
  for (const TextDraw& t : texts()) shown.push_back(t.text);
  // The reserve comes first, then the clip padded to three characters, then the divider. The cap
  // changes the shown number, not the stored 5000.
  EXPECT_EQ(shown, (std::vector<std::string>{"999", " 20", "|"}));
}

TEST_F(OwnerDrawTest, AZeroHealthFadeNeverFadesAndAHitLeavesARedTrail) {
  Dvar_SetBool(cg_dvars.cg_drawHealth, true);
  // With a fade time of 0 the bar shows without any notice stamp.
  Dvar_SetFloat(cg_hudDvars.hud_fade_healthbar, 0.0f);
  // The trail shrinks by the frame time, so this has to match the 100 ms steps of the clock in the
  // loop below.
  CG_GetClientGameState(0)->frameTime = 100;
  draw(79);
  ASSERT_EQ(pictures().size(), 1u);
  // Full health in white: pure green.
  EXPECT_EQ((std::array<uint8_t, 4>{pictures()[0].color[0], pictures()[0].color[1], pictures()[0].color[2],
                                    pictures()[0].color[3]}),
            (std::array<uint8_t, 4>{0, 255, 0, 255}));
  g_health = 40;
  std::vector<float> trails;
  for (int frameNo = 0; frameNo < 3; ++frameNo) {
    frame->clear();
    setTime(10000 + 100 * (frameNo + 1));
    draw(79);
    const std::vector<Test2DDraw> p = pictures();
    ASSERT_EQ(p.size(), 2u) << frameNo;
    EXPECT_EQ(p[1].color[0], 255);
    EXPECT_EQ(p[1].color[1], 0);
    // The right texture coordinate of the second picture tells how far the trail reaches, as a
    // fraction of the full bar.
    trails.push_back(p[1].st[2]);
  }
  // Held one frame, then 0.0012 per ms: 0.12 per 100 ms frame.
  EXPECT_NEAR(trails[0], 1.0f, 1e-5f);
  EXPECT_NEAR(trails[1], 0.88f, 1e-5f);
  EXPECT_NEAR(trails[2], 0.76f, 1e-5f);
}

TEST_F(OwnerDrawTest, TheHealthBarFadesOverItsLast700MsAfterTheHudShowedIt) {
  Dvar_SetBool(cg_dvars.cg_drawHealth, true);
  Dvar_SetFloat(cg_hudDvars.hud_fade_healthbar, 2.0f);
  g_health = 100;
  draw(79);
  EXPECT_EQ(drawCount(), 0u) << "never shown";
  // Stands for the HUD having shown the health at this moment. With a fade time of 2 seconds the
  // alpha is the remaining time over 700, capped at 1: at 1650 ms it is (2000 - 1650) / 700 = 0.5.
  CG_GetMenuState(0)->noticeStamps[CG_HUD_HEALTH] = 10000;
  struct Case {
    int32_t after;
    float alpha;  // < 0: nothing
  };
  for (const Case& c : {Case{0, 1.0f}, Case{1300, 1.0f}, Case{1650, 0.5f}, Case{2000, -1.0f}}) {
    frame->clear();
    setTime(10000 + c.after);
    draw(79);
    if (c.alpha < 0) {
      EXPECT_EQ(drawCount(), 0u) << c.after;
      continue;
    }
    ASSERT_EQ(pictures().size(), 1u) << c.after;
    EXPECT_EQ(pictures()[0].color[3], byte(c.alpha)) << c.after;
  }
  // Off while "cg_drawpaused" is.
  Dvar_SetBool(cg_dvars.cg_drawpaused, false);
  EXPECT_FLOAT_EQ(CG_StatusFadeAlpha(0, cg_hudDvars.hud_fade_healthbar, 10000, 2000), 0.0f);
}

TEST_F(OwnerDrawTest, HealthAt30PercentPulsesEveryHalfSecond) {
  Dvar_SetBool(cg_dvars.cg_drawHealth, true);
  Dvar_SetFloat(cg_hudDvars.hud_fade_healthbar, 0.0f);
  g_health = 30;
  std::vector<uint8_t> alphas;
  // The draws have to run in this order, since the pulse keeps its start time between them. The
  // alpha falls from 1 to 0 over 500 ms: at 250 it is 0.5. The draw at 501 starts a new pulse
  // there and not at 500, so 750 is 249 ms into it: 1 - 249 / 500 = 0.502.
  for (int32_t t : {0, 250, 499, 501, 750}) {
    frame->clear();
    setTime(20000 + t);
    draw(98);
    const std::vector<Test2DDraw> p = pictures();
    ASSERT_EQ(p.size(), 2u) << t;
    alphas.push_back(p[1].color[3]);
  }
  EXPECT_EQ(alphas[0], 255);
  EXPECT_EQ(alphas[1], byte(0.5f));
  EXPECT_EQ(alphas[3], 255);  // more than a period on: restarted
  EXPECT_EQ(alphas[4], byte(0.502f));
}

// ---- action slots and the low-ammunition warning -------------------------------------------

TEST_F(OwnerDrawTest, AForcedSlotIsActiveWithoutAWeaponAndDrawsOnlyItsMaterial) {
  EXPECT_FALSE(CG_ActionSlotIsActive(0, 2));
  CG_SetConfigstring(CG_CS_MATERIALS + 9, "forced_slot");
  // The last argument is an index into the material configstrings, set just above. Slot 2 is drawn
  // by item 173, as the slot items count up from 171.
  CG_SetActionSlotForcedMaterial(0, 2, 9);
  EXPECT_TRUE(CG_ActionSlotIsActive(0, 2));
  draw(173);
  EXPECT_TRUE(texts().empty());
  ASSERT_EQ(pictures().size(), 1u);
  EXPECT_EQ(pictures()[0].material, g_named.material());
  // The forced material belongs to the owner-draw state, so a reset drops it and the slot is
  // inactive again.
  CG_ResetOwnerDraws(0);
  EXPECT_FALSE(CG_ActionSlotIsActive(0, 2));
}

TEST_F(OwnerDrawTest, ASlotCountTurnsReddishAtZeroButIsStillDrawn) {
  armRifle(0, 0);
  ps().actionSlots[1] = PlayerActionSlot{ACTION_SLOT_WEAPON, RIFLE};
  draw(172);
  ASSERT_EQ(texts().size(), 1u);
  // A count of zero is padded to three characters and drawn like any other; what marks it is the
  // colour.
  EXPECT_EQ(texts()[0].text, "  0");
  EXPECT_EQ(texts()[0].color[0], byte(0.7f));
  EXPECT_EQ(texts()[0].color[1], byte(0.4f));
}

TEST_F(OwnerDrawTest, LowAmmoWarningTextsByReserveAndClip) {
  struct Case {
    int32_t clipSize, clip, stock;
    const char* text;  // "" none
  };
  const Case cases[] = {
      {30, 5, 100, "PLATFORM_RELOAD"},
      {30, 10, 100, ""},
      {30, 5, 0, "PLATFORM_LOW_AMMO_NO_RELOAD"},
      {30, 0, 0, "WEAPON_NO_AMMO"},
      {1, 0, 10, ""},  // a one-round clip with reserve asks for no reload
  };
  for (const Case& c : cases) {
    BgTest_ResetWeapons();
    ps() = PlayerState{};
    armRifle(c.clip, c.stock);
    // Set after armRifle, which writes a clip size of 30 itself. At that size the limit is 6
    // rounds, so 5 warn and 10 do not; the reserve then decides between the reload text and the
    // two texts for an empty stock.
    BgTest_SetWeaponIntField(RIFLE, WEAPON_FIELD_CLIP_SIZE, c.clipSize);
    const char* text = nullptr;
    float color[4];
    const bool shown = CG_GetLowAmmoWarning(0, 0, &text, color);
    EXPECT_EQ(shown, c.text[0] != 0) << c.clip << "/" << c.stock;
    if (shown) {
      EXPECT_STREQ(text, c.text);
    }
  }
}

TEST_F(OwnerDrawTest, DualWieldWarnsByEitherHandButNotAReloadingOne) {
  armRifle(20, 100);
  // Hand 0 has 20 rounds and is fine; hand 1 with 2 rounds is under the limit of 6 and triggers
  // the warning alone. The dual-use mark goes on held weapon 0, the first free slot that armRifle
  // filled.
  BG_SetClipAmmoForWeapon(&ps(), RIFLE, false, 2, 1);
  ps().heldWeaponStates[0].dualUse = 1;
  const char* text;
  float color[4];
  EXPECT_TRUE(CG_GetLowAmmoWarning(0, 0, &text, color));
  ps().weaponHands[1].weaponState = 11;  // reloading
  EXPECT_FALSE(CG_GetLowAmmoWarning(0, 0, &text, color));
  // State 20 silences the low hand just as 11 does, while 14 lets the warning return, so a number
  // between the two is not enough to count as reloading.
  ps().weaponHands[1].weaponState = 20;
  EXPECT_FALSE(CG_GetLowAmmoWarning(0, 0, &text, color));
  ps().weaponHands[1].weaponState = 14;
  EXPECT_TRUE(CG_GetLowAmmoWarning(0, 0, &text, color));
}

TEST_F(OwnerDrawTest, ThePulseIsNotClampedAndRunsInvertedWhenItsEndsAre) {
  armRifle(5, 100);
  const char* text;
  float color[4];
  // A quarter period at 2.3 Hz: the sine's top.
  const int32_t top = int32_t(std::lround(1000.0 / (4 * 2.3)));
  ASSERT_TRUE(CG_GetLowAmmoWarning(0, top, &text, color));
  // Colour 1 0.7 + (1 - 0.7) * 1.5 = 1.15: past colour 2.
  EXPECT_NEAR(color[0], float(byte(0.7f)) / 255.0f + (1.0f - float(byte(0.7f)) / 255.0f) * 1.5f, 0.01f);
  Dvar_SetFloat(cg_ammoDvars.lowAmmoWarningPulseMax, 0.0f);
  Dvar_SetFloat(cg_ammoDvars.lowAmmoWarningPulseMin, 1.0f);
  ASSERT_TRUE(CG_GetLowAmmoWarning(0, top, &text, color));
  // Inverted: the top of the sine gives the first colour.
  EXPECT_NEAR(color[0], float(byte(0.7f)) / 255.0f, 0.01f);
}

TEST_F(OwnerDrawTest, ClipTotalsAddBothHands) {
  armRifle(12, 0);
  BG_SetClipAmmoForWeapon(&ps(), RIFLE, false, 7, 1);
  // 12 + 7 = 19, although the weapon is not marked as dual-use here: the sum does not ask for that
  // mark. The none weapon and a null player state both give 0.
  EXPECT_EQ(CG_GetClipAmmoTotal(&ps(), RIFLE, false), 19);
  EXPECT_EQ(CG_GetClipAmmoTotal(&ps(), 0, false), 0);
  EXPECT_EQ(CG_GetClipAmmoTotal(nullptr, RIFLE, false), 0);
}

}  // namespace
