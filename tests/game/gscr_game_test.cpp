// The builtins over the running game's state as a running script calls
// them, on a level in memory with a small collision map: random numbers
// and the clock, string tables, the precache lists and LoadFX, dvars,
// omnvars, the level's configstrings and key/value pairs, and traces.
// Expected values follow from the rule of each builtin and the map's
// geometry; every test ends with nothing left on the script heap.
#include "game/builtins/gscr_game.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "anim/anim_public.h"
#include "bgame/bg_entity_state.h"
#include "bgame/bg_exposure.h"
#include "bgame/bg_omnvars.h"
#include "builtin_call.h"
#include "collision/cm_contents.h"
#include "collision/cm_public.h"
#include "core/com_assets.h"
#include "core/dvars/dvar.h"
#include "core/memory/hunk.h"
#include "core/stringtable.h"
#include "game/ai/sentient.h"
#include "game/builtins/scr_builtins.h"
#include "game/g_configstrings.h"
#include "game/g_entity.h"
#include "game/g_level.h"
#include "game/g_public.h"
#include "game/g_random.h"
#include "game/g_trace.h"
#include "renderer/r_standin.h"
#include "script/scr_const_strings.h"
#include "script/scr_vm_test.h"
#include "server/sv_game_standin.h"
#include "server/sv_world.h"
#include "support/expect_error.h"
#include "test_level.h"
#include "test_map_builder.h"

namespace {

using A = BuiltinArg;

// Builtin ids as the registration assigns them. An enumerator without a value continues from the
// one before it, so SET_DVAR is 0x34 and GET_TIME is 0x3D; inserting a name into a run shifts the
// rest of that run and makes the tests call other builtins. An explicit value restarts the count
// wherever the ids used here have a gap.
enum : uint32_t {
  PRECACHE_ITEM = 0x1,
  SET_OMNVAR = 0x32, GET_OMNVAR, SET_DVAR,
  SET_DVAR_IF_UNINITIALIZED = 0x36, SET_DVAR_NO_WATCH, SET_DVAR_IF_UNINITIALIZED_B, GET_DVAR, GET_DVAR_INT,
  GET_DVAR_FLOAT, GET_DVAR_VECTOR, GET_TIME, GET_SERVER_TIME, GET_FRAME_RATE_SCALE,
  BULLET_TRACE = 0x69,
  BULLET_TRACE_PASSED = 0x8B, SIGHT_TRACE_PASSED, POINT_TRACE, PLAYER_PHYSICS_TRACE, DROP_TO_GROUND,
  GET_NORTH_YAW = 0x92,
  SET_NORTH_YAW = 0xAD,
  RANDOM_INT = 0xAF, RANDOM_FLOAT, RANDOM_INT_RANGE, RANDOM_FLOAT_RANGE,
  IS_SENTIENT = 0xCE,
  GET_FRAME_NUMBER = 0xFD,
  GET_BOBBING_ANGLES = 0xFF,
  SET_LEVEL_VECTOR_CONFIGSTRING = 0x102,
  PRECACHE_WEAPON = 0x145, PRECACHE_MATERIAL, PRECACHE_STRING, PRECACHE_MENU, PRECACHE_RUMBLE,
  PRECACHE_LEADERBOARDS = 0x14B, LOAD_FX,
  PRECACHE_HEAD_ICON = 0x166,
  TABLE_LOOKUP_BY_ROW = 0x1B8, TABLE_LOOKUP_ISTRING_BY_ROW = 0x1BA, TABLE_EXISTS = 0x1BC,
  SET_MINI_MAP = 0x1CD, SET_LEVEL_MATERIAL_CONFIGSTRING,
  IS_JUMP_ARC_CLEAR = 0x228,
  PLAYER_PHYSICS_TRACE_INFO = 0x238,
  PRECACHE_STATE_ICON = 0x251,
  TABLE_GET_ROW_COUNT = 0x295, TABLE_GET_COLUMN_COUNT,
  // methods
  GET_DAMAGE_EXPOSURE = 0x81D7, GET_SIGHT_EXPOSURE,
  ENTITY_TRACE = 0x83E5, CAPSULE_TRACE_PASSED,
  SET_CLIENT_KEY_VALUE = 0x846F, CLEAR_CLIENT_KEY_VALUES,
};

using namespace builtin_args;
// Shorthand for a localized-string argument, which several builtins treat differently from a plain
// string.
A IS(const char* v) { return A::IString(v); }

// String tables the asset hooks find by name; every other name finds the
// empty default.
struct Table {
  // Owns the cells that table points into. A copied Table would still point at the cells of its
  // source, so build is called on the object in the place where it stays.
  std::vector<StringTableCell> cells;
  StringTable table{};
  // Fills the table row by row from a flat list of texts; nine texts in three columns make three
  // rows. The name and the texts are kept as pointers, so callers pass literals or other strings
  // that outlive the table. With 0 columns the row count is set to 0 without dividing.
  void build(const char* name, int32_t columns, const std::vector<const char*>& texts) {
    cells.clear();
    // A null text is hashed as the empty string. All cells are in place before data() is taken
    // below, because a growing vector may move them.
    for (const char* t : texts) cells.push_back({t, StringTable_HashString(t ? t : ""), {}});
    table = {name, columns, columns ? int32_t(texts.size()) / columns : 0, cells.data()};
  }
};
// A std::map keeps its elements at fixed addresses, so pointers handed out by findTable stay valid
// while other tables are added, until the tear-down clears the map.
std::map<std::string, Table>& tables() {
  static std::map<std::string, Table> t;
  return t;
}
Table& fallbackTable() {
  static Table t;
  return t;
}
// The result is not null: a name without an entry gets the shared fallback, and isDefaultTable
// recognises a missing table by that one address. Existence and lookup therefore agree.
const StringTable* findTable(const char* name) {
  const auto it = tables().find(name);
  return it != tables().end() ? &it->second.table : &fallbackTable().table;
}
bool isDefaultTable(const char* name) { return findTable(name) == &fallbackTable().table; }

// The world: a floor whose top is z 0 over [-1024, 1024]², a wall whose
// near face is x 400 (y -1024..1024, up to z 300), and a stair-flagged
// step whose top is z 16 over [-600, -500] x [-50, 50].
constexpr float WALL_X = 400.0f;
// Surface flag given to the step's material; the entity trace test expects it to come back as the
// "stairs" key.
constexpr uint32_t SURF_STAIRS_FLAG = 0x200;

// Builds a complete small game around the script VM: collision world, asset hooks, entities,
// registered builtins and a level at time 1000. The tests then call builtins by id through
// BuiltinCall and BuiltinCallMethod and check the returned value, the configstrings or the engine
// state. The tear-down undoes all of it before the script heap is checked.
class GameBuiltins : public ScrVmTest {
 protected:
  void SetUp() override {
    ScrVmTest::SetUp();
    Scr_MakeConstStrings();
    // Counted after the constant strings are made, so their memory belongs to the baseline and
    // does not show up as something a test left behind.
    freeUnits_ = MT_GetFreeUnitCount();
    Hunk_Init();
    CM_Shutdown();
    SV_InstallCollisionHooks();
    XModel_InstallCollisionHooks();
    TestMapBuilder& map = newMap();
    map.addFloor(0.0f, -1024.0f, -1024.0f, 1024.0f, 1024.0f);
    // The wall is 40 thick, from x 400 to x 440, so a trace that ends at x 500 or 800 has to cross
    // it completely.
    const float wallMins[3] = {WALL_X, -1024.0f, 0.0f}, wallMaxs[3] = {WALL_X + 40.0f, 1024.0f, 300.0f};
    map.addBox(wallMins, wallMaxs);
    // addMaterial returns the index that addBox takes, so the material has to exist before the
    // step that uses it.
    const uint16_t stairs = map.addMaterial("stairs", SURF_STAIRS_FLAG, CONTENTS_SOLID);
    const float stepMins[3] = {-600.0f, -50.0f, 0.0f}, stepMaxs[3] = {-500.0f, 50.0f, 16.0f};
    map.addBox(stepMins, stepMaxs, CONTENTS_SOLID, stairs);
    map.install();
    CM_ClearWorld();
    // The hooks are copied whole and two entries replaced, which leaves the other asset lookups as
    // they were. The saved copy is put back in the tear-down.
    savedAssets_ = Com_GetAssetHooks();
    ComAssetHooks hooks = savedAssets_;
    hooks.findStringTable = findTable;
    hooks.isStringTableDefault = isDefaultTable;
    Com_SetAssetHooks(hooks);
    // Like the database's default: no columns, so that lookups find nothing.
    fallbackTable().build("default", 0, {});
    // The heading row counts as row 0, so the row starting with "a" is row 1 and the row starting
    // with "b" is row 2.
    tables()["sp/test.csv"].build("sp/test.csv", 3, {"name", "value", "note", "a", "1", "first", "b", "2", "second"});
    G_InitEntities();
    Scr_AllocClassArrays(0);
    // Registration starts from an empty table, so the ids called by the tests are the ones these
    // two calls install.
    Scr_ClearBuiltins();
    GScr_RegisterBuiltinFunctions();
    GScr_RegisterBuiltinMethods();
    // The level clock starts at 1000 ms, a value that the clock and bobbing tests rely on.
    level_ = std::make_unique<TestLevel>(1000);
    GScr_ResetLevelMap();
    // The game's start installs the exposure's trace.
    BG_SetExposureLocationalTrace(G_LocationalTracePassed);
  }
  // Order matters here. The level goes first, the collision map goes before the builders that made
  // it, and everything that holds script strings or objects goes before the heap check.
  void TearDown() override {
    level_.reset();
    BG_SetExposureLocationalTrace(nullptr);
    BG_SetGameOmnvarRow(nullptr);
    tables().clear();
    // Runs after the tables are cleared but while the test hooks are still installed, so it reads
    // the empty fallback and no omnvar definitions carry over into the next test.
    BG_LoadOmnvarDefs();
    Com_SetAssetHooks(savedAssets_);
    // Covers entity numbers 0 to 63. A test that gives script objects to higher numbers has to
    // raise this bound, or those objects stay on the script heap.
    for (uint32_t n = 0; n < 64; ++n) Scr_FreeEntityNum(n, 0);
    Scr_FreeDeadEntities();
    Scr_FreeClassArrays(0);
    G_InitEntities();
    Scr_ClearBuiltins();
    // The installed map still depends on its builder, so collision is shut down before the
    // builders are destroyed.
    CM_Shutdown();
    maps_.clear();
    Hunk_Clear();
    R_StandInReset();
    // Dvar values are canonical strings too.
    Dvar_Shutdown();
    // Has to stay behind every release above, since whatever is still held at this point counts as
    // left over.
    expectNothingLeft();
    ScrVmTest::TearDown();
  }

