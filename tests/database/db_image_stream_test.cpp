// Image streaming tables over writer-made zones and packs: images register
// their parts from the zone's stream records, materials and models their
// lists in block 5, overrides carry the state, unloading empties it, and the
// requirement runs give every material its required and locked parts, its
// level runs and its readiness.
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <map>

#include "database/db_image_stream.h"
#include "database/db_stream.h"
#include "database/db_stream_priority.h"
#include "ff_asset_env.h"
#include "ff_pack.h"
#include "platform/shim/win32/paths.h"
#include "platform/win/sys_files.h"
#include "renderer/r_standin.h"

namespace {

namespace fs = std::filesystem;

// Stream paths begin at the executable's folder, which the engine reads
// once: it is settled before any test runs.
const fs::path& exeFolder() {
  static const fs::path folder = fs::temp_directory_path() / ("q7_imagestream_" + std::to_string(getpid()));
  return folder;
}
const bool g_exeSet = [] {
  ShimPath_SetExecutablePathForTest((exeFolder() / "q7sp").c_str());
  return true;
}();

// One part of a streamed image as the test writes it: its descriptor and
// its stream record (file STREAM_FILE_NONE: the part does not exist).
struct Part {
  uint16_t file;
  uint64_t start;
  uint64_t end;
  uint16_t width;
};
constexpr Part NONE{STREAM_FILE_NONE, 0, 0, 0};
// Where the model record keeps its bounding radius (f32).
constexpr size_t XMODEL_RADIUS_AT = 0x220;

class ImageStream : public FFTest {
 protected:
  void SetUp() override {
    FFTest::SetUp();
    ASSERT_TRUE(g_exeSet);
    fs::remove_all(exeFolder());
    fs::create_directories(exeFolder() / "zone");
    Sys_SetStreamFolder(STREAM_FOLDER_PACK, "zone");
    for (int pack : {1, 2}) {
      FFPack p;
      p.add(FF_PatternBytes(0x10000, static_cast<uint32_t>(pack)));
      ASSERT_TRUE(p.write((exeFolder() / "zone" / ("imagefile" + std::to_string(pack) + ".pak")).string()));
    }
    tables_ = DB_GetStreamTables();
  }
  void TearDown() override {
    FFTest::TearDown();
    R_StandInSetStreamReduction(0);
    DB_CloseImagePackFiles();
    fs::remove_all(exeFolder());
  }

  // A streamed image of the kind whose parts follow the list (records
  // appended for the zone).
  GfxImage* streamed(FFZone& z, const std::string& name, uint8_t kind, const std::vector<Part>& parts,
                     uint8_t flags = 0, uint8_t semantic = 0) {
    GfxImage* image = z.makeImage(name, {1, 2, 3, 4}, semantic);
    image->streamKind = kind;
    image->flags = flags;
    for (int32_t level = 0; level < STREAM_PART_LEVELS; ++level) {
      const Part& p = level < static_cast<int32_t>(parts.size()) ? parts[level] : NONE;
      image->streamParts[level].width = p.width;
      image->streamParts[level].height = static_cast<uint16_t>(p.width / 2);
      image->streamParts[level].sizeAndLevels = (2u << 26) | (1000u * (level + 1));
      records_.push_back(XStreamRecord{0, p.file, 0, p.start, p.end});
    }
    z.addAsset(ASSET_TYPE_IMAGE, image);
    return image;
  }
  // Kind 2, four parts, every one with bytes of its own in pack 1.
  GfxImage* withFiles(FFZone& z, const std::string& name) {
    return streamed(z, name, 2, {{1, 0, 100, 64}, {1, 100, 200, 128}, {1, 200, 300, 256}, {1, 300, 400, 512}});
  }

  uint16_t loadZone(FFZone& z, const std::string& name, uint32_t flags = DB_ZONE_LEVEL) {
    FFWriteOptions o = options(FFCompression::BLOCKS_LZ4);
    o.streamRecords = records_;
    bytes_[name] = z.write(o);
    records_.clear();
    XZoneFile& file = files_[name];
    file = XZoneFile{};
    file.fd = -1;
    file.memory = bytes_[name].data();
    file.memoryLength = bytes_[name].size();
    const FFLoad r = loadFile(&file, name, flags);
    EXPECT_FALSE(r.failed) << r.error;
    return r.zone;
  }

