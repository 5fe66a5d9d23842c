// The loaded material, technique, pass, shader and vertex-declaration
// records as the backend reads them. The database loads these records whole
// from fast files; the renderer sits below the database and so cannot see
// its generated structures, so the fields the backend uses are laid out
// here, with checks of every size and offset against the loaded layout.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/shim/d3d11/d3d11.h"
#include "renderer/back/frame/r_code_inputs.h"

struct GfxImage;
struct GfxStateBits;
struct Material;

inline constexpr uint32_t R_TECHNIQUE_TYPE_COUNT = 180;
inline constexpr uint32_t R_VERTEX_FORMAT_COUNT = 30;
inline constexpr uint32_t R_VERTEX_DECL_MAX_INPUTS = 32;
inline constexpr uint32_t R_VERTEX_DECL_FIRST_LAYOUT_ELEMENT = 14;

// Vertex, hull, domain, pixel and compute shader assets.
struct GfxShaderRecord {
  const char* name;
  ID3D11DeviceChild* object;  // the created shader, null when none
  const uint8_t* bytecode;
  uint32_t bytecodeLength;
  uint32_t sortId;
};
static_assert(sizeof(GfxShaderRecord) == 32);
static_assert(offsetof(GfxShaderRecord, object) == 8 && offsetof(GfxShaderRecord, bytecode) == 16);
static_assert(offsetof(GfxShaderRecord, bytecodeLength) == 24);

// One input a vertex shader reads.
struct GfxVertexInput {
  uint8_t reg;       // register 0-15 of the vertex formats
  uint8_t semantic;  // semantic id 0-31
  uint8_t unused;
};
static_assert(sizeof(GfxVertexInput) == 3);

struct GfxVertexDeclRecord {
  const char* name;
  uint8_t inputCount;
  uint8_t pad9[7];
  GfxVertexInput inputs[R_VERTEX_DECL_MAX_INPUTS];
  ID3D11InputLayout* layouts[R_VERTEX_FORMAT_COUNT];  // by vertex format; null: cannot feed the shader
};
static_assert(sizeof(GfxVertexDeclRecord) == 352);
static_assert(offsetof(GfxVertexDeclRecord, inputCount) == 8 && offsetof(GfxVertexDeclRecord, inputs) == 16);
static_assert(offsetof(GfxVertexDeclRecord, layouts) == R_VERTEX_DECL_FIRST_LAYOUT_ELEMENT * sizeof(void*));

// Pass flags.
inline constexpr uint32_t R_PASS_FLAG_SUBDOMAIN_MAPPING = 0x10;
inline constexpr uint32_t R_PASS_FLAG_HULL_SUBDIV_VIEW = 0x1000;
// Custom-sampler flags.
inline constexpr uint8_t R_CUSTOM_SAMPLER_PROBE = 0x1;
inline constexpr uint8_t R_CUSTOM_SAMPLER_LIGHTMAP_PRIMARY = 0x2;
inline constexpr uint8_t R_CUSTOM_SAMPLER_LIGHTMAP_SECONDARY = 0x4;

// The argument categories.
enum GfxArgCategoryId : uint32_t {
  R_ARGS_PER_PRIM = 0,
  R_ARGS_PER_OBJECT = 1,
  R_ARGS_STABLE = 2,
};

// A pass's marks of its one-time checks (zero as loaded).
enum GfxPassCheck : uint8_t {
  R_PASS_UNCHECKED = 0,
  R_PASS_VALID = 1,
  R_PASS_INVALID = 2,
};

