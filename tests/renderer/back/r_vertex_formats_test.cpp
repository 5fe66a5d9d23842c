// Vertex formats and input layouts: the format table and the semantic
// table against their own copies, the formats a declaration can feed,
// element order by stream, and no layouts with r_loadForRenderer off.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/dvars/dvar.h"
#include "platform/win/sys_threads.h"
#include "renderer/back/draw/r_vertex_formats.h"
#include "support/renderer/test_render_device.h"

namespace {

// Checks lookups against fixed expectations, then creates real input layouts on a test render
// device. The plain tests need no device: they read the format table, the semantic names and the
// elements built from short input lists. The fixture tests start a device each, fill an array with
// one layout slot per vertex format, and release it before the device stops. This map turns the
// format names in the text copy into DXGI numbers.
const std::map<std::string, uint32_t> FORMAT_NUMBERS = {
    {"R32G32B32A32_FLOAT", DXGI_FORMAT_R32G32B32A32_FLOAT}, {"R32G32B32_FLOAT", DXGI_FORMAT_R32G32B32_FLOAT},
    {"R16G16B16A16_FLOAT", DXGI_FORMAT_R16G16B16A16_FLOAT}, {"R32G32_FLOAT", DXGI_FORMAT_R32G32_FLOAT},
    {"R10G10B10A2_UNORM", DXGI_FORMAT_R10G10B10A2_UNORM},   {"R8G8B8A8_UNORM", DXGI_FORMAT_R8G8B8A8_UNORM},
    {"R16G16_FLOAT", DXGI_FORMAT_R16G16_FLOAT},             {"R32_FLOAT", DXGI_FORMAT_R32_FLOAT}};

// Empty cells between separators are kept, but nothing follows a trailing separator: "7|0,0,0|"
// gives two cells, not three. An empty string gives no cells at all.
std::vector<std::string> split(const std::string& s, char c) {
  std::vector<std::string> out;
  std::stringstream in(s);
  for (std::string part; std::getline(in, part, c);) out.push_back(part);
  return out;
}

TEST(VertexFormats, TheTableMatchesItsCopy) {
  std::ifstream file(std::string(Q7_BACK_TEST_DATA) + "/vertex_formats.txt");
  ASSERT_TRUE(file) << "vertex_formats.txt";
  uint32_t rows = 0;
  for (std::string line; std::getline(file, line);) {
    if (line.empty()) continue;
    const std::vector<std::string> cells = split(line, '|');
    ASSERT_EQ(cells.size(), 3u) << line;
    const uint32_t f = uint32_t(std::stoul(cells[0]));
    // Rows must be numbered 0, 1, 2 and so on without a gap, which also makes rows the count
    // checked after the loop.
    ASSERT_EQ(f, rows++);
    const GfxVertexFormat* format = R_GetVertexFormat(f);
    ASSERT_NE(format, nullptr);
    const std::vector<std::string> strides = split(cells[1], ',');
    for (uint32_t s = 0; s < 3; ++s) EXPECT_EQ(format->strides[s], std::stoul(strides[s])) << f;
    // Starts all false for each row and records which registers the row lists, so the loop below
    // can demand that the others are absent.
    bool present[R_VERTEX_FORMAT_REGISTERS] = {};
    for (const std::string& reg : split(cells[2], ';')) {
      const std::vector<std::string> r = split(reg, ':');
      const uint32_t index = uint32_t(std::stoul(r[0]));
      present[index] = true;
      const GfxVertexFormatRegister& got = format->registers[index];
      EXPECT_EQ(got.stream, std::stoul(r[1])) << f << " register " << index;
      EXPECT_EQ(got.offset, std::stoul(r[2])) << f << " register " << index;
      // at() throws on a name the map lacks, so an unknown format fails the test instead of
      // comparing against zero.
      EXPECT_EQ(got.format, FORMAT_NUMBERS.at(r[3])) << f << " register " << index;
    }
    for (uint32_t i = 0; i < R_VERTEX_FORMAT_REGISTERS; ++i)
      EXPECT_TRUE(present[i] || format->registers[i].stream == R_VERTEX_REGISTER_ABSENT) << f << " register " << i;
  }
  // An empty or shortened file would pass every check inside the loop; only this count catches it.
  EXPECT_EQ(rows, R_VERTEX_FORMAT_COUNT);
  EXPECT_EQ(R_GetVertexFormat(R_VERTEX_FORMAT_COUNT), nullptr);
}

TEST(VertexFormats, SemanticIdsAndNames) {
  // This order is the name table's own, not that of the semantic ids: NORMAL is entry 3 here but
  // id 1 below.
  const char* const names[R_VERTEX_SEMANTIC_NAME_COUNT] = {
      "SV_POSITION", "BLENDWEIGHT", "BLENDINDICES", "NORMAL", "PSIZE", "TEXCOORD", "TANGENT", "BINORMAL",
      "TESSFACTOR",  "POSITIONT",   "COLOR",        "FOG",    "DEPTH", "SAMPLE",   "TENSION"};
  for (uint32_t i = 0; i < R_VERTEX_SEMANTIC_NAME_COUNT; ++i) EXPECT_STREQ(R_VertexSemanticNameTable()[i], names[i]);
  // Ids 2 and 3 share COLOR with indices 0 and 1. TEXCOORD starts at id 6, so id 31 has index 31 -
  // 6 = 25.
  struct Case {
    uint32_t id;
    const char* name;
    uint32_t index;
  } cases[] = {{0, "SV_POSITION", 0}, {1, "NORMAL", 0},   {2, "COLOR", 0},     {3, "COLOR", 1},
               {4, "DEPTH", 0},       {5, "TENSION", 0},  {6, "TEXCOORD", 0},  {31, "TEXCOORD", 25}};
  for (const Case& c : cases) {
    // No case expects 99, so a call that leaves the index unwritten fails even where the right
    // answer is 0.
    uint32_t index = 99;
    EXPECT_STREQ(R_VertexSemanticName(c.id, &index), c.name) << c.id;
    EXPECT_EQ(index, c.index) << c.id;
  }
  EXPECT_EQ(R_VertexSemanticName(32, nullptr), nullptr);
}

TEST(VertexFormats, ElementsOfStreamZeroComeFirst) {
  // Format 7: register 1 on stream 1, registers 0 and 2 on stream 0.
  const GfxVertexInput inputs[] = {{1, 2, 0}, {0, 0, 0}, {3, 7, 0}, {2, 6, 0}};
  D3D11_INPUT_ELEMENT_DESC e[R_VERTEX_DECL_MAX_INPUTS];
  ASSERT_EQ(R_BuildInputElements(inputs, 4, 7, e), 4u);
  // Within a stream the elements keep the order of the inputs and are not sorted by offset: on
  // stream 1, COLOR at offset 8 stays ahead of TEXCOORD 1 at offset 0.
  const struct {
    const char* name;
    uint32_t index, slot, offset;
  } want[] = {{"SV_POSITION", 0, 0, 0}, {"TEXCOORD", 0, 0, 12}, {"COLOR", 0, 1, 8}, {"TEXCOORD", 1, 1, 0}};
  for (uint32_t i = 0; i < 4; ++i) {
    EXPECT_STREQ(e[i].SemanticName, want[i].name) << i;
    EXPECT_EQ(e[i].SemanticIndex, want[i].index) << i;
    EXPECT_EQ(e[i].InputSlot, want[i].slot) << i;
    EXPECT_EQ(e[i].AlignedByteOffset, want[i].offset) << i;
    EXPECT_EQ(e[i].InputSlotClass, D3D11_INPUT_PER_VERTEX_DATA);
  }
  // Inputs past the tables are refused.
  const GfxVertexInput badRegister[] = {{16, 0, 0}};
  const GfxVertexInput badSemantic[] = {{0, 32, 0}};
  EXPECT_EQ(R_BuildInputElements(badRegister, 1, 0, e), 0u);
  EXPECT_EQ(R_BuildInputElements(badSemantic, 1, 0, e), 0u);
  // The array holds only four inputs, so the count has to be refused before any entry past them is
  // read.
  EXPECT_EQ(R_BuildInputElements(inputs, R_VERTEX_DECL_MAX_INPUTS + 1, 0, e), 0u);
}

class InputLayouts : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Sys_InitCriticalSections();
    Sys_InitMainThread();
  }
  void SetUp() override {
    TestStartRenderDevice();
    shader.name = "vs_test";
    shader.bytecode = bytecode;
    shader.bytecodeLength = sizeof(bytecode);
  }
  void TearDown() override {
    // Layouts must go before the live object count below, which has to be exactly zero. Null
    // entries are normal here, since a test may fill only some formats.
    R_ReleaseInputLayouts(layouts);
    TestStopRenderDevice();
    EXPECT_EQ(ShimD3D_LiveObjectCount(), 0u) << ShimD3D_DescribeLiveObjects();
  }
  uint8_t bytecode[16] = {'v', 's', 1, 2, 3};
  GfxShaderRecord shader{};
  ID3D11InputLayout* layouts[R_VERTEX_FORMAT_COUNT] = {};
};

