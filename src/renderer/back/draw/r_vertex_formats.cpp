// Vertex formats and input layouts.
#include "renderer/back/draw/r_vertex_formats.h"

#include <initializer_list>

#include "renderer/device/r_init.h"
#include "core/dvars/dvar.h"
#include "renderer/front/r_dvars.h"

namespace {

// Describes the vertex layouts the renderer can feed to a vertex shader and builds Direct3D 11
// input layouts from them. A constant table gives, for each format, the strides of three streams
// and where each shader register finds its data. A shader lists the registers it reads and their
// semantics; R_BuildInputElements joins that list with one format, and
// R_CreateInputLayoutForFormat passes the result and the shader's bytecode to the device.
// R_CreateInputLayoutsForShader repeats this for every format, filling an array indexed by format
// number, which R_ReleaseInputLayouts later empties.
struct RegisterEntry {
  uint8_t reg, stream, offset;
  DXGI_FORMAT format;
};

constexpr DXGI_FORMAT R32G32B32A32_FLOAT = DXGI_FORMAT_R32G32B32A32_FLOAT;
constexpr DXGI_FORMAT R32G32B32_FLOAT = DXGI_FORMAT_R32G32B32_FLOAT;
constexpr DXGI_FORMAT R16G16B16A16_FLOAT = DXGI_FORMAT_R16G16B16A16_FLOAT;
constexpr DXGI_FORMAT R32G32_FLOAT = DXGI_FORMAT_R32G32_FLOAT;
constexpr DXGI_FORMAT R10G10B10A2_UNORM = DXGI_FORMAT_R10G10B10A2_UNORM;
constexpr DXGI_FORMAT R8G8B8A8_UNORM = DXGI_FORMAT_R8G8B8A8_UNORM;
constexpr DXGI_FORMAT R16G16_FLOAT = DXGI_FORMAT_R16G16_FLOAT;
constexpr DXGI_FORMAT R32_FLOAT = DXGI_FORMAT_R32_FLOAT;

// Spreads a short list of entries into a table indexed by register, so a lookup needs no search.
// The table is evaluated at compile time, so an entry with a register number past the array stops
// the build. Strides and offsets are bytes, which limits them to 255.
constexpr GfxVertexFormat format(uint8_t s0, uint8_t s1, uint8_t s2, std::initializer_list<RegisterEntry> regs) {
  GfxVertexFormat f{};
  f.strides[0] = s0, f.strides[1] = s1, f.strides[2] = s2;
  // Every register is marked absent first, because a zeroed one would read as stream 0, offset 0.
  for (GfxVertexFormatRegister& r : f.registers) r = {R_VERTEX_REGISTER_ABSENT, 0, {0, 0}, 0};
  // The entry {12, 1, 8, R8G8B8A8_UNORM} of format 16 makes register 12 read four bytes at offset
  // 8 of stream 1, which just fills that stream's stride of 12.
  for (const RegisterEntry& e : regs) f.registers[e.reg] = {e.stream, e.offset, {0, 0}, uint32_t(e.format)};
  return f;
}

// Formats 0 and 1: the 32-byte vertices of the surface batch and of model
// surfaces; 14-28: the 44-byte world vertex with its optional second stream.
constexpr GfxVertexFormat FORMATS[R_VERTEX_FORMAT_COUNT] = {
    format(32, 0, 0, {{0, 0, 0, R32G32B32A32_FLOAT}, {1, 0, 16, R8G8B8A8_UNORM}, {2, 0, 20, R32G32_FLOAT}, {3, 0, 28, R10G10B10A2_UNORM}}),
    format(32, 0, 0, {{0, 0, 0, R32G32B32A32_FLOAT}, {1, 0, 16, R8G8B8A8_UNORM}, {2, 0, 20, R16G16_FLOAT}, {3, 0, 24, R10G10B10A2_UNORM}, {4, 0, 28, R10G10B10A2_UNORM}}),
    format(48, 0, 0, {{0, 0, 0, R32G32B32A32_FLOAT}, {1, 0, 16, R32G32B32A32_FLOAT}, {2, 0, 36, R16G16_FLOAT}, {3, 0, 40, R10G10B10A2_UNORM}, {4, 0, 44, R10G10B10A2_UNORM}}),
    format(32, 0, 0, {{0, 0, 0, R32G32B32A32_FLOAT}, {1, 0, 16, R8G8B8A8_UNORM}, {2, 0, 20, R16G16_FLOAT}, {3, 0, 24, R10G10B10A2_UNORM}, {4, 0, 28, R10G10B10A2_UNORM}}),
    format(32, 0, 20, {{0, 0, 0, R32G32B32A32_FLOAT}, {1, 0, 16, R8G8B8A8_UNORM}, {2, 0, 20, R16G16_FLOAT}, {3, 0, 24, R10G10B10A2_UNORM}, {4, 0, 28, R10G10B10A2_UNORM}, {8, 2, 0, R8G8B8A8_UNORM}, {9, 2, 4, R16G16B16A16_FLOAT}, {10, 2, 12, R16G16B16A16_FLOAT}}),
    format(32, 0, 4, {{0, 0, 0, R32G32B32A32_FLOAT}, {1, 0, 16, R8G8B8A8_UNORM}, {2, 0, 20, R16G16_FLOAT}, {3, 0, 24, R10G10B10A2_UNORM}, {4, 0, 28, R10G10B10A2_UNORM}, {11, 2, 0, R16G16_FLOAT}}),
    format(16, 8, 0, {{0, 0, 0, R32G32B32_FLOAT}, {2, 0, 12, R16G16_FLOAT}, {3, 1, 0, R10G10B10A2_UNORM}, {4, 1, 4, R10G10B10A2_UNORM}}),
    format(16, 12, 0, {{0, 0, 0, R32G32B32_FLOAT}, {1, 1, 8, R8G8B8A8_UNORM}, {2, 0, 12, R16G16_FLOAT}, {3, 1, 0, R10G10B10A2_UNORM}, {4, 1, 4, R10G10B10A2_UNORM}}),
    format(16, 12, 0, {{0, 0, 0, R32G32B32_FLOAT}, {2, 0, 12, R16G16_FLOAT}, {3, 1, 0, R10G10B10A2_UNORM}, {4, 1, 4, R10G10B10A2_UNORM}, {5, 1, 8, R32_FLOAT}}),
    format(32, 32, 0, {{0, 0, 0, R32G32B32_FLOAT}, {1, 0, 16, R8G8B8A8_UNORM}, {2, 0, 20, R16G16_FLOAT}, {3, 0, 24, R10G10B10A2_UNORM}, {4, 0, 28, R10G10B10A2_UNORM}, {5, 0, 12, R32_FLOAT}}),
    format(16, 28, 0, {{0, 0, 0, R32G32B32_FLOAT}, {2, 0, 12, R16G16_FLOAT}, {3, 1, 0, R10G10B10A2_UNORM}, {4, 1, 4, R10G10B10A2_UNORM}, {8, 1, 8, R8G8B8A8_UNORM}, {9, 1, 12, R16G16B16A16_FLOAT}, {10, 1, 20, R16G16B16A16_FLOAT}}),
    format(16, 32, 0, {{0, 0, 0, R32G32B32_FLOAT}, {1, 1, 8, R8G8B8A8_UNORM}, {2, 0, 12, R16G16_FLOAT}, {3, 1, 0, R10G10B10A2_UNORM}, {4, 1, 4, R10G10B10A2_UNORM}, {8, 1, 12, R8G8B8A8_UNORM}, {9, 1, 16, R16G16B16A16_FLOAT}, {10, 1, 24, R16G16B16A16_FLOAT}}),
    format(16, 16, 0, {{0, 0, 0, R32G32B32_FLOAT}, {2, 0, 12, R16G16_FLOAT}, {3, 1, 0, R10G10B10A2_UNORM}, {4, 1, 4, R10G10B10A2_UNORM}, {11, 1, 8, R32G32_FLOAT}}),
    format(16, 20, 0, {{0, 0, 0, R32G32B32_FLOAT}, {1, 1, 8, R8G8B8A8_UNORM}, {2, 0, 12, R16G16_FLOAT}, {3, 1, 0, R10G10B10A2_UNORM}, {4, 1, 4, R10G10B10A2_UNORM}, {11, 1, 12, R32G32_FLOAT}}),
    format(44, 0, 0, {{0, 0, 0, R32G32B32A32_FLOAT}, {1, 0, 16, R8G8B8A8_UNORM}, {2, 0, 20, R32G32B32A32_FLOAT}, {3, 0, 36, R10G10B10A2_UNORM}, {4, 0, 40, R10G10B10A2_UNORM}}),
    format(44, 8, 0, {{0, 0, 0, R32G32B32A32_FLOAT}, {1, 0, 16, R8G8B8A8_UNORM}, {2, 0, 20, R32G32B32A32_FLOAT}, {3, 0, 36, R10G10B10A2_UNORM}, {4, 0, 40, R10G10B10A2_UNORM}, {6, 1, 0, R32G32_FLOAT}}),
    format(44, 12, 0, {{0, 0, 0, R32G32B32A32_FLOAT}, {1, 0, 16, R8G8B8A8_UNORM}, {2, 0, 20, R32G32B32A32_FLOAT}, {3, 0, 36, R10G10B10A2_UNORM}, {4, 0, 40, R10G10B10A2_UNORM}, {6, 1, 0, R32G32_FLOAT}, {12, 1, 8, R8G8B8A8_UNORM}}),
    format(44, 16, 0, {{0, 0, 0, R32G32B32A32_FLOAT}, {1, 0, 16, R8G8B8A8_UNORM}, {2, 0, 20, R32G32B32A32_FLOAT}, {3, 0, 36, R10G10B10A2_UNORM}, {4, 0, 40, R10G10B10A2_UNORM}, {6, 1, 0, R32G32B32A32_FLOAT}}),
    format(44, 20, 0, {{0, 0, 0, R32G32B32A32_FLOAT}, {1, 0, 16, R8G8B8A8_UNORM}, {2, 0, 20, R32G32B32A32_FLOAT}, {3, 0, 36, R10G10B10A2_UNORM}, {4, 0, 40, R10G10B10A2_UNORM}, {6, 1, 0, R32G32B32A32_FLOAT}, {12, 1, 16, R8G8B8A8_UNORM}}),
    format(44, 24, 0, {{0, 0, 0, R32G32B32A32_FLOAT}, {1, 0, 16, R8G8B8A8_UNORM}, {2, 0, 20, R32G32B32A32_FLOAT}, {3, 0, 36, R10G10B10A2_UNORM}, {4, 0, 40, R10G10B10A2_UNORM}, {6, 1, 0, R32G32B32A32_FLOAT}, {12, 1, 16, R8G8B8A8_UNORM}, {13, 1, 20, R8G8B8A8_UNORM}}),
    format(44, 24, 0, {{0, 0, 0, R32G32B32A32_FLOAT}, {1, 0, 16, R8G8B8A8_UNORM}, {2, 0, 20, R32G32B32A32_FLOAT}, {3, 0, 36, R10G10B10A2_UNORM}, {4, 0, 40, R10G10B10A2_UNORM}, {6, 1, 0, R32G32B32A32_FLOAT}, {7, 1, 16, R32G32_FLOAT}}),
    format(44, 28, 0, {{0, 0, 0, R32G32B32A32_FLOAT}, {1, 0, 16, R8G8B8A8_UNORM}, {2, 0, 20, R32G32B32A32_FLOAT}, {3, 0, 36, R10G10B10A2_UNORM}, {4, 0, 40, R10G10B10A2_UNORM}, {6, 1, 0, R32G32B32A32_FLOAT}, {7, 1, 16, R32G32_FLOAT}, {12, 1, 24, R8G8B8A8_UNORM}}),
    format(44, 32, 0, {{0, 0, 0, R32G32B32A32_FLOAT}, {1, 0, 16, R8G8B8A8_UNORM}, {2, 0, 20, R32G32B32A32_FLOAT}, {3, 0, 36, R10G10B10A2_UNORM}, {4, 0, 40, R10G10B10A2_UNORM}, {6, 1, 0, R32G32B32A32_FLOAT}, {7, 1, 16, R32G32_FLOAT}, {12, 1, 24, R8G8B8A8_UNORM}, {13, 1, 28, R8G8B8A8_UNORM}}),
    format(44, 36, 0, {{0, 0, 0, R32G32B32A32_FLOAT}, {1, 0, 16, R8G8B8A8_UNORM}, {2, 0, 20, R32G32B32A32_FLOAT}, {3, 0, 36, R10G10B10A2_UNORM}, {4, 0, 40, R10G10B10A2_UNORM}, {6, 1, 0, R32G32B32A32_FLOAT}, {7, 1, 16, R32G32_FLOAT}, {12, 1, 24, R8G8B8A8_UNORM}, {13, 1, 28, R8G8B8A8_UNORM}, {14, 1, 32, R8G8B8A8_UNORM}}),
    format(44, 32, 0, {{0, 0, 0, R32G32B32A32_FLOAT}, {1, 0, 16, R8G8B8A8_UNORM}, {2, 0, 20, R32G32B32A32_FLOAT}, {3, 0, 36, R10G10B10A2_UNORM}, {4, 0, 40, R10G10B10A2_UNORM}, {6, 1, 0, R32G32B32A32_FLOAT}, {7, 1, 16, R32G32B32A32_FLOAT}}),
    format(44, 36, 0, {{0, 0, 0, R32G32B32A32_FLOAT}, {1, 0, 16, R8G8B8A8_UNORM}, {2, 0, 20, R32G32B32A32_FLOAT}, {3, 0, 36, R10G10B10A2_UNORM}, {4, 0, 40, R10G10B10A2_UNORM}, {6, 1, 0, R32G32B32A32_FLOAT}, {7, 1, 16, R32G32B32A32_FLOAT}, {12, 1, 32, R8G8B8A8_UNORM}}),
    format(44, 40, 0, {{0, 0, 0, R32G32B32A32_FLOAT}, {1, 0, 16, R8G8B8A8_UNORM}, {2, 0, 20, R32G32B32A32_FLOAT}, {3, 0, 36, R10G10B10A2_UNORM}, {4, 0, 40, R10G10B10A2_UNORM}, {6, 1, 0, R32G32B32A32_FLOAT}, {7, 1, 16, R32G32B32A32_FLOAT}, {12, 1, 32, R8G8B8A8_UNORM}, {13, 1, 36, R8G8B8A8_UNORM}}),
    format(44, 44, 0, {{0, 0, 0, R32G32B32A32_FLOAT}, {1, 0, 16, R8G8B8A8_UNORM}, {2, 0, 20, R32G32B32A32_FLOAT}, {3, 0, 36, R10G10B10A2_UNORM}, {4, 0, 40, R10G10B10A2_UNORM}, {6, 1, 0, R32G32B32A32_FLOAT}, {7, 1, 16, R32G32B32A32_FLOAT}, {12, 1, 32, R8G8B8A8_UNORM}, {13, 1, 36, R8G8B8A8_UNORM}, {14, 1, 40, R8G8B8A8_UNORM}}),
    format(44, 48, 0, {{0, 0, 0, R32G32B32A32_FLOAT}, {1, 0, 16, R8G8B8A8_UNORM}, {2, 0, 20, R32G32B32A32_FLOAT}, {3, 0, 36, R10G10B10A2_UNORM}, {4, 0, 40, R10G10B10A2_UNORM}, {6, 1, 0, R32G32B32A32_FLOAT}, {7, 1, 16, R32G32B32A32_FLOAT}, {12, 1, 32, R8G8B8A8_UNORM}, {13, 1, 36, R8G8B8A8_UNORM}, {14, 1, 40, R8G8B8A8_UNORM}, {15, 1, 44, R8G8B8A8_UNORM}}),
    format(20, 0, 0, {{0, 0, 0, R32G32B32_FLOAT}, {2, 0, 12, R32G32_FLOAT}}),
};

// The order is fixed by the SemanticName values below, which are positions in this array: COLOR
// stands at 10 and TENSION at 14. Inserting a name in the middle would shift those after it.
constexpr const char* SEMANTIC_NAMES[R_VERTEX_SEMANTIC_NAME_COUNT] = {
    "SV_POSITION", "BLENDWEIGHT", "BLENDINDICES", "NORMAL", "PSIZE", "TEXCOORD", "TANGENT", "BINORMAL",
    "TESSFACTOR",  "POSITIONT",   "COLOR",        "FOG",    "DEPTH", "SAMPLE",   "TENSION"};
// Only the names that semanticOf hands out have a constant; the array holds others that no
// semantic id leads to.
enum SemanticName : uint8_t {
  SN_SV_POSITION = 0,
  SN_NORMAL = 3,
  SN_TEXCOORD = 5,
  SN_COLOR = 10,
  SN_DEPTH = 12,
  SN_TENSION = 14,
};
// Semantic id -> name and index: 0 position, 1 normal, 2-3 colours, 4 depth,
// 5 tension, 6-31 texture coordinates 0-25.
struct Semantic {
  // The name is a position in SEMANTIC_NAMES, and the index is the number Direct3D keeps apart
  // from the name, so the second colour is COLOR with index 1.
  uint8_t name, index;
};
constexpr Semantic semanticOf(uint32_t id) {
  switch (id) {
    case 0: return {SN_SV_POSITION, 0};
    case 1: return {SN_NORMAL, 0};
    case 2: return {SN_COLOR, 0};
    case 3: return {SN_COLOR, 1};
    case 4: return {SN_DEPTH, 0};
    case 5: return {SN_TENSION, 0};
    // Id 9 becomes TEXCOORD 3. The id is not checked here: R_VertexSemanticName refuses ids out of
    // range before calling.
    default: return {SN_TEXCOORD, uint8_t(id - 6)};
  }
}

// A setting that has not been registered yet counts as switched on.
bool loadForRenderer() { return !rdv.r_loadForRenderer || rdv.r_loadForRenderer->current.enabled; }

}  // namespace