  // Sets the level flag that the precache builtins and LoadFX test before they register anything.
  static void spawning(bool on) { G_GetLevel()->spawning = on ? 1 : 0; }
  std::string cs(int32_t index) const { return level_->configstring(index); }

  // A map builder that outlives the map it installs (until the tear-down).
  TestMapBuilder& newMap() {
    // The builders are held by pointer, so a returned reference stays valid when the vector grows
    // for another map.
    maps_.push_back(std::make_unique<TestMapBuilder>());
    return *maps_.back();
  }
  // Replaces the collision map by the one build makes on a floor.
  void replaceMap(const std::function<void(TestMapBuilder&)>& build) {
    // The new world has the floor and whatever build adds; the wall and the step are gone. The
    // replaced builder stays in maps_ until the tear-down.
    TestMapBuilder& map = newMap();
    map.addFloor(0.0f, -1024.0f, -1024.0f, 1024.0f, 1024.0f);
    build(map);
    // The old map is taken down before the new one is installed, and the entity world is cleared
    // afterwards so that it starts out fresh for the new map.
    CM_Shutdown();
    map.install();
    CM_ClearWorld();
  }

  std::vector<std::unique_ptr<TestMapBuilder>> maps_;
  std::unique_ptr<TestLevel> level_;
  ComAssetHooks savedAssets_{};
};

// The assertions end this helper but not the test that called it, so a failed call is reported and
// the remaining cases still run. Trace tests pass a wider tolerance because a trace stops slightly
// short of the surface.
void expectVector(const BuiltinResult& r, float x, float y, float z, float tolerance = 1e-3f) {
  ASSERT_FALSE(r.scriptError);
  ASSERT_EQ(r.type, VAR_VECTOR);
  EXPECT_NEAR(r.vector[0], x, tolerance);
  EXPECT_NEAR(r.vector[1], y, tolerance);
  EXPECT_NEAR(r.vector[2], z, tolerance);
}

// The stack the interpreter would drop when an error ends the map inside a
// builtin.
void dropScriptStack() {
  // Each value is copied out and the top moved down before its reference is released, so the stack
  // no longer lists a value that may be freed by the release.
  while (Scr_GetStackDepth() > 0) {
    const ScrValue v = *scrVmPub.top;
    --scrVmPub.top;
    Scr_RemoveRefToValue(v);
  }
  // The interpreter's argument counts would otherwise still describe the interrupted call when the
  // next builtin is called.
  scrVmPub.argCount = 0;
  scrVmPub.pushedCount = 0;
}

// ======== random numbers, clock, frames ========

TEST_F(GameBuiltins, RandomBuiltinsDrawFromTheGamesGeneratorAndARefusalDrawsNothing) {
  // The builtins draw first, then the same seed is set again and the generator is called directly.
  // The second group must keep the order of the first, because each draw depends on the draws
  // before it.
  G_SeedRandom(4321);
  const BuiltinResult i = BuiltinCall(RANDOM_INT, {I(10)});
  const BuiltinResult f = BuiltinCall(RANDOM_FLOAT, {F(2.0f)});
  const BuiltinResult ir = BuiltinCall(RANDOM_INT_RANGE, {I(-5), I(5)});
  const BuiltinResult fr = BuiltinCall(RANDOM_FLOAT_RANGE, {F(10.0f), F(20.0f)});
  G_SeedRandom(4321);
  // RandomInt of 10 is the range from 0 up to but not including 10.
  EXPECT_EQ(i.intValue, G_RandomIntRange(0, 10));
  EXPECT_EQ(f.floatValue, G_RandomFloatRange(0.0f, 2.0f));
  EXPECT_EQ(ir.intValue, G_RandomIntRange(-5, 5));
  EXPECT_EQ(fr.floatValue, G_RandomFloatRange(10.0f, 20.0f));

  // Ranges are half open: 3 to 6 may give 3, 4 or 5. The repeated draws check the bounds, not the
  // distribution.
  for (int n = 0; n < 200; ++n) {
    const int32_t v = BuiltinCall(RANDOM_INT_RANGE, {I(3), I(6)}).intValue;
    EXPECT_TRUE(v >= 3 && v < 6) << v;
    const float g = BuiltinCall(RANDOM_FLOAT_RANGE, {F(-1.0f), F(1.0f)}).floatValue;
    EXPECT_TRUE(g >= -1.0f && g < 1.0f) << g;
  }

  struct Refusal {
    const char* what;
    uint32_t id;
    std::vector<A> args;
  };
  // Empty and reversed ranges and wrong argument counts are script errors. The equal pairs, 5 5
  // and 1 1, are the boundary, because a half-open range between equal ends holds nothing.
  const Refusal refusals[] = {
      {"RandomInt 0", RANDOM_INT, {I(0)}},
      {"RandomInt -3", RANDOM_INT, {I(-3)}},
      {"RandomInt with two arguments", RANDOM_INT, {I(5), I(6)}},
      {"RandomFloat with no argument", RANDOM_FLOAT, {}},
      {"RandomIntRange 5 5", RANDOM_INT_RANGE, {I(5), I(5)}},
      {"RandomIntRange 6 5", RANDOM_INT_RANGE, {I(6), I(5)}},
      {"RandomFloatRange 1 1", RANDOM_FLOAT_RANGE, {F(1), F(1)}},
      {"RandomFloatRange 2 1", RANDOM_FLOAT_RANGE, {F(2), F(1)}},
      {"RandomIntRange of one", RANDOM_INT_RANGE, {I(1)}},
  };
  for (const Refusal& c : refusals) {
    // An unchanged seed shows that the arguments are checked before the generator is touched; a
    // refused call must not alter the numbers that later calls receive.
    const uint32_t seed = G_GetRandomSeed();
    EXPECT_TRUE(BuiltinCall(c.id, c.args).scriptError) << c.what;
    EXPECT_EQ(G_GetRandomSeed(), seed) << c.what << " drew a number";
  }
}

TEST_F(GameBuiltins, TheClockIsTheLevelsAndTheRateScaleTheRenderersFrameRecord) {
  EXPECT_EQ(BuiltinCall(GET_TIME).intValue, 1000);
  // Read as a starting value because the frame number, unlike the time, is compared as a
  // difference.
  const int32_t frames = BuiltinCall(GET_FRAME_NUMBER).intValue;
  level_->runFrames(3);
  EXPECT_EQ(BuiltinCall(GET_TIME).intValue, 1000 + 3 * G_FRAME_MSEC);
  EXPECT_EQ(BuiltinCall(GET_FRAME_NUMBER).intValue, frames + 3);
  EXPECT_EQ(BuiltinCall(GET_FRAME_RATE_SCALE).floatValue, 1.0f);
  R_StandInSetFrameRate(4.0f);
  EXPECT_EQ(BuiltinCall(GET_FRAME_RATE_SCALE).floatValue, 0.25f);
}

TEST_F(GameBuiltins, BobbingAnglesSwayAboutTheBaseAnglesWithTheLevelTime) {
  // At level time 1000 a period of 1 s is one full turn: cos 1, sin 0, so
  // the sway is the amplitude in pitch when the yaw difference is 0, and
  // -1.5 times it in roll when it is 90.
  struct Case {
    const char* what;
    float base[3];
    float yaw, amplitude;
    float result;
    float angles[3];
  };
  // In each row the result is the given yaw plus 1, brought into -180..180: 269 becomes 270 and
  // then -90. The sway direction follows from that result less the base yaw, so yaw -1 gives 0 and
  // sways in pitch, while 89 gives 90 and rolls by -1.5 * 5 = -7.5.
  const Case cases[] = {
      {"no amplitude keeps the base", {10, 30, 0}, 100, 0, 101, {10, 30, 0}},
      {"in line: pitch", {0, 0, 0}, -1, 5, 0, {5, 0, 0}},
      {"across: roll", {0, 0, 0}, 89, 5, 90, {0, 0, -7.5f}},
      {"the result wraps to -180..180", {0, 0, 0}, 269, 0, -90, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    const BuiltinResult r =
        BuiltinCall(GET_BOBBING_ANGLES, {V(c.base[0], c.base[1], c.base[2]), F(c.yaw), F(c.amplitude), F(1), F(18)});
    ASSERT_FALSE(r.scriptError) << c.what;
    EXPECT_NEAR(r.at("result").floatValue, c.result, 1e-3f) << c.what;
    const BuiltinResult& angles = r.at("angles");
    // Comparing the remainder by 360 accepts equal directions written differently, such as 359.99
    // for 0.
    for (int k = 0; k < 3; ++k)
      EXPECT_NEAR(std::remainder(angles.vector[k] - c.angles[k], 360.0f), 0.0f, 2e-2f) << c.what << " " << k;
  }
}

TEST_F(GameBuiltins, IsSentientAsksTheEntitysSentient) {
  GameEntity* plain = level_->spawn("script_origin");
  GameEntity* aware = level_->spawn("script_origin");
  // Static so that it outlives the entity's pointer to it; its contents do not matter here, just
  // that the pointer is set.
  static Sentient sentient;
  aware->sentient = &sentient;
  EXPECT_EQ(BuiltinCall(IS_SENTIENT, {A::Entity(plain->number)}).intValue, 0);
  EXPECT_EQ(BuiltinCall(IS_SENTIENT, {A::Entity(aware->number)}).intValue, 1);
  // An argument that is no entity answers 0 instead of raising a script error.
  EXPECT_EQ(BuiltinCall(IS_SENTIENT, {I(5)}).intValue, 0);
  // Unhooks the test's object before the tear-down works on the entities.
  aware->sentient = nullptr;
}

// ======== string tables ========

TEST_F(GameBuiltins, TableQueries) {
  // A row with a text is compared as text, a row without one as an integer. The type is checked in
  // both cases, which separates a localized cell from a plain string with the same characters.
  struct Case {
    const char* what;
    uint32_t id;
    std::vector<A> args;
    ScrValueType type;
    int32_t intValue;
    const char* text;
  };
  // Lookups outside the table give an empty string, not an error. A missing table behaves like one
  // with no rows, which is why its counts are 0 and its cell (0, 0) is empty.
  const Case cases[] = {
      {"row count", TABLE_GET_ROW_COUNT, {S("sp/test.csv")}, VAR_INTEGER, 3, nullptr},
      {"column count", TABLE_GET_COLUMN_COUNT, {S("sp/test.csv")}, VAR_INTEGER, 3, nullptr},
      {"row count of a missing table", TABLE_GET_ROW_COUNT, {S("sp/none.csv")}, VAR_INTEGER, 0, nullptr},
      {"column count of a missing table", TABLE_GET_COLUMN_COUNT, {S("sp/none.csv")}, VAR_INTEGER, 0, nullptr},
      {"exists", TABLE_EXISTS, {S("sp/test.csv")}, VAR_INTEGER, 1, nullptr},
      {"does not exist", TABLE_EXISTS, {S("sp/none.csv")}, VAR_INTEGER, 0, nullptr},
      {"a cell", TABLE_LOOKUP_BY_ROW, {S("sp/test.csv"), I(2), I(2)}, VAR_STRING, 0, "second"},
      {"a cell with an extra argument", TABLE_LOOKUP_BY_ROW, {S("sp/test.csv"), I(1), I(0), I(9)}, VAR_STRING, 0, "a"},
      {"a row past the end", TABLE_LOOKUP_BY_ROW, {S("sp/test.csv"), I(3), I(0)}, VAR_STRING, 0, ""},
      {"a negative column", TABLE_LOOKUP_BY_ROW, {S("sp/test.csv"), I(0), I(-1)}, VAR_STRING, 0, ""},
      {"a missing table's cell", TABLE_LOOKUP_BY_ROW, {S("sp/none.csv"), I(0), I(0)}, VAR_STRING, 0, ""},
      {"a localized cell", TABLE_LOOKUP_ISTRING_BY_ROW, {S("sp/test.csv"), I(1), I(2)}, VAR_ISTRING, 0, "first"},
  };
  for (const Case& c : cases) {
    const BuiltinResult r = BuiltinCall(c.id, c.args);
    ASSERT_FALSE(r.scriptError) << c.what;
    // Reports a call that left the script stack unbalanced even though its value was right.
    EXPECT_TRUE(r.stackFault.empty()) << c.what << ": " << r.stackFault;
    EXPECT_EQ(r.type, c.type) << c.what;
    if (c.text) {
      EXPECT_EQ(r.text, c.text) << c.what;
    } else {
      EXPECT_EQ(r.intValue, c.intValue) << c.what;
    }
  }
  // Too few arguments is an error, while the table above shows that an extra one is accepted.
  EXPECT_TRUE(BuiltinCall(TABLE_EXISTS).scriptError);
  EXPECT_TRUE(BuiltinCall(TABLE_LOOKUP_BY_ROW, {S("sp/test.csv"), I(0)}).scriptError);
  EXPECT_TRUE(BuiltinCall(TABLE_LOOKUP_ISTRING_BY_ROW, {S("sp/test.csv"), I(0)}).scriptError);
}

// ======== precache lists ========

struct ListCase {
  // first is the configstring index of the list's unused entry, and names is how many names fit
  // after it. For materials that is 127 names at first + 1 to first + 127, in a list of 128
  // entries.
  const char* what;
  uint32_t id;
  int32_t first;
  int32_t names;
};
const ListCase LISTS[] = {
    {"materials", PRECACHE_MATERIAL, CS_MATERIALS, 127},  {"menus", PRECACHE_MENU, CS_MENUS, 31},
    {"rumbles", PRECACHE_RUMBLE, CS_RUMBLES, 31},         {"head icons", PRECACHE_HEAD_ICON, CS_HEAD_ICONS, 14},
    {"state icons", PRECACHE_STATE_ICON, CS_STATE_ICONS, 31},
};

TEST_F(GameBuiltins, PrecacheListsHoldTheirNamesAndTheNextDistinctNameEndsTheLevel) {
  spawning(true);
  for (const ListCase& c : LISTS) {
    SCOPED_TRACE(c.what);
    // Names are stored in lower case, so Name_5 is read back as name_5 from the fifth entry after
    // the first.
    for (int32_t i = 1; i <= c.names; ++i) {
      const std::string name = "Name_" + std::to_string(i);
      ASSERT_FALSE(BuiltinCall(c.id, {S(name.c_str())}).scriptError) << i;
      ASSERT_EQ(cs(c.first + i), "name_" + std::to_string(i));
    }
    EXPECT_EQ(cs(c.first), "") << "the first entry stays empty";
    // The list is full by now, so success shows that a known name is found, ignoring case, without
    // needing a new entry.
    EXPECT_FALSE(BuiltinCall(c.id, {S("NAME_1")}).scriptError) << "a name already listed";
    std::string text;
    // Overflow is no script error: it ends the level with ERR_DROP, leaving the builtin in the
    // middle of its call. The reported maximum counts the empty entry too, so 127 materials give
    // 128.
    EXPECT_EQ(ExpectComError([&] { BuiltinCall(c.id, {S("one_more")}); }, &text), ERR_DROP);
    // The interrupted call never cleaned up its arguments, and the next list in the loop needs an
    // empty stack.
    dropScriptStack();
    EXPECT_EQ(text, "G_FindConfigstringIndex: overflow (" + std::to_string(c.first) + ", max is " +
                        std::to_string(c.names + 1) + "): 'one_more'");
  }
  // The last name went to CS_MATERIALS + 127, so the overflow did not spill into the entry that
  // follows the list.
  EXPECT_EQ(cs(CS_MATERIALS + 128), "") << "nothing past the material list";
}

TEST_F(GameBuiltins, PrecacheBuiltinsRunOnlyWhileTheLevelSpawns) {
  spawning(true);
  // Registered while allowed, so that the later refusal of the same name comes from the spawning
  // flag and not from the name being new. A known material is refused too, unlike a known effect
  // in LoadFX.
  ASSERT_FALSE(BuiltinCall(PRECACHE_MATERIAL, {S("hud_icon")}).scriptError);
  EXPECT_TRUE(BuiltinCall(PRECACHE_MATERIAL, {S("")}).scriptError) << "an empty material name";
  spawning(false);
  struct Case {
    const char* what;
    uint32_t id;
    A arg;
  };
  const Case cases[] = {
      {"material registered before", PRECACHE_MATERIAL, S("hud_icon")},
      {"menu", PRECACHE_MENU, S("m")},
      {"rumble", PRECACHE_RUMBLE, S("r")},
      {"head icon", PRECACHE_HEAD_ICON, S("h")},
      {"state icon", PRECACHE_STATE_ICON, S("s")},
      {"string", PRECACHE_STRING, IS("MENU_X")},
      {"item", PRECACHE_ITEM, S("ak47")},
      {"weapon", PRECACHE_WEAPON, S("ak47")},
      {"leaderboards", PRECACHE_LEADERBOARDS, S("lb_a lb_b")},
  };
  for (const Case& c : cases) EXPECT_TRUE(BuiltinCall(c.id, {c.arg}).scriptError) << c.what;
  // The refusals came before anything was written: the first menu entry and the leaderboard string
  // are still empty.
  EXPECT_EQ(cs(CS_MENUS + 1), "");
  EXPECT_EQ(cs(CS_LEADERBOARDS), "");
}

TEST_F(GameBuiltins, PrecacheStringLeaderboardsAndWeapons) {
  spawning(true);
  ASSERT_FALSE(BuiltinCall(PRECACHE_STRING, {IS("MENU_HELLO")}).scriptError);
  // A localized key is stored without a marker and in lower case, while the plain text in the next
  // call gets a leading \x1f.
  EXPECT_EQ(cs(CS_LOCALIZED_STRINGS + 1), "menu_hello");
  ASSERT_FALSE(BuiltinCall(PRECACHE_STRING, {S("plain")}).scriptError);
  EXPECT_EQ(cs(CS_LOCALIZED_STRINGS + 2), "\x1f" "plain") << "a plain piece of a message text";
  ASSERT_FALSE(BuiltinCall(PRECACHE_STRING, {S("")}).scriptError);
  EXPECT_EQ(cs(CS_LOCALIZED_STRINGS + 3), "") << "an empty text registers nothing";
  // A key with a space in it is not a valid localized reference.
  EXPECT_TRUE(BuiltinCall(PRECACHE_STRING, {IS("BAD KEY")}).scriptError);
  // The marker brings these 1023 characters to 1024 before any terminator, one more than is
  // accepted.
  const std::string tooLong(1023, 'x');
  EXPECT_TRUE(BuiltinCall(PRECACHE_STRING, {S(tooLong.c_str())}).scriptError) << "1023 characters and the marker";

  ASSERT_FALSE(BuiltinCall(PRECACHE_LEADERBOARDS, {S("lb_one lb_two")}).scriptError);
  // The leaderboard names share one configstring, so the whole text is stored as given.
  EXPECT_EQ(cs(CS_LEADERBOARDS), "lb_one lb_two");

  EXPECT_FALSE(BuiltinCall(PRECACHE_ITEM, {S("no_such_weapon")}).scriptError) << "PrecacheItem does not check";
  EXPECT_TRUE(BuiltinCall(PRECACHE_WEAPON, {S("no_such_weapon")}).scriptError);
}

// ======== effects ========

TEST_F(GameBuiltins, LoadFXPrefixesItsNamesAndAddsNewOnesOnlyWhileSpawning) {
  spawning(true);
  struct Case {
    const char* name;
    int32_t index;
    const char* stored;
  };
  // The prefix is added before the name is looked up. "smoke/puff" and "fx/smoke/puff" therefore
  // share index 1, and so does "smoke/PUFF", since the lookup ignores case. "FX/Upper" is not seen
  // as prefixed and becomes "fx/FX/Upper", stored in lower case.
  const Case cases[] = {
      {"smoke/puff", 1, "fx/smoke/puff"},
      {"vfx/sparks", 2, "vfx/sparks"},
      {"fx/fire", 3, "fx/fire"},
      {"FX/Upper", 4, "fx/fx/upper"},  // the prefix test is case-sensitive
      {"fx/smoke/puff", 1, "fx/smoke/puff"},
      {"smoke/PUFF", 1, "fx/smoke/puff"},
  };
  for (const Case& c : cases) {
    const BuiltinResult r = BuiltinCall(LOAD_FX, {S(c.name)});
    ASSERT_FALSE(r.scriptError) << c.name;
    EXPECT_EQ(r.intValue, c.index) << c.name;
    EXPECT_EQ(cs(CS_EFFECTS + c.index), c.stored) << c.name;
  }
  // The prefixed name must fit the buffer whole.
  const std::string fits(GSCR_FX_NAME_SIZE - 4, 'a'), tooLong(GSCR_FX_NAME_SIZE - 3, 'b');
  // The prefix takes 3 characters and the terminator 1, so SIZE - 4 characters fill the buffer
  // exactly and SIZE - 3 are one too many.
  EXPECT_EQ(BuiltinCall(LOAD_FX, {S(fits.c_str())}).intValue, 5);
  EXPECT_EQ(cs(CS_EFFECTS + 5), "fx/" + fits);
  EXPECT_TRUE(BuiltinCall(LOAD_FX, {S(tooLong.c_str())}).scriptError);
  EXPECT_EQ(cs(CS_EFFECTS + 6), "") << "nothing registered for the refused name";
  // A name that begins with vfx/ gets no prefix and may use the whole buffer less its terminator:
  // 4 + (SIZE - 5) = SIZE - 1 characters.
  const std::string longVfx = "vfx/" + std::string(GSCR_FX_NAME_SIZE - 5, 'c');
  EXPECT_EQ(BuiltinCall(LOAD_FX, {S(longVfx.c_str())}).intValue, 6) << "an unprefixed name of 255 characters";

  spawning(false);
  // Once the level has spawned LoadFX still answers for known effects and refuses new ones, so a
  // script may look an effect up again at any time.
  EXPECT_EQ(BuiltinCall(LOAD_FX, {S("smoke/puff")}).intValue, 1) << "registered while spawning";
  EXPECT_TRUE(BuiltinCall(LOAD_FX, {S("smoke/new")}).scriptError);
  EXPECT_EQ(cs(CS_EFFECTS + 7), "");
}

// ======== dvars ========

TEST_F(GameBuiltins, SetDvarCreatesAndChangesScriptDvarsButNoEngineDvar) {
  // Registered without DVAR_EXTERNAL, which is what makes it an engine dvar to these builtins.
  dvar* engine = Dvar_RegisterInt("g_engineSetting", 7, 0, 100, 0);
  EXPECT_TRUE(BuiltinCall(SET_DVAR, {S("g_engineSetting"), S("9")}).scriptError);
  EXPECT_EQ(engine->current.integer, 7);
  EXPECT_TRUE(BuiltinCall(SET_DVAR_NO_WATCH, {S("g_engineSetting"), S("9")}).scriptError);
  EXPECT_TRUE(BuiltinCall(SET_DVAR_IF_UNINITIALIZED, {S("g_engineSetting"), S("9")}).scriptError == false)
      << "an engine dvar that has a value is left alone without a refusal";

  ASSERT_FALSE(BuiltinCall(SET_DVAR, {S("scr_new"), S("hello")}).scriptError);
  const dvar* created = Dvar_FindVar("scr_new");
  ASSERT_NE(created, nullptr);
  // A dvar created by a script gets the external flag, and that is what lets the second SetDvar
  // below change it.
  EXPECT_TRUE(created->flags & DVAR_EXTERNAL);
  EXPECT_STREQ(Dvar_GetString(created), "hello");
  // The integer is converted to text, since the dvar already holds a string.
  ASSERT_FALSE(BuiltinCall(SET_DVAR, {S("scr_new"), I(42)}).scriptError);
  EXPECT_STREQ(Dvar_GetStringByName("scr_new"), "42");

  struct Case {
    const char* what;
    std::vector<A> args;
    std::string stored;
  };
  const std::string longValue(1500, 'v');
  // Several value arguments are joined as one message text: a plain piece is introduced by \x1f
  // and a localized piece that follows it by \x1e, while the leading key has no marker. Overlong
  // values are cut at 1023 characters without an error.
  const Case cases[] = {
      {"quotes become apostrophes", {S("scr_q"), S("say \"hi\"")}, "say 'hi'"},
      {"a value keeps 1023 characters", {S("scr_long"), S(longValue.c_str())}, std::string(1023, 'v')},
      {"localized parts are joined", {S("scr_join"), IS("KEY_A"), S("text"), IS("KEY_B")},
       "KEY_A\x1ftext\x1eKEY_B"},
  };
  for (const Case& c : cases) {
    ASSERT_FALSE(BuiltinCall(SET_DVAR, c.args).scriptError) << c.what;
    EXPECT_EQ(Dvar_GetStringByName(c.args[0].text.c_str()), c.stored) << c.what;
  }
  EXPECT_TRUE(BuiltinCall(SET_DVAR, {S("bad name"), S("1")}).scriptError);
  // The name is checked before the dvar is created, so a refused name leaves nothing behind.
  EXPECT_EQ(Dvar_FindVar("bad name"), nullptr);
  EXPECT_TRUE(BuiltinCall(SET_DVAR, {S("scr_one")}).scriptError) << "no value";
  EXPECT_TRUE(BuiltinCall(SET_DVAR, {S("scr_bad"), IS("BAD KEY")}).scriptError);
}

TEST_F(GameBuiltins, OnlyWatchedDvarsAreAnnouncedAndOnlyBySetDvar) {
  // This dvar carries an extra flag bit that scr_plain, created by the builtin itself, does not
  // have.
  Dvar_RegisterString("scr_watched", "", DVAR_EXTERNAL | 0x20000);
  ASSERT_FALSE(BuiltinCall(SET_DVAR, {S("scr_watched"), S("1")}).scriptError);
  ASSERT_FALSE(BuiltinCall(SET_DVAR_NO_WATCH, {S("scr_watched"), S("2")}).scriptError);
  ASSERT_FALSE(BuiltinCall(SET_DVAR, {S("scr_plain"), S("3")}).scriptError);
  const std::vector<ServerCommandRecord> sent = level_->commands();
  // Three sets produce one command. The no-watch variant changes the same dvar silently, as the
  // value 2 at the end shows.
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].clientNum, -1);
  EXPECT_EQ(sent[0].text, "setwatcheddvar \"scr_watched\"");
  EXPECT_STREQ(Dvar_GetStringByName("scr_watched"), "2");
}

