// The interpreter on assembled programs: operators, switch tables, calls
// and thread calls, fields and arrays, error repair and the frame and stack
// limits; and hand-written byte code that the assembler must reproduce.
#include <gtest/gtest.h>

#include <tuple>

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "platform/shim/win32/clock.h"
#include "scr_asm_fixture.h"
#include "support/expect_error.h"

namespace {

// One program body and the text its result must have. Errors need no separate column, because a
// failing instruction yields undefined and the thread runs on to its return.
struct ExprCase {
  const char* what;
  const char* body;      // leaves one value on the stack
  const char* expected;  // ScrTest_Render of the result
};

// Puts the body between the argument check and the return of main. The value on top of the stack
// at the end is the result; a body with branches may also return earlier by itself, as several of
// the sequences do.
std::string exprProgram(const char* body) {
  return std::string("func main\n  CheckArgumentCount\n") + body + "\n  ReturnValue\n";
}

// GoogleTest finds this through the argument's namespace and prints the description of a failing
// case instead of its raw bytes, so it must stay in the namespace of ExprCase.
void PrintTo(const ExprCase& c, std::ostream* os) { *os << c.what; }

// Has no members of its own; one test body serves both the operator table and the sequence table.
class ScrExpression : public ScrAsmTest, public ::testing::WithParamInterface<ExprCase> {};

TEST_P(ScrExpression, GivesTheResultOfTheRules) {
  load(exprProgram(GetParam().body));
  EXPECT_EQ(result("main"), GetParam().expected) << GetParam().what;
}

// The left operand is pushed first: 7, then 2, then Div gives 3.5. LoadElement takes the index
// first and the container on top, and BuildVector finds x on top. Shift counts are taken modulo
// 32, so 33 counts 1, -1 counts 31 and 32 counts 0. PushNegU8 and PushNegU16 push the negative of
// the number written. One zero component in a vector divisor makes the whole result zero, not just
// that component.
const ExprCase EXPRESSIONS[] = {
    {"7 / 2 is a float", "PushU8 7\nPushU8 2\nDiv", "float 3.5"},
    {"7 % 2", "PushU8 7\nPushU8 2\nIntRemainder", "int 1"},
    {"7 / 0 gives 0", "PushU8 7\nPushZero\nDiv", "float 0"},
    {"7 % 0 gives 0", "PushU8 7\nPushZero\nIntRemainder", "int 0"},
    {"smallest integer % -1 gives 0", "PushI32 -2147483648\nPushNegU8 1\nIntRemainder", "int 0"},
    {"string plus integer", "PushString \"a\"\nPushU8 1\nAdd", "string a1"},
    {"integer plus string", "PushU8 1\nPushString \"a\"\nAdd", "string 1a"},
    {"string plus float", "PushString \"x\"\nPushF32 0.5\nAdd", "string x0.5"},
    {"string plus vector", "PushString \"v\"\nPushVectorConstant 1 2 3\nAdd", "string v(1, 2, 3)"},
    {"strings concatenate", "PushString \"ab\"\nPushString \"cd\"\nAdd", "string abcd"},
    {"vector times 2", "PushVectorConstant 1 2 3\nPushU8 2\nMul", "vector (2, 4, 6)"},
    {"vector minus a number", "PushVectorConstant 1 2 3\nPushU8 1\nSub", "vector (0, 1, 2)"},
    {"vectors add", "PushVectorConstant 1 2 3\nPushVectorConstant 1 1 1\nAdd", "vector (2, 3, 4)"},
    {"vector plus a number is an error", "PushVectorConstant 1 2 3\nPushU8 1\nAdd", "undefined"},
    {"vector divided by a zero component", "PushVectorConstant 1 2 3\nPushVectorConstant 1 0 1\nDiv",
     "vector (0, 0, 0)"},
    {"float plus integer", "PushF32 1.5\nPushU8 2\nAdd", "float 3.5"},
    {"integer addition wraps", "PushI32 2147483647\nPushU8 1\nAdd", "int -2147483648"},
    {"integer multiplication wraps", "PushI32 65536\nPushI32 65536\nMul", "int 0"},
    {"integer subtraction wraps", "PushI32 -2147483648\nPushU8 1\nSub", "int 2147483647"},
    {"undefined plus 1 is an error", "PushUndefined\nPushU8 1\nAdd", "undefined"},
    {"shift by 33 counts 1", "PushU8 1\nPushU8 33\nIntShiftLeft", "int 2"},
    {"shift into the sign bit", "PushU8 1\nPushU8 31\nIntShiftLeft", "int -2147483648"},
    {"negative shift count is masked", "PushU8 1\nPushNegU8 1\nIntShiftLeft", "int -2147483648"},
    {"arithmetic shift right", "PushNegU8 8\nPushU8 1\nIntShiftRight", "int -4"},
    {"shift right by 32 counts 0", "PushNegU8 8\nPushU8 32\nIntShiftRight", "int -8"},
    {"and", "PushU8 12\nPushU8 10\nIntAnd", "int 8"},
    {"or", "PushU8 12\nPushU8 10\nIntOr", "int 14"},
    {"xor", "PushU8 12\nPushU8 10\nIntXor", "int 6"},
    {"complement", "PushZero\nIntComplement", "int -1"},
    {"bit operators take integers only", "PushF32 1\nPushU8 1\nIntOr", "undefined"},
    {"1.0 == 1", "PushF32 1\nPushU8 1\nCompareEqual", "int 1"},
    {"1.0 == 1.0000005 within the tolerance", "PushF32 1\nPushF32 1.0000005\nCompareEqual", "int 1"},
    {"1.0 == 1.000002 outside it", "PushF32 1\nPushF32 1.000002\nCompareEqual", "int 0"},
    {"undefined == undefined", "PushUndefined\nPushUndefined\nCompareEqual", "int 1"},
    {"strings compare by string", "PushString \"a\"\nPushString \"a\"\nCompareEqual", "int 1"},
    {"different strings", "PushString \"a\"\nPushString \"b\"\nCompareNotEqual", "int 1"},
    {"a number and a string cannot be compared", "PushU8 1\nPushString \"a\"\nCompareEqual", "undefined"},
    {"vector equals a number spread", "PushVectorConstant 2 2 2\nPushU8 2\nCompareEqual", "int 1"},
    {"same object", "PushLevel\nPushLevel\nCompareEqual", "int 1"},
    {"arrays cannot be compared", "PushNewArray\nPushNewArray\nCompareEqual", "undefined"},
    {"less", "PushU8 2\nPushU8 3\nCompareLess", "int 1"},
    {"greater or equal, mixed", "PushF32 2.5\nPushU8 2\nCompareGreaterEqual", "int 1"},
    {"less or equal", "PushU8 3\nPushU8 3\nCompareLessEqual", "int 1"},
    {"greater", "PushU8 2\nPushU8 3\nCompareGreater", "int 0"},
    {"strings have no order", "PushString \"a\"\nPushString \"b\"\nCompareLess", "undefined"},
    {"vectors have no order", "PushVectorConstant 1 2 3\nPushVectorConstant 1 2 3\nCompareLess", "undefined"},
    {"not 0", "PushZero\nLogicalNot", "int 1"},
    {"not 0.5", "PushF32 0.5\nLogicalNot", "int 0"},
    {"to boolean", "PushU8 5\nToBoolean", "int 1"},
    {"size of a string", "PushString \"abc\"\nSizeOf", "int 3"},
    {"size of an object", "PushLevel\nSizeOf", "int 1"},
    {"a vector from three numbers, x on top", "PushU8 3\nPushF32 2\nPushU8 1\nBuildVector", "vector (1, 2, 3)"},
    {"a vector from a string is an error", "PushU8 3\nPushString \"s\"\nPushU8 1\nBuildVector", "undefined"},
    {"a character of a string", "PushU8 1\nPushString \"abc\"\nLoadElement", "string b"},
    {"past the end of a string", "PushU8 3\nPushString \"abc\"\nLoadElement", "undefined"},
    {"a component of a vector", "PushU8 2\nPushVectorConstant 1 2 3\nLoadElement", "float 3"},
    {"an absent element", "PushU8 2\nPushNewArray\nLoadElement", "undefined"},
    {"an array literal", "PushNewArray\nPushU8 5\nAppendElement\nPushU8 6\nAppendElement\nSizeOf", "int 2"},
    {"small constants", "PushNegU16 300", "int -300"},
    {"a builtin's result", "InvokeBuiltin0 3", "int 7"},
    {"a builtin's error gives undefined", "InvokeBuiltin0 2", "undefined"},
    {"a builtin value", "PushBuiltinFunctionValue 3\nInvokeBuiltinValue 0", "int 7"},
    {"an empty builtin slot is an error", "InvokeBuiltin0 700", "undefined"},
    {"a localized string", "PushLocalizedString \"GAME_X\"", "istring GAME_X"},
    {"an animation value", "PushAnimation 65539", "animation 65539"},
    {"the running thread, dead once it returned", "PushCurrentThread", "object kind 23"},
    {"an anim-tree index", "PushAnimTreeIndex 2", "int 2"},
};
INSTANTIATE_TEST_SUITE_P(Operators, ScrExpression, ::testing::ValuesIn(EXPRESSIONS));

// Sequences the interpreter runs as one step when their operands allow it,
// beside the same sequences with operands that take the general path.
// Local 0 is the newest local.
const ExprCase SEQUENCES[] = {
    {"int compare, branch if false taken",
     "PushU8 3\nPushU8 2\nCompareLess\nBranchIfFalse @no\nPushU8 1\nReturnValue\nno:\nPushU8 2", "int 2"},
    {"int compare, branch if false not taken",
     "PushU8 2\nPushU8 3\nCompareLess\nBranchIfFalse @no\nPushU8 1\nReturnValue\nno:\nPushU8 2", "int 1"},
    {"int compare, branch if true taken",
     "PushU8 3\nPushU8 3\nCompareGreaterEqual\nBranchIfTrue @yes\nPushU8 1\nReturnValue\nyes:\nPushU8 2", "int 2"},
    {"int compare, branch if true not taken",
     "PushU8 3\nPushU8 4\nCompareGreater\nBranchIfTrue @yes\nPushU8 1\nReturnValue\nyes:\nPushU8 2", "int 1"},
    {"float compare, branch", "PushF32 2.5\nPushU8 3\nCompareLessEqual\nBranchIfFalse @no\nPushU8 1\nReturnValue\nno:\nPushU8 2",
     "int 1"},
    {"string compare fails, the branch on its undefined fails too and falls through",
     "PushString \"a\"\nPushString \"b\"\nCompareLess\nBranchIfFalse @no\nPushU8 1\nReturnValue\nno:\nPushU8 2",
     "int 1"},
    {"int sum into local 0", "PushU8 5\nDeclareLocalStore 0\nLoadLocal0\nPushU8 2\nAdd\nStoreLocal0\nLoadLocal0",
     "int 7"},
    {"int sum into local 1 past its operand (9 + 2 over the 5, then 11 + 9)",
     "PushU8 5\nDeclareLocalStore 0\nPushU8 9\nDeclareLocalStore 1\nLoadLocal0\nPushU8 2\nAdd\nStoreLocal 1\nLoadLocal1\n"
     "LoadLocal0\nAdd",
     "int 20"},
    {"int sum over a local holding a string",
     "PushString \"s\"\nDeclareLocalStore 0\nPushU8 1\nPushU8 2\nAdd\nStoreLocal0\nLoadLocal0", "int 3"},
    {"string sum into a local", "PushU8 1\nDeclareLocalStore 0\nPushString \"a\"\nPushU8 2\nAdd\nStoreLocal0\nLoadLocal0",
     "string a2"},
    {"a run of local loads keeps its order",
     "PushU8 10\nDeclareLocalStore 0\nPushU8 3\nDeclareLocalStore 1\nLoadLocal0\nLoadLocal1\nLoadLocal0\nSub\nSub",
     "int -4"},
    {"a run of local loads of strings",
     "PushString \"x\"\nDeclareLocalStore 0\nPushString \"y\"\nDeclareLocalStore 1\nLoadLocal1\nLoadLocal0\nLoadLocal1\n"
     "Add\nAdd",
     "string xyx"},
    {"an element of an array local",
     "PushNewArray\nDeclareLocalStore 0\nPushString \"e\"\nPushU8 3\nSelectLocal0Element\nStoreSelected\nPushU8 3\n"
     "LoadLocalElement 0\nLoadLocal0\nSizeOf\nAdd",
     "string e1"},
    {"an absent element of an array local", "PushNewArray\nDeclareLocalStore 0\nPushU8 3\nLoadLocalElement 0",
     "undefined"},
    {"a negative index into an array local",
     "PushNewArray\nDeclareLocalStore 0\nPushU8 8\nPushNegU8 2\nSelectLocal0Element\nStoreSelected\nPushNegU8 2\n"
     "LoadLocalElement 0",
     "int 8"},
    {"a string key into an array local",
     "PushNewArray\nDeclareLocalStore 0\nPushU8 4\nPushString \"k\"\nSelectLocal0Element\nStoreSelected\n"
     "PushString \"k\"\nLoadLocalElement 0",
     "int 4"},
    {"an element of a string local", "PushString \"abc\"\nDeclareLocalStore 0\nPushU8 2\nLoadLocalElement 0",
     "string c"},
    {"an element of an object local is an error", "PushLevel\nDeclareLocalStore 0\nPushU8 2\nLoadLocalElement 0",
     "undefined"},
};
// In the row on load order, local 0 is 3 and local 1 is 10. The stack becomes 3, 10, 3; the first
// Sub gives 10 - 3 = 7 and the second 3 - 7 = -4. Loading in another order would change the sign
// or the value. The string row does the same with text: y and x join to "yx", and x before it
// gives "xyx".
INSTANTIATE_TEST_SUITE_P(Sequences, ScrExpression, ::testing::ValuesIn(SEQUENCES));

// ---- where locals live ----
// A function keeps its locals to itself until something could tell them
// from variables; a resumed frame has them as variables of its thread. The
// same code gives the same values in a thread's first frame, in a called
// function and after a wait.

struct LocalsHome {
  // Becomes part of the test's name, so it may hold only letters, digits and underscores. The test
  // also compares it with "AfterAWait" to decide whether body waits.
  const char* name;
  // Gives the functions around body as text; the test appends body itself.
  const char* (*wrap)();
};
// Every wrapper ends in a function that hands the value of body to the recording builtin, so a run
// leaves exactly one log line. The log is used rather than the thread's result because a thread
// that waits has no result yet when the start returns. The first and the last wrapper are the same
// text; they differ in the wait that the test puts into body.
const LocalsHome LOCALS_HOMES[] = {
    {"TheThreadsFirstFrame", [] { return "func main\n  CheckArgumentCount\n  InvokeLocalNoArgs logged\n  PopTop\n  ReturnNothing\n"
                                         "func logged\n  CheckArgumentCount\n  InvokeLocalNoArgs body\n  InvokeBuiltin1 1\n"
                                         "  PopTop\n  ReturnNothing\n"; }},
    {"ACalledFunction", [] { return "func main\n  CheckArgumentCount\n  MarkArguments\n  InvokeLocal nest\n  PopTop\n"
                                    "  ReturnNothing\nfunc nest\n  CheckArgumentCount\n  InvokeLocalNoArgs logged\n  PopTop\n"
                                    "  ReturnNothing\nfunc logged\n  CheckArgumentCount\n  InvokeLocalNoArgs body\n"
                                    "  InvokeBuiltin1 1\n  PopTop\n  ReturnNothing\n"; }},
    {"AfterAWait", [] { return "func main\n  CheckArgumentCount\n  InvokeLocalNoArgs logged\n  PopTop\n  ReturnNothing\n"
                               "func logged\n  CheckArgumentCount\n  InvokeLocalNoArgs body\n  InvokeBuiltin1 1\n"
                               "  PopTop\n  ReturnNothing\n"; }},
};

struct LocalsCase {
  const char* what;
  const char* body;  // leaves one value on the stack
  const char* expected;
};
// Local numbers count back from the newest, so each declaration moves the older ones up by one. In
// the row on copies, the original becomes local 1 once the copy is declared. The 2 goes into the
// copy, and the sum 1 + 2 = 3 shows the original untouched; a shared array would give 4. In the
// row on growing and shrinking, element 0 is deleted, leaving size 1 plus element 1, which is 2:
// again 3.
const LocalsCase LOCALS_CASES[] = {
    {"a selected local incremented twice and decremented",
     "PushU8 5\nDeclareLocalStore 0\nSelectLocal0\nIncrementSelected\nSelectLocal0\nIncrementSelected\nSelectLocal0\n"
     "DecrementSelected\nLoadLocal0",
     "int 6"},
    {"a value stored through the selected older local",
     "PushU8 9\nDeclareLocalStore 0\nPushZero\nDeclareLocalStore 1\nPushU8 3\nSelectLocal 1\nStoreSelected\nLoadLocal1",
     "int 3"},
    {"an array local grown and shrunk through selections",
     "DeclareLocal 0\nPushU8 1\nPushZero\nSelectLocal0Element\nStoreSelected\nPushU8 2\nPushU8 1\nSelectLocal0Element\n"
     "StoreSelected\nPushZero\nSelectLocal0\nDeleteElement\nLoadLocal0\nSizeOf\nPushU8 1\nLoadLocalElement 0\nAdd",
     "int 3"},
    {"an element of an array in a selected local",
     "PushNewArray\nDeclareLocalStore 0\nPushU8 4\nPushU8 2\nSelectLocal0\nSelectElement\nStoreSelected\nPushU8 2\n"
     "LoadLocalElement 0",
     "int 4"},
    {"a copy of an array local is changed alone",
     "PushNewArray\nDeclareLocalStore 0\nPushU8 1\nPushZero\nSelectLocal0Element\nStoreSelected\nLoadLocal0\n"
     "DeclareLocalStore 1\nPushU8 2\nPushZero\nSelectLocal0Element\nStoreSelected\nPushZero\nLoadLocalElement 1\n"
     "PushZero\nLoadLocalElement 0\nAdd",
     "int 3"},
    {"a field of the running thread made between its locals",
     "PushU8 1\nDeclareLocalStore 0\nPushCurrentThread\nSelectObjectFromTop\nSelectField f\nPushU8 2\nStoreSelected\n"
     "PushU8 3\nDeclareLocalStore 1\nLoadLocal1\nLoadLocal0\nAdd\nPushCurrentThread\nSelectObjectFromTop\nLoadField f\nAdd",
     "int 6"},
    {"dropped locals leave the older ones",
     "PushString \"keep\"\nDeclareLocalStore 0\nPushString \"drop\"\nDeclareLocalStore 1\nPushU8 7\nDeclareLocalStore 2\n"
     "DropLocals 2\nLoadLocal0",
     "string keep"},
    {"an undefined local and a local made undefined",
     "DeclareLocal 0\nPushU8 1\nDeclareLocalStore 1\nUndefineLocal0\nLoadLocal1\nLoadLocal0\nCompareEqual",
     "int 1"},
};

class ScrLocalsHome : public ScrAsmTest,
                      public ::testing::WithParamInterface<std::tuple<LocalsHome, LocalsCase>> {};

TEST_P(ScrLocalsHome, GivesTheSameValues) {
  const LocalsHome& home = std::get<0>(GetParam());
  const LocalsCase& c = std::get<1>(GetParam());
  const bool waits = std::string(home.name) == "AfterAWait";
  // The wait is the first thing body does after its argument check, so all locals of the case are
  // declared and used in the resumed frame.
  load(std::string(home.wrap()) + "func body\n  CheckArgumentCount\n" + (waits ? "  WaitOneTick\n" : "") + c.body +
       "\n  ReturnValue\n");
  start("main");
  // Two frames are needed: the first runs the threads due now and then moves the time on, and only
  // the second finds the waiting thread due.
  if (waits) {
    frame();
    frame();
  }
  EXPECT_EQ(log(), std::vector<std::string>{c.expected}) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Locals, ScrLocalsHome,
                         ::testing::Combine(::testing::ValuesIn(LOCALS_HOMES), ::testing::ValuesIn(LOCALS_CASES)),
                         [](const auto& info) {
                           // The index runs over all combinations and keeps the names unique. The
                           // description cannot be used, since test names allow no spaces or
                           // punctuation.
                           return std::string(std::get<0>(info.param).name) + "_" + std::to_string(info.index);
                         });

// main keeps its local "a" while inner, which it called, waits; main goes on only when inner
// returns. The argument pushed last is the first one, so loading the locals 0, 1 and 2 logs them
// as 2 (the parameter), the vector and the size.
TEST_F(ScrAsmTest, ACalledFunctionsThreadIsItsCallersChildAndItsLocalsSurviveAWaitInIt) {
  load(R"(
func main
  CheckArgumentCount
  PushString "a"
  DeclareLocalStore 0
  MarkArguments
  PushU8 2
  InvokeLocal inner
  LoadLocal0
  InvokeBuiltin2 1
  PopTop
  ReturnNothing
func inner
  DeclareParameter 0
  CheckArgumentCount
  PushVectorConstant 1 2 3
  DeclareLocalStore 1
  PushCurrentThread
  SizeOf
  DeclareLocalStore 2
  WaitOneTick
  LoadLocal0
  LoadLocal1
  LoadLocal2
  InvokeBuiltin3 1
  PopTop
  PushCurrentThread
  ReturnValue
)");
  start("main");
  frame();
  // The first frame only moves the time past the wait; inner is resumed by the second.
  EXPECT_TRUE(log().empty());
  frame();
  EXPECT_EQ(log(), (std::vector<std::string>{"int 2 vector (1, 2, 3) int 1", "string a object kind 23"}));
}

// ---- field sites ----

TEST_F(ScrAsmTest, AFieldInstructionFindsTheFieldAfterItWasRemovedAndMadeAgain) {
  // Each of read and readSelf holds a single load instruction that runs several times, so anything
  // it kept from an earlier run must be checked again. read sees x as 1, then removed while y is
  // made, then made again as 2. readSelf runs the same instruction first on the global struct,
  // where x is 3, and then on the level, where it is 2.
  load(R"(
func read
  CheckArgumentCount
  LoadLevelField x
  InvokeBuiltin1 1
  PopTop
  ReturnNothing
func readSelf
  CheckArgumentCount
  LoadSelfField x
  InvokeBuiltin1 1
  PopTop
  ReturnNothing
func main
  CheckArgumentCount
  PushU8 1
  StoreLevelField x
  InvokeLocalNoArgs read
  PopTop
  PushUndefined
  SelectLevelField x
  StoreSelected
  PushU8 5
  StoreLevelField y
  InvokeLocalNoArgs read
  PopTop
  PushU8 2
  StoreLevelField x
  InvokeLocalNoArgs read
  PopTop
  PushU8 3
  PushGlobalStruct
  SelectObjectFromTop
  SelectField x
  StoreSelected
  MarkArguments
  PushGlobalStruct
  InvokeMethod readSelf
  PopTop
  MarkArguments
  PushLevel
  InvokeMethod readSelf
  PopTop
  ReturnNothing
)");
  start("main");
  EXPECT_EQ(log(), (std::vector<std::string>{"int 1", "undefined", "int 2", "int 3", "int 2"}));
}

TEST_F(ScrAsmTest, AFieldInstructionOnAFreedObjectsIdFindsTheNewObjectsField) {
  // A new struct each call: the one before is freed, so its id comes back.
  Scr_RegisterBuiltin([](ScrEntRef, uint32_t) { Scr_AddStruct(); }, 0, 9);
  // store makes a struct, reports its id, sets x, logs y and x, and sets y to 8 only after that.
  // The struct goes when store returns. If the second call found the old y through the reused id,
  // it would log 8 instead of undefined. y stands first in the log because it was pushed last.
  load(R"(
func store
  DeclareParameter 0
  CheckArgumentCount
  InvokeBuiltin0 9
  DeclareLocalStore 1
  LoadLocal0
  InvokeBuiltin1 10
  PopTop
  LoadLocal1
  SelectLocalObject 0
  SelectField x
  StoreSelected
  SelectLocalObject 0
  LoadField x
  SelectLocalObject 0
  LoadField y
  InvokeBuiltin2 1
  PopTop
  PushU8 8
  SelectLocalObject 0
  SelectField y
  StoreSelected
  ReturnNothing
func main
  CheckArgumentCount
  MarkArguments
  PushU8 4
  InvokeLocal store
  PopTop
  MarkArguments
  PushString "s"
  InvokeLocal store
  PopTop
  ReturnNothing
)");
  // Static, because a lambda without captures is registered as the builtin and cannot reach a
  // local of the test. It is cleared first so that running the test again in the same process
  // starts empty.
  static std::vector<uint32_t> ids;
  ids.clear();
  Scr_RegisterBuiltin([](ScrEntRef, uint32_t) { ids.push_back(Scr_GetArgumentAddress(0)->u.pointerValue); }, 0, 10);
  start("main");
  // Asserted before the two elements are read; with fewer ids the next line would read past the
  // end.
  ASSERT_EQ(ids.size(), 2u);
  EXPECT_EQ(ids[0], ids[1]) << "the second struct has the first one's id";
  EXPECT_EQ(log(), (std::vector<std::string>{"undefined int 4", "undefined string s"}));
}

// ---- switch ----

struct SwitchCase {
  const char* what;
  // The entries as the assembler reads them after SwitchCaseTable. Labels may be used only if the
  // test's program defines them: one, three, str and def.
  const char* table;
  // A function and not a value: the table is built before any test has set up the engine, and a
  // string can be made only once the string table exists.
  ScrValue (*arg)();
  const char* expected;
};

// The last two rows raise a script error, which must still end in the default case and not stop
// the thread. The row without a default goes on behind the table instead.
const SwitchCase SWITCHES[] = {
    {"integer case", "1 @one 3 @three \"abc\" @str default @def", [] { return Scr_IntValue(3); }, "string three"},
    {"no match takes the default", "1 @one 3 @three \"abc\" @str default @def", [] { return Scr_IntValue(5); },
     "string default"},
    {"string case", "1 @one 3 @three \"abc\" @str default @def", [] { return ScrTest_String("abc"); }, "string str"},
    {"no match and no default continues after the table", "1 @one 3 @three", [] { return Scr_IntValue(5); },
     "string after"},
    {"a float is an error and takes the default", "1 @one default @def", [] { return Scr_FloatValue(1.0f); },
     "string default"},
    {"an integer outside the index range is an error", "1 @one default @def",
     [] { return Scr_IntValue(8388608); }, "string default"},
};

void PrintTo(const SwitchCase& c, std::ostream* os) { *os << c.what; }

class ScrSwitch : public ScrAsmTest, public ::testing::WithParamInterface<SwitchCase> {};

TEST_P(ScrSwitch, JumpsToTheMatchingCase) {
  // The program is the same for every row apart from the table. The table stands behind the case
  // bodies, so the code after it is reached only by a switch that matches nothing and has no
  // default.
  load(std::string(R"(
func main
  DeclareParameter 0
  CheckArgumentCount
  LoadLocal0
  SwitchJump @tbl
one:
  PushString "one"
  ReturnValue
three:
  PushString "three"
  ReturnValue
str:
  PushString "str"
  ReturnValue
def:
  PushString "default"
  ReturnValue
tbl:
  SwitchCaseTable )") + GetParam().table + R"(
  PushString "after"
  ReturnValue
)");
  Scr_AddValue(GetParam().arg());
  // Pushing takes a reference of its own, so the one the value was made with is given up here.
  // Without this, a string argument would still be held at the leak check; for numbers it changes
  // nothing.
  Scr_RemoveRefToValue(Scr_GetTopValue());
  EXPECT_EQ(result("main", 1), GetParam().expected) << GetParam().what;
}
INSTANTIATE_TEST_SUITE_P(Cases, ScrSwitch, ::testing::ValuesIn(SWITCHES));

// ---- calls ----

constexpr const char* CALLS = R"(
func second
  DeclareParameter 0
  DeclareParameter 1
  CheckArgumentCount
  LoadLocal0
  ReturnValue
func diff
  DeclareParameter 0
  DeclareParameter 1
  CheckArgumentCount
  LoadLocal1
  LoadLocal0
  Sub
  ReturnValue
func callDiff
  CheckArgumentCount
  MarkArguments
  PushU8 2
  PushU8 10
  InvokeLocal diff
  ReturnValue
func callSecondWithOne
  CheckArgumentCount
  MarkArguments
  PushU8 10
  InvokeLocal second
  ReturnValue
func callSecondWithThree
  CheckArgumentCount
  MarkArguments
  PushU8 3
  PushU8 2
  PushU8 1
  InvokeLocal second
  ReturnValue
func callValue
  CheckArgumentCount
  MarkArguments
  PushU8 2
  PushU8 10
  PushFunction diff
  InvokeValue
  ReturnValue
func rec
  DeclareParameter 0
  CheckArgumentCount
  LoadLocal0
  PushZero
  CompareEqual
  BranchIfFalse @go
  PushZero
  ReturnValue
go:
  MarkArguments
  LoadLocal0
  PushU8 1
  Sub
  InvokeLocal rec
  PushU8 1
  Add
  ReturnValue
func quick
  CheckArgumentCount
  PushU8 5
  ReturnValue
func slow
  CheckArgumentCount
  WaitOneTick
  PushU8 5
  ReturnValue
func spawner
  CheckArgumentCount
  SpawnThread quick 0
  InvokeBuiltin1 1
  PopTop
  SpawnThread slow 0
  InvokeBuiltin1 1
  PopTop
  ReturnNothing
func onEntity
  CheckArgumentCount
  PushU8 4
  InvokeBuiltin0 5
  InvokeBuiltinMethod1 32768
  PopTop
  PushU8 9
  InvokeBuiltin0 3
  InvokeBuiltinMethod1 32768
  ReturnValue
func selfIs
  CheckArgumentCount
  PushSelf
  ReturnValue
func methodCall
  CheckArgumentCount
  MarkArguments
  InvokeBuiltin0 5
  InvokeMethod selfIs
  ReturnValue
func methodThread
  CheckArgumentCount
  InvokeBuiltin0 5
  SpawnMethodThread selfIs 0
  ReturnValue
func methodThreadValue
  CheckArgumentCount
  InvokeBuiltin0 5
  PushFunction selfIs
  SpawnMethodChildThreadValue 0
  ReturnValue
func methodValue
  CheckArgumentCount
  PushU8 6
  InvokeBuiltin0 5
  PushBuiltinMethodValue 32768
  InvokeBuiltinMethodValue 1
  ReturnValue
)";

TEST_F(ScrAsmTest, CallsPassArgumentsAsParameters) {
  load(CALLS);
  // callDiff pushes 2 and then 10, and the value pushed last is the first parameter. In diff the
  // first parameter is local 1 and the second local 0, so the subtraction is 10 - 2.
  EXPECT_EQ(result("callDiff"), "int 8") << "first parameter 10, second 2";
  EXPECT_EQ(result("callValue"), "int 8") << "through a function value";
  // The function returns its second parameter, for which the caller passed nothing.
  EXPECT_EQ(result("callSecondWithOne"), "undefined") << "a missing parameter stays undefined";
  // Pushed as 3, 2, 1, so the parameters are 1 and 2 and the 3 is the one too many; it must be
  // dropped without shifting the others.
  EXPECT_EQ(result("callSecondWithThree"), "int 2") << "one argument too many is an error, the call goes on";
}

TEST_F(ScrAsmTest, CallsNestThirtyOneFramesDeep) {
  load(CALLS);
  // rec(n) calls itself down to rec(0), which takes n + 1 frames, and each return adds 1. With 31
  // the innermost call gives undefined, and undefined plus 1 is an error giving undefined again,
  // so that value travels up to the first caller.
  Scr_AddInt(30);
  EXPECT_EQ(result("rec", 1), "int 30") << "31 frames";
  Scr_AddInt(31);
  EXPECT_EQ(result("rec", 1), "undefined") << "the 32nd frame is refused";
  // Would fail if the refused call had left the depth counter raised or values on the stack.
  Scr_AddInt(5);
  EXPECT_EQ(result("rec", 1), "int 5") << "the interpreter is sound after the refusal";
}

TEST_F(ScrAsmTest, AThreadCallGivesTheValueReturnedBeforeAnyWait) {
  load(CALLS);
  start("spawner");
  // quick returns 5 at once. slow stops at its wait, so its caller gets undefined and never sees
  // the 5 that slow returns later.
  EXPECT_EQ(log(), (std::vector<std::string>{"int 5", "undefined"}));
  // Lets slow run to its end, so that no waiting thread is left when the fixture checks for
  // leftovers.
  frame();
  frame();
}

TEST_F(ScrAsmTest, MethodsRunOnEntitiesAndObjects) {
  load(CALLS);
  // 32768 is the id of the recording method. The first call, on entity 1, logs its number and the
  // 4; the second is made on the 7 pushed by a builtin, so it must fail without adding a line, and
  // its undefined is what onEntity returns.
  EXPECT_EQ(result("onEntity"), "undefined");
  EXPECT_EQ(log(), (std::vector<std::string>{"e1 int 4"})) << "a method on a number is an error, not a call";
  EXPECT_EQ(result("methodCall"), "object kind 21") << "self of a script method is the object";
  EXPECT_EQ(result("methodThread"), "object kind 21") << "a thread on the entity returns its self";
  EXPECT_EQ(result("methodThreadValue"), "object kind 21");
  // The recording method pushes nothing, so the call yields undefined and only the log shows that
  // it took place.
  EXPECT_EQ(result("methodValue"), "undefined");
  EXPECT_EQ(log().back(), "e1 int 6") << "a builtin method value";
}

// Global because the builtin below is a lambda without captures; the test sets it before the first
// run.
uint32_t g_nestOffset = 0;

TEST_F(ScrAsmTest, BuiltinsThatStartThreadsNestRunsUntilTheFrameLimit) {
  load(R"(
func nest
  DeclareParameter 0
  CheckArgumentCount
  LoadLocal0
  InvokeBuiltin1 7
  ReturnValue
)");
  // Must be set before nest runs, since the builtin starts a thread at this offset.
  g_nestOffset = fn("nest");
  // Runs nest(n + 1) at once from inside the running script and returns
  // its result: every level costs a native-entry frame and a run frame.
  Scr_RegisterBuiltin(
      [](ScrEntRef, uint32_t) {
        const int32_t n = Scr_GetInt(0);
        ScrTest_Log().push_back(std::to_string(n));
        Scr_AddInt(n + 1);
        // Runs nest to its return before the builtin goes on. Its result then stands as argument
        // 0, from where the next line pushes it as the builtin's own result, and so it is handed
        // up level by level.
        Scr_ExecThreadKeepResult(g_nestOffset, Scr_GetVarPub().levelId, 1);
        Scr_AddValue(*Scr_GetArgumentAddress(0));
      },
      0, 7);
  Scr_AddInt(1);
  EXPECT_EQ(result("nest", 1), "undefined") << "the run refused at the limit gives undefined, all the way up";
  ASSERT_EQ(log().size(), 16u) << "run k starts with 2k - 3 frames active; 30 refuses the 17th";
  EXPECT_EQ(log().back(), "16");
  // The refusal must give back every nested frame; a count left behind would lower the limit for
  // later runs.
  EXPECT_EQ(scrVmPub.callDepth, 0u);
}

// ---- fields, locals, arrays ----

constexpr const char* DATA = R"(
func main
  CheckArgumentCount
  PushNewArray
  DeclareLocalStore 0
  PushU8 10
  PushZero
  SelectLocal0Element
  StoreSelected
  LoadLocal0
  DeclareLocalStore 1
  PushU8 5
  PushZero
  SelectLocal0Element
  StoreSelected
  PushZero
  LoadLocalElement 1
  StoreLevelField first
  PushZero
  LoadLocalElement 0
  StoreLevelField copy
  PushString "k"
  PushString "key"
  SelectLocalElement 1
  StoreSelected
  PushString "key"
  LoadLocalElement 1
  StoreLevelField byString
  LoadLocal1
  SizeOf
  StoreLevelField size
  PushU8 4
  StoreSelfField viaSelf
  PushU8 6
  StoreSelfField gone
  PushUndefined
  StoreSelfField gone
  PushU8 1
  SelectLevelField count
  StoreSelected
  SelectLevelField count
  IncrementSelected
  SelectLevelField count
  IncrementSelected
  DropLocals 2
  PushU8 8
  PushGlobalStruct
  SelectObjectFromTop
  SelectField g
  StoreSelected
  LoadGlobalField g
  StoreLevelField fromGlobal
  PushU8 9
  PushZero
  SelectPersistentArray
  SelectElement
  StoreSelected
  PushZero
  LoadPersistentArray
  LoadElement
  StoreLevelField persistent
  ReturnNothing
)";

