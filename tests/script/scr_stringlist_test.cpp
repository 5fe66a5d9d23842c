// Interned script strings: interning and lookup, chains and buckets, user
// bits, freeing, the file-name form, limits, and use from several threads.
#include "script/scr_stringlist.h"

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/error.h"
#include "script/scr_memorytree.h"
#include "scr_test_engine.h"

namespace {

class ScrStringTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ScrTest_StartEngine();
    ScrString_Init();
    freeUnits = MT_GetFreeUnitCount();
  }
  void TearDown() override {
    ScrString_Shutdown();
    ScrTest_StopEngine();
  }

  // Every string gone and every unit back in the tree.
  void expectEmpty() {
    EXPECT_EQ(ScrString_GetCount(), 0u);
    EXPECT_EQ(MT_GetFreeUnitCount(), freeUnits);
  }

  uint32_t freeUnits = 0;
};

using ScrStringDeathTest = ScrStringTest;

// Runs f, which must raise the recoverable error; returns its text.
template <typename F>
std::string recoverableError(F f) {
  try {
    f();
  } catch (const ComErrorUnwind& e) {
    EXPECT_EQ(e.code, ERR_DROP);
    const std::string text = Com_GetErrorText();
    // The test is the recovery point: without the reset the next error
    // would count as raised during recovery, which is fatal.
    Com_ResetErrorState();
    return text;
  }
  ADD_FAILURE() << "no error raised";
  return {};
}

// Texts of `length` characters that all hash by length into one bucket.
std::string longText(char fill, size_t length, int tag) {
  std::string s(length, fill);
  const std::string t = std::to_string(tag);
  s.replace(0, t.size(), t);
  return s;
}

TEST_F(ScrStringTest, InterningTheSameTextGivesTheSameStringAndCountsReferences) {
  const ScrString a = ScrString_Intern("hello", 0);
  ASSERT_NE(a, 0u);
  EXPECT_STREQ(ScrString_GetText(a), "hello");
  EXPECT_EQ(ScrString_GetRefCount(a), 1u);
  EXPECT_EQ(ScrString_Intern("hello", 0), a);
  EXPECT_EQ(ScrString_GetRefCount(a), 2u);
  const ScrString b = ScrString_Intern("Hello", 0);
  EXPECT_NE(b, a) << "comparison is case sensitive";
  EXPECT_EQ(ScrString_GetCount(), 2u);
  EXPECT_EQ(ScrString_Find("hello"), a);
  EXPECT_EQ(ScrString_GetRefCount(a), 2u) << "a lookup adds no reference";
  EXPECT_EQ(ScrString_GetLength(a), 5u);

  ScrString_RemoveRefToString(a);
  EXPECT_EQ(ScrString_Find("hello"), a);
  ScrString_RemoveRefToString(a);
  EXPECT_EQ(ScrString_Find("hello"), 0u);
  ScrString_RemoveRef(b, 6);
  expectEmpty();
}

TEST_F(ScrStringTest, FindOfAMissingTextCreatesNothing) {
  const ScrString other = ScrString_Intern("present", 0);
  EXPECT_EQ(ScrString_Find("absent"), 0u);
  EXPECT_EQ(ScrString_FindLowercase("ABSENT"), 0u);
  EXPECT_EQ(ScrString_GetCount(), 1u);
  EXPECT_EQ(ScrString_GetRefCount(other), 1u);
}

TEST_F(ScrStringTest, NumbersAndTextsConvert) {
  const ScrString n = ScrString_Intern("converted", 0);
  const char* text = ScrString_GetText(n);
  EXPECT_EQ(text, MT_GetBase() + size_t(n) * 16 + 4);
  EXPECT_EQ(ScrString_FromText(text), n);
  EXPECT_TRUE(ScrString_IsInMemory(text));
  const char* outside = "converted";
  EXPECT_FALSE(ScrString_IsInMemory(outside));
  EXPECT_EQ(ScrString_GetText(0), nullptr);
  EXPECT_STREQ(ScrString_GetTextOrNull(0), "(NULL)");
  EXPECT_STREQ(ScrString_GetTextOrNull(n), "converted");
}

