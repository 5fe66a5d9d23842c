// The device's state-object pools on the recording device: constant
// buffers by size in their classes and the techniques' slots, the
// depth-stencil pool and its bound, blend descriptions from blend keys, the
// shadow-map rasterizer state, and the database's zone-state hooks that
// register and release a zone's sets.
#include <gtest/gtest.h>

#include <string>

#include "core/dvars/dvar.h"
#include "core/error.h"
#include "platform/shim/d3d11/d3d11.h"
#include "platform/win/sys_threads.h"
#include "renderer/device/r_buffers.h"
#include "renderer/device/r_init.h"
#include "renderer/device/r_state_objects.h"
#include "renderer/r_public.h"
#include "support/renderer/test_render_device.h"

namespace {

// Reads the reference count from the shim's list of live objects, matched by id, so the count is
// not disturbed by looking. The result is 0 when no live object has the id.
uint32_t refsOf(const IUnknown* object) {
  const uint32_t id = ShimD3D_ObjectId(object);
  for (const ShimD3DLiveObject& o : ShimD3D_LiveObjects())
    if (o.id == id) return o.publicRefs;
  return 0;
}

// Tests compare this count before and after a call to tell a newly made object from a reused one.
uint32_t liveOfKind(ShimD3DKind kind) {
  uint32_t n = 0;
  for (const ShimD3DLiveObject& o : ShimD3D_LiveObjects()) n += o.kind == kind;
  return n;
}

// The error a call raises: its code and text (-1 when none).
template <typename F>
std::pair<int32_t, std::string> errorOf(F&& f) {
  try {
    f();
  } catch (const ComErrorUnwind& e) {
    // The text is copied into the string before the error state is reset. The reset lets the test
    // go on after a fatal error; other exception types pass through.
    std::pair<int32_t, std::string> r{e.code, Com_GetErrorText()};
    Com_ResetErrorState();
    return r;
  }
  return {-1, ""};
}

// Every test here is also a leak check: the count of live objects is taken before the device
// starts and must be the same once the slots are released and the device has stopped. A test that
// makes an object itself has to release it.
class StatePools : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Sys_InitCriticalSections();
    Sys_InitMainThread();
  }
  void SetUp() override {
    liveBefore = ShimD3D_LiveObjectCount();
    TestStartRenderDevice();
    ASSERT_NE(R_GetCreatedDevice(), nullptr);
  }
  void TearDown() override {
    // Slot 0 stands for no slot, so the release starts at 1. It covers slots that a test left
    // registered, and runs before the device stops so that their references are gone by the count
    // below.
    for (int32_t slot = 1; slot < R_STATE_SLOT_COUNT; ++slot) R_ReleaseTechniqueSlot(slot);
    TestStopRenderDevice();
    EXPECT_EQ(ShimD3D_LiveObjectCount(), liveBefore) << ShimD3D_DescribeLiveObjects();
  }
  uint32_t liveBefore = 0;
};

TEST_F(StatePools, TheSharedBuffersExistWithThePools) {
  ASSERT_NE(R_GetSharedConstantBuffer(true), nullptr);
  ASSERT_NE(R_GetSharedConstantBuffer(false), nullptr);
  EXPECT_EQ(R_GetGpuBufferSize(R_GetSharedConstantBuffer(true)), R_SHARED_CB_LARGE_BYTES);
  EXPECT_EQ(R_GetGpuBufferSize(R_GetSharedConstantBuffer(false)), R_SHARED_CB_SMALL_BYTES);
  // The backend takes its two per-object buffers (80 and 128 bytes) with
  // the pools; nothing else is in a class table yet.
  EXPECT_EQ(R_GetConstantBufferCount(R_CB_PER_PRIMITIVE), 2);
  EXPECT_EQ(R_GetConstantBufferCount(R_CB_PER_OBJECT), 0);
  EXPECT_EQ(R_GetConstantBufferCount(R_CB_STABLE), 0);
}

