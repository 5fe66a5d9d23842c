// The text form and the tools for weapons, attachments, tracers, vehicles,
// tracks, scriptables, vector fields, surface effects and skeleton
// scripts: descriptions written into a zone and loaded back, sound names
// given by name, and ffwrite and ffdump run as a user runs them.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "ff_sound_names.h"
#include "ff_text_records.h"

namespace {

// The weapon refers to an attachment and a tracer as TYPE:NAME, so both must already be in the
// zone when this text is added. The model in viewModels is instead written in place, in braces. A
// dot and number pick one element of an array, so sounds.3 fills the fourth. attachmentCount and
// soundOverrideCount are not given, yet the test expects both to be 1. entryCountC10 is given: a
// count of 1 goes with two values in each of entriesBF0 and entriesC00.
const char* const WEAPON_TEXT = R"({
  text008 "WEAPON_TEXT"
  viewModels [ { name "vm_text" } null ]
  hideTags [ "tag_a" "tag_b" ]
  attachments [ attachment:att_text ]
  soundOverrides [ { soundKind 2 sound "snd_override" altSound null } ]
  sounds.3 "snd_fire"
  soundList388 [ { sound "snd_fire" } ]
  tracerA tracer:tracer_text
  soundSet [ { sounds [ null "snd_set" ] } ]
  weaponType 2
  clipSize 12
  entriesBF0 [ 1 2 ]  entriesC00 [ 3 4 ]  entryCountC10 1
  nameD24 "tag_a"
})";

class FFRecordsText : public FFTest {};

