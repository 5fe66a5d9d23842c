// Query of a level's sphere tree: a binary space partition of spheres that
// returns the ids of all spheres touching a query sphere.
#pragma once

#include <cstddef>
#include <cstdint>

struct SphereTreeNode {
  int32_t axis;                  // 0, 1 or 2; negative for a leaf
  float split;                   // plane coordinate on that axis
  int32_t sphereCount;
  const uint32_t* sphereIndices; // indices into the sphere array
  int32_t lowChild;              // node for the side below the plane
  int32_t highChild;             // node for the side above
};
static_assert(sizeof(SphereTreeNode) == 32);
static_assert(offsetof(SphereTreeNode, sphereIndices) == 16);
static_assert(offsetof(SphereTreeNode, lowChild) == 24);

struct SphereTreeSphere {
  float centre[3];
  float radius;
  uint32_t id;
};
static_assert(sizeof(SphereTreeSphere) == 20);

// The two arrays of the level's tree record, with their sizes so that a
// corrupt index is reported instead of read. Node 0 is the root.
struct SphereTree {
  const SphereTreeNode* nodes;
  int32_t nodeCount;
  const SphereTreeSphere* spheres;
  int32_t sphereCount;
};

struct SphereTreeQuery {
  float centre[3];
  float radius;
  uint32_t* results;
  int32_t capacity;
  int32_t count;  // output
};

// Returns the number of ids written (at most capacity; further hits are
// dropped). A child or sphere index outside the tree is an error of code 1.
int32_t SphereTree_Query(const SphereTree* tree, SphereTreeQuery* query);
void SphereTree_QueryNode(const SphereTree* tree, int32_t node, SphereTreeQuery* query);
void SphereTree_QueryLeaf(const SphereTree* tree, int32_t node, SphereTreeQuery* query);
