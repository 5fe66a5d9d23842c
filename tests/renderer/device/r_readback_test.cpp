// Texture readback on the recording device: the per-format copies, the
// multisampled resolve, rectangles outside the mip and formats not read,
// the half-to-byte conversion and the back buffer.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/shim/d3d11/d3d11.h"
#include "platform/win/sys_threads.h"
#include "renderer/device/r_init.h"
#include "renderer/device/r_gpu_sync.h"
#include "renderer/device/r_readback.h"
#include "renderer/r_public.h"
#include "support/renderer/test_render_device.h"

namespace {

// Each test runs on a device started for it alone. texture() makes a source texture with known
// bytes and keeps the pointer in made_, so tests borrow textures and do not release them, and
// read() fetches a rectangle back through the renderer for comparison.
class Readback : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Sys_InitCriticalSections();
    Sys_InitMainThread();
  }
  void SetUp() override { TestStartRenderDevice(); }
  void TearDown() override {
    // The textures go while their device is still running; the device is stopped last.
    for (ID3D11Texture2D* t : made_) t->Release();
    made_.clear();
    TestStopRenderDevice();
  }
  // A texture of that format whose mip `mip` holds `texels` (tightly packed).
  ID3D11Texture2D* texture(DXGI_FORMAT format, uint32_t width, uint32_t height, uint32_t mips,
                           const std::vector<uint8_t>& texels, uint32_t mip = 0, uint32_t samples = 1) {
    // The bind flag follows the sample count: a multisampled texture is bound as a render target,
    // a single-sampled one as a shader resource.
    D3D11_TEXTURE2D_DESC d{width, height, mips, 1, format, {samples, 0}, D3D11_USAGE_DEFAULT,
                           samples > 1 ? uint32_t(D3D11_BIND_RENDER_TARGET) : uint32_t(D3D11_BIND_SHADER_RESOURCE),
                           0, 0};
    ID3D11Texture2D* t = nullptr;
    // An EXPECT is used because gtest's ASSERT macros need a void function; the null check below
    // does the early return instead.
    EXPECT_TRUE(SUCCEEDED(R_GetCreatedDevice()->CreateTexture2D(&d, nullptr, &t)));
    if (!t) return nullptr;
    made_.push_back(t);
    // With no texels the texture keeps the contents it was created with, which the multisample
    // test expects to read as zero.
    if (!texels.empty()) {
      EXPECT_TRUE(ShimD3D_WriteTexels(t, mip, texels));
    }
    return t;
  }
  int32_t read(ID3D11Texture2D* t, uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint32_t mip, uint32_t layout,
               void* out) {
    // R_ReadTextureRegion is called with the context lock held. The result is kept in a local so
    // that the unlock comes before the return.
    R_LockGfxContext();
    const int32_t r = R_ReadTextureRegion(t, x, y, w, h, mip, layout, out);
    R_UnlockGfxContext();
    return r;
  }
  std::vector<ID3D11Texture2D*> made_;
};

// Values repeat after 256 bytes. The tests ask for at most 64, so each byte is unique and a wrong
// offset shows up as a wrong value.
std::vector<uint8_t> counting(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = uint8_t(i);
  return v;
}

TEST(HalfToByte, TruncatesTimes255AndKeepsTheLowByte) {
  struct Case {
    uint16_t half;
    int32_t value;
  };
  // 0x3800 is 0.5, and 127.5 truncates to 127; 0x3400 is 0.25, and 63.75 gives 63. Nothing is
  // clamped: 2.0 gives 510 and -1.0 gives -255. Subnormals, infinity and NaN give 0.
  const Case cases[] = {{0x0000, 0},   {0x3C00, 255}, {0x3800, 127}, {0x3400, 63},    {0x4000, 510},
                        {0xBC00, -255}, {0x0001, 0},   {0x03FF, 0},   {0x7C00, 0},     {0x7E00, 0}};
  for (const Case& c : cases) EXPECT_EQ(R_HalfToByte(c.half), c.value) << std::hex << c.half;
}

