// The builtin tables and their registration into the script VM: each table's
// shape (rows, id range, flag rows, rows on the shared empty body), the slots
// the registration fills, a second link, the ids still unbuilt, and calls
// through the VM (empty slots, the empty body, a method's self checks and
// GetEntity).
#include "game/builtins/scr_builtins.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "builtin_call.h"
#include "core/print.h"
#include "game/builtins/scr_builtin_routines.h"
#include "game/builtins/scr_builtin_tables.h"
#include "game/g_entity.h"
#include "script/scr_vm_test.h"

namespace {

// What each table must be, and how many rows the id list still lacks for it
// (negative: rows it lists that belong to another table). Listing a table's
// missing rows brings its last number towards 0.
struct TableShape {
  ScrBuiltinTableIndex table;
  const char* name;
  bool methods;
  // The count the table must come to once stillToList has been added to the rows it lists today,
  // not today's count itself.
  uint32_t rows;
  // Both ends are inclusive. While stillToList is not 0 they only bound the ids; once it is 0 the
  // table must also hold a row at each end.
  uint32_t firstId, lastId;
  // The exact set of ids whose flag is 1, in any order. It is independent of emptyBodyIds: 0x10 is
  // flagged without the empty body, 0x100 has the empty body without the flag.
  std::vector<uint32_t> flagIds;
  std::vector<uint32_t> emptyBodyIds;
  // A surplus in one table can be the shortage of another: player_methods_2 lacks 42 rows and
  // player_methods lists 42 too many, so the two cancel in the totals.
  int32_t stillToList;
};

// Both ends belong to the result: span(0x12, 0x17) gives six ids. A first above last gives an
// empty list.
std::vector<uint32_t> span(uint32_t first, uint32_t last) {
  std::vector<uint32_t> v;
  for (uint32_t id = first; id <= last; ++id) v.push_back(id);
  return v;
}

// Appends the parts in the order given, without sorting them or dropping repeats. That is enough
// here because the lists are turned into sets before they are compared.
std::vector<uint32_t> join(std::initializer_list<std::vector<uint32_t>> parts) {
  std::vector<uint32_t> v;
  for (const auto& p : parts) v.insert(v.end(), p.begin(), p.end());
  return v;
}

// The list is built on the first call and the same one is returned from then on, so references
// into it stay valid. The parameterized test uses its parameter as an index into this list, and
// each entry names its own table through the table field.
const std::vector<TableShape>& shapes() {
  static const std::vector<TableShape> s = {
      {SCR_TABLE_MAIN_FUNCTIONS, "main_functions", false, 345, 0x001, 0x2CF,
       join({{0x3, 0xF, 0x10, 0x11}, span(0x12, 0x17), {0x1A, 0x2D, 0x2E, 0x37, 0x38, 0x40}, span(0x1C7, 0x1CC),
             {0x229, 0x274, 0x275, 0x2A2}}),
       join({{0x3, 0xF}, span(0x12, 0x17), {0x100, 0x101}, span(0x1C7, 0x1CC), {0x229, 0x22F}, span(0x249, 0x24B),
             span(0x262, 0x267), span(0x26B, 0x26E), {0x274}, span(0x276, 0x278),
             {0x27F, 0x292, 0x29E, 0x29F, 0x2AC, 0x2AD, 0x2CF}}),
       -2},
      {SCR_TABLE_THREAT_BIAS_FUNCTIONS, "threat_bias_functions", false, 7, 0x103, 0x109, {}, {}, 0},
      {SCR_TABLE_OBJECTIVE_FUNCTIONS, "objective_functions", false, 16, 0x0BD, 0x1DE, {}, {}, 14},
      {SCR_TABLE_SP_FUNCTIONS, "sp_functions", false, 185, 0x004, 0x2D2, {0x2A, 0x2B, 0xC6, 0xC7, 0xD0, 0xD1, 0xD2},
       {0x2A, 0x2B, 0xC6, 0xC7, 0x196, 0x216, 0x269, 0x26A}, 38},
      {SCR_TABLE_MAIN_METHODS, "main_methods", true, 327, 0x8000, 0x853A, {},
       join({{0x8025, 0x80E1, 0x8154, 0x83DB}, span(0x8420, 0x8423),
             {0x844B, 0x844C, 0x84B4, 0x84B9, 0x84BA, 0x84BE, 0x84EF, 0x84FF, 0x8503, 0x8530}}),
       -5},
      {SCR_TABLE_ACTOR_METHODS, "actor_methods", true, 130, 0x815D, 0x84E6, {}, {}, 0},
      {SCR_TABLE_THREAT_BIAS_METHODS, "threat_bias_methods", true, 13, 0x8139, 0x84DF, {}, {}, 0},
      {SCR_TABLE_ANIM_METHODS, "anim_methods", true, 36, 0x810D, 0x852B, {0x8151}, {}, 0},
      {SCR_TABLE_PLAYER_METHODS_2, "player_methods_2", true, 44, 0x80EC, 0x8499, {}, {}, 42},
      {SCR_TABLE_PLAYER_METHODS, "player_methods", true, 206, 0x80C3, 0x852E, {0x82AC, 0x82AD},
       {0x82AC, 0x82AD, 0x83C6, 0x8443, 0x847D, 0x847E}, -42},
      {SCR_TABLE_MOVER_METHODS, "mover_methods", true, 40, 0x8276, 0x852A, {}, {}, 38},
      {SCR_TABLE_VEHICLE_METHODS, "vehicle_methods", true, 105, 0x80C5, 0x851E, {}, {}, 0},
      {SCR_TABLE_HUD_ELEM_METHODS, "hud_elem_methods", true, 36, 0x8082, 0x8534, {0x83E7}, {0x80CB, 0x83E7}, 32},
      {SCR_TABLE_SP_METHODS, "sp_methods", true, 103, 0x8001, 0x8512, {0x8039, 0x8098},
       {0x8026, 0x8071, 0x8072, 0x8073}, 5},
  };
  return s;
}

// The ids whose rows still point at GScr_NotBuilt.
const std::vector<uint32_t> NOT_BUILT = {
#include "scr_builtins_not_built.inc"
};

// Ids no table can hold: above the last id of every function table, and
// above the last id of every method table.
constexpr uint32_t UNLISTED_FUNCTION = 0x2D6;
// The highest lastId values in shapes() are 0x2D2 for functions and 0x853A for methods, so both
// ids lie above them. They must still have a slot in the VM's tables, because tests below register
// routines there and call them. Raise them if a table grows past them.
constexpr uint32_t UNLISTED_METHOD = 0x8548;

// Functions and methods have separate not-built routines, and either one counts here. Whether a
// row uses the one of its own kind is checked in RowsIdsFlagsAndEmptyBodies.
bool isNotBuilt(ScrBuiltin routine) { return routine == GScr_NotBuilt || routine == GScr_NotBuiltMethod; }

// The parameter is an index into shapes(), so each table is a test case of its own and a failure
// in one does not hide the others.
class BuiltinTableTest : public ::testing::TestWithParam<size_t> {};

TEST_P(BuiltinTableTest, RowsIdsFlagsAndEmptyBodies) {
  const TableShape& shape = shapes()[GetParam()];
  const ScrBuiltinTable& table = SCR_BUILTIN_TABLES[shape.table];
  SCOPED_TRACE(shape.name);
  EXPECT_STREQ(table.name, shape.name);
  EXPECT_EQ(table.methods, shape.methods);
  // The sum is signed because stillToList can be negative: main_functions must list 347 rows, and
  // 347 - 2 gives the 345 of its shape.
  EXPECT_EQ(int32_t(table.rows.size()) + shape.stillToList, int32_t(shape.rows)) << "rows listed + still to list";
  // names runs parallel to rows, so a row added to a table needs its name added as well.
  ASSERT_EQ(table.names.size(), table.rows.size());

  std::set<uint32_t> flagged, empty;
  // The start values lie outside the ids in use (the highest is 0x853A), so the first row replaces
  // both.
  uint32_t lowest = 0xFFFF, highest = 0;
  for (const ScrBuiltinDef& def : table.rows) {
    const uint32_t id = Scr_BuiltinDefId(def);
    EXPECT_GE(id, shape.firstId) << std::hex << id;
    EXPECT_LE(id, shape.lastId) << std::hex << id;
    EXPECT_EQ(def.idWord >> 32, 0u) << "bits 32-63 are zero";
    lowest = std::min(lowest, id);
    highest = std::max(highest, id);
    const int32_t flag = Scr_BuiltinDefFlag(def);
    EXPECT_TRUE(flag == 0 || flag == 1) << std::hex << id;
    if (flag == 1) flagged.insert(id);
    if (def.routine == GScr_EmptyBody) empty.insert(id);
    EXPECT_NE(def.routine, nullptr);
    // A function row must not use the method routine nor a method row the function one, since the
    // warning they print tells the two kinds apart.
    EXPECT_TRUE(def.routine != (shape.methods ? GScr_NotBuilt : GScr_NotBuiltMethod))
        << "a row of the other kind's not-built routine: " << std::hex << id;
  }
  // An unfinished table may still lack its first or last id, so the ends are demanded only when
  // nothing is left to list or to move.
  if (shape.stillToList == 0) {
    EXPECT_EQ(lowest, shape.firstId);
    EXPECT_EQ(highest, shape.lastId);
  }
  // Comparing whole sets catches a missing id as well as an extra one. A set would hide an id
  // listed twice; the insert check in the next test finds that.
  EXPECT_EQ(flagged, std::set<uint32_t>(shape.flagIds.begin(), shape.flagIds.end()));
  EXPECT_EQ(empty, std::set<uint32_t>(shape.emptyBodyIds.begin(), shape.emptyBodyIds.end()));
}

// The range excludes its end, giving indexes 0 to SCR_BUILTIN_TABLE_COUNT - 1. The table name
// becomes the test's suffix, so it must be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(AllTables, BuiltinTableTest, ::testing::Range<size_t>(0, SCR_BUILTIN_TABLE_COUNT),
                         [](const auto& info) { return std::string(shapes()[info.param].name); });

