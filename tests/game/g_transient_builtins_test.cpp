// The transient-zone script builtins as a running script calls them: the
// "_tr" check, the mirror slots they take and give back, the commands they
// send the client (as the local client's queue holds them), their argument
// checks, and the load-now builtin driving the slot manager over zones of
// an install folder.
#include "game/builtins/g_transient_builtins.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "core/calllog.h"
#include "core/error.h"
#include "database/db_transient.h"
#include "database/db_zone_test_env.h"
#include "game/g_public.h"
#include "renderer/r_standin.h"
#include "script/scr_stack.h"
#include "script/scr_vm.h"
#include "script/scr_vm_test.h"
#include "server/sv_client.h"
#include "server/sv_client_controls.h"
#include "server/sv_world.h"

namespace {

constexpr const char* ZONE_A = "zb_alpha_tr";
constexpr const char* ZONE_B = "zb_beta_tr";

// The builtins' ids in the function table.
enum : uint32_t {
  // The ids after this one count up from it, to 0x21f for LOAD_NOW, so the order of the names
  // matters.
  LOAD = 0x218,
  UNLOAD,
  UNLOAD_ALL,
  SYNC,
  BUSY,
  IS_LOADED,
  IS_KNOWN,
  LOAD_NOW,
};

// An argument: a string, or an array of strings.
struct Arg {
  // Both constructors convert implicitly so that a test can write plain literals as arguments. The
  // pointers are kept, not the characters, so the texts must outlive the call.
  Arg(const char* text) : texts{text} {}  // NOLINT: reads as the script's literal
  Arg(std::vector<const char*> array) : texts(std::move(array)), isArray(true) {}  // NOLINT
  std::vector<const char*> texts;
  bool isArray = false;
};

class TransientBuiltins : public ZoneTest {
 protected:
  static void SetUpTestSuite() {
    ZoneTest::SetUpTestSuite();
    // The zones are installed once for the suite. Each holds a single raw file with the zone's
    // name in its path, so the two zones share no asset name.
    for (const char* name : {ZONE_A, ZONE_B})
      ZoneTest_Install(name, [name](FFZone& z) { z.addRawFile(std::string("zb/") + name + ".cfg", name); }, false);
  }
  void SetUp() override {
    // Before the database thread starts: it reads the renderer's state.
    R_StandInReset();
    ZoneTest::SetUp();
    DB_InitTransients();
    Dvar_Init();
    Scr_InitVariables();
    Scr_Init();
    Scr_ClearBuiltins();
    Scr_RegisterBuiltin(Scr_TransientLoad, 0, LOAD);
    Scr_RegisterBuiltin(Scr_TransientUnload, 0, UNLOAD);
    Scr_RegisterBuiltin(Scr_TransientUnloadAll, 0, UNLOAD_ALL);
    Scr_RegisterBuiltin(Scr_TransientSync, 0, SYNC);
    Scr_RegisterBuiltin(Scr_TransientBusy, 0, BUSY);
    Scr_RegisterBuiltin(Scr_TransientIsLoaded, 0, IS_LOADED);
    Scr_RegisterBuiltin(Scr_TransientIsKnown, 0, IS_KNOWN);
    Scr_RegisterBuiltin(Scr_TransientLoadNow, 0, LOAD_NOW);
    // The mirror is the server's record and is apart from the slot manager's own slots, so it is
    // reset here and again in TearDown to keep one test's names out of the next.
    for (int32_t i = 0; i < TRANSIENT_SLOT_COUNT; ++i) SV_SetTransientMirrorSlot(i, "", 0);
    // The server's row sends the commands to the local client's queue.
    SV_InstallGameHooks();
    // Client 0 plays the local client whose queue commands() reads. The reset comes first, and the
    // client is then marked active.
    SV_StandInResetClients();
    SV_GetClient(0)->state = SV_CLIENT_ACTIVE;
    CallLog_Clear();
    CallLog_Enable(true);
  }
  void TearDown() override {
    CallLog_Enable(false);
    CallLog_Clear();
    // Takes back the hooks that SV_InstallGameHooks put in, before the clients they send to are
    // reset.
    G_SetServerHooks(nullptr);
    SV_StandInResetClients();
    Scr_ClearBuiltins();
    Scr_Shutdown();
    Dvar_Shutdown();
    for (int32_t i = 0; i < TRANSIENT_SLOT_COUNT; ++i) SV_SetTransientMirrorSlot(i, "", 0);
    DB_ResetTransientSlots();
    DB_ShutdownTransients();
    ZoneTest::TearDown();
  }

