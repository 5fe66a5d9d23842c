// The path-node builtins by id through the game's own tables: radius
// searches with their kind arguments, key lookups, linked nodes, stances and
// cover directions, the turret and shareable changes and the held test.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "builtin_call.h"
#include "core/dvars/dvar.h"
#include "game/ai/path_links.h"
#include "game/ai/path_node.h"
#include "game/ai/path_node_fields.h"
#include "game/ai/sentient.h"
#include "game/builtins/scr_builtins.h"
#include "game/g_entity.h"
#include "game/g_public.h"
#include "path_graph_builder.h"
#include "script/scr_asm_fixture.h"
#include "collision/cm_public.h"
#include "test_map_builder.h"
#include "server/sv_world.h"
#include "core/memory/scratch_stack.h"

namespace {

using A = BuiltinArg;

// The smallest script that gives SetUp a loaded image, whose canonicalNames the node field
// registration looks names up in.
constexpr const char* PROGRAM = R"(
func idle
  CheckArgumentCount
  ReturnNothing
)";

// A global because the lookup handed to Path_AddNodeFields captures nothing and cannot reach the
// fixture. Each SetUp points it at that fixture's image, so it is valid only while that fixture
// lives.
const ScrAsmImage* g_image;

// Keeps the order the builtin returned, for tests where the order itself is checked.
std::vector<uint32_t> nodesOf(const BuiltinResult& r) {
  std::vector<uint32_t> out;
  for (const BuiltinResult& e : r.elements) out.push_back(e.entnum);
  return out;
}
// For searches where only the set of nodes matters, not the order.
std::vector<uint32_t> sortedNodesOf(const BuiltinResult& r) {
  std::vector<uint32_t> out = nodesOf(r);
  std::sort(out.begin(), out.end());
  return out;
}

class PathNodeBuiltinsTest : public ScrAsmTest {
 protected:
  // The order matters: the script is loaded and g_image set before the node fields are added,
  // since their lookup reads the image at once.
  void SetUp() override {
    ScrAsmTest::SetUp();
    G_InitEntities();
    Sentient_InitGame();
    Dvar_RegisterBool("g_spawnai", true, 0);
    Path_InstallNodeFieldRow();
    load(PROGRAM);
    g_image = &image_;
    Path_AddNodeFields([](const char* text) -> uint32_t {
      const auto it = g_image->canonicalNames.find(text);
      // A name the image does not hold gives 0.
      return it != g_image->canonicalNames.end() ? it->second : 0u;
    });
    GScr_RegisterBuiltinFunctions();
    GScr_RegisterBuiltinMethods();
    G_SetTime(10000);
  }
  void TearDown() override {
    // Script entities of the nodes go first, while the level data they stand for is still
    // installed. The graph's memory is released only after the level data pointer has been
    // cleared.
    for (uint32_t i = 0; i < Path_SpawnedNodeCount(); ++i) Scr_FreeEntityNum(i, SCR_CLASS_PATHNODE);
    Path_SetLevelData(nullptr);
    graph_ = PathGraph{};
    // Entity 5 is the number the tests use for a turret or for something that is not a node.
    Scr_FreeEntityNum(5, SCR_CLASS_ENTITY);
    G_InitEntities();
    ScrAsmTest::TearDown();
  }
  void install(const PathGraphBuilder& b) {
    // Held in a member because the level data is set from a pointer into it, so the graph must
    // outlive the whole test.
    graph_ = b.Build("maps/builtins_test.d3dbsp");
    Path_SetLevelData(graph_.data());
    Path_ClearDisconnects();
    Path_ResetLinks();
    // Spawns one node a call until none is left, hence the empty body.
    while (Path_SpawnNode()) {
    }
  }
  // Names a node as scripts do, by its index in the path node class. The same number in the entity
  // class is a different object.
  A node(uint32_t i) { return A::Entity(i, SCR_CLASS_PATHNODE); }
  PathGraph graph_;
};

