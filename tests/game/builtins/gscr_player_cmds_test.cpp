// The player methods whose effect lives on the client, called by id as a
// running script calls them on a player of a level in memory: the exact
// command texts the server is handed (captured at the server's row), the
// script errors that send nothing, and the little state they keep.
#include "game/builtins/gscr_player.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bgame/bg_events.h"
#include "anim/anim_public.h"
#include "builtin_call.h"
#include "builtin_world_test.h"
#include "collision/cm_public.h"
#include "core/dvars/dvar.h"
#include "core/memory/hunk.h"
#include "server/sv_world.h"
#include "core/com_assets.h"
#include "core/stringtable.h"
#include "game/builtins/scr_builtins.h"
#include "game/g_configstrings.h"
#include "game/g_entity.h"
#include "game/g_level.h"
#include "game/g_snapshot.h"
#include "script/scr_const_strings.h"
#include "script/scr_vm_test.h"
#include "server/sv_client.h"
#include "sound/snd_standin.h"
#include "test_level.h"
#include "test_map_builder.h"
#include "sound/snd_test_requests.h"

namespace {

using A = BuiltinArg;
using namespace builtin_args;

// Drives script-callable player methods by numeric id and compares the command texts they produce
// with literal strings. The fixture installs string tables, sound aliases and mix names before the
// level starts, so an index in an expected text, such as a splash row or a bus number, follows
// from that setup. Its call() snapshots the level's command list, runs one method on the player
// and returns what was appended. Later tests check state kept beside the texts: vision names, a
// sound notify, the leaderboard switch and weapon hands. An id without a value is one above its
// neighbour, so UPDATE_LEADERBOARDS is 0x80F8 and inserting a name mid-row shifts those after it.
enum : uint32_t {
  SET_VISION_SET_SCRIPT_SLERP = 0x80C4, SET_WHIZBY_PROBABILITIES = 0x80C3,
  UPDATE_SCORE = 0x80F6, UPDATE_TIME_SCORE, UPDATE_LEADERBOARDS, GIVE_ACHIEVEMENT,
  ENABLE_SLOW_AIM = 0x80FE, DISABLE_SLOW_AIM,
  SET_WHIZBY_OFFSET = 0x8102,
  SET_OCCLUSION = 0x811D, DEACTIVATE_OCCLUSION = 0x811F, DEACTIVATE_ALL_OCCLUSION, IS_OCCLUSION_ENABLED,
  IS_EQ_ENABLED = 0x8126, SET_EQ, SET_EQ_BANDS, DEACTIVATE_EQ, SET_EQ_LERP,
  SHOW_SPLASH = 0x82A5,
  SET_VISION_SET_SCRIPT = 0x82D4, SET_VISION_SET_NIGHT, SET_VISION_SET_MISSILE_CAM, SET_VISION_SET_THERMAL,
  SET_VISION_SET_PAIN, SET_BLUR,
  PLAY_LOCAL_SOUND = 0x82F4, STOP_LOCAL_SOUND,
  SET_CLIENT_DVAR = 0x82FC, SET_CLIENT_DVARS,
  OPEN_POPUP_MENU = 0x8323, OPEN_POPUP_MENU_FLAGGED, CLOSE_POPUP_MENU, OPEN_MENU, CLOSE_MENU,
  SET_WHIZBY_SPREADS = 0x832C, SET_WHIZBY_RADII, SET_REVERB, DEACTIVATE_REVERB, SET_VOL_MOD,
  ENABLE_FOCUS = 0x8346, DISABLE_FOCUS, ENABLE_ZOOM, DISABLE_ZOOM,
  SET_LIGHT_SET = 0x83C0, SET_LIGHT_SET_OVERRIDE, CLEAR_LIGHT_SET_OVERRIDE,
  SET_VISION_SET_STAGE = 0x83EA,
  SET_VISION_SET_WATER = 0x8404, SET_WFX,
  SET_VISION_SET_OVERRIDE = 0x847A,
  SHOW_VIEW_MODEL = 0x8481, HIDE_VIEW_MODEL,
  SET_CLUT = 0x8490, SET_CLUT_OVERRIDE, CLEAR_CLUT_OVERRIDE, SET_PAIN_VISION_EQ,
  SET_RENDER_CMD = 0x8513, PLAY_LOCAL_ALIAS_SOUND = 0x851B,
  SET_VISION_SET_OVERDRIVE = 0x852E,
};

// Keeps a string table together with the storage it points into. The table holds a raw pointer to
// the cells, so a copy of this object would still point at the original's cells; the two users
// below therefore hand out references to statics.
struct Table {
  std::vector<StringTableCell> cells;
  StringTable table{};
  // Fills the cells row by row and derives the row count from the number of texts: 8 texts in 2
  // columns make 4 rows. Zero columns give zero rows without dividing by zero.
  void build(const char* name, int32_t columns, const std::vector<const char*>& texts) {
    cells.clear();
    for (const char* t : texts) cells.push_back({t, StringTable_HashString(t), {}});
    // The cell pointer is taken after the loop because push_back may move the vector's storage
    // while it grows.
    table = {name, columns, columns ? int32_t(texts.size()) / columns : 0, cells.data()};
  }
};
// Function-local static, so the address handed out through the asset hook stays valid for the
// whole run; SetUp only rebuilds the contents. Row 0 is the heading, which puts the two "intro"
// rows at 1 and 3 and explains the 3 in "splash 2 3 9".
Table& splashTable() {
  static Table t;
  return t;
}
Table& emptyTable() {
  static Table t;
  return t;
}
// Answers any name but the splash table's with an empty table rather than null, so other lookups
// find a table that has no rows.
const StringTable* findTable(const char* name) {
  return std::string(name) == GSCR_SPLASH_TABLE ? &splashTable().table : &emptyTable().table;
}

class PlayerCommands : public BuiltinWorldTest {
 protected:
  // The asset hooks, alias list and mix names are in place before startLevel, and the player is
  // added after it. What is installed here is global, so TearDown has to undo it.
  void SetUp() override {
    BuiltinWorldTest::SetUp();
    startWorld(false);
    // A hud element stands for an object that is no entity.
    Scr_AllocClassArrays(1);
    registerBuiltins();
    savedAssets_ = Com_GetAssetHooks();
    // Starts from a copy of the current hooks so that replacing the table finder leaves the other
    // hooks working.
    ComAssetHooks hooks = savedAssets_;
    hooks.findStringTable = findTable;
    Com_SetAssetHooks(hooks);
    emptyTable().build("default", 0, {});
    // Two rows named "intro": the last one counts.
    splashTable().build(GSCR_SPLASH_TABLE, 2, {"name", "text", "intro", "a", "outro", "b", "intro", "c"});
    SndTest_AddAliasList("ui_beep");
    // Position in these lists is the number the commands carry: "music" is volume group 1, hence
    // "setvolmod 1 0.5 0", while "master" is bus 0 and "world" is bus 1. Reordering them changes
    // the expected texts.
    SndTest_SetMixNames({"ambience", "music"}, {"master", "world"});
    startLevel();
    player_ = level_->addPlayer(0);
    other_ = level_->spawn("script_origin");
    // Clears what the methods keep between calls, since later tests start from no recorded sound
    // notify and leaderboard uploads switched off.
    GScr_ResetPlayerCommands();
  }
  // Undoes SetUp. The client slot is freed here because the menu test leaves it active, and the
  // sound lists and asset hooks go back so that the next test does not inherit them. The class
  // arrays allocated in SetUp are released before the world stops.
  void TearDown() override {
    SV_GetClient(0)->state = SV_CLIENT_FREE;
    GScr_ResetPlayerCommands();
    level_.reset();
    SndTest_ClearAliasLists();
    SndTest_SetMixNames({}, {});
    Com_SetAssetHooks(savedAssets_);
    Scr_FreeEntityNum(player_->number, 1);
    Scr_FreeClassArrays(1);
    stopWorld();
    expectNothingLeft();
    ScrVmTest::TearDown();
  }

