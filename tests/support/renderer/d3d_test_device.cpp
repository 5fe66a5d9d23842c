/*
 * Builds a Direct3D 11 device over a window of its own and runs the small draw and read-back cycle
 * a renderer test needs. The constructor makes the long-lived objects in order of dependence, and
 * the destructor lets them go from the dependent ones back to the device. In between, a test binds
 * the pipeline with bindPassThrough, picks depth and blend states, hands draw a vertex list such
 * as quad returns, then copies the back buffer out and looks at single texels. A failed result
 * passed to check becomes an exception, so the test stops there instead of going on with a null
 * object.
 */
#include "support/renderer/d3d_test_device.h"

#include <cstring>
#include <stdexcept>

#include "platform/shim/win32/window.h"

namespace {

const char* const TEST_WINDOW_CLASS = "Q7 recording device test";

intptr_t testWindowProc(ShimWindow* w, uint32_t m, uintptr_t wp, intptr_t lp) { return ShimWnd_DefProc(w, m, wp, lp); }

void check(HRESULT hr, const char* what) {
  if (FAILED(hr)) throw std::runtime_error(std::string(what) + ": " + ShimD3D_LastError());
}

}  // namespace

TestD3DDevice::TestD3DDevice(uint32_t width, uint32_t height, bool depth) : width_(width), height_(height) {
  // The destructor destroys the window but leaves the class registered, so a second device in the
  // same process finds it here.
  if (!ShimWnd_IsClassRegistered(TEST_WINDOW_CLASS)) {
    const ShimWndClass cls{TEST_WINDOW_CLASS, testWindowProc, 0, 0};
    ShimWnd_RegisterClass(&cls);
  }
  window_ = ShimWnd_Create(TEST_WINDOW_CLASS, "test", 0, 0, 0, int32_t(width), int32_t(height));
  check(CreateDXGIFactory(IID_IDXGIFactory, reinterpret_cast<void**>(factory_.put())), "CreateDXGIFactory");
  const D3D_FEATURE_LEVEL level = D3D_FEATURE_LEVEL_11_0;
  check(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, &level, 1, D3D11_SDK_VERSION, device_.put(),
                          nullptr, context_.put()),
        "D3D11CreateDevice");
  DXGI_SWAP_CHAIN_DESC sc{};
  sc.BufferDesc = {width, height, {60, 1}, DXGI_FORMAT_R8G8B8A8_UNORM, DXGI_MODE_SCANLINE_ORDER_UNSPECIFIED,
                   DXGI_MODE_SCALING_UNSPECIFIED};
  // One sample per texel, because readBackBuffer reuses this description for a staging texture,
  // which cannot be multisampled.
  sc.SampleDesc = {1, 0};
  sc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
  sc.BufferCount = 1;
  sc.OutputWindow = window_;
  sc.Windowed = 1;
  check(factory_->CreateSwapChain(device_.get(), &sc, swapChain_.put()), "CreateSwapChain");
  check(swapChain_->GetBuffer(0, IID_ID3D11Texture2D, reinterpret_cast<void**>(backBuffer_.put())), "GetBuffer");
  check(device_->CreateRenderTargetView(backBuffer_.get(), nullptr, target_.put()), "CreateRenderTargetView");
  // Without depth, depth_ stays null and bindPassThrough then binds the colour target alone.
  if (depth) {
    D3D11_TEXTURE2D_DESC d{width, height, 1, 1, DXGI_FORMAT_D32_FLOAT, {1, 0}, D3D11_USAGE_DEFAULT,
                           D3D11_BIND_DEPTH_STENCIL, 0, 0};
    check(device_->CreateTexture2D(&d, nullptr, depthTexture_.put()), "depth texture");
    check(device_->CreateDepthStencilView(depthTexture_.get(), nullptr, depth_.put()), "depth view");
  }
  check(device_->CreateVertexShader(SHIM_D3D_VS_PASSTHROUGH, sizeof(SHIM_D3D_VS_PASSTHROUGH), nullptr, vs_.put()),
        "vertex shader");
  check(device_->CreatePixelShader(SHIM_D3D_PS_COLOR, sizeof(SHIM_D3D_PS_COLOR), nullptr, psColor_.put()),
        "pixel shader");
  check(device_->CreatePixelShader(SHIM_D3D_PS_TEXTURE, sizeof(SHIM_D3D_PS_TEXTURE), nullptr, psTexture_.put()),
        "pixel shader");
  // The offsets follow TestVertex: four position floats take bytes 0 to 15, two texture floats 16
  // to 23 and the colour 24 to 27. A change to that struct has to be made here too.
  const D3D11_INPUT_ELEMENT_DESC elements[] = {
      {"POSITION", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
      {"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 16, D3D11_INPUT_PER_VERTEX_DATA, 0},
      {"COLOR", 0, DXGI_FORMAT_R8G8B8A8_UNORM, 0, 24, D3D11_INPUT_PER_VERTEX_DATA, 0},
  };
  // The elements are matched against the input signature in the shader's bytecode, so these must
  // be the bytes vs_ was made from.
  check(device_->CreateInputLayout(elements, 3, SHIM_D3D_VS_PASSTHROUGH, sizeof(SHIM_D3D_VS_PASSTHROUGH),
                                   layout_.put()),
        "input layout");
  // Depth clipping is on and the scissor test off; with no culling, a test may list its vertices
  // in either winding.
  D3D11_RASTERIZER_DESC rs{D3D11_FILL_SOLID, D3D11_CULL_NONE, 0, 0, 0.0f, 0.0f, 1, 0, 0, 0};
  check(device_->CreateRasterizerState(&rs, noCull_.put()), "rasterizer state");
  D3D11_SAMPLER_DESC sd{};
  // Point sampling returns texels unmixed, so a read-back colour can be compared exactly with the
  // texture's.
  sd.Filter = D3D11_FILTER_MIN_MAG_MIP_POINT;
  sd.AddressU = sd.AddressV = sd.AddressW = D3D11_TEXTURE_ADDRESS_CLAMP;
  // The zeroed description would hold sampling at the top mip level; this lets smaller levels be
  // used.
  sd.MaxLOD = 1000.0f;
  check(device_->CreateSamplerState(&sd, sampler_.put()), "sampler");
}

TestD3DDevice::~TestD3DDevice() {
  // Unbinds everything first, so that the context no longer holds references to the objects
  // released below.
  if (context_) context_->ClearState();
  vertices_.reset();
  sampler_.reset();
  blend_.reset();
  depthState_.reset();
  noCull_.reset();
  layout_.reset();
  psTexture_.reset();
  psColor_.reset();
  vs_.reset();
  depth_.reset();
  depthTexture_.reset();
  target_.reset();
  backBuffer_.reset();
  swapChain_.reset();
  context_.reset();
  device_.reset();
  factory_.reset();
  // Comes last because the swap chain outputs to this window. Members' own destructors run only
  // after this body, which is why the references are reset by hand above.
  if (window_) ShimWnd_Destroy(window_);
}

// Leaves the depth and blend states as they were last set, and binds no texture: with textured on,
// the caller puts a view in pixel shader slot 0 itself.
void TestD3DDevice::bindPassThrough(bool textured) {
  ID3D11RenderTargetView* rt = target_.get();
  context_->OMSetRenderTargets(1, &rt, depth_.get());
  const D3D11_VIEWPORT vp{0, 0, float(width_), float(height_), 0.0f, 1.0f};
  context_->RSSetViewports(1, &vp);
  context_->RSSetState(noCull_.get());
  context_->VSSetShader(vs_.get(), nullptr, 0);
  context_->PSSetShader(textured ? psTexture_.get() : psColor_.get(), nullptr, 0);
  ID3D11SamplerState* s = sampler_.get();
  context_->PSSetSamplers(0, 1, &s);
  context_->IASetInputLayout(layout_.get());
  context_->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
}

// Each call makes a new state, and put() first releases the one held before. The context keeps its
// own reference to whatever is bound, so the old state lives until the new one replaces it.
// Turning depth off also stops depth writes.
void TestD3DDevice::setDepth(bool enable, D3D11_COMPARISON_FUNC func) {
  D3D11_DEPTH_STENCIL_DESC d{};
  d.DepthEnable = enable;
  d.DepthWriteMask = D3D11_DEPTH_WRITE_MASK_ALL;
  d.DepthFunc = func;
  check(device_->CreateDepthStencilState(&d, depthState_.put()), "depth state");
  context_->OMSetDepthStencilState(depthState_.get(), 0);
}

void TestD3DDevice::setAlphaBlend(bool enable) {
  D3D11_BLEND_DESC b{};
  // Colour becomes source * a + target * (1 - a), and alpha a + target alpha * (1 - a). Red 255
  // with alpha 128 over opaque black gives red of about 128 and alpha 255.
  b.RenderTarget[0] = {enable, D3D11_BLEND_SRC_ALPHA, D3D11_BLEND_INV_SRC_ALPHA, D3D11_BLEND_OP_ADD,
                       D3D11_BLEND_ONE, D3D11_BLEND_INV_SRC_ALPHA, D3D11_BLEND_OP_ADD, D3D11_COLOR_WRITE_ENABLE_ALL};
  check(device_->CreateBlendState(&b, blend_.put()), "blend state");
  context_->OMSetBlendState(blend_.get(), nullptr, 0xFFFFFFFFu);
}

// Needs bindPassThrough first for the shaders, layout and triangle list. The buffer only grows: a
// quad of 6 vertices makes one of 168 bytes, 3 vertices (84 bytes) then reuse it, and 12 (336
// bytes) replace it.
void TestD3DDevice::draw(const std::vector<TestVertex>& vertices) {
  const uint32_t bytes = uint32_t(vertices.size() * sizeof(TestVertex));
  if (bytes > vertexCapacity_) {
    const D3D11_BUFFER_DESC d{bytes, D3D11_USAGE_DYNAMIC, D3D11_BIND_VERTEX_BUFFER, D3D11_CPU_ACCESS_WRITE, 0, 0};
    check(device_->CreateBuffer(&d, nullptr, vertices_.put()), "vertex buffer");
    vertexCapacity_ = bytes;
  }
  D3D11_MAPPED_SUBRESOURCE m;
  // Discarding gives fresh memory, so earlier draws that the GPU has not finished keep their
  // vertices.
  check(context_->Map(vertices_.get(), 0, D3D11_MAP_WRITE_DISCARD, 0, &m), "Map");
  std::memcpy(m.pData, vertices.data(), bytes);
  context_->Unmap(vertices_.get(), 0);
  ID3D11Buffer* vb = vertices_.get();
  const uint32_t stride = sizeof(TestVertex), offset = 0;
  context_->IASetVertexBuffers(0, 1, &vb, &stride, &offset);
  context_->Draw(uint32_t(vertices.size()), 0);
}

std::vector<TestVertex> TestD3DDevice::quad(float x0, float y0, float x1, float y1, float z, uint8_t r, uint8_t g,
                                            uint8_t b, uint8_t a) {
  // Clip-space y points up but texture v points down, so the corner at y1 gets v = 0 and the
  // picture stands upright. With w = 1 the positions pass the perspective divide unchanged.
  const TestVertex tl{x0, y1, z, 1, 0, 0, r, g, b, a}, tr{x1, y1, z, 1, 1, 0, r, g, b, a};
  const TestVertex bl{x0, y0, z, 1, 0, 1, r, g, b, a}, br{x1, y0, z, 1, 1, 1, r, g, b, a};
  return {tl, tr, bl, bl, tr, br};
}

std::vector<uint8_t> TestD3DDevice::readBackBuffer() {
  D3D11_TEXTURE2D_DESC d;
  backBuffer_->GetDesc(&d);
  // A render target cannot be mapped for reading, so the texels go through a staging texture. Only
  // usage and access change; size and format must stay equal for CopyResource, and staging allows
  // no bind flags.
  d.Usage = D3D11_USAGE_STAGING;
  d.BindFlags = 0;
  d.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
  D3DRef<ID3D11Texture2D> staging;
  check(device_->CreateTexture2D(&d, nullptr, staging.put()), "staging texture");
  context_->CopyResource(staging.get(), backBuffer_.get());
  D3D11_MAPPED_SUBRESOURCE m;
  check(context_->Map(staging.get(), 0, D3D11_MAP_READ, 0, &m), "Map");
  std::vector<uint8_t> out(size_t(d.Width) * d.Height * 4);
  // Copied row by row because RowPitch may exceed Width * 4; the result has no padding between
  // rows, which pixel relies on.
  for (uint32_t y = 0; y < d.Height; ++y)
    std::memcpy(out.data() + size_t(y) * d.Width * 4, static_cast<const uint8_t*>(m.pData) + size_t(y) * m.RowPitch,
                size_t(d.Width) * 4);
  context_->Unmap(staging.get(), 0);
  return out;
}

// Takes bytes from this device's readBackBuffer, with x below width_ and y below height_; row 0 is
// the top. At width 64, texel (3, 2) starts at byte (2 * 64 + 3) * 4 = 524. The word compares
// directly with TestRgba.
uint32_t TestD3DDevice::pixel(const std::vector<uint8_t>& rgba, uint32_t x, uint32_t y) const {
  uint32_t v;
  std::memcpy(&v, rgba.data() + (size_t(y) * width_ + x) * 4, 4);
  return v;
}

D3DRef<ID3D11ShaderResourceView> TestD3DDevice::makeTexture(uint32_t width, uint32_t height,
                                                            const std::vector<uint32_t>& rgba) {
  // An immutable texture must get its texels at creation, so rgba has to hold width * height
  // words, in rows without padding.
  const D3D11_TEXTURE2D_DESC d{width, height, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, D3D11_USAGE_IMMUTABLE,
                               D3D11_BIND_SHADER_RESOURCE, 0, 0};
  const D3D11_SUBRESOURCE_DATA data{rgba.data(), width * 4, 0};
  D3DRef<ID3D11Texture2D> texture;
  check(device_->CreateTexture2D(&d, &data, texture.put()), "texture");
  D3DRef<ID3D11ShaderResourceView> view;
  check(device_->CreateShaderResourceView(texture.get(), nullptr, view.put()), "texture view");
  // The view holds its own reference to the texture, so the local one may be released here.
  return view;
}
