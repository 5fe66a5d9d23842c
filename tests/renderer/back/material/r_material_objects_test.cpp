// The GPU objects of loaded materials and shaders on the recording device:
// immutable constant buffers per stage, the five shader kinds with and
// without r_loadForRenderer, harmless second releases, and a device reset
// that makes every shader again from the bytes that were loaded even after
// the loader's memory was overwritten.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/dvars/dvar.h"
#include "platform/win/sys_threads.h"
#include "renderer/back/material/r_material.h"
#include "renderer/device/r_buffers.h"
#include "renderer/device/r_init.h"
#include "support/renderer/test_render_device.h"
#include "material_fixture.h"

namespace {

// Checks that GPU objects appear, vanish and come back as the records ask, by reading the object
// slots inside the records themselves. Each test gets its own recording device, while the critical
// sections and main thread are set up once for the suite. Tests must release what they create,
// since TearDown counts the objects still alive after the device has stopped.
class MaterialObjects : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Sys_InitCriticalSections();
    Sys_InitMainThread();
  }
  void SetUp() override { TestStartRenderDevice(); }
  void TearDown() override {
    // The shader case table ends with this dvar off, so it is turned on again for whatever runs
    // next.
    Dvar_SetBoolByName("r_loadForRenderer", true);
    TestStopRenderDevice();
    EXPECT_EQ(ShimD3D_LiveObjectCount(), 0u) << ShimD3D_DescribeLiveObjects();
  }
};

// Takes an untyped record because the object slot is read at one offset for every shader kind;
// memcpy copies the pointer without assuming its type there.
void* objectOf(const void* shader) {
  void* object;
  std::memcpy(&object, static_cast<const uint8_t*>(shader) + R_SHADER_OBJECT_OFFSET, sizeof(object));
  return object;
}

TEST_F(MaterialObjects, ConstantBuffersForEveryStageWithData) {
  // 32 and 16 bytes: Direct3D 11 wants constant buffer sizes in multiples of 16.
  alignas(16) uint8_t vsData[32] = {1, 2, 3}, psData[16] = {9};
  // Zeroed, so the first set has no hull or domain data and the second has none at all.
  MaterialConstantBuffer sets[2]{};
  sets[0].vsDataSize = 32;
  sets[0].vsData = vsData;
  sets[0].psDataSize = 16;
  sets[0].psData = psData;
  Material m{};
  m.constantBuffers = sets;
  m.constantBufferCount = 2;
  R_CreateMaterialConstantBufferObjects(&m);
  ASSERT_NE(sets[0].vsBuffer, nullptr);
  ASSERT_NE(sets[0].psBuffer, nullptr);
  EXPECT_EQ(sets[0].hsBuffer, nullptr);
  EXPECT_EQ(sets[0].dsBuffer, nullptr);
  EXPECT_EQ(R_GetGpuBufferSize(static_cast<ID3D11Buffer*>(sets[0].vsBuffer)), 32u);
  D3D11_BUFFER_DESC desc{};
  static_cast<ID3D11Buffer*>(sets[0].psBuffer)->GetDesc(&desc);
  // Direct3D 11 makes an immutable buffer only with its initial data and allows it no CPU access,
  // so the contents must have been given at creation.
  EXPECT_EQ(desc.Usage, D3D11_USAGE_IMMUTABLE);
  EXPECT_EQ(desc.BindFlags, uint32_t(D3D11_BIND_CONSTANT_BUFFER));
  EXPECT_EQ(desc.CPUAccessFlags, 0u);
  // The second set's sizes are all zero: nothing made.
  for (void* b : {sets[1].vsBuffer, sets[1].hsBuffer, sets[1].dsBuffer, sets[1].psBuffer}) EXPECT_EQ(b, nullptr);
  // Released twice: the second finds cleared slots.
  R_ReleaseMaterialConstantBufferObjects(&m);
  EXPECT_EQ(sets[0].vsBuffer, nullptr);
  EXPECT_EQ(sets[0].psBuffer, nullptr);
  R_ReleaseMaterialConstantBufferObjects(&m);
  // A material of zero-size sets only.
  MaterialConstantBuffer empty[3]{};
  Material z{};
  z.constantBuffers = empty;
  z.constantBufferCount = 3;
  // Compared with the count just before, not with zero, because the running device may hold
  // objects of its own.
  const uint32_t live = ShimD3D_LiveObjectCount();
  R_CreateMaterialConstantBufferObjects(&z);
  EXPECT_EQ(ShimD3D_LiveObjectCount(), live);
}