// The result points into the constant table, so it stays valid for the whole run and must not be
// freed. An index out of range gives null, which R_BuildInputElements relies on as its format
// check.
const GfxVertexFormat* R_GetVertexFormat(uint32_t f) { return f < R_VERTEX_FORMAT_COUNT ? &FORMATS[f] : nullptr; }

// Returns a string from the constant table, or null for an id out of range. In that case the index
// is left unwritten; a caller that needs just the name may pass null for it.
const char* R_VertexSemanticName(uint32_t semantic, uint32_t* index) {
  if (semantic >= R_VERTEX_SEMANTIC_COUNT) return nullptr;
  const Semantic s = semanticOf(semantic);
  if (index) *index = s.index;
  return SEMANTIC_NAMES[s.name];
}

// The array has R_VERTEX_SEMANTIC_NAME_COUNT entries and no null at its end, so a reader must
// count.
const char* const* R_VertexSemanticNameTable() { return SEMANTIC_NAMES; }

// Fills elements with one entry per shader input and returns how many, or 0 when the shader cannot
// be fed from this format. The caller provides room for count entries, at most
// R_VERTEX_DECL_MAX_INPUTS. After a 0 the array may already hold some entries, so its contents
// must not be used.
uint32_t R_BuildInputElements(const GfxVertexInput* inputs, uint32_t count, uint32_t formatIndex,
                              D3D11_INPUT_ELEMENT_DESC* elements) {
  const GfxVertexFormat* format = R_GetVertexFormat(formatIndex);
  if (!format || !inputs || !count || count > R_VERTEX_DECL_MAX_INPUTS) return 0;
  uint32_t n = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const GfxVertexInput& in = inputs[i];
    // Both numbers come from the shader's declaration and are checked before they index the
    // register table and the semantic names.
    if (in.reg >= R_VERTEX_FORMAT_REGISTERS || in.semantic >= R_VERTEX_SEMANTIC_COUNT) return 0;
    const GfxVertexFormatRegister& r = format->registers[in.reg];
    // One input the format does not supply rejects the whole pairing. Format 0, for example, has
    // no register 4, so a shader reading that register gets no layout for it.
    if (r.stream == R_VERTEX_REGISTER_ABSENT) return 0;
    uint32_t semanticIndex = 0;
    const char* name = R_VertexSemanticName(in.semantic, &semanticIndex);
    // The stream number serves as the input slot and the offset is given in full, so the elements
    // may stand in any order within a slot. The data steps per vertex, for which the instance step
    // rate has to be 0.
    const D3D11_INPUT_ELEMENT_DESC e{name, semanticIndex, DXGI_FORMAT(r.format), r.stream, r.offset,
                                     D3D11_INPUT_PER_VERTEX_DATA, 0};
    // Kept in slot order; within a slot in input order.
    uint32_t at = n;
    // An insertion sort that moves higher slots up by one place. For slots 0, 1, 0 the third
    // element passes the 1 and stops behind the first 0. The strict comparison is what keeps
    // inputs of equal slot in their given order.
    while (at > 0 && elements[at - 1].InputSlot > e.InputSlot) {
      elements[at] = elements[at - 1];
      --at;
    }
    elements[at] = e;
    ++n;
  }
  return n;
}

