// How a model surface stores what traces need of it, as the fast file lays
// it out: each surface is cut into triangle lists (its 16-byte sections),
// and a list may carry a collision tree over its triangles (the 56-byte
// record the section points to). Internal to the animation code and its
// tests and builders.
//
// Triangle list (the first 8 bytes of a section): the list's triangles are
// `triangleCount` consecutive triangles of the surface's index array from
// `firstTriangle`; their indices address the surface's whole vertex array
// (the vertex range is what the list's indices use).
//
// Collision tree (the section's record): the tree's quantisation offset and
// scale, then the nodes (16 bytes each) and the triangle-list entries (u16).
// A node's box in model space is value / scale - offset per axis. A node
// whose count is below XSURFACE_LEAF_FLAG has that many children from its
// first child index (indices into the nodes); otherwise it is a leaf whose
// (count - XSURFACE_LEAF_FLAG) entries start at its first index (into the
// entries). An entry below XSURFACE_LEAF_FLAG is one triangle of the list
// (counted from the list's first triangle); otherwise (entry -
// XSURFACE_LEAF_FLAG) and the triangle after it. Node 0 is the root; a list
// whose record is null or has no nodes has no tree.
//
// Vertices are 32 bytes: position x, y, z (f32) at 0, then a word, a
// colour, texture coordinates (two halves), and at 24 the normal and at 28
// the tangent, each packed 10:10:10:2 (x bits 0-9, y 10-19, z 20-29).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "database/records/db_records.h"

struct XSurfaceTriList {
  uint16_t firstTriangle;
  uint16_t triangleCount;
  uint16_t firstVertex;
  uint16_t vertexCount;
};
static_assert(sizeof(XSurfaceTriList) == 8);
static_assert(sizeof(XSurfaceSection::pad_0x0) == sizeof(XSurfaceTriList));

// The first 24 bytes of the tree record.
struct XSurfaceCollisionHead {
  float offset[3];
  float scale[3];
};
static_assert(sizeof(XSurfaceCollisionHead) == 24);
static_assert(sizeof(XSurfaceSectionData::pad_0x0) == sizeof(XSurfaceCollisionHead));

struct XSurfaceCollisionNode {
  uint16_t mins[3];  // quantised box
  uint16_t maxs[3];
  uint16_t count;  // children, or XSURFACE_LEAF_FLAG + entries for a leaf
  uint16_t first;  // first child node, or first entry
};
static_assert(sizeof(XSurfaceCollisionNode) == 16);
static_assert(offsetof(XSurfaceCollisionNode, count) == 12);

inline constexpr uint16_t XSURFACE_LEAF_FLAG = 0x8000;

inline constexpr size_t XSURFACE_VERTEX_SIZE = 32;
inline constexpr size_t XSURFACE_VERTEX_POSITION_OFFSET = 0;
inline constexpr size_t XSURFACE_VERTEX_NORMAL_OFFSET = 24;
static_assert(sizeof(GfxPackedVertex) == XSURFACE_VERTEX_SIZE);

inline XSurfaceTriList XSurfaceGetTriList(const XSurfaceSection& section) {
  XSurfaceTriList list;
  std::memcpy(&list, section.pad_0x0, sizeof(list));
  return list;
}

inline void XSurfaceSetTriList(XSurfaceSection* section, const XSurfaceTriList& list) {
  std::memcpy(section->pad_0x0, &list, sizeof(list));
}

inline XSurfaceCollisionHead XSurfaceGetCollisionHead(const XSurfaceSectionData& data) {
  XSurfaceCollisionHead head;
  std::memcpy(&head, data.pad_0x0, sizeof(head));
  return head;
}

inline void XSurfaceSetCollisionHead(XSurfaceSectionData* data, const XSurfaceCollisionHead& head) {
  std::memcpy(data->pad_0x0, &head, sizeof(head));
}

inline XSurfaceCollisionNode XSurfaceGetCollisionNode(const XSurfaceSectionData& data, uint32_t index) {
  XSurfaceCollisionNode node;
  std::memcpy(&node, data.entries + size_t{index} * sizeof(node), sizeof(node));
  return node;
}

inline void XSurfaceGetVertexPosition(const XSurface& surface, uint32_t vertex, float* out) {
  std::memcpy(out, surface.verts[vertex].data + XSURFACE_VERTEX_POSITION_OFFSET, 3 * sizeof(float));
}

inline uint32_t XSurfaceGetVertexNormalWord(const XSurface& surface, uint32_t vertex) {
  uint32_t word;
  std::memcpy(&word, surface.verts[vertex].data + XSURFACE_VERTEX_NORMAL_OFFSET, sizeof(word));
  return word;
}
