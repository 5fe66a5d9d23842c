// Recording stand-in of the frame's material-remap notes.
#include "database/db_public.h"
#include "database/db_standin.h"

#include "core/calllog.h"

// ---- the frame's notes ----

namespace {

struct FrameNotes {
  DBStandInMaterialRemap remaps[DB_MAX_MATERIAL_REMAPS];
  // Also the next free index in remaps.
  int32_t remapCount;
};
FrameNotes g_notes;

}  // namespace

void DB_QueueMaterialRemap(uint32_t materialIndex, uint32_t replacementIndex) {
  // Pairs keep their queueing order, duplicates included; once the array is full, further ones are
  // dropped silently.
  if (g_notes.remapCount < DB_MAX_MATERIAL_REMAPS) g_notes.remaps[g_notes.remapCount++] = {materialIndex, replacementIndex};
}

// Hands out the live array, not a copy, so a later clear zeroes the entries the caller still
// points at.
int32_t DB_StandInGetMaterialRemaps(const DBStandInMaterialRemap** outRemaps) {
  *outRemaps = g_notes.remaps;
  return g_notes.remapCount;
}
void DB_StandInClearFrameNotes() { g_notes = FrameNotes{}; }
