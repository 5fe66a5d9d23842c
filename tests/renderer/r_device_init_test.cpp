// The render device's start and shutdown on recording machines: adapter
// and output choice, the device with its contexts and swap chain on the
// game window, the creation attempts with their fallbacks, and the DirectX
// fatal error (death tests: exit code -1 and the message box's text) for
// machines that cannot run the game.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/calllog.h"
#include "core/dvars/dvar.h"
#include "platform/shim/d3d11/d3d11.h"
#include "platform/shim/win32/msgbox.h"
#include "platform/shim/win32/window.h"
#include "platform/win/sys_threads.h"
#include "platform/win/sys_window.h"
#include "renderer/back/post/r_occlusion_queries.h"
#include "renderer/device/r_device_standin.h"
#include "renderer/device/r_init.h"
#include "renderer/r_backend.h"
#include "script/scr_stringlist.h"

namespace {

// Drives the renderer's start-up against fake machines: a case describes adapters, outputs and
// modes to the recording D3D11 shim, sets dvars, starts the renderer, and reads the result back
// from dvars, the VidConfig, the windows and the live device objects. The machine descriptions
// hold raw pointers into one another, so a case keeps them as locals and installs them before it
// starts. Dvars, windows and injected faults are global state, which the fixture resets around a
// case. Its teardown also demands that the live-object count returns to where it began. Machines
// that must be refused are started in a child process, whose exit code and message are checked.
DXGI_MODE_DESC mode(uint32_t w, uint32_t h, uint32_t num, uint32_t den = 1) {
  return {w, h, {num, den}, DXGI_FORMAT_R8G8B8A8_UNORM, DXGI_MODE_SCANLINE_ORDER_UNSPECIFIED,
          DXGI_MODE_SCALING_UNSPECIFIED};
}

// At namespace scope, so the pointer that SetUp hands to R_SetStartParms stays valid through the
// restarts inside a test.
const RendererStartParms START_PARMS{0, {1, 1, 4032, 3999, 3998, 18, 154}, "code_post_gfx", "ui", "common", 0, 3};

// A machine built by a test: outputs per adapter and their modes.
struct Machine {
  std::vector<std::vector<DXGI_MODE_DESC>> modes;
  std::vector<ShimD3DOutputInfo> outputs;
  std::vector<ShimD3DAdapterInfo> adapters;
  ShimD3DMachine machine{};
  // The machine points into `adapters`, so fill that vector first and install again after
  // reassigning it. `remote` marks the machine itself as remote; the system metric for a remote
  // session is set separately.
  void install(bool remote = false) {
    machine = {adapters.data(), uint32_t(adapters.size()), remote};
    ShimD3D_SetMachine(&machine);
  }
};
// Borrows the storage of `modes`, so the vector must outlive the description, and the count is
// fixed at this call. `left` places the output on the virtual desktop: a width of 2560 with a
// `left` of 1920 covers x from 1920 up to 4480.
ShimD3DOutputInfo output(int32_t w, int32_t h, HMONITOR monitor, const std::vector<DXGI_MODE_DESC>& modes,
                         int32_t left = 0) {
  return {"\\\\.\\DISPLAY1", {left, 0, left + w, h}, true, monitor, modes.data(), uint32_t(modes.size())};
}
// Cases vary the name, the memory and the outputs; the remaining values are the same for all
// adapters built here, including feature level 11.0. `outputs` is borrowed and `count` must match
// its length.
ShimD3DAdapterInfo adapter(const char* name, uint64_t memory, const ShimD3DOutputInfo* outputs, uint32_t count) {
  return {name, 0x7151, 1, memory, 0, 0, D3D_FEATURE_LEVEL_11_0, 8, outputs, count};
}

class RenderDevice : public ::testing::Test {
 protected:
  // Runs once per suite. The death tests use this same class under a second suite name, so a
  // process running both suites makes these calls twice.
  static void SetUpTestSuite() {
    Sys_InitCriticalSections();
    Sys_InitMainThread();
  }
  // Gives a case default dvars, no windows, the shim's default machine and no pending faults. The
  // window class is registered here because window creation fails without it, which the last death
  // test relies on.
  void SetUp() override {
    ScrString_Init();
    Dvar_Init();
    ShimWnd_ResetForTest();
    Sys_ResetWindowForTest();
    Sys_RegisterWindowClass();
    ShimD3D_SetMachine(nullptr);
    ShimD3D_ClearFaults();
    ShimMsgBox_SetQuiet(true);
    // Taken after the resets and before any start, so that TearDown compares against a count
    // without renderer objects.
    liveBefore = ShimD3D_LiveObjectCount();
    R_SetStartParms(&START_PARMS);
  }
  void TearDown() override {
    // Must accept a renderer that is already down or was not started: some cases shut down fully
    // themselves and others only call a helper. It has to precede the count, or the device of a
    // normal case would be reported as a leak.
    R_Shutdown(true);
    EXPECT_EQ(ShimD3D_LiveObjectCount(), liveBefore) << ShimD3D_DescribeLiveObjects();
    ShimD3D_SetMachine(nullptr);
    ShimD3D_ClearFaults();
    ShimWnd_ResetForTest();
    ShimMsgBox_SetQuiet(false);
    // The next test starts without this one's choices.
    Dvar_Shutdown();
  }
  // Can be called again within a test after R_Shutdown. The argument given to that shutdown
  // decides whether this start creates a device or reuses the one that was kept; dvars carry over
  // either way.
  static VidConfig start() {
    VidConfig vid{};
    R_InitRenderer(&vid);
    return vid;
  }
  // Gives a list dvar's current entry as its display text, for example "1920x1080 [16:9]" for
  // `r_mode`, where Dvar_GetIntByName gives the index.
  static std::string text(const char* name) { return Dvar_GetValueStringByName(name); }
  uint32_t liveBefore = 0;
};

int32_t liveOfKind(ShimD3DKind kind) {
  int32_t n = 0;
  for (const ShimD3DLiveObject& o : ShimD3D_LiveObjects()) n += o.kind == kind;
  return n;
}

// Covers three lifetimes in turn on the default machine: a first start, a restart that keeps the
// device, and a full shutdown.
TEST_F(RenderDevice, ADesktopMachineGetsOneDeviceItsContextsAndAFullScreenSwapChain) {
  const VidConfig vid = start();
  ASSERT_TRUE(R_IsDeviceCreated());
  EXPECT_TRUE(R_IsRendererStarted());
  ASSERT_NE(R_GetCreatedDevice(), nullptr);
  EXPECT_EQ(R_GetCreatedDevice()->GetFeatureLevel(), D3D_FEATURE_LEVEL_11_0);
  EXPECT_EQ(liveOfKind(SHIM_D3D_KIND_DEVICE), 1);
  EXPECT_EQ(liveOfKind(SHIM_D3D_KIND_SWAP_CHAIN), 1);
  for (int32_t i = 0; i < R_DEFERRED_CONTEXT_COUNT; ++i) {
    ASSERT_NE(R_GetDeferredContext(i), nullptr) << i;
    EXPECT_EQ(R_GetDeferredContext(i)->GetType(), D3D11_DEVICE_CONTEXT_DEFERRED);
  }
  // The index one past the end must give null, not read beyond the contexts.
  EXPECT_EQ(R_GetDeferredContext(R_DEFERRED_CONTEXT_COUNT), nullptr);
  EXPECT_EQ(text("r_mode"), "1920x1080 [16:9]");
  EXPECT_EQ(text("r_adapterName"), "Q7 Recording Adapter");
  EXPECT_EQ(R_GetMsaaSampleCount(), 0);

  // The swap chain is the game window's, at the desktop's size.
  ASSERT_EQ(R_GetWindowCount(), 1);
  ShimWindow* window = R_GetWindowHandle(0);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window, Sys_GetMainWindow());
  EXPECT_STREQ(ShimWnd_GetClassName(window), "Q7");
  EXPECT_STREQ(ShimWnd_GetTitle(window), GAME_WINDOW_TITLE);
  EXPECT_EQ(ShimWnd_GetStyle(window), R_WINDOW_STYLE_POPUP);
  EXPECT_TRUE(ShimWnd_IsVisible(window));
  DXGI_SWAP_CHAIN_DESC desc{};
  ASSERT_EQ(R_GetWindowSwapChain(0)->GetDesc(&desc), S_OK);
  EXPECT_EQ(desc.BufferDesc.Width, 1920u);
  EXPECT_EQ(desc.BufferDesc.Height, 1080u);
  EXPECT_EQ(desc.OutputWindow, window);
  EXPECT_EQ(desc.BufferCount, 2u);

