// Vehicle path nodes and path positions over node sets made from map-style
// key/value blocks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/error.h"
#include "game/g_spawn.h"
#include "script/scr_stringlist.h"
#include "script/scr_test_engine.h"
#include "vehicle/veh_path.h"
#include "vehicle/veh_path_nodes.h"
#include "vehicle/veh_path_watch.h"

namespace {

using Keys = std::vector<std::pair<std::string, std::string>>;

// Shared by all tests of the fixture; SetUp empties it, so no test sees what an earlier one
// recorded.
std::vector<std::pair<int32_t, int32_t>>& triggers() {
  static std::vector<std::pair<int32_t, int32_t>> list;
  return list;
}

// Gives each test a running script engine, a fresh string table and no nodes. Node names are
// interned script strings, which is why the strings come up before any node is spawned and
// TearDown frees the nodes before it shuts the strings down.
class VehPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ScrTest_StartEngine();
    ScrString_Init();
    // Tests address nodes by literal index in spawning order, which holds only if the count starts
    // at zero.
    VehicleNode_ResetCount();
    triggers().clear();
    VehicleNode_SetTriggerObserver([](int32_t node, int32_t ent) { triggers().push_back({node, ent}); });
  }
  void TearDown() override {
    VehicleNode_SetTriggerObserver(nullptr);
    VehicleNode_FreeAll();
    ScrString_Shutdown();
    ScrTest_StopEngine();
  }

  // One map block; the classname goes in like the spawner's.
  static void spawn(const char* classname, const Keys& keys) {
    // Builds the block as the spawner would hold it: keys are interned in lower case, and values
    // lie one after another in a single text buffer, each with its terminator. "info_vehicle_node"
    // takes 17 characters plus one, so the next value starts at offset 18.
    SpawnVars vars{};
    auto add = [&](const std::string& k, const std::string& v) {
      SpawnVar& var = vars.vars[vars.count++];
      var.key = ScrString_InternLowercase(k.c_str(), 0);
      var.value = vars.text + vars.textUsed;
      std::memcpy(vars.text + vars.textUsed, v.c_str(), v.size() + 1);
      vars.textUsed += int32_t(v.size() + 1);
    };
    add("classname", classname);
    for (const auto& [k, v] : keys) add(k, v);
    VehicleNode_SpawnFromVars(&vars);
    G_ClearSpawnVars(&vars);
  }
  // A node named name at (x, y, 0) targeting target ("" for none).
  static void node(const char* name, float x, float y, const char* target, const Keys& more = {},
                   const char* classname = "info_vehicle_node") {
    Keys keys = {{"targetname", name}, {"origin", std::to_string(x) + " " + std::to_string(y) + " 0"}};
    // No target means no key at all, rather than a key with an empty value.
    if (*target) keys.push_back({"target", target});
    for (const auto& kv : more) keys.push_back(kv);
    spawn(classname, keys);
  }
  static const VehicleNode& at(int32_t i) { return *VehicleNode_Get(i); }
  // Runs fn and returns the text of the engine error it raised, or "" if it raised none. The error
  // state is reset so that the next call starts without the old error. fn is a plain function
  // pointer, so the lambdas passed in can't capture; they reach spawn because it is static.
  static std::string errorOf(void (*fn)()) {
    try {
      fn();
    } catch (const ComErrorUnwind&) {
      std::string text = Com_GetErrorText();
      Com_ResetErrorState();
      return text;
    }
    return "";
  }
};

// ---- nodes ---------------------------------------------------------------------

TEST_F(VehPathTest, ChainWithoutSpeedsIsCutEverywhereWithSpeedOne) {
  // With no speed anywhere in the chain there is nothing to interpolate from, so each node falls
  // back to 1 and loses its next link. A lookahead missing everywhere doesn't cut: the
  // interpolation test below gives none and its chain stays linked.
  node("a", 0, 0, "b");
  node("b", 100, 0, "c");
  node("c", 200, 0, "");
  VehicleNode_LinkAll();
  for (int32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(at(i).next, -1) << i;
    EXPECT_EQ(at(i).speed, 1.0f) << i;
  }
  EXPECT_EQ(at(1).prev, 0) << "previous links stay";
}