TEST(BuiltinTables, NoIdStandsInTwoTablesAndTheTotalsHold) {
  ASSERT_EQ(shapes().size(), size_t(SCR_BUILTIN_TABLE_COUNT));
  // One set serves both kinds, because function ids stay below 0x8000 and method ids start there.
  // It also catches an id repeated within a single table.
  std::set<uint32_t> ids;
  int32_t functions = 0, methods = 0, flagRows = 0;
  for (const TableShape& shape : shapes()) {
    const ScrBuiltinTable& table = SCR_BUILTIN_TABLES[shape.table];
    (shape.methods ? methods : functions) += int32_t(table.rows.size()) + shape.stillToList;
    // Counted from the shapes rather than the rows; the parameterized test is what ties flagIds to
    // the real flags.
    flagRows += int32_t(shape.flagIds.size());
    for (const ScrBuiltinDef& def : table.rows)
      EXPECT_TRUE(ids.insert(Scr_BuiltinDefId(def)).second) << std::hex << Scr_BuiltinDefId(def);
  }
  // 345 + 7 + 16 + 185, the rows of the four function tables when complete.
  EXPECT_EQ(functions, 553);
  EXPECT_EQ(methods, 1040);
  // 26 in main_functions, 7 in sp_functions, 1 in anim_methods, 2 in player_methods, 1 in
  // hud_elem_methods and 2 in sp_methods.
  EXPECT_EQ(flagRows, 39);
}