  EXPECT_EQ(vid.displayWidth, 1920);
  EXPECT_EQ(vid.displayHeight, 1080);
  EXPECT_EQ(vid.renderWidth, 1920);
  EXPECT_EQ(vid.displayWidth2, 1920);
  EXPECT_EQ(vid.displayMode, R_DISPLAYMODE_FULLSCREEN);
  EXPECT_EQ(vid.aspectRatio, R_ASPECT_16_9);
  EXPECT_FLOAT_EQ(vid.displayAspect, 1920.0f / 1080.0f);
  EXPECT_FLOAT_EQ(vid.pixelAspect, 1.0f);
  // The same mask that the OmissionMask case in r_display_test.cpp expects for default settings.
  EXPECT_EQ(vid.omitMask, 0x1D2u);
  EXPECT_EQ(vid.shadowTileSize, 1536);
  EXPECT_EQ(R_GetVidConfig()->displayWidth, 1920);

  // Without the window flag the device stays, and the next start takes the
  // short path.
  R_Shutdown(false);
  EXPECT_FALSE(R_IsRendererStarted());
  EXPECT_TRUE(R_IsDeviceCreated());
  ID3D11Device* device = R_GetCreatedDevice();
  start();
  // The same pointer shows the device was reused, and the count below shows that no second one was
  // made beside it.
  EXPECT_EQ(R_GetCreatedDevice(), device);
  EXPECT_EQ(liveOfKind(SHIM_D3D_KIND_DEVICE), 1);

