// A fault the sanitizer tree catches must fail its case with the file and
// line it happened at: the undefined-behaviour checks there trap, and the
// address checker reports the trap only when the test programs' default
// options tell it to. Other trees have nothing to report and skip.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <string>

namespace {

// Out of line and read through volatile, so that nothing folds the faults
// away at compile time.
constexpr int kOverflowLine = __LINE__ + 1;
int AddOne(const volatile int* value) { return *value + 1; }

constexpr int kOverrunLine = __LINE__ + 1;
int ReadAt(const volatile int* values, const volatile int* index) { return values[*index]; }

// The report's frame for the faulting function: the file and the line, and
// no further digit (a column may follow after a colon).
std::string FrameAt(int line) { return "sanitizer_report_test\\.cpp:" + std::to_string(line) + "([^0-9]|$)"; }

}  // namespace

// GCC names the address checker with a macro, clang with a feature test.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kChecked = true;
#elif defined(__has_feature)
constexpr bool kChecked = __has_feature(address_sanitizer);
#else
constexpr bool kChecked = false;
#endif

TEST(SanitizerReport, SignedOverflowNamesItsLine) {
  if (!kChecked) GTEST_SKIP() << "this tree does not check undefined behaviour";
  const volatile int largest = INT_MAX;
  EXPECT_DEATH(std::exit(AddOne(&largest)), FrameAt(kOverflowLine));
}

TEST(SanitizerReport, HeapOverrunNamesItsLine) {
  if (!kChecked) GTEST_SKIP() << "this tree does not check addresses";
  EXPECT_DEATH(
      {
        const volatile int past = 4;
        int* values = new int[4]();
        int read = ReadAt(values, &past);
        delete[] values;
        std::exit(read);
      },
      FrameAt(kOverrunLine));
}