TEST(BuiltinTables, TheNotBuiltListMatchesTheTables) {
  std::set<uint32_t> onNotBuilt;
  for (const ScrBuiltinTable& table : SCR_BUILTIN_TABLES)
    for (const ScrBuiltinDef& def : table.rows)
      if (isNotBuilt(def.routine)) onNotBuilt.insert(Scr_BuiltinDefId(def));
  // The match is exact both ways: giving a row its routine means taking its id out of the list,
  // and a new row without a routine means adding it.
  EXPECT_EQ(onNotBuilt, std::set<uint32_t>(NOT_BUILT.begin(), NOT_BUILT.end()));
  EXPECT_EQ(onNotBuilt.size(), NOT_BUILT.size()) << "an id listed twice";
  // The transient-zone builtins are wired with their routines.
  for (uint32_t id = 0x218; id <= 0x21F; ++id) EXPECT_FALSE(onNotBuilt.count(id)) << std::hex << id;
}

// ======== through the script VM ========

class BuiltinRegistrationTest : public ScrVmTest {
 protected:
  // The base class sets up the VM first, and link() comes last, when the print sink, the entities
  // and the class arrays are in place. The list of printed lines outlives a test, so it is emptied
  // here.
  void SetUp() override {
    ScrVmTest::SetUp();
    Com_SetPrintSink([](int32_t, const char* text) { printed().push_back(text); });
    printed().clear();
    G_InitEntities();
    for (uint32_t c = 0; c < SCR_CLASS_COUNT; ++c) Scr_AllocClassArrays(c);
    link();
  }
  // Releases in dependency order: script entities, then the dead ones, then the class arrays that
  // were allocated per class. expectNothingLeft() has to follow all of these and precede the base
  // TearDown, or it would count what is merely not released yet.
  void TearDown() override {
    Com_SetPrintSink(nullptr);
    for (uint32_t c = 0; c < SCR_CLASS_COUNT; ++c) {
      // 5 and 7 are the numbers the tests below use as self. A test that uses a further number
      // must add it here to have it released.
      for (uint32_t n : {0u, 5u, 7u}) Scr_FreeEntityNum(n, c);
    }
    Scr_FreeDeadEntities();
    for (uint32_t c = 0; c < SCR_CLASS_COUNT; ++c) Scr_FreeClassArrays(c);
    G_InitEntities();
    Scr_ClearBuiltins();
    expectNothingLeft();
    ScrVmTest::TearDown();
  }

