// The surface batch on the recording device: the room test at its limit,
// one draw per pass for quads of one material and the flush a new material
// causes, a begin that changes nothing, the scissored flush, and one map of
// each ring per flush.
#include <gtest/gtest.h>

#include "batch_scene.h"

namespace {

using Batch = BatchScene;

// Fills the batch up to `count` vertices with one triangle's indices, so a
// flush draws.
void fillTo(uint32_t count) {
  // Only the count is raised and the vertices keep whatever they held, as these tests look at
  // counts and indices, not at positions.
  GfxBatchSurface* b = R_GetBatchSurface();
  b->vertexCount = count;
  b->indices[0] = 0, b->indices[1] = 1, b->indices[2] = 2;
  b->indexCount = 3;
}

TEST_F(Batch, FourVerticesFlushFirstOnlyPastTheLimit) {
  struct Case {
    uint32_t before;
    bool flushes;
    uint32_t firstVertex;
  };
  // The batch holds 5450 vertices. 5447 + 4 = 5451 is too many, so the open batch is drawn and the
  // quad starts at vertex 0. 5446 + 4 = 5450 just fits, and the quad starts at 5446.
  for (const Case& k : {Case{5447, true, 0}, Case{5446, false, 5446}}) {
    SCOPED_TRACE(k.before);
    // Making the pair current beforehand leaves lack of room as the one reason for the quad to
    // flush. A change of material would draw the batch as well.
    R_BeginBatchSurface(a.material(), R_TECHNIQUE_2D);
    fillTo(k.before);
    R_BatchStretchPic(a.material(), 0, 0, 8, 8, 0, 0, 1, 1, R_COLOR_WHITE);
    const GfxBatchSurface* b = R_GetBatchSurface();
    EXPECT_EQ(b->vertexCount, k.firstVertex + 4);
    // A quad adds six indices, so the second of them is five back from the end.
    EXPECT_EQ(b->indices[b->indexCount - 5], k.firstVertex) << "the quad's second index is its first corner";
    EXPECT_EQ(draws(takeFrame()).size(), k.flushes ? 1u : 0u);
    R_ResetSurfaceBatch();
  }
}

TEST_F(Batch, OneMaterialDrawsOncePerPassAndANewMaterialDrawsTheOpenBatch) {
  R_BatchStretchPic(twoPass.material(), 0, 0, 8, 8, 0, 0, 1, 1, R_COLOR_WHITE);
  R_BatchStretchPic(twoPass.material(), 8, 0, 8, 8, 0, 0, 1, 1, R_COLOR_WHITE);
  EXPECT_TRUE(draws(takeFrame()).empty()) << "nothing drawn while the pair stays";
  R_BatchStretchPic(a.material(), 16, 0, 8, 8, 0, 0, 1, 1, R_COLOR_WHITE);
  const ShimD3DFrame first = takeFrame();
  const auto both = draws(first);
  ASSERT_EQ(both.size(), 2u) << "the two quads: one draw for each of the two passes";
  // Two quads of six indices each. Both passes draw the same 12 indices, from data that was
  // uploaded once.
  for (const ShimD3DDrawRecord& d : both) EXPECT_EQ(d.count, 12u);
  EXPECT_EQ(countOps(first, SHIM_D3D_OP_MAP), 2u) << "one map of the index ring, one of the vertex ring";
  EXPECT_EQ(R_GetBatchSurface()->vertexCount, 4u) << "the third quad waits in the batch";
  // No further material arrives to push the third quad out, so it has to be flushed explicitly.
  R_EndBatchSurface();
  const auto third = draws(takeFrame());
  ASSERT_EQ(third.size(), 1u);
  EXPECT_EQ(third[0].count, 6u);
  EXPECT_EQ(R_GetBatchSurface()->vertexCount, 0u);
  EXPECT_EQ(device->material, a.material()) << "the pair stays current after its flush";
}

TEST_F(Batch, BeginningTheCurrentPairAgainChangesNothing) {
  R_BeginBatchSurface(a.material(), R_TECHNIQUE_2D);
  ASSERT_EQ(device->technique, a.technique());
  // A planted value that differs from the batch's own format: if the second begin set the pair up
  // again, it would be overwritten.
  device->vertexFormat = 7;
  GfxBatchSurface* b = R_GetBatchSurface();
  b->indexCount = 6;  // a builder's partial state
  R_BeginBatchSurface(a.material(), R_TECHNIQUE_2D);
  EXPECT_EQ(device->vertexFormat, 7u);
  EXPECT_EQ(b->indexCount, 6u);
  EXPECT_TRUE(draws(takeFrame()).empty());
  // Another pair takes over: its technique and the batch's vertex type.
  b->indexCount = 0;
  // The local b is the batch and hides the fixture's material of that name, hence this->b.
  R_BeginBatchSurface(this->b.material(), R_TECHNIQUE_2D);
  EXPECT_EQ(device->technique, this->b.technique());
  EXPECT_EQ(device->vertexFormat, R_BATCH_VERTEX_FORMAT);
}

TEST_F(Batch, AScissoredFlushSetsTheScissorAndKeepsTheViewport) {
  R_BatchStretchPic(a.material(), 0, 0, 8, 8, 0, 0, 1, 1, R_COLOR_WHITE);
  // The rectangle is x, y, width and height, while the device takes edges: right is 10 + 100 = 110
  // and bottom is 20 + 50 = 70.
  const int16_t scissor[4] = {10, 20, 100, 50};
  R_EndBatchSurfaceScissored(scissor);
  ShimD3DPipelineState st{};
  ShimD3D_GetContextState(context, &st);
  ASSERT_EQ(st.viewportCount, 1u);
  EXPECT_EQ(st.viewports[0].TopLeftX, 0.0f);
  EXPECT_EQ(st.viewports[0].Width, 640.0f);
  EXPECT_EQ(st.viewports[0].Height, 480.0f);
  ASSERT_EQ(st.scissorCount, 1u);
  EXPECT_EQ(st.scissors[0].left, 10);
  EXPECT_EQ(st.scissors[0].top, 20);
  EXPECT_EQ(st.scissors[0].right, 110);
  EXPECT_EQ(st.scissors[0].bottom, 70);
  // The next plain flush is not clipped by the last one's rectangle.
  R_BatchStretchPic(a.material(), 0, 0, 8, 8, 0, 0, 1, 1, R_COLOR_WHITE);
  R_EndBatchSurface();
  ShimD3D_GetContextState(context, &st);
  // The plain flush has to set the full 640 by 480 scissor again, because the device context keeps
  // the last rectangle until another replaces it.
  EXPECT_EQ(st.scissors[0].right, 640);
  EXPECT_EQ(st.scissors[0].bottom, 480);
  EXPECT_EQ(draws(takeFrame()).size(), 2u);
}

TEST_F(Batch, AFlushWithoutIndicesDrawsNothingAndEmptiesTheBatch) {
  R_BeginBatchSurface(a.material(), R_TECHNIQUE_2D);
  // Vertices without indices, as a builder leaves them when it stops halfway. The flush must still
  // drop them, or the next quad would start at vertex 4.
  R_GetBatchSurface()->vertexCount = 4;
  R_EndBatchSurface();
  EXPECT_EQ(R_GetBatchSurface()->vertexCount, 0u);
  EXPECT_TRUE(draws(takeFrame()).empty());
}

TEST_F(Batch, TheVertexRingStartsAgainWhenTheBatchDoesNotFit) {
  GfxDynamicRing* ring = R_GetDynamicVertexRing();
  ASSERT_NE(ring->buffer, nullptr);
  // This leaves room for two vertices where the quad needs four. The write must go back to the
  // ring's start, which puts the position at exactly four vertices afterwards.
  ring->position = ring->capacity - 2 * uint32_t(sizeof(GfxBatchVertex));
  R_BatchStretchPic(a.material(), 0, 0, 8, 8, 0, 0, 1, 1, R_COLOR_WHITE);
  R_EndBatchSurface();
  EXPECT_EQ(ring->position, 4 * sizeof(GfxBatchVertex));
  const ShimD3DFrame frame = takeFrame();
  bool discarded = false;
  // A discarding map gives the buffer fresh memory, so draws the GPU has not finished keep the
  // vertices they were issued with.
  for (const ShimD3DCallRecord& r : frame.calls)
    if (r.op == SHIM_D3D_OP_MAP && r.a == D3D11_MAP_WRITE_DISCARD) discarded = true;
  EXPECT_TRUE(discarded) << "a write from the ring's start discards it";
}

}  // namespace
