// Recording one frame of 20,000 draws on the recording device, each with
// the state a scene draw changes: its vertex and index buffers, a constant
// buffer and a shader view, then an indexed draw (shaders that the layer
// records only, as the engine's are). The target is under 2 ms a frame.
// Also: one full-screen picture (textured, alpha-blended) rasterised into a
// 1280 x 720 target, as the front end's first frame draws three of them.
// Run a Release build: ./q7_renderer_bench --benchmark_min_time=0.5
#include <benchmark/benchmark.h>

#include <vector>

#include "platform/shim/d3d11/d3d11.h"
#include "support/renderer/d3d_test_device.h"

namespace {

constexpr int32_t DRAWS = 20000;
constexpr int32_t DISTINCT = 64;  // buffers and views the draws cycle through
// More than the frames the layer keeps (4 unless a test asks otherwise).
constexpr int32_t WARM_UP_FRAMES = 6;

struct Scene {
  TestD3DDevice device{256, 256, true};
  std::vector<D3DRef<ID3D11Buffer>> vertexBuffers, constants;
  std::vector<D3DRef<ID3D11ShaderResourceView>> views;
  D3DRef<ID3D11Buffer> indices;
  D3DRef<ID3D11VertexShader> vs;
  D3DRef<ID3D11PixelShader> ps;
  D3DRef<ID3D11InputLayout> layout;

  Scene() {
    ID3D11Device* d = device.device();
    const uint8_t code[] = {'s', 'c', 'e', 'n', 'e'};
    d->CreateVertexShader(code, sizeof(code), nullptr, vs.put());
    d->CreatePixelShader(code, sizeof(code), nullptr, ps.put());
    const D3D11_INPUT_ELEMENT_DESC e{"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0};
    d->CreateInputLayout(&e, 1, code, sizeof(code), layout.put());
    const D3D11_BUFFER_DESC vb{4096, D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, 0, 0, 0};
    const D3D11_BUFFER_DESC cb{256, D3D11_USAGE_DEFAULT, D3D11_BIND_CONSTANT_BUFFER, 0, 0, 0};
    const D3D11_BUFFER_DESC ib{4096, D3D11_USAGE_DEFAULT, D3D11_BIND_INDEX_BUFFER, 0, 0, 0};
    d->CreateBuffer(&ib, nullptr, indices.put());
    for (int32_t i = 0; i < DISTINCT; ++i) {
      d->CreateBuffer(&vb, nullptr, vertexBuffers.emplace_back().put());
      d->CreateBuffer(&cb, nullptr, constants.emplace_back().put());
      views.push_back(device.makeTexture(4, 4, std::vector<uint32_t>(16, uint32_t(i))));
    }
  }
};

void recordFrame(Scene& scene) {
  ID3D11DeviceContext* c = scene.device.context();
  ID3D11RenderTargetView* rt = scene.device.target();
  c->OMSetRenderTargets(1, &rt, scene.device.depth());
  c->VSSetShader(scene.vs.get(), nullptr, 0);
  c->PSSetShader(scene.ps.get(), nullptr, 0);
  c->IASetInputLayout(scene.layout.get());
  c->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
  c->IASetIndexBuffer(scene.indices.get(), DXGI_FORMAT_R16_UINT, 0);
  const uint32_t stride = 12, offset = 0;
  for (int32_t i = 0; i < DRAWS; ++i) {
    const int32_t k = i % DISTINCT;
    ID3D11Buffer* vb = scene.vertexBuffers[size_t(k)].get();
    ID3D11Buffer* cb = scene.constants[size_t((k * 7) % DISTINCT)].get();
    ID3D11ShaderResourceView* v = scene.views[size_t((k * 13) % DISTINCT)].get();
    c->IASetVertexBuffers(0, 1, &vb, &stride, &offset);
    c->VSSetConstantBuffers(0, 1, &cb);
    c->PSSetShaderResources(0, 1, &v);
    c->DrawIndexed(36, 0, 0);
  }
  scene.device.swapChain()->Present(0, 0);
}

void BM_RecordFrameOf20000Draws(benchmark::State& state) {
  Scene scene;
  // A running engine records into the storage of the frames it presented
  // before: the first frames, which grow it, are not counted.
  for (int32_t i = 0; i < WARM_UP_FRAMES; ++i) recordFrame(scene);
  for (auto _ : state) recordFrame(scene);
  state.SetItemsProcessed(state.iterations() * DRAWS);
}
BENCHMARK(BM_RecordFrameOf20000Draws)->Unit(benchmark::kMillisecond);

void BM_RasteriseFullScreenBlendedPicture(benchmark::State& state) {
  constexpr uint32_t W = 1280, H = 720, SIDE = 256;
  TestD3DDevice t(W, H, false);
  std::vector<uint32_t> texels(SIDE * SIDE);
  for (uint32_t i = 0; i < texels.size(); ++i) texels[i] = i * 2654435761u;  // varied colours and alphas
  D3DRef<ID3D11ShaderResourceView> image = t.makeTexture(SIDE, SIDE, texels);
  t.bindPassThrough(true);
  t.setDepth(false);
  t.setAlphaBlend(true);
  ID3D11ShaderResourceView* v = image.get();
  t.context()->PSSetShaderResources(0, 1, &v);
  const auto picture = TestD3DDevice::quad(-1, -1, 1, 1, 0.5f, 255, 255, 255);
  for (auto _ : state) t.draw(picture);
  state.SetItemsProcessed(state.iterations() * int64_t(W) * H);
}
BENCHMARK(BM_RasteriseFullScreenBlendedPicture)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