TEST_F(VehPathTest, SpeedOrLookaheadZeroEndsTheChain) {
  struct Case {
    const char* key;
  } cases[] = {{"speed"}, {"lookahead"}};
  for (const Case& c : cases) {
    // Empties the table so that a, b and c are nodes 0, 1 and 2 again for the second case.
    VehicleNode_FreeAll();
    node("a", 0, 0, "b", {{"speed", "10"}, {"lookahead", "2"}});
    node("b", 100, 0, "c", {{c.key, "0"}});
    node("c", 200, 0, "", {{"speed", "10"}, {"lookahead", "2"}});
    VehicleNode_LinkAll();
    SCOPED_TRACE(c.key);
    EXPECT_EQ(at(0).next, 1);
    EXPECT_EQ(at(1).next, -1);
    // The key that was given as 0 is the one replaced by 1.0; strcmp is nonzero for "lookahead"
    // and picks that field.
    EXPECT_EQ(std::strcmp(c.key, "speed") ? at(1).lookahead : at(1).speed, 1.0f);
  }
  // A lookahead of 0 is no anchor for its neighbours: a lies between no
  // positive values and keeps 1.0 as nothing was found.
  VehicleNode_FreeAll();
  node("a", 0, 0, "b", {{"speed", "10"}});
  node("b", 100, 0, "", {{"speed", "10"}, {"lookahead", "0"}});
  VehicleNode_LinkAll();
  EXPECT_EQ(at(0).lookahead, 1.0f);
}

TEST_F(VehPathTest, SpeedIsInterpolatedByPathDistance) {
  node("a", 0, 0, "b", {{"speed", "10"}});
  node("b", 100, 0, "c");
  node("c", 400, 0, "", {{"speed", "30"}});
  VehicleNode_LinkAll();
  // Speeds are given in mph and stored in units per second, at 17.6 units per second for each mph:
  // 10 becomes 176 and 30 becomes 528.
  EXPECT_NEAR(at(0).speed, 176.0f, 1e-3f);
  // b lies 100 of the 400 units along, so it gets 176 + 0.25 * (528 - 176) = 264. Halving by node
  // count would have given 352.
  EXPECT_NEAR(at(1).speed, 264.0f, 1e-3f);
  EXPECT_NEAR(at(2).speed, 528.0f, 1e-3f);
  EXPECT_EQ(at(1).next, 2);
  EXPECT_NEAR(at(0).length, 100.0f, 1e-4f);
  EXPECT_NEAR(at(0).dir[0], 1.0f, 1e-6f);
}

TEST_F(VehPathTest, LoopsLinkEveryNodeAndSelfTargetGetsNoNext) {
  node("a", 0, 0, "b", {{"speed", "10"}});
  node("b", 100, 0, "c");
  node("c", 100, 100, "a");
  // A node that targets itself gets neither next nor prev, even though its own speed is positive.
  node("s", 500, 0, "s", {{"speed", "10"}});
  VehicleNode_LinkAll();
  EXPECT_EQ(at(0).next, 1);
  EXPECT_EQ(at(1).next, 2);
  EXPECT_EQ(at(2).next, 0);
  EXPECT_EQ(at(0).prev, 2);
  EXPECT_NEAR(at(1).speed, 176.0f, 1e-3f) << "the walks end back at the start";
  EXPECT_EQ(at(3).next, -1);
  EXPECT_EQ(at(3).prev, -1);
}

TEST_F(VehPathTest, NotifyNodeLeavesTheChainAndIsNamedBySegment) {
  node("a", 0, 0, "n", {{"speed", "10"}});
  node("n", 40, 5, "b", {}, "info_vehicle_node_notify");
  node("b", 100, 0, "", {{"speed", "10"}});
  VehicleNode_LinkAll();
  // a targets n and n targets b, yet linking joins a straight to b. n stays in the table as node 1
  // and is reachable only through a's notify index.
  EXPECT_EQ(at(0).next, 2);
  EXPECT_EQ(at(2).prev, 0);
  EXPECT_EQ(at(0).notify, 1);
  EXPECT_EQ(at(1).flags, VEHNODE_FLAG_NOTIFY);
  for (float a : at(1).angles) EXPECT_EQ(a, 0.0f);
  // The fraction is n's projection on the segment from a to b: 40 of 100 units along x. Its
  // sideways offset of 5 doesn't count.
  EXPECT_NEAR(VehicleNode_NotifyFraction(0), 0.4f, 1e-6f);
  // The end node that is neither rotate nor notify keeps the marker.
  for (float a : at(2).angles) EXPECT_EQ(a, VEHNODE_NO_ANGLE);
}

