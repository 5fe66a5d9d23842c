// Flare elements: the grouping by material, the take into the frame's
// draw array with its 4096 limit, the geometry reservation with its limits
// and index windows, the pending limit and the writing bracket.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/dvars/dvar.h"
#include "core/print.h"
#include "platform/shim/win32/clock.h"
#include "renderer/front/r_flares.h"
#include "renderer/front/r_scene.h"
#include "renderer/front/r_warnings.h"

namespace {

// Warning lines since the last clear. capture fills this and printed counts in it, so SetUp and
// each row of the reservation table must empty it, or earlier warnings would be counted again.
std::vector<std::string> g_printed;
void capture(int32_t channel, const char* text) {
  // Only the warning channel is kept, so prints on other channels can't change a count.
  if (channel == R_WARNING_CHANNEL) g_printed.emplace_back(text);
}

// Materials are only compared and sorted: fake addresses with their sorted
// index in a table.
const Material* mat(uintptr_t n) { return reinterpret_cast<const Material*>(0x1000 + 16 * n); }
// Handed to the grouping as its sort key, so the fake pointers are never dereferenced there.
// Material 2 sits at 0x1020: 0x20 / 16 = 2, which gives 998. The subtraction is unsigned, so
// numbers must stay at or below 1000.
uint32_t sortedIndexOf(const Material* m) {
  // Material n sorts by 1000 - n: a higher number sorts first.
  return 1000u - uint32_t((reinterpret_cast<uintptr_t>(m) - 0x1000) / 16);
}

class Flares : public ::testing::Test {
 protected:
  void SetUp() override {
    ShimClock_InstallVirtual(1000);
    Dvar_Init();
    R_RegisterWarningDvars();
    R_ClearWarningTimes();
    g_printed.clear();
    Com_SetPrintSink(capture);
    // The frame is begun before the drain because an earlier case may have left the draw array
    // full, and begun again after it so that the case starts with a draw count of 0.
    R_BeginFlareFrame();
    GfxViewInfo drain{};
    R_TakeFlareElements(&drain);  // nothing pending from an earlier case
    R_BeginFlareFrame();
  }
  void TearDown() override {
    GfxFlareWriter* w = nullptr;
    // WritingOpensOnceAndClosingWritesTheCountsBack ends with writing open, and an open writer
    // makes R_BeginFlareElements return null, so every case closes here. The result is ignored
    // because writing may already be closed.
    R_EndFlareElements(&w);
    Com_SetPrintSink(nullptr);
    Dvar_Shutdown();
    ShimClock_UninstallVirtual();
  }
  static int printed(const char* text) {
    int n = 0;
    // A substring match adds 0 or 1 for each line, so text printed around the warning does no
    // harm.
    for (const std::string& line : g_printed) n += line.find(text) != std::string::npos;
    return n;
  }
  static std::vector<uintptr_t> numbers(const GfxFlareElement* e, uint32_t n) {
    std::vector<uintptr_t> out;
    // Undoes mat() to get the material number back from its fake address.
    for (uint32_t i = 0; i < n; ++i) out.push_back((reinterpret_cast<uintptr_t>(e[i].material) - 0x1000) / 16);
    return out;
  }
  // Opens writing, adds the elements of these materials and closes it.
  static void submit(const std::vector<uintptr_t>& materials) {
    GfxFlareWriter* w = nullptr;
    // A failed ASSERT leaves only this helper; the calling case runs on and fails at its own
    // checks.
    ASSERT_NE(R_BeginFlareElements(&w), nullptr);
    for (size_t i = 0; i < materials.size(); ++i)
      R_AddFlareElement(&w->pendingCount, mat(materials[i]), uint32_t(i), 4, 2);
    ASSERT_TRUE(R_EndFlareElements(&w));
    EXPECT_EQ(w, nullptr);
  }
};

TEST_F(Flares, ElementsComeOutInMaterialOrderEachMaterialInSubmissionOrder) {
  struct Case {
    const char* what;
    std::vector<uintptr_t> in;   // material numbers (a higher number sorts first)
    std::vector<uintptr_t> out;
    std::vector<uint32_t> firsts;  // the elements' first values: their submission places
  } cases[] = {
      {"A, A, B, A", {2, 2, 1, 2}, {2, 2, 2, 1}, {0, 1, 3, 2}},
      {"three interleaved", {1, 3, 2, 3, 1, 2}, {3, 3, 2, 2, 1, 1}, {1, 3, 2, 5, 0, 4}},
      {"one", {7}, {7}, {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<GfxFlareElement> in;
    // The first field carries the submission place, which lets the output show how equal materials
    // were ordered.
    for (size_t i = 0; i < c.in.size(); ++i) in.push_back({mat(c.in[i]), 0, uint32_t(i), 1, 0});
    std::vector<GfxFlareElement> out(in.size());
    ASSERT_EQ(R_GroupFlareElementsByMaterial(in.data(), uint32_t(in.size()), out.data(), sortedIndexOf),
              uint32_t(in.size()));
    EXPECT_EQ(numbers(out.data(), uint32_t(out.size())), c.out);
    // In the interleaved row, material 3 was submitted at places 1 and 3, material 2 at 2 and 5,
    // and material 1 at 0 and 4, so the firsts read 1, 3, 2, 5, 0, 4.
    for (size_t i = 0; i < out.size(); ++i) EXPECT_EQ(out[i].first, c.firsts[i]) << i;
  }
}

TEST_F(Flares, TwoHundredDistinctMaterialsAreAllGroupedInOrder) {
  // More distinct materials than a small table would hold: none is lost.
  std::vector<GfxFlareElement> in;
  // 37 and 200 share no factor, so 200 steps visit each material once and 400 elements hold each
  // exactly twice, 200 places apart. Material 1 comes at i = 0 and i = 200.
  for (uint32_t i = 0; i < 400; ++i) in.push_back({mat(1 + (i * 37) % 200), 0, i, 1, 0});
  std::vector<GfxFlareElement> out(in.size());
  ASSERT_EQ(R_GroupFlareElementsByMaterial(in.data(), 400, out.data(), sortedIndexOf), 400u);
  for (size_t i = 1; i < out.size(); ++i) {
    const uint32_t a = sortedIndexOf(out[i - 1].material), b = sortedIndexOf(out[i].material);
    ASSERT_LE(a, b) << i;
    if (a == b) {
      EXPECT_LT(out[i - 1].first, out[i].first) << i;
    }
  }
}

TEST_F(Flares, AViewTakesThePendingElementsIntoTheFramesDrawArray) {
  submit({5, 5, 4, 5});
  EXPECT_EQ(R_GetPendingFlareElementCount(), 4u);
  GfxViewInfo view{};
  R_TakeFlareElements(&view);
  // The take empties the pending list; otherwise the second view below would draw the same four
  // elements again.
  EXPECT_EQ(R_GetPendingFlareElementCount(), 0u);
  EXPECT_EQ(view.firstFlareElement, 0u);
  EXPECT_EQ(view.flareElementCount, 4u);
  const GfxFlareBuffer* b = R_GetFrameFlareBuffer();
  EXPECT_EQ(b->drawCount, 4u);
  // A second view after it starts where the first ended, with nothing new.
  GfxViewInfo second{};
  R_TakeFlareElements(&second);
  EXPECT_EQ(second.firstFlareElement, 4u);
  EXPECT_EQ(second.flareElementCount, 0u);
}

TEST_F(Flares, WithFourThousandNinetyUsedAViewOfTenGetsSixAndTheWarning) {
  GfxFlareBuffer* b = R_GetFrameFlareBuffer();
  // Setting the count directly leaves room for 4096 - 4090 = 6 without submitting thousands of
  // elements.
  b->drawCount = 4090;
  submit({1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
  GfxViewInfo view{};
  R_TakeFlareElements(&view);
  EXPECT_EQ(view.firstFlareElement, 4090u);
  EXPECT_EQ(view.flareElementCount, 6u);
  EXPECT_EQ(b->drawCount, R_MAX_FRAME_FLARE_ELEMENTS);
  EXPECT_EQ(printed("Too many flare elements.\n"), 1);
  // The four elements that don't fit are dropped, not held back for a later view.
  EXPECT_EQ(R_GetPendingFlareElementCount(), 0u);
}

TEST_F(Flares, ThePendingListHoldsOneThousandTwentyFour) {
  GfxFlareWriter* w = nullptr;
  ASSERT_NE(R_BeginFlareElements(&w), nullptr);
  // The last three calls find the list full. They must leave the count at the limit, and together
  // they print one warning.
  for (uint32_t i = 0; i < R_MAX_PENDING_FLARE_ELEMENTS + 3; ++i) R_AddFlareElement(&w->pendingCount, mat(1), i, 0, 1);
  EXPECT_EQ(w->pendingCount, R_MAX_PENDING_FLARE_ELEMENTS);
  EXPECT_EQ(printed("Too many flare elements.\n"), 1);
  ASSERT_TRUE(R_EndFlareElements(&w));
  EXPECT_EQ(R_GetPendingFlareElementCount(), R_MAX_PENDING_FLARE_ELEMENTS);
}

TEST_F(Flares, WritingOpensOnceAndClosingWritesTheCountsBack) {
  GfxFlareWriter* w = nullptr;
  ASSERT_NE(R_BeginFlareElements(&w), nullptr);
  GfxFlareWriter* again = nullptr;
  EXPECT_EQ(R_BeginFlareElements(&again), nullptr) << "writing is already open";
  EXPECT_EQ(w->maxVerts, R_MAX_FLARE_VERTS);
  EXPECT_EQ(w->maxIndices, R_MAX_FLARE_INDICES);
  GfxFlareReservation r{};
  ASSERT_TRUE(R_ReserveFlareGeometry(&r, w, 4, 6));
  // This overwrites r, so the checks below describe the second reservation: it starts after the
  // first one's 4 vertices and 6 indices, in the same window.
  ASSERT_TRUE(R_ReserveFlareGeometry(&r, w, 4, 6));
  EXPECT_EQ(r.baseVertex, 0u);
  EXPECT_EQ(r.firstVertex, 4u);
  EXPECT_EQ(r.indices, w->indexData + 6);
  EXPECT_EQ(R_GetFlareVertex(w, 5), w->vertexData + 5 * R_FLARE_VERTEX_STRIDE);
  // Closing nulls w, so a copy is kept to try the second close with a writer that isn't null.
  GfxFlareWriter* held = w;
  EXPECT_TRUE(R_EndFlareElements(&w));
  EXPECT_EQ(w, nullptr);
  EXPECT_FALSE(R_EndFlareElements(&held)) << "already closed";
  const GfxFlareBuffer* b = R_GetFrameFlareBuffer();
  EXPECT_EQ(b->usedIndices, 12u);
  // The frame buffer keeps vertices in bytes while the writer counts them whole: 4 + 4 vertices
  // are stored as 8 strides and come back as 8 on reopening.
  EXPECT_EQ(b->usedVertexBytes, 8 * R_FLARE_VERTEX_STRIDE);
  // Writing again continues after what the frame holds.
  ASSERT_NE(R_BeginFlareElements(&w), nullptr);
  EXPECT_EQ(w->usedVerts, 8u);
  EXPECT_EQ(w->usedIndices, 12u);
}

TEST_F(Flares, AReservationPastALimitFailsWithItsWarningAndANewWindowStartsAt65536) {
  struct Case {
    const char* what;
    uint32_t usedVerts, usedIndices, base, verts, indices;
    bool ok;
    const char* warning;
    // Read only for rows that succeed; the zeros in the failing rows are placeholders.
    uint32_t wantBase, wantFirst;
  } cases[] = {
      {"fits", 10, 12, 0, 4, 6, true, nullptr, 0, 10},
      {"vertices full", 69998, 0, 0, 4, 6, false, "MAX_FLARE_VERTS exceeded.\n", 0, 0},
      {"indices full", 0, 99996, 0, 4, 6, false, "MAX_FLARE_INDICES exceeded.\n", 0, 0},
      {"last of the window", 65531, 0, 0, 4, 6, true, nullptr, 0, 65531},
      {"past the window", 65532, 0, 0, 4, 6, true, nullptr, 65532, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    R_ClearWarningTimes();
    g_printed.clear();
    // Indices are 16 bits wide, so vertex numbers must be relative to a base once the buffer grows
    // past that range.
    std::vector<uint16_t> indices(100000);
    GfxFlareWriter w{};
    w.indexData = indices.data();
    w.vertexStride = 48;
    w.usedVerts = c.usedVerts;
    w.usedIndices = c.usedIndices;
    w.baseVertex = c.base;
    // The total lies above 65536, so the window rows reach the window's end before this limit. In
    // the failing rows 69998 + 4 = 70002 and 99996 + 6 = 100002 go over.
    w.maxVerts = 70000;
    w.maxIndices = 100000;
    w.vertexWarning = R_WARN_MAX_FLARE_VERTS;
    w.indexWarning = R_WARN_MAX_FLARE_INDICES;
    GfxFlareReservation r{};
    EXPECT_EQ(R_ReserveFlareGeometry(&r, &w, c.verts, c.indices), c.ok);
    if (c.warning) {
      EXPECT_EQ(printed(c.warning), 1);
    }
    if (!c.ok) {
      // A refused reservation leaves both counts alone, so nothing is used up by the failure.
      EXPECT_EQ(w.usedVerts, c.usedVerts);
      EXPECT_EQ(w.usedIndices, c.usedIndices);
      continue;
    }
    EXPECT_TRUE(g_printed.empty());
    // 65531 + 4 = 65535 still fits the window at base 0. 65532 + 4 = 65536 doesn't, so the base
    // moves to 65532 and numbering restarts at 0.
    EXPECT_EQ(r.baseVertex, c.wantBase);
    EXPECT_EQ(r.firstVertex, c.wantFirst);
    // The used count runs on across windows; only the base and first vertex change.
    EXPECT_EQ(w.usedVerts, c.usedVerts + c.verts);
  }
}

}  // namespace