TEST_F(StatePools, TheSameSizeTwiceIsOneBufferAndSizeZeroIsNone) {
  // The baseline is taken after start-up because the pools already own buffers by then.
  const uint32_t buffers = liveOfKind(SHIM_D3D_KIND_BUFFER);
  // Indexes count from 1, and 0 means no buffer, which is also the answer for size 0 below.
  const uint8_t a = R_GetConstantBufferIndex(R_CB_PER_OBJECT, 256);
  const uint8_t b = R_GetConstantBufferIndex(R_CB_PER_OBJECT, 256);
  EXPECT_NE(a, 0);
  EXPECT_EQ(a, b);
  EXPECT_EQ(liveOfKind(SHIM_D3D_KIND_BUFFER), buffers + 1) << "one buffer made";
  EXPECT_EQ(R_GetGpuBufferSize(R_GetConstantBufferAt(R_CB_PER_OBJECT, a)), 256u);
  EXPECT_EQ(R_GetConstantBufferIndex(R_CB_PER_OBJECT, 0), 0);
  EXPECT_EQ(R_GetConstantBuffer(0), nullptr);
  // The classes keep their own tables.
  EXPECT_NE(R_GetConstantBufferAt(R_CB_STABLE, R_GetConstantBufferIndex(R_CB_STABLE, 256)),
            R_GetConstantBufferAt(R_CB_PER_OBJECT, a));
  // A size that is not a multiple of 16 finds the buffer it rounded to.
  EXPECT_EQ(R_GetConstantBufferIndex(R_CB_PER_OBJECT, 250), a);
}

TEST_F(StatePools, ATechniqueSlotsBufferIsReusedByTheClassWithOneMoreReference) {
  ID3D11Buffer* set[2]{};
  const uint32_t sizes[2] = {64, 0};
  // Registers a set under slot 3 and writes the buffers to the caller's array, one for each size.
  R_RegisterConstantBufferSet(R_CB_PER_OBJECT, 3, set, sizes, 2);
  ASSERT_NE(set[0], nullptr);
  EXPECT_EQ(set[1], nullptr) << "size 0 has no buffer";
  // The one reference is the slot's; the class table does not know the buffer yet.
  EXPECT_EQ(refsOf(set[0]), 1u);
  const uint32_t buffers = liveOfKind(SHIM_D3D_KIND_BUFFER);
  // The class has no entry for 64 bytes, so it takes over the buffer already registered under slot
  // 3 and adds its own reference instead of making a second one.
  const uint8_t index = R_GetConstantBufferIndex(R_CB_PER_OBJECT, 64);
  EXPECT_EQ(R_GetConstantBufferAt(R_CB_PER_OBJECT, index), set[0]);
  EXPECT_EQ(refsOf(set[0]), 2u);
  EXPECT_EQ(liveOfKind(SHIM_D3D_KIND_BUFFER), buffers) << "no new buffer";
  // Another slot asking for the size shares it as well.
  ID3D11Buffer* other[1]{};
  const uint32_t size64[1] = {64};
  R_RegisterConstantBufferSet(R_CB_PER_OBJECT, 7, other, size64, 1);
  EXPECT_EQ(other[0], set[0]);
  // Slot 3, the class table and slot 7 hold one reference each.
  EXPECT_EQ(refsOf(set[0]), 3u);
  // The slot's release leaves the table's reference.
  R_ReleaseConstantBufferSet(3);
  R_ReleaseConstantBufferSet(7);
  // Only the table's reference is left, so the index handed out earlier still leads to the same
  // buffer.
  EXPECT_EQ(refsOf(set[0]), 1u);
  EXPECT_EQ(R_GetConstantBufferAt(R_CB_PER_OBJECT, index), set[0]);
  EXPECT_EQ(R_GetStateSlotCounts(3).constantBuffers[R_CB_PER_OBJECT], 0u);
}

