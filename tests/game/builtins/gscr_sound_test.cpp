// The sound and level client-command builtins called by id on a level in
// memory: the exact command texts the server is handed and to whom, the
// ambient-track configstrings beside the sound system's slots, the entity
// sound events, alias fields written and read on the first alias of a
// list, and the Doppler factor.
#include "game/builtins/gscr_sound.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bgame/bg_events.h"
#include "bgame/bg_helpers.h"
#include "builtin_call.h"
#include "builtin_world_test.h"
#include "core/dvars/dvar.h"
#include "database/records/db_records.h"
#include "game/g_entity.h"
#include "game/g_profile_hooks.h"
#include "script/scr_stringlist.h"
#include "server/sv_client.h"
#include "sound/snd_public.h"
#include "sound/snd_standin.h"
#include "test_level.h"
#include "sound/snd_test_requests.h"

namespace {

using A = BuiltinArg;
using namespace builtin_args;

// Calls go by number, so these values must match the ids the builtins are registered under. Ids
// from 0x8000 up are methods that need an entity to act on, and run() tells the two kinds apart by
// that bound. The names with P_ are the method forms of the submix and context functions above
// them.
enum : uint32_t {
  UPDATE_GAMER_PROFILE_FOR_CONTROLLER = 0x4, SHOW_MENU_NOTIFY_TWO = 0xC, SHOW_MENU_NOTIFY_ONE = 0xD,
  REMAP_STAGE = 0x52, SET_BLUR = 0x72, PLAY_MUSIC = 0x73, STOP_MUSIC = 0x74, FADE_SOUND = 0x75,
  ADD_SUBMIX = 0x76, CLEAR_SUBMIX = 0x77, CLEAR_ALL_SUBMIXES = 0x78, BLEND_SUBMIX = 0x79,
  MAKE_STICKY_SUBMIX = 0x7A, MAKE_UNSTICKY_SUBMIX = 0x7B, SET_SOUND_BUS_TIMESCALE = 0x7C,
  FADE_LEVEL_SOUND = 0x7E, AMBIENT_PLAY = 0x122, AMBIENT_STOP = 0x142, SHOW_GAME_MESSAGE = 0x194,
  SHOW_BOLD_GAME_MESSAGE = 0x195, SOUND_EXISTS = 0x1C6, GET_DSP_BUS_COUNT = 0x1D7, GET_DSP_BUS_NAME = 0x1D8,
  GET_DOPPLER_PITCH = 0x245, ENABLE_CONTEXT = 0x289, DISABLE_CONTEXT = 0x28A, GET_SOUND_ALIAS_FIELD = 0x28C,
  SET_SOUND_ALIAS_FIELD = 0x28D, SET_SOUND_TRACE_CONTENTS = 0x2CC,
  LERP_FOV = 0x8031, LERP_FOV_SCALE = 0x8032, SET_PITCH = 0x806C, SCALE_PITCH = 0x806D, SET_VOLUME = 0x806E,
  SCALE_VOLUME = 0x806F, PLAY_FOLEY = 0x807A, STOP_LOOP_SOUND = 0x80AB, STOP_SOUNDS = 0x80AC,
  CLEAR_AUDIO_ZONE = 0x83F1, SET_AUDIO_ZONE = 0x83F2, SET_AUDIO_ZONE_LERP = 0x8426,
  SET_AUDIO_ZONE_PARTIAL = 0x8427, SET_VIEW_MODEL_MATERIAL_SCROLL = 0x8472, ADD_MUTE_DEVICE = 0x84D5,
  REMOVE_MUTE_DEVICE = 0x84D6, P_ADD_SUBMIX = 0x84D7, P_CLEAR_SUBMIX = 0x84D8, P_CLEAR_ALL_SUBMIXES = 0x84D9,
  P_BLEND_SUBMIX = 0x84DA, P_MAKE_STICKY_SUBMIX = 0x84DB, P_MAKE_UNSTICKY_SUBMIX = 0x84DC,
  P_ENABLE_CONTEXT = 0x84DD, P_DISABLE_CONTEXT = 0x84DE, ENABLE_WEAPON_CONTEXT = 0x8518,
  DISABLE_WEAPON_CONTEXT = 0x8519,
};

// The client number recorded when a command goes to all clients. A real client has its own number
// instead, 0 for the player of these tests.
constexpr int32_t ALL = -1;

// One recorded server command. Texts are compared whole, so the trailing newlines and spaces in
// the expected strings count, as in "mu_stop 0 \n".
struct Sent {
  int32_t clientNum;
  std::string text;
  bool operator==(const Sent& o) const { return clientNum == o.clientNum && text == o.text; }
};
// Lets the test library print a readable mismatch such as 0:"cwepctxt 1\n" instead of raw bytes.
// It must stay in the namespace of Sent to be found by argument-dependent lookup.
std::ostream& operator<<(std::ostream& out, const Sent& s) { return out << s.clientNum << ":\"" << s.text << "\""; }

// Builds a level in memory with one player, one script model and a few sound aliases, then calls
// builtins by id and compares the commands the level recorded. AmbientTracks derives from it to
// look at the slots as well.
class SoundBuiltins : public BuiltinWorldTest {
 protected:
  // The order matters: the world must stand before class arrays and builtins are set up, and the
  // level must be started before a player or a model can be put into it.
  void SetUp() override {
    BuiltinWorldTest::SetUp();
    startWorld(false);
    // A hud element stands for an object that is no entity.
    Scr_AllocClassArrays(1);
    // Everything in this fixture is called by id, so no call works before this.
    registerBuiltins();
    // Registered as false, so that music commands are sent by default; the test of the quiet mode
    // turns it on.
    Dvar_RegisterBool("morvaskCheat", false, 0);
    for (const char* name : {"amb_a", "amb_b", "amb_c", "mus_intro"}) SndTest_AddAliasList(name);
    // The position in each list is the index that ends up in commands and alias bytes. In the
    // first list "music" is 1; in the second, the buses, "master" is 0, "world" is 1 and "x" is 2.
    // Reordering the names changes the expected texts below.
    SndTest_SetMixNames({"ambience", "music"}, {"master", "world", "x"});
    // Ambient slots belong to the sound system and not to the level, so they are emptied both
    // before and after a test; otherwise a track left over would change which slot the next one
    // takes.
    SND_ClearAmbientSlots();
    startLevel();
    player_ = level_->addPlayer(0);
    model_ = level_->spawn("script_model");
  }
  // Undoes SetUp by hand, ending with stopWorld and the check for leftovers. The last call goes
  // straight to ScrVmTest because the world has already been stopped here.
  void TearDown() override {
    SV_GetClient(0)->state = SV_CLIENT_FREE;
    // The hooks are handed over as a pointer, so they are taken out again before another test
    // starts.
    G_SetProfileHooks(nullptr);
    level_.reset();
    SndTest_ClearAliasLists();
    SndTest_SetMixNames({}, {});
    SND_ClearAmbientSlots();
    // Frees the script object of class 1 that has the model's number. The pitch and volume test
    // makes one to stand for a hud element. This has to come before the class arrays are released.
    Scr_FreeEntityNum(model_->number, 1);
    Scr_FreeClassArrays(1);
    stopWorld();
    expectNothingLeft();
    ScrVmTest::TearDown();
  }