// Every kind once along x, 20 apart, all linked to a hub; one cover node
// with spawnflag 0x1 and one unlinked path node beside them.
class RadiusTest : public PathNodeBuiltinsTest {
 protected:
  void SetUp() override {
    PathNodeBuiltinsTest::SetUp();
    PathGraphBuilder b;
    b.SetTrees(false);
    // Kind k becomes node k - 1 at x = 20 * k, so a test can turn a node index back into its kind
    // by adding 1.
    for (uint32_t k = 1; k < NODE_KIND_COUNT; ++k) b.AddNode(PathNodeKind(k), float(k) * 20, 0, 0);  // node k-1
    hub_ = b.AddNode(NODE_PATH, 0, 40, 0);
    for (uint16_t i = 0; i < hub_; ++i) b.LinkBoth(hub_, i);
    // Lies at (30, 40), exactly 50 units from the origin, a distance the minimum radius test
    // relies on.
    skipped_ = b.AddNode(NODE_COVER_STAND, 30, 40, 0, 0, PNF_SKIP_RADIUS);
    b.LinkBoth(hub_, skipped_);
    lonely_ = b.AddNode(NODE_PATH, 50, 40, 0);
    // Linked like the others, so only its height can keep it out of a search.
    far_ = b.AddNode(NODE_PATH, 0, 40, 600);  // above the default height
    b.LinkBoth(far_, hub_);
    install(b);
  }
  uint16_t hub_ = 0, skipped_ = 0, lonely_ = 0, far_ = 0;
};

TEST_F(RadiusTest, ThreeArgumentsTakeEveryKindWithinHeight512) {
  const BuiltinResult r = BuiltinCall(0xC3, {A::Vector(0, 0, 0), A::Float(2000), A::Float(0)});
  ASSERT_FALSE(r.scriptError);
  std::vector<uint32_t> expected;
  // Indices 0 to skipped_ cover one node for each kind, the hub and the flagged node. The lonely
  // and the far node were added later and so fall outside the range.
  for (uint32_t i = 0; i <= skipped_; ++i) expected.push_back(i);
  EXPECT_EQ(sortedNodesOf(r), expected) << "every linked node, spawnflag 0x1 too; not the unlinked one nor 600 up";
  // 700 exceeds the far node's 600, which adds that one node. The lonely node stays out at any
  // height, as it has no link.
  const BuiltinResult higher = BuiltinCall(0xC3, {A::Vector(0, 0, 0), A::Float(2000), A::Float(0), A::Float(700)});
  EXPECT_EQ(higher.elements.size(), expected.size() + 1) << "a height argument reaches the high node";
}

TEST_F(RadiusTest, KindArgumentsBuildTheMask) {
  const BuiltinResult r =
      BuiltinCall(0xC3, {A::Vector(0, 0, 0), A::Float(2000), A::Float(0), A::Float(512), A::String("cover"),
                         A::String("PATH"), A::String("no such kind")});
  // The unknown kind name is passed over without a script error, and "PATH" matches whatever its
  // case.
  ASSERT_FALSE(r.scriptError);
  std::vector<uint32_t> kinds;
  // The hub is a second Path node and breaks the index rule, so it is mapped to kind 1 by hand.
  // Node 0 gives kind 1 as well, which is why duplicates are removed below.
  for (uint32_t n : sortedNodesOf(r)) kinds.push_back(n == hub_ ? 1u : n + 1);
  std::sort(kinds.begin(), kinds.end());
  kinds.erase(std::unique(kinds.begin(), kinds.end()), kinds.end());
  EXPECT_EQ(kinds, (std::vector<uint32_t>{1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 12, 13, 19, 22, 23, 24, 25}));
  for (uint32_t n : nodesOf(r)) {
    // It is a Cover Stand node, a kind that "cover" includes, so only its spawnflag keeps it out
    // here. The search without kind arguments does return it.
    EXPECT_NE(n, uint32_t(skipped_)) << "spawnflag 0x1 without bit 0 in the mask";
    EXPECT_NE(n, uint32_t(lonely_)) << "no enabled link";
  }
}

