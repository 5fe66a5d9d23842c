// What the code-mesh, glass and added-light tests share: the renderer's
// warnings caught from the print sink, and a table of materials whose sorted
// index is their place in it (the code-mesh test controls' sortedIndexOf).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "renderer/back/draw/r_pass_records.h"
#include "renderer/front/r_warnings.h"

// Install with Com_SetPrintSink(RTest_CaptureWarning); clear between cases.
inline std::vector<std::string> g_printed;
inline void RTest_CaptureWarning(int32_t channel, const char* text) {
  if (channel == R_WARNING_CHANNEL) g_printed.emplace_back(text);
}

alignas(16) inline GfxMaterialRecord g_materials[16];
inline const Material* material(int32_t sortedIndex) {
  return reinterpret_cast<const Material*>(&g_materials[sortedIndex]);
}
inline uint32_t sortedIndexOf(const Material* m) {
  return uint32_t(reinterpret_cast<const GfxMaterialRecord*>(m) - g_materials);
}