 public:
  // The commands a call sent, with their client numbers.
  std::vector<Sent> run(uint32_t id, const std::vector<A>& args, BuiltinResult* out = nullptr,
                        const A* self = nullptr) {
    // The level keeps all commands since it started, so the count before the call marks where the
    // new ones begin. Results hold just what this call sent, however many calls a test has made.
    const size_t before = level_->commands().size();
    // Without an explicit self a method runs on the player. For ids below 0x8000 self is ignored.
    const BuiltinResult r = id >= 0x8000 ? BuiltinCallMethod(id, self ? *self : A::Entity(player_->number), args)
                                         : BuiltinCall(id, args);
    // Checked for refused calls too: a builtin that raises a script error must still leave the
    // script stack in order.
    EXPECT_EQ(r.stackFault, "");
    std::vector<Sent> sent;
    const std::vector<ServerCommandRecord> all = level_->commands();
    for (size_t i = before; i < all.size(); ++i) sent.push_back({all[i].clientNum, all[i].text});
    // A caller that passes no result does not learn whether the call raised a script error, so
    // tests of refusals pass one.
    if (out) *out = r;
    return sent;
  }

 protected:
  // Client 0, and the entity methods act on unless a test names another. Its number is the 0 seen
  // in texts such as "foley 0 140 0".
  GameEntity* player_ = nullptr;
  // An entity that is no player, used to show which methods refuse it and which accept it.
  GameEntity* model_ = nullptr;
};

// A call with the commands it must send. An empty list with error false means that the call
// succeeds without sending, which differs from a refusal, where error is true.
struct TextCase {
  const char* what;
  uint32_t id;
  std::vector<A> args;
  std::vector<Sent> sent;
  bool error = false;
};

// Runs a table of calls. The runner comes as a member pointer, which works because run is public:
// a derived test may not form &SoundBuiltins::run for a protected member. Self is null, so the
// methods in a table act on the player.
void expectCases(SoundBuiltins* test, const std::vector<TextCase>& cases,
                 std::vector<Sent> (SoundBuiltins::*run)(uint32_t, const std::vector<A>&, BuiltinResult*,
                                                          const A*)) {
  // The cases share one level, so an earlier case can affect a later one. Mismatches do not stop
  // the loop, and the trace names the row that failed.
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.what);
    BuiltinResult r;
    EXPECT_EQ((test->*run)(c.id, c.args, &r, nullptr), c.sent);
    EXPECT_EQ(r.scriptError, c.error);
  }
}

// ======== level client commands ========

TEST_F(SoundBuiltins, LevelCommandsSendTheirTextsToEveryClientOrRefuseWithoutSending) {
  // Two argument lists straddle the limit of the command text. The strings stay in this vector
  // until the calls are done, so the pointers taken from c_str remain valid.
  std::vector<std::string> many(520, "glass");
  std::vector<A> tooMany = {S("x")};
  for (const std::string& g : many) tooMany.push_back(S(g.c_str()));
  // The bus "x" and 399 contents. The text is 12 characters of "snd_trace 2\n" plus 399 times "
  // 4", 810 in all, and fits. The full list has 520 contents, which would need 1052 characters,
  // and is refused without sending a shortened command.
  std::vector<A> fitting(tooMany.begin(), tooMany.begin() + 400);
  std::string fittingText = "snd_trace 2\n";
  for (int i = 1; i < 400; ++i) fittingText += " 4";
  // Times are given in seconds and sent in milliseconds, but not rounded alike: the level fade
  // cuts 0.0019 s to 1, while stopping music rounds 0.0015 s to 2. Fades and music levels out of
  // range are clamped, whereas a negative stop or blur time is refused. Blur sends the time before
  // the amount, the reverse of its arguments. In the game messages each string follows a \x1f; the
  // literal is split because "\x1fa" would be read as one longer hex escape.
  const std::vector<TextCase> cases = {
      {"trace contents", SET_SOUND_TRACE_CONTENTS, {S("x"), S("WORLD"), S("glass")}, {{ALL, "snd_trace 2\n 4"}}},
      {"trace contents in order", SET_SOUND_TRACE_CONTENTS, {S("world"), S("Translucent"), S("solid"), S("locational")},
       {{ALL, "snd_trace 1\n 29 0 11"}}},
      {"trace unknown content", SET_SOUND_TRACE_CONTENTS, {S("x"), S("glass"), S("attic")}, {}, true},
      {"trace unknown bus", SET_SOUND_TRACE_CONTENTS, {S("attic")}, {}, true},
      {"trace without arguments", SET_SOUND_TRACE_CONTENTS, {}, {}, true},
      {"trace contents up to the buffer", SET_SOUND_TRACE_CONTENTS, fitting, {{ALL, fittingText}}},
      {"trace contents past the buffer", SET_SOUND_TRACE_CONTENTS, tooMany, {}, true},
      {"fade clamped", FADE_SOUND, {F(1.5f), F(-2)}, {{ALL, "snd_fade 1.000000 0\n"}}},
      {"fade default time", FADE_SOUND, {F(0.25f)}, {{ALL, "snd_fade 0.250000 0\n"}}},
      {"level fade", FADE_LEVEL_SOUND, {F(-1), F(0.0019f)}, {{ALL, "level_snd_fade 0.000000 1\n"}}},
      {"music alias only", PLAY_MUSIC, {S("mus_intro")}, {{ALL, "mu_play mus_intro 0 1000 1\n"}}},
      {"music all", PLAY_MUSIC, {S("mus_intro"), F(0.5f), F(-3), I(7)}, {{ALL, "mu_play mus_intro 500 0 7\n"}}},
      {"music missing alias", PLAY_MUSIC, {S("mus_nothing")}, {}, true},
      {"music without arguments", PLAY_MUSIC, {}, {}, true},
      {"stop music", STOP_MUSIC, {}, {{ALL, "mu_stop 0 \n"}}},
      {"stop music nearest", STOP_MUSIC, {F(0.0015f), S("mus_intro")}, {{ALL, "mu_stop 2 mus_intro\n"}}},
      {"stop music negative", STOP_MUSIC, {F(-0.1f)}, {}, true},
      {"bus timescale", SET_SOUND_BUS_TIMESCALE, {S("world"), F(0.25f)}, {{ALL, "snd_time 1 0.250\n"}}},
      {"bus timescale past 1", SET_SOUND_BUS_TIMESCALE, {S("world"), F(1.5f)}, {}, true},
      {"bus timescale unknown bus", SET_SOUND_BUS_TIMESCALE, {S("attic"), F(0.5f)}, {}, true},
      {"blur", SET_BLUR, {F(2), F(0.5f)}, {{ALL, "scr_blur 500 2.000000 0 1"}}},
      {"blur negative time", SET_BLUR, {F(2), F(-0.5f)}, {}, true},
      {"remap stage", REMAP_STAGE, {V(1, 2, 3), V(4, 5, 6)},
       {{ALL, "remapstage 0 1.000000 2.000000 3.000000 4.000000 5.000000 6.000000"}}},
      {"remap stage 3", REMAP_STAGE, {V(1, 2, 3), V(4, 5, 6), I(3)},
       {{ALL, "remapstage 3 1.000000 2.000000 3.000000 4.000000 5.000000 6.000000"}}},
      {"remap stage one argument", REMAP_STAGE, {V(1, 2, 3)}, {}, true},
      {"game message", SHOW_GAME_MESSAGE, {S("hello")}, {{ALL, "gm \x1fhello"}}},
      {"bold game message", SHOW_BOLD_GAME_MESSAGE, {S("a"), S("b")}, {{ALL, "gmb \x1f" "a\x1f" "b"}}},
      {"notify one", SHOW_MENU_NOTIFY_ONE, {}, {{ALL, "menu_show_notify \"1\""}}},
      {"notify two", SHOW_MENU_NOTIFY_TWO, {}, {{ALL, "menu_show_notify \"2\""}}},
  };
  expectCases(this, cases, &SoundBuiltins::run);
}