TEST_F(ScrAsmTest, LocalsArraysAndFields) {
  load(DATA);
  // The fixture's start-up does not make this array, and main stores into it, so it has to exist
  // before the run.
  Scr_AllocPersistentArray();
  // main ends with ReturnNothing, so undefined is its normal result here; the level fields carry
  // the values to check.
  EXPECT_EQ(result("main"), "undefined");
  EXPECT_EQ(levelField("persistent"), "int 9") << "through the persistent array";
  // The array gets 10, is copied into a second local, and then 5 is written through the newer one.
  // Element 0 of the older must still be 10.
  EXPECT_EQ(levelField("first"), "int 10") << "the first array keeps its element";
  EXPECT_EQ(levelField("copy"), "int 5") << "the copy was written";
  EXPECT_EQ(levelField("byString"), "string k");
  // The older array holds the keys 0 and "key".
  EXPECT_EQ(levelField("size"), "int 2");
  EXPECT_EQ(levelField("viaSelf"), "int 4");
  EXPECT_EQ(levelField("gone"), "undefined");
  // Reading an absent field also gives undefined, so the line above cannot tell a removed field
  // from one holding undefined; the search for the variable can.
  EXPECT_EQ(Scr_FindVariable(Scr_GetVarPub().levelId, name("gone")), 0u) << "an undefined store removes the field";
  EXPECT_EQ(levelField("count"), "int 3");
  EXPECT_EQ(levelField("fromGlobal"), "int 8");
  // The test made this array, so it frees it and clears the id before TearDown looks for anything
  // left over.
  ScrVarPub& pub = Scr_GetVarPub();
  Scr_FreeFreeVariable(pub.persistentVariable);
  pub.persistentVariable = 0;
}

