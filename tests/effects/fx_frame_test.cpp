// The effect frame's command lists, sort, update lists and visibility
// query, called directly on the main thread (the flushes the lists force
// run here too).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "core/dvars/dvar.h"
#include "effects/fx_client_hooks.h"
#include "effects/fx_dvars.h"
#include "effects/fx_frame.h"
#include "effects/fx_spawn.h"
#include "effects/fx_public.h"
#include "effects/fx_system.h"
#include "effects/marks/fx_marks.h"
#include "effects/glass/fx_glass.h"
#include "platform/win/sys_threads.h"
#include "renderer/front/r_warnings.h"
#include "renderer/front/r_workers.h"
#include "script/scr_stringlist.h"
#include "support/effects/fx_test_services.h"

namespace {

class EffectFrame : public ::testing::Test {
 protected:
  void SetUp() override {
    FxTest_StartServices();
    FX_ResetWarningCounts();
    R_ClearWarningTimes();
    FX_InitSystem(0);
    system = FX_GetSystem(0);
    std::memset(&def, 0, sizeof(def));
    def.name = "frame_test";
    other = def;
    other.name = "frame_test_other";
  }
  void TearDown() override {
    FX_ShutdownSystem(0);
    Dvar_Shutdown();
    fxDvars = FxDvars{};
  }

  FxEffect* start(const FxEffectDef* d, const float* origin = nullptr) {
    FxEffect* effect = FX_AllocEffect(system);
    if (!effect) return nullptr;
    FX_SetupNewEffect(system, effect, d, 100, nullptr, 7);
    if (origin) std::memcpy(effect->frameNow.origin, origin, sizeof(effect->frameNow.origin));
    FX_PublishNewEffects(system);
    return effect;
  }
  FxEffect* startBolted(const FxEffectDef* d, uint32_t entity, uint32_t bone) {
    FxEffect* effect = start(d);
    const uint16_t bolt = FX_AllocBolt(system);
    if (!effect || bolt == FX_HANDLE16_NONE) return nullptr;
    system->bolts[bolt].packed = FX_PackBolt(entity, 0, bone);
    effect->boltIndex = bolt;
    return effect;
  }
  uint32_t refs(const FxEffect* e) const { return FX_GetEffectStatus(system, e) & FX_STATUS_REF_COUNT_MASK; }
  bool stopping(const FxEffect* e) const { return (e->effectFlags & FX_EFFECT_STOPPING) != 0; }
  uint32_t half() const { return system->frameData->halfSelector & 1u; }
  void flush() {
    FX_WriteLock(system->lockWord);
    FX_FlushCommands(system);
    FX_WriteUnlock(system->lockWord);
  }
  std::vector<const FxEffect*> ringOrder() {
    std::vector<const FxEffect*> out;
    for (uint32_t i = system->firstActiveEffect; i != system->firstNewEffect; ++i)
      out.push_back(FX_EffectFromHandle(system, system->effectRing[i % FX_EFFECT_LIMIT]));
    return out;
  }

