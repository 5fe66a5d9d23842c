// Recording stand-in of the database's streaming, transient slots and the
// frame's model-distance and material-remap notes. The streaming steps the
// asset pools and the database thread reach answer as a database without
// streamed content would.
#include "database/db_public.h"
#include "database/db_standin.h"

#include "core/calllog.h"
#include "database/db_stream.h"
#include "database/db_stream_info.h"

void DB_ResetTransientSlots() { CallLog_Record("DB_ResetTransientSlots"); }

void DB_StreamFinishTabulation(int32_t wake) { CallLog_Recordf("DB_StreamFinishTabulation %d", wake); }

// ---- streaming as the asset pools see it ----

int32_t DB_ImageStreamCopy(GfxImage*, GfxImage*, int32_t mode) {
  CallLog_Recordf("DB_ImageStreamCopy %d", mode);
  return 1;
}
int32_t DB_MaterialStreamCopy(Material*, Material*, int32_t mode) {
  CallLog_Recordf("DB_MaterialStreamCopy %d", mode);
  return 1;
}
int32_t DB_ModelStreamCopy(XModel*, XModel*, int32_t mode) {
  CallLog_Recordf("DB_ModelStreamCopy %d", mode);
  return 1;
}
void DB_ImageStreamPostLoad(GfxImage*) { CallLog_Record("DB_ImageStreamPostLoad"); }
void DB_MaterialStreamPostLoad(Material*, bool isNew) { CallLog_Recordf("DB_MaterialStreamPostLoad %d", isNew); }
void DB_ModelStreamPostLoad(XModel*, bool isNew) { CallLog_Recordf("DB_ModelStreamPostLoad %d", isNew); }
void DB_ImageStreamRemove(GfxImage*) { CallLog_Record("DB_ImageStreamRemove"); }
void DB_MaterialStreamRemove(Material*) { CallLog_Record("DB_MaterialStreamRemove"); }
void DB_ModelStreamRemove(XModel*) { CallLog_Record("DB_ModelStreamRemove"); }
void DB_ReleaseStreamedImage(GfxImage*) { CallLog_Record("DB_ReleaseStreamedImage"); }
void DB_ModelStreamUnload(XModel*) { CallLog_Record("DB_ModelStreamUnload"); }
void DB_StreamLeaveCriticalSectionIfOwner() {}
void DB_SetTransientDatabaseWait() { CallLog_Record("DB_SetTransientDatabaseWait"); }

// ---- the database thread's streaming step ----

bool DB_StreamHasWork() { return false; }
void DB_StreamUpdate() {}
void DB_StreamRebuild(bool transient) { CallLog_Recordf("DB_StreamRebuild %d", transient); }
void DB_StreamLoadRequiredParts() {}
void DB_StreamEnterCriticalSection() {}
void DB_StreamLeaveCriticalSection() {}

// ---- the frame's notes ----

namespace {

struct FrameNotes {
  DBStandInModelDistance lastModelDistance;
  int32_t modelDistanceCount;
  DBStandInMaterialRemap remaps[DB_MAX_MATERIAL_REMAPS];
  int32_t remapCount;
};
FrameNotes g_notes;

}  // namespace

void DB_NoteModelDistance(const XModel* model, float distance, float factor) {
  g_notes.lastModelDistance = {model, distance, factor};
  ++g_notes.modelDistanceCount;
}

void DB_QueueMaterialRemap(uint32_t materialIndex, uint32_t replacementIndex) {
  if (g_notes.remapCount < DB_MAX_MATERIAL_REMAPS) g_notes.remaps[g_notes.remapCount++] = {materialIndex, replacementIndex};
}

DBStandInModelDistance DB_StandInGetLastModelDistance() { return g_notes.lastModelDistance; }
int32_t DB_StandInGetModelDistanceCount() { return g_notes.modelDistanceCount; }
int32_t DB_StandInGetMaterialRemaps(const DBStandInMaterialRemap** outRemaps) {
  *outRemaps = g_notes.remaps;
  return g_notes.remapCount;
}
void DB_StandInClearFrameNotes() { g_notes = FrameNotes{}; }
