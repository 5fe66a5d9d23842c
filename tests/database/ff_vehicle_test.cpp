// Vehicles, vehicle tracks, vector fields, surface effect tables and
// skeleton scripts: writer-made zones loaded through the engine's loader,
// their members read back, track segments linking to each other and to
// segments that follow inside their links, and the walk marking what a
// vehicle names.
#include <cstring>

#include "ff_sound_names.h"

namespace {

// Fills count elements with seed, seed + 1 and so on, each cast to T, so counting<uint8_t>(z, 3,
// 30) gives 30, 31, 32. Neighbours differ by one, which lets isCounting with the same count and
// seed notice data that was shifted, cut short or taken from another array. A narrow T wraps once
// seed + i passes its range, and isCounting casts the same way.
template <typename T>
T* counting(FFZone& z, size_t count, uint32_t seed) {
  T* p = z.make<T>(count);
  for (size_t i = 0; i < count; ++i) p[i] = static_cast<T>(seed + i);
  return p;
}

// Checks what counting wrote and stops at the first element that differs. The pointer has to be
// resolved already, so callers pass loaded members through FFTest_Get.
template <typename T>
bool isCounting(const T* p, size_t count, uint32_t seed) {
  // A null array counts as a mismatch, so the caller's expectation fails instead of the loop
  // reading through null.
  if (!p) return false;
  for (size_t i = 0; i < count; ++i)
    if (p[i] != static_cast<T>(seed + i)) return false;
  return true;
}

// Builds the vehicle that both vehicle tests load. Its values are repeated as literals in
// EveryMemberReadsBackAsWritten, so a change here needs one there. Members left unset, such as
// turnStopSound and phys.text18, are expected to read back as null.
VehicleDef* makeVehicle(FFZone& z) {
  VehicleDef* v = z.make<VehicleDef>();
  v->name = z.keep("tank_player");
  v->type = 1;
  v->useHint = z.keep("HINT_TANK");
  v->health = 2000;
  v->phys.physicsEnabled = 1;
  v->phys.text08 = z.keep("phys_08");
  // The preset is not added to the zone as an asset of its own. The vehicle's pointer is what
  // brings it in, and the tests then find it under its name.
  PhysPreset* preset = z.make<PhysPreset>();
  preset->name = z.keep("phys_tank");
  v->phys.physPreset = preset;
  v->phys.massProperties = z.make<float>(9);
  // Index 8 is the last of the nine floats, so a read that stops short of the full array shows.
  v->phys.massProperties[8] = 9.5f;
  v->phys.graphName = z.keep("tank_speed");
  v->phys.driveType = 2;
  v->steeringGraphName = z.keep("tank_steer");
  v->text568 = z.keep("text_568");
  // One effect goes into two different arrays, and both members have to lead to the same loaded
  // record.
  FxEffectDef* exhaust = z.make<FxEffectDef>();
  exhaust->name = z.keep("fx_exhaust");
  v->effects200[4] = exhaust;
  v->effects5D8[0] = exhaust;
  // The weapon is a whole record nested in the vehicle, with a sound of its own. Loading and
  // walking the vehicle therefore have to pass through the weapon to reach tank_fire.
  WeaponDef* gun = z.make<WeaponDef>();
  gun->name = z.keep("tank_cannon");
  gun->sounds[0] = z.makeSoundName("tank_fire");
  v->weapon = gun;
  v->turnSound = z.makeSoundName("tank_turn");
  v->names5C4[3] = z.scriptString("tag_turret");
  v->materials5E8[1] = z.makeMaterial("tank_tread", nullptr, {});
  v->engineHighSounds[1] = z.makeSoundName("tank_engine_high");
  v->engineSoundTag = z.scriptString("tag_engine");
  v->startSound = z.makeSoundName("tank_start");
  // The numbers standing among the sound pointers all differ (1200, 300, 400), so a length that
  // was swapped or taken for a sound slot would show.
  v->startSoundLength = 1200;
  v->speedUpSound = z.makeSoundName("tank_speed_up");
  v->speedUpSoundLength = 300;
  v->slowDownSoundLength = 400;
  v->suspensionSoftSound = z.makeSoundName("tank_soft");
  // The fractions used here, such as 0.25, 0.75 and 1.25, are exact in binary, so the tests can
  // compare floats for equality without a tolerance.
  v->suspensionSoftThreshold = 0.25f;
  v->suspensionHardThreshold = 0.75f;
  v->collisionSound = z.makeSoundName("tank_hit");
  v->collisionFullImpact = 600.0f;
  v->extraLoopFullSpeed = 12.0f;
  v->text700 = z.keep("text_700");
  // Indices 0 and 52 are the two ends of the surface table. Together with the numbers set right
  // after it, they show a table read one entry too long or too short.
  v->surfaceSounds[0] = z.makeSoundName("tank_surface_default");
  v->surfaceSounds[52] = z.makeSoundName("tank_surface_last");
  // The words after the surface sounds are numbers, not sounds.
  v->surfaceForwardSpeed = 300.0f;
  v->surfaceSideWeight = 0.5f;
  v->surfaceSideSpeed = 150.0f;
  v->airEnginePitch = 1.25f;
  v->visionSetName = z.keep("tank_vision");
  return v;
}

// Names every sound makeVehicle uses, tank_fire on the weapon included. The tests create alias
// lists from it and the walk test loops over it, so a sound added to the vehicle belongs here too.
const std::vector<std::string> TANK_SOUNDS = {"tank_fire",  "tank_turn", "tank_engine_high",     "tank_start",
                                              "tank_speed_up", "tank_soft", "tank_hit", "tank_surface_default",
                                              "tank_surface_last"};

class FFVehicle : public FFTest {};

TEST_F(FFVehicle, EveryMemberReadsBackAsWritten) {
  // Set up ahead of the load, because the loader resolves sound names to alias lists while it
  // reads the zone. The expectations below compare against the lists this object returns by name.
  FFSoundNames sounds(TANK_SOUNDS);
  FFZone z("vehicle_zone");
  z.addAsset(ASSET_TYPE_VEHICLE, makeVehicle(z));
  // This test goes through zlib blocks, while the walk test loads the same vehicle from a stored
  // zone.
  const FFLoad r = load(z.write(options(FFCompression::BLOCKS_ZLIB)), "vehicle_zone");
  ASSERT_FALSE(r.failed) << r.error;
  const VehicleDef* v = FFTest_Find<VehicleDef>(ASSET_TYPE_VEHICLE, "tank_player");
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->type, 1);
  EXPECT_STREQ(FFTest_Get(v->useHint), "HINT_TANK");
  EXPECT_EQ(v->health, 2000);
  EXPECT_EQ(v->phys.physicsEnabled, 1);
  EXPECT_STREQ(FFTest_Get(v->phys.text08), "phys_08");
  // Compares addresses, not contents: the member must hold the very record that the lookup by type
  // and name returns.
  EXPECT_EQ(FFTest_Get(v->phys.physPreset), FFTest_Find<PhysPreset>(ASSET_TYPE_PHYSPRESET, "phys_tank"));
  // A text that was not set has to come back as null, not as a pointer to whatever text follows.
  EXPECT_EQ(FFTest_Get(v->phys.text18), nullptr);
  EXPECT_EQ(v->phys.massProperties[8], 9.5f);
  EXPECT_STREQ(FFTest_Get(v->phys.graphName), "tank_speed");
  EXPECT_EQ(v->phys.driveType, 2u);
  EXPECT_STREQ(FFTest_Get(v->steeringGraphName), "tank_steer");
  EXPECT_STREQ(FFTest_Get(v->text568), "text_568");
  const FxEffectDef* exhaust = FFTest_Find<FxEffectDef>(ASSET_TYPE_FX, "fx_exhaust");
  // Asserted before the comparisons, since a lookup that found nothing would otherwise equal a
  // member that was null as well.
  ASSERT_NE(exhaust, nullptr);
  EXPECT_EQ(FFTest_Get(v->effects200[4]), exhaust);
  EXPECT_EQ(FFTest_Get(v->effects5D8[0]), exhaust);
  const WeaponDef* gun = FFTest_Find<WeaponDef>(ASSET_TYPE_WEAPON, "tank_cannon");
  ASSERT_NE(gun, nullptr);
  EXPECT_EQ(FFTest_Get(v->weapon), gun);
  EXPECT_EQ(FFTest_Get(gun->sounds[0]), sounds["tank_fire"]);
  EXPECT_EQ(FFTest_Get(v->turnSound), sounds["tank_turn"]);
  EXPECT_EQ(FFTest_Get(v->turnStopSound), nullptr);
  // Script strings are compared by their text, so the test does not depend on which id a string
  // was given.
  EXPECT_STREQ(ScrString_GetText(v->names5C4[3]), "tag_turret");
  EXPECT_EQ(FFTest_Get(v->materials5E8[1]), FFTest_Find<Material>(ASSET_TYPE_MATERIAL, "tank_tread"));
  EXPECT_EQ(FFTest_Get(v->engineHighSounds[1]), sounds["tank_engine_high"]);
  EXPECT_STREQ(ScrString_GetText(v->engineSoundTag), "tag_engine");
  EXPECT_EQ(FFTest_Get(v->startSound), sounds["tank_start"]);
  EXPECT_EQ(FFTest_Get(v->speedUpSound), sounds["tank_speed_up"]);
  EXPECT_EQ(FFTest_Get(v->suspensionSoftSound), sounds["tank_soft"]);
  EXPECT_EQ(FFTest_Get(v->collisionSound), sounds["tank_hit"]);
  // The lengths and thresholds between the sounds stand as stored.
  EXPECT_EQ(v->startSoundLength, 1200);
  EXPECT_EQ(v->speedUpSoundLength, 300);
  EXPECT_EQ(v->slowDownSoundLength, 400);
  EXPECT_EQ(v->suspensionSoftThreshold, 0.25f);
  EXPECT_EQ(v->suspensionHardThreshold, 0.75f);
  EXPECT_EQ(v->collisionFullImpact, 600.0f);
  EXPECT_EQ(v->extraLoopFullSpeed, 12.0f);
  EXPECT_STREQ(FFTest_Get(v->text700), "text_700");
  EXPECT_EQ(FFTest_Get(v->surfaceSounds[0]), sounds["tank_surface_default"]);
  EXPECT_EQ(FFTest_Get(v->surfaceSounds[52]), sounds["tank_surface_last"]);
  EXPECT_EQ(v->surfaceForwardSpeed, 300.0f);
  EXPECT_EQ(v->surfaceSideWeight, 0.5f);
  EXPECT_EQ(v->surfaceSideSpeed, 150.0f);
  EXPECT_EQ(v->airEnginePitch, 1.25f);
  EXPECT_STREQ(FFTest_Get(v->visionSetName), "tank_vision");
}

