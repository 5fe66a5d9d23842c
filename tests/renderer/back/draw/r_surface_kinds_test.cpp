// Surface kinds and the draw routines by type: packed forms and keys, the
// heads a kind set makes, skipped and two-pass batches, the world routine's
// tessellation levels and lightmap rebinds, entity stencil marks and the
// code-mesh arguments.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "merge_fixture.h"
#include "renderer/back/draw/r_batch.h"
#include "renderer/back/draw/r_surface_lights.h"
#include "renderer/back/draw/r_target_binding.h"
#include "renderer/back/draw/r_technique_select.h"

namespace {

// Each test gets fresh frame data, sort bytes and a fresh context, while the logs and the
// installed hooks are reached through static calls and outlive the fixture. A test fills a
// GfxMergeList, draws it, then reads SelectorLog for the batches opened and DrawLog for what the
// routines drew.
class SurfaceKinds : public ::testing::Test {
 protected:
  void SetUp() override {
    SelectorLog::install(true);
    SelectorLog::technique() = one.get();
    DrawLog::install();
    // Multiplying by 3 keeps the bytes ascending up to index 85 (255); index 86 wraps to 2. The
    // small material numbers used here therefore sort in numeric order, for example 2, 5 and 9 as
    // 6, 15 and 27.
    for (uint32_t i = 0; i < R_SORT_BYTE_TABLE_SIZE; ++i) sortBytes[i] = uint8_t(i * 3);
    // env holds a pointer to the fixture's frame, so a test can fill frame after SetUp and its
    // draws still see the data.
    env.frame = &frame;
    env.sortBytes = sortBytes.data();
  }
  void TearDown() override {
    R_SetSurfaceTechniqueSelector(nullptr);
    R_SetRoutineDrawTrace(nullptr);
    // SetUp installs no stream query, but a test may. Without this reset its function would still
    // be consulted in later tests.
    R_SetMaterialStreamQuery(nullptr);
  }
  // Uses env as it stands at the call, so changes to env must come before it. The context is kept
  // between calls in one test, and state left by one draw is current for the next.
  void draw(const GfxMergeList& list, void (*variant)(GfxDrawContext, const GfxMergeListDraw*) =
                                          R_DrawMergedPrepassList) {
    const GfxMergeListDraw d{&list, env};
    variant(bare.context(), &d);
  }
  FakeTechnique one{1};
  FakeTechnique two{2};
  std::array<uint8_t, R_SORT_BYTE_TABLE_SIZE> sortBytes{};
  GfxMergeFrame frame{};
  GfxMergeEnv env{};
  BareContext bare;
};

// ---- packed forms and keys ----

TEST_F(SurfaceKinds, RecordsPackTheirFieldsAndObject255WithLowByte127IsTheNoObjectMark) {
  struct Case {
    const char* name;
    uint64_t w;
    uint32_t k;
    uint64_t packed;
  };
  // In the record word the object starts at bit 8, the material at bit 26 and the depth at bit 43.
  // Packing moves them to bits 13, 34 and 48 and puts the kind at bit 7. The no-object mark sets
  // bit 32 and leaves the object field 0.
  const uint64_t material = 0x1ABC, depth = 0xBEEF;
  const Case cases[] = {
      {"fields", 0x15ull << 8 | material << 26 | depth << 43, 3, 3ull << 7 | 0x15ull << 13 | material << 34 | depth << 48},
      {"object 255, low byte 127", 255ull << 8 | 127 | material << 26, 2, 2ull << 7 | 1ull << 32 | material << 34},
      {"object 255, another low byte", 255ull << 8 | 126, 6, 6ull << 7 | 255ull << 13},
      {"low byte 127, another object", 254ull << 8 | 127, 7, 7ull << 7 | 254ull << 13},
  };
  for (const Case& c : cases) EXPECT_EQ(R_PackRecordSurface(c.w, c.k), c.packed) << c.name;
}

TEST_F(SurfaceKinds, RecordLengthsComeFromTheirFirstWord) {
  EXPECT_EQ(R_SurfaceRecordBytes(0), 10u);
  // Both values fit 10 bytes plus 2 for each step of the field at bit 39: 0 gives 10, and 15 gives
  // 10 + 30 = 40. The field lies between the material and the depth.
  EXPECT_EQ(R_SurfaceRecordBytes(15ull << 39), 40u);
}

TEST_F(SurfaceKinds, TheLitMergeKeyInItsNormalAndDepthSortedForms) {
  // The two forms share their low 48 bits. The top 16 hold either the value passed in, 0x77, or
  // the packed word's own bits 48 and up, 0x4567.
  const uint64_t packed = PackedWord(0x123, 0x2ABCD, 9) | 1ull << 33 | 0x4567ull << 48;
  const uint64_t low = 0x123ull << 11 | 1ull << 24 | 0x2ABCDull << 25 | 9ull << 43;
  EXPECT_EQ(R_LitMergeKey(packed, 0x77, false), low | 0x77ull << 48);
  EXPECT_EQ(R_LitMergeKey(packed, 0x77, true), low | 0x4567ull << 48);
}

TEST_F(SurfaceKinds, OnlyTheSparkKindGivesOneHeadWhoseKeyCarriesType18) {
  const std::array<uint64_t, 2> sparks = {5, 5};
  GfxMergeList list{};
  list.begin[R_KIND_SHORT_18] = sparks.data();
  list.count[R_KIND_SHORT_18] = 2;
  GfxMergeCursors cursors;
  R_BuildMergeCursors(&cursors, &list, &env);
  GfxSurfaceSeq heads[R_LIT_KINDS_PER_GROUP];
  uint32_t count = 0;
  // The setups share one head array and one count. A kind with no entries must leave the count
  // alone, so the whole set still ends at 1.
  for (GfxSeqSetup setup : R_LIT_KINDS) setup(heads, &count, &cursors, 0);
  ASSERT_EQ(count, 1u);
  EXPECT_EQ((heads[0].key >> 43) & 0x1F, 18u);
  // Both spark words are 5, so the sort byte is entry 5 of the table: 5 x 3 = 15.
  EXPECT_EQ(heads[0].key >> 48, sortBytes[5]);
  // The unlit shadow set makes one head as well; its batch opens with type 18.
  GfxMergeContext m{};
  R_BuildMergeCursors(&m.cursors, &list, &env);
  R_AddSurfaceSequences(&m, R_SHADOW_LIST_KINDS, 11);
  ASSERT_EQ(m.count, 1u);
  draw(list, R_DrawSequentialShadowList);
  ASSERT_EQ(SelectorLog::entries().size(), 1u) << "two equal words are one batch";
  EXPECT_EQ(R_BatchKeyKind(SelectorLog::entries()[0].packed), 18u);
}

// Across kinds the translucent list merges by sort byte, or by depth value
// when depth sorting is on; the decal list always by sort byte.
TEST_F(SurfaceKinds, DepthSortingOrdersTheTranslucentListByDepthAcrossKinds) {
  // Refused batches are still logged but draw nothing, so the log shows the merge order by itself.
  SelectorLog::accept() = false;
  // The two orders disagree on purpose. By sort byte the mesh leads (material 1 gives 3, material
  // 2 gives 6); by the depth in bits 48 and up the glass leads (1 against 9).
  const std::array<uint64_t, 4> mesh = {PackedWord(1) | 9ull << 48, 0, 0, 0};
  const std::array<uint64_t, 4> glass = {PackedWord(2) | 1ull << 48, 0, 0, 0};
  GfxMergeList list{};
  list.begin[R_KIND_PACKED_32] = mesh.data();
  list.count[R_KIND_PACKED_32] = 1;
  list.begin[R_KIND_PACKED_32B] = glass.data();
  list.count[R_KIND_PACKED_32B] = 1;
  struct Case {
    bool depthSort;
    int32_t mode;
    uint64_t first;
  };
  // The last row leaves depth sorting on but passes mode 0, the decal list, so the order must fall
  // back to the sort byte.
  const Case cases[] = {{false, 1, mesh[0]}, {true, 1, glass[0]}, {true, 0, mesh[0]}};
  for (const Case& c : cases) {
    SelectorLog::entries().clear();
    GfxLitListView view{};
    view.depthSortEnable = c.depthSort;
    const GfxMergeListDraw d{&list, env};
    R_DrawLitDrawList(&view, bare.context(), &d, c.mode);
    ASSERT_EQ(SelectorLog::entries().size(), 2u);
    EXPECT_EQ(SelectorLog::entries()[0].packed, c.first) << "depth sort " << c.depthSort << ", mode " << c.mode;
  }
}

// A surface list merges every kind of the shadow set by sort byte, where
// the sequential shadow draw keeps the kinds' order; it makes the list's
// light set current and ends with the common epilogue.
TEST_F(SurfaceKinds, ASurfaceListMergesEveryKindBySortByteUnderItsLightSet) {
  SelectorLog::accept() = false;
  // The sort bytes are 27 for the mesh, 15 for the glass and 6 for the mark, the reverse of the
  // kinds' own order. The two list functions must therefore give opposite sequences.
  const std::array<uint64_t, 4> mesh = {PackedWord(9), 0, 0, 0};
  const std::array<uint64_t, 4> glass = {PackedWord(5), 0, 0, 0};
  const std::array<uint64_t, 3> mark = {PackedWord(2), 0, 0};
  GfxMergeList list{};
  list.begin[R_KIND_PACKED_32] = mesh.data();
  list.count[R_KIND_PACKED_32] = 1;
  list.begin[R_KIND_PACKED_32B] = glass.data();
  list.count[R_KIND_PACKED_32B] = 1;
  list.begin[R_KIND_PACKED_24] = mark.data();
  list.count[R_KIND_PACKED_24] = 1;
  struct Case {
    const char* name;
    void (*variant)(GfxDrawContext, const GfxMergeListDraw*);
    std::array<uint64_t, 3> order;
  };
  const Case cases[] = {
      {"surface list", R_DrawSurfaceList, {mark[0], glass[0], mesh[0]}},
      {"sequential shadow list", R_DrawSequentialShadowList, {mesh[0], glass[0], mark[0]}},
  };
  for (const Case& c : cases) {
    SelectorLog::entries().clear();
    draw(list, c.variant);
    ASSERT_EQ(SelectorLog::entries().size(), 3u) << c.name;
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(SelectorLog::entries()[i].packed, c.order[i]) << c.name << ", " << i;
  }

  // The list's light set, decoded against the world lighting of the draw.
  GfxLightSetRecord sets[2] = {{{0, 0, 0, 0}, 0, 0}, {{3, 4, 0, 0}, 2, 0}};
  GfxLightingWorld world{};
  world.staticSets = sets;
  world.staticSetCount = 2;
  GfxLightingView lighting{};
  lighting.world = &world;
  env.lighting = &lighting;
  list.lightSet = 1;
  // The depth hack is turned on beforehand so that the epilogue has something to undo; otherwise
  // the flag check below would pass without it.
  R_SetDepthHack(bare.source.get(), 1);
  draw(list, R_DrawSurfaceList);
  EXPECT_EQ(bare.source->currentLightSet, 1u);
  EXPECT_EQ(bare.source->lightCount, 2u);
  EXPECT_EQ(bare.source->lightIds[1], 4u);
  EXPECT_EQ(bare.source->stateFlags & 1u, 0u) << "the depth hack is off after the list";
  // Set 0 keeps the lights that are current.
  list.lightSet = 0;
  draw(list, R_DrawSurfaceList);
  EXPECT_EQ(bare.source->currentLightSet, 1u);
  // No list: nothing drawn.
  SelectorLog::entries().clear();
  // Two kinds of missing input: a draw whose list pointer is null, then no draw at all.
  const GfxMergeListDraw none{nullptr, env};
  R_DrawSurfaceList(bare.context(), &none);
  R_DrawSurfaceList(bare.context(), nullptr);
  EXPECT_TRUE(SelectorLog::entries().empty());
}

// ---- batches ----

struct CodeMeshList {
  // The list's begin pointer refers to this vector's storage, which push_back may move.
  std::vector<GfxCodeMeshRecord> records;
  GfxMergeList list{};
  // The record stores twice the first index, and the draw reports it undoubled: index 3 is stored
  // as 6 and comes back as baseIndex 3. A triangle takes three indices, so records at 0, 3 and 6
  // with one triangle each are contiguous.
  void add(uint32_t material, uint32_t firstIndex, uint32_t tris, uint16_t argIndex = 0, uint16_t argCount = 0) {
    records.push_back({PackedWord(material), tris, 0, firstIndex * 2, argIndex, argCount, 0});
  }
  // Sets the pointer and count again on each call, so call it after the last add. A list obtained
  // earlier may point at freed storage once more records are added.
  const GfxMergeList& get() {
    list.begin[R_KIND_PACKED_32] = records.data();
    list.count[R_KIND_PACKED_32] = uint32_t(records.size());
    return list;
  }
};

TEST_F(SurfaceKinds, AStreamingMaterialsBatchIsSkippedAndTheMergeGoesOn) {
  // The hooks are lambdas without captures, so what they read must have static storage.
  static const Material* streaming = nullptr;
  static GfxMaterialRecord a{}, b{};
  streaming = reinterpret_cast<const Material*>(&a);
  R_SetMaterialStreamQuery([](const Material* m) { return m == streaming; });
  // Materials by batch: 1 streams, 2 and 3 are resident.
  R_SetSurfaceTechniqueSelector([](GfxDrawContext c, uint64_t key) {
    SelectorLog::entries().push_back({key, 0});
    c.device->technique = SelectorLog::technique();
    c.device->material = R_BatchKeySortedMaterial(key) == 1 ? reinterpret_cast<const Material*>(&a)
                                                            : reinterpret_cast<const Material*>(&b);
    return true;
  });
  CodeMeshList meshes;
  meshes.add(1, 0, 4);
  meshes.add(2, 12, 5);
  meshes.add(3, 100, 6);
  draw(meshes.get());
  // The selector runs for the streaming batch too; the skip comes after the batch is opened, and
  // just its draw is missing.
  EXPECT_EQ(SelectorLog::entries().size(), 3u);
  const std::vector<GfxRoutineDraw> drawn = DrawLog::named("code mesh");
  ASSERT_EQ(drawn.size(), 2u);
  EXPECT_EQ(drawn[0].primCount, 5u);
  EXPECT_EQ(drawn[1].primCount, 6u);
}

TEST_F(SurfaceKinds, ATwoPassTechniqueDrawsEveryBatchTwiceAllOfPassZeroFirst) {
  SelectorLog::technique() = two.get();
  CodeMeshList meshes;
  // One triangle covers indices 0 to 2, so a record starting at 50 can't be joined to it even
  // though the material is the same.
  meshes.add(4, 0, 1);
  meshes.add(4, 50, 2);  // same batch, not contiguous: two draws
  meshes.add(6, 80, 3);
  draw(meshes.get());
  const std::vector<GfxRoutineDraw> drawn = DrawLog::named("code mesh");
  ASSERT_EQ(drawn.size(), 6u);
  // Pairs of pass and primitive count. Pass 0 comes first within a batch, not across the list:
  // material 4 finishes both passes before material 6 starts.
  const uint32_t expected[6][2] = {{0, 1}, {0, 2}, {1, 1}, {1, 2}, {0, 3}, {1, 3}};
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(drawn[i].passIndex, expected[i][0]) << i;
    EXPECT_EQ(drawn[i].primCount, expected[i][1]) << i;
  }
  EXPECT_EQ(SelectorLog::entries().size(), 2u) << "one opening per batch";
}

