// Recording stand-in of the render backend's frame work: the two frame
// records and their command lists, the recording device that each frame's
// commands are drawn into (clears, pictures and text through the layer's
// pass-through shaders, so that a HUD frame becomes an image; the camera's
// world runs into its depth target the same way) and presented on, and the
// backend's services to the front end and the HUD, which record
// their arguments and keep what callers read back.
#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "core/calllog.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "core/print.h"
#include "platform/shim/d3d11/d3d11.h"
#include "platform/shim/win32/clock.h"
#include "platform/shim/win32/window.h"
#include "platform/win/sys_threads.h"
#include "renderer/back/material/r_material.h"
#include "renderer/back/frame/rb_frame.h"
#include "renderer/back/frame/rb_present.h"
#include "renderer/back/frame/rb_thread.h"
#include "renderer/device/r_gpu_sync.h"
#include "renderer/device/r_init.h"
#include "renderer/r_backend.h"
#include "renderer/back/frame/r_drawlist_passes.h"
#include "renderer/back/draw/r_surface_lights.h"
#include "renderer/back/draw/r_world_draw.h"
#include "renderer/front/r_scene.h"
#include "renderer/front/r_world.h"
#include "renderer/front/r_world_runs.h"
#include "renderer/r_backend_standin.h"
#include "renderer/r_cmd_decode.h"
#include "renderer/r_public.h"
#include "renderer/r_standin_local.h"

