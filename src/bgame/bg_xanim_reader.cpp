// Reading the mantle's animation records.
#include "bgame/bg_xanim_reader.h"

#include "anim/xanim_data.h"
#include "script/scr_stringlist.h"

int32_t BG_XAnimLengthMs(const XAnim* anim) {
  // A record without a frame rate has no length (the division would not
  // give one).
  if (!anim || !(anim->framerate > 0.0f)) return 0;
  return static_cast<int32_t>(XAnimGetAnimLengthMsec(anim));
}

float BG_XAnimNotetrackTime(const XAnim* anim, const char* name) {
  if (!anim || !anim->notify) return -1.0f;
  const ScrString id = ScrString_Find(name);
  if (!id) return -1.0f;
  for (uint32_t i = 0; i < anim->notifyCount; ++i)
    if (anim->notify[i].name == id) return anim->notify[i].time;
  return -1.0f;
}

void BG_XAnimRootTranslation(const XAnim* anim, float t, float* out) {
  float translation[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  if (anim) {
    if (t >= 1.0f || anim->numframes == 0) XAnimGetDeltaTranslationEnd(anim->deltaPart, translation);
    else XAnimSampleDeltaTrans(anim->deltaPart, t < 0.0f ? 0.0f : t, anim->numframes, translation);
  }
  out[0] = translation[0];
  out[1] = translation[1];
  out[2] = translation[2];
}
