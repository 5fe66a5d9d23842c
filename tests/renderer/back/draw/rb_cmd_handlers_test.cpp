// The backend's 2D command handlers on the batch: each advances by its
// record's size, the geometry of plain, rotated and free quads, the
// clipped scissor, the capture stamps, the shell-shock fade, the guarded
// code-constant store and the view modes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "batch_scene.h"
#include "renderer/back/draw/r_batch_services.h"
#include "renderer/back/frame/r_code_inputs.h"
#include "renderer/back/frame/rb_cmd_handlers.h"
#include "renderer/device/r_font.h"

namespace {

// A record of `size` bytes of `type`, its fields written at their offsets.
struct Record {
  // The vector's length is the record size, and its zero fill leaves fields that a test does not
  // write as zero bytes.
  std::vector<uint8_t> bytes;
  // The first two bytes hold the size in the host's byte order and the third holds the type, so a
  // record needs at least three bytes. The smallest one used here is 4, a header with no fields.
  Record(uint8_t type, uint16_t size) : bytes(size, 0) {
    std::memcpy(bytes.data(), &size, 2);
    bytes[2] = type;
  }
  // The argument's type decides the field's width: 0u writes four bytes, uint8_t(7) one and a
  // pointer its full size. The memcpy allows unaligned offsets, such as a pointer at 4. There is
  // no bounds check, so offset plus sizeof(v) must stay within the record's size.
  template <typename T>
  Record& put(uint32_t offset, T v) {
    std::memcpy(bytes.data() + offset, &v, sizeof(v));
    return *this;
  }
  // Writes the values back to back, four bytes apart: floats(16, four values) fills bytes 16 to
  // 31.
  Record& floats(uint32_t offset, std::initializer_list<float> v) {
    for (float f : v) put(offset, f), offset += 4;
    return *this;
  }
};

using Handler = const uint8_t* (*)(const uint8_t**);

class CmdHandlers : public BatchScene {
 protected:
  void SetUp() override {
    BatchScene::SetUp();
    R_ResetCmdHandlers();
    // An aspect of 1 makes a rotated picture turn without stretching, so the expected corners can
    // be worked out as a plain rotation. The aspect test overrides it after this set-up.
    source->aspect2D = 1.0f;
  }
  void TearDown() override {
    // The 2D time is set through a free function and not held in the fixture, so it is put back
    // here before the next test starts.
    R_SetBackend2DTime(0);
    BatchScene::TearDown();
  }
  // Runs the handler; checks that it advanced by the size and returned the record.
  static void run(Handler h, const Record& r) {
    // The handler gets the address of the cursor, so it can move it while returning the start it
    // was given. The first check makes the call, and the second reads the cursor which that call
    // moved.
    const uint8_t* cursor = r.bytes.data();
    EXPECT_EQ(h(&cursor), r.bytes.data());
    EXPECT_EQ(cursor, r.bytes.data() + r.bytes.size());
  }
  // Builds the 56-byte layout shared by types 10, 11 and 12: material at 8, x, y, width and height
  // at 16, the texture rectangle 0, 0, 1, 1 at 32, colour at 48 and angle at 52. Types 10 and 11
  // leave the angle at 0.
  static Record pic(uint8_t type, const Material* m, float x, float y, float w, float h, float angle = 0) {
    Record r(type, 56);
    r.put(8, m).floats(16, {x, y, w, h, 0.0f, 0.0f, 1.0f, 1.0f}).put(48, 0xFF00FF00u).put(52, angle);
    return r;
  }
  // Compares x and y of four consecutive batch vertices, starting at index `first`. The quad must
  // still be pending, as a drawn batch starts again at 0. The tolerance covers the sine and cosine
  // of 90 degrees, which are not exact in floats.
  static void expectCorners(uint32_t first, const float (*want)[2]) {
    const GfxBatchSurface* b = R_GetBatchSurface();
    for (int i = 0; i < 4; ++i) {
      EXPECT_NEAR(b->vertices[first + i].xyzw[0], want[i][0], 1e-4f) << "corner " << i;
      EXPECT_NEAR(b->vertices[first + i].xyzw[1], want[i][1], 1e-4f) << "corner " << i;
    }
  }
};

TEST_F(CmdHandlers, TypeFourteenOfAnySizePassesWithNoEffect) {
  // 4 is a bare header, so the handler has to take its step from the size field and not from a
  // fixed layout for the type.
  for (uint16_t size : {4, 8, 60, 1024}) {
    Record r(14, size);
    run(R_SkipCmd, r);
  }
  EXPECT_EQ(R_GetBatchSurface()->vertexCount, 0u);
}

TEST_F(CmdHandlers, PicturesWriteTheirQuads) {
  run(R_StretchPicCmd, pic(10, a.material(), 10, 20, 30, 40));
  // The corners run top left, top right, bottom right, bottom left: the right edge is 10 + 30 = 40
  // and the bottom edge 20 + 40 = 60.
  const float rect[4][2] = {{10, 20}, {40, 20}, {40, 60}, {10, 60}};
  expectCorners(0, rect);
  // The material is the same as before, so the quad joins the batch as vertices 4 to 7. Flipping
  // changes the texture coordinates and leaves the positions as they were.
  run(R_StretchPicFlippedCmd, pic(11, a.material(), 10, 20, 30, 40));
  expectCorners(4, rect);
  const GfxBatchSurface* b = R_GetBatchSurface();
  EXPECT_EQ(b->vertices[5].texCoord[0], 0.0f);  // transposed: (tx0, ty1)
  EXPECT_EQ(b->vertices[5].texCoord[1], 1.0f);
  EXPECT_EQ(b->vertices[0].color, 0xFF00FF00u);
  // A rotated picture of 90 degrees turns about its centre (25, 40).
  run(R_RotatedPicCmd, pic(12, a.material(), 10, 20, 30, 40, 90.0f));
  // The top left corner lies at (-15, -20) from the centre. A turn of 90 degrees maps (dx, dy) to
  // (-dy, dx), which is (20, -15), so the corner lands on (45, 25).
  const float turned[4][2] = {{45, 25}, {45, 55}, {5, 55}, {5, 25}};
  expectCorners(8, turned);
  EXPECT_EQ(b->vertexCount, 12u);
  EXPECT_EQ(b->indexCount, 18u);
  // The third quad starts at vertex 8 and index 12. Its two triangles are base + 3, base, base + 2
  // and base + 2, base, base + 1, sharing the diagonal from 8 to 10.
  const uint16_t want[6] = {11, 8, 10, 10, 8, 9};
  EXPECT_EQ(std::memcmp(b->indices + 12, want, sizeof(want)), 0);
}

TEST_F(CmdHandlers, RotatedPictureFollowsThePixelAspect) {
  source->aspect2D = 0.5f;
  run(R_RotatedPicCmd, pic(12, a.material(), 0, 0, 20, 20, 90.0f));
  // dx cos - dy sin / r, dx sin r + dy cos about (10, 10).
  const float want[4][2] = {{10 + 20, 10 - 5}, {10 + 20, 10 + 5}, {10 - 20, 10 + 5}, {10 - 20, 10 - 5}};
  // For the first corner dx and dy are both -10. With r = 0.5, x moves by 10 / 0.5 = 20 and y by
  // -10 * 0.5 = -5, which gives (30, 5).
  expectCorners(0, want);
}

TEST_F(CmdHandlers, RotatedTexCoordsAtZeroKeepThePlacement) {
  // With angle 0: u = t0 + (t4 - k t2) ... the rows of the table by hand.
  const float t[8] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f};
  float st[4][2];
  R_RotatedTexCoords(t, 0.0f, 2.0f, st);
  // The ratio k is 2 and t2 is 0.3, so k t2 is 0.6 and the first u comes to 0.1 + 0.5 - 0.6 = 0.
  EXPECT_NEAR(st[0][0], 0.1f + (0.5f - 0.6f), 1e-6f);
  EXPECT_NEAR(st[0][1], 0.2f + (0.7f - 0.4f), 1e-6f);
  EXPECT_NEAR(st[1][0], 0.1f + (0.6f - 0.4f), 1e-6f);
  EXPECT_NEAR(st[2][1], 0.2f + (0.4f - 0.2f), 1e-6f);
  R_RotatedTexCoords(t, 90.0f, 2.0f, st);
  // The tolerance is ten times wider than at angle 0, since the sine and cosine of 90 degrees
  // bring their own rounding.
  EXPECT_NEAR(st[0][0], 0.1f + (0.3f - 0.7f), 1e-5f);
  EXPECT_NEAR(st[0][1], 0.2f + (0.5f - 0.8f), 1e-5f);
  EXPECT_NEAR(st[3][1], 0.2f + (0.5f - 0.8f), 1e-5f);
  // The type-13 handler writes the axis-aligned rectangle with them.
  Record r(13, 72);
  // Type 13 holds the rectangle at 16, all eight texture values from 32 to 63, then the colour at
  // 64 and the angle at 68.
  r.put(8, a.material()).floats(16, {5, 6, 10, 20}).floats(32, {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f});
  r.put(64, 0xFFFFFFFFu).put(68, 0.0f);
  run(R_RotatedTexCoordPicCmd, r);
  const float rect[4][2] = {{5, 6}, {15, 6}, {15, 26}, {5, 26}};
  expectCorners(0, rect);
  // The picture is 10 wide and 20 high and aspect2D is 1, so the handler's result is compared with
  // a direct call at ratio 0.5.
  R_RotatedTexCoords(t, 0.0f, 10.0f / 20.0f, st);
  EXPECT_NEAR(R_GetBatchSurface()->vertices[1].texCoord[0], st[1][0], 1e-6f);
}