  R_Shutdown(true);
  EXPECT_FALSE(R_IsDeviceCreated());
  EXPECT_EQ(R_GetWindowCount(), 0);
  // The handle is stale by now and serves only as a value for the shim to look up.
  EXPECT_FALSE(ShimWnd_IsWindow(window));
  EXPECT_EQ(ShimD3D_LiveObjectCount(), liveBefore) << ShimD3D_DescribeLiveObjects();
}

// Logging is on only while the renderer starts, so the log holds no calls from the fixture.
TEST_F(RenderDevice, DeviceObjectsAreMadeInTheirOrderAfterTheBackendsHook) {
  CallLog_Clear();
  CallLog_Enable(true);
  start();
  CallLog_Enable(false);
  const std::vector<std::string> order = {
      "R_DetectGpuVendor",          "R_CreateConstantBufferPools", "R_CreateRasterizerAndDepthStates",
      "R_CreateBackendTargets",     "R_CreateDynamicMeshBuffers",  "R_CreateDynamicBuffers",
      "R_CreatePostEffectTargets",  "R_CreateDefaultDepthImage",   "R_CreateColorBlindTable",
      "R_CreatePostEffectObjects",  "R_CreateParticleCloudBuffers", "R_CreateBackendQueries",
      "R_LoadAoLibrary",            "R_InitCinematicTextures",     "R_InitBackendPerStart",
      "R_InitFrontEndPerStart",     "R_InitImages",                "R_InitMaterials",
      "R_InitTextureMemoryBudget",  "R_InitDynamicLights",         "R_InitBackendPasses",
      "R_ClearTimedSettingsSlots",  "R_InitLightGridTables",       "R_InitBackendFrameEnd",
      "R_InitWaveTextureTables"};
  std::vector<std::string> seen;
  // Keeps the log lines that equal a name in `order`, in the sequence they were logged. Other
  // lines are ignored, while a missing, repeated or moved step makes the vectors differ. A step
  // newly added to the start-up goes unnoticed until its name is listed above.
  for (const std::string& line : CallLog_Entries())
    for (const std::string& step : order)
      if (line == step) seen.push_back(line);
  EXPECT_EQ(seen, order);
  // The drain query and the ring of 32 event queries, the occlusion
  // query, and the ring of four of every occlusion-query record.
  EXPECT_EQ(liveOfKind(SHIM_D3D_KIND_QUERY),
            1 + R_EVENT_QUERY_RING + 1 + R_OCCLUSION_QUERY_COUNT * R_OCCLUSION_QUERY_RING);
  // The scissor covers every target.
  ShimD3DPipelineState state;
  ShimD3D_GetContextState(R_GetCreatedContext(), &state);
  EXPECT_EQ(state.scissors[0].right, 8192);
  EXPECT_EQ(state.scissors[0].bottom, 8192);
}

