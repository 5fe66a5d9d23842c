// The renderer's accessors read the bytes the fast-file layouts put the
// fields at: records filled byte by byte, read back through the accessors.
#include <gtest/gtest.h>

#include <cstring>

#include "database/db_record_fields.h"

namespace {

// Test records start as zeroed bytes and are viewed as the renderer's types, so a value written at
// a raw offset must come back through the accessor, and a value set through the type must lie at
// the expected byte. The cases cover materials, technique sets with their passes, and surfaces,
// including absent pointers and slot numbers out of range.
template <typename T>
struct RawRecord {
  // Zero fill makes unset pointers null and unset counts 0, which the absent cases rely on; the
  // alignment covers types that need up to 16 bytes.
  alignas(16) uint8_t bytes[sizeof(T)] = {};
  T* get() { return reinterpret_cast<T*>(bytes); }
};

TEST(RecordFields, MaterialBytesComeFromTheirOffsets) {
  RawRecord<Material> raw;
  struct Field {
    size_t offset;
    uint8_t value;
    uint8_t (*read)(const Material*);
  };
  // The values all differ, so an accessor that reads another row's byte fails.
  const Field fields[] = {
      {8, 0xC2, Material_GetSortFlags},          {9, '<', Material_GetSortByte},
      {10, 4, Material_GetAtlasRows},            {11, 8, Material_GetAtlasColumns},
      {228, 5, Material_GetTextureCount},        {229, 3, Material_GetConstantCount},
      {230, 2, Material_GetStateCount},          {231, 0x0D, Material_GetTechSetFlags},
      {234, 6, Material_GetReferencedMaterialCount},
  };
  for (const Field& f : fields) raw.bytes[f.offset] = f.value;
  for (const Field& f : fields) EXPECT_EQ(f.read(raw.get()), f.value) << "byte " << f.offset;
  // '<' is 60, so the key is 60 x 64 = 3840; the flags and counts set above leave no trace in it.
  EXPECT_EQ(Material_SortKeyTemplate(raw.get()), uint64_t{'<'} << 6);
  Material_SetSortByte(raw.get(), MATERIAL_SORT_OVERRIDE);
  EXPECT_EQ(raw.bytes[9], '?');
  EXPECT_EQ(raw.bytes[8], 0xC2);  // neighbours untouched
  EXPECT_EQ(raw.bytes[10], 4);
  // Bit 0 of byte 231: the built-in prepass stands in for techniques 0-59.
  EXPECT_TRUE(Material_UsesDepthPrepass(raw.get(), 0));
  EXPECT_TRUE(Material_UsesDepthPrepass(raw.get(), 59));
  EXPECT_FALSE(Material_UsesDepthPrepass(raw.get(), 60));
  // 0x0D to 0x0C clears bit 0 alone: the other set bits must not turn the prepass on.
  raw.bytes[231] = 0x0C;
  EXPECT_FALSE(Material_UsesDepthPrepass(raw.get(), 0));
}

TEST(RecordFields, TechniqueSlotsAreBoundedAndNullMeansAbsent) {
  RawRecord<TechSet> set;
  RawRecord<Technique> first, twoD, last;
  set.get()->techniques[0] = first.get();
  set.get()->techniques[TECHNIQUE_2D] = twoD.get();
  set.get()->techniques[TECHNIQUE_SET_SLOTS - 1] = last.get();
  // Slot i lies at byte 16 + 8 i of the set.
  Technique* at8;
  // Read from the raw bytes, not the member, to pin the layout: slot 8 lies at byte 16 + 64 = 80.
  std::memcpy(&at8, set.bytes + 16 + 8 * TECHNIQUE_2D, sizeof(at8));
  EXPECT_EQ(at8, twoD.get());
  EXPECT_EQ(TechSet_GetTechnique(set.get(), 0), first.get());
  EXPECT_EQ(TechSet_GetTechnique(set.get(), 179), last.get());
  EXPECT_EQ(TechSet_GetTechnique(set.get(), 1), nullptr);
  // Slots run from 0 to 179; one past either end gives null instead of reading outside the array.
  EXPECT_EQ(TechSet_GetTechnique(set.get(), 180), nullptr);
  EXPECT_EQ(TechSet_GetTechnique(set.get(), -1), nullptr);
  EXPECT_EQ(TechSet_GetTechnique(nullptr, 0), nullptr);
  RawRecord<Material> material;
  EXPECT_EQ(Material_GetTechnique(material.get(), 8), nullptr);  // no set
  material.get()->techniqueSet = set.get();
  EXPECT_EQ(Material_GetTechnique(material.get(), 8), twoD.get());

  // A technique's passes follow one another every 72 bytes.
  TechniquePass passes[2] = {};
  EXPECT_EQ(reinterpret_cast<uint8_t*>(&passes[1]) - reinterpret_cast<uint8_t*>(&passes[0]), 72);
  RawRecord<HullShader> hull;
  // The hull shader's record stays all zero: the pointer being set is what counts.
  passes[1].hullShader = hull.get();
  EXPECT_FALSE(TechniquePass_IsTessellated(&passes[0]));
  EXPECT_TRUE(TechniquePass_IsTessellated(&passes[1]));
  RawRecord<VertexShader> vs;
  vs.get()->name = "vs_main";
  passes[0].vertexShader = vs.get();
  EXPECT_STREQ(TechniquePass_VertexShaderName(&passes[0]), "vs_main");
  EXPECT_EQ(TechniquePass_VertexShaderName(&passes[1]), nullptr);
}

TEST(RecordFields, SurfaceBytesComeFromTheirOffsets) {
  RawRecord<XSurface> surface;
  EXPECT_FALSE(XSurface_IsSubdivided(surface.get()));
  surface.bytes[7] = 2;
  surface.bytes[0] = XSURFACE_FLAG_TENSION;
  // Both bytes of each count are non-zero (1234 is 0x04D2, 777 is 0x0309), so a one-byte read
  // fails, and so do swapped offsets.
  const uint16_t tris = 1234, verts = 777;
  std::memcpy(surface.bytes + 4, &tris, 2);
  std::memcpy(surface.bytes + 2, &verts, 2);
  EXPECT_TRUE(XSurface_IsSubdivided(surface.get()));
  EXPECT_TRUE(XSurface_HasTension(surface.get()));
  EXPECT_EQ(XSurface_GetTriCount(surface.get()), tris);
  EXPECT_EQ(XSurface_GetVertCount(surface.get()), verts);
}

}  // namespace
