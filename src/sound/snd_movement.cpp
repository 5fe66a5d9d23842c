// The frame's strongest movement sound: movement queues its footstep,
// stance and scuff sounds here, and the sound system plays the one kept.
#include "bgame/bg_player_state.h"
#include "sound/snd_public.h"

void SND_RecordMovementEvent(PlayerState* ps, uint32_t event, int32_t surfaceType) {
  // A sound without a surface has nothing to play; a later event number is
  // the stronger sound.
  if (surfaceType == 0 || event <= ps->movementSoundEvent) return;
  ps->movementSoundEvent = event;
  ps->movementSoundSurface = static_cast<uint32_t>(surfaceType);
}