// Dvars survive the full shutdowns, so the three failures build on each other: the first turns the
// borderless window into full screen, the second takes the samples from 4 to 3, and the third from
// 3 to 2.
TEST_F(RenderDevice, AFailedAttemptLowersOneSettingAndLeavesNoWindowBehind) {
  Dvar_SetIntByName("r_displayMode", R_DISPLAYMODE_WINDOWED_NO_BORDER);
  Dvar_SetIntByName("r_aaSamples", 4);
  // The trial device of the adapter choice, then the first attempt's.
  ShimD3D_FailCall(SHIM_D3D_CALL_CREATE_DEVICE, 1, E_FAIL);
  const VidConfig vid = start();
  ASSERT_TRUE(R_IsDeviceCreated());
  EXPECT_EQ(Dvar_GetIntByName("r_displayMode"), R_DISPLAYMODE_FULLSCREEN) << "retried full screen";
  EXPECT_EQ(Dvar_GetIntByName("r_aaSamples"), 4) << "at the same settings";
  EXPECT_EQ(ShimWnd_List().size(), 1u) << "the failed attempt's window was destroyed";
  EXPECT_EQ(R_GetMsaaSampleCount(), 0) << "windows are made with one sample";
  EXPECT_EQ(vid.omitMask & R_OMIT_MSAA, R_OMIT_MSAA);
  EXPECT_EQ(liveOfKind(SHIM_D3D_KIND_DEVICE), 1);

  // A failing swap chain is a failed attempt too: the samples go down.
  R_Shutdown(true);
  // With a skip count of 0 the first swap chain creation fails. The display mode is already full
  // screen, so the sample count is next in line.
  ShimD3D_FailCall(SHIM_D3D_CALL_CREATE_SWAP_CHAIN, 0, E_FAIL);
  start();
  EXPECT_EQ(Dvar_GetIntByName("r_aaSamples"), 3);
  EXPECT_EQ(ShimWnd_List().size(), 1u);

  // So is a device object that cannot be made.
  R_Shutdown(true);
  R_StandInFailDeviceStep("R_CreateDynamicBuffers");
  start();
  EXPECT_EQ(Dvar_GetIntByName("r_aaSamples"), 2);
  EXPECT_EQ(ShimWnd_List().size(), 1u);
}