TEST_F(GameBuiltins, SetDvarIfUninitializedSetsOnlyAnEmptyOrMissingDvar) {
  // "0" is a value like any other, so the dvar counts as initialized; an empty text does not.
  Dvar_RegisterString("scr_zero", "0", DVAR_EXTERNAL);
  Dvar_RegisterString("scr_empty", "", DVAR_EXTERNAL);
  Dvar_RegisterString("g_emptyEngine", "", 0);
  // Two ids, one behaviour: both variants must leave the value alone.
  for (uint32_t id : {SET_DVAR_IF_UNINITIALIZED, SET_DVAR_IF_UNINITIALIZED_B}) {
    EXPECT_FALSE(BuiltinCall(id, {S("scr_zero"), S("5")}).scriptError);
    EXPECT_STREQ(Dvar_GetStringByName("scr_zero"), "0");
  }
  // The quotes are stored as they are, in contrast to SetDvar, which turns them into apostrophes.
  EXPECT_FALSE(BuiltinCall(SET_DVAR_IF_UNINITIALIZED, {S("scr_empty"), S("\"q\"")}).scriptError);
  EXPECT_STREQ(Dvar_GetStringByName("scr_empty"), "\"q\"") << "no quote replacement here";
  EXPECT_FALSE(BuiltinCall(SET_DVAR_IF_UNINITIALIZED, {S("scr_missing"), S("6")}).scriptError);
  EXPECT_STREQ(Dvar_GetStringByName("scr_missing"), "6");
  // An empty engine dvar would have to be written, so it is refused. An engine dvar that has a
  // value needs no write and raises no error.
  EXPECT_TRUE(BuiltinCall(SET_DVAR_IF_UNINITIALIZED, {S("g_emptyEngine"), S("6")}).scriptError);
  // Exactly two arguments are accepted; pieces of a longer message are not joined here.
  EXPECT_TRUE(BuiltinCall(SET_DVAR_IF_UNINITIALIZED, {S("scr_x"), S("1"), S("2")}).scriptError);
  EXPECT_TRUE(BuiltinCall(SET_DVAR_IF_UNINITIALIZED, {S("scr_x")}).scriptError);
}

