// The stand-ins' call record: the argument text of every format is what
// printf writes for it, whether the recorder formats it itself or hands it
// to printf; the oldest calls go once the record is full.
#include "core/standin_recorder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

namespace {

std::string recorded(StandInRecorder& r) {
  const std::vector<StandInCall> calls = r.calls();
  r.clear();
  return calls.empty() ? std::string("<none>") : calls.back().args;
}

template <typename... Args>
void expectAsPrintf(const char* fmt, Args... args) {
  StandInRecorder r;
  r.enable(true);
  r.record("Call", fmt, args...);
  char want[1024];
  std::snprintf(want, sizeof(want), fmt, args...);
  EXPECT_EQ(recorded(r), want) << fmt;
}

TEST(StandInRecorder, ArgumentsReadAsPrintfWritesThem) {
  const float inf = std::numeric_limits<float>::infinity();
  const double values[] = {0.0,    -0.0,     1.0,      0.5,   -3.25,  100000.0, 1000000.0, 1e-5,     1.0e-4,
                           123456.7, 1234567.0, 0.1f,    1.0 / 3.0, 2.5e38, 1.17549435e-38, inf, -inf, std::nan("")};
  for (double v : values) expectAsPrintf("%g", v);
  const int ints[] = {0, -1, 7, 2147483647, -2147483647 - 1};
  for (int v : ints) expectAsPrintf("%d %i", v, v);
  expectAsPrintf("%u", 4294967295u);
  expectAsPrintf("%s and %s", "alias", "");
  expectAsPrintf("100%% %d", 3);
  int object = 0;
  expectAsPrintf("%p %p", static_cast<void*>(&object), static_cast<void*>(nullptr));
  // Forms the recorder leaves to printf, and a mixed line that falls back
  // after reading some arguments.
  expectAsPrintf("%5.2f|%x|%ld", 3.14159, 255u, 123456789012L);
  expectAsPrintf("%d %g %s %.3f %u", -4, 0.25, "fx", 2.0 / 3.0, 9u);
}

TEST(StandInRecorder, ANullTextAndAnOverlongLine) {
  StandInRecorder r;
  r.enable(true);
  const char* volatile none = nullptr;  // hidden from the format checker
  r.record("Call", "%s", none);
  EXPECT_EQ(recorded(r), "(null)");
  const std::string longText(3000, 'x');
  r.record("Call", "%s", longText.c_str());
  EXPECT_EQ(recorded(r), std::string(1023, 'x')) << "kept to the same 1023 characters either way";
  r.record("Call", "%s%p", longText.c_str(), static_cast<void*>(nullptr));
  EXPECT_EQ(recorded(r), std::string(1023, 'x'));
}

TEST(StandInRecorder, OffUntilEnabledAndTheOldestGoFirst) {
  StandInRecorder r(2);
  r.record("Before", "%d", 1);
  EXPECT_TRUE(r.calls().empty());
  r.enable(true);
  r.record("A");
  r.record("B", "%d", 2);
  r.record("C", "%g", 0.5);
  EXPECT_EQ(r.lines(), (std::vector<std::string>{"B 2", "C 0.5"}));
}

}  // namespace
