// The occlusion-query pool on the recording device: allocation with its
// reserved sun record and the exhausted answer, indices outside the pool,
// the quad of a point or direction, the read-back of scripted sample
// counts four frames late, impossible counts, the fallback without query
// objects (on-screen share and sight trace), and the save and load of the
// records.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "core/memory/memfile.h"
#include "platform/shim/d3d11/d3d11.h"
#include "platform/win/sys_threads.h"
#include "renderer/back/draw/r_batch.h"
#include "renderer/back/draw/r_state_scope.h"
#include "renderer/back/model/r_light_grid.h"
#include "renderer/back/post/r_occlusion_queries.h"
#include "renderer/front/r_warnings.h"
#include "renderer/r_public.h"
#include "support/renderer/test_render_device.h"

namespace {

// A view along +x (rows as vectors: x' = -y, y' = z, w = x), 640 x 480.
GfxOcclusionView forwardView(float pixelAspect = 1.0f) {
  // The third column stays zero, so a projected point has no depth of its own. The direction (1,
  // 0.5, 0.25) gives x = -0.5, y = 0.25 and w = 1.
  GfxOcclusionView v{};
  v.viewProjection[1][0] = -1.0f;
  v.viewProjection[2][1] = 1.0f;
  v.viewProjection[0][3] = 1.0f;
  v.forward[0] = 1.0f;
  v.viewport[2] = 640;
  v.viewport[3] = 480;
  v.pixelAspect = pixelAspect;
  return v;
}

uint32_t g_traceAnswer = 0;
uint32_t g_traceMask = 0;
// Stands in for the sight trace: it returns the scripted answer, 0 for a clear line and anything
// else for a blocked one, and keeps the mask it was called with.
uint32_t traceStub(uint32_t, const float*, const float*, const void*, uint32_t, uint32_t mask) {
  g_traceMask = mask;
  return g_traceAnswer;
}

class OcclusionQueries : public ::testing::Test {
 protected:
  // Runs once, before the first SetUp starts the device and takes the context lock.
  static void SetUpTestSuite() {
    Sys_InitCriticalSections();
    Sys_InitMainThread();
  }
  void SetUp() override {
    TestStartRenderDevice("640x480");
    R_LockGfxContext();
    GfxDeviceState* device = R_GetImmediateDeviceState();
    device->context = R_GetCreatedContext();
    R_ResetSurfaceBatch();
    // A pool of this test's own: fresh records with their query objects.
    R_ReleaseOcclusionQueries();
    // The reset sits between release and creation: no record holds a query object while it is
    // cleared, and the creation then fills the slots of the fresh records.
    R_InitOcclusionQueryRecords();
    R_CreateOcclusionQueries();
    // Warnings are limited by time, so one left from an earlier test could hold back the warning a
    // test here expects.
    R_ClearWarningTimes();
  }
  // The scripted answers, the faults and the trace are global and would carry over into the next
  // test. The context is unlocked before the device is stopped.
  void TearDown() override {
    ShimD3D_ScriptQueryAnswers(0, false, 0);
    ShimD3D_ClearFaults();
    R_SetLightGridTrace(nullptr);
    R_ResetSurfaceBatch();
    R_UnlockGfxContext();
    TestStopRenderDevice();
  }
  // Issues frames first..last-1 of the view.
  static void issueFrames(GfxOcclusionView view, uint32_t first, uint32_t last) {
    for (uint32_t f = first; f < last; ++f) {
      view.frameCount = f;
      R_IssueOcclusionQueries(&view);
    }
  }
  // Returns a snapshot, which has to be fetched again after further frames. A bad index fails the
  // test and gives back a zeroed record.
  static GfxOcclusionQueryRecord record(uint16_t index) {
    GfxOcclusionQueryRecord q{};
    EXPECT_TRUE(R_GetOcclusionQueryRecord(index, &q));
    return q;
  }
};

TEST_F(OcclusionQueries, OrdinaryRecordsStopAt127AndTheSunsIsReserved) {
  // Indices are handed out in ascending order from 0, so the 127 ordinary records are 0 to 126.
  for (int32_t i = 0; i < 127; ++i) ASSERT_EQ(R_AllocOcclusionQuery(0, nullptr, true, 0.0f, false), i);
  EXPECT_EQ(R_AllocOcclusionQuery(0, nullptr, true, 0.0f, false), R_OCCLUSION_QUERY_NONE);
  // Warning 75 was raised this frame: another is held back.
  EXPECT_FALSE(R_WarnOncePerFrame(R_WARN_OCCLUSION_QUERIES_EXCEEDED, R_OCCLUSION_QUERY_COUNT));
  // The last argument asks for the sun's record. It is still available with the ordinary ones used
  // up, but only once.
  EXPECT_EQ(R_AllocOcclusionQuery(0, nullptr, false, 0.0f, true), R_SUN_OCCLUSION_QUERY);
  EXPECT_EQ(R_AllocOcclusionQuery(0, nullptr, false, 0.0f, true), R_OCCLUSION_QUERY_NONE);
  R_FreeOcclusionQuery(5);
  EXPECT_EQ(R_AllocOcclusionQuery(2, nullptr, true, 0.0f, false), 5) << "the first free record";
  EXPECT_TRUE(R_HasOcclusionQueries(2));
  EXPECT_FALSE(R_HasOcclusionQueries(3));
}

TEST_F(OcclusionQueries, IndicesOutsideThePoolDoNothing) {
  // A valid record with a known visibility and no position, to show that the calls with bad
  // indices leave the pool untouched.
  const uint16_t kept = R_AllocOcclusionQuery(0, nullptr, true, 0.0f, false);
  R_SetOcclusionQueryVisibility(kept, 0.5f);
  const float v[3] = {1.0f, 2.0f, 3.0f};
  // 128 is the first index past the pool. R_OCCLUSION_QUERY_NONE is what a failed allocation
  // returns, so that result can be passed on to these functions without a check.
  for (uint16_t index : {uint16_t(128), uint16_t(200), R_OCCLUSION_QUERY_NONE}) {
    R_SetOcclusionQueryPosition(index, v);
    R_SetOcclusionQueryVisibility(index, 1.0f);
    R_FreeOcclusionQuery(index);
    EXPECT_EQ(R_GetOcclusionQueryVisibility(index), 0.0f) << index;
    GfxOcclusionQueryRecord q;
    EXPECT_FALSE(R_GetOcclusionQueryRecord(index, &q)) << index;
  }
  const GfxOcclusionQueryRecord q = record(kept);
  EXPECT_TRUE(q.inUse);
  EXPECT_FALSE(q.hasPosition);
  EXPECT_EQ(q.visibility, 0.5f);
}

TEST_F(OcclusionQueries, TheQuadCoversSixteenPixelsOverTheAspectAroundTheProjection) {
  struct Case {
    const char* name;
    float vector[3];
    bool isPoint;
    float depthOffset;
    float aspect;
    float x, y;  // the centre in clip space
    bool built;
  } cases[] = {
      {"a direction ahead", {1, 0, 0}, false, 0, 1, 0, 0, true},
      {"a direction up and left", {1, 0.5f, 0.25f}, false, 0, 1, -0.5f, 0.25f, true},
      {"a wide pixel", {1, 0, 0}, false, 0, 2, 0, 0, true},
      {"a point ahead of the eye", {100, 10, 0}, true, 0, 1, -0.1f, 0, true},
      {"a point moved forward along the view", {50, 10, 0}, true, 50, 1, -0.1f, 0, true},
      {"a direction behind", {-1, 0, 0}, false, 0, 1, 0, 0, false},
  };
  // The depth offset moves a point along the view's forward axis: (50, 10, 0) moved by 50 becomes
  // (100, 10, 0), which projects to x = -10 / 100 = -0.1, the same as the case before it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GfxOcclusionView view = forwardView(c.aspect);
    view.origin[0] = c.isPoint ? 0.0f : 5.0f;  // a direction ignores the origin
    GfxBatchVertex v[4];
    const bool built = R_BuildOcclusionQuad(&view, c.vector, c.isPoint, c.depthOffset, 16.0f, 16.0f, 0xFF000000u, v);
    // The vertices are not initialised here, so they are read only after a successful build.
    ASSERT_EQ(built, c.built);
    if (!built) continue;
    // Half extents in clip space, where the screen is 2 units wide: 16 of 640 pixels are 0.05
    // wide, so half is 16 / 640 = 0.025. A pixel aspect of 2 halves that to 0.0125.
    const float dx = 16.0f / (c.aspect * 640.0f), dy = 16.0f / 480.0f;
    // The corners run top right, bottom right, bottom left, top left, and the texture coordinates
    // follow the same order.
    const float want[4][2] = {{c.x + dx, c.y + dy}, {c.x + dx, c.y - dy}, {c.x - dx, c.y - dy}, {c.x - dx, c.y + dy}};
    const float st[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (int32_t k = 0; k < 4; ++k) {
      EXPECT_NEAR(v[k].xyzw[0], want[k][0], 1e-6f) << k;
      EXPECT_NEAR(v[k].xyzw[1], want[k][1], 1e-6f) << k;
      EXPECT_FLOAT_EQ(v[k].xyzw[2], R_OCCLUSION_QUAD_DEPTH_BIAS);
      EXPECT_EQ(v[k].xyzw[3], 1.0f);
      EXPECT_EQ(v[k].color, 0xFF000000u);
      EXPECT_EQ(v[k].texCoord[0], st[k][0]);
      EXPECT_EQ(v[k].texCoord[1], st[k][1]);
    }
  }
  EXPECT_EQ(R_OcclusionExpectedSamples(1.0f), 256u);
  // 16 / 0.75 = 21.33 is rounded up to 22, not to the nearest number.
  EXPECT_EQ(R_OcclusionExpectedSamples(0.75f), 22u * 16u);
}

TEST_F(OcclusionQueries, CountsAreReadFourFramesLateAndImpossibleOnesKeepTheOldVisibility) {
  const float ahead[3] = {1, 0, 0};
  const uint16_t index = R_AllocOcclusionQuery(0, ahead, false, 0.0f, false);
  const uint16_t other = R_AllocOcclusionQuery(1, ahead, false, 0.0f, false);
  const GfxOcclusionView view = forwardView();
  // The visibility is the count over the expected samples, here 128 / 256 = 0.5.
  ShimD3D_ScriptQueryAnswers(2, true, 128);  // half of a 16 x 16 quad, after two "not yet"
  // Frames 0 to 3 fill the four ring slots; frame 4 returns to slot 0 and is the first that has a
  // count to read.
  issueFrames(view, 0, 4);
  GfxOcclusionQueryRecord q = record(index);
  EXPECT_EQ(q.visibility, 0.0f) << "nothing read before the ring comes round";
  for (int32_t s = 0; s < 4; ++s) {
    EXPECT_EQ(q.issued[s], 1) << s;
    EXPECT_EQ(q.expected[s], 256u) << s;
  }
  EXPECT_EQ(record(other).issued[0], 0) << "another client's record waits for its own view";
  issueFrames(view, 4, 5);
  EXPECT_FLOAT_EQ(R_GetOcclusionQueryVisibility(index), 0.5f);
  // More samples than the quad has (multisampling): the old visibility
  // stays and warning 74 is raised.
  ShimD3D_ScriptQueryAnswers(0, true, 600);
  // Eight frames are two full turns of the ring, so the new answer is read from every slot. 600 /
  // 256 would be about 2.34, and the count is dropped rather than clamped to 1.
  issueFrames(view, 5, 13);
  EXPECT_FLOAT_EQ(R_GetOcclusionQueryVisibility(index), 0.5f);
  // Warning 74 was raised this frame: another is held back.
  EXPECT_FALSE(R_WarnOncePerFrame(R_WARN_OCCLUSION_SAMPLES, 1, 0));
  EXPECT_EQ(record(index).resultInvalid, 0) << "cleared again once the query is issued";
  // A full count reads 1, never more.
  ShimD3D_ScriptQueryAnswers(0, true, 256);
  issueFrames(view, 13, 21);
  EXPECT_FLOAT_EQ(R_GetOcclusionQueryVisibility(index), 1.0f);
}

TEST_F(OcclusionQueries, ARecordNeverPositionedIsNeverIssued) {
  const uint16_t index = R_AllocOcclusionQuery(0, nullptr, true, 0.0f, false);
  // A full count is scripted, so a record issued by mistake would end up with visibility 1 instead
  // of 0.
  ShimD3D_ScriptQueryAnswers(0, true, 256);
  issueFrames(forwardView(), 0, 8);
  const GfxOcclusionQueryRecord q = record(index);
  EXPECT_EQ(q.visibility, 0.0f);
  for (uint8_t issued : q.issued) EXPECT_EQ(issued, 0);
  // Positioned, it joins the next frame.
  const float ahead[3] = {1, 0, 0};
  R_SetOcclusionQueryPosition(index, ahead);
  // Frame 8 falls on slot 0 again, 8 modulo 4.
  issueFrames(forwardView(), 8, 9);
  EXPECT_EQ(record(index).issued[0], 1);
}

TEST_F(OcclusionQueries, WithoutQueryObjectsTheBoxOnScreenAndASightTraceDecide) {
  R_ReleaseOcclusionQueries();
  R_SetLightGridTrace(traceStub);
  // The box is 0.05 wide in clip space and centred on the projection. At (1, -1, 0) the centre is
  // x = 1, so half of it lies on the screen; at (1, 1, 1) the centre is the corner (-1, 1), so a
  // quarter does. At (1, 3, 0) it is x = -3, entirely outside.
  struct Case {
    const char* name;
    float vector[3];
    uint32_t blocked;
    float want;
  } cases[] = {
      {"ahead and clear", {1, 0, 0}, 0, 1.0f},
      {"ahead and blocked", {1, 0, 0}, 7, 0.0f},
      {"on the right edge: half the box", {1, -1, 0}, 0, 0.5f},
      {"in the top left corner: a quarter", {1, 1, 1}, 0, 0.25f},
      {"off the screen", {1, 3, 0}, 0, 0.0f},
      {"behind", {-1, 0, 0}, 0, 0.0f},
  };
  uint32_t frame = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts with empty records, so neither an allocation nor a trace hint is left over
    // from the case before.
    R_InitOcclusionQueryRecords();
    const uint16_t index = R_AllocOcclusionQuery(0, c.vector, false, 0.0f, false);
    // A value that no case expects, so a result of 0 must have been written and not merely left in
    // place.
    R_SetOcclusionQueryVisibility(index, 0.3f);
    g_traceAnswer = c.blocked;
    // Cleared so that a case in which no trace runs cannot pass on the mask of an earlier one.
    g_traceMask = 0;
    issueFrames(forwardView(), frame, frame + 1);
    ++frame;
    EXPECT_FLOAT_EQ(R_GetOcclusionQueryVisibility(index), c.want);
    // For a box off the screen or behind the eye nothing is claimed about the trace, only that the
    // visibility is 0.
    if (c.want > 0.0f || c.blocked) {
      EXPECT_EQ(g_traceMask, R_OCCLUSION_TRACE_MASK);
      EXPECT_EQ(record(index).traceHint, c.blocked) << "the answer is the next trace's hint";
    }
  }
}

