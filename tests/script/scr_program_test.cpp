// Validation of byte code before it runs, on hand-written bytes (opcode
// numbers spelled out): what it refuses, with the reason, and that a
// refused program is never installed.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "scr_vm_test.h"
#include "script/scr_program.h"
#include "support/expect_error.h"

namespace {

// Runs hand-made byte programs through the program checker and compares the verdicts. A
// parameterised test passes each table row to Scr_ValidateProgram, which answers with a bool and a
// reason text; two further tests install through Scr_SetProgram and then ask which offsets start a
// function or an instruction. In all of them byte 0 is a leading zero outside the functions, and a
// function is given as its start offset and its length in bytes.
struct ProgramCase {
  const char* what;
  std::vector<uint8_t> code;
  std::vector<ScrProgramFunction> functions;
  const char* reason;  // null: valid
};

// Gives 2 * n + 2 bytes: the leading zero, n two-byte declarations and the final 52. The function
// from offset 1 is therefore 2 * n + 1 bytes long, hence 513 for 256 locals and 515 for 257 in the
// table.
std::vector<uint8_t> manyLocals(int n) {
  std::vector<uint8_t> c{0};
  for (int i = 0; i < n; ++i) {
    c.push_back(127);
    // For i = 256 the cast gives 0 again, so the 257th declaration repeats the first operand; the
    // refusal rests on the number of declarations, not on distinct operands.
    c.push_back(uint8_t(i));
  }
  c.push_back(52);
  return c;
}

// Jump distances count from the end of the jump. In the row "a jump into an operand" the jump at
// offset 2 ends before offset 5, and its distance 1 leads to 6, the operand of the 160 at 5. The
// next row also reaches 6, which does start an instruction there, but one of the second function.
const ProgramCase PROGRAMS[] = {
    {"the smallest function", {0, 50, 52}, {{1, 2}}, nullptr},
    {"an operand past the end", {0, 160}, {{1, 1}}, "runs past the end of its function"},
    {"a switch table past the end", {0, 59, 2, 0, 0, 0, 0, 0, 0, 0, 0}, {{1, 10}}, "runs past the end"},
    {"falling off the end", {0, 121}, {{1, 1}}, "runs off the end of its function"},
    {"a jump out of the function", {0, 119, 16, 0, 0, 0}, {{1, 5}}, "no instruction of the function"},
    {"a jump into an operand", {0, 121, 176, 1, 0, 160, 5, 52}, {{1, 7}}, "jump to 6"},
    {"a jump into the next function", {0, 121, 176, 1, 0, 52, 50, 52}, {{1, 5}, {6, 2}}, "no instruction"},
    {"a call into a function's middle", {0, 92, 0, 0, 0, 52}, {{1, 5}}, "names no function start"},
    {"a function value outside the program", {0, 166, 0xFC, 0xFF, 0x7F, 106, 52}, {{1, 6}},
     "names no function start"},
    {"a call to the next function", {0, 92, 16, 0, 0, 52, 52}, {{1, 5}, {6, 1}}, nullptr},
    {"a local never declared", {0, 111, 106, 52}, {{1, 3}}, "local 0 of opcode 111"},
    {"a local past the declared ones", {0, 127, 0, 117, 1, 106, 52}, {{1, 6}}, "local 1 of opcode 117"},
    {"locals that differ where paths meet", {0, 121, 176, 2, 0, 127, 7, 52}, {{1, 7}}, "reached with"},
    {"dropping more locals than declared", {0, 74, 1, 52}, {{1, 3}}, "drops 1 of 0"},
    {"256 locals", manyLocals(256), {{1, 513}}, nullptr},
    {"257 locals", manyLocals(257), {{1, 515}}, "more than 256 locals"},
    {"builtin function id 0", {0, 26, 0, 0, 106, 52}, {{1, 5}}, "builtin function id 0"},
    {"builtin function id 727", {0, 32, 0, 0xD7, 0x02, 106, 52}, {{1, 6}}, "builtin function id 727"},
    {"a function id as a method", {0, 169, 1, 0, 106, 52}, {{1, 5}}, "builtin method id 0x1"},
    {"a string that is not live", {0, 83, 0xFF, 0xFF, 0x03, 0, 106, 52}, {{1, 7}}, "no live string"},
    {"a switch jump to no table", {0, 121, 76, 0, 0, 0, 0, 52}, {{1, 7}}, "no switch table"},
    {"a skipped byte with operands", {0, 78, 73, 160, 52}, {{1, 4}}, "the byte after opcode 73"},
    {"a function outside the program", {0, 50, 52}, {{1, 10}}, "outside the program"},
    {"overlapping functions", {0, 50, 52, 52}, {{1, 3}, {2, 2}}, "overlaps"},
    {"unknown opcodes do nothing", {0, 0, 200, 255, 52}, {{1, 4}}, nullptr},
};

// GoogleTest finds this by argument-dependent lookup; without it a failing row would be printed as
// a dump of raw bytes.
void PrintTo(const ProgramCase& c, std::ostream* os) { *os << c.what; }

class ScrProgramValidation : public ScrVmTest, public ::testing::WithParamInterface<ProgramCase> {};

TEST_P(ScrProgramValidation, RefusesWhatTheInterpreterCouldNotRunSafely) {
  const ProgramCase& c = GetParam();
  char why[320] = "";
  const bool ok = Scr_ValidateProgram(c.code.data(), uint32_t(c.code.size()), c.functions.data(),
                                      uint32_t(c.functions.size()), why, sizeof(why));
  if (c.reason == nullptr) {
    EXPECT_TRUE(ok) << c.what << ": " << why;
  } else {
    EXPECT_FALSE(ok) << c.what;
    // The reason is compared too, as a fragment anywhere in the text, so a row refused on other
    // grounds still fails.
    EXPECT_NE(std::string(why).find(c.reason), std::string::npos) << c.what << ": " << why;
  }
}
INSTANTIATE_TEST_SUITE_P(Bytes, ScrProgramValidation, ::testing::ValuesIn(PROGRAMS));

// A good program goes in first, so the null base at the end shows that a refusal also takes away
// the program installed before.
TEST_F(ScrVmTest, ARefusedProgramIsARecoverableErrorAndIsNotInstalled) {
  const uint8_t good[] = {0, 50, 52};
  const ScrProgramFunction f[] = {{1, 2}};
  Scr_SetProgram(good, sizeof(good), f, 1);
  EXPECT_TRUE(Scr_IsFunctionStart(1));
  const uint8_t bad[] = {0, 121};
  const ScrProgramFunction g[] = {{1, 1}};
  std::string text;
  EXPECT_EQ(ExpectComError([&] { Scr_SetProgram(bad, sizeof(bad), g, 1); }, &text), ERR_DROP);
  EXPECT_NE(text.find("Scr_SetProgram: opcode 121 runs off the end of its function at offset 1"), std::string::npos)
      << text;
  EXPECT_EQ(Scr_GetProgramBase(), nullptr);
  // Both programs have a function at offset 1, so this answer rules out either one being left.
  EXPECT_FALSE(Scr_IsFunctionStart(1));
  EXPECT_FALSE(Scr_IsInstructionStart(1));
}

TEST_F(ScrVmTest, AnInstalledProgramKnowsItsFunctionAndInstructionStarts) {
  const uint8_t code[] = {0, 50, 160, 7, 25, 52};
  const ScrProgramFunction f[] = {{1, 4}, {5, 1}};
  Scr_SetProgram(code, sizeof(code), f, 2);
  EXPECT_TRUE(Scr_IsFunctionStart(1));
  EXPECT_TRUE(Scr_IsFunctionStart(5));
  EXPECT_FALSE(Scr_IsFunctionStart(2));
  EXPECT_TRUE(Scr_IsInstructionStart(2));
  EXPECT_FALSE(Scr_IsInstructionStart(3)) << "an operand";
  // The address asked about lies in the local array: the installed program is the caller's own
  // bytes, which must stay alive while it is in use. Offset 5 is the last byte, 6 one past the
  // end.
  EXPECT_TRUE(Scr_IsInProgram(code + 5));
  EXPECT_FALSE(Scr_IsInProgram(code + 6));
  Scr_ClearProgram();
  EXPECT_FALSE(Scr_IsFunctionStart(1));
}

}  // namespace