TEST_F(ScrStringTest, LengthOfLongTextsComesFromTheLengthByteAndTheTerminator) {
  for (size_t length : {0u, 1u, 254u, 255u, 256u, 300u, 511u, 512u, 5000u}) {
    SCOPED_TRACE(length);
    const std::string text(length, 'x');
    const ScrString n = ScrString_Intern(text.c_str(), 0);
    EXPECT_EQ(ScrString_GetLength(n), length);
    EXPECT_EQ(ScrString_GetRecord(n)->refWord >> 24, (length + 1) % 256);
    EXPECT_EQ(ScrString_GetText(n), text);
    ScrString_RemoveRefToString(n);
  }
  expectEmpty();
}

TEST_F(ScrStringTest, UserBitsHoldOneReferencePerUser) {
  const ScrString n = ScrString_Intern("owned", 0);
  ScrString_Intern("owned", SCR_USER_PROGRAM);
  EXPECT_EQ(ScrString_GetRefCount(n), 2u);
  ScrString_Intern("owned", SCR_USER_PROGRAM);
  EXPECT_EQ(ScrString_GetRefCount(n), 2u) << "a second intern by the same user adds nothing";
  ScrString_AddUser(n, SCR_USER_PROGRAM);
  EXPECT_EQ(ScrString_GetRefCount(n), 2u);
  ScrString_AddUser(n, SCR_USER_DATABASE);
  EXPECT_EQ(ScrString_GetRefCount(n), 3u);
  ScrString_AddUser(n, SCR_USER_DATABASE | SCR_USER_SAVEGAME);
  EXPECT_EQ(ScrString_GetRefCount(n), 3u) << "one of the bits was set: no reference";
  EXPECT_EQ(ScrString_GetUserBits(n), SCR_USER_PROGRAM | SCR_USER_DATABASE | SCR_USER_SAVEGAME);
  ScrString_AddUser(n, 0);
  EXPECT_EQ(ScrString_GetRefCount(n), 4u) << "no bits: a plain reference";
  ScrString_AddUser(0, SCR_USER_DATABASE);  // no string: nothing

  const ScrString created = ScrString_Intern("created for a user", SCR_USER_CONST);
  EXPECT_EQ(ScrString_GetRefCount(created), 1u);
  EXPECT_EQ(ScrString_GetUserBits(created), SCR_USER_CONST);
  EXPECT_EQ(ScrString_InternConst("created for a user"), created);
  EXPECT_EQ(ScrString_GetRefCount(created), 1u);
}

TEST_F(ScrStringTest, ReleaseUserFreesStringsHeldOnlyByThatUser) {
  const ScrString only = ScrString_Intern("only program", SCR_USER_PROGRAM);
  const ScrString shared = ScrString_Intern("shared", SCR_USER_PROGRAM);
  ScrString_AddRef(shared);
  const ScrString other = ScrString_Intern("other user", SCR_USER_DATABASE);
  // Long texts of one length share one bucket: the release meets chains
  // whose head is freed and refilled from the next node.
  std::vector<std::string> chained;
  for (int i = 0; i < 6; ++i) chained.push_back(longText('c', 300, i));
  for (const auto& t : chained) ScrString_Intern(t.c_str(), SCR_USER_PROGRAM);
  const ScrString keptInChain = ScrString_Intern(chained[3].c_str(), 0);

  ScrString_ReleaseUser(SCR_USER_PROGRAM);
  EXPECT_EQ(ScrString_Find("only program"), 0u);
  (void)only;
  EXPECT_EQ(ScrString_Find("shared"), shared);
  EXPECT_EQ(ScrString_GetRefCount(shared), 1u);
  EXPECT_EQ(ScrString_GetUserBits(shared), 0u);
  EXPECT_EQ(ScrString_Find("other user"), other);
  EXPECT_EQ(ScrString_GetUserBits(other), SCR_USER_DATABASE);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(ScrString_Find(chained[i].c_str()) != 0, i == 3) << i;
  EXPECT_EQ(ScrString_GetRefCount(keptInChain), 1u);
  EXPECT_EQ(ScrString_GetCount(), 3u);

  ScrString_RemoveRefToString(shared);
  ScrString_RemoveRefToString(keptInChain);
  ScrString_ReleaseUser(SCR_USER_DATABASE);
  expectEmpty();
}

