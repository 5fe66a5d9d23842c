// A menu frame's 2D commands through the engine's own start-up: after
// Com_Init each common frame is followed by a frame written through the
// 2D writers (pictures, rotated pictures, text with colour codes and an
// icon, a scissor, a clear). Over 50 frames the render thread runs every
// command through its handler, no list is damaged, no device call is
// refused, every frame is presented with draws on the recording device,
// and every material and the font are found, with no warning and no draw
// the device drops, letterbox off (case 1) and on (case 2). The built-in materials' 2D technique, loaded with the
// code zone before the device existed, has its shader objects, its
// batch-format layout and its render-state objects once start-up is done
// (threads).
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <string>

#include "core/commands/cmd.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "core/print.h"
#include "platform/shim/d3d11/d3d11.h"
#include "platform/shim/win32/clock.h"
#include "q7sp/frame.h"
#include "q7sp/test_engine.h"
#include "renderer/back/draw/r_batch.h"
#include "renderer/back/draw/r_pass_records.h"
#include "renderer/back/draw/r_render_state.h"
#include "renderer/back/material/r_material.h"
#include "renderer/back/frame/rb_frame.h"
#include "renderer/device/r_2d.h"
#include "renderer/device/r_font.h"
#include "renderer/device/r_init.h"
#include "renderer/r_cmd_decode.h"
#include "renderer/r_public.h"

