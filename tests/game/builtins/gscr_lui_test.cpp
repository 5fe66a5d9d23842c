// The UI and view-model builtins called by id on a level in memory: the
// exact command texts the server is handed, the refusals that send
// nothing, and the UI file load under the interface's lock.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "builtin_call.h"
#include "builtin_world_test.h"
#include "game/builtins/gscr_lui.h"
#include "game/g_configstrings.h"
#include "game/g_entity.h"
#include "game/g_models.h"
#include "server/sv_client.h"
#include "test_level.h"
#include "ui/ui_public.h"
#include "ui/ui_standin.h"
#include "xmodel_builder.h"

namespace {

using A = BuiltinArg;
using namespace builtin_args;
// Makes a localized-string argument. The type matters: the event builtin accepts this kind and
// refuses the same text passed as a plain string.
A L(const char* v) { return A::IString(v); }

// ADD_VIEW_MODEL and CLEAR_VIEW_MODELS follow WATER_SHEETING as 0x8219 and 0x821A, so their order
// must stay. Ids from 0x8000 up are called as methods on an entity.
enum : uint32_t {
  GET_INDEX_FOR_LUI_NC_STRING = 0xCD, LUI_NOTIFY_EVENT = 0x23F, LOAD_LUI_FILE = 0x279,
  WATER_SHEETING = 0x8218, ADD_VIEW_MODEL, CLEAR_VIEW_MODELS, SET_HUD_DYN = 0x8240, HIDE_VIEW_MODEL_PART = 0x84F5,
};

class LuiBuiltins : public BuiltinWorldTest {
 protected:
  void SetUp() override {
    BuiltinWorldTest::SetUp();
    extra_ = models_.model("viewmodel_extra", {"tag_origin"});
    startWorld(true);
    registerBuiltins();
    startLevel();
    G_RegisterModel("viewmodel_extra", extra_);
    player_ = level_->addPlayer(0);
    other_ = level_->spawn("script_origin");
    // Both strings are registered up front because the notify builtin does not add unknown ones;
    // it refuses them, as the MENU_NOT_THERE row shows.
    G_LocalizedStringIndex("MENU_EVENT");
    G_LocalizedStringIndex("MENU_ARG");
  }
  void TearDown() override {
    // Gives back the client slot that addPlayer(0) took, before the world is stopped.
    SV_GetClient(0)->state = SV_CLIENT_FREE;
    stopWorld();
    expectNothingLeft();
    ScrVmTest::TearDown();
  }
  struct Sent {
    bool error;
    std::vector<ServerCommandRecord> commands;
  };
  // Takes the commands added since the previous record call and moves the mark forward. Every
  // builtin call whose commands matter should be passed through here in order, or its commands
  // turn up in the next result.
  Sent record(const BuiltinResult& r) {
    EXPECT_EQ(r.stackFault, "");
    Sent s{r.scriptError, {}};
    const std::vector<ServerCommandRecord> all = level_->commands();
    s.commands.assign(all.begin() + long(seen_), all.end());
    seen_ = all.size();
    return s;
  }
  // The one text sent, "" when none; its client must be `clientNum`.
  static std::string only(const Sent& s, int32_t clientNum) {
    // An empty result stands for no command, which lets the tables use an empty text for a refused
    // row. The client number is not compared in that case.
    EXPECT_LE(s.commands.size(), 1u);
    if (s.commands.empty()) return "";
    EXPECT_EQ(s.commands[0].clientNum, clientNum);
    return s.commands[0].text;
  }
  // A pure lookup: the false argument keeps it from adding the text, so it cannot hide a missing
  // registration.
  int32_t index(const char* text) {
    return G_FindConfigstringIndex(text, CS_LOCALIZED_STRINGS, G_ConfigstringEntries(MAX_LOCALIZED_STRINGS), false,
                                   "");
  }
  XModelBuilder models_;
  XModel* extra_ = nullptr;
  GameEntity* player_ = nullptr;
  GameEntity* other_ = nullptr;
  size_t seen_ = 0;
};

TEST_F(LuiBuiltins, NotifyEventTexts) {
  // The indexes are asked for at run time, so the expected texts do not depend on which slots the
  // level handed out.
  const std::string ev = std::to_string(index("MENU_EVENT"));
  const std::string arg = std::to_string(index("MENU_ARG"));
  struct Case {
    const char* what;
    std::vector<A> args;
    std::string text;  // empty: refused
  };
  // The text holds the event's index, the number of extras and then the extras, with a string
  // given as its index. An undefined event is written as 0. The stated count must agree with the
  // arguments that follow, so 2 with three extras is refused.
  const Case cases[] = {
      {"only an undefined event", {A::Undefined()}, "luinotifyevent 0 0"},
      {"an event alone", {L("MENU_EVENT")}, "luinotifyevent " + ev + " 0"},
      {"an integer and a string", {L("MENU_EVENT"), I(2), I(-7), L("MENU_ARG")},
       "luinotifyevent " + ev + " 2 -7 " + arg},
      {"no argument", {}, ""},
      {"count 2 with three extras", {L("MENU_EVENT"), I(2), I(1), I(2), I(3)}, ""},
      {"a float extra", {L("MENU_EVENT"), I(1), F(1.5f)}, ""},
      {"an unregistered event", {L("MENU_NOT_THERE")}, ""},
      {"a plain string event", {S("MENU_EVENT")}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Sent s = record(BuiltinCall(LUI_NOTIFY_EVENT, c.args));
    EXPECT_EQ(s.error, c.text.empty());
    EXPECT_EQ(only(s, -1), c.text);
  }
}

TEST_F(LuiBuiltins, ViewModelAndScreenEffectTexts) {
  // Both names are in mixed case, yet the model must resolve to the registered viewmodel_extra and
  // the tag must be stored in lower case.
  const Sent add = record(BuiltinCallMethod(ADD_VIEW_MODEL, A::Entity(player_->number), {S("Viewmodel_Extra"), S("Tag_Knife")}));
  ASSERT_FALSE(add.error);
  const int32_t model = G_ModelIndex("viewmodel_extra");
  const int32_t tag = G_FindConfigstringIndex("tag_knife", CS_VIEWMODEL_TAGS, G_ConfigstringEntries(MAX_VIEWMODEL_TAGS),
                                              false, "");
  ASSERT_GT(tag, 0) << "the lower-case tag is registered";
  // The two vectors left out are written as six zeros; the next call fills the same places with 1
  // 2 3 and 10 20 30.
  EXPECT_EQ(only(add, -1), "addviewmodel " + std::to_string(model) + " " + std::to_string(tag) +
                               " 0.000000 0.000000 0.000000 0.000000 0.000000 0.000000");
  const Sent placed = record(BuiltinCallMethod(ADD_VIEW_MODEL, A::Entity(player_->number),
                                               {S("viewmodel_extra"), S("TAG_KNIFE"), V(1, 2, 3), V(10, 20, 30)}));
  EXPECT_EQ(only(placed, -1), "addviewmodel " + std::to_string(model) + " " + std::to_string(tag) +
                                  " 1.000000 2.000000 3.000000 10.000000 20.000000 30.000000");

  struct Case {
    const char* what;
    uint32_t id;
    uint32_t self;
    std::vector<A> args;
    // Compared only when a command was sent, so its value in refused rows has no effect.
    int32_t client;
    std::string text;  // empty: refused
  };
  const uint32_t p = player_->number, o = other_->number;
  // The part rows expect the tag index registered by the add calls above. A hud value below 1 is
  // raised to 1, so 0 and -5 both send 1 while 4 stays. The sheeting time becomes whole
  // milliseconds: 1.5009 s is 1500.9 and is cut to 1500. Clearing is the one call here that a
  // non-player may make.
  const Case cases[] = {
      {"hide a part", HIDE_VIEW_MODEL_PART, p, {S("TAG_KNIFE"), I(1)}, 0, "hidepartvm " + std::to_string(tag)},
      {"show it again", HIDE_VIEW_MODEL_PART, p, {S("tag_knife"), I(0)}, 0, "unhidepartvm " + std::to_string(tag)},
      {"hud dyn 0 sends 1", SET_HUD_DYN, p, {I(0), V(1, 2, 3)}, 0, "set_hud_dyn 1 1.000000 2.000000 3.000000"},
      {"hud dyn negative sends 1", SET_HUD_DYN, p, {I(-5), V(0, 0, 0)}, 0, "set_hud_dyn 1 0.000000 0.000000 0.000000"},
      {"hud dyn 4", SET_HUD_DYN, p, {I(4), V(0, 0, 1)}, 0, "set_hud_dyn 4 0.000000 0.000000 1.000000"},
      {"hud dyn with one argument", SET_HUD_DYN, p, {I(4)}, 0, ""},
      {"water sheeting alone sends time 0", WATER_SHEETING, p, {I(2)}, -1, "watersheeting 2 0"},
      {"water sheeting 1.5 s", WATER_SHEETING, p, {I(1), F(1.5009f)}, -1, "watersheeting 1 1500"},
      {"clear view models", CLEAR_VIEW_MODELS, o, {}, -1, "clearviewmodels"},
      {"add on a non-player", ADD_VIEW_MODEL, o, {S("m"), S("t")}, 0, ""},
      {"add with one argument", ADD_VIEW_MODEL, p, {S("m")}, 0, ""},
      {"water sheeting on a non-player", WATER_SHEETING, o, {I(1)}, 0, ""},
      {"hide on a non-player", HIDE_VIEW_MODEL_PART, o, {S("tag_knife"), I(1)}, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Sent s = record(BuiltinCallMethod(c.id, A::Entity(c.self), c.args));
    EXPECT_EQ(s.error, c.text.empty());
    EXPECT_EQ(only(s, c.client), c.text);
  }
}

TEST_F(LuiBuiltins, TheFileLoadRunsUnderTheLockAndOnlyPrintsAFailure) {
  // A lambda that becomes a plain function pointer cannot capture, so the depth is kept in a
  // static. It starts at -1, which tells a hook that did not run from one that ran without the
  // lock.
  static int32_t depthInside;
  depthInside = -1;
  GScr_SetLuiHooks({LUI_EnterLock, LUI_LeaveLock, [](const char*) {
                      depthInside = LUI_StandInLockDepth();
                      return true;
                    }});
  const BuiltinResult held = BuiltinCall(LOAD_LUI_FILE, {S("ui/hud.lua")});
  EXPECT_FALSE(held.scriptError);
  EXPECT_EQ(depthInside, 1) << "the require runs under the lock";
  EXPECT_EQ(LUI_StandInLockDepth(), 0) << "the lock is left after the load";

  GScr_SetLuiHooks({LUI_EnterLock, LUI_LeaveLock, LUI_RequireFile});
  // Forces the load to fail, so the lock can be checked on the failure path as well.
  LUI_StandInSetRequireResult(false);
  const BuiltinResult failed = BuiltinCall(LOAD_LUI_FILE, {S("ui/missing.lua")});
  EXPECT_FALSE(failed.scriptError) << "a file that does not load is printed, not a script error";
  EXPECT_STREQ(LUI_StandInLastRequiredFile(), "ui/missing.lua");
  EXPECT_EQ(LUI_StandInLockDepth(), 0);
  LUI_StandInSetRequireResult(true);
  GScr_SetLuiHooks({});

  // This builtin is accepted but does nothing that reaches the server: no error and no command.
  const Sent unsupported = record(BuiltinCall(GET_INDEX_FOR_LUI_NC_STRING, {S("x")}));
  EXPECT_FALSE(unsupported.error);
  EXPECT_TRUE(unsupported.commands.empty());
}

}  // namespace
