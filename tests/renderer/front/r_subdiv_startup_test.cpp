// Subdivision surfaces through the engine's start-up: "map test_level"
// loads the static model whose surface carries a subdivision level, the
// load makes the level's buffers and the cache, and every frame the camera
// draws it its static models request their subdivision and queue their
// static instance commands in the frame's compute lists.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

#include "anim/xmodel.h"
#include "core/commands/cmd.h"
#include "core/dvars/dvar.h"
#include "core/error.h"
#include "platform/shim/win32/clock.h"
#include "q7sp/frame.h"
#include "q7sp/test_engine.h"
#include "renderer/back/frame/rb_cmdbuf.h"
#include "renderer/front/r_smodel_lists.h"
#include "renderer/front/r_subdiv.h"
#include "renderer/front/r_workers.h"
#include "renderer/front/r_world.h"
#include "renderer/r_backend.h"
#include "test_level_content.h"

namespace {

template <typename T>
std::vector<const T*> commandsOf(int32_t list) {
  std::vector<const T*> out;
  for (int32_t record = 0; record < 2; ++record) {
    const GfxComputeCmdBuffer* b = R_GetRecordComputeCmds(record);
    if (!b) continue;
    std::vector<void*> cmds(4096);
    cmds.resize(size_t(R_ComputeCmdListCommands(b, list, cmds.data(), int32_t(cmds.size()))));
    for (void* c : cmds) out.push_back(static_cast<const T*>(c));
  }
  return out;
}

TEST(SubdivStartup, TheLevelsSubdivisionModelGetsItsBuffersAndItsCommandsEachFrame) {
  TestRunInStartedEngine([](const TestInstallFolder&) {
    Cbuf_ExecuteText(0, 0, "map test_level\n");
    ASSERT_TRUE(Dvar_GetBoolByName("sv_running")) << Com_GetErrorText();
    const GfxWorldFront* world = R_GetWorld();
    ASSERT_NE(world, nullptr);
    ASSERT_GT(world->statics.staticModelCount, uint32_t(TEST_LEVEL_SUBDIV_MODEL_KIND));
    const XModel* model = world->statics.staticModelInsts[TEST_LEVEL_SUBDIV_MODEL_KIND].model;
    ASSERT_NE(model, nullptr);
    const XSurface* surfs = nullptr;
    ASSERT_EQ(XModelGetLodSurfaces(model, &surfs, 0), 1);
    const XSurface* surface = surfs;
    ASSERT_EQ(R_GetSubdivLevelCount(surface), 1u);

    // At load: every buffer the level has data for; it stores no normals.
    for (uint32_t slot = 0; slot < R_SUBDIV_LEVEL_SLOTS; ++slot) {
      void* object = R_GetSubdivLevelObject(surface, 0, GfxSubdivLevelSlot(slot));
      if (slot == R_SUBDIV_SLOT_NORMALS_VIEW)
        EXPECT_EQ(object, nullptr);
      else
        EXPECT_NE(object, nullptr) << "slot " << slot;
    }
    const uint8_t* subdiv = nullptr;
    std::memcpy(&subdiv, reinterpret_cast<const uint8_t*>(surface) + R_SURFACE_SUBDIV_OFFSET, sizeof(subdiv));
    ASSERT_NE(subdiv, nullptr);
    GfxSubdivCacheRecord cache{};
    std::memcpy(&cache, subdiv + R_SUBDIV_CACHE_RECORD_OFFSET, sizeof(cache));
    EXPECT_EQ(cache.size, TEST_LEVEL_SUBDIV_CACHE_BYTES);
    EXPECT_NE(cache.buffer, nullptr);
    EXPECT_NE(cache.view, nullptr);

    // Each frame: the static models of that model the camera keeps request
    // the surface once each, and their instances evaluate it.
    for (int frame = 0; frame < 4; ++frame) {
      ShimClock_AdvanceMs(50);
      Com_Frame();
      ASSERT_FALSE(Com_IsHandlingError()) << Com_GetErrorText();
      R_WaitAllWorkerCmds();
      std::set<uint32_t> requested;
      for (const GfxSubdivRequestCmd* r : commandsOf<GfxSubdivRequestCmd>(R_SUBDIV_LIST_REQUESTS)) {
        if (r->surface != surface) continue;
        EXPECT_EQ(r->staticModelIndex % TEST_LEVEL_WORLD_STATIC_MODEL_KINDS, uint32_t(TEST_LEVEL_SUBDIV_MODEL_KIND));
        requested.insert(r->staticModelIndex);
      }
      EXPECT_FALSE(requested.empty()) << "frame " << frame;
      size_t instances = 0;
      for (const GfxSubdivInstanceCmd* c : commandsOf<GfxSubdivInstanceCmd>(R_SubdivInstanceList(0)))
        if (c->surface == surface && c->kind == R_SUBDIV_CMD_STATIC) ++instances;
      EXPECT_GE(instances, requested.size()) << "frame " << frame;
    }
  });
}

}  // namespace