TEST_F(GameBuiltins, DvarGetters) {
  // Numbers with trailing letters and vectors with and without parentheses check how far each
  // getter reads into a text.
  Dvar_RegisterString("scr_num", "12abc", DVAR_EXTERNAL);
  Dvar_RegisterString("scr_float", "2.5x", DVAR_EXTERNAL);
  Dvar_RegisterString("scr_paren", "(1, 2, 3)", DVAR_EXTERNAL);
  Dvar_RegisterString("scr_plainvec", "4 5 6", DVAR_EXTERNAL);
  Dvar_RegisterString("scr_short", "1 2", DVAR_EXTERNAL);
  Dvar_RegisterInt("g_count", 17, 0, 100, 0);
  struct Case {
    const char* what;
    uint32_t id;
    std::vector<A> args;
    ScrValueType type;
    float number;  // integers and floats
    const char* text;
  };
  // The integer and float getters read the leading number and ignore the rest: "12abc" gives 12
  // and "2.5x" gives 2.5. "(1, 2, 3)" starts with no digit and gives 0. A default is passed as
  // text and converted in the same way.
  const Case cases[] = {
      {"text", GET_DVAR, {S("scr_num")}, VAR_STRING, 0, "12abc"},
      {"an engine dvar's value text", GET_DVAR, {S("g_count")}, VAR_STRING, 0, "17"},
      {"missing: the default", GET_DVAR, {S("scr_none"), S("dflt")}, VAR_STRING, 0, "dflt"},
      {"missing without a default", GET_DVAR, {S("scr_none")}, VAR_STRING, 0, ""},
      {"leading digits", GET_DVAR_INT, {S("scr_num")}, VAR_INTEGER, 12, nullptr},
      {"no number", GET_DVAR_INT, {S("scr_paren")}, VAR_INTEGER, 0, nullptr},
      {"integer default", GET_DVAR_INT, {S("scr_none"), S("-4")}, VAR_INTEGER, -4, nullptr},
      {"leading float", GET_DVAR_FLOAT, {S("scr_float")}, VAR_FLOAT, 2.5f, nullptr},
      {"float default", GET_DVAR_FLOAT, {S("scr_none"), S("0.25")}, VAR_FLOAT, 0.25f, nullptr},
  };
  for (const Case& c : cases) {
    const BuiltinResult r = BuiltinCall(c.id, c.args);
    ASSERT_FALSE(r.scriptError) << c.what;
    EXPECT_EQ(r.type, c.type) << c.what;
    if (c.type == VAR_STRING) {
      EXPECT_EQ(r.text, c.text) << c.what;
    } else if (c.type == VAR_INTEGER) {
      EXPECT_EQ(r.intValue, int32_t(c.number)) << c.what;
    } else {
      EXPECT_EQ(r.floatValue, c.number) << c.what;
    }
  }
  expectVector(BuiltinCall(GET_DVAR_VECTOR, {S("scr_paren")}), 1, 2, 3);
  expectVector(BuiltinCall(GET_DVAR_VECTOR, {S("scr_plainvec")}), 4, 5, 6);
  // A missing dvar without a default reads as the zero vector, not as an error.
  expectVector(BuiltinCall(GET_DVAR_VECTOR, {S("scr_none")}), 0, 0, 0);
  expectVector(BuiltinCall(GET_DVAR_VECTOR, {S("scr_none"), S("(7, 8, 9)")}), 7, 8, 9);
  // A text that exists but does not hold three numbers is an error, unlike the integer getter,
  // which falls back to 0.
  EXPECT_TRUE(BuiltinCall(GET_DVAR_VECTOR, {S("scr_short")}).scriptError);
  EXPECT_TRUE(BuiltinCall(GET_DVAR_VECTOR, {S("scr_num")}).scriptError);
  // The getters take a name and at most one default, so both no arguments and three are refused.
  for (uint32_t id : {GET_DVAR, GET_DVAR_INT, GET_DVAR_FLOAT, GET_DVAR_VECTOR}) {
    EXPECT_TRUE(BuiltinCall(id).scriptError) << id;
    EXPECT_TRUE(BuiltinCall(id, {S("a"), S("b"), S("c")}).scriptError) << id;
  }
}