TEST_F(ScrAsmTest, TheLevelStartsWithItsFixedFields) {
  const uint32_t level = Scr_GetVarPub().levelId;
  for (uint32_t n : SCR_LEVEL_FIELDS_ZERO) {
    // No release is needed as in levelField, because an integer holds no reference.
    const ScrValue v = Scr_EvalFieldValue(level, n);
    EXPECT_EQ(ScrTest_Render(v), "int 0") << n;
  }
  for (uint32_t n : SCR_LEVEL_FIELDS_ONE) {
    const ScrValue v = Scr_EvalFieldValue(level, n);
    EXPECT_EQ(ScrTest_Render(v), "int 1") << n;
  }
}

// ---- error repair ----

struct RepairCase {
  const char* what;
  const char* body;  // leaves the stack as it found it after the failing instruction's repair
};

// Instructions after the failing one still run, so a store with no valid field selected must take
// its value off the stack all the same. The rows on waits and waittill must not suspend the thread
// either: its result is read straight after the start, and a suspended thread would give undefined
// instead of 42.
const RepairCase REPAIRS[] = {
    {"a field of an array", "PushNewArray\nSelectObjectFromTop\nSelectField x\nPushU8 1\nStoreSelected"},
    {"a field of a number", "PushU8 3\nSelectObjectFromTop\nLoadField x\nPopTop"},
    {"a builtin error", "PushU8 1\nInvokeBuiltin1 2\nPopTop"},
    {"a method on a level", "PushU8 1\nPushLevel\nInvokeBuiltinMethod1 32768\nPopTop"},
    {"branching on a string", "PushString \"s\"\nBranchIfTrue @end\nend:"},
    {"an element of a number", "PushU8 1\nPushU8 2\nLoadElement\nPopTop"},
    {"an element of a local that is no array", "PushU8 1\nDeclareLocalStore 0\nPushU8 1\nPushU8 0\nSelectLocal0Element\nStoreSelected\nDropLocals 1"},
    {"a string key into a vector", "PushString \"a\"\nPushVectorConstant 1 2 3\nLoadElement\nPopTop"},
    {"incrementing a string", "PushString \"s\"\nStoreLevelField t\nSelectLevelField t\nIncrementSelected"},
    {"appending to a number", "PushU8 1\nPushU8 2\nAppendElement\nPopTop"},
    {"a negative wait", "PushNegU8 1\nWaitSeconds"},
    {"a wait on a string", "PushString \"s\"\nWaitSeconds"},
    {"waittill on a number", "PushString \"n\"\nPushU8 1\nWaitForNotify"},
    {"endon with a number name", "PushU8 1\nPushLevel\nRegisterEndon"},
    {"notify on an array", "MarkArguments\nPushString \"n\"\nPushNewArray\nSendNotify"},
    {"calling a non-function", "MarkArguments\nPushU8 1\nInvokeValue\nPopTop"},
    {"a thread on a number", "PushU8 1\nPushFunction main\nSpawnMethodThreadValue 0\nPopTop"},
};

