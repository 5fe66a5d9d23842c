// The path-link and badplace builtins by id through the game's own tables:
// node pairs cut and restored by their ordered pair, node and entity
// disconnections with their refusals, and the badplaces' names, durations,
// team masks and arcs as the badplace table receives them.
#include <gtest/gtest.h>

#include <vector>

#include "builtin_call.h"
#include "collision/cm_public.h"
#include "core/dvars/dvar.h"
#include "core/math/math_vector.h"
#include "core/memory/scratch_stack.h"
#include "game/ai/badplace.h"
#include "game/ai/path_links.h"
#include "game/ai/path_node.h"
#include "game/ai/path_node_fields.h"
#include "game/ai/sentient.h"
#include "game/builtins/scr_builtins.h"
#include "game/g_entity.h"
#include "game/g_public.h"
#include "path_graph_builder.h"
#include "script/scr_asm_fixture.h"
#include "script/scr_const_strings.h"

namespace {

using A = BuiltinArg;

// Calls the path-link and badplace builtins by their numbers and then reads the path graph or the
// badplace table directly. The fixture brings up the script system with a tiny program, registers
// the node fields and the builtins, and spawns three nodes in a row. A refused call comes back
// from the helpers as false, while a stack fault fails the test. Names without a value in this
// list are one more than the name before them, so their order is part of the ids:
// CONNECT_NODE_PAIR is 0x212.
enum : uint32_t {
  DELETE_BADPLACE = 0x1F, ADD_BADPLACE_CYLINDER, ADD_BADPLACE_ARC, ADD_BADPLACE_BRUSH,
  DISCONNECT_NODE_PAIR = 0x211, CONNECT_NODE_PAIR,
  DISCONNECT_PATHS = 0x8057, CONNECT_PATHS, DISCONNECT_NODE, CONNECT_NODE,
};

// The tests call the builtins themselves. The program is loaded for its image, whose canonical
// names the node fields are looked up in.
constexpr const char* PROGRAM = R"(
func idle
  CheckArgumentCount
  ReturnNothing
)";

// The lookup passed to Path_AddNodeFields captures nothing, so it reaches the loaded image through
// this pointer. It has to be set before that call.
const ScrAsmImage* g_image;

