// The recording graphics device: its checks refuse what the API refuses
// with the API's codes and a reason; reference counts, mapping and queries
// behave as callers rely on; the rasteriser draws pass-through quads with
// the depth test and blending; video memory runs out at the machine's size;
// a removed device fails its present; deferred contexts replay; scripted
// answers, texels and frame counts are what tests set and read; reading
// what is bound for writing and buffers drawn without a layout are reported.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "platform/shim/d3d11/d3d11.h"
#include "support/renderer/d3d_test_device.h"

namespace {

// Each test starts from the default machine with no faults set and no error text, because these
// belong to the layer as a whole and not to one device. The count of live objects must be the same
// at the end, so every reference a test takes, through a holder or a raw pointer, has to be given
// back before its body returns.
class D3DLayer : public ::testing::Test {
 protected:
  void SetUp() override {
    ShimD3D_SetMachine(nullptr);
    ShimD3D_ClearFaults();
    ShimD3D_ClearLastError();
    // Taken after the resets, as the last step, so that the number compared at the end belongs to
    // the state the test really starts from.
    liveBefore_ = ShimD3D_LiveObjectCount();
  }
  void TearDown() override {
    ShimD3D_ClearFaults();
    ShimD3D_SetMachine(nullptr);
    // The devices are locals of the test bodies and are gone by now. When the counts differ, the
    // message lists what is still alive, which is usually enough to name the missing release.
    EXPECT_EQ(ShimD3D_LiveObjectCount(), liveBefore_) << ShimD3D_DescribeLiveObjects();
  }
  uint32_t liveBefore_ = 0;
};

// Looks for a fragment in the latest error text. Loops over cases clear that text before each
// call; otherwise a refusal that gave no reason could pass on the words of the case before it.
bool reasonHas(const char* text) { return std::string(ShimD3D_LastError()).find(text) != std::string::npos; }

// ---- validation ----

struct BufferCase {
  // Shown as the trace of a failing case, since all the cases run through the same few lines.
  const char* name;
  D3D11_BUFFER_DESC desc;
  bool withData;
  HRESULT expected;
  // A fragment of the refusal's text, compared only when a failure is expected; accepted
  // descriptions leave it empty. It makes sure that a description is refused for the rule it was
  // written to break and not for another one.
  const char* reason;
};

TEST_F(D3DLayer, BufferDescriptionsAreCheckedAsTheApiChecksThem) {
  TestD3DDevice t;
  // Each description lists byte width, usage, bind flags, CPU access, misc flags and structure
  // stride, in that order. The sizes are chosen to meet the rules a case is not about: 64 is a
  // multiple of 16 and of the stride 16. The size 100 breaks two rules in two cases: 100 is not a
  // multiple of 16 for a constant buffer, and 100 / 32 is not whole for a structured one.
  const BufferCase cases[] = {
      {"zero size", {0, D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, 0, 0, 0}, false, E_INVALIDARG, "0 bytes"},
      {"immutable without data", {64, D3D11_USAGE_IMMUTABLE, D3D11_BIND_VERTEX_BUFFER, 0, 0, 0}, false, E_INVALIDARG,
       "initial data"},
      {"dynamic without write access", {64, D3D11_USAGE_DYNAMIC, D3D11_BIND_VERTEX_BUFFER, 0, 0, 0}, false,
       E_INVALIDARG, "CPU write"},
      {"default with CPU access", {64, D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, D3D11_CPU_ACCESS_READ, 0, 0},
       false, E_INVALIDARG, "CPU access"},
      {"staging bound", {64, D3D11_USAGE_STAGING, D3D11_BIND_VERTEX_BUFFER, D3D11_CPU_ACCESS_READ, 0, 0}, false,
       E_INVALIDARG, "no bind flags"},
      {"constant buffer of 100 bytes", {100, D3D11_USAGE_DEFAULT, D3D11_BIND_CONSTANT_BUFFER, 0, 0, 0}, false,
       E_INVALIDARG, "multiple of 16"},
      {"constant and vertex buffer", {64, D3D11_USAGE_DEFAULT, D3D11_BIND_CONSTANT_BUFFER | D3D11_BIND_VERTEX_BUFFER,
                                      0, 0, 0},
       false, E_INVALIDARG, "otherwise"},
      {"structured without stride",
       {64, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE, 0, D3D11_RESOURCE_MISC_BUFFER_STRUCTURED, 0}, false,
       E_INVALIDARG, "stride"},
      {"structured stride not dividing",
       {100, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE, 0, D3D11_RESOURCE_MISC_BUFFER_STRUCTURED, 32}, false,
       E_INVALIDARG, "whole number"},
      {"structured and raw",
       {64, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE, 0,
        D3D11_RESOURCE_MISC_BUFFER_STRUCTURED | D3D11_RESOURCE_MISC_BUFFER_ALLOW_RAW_VIEWS, 16},
       false, E_INVALIDARG, "raw"},
      {"render-target buffer", {64, D3D11_USAGE_DEFAULT, D3D11_BIND_RENDER_TARGET, 0, 0, 0}, false, E_INVALIDARG,
       "cannot be bound"},
      {"raw vertex buffer", {64, D3D11_USAGE_IMMUTABLE, D3D11_BIND_VERTEX_BUFFER | D3D11_BIND_SHADER_RESOURCE, 0,
                             D3D11_RESOURCE_MISC_BUFFER_ALLOW_RAW_VIEWS, 0},
       true, S_OK, ""},
      {"dynamic constant buffer", {256, D3D11_USAGE_DYNAMIC, D3D11_BIND_CONSTANT_BUFFER, D3D11_CPU_ACCESS_WRITE, 0, 0},
       false, S_OK, ""},
  };
  // Longer than the largest buffer in the table (256 bytes), so a creation that copies its initial
  // data never reads past the end.
  std::vector<uint8_t> bytes(1024, 7);
  for (const BufferCase& c : cases) {
    SCOPED_TRACE(c.name);
    const D3D11_SUBRESOURCE_DATA data{bytes.data(), 0, 0};
    // Declared inside the loop, so each buffer is released before the next case and a refused case
    // starts from an empty holder.
    D3DRef<ID3D11Buffer> b;
    ShimD3D_ClearLastError();
    EXPECT_EQ(t.device()->CreateBuffer(&c.desc, c.withData ? &data : nullptr, b.put()), c.expected);
    // A refused creation must leave the output empty: callers decide by the pointer as well as by
    // the code.
    EXPECT_EQ(b.get() != nullptr, SUCCEEDED(c.expected));
    if (FAILED(c.expected)) {
      EXPECT_TRUE(reasonHas(c.reason)) << ShimD3D_LastError();
    }
  }
}

// The same shape as the buffer table: a name for the trace, the description, the answer expected
// and a fragment of the reason.
struct TextureCase {
  const char* name;
  D3D11_TEXTURE2D_DESC desc;
  bool withData;
  HRESULT expected;
  const char* reason;
};

TEST_F(D3DLayer, TextureDescriptionsAreCheckedAsTheApiChecksThem) {
  TestD3DDevice t;
  // Builds a single-sampled description; the arguments run width, height, mip count, array size,
  // format, usage and bind flags, then CPU access and misc flags, which are zero unless a case
  // needs them.
  auto tex = [](uint32_t w, uint32_t h, uint32_t mips, uint32_t array, DXGI_FORMAT f, D3D11_USAGE u, uint32_t bind,
                uint32_t cpu = 0, uint32_t misc = 0) {
    return D3D11_TEXTURE2D_DESC{w, h, mips, array, f, {1, 0}, u, bind, cpu, misc};
  };
  // The limits behind the numbers: 16385 is one past the largest width of 16384; an 8 x 8 texture
  // has four levels (8, 4, 2, 1), so five are too many; a mip count of 0 asks for the full chain;
  // cubes need their faces in sixes, so 5 is refused and 12 makes two cubes; block-compressed
  // sizes go in steps of 4, which 6 is not.
  const TextureCase cases[] = {
      {"zero width", tex(0, 4, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE), false,
       E_INVALIDARG, "size"},
      {"too wide", tex(16385, 4, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE),
       false, E_INVALIDARG, "size"},
      {"mips past the chain", tex(8, 8, 5, 1, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_USAGE_DEFAULT,
                                  D3D11_BIND_SHADER_RESOURCE),
       false, E_INVALIDARG, "mip levels"},
      {"unknown format", tex(8, 8, 1, 1, DXGI_FORMAT(200), D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE), false,
       E_INVALIDARG, "usable format"},
      {"depth format read by shaders", tex(8, 8, 1, 1, DXGI_FORMAT_D32_FLOAT, D3D11_USAGE_DEFAULT,
                                           D3D11_BIND_DEPTH_STENCIL | D3D11_BIND_SHADER_RESOURCE),
       false, E_INVALIDARG, "read by shaders"},
      {"colour format as depth", tex(8, 8, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_USAGE_DEFAULT,
                                     D3D11_BIND_DEPTH_STENCIL),
       false, E_INVALIDARG, "depth target"},
      {"immutable without data", tex(8, 8, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_USAGE_IMMUTABLE,
                                     D3D11_BIND_SHADER_RESOURCE),
       false, E_INVALIDARG, "initial data"},
      {"dynamic render target", tex(8, 8, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_USAGE_DYNAMIC,
                                    D3D11_BIND_RENDER_TARGET, D3D11_CPU_ACCESS_WRITE),
       false, E_INVALIDARG, "target"},
      {"cube of five faces", tex(8, 8, 1, 5, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_USAGE_DEFAULT,
                                 D3D11_BIND_SHADER_RESOURCE, 0, D3D11_RESOURCE_MISC_TEXTURECUBE),
       false, E_INVALIDARG, "sixes"},
      {"generated mips without target", tex(8, 8, 0, 1, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_USAGE_DEFAULT,
                                            D3D11_BIND_SHADER_RESOURCE, 0, D3D11_RESOURCE_MISC_GENERATE_MIPS),
       false, E_INVALIDARG, "render-target"},
      {"compressed of 6 x 6", tex(6, 6, 1, 1, DXGI_FORMAT_BC1_UNORM, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE),
       false, E_INVALIDARG, "multiples of 4"},
      {"typeless depth family", tex(8, 8, 1, 1, DXGI_FORMAT_R32_TYPELESS, D3D11_USAGE_DEFAULT,
                                    D3D11_BIND_DEPTH_STENCIL | D3D11_BIND_SHADER_RESOURCE),
       false, S_OK, ""},
      {"full chain of a cube array", tex(16, 16, 0, 12, DXGI_FORMAT_R16G16B16A16_FLOAT, D3D11_USAGE_DEFAULT,
                                         D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET, 0,
                                         D3D11_RESOURCE_MISC_TEXTURECUBE | D3D11_RESOURCE_MISC_GENERATE_MIPS),
       false, S_OK, ""},
  };
  for (const TextureCase& c : cases) {
    SCOPED_TRACE(c.name);
    D3DRef<ID3D11Texture2D> texture;
    ShimD3D_ClearLastError();
    EXPECT_EQ(t.device()->CreateTexture2D(&c.desc, nullptr, texture.put()), c.expected);
    if (FAILED(c.expected)) {
      EXPECT_TRUE(reasonHas(c.reason)) << ShimD3D_LastError();
    }
    if (SUCCEEDED(c.expected)) {
      D3D11_TEXTURE2D_DESC back;
      // The description is read back from the texture because it can differ from the one given:
      // the cube array asks for 0 levels, and 16 x 16 has five (16, 8, 4, 2, 1). The width must
      // come back unchanged.
      texture->GetDesc(&back);
      EXPECT_EQ(back.Width, c.desc.Width);
      EXPECT_GE(back.MipLevels, 1u) << "a full chain reads back its length";
    }
  }
  // A 3D texture cannot be a depth target.
  const D3D11_TEXTURE3D_DESC volume{8, 8, 8, 1, DXGI_FORMAT_R32_TYPELESS, D3D11_USAGE_DEFAULT, D3D11_BIND_DEPTH_STENCIL,
                                    0, 0};
  // The description is otherwise an ordinary one, 8 x 8 x 8 with one level and a format of the
  // depth family, so the refusal comes from the depth binding on a volume.
  D3DRef<ID3D11Texture3D> v;
  EXPECT_EQ(t.device()->CreateTexture3D(&volume, nullptr, v.put()), E_INVALIDARG);
  // A 1D texture array with mips reads back as made.
  const D3D11_TEXTURE1D_DESC line{256, 0, 4, DXGI_FORMAT_R8_UNORM, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE, 0,
                                  0};
  D3DRef<ID3D11Texture1D> l;
  ASSERT_EQ(t.device()->CreateTexture1D(&line, nullptr, l.put()), S_OK);
  D3D11_TEXTURE1D_DESC lineBack;
  l->GetDesc(&lineBack);
  // A width of 256 halves eight times down to 1, which makes nine levels; the array size does not
  // shorten the chain.
  EXPECT_EQ(lineBack.MipLevels, 9u);
  EXPECT_EQ(lineBack.ArraySize, 4u);
}

TEST_F(D3DLayer, ViewsAreCheckedAgainstTheirResource) {
  TestD3DDevice t;
  // Three buffers of the same 64 bytes that differ only in what they allow, so the different
  // answers to a view come from the misc flags and not from the size.
  D3DRef<ID3D11Buffer> plain, raw, structured;
  const D3D11_BUFFER_DESC plainDesc{64, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE, 0, 0, 0};
  const D3D11_BUFFER_DESC rawDesc{64, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE, 0,
                                  D3D11_RESOURCE_MISC_BUFFER_ALLOW_RAW_VIEWS, 0};
  const D3D11_BUFFER_DESC structuredDesc{64, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE, 0,
                                         D3D11_RESOURCE_MISC_BUFFER_STRUCTURED, 32};
  ASSERT_EQ(t.device()->CreateBuffer(&plainDesc, nullptr, plain.put()), S_OK);
  ASSERT_EQ(t.device()->CreateBuffer(&rawDesc, nullptr, raw.put()), S_OK);
  ASSERT_EQ(t.device()->CreateBuffer(&structuredDesc, nullptr, structured.put()), S_OK);
  D3D11_SHADER_RESOURCE_VIEW_DESC rawView{};
  rawView.Format = DXGI_FORMAT_R32_TYPELESS;
  rawView.ViewDimension = D3D11_SRV_DIMENSION_BUFFEREX;
  // Raw views count in elements of 4 bytes: 16 of them are exactly the 64 bytes of the buffer. The
  // 17 tried further down would end at byte 68.
  rawView.BufferEx = {0, 16, D3D11_BUFFEREX_SRV_FLAG_RAW};
  D3DRef<ID3D11ShaderResourceView> v;
  // The buffer has the shader-resource binding, but it was made without the option that allows raw
  // views, and a view cannot add it afterwards.
  EXPECT_EQ(t.device()->CreateShaderResourceView(plain.get(), &rawView, v.put()), E_INVALIDARG);
  EXPECT_TRUE(reasonHas("raw-views option")) << ShimD3D_LastError();
  EXPECT_EQ(t.device()->CreateShaderResourceView(raw.get(), &rawView, v.put()), S_OK);
  rawView.BufferEx.NumElements = 17;
  EXPECT_EQ(t.device()->CreateShaderResourceView(raw.get(), &rawView, v.put()), E_INVALIDARG) << "past the end";
  // With no description the view covers the whole resource, and the layer works the format and
  // element count out itself; reading the view back shows the result.
  EXPECT_EQ(t.device()->CreateShaderResourceView(structured.get(), nullptr, v.put()), S_OK);
  D3D11_SHADER_RESOURCE_VIEW_DESC sv;
  v->GetDesc(&sv);
  EXPECT_EQ(sv.Buffer.NumElements, 2u) << "64 bytes of 32-byte structures";
  // A texture without the render-target binding has no target view; a mip
  // slice past the chain has none either.
  D3DRef<ID3D11ShaderResourceView> image = t.makeTexture(4, 4, std::vector<uint32_t>(16, 0));
  D3DRef<ID3D11Resource> imageTexture;
  // The helper hands out only the view, so the texture is fetched through it. The call adds a
  // reference, which the holder gives back.
  image->GetResource(imageTexture.put());
  D3DRef<ID3D11RenderTargetView> rt;
  EXPECT_EQ(t.device()->CreateRenderTargetView(imageTexture.get(), nullptr, rt.put()), E_INVALIDARG);
  D3D11_RENDER_TARGET_VIEW_DESC mip5{};
  mip5.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
  mip5.ViewDimension = D3D11_RTV_DIMENSION_TEXTURE2D;
  mip5.Texture2D.MipSlice = 5;
  EXPECT_EQ(t.device()->CreateRenderTargetView(t.backBuffer(), &mip5, rt.put()), E_INVALIDARG);
  EXPECT_TRUE(reasonHas("mips")) << ShimD3D_LastError();
}

// A region copy within one format family whose members are laid out
// differently (the typeless compressed format is kept as plain texels, the
// typed ones as blocks) is refused and writes nothing: copied by the
// source's rows, it wrote past the destination.
TEST_F(D3DLayer, ARegionCopyBetweenDifferentLayoutsIsRefused) {
  // The heights are what makes this copy dangerous. The typed texture has 124 / 4 = 31 rows of
  // blocks while the typeless one is kept as 32 rows of texels, so stepping through the source's
  // rows would run past the last row of the destination.
  TestD3DDevice t;
  auto texture = [&](DXGI_FORMAT format, uint32_t height) {
    D3D11_TEXTURE2D_DESC desc{};
    desc.Width = 32;
    desc.Height = height;
    desc.MipLevels = 1;
    desc.ArraySize = 1;
    desc.Format = format;
    desc.SampleDesc.Count = 1;
    desc.Usage = D3D11_USAGE_DEFAULT;
    desc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
    D3DRef<ID3D11Texture2D> out;
    EXPECT_EQ(t.device()->CreateTexture2D(&desc, nullptr, out.put()), S_OK) << ShimD3D_LastError();
    return out;
  };
  D3DRef<ID3D11Texture2D> typeless = texture(DXGI_FORMAT_BC1_TYPELESS, 32);
  D3DRef<ID3D11Texture2D> typed = texture(DXGI_FORMAT_BC1_UNORM_SRGB, 124);
  ASSERT_TRUE(typeless && typed);
  // The copy returns nothing, so a refusal can be seen in only two ways: the error text, and
  // texels that are the same before and after.
  std::vector<uint8_t> before;
  ASSERT_TRUE(ShimD3D_ReadTexels(typed.get(), 0, &before));
  // The missing box means the whole source, at the destination's origin, so all 32 rows are asked
  // for.
  t.context()->CopySubresourceRegion(typed.get(), 0, 0, 0, 0, typeless.get(), 0, nullptr);
  EXPECT_TRUE(reasonHas("laid out differently")) << ShimD3D_LastError();
  std::vector<uint8_t> after;
  ASSERT_TRUE(ShimD3D_ReadTexels(typed.get(), 0, &after));
  EXPECT_EQ(after, before);
}

TEST_F(D3DLayer, StateObjectsAreCheckedAndEqualOnesShared) {
  TestD3DDevice t;
  D3D11_BLEND_DESC b{};
  // The fields run enable, the colour's source, destination and operation, the same three for
  // alpha, and the write mask. The fifth, a colour factor in the place of the alpha source, is the
  // one thing wrong; replacing it alone makes the description acceptable.
  b.RenderTarget[0] = {1, D3D11_BLEND_SRC_ALPHA, D3D11_BLEND_INV_SRC_ALPHA, D3D11_BLEND_OP_ADD, D3D11_BLEND_SRC_COLOR,
                       D3D11_BLEND_ZERO, D3D11_BLEND_OP_ADD, 0xF};
  D3DRef<ID3D11BlendState> s1, s2;
  EXPECT_EQ(t.device()->CreateBlendState(&b, s1.put()), E_INVALIDARG) << "a colour factor for alpha";
  b.RenderTarget[0].SrcBlendAlpha = D3D11_BLEND_ONE;
  ASSERT_EQ(t.device()->CreateBlendState(&b, s1.put()), S_OK);
  ASSERT_EQ(t.device()->CreateBlendState(&b, s2.put()), S_OK);
  // Sharing matters to callers that compare state pointers to skip binding the same state again.
  // Each creation still hands out a reference of its own, which the two holders give back
  // separately.
  EXPECT_EQ(s1.get(), s2.get()) << "an equal description gives the same object";
  // The API's fill modes are 2 and 3, so a 1 is no mode at all.
  D3D11_RASTERIZER_DESC r{D3D11_FILL_MODE(1), D3D11_CULL_BACK, 0, 0, 0, 0, 1, 0, 0, 0};
  D3DRef<ID3D11RasterizerState> rs;
  EXPECT_EQ(t.device()->CreateRasterizerState(&r, rs.put()), E_INVALIDARG);
  D3D11_SAMPLER_DESC s{};
  s.Filter = D3D11_FILTER_ANISOTROPIC;
  s.AddressU = s.AddressV = s.AddressW = D3D11_TEXTURE_ADDRESS_WRAP;
  // One past the largest anisotropy of 16. The addressing modes are filled in properly so that
  // they are not what is refused.
  s.MaxAnisotropy = 17;
  D3DRef<ID3D11SamplerState> sampler;
  EXPECT_EQ(t.device()->CreateSamplerState(&s, sampler.put()), E_INVALIDARG);
  D3D11_DEPTH_STENCIL_DESC d{};
  d.DepthEnable = 1;
  // Comparison functions are numbered 1 to 8. Depth testing is enabled, so the function is one
  // that would be used.
  d.DepthFunc = D3D11_COMPARISON_FUNC(9);
  D3DRef<ID3D11DepthStencilState> ds;
  EXPECT_EQ(t.device()->CreateDepthStencilState(&d, ds.put()), E_INVALIDARG);
}

TEST_F(D3DLayer, ShadersKeepTheirBytecodeByHashAndLayoutsAreChecked) {
  TestD3DDevice t;
  // Any bytes will do: the layer keeps a shader's code and its hash and accepts code it cannot
  // run. Only the built-in pass-through shaders are known to the rasteriser.
  const uint8_t code[] = {1, 2, 3, 4, 5};
  D3DRef<ID3D11PixelShader> a, b;
  EXPECT_EQ(t.device()->CreatePixelShader(nullptr, 0, nullptr, a.put()), E_INVALIDARG);
  ASSERT_EQ(t.device()->CreatePixelShader(code, sizeof(code), nullptr, a.put()), S_OK);
  ASSERT_EQ(t.device()->CreatePixelShader(code, sizeof(code), nullptr, b.put()), S_OK);
  // Unlike state objects, shaders are not shared. Two made from the same bytes are separate
  // objects, and their equal hash is how a test tells that they hold the same code.
  EXPECT_NE(a.get(), b.get());
  EXPECT_EQ(ShimD3D_ShaderHash(a.get()), ShimD3D_ShaderHash(b.get()));
  EXPECT_EQ(ShimD3D_ShaderBytecode(a.get()), std::vector<uint8_t>(code, code + sizeof(code)));
  // The same semantic name and index twice, at different offsets; the offsets do not make them
  // different inputs.
  const D3D11_INPUT_ELEMENT_DESC twice[] = {
      {"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
      {"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 0, D3D11_APPEND_ALIGNED_ELEMENT, D3D11_INPUT_PER_VERTEX_DATA, 0},
  };
  D3DRef<ID3D11InputLayout> layout;
  EXPECT_EQ(t.device()->CreateInputLayout(twice, 2, code, sizeof(code), layout.put()), E_INVALIDARG);
  EXPECT_TRUE(reasonHas("twice")) << ShimD3D_LastError();
  // Passing a count of 1 leaves out the repeated element, so what remains wrong is only that the
  // shader's position has no source.
  EXPECT_EQ(t.device()->CreateInputLayout(twice, 1, SHIM_D3D_VS_PASSTHROUGH, sizeof(SHIM_D3D_VS_PASSTHROUGH),
                                          layout.put()),
            E_INVALIDARG)
      << "the pass-through shader reads POSITION";
  // The position under its system-value name feeds the pass-through shader too.
  const D3D11_INPUT_ELEMENT_DESC systemPosition[] = {
      {"SV_POSITION", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0}};
  EXPECT_EQ(t.device()->CreateInputLayout(systemPosition, 1, SHIM_D3D_VS_PASSTHROUGH, sizeof(SHIM_D3D_VS_PASSTHROUGH),
                                          layout.put()),
            S_OK)
      << ShimD3D_LastError();
}

// ---- reference counts ----

TEST_F(D3DLayer, ReleaseAnswersWhatRemainsAndViewsHoldTheirResource) {
  // Raw pointers are used here because the numbers returned by the calls themselves are under
  // test; each hold has to be given back by hand.
  TestD3DDevice t;
  const D3D11_TEXTURE2D_DESC d{8, 8, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, D3D11_USAGE_DEFAULT,
                               D3D11_BIND_SHADER_RESOURCE, 0, 0};
  ID3D11Texture2D* texture = nullptr;
  ASSERT_EQ(t.device()->CreateTexture2D(&d, nullptr, &texture), S_OK);
  const uint32_t id = ShimD3D_ObjectId(texture);
  // The pair of calls reads the caller's count without changing it: up to 2, back to 1.
  EXPECT_EQ(texture->AddRef(), 2u);
  EXPECT_EQ(texture->Release(), 1u);
  ID3D11ShaderResourceView* view = nullptr;
  ASSERT_EQ(t.device()->CreateShaderResourceView(texture, nullptr, &view), S_OK);
  // The view's hold does not show in the count: the caller still holds the
  // one reference it made.
  EXPECT_EQ(texture->AddRef(), 2u);
  EXPECT_EQ(texture->Release(), 1u);
  // The caller's last reference goes here, and the pointer must not be used again. From now on the
  // texture is followed by the id read earlier.
  EXPECT_EQ(texture->Release(), 0u);
  // Searches the list of live objects by id, which stays usable after the object has been freed.
  auto alive = [id] {
    for (const ShimD3DLiveObject& o : ShimD3D_LiveObjects())
      if (o.id == id) return true;
    return false;
  };
  EXPECT_TRUE(alive()) << "the view keeps its texture";
  // A bound view keeps both alive until it is unbound.
  t.context()->PSSetShaderResources(0, 1, &view);
  // Zero references are left to the caller, yet the view survives because the slot holds it, and
  // the view in turn holds the texture.
  EXPECT_EQ(view->Release(), 0u);
  EXPECT_TRUE(alive());
  ID3D11ShaderResourceView* none = nullptr;
  t.context()->PSSetShaderResources(0, 1, &none);
  EXPECT_FALSE(alive()) << "unbinding the last holder frees the texture";
}

TEST_F(D3DLayer, BindingsHoldOnceAndWhatWasUnboundGoesAtTheNextFlush) {
  TestD3DDevice t;
  const D3D11_BUFFER_DESC d{256, D3D11_USAGE_DEFAULT, D3D11_BIND_CONSTANT_BUFFER, 0, 0, 0};
  ID3D11Buffer* buffer = nullptr;
  ASSERT_EQ(t.device()->CreateBuffer(&d, nullptr, &buffer), S_OK);
  const uint32_t id = ShimD3D_ObjectId(buffer);
  // Answers how many holds the layer itself has on the buffer. It searches by id, since the
  // pointer is released along the way, and answers -1 for a freed buffer to tell it from one that
  // is alive with no holds.
  auto holds = [id]() -> int64_t {
    for (const ShimD3DLiveObject& o : ShimD3D_LiveObjects())
      if (o.id == id) return o.internalRefs;
    return -1;  // gone
  };
  ID3D11Buffer* none = nullptr;
  ID3D11DeviceContext* c = t.context();
  // Two slots bind it: one hold between them.
  c->VSSetConstantBuffers(0, 1, &buffer);
  // A different stage and a different slot, so the single hold is seen to be per object and
  // context, not per stage.
  c->PSSetConstantBuffers(3, 1, &buffer);
  EXPECT_EQ(holds(), 1);
  c->VSSetConstantBuffers(0, 1, &none);
  // The caller's reference is released while one binding is left, so from here only the pixel
  // stage keeps the buffer.
  EXPECT_EQ(buffer->Release(), 0u);
  EXPECT_EQ(holds(), 1) << "still bound in the pixel stage";
  c->PSSetConstantBuffers(3, 1, &none);
  EXPECT_EQ(holds(), -1) << "its last binding went and nobody else holds it";

  // Unbound while its caller still holds it: kept until the context
  // settles, so that rebinding it costs nothing.
  ASSERT_EQ(t.device()->CreateBuffer(&d, nullptr, &buffer), S_OK);
  // The first buffer has been freed, so the second gets an id and a lookup of its own.
  const uint32_t second = ShimD3D_ObjectId(buffer);
  auto alive = [second] {
    for (const ShimD3DLiveObject& o : ShimD3D_LiveObjects())
      if (o.id == second) return true;
    return false;
  };
  c->VSSetConstantBuffers(0, 1, &buffer);
  c->VSSetConstantBuffers(0, 1, &none);
  // The order differs from the case above: here the unbinding came first and the release second.
  // The buffer therefore stays alive with neither a caller nor a slot, until the context next
  // settles its holds.
  EXPECT_EQ(buffer->Release(), 0u);
  EXPECT_TRUE(alive());
  c->Flush();
  EXPECT_FALSE(alive()) << "a flush lets go of what no slot binds";
}

TEST_F(D3DLayer, LiveObjectsListTheirBytesAndDebugNames) {
  // A baseline instead of zero, so that memory still in use elsewhere does not enter the sums.
  const uint64_t before = ShimD3D_VideoMemoryUsed();
  {
    TestD3DDevice t(16, 16, false);
    const D3D11_BUFFER_DESC d{4096, D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, 0, 0, 0};
    D3DRef<ID3D11Buffer> b;
    ASSERT_EQ(t.device()->CreateBuffer(&d, nullptr, b.put()), S_OK);
    const char name[] = "terrain verts";
    // The size passed leaves out the terminating zero, so the layer has to end the name by its
    // length; the comparison below would show a lost or an extra character.
    b->SetPrivateData(WKPDID_D3DDebugObjectName, sizeof(name) - 1, name);
    bool found = false;
    for (const ShimD3DLiveObject& o : ShimD3D_LiveObjects())
      if (o.id == ShimD3D_ObjectId(b.get())) {
        found = true;
        EXPECT_EQ(o.bytes, 4096u);
        EXPECT_EQ(o.name, "terrain verts");
        EXPECT_EQ(o.kind, SHIM_D3D_KIND_BUFFER);
      }
    EXPECT_TRUE(found);
    // The whole sum: 4096 bytes of buffer and 16 x 16 pixels of 4 bytes, 1024, together 5120.
    // Nothing else the device makes may count as video memory.
    EXPECT_EQ(ShimD3D_VideoMemoryUsed(), before + 4096 + 16 * 16 * 4) << "the buffer and the back buffer";
  }
  // The device and the buffer went at the end of the block, so their bytes must have been given
  // back.
  EXPECT_EQ(ShimD3D_VideoMemoryUsed(), before);
}

// ---- mapping ----

struct MapCase {
  // One case pairs a kind of buffer with one way of mapping it. The creation must always succeed;
  // the answer under test is that of the map.
  const char* name;
  D3D11_USAGE usage;
  uint32_t bind;
  uint32_t cpu;
  D3D11_MAP type;
  HRESULT expected;
};

TEST_F(D3DLayer, MapFollowsUsageAndAccess) {
  TestD3DDevice t;
  // The rules behind the answers: discard and no-overwrite are for dynamic buffers; no-overwrite
  // is refused for constant buffers; reading and writing need the matching CPU access; and a
  // default buffer cannot be mapped.
  const MapCase cases[] = {
      {"discard of a dynamic buffer", D3D11_USAGE_DYNAMIC, D3D11_BIND_VERTEX_BUFFER, D3D11_CPU_ACCESS_WRITE,
       D3D11_MAP_WRITE_DISCARD, S_OK},
      {"no-overwrite of a dynamic buffer", D3D11_USAGE_DYNAMIC, D3D11_BIND_INDEX_BUFFER, D3D11_CPU_ACCESS_WRITE,
       D3D11_MAP_WRITE_NO_OVERWRITE, S_OK},
      {"no-overwrite of a constant buffer", D3D11_USAGE_DYNAMIC, D3D11_BIND_CONSTANT_BUFFER, D3D11_CPU_ACCESS_WRITE,
       D3D11_MAP_WRITE_NO_OVERWRITE, E_INVALIDARG},
      {"read of a dynamic buffer", D3D11_USAGE_DYNAMIC, D3D11_BIND_VERTEX_BUFFER, D3D11_CPU_ACCESS_WRITE,
       D3D11_MAP_READ, E_INVALIDARG},
      {"read of a staging buffer", D3D11_USAGE_STAGING, 0, D3D11_CPU_ACCESS_READ, D3D11_MAP_READ, S_OK},
      {"write of a read-only staging buffer", D3D11_USAGE_STAGING, 0, D3D11_CPU_ACCESS_READ, D3D11_MAP_WRITE,
       E_INVALIDARG},
      {"discard of a default buffer", D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, 0, D3D11_MAP_WRITE_DISCARD,
       E_INVALIDARG},
  };
  for (const MapCase& c : cases) {
    SCOPED_TRACE(c.name);
    // 256 is a multiple of 16, so the same size serves the constant buffer too.
    const D3D11_BUFFER_DESC d{256, c.usage, c.bind, c.cpu, 0, 0};
    D3DRef<ID3D11Buffer> b;
    ASSERT_EQ(t.device()->CreateBuffer(&d, nullptr, b.put()), S_OK) << ShimD3D_LastError();
    D3D11_MAPPED_SUBRESOURCE m{};
    EXPECT_EQ(t.context()->Map(b.get(), 0, c.type, 0, &m), c.expected) << ShimD3D_LastError();
    if (SUCCEEDED(c.expected)) {
      EXPECT_NE(m.pData, nullptr);
      D3D11_MAPPED_SUBRESOURCE again{};
      // The same type is asked for again while the first map is open, so the refusal is due to the
      // open map and not to the access.
      EXPECT_EQ(t.context()->Map(b.get(), 0, c.type, 0, &again), E_INVALIDARG) << "a second map";
      EXPECT_TRUE(reasonHas("already mapped")) << ShimD3D_LastError();
      // Only a successful map is closed; after a refused one there is nothing to unmap.
      t.context()->Unmap(b.get(), 0);
    }
  }
  // What a map wrote is what a staging copy reads.
  const D3D11_BUFFER_DESC dynamic{16, D3D11_USAGE_DYNAMIC, D3D11_BIND_VERTEX_BUFFER, D3D11_CPU_ACCESS_WRITE, 0, 0};
  // The same 16 bytes as the source, because a whole-resource copy needs equal sizes. A dynamic
  // buffer cannot be read by the CPU, so the staging copy is the way to see what the map wrote.
  const D3D11_BUFFER_DESC staging{16, D3D11_USAGE_STAGING, 0, D3D11_CPU_ACCESS_READ, 0, 0};
  D3DRef<ID3D11Buffer> src, dst;
  ASSERT_EQ(t.device()->CreateBuffer(&dynamic, nullptr, src.put()), S_OK);
  ASSERT_EQ(t.device()->CreateBuffer(&staging, nullptr, dst.put()), S_OK);
  D3D11_MAPPED_SUBRESOURCE m;
  ASSERT_EQ(t.context()->Map(src.get(), 0, D3D11_MAP_WRITE_DISCARD, 0, &m), S_OK);
  std::memcpy(m.pData, "0123456789abcdef", 16);
  t.context()->Unmap(src.get(), 0);
  t.context()->CopyResource(dst.get(), src.get());
  ASSERT_EQ(t.context()->Map(dst.get(), 0, D3D11_MAP_READ, 0, &m), S_OK);
  EXPECT_EQ(std::memcmp(m.pData, "0123456789abcdef", 16), 0);
  t.context()->Unmap(dst.get(), 0);
}

// A frame keeps each call's numbers whatever form its record takes on the
// way (a Map and an Unmap go straight into the frame, other calls through
// the general record, some with a third number and no second).
TEST_F(D3DLayer, FramesKeepTheNumbersOfMapsAndOfCallsWithAThirdNumberAndNoSecond) {
  TestD3DDevice t;
  // 272 is a multiple of 16, as a constant buffer needs, and is unlike the other numbers in the
  // expected rows, so a number that slipped into the wrong place would show.
  const D3D11_BUFFER_DESC d{272, D3D11_USAGE_DYNAMIC, D3D11_BIND_CONSTANT_BUFFER, D3D11_CPU_ACCESS_WRITE, 0, 0};
  D3DRef<ID3D11Buffer> b;
  ASSERT_EQ(t.device()->CreateBuffer(&d, nullptr, b.put()), S_OK);
  ASSERT_EQ(t.swapChain()->Present(0, 0), S_OK);  // a frame of these calls alone
  D3D11_MAPPED_SUBRESOURCE m{};
  ASSERT_EQ(t.context()->Map(b.get(), 0, D3D11_MAP_WRITE_DISCARD, 0, &m), S_OK);
  t.context()->Unmap(b.get(), 0);
  // The second map carries a flag, so a nonzero number appears where the first map has zero and
  // losing it would be noticed.
  ASSERT_EQ(t.context()->Map(b.get(), 0, D3D11_MAP_WRITE_DISCARD, D3D11_MAP_FLAG_DO_NOT_WAIT, &m), S_OK);
  t.context()->Unmap(b.get(), 0);
  // The three dispatches leave out the second number, the third, and the first two in turn. A
  // short form that stops at the first zero would lose the 7 or the 9.
  t.context()->Dispatch(5, 0, 7);
  t.context()->Dispatch(5, 6, 0);
  t.context()->Dispatch(0, 0, 9);
  ASSERT_EQ(t.swapChain()->Present(0, 0), S_OK);
  ShimD3DFrame f;
  ASSERT_TRUE(ShimD3D_LastFrame(&f));
  struct Want {
    ShimD3DOp op;
    uint32_t slot, a, b, c, d;
  };
  const uint32_t id = ShimD3D_ObjectId(b.get());
  // In call order. A map's row carries the map type, its flags and the 272 bytes mapped; an
  // unmap's is all zeros; a dispatch's is its three group counts.
  const Want want[] = {
      {SHIM_D3D_OP_MAP, 0, D3D11_MAP_WRITE_DISCARD, 0, 272, 0},
      {SHIM_D3D_OP_UNMAP, 0, 0, 0, 0, 0},
      {SHIM_D3D_OP_MAP, 0, D3D11_MAP_WRITE_DISCARD, D3D11_MAP_FLAG_DO_NOT_WAIT, 272, 0},
      {SHIM_D3D_OP_UNMAP, 0, 0, 0, 0, 0},
      {SHIM_D3D_OP_DISPATCH, 0, 5, 0, 7, 0},
      {SHIM_D3D_OP_DISPATCH, 0, 5, 6, 0, 0},
      {SHIM_D3D_OP_DISPATCH, 0, 0, 0, 9, 0},
  };
  std::vector<ShimD3DCallRecord> calls;
  // Other calls may stand between these in the frame, so the list is filtered down to the three
  // kinds under test before it is compared by position.
  for (const ShimD3DCallRecord& r : f.calls)
    if (r.op == SHIM_D3D_OP_MAP || r.op == SHIM_D3D_OP_UNMAP || r.op == SHIM_D3D_OP_DISPATCH) calls.push_back(r);
  ASSERT_EQ(calls.size(), std::size(want));
  for (size_t i = 0; i < calls.size(); ++i) {
    SCOPED_TRACE("call " + std::to_string(i));
    const ShimD3DCallRecord& r = calls[i];
    EXPECT_EQ(r.op, want[i].op);
    // Maps and unmaps name their buffer, while a dispatch belongs to no object and records zero.
    EXPECT_EQ(r.object, r.op == SHIM_D3D_OP_DISPATCH ? 0u : id);
    EXPECT_EQ(r.slot, want[i].slot);
    EXPECT_EQ(r.a, want[i].a);
    EXPECT_EQ(r.b, want[i].b);
    EXPECT_EQ(r.c, want[i].c);
    EXPECT_EQ(r.d, want[i].d);
    EXPECT_EQ(r.object2, 0u);
    EXPECT_EQ(r.deferred, 0);
  }
  // Two maps of the whole buffer: 2 x 272 = 544 bytes. The unmaps add nothing.
  EXPECT_EQ(ShimD3D_CountFrame(f).bytesMapped, 2u * 272u);
}

// ---- queries ----

TEST_F(D3DLayer, QueriesAnswerNotReadyThenTheirResult) {
  TestD3DDevice t;
  D3DRef<ID3D11Query> event, occlusion;
  // An event says only that the work before it is done; an occlusion query counts samples between
  // its begin and its end.
  const D3D11_QUERY_DESC e{D3D11_QUERY_EVENT, 0}, o{D3D11_QUERY_OCCLUSION, 0};
  ASSERT_EQ(t.device()->CreateQuery(&e, event.put()), S_OK);
  ASSERT_EQ(t.device()->CreateQuery(&o, occlusion.put()), S_OK);
  int32_t done = 0;
  EXPECT_EQ(t.context()->GetData(event.get(), &done, sizeof(done), 0), DXGI_ERROR_INVALID_CALL) << "never ended";
  t.context()->End(event.get());
  // The result is 4 bytes, so 2 is refused. The refusal does not use up the first answer: the
  // correct ask after it still gets "not ready".
  EXPECT_EQ(t.context()->GetData(event.get(), &done, 2, 0), E_INVALIDARG) << "a wrong size";
  EXPECT_EQ(t.context()->GetData(event.get(), &done, sizeof(done), 0), S_FALSE);
  // The layer is never ready at the first proper ask, which makes callers that forget to ask again
  // fail in tests, and it is ready at the second.
  EXPECT_EQ(t.context()->GetData(event.get(), &done, sizeof(done), 0), S_OK);
  EXPECT_EQ(done, 1);

  t.bindPassThrough();
  // With the depth test off no sample can be rejected, so the count is simply the area of the
  // quad.
  t.setDepth(false);
  t.context()->Begin(occlusion.get());
  t.draw(TestD3DDevice::quad(-1, -1, 0, 0, 0.5f, 255, 0, 0));  // the lower left quarter
  t.context()->End(occlusion.get());
  uint64_t samples = 0;
  EXPECT_EQ(t.context()->GetData(occlusion.get(), &samples, sizeof(samples), 0), S_FALSE);
  EXPECT_EQ(t.context()->GetData(occlusion.get(), &samples, sizeof(samples), 0), S_OK);
  // From -1 to 0 on both axes is half of the 64 pixels each way: 32 x 32 = 1024 samples.
  EXPECT_EQ(samples, 32u * 32u);
}

// ---- the rasteriser ----

TEST_F(D3DLayer, TheNearerOfTwoOverlappingQuadsWinsInEitherOrder) {
  for (bool redFirst : {true, false}) {
    SCOPED_TRACE(redFirst ? "red first" : "green first");
    // A fresh device for each order, so the depth and colour of the first round cannot decide the
    // second.
    TestD3DDevice t;
    const float black[4] = {0, 0, 0, 1};
    t.context()->ClearRenderTargetView(t.target(), black);
    t.context()->ClearDepthStencilView(t.depth(), D3D11_CLEAR_DEPTH, 1.0f, 0);
    t.bindPassThrough();
    t.setDepth(true, D3D11_COMPARISON_LESS);
    // On the 64 x 64 target red covers columns 0 to 47 and rows 16 to 63, green columns 16 to 63
    // and rows 0 to 47. They share the square from 16 to 47, and each of the pixels read below
    // lies well inside one of the four regions.
    const auto red = TestD3DDevice::quad(-1, -1, 0.5f, 0.5f, 0.25f, 255, 0, 0);    // nearer
    const auto green = TestD3DDevice::quad(-0.5f, -0.5f, 1, 1, 0.75f, 0, 255, 0);  // farther
    // With green drawn first, red must pass over it (0.25 is less than 0.75); with red first,
    // green must fail in the overlap. Painting in call order without a depth test would pass only
    // the first.
    t.draw(redFirst ? red : green);
    t.draw(redFirst ? green : red);
    const std::vector<uint8_t> px = t.readBackBuffer();
    EXPECT_EQ(t.pixel(px, 32, 32), TestRgba(255, 0, 0)) << "the overlap shows the nearer quad";
    EXPECT_EQ(t.pixel(px, 60, 4), TestRgba(0, 255, 0)) << "the green quad alone (upper right)";
    EXPECT_EQ(t.pixel(px, 4, 60), TestRgba(255, 0, 0)) << "the red quad alone (lower left)";
    EXPECT_EQ(t.pixel(px, 4, 4), TestRgba(0, 0, 0, 255)) << "neither (upper left)";
  }
}

// Vertices may land anywhere on the screen's plane (a w near 0 puts them
// at 1e10 pixels): the rasteriser holds its bounds to the target before they
// become integers, so a huge quad covers the target and one of NaN corners
// draws nothing.
TEST_F(D3DLayer, AQuadFarPastTheTargetCoversItAndOneOfNaNCornersDrawsNothing) {
  TestD3DDevice t;
  const float black[4] = {0, 0, 0, 1};
  t.context()->ClearRenderTargetView(t.target(), black);
  t.context()->ClearDepthStencilView(t.depth(), D3D11_CLEAR_DEPTH, 1.0f, 0);
  t.bindPassThrough();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Drawn first, on the black target, so that any pixel it touched would still be visible in the
  // check.
  t.draw(TestD3DDevice::quad(nan, nan, nan, nan, 0.5f, 0, 255, 0));
  std::vector<uint8_t> px = t.readBackBuffer();
  EXPECT_EQ(t.pixel(px, 32, 32), TestRgba(0, 0, 0, 255)) << "NaN corners: nothing drawn";
  // A corner at 1e9 lands about 3.2e10 pixels away, far more than a 32-bit integer holds, so
  // converting before limiting would give meaningless bounds.
  t.draw(TestD3DDevice::quad(-1e9f, -1e9f, 1e9f, 1e9f, 0.5f, 255, 0, 0));
  px = t.readBackBuffer();
  // The first, a middle and the last pixel of the diagonal stand for the whole target being
  // covered.
  for (int32_t at : {0, 32, 63}) EXPECT_EQ(t.pixel(px, at, at), TestRgba(255, 0, 0)) << at;
}

// The pixels a triangle covers, as the rasteriser's rule decides them over
// the triangle's whole bounding box: the same float steps (screen position,
// edge functions, top-left rule, the depth clip of the interpolated depth),
// no culling. The rasteriser itself walks only the part of each row its
// edges can reach.
std::vector<bool> referenceCoverage(const std::vector<TestVertex>& t, uint32_t width, uint32_t height) {
  struct P {
    float x, y;
  };
  // From clip space to pixels: divide by w, then map -1..1 onto the size. Rows count downwards
  // while clip-space y points up, so y is subtracted: y = 1 gives row 0.
  auto screen = [&](const TestVertex& v) {
    const float invW = 1.0f / v.w;
    return P{(v.x * invW + 1.0f) * 0.5f * float(width), (1.0f - v.y * invW) * 0.5f * float(height)};
  };
  // Twice the signed area of the triangle a, b and the point. Once the winding has been made
  // positive, a point inside gives a value of zero or more for all three edges.
  auto edge = [](P a, P b, float x, float y) { return (b.x - a.x) * (y - a.y) - (b.y - a.y) * (x - a.x); };
  // With positive winding and rows going down, an edge running right along a row has the inside
  // below it and is a top edge; one running upwards has the inside to its right and is a left
  // edge.
  auto topLeft = [](P a, P b) {
    const float dy = b.y - a.y, dx = b.x - a.x;
    return (dy == 0.0f && dx > 0.0f) || dy < 0.0f;
  };
  // The comparisons are negated on purpose: every comparison with NaN is false, so NaN falls into
  // the first return and becomes the lower bound. Only a value strictly between the bounds reaches
  // the conversion, so it always fits the integer.
  auto bound = [](float v, int32_t lo, int32_t hi) {
    if (!(v > float(lo))) return lo;
    if (!(v < float(hi))) return hi;
    return int32_t(v);
  };
  std::vector<bool> out(size_t(width) * height, false);
  P v0 = screen(t[0]), v1 = screen(t[1]), v2 = screen(t[2]);
  float area = edge(v0, v1, v2.x, v2.y);
  // The corners lie on one line and the area is the divisor of the weights below, so such a
  // triangle ends here with nothing covered.
  if (area == 0.0f) return out;
  float z0 = t[0].z, z1 = t[1].z, z2 = t[2].z;
  // A triangle of the other winding is turned round by swapping two corners. Their depths are
  // swapped along with them, or the interpolation would mix up the corners.
  if (area < 0.0f) {
    std::swap(v1, v2);
    std::swap(z1, z2);
    area = -area;
  }
  // The box is half open: corners from 3.2 to 7.6 give 3 to 8 and so pixels 3 to 7, whose centres
  // run from 3.5 to 7.5. A triangle wholly off the target ends with equal bounds and an empty
  // loop.
  const int32_t x0 = bound(std::floor(std::min({v0.x, v1.x, v2.x})), 0, int32_t(width));
  const int32_t x1 = bound(std::ceil(std::max({v0.x, v1.x, v2.x})), 0, int32_t(width));
  const int32_t y0 = bound(std::floor(std::min({v0.y, v1.y, v2.y})), 0, int32_t(height));
  const int32_t y1 = bound(std::ceil(std::max({v0.y, v1.y, v2.y})), 0, int32_t(height));
  // Edge k lies opposite corner k, the same pairing as the three weights in the loop, so each
  // weight is tested with the rule of its own edge.
  const bool tl0 = topLeft(v1, v2), tl1 = topLeft(v2, v0), tl2 = topLeft(v0, v1);
  for (int32_t y = y0; y < y1; ++y)
    for (int32_t x = x0; x < x1; ++x) {
      // Coverage is decided at the pixel's centre, half a pixel in from its corner.
      const float px = float(x) + 0.5f, py = float(y) + 0.5f;
      const float w0 = edge(v1, v2, px, py), w1 = edge(v2, v0, px, py), w2 = edge(v0, v1, px, py);
      if (w0 < 0 || w1 < 0 || w2 < 0) continue;
      // A centre exactly on an edge belongs to the triangle only if that edge is a top or a left
      // one. Two triangles sharing the edge then cover the pixel once, not twice and not never.
      if ((w0 == 0 && !tl0) || (w1 == 0 && !tl1) || (w2 == 0 && !tl2)) continue;
      // Each edge value divided by the area is the weight of the opposite corner, and the three
      // weights add up to 1 apart from rounding. A pixel whose depth falls outside 0 to 1 is
      // clipped.
      const float z = w0 / area * z0 + w1 / area * z1 + w2 / area * z2;
      if (z < 0.0f || z > 1.0f) continue;
      out[size_t(y) * width + x] = true;
    }
  return out;
}

// Random triangles of every kind the row walk treats apart: small and
// screen-sized ones, ones with a corner far off the target (a wide error
// bound), nearly flat edges along a row, edges through pixel centres, and
// corners so far away that no row is narrowed; each covers exactly the
// pixels of the rule over its whole box.
TEST_F(D3DLayer, TrianglesCoverThePixelsOfTheRuleOverTheirWholeBox) {
  // Width and height differ, so a mix-up of rows and columns would show.
  constexpr uint32_t W = 64, H = 48;
  TestD3DDevice t(W, H, false);
  t.bindPassThrough();
  uint32_t seed = 12345;
  // A small linear congruential generator, kept here so that the triangles are the same on each
  // platform and run. Its low byte, the least random, is dropped; the remaining 24 bits divided by
  // 2 to the 24th fit a float exactly and give a value from 0 up to but not including 1.
  auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return float(seed >> 8) / float(1u << 24);
  };
  // Case 0 reaches half a unit past the target on each side; cases 1 and 2 throw a corner out to
  // 4e5 and 2e9. The last gives whole columns and rows in steps of three quarters of a pixel: a
  // step number of 2 is column 2 and, over 48 rows, 48 - 1.5 = 46.5, exactly the centre line of
  // row 46.
  auto coordinate = [&](int32_t kind) {
    switch (kind) {
      case 0:
        return next() * 3.0f - 1.5f;
      case 1:
        return (next() * 2.0f - 1.0f) * 4e5f;
      case 2:
        return (next() * 2.0f - 1.0f) * 2e9f;
      default:
        // On the pixel grid: edges through pixel centres and along rows.
        return (std::floor(next() * 70.0f) - 3.0f) / 32.0f - 1.0f;
    }
  };
  const float black[4] = {0, 0, 0, 1};
  int32_t covered = 0;
  // 1500 triangles, 300 of each of the five kinds.
  for (int32_t i = 0; i < 1500; ++i) {
    std::vector<TestVertex> tri(3);
    const int32_t kind = i % 5;
    for (int32_t k = 0; k < 3; ++k) {
      // Kind 4 puts all three corners on the grid. Kinds 1 and 2 move only the first corner far
      // away, so the triangle can still cross the target. Kinds 0 and 3 stay near it.
      const int32_t c = kind == 4 ? 3 : (kind == 1 || kind == 2) && k == 0 ? kind : 0;
      // Values in braces are evaluated from left to right, so x takes its random number before y
      // and the sequence is the same with each compiler. Every vertex is white, so a covered pixel
      // cannot look like the black clear.
      tri[k] = TestVertex{coordinate(c), coordinate(c), 0.5f, 1.0f, 0, 0, 255, 255, 255, 255};
    }
    // The two corners differ by at most 5e-6 in y, about a ten-thousandth of a pixel over 48 rows,
    // so the edge crosses a row at almost no slope.
    if (kind == 3) tri[1].y = tri[0].y + (next() - 0.5f) * 1e-5f;  // a nearly flat edge
    t.context()->ClearRenderTargetView(t.target(), black);
    t.draw(tri);
    const std::vector<uint8_t> px = t.readBackBuffer();
    const std::vector<bool> want = referenceCoverage(tri, W, H);
    int32_t wrong = 0;
    for (uint32_t y = 0; y < H; ++y)
      for (uint32_t x = 0; x < W; ++x) {
        // Read as a plain yes or no: a pixel that is no longer the cleared black was drawn.
        const bool drawn = t.pixel(px, x, y) != TestRgba(0, 0, 0);
        wrong += drawn != want[size_t(y) * W + x];
        covered += drawn;
      }
    // Stops at the first triangle that differs and prints its corners, because 1500 failures from
    // one cause would bury it.
    ASSERT_EQ(wrong, 0) << "triangle " << i << ": (" << tri[0].x << ", " << tri[0].y << ") (" << tri[1].x << ", "
                        << tri[1].y << ") (" << tri[2].x << ", " << tri[2].y << ")";
  }
  // Guards against agreement for the wrong reason: if neither side ever covered a pixel, each
  // comparison above would still pass.
  EXPECT_GT(covered, 0);
}

TEST_F(D3DLayer, AlphaBlendingMixesAndTexturesSampleTheNearestTexel) {
  TestD3DDevice t;
  const float blue[4] = {0, 0, 1, 1};
  t.context()->ClearRenderTargetView(t.target(), blue);
  t.bindPassThrough();
  // With no depth test, the draws below cannot be rejected by the depth of one drawn earlier.
  t.setDepth(false);
  t.setAlphaBlend(true);
  // An alpha of 128 out of 255 keeps 128 of the red and leaves 127 of the blue, which are the
  // numbers read back below.
  t.draw(TestD3DDevice::quad(-1, -1, 0, 1, 0.5f, 255, 0, 0, 128));  // the left half, half transparent
  t.setAlphaBlend(false);
  t.draw(TestD3DDevice::quad(0, -1, 1, 1, 0.5f, 255, 255, 0, 128));  // the right half, blending off
  std::vector<uint8_t> px = t.readBackBuffer();
  EXPECT_EQ(t.pixel(px, 8, 32), TestRgba(128, 0, 127, 255)) << "half red over blue";
  // With blending off the alpha of 128 is not used as a weight but stored, so it comes back as the
  // pixel's own alpha.
  EXPECT_EQ(t.pixel(px, 48, 32), TestRgba(255, 255, 0, 128)) << "written as it is";

  // A 2 x 2 texture over the whole target: each quarter shows one texel.
  D3DRef<ID3D11ShaderResourceView> image =
      t.makeTexture(2, 2, {TestRgba(255, 0, 0), TestRgba(0, 255, 0), TestRgba(0, 0, 255), TestRgba(255, 255, 255)});
  t.bindPassThrough(true);
  ID3D11ShaderResourceView* v = image.get();
  t.context()->PSSetShaderResources(0, 1, &v);
  t.draw(TestD3DDevice::quad(-1, -1, 1, 1, 0.5f, 255, 255, 255));
  px = t.readBackBuffer();
  // Positions 10 and 50 are far from the border at 32, so rounding there cannot matter. The
  // texture's first row is the upper one: texels 0 and 1 are seen at the top, 2 and 3 at the
  // bottom.
  EXPECT_EQ(t.pixel(px, 10, 10), TestRgba(255, 0, 0));
  EXPECT_EQ(t.pixel(px, 50, 10), TestRgba(0, 255, 0));
  EXPECT_EQ(t.pixel(px, 10, 50), TestRgba(0, 0, 255));
  EXPECT_EQ(t.pixel(px, 50, 50), TestRgba(255, 255, 255));
}

// ---- depth-only draws ----

// A D24S8 depth target of the test device's size with its view, and a
// blend state that writes no colour: what a depth-only pass binds.
struct DepthOnlyTarget {
  D3DRef<ID3D11Texture2D> texture;
  D3DRef<ID3D11DepthStencilView> view;
  D3DRef<ID3D11BlendState> noColour;
  // The description has no shader-resource binding: the texels are read through the layer's own
  // read-back. The checks here do not stop the test, so a failed creation shows up again in the
  // draws that need the view.
  DepthOnlyTarget(TestD3DDevice& t, uint32_t width, uint32_t height) {
    const D3D11_TEXTURE2D_DESC d{width, height, 1, 1, DXGI_FORMAT_D24_UNORM_S8_UINT, {1, 0}, D3D11_USAGE_DEFAULT,
                                 D3D11_BIND_DEPTH_STENCIL, 0, 0};
    EXPECT_EQ(t.device()->CreateTexture2D(&d, nullptr, texture.put()), S_OK);
    EXPECT_EQ(t.device()->CreateDepthStencilView(texture.get(), nullptr, view.put()), S_OK);
    D3D11_BLEND_DESC b{};
    // The mask is already zero from the braces; it is written out because it is the point of this
    // state: blending stays off and no channel is stored.
    b.RenderTarget[0].RenderTargetWriteMask = 0;
    EXPECT_EQ(t.device()->CreateBlendState(&b, noColour.put()), S_OK);
  }
  // The back buffer (its colour masked off) with this depth target.
  void bind(TestD3DDevice& t) const {
    ID3D11RenderTargetView* rt = t.target();
    t.context()->OMSetRenderTargets(1, &rt, view.get());
    t.context()->OMSetBlendState(noColour.get(), nullptr, 0xFFFFFFFFu);
  }
};

// Depth at a pixel of tightly packed D24S8 texels of a width.
float depthAt(const std::vector<uint8_t>& texels, uint32_t width, uint32_t x, uint32_t y) {
  uint32_t v;
  std::memcpy(&v, texels.data() + 4 * (size_t(y) * width + x), 4);
  return float(v & 0xFFFFFFu) / 16777215.0f;
}

// What a scene leaves: the depth pictures of its frames (oldest first), the
// depth texture's texels at its end and the colour of its last frame.
struct DepthScene {
  // One picture for each presented frame, taken from the frame record and so separate from the
  // texture, which goes on being drawn into afterwards.
  std::vector<std::vector<uint8_t>> frameDepths;
  std::vector<uint8_t> texels;
  std::vector<uint8_t> colour;
};

// Two frames of depth-only draws of every kind the rasteriser treats
// apart: random triangles reaching past the target, behind the eye and past
// the depth range; reversed and ordinary depth tests; culling, an offset
// viewport and a scissor; draws rewriting one vertex buffer, more of them
// than one target keeps waiting; a stencil clear (which keeps the depth)
// and a depth clear (which keeps the stencil); a count of vertices that is
// not whole triangles; and a colour draw tested against the depth drawn
// before it. The texels are read before the frames or after them.
DepthScene drawDepthScene(bool deferred, bool texelsFirst) {
  constexpr uint32_t W = 64, H = 48;
  ShimD3D_SetDepthDrawsDeferred(deferred);
  // Older frames are dropped, so the recent frames read at the end are exactly the two presented
  // here.
  ShimD3D_ClearFrames();
  DepthScene out;
  TestD3DDevice t(W, H, false);
  DepthOnlyTarget d(t, W, H);
  uint32_t seed = 4242;
  // The same generator as in the coverage test, scaled into the range from lo up to hi.
  auto next = [&seed](float lo, float hi) {
    seed = seed * 1664525u + 1013904223u;
    return lo + (hi - lo) * float(seed >> 8) / float(1u << 24);
  };
  // The position is multiplied by its own w, so after the divide x and y lie within the reach and
  // the depth within -0.2 to 1.2. The w itself runs from -0.3 to 2: the negative ones put vertices
  // behind the eye, and the depths outside 0 to 1 need clipping.
  auto triangles = [&](int32_t count, float reach) {
    std::vector<TestVertex> v;
    for (int32_t i = 0; i < 3 * count; ++i) {
      const float w = next(-0.3f, 2.0f);
      v.push_back(TestVertex{next(-reach, reach) * w, next(-reach, reach) * w, next(-0.2f, 1.2f) * w, w, 0, 0, 255,
                             255, 255, 255});
    }
    return v;
  };
  ID3D11DeviceContext* c = t.context();
  const float black[4] = {0, 0, 0, 1};
  c->ClearRenderTargetView(t.target(), black);
  t.bindPassThrough();
  d.bind(t);
  // The reversed test starts from a depth of 0, and nearer surfaces have larger values. The
  // stencil is set to 7 so that the clears that follow have a value to keep or to replace.
  c->ClearDepthStencilView(d.view.get(), D3D11_CLEAR_DEPTH | D3D11_CLEAR_STENCIL, 0.0f, 7);
  t.setDepth(true, D3D11_COMPARISON_GREATER_EQUAL);
  t.draw(triangles(24, 1.5f));
  // Only the stencil is cleared, so the draws before it must stay in the picture. Treating this as
  // a full clear would throw away the 24 triangles still waiting.
  c->ClearDepthStencilView(d.view.get(), D3D11_CLEAR_STENCIL, 0.0f, 3);
  // Solid fill, back faces culled with counter-clockwise as the front, no depth bias, and depth
  // clip and scissor both on.
  D3D11_RASTERIZER_DESC rd{D3D11_FILL_SOLID, D3D11_CULL_BACK, 1, 0, 0.0f, 0.0f, 1, 1, 0, 0};
  D3DRef<ID3D11RasterizerState> culled;
  EXPECT_EQ(t.device()->CreateRasterizerState(&rd, culled.put()), S_OK);
  c->RSSetState(culled.get());
  // The viewport spans columns 5 to 54 and rows 3 to 42, and the scissor below leaves rows 6 to 39
  // of it. Each limits the draws on a side where the other does not, so ignoring either would
  // change the picture.
  const D3D11_VIEWPORT vp{5.0f, 3.0f, 50.0f, 40.0f, 0.0f, 1.0f};
  c->RSSetViewports(1, &vp);
  const D3D11_RECT scissor{2, 6, 58, 40};
  c->RSSetScissorRects(1, &scissor);
  // Over the cleared depth of 0 nothing can be less, so these draws change only pixels that the
  // first triangles reached. Their result depends on the earlier draws having been applied first.
  t.setDepth(true, D3D11_COMPARISON_LESS);
  // The 40 draws exceed the 32 that may wait on one target, so some are forced out in the middle
  // of the frame. They alternate between one and two triangles and each uploads its vertices anew:
  // a waiting draw has to keep the vertices it was called with.
  for (int32_t i = 0; i < 40; ++i) t.draw(triangles(1 + i % 2, 1.2f));
  EXPECT_EQ(t.swapChain()->Present(0, 0), S_OK);

  // Only the depth is cleared; the stencil of 3 must survive into the texels compared at the end.
  c->ClearDepthStencilView(d.view.get(), D3D11_CLEAR_DEPTH, 0.6f, 0);
  t.bindPassThrough();
  d.bind(t);
  t.setDepth(true, D3D11_COMPARISON_GREATER);
  // The left half in front, and a corner left over.
  std::vector<TestVertex> loose = TestD3DDevice::quad(-1, -1, 0, 1, 0.9f, 255, 255, 255);
  // Seven vertices make two triangles and one left over, which must draw nothing.
  loose.push_back(loose[0]);
  t.draw(loose);
  // This replaces the state that masks colour, so the next draw does write to the back buffer.
  t.setAlphaBlend(false);
  t.setDepth(true, D3D11_COMPARISON_GREATER_EQUAL);
  // Its depth of 0.65 passes over the cleared 0.6 on the right and fails against the 0.9 on the
  // left. The colour can come out right only if the depth-only draws still waiting are drawn
  // before it.
  t.draw(TestD3DDevice::quad(-0.8f, -0.8f, 0.8f, 0.8f, 0.65f, 200, 100, 50));
  // Masks the colour again, so the triangles that follow reach the depth texture and leave the
  // quad's colour alone.
  d.bind(t);
  t.setDepth(true, D3D11_COMPARISON_GREATER_EQUAL);
  t.draw(triangles(10, 1.3f));
  EXPECT_EQ(t.swapChain()->Present(0, 0), S_OK);

  auto readTexels = [&] { EXPECT_TRUE(ShimD3D_ReadTexels(d.texture.get(), 0, &out.texels)); };
  // Reading the texture and reading a frame each cause waiting draws to be drawn. Both orders are
  // offered so that the one cannot rely on the other having done it.
  if (texelsFirst) readTexels();
  for (const ShimD3DFrame& f : ShimD3D_RecentFrames()) {
    out.frameDepths.push_back(f.depth);
    // Overwritten on each round, so the newest frame's colour is what remains.
    out.colour = f.color;
  }
  if (!texelsFirst) readTexels();
  ShimD3D_SetDepthDrawsDeferred(true);
  return out;
}

// Arrays of different lengths count as the longer one's size, which is never zero, so a missing
// picture cannot pass as equal. A count also says more in a failure than a plain "not equal".
size_t differingBytes(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  if (a.size() != b.size()) return std::max(a.size(), b.size());
  size_t n = 0;
  for (size_t i = 0; i < a.size(); ++i) n += a[i] != b[i];
  return n;
}

// Deferred until read, a scene's depth-only draws give the texels, frame
// pictures and colour they give drawn at once, whichever is read first.
TEST_F(D3DLayer, DepthOnlyDrawsDrawnWhenReadGiveWhatTheyGiveDrawnAtOnce) {
  // The counters run on from test to test, so only the differences from here are meaningful.
  const ShimD3DDepthDrawCounts start = ShimD3D_DepthDrawCounts();
  // The run drawn at once is the reference that both late runs are held against.
  const DepthScene eager = drawDepthScene(false, false);
  EXPECT_EQ(ShimD3D_DepthDrawCounts().deferred, start.deferred) << "drawn at once, nothing waits";
  ASSERT_EQ(eager.frameDepths.size(), 2u);
  // The scene draws: many depths in each picture, and the colour quad shows
  // where it passed the depth test and not everywhere.
  for (const std::vector<uint8_t>& depth : eager.frameDepths) {
    // The width, height and 4 bytes of a depth texel. The comparisons later need pictures of a
    // known size, not two empty ones.
    ASSERT_EQ(depth.size(), size_t(64) * 48 * 4);
    std::vector<float> seen;
    for (uint32_t y = 0; y < 48; ++y)
      for (uint32_t x = 0; x < 64; ++x) seen.push_back(depthAt(depth, 64, x, y));
    // Removing repeats only works between neighbours, so the depths are sorted first. More than
    // 100 different values shows that sloping triangles were drawn and not just a clear.
    std::sort(seen.begin(), seen.end());
    EXPECT_GT(std::unique(seen.begin(), seen.end()) - seen.begin(), 100);
  }
  size_t quadPixels = 0;
  // A red of 200 belongs to the colour quad alone: the clear is black and all other vertices are
  // white.
  for (size_t i = 0; i < eager.colour.size(); i += 4) quadPixels += eager.colour[i] == 200;
  EXPECT_GT(quadPixels, 50u);
  // Drawn whole over a 64 x 48 target the quad would be close to 2000 pixels and its right half
  // close to 1000, so the limit lies between the two.
  EXPECT_LT(quadPixels, 1200u) << "the quad's left half is behind the depth drawn before it";
  for (const bool texelsFirst : {false, true}) {
    SCOPED_TRACE(texelsFirst ? "texels read first" : "frames read first");
    const ShimD3DDepthDrawCounts before = ShimD3D_DepthDrawCounts();
    const DepthScene late = drawDepthScene(true, texelsFirst);
    const ShimD3DDepthDrawCounts after = ShimD3D_DepthDrawCounts();
    // Without these two checks the comparison would also pass if the switch did nothing and both
    // runs drew at once.
    EXPECT_GT(after.deferred, before.deferred);
    EXPECT_GT(after.drawnLate, before.drawnLate);
    ASSERT_EQ(late.frameDepths.size(), eager.frameDepths.size());
    for (size_t k = 0; k < late.frameDepths.size(); ++k)
      EXPECT_EQ(differingBytes(late.frameDepths[k], eager.frameDepths[k]), 0u) << "frame " << k;
    EXPECT_EQ(differingBytes(late.texels, eager.texels), 0u) << "the depth texture";
    EXPECT_EQ(differingBytes(late.colour, eager.colour), 0u) << "the colour tested against the depth";
  }
}

// A frame whose depth nobody reads draws none of its depth-only draws: a
// clear drops what waits unseen, a read of the frame draws what it shows
// once, a read-back draws what waits on the texture, and a draw whose
// samples an occlusion query counts is drawn at once. A target drawn into
// without a clear or a read keeps only so many draws waiting.
TEST_F(D3DLayer, ADepthOnlyDrawWaitsForAReaderAndAClearDropsItUnseen) {
  TestD3DDevice t(64, 64, false);
  // With a depth target made here, the test knows every draw and clear that touches it.
  DepthOnlyTarget d(t, 64, 64);
  t.bindPassThrough();
  d.bind(t);
  t.setDepth(true, D3D11_COMPARISON_GREATER_EQUAL);
  ID3D11DeviceContext* c = t.context();
  c->ClearDepthStencilView(d.view.get(), D3D11_CLEAR_DEPTH | D3D11_CLEAR_STENCIL, 0.0f, 0);
  const ShimD3DDepthDrawCounts start = ShimD3D_DepthDrawCounts();
  // Both counters are taken relative to the start, after the first clear, so the numbers below are
  // exactly this test's draws.
  auto deferred = [&] { return ShimD3D_DepthDrawCounts().deferred - start.deferred; };
  auto drawnLate = [&] { return ShimD3D_DepthDrawCounts().drawnLate - start.drawnLate; };

  t.draw(TestD3DDevice::quad(-1, -1, 0, 0, 0.25f, 255, 255, 255));  // lower left
  ASSERT_EQ(t.swapChain()->Present(0, 0), S_OK);
  c->ClearDepthStencilView(d.view.get(), D3D11_CLEAR_DEPTH, 0.0f, 0);
  t.draw(TestD3DDevice::quad(0, 0, 1, 1, 0.75f, 255, 255, 255));  // upper right
  ASSERT_EQ(t.swapChain()->Present(0, 0), S_OK);
  // One draw in each frame. Presenting does not count as reading, and the clear between them has
  // dropped the first draw from the texture.
  EXPECT_EQ(deferred(), 2u);
  EXPECT_EQ(drawnLate(), 0u) << "two frames presented, neither read";

  ShimD3DFrame f;
  // Asking for the frame is the read that makes its depth picture.
  ASSERT_TRUE(ShimD3D_LastFrame(&f));
  ASSERT_EQ(f.depth.size(), size_t(64) * 64 * 4);
  EXPECT_EQ(drawnLate(), 1u) << "the last frame's draw; the cleared one is never drawn";
  // Column 48, row 16 is in the upper right quarter, drawn at 0.75. A step of the 24-bit depth is
  // about 6e-8, well inside the tolerance.
  EXPECT_NEAR(depthAt(f.depth, 64, 48, 16), 0.75f, 1e-6f);
  // The lower left was drawn only in the frame before, so after the clear it has to be exactly
  // zero.
  EXPECT_EQ(depthAt(f.depth, 64, 16, 48), 0.0f);
  ASSERT_EQ(f.draws.size(), 1u);
  EXPECT_TRUE(f.draws[0].rasterised);
  EXPECT_EQ(f.draws[0].pixelsWritten, 0u) << "no colour written, as drawn at once";
  ASSERT_TRUE(ShimD3D_LastFrame(&f));
  EXPECT_EQ(drawnLate(), 1u) << "a frame read again keeps its drawn picture";
  std::vector<uint8_t> texels;
  ASSERT_TRUE(ShimD3D_ReadTexels(d.texture.get(), 0, &texels));
  // The frame's picture and the texture are separate images, so the same draw is carried out once
  // for each: one for the frame, one more now.
  EXPECT_EQ(drawnLate(), 2u) << "the texture's own texels";
  EXPECT_NEAR(depthAt(texels, 64, 48, 16), 0.75f, 1e-6f);

  D3DRef<ID3D11Query> occlusion;
  const D3D11_QUERY_DESC o{D3D11_QUERY_OCCLUSION, 0};
  ASSERT_EQ(t.device()->CreateQuery(&o, occlusion.put()), S_OK);
  c->Begin(occlusion.get());
  // Samples can only be counted by drawing, so neither counter may treat this draw as waiting.
  t.draw(TestD3DDevice::quad(-1, -1, 0, 0, 0.5f, 255, 255, 255));
  c->End(occlusion.get());
  EXPECT_EQ(deferred(), 2u) << "counted samples are drawn at once";
  uint64_t samples = 0;
  // Asks until the answer is ready, but at most eight times, so a query that never becomes ready
  // ends in a failed check and not in an endless loop.
  for (int32_t i = 0; i < 8 && c->GetData(occlusion.get(), &samples, sizeof(samples), 0) == S_FALSE; ++i) {
  }
  // The lower left quarter holds depth 0 after the clear, so all of its 32 x 32 samples pass at
  // 0.5.
  EXPECT_EQ(samples, 32u * 32u);

  // Depths rise from 0.01 to 0.40. The first 32 draws wait; the next finds no room, so those 32
  // are drawn, and it is itself drawn at once; the last 7 wait again. That makes 32 + 7 = 39
  // deferred and 32 drawn late.
  for (int32_t i = 0; i < 40; ++i) t.draw(TestD3DDevice::quad(-1, -1, 1, 1, 0.01f * float(i + 1), 255, 255, 255));
  EXPECT_EQ(deferred(), 2u + 39u) << "one draw found the target's waiting draws full";
  EXPECT_EQ(drawnLate(), 2u + 32u) << "and drew them first";
  ASSERT_TRUE(ShimD3D_ReadTexels(d.texture.get(), 0, &texels));
  // Reading the texels draws the last 7 in order. Pixel 5, 5 lies in the upper left, which no
  // earlier quad touched, so the highest depth of these 40 draws is what remains.
  EXPECT_NEAR(depthAt(texels, 64, 5, 5), 0.40f, 1e-6f);
}

TEST_F(D3DLayer, ADrawWithoutAVertexShaderIsDroppedAndSaysWhy) {
  TestD3DDevice t;
  const float black[4] = {0, 0, 0, 1};
  t.context()->ClearRenderTargetView(t.target(), black);
  t.bindPassThrough();
  // Everything but the vertex shader is in place, so the reason given can only be the missing
  // shader.
  t.context()->VSSetShader(nullptr, nullptr, 0);
  t.draw(TestD3DDevice::quad(-1, -1, 1, 1, 0.5f, 255, 255, 255));
  EXPECT_TRUE(reasonHas("no vertex shader")) << ShimD3D_LastError();
  ASSERT_EQ(t.swapChain()->Present(0, 0), S_OK);
  ShimD3DFrame f;
  ASSERT_TRUE(ShimD3D_LastFrame(&f));
  // A dropped draw still has its record, marked as dropped, so a test that counts draws sees that
  // it was asked for.
  ASSERT_EQ(f.draws.size(), 1u);
  EXPECT_TRUE(f.draws[0].dropped);
  EXPECT_EQ(f.color[0], 0) << "nothing was drawn";
}

// ---- video memory, faults ----

TEST_F(D3DLayer, VideoMemoryRunsOutAtTheMachinesSize) {
  const ShimD3DOutputInfo output{"\\\\.\\DISPLAY1", {0, 0, 1280, 720}, true, 1, nullptr, 0};
  // The memory of this machine is 1 << 20 bytes, 1 MiB, which two buffers of 512 KiB would fill
  // exactly.
  const ShimD3DAdapterInfo small{"Small", 0x1234, 1, 1 << 20, 0, 0, D3D_FEATURE_LEVEL_11_0, 4, &output, 1};
  const ShimD3DMachine machine{&small, 1, false};
  // Set before the device is made, because the device takes its adapter from the machine.
  ShimD3D_SetMachine(&machine);
  TestD3DDevice t(16, 16, false);  // a back buffer of 1024 bytes
  const D3D11_BUFFER_DESC half{512 * 1024, D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, 0, 0, 0};
  D3DRef<ID3D11Buffer> a, b;
  ASSERT_EQ(t.device()->CreateBuffer(&half, nullptr, a.put()), S_OK);
  // The 1024 bytes of the back buffer are what tips the balance: 1024 + 2 x 524288 is 1024 more
  // than the machine has.
  EXPECT_EQ(t.device()->CreateBuffer(&half, nullptr, b.put()), E_OUTOFMEMORY);
  EXPECT_TRUE(reasonHas("video memory")) << ShimD3D_LastError();
  // Giving up the first buffer frees its half, so the request refused a moment ago now fits.
  a.reset();
  EXPECT_EQ(t.device()->CreateBuffer(&half, nullptr, b.put()), S_OK) << "released memory is available again";
}

TEST_F(D3DLayer, ARemovedDeviceFailsPresentAndCreation) {
  TestD3DDevice t(8, 8, false);
  ASSERT_EQ(t.swapChain()->Present(0, 0), S_OK);
  // The removal takes effect at the next present and not at once; the present before it has shown
  // that the chain works.
  ShimD3D_RemoveDeviceAtNextPresent(DXGI_ERROR_DEVICE_HUNG);
  EXPECT_EQ(t.swapChain()->Present(0, 0), DXGI_ERROR_DEVICE_REMOVED);
  // The present answers with the general code for a removed device, and the cause that was asked
  // for is found only through this call.
  EXPECT_EQ(t.device()->GetDeviceRemovedReason(), DXGI_ERROR_DEVICE_HUNG);
  EXPECT_EQ(t.swapChain()->Present(0, 0), DXGI_ERROR_DEVICE_REMOVED) << "it stays removed";
  const D3D11_BUFFER_DESC d{64, D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, 0, 0, 0};
  D3DRef<ID3D11Buffer> b;
  EXPECT_EQ(t.device()->CreateBuffer(&d, nullptr, b.put()), DXGI_ERROR_DEVICE_REMOVED);
  // The arguments are checked before the device's condition, so a sync interval past 4 is an
  // invalid call even on a removed device.
  EXPECT_EQ(t.swapChain()->Present(5, 0), DXGI_ERROR_INVALID_CALL) << "a sync interval past 4";
}

TEST_F(D3DLayer, AnInjectedFailureFailsTheNamedCallOnce) {
  TestD3DDevice t(8, 8, false);
  // The 1 is the number of buffer creations let through first: the next succeeds, the one after
  // fails, and the third is normal again. It is set after the device was made, so buffers the
  // helper creates for itself are not counted.
  ShimD3D_FailCall(SHIM_D3D_CALL_CREATE_BUFFER, 1, E_OUTOFMEMORY);
  const D3D11_BUFFER_DESC d{64, D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, 0, 0, 0};
  D3DRef<ID3D11Buffer> a, b, c;
  EXPECT_EQ(t.device()->CreateBuffer(&d, nullptr, a.put()), S_OK);
  EXPECT_EQ(t.device()->CreateBuffer(&d, nullptr, b.put()), E_OUTOFMEMORY);
  EXPECT_EQ(t.device()->CreateBuffer(&d, nullptr, c.put()), S_OK);
}

// ---- the machine ----

TEST_F(D3DLayer, AdaptersOutputsAndModesComeFromTheMachine) {
  // Three modes of which two share a format, so a query by format must answer two and not three.
  const DXGI_MODE_DESC modes[] = {
      {1024, 768, {60, 1}, DXGI_FORMAT_R8G8B8A8_UNORM, DXGI_MODE_SCANLINE_ORDER_PROGRESSIVE, DXGI_MODE_SCALING_UNSPECIFIED},
      {1920, 1080, {60, 1}, DXGI_FORMAT_R8G8B8A8_UNORM, DXGI_MODE_SCANLINE_ORDER_PROGRESSIVE,
       DXGI_MODE_SCALING_UNSPECIFIED},
      {1920, 1080, {60, 1}, DXGI_FORMAT_B8G8R8A8_UNORM, DXGI_MODE_SCANLINE_ORDER_PROGRESSIVE,
       DXGI_MODE_SCALING_UNSPECIFIED},
  };
  // Two screens side by side. The first lists all the modes, the second only the first of them.
  const ShimD3DOutputInfo outputs[] = {{"\\\\.\\DISPLAY1", {0, 0, 1920, 1080}, true, 7, modes, 3},
                                       {"\\\\.\\DISPLAY2", {1920, 0, 2720, 600}, true, 8, modes, 1}};
  // The second adapter has no output and a lower feature level, for the refusals below.
  const ShimD3DAdapterInfo adapters[] = {
      {"First", 0x10DE, 1, 4ull << 30, 0, 0, D3D_FEATURE_LEVEL_11_0, 8, outputs, 2},
      {"Old", 0x1002, 2, 1ull << 30, 0, 0, D3D_FEATURE_LEVEL_10_1, 4, nullptr, 0},
  };
  ShimD3DMachine machine{adapters, 2, false};
  ShimD3D_SetMachine(&machine);
  {
    D3DRef<IDXGIFactory> factory;
    ASSERT_EQ(CreateDXGIFactory(IID_IDXGIFactory, reinterpret_cast<void**>(factory.put())), S_OK);
    D3DRef<IDXGIAdapter> a0, a1, a2;
    ASSERT_EQ(factory->EnumAdapters(0, a0.put()), S_OK);
    ASSERT_EQ(factory->EnumAdapters(1, a1.put()), S_OK);
    // Callers walk the list until this code, so an index just past the end has to give it rather
    // than an empty success.
    EXPECT_EQ(factory->EnumAdapters(2, a2.put()), DXGI_ERROR_NOT_FOUND);
    DXGI_ADAPTER_DESC desc;
    ASSERT_EQ(a0->GetDesc(&desc), S_OK);
    EXPECT_EQ(desc.VendorId, 0x10DEu);
    EXPECT_EQ(desc.DedicatedVideoMemory, size_t(4) << 30);
    EXPECT_EQ(desc.Description[0], u'F');
    D3DRef<IDXGIOutput> o0, o2;
    ASSERT_EQ(a0->EnumOutputs(0, o0.put()), S_OK);
    EXPECT_EQ(a0->EnumOutputs(2, o2.put()), DXGI_ERROR_NOT_FOUND);
    uint32_t count = 0;
    // With no array the call only counts. The usual pattern is to ask for the count, make room,
    // and ask again.
    ASSERT_EQ(o0->GetDisplayModeList(DXGI_FORMAT_R8G8B8A8_UNORM, 0, &count, nullptr), S_OK);
    EXPECT_EQ(count, 2u) << "modes of format 28 only";
    DXGI_MODE_DESC got[2];
    // Room for one mode where two exist: the answer is "more data" and not a silently shortened
    // list.
    count = 1;
    EXPECT_EQ(o0->GetDisplayModeList(DXGI_FORMAT_R8G8B8A8_UNORM, 0, &count, got), DXGI_ERROR_MORE_DATA);
    // Feature level 11.0 on the old adapter is refused; the first answers
    // its level without making a device.
    const D3D_FEATURE_LEVEL level = D3D_FEATURE_LEVEL_11_0;
    D3D_FEATURE_LEVEL reached{};
    EXPECT_EQ(D3D11CreateDevice(a1.get(), D3D_DRIVER_TYPE_UNKNOWN, nullptr, 0, &level, 1, D3D11_SDK_VERSION, nullptr,
                                &reached, nullptr),
              E_INVALIDARG);
    // With neither a device nor a context to fill in, a successful check answers S_FALSE, which
    // still counts as success; the level reached is written all the same.
    EXPECT_EQ(D3D11CreateDevice(a0.get(), D3D_DRIVER_TYPE_UNKNOWN, nullptr, 0x80, &level, 1, D3D11_SDK_VERSION,
                                nullptr, &reached, nullptr),
              S_FALSE);
    EXPECT_EQ(reached, D3D_FEATURE_LEVEL_11_0);
    EXPECT_EQ(D3D11CreateDevice(a0.get(), D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, &level, 1, D3D11_SDK_VERSION, nullptr,
                                &reached, nullptr),
              E_INVALIDARG)
        << "an adapter needs the unknown driver type";
  }
  // The factory and adapters above were released with their block, so what follows looks at the
  // changed machine through new ones.
  machine.remoteSession = true;
  ShimD3D_SetMachine(&machine);
  D3DRef<IDXGIFactory> factory;
  ASSERT_EQ(CreateDXGIFactory(IID_IDXGIFactory, reinterpret_cast<void**>(factory.put())), S_OK);
  D3DRef<IDXGIAdapter> a0;
  D3DRef<IDXGIOutput> o0;
  ASSERT_EQ(factory->EnumAdapters(0, a0.put()), S_OK);
  ASSERT_EQ(a0->EnumOutputs(0, o0.put()), S_OK);
  uint32_t count = 0;
  // Adapters and outputs are still listed in a remote session; it is the mode list that is not
  // available.
  EXPECT_EQ(o0->GetDisplayModeList(DXGI_FORMAT_R8G8B8A8_UNORM, 0, &count, nullptr), DXGI_ERROR_NOT_CURRENTLY_AVAILABLE);
}

TEST_F(D3DLayer, MultisampleQualityFollowsTheAdapter) {
  TestD3DDevice t(8, 8, false);
  // Started at a value that no answer below has, so an output left unwritten would be noticed.
  uint32_t levels = 9;
  EXPECT_EQ(t.device()->CheckMultisampleQualityLevels(DXGI_FORMAT_R8G8B8A8_UNORM, 4, &levels), S_OK);
  EXPECT_EQ(levels, 1u);
  EXPECT_EQ(t.device()->CheckMultisampleQualityLevels(DXGI_FORMAT_R8G8B8A8_UNORM, 16, &levels), S_OK);
  // An unsupported count is not an error: the call succeeds and the level count of zero says no.
  EXPECT_EQ(levels, 0u) << "past the adapter's 8 samples";
  EXPECT_EQ(t.device()->CheckMultisampleQualityLevels(DXGI_FORMAT_BC1_UNORM, 4, &levels), S_OK);
  // Compressed formats cannot be multisampled, whatever the adapter allows for others.
  EXPECT_EQ(levels, 0u);
}

// ---- frames and command lists ----

TEST_F(D3DLayer, PresentClosesAFrameRecordWithItsDrawsAndTheirState) {
  TestD3DDevice t;
  t.bindPassThrough();
  t.setDepth(false);
  t.context()->SetMarker("pass one");
  t.draw(TestD3DDevice::quad(-1, -1, 1, 1, 0.5f, 10, 20, 30));
  const uint64_t before = ShimD3D_PresentedFrameCount();
  ASSERT_EQ(t.swapChain()->Present(1, 0), S_OK);
  EXPECT_EQ(ShimD3D_PresentedFrameCount(), before + 1);
  ShimD3DFrame f;
  ASSERT_TRUE(ShimD3D_LastFrame(&f));
  ASSERT_EQ(f.draws.size(), 1u);
  EXPECT_TRUE(f.draws[0].rasterised);
  // The quad covers the whole 64 x 64 target with the depth test off, so each of the 4096 pixels
  // is written once.
  EXPECT_EQ(f.draws[0].pixelsWritten, 64u * 64u);
  ASSERT_EQ(f.markers.size(), 1u);
  EXPECT_EQ(f.markers[0], "pass one");
  ShimD3DPipelineState s;
  // Works the state at a draw out from the frame, so it can be asked for after the present, when
  // the context may have moved on.
  ASSERT_TRUE(ShimD3D_DrawState(f, 0, &s));
  EXPECT_EQ(s.renderTargets[0], ShimD3D_ObjectId(t.target()));
  EXPECT_EQ(s.depthStencilView, ShimD3D_ObjectId(t.depth()));
  EXPECT_NE(s.stages[SHIM_D3D_STAGE_VS].shader, 0u);
  EXPECT_EQ(s.topology, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
  EXPECT_EQ(s.viewportCount, 1u);
  EXPECT_EQ(s.viewports[0].Width, 64.0f);
  ASSERT_EQ(f.colorWidth, 64u);
  // The picture's bytes run red, green, blue, alpha from the top left pixel: 10 and 20 are the
  // quad's red and green.
  EXPECT_EQ(f.color[0], 10);
  EXPECT_EQ(f.color[1], 20);
  // The frame's pictures.
  const auto dir = std::filesystem::temp_directory_path() / "q7_d3d_layer_test";
  std::filesystem::create_directories(dir);
  // The path is a stem; the layer adds the endings for the colour and the depth picture.
  EXPECT_TRUE(ShimD3D_WriteFramePngs(f, (dir / "frame").c_str()));
  // A bare size check: it tells a real picture from an empty or broken-off file without decoding
  // it.
  EXPECT_GT(std::filesystem::file_size(dir / "frame.png"), 50u);
  EXPECT_TRUE(std::filesystem::exists(dir / "frame_depth.png"));
  std::filesystem::remove_all(dir);
}

// With the call log off a draw still runs (its pixels, the state it set)
// but the frame records neither calls nor draws; back on, both return.
// A wide call (floats) recorded next to packed ones keeps its values,
// negative zero too.
TEST_F(D3DLayer, WithTheCallLogOffDrawsRunUnrecordedAndBackOnTheyAreRecorded) {
  // Turns the log back on however the test is left. Assertions return early, and the switch
  // belongs to the whole layer, so later tests would otherwise find their frames empty.
  struct LogOnAgain {
    ~LogOnAgain() { ShimD3D_SetCallLog(true); }
  } restore;
  TestD3DDevice t;
  EXPECT_TRUE(ShimD3D_CallLogOn());
  // Closes the frame that holds the device's set-up, so that the next one would be empty but for
  // what follows.
  ASSERT_EQ(t.swapChain()->Present(1, 0), S_OK);  // the set-up's calls go with this frame
  ShimD3D_SetCallLog(false);
  EXPECT_FALSE(ShimD3D_CallLogOn());
  t.bindPassThrough();
  t.setDepth(false);
  t.context()->SetMarker("unlogged");
  t.draw(TestD3DDevice::quad(-1, -1, 1, 1, 0.5f, 40, 50, 60));
  ASSERT_EQ(t.swapChain()->Present(1, 0), S_OK);
  ShimD3DFrame f;
  ASSERT_TRUE(ShimD3D_LastFrame(&f));
  // Calls, draws and markers are separate lists, so each is checked to have stayed empty.
  EXPECT_TRUE(f.calls.empty());
  EXPECT_TRUE(f.draws.empty());
  EXPECT_TRUE(f.markers.empty());
  ASSERT_EQ(f.colorWidth, 64u);
  EXPECT_EQ(f.color[0], 40) << "the unrecorded draw was rasterised";
  EXPECT_EQ(f.color[2], 60);

  ShimD3D_SetCallLog(true);
  // A short form that keeps only nonzero numbers would find -0.0 equal to 0 and drop it. The 0.25
  // and the mask make sure that the rest of the call survives beside it.
  const float blend[4] = {-0.0f, 0.25f, 0, 1};
  t.context()->OMSetBlendState(nullptr, blend, 0xFFFFFFFF);
  t.draw(TestD3DDevice::quad(-1, -1, 1, 1, 0.5f, 1, 2, 3));
  ASSERT_EQ(t.swapChain()->Present(1, 0), S_OK);
  ASSERT_TRUE(ShimD3D_LastFrame(&f));
  ASSERT_EQ(f.draws.size(), 1u);
  EXPECT_TRUE(f.draws[0].rasterised);
  ShimD3DPipelineState s;
  ASSERT_TRUE(ShimD3D_DrawState(f, 0, &s));
  // The vertex shader was bound while nothing was logged, so it can only have come from the state
  // the frame started with.
  EXPECT_NE(s.stages[SHIM_D3D_STAGE_VS].shader, 0u) << "state set while unlogged is the next frame's start";
  const auto wide = std::find_if(f.calls.begin(), f.calls.end(), [](const ShimD3DCallRecord& r) {
    return r.op == SHIM_D3D_OP_SET_BLEND_STATE;
  });
  ASSERT_NE(wide, f.calls.end());
  // Compared by its sign bit, because an ordinary comparison takes -0.0 and 0 as equal.
  EXPECT_TRUE(std::signbit(wide->f[0])) << "negative zero is not packed away";
  EXPECT_EQ(wide->f[1], 0.25f);
  EXPECT_EQ(wide->a, 0xFFFFFFFFu);
}

// What the frame-picture folder of the environment turns on: the layer
// writes every Nth presented frame by its number, and no other.
TEST_F(D3DLayer, TheLayerWritesThePicturesOfEveryNthPresentedFrame) {
  const auto dir = std::filesystem::temp_directory_path() / "q7_d3d_layer_pictures";
  // Clears away what a broken-off earlier run may have left, since the folder's whole content is
  // compared below.
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  ShimD3D_SetFramePngOutput(dir.c_str(), 3);
  TestD3DDevice t;
  t.bindPassThrough();
  t.setDepth(false);
  // Frames are numbered by the count of presented frames, which runs on from test to test, so the
  // expected names are worked out from its present value.
  const uint64_t first = ShimD3D_PresentedFrameCount();
  for (int i = 0; i < 7; ++i) {
    t.draw(TestD3DDevice::quad(-1, -1, 1, 1, 0.5f, 10, 20, 30));
    ASSERT_EQ(t.swapChain()->Present(0, 0), S_OK);
  }
  // Turns the output off before the folder is looked at and removed, so later presents write
  // nothing there.
  ShimD3D_SetFramePngOutput("", 0);
  std::vector<std::string> expected, written;
  // Of seven numbers in a row two or three are divisible by 3. Starting at 4, frames 6 and 9 are
  // written; starting at 3, frames 3, 6 and 9 are. Each gives a colour and a depth picture.
  for (uint64_t n = first; n < first + 7; ++n) {
    if (n % 3) continue;
    char name[32];
    std::snprintf(name, sizeof(name), "frame_%06llu", static_cast<unsigned long long>(n));
    expected.push_back(std::string(name) + ".png");
    expected.push_back(std::string(name) + "_depth.png");
  }
  for (const auto& e : std::filesystem::directory_iterator(dir)) written.push_back(e.path().filename().string());
  // A directory is listed in no fixed order, so both lists are sorted before they are compared.
  std::sort(expected.begin(), expected.end());
  std::sort(written.begin(), written.end());
  EXPECT_EQ(written, expected);
  for (const std::string& name : written) EXPECT_GT(std::filesystem::file_size(dir / name), 50u) << name;
  std::filesystem::remove_all(dir);
}

TEST_F(D3DLayer, ADeferredContextsListRunsOnTheImmediateContext) {
  TestD3DDevice t;
  D3DRef<ID3D11DeviceContext> deferred;
  ASSERT_EQ(t.device()->CreateDeferredContext(0, deferred.put()), S_OK);
  ID3D11DeviceContext* immediate = t.context();
  const float green[4] = {0, 1, 0, 1};
  // Recorded only: the target must keep its colour until a list holding this call is executed.
  deferred->ClearRenderTargetView(t.target(), green);
  D3D11_MAPPED_SUBRESOURCE m;
  D3DRef<ID3D11Buffer> b;
  const D3D11_BUFFER_DESC d{16, D3D11_USAGE_DYNAMIC, D3D11_BIND_VERTEX_BUFFER, D3D11_CPU_ACCESS_WRITE, 0, 0};
  ASSERT_EQ(t.device()->CreateBuffer(&d, nullptr, b.put()), S_OK);
  // A deferred context cannot know what an earlier frame left in the buffer, so its first map of a
  // resource has to discard.
  EXPECT_EQ(deferred->Map(b.get(), 0, D3D11_MAP_WRITE_NO_OVERWRITE, 0, &m),
            D3D11_ERROR_DEFERRED_CONTEXT_MAP_WITHOUT_INITIAL_DISCARD);
  EXPECT_EQ(deferred->Map(b.get(), 0, D3D11_MAP_READ, 0, &m), E_INVALIDARG);
  D3DRef<ID3D11CommandList> list;
  ASSERT_EQ(deferred->FinishCommandList(0, list.put()), S_OK);
  // The immediate context runs its calls at once and has nothing to finish, so this is refused.
  EXPECT_EQ(immediate->FinishCommandList(0, list.put()), DXGI_ERROR_INVALID_CALL);
  std::vector<uint8_t> px = t.readBackBuffer();
  EXPECT_NE(t.pixel(px, 1, 1), TestRgba(0, 255, 0)) << "nothing ran yet";
  // Finishing has emptied the recording, so this second list holds no calls, and the first one,
  // with its clear, is let go without ever having run.
  ASSERT_EQ(deferred->FinishCommandList(0, list.put()), S_OK);  // an empty one replaces it
  deferred->ClearRenderTargetView(t.target(), green);
  ASSERT_EQ(deferred->FinishCommandList(0, list.put()), S_OK);
  // The zero says not to bring the context's earlier state back afterwards; only the clear's
  // effect on the target is looked at here.
  immediate->ExecuteCommandList(list.get(), 0);
  px = t.readBackBuffer();
  EXPECT_EQ(t.pixel(px, 1, 1), TestRgba(0, 255, 0));
}

// The internal references an object has now (bindings, views, lists).
uint32_t internalRefsOf(const IUnknown* object) {
  const uint32_t id = ShimD3D_ObjectId(object);
  for (const ShimD3DLiveObject& o : ShimD3D_LiveObjects())
    if (o.id == id) return o.internalRefs;
  return 0;
}

// A list keeps its slot calls in a shorter form than its other calls, and
// a deferred context takes another list's calls into its own: every kind
// of call, run from a list (recorded again on a deferred context, and on
// storage a list let go before), gives the frame the calls the immediate
// context records when it makes them itself, draws the same texels, leaves
// the resources the same and holds its objects until it is let go.
TEST_F(D3DLayer, AListOfEveryKindOfCallRunsAsTheCallsMadeDirectly) {
  TestD3DDevice t;
  ID3D11Device* dev = t.device();
  ID3D11DeviceContext* immediate = t.context();
  D3DRef<ID3D11VertexShader> vs;
  D3DRef<ID3D11PixelShader> ps;
  D3DRef<ID3D11ComputeShader> cs;
  // Made-up bytes: a compute shader is recorded and bound but never run, so its content only has
  // to be there.
  const uint8_t csCode[] = {9, 8, 7, 6};
  ASSERT_EQ(dev->CreateVertexShader(SHIM_D3D_VS_PASSTHROUGH, sizeof(SHIM_D3D_VS_PASSTHROUGH), nullptr, vs.put()), S_OK);
  ASSERT_EQ(dev->CreatePixelShader(SHIM_D3D_PS_TEXTURE, sizeof(SHIM_D3D_PS_TEXTURE), nullptr, ps.put()), S_OK);
  ASSERT_EQ(dev->CreateComputeShader(csCode, sizeof(csCode), nullptr, cs.put()), S_OK);
  const D3D11_INPUT_ELEMENT_DESC elements[] = {
      {"POSITION", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
      {"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 16, D3D11_INPUT_PER_VERTEX_DATA, 0},
      {"COLOR", 0, DXGI_FORMAT_R8G8B8A8_UNORM, 0, 24, D3D11_INPUT_PER_VERTEX_DATA, 0},
  };
  D3DRef<ID3D11InputLayout> layout;
  ASSERT_EQ(dev->CreateInputLayout(elements, 3, SHIM_D3D_VS_PASSTHROUGH, sizeof(SHIM_D3D_VS_PASSTHROUGH), layout.put()),
            S_OK);
  // Default-usage buffers throughout, with contents only where a draw or a dispatch reads them.
  auto buffer = [&](uint32_t size, uint32_t bind, uint32_t misc, const void* data) {
    D3DRef<ID3D11Buffer> b;
    const D3D11_BUFFER_DESC d{size, D3D11_USAGE_DEFAULT, bind, 0, misc, 0};
    const D3D11_SUBRESOURCE_DATA init{data, 0, 0};
    EXPECT_EQ(dev->CreateBuffer(&d, data ? &init : nullptr, b.put()), S_OK) << ShimD3D_LastError();
    return b;
  };
  const std::vector<TestVertex> quad = TestD3DDevice::quad(-0.5f, -0.5f, 0.75f, 0.5f, 0.5f, 200, 100, 50, 128);
  const uint16_t indices[6] = {0, 1, 2, 3, 4, 5};
  const uint32_t args[5] = {6, 1, 0, 0, 0};  // the indirect draw's counts; a dispatch of 6 x 1 x 0
  D3DRef<ID3D11Buffer> vertices = buffer(uint32_t(quad.size() * sizeof(TestVertex)), D3D11_BIND_VERTEX_BUFFER, 0,
                                         quad.data());
  D3DRef<ID3D11Buffer> spare = buffer(64, D3D11_BIND_VERTEX_BUFFER, 0, nullptr);
  D3DRef<ID3D11Buffer> index = buffer(sizeof(indices), D3D11_BIND_INDEX_BUFFER, 0, indices);
  D3DRef<ID3D11Buffer> constants = buffer(64, D3D11_BIND_CONSTANT_BUFFER, 0, nullptr);
  D3DRef<ID3D11Buffer> indirect = buffer(sizeof(args), 0, D3D11_RESOURCE_MISC_DRAWINDIRECT_ARGS, args);
  D3DRef<ID3D11Buffer> mapped;
  const D3D11_BUFFER_DESC md{16, D3D11_USAGE_DYNAMIC, D3D11_BIND_VERTEX_BUFFER, D3D11_CPU_ACCESS_WRITE, 0, 0};
  ASSERT_EQ(dev->CreateBuffer(&md, nullptr, mapped.put()), S_OK);
  // Square textures. The extra arguments serve two of them: the chain with generated mips and the
  // one with four samples that is resolved later.
  auto texture = [&](uint32_t size, DXGI_FORMAT format, uint32_t bind, uint32_t mips = 1, uint32_t samples = 1,
                     uint32_t misc = 0) {
    D3DRef<ID3D11Texture2D> tex;
    const D3D11_TEXTURE2D_DESC d{size, size, mips, 1, format, {samples, 0}, D3D11_USAGE_DEFAULT, bind, 0, misc};
    EXPECT_EQ(dev->CreateTexture2D(&d, nullptr, tex.put()), S_OK) << ShimD3D_LastError();
    return tex;
  };
  D3DRef<ID3D11Texture2D> picture = texture(4, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_SHADER_RESOURCE);
  D3DRef<ID3D11Texture2D> copy = texture(4, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_SHADER_RESOURCE);
  D3DRef<ID3D11Texture2D> second = texture(64, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_RENDER_TARGET);
  D3DRef<ID3D11Texture2D> samples = texture(4, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_RENDER_TARGET, 1, 4);
  D3DRef<ID3D11Texture2D> resolved = texture(4, DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_SHADER_RESOURCE);
  D3DRef<ID3D11Texture2D> mipped = texture(8, DXGI_FORMAT_R8G8B8A8_UNORM,
                                           D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET, 4, 1,
                                           D3D11_RESOURCE_MISC_GENERATE_MIPS);
  D3DRef<ID3D11Texture2D> written = texture(8, DXGI_FORMAT_R32_FLOAT, D3D11_BIND_UNORDERED_ACCESS);
  std::vector<uint8_t> texels(4 * 4 * 4), mipTexels(8 * 8 * 4);
  // Patterns that change from byte to byte, so a copy shifted by a texel or a row gives different
  // bytes. The two patterns differ from each other too.
  for (size_t i = 0; i < texels.size(); ++i) texels[i] = uint8_t(i * 37 + 11);
  for (size_t i = 0; i < mipTexels.size(); ++i) mipTexels[i] = uint8_t(i * 13 + 5);
  ASSERT_TRUE(ShimD3D_WriteTexels(picture.get(), 0, texels));
  // Only the top level is written here; the smaller ones get their content from the mip generation
  // among the calls.
  ASSERT_TRUE(ShimD3D_WriteTexels(mipped.get(), 0, mipTexels));
  D3DRef<ID3D11ShaderResourceView> pictureView, mipView;
  D3DRef<ID3D11RenderTargetView> secondView, samplesView;
  D3DRef<ID3D11UnorderedAccessView> writtenView;
  ASSERT_EQ(dev->CreateShaderResourceView(picture.get(), nullptr, pictureView.put()), S_OK);
  ASSERT_EQ(dev->CreateShaderResourceView(mipped.get(), nullptr, mipView.put()), S_OK);
  ASSERT_EQ(dev->CreateRenderTargetView(second.get(), nullptr, secondView.put()), S_OK);
  ASSERT_EQ(dev->CreateRenderTargetView(samples.get(), nullptr, samplesView.put()), S_OK);
  ASSERT_EQ(dev->CreateUnorderedAccessView(written.get(), nullptr, writtenView.put()), S_OK) << ShimD3D_LastError();
  D3D11_SAMPLER_DESC sd{};
  sd.Filter = D3D11_FILTER_MIN_MAG_MIP_POINT;
  sd.AddressU = sd.AddressV = sd.AddressW = D3D11_TEXTURE_ADDRESS_CLAMP;
  sd.MaxLOD = 1000.0f;
  D3DRef<ID3D11SamplerState> sampler;
  ASSERT_EQ(dev->CreateSamplerState(&sd, sampler.put()), S_OK);
  const D3D11_RASTERIZER_DESC rd{D3D11_FILL_SOLID, D3D11_CULL_NONE, 0, 0, 0.0f, 0.0f, 1, 1, 0, 0};
  D3DRef<ID3D11RasterizerState> rasterizer;
  ASSERT_EQ(dev->CreateRasterizerState(&rd, rasterizer.put()), S_OK);
  // Source-alpha blending, so the quad's alpha of 128 matters and the colour left on the target
  // depends on the draws having run in order.
  D3D11_BLEND_DESC bd{};
  bd.RenderTarget[0] = {1, D3D11_BLEND_SRC_ALPHA, D3D11_BLEND_INV_SRC_ALPHA, D3D11_BLEND_OP_ADD, D3D11_BLEND_ONE,
                        D3D11_BLEND_ZERO, D3D11_BLEND_OP_ADD, 0xF};
  D3DRef<ID3D11BlendState> blend;
  ASSERT_EQ(dev->CreateBlendState(&bd, blend.put()), S_OK);
  D3D11_DEPTH_STENCIL_DESC dd{};
  dd.DepthEnable = 1;
  dd.DepthWriteMask = D3D11_DEPTH_WRITE_MASK_ALL;
  dd.DepthFunc = D3D11_COMPARISON_LESS;
  D3DRef<ID3D11DepthStencilState> depthState;
  ASSERT_EQ(dev->CreateDepthStencilState(&dd, depthState.put()), S_OK);
  const D3D11_QUERY_DESC qd{D3D11_QUERY_OCCLUSION, 0};
  D3DRef<ID3D11Query> query;
  ASSERT_EQ(dev->CreateQuery(&qd, query.put()), S_OK);

  // Every kind of call, each resource written whole before it is read, so
  // that every run leaves the same texels.
  auto everyKind = [&](ID3D11DeviceContext* c) {
    const float grey[4] = {0.25f, 0.5f, 0.75f, 1.0f}, navy[4] = {0, 0, 0.5f, 1};
    c->ClearRenderTargetView(t.target(), grey);
    c->ClearRenderTargetView(secondView.get(), navy);
    c->ClearRenderTargetView(samplesView.get(), navy);
    c->ClearDepthStencilView(t.depth(), D3D11_CLEAR_DEPTH, 0.75f, 0);
    const uint32_t counts[4] = {1, 2, 3, 4};
    const float values[4] = {0.5f, 0, 0, 0};
    c->ClearUnorderedAccessViewUint(writtenView.get(), counts);
    c->ClearUnorderedAccessViewFloat(writtenView.get(), values);
    c->SetMarker("every kind");
    c->VSSetShader(vs.get(), nullptr, 0);
    c->PSSetShader(ps.get(), nullptr, 0);
    c->GSSetShader(nullptr, nullptr, 0);
    c->HSSetShader(nullptr, nullptr, 0);
    c->DSSetShader(nullptr, nullptr, 0);
    c->CSSetShader(cs.get(), nullptr, 0);
    // Starting at slot 3 with an empty second entry, so a short form must keep the first slot and
    // the gap as well as the buffers. The compute views and the vertex buffers below have such
    // gaps too.
    ID3D11Buffer* cb[2] = {constants.get(), nullptr};
    c->VSSetConstantBuffers(3, 2, cb);
    ID3D11ShaderResourceView* views[2] = {pictureView.get(), mipView.get()};
    c->PSSetShaderResources(0, 2, views);
    ID3D11SamplerState* samplers[1] = {sampler.get()};
    c->PSSetSamplers(0, 1, samplers);
    ID3D11UnorderedAccessView* uavs[2] = {nullptr, writtenView.get()};
    c->CSSetUnorderedAccessViews(0, 2, uavs, nullptr);
    c->IASetInputLayout(layout.get());
    ID3D11Buffer* vbs[3] = {vertices.get(), nullptr, spare.get()};
    // A stride and an offset go with each buffer, and the third pair differs from the first, so
    // pairs that were mixed up on the way would show.
    const uint32_t strides[3] = {sizeof(TestVertex), 0, 12}, offsets[3] = {0, 0, 4};
    c->IASetVertexBuffers(0, 3, vbs, strides, offsets);
    c->IASetIndexBuffer(index.get(), DXGI_FORMAT_R16_UINT, 0);
    c->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    c->RSSetState(rasterizer.get());
    const D3D11_VIEWPORT vp[2] = {{0, 0, 64, 64, 0, 1}, {8, 4, 16, 32, 0.25f, 0.5f}};
    c->RSSetViewports(2, vp);
    const D3D11_RECT sc[2] = {{0, 0, 48, 60}, {1, 2, 3, 4}};
    c->RSSetScissorRects(2, sc);
    ID3D11RenderTargetView* rts[2] = {t.target(), secondView.get()};
    c->OMSetRenderTargets(2, rts, t.depth());
    const float factor[4] = {0.5f, 0.25f, 0.125f, 1.0f};
    c->OMSetBlendState(blend.get(), factor, 0x0F0F0F0F);
    c->OMSetDepthStencilState(depthState.get(), 7);
    const uint8_t cbBytes[64] = {1, 2, 3};
    c->UpdateSubresource(constants.get(), 0, nullptr, cbBytes, 0, 0);
    const uint8_t part[8] = {8, 7, 6, 5, 4, 3, 2, 1};
    // For a buffer the box is a range of bytes: 4 up to 12, the 8 bytes supplied.
    const D3D11_BOX partBox{4, 0, 0, 12, 1, 1};
    c->UpdateSubresource(spare.get(), 0, &partBox, part, 0, 0);
    const uint32_t patch[4] = {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0xFFFFFFFFu};
    const D3D11_BOX patchBox{1, 1, 0, 3, 3, 1};
    // A square of 2 x 2 texels at column 1, row 1. The 8 is the distance between the patch's rows,
    // two texels of 4 bytes.
    c->UpdateSubresource(picture.get(), 0, &patchBox, patch, 8, 0);
    c->Begin(query.get());
    c->Draw(6, 0);
    // Starts at the fourth index, so the second triangle of the quad is drawn and a lost start
    // would draw the first.
    c->DrawIndexed(3, 3, 0);
    c->DrawInstanced(6, 2, 0, 1);
    c->DrawIndexedInstanced(6, 1, 0, 0, 0);
    c->DrawIndexedInstancedIndirect(indirect.get(), 0);
    c->End(query.get());
    c->Dispatch(2, 3, 4);
    c->DispatchIndirect(indirect.get(), 0);
    c->CopyResource(copy.get(), picture.get());
    const D3D11_BOX corner{0, 0, 0, 2, 2, 1};
    // Two by two texels land at column 1, row 2 of the copy, which still fits its 4 x 4.
    c->CopySubresourceRegion(copy.get(), 0, 1, 2, 0, picture.get(), 0, &corner);
    c->ResolveSubresource(resolved.get(), 0, samples.get(), 0, DXGI_FORMAT_R8G8B8A8_UNORM);
    c->GenerateMips(mipView.get());
    c->Flush();
    // Fewer targets than before and no depth: the second target's binding has to disappear, and
    // the next draw's state shows whether it did.
    ID3D11RenderTargetView* one[1] = {t.target()};
    c->OMSetRenderTargets(1, one, nullptr);
    c->RSSetViewports(1, vp);
    c->OMSetBlendState(nullptr, nullptr, 0xFFFFFFFFu);
    c->Draw(3, 0);  // its state: what the calls left
    c->ClearState();
    // A call after the clear, so the state left at the end is not the default one and a clear
    // moved to the wrong place would be seen.
    c->VSSetShader(vs.get(), nullptr, 0);
  };
  // The resources the calls write, along with the picture and the mapped buffer. Their contents
  // after a run are part of what is compared.
  ID3D11Resource* const kept[] = {copy.get(), second.get(), resolved.get(), mipped.get(), written.get(),
                                  constants.get(), spare.get(), picture.get(), mapped.get()};
  // Everything that can be observed of one run, taken out of the frame record so that the next run
  // cannot change it.
  struct Run {
    std::vector<ShimD3DCallRecord> calls;  // the list's, or those made directly
    std::vector<ShimD3DDrawRecord> draws;
    std::vector<ShimD3DPipelineState> drawStates;
    std::vector<std::string> markers;
    std::vector<uint8_t> color, depth;
    std::vector<std::vector<uint8_t>> texels;
  };
  // Closes the frame and picks out the calls that came from a list, or those that did not, by the
  // mark each record carries.
  auto finish = [&](bool fromList) {
    EXPECT_EQ(t.swapChain()->Present(0, 0), S_OK);
    ShimD3DFrame f;
    EXPECT_TRUE(ShimD3D_LastFrame(&f));
    Run run;
    for (const ShimD3DCallRecord& c : f.calls)
      if (c.deferred == fromList) run.calls.push_back(c);
    // The mark is the one difference that is wanted, so it is cleared before the records are
    // compared byte by byte.
    for (ShimD3DCallRecord& c : run.calls) c.deferred = 0;
    for (uint32_t i = 0; i < f.draws.size(); ++i) {
      ShimD3DDrawRecord d = f.draws[i];
      // A draw's place among the frame's calls is shifted when the execute call and a clear stand
      // before it, so it is left out of the comparison.
      d.call = 0;
      run.draws.push_back(d);
      EXPECT_TRUE(ShimD3D_DrawState(f, i, &run.drawStates.emplace_back()));
    }
    run.markers = f.markers;
    run.color = f.color;
    run.depth = f.depth;
    for (ID3D11Resource* r : kept) EXPECT_TRUE(ShimD3D_ReadTexels(r, 0, &run.texels.emplace_back()));
    if (fromList) {
      // Around the list's calls, the immediate context's own: the execute
      // and the clears before and after.
      EXPECT_EQ(f.calls.size(), run.calls.size() + 3);
      if (f.calls.size() >= 3) {
        EXPECT_EQ(f.calls[0].op, SHIM_D3D_OP_EXECUTE_COMMAND_LIST);
        EXPECT_EQ(f.calls[1].op, SHIM_D3D_OP_CLEAR_STATE);
        EXPECT_EQ(f.calls.back().op, SHIM_D3D_OP_CLEAR_STATE);
      }
    }
    return run;
  };
  // Records and states are compared as raw bytes, so fields that a call does not use, and the sign
  // of a zero, have to agree as well.
  auto expectSame = [](const Run& direct, const Run& listed) {
    ASSERT_EQ(listed.calls.size(), direct.calls.size());
    for (size_t i = 0; i < direct.calls.size(); ++i)
      EXPECT_EQ(std::memcmp(&listed.calls[i], &direct.calls[i], sizeof(ShimD3DCallRecord)), 0)
          << "call " << i << " (op " << direct.calls[i].op << ")";
    ASSERT_EQ(listed.draws.size(), direct.draws.size());
    for (size_t i = 0; i < direct.draws.size(); ++i) {
      const ShimD3DDrawRecord &l = listed.draws[i], &d = direct.draws[i];
      EXPECT_EQ(std::memcmp(&l, &d, sizeof(ShimD3DDrawRecord)), 0)
          << "draw " << i << ": kind " << int(l.kind) << "/" << int(d.kind) << " count " << l.count << "/" << d.count
          << " instances " << l.instances << "/" << d.instances << " dropped " << l.dropped << "/" << d.dropped
          << " rasterised " << l.rasterised << "/" << d.rasterised << " pixels " << l.pixelsWritten << "/"
          << d.pixelsWritten;
      EXPECT_EQ(std::memcmp(&listed.drawStates[i], &direct.drawStates[i], sizeof(ShimD3DPipelineState)), 0)
          << "the state of draw " << i;
    }
    EXPECT_EQ(listed.markers, direct.markers);
    EXPECT_TRUE(listed.color == direct.color) << "the back buffer";
    EXPECT_TRUE(listed.depth == direct.depth) << "the depth target";
    for (size_t i = 0; i < direct.texels.size(); ++i) EXPECT_TRUE(listed.texels[i] == direct.texels[i]) << "resource " << i;
  };
  // Asks every object in a fixed order, so two answers can be compared as whole lists.
  auto refsOf = [&] {
    std::vector<uint32_t> refs;
    for (const IUnknown* o : std::initializer_list<const IUnknown*>{
             vs.get(), ps.get(), cs.get(), layout.get(), vertices.get(), spare.get(), index.get(), constants.get(),
             indirect.get(), pictureView.get(), mipView.get(), secondView.get(), samplesView.get(),
             writtenView.get(), sampler.get(), rasterizer.get(), blend.get(), depthState.get(), query.get(),
             t.target(), t.depth(), picture.get(), copy.get(), resolved.get(), mipped.get(), mapped.get()})
      refs.push_back(internalRefsOf(o));
    return refs;
  };
  // A deferred context's map reaches the resource as an update when the
  // list runs: the same bytes, a different call.
  const uint8_t mapBytes[16] = {3, 1, 4, 1, 5, 9, 2, 6, 5, 3, 5, 8, 9, 7, 9, 3};
  // Kept apart from the common calls because it is recorded differently: as a map and an unmap
  // when made directly, as an update when it comes from a list.
  auto mapInto = [&](ID3D11DeviceContext* c) {
    D3D11_MAPPED_SUBRESOURCE m;
    ASSERT_EQ(c->Map(mapped.get(), 0, D3D11_MAP_WRITE_DISCARD, 0, &m), S_OK);
    std::memcpy(m.pData, mapBytes, sizeof(mapBytes));
    c->Unmap(mapped.get(), 0);
  };

  // Starts from a cleared state and a new frame, so neither earlier bindings nor the set-up's
  // calls enter the first run.
  immediate->ClearState();
  EXPECT_EQ(t.swapChain()->Present(0, 0), S_OK);
  const std::vector<uint32_t> refsBefore = refsOf();
  ShimD3D_ClearLastError();
  everyKind(immediate);
  // A refused call would be refused in each run alike, and the comparison would agree on nothing
  // having happened; the empty error text rules that out.
  EXPECT_STREQ(ShimD3D_LastError(), "") << "every call is one the layer takes";
  ShimD3DPipelineState directState;
  // Read before the clear that follows, because the deferred context's state is compared with it
  // at the same point of the recording.
  ShimD3D_GetContextState(immediate, &directState);
  immediate->ClearState();
  mapInto(immediate);
  Run direct = finish(false);
  ASSERT_GE(direct.calls.size(), 3u);
  // The map's and the last clear's calls are the immediate context's own.
  EXPECT_EQ(direct.calls.back().op, SHIM_D3D_OP_UNMAP);
  // Takes off the last three calls: the clear, the map and the unmap. What remains is exactly the
  // shared sequence.
  direct.calls.resize(direct.calls.size() - 3);
  ShimD3DPipelineState defaults;
  ShimD3D_GetContextState(nullptr, &defaults);

  D3DRef<ID3D11DeviceContext> deferred, relay;
  ASSERT_EQ(dev->CreateDeferredContext(0, deferred.put()), S_OK);
  ASSERT_EQ(dev->CreateDeferredContext(0, relay.put()), S_OK);
  // The second round records again after the first round's lists have been released, so memory
  // used a second time must not carry anything over.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(testing::Message() << "round " << round << (round ? ": storage a list let go" : ""));
    D3DRef<ID3D11CommandList> list, relayed;
    everyKind(deferred.get());
    ShimD3DPipelineState recordedState;
    ShimD3D_GetContextState(deferred.get(), &recordedState);
    EXPECT_EQ(std::memcmp(&recordedState, &directState, sizeof(directState)), 0) << "the deferred context's state";
    mapInto(deferred.get());
    ASSERT_EQ(deferred->FinishCommandList(0, list.put()), S_OK);
    // While the list exists it is a holder in its own right; if the counts had not changed, its
    // objects could be freed before it ran.
    EXPECT_NE(refsOf(), refsBefore) << "the list holds its objects";
    immediate->ExecuteCommandList(list.get(), 0);
    Run listed = finish(true);
    ShimD3DPipelineState after;
    ShimD3D_GetContextState(immediate, &after);
    // Executing without asking for the old state back leaves the context cleared, whatever the
    // list bound last.
    EXPECT_EQ(std::memcmp(&after, &defaults, sizeof(after)), 0);
    ASSERT_GE(listed.calls.size(), 1u);
    const ShimD3DCallRecord update = listed.calls.back();
    EXPECT_EQ(update.op, SHIM_D3D_OP_UPDATE_SUBRESOURCE);
    EXPECT_EQ(update.object, ShimD3D_ObjectId(mapped.get()));
    EXPECT_EQ(update.a, 1u);
    // The update stands where the direct run had its map and unmap, so it is checked by itself and
    // removed before the two are compared.
    listed.calls.pop_back();
    {
      SCOPED_TRACE("run from the list");
      expectSame(direct, listed);
    }
    // The same list taken into another deferred context's list, and that
    // one run.
    relay->ExecuteCommandList(list.get(), 0);
    // The first list is let go before the second is even finished, so the calls taken over must
    // bring their own holds on the objects.
    list.reset();
    ASSERT_EQ(relay->FinishCommandList(0, relayed.put()), S_OK);
    immediate->ExecuteCommandList(relayed.get(), 0);
    Run relayedRun = finish(true);
    ASSERT_GE(relayedRun.calls.size(), 1u);
    EXPECT_EQ(std::memcmp(&relayedRun.calls.back(), &update, sizeof(update)), 0);
    relayedRun.calls.pop_back();
    {
      SCOPED_TRACE("run from a list that took the list's calls");
      expectSame(direct, relayedRun);
    }
    relayed.reset();
    // The counts are compared only after a flush and a present, because the context settles the
    // holds of unbound objects late.
    immediate->Flush();
    EXPECT_EQ(t.swapChain()->Present(0, 0), S_OK);
    EXPECT_EQ(refsOf(), refsBefore) << "the lists let go of what they held";
  }
}

// ---- what the back end's tests script and read ----

TEST_F(D3DLayer, ScriptedQueriesAnswerNotReadyThenTheirScriptedSamples) {
  TestD3DDevice t;
  ID3D11DeviceContext* c = t.context();
  // How many "not ready" answers are scripted, and whether the sample count is scripted or left to
  // the rasteriser.
  struct Case {
    D3D11_QUERY kind;
    uint32_t notReady;
    bool scriptSamples;
    uint64_t samples;
  };
  for (const Case k : {Case{D3D11_QUERY_EVENT, 0, false, 0}, Case{D3D11_QUERY_EVENT, 3, false, 0},
                       Case{D3D11_QUERY_OCCLUSION, 2, true, 1234}, Case{D3D11_QUERY_OCCLUSION, 0, true, 0},
                       Case{D3D11_QUERY_OCCLUSION_PREDICATE, 1, true, 7}}) {
    // The script is set before the query is made and ended, so the whole life of the query falls
    // under it.
    ShimD3D_ScriptQueryAnswers(k.notReady, k.scriptSamples, k.samples);
    D3DRef<ID3D11Query> q;
    const D3D11_QUERY_DESC d{k.kind, 0};
    ASSERT_EQ(t.device()->CreateQuery(&d, q.put()), S_OK);
    // An event has no beginning, only an end; the two occlusion kinds need both.
    if (k.kind != D3D11_QUERY_EVENT) c->Begin(q.get());
    c->End(q.get());
    uint64_t result = 0;
    const uint32_t size = q->GetDataSize();
    // The first ask hands the work over; each scripted answer is one more.
    uint32_t notReady = 0;
    while (c->GetData(q.get(), &result, size, 0) == S_FALSE && notReady < 100) ++notReady;
    EXPECT_EQ(notReady, k.notReady + 1) << k.kind << " " << k.notReady;
    // Each kind answers differently: the count itself for occlusion, 1 for an event, and for the
    // predicate only whether any sample passed, so 7 becomes 1.
    const uint64_t wanted = k.kind == D3D11_QUERY_OCCLUSION ? k.samples : k.kind == D3D11_QUERY_EVENT ? 1 : k.samples > 0;
    // Only occlusion fills all 8 bytes; the others write a 4-byte truth value, so just the low
    // half is looked at.
    EXPECT_EQ(k.kind == D3D11_QUERY_OCCLUSION ? result : uint32_t(result), wanted) << k.kind;
  }
  // The script belongs to the whole layer, so it is put back to the plain behaviour for the tests
  // that follow.
  ShimD3D_ScriptQueryAnswers(0, false, 0);
}

TEST_F(D3DLayer, ScriptedPresentsAnswerInTurnAndOnlySuccessesPresent) {
  TestD3DDevice t;
  const HRESULT script[] = {DXGI_STATUS_OCCLUDED, DXGI_ERROR_DEVICE_RESET, S_OK};
  ShimD3D_ScriptPresentResults(script, 3);
  const uint64_t before = ShimD3D_PresentedFrameCount();
  // Occluded is a success code, so the frame counts as presented although nobody sees it.
  EXPECT_EQ(t.swapChain()->Present(0, 0), DXGI_STATUS_OCCLUDED);
  EXPECT_EQ(ShimD3D_PresentedFrameCount(), before + 1);
  EXPECT_EQ(t.swapChain()->Present(0, 0), DXGI_ERROR_DEVICE_RESET);
  EXPECT_EQ(ShimD3D_PresentedFrameCount(), before + 1) << "a failed present shows nothing";
  EXPECT_TRUE(reasonHas("scripted"));
  EXPECT_EQ(ShimD3D_ScriptedPresentsLeft(), 1u);
  EXPECT_EQ(t.swapChain()->Present(0, 0), S_OK);
  EXPECT_EQ(t.swapChain()->Present(0, 0), S_OK) << "past the script, presents answer as before";
  // Three of the four presents count: the occluded one and the two plain successes.
  EXPECT_EQ(ShimD3D_PresentedFrameCount(), before + 3);
  ShimD3D_ScriptPresentResults(script, 3);
  // An empty script takes the place of the full one, so no scripted answer is left for a later
  // test.
  ShimD3D_ScriptPresentResults(nullptr, 0);
  EXPECT_EQ(ShimD3D_ScriptedPresentsLeft(), 0u);
}

TEST_F(D3DLayer, TheSystemTakingFullScreenAwayShowsInTheChainsState) {
  TestD3DDevice t;
  ASSERT_EQ(t.swapChain()->SetFullscreenState(1, nullptr), S_OK);
  int32_t full = 0;
  D3DRef<IDXGIOutput> output;
  // Changes the state from outside, as the system does when another window takes over: no call of
  // the program's own announces it.
  ShimD3D_SetSwapChainFullscreen(t.swapChain(), false);
  ASSERT_EQ(t.swapChain()->GetFullscreenState(&full, output.put()), S_OK);
  EXPECT_EQ(full, 0);
  // A windowed chain has no output to name, so the holder must stay empty.
  EXPECT_FALSE(output);
  ShimD3D_SetSwapChainFullscreen(t.swapChain(), true);
  ASSERT_EQ(t.swapChain()->GetFullscreenState(&full, nullptr), S_OK);
  EXPECT_EQ(full, 1);
  // A chain has to be windowed again before it is released, which happens when the test ends.
  ASSERT_EQ(t.swapChain()->SetFullscreenState(0, nullptr), S_OK);
}

TEST_F(D3DLayer, TexelsWrittenByATestAreReadBackAndCopied) {
  TestD3DDevice t;
  struct Case {
    const char* what;
    DXGI_FORMAT format;
    uint32_t width, height;
    uint64_t bytes;
  };
  // The sizes are tightly packed, with no padding between rows: 5 x 3 texels of 4 bytes are 60,
  // and 8 x 8 in blocks of 4 x 4 are 2 x 2 blocks of 8 bytes, 32.
  for (const Case k : {Case{"RGBA8 5 x 3", DXGI_FORMAT_R8G8B8A8_UNORM, 5, 3, 5 * 3 * 4},
                       Case{"BC1 8 x 8", DXGI_FORMAT_BC1_UNORM, 8, 8, 2 * 2 * 8},
                       Case{"R32 float 1 x 1", DXGI_FORMAT_R32_FLOAT, 1, 1, 4}}) {
    D3D11_TEXTURE2D_DESC d{k.width, k.height, 1, 1, k.format, {1, 0}, D3D11_USAGE_DEFAULT,
                           D3D11_BIND_SHADER_RESOURCE, 0, 0};
    D3DRef<ID3D11Texture2D> tex;
    ASSERT_EQ(t.device()->CreateTexture2D(&d, nullptr, tex.put()), S_OK) << k.what;
    std::vector<uint8_t> texels;
    ASSERT_TRUE(ShimD3D_ReadTexels(tex.get(), 0, &texels)) << k.what;
    ASSERT_EQ(texels.size(), k.bytes) << k.what;
    // A pattern starting at 1, so that it cannot be mistaken for a texture nobody has written.
    for (size_t i = 0; i < texels.size(); ++i) texels[i] = uint8_t(i * 7 + 1);
    ASSERT_TRUE(ShimD3D_WriteTexels(tex.get(), 0, texels)) << k.what;
    // One byte too many is refused as a whole. Writing part of it would hide a test's wrong idea
    // of the layout.
    EXPECT_FALSE(ShimD3D_WriteTexels(tex.get(), 0, std::vector<uint8_t>(k.bytes + 1))) << "a size the read does not give";
    EXPECT_FALSE(ShimD3D_ReadTexels(tex.get(), 1, &texels)) << "no second subresource";
    // A copy on the device carries what the test wrote.
    D3DRef<ID3D11Texture2D> copy;
    ASSERT_EQ(t.device()->CreateTexture2D(&d, nullptr, copy.put()), S_OK);
    t.context()->CopyResource(copy.get(), tex.get());
    std::vector<uint8_t> copied;
    ASSERT_TRUE(ShimD3D_ReadTexels(copy.get(), 0, &copied));
    std::vector<uint8_t> written;
    // The source is read again and not assumed, so the comparison is between what the two textures
    // really hold.
    ShimD3D_ReadTexels(tex.get(), 0, &written);
    EXPECT_EQ(copied, written) << k.what;
  }
}

TEST_F(D3DLayer, AFramesCountsAreItsDrawsStateChangesMappedBytesAndLiveObjects) {
  TestD3DDevice t;
  t.bindPassThrough();
  t.setDepth(false);
  t.draw(TestD3DDevice::quad(-1, -1, 1, 1, 0.5f, 255, 0, 0));
  t.draw(TestD3DDevice::quad(-1, -1, 0, 0, 0.5f, 0, 255, 0));
  ASSERT_EQ(t.swapChain()->Present(0, 0), S_OK);
  ShimD3DFrame frame;
  ASSERT_TRUE(ShimD3D_LastFrame(&frame));
  const ShimD3DFrameCounts counts = ShimD3D_CountFrame(frame);
  EXPECT_EQ(counts.draws, 2u);
  uint32_t sets = 0, maps = 0;
  for (const ShimD3DCallRecord& r : frame.calls) {
    // Relies on the order of the operations: everything up to the depth-stencil state is a call
    // that sets state. An operation put in at the wrong place would change this count.
    sets += r.op <= SHIM_D3D_OP_SET_DEPTH_STENCIL_STATE;
    maps += r.op == SHIM_D3D_OP_MAP;
  }
  EXPECT_EQ(counts.stateChanges, sets);
  EXPECT_GT(counts.stateChanges, 5u);
  ASSERT_GT(maps, 0u);
  // Each draw uploads its vertices through a map of the same size, so the total must be a whole
  // number of maps.
  EXPECT_EQ(counts.bytesMapped % maps, 0u) << "each draw maps the whole vertex buffer";
  // At the least, two quads of six vertices each were mapped.
  EXPECT_GE(counts.bytesMapped, 2 * 6 * sizeof(TestVertex));
  // Compared while the frame and the device are both still alive, as nothing has been created or
  // released since the frame was counted.
  EXPECT_EQ(counts.liveObjects, ShimD3D_LiveObjectCount());
}

TEST_F(D3DLayer, ReadingWhatIsBoundForWritingIsReportedAndUnbound) {
  TestD3DDevice t;
  ID3D11DeviceContext* c = t.context();
  D3D11_TEXTURE2D_DESC d{16, 16, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, D3D11_USAGE_DEFAULT,
                         D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET, 0, 0};
  D3DRef<ID3D11Texture2D> tex;
  ASSERT_EQ(t.device()->CreateTexture2D(&d, nullptr, tex.put()), S_OK);
  D3DRef<ID3D11ShaderResourceView> srv;
  D3DRef<ID3D11RenderTargetView> rtv;
  ASSERT_EQ(t.device()->CreateShaderResourceView(tex.get(), nullptr, srv.put()), S_OK);
  ASSERT_EQ(t.device()->CreateRenderTargetView(tex.get(), nullptr, rtv.put()), S_OK);
  ShimD3DPipelineState state;
  // Read first, then written: the read view goes.
  ID3D11ShaderResourceView* views[1] = {srv.get()};
  c->PSSetShaderResources(0, 1, views);
  // Errors are counted from here, so each conflict can be shown to report exactly once.
  const uint64_t errors = ShimD3D_ErrorCount();
  ID3D11RenderTargetView* targets[1] = {rtv.get()};
  c->OMSetRenderTargets(1, targets, nullptr);
  EXPECT_EQ(ShimD3D_ErrorCount(), errors + 1);
  EXPECT_TRUE(reasonHas("bound for reading"));
  ShimD3D_GetContextState(c, &state);
  EXPECT_EQ(state.stages[SHIM_D3D_STAGE_PS].views[0], 0u);
  // The later binding wins in this order: the target is bound and the read view gives way.
  EXPECT_EQ(state.renderTargets[0], ShimD3D_ObjectId(rtv.get()));
  // Written, then read: the read is refused.
  c->PSSetShaderResources(3, 1, views);
  // In this order the earlier binding stays and the read is turned away, so writing wins both
  // times.
  EXPECT_EQ(ShimD3D_ErrorCount(), errors + 2);
  EXPECT_TRUE(reasonHas("bound for writing"));
  ShimD3D_GetContextState(c, &state);
  EXPECT_EQ(state.stages[SHIM_D3D_STAGE_PS].views[3], 0u);
  // Another target frees it for reading.
  ID3D11RenderTargetView* other[1] = {t.target()};
  c->OMSetRenderTargets(1, other, nullptr);
  c->PSSetShaderResources(3, 1, views);
  // The count has not moved: reading is allowed as soon as nothing writes to the texture.
  EXPECT_EQ(ShimD3D_ErrorCount(), errors + 2);
  ShimD3D_GetContextState(c, &state);
  EXPECT_EQ(state.stages[SHIM_D3D_STAGE_PS].views[3], ShimD3D_ObjectId(srv.get()));
  // The slot would otherwise keep its hold on the view beyond the end of the test's own
  // references.
  c->ClearState();
}

// Any slot of any stage, the highest too, is seen when its resource is
// bound for writing, also after a clear and after the slots above it were
// emptied; the context's state shows every bound slot.
TEST_F(D3DLayer, AReadViewInAnySlotIsUnboundWhenItsResourceIsWritten) {
  TestD3DDevice t;
  ID3D11DeviceContext* c = t.context();
  D3D11_TEXTURE2D_DESC d{16, 16, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, D3D11_USAGE_DEFAULT,
                         D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET, 0, 0};
  D3DRef<ID3D11Texture2D> tex;
  ASSERT_EQ(t.device()->CreateTexture2D(&d, nullptr, tex.put()), S_OK);
  D3DRef<ID3D11ShaderResourceView> srv;
  D3DRef<ID3D11RenderTargetView> rtv;
  ASSERT_EQ(t.device()->CreateShaderResourceView(tex.get(), nullptr, srv.put()), S_OK);
  ASSERT_EQ(t.device()->CreateRenderTargetView(tex.get(), nullptr, rtv.put()), S_OK);
  ID3D11ShaderResourceView* views[1] = {srv.get()};
  ID3D11ShaderResourceView* none[1] = {nullptr};
  ID3D11RenderTargetView* targets[1] = {rtv.get()};
  ID3D11RenderTargetView* other[1] = {t.target()};
  // What may go wrong in a lookup that tracks only the slots in use: the very highest slot (127),
  // a slot bound after everything was cleared, and a lower slot once a higher one has been
  // emptied.
  struct Case {
    ShimD3DStage stage;
    uint32_t slot;
    bool clearFirst;
    bool emptyHigherSlot;
  } cases[] = {
      {SHIM_D3D_STAGE_PS, 0, false, false},  {SHIM_D3D_STAGE_PS, 127, false, false},
      {SHIM_D3D_STAGE_CS, 127, true, false}, {SHIM_D3D_STAGE_VS, 9, true, false},
      {SHIM_D3D_STAGE_PS, 4, false, true},   {SHIM_D3D_STAGE_CS, 64, true, true},
  };
  // Each stage has its own function in the API. Only the three stages of the cases are covered;
  // another would bind nothing, and the check of the bound slot would fail.
  auto setViews = [&](ShimD3DStage stage, uint32_t slot, ID3D11ShaderResourceView* const* v) {
    if (stage == SHIM_D3D_STAGE_PS) c->PSSetShaderResources(slot, 1, v);
    if (stage == SHIM_D3D_STAGE_CS) c->CSSetShaderResources(slot, 1, v);
    if (stage == SHIM_D3D_STAGE_VS) c->VSSetShaderResources(slot, 1, v);
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "stage " << k.stage << " slot " << k.slot);
    if (k.clearFirst) c->ClearState();
    // The case before left the texture bound as the target. Without another target in its place
    // the read view would be refused before the test could begin.
    c->OMSetRenderTargets(1, other, nullptr);
    if (k.emptyHigherSlot) {
      // Binds and empties slot 100, above each slot that the cases with this flag use.
      setViews(k.stage, 100, views);
      setViews(k.stage, 100, none);
    }
    setViews(k.stage, k.slot, views);
    ShimD3DPipelineState state;
    ShimD3D_GetContextState(c, &state);
    // Shows that the view really was bound, so finding the slot empty afterwards means it was
    // removed.
    EXPECT_EQ(state.stages[k.stage].views[k.slot], ShimD3D_ObjectId(srv.get()));
    const uint64_t errors = ShimD3D_ErrorCount();
    c->OMSetRenderTargets(1, targets, nullptr);
    EXPECT_EQ(ShimD3D_ErrorCount(), errors + 1);
    EXPECT_TRUE(reasonHas("bound for reading"));
    ShimD3D_GetContextState(c, &state);
    EXPECT_EQ(state.stages[k.stage].views[k.slot], 0u);
  }
  c->ClearState();
}

// Every way a state is cleared (a clear, a deferred context finishing its
// list, the immediate context after running one) leaves the defaults, as
// the context's state shows them, and lets go of every object bound,
// views in the top slots and slots emptied since included.
TEST_F(D3DLayer, EveryClearLeavesTheDefaultStateAndHoldsNothingItBound) {
  TestD3DDevice t;
  D3D11_TEXTURE2D_DESC d{16, 16, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, D3D11_USAGE_DEFAULT,
                         D3D11_BIND_SHADER_RESOURCE, 0, 0};
  D3DRef<ID3D11Texture2D> tex;
  ASSERT_EQ(t.device()->CreateTexture2D(&d, nullptr, tex.put()), S_OK);
  D3DRef<ID3D11ShaderResourceView> srv;
  ASSERT_EQ(t.device()->CreateShaderResourceView(tex.get(), nullptr, srv.put()), S_OK);
  D3D11_SAMPLER_DESC sd{};
  sd.Filter = D3D11_FILTER_MIN_MAG_MIP_POINT;
  sd.AddressU = sd.AddressV = sd.AddressW = D3D11_TEXTURE_ADDRESS_CLAMP;
  sd.MaxLOD = 1000.0f;
  D3DRef<ID3D11SamplerState> sampler;
  ASSERT_EQ(t.device()->CreateSamplerState(&sd, sampler.put()), S_OK);
  const D3D11_BUFFER_DESC bd{64, D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER | D3D11_BIND_INDEX_BUFFER, 0, 0, 0};
  const D3D11_BUFFER_DESC cd{64, D3D11_USAGE_DEFAULT, D3D11_BIND_CONSTANT_BUFFER, 0, 0, 0};
  D3DRef<ID3D11Buffer> buffer, constants;
  ASSERT_EQ(t.device()->CreateBuffer(&bd, nullptr, buffer.put()), S_OK);
  ASSERT_EQ(t.device()->CreateBuffer(&cd, nullptr, constants.put()), S_OK);
  D3D11_BLEND_DESC b{};
  b.RenderTarget[0] = {1, D3D11_BLEND_SRC_ALPHA, D3D11_BLEND_INV_SRC_ALPHA, D3D11_BLEND_OP_ADD, D3D11_BLEND_ONE,
                       D3D11_BLEND_ZERO, D3D11_BLEND_OP_ADD, 0xF};
  D3DRef<ID3D11BlendState> blend;
  ASSERT_EQ(t.device()->CreateBlendState(&b, blend.put()), S_OK);
  // Objects of each kind that the calls below bind, the helper's own target among them.
  const IUnknown* objects[] = {srv.get(), sampler.get(), buffer.get(), constants.get(), blend.get(), t.target()};
  // Some objects may already be held, as the target may be by its device, so the counts are
  // compared with these and not with zero.
  uint32_t refsBefore[std::size(objects)];
  for (size_t i = 0; i < std::size(objects); ++i) refsBefore[i] = internalRefsOf(objects[i]);

  // Fills the highest slot of each kind (127 for views, 15 for samplers, 13 for constants, 31 for
  // vertex buffers) and some in between, with other settings far from their defaults, so a clear
  // that stops short leaves something to be found.
  auto bindAll = [&](ID3D11DeviceContext* c) {
    ID3D11ShaderResourceView* v[1] = {srv.get()};
    ID3D11ShaderResourceView* none[1] = {nullptr};
    c->PSSetShaderResources(0, 1, v);
    c->PSSetShaderResources(127, 1, v);
    c->VSSetShaderResources(100, 1, v);
    // Emptied again at once: the slot shows nothing but was used, which a clear that tracks used
    // slots has to cope with.
    c->VSSetShaderResources(100, 1, none);
    c->VSSetShaderResources(9, 1, v);
    c->CSSetShaderResources(64, 1, v);
    ID3D11SamplerState* s[1] = {sampler.get()};
    c->PSSetSamplers(15, 1, s);
    ID3D11Buffer* cb[1] = {constants.get()};
    c->VSSetConstantBuffers(13, 1, cb);
    ID3D11Buffer* buf[1] = {buffer.get()};
    const uint32_t stride = 12, offset = 4;
    c->IASetVertexBuffers(31, 1, buf, &stride, &offset);
    c->IASetIndexBuffer(buffer.get(), DXGI_FORMAT_R16_UINT, 8);
    c->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_LINELIST);
    const D3D11_VIEWPORT vp[2] = {{1, 2, 30, 40, 0, 1}, {5, 6, 7, 8, 0.25f, 0.5f}};
    c->RSSetViewports(2, vp);
    const D3D11_RECT sc{1, 2, 3, 4};
    c->RSSetScissorRects(1, &sc);
    const float factor[4] = {0.5f, 0.25f, 0.125f, 1.0f};
    c->OMSetBlendState(blend.get(), factor, 0x0F0F0F0F);
    ID3D11RenderTargetView* rt[1] = {t.target()};
    c->OMSetRenderTargets(1, rt, nullptr);
  };
  ShimD3DPipelineState defaults, state;
  ShimD3D_GetContextState(nullptr, &defaults);
  bindAll(t.context());
  ShimD3D_GetContextState(t.context(), &state);
  // If the state still looked like the defaults here, the comparisons after each clear would prove
  // nothing.
  ASSERT_NE(std::memcmp(&state, &defaults, sizeof(state)), 0) << "the binds show";
  t.context()->ClearState();
  enum Way { CLEAR, FINISH, EXECUTE };
  for (Way way : {CLEAR, FINISH, EXECUTE}) {
    SCOPED_TRACE(testing::Message() << "way " << int(way));
    D3DRef<ID3D11DeviceContext> deferred;
    ASSERT_EQ(t.device()->CreateDeferredContext(0, deferred.put()), S_OK);
    D3DRef<ID3D11CommandList> list;
    // The context whose state is inspected. For a finished list it is the deferred one, which the
    // finishing clears; otherwise it is the immediate one.
    ID3D11DeviceContext* cleared = way == FINISH ? deferred.get() : t.context();
    // Twice: the second round starts from a state the first one cleared.
    for (int round = 0; round < 2; ++round) {
      if (way == EXECUTE) {
        // Recorded on the deferred context but checked on the immediate one, since it is the
        // executing context that ends up cleared.
        bindAll(deferred.get());
        ASSERT_EQ(deferred->FinishCommandList(0, list.put()), S_OK);
        t.context()->ExecuteCommandList(list.get(), 0);
      } else {
        bindAll(cleared);
        if (way == CLEAR) t.context()->ClearState();
        else ASSERT_EQ(deferred->FinishCommandList(0, list.put()), S_OK);
      }
      ShimD3D_GetContextState(cleared, &state);
      EXPECT_EQ(std::memcmp(&state, &defaults, sizeof(state)), 0) << "round " << round;
    }
    // The list goes before the flush: it holds the objects it binds, and the flush then settles
    // what the immediate context still keeps. The deferred context is still alive at the check, so
    // it must not hold anything either.
    list.reset();
    t.context()->Flush();
    for (size_t i = 0; i < std::size(objects); ++i)
      EXPECT_EQ(internalRefsOf(objects[i]), refsBefore[i]) << "object " << i << " is still held";
  }
}

TEST_F(D3DLayer, VertexBuffersDrawnWithoutALayoutAreReported) {
  TestD3DDevice t;
  t.bindPassThrough();
  t.setDepth(false);
  // The helper's draw leaves its vertex buffer and layout bound, which is what the bare draws
  // below rely on.
  t.draw(TestD3DDevice::quad(-1, -1, 1, 1, 0.5f, 255, 0, 0));
  // A shader of the content's (recorded, not rasterised).
  const uint8_t code[] = {'D', 'X', 'B', 'C', 1, 2, 3, 4};
  // Any shader other than the built-in one will do. Its draws are recorded with their state but
  // produce no pixels.
  D3DRef<ID3D11VertexShader> vs;
  ASSERT_EQ(t.device()->CreateVertexShader(code, sizeof(code), nullptr, vs.put()), S_OK);
  t.context()->VSSetShader(vs.get(), nullptr, 0);
  ShimD3D_ClearLastError();
  const uint64_t errors = ShimD3D_ErrorCount();
  t.context()->Draw(3, 0);
  EXPECT_EQ(ShimD3D_ErrorCount(), errors) << "with its layout the draw is quiet";
  // Only the layout is taken away and the vertex buffer stays bound: that pair is what gets
  // reported.
  t.context()->IASetInputLayout(nullptr);
  t.context()->Draw(3, 0);
  EXPECT_EQ(ShimD3D_ErrorCount(), errors + 1);
  EXPECT_TRUE(reasonHas("without an input layout")) << ShimD3D_LastError();
  // Without vertex buffers (positions from the vertex number) nothing is wrong.
  ID3D11Buffer* none = nullptr;
  const uint32_t zero = 0;
  t.context()->IASetVertexBuffers(0, 1, &none, &zero, &zero);
  t.context()->Draw(3, 0);
  // The error count stays where it was, so the report depends on a bound buffer and not just on
  // the missing layout.
  EXPECT_EQ(ShimD3D_ErrorCount(), errors + 1);
  ShimD3DFrame frame;
  ASSERT_EQ(t.swapChain()->Present(0, 0), S_OK);
  ASSERT_TRUE(ShimD3D_LastFrame(&frame));
  // The helper's draw and the three made here; the one at index 2 was made without a layout.
  ASSERT_EQ(frame.draws.size(), 4u);
  EXPECT_FALSE(frame.draws[2].dropped) << "the API draws, and reports";
  t.context()->ClearState();
}

TEST_F(D3DLayer, BoundTargetsAreAnsweredWithAReferenceEach) {
  TestD3DDevice t;
  ID3D11RenderTargetView* targets[1] = {t.target()};
  t.context()->OMSetRenderTargets(1, targets, t.depth());
  ID3D11RenderTargetView* got[2] = {};
  ID3D11DepthStencilView* depth = nullptr;
  const uint32_t before = ShimD3D_LiveObjects().size();
  // Asks for more targets than are bound; the slot without one must be answered with a null.
  t.context()->OMGetRenderTargets(2, got, &depth);
  EXPECT_EQ(got[0], t.target());
  EXPECT_EQ(got[1], nullptr);
  EXPECT_EQ(depth, t.depth());
  // Each answer holds a reference the caller gives back.
  EXPECT_EQ(got[0]->Release(), 1u);
  // The 1 that remains is the reference the helper device holds, so the call had added exactly one
  // to each view.
  EXPECT_EQ(depth->Release(), 1u);
  // Asking for the bindings hands out existing views and creates no new objects.
  EXPECT_EQ(ShimD3D_LiveObjects().size(), before);
  t.context()->ClearState();
}

}  // namespace
