// The renderer's built-in compute shaders and materials as content: every
// name of the start-up tables, each compute shader with a few placeholder
// bytes, every material on a placeholder technique set (2D and lit
// techniques of one pass each; "override_material", the model surfaces'
// template, only the lit one). The bytes are never executed. The built-in
// test content's code zone carries them, and so must any code zone a test
// starts the engine with; skip leaves one material out.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "ff_zone.h"
#include "renderer/back/material/r_material.h"

inline void TestContent_AddBuiltinMaterials(FFZone& zone, const std::string& skip = "") {
  // Each shader's bytes differ: the writer lets equal arrays share one
  // copy, whose later users load no bytes of their own (and so get no
  // object).
  auto placeholder = [](int32_t n) {
    return std::vector<uint8_t>{0x44, 0x58, 0x42, 0x43, uint8_t(n), uint8_t(n >> 8), 0x51, 0x37};
  };
  std::set<std::string> seen;
  for (int32_t row = 0; row < R_BUILTIN_COMPUTE_SHADER_COUNT; ++row) {
    const std::string name = R_BuiltinComputeShaderName(row);
    if (!seen.insert(name).second) continue;
    zone.addAsset(ASSET_TYPE_COMPUTESHADER, zone.makeShader<ComputeShader>(name, placeholder(row)));
  }
  VertexShader* vs = zone.makeShader<VertexShader>("builtin_placeholder_vs", placeholder(1000));
  PixelShader* ps = zone.makeShader<PixelShader>("builtin_placeholder_ps", placeholder(1001));
  zone.addAsset(ASSET_TYPE_VERTEXSHADER, vs);
  zone.addAsset(ASSET_TYPE_PIXELSHADER, ps);
  auto technique = [&](const char* name) {
    Technique* t = zone.makeTechnique(name, 1);
    t->passes[0].vertexShader = vs;
    t->passes[0].pixelShader = ps;
    return t;
  };
  TechSet* set = zone.makeTechSet("builtin_placeholder");
  set->techniques[0] = technique("builtin_lit");
  set->techniques[8] = technique("builtin_2d");
  zone.addAsset(ASSET_TYPE_TECHSET, set);
  TechSet* modelSet = zone.makeTechSet("builtin_placeholder_model");
  modelSet->techniques[0] = set->techniques[0];
  zone.addAsset(ASSET_TYPE_TECHSET, modelSet);
  seen.clear();
  for (int32_t row = 0; row < R_BUILTIN_MATERIAL_COUNT; ++row) {
    const std::string name = R_BuiltinMaterialName(row);
    if (name == skip || !seen.insert(name).second) continue;
    zone.addAsset(ASSET_TYPE_MATERIAL, zone.makeMaterial(name, name == "override_material" ? modelSet : set, {}));
  }
}
