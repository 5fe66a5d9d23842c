// The builtin calling interface: registration ranges, calls of functions
// and methods and their results, argument readers with their coercions and
// errors, the pushers, the stack's limit and the script error's two paths.
#include "script/scr_stack.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

#include "core/memory/scratch_stack.h"
#include "scr_vm_test.h"

namespace {

// Fixture for the builtin tests. Its counters are public and static because the builtins below are
// plain functions without a fixture pointer: they record what happened there, and the test bodies
// read it back after the call.
class ScrStackTest : public ScrVmTest {
 protected:
  void SetUp() override {
    ScrVmTest::SetUp();
    // The table and g_calls outlive a single test, so both are reset here. Without this, an id
    // registered by an earlier test would still resolve, and counts would carry over.
    Scr_ClearBuiltins();
    g_calls = 0;
  }
  // Empties the stack before the base teardown, so a test may end with values still pushed, as the
  // overflow test does with a full stack.
  void TearDown() override {
    while (Scr_GetStackDepth() > 0) Scr_PopValue();
    ScrVmTest::TearDown();
  }

  // Pushes the values as the pending arguments of a builtin; the last one
  // becomes argument 0.
  void setArgs(std::initializer_list<ScrValue> values) {
    for (const ScrValue& v : values) {
      Scr_AddValue(v);
      // The push takes its own reference, so the caller's is dropped here and the slot becomes the
      // owner. Tests that expect a string to vanish once its slot is converted or cleared depend
      // on this.
      Scr_RemoveRefToValue(v);
    }
    // The values now count as arguments instead of fresh results. With {vector, 0.5, 12, 3},
    // argument 0 is 3 and argument 3 is the vector.
    Scr_ClearPushedCount();
    Scr_SetArgCount(uint32_t(values.size()));
  }