// Techniques and their passes are read in place from the zone's memory,
// where the technique set's array puts them 4-byte aligned: their pointers
// are read as unaligned words.
#pragma pack(push, 4)
struct GfxTechniquePass {
  GfxShaderRecord* vertexShader;
  GfxVertexDeclRecord* vertexDecl;
  GfxShaderRecord* hullShader;
  GfxShaderRecord* domainShader;
  GfxShaderRecord* pixelShader;
  uint8_t perObjectLayout;
  uint8_t argCounts[3];      // per primitive, per object, stable
  uint16_t bufferSizes[3];   // bytes, by category
  uint16_t bufferGroup;      // the zone whose constant buffers the pass uses
  uint8_t bufferIndex[3];    // in the group, by category
  uint8_t customSamplerFlags;
  uint32_t flags;
  uint8_t vertexFormat;
  uint8_t stateBitsCheck;  // GfxStateBitsCheck
  uint8_t argCheck;        // GfxPassCheck
  uint8_t reserved;
  const ShaderArgument* args;  // per primitive, then per object, then stable
};
static_assert(sizeof(GfxTechniquePass) == 72);
static_assert(offsetof(GfxTechniquePass, perObjectLayout) == 0x28 && offsetof(GfxTechniquePass, argCounts) == 0x29);
static_assert(offsetof(GfxTechniquePass, bufferSizes) == 0x2C && offsetof(GfxTechniquePass, bufferGroup) == 0x32);
static_assert(offsetof(GfxTechniquePass, bufferIndex) == 0x34 && offsetof(GfxTechniquePass, customSamplerFlags) == 0x37);
static_assert(offsetof(GfxTechniquePass, flags) == 0x38 && offsetof(GfxTechniquePass, vertexFormat) == 0x3C);
static_assert(offsetof(GfxTechniquePass, args) == 0x40);

struct GfxTechnique {
  const char* name;
  uint16_t flags;
  uint16_t passCount;
  uint8_t padC[4];
  GfxTechniquePass passes[];  // follow the header
};
#pragma pack(pop)
static_assert(sizeof(GfxTechnique) == 16 && offsetof(GfxTechnique, passCount) == 10);
static_assert(alignof(GfxTechnique) == 4 && alignof(GfxTechniquePass) == 4);

struct GfxTechniqueSet {
  const char* name;
  uint8_t worldVertexFormat;
  uint8_t pad9[7];
  GfxTechnique* techniques[R_TECHNIQUE_TYPE_COUNT];
};
static_assert(sizeof(GfxTechniqueSet) == 1456 && offsetof(GfxTechniqueSet, techniques) == 16);

// Water grids of semantic-11 textures.
struct GfxWaterRecord {
  float writeTime;  // the time the image was last made for
  uint8_t pad4[0x48 - 4];
  GfxImage* image;
  GfxImage* imageB;
};
static_assert(sizeof(GfxWaterRecord) == 88 && offsetof(GfxWaterRecord, image) == 0x48);

inline constexpr uint8_t R_TEXTURE_SEMANTIC_COLOR = 2;
inline constexpr uint8_t R_TEXTURE_SEMANTIC_DETAIL = 3;
inline constexpr uint8_t R_TEXTURE_SEMANTIC_NORMAL = 5;
inline constexpr uint8_t R_TEXTURE_SEMANTIC_SPECULAR = 8;
inline constexpr uint8_t R_TEXTURE_SEMANTIC_WATER = 11;
inline constexpr uint8_t R_TEXTURE_SEMANTIC_DISPLACEMENT = 13;
inline constexpr uint8_t R_TEXTURE_SEMANTIC_ENV_BRDF = 15;
inline constexpr uint8_t R_TEXTURE_SEMANTIC_SPEC_OCCLUSION = 16;
inline constexpr uint8_t R_TEXTURE_SEMANTIC_EMISSIVE = 17;

struct GfxMaterialTexture {
  uint32_t nameHash;
  uint8_t samplerState;
  uint8_t pad5[2];
  uint8_t semantic;  // 11: the union holds a water record
  union {
    GfxImage* image;
    GfxWaterRecord* water;
  } u;
};
static_assert(sizeof(GfxMaterialTexture) == 16 && offsetof(GfxMaterialTexture, semantic) == 7);

// Entry i of a material's texture table, by copy (the table is 4-aligned
// in the zone, the entry holds a pointer).
inline GfxMaterialTexture R_MaterialTextureAt(const GfxMaterialTexture* table, uint32_t i) {
  GfxMaterialTexture entry;
  std::memcpy(&entry, reinterpret_cast<const uint8_t*>(table) + size_t(i) * sizeof(GfxMaterialTexture), sizeof(entry));
  return entry;
}