TEST_F(StatePools, The129thSizeOfAClassIsTheFatalError) {
  // Sizes 16, 32 and so on up to 2048 are all new, so they receive the indexes 1 to 128 in the
  // order they are asked for.
  for (uint32_t i = 1; i <= uint32_t(R_CB_TABLE_SIZE); ++i)
    ASSERT_EQ(R_GetConstantBufferIndex(R_CB_STABLE, i * 16), uint8_t(i));
  EXPECT_EQ(R_GetConstantBufferIndex(R_CB_STABLE, 16), 1) << "a known size still answers";
  // 129 * 16 is 2064, the first size with no entry left. The count checked below shows that the
  // failed request did not change the table.
  const auto [code, text] = errorOf([] { R_GetConstantBufferIndex(R_CB_STABLE, 129 * 16); });
  EXPECT_EQ(code, 0);
  EXPECT_NE(text.find("Out of stable constant buffer size configurations"), std::string::npos) << text;
  EXPECT_EQ(R_GetConstantBufferCount(R_CB_STABLE), R_CB_TABLE_SIZE);
}

TEST_F(StatePools, DepthStencilKeysIgnoreTheBiasBitsAndThe257thIsTheFatalError) {
  // The key is made of the state bits and both stencil bytes. 0x43 | 0x30 is 0x73, which must find
  // the same entry as 0x43.
  const uint8_t a = R_GetDepthStencilStateIndex(0x43, 1, 2);
  EXPECT_EQ(R_GetDepthStencilStateIndex(0x43 | 0x30, 1, 2), a) << "bits 4 and 5 are not in the key";
  EXPECT_NE(R_GetDepthStencilStateIndex(0x43, 2, 1), a) << "front and back stencil are";
  EXPECT_EQ(R_GetDepthStencilState(0x43, 1, 2), R_GetDepthStencilStateAt(a));
  ASSERT_NE(R_GetDepthStencilStateAt(a), nullptr);
  // Starts at the current count so that each pass adds exactly one state. The counter is spread
  // over the two stencil bytes to keep every key different, and 0x41 keeps them apart from the
  // 0x43 entries above.
  for (uint32_t i = uint32_t(R_GetDepthStencilPoolCount()); i < uint32_t(R_DEPTH_STENCIL_POOL_SIZE); ++i)
    R_GetDepthStencilStateIndex(0x41, uint8_t(i), uint8_t(i >> 8));
  ASSERT_EQ(R_GetDepthStencilPoolCount(), R_DEPTH_STENCIL_POOL_SIZE);
  // Known keys are looked up before the pool's bound is tested, so 0x53 still finds the entry of
  // 0x43.
  EXPECT_EQ(R_GetDepthStencilStateIndex(0x43 | 0x10, 1, 2), a) << "a full pool still answers known keys";
  const auto [code, text] = errorOf([] { R_GetDepthStencilStateIndex(0x45, 9, 9); });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(text.find("Too many depth stencil states"), 0u) << text;
}

