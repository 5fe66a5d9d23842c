// A zone's render-state table loaded through the zone loader with the
// recording device up: hostile depth-stencil words, blend keys and
// constant-buffer sizes reach the renderer's real pools, every handle the
// loader leaves is the pools' object or none, and unloading the zone gives
// back every device object and byte it made (threads: the device's start
// runs the render thread).
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "ff_test_env.h"
#include "platform/shim/d3d11/d3d11.h"
#include "renderer/device/r_buffers.h"
#include "renderer/device/r_state_objects.h"
#include "support/renderer/test_render_device.h"

namespace {

class FFRenderStates : public FFTest {
 protected:
  void SetUp() override {
    FFTest::SetUp();
    TestStartRenderDevice();
    liveBefore_ = ShimD3D_LiveObjectCount();
    gpuBefore_ = R_GetGpuMemoryTotal();
  }
  void TearDown() override {
    unloadAll();
    EXPECT_EQ(ShimD3D_LiveObjectCount(), liveBefore_) << ShimD3D_DescribeLiveObjects();
    EXPECT_EQ(R_GetGpuMemoryTotal(), gpuBefore_);
    TestStopRenderDevice();
    FFTest::TearDown();
  }
  const ZoneRenderStateTable* table() const {
    return static_cast<const ZoneRenderStateTable*>(DB_ReadPointer(DB_GetCurrentAssetList()->renderStates));
  }
  uint32_t liveBefore_ = 0;
  uint64_t gpuBefore_ = 0;
};

// Each word of a state table: every bit set, the depth-bias bits alone,
// blending factors past the table's entries (15), all operations, sizes of
// 0, 1, the largest the API takes, one past it and one that would wrap when
// rounded.
const std::vector<uint32_t> DEPTH_STENCIL_PAIRS = {0xFFFFFFFFu, 0xFFFFFFFFu, 0x30u, 0u, 0u, 0u, 0x0000FFC1u, 0x0000FFFFu};
const std::vector<uint32_t> BLEND_TRIPLES = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0x0F000F0Fu, 0u, 0x07777777u,
                                             0x0F000765u, 0x0F000765u, 0x0F000765u};
const std::vector<uint32_t> PER_PRIMITIVE_SIZES = {0u, 1u, 0xFFFFFFFFu, 65537u, 65536u, 0xFFFFFFF1u};
const std::vector<uint32_t> PER_OBJECT_SIZES = {256u, 256u};
const std::vector<uint32_t> STABLE_SIZES = {0x80000000u};

