// The engine the actor tests run on: the AI services' engine with the anim
// side (scratch stack, anim infos, DObj pool) started, the actor slots and
// their trees made for the rig's table, and an actor rig.
#pragma once

#include "actor_rig.h"
#include "ai_test_env.h"
#include "anim/dobj.h"
#include "anim/dobj_pool.h"
#include "anim/xanim.h"
#include "core/memory/scratch_stack.h"
#include "game/ai/actor_state.h"
#include "game/g_standin.h"
#include "script/scr_const_strings.h"

class ActorTest : public AiTest {
 protected:
  void SetUp() override {
    AiTest::SetUp();
    ScratchStack_Init();
    // Names the actor code compares and notifies by number.
    Scr_MakeConstStrings();
    XAnimInit();
    DObjInit();
    Com_InitDObjs();
    rig_ = new ActorRig;
    rig_->startLevel();
    G_SetTime(1000);
  }
  void TearDown() override {
    rig_->endLevel();
    delete rig_;
    Com_ShutdownDObjs();
    DObjShutdown();
    XAnimShutdown();
    ScratchStack_Shutdown();
    Scr_ClearConstStrings();
    AiTest::TearDown();
  }
  ActorRig& rig() { return *rig_; }
  // One think of the actor as the game frame runs it.
  void think(Actor* a) {
    a->ent->nextthink = 0;
    Actor_Think(a->ent);
  }

  ActorRig* rig_ = nullptr;
};