TEST_F(ScrStringTest, TransferMovesUsersWithoutChangingCounts) {
  // The database's zone unload: 4 moves to 8, the assets that stay mark 4
  // again, then 8 is released.
  const ScrString staying = ScrString_Intern("staying asset", SCR_USER_DATABASE);
  const ScrString leaving = ScrString_Intern("leaving asset", SCR_USER_DATABASE);
  const ScrString alsoScript = ScrString_Intern("leaving but scripted", SCR_USER_DATABASE);
  ScrString_AddRef(alsoScript);

  ScrString_TransferUser(SCR_USER_DATABASE, SCR_USER_DB_TRANSFER);
  EXPECT_EQ(ScrString_GetUserBits(staying), SCR_USER_DB_TRANSFER);
  EXPECT_EQ(ScrString_GetRefCount(staying), 1u);
  EXPECT_EQ(ScrString_GetRefCount(alsoScript), 2u);

  ScrString_AddUser(staying, SCR_USER_DATABASE);
  EXPECT_EQ(ScrString_GetRefCount(staying), 2u);
  ScrString_ReleaseUser(SCR_USER_DB_TRANSFER);
  EXPECT_EQ(ScrString_Find("staying asset"), staying);
  EXPECT_EQ(ScrString_GetRefCount(staying), 1u);
  EXPECT_EQ(ScrString_GetUserBits(staying), SCR_USER_DATABASE);
  EXPECT_EQ(ScrString_Find("leaving asset"), 0u);
  (void)leaving;
  EXPECT_EQ(ScrString_Find("leaving but scripted"), alsoScript);
  EXPECT_EQ(ScrString_GetRefCount(alsoScript), 1u);

  ScrString_ReleaseUser(SCR_USER_DATABASE);
  ScrString_RemoveRefToString(alsoScript);
  expectEmpty();
}

// Sweeps over a user's strings reach every bucket that holds one: strings
// spread over most of the table, several to some shards, a few sharing a
// bucket's chain.
TEST_F(ScrStringTest, ReleaseAndTransferReachStringsInEveryBucket) {
  constexpr int kStrings = 12000;
  std::vector<ScrString> strings;
  for (int i = 0; i < kStrings; ++i) {
    const std::string text = "spread " + std::to_string(i);
    // Every third string is the database's too.
    strings.push_back(ScrString_Intern(text.c_str(), SCR_USER_PROGRAM));
    if (i % 3 == 0) ScrString_AddUser(strings.back(), SCR_USER_DATABASE);
  }
  ASSERT_EQ(ScrString_GetCount(), uint32_t{kStrings});

  ScrString_ReleaseUser(SCR_USER_PROGRAM);
  EXPECT_EQ(ScrString_GetCount(), uint32_t{(kStrings + 2) / 3});
  for (int i = 0; i < kStrings; ++i) {
    const std::string text = "spread " + std::to_string(i);
    ASSERT_EQ(ScrString_Find(text.c_str()), i % 3 == 0 ? strings[size_t(i)] : 0u) << text;
  }

  ScrString_TransferUser(SCR_USER_DATABASE, SCR_USER_DB_TRANSFER);
  for (int i = 0; i < kStrings; i += 3) {
    ASSERT_EQ(ScrString_GetUserBits(strings[size_t(i)]), SCR_USER_DB_TRANSFER) << i;
    ASSERT_EQ(ScrString_GetRefCount(strings[size_t(i)]), 1u) << i;
  }
  ScrString_ReleaseUser(SCR_USER_DB_TRANSFER);
  expectEmpty();
}

TEST_F(ScrStringTest, LongTextsOfOneLengthShareABucketAndAreAllFound) {
  const std::string a = longText('a', 300, 1);
  const std::string b = longText('b', 300, 2);
  const std::string c = longText('c', 300, 3);
  const ScrString na = ScrString_Intern(a.c_str(), 0);
  const ScrString nb = ScrString_Intern(b.c_str(), 0);
  const ScrString nc = ScrString_Intern(c.c_str(), 0);
  EXPECT_EQ(ScrString_Find(a.c_str()), na);  // moves a to the head
  EXPECT_EQ(ScrString_Find(c.c_str()), nc);
  EXPECT_EQ(ScrString_Find(b.c_str()), nb);
  EXPECT_EQ(ScrString_Find(longText('d', 300, 4).c_str()), 0u);
  EXPECT_EQ(ScrString_Intern(a.c_str(), 0), na);
  // Free from the middle, the head and the last node of the chain.
  ScrString_RemoveRefToString(nc);
  EXPECT_EQ(ScrString_Find(a.c_str()), na);
  EXPECT_EQ(ScrString_Find(b.c_str()), nb);
  ScrString_RemoveRefToString(nb);  // b was at the head
  EXPECT_EQ(ScrString_Find(a.c_str()), na);
  ScrString_RemoveRefToString(na);
  EXPECT_EQ(ScrString_Find(a.c_str()), na);
  ScrString_RemoveRefToString(na);
  EXPECT_EQ(ScrString_Find(a.c_str()), 0u);
  expectEmpty();
}

