// The quads the translucent code-mesh buffer holds, one line each as
// "R_AddCodeMeshQuad 0 x y z w h alpha": the centre, the full width and
// height, the colour's fourth word; values rounded to 1/10000.
#pragma once

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "renderer/front/r_codemesh.h"

inline float CgTest_Rounded(float v) {
  const float r = std::round(v * 10000.0f) / 10000.0f;
  return r == 0.0f ? 0.0f : r;
}

inline std::string CgTest_QuadLine(const GfxCodeMeshSurf& surf) {
  const GfxCodeMeshVertex* v = R_GetCodeMeshVertexSpace(R_CODE_MESH_TRANSLUCENT) + surf.firstVertex + surf.indices[0];
  float centre[3], w = 0.0f, h = 0.0f;
  for (int32_t i = 0; i < 3; ++i) {
    centre[i] = CgTest_Rounded((v[0].xyzw[i] + v[2].xyzw[i]) * 0.5f);
    w += (v[0].xyzw[i] - v[1].xyzw[i]) * (v[0].xyzw[i] - v[1].xyzw[i]);
    h += (v[1].xyzw[i] - v[2].xyzw[i]) * (v[1].xyzw[i] - v[2].xyzw[i]);
  }
  char line[256];
  std::snprintf(line, sizeof(line), "R_AddCodeMeshQuad 0 %g %g %g %g %g %g", centre[0], centre[1], centre[2],
                CgTest_Rounded(std::sqrt(w)), CgTest_Rounded(std::sqrt(h)), CgTest_Rounded(v[0].color[3]));
  return line;
}

// The buffer's surfaces added since the last sort, in the order added.
inline std::vector<std::string> CgTest_TranslucentQuads() {
  std::vector<std::string> out;
  const GfxCodeMeshSurf* surfs = R_GetCodeMeshSurfs(R_CODE_MESH_TRANSLUCENT);
  for (uint32_t i = 0; i < R_GetCodeMeshSurfCount(R_CODE_MESH_TRANSLUCENT); ++i)
    if (surfs[i].triCount == 2) out.push_back(CgTest_QuadLine(surfs[i]));
  return out;
}