TEST_F(Readback, FourChannelBytesGiveTheFirstBytesOfEachPixel) {
  // 4 x 4 RGBA; the rectangle (1, 2, 2, 2).
  const std::vector<uint8_t> texels = counting(64);
  ID3D11Texture2D* t = texture(DXGI_FORMAT_R8G8B8A8_UNORM, 4, 4, 1, texels);
  // For this format the layout is the number of bytes kept per pixel, so 3 drops alpha and 1 keeps
  // red alone.
  for (uint32_t layout : {4u, 3u, 1u}) {
    std::vector<uint8_t> out(2 * 2 * layout, 0xEE);
    ASSERT_EQ(read(t, 1, 2, 2, 2, 0, layout, out.data()), 1) << layout;
    // The output is packed by the rectangle's width, the source by the texture's. For row 1, pixel
    // 0, byte 0 the source index is ((2 + 1) * 4 + 1) * 4 = 52.
    for (uint32_t row = 0; row < 2; ++row)
      for (uint32_t px = 0; px < 2; ++px)
        for (uint32_t b = 0; b < layout; ++b)
          EXPECT_EQ(out[(row * 2 + px) * layout + b], texels[((2 + row) * 4 + 1 + px) * 4 + b])
              << layout << " " << row << " " << px << " " << b;
  }
}

TEST_F(Readback, ThirtyTwoAndSixteenBitPixelsCopyWholeRowsOfAMip) {
  // The second mip of an 8 x 8 texture is 4 x 4.
  const std::vector<uint8_t> r32 = counting(4 * 4 * 4);
  ID3D11Texture2D* a = texture(DXGI_FORMAT_R32_FLOAT, 8, 8, 2, r32, 1);
  std::vector<uint8_t> out(3 * 2 * 4);
  // A mip row is 16 bytes and x = 1 skips 4, so the two 12-byte rows start at source bytes 20 and
  // 36. Layout 0 is accepted for this format, unlike for RGBA bytes.
  ASSERT_EQ(read(a, 1, 1, 3, 2, 1, 0, out.data()), 1);
  for (uint32_t row = 0; row < 2; ++row)
    EXPECT_EQ(std::memcmp(out.data() + row * 12, r32.data() + (1 + row) * 16 + 4, 12), 0) << row;
  const std::vector<uint8_t> r16 = counting(4 * 4 * 2);
  ID3D11Texture2D* b = texture(DXGI_FORMAT_R16_FLOAT, 4, 4, 1, r16);
  std::vector<uint8_t> out16(4 * 2);
  ASSERT_EQ(read(b, 0, 3, 4, 1, 0, 0, out16.data()), 1);
  EXPECT_EQ(std::memcmp(out16.data(), r16.data() + 3 * 8, 8), 0);
}

TEST_F(Readback, HalfFloatColourComesBackBlueGreenRedInBytesOrHalves) {
  // One pixel: red 1.0, green 0.5, blue 0.25, alpha 2.0.
  const uint16_t pixel[4] = {0x3C00, 0x3800, 0x3400, 0x4000};
  std::vector<uint8_t> texels(8);
  std::memcpy(texels.data(), pixel, 8);
  ID3D11Texture2D* t = texture(DXGI_FORMAT_R16G16B16A16_FLOAT, 1, 1, 1, texels);
  uint8_t bytes[4] = {};
  // Red and blue change places: blue's 0.25 comes first as 63 and red's 1.0 third as 255. Alpha
  // 2.0 becomes 510, which is 0x1FE, and the byte keeps 0xFE.
  ASSERT_EQ(read(t, 0, 0, 1, 1, 0, 4, bytes), 1);
  EXPECT_EQ(bytes[0], 63);
  EXPECT_EQ(bytes[1], 127);
  EXPECT_EQ(bytes[2], 255);
  EXPECT_EQ(bytes[3], 0xFE) << "510's low byte";
  uint8_t three[4] = {0, 0, 0, 0x77};
  ASSERT_EQ(read(t, 0, 0, 1, 1, 0, 3, three), 1);
  EXPECT_EQ(three[2], 255);
  EXPECT_EQ(three[3], 0x77) << "three bytes per pixel";
  uint16_t halves[4] = {};
  // Layout 8 swaps the channels in the same way but copies the half bits unconverted.
  ASSERT_EQ(read(t, 0, 0, 1, 1, 0, 8, halves), 1);
  EXPECT_EQ(halves[0], 0x3400);
  EXPECT_EQ(halves[1], 0x3800);
  EXPECT_EQ(halves[2], 0x3C00);
  EXPECT_EQ(halves[3], 0x4000);
}