// Each case gives one key per render target and the description expected for targets 0 and 1. From
// the low end a key holds four bits each for source, destination and operation, the same three for
// alpha, then the write mask. In 0x0F000165 these are 5, 6 and 1, the Direct3D values of source
// alpha, inverse source alpha and add, with mask 15.
TEST_F(StatePools, BlendKeysGiveTheirDescriptions) {
  struct Target {
    bool enable;
    D3D11_BLEND src, dst;
    D3D11_BLEND_OP op;
    D3D11_BLEND srcA, dstA;
    D3D11_BLEND_OP opA;
    uint8_t mask;
  };
  // The description of a target that no key reaches: blending off, one and zero as factors, and no
  // channel written.
  const Target off{false, D3D11_BLEND_ONE, D3D11_BLEND_ZERO, D3D11_BLEND_OP_ADD,
                   D3D11_BLEND_ONE, D3D11_BLEND_ZERO, D3D11_BLEND_OP_ADD, 0};
  struct Case {
    const char* what;
    std::vector<uint32_t> keys;
    bool independent;
    Target t0, t1;
  };
  // 0x0F000165: src alpha, inv src alpha, add, all channels.
  const Target alphaBlend{true, D3D11_BLEND_SRC_ALPHA, D3D11_BLEND_INV_SRC_ALPHA, D3D11_BLEND_OP_ADD,
                          D3D11_BLEND_SRC_ALPHA, D3D11_BLEND_INV_SRC_ALPHA, D3D11_BLEND_OP_ADD, 15};
  // A zero factor field reads as D3D11_BLEND_ZERO and a zero operation as add. Only the mask
  // differs between this target and the next.
  const Target writeAll{false, D3D11_BLEND_ZERO, D3D11_BLEND_ZERO, D3D11_BLEND_OP_ADD,
                        D3D11_BLEND_ZERO, D3D11_BLEND_ZERO, D3D11_BLEND_OP_ADD, 15};
  const Target writeNone{false, D3D11_BLEND_ZERO, D3D11_BLEND_ZERO, D3D11_BLEND_OP_ADD,
                         D3D11_BLEND_ZERO, D3D11_BLEND_ZERO, D3D11_BLEND_OP_ADD, 0};
  // Keys that differ need independent blending. Equal keys share target 0's description, so target
  // 1 stays at its default. When only target 1 blends, target 0 is enabled with one and zero,
  // which writes the source unchanged. Colour factors are not valid for alpha, so they become
  // their alpha counterparts: in 0x07559299 the alpha source 9 is destination colour and comes out
  // as destination alpha. With the alpha fields zero, as in 0x01000443, the colour fields are used
  // and converted in the same way.
  const Case cases[] = {
      {"no blending, then all channels written", {0, 0x0F000000}, true, writeNone, writeAll},
      {"blending on target 0, target 1 written without", {0x0F000165, 0x0F000000}, true, alphaBlend, writeAll},
      {"blending only on target 1 makes target 0 a pass-through",
       {0x0F000000, 0x0F000165},
       true,
       {true, D3D11_BLEND_ONE, D3D11_BLEND_ZERO, D3D11_BLEND_OP_ADD, D3D11_BLEND_ONE, D3D11_BLEND_ZERO,
        D3D11_BLEND_OP_ADD, 15},
       alphaBlend},
      {"equal keys blend together", {0x0F000165, 0x0F000165}, false, alphaBlend, off},
      {"own alpha factors: dest colour, one; max",
       {0x07559299, 0x07559299},
       false,
       {true, D3D11_BLEND_DEST_COLOR, D3D11_BLEND_DEST_COLOR, D3D11_BLEND_OP_SUBTRACT, D3D11_BLEND_DEST_ALPHA,
        D3D11_BLEND_SRC_ALPHA, D3D11_BLEND_OP_MAX, 7},
       off},
      {"colour factors in the alpha column", {0x01000443, 0x01000443}, false,
       {true, D3D11_BLEND_SRC_COLOR, D3D11_BLEND_INV_SRC_COLOR, D3D11_BLEND_OP_MIN, D3D11_BLEND_SRC_ALPHA,
        D3D11_BLEND_INV_SRC_ALPHA, D3D11_BLEND_OP_MIN, 1},
       off},
  };
  for (const Case& c : cases) {
    // Left uninitialised on purpose of the check: R_BuildBlendDesc has to fill every field
    // compared below, including those of targets without a key.
    D3D11_BLEND_DESC d;
    R_BuildBlendDesc(c.keys.data(), int32_t(c.keys.size()), &d);
    EXPECT_EQ(bool(d.IndependentBlendEnable), c.independent) << c.what;
    EXPECT_FALSE(d.AlphaToCoverageEnable) << c.what;
    auto same = [&](const D3D11_RENDER_TARGET_BLEND_DESC& got, const Target& want, int rt) {
      EXPECT_EQ(bool(got.BlendEnable), want.enable) << c.what << " rt " << rt;
      EXPECT_EQ(got.SrcBlend, want.src) << c.what << " rt " << rt;
      EXPECT_EQ(got.DestBlend, want.dst) << c.what << " rt " << rt;
      EXPECT_EQ(got.BlendOp, want.op) << c.what << " rt " << rt;
      EXPECT_EQ(got.SrcBlendAlpha, want.srcA) << c.what << " rt " << rt;
      EXPECT_EQ(got.DestBlendAlpha, want.dstA) << c.what << " rt " << rt;
      EXPECT_EQ(got.BlendOpAlpha, want.opA) << c.what << " rt " << rt;
      EXPECT_EQ(got.RenderTargetWriteMask, want.mask) << c.what << " rt " << rt;
    };
    same(d.RenderTarget[0], c.t0, 0);
    same(d.RenderTarget[1], c.t1, 1);
    // Two keys are given at most, so targets 2 to 7 must hold the default.
    for (int rt = 2; rt < 8; ++rt) same(d.RenderTarget[rt], off, rt);
  }
  const uint32_t keys[2] = {0x0F000165, 0x0F000000};
  // The same keys through the device, read back with GetDesc. The caller owns the returned
  // reference and releases it at the end.
  ID3D11BlendState* made = R_CreateBlendState(keys, 2);
  ASSERT_NE(made, nullptr);
  D3D11_BLEND_DESC d{};
  made->GetDesc(&d);
  EXPECT_TRUE(d.IndependentBlendEnable);
  EXPECT_TRUE(d.RenderTarget[0].BlendEnable);
  made->Release();
}

