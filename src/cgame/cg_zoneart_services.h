// What zone art, the lightsets and the fog commands hand to the HUD's
// lighting and colour-table code, which is not built yet. A recording
// stand-in (cg_zoneart_standin.cpp) answers; its test control is in
// cg_zoneart_standin.h.
#pragma once

#include <cstdint>

struct Lightset;

// The current lightset record starts from the renderer's settings.
void CG_InitCurrentLightset(int32_t localClientNum);
// Makes the record current with the blend mode of a plain selection.
void CG_SelectLightset(int32_t localClientNum, const Lightset* record);
void CG_SelectLightsetBlend(int32_t localClientNum, const char* name, int32_t ms);
void CG_RestoreMapLightset(int32_t localClientNum, int32_t ms);
// Colour lookup tables: the map's own is "clut_" + the map name; an empty
// name selects it.
void CG_FindMapColorLut(int32_t localClientNum, const char* mapName);
void CG_SelectColorLut(int32_t localClientNum, const char* name, int32_t ms);
void CG_SelectSecondColorLut(int32_t localClientNum, const char* name, int32_t ms);
void CG_ResetColorLut(int32_t localClientNum, int32_t ms);