namespace {

std::atomic<uint32_t> g_warnings{0};
std::string g_firstWarning;
void countWarnings(int32_t, const char* text) {
  if (std::strncmp(text, "^3", 2) == 0 || std::strstr(text, "Error")) {
    if (g_warnings.fetch_add(1) == 0) g_firstWarning = text;
  }
}

// The 2D types the frame writes, each once a frame.
constexpr uint8_t WRITTEN[] = {RC_CLEAR_SCREEN, RC_SET_SCISSOR,   RC_STRETCH_PIC, RC_STRETCH_PIC_ROTATE,
                               RC_DRAW_TEXT,    RC_RESET_SCISSOR};

void writeMenuFrame(const Material* white, const Material* console, const Font* font) {
  R_BeginFrame();
  const float grey[4] = {0.2f, 0.2f, 0.2f, 1.0f};
  const float red[4] = {1.0f, 0.0f, 0.0f, 1.0f};
  R_AddClearScreenCmd(RC_CLEAR_COLOR, grey, 1.0f, 0);
  R_AddSetScissorCmd(0, 0, 640, 480);
  R_AddCmdDrawStretchPic(10, 10, 200, 100, 0, 0, 1, 1, red, console);
  R_AddCmdDrawStretchPicRotate(300, 10, 64, 64, 0, 0, 1, 1, 30.0f, red, white);
  // Colour 1, three letters, back to the text's colour, an icon of the
  // white material, then more letters.
  const char text[] = "^1Red^7 menu \x5e\x01\x30\x30\x05white done";
  R_AddCmdDrawText(text, 64, font, 20, 200, 1.0f, 1.0f, 0.0f, grey, 0);
  R_AddResetScissorCmd();
  R_EndFrame();
}

// Every built-in material's 2D pass can draw on the device: shader
// objects, the layout of the batch's vertex format, a state-bits record
// in range whose depth-stencil and blend objects exist.
void expectBuiltin2DPassesDrawable() {
  uint32_t checked = 0;
  for (int32_t row = 0; row < R_BUILTIN_MATERIAL_COUNT; ++row) {
    const auto* m = reinterpret_cast<const GfxMaterialRecord*>(R_GetBuiltinMaterial(row));
    ASSERT_NE(m, nullptr) << R_BuiltinMaterialName(row);
    if (!m->techniqueSet || !m->techniqueSet->techniques[R_TECHNIQUE_2D]) continue;
    const GfxTechnique* t = m->techniqueSet->techniques[R_TECHNIQUE_2D];
    ASSERT_GE(t->passCount, 1u);
    GfxTechniquePass pass;
    std::memcpy(&pass, &t->passes[0], sizeof(pass));
    ASSERT_TRUE(pass.vertexShader && pass.pixelShader && pass.vertexDecl) << m->name;
    GfxShaderRecord vs, ps;
    std::memcpy(&vs, pass.vertexShader, sizeof(vs));
    std::memcpy(&ps, pass.pixelShader, sizeof(ps));
    EXPECT_NE(vs.object, nullptr) << m->name;
    EXPECT_NE(ps.object, nullptr) << m->name;
    GfxVertexDeclRecord decl;
    std::memcpy(&decl, pass.vertexDecl, sizeof(decl));
    EXPECT_NE(decl.layouts[R_BATCH_VERTEX_FORMAT], nullptr) << m->name;
    ASSERT_GE(m->stateBitsCount, 1u) << m->name;
    GfxStateBits bits;
    std::memcpy(&bits, &m->stateBits[m->stateBitsEntry[R_TECHNIQUE_2D]], sizeof(bits));
    ASSERT_TRUE(R_StateBitsInRange(&bits)) << m->name;
    const GfxStateSet& set = R_GetZoneStateSets()[bits.stateSet];
    EXPECT_NE(set.depthStencil[bits.depthStencil[0]], nullptr) << m->name;
    EXPECT_NE(set.blend[bits.blend], nullptr) << m->name;
    ++checked;
  }
  EXPECT_GT(checked, 0u);
}

void menuFrames(bool letterbox) {
  expectBuiltin2DPassesDrawable();
  {
    const Material* white = R_RegisterMaterial("white", 7);
    const Material* console = R_RegisterMaterial("console", 7);
    Font* font = R_RegisterFont("fonts/consoleFont", 0);
    ASSERT_NE(white, nullptr);
    ASSERT_NE(console, nullptr);
    ASSERT_NE(font, nullptr);
    for (int i = 0; i < 3; ++i) {
      ShimClock_AdvanceMs(16);
      Com_Frame();
    }
    R_SyncRenderThread();
    uint32_t before[sizeof(WRITTEN)];
    for (size_t k = 0; k < sizeof(WRITTEN); ++k) before[k] = R_GetBackendHandledCmdCount(WRITTEN[k]);
    const uint32_t damaged = R_GetDamagedCmdListCount();
    const uint32_t letterboxes = R_GetBackendStepCounts().letterboxes;
    const uint64_t presented = ShimD3D_PresentedFrameCount();
    g_warnings.store(0);
    const uint64_t errors = ShimD3D_ErrorCount();
    ShimD3D_ClearLastError();
    Com_SetPrintSink(countWarnings);
    constexpr uint32_t FRAMES = 50;
    for (uint32_t i = 0; i < FRAMES; ++i) {
      ShimClock_AdvanceMs(16);
      Com_Frame();
      ASSERT_FALSE(Com_IsHandlingError()) << Com_GetErrorText();
      writeMenuFrame(white, console, font);
    }
    R_SyncRenderThread();
    Com_SetPrintSink(nullptr);
    EXPECT_EQ(g_warnings.load(), 0u) << g_firstWarning;
    EXPECT_EQ(ShimD3D_ErrorCount(), errors) << "no call refused: " << ShimD3D_LastError();
    for (size_t k = 0; k < sizeof(WRITTEN); ++k)
      EXPECT_GE(R_GetBackendHandledCmdCount(WRITTEN[k]) - before[k], FRAMES) << "type " << int(WRITTEN[k]);
    EXPECT_EQ(R_GetDamagedCmdListCount(), damaged);
    EXPECT_GE(ShimD3D_PresentedFrameCount() - presented, uint64_t(FRAMES));
    EXPECT_EQ(R_GetBatchSurface()->vertexCount, 0u) << "every walk drew what its handlers left";
    // The last frame drew on the device.
    ShimD3DFrame frame;
    ASSERT_TRUE(ShimD3D_LastFrame(&frame));
    uint32_t drawn = 0;
    for (const ShimD3DDrawRecord& d : frame.draws) {
      drawn += !d.dropped;
      EXPECT_FALSE(d.dropped) << "a draw the device dropped";
    }
    EXPECT_GT(drawn, 0u);
    const VidConfig* vid = R_GetVidConfig();
    ASSERT_NE(vid, nullptr);
    EXPECT_EQ(vid->letterbox, letterbox);
    // Each presented frame squeezed between the bars, or none.
    const uint32_t squeezed = R_GetBackendStepCounts().letterboxes - letterboxes;
    if (letterbox)
      EXPECT_GE(squeezed, FRAMES);
    else
      EXPECT_EQ(squeezed, 0u);
  }
}

void runMenuFrames(const char* config) {
  // The engine started as TestRunInStartedEngine does, with the settings
  // the display takes at the device's start written into the saved
  // configuration first.
  TestInstallFolder install;
  if (config) std::ofstream("players2/config.cfg", std::ios::app) << config;
  TestConsoleInput console;
  TestStartEngine();
  try {
    menuFrames(config != nullptr);
  } catch (const ComErrorUnwind&) {
    ADD_FAILURE() << Com_GetErrorText();
  }
  ShimProcess_SetExitThrows(true);
  EXPECT_THROW(Com_Quit(), ShimProcessExit);
  ShimProcess_SetExitThrows(false);
  ShimClock_UninstallVirtual();
}

// One engine start a program.
#if ENGINE_CASE == 1
TEST(MenuFramesInEngine, TheRenderThreadDrawsTheWrittenCommandsOfFiftyFrames) { runMenuFrames(nullptr); }
#elif ENGINE_CASE == 2
TEST(MenuFramesInEngine, TheRenderThreadDrawsTheWrittenCommandsOfFiftyFramesLetterboxed) {
  // A 4:3 display the player asked to see letterboxed.
  runMenuFrames("seta r_aspectRatio standard\nseta r_letterbox4x3 1\n");
}
#endif

}  // namespace