TEST_F(SurfaceKinds, ARefusedBatchIsPassedOver) {
  SelectorLog::accept() = false;
  CodeMeshList meshes;
  // Two materials make two batches, which shows that a refusal ends one batch and not the merge.
  meshes.add(4, 0, 1);
  meshes.add(5, 3, 1);
  draw(meshes.get());
  EXPECT_EQ(SelectorLog::entries().size(), 2u);
  EXPECT_TRUE(DrawLog::draws().empty());
}

// ---- code meshes ----

TEST_F(SurfaceKinds, ACodeMeshRecordWithArgumentsSplitsTheDrawAndCopiesAtMostTwo) {
  std::vector<std::array<float, 4>> table(R_CODE_MESH_ARG_TABLE);
  // The first component of each entry is its own index, so the constant read back tells which
  // entry was copied.
  for (size_t i = 0; i < table.size(); ++i) table[i] = {float(i), 0, 0, 1};
  frame.codeMeshArgs = reinterpret_cast<const float(*)[4]>(table.data());
  frame.codeMeshBuffer = 1;  // emissive: entries 0-255
  struct Case {
    const char* name;
    uint16_t argIndex, argCount;
    size_t draws;
    float arg0, arg1;
  };
  // The cases share one context, so constants stay from one to the next. The second leaves 21 in
  // argument 1, and the third expects 0 there, so an entry past the share must be cleared and not
  // left as it was.
  const Case cases[] = {
      {"two arguments between two records without", 10, 2, 2, 10, 11},
      {"five arguments write two", 20, 5, 2, 20, 21},
      {"arguments past the share are not read", 255, 2, 2, 255, 0},
      {"an index past the share reads none", 300, 1, 2, 0, 0},
  };
  for (const Case& c : cases) {
    DrawLog::draws().clear();
    CodeMeshList meshes;
    meshes.add(4, 0, 1);
    // The middle record ends the draw before it because it brings arguments. The third has none
    // and is contiguous, so it joins the middle one: two primitives from index 3.
    meshes.add(4, 3, 1, c.argIndex, c.argCount);
    meshes.add(4, 6, 1);
    draw(meshes.get());
    const std::vector<GfxRoutineDraw> drawn = DrawLog::named("code mesh");
    ASSERT_EQ(drawn.size(), c.draws) << c.name;
    EXPECT_EQ(drawn[0].primCount, 1u) << c.name;
    EXPECT_EQ(drawn[1].primCount, 2u) << c.name << ": the record and the one after it";
    EXPECT_EQ(drawn[1].baseIndex, 3u) << c.name;
    EXPECT_EQ(bare.source->input.consts[CONST_SRC_CODE_CODE_MESH_ARG_0][0], c.arg0) << c.name;
    EXPECT_EQ(bare.source->input.consts[CONST_SRC_CODE_CODE_MESH_ARG_1][0], c.arg1) << c.name;
  }
}