namespace {

// ---------------------------------------------------------------------------
// The recording device
// ---------------------------------------------------------------------------

struct Vertex2D {
  float x, y, z, w;
  float s, t;
  uint8_t color[4];
};
static_assert(sizeof(Vertex2D) == 28);
constexpr uint32_t VERTEX_CAPACITY = 6 * 2048;

template <typename T>
void release(T*& p) {
  if (p) p->Release();
  p = nullptr;
}

struct BackendDevice {
  std::mutex lock;  // opening and closing against the frames' use
  ShimWindow* window = nullptr;
  IDXGIFactory* factory = nullptr;
  ID3D11Device* device = nullptr;
  ID3D11DeviceContext* context = nullptr;
  IDXGISwapChain* swapChain = nullptr;
  ID3D11Texture2D* backBuffer = nullptr;
  ID3D11RenderTargetView* target = nullptr;
  ID3D11Texture2D* depthTexture = nullptr;
  ID3D11DepthStencilView* depth = nullptr;
  ID3D11VertexShader* vs = nullptr;
  ID3D11PixelShader* psColor = nullptr;
  ID3D11PixelShader* psTexture = nullptr;
  ID3D11InputLayout* layout = nullptr;
  ID3D11RasterizerState* rasterizer = nullptr;
  ID3D11DepthStencilState* noDepth = nullptr;
  ID3D11DepthStencilState* worldDepth = nullptr;
  ID3D11BlendState* blend = nullptr;
  ID3D11BlendState* noColour = nullptr;
  ID3D11SamplerState* sampler = nullptr;
  ID3D11Buffer* vertices = nullptr;
  uint32_t verticesUsed = 0;
  uint32_t width = 0, height = 0;
  // The world's triangles (clip space) whose depth the depth target holds,
  // while nothing has cleared it since they were drawn.
  std::vector<Vertex2D> worldTriangles;
  bool worldDepthHeld = false;
  std::atomic<bool> lost{false};
  bool gpuFrameOpen = false;  // begun on the GPU counters, its end not recorded yet
};
BackendDevice g_dev;

// The end of a frame begun on the GPU counters: its fence, its presentation
// and its end time. Every begun frame ends once, presented or not, so the
// frames in flight never stay counted.
void endGpuFrame(BackendDevice& d) {
  if (!d.gpuFrameOpen) return;
  d.gpuFrameOpen = false;
  // The present records its own fence (and a frame that is not presented
  // is settled by the frame code).
  R_MarkRenderFrameEnd();
}

bool failed(HRESULT hr, const char* what) {
  if (SUCCEEDED(hr)) return false;
  Com_PrintWarning(0, "Recording device: %s failed (0x%08x): %s\n", what, uint32_t(hr), ShimD3D_LastError());
  return true;
}

void closeDeviceLocked() {
  BackendDevice& d = g_dev;
  if (d.context) d.context->ClearState();
  release(d.vertices);
  release(d.sampler);
  release(d.noColour);
  release(d.blend);
  release(d.worldDepth);
  release(d.noDepth);
  release(d.rasterizer);
  release(d.layout);
  release(d.psTexture);
  release(d.psColor);
  release(d.vs);
  release(d.depth);
  release(d.depthTexture);
  release(d.target);
  release(d.backBuffer);
  release(d.swapChain);
  release(d.context);
  release(d.device);
  release(d.factory);
  if (d.window) ShimWnd_Destroy(d.window);
  d.window = nullptr;
  d.worldTriangles.clear();
  d.worldDepthHeld = false;
  d.lost.store(false);
}

bool openDeviceLocked(uint32_t width, uint32_t height) {
  BackendDevice& d = g_dev;
  // The device start-up made the device and the game window's swap chain;
  // the backend holds references of its own for as long as it draws.
  d.device = R_GetCreatedDevice();
  d.context = R_GetCreatedContext();
  d.swapChain = R_GetWindowSwapChain(0);
  d.width = width, d.height = height;
  if (!d.device || !d.context || !d.swapChain) {
    d.device = nullptr, d.context = nullptr, d.swapChain = nullptr;
    return false;
  }
  d.device->AddRef();
  d.context->AddRef();
  d.swapChain->AddRef();
  if (failed(d.swapChain->GetBuffer(0, IID_ID3D11Texture2D, reinterpret_cast<void**>(&d.backBuffer)),
             "the back buffer") ||
      failed(d.device->CreateRenderTargetView(d.backBuffer, nullptr, &d.target), "the back buffer's view"))
    return false;
  const D3D11_TEXTURE2D_DESC depthDesc{width, height, 1, 1, DXGI_FORMAT_D24_UNORM_S8_UINT, {1, 0},
                                       D3D11_USAGE_DEFAULT, D3D11_BIND_DEPTH_STENCIL, 0, 0};
  if (failed(d.device->CreateTexture2D(&depthDesc, nullptr, &d.depthTexture), "the depth target") ||
      failed(d.device->CreateDepthStencilView(d.depthTexture, nullptr, &d.depth), "the depth view"))
    return false;
  const D3D11_INPUT_ELEMENT_DESC elements[] = {
      {"POSITION", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
      {"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 16, D3D11_INPUT_PER_VERTEX_DATA, 0},
      {"COLOR", 0, DXGI_FORMAT_R8G8B8A8_UNORM, 0, 24, D3D11_INPUT_PER_VERTEX_DATA, 0},
  };
  D3D11_RASTERIZER_DESC rs{D3D11_FILL_SOLID, D3D11_CULL_NONE, 0, 0, 0.0f, 0.0f, 1, 0, 0, 0};
  D3D11_DEPTH_STENCIL_DESC ds{};
  ds.DepthEnable = 0;
  ds.DepthWriteMask = D3D11_DEPTH_WRITE_MASK_ZERO;
  ds.DepthFunc = D3D11_COMPARISON_ALWAYS;
  // The world's depth: reversed (nearer is greater), written where it
  // passes; no colour.
  D3D11_DEPTH_STENCIL_DESC wd{};
  wd.DepthEnable = 1;
  wd.DepthWriteMask = D3D11_DEPTH_WRITE_MASK_ALL;
  wd.DepthFunc = D3D11_COMPARISON_GREATER_EQUAL;
  D3D11_BLEND_DESC bd{};
  bd.RenderTarget[0] = {1, D3D11_BLEND_SRC_ALPHA, D3D11_BLEND_INV_SRC_ALPHA, D3D11_BLEND_OP_ADD, D3D11_BLEND_ONE,
                        D3D11_BLEND_INV_SRC_ALPHA, D3D11_BLEND_OP_ADD, D3D11_COLOR_WRITE_ENABLE_ALL};
  D3D11_BLEND_DESC nb{};
  nb.RenderTarget[0].RenderTargetWriteMask = 0;
  D3D11_SAMPLER_DESC sd{};
  sd.Filter = D3D11_FILTER_MIN_MAG_MIP_POINT;
  sd.AddressU = sd.AddressV = sd.AddressW = D3D11_TEXTURE_ADDRESS_CLAMP;
  sd.MaxLOD = 1000.0f;
  const D3D11_BUFFER_DESC vb{VERTEX_CAPACITY * sizeof(Vertex2D), D3D11_USAGE_DYNAMIC, D3D11_BIND_VERTEX_BUFFER,
                             D3D11_CPU_ACCESS_WRITE, 0, 0};
  if (failed(d.device->CreateVertexShader(SHIM_D3D_VS_PASSTHROUGH, sizeof(SHIM_D3D_VS_PASSTHROUGH), nullptr, &d.vs),
             "the 2D vertex shader") ||
      failed(d.device->CreatePixelShader(SHIM_D3D_PS_COLOR, sizeof(SHIM_D3D_PS_COLOR), nullptr, &d.psColor),
             "the 2D colour shader") ||
      failed(d.device->CreatePixelShader(SHIM_D3D_PS_TEXTURE, sizeof(SHIM_D3D_PS_TEXTURE), nullptr, &d.psTexture),
             "the 2D picture shader") ||
      failed(d.device->CreateInputLayout(elements, 3, SHIM_D3D_VS_PASSTHROUGH, sizeof(SHIM_D3D_VS_PASSTHROUGH),
                                         &d.layout),
             "the 2D layout") ||
      failed(d.device->CreateRasterizerState(&rs, &d.rasterizer), "the 2D rasterizer state") ||
      failed(d.device->CreateDepthStencilState(&ds, &d.noDepth), "the 2D depth state") ||
      failed(d.device->CreateDepthStencilState(&wd, &d.worldDepth), "the world depth state") ||
      failed(d.device->CreateBlendState(&bd, &d.blend), "the 2D blend state") ||
      failed(d.device->CreateBlendState(&nb, &d.noColour), "the world blend state") ||
      failed(d.device->CreateSamplerState(&sd, &d.sampler), "the 2D sampler") ||
      failed(d.device->CreateBuffer(&vb, nullptr, &d.vertices), "the 2D vertices"))
    return false;
  return true;
}

// ---------------------------------------------------------------------------
// Drawing a frame's commands
// ---------------------------------------------------------------------------

// Offsets in loaded records the 2D drawing reads: a material's texture
// count and table (16-byte entries: byte 7 the semantic, +8 the image) and
// an image's shader view.
constexpr size_t MATERIAL_TEXTURE_COUNT_OFFSET = 0x0E4;
constexpr size_t MATERIAL_TEXTURES_OFFSET = 0x0F8;
constexpr size_t MATERIAL_TEXTURE_SIZE = 16;
constexpr size_t MATERIAL_TEXTURE_SEMANTIC_OFFSET = 7;
constexpr size_t MATERIAL_TEXTURE_IMAGE_OFFSET = 8;
constexpr uint8_t SEMANTIC_WATER = 11;
constexpr size_t GFXIMAGE_VIEW_OFFSET = 8;

template <typename T>
T readAt(const void* record, size_t offset) {
  T v;
  std::memcpy(&v, static_cast<const uint8_t*>(record) + offset, sizeof(T));
  return v;
}

ID3D11ShaderResourceView* materialView(const Material* material) {
  if (!material) return nullptr;
  const uint8_t count = readAt<uint8_t>(material, MATERIAL_TEXTURE_COUNT_OFFSET);
  const auto* textures = readAt<const uint8_t*>(material, MATERIAL_TEXTURES_OFFSET);
  if (!textures) return nullptr;
  for (uint8_t i = 0; i < count; ++i) {
    const uint8_t* t = textures + size_t(i) * MATERIAL_TEXTURE_SIZE;
    if (t[MATERIAL_TEXTURE_SEMANTIC_OFFSET] == SEMANTIC_WATER) continue;
    const void* image = readAt<const void*>(t, MATERIAL_TEXTURE_IMAGE_OFFSET);
    if (image) return readAt<ID3D11ShaderResourceView*>(image, GFXIMAGE_VIEW_OFFSET);
  }
  return nullptr;
}

void toClip(const BackendDevice& d, float x, float y, Vertex2D* v) {
  v->x = x / float(d.width) * 2.0f - 1.0f;
  v->y = 1.0f - y / float(d.height) * 2.0f;
  v->z = 0.0f;
  v->w = 1.0f;
}

// Draws quads (four corners each, clockwise from the top left) in one draw.
void drawQuads(BackendDevice& d, const RPicCmd* quads, size_t count, ID3D11ShaderResourceView* view) {
  if (!count) return;
  count = std::min<size_t>(count, VERTEX_CAPACITY / 6);
  const uint32_t needed = uint32_t(count * 6);
  D3D11_MAP mode = D3D11_MAP_WRITE_NO_OVERWRITE;
  if (d.verticesUsed + needed > VERTEX_CAPACITY) {
    d.verticesUsed = 0;
    mode = D3D11_MAP_WRITE_DISCARD;
  }
  if (d.verticesUsed == 0) mode = D3D11_MAP_WRITE_DISCARD;
  D3D11_MAPPED_SUBRESOURCE m;
  if (FAILED(d.context->Map(d.vertices, 0, mode, 0, &m))) return;
  auto* v = static_cast<Vertex2D*>(m.pData) + d.verticesUsed;
  static constexpr int ORDER[6] = {0, 1, 3, 3, 1, 2};
  for (size_t q = 0; q < count; ++q)
    for (int k = 0; k < 6; ++k) {
      const int c = ORDER[k];
      Vertex2D& out = v[q * 6 + k];
      toClip(d, quads[q].corners[c][0], quads[q].corners[c][1], &out);
      out.s = quads[q].st[c][0];
      out.t = quads[q].st[c][1];
      std::memcpy(out.color, quads[q].color, 4);
    }
  d.context->Unmap(d.vertices, 0);
  d.context->PSSetShader(view ? d.psTexture : d.psColor, nullptr, 0);
  d.context->PSSetShaderResources(0, 1, &view);
  d.context->Draw(needed, d.verticesUsed);
  d.verticesUsed += needed;
}

// Each drawable character is a rectangle of its glyph's advance and the
// font's height (CHAR_CELL_WIDTH x CHAR_CELL_HEIGHT pixels at scale 1 for
// text without a font), standing on the text's baseline.
constexpr float CHAR_CELL_WIDTH = 8.0f;
constexpr float CHAR_CELL_HEIGHT = 16.0f;

void drawText(BackendDevice& d, const RTextCmd& text) {
  std::vector<RPicCmd> glyphs;
  const float height = (text.font && text.font->pixelHeight > 0 ? float(text.font->pixelHeight) : CHAR_CELL_HEIGHT) *
                       text.yScale;
  float x = text.x;
  int32_t drawn = 0;
  const char* p = text.text.c_str();
  while (*p && drawn < text.maxChars) {
    if (p[0] == '^' && p[1] >= '0' && p[1] <= ';') {
      p += 2;  // a colour code has no width
      continue;
    }
    int32_t length;
    const uint32_t c = R_DecodeUtf8Char(p, &length);
    p += length;
    ++drawn;
    const Glyph* glyph = R_GetCharacterGlyph(text.font, c);
    const float advance = (glyph ? float(glyph->dx) : CHAR_CELL_WIDTH) * text.xScale;
    if (!R_IsWhitespaceChar(c)) {
      RPicCmd g{};
      const float x0 = x + advance * 0.125f, x1 = x + advance * 0.875f, y0 = text.y - height * 0.75f, y1 = text.y;
      const float xs[4] = {x0, x1, x1, x0}, ys[4] = {y0, y0, y1, y1};
      for (int k = 0; k < 4; ++k) g.corners[k][0] = xs[k], g.corners[k][1] = ys[k];
      std::memcpy(g.color, text.color, 4);
      glyphs.push_back(g);
    }
    x += advance;
  }
  drawQuads(d, glyphs.data(), glyphs.size(), nullptr);
}

void clearTargets(BackendDevice& d, const RClearCmd& c) {
  if (c.flags & RC_CLEAR_COLOR) d.context->ClearRenderTargetView(d.target, c.color);
  uint32_t flags = 0;
  if (c.flags & RC_CLEAR_DEPTH) flags |= D3D11_CLEAR_DEPTH;
  if (c.flags & RC_CLEAR_STENCIL) flags |= D3D11_CLEAR_STENCIL;
  if (flags) d.context->ClearDepthStencilView(d.depth, flags, std::clamp(c.depth, 0.0f, 1.0f), c.stencil);
  if (flags & D3D11_CLEAR_DEPTH) d.worldDepthHeld = false;
}

void bind2D(BackendDevice& d) {
  d.context->OMSetRenderTargets(1, &d.target, d.depth);
  const D3D11_VIEWPORT vp{0, 0, float(d.width), float(d.height), 0.0f, 1.0f};
  d.context->RSSetViewports(1, &vp);
  d.context->RSSetState(d.rasterizer);
  d.context->OMSetDepthStencilState(d.noDepth, 0);
  d.context->OMSetBlendState(d.blend, nullptr, 0xFFFFFFFFu);
  d.context->VSSetShader(d.vs, nullptr, 0);
  d.context->PSSetSamplers(0, 1, &d.sampler);
  d.context->IASetInputLayout(d.layout);
  d.context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
  const uint32_t stride = sizeof(Vertex2D), offset = 0;
  d.context->IASetVertexBuffers(0, 1, &d.vertices, &stride, &offset);
}

// ---------------------------------------------------------------------------
// The world's depth
// ---------------------------------------------------------------------------

// Appends vertices to the dynamic ring and draws them as triangle lists
// (counts are multiples of three), in pieces the ring holds; false when the
// ring could not be written.
bool drawTriangles(BackendDevice& d, const Vertex2D* v, uint32_t count) {
  while (count) {
    const uint32_t n = std::min(count, VERTEX_CAPACITY);
    D3D11_MAP mode = D3D11_MAP_WRITE_NO_OVERWRITE;
    if (d.verticesUsed == 0 || d.verticesUsed + n > VERTEX_CAPACITY) {
      d.verticesUsed = 0;
      mode = D3D11_MAP_WRITE_DISCARD;
    }
    D3D11_MAPPED_SUBRESOURCE m;
    if (FAILED(d.context->Map(d.vertices, 0, mode, 0, &m))) return false;
    std::memcpy(static_cast<Vertex2D*>(m.pData) + d.verticesUsed, v, sizeof(Vertex2D) * n);
    d.context->Unmap(d.vertices, 0);
    d.context->Draw(n, d.verticesUsed);
    d.verticesUsed += n;
    v += n;
    count -= n;
  }
  return true;
}

// Appends what of a clip-space triangle lies on the visible side of the
// near plane (z <= w; with the reversed projection nearer points have the
// greater z), as one or two triangles. Cut here, a surface reaching past
// the eye does not reach the rasteriser with corners thousands of screens
// away.
void clipToNearPlane(const Vertex2D (&t)[3], std::vector<Vertex2D>* out) {
  auto inside = [](const Vertex2D& v) { return v.w - v.z; };
  Vertex2D kept[4];
  int32_t n = 0;
  for (int32_t i = 0; i < 3; ++i) {
    const Vertex2D& p = t[i];
    const Vertex2D& q = t[(i + 1) % 3];
    const float dp = inside(p), dq = inside(q);
    if (dp >= 0.0f) kept[n++] = p;
    if ((dp >= 0.0f) != (dq >= 0.0f) && n < 4) {
      const float f = dp / (dp - dq);
      Vertex2D m = p;
      m.x = p.x + (q.x - p.x) * f;
      m.y = p.y + (q.y - p.y) * f;
      m.z = p.z + (q.z - p.z) * f;
      m.w = p.w + (q.w - p.w) * f;
      kept[n++] = m;
    }
  }
  for (int32_t i = 1; i + 1 < n; ++i) {
    out->push_back(kept[0]);
    out->push_back(kept[i]);
    out->push_back(kept[i + 1]);
  }
}

// The clip-space triangles of the runs of the view's first two lists
// (nothing without a world or the record's lists).
void collectWorldTriangles(const GfxBackEndData* frame, const GfxViewInfo& view, std::vector<Vertex2D>* triangles) {
  const GfxWorldFront* world = R_GetWorld();
  const GfxWorldDrawData* draw = R_GetWorldDrawData();
  const GfxWorldViewLists* lists = R_GetFrameWorldViewLists(frame->recordIndex, view.viewIndex);
  if (!world || !world->vertices || !world->indices || !draw || !draw->surfaces || !lists) return;
  const GfxViewParms& parms = view.viewParms;
  const Mat44& m = parms.viewProjectionMatrix;
  auto toClip = [&](uint64_t vertex, Vertex2D* out) {
    float p[3];
    std::memcpy(p, world->vertices + vertex * R_WORLD_VERTEX_BYTES, sizeof(p));
    const float rel[3] = {p[0] - parms.origin[0], p[1] - parms.origin[1], p[2] - parms.origin[2]};
    float clip[4];
    for (int32_t c = 0; c < 4; ++c) clip[c] = rel[0] * m[0][c] + rel[1] * m[1][c] + rel[2] * m[2][c] + m[3][c];
    *out = Vertex2D{clip[0], clip[1], clip[2], clip[3], 0.0f, 0.0f, {255, 255, 255, 255}};
  };
  for (const int32_t id : {R_LIST_CAMERA_SUN, R_LIST_CAMERA})
    for (const WorldSurfRunList& list : lists->lists[id]) {
      if (!list.runs) continue;
      for (uint32_t k = 0; k + 1 < list.wordCount && list.runs[k] != R_RUN_END; k += 2) {
        const uint32_t first = list.runs[k + 1];
        const uint32_t count = (list.runs[k] & R_RUN_COUNT_MASK) + 1;
        // A run the loaded table does not hold is passed over.
        if (first >= draw->surfaceCount || draw->surfaceCount - first < count) continue;
        for (uint32_t s = first; s < first + count; ++s) {
          const GfxWorldDrawSurface& surface = draw->surfaces[s];
          const uint64_t end = uint64_t(surface.firstIndex) + 3u * uint64_t(surface.triCount);
          if (end > world->indexCount) continue;
          for (uint64_t i = surface.firstIndex; i < end; i += 3) {
            uint64_t corner[3];
            bool inside = true;
            for (int32_t c = 0; c < 3; ++c) {
              corner[c] = uint64_t(surface.vertexLayer) + world->indices[i + c];
              inside = inside && corner[c] < world->vertexCount;
            }
            if (!inside) continue;
            Vertex2D clip[3];
            for (int32_t c = 0; c < 3; ++c) toClip(corner[c], &clip[c]);
            clipToNearPlane(clip, triangles);
          }
        }
      }
    }
}

// The recording device runs no shader: the world's own passes leave its
// targets as they were. What the camera sees of the world is drawn here
// instead, into the depth target of the frame: the runs of the camera
// view's first two lists (the first range, lit by the sun's partitions or
// not) as the front end built them for the frame record, each triangle's
// world positions taken through the view's view-projection (eye-relative,
// as the view's matrices are) and drawn through the pass-through shader.
// Depth is reversed (the infinite projection puts the near plane at 1) and
// cleared to 0, so what stays at a pixel is the nearest surface the portal
// walk let through; colour is not written, so the device rasterises the
// draw only when something reads the depth (a frame nobody looks at costs
// the draw's vertices, not its pixels). A frame without a view keeps the
// depth as it was, and so does one whose triangles are those the target
// already holds (a camera standing still): the same triangles rasterise to
// the same depth, and an empty draw names the target the frame's.
void drawWorldDepth(BackendDevice& d, const GfxBackEndData* frame) {
  const int32_t viewCount = std::min(frame->viewCount, R_MAX_FRAME_VIEWS);
  if (viewCount <= 0) return;
  const int32_t index = frame->viewIndex >= 0 && frame->viewIndex < viewCount ? frame->viewIndex : 0;
  const GfxViewInfo* view = frame->views[index];
  if (!view) return;
  bind2D(d);
  // Held by the thread that draws frames (the render thread, or the main
  // thread while frames are not threaded).
  thread_local std::unique_ptr<std::vector<Vertex2D>> scratch;
  if (!scratch) scratch = std::make_unique<std::vector<Vertex2D>>();
  std::vector<Vertex2D>& triangles = *scratch;
  triangles.clear();
  collectWorldTriangles(frame, *view, &triangles);
  if (d.worldDepthHeld && triangles.size() == d.worldTriangles.size() &&
      (triangles.empty() ||
       std::memcmp(triangles.data(), d.worldTriangles.data(), sizeof(Vertex2D) * triangles.size()) == 0)) {
    d.context->Draw(0, 0);
    return;
  }
  // Stencil goes with it (nothing here reads it): one fill, not a pass that
  // keeps each texel's other half.
  d.context->ClearDepthStencilView(d.depth, D3D11_CLEAR_DEPTH | D3D11_CLEAR_STENCIL, 0.0f, 0);
  d.worldDepthHeld = false;
  if (!triangles.empty()) {
    d.context->OMSetDepthStencilState(d.worldDepth, 0);
    d.context->OMSetBlendState(d.noColour, nullptr, 0xFFFFFFFFu);
    d.context->PSSetShader(d.psColor, nullptr, 0);
    if (!drawTriangles(d, triangles.data(), uint32_t(triangles.size()))) return;
  }
  d.worldTriangles.assign(triangles.begin(), triangles.end());
  d.worldDepthHeld = true;
}

// The recording device's drawing of one command of the 2D walk (the walk
// has checked its size against the list).
void drawCmd(const uint8_t* bytes) {
  BackendDevice& d = g_dev;
  if (!d.context) return;
  uint16_t size;
  std::memcpy(&size, bytes, sizeof(size));
  const RenderCmd cmd{bytes[2], bytes[3], size, bytes};
  RClearCmd clear;
  RPicCmd pic;
  RTextCmd text;
  if (cmd.type >= RC_BACKEND_CALL && cmd.type <= RC_BACKEND_ARRAYS) {
    const uint8_t* cursor = cmd.bytes;
    if (cmd.type == RC_BACKEND_CALL) RB_ExecuteBackendCallCmd(&cursor);
    if (cmd.type == RC_QUAD_BATCH) RB_ExecuteQuadBatchCmd(&cursor);
    if (cmd.type == RC_BACKEND_ARRAYS) RB_ExecuteBackendArraysCmd(&cursor);
  } else if (R_DecodeClearCmd(cmd, &clear))
    clearTargets(d, clear);
  else if (R_DecodePicCmd(cmd, &pic))
    drawQuads(d, &pic, 1, materialView(pic.material));
  else if (R_DecodeTextCmd(cmd, &text))
    drawText(d, text);
}

// ---------------------------------------------------------------------------
// Backend services' kept state
// ---------------------------------------------------------------------------

struct Services {
  std::mutex lock;
  GfxHudFxLists hudFx{};
  std::vector<GfxLightingData> lighting;
  std::vector<GfxPrimaryLight> primaryLights;
  std::vector<std::array<uint8_t, 32>> viewLighting;
  std::vector<GfxLightSetRecord> lightSets;
  std::vector<uint32_t> cellMarks;
  bool cellsMarked = false;
};
Services& services() {
  static Services* s = new Services();
  return *s;
}
StandInRecorder g_backendRecorder;

// The drawing routines of the commands of types 24 to 26: recorded until
// the backend draws them.
constexpr R2DBackendRoutines ROUTINES_2D{
    [](const void* cmd) { g_backendRecorder.record("RB_DrawBackendCall", "%p 1", cmd); },
    [](const void* cmd) { g_backendRecorder.record("RB_DrawBackendCall", "%p 2", cmd); },
    [](int32_t count, uint8_t keyA, const void*, int32_t last) {
      g_backendRecorder.record("RB_DrawQuadBatch", "%d %u 1 %d", count, keyA, last);
    },
    [](int32_t count, uint8_t keyA, const void*) {
      g_backendRecorder.record("RB_DrawQuadBatch", "%d %u 2", count, keyA);
    },
    [](const void* pointer, uint32_t value, uint8_t, uint16_t, int32_t count, const void*, const void*, const void*,
       const void*, const void*) { g_backendRecorder.record("RB_DrawArrays", "%p %u %d", pointer, value, count); },
};
const bool g_routinesInstalled = [] {
  R_Set2DBackendRoutines(&ROUTINES_2D);
  return true;
}();

}  // namespace

// ===========================================================================
// The recording device's part of a frame
// ===========================================================================

bool R_IsBackendDeviceUsable() { return g_dev.device && !g_dev.lost.load(); }

void R_BeginDeviceFrame(GfxBackEndData* frame) {
  BackendDevice& d = g_dev;
  std::lock_guard<std::mutex> hold(d.lock);
  if (!d.device || d.lost.load()) return;
  endGpuFrame(d);  // one an error cut short before its end
  R_MarkRenderFrameStart();
  // The frame limiter counted the frame when it was issued.
  frame->gpuFrame = frame->issueSequence;
  d.gpuFrameOpen = true;
  R_LockGfxContext();
  const int32_t passCount = std::atomic_ref<int32_t>(frame->drawPassCount).load(std::memory_order_acquire);
  for (int32_t i = 0; i < std::min(passCount, R_MAX_FRAME_DRAW_PASSES); ++i) {
    char name[32];
    std::snprintf(name, sizeof(name), "draw pass %d", frame->drawPasses[i].pass);
    d.context->SetMarker(name);
  }
  R_UnlockGfxContext();
}

void R_DrawDeviceFrame2D(GfxBackEndData* frame) {
  BackendDevice& d = g_dev;
  std::lock_guard<std::mutex> hold(d.lock);
  if (!d.device || d.lost.load()) return;
  R_LockGfxContext();
  bind2D(d);
  R_SetRenderCmdDrawer(drawCmd);
  R_WalkRenderCmds(RenderCmdList{frame->cmdList->base, frame->cmdList->used});
  // After the walk: its clears would take the world's depth away again.
  drawWorldDepth(d, frame);
  R_UnlockGfxContext();
}

bool R_FinishDeviceFrame(GfxBackEndData*, bool draws2D) {
  BackendDevice& d = g_dev;
  std::lock_guard<std::mutex> hold(d.lock);
  const bool drawn = draws2D && d.device && !d.lost.load();
  if (!drawn) endGpuFrame(d);
  return drawn;
}

bool R_PresentBackendFrame(bool activationChanged) {
  BackendDevice& d = g_dev;
  HRESULT hr;
  {
    std::lock_guard<std::mutex> hold(d.lock);
    if (!d.swapChain || d.lost.load()) {
      endGpuFrame(d);
      return false;
    }
    hr = R_PresentFrame(d.swapChain, R_GetWindowHandle(0), 0, activationChanged);
    // The dynamic ring starts over.
    endGpuFrame(d);
    d.verticesUsed = 0;
  }
  if (hr == DXGI_ERROR_DEVICE_REMOVED || hr == DXGI_ERROR_DEVICE_RESET) {
    // The device is lost: frames are dropped until it is recovered.
    d.lost.store(true);
    return true;
  }
  if (FAILED(hr)) Com_Error(ERR_FATAL, "Direct3DDevice::Present failed: %s\n", R_ErrorString(hr));
  return true;
}

bool R_OpenBackendDevice(uint32_t width, uint32_t height) {
  BackendDevice& d = g_dev;
  std::lock_guard<std::mutex> hold(d.lock);
  if (d.device) return true;
  if (openDeviceLocked(width, height)) return true;
  closeDeviceLocked();
  return false;
}

void R_CloseBackendDevice() {
  BackendDevice& d = g_dev;
  std::lock_guard<std::mutex> hold(d.lock);
  if (!d.device && !d.window) return;
  closeDeviceLocked();
}

bool R_IsBackendDeviceLost() { return g_dev.lost.load(); }

ID3D11Device* R_GetDevice() { return g_dev.device; }
ID3D11DeviceContext* R_GetImmediateContext() { return g_dev.context; }

// ===========================================================================
// Services
// ===========================================================================

void R_BeginHudFxFrame() {
  g_backendRecorder.record("R_BeginHudFxFrame");
  Services& s = services();
  std::lock_guard<std::mutex> hold(s.lock);
  s.hudFx = GfxHudFxLists{};
}

bool R_AddHudFx(int32_t list, const void* effect) {
  Services& s = services();
  std::lock_guard<std::mutex> hold(s.lock);
  if (list < 0 || list >= R_HUD_FX_LISTS || s.hudFx.counts[list] >= R_HUD_FX_PER_LIST) return false;
  s.hudFx.effects[list][s.hudFx.counts[list]++] = effect;
  return true;
}

void R_AddHudFxToView(GfxHudFxLists* viewBlock) {
  g_backendRecorder.record("R_AddHudFxToView", "%p", static_cast<void*>(viewBlock));
  if (!viewBlock) return;
  Services& s = services();
  std::lock_guard<std::mutex> hold(s.lock);
  *viewBlock = s.hudFx;
}

uint8_t R_SampleLighting(const float* origin, float halfExtent) {
  g_backendRecorder.record("R_SampleLighting", "%g %g %g %g", origin ? origin[0] : 0.0f, origin ? origin[1] : 0.0f,
                           origin ? origin[2] : 0.0f, halfExtent);
  return R_GetLightingHandleForPoint(origin);
}

const GfxLightingData* R_GetLightingData(uint8_t handle) {
  Services& s = services();
  std::lock_guard<std::mutex> hold(s.lock);
  return handle < s.lighting.size() ? &s.lighting[handle] : nullptr;
}

void R_SetLightingTable(const GfxLightingData* records, int32_t count) {
  Services& s = services();
  std::lock_guard<std::mutex> hold(s.lock);
  s.lighting.assign(records, records + std::max(count, 0));
}

uint32_t R_GetPrimaryLightCount() {
  Services& s = services();
  std::lock_guard<std::mutex> hold(s.lock);
  return uint32_t(s.primaryLights.size());
}

bool R_GetPrimaryLight(uint32_t index, GfxPrimaryLight* out) {
  Services& s = services();
  std::lock_guard<std::mutex> hold(s.lock);
  if (!out || index >= s.primaryLights.size()) return false;
  *out = s.primaryLights[index];
  return true;
}

void R_SetPrimaryLightTable(const GfxPrimaryLight* lights, int32_t count) {
  Services& s = services();
  std::lock_guard<std::mutex> hold(s.lock);
  if (lights && count > 0)
    s.primaryLights.assign(lights, lights + count);
  else
    s.primaryLights.clear();
}

void R_SetupViewLighting(GfxViewLighting* lighting, const float* origin) {
  if (!lighting) return;
  const uint8_t handle = R_GetLightingHandleForPoint(origin);
  Services& s = services();
  std::lock_guard<std::mutex> hold(s.lock);
  lighting->valid = true;
  if (handle < s.viewLighting.size())
    std::memcpy(lighting->bytes, s.viewLighting[handle].data(), 32);
  else
    std::memset(lighting->bytes, 0, 32);
}

void R_SetViewLightingEntries(const uint8_t (*entries)[32], int32_t count) {
  Services& s = services();
  std::lock_guard<std::mutex> hold(s.lock);
  s.viewLighting.clear();
  for (int32_t i = 0; i < count; ++i) {
    std::array<uint8_t, 32> e;
    std::memcpy(e.data(), entries[i], 32);
    s.viewLighting.push_back(e);
  }
}

bool R_MaterialIsDefault(const Material* material) {
  return !material || material == R_RegisterMaterial("$default", 0) || R_MaterialIsDefaultMaterial(material);
}

bool Material_IsUiOnly(const Material* material) {
  // A material without a technique set draws only through the 2D path.
  constexpr size_t TECHNIQUE_SET_OFFSET = 0x0F0;
  return !material || !readAt<const void*>(material, TECHNIQUE_SET_OFFSET);
}

void R_ResolveLightSet(GfxLightSetRecord* out, uint32_t lightSet, const GfxBackEndData* frame) {
  if (!out) return;
  *out = GfxLightSetRecord{};
  Services& s = services();
  std::lock_guard<std::mutex> hold(s.lock);
  // Values of 0x8000 and above name the frame's own sets, which the
  // backend's light lists build; until then they are empty.
  if (lightSet >= 0x8000 || lightSet >= s.lightSets.size()) return;
  (void)frame;
  *out = s.lightSets[lightSet];
}

void R_SetLightSetTable(const GfxLightSetRecord* records, int32_t count) {
  Services& s = services();
  std::lock_guard<std::mutex> hold(s.lock);
  s.lightSets.assign(records, records + std::max(count, 0));
}

void R_MarkStage1Done() {
  if (GfxBackEndData* f = R_GetFrameData()) f->stageDone[1].store(1);
}
void R_MarkStage2Done() {
  if (GfxBackEndData* f = R_GetFrameData()) f->stageDone[2].store(1);
}
void R_MarkStage3Done() {
  if (GfxBackEndData* f = R_GetFrameData()) f->stageDone[3].store(1);
}
void R_MarkShadowSetupDone() {
  if (GfxBackEndData* f = R_GetFrameData()) f->shadowSetupDone.store(1);
}

void R_ClearCellMarks() {
  Services& s = services();
  std::lock_guard<std::mutex> hold(s.lock);
  std::fill(s.cellMarks.begin(), s.cellMarks.end(), 0u);
  s.cellsMarked = false;
}

void R_MarkCell(int32_t cell) {
  if (cell < 0) return;
  Services& s = services();
  std::lock_guard<std::mutex> hold(s.lock);
  if (size_t(cell / 32) >= s.cellMarks.size()) s.cellMarks.resize(size_t(cell / 32) + 1, 0u);
  s.cellMarks[size_t(cell / 32)] |= 0x80000000u >> (cell % 32);
  s.cellsMarked = true;
}

void R_ProcessMarkedCells(void (*perCell)(int32_t cell)) {
  std::vector<uint32_t> marks;
  {
    Services& s = services();
    std::lock_guard<std::mutex> hold(s.lock);
    if (!s.cellsMarked) return;
    s.cellsMarked = false;
    marks = s.cellMarks;
  }
  for (size_t w = 0; w < marks.size(); ++w)
    for (int32_t bit = 0; bit < 32; ++bit)
      if (marks[w] & (0x80000000u >> bit) && perCell) perCell(int32_t(w * 32) + bit);
}

bool R_DofNeeded(const GfxDepthOfField* d) {
  if (!d) return false;
  return d->focusAmount > 0.01f || d->viewModelEnd > d->viewModelStart + 1.0f || d->nearEnd > d->nearStart + 1.0f ||
         (d->farEnd > d->farStart + 1.0f && d->farBlur > 0.0f);
}

void R_ComputeFilmicCurve(const GfxTonemapValues* v, float exposure, float out[8]) {
  // The curve's constants: the black and white points scaled by exposure,
  // and the shoulder and toe around the crossover.
  if (!v || !out) return;
  const float white = std::max(v->white * exposure, 1e-4f), black = v->black * exposure;
  const float cross = std::clamp(v->crossover, 1e-4f, 1.0f);
  out[0] = black;
  out[1] = 1.0f / std::max(white - black, 1e-4f);
  out[2] = cross;
  out[3] = v->shoulder;
  out[4] = v->toe;
  out[5] = v->shoulder * (1.0f - cross);
  out[6] = v->toe * cross;
  out[7] = exposure;
}

uint32_t R_GetRenderTargetMipCount() {
  uint32_t n = 1, size = std::max(g_dev.width, g_dev.height);
  while (size > 1) size >>= 1, ++n;
  return n;
}

void R_SubmitSceneFlags(uint32_t frameFlags) {
  g_backendRecorder.record("R_SubmitSceneFlags", "%u", frameFlags);
  if (GfxBackEndData* f = R_GetFrameData()) f->flags = frameFlags | R_FRAME_DRAWS_2D;
}
void R_InitViewMaterialTables(void* tables, const void* world) {
  g_backendRecorder.record("R_InitViewMaterialTables", "%p %p", tables, world);
}
void R_FinishShadowSetup(GfxViewInfo* viewInfo) {
  g_backendRecorder.record("R_FinishShadowSetup", "%p", static_cast<void*>(viewInfo));
  R_MarkShadowSetupDone();
}
void R_SetupViewTargets(GfxViewInfo* viewInfo, const GfxSceneDef* sceneDef, void* targetBlock) {
  g_backendRecorder.record("R_SetupViewTargets", "%p %p %p", static_cast<void*>(viewInfo),
                           static_cast<const void*>(sceneDef), targetBlock);
}
void R_SetupPostEffects(GfxViewInfo* viewInfo, const GfxSceneDef* sceneDef) {
  g_backendRecorder.record("R_SetupPostEffects", "%p %p", static_cast<void*>(viewInfo),
                           static_cast<const void*>(sceneDef));
}
void R_BalanceOpaqueLists(void* lists, int32_t count) { g_backendRecorder.record("R_BalanceOpaqueLists", "%p %d", lists, count); }
bool R_MapFlareBuffer(void* bufferPair) {
  g_backendRecorder.record("R_MapFlareBuffer", "%p", bufferPair);
  return false;
}
void R_BoundEntWorkerCmd(void* record) { g_backendRecorder.record("R_BoundEntWorkerCmd", "%p", record); }
void R_SkinModelWorkerCmd(void* record) { g_backendRecorder.record("R_SkinModelWorkerCmd", "%p", record); }

void R_DrawListWorkerCmd(void* record) {
  if (!record) return;
  auto* cmd = static_cast<GfxDrawListCmd*>(record);
  g_backendRecorder.record("R_DrawListWorkerCmd", "%d", cmd->pass);
  // Several workers run "draw" jobs at once: each takes its own slot.
  if (GfxBackEndData* f = cmd->frame) {
    const int32_t at = std::atomic_ref<int32_t>(f->drawPassCount).fetch_add(1);
    if (at < R_MAX_FRAME_DRAW_PASSES)
      f->drawPasses[at] = GfxDrawPass{cmd->pass, cmd->list};
    else
      std::atomic_ref<int32_t>(f->drawPassCount).fetch_sub(1);
    // The backend records the list and drops its pending word.
    R_RecordDrawList(cmd);
    return;
  }
  if (cmd->inProgress) cmd->inProgress->store(0);
}

namespace {
std::atomic<uint32_t> g_handOffFlag{0};
}  // namespace
bool R_BackendRecordsListsOnWorkers() { return R_GetDevice() != nullptr; }
// The held frame is the record the executing thread ran last.
GfxBackEndData* R_GetBackendHeldFrame() { return R_GetExecutingFrameData(); }
void R_SetBackendHeldFrame(GfxBackEndData* frame) { R_SetExecutingFrameData(frame); }
void R_ReleaseBackendHeldFrame(GfxBackEndData* frame) { R_ReleaseExecutingFrameData(frame); }
bool R_IsBackendImageUpdateInProgress() { return R_IsBackendImageUpdateRunning(); }
bool R_IsCinematicPlaybackBusy() { return false; }
std::atomic<uint32_t>* R_GetBackendHandOffFlag() { return &g_handOffFlag; }

void R_SetupSpotShadowView(void* light) { g_backendRecorder.record("R_SetupSpotShadowView", "%p", light); }

bool R_AllocGpuBuffer(uint32_t bytes, uint32_t bindFlags, uint32_t miscFlags, const void* data, const char* label,
                      void** outBuffer) {
  g_backendRecorder.record("R_AllocGpuBuffer", "%u %u %u %s", bytes, bindFlags, miscFlags, label ? label : "");
  if (!outBuffer) return false;
  *outBuffer = nullptr;
  ID3D11Device* device = g_dev.device;
  if (!device) return false;
  const D3D11_BUFFER_DESC d{std::max(bytes, 12u), D3D11_USAGE_DEFAULT, bindFlags, 0, miscFlags, 0};
  const D3D11_SUBRESOURCE_DATA init{data, 0, 0};
  ID3D11Buffer* b = nullptr;
  const HRESULT hr = device->CreateBuffer(&d, data ? &init : nullptr, &b);
  if (hr == E_OUTOFMEMORY) Com_Error(ERR_FATAL, "Out of video memory: %s", label ? label : "buffer");
  if (FAILED(hr)) return false;
  if (label) b->SetPrivateData(WKPDID_D3DDebugObjectName, uint32_t(std::strlen(label)), label);
  *outBuffer = b;
  return true;
}

bool R_CreateRawBufferView(void* buffer, uint32_t bytes, void** outView) {
  if (!outView) return false;
  *outView = nullptr;
  if (!buffer || !g_dev.device) return false;
  D3D11_SHADER_RESOURCE_VIEW_DESC v{};
  v.Format = DXGI_FORMAT_R32_TYPELESS;
  v.ViewDimension = D3D11_SRV_DIMENSION_BUFFEREX;
  v.BufferEx = {0, std::max(bytes, 12u) / 4, D3D11_BUFFEREX_SRV_FLAG_RAW};
  ID3D11ShaderResourceView* view = nullptr;
  if (FAILED(g_dev.device->CreateShaderResourceView(static_cast<ID3D11Buffer*>(buffer), &v, &view))) return false;
  *outView = view;
  return true;
}

void R_ReleaseAndClearGpuBuffer(void** buffer) {
  if (!buffer || !*buffer) return;
  static_cast<ID3D11Buffer*>(*buffer)->Release();
  *buffer = nullptr;
}

// ---- shaders from loaded bytecode ----

void R_MakeLayerShader(int32_t kind, void* bytecodeMember, void* shader) {
  // The record: name, the shader object at +8, the bytecode's length at
  // +0x18; the member points at the bytes just read.
  constexpr size_t OBJECT_OFFSET = 8, LENGTH_OFFSET = 0x18;
  if (!shader) return;
  uint8_t* record = static_cast<uint8_t*>(shader);
  void* none = nullptr;
  std::memcpy(record + OBJECT_OFFSET, &none, sizeof(none));
  ID3D11Device* device = g_dev.device;
  const void* bytes = bytecodeMember ? readAt<const void*>(bytecodeMember, 0) : nullptr;
  const uint32_t length = readAt<uint32_t>(record, LENGTH_OFFSET);
  if (!device || !bytes || !length) return;
  ID3D11DeviceChild* made = nullptr;
  HRESULT hr = E_INVALIDARG;
  switch (kind) {
    case 0: {
      ID3D11VertexShader* s = nullptr;
      hr = device->CreateVertexShader(bytes, length, nullptr, &s);
      made = s;
      break;
    }
    case 1: {
      ID3D11PixelShader* s = nullptr;
      hr = device->CreatePixelShader(bytes, length, nullptr, &s);
      made = s;
      break;
    }
    case 2: {
      ID3D11HullShader* s = nullptr;
      hr = device->CreateHullShader(bytes, length, nullptr, &s);
      made = s;
      break;
    }
    case 3: {
      ID3D11DomainShader* s = nullptr;
      hr = device->CreateDomainShader(bytes, length, nullptr, &s);
      made = s;
      break;
    }
    default: {
      ID3D11ComputeShader* s = nullptr;
      hr = device->CreateComputeShader(bytes, length, nullptr, &s);
      made = s;
      break;
    }
  }
  if (FAILED(hr) || !made) return;
  const char* name = readAt<const char*>(record, 0);
  if (name) made->SetPrivateData(WKPDID_D3DDebugObjectName, uint32_t(std::strlen(name)), name);
  std::memcpy(record + OBJECT_OFFSET, &made, sizeof(made));
}

void R_ReleaseLayerShader(void* shader) {
  constexpr size_t OBJECT_OFFSET = 8;
  if (!shader) return;
  auto* object = readAt<ID3D11DeviceChild*>(shader, OBJECT_OFFSET);
  if (object) object->Release();
  void* none = nullptr;
  std::memcpy(static_cast<uint8_t*>(shader) + OBJECT_OFFSET, &none, sizeof(none));
}

// ===========================================================================
// Test controls
// ===========================================================================

StandInRecorder& R_StandInBackendRecorder() { return g_backendRecorder; }

void R_StandInForgetBackendServices() {
  Services& s = services();
  std::lock_guard<std::mutex> hold(s.lock);
  s.hudFx = GfxHudFxLists{};
  s.lighting.clear();
  s.primaryLights.clear();
  s.viewLighting.clear();
  s.lightSets.clear();
  s.cellMarks.clear();
  s.cellsMarked = false;
}