TEST_F(OcclusionQueries, AFailedCreationLeavesThatSlotOnTheFallback) {
  R_ReleaseOcclusionQueries();
  // The very first creation fails, which is slot 0 of record 0; the remaining creations go on.
  ShimD3D_FailCall(SHIM_D3D_CALL_CREATE_QUERY, 0, E_OUTOFMEMORY);
  R_CreateOcclusionQueries();
  // One lost slot takes one from a total of R_OCCLUSION_QUERY_COUNT, so the count goes by records
  // and not by single query objects.
  EXPECT_EQ(R_CountOcclusionQueryObjects(), uint32_t(R_OCCLUSION_QUERY_COUNT - 1));
  GfxOcclusionQueryRecord q = record(0);
  EXPECT_EQ(q.queries[0], nullptr);
  EXPECT_NE(q.queries[1], nullptr);
  // Record 0's slot 0 measures through the fallback, its slot 1 issues.
  R_SetLightGridTrace(traceStub);
  g_traceAnswer = 0;
  const float ahead[3] = {1, 0, 0};
  ASSERT_EQ(R_AllocOcclusionQuery(0, ahead, false, 0.0f, false), 0);
  // Frame 0 falls on the slot without an object. The fallback sets the visibility in that same
  // frame, with no wait for the ring.
  issueFrames(forwardView(), 0, 1);
  q = record(0);
  EXPECT_EQ(q.issued[0], 0);
  EXPECT_FLOAT_EQ(q.visibility, 1.0f) << "the fallback's measure";
  issueFrames(forwardView(), 1, 2);
  EXPECT_EQ(record(0).issued[1], 1);
}

