// The bone expression evaluator: the programs of its documentation, every
// operation against the C library's, skipped opcodes, and programs that
// would leave the stack, the registers or their own end.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "anim/xanim_expression.h"

namespace {

// Programs are arrays of 32-bit words, so a constant travels as its bit pattern. Copying the bytes
// reads the float as a word without breaking the aliasing rules.
uint32_t bits(float value) {
  uint32_t word;
  std::memcpy(&word, &value, sizeof(word));
  return word;
}

// The vector's size is passed as the register count, so each test sets by its vector which indices
// are in range. Stores land in the caller's vector.
XAnimExprResult run(const std::vector<uint32_t>& program, std::vector<float>& registers) {
  return XAnimEvalExpression(program.data(), uint32_t(program.size()), registers.data(),
                             uint32_t(registers.size()));
}

TEST(XAnimExpression, SubtractionOfTwoConstants) {
  std::vector<float> r(1, 9.0f);
  // Pushes 3, then 2; opcode 6 takes the top from the value below it, 3 - 2 = 1. Then 3 0 stores
  // into register 0 and the last 0 ends the program. The starting 9 shows that the store happened.
  EXPECT_EQ(run({2, bits(3.0f), 2, bits(2.0f), 6, 3, 0, 0}, r), XEXPR_DONE);
  EXPECT_EQ(r[0], 1.0f);
}

TEST(XAnimExpression, TheFractionOfANegativeRegister) {
  std::vector<float> r(6, 0.0f);
  r[4] = -1.25f;
  // The fraction is taken from the floor, not by cutting toward zero: floor(-1.25) is -2, and
  // -1.25 + 2 = 0.75.
  EXPECT_EQ(run({1, 4, 17, 3, 5, 0}, r), XEXPR_DONE);
  EXPECT_EQ(r[5], 0.75f);
  EXPECT_EQ(r[4], -1.25f);
}

TEST(XAnimExpression, OpcodesAboveTheLastAreSkippedWithoutAnOperand) {
  std::vector<float> r(1, 0.0f);
  // If 40 took the next word as an operand, the store's 3 would be swallowed, the following 0
  // would end the program and register 0 would stay 0.
  EXPECT_EQ(run({2, bits(5.0f), 40, 3, 0, 0}, r), XEXPR_DONE);
  EXPECT_EQ(r[0], 5.0f);
}

TEST(XAnimExpression, EveryOperationIsTheLibrarysSinglePrecisionOne) {
  const float a = 0.7f, t = 0.3f;
  const struct {
    uint32_t op;
    float expected;
  } binary[] = {{5, a + t}, {6, a - t}, {7, a * t}, {8, a / t}, {9, std::pow(a, t)}};
  for (const auto& c : binary) {
    std::vector<float> r(1, 0.0f);
    ASSERT_EQ(run({2, bits(a), 2, bits(t), c.op, 3, 0, 0}, r), XEXPR_DONE) << c.op;
    // Exact equality, so the evaluator has to compute in single precision like the float overloads
    // used for the expected values.
    EXPECT_EQ(r[0], c.expected) << c.op;
  }
  const struct {
    uint32_t op;
    float expected;
  } unary[] = {{4, -t},           {10, std::sin(t)}, {11, std::asin(t)}, {12, std::cos(t)}, {13, std::acos(t)},
               {14, std::tan(t)}, {15, std::atan(t)}, {16, std::fabs(-t)}, {17, t - std::floor(t)}};
  for (const auto& c : unary) {
    std::vector<float> r(1, 0.0f);
    // Opcode 16 gets a negative input; with a positive one, an operation that did nothing would
    // pass too.
    const float in = c.op == 16 ? -t : t;
    ASSERT_EQ(run({2, bits(in), c.op, 3, 0, 0}, r), XEXPR_DONE) << c.op;
    EXPECT_EQ(r[0], c.expected) << c.op;
  }
  // IEEE results, no checks on the values.
  std::vector<float> r(2, 0.0f);
  EXPECT_EQ(run({2, bits(1.0f), 2, bits(0.0f), 8, 3, 0, 2, bits(2.0f), 11, 3, 1, 0}, r), XEXPR_DONE);
  EXPECT_TRUE(std::isinf(r[0]));
  EXPECT_TRUE(std::isnan(r[1]));
}

TEST(XAnimExpression, FaultyProgramsStopAndKeepWhatWasStoredBefore) {
  // Each program first stores 1 in register 0 and then fails. With two registers, index 2 is the
  // first one out of range.
  const struct {
    std::vector<uint32_t> program;
    XAnimExprResult result;
  } cases[] = {
      {{2, bits(1.0f), 3, 0, 3, 1, 0}, XEXPR_STACK_UNDERFLOW},  // store from an empty stack
      {{2, bits(1.0f), 3, 0, 5, 0}, XEXPR_STACK_UNDERFLOW},     // add with nothing
      {{2, bits(1.0f), 3, 0, 2, bits(1.0f), 5, 0}, XEXPR_STACK_UNDERFLOW},  // add with one value
      {{2, bits(1.0f), 3, 0, 10, 0}, XEXPR_STACK_UNDERFLOW},    // sine of nothing
      {{2, bits(1.0f), 3, 0, 1, 2, 0}, XEXPR_BAD_REGISTER},     // read past the registers
      {{2, bits(1.0f), 3, 0, 2, 0, 3, 7, 0}, XEXPR_BAD_REGISTER},  // write past them
      {{2, bits(1.0f), 3, 0, 2}, XEXPR_TRUNCATED},              // operand missing
      {{2, bits(1.0f), 3, 0}, XEXPR_TRUNCATED},                 // no end
  };
  for (const auto& c : cases) {
    std::vector<float> r(2, 0.0f);
    EXPECT_EQ(run(c.program, r), c.result) << c.program.size();
    EXPECT_EQ(r[0], 1.0f) << c.program.size();
    EXPECT_EQ(r[1], 0.0f) << c.program.size();
  }
}

TEST(XAnimExpression, The504thValueFitsAndThe505thStopsTheProgram) {
  std::vector<uint32_t> program;
  for (uint32_t i = 0; i < XEXPR_STACK_SIZE; ++i) program.insert(program.end(), {2, bits(float(i))});
  std::vector<uint32_t> full = program;
  full.insert(full.end(), {3, 0, 0});
  std::vector<float> r(1, 0.0f);
  EXPECT_EQ(run(full, r), XEXPR_DONE);
  EXPECT_EQ(r[0], 503.0f);
  // The extra push reads a register instead of a constant, so that kind of push has to respect the
  // limit as well.
  program.insert(program.end(), {1, 0, 0});
  EXPECT_EQ(run(program, r), XEXPR_STACK_OVERFLOW);
}

}  // namespace
