// Dvar registry, text forms, console commands, persistence and typed access.
#include <gtest/gtest.h>

#include "support/expect_error.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/dvars/dvar.h"
#include "core/commands/cmd.h"
#include "core/dvars/dvar_local.h"
#include "core/error.h"
#include "core/files/fs.h"
#include "core/memory/memfile.h"
#include "dvar_test_env.h"
#include "platform/shim/win32/threads.h"
#include "script/scr_stringlist.h"


namespace {

// Each test starts with an empty registry and may count on it: one test expects a count of exactly
// 10 after its ten registrations, and "n_enum" is registered by two tests with different defaults.
// A test that restarts or shuts down the registry itself must leave a state that TearDown can
// still end.
class DvarTest : public ::testing::Test {
 protected:
  void SetUp() override { DvarTestEnv_Begin(); }
  void TearDown() override { DvarTestEnv_End(); }
};

// Splits a console line at blanks (quotes group words) and runs it through
// the dvar commands and the "name value" fallback.
void Console(const std::string& line) { DvarTestEnv_ExecuteLine(line.c_str()); }


// A thread of the engine's own kind (the shim's), running fn until Join.
class ShimThreadRunner {
 public:
  // The new thread is handed this object's address, so a runner must not be copied, moved or
  // destroyed before Join returns. fn_ is filled in the initialiser list, before the thread
  // exists. The thread may run before thread_ is assigned, which does no harm because Entry reads
  // only fn_.
  explicit ShimThreadRunner(std::function<void()> fn) : fn_(std::move(fn)) {
    thread_ = ShimThread_Create(&ShimThreadRunner::Entry, this, false);
  }
  // No destructor joins the thread, so whoever makes a runner must call this once before the
  // runner goes out of scope. Otherwise the thread would go on using a destroyed fn_.
  void Join() { ShimThread_Join(thread_); }