TEST_F(MaterialObjects, OnlyComputeShadersWithoutLoadForRenderer) {
  const std::vector<uint8_t> bytes = {0x44, 0x58, 0x42, 0x43, 1, 2, 3, 4};
  struct Case {
    RShaderKind kind;
    bool load;
    bool made;
  };
  // With the dvar on, all five kinds get an object; with it off, the compute shader alone does.
  const Case cases[] = {{R_SHADER_VERTEX, true, true},   {R_SHADER_PIXEL, true, true},
                        {R_SHADER_HULL, true, true},     {R_SHADER_DOMAIN, true, true},
                        {R_SHADER_COMPUTE, true, true},  {R_SHADER_VERTEX, false, false},
                        {R_SHADER_PIXEL, false, false},  {R_SHADER_HULL, false, false},
                        {R_SHADER_DOMAIN, false, false}, {R_SHADER_COMPUTE, false, true}};
  for (const Case& c : cases) {
    Dvar_SetBoolByName("r_loadForRenderer", c.load);
    // A PixelShader record serves for every kind; the kind argument decides what is made.
    PixelShader record{};
    record.name = "test_shader";
    std::vector<uint8_t> block = bytes;
    record.bytecode = block.data();
    record.bytecodeLength = uint32_t(block.size());
    R_CreateShaderObject(c.kind, &record.bytecode, &record);
    EXPECT_EQ(objectOf(&record) != nullptr, c.made) << c.kind << c.load;
    // Also run for the cases that made nothing, so releasing a record with an empty slot is
    // covered too.
    R_ReleaseShaderObject(&record);
    EXPECT_EQ(objectOf(&record), nullptr);
    R_ReleaseShaderObject(&record);  // harmless
  }
  // No bytecode: no object, and no kept copy.
  ComputeShader none{};
  R_CreateShaderObject(R_SHADER_COMPUTE, &none.bytecode, &none);
  EXPECT_EQ(objectOf(&none), nullptr);
  EXPECT_EQ(R_GetKeptShaderBytecode(&none, nullptr), nullptr);
}

TEST_F(MaterialObjects, AResetMakesEveryShaderAgainFromTheLoadedBytes) {
  // The release-all and recreate-all calls take no records; listing the shaders here puts them
  // within reach of the asset hooks.
  MaterialFixturePool pool;
  struct Loaded {
    int32_t type;
    RShaderKind kind;
    PixelShader record;
    // The record points into block, which is overwritten later; original keeps the bytes to
    // compare with.
    std::vector<uint8_t> block;
    std::vector<uint8_t> original;
  };
  std::vector<Loaded> loaded;
  const std::pair<int32_t, RShaderKind> kinds[] = {{R_ASSET_VERTEXSHADER, R_SHADER_VERTEX},
                                                   {R_ASSET_PIXELSHADER, R_SHADER_PIXEL},
                                                   {R_ASSET_HULLSHADER, R_SHADER_HULL},
                                                   {R_ASSET_DOMAINSHADER, R_SHADER_DOMAIN},
                                                   {R_ASSET_COMPUTESHADER, R_SHADER_COMPUTE}};
  // The pool keeps the address of each record, so the vector must not reallocate while the five
  // entries are added.
  loaded.reserve(5);
  for (const auto& [type, kind] : kinds) {
    Loaded& l = loaded.emplace_back();
    l.type = type;
    l.kind = kind;
    // Type and kind are part of the bytes, so a shader remade from another kind's bytes would fail
    // the comparison.
    l.block = {0x44, 0x58, 0x42, 0x43, uint8_t(type), uint8_t(kind), 7, 7};
    l.original = l.block;
    l.record.name = "reset_shader";
    l.record.bytecode = l.block.data();
    l.record.bytecodeLength = uint32_t(l.block.size());
    R_CreateShaderObject(kind, &l.record.bytecode, &l.record);
    ASSERT_NE(objectOf(&l.record), nullptr);
    pool.add(type, "s" + std::to_string(type), &l.record);
  }
  // Later loads overwrite the memory the bytes of every kind but vertex
  // shaders were read into (a vertex shader's stay with its zone).
  for (Loaded& l : loaded)
    if (l.kind != R_SHADER_VERTEX) std::fill(l.block.begin(), l.block.end(), uint8_t(0xEE));
  R_ReleaseAllShaderObjectsNow();
  for (Loaded& l : loaded) EXPECT_EQ(objectOf(&l.record), nullptr);
  R_RecreateAllShaderObjectsNow();
  for (Loaded& l : loaded) {
    auto* object = static_cast<ID3D11DeviceChild*>(objectOf(&l.record));
    ASSERT_NE(object, nullptr) << l.type;
    // Compared with original, not block: for the four overwritten kinds block now holds eight
    // bytes of 0xEE, so an object remade through the record's own pointer would show up here. The
    // vertex shader's block is unchanged.
    EXPECT_EQ(ShimD3D_ShaderBytecode(object), l.original) << l.type;
  }
  // The recreated objects are new ones and need their own release, or TearDown could count them as
  // alive.
  for (Loaded& l : loaded) R_ReleaseShaderObject(&l.record);
}

}  // namespace