  // What a script link does with the builtin tables.
  static void link() {
    // Registration writes only the slots that have a row, so without the clear a routine in an
    // unlisted slot would survive into the next link.
    Scr_ClearBuiltins();
    GScr_RegisterBuiltinFunctions();
    GScr_RegisterBuiltinMethods();
  }

  static std::vector<std::string>& printed() {
    static std::vector<std::string> p;
    return p;
  }
  // Counts printed lines that contain the text, case-sensitively, so callers must spell ids as the
  // warning does: 0x00dc, not 0xDC.
  static size_t warningsNaming(const char* text) {
    return size_t(std::count_if(printed().begin(), printed().end(),
                                [&](const std::string& line) { return line.find(text) != std::string::npos; }));
  }
};

TEST_F(BuiltinRegistrationTest, EveryRowLandsInItsSlotAndOnlyThere) {
  EXPECT_EQ(scrVmPub.functions[0], Scr_GetBuiltinFunction(1));
  EXPECT_NE(scrVmPub.functions[0], nullptr) << "function id 1 lands in slot 0";
  // Takes the table's first row to be the one of id 1, so the order of the rows matters here.
  EXPECT_EQ(scrVmPub.functions[0], SCR_BUILTIN_TABLES[SCR_TABLE_MAIN_FUNCTIONS].rows[0].routine);
  EXPECT_NE(scrVmPub.methods[0], nullptr) << "method id 0x8000 lands in slot 0";
  EXPECT_EQ(Scr_BuiltinDefId(SCR_BUILTIN_TABLES[SCR_TABLE_MAIN_METHODS].rows[0]), 0x8000u);

  // All slots start as null, so an id without a row is expected to be empty, and a stray routine
  // in its slot fails the comparison below.
  std::vector<ScrBuiltin> functions(SCR_BUILTIN_FUNCTION_COUNT, nullptr), methods(SCR_BUILTIN_METHOD_COUNT, nullptr);
  for (const ScrBuiltinTable& table : SCR_BUILTIN_TABLES)
    for (const ScrBuiltinDef& def : table.rows) {
      // Function ids count from 1 and method ids from SCR_BUILTIN_METHOD_BASE: function 0x3 goes
      // to slot 2, method 0x8025 to slot 0x25.
      const uint32_t id = Scr_BuiltinDefId(def);
      if (table.methods)
        methods[id - SCR_BUILTIN_METHOD_BASE] = def.routine;
      else
        functions[id - 1] = def.routine;
    }
  for (uint32_t i = 0; i < SCR_BUILTIN_FUNCTION_COUNT; ++i)
    EXPECT_EQ(scrVmPub.functions[i], functions[i]) << "function id 0x" << std::hex << i + 1;
  for (uint32_t i = 0; i < SCR_BUILTIN_METHOD_COUNT; ++i)
    EXPECT_EQ(scrVmPub.methods[i], methods[i]) << "method id 0x" << std::hex << i + SCR_BUILTIN_METHOD_BASE;
  EXPECT_EQ(Scr_GetBuiltinFunction(UNLISTED_FUNCTION), nullptr);
  EXPECT_EQ(Scr_GetBuiltinMethod(UNLISTED_METHOD), nullptr);
}