TEST_F(GameBuiltins, InCooperativePlayScriptsReadOnlyTheSharedDvars) {
  dvar* coop = Dvar_RegisterBool("coop", false, 0);
  Dvar_RegisterString("scr_local", "mine", DVAR_EXTERNAL);
  // The extra 0x4 flag is the one difference between the two dvars apart from their text, and it
  // decides which one stays readable.
  Dvar_RegisterString("scr_shared", "ours", DVAR_EXTERNAL | 0x4);
  Dvar_SetBool(coop, true);
  // A dvar that may not be read looks like a missing one: the script gets its default and no
  // error.
  EXPECT_EQ(BuiltinCall(GET_DVAR, {S("scr_local"), S("dflt")}).text, "dflt");
  EXPECT_EQ(BuiltinCall(GET_DVAR, {S("scr_shared"), S("dflt")}).text, "ours");
  // The flag is consulted at each read, so the same dvar is readable again as soon as cooperative
  // play is off.
  Dvar_SetBool(coop, false);
  EXPECT_EQ(BuiltinCall(GET_DVAR, {S("scr_local"), S("dflt")}).text, "mine");
}

// ======== omnvars ========

class OmnvarBuiltins : public GameBuiltins {
 protected:
  // Adds five omnvars, covering a boolean, a float, a ranged and an unranged integer and a time,
  // on top of the game set up by the base class.
  void SetUp() override {
    GameBuiltins::SetUp();
    // name, notify, every set, -, -, type, default, min, max
    tables()[OMNVAR_TABLE_NAME].build(OMNVAR_TABLE_NAME, 9,
                                      {"ui_flag", "1", "0", "", "", "b", "1", "", "",       //
                                       "ui_scale", "0", "0", "", "", "f", "0.5", "", "",    //
                                       "ui_count", "0", "0", "", "", "i", "3", "-2", "10",  //
                                       "ui_free", "0", "0", "", "", "i", "-7", "", "",      //
                                       "ui_when", "0", "0", "", "", "t", "0", "", ""});
    // The definitions are read through the asset hook, so the base class must have installed the
    // hook and the table must be in place.
    BG_LoadOmnvarDefs();
    ASSERT_EQ(BG_GetOmnvarCount(), 5);
    // The row receives its defaults before it becomes the game's row, so the builtins find
    // initialized slots. The row belongs to the fixture; the base tear-down detaches it.
    BG_CopyOmnvarDefaults(row_);
    BG_SetGameOmnvarRow(row_);
    BG_SetOmnvarTimeSource(G_GetTime);
  }
  // Removes the time source while the level is still there. The base tear-down then drops the row
  // and the definitions.
  void TearDown() override {
    BG_SetOmnvarTimeSource(nullptr);
    GameBuiltins::TearDown();
  }
  // Looks the slot up anew at each call, so a test sees the current value and change stamp of the
  // game's row.
  OmnvarSlot* slot(const char* name) { return BG_GetGameOmnvarSlot(BG_FindOmnvarIndex(name)); }
  OmnvarSlot row_[OMNVAR_MAX_COUNT]{};
};