TEST_F(SoundBuiltins, MusicIsQuietUnderTheCheatUnlessItsOverrideIsGiven) {
  Dvar_SetBool(Dvar_FindVar("morvaskCheat"), true);
  // The override is the fifth argument when playing and the third when stopping, and 0 counts as
  // not given. Quiet calls raise no error even for an alias that does not exist, so the cheat is
  // looked at before the alias.
  const std::vector<TextCase> cases = {
      {"four arguments", PLAY_MUSIC, {S("mus_intro"), F(0), F(1), I(1)}, {}},
      {"override 0", PLAY_MUSIC, {S("mus_intro"), F(0), F(1), I(1), I(0)}, {}},
      {"override 1", PLAY_MUSIC, {S("mus_intro"), F(0), F(1), I(2), I(1)}, {{ALL, "mu_play mus_intro 0 1000 2\n"}}},
      {"quiet even for a missing alias", PLAY_MUSIC, {S("mus_nothing")}, {}},
      {"stop quiet", STOP_MUSIC, {F(1)}, {}},
      {"stop override", STOP_MUSIC, {F(1), S("mus_intro"), I(1)}, {{ALL, "mu_stop 1000 mus_intro\n"}}},
  };
  expectCases(this, cases, &SoundBuiltins::run);
}

// The method accepts the player, and accepts the script model once its contents have the foley
// bit. The command holds the entity number, the event and the surface index.
TEST_F(SoundBuiltins, FoleyTakesPlayersActorsAndFoleyContentsOnly) {
  BuiltinResult r;
  const A model = A::Entity(model_->number);
  EXPECT_EQ(run(PLAY_FOLEY, {S("run"), S("default")}, &r, &model), std::vector<Sent>{});
  EXPECT_TRUE(r.scriptError) << "a script model without the foley contents";
  // The same model was refused just before; this bit alone makes it acceptable.
  model_->contents |= 0x8000;
  // The name is taken from the table instead of being spelled out, so the expected index 3 holds
  // whatever that surface is called.
  const std::string surface = BG_GetSurfaceTypeName(3);
  EXPECT_EQ(run(PLAY_FOLEY, {S("SPRINT"), S(surface.c_str())}, &r, &model),
            (std::vector<Sent>{{ALL, "foley " + std::to_string(model_->number) + " 153 3"}}));
  // An unknown surface falls back to index 0 and the sound is still sent, while the unknown
  // movement in the next call is refused.
  EXPECT_EQ(run(PLAY_FOLEY, {S("scrape"), S("no_such_surface")}),
            (std::vector<Sent>{{ALL, "foley 0 140 0"}}));
  EXPECT_EQ(run(PLAY_FOLEY, {S("crawl"), S("default")}, &r), std::vector<Sent>{});
  EXPECT_TRUE(r.scriptError);
  // The lookup ignores case, and 0 stands for a name it does not know.
  EXPECT_EQ(Foley_GetEventForName("Land"), uint32_t(EV_LANDING_MEDIUM));
  EXPECT_EQ(Foley_GetEventForName("mantle"), uint32_t(EV_MANTLE_UP_MEDIUM));
  EXPECT_EQ(Foley_GetEventForName("swim"), 0u);
}

TEST_F(SoundBuiltins, FieldOfViewLerpsGoToThePlayerAndTheScrollToEveryClient) {
  // The time is rounded to the nearest millisecond, so 0.0015 s becomes 2.
  EXPECT_EQ(run(LERP_FOV, {F(65), F(0.0015f)}), (std::vector<Sent>{{0, "set_lerp_fov 65.000000 2"}}));
  EXPECT_EQ(run(LERP_FOV_SCALE, {F(0.5f), F(1)}), (std::vector<Sent>{{0, "set_lerp_fov_scale 0.500000 1000"}}));
  EXPECT_EQ(run(SET_VIEW_MODEL_MATERIAL_SCROLL, {F(1), F(2)}),
            (std::vector<Sent>{{ALL, "vm_mat_scr 1.000000 2.000000"}}));
  BuiltinResult r;
  const A model = A::Entity(model_->number);
  // The model has no client to send to, so the call is refused; the call after it is refused
  // because the time is missing.
  EXPECT_TRUE(run(LERP_FOV, {F(65), F(1)}, &r, &model).empty());
  EXPECT_TRUE(r.scriptError);
  EXPECT_TRUE(run(LERP_FOV, {F(65)}, &r).empty());
  EXPECT_TRUE(r.scriptError);
}

// At namespace scope so that the lambda installed as a hook can read it without a capture.
bool g_hasPlayers = false;
TEST_F(SoundBuiltins, TheProfileUpdateForTheControllerWaitsForPlayers) {
  // Nothing installed: no players, and nothing queued (no error either).
  BuiltinResult r;
  run(UPDATE_GAMER_PROFILE_FOR_CONTROLLER, {}, &r);
  EXPECT_FALSE(r.scriptError);
  // Static, because the hooks are installed by address and must still exist until TearDown removes
  // them.
  static GProfileHooks hooks{};
  hooks.gameHasPlayers = [] { return g_hasPlayers; };
  hooks.primaryControllerIndex = [] { return 2; };
  G_SetProfileHooks(&hooks);
  // Now the hooks are installed but report no players. The outcome must be the same as without
  // hooks: no script error.
  g_hasPlayers = false;
  run(UPDATE_GAMER_PROFILE_FOR_CONTROLLER, {}, &r);
  EXPECT_FALSE(r.scriptError);
}

// ======== submixes, contexts, zones and mutes ========