 public:
  static inline int g_calls;
  static inline ScrEntRef g_self;
  static inline uint32_t g_index;
};

using ScrStackDeathTest = ScrStackTest;

void pushesNothing(ScrEntRef, uint32_t) { ++ScrStackTest::g_calls; }
void sumsItsArguments(ScrEntRef, uint32_t) {
  int32_t sum = 0;
  for (uint32_t i = 0; i < Scr_GetNumParam(); ++i) sum += Scr_GetInt(i);
  // The push comes after the loop because it releases the arguments that Scr_GetInt reads.
  Scr_AddInt(sum);
}
void recordsItsCall(ScrEntRef self, uint32_t index) {
  ScrStackTest::g_self = self;
  ScrStackTest::g_index = index;
  Scr_AddString(Scr_GetString(0));
}
void pushesItsArgument(ScrEntRef, uint32_t) { Scr_AddConstString(Scr_GetConstString(0)); }
// Probe for how an error travels: g_calls stays unchanged when Scr_GetInt unwinds out of the
// builtin, and rises by one when the error returns.
void readsAnIntFromAString(ScrEntRef, uint32_t) {
  Scr_GetInt(0);
  ++ScrStackTest::g_calls;  // not reached while a script runs
}

// ---- registration ----

TEST_F(ScrStackTest, RegistrationFillsTheTableOfTheIdsRange) {
  // First and last id of both ranges, with the table each must land in. The two checks below also
  // prove that the other table does not answer for the id.
  struct Case {
    uint32_t id;
    bool function;
  } cases[] = {{1, true}, {726, true}, {0x8000, false}, {0x8548, false}};
  for (const Case& c : cases) {
    Scr_RegisterBuiltin(pushesNothing, 0, c.id);
    EXPECT_EQ(Scr_GetBuiltinFunction(c.id) == pushesNothing, c.function) << c.id;
    EXPECT_EQ(Scr_GetBuiltinMethod(c.id) == pushesNothing, !c.function) << c.id;
  }
  // One past the end of either range, a lookup answers null, whereas registering the same ids ends
  // the process.
  EXPECT_EQ(Scr_GetBuiltinFunction(727), nullptr);
  EXPECT_EQ(Scr_GetBuiltinMethod(0x8549), nullptr);
  Scr_ClearBuiltins();
  EXPECT_EQ(Scr_GetBuiltinFunction(1), nullptr);
  EXPECT_EQ(Scr_GetBuiltinMethod(0x8548), nullptr);
}

TEST_F(ScrStackDeathTest, RegistrationOutsideBothRangesIsRefused) {
  // The neighbours of both ranges, then the largest 16-bit value and 0x10000, which would turn
  // into 0 if the id were cut to 16 bits.
  for (uint32_t id : {0u, 727u, 0x7FFFu, 0x8549u, 0xFFFFu, 0x10000u}) {
    // The statement dies in a child process, so the loop goes on here with the table unchanged.
    // The parentheses are escaped because the expected message is a regular expression.
    EXPECT_DEATH(Scr_RegisterBuiltin(pushesNothing, 0, id), "is neither a function \\(1 to 726\\) nor a method") << id;
  }
}

// ---- calls ----

TEST_F(ScrStackTest, ResultReplacesTheArgumentsOrIsUndefined) {
  Scr_RegisterBuiltin(pushesNothing, 0, 5);
  Scr_RegisterBuiltin(sumsItsArguments, 0, 6);
  Scr_AddInt(1000);  // below the call: untouched
  Scr_ClearPushedCount();

  Scr_AddString("dropped");
  Scr_AddInt(2);
  Scr_ClearPushedCount();
  Scr_CallBuiltin(5, 2);
  EXPECT_EQ(g_calls, 1);
  // One sentinel plus two arguments, minus the two arguments, plus one result gives 2.
  ASSERT_EQ(Scr_GetStackDepth(), 2u);
  EXPECT_EQ(Scr_GetTopValue().type, VAR_UNDEFINED) << "no push: undefined";
  EXPECT_EQ(ScrString_Find("dropped"), 0u) << "the arguments were released";
  Scr_PopValue();

  Scr_AddInt(3);
  Scr_AddInt(4);
  Scr_AddInt(5);
  Scr_ClearPushedCount();
  Scr_CallBuiltin(6, 3);
  ASSERT_EQ(Scr_GetStackDepth(), 2u);
  EXPECT_EQ(Scr_GetTopValue().type, VAR_INTEGER);
  EXPECT_EQ(Scr_GetTopValue().u.intValue, 12);
  // A finished call leaves neither pushed values nor arguments pending, so the next call starts
  // from zero.
  EXPECT_EQ(Scr_GetPushedCount(), 0u);
  EXPECT_EQ(Scr_GetNumParam(), 0u);
  Scr_PopValue();
  EXPECT_EQ(Scr_GetTopValue().u.intValue, 1000);
}

TEST_F(ScrStackTest, ABuiltinMayPushItsOwnArgument) {
  // The push releases the arguments: the value must be taken first, or the
  // string would be freed while the result still names it.
  Scr_RegisterBuiltin(pushesItsArgument, 0, 8);
  Scr_AddString("only here");
  Scr_ClearPushedCount();
  Scr_CallBuiltin(8, 1);
  ASSERT_EQ(Scr_GetStackDepth(), 1u);
  const ScrString s = Scr_GetTopValue().u.stringValue;
  EXPECT_EQ(ScrString_Find("only here"), s);
  // A count of 1 means the result slot is the sole holder: the argument's reference is gone and
  // none leaked.
  EXPECT_EQ(ScrString_GetRefCount(s), 1u);
  Scr_PopValue();
  expectNothingLeft();
}

TEST_F(ScrStackTest, CallingAnEmptySlotIsAScriptError) {
  Scr_AddInt(1);
  Scr_ClearPushedCount();
  // The helper runs the call as if from a script and reports whether an error unwound out of it.
  EXPECT_TRUE(ScrTest_RaisesScriptError([] { Scr_CallBuiltin(9, 1); }));
  Scr_ClearOutParams();  // the interpreter's repair
  // With no script running the error returns and the call yields undefined.
  Scr_AddInt(1);
  Scr_ClearPushedCount();
  Scr_CallBuiltin(9, 1);
  // 9999 lies between the function and method ranges, and the call treats it like an empty slot.
  // Together with the call before it, it leaves two undefined results, which is the depth checked
  // next.
  Scr_CallBuiltin(9999, 0);
  ASSERT_EQ(Scr_GetStackDepth(), 2u);
  EXPECT_EQ(Scr_GetTopValue().type, VAR_UNDEFINED);
}

TEST_F(ScrStackTest, MethodsTakeTheirEntityFromTheTopOfTheArguments) {
  // The class arrays must exist before an entity of the class is pushed, and are freed after the
  // last value is popped.
  Scr_AllocClassArrays(SCR_CLASS_ENTITY);
  Scr_RegisterBuiltin(recordsItsCall, 0, 0x8123);
  Scr_AddString("echo");
  // The entity is pushed last so that it lies on top. It is not part of the argument count of 1,
  // so "echo" is still argument 0.
  Scr_AddEntityNum(42, SCR_CLASS_ENTITY);
  Scr_ClearPushedCount();
  Scr_CallBuiltinMethod(0x8123, 1);
  EXPECT_EQ(g_self, Scr_MakeEntRef(42, SCR_CLASS_ENTITY));
  // The builtin receives the position within the method range, not the id: 0x8123 - 0x8000 =
  // 0x123.
  EXPECT_EQ(g_index, 0x123u);
  ASSERT_EQ(Scr_GetStackDepth(), 1u);
  EXPECT_STREQ(ScrString_GetText(Scr_GetTopValue().u.stringValue), "echo");
  Scr_PopValue();

  // A struct is no entity: script error, and the call's value is undefined.
  Scr_AddString("x");
  Scr_AddStruct();
  Scr_ClearPushedCount();
  EXPECT_TRUE(ScrTest_RaisesScriptError([] { Scr_CallBuiltinMethod(0x8123, 1); }));
  Scr_ClearOutParams();
  Scr_AddString("x");
  Scr_AddStruct();
  Scr_ClearPushedCount();
  Scr_CallBuiltinMethod(0x8123, 1);
  // The rejected struct and the argument are both gone, and one undefined value stands in for
  // them.
  ASSERT_EQ(Scr_GetStackDepth(), 1u);
  EXPECT_EQ(Scr_GetTopValue().type, VAR_UNDEFINED);
  Scr_PopValue();
  Scr_FreeClassArrays(SCR_CLASS_ENTITY);
  expectNothingLeft();
}

TEST_F(ScrStackTest, AnErrorInsideABuiltinUnwindsOnlyWhileAScriptRuns) {
  Scr_RegisterBuiltin(readsAnIntFromAString, 0, 7);
  Scr_AddString("not a number");
  Scr_ClearPushedCount();
  EXPECT_TRUE(ScrTest_RaisesScriptError([] { Scr_CallBuiltin(7, 1); }));
  EXPECT_EQ(g_calls, 0) << "the builtin stopped at the error";
  Scr_ClearOutParams();

  // Suppressed: no script, a notification being delivered, or linking.
  struct Case {
    const char* label;
    void (*enter)();
    void (*leave)();
    // True if the call runs as if from a script, so that the suppression set by enter is what
    // keeps the error from unwinding.
    bool script;
  } cases[] = {
      {"no script", [] {}, [] {}, false},
      {"in notify", [] { Scr_SetInNotify(true); }, [] { Scr_ClearErrorSuppression(); }, true},
      {"loading", [] { Scr_SetLoading(true); }, [] { Scr_SetLoading(false); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    g_calls = 0;
    Scr_AddString("not a number");
    Scr_ClearPushedCount();
    c.enter();
    if (c.script) {
      EXPECT_FALSE(ScrTest_RaisesScriptError([] { Scr_CallBuiltin(7, 1); }));
    } else {
      Scr_CallBuiltin(7, 1);
    }
    // Undone in each row, or the suppression would leak into the next one.
    c.leave();
    EXPECT_EQ(g_calls, 1) << "the builtin went on";
    ASSERT_EQ(Scr_GetStackDepth(), 1u);
    Scr_PopValue();
  }
}

TEST_F(ScrStackTest, RecoveryPointsNestAndRestoreTheScratchStack) {
  ScratchStack_Init();
  // -1 means no recovery point is active; the first one makes the nesting 0.
  EXPECT_EQ(scrVmPub.errorNesting, -1);
  {
    ScrErrorRecoveryPoint outer;
    EXPECT_EQ(scrVmPub.errorNesting, 0);
    // Taken before the allocation, as this is the height that restore must bring back.
    const uint64_t top = ScratchStack_GetTop();
    ScratchStackBlock block;
    ScratchStack_Alloc(&block, 256);
    EXPECT_NE(ScratchStack_GetTop(), top);
    {
      ScrErrorRecoveryPoint inner;
      EXPECT_EQ(scrVmPub.errorNesting, 1);
    }
    // Called while the inner point is already gone and the block is still allocated: the restore
    // itself must drop the 256 bytes, not the end of a scope.
    outer.restore();
    EXPECT_EQ(ScratchStack_GetTop(), top);
  }
  EXPECT_EQ(scrVmPub.errorNesting, -1);
  ScratchStack_Shutdown();
}

// ---- argument readers ----

TEST_F(ScrStackTest, ReadersAcceptTheirKindsAndCoerce) {
  // Listed from the highest argument to the lowest: 3 is argument 0, 12 is argument 1, 0.5 is
  // argument 2 and the vector is argument 3.
  setArgs({ScrTest_Vector(1, 2, 3), Scr_FloatValue(0.5f), Scr_IntValue(12), Scr_IntValue(3)});
  EXPECT_EQ(Scr_GetNumParam(), 4u);
  EXPECT_EQ(Scr_GetType(0), VAR_INTEGER);
  EXPECT_EQ(Scr_GetInt(0), 3);
  EXPECT_EQ(Scr_GetFloat(0), 3.0f) << "integers are read as floats";
  EXPECT_EQ(Scr_GetFloat(2), 0.5f);
  EXPECT_STREQ(Scr_GetTypeName(0), "");
  // Conversions to strings stay in the slot.
  const ScrString twelve = Scr_GetConstString(1);
  EXPECT_STREQ(ScrString_GetText(twelve), "12");
  // Reading as a string changed the argument's type, so an integer read of this slot would now be
  // an error.
  EXPECT_EQ(Scr_GetType(1), VAR_STRING);
  EXPECT_EQ(Scr_GetConstString(1), twelve);
  EXPECT_STREQ(Scr_GetString(2), "0.5");
  float v[3];
  // The vector has to be read before the string conversion of the same slot, which replaces it.
  Scr_GetVector(3, v);
  EXPECT_EQ(v[2], 3.0f);
  EXPECT_STREQ(Scr_GetString(3), "(1, 2, 3)");
  EXPECT_EQ(Scr_GetType(3), VAR_STRING);
  Scr_ClearOutParams();
  EXPECT_EQ(ScrString_Find("12"), 0u) << "the converted string belonged to the slot";
  expectNothingLeft();
}

TEST_F(ScrStackTest, WrongKindsAndMissingArgumentsAreScriptErrors) {
  struct Case {
    const char* label;
    // A factory instead of a value, so that strings and structs are created when their row runs
    // and setArgs can hand their one reference to the slot.
    ScrValue (*arg)();
    void (*read)();
    bool slotCleared;  // converting readers make the argument undefined
  } cases[] = {
      {"int of a float", [] { return Scr_FloatValue(3.0f); }, [] { Scr_GetInt(0); }, false},
      {"float of a string", [] { return ScrTest_String("1"); }, [] { Scr_GetFloat(0); }, false},
      {"vector of an int", [] { return Scr_IntValue(1); }, [] { float v[3]; Scr_GetVector(0, v); }, false},
      {"string of a localized string", [] { ScrValue s = ScrTest_String("LOC"); s.type = VAR_ISTRING; return s; },
       [] { Scr_GetConstString(0); }, true},
      {"string of a struct", [] { return ScrTest_Pointer(Scr_AllocObject()); }, [] { Scr_GetString(0); }, true},
      {"localized string of a string", [] { return ScrTest_String("s"); }, [] { Scr_GetConstIString(0); }, false},
      {"object of an int", [] { return Scr_IntValue(1); }, [] { Scr_GetObject(0); }, false},
      {"entity of a struct", [] { return ScrTest_Pointer(Scr_AllocObject()); }, [] { Scr_GetEntityRef(0); }, false},
      {"animation of an int", [] { return Scr_IntValue(1); }, [] { Scr_GetAnim(0, nullptr); }, true},
      {"anim tree not built", [] { return Scr_IntValue(1); }, [] { Scr_GetAnimTree(0); }, true},
      {"missing argument", [] { return Scr_IntValue(1); }, [] { Scr_GetInt(1); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    setArgs({c.arg()});
    EXPECT_TRUE(ScrTest_RaisesScriptError(c.read));
    // Compares in both directions: the slot must be undefined where the row says so and must keep
    // its value elsewhere. The missing-argument row asks for argument 1, and argument 0 stays an
    // integer.
    EXPECT_EQ(Scr_GetType(0) == VAR_UNDEFINED, c.slotCleared);
    Scr_ClearOutParams();
  }
  expectNothingLeft();
}

TEST_F(ScrStackTest, ReadersAnswerZeroWhenTheErrorReturns) {
  // Argument 0 is 6 and argument 1 is 5; index 2 is the first one missing. No script runs here, so
  // the errors return to the caller.
  setArgs({Scr_IntValue(5), Scr_IntValue(6)});
  EXPECT_EQ(Scr_GetInt(2), 0) << "argument 2 of two";
  EXPECT_EQ(Scr_GetFloat(5), 0.0f);
  EXPECT_STREQ(Scr_GetString(7), "");
  EXPECT_EQ(Scr_GetObject(0), 0u);
  EXPECT_EQ(Scr_GetConstIString(0), 0u);
  EXPECT_EQ(Scr_GetInt(1), 5) << "the arguments are untouched";
  Scr_ClearOutParams();
}

TEST_F(ScrStackTest, IncludeNullLowercaseAndDebugStrings) {
  setArgs({ScrTest_Pointer(Scr_AllocObject()), ScrTest_String("MiXeD"), Scr_UndefinedValue()});
  // Argument 0 is the undefined value, which this reader turns into string 0.
  EXPECT_EQ(Scr_GetConstStringIncludeNull(0), 0u);
  const ScrString lower = Scr_GetConstLowercaseString(1);
  EXPECT_STREQ(ScrString_GetText(lower), "mixed");
  EXPECT_EQ(Scr_GetArgumentAddress(1)->u.stringValue, lower);
  EXPECT_EQ(ScrString_Find("MiXeD"), 0u) << "the slot's old string was released";
  EXPECT_STREQ(Scr_GetDebugString(2), "") << "objects show their kind's empty name";
  EXPECT_EQ(Scr_GetType(2), VAR_STRING);
  // The slot held the struct's last reference, so replacing it with a string freed the object.
  EXPECT_EQ(Scr_GetObjectCount(), 0u) << "the struct went with the conversion";
  Scr_ClearOutParams();
  expectNothingLeft();
}

TEST_F(ScrStackTest, ObjectAndEntityReaders) {
  Scr_AllocClassArrays(SCR_CLASS_ENTITY);
  Scr_AddEntityNum(7, SCR_CLASS_ENTITY);
  // Pushed after the entity, so the array is argument 0 and the entity argument 1.
  Scr_MakeArray();
  Scr_ClearPushedCount();
  Scr_SetArgCount(2);
  EXPECT_EQ(Scr_GetPointerType(0), VAR_ARRAY);
  EXPECT_EQ(Scr_GetPointerType(1), VAR_ENTITY);
  EXPECT_EQ(Scr_GetEntityRef(1), Scr_MakeEntRef(7, SCR_CLASS_ENTITY));
  EXPECT_EQ(Scr_GetObject(1), Scr_FindEntityId(7, SCR_CLASS_ENTITY));
  // The arguments go first, since one of them refers to an entity of the class freed next.
  Scr_ClearOutParams();
  Scr_FreeClassArrays(SCR_CLASS_ENTITY);
  expectNothingLeft();
}

// ---- pushers ----

TEST_F(ScrStackTest, ArraysAreBuiltOnTheStack) {
  Scr_MakeArray();
  Scr_AddInt(1);
  // Takes the value on top and appends it to the array beneath, so the depth returns to 1. The
  // integer gets key 0 and "two" gets key 1.
  Scr_AddArray();
  Scr_AddString("two");
  Scr_AddArray();
  Scr_AddVector(std::array<float, 3>{1, 2, 3}.data());
  Scr_AddArrayStringIndexed(ScrString_Intern("named", 0));
  // Drops the reference that ScrString_Intern returned. The array's key holds its own, which is
  // why the lookup further down still finds the name.
  ScrString_RemoveRefToString(ScrString_Find("named"));
  ASSERT_EQ(Scr_GetStackDepth(), 1u);
  const uint32_t array = Scr_GetTopValue().u.pointerValue;
  EXPECT_EQ(Scr_GetArraySize(array), 3u);
  const ScrValue k0 = Scr_GetFirstArrayKey(array);
  EXPECT_EQ(k0.type, VAR_INTEGER);
  EXPECT_EQ(k0.u.intValue, 0);
  EXPECT_NE(Scr_FindVariable(array, ScrString_Find("named")), 0u);
  Scr_PopValue();
  expectNothingLeft();
}

TEST_F(ScrStackTest, EveryPusherPushesItsKind) {
  const uint32_t s = Scr_AllocObject();
  struct Case {
    // A plain function pointer cannot capture, so the object's id comes in as a parameter, which
    // the object row uses and the others ignore.
    void (*push)(uint32_t);
    ScrValueType type;
  } cases[] = {
      {[](uint32_t) { Scr_AddUndefined(); }, VAR_UNDEFINED},
      {[](uint32_t) { Scr_AddInt(1); }, VAR_INTEGER},
      {[](uint32_t) { Scr_AddFloat(1); }, VAR_FLOAT},
      {[](uint32_t) { const float v[3] = {}; Scr_AddVector(v); }, VAR_VECTOR},
      {[](uint32_t) { Scr_AddString("s"); }, VAR_STRING},
      {[](uint32_t) { Scr_AddIString("LOC"); }, VAR_ISTRING},
      {[](uint32_t id) { Scr_AddObject(id); }, VAR_POINTER},
      {[](uint32_t) { Scr_AddStruct(); }, VAR_POINTER},
      {[](uint32_t) { Scr_AddAnim(0x10002); }, VAR_ANIMATION},
      {[](uint32_t) { Scr_AddValue(Scr_IntValue(3)); }, VAR_INTEGER},
      {[](uint32_t) { Scr_MakeArray(); }, VAR_POINTER},
  };
  for (const Case& c : cases) {
    c.push(s);
    EXPECT_EQ(Scr_GetTopValue().type, c.type);
    EXPECT_EQ(Scr_GetPushedCount(), 1u);
    // Reset so that the next row's count of 1 covers its own push alone.
    Scr_ClearPushedCount();
    Scr_PopValue();
  }
  // Pushing the object added a reference and popping removed it, leaving the one from
  // Scr_AllocObject, which is released next.
  EXPECT_EQ(Scr_GetObjectRefCount(s), 1u);
  Scr_RemoveRefToObject(s);
  expectNothingLeft();
}

TEST_F(ScrStackDeathTest, StackOverflowIsRefused) {
  // Pushes SCR_VM_STACK_SIZE - 2 values. With a size of 8, i runs from 1 to 6, the push after the
  // loop is the seventh and last to fit, and the eighth is refused.
  for (uint32_t i = 1; i < SCR_VM_STACK_SIZE - 1; ++i) Scr_AddInt(int32_t(i));
  EXPECT_EQ(Scr_GetStackDepth(), SCR_VM_STACK_SIZE - 2);
  Scr_AddInt(0);  // the last slot
  EXPECT_DEATH(Scr_AddInt(1), "Internal script stack overflow");
  // The failed push above happened in a child process, so the stack here is still exactly full,
  // and the string pusher must hit the same limit.
  EXPECT_DEATH(Scr_AddString("x"), "Internal script stack overflow");
}

}  // namespace