TEST_F(OmnvarBuiltins, ValuesByTypeWithinTheirLimits) {
  struct Read {
    const char* name;
    ScrValueType type;
    float value;
  };
  const Read defaults[] = {{"ui_flag", VAR_INTEGER, 1}, {"ui_scale", VAR_FLOAT, 0.5f}, {"ui_count", VAR_INTEGER, 3},
                           {"ui_free", VAR_INTEGER, -7}, {"ui_when", VAR_INTEGER, 0}};
  for (const Read& d : defaults) {
    const BuiltinResult r = BuiltinCall(GET_OMNVAR, {S(d.name)});
    ASSERT_FALSE(r.scriptError) << d.name;
    EXPECT_EQ(r.type, d.type) << d.name;
    EXPECT_EQ(d.type == VAR_FLOAT ? r.floatValue : float(r.intValue), d.value) << d.name;
  }

  struct Write {
    const char* what;
    const char* name;
    A value;
    bool refused;
    float readBack;
  };
  // The rows run in order and build on each other: a refused write is expected to read back what
  // the last accepted one left, as with -2 after both out-of-range integers.
  const Write writes[] = {
      {"bool from a non-zero integer", "ui_flag", I(5), false, 1},
      {"bool from zero", "ui_flag", I(0), false, 0},
      {"float", "ui_scale", F(2.25f), false, 2.25f},
      {"integer at its maximum", "ui_count", I(10), false, 10},
      {"integer at its minimum", "ui_count", I(-2), false, -2},
      {"integer above its maximum", "ui_count", I(11), true, -2},
      {"integer below its minimum", "ui_count", I(-3), true, -2},
      {"unranged integer", "ui_free", I(-123456), false, -123456},
      {"time", "ui_when", I(2500), false, 2500},
      {"negative time", "ui_when", I(-1), true, 2500},
  };
  for (const Write& w : writes) {
    const uint32_t before = slot(w.name)->changeStamp;
    // Moves the clock on, so that the stamp of an accepted write differs from the one before. A
    // refused write must leave the old stamp, or the unchanged value would look new.
    level_->runFrames(1);
    EXPECT_EQ(BuiltinCall(SET_OMNVAR, {S(w.name), w.value}).scriptError, w.refused) << w.what;
    EXPECT_EQ(slot(w.name)->changeStamp, w.refused ? before : uint32_t(G_GetTime())) << w.what;
    const BuiltinResult r = BuiltinCall(GET_OMNVAR, {S(w.name)});
    EXPECT_EQ(r.type == VAR_FLOAT ? r.floatValue : float(r.intValue), w.readBack) << w.what;
  }
  // The slot is unsigned. With a minimum of -2 the last accepted value -2 is stored as 0, and 10
  // would be stored as 12.
  EXPECT_EQ(slot("ui_count")->value, 0u) << "stored as the offset from the minimum";
  EXPECT_TRUE(BuiltinCall(GET_OMNVAR, {S("ui_none")}).scriptError);
  EXPECT_TRUE(BuiltinCall(SET_OMNVAR, {S("ui_none"), I(1)}).scriptError);
  BG_SetGameOmnvarRow(nullptr);
  EXPECT_TRUE(BuiltinCall(GET_OMNVAR, {S("ui_flag")}).scriptError) << "no game row";
}

// ======== level configstrings ========

TEST_F(GameBuiltins, NorthYawAndTheMiniMap) {
  EXPECT_FALSE(BuiltinCall(SET_NORTH_YAW, {F(90)}).scriptError);
  EXPECT_EQ(cs(CS_NORTH_YAW), "90");
  EXPECT_EQ(BuiltinCall(GET_NORTH_YAW).floatValue, 90.0f);
  float c = 0, s = 0;
  GScr_GetNorthDirection(&c, &s);
  // The two results are the cosine and sine of the yaw, 0 and 1 for 90 degrees.
  EXPECT_NEAR(c, 0.0f, 1e-6f);
  EXPECT_NEAR(s, 1.0f, 1e-6f);

  // North along +y: the upper left corner has the smaller x and the larger y.
  struct Case {
    const char* what;
    float x1, y1, x2, y2;
    bool refused;
    float width, height;
  };
  // With north along +y the width is the difference in x, 300 - -100 = 400, and the height the
  // difference in y, 200 - -50 = 250. Swapping a single axis is enough for a refusal.
  const Case cases[] = {
      {"corners in order", -100, 200, 300, -50, false, 400, 250},
      {"corners swapped", 300, -50, -100, 200, true, 0, 0},
      {"one axis swapped", 300, 200, -100, -50, true, 0, 0},
  };
  for (const Case& k : cases) {
    // Cleared for each row, so an empty string after a refusal proves that nothing was written
    // instead of showing an earlier row's map.
    G_SetConfigstring(CS_MINIMAP, "");
    const BuiltinResult r = BuiltinCall(SET_MINI_MAP, {S("compass_map"), F(k.x1), F(k.y1), F(k.x2), F(k.y2)});
    EXPECT_EQ(r.scriptError, k.refused) << k.what;
    if (k.refused) {
      EXPECT_EQ(cs(CS_MINIMAP), "") << k.what;
      continue;
    }
    // std::to_string writes six decimals, matching the form in which the corners are stored, such
    // as -100.000000.
    const std::string corners = std::to_string(k.x1) + " " + std::to_string(k.y1) + " " + std::to_string(k.x2) + " " +
                                std::to_string(k.y2);
    EXPECT_EQ(cs(CS_MINIMAP), "\"compass_map\" " + corners) << k.what;
    EXPECT_NEAR(GScr_GetMiniMap().width, k.width, 1e-3f) << k.what;
    EXPECT_NEAR(GScr_GetMiniMap().height, k.height, 1e-3f) << k.what;
    EXPECT_EQ(GScr_GetMiniMap().upperLeft[0], k.x1) << k.what;
  }
  // Four arguments leave out the last corner coordinate.
  EXPECT_TRUE(BuiltinCall(SET_MINI_MAP, {S("m"), F(0), F(0), F(1)}).scriptError);

  EXPECT_FALSE(BuiltinCall(SET_LEVEL_MATERIAL_CONFIGSTRING, {S("thermal_body")}).scriptError);
  EXPECT_EQ(cs(CS_LEVEL_MATERIAL), "thermal_body");
  EXPECT_FALSE(BuiltinCall(SET_LEVEL_VECTOR_CONFIGSTRING, {V(1, 2.5f, -3)}).scriptError);
  // The vector's parts are written in short form without trailing zeros, unlike the mini-map
  // corners.
  EXPECT_EQ(cs(CS_LEVEL_VECTOR), "1 2.5 -3");

  // The north direction is kept outside the level's configstrings and needs its own reset, back to
  // yaw 0 with cosine 1 and sine 0. The fixture calls it too, so one test's yaw does not reach the
  // next.
  GScr_ResetLevelMap();
  GScr_GetNorthDirection(&c, &s);
  EXPECT_EQ(c, 1.0f);
  EXPECT_EQ(s, 0.0f);
}

TEST_F(GameBuiltins, KeyValuePairs) {
  GameEntity* player = level_->addPlayer(0);
  const A self = A::Entity(player->number);
  // Key and value of a pair sit at the same offset in two separate configstring ranges; 32 pairs
  // fill both.
  for (int32_t i = 0; i < 32; ++i) {
    const std::string key = "k" + std::to_string(i), value = "v" + std::to_string(i);
    ASSERT_FALSE(BuiltinCallMethod(SET_CLIENT_KEY_VALUE, self, {S(key.c_str()), S(value.c_str())}).scriptError) << i;
    EXPECT_EQ(cs(CS_CLIENT_KEYS + i), key);
    EXPECT_EQ(cs(CS_CLIENT_VALUES + i), value);
  }
  // With no pair free, success shows that an identical pair is recognised and needs no second
  // entry.
  EXPECT_FALSE(BuiltinCallMethod(SET_CLIENT_KEY_VALUE, self, {S("k5"), S("v5")}).scriptError) << "a pair held";
  EXPECT_TRUE(BuiltinCallMethod(SET_CLIENT_KEY_VALUE, self, {S("k32"), S("v32")}).scriptError) << "a 33rd pair";
  // A pair is matched on key and value together, so a new value for a held key counts as a new
  // pair and does not overwrite the old one.
  EXPECT_TRUE(BuiltinCallMethod(SET_CLIENT_KEY_VALUE, self, {S("k5"), S("other")}).scriptError)
      << "a held key with a new value needs a free pair";
  EXPECT_TRUE(BuiltinCallMethod(CLEAR_CLIENT_KEY_VALUES, self, {I(1)}).scriptError);
  ASSERT_FALSE(BuiltinCallMethod(CLEAR_CLIENT_KEY_VALUES, self).scriptError);
  for (int32_t i = 0; i < 32; ++i) {
    EXPECT_EQ(cs(CS_CLIENT_KEYS + i), "");
    EXPECT_EQ(cs(CS_CLIENT_VALUES + i), "");
  }
  // Occupies the first value but leaves its key empty. Pair 0 is then skipped, which shows that
  // the value decides whether a pair is free.
  G_SetConfigstring(CS_CLIENT_VALUES + 0, "taken");
  ASSERT_FALSE(BuiltinCallMethod(SET_CLIENT_KEY_VALUE, self, {S("a"), S("b")}).scriptError);
  EXPECT_EQ(cs(CS_CLIENT_KEYS + 1), "a") << "the first pair whose value is empty";
  // A pair stored with an empty value would look free to the next search, so an empty value is
  // refused.
  EXPECT_TRUE(BuiltinCallMethod(SET_CLIENT_KEY_VALUE, self, {S("a"), S("")}).scriptError);
  EXPECT_TRUE(BuiltinCallMethod(SET_CLIENT_KEY_VALUE, self, {S("a")}).scriptError);
  GameEntity* thing = level_->spawn("script_origin");
  // The key/value methods need a player; an ordinary script entity is an error for both.
  EXPECT_TRUE(BuiltinCallMethod(SET_CLIENT_KEY_VALUE, A::Entity(thing->number), {S("c"), S("d")}).scriptError);
  EXPECT_TRUE(BuiltinCallMethod(CLEAR_CLIENT_KEY_VALUES, A::Entity(thing->number)).scriptError);
  // Pair 1 holds the accepted call, so the next pair would show a write by one of the refused
  // calls.
  EXPECT_EQ(cs(CS_CLIENT_KEYS + 2), "");
}