TEST_F(SoundBuiltins, SubmixAndContextFunctionsReachEveryClientAndMethodsThePlayer) {
  // Held for the test, so that its number stays the same.
  const ScrString held = ScrString_Intern("duck", 0);
  // Submix and context commands name their target by the number of its script string, not by its
  // text. The reference in held keeps that number from being given up between the cases.
  const std::string duck = std::to_string(held);
  // A submix time left out is sent as -1, which differs from 0 for a negative time. Overrides are
  // name and level pairs: {"set_all", 0.5, "music", 1} becomes "-2 0.50 1 1.00", with -2 for
  // set_all and the group's index otherwise. An odd count, a second set_all or an unknown group
  // refuses the whole call. The parts of an audio zone are added up as bits, 33 for reverb with
  // ambient_events and 63 for all six. Mute times round up, so 0.4 ms is sent as 1.
  const std::vector<TextCase> cases = {
      {"clear one argument", CLEAR_SUBMIX, {S("duck")}, {{ALL, "clearsubmix " + duck + " -1"}}},
      {"clear timed", CLEAR_SUBMIX, {S("duck"), F(0.25f)}, {{ALL, "clearsubmix " + duck + " 250"}}},
      {"clear three", CLEAR_SUBMIX, {S("duck"), F(1), F(1)}, {}, true},
      {"add one argument", ADD_SUBMIX, {S("duck")}, {{ALL, "addsubmix " + duck + " -1 1.00\n"}}},
      {"add negative level", ADD_SUBMIX, {S("duck"), F(-1), F(-0.5f)}, {{ALL, "addsubmix " + duck + " 0 0.00\n"}}},
      {"add overrides", ADD_SUBMIX,
       {S("duck"), F(0.5f), F(0.75f), A::ArrayOf({S("set_all"), F(0.5f), S("music"), I(1)})},
       {{ALL, "addsubmix " + duck + " 500 0.75 -2 0.50 1 1.00\n"}}},
      {"add empty overrides", ADD_SUBMIX, {S("duck"), F(0), F(1), A::Array()}, {{ALL, "addsubmix " + duck + " 0 1.00\n"}}},
      {"add three elements", ADD_SUBMIX, {S("duck"), F(0), F(1), A::ArrayOf({S("music"), F(1), S("music")})}, {}, true},
      {"add set_all twice", ADD_SUBMIX,
       {S("duck"), F(0), F(1), A::ArrayOf({S("set_all"), F(1), S("set_all"), F(1)})}, {}, true},
      {"add unknown group", ADD_SUBMIX, {S("duck"), F(0), F(1), A::ArrayOf({S("voices"), F(1)})}, {}, true},
      {"add level not a number", ADD_SUBMIX, {S("duck"), F(0), F(1), A::ArrayOf({S("music"), S("x")})}, {}, true},
      {"add not an array", ADD_SUBMIX, {S("duck"), F(0), F(1), I(3)}, {}, true},
      {"add nothing", ADD_SUBMIX, {}, {}, true},
      {"blend clamped", BLEND_SUBMIX, {S("duck"), F(1.7f), F(-1)}, {{ALL, "blendsubmix " + duck + " 1.000000 0\n"}}},
      {"blend two", BLEND_SUBMIX, {S("duck"), F(1)}, {}, true},
      {"clear all", CLEAR_ALL_SUBMIXES, {F(2)}, {{ALL, "clearallsubmixes 2000\n"}}},
      {"clear all without time", CLEAR_ALL_SUBMIXES, {}, {}, true},
      {"sticky", MAKE_STICKY_SUBMIX, {S("duck")}, {{ALL, "makestickysubmix " + duck + "\n"}}},
      {"unsticky", MAKE_UNSTICKY_SUBMIX, {S("duck")}, {{ALL, "makeunstickysubmix " + duck + "\n"}}},
      {"context", ENABLE_CONTEXT, {S("duck")}, {{ALL, "enablecontext " + duck + "\n"}}},
      {"no context", DISABLE_CONTEXT, {}, {{ALL, "disablecontext\n"}}},
      {"player add", P_ADD_SUBMIX, {S("duck")}, {{0, "addsubmix " + duck + " -1 1.00\n"}}},
      {"player clear", P_CLEAR_SUBMIX, {S("duck")}, {{0, "clearsubmix " + duck + " -1"}}},
      {"player clear all", P_CLEAR_ALL_SUBMIXES, {F(0)}, {{0, "clearallsubmixes 0\n"}}},
      {"player blend", P_BLEND_SUBMIX, {S("duck"), F(0.5f), F(1)}, {{0, "blendsubmix " + duck + " 0.500000 1000\n"}}},
      {"player sticky", P_MAKE_STICKY_SUBMIX, {S("duck")}, {{0, "makestickysubmix " + duck + "\n"}}},
      {"player unsticky", P_MAKE_UNSTICKY_SUBMIX, {S("duck")}, {{0, "makeunstickysubmix " + duck + "\n"}}},
      {"player context", P_ENABLE_CONTEXT, {S("duck")}, {{0, "enablecontext " + duck + "\n"}}},
      {"player no context", P_DISABLE_CONTEXT, {}, {{0, "disablecontext\n"}}},
      {"weapon context", ENABLE_WEAPON_CONTEXT, {}, {{0, "cwepctxt 1\n"}}},
      {"no weapon context", DISABLE_WEAPON_CONTEXT, {}, {{0, "cwepctxt 0\n"}}},
      {"zone", SET_AUDIO_ZONE, {S("cave")}, {{0, "setctaudzone cave"}}},
      {"zone blended", SET_AUDIO_ZONE, {S("cave"), F(1.5f)}, {{0, "setctaudzone cave 1.5"}}},
      {"zone lerp", SET_AUDIO_ZONE_LERP, {S("cave"), S("hall"), F(0.25f)}, {{0, "setctaudzonelerp cave hall 0.25"}}},
      {"zone lerp two", SET_AUDIO_ZONE_LERP, {S("cave"), S("hall")}, {}, true},
      {"zone parts", SET_AUDIO_ZONE_PARTIAL, {S("Cave"), S("Reverb"), S("AMBIENT_EVENTS")},
       {{0, "setctaudzonepartial Cave 33"}}},
      {"zone no parts", SET_AUDIO_ZONE_PARTIAL, {S("cave")}, {{0, "setctaudzonepartial cave 0"}}},
      {"zone all parts", SET_AUDIO_ZONE_PARTIAL,
       {S("cave"), S("mix"), S("filter"), S("occlusion"), S("ambient"), S("reverb"), S("ambient_events")},
       {{0, "setctaudzonepartial cave 63"}}},
      {"zone unknown part", SET_AUDIO_ZONE_PARTIAL, {S("cave"), S("mix"), S("echo")}, {}, true},
      {"clear zone", CLEAR_AUDIO_ZONE, {}, {{0, "clrctaudzone"}}},
      {"clear zone blended", CLEAR_AUDIO_ZONE, {F(2)}, {{0, "clrctaudzone 2"}}},
      {"clear zone two", CLEAR_AUDIO_ZONE, {F(2), F(2)}, {}, true},
      {"mute rounds up", ADD_MUTE_DEVICE, {I(3), I(4), F(0.0004f)}, {{ALL, "addmutedevice 0 3 4 1"}}},
      {"mute two", ADD_MUTE_DEVICE, {I(3), I(4)}, {}, true},
      {"unmute", REMOVE_MUTE_DEVICE, {F(0.5f)}, {{ALL, "removemutedevice 0 500"}}},
  };
  expectCases(this, cases, &SoundBuiltins::run);
  // Gives back the reference taken at the start, before TearDown checks that nothing is left.
  ScrString_RemoveRefToString(held);
}