TEST_F(SurfaceKinds, CodeMeshArgumentSharesOfEachBuffer) {
  // Buffer 1 comes first in the table and buffer 0 second, so the bases don't rise with the buffer
  // number.
  EXPECT_EQ(R_CodeMeshArgBase(1), 0u);
  EXPECT_EQ(R_CodeMeshArgBase(0), 256u);
  EXPECT_EQ(R_CodeMeshArgBase(2), 512u);
  EXPECT_EQ(R_CodeMeshArgBase(4), 512u + 4096u);
  EXPECT_EQ(R_CodeMeshArgShare(0), 256u);
  EXPECT_EQ(R_CodeMeshArgShare(3), 2048u);
  // The share of buffer 4 ends exactly at the table's end, so a larger share would read past it.
  EXPECT_EQ(R_CodeMeshArgBase(4) + R_CodeMeshArgShare(4), R_CODE_MESH_ARG_TABLE);
}

// World-space meshes share the identity placement: batches in a row write
// the world matrix once, a static-model run in between makes the next one
// write it again.
TEST_F(SurfaceKinds, MeshBatchesWriteTheIdentityWorldMatrixOnlyWhenItIsNotCurrent) {
  // Already in 3D mode: entering it does not write the world matrix.
  bare.source->viewMode = R_VIEW_MODE_3D;
  // Counts writes by the change in the matrix version. The cast back to 16 bits keeps the
  // difference right when the counter wraps.
  auto worldWrites = [&](const GfxMergeList& list) {
    const uint16_t before = bare.source->matrixVersions[R_MATRIX_GROUP_WORLD];
    draw(list);
    return uint16_t(bare.source->matrixVersions[R_MATRIX_GROUP_WORLD] - before);
  };
  CodeMeshList meshes;
  // Different materials keep these as three batches, so sharing one matrix write is tested across
  // batch openings.
  meshes.add(2, 0, 1);
  meshes.add(4, 9, 1);
  meshes.add(6, 20, 1);
  EXPECT_EQ(worldWrites(meshes.get()), 1u) << "three batches, one write";
  EXPECT_EQ(DrawLog::named("code mesh").size(), 3u);
  EXPECT_EQ(worldWrites(meshes.get()), 0u) << "still current";

  // One record of the minimum length, 10 bytes. Its material 3 has sort byte 9, which places it
  // between mesh 2 (6) and mesh 4 (12).
  std::vector<uint8_t> record(10);
  const uint64_t w = uint64_t(3) << 26;
  std::memcpy(record.data(), &w, 8);
  meshes.list.begin[R_KIND_RECORDS_3] = record.data();
  // For the record kinds the count is in bytes, not records, because their lengths vary.
  meshes.list.count[R_KIND_RECORDS_3] = 10;
  // Mesh 2, the run of material 3, then meshes 4 and 6: written again once.
  EXPECT_EQ(worldWrites(meshes.list), 1u);
}