TEST_F(RadiusTest, MinimumRadiusDisconnectionsAndTheSortedOrder) {
  // Nodes 0..4 lie 20..100 from the origin: a minimum of 50 drops 0 and 1.
  const BuiltinResult r = BuiltinCall(0xC4, {A::Vector(0, 0, 0), A::Float(105), A::Float(50), A::Float(512),
                                             A::String("Path"), A::String("Cover Stand"), A::String("Cover Crouch"),
                                             A::String("Cover Crouch Window"), A::String("Cover Prone")});
  ASSERT_FALSE(r.scriptError);
  // The hub is a Path node too, but at 40 units it falls under the minimum of 50. Node 5, at 120,
  // is past the radius of 105.
  EXPECT_EQ(nodesOf(r), (std::vector<uint32_t>{2, 3, 4})) << "sorted by distance";
  // A node whose links are all cut drops out.
  Path_DisconnectLinksTo(Path_NodeByIndex(hub_), Path_NodeByIndex(3));
  // The cut took the link from node 3 to the hub, the only one node 3 has. The hub's link back to
  // 3 still stands, so a node is judged by the links that leave it.
  const BuiltinResult cut = BuiltinCall(0xC4, {A::Vector(0, 0, 0), A::Float(105), A::Float(50)});
  // The distances are 50, 60 and 100. The first equals the minimum radius, so that bound is
  // inclusive.
  EXPECT_EQ(nodesOf(cut), (std::vector<uint32_t>{skipped_, 2, 4})) << "every kind, spawnflag 0x1 too, 50 away";
}

TEST_F(PathNodeBuiltinsTest, KeyLookups) {
  PathGraphBuilder b;
  b.AddNode(NODE_PATH, 0, 0, 0);
  b.AddNode(NODE_PATH, 10, 0, 0);
  b.AddNode(NODE_PATH, 20, 0, 0);
  b.SetName(0, PATH_NAME_TARGETNAME, "alpha");
  b.SetName(1, PATH_NAME_TARGETNAME, "beta");
  b.SetName(2, PATH_NAME_TARGETNAME, "beta");
  install(b);
  struct Case {
    uint32_t id;
    const char* value;
    const char* key;
    bool error;
    std::vector<uint32_t> nodes;  // one node for 0xC0 (none: undefined)
  };
  // 0xC0 wants a single node: no match gives undefined, but two matches are a script error. 0xC1
  // returns an array, empty when nothing matches. The key "classname" also separates them:
  // undefined from 0xC0, an error from 0xC1.
  const Case cases[] = {
      {0xC0, "alpha", "targetname", false, {0}},
      {0xC0, "gamma", "targetname", false, {}},
      {0xC0, "beta", "targetname", true, {}},
      {0xC0, "alpha", "classname", false, {}},
      {0xC0, "alpha", "spawnflags", true, {}},
      {0xC1, "beta", "targetname", false, {1, 2}},
      {0xC1, "gamma", "targetname", false, {}},
      {0xC1, "alpha", "classname", true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.id) + " " + c.value + " " + c.key);
    const BuiltinResult r = BuiltinCall(c.id, {A::String(c.value), A::String(c.key)});
    ASSERT_EQ(r.scriptError, c.error) << r.text;
    // After an expected error there is no result to compare.
    if (c.error) continue;
    if (c.id == 0xC1) {
      EXPECT_EQ(nodesOf(r), c.nodes);
    } else if (c.nodes.empty()) {
      EXPECT_EQ(r.type, VAR_UNDEFINED);
    } else {
      EXPECT_EQ(r.entnum, c.nodes[0]);
    }
  }
  EXPECT_EQ(nodesOf(BuiltinCall(0xC2)), (std::vector<uint32_t>{0, 1, 2}));
}