TEST_F(SoundBuiltins, PlayerFormsRefuseAnEntityThatIsNoPlayerButMuteDevicesDoNot) {
  const A model = A::Entity(model_->number);
  // One argument list serves all these ids; what matters is that the model gets a script error and
  // no command goes out.
  for (uint32_t id : {P_ADD_SUBMIX, P_CLEAR_SUBMIX, P_ENABLE_CONTEXT, ENABLE_WEAPON_CONTEXT, SET_AUDIO_ZONE,
                      SET_AUDIO_ZONE_PARTIAL, P_DISABLE_CONTEXT}) {
    SCOPED_TRACE(testing::Message() << std::hex << id);
    BuiltinResult r;
    EXPECT_TRUE(run(id, {S("duck")}, &r, &model).empty());
    EXPECT_TRUE(r.scriptError);
  }
  // Here the entity is merely named in the text, by its number, and the command goes to all
  // clients, so an entity that is no player will do.
  EXPECT_EQ(run(ADD_MUTE_DEVICE, {I(1), I(2), F(1)}, nullptr, &model),
            (std::vector<Sent>{{ALL, "addmutedevice " + std::to_string(model_->number) + " 1 2 1000"}}));
}

// ======== ambient tracks ========

class AmbientTracks : public SoundBuiltins {
 protected:
  // Reads a slot from the sound system and checks on the way that the level's configstring holds
  // the same text. The two copies are written separately, so each slot comparison below also
  // proves that they agree.
  std::string slot(int32_t i) {
    char text[SND_AMBIENT_TEXT_SIZE];
    SND_GetAmbientSlot(i, text, sizeof(text));
    EXPECT_EQ(level_->configstring(CS_AMBIENT_TRACKS + i), text) << "slot " << i << " and its configstring";
    return text;
  }
  // Returns whether the call was accepted. It also expects no server command, since an ambient
  // track travels by configstring.
  bool play(const std::vector<A>& args) {
    BuiltinResult r;
    EXPECT_TRUE(run(AMBIENT_PLAY, args, &r).empty());
    return !r.scriptError;
  }
};

// Follows one sequence of calls in which each step depends on the slots the step before left
// behind, so the steps cannot be reordered.
TEST_F(AmbientTracks, SlotsAreChosenAsTheScanSays) {
  // Both free: the later free slot takes the track; exclusive empties the other.
  ASSERT_TRUE(play({S("amb_a")}));
  // The text holds the name, the fade in milliseconds, the volume in thousandths and the exclusive
  // flag. With just a name given, that is no fade, full volume and exclusive.
  EXPECT_EQ(slot(1), "n\\amb_a\\t\\0\\v\\1000\\e\\1");
  EXPECT_EQ(slot(0), "");
  // Not exclusive: the free slot 0.
  ASSERT_TRUE(play({S("amb_b"), F(0.5f), F(0.25f), I(0)}));
  EXPECT_EQ(slot(0), "n\\amb_b\\t\\500\\v\\250\\e\\0");
  EXPECT_EQ(slot(1), "n\\amb_a\\t\\0\\v\\1000\\e\\1");
  // Both taken by other tracks, not exclusive: slot 1 is replaced.
  ASSERT_TRUE(play({S("amb_c"), F(0), F(1), I(0)}));
  // Slot 0 keeps amb_b. When neither slot is free, the later one gives way.
  EXPECT_EQ(slot(1), "n\\amb_c\\t\\0\\v\\1000\\e\\0");
  // The track already in slot 0 rewrites slot 0 and, exclusive, stops slot 1.
  ASSERT_TRUE(play({S("amb_b"), F(2), F(1.0004f), I(5)}));
  // The volume 1.0004 is rounded to 1000 thousandths before it is checked, so it is accepted, and
  // the exclusive argument 5 is stored as 1.
  EXPECT_EQ(slot(0), "n\\amb_b\\t\\2000\\v\\1000\\e\\1");
  // The other track is not cut off: its slot gets a stop text with the name and the fade of the
  // new track, 2000 ms.
  EXPECT_EQ(slot(1), "t\\2000\\n\\amb_c\\s\\1");
  // A stopped slot is free again.
  ASSERT_TRUE(play({S("amb_a"), F(0), F(1), I(0)}));
  // Slot 1 held a stop text and is taken again, while the track in slot 0 is left alone because
  // this call is not exclusive.
  EXPECT_EQ(slot(1), "n\\amb_a\\t\\0\\v\\1000\\e\\0");
  EXPECT_EQ(slot(0), "n\\amb_b\\t\\2000\\v\\1000\\e\\1");
}

TEST_F(AmbientTracks, RefusalsChangeNoSlot) {
  ASSERT_TRUE(play({S("amb_a")}));
  // Both the slot's change value and the number of configstring writes are kept, since a rewrite
  // with an identical text would not show in the slot's contents.
  const int32_t change = SND_GetAmbientSlotChange(1);
  const size_t sets = level_->configstringSets().size();
  // An alias list is added under this name, so the refusal comes from its length and not from a
  // missing alias.
  const std::string longName(1100, 'q');
  SndTest_AddAliasList(longName.c_str());
  // The volume 1.0006 rounds to 1001 thousandths and is refused, where 1.0004 passes in the test
  // above. The other rows are a negative fade, a negative volume, an empty name, a missing alias,
  // no arguments, one argument too many and a name that does not fit.
  for (const std::vector<A>& args : std::vector<std::vector<A>>{
           {S("amb_b"), F(0), F(1.0006f)}, {S("amb_b"), F(-0.001f)}, {S("amb_b"), F(0), F(-0.5f)},
           {S("")}, {S("amb_missing")}, {}, {S("amb_b"), F(0), F(1), I(1), I(1)}, {S(longName.c_str())}}) {
    EXPECT_FALSE(play(args));
  }
  EXPECT_EQ(SND_GetAmbientSlotChange(1), change);
  EXPECT_EQ(level_->configstringSets().size(), sets);
  EXPECT_EQ(slot(1), "n\\amb_a\\t\\0\\v\\1000\\e\\1");
}

TEST_F(AmbientTracks, StopsEndOneNamedTrackOrEverything) {
  // With neither track exclusive, amb_a lands in slot 1 and amb_b in slot 0, so both play at once.
  ASSERT_TRUE(play({S("amb_a"), F(0), F(1), I(0)}));
  ASSERT_TRUE(play({S("amb_b"), F(0), F(1), I(0)}));
  BuiltinResult r;
  run(AMBIENT_STOP, {F(0.5f), S("amb_a")}, &r);
  EXPECT_FALSE(r.scriptError);
  // Stopping by name turns just that slot into a stop text and leaves the other track as it was.
  EXPECT_EQ(slot(1), "t\\500\\n\\amb_a\\s\\1");
  EXPECT_EQ(slot(0), "n\\amb_b\\t\\0\\v\\1000\\e\\0");
  // A track no slot plays changes nothing; a missing alias or a negative fade refuses.
  const size_t sets = level_->configstringSets().size();
  // The alias exists but no slot plays it, so the call succeeds and writes nothing. An alias that
  // does not exist is an error instead.
  run(AMBIENT_STOP, {F(0.5f), S("amb_c")}, &r);
  EXPECT_FALSE(r.scriptError);
  run(AMBIENT_STOP, {F(0.5f), S("amb_missing")}, &r);
  EXPECT_TRUE(r.scriptError);
  run(AMBIENT_STOP, {F(-1)}, &r);
  EXPECT_TRUE(r.scriptError);
  run(AMBIENT_STOP, {F(1), S("amb_b"), I(1)}, &r);
  EXPECT_TRUE(r.scriptError);
  EXPECT_EQ(level_->configstringSets().size(), sets);
  // Without arguments the fade is 0 and everything ends: slot 0 gets a bare stop text with no
  // name, and slot 1, which was already stopping, is emptied.
  run(AMBIENT_STOP, {}, &r);
  EXPECT_FALSE(r.scriptError);
  EXPECT_EQ(slot(0), "t\\0");
  EXPECT_EQ(slot(1), "");
}