TEST_F(StatePools, RasterizerCombination0x1EIsTheWireframeShadowMapState) {
  Dvar_SetIntByName("sm_polygonOffsetBias", 200);
  Dvar_SetFloatByName("sm_polygonOffsetScale", 3.0f);
  Dvar_SetFloatByName("sm_polygonOffsetClamp", 0.5f);
  // The bias values go into the states as they are made, so the states from the fixture's start
  // are dropped and made again after the dvars have changed.
  R_ReleaseStateObjects();
  ASSERT_TRUE(R_CreateRasterizerStates());
  D3D11_RASTERIZER_DESC d{};
  R_GetRasterizerState(0x1E)->GetDesc(&d);
  EXPECT_EQ(d.FillMode, D3D11_FILL_WIREFRAME);
  EXPECT_EQ(d.CullMode, D3D11_CULL_BACK);
  // All three offsets are stored negated: 200 becomes -200, 3.0 becomes -3.0 and 0.5 becomes -0.5.
  EXPECT_EQ(d.DepthBias, -200);
  EXPECT_FLOAT_EQ(d.SlopeScaledDepthBias, -3.0f);
  EXPECT_FLOAT_EQ(d.DepthBiasClamp, -0.5f);
  EXPECT_FALSE(d.FrontCounterClockwise);
  EXPECT_TRUE(d.DepthClipEnable && d.ScissorEnable);
  EXPECT_FALSE(d.MultisampleEnable || d.AntialiasedLineEnable);
  // Leaves other values than this test's in the dvars for tests that run later in the same
  // process.
  Dvar_SetIntByName("sm_polygonOffsetBias", 128);
  Dvar_SetFloatByName("sm_polygonOffsetScale", 4.0f);
  Dvar_SetFloatByName("sm_polygonOffsetClamp", 0.0f);
}

