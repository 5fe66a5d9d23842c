// A DObj playing a small anim tree, for the frame update, notetrack and
// root-motion tests:
//   0 root: 1 "stop" (1 s, not looping), 2 "loop" (1 s), 3 loopsync, 4 blend
//   3 loopsync: 5 "s1" (1 s), 6 "s2" (2 s)
//   4 blend: 7 "m1", 8 "m2" (1 s each, root motion added by the tests)
// The DObj is a server model of entity 1 (entnum 2) unless a test clears
// that; server notifies are traced into `sent`.
#pragma once

#include <string>
#include <vector>

#include "anim/xanim.h"
#include "anim/xanim_notify.h"
#include "anim/xanim_update.h"
#include "anim_test_env.h"
#include "core/dvars/dvar.h"
#include "script/scr_stack.h"
#include "script/scr_variable.h"
#include "script/scr_vm.h"
#include "xanim_builder.h"

class XAnimPlayTest : public AnimTest {
 public:
  static constexpr uint32_t ROOT = 0, STOP = 1, LOOP = 2, SYNC = 3, BLEND = 4, S1 = 5, S2 = 6, M1 = 7, M2 = 8;

 protected:
  void SetUp() override {
    AnimTest::SetUp();
    // Server notifies go through the script VM.
    Dvar_Init();
    Scr_InitVariables();
    Scr_Init();
    for (uint32_t c = 0; c < SCR_CLASS_COUNT; ++c) Scr_AllocClassArrays(c);
    Scr_InitSystem();
    XAnimInit();
    XAnimClearNotifyList();
    sent().clear();
    XAnimSetNotifyTrace(+[](const DObj*, ScrString, ScrString note) { sent().push_back(ScrString_GetText(note)); });
    table = ab.anims(9);
    XAnimSetNodeChildren(table, ROOT, 1, 4, 0);
    XAnimSetNodeChildren(table, SYNC, 5, 2, XANIM_NODE_LOOPSYNC);
    XAnimSetNodeChildren(table, BLEND, 7, 2, 0);
    anims[STOP] = leaf(STOP, "stop", 30, 0);
    anims[LOOP] = leaf(LOOP, "loop", 30, XANIM_FLAG_LOOPING);
    anims[S1] = leaf(S1, "s1", 30, XANIM_FLAG_LOOPING);
    anims[S2] = leaf(S2, "s2", 60, XANIM_FLAG_LOOPING);
    anims[M1] = leaf(M1, "m1", 30, 0);
    anims[M2] = leaf(M2, "m2", 30, 0);
    XAnimSetupSync(table);
    body = b.model("body", {"tag_origin", "spine"});
    tree = XAnimCreateTree(table, XAnimBuilder::allocate);
    DObjModelEntry entry{body, 0, 0};
    DObjCreate(&entry, 1, tree, &obj, 2);
    obj.flags |= DOBJ_FLAG_SERVER;
    note = ScrString_Intern("anim_done", 0);
  }
  void TearDown() override {
    XAnimFreeTree(tree, nullptr);
    EXPECT_EQ(XAnimGetFreeInfoCount(), XANIM_MAX_INFOS - 1) << "every info back on the free list";
    ScrString_RemoveRefToString(note);
    XAnimSetNotifyTrace(nullptr);
    XAnimClearNotifyList();
    XAnimShutdown();
    EXPECT_EQ(Scr_GetStackDepth(), 0u) << "every notify's argument was taken off the script stack";
    if (Scr_IsSystemActive()) Scr_FreeGameVariables();
    for (uint32_t c = 0; c < SCR_CLASS_COUNT; ++c) Scr_FreeClassArrays(c);
    Scr_FreeDeadEntities();
    Scr_Shutdown();
    Dvar_Shutdown();
    AnimTest::TearDown();
  }

  XAnim* leaf(uint32_t index, const char* name, uint16_t frames, uint8_t flags) {
    XAnim* a = ab.anim(name, frames, {{"spine", XANIM_PART_QUAT, XANIM_PART_NO_TRANS, 2}}, flags);
    XAnimSetLeafParts(table, index, a);
    return a;
  }

  static std::vector<std::string>& sent() {
    static std::vector<std::string> names;
    return names;
  }

  // Plays the animation at full weight now (its parents raised), with an
  // optional server notify and client id.
  void play(uint32_t anim, float weight = 1.0f, float rate = 1.0f, ScrString notify = 0, uint16_t id = 0) {
    ASSERT_EQ(XAnimSetGoalWeightAndParents(&obj, anim, weight, 0.0f, rate, notify, id, false), XANIM_RESULT_OK);
  }
  XAnimInfo& info(uint32_t anim) { return *XAnimGetInfo(XAnimGetInfoIndex(tree, anim)); }
  XAnimPlayback& state(uint32_t anim) { return info(anim).state; }

  // One server frame: the weight pass, then time passes until the frame is
  // done; the number of passes.
  int serverFrame(float dt = 0.05f) {
    XAnimPrepareUpdate(&obj, dt);
    int passes = 1;
    while (XAnimUpdateToNextNotify(&obj, dt, true)) ++passes;
    return passes;
  }

  XAnimBuilder ab;
  XAnims* table = nullptr;
  XAnim* anims[9] = {};
  XModel* body = nullptr;
  XAnimTree* tree = nullptr;
  DObj obj{};
  ScrString note = 0;
};