// ======== entity sound events ========

TEST_F(SoundBuiltins, PitchAndVolumeMethodsAddTheirEventsWithPackedParameters) {
  // A call with the event it must add. For refused calls the event and its parameter are not
  // looked at.
  struct Case {
    uint32_t id;
    std::vector<A> args;
    uint32_t event;
    uint32_t parm;
    bool error;
  };
  // The upper 16 bits hold the level and the lower 16 the time in milliseconds: volume 1 over 0.5
  // s is 65535 << 16 | 500. A volume scale of 2 fills only half the range, 32767. The lowest pitch
  // scale, 0.01, packs to 0, which leaves just the 1 ms. A time of 65.5 s still fits in 16 bits as
  // 65500, but 70 s would need 70000 and is refused.
  const std::vector<Case> cases = {
      {SET_VOLUME, {F(1), F(0.5f)}, EV_SOUND_ALIAS_SET_VOLUME, (65535u << 16) | 500u, false},
      {SET_VOLUME, {F(0)}, EV_SOUND_ALIAS_SET_VOLUME, 0u, false},
      {SCALE_VOLUME, {F(2)}, EV_SOUND_ALIAS_SCALE_VOLUME, (32767u << 16), false},
      {SET_PITCH, {F(2), F(65.5f)}, EV_SOUND_ALIAS_SET_PITCH, (65535u << 16) | 65500u, false},
      {SCALE_PITCH, {F(0.01f), F(0.001f)}, EV_SOUND_ALIAS_SCALE_PITCH, 1u, false},
      {SCALE_PITCH, {F(0.005f)}, 0, 0, true},
      {SET_PITCH, {F(1), F(70)}, 0, 0, true},
      {SET_PITCH, {F(1), F(-0.1f)}, 0, 0, true},
      {SET_VOLUME, {F(1.1f)}, 0, 0, true},
      {SET_VOLUME, {F(-0.1f)}, 0, 0, true},
      {SET_VOLUME, {}, 0, 0, true},
      {SET_VOLUME, {F(1), F(1), F(1)}, 0, 0, true},
  };
  const A model = A::Entity(model_->number);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.id);
    const int32_t before = model_->s.eventSequence;
    BuiltinResult r;
    run(c.id, c.args, &r, &model);
    EXPECT_EQ(r.scriptError, c.error);
    // A refused call must not move the sequence, or clients would see an event that was never
    // filled in.
    if (c.error) {
      EXPECT_EQ(model_->s.eventSequence, before);
      continue;
    }
    // Must hold before the event is read; otherwise the slot below would show an older entry.
    ASSERT_EQ(model_->s.eventSequence, before + 1);
    // Events lie in a ring, and the sequence before the call picks the slot that was filled. The
    // mask works as a remainder because the ring's size is a power of two.
    const int32_t at = before & (ES_EVENT_COUNT - 1);
    EXPECT_EQ(model_->s.events[at], c.event);
    EXPECT_EQ(model_->s.eventParms[at], c.parm);
  }
  // The number is the model's, but class 1 makes it a different kind of script object. The method
  // must refuse it rather than act on the entity with the same number.
  const BuiltinResult r = BuiltinCallMethod(SET_VOLUME, A::Entity(model_->number, 1), {F(1)});
  EXPECT_TRUE(r.scriptError) << "not a game entity";
}

TEST_F(SoundBuiltins, SoundStopsClearTheUnnotifiedFlag) {
  const A model = A::Entity(model_->number);
  // Two bits are set so that the test can tell clearing the lowest bit, 3 to 2, from clearing the
  // whole field.
  model_->soundFlags = 3;
  model_->loopSound = 12;
  const int32_t before = model_->s.eventSequence;
  BuiltinResult r;
  run(STOP_LOOP_SOUND, {}, &r, &model);
  EXPECT_EQ(model_->soundFlags, 2);
  EXPECT_EQ(model_->loopSound, 0);
  // Ending the loop only changes the entity's own fields, while stopping all sounds below needs an
  // event.
  EXPECT_EQ(model_->s.eventSequence, before);
  model_->soundFlags = 1;
  run(STOP_SOUNDS, {}, &r, &model);
  EXPECT_FALSE(r.scriptError);
  EXPECT_EQ(model_->soundFlags, 0);
  ASSERT_EQ(model_->s.eventSequence, before + 1);
  EXPECT_EQ(model_->s.events[before & (ES_EVENT_COUNT - 1)], EV_STOPSOUNDS);
  // With this entity type the stop is refused, and the sequence stays where the accepted call left
  // it.
  model_->eType = 16;
  run(STOP_SOUNDS, {}, &r, &model);
  EXPECT_TRUE(r.scriptError);
  EXPECT_EQ(model_->s.eventSequence, before + 1);
}

// ======== alias fields and queries ========

SoundAlias* firstAlias(const char* name) { return SND_GetFirstAliasOfList(SND_FindLoadedAliasList(name)); }
// Reads a value at a byte offset of an alias record. Copying the bytes avoids any demand on
// alignment or on the type stored there; T must have the field's width.
template <typename T>
T fieldAt(const SoundAlias* alias, int32_t offset) {
  T v{};
  std::memcpy(&v, reinterpret_cast<const unsigned char*>(alias) + offset, sizeof(T));
  return v;
}
// Writes as many bytes as T has, so callers name T explicitly: a bare nullptr would not deduce to
// a pointer type, and a wider number would run into the next field.
template <typename T>
void setAt(SoundAlias* alias, int32_t offset, T v) {
  std::memcpy(reinterpret_cast<unsigned char*>(alias) + offset, &v, sizeof(T));
}

