// Vendor detection, multi-GPU counts, the AMD driver extension, video
// memory and the ambient-occlusion library on started recording devices
// whose adapter claims a vendor, with a vendor runtime installed that
// answers (and records) the library calls.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/dvars/dvar.h"
#include "platform/shim/d3d11/d3d11.h"
#include "platform/shim/gpuvendor/gpuvendor.h"
#include "platform/shim/win32/msgbox.h"
#include "platform/win/sys_threads.h"
#include "renderer/device/r_buffers.h"
#include "renderer/device/r_init.h"
#include "renderer/device/r_vendor.h"
#include "support/renderer/test_render_device.h"

namespace {

// Each fixture test fills g_fake with the answers it wants, starts a recording device through
// start(), and then reads the console variables, the renderer's queries and what g_fake recorded.
// The runtime table is made of functions that capture nothing, so g_fake is the one channel
// between a test and the library calls made during device start and stop. Answers therefore have
// to be set before start(), and balances of loaded and freed things are read after the device
// stops. The last test runs with no runtime installed.
constexpr uint64_t MB = 1024ull * 1024ull;

// What the installed runtime answers, and what it saw.
struct Fake {
  // The defaults describe an NVIDIA library that answers every call and an AMD side that is
  // absent, so a test changes just the fields its case is about.
  int32_t nvInit = GPUNV_OK;
  int32_t nvDriver = GPUNV_OK;
  int32_t nvEnum = GPUNV_OK;
  // Two separate numbers: nvGpuCount is how many GPUs are enumerated, nvGroup how many the
  // multi-GPU state reports as working together. With 2 and 1 the machine has two GPUs but no
  // group.
  uint32_t nvGpuCount = 2;
  uint32_t nvGroup = 1;
  int32_t nvHintStatus = GPUNV_OK;
  bool adl = false;
  int32_t amdCount = 0;
  bool amdModule = false;
  int32_t amdVersionStatus = 0;
  uint32_t amdQuery[2] = {1, 0};
  bool aoPresent = true;
  int32_t aoStatus = 0;

