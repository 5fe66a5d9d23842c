// Sound records: alias lists with their aliases, files and the curves,
// contexts and presets they refer to, loaded sounds, submixes, driver
// globals, and the equipment sound table whose sound names become the
// alias lists of those names; writer-made zones loaded through the engine's
// loader, their members read back and their walks.
#include <cstring>

#include "ff_fx_sound_env.h"

namespace {

// Byte i becomes (seed + 7 * i) modulo 256: seed 1 gives 1, 8, 15, and at index 37 the sum 260
// wraps to 4. As 7 is odd, the pattern repeats only after 256 bytes, so bytes that moved by a few
// places do not match.
void fill(void* p, size_t size, int seed) {
  uint8_t* b = static_cast<uint8_t*>(p);
  for (size_t i = 0; i < size; ++i) b[i] = static_cast<uint8_t>(seed + i * 7);
}

// The counterpart of fill, with the same formula; size and seed must be the ones used to fill. A
// null pointer gives false, so a caller can pass a loaded member directly and get a failed
// expectation instead of a crash.
bool holds(const void* p, size_t size, int seed) {
  const uint8_t* b = static_cast<const uint8_t*>(p);
  if (!b) return false;
  for (size_t i = 0; i < size; ++i)
    if (b[i] != static_cast<uint8_t>(seed + i * 7)) return false;
  return true;
}

// The marker for a pointer whose target follows in the stream. The zone below stores it as plain
// data, in places where the loader must not act on it.
constexpr uint64_t FOLLOW = DB_PTR_FOLLOW;

// The raw bytes of a record outside [from, from + 8) filled from the seed.
template <typename T>
T* rawRecord(FFZone& z, const std::string& name, size_t nameAt, int seed) {
  T* r = z.make<T>();
  // The fill covers the whole record, name included, so the name pointer has to be written after
  // it. In the other order the pattern would overwrite the pointer.
  fill(r, sizeof(T), seed);
  const char* kept = z.keep(name);
  // The name is placed by byte offset because its position differs by type: 8 for the three
  // curves, 0 for the context and the presets.
  std::memcpy(reinterpret_cast<uint8_t*>(r) + nameAt, &kept, sizeof(kept));
  return r;
}

// The bytes of a record outside its name member are as filled.
template <typename T>
bool rawHolds(const T* r, size_t nameAt, int seed) {
  // The eight name bytes are skipped because they hold a pointer after loading and no longer the
  // pattern. With nameAt 8, bytes 0 to 7 and those from 16 on are compared.
  const uint8_t* b = reinterpret_cast<const uint8_t*>(r);
  for (size_t i = 0; i < sizeof(T); ++i)
    if ((i < nameAt || i >= nameAt + 8) && b[i] != static_cast<uint8_t>(seed + i * 7)) return false;
  return true;
}

// One zone shared by the alias, curve and walk tests. Each test builds its own instance, and the
// seeds and names used here are repeated in the expectations, so a change on one side needs the
// same change on the other.
struct SoundZone {
  FFZone z{"snd_zone"};