TEST_F(SoundBuiltins, AliasFieldsAreWrittenAndReadOnTheFirstAlias) {
  // Points into the loaded list, so what the builtin writes shows up here without another lookup.
  SoundAlias* alias = firstAlias("amb_a");
  ASSERT_NE(alias, nullptr);
  // The field names are passed in mixed case throughout, which shows that the lookup ignores case.
  const auto set = [](const char* field, const A& value) {
    const BuiltinResult r = BuiltinCall(SET_SOUND_ALIAS_FIELD, {S("amb_a"), S(field), value});
    EXPECT_FALSE(r.scriptError) << field;
  };
  const auto get = [](const char* alias, const char* field) { return BuiltinCall(GET_SOUND_ALIAS_FIELD, {S(alias), S(field)}); };
  set("LOOP", S("RLooping"));
  // "rlooping" needs two bits, 0x01 for looping and 0x20 for the random start, and reads back in
  // lower case.
  EXPECT_EQ(fieldAt<uint32_t>(alias, snd_alias::FLAGS) & 0x21u, 0x21u);
  EXPECT_EQ(get("amb_a", "loop").text, "rlooping");
  set("loop", S("looping"));
  EXPECT_EQ(get("amb_a", "Loop").text, "looping");
  set("loop", S("once"));
  EXPECT_EQ(get("amb_a", "loop").text, "nonlooping");
  setAt<uint32_t>(alias, snd_alias::FLAGS, 0x20);
  EXPECT_EQ(get("amb_a", "loop").text, "nonlooping") << "random start alone is not looping";
  set("spatialize", S("2D"));
  EXPECT_EQ(get("amb_a", "spatialize").text, "2d");
  set("reverb", S("fulldrylevel"));
  EXPECT_EQ(get("amb_a", "reverb").text, "fulldrylevel");
  // The flags share one word, so the exact comparison matters: 0x20 from the direct write above is
  // still there, and the two later writes added their own bits without disturbing it.
  EXPECT_EQ(fieldAt<uint32_t>(alias, snd_alias::FLAGS), 0x20u | 0x80u | 0x08u);
  set("vol_min", F(0.25f));
  EXPECT_FLOAT_EQ(get("amb_a", "VOL_MIN").floatValue, 0.25f);
  set("vol_mod", S("music"));
  EXPECT_EQ(get("amb_a", "vol_mod").text, "music");
  set("playbackPercentage", I(300));
  // The field is one byte wide, so 300 is stored as 44 and not refused.
  EXPECT_EQ(get("amb_a", "playbackpercentage").intValue, 300 & 0xFF);
  set("poly", I(7));
  EXPECT_EQ(get("amb_a", "poly").intValue, 7);
  set("startdelay", I(-40));
  // A negative value survives, so this field is stored as signed.
  EXPECT_EQ(get("amb_a", "startdelay").intValue, -40);
  set("stereo3dAngle", I(45));
  // Written as an integer but read back as a float: the type of the field decides, not the type of
  // the argument.
  EXPECT_EQ(get("amb_a", "stereo3dangle").type, VAR_FLOAT);
  EXPECT_FLOAT_EQ(get("amb_a", "stereo3dangle").floatValue, 45.0f);
  set("lfe percentage", F(0.5f));
  EXPECT_FLOAT_EQ(get("amb_a", "lfe percentage").floatValue, 0.5f);
  set("dsp_bus", S("world"));
  EXPECT_EQ(get("amb_a", "dsp_bus").text, "world");
  // An unknown bus would store an index past the buses: refused, kept.
  const BuiltinResult bad = BuiltinCall(SET_SOUND_ALIAS_FIELD, {S("amb_a"), S("dsp_bus"), S("attic")});
  EXPECT_TRUE(bad.scriptError);
  // Still the index of "world" from the write before the refused one.
  EXPECT_EQ(fieldAt<uint8_t>(alias, snd_alias::DSP_BUS), 1);
  EXPECT_EQ(get("amb_a", "name").text, "amb_a");
  EXPECT_EQ(get("amb_a", "subtitle").text, "");
  EXPECT_EQ(get("amb_a", "context").text, "");
  EXPECT_EQ(get("amb_a", "nothing").text, "");
  EXPECT_EQ(get("amb_a", "speakermap").type, VAR_UNDEFINED) << "no speaker map: no result";
  EXPECT_FLOAT_EQ(get("amb_a", "length").floatValue, 0.0f);
  EXPECT_TRUE(BuiltinCall(GET_SOUND_ALIAS_FIELD, {S("amb_a")}).scriptError);
  EXPECT_TRUE(BuiltinCall(SET_SOUND_ALIAS_FIELD, {S("amb_a"), S("poly")}).scriptError);
}

TEST_F(SoundBuiltins, AnAliasNotLoadedReadsEmptyAndIgnoresWrites) {
  // The type is a string for each of these fields, even for length and vol_min, which read as
  // floats on a loaded alias.
  for (const char* field : {"length", "name", "loop", "vol_min"}) {
    const BuiltinResult r = BuiltinCall(GET_SOUND_ALIAS_FIELD, {S("amb_missing"), S(field)});
    EXPECT_EQ(r.type, VAR_STRING) << field;
    EXPECT_EQ(r.text, "") << field;
  }
  // The same unknown bus raises an error on a loaded alias, so the alias is looked up before the
  // value is checked.
  const BuiltinResult r = BuiltinCall(SET_SOUND_ALIAS_FIELD, {S("amb_missing"), S("dsp_bus"), S("attic")});
  EXPECT_FALSE(r.scriptError);
  EXPECT_EQ(BuiltinCall(SOUND_EXISTS, {S("amb_missing")}).intValue, 0);
  EXPECT_EQ(BuiltinCall(SOUND_EXISTS, {S("amb_b")}).intValue, 1);
}

TEST_F(SoundBuiltins, LengthAndNamedRecordsComeFromTheAliasRecords) {
  SoundAlias* alias = firstAlias("amb_b");
  ASSERT_NE(alias, nullptr);
  // Hand-made records in raw bytes, filled at the offsets the length and name lookups read. They
  // are aligned to 8 because some of those bytes hold pointers.
  alignas(8) unsigned char file[48] = {};
  alignas(8) unsigned char loaded[64] = {};
  alignas(8) unsigned char map[328] = {};
  const char* mapName = "quad";
  const char* contextName = "indoors";
  // The name is reached through the first pointer of the context record, whereas the speaker map
  // has its name pointer 8 bytes in.
  const char* contextRecord[2] = {contextName, nullptr};
  std::memcpy(map + 8, &mapName, sizeof(mapName));
  setAt<const void*>(alias, snd_alias::SOUND_FILE, file);
  setAt<const void*>(alias, snd_alias::SPEAKER_MAP, map);
  setAt<const void*>(alias, snd_alias::CONTEXT, contextRecord);
  const auto length = [] { return BuiltinCall(GET_SOUND_ALIAS_FIELD, {S("amb_b"), S("length")}).floatValue; };
  // With this kind the length is stored in the file record as milliseconds, at byte 32. It counts
  // only when the second byte says the file is loaded, and then 2500 reads as 2.5 seconds.
  file[0] = 2;
  const uint32_t ms = 2500;
  std::memcpy(file + 32, &ms, 4);
  EXPECT_FLOAT_EQ(length(), 0.0f) << "not loaded";
  file[1] = 1;
  EXPECT_FLOAT_EQ(length(), 2.5f);
  // With this kind the length is worked out from the loaded record behind the pointer at byte 8,
  // as frames divided by rate: 44100 / 22050 = 2 seconds. A rate of 0 must give 0 and not a
  // division by zero.
  file[0] = 1;
  const void* loadedPtr = loaded;
  std::memcpy(file + 8, &loadedPtr, sizeof(loadedPtr));
  EXPECT_FLOAT_EQ(length(), 0.0f) << "a rate of 0";
  const uint16_t rate = 22050;
  const uint32_t frames = 44100;
  std::memcpy(loaded + 40, &rate, 2);
  std::memcpy(loaded + 48, &frames, 4);
  EXPECT_FLOAT_EQ(length(), 2.0f);
  EXPECT_EQ(BuiltinCall(GET_SOUND_ALIAS_FIELD, {S("amb_b"), S("speakermap")}).text, "quad");
  EXPECT_EQ(BuiltinCall(GET_SOUND_ALIAS_FIELD, {S("amb_b"), S("context")}).text, "indoors");
  // The records are locals of this test, while the alias lives on until TearDown, so the pointers
  // are taken out before they dangle.
  setAt<const void*>(alias, snd_alias::SOUND_FILE, nullptr);
  setAt<const void*>(alias, snd_alias::SPEAKER_MAP, nullptr);
  setAt<const void*>(alias, snd_alias::CONTEXT, nullptr);
}