TEST_F(CmdHandlers, FreeQuadsTakeTheirCorners) {
  Record q(16, 72);
  // Four x, y pairs fill bytes 16 to 47, in the order in which the vertices are written. The
  // texture rectangle follows at 48 as two opposite corners: vertex 2 takes its u from the third
  // value, and vertex 3 its v from the fourth.
  q.put(8, a.material()).floats(16, {1, 2, 9, 3, 8, 7, 0, 6}).floats(48, {0.25f, 0.5f, 0.75f, 1.0f}).put(64, 7u);
  run(R_QuadPicCmd, q);
  const float c[4][2] = {{1, 2}, {9, 3}, {8, 7}, {0, 6}};
  expectCorners(0, c);
  const GfxBatchSurface* b = R_GetBatchSurface();
  EXPECT_EQ(b->vertices[2].texCoord[0], 0.75f);
  EXPECT_EQ(b->vertices[3].texCoord[1], 1.0f);
  Record h(17, 104);
  // Each corner of type 17 has four floats, x, y, z and w, so the corners reach byte 79 and the
  // texture rectangle moves to 80. The w of 2 must arrive in the vertex undivided.
  h.put(8, a.material()).floats(16, {1, 2, 0.5f, 2, 9, 3, 0.5f, 2, 8, 7, 0.5f, 2, 0, 6, 0.5f, 2});
  h.floats(80, {0, 0, 1, 1}).put(96, 7u);
  run(R_Quad4DPicCmd, h);
  EXPECT_EQ(b->vertices[4].xyzw[2], 0.5f);
  EXPECT_EQ(b->vertices[4].xyzw[3], 2.0f);
  // Not resident: nothing.
  R_SetMaterialStreamQuery([](const Material*) { return true; });
  run(R_Quad4DPicCmd, h);
  EXPECT_EQ(b->vertexCount, 8u);
}