TEST_F(BuiltinRegistrationTest, ASecondLinkGivesTheSameSlots) {
  // These are copies, because link() rewrites the VM's arrays in place and a pointer to them would
  // compare the new slots with themselves.
  const std::vector<ScrBuiltin> functions(scrVmPub.functions, scrVmPub.functions + SCR_BUILTIN_FUNCTION_COUNT);
  const std::vector<ScrBuiltin> methods(scrVmPub.methods, scrVmPub.methods + SCR_BUILTIN_METHOD_COUNT);
  // Something left in an unlisted slot by the first map is gone after the next link.
  Scr_RegisterBuiltin(GScr_EmptyBody, 0, UNLISTED_FUNCTION);
  link();
  EXPECT_EQ(std::vector<ScrBuiltin>(scrVmPub.functions, scrVmPub.functions + SCR_BUILTIN_FUNCTION_COUNT), functions);
  EXPECT_EQ(std::vector<ScrBuiltin>(scrVmPub.methods, scrVmPub.methods + SCR_BUILTIN_METHOD_COUNT), methods);
  EXPECT_EQ(Scr_GetBuiltinFunction(UNLISTED_FUNCTION), nullptr);
}

TEST_F(BuiltinRegistrationTest, AnEmptySlotIsAScriptError) {
  const BuiltinResult f = BuiltinCall(UNLISTED_FUNCTION, {BuiltinArg::Int(4)});
  EXPECT_TRUE(f.scriptError);
  const BuiltinResult m = BuiltinCallMethod(UNLISTED_METHOD, BuiltinArg::Entity(5), {BuiltinArg::String("x")});
  EXPECT_TRUE(m.scriptError);
  // The arguments of both failed calls must be off the stack too, not just the missing result.
  EXPECT_EQ(Scr_GetStackDepth(), 0u);
}

TEST_F(BuiltinRegistrationTest, FlaggedAndEmptyBodyRowsAreCallableAndYieldUndefined) {
  struct Case {
    uint32_t id;
    const char* what;
  };
  // 0x3: flag 1 and the empty body; 0x100: flag 0 and the empty body.
  for (const Case& c : {Case{0x3, "flagged"}, Case{0x100, "unflagged"}, Case{0x2A, "sp flagged"}}) {
    // The arguments are there although the empty body reads none: the VM has to drop them itself.
    const BuiltinResult r = BuiltinCall(c.id, {BuiltinArg::Int(1), BuiltinArg::Vector(1, 2, 3)});
    EXPECT_FALSE(r.scriptError) << c.what;
    EXPECT_EQ(r.type, VAR_UNDEFINED) << c.what;
    EXPECT_EQ(r.stackFault, "") << c.what;
  }
  const BuiltinResult m = BuiltinCallMethod(0x8025, BuiltinArg::Entity(5), {BuiltinArg::Float(2)});
  EXPECT_FALSE(m.scriptError);
  EXPECT_EQ(m.type, VAR_UNDEFINED);
  const BuiltinResult hud = BuiltinCallMethod(0x83E7, BuiltinArg::Entity(7, SCR_CLASS_HUDELEM));
  EXPECT_FALSE(hud.scriptError) << "the empty body never looks at its self";
}

TEST_F(BuiltinRegistrationTest, ANotBuiltRowWarnsOnceNamingItsIdThenErrs) {
  // A row still waiting for its routine, and a method.
  EXPECT_TRUE(BuiltinCall(0xDC).scriptError);
  // The second call passes an argument and still errs, but adds no warning: the warning is given
  // once per id, however the builtin is called.
  EXPECT_TRUE(BuiltinCall(0xDC, {BuiltinArg::Int(2)}).scriptError);
  EXPECT_EQ(warningsNaming("0x00dc"), 1u);
  EXPECT_TRUE(BuiltinCallMethod(0x8250, BuiltinArg::Entity(5)).scriptError);
  EXPECT_TRUE(BuiltinCallMethod(0x8250, BuiltinArg::Entity(5)).scriptError);
  EXPECT_EQ(warningsNaming("method 0x8250"), 1u);
  // 0x250 is what remains of 0x8250 without the method base, so this line would appear if the kind
  // were lost on the way to the warning.
  EXPECT_EQ(warningsNaming("function 0x0250"), 0u) << "a method is not taken for the function of its index";
  // The next link warns afresh.
  link();
  EXPECT_TRUE(BuiltinCall(0xDC).scriptError);
  // The list was not emptied in between, so 2 is the first link's warning plus one new one.
  EXPECT_EQ(warningsNaming("0x00dc"), 2u);
  EXPECT_EQ(Scr_GetStackDepth(), 0u);
}