// ======== traces ========

TEST_F(GameBuiltins, BulletTraceThroughOpenSpaceAndOntoTheFloor) {
  const BuiltinResult open = BuiltinCall(BULLET_TRACE, {V(0, 0, 100), V(0, 300, 140), I(0)});
  ASSERT_FALSE(open.scriptError);
  // A trace that meets nothing has fraction 1, ends at its end point and gives its own direction
  // as the normal: (0, 300, 40) divided by its length of about 302.7.
  EXPECT_EQ(open.at("fraction").floatValue, 1.0f);
  expectVector(open.at("position"), 0, 300, 140);
  // Reading a key that the result does not have gives an entry with scriptError set, so these
  // lines check that the key is absent, not that the trace failed.
  EXPECT_TRUE(open.at("entity").scriptError) << "no entity key";
  EXPECT_TRUE(open.at("glass").scriptError) << "no glass key";
  const float n = std::sqrt(300.0f * 300.0f + 40.0f * 40.0f);
  expectVector(open.at("normal"), 0, 300 / n, 40 / n, 1e-5f);
  EXPECT_EQ(open.at("surfacetype").text, "none");

  const BuiltinResult floor = BuiltinCall(BULLET_TRACE, {V(10, 20, 100), V(10, 20, -100), I(0)});
  // The line runs from z 100 to z -100 and meets the floor halfway, so the fraction is 100 / 200.
  EXPECT_NEAR(floor.at("fraction").floatValue, 0.5f, 1e-3f);
  expectVector(floor.at("position"), 10, 20, 0, 0.2f);
  expectVector(floor.at("normal"), 0, 0, 1);
  EXPECT_EQ(floor.at("surfacetype").text, "default");
  EXPECT_TRUE(floor.at("entity").scriptError) << "the world is no entity";

  // This line starts above the step and has to stop on its top at z 16 before it reaches the
  // floor.
  const BuiltinResult stairs = BuiltinCall(BULLET_TRACE, {V(-550, 0, 100), V(-550, 0, -100), I(0)});
  EXPECT_NEAR(stairs.at("position").vector[2], 16.0f, 0.2f);
}

TEST_F(GameBuiltins, BulletTraceMasksDecideWhatTheLineMeets) {
  // The crate stands on the +x side and the player on the -x side, so each trace from the middle
  // can meet just one of them.
  const float crateAt[3] = {200, 0, 50}, crateHalf[3] = {16, 16, 16};
  GameEntity* crate = level_->spawnSolid(crateAt, crateHalf);
  const float bodyAt[3] = {-200, 0, 0};
  GameEntity* player = level_->addPlayer(0, bodyAt);
  struct Case {
    const char* what;
    std::vector<A> args;
    int32_t entity;  // -1 none
  };
  // The third argument decides whether characters are met, and the optional fourth names an entity
  // to ignore. A plain number is not taken as an entity even if it equals the crate's, so the
  // crate is still hit.
  const Case cases[] = {
      {"a solid entity", {V(0, 0, 50), V(300, 0, 50), I(0)}, crate->number},
      {"the entity ignored", {V(0, 0, 50), V(300, 0, 50), I(0), A::Entity(crate->number)}, -1},
      {"a player's body without characters", {V(0, 0, 30), V(-300, 0, 30), I(0)}, -1},
      {"a player's body with characters", {V(0, 0, 30), V(-300, 0, 30), I(1)}, player->number},
      {"the player ignored", {V(0, 0, 30), V(-300, 0, 30), I(1), A::Entity(player->number)}, -1},
      {"a number is no ignore entity", {V(0, 0, 50), V(300, 0, 50), I(0), I(crate->number)}, crate->number},
  };
  for (const Case& c : cases) {
    const BuiltinResult r = BuiltinCall(BULLET_TRACE, c.args);
    ASSERT_FALSE(r.scriptError) << c.what;
    if (c.entity < 0) {
      EXPECT_EQ(r.at("fraction").floatValue, 1.0f) << c.what;
      EXPECT_TRUE(r.at("entity").scriptError) << c.what;
    } else {
      EXPECT_LT(r.at("fraction").floatValue, 1.0f) << c.what;
      EXPECT_EQ(r.at("entity").objectType, VAR_ENTITY) << c.what;
      EXPECT_EQ(r.at("entity").entnum, uint32_t(c.entity)) << c.what;
    }
    // The yes-or-no builtin gets the same arguments and must agree: 1 exactly where the full trace
    // reports no entity.
    std::vector<A> passedArgs(c.args.begin(), c.args.end());
    EXPECT_EQ(BuiltinCall(BULLET_TRACE_PASSED, passedArgs).intValue, c.entity < 0 ? 1 : 0) << c.what;
  }
}

TEST_F(GameBuiltins, SightTracePassedNeedsAClearLineAndEnoughEffectsVisibility) {
  struct Case {
    const char* what;
    float end[3];
    float fxVisibility;
    int32_t passed;
  };
  // The visibility limit includes 0.2 itself: 0.2 passes and 0.19 does not. A solid obstacle
  // blocks the line even at full visibility.
  const Case cases[] = {
      {"clear", {300, 0, 50}, 1.0f, 1},
      {"clear in thin smoke", {300, 0, 50}, 0.2f, 1},
      {"clear in thick smoke", {300, 0, 50}, 0.19f, 0},
      {"through the wall", {500, 0, 50}, 1.0f, 0},
      {"into the floor", {0, 0, -50}, 1.0f, 0},
  };
  for (const Case& c : cases) {
    SV_StandInSetFxVisibility(c.fxVisibility);
    EXPECT_EQ(BuiltinCall(SIGHT_TRACE_PASSED, {V(0, 0, 50), V(c.end[0], c.end[1], c.end[2]), I(0)}).intValue,
              c.passed)
        << c.what;
  }
}

TEST_F(GameBuiltins, PointAndPlayerSizedSweepsStopWhereTheirShapesMeetTheWorld) {
  struct Case {
    const char* what;
    uint32_t id;
    float start[3], end[3];
    float stop[3];
  };
  // A point stops at the surface itself. The player's box reaches 15 to each side and stops at x
  // 385. Its origin is at its feet, so both kinds of trace end at z 0 on the floor.
  const Case cases[] = {
      {"point down", POINT_TRACE, {0, 0, 100}, {0, 0, -100}, {0, 0, 0}},
      {"point into the wall", POINT_TRACE, {0, 0, 100}, {800, 0, 100}, {WALL_X, 0, 100}},
      {"player down", PLAYER_PHYSICS_TRACE, {0, 0, 100}, {0, 0, -100}, {0, 0, 0}},
      {"player into the wall", PLAYER_PHYSICS_TRACE, {0, 0, 100}, {800, 0, 100}, {WALL_X - 15, 0, 100}},
      {"player through open space", PLAYER_PHYSICS_TRACE, {0, 0, 100}, {0, 300, 100}, {0, 300, 100}},
  };
  for (const Case& c : cases)
    expectVector(BuiltinCall(c.id, {V(c.start[0], c.start[1], c.start[2]), V(c.end[0], c.end[1], c.end[2])}),
                 c.stop[0], c.stop[1], c.stop[2], 0.3f);

  const BuiltinResult info = BuiltinCall(PLAYER_PHYSICS_TRACE_INFO, {V(0, 0, 100), V(800, 0, 100)});
  ASSERT_FALSE(info.scriptError);
  // The box travels 385 of 800 units before it touches the wall, a fraction of 0.48125.
  EXPECT_NEAR(info.at("fraction").floatValue, (WALL_X - 15) / 800.0f, 1e-3f);
  expectVector(info.at("normal"), -1, 0, 0);
  EXPECT_EQ(info.at("surfacetype").text, "default");
}

