// Recording stand-in of what the client side and the server use of effects:
// every call is recorded with its arguments and answers that nothing was
// found or blocked; what is asked of bolted effects is recorded as the real
// calls report it.
#include <cstring>

#include "core/calllog.h"
#include "effects/fx_services.h"
#include "effects/fx_public.h"
#include "effects/fx_standin.h"
#include "effects/fx_system.h"

namespace {

StandInRecorder g_recorder;

float vx(const float* v, int i) { return v ? v[i] : 0.0f; }
const void* ptr(const void* p) { return p; }

}  // namespace

StandInRecorder& FX_StandInRecorder() { return g_recorder; }

void FX_ReleaseEntityEffects(int32_t localClientNum, int32_t entityNum) {
  g_recorder.record("FX_ReleaseEntityEffects", "%d %d", localClientNum, entityNum);
}
void FX_CollectBoltedEffects(FxBoltedEffectsRecord* record, const XModel* oldModel, int32_t brushFlag,
                             int32_t brushIndex) {
  g_recorder.record("FX_CollectBoltedEffects", "%p %d %d", ptr(oldModel), brushFlag, brushIndex);
  if (!record) return;
  *record = FxBoltedEffectsRecord{oldModel, brushFlag, brushIndex, 0};
}
void FX_RebindBoltedEffects(const FxBoltedEffectsRecord* record, int32_t localClientNum, int32_t entityNum,
                            const XModel* newModel, int32_t brushFlag, int32_t brushIndex) {
  g_recorder.record("FX_RebindBoltedEffects", "%p %d %d %p %d %d", record ? ptr(record->oldModel) : nullptr,
                    localClientNum, entityNum, ptr(newModel), brushFlag, brushIndex);
}
// What the client game asks of bolted effects, recorded as it was asked
// (the real calls are in fx_bolted.cpp; fx_standin.h installs this).
void FX_StandInRecordBoltedCall(const FxBoltedCall& c) {
  switch (c.kind) {
    case FX_BOLTED_PLAY:
      CallLog_Record("FX_PlayBoltedEffect");
      g_recorder.record("FX_PlayBoltedEffect", "%p %d %d %u", ptr(c.def), c.msecBegin, c.entityNum, c.bone);
      break;
    case FX_BOLTED_STOP:
      g_recorder.record("FX_StopBoltedEffect", "%d %p %d %u", c.localClientNum, ptr(c.def), c.entityNum, c.bone);
      break;
    case FX_BOLTED_KILL:
      g_recorder.record("FX_KillBoltedEffect", "%d %p %d %u", c.localClientNum, ptr(c.def), c.entityNum, c.bone);
      break;
    case FX_BOLTED_STOP_ENTITY:
      g_recorder.record("FX_StopEntityEffect", "%d %p %d %d", c.localClientNum, ptr(c.def), c.entityNum, c.data);
      break;
  }
}
void FX_AddLightStrip(const void* strip) { g_recorder.record("FX_AddLightStrip", "%p", strip); }
void FX_StandInSetBoneWorldOrigin(int32_t entityNum, const float* origin) {
  FX_SetBonePlacementForTest(entityNum, origin);
}
void FX_BulletPathEffects(int32_t system, const float* start, const float* end, const float* viewOrigin) {
  g_recorder.record("FX_BulletPathEffects", "%d %g %g %g %g %g %g %g %g %g", system, vx(start, 0), vx(start, 1),
                    vx(start, 2), vx(end, 0), vx(end, 1), vx(end, 2), vx(viewOrigin, 0), vx(viewOrigin, 1),
                    vx(viewOrigin, 2));
}
// Recorded, and added as the frame's code sprite (its mode is the code
// sprite's flags, its minimum screen radius the minimum size).
void FX_DrawSprite(const FxSprite* sprite) {
  if (!sprite) return;
  g_recorder.record("FX_DrawSprite", "%p %g %g %g %g %d", ptr(sprite->material), sprite->position[0],
                    sprite->position[1], sprite->position[2], sprite->size, sprite->mode);
  FxCodeSprite code{};
  code.material = sprite->material;
  std::memcpy(code.color, sprite->color, sizeof(code.color));
  std::memcpy(code.origin, sprite->position, sizeof(code.origin));
  code.size = sprite->size;
  code.minSize = sprite->minScreenRadius;
  code.flags = static_cast<uint32_t>(sprite->mode);
  FX_AddCodeSprite(&code);
}