// Failures lower one setting at a time, in the order borderless window, samples, refresh rate,
// size. Sizes and rates are indices into the lists that start() builds, so the start has to come
// before the table of cases is run.
TEST_F(RenderDevice, FallbackOrderAndItsFloors) {
  // Sizes 1024x720, 1280x720, 1920x1080; rates 60 (59.94 too), 75, 144.
  const std::vector<DXGI_MODE_DESC> modes = {mode(1024, 720, 60), mode(1280, 720, 60000, 1001), mode(1280, 720, 75),
                                             mode(1920, 1080, 60), mode(1920, 1080, 144)};
  const ShimD3DOutputInfo outputs[] = {output(1920, 1080, 1, modes)};
  Machine m;
  m.adapters = {adapter("Rates", 1ull << 30, outputs, 1)};
  m.install();
  start();
  ASSERT_EQ(R_GetDisplayLists()->sizeCount, 3);
  ASSERT_EQ(R_GetDisplayLists()->rateCount, 3);
  struct Case {
    int32_t displayMode, aa, refreshIndex, modeIndex;
    uint32_t num, den;
    int32_t w, h;
    bool lowered;
    const char* changed;
  };
  // A rate of 60 is the floor, and 60000/1001 counts as 60, so those rows move on to the size. The
  // size also drops when the rate index is already 0. Nothing is left to lower at exactly
  // 1024x720, while 1024x721 still goes down, nor when the size index is 0.
  const Case cases[] = {
      {R_DISPLAYMODE_WINDOWED_NO_BORDER, 4, 1, 1, 144, 1, 1920, 1080, true, "r_displayMode"},
      {R_DISPLAYMODE_WINDOWED, 4, 1, 1, 144, 1, 1920, 1080, true, "r_aaSamples"},
      {R_DISPLAYMODE_FULLSCREEN, 1, 1, 1, 144, 1, 1920, 1080, true, "r_displayRefresh"},
      {R_DISPLAYMODE_FULLSCREEN, 1, 1, 1, 60, 1, 1920, 1080, true, "r_mode"},
      {R_DISPLAYMODE_FULLSCREEN, 1, 1, 1, 60000, 1001, 1920, 1080, true, "r_mode"},
      {R_DISPLAYMODE_FULLSCREEN, 1, 0, 1, 144, 1, 1920, 1080, true, "r_mode"},
      {R_DISPLAYMODE_FULLSCREEN, 1, 1, 1, 60, 1, 1024, 720, false, nullptr},
      {R_DISPLAYMODE_FULLSCREEN, 1, 1, 1, 60, 1, 1024, 721, true, "r_mode"},
      {R_DISPLAYMODE_FULLSCREEN, 1, 1, 0, 60, 1, 1920, 1080, false, nullptr},
  };
  // The dvars are set anew for each row because the previous row may have lowered one. WindowParms
  // is filled by hand, so its size need not match the `r_mode` index, as with 1024x721.
  for (const Case& c : cases) {
    Dvar_SetIntByName("r_displayMode", c.displayMode);
    Dvar_SetIntByName("r_aaSamples", c.aa);
    Dvar_SetIntByName("r_displayRefresh", c.refreshIndex);
    Dvar_SetIntByName("r_mode", c.modeIndex);
    WindowParms p{};
    p.displayMode = c.displayMode;
    p.refreshNumerator = c.num;
    p.refreshDenominator = c.den;
    p.displayWidth = c.w;
    p.displayHeight = c.h;
    const std::string label = std::to_string(c.displayMode) + " " + std::to_string(c.num) + " " +
                              std::to_string(c.w) + "x" + std::to_string(c.h);
    // Besides the return value, all four dvars are compared with what was set, so a row fails if a
    // second setting moves too. The null test comes first because std::string cannot be built from
    // a null pointer.
    EXPECT_EQ(R_LowerSettingAfterFailure(p), c.lowered) << label;
    EXPECT_EQ(Dvar_GetIntByName("r_displayMode") != c.displayMode, c.changed && std::string(c.changed) == "r_displayMode")
        << label;
    EXPECT_EQ(Dvar_GetIntByName("r_aaSamples") != c.aa, c.changed && std::string(c.changed) == "r_aaSamples") << label;
    EXPECT_EQ(Dvar_GetIntByName("r_displayRefresh") != c.refreshIndex,
              c.changed && std::string(c.changed) == "r_displayRefresh")
        << label;
    EXPECT_EQ(Dvar_GetIntByName("r_mode") != c.modeIndex, c.changed && std::string(c.changed) == "r_mode") << label;
  }
}

// `r_adapter` counts from 1. Adapter 2 has the most memory, 8 GiB, but its 800x600 output rules it
// out, so Third with 2 GiB beats First with 1 GiB. Forcing adapter 1 then picks First although
// Third has more memory.
TEST_F(RenderDevice, TheForcedAdapterMustHaveALargeOutputElseTheMostMemoryWins) {
  const std::vector<DXGI_MODE_DESC> big = {mode(1920, 1080, 60)};
  const std::vector<DXGI_MODE_DESC> small = {mode(800, 600, 60)};
  const ShimD3DOutputInfo first[] = {output(1920, 1080, 1, big)};
  const ShimD3DOutputInfo second[] = {output(800, 600, 2, small)};
  const ShimD3DOutputInfo third[] = {output(1920, 1080, 3, big)};
  Machine m;
  m.adapters = {adapter("First", 1ull << 30, first, 1), adapter("Second", 8ull << 30, second, 1),
                adapter("Third", 2ull << 30, third, 1)};
  m.install();
  Dvar_SetIntByName("r_adapter", 2);
  start();
  EXPECT_EQ(text("r_adapterName"), "Third");
  R_Shutdown(true);
  Dvar_SetIntByName("r_adapter", 1);
  start();
  EXPECT_EQ(text("r_adapterName"), "First") << "a usable forced adapter wins at once";
}

