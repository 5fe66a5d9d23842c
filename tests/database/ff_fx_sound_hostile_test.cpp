// Hostile zones of the effect, sound and animation class records: counts
// past the data behind them, unions told to hold another member, sound-name
// cells that are no cells, chains of named effects longer than the walk
// follows, and random flips. Each ends in the engine's error (or, for a
// flip the format does not notice, a zone whose assets can be walked) and
// nothing reads outside its memory (the sanitizer build runs these too).
#include <cstring>
#include <functional>
#include <random>

#include "ff_fx_sound_env.h"

namespace {

const char* const DISC_ERROR = "Disc read error 'hostile'";
const std::vector<uint8_t> MARKER = {'Q', '7', 'M', 'K'};

void plant(void* at) { std::memcpy(at, MARKER.data(), MARKER.size()); }

// Every family of the suite in one zone, for random flips.
std::vector<uint8_t> everyFamily(FFCompression c) {
  FFZone z("hostile");
  FFTest_AddDefaults(z);
  Material* m = z.makeMaterial("mc", nullptr, {z.makeImage("img", {1, 2, 3, 4})});
  ParticleSimAnimation* psa = FFTest_Named<ParticleSimAnimation>(z, "psa");
  psa->material = m;
  psa->firstCount = 2;
  psa->firstTable = z.make<ParticleSimFirstEntry>(2);
  psa->thirdCount = 1;
  psa->thirdTable = z.make<ParticleSimThirdEntry>();
  FxEffectDef* fx = FFTest_Effect(z, "fx", 2, 1, 1);
  fx->elemDefs[0].elemType = 5;
  fx->elemDefs[0].visual.material = m;
  fx->elemDefs[0].mesh = z.make<FxElementMesh>();
  fx->elemDefs[0].mesh->vertexCount = 3;
  fx->elemDefs[0].mesh->vertices = z.make<FxMeshVertex>(3);
  fx->elemDefs[0].mesh->indexCount = 3;
  fx->elemDefs[0].mesh->indices = z.make<uint16_t>(3);
  fx->elemDefs[1].elemType = 7;
  fx->elemDefs[1].visual.particleSim = psa;
  fx->elemDefs[1].linkedEffects[0] = fx;
  fx->elemDefs[1].extraByte = z.make<uint8_t>();
  fx->elemDefs[2].elemType = 15;
  fx->elemDefs[2].visualCount = 1;
  fx->elemDefs[2].markVisuals = z.make<FxMarkVisual>();
  fx->elemDefs[2].markVisuals->material = m;
  fx->elemDefs[3].elemType = 16;
  fx->elemDefs[3].visualCount = 2;
  fx->elemDefs[3].visualArray = z.make<FxVisual>(2);
  fx->elemDefs[3].visualArray[0].effect = FFTest_Named<FxEffectDef>(z, "fx_elsewhere");
  fx->elemDefs[3].curves = z.make<FxElementCurves>();
  z.addAsset(ASSET_TYPE_FX, fx);
  ImpactFx* impact = FFTest_Named<ImpactFx>(z, "impact");
  impact->rows = z.make<ImpactFxRow>(19);
  impact->rows[4].effects[9] = fx;
  z.addAsset(ASSET_TYPE_IMPACTFX, impact);
  SoundAliasList* list = FFTest_AliasList(z, "snd", 2);
  list->head[0].soundFile = z.make<SoundFile>();
  list->head[0].soundFile->type = 3;
  list->head[0].soundFile->loadedStream.loadedSound = FFTest_LoadedSound(z, "ls", {1, 2, 3, 4, 5, 6});
  list->head[0].soundFile->loadedStream.stream.names.first = z.keep("a");
  list->head[0].volumeFalloffCurve = FFTest_Named<SndCurve>(z, "curve");
  list->head[1].speakerMap = z.make<SpeakerMap>();
  list->head[1].speakerMap->name = z.keep("setup");
  list->head[1].volumeFalloffCurve = list->head[0].volumeFalloffCurve;
  z.addAsset(ASSET_TYPE_SOUND, list);
  EquipSndTable* t = FFTest_Named<EquipSndTable>(z, "equip");
  t->countA = 1;
  t->countB = 1;
  t->countC = 2;
  t->firstRows = z.make<EquipSndRow>();
  t->firstRows->pairs = z.make<EquipSndPair>(2);
  t->firstRows->pairs[0] = {list, FFTest_Named<SoundAliasList>(z, "snd_elsewhere")};
  t->firstRows->pairs[1] = {list, list};
  t->blocks = z.make<EquipSndBlock>();
  t->blocks->pairs[3].first = list;
  z.addAsset(ASSET_TYPE_EQUIPSNDTABLE, t);
  z.addRawFile("maps/last.cfg", "last\n");
  FFWriteOptions o;
  o.compression = c;
  o.blockSize = 4096;
  return z.write(o);
}

class FFFxSoundHostile : public FFFxSoundTest {
 protected:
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

// Counts far past the data behind them, negative counts and sums that
// overflow are refused; an animation class is refused for its data before
// its empty pool is reached.
TEST_F(FFFxSoundHostile, CountsPastTheDataAreRefused) {
  struct Case {
    const char* what;
    std::function<void(FFZone&)> build;  // plants the marker before the count, or lists the header first
    bool fromMarker;                     // else the offset is from the first asset's header
    int64_t offset;
    uint64_t value;
    int width;
  };
  const Case cases[] = {
      {"elements", [](FFZone& z) { z.addAsset(ASSET_TYPE_FX, FFTest_Effect(z, "f", 1)); }, false,
       offsetof(FxEffectDef, elemDefCountOneShot), 0x7FFFFFFF, 4},
      {"negative elements", [](FFZone& z) { z.addAsset(ASSET_TYPE_FX, FFTest_Effect(z, "f", 1)); }, false,
       offsetof(FxEffectDef, elemDefCountEmission), 0xFFFFFFFF, 4},
      {"samples",
       [](FFZone& z) {
         FxEffectDef* f = FFTest_Effect(z, "f", 1);
         plant(&f->elemDefs[0].flags);
         z.addAsset(ASSET_TYPE_FX, f);
       },
       true, offsetof(FxElemDef, velIntervalCount), 0xFF, 1},
      {"mark visuals",
       [](FFZone& z) {
         FxEffectDef* f = FFTest_Effect(z, "f", 1);
         plant(&f->elemDefs[0].flags);
         f->elemDefs[0].elemType = 15;
         f->elemDefs[0].visualCount = 1;
         f->elemDefs[0].markVisuals = z.make<FxMarkVisual>();
         z.addAsset(ASSET_TYPE_FX, f);
       },
       true, offsetof(FxElemDef, visualCount), 0xFF, 1},
      {"mesh vertices",
       [](FFZone& z) {
         FxEffectDef* f = FFTest_Effect(z, "f", 1);
         f->elemDefs[0].elemType = 5;
         f->elemDefs[0].mesh = z.make<FxElementMesh>();
         f->elemDefs[0].mesh->vertexCount = 1;
         f->elemDefs[0].mesh->vertices = z.make<FxMeshVertex>();
         plant(f->elemDefs[0].mesh->pad_0x0);
         z.addAsset(ASSET_TYPE_FX, f);
       },
       true, offsetof(FxElementMesh, vertexCount), 0x10000000, 4},
      {"negative curve",
       [](FFZone& z) {
         FxEffectDef* f = FFTest_Effect(z, "f", 1);
         f->elemDefs[0].elemType = 6;
         f->elemDefs[0].curves = z.make<FxElementCurves>();
         f->elemDefs[0].curves->curveC = z.make<uint32_t>();
         plant(f->elemDefs[0].curves->pad_0x0);
         z.addAsset(ASSET_TYPE_FX, f);
       },
       true, offsetof(FxElementCurves, countC), 0xFFFFFFFF, 4},
      {"particle table",
       [](FFZone& z) {
         ParticleSimAnimation* p = FFTest_Named<ParticleSimAnimation>(z, "p");
         p->firstCount = 1;
         p->firstTable = z.make<ParticleSimFirstEntry>();
         z.addAsset(ASSET_TYPE_PARTICLESIMANIMATION, p);
       },
       false,
       offsetof(ParticleSimAnimation, firstCount), 0x08000000, 4},
      {"aliases", [](FFZone& z) { z.addAsset(ASSET_TYPE_SOUND, FFTest_AliasList(z, "s", 1)); }, false,
       offsetof(SoundAliasList, count), 0xFF, 1},
      {"alias values",
       [](FFZone& z) {
         SoundAliasList* s = FFTest_AliasList(z, "s", 0);
         s->subLists = z.make<SndSubList>();
         s->subListCount = 1;
         z.addAsset(ASSET_TYPE_SOUND, s);
       },
       false, offsetof(SoundAliasList, subListCount), 0xFF, 1},
      {"loaded sound data", [](FFZone& z) { z.addAsset(ASSET_TYPE_LOADED_SOUND, FFTest_LoadedSound(z, "l", {1})); },
       false, offsetof(LoadedSound, data) + offsetof(SoundFileData, size), 0xFFFFFFFF, 4},
      {"submix entries",
       [](FFZone& z) {
         SoundSubmix* s = FFTest_Named<SoundSubmix>(z, "m");
         s->entryCount = 1;
         s->entries = z.make<SoundSubmixEntry>();
         z.addAsset(ASSET_TYPE_SOUNDSUBMIX, s);
       },
       false, offsetof(SoundSubmix, entryCount), 0x01000000, 4},
      {"equipment cells",
       [](FFZone& z) {
         EquipSndTable* t = FFTest_Named<EquipSndTable>(z, "e");
         t->countA = 1;
         t->countB = 1;
         t->firstGrid = z.make<EquipSndGridRow>();
         t->firstGrid->cells = z.make<EquipSndGridCell>();
         z.addAsset(ASSET_TYPE_EQUIPSNDTABLE, t);
       },
       false, offsetof(EquipSndTable, countB), 0x20000000, 4},
      {"equipment entries",
       [](FFZone& z) {
         EquipSndTable* t = FFTest_Named<EquipSndTable>(z, "e");
         t->countC = 1;
         t->defaultRow = z.make<EquipSndPair>();
         z.addAsset(ASSET_TYPE_EQUIPSNDTABLE, t);
       },
       false, offsetof(EquipSndTable, countC), 0x40000000, 4},
      {"animation class names",
       [](FFZone& z) {
         AnimClass* a = FFTest_Named<AnimClass>(z, "a");
         a->firstCount = 1;
         a->firstNames = z.make<ScrString>();
         z.addAsset(ASSET_TYPE_ANIMCLASS, a);
       },
       false, offsetof(AnimClass, firstCount), 0xFFFF, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FFZone z("hostile");
    c.build(z);
    z.write(options(FFCompression::STORED));
    std::vector<uint8_t> content = z.writer().content();
    // (An animation class never loads: its pool is empty.)
    if (z.writer().headerOffset(0) != 0 && std::strcmp(c.what, "animation class names") != 0)
      expectLoads(pack(content), "as written");
    const uint64_t at = (c.fromMarker ? FFTest_FindMarker(content, MARKER) : z.writer().headerOffset(0)) +
                        static_cast<uint64_t>(c.offset);
    if (c.width == 1) FFTest_Patch(content, at, static_cast<uint8_t>(c.value));
    if (c.width == 2) FFTest_Patch(content, at, static_cast<uint16_t>(c.value));
    if (c.width == 4) FFTest_Patch(content, at, static_cast<uint32_t>(c.value));
    expectRefused(pack(content), c.what);
  }
}

// An element told to be of another type reads a stored value that is no
// valid one for the other member: a slot of another asset type, or shared
// data placed as another kind of record.
TEST_F(FFFxSoundHostile, ElementsOfTheWrongTypeAreRefused) {
  struct Case {
    const char* what;
    uint8_t type;    // of both elements, the second naming the first's data
    uint8_t wrong;   // the second element's type patched in
  };
  const Case cases[] = {
      {"particle simulation as light", 7, 13},
      {"particle simulation as model", 7, 11},
      {"mesh as curves", 5, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FFZone z("hostile");
    FxEffectDef* f = FFTest_Effect(z, "f", 2);
    ParticleSimAnimation* psa = FFTest_Named<ParticleSimAnimation>(z, "psa");
    FxElementMesh* mesh = z.make<FxElementMesh>();
    for (int i = 0; i < 2; ++i) {
      FxElemDef& e = f->elemDefs[i];
      e.elemType = c.type;
      if (c.type == 7) e.visual.particleSim = psa;
      if (c.type == 5) e.mesh = mesh;
    }
    plant(&f->elemDefs[1].flags);
    z.addAsset(ASSET_TYPE_FX, f);
    z.write(options(FFCompression::STORED));
    std::vector<uint8_t> content = z.writer().content();
    expectLoads(pack(content), "as written");
    FFTest_Patch(content, FFTest_FindMarker(content, MARKER) + offsetof(FxElemDef, elemType), c.wrong);
    expectRefused(pack(content), c.what);
  }
}

// A sound name must point at a cell: one that follows, or one stored
// earlier as a cell or a list of texts; an asset's alias slot or raw bytes
// are refused.
TEST_F(FFFxSoundHostile, ASoundNameThatIsNoCellIsRefused) {
  FFZone z("hostile");
  FFTest_AddDefaults(z);
  SoundAliasList* list = FFTest_AliasList(z, "snd/ctx", 2);
  SndContext* context = FFTest_Named<SndContext>(z, "ctx");
  list->head[0].context = context;
  list->head[1].context = context;
  list->subLists = z.make<SndSubList>(4);
  list->subListCount = 4;
  z.addAsset(ASSET_TYPE_SOUND, list);
  EquipSndTable* t = FFTest_Named<EquipSndTable>(z, "eq");
  t->countC = 2;
  t->defaultRow = z.make<EquipSndPair>(2);
  t->defaultRow[0] = {list, nullptr};
  t->defaultRow[1] = {nullptr, list};
  z.addAsset(ASSET_TYPE_EQUIPSNDTABLE, t);
  z.write(options(FFCompression::STORED));
  std::vector<uint8_t> content = z.writer().content();
  expectLoads(pack(content), "as written");
  // The pairs follow the table and its name.
  const uint64_t pairs = z.writer().headerOffset(3) + sizeof(EquipSndTable) + sizeof("eq");
  ASSERT_EQ(FFTest_ReadAt<uint64_t>(content, pairs), DB_PTR_FOLLOW);
  const uint64_t reuse = pairs + sizeof(EquipSndPair) + offsetof(EquipSndPair, second);
  const uint64_t cell = FFTest_ReadAt<uint64_t>(content, reuse);
  ASSERT_NE(cell, DB_PTR_FOLLOW);  // names the first pair's cell
  // The second alias names the context's slot.
  const uint64_t aliases = z.writer().headerOffset(2) + sizeof(SoundAliasList) + sizeof("snd/ctx");
  const uint64_t slot =
      FFTest_ReadAt<uint64_t>(content, aliases + sizeof(SoundAlias) + offsetof(SoundAlias, context));
  ASSERT_NE(slot, DB_PTR_FOLLOW);
  struct Case {
    const char* what;
    uint64_t value;
  };
  const Case cases[] = {
      {"an asset's alias slot", slot},
      {"a cell one byte off", cell + 1},
      {"eight bytes before the cell", cell - 8},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> patched = content;
    FFTest_Patch(patched, reuse, c.value);
    expectRefused(pack(patched), c.what);
  }
}

// Named effects may form chains and rings; the walk follows a chain as deep
// as its limit and fails past it, and stops at a ring.
TEST_F(FFFxSoundHostile, ChainsOfNamedEffectsEndTheWalkAtItsDepthLimit) {
  FFZone z("hostile");
  FFTest_AddDefaults(z);
  const int chain = DB_WALK_MAX_DEPTH + 20;
  std::vector<FxEffectDef*> fx;
  for (int i = 0; i < chain; ++i) fx.push_back(FFTest_Effect(z, "fx_" + std::to_string(i), 1));
  for (int i = 0; i + 1 < chain; ++i) fx[i]->elemDefs[0].linkedEffects[0] = fx[i + 1];
  for (FxEffectDef* f : fx) z.addAsset(ASSET_TYPE_FX, f);
  FxEffectDef* a = FFTest_Effect(z, "ring_a", 1);
  FxEffectDef* b = FFTest_Effect(z, "ring_b", 1);
  a->elemDefs[0].linkedEffects[2] = b;
  b->elemDefs[0].linkedEffects[2] = a;
  z.addAsset(ASSET_TYPE_FX, a);
  z.addAsset(ASSET_TYPE_FX, b);
  const FFLoad r = load(z.write(options(FFCompression::BLOCKS_LZ4)), "hostile");
  ASSERT_FALSE(r.failed) << r.error;
  EXPECT_FALSE(FFTest_WalkFrom(ASSET_TYPE_FX, "fx_0"));
  EXPECT_TRUE(FFTest_WalkFrom(ASSET_TYPE_FX, ("fx_" + std::to_string(chain - DB_WALK_MAX_DEPTH)).c_str()));
  EXPECT_TRUE(FFTest_WalkFrom(ASSET_TYPE_FX, "ring_a"));
  EXPECT_TRUE(FFTest_Marked(ASSET_TYPE_FX, "ring_a"));
  EXPECT_TRUE(FFTest_Marked(ASSET_TYPE_FX, "ring_b"));
  // The purge that unloading runs walks them all and keeps what they name.
  unloadAll();
  EXPECT_EQ(DB_GetZoneCount(), 0);
}

// Random flips over every family end in the engine's error or in a zone
// whose assets can all be walked.
TEST_F(FFFxSoundHostile, RandomFlipsEndInTheEngineErrorOrAUsableZone) {
  std::mt19937 rng(1717);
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