TEST_F(SurfaceKinds, CloudsDrawTheirPartsAndSparksOneDrawEach) {
  std::array<GfxParticleCloudRecord, 2> clouds{};
  // Both results below fit 1024 >> sizeBits particles: 256 for size 2 and 64 for size 4. A quad
  // cloud takes 6 indices per particle as triangles, the other 2 per particle as lines.
  clouds[0].flags = R_CLOUD_FLAG_QUADS;
  clouds[0].sizeBits = 2;
  clouds[1].sizeBits = 4;
  frame.clouds = clouds.data();
  frame.cloudCount = 2;
  // Each spark gives a start and a count. Spark 2 has count 8 and spark 0 has count 4, so the
  // counts drawn show which spark a word named.
  const std::array<GfxSparkRecord, 3> sparks = {{{0, 4}, {10, 6}, {20, 8}}};
  frame.sparks = sparks.data();
  frame.sparkCount = 3;
  frame.sparkStride = 32;
  // Cloud words name clouds 0 and 1 (and 7, not in the frame); spark words
  // name sparks 2 and 0.
  const std::array<uint64_t, 3> cloudWords = {1ull | 0ull << 16, 2ull | 1ull << 16, 3ull | 7ull << 16};
  const std::array<uint64_t, 2> sparkWords = {4ull | 2ull << 32, 5ull};
  GfxMergeList list{};
  list.begin[R_KIND_SHORT] = cloudWords.data();
  list.count[R_KIND_SHORT] = 3;
  list.begin[R_KIND_SHORT_18] = sparkWords.data();
  list.count[R_KIND_SHORT_18] = 2;
  draw(list, R_DrawSequentialShadowList);
  const std::vector<GfxRoutineDraw> cloudDraws = DrawLog::named("cloud");
  ASSERT_EQ(cloudDraws.size(), 2u);
  EXPECT_EQ(cloudDraws[0].primCount, 6u * 256u);
  EXPECT_EQ(cloudDraws[0].topology, uint32_t(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST));
  EXPECT_EQ(cloudDraws[1].primCount, 2u * 64u);
  EXPECT_EQ(cloudDraws[1].topology, uint32_t(D3D11_PRIMITIVE_TOPOLOGY_LINELIST));
  EXPECT_EQ(cloudDraws[0].vertexFormat, 29u);
  EXPECT_EQ(DrawLog::named("cloud setup").size(), 2u);
  const std::vector<GfxRoutineDraw> sparkDraws = DrawLog::named("spark");
  ASSERT_EQ(sparkDraws.size(), 2u);
  EXPECT_EQ(sparkDraws[0].primCount, 8u);
  EXPECT_EQ(sparkDraws[1].primCount, 4u);
  // The second cloud switched to a line list, so the triangle list must be back by the time the
  // list ends.
  EXPECT_EQ(bare.device->topology, uint32_t(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST));
}