TEST_F(RenderDevice, TheWidestOutputUnlessOneIsForced) {
  const std::vector<DXGI_MODE_DESC> wide = {mode(2560, 1440, 60)};
  const std::vector<DXGI_MODE_DESC> full = {mode(1920, 1080, 60)};
  // The outputs lie side by side: 0 to 1920, 1920 to 4480, and 4480 to 5120.
  const ShimD3DOutputInfo outputs[] = {output(1920, 1080, 1, full), output(2560, 1440, 2, wide, 1920),
                                       output(640, 480, 3, full, 4480)};
  Machine m;
  m.adapters = {adapter("One", 1ull << 30, outputs, 3)};
  m.install();
  VidConfig vid = start();
  EXPECT_EQ(vid.displayWidth, 2560);
  EXPECT_EQ(text("r_mode"), "2560x1440 [16:9]");
  R_Shutdown(true);
  // `r_monitor` counts from 1 as well. The first output's table holds only 1920x1080, so that
  // width shows the forced output replaced the wider one.
  Dvar_SetIntByName("r_monitor", 1);
  Dvar_SetStringByName("r_mode", "1920x1080");
  vid = start();
  EXPECT_EQ(vid.displayWidth, 1920);
}

TEST_F(RenderDevice, ARemoteSessionRunsAt1024x720And60Hz) {
  Machine m;
  static const std::vector<DXGI_MODE_DESC> none;
  const ShimD3DOutputInfo outputs[] = {output(1920, 1080, 1, none)};
  m.adapters = {adapter("Remote", 1ull << 30, outputs, 1)};
  m.install(true);
  // This metric is what lets an empty mode table pass. NoModeListOutsideARemoteSession installs
  // the same kind of machine without it and expects the fatal error.
  ShimWnd_SetSystemMetricForTest(SHIM_SM_REMOTESESSION, 1);
  const VidConfig vid = start();
  EXPECT_EQ(vid.displayWidth, 1024);
  EXPECT_EQ(vid.displayHeight, 720);
  EXPECT_EQ(vid.refreshNumerator, 60u);
  EXPECT_EQ(vid.refreshDenominator, 1u);
  EXPECT_EQ(text("r_displayRefresh"), "60 Hz");
}

// Only the selection is run, with no device. The outputs cover x from 0 to 1920 on Left, and 1920
// to 3840 and 3840 to 5760 on Right, so x = 4000 gives adapter 2, monitor 2. The positions 9000
// and -50 lie on no output and are expected to give the nearest one.
TEST_F(RenderDevice, TheWindowMovedPicksTheAdapterOfItsMonitor) {
  const std::vector<DXGI_MODE_DESC> full = {mode(1920, 1080, 60)};
  const ShimD3DOutputInfo left[] = {output(1920, 1080, 11, full)};
  const ShimD3DOutputInfo right[] = {output(1920, 1080, 22, full, 1920), output(1920, 1080, 33, full, 3840)};
  Machine m;
  m.adapters = {adapter("Left", 1ull << 30, left, 1), adapter("Right", 2ull << 30, right, 2)};
  m.install();
  struct Case {
    int32_t x, y, adapter, monitor;
  };
  const Case cases[] = {{100, 100, 1, 1}, {2000, 500, 2, 1}, {4000, 10, 2, 2}, {9000, 10, 2, 2}, {-50, 10, 1, 1}};
  for (const Case& c : cases) {
    Dvar_SetIntByName("vid_xpos", c.x);
    Dvar_SetIntByName("vid_ypos", c.y);
    R_SelectAdapterForWindowPosition();
    EXPECT_EQ(Dvar_GetIntByName("r_adapter"), c.adapter) << c.x;
    EXPECT_EQ(Dvar_GetIntByName("r_monitor"), c.monitor) << c.x;
  }
}

