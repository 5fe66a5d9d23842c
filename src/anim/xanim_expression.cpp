// The bone expression evaluator.
#include "anim/xanim_expression.h"

#include <cmath>
#include <cstring>

namespace {

// The evaluation's stack; its top is values[count - 1].
struct ExprStack {
  // Slots from count upwards are uninitialised. Each push tests for a full stack and each pop for
  // an empty one before count changes.
  float values[XEXPR_STACK_SIZE];
  uint32_t count;
};

}  // namespace

XAnimExprResult XAnimEvalExpression(const uint32_t* program, uint32_t wordCount, float* registers,
                                    uint32_t registerCount) {
  ExprStack stack;
  stack.count = 0;
  uint32_t pc = 0;
  while (pc < wordCount) {
    const uint32_t op = program[pc++];
    if (op == XEXPR_END) return XEXPR_DONE;
    // Just the opcode word is skipped; the word after it is read as the next opcode.
    if (op > XEXPR_LAST) continue;

    // Relies on the enum order: opcodes 1 to 3 are the ones with an operand.
    if (op <= XEXPR_STORE_REGISTER) {
      if (pc >= wordCount) return XEXPR_TRUNCATED;
      const uint32_t operand = program[pc++];
      if (op == XEXPR_PUSH_CONSTANT) {
        if (stack.count == XEXPR_STACK_SIZE) return XEXPR_STACK_OVERFLOW;
        float value;
        // The word's bits are copied, not converted: 0x3F800000 pushes 1.0.
        std::memcpy(&value, &operand, sizeof(value));
        stack.values[stack.count++] = value;
        continue;
      }
      if (operand >= registerCount) return XEXPR_BAD_REGISTER;
      if (op == XEXPR_PUSH_REGISTER) {
        if (stack.count == XEXPR_STACK_SIZE) return XEXPR_STACK_OVERFLOW;
        stack.values[stack.count++] = registers[operand];
      } else {
        if (stack.count == 0) return XEXPR_STACK_UNDERFLOW;
        registers[operand] = stack.values[--stack.count];
      }
      continue;
    }

    if (op >= XEXPR_ADD && op <= XEXPR_POWER) {
      if (stack.count < 2) return XEXPR_STACK_UNDERFLOW;
      const float top = stack.values[--stack.count];
      // The result replaces the lower value in place, so two values become one: pushing 5, then 3,
      // then subtracting leaves 2.
      float& below = stack.values[stack.count - 1];
      switch (op) {
        case XEXPR_ADD: below = below + top; break;
        case XEXPR_SUBTRACT: below = below - top; break;
        case XEXPR_MULTIPLY: below = below * top; break;
        case XEXPR_DIVIDE: below = below / top; break;
        default: below = std::pow(below, top); break;
      }
      continue;
    }

    // The remaining operations replace the top value and leave the count unchanged.
    if (stack.count == 0) return XEXPR_STACK_UNDERFLOW;
    float& top = stack.values[stack.count - 1];
    switch (op) {
      case XEXPR_NEGATE: top = -top; break;
      case XEXPR_SIN: top = std::sin(top); break;
      case XEXPR_ASIN: top = std::asin(top); break;
      case XEXPR_COS: top = std::cos(top); break;
      case XEXPR_ACOS: top = std::acos(top); break;
      case XEXPR_TAN: top = std::tan(top); break;
      case XEXPR_ATAN: top = std::atan(top); break;
      case XEXPR_ABS: top = std::fabs(top); break;
      // Rounding down makes negative input positive: -0.25 gives 0.75.
      default: top = top - std::floor(top); break;
    }
  }
  // Reached when the words run out before XEXPR_END, even if each operation succeeded.
  return XEXPR_TRUNCATED;
}
