// State scopes: the immediate-context lock nests, the shared record is
// copied in and out, a fresh-state view starts from a reset record, and
// the cached constant keys are invalidated; the code-constant setters keep
// an unchanged value's version.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "platform/win/sys_threads.h"
#include "renderer/back/draw/r_draw_context.h"
#include "renderer/back/draw/r_state_scope.h"
#include "renderer/back/draw/r_target_binding.h"
#include "renderer/back/frame/r_rendertargets.h"
#include "renderer/device/r_gpu_sync.h"
#include "renderer/device/r_image.h"
#include "renderer/device/r_init.h"
#include "support/renderer/test_render_device.h"

namespace {

// Runs state scopes, record copies and record resets against a test device, then compares lock
// depth, record fields, raw record bytes or the recorded device calls. The fixture holds one
// source, one private device record and a pointer to the immediate context's shared record. A case
// opens a scope on the shared record to work in place, or on the private one to have state copied
// or reset into it. fillInUse makes the dirty records that the byte comparisons start from, and
// runList turns a deferred context's recording into a list of calls that can be compared.
class StateScopes : public ::testing::Test {
 protected:
  // Runs once before the first SetUp, which already locks the graphics context, so thread support
  // is up by then.
  static void SetUpTestSuite() {
    Sys_InitCriticalSections();
    Sys_InitMainThread();
  }
  void SetUp() override {
    TestStartRenderDevice();
    R_InitCodeInputs();
    source = std::make_unique<GfxSourceState>();
    device = std::make_unique<GfxDeviceState>();
    R_InitSourceState(source.get(), R_GetCodeInputTemplate(), false);
    shared = R_GetImmediateDeviceState();
    // The reset below sends its calls to the record's context, so the record gets one first; with
    // a null context a reset changes only the record.
    shared->context = R_GetCreatedContext();
    R_LockGfxContext();
    R_ResetDeviceState(shared);
    R_UnlockGfxContext();
  }
  void TearDown() override {
    R_LockGfxContext();
    R_ResetDeviceState(shared);
    R_UnlockGfxContext();
    // The fixture does not own the shared record, so it clears the pointer instead of leaving one
    // to a device that is about to stop.
    shared->context = nullptr;
    TestStopRenderDevice();
  }
  std::unique_ptr<GfxSourceState> source;
  std::unique_ptr<GfxDeviceState> device;
  GfxDeviceState* shared = nullptr;
};

TEST_F(StateScopes, NestedScopesOnlyDeepenTheLock) {
  // The starting depth is read and the later checks are relative to it. From 0 the depth runs 1,
  // 2, 1, 0, and the owner stays the same until the last step.
  const uint32_t depth = R_GetGfxContextDepth();
  R_BeginStateScope(source.get(), shared);
  const uint32_t owner = R_GetGfxContextOwner();
  EXPECT_NE(owner, R_GFX_NO_OWNER);
  R_BeginStateScope(source.get(), shared);
  EXPECT_EQ(R_GetGfxContextDepth(), depth + 2);
  R_EndStateScope(source.get(), shared);
  EXPECT_EQ(R_GetGfxContextOwner(), owner);
  EXPECT_EQ(R_GetGfxContextDepth(), depth + 1);
  R_EndStateScope(source.get(), shared);
  EXPECT_EQ(R_GetGfxContextDepth(), depth);
  // Had the depth started above 0, an outer hold would still own the lock, so the owner is checked
  // only in this case.
  if (depth == 0) {
    EXPECT_EQ(R_GetGfxContextOwner(), R_GFX_NO_OWNER);
  }
}

TEST_F(StateScopes, TheSharedRecordIsCopiedInAndOut) {
  shared->renderTarget = R_RENDERTARGET_SCENE;
  R_BeginStateScope(source.get(), device.get());
  EXPECT_EQ(device->renderTarget, uint32_t(R_RENDERTARGET_SCENE));
  // Key 79 is the last of the 80 that opening a scope sets to all ones in category 0.
  EXPECT_EQ(device->categories[0].cacheKeys[79], ~uint64_t(0));
  device->renderTarget = R_RENDERTARGET_FLOAT_Z;
  R_EndStateScope(source.get(), device.get());
  EXPECT_EQ(shared->renderTarget, uint32_t(R_RENDERTARGET_FLOAT_Z));
  EXPECT_EQ(R_GetGfxContextDepth(), 0u);  // the copy's context is the immediate one
}

TEST_F(StateScopes, OnlyTheNamedKeyAreasAreInvalidated) {
  R_BeginStateScope(source.get(), shared);
  // Zeroes the keys so that all ones found after the next open can only come from that open.
  for (GfxArgCategory& c : shared->categories) std::memset(c.cacheKeys, 0, sizeof(c.cacheKeys));
  R_EndStateScope(source.get(), shared);
  R_BeginStateScope(source.get(), shared);
  // How many leading keys an open invalidates in categories 0, 1 and 2. The loop tests both sides
  // of each edge: in category 1, key 63 must be all ones and key 64 still zero. Category 0 has no
  // second check, since its area runs to the limit of 80.
  const uint32_t keys[3] = {80, 64, 76};
  for (uint32_t c = 0; c < 3; ++c) {
    EXPECT_EQ(shared->categories[c].cacheKeys[keys[c] - 1], ~uint64_t(0)) << c;
    if (keys[c] < 80) {
      EXPECT_EQ(shared->categories[c].cacheKeys[keys[c]], 0u) << c;
    }
  }
  R_EndStateScope(source.get(), shared);
}

TEST_F(StateScopes, AFreshStateViewStartsFromAResetRecord) {
  source->flags |= R_SOURCE_FLAG_FRESH_STATE;
  ID3D11DeviceContext* deferred = nullptr;
  ASSERT_TRUE(SUCCEEDED(R_GetCreatedDevice()->CreateDeferredContext(0, &deferred)));
  device->context = deferred;
  // The private and shared records name different targets, so finding no target after the open
  // proves a reset: a kept record would show the scene and a copied one the float depth.
  device->renderTarget = R_RENDERTARGET_SCENE;
  shared->renderTarget = R_RENDERTARGET_FLOAT_Z;
  R_BeginStateScope(source.get(), device.get());
  EXPECT_EQ(R_GetGfxContextDepth(), 0u);  // a deferred context takes no lock
  EXPECT_EQ(device->context, deferred);
  EXPECT_EQ(device->renderTarget, uint32_t(R_RENDERTARGET_NONE));
  // Written straight into the record so that the end of the scope has something to clear.
  // Afterwards both this entry and pixel slot 2 of the deferred context must be empty.
  device->psTextures[2] = R_GetRenderTarget(R_RENDERTARGET_SCENE)->image->view;
  R_EndStateScope(source.get(), device.get());
  EXPECT_EQ(device->psTextures[2], nullptr);
  EXPECT_EQ(shared->renderTarget, uint32_t(R_RENDERTARGET_FLOAT_Z));  // not copied back
  ShimD3DPipelineState s{};
  ShimD3D_GetContextState(deferred, &s);
  EXPECT_EQ(s.stages[SHIM_D3D_STAGE_PS].views[2], 0u);
  ID3D11CommandList* list = nullptr;
  // Ends the recording and drops the list without executing it, so none of these calls reach the
  // immediate context.
  if (SUCCEEDED(deferred->FinishCommandList(0, &list)) && list) list->Release();
  deferred->Release();
}

TEST_F(StateScopes, ACopiedScopeKeepsEachRecordsContext) {
  ID3D11DeviceContext* deferred = nullptr;
  ASSERT_TRUE(SUCCEEDED(R_GetCreatedDevice()->CreateDeferredContext(0, &deferred)));
  device->context = deferred;
  shared->renderTarget = R_RENDERTARGET_SCENE;
  R_BeginStateScope(source.get(), device.get());
  EXPECT_EQ(device->context, deferred);  // never the immediate context
  EXPECT_EQ(device->renderTarget, uint32_t(R_RENDERTARGET_SCENE));
  EXPECT_EQ(R_GetGfxContextDepth(), 0u);
  R_EndStateScope(source.get(), device.get());
  // The copy back must leave the shared record's context alone, or it would point at the deferred
  // context released below.
  EXPECT_EQ(shared->context, R_GetCreatedContext());
  ID3D11CommandList* list = nullptr;
  if (SUCCEEDED(deferred->FinishCommandList(0, &list)) && list) list->Release();
  deferred->Release();
}

// A record as a scope leaves it: some pass-buffer entries in use (named
// passes, their other bytes patterned), the rest all zero, as in every
// record made zero or reset; the other bytes patterned too.
void fillInUse(GfxDeviceState* d, uint8_t pattern, uint32_t entriesInUse) {
  // Covers padding and the context pointer too, so a caller has to replace the context before
  // anything uses the record through it.
  std::memset(static_cast<void*>(d), pattern, sizeof(*d));
  for (uint32_t i = 0; i < R_PASS_BUFFER_CACHE_SIZE; ++i) {
    GfxPassBufferEntry& e = d->passBuffers[i];
    // Bit i stands for entry i: 0x35 puts entries 0, 2, 4 and 5 in use.
    if (entriesInUse & (1u << i)) {
      // Distinct non-null values, 0x1000 for entry 0 and 0x2000 for entry 1, which can be compared
      // but must not be followed.
      e.pass = reinterpret_cast<const void*>(uintptr_t(0x1000) * (i + 1));
    } else {
      std::memset(static_cast<void*>(&e), 0, sizeof(e));
    }
  }
}

TEST(DeviceRecords, ACopyGivesWhatAByteCopyGives) {
  struct Case {
    uint32_t fromInUse, toInUse;
  };
  // The pair 0x35 and 0xCA is complementary, so each of those entries is in use on just one side.
  // An entry used only in the target must come out zero, or its old bytes would survive the copy.
  for (const Case k : {Case{0x00, 0x00}, Case{0xFF, 0x00}, Case{0x00, 0xFF}, Case{0x35, 0xCA}, Case{0x81, 0x81}}) {
    SCOPED_TRACE(testing::Message() << "from " << k.fromInUse << " to " << k.toInUse);
    auto from = std::make_unique<GfxDeviceState>();
    auto to = std::make_unique<GfxDeviceState>();
    // The two records get different patterns, so a byte the copy misses shows up in the
    // comparison.
    fillInUse(from.get(), 0x5A, k.fromInUse);
    fillInUse(to.get(), 0xC3, k.toInUse);
    R_CopyDeviceState(to.get(), from.get());
    EXPECT_EQ(std::memcmp(static_cast<const void*>(to.get()), from.get(), sizeof(GfxDeviceState)), 0);
  }
}

TEST(DeviceRecords, AResetRecordIsTheSameWhateverItHeld) {
  // Without a context (nothing sent); every byte, padding included, as a
  // reset of a record made zero leaves it.
  auto clean = std::make_unique<GfxDeviceState>();
  R_ResetDeviceState(clean.get());
  for (const uint32_t inUse : {0x00u, 0xFFu, 0x96u}) {
    SCOPED_TRACE(testing::Message() << "entries in use " << inUse);
    auto used = std::make_unique<GfxDeviceState>();
    fillInUse(used.get(), 0xA7, inUse);
    // The fill left pattern bytes in this pointer; null keeps the reset from calling through them.
    used->context = nullptr;
    R_ResetDeviceState(used.get());
    EXPECT_EQ(std::memcmp(static_cast<const void*>(used.get()), clean.get(), sizeof(GfxDeviceState)), 0);
  }
}

// The calls a list recorded on a deferred context, as the immediate
// context runs them.
std::vector<ShimD3DCallRecord> runList(ID3D11DeviceContext* deferred) {
  ID3D11CommandList* list = nullptr;
  EXPECT_EQ(deferred->FinishCommandList(0, &list), S_OK);
  R_LockGfxContext();
  R_GetCreatedContext()->ExecuteCommandList(list, 0);
  R_UnlockGfxContext();
  list->Release();
  // Presenting closes the frame, so the last frame read below is the one that holds the list's
  // calls.
  EXPECT_EQ(R_GetWindowSwapChain(0)->Present(0, 0), S_OK);
  ShimD3DFrame frame;
  EXPECT_TRUE(ShimD3D_LastFrame(&frame));
  std::vector<ShimD3DCallRecord> calls;
  // The frame may also hold immediate calls, such as the caller's setup of the shared record, so
  // only those marked as deferred are kept.
  for (const ShimD3DCallRecord& c : frame.calls)
    if (c.deferred) calls.push_back(c);
  return calls;
}

// A scope run on a deferred context sends what a reset of its record
// followed by the scope sent, and leaves the records (its own and the
// shared one) as they left them, for a fresh source and a copied one.
TEST_F(StateScopes, AScopeOnADeferredContextRecordsWhatAResetThenTheScopeDid) {
  const GfxDrawCallback draw = [](const void*, GfxDrawContext c) {
    R_SetRenderTarget(c, R_RENDERTARGET_SCENE);
    c.device->psTextures[3] = R_GetRenderTarget(R_RENDERTARGET_FLOAT_Z)->image->view;
    R_DeviceSlotsChanged(c.device);
    c.device->psTextureDirty = {3, 3};
    R_FlushDeviceSlots(c.device);
  };
  for (const bool fresh : {true, false}) {
    SCOPED_TRACE(fresh ? "fresh" : "copied");
    if (fresh) {
      source->flags |= R_SOURCE_FLAG_FRESH_STATE;
    } else {
      // One source serves both rounds, so the flag set in the fresh round has to be taken off
      // again.
      source->flags &= uint8_t(~R_SOURCE_FLAG_FRESH_STATE);
    }
    std::vector<ShimD3DCallRecord> calls[2];
    std::unique_ptr<GfxDeviceState> records[2], shareds[2];
    for (int way = 0; way < 2; ++way) {
      // The shared record holds something of its own to copy in.
      R_LockGfxContext();
      R_ResetDeviceState(shared);
      R_SetRenderTarget(GfxDrawContext{source.get(), shared}, R_RENDERTARGET_FLOAT_Z);
      R_UnlockGfxContext();
      ID3D11DeviceContext* deferred = nullptr;
      ASSERT_TRUE(SUCCEEDED(R_GetCreatedDevice()->CreateDeferredContext(0, &deferred)));
      auto record = std::make_unique<GfxDeviceState>();
      // Both ways start from the same dirty bytes, so anything left over from the old record would
      // show as a difference.
      fillInUse(record.get(), 0x3C, 0x0F);
      if (way == 0) {
        // As a scope was run: the record reset on its context first.
        record->context = deferred;
        R_ResetDeviceState(record.get());
        R_BeginStateScope(source.get(), record.get());
        draw(nullptr, GfxDrawContext{source.get(), record.get()});
        R_EndStateScope(source.get(), record.get());
      } else {
        // The record goes in without a reset and with pattern bytes for a context; the real
        // context comes as the last argument.
        R_RunInStateScope(draw, nullptr, source.get(), record.get(), deferred);
      }
      // Each way has its own deferred context, so the pointer is cleared before the records are
      // compared byte by byte.
      record->context = nullptr;
      records[way] = std::move(record);
      shareds[way] = std::make_unique<GfxDeviceState>();
      // A snapshot is needed because the next way resets the shared record.
      R_CopyDeviceState(shareds[way].get(), shared);
      calls[way] = runList(deferred);
      deferred->Release();
    }
    EXPECT_EQ(std::memcmp(static_cast<const void*>(records[0].get()), records[1].get(), sizeof(GfxDeviceState)), 0);
    EXPECT_EQ(std::memcmp(static_cast<const void*>(shareds[0].get()), shareds[1].get(), sizeof(GfxDeviceState)), 0);
    ASSERT_EQ(calls[0].size(), calls[1].size());
    // Keeps two equal but nearly empty recordings from passing.
    EXPECT_GT(calls[0].size(), 20u);
    for (size_t i = 0; i < calls[0].size(); ++i) {
      const ShimD3DCallRecord &a = calls[0][i], &b = calls[1][i];
      EXPECT_TRUE(a.op == b.op && a.stage == b.stage && a.slot == b.slot && a.object == b.object &&
                  a.object2 == b.object2 && a.a == b.a && a.b == b.b && a.c == b.c && a.d == b.d &&
                  std::memcmp(a.f, b.f, sizeof(a.f)) == 0 && a.draw == b.draw)
          << "call " << i << " op " << int(a.op) << " / " << int(b.op);
    }
  }
}

TEST(CodeConstantSetters, AnUnchangedValueKeepsItsVersion) {
  auto source = std::make_unique<GfxSourceState>();
  R_InitCodeInputs();
  R_InitSourceState(source.get(), R_GetCodeInputTemplate(), false);
  R_SetCodeConstant(source.get(), CONST_SRC_CODE_GAMETIME, 1, 2, 3, 4);
  const uint16_t v = source->constVersions[CONST_SRC_CODE_GAMETIME];
  R_SetCodeConstant(source.get(), CONST_SRC_CODE_GAMETIME, 1, 2, 3, 4);
  const float same[4] = {1, 2, 3, 4};
  R_SetCodeConstantVec(source.get(), CONST_SRC_CODE_GAMETIME, same);
  EXPECT_EQ(source->constVersions[CONST_SRC_CODE_GAMETIME], v);
  R_SetCodeConstant(source.get(), CONST_SRC_CODE_GAMETIME, 1, 2, 3, 5);
  // The cast keeps the sum to 16 bits like the stored version, so 65535 would be followed by 0.
  EXPECT_EQ(source->constVersions[CONST_SRC_CODE_GAMETIME], uint16_t(v + 1));
  const float a[4] = {1, 2, 3, 4}, b[4] = {1, 2, 3, 4.5f};
  // The result is 1 for equal vectors and 0 for different ones, the reverse of memcmp's sense.
  EXPECT_EQ(Vec4Compare(a, same), 1);
  EXPECT_EQ(Vec4Compare(a, b), 0);
}

}  // namespace
