// The software rasteriser of pass-through draws: triangle lists whose
// positions are already in clip space, clipped at the near side, drawn with
// the top-left rule into the first colour target and the depth target, with
// the depth test and write of the bound depth state, the vertex colour or
// the nearest texel of pixel-shader view 0, and the blend of target 0.
// Stencil, multisampling and other topologies are recorded only. A draw
// that writes depth alone waits on its target until the texels are read
// (DeferredDepthDraw) and is then drawn by the same steps.
#include <algorithm>
#include <cmath>

#include "platform/shim/d3d11/d3d11_local.h"

namespace shimd3d {

namespace {

struct Vertex {
  float pos[4];
  float uv[2];
  float color[4];
};

// Reads one element of a vertex (zeros past the end of the buffer, as the
// hardware reads them).
bool readElement(ContextImpl& c, const LayoutElement& e, uint32_t vertex, uint32_t instance, float out[4]) {
  out[0] = out[1] = out[2] = 0.0f;
  out[3] = 1.0f;
  BufferImpl* b = c.state.vertexBuffers[e.slot];
  if (!b) return false;
  const uint64_t index = e.perInstance ? instance : vertex;
  const uint64_t at = uint64_t(c.state.offsets[e.slot]) + index * c.state.strides[e.slot] + e.offset;
  const uint32_t bytes = formatInfo(e.format).bytes;
  if (at + bytes > b->width) return false;
  const uint8_t* p = b->subs[0].data() + at;
  switch (e.format) {
    case DXGI_FORMAT_R32G32B32A32_FLOAT:
      std::memcpy(out, p, 16);
      return true;
    case DXGI_FORMAT_R32G32B32_FLOAT:
      std::memcpy(out, p, 12);
      return true;
    case DXGI_FORMAT_R32G32_FLOAT:
      std::memcpy(out, p, 8);
      return true;
    case DXGI_FORMAT_R32_FLOAT:
      std::memcpy(out, p, 4);
      return true;
    case DXGI_FORMAT_R8G8B8A8_UNORM:
      for (int i = 0; i < 4; ++i) out[i] = p[i] / 255.0f;
      return true;
    case DXGI_FORMAT_B8G8R8A8_UNORM:
      out[0] = p[2] / 255.0f, out[1] = p[1] / 255.0f, out[2] = p[0] / 255.0f, out[3] = p[3] / 255.0f;
      return true;
    case DXGI_FORMAT_R16G16_FLOAT: {
      uint16_t h[2];
      std::memcpy(h, p, 4);
      out[0] = halfToFloat(h[0]), out[1] = halfToFloat(h[1]);
      return true;
    }
    case DXGI_FORMAT_R16G16B16A16_FLOAT: {
      uint16_t h[4];
      std::memcpy(h, p, 8);
      for (int i = 0; i < 4; ++i) out[i] = halfToFloat(h[i]);
      return true;
    }
    default:
      return false;
  }
}

// Inlined: it runs for every channel of every blended pixel.
[[gnu::always_inline]] inline float blendFactor(D3D11_BLEND f, const float src[4], const float dst[4], const float constant[4], int channel) {
  const bool alpha = channel == 3;
  switch (f) {
    case D3D11_BLEND_ZERO:
      return 0.0f;
    case D3D11_BLEND_ONE:
      return 1.0f;
    case D3D11_BLEND_SRC_COLOR:
      return src[channel];
    case D3D11_BLEND_INV_SRC_COLOR:
      return 1.0f - src[channel];
    case D3D11_BLEND_SRC_ALPHA:
      return src[3];
    case D3D11_BLEND_INV_SRC_ALPHA:
      return 1.0f - src[3];
    case D3D11_BLEND_DEST_ALPHA:
      return dst[3];
    case D3D11_BLEND_INV_DEST_ALPHA:
      return 1.0f - dst[3];
    case D3D11_BLEND_DEST_COLOR:
      return dst[channel];
    case D3D11_BLEND_INV_DEST_COLOR:
      return 1.0f - dst[channel];
    case D3D11_BLEND_SRC_ALPHA_SAT:
      return alpha ? 1.0f : std::min(src[3], 1.0f - dst[3]);
    case D3D11_BLEND_BLEND_FACTOR:
      return constant[channel];
    case D3D11_BLEND_INV_BLEND_FACTOR:
      return 1.0f - constant[channel];
    default:
      // The second source does not exist here: its factors read as the first.
      return f == D3D11_BLEND_SRC1_ALPHA || f == D3D11_BLEND_SRC1_COLOR ? src[alpha ? 3 : channel]
                                                                        : 1.0f - src[alpha ? 3 : channel];
  }
}

[[gnu::always_inline]] inline float blendOp(D3D11_BLEND_OP op, float s, float d) {
  switch (op) {
    case D3D11_BLEND_OP_SUBTRACT:
      return s - d;
    case D3D11_BLEND_OP_REV_SUBTRACT:
      return d - s;
    case D3D11_BLEND_OP_MIN:
      return std::min(s, d);
    case D3D11_BLEND_OP_MAX:
      return std::max(s, d);
    default:
      return s + d;
  }
}

bool depthPasses(D3D11_COMPARISON_FUNC f, float incoming, float stored) {
  switch (f) {
    case D3D11_COMPARISON_NEVER:
      return false;
    case D3D11_COMPARISON_LESS:
      return incoming < stored;
    case D3D11_COMPARISON_EQUAL:
      return incoming == stored;
    case D3D11_COMPARISON_LESS_EQUAL:
      return incoming <= stored;
    case D3D11_COMPARISON_GREATER:
      return incoming > stored;
    case D3D11_COMPARISON_NOT_EQUAL:
      return incoming != stored;
    case D3D11_COMPARISON_GREATER_EQUAL:
      return incoming >= stored;
    default:
      return true;
  }
}

float wrapCoord(float t, D3D11_TEXTURE_ADDRESS_MODE mode) {
  switch (mode) {
    case D3D11_TEXTURE_ADDRESS_WRAP:
      return t - std::floor(t);
    case D3D11_TEXTURE_ADDRESS_MIRROR: {
      const float f = t - 2.0f * std::floor(t * 0.5f);
      return f > 1.0f ? 2.0f - f : f;
    }
    default:
      return std::clamp(t, 0.0f, 1.0f);
  }
}

// The 8-bit layouts whose texels the per-pixel path converts in place; other
// formats go through the general converters.
enum ByteOrder : uint8_t { ORDER_OTHER, ORDER_RGBA8, ORDER_BGRA8 };

ByteOrder byteOrder(DXGI_FORMAT f) {
  switch (f) {
    case DXGI_FORMAT_R8G8B8A8_UNORM:
    case DXGI_FORMAT_R8G8B8A8_TYPELESS:
      return ORDER_RGBA8;
    case DXGI_FORMAT_B8G8R8A8_UNORM:
    case DXGI_FORMAT_B8G8R8A8_TYPELESS:
      return ORDER_BGRA8;
    default:
      return ORDER_OTHER;
  }
}

// Same results as decodeTexel/encodeTexel for the two 8-bit layouts.
[[gnu::always_inline]] inline bool decodeFast(ByteOrder order, DXGI_FORMAT f, const uint8_t* t, float c[4]) {
  if (order == ORDER_RGBA8) {
    for (int i = 0; i < 4; ++i) c[i] = fromUnorm8(t[i]);
    return true;
  }
  if (order == ORDER_BGRA8) {
    c[0] = fromUnorm8(t[2]), c[1] = fromUnorm8(t[1]), c[2] = fromUnorm8(t[0]), c[3] = fromUnorm8(t[3]);
    return true;
  }
  return decodeTexel(f, t, c);
}
[[gnu::always_inline]] inline void encodeFast(ByteOrder order, DXGI_FORMAT f, const float c[4], uint8_t* t) {
  if (order == ORDER_RGBA8) {
    for (int i = 0; i < 4; ++i) t[i] = toUnorm8(c[i]);
  } else if (order == ORDER_BGRA8) {
    t[0] = toUnorm8(c[2]), t[1] = toUnorm8(c[1]), t[2] = toUnorm8(c[0]), t[3] = toUnorm8(c[3]);
  } else {
    encodeTexel(f, c, t);
  }
}

// What a draw needs of the pipeline, looked up once.
struct Setup {
  ContextImpl* c;
  const LayoutElement* position;
  const LayoutElement* texcoord;
  const LayoutElement* color;
  // Colour target.
  Subresource* colorSub = nullptr;
  DXGI_FORMAT colorFormat = DXGI_FORMAT_UNKNOWN;
  ByteOrder colorOrder = ORDER_OTHER;
  uint32_t colorBytes = 0;
  // Depth target: its subresource while the draw is set up, then the
  // texels drawn into.
  Subresource* depthSub = nullptr;
  uint8_t* depthTexels = nullptr;
  uint32_t depthPitch = 0;
  DXGI_FORMAT depthFormat = DXGI_FORMAT_UNKNOWN;
  uint32_t depthBytes = 0;
  bool depthTest = true, depthWrite = true;
  D3D11_COMPARISON_FUNC depthFunc = D3D11_COMPARISON_LESS;
  // Pixel stage.
  ShaderMarker pixel = MARKER_PS_COLOR;
  Subresource* textureSub = nullptr;
  DXGI_FORMAT textureFormat = DXGI_FORMAT_UNKNOWN;
  D3D11_TEXTURE_ADDRESS_MODE addressU = D3D11_TEXTURE_ADDRESS_CLAMP, addressV = D3D11_TEXTURE_ADDRESS_CLAMP;
  uint32_t textureBytes = 0;
  ByteOrder textureOrder = ORDER_OTHER;
  const D3D11_RENDER_TARGET_BLEND_DESC* blend = nullptr;
  uint8_t writeMask = 0xF;
  // The stored colour is read only when the blend or the write mask uses it.
  bool readsTarget = false;
  // Texture coordinates and colour are interpolated only when a pixel's
  // colour is written (what shadePixel tests).
  bool writesColour = true;
  // Rasterizer.
  D3D11_CULL_MODE cull = D3D11_CULL_BACK;
  bool frontCounterClockwise = false;
  bool depthClip = true;
  int32_t clipX0 = 0, clipY0 = 0, clipX1 = 0, clipY1 = 0;
  D3D11_VIEWPORT viewport{};
  uint64_t written = 0, passed = 0;
};

void sampleTexture(const Setup& s, const float uv[2], float out[4]) {
  if (!s.textureSub) {
    out[0] = out[1] = out[2] = out[3] = 1.0f;
    return;
  }
  const Subresource& t = *s.textureSub;
  const float u = wrapCoord(uv[0], s.addressU), v = wrapCoord(uv[1], s.addressV);
  const uint32_t x = std::min(t.width - 1, uint32_t(u * float(t.width)));
  const uint32_t y = std::min(t.height - 1, uint32_t(v * float(t.height)));
  const uint8_t* texel = t.bytes.data() + uint64_t(y) * t.rowPitch + uint64_t(x) * s.textureBytes;
  if (!decodeFast(s.textureOrder, s.textureFormat, texel, out))
    out[0] = out[1] = out[2] = out[3] = 1.0f;
}

void shadePixel(Setup& s, int32_t x, int32_t y, float z, const float uv[2], const float color[4]) {
  if (s.depthClip && (z < 0.0f || z > 1.0f)) return;
  uint8_t* depthTexel = nullptr;
  // The 24-bit format, the depth targets' usual one, is read and written in
  // place (the same values as decodeDepth and encodeDepth give).
  const bool d24 = s.depthFormat == DXGI_FORMAT_D24_UNORM_S8_UINT;
  if (s.depthTexels) {
    depthTexel = s.depthTexels + uint64_t(y) * s.depthPitch + uint64_t(x) * s.depthBytes;
    if (s.depthTest) {
      float stored;
      if (d24) {
        uint32_t v;
        std::memcpy(&v, depthTexel, 4);
        stored = float(v & 0xFFFFFFu) / 16777215.0f;
      } else {
        decodeDepth(s.depthFormat, depthTexel, &stored, nullptr);
      }
      if (!depthPasses(s.depthFunc, z, stored)) return;
    }
  }
  ++s.passed;
  if (depthTexel && s.depthTest && s.depthWrite) {
    if (d24) {
      uint32_t v;
      std::memcpy(&v, depthTexel, 4);
      v = (v & 0xFF000000u) | uint32_t(clamp01(z) * 16777215.0f + 0.5f);
      std::memcpy(depthTexel, &v, 4);
    } else {
      encodeDepth(s.depthFormat, z, nullptr, depthTexel);
    }
  }
  if (!s.colorSub || !s.writeMask) return;
  float src[4];
  if (s.pixel == MARKER_PS_TEXTURE) {
    float texel[4];
    sampleTexture(s, uv, texel);
    for (int i = 0; i < 4; ++i) src[i] = texel[i] * color[i];
  } else {
    for (int i = 0; i < 4; ++i) src[i] = color[i];
  }
  uint8_t* texel = s.colorSub->bytes.data() + uint64_t(y) * s.colorSub->rowPitch + uint64_t(x) * s.colorBytes;
  float dst[4] = {0, 0, 0, 0};
  if (s.readsTarget) decodeFast(s.colorOrder, s.colorFormat, texel, dst);
  float out[4];
  if (s.blend && s.blend->BlendEnable) {
    const float* k = s.c->state.blendFactor;
    for (int i = 0; i < 3; ++i)
      out[i] = blendOp(s.blend->BlendOp, src[i] * blendFactor(s.blend->SrcBlend, src, dst, k, i),
                       dst[i] * blendFactor(s.blend->DestBlend, src, dst, k, i));
    out[3] = blendOp(s.blend->BlendOpAlpha, src[3] * blendFactor(s.blend->SrcBlendAlpha, src, dst, k, 3),
                     dst[3] * blendFactor(s.blend->DestBlendAlpha, src, dst, k, 3));
  } else {
    for (int i = 0; i < 4; ++i) out[i] = src[i];
  }
  for (int i = 0; i < 4; ++i)
    if (!(s.writeMask & (1u << i))) out[i] = dst[i];
  encodeFast(s.colorOrder, s.colorFormat, out, texel);
  ++s.written;
}

struct ScreenVertex {
  float x, y, z, invW;
  float uv[2];  // divided by w
  float color[4];
};

ScreenVertex toScreen(const Setup& s, const Vertex& v) {
  const float invW = 1.0f / v.pos[3];
  ScreenVertex o;
  const D3D11_VIEWPORT& vp = s.viewport;
  o.x = (v.pos[0] * invW + 1.0f) * 0.5f * vp.Width + vp.TopLeftX;
  o.y = (1.0f - v.pos[1] * invW) * 0.5f * vp.Height + vp.TopLeftY;
  o.z = vp.MinDepth + v.pos[2] * invW * (vp.MaxDepth - vp.MinDepth);
  o.invW = invW;
  for (int i = 0; i < 2; ++i) o.uv[i] = v.uv[i] * invW;
  for (int i = 0; i < 4; ++i) o.color[i] = v.color[i] * invW;
  return o;
}

// Edge function at a point; positive on the inside of a clockwise (on the
// screen) triangle.
float edge(const ScreenVertex& a, const ScreenVertex& b, float x, float y) {
  return (b.x - a.x) * (y - a.y) - (b.y - a.y) * (x - a.x);
}
// Top-left rule: a pixel centre exactly on an edge belongs to the triangle
// only when the edge is a top or a left edge.
bool topLeft(const ScreenVertex& a, const ScreenVertex& b) {
  const float dy = b.y - a.y, dx = b.x - a.x;
  return (dy == 0.0f && dx > 0.0f) || dy < 0.0f;
}

// A pixel bound from a float held to [lo, hi] before it becomes an integer:
// vertices may land anywhere (a w near 0 puts them at 1e10), and NaN is lo.
int32_t boundIn(float v, int32_t lo, int32_t hi) {
  if (!(v > float(lo))) return lo;
  if (!(v < float(hi))) return hi;
  return int32_t(v);
}

// The columns of a row where one edge's test can pass. Along a row the
// edge function is linear in x, so it changes sign at one column; pixels
// past that column on the failing side are passed over. The crossing is
// found in double precision and widened by a bound on the error of the
// test's float evaluation (eight units of the last place of its terms,
// over the edge's slope), so that every pixel the exact test accepts stays
// inside; an edge whose bound is wide (a vertex far off the screen, an
// edge nearly along the row) does not narrow the row at all.
class RowSpan {
 public:
  RowSpan(const ScreenVertex& a, const ScreenVertex& b, int32_t x0, int32_t x1)
      : ax_(a.x), ay_(a.y), dx_(double(b.x) - double(a.x)), dy_(double(b.y) - double(a.y)) {
    reach_ = std::max(std::fabs(double(x0)), std::fabs(double(x1))) + 1.0 + std::fabs(ax_);
    use_ = std::isfinite(ax_) && std::isfinite(ay_) && std::isfinite(dx_) && std::isfinite(dy_) &&
           std::fabs(dy_) >= 1e-3;
  }
  void narrow(float py, int32_t* from, int32_t* to) const {
    if (!use_) return;
    constexpr double ULP = 1.0 / 16777216.0;
    const double t = double(py) - ay_;
    const double margin = 8.0 * ULP * (std::fabs(dx_ * t / dy_) + reach_) + 1e-3;
    if (!(margin < MAX_MARGIN)) return;
    // The test passes where dy * (x - ax) <= dx * (py - ay).
    const double cross = ax_ + dx_ * t / dy_;
    if (dy_ > 0.0) {
      const double last = std::floor(cross + margin - 0.5);
      if (last + 1.0 < double(*to)) *to = last + 1.0 <= double(*from) ? *from : int32_t(last) + 1;
    } else {
      const double first = std::ceil(cross - margin - 0.5);
      if (first > double(*from)) *from = first >= double(*to) ? *to : int32_t(first);
    }
  }

