// The head look of 64 actors in one frame: each actor's slot, its four
// bones' rest poses from its model, the target angles toward a moving
// target and the turn of the bones and eyes. Goal: under 100 us a frame.
// Run a Release build: ./cgame_actors_bench --benchmark_min_time=1s
#include <benchmark/benchmark.h>

#include <cstring>

#include "anim/dobj.h"
#include "anim/dobj_pool.h"
#include "bgame_test_env.h"
#include "cgame/cg_actors.h"
#include "cgame/cg_public.h"
#include "cgame/cg_snapshot.h"
#include "cgame/cg_standin.h"
#include "core/memory/scratch_stack.h"
#include "script/scr_stringlist.h"
#include "xmodel_builder.h"

namespace {

// The actors take consecutive entity numbers from here upward, and the target sits just below
// them, so the two can't collide.
constexpr int32_t FIRST_ACTOR = 100;
constexpr int32_t TARGET = 99;

struct ActorWorld {
  // The builder is a member of the static world, so it lives as long as the actors' objects that
  // were created from its model.
  XModelBuilder models;
  ActorWorld() {
    BgTest_StartEngine();
    if (!ScrString_IsInitialized()) ScrString_Init();
    ScratchStack_Init();
    DObjInit();
    Com_InitDObjs();
    // The numbers are each bone's distance back to its parent, starting at bone 1. The last three,
    // 1, 2 and 3 for bones 5, 6 and 7, all lead to bone 4, the head.
    XModel* m = models.model("bench_actor", {"j_mainroot", "j_spinelower", "j_spineupper", "j_neck", "j_head",
                                             "j_eyeball_le", "j_eyeball_ri", "tag_eye"},
                             1, {1, 1, 1, 1, 1, 2, 3});
    // Offsets are relative to the parent and the root has none, hence `i + 1` below. Up the chain,
    // the head ends at height 40 + 10 + 10 + 6 = 66 and the eyeballs at 68.
    const float poses[7][3] = {{0, 0, 40}, {0, 0, 10}, {0, 0, 10}, {0, 0, 6}, {2, 1, 2}, {2, -1, 2}, {3, 0, 2}};
    for (int32_t i = 0; i < 7; ++i) XModelBuilder::setLocalPose(m, i + 1, poses[i]);
    // The base pose is derived from the local poses, so this must follow the loop that sets them.
    XModelBuilder::computeBasePose(m);
    CG_GetEntity(TARGET)->nextState.eType = 5;
    for (int32_t i = 0; i < CG_HEAD_LOOK_SLOTS; ++i) {
      DObjModelEntry entry{m, 0, 0};
      Com_ClientDObjCreate(&entry, 1, nullptr, FIRST_ACTOR + i);
      ClientEntity* cent = CG_GetEntity(FIRST_ACTOR + i);
      cent->nextState.eType = 13;
      cent->actorSlot = CG_HEAD_LOOK_NO_SLOT;
      // The actors stand in an 8 by 8 grid with 100 units between neighbours: actor 13 is at (500,
      // 100).
      cent->lerpOrigin[0] = float(i % 8) * 100.0f;
      cent->lerpOrigin[1] = float(i / 8) * 100.0f;
      const uint16_t target = TARGET;
      std::memcpy(cent->nextState.typeData + CG_ACTOR_LOOK_AT_OFFSET, &target, 2);
    }
  }
};

ActorWorld& world() {
  static ActorWorld w;
  return w;
}

void BM_HeadLookOf64Actors(benchmark::State& state) {
  world();
  int32_t time = 1000;
  float angle = 0.0f;
  for (auto _ : state) {
    time += 16;
    angle += 0.05f;
    CG_SetClientGameTime(0, time);
    // The target circles (400, 400) at radius 600. The farthest actor, at (0, 0), is about 566
    // from that centre, so the target stays outside the grid and its bearing keeps changing for
    // every actor.
    CG_GetEntity(TARGET)->lerpOrigin[0] = 400.0f + 600.0f * __builtin_cosf(angle);
    CG_GetEntity(TARGET)->lerpOrigin[1] = 400.0f + 600.0f * __builtin_sinf(angle);
    for (int32_t i = 0; i < CG_HEAD_LOOK_SLOTS; ++i) CG_ActorUpdateHeadLook(0, CG_GetEntity(FIRST_ACTOR + i));
  }
  // Actors began without a slot, so this count shows how many hold one after the run; a low number
  // means the timing covered less work than intended.
  int32_t looking = 0;
  for (int32_t i = 0; i < CG_HEAD_LOOK_SLOTS; ++i)
    if (CG_GetEntity(FIRST_ACTOR + i)->actorSlot != CG_HEAD_LOOK_NO_SLOT) ++looking;
  state.counters["looking"] = looking;
}
BENCHMARK(BM_HeadLookOf64Actors)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