TEST_F(ScrStringTest, BucketHeldByAnotherChainsNodeIsReclaimed) {
  // After start-up the first free entry is entry 1, so the second string of
  // a chain lands there as a node; "" hashes to bucket 1 itself.
  const std::string x = longText('x', 300, 1);
  const std::string y = longText('y', 300, 2);
  const ScrString nx = ScrString_Intern(x.c_str(), 0);
  const ScrString ny = ScrString_Intern(y.c_str(), 0);
  const ScrString empty = ScrString_Intern("", 0);
  EXPECT_STREQ(ScrString_GetText(empty), "");
  EXPECT_EQ(ScrString_Find(x.c_str()), nx);
  EXPECT_EQ(ScrString_Find(y.c_str()), ny);
  EXPECT_EQ(ScrString_Find(""), empty);
  const ScrString z = ScrString_Intern(longText('z', 300, 3).c_str(), 0);
  EXPECT_EQ(ScrString_Find(x.c_str()), nx);
  ScrString_RemoveRefToString(ny);
  ScrString_RemoveRefToString(empty);
  EXPECT_EQ(ScrString_Find(x.c_str()), nx);
  ScrString_RemoveRefToString(nx);
  ScrString_RemoveRefToString(z);
  expectEmpty();
}

TEST_F(ScrStringTest, TableHoldsItsFullCapacityAgainAfterChurn) {
  // Chains, reclaimed buckets and frees in every order must leave the free
  // list whole: all 65,535 entries can then hold a string.
  std::vector<ScrString> held;
  for (int i = 0; i < 2000; ++i) held.push_back(ScrString_Intern(longText('q', 260 + i % 7, i).c_str(), 0));
  for (int i = 0; i < 2000; ++i) held.push_back(ScrString_Intern(("short" + std::to_string(i)).c_str(), 0));
  for (size_t i = 0; i < held.size(); i += 2) ScrString_RemoveRefToString(held[i]);
  for (size_t i = 1; i < held.size(); i += 2) ScrString_RemoveRefToString(held[i]);
  expectEmpty();

  held.clear();
  for (uint32_t i = 0; i < SCR_STRING_BUCKET_COUNT; ++i) held.push_back(ScrString_Intern(std::to_string(i).c_str(), 0));
  EXPECT_EQ(ScrString_GetCount(), SCR_STRING_BUCKET_COUNT);
  for (uint32_t i = 0; i < SCR_STRING_BUCKET_COUNT; ++i) ASSERT_EQ(ScrString_Find(std::to_string(i).c_str()), held[i]);
  for (ScrString n : held) ScrString_RemoveRefToString(n);
  expectEmpty();
}

TEST_F(ScrStringTest, ExternalReleaseThroughTheRecord) {
  // The engine core drops references itself on the record's first word and
  // calls ScrString_Free at zero.
  const ScrString n = ScrString_Intern("dvar value", 0);
  ScrString_AddRef(n);
  ScrStringRecord* record = ScrString_GetRecord(n);
  auto drop = [record] { return (std::atomic_ref<uint32_t>(record->refWord).fetch_sub(1) & 0xFFFF) - 1; };
  EXPECT_EQ(drop(), 1u);
  EXPECT_EQ(ScrString_Find("dvar value"), n);
  EXPECT_EQ(drop(), 0u);
  ScrString_Intern("dvar value", 0);  // found again before the free
  ScrString_Free(n, record);
  EXPECT_EQ(ScrString_Find("dvar value"), n) << "a string found again survives the free";
  EXPECT_EQ(drop(), 0u);
  ScrString_Free(n, record);
  EXPECT_EQ(ScrString_Find("dvar value"), 0u);
  ScrString_Free(n, record);  // a late second free of the same string does nothing
  expectEmpty();
}