TEST_F(VehPathTest, RotateNodeBlendsBetweenGivenAnglesTheShortWay) {
  node("a", 0, 0, "r", {{"speed", "10"}, {"angles", "0 170 0"}}, "info_vehicle_node_rotate");
  // r has no angles key, so its angles are filled in from a and b. The weight is path distance: r
  // is 100 of 400 units along.
  node("r", 100, 0, "b", {}, "info_vehicle_node_rotate");
  node("b", 400, 0, "", {{"speed", "10"}, {"angles", "0 -150 0"}}, "info_vehicle_node_rotate");
  VehicleNode_LinkAll();
  // 170 to -150 the short way is +40; a quarter of the way is 180, wrapped.
  EXPECT_NEAR(at(1).angles[1], -180.0f, 1e-3f);
  EXPECT_EQ(at(0).angles[1], 170.0f);
}

// The match ignores case and needs the full "info_vehicle_node", followed by nothing or by a
// suffix such as "_rotate". One letter more without the underscore, or one letter less, is
// refused.
TEST_F(VehPathTest, ClassnamesNeedTheWholePrefix) {
  struct Case {
    const char* classname;
    bool node;
  } cases[] = {{"info_vehicle_node", true},        {"INFO_VEHICLE_NODE", true},
               {"info_vehicle_node_rotate", true}, {"Info_Vehicle_Node_Notify", true},
               {"info_vehicle_nodes", false},      {"info_vehicle_nod", false}};
  for (const Case& c : cases) EXPECT_EQ(VehicleNode_IsNodeClassname(c.classname), c.node) << c.classname;
  spawn("INFO_VEHICLE_NODE_ROTATE", {{"targetname", "r"}});
  // A block of another class is passed over without an error and adds no node, so the count stays
  // at 1.
  spawn("info_vehicle_nodes", {{"targetname", "x"}});
  ASSERT_EQ(VehicleNode_Count(), 1);
  EXPECT_EQ(at(0).flags, VEHNODE_FLAG_ROTATE);
}

TEST_F(VehPathTest, BrokenNodesEndTheMapWithTheirMessages) {
  EXPECT_EQ(errorOf([] { spawn("info_vehicle_node", {{"origin", "1 2 3"}}); }),
            "ERROR: Vehicle path node( 1.000000, 2.000000, 3.000000 ) found with no name\n");
  // Starts from an empty table again, so exactly VEHICLE_NODE_MAX spawns fit whatever the failed
  // one left behind.
  VehicleNode_FreeAll();
  // All of them share one name: the limit is on nodes, and duplicate names are accepted at
  // spawning.
  for (int32_t i = 0; i < VEHICLE_NODE_MAX; ++i) spawn("info_vehicle_node", {{"targetname", "n"}});
  EXPECT_EQ(VehicleNode_Count(), VEHICLE_NODE_MAX);
  EXPECT_EQ(errorOf([] { spawn("info_vehicle_node", {{"targetname", "n"}}); }),
            "ERROR: Hit max vehicle path node count [4000]\n");
  // The refused node isn't counted. The expected message spells out 4000, so it has to change
  // together with VEHICLE_NODE_MAX.
  EXPECT_EQ(VehicleNode_Count(), VEHICLE_NODE_MAX);
}

// ---- path positions ------------------------------------------------------------