void PrintTo(const RepairCase& c, std::ostream* os) { *os << c.what; }

class ScrRepair : public ScrAsmTest, public ::testing::WithParamInterface<RepairCase> {};

TEST_P(ScrRepair, TheFailingInstructionYieldsUndefinedAndTheThreadGoesOn) {
  // The marker and the 42 come after the failing body, so both show up only if the thread lived
  // on. The log must hold the marker alone, which also shows that the row on a level never got
  // into the recording method.
  load(std::string("func main\n  CheckArgumentCount\n") + GetParam().body +
       "\n  PushString \"after\"\n  InvokeBuiltin1 1\n  PopTop\n  PushU8 42\n  ReturnValue\n");
  EXPECT_EQ(result("main"), "int 42") << GetParam().what;
  EXPECT_EQ(log(), (std::vector<std::string>{"string after"})) << GetParam().what;
  // result() has already cleared what the run returned, so any value still here was left by the
  // repair.
  EXPECT_EQ(Scr_GetStackDepth(), 0u) << "the repair keeps the stack balanced";
}
INSTANTIATE_TEST_SUITE_P(Errors, ScrRepair, ::testing::ValuesIn(REPAIRS));

TEST_F(ScrAsmTest, FieldRegistersLeftStaleByEarlierCodeAreRefused) {
  // leave points the registers at a number and at an element of an array local, then drops that
  // local, which frees the array. use runs afterwards as a thread of its own and selects nothing
  // before its store and its field load, so both work on what leave left behind. The store must
  // not write into the freed element, and the load must give undefined.
  load(R"(
func leave
  CheckArgumentCount
  PushU8 1
  SelectObjectFromTop
  PushNewArray
  DeclareLocalStore 0
  PushU8 1
  PushZero
  SelectLocal0Element
  StoreSelected
  PushZero
  SelectLocal0Element
  DropLocals 1
  ReturnNothing
func use
  CheckArgumentCount
  PushU8 5
  StoreSelected
  LoadField x
  ReturnValue
)");
  start("leave");
  EXPECT_EQ(result("use"), "undefined") << "the element and the object named by the registers are gone";
}