  SoundZone() {
    FFTest_AddDefaults(z);
    // The curves, the context and the Doppler preset are not added to the zone as assets of their
    // own. They reach the pool only because the alias list below points at them, so finding them
    // by name later also proves that nested references are linked.
    SndCurve* volume = rawRecord<SndCurve>(z, "curve_vol", 8, 1);
    LpfCurve* lpf = rawRecord<LpfCurve>(z, "lpf_a", 8, 2);
    ReverbSendCurve* send = rawRecord<ReverbSendCurve>(z, "rsc_a", 8, 3);
    SndContext* context = rawRecord<SndContext>(z, "ctx_a", 0, 4);
    DopplerPreset* doppler = rawRecord<DopplerPreset>(z, "dop_a", 0, 5);
    // Added on its own, since no alias refers to it. The walk test uses that and expects it to
    // stay unmarked.
    z.addAsset(ASSET_TYPE_REVERBPRESET, rawRecord<ReverbPreset>(z, "rev_a", 0, 6));
    SndDriverGlobals* driver = FFTest_Named<SndDriverGlobals>(z, "drv");
    // The block's length is not set in the record, so the 1456 here has to match the 1456 in the
    // test that reads it back.
    driver->data = z.make<uint8_t>(1456);
    fill(driver->data, 1456, 7);
    z.addAsset(ASSET_TYPE_SNDDRIVERGLOBALS, driver);
    SoundSubmix* submix = FFTest_Named<SoundSubmix>(z, "submix_a");
    submix->entryCount = 2;
    submix->entries = z.make<SoundSubmixEntry>(2);
    submix->entries[0].name = z.keep("music");
    submix->entries[1].name = z.keep("voice");
    // Only the second entry gets a pattern, in the 16 bytes behind its 8-byte name pointer. That
    // shows the entries are read at the right stride.
    fill(reinterpret_cast<uint8_t*>(&submix->entries[1]) + 8, 16, 8);
    z.addAsset(ASSET_TYPE_SOUNDSUBMIX, submix);

    LoadedSound* shotData = FFTest_LoadedSound(z, "ls/shot", {9, 8, 7, 6, 5});
    shotData->info.names.first = z.keep("sound/");
    shotData->info.names.second = z.keep("shot.wav");
    // This sound has no data bytes and describes a range in a pack instead, so its data pointer is
    // expected to be null after the load.
    LoadedSound* packed = FFTest_LoadedSound(z, "ls/packed", {});
    packed->info.localized = 1;
    packed->info.packIndex = 4;
    // The offset needs more than 32 bits: cut to 32 it would read back as 0x23456789, and the
    // comparison would fail.
    packed->info.range.offset = 0x123456789ull;
    packed->info.range.size = 0x4000;

    SoundAliasList* shot = FFTest_AliasList(z, "snd/shot", 2);
    shot->subListCount = 2;
    shot->subLists = z.make<SndSubList>(2);
    shot->subLists[0] = SndSubList{0x34, 0x12};
    shot->subLists[1] = SndSubList{0xDC, 0xFE};
    // The first alias fills nearly all of its references and has a file of kind 1, which points
    // straight at a loaded sound. Its secondary name is left out on purpose of the null check in
    // the reading test.
    SoundAlias& a0 = shot->head[0];
    a0.subtitle = z.keep("subtitle");
    a0.chainAliasName = z.keep("t3");
    a0.squelchName = z.keep("x28");
    a0.soundFile = z.make<SoundFile>();
    a0.soundFile->type = 1;
    a0.soundFile->loadedSound = shotData;
    a0.context = context;
    a0.volumeFalloffCurve = volume;
    a0.lpfCurve = lpf;
    a0.reverbSendCurve = send;
    a0.speakerMap = z.make<SpeakerMap>();
    a0.speakerMap->name = z.keep("setup_a");
    fill(reinterpret_cast<uint8_t*>(a0.speakerMap) + 16, 16, 9);
    a0.dopplerPreset = doppler;
    // The second alias covers kind 3, where one file holds both a loaded sound and a stream with
    // its own texts. It sets no context, so a null reference is covered next to the filled one in
    // the first alias.
    SoundAlias& a1 = shot->head[1];
    a1.soundFile = z.make<SoundFile>();
    a1.soundFile->type = 3;
    a1.soundFile->loadedStream.loadedSound = packed;
    a1.soundFile->loadedStream.stream.names.first = z.keep("dir");
    a1.soundFile->loadedStream.stream.names.second = z.keep("file");
    // The same curve as in the first alias. Together with the speaker map below it checks that a
    // target used twice is loaded once: the reader expects equal addresses for both aliases.
    a1.volumeFalloffCurve = volume;
    a1.speakerMap = a0.speakerMap;  // shared
    z.addAsset(ASSET_TYPE_SOUND, shot);

    // A stream in a pack loads no texts: its range stays as stored, even
    // bytes that look like the follow marker; a file of kind 0 holds
    // nothing.
    SoundAliasList* amb = FFTest_AliasList(z, "snd/amb", 2);
    amb->head[0].soundFile = z.make<SoundFile>();
    amb->head[0].soundFile->type = 2;
    amb->head[0].soundFile->stream.packIndex = 7;
    amb->head[0].soundFile->stream.range.offset = FOLLOW;
    amb->head[0].soundFile->stream.range.size = FOLLOW;
    amb->head[1].soundFile = z.make<SoundFile>();
    // The type stays 0 and the marker is put at byte 8, behind it. A loader that treated kind 0
    // like a kind with content could take these bytes for a pointer to follow; the reader compares
    // them unchanged.
    std::memcpy(reinterpret_cast<uint8_t*>(amb->head[1].soundFile) + 8, &FOLLOW, 8);
    z.addAsset(ASSET_TYPE_SOUND, amb);

    // No aliases behind a pointer that follows.
    SoundAliasList* empty = FFTest_AliasList(z, "snd/empty", 0);
    // One alias is made only to give the list a non-null head; with a count of 0 its content is
    // not to be read.
    empty->head = z.make<SoundAlias>();
    z.addAsset(ASSET_TYPE_SOUND, empty);
  }
};

class FFSound : public FFFxSoundTest {};

TEST_F(FFSound, AliasListsReadBackAsWritten) {
  SoundZone sz;
  const FFLoad r = load(sz.z.write(options(FFCompression::STORED)), "snd_zone");
  ASSERT_FALSE(r.failed) << r.error;
  const SoundAliasList* shot = FFTest_Find<SoundAliasList>(ASSET_TYPE_SOUND, "snd/shot");
  ASSERT_NE(shot, nullptr);
  ASSERT_EQ(shot->count, 2);
  ASSERT_EQ(shot->subListCount, 2);
  // The shift binds tighter than the OR, so this is first + 256 * count: 0x34 and 0x12 give
  // 0x1234, and 0xDC and 0xFE give 0xFEDC. Swapped bytes would give 0x3412 instead.
  EXPECT_EQ(shot->subLists[0].first | shot->subLists[0].count << 8, 0x1234);
  EXPECT_EQ(shot->subLists[1].first | shot->subLists[1].count << 8, 0xFEDC);
  const SoundAlias& a0 = shot->head[0];
  EXPECT_STREQ(FFTest_Get(a0.aliasName), "snd/shot");
  EXPECT_STREQ(FFTest_Get(a0.subtitle), "subtitle");
  EXPECT_EQ(FFTest_Get(a0.secondaryAliasName), nullptr);
  EXPECT_STREQ(FFTest_Get(a0.chainAliasName), "t3");
  EXPECT_STREQ(FFTest_Get(a0.squelchName), "x28");
  const SoundFile* f0 = FFTest_Get(a0.soundFile);
  ASSERT_NE(f0, nullptr);
  EXPECT_EQ(f0->type, 1);
  const LoadedSound* shotData = FFTest_Find<LoadedSound>(ASSET_TYPE_LOADED_SOUND, "ls/shot");
  ASSERT_NE(shotData, nullptr);
  EXPECT_EQ(FFTest_Get(f0->loadedSound), shotData);
  EXPECT_EQ(FFTest_Get(a0.context), FFTest_Find<SndContext>(ASSET_TYPE_SNDCONTEXT, "ctx_a"));
  const SndCurve* volume = FFTest_Find<SndCurve>(ASSET_TYPE_SNDCURVE, "curve_vol");
  EXPECT_EQ(FFTest_Get(a0.volumeFalloffCurve), volume);
  EXPECT_EQ(FFTest_Get(a0.lpfCurve), FFTest_Find<LpfCurve>(ASSET_TYPE_LPFCURVE, "lpf_a"));
  EXPECT_EQ(FFTest_Get(a0.reverbSendCurve), FFTest_Find<ReverbSendCurve>(ASSET_TYPE_REVERBSENDCURVE, "rsc_a"));
  EXPECT_EQ(FFTest_Get(a0.dopplerPreset), FFTest_Find<DopplerPreset>(ASSET_TYPE_DOPPLERPRESET, "dop_a"));
  const SpeakerMap* setup = FFTest_Get(a0.speakerMap);
  ASSERT_NE(setup, nullptr);
  EXPECT_STREQ(FFTest_Get(setup->name), "setup_a");
  EXPECT_TRUE(holds(reinterpret_cast<const uint8_t*>(setup) + 16, 16, 9));

  // Kind 3: the loaded sound, then the stream's texts.
  const SoundAlias& a1 = shot->head[1];
  const SoundFile* f1 = FFTest_Get(a1.soundFile);
  ASSERT_EQ(f1->type, 3);
  EXPECT_EQ(FFTest_Get(f1->loadedStream.loadedSound), FFTest_Find<LoadedSound>(ASSET_TYPE_LOADED_SOUND, "ls/packed"));
  EXPECT_STREQ(FFTest_Get(f1->loadedStream.stream.names.first), "dir");
  EXPECT_STREQ(FFTest_Get(f1->loadedStream.stream.names.second), "file");
  // The loaded sound's own texts came first.
  EXPECT_LT(reinterpret_cast<uintptr_t>(FFTest_Get(FFTest_Get(f1->loadedStream.loadedSound)->name)),
            reinterpret_cast<uintptr_t>(FFTest_Get(f1->loadedStream.stream.names.first)));
  EXPECT_EQ(FFTest_Get(a1.volumeFalloffCurve), volume);
  // Address equality, not equal content: both aliases must share the one speaker map.
  EXPECT_EQ(FFTest_Get(a1.speakerMap), setup);
  EXPECT_EQ(FFTest_Get(a1.context), nullptr);

  const SoundAliasList* amb = FFTest_Find<SoundAliasList>(ASSET_TYPE_SOUND, "snd/amb");
  ASSERT_NE(amb, nullptr);
  const SoundFile* stream = FFTest_Get(amb->head[0].soundFile);
  EXPECT_EQ(stream->type, 2);
  EXPECT_EQ(stream->stream.packIndex, 7);
  EXPECT_EQ(FFTest_Get(stream->stream.range.offset), FOLLOW);
  EXPECT_EQ(FFTest_Get(stream->stream.range.size), FOLLOW);
  EXPECT_EQ(std::memcmp(reinterpret_cast<const uint8_t*>(FFTest_Get(amb->head[1].soundFile)) + 8, &FOLLOW, 8), 0);

  const SoundAliasList* empty = FFTest_Find<SoundAliasList>(ASSET_TYPE_SOUND, "snd/empty");
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->count, 0);
  ASSERT_NE(FFTest_Get(empty->head), nullptr);
  // With no aliases to read, only the pointer itself can be checked: it must be set and aligned to
  // 4 bytes.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(FFTest_Get(empty->head)) % 4, 0u);
}