  // The texts the call sent, in order; every one goes to the player.
  std::vector<std::string> call(uint32_t id, const std::vector<A>& args, BuiltinResult* out = nullptr) {
    // The command list grows over the whole test, so its size before the call marks where this
    // call's own texts begin. Commands from earlier calls are thus never counted again.
    const size_t before = level_->commands().size();
    BuiltinResult r = callOn(A::Entity(player_->number), id, args);
    std::vector<std::string> sent;
    const std::vector<ServerCommandRecord> all = level_->commands();
    for (size_t i = before; i < all.size(); ++i) {
      // A non-fatal check: a command sent to the wrong client is reported with its text, and the
      // remaining texts are still collected for the caller's comparison.
      EXPECT_EQ(all[i].clientNum, int32_t(player_->number)) << all[i].text;
      sent.push_back(all[i].text);
    }
    // The result is optional, so a caller that leaves it out does not learn here whether the
    // method raised a script error.
    if (out) *out = r;
    return sent;
  }
  // Takes self from the caller, which lets tests run a method on something other than the player;
  // call() goes through here with the player's entity.
  BuiltinResult callOn(const A& self, uint32_t id, const std::vector<A>& args) {
    return BuiltinCallMethod(id, self, args);
  }

  GameEntity* player_ = nullptr;
  GameEntity* other_ = nullptr;
  // Hooks as they were before SetUp, put back in TearDown.
  ComAssetHooks savedAssets_{};
};

// "@" in a text stands for the alias index of "ui_beep".
struct TextCase {
  const char* what;
  uint32_t id;
  std::vector<A> args;
  // Texts in sending order. An error row may still list some: with a bad second name,
  // SET_CLIENT_DVARS has already sent "a" before it refuses "b.c".
  std::vector<std::string> sent;
  bool error = false;
};

// Runs the table on one player without resetting between rows. Several rows pin limits: a focus
// amount of 3 becomes 1, an occlusion frequency of 30000 becomes 20000, and a negative whizby
// offset becomes 0. Slow aim takes no, two or four numbers: a pair is sent twice over, and three
// are refused.
TEST_F(PlayerCommands, EachMethodSendsItsTextOrRefusesWithoutSending) {
  // Units differ by method. Focus times truncate to milliseconds, so 0.0009 s gives 0, while
  // vision times round, so 0.0015 s gives 2 and 0.0004 s gives 0. The slerp fraction is sent times
  // 10000 (0.25 gives 2500). A time score is sent in hundredths, truncated and negated: 12.345
  // gives -1234. With direction 1 the eq lerp sends one minus its value, so 0.25 gives 0.75.
  const std::vector<TextCase> cases = {
      {"focus outer below inner", ENABLE_FOCUS, {F(10), F(5), F(0.5f), F(1)}, {}, true},
      {"focus amount clamped, time in ms", ENABLE_FOCUS, {F(10), F(20), F(3), F(0.25f)}, {"enablefocus 0 10 20 1 250"}},
      {"focus with three arguments", ENABLE_FOCUS, {F(10), F(20), F(3)}, {}, true},
      {"focus negative time", ENABLE_FOCUS, {F(10), F(20), F(1), F(-1)}, {}, true},
      {"disable focus truncates", DISABLE_FOCUS, {F(0.0009f)}, {"disablefocus 0 0"}},
      {"zoom", ENABLE_ZOOM, {F(1.5f), F(0.5f)}, {"enablezoom 0 1.5 500"}},
      {"zoom off", DISABLE_ZOOM, {F(2)}, {"disablezoom 0 2000"}},
      {"zoom off past the int range saturates", DISABLE_ZOOM, {F(1e30f)}, {"disablezoom 0 2147483647"}},
      {"slow aim defaults", ENABLE_SLOW_AIM, {}, {"slowaim 1 0.100000 0.130000 0.100000 0.130000"}},
      {"slow aim pair", ENABLE_SLOW_AIM, {F(0.2f), F(0.3f)}, {"slowaim 1 0.200000 0.300000 0.200000 0.300000"}},
      {"slow aim three", ENABLE_SLOW_AIM, {F(0.2f), F(0.3f), F(0.4f)}, {}, true},
      {"slow aim four", ENABLE_SLOW_AIM, {F(1), F(2), F(3), F(4)}, {"slowaim 1 1.000000 2.000000 3.000000 4.000000"}},
      {"slow aim off", DISABLE_SLOW_AIM, {}, {"slowaim 0"}},
      {"view model", SHOW_VIEW_MODEL, {}, {"showViewModel"}},
      {"blur", SET_BLUR, {F(2), F(0.5f)}, {"scr_blur 500 2.000000 0 1"}},
      {"blur negative", SET_BLUR, {F(-1), F(0.5f)}, {}, true},
      {"night vision default time", SET_VISION_SET_NIGHT, {S("night")}, {"visionset_night \"night\" 1000"}},
      {"night vision nearest ms", SET_VISION_SET_NIGHT, {S("night"), F(0.0004f)}, {"visionset_night \"night\" 0"}},
      {"script vision", SET_VISION_SET_SCRIPT, {S("v"), F(0.0015f)}, {"visionset_script \"v\" 2"}},
      {"missile cam vision", SET_VISION_SET_MISSILE_CAM, {S("m"), F(1)}, {"visionset_missilecam \"m\" 1000"}},
      {"thermal vision", SET_VISION_SET_THERMAL, {S("t"), F(1)}, {"visionset_thermal \"t\" 1000"}},
      {"pain vision", SET_VISION_SET_PAIN, {S("p"), F(1)}, {"visionset_pain \"p\" 1000"}},
      {"water vision", SET_VISION_SET_WATER, {S("w"), F(1)}, {"visionset_water \"w\" 1000"}},
      {"overdrive vision", SET_VISION_SET_OVERDRIVE, {S("o"), F(1)}, {"visionset_overdrive \"o\" 1000"}},
      {"vision with three arguments", SET_VISION_SET_NIGHT, {S("n"), F(1), F(1)}, {}, true},
      {"vision stage", SET_VISION_SET_STAGE, {I(2), F(0.5f)}, {"visionset_stage 2 500"}},
      {"vision slerp", SET_VISION_SET_SCRIPT_SLERP, {S("a"), S("b"), F(0.25f)},
       {"visionset_script_slerp \"a\" \"b\" 2500"}},
      {"vision slerp past 1", SET_VISION_SET_SCRIPT_SLERP, {S("a"), S("b"), F(1.5f)}, {}, true},
      {"vision override value", SET_VISION_SET_OVERRIDE, {S("x"), F(0.5f)}, {"setvsovrd \"x\" 0.500000"}},
      {"vision override alone", SET_VISION_SET_OVERRIDE, {S("x")}, {"setvsovrd \"x\" 0.000000"}},
      {"light set", SET_LIGHT_SET, {S("ls")}, {"lightset a \"ls\""}},
      {"light set override", SET_LIGHT_SET_OVERRIDE, {S("ls"), F(1.5f)}, {"lightset b \"ls\" 1500"}},
      {"light set override no time", SET_LIGHT_SET_OVERRIDE, {S("ls")}, {"lightset b \"ls\" -1"}},
      {"clear light set", CLEAR_LIGHT_SET_OVERRIDE, {}, {"lightset c -1"}},
      {"clear light set timed", CLEAR_LIGHT_SET_OVERRIDE, {F(0.5f)}, {"lightset c 500"}},
      {"clut", SET_CLUT, {S("c"), F(1)}, {"clut a 1000 \"c\""}},
      {"clut override", SET_CLUT_OVERRIDE, {S("c"), F(0)}, {"clut b 0 \"c\""}},
      {"clut without time", SET_CLUT, {S("c")}, {}, true},
      {"clear clut", CLEAR_CLUT_OVERRIDE, {F(0.25f)}, {"clut c 250"}},
      {"render cmd on", SET_RENDER_CMD, {I(7)}, {"rendercmd a"}},
      {"render cmd off", SET_RENDER_CMD, {I(0)}, {"rendercmd b"}},
      {"close popup", CLOSE_POPUP_MENU, {}, {"popupclose"}},
      {"splash last row", SHOW_SPLASH, {S("intro"), I(2), I(9)}, {"splash 2 3 9"}},
      {"splash missing row", SHOW_SPLASH, {S("nothing"), I(0)}, {"splash 0 -1 0"}},
      {"splash kind 5", SHOW_SPLASH, {S("intro"), I(5)}, {}, true},
      {"splash kind -1", SHOW_SPLASH, {S("intro"), I(-1)}, {}, true},
      {"achievement", GIVE_ACHIEVEMENT, {S("first_blood")}, {"give_achievement first_blood"}},
      {"client dvar", SET_CLIENT_DVAR, {S("cg_fov"), S("80")}, {"setclientdvar \"cg_fov\" \"80\""}},
      {"client dvar with a dot", SET_CLIENT_DVAR, {S("cg.fov"), S("80")}, {}, true},
      {"client dvars", SET_CLIENT_DVARS, {S("a"), S("1"), S("b"), S("2")},
       {"setclientdvar \"a\" \"1\"", "setclientdvar \"b\" \"2\""}},
      {"client dvars odd", SET_CLIENT_DVARS, {S("a"), S("1"), S("b")}, {}, true},
      {"client dvars bad second name", SET_CLIENT_DVARS, {S("a"), S("1"), S("b.c"), S("2")},
       {"setclientdvar \"a\" \"1\""}, true},
      {"score", UPDATE_SCORE, {S("kills"), I(12)}, {"upscore kills 12"}},
      {"time score", UPDATE_TIME_SCORE, {S("run"), F(12.345f)}, {"upscore run -1234"}},
      {"time score negative", UPDATE_TIME_SCORE, {S("run"), F(-1)}, {}, true},
      {"leaderboards while off", UPDATE_LEADERBOARDS, {}, {}},
      {"wfx", SET_WFX, {I(1), I(2), I(3), I(4)}, {"setwfx 1 2 3 4"}},
      {"local sound", PLAY_LOCAL_SOUND, {S("ui_beep")}, {"ls @"}},
      {"local sound with notify", PLAY_LOCAL_SOUND, {S("ui_beep"), S("done")}, {"ls @ 0"}},
      {"local alias sound", PLAY_LOCAL_ALIAS_SOUND, {S("ui_beep")}, {"as @"}},
      {"local sound missing alias", PLAY_LOCAL_SOUND, {S("nope")}, {}, true},
      {"local sound missing alias, wrong count", PLAY_LOCAL_SOUND, {S("nope"), S("a"), I(1), I(2)}, {}, true},
      {"stop local sound", STOP_LOCAL_SOUND, {S("ui_beep")}, {"ls_stop @"}},
      {"reverb defaults", SET_REVERB, {S("snd_enveffectsprio_level"), S("hall")}, {"reverb 2 \"hall\" 1 0.5 0"}},
      {"reverb shellshock", SET_REVERB, {S("snd_enveffectsprio_shellshock"), S("r"), F(0.2f), F(0.3f), F(0.4f)},
       {"reverb 3 \"r\" 0.2 0.3 0.4"}},
      {"reverb other priority", SET_REVERB, {S("loud"), S("hall")}, {}, true},
      {"deactivate reverb", DEACTIVATE_REVERB, {S("snd_enveffectsprio_level")}, {"deactivatereverb 2 0"}},
      {"vol mod", SET_VOL_MOD, {S("music"), F(0.5f), F(-2)}, {"setvolmod 1 0.5 0"}},
      {"vol mod missing group", SET_VOL_MOD, {S("voices"), F(0.5f)}, {}, true},
      {"occlusion defaults", SET_OCCLUSION, {S("world")}, {"occlusion 1 600 3 -12 1"}},
      {"occlusion frequency clamped", SET_OCCLUSION, {S("master"), F(30000)}, {"occlusion 0 20000 3 -12 1"}},
      {"occlusion filter and q", SET_OCCLUSION, {S("master"), F(100), S("bell"), F(-6), F(-3)},
       {"occlusion 0 100 4 -6 0"}},
      {"occlusion bad filter", SET_OCCLUSION, {S("master"), F(100), S("comb")}, {}, true},
      {"occlusion missing bus", SET_OCCLUSION, {S("attic")}, {}, true},
      {"deactivate occlusion", DEACTIVATE_OCCLUSION, {S("world")}, {"deactocc 1"}},
      {"deactivate all occlusion", DEACTIVATE_ALL_OCCLUSION, {}, {"deactallocc"}},
      {"eq", SET_EQ, {S("ch"), I(1), S("highpass"), F(1), F(2), F(3)}, {"eq \"ch\" 1 1 1 2 3"}},
      {"eq bands", SET_EQ_BANDS, {S("ch"), I(0), S("lowpass"), F(1), F(2), F(3)}, {"eqbands \"ch\" 0 0 1 2 3"}},
      {"eq bad filter", SET_EQ, {S("ch"), I(1), S("notch"), F(1), F(2), F(3)}, {}, true},
      {"deactivate eq", DEACTIVATE_EQ, {I(1)}, {"deactivateeq 1"}},
      {"deactivate eq named", DEACTIVATE_EQ, {I(1), S("ch")}, {"deactivateeq 1 \"ch\""}},
      {"eq lerp reversed", SET_EQ_LERP, {F(0.25f), I(1)}, {"eqLerp 0.75"}},
      {"eq lerp bad direction", SET_EQ_LERP, {F(0.25f), I(-1)}, {}, true},
      {"pain vision eq", SET_PAIN_VISION_EQ, {I(5)}, {"painvisioneq 1"}},
      {"whizby offset", SET_WHIZBY_OFFSET, {F(-3)}, {"whizbyoffset 0"}},
      {"whizby probabilities", SET_WHIZBY_PROBABILITIES, {F(-1), F(0.5f), F(2)}, {"whizbyprobs 0 0.5 2"}},
      {"whizby spreads", SET_WHIZBY_SPREADS, {F(0), F(3), F(0.5f)}, {"whizbyspreads 1 3 1"}},
      {"whizby radii", SET_WHIZBY_RADII, {F(-5), F(0), F(0)}, {"whizbyradii 0 0.01 0.02"}},
  };
  // The alias index is asked for at run time because it depends on what the level has registered;
  // the rows write "@" instead of a fixed number.
  const std::string beep = std::to_string(G_SoundAliasIndex("ui_beep"));
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> want = c.sent;
    // Replaces the first "@" in a text. No row has more than one, so a row with two would need
    // this loop changed.
    for (std::string& w : want)
      if (const size_t at = w.find('@'); at != std::string::npos) w.replace(at, 1, beep);
    BuiltinResult r;
    // Comparing whole vectors checks number, order and content at once, so an extra or missing
    // command fails too.
    EXPECT_EQ(call(c.id, c.args, &r), want);
    EXPECT_EQ(r.scriptError, c.error);
    // A refused call must leave the script stack in order as well, so this is checked for error
    // rows and successes alike.
    EXPECT_EQ(r.stackFault, "");
  }
}

