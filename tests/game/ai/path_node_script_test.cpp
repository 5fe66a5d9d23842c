// Path nodes as script objects of class 2: a script reads a node's fields
// through the node field table (names, the world origin of an attached
// node, the kind's name, the owner), and builtins take node arguments
// through Scr_GetPathnode.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/dvars/dvar.h"
#include "game/ai/path_node.h"
#include "game/ai/path_node_fields.h"
#include "game/ai/sentient.h"
#include "game/g_entity.h"
#include "game/g_scr_fields.h"
#include "builtin_call.h"
#include "path_graph_builder.h"
#include "script/scr_asm_fixture.h"

namespace {

constexpr uint32_t BI_NODE_TARGETNAME = 7;  // the targetname of its node argument, or a script error

// Builtin 1 logs its argument, so the order of the loads is the order of the log: targetname is
// log()[0] and script_noteworthy log()[6]. A field added in the middle shifts the indices the
// tests read.
constexpr const char* PROGRAM = R"(
func readFields
  CheckArgumentCount
  LoadSelfField targetname
  InvokeBuiltin1 1
  PopTop
  LoadSelfField origin
  InvokeBuiltin1 1
  PopTop
  LoadSelfField angles
  InvokeBuiltin1 1
  PopTop
  LoadSelfField type
  InvokeBuiltin1 1
  PopTop
  LoadSelfField spawnflags
  InvokeBuiltin1 1
  PopTop
  LoadSelfField owner
  InvokeBuiltin1 1
  PopTop
  LoadSelfField script_noteworthy
  InvokeBuiltin1 1
  PopTop
  ReturnNothing
)";

// The name lookup handed to Path_AddNodeFields is a lambda without captures, so it can reach the
// loaded image only through a global.
const ScrAsmImage* g_image;

class PathNodeScriptTest : public ScrAsmTest {
 protected:
  void SetUp() override {
    ScrAsmTest::SetUp();
    G_InitEntities();
    Sentient_InitGame();
    Path_InstallNodeFieldRow();
    load(PROGRAM);
    g_image = &image_;
    // The lookup reads the image's canonical names, so load(PROGRAM) has to come first. A field
    // name the program does not contain yields 0.
    Path_AddNodeFields([](const char* text) -> uint32_t {
      const auto it = g_image->canonicalNames.find(text);
      return it != g_image->canonicalNames.end() ? it->second : 0u;
    });
    Scr_RegisterBuiltin(
        [](ScrEntRef, uint32_t) {
          if (const PathNode* n = Scr_GetPathnode(0)) Scr_AddConstString(n->names[PATH_NAME_TARGETNAME]);
        },
        0, BI_NODE_TARGETNAME);

    PathGraphBuilder b;
    b.AddNode(NODE_COVER_LEFT, 10, 0, 0, 45, 0x2000);
    b.SetName(0, PATH_NAME_TARGETNAME, "ledge");
    b.SetParent(0, "boat");
    b.AddNode(NODE_PATH, 5, 6, 7);
    graph_ = b.Build("maps/script_test.d3dbsp");
    Path_SetLevelData(graph_.data());
  }
  void TearDown() override {
    // The level data points into graph_, so it is detached before the graph is replaced.
    Path_SetLevelData(nullptr);
    graph_ = PathGraph{};
    for (uint32_t e = 0; e < MAX_GENTITIES; ++e) ScrString_Set(&G_GetEntity(e)->targetname, 0);
    G_InitEntities();
    ScrAsmTest::TearDown();
  }
  void readFieldsOf(uint32_t nodeIndex) {
    log().clear();
    Scr_FreeThread(Scr_ExecEntThreadNum(nodeIndex, SCR_CLASS_PATHNODE, fn("readFields"), 0));
  }
  PathGraph graph_;
};

