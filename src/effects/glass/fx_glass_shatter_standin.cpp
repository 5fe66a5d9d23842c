// Stand-in for the crack generator and the shard maker: a shattered piece
// is marked damaged and broken in place, without shards, and the call is
// recorded with its slot, impact point, impulse and the frame's panes.
#include "core/calllog.h"
#include "effects/glass/fx_glass.h"

void Glass_ShatterPiece(uint32_t slot, const float* point, const float* impulse, const GlassFrameShatterInfo* info) {
  GlassSystem* gs = Glass_GetSystem();
  if (!Glass_IsSlotLive(gs, slot)) return;
  gs->states[slot].flags |= GLASS_PIECE_DAMAGED | GLASS_PIECE_BROKEN;
  CallLog_Recordf("Glass_ShatterPiece %u %g %g %g %g %g %g %u %g", slot, point ? point[0] : 0.0, point ? point[1] : 0.0,
                  point ? point[2] : 0.0, impulse ? impulse[0] : 0.0, impulse ? impulse[1] : 0.0,
                  impulse ? impulse[2] : 0.0, info ? info->paneCount : 0u, info ? double(info->areaSum) : 0.0);
}