// ---- world surfaces by type ----

struct WorldScene {
  // Two words per surface: its index in surfaces, then its placement index.
  std::vector<uint32_t> data;
  std::vector<GfxMergeWorldSurface> surfaces;
  std::vector<DrawSurf> surfs;
  GfxMergeList list{};
  // Returns the offset of the surface's first data word, not the surface number: the second
  // surface added is at word 2. Ten triangles take 30 indices, hence the step in firstIndex.
  uint32_t addSurface(float forward) {
    GfxMergeWorldSurface s{};
    s.triCount = 10;
    s.firstIndex = uint32_t(surfaces.size() * 30);
    s.centre[0] = forward;
    s.tessellationScale = 1;
    surfaces.push_back(s);
    const uint32_t word = uint32_t(data.size());
    data.push_back(uint32_t(surfaces.size() - 1));
    data.push_back(0);
    return word;
  }
  void addDrawSurf(uint32_t word, uint32_t lightmap, uint32_t material = 7) {
    // The data offset and the lightmap lie in bits that don't end a batch (0-23 and 25-29 of word
    // 0), while the material from bit 30 up does. Surfaces with the same material therefore share
    // a batch whatever their lightmaps.
    const uint64_t w0 = word | uint64_t(lightmap) << 25 | uint64_t(material) << 30;
    // Type 8 at bit 1 selects the world routine.
    const uint64_t w1 = 8ull << 1 | 40ull << 6;
    surfs.push_back({w0, w1});
  }
  // Call it after the last add, because the frame and the list take raw pointers into vectors that
  // may still grow.
  void attach(GfxMergeFrame* frame) {
    frame->surfaceData = data.data();
    frame->surfaceDataWords = uint32_t(data.size());
    frame->worldSurfaces = surfaces.data();
    frame->worldSurfaceCount = uint32_t(surfaces.size());
    list.begin[R_KIND_DRAW_SURFS] = surfs.data();
    list.count[R_KIND_DRAW_SURFS] = uint32_t(surfs.size());
  }
};

