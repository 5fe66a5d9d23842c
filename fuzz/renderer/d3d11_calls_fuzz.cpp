// libFuzzer target of the recording device: the input is a program of
// creations with arbitrary descriptions and of context calls on what was
// made (maps, updates, copies, clears, views, draws through the rasteriser,
// queries, releases). Whatever the descriptions, nothing may crash or write
// outside a resource, a refused call must leave nothing behind, and when
// the program's objects are released (and the context flushed) the
// device's live objects and video memory go back to what they were.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/shim/d3d11/d3d11.h"
#include "support/renderer/d3d_test_device.h"

namespace {

struct Reader {
  const uint8_t* p;
  size_t n;
  uint8_t byte() {
    if (!n) return 0;
    --n;
    return *p++;
  }
  uint32_t word() { return uint32_t(byte()) | uint32_t(byte()) << 8 | uint32_t(byte()) << 16 | uint32_t(byte()) << 24; }
  uint32_t small(uint32_t limit) { return limit ? word() % limit : 0; }
  float real() { return float(int32_t(word() % 4001) - 2000) / 1000.0f; }
};

// The most vertices one draw step of a program takes.
constexpr uint32_t MOST_DRAW_VERTICES = 3 * 4;
// A volume texture's width, height and depth stay under this.
constexpr uint32_t VOLUME_SIZE_LIMIT = 40;
// The pitches of the source an update hands over. The device reads the
// source by them, as the API does, so the source covers the largest
// subresource a program makes: every slice of the largest volume.
constexpr uint32_t UPDATE_ROW_PITCH = 256;
constexpr uint32_t UPDATE_SLICE_PITCH = UPDATE_ROW_PITCH * 128;
constexpr size_t UPDATE_SOURCE_BYTES = size_t(UPDATE_SLICE_PITCH) * VOLUME_SIZE_LIMIT;

// The device every program runs on. The test device keeps its vertex buffer
// at the largest draw so far: one draw of the most a step takes grows it
// once, here, so that no program finds the device's memory grown by a draw.
TestD3DDevice* makeDevice() {
  auto* device = new TestD3DDevice(32, 32, true);
  device->bindPassThrough(true);
  device->draw(std::vector<TestVertex>(MOST_DRAW_VERTICES, TestVertex{0, 0, 0, 1, 0, 0, 0, 0, 0, 0}));
  device->swapChain()->Present(0, 0);
  device->context()->Flush();
  return device;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TestD3DDevice* device = makeDevice();
  const uint32_t liveBefore = ShimD3D_LiveObjectCount();
  const uint64_t memoryBefore = ShimD3D_VideoMemoryUsed();
  ID3D11Device* d = device->device();
  ID3D11DeviceContext* c = device->context();
  Reader in{data, size};
  std::vector<ID3D11Resource*> resources;
  std::vector<ID3D11ShaderResourceView*> views;
  std::vector<ID3D11Query*> queries;
  static const std::vector<uint8_t> scratch(UPDATE_SOURCE_BYTES);
  device->bindPassThrough(true);
  for (int step = 0; step < 64 && in.n; ++step) {
    switch (in.byte() % 12) {
      case 0: {
        D3D11_BUFFER_DESC b{in.small(1 << 14), D3D11_USAGE(in.small(5)), in.word() & 0x1FF,
                            in.word() & 0x30000, in.word() & 0xFF, in.small(64)};
        D3D11_SUBRESOURCE_DATA init{scratch.data(), 0, 0};
        ID3D11Buffer* out = nullptr;
        if (SUCCEEDED(d->CreateBuffer(&b, (in.byte() & 1) && b.ByteWidth <= scratch.size() ? &init : nullptr, &out)))
          resources.push_back(out);
        else if (out)
          std::abort();
        break;
      }
      case 1: {
        D3D11_TEXTURE2D_DESC t{in.small(300), in.small(300), in.small(12), in.small(14),
                               DXGI_FORMAT(in.small(SHIM_D3D_FORMAT_COUNT + 2)), {1u + in.small(9), in.small(2)},
                               D3D11_USAGE(in.small(5)), in.word() & 0xFF, in.word() & 0x30000, in.word() & 0xFF};
        ID3D11Texture2D* out = nullptr;
        if (SUCCEEDED(d->CreateTexture2D(&t, nullptr, &out)))
          resources.push_back(out);
        else if (out)
          std::abort();
        break;
      }
      case 2: {
        D3D11_TEXTURE3D_DESC t{in.small(VOLUME_SIZE_LIMIT), in.small(VOLUME_SIZE_LIMIT), in.small(VOLUME_SIZE_LIMIT),
                               in.small(8), DXGI_FORMAT(in.small(SHIM_D3D_FORMAT_COUNT)), D3D11_USAGE(in.small(4)),
                               in.word() & 0xFF, in.word() & 0x30000, in.word() & 0xFF};
        ID3D11Texture3D* out = nullptr;
        if (SUCCEEDED(d->CreateTexture3D(&t, nullptr, &out))) resources.push_back(out);
        break;
      }
      case 3: {
        if (resources.empty()) break;
        ID3D11Resource* r = resources[in.small(uint32_t(resources.size()))];
        D3D11_SHADER_RESOURCE_VIEW_DESC v{};
        v.Format = DXGI_FORMAT(in.small(SHIM_D3D_FORMAT_COUNT));
        v.ViewDimension = D3D11_SRV_DIMENSION(in.small(12));
        v.BufferEx = {in.small(64), in.small(64), in.small(2)};
        ID3D11ShaderResourceView* out = nullptr;
        if (SUCCEEDED(d->CreateShaderResourceView(r, (in.byte() & 1) ? &v : nullptr, &out))) views.push_back(out);
        break;
      }
      case 4: {
        if (resources.empty()) break;
        ID3D11Resource* r = resources[in.small(uint32_t(resources.size()))];
        D3D11_MAPPED_SUBRESOURCE m;
        const uint32_t sub = in.small(4);
        if (SUCCEEDED(c->Map(r, sub, D3D11_MAP(in.small(7)), 0, &m))) {
          // The mapping covers at least one row of its subresource.
          std::memset(m.pData, in.byte(), m.RowPitch ? m.RowPitch : 1);
          c->Unmap(r, sub);
        }
        break;
      }
      case 5: {
        if (resources.empty()) break;
        ID3D11Resource* r = resources[in.small(uint32_t(resources.size()))];
        D3D11_BOX box{in.small(64), in.small(64), 0, in.small(128), in.small(128), 1};
        c->UpdateSubresource(r, in.small(3), (in.byte() & 1) ? &box : nullptr, scratch.data(), UPDATE_ROW_PITCH,
                             UPDATE_SLICE_PITCH);
        break;
      }
      case 6: {
        if (resources.size() < 2) break;
        ID3D11Resource* a = resources[in.small(uint32_t(resources.size()))];
        ID3D11Resource* b = resources[in.small(uint32_t(resources.size()))];
        if (in.byte() & 1) {
          c->CopyResource(a, b);
        } else {
          D3D11_BOX box{in.small(64), in.small(64), 0, in.small(128), in.small(128), 1};
          c->CopySubresourceRegion(a, in.small(3), in.small(64), in.small(64), 0, b, in.small(3),
                                   (in.byte() & 1) ? &box : nullptr);
        }
        break;
      }
      case 7: {
        std::vector<TestVertex> tri(3 * (1 + in.small(MOST_DRAW_VERTICES / 3)));
        for (TestVertex& v : tri)
          v = TestVertex{in.real(), in.real(), in.real(), 0.05f + float(in.small(100)) / 25.0f, in.real(), in.real(),
                         in.byte(), in.byte(), in.byte(), in.byte()};
        ID3D11ShaderResourceView* v = views.empty() ? nullptr : views[in.small(uint32_t(views.size()))];
        c->PSSetShaderResources(0, 1, &v);
        device->setDepth(in.byte() & 1, D3D11_COMPARISON_FUNC(1 + in.small(8)));
        device->setAlphaBlend(in.byte() & 1);
        device->draw(tri);
        break;
      }
      case 8: {
        const float color[4] = {in.real(), in.real(), in.real(), in.real()};
        c->ClearRenderTargetView(device->target(), color);
        c->ClearDepthStencilView(device->depth(), in.small(4), float(in.small(3)) / 2.0f, in.byte());
        break;
      }
      case 9: {
        const D3D11_QUERY_DESC q{D3D11_QUERY(in.small(7)), 0};
        ID3D11Query* out = nullptr;
        if (SUCCEEDED(d->CreateQuery(&q, &out))) {
          c->Begin(out);
          c->End(out);
          uint64_t result[4];
          c->GetData(out, result, out->GetDataSize(), 0);
          queries.push_back(out);
        }
        break;
      }
      case 10: {
        if (views.empty()) break;
        const size_t k = in.small(uint32_t(views.size()));
        views[k]->Release();
        views.erase(views.begin() + long(k));
        break;
      }
      default: {
        if (resources.empty()) break;
        const size_t k = in.small(uint32_t(resources.size()));
        resources[k]->Release();
        resources.erase(resources.begin() + long(k));
        break;
      }
    }
  }
  device->swapChain()->Present(0, 0);
  ID3D11ShaderResourceView* none = nullptr;
  c->PSSetShaderResources(0, 1, &none);
  for (ID3D11Query* q : queries) q->Release();
  for (ID3D11ShaderResourceView* v : views) v->Release();
  for (ID3D11Resource* r : resources) r->Release();
  device->setDepth(false);
  device->setAlphaBlend(false);
  // Objects unbound while their caller still held them go at the flush.
  c->Flush();
  if (ShimD3D_VideoMemoryUsed() != memoryBefore) std::abort();
  if (ShimD3D_LiveObjectCount() > liveBefore + 4) std::abort();  // the test device's cached states
  return 0;
}