TEST_F(SoundBuiltins, DspBusesByIndex) {
  EXPECT_EQ(BuiltinCall(GET_DSP_BUS_COUNT).intValue, 3);
  EXPECT_EQ(BuiltinCall(GET_DSP_BUS_NAME, {I(1)}).text, "world");
  // The three buses have the indexes 0 to 2, so 3 is the first one past the end.
  EXPECT_TRUE(BuiltinCall(GET_DSP_BUS_NAME, {I(3)}).scriptError);
  EXPECT_TRUE(BuiltinCall(GET_DSP_BUS_NAME, {I(-1)}).scriptError);
  EXPECT_TRUE(BuiltinCall(GET_DSP_BUS_NAME, {}).scriptError);
}

// The arguments are position and velocity of the listener, then of the source, and as options the
// scale, the exponent and the speed of sound. The options must be greater than 0, and a result
// outside 0.1 to 1.99 is clamped.
TEST_F(SoundBuiltins, DopplerFactorsAreClampedAndNeedPositiveOptions) {
  struct Case {
    const char* what;
    std::vector<A> args;
    float pitch;
    bool error = false;
  };
  // With speed 1 and a source closing at 2 the factor is (1 + 2) / 1 = 3, clamped to 1.99. The
  // exponent 2 turns 1.2 into 1.44. Without options the speed is 13397, so closing at 1339.7 gives
  // 1.1. For the scale row, the offset (0, 100) splits into (40, 20) along the motion and (-40,
  // 80) across it; halving the latter gives (20, 60), the closing speed along that line is 7.906,
  // and 17.906 / 10 is 1.7906. Two objects in one place have no direction between them and give 1.
  const std::vector<Case> cases = {
      {"both still", {V(0, 0, 0), V(0, 0, 0), V(100, 0, 0), V(0, 0, 0)}, 1.0f},
      {"same place", {V(5, 5, 5), V(300, 0, 0), V(5, 5, 5), V(-200, 0, 0)}, 1.0f},
      {"factor 3", {V(0, 0, 0), V(0, 0, 0), V(100, 0, 0), V(-2, 0, 0), F(1), F(1), F(1)}, 1.99f},
      {"factor 0.05", {V(0, 0, 0), V(0, 0, 0), V(100, 0, 0), V(0.95f, 0, 0), F(1), F(1), F(1)}, 0.1f},
      {"exponent", {V(0, 0, 0), V(0, 0, 0), V(100, 0, 0), V(-0.2f, 0, 0), F(1), F(2), F(1)}, 1.44f},
      {"approaching at the speed of sound's tenth",
       {V(0, 0, 0), V(0, 0, 0), V(100, 0, 0), V(-1339.7f, 0, 0)}, 1.1f},
      // Across the relative motion B's offset is halved: B is seen at (20, 60, 0).
      {"scale", {V(0, 0, 0), V(0, 0, 0), V(0, 100, 0), V(-10, -5, 0), F(2), F(1), F(10)}, 1.790569f},
      {"no scale", {V(0, 0, 0), V(0, 0, 0), V(0, 100, 0), V(-10, -5, 0), F(1), F(1), F(10)}, 1.5f},
      {"scale 0", {V(0, 0, 0), V(0, 0, 0), V(100, 0, 0), V(0, 0, 0), F(0)}, 0, true},
      {"negative speed", {V(0, 0, 0), V(0, 0, 0), V(100, 0, 0), V(0, 0, 0), F(1), F(1), F(-5)}, 0, true},
      {"three arguments", {V(0, 0, 0), V(0, 0, 0), V(100, 0, 0)}, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const BuiltinResult r = BuiltinCall(GET_DOPPLER_PITCH, c.args);
    EXPECT_EQ(r.scriptError, c.error);
    // A refused call returns no factor, so there is nothing to compare.
    if (!c.error) {
      EXPECT_NEAR(r.floatValue, c.pitch, 1e-4f);
    }
  }
}

TEST_F(SoundBuiltins, DopplerFactorsTakeTheCurrentPresetsSpeedOfSound) {
  // A listener at rest at the origin, the source 100 units along x: the
  // factor is (c - vB.x) / c for the speed of sound c.
  DopplerPreset preset{};
  // One preset serves all rows; its speed is changed before each call, which works because the
  // sound system is given its address.
  preset.name = "fast_test";
  preset.speedOfSound = 1000.0f;
  struct Case {
    const char* what;
    float presetSpeed;  // < 0: no preset
    std::vector<A> args;
    float pitch;
  };
  // The preset's 1000 replaces the built-in speed: closing at 100 gives 1100 / 1000 = 1.1. An own
  // speed of 10 takes precedence, so closing at 1 gives 11 / 10. A preset whose speed is 0 is
  // passed over for the built-in 13397, just as when there is none.
  const std::vector<Case> cases = {
      {"both still", 1000, {V(0, 0, 0), V(0, 0, 0), V(100, 0, 0), V(0, 0, 0)}, 1.0f},
      {"same place", 1000, {V(5, 5, 5), V(300, 0, 0), V(5, 5, 5), V(-200, 0, 0)}, 1.0f},
      {"preset speed", 1000, {V(0, 0, 0), V(0, 0, 0), V(100, 0, 0), V(-100, 0, 0)}, 1.1f},
      {"factor 3", 1000, {V(0, 0, 0), V(0, 0, 0), V(100, 0, 0), V(-2000, 0, 0)}, 1.99f},
      {"factor 0.05", 1000, {V(0, 0, 0), V(0, 0, 0), V(100, 0, 0), V(950, 0, 0)}, 0.1f},
      {"an own speed wins", 1000, {V(0, 0, 0), V(0, 0, 0), V(100, 0, 0), V(-1, 0, 0), F(1), F(1), F(10)}, 1.1f},
      {"a preset without a speed", 0, {V(0, 0, 0), V(0, 0, 0), V(100, 0, 0), V(-1339.7f, 0, 0)}, 1.1f},
      {"no preset", -1, {V(0, 0, 0), V(0, 0, 0), V(100, 0, 0), V(-1339.7f, 0, 0)}, 1.1f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    preset.speedOfSound = c.presetSpeed;
    SND_SetDopplerPreset(c.presetSpeed < 0 ? nullptr : &preset);
    const BuiltinResult r = BuiltinCall(GET_DOPPLER_PITCH, c.args);
    ASSERT_FALSE(r.scriptError);
    EXPECT_NEAR(r.floatValue, c.pitch, 1e-4f);
  }
  // The preset is a local, so its address must not stay current after the test. A preset left in
  // place would also change the default speed that the test above relies on.
  SND_SetDopplerPreset(nullptr);
}

}  // namespace
