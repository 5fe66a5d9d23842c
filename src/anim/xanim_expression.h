// The bone expression evaluator: bones driven by small arithmetic programs
// stored with the model's data run them over a block of float registers
// that the caller filled with inputs from other bones, and read the outputs
// back from the registers. A stack machine over single-precision floats.
//
// A program is u32 words: an opcode word, followed by one operand word for
// XEXPR_PUSH_REGISTER, XEXPR_PUSH_CONSTANT and XEXPR_STORE_REGISTER. Opcodes
// above XEXPR_LAST are skipped without an operand. The operations are the C
// library's single-precision ones; no test is made on the values.
//
// Programs come from model data: the evaluator takes the program's length
// and the register count and stops a program that pops an empty stack,
// pushes past XEXPR_STACK_SIZE values, names a register outside the block,
// lacks an operand or runs past its end without XEXPR_END.
#pragma once

#include <cstdint>

enum XAnimExprOp : uint32_t {
  XEXPR_END = 0,
  XEXPR_PUSH_REGISTER = 1,   // operand: register index
  XEXPR_PUSH_CONSTANT = 2,   // operand: the f32's bits
  XEXPR_STORE_REGISTER = 3,  // operand: register index; pops
  XEXPR_NEGATE = 4,
  XEXPR_ADD = 5,       // below + top
  XEXPR_SUBTRACT = 6,  // below - top
  XEXPR_MULTIPLY = 7,
  XEXPR_DIVIDE = 8,
  XEXPR_POWER = 9,  // below ^ top
  XEXPR_SIN = 10,
  XEXPR_ASIN = 11,
  XEXPR_COS = 12,
  XEXPR_ACOS = 13,
  XEXPR_TAN = 14,
  XEXPR_ATAN = 15,
  XEXPR_ABS = 16,
  XEXPR_FRACTION = 17,  // top - floor(top)
  XEXPR_LAST = XEXPR_FRACTION,
};

// Values the stack holds during one evaluation.
inline constexpr uint32_t XEXPR_STACK_SIZE = 504;

enum XAnimExprResult : int32_t {
  XEXPR_DONE = 0,             // reached XEXPR_END
  XEXPR_STACK_UNDERFLOW = 1,  // popped an empty stack
  XEXPR_STACK_OVERFLOW = 2,   // pushed past XEXPR_STACK_SIZE values
  XEXPR_BAD_REGISTER = 3,     // a register index outside the block
  XEXPR_TRUNCATED = 4,        // an operand or XEXPR_END missing at the end
};

// Runs the program until XEXPR_END or the first fault; the registers keep
// what the stores before it wrote.
XAnimExprResult XAnimEvalExpression(const uint32_t* program, uint32_t wordCount, float* registers,
                                    uint32_t registerCount);