TEST_F(ScrStringTest, SetAndSetTextMoveReferences) {
  ScrString slot = 0;
  const ScrString a = ScrString_Intern("first", 0);
  ScrString_Set(&slot, a);
  EXPECT_EQ(slot, a);
  EXPECT_EQ(ScrString_GetRefCount(a), 2u);
  ScrString_Set(&slot, a);
  EXPECT_EQ(ScrString_GetRefCount(a), 2u);
  ScrString_RemoveRefToString(a);
  const ScrString b = ScrString_SetText(&slot, "second");
  EXPECT_EQ(slot, b);
  EXPECT_EQ(ScrString_Find("first"), 0u);
  EXPECT_EQ(ScrString_GetRefCount(b), 1u);
  ScrString_Set(&slot, 0);
  EXPECT_EQ(slot, 0u);
  expectEmpty();
}

TEST_F(ScrStringTest, NumbersAndVectorsPrintAsTheScriptsShowThem) {
  EXPECT_STREQ(ScrString_GetText(ScrString_InternInt(-5)), "-5");
  EXPECT_STREQ(ScrString_GetText(ScrString_InternInt(2147483647)), "2147483647");
  EXPECT_STREQ(ScrString_GetText(ScrString_InternFloat(0.5f)), "0.5");
  EXPECT_STREQ(ScrString_GetText(ScrString_InternFloat(1e10f)), "1e+10");
  const float v[3] = {1, 2, 3};
  EXPECT_STREQ(ScrString_GetText(ScrString_InternVector(v)), "(1, 2, 3)");
  const float w[3] = {-0.25f, 0, 100.5f};
  EXPECT_STREQ(ScrString_GetText(ScrString_InternVector(w)), "(-0.25, 0, 100.5)");
  EXPECT_EQ(ScrString_InternInt(7), ScrString_Intern("7", 0));
}

TEST_F(ScrStringTest, LowercaseInternsAndFinds) {
  const ScrString lower = ScrString_InternLowercase("MixedCASE_1", 0);
  EXPECT_STREQ(ScrString_GetText(lower), "mixedcase_1");
  EXPECT_EQ(ScrString_Find("mixedcase_1"), lower);
  EXPECT_EQ(ScrString_FindLowercase("MIXEDcase_1"), lower);
  EXPECT_EQ(ScrString_InternLowercaseWithType("MIXEDCASE_1", 0, MT_TYPE_LINKER_STRING), lower);
  EXPECT_EQ(ScrString_GetRefCount(lower), 2u);

  const std::string longest(SCR_STRING_MAX_LOWERCASE - 1, 'A');
  const ScrString big = ScrString_InternLowercase(longest.c_str(), 0);
  EXPECT_EQ(ScrString_GetText(big), std::string(longest.size(), 'a'));
  EXPECT_EQ(ScrString_FindLowercase(longest.c_str()), big);
  const std::string tooLong(SCR_STRING_MAX_LOWERCASE, 'A');
  EXPECT_EQ(ScrString_FindLowercase(tooLong.c_str()), 0u);
  const std::string error = recoverableError([&] { ScrString_InternLowercase(tooLong.c_str(), 0); });
  EXPECT_EQ(error.rfind("max string length exceeded: \"AAAA", 0), 0u) << error;
}

struct FilenameCase {
  const char* in;
  const char* out;
};

constexpr FilenameCase kFilenameCases[] = {
    {"\\Maps\\\\Test//a.GSC", "maps/test/a.gsc"},
    {"a/", "a/"},
    {"//lead/ing", "lead/ing"},
    {"x\\\\\\y", "x/y"},
    {"Tab\there\n", "tabhere"},
    {"\\\\", ""},
    {"", ""},
    {"already/clean.gsc", "already/clean.gsc"},
    {"\xc4Umlaut", "\xc4umlaut"},
};

TEST_F(ScrStringTest, FilenameForm) {
  for (const FilenameCase& c : kFilenameCases) {
    SCOPED_TRACE(c.in);
    const ScrString n = ScrString_InternFilename(c.in);
    EXPECT_STREQ(ScrString_GetText(n), c.out);
    EXPECT_EQ(ScrString_GetUserBits(n), 0u);
  }
}

TEST_F(ScrStringTest, FilenameFormHoldsAtMost1023Characters) {
  const std::string longest(1023, 'f');
  EXPECT_EQ(ScrString_GetLength(ScrString_InternFilename(longest.c_str())), 1023u);
  // Separators that collapse do not count.
  EXPECT_EQ(ScrString_GetLength(ScrString_InternFilename(("////" + longest).c_str())), 1023u);
  const std::string tooLong(1024, 'f');
  const std::string error = recoverableError([&] { ScrString_InternFilename(tooLong.c_str()); });
  EXPECT_EQ(error, "Filename '" + tooLong + "' exceeds maximum length of 1024");
}

