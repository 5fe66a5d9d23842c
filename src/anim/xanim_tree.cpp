// Animation sets of anim trees: nodes, their names and leaf bindings.
#include "anim/xanim_tree.h"

#include <cstring>

#include "core/error.h"
#include "database/db_lookup.h"

namespace {

const char* copyName(XAnimTree* set, const char* name) {
  if (name == nullptr) name = "";
  const size_t n = std::strlen(name) + 1;
  char* copy = static_cast<char*>(set->allocator(int32_t(n)));
  std::memcpy(copy, name, n);
  return copy;
}

}  // namespace

XAnimTree* XAnimCreateAnims(const char* treeName, uint32_t nodeCount, XAnimAllocator allocator) {
  if (allocator == nullptr) Com_Error(ERR_DROP, "\x1fXAnimCreateAnims: no allocator for anim tree '%s'", treeName);
  if (nodeCount == 0 || nodeCount > 0x10000)
    Com_Error(ERR_DROP, "\x1fXAnimCreateAnims: %u nodes in anim tree '%s'", nodeCount, treeName);
  XAnimTree* set = static_cast<XAnimTree*>(allocator(int32_t(sizeof(XAnimTree))));
  std::memset(set, 0, sizeof(*set));
  set->allocator = allocator;
  set->nodeCount = nodeCount;
  set->nodes = static_cast<XAnimTreeNode*>(allocator(int32_t(sizeof(XAnimTreeNode) * nodeCount)));
  for (uint32_t i = 0; i < nodeCount; ++i) {
    set->nodes[i] = XAnimTreeNode{};
    set->nodes[i].parent = uint16_t(XANIM_NO_PARENT);
    set->nodes[i].firstTransition = -1;
  }
  set->name = copyName(set, treeName);
  return set;
}

void XAnimFinishAnims(XAnimTree* set) {
  if (set) set->finished = true;
}

const char* XAnimGetAnimName(const XAnimTree* set, uint32_t node) {
  if (set == nullptr || node >= set->nodeCount) return nullptr;
  return set->nodes[node].name;
}

void XAnimSetLeafAnim(XAnimTree* set, uint32_t node, const char* name, int32_t) {
  if (set == nullptr || node >= set->nodeCount) return;
  XAnimTreeNode& n = set->nodes[node];
  n.name = copyName(set, name);
  n.isLeaf = true;
  n.leaf = DB_FindAssetHeader(ASSET_TYPE_XANIM, name, true).data;
}

void XAnimSetNodeChildren(XAnimTree* set, uint32_t node, const char* name, uint32_t firstChild, uint32_t childCount,
                          uint32_t flags, int32_t) {
  if (set == nullptr || node >= set->nodeCount) return;
  if (firstChild > set->nodeCount || childCount > set->nodeCount - firstChild) return;
  XAnimTreeNode& n = set->nodes[node];
  n.name = copyName(set, name);
  n.isLeaf = false;
  n.firstChild = uint16_t(firstChild);
  n.childCount = uint16_t(childCount);
  n.flags = uint16_t(flags);
  for (uint32_t c = firstChild; c < firstChild + childCount; ++c) set->nodes[c].parent = uint16_t(node);
}
