// Path search over builder graphs: the goal tests of the variants, heap
// order among equal costs, badplace counts per team, node spawnflags, jump
// links and ladders, the flee and nearest fallbacks, the rotating cost
// slots, A* against a plain Dijkstra on random graphs, and the scratch
// stack given back after every search.
#include <gtest/gtest.h>

#include <cmath>
#include <queue>
#include <random>
#include <vector>

#include "ai_test_env.h"
#include "core/memory/scratch_stack.h"
#include "game/ai/actor.h"
#include "game/ai/actor_path.h"
#include "game/ai/path_claims.h"
#include "game/ai/path_query.h"
#include "game/ai/path_search.h"
#include "game/g_entity.h"
#include "game/g_random.h"

namespace {

// Holds what one search needs: builder graphs come from the AI environment, request() fills in a
// search, find() runs it, and the tests read the outcome from the searched nodes or from path_.
// Requests point into start_ and goal_, so only the latest one is valid; building a second moves
// the ends of the first.
class PathSearchTest : public AiTest {
 protected:
  void SetUp() override {
    AiTest::SetUp();
    ScratchStack_Init();
    Path_Init(&path_);
    path_.pathrandompercent = 0;
    path_.contentMask = PATH_TRACE_MASK;
  }
  void TearDown() override {
    // Undoes SetUp in reverse, so the scratch stack goes before the base environment it was set up
    // after.
    ScratchStack_Shutdown();
    AiTest::TearDown();
  }

  // A request between two nodes, without a path unless asked.
  PathSearchRequest request(uint16_t from, uint16_t to, bool withPath = false) {
    // The request keeps pointers to start_ and goal_, not copies of the positions. Tests that
    // change a goal replace the pointer, and whatever it then points to has to outlive the search.
    PathSearchRequest r;
    Path_ClearRequest(&r);
    Path_GetNodeOrigin(node(from), start_);
    Path_GetNodeOrigin(node(to), goal_);
    r.startPos = start_;
    r.goalPos = goal_;
    r.startNode = node(from);
    r.goalNode = node(to);
    r.allowNegotiation = 1;
    r.allowLadders = 1;
    r.jumpFactor = 1.0f;
    if (withPath) r.path = &path_;
    return r;
  }
  // Every search gives its scratch block back, failed ones included.
  uint32_t find(PathSearchRequest* r) {
    // The top is compared across the call instead of with zero, so the check holds whatever was on
    // the stack before. It uses EXPECT because gtest's ASSERT macros cannot return from a function
    // that has a result.
    const uint64_t top = ScratchStack_GetTop();
    const uint32_t ok = Path_FindPath(r);
    EXPECT_EQ(ScratchStack_GetTop(), top);
    return ok;
  }
  // The node chain the latest search left from the goal back to the start.
  std::vector<uint32_t> chain(uint16_t goal) {
    std::vector<uint32_t> out;
    // Parents lead from the goal to the start, so each node goes in at the front to give
    // start-to-goal order. The cap of 10000 ends the loop should the parents ever form a cycle.
    // Read the chain before the next search, as it shows only the latest one.
    for (PathNode* n = node(goal); n && out.size() < 10000; n = Path_SearchParent(n)) out.insert(out.begin(), Path_NodeIndex(n));
    return out;
  }
  std::vector<int32_t> pathNodes() {
    std::vector<int32_t> out;
    for (int32_t i = path_.pointCount - 1; i >= 0; --i) out.push_back(path_.points[i].node);
    return out;
  }