// Loads the vehicle, takes the database's user off its strings, walks from the vehicle, then
// checks that each asset it names is marked and that two of its strings have the user again.
TEST_F(FFVehicle, TheWalkMarksWhatAVehicleNames) {
  FFSoundNames sounds(TANK_SOUNDS);
  FFZone z("vehicle_zone");
  z.addAsset(ASSET_TYPE_VEHICLE, makeVehicle(z));
  ASSERT_FALSE(load(z.write(options(FFCompression::STORED)), "vehicle_zone").failed);
  const VehicleDef* v = FFTest_Find<VehicleDef>(ASSET_TYPE_VEHICLE, "tank_player");
  ASSERT_NE(v, nullptr);
  // The ids are kept in locals so that their user bits can be asked for once the walk is over.
  const ScrString turret = v->names5C4[3];
  const ScrString engine = v->engineSoundTag;
  // Hands the database's use of the strings over to the transfer user. Without this step the bit
  // set by loading would still be there, and the checks at the end would pass even if the walk did
  // nothing for strings.
  ScrString_TransferUser(SCR_USER_DATABASE, SCR_USER_DB_TRANSFER);
  ASSERT_TRUE(FFTest_WalkFrom(ASSET_TYPE_VEHICLE, "tank_player"));
  EXPECT_TRUE(FFTest_Marked(ASSET_TYPE_VEHICLE, "tank_player"));
  EXPECT_TRUE(FFTest_Marked(ASSET_TYPE_PHYSPRESET, "phys_tank"));
  EXPECT_TRUE(FFTest_Marked(ASSET_TYPE_WEAPON, "tank_cannon"));
  EXPECT_TRUE(FFTest_Marked(ASSET_TYPE_MATERIAL, "tank_tread"));
  EXPECT_TRUE(FFTest_Marked(ASSET_TYPE_FX, "fx_exhaust"));
  // The list includes tank_fire, which the vehicle reaches only through its weapon, so the walk
  // has to go on from the records it marks.
  for (const std::string& s : TANK_SOUNDS) EXPECT_TRUE(FFTest_Marked(ASSET_TYPE_SOUND, s.c_str())) << s;
  EXPECT_TRUE(ScrString_GetUserBits(turret) & SCR_USER_DATABASE);
  EXPECT_TRUE(ScrString_GetUserBits(engine) & SCR_USER_DATABASE);
}