  // Calls are kept in order, so a test can ask for the first one as well as for presence.
  std::vector<std::string> calls;
  std::vector<uint32_t> versions;
  uint32_t hint[3] = {};
  uint32_t aoVersion[4] = {};
  // Counted in pairs: after a device stop, loaded must equal freed and made must equal released.
  // The objects themselves are statics, so these counters are the only trace of a leak or a double
  // release.
  int32_t modulesLoaded = 0, modulesFreed = 0, objectsMade = 0, objectsReleased = 0;
};
Fake g_fake;

int g_moduleAo, g_moduleAmd, g_gpu;
GpuAmdExtInterface g_amdInterface{
    [](GpuAmdExtInterface*, uint32_t* a, uint32_t* b) {
      *a = g_fake.amdQuery[0];
      *b = g_fake.amdQuery[1];
      return 0;
    },
    [](GpuAmdExtInterface*) { ++g_fake.objectsReleased; }};
GpuAmdExtension g_amdExt{[](GpuAmdExtension*, uint32_t* major, uint32_t* minor) {
                           *major = 1;
                           *minor = 0;
                           return g_fake.amdVersionStatus;
                         },
                         [](GpuAmdExtension*, uint32_t id) -> GpuAmdExtInterface* {
                           // Counting comes after the id check, so a refused request does not
                           // upset the balance of made and released objects.
                           if (id != R_AMD_MULTI_GPU_INTERFACE) return nullptr;
                           ++g_fake.objectsMade;
                           return &g_amdInterface;
                         },
                         [](GpuAmdExtension*) { ++g_fake.objectsReleased; }};
GpuAoContext g_aoContext{[](GpuAoContext*) { ++g_fake.objectsReleased; }};

int32_t amdCreate(void* device, GpuAmdExtension** out) {
  // A null device is refused before anything is counted, so the caller owes no release for it.
  if (!device) return -1;
  ++g_fake.objectsMade;
  *out = &g_amdExt;
  return 0;
}
int32_t aoCreate(void* device, GpuAoContext** out, const void* allocator, const uint32_t version[4]) {
  // The call and the version are recorded before any refusal, which lets the "context refused"
  // case still check which version was asked for.
  g_fake.calls.push_back(allocator ? "ao create with allocator" : "ao create");
  std::memcpy(g_fake.aoVersion, version, sizeof(g_fake.aoVersion));
  if (!device) return -1;
  // A non-zero status hands out no context and counts no object; the caller then has only the
  // module to give back.
  if (g_fake.aoStatus != 0) return g_fake.aoStatus;
  ++g_fake.objectsMade;
  *out = &g_aoContext;
  return 0;
}

const ShimGpuVendorRuntime RUNTIME{
    []() {
      g_fake.calls.push_back("nv init");
      return g_fake.nvInit;
    },
    []() {
      g_fake.calls.push_back("nv unload");
      return GPUNV_OK;
    },
    [](GpuNvDriverVersion* v) {
      // The structure's version field is logged as the caller filled it in, so the list shows both
      // which queries were made and in what order.
      g_fake.versions.push_back(v->version);
      return g_fake.nvDriver;
    },
    [](void** gpus, uint32_t* count) {
      // The incoming count is not consulted: the caller's array needs room for nvGpuCount handles.
      // They all share one address, since the later queries ignore which GPU they are given.
      for (uint32_t i = 0; i < g_fake.nvGpuCount; ++i) gpus[i] = &g_gpu;
      *count = g_fake.nvGpuCount;
      return g_fake.nvEnum;
    },
    [](void*, GpuNvGpuInfo* info) {
      g_fake.versions.push_back(info->version);
      return GPUNV_OK;
    },
    [](void*, GpuNvMultiGpuState* s) {
      g_fake.versions.push_back(s->version);
      s->maxGpus = g_fake.nvGroup;
      return GPUNV_OK;
    },
    [](void*, void* resource, void** handle) {
      *handle = resource;
      return GPUNV_OK;
    },
    [](void*, void*, uint32_t category, uint32_t hint, uint32_t* value) {
      // The value arrives by pointer and is copied out here, so the test can read it after the
      // caller's variable is gone.
      g_fake.hint[0] = category;
      g_fake.hint[1] = hint;
      g_fake.hint[2] = *value;
      return g_fake.nvHintStatus;
    },
    []() {
      g_fake.calls.push_back("adl open");
      return g_fake.adl;
    },
    []() { g_fake.calls.push_back("adl close"); },
    [](int32_t, int32_t* count) {
      *count = g_fake.amdCount;
      return true;
    },
    [](const char* directory, const char* name) -> void* {
      // Recorded even when the load then fails, with "-" standing for a null directory, so the
      // "folder missing" case can still check where the library was looked for.
      g_fake.calls.push_back(std::string("load ") + (directory ? directory : "-") + "/" + name);
      // Only the exact folder and file name succeed; a load by bare name gets null just as an
      // absent library does.
      if (!g_fake.aoPresent || !directory || std::strcmp(directory, "APEX") != 0 ||
          std::strcmp(name, "GFSDK_SSAO.win64.dll") != 0)
        return nullptr;
      ++g_fake.modulesLoaded;
      return &g_moduleAo;
    },
    [](const char* name) -> void* {
      // This looks up a module that is already loaded, so it adds nothing to modulesLoaded and no
      // matching free is expected.
      return g_fake.amdModule && std::strcmp(name, "atidxx64.dll") == 0 ? &g_moduleAmd : nullptr;
    },
    [](void* module, const char* entry) -> void* {
      // Both the module and the entry name must match, so asking the wrong module for a function
      // yields null.
      if (module == &g_moduleAo && std::strcmp(entry, "GFSDK_SSAO_CreateContext_D3D11") == 0)
        return reinterpret_cast<void*>(&aoCreate);
      if (module == &g_moduleAmd && std::strcmp(entry, "AmdDxExtCreate11") == 0)
        return reinterpret_cast<void*>(&amdCreate);
      return nullptr;
    },
    [](void*) { ++g_fake.modulesFreed; },
    [](uint32_t i, GpuDisplayDevice* d) {
      // Two displays exist, and a false return ends the enumeration. Index 1 becomes DISPLAY2,
      // whose name does not end in '1' and so is placed at x 1920; the monitor lookup turns that
      // into 7, the monitor start() gives the adapter's output.
      if (i >= 2) return false;
      std::snprintf(d->name, sizeof(d->name), "\\\\.\\DISPLAY%u", i + 1);
      d->attachedToDesktop = true;
      return true;
    },
    [](const char* name, int32_t* x, int32_t* y) {
      *x = name[std::strlen(name) - 1] == '1' ? 0 : 1920;
      *y = 0;
      return true;
    },
    // The adapter's output (monitor 7) is the second display's.
    [](int32_t x, int32_t) -> uintptr_t { return x >= 1920 ? 7 : 5; }};

// Installs the fake runtime around each test and supplies start(), which builds a one-adapter
// machine. Tests that loop over cases stop the device themselves after each one, so TearDown's
// stop can come second.
class Vendor : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Sys_InitCriticalSections();
    Sys_InitMainThread();
  }
  void SetUp() override {
    // Reset before the runtime is installed, so that no answer or record of the previous test is
    // seen through it.
    g_fake = Fake{};
    ShimMsgBox_SetQuiet(true);
    ShimGpuVendor_Install(&RUNTIME);
  }
  void TearDown() override {
    // The device goes first, while the runtime and the machine are still in place, because
    // stopping it releases objects and modules through them.
    TestStopRenderDevice();
    ShimGpuVendor_Install(nullptr);
    ShimD3D_SetMachine(nullptr);
    ShimMsgBox_SetQuiet(false);
    Dvar_Shutdown();
  }
  // A started device on one adapter of the vendor with these memory sizes.
  void start(uint32_t vendor, uint64_t video = 2048 * MB, uint64_t system = 0, uint64_t shared = 0) {
    // Static because output_ keeps a pointer to this array after start() has returned.
    static const DXGI_MODE_DESC modes[] = {{640, 480, {60, 1}, DXGI_FORMAT_R8G8B8A8_UNORM,
                                            DXGI_MODE_SCANLINE_ORDER_UNSPECIFIED, DXGI_MODE_SCALING_UNSPECIFIED},
                                           {1920, 1080, {60, 1}, DXGI_FORMAT_R8G8B8A8_UNORM,
                                            DXGI_MODE_SCANLINE_ORDER_UNSPECIFIED, DXGI_MODE_SCALING_UNSPECIFIED}};
    // The position and monitor 7 agree with what the runtime reports for the second display; the
    // AMD GPU count depends on finding the display that belongs to this output.
    output_ = {"\\\\.\\DISPLAY2", {1920, 0, 3840, 1080}, true, 7, modes, 2};
    adapter_ = {"Vendor Adapter", vendor, 1, video, system, shared, D3D_FEATURE_LEVEL_11_0, 8, &output_, 1};
    machine_ = {&adapter_, 1, false};
    ShimD3D_SetMachine(&machine_);
    TestStartRenderDevice();
    // A failed assertion here leaves start() only; the calling test goes on to its next statement.
    ASSERT_NE(R_GetCreatedDevice(), nullptr);
  }
  // Members rather than locals: the machine points at the adapter and the adapter at the output,
  // and these addresses have to hold until TearDown clears the machine.
  ShimD3DOutputInfo output_{};
  ShimD3DAdapterInfo adapter_{};
  ShimD3DMachine machine_{};
};