TEST_F(PlayerCommands, AnyMemberOnANonPlayerOrANonEntityRefusesAndSendsNothing) {
  // Several of these calls are known to succeed on a player; DISABLE_SLOW_AIM with no arguments
  // does so in the table test above. Their error here therefore comes from self and not from the
  // arguments.
  const std::vector<std::pair<uint32_t, std::vector<A>>> calls = {
      {ENABLE_FOCUS, {F(10), F(20), F(1), F(0)}}, {DISABLE_SLOW_AIM, {}},  {SET_VISION_SET_NIGHT, {S("n")}},
      {SHOW_SPLASH, {S("intro"), I(1)}},         {UPDATE_SCORE, {S("k"), I(1)}}, {SET_WHIZBY_RADII, {F(1), F(2), F(3)}},
      {OPEN_MENU, {S("m")}},                      {HIDE_VIEW_MODEL, {}},   {SET_CLIENT_DVAR, {S("a"), S("b")}},
  };
  // The first self is a real entity without a client. The second carries the player's own number
  // but object class 1, so a method that looked at the number alone would wrongly accept it.
  const A selves[] = {A::Entity(other_->number), A::Entity(player_->number, 1)};
  for (const A& self : selves) {
    for (const auto& [id, args] : calls) {
      SCOPED_TRACE(testing::Message() << std::hex << id << " class " << self.classnum);
      const size_t before = level_->commands().size();
      const BuiltinResult r = callOn(self, id, args);
      EXPECT_TRUE(r.scriptError);
      EXPECT_EQ(level_->commands().size(), before);
    }
  }
}