class VehPathPosTest : public VehPathTest {
 protected:
  // Nodes every 100 units along x at 15 mph (264 units/s), lookahead 1.
  void straight(int32_t count) {
    // Each node targets the following one and the last has no target, so the path ends there.
    // Since speed is 264 units per second and lookahead is 1, the lookahead point runs 264 units
    // in front of the position.
    for (int32_t i = 0; i < count; ++i) {
      const std::string name = "p" + std::to_string(i);
      const std::string target = i + 1 < count ? "p" + std::to_string(i + 1) : "";
      node(name.c_str(), 100.0f * float(i), 0, target.c_str(), {{"speed", "15"}, {"lookahead", "1"}});
    }
    VehicleNode_LinkAll();
  }
  // Hides the base fixture's at, so tests of this class can't read a node through that name.
  VehiclePathPos at(int32_t node, float fraction) {
    VehiclePathPos p;
    VehPathPos_Reset(&p);
    EXPECT_TRUE(VehPathPos_InitAtNode(&p, node));
    // Only the fraction is moved. The origin stays on the node, so a test that depends on the
    // origin must set it as well.
    p.fraction = fraction;
    return p;
  }
};

TEST_F(VehPathPosTest, LookaheadPointRunsAcrossNodes) {
  straight(6);
  VehiclePathPos p = at(0, 0.5f);
  float out[3];
  VehPathPos_PointAhead(&p, 0.0f, out);
  // Half of the first segment is 50 units, and 264 more lead to 314, past three nodes and into the
  // segment of p3.
  EXPECT_NEAR(out[0], 314.0f, 1e-3f);
  VehPathPos_PointAhead(&p, 1000.0f, out);
  EXPECT_NEAR(out[0], 500.0f, 1e-3f) << "stops at the last node";
  // Looking behind isn't clamped as looking ahead is: 250 - 264 = -14 lies before the first node,
  // and the point continues on the first segment's line.
  VehiclePathPos q = at(2, 0.5f);
  VehPathPos_PointBehind(&q, 0.0f, out);
  EXPECT_NEAR(out[0], 250.0f - 264.0f, 1e-3f);
  VehPathPos_PointBehind(&q, 100.0f, out);
  EXPECT_NEAR(out[0], 250.0f - 364.0f, 1e-3f) << "behind the first node on its line";
}

TEST_F(VehPathPosTest, StepMovesAtPathSpeedAndStopsAtTheEnd) {
  straight(3);
  VehiclePathPos p = at(0, 0.0f);
  VehPathPos_Step(&p, false);
  // One step is 1/20 second, so 264 units per second give 13.2 units, or 0.132 of a 100-unit
  // segment. The lookahead point would be at 264 but is held at the last node, x 200.
  EXPECT_NEAR(p.origin[0], 13.2f, 1e-3f);
  EXPECT_EQ(p.node, 0);
  EXPECT_NEAR(p.fraction, 0.132f, 1e-3f);
  EXPECT_NEAR(p.lookaheadPoint[0], 200.0f, 1e-3f);
  // 200 units at 13.2 a step take about 16 steps; the limit of 100 only guards against a position
  // that never arrives.
  for (int32_t i = 0; i < 100 && !VehPathPos_AtEnd(&p); ++i) VehPathPos_Step(&p, false);
  ASSERT_TRUE(VehPathPos_AtEnd(&p));
  // The last step runs its full 13.2 units toward the end node.
  EXPECT_NEAR(p.origin[0], 200.0f, 13.2f);
  EXPECT_EQ(p.node, 2);
  const float x = p.origin[0];
  VehPathPos_Step(&p, false);
  EXPECT_EQ(p.origin[0], x) << "nothing moves once at the end";

  // A position started on the last node has nowhere to go: one step marks it as at the end, with
  // the lookahead point on that node.
  VehiclePathPos last = at(2, 0.0f);
  VehPathPos_Step(&last, false);
  EXPECT_TRUE(VehPathPos_AtEnd(&last));
  EXPECT_EQ(last.lookaheadPoint[0], 200.0f);
}

TEST_F(VehPathPosTest, ReverseStepsGoBackAlongThePath) {
  straight(3);
  VehiclePathPos p = at(1, 0.5f);
  // at left the origin on p1, x 100, so it is moved by hand to match the fraction of 0.5.
  p.origin[0] = 150.0f;
  VehPathPos_Step(&p, true);
  EXPECT_NEAR(p.origin[0], 150.0f - 13.2f, 1e-3f);
  EXPECT_EQ(p.node, 1);
  // Eleven steps in all cover 145.2 of the 150 units, which leaves the position near x 4.8: on the
  // first segment, but not yet at the first node.
  for (int32_t i = 0; i < 10; ++i) VehPathPos_Step(&p, true);
  EXPECT_EQ(p.node, 0);
  EXPECT_GT(p.fraction, 0.0f);
  EXPECT_FALSE(VehPathPos_AtEnd(&p));
}