// ---- tracks ----

void linkTo(FFZone& z, VehicleTrackSegmentLink** links, uint32_t* count, std::initializer_list<VehicleTrackSegment*> targets) {
  *count = static_cast<uint32_t>(targets.size());
  *links = z.make<VehicleTrackSegmentLink>(targets.size());
  // Links keep the order of the list, and the tests index them by it. A null target still takes an
  // entry and is counted, as in {&s[0], nullptr}, which gives a count of 2.
  size_t i = 0;
  for (VehicleTrackSegment* t : targets) (*links)[i++].segment = t;
}

// Derives a segment's contents from seed, so that the test can recompute them from the segment's
// index. For seg_c, with 3 sectors and seed 3, sector 2 gets startPlane[2] = 5, length 300,
// extraCount 3 and nine extras counting up from 302. The seed is cast to uint32_t, so it should be
// a whole number that is not negative.
void fillSegment(FFZone& z, VehicleTrackSegment* s, const std::string& name, uint32_t sectors, float seed) {
  s->targetname = z.keep(name);
  s->sectorCount = sectors;
  s->sectors = z.make<VehicleTrackSector>(sectors);
  for (uint32_t i = 0; i < sectors; ++i) {
    s->sectors[i].startPlane[2] = seed + static_cast<float>(i);
    s->sectors[i].length = 100.0f * static_cast<float>(i + 1);
    s->sectors[i].extraCount = i + 1;
    // Each extra is three words, so the array holds 3 * extraCount values. The differing sizes, 3,
    // 6 and 9 words, show a count taken from the wrong sector.
    s->sectors[i].extras = counting<uint32_t>(z, 3 * (i + 1), static_cast<uint32_t>(seed) * 100 + i);
  }
  s->endPlane[0] = seed;
}