TEST_F(OcclusionQueries, TheRecordsSurviveASaveAndALoadKeepsTheRunningQueries) {
  const float ahead[3] = {1, 0, 0};
  const float point[3] = {10, 20, 30};
  // Three kinds of record: a positioned direction, another client's point with a depth offset, and
  // the sun's without a position.
  ASSERT_EQ(R_AllocOcclusionQuery(0, ahead, false, 0.0f, false), 0);
  ASSERT_EQ(R_AllocOcclusionQuery(3, point, true, 4.0f, false), 1);
  ASSERT_EQ(R_AllocOcclusionQuery(0, nullptr, false, 0.0f, true), R_SUN_OCCLUSION_QUERY);
  ShimD3D_ScriptQueryAnswers(0, true, 64);
  // Five frames: all four slots of record 0 are issued and slot 0 is read once, giving 64 / 256 =
  // 0.25, which is the visibility that gets saved.
  issueFrames(forwardView(), 0, 5);
  GfxOcclusionQueryRecord before[R_OCCLUSION_QUERY_COUNT];
  for (int32_t i = 0; i < R_OCCLUSION_QUERY_COUNT; ++i) before[i] = record(uint16_t(i));

  std::vector<uint8_t> buffer(1 << 16);
  MemFile out;
  MemFile_InitForWriting(&out, buffer.size(), buffer.data(), true, false);
  R_SaveOcclusionQueries(&out);
  // Ends the writing; out.size then gives the length in use, to which the buffer is cut for
  // reading.
  MemFile_StartSegment(&out, -1);
  buffer.resize(out.size);

  // A freed record and a changed visibility, both of which the load has to undo.
  R_FreeOcclusionQuery(0);
  R_SetOcclusionQueryVisibility(1, 0.9f);
  MemFile in;
  MemFile_InitForReading(&in, buffer.size(), buffer.data(), false);
  R_LoadOcclusionQueries(&in);
  MemFile_MoveToSegment(&in, -1);
  MemFile_Reset();
  for (int32_t i = 0; i < R_OCCLUSION_QUERY_COUNT; ++i) {
    SCOPED_TRACE(i);
    const GfxOcclusionQueryRecord q = record(uint16_t(i));
    // Only the leading saved bytes are compared. The query objects and the issued flags are
    // checked separately, since they belong to the running device and must not come from the file.
    EXPECT_EQ(std::memcmp(&q, &before[i], R_OCCLUSION_QUERY_SAVED_BYTES), 0);
    EXPECT_EQ(std::memcmp(q.queries, before[i].queries, sizeof(q.queries)), 0) << "the device's objects stay";
    EXPECT_EQ(std::memcmp(q.issued, before[i].issued, sizeof(q.issued)), 0);
    EXPECT_EQ(q.readCursor, 0u);
    EXPECT_EQ(q.lastResult, R_OCCLUSION_RESULT_ERROR);
    // Queries in flight at the load measured the state before it, so a record with any slot issued
    // must drain them first. A record that never issued one, such as client 3's, has nothing to
    // drain.
    EXPECT_EQ(q.drainPending, q.issued[0] || q.issued[1] || q.issued[2] || q.issued[3]);
  }
  EXPECT_FLOAT_EQ(record(0).visibility, 0.25f);
  // The drain runs once, then the record measures again.
  issueFrames(forwardView(), 5, 10);
  EXPECT_EQ(record(0).drainPending, 0);
  EXPECT_FLOAT_EQ(record(0).visibility, 0.25f);
}

