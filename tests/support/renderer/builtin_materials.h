// The renderer's built-in compute shaders and materials as content: every
// name of the start-up tables, each compute shader with a few placeholder
// bytes, every material on one technique set (2D and lit techniques of one
// pass each; "override_material", the model surfaces' template, only the
// lit one). The lit pass has placeholder bytes that are never executed.
// The 2D pass is drawable on the recording device (its draws are
// accepted and recorded, not rasterised): shader objects are made from its
// bytes once the device exists, its declaration reads the surface batch's
// 32-byte vertex, and each material carries one state-bits record naming
// the zone's render-state table (depth test off, alpha blending). The
// built-in test content's code zone carries them, and so must any code
// zone a test starts the engine with; skip leaves one material out.
#pragma once

#include <cstddef>
#include <cstring>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "ff_zone.h"
#include "platform/shim/d3d11/d3d11.h"
#include "renderer/back/draw/r_pass_records.h"
#include "renderer/back/draw/r_render_state.h"
#include "renderer/back/material/r_material.h"

// The 2D pass's render states, as the zone's render-state table stores
// them: one depth-stencil key pair (test off, no write; no stencil) and
// one blend key triple (colour: source alpha over inverse source alpha;
// alpha: one over inverse source alpha; all channels written).
inline constexpr uint32_t TEST_CONTENT_2D_DEPTH_WORD = 6u << 1;
inline constexpr uint32_t TEST_CONTENT_2D_BLEND_KEY = 0x0F162165u;
// The static-model layout of the lit pass (technique 0).
inline constexpr uint8_t TEST_CONTENT_BUILTIN_STATIC_MODEL_LAYOUT = 1;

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
  // The shaders and the declaration are listed through the techniques
  // that name them only.
  // The 2D vertex shader is not the device's pass-through one: the
  // recording device would rasterise every built-in pass then, and the
  // scene's passes draw into targets its rasteriser does not write.
  VertexShader* vs2d = zone.makeShader<VertexShader>("builtin_2d_vs", placeholder(1002));
  PixelShader* ps2d = zone.makeShader<PixelShader>(
      "builtin_2d_ps", std::vector<uint8_t>(std::begin(SHIM_D3D_PS_TEXTURE), std::end(SHIM_D3D_PS_TEXTURE)));
  // Inputs (register, semantic id, unused): the batch's vertex format 0
  // holds the position in register 0, the colour in 1, the texture
  // coordinates in 2; semantic 0 is the position, 2 colour 0, 6 texture
  // coordinates 0.
  VertexDecl* decl2d = zone.makeVertexDecl("builtin_2d_decl", 3);
  const uint8_t inputs[9] = {0, 0, 0, 1, 2, 0, 2, 6, 0};
  std::memcpy(decl2d->layout.streams, inputs, sizeof(inputs));
  auto technique = [&](const char* name, VertexShader* v, VertexDecl* d, PixelShader* p) {
    Technique* t = zone.makeTechnique(name, 1);
    t->passes[0].vertexShader = v;
    t->passes[0].vertexDecl = d;
    t->passes[0].pixelShader = p;
    return t;
  };
  TechSet* set = zone.makeTechSet("builtin_placeholder");
  // The lit pass reads the position (register 0) of the vertices it is
  // drawn with. Static models whose material asks to cast its shadow as
  // the default material's are drawn with it: it binds each instance's
  // precompiled constants (static-model layout 1).
  VertexDecl* declLit = zone.makeVertexDecl("builtin_lit_decl", 1);
  const uint8_t litInputs[3] = {0, 0, 0};
  std::memcpy(declLit->layout.streams, litInputs, sizeof(litInputs));
  set->techniques[0] = technique("builtin_lit", vs, declLit, ps);
  reinterpret_cast<uint8_t*>(&set->techniques[0]->passes[0])[offsetof(GfxTechniquePass, perObjectLayout)] =
      TEST_CONTENT_BUILTIN_STATIC_MODEL_LAYOUT;
  set->techniques[8] = technique("builtin_2d", vs2d, decl2d, ps2d);
  zone.addAsset(ASSET_TYPE_TECHSET, set);
  // The zone's render-state table: the objects the state-bits records
  // address by index (the loader writes the zone into each record).
  zone.writer().setRenderStates(1, 1, 0, 0, 0);
  zone.writer().setRenderStateWords(0, {TEST_CONTENT_2D_DEPTH_WORD, 0u});
  zone.writer().setRenderStateWords(1, {TEST_CONTENT_2D_BLEND_KEY, TEST_CONTENT_2D_BLEND_KEY, TEST_CONTENT_2D_BLEND_KEY});
  GfxStateBits bits{};
  bits.words[1] = TEST_CONTENT_2D_DEPTH_WORD;
  bits.words[3] = bits.words[4] = bits.words[5] = TEST_CONTENT_2D_BLEND_KEY;
  static_assert(sizeof(GfxStateBits) == sizeof(MaterialStateBits));
  auto material = [&](const std::string& name, TechSet* techSet) {
    Material* m = zone.makeMaterial(name, techSet, {});
    m->stateBitsCount = 1;
    m->stateBits = zone.make<MaterialStateBits>();
    std::memcpy(static_cast<void*>(m->stateBits), &bits, sizeof(bits));
    return m;
  };
  TechSet* modelSet = zone.makeTechSet("builtin_placeholder_model");
  modelSet->techniques[0] = set->techniques[0];
  zone.addAsset(ASSET_TYPE_TECHSET, modelSet);
  seen.clear();
  for (int32_t row = 0; row < R_BUILTIN_MATERIAL_COUNT; ++row) {
    const std::string name = R_BuiltinMaterialName(row);
    if (name == skip || !seen.insert(name).second) continue;
    zone.addAsset(ASSET_TYPE_MATERIAL, material(name, name == "override_material" ? modelSet : set));
  }
}