TEST_F(SurfaceKinds, AWorldRunWithAHullShaderTakesItsLevelFromTheDistance) {
  GfxShaderRecord hull{};
  GfxTechniquePass pass{};
  // A pass with a hull shader is what turns on the patch topology and the distance-based level.
  pass.hullShader = &hull;
  SelectorLog::pass() = &pass;
  // Clip w is the distance ahead (+x).
  bare.source->viewParms.viewProjectionMatrix[0][3] = 1;
  bare.source->viewParms.projectionMatrix[1][1] = 1;
  WorldScene scene;
  // Different materials make two batches, so each surface gets its own level. At distance 1000 the
  // formula gives 1 / 1000 x 60 x 0.015625, about 0.0009, which is level 0.
  scene.addDrawSurf(scene.addSurface(1000.0f), 0, 7);
  scene.addDrawSurf(scene.addSurface(0.0005f), 0, 8);
  scene.attach(&frame);
  draw(scene.list);
  const std::vector<GfxRoutineDraw> drawn = DrawLog::named("world");
  ASSERT_EQ(drawn.size(), 2u);
  EXPECT_EQ(drawn[0].instances, 0u) << "level 0 draws without instances";
  EXPECT_EQ(drawn[0].topology, uint32_t(D3D11_PRIMITIVE_TOPOLOGY_3_CONTROL_POINT_PATCHLIST));
  EXPECT_EQ(drawn[1].instances, 12u) << "closer than 0.001: the subdomain limit, 3";
  EXPECT_EQ(bare.device->topology, uint32_t(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST)) << "restored";
}

