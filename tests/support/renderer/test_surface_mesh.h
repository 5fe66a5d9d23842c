// What drawing binds of a model surface, read from its record, which lies
// only 4-byte aligned in its zone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "renderer/back/draw/r_model_instances.h"

struct TestSurfaceMesh {
  ID3D11Buffer* indexBuffer;
  ID3D11Buffer* vertexBuffer;
  uint16_t triCount;
};

inline TestSurfaceMesh TestSurface_Mesh(const XSurface* surface) {
  const auto* p = reinterpret_cast<const uint8_t*>(surface);
  TestSurfaceMesh m{};
  std::memcpy(&m.indexBuffer, p + offsetof(GfxXSurfaceHead, indexBuffer), sizeof(m.indexBuffer));
  std::memcpy(&m.vertexBuffer, p + offsetof(GfxXSurfaceHead, vertexBuffer), sizeof(m.vertexBuffer));
  std::memcpy(&m.triCount, p + offsetof(GfxXSurfaceHead, triCount), sizeof(m.triCount));
  return m;
}
