// Hostile zones of the weapon, vehicle, track, scriptable and menu records:
// chains of followed track segments and handler chains past their nesting
// limits, an instance without a definition, grids too large to count,
// sound names and track links naming the wrong kind of data, counts past
// the data, and random flips. Each ends in the engine's error (or, for a
// flip the format does not notice, a zone whose assets can be walked) and
// nothing reads outside its memory (the sanitizer build runs these too).
#include <cstring>
#include <algorithm>
#include <random>

#include "ff_subrecord_stream.h"

namespace {

const char* const DISC_ERROR = "Disc read error 'hostile'";

template <typename T>
void patch(std::vector<uint8_t>& content, uint64_t at, T value) {
  ASSERT_LE(at + sizeof(T), content.size());
  std::memcpy(&content[at], &value, sizeof(T));
}

class FFRecordsHostile : public FFTest {
 protected:
  // Loads the zone and expects the disc read error; the zone is gone again.
  void expectRefused(const std::vector<uint8_t>& file, const char* what) {
    const int32_t zones = DB_GetZoneCount();
    const FFLoad r = load(file, "hostile");
    EXPECT_TRUE(r.failed && r.fatal) << what;
    EXPECT_EQ(r.error, DISC_ERROR) << what;
    EXPECT_FALSE(DB_IsExclusiveHeld()) << what;
    EXPECT_EQ(DB_GetZoneCount(), zones) << what;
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

// A track whose one segment links to a segment that follows in its link,
// which links to the next, depth segments nested in all.
VehicleTrack* trackChain(FFZone& z, int depth) {
  VehicleTrack* t = z.make<VehicleTrack>();
  t->name = z.keep("track");
  t->segmentCount = 1;
  t->segments = z.make<VehicleTrackSegment>();
  VehicleTrackSegment* s = t->segments;
  for (int i = 1; i < depth; ++i) {
    s->nextSegmentCount = 1;
    s->nextSegments = z.make<VehicleTrackSegmentLink>();
    s = s->nextSegments->segment = z.make<VehicleTrackSegment>();
  }
  return t;
}

TEST_F(FFRecordsHostile, FollowedTrackSegmentsNestAsDeepAsTheLimitAndNoDeeper) {
  constexpr int LIMIT = DBNestingGuard<VehicleTrackSegment, 1024>::limit;
  for (int depth : {LIMIT, LIMIT + 1}) {
    SCOPED_TRACE(depth);
    FFZone z("hostile");
    z.addAsset(ASSET_TYPE_VEHICLE_TRACK, trackChain(z, depth));
    if (depth <= LIMIT)
      expectLoads(z.write(options(FFCompression::STORED)), "track");
    else
      expectRefused(z.write(options(FFCompression::STORED)), "track");
  }
}

// A link names a sector (a record of another kind) or raw bytes instead of
// a segment.
TEST_F(FFRecordsHostile, TrackLinksNamingOtherDataAreRefused) {
  FFZone z("hostile");
  VehicleTrack* t = trackChain(z, 1);
  VehicleTrackSegment* s = t->segments;
  s->sectorCount = 1;
  s->sectors = z.make<VehicleTrackSector>();
  s->sectors->extraCount = 2;
  s->sectors->extras = z.make<uint32_t>(6);
  s->nextSegmentCount = 1;
  s->nextSegments = z.make<VehicleTrackSegmentLink>();
  s->nextSegments->segment = s;
  z.addAsset(ASSET_TYPE_VEHICLE_TRACK, t);
  z.write(options(FFCompression::STORED));
  std::vector<uint8_t> content = z.writer().content();
  expectLoads(pack(content), "as written");
  // The link is the last thing written: it names the segment by offset.
  // The segment's sector follows it at once, and the sector's entries the
  // sector.
  const uint64_t at = content.size() - 8;
  uint64_t link;
  std::memcpy(&link, &content[at], 8);
  ASSERT_EQ(link >> 32, uint64_t{XFILE_BLOCK_LARGE});
  patch(content, at, link + sizeof(VehicleTrackSegment));
  expectRefused(pack(content), "a link to a sector");
  patch(content, at, link + sizeof(VehicleTrackSegment) + sizeof(VehicleTrackSector));
  expectRefused(pack(content), "a link to raw entries");
}

// A sound-name member must name a cell placed as a text member, never other
// bytes; and a cell must lie among the loaded bytes.
TEST_F(FFRecordsHostile, SoundNamesNamingOtherDataAreRefused) {
  FFSoundNames sounds({"snd_x"});
  FFZone z("hostile");
  WeaponDef* w = z.make<WeaponDef>();
  w->name = z.keep("w_hostile");
  w->sounds[0] = z.makeSoundName("snd_x");
  w->sounds[1] = z.makeSoundName("snd_x");
  z.addAsset(ASSET_TYPE_WEAPON, w);
  z.write(options(FFCompression::STORED));
  std::vector<uint8_t> content = z.writer().content();
  expectLoads(pack(content), "as written");
  const uint64_t second = z.writer().headerOffset(0) + offsetof(WeaponDef, sounds) + 8;
  uint64_t cell;
  std::memcpy(&cell, &content[second], 8);
  ASSERT_EQ(cell >> 32, uint64_t{XFILE_BLOCK_LARGE});
  // The first cell's text, and the zone's string list.
  patch(content, second, cell + 8);
  expectRefused(pack(content), "a cell in a text");
  patch(content, second, DB_EncodeOffset(XFILE_BLOCK_LARGE, 0));
  expectRefused(pack(content), "a cell in the string list");
  patch(content, second, DB_EncodeOffset(XFILE_BLOCK_LARGE, 0xFFFFF0));
  expectRefused(pack(content), "a cell past the loaded bytes");
  patch(content, second, DB_EncodeOffset(XFILE_BLOCK_TEMP, 8));
  expectRefused(pack(content), "a cell in block 0");
}

// Counts that the data behind them cannot hold: an attachment's overrides,
// a vector field's grid whose size does not fit 32 bits (a wrapped count
// would read nothing while the field code samples the whole grid).
TEST_F(FFRecordsHostile, CountsPastTheDataAreRefused) {
  {
    FFZone z("hostile");
    WeaponAttachment* a = z.make<WeaponAttachment>();
    a->name = z.keep("att");
    a->overrideCount = 1;
    a->overrideFieldIds = z.make<uint16_t>(1);
    a->overrides = z.make<WeaponAttachmentField>(1);
    z.addAsset(ASSET_TYPE_ATTACHMENT, a);
    z.write(options(FFCompression::STORED));
    std::vector<uint8_t> content = z.writer().content();
    expectLoads(pack(content), "attachment as written");
    patch(content, z.writer().headerOffset(0) + offsetof(WeaponAttachment, overrideCount), uint32_t{0x10000000});
    expectRefused(pack(content), "override count");
  }
  struct Grid {
    uint32_t x, y, z;
  };
  for (const Grid g : {Grid{0x10000, 0x10000, 1}, Grid{0x400, 0x400, 0x400}, Grid{0xFFFFFFFF, 0xFFFFFFFF, 2}, Grid{3, 3, 3}}) {
    SCOPED_TRACE(g.x);
    FFZone z("hostile");
    VectorField* f = z.make<VectorField>();
    f->name = z.keep("vf");
    f->volumeCount = 1;
    f->volumes = z.make<VectorFieldVolume>();
    f->volumes->xCount = f->volumes->yCount = f->volumes->zCount = 1;
    f->volumes->cells = z.make<uint32_t>(4);
    z.addAsset(ASSET_TYPE_VECTORFIELD, f);
    z.write(options(FFCompression::STORED));
    std::vector<uint8_t> content = z.writer().content();
    expectLoads(pack(content), "vector field as written");
    // The volume follows the field's name, 16-aligned in block 3: find its
    // counts by the written ones.
    const uint8_t ones[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    auto it = std::search(content.begin() + static_cast<long>(z.writer().headerOffset(0)), content.end(), ones, ones + 12);
    ASSERT_NE(it, content.end());
    const uint64_t at = static_cast<uint64_t>(it - content.begin());
    patch(content, at, g.x);
    patch(content, at + 4, g.y);
    patch(content, at + 8, g.z);
    expectRefused(pack(content), "grid");
  }
}

// Random flips over weapons, attachments, tracers, vehicles, tracks,
// scriptables, vector fields, surface effects and skeleton scripts end in
// the engine's error or in a zone whose assets can all be walked.
std::vector<uint8_t> everyFamily(FFCompression c) {
  FFZone z("hostile");
  WeaponDef* w = z.make<WeaponDef>();
  w->name = z.keep("weapon");
  w->anims = z.make<XAnim*>(180);
  XAnim* anim = z.make<XAnim>();
  anim->name = z.keep("anim");
  w->anims[3] = anim;
  w->hideTags = z.make<ScrString>(32);
  w->hideTags[0] = z.scriptString("tag");
  WeaponAttachment* a = z.make<WeaponAttachment>();
  a->name = z.keep("att");
  a->overrideCount = 2;
  a->overrideFieldIds = z.make<uint16_t>(2);
  a->overrides = z.make<WeaponAttachmentField>(2);
  a->overrides[0].fieldType = 3;
  a->overrides[0].text = z.keep("text");
  a->overrides[1].fieldType = 6;
  w->attachmentCount = 1;
  w->attachments = z.make<WeaponAttachment*>(1);
  w->attachments[0] = a;
  w->soundOverrideCount = 1;
  w->soundOverrides = z.make<SoundNamePair>();
  w->soundOverrides->sound = z.makeSoundName("snd_x");
  w->sounds[2] = z.makeSoundName("snd_x");
  w->soundSet = z.make<WeaponSoundSet>();
  w->soundSet->sounds[1] = z.makeSoundName("snd_y");
  w->entryCountC10 = 1;
  w->entriesBF0 = z.make<uint32_t>(2);
  TracerDef* tracer = z.make<TracerDef>();
  tracer->name = z.keep("tracer");
  w->tracerA = tracer;
  z.addAsset(ASSET_TYPE_WEAPON, w);
  VehicleDef* v = z.make<VehicleDef>();
  v->name = z.keep("vehicle");
  v->weapon = w;
  v->phys.massProperties = z.make<float>(9);
  v->surfaceSounds[4] = z.makeSoundName("snd_y");
  v->names5C4[0] = z.scriptString("tag");
  z.addAsset(ASSET_TYPE_VEHICLE, v);
  VehicleTrack* t = trackChain(z, 3);
  t->segments->sectorCount = 1;
  t->segments->sectors = z.make<VehicleTrackSector>();
  t->segments->prevSegmentCount = 1;
  t->segments->prevSegments = z.make<VehicleTrackSegmentLink>();
  t->segments->prevSegments->segment = t->segments;
  z.addAsset(ASSET_TYPE_VEHICLE_TRACK, t);
  ScriptableDef* s = z.make<ScriptableDef>();
  s->name = z.keep("scriptable");
  s->partCount = 1;
  s->parts = z.make<ScriptablePart>();
  s->parts->stateCount = 1;
  s->parts->states = z.make<ScriptableState>();
  s->parts->states->eventCount = 3;
  s->parts->states->events = z.make<ScriptableEventDef>(3);
  s->parts->states->events[0].type = 4;
  s->parts->states->events[0].text = z.keep("event");
  s->parts->states->events[1].type = 3;
  s->parts->states->events[1].sound = z.makeSoundName("snd_x");
  s->parts->states->events[2].type = 5;
  s->notetrackCount = 1;
  s->notetracks = z.make<ScriptableNotetrack>();
  s->notetracks->kind = 1;
  s->notetracks->sound = z.makeSoundName("snd_y");
  z.addAsset(ASSET_TYPE_SCRIPTABLE, s);
  VectorField* f = z.make<VectorField>();
  f->name = z.keep("vf");
  f->volumeCount = 1;
  f->volumes = z.make<VectorFieldVolume>();
  f->volumes->xCount = 2;
  f->volumes->yCount = 2;
  f->volumes->zCount = 2;
  f->volumes->cells = z.make<uint32_t>(32);
  z.addAsset(ASSET_TYPE_VECTORFIELD, f);
  SkeletonScript* k = z.make<SkeletonScript>();
  k->name = z.keep("skel");
  k->boneSet.nameCount = 1;
  k->boneSet.names = z.make<ScrString>(1);
  k->boneSet.names[0] = z.scriptString("j_bone");
  z.addAsset(ASSET_TYPE_SKELETONSCRIPT, k);
  z.addRawFile("maps/last.cfg", "last\n");
  FFWriteOptions o;
  o.compression = c;
  o.blockSize = 4096;
  return z.write(o);
}

TEST_F(FFRecordsHostile, RandomFlipsEndInTheEngineErrorOrAUsableZone) {
  FFSoundNames sounds({"snd_x", "snd_y"});
  const int32_t zones = DB_GetZoneCount();
  std::mt19937 rng(1217);
  int failures = 0, loads = 0;
  for (FFCompression c : {FFCompression::STORED, FFCompression::BLOCKS_LZ4}) {
    DB_InitBlockInflate();
    const std::vector<uint8_t> file = everyFamily(c);
    expectLoads(file, "as written");
    loadRandomFlips(file, rng, zones, 150, &failures, &loads);
  }
  EXPECT_GT(failures, 0);
  EXPECT_GT(loads, 0);
}

// ---- records no asset holds yet ----

class FFSubrecordsHostile : public FFSubrecordStream {};

TEST_F(FFSubrecordsHostile, AScriptableInstanceWithoutADefinitionIsRefused) {
  ScriptableDef* def = z.make<ScriptableDef>();
  def->name = z.keep("sc_def");
  def->partCount = 2;
  ScriptableMapData* data = z.make<ScriptableMapData>();
  data->instanceCount = 2;
  data->instances = z.make<ScriptableInstance>(2);
  data->instances[0].def = def;
  data->instances[0].partStates = z.make<uint32_t>(2);
  data->instances[1].partStates = z.make<uint32_t>(2);
  write(data, Save_ScriptableMapData);
  EXPECT_EQ(load(Load_ScriptableMapData), nullptr);
  EXPECT_EQ(error, "Disc read error 'subrecords'");
  data->instances[1].def = def;
  write(data, Save_ScriptableMapData);
  EXPECT_NE(load(Load_ScriptableMapData), nullptr) << error;
}

TEST_F(FFSubrecordsHostile, HandlerChainsNestAsDeepAsTheLimitAndNoDeeper) {
  constexpr int LIMIT = DBNestingGuard<MenuHandlerChain, 1024>::limit;
  for (int depth : {LIMIT, LIMIT + 1}) {
    SCOPED_TRACE(depth);
    MenuHandlerChain* chain = z.make<MenuHandlerChain>();
    MenuHandlerChain* c = chain;
    for (int i = 1; i < depth; ++i) c = c->next = z.make<MenuHandlerChain>();
    write(chain, Save_MenuHandlerChain);
    const MenuHandlerChain* l = load(Load_MenuHandlerChain);
    if (depth <= LIMIT) {
      EXPECT_NE(l, nullptr) << error;
    } else {
      EXPECT_EQ(l, nullptr);
      EXPECT_EQ(error, "Disc read error 'subrecords'");
    }
  }
}

TEST_F(FFSubrecordsHostile, NestedExpressionsNestAsDeepAsTheLimitAndNoDeeper) {
  constexpr int LIMIT = DBNestingGuard<MenuExpression, 256>::limit;
  for (int depth : {LIMIT, LIMIT + 1}) {
    SCOPED_TRACE(depth);
    MenuExpression* top = z.make<MenuExpression>();
    MenuExpression* e = top;
    for (int i = 1; i < depth; ++i) {
      e->entryCount = 1;
      e->entries = z.make<MenuExpressionEntry>();
      e->entries->operand.type = 3;
      e = e->entries->operand.expression.expression = z.make<MenuExpression>();
    }
    write(top, Save_MenuExpression);
    const MenuExpression* l = load(Load_MenuExpression);
    if (depth <= LIMIT) {
      EXPECT_NE(l, nullptr) << error;
    } else {
      EXPECT_EQ(l, nullptr);
      EXPECT_EQ(error, "Disc read error 'subrecords'");
    }
  }
}

}  // namespace
