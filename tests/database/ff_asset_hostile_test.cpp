// Hostile zones of the material, image, model, animation and physics
// records: chains nested too deeply, reference cycles, counts past the
// data, unions that choose the wrong member, shared pointers and alias
// slots that name the wrong kind of data, and random flips. Each ends in
// the engine's error (or, for a flip the format does not notice, a zone
// whose assets can be walked) and nothing reads outside its memory (the
// sanitizer build runs these too).
#include <cstring>
#include <functional>
#include <random>

#include "ff_asset_env.h"

namespace {

const char* const DISC_ERROR = "Disc read error 'hostile'";

// Content offset of a byte pattern the builder planted (the first one).
uint64_t findMarker(const std::vector<uint8_t>& content, const std::vector<uint8_t>& marker) {
  auto it = std::search(content.begin(), content.end(), marker.begin(), marker.end());
  EXPECT_NE(it, content.end());
  return static_cast<uint64_t>(it - content.begin());
}

template <typename T>
void patch(std::vector<uint8_t>& content, uint64_t at, T value) {
  ASSERT_LE(at + sizeof(T), content.size());
  std::memcpy(&content[at], &value, sizeof(T));
}

template <typename T>
T readAt(const std::vector<uint8_t>& content, uint64_t at) {
  T v;
  std::memcpy(&v, &content[at], sizeof(T));
  return v;
}

// A laser linked to count - 1 more lasers, each inline in the one before.
Laser* laserChain(FFZone& z, int count, const std::string& prefix) {
  Laser* next = nullptr;
  for (int i = count - 1; i >= 0; --i) {
    Laser* l = z.make<Laser>();
    l->name = z.keep(prefix + std::to_string(i));
    l->linkedLaser = next;
    next = l;
  }
  return next;
}

// A model whose part list names a model whose part list names ..., count
// models in all.
XModel* modelChain(FFZone& z, int count) {
  XModel* inner = nullptr;
  for (int i = count - 1; i >= 0; --i) {
    XModel* m = z.makeModel("mdl_" + std::to_string(i), {}, nullptr, {});
    if (inner) {
      m->flags = XMODEL_FLAG_COMPOSITE;
      m->numParts = 1;
      m->parts = z.make<XModel*>();
      m->parts[0] = inner;
    }
    inner = m;
  }
  return inner;
}

// Every record family of the suite in one zone, for random flips.
std::vector<uint8_t> everyFamily(FFCompression c) {
  FFZone z("hostile");
  GfxImage* image = z.makeImage("img", std::vector<uint8_t>(300, 0x33));
  Technique* t = z.makeTechnique("t", 1);
  t->passes[0].vertexShader = z.makeShader<VertexShader>("vs", std::vector<uint8_t>(40, 1));
  t->passes[0].pixelShader = z.makeShader<PixelShader>("ps", std::vector<uint8_t>(40, 2));
  t->passes[0].vertexDecl = z.makeVertexDecl("decl", 1);
  t->passes[0].argCountA = 2;
  t->passes[0].args = z.make<PassArgument>(2);
  t->passes[0].args[0].kind = 4;
  t->passes[0].args[0].literal = z.make<float>(4);
  TechSet* set = z.makeTechSet("ts");
  set->techniques[3] = t;
  Material* m = z.makeMaterial("mc", set, {image, nullptr});
  WaterGrid* grid = z.make<WaterGrid>();
  grid->width = grid->height = 4;
  grid->heights = z.make<float>(16);
  grid->image = image;
  m->textures[1].semantic = 11;
  m->textures[1].waterGrid = grid;
  z.addAsset(ASSET_TYPE_MATERIAL, m);
  XModelSurfs* surfs = z.makeModelSurfs("surfs", 2);
  z.fillSurface(&surfs->surfs[0], 30, 20);
  z.fillSurface(&surfs->surfs[1], 10, 5);
  surfs->surfs[1].blendShapeCount = 1;
  surfs->surfs[1].blendShapes = z.make<XSurfaceBlendShape>();
  surfs->surfs[1].blendShapes->vertCount = 3;
  surfs->surfs[1].blendShapes->verts = z.make<uint8_t>(96);
  XModel* model = z.makeModel("mdl", {"root", "a", "b"}, surfs, {m, m});
  model->numParts = 1;
  model->parts = z.make<XModel*>();
  model->parts[0] = z.makeModel("part", {"root"}, nullptr, {});
  z.addAsset(ASSET_TYPE_XMODEL, model);
  Laser* laser = laserChain(z, 3, "laser_");
  laser->material = m;
  z.addAsset(ASSET_TYPE_LASER, laser);
  XAnim* anim = z.make<XAnim>();
  anim->name = z.keep("anim");
  anim->numframes = 300;
  anim->indexCount = 10;
  anim->indices16 = z.make<uint16_t>(10);
  anim->deltaPart = z.make<XAnimDeltaPart>();
  anim->deltaPart->trans = z.makeDeltaTrans(4, true, false, true);
  anim->deltaPart->quat = z.makeDeltaQuat<XAnimDeltaQuat>(2, true, 8, true);
  z.addAsset(ASSET_TYPE_XANIM, anim);
  PhysCollmap* collmap = z.make<PhysCollmap>();
  collmap->name = z.keep("collmap");
  collmap->geomCount = 2;
  collmap->geoms = z.make<qvPolytopeData*>(2);
  collmap->geoms[1] = z.make<qvPolytopeData>();
  collmap->geoms[1]->vertexCount = 4;
  collmap->geoms[1]->vertices = z.make<qvVec>(4);
  z.addAsset(ASSET_TYPE_PHYS_COLLMAP, collmap);
  z.addRawFile("maps/last.cfg", "last\n");
  FFWriteOptions o;
  o.compression = c;
  o.blockSize = 4096;
  return z.write(o);
}

class FFAssetHostile : public FFTest {
 protected:
  // Loads the zone and expects the disc read error.
  void expectRefused(const std::vector<uint8_t>& file, const char* what) {
    const FFLoad r = load(file, "hostile");
    EXPECT_TRUE(r.failed && r.fatal) << what;
    EXPECT_EQ(r.error, DISC_ERROR) << what;
    EXPECT_FALSE(DB_IsExclusiveHeld()) << what;
    EXPECT_EQ(DB_GetZoneCount(), 0) << what;
    unloadAll();
  }
  void expectLoads(const std::vector<uint8_t>& file, const char* what) {
    const FFLoad r = load(file, "hostile");
    EXPECT_FALSE(r.failed) << what << ": " << r.error;
    unloadAll();
  }
  static std::vector<uint8_t> pack(const std::vector<uint8_t>& content) {
    return FF_PackFastFile(content, "hostile", options(FFCompression::STORED));
  }
};

// Lasers linked to lasers and models made of models nest as deep as the
// nesting limit, and no deeper.
TEST_F(FFAssetHostile, ChainsDeeperThanTheNestingLimitAreRefused) {
  for (int depth : {DB_MAX_RECORD_NESTING, DB_MAX_RECORD_NESTING + 1}) {
    SCOPED_TRACE(depth);
    FFZone lasers("hostile");
    lasers.addAsset(ASSET_TYPE_LASER, laserChain(lasers, depth, "laser_"));
    FFZone models("hostile");
    models.addAsset(ASSET_TYPE_XMODEL, modelChain(models, depth));
    if (depth <= DB_MAX_RECORD_NESTING) {
      expectLoads(lasers.write(options(FFCompression::STORED)), "lasers");
      expectLoads(models.write(options(FFCompression::STORED)), "models");
    } else {
      expectRefused(lasers.write(options(FFCompression::STORED)), "lasers");
      expectRefused(models.write(options(FFCompression::STORED)), "models");
    }
  }
}

// A record that names itself through its own alias slot names a slot not
// filled yet: refused, not followed for ever.
TEST_F(FFAssetHostile, AReferenceToItselfIsRefused) {
  struct Case {
    const char* what;
    XAssetType type;
    std::function<const void*(FFZone&)> make;  // the asset, listed first with a slot
    std::function<void(FFZone&, const void*)> second;  // an asset naming the first
    // Where a record names the other, from its header: a laser's link, or
    // the one element of a model's part list, which follows the header and
    // the one-letter name.
    uint64_t member;
  };
  const Case cases[] = {
      {"laser", ASSET_TYPE_LASER, [](FFZone& z) -> const void* { return laserChain(z, 1, "a"); },
       [](FFZone& z, const void* first) {
         Laser* b = laserChain(z, 1, "b");
         b->linkedLaser = const_cast<Laser*>(static_cast<const Laser*>(first));
         z.addAsset(ASSET_TYPE_LASER, b);
       },
       offsetof(Laser, linkedLaser)},
      {"model", ASSET_TYPE_XMODEL,
       [](FFZone& z) -> const void* {
         XModel* m = z.makeModel("a", {}, nullptr, {});
         m->numParts = 1;
         m->parts = z.make<XModel*>();
         return m;
       },
       [](FFZone& z, const void* first) {
         XModel* b = z.makeModel("b", {}, nullptr, {});
         b->numParts = 1;
         b->parts = z.make<XModel*>();
         b->parts[0] = const_cast<XModel*>(static_cast<const XModel*>(first));
         z.addAsset(ASSET_TYPE_XMODEL, b);
       },
       sizeof(XModel) + 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FFZone z("hostile");
    const void* first = c.make(z);
    z.setAlias(true);
    z.addAsset(c.type, first);
    z.setAlias(false);
    c.second(z, first);
    z.write(options(FFCompression::STORED));
    std::vector<uint8_t> content = z.writer().content();
    expectLoads(pack(content), "as written");
    // The second names the first through the first's slot; the first now
    // names itself the same way.
    const uint64_t firstAt = z.writer().headerOffset(0) + c.member;
    const uint64_t secondAt = z.writer().headerOffset(1) + c.member;
    patch(content, firstAt, readAt<uint64_t>(content, secondAt));
    expectRefused(pack(content), "named itself");
  }
}

// Counts far past the data behind them, negative counts and products that
// overflow are refused.
TEST_F(FFAssetHostile, CountsPastTheDataAreRefused) {
  const std::vector<uint8_t> marker = {'Q', '7', 'M', 'K'};
  struct Case {
    const char* what;
    std::function<void(FFZone&)> build;  // plants the marker 4 bytes into raw bytes before the count
    int64_t offsetFromMarker;
    uint64_t value;
    int width;
  };
  auto plant = [&](uint8_t* at) { std::memcpy(at, marker.data(), marker.size()); };
  const Case cases[] = {
      {"technique passes",
       [&](FFZone& z) {
         Technique* t = z.makeTechnique("t", 1);
         std::memcpy(reinterpret_cast<uint8_t*>(t) + 12, marker.data(), 4);
         TechSet* s = z.makeTechSet("ts");
         s->techniques[0] = t;
         z.addAsset(ASSET_TYPE_TECHSET, s);
       },
       -2, 0xFFFF, 2},
      {"water grid past 32 bits",
       [&](FFZone& z) {
         Material* m = z.makeMaterial("m", nullptr, {nullptr});
         WaterGrid* g = z.make<WaterGrid>();
         plant(g->pad_0x28);
         g->width = g->height = 1;
         g->heights = z.make<float>(1);
         m->textures[0].semantic = 11;
         m->textures[0].waterGrid = g;
         z.addAsset(ASSET_TYPE_MATERIAL, m);
       },
       -8, 0x0001000000010000ull, 8},  // 65536 x 65536
      {"roots beyond the bones",
       [&](FFZone& z) {
         XModel* m = z.makeModel("m", {"a", "b"}, nullptr, {});
         plant(m->pad_0xE);
         z.addAsset(ASSET_TYPE_XMODEL, m);
       },
       -5, 3, 1},
      // The add step would make the surface count 1, past the material
      // slots the model holds.
      {"levels past the material slots",
       [&](FFZone& z) {
         XModelSurfs* s = z.makeModelSurfs("s", 1);
         z.fillSurface(&s->surfs[0], 2, 1);
         XModel* m = z.makeModel("m", {"a"}, s, {z.makeMaterial("mc", nullptr, {})});
         m->lodInfo[0].numsurfs = 0;
         plant(m->pad_0xE);
         z.addAsset(ASSET_TYPE_XMODEL, m);
       },
       -4, 0, 1},
      {"surface vertices",
       [&](FFZone& z) {
         XModelSurfs* s = z.makeModelSurfs("s", 1);
         z.fillSurface(&s->surfs[0], 2, 1);
         plant(s->surfs[0].pad_0xDA);
         z.addAsset(ASSET_TYPE_XMODELSURFS, s);
       },
       -0xD8, 0xFFFF, 2},
      {"negative blend shape vertices",
       [&](FFZone& z) {
         XModelSurfs* s = z.makeModelSurfs("s", 1);
         z.fillSurface(&s->surfs[0], 2, 1);
         s->surfs[0].blendShapeCount = 1;
         s->surfs[0].blendShapes = z.make<XSurfaceBlendShape>();
         s->surfs[0].blendShapes->vertCount = 1;
         s->surfs[0].blendShapes->verts = z.make<uint8_t>(32);
         plant(s->surfs[0].blendShapes->pad_0x4);
         z.addAsset(ASSET_TYPE_XMODELSURFS, s);
       },
       -4, 0x80000000u, 4},
      {"animation indices",
       [&](FFZone& z) {
         XAnim* a = z.make<XAnim>();
         a->name = z.keep("a");
         a->indexCount = 1;
         a->indices8 = z.make<uint8_t>();
         plant(reinterpret_cast<uint8_t*>(&a->frequency));
         z.addAsset(ASSET_TYPE_XANIM, a);
       },
       -8, 0xFFFFFFFFu, 4},
      {"colour table past 32 bits",
       [&](FFZone& z) {
         Clut* c = z.make<Clut>();
         c->name = z.keep("c");
         c->dimension0 = c->dimension1 = c->dimension2 = 1;
         c->table = z.make<uint8_t>(4);
         plant(c->pad_0xC);
         z.addAsset(ASSET_TYPE_CLUT, c);
       },
       -12, 0x0001000000010000ull, 8},  // 65536 x 65536 x 1 x 4
      {"negative polytope vertices",
       [&](FFZone& z) {
         PhysCollmap* c = z.make<PhysCollmap>();
         c->name = z.keep("c");
         c->geomCount = 1;
         c->geoms = z.make<qvPolytopeData*>();
         c->geoms[0] = z.make<qvPolytopeData>();
         c->geoms[0]->vertexCount = 1;
         c->geoms[0]->vertices = z.make<qvVec>();
         std::memcpy(&c->geoms[0]->surfaceArea, marker.data(), 4);
         z.addAsset(ASSET_TYPE_PHYS_COLLMAP, c);
       },
       -0x10, 0xFFFFFFFFu, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FFZone z("hostile");
    c.build(z);
    z.write(options(FFCompression::STORED));
    std::vector<uint8_t> content = z.writer().content();
    expectLoads(pack(content), "as written");
    const uint64_t at = findMarker(content, marker) + static_cast<uint64_t>(c.offsetFromMarker);
    if (c.width == 1) patch(content, at, static_cast<uint8_t>(c.value));
    if (c.width == 2) patch(content, at, static_cast<uint16_t>(c.value));
    if (c.width == 4) patch(content, at, static_cast<uint32_t>(c.value));
    if (c.width == 8) patch(content, at, c.value);
    expectRefused(pack(content), c.what);
  }
}

// A union told to hold the other member reads a stored value that is no
// valid marker for it; a shared pointer naming another kind of data or a
// data slot named as an asset's is refused.
TEST_F(FFAssetHostile, WrongUnionMembersAndMismatchedSharingAreRefused) {
  // An image texture whose semantic says water grid: the alias marker is no
  // marker of a shared array.
  {
    FFZone z("hostile");
    Material* m = z.makeMaterial("m", nullptr, {z.makeImage("img", {1})});
    m->textures[0].pad_0x0[0] = 0x5C;
    m->textures[0].pad_0x0[1] = 0x5D;
    z.addAsset(ASSET_TYPE_MATERIAL, m);
    z.write(options(FFCompression::STORED));
    std::vector<uint8_t> content = z.writer().content();
    patch(content, findMarker(content, {0x5C, 0x5D}) + 7, uint8_t{11});
    expectRefused(pack(content), "image as water grid");
  }
  // A pass argument of raw bytes told to be a literal.
  {
    FFZone z("hostile");
    Technique* t = z.makeTechnique("t", 1);
    t->passes[0].argCountA = 1;
    t->passes[0].args = z.make<PassArgument>();
    for (int k = 0; k < 8; ++k) t->passes[0].args->value[k] = static_cast<uint8_t>(0xA0 + k);
    t->passes[0].args->kind = 1;
    TechSet* s = z.makeTechSet("ts");
    s->techniques[0] = t;
    z.addAsset(ASSET_TYPE_TECHSET, s);
    z.write(options(FFCompression::STORED));
    std::vector<uint8_t> content = z.writer().content();
    patch(content, findMarker(content, {0xA0, 0xA1, 0xA2}) - 8, uint8_t{4});
    expectRefused(pack(content), "raw argument as literal");
  }
  // A second material whose textures name the first's constants (another
  // kind of record) or its raw string-list bytes, and a vertex shader whose
  // bytecode names a technique set's alias slot.
  struct Sharing {
    const char* what;
    size_t from;  // member of the second material patched
    size_t to;    // member of the second material whose offset it takes
  };
  const Sharing sharings[] = {
      {"textures from constants", offsetof(Material, textures), offsetof(Material, constants)},
      {"state bits from textures", offsetof(Material, stateBits), offsetof(Material, textures)},
  };
  for (const Sharing& s : sharings) {
    FFZone z("hostile");
    Material* a = z.makeMaterial("a", nullptr, {z.makeImage("img", {1})});
    a->constantCount = 1;
    a->constants = z.make<MaterialConstant>();
    a->stateBitsCount = 1;
    a->stateBits = z.make<MaterialStateBits>();
    Material* b = z.make<Material>();
    *b = *a;
    b->info.name = z.keep("b");
    z.addAsset(ASSET_TYPE_MATERIAL, a);
    z.addAsset(ASSET_TYPE_MATERIAL, b);
    z.write(options(FFCompression::STORED));
    std::vector<uint8_t> content = z.writer().content();
    expectLoads(pack(content), "as written");
    const uint64_t second = z.writer().headerOffset(1);
    patch(content, second + s.from, readAt<uint64_t>(content, second + s.to));
    expectRefused(pack(content), s.what);
  }
  {
    FFZone z("hostile");
    Material* a = z.makeMaterial("a", z.makeTechSet("ts"), {});
    Material* b = z.makeMaterial("b", a->techniqueSet, {});
    z.addAsset(ASSET_TYPE_MATERIAL, a);
    z.addAsset(ASSET_TYPE_MATERIAL, b);
    z.addAsset(ASSET_TYPE_HULLSHADER, z.makeShader<HullShader>("hs", {1, 2, 3, 4}));
    z.write(options(FFCompression::STORED));
    std::vector<uint8_t> content = z.writer().content();
    expectLoads(pack(content), "as written");
    // b names the technique set's slot; the hull shader's bytecode takes it.
    const uint64_t slot = readAt<uint64_t>(content, z.writer().headerOffset(1) + offsetof(Material, techniqueSet));
    patch(content, z.writer().headerOffset(2) + offsetof(HullShader, bytecode), slot);
    expectRefused(pack(content), "bytecode from an asset slot");
  }
}

// Random flips over every family end in the engine's error or in a zone
// whose assets can all be walked.
TEST_F(FFAssetHostile, RandomFlipsEndInTheEngineErrorOrAUsableZone) {
  std::mt19937 rng(77);
  int failures = 0, loads = 0;
  for (FFCompression c : {FFCompression::STORED, FFCompression::BLOCKS_LZ4}) {
    DB_InitBlockInflate();
    const std::vector<uint8_t> file = everyFamily(c);
    expectLoads(file, "as written");
    loadRandomFlips(file, rng, 0, 150, &failures, &loads);
  }
  EXPECT_GT(failures, 0);
  EXPECT_GT(loads, 0);
}

}  // namespace