  static uint32_t imageIndex(const char* name) { return DB_GetImageIndex(FFTest_Find<GfxImage>(ASSET_TYPE_IMAGE, name)); }
  static uint32_t materialIndex(const char* name) {
    return DB_GetMaterialIndex(FFTest_Find<Material>(ASSET_TYPE_MATERIAL, name));
  }
  const StreamPartLocation& loc(const char* image, int32_t level) const {
    return tables_->locations[imageIndex(image) * STREAM_PART_LEVELS + level];
  }
  bool required(const char* image, int32_t level) const {
    return DB_StreamBitTest(tables_->required, DB_ImagePartSlot(imageIndex(image), level));
  }
  bool locked(const char* image, int32_t level) const {
    return DB_StreamBitTest(tables_->locked, DB_ImagePartSlot(imageIndex(image), level));
  }
  bool complete(const char* material, int32_t level) const {
    return DB_StreamBitTest(tables_->levelComplete[level], materialIndex(material));
  }
  // The image numbers of a material's run at the level.
  std::vector<uint32_t> run(const char* material, int32_t level) const {
    const MaterialStreamInfo& info = tables_->materials[materialIndex(material)];
    return std::vector<uint32_t>(info.images + info.levelRunStart[level],
                                 info.images + info.levelRunStart[level] + info.levelRunLength[level]);
  }