// ---- limits the byte code cannot be trusted with ----

TEST_F(ScrAsmTest, AValueStackOverflowIsARecoverableError) {
  // Each pass pushes one value and pops none, so the loop can end only at the stack limit.
  load("func main\n  CheckArgumentCount\nloop:\n  PushZero\n  BranchBack @loop\n");
  std::string text;
  EXPECT_EQ(ExpectComError([&] { start("main"); }, &text), ERR_DROP);
  EXPECT_NE(text.find("script stack overflow"), std::string::npos) << text;
  // The error leaves the interpreter by unwinding, past the code that normally ends a frame, so
  // the depth and the stack have to be put back on that path too.
  EXPECT_EQ(scrVmPub.callDepth, 0u);
  EXPECT_EQ(Scr_GetStackDepth(), 0u);
  checkLeaks_ = false;  // the dropped game frees its tables as a whole
}

TEST_F(ScrAsmTest, AStackOverflowInARunOfLocalLoadsIsARecoverableError) {
  // Several loads in a row may run as one step, so the limit has to cover all the values of the
  // run and not just the first.
  load("func main\n  CheckArgumentCount\n  PushU8 1\n  DeclareLocalStore 0\nloop:\n  LoadLocal0\n  LoadLocal0\n"
       "  LoadLocal0\n  BranchBack @loop\n");
  std::string text;
  EXPECT_EQ(ExpectComError([&] { start("main"); }, &text), ERR_DROP);
  EXPECT_NE(text.find("script stack overflow"), std::string::npos) << text;
  EXPECT_EQ(scrVmPub.callDepth, 0u);
  EXPECT_EQ(Scr_GetStackDepth(), 0u);
  checkLeaks_ = false;  // the dropped game frees its tables as a whole
}