  FxSystem* system = nullptr;
  FxEffectDef def{};
  FxEffectDef other{};
};

// 512 entries fill the list; the 513th flushes them (all applied) and waits
// in the other half for the next processing. (The bolt pool holds 512: one
// goes to an effect of another definition on a stopped tag.)
TEST_F(EffectFrame, The513thStopOnTagRequestFlushesAndAll513TakeEffect) {
  std::vector<FxEffect*> effects;
  for (uint32_t i = 0; i < FX_STOP_ON_TAG_LIMIT - 1; ++i) {
    FxEffect* e = startBolted(&def, i % 4000, i / 4000);
    ASSERT_NE(e, nullptr) << i;
    FX_AllocElem(system, e, 0, 0, 100);
    effects.push_back(e);
  }
  const FxEffect* stranger = startBolted(&other, 0, 0);
  ASSERT_NE(stranger, nullptr);
  for (uint32_t i = 0; i < FX_STOP_ON_TAG_LIMIT; ++i) FX_StopEffectOnTag(0, &def, int32_t(i % 4000), i / 4000);
  EXPECT_FALSE(stopping(effects[0])) << "nothing is applied before the list is processed";
  const uint32_t before = half();
  FX_KillEffectOnTag(0, &def, 0, 0);
  EXPECT_NE(half(), before) << "the 513th forced a flush";
  for (FxEffect* e : effects) EXPECT_TRUE(stopping(e));
  EXPECT_EQ(FX_CountElems(system, effects[0], 0), 1) << "stopped, not killed, by its first entry";
  EXPECT_FALSE(stopping(stranger)) << "another definition on the same tag";
  EXPECT_EQ(system->frameData->stopOnTagCount[half()], 1);
  flush();
  EXPECT_EQ(FX_CountElems(system, effects[0], 0), 0) << "the 513th entry killed it";
  EXPECT_EQ(FX_CountElems(system, effects[1], 0), 1);
}

TEST_F(EffectFrame, StopOnOwnerMatchesOwnerSlotAndBoneOrAnyBone) {
  struct Case {
    uint16_t owner;
    uint8_t slot;
    const FxEffectDef* d;
    uint8_t bone;
    bool stops;
  };
  const Case cases[] = {
      {7, 1, &def, 3, true},   {7, 1, nullptr, 255, true}, {7, 1, &def, 4, false},
      {7, 2, &def, 3, false},  {8, 1, &def, 3, false},     {7, 1, &other, 3, false},
  };
  for (const Case& c : cases) {
    FxEffect* e = start(&def);
    e->ownerEntnum = 7;
    e->ownerSlot = 1;
    e->ownerBone = 3;
    FX_StopEffectOnOwner(0, c.owner, c.slot, c.d, c.bone);
    flush();
    EXPECT_EQ(stopping(e), c.stops) << c.owner << " " << int(c.slot) << " " << int(c.bone);
    FX_KillEffect(system, e, FX_EffectToHandle(system, e), true);
  }
}

// The list holds 2048 a frame: the 2049th flushes the full list first, so
// every reference is released exactly once and none is lost.
TEST_F(EffectFrame, The2049thStopEffectEntryFlushesAndEveryReferenceIsReleasedOnce) {
  FxEffect* held = start(&def);
  FX_AllocElem(system, held, 0, 0, 100);  // keeps it alive past the stops
  const uint32_t base = refs(held);
  for (int32_t i = 0; i < FX_STOP_EFFECT_LIMIT + 1; ++i) FX_RetainEffect(system, held);
  for (int32_t i = 0; i < FX_STOP_EFFECT_LIMIT + 1; ++i) FX_StopEffectRef(0, held, false);
  EXPECT_EQ(system->frameData->stopEffectCount[half()], 1) << "the first 2048 were flushed";
  EXPECT_EQ(refs(held), base + 1);
  flush();
  EXPECT_EQ(refs(held), base);
  EXPECT_TRUE(stopping(held));
}

TEST_F(EffectFrame, AKilledRootIsKilledAndAKilledChildKeepsTheEntrysReference) {
  FxEffect* root = start(&def);
  FX_AllocElem(system, root, 0, 0, 100);
  FxEffect* child = FX_AllocEffect(system);
  FX_SetupNewEffect(system, child, &def, 100, root, 7);
  FX_PublishNewEffects(system);
  FX_AllocElem(system, child, 0, 0, 100);
  FX_RetainEffect(system, child);
  const uint32_t childRefs = refs(child);
  FX_StopEffectRef(0, child, true);
  flush();
  EXPECT_EQ(refs(child), childRefs) << "a child is left alone";
  FX_RetainEffect(system, root);
  FX_StopEffectRef(0, root, true);
  flush();
  EXPECT_EQ(FX_CountElems(system, root, 0), 0);
  EXPECT_EQ(FX_CountElems(system, child, 0), 0) << "killing the root kills its child";
}

TEST_F(EffectFrame, AFullPretriggerListWarnsAndDropsTheEntry) {
  FxEffect* e = start(&def);
  for (int32_t i = 0; i < FX_PRETRIGGER_LIMIT; ++i) FX_PretriggerEffect(0, e, 100);
  EXPECT_EQ(FX_WarningRaisedCount(FX_WARN_PRETRIGGER_LIMIT), 0);
  FX_PretriggerEffect(0, e, 100);
  EXPECT_EQ(FX_WarningRaisedCount(FX_WARN_PRETRIGGER_LIMIT), 1);
  EXPECT_EQ(system->frameData->pretriggerCount[half()], FX_PRETRIGGER_LIMIT);
}

TEST_F(EffectFrame, APretriggerRestartsTheEffectAtItsTime) {
  FxEffect* e = start(&def);
  e->msecLastUpdate = 500;
  FX_PretriggerEffect(0, e, 800);  // later than the last update
  flush();
  EXPECT_EQ(e->msecBegin, 800);
  EXPECT_EQ(e->msecLastUpdate, 800) << "the old elements were brought up to it";
  FX_PretriggerEffect(0, e, 300);  // earlier
  flush();
  EXPECT_EQ(e->msecBegin, 300);
  EXPECT_EQ(e->msecLastUpdate, 800) << "the new elements are brought forward to the former update";
  EXPECT_EQ(e->distanceTravelled, 0.0f);
}

TEST_F(EffectFrame, EntryPointsDoNothingBeforeTheSystemStarts) {
  FX_ShutdownSystem(0);
  FxEffect dummy{};
  FX_StopEffectOnTag(0, &def, 1, 1);
  FX_KillEffectOnOwner(0, 1, 1, &def, 1);
  FX_StopEffectRef(0, &dummy, true);
  FX_PretriggerEffect(0, &dummy, 5);
  FX_KillAllEffects(0);
  FX_SyncBeforeZoneChange();
  FX_KillEffectsForReload();
  EXPECT_FALSE(FX_KillEffectsUsingDef(&def));
  FX_RestartKilledEffects();
  FX_BeginFrame(0, 100, nullptr, 1.0f);
  FX_QueueUpdatePasses(0);
  EXPECT_EQ(FX_GetVisibility(0, dummy.frameNow.origin, dummy.frameNow.origin), 1.0f);
  EXPECT_EQ(system->frameData, nullptr) << "nothing was set up";
  FX_InitSystem(0);
}

TEST_F(EffectFrame, UpdateListsSplitFollowersAndStayEmptyWhileEffectsAreOff) {
  FxEffect* plain = start(&def);
  FxEffect* bolted = startBolted(&def, 3, 0);
  FxEffect* ahead = start(&def);
  ahead->msecLastUpdate = 10000;  // not due yet
  system->msecNow = 1000;
  FX_BuildUpdateLists(system);
  FxFrameData* frame = system->frameData;
  ASSERT_EQ(frame->updateListCount[0], 1);
  EXPECT_EQ(frame->updateLists[0][0], FX_EffectToHandle(system, plain));
  EXPECT_EQ(frame->updateLists[0][1], FX_HANDLE_NONE);
  ASSERT_EQ(frame->updateListCount[1], 1);
  EXPECT_EQ(frame->updateLists[1][0], FX_EffectToHandle(system, bolted));

  Dvar_SetBoolByName("fx_enable", false);
  FX_SetFrameState(system, 1100);
  plain->msecLastUpdate = 7;
  FX_BuildUpdateLists(system);
  EXPECT_EQ(frame->updateListCount[0], 0);
  EXPECT_EQ(frame->updateListCount[1], 0);
  EXPECT_EQ(frame->updateLists[0][0], FX_HANDLE_NONE);
  EXPECT_EQ(FX_LiveEffectCount(system), 3) << "live effects keep their state";
  EXPECT_EQ(plain->msecLastUpdate, 7);
  Dvar_SetBoolByName("fx_enable", true);
  FX_SetFrameState(system, 1200);
  EXPECT_EQ(system->msecDelta, 100);
  EXPECT_EQ(system->camera.isValid, 0u);
}

TEST_F(EffectFrame, TheFirstFrameTakesTheMapsExposureAndLaterFramesTheGivenOne) {
  FxClientGameHooks hooks{};
  hooks.mapLightExposure = [](float* out) {
    *out = 2.5f;
    return true;
  };
  FX_SetClientGameHooks(&hooks);
  const float eye[3] = {1, 2, 3};
  FX_BeginFrame(0, 100, eye, 0.5f);
  EXPECT_EQ(system->lightExposure, 2.5f);
  EXPECT_EQ(system->lightExposureInverse, 2.0f) << "the inverse is of the given exposure";
  EXPECT_EQ(system->msecLastFrame, 100);
  EXPECT_EQ(system->viewOrigin[2], 3.0f);
  const uint32_t frames = system->frameCount;
  FX_BeginFrame(0, 150, eye, 0.25f);
  EXPECT_EQ(system->lightExposure, 0.25f);
  EXPECT_EQ(system->frameCount, frames + 1);
  EXPECT_EQ(system->msecDelta, 50);
  FX_SetClientGameHooks(nullptr);
}

TEST_F(EffectFrame, EqualDistancesOrderBySortOrderWithinAnOwnerAndKeepRingOrderBetweenOwners) {
  const float at[3] = {100.0f, 0.0f, 0.0f};
  const float nearly[3] = {100.004f, 0.0f, 0.0f};  // within 0.01 % of the square
  const float far[3] = {300.0f, 0.0f, 0.0f};
  // Different owners (each its own root): ring order is kept.
  FxEffect* a = start(&def, at);
  a->sortOrder = 9;
  FxEffect* b = start(&def, nearly);
  b->sortOrder = 1;
  FxEffect* c = start(&def, far);
  FX_SortEffects(system);
  EXPECT_EQ(ringOrder(), (std::vector<const FxEffect*>{c, a, b})) << "farther first; ties between owners kept";
  // The same owner: the lower sort order goes first.
  b->owner = a->owner;
  FX_SortEffects(system);
  EXPECT_EQ(ringOrder(), (std::vector<const FxEffect*>{c, b, a}));
}

TEST_F(EffectFrame, ASortOrderOf255IsTheMeanOfTheElementDefinitions) {
  FxElemDef elems[3]{};
  elems[0].sortOrder = 4;
  elems[1].sortOrder = 8;
  elems[2].sortOrder = 200;
  elems[2].elemType = FX_ELEM_TYPE_RUNNER;  // runners do not count
  FxEffectDef d = def;
  d.elemDefCountOneShot = 3;
  d.elemDefs = elems;
  FxEffect* e = start(&d);
  e->sortOrder = 255;
  EXPECT_EQ(FX_GetEffectSortOrder(e), 6);
  FxEffect* none = start(&def);
  none->sortOrder = 255;
  EXPECT_EQ(FX_GetEffectSortOrder(none), 0);
}

TEST_F(EffectFrame, VisibilityMultipliesThePointsAlongTheSegment) {
  FxVisibilityBuffer* list = system->visibilityReadable;
  const auto point = [](float x, float y, float radius, float transparency) {
    FxVisibilityPoint p{};
    p.origin[0] = x;
    p.origin[1] = y;
    p.radius = uint16_t(radius * 16.0f);
    p.transparency = uint16_t(transparency * 65536.0f);
    return p;
  };
  list->points[0] = point(50.0f, 0.0f, 10.0f, 0.5f);
  list->points[1] = point(150.0f, 2.0f, 10.0f, 0.5f);
  list->points[2] = point(250.0f, 0.0f, 10.0f, 0.25f);  // beyond the end
  list->points[3] = point(100.0f, 30.0f, 10.0f, 0.0f);  // beside the segment
  list->count = 4;
  struct Case {
    float end;
    float want;
  };
  const float start[3] = {0.0f, 0.0f, 0.0f};
  const Case cases[] = {
      {200.0f, 0.25f},  // both points within
      {79.0f, 1.0f},    // shorter than fx_visMinTraceDist
      {100.0f, 0.5f},   // the second point's projection falls outside
  };
  for (const Case& c : cases) {
    const float end[3] = {c.end, 0.0f, 0.0f};
    EXPECT_NEAR(FX_GetVisibility(0, start, end), c.want, 1e-4f) << c.end;
  }
  const float end[3] = {200.0f, 0.0f, 0.0f};
  EXPECT_NEAR(FX_GetServerVisibility(start, end), 0.25f, 1e-4f);
  list->count = 0;
  EXPECT_EQ(FX_GetVisibility(0, start, end), 1.0f);
}

TEST_F(EffectFrame, AReloadKeepsTheLiveRootsAndRestartsThem) {
  FxEffect* root = start(&def);
  FX_AllocElem(system, root, 0, 0, 100);
  FxEffect* stopped = start(&def);
  FX_AllocElem(system, stopped, 0, 0, 100);
  FX_MarkEffectStopping(system, stopped);
  FX_KillEffectsForReload();
  ASSERT_EQ(system->restartCount, 1u) << "stopping effects are not kept";
  EXPECT_EQ(system->restartList[0], root);
  EXPECT_EQ(FX_CountElems(system, root, 0), 0);
  EXPECT_GT(refs(root), 0u) << "held for the restart";
  root->msecBegin = 40;
  FX_RestartKilledEffects();
  EXPECT_EQ(system->restartCount, 0u);
  EXPECT_EQ(root->msecLastUpdate, 40);
}

// The renderer asks the frame's own tests whether a pass may start: a pass
// waits for its ticket (and, once served, never again), pass 2 also for the
// entities' bound jobs and pass 4 for the glass update. Queued here without
// worker threads, the renderer's queues stay pending until drained.
void noJob(const void*) {}

TEST_F(EffectFrame, TheRenderersWaitTestsAreTheFramesAndWaitForTicketAndQueues) {
  EXPECT_EQ(R_GetWorkerCmdWaitTest(R_WAIT_TEST_FX_PASS0), &FX_JobMustWait);
  EXPECT_EQ(R_GetWorkerCmdWaitTest(R_WAIT_TEST_FX_PASS2), &FX_JobMustWaitSlot1);
  EXPECT_EQ(R_GetWorkerCmdWaitTest(R_WAIT_TEST_FX_PASS4), &FX_JobMustWaitSlot3);
  R_SetWorkerCmdWaitTest(2, &FX_JobMustWait);
  EXPECT_EQ(R_GetWorkerCmdWaitTest(2), nullptr) << "the glass queue has no wait test";

  struct Case {
    int32_t queue;
    int32_t alsoWaitsFor;  // -1: only the ticket
  };
  const Case cases[] = {{WRKCMD_FX_PASS0, -1}, {WRKCMD_FX_PASS2, WRKCMD_BOUND_ENT}, {WRKCMD_FX_PASS4, WRKCMD_GLASS}};
  R_SetWorkerCmdHandler(WRKCMD_BOUND_ENT, noJob);
  R_SetWorkerCmdHandler(WRKCMD_GLASS, noJob);
  for (const Case& c : cases) {
    SCOPED_TRACE(workerCmdQueueNames[c.queue]);
    // Tickets are served in turn: one taken now is served after the lock's
    // present holder lets go.
    FX_WriteLock(system->lockWord);
    alignas(8) unsigned char record[128] = {};
    WorkerFxStageHeader header{};
    header.system = system;
    header.awaitedStage = FX_TakeTicket(system->lockWord);
    header.stageByte = reinterpret_cast<const uint8_t*>(system->lockWord);
    std::memcpy(record, &header, sizeof(header));
    EXPECT_TRUE(R_IsWorkerCmdBlocked(c.queue, record)) << "the ticket is not served yet";
    FX_WriteUnlock(system->lockWord);
    if (c.alsoWaitsFor >= 0) {
      const uint64_t value = 1;
      R_AddWorkerCmd(c.alsoWaitsFor, &value);
      EXPECT_TRUE(R_IsWorkerCmdBlocked(c.queue, record)) << "waits for " << workerCmdQueueNames[c.alsoWaitsFor];
      R_DrainWorkerCmdQueue(c.alsoWaitsFor);
    }
    EXPECT_FALSE(R_IsWorkerCmdBlocked(c.queue, record));
    // Served once: the record remembers it though the lock moves on.
    FX_WriteUnlock(system->lockWord);
    EXPECT_FALSE(R_IsWorkerCmdBlocked(c.queue, record));
  }
  R_SetWorkerCmdHandler(WRKCMD_BOUND_ENT, nullptr);
  Glass_RegisterWorkerCmds();
  // A record naming no lock word has nothing to wait for.
  const WorkerFxStageHeader none{};
  EXPECT_FALSE(FX_JobMustWait(&none));
}

// The mark-verts record is built on the main thread as soon as pass 4 is
// queued, while a worker may be running pass 4 and writing the draw
// camera: it carries the camera pass 4 publishes (this frame's, or the
// last published one while effects are off), whether or not pass 4 has
// run yet. Here no pass runs until the frame is queued.
TEST_F(EffectFrame, TheMarkJobCarriesTheCameraPassFourPublishesBeforePassFourRuns) {
  static FxDrawJob marked;
  static int32_t markJobs;
  markJobs = 0;
  R_SetWorkerCmdHandler(WRKCMD_MARK_VERTS, [](const void* data) {
    std::memcpy(&marked, data, sizeof(marked));
    ++markJobs;
  });
  const auto frameAt = [](int32_t msec, float x) {
    FX_BeginFrame(0, msec, nullptr, 1.0f);
    FxViewParms view{};
    view.origin[0] = x;
    view.axis[0][1] = view.axis[1][0] = view.axis[2][2] = 1.0f;
    view.tanHalfFov[0] = view.tanHalfFov[1] = 1.0f;
    view.zNear = 4.0f;
    view.farDistance = 1000.0f;
    FX_SetCamera(0, &view, true);
    FX_QueueUpdatePasses(0);
    FX_WaitForFrameJobs();
    R_WaitAllWorkerCmds();
  };
  struct Case {
    bool effectsOn;
    float cameraX;
    float markedX;  // what the mark job is handed
  };
  const Case cases[] = {{true, 10.0f, 10.0f}, {true, 20.0f, 20.0f}, {false, 30.0f, 20.0f}, {true, 40.0f, 40.0f}};
  int32_t msec = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cameraX);
    Dvar_SetBoolByName("fx_enable", c.effectsOn);
    frameAt(msec += 50, c.cameraX);
    EXPECT_EQ(marked.cameraOrigin[0], c.markedX);
    EXPECT_EQ(marked.viewAxis[0][1], 1.0f);
    EXPECT_EQ(system->drawCamera.origin[0], c.markedX) << "what pass 4 published";
  }
  EXPECT_EQ(markJobs, 4);
  FX_RegisterWorkerCmds();
}

