// Lookups against a database that other threads change: a lookup waits for
// the zone being loaded (for the asset itself, and for what it refers to),
// and eight readers look assets up while the database thread links and the
// main thread unloads.
#include <atomic>
#include <chrono>
#include <random>
#include <thread>
#include <vector>

#include "core/text/com_string.h"
#include "database/db_test_env.h"

namespace {

constexpr size_t IMAGE_REF = 24;

bool walkMaterialImage(const void* record) {
  return Mark_XAssetRef(ASSET_TYPE_IMAGE,
                        reinterpret_cast<const void* const*>(static_cast<const uint8_t*>(record) + IMAGE_REF));
}

// A lookup on a thread of its own (neither the main nor the database thread).
class BackgroundLookup {
 public:
  BackgroundLookup(XAssetType type, std::string name, bool createDefault)
      : thread_([this, type, name, createDefault] {
          started_.store(true);
          result_ = DB_FindAssetHeader(type, name.c_str(), createDefault);
          done_.store(true);
        }) {
    while (!started_.load()) std::this_thread::yield();
  }
  ~BackgroundLookup() {
    if (thread_.joinable()) thread_.join();
  }
  // Still waiting after a while?
  bool stillWaiting() {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    return !done_.load();
  }
  XAssetHeader result() {
    thread_.join();
    return result_;
  }

