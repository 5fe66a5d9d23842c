// Vertex formats and input layouts. Geometry reaches the vertex shaders in
// one of 30 fixed vertex formats; when a vertex declaration loads, one input
// layout is made for every format that can feed all the inputs its vertex
// shader reads, so that a draw finds its layout by the device state's
// vertex format alone.
#pragma once

#include <cstdint>

#include "platform/shim/d3d11/d3d11.h"
#include "renderer/back/draw/r_pass_records.h"

inline constexpr uint32_t R_VERTEX_FORMAT_REGISTERS = 16;
inline constexpr uint8_t R_VERTEX_REGISTER_ABSENT = 255;
inline constexpr uint32_t R_VERTEX_SEMANTIC_COUNT = 32;
inline constexpr uint32_t R_VERTEX_SEMANTIC_NAME_COUNT = 15;

struct GfxVertexFormatRegister {
  uint8_t stream;  // 255: the format has no data for the register
  uint8_t offset;  // bytes into the stream's vertex
  uint8_t reserved[2];
  uint32_t format;  // DXGI_FORMAT
};
static_assert(sizeof(GfxVertexFormatRegister) == 8);
struct GfxVertexFormat {
  uint8_t strides[3];
  uint8_t pad;
  GfxVertexFormatRegister registers[R_VERTEX_FORMAT_REGISTERS];
};
static_assert(sizeof(GfxVertexFormat) == 132);

const GfxVertexFormat* R_GetVertexFormat(uint32_t format);
// The semantic name (from the name table) and index of a semantic id;
// null for an id past the table.
const char* R_VertexSemanticName(uint32_t semantic, uint32_t* index);
const char* const* R_VertexSemanticNameTable();

// The elements of one format for the inputs, ordered by stream (inputs
// of one stream in their order); 0 when the format lacks an input, or an
// input names a register or semantic past its table.
uint32_t R_BuildInputElements(const GfxVertexInput* inputs, uint32_t count, uint32_t format,
                              D3D11_INPUT_ELEMENT_DESC* elements);
// The layout of one format for the inputs; null when the format lacks one
// of them, an input names a register or semantic past its table, or the
// device refuses the layout.
ID3D11InputLayout* R_CreateInputLayoutForFormat(const GfxVertexInput* inputs, uint32_t count, uint32_t format,
                                                const GfxShaderRecord* vertexShader);
// Fills the 30 slots (all null with r_loadForRenderer off, no inputs, no
// shader bytecode or no device).
void R_CreateInputLayoutsForShader(const GfxVertexInput* inputs, uint32_t count, ID3D11InputLayout** layouts,
                                   const GfxShaderRecord* vertexShader);
// Releases and clears every slot that holds a layout.
void R_ReleaseInputLayouts(ID3D11InputLayout** layouts);