 private:
  // The shim takes a plain function and one pointer, so a static member gets the runner back from
  // self and calls the stored callable.
  static uint32_t Entry(void* self) {
    static_cast<ShimThreadRunner*>(self)->fn_();
    return 0;
  }
  std::function<void()> fn_;
  ShimThread* thread_;
};

// Blocks until fn has returned, which is why callers may capture locals by reference and check the
// results on the next line.
void RunOnThread(std::function<void()> fn) {
  ShimThreadRunner t(std::move(fn));
  t.Join();
}

// The null entry ends the list, as registration is given no count. It is not counted itself, so
// the domain reports 3 strings and valid indices run from 0 (low) to 2 (high).
const char* const kLevels[] = {"low", "medium", "high", nullptr};

// ===========================================================================
// Registration
// ===========================================================================

TEST_F(DvarTest, RegisterEveryTypeStoresValueDomainAndFlags) {
  dvar* b = Dvar_RegisterBool("t_bool", true, DVAR_SAVED);
  dvar* i = Dvar_RegisterInt("t_int", 5, 0, 10, 0x4000);
  dvar* f = Dvar_RegisterFloat("t_float", 0.5f, -1.0f, 1.0f, 0);
  dvar* s = Dvar_RegisterString("t_string", "hello", 0);
  dvar* e = Dvar_RegisterEnum("t_enum", kLevels, 1, 0);
  dvar* v2 = Dvar_RegisterVec2("t_vec2", 1, 2, -5, 5, 0);
  const float a3[3] = {1, 2, 3};
  dvar* v3 = Dvar_RegisterVec3v("t_vec3", a3, 0, 10, 0);
  dvar* v4 = Dvar_RegisterVec4("t_vec4", 1, 2, 3, 4, 0, 10, 0);
  dvar* c = Dvar_RegisterColor("t_color", 1.5f, 0.5f, -1.0f, 0.2f, 0);
  // The last argument before the flags is the upper limit. There is no argument for the lower one,
  // which is 0 for this type.
  dvar* cv = Dvar_RegisterColorVec3("t_colorvec3", 0.5f, 1.0f, 2.0f, 4.0f, 0);

  EXPECT_EQ(b->type, DVAR_TYPE_BOOL);
  EXPECT_EQ(b->current.enabled, 1);
  EXPECT_EQ(b->flags, DVAR_SAVED);
  EXPECT_EQ(i->current.integer, 5);
  EXPECT_EQ(i->domain.integer.min, 0);
  EXPECT_EQ(i->domain.integer.max, 10);
  EXPECT_EQ(i->flags, 0x4000u);
  EXPECT_FLOAT_EQ(f->current.value, 0.5f);
  EXPECT_STREQ(s->current.string, "hello");
  EXPECT_EQ(s->current.string, s->reset.string);  // one shared copy
  EXPECT_EQ(s->current.string, s->latched.string);
  EXPECT_EQ(e->domain.enumeration.stringCount, 3);
  EXPECT_EQ(e->current.integer, 1);
  EXPECT_FLOAT_EQ(v2->current.vector[1], 2);
  EXPECT_FLOAT_EQ(v3->current.vector[2], 3);
  EXPECT_FLOAT_EQ(v4->latched.vector[3], 4);
  // Components outside 0..1 end at the nearest limit, so 1.5 gives 255 and -1 gives 0. The 0.2
  // gives 51 + 0.501, which floors to 51.
  EXPECT_EQ(c->current.color[0], 255);
  EXPECT_EQ(c->current.color[1], 128);  // floor(127.5 + 0.501)
  EXPECT_EQ(c->current.color[2], 0);
  EXPECT_EQ(c->current.color[3], 51);
  EXPECT_FLOAT_EQ(cv->domain.vector.min, 0.0f);
  EXPECT_FLOAT_EQ(cv->domain.vector.max, 4.0f);
  for (dvar* d : {b, i, f, s, e, v2, v3, v4, c, cv}) EXPECT_EQ(d->modified, 0) << d->name;
  EXPECT_EQ(Dvar_GetCount(), 10);
  // Registration raises the registry-wide modified flags with the new dvar's own flags, although
  // the record's modified count stays 0 as checked above.
  EXPECT_NE(Dvar_GetModifiedFlags() & 0x4000u, 0u);
}

TEST_F(DvarTest, ReregisteringReturnsTheSameRecordAndOrsFlags) {
  dvar* first = Dvar_RegisterInt("t_again", 3, 0, 10, DVAR_SAVED);
  Dvar_SetInt(first, 7);
  // The second registration differs in case, default and flags. The name still finds the first
  // record, the default 1 does not replace the 7 set in between, and the new flag is added to the
  // old one.
  dvar* second = Dvar_RegisterInt("T_AGAIN", 1, 0, 10, 0x4000);
  EXPECT_EQ(first, second);
  EXPECT_EQ(second->current.integer, 7);  // a module that starts again keeps the value
  EXPECT_EQ(second->flags, DVAR_SAVED | 0x4000u);
  EXPECT_EQ(Dvar_GetCount(), 1);
}

TEST_F(DvarTest, FindVarIsCaseInsensitiveAndRejectsNull) {
  dvar* d = Dvar_RegisterBool("r_Fullscreen", false, 0);
  EXPECT_EQ(Dvar_FindVar("R_FULLSCREEN"), d);
  EXPECT_EQ(Dvar_FindVar("r_fullscreen"), d);
  EXPECT_EQ(Dvar_FindVar("r_fullscreen2"), nullptr);
  std::string text;
  // ExpectComError hands back the raised error's code and fills in its message, so the test
  // carries on after an error that would otherwise unwind it.
  EXPECT_EQ(ExpectComError([] { Dvar_FindVar(nullptr); }, &text), ERR_DROP);
  EXPECT_EQ(text, "\x1fnull name in generateHashValue");
}

// A kept lookup answers as Dvar_FindVar does: nothing until the dvar is
// registered, its record after, and after a shutdown whatever record the
// name has in the new registry, never the old one.
TEST_F(DvarTest, AKeptLookupFollowsRegistrationAndShutdown) {
  // Only the name is given here. The lookup object is then reused across a restart of the
  // registry, so whatever it remembers has to be recognised as stale.
  DvarKeptLookup lookup{"t_kept"};
  EXPECT_EQ(Dvar_FindVarKept(&lookup), nullptr);
  // The typed readers accept the null of a failed lookup and answer with the type's zero value, so
  // a caller can chain the two calls without a check.
  EXPECT_FALSE(Dvar_GetBool(Dvar_FindVarKept(&lookup)));
  // This takes the first record so that t_kept gets the second. After the restart t_other2 and
  // t_squatter fill the same two places, which puts t_squatter exactly where t_kept was.
  Dvar_RegisterInt("t_other", 5, 0, 10, 0);
  dvar* kept = Dvar_RegisterBool("T_KEPT", true, 0);
  EXPECT_EQ(Dvar_FindVarKept(&lookup), kept);
  EXPECT_TRUE(Dvar_GetBool(Dvar_FindVarKept(&lookup)));
  Dvar_SetBool(kept, false);
  EXPECT_FALSE(Dvar_GetBool(Dvar_FindVarKept(&lookup)));

  DvarTestEnv_End();
  DvarTestEnv_Begin();
  EXPECT_EQ(Dvar_FindVarKept(&lookup), nullptr);
  // Records are reused in order: the old record now holds another dvar.
  Dvar_RegisterInt("t_other2", 3, 0, 10, 0);
  dvar* squatter = Dvar_RegisterInt("t_squatter", 3, 0, 10, 0);
  // The equal address is the point of the test: a lookup that only compared or kept the old
  // pointer would now answer with t_squatter's record.
  EXPECT_EQ(squatter, kept);
  EXPECT_EQ(Dvar_FindVarKept(&lookup), nullptr);
  // The name comes back with another type. As a string, "12" has to be parsed by the int and bool
  // readers, so the comparisons below also cover conversion.
  dvar* again = Dvar_RegisterString("t_kept", "12", 0);
  EXPECT_EQ(Dvar_FindVarKept(&lookup), again);
  // Readers by record give what the readers by name give.
  EXPECT_EQ(Dvar_GetInt(Dvar_FindVarKept(&lookup)), Dvar_GetIntByName("t_kept"));
  EXPECT_EQ(Dvar_GetBool(Dvar_FindVarKept(&lookup)), Dvar_GetBoolByName("t_kept"));
  EXPECT_EQ(Dvar_GetInt(squatter), 3);
}

TEST_F(DvarTest, TheDvarAfterTheLastIsAnError) {
  // The registry keeps the pointer it is given as a name, so these strings must live until
  // TearDown has ended the registry, after the test's locals are gone. Being static also lets the
  // lambda below use them without a capture.
  static std::vector<std::string> names;
  names.clear();
  names.reserve(DVAR_COUNT + 1);
  // The bound is inclusive and gives one name more than the pool holds. The loop after it
  // registers all but the last, which is kept for the call that must fail.
  for (int32_t i = 0; i <= DVAR_COUNT; ++i) names.push_back("t_pool_" + std::to_string(i));
  for (int32_t i = 0; i < DVAR_COUNT; ++i) Dvar_RegisterInt(names[i].c_str(), i, 0, DVAR_COUNT, 0);
  EXPECT_EQ(Dvar_GetCount(), DVAR_COUNT);
  // Re-registering an existing name still works when the pool is full.
  EXPECT_EQ(Dvar_RegisterInt(names[5].c_str(), 0, 0, 10, 0)->current.integer, 5);
  std::string text;
  EXPECT_EQ(ExpectComError([] { Dvar_RegisterInt(names[DVAR_COUNT].c_str(), 0, 0, 1, 0); }, &text), ERR_FATAL);
  // The number in the text ties this check to the pool size: the names run from t_pool_0, so
  // t_pool_8192 is the 8193rd. Changing DVAR_COUNT means changing this text and the lookup below.
  EXPECT_EQ(text, "Can't create dvar 't_pool_8192': 8192 dvars already exist");
  EXPECT_EQ(Dvar_GetCount(), DVAR_COUNT);
  // The lock was given back: lookups still work.
  EXPECT_NE(Dvar_FindVar("t_pool_8191"), nullptr);
}

// ===========================================================================
// The change path: domains, sources, latching
// ===========================================================================

struct DomainCase {
  const char* what;
  // A function rather than a record, so that registration happens when the case's turn comes. Each
  // case uses a name of its own, as a repeated name would return the record and value of an
  // earlier case.
  std::function<dvar*()> make;
  DvarValue proposed;
  // Decides two checks at once: whether the current value differs afterwards and whether the
  // record is marked modified.
  bool accepted;
};

// The result does not say which type it holds. It must go to a dvar whose type reads the integer
// member; the two helpers below do the same for float and vector members.
DvarValue IntValue(int32_t v) {
  DvarValue x{};
  x.integer = v;
  return x;
}
DvarValue FloatValue(float v) {
  DvarValue x{};
  x.value = v;
  return x;
}
DvarValue Vec3Value(float a, float b, float c) {
  DvarValue x{};
  x.vector[0] = a;
  x.vector[1] = b;
  x.vector[2] = c;
  return x;
}

// A value outside the domain is refused as a whole, not clamped: 11 in 0..10 leaves 5, and one
// vector component out of range keeps all three old ones. NaN counts as outside too.
TEST_F(DvarTest, SetVariantKeepsTheValueOutsideTheDomain) {
  const DomainCase cases[] = {
      {"int above max", [] { return Dvar_RegisterInt("d_int", 5, 0, 10, 0); }, IntValue(11), false},
      {"int at max", [] { return Dvar_RegisterInt("d_int2", 5, 0, 10, 0); }, IntValue(10), true},
      {"int below min", [] { return Dvar_RegisterInt("d_int3", 5, 0, 10, 0); }, IntValue(-1), false},
      {"float above", [] { return Dvar_RegisterFloat("d_f", 0, 0, 1, 0); }, FloatValue(1.5f), false},
      {"float NaN", [] { return Dvar_RegisterFloat("d_f2", 0, 0, 1, 0); }, FloatValue(NAN), false},
      {"float in", [] { return Dvar_RegisterFloat("d_f3", 0, 0, 1, 0); }, FloatValue(0.25f), true},
      {"vec3 one component out", [] { return Dvar_RegisterVec3("d_v", 0, 0, 0, -1, 1, 0); }, Vec3Value(0, 2, 0),
       false},
      {"vec3 in", [] { return Dvar_RegisterVec3("d_v2", 0, 0, 0, -1, 1, 0); }, Vec3Value(1, -1, 0.5f), true},
      {"colorVec3 up to its max", [] { return Dvar_RegisterColorVec3("d_cv", 0, 0, 0, 4, 0); }, Vec3Value(2, 2, 2),
       true},
      {"colorVec3 above max", [] { return Dvar_RegisterColorVec3("d_cv2", 0, 0, 0, 4, 0); }, Vec3Value(5, 0, 0),
       false},
      {"colorVec3 negative", [] { return Dvar_RegisterColorVec3("d_cv3", 0, 0, 0, 4, 0); }, Vec3Value(-1, 0, 0),
       false},
  };
  for (const DomainCase& c : cases) {
    dvar* d = c.make();
    // A copy, because the record is changed in place. Every accepted case proposes a value unlike
    // its default, otherwise an accepted change would look like a refusal.
    const DvarValue before = d->current;
    // Code is the source that the protection flags let through, so only the domain can turn a
    // value down here.
    Dvar_SetVariant(d, c.proposed, DVAR_SOURCE_CODE);
    const bool changed = !Dvar_ValuesEqual(static_cast<DvarType>(d->type), before, d->current);
    EXPECT_EQ(changed, c.accepted) << c.what;
    EXPECT_EQ(d->modified, c.accepted ? 1 : 0) << c.what;
  }
}

// Unlike an int, which keeps its current value, an enum with a bad index falls back to its reset
// value. The current value is moved to 0 first, since with 2 in place the two behaviours would
// look the same.
TEST_F(DvarTest, EnumOutsideItsListTakesTheResetValue) {
  dvar* e = Dvar_RegisterEnum("d_enum", kLevels, 2, 0);
  Dvar_SetInt(e, 0);
  EXPECT_EQ(e->current.integer, 0);
  Dvar_SetInt(e, 7);
  EXPECT_EQ(e->current.integer, 2);
  // Back to 0 before the second bad index; otherwise the 2 left by the first fallback would hide
  // whether -1 did anything.
  Dvar_SetInt(e, 0);
  Dvar_SetInt(e, -1);
  EXPECT_EQ(e->current.integer, 2);
}

TEST_F(DvarTest, ProtectedDvarsRefuseEveryChangeButCode) {
  struct Case {
    uint32_t flags;
    DvarSetSource source;
    bool changes;
  };
  // Both protection flags are tried with each of the four sources, and only code gets through. The
  // last two rows show that the same console and menu script changes work once the flags are
  // absent.
  const Case cases[] = {
      {DVAR_READ_ONLY, DVAR_SOURCE_CODE, true},
      {DVAR_READ_ONLY, DVAR_SOURCE_CONSOLE, false},
      {DVAR_READ_ONLY, DVAR_SOURCE_SCRIPT, false},
      {DVAR_READ_ONLY, DVAR_SOURCE_MENU_SCRIPT, false},
      {DVAR_WRITE_PROTECTED, DVAR_SOURCE_CODE, true},
      {DVAR_WRITE_PROTECTED, DVAR_SOURCE_CONSOLE, false},
      {DVAR_WRITE_PROTECTED, DVAR_SOURCE_SCRIPT, false},
      {DVAR_WRITE_PROTECTED, DVAR_SOURCE_MENU_SCRIPT, false},
      {0, DVAR_SOURCE_CONSOLE, true},
      {0, DVAR_SOURCE_MENU_SCRIPT, true},
  };
  int32_t n = 0;
  for (const Case& c : cases) {
    const std::string name = "p_" + std::to_string(n++);
    static std::vector<std::string> keep;
    keep.push_back(name);
    dvar* d = Dvar_RegisterInt(keep.back().c_str(), 1, 0, 10, c.flags);
    Dvar_SetIntFromSource(d, 2, c.source);
    EXPECT_EQ(d->current.integer, c.changes ? 2 : 1) << "flags " << c.flags << " source " << c.source;
    // The latched value is checked as well because a refused change must not stay behind as a
    // pending one that a later registration would apply.
    EXPECT_EQ(d->latched.integer, c.changes ? 2 : 1);
  }
}

// Every set proposes a different number (2, 3, 4), so the value read afterwards shows which call
// took effect.
TEST_F(DvarTest, NoConfigRefusesConsoleChangesWhileThePermitIsOff) {
  dvar* d = Dvar_RegisterInt("p_noconfig", 1, 0, 10, DVAR_NO_CONFIG);
  Dvar_SetPermit(0);
  Dvar_SetIntFromSource(d, 2, DVAR_SOURCE_CONSOLE);
  EXPECT_EQ(d->current.integer, 1);
  Dvar_SetIntFromSource(d, 3, DVAR_SOURCE_SCRIPT);  // only the console is filtered
  EXPECT_EQ(d->current.integer, 3);
  Dvar_SetPermit(1);
  Dvar_SetIntFromSource(d, 4, DVAR_SOURCE_CONSOLE);
  EXPECT_EQ(d->current.integer, 4);
}

TEST_F(DvarTest, LatchedChangesWaitForReregistration) {
  dvar* d = Dvar_RegisterInt("p_latched", 1, 0, 10, DVAR_LATCHED);
  // The console may not change a latched dvar at once. The 5 waits in the latched slot while the
  // current value stays 1, and the record is not marked modified because nothing a reader sees has
  // changed.
  Dvar_SetIntFromSource(d, 5, DVAR_SOURCE_CONSOLE);
  EXPECT_EQ(d->current.integer, 1);
  EXPECT_EQ(d->latched.integer, 5);
  EXPECT_EQ(d->modified, 0);
  EXPECT_TRUE(Dvar_AnyLatchedValues());
  // A script change is held back in the same way and replaces the pending 5, so only the last
  // proposal survives.
  Dvar_SetIntFromSource(d, 6, DVAR_SOURCE_SCRIPT);
  EXPECT_EQ(d->latched.integer, 6);
  // Registering the name again is what applies the pending value: 6 becomes current, and the
  // default 1 passed here does not override it. Only now is the record marked modified.
  Dvar_RegisterInt("p_latched", 1, 0, 10, DVAR_LATCHED);
  EXPECT_EQ(d->current.integer, 6);
  EXPECT_EQ(d->modified, 1);
  EXPECT_FALSE(Dvar_AnyLatchedValues());
  // Menu scripts and code change it at once.
  Dvar_SetIntFromSource(d, 7, DVAR_SOURCE_MENU_SCRIPT);
  EXPECT_EQ(d->current.integer, 7);
  Dvar_SetInt(d, 8);
  EXPECT_EQ(d->current.integer, 8);
}

TEST_F(DvarTest, SettingTheCurrentValueDropsAPendingLatchedValue) {
  dvar* d = Dvar_RegisterString("p_latched_s", "one", DVAR_LATCHED);
  Dvar_SetFromStringFromSource(d, "two", DVAR_SOURCE_CONSOLE);
  EXPECT_STREQ(d->latched.string, "two");
  // Setting the value the dvar already has is not a plain no-op: it cancels the pending "two". The
  // modified count stays 0 because the current text never changed.
  Dvar_SetString(d, "one");
  EXPECT_STREQ(d->latched.string, "one");
  // The pointers are compared, not only the texts: after the cancel both slots share one string
  // again, as they do after registration.
  EXPECT_EQ(d->latched.string, d->current.string);
  EXPECT_EQ(d->modified, 0);
}

TEST_F(DvarTest, DomainFunctionRefusesValuesAndResetsARefusedCurrent) {
  dvar* d = Dvar_RegisterInt("p_even", 3, 0, 100, 0);
  // Installing the function checks the current value at once and tries the reset value if it is
  // refused. The function itself is a plain pointer, so the lambda cannot capture anything.
  Dvar_SetDomainFunc(d, [](dvar*, DvarValue v) { return v.integer % 2 == 0; });
  EXPECT_EQ(d->current.integer, 3);  // the reset value is odd too: refused again, unchanged
  Dvar_SetInt(d, 4);
  EXPECT_EQ(d->current.integer, 4);
  Dvar_SetInt(d, 5);
  EXPECT_EQ(d->current.integer, 4);
  // Here the reset value 2 is acceptable while the current 7 is not, so installing the same
  // function moves the dvar to 2.
  dvar* e = Dvar_RegisterInt("p_even2", 2, 0, 100, 0);
  Dvar_SetInt(e, 7);
  Dvar_SetDomainFunc(e, [](dvar*, DvarValue v) { return v.integer % 2 == 0; });
  EXPECT_EQ(e->current.integer, 2);
}

TEST_F(DvarTest, OtherThreadsMayChangeOnlyDvarsWithinTheirAllowedFlags) {
  dvar* plain = Dvar_RegisterInt("p_plain", 1, 0, 10, 0);
  dvar* saved = Dvar_RegisterInt("p_saved", 1, 0, 10, DVAR_SAVED);
  // A new thread starts with an allowance that does not include DVAR_SAVED. The dvar without flags
  // changes, while the saved one silently keeps its value.
  RunOnThread([&] {
    Dvar_SetInt(plain, 2);
    Dvar_SetInt(saved, 2);
  });
  EXPECT_EQ(plain->current.integer, 2);
  EXPECT_EQ(saved->current.integer, 1);
  RunOnThread([&] {
    // The thread widens its own allowance before the change, and then the same kind of set goes
    // through.
    Dvar_SetAllowedFlags(~0u);  // as the server thread does when it starts
    Dvar_SetInt(saved, 3);
  });
  EXPECT_EQ(saved->current.integer, 3);
}

TEST_F(DvarTest, MainThreadWaitsForTheServerBeforeChangingDvarsOutsideItsFlags) {
  // The hook is a plain function without a context pointer, so the counter it bumps must be
  // static. It is zeroed on the next line because a static outlives one run of the test.
  static int32_t waits = 0;
  waits = 0;
  Dvar_SetServerSyncFunc([] { ++waits; });
  dvar* d = Dvar_RegisterInt("p_backend", 1, 0, 10, 0x80);
  Dvar_SetInt(d, 2);
  EXPECT_EQ(waits, 0);
  // Takes bit 0x80 out of what this thread may change freely. The main thread's next change to
  // such a dvar then calls the hook once and still goes through, whereas another thread's change
  // would be refused.
  Dvar_SetAllowedFlags(~0x80u);
  Dvar_SetInt(d, 3);
  EXPECT_EQ(waits, 1);
  EXPECT_EQ(d->current.integer, 3);
  Dvar_SetServerSyncFunc(nullptr);
}

// A reset that must wait for the server thread runs outside the reader lock:
// the server thread may be inside a registration, waiting for the readers.
TEST_F(DvarTest, ResetDvarsWaitsForTheServerOutsideTheReaderLock) {
  // The two flags do different jobs: DVAR_SAVEGAME makes the reset below select this dvar, and
  // 0x80 makes its change wait for the server.
  dvar* d = Dvar_RegisterInt("m_server_owned", 1, 0, 9, DVAR_SAVEGAME | 0x80);
  Dvar_SetInt(d, 5);
  // These must be static for two reasons: the hook and the thread body capture nothing, and the
  // detached thread may still write registered after the hook has returned.
  static std::atomic<bool> registered, registeredInTime;
  static std::atomic<int32_t> waits;
  registered = false;
  registeredInTime = false;
  waits = 0;
  // The server thread, at its wait point only once its registration is done.
  Dvar_SetServerSyncFunc([] {
    ++waits;
    std::thread server([] {
      Dvar_RegisterBool("m_registered_by_server", true, 0);
      registered = true;
    });
    // If the reset still held the reader lock, the registration would wait for the reset and the
    // hook for the registration. The deadline turns that deadlock into a failed check.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (!registered && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    // Recorded before the hook returns. A blocked registration would finish as soon as the lock
    // was released, so reading registered later could not tell the two cases apart.
    registeredInTime = registered.load();
    // Detached rather than joined, because a join would hang on the very deadlock that the
    // deadline is there to break.
    server.detach();
  });
  Dvar_SetAllowedFlags(~0x80u);
  Dvar_ResetDvars(DVAR_SAVEGAME, DVAR_SOURCE_CODE);
  EXPECT_EQ(waits.load(), 1);
  EXPECT_TRUE(registeredInTime.load());
  EXPECT_EQ(d->current.integer, 1);
  // Gives this thread its full allowance back before the hook is removed, so later changes neither
  // need nor find a server to wait for.
  Dvar_SetAllowedFlags(~0u);
  Dvar_SetServerSyncFunc(nullptr);
  while (!registered) std::this_thread::yield();  // the registration ends before the registry does
}

TEST_F(DvarTest, ResetAndResetDvarsRestoreDefaults) {
  dvar* a = Dvar_RegisterInt("r_a", 1, 0, 10, DVAR_SAVEGAME);
  dvar* b = Dvar_RegisterInt("r_b", 1, 0, 10, 0);
  Dvar_SetInt(a, 5);
  Dvar_SetInt(b, 5);
  // The flags act as a filter: only the dvar registered with DVAR_SAVEGAME goes back to 1, and the
  // other keeps its 5 until it is reset by itself below.
  Dvar_ResetDvars(DVAR_SAVEGAME, DVAR_SOURCE_CODE);
  EXPECT_EQ(a->current.integer, 1);
  EXPECT_EQ(b->current.integer, 5);
  Dvar_Reset(b, DVAR_SOURCE_CONSOLE);
  EXPECT_EQ(b->current.integer, 1);
}

TEST_F(DvarTest, UpdateEnumDomainClampsWithoutMarkingModified) {
  const char* const longList[] = {"a", "b", "c", "d", nullptr};
  const char* const shortList[] = {"x", "y", nullptr};
  dvar* e = Dvar_RegisterEnum("r_enum", longList, 1, 0);
  Dvar_SetInt(e, 3);
  // The set above marked the dvar modified. Clearing that first makes the last check speak for the
  // domain update alone.
  Dvar_ClearModified(e);
  // Index 3 does not exist in a list of two, so current and latched both move to the last valid
  // index, 1. They are clamped here, not sent to the reset value as a bad set would be.
  Dvar_UpdateEnumDomain(e, shortList);
  EXPECT_EQ(e->domain.enumeration.stringCount, 2);
  EXPECT_EQ(e->current.integer, 1);
  EXPECT_EQ(e->latched.integer, 1);
  EXPECT_EQ(e->modified, 0);
}

TEST_F(DvarTest, ForEachVisitsInNameOrder) {
  Dvar_RegisterInt("zeta", 0, 0, 1, 0);
  Dvar_RegisterInt("Alpha", 0, 0, 1, 0);
  Dvar_RegisterInt("mid", 0, 0, 1, 0);
  Dvar_RegisterInt("beta", 0, 0, 1, 0);
  std::vector<std::string> seen;
  // The callback has no captures, so the vector travels through the user pointer and is cast back
  // inside.
  Dvar_ForEach([](const dvar* d, void* u) { static_cast<std::vector<std::string>*>(u)->push_back(d->name); }, &seen);
  EXPECT_EQ(seen, (std::vector<std::string>{"Alpha", "beta", "mid", "zeta"}));
  Dvar_RegisterInt("aardvark", 0, 0, 1, 0);  // a creation clears "sorted"
  seen.clear();
  Dvar_ForEach([](const dvar* d, void* u) { static_cast<std::vector<std::string>*>(u)->push_back(d->name); }, &seen);
  // This also shows that the order ignores case: by character code the capital A of "Alpha" would
  // come before any lowercase letter.
  EXPECT_EQ(seen.front(), "aardvark");
}

// ===========================================================================
// Values set before registration
// ===========================================================================

TEST_F(DvarTest, RegistrationTakesOverConsoleTextConvertedAndClamped) {
  // The name is not registered yet, so the text is parked in a string dvar marked external until
  // some module claims it with a type.
  Dvar_SetCommand("x_int", "11");
  dvar* ext = Dvar_FindVar("x_int");
  ASSERT_NE(ext, nullptr);
  EXPECT_EQ(ext->type, DVAR_TYPE_STRING);
  EXPECT_EQ(ext->flags, DVAR_EXTERNAL);
  const char* name = "x_int";
  dvar* d = Dvar_RegisterInt(name, 3, 0, 10, 0);
  EXPECT_EQ(d, ext);
  EXPECT_EQ(d->type, DVAR_TYPE_INT);
  // Text taken over at registration is clamped: 11 becomes 10. A later set of 11 would instead be
  // refused and leave the value alone. The registrar's default 3 becomes the reset value only.
  EXPECT_EQ(d->current.integer, 10);
  EXPECT_EQ(d->reset.integer, 3);
  EXPECT_EQ(d->flags & DVAR_EXTERNAL, 0u);
  EXPECT_EQ(d->name, name);  // the registrar's text, no longer a copy
}

TEST_F(DvarTest, ReadOnlyRegistrationIgnoresConsoleText) {
  Dvar_SetCommand("x_ro", "7");
  // With a read-only flag the default wins outright, so text typed before registration cannot get
  // round the protection.
  dvar* d = Dvar_RegisterInt("x_ro", 3, 0, 10, DVAR_READ_ONLY);
  EXPECT_EQ(d->current.integer, 3);
}

TEST_F(DvarTest, SavedValueSurvivesRegistrationOnlyWhenBothSidesAreSaved) {
  // The bracket matters: seta gives DVAR_SAVED to a dvar it creates only while the startup files
  // are running.
  Dvar_BeginConfigExec();
  Console("seta x_keep 4");
  Console("seta x_drop 4");
  Console("seta x_noconfig 4");
  Dvar_EndConfigExec();
  EXPECT_EQ(Dvar_FindVar("x_keep")->flags, DVAR_EXTERNAL | DVAR_SAVED);
  EXPECT_EQ(Dvar_RegisterInt("x_keep", 1, 0, 10, DVAR_SAVED)->current.integer, 4);
  // The text came from a saved line, but this registrar does not ask for saving, so the 4 is
  // dropped for the default 1.
  EXPECT_EQ(Dvar_RegisterInt("x_drop", 1, 0, 10, 0)->current.integer, 1);
  dvar* nc = Dvar_RegisterInt("x_noconfig", 1, 0, 10, DVAR_SAVED | DVAR_NO_CONFIG);
  EXPECT_EQ(nc->current.integer, 1);
  // A refused config value must not survive as a latched one either, as a later registration of a
  // latched dvar would bring it back.
  EXPECT_EQ(nc->latched.integer, 1);
  EXPECT_EQ(nc->flags, DVAR_SAVED | DVAR_NO_CONFIG);
}

TEST_F(DvarTest, ColorVec3TextIsClampedToOneWhenConverted) {
  Dvar_SetCommand("x_cv", "2 2 2");
  dvar* d = Dvar_RegisterColorVec3("x_cv", 0, 0, 0, 4, 0);
  // The domain here reaches 4, and a direct set of 2 is accepted, yet the text form of this type
  // stops at 1 when it is parsed.
  EXPECT_FLOAT_EQ(d->current.vector[0], 1.0f);
  EXPECT_FLOAT_EQ(d->current.vector[2], 1.0f);
}

TEST_F(DvarTest, ExternalEnumTextBecomesTheIndexOrTheDefault) {
  Dvar_SetCommand("x_enum", "HIGH");
  // The text is matched against the list without regard to case and turned into index 2. A text
  // that matches nothing gives the registered default, as the next pair shows.
  EXPECT_EQ(Dvar_RegisterEnum("x_enum", kLevels, 0, 0)->current.integer, 2);
  Dvar_SetCommand("x_enum2", "nonsense");
  EXPECT_EQ(Dvar_RegisterEnum("x_enum2", kLevels, 1, 0)->current.integer, 1);
}

TEST_F(DvarTest, LatchedExternalBecomesCurrentAtRegistration) {
  // The value exists only as the text "9" at this point. Latching delays changes to a dvar already
  // in use, so at the first registration the 9 applies at once.
  Dvar_SetIntByName("x_latched", 9);
  dvar* d = Dvar_RegisterInt("x_latched", 1, 0, 10, DVAR_LATCHED);
  EXPECT_EQ(d->current.integer, 9);
}

// ===========================================================================
// Text forms
// ===========================================================================

TEST_F(DvarTest, EveryTypeHasATextFormThatReadsBack) {
  struct Case {
    dvar* record;
    const char* text;
  };
  const Case cases[] = {
      {Dvar_RegisterBool("f_bool", true, 0), "1"},
      {Dvar_RegisterFloat("f_float", 0.25f, -10, 10, 0), "0.25"},
      {Dvar_RegisterVec2("f_vec2", 1.5f, -2, -10, 10, 0), "1.5 -2"},
      {Dvar_RegisterVec3("f_vec3", 1, 2, 3, -10, 10, 0), "1 2 3"},
      {Dvar_RegisterVec4("f_vec4", 1, 2, 3, 4.5f, -10, 10, 0), "1 2 3 4.5"},
      {Dvar_RegisterInt("f_int", -42, -100, 100, 0), "-42"},
      {Dvar_RegisterEnum("f_enum", kLevels, 1, 0), "medium"},
      {Dvar_RegisterString("f_string", "some text", 0), "some text"},
      {Dvar_RegisterColor("f_color", 1, 0, 0, 1, 0), "1 0 0 1"},
      {Dvar_RegisterColorVec3("f_colorvec3", 0.5f, 0.25f, 1, 2, 0), "0.5 0.25 1"},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(Dvar_CurrentValueToString(c.record), c.text) << c.record->name;
    // The domain is needed as well as the type, since an enum's text can only become an index by
    // searching its own list.
    const DvarValue back = Dvar_StringToValue(static_cast<DvarType>(c.record->type), c.record->domain, c.text);
    EXPECT_TRUE(Dvar_ValuesEqual(static_cast<DvarType>(c.record->type), back, c.record->current)) << c.record->name;
    // Room for seven characters and the terminator. Longer forms are cut, so "some text" gives
    // "some te", while "1" comes back whole.
    char buffer[8];
    Dvar_ValueToStringBuffer(c.record, c.record->current, buffer, sizeof(buffer));
    EXPECT_EQ(std::string(buffer), std::string(c.text).substr(0, 7)) << c.record->name;
  }
}

TEST_F(DvarTest, TextParsingCornerCases) {
  // Parsing only reads these limits for enums as far as the cases here go: with all limits zero, "
  // -12x" still gives -12. Keeping to the domain is left to the set.
  DvarLimits none{};
  DvarValue v = Dvar_StringToValue(DVAR_TYPE_VEC3, none, "( 1, 2.5, -3 )");
  DvarValue w = Dvar_StringToValue(DVAR_TYPE_VEC3, none, "1 2.5 -3");
  EXPECT_TRUE(Dvar_ValuesEqual(DVAR_TYPE_VEC3, v, w));
  // Missing components become 0, so "4 5" reads as 4, 5, 0.
  v = Dvar_StringToValue(DVAR_TYPE_VEC3, none, "4 5");
  EXPECT_FLOAT_EQ(v.vector[2], 0.0f);
  EXPECT_EQ(Dvar_StringToValue(DVAR_TYPE_BOOL, none, "7").enabled, 1);
  // A bool is read as a number, so a word without leading digits is false, whatever it says.
  EXPECT_EQ(Dvar_StringToValue(DVAR_TYPE_BOOL, none, "yes").enabled, 0);
  EXPECT_EQ(Dvar_StringToValue(DVAR_TYPE_INT, none, "junk").integer, 0);
  EXPECT_EQ(Dvar_StringToValue(DVAR_TYPE_INT, none, " -12x").integer, -12);
  uint8_t color[4];
  // Only three components are given, so the fourth, missing one ends at 0 like a missing vector
  // component.
  Dvar_StringToColor("2 0.5 -1", color);
  EXPECT_EQ(color[0], 255);
  EXPECT_EQ(color[1], 128);
  EXPECT_EQ(color[2], 0);
  EXPECT_EQ(color[3], 0);
}

TEST_F(DvarTest, StringToEnumRules) {
  const char* const modes[] = {"low", "medium", "high", "1024x768", nullptr};
  DvarLimits d{};
  d.enumeration.stringCount = 3;
  d.enumeration.strings = kLevels;
  struct Case {
    const char* text;
    int32_t index;
  };
  // A name match comes first, without regard to case, then digits are taken as an index, and an
  // empty text counts as index 0. "med" fails although it begins "medium", because prefixes are
  // tried only for digits, and "-1" is not made of digits.
  const Case cases[] = {{"HIGH", 2}, {"1", 1}, {"", 0}, {"7", DVAR_INVALID_ENUM_INDEX},
                        {"med", DVAR_INVALID_ENUM_INDEX}, {"-1", DVAR_INVALID_ENUM_INDEX}};
  for (const Case& c : cases) EXPECT_EQ(Dvar_StringToEnum(d, c.text), c.index) << c.text;
  DvarLimits m{};
  m.enumeration.stringCount = 4;
  m.enumeration.strings = modes;
  EXPECT_EQ(Dvar_StringToEnum(m, "1024"), 3);  // digits out of range: prefix search
  DvarLimits empty{};
  // With no strings there is no index 0, so even the empty text is invalid.
  EXPECT_EQ(Dvar_StringToEnum(empty, ""), DVAR_INVALID_ENUM_INDEX);
}

TEST_F(DvarTest, NamesAndIndexStrings) {
  EXPECT_FALSE(Dvar_IsValidName(nullptr));
  // An empty name passes the check while a null one does not, so a caller that needs a real name
  // must test for that itself.
  EXPECT_TRUE(Dvar_IsValidName(""));
  EXPECT_TRUE(Dvar_IsValidName("cg_fov_2"));
  EXPECT_FALSE(Dvar_IsValidName("a b"));
  EXPECT_FALSE(Dvar_IsValidName("a;quit"));
  dvar* e = Dvar_RegisterEnum("n_enum", kLevels, 0, 0);
  EXPECT_STREQ(Dvar_IndexStringToEnumString(e, "2"), "high");
  EXPECT_STREQ(Dvar_IndexStringToEnumString(e, ""), "low");
  EXPECT_STREQ(Dvar_IndexStringToEnumString(e, "3"), "");
  // Only an index is understood here, so a string's own name gives the empty text. An empty text
  // counts as index 0 and gives "low".
  EXPECT_STREQ(Dvar_IndexStringToEnumString(e, "high"), "");
}

TEST_F(DvarTest, SetFromStringParsesByTypeAndEnumFailureGivesReset) {
  dvar* e = Dvar_RegisterEnum("s_enum", kLevels, 1, 0);
  Dvar_SetFromString(e, "high");
  EXPECT_EQ(e->current.integer, 2);
  Dvar_SetFromString(e, "bogus");
  EXPECT_EQ(e->current.integer, 1);
  dvar* s = Dvar_RegisterString("s_long", "", 0);
  const std::string longText(3000, 'x');
  Dvar_SetFromString(s, longText.c_str());
  EXPECT_EQ(std::strlen(s->current.string), static_cast<size_t>(DVAR_TEXT_BUFFER - 1));
}

// ===========================================================================
// Console commands
// ===========================================================================

TEST_F(DvarTest, SetCreatesOrChangesAndJoinsTheRest) {
  // The words after the name are joined with blanks, so a value of several words needs no quotes.
  Console("set c_new hello there");
  dvar* d = Dvar_FindVar("c_new");
  ASSERT_NE(d, nullptr);
  EXPECT_STREQ(d->current.string, "hello there");
  EXPECT_EQ(d->flags, DVAR_EXTERNAL);
  dvar* i = Dvar_RegisterInt("c_int", 1, 0, 10, 0);
  Console("set c_int 4");
  EXPECT_EQ(i->current.integer, 4);
  // Silent refusals.
  Console("set c_int");
  EXPECT_EQ(i->current.integer, 4);
  // This console helper splits only at blanks, so the semicolon reaches the command as part of the
  // name and the name check has to refuse it.
  Console("set bad;name 3");
  EXPECT_EQ(Dvar_FindVar("bad;name"), nullptr);
  dvar* wp = Dvar_RegisterInt("c_wp", 1, 0, 10, DVAR_WRITE_PROTECTED);
  Console("set c_wp 5");
  EXPECT_EQ(wp->current.integer, 1);
}

TEST_F(DvarTest, TypingADvarNameSetsItOrDoesNothing) {
  dvar* d = Dvar_RegisterFloat("c_fov", 65, 1, 160, 0);
  Console("c_fov");
  EXPECT_FLOAT_EQ(d->current.value, 65);
  Console("C_FOV 80");
  EXPECT_FLOAT_EQ(d->current.value, 80);
  dvar* v = Dvar_RegisterVec3("c_vec", 0, 0, 0, -10, 10, 0);
  // The three separate arguments are joined into one text before being parsed as a vector.
  Console("c_vec 1 2 3");
  EXPECT_FLOAT_EQ(v->current.vector[2], 3);
  EXPECT_TRUE(DvarTestEnv_Forwarded().empty());
  // A line that names no dvar goes to the server and creates nothing.
  Console("not_a_dvar 5");
  EXPECT_EQ(Dvar_FindVar("not_a_dvar"), nullptr);
  ASSERT_EQ(DvarTestEnv_Forwarded().size(), 1u);
  EXPECT_EQ(DvarTestEnv_Forwarded()[0], "not_a_dvar 5");
}

TEST_F(DvarTest, CommandBufferLinesReachTheDvarCommands) {
  dvar* b = Dvar_RegisterBool("q_bool", false, 0);
  dvar* s = Dvar_RegisterString("q_text", "", 0);
  Cbuf_Init();
  // Goes through the command buffer instead of the Console helper, so separating commands at
  // semicolons and line breaks is covered as well.
  Cbuf_AddText(0, "set q_text \"two words\"; toggle q_bool\nq_new 5\n");
  Cbuf_Execute(0, 0);
  EXPECT_STREQ(s->current.string, "two words");
  EXPECT_EQ(b->current.enabled, 1);
  EXPECT_EQ(Dvar_FindVar("q_new"), nullptr);  // no such dvar: sent to the server
  // The semicolon inside the quotes belongs to the value; only the one outside them starts a new
  // command.
  Cbuf_AddText(0, "q_text \"a;b\"; reset q_bool\n");
  Cbuf_Execute(0, 0);
  EXPECT_STREQ(s->current.string, "a;b");
  EXPECT_EQ(b->current.enabled, 0);
}

TEST_F(DvarTest, ResetCommand) {
  dvar* d = Dvar_RegisterInt("c_reset", 2, 0, 10, 0);
  Dvar_SetInt(d, 9);
  // The extra word makes the command do nothing at all, rather than reset the dvar and ignore the
  // rest.
  Console("reset c_reset extra");
  EXPECT_EQ(d->current.integer, 9);
  Console("reset c_reset");
  EXPECT_EQ(d->current.integer, 2);
  Console("reset no_such_dvar");
}

TEST_F(DvarTest, SetFromDvarCopiesTheTextForm) {
  Dvar_RegisterVec3("c_src", 1, 2, 3, -10, 10, 0);
  // What is copied is the text, not the type: the target is created as a string holding "1 2 3".
  // With a missing source no target is created.
  Console("setfromdvar c_dst c_src");
  EXPECT_STREQ(Dvar_FindVar("c_dst")->current.string, "1 2 3");
  Console("setfromdvar c_dst2 missing");
  EXPECT_EQ(Dvar_FindVar("c_dst2"), nullptr);
}

TEST_F(DvarTest, ToggleCyclesByType) {
  dvar* b = Dvar_RegisterBool("g_bool", false, 0);
  Console("toggle g_bool");
  EXPECT_EQ(b->current.enabled, 1);
  Console("togglep g_bool");
  EXPECT_EQ(b->current.enabled, 0);

  struct IntCase {
    int32_t min, max, from, to;
  };
  // Where both 0 and 1 lie in the range, the value goes between them: 5 to 0, 0 to 1. Otherwise it
  // goes between the ends: in 2..8, 2 goes to 8 and 5 to 2, and in -5..0, 0 goes to -5.
  const IntCase ints[] = {{0, 10, 5, 0}, {0, 10, 0, 1}, {2, 8, 2, 8}, {2, 8, 5, 2}, {-5, 0, 0, -5}};
  for (const IntCase& c : ints) {
    dvar* d = Dvar_RegisterInt("g_int", c.from, c.min, c.max, 0);
    // Every pass gets the record of the first one back, as the name is the same. The bounds of the
    // case are therefore written straight into it, before the set that has to fit them.
    d->domain.integer.min = c.min;
    d->domain.integer.max = c.max;
    Dvar_SetInt(d, c.from);
    Console("toggle g_int");
    EXPECT_EQ(d->current.integer, c.to) << c.min << ".." << c.max << " at " << c.from;
  }
  dvar* f = Dvar_RegisterFloat("g_float", 0.5f, 0, 1, 0);
  Console("toggle g_float");
  EXPECT_FLOAT_EQ(f->current.value, 0);
  Console("toggle g_float");
  EXPECT_FLOAT_EQ(f->current.value, 1);
  // Neither 0 nor 1 is in 2..5, so the ends are used: the current 2 is the minimum and moves to 5.
  dvar* f2 = Dvar_RegisterFloat("g_float2", 2, 2, 5, 0);
  Console("toggle g_float2");
  EXPECT_FLOAT_EQ(f2->current.value, 5);

  dvar* e = Dvar_RegisterEnum("g_enum", kLevels, 2, 0);
  // An enum steps to the next index and wraps, so 2 goes to 0 and then to 1.
  Console("toggle g_enum");
  EXPECT_EQ(e->current.integer, 0);
  Console("toggle g_enum");
  EXPECT_EQ(e->current.integer, 1);

  dvar* s = Dvar_RegisterString("g_string", "x", 0);
  Console("toggle g_string");  // no rule for strings
  EXPECT_STREQ(s->current.string, "x");
}

TEST_F(DvarTest, ToggleThroughListedValues) {
  dvar* s = Dvar_RegisterString("g_list", "b", 0);
  Console("toggle g_list a b c");
  EXPECT_STREQ(s->current.string, "c");
  Console("toggle g_list a b c");
  EXPECT_STREQ(s->current.string, "a");  // last value wraps to the first
  // A current value that is not in the list starts the cycle at the first entry.
  Dvar_SetString(s, "d");
  Console("toggle g_list a b c");
  EXPECT_STREQ(s->current.string, "a");
  Dvar_SetString(s, "B");
  Console("toggle g_list a b c");
  EXPECT_STREQ(s->current.string, "c");  // case-insensitive match
  Console("toggle g_list z");
  EXPECT_STREQ(s->current.string, "z");
  // An enum's candidates may be indices.
  dvar* e = Dvar_RegisterEnum("g_list_enum", kLevels, 0, 0);
  // The current entry "low" is recognised by its index 0, and the next candidate, "2", is taken as
  // an index too.
  Console("toggle g_list_enum 0 2");
  EXPECT_EQ(e->current.integer, 2);
  Console("toggle g_list_enum 0 2");
  EXPECT_EQ(e->current.integer, 0);
  // Unlike set, toggle creates nothing when the name is unknown.
  Console("toggle missing_dvar 1 2");
  EXPECT_EQ(Dvar_FindVar("missing_dvar"), nullptr);
}

TEST_F(DvarTest, SetaMarksSavedOnlyDuringTheStartupFiles) {
  dvar* plain = Dvar_RegisterInt("a_plain", 1, 0, 10, 0);
  dvar* saved = Dvar_RegisterInt("a_saved", 1, 0, 10, DVAR_SAVED);
  Dvar_BeginConfigExec();
  EXPECT_TRUE(Dvar_IsInConfigExec());
  // During the startup files a seta on a registered dvar without DVAR_SAVED is ignored, so the
  // value stays 1 as checked below.
  Console("seta a_plain 5");
  Console("seta a_saved 6");
  Console("seta a_unknown 7");
  Dvar_EndConfigExec();
  EXPECT_EQ(plain->current.integer, 1);
  EXPECT_EQ(plain->flags & DVAR_SAVED, 0u);
  EXPECT_EQ(saved->current.integer, 6);
  EXPECT_EQ(Dvar_FindVar("a_unknown")->flags, DVAR_EXTERNAL | DVAR_SAVED);
  // Outside the startup files the same line does change the value, but the dvar still does not
  // become a saved one.
  Console("seta a_plain 5");
  EXPECT_EQ(plain->current.integer, 5);
  EXPECT_EQ(plain->flags & DVAR_SAVED, 0u);
}

TEST_F(DvarTest, CombinedStringStopsBeforeTheLimit) {
  std::string line = "set c_big";
  for (int32_t i = 0; i < 5; ++i) line += " " + std::string(1000, static_cast<char>('a' + i));
  Cmd_TokenizeString(line.c_str(), 0);
  char buffer[DVAR_COMBINED_STRING_SIZE];
  // Starts at argument 2, past the command and the dvar name. It reads the current tokens, so it
  // must come between the tokenise call and the matching end call.
  Dvar_GetCombinedString(buffer, 2);
  Cmd_EndTokenizedString();
  // Four arguments of 1000 and their blanks fit below 4094; the fifth does not.
  EXPECT_EQ(std::strlen(buffer), 4u * 1000u + 4u);
  EXPECT_EQ(buffer[4003], ' ');
}

TEST_F(DvarTest, ConfigLinesAreSetaInNameOrderWithLatchedValues) {
  // mkdtemp writes the final name over the X characters, so this has to be a writable array and
  // not a pointer to a literal.
  char pattern[] = "/tmp/q7dvar_XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const std::string root = pattern;
  // Both paths are set before the file system starts, so that its files end up in the temporary
  // directory where the test reads them back.
  Dvar_SetCommand("fs_basepath", root.c_str());
  Dvar_SetCommand("fs_homepath", root.c_str());
  FS_Startup("main");
  Dvar_RegisterInt("zeta", 3, 0, 10, DVAR_SAVED);
  Dvar_RegisterString("Alpha", "say \"hi\"\nquit", DVAR_SAVED);
  Dvar_RegisterInt("mid", 1, 0, 10, 0);
  dvar* latched = Dvar_RegisterInt("beta", 1, 0, 10, DVAR_SAVED | DVAR_LATCHED);
  // Leaves the current value at 1 and the 5 pending. The file must hold the 5, or a restart would
  // lose the change the user asked for.
  Console("beta 5");
  EXPECT_EQ(latched->current.integer, 1);
  const int32_t h = FS_FOpenFileWrite("config.cfg", "players2");
  ASSERT_NE(h, 0);
  Dvar_WriteVariables(h);
  FS_FCloseFile(h);
  std::ifstream in(root + "/players2/config.cfg", std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A quote or line break in a value would let the rest run as commands.
  EXPECT_EQ(text, "seta Alpha \"say 'hi' quit\"\nseta beta \"5\"\nseta zeta \"3\"\n");
  FS_Shutdown();
  std::filesystem::remove_all(root);
}

// ===========================================================================
// Typed and by-name access
// ===========================================================================

TEST_F(DvarTest, ByNameSettersCreateExternalStrings) {
  Dvar_SetIntByName("b_int", 42);
  Dvar_SetBoolByName("b_bool", true);
  Dvar_SetFloatByName("b_float", 0.5f);
  Dvar_SetStringByName("b_string", "text");
  EXPECT_STREQ(Dvar_FindVar("b_int")->current.string, "42");
  EXPECT_STREQ(Dvar_FindVar("b_bool")->current.string, "1");
  EXPECT_STREQ(Dvar_FindVar("b_float")->current.string, "0.5");
  EXPECT_STREQ(Dvar_FindVar("b_string")->current.string, "text");
  for (const char* n : {"b_int", "b_bool", "b_float", "b_string"}) EXPECT_EQ(Dvar_FindVar(n)->flags, DVAR_EXTERNAL);
  // The by-name setter left the text "42", which registration converts and clamps to the new
  // maximum of 40.
  EXPECT_EQ(Dvar_RegisterInt("b_int", 0, 0, 40, 0)->current.integer, 40);
  // The dvar has a type by now, so the text is parsed as an int instead of being stored. The call
  // returns the record it changed.
  dvar* r = Dvar_SetFromStringByNameFromSource("b_int", "12", DVAR_SOURCE_CONSOLE);
  EXPECT_EQ(r->current.integer, 12);
}

TEST_F(DvarTest, TypedSettersOnOtherTypesStoreText) {
  dvar* s = Dvar_RegisterString("t_text", "", 0);
  // A typed setter on a string dvar stores the text form of the number instead of failing, and the
  // setters below do the same for the other types.
  Dvar_SetInt(s, -7);
  EXPECT_STREQ(s->current.string, "-7");
  Dvar_SetFloat(s, 1.25f);
  EXPECT_STREQ(s->current.string, "1.25");
  Dvar_SetBool(s, false);
  EXPECT_STREQ(s->current.string, "0");
  Dvar_SetVec3(s, 1, 2, 3);
  EXPECT_STREQ(s->current.string, "1 2 3");
  Dvar_SetColor(s, 1, 0.5f, 0, 1);
  EXPECT_STREQ(s->current.string, "1 0.5 0 1");
  dvar* cv = Dvar_RegisterColorVec3("t_cv", 0, 0, 0, 2, 0);
  // Given as numbers, 2 fits the domain and is kept. Only the text form of this type is cut at 1.
  Dvar_SetVec3(cv, 2, 1, 0);
  EXPECT_FLOAT_EQ(cv->current.vector[0], 2);
  dvar* e = Dvar_RegisterEnum("t_en", kLevels, 1, 0);
  Dvar_SetInt(e, 2);
  EXPECT_EQ(e->current.integer, 2);
  Dvar_SetString(e, "low");
  EXPECT_EQ(e->current.integer, 0);
  Dvar_SetString(e, "nothing");
  EXPECT_EQ(e->current.integer, 1);
  dvar* c = Dvar_RegisterColor("t_col", 0, 0, 0, 0, 0);
  Dvar_SetColor(c, 2, -1, 0.5f, 1);
  EXPECT_EQ(c->current.color[0], 255);
  EXPECT_EQ(c->current.color[1], 0);
  EXPECT_EQ(c->current.color[2], 128);
  float floats[4];
  Dvar_GetColorFloats(c, floats);
  EXPECT_FLOAT_EQ(floats[0], 1.0f);
  // For a string dvar the color is parsed from its text, where a color dvar converts its stored
  // bytes.
  Dvar_SetString(s, "0 1 0 1");
  Dvar_GetColorFloats(s, floats);
  EXPECT_FLOAT_EQ(floats[1], 1.0f);
  const std::string longText(5000, 'q');
  Dvar_SetString(s, longText.c_str());
  EXPECT_EQ(std::strlen(s->current.string), 2047u);
}

TEST_F(DvarTest, ByNameReadersAndDefaults) {
  Dvar_RegisterBool("n_bool", true, 0);
  Dvar_RegisterInt("n_int", 7, 0, 10, 0);
  Dvar_RegisterFloat("n_float", -2.75f, -10, 10, 0);
  Dvar_RegisterString("n_str", "12", 0);
  Dvar_RegisterEnum("n_enum", kLevels, 2, 0);
  EXPECT_TRUE(Dvar_GetBoolByName("n_bool"));
  EXPECT_TRUE(Dvar_GetBoolByName("n_str"));
  EXPECT_FALSE(Dvar_GetBoolByName("n_missing"));
  EXPECT_EQ(Dvar_GetIntByName("n_int"), 7);
  EXPECT_EQ(Dvar_GetIntByName("n_enum"), 2);
  EXPECT_EQ(Dvar_GetIntByName("n_str"), 12);
  EXPECT_EQ(Dvar_GetIntByName("n_missing"), 0);
  // The fraction is cut towards zero: -2.75 gives -2, where rounding down would give -3.
  EXPECT_EQ(Dvar_GetInt64ByName("n_float"), -2);
  EXPECT_EQ(Dvar_GetInt64ByName("n_bool"), 1);
  EXPECT_FLOAT_EQ(Dvar_GetFloatByName("n_float"), -2.75f);
  EXPECT_FLOAT_EQ(Dvar_GetFloatByName("n_str"), 12.0f);
  EXPECT_STREQ(Dvar_GetStringByName("n_enum"), "high");
  // A missing dvar reads as an empty text, never as null, so the result can be used as a string
  // without a check.
  EXPECT_STREQ(Dvar_GetStringByName("n_missing"), "");
  EXPECT_STREQ(Dvar_GetValueStringByName("n_float"), "-2.75");
  EXPECT_STREQ(Dvar_GetValueStringByNameOrDefault("n_missing", "dflt"), "dflt");
  char buffer[4];
  Dvar_GetValueStringByNameBuffer("n_float", buffer, sizeof(buffer));
  // Four bytes hold three characters and the terminator, so "-2.75" is cut to "-2.".
  EXPECT_STREQ(buffer, "-2.");
  // The buffer still holds "-2." here, so the check shows that a missing name empties it and does
  // not leave the old text standing.
  Dvar_GetValueStringByNameBuffer("n_missing", buffer, sizeof(buffer));
  EXPECT_STREQ(buffer, "");
  const dvar* e = Dvar_FindVar("n_enum");
  EXPECT_STREQ(Dvar_EnumCurrentName(e), "high");
  EXPECT_EQ(Dvar_EnumIndexOfName(e, "MEDIUM"), 1);
  EXPECT_EQ(Dvar_EnumIndexOfName(e, "none"), -1);
}

// ===========================================================================
// Save games and dvar text files
// ===========================================================================

struct ByteBuffer {
  std::vector<uint8_t> bytes;
  // Kept apart from the end of bytes, so a buffer can be filled by Write and then read from its
  // start without a rewind.
  size_t readPos = 0;
  static void Write(void* ctx, int32_t count, void* data) {
    auto* b = static_cast<ByteBuffer*>(ctx);
    const auto* p = static_cast<const uint8_t*>(data);
    b->bytes.insert(b->bytes.end(), p, p + count);
  }
  static void Read(void* ctx, int32_t count, void* data) {
    auto* b = static_cast<ByteBuffer*>(ctx);
    // An assert inside a static function ends only this call, not the test. The data is then left
    // unwritten, and the failure is recorded.
    ASSERT_LE(b->readPos + static_cast<size_t>(count), b->bytes.size());
    std::memcpy(data, b->bytes.data() + b->readPos, static_cast<size_t>(count));
    b->readPos += static_cast<size_t>(count);
  }
  void PutInt(int32_t v) { Write(this, 4, &v); }
  // A length and then the characters, without a terminator. This is the layout the stream reader
  // expects for both names and values.
  void PutText(const std::string& s) {
    PutInt(static_cast<int32_t>(s.size()));
    Write(this, static_cast<int32_t>(s.size()), const_cast<char*>(s.data()));
  }
};

TEST_F(DvarTest, SaveGameStreamRoundTrip) {
  // Exactly the longest name a save game may hold, so the round trip covers the limit itself. It
  // is static because the registry keeps the pointer.
  static const std::string longName(SAVE_STRING_MAX_SIZE, 'n');
  dvar* i = Dvar_RegisterInt("sg_int", 1, 0, 100, DVAR_SAVEGAME);
  dvar* e = Dvar_RegisterEnum("sg_enum", kLevels, 0, DVAR_SAVEGAME);
  dvar* v = Dvar_RegisterVec3("sg_vec", 0, 0, 0, -10, 10, DVAR_SAVEGAME);
  dvar* s = Dvar_RegisterString(longName.c_str(), "", DVAR_SAVEGAME | DVAR_READ_ONLY);
  dvar* other = Dvar_RegisterInt("sg_other", 1, 0, 100, 0);
  Dvar_SetInt(i, 42);
  Dvar_SetInt(e, 2);
  Dvar_SetVec3(v, 1, -2, 3);
  Dvar_SetString(s, "saved text");
  Dvar_SetInt(other, 9);
  ByteBuffer buffer;
  Dvar_SaveDvarsToStream(ByteBuffer::Write, &buffer, DVAR_SAVEGAME);
  Dvar_ResetDvars(DVAR_SAVEGAME, DVAR_SOURCE_CODE);
  // This dvar was 9 when the stream was written. Changing it to 3 afterwards shows that a dvar
  // without the save game flag was never in the stream.
  Dvar_SetInt(other, 3);
  EXPECT_EQ(i->current.integer, 1);
  Dvar_LoadFromStream(ByteBuffer::Read, &buffer);
  // The load must stop exactly behind the end marker, or whatever follows the dvars in a real save
  // would be read from the wrong place.
  EXPECT_EQ(buffer.readPos, buffer.bytes.size());
  EXPECT_EQ(i->current.integer, 42);
  EXPECT_EQ(e->current.integer, 2);
  EXPECT_FLOAT_EQ(v->current.vector[1], -2);
  EXPECT_STREQ(s->current.string, "saved text");  // no source rules on load
  EXPECT_EQ(other->current.integer, 3);
}

TEST_F(DvarTest, SaveGameThroughAMemoryFile) {
  dvar* d = Dvar_RegisterInt("sg_memfile", 1, 0, 100, DVAR_SAVEGAME);
  dvar* s = Dvar_RegisterString("sg_memfile_s", "", DVAR_SAVEGAME);
  Dvar_SetInt(d, 77);
  Dvar_SetString(s, "level two");
  std::vector<uint8_t> storage(1 << 16);
  MemFile out{};
  MemFile_InitForWriting(&out, storage.size(), storage.data(), true, false);
  Dvar_SaveDvars(&out, DVAR_SAVEGAME);
  MemFile_StartSegment(&out, -1);
  Dvar_ResetDvars(DVAR_SAVEGAME, DVAR_SOURCE_CODE);
  EXPECT_EQ(d->current.integer, 1);
  MemFile in{};
  // The reader gets the size that was written, not that of the storage, so out.size is read only
  // after the closing segment call above.
  MemFile_InitForReading(&in, out.size, storage.data(), false);
  Dvar_LoadFromSaveGame(&in);
  MemFile_MoveToSegment(&in, -1);
  EXPECT_EQ(d->current.integer, 77);
  EXPECT_STREQ(s->current.string, "level two");
}

TEST_F(DvarTest, SaveGameStreamFormat) {
  Dvar_RegisterInt("sg_one", 5, 0, 10, DVAR_SAVEGAME);
  ByteBuffer buffer;
  Dvar_SaveDvarsToStream(ByteBuffer::Write, &buffer, DVAR_SAVEGAME);
  ByteBuffer expected;
  expected.PutText("sg_one");
  expected.PutText("5");
  // The marker stands where the length of the next name would be. A length is never negative, so
  // -1 can end the list.
  expected.PutInt(-1);
  EXPECT_EQ(buffer.bytes, expected.bytes);
}

TEST_F(DvarTest, SaveGameUnknownNamesBecomeExternalAndLongNamesAreRefused) {
  ByteBuffer buffer;
  buffer.PutText("sg_unknown");
  buffer.PutText("some value");
  buffer.PutInt(-1);
  // Clears what earlier calls raised, so the last check of this part proves that the load itself
  // raised the external flag.
  Dvar_ClearModifiedFlags(~0u);
  Dvar_LoadFromStream(ByteBuffer::Read, &buffer);
  const dvar* d = Dvar_FindVar("sg_unknown");
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->flags, DVAR_EXTERNAL);
  EXPECT_STREQ(d->current.string, "some value");
  EXPECT_NE(Dvar_GetModifiedFlags() & DVAR_EXTERNAL, 0u);

  ByteBuffer bad;
  // One character over the limit. The value is tested with the same excess below, since names and
  // values are checked alike.
  bad.PutText(std::string(SAVE_STRING_MAX_SIZE + 1, 'x'));
  bad.PutText("1");
  bad.PutInt(-1);
  std::string text;
  EXPECT_EQ(ExpectComError([&] { Dvar_LoadFromStream(ByteBuffer::Read, &bad); }, &text), ERR_DROP);
  EXPECT_EQ(text, "SAVE_STRING_MAX_SIZE exceeded in save game");
  ByteBuffer badValue;
  badValue.PutText("sg_x");
  badValue.PutText(std::string(SAVE_STRING_MAX_SIZE + 1, 'v'));
  badValue.PutInt(-1);
  EXPECT_EQ(ExpectComError([&] { Dvar_LoadFromStream(ByteBuffer::Read, &badValue); }), ERR_DROP);
}

TEST_F(DvarTest, DvarTextBufferRoundTrip) {
  Dvar_RegisterFloat("sun_a", 1.5f, 0, 10, 0);
  Dvar_RegisterVec3("sun_b", 1, 2, 3, -10, 10, 0);
  Dvar_RegisterEnum("sun_c", kLevels, 0, 0);
  const char* names[] = {"sun_a", "sun_b", "sun_c"};
  Dvar_SetFloatByName("sun_a", 2.5f);
  Dvar_SetStringByName("sun_c", "high");
  char buffer[256];
  ASSERT_TRUE(Dvar_SaveDvarsToBuffer(names, 3, buffer, sizeof(buffer)));
  EXPECT_STREQ(buffer, "sun_a \"2.5\"\nsun_b \"1 2 3\"\nsun_c \"high\"\n");
  // The first line takes 12 characters and the second 14, so 26 do not fit in 20 and the call
  // reports false.
  char tiny[20];
  EXPECT_FALSE(Dvar_SaveDvarsToBuffer(names, 3, tiny, sizeof(tiny)));
  EXPECT_TRUE(Dvar_SaveDvarsToBuffer(names, 0, tiny, sizeof(tiny)));

  Dvar_SetFloatByName("sun_a", 9);
  EXPECT_TRUE(Dvar_LoadDvarsFromBuffer(names, 3, buffer, "test.sun"));
  EXPECT_FLOAT_EQ(Dvar_GetFloatByName("sun_a"), 2.5f);
  EXPECT_EQ(Dvar_GetIntByName("sun_c"), 2);
  // A missing name leaves its dvar at the default and reports false.
  EXPECT_FALSE(Dvar_LoadDvarsFromBuffer(names, 3, "sun_a 4 extra words\n// sun_b \"7 7 7\"\n", "test.sun"));
  // Only the first word after the name is the value, so the rest of the line is ignored.
  EXPECT_FLOAT_EQ(Dvar_GetFloatByName("sun_a"), 4);
  EXPECT_STREQ(Dvar_GetValueStringByName("sun_b"), "1 2 3");
  // It was "high" before this load, so the 0 shows that listed dvars are put back to their
  // defaults before the text is applied.
  EXPECT_EQ(Dvar_GetIntByName("sun_c"), 0);
}

// ===========================================================================
// Strings other threads may still be reading
// ===========================================================================

TEST_F(DvarTest, ReplacedStringsStayReadableUntilReclaimed) {
  dvar* d = Dvar_RegisterString("m_text", "default", 0);
  Dvar_SetString(d, "first value");
  // Holds the raw pointer as a reader on another thread would. It is valid only until the reclaim
  // below and must not be read after that.
  const char* old = d->current.string;
  Dvar_SetString(d, "second value");
  EXPECT_STREQ(old, "first value");  // a reader that loaded the pointer before the change
  EXPECT_GE(Dvar_RetiredStringCount(), 1);
  // Retiring the same text again does not grow the list.
  for (int32_t n = 0; n < 100; ++n) {
    Dvar_SetString(d, "first value");
    Dvar_SetString(d, "second value");
  }
  // The loop made 200 changes but used only two texts. With "default" there are at most three
  // different ones to retire, so the list is bounded by distinct texts and not by changes.
  EXPECT_LE(Dvar_RetiredStringCount(), 3);
  Dvar_ReclaimRetiredStrings();
  EXPECT_EQ(Dvar_RetiredStringCount(), 0);
  EXPECT_STREQ(d->current.string, "second value");
}

// However long a reader on another thread holds a text it loaded, the text
// stays until the threads are synchronised; no clock releases it.
TEST_F(DvarTest, StalledReaderKeepsItsTextUntilTheThreadsAreSynchronised) {
  dvar* d = Dvar_RegisterString("m_stalled", "default", 0);
  Dvar_SetString(d, "loaded by a slow reader");
  const char* held = Dvar_GetString(d);
  Dvar_SetString(d, "two");
  // Longer than a second, so a release by a timer of up to that length would show up in the checks
  // that follow.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  Dvar_SetString(d, "three");  // later changes do not release it either
  EXPECT_EQ(Dvar_RetiredStringCount(), 2);  // the reset value "default" stays in its slot
  EXPECT_NE(ScrString_Find("loaded by a slow reader"), 0u);
  EXPECT_STREQ(held, "loaded by a slow reader");
  Dvar_ReclaimRetiredStrings();
  EXPECT_EQ(Dvar_RetiredStringCount(), 0);
  // After the reclaim the held pointer may be dangling, so the string table is asked whether the
  // text is gone instead of reading it.
  EXPECT_EQ(ScrString_Find("loaded by a slow reader"), 0u);
  EXPECT_STREQ(Dvar_GetString(d), "three");
}

TEST_F(DvarTest, ReadersOnOtherThreadsNeverSeeFreedText) {
  dvar* d = Dvar_RegisterString("m_race", "start", 0);
  std::atomic<bool> stop{false};
  std::atomic<int64_t> reads{0};
  ShimThreadRunner reader([&] {
    while (!stop.load()) {
      const char* text = Dvar_GetStringByName("m_race");
      // The volatile result keeps the compiler from dropping strlen, whose walk through the text
      // is what the test is about.
      volatile size_t n = std::strlen(text);  // freed memory would trip the sanitizer here
      (void)n;
      ++reads;
    }
  });
  // Keep changing the text until the reader has overlapped many changes.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // Runs until there were 5000 changes and 1000 reads, so that the two threads really overlap. The
  // deadline ends it on a slow machine, which is why the check below asks only for more than 0
  // reads.
  for (int32_t n = 0; (n < 5000 || reads.load() < 1000) && std::chrono::steady_clock::now() < deadline; ++n)
    Dvar_SetString(d, ("value " + std::to_string(n % 20000)).c_str());
  stop.store(true);
  reader.Join();
  EXPECT_GT(reads.load(), 0);
  // Only after the join, as no reader can hold an old text any more at that point.
  Dvar_ReclaimRetiredStrings();
}

TEST_F(DvarTest, ShutdownEmptiesTheRegistry) {
  Dvar_RegisterString("z_a", "text", DVAR_SAVED);
  Dvar_SetCommand("z_ext", "x");
  Dvar_Shutdown();
  EXPECT_FALSE(Dvar_IsInitialized());
  EXPECT_EQ(Dvar_GetCount(), 0);
  // A lookup after shutdown finds nothing and raises no error, so late callers get null.
  EXPECT_EQ(Dvar_FindVar("z_a"), nullptr);
  EXPECT_EQ(Dvar_GetModifiedFlags(), 0u);
  EXPECT_EQ(Dvar_RetiredStringCount(), 0);
  // Starting again shows that the name can be used afresh, now with another type, and leaves
  // TearDown a running registry to end.
  Dvar_Init();
  EXPECT_NE(Dvar_RegisterInt("z_a", 1, 0, 2, 0), nullptr);
}

TEST_F(DvarTest, ResetLocksRepairsAReaderLeftByAnError) {
  // A reader that unwound without giving its count back.
  alignas(dvar_internal::ReaderLock) static unsigned char storage[sizeof(dvar_internal::ReaderLock)];
  // The constructor takes a reader's place and only the destructor would give it back. Building
  // the object in raw storage means no destructor runs, which is the state an error leaves when it
  // jumps past one.
  new (storage) dvar_internal::ReaderLock;  // deliberately never destroyed
  Dvar_ResetLocks();
  // Registration has to wait for all readers to leave, so without the repair above this call would
  // hang on the count left behind.
  EXPECT_NE(Dvar_RegisterInt("l_after", 1, 0, 2, 0), nullptr);
}

}  // namespace