// Three segments in a loop, the middle one also linked to a segment that
// follows inside its link and that links back to it and to the track.
struct TrackZone {
  FFZone z{"track_zone"};
  VehicleTrack* track;
  // Not an element of track->segments: it is reached through seg_b's second next link, and its
  // position in the loaded data is what the test examines.
  VehicleTrackSegment* spur;

  TrackZone() {
    track = z.make<VehicleTrack>();
    track->name = z.keep("maps/test_track");
    track->segmentCount = 3;
    // The three segments form one array, so a link between them points at an element inside data
    // that the track itself holds.
    track->segments = z.make<VehicleTrackSegment>(3);
    VehicleTrackSegment* s = track->segments;
    fillSegment(z, &s[0], "seg_a", 2, 1.0f);
    fillSegment(z, &s[1], "seg_b", 1, 2.0f);
    fillSegment(z, &s[2], "seg_c", 3, 3.0f);
    spur = z.make<VehicleTrackSegment>();
    fillSegment(z, spur, "seg_spur", 1, 4.0f);
    linkTo(z, &s[0].nextSegments, &s[0].nextSegmentCount, {&s[1]});
    linkTo(z, &s[0].prevSegments, &s[0].prevSegmentCount, {&s[2]});
    // The first target lies in the track's array and the second does not, so a single link list
    // holds both kinds of reference.
    linkTo(z, &s[1].nextSegments, &s[1].nextSegmentCount, {&s[2], spur});
    linkTo(z, &s[1].prevSegments, &s[1].prevSegmentCount, {&s[0]});
    linkTo(z, &s[2].nextSegments, &s[2].nextSegmentCount, {&s[0], nullptr});
    linkTo(z, &s[2].prevSegments, &s[2].prevSegmentCount, {&s[1]});
    // The spur's first link names the spur itself, so the reference has to resolve to the segment
    // that holds it and not bring in a second copy.
    linkTo(z, &spur->nextSegments, &spur->nextSegmentCount, {spur, &s[2]});
    linkTo(z, &spur->prevSegments, &spur->prevSegmentCount, {&s[1]});
    z.addAsset(ASSET_TYPE_VEHICLE_TRACK, track);
  }
};