// The plain adapter is given a group of 2 and an AMD count of 2 and must still report one GPU,
// which shows that the vendor decides whether those answers count.
TEST_F(Vendor, DetectionSetsTheVendorAndGroupVariables) {
  struct Case {
    const char* what;
    uint32_t vendor;
    int32_t nvInit, nvDriver;
    uint32_t nvGroup;
    bool adl;
    int32_t amdCount;
    bool nvidia, amd, multi;
    int32_t gpus;
  };
  const Case cases[] = {
      {"a plain adapter", 0x7151, GPUNV_OK, GPUNV_OK, 2, true, 2, false, false, false, 1},
      {"NVIDIA in a group of 2", 0x10DE, GPUNV_OK, GPUNV_OK, 2, false, 0, true, false, true, 2},
      {"NVIDIA alone", 0x10DE, GPUNV_OK, GPUNV_OK, 1, false, 0, true, false, false, 1},
      {"NVIDIA whose library fails to start", 0x10DE, GPUNV_ERROR, GPUNV_OK, 2, false, 0, false, false, false, 1},
      {"NVIDIA whose driver version fails", 0x10DE, GPUNV_OK, GPUNV_ERROR, 2, false, 0, false, false, false, 1},
      {"AMD, three GPUs on the output's display", 0x1002, GPUNV_OK, GPUNV_OK, 2, true, 3, false, true, true, 3},
      {"AMD without the display library", 0x1022, GPUNV_OK, GPUNV_OK, 2, false, 3, false, true, false, 1},
      {"AMD, one GPU", 0x1002, GPUNV_OK, GPUNV_OK, 2, true, 1, false, true, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh record per case, taken before the start, keeps the calls of the previous device out
    // of this case's lists.
    g_fake = Fake{};
    g_fake.nvInit = c.nvInit;
    g_fake.nvDriver = c.nvDriver;
    g_fake.nvGroup = c.nvGroup;
    g_fake.adl = c.adl;
    g_fake.amdCount = c.amdCount;
    start(c.vendor);
    EXPECT_EQ(Dvar_GetBoolByName("r_nvidiaGPU"), c.nvidia);
    EXPECT_EQ(Dvar_GetBoolByName("r_amdGPU"), c.amd);
    EXPECT_EQ(Dvar_GetBoolByName("r_multiGPU"), c.multi);
    EXPECT_EQ(Dvar_GetIntByName("r_numGPUs"), c.gpus);
    // Two information queries are expected even for "NVIDIA alone", because two GPUs are
    // enumerated there as well; r_numGPUs is 1 in that case since it follows the group size.
    if (c.vendor == 0x10DE && c.nvidia) {
      // Driver version, one information query per GPU, then the group.
      EXPECT_EQ(g_fake.versions, (std::vector<uint32_t>{0x1008C, 0x20018, 0x20018, 0x1001C}));
    }
    // The display library is closed whenever it opened.
    const bool opened = std::find(g_fake.calls.begin(), g_fake.calls.end(), "adl open") != g_fake.calls.end();
    // An attempt to open is logged even when it fails, so AMD without the display library counts
    // as opened here; the close is required only where the open succeeded.
    EXPECT_EQ(opened, c.amd);
    if (opened && c.adl) {
      EXPECT_NE(std::find(g_fake.calls.begin(), g_fake.calls.end(), "adl close"), g_fake.calls.end());
    }
    TestStopRenderDevice();
  }
}

TEST_F(Vendor, VideoMemoryIsSharedAmongAmdGpusOnlyForCountsUpToEight) {
  g_fake.adl = true;
  g_fake.amdCount = 2;
  start(0x1002, 2048 * MB, 256 * MB, 4096 * MB);
  ASSERT_TRUE(Dvar_GetBoolByName("r_amdGPU"));
  EXPECT_EQ(Dvar_GetIntByName("r_numGPUs"), 2);
  // Only the dedicated memory is split: 2048 MB over 2 GPUs is 1024 MB, and the 256 MB of system
  // memory is added whole, giving 1280 MB. The scale of 0.5 below applies to that sum, giving 640
  // MB.
  EXPECT_EQ(R_GetVideoMemoryBytes(), 1024 * MB + 256 * MB);
  EXPECT_EQ(R_GetSharedSystemMemory(), 4096 * MB);
  Dvar_SetFloatByName("r_videoMemoryScale", 0.5f);
  EXPECT_EQ(R_GetVideoMemoryBytes(), (1024 * MB + 256 * MB) / 2);
  Dvar_SetFloatByName("r_videoMemoryScale", 1.0f);
  // A count outside 1..8 divides nothing (forced past the domain, as a
  // driver could report it).
  dvar* gpus = Dvar_FindVar("r_numGPUs");
  ASSERT_NE(gpus, nullptr);
  gpus->current.integer = 9;
  EXPECT_EQ(R_GetVideoMemoryBytes(), 2048 * MB + 256 * MB);
  // Back to a count that would divide, so the cleared AMD flag is the sole reason for the
  // undivided 2304 MB.
  gpus->current.integer = 2;
  // Without the AMD flag the count is not applied either.
  Dvar_SetBoolByName("r_amdGPU", false);
  EXPECT_EQ(R_GetVideoMemoryBytes(), 2048 * MB + 256 * MB);
}

TEST_F(Vendor, TheMultiGpuHintGoesToTheLibraryOnlyOnANvidiaGroup) {
  g_fake.nvGroup = 2;
  start(0x10DE);
  ASSERT_TRUE(Dvar_GetBoolByName("r_multiGPU"));
  ID3D11Buffer* buffer = R_GetDynamicBuffers()->instanceTransforms;
  ASSERT_NE(buffer, nullptr);
  EXPECT_TRUE(R_NvidiaSetResourceHint(R_GetCreatedDevice(), buffer));
  EXPECT_EQ(g_fake.hint[0], 1u);
  EXPECT_EQ(g_fake.hint[1], 1u);
  EXPECT_EQ(g_fake.hint[2], 1u);
  EXPECT_FALSE(R_NvidiaSetResourceHint(R_GetCreatedDevice(), nullptr));
  EXPECT_FALSE(R_NvidiaSetResourceHint(nullptr, buffer));
  g_fake.nvHintStatus = GPUNV_ERROR;
  // The library's own refusal is passed on as false, while R_SetSliResourceHint still returns 0
  // for the same buffer.
  EXPECT_FALSE(R_NvidiaSetResourceHint(R_GetCreatedDevice(), buffer));
  EXPECT_EQ(R_SetSliResourceHint(R_GetCreatedDevice(), buffer), 0);
  // Outside a group nothing is asked and the answer is yes.
  Dvar_SetBoolByName("r_multiGPU", false);
  // Cleared as a marker: a call that reached the library would write category 1 here again. The
  // null arguments, refused inside a group, are accepted now, so the group is checked before them.
  g_fake.hint[0] = 0;
  EXPECT_TRUE(R_NvidiaSetResourceHint(nullptr, nullptr));
  EXPECT_EQ(g_fake.hint[0], 0u);
}

TEST_F(Vendor, TheAmdExtensionIsKeptOnlyWhenEveryStepAnswers) {
  struct Case {
    const char* what;
    bool module;
    int32_t versionStatus;
    uint32_t query[2];
    bool open, ready;
  };
  // The second query word decides readiness: {1, 0} is ready, {1, 1} is not, yet the extension
  // stays open in both. A refused version closes it again.
  const Case cases[] = {
      {"ready", true, 0, {1, 0}, true, true},
      {"interface not ready", true, 0, {1, 1}, true, false},
      {"no driver module", false, 0, {1, 0}, false, false},
      {"version refused", true, -1, {1, 0}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_fake = Fake{};
    g_fake.amdModule = c.module;
    g_fake.amdVersionStatus = c.versionStatus;
    g_fake.amdQuery[0] = c.query[0];
    g_fake.amdQuery[1] = c.query[1];
    // The ambient-occlusion context adds to the same objectsMade counter and would blur the
    // comparison below.
    g_fake.aoPresent = false;  // only the extension's objects are counted
    start(0x1002);
    // The device start opened it (r_amdGPU).
    EXPECT_EQ(R_IsAmdExtensionOpen(), c.open);
    EXPECT_EQ(R_AmdExtensionMultiGpuReady(), c.ready);
    if (!c.open) {
      // With no module both counters stay 0; with a refused version the extension object was made
      // and must already have been released while the device is still running.
      EXPECT_EQ(g_fake.objectsMade, g_fake.objectsReleased) << "what was obtained is released";
    }
    TestStopRenderDevice();
    EXPECT_FALSE(R_IsAmdExtensionOpen());
    EXPECT_EQ(g_fake.objectsMade, g_fake.objectsReleased);
  }
}

TEST_F(Vendor, TheAoLibraryLoadsFromItsFolderOnceAndGoesWithTheDeviceObjects) {
  struct Case {
    const char* what;
    bool loadDvar, present;
    int32_t status;
    bool loaded;
  };
  const Case cases[] = {
      {"present", true, true, 0, true},
      {"cl_loadHBAODLL off", false, true, 0, false},
      {"folder missing", true, false, 0, false},
      {"context refused", true, true, 3, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_fake = Fake{};
    g_fake.aoPresent = c.present;
    g_fake.aoStatus = c.status;
    // The variable has to exist with the case's value before the start, because the device start
    // is what attempts the load.
    if (!Dvar_IsInitialized()) Dvar_Init();
    Dvar_SetBool(Dvar_RegisterBool("cl_loadHBAODLL", true, DVAR_NO_CONFIG), c.loadDvar);
    start(0x7151);
    EXPECT_TRUE(R_WasAoLibraryTried());
    EXPECT_EQ(R_IsAoLibraryLoaded(), c.loaded);
    EXPECT_EQ(R_GetAoLibraryRequest(), 1) << "requested whether or not it loaded";
    // A refused context leaves one load and one free, a difference of 0, so the module is not kept
    // without its context.
    EXPECT_EQ(g_fake.modulesLoaded - g_fake.modulesFreed, c.loaded ? 1 : 0);
    if (c.loadDvar) {
      // The plain vendor id causes no NVIDIA or AMD library call, so the load comes first in the
      // list, and with the variable off the list stays empty.
      EXPECT_EQ(g_fake.calls.front(), "load APEX/GFSDK_SSAO.win64.dll") << "from its folder";
      if (c.present) {
        EXPECT_EQ(std::vector<uint32_t>(g_fake.aoVersion, g_fake.aoVersion + 4),
                  (std::vector<uint32_t>{2, 3, 0, 18969816}));
      }
    } else {
      EXPECT_TRUE(g_fake.calls.empty());
    }
    // A second attempt in the same device life loads nothing.
    R_LoadAoLibraryOnce();
    EXPECT_EQ(g_fake.modulesLoaded - g_fake.modulesFreed, c.loaded ? 1 : 0);
    R_ClearAoLibraryRequest();
    R_KeepAoLibraryRequest();
    EXPECT_EQ(R_GetAoLibraryRequest(), 1);
    TestStopRenderDevice();
    EXPECT_FALSE(R_IsAoLibraryLoaded());
    EXPECT_FALSE(R_WasAoLibraryTried()) << "the next device-object creation tries again";
    EXPECT_EQ(R_GetAoLibraryRequest(), 0);
    EXPECT_EQ(g_fake.modulesLoaded, g_fake.modulesFreed);
    EXPECT_EQ(g_fake.objectsMade, g_fake.objectsReleased);
  }
}

TEST(VendorLayer, WithoutARuntimeEveryLibraryIsAbsent) {
  ShimGpuVendor_Install(nullptr);
  EXPECT_NE(GpuNv_Initialize(), GPUNV_OK);
  // Starts at 5 so that the check for 0 proves the failing call wrote the count.
  uint32_t count = 5;
  EXPECT_NE(GpuNv_EnumPhysicalGpus(nullptr, &count), GPUNV_OK);
  EXPECT_EQ(count, 0u);
  EXPECT_FALSE(GpuAmd_AdlOpen());
  EXPECT_EQ(GpuModule_Load("GFSDK_SSAO.win64.dll"), nullptr);
  EXPECT_EQ(GpuModule_FindLoaded("atidxx64.dll"), nullptr);
  GpuDisplayDevice d;
  EXPECT_FALSE(GpuDisplay_Enum(0, &d));
  EXPECT_EQ(GpuDisplay_MonitorFromPoint(0, 0), 0u);
}

}  // namespace