// A method routine that records what it was called with and then asks for
// its game entity.
struct SelfProbe {
  // Static because a builtin is a plain function with no object to write to. The values persist
  // between calls, so a test resets calls before it counts.
  static inline int calls = 0;
  static inline ScrEntRef self = 0;
  static inline GameEntity* entity = nullptr;
  static void method(ScrEntRef ref, uint32_t) {
    ++calls;
    self = ref;
    // Cleared first, so that a GetEntity that leaves through a script error cannot leave the
    // former call's pointer to be mistaken for its result.
    entity = nullptr;
    entity = GetEntity(ref);
    // Runs only if GetEntity came back, so an integer result shows that the entity was accepted.
    Scr_AddInt(int32_t(Scr_EntRefNum(ref)));
  }
};

TEST_F(BuiltinRegistrationTest, AMethodsSelfMustBeAnEntityAndGetEntityTakesClassZeroOnly) {
  Scr_RegisterBuiltin(SelfProbe::method, 0, UNLISTED_METHOD);
  SelfProbe::calls = 0;
  struct Case {
    const char* what;
    BuiltinArg self;
  };
  for (const Case& c : {Case{"struct", BuiltinArg::Struct()}, Case{"array", BuiltinArg::Array()},
                        Case{"integer", BuiltinArg::Int(5)}, Case{"float", BuiltinArg::Float(5)},
                        Case{"string", BuiltinArg::String("e")}, Case{"undefined", BuiltinArg::Undefined()}}) {
    const BuiltinResult r = BuiltinCallMethod(UNLISTED_METHOD, c.self, {BuiltinArg::Int(1)});
    EXPECT_TRUE(r.scriptError) << c.what;
  }
  // The VM checks the self before it calls the routine, so a method may rely on getting an entity
  // reference, though not on its class.
  EXPECT_EQ(SelfProbe::calls, 0) << "no routine is reached without an entity self";

  // A path node reaches the routine with its class bits; GetEntity refuses it.
  const BuiltinResult node = BuiltinCallMethod(UNLISTED_METHOD, BuiltinArg::Entity(7, SCR_CLASS_PATHNODE));
  EXPECT_EQ(SelfProbe::calls, 1);
  EXPECT_EQ(SelfProbe::self, Scr_MakeEntRef(7, SCR_CLASS_PATHNODE));
  EXPECT_TRUE(node.scriptError) << "GetEntity on a path node";
  EXPECT_EQ(node.type, VAR_UNDEFINED);

  // A game entity passes: the routine gets it and its result comes back.
  G_InitEntity(5);
  const BuiltinResult ent = BuiltinCallMethod(UNLISTED_METHOD, BuiltinArg::Entity(5), {BuiltinArg::Int(9)});
  EXPECT_FALSE(ent.scriptError);
  EXPECT_EQ(SelfProbe::entity, G_GetEntity(5));
  ASSERT_EQ(ent.type, VAR_INTEGER);
  // The 5 is the entity number the routine pushed, not the argument 9.
  EXPECT_EQ(ent.intValue, 5);
  EXPECT_EQ(ent.stackFault, "");
  EXPECT_EQ(Scr_GetStackDepth(), 0u);
}

TEST_F(BuiltinRegistrationTest, GetEntityOutsideAScriptReturnsNullForOtherClasses) {
  G_InitEntity(5);
  // Both references carry the number 5 and differ only in class. With no builtin call running, the
  // refusal shows as a null return, so such callers must test for it.
  EXPECT_EQ(GetEntity(Scr_MakeEntRef(5, SCR_CLASS_ENTITY)), G_GetEntity(5));
  EXPECT_EQ(GetEntity(Scr_MakeEntRef(5, SCR_CLASS_HUDELEM)), nullptr);
}

// A builtin that errs after it pushed leaves nothing of its push behind.
void pushThenErr(ScrEntRef, uint32_t) {
  Scr_AddInt(7);
  Scr_Error();
}

TEST_F(BuiltinRegistrationTest, AnErrorAfterAPushLeavesOnlyTheError) {
  Scr_RegisterBuiltin(pushThenErr, 0, UNLISTED_FUNCTION);
  // At the error the call has the string, the 3 and the pushed 7 to get rid of; none of them may
  // show up as the result.
  const BuiltinResult r = BuiltinCall(UNLISTED_FUNCTION, {BuiltinArg::String("a"), BuiltinArg::Int(3)});
  EXPECT_TRUE(r.scriptError);
  EXPECT_EQ(r.type, VAR_UNDEFINED);
  EXPECT_EQ(Scr_GetStackDepth(), 0u);
}

}  // namespace
