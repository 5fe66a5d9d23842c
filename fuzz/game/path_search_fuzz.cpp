// Input: a small node graph and a list of searches over it, byte by byte
// (bytes past the end read as 0):
//   u8 node count (1 to 255);
//   per node: u8 kind, u8 flag bits (0x1: not for humans, 0x2: chokepoint,
//       0x4: traversal mask), i8 x, y, z (times 16), u8 target name and u8
//       own name (0 none, else one of four names), u8 link count (at most
//       6), then per link: u8 neighbour, u8 cost, u8 badplace bits (one per
//       team 1 to 3);
//   then searches until the input ends: u8 wrapper, u8 start node, u8 goal
//       node, u8 team (0 to 5), u8 options (bit 0 negotiation, bit 1
//       ladders, bit 2 chokepoints, bits 3-4 jump factor 0, 1, 2, 0.5),
//       u8 distance (times 16).
// Every search returns its scratch block, builds a path of at most 32
// points whose node indices lie in the graph and whose traversal point is
// one of them, and a cleared path leaves no traversal count behind; never a
// crash, an overrun or a search that does not end. The seeds
// (tools/mkcorpus) are a square with a traversal across it.
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <vector>

#include "core/error.h"
#include "core/memory/scratch_stack.h"
#include "database/records/db_records.h"
#include "fuzz_engine.h"
#include "game/ai/actor.h"
#include "game/ai/actor_path.h"
#include "game/ai/path_node.h"
#include "game/ai/path_query.h"
#include "game/ai/path_search.h"
#include "game/g_entity.h"
#include "script/scr_stringlist.h"

namespace {

struct Reader {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  uint8_t u8() { return at < size ? data[at++] : 0; }
  int8_t i8() { return int8_t(u8()); }
  bool done() const { return at >= size; }
};

struct Built {
  PathData data{};
  std::vector<PathNode> nodes;
  std::deque<std::vector<PathLink>> links;
};

ScrString s_names[5];

void build(Reader& in, Built& b) {
  uint32_t count = in.u8();
  if (count == 0) count = 1;
  b.data.name = "fuzz_search";
  b.data.nodeCount = count;
  b.nodes.assign(count, PathNode{});
  b.data.nodes = b.nodes.data();
  for (PathNode& n : b.nodes) {
    n.type = in.u8() % 31;
    const uint8_t flags = in.u8();
    n.spawnflags = ((flags & 1) ? PNF_NOT_HUMAN : 0) | ((flags & 2) ? PNF_CHOKEPOINT : 0) |
                   ((flags & 4) ? PNF_TRAVERSAL_MASKED : 0);
    n.origin[0] = float(in.i8()) * 16.0f;
    n.origin[1] = float(in.i8()) * 16.0f;
    n.origin[2] = float(in.i8()) * 16.0f;
    n.overlapNodes[0] = n.overlapNodes[1] = -1;
    n.names[PATH_NAME_TARGET] = s_names[in.u8() % 5];
    n.names[PATH_NAME_TARGETNAME] = s_names[in.u8() % 5];
    n.linkCount = in.u8() % 7;
    std::vector<PathLink>& links = b.links.emplace_back(n.linkCount);
    for (PathLink& l : links) {
      l = PathLink{};
      l.nodeNum = uint16_t(in.u8() % count);
      l.cost = float(in.u8());
      const uint8_t bad = in.u8();
      for (int t = 0; t < 3; ++t) l.badplaceCounts[t] = (bad >> t) & 1;
    }
    n.links = n.linkCount ? reinterpret_cast<uint8_t*>(links.data()) : nullptr;
  }
}

void check(const ActorPath& path, uint32_t count) {
  if (path.pointCount < 0 || path.pointCount > ACTOR_PATH_MAX_POINTS) std::abort();
  if (path.pointCount == 0) return;
  if (path.traversalIndex < 0 || path.traversalIndex >= path.pointCount) std::abort();
  for (int32_t i = 0; i < path.pointCount; ++i)
    if (path.points[i].node < -1 || path.points[i].node >= int32_t(count)) std::abort();
  if (path.traversalIndex > 0 && path.points[path.traversalIndex].node < 0) std::abort();
}

void searches(Reader& in, Built& b) {
  const uint32_t count = b.data.nodeCount;
  ActorPath path;
  Path_Init(&path);
  path.contentMask = PATH_TRACE_MASK;
  for (int32_t n = 0; n < 64 && !in.done(); ++n) {
    const uint8_t wrapper = in.u8() % 5;
    PathNode* from = &b.nodes[in.u8() % count];
    PathNode* to = &b.nodes[in.u8() % count];
    path.team = in.u8() % 6;
    const uint8_t options = in.u8();
    const float distance = float(in.u8()) * 16.0f;
    static const float jumps[4] = {0.0f, 1.0f, 2.0f, 0.5f};
    path.pathrandompercent = (options & 0x80) ? 50 : 0;
    // No lookahead: the build traces nothing (there is no collision map).
    path.areaBudget = 0.0f;
    PathSearchRequest r;
    Path_ClearRequest(&r);
    float start[3], goal[3];
    Path_GetNodeOrigin(from, start);
    Path_GetNodeOrigin(to, goal);
    r.path = &path;
    r.startPos = start;
    r.goalPos = goal;
    r.startNode = from;
    r.goalNode = to;
    r.allowNegotiation = options & 1;
    r.allowLadders = (options >> 1) & 1;
    r.useChokepoints = (options >> 2) & 1;
    r.jumpFactor = jumps[(options >> 3) & 3];
    const uint64_t top = ScratchStack_GetTop();
    switch (wrapper) {
      case 0: Path_FindPath(&r); break;
      case 1: Path_FindPathAway(&r, goal, distance); break;
      case 2: Path_FindPathToNodeOrNearest(&r); break;
      case 3: {
        PathPlanes planes{};
        planes.count = 1;
        planes.normals[0][0] = 1.0f;
        planes.dists[0] = distance - 2048.0f;
        Path_FindPathInPlanes(&r, &planes);
        break;
      }
      default: {
        ActorGoal g{};
        g.pos[0] = goal[0];
        g.pos[1] = goal[1];
        g.pos[2] = goal[2];
        g.radius = distance;
        g.height = distance;
        Path_FindPathInGoalVolume(&r, &g, distance * distance);
        break;
      }
    }
    if (ScratchStack_GetTop() != top) std::abort();
    check(path, count);
    if (options & 0x40) {
      Path_Clear(&path);
      for (const PathNode& node : b.nodes)
        if (node.traversePathCount != 0) std::abort();
    }
  }
  Path_Clear(&path);
  for (const PathNode& node : b.nodes)
    if (node.traversePathCount != 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool started = false;
  if (!started) {
    FuzzEngine_Start();
    ScrString_Init();
    G_InitEntities();
    ScratchStack_Init();
    const char* texts[4] = {"t0", "t1", "t2", "t3"};
    for (int i = 0; i < 4; ++i) s_names[i + 1] = ScrString_Intern(texts[i], 0);
    started = true;
  }
  Reader in{data, size};
  static Built* built = nullptr;
  delete built;
  built = new Built;
  build(in, *built);
  try {
    Path_SetLevelData(&built->data);
  } catch (const ComErrorUnwind&) {
    Com_ResetErrorState();
    return 0;
  }
  if (Path_GetLevelData() != &built->data) return 0;
  searches(in, *built);
  Path_SetLevelData(nullptr);
  return 0;
}