// Every format has register 0, so register 5 alone decides which formats get a layout. The array
// index is the format number.
TEST_F(InputLayouts, AShaderReadingRegisterFiveFeedsOnlyFormatsEightAndNine) {
  const GfxVertexInput inputs[] = {{0, 0, 0}, {5, 4, 0}};
  R_CreateInputLayoutsForShader(inputs, 2, layouts, &shader);
  for (uint32_t k = 0; k < R_VERTEX_FORMAT_COUNT; ++k)
    EXPECT_EQ(layouts[k] != nullptr, k == 8 || k == 9) << "format " << k;
}

// The refused cases run first, while the array is still all null. The last call succeeds with the
// same shader, which shows that the nulls came from the conditions and not from a broken setup.
TEST_F(InputLayouts, NoneWithLoadForRendererOffOrWithoutInputsOrBytecode) {
  const GfxVertexInput inputs[] = {{0, 0, 0}};
  Dvar_SetBoolByName("r_loadForRenderer", false);
  R_CreateInputLayoutsForShader(inputs, 1, layouts, &shader);
  Dvar_SetBoolByName("r_loadForRenderer", true);
  for (ID3D11InputLayout* l : layouts) EXPECT_EQ(l, nullptr);
  R_CreateInputLayoutsForShader(inputs, 0, layouts, &shader);
  for (ID3D11InputLayout* l : layouts) EXPECT_EQ(l, nullptr);
  // A copy, so the fixture's shader keeps its bytecode for the last call. The length stays
  // nonzero, leaving the null pointer as the only difference.
  GfxShaderRecord noBytecode = shader;
  noBytecode.bytecode = nullptr;
  R_CreateInputLayoutsForShader(inputs, 1, layouts, &noBytecode);
  for (ID3D11InputLayout* l : layouts) EXPECT_EQ(l, nullptr);
  // Position alone: every format has register 0.
  R_CreateInputLayoutsForShader(inputs, 1, layouts, &shader);
  for (ID3D11InputLayout* l : layouts) EXPECT_NE(l, nullptr);
}

}  // namespace