TEST_F(CmdHandlers, ClippedScissorTable) {
  struct Case {
    int16_t rect[4];
    int16_t want[4];
  };
  // The viewport spans x from 100 to 300 and y from 50 to 150. Input rectangles are relative to
  // its corner and results are absolute. In the third case the left edge is 100 + 150 = 250 and
  // the right edge 350 is cut to 300, leaving width 50; vertically, 130 to 230 is cut at 150,
  // leaving 20.
  const int16_t vp[4] = {100, 50, 200, 100};
  const Case cases[] = {
      {{10, 10, 20, 20}, {110, 60, 20, 20}},     // inside
      {{-400, 0, 100, 50}, {100, 50, 0, 50}},    // wholly left: width 0 at the left edge
      {{150, 80, 100, 100}, {250, 130, 50, 20}}, // cut by the right and bottom
      {{-10, -10, 30, 30}, {100, 50, 20, 20}},   // cut by the left and top
  };
  for (const Case& c : cases) {
    int16_t out[4];
    R_ClipScissorRect(vp, c.rect, out);
    EXPECT_EQ(std::vector<int16_t>(out, out + 4), std::vector<int16_t>(c.want, c.want + 4)) << c.rect[0];
  }
}

TEST_F(CmdHandlers, CapturesOfOneSlotInOneTimeCaptureOnce) {
  // A slot's stamp holds the 2D time of its last capture, and a request whose time equals the
  // stamp is passed over. The second run below therefore leaves the count at 1.
  R_SetBackend2DTime(500);
  Record r(3, 8);
  r.put(4, 0u);
  run(R_CaptureScreenCmd, r);
  run(R_CaptureScreenCmd, r);
  EXPECT_EQ(R_GetScreenCaptureCount(), 1u);
  EXPECT_EQ(R_GetCaptureStamp(0), 500u);
  // Only the time changes here, which is enough to make the same slot due again.
  R_SetBackend2DTime(516);
  run(R_CaptureScreenCmd, r);
  EXPECT_EQ(R_GetScreenCaptureCount(), 2u);
  // The mark stamps the slot without a capture: a capture in the same
  // time value is then not due.
  R_SetBackend2DTime(532);
  Record mark(4, 24);
  // The mark record keeps its slot at offset 20, while the capture record has it at 4.
  mark.put(20, 0u);
  run(R_MarkCaptureCmd, mark);
  EXPECT_EQ(R_GetCaptureStamp(0), 532u);
  run(R_CaptureScreenCmd, r);
  EXPECT_EQ(R_GetScreenCaptureCount(), 2u);
  // A slot outside the stamps is passed over.
  Record far(3, 8);
  // The slot count itself is the first index past the last stamp, so this tests the exact bound.
  far.put(4, R_CAPTURE_STAMP_SLOTS);
  run(R_CaptureScreenCmd, far);
  EXPECT_EQ(R_GetScreenCaptureCount(), 2u);
}

