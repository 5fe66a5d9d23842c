// Recording stand-in of the HUD's lighting and colour-table operations
// (cg_zoneart_services.h).
#include "cgame/cg_lightsets.h"
#include "cgame/cg_zoneart_services.h"
#include "cgame/cg_zoneart_standin.h"

namespace {
// Turns each lighting and colour-table request into text in one shared recorder and does nothing
// else: no lightset is chosen and no table is loaded. The recorder is handed out by reference, so
// its reader gets the same object that the calls write to, with the local clients told apart by
// the first argument.
StandInRecorder g_recorder;
// A null string is undefined for %s, so it is recorded as an empty one.
const char* text(const char* s) { return s ? s : ""; }
}  // namespace

StandInRecorder& CG_StandInHudLightingRecorder() { return g_recorder; }

void CG_InitCurrentLightset(int32_t lc) { g_recorder.record("CG_InitCurrentLightset", "%d", lc); }
void CG_SelectLightset(int32_t lc, const Lightset* record) {
  g_recorder.record("CG_SelectLightset", "%d \"%s\"", lc, record ? record->name : "");
}
void CG_SelectLightsetBlend(int32_t lc, const char* name, int32_t ms) {
  g_recorder.record("CG_SelectLightsetBlend", "%d \"%s\" %d", lc, text(name), ms);
}
void CG_RestoreMapLightset(int32_t lc, int32_t ms) { g_recorder.record("CG_RestoreMapLightset", "%d %d", lc, ms); }
void CG_FindMapColorLut(int32_t lc, const char* mapName) {
  g_recorder.record("CG_FindMapColorLut", "%d \"clut_%s\"", lc, text(mapName));
}
void CG_SelectColorLut(int32_t lc, const char* name, int32_t ms) {
  g_recorder.record("CG_SelectColorLut", "%d \"%s\" %d", lc, text(name), ms);
}
void CG_SelectSecondColorLut(int32_t lc, const char* name, int32_t ms) {
  g_recorder.record("CG_SelectSecondColorLut", "%d \"%s\" %d", lc, text(name), ms);
}
void CG_ResetColorLut(int32_t lc, int32_t ms) { g_recorder.record("CG_ResetColorLut", "%d %d", lc, ms); }
