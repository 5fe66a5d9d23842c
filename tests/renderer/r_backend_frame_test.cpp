// Frames through the backend without its thread: the 2D commands land in
// the command list in the list's layout, the frame is executed into the
// recording device (clears and pictures through the pass-through shaders,
// text as glyph rectangles) and presented, and its record lists the draws
// in order with their images bound. Also the sort of draw surfaces and the
// compute command lists.
#include <gtest/gtest.h>

#include "renderer/back/frame/r_rendertargets.h"

#include <algorithm>
#include <random>
#include <thread>
#include <vector>

#include "platform/shim/d3d11/d3d11.h"
#include "renderer/back/frame/r_rendertargets.h"
#include "renderer/r_backend.h"
#include "renderer/r_cinematic.h"
#include "renderer/r_cmd_decode.h"
#include "renderer/r_public.h"
#include "support/renderer/d3d_test_device.h"
#include "support/renderer/test_material.h"
#include "support/renderer/test_render_device.h"

namespace {

// One solid texture of the renderer's device.
D3DRef<ID3D11ShaderResourceView> solidTexture(uint32_t rgba) {
  ID3D11Device* device = R_GetDevice();
  // A 2 by 2 texture needs four texels, and the same colour in each makes the sampled result
  // independent of texture coordinates and filtering.
  const std::vector<uint32_t> texels(4, rgba);
  const D3D11_TEXTURE2D_DESC d{2, 2, 1, 1, DXGI_FORMAT_R8G8B8A8_UNORM, {1, 0}, D3D11_USAGE_IMMUTABLE,
                               D3D11_BIND_SHADER_RESOURCE, 0, 0};
  // The row pitch is 8 because a row holds two texels of 4 bytes. The data has to come with the
  // creation call, since an immutable texture can't be written afterwards.
  const D3D11_SUBRESOURCE_DATA data{texels.data(), 8, 0};
  D3DRef<ID3D11Texture2D> t;
  EXPECT_EQ(device->CreateTexture2D(&d, &data, t.put()), S_OK);
  D3DRef<ID3D11ShaderResourceView> v;
  // The view keeps its own reference to the texture, so the texture outlives the local t when the
  // function returns.
  EXPECT_EQ(device->CreateShaderResourceView(t.get(), nullptr, v.put()), S_OK);
  return v;
}

// Reads one pixel as a packed 32-bit word that can be compared with TestRgba. Rows follow each
// other without padding: in a 640 wide frame, pixel (50, 50) starts at byte (50 * 640 + 50) * 4 =
// 128200. The caller must keep x and y inside the frame.
uint32_t pixelAt(const ShimD3DFrame& f, uint32_t x, uint32_t y) {
  uint32_t v;
  std::memcpy(&v, f.color.data() + (size_t(y) * f.colorWidth + x) * 4, 4);
  return v;
}

TEST(BackendFrame, AHudFrameBecomesAnImageWithItsDrawsInOrder) {
  // Taken before the device starts, so that the same count after the device stops shows that each
  // object made in between was released.
  const uint32_t liveBefore = ShimD3D_LiveObjectCount();
  const VidConfig display = TestStartRenderDevice();
  ASSERT_NE(R_GetDevice(), nullptr);
  ASSERT_EQ(display.displayWidth, 640);
  {
    // The views and materials live in an inner block so that their references are gone before
    // TestStopRenderDevice. Held any longer, they would still count as live objects in the last
    // check.
    D3DRef<ID3D11ShaderResourceView> red = solidTexture(TestRgba(255, 0, 0));
    D3DRef<ID3D11ShaderResourceView> green = solidTexture(TestRgba(0, 255, 0));
    D3DRef<ID3D11ShaderResourceView> blue = solidTexture(TestRgba(0, 0, 255));
    TestMaterial mRed(red.get()), mGreen(green.get()), mBlue(blue.get());
    // The counter runs across frames, so the test compares the difference and not an absolute
    // value.
    const uint32_t executedBefore = R_GetBackendFramesExecuted();

    R_BeginFrame();
    const float grey[4] = {0.5f, 0.5f, 0.5f, 1.0f};
    const float white[4] = {1, 1, 1, 1};
    const float yellow[4] = {1, 1, 0, 1};
    R_AddClearScreenCmd(4, grey, 1.0f, 0);
    R_AddCmdDrawStretchPic(0, 0, 100, 100, 0, 0, 1, 1, white, mRed.material());
    R_AddCmdDrawStretchPic(100, 0, 100, 100, 0, 0, 1, 1, white, mGreen.material());
    R_AddCmdDrawStretchPic(200, 0, 100, 100, 0, 0, 1, 1, white, mBlue.material());
    Font* font = R_RegisterFont("fonts/smalldevfont", 0);
    R_AddCmdDrawText("HI", 0x7FFFFFFF, font, 10, 300, 2.0f, 2.0f, 0.0f, yellow, 0);

    // The list holds the commands as written, in order, then the end marker.
    const GfxCmdList* list = R_GetCommandList();
    ASSERT_NE(list, nullptr);
    std::vector<uint8_t> types;
    uint32_t at = 0;
    // R_NextRenderCmd moves the offset on by one command per call and returns false at the end, so
    // the end marker doesn't show up in types. The walk comes before R_EndFrame, while this list
    // is still the one being built.
    RenderCmd cmd;
    while (R_NextRenderCmd(list->base, list->used, &at, &cmd)) types.push_back(cmd.type);
    EXPECT_EQ(types, (std::vector<uint8_t>{RC_CLEAR_SCREEN, RC_STRETCH_PIC, RC_STRETCH_PIC, RC_STRETCH_PIC,
                                           RC_DRAW_TEXT}));
    R_EndFrame();
    // There is no backend thread here, so the frame must already have been executed when
    // R_EndFrame returns.
    EXPECT_EQ(R_GetBackendFramesExecuted(), executedBefore + 1);

    ShimD3DFrame frame;
    ASSERT_TRUE(ShimD3D_LastFrame(&frame));
    // The clear, then four draws: three pictures with their own images in
    // pixel-shader view 0, and the text without one. (A frame without a
    // scene view first clears the UI panels' target.)
    const GfxRenderTarget* ui3d = R_GetRenderTarget(R_RENDERTARGET_UI3D);
    // An id of 0 means that there is no such view, in which case the search below accepts the
    // first clear it meets.
    const uint32_t ui3dView = ui3d && ui3d->colourView ? ShimD3D_ObjectId(ui3d->colourView) : 0;
    const auto clear = std::find_if(frame.calls.begin(), frame.calls.end(), [ui3dView](const ShimD3DCallRecord& c) {
      return c.op == SHIM_D3D_OP_CLEAR_RENDER_TARGET && (ui3dView == 0 || c.object != ui3dView);
    });
    // This must stop the test on failure, because the next lines dereference the iterator.
    ASSERT_NE(clear, frame.calls.end());
    EXPECT_FLOAT_EQ(clear->f[0], 0.5f);
    ASSERT_EQ(frame.draws.size(), 4u);
    // Both sides are positions in frame.calls, so they can be compared directly.
    EXPECT_LT(uint32_t(clear - frame.calls.begin()), frame.draws[0].call) << "the clear comes first";
    const uint32_t views[] = {ShimD3D_ObjectId(red.get()), ShimD3D_ObjectId(green.get()), ShimD3D_ObjectId(blue.get()),
                              0};
    for (uint32_t i = 0; i < 4; ++i) {
      SCOPED_TRACE(i);
      ShimD3DPipelineState s;
      ASSERT_TRUE(ShimD3D_DrawState(frame, i, &s));
      EXPECT_EQ(s.stages[SHIM_D3D_STAGE_PS].views[0], views[i]);
      EXPECT_TRUE(frame.draws[i].rasterised);
      // A picture is one rectangle of two triangles, hence 6 vertices. The text "HI" has two
      // glyphs, hence 12.
      EXPECT_EQ(frame.draws[i].count, i < 3 ? 6u : 12u) << "two glyphs of six vertices";
    }
    ASSERT_EQ(frame.colorWidth, 640u);
    // The samples sit in the middle of the pictures, which cover x from 0 to 300 in steps of 100,
    // so edge rules don't matter. At x = 400 nothing was drawn, and the clear's 0.5 becomes 0.5 *
    // 255 = 127.5, stored as 128.
    EXPECT_EQ(pixelAt(frame, 50, 50), TestRgba(255, 0, 0));
    EXPECT_EQ(pixelAt(frame, 150, 50), TestRgba(0, 255, 0));
    EXPECT_EQ(pixelAt(frame, 250, 50), TestRgba(0, 0, 255));
    EXPECT_EQ(pixelAt(frame, 400, 50), TestRgba(128, 128, 128)) << "the clear colour";
    // The text was placed at y = 300 but is sampled at 290, since glyphs stand above the given y.
    EXPECT_EQ(pixelAt(frame, 18, 290), TestRgba(255, 255, 0)) << "inside the first glyph";
    EXPECT_EQ(pixelAt(frame, 40, 290), TestRgba(128, 128, 128)) << "past the second glyph";
  }
  TestStopRenderDevice();
  EXPECT_EQ(R_GetDevice(), nullptr);
  EXPECT_EQ(ShimD3D_LiveObjectCount(), liveBefore) << ShimD3D_DescribeLiveObjects();
}

// Fills the list with pictures up to the reserve and checks that the next picture is refused while
// a clear is still taken. The checks read the list's own bookkeeping, so the test starts no render
// device and passes no material.
TEST(BackendFrame, DrawingCommandsLeaveTheReserveToTheListsEnd) {
  R_BeginFrame();
  const float white[4] = {1, 1, 1, 1};
  int32_t written = 0;
  // The loop ends as soon as one more picture would reach into the reserve, so the next picture is
  // the first that has to be refused.
  while (R_GetCommandList()->used + RC_STRETCH_PIC_SIZE + R_CMD_RESERVE_BYTES <= R_CMD_LIST_BYTES) {
    R_AddCmdDrawStretchPic(0, 0, 1, 1, 0, 0, 1, 1, white, nullptr);
    ++written;
  }
  const uint32_t used = R_GetCommandList()->used;
  R_AddCmdDrawStretchPic(0, 0, 1, 1, 0, 0, 1, 1, white, nullptr);
  EXPECT_EQ(R_GetCommandList()->used, used) << "refused inside the reserve";
  EXPECT_EQ(R_GetCommandList()->lastCmd, nullptr);
  R_AddClearScreenCmd(4, white, 1.0f, 0);
  EXPECT_EQ(R_GetCommandList()->used, used + RC_CLEAR_SCREEN_SIZE) << "a clear still fits";
  // Guards against a loop that ended early, which would make the refusal above say nothing about a
  // full list.
  EXPECT_GT(written, 3000);
  R_EndFrame();
}

// The sizes show that the terminator is stored too: "a" takes 2 bytes, rounded to 4, and "abcd"
// takes 5, rounded to 8. With a fixed part of 172 bytes that gives 176 and 180.
TEST(BackendFrame, TextCommandsTakeTheirTextRoundedToWords) {
  R_BeginFrame();
  const uint32_t start = R_GetCommandList()->used;
  R_AddCmdDrawText("a", 10, nullptr, 0, 0, 1, 1, 0, nullptr, 0);
  EXPECT_EQ(R_GetCommandList()->used - start, 176u);
  R_AddCmdDrawText("abcd", 10, nullptr, 0, 0, 1, 1, 0, nullptr, 0);
  EXPECT_EQ(R_GetCommandList()->used - start, 176u + 180u);
  R_AddCmdDrawText("", 10, nullptr, 0, 0, 1, 1, 0, nullptr, 0);
  EXPECT_EQ(R_GetCommandList()->used - start, 356u) << "an empty text without cursor writes nothing";
  R_EndFrame();
  // Angles are brought into one turn from both sides: 725 - 2 * 360 = 5 and -30 + 360 = 330.
  EXPECT_NEAR(R_ReduceCmdAngle(725.0f), 5.0f, 1e-3f);
  EXPECT_NEAR(R_ReduceCmdAngle(-30.0f), 330.0f, 1e-3f);
}

// ---- draw surfaces ----

TEST(DrawSurfSort, OrdersByTheSecondWordThenTheFirstAtEverySize) {
  // The fixed seed gives the same surfaces on each run, so a failure can be repeated.
  std::mt19937_64 random(7);
  for (int32_t count : {0, 1, 2, 7, 8, 9, 10, 31, 1000}) {
    SCOPED_TRACE(count);
    std::vector<DrawSurf> surfs(static_cast<size_t>(count));
    // Five values for one word and four for the other leave 20 different pairs, so the large
    // counts are full of duplicates and ties on sortKey must be settled by fields.
    for (DrawSurf& s : surfs) s = DrawSurf{random() % 5, random() % 4};
    std::vector<DrawSurf> expected = surfs;
    // Surfaces that tie on both words look the same to the checks below, so R_SortDrawSurfs
    // needn't be stable to match this result.
    std::stable_sort(expected.begin(), expected.end(), [](const DrawSurf& a, const DrawSurf& b) {
      return a.sortKey != b.sortKey ? a.sortKey < b.sortKey : a.fields < b.fields;
    });
    R_SortDrawSurfs(surfs.data(), count);
    for (int32_t i = 0; i < count; ++i) {
      EXPECT_EQ(surfs[size_t(i)].sortKey, expected[size_t(i)].sortKey);
      EXPECT_EQ(surfs[size_t(i)].fields, expected[size_t(i)].fields);
    }
  }
}

}  // namespace