TEST_F(CmdHandlers, ShellShockFadeTable) {
  struct Case {
    int32_t elapsed;
    uint32_t duration;
    bool drawn;
    uint8_t alpha;
  };
  // The fade is drawn while elapsed is at least 0 and below the duration, so a duration of 0 has
  // no drawn moment. Alpha is rounded to the nearest byte: 0.99 gives floor(252.95) = 252, and 0.1
  // at half time gives 26.
  const Case cases[] = {
      {0, 1000, true, uint8_t(std::floor(0.99f * 255 + 0.5f))},  // f = 1 capped at 0.99
      {500, 1000, true, uint8_t(std::floor(0.1f * 255 + 0.5f))},
      {1000, 1000, false, 0},
      {-1, 1000, false, 0},
      {0, 0, false, 0},
  };
  for (const Case& c : cases) {
    uint8_t alpha = 0;
    EXPECT_EQ(R_ShellShockFadeAlpha(c.elapsed, c.duration, &alpha), c.drawn) << c.elapsed;
    // Alpha is compared only for a drawn fade; with a false result the output value carries no
    // meaning.
    if (c.drawn) {
      EXPECT_EQ(alpha, c.alpha) << c.elapsed;
    }
  }
}

TEST_F(CmdHandlers, FadeClearAndFeedbackRecordsRunAndAdvance) {
  // Without the built-in materials the fade and the feedback draw nothing;
  // a slot outside the stamps is passed over.
  R_SetBackend2DTime(700);
  Record capture(3, 8);
  capture.put(4, 0u);
  // This stamps slot 0 with the current time, so the first fade below names a slot that has a
  // fresh capture.
  run(R_CaptureScreenCmd, capture);
  // The three slots are a valid one, the first past the end, and the largest 32-bit value, which
  // would turn into -1 if it were handled as a signed index.
  for (uint32_t slot : {0u, R_CAPTURE_STAMP_SLOTS, 0xFFFFFFFFu}) {
    Record fade(22, 28);
    fade.put(4, 1000u).floats(8, {0, 0, 1, 1}).put(24, slot);
    run(R_ShellShockFadeCmd, fade);
  }
  Record feedback(23, 32);
  feedback.put(4, 0u).floats(8, {0.5f, 1.0f, 0, 0, 1, 1});
  run(R_FeedbackPicCmd, feedback);
  Record clear(6, 28);
  // The cast makes the field at 4 a single byte; bytes 5 to 7 stay zero.
  clear.put(4, uint8_t(7)).put(8, 1.0f).floats(12, {0, 0, 0, 1});
  run(R_ClearCmd, clear);
  EXPECT_EQ(R_GetBatchSurface()->vertexCount, 0u);
}

