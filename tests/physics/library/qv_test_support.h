// Helpers shared by the rigid-body library tests: hooks standing where the
// engine side's would (a counting heap, log and warning capture), a fixture
// that installs them around every test, and vector checks.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "physics/library/qv_diag.h"
#include "physics/library/qv_memory.h"
#include "physics/library/qv_vector.h"

// A heap hook that records every live block with its size and alignment.
struct CountingHeap {
  std::mutex mutex;
  std::map<void*, int32_t> live;
  int64_t allocations = 0;
  int64_t frees = 0;
  int32_t minAlignment = 1 << 30;
  bool badFree = false;

  static CountingHeap& Get() {
    static CountingHeap heap;
    return heap;
  }
  static void* Alloc(int32_t size, int32_t alignment) {
    if (size < 1) return nullptr;
    CountingHeap& h = Get();
    void* p = std::aligned_alloc(16, (static_cast<size_t>(size) + 15) & ~size_t{15});
    std::lock_guard<std::mutex> lock(h.mutex);
    h.live[p] = size;
    ++h.allocations;
    if (alignment < h.minAlignment) h.minAlignment = alignment;
    return p;
  }
  static void Free(void* p) {
    CountingHeap& h = Get();
    {
      std::lock_guard<std::mutex> lock(h.mutex);
      if (h.live.erase(p) == 0) h.badFree = true;
      ++h.frees;
    }
    std::free(p);
  }
  void Reset() {
    std::lock_guard<std::mutex> lock(mutex);
    live.clear();
    allocations = frees = 0;
    minAlignment = 1 << 30;
    badFree = false;
  }
  int64_t LiveBlocks() {
    std::lock_guard<std::mutex> lock(mutex);
    return static_cast<int64_t>(live.size());
  }
};

// Captured texts of the library's two channels.
struct Channels {
  std::mutex mutex;
  std::vector<std::string> logs;
  std::vector<std::string> warnings;

  static Channels& Get() {
    static Channels c;
    return c;
  }
  static void Log(const char* text) {
    std::lock_guard<std::mutex> lock(Get().mutex);
    Get().logs.emplace_back(text);
  }
  static void Warn(const char* text) {
    std::lock_guard<std::mutex> lock(Get().mutex);
    Get().warnings.emplace_back(text);
  }
  void Reset() {
    std::lock_guard<std::mutex> lock(mutex);
    logs.clear();
    warnings.clear();
  }
};

// Installs the counting heap and the capturing channels; every test starts
// with the library's process-wide state as at start-up, and fails if it
// leaves a block of the library's heap behind.
class QvTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qvDiag_Reset();
    CountingHeap::Get().Reset();
    Channels::Get().Reset();
    qvSetAllocator(&CountingHeap::Alloc, &CountingHeap::Free);
    qvSetLogHandler(&Channels::Log);
    qvSetWarningHandler(&Channels::Warn);
  }
  void TearDown() override {
    EXPECT_EQ(CountingHeap::Get().LiveBlocks(), 0) << "library heap blocks leaked";
    EXPECT_FALSE(CountingHeap::Get().badFree) << "a block was freed that the heap never gave";
    qvSetAllocator(nullptr, nullptr);
    qvDiag_Reset();
  }
  static std::vector<std::string> Warnings() { return Channels::Get().warnings; }
  static std::vector<std::string> Logs() { return Channels::Get().logs; }
};

inline float X(qvVec v) { return qvVec_X(v); }
inline float Y(qvVec v) { return qvVec_Y(v); }
inline float Z(qvVec v) { return qvVec_Z(v); }

#define EXPECT_VEC3_NEAR(v, x, y, z, eps)   \
  do {                                      \
    const qvVec vv_ = (v);                  \
    EXPECT_NEAR(qvVec_X(vv_), (x), (eps));  \
    EXPECT_NEAR(qvVec_Y(vv_), (y), (eps));  \
    EXPECT_NEAR(qvVec_Z(vv_), (z), (eps));  \
  } while (0)

#define EXPECT_VEC3_EQ_VEC(a, b, eps)                     \
  do {                                                    \
    const qvVec va_ = (a), vb_ = (b);                     \
    EXPECT_NEAR(qvVec_X(va_), qvVec_X(vb_), (eps));       \
    EXPECT_NEAR(qvVec_Y(va_), qvVec_Y(vb_), (eps));       \
    EXPECT_NEAR(qvVec_Z(va_), qvVec_Z(vb_), (eps));       \
  } while (0)

// Rotation by angle (radians) about a unit axis.
inline qvVec AxisAngle(float ax, float ay, float az, float angle) {
  const float s = std::sin(0.5f * angle), c = std::cos(0.5f * angle);
  return qvVec_Set(ax * s, ay * s, az * s, c);
}