// The zone-state hooks the database calls as it loads a zone's table, and
// the release when the zone goes.
TEST_F(StatePools, AZonesSetsAreRegisteredUnderItsSlotAndGoWithTheZone) {
  // Taken with the device running, so the comparison near the end counts only what the zones made.
  const uint32_t liveStart = ShimD3D_LiveObjectCount();
  // Two words describe one depth-stencil state, three words one blend state and one word one
  // constant buffer. The counts passed to the hooks are numbers of objects, not of words.
  const uint32_t pairs[4] = {0x43, 0x0201, 0x05 | 0x30, 0};
  const uint32_t triples[3] = {0x0F000165, 0x0F000000, 0};
  const uint32_t sizes[2] = {96, 512};
  void* ds[2]{};
  void* blend[1]{};
  void* cbs[2]{};
  // The first argument is the zone's index, not a slot. The three calls for zone 5 share one slot,
  // which is why the counts read from it below cover all three kinds.
  R_CreateZoneStates8(5, ds, pairs, 2);
  R_CreateZoneStates12(5, blend, triples, 1);
  R_CreateZoneStatesKind(5, cbs, sizes, 2, R_CB_PER_OBJECT);
  const int32_t slot = R_GetZoneStateSlot(5);
  ASSERT_GE(slot, 1);
  ASSERT_LT(slot, R_STATE_SLOT_COUNT);
  ASSERT_NE(ds[0], nullptr);
  ASSERT_NE(ds[1], nullptr);
  ASSERT_NE(blend[0], nullptr);
  ASSERT_NE(cbs[1], nullptr);
  EXPECT_EQ(R_GetGpuBufferSize(static_cast<ID3D11Buffer*>(cbs[1])), 512u);
  D3D11_DEPTH_STENCIL_DESC d{};
  static_cast<ID3D11DepthStencilState*>(ds[0])->GetDesc(&d);
  EXPECT_TRUE(d.DepthWriteMask == D3D11_DEPTH_WRITE_MASK_ALL && d.StencilEnable);
  const RStateSlotCounts counts = R_GetStateSlotCounts(slot);
  EXPECT_EQ(counts.depthStencil, 2u);
  EXPECT_EQ(counts.blend, 1u);
  EXPECT_EQ(counts.constantBuffers[R_CB_PER_OBJECT], 2u);
  // The draw code's entry of the zone addresses the same objects.
  const GfxStateSet* sets = R_GetZoneStateSets();
  ASSERT_NE(sets, nullptr);
  ASSERT_EQ(sets[5].depthStencilCount, 2u);
  ASSERT_EQ(sets[5].blendCount, 1u);
  EXPECT_EQ(sets[5].depthStencil[1], ds[1]);
  EXPECT_EQ(sets[5].blend[0], blend[0]);
  EXPECT_EQ(sets[0].depthStencilCount + sets[0].blendCount, 0u) << "zone index 0 is none";
  // A second zone takes another slot and its own entry.
  void* other[1]{};
  // Zone 6 uses only the first pair, the same key that zone 5 holds. Releasing zone 5 must leave
  // zone 6's entry as it is.
  R_CreateZoneStates8(6, other, pairs, 1);
  EXPECT_NE(R_GetZoneStateSlot(6), slot);
  EXPECT_EQ(sets[6].depthStencilCount, 1u);
  EXPECT_EQ(sets[6].depthStencil[0], other[0]);
  EXPECT_EQ(sets[5].depthStencilCount, 2u);
  R_ReleaseZoneRenderStates(5);
  EXPECT_EQ(sets[5].depthStencilCount + sets[5].blendCount, 0u) << "the zone's entry goes with it";
  EXPECT_EQ(sets[6].depthStencilCount, 1u);
  R_ReleaseZoneRenderStates(6);
  EXPECT_EQ(sets[6].depthStencilCount, 0u);
  EXPECT_EQ(R_GetZoneStateSlot(5), 0);
  EXPECT_EQ(R_GetStateSlotCounts(slot).depthStencil, 0u);
  EXPECT_EQ(ShimD3D_LiveObjectCount(), liveStart) << ShimD3D_DescribeLiveObjects();
  // Hostile descriptors: a size that wraps and an unknown kind make nothing
  // and leave the handles null.
  const uint32_t hostile[2] = {0xFFFFFFF8u, 0xFFFFFFFFu};
  // The array's own address serves as a filler that is not null, so a null afterwards proves that
  // the hook wrote the handle. Rounding 0xFFFFFFF8 up to a multiple of 16 in 32 bits wraps to 0.
  void* none[2] = {&none, &none};
  // Kind 5 names no constant buffer class; the second call passes a real class, so there the sizes
  // alone must be refused.
  R_CreateZoneStatesKind(7, none, hostile, 2, 5);
  EXPECT_EQ(none[0], nullptr);
  R_CreateZoneStatesKind(7, none, hostile, 2, R_CB_STABLE);
  EXPECT_EQ(none[0], nullptr);
  EXPECT_EQ(none[1], nullptr);
  R_ReleaseZoneRenderStates(7);
}

}  // namespace