TEST_F(ScrAsmTest, ResultsOfCallsWithoutArgumentsCountAgainstTheStack) {
  // Each pass leaves one more value: a builtin's result (from an empty
  // slot, through the repair), then a thread's.
  for (const char* call : {"InvokeBuiltin0 700", "InvokeBuiltin0 3", "SpawnThread quick 0"}) {
    // Every pass installs its own program over the last one, after an error has unwound out of it.
    // quick is there for the third call; the other two do not use it.
    load(std::string("func main\n  CheckArgumentCount\nloop:\n  ") + call +
         "\n  BranchBack @loop\nfunc quick\n  CheckArgumentCount\n  PushZero\n  ReturnValue\n");
    std::string text;
    EXPECT_EQ(ExpectComError([&] { start("main"); }, &text), ERR_DROP) << call;
    EXPECT_NE(text.find("script stack overflow"), std::string::npos) << call << ": " << text;
  }
  checkLeaks_ = false;
}

TEST_F(ScrAsmTest, PoppingBelowTheFrameIsARecoverableError) {
  // main has pushed nothing of its own, so the pop would take a value that belongs to whatever
  // lies below its frame.
  load("func main\n  CheckArgumentCount\n  PopTop\n  ReturnNothing\n");
  std::string text;
  EXPECT_EQ(ExpectComError([&] { start("main"); }, &text), ERR_DROP);
  EXPECT_NE(text.find("script stack underflow"), std::string::npos) << text;
  checkLeaks_ = false;
}

