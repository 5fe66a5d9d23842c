// Path graphs for tests, in memory or as zone assets.
#include "path_graph_builder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

#include "ff_zone.h"
#include "script/scr_stringlist.h"

namespace {

// Nodes a leaf holds at most.
constexpr size_t LEAF_SIZE = 4;
// The version word of the stored data sits after the parents-resolved byte.
constexpr size_t VERSION_OFFSET = 0x1A;

// Goes by byte offset and fills bytes 26 and 27 of the data; memcpy does this without a typed
// access at that address.
void setVersion(PathData* data, uint16_t version) {
  std::memcpy(reinterpret_cast<uint8_t*>(data) + VERSION_OFFSET, &version, sizeof(version));
}

// The split lives in the four bytes the struct declares as padding. buildTree sets it for inner
// nodes and leaves it alone in leaves.
void setSplit(PathNodeTree* tree, float split) { std::memcpy(tree->pad_0x4, &split, sizeof(split)); }

}  // namespace

// strings_ has one entry for each intern call, repeats included, so each reference taken is
// dropped exactly once.
PathGraph::~PathGraph() {
  for (ScrString s : strings_) ScrString_RemoveRefToString(s);
}

// Drops this graph's own string references before taking over the other's. Moving the containers
// hands over their storage instead of copying elements, so the pointers inside data_ still lead to
// the nodes, links and leaves they were set to.
PathGraph& PathGraph::operator=(PathGraph&& other) noexcept {
  if (this == &other) return *this;
  for (ScrString s : strings_) ScrString_RemoveRefToString(s);
  strings_.clear();
  data_ = std::move(other.data_);
  nodes_ = std::move(other.nodes_);
  links_ = std::move(other.links_);
  trees_ = std::move(other.trees_);
  leaves_ = std::move(other.leaves_);
  treeLists_ = std::move(other.treeLists_);
  visibility_ = std::move(other.visibility_);
  texts_ = std::move(other.texts_);
  strings_ = std::move(other.strings_);
  // An entry left behind would have its reference dropped a second time by the other graph's
  // destructor.
  other.strings_.clear();
  return *this;
}

// The returned index is the node's number in links, overlaps and tree leaves. It follows the order
// of calls and has 16 bits, which bounds a graph to 65536 nodes.
uint16_t PathGraphBuilder::AddNode(PathNodeKind type, float x, float y, float z, float yaw, int32_t spawnflags) {
  NodeDesc d{};
  d.type = type;
  d.origin[0] = x;
  d.origin[1] = y;
  d.origin[2] = z;
  d.yaw = yaw;
  d.spawnflags = spawnflags;
  nodes_.push_back(d);
  return uint16_t(nodes_.size() - 1);
}

PathGraphBuilder& PathGraphBuilder::SetSpawnflags(uint16_t node, int32_t spawnflags) {
  // at() throws for a number AddNode has not given out, as in the other setters that take a node.
  nodes_.at(node).spawnflags = spawnflags;
  return *this;
}

PathGraphBuilder& PathGraphBuilder::SetName(uint16_t node, PathNodeName which, const std::string& text) {
  nodes_.at(node).names[which] = text;
  return *this;
}

PathGraphBuilder& PathGraphBuilder::SetMinUseDistSq(uint16_t node, float value) {
  nodes_.at(node).minusedistsq = value;
  return *this;
}

PathGraphBuilder& PathGraphBuilder::SetParent(uint16_t node, const std::string& parentTargetname) {
  nodes_.at(node).parent = parentTargetname;
  return *this;
}

PathGraphBuilder& PathGraphBuilder::Link(uint16_t from, uint16_t to, float cost) {
  const NodeDesc& a = nodes_.at(from);
  const NodeDesc& b = nodes_.at(to);
  // A negative cost asks for the straight distance: from (0,0,0) to (3,4,0) it becomes 5. It is
  // worked out now from the origins and stored, and the link runs one way.
  if (cost < 0.0f) {
    const float d[3] = {b.origin[0] - a.origin[0], b.origin[1] - a.origin[1], b.origin[2] - a.origin[2]};
    cost = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  }
  PathLink link{};
  link.cost = cost;
  link.nodeNum = to;
  nodes_.at(from).links.push_back(link);
  return *this;
}