TEST_F(FFVehicle, TrackSegmentsLinkToEachOtherAndToFollowedSegments) {
  TrackZone tz;
  const FFLoad r = load(tz.z.write(options(FFCompression::STORED)), "track_zone");
  ASSERT_FALSE(r.failed) << r.error;
  const VehicleTrack* t = FFTest_Find<VehicleTrack>(ASSET_TYPE_VEHICLE_TRACK, "maps/test_track");
  ASSERT_NE(t, nullptr);
  // Asserted because the loop below indexes three segments.
  ASSERT_EQ(t->segmentCount, 3u);
  const VehicleTrackSegment* s = FFTest_Get(t->segments);
  const char* names[] = {"seg_a", "seg_b", "seg_c"};
  const uint32_t sectors[] = {2, 1, 3};
  for (int i = 0; i < 3; ++i) {
    EXPECT_STREQ(FFTest_Get(s[i].targetname), names[i]);
    ASSERT_EQ(s[i].sectorCount, sectors[i]);
    for (uint32_t k = 0; k < sectors[i]; ++k) {
      const VehicleTrackSector& sector = s[i].sectors[k];
      // The seed of segment i was i + 1, so sector k holds i + 1 + k: for seg_c's last sector that
      // is 2 + 1 + 2 = 5.
      EXPECT_EQ(sector.startPlane[2], static_cast<float>(i + 1 + k));
      EXPECT_EQ(sector.length, 100.0f * static_cast<float>(k + 1));
      ASSERT_EQ(sector.extraCount, k + 1);
      // For i = 2 and k = 1 this expects six values starting at 301.
      EXPECT_TRUE(isCounting(FFTest_Get(sector.extras), 3 * (k + 1), (i + 1) * 100 + k));
    }
    EXPECT_EQ(s[i].endPlane[0], static_cast<float>(i + 1));
  }
  // Links into the array name its segments, the loop included.
  EXPECT_EQ(FFTest_Get(s[0].nextSegments[0].segment), &s[1]);
  EXPECT_EQ(FFTest_Get(s[0].prevSegments[0].segment), &s[2]);
  EXPECT_EQ(FFTest_Get(s[1].nextSegments[0].segment), &s[2]);
  EXPECT_EQ(FFTest_Get(s[2].nextSegments[0].segment), &s[0]);
  EXPECT_EQ(FFTest_Get(s[2].nextSegments[1].segment), nullptr);
  // The followed segment lies inside the middle segment's first links,
  // before its second links, and links back to itself and to the array.
  const VehicleTrackSegment* spur = FFTest_Get(s[1].nextSegments[1].segment);
  ASSERT_NE(spur, nullptr);
  EXPECT_STREQ(FFTest_Get(spur->targetname), "seg_spur");
  EXPECT_EQ(spur->sectors[0].startPlane[2], 4.0f);
  EXPECT_GT(reinterpret_cast<const uint8_t*>(spur), reinterpret_cast<const uint8_t*>(FFTest_Get(s[1].nextSegments)));
  // Data is placed in stream order, so addresses show what was read first. Testing the spur's
  // previous links, and not just the spur, shows that what hangs from the spur also comes before
  // seg_b's previous links.
  EXPECT_LT(reinterpret_cast<const uint8_t*>(FFTest_Get(spur->prevSegments)),
            reinterpret_cast<const uint8_t*>(FFTest_Get(s[1].prevSegments)));
  EXPECT_EQ(FFTest_Get(spur->nextSegments[0].segment), spur);
  EXPECT_EQ(FFTest_Get(spur->nextSegments[1].segment), &s[2]);
  EXPECT_EQ(FFTest_Get(spur->prevSegments[0].segment), &s[1]);
  EXPECT_EQ(FFTest_Get(s[1].prevSegments[0].segment), &s[0]);
}

