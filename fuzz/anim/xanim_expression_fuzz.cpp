// Input: byte 0 the register count (mod 33), then that many f32 registers,
// then the program's u32 words (a partial last word is dropped).
//
// Runs random programs over random registers: every program must end in a
// result of the evaluator, touch no float outside the register block (the
// guards around it keep their bit patterns), and leave the registers alone
// when it stops at its first word.
#include <cstdint>
#include <cstring>
#include <vector>

#include "anim/xanim_expression.h"

namespace {

constexpr uint32_t MAX_REGISTERS = 32;
constexpr uint32_t GUARDS = 8;
constexpr uint32_t GUARD_BITS = 0x7FC0DEADu;  // a NaN no operation produces

float guardValue() {
  float value;
  std::memcpy(&value, &GUARD_BITS, sizeof(value));
  return value;
}

bool isGuard(float value) {
  uint32_t word;
  std::memcpy(&word, &value, sizeof(word));
  return word == GUARD_BITS;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint32_t count = data[0] % (MAX_REGISTERS + 1);
  ++data;
  --size;
  std::vector<float> block(GUARDS + count + GUARDS, guardValue());
  const size_t registerBytes = std::min<size_t>(size, size_t{count} * 4);
  std::memcpy(block.data() + GUARDS, data, registerBytes);
  data += registerBytes;
  size -= registerBytes;
  std::vector<uint32_t> program(size / 4);
  if (!program.empty()) std::memcpy(program.data(), data, program.size() * 4);

  const std::vector<float> before = block;
  const XAnimExprResult result =
      XAnimEvalExpression(program.data(), uint32_t(program.size()), block.data() + GUARDS, count);
  if (result < XEXPR_DONE || result > XEXPR_TRUNCATED) __builtin_trap();
  for (uint32_t i = 0; i < GUARDS; ++i)
    if (!isGuard(block[i]) || !isGuard(block[GUARDS + count + i])) __builtin_trap();
  if (!program.empty() && program[0] == XEXPR_END &&
      std::memcmp(before.data(), block.data(), block.size() * sizeof(float)) != 0)
    __builtin_trap();
  return 0;
}