// Nodes are numbered row by row: AddGrid(3, 2, 64) on an empty builder makes 0 to 5, with node 4
// at (64, 64). All nodes are added first because Link needs both ends to exist.
uint16_t PathGraphBuilder::AddGrid(int columns, int rows, float spacing) {
  const uint16_t first = uint16_t(nodes_.size());
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < columns; ++x) AddNode(NODE_PATH, float(x) * spacing, float(y) * spacing, 0);
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < columns; ++x) {
      const uint16_t i = uint16_t(first + y * columns + x);
      // Looking just right and to the next row meets each neighbouring pair once; LinkBoth
      // supplies the way back. Diagonals are not linked.
      if (x + 1 < columns) LinkBoth(i, uint16_t(i + 1));
      if (y + 1 < rows) LinkBoth(i, uint16_t(i + columns));
    }
  return first;
}

PathGraphBuilder& PathGraphBuilder::LinkBoth(uint16_t a, uint16_t b, float cost) {
  Link(a, b, cost);
  return Link(b, a, cost);
}

PathGraphBuilder& PathGraphBuilder::Overlap(uint16_t a, uint16_t b) {
  // A negative first slot counts as free. Once it is taken, a further overlap goes to the second
  // slot and replaces what was there.
  auto add = [](NodeDesc& d, uint16_t other) {
    if (d.overlap[0] < 0) d.overlap[0] = int16_t(other);
    else d.overlap[1] = int16_t(other);
  };
  add(nodes_.at(a), b);
  add(nodes_.at(b), a);
  return *this;
}

std::pair<uint16_t, uint16_t> PathGraphBuilder::AddTraversal(const float* from, const float* to,
                                                             const std::string& animscript, bool is3D) {
  const uint16_t begin =
      AddNode(is3D ? NODE_NEGOTIATION_BEGIN_3D : NODE_NEGOTIATION_BEGIN, from[0], from[1], from[2]);
  const uint16_t end = AddNode(is3D ? NODE_NEGOTIATION_END_3D : NODE_NEGOTIATION_END, to[0], to[1], to[2]);
  // The begin node's number makes the shared name unique within the graph: begin 4 and end 5 meet
  // under "traverse_4". The link runs from begin to end, so the way back needs a traversal of its
  // own.
  const std::string pair = "traverse_" + std::to_string(begin);
  SetName(begin, PATH_NAME_ANIMSCRIPT, animscript);
  SetName(begin, PATH_NAME_TARGET, pair);
  SetName(end, PATH_NAME_TARGETNAME, pair);
  Link(begin, end);
  return {begin, end};
}

PathGraphBuilder& PathGraphBuilder::SetVisible(uint16_t a, uint16_t b, bool visible) {
  // Any call, even one with false, makes the table part of the output, and pairs not set visible
  // then read as hidden.
  hasVisibility_ = true;
  // Lower number first, so (5, 2) and (2, 5) are one entry. The bit formula in Build and Write
  // relies on this order, and erasing before adding keeps a pair from being listed twice.
  const auto key = std::make_pair(std::min(a, b), std::max(a, b));
  visible_.erase(std::remove(visible_.begin(), visible_.end(), key), visible_.end());
  if (visible) visible_.push_back(key);
  return *this;
}

PathGraphBuilder& PathGraphBuilder::SetVersion(uint16_t version) {
  version_ = version;
  return *this;
}

PathGraphBuilder& PathGraphBuilder::AddNameListEntry(const std::string& text) {
  nameList_.push_back(text);
  return *this;
}

PathGraphBuilder& PathGraphBuilder::SetTrees(bool withTrees) {
  withTrees_ = withTrees;
  return *this;
}

