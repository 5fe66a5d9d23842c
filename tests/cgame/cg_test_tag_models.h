// Client models with named tags for the tests whose entities carry bolted
// effects: an entity is given a one-model DObj whose bones are the tags
// listed (the first tag is bone 0, the next bone 1, ...). The bolted plays
// are then read back, by bone, from the requests queued on client 0's
// effect system.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "anim/dobj.h"
#include "anim/dobj_pool.h"
#include "cg_test_skel_scratch.h"
#include "cgame/cg_effects_hooks.h"
#include "core/memory/scratch_stack.h"
#include "effects/fx_standin.h"
#include "support/effects/fx_pending_requests.h"
#include "script/scr_stringlist.h"
#include "xmodel_builder.h"

class CgTestTagModels {
 public:
  CgTestTagModels() {
    ownStrings_ = !ScrString_IsInitialized();
    if (ownStrings_) ScrString_Init();
    // A fresh model pool: unit tests only (it frees every model held).
    DObjInit();
    Com_InitDObjs();
  }
  ~CgTestTagModels() {
    for (int32_t entity : entities_) Com_SafeClientDObjFree(entity);
    if (ownStrings_) ScrString_Shutdown();
  }
  CgTestTagModels(const CgTestTagModels&) = delete;
  CgTestTagModels& operator=(const CgTestTagModels&) = delete;

  // The entity's model, replacing any it had.
  DObj* give(int32_t entityNum, const std::vector<std::string>& tags) {
    Com_SafeClientDObjFree(entityNum);
    XModel* model = models_.model("tag_model_" + std::to_string(models_made_++), tags, 1);
    DObjModelEntry entry{model, 0, 0};
    entities_.push_back(entityNum);
    return Com_ClientDObjCreate(&entry, 1, nullptr, entityNum);
  }
  // Models of several parts (their bones follow each other in that order).
  DObj* giveParts(int32_t entityNum, const std::vector<std::vector<std::string>>& parts) {
    Com_SafeClientDObjFree(entityNum);
    std::vector<DObjModelEntry> entries;
    for (const std::vector<std::string>& tags : parts)
      entries.push_back({models_.model("tag_model_" + std::to_string(models_made_++), tags, 1), 0, 0});
    entities_.push_back(entityNum);
    return Com_ClientDObjCreate(entries.data(), int32_t(entries.size()), nullptr, entityNum);
  }
  void take(int32_t entityNum) { Com_SafeClientDObjFree(entityNum); }

  // The bolted plays queued since the last clear(), each as "<effect>
  // <entity> <bone>".
  static std::vector<std::string> plays() {
    std::vector<std::string> out;
    for (const FxTestBolt& b : FX_TestBoltedPlays()) out.push_back(line(b.def, int32_t(b.entityNum), b.boneIndex));
    return out;
  }
  // Forgets the queued plays (starting client 0's effect system if need be).
  static void clear() { FX_TestClearPlays(); }
  // Distinct effects that follow the bone they are played on, so that their
  // queued requests keep the entity and the bone.
  static const FxEffectDef* effect(int32_t i) {
    static FxEffectDef defs[16] = {};
    if (!defs[i].elemDefs) defs[i] = FX_TestFollowingEffect("tag_model_effect");
    return &defs[i];
  }
  static std::string line(const void* def, int32_t entityNum, uint32_t bone) {
    char text[96];
    std::snprintf(text, sizeof(text), "%p %d %u", def, entityNum, bone);
    return text;
  }

 private:
  XModelBuilder models_;
  std::vector<int32_t> entities_;
  int32_t models_made_ = 0;
  bool ownStrings_ = false;
};

// What a unit test needs for its bolted plays to go through the real spawn:
// client 0's effect system with no queued plays, the client game answering
// the effects' bone queries, and the skeleton scratch those poses use.
class CgTestBoltedPlays {
 public:
  CgTestBoltedPlays() {
    FX_TestClearPlays();
    CG_InstallEffectsHooks();
    ScratchStack_Init();
    CgTestSkelScratch::install();
  }
  ~CgTestBoltedPlays() {
    CG_RemoveEffectsHooks();
    CgTestSkelScratch::remove();
    FX_TestDropPendingRequests();
  }
  CgTestBoltedPlays(const CgTestBoltedPlays&) = delete;
  CgTestBoltedPlays& operator=(const CgTestBoltedPlays&) = delete;
};