TEST_F(FFSound, CurvesPresetsLoadedSoundsAndSubmixesReadBackAsWritten) {
  SoundZone sz;
  // The tests over this zone use different compression modes (stored, zlib blocks, plain zlib), so
  // the same content also passes through different read paths.
  const FFLoad r = load(sz.z.write(options(FFCompression::BLOCKS_ZLIB)), "snd_zone");
  ASSERT_FALSE(r.failed) << r.error;
  // A curve's name is its second word, a context's and a preset's their
  // first; the rest is as stored.
  const LpfCurve* lpf = FFTest_Find<LpfCurve>(ASSET_TYPE_LPFCURVE, "lpf_a");
  ASSERT_NE(lpf, nullptr);
  EXPECT_STREQ(DB_GetXAssetHeaderName(ASSET_TYPE_LPFCURVE, lpf), "lpf_a");
  EXPECT_TRUE(rawHolds(lpf, 8, 2));
  EXPECT_TRUE(rawHolds(FFTest_Find<SndCurve>(ASSET_TYPE_SNDCURVE, "curve_vol"), 8, 1));
  EXPECT_TRUE(rawHolds(FFTest_Find<ReverbSendCurve>(ASSET_TYPE_REVERBSENDCURVE, "rsc_a"), 8, 3));
  const DopplerPreset* doppler = FFTest_Find<DopplerPreset>(ASSET_TYPE_DOPPLERPRESET, "dop_a");
  ASSERT_NE(doppler, nullptr);
  EXPECT_STREQ(DB_GetXAssetHeaderName(ASSET_TYPE_DOPPLERPRESET, doppler), "dop_a");
  EXPECT_TRUE(rawHolds(doppler, 0, 5));
  EXPECT_TRUE(rawHolds(FFTest_Find<SndContext>(ASSET_TYPE_SNDCONTEXT, "ctx_a"), 0, 4));
  EXPECT_TRUE(rawHolds(FFTest_Find<ReverbPreset>(ASSET_TYPE_REVERBPRESET, "rev_a"), 0, 6));

  const SndDriverGlobals* driver = FFTest_Find<SndDriverGlobals>(ASSET_TYPE_SNDDRIVERGLOBALS, "drv");
  ASSERT_NE(driver, nullptr);
  EXPECT_TRUE(holds(FFTest_Get(driver->data), 1456, 7));
  const SoundSubmix* submix = FFTest_Find<SoundSubmix>(ASSET_TYPE_SOUNDSUBMIX, "submix_a");
  ASSERT_NE(submix, nullptr);
  ASSERT_EQ(submix->entryCount, 2u);
  EXPECT_STREQ(FFTest_Get(submix->entries[0].name), "music");
  EXPECT_STREQ(FFTest_Get(submix->entries[1].name), "voice");
  // Size 16 and seed 8 repeat the call to fill in SoundZone; the offset of 8 steps over the
  // entry's name pointer.
  EXPECT_TRUE(holds(reinterpret_cast<const uint8_t*>(&submix->entries[1]) + 8, 16, 8));

  const LoadedSound* shot = FFTest_Find<LoadedSound>(ASSET_TYPE_LOADED_SOUND, "ls/shot");
  ASSERT_NE(shot, nullptr);
  ASSERT_EQ(shot->data.size, 5u);
  // The sound was written as 9, 8, 7, 6, 5; its first and last bytes are checked together with the
  // size of 5.
  EXPECT_EQ(FFTest_Get(shot->data.data)[0], 9);
  EXPECT_EQ(FFTest_Get(shot->data.data)[4], 5);
  EXPECT_STREQ(FFTest_Get(shot->info.names.first), "sound/");
  EXPECT_STREQ(FFTest_Get(shot->info.names.second), "shot.wav");
  const LoadedSound* packed = FFTest_Find<LoadedSound>(ASSET_TYPE_LOADED_SOUND, "ls/packed");
  ASSERT_NE(packed, nullptr);
  EXPECT_EQ(packed->info.localized, 1);
  EXPECT_EQ(packed->info.packIndex, 4);
  EXPECT_EQ(FFTest_Get(packed->info.range.offset), 0x123456789ull);
  EXPECT_EQ(FFTest_Get(packed->info.range.size), 0x4000u);
  EXPECT_EQ(FFTest_Get(packed->data.data), nullptr);
}