TEST_F(FFRecordsText, DescriptionsOfEveryTypeLoad) {
  // The checks below compare loaded sound pointers with the entries of this object, so each sound
  // name they look up is listed here.
  FFSoundNames sounds({"snd_fire", "snd_override", "snd_set", "snd_engine"});
  FFZone z("text_zone");
  FFTextRecords text(z, ".");
  // The order of these calls matters: a TYPE:NAME reference finds only what was added before it.
  // The attachment and tracer come before the weapon that names them, and the weapon before the
  // vehicle.
  text.addAsset("attachment", "att_text",
                R"({ type 4 overrides [ { fieldType 3 operation 2 text "_x" } { fieldType 5 number [0 0 192 63] } ]
                     overrideFieldIds [ 24 1336 ] knifeTagOverride "tag_knife" })",
                1);
  text.addAsset("tracer", "tracer_text", "{ material { info { name \"tracer_mat\" } } }", 3);
  text.addAsset("weapon", "weapon_text", WEAPON_TEXT, 4);
  text.addAsset("vehicle", "vehicle_text",
                R"({ type 5 phys { physicsEnabled 1 massProperties [1 2 3 4 5 6 7 8 9] graphName "graph" }
                     weapon weapon:weapon_text idleSound "snd_engine" surfaceSounds.52 "snd_engine"
                     surfaceForwardSpeed 250 names5C4 [ "tag_a" ] })",
                20);
  // The second segment is a record nested inside the link of the first, not a reference.
  // extraCount 1 stands beside three extras values, as one extra takes three.
  text.addAsset("vehicle_track", "track_text",
                R"({ segments [ { targetname "seg_a" sectors [ { length 64 extras [1 2 3] extraCount 1 } ]
                                  nextSegments [ { segment [ { targetname "seg_b" } ] } ] } ] })",
                24);
  // An event's type decides which member holds its data: here 3 goes with sound, 4 with text and 5
  // with raw.
  text.addAsset("scriptable", "scriptable_text",
                R"({ parts [ { name "part" states [ { name "state"
                       events [ { type 3 sound "snd_fire" } { type 4 text "event_text" } { type 5 raw [1 2 3] } ] } ] } ]
                     notetracks [ { name "nt" kind 1 sound "snd_set" } ] instanceByteCount 2 })",
                27);
  // Each grid cell takes four values, so a grid of 1 x 1 x 2 needs 2 * 4 = 8 of them.
  text.addAsset("vectorfield", "vectorfields/text",
                "{ volumes [ { xCount 1 yCount 1 zCount 2 cells [1 2 3 4 5 6 7 8] kind 1 } ] extents [1 2 3] }", 31);
  text.addAsset("surfacefx", "surfacefx_text", "{ effects [ null null ] }", 32);
  text.addAsset("skeletonscript", "skel_text", R"({ boneSet { bytes [7 8] names [ "j_a" ] } values [9] })", 33);

  // Everything below reads what the loader produced from the written bytes, not the records built
  // above, so a failed load ends the test here.
  const FFLoad r = load(z.write(options(FFCompression::STORED)), "text_zone");
  ASSERT_FALSE(r.failed) << r.error;
  const WeaponAttachment* a = FFTest_Find<WeaponAttachment>(ASSET_TYPE_ATTACHMENT, "att_text");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->overrideCount, 2u);  // counted from the list given
  EXPECT_STREQ(FFTest_Get(a->overrides[0].text), "_x");
  EXPECT_EQ(a->overrides[1].number[3], 63);
  EXPECT_STREQ(ScrString_GetText(a->knifeTagOverride), "tag_knife");

  const WeaponDef* w = FFTest_Find<WeaponDef>(ASSET_TYPE_WEAPON, "weapon_text");
  ASSERT_NE(w, nullptr);
  EXPECT_STREQ(FFTest_Get(w->text008), "WEAPON_TEXT");
  // A model written in place is expected to become an asset of its own: the weapon's pointer must
  // equal what a lookup by name returns.
  EXPECT_EQ(FFTest_Get(w->viewModels[0]), FFTest_Find<XModel>(ASSET_TYPE_XMODEL, "vm_text"));
  EXPECT_STREQ(ScrString_GetText(w->hideTags[1]), "tag_b");
  EXPECT_EQ(w->attachmentCount, 1);
  // Pointers are compared, not contents: the reference must lead to the very attachment found by
  // name, not to a second copy.
  EXPECT_EQ(FFTest_Get(w->attachments[0]), a);
  EXPECT_EQ(w->soundOverrideCount, 1);
  EXPECT_EQ(FFTest_Get(w->soundOverrides[0].sound), sounds["snd_override"]);
  EXPECT_EQ(FFTest_Get(w->sounds[3]), sounds["snd_fire"]);
  EXPECT_EQ(FFTest_Get(w->soundList388[0].sound), sounds["snd_fire"]);
  EXPECT_EQ(FFTest_Get(w->tracerA), FFTest_Find<TracerDef>(ASSET_TYPE_TRACER, "tracer_text"));
  EXPECT_EQ(FFTest_Get(w->soundSet[0].sounds[1]), sounds["snd_set"]);
  EXPECT_EQ(w->clipSize, 12);
  // The second value under a count of 1, which shows that the whole pair was loaded.
  EXPECT_EQ(w->entriesC00[1], 4u);
  EXPECT_STREQ(ScrString_GetText(w->nameD24), "tag_a");

  const VehicleDef* v = FFTest_Find<VehicleDef>(ASSET_TYPE_VEHICLE, "vehicle_text");
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->type, 5);
  EXPECT_EQ(v->phys.massProperties[8], 9.0f);
  EXPECT_EQ(FFTest_Get(v->weapon), w);
  EXPECT_EQ(FFTest_Get(v->idleSound), sounds["snd_engine"]);
  EXPECT_EQ(FFTest_Get(v->surfaceSounds[52]), sounds["snd_engine"]);
  EXPECT_EQ(v->surfaceForwardSpeed, 250.0f);

  const VehicleTrack* t = FFTest_Find<VehicleTrack>(ASSET_TYPE_VEHICLE_TRACK, "track_text");
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(t->segmentCount, 1u);
  // The last of the three values that belong to the single extra.
  EXPECT_EQ(t->segments[0].sectors[0].extras[2], 3u);
  // Follows the link out of the first segment to reach the nested one, which the track's own
  // segmentCount of 1 does not include.
  const VehicleTrackSegment* b = FFTest_Get(t->segments[0].nextSegments[0].segment);
  ASSERT_NE(b, nullptr);
  EXPECT_STREQ(FFTest_Get(b->targetname), "seg_b");

  const ScriptableDef* s = FFTest_Find<ScriptableDef>(ASSET_TYPE_SCRIPTABLE, "scriptable_text");
  ASSERT_NE(s, nullptr);
  const ScriptableState& state = s->parts[0].states[0];
  ASSERT_EQ(state.eventCount, 3);
  EXPECT_EQ(FFTest_Get(state.events[0].sound), sounds["snd_fire"]);
  EXPECT_STREQ(FFTest_Get(state.events[1].text), "event_text");
  EXPECT_EQ(state.events[2].raw[2], 3);
  EXPECT_EQ(FFTest_Get(s->notetracks[0].sound), sounds["snd_set"]);

  const VectorField* f = FFTest_Find<VectorField>(ASSET_TYPE_VECTORFIELD, "vectorfields/text");
  ASSERT_NE(f, nullptr);
  // The last of the eight values, so a grid loaded short would show here.
  EXPECT_EQ(f->volumes[0].cells[7], 8u);
  const SurfaceFxTable* fx = FFTest_Find<SurfaceFxTable>(ASSET_TYPE_SURFACEFX, "surfacefx_text");
  ASSERT_NE(fx, nullptr);
  const SkeletonScript* k = FFTest_Find<SkeletonScript>(ASSET_TYPE_SKELETONSCRIPT, "skel_text");
  ASSERT_NE(k, nullptr);
  // The description gives no byteCount; the 2 comes from the length of the list [7 8].
  EXPECT_EQ(k->boneSet.byteCount, 2);
  EXPECT_STREQ(ScrString_GetText(k->boneSet.names[0]), "j_a");
  EXPECT_EQ(k->values[0], 9u);
}

