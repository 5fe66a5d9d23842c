// A recording device for tests: a device, its immediate context, a hidden
// window with a swap chain and its back-buffer target, the pass-through
// shaders and the few states a test draw needs, and read-back of texels
// through a staging copy. Everything is released at the end of the scope.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/shim/d3d11/d3d11.h"

struct ShimWindow;

// A released-at-scope reference.
template <typename T>
class D3DRef {
 public:
  D3DRef() = default;
  explicit D3DRef(T* p) : p_(p) {}
  D3DRef(const D3DRef&) = delete;
  D3DRef& operator=(const D3DRef&) = delete;
  D3DRef(D3DRef&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
  D3DRef& operator=(D3DRef&& o) noexcept {
    reset();
    p_ = o.p_;
    o.p_ = nullptr;
    return *this;
  }
  ~D3DRef() { reset(); }
  void reset() {
    if (p_) p_->Release();
    p_ = nullptr;
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  T** put() {
    reset();
    return &p_;
  }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};

// One vertex of the pass-through layout: clip-space position, texture
// coordinates, colour.
struct TestVertex {
  float x, y, z, w;
  float u, v;
  uint8_t r, g, b, a;
};
static_assert(sizeof(TestVertex) == 28);

class TestD3DDevice {
 public:
  // A device on the current machine with a width x height back buffer
  // (R8G8B8A8_UNORM) and, when asked, a D32_FLOAT depth target of that size.
  TestD3DDevice(uint32_t width = 64, uint32_t height = 64, bool depth = true);
  ~TestD3DDevice();
  TestD3DDevice(const TestD3DDevice&) = delete;
  TestD3DDevice& operator=(const TestD3DDevice&) = delete;

  ID3D11Device* device() const { return device_.get(); }
  ID3D11DeviceContext* context() const { return context_.get(); }
  IDXGISwapChain* swapChain() const { return swapChain_.get(); }
  ID3D11Texture2D* backBuffer() const { return backBuffer_.get(); }
  ID3D11RenderTargetView* target() const { return target_.get(); }
  ID3D11DepthStencilView* depth() const { return depth_.get(); }

  // Binds the targets, a full viewport, the pass-through shaders (the
  // textured pixel shader when asked), the layout and no culling.
  void bindPassThrough(bool textured = false);
  // Depth test with this function and writing on (or depth off).
  void setDepth(bool enable, D3D11_COMPARISON_FUNC func = D3D11_COMPARISON_LESS);
  void setAlphaBlend(bool enable);
  // Draws the triangles of the vertices (a dynamic vertex buffer).
  void draw(const std::vector<TestVertex>& vertices);
  // An axis-aligned quad in clip space from (x0, y0) to (x1, y1) at depth z.
  static std::vector<TestVertex> quad(float x0, float y0, float x1, float y1, float z, uint8_t r, uint8_t g,
                                      uint8_t b, uint8_t a = 255);
  // RGBA bytes of the back buffer through a staging copy.
  std::vector<uint8_t> readBackBuffer();
  uint32_t pixel(const std::vector<uint8_t>& rgba, uint32_t x, uint32_t y) const;

  // A 2D texture of RGBA texels with its shader view.
  D3DRef<ID3D11ShaderResourceView> makeTexture(uint32_t width, uint32_t height, const std::vector<uint32_t>& rgba);

 private:
  uint32_t width_, height_;
  ShimWindow* window_ = nullptr;
  D3DRef<IDXGIFactory> factory_;
  D3DRef<ID3D11Device> device_;
  D3DRef<ID3D11DeviceContext> context_;
  D3DRef<IDXGISwapChain> swapChain_;
  D3DRef<ID3D11Texture2D> backBuffer_;
  D3DRef<ID3D11RenderTargetView> target_;
  D3DRef<ID3D11Texture2D> depthTexture_;
  D3DRef<ID3D11DepthStencilView> depth_;
  D3DRef<ID3D11VertexShader> vs_;
  D3DRef<ID3D11PixelShader> psColor_;
  D3DRef<ID3D11PixelShader> psTexture_;
  D3DRef<ID3D11InputLayout> layout_;
  D3DRef<ID3D11RasterizerState> noCull_;
  D3DRef<ID3D11DepthStencilState> depthState_;
  D3DRef<ID3D11BlendState> blend_;
  D3DRef<ID3D11SamplerState> sampler_;
  D3DRef<ID3D11Buffer> vertices_;
  uint32_t vertexCapacity_ = 0;
};

// Packs RGBA as the bytes R, G, B, A read as one little-endian word.
constexpr uint32_t TestRgba(uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) {
  return uint32_t(r) | uint32_t(g) << 8 | uint32_t(b) << 16 | uint32_t(a) << 24;
}