TEST_F(FFSound, TheWalkMarksWhatAnAliasListRefersTo) {
  SoundZone sz;
  const FFLoad r = load(sz.z.write(options(FFCompression::ZLIB)), "snd_zone");
  ASSERT_FALSE(r.failed) << r.error;
  EXPECT_TRUE(FFTest_WalkFrom(ASSET_TYPE_SOUND, "snd/shot"));
  struct Case {
    XAssetType type;
    const char* name;
    bool marked;
  };
  // The marked cases are what snd/shot reaches through its two aliases; ls/packed hangs only on
  // the second one, in its kind 3 file. snd/amb and rev_a sit in the same zone but nothing in
  // snd/shot refers to them, so they show that the walk follows references and does not mark the
  // whole zone.
  const Case cases[] = {
      {ASSET_TYPE_SOUND, "snd/shot", true},          {ASSET_TYPE_LOADED_SOUND, "ls/shot", true},
      {ASSET_TYPE_LOADED_SOUND, "ls/packed", true},  {ASSET_TYPE_SNDCONTEXT, "ctx_a", true},
      {ASSET_TYPE_SNDCURVE, "curve_vol", true},      {ASSET_TYPE_LPFCURVE, "lpf_a", true},
      {ASSET_TYPE_REVERBSENDCURVE, "rsc_a", true},   {ASSET_TYPE_DOPPLERPRESET, "dop_a", true},
      {ASSET_TYPE_SOUND, "snd/amb", false},          {ASSET_TYPE_REVERBPRESET, "rev_a", false},
  };
  for (const Case& c : cases) EXPECT_EQ(FFTest_Marked(c.type, c.name), c.marked) << c.name;
}