TEST_F(ScrStringTest, ShutdownAndRestartLeaveNoState) {
  ScrString_Intern("before restart", SCR_USER_CONST);
  ScrString_ReleaseConst();
  ScrString_ClearUserState();
  EXPECT_FALSE(ScrString_IsInitialized());
  EXPECT_EQ(ScrString_Find("before restart"), 0u);
  SL_Init();
  EXPECT_TRUE(ScrString_IsInitialized());
  EXPECT_EQ(ScrString_GetCount(), 0u);
  EXPECT_EQ(ScrString_Intern("after", 0), 1u) << "a fresh tree hands out unit 1 first";
}

TEST_F(ScrStringTest, ARestartAfterAFullTableNumbersAndFindsStringsAsTheFirstStartDid) {
  // A start-up after use clears only what the strings used: chains, links,
  // buckets and the budget must all read as after the first.
  const auto internAll = [](uint32_t count, const char* prefix) {
    std::vector<ScrString> held;
    for (uint32_t i = 0; i < count; ++i) held.push_back(ScrString_Intern((prefix + std::to_string(i)).c_str(), 0));
    return held;
  };
  const std::vector<ScrString> first = internAll(SCR_STRING_BUCKET_COUNT, "s");
  for (size_t i = 0; i < first.size(); i += 3) ScrString_RemoveRefToString(first[i]);  // some chains changed
  for (int cycle = 0; cycle < 2; ++cycle) {
    ScrString_Shutdown();
    ScrString_Init();
    EXPECT_EQ(ScrString_GetCount(), 0u);
    EXPECT_EQ(ScrString_Find("s1"), 0u);
    EXPECT_EQ(ScrString_Find("s65534"), 0u);
    const std::vector<ScrString> again = internAll(SCR_STRING_BUCKET_COUNT, "s");
    ASSERT_EQ(again, first) << "cycle " << cycle;
    for (uint32_t i = 0; i < SCR_STRING_BUCKET_COUNT; i += 97)
      ASSERT_EQ(ScrString_Find(("s" + std::to_string(i)).c_str()), again[i]);
    for (size_t i = 0; i < again.size(); i += 3) ScrString_RemoveRefToString(again[i]);
  }
  // A smaller use, then a restart: nothing of it is left either.
  ScrString_Shutdown();
  ScrString_Init();
  const std::vector<ScrString> few = internAll(100, "t");
  ScrString_Shutdown();
  ScrString_Init();
  for (uint32_t i = 0; i < 100; ++i) EXPECT_EQ(ScrString_Find(("t" + std::to_string(i)).c_str()), 0u);
  EXPECT_EQ(internAll(100, "t"), few);
}

// ---- limits: fatal errors ----

TEST_F(ScrStringDeathTest, MoreThan65535StringsIsFatal) {
  EXPECT_DEATH(
      {
        for (uint32_t i = 0; i <= SCR_STRING_BUCKET_COUNT; ++i) ScrString_Intern(std::to_string(i).c_str(), 0);
      },
      "exceeded maximum number of script strings 65536 \\(see console log for more info\\)");
}

TEST_F(ScrStringDeathTest, ReferenceCountNeverWraps) {
  // 65,535 references are fine; one more would wrap to 0 and free a string
  // that is still in use.
  const ScrString n = ScrString_Intern("popular", SCR_USER_PROGRAM);
  for (uint32_t i = 1; i < SCR_STRING_MAX_REFS; ++i) ScrString_AddRef(n);
  EXPECT_EQ(ScrString_GetRefCount(n), SCR_STRING_MAX_REFS);
  EXPECT_DEATH(ScrString_AddRef(n), "exceeded maximum reference count 65535 of script string \"popular\"");
  EXPECT_DEATH(ScrString_Intern("popular", 0), "exceeded maximum reference count 65535");
  EXPECT_DEATH(ScrString_AddUser(n, SCR_USER_DATABASE), "exceeded maximum reference count 65535");
  // A user that already holds it needs no further reference.
  ScrString_Intern("popular", SCR_USER_PROGRAM);
  ScrString_AddUser(n, SCR_USER_PROGRAM);
  EXPECT_EQ(ScrString_GetRefCount(n), SCR_STRING_MAX_REFS);
  EXPECT_EQ(ScrString_Find("popular"), n);
}