TEST_F(VehPathPosTest, ForwardPassingTriggersFarthestFirstWithoutTheStartNode) {
  straight(6);
  VehiclePathPos old = at(0, 0.5f);
  VehiclePathPos now = at(3, 0.2f);
  // The fourth argument is a node to watch for, and the result tells whether it was among those
  // passed: 2 was, 5 below wasn't. Node 0 isn't sent because the old position had already passed
  // it.
  EXPECT_TRUE(VehPathPos_TriggerCrossed(&old, &now, 7, 2, false, false));
  const std::vector<std::pair<int32_t, int32_t>> want = {{3, 7}, {2, 7}, {1, 7}};
  EXPECT_EQ(triggers(), want);
  triggers().clear();
  EXPECT_FALSE(VehPathPos_TriggerCrossed(&old, &now, 7, 5, false, false));
  EXPECT_TRUE(VehPathPos_TriggerCrossed(&old, &now, 7, 3, true, false)) << "quiet still reports";
  // The list was cleared after the first call, so these three come from the call with node 5. It
  // sent them although its result was false.
  EXPECT_EQ(triggers().size(), 3u) << "only the loud call sent";
}

TEST_F(VehPathPosTest, ReversePassingTriggersUpToTheNewNode) {
  straight(6);
  VehiclePathPos old = at(4, 0.5f);
  VehiclePathPos now = at(1, 0.5f);
  EXPECT_TRUE(VehPathPos_TriggerCrossed(&old, &now, 3, 2, false, true));
  // Backing from the middle of segment 4 to the middle of segment 1 passes nodes 4, 3 and 2, but
  // not 1, which still lies behind the car. As in forward travel, the node farthest along the move
  // is sent first.
  const std::vector<std::pair<int32_t, int32_t>> want = {{2, 3}, {3, 3}, {4, 3}};
  EXPECT_EQ(triggers(), want);
}

TEST_F(VehPathPosTest, NotifyPointAtFortyPercent) {
  node("a", 0, 0, "n", {{"speed", "10"}});
  node("n", 40, 5, "b", {}, "info_vehicle_node_notify");
  node("b", 100, 0, "c", {{"speed", "10"}});
  node("c", 200, 0, "", {{"speed", "10"}});
  VehicleNode_LinkAll();
  // Landing exactly on the point at 0.4 fires it and starting from it doesn't, in both directions.
  // A move that stops there and then continues therefore fires once.
  struct Case {
    float from, to;
    bool reverse;
    size_t sent;
  } cases[] = {{0.3f, 0.5f, false, 1}, {0.4f, 0.5f, false, 0}, {0.3f, 0.4f, false, 1},
               {0.5f, 0.3f, true, 1},  {0.5f, 0.4f, true, 1},  {0.4f, 0.3f, true, 0}};
  for (const Case& c : cases) {
    triggers().clear();
    VehiclePathPos old = at(0, c.from), now = at(0, c.to);
    // The watched node is 0, and the move stays within its segment, so the result is false even
    // when the notify node fires.
    EXPECT_FALSE(VehPathPos_TriggerCrossed(&old, &now, 1, 0, false, c.reverse));
    EXPECT_EQ(triggers().size(), c.sent) << c.from << " -> " << c.to;
    if (c.sent) {
      EXPECT_EQ(triggers()[0].first, 1);
    }
  }
  // Across nodes: leaving a's segment past the point, then from before it.
  triggers().clear();
  VehiclePathPos old = at(0, 0.5f), now = at(2, 0.1f);
  VehPathPos_TriggerCrossed(&old, &now, 1, -1, false, false);
  EXPECT_EQ(triggers(), (std::vector<std::pair<int32_t, int32_t>>{{2, 1}}));
  triggers().clear();
  // From 0.2 the point at 0.4 is still ahead, so n fires too. It comes after b, because the
  // farther node goes first.
  old = at(0, 0.2f);
  VehPathPos_TriggerCrossed(&old, &now, 1, -1, false, false);
  EXPECT_EQ(triggers(), (std::vector<std::pair<int32_t, int32_t>>{{2, 1}, {1, 1}}));
}