TEST_F(CmdHandlers, CodeConstantKeepsItsVersionForTheStoredValueAndRefusesMatrices) {
  const uint32_t id = CONST_SRC_CODE_MATERIAL_COLOR;
  // Storing the value directly first gives the next record something equal to match, and the
  // version is read after this store.
  R_SetCodeConstant(source.get(), id, 1, 2, 3, 4);
  const uint16_t v0 = source->constVersions[id];
  Record same(27, 24);
  same.put(4, id).floats(8, {1, 2, 3, 4});
  run(R_SetCodeConstantCmd, same);
  EXPECT_EQ(source->constVersions[id], v0);
  Record other(27, 24);
  other.put(4, id).floats(8, {5, 2, 3, 4});
  run(R_SetCodeConstantCmd, other);
  // Versions are 16 bits wide and wrap, so the sum, which is computed as int, is cast back before
  // the comparison.
  EXPECT_EQ(source->constVersions[id], uint16_t(v0 + 1));
  EXPECT_EQ(source->input.consts[id][0], 5.0f);
  for (uint32_t bad : {348u, 419u, 420u, 0xFFFFFFFFu}) {
    // A refused record must still be consumed: run() checks that the cursor moves past its 24
    // bytes, as otherwise the rest of a command list would be misread.
    Record r(27, 24);
    r.put(4, bad).floats(8, {9, 9, 9, 9});
    run(R_SetCodeConstantCmd, r);  // no store, no crash
  }
}

TEST_F(CmdHandlers, MaterialColorRaisesTheVersionEvenWhenEqual) {
  const uint32_t id = CONST_SRC_CODE_MATERIAL_COLOR;
  Record r(1, 20);
  r.floats(4, {0.5f, 0.5f, 0.5f, 1.0f});
  run(R_SetMaterialColorCmd, r);
  const uint16_t v = source->constVersions[id];
  // Unlike the type 27 record, this one does not compare with the stored colour: the same record
  // run twice raises the version again.
  run(R_SetMaterialColorCmd, r);
  EXPECT_EQ(source->constVersions[id], uint16_t(v + 1));
}

TEST_F(CmdHandlers, LitTwoDConstantsFillTheNamedComponentsOnly) {
  GfxSourceState* s = source.get();
  // The 9 in w is a marker: the record supplies only x, y and z of this constant, so w must
  // survive the handler.
  R_SetCodeConstant(s, CONST_SRC_CODE_LIT2D_LIGHTDIRX2, 0, 0, 0, 9);
  const uint16_t v = s->constVersions[CONST_SRC_CODE_LIT2D_LIGHTDIRX2];
  Record r(2, 136);
  // Float i sits at offset 4 + 4i and holds i + 1, so each expected value below tells which float
  // was read. The last, 33, is at 132 and ends exactly at the record's 136 bytes.
  for (uint32_t i = 0; i < 33; ++i) r.put(4 + 4 * i, float(i + 1));
  run(R_SetLit2DConstantsCmd, r);
  EXPECT_EQ(s->input.consts[CONST_SRC_CODE_LIT2D_BLOODSPATTER_FADESHARPNESS][0], 1.0f);
  EXPECT_EQ(s->input.consts[CONST_SRC_CODE_LIT2D_LIGHTDIRX2][0], 2.0f);
  EXPECT_EQ(s->input.consts[CONST_SRC_CODE_LIT2D_LIGHTDIRX2][3], 9.0f);  // w kept
  // Three components were written, yet the version rises by one, so the constant is stored once as
  // a whole.
  EXPECT_EQ(s->constVersions[CONST_SRC_CODE_LIT2D_LIGHTDIRX2], uint16_t(v + 1));
  EXPECT_EQ(s->input.consts[CONST_SRC_CODE_LIT2D_SPECHALFANGLEDIRX2][2], 7.0f);
  EXPECT_EQ(s->input.consts[CONST_SRC_CODE_LIT2D_AMBIENTCOLOR][0], 8.0f);
  EXPECT_EQ(s->input.consts[CONST_SRC_CODE_LIT2D_SPECCOLOR_SPECEXPONENT][3], 17.0f);
  EXPECT_EQ(s->input.consts[CONST_SRC_CODE_LIT2D_ADDITIVECOLOR][2], 20.0f);
  EXPECT_EQ(s->input.consts[CONST_SRC_CODE_LIT2D_BLOODSPATTER_AMBIENTCOLOR][0], 21.0f);
  EXPECT_EQ(s->input.consts[CONST_SRC_CODE_LIT2D_BLOODSPATTER_ADDITIVECOLOR][2], 33.0f);
}