TEST_F(SurfaceKinds, WorldSurfacesDifferingOnlyInLightmapAreOneRunAndTheLitVariantRebinds) {
  SelectorLog::techniqueType() = 13;
  WorldScene scene;
  scene.addDrawSurf(scene.addSurface(10.0f), 2);
  scene.addDrawSurf(scene.addSurface(20.0f), 5);
  scene.attach(&frame);
  draw(scene.list);
  EXPECT_EQ(SelectorLog::entries().size(), 1u) << "one batch";
  const std::vector<GfxRoutineDraw> rebinds = DrawLog::named("world rebind");
  ASSERT_EQ(rebinds.size(), 2u);
  // For a rebind the trace carries the lightmap number in primCount, here 2 and then 5.
  EXPECT_EQ(rebinds[0].primCount, 2u);
  EXPECT_EQ(rebinds[1].primCount, 5u);
  EXPECT_EQ(DrawLog::named("world").size(), 2u);
  EXPECT_EQ(bare.device->vertexFormat, 14u);
  // Unlit drawing does not rebind.
  DrawLog::draws().clear();
  // The same list is drawn again with just the technique type changed, so the missing rebinds come
  // from the type and not from the surfaces.
  SelectorLog::techniqueType() = 0;
  draw(scene.list);
  EXPECT_TRUE(DrawLog::named("world rebind").empty());
}

TEST_F(SurfaceKinds, AWorldSurfaceThatMovesSetsItsPlacementAndItsPreviousFrameMatrix) {
  SelectorLog::techniqueType() = 57;
  WorldScene scene;
  // The still surface is drawn first and the moving one second, so the state checked after the
  // draw is what the moving surface left.
  const uint32_t still = scene.addSurface(10.0f);
  const uint32_t moving = scene.addSurface(20.0f);
  scene.data[moving + 1] = 0;                       // placement 0
  scene.data[still + 1] = R_NO_PLACEMENT_INDEX;     // world space
  scene.addDrawSurf(still, 0);
  scene.addDrawSurf(moving, 0);
  scene.attach(&frame);
  const GfxPlacement placements[1] = {{{0, 0, 0, 1}, {100, 0, 0}, 2}};
  frame.placements = placements;
  frame.placementCount = 1;
  draw(scene.list);
  EXPECT_EQ(DrawLog::named("world").size(), 2u);
  // Compares addresses: the source state must point at the frame's own placement entry.
  EXPECT_EQ(bare.source->currentPlacement, &placements[0]);
  EXPECT_EQ(bare.source->prevWorldPlacement.origin[0], 100.0f) << "the previous-frame matrix follows it";
}

TEST_F(SurfaceKinds, SubdomainLevelsAndInstanceCounts) {
  Mat44 vp{}, proj{};
  // With this one entry set, clip w equals x, so a centre's x is its distance. A half size of zero
  // makes the box a point.
  vp[0][3] = 1;
  proj[1][1] = 1;
  const float eye[3] = {0, 0, 0}, half[3] = {0, 0, 0};
  const float far[3] = {1000, 0, 0}, mid[3] = {0.5f, 0, 0}, near[3] = {0.0001f, 0, 0};
  EXPECT_EQ(R_SubdomainLevelWorld(vp, proj, eye, far, half, 1), 0);
  // 1 / 0.5 x 60 x 0.015625 = 1.875: level 1.
  EXPECT_EQ(R_SubdomainLevelWorld(vp, proj, eye, mid, half, 1), 1);
  // Distance 0.0001 is under the 0.001 cutoff, so the result is the top level, 3.
  EXPECT_EQ(R_SubdomainLevelWorld(vp, proj, eye, near, half, 1), 3);
  // The box's extent along the view brings its nearest point closer.
  const float big[3] = {999.9995f, 0, 0};
  // The nearest point is at about 1000 - 999.9995 = 0.0005, again under the cutoff, although the
  // centre alone gave level 0 above.
  EXPECT_EQ(R_SubdomainLevelWorld(vp, proj, eye, far, big, 1), 3);
  // The counts are squares, 1, 4 and 9, up to level 2, but level 3 has 12 and not 16.
  const uint32_t counts[4] = {1, 4, 9, 12};
  for (int32_t level = 0; level < 4; ++level) EXPECT_EQ(R_SubdomainInstanceCount(level), counts[level]);
}

// ---- entity routines ----