TEST_F(OcclusionQueries, ALoadTakesOnlyWhatARecordCanHold) {
  uint8_t bytes[R_OCCLUSION_QUERY_COUNT][R_OCCLUSION_QUERY_SAVED_BYTES];
  std::memset(bytes, 0xFF, sizeof(bytes));  // every flag 255, every float a NaN
  std::vector<uint8_t> buffer(1 << 16);
  MemFile out;
  MemFile_InitForWriting(&out, buffer.size(), buffer.data(), true, false);
  // Writes the record bytes as one block in place of R_SaveOcclusionQueries, to give the load
  // values that a save would not produce.
  MemFile_WriteData(&out, int32_t(sizeof(bytes)), bytes);
  MemFile_StartSegment(&out, -1);
  buffer.resize(out.size);
  MemFile in;
  MemFile_InitForReading(&in, buffer.size(), buffer.data(), false);
  R_LoadOcclusionQueries(&in);
  MemFile_MoveToSegment(&in, -1);
  MemFile_Reset();
  for (int32_t i = 0; i < R_OCCLUSION_QUERY_COUNT; ++i) {
    const GfxOcclusionQueryRecord q = record(uint16_t(i));
    // Flags of 255 come back as 1, and a visibility that is NaN comes back as 0. Assertions are
    // used so that a failure stops at the first record instead of repeating for all of them.
    ASSERT_EQ(q.inUse, 1);
    ASSERT_EQ(q.isPoint, 1);
    ASSERT_EQ(q.hasPosition, 0) << "a vector that is no number is no position";
    ASSERT_EQ(q.visibility, 0.0f);
  }
  // Nothing positioned: the issue draws nothing and reads nothing.
  issueFrames(forwardView(), 0, 4);
  EXPECT_EQ(record(0).issued[0], 0);
}

}  // namespace