class NavBuiltinsTest : public ScrAsmTest {
 protected:
  void SetUp() override {
    ScrAsmTest::SetUp();
    // The team and class names the builtins compare; held for the whole test.
    Scr_MakeConstStrings();
    // Taken after the constant strings are made, so the memory they hold is already part of the
    // count.
    freeUnits_ = MT_GetFreeUnitCount();
    G_InitEntities();
    Sentient_InitGame();
    Dvar_RegisterBool("g_spawnai", true, 0);
    Path_InstallNodeFieldRow();
    load(PROGRAM);
    g_image = &image_;
    Path_AddNodeFields([](const char* text) -> uint32_t {
      // A field name that the image does not know gives 0.
      const auto it = g_image->canonicalNames.find(text);
      return it != g_image->canonicalNames.end() ? it->second : 0u;
    });
    GScr_RegisterBuiltinFunctions();
    GScr_RegisterBuiltinMethods();
    // The end times expected of the badplaces count from here: one second more is 11000.
    G_SetTime(10000);
    // Three nodes in a row, each linked both ways to the next: 0 - 1 - 2.
    PathGraphBuilder b;
    b.SetTrees(false);
    for (int i = 0; i < 3; ++i) b.AddNode(NODE_PATH, float(i) * 100, 0, 0);
    b.LinkBoth(0, 1);
    b.LinkBoth(1, 2);
    graph_ = b.Build("maps/nav_test.d3dbsp");
    Path_SetLevelData(graph_.data());
    Path_ClearDisconnects();
    Path_ResetLinks();
    // Each call spawns one node, until there is none left to spawn.
    while (Path_SpawnNode()) {
    }
    BadPlace_ClearAll();
  }
  void TearDown() override {
    BadPlace_ClearAll();
    for (uint32_t i = 0; i < Path_SpawnedNodeCount(); ++i) Scr_FreeEntityNum(i, SCR_CLASS_PATHNODE);
    // The level data points into graph_, so the pointer is dropped before the graph is emptied.
    Path_SetLevelData(nullptr);
    graph_ = PathGraph{};
    // 0 to 15 covers the entities 5 to 8 that the test of the paths methods makes.
    for (uint32_t n = 0; n < 16; ++n) Scr_FreeEntityNum(n, SCR_CLASS_ENTITY);
    G_InitEntities();
    ScrAsmTest::TearDown();
  }
  static A node(uint32_t i) { return A::Entity(i, SCR_CLASS_PATHNODE); }
  // Whether node `from` has an enabled link to `to`.
  static bool linked(uint32_t from, uint32_t to) {
    const PathNode* n = Path_NodeByIndex(from);
    const PathLink* links = Path_NodeLinks(n);
    // Only the first enabledLinkCount links are searched, so a link that is stored beyond them
    // counts as cut.
    for (uint32_t l = 0; l < n->enabledLinkCount; ++l)
      if (links[l].nodeNum == to) return true;
    return false;
  }
  static bool call(uint32_t id, const std::vector<A>& args) {
    const BuiltinResult r = BuiltinCall(id, args);
    EXPECT_EQ(r.stackFault, "");
    return !r.scriptError;
  }
  static bool method(uint32_t id, const A& self) {
    const BuiltinResult r = BuiltinCallMethod(id, self, std::vector<A>{});
    EXPECT_EQ(r.stackFault, "");
    return !r.scriptError;
  }
  // The only live badplace.
  static const BadPlace* onlyBadPlace() {
    const BadPlace* found = nullptr;
    for (int32_t i = 0; i < MAX_BADPLACES; ++i)
      if (const BadPlace* bp = BadPlace_Get(i); bp && bp->kind != 0) {
        // A second live badplace is reported here, so a test that goes on with the result knows it
        // was the only one.
        EXPECT_EQ(found, nullptr) << "more than one badplace";
        found = bp;
      }
    return found;
  }
  PathGraph graph_;
};

TEST_F(NavBuiltinsTest, NodePairsRestoreOnlyByTheirOrderedPair) {
  // Without a third argument the pair is cut in both directions.
  ASSERT_TRUE(call(DISCONNECT_NODE_PAIR, {node(0), node(1)}));
  EXPECT_FALSE(linked(0, 1));
  EXPECT_FALSE(linked(1, 0));
  ASSERT_TRUE(call(CONNECT_NODE_PAIR, {node(0), node(1)}));
  EXPECT_TRUE(linked(0, 1));
  EXPECT_TRUE(linked(1, 0));

  // One way: only A's links to B.
  ASSERT_TRUE(call(DISCONNECT_NODE_PAIR, {node(0), node(1), A::Int(1)}));
  EXPECT_FALSE(linked(0, 1));
  EXPECT_TRUE(linked(1, 0));
  // The cut is kept under its ordered pair, and (1, 0) is another pair than (0, 1). The call
  // succeeds all the same and leaves the link cut.
  ASSERT_TRUE(call(CONNECT_NODE_PAIR, {node(1), node(0), A::Int(1)}));
  EXPECT_FALSE(linked(0, 1)) << "the other order restores nothing";
  ASSERT_TRUE(call(CONNECT_NODE_PAIR, {node(0), node(1), A::Int(1)}));
  EXPECT_TRUE(linked(0, 1));

  // A second disconnect first restores the first: one connect is enough.
  ASSERT_TRUE(call(DISCONNECT_NODE_PAIR, {node(1), node(2)}));
  ASSERT_TRUE(call(DISCONNECT_NODE_PAIR, {node(1), node(2)}));
  ASSERT_TRUE(call(CONNECT_NODE_PAIR, {node(1), node(2)}));
  EXPECT_TRUE(linked(1, 2));
  EXPECT_TRUE(linked(2, 1));

  // One node, four arguments, and an integer in place of the second node are each refused.
  EXPECT_FALSE(call(DISCONNECT_NODE_PAIR, {node(0)}));
  EXPECT_FALSE(call(DISCONNECT_NODE_PAIR, {node(0), node(1), A::Int(0), A::Int(0)}));
  EXPECT_FALSE(call(DISCONNECT_NODE_PAIR, {node(0), A::Int(3)}));
  EXPECT_TRUE(linked(0, 1)) << "refusals cut nothing";
}