// The index is the vision kind: 2 is night, 6 water and 5 pain. 0.0015 s is 1.5 ms and is kept as
// 2, and a call without a time keeps 1000.
TEST_F(PlayerCommands, VisionSetsAreRememberedByKindWithTheirNearestMilliseconds) {
  call(SET_VISION_SET_NIGHT, {S("night_vision"), F(0.0015f)});
  call(SET_VISION_SET_WATER, {S("under")});
  const std::string longName(80, 'x');
  call(SET_VISION_SET_PAIN, {S(longName.c_str()), F(2)});
  const GameClient* client = player_->client;
  EXPECT_EQ(client->visionTransitionMs[2], 2);
  EXPECT_STREQ(client->visionName[2], "night_vision");
  EXPECT_EQ(client->visionTransitionMs[6], 1000);
  EXPECT_STREQ(client->visionName[6], "under");
  // The 80-character name is cut to 63 characters, and comparing it as a string also proves that
  // it is still terminated.
  EXPECT_EQ(std::string(client->visionName[5]), std::string(63, 'x'));
  // Kind 0 was not set by these calls, so its name must still be empty.
  EXPECT_EQ(client->visionName[0][0], '\0');
}

TEST_F(PlayerCommands, MenusAnswerZeroWithoutAConnectedClientAndOneWhenSent) {
  // The menu is registered with the level's spawning flag raised. The flag is lowered again before
  // the methods run, so they look menus up as during play and "never_precached" finds nothing.
  G_GetLevel()->spawning = 1;
  const int32_t menu = G_MenuIndex("pause");
  G_GetLevel()->spawning = 0;
  // Index 0 is what an unknown menu gets, so going on with it would make the success cases
  // meaningless.
  ASSERT_GT(menu, 0);
  struct Case {
    uint32_t id;
    const char* format;
  };
  const Case cases[] = {{OPEN_POPUP_MENU, "popupopen %i"}, {OPEN_POPUP_MENU_FLAGGED, "popupopen %i 1"},
                        {OPEN_MENU, "openmenu %i"},        {CLOSE_MENU, "closemenu %i"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    // Set anew on each pass because the previous pass left the client active. With a free client
    // the method answers integer 0 and sends nothing.
    SV_GetClient(0)->state = SV_CLIENT_FREE;
    BuiltinResult r;
    EXPECT_TRUE(call(c.id, {S("pause")}, &r).empty());
    EXPECT_EQ(r.type, VAR_INTEGER);
    EXPECT_EQ(r.intValue, 0);
    SV_GetClient(0)->state = SV_CLIENT_ACTIVE;
    char text[64];
    std::snprintf(text, sizeof(text), c.format, menu);
    EXPECT_EQ(call(c.id, {S("pause")}, &r), std::vector<std::string>{text});
    EXPECT_EQ(r.intValue, 1);
    // A menu never precached has index 0: refused.
    EXPECT_TRUE(call(c.id, {S("never_precached")}, &r).empty());
    EXPECT_TRUE(r.scriptError);
  }
}

// With the switch off the call is silent rather than an error, as the "leaderboards while off" row
// shows. The switch outlives the call, which is why the fixture resets it.
TEST_F(PlayerCommands, LeaderboardsGoOutOnlyWhileTheSwitchIsOn) {
  EXPECT_TRUE(call(UPDATE_LEADERBOARDS, {}).empty());
  GScr_SetLeaderboardUploads(1);
  EXPECT_EQ(call(UPDATE_LEADERBOARDS, {}), std::vector<std::string>{"upleaderboards"});
}

TEST_F(PlayerCommands, LocalSoundWithANotifyRecordsItOnThePlayerFirst) {
  // Slot 0 is the player's client number. It must be empty beforehand, or the record checked below
  // could come from an earlier call.
  EXPECT_EQ(GScr_GetPlayerSoundNotify(0), nullptr);
  call(PLAY_LOCAL_SOUND, {S("ui_beep"), S("beep_done"), I(1)});
  const GScrSoundNotify* notify = GScr_GetPlayerSoundNotify(0);
  ASSERT_NE(notify, nullptr);
  EXPECT_EQ(notify->aliasIndex, G_SoundAliasIndex("ui_beep"));
  EXPECT_STREQ(notify->notify, "beep_done");
  EXPECT_EQ(notify->flag, 1);
}

TEST_F(PlayerCommands, BusQueriesAnswerZeroWithoutSendingAndRefuseAMissingBus) {
  // Both queries share one contract: a known bus answers integer 0, an unknown one is a script
  // error, and neither sends a command.
  for (uint32_t id : {uint32_t(IS_OCCLUSION_ENABLED), uint32_t(IS_EQ_ENABLED)}) {
    BuiltinResult r;
    EXPECT_TRUE(call(id, {S("master")}, &r).empty());
    EXPECT_EQ(r.type, VAR_INTEGER);
    EXPECT_EQ(r.intValue, 0);
    EXPECT_TRUE(call(id, {S("attic")}, &r).empty());
    EXPECT_TRUE(r.scriptError);
    // They do not look at self.
    EXPECT_FALSE(callOn(A::Entity(other_->number), id, {S("master")}).scriptError);
  }
}

TEST_F(PlayerCommands, HidingTheViewModelStopsTheSoundsOfBusyHandsAndResetsThem) {
  PlayerState& ps = player_->client->ps;
  ps.weaponHands[0].weaponState = 11;
  ps.weaponHands[1].weaponState = 12;
  // With dual wield off only the first hand may raise a stop event, although the second hand also
  // has a nonzero state. Both states must still end at 0.
  ps.dualWieldActive = 0;
  // The sequence is read before the call because the new event lands in the slot this old value
  // selects.
  const int32_t sequence = ps.eventSequence;
  EXPECT_EQ(call(HIDE_VIEW_MODEL, {}), std::vector<std::string>{"hideViewModel"});
  // One hand in use: one stop event, with the state as its parameter.
  ASSERT_EQ(ps.eventSequence, sequence + 1);
  // Events live in a ring indexed by the low bits of the sequence, which works because the mask
  // assumes a power-of-two size.
  const PlayerEvent& event = ps.events[sequence & (PS_EVENT_COUNT - 1)];
  EXPECT_EQ(event.event, uint32_t(EV_STOP_WEAPON_SOUND));
  EXPECT_EQ(event.parm, 11u);
  EXPECT_EQ(ps.weaponHands[0].weaponState, 0u);
  EXPECT_EQ(ps.weaponHands[1].weaponState, 0u);
}

}  // namespace