// What the renderer's glass and mark jobs are handed: the glass system,
// its shattered scale and draw block; the mark pools and the three switches
// as they stand.
TEST_F(EffectFrame, TheGlassAndMarkJobsGetTheSystemsAndTheSettingsAsTheyStand) {
  Dvar_SetFloat(fxDvars.glass_shattered_scale, 20.0f);
  Dvar_SetBool(fxDvars.fx_marks_smodels, false);
  alignas(8) unsigned char record[104];
  std::memset(record, 0xCD, sizeof(record));
  FX_FillGlassVertsJob(record);
  FxGlassParams glass;
  std::memcpy(&glass, record, sizeof(glass));
  EXPECT_EQ(glass.glassData, FX_GetGlassData());
  EXPECT_EQ(glass.glassData, Glass_GetSystem());
  EXPECT_EQ(glass.shatteredScale, 20.0f);
  EXPECT_EQ(glass.renderRecords, FX_GetGlassDrawBlock(0));
  EXPECT_NE(glass.renderRecords, nullptr);
  FxDynMarkParams marks;
  FX_GetDynMarkParams(0, &marks);
  EXPECT_EQ(marks.markSystem, FX_GetMarksSystem(0));
  EXPECT_NE(marks.markSystem, nullptr);
  EXPECT_TRUE(marks.marks);
  EXPECT_FALSE(marks.smodelMarks);
  EXPECT_TRUE(marks.entityMarks);
}

}  // namespace
