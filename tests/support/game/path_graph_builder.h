// Path graphs for tests: nodes of every kind, links with their costs,
// overlapping and attached nodes, traversal pairs, a visibility table and
// the name list, made either in memory (the level's data installed directly
// with Path_SetLevelData) or as the "aipaths" asset of a zone the level
// loads. Static nodes get a kd-tree split on x and y; nodes attached to an
// entity get one tree per carrier over their local origins, as the map
// compiler lays them out.
//
//   PathGraphBuilder b;
//   const uint16_t a = b.AddNode(NODE_PATH, 0, 0, 0);
//   const uint16_t c = b.AddNode(NODE_COVER_STAND, 100, 0, 0, 90);
//   b.LinkBoth(a, c);
//   PathGraph graph = b.Build("maps/test.d3dbsp");
//   Path_SetLevelData(graph.data());
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "game/ai/path_node.h"

class FFZone;

// A graph built in memory: owns the records, the links, the trees and one
// reference to every string it interned (released when it goes).
class PathGraph {
 public:
  PathGraph() = default;
  PathGraph(const PathGraph&) = delete;
  PathGraph& operator=(const PathGraph&) = delete;
  PathGraph(PathGraph&&) = default;
  // Releases the strings this graph held before taking the other's.
  PathGraph& operator=(PathGraph&& other) noexcept;
  ~PathGraph();

  PathData* data() { return data_.get(); }
  PathNode* node(uint16_t index) { return &nodes_[index]; }

 private:
  friend class PathGraphBuilder;
  std::unique_ptr<PathData> data_;
  std::vector<PathNode> nodes_;
  std::vector<std::vector<PathLink>> links_;
  std::deque<PathNodeTree> trees_;
  std::deque<std::vector<uint16_t>> leaves_;
  std::vector<PathNodeTreeList> treeLists_;
  std::vector<uint8_t> visibility_;
  std::deque<std::string> texts_;
  std::vector<ScrString> strings_;
};

class PathGraphBuilder {
 public:
  // A node at (x, y, z) facing yaw degrees; returns its index.
  uint16_t AddNode(PathNodeKind type, float x, float y, float z, float yaw = 0.0f, int32_t spawnflags = 0);
  PathGraphBuilder& SetSpawnflags(uint16_t node, int32_t spawnflags);
  PathGraphBuilder& SetName(uint16_t node, PathNodeName which, const std::string& text);
  PathGraphBuilder& SetMinUseDistSq(uint16_t node, float value);
  // The node rides on the entity whose targetname this is; its position and
  // yaw are then in that entity's frame.
  PathGraphBuilder& SetParent(uint16_t node, const std::string& parentTargetname);
  // A link from one node to the other; the cost defaults to their distance.
  PathGraphBuilder& Link(uint16_t from, uint16_t to, float cost = -1.0f);
  PathGraphBuilder& LinkBoth(uint16_t a, uint16_t b, float cost = -1.0f);
  // Path nodes on a grid of columns x rows, spacing apart from the origin,
  // row by row, each linked both ways to its four neighbours; returns the
  // first node's index.
  uint16_t AddGrid(int columns, int rows, float spacing);
  // The two nodes occupy the same spot (each lists the other).
  PathGraphBuilder& Overlap(uint16_t a, uint16_t b);
  // A traversal: a begin node linked to an end node, the begin naming its
  // animation script and targeting the end. Returns (begin, end).
  std::pair<uint16_t, uint16_t> AddTraversal(const float* from, const float* to, const std::string& animscript,
                                             bool is3D = false);
  // The pair sees (or does not see) each other in the visibility table;
  // without any call the data has no table.
  PathGraphBuilder& SetVisible(uint16_t a, uint16_t b, bool visible = true);
  PathGraphBuilder& SetVersion(uint16_t version);
  PathGraphBuilder& AddNameListEntry(const std::string& text);
  // Without trees the store searches node by node.
  PathGraphBuilder& SetTrees(bool withTrees);

  uint32_t NodeCount() const { return uint32_t(nodes_.size()); }

  // The graph in memory, its strings interned in the engine's string table.
  PathGraph Build(const std::string& assetName) const;
  // The graph as a zone's "aipaths" asset of that name (added to the zone).
  PathData* Write(FFZone& zone, const std::string& assetName) const;

 private:
  struct NodeDesc {
    PathNodeKind type;
    float origin[3];
    float yaw;
    int32_t spawnflags;
    float minusedistsq;
    std::array<std::string, 5> names;
    std::string parent;
    int16_t overlap[2] = {-1, -1};
    std::vector<PathLink> links;
  };
  // A tree over the nodes (indices), split on x and y.
  template <typename MakeTree, typename MakeLeaf>
  PathNodeTree* buildTree(std::vector<uint16_t> nodes, MakeTree makeTree, MakeLeaf makeLeaf) const;
  void fillNode(const NodeDesc& d, PathNode* out) const;

  std::vector<NodeDesc> nodes_;
  std::vector<std::pair<uint16_t, uint16_t>> visible_;
  bool hasVisibility_ = false;
  uint16_t version_ = PATH_VERSION_WITH_PARENTS;
  std::vector<std::string> nameList_;
  bool withTrees_ = true;
};