TEST_F(SurfaceKinds, EntityStencilMarksFollowTheModeTheTechniqueAndTheFlags) {
  struct Case {
    uint32_t mode, technique, flags;
    bool marks;
  };
  // Modes 2, 7, 8 and 9 are refused with technique 13 and flag 0x2, both of which appear in
  // accepted rows, so the mode decides. The last three rows stay in mode 0, accepted in the first
  // row, and fail by technique 5, by flag 0x1 and by having no flags.
  const Case cases[] = {
      {0, 6, 0x2, true},     {1, 13, 0x4000, true}, {2, 13, 0x2, false}, {3, 6, 0x20000, true},
      {6, 6, 0x10, true},    {7, 13, 0x2, false},   {8, 13, 0x2, false}, {9, 13, 0x2, false},
      {0, 5, 0x2, false},    {0, 13, 0x1, false},   {0, 13, 0, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(R_EntityStencilApplies(c.mode, c.technique, c.flags), c.marks)
        << "mode " << c.mode << " technique " << c.technique << " flags " << c.flags;
}

TEST_F(SurfaceKinds, InstanceTypesGoToTheirPathAndSurfaceTypesOutsideTheTableArePassedOver) {
  // The types at bit 1 are 9, 13 and 3. The differing values at bit 6 keep the surfaces in
  // separate batches.
  std::vector<DrawSurf> surfs = {{0, 9ull << 1 | 1ull << 6}, {0, 13ull << 1 | 2ull << 6}, {0, 3ull << 1 | 3ull << 6}};
  GfxMergeList list{};
  list.begin[R_KIND_DRAW_SURFS] = surfs.data();
  list.count[R_KIND_DRAW_SURFS] = 3;
  draw(list);
  const std::vector<GfxRoutineDraw> plain = DrawLog::named("instances plain");
  ASSERT_EQ(plain.size(), 2u);
  // For these draws the trace reports the surface type as the primitive count.
  EXPECT_EQ(plain[0].primCount, 9u);
  EXPECT_EQ(plain[1].primCount, 13u);
  EXPECT_EQ(plain[1].topology, uint32_t(D3D11_PRIMITIVE_TOPOLOGY_16_CONTROL_POINT_PATCHLIST));
  // Type 3 has its batch opened like the others; it is passed over after that, when no routine
  // takes it.
  EXPECT_EQ(SelectorLog::entries().size(), 3u);
  // Types 7 and 15 lie just outside the range whose ends, 8 and 14, are checked next.
  EXPECT_EQ(R_DrawSurfRoutine(7), nullptr);
  EXPECT_EQ(R_DrawSurfRoutine(15), nullptr);
  EXPECT_EQ(R_DrawSurfRoutine(8), R_DrawWorldSurfaceBatch);
  EXPECT_EQ(R_DrawSurfRoutine(14), R_DrawSkinnedSubdivPatchBatch);
}

TEST_F(SurfaceKinds, StaticModelRunsSetTheEyeOffsetsForTheirBranchAndClearThemAfter) {
  // The list's 3D mode takes the eye from the view.
  bare.source->viewParms.origin[0] = 5;
  bare.source->viewParms.origin[1] = 6;
  std::vector<uint8_t> records(20);
  const uint64_t w = uint64_t(9) << 26;
  // The records are copied in as bytes because they are 10 bytes apart, so the second word isn't
  // aligned for a 64-bit access.
  std::memcpy(records.data(), &w, 8);
  std::memcpy(records.data() + 10, &w, 8);
  GfxMergeList list{};
  list.begin[R_KIND_RECORDS_3] = records.data();
  list.count[R_KIND_RECORDS_3] = 20;
  const uint16_t before = bare.source->constVersions[CONST_SRC_CODE_WORLD_MATRIX_EYE_OFFSET];
  draw(list);
  const std::vector<GfxRoutineDraw> drawn = DrawLog::named("static models instanced");
  ASSERT_EQ(drawn.size(), 1u) << "two equal records are one run";
  // The trace gives the run's length in bytes: two records of 10.
  EXPECT_EQ(drawn[0].primCount, 20u);
  EXPECT_EQ(drawn[0].vertexFormat, 1u);
  EXPECT_EQ(bare.source->eyeRelativeWorldSet, 0);
  EXPECT_EQ(bare.source->input.consts[CONST_SRC_CODE_WORLD_MATRIX_EYE_OFFSET][0], 0.0f);
  // The offset reads zero again by now, so its value can't show that it was ever set. Two version
  // steps prove both writes took place.
  EXPECT_EQ(uint16_t(bare.source->constVersions[CONST_SRC_CODE_WORLD_MATRIX_EYE_OFFSET] - before), 2u)
      << "set to the eye for the run, back to zero after";
}

TEST_F(SurfaceKinds, ARecordLongerThanItsArrayEndsTheKind) {
  // The array has 12 bytes, but the length field asks for 10 + 2 x 15 = 40. Stepping by the
  // claimed length would leave the array, so the run is cut to the 12 bytes present and the kind
  // ends there.
  std::vector<uint8_t> records(12);
  const uint64_t w = uint64_t(15) << 39;  // claims 40 bytes
  std::memcpy(records.data(), &w, 8);
  GfxMergeList list{};
  list.begin[R_KIND_RECORDS_2] = records.data();
  list.count[R_KIND_RECORDS_2] = 12;
  draw(list);
  ASSERT_EQ(DrawLog::named("static models").size(), 1u);
  EXPECT_EQ(DrawLog::named("static models")[0].primCount, 12u);
}

}  // namespace