// Takes the list by value because it sorts it. makeTree must return storage that stays put: `tree`
// is still written to after the recursive calls have made more trees.
template <typename MakeTree, typename MakeLeaf>
PathNodeTree* PathGraphBuilder::buildTree(std::vector<uint16_t> nodes, MakeTree makeTree, MakeLeaf makeLeaf) const {
  PathNodeTree* tree = makeTree();
  if (nodes.size() <= LEAF_SIZE) {
    tree->axis = -1;
    tree->leaf.nodeCount = uint32_t(nodes.size());
    tree->leaf.nodes = makeLeaf(nodes);
    return tree;
  }
  // Splits along the wider of x and y, with x winning a tie; height plays no part.
  float lo[2] = {1e30f, 1e30f}, hi[2] = {-1e30f, -1e30f};
  for (uint16_t n : nodes)
    for (int k = 0; k < 2; ++k) {
      lo[k] = std::min(lo[k], nodes_[n].origin[k]);
      hi[k] = std::max(hi[k], nodes_[n].origin[k]);
    }
  const int axis = hi[0] - lo[0] >= hi[1] - lo[1] ? 0 : 1;
  std::sort(nodes.begin(), nodes.end(),
            [&](uint16_t a, uint16_t b) { return nodes_[a].origin[axis] < nodes_[b].origin[axis]; });
  // Halves by count and not by position, so nodes that share one spot still divide and the
  // recursion ends. Nine nodes give 4 and 5; the 4 become a leaf and the 5 split again into 2 and
  // 3.
  const size_t mid = nodes.size() / 2;
  // Nodes at the split value go to both sides' walk: the less side holds
  // the lower half, the greater side the upper half.
  tree->axis = axis;
  setSplit(tree, nodes_[nodes[mid]].origin[axis]);
  std::vector<uint16_t> less(nodes.begin(), nodes.begin() + long(mid));
  std::vector<uint16_t> greater(nodes.begin() + long(mid), nodes.end());
  tree->children[0] = buildTree(less, makeTree, makeLeaf);
  tree->children[1] = buildTree(greater, makeTree, makeLeaf);
  return tree;
}

// The part Build and Write have in common. Names and the links pointer are left to them, because
// strings and memory come from different places in each.
void PathGraphBuilder::fillNode(const NodeDesc& d, PathNode* out) const {
  out->type = d.type;
  out->spawnflags = d.spawnflags;
  std::memcpy(out->origin, d.origin, sizeof(out->origin));
  out->angles = d.yaw;
  // Degrees to radians: a yaw of 90 gives a forward of about (0, 1).
  const float yaw = d.yaw * float(M_PI / 180.0);
  out->forward[0] = std::cos(yaw);
  out->forward[1] = std::sin(yaw);
  out->minusedistsq = d.minusedistsq;
  out->overlapNodes[0] = d.overlap[0];
  out->overlapNodes[1] = d.overlap[1];
  out->linkCount = uint16_t(d.links.size());
}