// ---- vector fields, surface effects, skeleton scripts ----

TEST_F(FFVehicle, VectorFieldsSurfaceEffectsAndSkeletonScriptsReadBack) {
  FFZone z("misc_zone");
  VectorField* field = z.make<VectorField>();
  field->name = z.keep("vectorfields/wind");
  field->extents[2] = 512.0f;
  field->volumeCount = 2;
  field->volumes = z.make<VectorFieldVolume>(2);
  VectorFieldVolume& v = field->volumes[0];
  v.xCount = 4;
  v.yCount = 4;
  v.zCount = 2;
  // The grid is 4 * 4 * 2 = 32 cells of four words each, so the values run from 5 to 132. The
  // loader has to work out that size from the three counts.
  v.cells = counting<uint32_t>(z, 4 * 32, 5);
  v.boundsMax[0] = 64.0f;
  v.flags = 1;
  v.kind = 2;
  field->volumes[1].xCount = 3;  // no grid behind a count
  z.addAsset(ASSET_TYPE_VECTORFIELD, field);

  SurfaceFxTable* fx = z.make<SurfaceFxTable>();
  fx->name = z.keep("default");
  // The 318 pointers are six tables of 53 surfaces laid end to end, so 53 * 5 + 52 = 317 is the
  // last valid index.
  fx->effects = z.make<FxEffectDef*>(318);
  FxEffectDef* dust = z.make<FxEffectDef>();
  dust->name = z.keep("fx_dust");
  fx->effects[53 * 5 + 52] = dust;  // the last table's last surface
  z.addAsset(ASSET_TYPE_SURFACEFX, fx);

  SkeletonScript* script = z.make<SkeletonScript>();
  script->name = z.keep("skel_soldier");
  // The script's arrays start at 30, 40, 50 and 60 and their values do not overlap, so one array
  // read in place of another would show.
  script->boneSet.byteCount = 3;
  script->boneSet.bytes = counting<uint8_t>(z, 3, 30);
  script->boneSet.valueCountA = 2;
  script->boneSet.valuesA = counting<uint32_t>(z, 2, 40);
  script->boneSet.valueCountB = 1;
  script->boneSet.valuesB = counting<uint32_t>(z, 1, 50);
  script->boneSet.nameCount = 2;
  script->boneSet.names = z.make<ScrString>(2);
  script->boneSet.names[0] = z.scriptString("j_neck");
  script->boneSet.names[1] = z.scriptString("j_head");
  script->valueCount = 4;
  script->values = counting<uint32_t>(z, 4, 60);
  z.addAsset(ASSET_TYPE_SKELETONSCRIPT, script);

  const FFLoad r = load(z.write(options(FFCompression::BLOCKS_LZ4)), "misc_zone");
  ASSERT_FALSE(r.failed) << r.error;
  const VectorField* f = FFTest_Find<VectorField>(ASSET_TYPE_VECTORFIELD, "vectorfields/wind");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->extents[2], 512.0f);
  ASSERT_EQ(f->volumeCount, 2u);
  // The volumes have to start on a 16-byte boundary in the loaded zone.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(FFTest_Get(f->volumes)) % 16, 0u);
  const VectorFieldVolume& lv = f->volumes[0];
  // A volume of 4 x 4 x 2 stores 32 cells of 16 bytes.
  EXPECT_TRUE(isCounting(FFTest_Get(lv.cells), 4 * 32, 5));
  EXPECT_EQ(lv.boundsMax[0], 64.0f);
  EXPECT_EQ(lv.flags, 1);
  EXPECT_EQ(lv.kind, 2u);
  EXPECT_EQ(FFTest_Get(f->volumes[1].cells), nullptr);

  const SurfaceFxTable* t = FFTest_Find<SurfaceFxTable>(ASSET_TYPE_SURFACEFX, "default");
  ASSERT_NE(t, nullptr);
  ASSERT_NE(FFTest_Get(t->effects), nullptr);
  const FxEffectDef* loadedDust = FFTest_Find<FxEffectDef>(ASSET_TYPE_FX, "fx_dust");
  // A null here would make the loop below expect null at index 317 too, so the test stops first.
  ASSERT_NE(loadedDust, nullptr);
  // Checks each slot, not just the filled one, so an effect landing in a wrong slot fails and the
  // message gives its index.
  for (int i = 0; i < 318; ++i) EXPECT_EQ(FFTest_Get(t->effects[i]), i == 317 ? loadedDust : nullptr) << i;

  const SkeletonScript* s = FFTest_Find<SkeletonScript>(ASSET_TYPE_SKELETONSCRIPT, "skel_soldier");
  ASSERT_NE(s, nullptr);
  EXPECT_TRUE(isCounting(FFTest_Get(s->boneSet.bytes), 3, 30));
  EXPECT_TRUE(isCounting(FFTest_Get(s->boneSet.valuesA), 2, 40));
  EXPECT_TRUE(isCounting(FFTest_Get(s->boneSet.valuesB), 1, 50));
  EXPECT_STREQ(ScrString_GetText(s->boneSet.names[1]), "j_head");
  EXPECT_TRUE(isCounting(FFTest_Get(s->values), 4, 60));

  const ScrString head = s->boneSet.names[1];
  ScrString_TransferUser(SCR_USER_DATABASE, SCR_USER_DB_TRANSFER);
  ASSERT_TRUE(FFTest_WalkFrom(ASSET_TYPE_SKELETONSCRIPT, "skel_soldier"));
  EXPECT_TRUE(FFTest_Marked(ASSET_TYPE_SKELETONSCRIPT, "skel_soldier"));
  EXPECT_TRUE(ScrString_GetUserBits(head) & SCR_USER_DATABASE);
  // The skeleton script does not name the effect table, so the table and its effect need a walk
  // that starts at the table.
  ASSERT_TRUE(FFTest_WalkFrom(ASSET_TYPE_SURFACEFX, "default"));
  EXPECT_TRUE(FFTest_Marked(ASSET_TYPE_SURFACEFX, "default"));
  EXPECT_TRUE(FFTest_Marked(ASSET_TYPE_FX, "fx_dust"));
}

