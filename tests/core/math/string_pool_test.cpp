/*
 * Checks that interning gives one stable copy for each distinct text, and what it asks of its
 * allocator. SetUp makes a new pool and a new arena, and the tests pass arenaAlloc to
 * StringPool_Intern. That callback has no context argument, so it finds the current arena through
 * g_arena, which SetUp sets and TearDown clears.
 */
#include "core/math/string_pool.h"

#include <cstdint>
#include <memory>
#include <vector>

#include "core/math/math_test_util.h"

namespace {

// A bump allocator standing in for the hunk; records every request.
struct TestArena {
  // arenaAlloc aligns the offset, not the address, so the buffer itself must be aligned for the
  // result to be aligned too.
  alignas(16) unsigned char bytes[1 << 16];
  size_t used = 0;
  std::vector<std::pair<size_t, size_t>> requests;
};
TestArena* g_arena = nullptr;

void* arenaAlloc(size_t size, size_t alignment) {
  g_arena->requests.emplace_back(size, alignment);
  // Rounds up to a power-of-two alignment: 12 bytes used and an alignment of 8 give (12 + 7) & ~7
  // = 16.
  size_t at = (g_arena->used + alignment - 1) & ~(alignment - 1);
  g_arena->used = at + size;
  return g_arena->bytes + at;
}

class StringPoolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    arena_ = std::make_unique<TestArena>();
    g_arena = arena_.get();
    pool_ = std::make_unique<StringPool>();
    StringPool_Clear(pool_.get());
  }
  void TearDown() override { g_arena = nullptr; }
  std::unique_ptr<TestArena> arena_;
  std::unique_ptr<StringPool> pool_;
};

}  // namespace

TEST_F(StringPoolTest, SameTextSamePointerStoredOnce) {
  char buf[] = "savegame_01";
  const char* a = StringPool_Intern(buf, pool_.get(), arenaAlloc);
  const char* b = StringPool_Intern(buf, pool_.get(), arenaAlloc);
  EXPECT_EQ(a, b);
  // The pool must hold its own copy, since the caller may reuse the buffer.
  EXPECT_NE(a, buf);
  EXPECT_STREQ(a, "savegame_01");
  EXPECT_EQ(pool_->count, 1u);
  // One copy (length + 1, alignment 1) and one entry (pointer aligned).
  ASSERT_EQ(arena_->requests.size(), 2u);
  EXPECT_EQ(arena_->requests[0], (std::pair<size_t, size_t>{12, 1}));
  EXPECT_EQ(arena_->requests[1].first, 16u);
  EXPECT_EQ(arena_->requests[1].second, alignof(void*));
}

TEST_F(StringPoolTest, CaseMattersForIdentity) {
  const char* upper = StringPool_Intern("Menu", pool_.get(), arenaAlloc);
  const char* lower = StringPool_Intern("menu", pool_.get(), arenaAlloc);
  EXPECT_NE(upper, lower);
  EXPECT_EQ(pool_->count, 2u);
  // Both share a bucket (the hash folds case) and both stay reachable.
  EXPECT_EQ(StringPool_Intern("Menu", pool_.get(), arenaAlloc), upper);
  EXPECT_EQ(StringPool_Intern("menu", pool_.get(), arenaAlloc), lower);
  EXPECT_EQ(pool_->count, 2u);
}

TEST_F(StringPoolTest, EmptyNullAndClear) {
  const char* e1 = StringPool_Intern("", pool_.get(), arenaAlloc);
  const char* e2 = StringPool_Intern("", pool_.get(), arenaAlloc);
  EXPECT_EQ(e1, e2);
  EXPECT_STREQ(e1, "");
  // Empty text takes no entry and no memory, yet both calls give the same pointer.
  EXPECT_EQ(pool_->count, 0u);
  EXPECT_TRUE(arena_->requests.empty());
  EXPECT_EQ(StringPool_Intern(nullptr, pool_.get(), arenaAlloc), nullptr);
  EXPECT_EQ(StringPool_Intern("x", nullptr, arenaAlloc), nullptr);
  const char* first = StringPool_Intern("level", pool_.get(), arenaAlloc);
  StringPool_Clear(pool_.get());
  EXPECT_EQ(pool_->count, 0u);
  const char* again = StringPool_Intern("level", pool_.get(), arenaAlloc);
  // Clearing the pool does not rewind the arena, so the first copy still occupies its bytes and
  // the new one must lie elsewhere.
  EXPECT_NE(first, again);  // the pool forgot it
}

TEST_F(StringPoolTest, ManyStringsInOneChain) {
  // Anagrams of equal length hash differently (the weight grows with the
  // position), so build a chain explicitly: texts differing only in case.
  const char* variants[] = {"ab", "aB", "Ab", "AB"};
  const char* stored[4];
  for (int i = 0; i < 4; ++i) stored[i] = StringPool_Intern(variants[i], pool_.get(), arenaAlloc);
  for (int i = 0; i < 4; ++i) {
    // A lookup has to pass entries that differ in case alone, so it must compare exact text and
    // not stop at the first one in the bucket.
    EXPECT_EQ(StringPool_Intern(variants[i], pool_.get(), arenaAlloc), stored[i]);
    EXPECT_STREQ(stored[i], variants[i]);
  }
  EXPECT_EQ(pool_->count, 4u);
  for (int i = 0; i < 200; ++i) {
    char text[16];
    std::snprintf(text, sizeof(text), "item%d", i);
    StringPool_Intern(text, pool_.get(), arenaAlloc);
  }
  // The 4 variants plus 200 distinct item texts.
  EXPECT_EQ(pool_->count, 204u);
}