// An equipment table of two by one cells of two entries: names, grids with
// null rows and cells, sound rows, the default row and the blocks. Its
// sounds are named: one loaded before it, one after it, one nowhere.
struct EquipZone {
  FFZone z{"equip_zone"};

  EquipZone() {
    FFTest_AddDefaults(z);
    SoundAliasList* shot = FFTest_AliasList(z, "snd/shot", 1);
    z.addAsset(ASSET_TYPE_SOUND, shot);
    // The count of 3 tells the real list from a default, whose count is 0. The list is created
    // here but added to the zone only after the table.
    SoundAliasList* later = FFTest_AliasList(z, "snd/later", 3);
    SoundAliasList* missing = FFTest_Named<SoundAliasList>(z, "snd/missing");

    EquipSndTable* t = FFTest_Named<EquipSndTable>(z, "equip");
    // The grids have countA rows of countB cells with countC entries each. The first rows go by
    // countA and the second rows by countB, with countC pairs in each row and in the default row,
    // and there is one block for each of countA.
    t->countA = 2;
    t->countB = 1;
    t->countC = 2;
    t->firstNames = z.make<const char*>(2);
    t->firstNames[0] = z.keep("walk");
    t->firstNames[1] = z.keep("run");
    t->secondNames = z.make<EquipSndNamedRecord>();
    t->secondNames[0].name = z.keep("grass");
    t->firstGrid = z.make<EquipSndGridRow>(2);
    t->firstGrid[0].cells = z.make<EquipSndGridCell>();
    t->firstGrid[0].cells[0].entries = z.make<EquipSndGridEntry>(2);
    fill(t->firstGrid[0].cells[0].entries, 24, 1);
    // Row 0 has no cells at all, while row 1 has a cell without entries, so null is covered at
    // both levels of the grid.
    t->secondGrid = z.make<EquipSndGridRow>(2);
    t->secondGrid[1].cells = z.make<EquipSndGridCell>();  // its one cell null
    t->firstRows = z.make<EquipSndRow>(2);
    t->firstRows[0].pairs = z.make<EquipSndPair>(2);
    t->firstRows[0].pairs[0] = {shot, missing};
    t->firstRows[0].pairs[1] = {nullptr, shot};
    t->secondRows = z.make<EquipSndRow>();
    t->secondRows[0].pairs = z.make<EquipSndPair>(2);
    // Pair 0 of this row stays null, and pair 1 names the same list in both members.
    t->secondRows[0].pairs[1] = {later, later};
    t->defaultRow = z.make<EquipSndPair>(2);
    t->defaultRow[0] = {shot, later};
    t->blocks = z.make<EquipSndBlock>(2);
    // Index 13 is the last pair of a block, and this is the last block, so a loader that stops
    // short would miss it. Block 0 stays empty for the null check.
    t->blocks[1].pairs[13] = {missing, shot};
    // The table must go in before the later list. Its reference to snd/later then finds no list
    // and makes a default, which the real list replaces; the other way round that replacement
    // would not be tested.
    z.addAsset(ASSET_TYPE_EQUIPSNDTABLE, t);
    z.addAsset(ASSET_TYPE_SOUND, later);
  }
};

