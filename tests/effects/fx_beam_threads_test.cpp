// The frame's beams and line quads handed over between threads: a worker
// runs "fx pass 5" (an omni light) and "fx verts" (the frame's beams, line
// quads and a flare) while the main thread already queues the next frame's
// beams and line quads into the other halves; 2,000 frames, each checked
// for what its own lists held.
#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <cstring>
#include <thread>

#include "core/dvars/dvar.h"
#include "effects/fx_beam.h"
#include "effects/fx_draw.h"
#include "effects/fx_dvars.h"
#include "effects/fx_flare.h"
#include "effects/fx_public.h"
#include "effects/fx_system.h"
#include "effects/marks/fx_marks.h"
#include "fx_draw_support.h"
#include "platform/win/sys_threads.h"
#include "renderer/front/r_added_lights.h"
#include "renderer/front/r_dlights.h"
#include "renderer/front/r_flares.h"
#include "renderer/front/r_warnings.h"
#include "renderer/front/r_world.h"
#include "renderer/r_fx_standin.h"
#include "script/scr_stringlist.h"
#include "support/effects/fx_test_services.h"

namespace {

constexpr int32_t FRAMES = 2000;

alignas(16) unsigned char g_material[512];
Material* material() { return reinterpret_cast<Material*>(g_material); }

// The counts cycle by 7 and by 5, so neighbouring frames never agree in either, and both agree
// again only 35 frames later. By then the depth differs by at least 5 units, beyond the tolerances
// below; counts and depth coincide together only after 350 frames.
int32_t beamsIn(int32_t frame) { return 1 + frame % 7; }
uint32_t quadsIn(int32_t frame) { return 1u + uint32_t(frame % 5); }
// Frame f's beams stand at a depth of their own, so a frame that drew
// another frame's list shows it.
float depthOf(int32_t frame) { return 100.0f + float(frame % 50); }

// The next frame's halves, filled as the client game would.
void queueFrame(int32_t frame) {
  // Both clears must come before anything is added: they switch to the other half and empty it,
  // leaving the lists the worker was handed untouched.
  FX_ClearBeams();
  FX_ClearLineQuadQueue();
  for (int32_t i = 0; i < beamsIn(frame); ++i) {
    FxBeam b{};
    b.kind = uint8_t(i % 2);
    const float x = depthOf(frame);
    const float start[3] = {x, 40.0f, float(i)}, end[3] = {x, -40.0f, float(i)};
    std::memcpy(b.start, start, sizeof(start));
    std::memcpy(b.end, end, sizeof(end));
    b.width = b.endWidth = 1.0f;
    for (float& c : b.colors[0]) c = 1.0f;
    b.material = material();
    b.segmentCount = 4;
    // Beams 1 and 4 are rounded while the kind alternates, so fuller frames mix both kinds with
    // tubes and ribbons.
    b.rounded = uint8_t(i % 3 == 1);
    FX_AddBeam(&b);
  }
  for (uint32_t i = 0; i < quadsIn(frame); ++i) {
    FxLineQuad q{};
    const float x = depthOf(frame);
    const float start[3] = {x, 0.0f, float(i)}, end[3] = {x, 0.0f, float(i) + 20.0f};
    std::memcpy(q.start, start, sizeof(start));
    std::memcpy(q.end, end, sizeof(end));
    q.width = 2.0f;
    q.material = material();
    FX_QueueLineQuad(&q);
  }
}

TEST(EffectBeamThreads, FxVertsDrawsEachFramesListsWhileTheNextFrameIsQueued) {
  FxTest_StartServices();
  R_ClearWarningTimes();
  static GfxWorldFront world{};
  R_SetWorld(&world);
  R_ClearSceneLights();
  R_FxStandInResetCodeMesh();
  FX_InitSystem(0);
  FxSystem* system = FX_GetSystem(0);
  system->drawCamera = FxTest_CameraAlongX();
  system->camera = system->drawCamera;
  system->msecDraw = 500;
  system->lightExposure = 1.0f;

  // A flare on the emissive list and an omni light on list 1.
  static FxFlareDef flare{};
  flare.screenScale = 1.0f;
  flare.widthCentre = 2.0f;
  static FxTestDef flareDef({FX_ELEM_TYPE_FLARE});
  flareDef.elems[0].curves = reinterpret_cast<FxElementCurves*>(&flare);
  flareDef.elems[0].flags2 |= FX_ELEM2_EMISSIVE_A;
  flareDef.def.flags |= FX_DEF_EMISSIVE;
  FxEffect* flareEffect = FxTest_MakeEffect(system, flareDef, material(), 100.0f);
  // The handle is not a plain index: dividing it by 12 gives the element's slot in system->elems,
  // which is then placed at its effect's current origin.
  const uint32_t fh = FX_AllocElem(system, flareEffect, 0, 0, 400);
  std::memcpy(system->elems[fh / 12].origin, flareEffect->frameNow.origin, 3 * sizeof(float));
  static const GfxOmniLightParams block{3.0f, 0.5f, {7.0f, 8.0f}};
  static FxTestDef lightDef({FX_ELEM_TYPE_OMNI_LIGHT});
  lightDef.samples[0].a.width = lightDef.samples[0].a.height = 40.0f;
  for (float& m : lightDef.samples[0].a.lightingMultipliers) m = 1.0f;
  lightDef.elems[0].extra16 = reinterpret_cast<uint8_t*>(const_cast<GfxOmniLightParams*>(&block));
  FxEffect* lightEffect = FxTest_MakeEffect(system, lightDef, nullptr, 120.0f);
  const uint32_t lh = FX_AllocElem(system, lightEffect, 1, 0, 400);
  std::memcpy(system->elems[lh / 12].origin, lightEffect->frameNow.origin, 3 * sizeof(float));

  std::atomic<bool> stop{false};
  // The two barriers mark off the only stretch in which both threads run. Outside it the worker is
  // parked at start, so the main thread can reset the mesh, refill verts and read results without
  // a lock.
  std::barrier start(2);
  std::barrier done(2);
  FxPass5Cmd pass5{};
  pass5.system = system;
  FxVertsCmd verts{};
  verts.system = system;
  std::thread worker([&] {
    for (;;) {
      start.arrive_and_wait();
      // Checked right after the start barrier, so the worker leaves without arriving at done and
      // the main thread must not wait there on the last round.
      if (stop.load()) return;
      FX_DrawNonSpriteElems(&pass5);
      FX_DrawEmissive(&verts);
      done.arrive_and_wait();
    }
  });

  int32_t framesRight = 0;
  int32_t firstWrong = -1;
  // The loop draws what the previous pass queued, so frame 0 has to be queued beforehand.
  queueFrame(0);
  for (int32_t frame = 0; frame < FRAMES; ++frame) {
    R_BeginCodeMeshFrame();
    R_FxStandInResetCodeMesh();
    R_ClearSceneLights();
    // The lists the frame's job record carries.
    verts.beams = FX_GetBeams();
    verts.lineQuads = FX_GetLineQuadList();
    start.arrive_and_wait();
    if (frame + 1 < FRAMES) queueFrame(frame + 1);
    // Waiting here keeps the main thread from queueing a further frame, whose clears would come
    // back to the halves the worker is reading.
    done.arrive_and_wait();

    const RFxCodeMeshRecord mesh = R_FxStandInCodeMesh(R_CODE_MESH_EMISSIVE);
    int32_t beams = 0;
    uint32_t quads = 0;
    bool depthsRight = true;
    for (const CodeMeshDrawSurf& s : mesh.surfs) {
      const bool beam = std::strcmp(s.name, FX_BEAM_SURF_NAME) == 0;
      // Each beam gets a surface of its own even though all share one material, so counting
      // surfaces by name counts beams.
      beams += beam;
      quads += std::strcmp(s.name, "PostLight") == 0;
      if (!beam && std::strcmp(s.name, "PostLight") != 0) continue;
      const GfxCodeMeshVertex v = R_FxStandInCodeMeshVertex(R_CODE_MESH_EMISSIVE, s.vertexBase + s.firstIndex[0]);
      // A tube's vertices can lie up to its width of 1 nearer than the axis, so the depth cannot
      // be compared exactly.
      depthsRight &= std::fabs(v.xyzw[0] - depthOf(frame)) < (beam ? 1.5f : 3.0f);
    }
    // The flare and the light stay the same throughout, so one of each shows that neither was lost
    // nor carried over from an earlier frame.
    const bool right = beams == beamsIn(frame) && quads == quadsIn(frame) && depthsRight &&
                       R_GetFlareSurfCount() == 1u && R_GetSceneOmniLightCount() == 1;
    framesRight += right;
    if (!right && firstWrong < 0) firstWrong = frame;
  }
  stop.store(true);
  // The worker is blocked at this barrier; without this last arrival it would never see stop and
  // the join would hang.
  start.arrive_and_wait();
  worker.join();
  EXPECT_EQ(framesRight, FRAMES) << "first frame drawn wrong: " << firstWrong;

  FX_ShutdownSystem(0);
  FX_ClearBeams();
  FX_ClearLineQuadQueue();
  R_FxStandInResetCodeMesh();
  R_BeginFlareList();
  R_EndFlareList();
  R_ClearSceneLights();
  R_SetWorld(nullptr);
  Dvar_Shutdown();
  fxDvars = FxDvars{};
}

}  // namespace
