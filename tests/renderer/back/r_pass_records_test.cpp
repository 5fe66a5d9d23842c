// The backend's view of the loaded material, technique, pass, shader and
// vertex-declaration records against the loader's own generated records:
// every field both define sits at the same offset, and the records have
// the same sizes. A field moved on one side only would make the renderer
// read another field's bytes of a loaded zone.
#include <gtest/gtest.h>

#include <cstddef>

#include "database/records/db_records.h"
#include "renderer/back/draw/r_pass_records.h"
#include "renderer/back/draw/r_render_state.h"

namespace {

// One row of the comparison: two byte counts the compiler has already worked out with sizeof or
// offsetof, and a label. A row holds either a whole record's size or a field's offset. The check
// treats both alike, so only the label tells them apart.
struct FieldPair {
  // Printed when the row fails, since two bare numbers wouldn't say which field moved. It follows
  // the loader's naming even where the renderer's differs: "Material.flags" is paired with
  // techniqueSetFlags.
  const char* name;
  // Taken from the loader's record type, such as Material or TechniquePass.
  size_t loader;
  // Taken from the type the renderer reads the same bytes through, such as GfxMaterialRecord for
  // Material or ShaderArgument for PassArgument.
  size_t renderer;
};

// Needs no engine, device or loaded zone, as both sides are compile-time constants. Size rows
// alone wouldn't do: two fields of equal width that trade places leave the size as it was, and
// only their offset rows differ. The table is kept by hand, so a field added to both records is
// compared once it has a row here.
TEST(PassRecords, EveryFieldTheLoaderDefinesIsWhereTheRendererReadsIt) {
  // Some rows pair things of different shape. An image or literal pointer is matched with the
  // union `u` that holds it in the renderer's record, and argCountA with the start of the
  // argCounts array. "Technique header" sets the offset of the loader's first pass against the
  // size of GfxTechnique, because the passes follow that header directly. The layouts row adds two
  // offsets, as the loader nests the array in VertexDeclLayout while the renderer's record is
  // flat: a nested struct at 16 with the array 8 bytes into it would have to match a flat offset
  // of 24.
  const FieldPair fields[] = {
      {"Material size", sizeof(Material), sizeof(GfxMaterialRecord)},
      {"Material.textureCount", offsetof(Material, textureCount), offsetof(GfxMaterialRecord, textureCount)},
      {"Material.constantCount", offsetof(Material, constantCount), offsetof(GfxMaterialRecord, constantCount)},
      {"Material.stateBitsCount", offsetof(Material, stateBitsCount), offsetof(GfxMaterialRecord, stateBitsCount)},
      {"Material.flags", offsetof(Material, flags), offsetof(GfxMaterialRecord, techniqueSetFlags)},
      {"Material.stringCount", offsetof(Material, stringCount), offsetof(GfxMaterialRecord, stringCount)},
      {"Material.techniqueSet", offsetof(Material, techniqueSet), offsetof(GfxMaterialRecord, techniqueSet)},
      {"Material.textures", offsetof(Material, textures), offsetof(GfxMaterialRecord, textures)},
      {"Material.constants", offsetof(Material, constants), offsetof(GfxMaterialRecord, constants)},
      {"Material.stateBits", offsetof(Material, stateBits), offsetof(GfxMaterialRecord, stateBits)},
      {"Material.constantBuffers", offsetof(Material, constantBuffers),
       offsetof(GfxMaterialRecord, constantBufferSets)},
      {"Material.constantBufferCount", offsetof(Material, constantBufferCount),
       offsetof(GfxMaterialRecord, constantBufferSetCount)},
      {"Material.strings", offsetof(Material, strings), offsetof(GfxMaterialRecord, strings)},
      {"MaterialTexture size", sizeof(MaterialTexture), sizeof(GfxMaterialTexture)},
      {"MaterialTexture.semantic", offsetof(MaterialTexture, semantic), offsetof(GfxMaterialTexture, semantic)},
      {"MaterialTexture.image", offsetof(MaterialTexture, image), offsetof(GfxMaterialTexture, u)},
      {"MaterialConstant size", sizeof(MaterialConstant), sizeof(GfxMaterialConstant)},
      {"MaterialStateBits size", sizeof(MaterialStateBits), sizeof(GfxStateBits)},
      {"MaterialStateBits.zone", offsetof(MaterialStateBits, zone), offsetof(GfxStateBits, stateSet)},
      {"MaterialConstantBuffer size", sizeof(MaterialConstantBuffer), sizeof(GfxMaterialConstantBufferSet)},
      {"MaterialConstantBuffer.vsDataSize", offsetof(MaterialConstantBuffer, vsDataSize),
       offsetof(GfxMaterialConstantBufferSet, dataSize)},
      {"MaterialConstantBuffer.vsIndexCount", offsetof(MaterialConstantBuffer, vsIndexCount),
       offsetof(GfxMaterialConstantBufferSet, indexCount)},
      {"MaterialConstantBuffer.vsData", offsetof(MaterialConstantBuffer, vsData),
       offsetof(GfxMaterialConstantBufferSet, data)},
      {"MaterialConstantBuffer.vsIndices", offsetof(MaterialConstantBuffer, vsIndices),
       offsetof(GfxMaterialConstantBufferSet, indices)},
      {"MaterialConstantBuffer.vsBuffer", offsetof(MaterialConstantBuffer, vsBuffer),
       offsetof(GfxMaterialConstantBufferSet, buffers)},
      {"TechniquePass size", sizeof(TechniquePass), sizeof(GfxTechniquePass)},
      {"TechniquePass.vertexShader", offsetof(TechniquePass, vertexShader), offsetof(GfxTechniquePass, vertexShader)},
      {"TechniquePass.vertexDecl", offsetof(TechniquePass, vertexDecl), offsetof(GfxTechniquePass, vertexDecl)},
      {"TechniquePass.hullShader", offsetof(TechniquePass, hullShader), offsetof(GfxTechniquePass, hullShader)},
      {"TechniquePass.domainShader", offsetof(TechniquePass, domainShader), offsetof(GfxTechniquePass, domainShader)},
      {"TechniquePass.pixelShader", offsetof(TechniquePass, pixelShader), offsetof(GfxTechniquePass, pixelShader)},
      {"TechniquePass.argCountA", offsetof(TechniquePass, argCountA), offsetof(GfxTechniquePass, argCounts)},
      {"TechniquePass.zone", offsetof(TechniquePass, zone), offsetof(GfxTechniquePass, bufferGroup)},
      {"TechniquePass.args", offsetof(TechniquePass, args), offsetof(GfxTechniquePass, args)},
      {"PassArgument size", sizeof(PassArgument), sizeof(ShaderArgument)},
      {"PassArgument.literal", offsetof(PassArgument, literal), offsetof(ShaderArgument, u)},
      {"Technique header", offsetof(Technique, passes), sizeof(GfxTechnique)},
      {"Technique.passCount", offsetof(Technique, passCount), offsetof(GfxTechnique, passCount)},
      {"TechSet size", sizeof(TechSet), sizeof(GfxTechniqueSet)},
      {"TechSet.techniques", offsetof(TechSet, techniques), offsetof(GfxTechniqueSet, techniques)},
      {"VertexDecl size", sizeof(VertexDecl), sizeof(GfxVertexDeclRecord)},
      {"VertexDecl.streamCount", offsetof(VertexDecl, streamCount), offsetof(GfxVertexDeclRecord, inputCount)},
      {"VertexDecl.layout", offsetof(VertexDecl, layout), offsetof(GfxVertexDeclRecord, inputs)},
      {"VertexDecl.layout.layouts", offsetof(VertexDecl, layout) + offsetof(VertexDeclLayout, layouts),
       offsetof(GfxVertexDeclRecord, layouts)},
      {"VertexShader size", sizeof(VertexShader), sizeof(GfxShaderRecord)},
      {"VertexShader.shader", offsetof(VertexShader, shader), offsetof(GfxShaderRecord, object)},
      {"VertexShader.bytecode", offsetof(VertexShader, bytecode), offsetof(GfxShaderRecord, bytecode)},
      {"VertexShader.bytecodeLength", offsetof(VertexShader, bytecodeLength),
       offsetof(GfxShaderRecord, bytecodeLength)},
      {"PixelShader.bytecode", offsetof(PixelShader, bytecode), offsetof(GfxShaderRecord, bytecode)},
  };
  // EXPECT rather than ASSERT, so one run lists every row that differs. A field inserted on one
  // side also shifts those behind it, so several rows of a record that are off by the same amount
  // usually have a single cause.
  for (const FieldPair& f : fields) EXPECT_EQ(f.loader, f.renderer) << f.name;
}

}  // namespace