TEST_F(NavBuiltinsTest, NodeMethodsCutTheLinksIntoTheirNode) {
  ASSERT_TRUE(method(DISCONNECT_NODE, node(1)));
  EXPECT_FALSE(linked(0, 1));
  EXPECT_FALSE(linked(2, 1));
  EXPECT_TRUE(linked(1, 0)) << "links out of the node stay";
  ASSERT_TRUE(method(CONNECT_NODE, node(1)));
  EXPECT_TRUE(linked(0, 1));
  EXPECT_TRUE(linked(2, 1));
  // The number is the same as above and only the class differs: an entity is not taken for a path
  // node.
  EXPECT_FALSE(method(DISCONNECT_NODE, A::Entity(1, SCR_CLASS_ENTITY))) << "self must be a path node";
}

TEST_F(NavBuiltinsTest, PathsMethodsTakeTheBitOnlyWhereTheyMay) {
  struct Case {
    const char* what;
    ScrString codeClassname;
    uint32_t contents;
    bool alreadyBlocks;
    bool ok;
  };
  const Case cases[] = {
      {"a script model with blocking contents", scr_const.script_model, 0x1, false, true},
      {"a script model without them", scr_const.script_model, 0x4, false, false},
      {"a script brush model", scr_const.script_brushmodel, 0x1, false, false},
      {"a script brush model that blocks already", scr_const.script_brushmodel, 0x1, true, true},
  };
  // Each case gets a new entity, so no flag is carried over from the one before.
  uint32_t num = 5;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GameEntity* ent = G_InitEntity(num);
    ent->codeClassname = c.codeClassname;
    ent->contents = c.contents;
    // Between node 0 at x 0 and node 1 at x 100.
    const float at[3] = {50, 0, 0};
    Vec3Copy(at, ent->currentOrigin);
    // A script brush model is taken only where the flag is set before the call, so this line makes
    // the difference between the last two cases.
    if (c.alreadyBlocks) ent->flags2 |= FL2_PATH_LINKS_DISCONNECTED;
    EXPECT_EQ(method(DISCONNECT_PATHS, A::Entity(num)), c.ok);
    EXPECT_EQ((ent->flags2 & FL2_PATH_LINKS_DISCONNECTED) != 0, c.ok);
    // Where the disconnect is refused the flag stays off, and the connect is refused for the same
    // entity, so one expected value serves all three checks.
    EXPECT_EQ(method(CONNECT_PATHS, A::Entity(num)), c.ok);
    // The class name was assigned without taking a string reference, so the field is emptied and
    // not left for the entity's teardown.
    ent->codeClassname = 0;
    ++num;
  }
}