 private:
  static constexpr double MAX_MARGIN = 64.0;
  double ax_, ay_, dx_, dy_, reach_;
  bool use_;
};

void drawTriangle(Setup& s, ScreenVertex v0, ScreenVertex v1, ScreenVertex v2) {
  float area = edge(v0, v1, v2.x, v2.y);
  if (area == 0.0f) return;
  const bool clockwise = area > 0.0f;
  const bool front = clockwise != s.frontCounterClockwise;
  if ((s.cull == D3D11_CULL_BACK && !front) || (s.cull == D3D11_CULL_FRONT && front)) return;
  if (!clockwise) {
    std::swap(v1, v2);
    area = -area;
  }
  const int32_t x0 = boundIn(std::floor(std::min({v0.x, v1.x, v2.x})), s.clipX0, s.clipX1);
  const int32_t x1 = boundIn(std::ceil(std::max({v0.x, v1.x, v2.x})), s.clipX0, s.clipX1);
  const int32_t y0 = boundIn(std::floor(std::min({v0.y, v1.y, v2.y})), s.clipY0, s.clipY1);
  const int32_t y1 = boundIn(std::ceil(std::max({v0.y, v1.y, v2.y})), s.clipY0, s.clipY1);
  const bool tl0 = topLeft(v1, v2), tl1 = topLeft(v2, v0), tl2 = topLeft(v0, v1);
  const RowSpan spans[3] = {RowSpan(v1, v2, x0, x1), RowSpan(v2, v0, x0, x1), RowSpan(v0, v1, x0, x1)};
  float uv[2] = {0, 0}, color[4] = {1, 1, 1, 1};
  for (int32_t y = y0; y < y1; ++y) {
    const float py = float(y) + 0.5f;
    int32_t from = x0, to = x1;
    for (const RowSpan& e : spans) e.narrow(py, &from, &to);
    for (int32_t x = from; x < to; ++x) {
      const float px = float(x) + 0.5f;
      const float w0 = edge(v1, v2, px, py), w1 = edge(v2, v0, px, py), w2 = edge(v0, v1, px, py);
      if (w0 < 0 || w1 < 0 || w2 < 0) continue;
      if ((w0 == 0 && !tl0) || (w1 == 0 && !tl1) || (w2 == 0 && !tl2)) continue;
      const float b0 = w0 / area, b1 = w1 / area, b2 = w2 / area;
      const float z = b0 * v0.z + b1 * v1.z + b2 * v2.z;
      if (s.writesColour) {
        const float invW = b0 * v0.invW + b1 * v1.invW + b2 * v2.invW;
        const float w = invW != 0.0f ? 1.0f / invW : 0.0f;
        for (int i = 0; i < 2; ++i) uv[i] = (b0 * v0.uv[i] + b1 * v1.uv[i] + b2 * v2.uv[i]) * w;
        for (int i = 0; i < 4; ++i) color[i] = (b0 * v0.color[i] + b1 * v1.color[i] + b2 * v2.color[i]) * w;
      }
      shadePixel(s, x, y, z, uv, color);
    }
  }
}

// Clips against w = epsilon (the near side of the eye), then draws the
// one or two triangles that remain.
void clipAndDraw(Setup& s, const Vertex& a, const Vertex& b, const Vertex& c) {
  constexpr float NEAR_W = 1e-5f;
  const Vertex* in[3] = {&a, &b, &c};
  Vertex out[4];
  int n = 0;
  for (int i = 0; i < 3; ++i) {
    const Vertex& p = *in[i];
    const Vertex& q = *in[(i + 1) % 3];
    const bool pIn = p.pos[3] > NEAR_W, qIn = q.pos[3] > NEAR_W;
    if (pIn) out[n++] = p;
    if (pIn != qIn && n < 4) {
      const float t = (NEAR_W - p.pos[3]) / (q.pos[3] - p.pos[3]);
      Vertex m;
      for (int k = 0; k < 4; ++k) m.pos[k] = p.pos[k] + (q.pos[k] - p.pos[k]) * t;
      for (int k = 0; k < 2; ++k) m.uv[k] = p.uv[k] + (q.uv[k] - p.uv[k]) * t;
      for (int k = 0; k < 4; ++k) m.color[k] = p.color[k] + (q.color[k] - p.color[k]) * t;
      out[n++] = m;
    }
  }
  if (n < 3) return;
  const ScreenVertex s0 = toScreen(s, out[0]);
  for (int i = 1; i + 1 < n; ++i) drawTriangle(s, s0, toScreen(s, out[i]), toScreen(s, out[i + 1]));
}

}  // namespace

bool rasterise(ContextImpl& c, const RasterDraw& d, uint64_t* samplesWritten, uint64_t* samplesPassed) {
  ContextState& st = c.state;
  if (st.topology != D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST) {
    complain("Draw: only triangle lists are rasterised (topology %u is recorded only)", st.topology);
    return false;
  }
  Setup s;
  s.c = &c;
  // The position may be declared with the system-value name as well.
  if (st.layout && !(s.position = st.layout->find("POSITION", 0))) s.position = st.layout->find("SV_POSITION", 0);
  if (!st.layout || !s.position) {
    complain("Draw: the pass-through shader needs a layout with POSITION");
    return false;
  }
  s.texcoord = st.layout->find("TEXCOORD", 0);
  s.color = st.layout->find("COLOR", 0);
  if (st.viewportCount == 0) {
    complain("Draw: no viewport is set; nothing is rasterised");
    return false;
  }
  s.viewport = st.viewports[0];
  uint32_t width = 0, height = 0;
  if (RtvImpl* rt = st.renderTargets[0]) {
    ResourceCore* r = rt->resource;
    if (r->dimension == D3D11_RESOURCE_DIMENSION_TEXTURE2D && formatInfo(rt->range.format).bytes) {
      float probe[4] = {0, 0, 0, 0};
      uint8_t scratch[16] = {};
      if (encodeTexel(rt->range.format, probe, scratch)) {
        s.colorSub = r->sub(r->subIndex(rt->range.firstMip, rt->range.firstSlice));
        s.colorFormat = rt->range.format;
        s.colorOrder = byteOrder(rt->range.format);
        s.colorBytes = formatInfo(rt->range.format).bytes;
        width = s.colorSub->width, height = s.colorSub->height;
      }
    }
  }
  if (DsvImpl* dv = st.depthView) {
    ResourceCore* r = dv->resource;
    if (r->dimension == D3D11_RESOURCE_DIMENSION_TEXTURE2D) {
      s.depthSub = r->sub(r->subIndex(dv->range.firstMip, dv->range.firstSlice));
      s.depthFormat = dv->range.format;
      s.depthBytes = formatInfo(dv->range.format).bytes;
      if (!width) width = s.depthSub->width, height = s.depthSub->height;
    }
  }
  if (!s.colorSub && !s.depthSub) {
    complain("Draw: no colour or depth target the rasteriser writes");
    return false;
  }
  if (DepthStencilStateImpl* ds = st.depthState) {
    s.depthTest = ds->desc_.DepthEnable != 0;
    s.depthWrite = ds->desc_.DepthWriteMask == D3D11_DEPTH_WRITE_MASK_ALL;
    s.depthFunc = ds->desc_.DepthFunc;
  }
  if (!s.depthSub) s.depthTest = false;
  if (ShaderCore* ps = st.stages[SHIM_D3D_STAGE_PS].shader) s.pixel = ps->marker;
  if (s.pixel == MARKER_PS_TEXTURE) {
    if (SrvImpl* v = st.stages[SHIM_D3D_STAGE_PS].views[0]) {
      ResourceCore* r = v->resource;
      if (r->dimension == D3D11_RESOURCE_DIMENSION_TEXTURE2D) {
        s.textureSub = r->sub(r->subIndex(v->range.firstMip, v->range.firstSlice));
        s.textureFormat = v->range.format;
        s.textureBytes = formatInfo(v->range.format).bytes;
        s.textureOrder = byteOrder(v->range.format);
      }
    }
    if (SamplerStateImpl* sm = st.stages[SHIM_D3D_STAGE_PS].samplers[0]) {
      s.addressU = sm->desc_.AddressU;
      s.addressV = sm->desc_.AddressV;
    }
  }
  if (BlendStateImpl* b = st.blend) {
    s.blend = &b->desc_.RenderTarget[0];
    s.writeMask = b->desc_.RenderTarget[0].RenderTargetWriteMask;
  }
  s.readsTarget = (s.blend && s.blend->BlendEnable) || (s.writeMask & 0xF) != 0xF;
  s.writesColour = s.colorSub && s.writeMask;
  bool scissor = false;
  if (RasterizerStateImpl* rs = st.rasterizer) {
    s.cull = rs->desc_.CullMode;
    s.frontCounterClockwise = rs->desc_.FrontCounterClockwise != 0;
    s.depthClip = rs->desc_.DepthClipEnable != 0;
    scissor = rs->desc_.ScissorEnable != 0;
  }
  s.clipX0 = boundIn(std::floor(s.viewport.TopLeftX), 0, int32_t(width));
  s.clipY0 = boundIn(std::floor(s.viewport.TopLeftY), 0, int32_t(height));
  s.clipX1 = boundIn(std::ceil(s.viewport.TopLeftX + s.viewport.Width), 0, int32_t(width));
  s.clipY1 = boundIn(std::ceil(s.viewport.TopLeftY + s.viewport.Height), 0, int32_t(height));
  if (scissor) {
    if (st.scissorCount == 0) return true;  // an unset scissor passes nothing
    const D3D11_RECT& r = st.scissors[0];
    s.clipX0 = std::max(s.clipX0, r.left), s.clipY0 = std::max(s.clipY0, r.top);
    s.clipX1 = std::min(s.clipX1, r.right), s.clipY1 = std::min(s.clipY1, r.bottom);
  }
  // A draw of no whole triangle touches no texel: the targets stay as they
  // are (one repeated texel, or with what waits on them).
  const uint64_t triangles = uint64_t(std::max(1u, d.instances)) * (d.count / 3);
  if (!triangles) return true;
  // Depth alone, written where it passes, with no sample count asked for:
  // nothing but the depth texels can tell the draw happened. It waits on
  // them (while the chain is short) and is drawn when they are read.
  const bool deferDepth = g_deferDepthDraws.load(std::memory_order_relaxed) && !s.writesColour && s.depthSub &&
                          s.depthTest && s.depthWrite && c.occlusionQueries.empty() &&
                          (!s.depthSub->deferredDepth || s.depthSub->deferredDepth->chain < MAX_DEFERRED_DEPTH_DRAWS);
  if (!deferDepth) {
    // Drawn now: the targets' and the texture's texels as they are, with
    // what was deferred on them. A draw without the depth test neither
    // reads nor writes depth, and leaves what waits there waiting.
    if (s.colorSub) s.colorSub->data();
    if (s.textureSub) s.textureSub->data();
    if (s.depthSub && s.depthTest) {
      s.depthTexels = s.depthSub->data();
      s.depthPitch = s.depthSub->rowPitch;
    }
  }
  const bool indexed = d.kind == SHIM_D3D_DRAW_INDEXED || d.kind == SHIM_D3D_DRAW_INDEXED_INSTANCED ||
                       d.kind == SHIM_D3D_DRAW_INDIRECT;
  const uint8_t* indices = nullptr;
  uint32_t indexBytes = 0, indexCapacity = 0;
  if (indexed) {
    if (!st.indexBuffer) return false;
    indexBytes = st.indexFormat == DXGI_FORMAT_R32_UINT ? 4 : 2;
    const uint64_t usable = st.indexBuffer->width > st.indexOffset ? st.indexBuffer->width - st.indexOffset : 0;
    indexCapacity = uint32_t(usable / indexBytes);
    indices = st.indexBuffer->subs[0].data() + st.indexOffset;
  }
  auto fetch = [&](uint32_t i, uint32_t instance, Vertex* v) {
    uint32_t vertex;
    if (indexed) {
      const uint32_t at = d.start + i;
      uint32_t index = 0;
      if (at < indexCapacity) std::memcpy(&index, indices + uint64_t(at) * indexBytes, indexBytes);
      vertex = uint32_t(int64_t(index) + d.baseVertex);
    } else {
      vertex = d.start + i;
    }
    float p[4];
    readElement(c, *s.position, vertex, instance, p);
    if (s.position->format != DXGI_FORMAT_R32G32B32A32_FLOAT) p[3] = 1.0f;
    std::memcpy(v->pos, p, sizeof(p));
    float t[4] = {0, 0, 0, 1};
    if (s.texcoord) readElement(c, *s.texcoord, vertex, instance, t);
    v->uv[0] = t[0], v->uv[1] = t[1];
    float col[4] = {1, 1, 1, 1};
    if (s.color) readElement(c, *s.color, vertex, instance, col);
    std::memcpy(v->color, col, sizeof(col));
  };
  *samplesWritten = 0;
  *samplesPassed = 0;
  if (deferDepth) {
    auto draw = std::make_shared<DeferredDepthDraw>();
    draw->format = s.depthFormat;
    draw->func = s.depthFunc;
    draw->cull = s.cull;
    draw->frontCounterClockwise = s.frontCounterClockwise;
    draw->depthClip = s.depthClip;
    draw->viewport = s.viewport;
    draw->clipX0 = s.clipX0, draw->clipY0 = s.clipY0, draw->clipX1 = s.clipX1, draw->clipY1 = s.clipY1;
    draw->positions.resize(triangles * 12);
    float* out = draw->positions.data();
    // The corners of the triangles the draw would rasterise now, fetched
    // now: the buffers may be written before the texels are read.
    for (uint32_t instance = 0; instance < std::max(1u, d.instances); ++instance) {
      const uint32_t inst = d.startInstance + instance;
      for (uint32_t i = 0; i < d.count / 3 * 3; ++i, out += 4) {
        Vertex v;
        fetch(i, inst, &v);
        std::memcpy(out, v.pos, sizeof(v.pos));
      }
    }
    if (const DeferredDepth& before = s.depthSub->deferredDepth) {
      draw->chain = before->chain + 1;
      draw->previous = before;
    }
    s.depthSub->deferredDepth = std::move(draw);
    g_depthDrawsDeferred.fetch_add(1, std::memory_order_relaxed);
    return true;
  }
  for (uint32_t instance = 0; instance < std::max(1u, d.instances); ++instance) {
    const uint32_t inst = d.startInstance + instance;
    for (uint32_t i = 0; i + 2 < d.count; i += 3) {
      Vertex a, b, t;
      fetch(i, inst, &a);
      fetch(i + 1, inst, &b);
      fetch(i + 2, inst, &t);
      clipAndDraw(s, a, b, t);
    }
  }
  *samplesWritten = s.written;
  *samplesPassed = s.passed;
  return true;
}

std::atomic<bool> g_deferDepthDraws{true};
std::atomic<uint64_t> g_depthDrawsDeferred{0}, g_depthDrawsDrawnLate{0};

void drawDeferredDepth(const DeferredDepthDraw& last, uint8_t* texels, uint32_t rowPitch, uint32_t width,
                       uint32_t height) {
  // Oldest first: the chain names each draw's predecessor.
  const DeferredDepthDraw* order[MAX_DEFERRED_DEPTH_DRAWS];
  uint32_t n = 0;
  for (const DeferredDepthDraw* d = &last; d && n < MAX_DEFERRED_DEPTH_DRAWS; d = d->previous.get()) order[n++] = d;
  g_depthDrawsDrawnLate.fetch_add(n, std::memory_order_relaxed);
  while (n) {
    const DeferredDepthDraw& d = *order[--n];
    Setup s;
    s.depthTexels = texels;
    s.depthPitch = rowPitch;
    s.depthFormat = d.format;
    s.depthBytes = formatInfo(d.format).bytes;
    s.depthFunc = d.func;
    s.writesColour = false;
    s.cull = d.cull;
    s.frontCounterClockwise = d.frontCounterClockwise;
    s.depthClip = d.depthClip;
    s.viewport = d.viewport;
    // Held to the texels as well: the bound targets were of one size.
    s.clipX0 = d.clipX0, s.clipY0 = d.clipY0;
    s.clipX1 = std::min(d.clipX1, int32_t(width)), s.clipY1 = std::min(d.clipY1, int32_t(height));
    // The corners as the draw fetched them; texture coordinates and colour
    // are not written, and take no part in where and how deep a pixel is.
    const float* p = d.positions.data();
    for (size_t k = 0; k + 12 <= d.positions.size(); k += 12, p += 12) {
      Vertex v[3];
      for (int32_t c = 0; c < 3; ++c) {
        std::memcpy(v[c].pos, p + 4 * c, sizeof(v[c].pos));
        v[c].uv[0] = v[c].uv[1] = 0.0f;
        v[c].color[0] = v[c].color[1] = v[c].color[2] = v[c].color[3] = 1.0f;
      }
      clipAndDraw(s, v[0], v[1], v[2]);
    }
  }
}

}  // namespace shimd3d
