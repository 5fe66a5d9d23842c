// Input: a level's "aipaths" data described byte by byte (little-endian;
// bytes past the end read as 0), built into the stored records and handed
// to the path store as a loaded fast file would hand it:
//   u16 node count (at most 8300, so the 8192 limit is crossed), u16 bytes
//       of visibility table, u8 tree records, u8 static tree root (255: no
//       static tree), u8 dynamic trees;
//   per node: u8 kind, u8 link count (at most 8), i8 overlap nodes x2, i8
//       x, y, z (times 16), u8 spawnflags, then one u16 target per link;
//   the visibility bytes;
//   per tree record: i8 axis, i8 split (times 16), u8 less and greater
//       record (255: none), u8 leaf count (at most 16), one u16 node index
//       per leaf entry (a leaf is a record of negative axis);
//   per dynamic tree: u8 root record, i8 tree count.
// Children may be shared, point back up or stand for anything: the data is
// either refused through the engine's recoverable error with no data
// installed, or installed and searched with every hit a node of the array
// inside the radius and the count inside the capacity; never a crash, an
// overrun or a walk that does not end. The seeds (tools/mkcorpus) are a
// small linked graph with its tree.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <vector>

#include "core/error.h"
#include "database/records/db_records.h"
#include "fuzz_engine.h"
#include "game/ai/path_node.h"
#include "game/ai/path_query.h"
#include "game/g_entity.h"
#include "script/scr_stringlist.h"

namespace {

constexpr uint32_t MAX_INPUT_NODES = 8300;
constexpr uint8_t NO_RECORD = 255;

struct Reader {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  uint8_t u8() { return at < size ? data[at++] : 0; }
  int8_t i8() { return int8_t(u8()); }
  uint16_t u16() {
    const uint16_t lo = u8();
    return uint16_t(lo | uint16_t(u8()) << 8);
  }
};

// Everything the built data points into lives here until the next input.
struct Built {
  PathData data{};
  std::vector<PathNode> nodes;
  std::deque<std::vector<PathLink>> links;
  std::vector<uint8_t> visibility;
  std::vector<PathNodeTree> records;
  std::deque<std::vector<uint16_t>> leaves;
  std::vector<PathNodeTreeList> dynamic;
};

void build(Reader& in, Built& b) {
  const uint32_t nodeCount = in.u16() % (MAX_INPUT_NODES + 1);
  const uint16_t visibilityBytes = in.u16();
  const uint8_t recordCount = in.u8();
  const uint8_t staticRoot = in.u8();
  const uint8_t dynamicCount = in.u8() % 5;
  b.data.name = "fuzz";
  b.data.nodeCount = nodeCount;
  b.nodes.assign(nodeCount, PathNode{});
  b.data.nodes = nodeCount ? b.nodes.data() : nullptr;
  for (PathNode& n : b.nodes) {
    n.type = in.u8() % 31;
    n.linkCount = in.u8() % 9;
    n.overlapNodes[0] = in.i8();
    n.overlapNodes[1] = in.i8();
    n.origin[0] = float(in.i8()) * 16.0f;
    n.origin[1] = float(in.i8()) * 16.0f;
    n.origin[2] = float(in.i8()) * 16.0f;
    n.spawnflags = in.u8();
    std::vector<PathLink>& links = b.links.emplace_back(n.linkCount);
    for (PathLink& l : links) {
      l = PathLink{};
      l.nodeNum = in.u16();
      l.cost = 1.0f;
    }
    n.links = n.linkCount ? reinterpret_cast<uint8_t*>(links.data()) : nullptr;
  }
  b.visibility.resize(visibilityBytes);
  for (uint8_t& v : b.visibility) v = in.u8();
  b.data.bytes20Count = visibilityBytes;
  b.data.bytes20 = visibilityBytes ? b.visibility.data() : nullptr;
  b.records.assign(recordCount, PathNodeTree{});
  for (PathNodeTree& r : b.records) {
    r.axis = in.i8();
    const float split = float(in.i8()) * 16.0f;
    std::memcpy(r.pad_0x4, &split, sizeof(split));
    const uint8_t less = in.u8();
    const uint8_t greater = in.u8();
    const uint8_t leafCount = in.u8() % 17;
    if (r.axis < 0) {
      std::vector<uint16_t>& leaf = b.leaves.emplace_back(leafCount);
      for (uint16_t& i : leaf) i = in.u16();
      r.leaf.nodeCount = leafCount;
      r.leaf.nodes = leafCount ? leaf.data() : nullptr;
    } else {
      r.children[0] = less < recordCount ? &b.records[less] : nullptr;
      r.children[1] = greater < recordCount ? &b.records[greater] : nullptr;
    }
  }
  if (staticRoot != NO_RECORD && staticRoot < recordCount) {
    b.data.treeCount = 1;
    b.data.trees = &b.records[staticRoot];
  }
  b.dynamic.assign(dynamicCount, PathNodeTreeList{});
  for (PathNodeTreeList& t : b.dynamic) {
    const uint8_t root = in.u8();
    const int8_t count = in.i8();
    t.trees = root < recordCount ? &b.records[root] : nullptr;
    // A count past the records the root stands among is left to the check
    // only when it stays inside them.
    t.treeCount = t.trees && count > 0 && root + count > recordCount ? recordCount - root : count;
  }
  b.data.treeListCount = dynamicCount;
  b.data.treeLists = dynamicCount ? b.dynamic.data() : nullptr;
}

void search(const PathData& data) {
  static PathNodeHit hits[64];
  const float origins[3][3] = {{0, 0, 0}, {512, -256, 64}, {-1024, 1024, -512}};
  for (const float* origin : origins) {
    for (const float radius : {64.0f, 700.0f, 5000.0f}) {
      const int32_t capacity = radius > 1000.0f ? 64 : 7;
      const int32_t n = Path_NodesInCylinder(origin, nullptr, radius, 1e9f, hits, capacity, 0xFFFFFFFFu);
      if (n < 0 || n > capacity) std::abort();
      for (int32_t i = 0; i < n; ++i) {
        const PathNode* node = hits[i].node;
        if (node < data.nodes || node >= data.nodes + data.nodeCount) std::abort();
        if (hits[i].distSq > radius * radius) std::abort();
      }
    }
  }
  for (uint32_t i = 0; i + 1 < data.nodeCount && i < 64; ++i)
    (void)Path_NodesVisible(&data.nodes[i], &data.nodes[data.nodeCount - 1 - i]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool started = false;
  if (!started) {
    FuzzEngine_Start();
    ScrString_Init();
    G_InitEntities();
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
    if (Path_GetLevelData() != nullptr) std::abort();  // refused data is never installed
    return 0;
  }
  if (Path_GetLevelData() != &built->data || built->data.nodeCount > MAX_PATH_NODES) std::abort();
  search(built->data);
  Path_SetLevelData(nullptr);
  return 0;
}