TEST_F(PathNodeScriptTest, AScriptReadsANodesFields) {
  GameEntity* boat = G_InitEntity(9);
  // Node 0 sits at (10, 0, 0) with yaw 45 in the boat's space. Yaw 90 turns that offset to (0, 10,
  // 0), adding x = 100 gives (100, 10, 0), and the yaws add up to 135.
  boat->currentOrigin[0] = 100;
  boat->currentAngles[1] = 90;
  const ScrString boatName = ScrString_Intern("boat", 0);
  ScrString_Set(&boat->targetname, boatName);
  // The entity holds its own reference by now, so the one taken by the intern is given back.
  ScrString_RemoveRefToString(boatName);
  Path_ResolveNodeParents();
  GameEntity* owner = G_InitEntity(4);
  Sentient* s = Sentient_Alloc(SENTIENT_SCRIPT);
  Sentient_Init(s, owner, TEAM_AXIS);
  // The owner is stored as the sentient's slot plus one, so slot 0 is stored as 1.
  Path_NodeByIndex(0)->ownerSlot = uint16_t(Sentient_Slot(s) + 1);

  readFieldsOf(0);
  ASSERT_EQ(log().size(), 7u);
  EXPECT_EQ(log()[0], "string ledge");
  EXPECT_EQ(log()[1], "vector (100, 10, 0)") << "the world origin on the boat";
  EXPECT_EQ(log()[2], "vector (0, 135, 0)");
  EXPECT_EQ(log()[3], "string Cover Left");
  EXPECT_EQ(log()[4], "int 8192");
  EXPECT_EQ(log()[5], "object kind " + std::to_string(VAR_ENTITY)) << "the owner's entity";
  EXPECT_EQ(log()[6], "undefined");

  readFieldsOf(1);
  ASSERT_EQ(log().size(), 7u);
  EXPECT_EQ(log()[0], "undefined");
  EXPECT_EQ(log()[1], "vector (5, 6, 7)");
  EXPECT_EQ(log()[3], "string Path");
  EXPECT_EQ(log()[5], "undefined") << "no owner";
  Sentient_Free(s);
}

TEST_F(PathNodeScriptTest, BuiltinsTakeNodesAndRefuseOtherObjects) {
  struct Case {
    uint32_t entnum, classnum;
    bool error;
  };
  // Entity number 0 is good only with the node class. The same number as an entity is refused, and
  // so is node 7, since the graph has just nodes 0 and 1.
  for (const Case c : {Case{0, SCR_CLASS_PATHNODE, false}, Case{0, SCR_CLASS_ENTITY, true},
                       Case{7, SCR_CLASS_PATHNODE, true}}) {
    const BuiltinResult r = BuiltinCall(BI_NODE_TARGETNAME, {BuiltinArg::Entity(c.entnum, c.classnum)});
    EXPECT_EQ(r.scriptError, c.error) << c.entnum << " " << c.classnum;
    if (!c.error) {
      EXPECT_EQ(r.text, "ledge");
    }
  }
  Scr_FreeEntityNum(0, SCR_CLASS_PATHNODE);
  Scr_FreeEntityNum(7, SCR_CLASS_PATHNODE);
  Scr_FreeEntityNum(0, SCR_CLASS_ENTITY);
}

TEST_F(PathNodeScriptTest, TheLevelEndFreesTheSpawnedNodesObjects) {
  Dvar_RegisterBool("g_spawnai", true, 0);
  ASSERT_EQ(Path_SpawnNode(), Path_NodeByIndex(0));
  const uint32_t object = Scr_GetEntityId(0, SCR_CLASS_PATHNODE);
  ASSERT_NE(object, 0u);
  Path_ShutdownLevel();
  // The object had a nonzero id before the shutdown, so 0 here shows that the level end released
  // it along with the node data and the spawn count.
  EXPECT_EQ(Scr_FindEntityId(0, SCR_CLASS_PATHNODE), 0u);
  EXPECT_EQ(Path_GetLevelData(), nullptr);
  EXPECT_EQ(Path_SpawnedNodeCount(), 0u);
  Scr_FreeDeadEntities();
}

}  // namespace