TEST_F(VehPathPosTest, ReversingOntoTheFirstNodeTriggersIt) {
  straight(3);
  // No segment lies behind the first node, so reversing can't move onto an earlier one. Arriving
  // at fraction 0 counts as passing it instead.
  VehiclePathPos old = at(0, 0.3f), now = at(0, 0.0f);
  VehPathPos_TriggerCrossed(&old, &now, 4, -1, false, true);
  EXPECT_EQ(triggers(), (std::vector<std::pair<int32_t, int32_t>>{{0, 4}}));
  triggers().clear();
  VehPathPos_TriggerCrossed(&old, &now, 4, -1, false, false);
  EXPECT_TRUE(triggers().empty()) << "forward does not";
}

TEST_F(VehPathPosTest, InitAtNotifyNodeIsRefusedAndLeavesThePosition) {
  node("a", 0, 0, "n", {{"speed", "10"}});
  node("n", 40, 5, "b", {}, "info_vehicle_node_notify");
  node("b", 100, 0, "", {{"speed", "10"}});
  VehicleNode_LinkAll();
  VehiclePathPos p = at(0, 0.25f);
  // The byte compare against this copy shows that a refused call changes nothing in the position.
  VehiclePathPos before = p;
  EXPECT_FALSE(VehPathPos_InitAtNode(&p, 1));
  EXPECT_EQ(std::memcmp(&p, &before, sizeof(p)), 0);
  // An index past the last node is refused the same way as a notify node, without an error.
  EXPECT_FALSE(VehPathPos_InitAtNode(&p, 99));
  EXPECT_TRUE(VehPathPos_InitAtNode(&p, 2));
  EXPECT_EQ(p.node, 2);
  EXPECT_EQ(p.origin[0], 100.0f);
}

TEST_F(VehPathPosTest, PlaceLocatesTheSegmentByProjection) {
  straight(4);
  VehiclePathPos p = at(0, 0.0f);
  const float origin[3] = {250.0f, 10.0f, 0.0f}, angles[3] = {0, 0, 0};
  VehPathPos_Place(&p, origin, angles);
  // The origin is projected on the path: x 250 is halfway along the segment from p2 to p3, and the
  // 10 units to the side don't matter.
  EXPECT_EQ(p.node, 2);
  EXPECT_NEAR(p.fraction, 0.5f, 1e-5f);
  // The old state was node 0 at fraction 0, which gives 0 + 264. Computed from the new place, the
  // point would have been held at the last node, x 300.
  EXPECT_NEAR(p.lookaheadPoint[0], 264.0f, 1e-3f) << "from the state before the move";
  const float back[3] = {120.0f, 0.0f, 0.0f};
  VehPathPos_PlaceAt(&p, back, angles, true);
  EXPECT_EQ(p.node, 1);
  EXPECT_NEAR(p.fraction, 0.2f, 1e-5f);
}

TEST_F(VehPathPosTest, SegmentCopiesFollowTheNodesByName) {
  straight(3);
  VehiclePathPos p = at(0, 0.0f);
  // Joins p0 to p2 directly in the position's own copy of the node, so the copy's length is 200.
  // The node table keeps p0's link to p1, which is why the next step brings 1 back.
  VehPathPos_InitSegment(&p, 0, 2);
  EXPECT_EQ(p.attachedNode.next, 2);
  EXPECT_NEAR(p.attachedNode.length, 200.0f, 1e-4f);
  EXPECT_EQ(p.attachedNodeAfterStep.next, 1);
  VehPathPos_Step(&p, false);
  EXPECT_EQ(p.attachedNode.next, 1) << "refreshed from the node of its name";
  // 13.2 units don't leave the first segment, so the copy for after the step is still that of p0.
  EXPECT_STREQ(ScrString_GetText(p.attachedNodeAfterStep.targetname), "p0");
  // The copies carry script string names, so they are released here, while the string table that
  // TearDown shuts down is still up.
  VehPathPos_ReleaseCopies(&p);
}

}  // namespace