TEST_F(ScrStringDeathTest, DroppingAReferenceThatIsNotHeldIsFatal) {
  const ScrString n = ScrString_Intern("dropped", SCR_USER_PROGRAM);
  std::atomic_ref<uint32_t>(ScrString_GetRecord(n)->refWord).fetch_sub(1);  // count 0, bit still set
  EXPECT_DEATH(ScrString_RemoveRefToString(n), "ScrString_RemoveRef: string [0-9]+ \"dropped\" has no reference");
  EXPECT_DEATH(ScrString_ReleaseUser(SCR_USER_PROGRAM), "has no reference");
}

TEST_F(ScrStringDeathTest, OversizedStringIsTheTreesFatalError) {
  const std::string huge(MT_MAX_ALLOC_SIZE, 'h');
  EXPECT_DEATH(ScrString_Intern(huge.c_str(), 0),
               "MT_GetSize: max allocation size of 131072 bytes exceeded: failed memory allocation of 131077 bytes "
               "in memory tree allocator for script string usage of type '8'");
}

TEST_F(ScrStringDeathTest, MisuseIsFatal) {
  EXPECT_DEATH(ScrString_Intern("x", 0x100), "invalid user bits 0x100");
  ScrString_Shutdown();
  EXPECT_DEATH(ScrString_Intern("x", 0), "script strings are not initialised");
}

// ---- threads ----

TEST_F(ScrStringTest, EightThreadsInternAndReleaseSharedAndOwnStrings) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 150;
  constexpr int kShared = 48;
  constexpr int kOwn = 32;
  std::vector<std::string> sharedTexts;
  for (int i = 0; i < kShared; ++i) {
    // A third of them long and of one length: one long chain shared by all.
    sharedTexts.push_back(i % 3 == 0 ? longText('s', 300, i) : "shared_" + std::to_string(i));
  }
  std::barrier sync(kThreads + 1);
  std::atomic<int> wrong{0};
  std::atomic<bool> stopReleaser{false};

  auto worker = [&](int t) {
    std::vector<std::string> ownTexts;
    for (int j = 0; j < kOwn; ++j) {
      ownTexts.push_back(j % 4 == 0 ? longText('o', 300, t * 1000 + j) : "t" + std::to_string(t) + "_" + std::to_string(j));
    }
    std::vector<ScrString> held;
    for (int r = 0; r < kRounds; ++r) {
      held.clear();
      for (const auto& s : sharedTexts) held.push_back(ScrString_Intern(s.c_str(), 0));
      for (const auto& s : ownTexts) held.push_back(ScrString_Intern(s.c_str(), 0));
      // A long-lived user bit and a user bit another thread keeps releasing.
      ScrString_AddUser(held[r % kShared], SCR_USER_SAVEGAME);
      ScrString_Intern(("transient_" + std::to_string(r % 16)).c_str(), SCR_USER_PROGRAM);
      for (size_t k = 0; k < held.size(); ++k) {
        const std::string& expected = k < sharedTexts.size() ? sharedTexts[k] : ownTexts[k - sharedTexts.size()];
        if (ScrString_GetText(held[k]) != expected) wrong.fetch_add(1);
        if (ScrString_Find(expected.c_str()) != held[k]) wrong.fetch_add(1);
      }
      if (r == kRounds / 2) {
        sync.arrive_and_wait();  // every thread holds one reference to each shared string
        sync.arrive_and_wait();  // the main thread has checked the counts
      }
      for (ScrString n : held) ScrString_RemoveRefToString(n);
    }
  };

  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) threads.emplace_back(worker, t);
  std::thread releaser([&] {
    // A release walks the whole table under the lock: leave room between them.
    while (!stopReleaser.load()) {
      ScrString_ReleaseUser(SCR_USER_PROGRAM);
      std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
  });

  sync.arrive_and_wait();
  for (const auto& s : sharedTexts) {
    const ScrString n = ScrString_Find(s.c_str());
    ASSERT_NE(n, 0u);
    const uint32_t savegameRef = (ScrString_GetUserBits(n) & SCR_USER_SAVEGAME) ? 1 : 0;
    EXPECT_EQ(ScrString_GetRefCount(n), kThreads + savegameRef) << s;
  }
  sync.arrive_and_wait();

  for (auto& th : threads) th.join();
  stopReleaser.store(true);
  releaser.join();
  EXPECT_EQ(wrong.load(), 0);

  // What is left is held by user bits only.
  for (int i = 0; i < kShared; ++i) {
    const ScrString n = ScrString_Find(sharedTexts[i].c_str());
    if (n != 0) {
      EXPECT_EQ(ScrString_GetUserBits(n), SCR_USER_SAVEGAME);
      EXPECT_EQ(ScrString_GetRefCount(n), 1u);
    }
  }
  ScrString_ReleaseUser(SCR_USER_PROGRAM);
  ScrString_ReleaseUser(SCR_USER_SAVEGAME);
  expectEmpty();
}