TEST_F(CmdHandlers, ViewModesOutsideTheThreeAreIgnored) {
  // Each row is the requested mode and the mode expected afterwards. The order matters: 3 and 99
  // follow 2 and must leave its result in place, and the last row shows that a valid mode still
  // takes effect after them.
  const uint32_t modes[][2] = {{0, R_VIEW_MODE_2D}, {2, R_VIEW_MODE_2D_DEPTH}, {3, R_VIEW_MODE_2D_DEPTH},
                               {99, R_VIEW_MODE_2D_DEPTH}, {0, R_VIEW_MODE_2D}};
  for (const auto& m : modes) {
    Record r(28, 8);
    r.put(4, m[0]);
    run(R_SetViewModeCmd, r);
    EXPECT_EQ(source->viewMode, m[1]) << m[0];
  }
}

// Copies and resolves in a frame whose destination is the saved-screen
// target's texture.
uint32_t copiesIntoSavedScreen(const ShimD3DFrame& frame) {
  const GfxRenderTarget* saved = R_GetRenderTarget(R_RENDERTARGET_SAVED_SCREEN);
  if (!saved || !saved->colourView) return 0;
  ID3D11Resource* texture = nullptr;
  // GetResource adds a reference to the texture, so it is released once its id has been read.
  saved->colourView->GetResource(&texture);
  const uint32_t id = ShimD3D_ObjectId(texture);
  texture->Release();
  uint32_t n = 0;
  // Either a region copy or a resolve can fill the saved screen, so both operations count when the
  // texture is their destination.
  for (const ShimD3DCallRecord& r : frame.calls)
    n += (r.op == SHIM_D3D_OP_COPY_SUBRESOURCE_REGION || r.op == SHIM_D3D_OP_RESOLVE_SUBRESOURCE) && r.object == id;
  return n;
}

TEST_F(CmdHandlers, ACaptureResolvesTheBoundTargetIntoTheSavedScreen) {
  bindTarget(R_RENDERTARGET_FRAME_BUFFER);
  // Taking the frame here drops the calls recorded while binding, so the later count covers the
  // two captures alone.
  takeFrame();
  R_SetBackend2DTime(900);
  Record r(3, 8);
  r.put(4, 0u);
  run(R_CaptureScreenCmd, r);
  run(R_CaptureScreenCmd, r);  // the same time value: not again
  EXPECT_EQ(copiesIntoSavedScreen(takeFrame()), 1u);
}

TEST_F(CmdHandlers, SaveScreenBindsTheFrameBufferAndCaptures) {
  // The scene target must be bound at the start, or the later check for the frame buffer would not
  // prove that the handler changed the binding.
  ASSERT_EQ(device->renderTarget, uint32_t(R_RENDERTARGET_SCENE));
  run(R_StretchPicCmd, pic(10, a.material(), 0, 0, 8, 8));
  takeFrame();
  Record save(5, 4);
  run(R_SaveScreenCmd, save);
  // The pending quad has to be drawn before the target changes, or it would end up in the frame
  // buffer instead of the scene.
  EXPECT_EQ(R_GetBatchSurface()->vertexCount, 0u) << "the pending picture drawn first";
  EXPECT_EQ(device->renderTarget, uint32_t(R_RENDERTARGET_FRAME_BUFFER));
  EXPECT_EQ(copiesIntoSavedScreen(takeFrame()), 1u);
  EXPECT_EQ(R_GetScreenCaptureCount(), 1u);
  // Without the background material nothing becomes pending.
  EXPECT_EQ(R_GetTransientSyncBackgroundSaved(), nullptr);
}