TEST_F(FFRenderStates, HostileWordsReachThePoolsAndGoWithTheZone) {
  FFZone z("states");
  z.writer().scriptString("x");
  z.writer().setRenderStates(4, 3, 6, 2, 1);
  z.writer().setRenderStateWords(0, DEPTH_STENCIL_PAIRS);
  z.writer().setRenderStateWords(1, BLEND_TRIPLES);
  z.writer().setRenderStateWords(2, PER_PRIMITIVE_SIZES);
  z.writer().setRenderStateWords(3, PER_OBJECT_SIZES);
  z.writer().setRenderStateWords(4, STABLE_SIZES);
  z.addRawFile("maps/after.cfg", "after\n");
  const uint32_t classBuffers[R_CB_CLASS_COUNT] = {uint32_t(R_GetConstantBufferCount(R_CB_PER_PRIMITIVE)),
                                                   uint32_t(R_GetConstantBufferCount(R_CB_PER_OBJECT)),
                                                   uint32_t(R_GetConstantBufferCount(R_CB_STABLE))};
  const FFLoad r = load(z.write(options(FFCompression::BLOCKS_LZ4)), "states");
  ASSERT_FALSE(r.failed) << r.error;
  EXPECT_EQ(FFTest_RawText("maps/after.cfg"), "after\n");

  const int32_t slot = R_GetZoneStateSlot(r.zone);
  ASSERT_GT(slot, 0);
  const RStateSlotCounts counts = R_GetStateSlotCounts(slot);
  EXPECT_EQ(counts.depthStencil, 4u);
  EXPECT_EQ(counts.blend, 3u);
  EXPECT_EQ(counts.constantBuffers[R_CB_PER_PRIMITIVE], 6u);
  EXPECT_EQ(counts.constantBuffers[R_CB_PER_OBJECT], 2u);
  EXPECT_EQ(counts.constantBuffers[R_CB_STABLE], 1u);

  const ZoneRenderStateTable* t = table();
  ASSERT_NE(t, nullptr);
  // What the draw code reads for the zone is what the table's handles say.
  const GfxStateSet& set = R_GetZoneStateSets()[r.zone];
  ASSERT_EQ(set.depthStencilCount, 4u);
  ASSERT_EQ(set.blendCount, 3u);
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(FFTest_Get(t->handlesA[i]), set.depthStencil[i]) << i;
  for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(FFTest_Get(t->handlesB[i]), set.blend[i]) << i;
  // A valid depth-stencil word makes its object; the bias bits do not count.
  EXPECT_NE(FFTest_Get(t->handlesA[1]), nullptr);
  EXPECT_NE(FFTest_Get(t->handlesA[2]), nullptr);

  // Sizes of no buffer and past the API's largest get none; 1 byte rounds
  // to 16; the largest size is made; two equal sizes share one buffer.
  struct Size {
    uint32_t index;
    bool buffer;
    uint32_t width;
  };
  const Size sizes[] = {{0, false, 0}, {1, true, 16}, {2, false, 0}, {3, false, 0}, {4, true, 65536}, {5, false, 0}};
  for (const Size& s : sizes) {
    ID3D11Buffer* b = static_cast<ID3D11Buffer*>(FFTest_Get(t->handlesC[s.index]));
    EXPECT_EQ(b != nullptr, s.buffer) << s.index;
    if (!b) continue;
    D3D11_BUFFER_DESC d{};
    b->GetDesc(&d);
    EXPECT_EQ(d.ByteWidth, s.width) << s.index;
    EXPECT_EQ(d.BindFlags, uint32_t(D3D11_BIND_CONSTANT_BUFFER)) << s.index;
    EXPECT_EQ(R_GetGroupConstantBuffer(R_CB_PER_PRIMITIVE, r.zone, uint8_t(s.index)), b) << s.index;
  }
  ASSERT_NE(FFTest_Get(t->handlesD[0]), nullptr);
  EXPECT_EQ(FFTest_Get(t->handlesD[0]), FFTest_Get(t->handlesD[1]));
  EXPECT_EQ(FFTest_Get(t->handlesE[0]), nullptr);
  // The zone's sets leave the classes' own tables as they were.
  for (int32_t c = 0; c < R_CB_CLASS_COUNT; ++c) EXPECT_EQ(uint32_t(R_GetConstantBufferCount(c)), classBuffers[c]) << c;

  unloadAll();
  EXPECT_EQ(R_GetZoneStateSlot(r.zone), 0);
  EXPECT_EQ(R_GetStateSlotCounts(slot).depthStencil, 0u);
  EXPECT_EQ(R_GetStateSlotCounts(slot).blend, 0u);
  EXPECT_EQ(R_GetZoneStateSets()[r.zone].depthStencilCount, 0u);
}

// A count that promises more descriptors than the file holds ends the load
// with the disc read error; no state object is left behind.
TEST_F(FFRenderStates, ACountPastTheFileEndsTheZone) {
  FFZone z("states");
  z.writer().scriptString("x");
  z.writer().setRenderStates(2, 1, 1, 1, 1);
  z.write(options(FFCompression::STORED));
  std::vector<uint8_t> content = z.writer().content();
  // The table's two first counts follow the asset list, the string entries
  // and the one string: found by their values side by side.
  size_t at = 0;
  for (size_t i = sizeof(XFile) + sizeof(XAssetList); i + 8 <= content.size() && !at; ++i) {
    uint32_t a, b;
    std::memcpy(&a, &content[i], 4);
    std::memcpy(&b, &content[i + 4], 4);
    if (a == 2 && b == 1) at = i;
  }
  ASSERT_NE(at, 0u);
  const uint32_t huge = 0x10000000u;
  std::memcpy(&content[at], &huge, 4);
  const std::vector<uint8_t> bytes = FF_PackFastFile(content, "states", options(FFCompression::STORED));
  const FFLoad r = load(bytes, "states");
  EXPECT_TRUE(r.failed);
  EXPECT_TRUE(r.fatal) << "reading past the file is the disc read error";
  EXPECT_NE(r.error.find("'states'"), std::string::npos) << r.error;
  EXPECT_EQ(DB_GetZoneCount(), 0);
}

}  // namespace