TEST_F(FFRecordsText, MistakesAreRefusedWithTheirLine) {
  struct Case {
    const char* type;
    const char* body;
    const char* message;
  };
  // Each body breaks one rule, and the message is a fragment of the expected error. Index 74 fails
  // because sounds has 36 elements, 0 to 35. Three viewModels fail even though all are null, since
  // the member points at 2. The vehicle case names a tracer that was never added, yet the error
  // expected is the wrong type, not the missing asset.
  const Case cases[] = {
      {"weapon", "{ sounds.0 7 }", "a sound reference is null, TYPE:NAME or a record in braces"},
      {"weapon", "{ sounds.74 \"x\" }", "past the member's 36"},
      {"weapon", "{ attachments [ attachment:none ] }", "attachment:none is not defined before"},
      {"vehicle", "{ weapon tracer:t }", "is not a weapon"},
      {"weapon", "{ viewModels [ null null null ] }", "viewModels points at 2 elements"},
  };
  for (const Case& c : cases) {
    // A new zone for each case keeps anything left by a refused description away from the next
    // one.
    FFZone z("mistakes");
    FFTextRecords text(z, ".");
    try {
      text.addAsset(c.type, "x", c.body, 1);
      // Reached only if addAsset did not throw. The failure is not fatal, so the remaining cases
      // still run.
      ADD_FAILURE() << c.body << ": accepted";
    } catch (const FFWriteError& e) {
      // The fragment may stand anywhere in the error, so text around it does not matter.
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.body << ": " << e.what();
    }
  }
}

// ffwrite writes the zone a description gives and ffdump lists it through
// the engine's loader (the zone brings the default alias list its sound
// names fall back to).
TEST(FFRecordsTextTools, FfwriteAndFfdumpHandleTheNewTypes) {
  // mkdtemp overwrites the X characters in place, so this must be a writable array and not a
  // pointer to a literal.
  char dir[] = "/tmp/ff_text_b_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string folder = dir;
  // The stream is a temporary, destroyed at the end of this statement, which flushes and closes
  // the file before ffwrite opens it. Assets are again listed before those that refer to them.
  std::ofstream(folder + "/zone.txt") << "zone tools_b\n"
                                         "asset sound null { }\n"
                                         "asset tracer tr { }\n"
                                         "asset attachment att { overrides [ { fieldType 3 text \"a\" } ] overrideFieldIds [ 24 ] }\n"
                                         "asset weapon gun { tracerA tracer:tr attachments [ attachment:att ] sounds.0 \"snd_fire\" }\n"
                                         "asset vehicle car { weapon weapon:gun }\n"
                                         "asset vehicle_track trk { segments [ { targetname \"s\" } ] }\n"
                                         "asset scriptable sc { parts [ { name \"p\" } ] }\n"
                                         "asset vectorfield vf { }\n"
                                         "asset surfacefx sfx { }\n"
                                         "asset skeletonscript sk { values [ 1 ] }\n";
  const std::string out = folder + "/zone.ff", listing = folder + "/listing.txt";
  ASSERT_EQ(std::system((FFTest_ToolPath("ffwrite") + " " + folder + "/zone.txt " + out).c_str()), 0);
  // The shell sends the tool's standard output to the listing file, which is read back below.
  ASSERT_EQ(std::system((FFTest_ToolPath("ffdump") + " " + out + " > " + listing).c_str()), 0);
  const std::vector<uint8_t> text = FFTest_ReadFile(listing);
  // The whole listing must match: one line of type and name for each asset, in the order of
  // zone.txt, with nothing before, between or after.
  EXPECT_EQ(std::string(text.begin(), text.end()),
            "sound null\ntracer tr\nattachment att\nweapon gun\nvehicle car\nvehicle_track trk\nscriptable sc\nvectorfield vf\n"
            "surfacefx sfx\nskeletonscript sk\n");
  // rmdir removes only an empty directory, so the three files have to go first.
  for (const char* f : {"/zone.txt", "/zone.ff", "/listing.txt"}) unlink((folder + f).c_str());
  rmdir(dir);
}

}  // namespace