// Everything the data points to is held by the returned graph, so it does not depend on the
// builder afterwards and must itself outlive any use of the data.
PathGraph PathGraphBuilder::Build(const std::string& assetName) const {
  PathGraph g;
  g.data_ = std::make_unique<PathData>();
  PathData* data = g.data_.get();
  std::memset(data, 0, sizeof(*data));
  g.texts_.push_back(assetName);
  // Points into the kept copy, so entries of texts_ must not move when the name list is added
  // further down.
  data->name = g.texts_.back().c_str();
  // An empty text stays 0 and takes no reference; any other is recorded for the graph's destructor
  // to release.
  auto intern = [&](const std::string& text) -> ScrString {
    if (text.empty()) return 0;
    const ScrString s = ScrString_Intern(text.c_str(), 0);
    g.strings_.push_back(s);
    return s;
  };
  // Sized once before the loop, since data->nodes points into this array and a later growth would
  // move it.
  g.nodes_.resize(nodes_.size());
  std::memset(g.nodes_.data(), 0, g.nodes_.size() * sizeof(PathNode));
  g.links_.resize(nodes_.size());
  for (size_t i = 0; i < nodes_.size(); ++i) {
    const NodeDesc& d = nodes_[i];
    PathNode* n = &g.nodes_[i];
    fillNode(d, n);
    for (int k = 0; k < 5; ++k) n->names[k] = intern(d.names[size_t(k)]);
    n->name38 = intern(d.parent);
    // A copy, so links added to the builder later do not reach a graph already built.
    g.links_[i] = d.links;
    n->links = g.links_[i].empty() ? nullptr : reinterpret_cast<uint8_t*>(g.links_[i].data());
  }
  data->nodeCount = uint32_t(nodes_.size());
  data->nodes = g.nodes_.empty() ? nullptr : g.nodes_.data();
  setVersion(data, version_);

  auto makeTree = [&]() {
    g.trees_.emplace_back();
    std::memset(&g.trees_.back(), 0, sizeof(PathNodeTree));
    return &g.trees_.back();
  };
  auto makeLeaf = [&](const std::vector<uint16_t>& nodes) {
    // buildTree's list is a local that goes when it returns, so the leaf needs a copy the graph
    // keeps.
    g.leaves_.push_back(nodes);
    return g.leaves_.back().empty() ? nullptr : g.leaves_.back().data();
  };
  // Nodes without a parent share one main tree; the others get a tree for each distinct parent
  // name, in the map's sorted order. The main tree is made even with no such nodes, as a leaf of
  // count 0 with null nodes.
  if (withTrees_) {
    std::vector<uint16_t> statics;
    std::map<std::string, std::vector<uint16_t>> carried;
    for (size_t i = 0; i < nodes_.size(); ++i) {
      if (nodes_[i].parent.empty()) statics.push_back(uint16_t(i));
      else carried[nodes_[i].parent].push_back(uint16_t(i));
    }
    data->trees = buildTree(statics, makeTree, makeLeaf);
    data->treeCount = 1;
    g.treeLists_.resize(carried.size());
    size_t t = 0;
    for (auto& [name, nodes] : carried) {
      std::memset(&g.treeLists_[t], 0, sizeof(PathNodeTreeList));
      g.treeLists_[t].treeCount = 1;
      g.treeLists_[t].trees = buildTree(nodes, makeTree, makeLeaf);
      ++t;
    }
    data->treeListCount = uint32_t(g.treeLists_.size());
    data->treeLists = g.treeLists_.empty() ? nullptr : g.treeLists_.data();
  }
  if (hasVisibility_) {
    const uint64_t n = nodes_.size();
    // One bit for each unordered pair, rounded up to bytes, plus one more byte: 4 nodes have 6
    // pairs, which gives 1 + 1 = 2 bytes. The inner test keeps n - 1 from wrapping at 0 nodes.
    g.visibility_.assign(size_t((n * (n > 0 ? n - 1 : 0) / 2 + 7) / 8 + 1), 0);
    for (const auto& [j, i] : visible_) {
      // Row i of the triangle starts at i * (i - 1) / 2 and has i bits, one for each lower j. Pair
      // (2, 4) is 2 + 6 = bit 8, the lowest bit of byte 1. A node paired with itself has no bit.
      const uint64_t bit = uint64_t(j) + uint64_t(i) * (i - 1) / 2;
      g.visibility_[bit / 8] |= uint8_t(1u << (bit % 8));
    }
    data->bytes20Count = uint32_t(g.visibility_.size());
    data->bytes20 = g.visibility_.data();
  }
  // Entries past PATH_MAX_NODE_NAMES are dropped, and slots not filled stay null from the memset.
  for (size_t i = 0; i < nameList_.size() && i < PATH_MAX_NODE_NAMES; ++i) {
    g.texts_.push_back(nameList_[i]);
    data->texts[i] = g.texts_.back().c_str();
  }
  return g;
}