TEST_F(FFSound, AnEquipmentTableTakesTheSoundsItNames) {
  EquipZone ez;
  const FFLoad r = load(ez.z.write(options(FFCompression::STORED)), "equip_zone");
  ASSERT_FALSE(r.failed) << r.error;
  const EquipSndTable* t = FFTest_Find<EquipSndTable>(ASSET_TYPE_EQUIPSNDTABLE, "equip");
  ASSERT_NE(t, nullptr);
  const SoundAliasList* shot = FFTest_Find<SoundAliasList>(ASSET_TYPE_SOUND, "snd/shot");
  const SoundAliasList* later = FFTest_Find<SoundAliasList>(ASSET_TYPE_SOUND, "snd/later");
  const SoundAliasList* missing = FFTest_Find<SoundAliasList>(ASSET_TYPE_SOUND, "snd/missing");
  ASSERT_NE(shot, nullptr);
  ASSERT_NE(later, nullptr);
  ASSERT_NE(missing, nullptr);
  // The later list replaced the default its name made, in place.
  EXPECT_EQ(later->count, 3);
  EXPECT_FALSE(DB_IsAssetDefault(ASSET_TYPE_SOUND, "snd/later"));
  EXPECT_TRUE(DB_IsAssetDefault(ASSET_TYPE_SOUND, "snd/missing"));
  EXPECT_EQ(missing->count, 0);

  // The names lie at 4-aligned places: read whole.
  EXPECT_STREQ(static_cast<const char*>(DB_ReadPointer(FFTest_Get(t->firstNames) + 1)), "run");
  EXPECT_STREQ(FFTest_Get(t->secondNames[0].name), "grass");
  EXPECT_TRUE(holds(FFTest_Get(t->firstGrid[0].cells[0].entries), 24, 1));
  EXPECT_EQ(FFTest_Get(t->firstGrid[1].cells), nullptr);
  EXPECT_EQ(FFTest_Get(t->secondGrid[0].cells), nullptr);
  EXPECT_EQ(FFTest_Get(t->secondGrid[1].cells[0].entries), nullptr);
  const EquipSndPair* row = FFTest_Get(t->firstRows[0].pairs);
  EXPECT_EQ(FFTest_Get(row[0].first), shot);
  EXPECT_EQ(FFTest_Get(row[0].second), missing);
  EXPECT_EQ(FFTest_Get(row[1].first), nullptr);
  EXPECT_EQ(FFTest_Get(row[1].second), shot);
  EXPECT_EQ(FFTest_Get(t->firstRows[1].pairs), nullptr);
  EXPECT_EQ(FFTest_Get(t->secondRows[0].pairs[0].first), nullptr);
  // The table took this pointer while the name still stood for a default. It equals the loaded
  // list only because the replacement keeps the header's address.
  EXPECT_EQ(FFTest_Get(t->secondRows[0].pairs[1].first), later);
  EXPECT_EQ(FFTest_Get(t->secondRows[0].pairs[1].second), later);
  EXPECT_EQ(FFTest_Get(t->defaultRow[0].first), shot);
  EXPECT_EQ(FFTest_Get(t->defaultRow[0].second), later);
  EXPECT_EQ(FFTest_Get(t->blocks[1].pairs[13].first), missing);
  EXPECT_EQ(FFTest_Get(t->blocks[1].pairs[13].second), shot);
  EXPECT_EQ(FFTest_Get(t->blocks[0].pairs[13].first), nullptr);

  EXPECT_TRUE(FFTest_WalkFrom(ASSET_TYPE_EQUIPSNDTABLE, "equip"));
  for (const char* name : {"snd/shot", "snd/later", "snd/missing"})
    EXPECT_TRUE(FFTest_Marked(ASSET_TYPE_SOUND, name)) << name;
  // A missing sound gets a default under its own name and is not redirected to the type's shared
  // default, so the walk must leave that one unmarked.
  EXPECT_FALSE(FFTest_Marked(ASSET_TYPE_SOUND, FFTEST_DEFAULT_SOUND));
}

