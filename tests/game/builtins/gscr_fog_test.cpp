// The fog builtins called by id as a running script calls them, on a level
// in memory: the exact command texts the server is handed, the mirror
// dvars they leave, the refusals that send nothing, and the save-restore
// rule.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "builtin_call.h"
#include "builtin_world_test.h"
#include "collision/cm_public.h"
#include "core/dvars/dvar.h"
#include "core/memory/hunk.h"
#include "game/builtins/gscr_game.h"
#include "game/builtins/scr_builtins.h"
#include "game/g_entity.h"
#include "game/g_level.h"
#include "script/scr_const_strings.h"
#include "script/scr_vm_test.h"
#include "server/sv_client.h"
#include "server/sv_world.h"
#include "test_level.h"
#include "test_map_builder.h"

namespace {

using A = BuiltinArg;
using namespace builtin_args;

// Fog calls are made by number through call() or callOn(), which return the error flag and just
// the server commands that call added; only() then reduces these to one text for the expected
// client, -1 for the level-wide forms. The tests compare that text with the mirror dvars read by
// dvarFloat() and dvarBool(). Dvars keep their values from call to call, so the order of calls
// within a test matters. Enumerators without a value count up from the one before, so
// SET_ATMOS_FOG is 0x182, and a name put in between would shift those after it.
enum : uint32_t {
  SET_EXP_FOG = 0x17E, SET_EXP_FOG_EXT, SET_EXP_FOG_DVARS_ONLY, SET_EXP_FOG_EXT_DVARS_ONLY, SET_ATMOS_FOG,
  SET_ATMOS_FOG_DVARS_ONLY, SEND_FOG_TIME = 0x232,
  SET_THERMAL_FOG = 0x8060, SET_NIGHT_FOG, CLEAR_THERMAL_FOG, CLEAR_NIGHT_FOG,
  PLAYER_SET_EXP_FOG_EXT = 0x821E, PLAYER_SET_EXP_FOG, PLAYER_SET_ATMOS_FOG, PLAYER_SET_WATER_FOG = 0x8408,
};

// The lookup result is used unchecked, so the dvar must be registered first, which SetUp does. The
// reader must also fit the dvar's type: this one takes the float member, dvarBool() the enabled
// flag.
float dvarFloat(const char* name) { return Dvar_FindVar(name)->current.value; }
bool dvarBool(const char* name) { return Dvar_FindVar(name)->current.enabled != 0; }

// Base exponential arguments: startdist 0, halfwaydist 100, colour
// (0.5, 0.25, 1), maxopacity 0.8, then the transition time 2 s.
std::vector<A> expBase(bool withTransition = true) {
  std::vector<A> a = {F(0), F(100), F(0.5f), F(0.25f), F(1), F(0.8f)};
  if (withTransition) a.push_back(F(2));
  return a;
}
// Sun fog: colour (1, 0.5, 0), direction (0, 0, 1), angles 10 and 60, scale 2.
std::vector<A> sunArgs(float begin = 10, float end = 60) { return {F(1), F(0.5f), F(0), V(0, 0, 1), F(begin), F(end), F(2)}; }

// The 18 atmospheric arguments; the first is the time (or the enable).
std::vector<A> atmosArgs(float time, float halfPlane = 2000) {
  // The tests overwrite entries by index: 0 is the time or enable, 10 the integer sky distance, 11
  // the sky falloff flag. The half-plane distance (7) comes before the start distance (8) here,
  // while the command text has the start distance first.
  return {F(time), V(1, 0.5f, 0), V(0.2f, 0.4f, 0.6f), F(0.7f), F(0.3f), F(0.9f), F(2), F(halfPlane), F(100),
          F(1.5f), I(50000), I(1), F(10), F(45), V(0, 0, 2), I(0), F(0), F(500)};
}

// The first list is taken by value, so a caller's shared list such as five or sky stays as it was.
std::vector<A> concat(std::vector<A> a, const std::vector<A>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The fixture holds one player on client 0 for the player forms and one entity without a client,
// which those forms must refuse.
class FogBuiltins : public BuiltinWorldTest {
 protected:
  void SetUp() override {
    BuiltinWorldTest::SetUp();
    startWorld(false);
    registerBuiltins();
    // The fog dvars must exist before a builtin writes them or a test reads them.
    G_RegisterFogDvars();
    startLevel();
    player_ = level_->addPlayer(0);
    other_ = level_->spawn("script_origin");
  }
  void TearDown() override {
    // Client slot 0, which the player took in SetUp, is set free before the world stops.
    SV_GetClient(0)->state = SV_CLIENT_FREE;
    stopWorld();
    expectNothingLeft();
    ScrVmTest::TearDown();
  }

  struct Sent {
    bool error;
    std::vector<ServerCommandRecord> commands;
  };
  Sent call(uint32_t id, const std::vector<A>& args) { return record(BuiltinCall(id, args)); }
  Sent callOn(const GameEntity* self, uint32_t id, const std::vector<A>& args) {
    return record(BuiltinCallMethod(id, A::Entity(self->number), args));
  }
  // The level's command list grows through the whole test, and seen_ marks how much of it earlier
  // calls account for. With 3 commands seen and 4 in the list, only the fourth belongs to this
  // call. A builtin called past this method would have its commands credited to the next call.
  Sent record(const BuiltinResult& r) {
    EXPECT_EQ(r.stackFault, "");
    Sent s{r.scriptError, {}};
    const std::vector<ServerCommandRecord> all = level_->commands();
    s.commands.assign(all.begin() + long(seen_), all.end());
    seen_ = all.size();
    return s;
  }
  // The one text the call sent to that client, or "" when it sent none.
  static std::string only(const Sent& s, int32_t clientNum) {
    EXPECT_LE(s.commands.size(), 1u);
    // An empty text stands for nothing sent, so comparing the result with "" checks that a refused
    // call stayed silent.
    if (s.commands.empty()) return "";
    EXPECT_EQ(s.commands[0].clientNum, clientNum);
    return s.commands[0].text;
  }

  GameEntity* player_ = nullptr;
  GameEntity* other_ = nullptr;
  size_t seen_ = 0;
};

TEST_F(FogBuiltins, ExponentialLayoutsSendTheirTextsOrRefuseWithoutSending) {
  struct Case {
    const char* what;
    uint32_t id;
    std::vector<A> args;
    const char* text;  // null: refused
  };
  // Added to the seven base arguments this gives the form of ten: sky intensity 0.5 and the angles
  // -10 and 80, in place of the 0 0 90 sent without them.
  const std::vector<A> sky = {F(0.5f), F(-10), F(80)};
  // The second number of a text is a density, ln 2 divided by the halfway distance: 0.693147 / 100
  // = 0.00693147. The last number is the same for the height fog: a half-plane distance of 2000
  // gives 0.000346574, and without height fog the text carries 6.93147e-06, which is ln 2 /
  // 100000. The transition of 2 s is sent as 2000 ms.
  const Case cases[] = {
      {"seven: intensity 1, sky 0 0 90, no height", SET_EXP_FOG, expBase(),
       "fog 0 0.00693147 0.5 0.25 1 1 0.8 2000 0 0 0 90 0 6.93147e-06"},
      {"eight: the colour intensity", SET_EXP_FOG, concat({F(0), F(100), F(0.5f), F(0.25f), F(1), F(4), F(0.8f), F(2)}, {}),
       "fog 0 0.00693147 0.5 0.25 1 4 0.8 2000 0 0 0 90 0 6.93147e-06"},
      {"thirteen reads ten and leaves the last three", SET_EXP_FOG, concat(concat(expBase(), sky), {S("x"), S("y"), S("z")}),
       "fog 0 0.00693147 0.5 0.25 1 1 0.8 2000 0 0.5 -10 80 0 6.93147e-06"},
      {"fourteen with sun fog", SET_EXP_FOG, concat(expBase(), sunArgs()),
       "fog 0 0.00693147 0.5 0.25 1 1 0.8 2000 1 1 0.5 0 1 0 0 1 10 60 2 0 0 90 0 6.93147e-06"},
      {"the extended fourteen: intensity, sky and height", SET_EXP_FOG_EXT,
       concat({F(0), F(100), F(0.5f), F(0.25f), F(1), F(4), F(0.8f), F(2)}, concat(sky, {I(1), F(50), F(2000)})),
       "fog 0 0.00693147 0.5 0.25 1 4 0.8 2000 0 0.5 -10 80 50 0.000346574"},
      {"extended fifteen", SET_EXP_FOG_EXT, concat(concat(expBase(), sky), {I(1), F(50), F(2000), F(1), F(1)}), nullptr},
      {"nine", SET_EXP_FOG, concat(expBase(), {F(1), F(1)}), nullptr},
      {"halfwaydist 0", SET_EXP_FOG, {F(0), F(0), F(0.5f), F(0.25f), F(1), F(0.8f), F(2)}, nullptr},
      {"startdist below 0", SET_EXP_FOG, {F(-1), F(100), F(0.5f), F(0.25f), F(1), F(0.8f), F(2)}, nullptr},
      {"maxopacity above 1", SET_EXP_FOG, {F(0), F(100), F(0.5f), F(0.25f), F(1), F(1.5f), F(2)}, nullptr},
      {"a colour above 1", SET_EXP_FOG, {F(0), F(100), F(1.5f), F(0.25f), F(1), F(0.8f), F(2)}, nullptr},
      {"a negative time", SET_EXP_FOG, {F(0), F(100), F(0.5f), F(0.25f), F(1), F(0.8f), F(-1)}, nullptr},
      {"sun fade angles equal", SET_EXP_FOG, concat(expBase(), sunArgs(30, 30)), nullptr},
      {"sky intensity above 1", SET_EXP_FOG, concat(expBase(), {F(2), F(0), F(90)}), nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Sent s = call(c.id, c.args);
    // A null text means refusal, so the error flag and the missing command are both checked from
    // that one field.
    EXPECT_EQ(s.error, c.text == nullptr);
    EXPECT_EQ(only(s, -1), c.text ? c.text : "");
  }
}

TEST_F(FogBuiltins, TheMirrorKeepsWhatPassedEvenWhenALaterCheckRefuses) {
  // Mirror-only: no transition time, and the colour is never tested.
  Sent s = call(SET_EXP_FOG_DVARS_ONLY, {F(10), F(200), F(0.5f), F(0.5f), F(0.5f), F(0.9f)});
  EXPECT_FALSE(s.error);
  EXPECT_TRUE(s.commands.empty());
  EXPECT_FLOAT_EQ(dvarFloat("g_fogStartDistReadOnly"), 10);
  EXPECT_FLOAT_EQ(dvarFloat("g_fogHalfDistReadOnly"), 200);
  EXPECT_FLOAT_EQ(dvarFloat("g_fogMaxOpacityReadOnly"), 0.9f);
  // The form with six arguments carries no colour intensity, and the mirror then gets 1.
  EXPECT_FLOAT_EQ(dvarFloat("g_fogColorIntensityReadOnly"), 1);
  // A colour outside 0..1 is refused only by the sending step: the mirror
  // has the call's distances by then.
  s = call(SET_EXP_FOG, {F(20), F(300), F(2), F(0.5f), F(0.5f), F(0.9f), F(1)});
  EXPECT_TRUE(s.error);
  EXPECT_TRUE(s.commands.empty());
  EXPECT_FLOAT_EQ(dvarFloat("g_fogStartDistReadOnly"), 20);
  // Extended mirror-only: the height fog dvars, a half-plane distance
  // outside its domain dropped.
  ASSERT_FALSE(call(SET_EXP_FOG_EXT_DVARS_ONLY, {F(0), F(100), F(0.5f), F(0.25f), F(1), F(4), F(0.8f), F(0.5f),
                                                 F(-10), F(80), I(7), F(-50), F(0)})
                   .error);
  // The flag was passed as 7, and the mirror holds it as a plain true.
  EXPECT_TRUE(dvarBool("g_heightFogEnabledReadOnly"));
  EXPECT_FLOAT_EQ(dvarFloat("g_heightFogBaseHeightReadOnly"), -50);
  // The call passed 0, which is dropped, so the dvar still has the 1000 it held before.
  EXPECT_FLOAT_EQ(dvarFloat("g_heightFogHalfPlaneDistanceReadOnly"), 1000);
  // Any other form turns the height fog off.
  ASSERT_FALSE(call(SET_EXP_FOG, expBase()).error);
  EXPECT_FALSE(dvarBool("g_heightFogEnabledReadOnly"));
}

TEST_F(FogBuiltins, OnlyWaterFogMirrorsItsSun) {
  ASSERT_FALSE(call(SET_EXP_FOG, concat(expBase(), sunArgs())).error);
  EXPECT_FALSE(dvarBool("g_sunFogEnabledReadOnly"));
  // The call passed an end angle of 60, yet the mirror stays at 180: the sun part went to the
  // clients only.
  EXPECT_FLOAT_EQ(dvarFloat("g_sunFogEndFadeAngleReadOnly"), 180);
  Sent s = callOn(player_, PLAYER_SET_WATER_FOG, concat(expBase(), sunArgs()));
  // Apart from the leading word the layout is that of the fog command with sun fog, and it goes to
  // client 0 alone.
  EXPECT_EQ(only(s, 0), "wfog 0 0.00693147 0.5 0.25 1 1 0.8 2000 1 1 0.5 0 1 0 0 1 10 60 2 0 0 90 0 6.93147e-06");
  EXPECT_TRUE(dvarBool("g_sunFogEnabledReadOnly"));
  EXPECT_FLOAT_EQ(dvarFloat("g_sunFogEndFadeAngleReadOnly"), 60);
  EXPECT_FLOAT_EQ(dvarFloat("g_sunFogScaleReadOnly"), 2);
  s = callOn(player_, PLAYER_SET_WATER_FOG, expBase());
  EXPECT_EQ(only(s, 0), "wfog 0 0.00693147 0.5 0.25 1 1 0.8 2000 0 0 0 90 0 6.93147e-06");
  // Water fog without sun arguments switches the mirrored flag off again, so the earlier sun does
  // not linger.
  EXPECT_FALSE(dvarBool("g_sunFogEnabledReadOnly"));
  // Player forms refuse an entity without a client.
  s = callOn(other_, PLAYER_SET_EXP_FOG, expBase());
  EXPECT_TRUE(s.error);
  EXPECT_TRUE(s.commands.empty());
  EXPECT_EQ(only(callOn(player_, PLAYER_SET_EXP_FOG, expBase()), 0),
            "fog 0 0.00693147 0.5 0.25 1 1 0.8 2000 0 0 0 90 0 6.93147e-06");
}

TEST_F(FogBuiltins, AtmosphericFogIsFilteredOnlyByTheMirrorsDomains) {
  Sent s = call(SET_ATMOS_FOG, atmosArgs(2.5f));
  // Whole seconds; the sun direction normalised; height fog off.
  EXPECT_EQ(only(s, -1),
            "atmosfog 100 0.000346574 2000 1 0.5 0 0.2 0.4 0.6 0.7 0.3 0.9 2 1.5 50000 10 45 0 0 1 0 6.93147e-06");
  EXPECT_TRUE(dvarBool("g_atmosFogEnabledReadOnly"));
  // 0.9 s is 0 ms; a half-plane distance of 0 is outside the domain and the
  // previous one (2000) is sent.
  s = call(SET_ATMOS_FOG, atmosArgs(0.9f, 0));
  // The density is still ln 2 / 2000 = 0.000346574, taken from the mirror that the first call
  // left. Without that earlier call this text would not hold.
  EXPECT_EQ(only(s, -1),
            "atmosfog 100 0.000346574 0 1 0.5 0 0.2 0.4 0.6 0.7 0.3 0.9 2 1.5 50000 10 45 0 0 1 0 6.93147e-06");
  // Sky falloff off sends -90 and 9000.
  std::vector<A> args = atmosArgs(0);
  args[11] = I(0);
  EXPECT_NE(only(call(SET_ATMOS_FOG, args), -1).find(" 50000 -90 9000 "), std::string::npos);
  // Wrong counts and a float sky distance are refused with nothing sent.
  std::vector<A> seventeen = atmosArgs(1);
  // Exactly 18 arguments are accepted, so one fewer and one more are both tried.
  seventeen.pop_back();
  std::vector<A> nineteen = concat(atmosArgs(1), {F(1)});
  std::vector<A> floatSky = atmosArgs(1);
  floatSky[10] = F(50000);
  for (const std::vector<A>* bad : {&seventeen, &nineteen, &floatSky}) {
    s = call(SET_ATMOS_FOG, *bad);
    EXPECT_TRUE(s.error);
    EXPECT_TRUE(s.commands.empty());
  }
  // Mirror-only: argument 0 is the enable, nothing is sent.
  s = call(SET_ATMOS_FOG_DVARS_ONLY, [] {
    std::vector<A> a = atmosArgs(0);
    // Here the first argument is an integer switch and not a time. The earlier calls left the
    // mirror on, so reading false afterwards shows that this call wrote it.
    a[0] = I(0);
    return a;
  }());
  EXPECT_FALSE(s.error);
  EXPECT_TRUE(s.commands.empty());
  EXPECT_FALSE(dvarBool("g_atmosFogEnabledReadOnly"));
  // Exponential fog turns atmospheric fog off in the mirror.
  ASSERT_FALSE(call(SET_ATMOS_FOG, atmosArgs(1)).error);
  ASSERT_FALSE(call(SET_EXP_FOG, expBase()).error);
  EXPECT_FALSE(dvarBool("g_atmosFogEnabledReadOnly"));
  // Searching backwards from position 0 can match only at the start, so a result of 0 means the
  // text begins with that word.
  EXPECT_EQ(only(callOn(player_, PLAYER_SET_ATMOS_FOG, atmosArgs(1)), 0).rfind("atmosfog ", 0), 0u);
}

TEST_F(FogBuiltins, ThermalAndNightFogGoToThePlayerUnmirrored) {
  const std::vector<A> five = {F(1.5f), V(0.1f, 0.2f, 0.3f), F(5), F(100), F(0.5f)};
  // These texts keep the time in seconds, 1.5 and not 1500, and print six decimals, so the density
  // ln 2 / 100 appears as 0.006931. The colour intensity, absent from the five arguments, is sent
  // as 1.
  EXPECT_EQ(only(callOn(player_, SET_THERMAL_FOG, five), 0),
            "thermalfog 1.500000 0.100000 0.200000 0.300000 1.000000 5.000000 0.006931 0.500000 0 0.000000 0.000000 "
            "90.000000");
  EXPECT_EQ(only(callOn(player_, SET_NIGHT_FOG, five), 0),
            "nightfog 1.500000 0.100000 0.200000 0.300000 1.000000 5.000000 0.006931 0.500000 0 0.000000 0.000000 "
            "90.000000");
  // Sun fog with equal fade angles is accepted here.
  const std::vector<A> ten = concat(five, {V(1, 1, 1), V(0, 1, 0), F(40), F(40), F(0.5f)});
  EXPECT_EQ(only(callOn(player_, SET_THERMAL_FOG, ten), 0),
            "thermalfog 1.500000 0.100000 0.200000 0.300000 1.000000 5.000000 0.006931 0.500000 1 1.000000 1.000000 "
            "1.000000 1.000000 0.000000 1.000000 0.000000 40.000000 40.000000 0.500000 0.000000 0.000000 90.000000");
  // The calls above passed a start distance of 5, so the 0 shows that the mirror was left alone.
  EXPECT_FLOAT_EQ(dvarFloat("g_fogStartDistReadOnly"), 0);
  struct Bad {
    const char* what;
    std::vector<A> args;
  };
  // The form with six arguments has the colour intensity third, between the colour and the start
  // distance, which is where the -1 stands.
  const Bad bad[] = {
      {"seven arguments", concat(five, {F(1), F(1)})},
      {"normalfogscale above 1", concat(five, {V(1, 1, 1), V(0, 1, 0), F(40), F(40), F(2)})},
      {"a negative colour intensity", {F(1.5f), V(0.1f, 0.2f, 0.3f), F(-1), F(5), F(100), F(0.5f)}},
      {"halfwaydist 0", {F(1.5f), V(0.1f, 0.2f, 0.3f), F(5), F(0), F(0.5f)}},
  };
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.what);
    const Sent s = callOn(player_, SET_NIGHT_FOG, b.args);
    EXPECT_TRUE(s.error);
    EXPECT_TRUE(s.commands.empty());
  }
  EXPECT_TRUE(callOn(other_, SET_THERMAL_FOG, five).error);
  EXPECT_EQ(only(callOn(player_, CLEAR_THERMAL_FOG, {}), 0), "clearthermalfog");
  EXPECT_EQ(only(callOn(player_, CLEAR_NIGHT_FOG, {}), 0), "clearnightfog");
  // The clear commands take no arguments, and a surplus one is refused and not ignored.
  const Sent s = callOn(player_, CLEAR_THERMAL_FOG, {I(1)});
  EXPECT_TRUE(s.error);
  EXPECT_TRUE(s.commands.empty());
}

TEST_F(FogBuiltins, ARestoredLevelMirrorsButSendsOnlyTheTimeAndOpticsFog) {
  // While the level is in this state the fog setters succeed and update the mirror but send
  // nothing, so the missing command below is no refusal. The state is set back before the last two
  // checks.
  G_GetLevel()->startState = G_LEVEL_START_LOADING;
  Sent s = call(SET_EXP_FOG, {F(30), F(100), F(0.5f), F(0.25f), F(1), F(0.8f), F(2)});
  EXPECT_FALSE(s.error);
  EXPECT_TRUE(s.commands.empty());
  EXPECT_FLOAT_EQ(dvarFloat("g_fogStartDistReadOnly"), 30);
  EXPECT_TRUE(call(SET_ATMOS_FOG, atmosArgs(1)).commands.empty());
  EXPECT_TRUE(dvarBool("g_atmosFogEnabledReadOnly"));
  EXPECT_EQ(only(call(SEND_FOG_TIME, {F(0.25f)}), -1), "fog 250");
  EXPECT_EQ(only(callOn(player_, CLEAR_NIGHT_FOG, {}), 0), "clearnightfog");
  G_GetLevel()->startState = G_LEVEL_START_RUNNING;
  EXPECT_TRUE(call(SEND_FOG_TIME, {}).error);
  // The time is turned into milliseconds and held at the largest 32-bit integer, so 1e30 s gives
  // 2147483647; 0.25 s above gave 250.
  EXPECT_EQ(only(call(SEND_FOG_TIME, {F(1e30f)}), -1), "fog 2147483647");
}

TEST_F(FogBuiltins, FogAndAtmosphericFogDropTheCachedSightLimitWaterFogKeepsIt) {
  LevelLocals* level = G_GetLevel();
  // The water fog call must come before the others, since it has to find a nonzero limit to leave
  // unchanged.
  level->sightCullDistSq = 4000000;
  ASSERT_FALSE(callOn(player_, PLAYER_SET_WATER_FOG, expBase()).error);
  EXPECT_EQ(level->sightCullDistSq, 4000000);
  ASSERT_FALSE(call(SET_EXP_FOG, expBase()).error);
  EXPECT_EQ(level->sightCullDistSq, 0);
  // The fog call has just zeroed the limit, so it is set again; otherwise the atmospheric check
  // would pass without the call doing anything.
  level->sightCullDistSq = 4000000;
  ASSERT_FALSE(call(SET_ATMOS_FOG, atmosArgs(1)).error);
  EXPECT_EQ(level->sightCullDistSq, 0);
}

}  // namespace