TEST_F(PathNodeBuiltinsTest, StancesCoverDirectionsAndLinks) {
  PathGraphBuilder b;
  // Standing is ruled out but crouching is not, so the stance query below must answer "crouch",
  // the next choice after "stand".
  b.AddNode(NODE_COVER_LEFT, 0, 0, 0, 0, PNF_USE_OVER | PNF_USE_RIGHT | PNF_NO_STAND);
  b.AddNode(NODE_PATH, 10, 0, 0, 0, PNF_NO_STAND | PNF_NO_CROUCH | PNF_NO_PRONE);
  b.AddNode(NODE_PATH, 20, 0, 0);
  b.LinkBoth(0, 1);
  b.LinkBoth(0, 2);
  install(b);
  const BuiltinResult dirs = BuiltinCallMethod(0x8033, node(0));
  ASSERT_EQ(dirs.elements.size(), 2u);
  EXPECT_EQ(dirs.elements[0].text, "over");
  EXPECT_EQ(dirs.elements[1].text, "right");
  EXPECT_EQ(BuiltinCallMethod(0x8034, node(0)).text, "crouch");
  EXPECT_EQ(BuiltinCallMethod(0x8034, node(2)).text, "stand");
  EXPECT_TRUE(BuiltinCallMethod(0x8034, node(1)).scriptError) << "no stance left";
  EXPECT_TRUE(BuiltinCallMethod(0x8034, A::Entity(5, SCR_CLASS_ENTITY)).scriptError) << "not a node";
  EXPECT_EQ(BuiltinCallMethod(0x8035, node(0), {A::String("stand")}).intValue, 0);
  EXPECT_EQ(BuiltinCallMethod(0x8035, node(0), {A::String("prone")}).intValue, 1);
  // An unknown stance name gives undefined, not a script error.
  EXPECT_EQ(BuiltinCallMethod(0x8035, node(0), {A::String("fly")}).type, VAR_UNDEFINED);

  // Cuts the link 0 -> 1 only, which moves it behind 0 -> 2 in node 0's array.
  Path_DisconnectLinksTo(Path_NodeByIndex(1), Path_NodeByIndex(0));
  EXPECT_EQ(nodesOf(BuiltinCall(0x210, {node(0)})), (std::vector<uint32_t>{2, 1})) << "link order: enabled first";
  // With the second argument set, the disabled link to node 1 is left out. Without it, both parts
  // of the array are returned.
  EXPECT_EQ(nodesOf(BuiltinCall(0x210, {node(0), A::Int(1)})), (std::vector<uint32_t>{2}));
}

TEST_F(PathNodeBuiltinsTest, TurretShareableAndHeld) {
  PathGraphBuilder b;
  b.AddNode(NODE_TURRET, 0, 0, 0);
  b.AddNode(NODE_COVER_STAND, 10, 0, 0);
  b.AddNode(NODE_PATH, 20, 0, 0);
  install(b);
  GameEntity* turret = G_InitEntity(5);
  turret->eType = ET_TURRET;
  EXPECT_FALSE(BuiltinCall(0x24, {node(0), A::Entity(5)}).scriptError);
  EXPECT_EQ(Path_NodeByIndex(0)->turretEntity, 5);
  EXPECT_TRUE(BuiltinCall(0x24, {node(1), A::Entity(5)}).scriptError) << "not a turret node";
  EXPECT_TRUE(BuiltinCall(0x24, {node(0)}).scriptError) << "one argument";
  // The same entity under another type, so the refusal that follows can only come from the type
  // check.
  turret->eType = ET_GENERAL;
  EXPECT_TRUE(BuiltinCall(0x24, {node(0), A::Entity(5)}).scriptError) << "not a turret";
  EXPECT_FALSE(BuiltinCall(0x25, {node(0)}).scriptError);
  // -1 stands for no turret. Clearing looks at the node alone and works although entity 5 no
  // longer has the turret type.
  EXPECT_EQ(Path_NodeByIndex(0)->turretEntity, -1);
  EXPECT_TRUE(BuiltinCall(0x25, {node(1)}).scriptError) << "a Cover Stand node";

  EXPECT_FALSE(BuiltinCall(0x26, {node(1), A::Int(1)}).scriptError);
  EXPECT_TRUE(Path_NodeByIndex(1)->spawnflags & PNF_SHAREABLE);
  EXPECT_FALSE(BuiltinCall(0x26, {node(1), A::Int(0)}).scriptError);
  EXPECT_FALSE(Path_NodeByIndex(1)->spawnflags & PNF_SHAREABLE);
  const BuiltinResult refused = BuiltinCall(0x26, {node(2), A::Int(1)});
  EXPECT_TRUE(refused.scriptError) << "a Path node";

  // Equal to the current time set in SetUp, the last moment that still counts as held. One
  // millisecond later the node is free.
  Path_NodeByIndex(1)->freeTime = 10000;
  EXPECT_EQ(BuiltinCall(0x27, {node(1)}).intValue, 1) << "held up to its free time";
  G_SetTime(10001);
  EXPECT_EQ(BuiltinCall(0x27, {node(1)}).intValue, 0);
}