TEST_F(Readback, AMultisampledTextureIsResolvedFirst) {
  // The format is typeless, while a Direct3D resolve has to name a typed one; the error count
  // compared below shows that the device accepted it.
  ID3D11Texture2D* t = texture(DXGI_FORMAT_R8G8B8A8_TYPELESS, 2, 2, 1, {}, 0, 4);
  ASSERT_NE(t, nullptr);
  const uint64_t before = ShimD3D_ErrorCount();
  std::vector<uint8_t> out(16, 0xEE);
  ASSERT_EQ(read(t, 0, 0, 2, 2, 0, 4, out.data()), 1);
  EXPECT_EQ(out, std::vector<uint8_t>(16, 0)) << "the resolved (cleared) samples";
  EXPECT_EQ(ShimD3D_ErrorCount(), before) << "a typed format for the resolve";
}

TEST_F(Readback, RectanglesOutsideTheMipAndFormatsNotReadReturnZeroAndWriteNothing) {
  ID3D11Texture2D* t = texture(DXGI_FORMAT_R8G8B8A8_UNORM, 4, 4, 2, counting(64));
  struct Case {
    uint32_t x, y, w, h, mip, layout;
  };
  // In order: x + w is 5 in a width of 4; y starts at the height; 3 columns in the 2-wide second
  // mip; an empty rectangle that starts outside; a mip that does not exist; layouts 5 and 0; and
  // an x whose sum with w wraps to 1, which a plain 32-bit x + w test would let through.
  const Case cases[] = {{3, 0, 2, 1, 0, 4}, {0, 4, 1, 1, 0, 4}, {0, 0, 3, 1, 1, 4}, {5, 0, 0, 0, 0, 4},
                        {0, 0, 1, 1, 2, 4}, {0, 0, 1, 1, 0, 5}, {0, 0, 1, 1, 0, 0}, {0xFFFFFFFF, 0, 2, 1, 0, 4}};
  for (const Case& c : cases) {
    std::vector<uint8_t> out(64, 0xEE);
    EXPECT_EQ(read(t, c.x, c.y, c.w, c.h, c.mip, c.layout, out.data()), 0) << c.x << " " << c.w << " " << c.mip;
    EXPECT_EQ(out, std::vector<uint8_t>(64, 0xEE));
  }
  ID3D11Texture2D* wide = texture(DXGI_FORMAT_R32G32B32A32_FLOAT, 1, 1, 1, std::vector<uint8_t>(16, 1));
  std::vector<uint8_t> out(16, 0xEE);
  EXPECT_EQ(read(wide, 0, 0, 1, 1, 0, 4, out.data()), 0);
  EXPECT_EQ(out, std::vector<uint8_t>(16, 0xEE));
}

TEST_F(Readback, TheBackBufferIsReadUnderTheLockAndAMissingTargetIsNot) {
  std::vector<uint8_t> out(4 * 4 * 4, 0xEE);
  // The call is made without the lock, since this function takes it itself.
  EXPECT_EQ(R_ReadRenderTargetRegion(R_READBACK_BACK_BUFFER, 0, 0, 4, 4, 4, out.data()), 1);
  EXPECT_EQ(R_ReadRenderTargetRegion(R_READBACK_BACK_BUFFER, 639, 0, 4, 4, 4, out.data()), 0) << "past its edge";
  EXPECT_EQ(R_ReadRenderTargetRegion(-5, 0, 0, 1, 1, 4, out.data()), 0);
  // Two of the three reads above fail, so the zero depth also covers the paths that return early.
  EXPECT_EQ(R_GetGfxContextDepth(), 0u) << "the lock was let go";
}

}  // namespace