// A model names its skeleton script, which now loads with it.
TEST_F(FFVehicle, AModelLoadsItsSkeletonScript) {
  FFZone z("model_zone");
  XModel* m = z.makeModel("body", {"tag_origin"}, nullptr, {});
  SkeletonScript* script = z.make<SkeletonScript>();
  script->name = z.keep("skel_body");
  script->boneSet.nameCount = 1;
  script->boneSet.names = z.make<ScrString>(1);
  script->boneSet.names[0] = z.scriptString("j_spine");
  m->skeletonScript = script;
  // The model is the one asset added. The script comes in through the model's pointer, yet it must
  // be registered under its own name to be found below.
  z.addAsset(ASSET_TYPE_XMODEL, m);
  ASSERT_FALSE(load(z.write(options(FFCompression::STORED)), "model_zone").failed);
  const XModel* l = FFTest_Find<XModel>(ASSET_TYPE_XMODEL, "body");
  ASSERT_NE(l, nullptr);
  const SkeletonScript* s = FFTest_Find<SkeletonScript>(ASSET_TYPE_SKELETONSCRIPT, "skel_body");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(FFTest_Get(l->skeletonScript), s);
  // Walking from the model, not from the script, shows that the walk follows the model's pointer
  // to it.
  ASSERT_TRUE(FFTest_WalkFrom(ASSET_TYPE_XMODEL, "body"));
  EXPECT_TRUE(FFTest_Marked(ASSET_TYPE_SKELETONSCRIPT, "skel_body"));
}

}  // namespace
