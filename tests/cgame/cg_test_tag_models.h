// Client models with named tags for the tests whose entities carry bolted
// effects: an entity is given a one-model DObj whose bones are the tags
// listed (the first tag is bone 0, the next bone 1, ...). The bolted plays
// are then read back from the recording effects system by bone.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "anim/dobj.h"
#include "anim/dobj_pool.h"
#include "effects/fx_standin.h"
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

  // The bolted plays since the effects stand-in was last cleared, each as
  // "<effect> <entity> <bone>".
  static std::vector<std::string> plays() {
    std::vector<std::string> out;
    for (const BoltedEffectRecord& r : FX_StandInBoltedEffects()) out.push_back(line(r.def, r.entityNum, r.tag));
    return out;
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