TEST_F(CmdHandlers, ViewParmsTakeTheViewWithNoModeAndAViewportToApply) {
  R_Set2DMode(source.get());
  // The address is made up and must not be followed; the test only compares the stored pointer.
  const GfxViewInfo* view = reinterpret_cast<const GfxViewInfo*>(uintptr_t(0x4000));
  Record r(7, 12);
  r.put(4, view);
  source->flags = R_SOURCE_FLAG_VIEWPORT_SET;
  run(R_SetViewParmsCmd, r);
  EXPECT_EQ(source->viewInfo, view);
  EXPECT_EQ(source->viewMode, 0u);
  // The exact comparison also requires the viewport-set flag to be gone, not merely the dirty flag
  // to be added.
  EXPECT_EQ(source->flags, R_SOURCE_FLAG_VIEWPORT_DIRTY);
  // A record too short for its pointer changes nothing.
  source->viewInfo = nullptr;
  // Eight bytes leave only four after the header, half of a 64-bit pointer, so the handler has to
  // check the size before it reads the field.
  Record shortRecord(7, 8);
  run(R_SetViewParmsCmd, shortRecord);
  EXPECT_EQ(source->viewInfo, nullptr);
  source->viewInfo = nullptr;
}

TEST_F(CmdHandlers, RectDrawsInTheTwoDModeAndAQuadListNeedsItsTerminator) {
  // Starting in the 3D mode shows that the rectangle handler itself switches to 2D.
  R_Set3DMode(source.get());
  Record rect(19, 36);
  rect.put(8, a.material()).floats(16, {4, 6, 10, 12}).put(32, 0x11223344u);
  run(R_DrawRectCmd, rect);
  EXPECT_EQ(source->viewMode, R_VIEW_MODE_2D);
  const float corners[4][2] = {{4, 6}, {14, 6}, {14, 18}, {4, 18}};
  expectCorners(0, corners);
  EXPECT_EQ(R_GetBatchSurface()->vertices[2].color, 0x11223344u);
  EXPECT_EQ(R_GetBatchSurface()->vertices[2].texCoord[0], 1.0f);
  // Type 21: a string laid along two axes; one without its terminator
  // inside the record draws nothing, nor one without a font.
  std::vector<Glyph> glyphs(FONT_DIRECT_GLYPHS);
  // Direct glyphs are found by character minus FONT_FIRST_DIRECT_CHAR, so entry k must carry
  // exactly that letter.
  for (int32_t k = 0; k < FONT_DIRECT_GLYPHS; ++k) glyphs[k].letter = uint16_t(FONT_FIRST_DIRECT_CHAR + k);
  Glyph& g = glyphs['A' - FONT_FIRST_DIRECT_CHAR];
  g.dx = 10, g.pixelWidth = 8, g.pixelHeight = 12;
  // The font points into the glyph vector, which must therefore outlive it and not be resized.
  Font font{"test_font", 16, FONT_DIRECT_GLYPHS, const_cast<Material*>(a.material()), nullptr, glyphs.data()};
  // Draws the pending rectangle and drops its frame, so that the draws counted below come from the
  // strings alone.
  R_EndBatchSurface();
  takeFrame();
  auto quadList = [&](const char* text, uint16_t size, const Font* f) {
    Record r(21, size);
    r.floats(4, {0, 0, 5}).put(16, f).floats(24, {1, 0, 0}).floats(36, {0, 1, 0}).put(48, 0xFFFFFFFFu);
    // The text is copied without its terminator, which comes from the record's zero fill when
    // there is room. A size of 56 leaves four bytes: "AA" is followed by two zeros, while "AAAA"
    // has none. The size must be at least 52, since the subtraction is unsigned.
    std::memcpy(r.bytes.data() + 52, text, std::min<size_t>(std::strlen(text), size - 52u));
    return r;
  };
  run(R_DrawQuadListCmd, quadList("AAAA", 56, &font));  // "AAAA" fills the record: no terminator
  run(R_DrawQuadListCmd, quadList("AA", 56, nullptr));
  // This record ends where its text would begin, so even an empty string has no terminator to
  // find.
  run(R_DrawQuadListCmd, quadList("", 52, &font));
  EXPECT_TRUE(draws(takeFrame()).empty());
  run(R_DrawQuadListCmd, quadList("AA", 56, &font));
  const std::vector<ShimD3DDrawRecord> drawn = draws(takeFrame());
  ASSERT_EQ(drawn.size(), 1u);
  // Each glyph quad takes six indices, so the two letters make 12 in a single draw.
  EXPECT_EQ(drawn[0].count, 12u) << "two glyph quads";
}

}  // namespace