TEST_F(ScrStringTest, ConcurrentReleasesToZeroFreeEachStringOnce) {
  // Drops outside the lock race with interns that find the string again:
  // one thread's count reaches 0, another resurrects, drops and frees it,
  // then the first one's free arrives late. Each string must be freed once
  // (a second free of its block is fatal in the tree).
  constexpr int kThreads = 8;
  constexpr int kRounds = 20000;
  const char* texts[] = {"contested", "contested too", "yet another contested text"};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &texts] {
      for (int r = 0; r < kRounds; ++r) {
        const char* text = texts[(t + r) % 3];
        const ScrString n = ScrString_Intern(text, 0);
        if (r % 2 == 0) {
          ScrString_RemoveRef(n, static_cast<uint32_t>(std::strlen(text) + 1));
        } else {
          ScrStringRecord* record = ScrString_GetRecord(n);
          if ((std::atomic_ref<uint32_t>(record->refWord).fetch_sub(1) & 0xFFFF) == 1) ScrString_Free(n, record);
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  expectEmpty();
}

TEST_F(ScrStringTest, ThreadsMakingAndFreeingStringsBesideReadersLoseNothing) {
  // More threads than read through flags of their own: each makes and frees
  // texts of its own in every shard while all of them keep finding strings
  // that stay. A free waits only for the readers of its shard, whichever
  // way they read; a reader must never see a freed or reused record, and
  // the budgets threads took must all come back when they end.
  constexpr int kThreads = 20;
  constexpr int kRounds = 300;
  constexpr int kStay = 256;
  std::vector<std::string> stayTexts;
  std::vector<ScrString> stay;
  for (int i = 0; i < kStay; ++i) {
    stayTexts.push_back("stays_" + std::to_string(i));
    stay.push_back(ScrString_Intern(stayTexts.back().c_str(), SCR_USER_PROGRAM));
  }
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      std::vector<std::string> mine;
      for (int j = 0; j < 64; ++j) mine.push_back("t" + std::to_string(t) + "_new_" + std::to_string(j));
      for (int r = 0; r < kRounds; ++r) {
        std::vector<ScrString> made;
        for (const auto& text : mine) made.push_back(ScrString_Intern(text.c_str(), 0));
        for (int k = 0; k < kStay; k += 7) {
          const int i = (k + r + t) % kStay;
          const ScrString n = ScrString_Intern(stayTexts[i].c_str(), 0);
          if (n != stay[i] || ScrString_Find(stayTexts[i].c_str()) != n) wrong.fetch_add(1);
          ScrString_RemoveRefToString(n);
        }
        for (size_t j = 0; j < made.size(); ++j) {
          if (ScrString_GetText(made[j]) != mine[j] || ScrString_GetRefCount(made[j]) != 1) wrong.fetch_add(1);
          ScrString_RemoveRefToString(made[j]);
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(ScrString_GetCount(), uint32_t(kStay));
  for (int i = 0; i < kStay; ++i) EXPECT_EQ(ScrString_GetRefCount(stay[i]), 1u);
  ScrString_ReleaseUser(SCR_USER_PROGRAM);
  expectEmpty();

  // Every one of the 65,535 strings can still be made.
  std::vector<ScrString> held;
  for (uint32_t i = 0; i < SCR_STRING_BUCKET_COUNT; ++i) held.push_back(ScrString_Intern(std::to_string(i).c_str(), 0));
  EXPECT_EQ(ScrString_GetCount(), SCR_STRING_BUCKET_COUNT);
  for (ScrString n : held) ScrString_RemoveRefToString(n);
  expectEmpty();
}

}  // namespace