namespace {

// A zone loaded before the device existed (the code zones) registers sets
// of null objects; once the device exists they are made from the kept keys
// and written to the zone's handle arrays, and a second pass makes nothing.
TEST(StatePoolsBeforeDevice, AZonesSetsLoadedWithoutADeviceGetTheirObjectsOnceItExists) {
  // This test has no fixture because the zone must be registered while no device exists, so it
  // does the thread set-up and the leak check itself.
  Sys_InitCriticalSections();
  Sys_InitMainThread();
  // The pools as a device's start leaves them (the engine's first start
  // is covered by the start-up tests), then no device.
  TestStartRenderDevice();
  TestStopRenderDevice();
  ASSERT_EQ(R_GetCreatedDevice(), nullptr);
  const uint32_t pairs[2] = {6u << 1, 0};
  const uint32_t triples[3] = {0x0F162165u, 0x0F162165u, 0x0F162165u};
  // Filled with a non-null address to show that the hooks write null when they cannot make an
  // object. The registration goes on using these arrays, as the objects are written into them
  // later, so they must stay valid until the zone is released.
  void* ds[1] = {&ds};
  void* blend[1] = {&blend};
  R_CreateZoneStates8(9, ds, pairs, 1);
  R_CreateZoneStates12(9, blend, triples, 1);
  EXPECT_EQ(ds[0], nullptr);
  EXPECT_EQ(blend[0], nullptr);
  EXPECT_EQ(R_CreateMissingZoneStateObjects(), 0u) << "nothing without a device";
  // Taken after the registration but without a device, so the same number has to come back once
  // the zone is released and the device is stopped again.
  const uint32_t liveBefore = ShimD3D_LiveObjectCount();
  TestStartRenderDevice();
  ASSERT_NE(R_GetCreatedDevice(), nullptr);
  // One depth-stencil state and one blend state were missing. The call is not given the arrays
  // again, yet both handles are filled.
  EXPECT_EQ(R_CreateMissingZoneStateObjects(), 2u);
  ASSERT_NE(ds[0], nullptr);
  ASSERT_NE(blend[0], nullptr);
  D3D11_DEPTH_STENCIL_DESC d{};
  static_cast<ID3D11DepthStencilState*>(ds[0])->GetDesc(&d);
  EXPECT_FALSE(d.DepthEnable) << "made from the kept key";
  D3D11_BLEND_DESC b{};
  static_cast<ID3D11BlendState*>(blend[0])->GetDesc(&b);
  EXPECT_TRUE(b.RenderTarget[0].BlendEnable);
  EXPECT_EQ(b.RenderTarget[0].SrcBlend, D3D11_BLEND_SRC_ALPHA);
  // The draw code's entry must be updated together with the zone's own handles, or draws would
  // still see the null objects.
  const GfxStateSet& set = R_GetZoneStateSets()[9];
  ASSERT_EQ(set.depthStencilCount, 1u);
  EXPECT_EQ(set.depthStencil[0], ds[0]);
  EXPECT_EQ(set.blend[0], blend[0]);
  EXPECT_EQ(R_CreateMissingZoneStateObjects(), 0u) << "objects already made are kept";
  // The zone's objects are released while the device is running, before the final count.
  R_ReleaseZoneRenderStates(9);
  TestStopRenderDevice();
  EXPECT_EQ(ShimD3D_LiveObjectCount(), liveBefore) << ShimD3D_DescribeLiveObjects();
}

}  // namespace