  // Points are stored goal first: points[0] is where the path ends, which is what the tests look
  // at to learn which node a search chose.
  ActorPath path_{};
  float start_[3]{};
  float goal_[3]{};
};

TEST_F(PathSearchTest, AStartThatIsTheGoalSucceedsWithoutExpanding) {
  PathGraphBuilder b;
  b.AddNode(NODE_PATH, 0, 0, 0);
  b.AddNode(NODE_PATH, 100, 0, 0);
  b.LinkBoth(0, 1);
  install(b);
  PathSearchRequest r = request(0, 0, true);
  // The counter runs on across searches, so the test takes its value beforehand and expects no
  // change, not zero.
  const uint64_t expanded = Path_ExpandedNodeCount();
  ASSERT_EQ(find(&r), 1u);
  EXPECT_EQ(Path_ExpandedNodeCount(), expanded);
  EXPECT_EQ(path_.pointCount, 1);
  EXPECT_EQ(path_.points[0].node, 0);
}

TEST_F(PathSearchTest, AnEntryEqualToItsParentMovesAboveIt) {
  // Two routes of equal cost and estimate: B is pushed after A and, equal
  // to A, moves above it, so the goal is first reached through B.
  PathGraphBuilder b;
  b.AddNode(NODE_PATH, 0, 0, 0);     // 0 start
  b.AddNode(NODE_PATH, 100, 50, 0);  // 1 A
  b.AddNode(NODE_PATH, 100, -50, 0); // 2 B
  b.AddNode(NODE_PATH, 200, 0, 0);   // 3 goal
  // The order of these links matters: 0-1 before 0-2 is what makes A the first entry pushed. The
  // two nodes mirror each other in y, so each lies 111.8 from the start and from the goal, and
  // nothing but heap order decides between them.
  b.LinkBoth(0, 1).LinkBoth(0, 2).LinkBoth(1, 3).LinkBoth(2, 3);
  install(b);
  PathSearchRequest r = request(0, 3);
  ASSERT_EQ(find(&r), 1u);
  EXPECT_EQ(chain(3), (std::vector<uint32_t>{0, 2, 3}));
}

TEST_F(PathSearchTest, BadplaceCountsBlockTheirTeamOnly) {
  // A short link 0-1 and a long way round through 2.
  PathGraphBuilder b;
  b.AddNode(NODE_PATH, 0, 0, 0);
  b.AddNode(NODE_PATH, 100, 0, 0);
  b.AddNode(NODE_PATH, 50, 400, 0);
  b.LinkBoth(0, 1).LinkBoth(0, 2).LinkBoth(2, 1);
  install(b);
  struct Case {
    int32_t countSlot;  // 0..2: teams 1..3
    int32_t team;
    bool direct;
  };
  // The last slot also stops teams above 3, here 4 and 7. Team 0 passes whichever slot is set, and
  // the final case shows that the count of team 2 leaves team 3 alone.
  const Case cases[] = {
      {0, 1, false}, {0, 2, true},  {1, 2, false}, {2, 3, false}, {2, 4, false},
      {2, 7, false}, {0, 0, true},  {1, 0, true},  {2, 0, true},  {1, 3, true},
  };
  for (const Case& c : cases) {
    PathLink* links = Path_NodeLinks(node(0));
    for (uint32_t i = 0; i < node(0)->linkCount; ++i) {
      // Counts stay in the graph between cases, so all of them are cleared before one is set. Only
      // the links leaving node 0 are touched, which is the direction searched.
      for (uint8_t& n : links[i].badplaceCounts) n = 0;
      if (links[i].nodeNum == 1) links[i].badplaceCounts[c.countSlot] = 1;
    }
    path_.team = c.team;
    PathSearchRequest r = request(0, 1, true);
    ASSERT_EQ(find(&r), 1u);
    // The search succeeds either way, so the point count tells the routes apart: two points for
    // the direct link, three for the way round through node 2.
    EXPECT_EQ(path_.pointCount == 2, c.direct) << "count of team " << c.countSlot + 1 << ", searcher team " << c.team;
  }
}

TEST_F(PathSearchTest, ANodeBarredToHumansEndsTheirPathButIsNeverExpanded) {
  PathGraphBuilder b;
  b.AddNode(NODE_PATH, 0, 0, 0);
  b.AddNode(NODE_PATH, 100, 0, 0, 0, PNF_NOT_HUMAN);
  b.AddNode(NODE_PATH, 200, 0, 0);
  b.LinkBoth(0, 1).LinkBoth(1, 2);
  install(b);
  GameClient client{};
  // A client is what makes entity 1 human to the search. Entity 5 in the cases below gets none, so
  // it may cross the barred node just as a search without an entity does.
  spawn(1, 0, 0, 0)->client = &client;
  struct Case {
    int16_t entnum;
    uint16_t goal;
    bool found;
  };
  // Node 1 can be the goal because reaching it is enough. Going on to node 2 would mean expanding
  // node 1, and that is what the flag denies to entity 1.
  for (const Case c : {Case{1, 1, true}, Case{1, 2, false}, Case{int16_t(ENTITYNUM_NONE), 2, true}, Case{5, 2, true}}) {
    PathSearchRequest r = request(0, c.goal);
    r.entnum = c.entnum;
    EXPECT_EQ(find(&r), c.found ? 1u : 0u) << "entity " << c.entnum << " to " << c.goal;
  }
  // The client lives in this function's frame, so the entity must let go of it before the test
  // body ends and the fixture is torn down.
  G_GetEntity(1)->client = nullptr;
}

TEST_F(PathSearchTest, JumpFactorForbidsOrCheapensJumpLinks) {
  PathGraphBuilder b;
  b.AddNode(NODE_PATH, 0, 0, 0);     // 0
  b.AddNode(NODE_JUMP, 10, 0, 0);    // 1
  b.AddNode(NODE_JUMP, 110, 0, 0);   // 2
  b.AddNode(NODE_PATH, 120, 0, 0);   // 3 goal
  b.AddNode(NODE_PATH, 60, 60, 0);   // 4 the way round (cost 140)
  // The matching target and targetname pair nodes 1 and 2 as the two ends of one jump.
  b.SetName(1, PATH_NAME_TARGET, "jump_end").SetName(2, PATH_NAME_TARGETNAME, "jump_end");
  // One-way links with explicit costs: 10 + 100 + 10 = 120 over the jump against 70 + 70 = 140 the
  // way round, so the jump wins unless it is closed.
  b.Link(0, 1, 10).Link(1, 2, 100).Link(2, 3, 10).Link(0, 4, 70).Link(4, 3, 70);
  install(b);
  struct Case {
    float factor;
    std::vector<uint32_t> route;
    float g;
  };
  // The factor divides the cost of the jump link alone. With 2 the route costs 10 + 100 / 2 + 10 =
  // 70, while 0 closes the link and leaves the 140 route.
  const Case cases[] = {{0.0f, {0, 4, 3}, 140.0f}, {1.0f, {0, 1, 2, 3}, 120.0f}, {2.0f, {0, 1, 2, 3}, 70.0f}};
  for (const Case& c : cases) {
    PathSearchRequest r = request(0, 3);
    r.jumpFactor = c.factor;
    ASSERT_EQ(find(&r), 1u);
    EXPECT_EQ(chain(3), c.route) << "factor " << c.factor;
    EXPECT_FLOAT_EQ(Path_SearchG(node(3)), c.g) << "factor " << c.factor;
  }
  // Without negotiation the jump link itself is closed.
  PathSearchRequest r = request(0, 3);
  r.allowNegotiation = 0;
  ASSERT_EQ(find(&r), 1u);
  EXPECT_EQ(chain(3), (std::vector<uint32_t>{0, 4, 3}));
}

TEST_F(PathSearchTest, LaddersClosedLeaveTheBeginNodeReachable) {
  PathGraphBuilder b;
  b.AddNode(NODE_PATH, 0, 0, 0);  // 0
  const float up[3] = {20, 0, 0}, top[3] = {20, 0, 100};
  auto [begin, end] = b.AddTraversal(up, top, "ladder_up");
  const uint16_t goal = b.AddNode(NODE_PATH, 40, 0, 100);
  const uint16_t stairs = b.AddNode(NODE_PATH, 300, 300, 50);
  b.LinkBoth(0, begin).LinkBoth(end, goal).LinkBoth(0, stairs).LinkBoth(stairs, goal);
  install(b);
  PathSearchRequest r = request(0, goal);
  r.allowLadders = 0;
  ASSERT_EQ(find(&r), 1u);
  EXPECT_EQ(chain(goal), (std::vector<uint32_t>{0, stairs, goal}));
  // A fresh request allows ladders again, and the same graph now yields the route over the ladder.
  r = request(0, goal);
  ASSERT_EQ(find(&r), 1u);
  EXPECT_EQ(chain(goal), (std::vector<uint32_t>{0, begin, end, goal}));
  // The begin node hangs on an ordinary link from node 0. Closing ladders bars the climb from
  // begin to end, not the walk to its foot.
  r = request(0, begin);
  r.allowLadders = 0;
  EXPECT_EQ(find(&r), 1u);
}

TEST_F(PathSearchTest, FleeingGoesFarEnoughOrToTheFarthestNodeReached) {
  PathGraphBuilder b;
  for (int i = 0; i < 5; ++i) b.AddNode(NODE_PATH, float(i) * 100, 0, 0);
  b.AddNode(NODE_PATH, 0, 1000, 0);  // 5: alone
  for (uint16_t i = 0; i + 1 < 5; ++i) b.LinkBoth(i, uint16_t(i + 1));
  install(b);
  // Distances count from this point, not from the start: node 2 is 210 away and node 3 is 310, so
  // 250 is first met at node 3. None reaches 5000, so the search settles for node 4 at 410 and
  // still succeeds. Node 5 has no links and therefore nowhere to go.
  const float point[3] = {-10, 0, 0};
  struct Case {
    uint16_t start;
    float distance;
    uint32_t ok;
    int32_t end;
  };
  for (const Case c : {Case{0, 250, 1, 3}, Case{0, 5000, 1, 4}, Case{5, 5000, 0, -1}}) {
    Path_Init(&path_);
    PathSearchRequest r = request(c.start, c.start, true);
    r.goalPos = nullptr;
    r.goalNode = nullptr;
    const uint64_t top = ScratchStack_GetTop();
    EXPECT_EQ(Path_FindPathAway(&r, point, c.distance), c.ok) << "distance " << c.distance;
    EXPECT_EQ(ScratchStack_GetTop(), top);
    if (c.ok) {
      EXPECT_EQ(path_.points[0].node, c.end) << "distance " << c.distance;
    }
  }
}

TEST_F(PathSearchTest, CostSlotsRotateByFour) {
  PathGraphBuilder b;
  b.AddNode(NODE_PATH, 0, 0, 0);
  for (int i = 0; i < 5; ++i) b.AddNode(NODE_PATH, 10, float(i) * 10, 0, 0, PNF_CHOKEPOINT);
  b.AddNode(NODE_PATH, 5000, 0, 0);  // unreachable goal: every neighbour is visited
  for (uint16_t i = 1; i <= 5; ++i) b.Link(0, i);
  install(b);
  PathSearchRequest r = request(0, 6);
  PathCostParams params;
  Path_InitCostParams(&params, &r);
  const float costs[4] = {10, 20, 30, 40};
  // Replaces the costs just set up with four distinct values, so that each node's penalty shows
  // which slot it was given. This has to follow Path_InitCostParams, which fills the same array.
  for (int i = 0; i < 4; ++i) params.chokepointCosts[i] = costs[i];
  EXPECT_EQ(Path_SearchToNode(&r, 1, false, &params), 0u);
  // Neighbours take slots in link order, and the fifth wraps round to the first slot, hence 10
  // again.
  const float expected[5] = {10, 20, 30, 40, 10};
  for (uint16_t i = 1; i <= 5; ++i) EXPECT_FLOAT_EQ(node(i)->searchPenalty, expected[i - 1]) << "node " << i;
}

TEST_F(PathSearchTest, ChokepointCostsLeaveOneSlotFree) {
  PathGraphBuilder b;
  b.AddNode(NODE_PATH, 0, 0, 0);
  install(b);
  // The costs are drawn at random, so many seeds are tried. A slot is either free or costs 1024,
  // and at least one has to stay free for every seed.
  for (uint32_t seed = 1; seed < 200; ++seed) {
    G_SeedRandom(seed);
    PathSearchRequest r = request(0, 0);
    r.useChokepoints = 1;
    PathCostParams params;
    Path_InitCostParams(&params, &r);
    int freeSlots = 0;
    for (float c : params.chokepointCosts) {
      EXPECT_TRUE(c == 0.0f || c == 1024.0f);
      freeSlots += c == 0.0f;
    }
    EXPECT_GE(freeSlots, 1) << "seed " << seed;
    EXPECT_EQ(params.claimPenalty, 300.0f);
  }
}

TEST_F(PathSearchTest, WrappersFallBack) {
  PathGraphBuilder b;
  b.AddNode(NODE_PATH, 0, 0, 0);      // 0
  b.AddNode(NODE_PATH, 100, 0, 0);    // 1
  b.AddNode(NODE_PATH, 200, 0, 0);    // 2
  b.AddNode(NODE_PATH, 500, 0, 0);    // 3: apart, the goal
  b.LinkBoth(0, 1).LinkBoth(1, 2);
  // Sight runs only between neighbours in the row, so node 2 alone sees node 3. The goal volume
  // cases below depend on that.
  b.SetVisible(2, 3).SetVisible(1, 2).SetVisible(0, 1);
  install(b);

  // To the node or the one nearest it.
  PathSearchRequest r = request(0, 3, true);
  EXPECT_EQ(find(&r), 0u);
  r = request(0, 3, true);
  ASSERT_EQ(Path_FindPathToNodeOrNearest(&r), 1u);
  // Node 3 has no links. Of the nodes that can be reached, node 2 at x 200 is closest to it at x
  // 500, and the path ends at that node's own position.
  EXPECT_EQ(path_.points[0].node, 2);
  EXPECT_FLOAT_EQ(path_.points[0].pos[0], 200.0f);

  // Planes: an end outside fails at once; inside, the search keeps to them.
  PathPlanes planes{};
  planes.count = 1;
  // One plane facing +x: node 1 at x 100 lies inside, node 2 at x 200 outside.
  planes.normals[0][0] = 1;
  planes.dists[0] = 150;  // x <= 150
  r = request(0, 2, true);
  EXPECT_EQ(Path_FindPathInPlanes(&r, &planes), 0u);
  r = request(0, 1, true);
  EXPECT_EQ(Path_FindPathInPlanes(&r, &planes), 1u);

  // In the goal volume: the first node near the goal position that sees the goal node.
  ActorGoal goal{};
  // Nodes 1 and 2 both lie 50 from this position, so nearness cannot decide between them. Node 2
  // is chosen because it sees the goal node. With the planes added node 2 drops out, node 1 lacks
  // the sight, and the search fails.
  goal.pos[0] = 150;
  goal.radius = 100;
  goal.height = 100;
  r = request(0, 3, true);
  r.goalPos = goal.pos;
  ASSERT_EQ(Path_FindPathInGoalVolume(&r, &goal, 100 * 100), 1u);
  EXPECT_EQ(path_.points[0].node, 2);
  r = request(0, 3, true);
  r.goalPos = goal.pos;
  EXPECT_EQ(Path_FindPathInGoalVolumeInPlanes(&r, &goal, 100 * 100, &planes), 0u);

  // Fleeing in planes fails when the farthest node sees the start.
  const float point[3] = {0, 0, 0};
  r = request(1, 1, true);
  EXPECT_EQ(Path_FindPathAwayInPlanes(&r, point, 1000, &planes), 0u);

  // A missing node fails without searching.
  r = request(0, 1, true);
  r.goalNode = nullptr;
  const float nowhere[3] = {90000, 90000, 0};
  r.goalPos = nowhere;
  EXPECT_EQ(find(&r), 0u);
}

TEST_F(PathSearchTest, NodeSeeingNodeReturnsTheStartAtOnceOrSearches) {
  PathGraphBuilder b;
  b.AddNode(NODE_PATH, 0, 0, 0);
  b.AddNode(NODE_PATH, 100, 0, 0);
  b.AddNode(NODE_PATH, 200, 0, 0);
  b.AddNode(NODE_PATH, 300, 0, 0);
  b.LinkBoth(0, 1).LinkBoth(1, 2).LinkBoth(2, 3);
  b.SetVisible(2, 3);
  install(b);
  Sentient* s = sentientFor(spawn(1, 0, 0, 0), 1);
  ASSERT_NE(s, nullptr);
  SentientInfo info{};
  // From node 0 the search has to pass node 1, which does not see node 3, before it gets to node
  // 2. With node 2 as the known node the answer is the start itself.
  info.knownNode = node(0);
  EXPECT_EQ(Path_FindNodeSeeingNode(node(3), s, &info, PATH_TRACE_MASK), node(2));
  info.knownNode = node(2);
  EXPECT_EQ(Path_FindNodeSeeingNode(node(3), s, &info, PATH_TRACE_MASK), node(2));
  EXPECT_EQ(Path_FindNodeSeeingNode(nullptr, s, &info, PATH_TRACE_MASK), nullptr);
}

// Plain Dijkstra over the same links.
float dijkstra(uint32_t count, uint32_t from, uint32_t to) {
  // Nodes never reached keep infinity, which the caller reads as no path.
  std::vector<float> dist(count, INFINITY);
  using Item = std::pair<float, uint32_t>;
  std::priority_queue<Item, std::vector<Item>, std::greater<Item>> q;
  dist[from] = 0;
  q.push({0, from});
  while (!q.empty()) {
    auto [d, n] = q.top();
    q.pop();
    // The queue cannot lower an entry in place, so an improved node is pushed again and its older
    // entry stays behind. If a node drops from 50 to 30, the entry of 50 surfaces later and is
    // skipped here.
    if (d > dist[n]) continue;
    const PathNode* node = Path_NodeByIndex(n);
    const PathLink* links = Path_NodeLinks(node);
    for (uint32_t i = 0; i < node->enabledLinkCount; ++i) {
      const float nd = d + links[i].cost;
      if (nd < dist[links[i].nodeNum]) {
        dist[links[i].nodeNum] = nd;
        q.push({nd, links[i].nodeNum});
      }
    }
  }
  return dist[to];
}

TEST_F(PathSearchTest, AStarMatchesDijkstraOnRandomGraphs) {
  // The fixed seed repeats the same graphs on every run with one standard library. The
  // distributions are not specified bit for bit, so another library may build different ones.
  std::mt19937 rng(7);
  for (int graphNo = 0; graphNo < 20; ++graphNo) {
    PathGraphBuilder b;
    const uint16_t n = 150;
    std::uniform_real_distribution<float> pos(0, 2000);
    std::vector<std::array<float, 3>> p;
    for (uint16_t i = 0; i < n; ++i) {
      p.push_back({pos(rng), pos(rng), 0});
      b.AddNode(NODE_PATH, p[i][0], p[i][1], 0);
    }
    // Links cost at least their straight length. An estimate by straight distance then never
    // exceeds the true cost, which A* needs to find the cheapest route; a stretch below 1 could
    // make the two searches differ for good reason.
    std::uniform_real_distribution<float> stretch(1.0f, 3.0f);
    for (uint16_t i = 0; i < n; ++i)
      for (uint16_t j = uint16_t(i + 1); j < n; ++j) {
        const float d = std::hypot(p[i][0] - p[j][0], p[i][1] - p[j][1]);
        if (d < 260) b.LinkBoth(i, j, d * stretch(rng));
      }
    install(b);
    for (int q = 0; q < 10; ++q) {
      const uint16_t from = uint16_t(rng() % n), to = uint16_t(rng() % n);
      PathSearchRequest r = request(from, to);
      const float expected = dijkstra(n, from, to);
      const uint32_t ok = find(&r);
      // Both searches must first agree on whether the goal can be reached at all; costs are
      // compared only when it can.
      ASSERT_EQ(ok != 0, std::isfinite(expected)) << "graph " << graphNo << " " << from << "->" << to;
      if (ok) {
        // The slack is part relative and part absolute, about 0.021 at a cost of 2000. The
        // absolute part still leaves room when from and to are the same node and the expected cost
        // is 0.
        EXPECT_NEAR(Path_SearchG(node(to)), expected, expected * 1e-5f + 1e-3f);
      }
    }
  }
}

TEST_F(PathSearchTest, TheLastGoalIsKeptForTheBadPathReport) {
  PathGraphBuilder b;
  b.AddNode(NODE_PATH, 0, 0, 0);
  b.AddNode(NODE_PATH, 100, 0, 0);
  b.AddNode(NODE_PATH, 900, 0, 0);  // apart
  b.LinkBoth(0, 1);
  install(b);
  PathSearchRequest r = request(0, 2);
  EXPECT_EQ(find(&r), 0u);
  float last[3];
  Path_GetLastSearchGoal(last);
  // The goal was recorded although the search failed. Its 900 also makes the later zero
  // meaningful, since a search that stored nothing would leave 900 in place.
  EXPECT_FLOAT_EQ(last[0], 900.0f);
  const float point[3] = {0, 0, 0};
  r = request(0, 0);
  r.goalPos = nullptr;
  EXPECT_EQ(Path_FindPathAway(&r, point, 50), 1u);
  Path_GetLastSearchGoal(last);
  EXPECT_FLOAT_EQ(last[0], 0.0f) << "a search without a goal stores the zero vector";
}

TEST_F(PathSearchTest, ATraversalHeldByAnotherSentientIsNotTaken) {
  PathGraphBuilder b;
  const uint16_t s = b.AddNode(NODE_PATH, -50, 0, 0);
  const float from[3] = {0, 0, 0}, to[3] = {100, 0, 0};
  auto [begin, end] = b.AddTraversal(from, to, "jump_across");
  const uint16_t round = b.AddNode(NODE_PATH, 50, 400, 0);
  // The way round climbs to y 400 and back, far longer than the jump, so a search takes it only
  // when the traversal is denied.
  b.LinkBoth(s, begin).LinkBoth(s, round).LinkBoth(round, end);
  install(b);
  Sentient* self = sentientFor(spawn(1, -50, 0, 0), 1);
  Sentient* other = sentientFor(spawn(2, 0, 0, 0), 1);
  ASSERT_NE(self, nullptr);
  ASSERT_NE(other, nullptr);
  struct Case {
    Sentient* holder;
    int16_t searcher;
    bool through;
  };
  // A traversal is denied only when someone other than the searcher holds it. A search without an
  // entity ignores the holder.
  for (const Case c : {Case{nullptr, 1, true}, Case{other, 1, false}, Case{self, 1, true},
                       Case{other, int16_t(ENTITYNUM_NONE), true}}) {
    if (c.holder) Path_ClaimNodeDirect(node(begin), c.holder);
    PathSearchRequest r = request(s, end);
    r.entnum = c.searcher;
    ASSERT_EQ(find(&r), 1u);
    // Element 1 is the first node after the start, either the traversal's begin node or the way
    // round. The ASSERT above guarantees a route, so the chain has at least two nodes.
    EXPECT_EQ(chain(end)[1] == begin, c.through) << "holder " << (c.holder == other ? "other" : "self or none");
    // Claims outlast a search, so each is released before the next case.
    if (c.holder) Path_ReleaseNode(c.holder, 0);
  }
}

}  // namespace