TEST_F(ScrAsmTest, AHandleThatNamesNoFunctionIsRefused) {
  load("func main\n  CheckArgumentCount\n  ReturnNothing\n");
  std::string text;
  // One byte past the start of main is still inside its code, yet only the exact start of a
  // function is a valid handle. The leak check stays on here, so the refusal must leave nothing
  // behind.
  EXPECT_EQ(ExpectComError([&] { Scr_ExecThread(fn("main") + 1, 0); }, &text), ERR_DROP);
  EXPECT_NE(text.find("no script function at offset"), std::string::npos) << text;
}

TEST_F(ScrAsmTest, TheWatchdogEndsALoopThatRunsTooLong) {
  // From here on time moves only when a test moves it, so the outcome does not depend on the speed
  // of the machine.
  ShimClock_InstallVirtual(1000);
  load(R"(
func spin
  CheckArgumentCount
loop:
  InvokeBuiltin0 4
  PopTop
  BranchBack @loop
)");
  // A builtin that moves the clock on makes every pass take 100 ms.
  Scr_RegisterBuiltin([](ScrEntRef, uint32_t) { ShimClock_AdvanceMs(100); Scr_AddInt(0); }, 0, BI_TIME);
  // The watchdog acts only while long loops are not allowed. At 100 ms a pass, its 5000 ms are
  // used up after 50 passes.
  Scr_SetAllowLongLoops(false);
  EXPECT_EQ(result("spin"), "undefined") << "ended, not hung";
  ShimClock_UninstallVirtual();
}

// A loop ends at the first backward jump at which 5000 ms have passed since
// its run started, with its callers, whatever backward jumps earlier runs
// made; with long loops allowed it runs to its own end. Each pass takes a
// second of the virtual clock.
constexpr const char* WATCHED_LOOPS = R"(
func loop
  DeclareParameter 0
  CheckArgumentCount
  PushZero
  DeclareLocalStore 1
  PushZero
  DeclareLocalStore 2
top:
  LoadLocal0
  LoadLocal2
  CompareLess
  BranchIfFalse @done
  LoadLocal0
  PushU8 1
  Add
  StoreLocal0
  BranchBack @top
done:
  LoadLocal1
  ReturnValue
func main
  CheckArgumentCount
  InvokeLocalNoArgs spin
  PopTop
  PushString "after the call"
  InvokeBuiltin1 1
  PopTop
  ReturnNothing
func spin
  CheckArgumentCount
  PushZero
  DeclareLocalStore 0
top:
  LoadLocal0
  PushU8 20
  CompareLess
  BranchIfFalse @done
  LoadLocal0
  PushU8 1
  Add
  StoreLocal0
  LoadLocal0
  InvokeBuiltin1 8
  PopTop
  BranchBack @top
done:
  PushString "spin ended"
  InvokeBuiltin1 1
  PopTop
  ReturnNothing
)";

// The log lines expected from passes from to to, both included; the list is empty when from is
// greater than to.
std::vector<std::string> passes(int32_t from, int32_t to) {
  std::vector<std::string> out;
  for (int32_t i = from; i <= to; ++i) out.push_back("pass " + std::to_string(i));
  return out;
}

// The parameter is the number of backward jumps that each earlier run makes before the watched
// one; the results must be the same for all of them.
class ScrWatchdog : public ScrAsmTest, public ::testing::WithParamInterface<int32_t> {
 protected:
  void SetUp() override {
    // Has to come first: it clears the builtin table, which would drop the builtin registered
    // below.
    ScrAsmTest::SetUp();
    ShimClock_InstallVirtual(1000);
    load(WATCHED_LOOPS);
    Scr_RegisterBuiltin(
        [](ScrEntRef, uint32_t) {
          // Logged before the clock moves, so the pass that uses up the time still appears in the
          // log. spin raises its counter before the call, so the first line is pass 1.
          ScrTest_Log().push_back("pass " + std::to_string(Scr_GetArgumentAddress(0)->u.intValue));
          ShimClock_AdvanceMs(1000);
        },
        0, 8);
  }
  void TearDown() override {
    // The setting and the clock belong to the whole process, so both are put back before the
    // fixture is torn down and the next test starts.
    Scr_SetAllowLongLoops(false);
    ShimClock_UninstallVirtual();
    ScrAsmTest::TearDown();
  }
  // Earlier runs whose loops take no time: the parameter's number of passes.
  void earlierLoops() {
    // Three runs, each jumping back as often as the parameter says. The loop calls no builtin, so
    // the clock stands still.
    for (int32_t run = 0; run < 3; ++run) {
      Scr_AddInt(GetParam());
      // loop returns its second local, which is set to 0 and never changed, so 0 shows that the
      // loop ran to its own end.
      EXPECT_EQ(result("loop", 1), "int 0");
    }
    ScrTest_Log().clear();
  }
};

TEST_P(ScrWatchdog, EndsTheLoopAndItsCallersOnThePassThatReachesTheLimit) {
  Scr_SetAllowLongLoops(false);
  earlierLoops();
  start("main");
  // Each pass takes 1000 ms, so 5000 ms have passed at the backward jump after pass 5. Neither
  // "spin ended" nor "after the call" may follow, since main is ended together with spin.
  EXPECT_EQ(ScrTest_Log(), passes(1, 5));
  // The next run has the whole time again.
  ScrTest_Log().clear();
  start("main");
  EXPECT_EQ(ScrTest_Log(), passes(1, 5));
}