// One buffer per stage: vertex, hull, domain, pixel.
struct GfxMaterialConstantBufferSet {
  uint32_t dataSize[4];
  uint32_t indexCount[4];
  const uint8_t* data[4];
  const uint16_t* indices[4];
  ID3D11Buffer* buffers[4];
};
static_assert(sizeof(GfxMaterialConstantBufferSet) == 128 && offsetof(GfxMaterialConstantBufferSet, buffers) == 96);
inline constexpr uint8_t R_NO_CONSTANT_BUFFER_SET = 255;

// A material constant: its name hash, then its four values.
struct GfxMaterialConstant {
  uint32_t nameHash;
  uint8_t pad4[12];
  float value[4];
};
static_assert(sizeof(GfxMaterialConstant) == 32 && offsetof(GfxMaterialConstant, value) == 16);

// Technique-set flags of a material (byte 0xE7).
inline constexpr uint8_t R_TECHSET_FLAG_LIGHTING = 0x04;
inline constexpr uint8_t R_TECHSET_FLAG_ARGS = 0x08;

// The one layout of a loaded material: the pass set-up, the material
// objects, registration and the sort all read it through this record
// (by copy where a field is a pointer: loaded records may be only
// 4-aligned).
struct GfxMaterialRecord {
  const char* name;
  uint8_t sortFlags;
  uint8_t sortByte;
  uint8_t atlasRows;
  uint8_t atlasColumns;
  uint8_t info[36];
  uint8_t stateBitsEntry[R_TECHNIQUE_TYPE_COUNT];  // first state-bits record of each technique type
  uint8_t textureCount;
  uint8_t constantCount;
  uint8_t stateBitsCount;
  uint8_t techniqueSetFlags;
  uint8_t padE8[2];
  uint8_t stringCount;  // entries of strings
  uint8_t padEB[5];
  GfxTechniqueSet* techniqueSet;
  GfxMaterialTexture* textures;
  const void* constants;
  GfxStateBits* stateBits;
  uint8_t constantBufferIndex[R_TECHNIQUE_TYPE_COUNT];  // 255: none
  uint8_t pad1C4[4];
  GfxMaterialConstantBufferSet* constantBufferSets;
  uint8_t constantBufferSetCount;
  uint8_t pad1D1[7];
  const char** strings;
};
static_assert(sizeof(GfxMaterialRecord) == 480);
static_assert(offsetof(GfxMaterialRecord, stateBitsEntry) == 0x30 && offsetof(GfxMaterialRecord, textureCount) == 0xE4);
static_assert(offsetof(GfxMaterialRecord, techniqueSet) == 0xF0 && offsetof(GfxMaterialRecord, textures) == 0xF8);
static_assert(offsetof(GfxMaterialRecord, stateBits) == 0x108);
static_assert(offsetof(GfxMaterialRecord, constantBufferIndex) == 0x110);
static_assert(offsetof(GfxMaterialRecord, constantBufferSets) == 0x1C8);
static_assert(offsetof(GfxMaterialRecord, constantBufferSetCount) == 0x1D0);
static_assert(offsetof(GfxMaterialRecord, sortFlags) == 8 && offsetof(GfxMaterialRecord, sortByte) == 9);
static_assert(offsetof(GfxMaterialRecord, atlasRows) == 10 && offsetof(GfxMaterialRecord, atlasColumns) == 11);
static_assert(offsetof(GfxMaterialRecord, constantCount) == 0xE5 && offsetof(GfxMaterialRecord, stateBitsCount) == 0xE6);
static_assert(offsetof(GfxMaterialRecord, techniqueSetFlags) == 0xE7 && offsetof(GfxMaterialRecord, constants) == 0x100);
static_assert(offsetof(GfxMaterialRecord, strings) == 0x1D8 && offsetof(GfxMaterialRecord, stringCount) == 0xEA);
static_assert(offsetof(GfxMaterialTexture, samplerState) == 4 && offsetof(GfxMaterialTexture, u) == 8);
static_assert(offsetof(GfxMaterialConstantBufferSet, data) == 32);

inline const GfxMaterialRecord* R_MaterialRecord(const Material* m) {
  return reinterpret_cast<const GfxMaterialRecord*>(m);
}
inline const char* R_MaterialName(const Material* m) {
  return m && R_MaterialRecord(m)->name ? R_MaterialRecord(m)->name : "?";
}
inline const char* R_ShaderName(const GfxShaderRecord* s) { return s && s->name ? s->name : "?"; }