// With no entries per cell the grids' cells and the rows read nothing, but
// the blocks of fourteen pairs are still read.
TEST_F(FFSound, AnEquipmentTableWithoutEntriesStillReadsItsBlocks) {
  FFZone z("equip_zero");
  FFTest_AddDefaults(z);
  SoundAliasList* shot = FFTest_AliasList(z, "snd/shot", 1);
  z.addAsset(ASSET_TYPE_SOUND, shot);
  EquipSndTable* t = FFTest_Named<EquipSndTable>(z, "equip_zero");
  // The third count is not set and stays 0, which is the case under test. The arrays sized by it
  // still get one element, so their pointers are non-null while nothing may be read behind them.
  t->countA = 1;
  t->countB = 1;
  t->firstGrid = z.make<EquipSndGridRow>();
  t->firstGrid[0].cells = z.make<EquipSndGridCell>();
  t->firstGrid[0].cells[0].entries = z.make<EquipSndGridEntry>();
  t->firstRows = z.make<EquipSndRow>();
  t->firstRows[0].pairs = z.make<EquipSndPair>();
  t->defaultRow = z.make<EquipSndPair>();
  t->blocks = z.make<EquipSndBlock>();
  t->blocks[0].pairs[0].second = shot;
  z.addAsset(ASSET_TYPE_EQUIPSNDTABLE, t);
  const FFLoad r = load(z.write(options(FFCompression::STORED)), "equip_zero");
  ASSERT_FALSE(r.failed) << r.error;
  const EquipSndTable* lt = FFTest_Find<EquipSndTable>(ASSET_TYPE_EQUIPSNDTABLE, "equip_zero");
  ASSERT_NE(lt, nullptr);
  EXPECT_NE(FFTest_Get(lt->firstGrid[0].cells[0].entries), nullptr);
  EXPECT_NE(FFTest_Get(lt->defaultRow), nullptr);
  // The block comes after the empty grids and rows. Its sound resolves correctly only if the
  // loader consumed nothing for them and is still at the right place in the stream.
  EXPECT_EQ(FFTest_Get(lt->blocks[0].pairs[0].second), FFTest_Find<SoundAliasList>(ASSET_TYPE_SOUND, "snd/shot"));
}

}  // namespace