  // Calls builtin `id` as a running script does: its result ("0", "1"),
  // "script error", or "error: " and the text of the error that ends the
  // game. Only the result is left where the arguments were.
  static std::string call(uint32_t id, const std::vector<Arg>& args = {}) {
    const uint32_t depth = Scr_GetStackDepth();
    // Arguments are pushed last to first, which leaves the first one on top of the stack, where a
    // builtin looks for its argument 0.
    for (auto arg = args.rbegin(); arg != args.rend(); ++arg) {
      if (!arg->isArray) {
        Scr_AddString(arg->texts[0]);
        continue;
      }
      Scr_MakeArray();
      for (const char* text : arg->texts) {
        // Each string is pushed and then moved into the array below it, so an array argument takes
        // up one stack place however many names it holds.
        Scr_AddString(text);
        Scr_AddArray();
      }
    }
    // The pushes above were counted too; clearing the count leaves just what the builtin itself
    // pushes to count as its result.
    Scr_ClearPushedCount();
    std::string failure;
    {
      // The running script lasts for this block alone and is gone before the stack is cleaned up
      // below.
      ScrRunningScript running;
      try {
        Scr_CallBuiltin(id, uint32_t(args.size()));
      } catch (const ScrErrorUnwind&) {
        failure = "script error";
      } catch (const ComErrorUnwind&) {
        // The text is read before the error state is reset, and the reset lets a test go on to
        // further calls after an error that would end the game.
        failure = std::string("error: ") + Com_GetErrorText();
        Com_ResetErrorState();
      }
    }
    if (!failure.empty()) {
      // What the interpreter's recovery does: the call's values go.
      while (Scr_GetStackDepth() > depth) Scr_PopValue();
      Scr_SetArgCount(0);
      Scr_ClearPushedCount();
      return failure;
    }
    EXPECT_EQ(Scr_GetStackDepth(), depth + 1) << "only the result is left";
    const ScrValue top = Scr_GetTopValue();
    // A result of another type becomes a text that matches no expected value, so a wrong type
    // fails the caller's comparison.
    const std::string result = top.type == VAR_INTEGER ? std::to_string(top.u.intValue) : "not an integer";
    Scr_PopValue();
    return result;
  }
  // The commands queued for the local client since the last hand-over.
  static std::vector<std::string> commands() {
    std::vector<std::string> out;
    const ReliableCommandQueue& q = SV_GetClient(0)->reliable;
    // Command n sits at n modulo the ring's size, and the mask works as that modulo because the
    // size is a power of two. Reading doesn't acknowledge anything, so a later call in the same
    // test returns the earlier commands again.
    for (int32_t n = q.acknowledge + 1; n <= q.sequence; ++n)
      out.emplace_back(q.text + q.offsets[n & (SV_MAX_RELIABLE_COMMANDS - 1)]);
    return out;
  }
  // An unload clears the name but leaves the slot waiting, which reads as " pending" with no name
  // before it.
  static std::string mirror(int32_t slot) {
    return std::string(SV_GetTransientMirrorName(slot)) + (SV_GetTransientMirrorPending(slot) ? " pending" : "");
  }
};

TEST_F(TransientBuiltins, ANameMustEndInTheSuffix) {
  struct Case {
    const char* name;
    bool valid;
  };
  // The check is case-sensitive, accepts the bare suffix and looks at the very end of the name: an
  // earlier "_tr" neither satisfies it, as in "zb_tr_alpha", nor spoils it, as in "a_trb_tr".
  for (const Case& c : {Case{"zb_alpha_tr", true}, Case{"_tr", true}, Case{"a_trb_tr", true}, Case{"A_TR", false},
                        Case{"zb_alpha", false}, Case{"zb_tr_alpha", false}, Case{"zb_alpha_t", false},
                        Case{"", false}, Case{"x_tr_tr", true}, Case{"x_trtr", false}}) {
    EXPECT_EQ(DB_HasTransientZoneSuffix(c.name), c.valid) << c.name;
  }
  const std::string error =
      "error: Transient fastfile name 'zb_alpha' is incorrect. Transient fastfiles should end with a '_tr' suffix.";
  EXPECT_EQ(call(LOAD, {"zb_alpha"}), error);
  EXPECT_EQ(call(UNLOAD, {"zb_alpha"}), error);
  EXPECT_EQ(call(LOAD_NOW, {"zb_alpha"}), error);
  // One bad name refuses the whole call: the good first name isn't requested either, as the empty
  // slot request below confirms.
  EXPECT_EQ(call(LOAD_NOW, {ZONE_A, "zb_alpha"}), error);
  EXPECT_TRUE(commands().empty()) << "nothing is requested";
  EXPECT_EQ(mirror(0), "");
  EXPECT_EQ(mirror(1), "");
  EXPECT_STREQ(DB_GetTransientSlotRequest(0), "");
}

TEST_F(TransientBuiltins, LoadTakesTheHighestFreeMirrorSlotAndSendsTheCommand) {
  // The mirror stores the name in lower case, while the command to the client keeps the script's
  // spelling. Lookups ignore case, so the same name in lower case is refused as a repeat.
  EXPECT_EQ(call(LOAD, {"ZB_Alpha_tr"}), "1");
  EXPECT_EQ(mirror(1), "zb_alpha_tr pending") << "slot 1 first, lower-cased";
  EXPECT_EQ(mirror(0), "");
  EXPECT_EQ(call(LOAD, {"zb_alpha_tr"}), "0") << "already asked for";
  EXPECT_EQ(call(LOAD, {ZONE_B}), "1");
  EXPECT_EQ(mirror(0), "zb_beta_tr pending");
  EXPECT_EQ(call(LOAD, {"zb_gamma_tr"}), "0") << "no free slot";
  // Four loads were asked for and two commands went out; a refused load sends nothing.
  EXPECT_EQ(commands(), (std::vector<std::string>{"transient load ZB_Alpha_tr", "transient load zb_beta_tr"}));
  // Known means that the name is in the mirror; loaded also needs the slot not to be pending.
  EXPECT_EQ(call(IS_KNOWN, {"ZB_ALPHA_TR"}), "1");
  EXPECT_EQ(call(IS_LOADED, {ZONE_A}), "0") << "still pending";
  EXPECT_EQ(call(IS_KNOWN, {"zb_gamma_tr"}), "0");
  EXPECT_EQ(call(BUSY), "1");
  EXPECT_EQ(call(BUSY, {"ignored", "too"}), "1") << "its arguments are not checked";
}

TEST_F(TransientBuiltins, AConfirmedSlotIsLoadedAndUnloadsGiveTheSlotsBack) {
  // Writing the slots directly with no pending mark puts the mirror in the state it has once the
  // client has confirmed both loads.
  SV_SetTransientMirrorSlot(0, ZONE_A, 0);
  SV_SetTransientMirrorSlot(1, ZONE_B, 0);
  EXPECT_EQ(call(IS_LOADED, {ZONE_A}), "1");
  EXPECT_EQ(call(BUSY), "0");
  EXPECT_EQ(call(SYNC), "1") << "nothing pending: nothing sent";
  EXPECT_EQ(call(SYNC, {"ignored"}), "1");
  EXPECT_TRUE(commands().empty());

  EXPECT_EQ(call(UNLOAD, {"zb_gamma_tr"}), "0") << "not in the mirror";
  EXPECT_EQ(call(UNLOAD, {"ZB_Alpha_tr"}), "1");
  EXPECT_EQ(mirror(0), " pending");
  EXPECT_EQ(call(IS_KNOWN, {ZONE_A}), "0");
  // With a slot pending, the sync returns 0 and sends its command; the two syncs above found
  // nothing pending, returned 1 and sent none.
  EXPECT_EQ(call(SYNC), "0") << "a slot is pending";
  EXPECT_EQ(call(UNLOAD_ALL), "1");
  EXPECT_EQ(mirror(1), " pending");
  // The names decide here, not the pending marks: both slots are still pending, yet there is
  // nothing left to unload and no second command goes out.
  EXPECT_EQ(call(UNLOAD_ALL), "0") << "every name already empty";
  EXPECT_EQ(commands(), (std::vector<std::string>{"transient unload ZB_Alpha_tr", "transient sync",
                                                  "transient unloadall"}));
}

TEST_F(TransientBuiltins, AWrongArgumentCountOrTypeIsAScriptError) {
  struct Case {
    uint32_t id;
    std::vector<Arg> args;
  };
  // The load-now builtin takes one or two names, either as strings or as a single array. Three
  // names, an empty array or an array beside a string are refused. The names used with it have the
  // right suffix, so the refusal comes from the count or the type.
  const Case cases[] = {
      {LOAD, {}},
      {LOAD, {ZONE_A, ZONE_B}},
      {UNLOAD, {}},
      {UNLOAD_ALL, {"x"}},
      {SYNC, {"x", "y"}},
      {IS_LOADED, {}},
      {IS_KNOWN, {ZONE_A, ZONE_B}},
      {LOAD_NOW, {}},
      {LOAD_NOW, {ZONE_A, ZONE_B, "zb_gamma_tr"}},
      {LOAD_NOW, {std::vector<const char*>{ZONE_A, ZONE_B, "zb_gamma_tr"}}},
      {LOAD_NOW, {std::vector<const char*>{}}},
      {LOAD_NOW, {std::vector<const char*>{ZONE_A}, ZONE_B}},
  };
  for (const Case& c : cases) EXPECT_EQ(call(c.id, c.args), "script error") << std::hex << c.id << " " << c.args.size();
  EXPECT_TRUE(commands().empty());
  EXPECT_EQ(mirror(0), "");
  EXPECT_EQ(mirror(1), "");
}

TEST_F(TransientBuiltins, LoadNowRunsOnlyOnTheMainThread) {
  std::string result;
  // The name is a valid one, so the thread is the sole reason for the refusal. The error is caught
  // inside call(), on the thread that raised it, and the join makes the result ready to read.
  std::thread other([&] { result = call(LOAD_NOW, {ZONE_A}); });
  other.join();
  EXPECT_EQ(result, "script error");
  EXPECT_STREQ(DB_GetTransientSlotRequest(0), "");
}

TEST_F(TransientBuiltins, LoadNowReplacesTheZonesAtOnceAndOneEmptyNameUnloadsThemAll) {
  SV_SetTransientMirrorSlot(1, "zb_old_tr", 1);
  // The names fill the slots from 0 up, whereas the plain load starts at slot 1. The old pending
  // entry in slot 1 doesn't hold the call back; it is replaced.
  EXPECT_EQ(call(LOAD_NOW, {ZONE_A, ZONE_B}), "1");
  EXPECT_TRUE(DB_IsZoneLoaded(ZONE_A));
  EXPECT_TRUE(DB_IsZoneLoaded(ZONE_B));
  EXPECT_EQ(mirror(0), "zb_alpha_tr") << "confirmed: not pending";
  EXPECT_EQ(mirror(1), "zb_beta_tr");
  EXPECT_EQ(call(IS_LOADED, {ZONE_B}), "1");
  EXPECT_TRUE(commands().empty()) << "the main thread did the work itself";

  // The new list replaces the old one as a whole: alpha is unloaded, and beta, now the first name,
  // moves from mirror slot 1 to slot 0.
  EXPECT_EQ(call(LOAD_NOW, {std::vector<const char*>{ZONE_B}}), "1");
  EXPECT_FALSE(DB_IsZoneLoaded(ZONE_A));
  EXPECT_TRUE(DB_IsZoneLoaded(ZONE_B));
  EXPECT_EQ(mirror(0), "zb_beta_tr");
  EXPECT_EQ(mirror(1), "");

  EXPECT_EQ(call(LOAD_NOW, {""}), "1");
  EXPECT_FALSE(DB_IsZoneLoaded(ZONE_B));
  EXPECT_EQ(mirror(0), "");
  // The slot manager's own states are checked beside the mirror, since the two are separate
  // records that the call has to keep in step.
  EXPECT_EQ(DB_GetTransientSlotState(0), TRANSIENT_EMPTY);
  EXPECT_EQ(DB_GetTransientSlotState(1), TRANSIENT_EMPTY);
}

}  // namespace