TEST_P(ScrWatchdog, LetsTheLoopGoOnWhenLongLoopsAreAllowed) {
  Scr_SetAllowLongLoops(true);
  earlierLoops();
  start("main");
  // spin counts to 20 by itself, which takes 20 seconds of the virtual clock, four times the
  // limit. Then it logs its own end, returns, and main logs the line after the call.
  std::vector<std::string> expected = passes(1, 20);
  expected.push_back("string spin ended");
  expected.push_back("string after the call");
  EXPECT_EQ(ScrTest_Log(), expected);
}

// If the clock were read only once in so many jumps, with a count carried over from run to run,
// the loop would end on a different pass for some of these values.
INSTANTIATE_TEST_SUITE_P(EarlierBackwardJumps, ScrWatchdog, ::testing::Values(0, 1, 100, 251, 1000));

// ---- byte code written by hand ----
// Opcode numbers are spelled out here, not taken from the opcode header, so
// that a change to either side shows.

TEST_F(ScrAsmTest, HandWrittenByteCodeRunsAndTheAssemblerWritesTheSameBytes) {
  // main (offset 1) calls nine (offset 10) and adds 20 to its 22 - 13.
  // The call's 24-bit field at offset 3 holds (10 - 3) * 4 = 28.
  static const uint8_t code[] = {
      0,                                    // the file's leading byte
      50,                // 1
      92, 28, 0, 0,       // 2: call offset 10
      160, 20,                        // 6
      70,                               // 8
      25,                       // 9
      50,                // 10: nine
      63, 0x16, 0,                  // 11: 22
      160, 13,                        // 14
      123,                               // 16
      25,                       // 17
  };
  // Offset and size of each function: 1 to 9 is main and 10 to 17 is nine. Together with the
  // leading byte that makes the 18 bytes of code.
  const ScrProgramFunction functions[] = {{1, 9}, {10, 8}};
  Scr_SetProgram(code, sizeof(code), functions, 2);
  // Started by its offset, since no assembled image is loaded from which fn() could look up a
  // name.
  Scr_ExecLevelThreadKeepResult(1, 0);
  EXPECT_EQ(ScrTest_Render(*Scr_GetArgumentAddress(0)), "int 29");
  Scr_ClearOutParams();
  Scr_ClearProgram();

  std::string error;
  ScrAsmImage image;
  ASSERT_TRUE(ScrAsm_Assemble(R"(
func main
  CheckArgumentCount
  InvokeLocalNoArgs nine
  PushU8 20
  Add
  ReturnValue
func nine
  CheckArgumentCount
  PushU16 22
  PushU8 13
  Sub
  ReturnValue
)", &image, &error)) << error;
  // Equal only if the assembler also writes the leading byte, lays the functions out in source
  // order and scales the call distance in the same way.
  EXPECT_EQ(image.code, std::vector<uint8_t>(code, code + sizeof(code)));
}

TEST_F(ScrAsmTest, HandWrittenSwitchAndBackwardBranch) {
  // Counts a local down from 3 with a backward branch, then switches on it.
  const ScrString s = ScrString_Intern("default", 0);
  // The number goes into the code as four bytes, lowest first, so the string has to be interned
  // before the program can be written down.
  const uint8_t b0 = uint8_t(s), b1 = uint8_t(s >> 8), b2 = uint8_t(s >> 16), b3 = uint8_t(s >> 24);
  // The branches and the switch count from the end of their own instruction: the one at 17 ends at
  // 20 and goes back 14 to 6. Table entries count from their own 24-bit field in units of a
  // quarter: D4 FF FF is -44, which is -11 bytes, from 43 to 32.
  const uint8_t program[] = {
      0,                                              // 0: leading byte
      50,                          // 1
      160, 3, 23, 0,          // 2: n = 3
      111, 121, 110,  // 6: n > 0
      176, 8, 0,                         // 9: to 12 + 8 = 20
      111, 160, 1, 123,            // 12
      68,                                 // 16
      146, 14, 0,                           // 17: to 20 - 14 = 6
      111,                                  // 20
      76, 11, 0, 0, 0,                     // 21: table at 26 + 11 = 37
      83, b0, b1, b2, b3,                  // 26: the default
      25,                                 // 31
      160, 77, 25,                  // 32: case 0
      60,                                       // 35
      59, 2, 0,                       // 36: two entries
      0x00, 0x00, 0x80, 0x00, 0xD4, 0xFF, 0xFF,       // 39: case 0 -> field 43 - 11 = 32
      0x00, 0x00, 0x00, 0x00, 0xA0, 0xFF, 0xFF,       // 46: default -> field 50 - 24 = 26
  };
  // The offsets in the comments and the jump distances were worked out by hand for exactly this
  // length, so a byte added or lost stops the build here.
  static_assert(sizeof(program) == 53);
  // A single function that starts after the leading byte and takes up all the rest, the switch
  // table included.
  const ScrProgramFunction functions[] = {{1, uint32_t(sizeof(program) - 1)}};
  char why[256] = "";
  // These bytes did not come from the assembler, so their jumps and table are checked before
  // anything runs them; on failure the test stops and prints the reason.
  ASSERT_TRUE(Scr_ValidateProgram(program, sizeof(program), functions, 1, why, sizeof(why))) << why;
  Scr_SetProgram(program, sizeof(program), functions, 1);
  Scr_ExecLevelThreadKeepResult(1, 0);
  // The local goes 3, 2, 1, 0, where the loop ends, and the switch then finds the case for 0,
  // which returns 77.
  EXPECT_EQ(ScrTest_Render(*Scr_GetArgumentAddress(0)), "int 77");
  Scr_ClearOutParams();
  Scr_ClearProgram();
  // Released by hand, because only strings met by load() are in the list that TearDown releases.
  // The program that names the string has been cleared just before.
  ScrString_RemoveRefToString(s);
}


TEST_F(ScrAsmTest, TwoLocalsLoadedLastBeforeTheReturnReadNothingPastTheCode) {
  // The loads of a compare or a sum run as one step only when one follows;
  // here the code ends with the return after the second load, and the
  // buffer ends with it (a read past it is a sanitizer finding).
  const std::vector<uint8_t> program = {
      0,         // 0: leading byte
      50,        // 1: CheckArgumentCount
      160, 3,    // 2: PushU8 3
      23, 0,     // 4: DeclareLocalStore 0
      111, 111,  // 6: LoadLocal0, LoadLocal0
      25,        // 8: ReturnValue
  };
  // The size leaves out the leading byte, so the function ends exactly where the buffer ends.
  const ScrProgramFunction functions[] = {{1, uint32_t(program.size() - 1)}};
  char why[256] = "";
  ASSERT_TRUE(Scr_ValidateProgram(program.data(), uint32_t(program.size()), functions, 1, why, sizeof(why))) << why;
  Scr_SetProgram(program.data(), uint32_t(program.size()), functions, 1);
  Scr_ExecLevelThreadKeepResult(1, 0);
  // The return takes the upper of the two loaded values; the lower one is dropped with the frame.
  EXPECT_EQ(ScrTest_Render(*Scr_GetArgumentAddress(0)), "int 3");
  Scr_ClearOutParams();
  Scr_ClearProgram();
}

}  // namespace