TEST_F(NavBuiltinsTest, BadPlaceDurationsNamesAndTeams) {
  struct Case {
    const char* what;
    std::vector<A> args;
    bool ok;
    int32_t endTime;
    uint32_t teams;
  };
  const A at = A::Vector(0, 0, 0);
  // 0.0001 s is a tenth of a millisecond and is raised to 1 ms, not cut to 0, which would mean
  // lasting. Without a team name the mask is 14; the bad guys give 10, the same mask without bit
  // 4. A name that is no team is refused, unless "all" came before it.
  const Case cases[] = {
      {"0.0001 s lasts 1 ms", {A::String("a"), A::Float(0.0001f), at, A::Float(64), A::Float(72)}, true, 10001, 14},
      {"unnamed and lasting", {A::String(""), A::Float(0), at, A::Float(64), A::Float(72)}, false, 0, 0},
      {"named and lasting", {A::String("a"), A::Float(0), at, A::Float(64), A::Float(72)}, true,
       BADPLACE_NEVER_EXPIRES, 14},
      // 30 holds the neutral bit, which the table keeps as team3; the argument
      // after "all" would be no team name, so it is never read.
      {"allies, all, then no team", {A::String("a"), A::Float(1), at, A::Float(64), A::Float(72),
                                     A::String("allies"), A::String("all"), A::String("martians")}, true, 11000, 14},
      {"neutral alone is stored as team3", {A::String("a"), A::Float(1), at, A::Float(64), A::Float(72),
                                            A::String("neutral")}, true, 11000, BADPLACE_TEAM3_BIT},
      {"bad guys", {A::String("a"), A::Float(1), at, A::Float(64), A::Float(72), A::String("bad_guys")}, true, 11000,
       10},
      {"no such team", {A::String("a"), A::Float(1), at, A::Float(64), A::Float(72), A::String("martians")}, false,
       0, 0},
      {"four arguments", {A::String("a"), A::Float(1), at, A::Float(64)}, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(call(ADD_BADPLACE_CYLINDER, c.args), c.ok);
    const BadPlace* bp = onlyBadPlace();
    ASSERT_EQ(bp != nullptr, c.ok);
    if (bp) {
      EXPECT_EQ(bp->endTime, c.endTime);
      EXPECT_EQ(bp->teamMask, c.teams);
      // The height of 72 is stored as a half height of 36, and a cylinder is an arc over the full
      // turn.
      EXPECT_FLOAT_EQ(bp->arc.halfHeight, 36.0f);
      EXPECT_FLOAT_EQ(bp->arc.startYaw, 0.0f);
      EXPECT_FLOAT_EQ(bp->arc.endYaw, 360.0f);
    }
    // Cleared after each case, because onlyBadPlace() allows one live record and the cases use the
    // same name.
    BadPlace_ClearAll();
  }
}

TEST_F(NavBuiltinsTest, ArcsWrapIntoAFullTurn) {
  struct Case {
    const char* what;
    float right, left;
    bool ok;
    float start, end;
  };
  // The start is the yaw of the direction minus the right angle, the end is the yaw plus the left
  // one. East is 0, so 30 and 30 run from -30, stored as 330, to 30. Twice 200 is more than a full
  // turn and becomes 0 to 360, not a range that overlaps itself. A negative angle on either side
  // is refused.
  const Case cases[] = {
      {"east plus and minus 30", 30, 30, true, 330, 30},
      {"plus and minus 200: the full circle", 200, 200, true, 0, 360},
      {"a quarter to the left", 0, 90, true, 0, 90},
      {"a negative right angle", -10, 30, false, 0, 0},
      {"a negative left angle", 10, -30, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(call(ADD_BADPLACE_ARC, {A::String("arc"), A::Float(5), A::Vector(0, 0, 0), A::Float(64), A::Float(72),
                                      A::Vector(1, 0, 0), A::Float(c.right), A::Float(c.left)}),
              c.ok);
    const BadPlace* bp = onlyBadPlace();
    ASSERT_EQ(bp != nullptr, c.ok);
    if (bp) {
      EXPECT_NEAR(bp->arc.startYaw, c.start, 1e-3f);
      EXPECT_NEAR(bp->arc.endYaw, c.end, 1e-3f);
    }
    BadPlace_ClearAll();
  }
}

TEST_F(NavBuiltinsTest, DeleteBadPlaceTakesExactlyOneName) {
  // A duration of 0 makes it lasting, so it can go only by the delete call and not by time.
  ASSERT_TRUE(call(ADD_BADPLACE_CYLINDER, {A::String("gone"), A::Float(0), A::Vector(0, 0, 0), A::Float(64),
                                            A::Float(72)}));
  EXPECT_FALSE(call(DELETE_BADPLACE, {A::String("")}));
  EXPECT_FALSE(call(DELETE_BADPLACE, {A::String("gone"), A::String("gone")}));
  EXPECT_NE(onlyBadPlace(), nullptr);
  // A name that no badplace has is no error and removes nothing.
  EXPECT_TRUE(call(DELETE_BADPLACE, {A::String("nothing by this name")}));
  EXPECT_NE(onlyBadPlace(), nullptr);
  EXPECT_TRUE(call(DELETE_BADPLACE, {A::String("gone")}));
  EXPECT_EQ(onlyBadPlace(), nullptr);
}

}  // namespace