// Returns null when the shader has no bytecode, the device does not exist yet, the format does not
// fit or the device refuses. A returned layout carries one reference that belongs to the caller.
ID3D11InputLayout* R_CreateInputLayoutForFormat(const GfxVertexInput* inputs, uint32_t count, uint32_t formatIndex,
                                                const GfxShaderRecord* vs) {
  ID3D11Device* device = R_GetCreatedDevice();
  if (!vs || !vs->bytecode || !vs->bytecodeLength || !device) return nullptr;
  D3D11_INPUT_ELEMENT_DESC elements[R_VERTEX_DECL_MAX_INPUTS];
  // Count and format are checked inside this call, so the fixed array cannot be overrun by a
  // longer input list.
  const uint32_t n = R_BuildInputElements(inputs, count, formatIndex, elements);
  if (!n) return nullptr;
  ID3D11InputLayout* layout = nullptr;
  // Direct3D checks the elements against the input signature in the shader's bytecode, so the
  // bytecode must be that of the very shader the inputs describe.
  if (FAILED(device->CreateInputLayout(elements, n, vs->bytecode, vs->bytecodeLength, &layout))) return nullptr;
  return layout;
}

// Writes all R_VERTEX_FORMAT_COUNT entries, so the array must be that long. Old pointers are
// overwritten without being released, so an array in use has to go through R_ReleaseInputLayouts
// first.
void R_CreateInputLayoutsForShader(const GfxVertexInput* inputs, uint32_t count, ID3D11InputLayout** layouts,
                                   const GfxShaderRecord* vs) {
  if (!layouts) return;
  // With loading switched off or no inputs the array is still filled, with nulls, so that later
  // readers and the release never meet an unset pointer.
  const bool make = loadForRenderer() && count != 0;
  // The position in the array is the format number. A null entry is an ordinary result, meaning
  // that this shader has no layout for that format.
  for (uint32_t k = 0; k < R_VERTEX_FORMAT_COUNT; ++k)
    layouts[k] = make ? R_CreateInputLayoutForFormat(inputs, count, k, vs) : nullptr;
}

// Gives back the one reference held by each entry; the array itself stays with the caller.
void R_ReleaseInputLayouts(ID3D11InputLayout** layouts) {
  if (!layouts) return;
  for (uint32_t k = 0; k < R_VERTEX_FORMAT_COUNT; ++k) {
    if (layouts[k]) layouts[k]->Release();
    // Clearing the entry means a second call finds nothing to release, and the array can be filled
    // again.
    layouts[k] = nullptr;
  }
}
