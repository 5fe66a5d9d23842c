// Stand-in for the crack generator and the shard maker: a shattered piece
// is marked damaged and broken in place, without shards.
#include "effects/glass/fx_glass.h"

void Glass_ShatterPiece(uint32_t slot, const float*, const float*, const GlassFrameShatterInfo*) {
  GlassSystem* gs = Glass_GetSystem();
  if (!Glass_IsSlotLive(gs, slot)) return;
  gs->states[slot].flags |= GLASS_PIECE_DAMAGED | GLASS_PIECE_BROKEN;
}