// ---- machines that cannot run the game ----

using RenderDeviceDeathTest = RenderDevice;

// Turns the message box's output on, since EXPECT_EXIT matches its pattern against what the child
// writes to stderr. The call is not expected to return, so no VidConfig is passed.
void startQuietly() {
  ShimMsgBox_SetQuiet(false);
  R_InitRenderer(nullptr);
}

TEST_F(RenderDeviceDeathTest, NoAdapterWithALargeOutput) {
  // In this style the child is a fresh process that runs the test again from its beginning up to
  // the EXPECT_EXIT, so the machine must be built and installed before that statement.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::vector<DXGI_MODE_DESC> small = {mode(800, 600, 60)};
  // The output is 24 pixels narrower than the 1024x720 floor, and its one mode is smaller still.
  const ShimD3DOutputInfo outputs[] = {output(1000, 720, 1, small)};
  Machine m;
  m.adapters = {adapter("Small", 1ull << 30, outputs, 1)};
  m.install();
  EXPECT_EXIT(startQuietly(), ::testing::ExitedWithCode(255), "DIRECTX_INIT");
}

TEST_F(RenderDeviceDeathTest, FiveHundredAndTwelveModes) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  std::vector<DXGI_MODE_DESC> modes;
  // Widths run from 1024 to 1535, so all 512 modes are distinct and large enough; only their
  // number can make the table unusable.
  for (uint32_t i = 0; i < 512; ++i) modes.push_back(mode(1024 + i, 768, 60));
  const ShimD3DOutputInfo outputs[] = {output(1920, 1080, 1, modes)};
  Machine m;
  m.adapters = {adapter("Many", 1ull << 30, outputs, 1)};
  m.install();
  EXPECT_EXIT(startQuietly(), ::testing::ExitedWithCode(255), "DIRECTX_INIT");
  // 511 modes are a usable table.
  modes.pop_back();
  // The earlier description still carries the count 512, so the shortened vector needs a new
  // output, a new adapter and another install. The exit happened in the child, so this process can
  // go on to a normal start.
  const ShimD3DOutputInfo fewer[] = {output(1920, 1080, 1, modes)};
  m.adapters = {adapter("Many", 1ull << 30, fewer, 1)};
  m.install();
  start();
  EXPECT_TRUE(R_IsDeviceCreated());
}

TEST_F(RenderDeviceDeathTest, NoModeListOutsideARemoteSession) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  static const std::vector<DXGI_MODE_DESC> none;
  const ShimD3DOutputInfo outputs[] = {output(1920, 1080, 1, none)};
  Machine m;
  m.adapters = {adapter("Remote", 1ull << 30, outputs, 1)};
  m.install(true);
  EXPECT_EXIT(startQuietly(), ::testing::ExitedWithCode(255), "DIRECTX_INIT");
}

TEST_F(RenderDeviceDeathTest, AttemptsFailingDownTo1024x720EndTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::vector<DXGI_MODE_DESC> modes = {mode(1024, 720, 60), mode(1280, 720, 60)};
  const ShimD3DOutputInfo outputs[] = {output(1280, 720, 1, modes)};
  Machine m;
  m.adapters = {adapter("Flaky", 1ull << 30, outputs, 1)};
  m.install();
  // Without the window class no window can be made: every attempt fails,
  // 1280 x 720 goes down to 1024 x 720, which is not lowered.
  ShimWnd_UnregisterClass(MAIN_WINDOW_CLASS);
  EXPECT_EXIT(
      {
        ShimMsgBox_SetQuiet(false);
        R_InitRenderer(nullptr);
      },
      ::testing::ExitedWithCode(255), "DIRECTX_INIT");
  // The class was unregistered in this process too, not just in the child.
  Sys_RegisterWindowClass();
}

}  // namespace