  DBStreamTables* tables_ = nullptr;
  std::vector<XStreamRecord> records_;
  std::map<std::string, std::vector<uint8_t>> bytes_;
  std::map<std::string, XZoneFile> files_;
};

TEST_F(ImageStream, ImagesRegisterTheirPartsFromTheStreamRecords) {
  FFZone z("images");
  z.setAlias(true);  // assets listed once, referenced by their slots
  streamed(z, "img/a", 1, {{0, 1000, 3000, 64}, {2, 0, 4096, 128}, NONE, NONE}, IMAGE_FLAG_LOW_PRIORITY);
  // Not streamed: consumes no records, so the next image gets its own.
  z.addAsset(ASSET_TYPE_IMAGE, z.makeImage("img/plain", {9}));
  streamed(z, "img/b", 2, {{1, 500, 0, 32}, {1, 8192, 9000, 64}, {1, 9000, 12000, 96}, NONE});
  const uint16_t zone = loadZone(z, "images");
  ASSERT_NE(zone, 0);

  // Part 0 lies in the fast file being read, part 1 in imagefile2.pak.
  EXPECT_EQ(loc("img/a", 0).file, &files_["images"]);
  EXPECT_EQ(loc("img/a", 0).start, 1000u);
  EXPECT_EQ(loc("img/a", 0).end, 3000u);
  const XZoneFile* pack2 = DB_GetImagePackFile(2);
  EXPECT_EQ(loc("img/a", 1).file, pack2);
  EXPECT_GE(pack2->fd, 0);
  EXPECT_STREQ(pack2->name, "imagefile2");
  // File 95: no such part; its descriptor goes, so the image has two parts.
  EXPECT_EQ(loc("img/a", 2).file, nullptr);
  EXPECT_EQ(loc("img/a", 2).end, 0u);
  const GfxImage* a = FFTest_Find<GfxImage>(ASSET_TYPE_IMAGE, "img/a");
  EXPECT_EQ(a->streamParts[2].width, 0);
  EXPECT_EQ(DB_GetImagePartCount(a), 2);
  EXPECT_FLOAT_EQ(tables_->diagonal[imageIndex("img/a")], std::sqrt(64.0f * 64.0f + 32.0f * 32.0f));
  EXPECT_TRUE(DB_StreamBitTest(tables_->lowPriority, imageIndex("img/a")));

  // The plain image took none of img/b's records.
  for (int32_t level = 0; level < STREAM_PART_LEVELS; ++level) EXPECT_EQ(loc("img/plain", level).end, 0u);
  // An end of 0 gives the part no file; the others lie in imagefile1.pak,
  // opened once for both.
  EXPECT_EQ(loc("img/b", 0).file, nullptr);
  EXPECT_EQ(loc("img/b", 0).start, 500u);
  EXPECT_EQ(loc("img/b", 1).file, DB_GetImagePackFile(1));
  EXPECT_EQ(loc("img/b", 2).file, DB_GetImagePackFile(1));
  EXPECT_EQ(loc("img/b", 2).start, 9000u);
  EXPECT_FALSE(DB_StreamBitTest(tables_->lowPriority, imageIndex("img/b")));
  EXPECT_EQ(DB_GetImagePartCount(FFTest_Find<GfxImage>(ASSET_TYPE_IMAGE, "img/b")), 3);

  // Unloading empties the locations and the resident bits.
  const uint32_t b = imageIndex("img/b");
  DB_StreamBitSet(tables_->resident, DB_ImagePartSlot(b, 1));
  unloadAll();
  for (int32_t level = 0; level < STREAM_PART_LEVELS; ++level) {
    EXPECT_EQ(tables_->locations[b * STREAM_PART_LEVELS + level].file, nullptr);
    EXPECT_FALSE(DB_StreamBitTest(tables_->resident, DB_ImagePartSlot(b, level)));
  }
}

TEST_F(ImageStream, AnImagePackThatDoesNotOpenIsAFatalReadOfTheFastFile) {
  FFZone z("nopack");
  z.setAlias(true);  // assets listed once, referenced by their slots
  streamed(z, "img/a", 1, {{7, 0, 4096, 64}});
  FFWriteOptions o = options(FFCompression::STORED);
  o.streamRecords = records_;
  const FFLoad r = load(z.write(o), "nopack");
  EXPECT_TRUE(r.fatal);
  EXPECT_EQ(r.error, "Disc read error 'nopack'");
}

// Materials list their images (water grids left out) in block 5; models
// their distinct materials with the density of one of their surfaces.
TEST_F(ImageStream, MaterialsAndModelsListWhatTheyUseInBlockFive) {
  FFZone z("lists");
  z.setAlias(true);  // assets listed once, referenced by their slots
  GfxImage* a = withFiles(z, "img/a");
  GfxImage* plain = z.makeImage("img/plain", {9});
  z.addAsset(ASSET_TYPE_IMAGE, plain);
  Material* m = z.makeMaterial("mtl/a", nullptr, {a, plain, a});
  m->textures[1].semantic = TEXTURE_SEMANTIC_WATER;
  m->textures[1].waterGrid = nullptr;
  z.addAsset(ASSET_TYPE_MATERIAL, m);
  Material* other = z.makeMaterial("mtl/b", nullptr, {plain});
  z.addAsset(ASSET_TYPE_MATERIAL, other);
  XModelSurfs* surfs = z.makeModelSurfs("mdl/surfs", 3);
  XModel* model = z.makeModel("mdl/a", {"tag_origin"}, surfs, {other, m, other});
  model->surfaceValues = z.make<uint16_t>(3);
  model->surfaceValues[0] = 70;
  model->surfaceValues[1] = 80;
  model->surfaceValues[2] = 70;
  model->lodInfo[0].dist = 2000.0f;
  const float radius = 48.0f;
  std::memcpy(reinterpret_cast<uint8_t*>(model) + XMODEL_RADIUS_AT, &radius, sizeof(radius));
  z.addAsset(ASSET_TYPE_XMODEL, model);
  XModel* composite = z.makeModel("mdl/composite", {}, nullptr, {other});
  composite->flags = XMODEL_FLAG_COMPOSITE;
  composite->numParts = 1;
  composite->parts = z.make<XModel*>();
  composite->parts[0] = model;
  z.addAsset(ASSET_TYPE_XMODEL, composite);
  const uint16_t zone = loadZone(z, "lists");
  ASSERT_NE(zone, 0);

  const XBlock& block5 = DB_GetZoneFileBlocks(zone)[XFILE_BLOCK_STREAM_RUNTIME];
  // Two 16-bit numbers per texture of each material, a pair per surface of
  // the plain model; none for the composite.
  EXPECT_EQ(block5.size, 4u * 3 + 4u * 1 + 4u * 3);
  const MaterialStreamInfo& info = tables_->materials[materialIndex("mtl/a")];
  ASSERT_EQ(info.imageCount, 2);
  EXPECT_TRUE(FFTest_Within(info.images, block5, 8));
  EXPECT_EQ(info.images[0], imageIndex("img/a"));
  EXPECT_EQ(info.images[1], imageIndex("img/a"));

  const uint32_t mi = DB_GetXModelIndex(FFTest_Find<XModel>(ASSET_TYPE_XMODEL, "mdl/a"));
  const ModelStreamInfo& mdl = tables_->models[mi];
  ASSERT_EQ(mdl.materialCount, 2u);
  EXPECT_TRUE(FFTest_Within(mdl.materials, block5, 8));
  const uint32_t ma = materialIndex("mtl/a"), mb = materialIndex("mtl/b");
  EXPECT_EQ(mdl.materials[0].material, std::min(ma, mb));
  EXPECT_EQ(mdl.materials[1].material, std::max(ma, mb));
  EXPECT_EQ(mdl.materials[ma < mb ? 0 : 1].texelDensity, 80);
  EXPECT_EQ(mdl.materials[ma < mb ? 1 : 0].texelDensity, 70);
  EXPECT_FLOAT_EQ(mdl.invLastLodDistance, 1.0f / 2000.0f);
  EXPECT_FLOAT_EQ(tables_->modelState[mi].radius, 48.0f);
  EXPECT_TRUE(DB_StreamBitTest(tables_->hasStreamInfo, mi));
  EXPECT_EQ(tables_->modelState[mi].viewDistance, STREAM_DISTANCE_FAR);

  const uint32_t ci = DB_GetXModelIndex(FFTest_Find<XModel>(ASSET_TYPE_XMODEL, "mdl/composite"));
  EXPECT_EQ(tables_->models[ci].materialCount, 0u);
  EXPECT_FALSE(DB_StreamBitTest(tables_->hasStreamInfo, ci));
  // A new material's streaming values start at rest.
  EXPECT_EQ(tables_->materialState[ma].texelValue, 508.0f);
  EXPECT_EQ(tables_->materialState[ma].distance, 16.0f);

  unloadAll();
  EXPECT_EQ(tables_->materials[ma].imageCount, 0);
  EXPECT_EQ(tables_->models[mi].materialCount, 0u);
  EXPECT_FALSE(DB_StreamBitTest(tables_->hasStreamInfo, mi));
}

// A zone whose file gives block 5 less room than its lists need is
// refused like any other block overrun, and leaves no asset behind.
TEST_F(ImageStream, ListsThatDoNotFitBlockFiveAreAFatalRead) {
  FFZone z("small5");
  z.setAlias(true);  // assets listed once, referenced by their slots
  GfxImage* a = z.makeImage("img/a", {1});
  z.addAsset(ASSET_TYPE_MATERIAL, z.makeMaterial("mtl/a", nullptr, {a, a, a}));
  FFWriteOptions o = options(FFCompression::STORED);
  z.write(o);
  std::vector<uint8_t> content = z.writer().content();
  const uint64_t needed = z.writer().blockSizes()[XFILE_BLOCK_STREAM_RUNTIME];
  ASSERT_EQ(needed, 12u);
  const uint64_t tooSmall = needed - 4;
  std::memcpy(content.data() + 16 + 8 * XFILE_BLOCK_STREAM_RUNTIME, &tooSmall, sizeof(tooSmall));
  const uint32_t freeEntries = DB_GetFreeEntryCount();
  const uint32_t freeMaterials = DB_GetAssetPoolFreeCount(ASSET_TYPE_MATERIAL);
  const FFLoad r = load(FF_PackFastFile(content, "small5", o), "small5");
  EXPECT_TRUE(r.fatal);
  EXPECT_EQ(r.error, "Disc read error 'small5'");
  // The material's list failed before the material was linked: the unload
  // of what the zone did load leaves the pools as they were.
  EXPECT_EQ(DB_GetFreeEntryCount(), freeEntries);
  EXPECT_EQ(DB_GetAssetPoolFreeCount(ASSET_TYPE_MATERIAL), freeMaterials);
}

// The requirement run over one material of five images of kind 2, whose
// levels are required only where a part has no bytes of its own, and one
// image that does not stream.
TEST_F(ImageStream, RequirementRunsGiveEachLevelOneStretchOfStreamableImages) {
  R_StandInSetStreamReduction(1);  // the renderer drops each image's top part
  FFZone z("runs");
  z.setAlias(true);  // assets listed once, referenced by their slots
  GfxImage* full = withFiles(z, "img/full");
  GfxImage* upperMissing = streamed(z, "img/upper", 2, {{1, 0, 10, 64}, {1, 10, 20, 64}, {1, 20, 0, 64}, NONE});
  GfxImage* plain = z.makeImage("img/plain", {9});
  z.addAsset(ASSET_TYPE_IMAGE, plain);
  GfxImage* twoParts = streamed(z, "img/two", 2, {{1, 0, 10, 64}, {1, 10, 20, 64}, NONE, NONE});
  GfxImage* middleMissing = streamed(z, "img/middle", 2, {{1, 0, 10, 64}, {1, 10, 0, 64}, {1, 20, 30, 64}, {1, 30, 40, 64}});
  z.addAsset(ASSET_TYPE_MATERIAL, z.makeMaterial("mtl/runs", nullptr, {full, upperMissing, plain, twoParts, middleMissing}));
  ASSERT_NE(loadZone(z, "runs"), 0);
  DB_StreamRebuild(false);

  // Required: a kind-0 image's every level (and its first part is
  // resident); elsewhere only levels whose part has no file.
  const uint32_t plainIndex = imageIndex("img/plain");
  for (int32_t level = 0; level < STREAM_PART_LEVELS; ++level) EXPECT_TRUE(required("img/plain", level)) << level;
  EXPECT_TRUE(DB_StreamBitTest(tables_->resident, DB_ImagePartSlot(plainIndex, 0)));
  EXPECT_FALSE(required("img/full", 0) || required("img/full", 1) || required("img/full", 2) || required("img/full", 3));
  EXPECT_TRUE(required("img/upper", 2) && required("img/upper", 3));
  EXPECT_FALSE(required("img/upper", 0) || required("img/upper", 1));
  EXPECT_TRUE(required("img/two", 2) && required("img/two", 3));
  EXPECT_TRUE(required("img/middle", 1));
  EXPECT_FALSE(required("img/middle", 0) || required("img/middle", 2));
  // Locked: from max(1, parts - reduction) to the last part.
  EXPECT_TRUE(locked("img/full", 3));
  EXPECT_FALSE(locked("img/full", 2));
  EXPECT_TRUE(locked("img/two", 1));  // two parts: max(1, 2 - 1) = 1
  EXPECT_FALSE(locked("img/two", 0));
  // Three parts (the fourth does not exist): only the third is locked.
  EXPECT_TRUE(locked("img/upper", 2));
  EXPECT_FALSE(locked("img/upper", 1));
  EXPECT_FALSE(locked("img/plain", 0) || locked("img/plain", 1));  // no parts: nothing to lock

  const uint32_t fullI = imageIndex("img/full"), upperI = imageIndex("img/upper"), twoI = imageIndex("img/two"),
                 middleI = imageIndex("img/middle");
  // Levels 0 and 1 share the first half: level 1 required first, then
  // neither, then level 0 only, then both; level 0's run is at the front,
  // level 1's after the images that need their level 1.
  auto sorted = [](std::vector<uint32_t> v) {
    std::sort(v.begin(), v.end());
    return v;
  };
  std::vector<uint32_t> level0 = {middleI};
  for (uint32_t i : sorted({fullI, upperI, twoI})) level0.push_back(i);
  EXPECT_EQ(run("mtl/runs", 0), level0);
  EXPECT_EQ(run("mtl/runs", 1), sorted({fullI, upperI, twoI}));
  EXPECT_EQ(run("mtl/runs", 2), sorted({fullI, middleI}));
  EXPECT_EQ(run("mtl/runs", 3), sorted({fullI, middleI}));
  EXPECT_TRUE(DB_StreamBitTest(tables_->streamable, materialIndex("mtl/runs")));
  for (int32_t level = 0; level < STREAM_PART_LEVELS; ++level) EXPECT_FALSE(complete("mtl/runs", level));
  const float smallest = std::sqrt(64.0f * 64.0f + 32.0f * 32.0f);
  EXPECT_FLOAT_EQ(tables_->materials[materialIndex("mtl/runs")].invSmallestDiagonal, 1.0f / smallest);

  // Pending until every image's first part is resident.
  const Material* m = FFTest_Find<Material>(ASSET_TYPE_MATERIAL, "mtl/runs");
  EXPECT_TRUE(DB_IsMaterialStreamPending(m));
  EXPECT_TRUE(DB_MaterialHasStreamedImages(m));
  for (uint32_t image : {fullI, upperI, twoI})
    DB_StreamBitSet(tables_->resident, DB_ImagePartSlot(image, 0));
  DB_UpdateMaterialStreamReadiness();
  EXPECT_TRUE(DB_IsMaterialStreamPending(m));
  DB_StreamBitSet(tables_->resident, DB_ImagePartSlot(middleI, 0));
  DB_UpdateMaterialStreamReadiness();
  EXPECT_FALSE(DB_IsMaterialStreamPending(m));
}

// Materials models show are needed at level 0: the parts of their images at
// level 0 become required (and locked where the image locks that level),
// and the materials are complete there.
TEST_F(ImageStream, MaterialsOfLoadedModelsAreRequiredAtLevelZero) {
  FFZone z("models");
  z.setAlias(true);  // assets listed once, referenced by their slots
  GfxImage* a = withFiles(z, "img/a");
  GfxImage* b = withFiles(z, "img/b");
  Material* shown = z.makeMaterial("mtl/shown", nullptr, {a});
  Material* loose = z.makeMaterial("mtl/loose", nullptr, {b});
  z.addAsset(ASSET_TYPE_MATERIAL, loose);
  XModel* part = z.makeModel("mdl/part", {"tag_origin"}, z.makeModelSurfs("mdl/part_surfs", 1), {shown});
  XModel* composite = z.makeModel("mdl/composite", {}, nullptr, {});
  composite->flags = XMODEL_FLAG_COMPOSITE;
  composite->numParts = 1;
  composite->parts = z.make<XModel*>();
  composite->parts[0] = part;
  z.addAsset(ASSET_TYPE_XMODEL, composite);
  ASSERT_NE(loadZone(z, "models"), 0);
  DB_StreamRebuild(false);

  EXPECT_TRUE(required("img/a", 0));
  EXPECT_FALSE(required("img/a", 1));
  EXPECT_FALSE(required("img/b", 0));
  EXPECT_TRUE(complete("mtl/shown", 0));
  EXPECT_FALSE(complete("mtl/shown", 1));
  EXPECT_FALSE(complete("mtl/loose", 0));
  // Complete at level 0: nothing there to wait for.
  EXPECT_FALSE(DB_IsMaterialStreamPending(FFTest_Find<Material>(ASSET_TYPE_MATERIAL, "mtl/shown")));
  EXPECT_TRUE(DB_IsMaterialStreamPending(FFTest_Find<Material>(ASSET_TYPE_MATERIAL, "mtl/loose")));
}

// A level's world, effect map, effects and tracers need their materials
// too: the world's surface materials and the glass materials at level 0,
// the world's two extra materials, what effects show and the tracers' at
// every level. A zone change also puts the glass distances and the world's
// static models' view distances back at rest.
TEST_F(ImageStream, TheLevelsWorldGlassEffectsAndTracersRequireTheirMaterials) {
  FFZone z("world_level");
  z.setAlias(true);
  auto material = [&](const std::string& name) { return z.makeMaterial(name, nullptr, {withFiles(z, "img/" + name)}); };

  GfxMap* world = z.make<GfxMap>();
  world->name = z.keep("maps/world_level.d3dbsp");
  world->draw.vertexCount = 1;
  world->draw.vertexBuffer0.data = z.make<uint8_t>(44);
  world->occlusionBytes = 8;
  world->occlusionData = z.make<uint8_t>(8);
  world->materialEntryCount = 1;
  world->materialEntries = z.make<GfxMapMaterialEntry>();
  world->materialEntries[0].material = material("w_entry");
  world->surfaceCount = 1;
  world->models.surfaces = z.make<GfxMapSurface>();
  world->models.surfaces[0].material = material("w_surface");
  world->models.surfaceBounds = z.make<uint8_t>(32);
  world->materialPair.first = material("w_extra_a");
  world->materialPair.second = material("w_extra_b");
  XModel* statik = z.makeModel("mdl/static", {"tag_origin"}, nullptr, {});
  world->models.instanceCount = 1;
  world->models.instances = z.make<GfxMapModelInstance>();
  world->models.instances[0].model = statik;
  world->models.vertexData = z.make<GfxMapVertexData>();
  world->models.instanceValues = z.make<uint32_t>(2);
  world->models.instanceNines = z.make<uint32_t>(9);
  z.addAsset(ASSET_TYPE_GFX_MAP, world);

  FxMap* glass = z.make<FxMap>();
  glass->name = z.keep("maps/world_level.d3dbsp");
  glass->data.entryCount = 1;
  glass->data.entries = z.make<FxMapEntry>();
  glass->data.entries[0].material = material("g_intact");
  glass->data.entries[0].materialBroken = material("g_broken");
  z.addAsset(ASSET_TYPE_FX_MAP, glass);

  FxEffectDef* effect = z.make<FxEffectDef>();
  effect->name = z.keep("fx/level");
  effect->elemDefCountLooping = 2;
  effect->elemDefCountOneShot = 1;
  effect->elemDefCountEmission = 1;
  effect->elemDefs = z.make<FxElemDef>(4);
  for (int i = 0; i < 4; ++i) {
    effect->elemDefs[i].velSamples = z.make<FxFirstSample>();
    effect->elemDefs[i].visSamples = z.make<FxSecondSample>();
    effect->elemDefs[i].extraByte = z.make<uint8_t>();
  }
  FxElemDef& sprite = effect->elemDefs[0];  // type 0: one material in place
  sprite.visualCount = 1;
  sprite.visual.material = material("fx_sprite");
  FxElemDef& sim = effect->elemDefs[1];  // type 7: a simulation's material
  sim.elemType = 7;
  sim.visualCount = 1;
  sim.visual.particleSim = z.make<ParticleSimAnimation>();
  sim.visual.particleSim->name = z.keep("psa/level");
  sim.visual.particleSim->material = material("fx_sim");
  FxElemDef& pair = effect->elemDefs[2];  // type 9: two materials in an array
  pair.elemType = 9;
  pair.visualCount = 2;
  pair.visualArray = z.make<FxVisual>(2);
  pair.visualArray[0].material = material("fx_pair_a");
  pair.visualArray[1].material = material("fx_pair_b");
  FxElemDef& mark = effect->elemDefs[3];  // type 15: pairs of marks
  mark.elemType = 15;
  mark.visualCount = 1;
  mark.markVisuals = z.make<FxMarkVisual>();
  mark.markVisuals[0].material = material("fx_mark_a");
  mark.markVisuals[0].secondMaterial = material("fx_mark_b");
  z.addAsset(ASSET_TYPE_FX, effect);

  TracerDef* tracer = z.make<TracerDef>();
  tracer->name = z.keep("tracer_level");
  tracer->material = material("t_tracer");
  z.addAsset(ASSET_TYPE_TRACER, tracer);
  z.addAsset(ASSET_TYPE_MATERIAL, material("loose"));

  ASSERT_NE(loadZone(z, "world_level"), 0);
  // What the last frames left behind.
  DB_StreamReportGlassDistance(0, 12.0f);
  ModelStreamState& statikState = tables_->modelState[DB_GetXModelIndex(FFTest_Find<XModel>(ASSET_TYPE_XMODEL, "mdl/static"))];
  statikState.viewDistance = 5.0f;
  // The rebuild the database thread runs when a set of zone loads ends.
  DB_StreamRebuild(false);

  struct Case {
    const char* material;
    bool levels[STREAM_PART_LEVELS];
  } cases[] = {
      {"w_entry", {true, false, false, false}},   {"w_surface", {true, false, false, false}},
      {"g_intact", {true, false, false, false}},  {"g_broken", {true, false, false, false}},
      {"w_extra_a", {true, true, true, true}},    {"w_extra_b", {true, true, true, true}},
      {"fx_sprite", {true, true, true, true}},    {"fx_sim", {true, true, true, true}},
      {"fx_pair_a", {true, true, true, true}},    {"fx_pair_b", {true, true, true, true}},
      {"fx_mark_a", {true, true, true, true}},    {"fx_mark_b", {true, true, true, true}},
      {"t_tracer", {true, true, true, true}},     {"loose", {false, false, false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.material);
    const std::string image = std::string("img/") + c.material;
    for (int32_t level = 0; level < STREAM_PART_LEVELS; ++level) {
      EXPECT_EQ(required(image.c_str(), level), c.levels[level]) << "level " << level;
      EXPECT_EQ(complete(c.material, level), c.levels[level]) << "level " << level;
    }
  }
  EXPECT_EQ(DB_StreamGetGlassDistance(0), STREAM_DISTANCE_FAR);
  EXPECT_EQ(statikState.viewDistance, STREAM_DISTANCE_FAR);
}

// A flagged material streams its images of a semantic other than 0 as kind
// 2 does, unless its name begins with "headicon"; a material all of whose
// parts are required at a level is complete there.
TEST_F(ImageStream, FlaggedMaterialsAndHeadIcons) {
  FFZone z("flagged");
  z.setAlias(true);  // assets listed once, referenced by their slots
  auto kind1 = [&](const char* name) {
    return streamed(z, name, 1, {{1, 0, 10, 64}, {1, 10, 20, 64}, {1, 20, 30, 64}, {1, 30, 40, 64}}, 0, 5);
  };
  Material* flagged = z.makeMaterial("mtl/flagged", nullptr, {kind1("img/f")});
  flagged->flags = MATERIAL_FLAG_STREAM_WITHOUT_FILE;
  z.addAsset(ASSET_TYPE_MATERIAL, flagged);
  Material* icon = z.makeMaterial("headicon_rank", nullptr, {kind1("img/h")});
  icon->flags = MATERIAL_FLAG_STREAM_WITHOUT_FILE;
  z.addAsset(ASSET_TYPE_MATERIAL, icon);
  z.addAsset(ASSET_TYPE_MATERIAL, z.makeMaterial("mtl/plain", nullptr, {kind1("img/p")}));
  GfxImage* upper = streamed(z, "img/u", 2, {{1, 0, 10, 64}, {1, 10, 20, 64}, {1, 20, 0, 64}, {1, 30, 0, 64}});
  z.addAsset(ASSET_TYPE_MATERIAL, z.makeMaterial("mtl/upper", nullptr, {upper}));
  ASSERT_NE(loadZone(z, "flagged"), 0);
  DB_StreamRebuild(false);

  EXPECT_FALSE(required("img/f", 0) || required("img/f", 3));
  EXPECT_TRUE(DB_StreamBitTest(tables_->streamable, materialIndex("mtl/flagged")));
  for (const char* name : {"img/h", "img/p"})
    for (int32_t level = 0; level < STREAM_PART_LEVELS; ++level) EXPECT_TRUE(required(name, level)) << name;
  for (const char* name : {"headicon_rank", "mtl/plain"}) {
    EXPECT_FALSE(DB_StreamBitTest(tables_->streamable, materialIndex(name))) << name;
    EXPECT_FALSE(DB_MaterialHasStreamedImages(FFTest_Find<Material>(ASSET_TYPE_MATERIAL, name))) << name;
  }
  EXPECT_TRUE(complete("mtl/upper", 2));
  EXPECT_TRUE(complete("mtl/upper", 3));
  EXPECT_FALSE(complete("mtl/upper", 0));
  EXPECT_EQ(run("mtl/upper", 2).size(), 0u);
  EXPECT_TRUE(DB_MaterialHasStreamedImages(FFTest_Find<Material>(ASSET_TYPE_MATERIAL, "mtl/upper")));
}

// A later zone brings the same streamed image: when it goes again and the
// older copy with identical parts comes back, the live image keeps what it
// has streamed in; an older copy with other parts starts it over.
TEST_F(ImageStream, RestoringAnIdenticalStreamedImageKeepsTheResidentData) {
  const std::vector<Part> parts = {{1, 0, 100, 64}, {1, 100, 200, 128}, NONE, NONE};
  DB_SetLoadMode(DB_ZONE_LOAD_SYNC);  // each zone overrides at once
  FFZone first("first");
  streamed(first, "img/a", 1, parts);
  ASSERT_NE(loadZone(first, "first", DB_ZONE_LEVEL), 0);
  const uint32_t live = imageIndex("img/a");
  const GfxImage* image = FFTest_Find<GfxImage>(ASSET_TYPE_IMAGE, "img/a");
  const char* firstName = FFTest_Get(image->name);

  auto overrideAndGo = [&](const char* zone, const std::vector<Part>& with) {
    FFZone z(zone);
    streamed(z, "img/a", 1, with);
    ASSERT_NE(loadZone(z, zone, DB_ZONE_FLAG_8), 0);
    ASSERT_EQ(imageIndex("img/a"), live);  // the header stays where it is
    DB_StreamBitSet(tables_->resident, DB_ImagePartSlot(live, 1));
    DB_UnloadZoneFile(loaded_.back());
    loaded_.pop_back();
  };
  overrideAndGo("same", parts);
  EXPECT_TRUE(DB_StreamBitTest(tables_->resident, DB_ImagePartSlot(live, 1)));
  EXPECT_EQ(FFTest_Get(image->name), firstName);
  EXPECT_EQ(tables_->locations[live * STREAM_PART_LEVELS + 1].start, 100u);

  overrideAndGo("other", {{1, 0, 100, 64}, {1, 100, 300, 128}, NONE, NONE});
  EXPECT_FALSE(DB_StreamBitTest(tables_->resident, DB_ImagePartSlot(live, 1)));
  EXPECT_EQ(tables_->locations[live * STREAM_PART_LEVELS + 1].end, 200u);  // the first zone's parts again
  DB_SetLoadMode(DB_ZONE_LOAD_ASYNC);
}

}  // namespace
