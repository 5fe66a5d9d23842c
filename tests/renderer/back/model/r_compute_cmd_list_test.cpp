// The frame's compute command list: eight threads recording over the 27
// kinds lose nothing and every chain walks back intact; the record count
// of a head wraps at 256 without breaking its chain; an overflow warns,
// drops the record and leaves the next frame unharmed (threads).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/dvars/dvar.h"
#include "core/print.h"
#include "platform/shim/win32/clock.h"
#include "renderer/back/model/r_subdiv_compute.h"
#include "renderer/front/r_warnings.h"

namespace {

std::vector<std::string> g_printed;
void capture(int32_t channel, const char* text) {
  if (channel == R_WARNING_CHANNEL) g_printed.emplace_back(text);
}
int32_t overflowWarnings() {
  return int32_t(std::count_if(g_printed.begin(), g_printed.end(), [](const std::string& line) {
    return line.find("Compute command list overflow") != std::string::npos;
  }));
}

struct ListMemory {
  explicit ListMemory(uint32_t bytes) : bytes(new uint8_t[bytes]), size(bytes) {
    R_InitComputeCmdList(&list, this->bytes.get(), bytes);
    R_ResetComputeCmdList(&list);
  }
  std::unique_ptr<uint8_t[]> bytes;
  uint32_t size;
  GfxComputeCmdList list;
};

// Records one u32 of data per call, as a recording worker does.
bool record(GfxComputeCmdList* list, uint32_t kind, uint32_t value) {
  auto* data = static_cast<uint32_t*>(R_AllocComputeCmdData(list, sizeof(uint32_t)));
  if (!data) return false;
  *data = value;
  return R_AddComputeCmd(list, kind, data);
}

std::vector<uint32_t> chain(const GfxComputeCmdList* list, uint32_t kind) {
  std::vector<uint32_t> values;
  for (uint32_t r = R_ComputeCmdHead(list, kind); r != R_COMPUTE_CMD_NONE; r = R_NextComputeCmd(list, r)) {
    const void* data = R_ComputeCmdData(list, r);
    EXPECT_NE(data, nullptr);
    if (!data) break;
    uint32_t v;
    std::memcpy(&v, data, sizeof(v));
    values.push_back(v);
  }
  return values;
}

uint32_t headCount(const GfxComputeCmdList* list, uint32_t kind) {
  uint32_t word;
  std::memcpy(&word, list->base + list->headsOffset + 4 * kind, sizeof(word));
  return word >> 24;
}

TEST(ComputeCmdList, AResetEmptiesEveryHeadAndUsesTheHeadsBytes) {
  ListMemory m(4096);
  ASSERT_TRUE(record(&m.list, 5, 1));
  R_ResetComputeCmdList(&m.list);
  EXPECT_EQ(m.list.used.load(), 108u);
  EXPECT_EQ(m.list.headsOffset, 0u);
  for (uint32_t k = 0; k < R_COMPUTE_CMD_KINDS; ++k) {
    uint32_t word;
    std::memcpy(&word, m.bytes.get() + 4 * k, 4);
    EXPECT_EQ(word, R_COMPUTE_CMD_NONE) << k;
  }
  EXPECT_TRUE(R_ComputeCmdListEmpty(&m.list));
}

TEST(ComputeCmdList, EightThreadsLoseNoRecordAndEveryChainWalksBack) {
  constexpr int32_t THREADS = 8;
  constexpr uint32_t TOTAL = 100000;
  constexpr uint32_t PER_THREAD = TOTAL / THREADS;
  // Room for every record and its data, and for the span each thread may
  // leave partly unused.
  ListMemory m(108 + TOTAL * 12 + THREADS * 2048);
  std::vector<std::thread> threads;
  std::atomic<uint32_t> refused{0};
  for (int32_t t = 0; t < THREADS; ++t) {
    threads.emplace_back([&, t] {
      for (uint32_t i = 0; i < PER_THREAD; ++i) {
        const uint32_t value = uint32_t(t) << 20 | i;
        if (!record(&m.list, (uint32_t(t) * 7 + i) % R_COMPUTE_CMD_KINDS, value)) refused.fetch_add(1);
      }
    });
  }
  for (std::thread& t : threads) t.join();
  ASSERT_EQ(refused.load(), 0u);

  std::vector<uint8_t> seen(size_t(THREADS) << 20, 0);
  uint32_t total = 0;
  for (uint32_t k = 0; k < R_COMPUTE_CMD_KINDS; ++k) {
    const std::vector<uint32_t> values = chain(&m.list, k);
    EXPECT_EQ(headCount(&m.list, k), values.size() % 256) << "kind " << k;
    // Within one thread a kind's records are newest first.
    std::vector<int64_t> lastOfThread(THREADS, int64_t(1) << 40);
    for (uint32_t v : values) {
      const uint32_t t = v >> 20, i = v & 0xFFFFF;
      ASSERT_LT(t, uint32_t(THREADS));
      EXPECT_EQ((t * 7 + i) % R_COMPUTE_CMD_KINDS, k) << "a record in the chain of another kind";
      EXPECT_EQ(seen[v], 0) << "a record linked twice";
      seen[v] = 1;
      EXPECT_LT(int64_t(i), lastOfThread[t]);
      lastOfThread[t] = i;
    }
    total += uint32_t(values.size());
  }
  EXPECT_EQ(total, TOTAL);
}

TEST(ComputeCmdList, The257thRecordWrapsTheCountAndKeepsTheChain) {
  ListMemory m(108 + 300 * 12);
  for (uint32_t i = 0; i < 257; ++i) ASSERT_TRUE(record(&m.list, 9, i));
  EXPECT_EQ(headCount(&m.list, 9), 1u);
  const std::vector<uint32_t> values = chain(&m.list, 9);
  ASSERT_EQ(values.size(), 257u);
  for (uint32_t i = 0; i < 257; ++i) EXPECT_EQ(values[i], 256 - i);
}

TEST(ComputeCmdList, AnOverflowWarnsOnceDropsTheRecordAndTheNextFrameRecords) {
  ShimClock_InstallVirtual(1000);
  Dvar_Init();
  R_RegisterWarningDvars();
  R_ClearWarningTimes();
  R_ResetFrameRateMeasurement();
  g_printed.clear();
  Com_SetPrintSink(capture);
  // Room for the heads and exactly two records with their data.
  ListMemory m(108 + 2 * 12);
  ASSERT_TRUE(record(&m.list, 3, 1));
  ASSERT_TRUE(record(&m.list, 3, 2));
  EXPECT_EQ(overflowWarnings(), 0);
  EXPECT_FALSE(record(&m.list, 3, 3));
  EXPECT_FALSE(record(&m.list, 4, 4));
  EXPECT_EQ(overflowWarnings(), 1) << "warning 105 once in the frame";
  EXPECT_EQ(chain(&m.list, 3), (std::vector<uint32_t>{2, 1}));
  EXPECT_TRUE(chain(&m.list, 4).empty());

  // A record whose data is outside the list, or of no kind, is refused.
  uint32_t outside = 0;
  EXPECT_FALSE(R_AddComputeCmd(&m.list, 3, &outside));
  EXPECT_FALSE(R_AddComputeCmd(&m.list, R_COMPUTE_CMD_KINDS, m.bytes.get() + 120));

  R_ResetComputeCmdList(&m.list);
  ASSERT_TRUE(record(&m.list, 3, 5));
  ASSERT_TRUE(record(&m.list, 4, 6));
  EXPECT_EQ(chain(&m.list, 3), (std::vector<uint32_t>{5}));
  EXPECT_EQ(chain(&m.list, 4), (std::vector<uint32_t>{6}));
  Com_SetPrintSink(nullptr);
  Dvar_Shutdown();
  ShimClock_UninstallVirtual();
}

TEST(ComputeCmdList, AlignedDataStartsOnTheAlignment) {
  ListMemory m(1024);
  ASSERT_NE(R_AllocComputeCmdData(&m.list, 3), nullptr);  // leaves the next byte unaligned
  for (uint32_t alignment : {4u, 8u, 16u, 64u}) {
    auto* p = static_cast<uint8_t*>(R_AllocComputeCmdDataAligned(&m.list, 24, alignment));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % alignment, 0u) << alignment;
    EXPECT_LE(p + 24, m.bytes.get() + m.list.used.load());
  }
  EXPECT_EQ(R_AllocComputeCmdDataAligned(&m.list, 8, 12), nullptr) << "not a power of two";
  // After a claim of an odd size a record still starts on a word.
  auto* odd = static_cast<uint8_t*>(R_AllocComputeCmdData(&m.list, 5));
  ASSERT_NE(odd, nullptr);
  ASSERT_TRUE(R_AddComputeCmd(&m.list, 7, odd));
  EXPECT_EQ(R_ComputeCmdHead(&m.list, 7) % 4, 0u);
  EXPECT_EQ(R_ComputeCmdData(&m.list, R_ComputeCmdHead(&m.list, 7)), odd);
}

TEST(ComputeCmdList, ADamagedLinkEndsTheWalk) {
  ListMemory m(1024);
  ASSERT_TRUE(record(&m.list, 2, 1));
  ASSERT_TRUE(record(&m.list, 2, 2));
  const uint32_t newest = R_ComputeCmdHead(&m.list, 2);
  // The newest record's link pointed forward, past the end of the list.
  auto* rec = reinterpret_cast<GfxComputeCmdRecord*>(m.bytes.get() + newest);
  rec->previous = 5000;
  EXPECT_EQ(chain(&m.list, 2), (std::vector<uint32_t>{2}));
  rec->data = 0xFFFFF0;
  EXPECT_EQ(R_ComputeCmdData(&m.list, newest), nullptr);
}

}  // namespace