// Lays out the same data as Build, but from the zone's memory and script strings, so there are no
// string references to release. A change to the layout in one has to be made in the other.
PathData* PathGraphBuilder::Write(FFZone& zone, const std::string& assetName) const {
  PathData* data = zone.make<PathData>();
  data->name = zone.keep(assetName);
  data->nodeCount = uint32_t(nodes_.size());
  setVersion(data, version_);
  if (!nodes_.empty()) {
    data->nodes = zone.make<PathNode>(nodes_.size());
    for (size_t i = 0; i < nodes_.size(); ++i) {
      const NodeDesc& d = nodes_[i];
      PathNode* n = &data->nodes[i];
      fillNode(d, n);
      for (int k = 0; k < 5; ++k) n->names[k] = d.names[size_t(k)].empty() ? 0 : zone.scriptString(d.names[size_t(k)]);
      n->name38 = d.parent.empty() ? 0 : zone.scriptString(d.parent);
      if (!d.links.empty()) {
        n->links = zone.make<uint8_t>(d.links.size() * sizeof(PathLink));
        std::memcpy(n->links, d.links.data(), d.links.size() * sizeof(PathLink));
      }
    }
  }
  auto makeTree = [&]() { return zone.make<PathNodeTree>(); };
  auto makeLeaf = [&](const std::vector<uint16_t>& nodes) {
    // The cast gives both returns the same type, which the lambda's deduced return type requires.
    if (nodes.empty()) return static_cast<uint16_t*>(nullptr);
    uint16_t* out = zone.make<uint16_t>(nodes.size());
    std::copy(nodes.begin(), nodes.end(), out);
    return out;
  };
  if (withTrees_) {
    std::vector<uint16_t> statics;
    std::map<std::string, std::vector<uint16_t>> carried;
    for (size_t i = 0; i < nodes_.size(); ++i) {
      if (nodes_[i].parent.empty()) statics.push_back(uint16_t(i));
      else carried[nodes_[i].parent].push_back(uint16_t(i));
    }
    // The root lies in the data's own tree array; its children follow it.
    data->treeCount = 1;
    // buildTree's root is copied by value into this slot; the copy carries the same child or leaf
    // pointers, so the rest of the tree hangs from it unchanged.
    data->trees = zone.make<PathNodeTree>();
    *data->trees = *buildTree(statics, makeTree, makeLeaf);
    if (!carried.empty()) {
      data->treeListCount = uint32_t(carried.size());
      data->treeLists = zone.make<PathNodeTreeList>(carried.size());
      size_t t = 0;
      for (auto& [name, nodes] : carried) {
        data->treeLists[t].treeCount = 1;
        // Copied in the same way as the main root, one tree for each parent name.
        data->treeLists[t].trees = zone.make<PathNodeTree>();
        *data->treeLists[t].trees = *buildTree(nodes, makeTree, makeLeaf);
        ++t;
      }
    }
  }
  if (hasVisibility_) {
    const uint64_t n = nodes_.size();
    const size_t size = size_t((n * (n > 0 ? n - 1 : 0) / 2 + 7) / 8 + 1);
    data->bytes20Count = uint32_t(size);
    data->bytes20 = zone.make<uint8_t>(size);
    for (const auto& [j, i] : visible_) {
      // Has to match the bit order in Build, so that a graph reads the same in memory and from a
      // zone.
      const uint64_t bit = uint64_t(j) + uint64_t(i) * (i - 1) / 2;
      data->bytes20[bit / 8] |= uint8_t(1u << (bit % 8));
    }
  }
  for (size_t i = 0; i < nameList_.size() && i < PATH_MAX_NODE_NAMES; ++i) data->texts[i] = zone.keep(nameList_[i]);
  zone.addAsset(ASSET_TYPE_AIPATHS, data);
  return data;
}