 private:
  std::atomic<bool> started_{false};
  std::atomic<bool> done_{false};
  XAssetHeader result_{nullptr};
  std::thread thread_;
};

using LookupWait = DbTest;

TEST_F(LookupWait, MissingAssetWaitsForTheZoneBeingLoaded) {
  loadDefaults({ASSET_TYPE_IMAGE});
  DbTestZone& zone = loadZone("level", DB_ZONE_LEVEL);
  Sys_ClearDatabaseDone();  // the database thread is at work

  BackgroundLookup lookup(ASSET_TYPE_IMAGE, "img/streamed_in", true);
  EXPECT_TRUE(lookup.stillWaiting());
  EXPECT_FALSE(DB_AssetExists(ASSET_TYPE_IMAGE, "img/streamed_in"));  // no default made meanwhile

  Sys_RunAsThreadSlot(THREAD_CONTEXT_DATABASE, [&] {
    zone.add(ASSET_TYPE_IMAGE, "img/streamed_in", 5);
    Sys_DatabaseCompleted(false);
  });
  const XAssetHeader header = lookup.result();
  XAssetEntry* e = find(ASSET_TYPE_IMAGE, "img/streamed_in");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(header.data, e->header.data);
  EXPECT_EQ(e->zoneIndex, zone.index());
  EXPECT_EQ(DbTest_Tag(header.data, ASSET_TYPE_IMAGE), 5u);
  EXPECT_TRUE(e->flags & XASSET_FLAG_COMPLETE);
}

TEST_F(LookupWait, MissingAssetBecomesTheDefaultWhenLoadingEndsWithoutIt) {
  loadDefaults({ASSET_TYPE_IMAGE});
  Sys_ClearDatabaseDone();
  BackgroundLookup lookup(ASSET_TYPE_IMAGE, "img/never_comes", true);
  EXPECT_TRUE(lookup.stillWaiting());
  Sys_RunAsThreadSlot(THREAD_CONTEXT_DATABASE, [] { Sys_DatabaseCompleted(false); });
  const XAssetHeader header = lookup.result();
  ASSERT_NE(header.data, nullptr);
  EXPECT_EQ(DbTest_Tag(header.data, ASSET_TYPE_IMAGE), 0xDEFu);
  EXPECT_TRUE(find(ASSET_TYPE_IMAGE, "img/never_comes")->flags & XASSET_FLAG_COMPLETE);
}

// The asset is there but refers to a stand-in for something the loading
// zone has not brought yet: the lookup waits until it has.
TEST_F(LookupWait, AssetReferringToAMissingOneWaitsForIt) {
  DB_SetRecordWalkerForTest(ASSET_TYPE_MATERIAL, walkMaterialImage);
  loadDefaults({ASSET_TYPE_IMAGE});
  DbTestZone& zone = loadZone("level", DB_ZONE_LEVEL);
  XAssetEntry* placeholder;
  {
    DBExclusiveScope exclusive;
    placeholder = DB_CreateDefaultAsset(ASSET_TYPE_IMAGE, "img/later");
  }
  void* m = zone.makeRecord(ASSET_TYPE_MATERIAL, "mc/uses_later", 1);
  std::memcpy(static_cast<uint8_t*>(m) + IMAGE_REF, &placeholder->header.data, sizeof(void*));
  XAssetEntry* material = zone.addRecord(ASSET_TYPE_MATERIAL, m);
  Sys_ClearDatabaseDone();

  BackgroundLookup lookup(ASSET_TYPE_MATERIAL, "mc/uses_later", false);
  EXPECT_TRUE(lookup.stillWaiting());
  EXPECT_FALSE(material->flags & XASSET_FLAG_COMPLETE);

  Sys_RunAsThreadSlot(THREAD_CONTEXT_DATABASE, [&] {
    zone.add(ASSET_TYPE_IMAGE, "img/later", 9);  // overrides the stand-in at once
    Sys_DatabaseCompleted(false);
  });
  EXPECT_EQ(lookup.result().data, material->header.data);
  EXPECT_TRUE(material->flags & XASSET_FLAG_COMPLETE);
  EXPECT_EQ(placeholder->zoneIndex, zone.index());
  EXPECT_EQ(DbTest_Tag(placeholder->header.data, ASSET_TYPE_IMAGE), 9u);
}

// Eight readers look up loaded, missing and defaulted assets while the
// database thread links a zone that overrides half of them and the main
// thread unloads it again. Every answer must be a whole asset of the asked
// name, and each default must exist once.
TEST_F(LookupWait, EightReadersWhileTheDatabaseChanges) {
  constexpr int READERS = 8;
  constexpr int ANIMS = 2000;
  constexpr int DEFAULTS = 64;
  loadDefaults({ASSET_TYPE_XANIM});
  DbTestZone& base = loadZone("base", 0x4);
  for (int i = 0; i < ANIMS; ++i) base.add(ASSET_TYPE_XANIM, ("anim/" + std::to_string(i)).c_str(), 1);
  finishLoads();

  std::atomic<bool> writerDone{false};
  std::atomic<int> failures{0};
  auto reader = [&](int seed) {
    std::mt19937 rng(seed);
    char name[64];
    // The readers run as long as the writers do; the floor only makes sure
    // each one has started looking before the writers may finish.
    for (int n = 0; n < 2000 || !writerDone.load(); ++n) {
      const int pick = static_cast<int>(rng() % 4);
      const int i = static_cast<int>(rng() % ANIMS);
      XAssetHeader h{nullptr};
      bool wantNull = false;
      if (pick == 0 || pick == 1) {
        std::snprintf(name, sizeof(name), "ANIM/%d", i);
        h = DB_FindAssetHeader(ASSET_TYPE_XANIM, name, false);
      } else if (pick == 2) {
        std::snprintf(name, sizeof(name), "miss/%d", i);
        h = DB_FindAssetHeader(ASSET_TYPE_XANIM, name, false);
        wantNull = true;
      } else {
        std::snprintf(name, sizeof(name), "made/%d", i % DEFAULTS);
        h = DB_FindAssetHeader(ASSET_TYPE_XANIM, name, true);
      }
      if (wantNull != (h.data == nullptr)) failures.fetch_add(1);
      if (h.data) {
        DBSharedScope shared;  // headers change only under exclusive access
        if (I_stricmp(DB_GetXAssetHeaderName(ASSET_TYPE_XANIM, h.data), name) != 0) failures.fetch_add(1);
      }
      // Access favours readers: eight threads that never leave a gap would
      // hold the writers off for as long as the machine's scheduling lets
      // them. Real lookups come between other work: a short sleep rather
      // than a yield, so that the readers do not take every processor
      // from the writers they wait for.
      std::this_thread::sleep_for(std::chrono::microseconds(20));
    }
  };
  std::vector<std::thread> readers;
  for (int r = 0; r < READERS; ++r) readers.emplace_back(reader, r + 1);

  for (int round = 0; round < 3; ++round) {
    DbTestZone& patch = loadZone("patch", 0x8, DB_ZONE_LOAD_SYNC);
    Sys_RunAsThreadSlot(THREAD_CONTEXT_DATABASE, [&] {
      for (int i = 0; i < ANIMS; i += 2) patch.add(ASSET_TYPE_XANIM, ("anim/" + std::to_string(i)).c_str(), 2);
    });
    unloadZone(patch);
  }
  writerDone.store(true);
  for (std::thread& t : readers) t.join();

  EXPECT_EQ(failures.load(), 0);
  for (int i = 0; i < DEFAULTS; ++i) {
    const std::string n = "made/" + std::to_string(i);
    int copies = 0;
    for (uint32_t e = *DB_GetBucketLink(DB_GetBucketForName(ASSET_TYPE_XANIM, n.c_str())); e;
         e = DB_GetEntryAt(e)->nextHash)
      if (!I_stricmp(DB_GetAssetEntryName(DB_GetEntryAt(e)), n.c_str())) ++copies;
    EXPECT_LE(copies, 1) << n;
  }
  for (int i = 0; i < ANIMS; ++i) {
    XAssetEntry* e = find(ASSET_TYPE_XANIM, ("anim/" + std::to_string(i)).c_str());
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(DbTest_Tag(e->header.data, ASSET_TYPE_XANIM), 1u);
    EXPECT_EQ(e->zoneIndex, base.index());
  }
}

// More reader threads than the reader count has slots, so that some share
// one, and two writers: no reader is ever inside with a writer and no two
// writers are inside together. (Readers waiting for a writer to leave are
// in the reader count meanwhile.)
TEST(DatabaseAccess, ReadersSharingSlotsAndWritersNeverOverlap) {
  constexpr int READERS = 40;
  constexpr int WRITERS = 2;
  constexpr int WRITES = 200;
  std::atomic<int> readersInside{0};
  std::atomic<int> writersInside{0};
  std::atomic<int> faults{0};
  std::vector<std::thread> threads;
  for (int r = 0; r < READERS; ++r)
    threads.emplace_back([&] {
      // Readers are favoured: each leaves room between its visits, so the
      // writers get in while readers still come and go.
      for (int n = 0; n < 2000; ++n) {
        {
          DBSharedScope shared;
          readersInside.fetch_add(1);
          if (writersInside.load() != 0) faults.fetch_add(1);
          readersInside.fetch_sub(1);
        }
        std::this_thread::yield();
      }
    });
  for (int w = 0; w < WRITERS; ++w)
    threads.emplace_back([&] {
      for (int n = 0; n < WRITES; ++n) {
        DBExclusiveScope exclusive;
        if (writersInside.fetch_add(1) != 0) faults.fetch_add(1);
        if (readersInside.load() != 0) faults.fetch_add(1);
        std::this_thread::yield();
        if (readersInside.load() != 0) faults.fetch_add(1);
        writersInside.fetch_sub(1);
      }
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(faults.load(), 0);
  EXPECT_EQ(DB_GetReaderCount(), 0);
  EXPECT_FALSE(DB_IsExclusiveHeld());
}

}  // namespace