TEST_F(GameBuiltins, DropToGroundStartsAboveTheOriginByTheLargerOf64AndTheRadius) {
  // A ceiling whose underside is z 340: a cube of radius 100 starting 100
  // above an origin at z 50 spans z 150..350 and starts in it; started 64
  // above it spans 114..314 and drops.
  replaceMap([](TestMapBuilder& map) {
    const float ceilingMins[3] = {-100, 300, 340}, ceilingMaxs[3] = {100, 500, 380};
    map.addBox(ceilingMins, ceilingMaxs);
  });
  struct Case {
    const char* what;
    std::vector<A> args;
    float stop[3];
  };
  // The arguments are the origin, the radius, how far below the origin to drop and how far above
  // it to start. Radius 10 at z 270 starts at 334 and spans 334..354, inside the ceiling, so the
  // origin comes back unchanged; started 10 up it spans 280..300 and falls to the floor. In the
  // last row the drop of 100 counts from the origin at 500, not from the start 64 above it, and
  // ends at 400.
  const Case cases[] = {
      {"radius 100 in the open", {V(0, 0, 50), F(100)}, {0, 0, 0}},
      {"radius 100 under the ceiling starts in it", {V(0, 400, 50), F(100)}, {0, 400, 50}},
      {"radius 100 under the ceiling started 64 up", {V(0, 400, 50), F(100), F(1000), F(64)}, {0, 400, 0}},
      {"radius 10 starts 64 up, in the ceiling", {V(0, 400, 270), F(10)}, {0, 400, 270}},
      {"radius 10 started 10 up", {V(0, 400, 270), F(10), F(1000), F(10)}, {0, 400, 0}},
      {"a short drop stops in the air", {V(0, 0, 500), F(10), F(100)}, {0, 0, 400}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    expectVector(BuiltinCall(DROP_TO_GROUND, c.args), c.stop[0], c.stop[1], c.stop[2], 0.3f);
  }
}

TEST_F(GameBuiltins, EntityTraceAndCapsuleTracePassed) {
  GameEntity* ent = level_->spawn("script_model");
  // The box is given as midpoint and half size, so it spans z 0 to 20 with its bottom at the
  // entity's origin.
  ent->box = bounds{{0, 0, 10}, {10, 10, 10}};
  const A self = A::Entity(ent->number);
  // Its own box: stops with its bottom on the floor.
  expectVector(BuiltinCallMethod(ENTITY_TRACE, self, {V(0, 0, 100), V(0, 0, -100)}), 0, 0, 0, 0.3f);
  // A radius without a height keeps the entity's box.
  expectVector(BuiltinCallMethod(ENTITY_TRACE, self, {V(0, 0, 100), V(800, 0, 100), F(50)}), WALL_X - 10, 0, 100,
               0.3f);
  // A capsule of radius 30: stops 30 short of the wall.
  expectVector(BuiltinCallMethod(ENTITY_TRACE, self, {V(0, 0, 100), V(800, 0, 100), F(30), F(60)}), WALL_X - 30, 0,
               100, 0.3f);
  // The fifth argument asks for the reduced mask and the sixth for a detailed result instead of
  // the end position. The "stairs" key exists just when the surface has the stair flag, so on the
  // plain floor reading it is an error.
  const BuiltinResult onStairs =
      BuiltinCallMethod(ENTITY_TRACE, self, {V(-550, 0, 100), V(-550, 0, -100), F(5), F(10), I(1), I(1)});
  ASSERT_FALSE(onStairs.scriptError);
  EXPECT_EQ(onStairs.at("stairs").intValue, 1);
  const BuiltinResult onFloor =
      BuiltinCallMethod(ENTITY_TRACE, self, {V(0, 0, 100), V(0, 0, -100), F(5), F(10), I(1), I(1)});
  EXPECT_TRUE(onFloor.at("stairs").scriptError);
  EXPECT_NEAR(onFloor.at("fraction").floatValue, 0.5f, 1e-3f);
  EXPECT_TRUE(BuiltinCallMethod(ENTITY_TRACE, self, {V(0, 0, 100), V(0, 0, -100), F(5), F(10), I(1), I(0), I(1)})
                  .scriptError)
      << "an actor's mask on an entity without an actor";

  // The mask reduction: with it a player's body is passed, without it met.
  const float bodyAt[3] = {200, 0, 0};
  // Added after the wall and floor traces above, whose path along y 0 would otherwise have a body
  // standing in it.
  level_->addPlayer(0, bodyAt);
  EXPECT_NEAR(BuiltinCallMethod(ENTITY_TRACE, self, {V(0, 0, 20), V(300, 0, 20)}).vector[0], 300, 0.3f);
  // Zero radius and height keep the entity's own box, and the fifth argument 0 turns the reduction
  // off. With 10 for the box and 15 for the body the stop is near x 175; the two checks allow 155
  // to 185.
  const float stopped = BuiltinCallMethod(ENTITY_TRACE, self, {V(0, 0, 20), V(300, 0, 20), I(0), I(0), I(0)}).vector[0];
  EXPECT_LT(stopped, 200.0f - 15.0f);
  EXPECT_GT(stopped, 200.0f - 15.0f - 30.0f);

  // The path at y 100 stays clear of the player at y 0, so the result depends on the world alone:
  // free up to x 300, blocked by the wall on the way to 800.
  EXPECT_EQ(BuiltinCallMethod(CAPSULE_TRACE_PASSED, self, {V(0, 100, 50), V(300, 100, 50), F(15), F(70)}).intValue, 1);
  EXPECT_EQ(BuiltinCallMethod(CAPSULE_TRACE_PASSED, self, {V(0, 100, 50), V(800, 100, 50), F(15), F(70)}).intValue, 0);
  EXPECT_EQ(BuiltinCallMethod(CAPSULE_TRACE_PASSED, self, {V(0, 0, 5), V(300, 0, 5), F(15), F(70)}).intValue, 1)
      << "the player mask passes bodies";
  // The same path through the player, but with the sixth argument 0 the body is no longer passed.
  EXPECT_EQ(BuiltinCallMethod(CAPSULE_TRACE_PASSED, self, {V(0, 0, 5), V(300, 0, 5), F(15), F(70), I(0)}).intValue, 0);
}

TEST_F(GameBuiltins, ExposureOfAnEntityToAPoint) {
  // Centred at z 36 with a half height of 36, the box stands exactly on the floor.
  const float at[3] = {200, 0, 36}, half[3] = {15, 15, 36};
  GameEntity* target = level_->spawnSolid(at, half);
  const A self = A::Entity(target->number);
  // Seen from the side the box is 30 wide and 72 high: sampled at its
  // centre, its top and its foot (narrower than 32, so not across), and the
  // foot lies on the floor: 2 of the 5 points are clear.
  const float open = BuiltinCallMethod(GET_DAMAGE_EXPOSURE, self, {V(200, -300, 36)}).floatValue;
  EXPECT_FLOAT_EQ(open, 2.0f / BG_EXPOSURE_POINTS);
  // Nothing but the world lies between the viewpoint and the target, so both exposures must agree.
  EXPECT_EQ(BuiltinCallMethod(GET_SIGHT_EXPOSURE, self, {V(200, -300, 36)}).floatValue, open);
  EXPECT_EQ(BuiltinCallMethod(GET_DAMAGE_EXPOSURE, self, {V(800, 0, 36)}).floatValue, 0.0f) << "behind the wall";
  // A crate between blocks what it covers (damage exposure; sight exposure
  // looks through solid entities).
  const float crateAt[3] = {200, -100, 36}, crateHalf[3] = {60, 10, 60};
  GameEntity* crate = level_->spawnSolid(crateAt, crateHalf);
  EXPECT_EQ(BuiltinCallMethod(GET_DAMAGE_EXPOSURE, self, {V(200, -300, 36)}).floatValue, 0.0f);
  // Naming the crate as the ignored entity restores the open value, which shows that the crate
  // alone caused the 0.
  EXPECT_EQ(BuiltinCallMethod(GET_DAMAGE_EXPOSURE, self, {V(200, -300, 36), A::Entity(crate->number)}).floatValue,
            open)
      << "the crate ignored";
}

TEST_F(GameBuiltins, IsJumpArcClear) {
  struct Case {
    const char* what;
    float wallHeight;  // a wall across x 0; 0 for none
    float gravity;
    int32_t clear;
  };
  // The arc spans 400 units over a wall in its middle, clearing a height of 40 but not one of 200.
  // With zero gravity the answer is a plain 0, not a script error.
  const Case cases[] = {
      {"open ground", 0, 800, 1},
      {"a low wall under the arc", 40, 800, 1},
      {"a wall higher than the arc", 200, 800, 0},
      {"no gravity gives no arc", 0, 0, 0},
  };
  for (const Case& c : cases) {
    // Each row gets its own world, so a wall of one row does not remain for the next. A height of
    // 0 leaves bare floor.
    replaceMap([&](TestMapBuilder& map) {
      if (c.wallHeight <= 0) return;
      const float mins[3] = {-10, -1024, 0}, maxs[3] = {10, 1024, c.wallHeight};
      map.addBox(mins, maxs);
    });
    EXPECT_EQ(BuiltinCall(IS_JUMP_ARC_CLEAR,
                          {V(-200, 0, 1), V(1, 0, 0), V(200, 0, 1), V(-1, 0, 0), F(c.gravity), F(1)})
                  .intValue,
              c.clear)
        << c.what;
  }
  // The sixth argument is required; a call that ends with the gravity is refused.
  EXPECT_TRUE(BuiltinCall(IS_JUMP_ARC_CLEAR, {V(0, 0, 1), V(1, 0, 0), V(200, 0, 1), V(-1, 0, 0), F(800)}).scriptError);
}

}  // namespace
