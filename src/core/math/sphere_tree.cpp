// Sphere-tree query.
#include "core/math/sphere_tree.h"

#include "core/error.h"

namespace {

// Walks the partition from a start node, tests the spheres listed at each visited node and appends
// the ids of hits to the caller's result array. Node and sphere indices are range-checked before
// use, and the code after a check relies on Com_Error not returning. SphereTree_Query resets the
// count; the two narrower queries append to it, so their caller must set it first.
const SphereTreeNode& nodeAt(const SphereTree* tree, int32_t node) {
  if (node < 0 || node >= tree->nodeCount) {
    Com_Error(ERR_DROP, "\x1fSphereTree: node %d outside the tree (%d nodes)", node, tree->nodeCount);
  }
  return tree->nodes[node];
}

}  // namespace

void SphereTree_QueryLeaf(const SphereTree* tree, int32_t node, SphereTreeQuery* query) {
  const SphereTreeNode& n = nodeAt(tree, node);
  for (int32_t i = 0; i < n.sphereCount; ++i) {
    const uint32_t index = n.sphereIndices[i];
    if (index >= static_cast<uint32_t>(tree->sphereCount)) {
      Com_Error(ERR_DROP, "\x1fSphereTree: sphere %u outside the tree (%d spheres)", index, tree->sphereCount);
    }
    const SphereTreeSphere& s = tree->spheres[index];
    const float dx = query->centre[0] - s.centre[0];
    const float dy = query->centre[1] - s.centre[1];
    const float dz = query->centre[2] - s.centre[2];
    const float r = s.radius + query->radius;
    // Comparing squares avoids a root, and touching counts: radii 1 and 2 with centres 3 apart
    // give 9 >= 9.
    if (r * r >= dx * dx + dy * dy + dz * dz && query->count < query->capacity) {
      query->results[query->count++] = s.id;
    }
  }
}

namespace {

// depth counts the nodes on the path from the root; a path longer than the
// node count can only come from a cycle in corrupt data.
void queryNode(const SphereTree* tree, int32_t node, SphereTreeQuery* query, int32_t depth) {
  for (;; ++depth) {
    if (depth > tree->nodeCount) Com_Error(ERR_DROP, "\x1fSphereTree: cycle in the tree at node %d", node);
    const SphereTreeNode& n = nodeAt(tree, node);
    SphereTree_QueryLeaf(tree, node, query);
    if (n.axis < 0) return;
    if (n.axis > 2) Com_Error(ERR_DROP, "\x1fSphereTree: node %d has axis %d", node, n.axis);
    const float d = query->centre[n.axis] - n.split;
    const float r = query->radius;
    // Only the query's radius is weighed against the plane, so a sphere crossing it must be listed
    // at this node to be found from both sides. With split 10 and radius 3, centre 15 visits the
    // high side alone, centre 12 both.
    if (d > r) {
      node = n.highChild;
    } else if (d < -r) {
      node = n.lowChild;
    } else {
      queryNode(tree, n.lowChild, query, depth + 1);
      node = n.highChild;
    }
  }
}

}  // namespace

void SphereTree_QueryNode(const SphereTree* tree, int32_t node, SphereTreeQuery* query) {
  queryNode(tree, node, query, 1);
}

int32_t SphereTree_Query(const SphereTree* tree, SphereTreeQuery* query) {
  query->count = 0;
  SphereTree_QueryNode(tree, 0, query);
  return query->count;
}