// The path and nearest-node functions over a floor: a row of nodes linked
// in a line, and a lone node.
TEST_F(PathNodeBuiltinsTest, PathsNearestNodesAndVisibility) {
  TestMapBuilder map;
  map.addFloor(0.0f, -512.0f, -512.0f, 1024.0f, 512.0f);
  SV_InstallCollisionHooks();
  ScratchStack_Init();
  map.install();
  PathGraphBuilder b;
  for (int i = 0; i < 4; ++i) b.AddNode(NODE_PATH, float(i) * 100, 0, 0);
  b.LinkBoth(0, 1);
  b.LinkBoth(1, 2);
  b.LinkBoth(2, 3);
  install(b);
  // Only positions are given, so the builtin finds the end nodes itself: 0 at the start and 3 at
  // the goal.
  const BuiltinResult path = BuiltinCall(0x200, {A::Vector(0, 0, 0), A::Vector(300, 0, 0)});
  ASSERT_FALSE(path.scriptError);
  EXPECT_EQ(nodesOf(path), (std::vector<uint32_t>{0, 1, 2, 3})) << "from the start to the goal";
  // The positions are the same as before, but the nodes passed after them take precedence, so the
  // route shrinks to 1 and 2.
  const BuiltinResult given = BuiltinCall(0x200, {A::Vector(0, 0, 0), A::Vector(300, 0, 0), A::Int(1), node(1), node(2)});
  EXPECT_EQ(nodesOf(given), (std::vector<uint32_t>{1, 2})) << "between the given nodes";
  EXPECT_TRUE(BuiltinCall(0x200, {A::Vector(0, 0, 0)}).scriptError) << "one argument";
  EXPECT_EQ(BuiltinCall(0xC5, {A::Vector(310, 5, 0)}).entnum, 3u);
  // The two cuts disable 1 -> 2 and 3 -> 2, then 0 -> 1 and 2 -> 1. Nodes 0 and 3 are left without
  // an enabled link, while 1 -> 0 and 2 -> 3 remain.
  Path_DisconnectLinksTo(Path_NodeByIndex(2), nullptr);
  Path_DisconnectLinksTo(Path_NodeByIndex(1), nullptr);
  EXPECT_EQ(BuiltinCall(0x200, {A::Vector(0, 0, 0), A::Vector(300, 0, 0), A::Int(1), node(0), node(3)}).type,
            VAR_UNDEFINED)
      << "no path";

  // Node 3 is only about 11 units away, but node 2, some 110 away, is the closest one that can
  // still be left.
  EXPECT_EQ(BuiltinCall(0xC5, {A::Vector(310, 5, 0)}).entnum, 2u) << "3 has no enabled link left";
  EXPECT_EQ(BuiltinCall(0xC5, {A::Vector(900, 300, 0), A::Int(1)}).type, VAR_UNDEFINED) << "beyond 192 units";
  EXPECT_EQ(BuiltinCall(0x1FF, {node(0), node(0)}).intValue, 1) << "a node sees itself";
  EXPECT_EQ(BuiltinCall(0x1FF, {node(0), node(3)}).intValue, 0) << "no visibility data";
  // The collision map and the scratch stack were set up by this test, not by the fixture, so they
  // are shut down here.
  CM_Shutdown();
  ScratchStack_Shutdown();
}

}  // namespace
