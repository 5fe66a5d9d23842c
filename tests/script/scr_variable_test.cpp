// Script objects and variables: values of every kind copied and freed,
// reference counts and their limit, arrays with copy on write, keys and
// iteration order, entity objects and dead entities, the table limits, the
// reachability sweep, and freeing long chains without deep recursion.
#include "script/scr_variable.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <string>
#include <vector>

#include "scr_vm_test.h"

namespace {

using ScrVariableTest = ScrVmTest;
using ScrVariableDeathTest = ScrVmTest;

constexpr ScrVariableName NAME_A = 100;  // canonical names of struct fields
constexpr ScrVariableName NAME_B = 101;

// The value comes with a reference of its own, which the caller must release or hand on. A missing
// variable reads as undefined, just like one that holds undefined.
ScrValue fieldOf(uint32_t object, ScrVariableName name) {
  const uint32_t e = Scr_FindVariable(object, name);
  return e ? Scr_GetVariableValue(object, e) : Scr_UndefinedValue();
}

// Creates the variable if it is absent. The variable takes over the reference held by v, so a
// caller that still needs the value must add one first.
void setField(uint32_t object, ScrVariableName name, const ScrValue& v) {
  Scr_SetVariableValue(object, Scr_GetVariable(object, name), v);
}

// Appends a value at the array's end, as a script's a[a.size] = v does.
void append(uint32_t array, const ScrValue& v) {
  // The size serves as the next index, which counts elements of every key kind: with one string
  // key present, the first appended value gets index 1, not 0.
  const uint32_t e = Scr_GetArrayVariable(array, int32_t(Scr_GetArraySize(array)));
  Scr_SetVariableValue(array, e, v);
}

// Like fieldOf, but by integer index. Strings, vectors and objects returned here have to be
// released by the caller.
ScrValue elementOf(uint32_t array, int32_t i) {
  const uint32_t e = Scr_FindArrayVariable(array, i);
  return e ? Scr_GetVariableValue(array, e) : Scr_UndefinedValue();
}

// ---- every kind: copy and free ----

struct KindCase {
  // One value kind. Each call of make returns a fresh value, which brings exactly one reference if
  // counted is true.
  const char* label;
  ScrValue (*make)();
  bool counted;  // holds a reference that a copy adds to
};

ScrValue makeUndefined() { return Scr_UndefinedValue(); }
ScrValue makeStruct() { return ScrTest_Pointer(Scr_AllocObject()); }
ScrValue makeArray() {
  const uint32_t a = Scr_AllocArray();
  // The element gives the array something to release, so freeing it also tests that its contents
  // go.
  append(a, ScrTest_String("inside"));
  return ScrTest_Pointer(a);
}
ScrValue makeString() { return ScrTest_String("a string"); }
ScrValue makeIString() {
  ScrValue v = ScrTest_String("LOC_KEY");
  // Only the type tag changes. The localized string uses the same string table and the same
  // reference as a plain one.
  v.type = VAR_ISTRING;
  return v;
}
ScrValue makeVector() { return ScrTest_Vector(1, 2, 3); }
ScrValue makeFloat() { return Scr_FloatValue(2.5f); }
ScrValue makeInt() { return Scr_IntValue(-7); }
// Builds values of the kinds that hold no reference. None of them is run or looked up, so the
// payload only has to survive copying.
ScrValue makeOther(ScrValueType type) {
  static const char program[16] = {};
  ScrValue v;
  // The whole union is cleared first, because the test compares raw and must not see leftover
  // bytes beside a smaller member.
  v.u.raw = 0;
  v.type = type;
  if (type == VAR_CODEPOS || type == VAR_FUNCTION) v.u.codePosValue = program + 4;
  else v.u.idValue = 0x00030005;
  return v;
}
ScrValue makeCodePos() { return makeOther(VAR_CODEPOS); }
ScrValue makeFunction() { return makeOther(VAR_FUNCTION); }
ScrValue makeBuiltinFunction() { return makeOther(VAR_BUILTIN_FUNCTION); }
ScrValue makeBuiltinMethod() { return makeOther(VAR_BUILTIN_METHOD); }
ScrValue makeAnimation() { return makeOther(VAR_ANIMATION); }

// Kinds that are not counted report 0, so the test can expect 0 for them at every stage.
uint32_t referencesOf(const ScrValue& v) {
  switch (v.type) {
    case VAR_POINTER: return Scr_GetObjectRefCount(v.u.pointerValue);
    case VAR_STRING:
    case VAR_ISTRING: return ScrString_GetRefCount(v.u.stringValue);
    case VAR_VECTOR: return Scr_GetVectorRefCount(v.u.vectorValue);
    default: return 0;
  }
}

TEST_F(ScrVariableTest, EveryKindIsCopiedWithAReferenceAndFreedWithItsHolders) {
  const KindCase cases[] = {
      {"undefined", makeUndefined, false},
      {"struct", makeStruct, true},
      {"array", makeArray, true},
      {"string", makeString, true},
      {"localized string", makeIString, true},
      {"vector", makeVector, true},
      {"float", makeFloat, false},
      {"integer", makeInt, false},
      {"code position", makeCodePos, false},
      {"function", makeFunction, false},
      {"builtin function", makeBuiltinFunction, false},
      {"builtin method", makeBuiltinMethod, false},
      {"animation", makeAnimation, false},
  };
  for (const KindCase& c : cases) {
    SCOPED_TRACE(c.label);
    const uint32_t first = Scr_AllocObject();
    const uint32_t second = Scr_AllocObject();
    const ScrValue v = c.make();
    // From here on v is only looked at, not owned: its single reference belongs to the first
    // object's variable.
    setField(first, NAME_A, v);  // the variable takes the one reference
    EXPECT_EQ(referencesOf(v), c.counted ? 1u : 0u);

    const ScrValue copy = fieldOf(first, NAME_A);
    EXPECT_EQ(copy.type, v.type);
    EXPECT_EQ(copy.u.raw, v.u.raw);
    // The reference added by reading the field passes to the second variable. The count therefore
    // goes from 1 to 2 and nothing has to be released here.
    setField(second, NAME_B, copy);
    EXPECT_EQ(referencesOf(v), c.counted ? 2u : 0u);

    Scr_RemoveRefToObject(first);
    EXPECT_EQ(referencesOf(v), c.counted ? 1u : 0u);
    const ScrValue kept = fieldOf(second, NAME_B);
    EXPECT_EQ(kept.u.raw, v.u.raw) << "the second holder still sees the value";
    // This read added another reference, which must go before the check at the end of the round,
    // or the value would outlive both objects.
    Scr_RemoveRefToValue(kept);
    Scr_RemoveRefToObject(second);
    expectNothingLeft();
  }
}

TEST_F(ScrVariableTest, LastReleaseOfAStructReleasesEverythingItHeld) {
  const uint32_t outer = Scr_AllocObject();
  const uint32_t inner = Scr_AllocObject();
  setField(inner, NAME_A, ScrTest_String("deep"));
  // The only reference to inner moves into outer, so releasing outer must free inner and, through
  // it, the string "deep".
  setField(outer, NAME_A, ScrTest_Pointer(inner));
  setField(outer, NAME_B, ScrTest_Vector(4, 5, 6));
  setField(outer, 102, ScrTest_String("shallow"));
  EXPECT_EQ(Scr_GetObjectCount(), 2u);
  Scr_RemoveRefToObject(outer);
  EXPECT_TRUE(Scr_IsObjectFree(inner));
  // A lookup by text returns 0 once the string has left the table. It adds no reference, so its
  // result needs no release.
  EXPECT_EQ(ScrString_Find("deep"), 0u);
  EXPECT_EQ(ScrString_Find("shallow"), 0u);
  expectNothingLeft();
}

TEST_F(ScrVariableTest, ClearObjectKeepsAReferencedObject) {
  const uint32_t s = Scr_AllocObject();
  // The second reference is what the test is about: clearing removes the variables but leaves the
  // object and its count alone. Both references are given back at the end.
  Scr_AddRefToObject(s);
  setField(s, NAME_A, ScrTest_String("gone"));
  Scr_ClearObject(s);
  EXPECT_FALSE(Scr_IsObjectFree(s));
  EXPECT_EQ(Scr_FindFirstChild(s), 0u);
  EXPECT_EQ(ScrString_Find("gone"), 0u);
  Scr_RemoveRefToObject(s);
  Scr_RemoveRefToObject(s);
  expectNothingLeft();
}

TEST_F(ScrVariableTest, ObjectsSpreadOverTheBlocksByTheirChildren) {
  // Block 0 holds the temporary variable, so the first object goes to block
  // 1; once it has a child the next goes to the emptiest block, and each
  // object's children follow its id.
  const uint32_t a = Scr_AllocObject();
  // The remainder of the id by 4 is the number of the object's child block.
  EXPECT_EQ(a % 4, 1u);
  setField(a, NAME_A, Scr_IntValue(1));
  EXPECT_EQ(Scr_GetVariableCount(1), 1u);
  const uint32_t b = Scr_AllocObject();
  EXPECT_EQ(b % 4, 2u);
  setField(b, NAME_A, Scr_IntValue(2));
  const uint32_t c = Scr_AllocObject();
  // Blocks 1 and 2 hold one variable each by now and block 0 the temporary one, so block 3 is the
  // emptiest.
  EXPECT_EQ(c % 4, 3u);
  Scr_RemoveRefToObject(a);
  Scr_RemoveRefToObject(b);
  Scr_RemoveRefToObject(c);
  expectNothingLeft();
}

TEST_F(ScrVariableTest, LookupFindsEachNameAndRemovalKeepsTheRest) {
  // Many names of one parent share buckets with other parents' names.
  const uint32_t p = Scr_AllocObject();
  const uint32_t q = Scr_AllocObject();
  for (uint32_t n = 1; n <= 3000; ++n) {
    setField(p, n, Scr_IntValue(int32_t(n)));
    // The second parent uses the names 7, 14, 21 and so on, many of which the first one uses too.
    // A lookup that matched the name but not the parent would return the wrong variable.
    setField(q, n * 7, Scr_IntValue(-int32_t(n)));
  }
  // Removing every odd name takes entries out of the middle of lookup chains, and the even names
  // behind them must stay within reach.
  for (uint32_t n = 1; n <= 3000; n += 2) Scr_RemoveVariable(p, n);
  for (uint32_t n = 1; n <= 3000; ++n) {
    const uint32_t e = Scr_FindVariable(p, n);
    if (n % 2) {
      EXPECT_EQ(e, 0u) << n;
    } else {
      ASSERT_NE(e, 0u) << n;
      // The value is read in place through its address, which adds no reference.
      EXPECT_EQ(Scr_GetVariableValueAddress(p, e)->intValue, int32_t(n));
      EXPECT_EQ(Scr_GetVariableName(p, e), n);
    }
    // Removals from the first parent must not disturb the second, so all 3000 of its names are
    // looked up as well.
    ASSERT_NE(Scr_FindVariable(q, n * 7), 0u);
  }
  Scr_SafeRemoveVariable(p, 1);  // absent: fine
  Scr_RemoveRefToObject(p);
  Scr_RemoveRefToObject(q);
  expectNothingLeft();
}

// ---- arrays ----

TEST_F(ScrVariableTest, WritingThroughACopiedArrayValueLeavesTheFirstUnchanged) {
  const uint32_t holder = Scr_AllocObject();
  const uint32_t array = Scr_AllocArray();
  append(array, Scr_IntValue(10));
  append(array, Scr_IntValue(20));
  const uint32_t first = Scr_GetVariable(holder, NAME_A);
  Scr_SetVariableValue(holder, first, ScrTest_Pointer(array));
  const uint32_t second = Scr_GetVariable(holder, NAME_B);
  // Reading the first variable adds a reference, so the array now has two holders, and that count
  // is what makes the next write copy it.
  Scr_SetVariableValue(holder, second, Scr_GetVariableValue(holder, first));  // b = a

  // This gives the second variable an array of its own and returns that array's id. Writes have to
  // use the returned id, since the old one still belongs to the first variable.
  const uint32_t writable = Scr_EvalArrayRef(holder, second);
  EXPECT_NE(writable, array) << "a shared array is copied before the write";
  Scr_SetVariableValue(writable, Scr_GetArrayVariable(writable, 0), Scr_IntValue(99));

  // Both elements are integers, so these reads leave nothing to release.
  const ScrValue a0 = elementOf(array, 0);
  const ScrValue b0 = elementOf(writable, 0);
  EXPECT_EQ(a0.u.intValue, 10);
  EXPECT_EQ(b0.u.intValue, 99);
  EXPECT_EQ(Scr_GetArraySize(writable), 2u);
  EXPECT_EQ(Scr_GetObjectRefCount(array), 1u) << "the copy dropped its reference to the shared array";
  EXPECT_EQ(Scr_EvalArrayRef(holder, second), writable) << "an unshared array is written in place";

  Scr_RemoveRefToObject(holder);
  expectNothingLeft();
}

TEST_F(ScrVariableTest, CopiesKeepKeysOrderAndCopyNestedArrays) {
  const uint32_t array = Scr_AllocArray();
  const uint32_t nested = Scr_AllocArray();
  append(nested, ScrTest_String("n0"));
  const uint32_t shared = Scr_AllocObject();
  setField(array, ScrString_Intern("key", 0), ScrTest_Pointer(nested));
  // The array's key holds its own reference to "key", so the one from interning is given back
  // here.
  ScrString_RemoveRefToString(ScrString_Find("key"));
  // The array already has its string key, so this value gets index 1 and the vector after it index
  // 2.
  append(array, ScrTest_Pointer(shared));
  append(array, ScrTest_Vector(1, 1, 1));

  const uint32_t copy = Scr_CopyArray(array);
  EXPECT_EQ(Scr_GetArraySize(copy), 3u);
  // Same keys in the same iteration order.
  std::vector<ScrVariableName> original, copied;
  // The names are gathered in sibling order. Comparing the two lists checks the keys and their
  // order together.
  for (uint32_t e = Scr_FindFirstChild(array); e; e = Scr_FindNextSibling(array, e)) original.push_back(Scr_GetVariableName(array, e));
  for (uint32_t e = Scr_FindFirstChild(copy); e; e = Scr_FindNextSibling(copy, e)) copied.push_back(Scr_GetVariableName(copy, e));
  EXPECT_EQ(original, copied);
  // Structs are shared, nested arrays copied.
  EXPECT_EQ(Scr_GetObjectRefCount(shared), 2u);
  const ScrValue nestedCopy = fieldOf(copy, ScrString_Find("key"));
  ASSERT_EQ(nestedCopy.type, VAR_POINTER);
  EXPECT_NE(nestedCopy.u.pointerValue, nested);
  EXPECT_EQ(Scr_GetArraySize(nestedCopy.u.pointerValue), 1u);
  // The nested arrays are separate objects, but each holds the same string "n0", hence two
  // references.
  EXPECT_EQ(ScrString_GetRefCount(ScrString_Find("n0")), 2u);
  Scr_RemoveRefToValue(nestedCopy);

  Scr_RemoveRefToObject(copy);
  Scr_RemoveRefToObject(array);
  expectNothingLeft();
}

TEST_F(ScrVariableTest, ArrayRefOfAnUndefinedVariableIsANewArrayAndOfOtherKindsAnError) {
  const uint32_t holder = Scr_AllocObject();
  const uint32_t e = Scr_GetVariable(holder, NAME_A);
  // The variable itself now holds the new array, so releasing the holder frees it.
  const uint32_t made = Scr_EvalArrayRef(holder, e);
  EXPECT_EQ(Scr_GetObjectType(made), VAR_ARRAY);
  const ScrValue others[] = {Scr_IntValue(1), ScrTest_Pointer(Scr_AllocObject()), ScrTest_String("s")};
  for (const ScrValue& v : others) {
    // The name exists from the second round on, so the same variable is returned, and storing the
    // next value releases the one before it.
    const uint32_t var = Scr_GetVariable(holder, NAME_B);
    Scr_SetVariableValue(holder, var, v);
    // The type is printed on failure because it is the only thing that tells the three rounds
    // apart.
    EXPECT_TRUE(ScrTest_RaisesScriptError([&] { Scr_EvalArrayRef(holder, var); })) << v.type;
    // With no script running the error returns and nothing is made.
    EXPECT_EQ(Scr_EvalArrayRef(holder, var), 0u);
    // A refused call must leave the variable as it was, not replace its value with an empty array.
    EXPECT_EQ(Scr_GetVariableType(holder, var), v.type);
  }
  Scr_RemoveRefToObject(holder);
  expectNothingLeft();
}

TEST_F(ScrVariableTest, IterationVisitsElementsInTheOrderTheyWereAdded) {
  const uint32_t array = Scr_AllocArray();
  for (const char* s : {"a", "b", "c"}) append(array, ScrTest_String(s));
  std::string seen;
  // The loop header has no step, because the next key has to be fetched while the current one is
  // still held. The current key is released only after that.
  for (ScrValue k = Scr_GetFirstArrayKey(array); k.type != VAR_UNDEFINED;) {
    const ScrValue v = elementOf(array, k.u.intValue);
    seen += ScrString_GetText(v.u.stringValue);
    Scr_RemoveRefToValue(v);
    const ScrValue next = Scr_GetNextArrayKey(array, k);
    Scr_RemoveRefToValue(k);
    k = next;
  }
  EXPECT_EQ(seen, "abc");

  // The result is a new array that the caller owns. Its elements are the keys, here 0, 1 and 2,
  // not the strings stored under them.
  const uint32_t keys = Scr_GetArrayKeys(array);
  ASSERT_EQ(Scr_GetArraySize(keys), 3u);
  for (int32_t i = 0; i < 3; ++i) {
    const ScrValue k = elementOf(keys, i);
    EXPECT_EQ(k.type, VAR_INTEGER);
    EXPECT_EQ(k.u.intValue, i);
  }
  Scr_RemoveRefToObject(keys);
  Scr_RemoveRefToObject(array);
  expectNothingLeft();
}

TEST_F(ScrVariableTest, IntegerKeysHaveTheirBounds) {
  struct Case {
    int32_t key;
    // Each bound is tested on both sides. The valid keys run from -8085504 to 8388607, which makes
    // 16474112 of them.
    bool valid;
  } cases[] = {{8388607, true}, {8388608, false}, {-8085504, true}, {-8085505, false}, {0, true}, {-1, true}};
  const uint32_t holder = Scr_AllocObject();
  const uint32_t var = Scr_GetVariable(holder, NAME_A);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(Scr_IsValidArrayIndex(c.key), c.valid);
    if (!c.valid) {
      // The first case in the table is valid, so the variable already holds an array here and the
      // error comes from the key alone.
      EXPECT_TRUE(ScrTest_RaisesScriptError([&] { Scr_ClearArrayElement(holder, var, Scr_IntValue(c.key)); }));
      continue;
    }
    // The first round creates the array. Later rounds get the same one back, since nothing else
    // holds it.
    const uint32_t array = Scr_EvalArrayRef(holder, var);
    const uint32_t e = Scr_GetArrayVariable(array, c.key);
    // A variable's name is an unsigned number into which the key is folded, so the value is
    // converted back to show that nothing was lost, negative keys included.
    const ScrValue key = Scr_GetKeyValue(Scr_GetVariableName(array, e));
    EXPECT_EQ(key.type, VAR_INTEGER);
    EXPECT_EQ(key.u.intValue, c.key) << "the key converts back";
    EXPECT_GE(Scr_GetVariableName(array, e), SCR_INTEGER_KEY_BASE) << "never an object or string key";
    Scr_ClearArrayElement(holder, var, Scr_IntValue(c.key));
    EXPECT_EQ(Scr_FindArrayVariable(array, c.key), 0u);
  }
  Scr_RemoveRefToObject(holder);
  expectNothingLeft();
}

TEST_F(ScrVariableTest, ArrayKeysHoldTheirStringsAndObjects) {
  const uint32_t array = Scr_AllocArray();
  const uint32_t keyObject = Scr_AllocObject();
  const ScrString key = ScrString_Intern("named", 0);
  Scr_SetVariableValue(array, Scr_GetVariable(array, key), Scr_IntValue(1));
  Scr_SetVariableValue(array, Scr_GetObjectVariable(array, keyObject), Scr_IntValue(2));
  // One reference is the test's own and the other belongs to the key. After the two releases
  // below, only the array keeps the string and the object alive.
  EXPECT_EQ(ScrString_GetRefCount(key), 2u);
  EXPECT_EQ(Scr_GetObjectRefCount(keyObject), 2u);
  ScrString_RemoveRefToString(key);
  Scr_RemoveRefToObject(keyObject);
  EXPECT_EQ(Scr_GetArraySize(array), 2u);
  // Removing the element must drop the key's reference as well as the value, and here that is the
  // object's last one.
  Scr_RemoveObjectVariable(array, keyObject);
  EXPECT_TRUE(Scr_IsObjectFree(keyObject)) << "the key held the last reference";
  EXPECT_EQ(Scr_GetArraySize(array), 1u);
  Scr_RemoveRefToObject(array);
  EXPECT_EQ(ScrString_Find("named"), 0u);
  expectNothingLeft();
}

TEST_F(ScrVariableTest, LowercaseKeysAreAddedOnce) {
  const uint32_t array = Scr_AllocArray();
  EXPECT_TRUE(Scr_AddLowercaseKeyOnce(array, "Traverse_Jump"));
  // The result tells whether the key was added. This text is the same as the first once
  // lower-cased, so nothing is added and the size stays 1.
  EXPECT_FALSE(Scr_AddLowercaseKeyOnce(array, "traverse_jump"));
  EXPECT_EQ(Scr_GetArraySize(array), 1u);
  const ScrValue v = fieldOf(array, ScrString_Find("traverse_jump"));
  EXPECT_EQ(v.type, VAR_INTEGER);
  EXPECT_EQ(v.u.intValue, 0);
  Scr_RemoveRefToObject(array);
  expectNothingLeft();
}

// A struct's variable names hold no reference, so the key's string must
// outlive the call: the same text finds the key again, and no other text
// can come to name it.
TEST_F(ScrVariableTest, LowercaseKeysOfAStructKeepTheirStrings) {
  // This object is a struct, not an array as in the test before, so its keys follow the rule for
  // names that hold no reference.
  const uint32_t object = Scr_AllocObject();
  EXPECT_TRUE(Scr_AddLowercaseKeyOnce(object, "Traverse_Jump"));
  // Other texts each add their own key (none takes over the first key's
  // string number)...
  for (int i = 0; i < 64; ++i) {
    // If the first key's string had been freed, one of these 64 new strings could take its number,
    // and adding that text would wrongly report the key as present.
    const std::string text = "Other_Key_" + std::to_string(i);
    EXPECT_TRUE(Scr_AddLowercaseKeyOnce(object, text.c_str())) << text;
  }
  // ...and the first text still finds its key.
  EXPECT_FALSE(Scr_AddLowercaseKeyOnce(object, "traverse_JUMP"));
  uint32_t count = 0;
  for (uint32_t e = Scr_FindFirstChild(object); e != 0; e = Scr_FindNextSibling(object, e)) ++count;
  // The 64 other names and the first one give 65, so no text was added twice or merged with
  // another.
  EXPECT_EQ(count, 65u);
  const ScrString key = ScrString_FindLowercase("TRAVERSE_JUMP");
  ASSERT_NE(key, 0u) << "the key's string went";
  const ScrValue v = fieldOf(object, key);
  EXPECT_EQ(v.type, VAR_INTEGER);
  EXPECT_EQ(v.u.intValue, 0);
  Scr_RemoveRefToObject(object);
  // The names go with the linker's strings.
  ScrString_ReleaseUser(SCR_USER_CONST);
  EXPECT_EQ(ScrString_Find("traverse_jump"), 0u);
  expectNothingLeft();
}

// ---- arrays as sets of names ----

TEST_F(ScrVariableTest, AnArrayKeepsEachNameOnceWhateverItsCase) {
  const uint32_t seen = Scr_AllocArray();
  // The result tells whether the name was there before the call, the reverse of
  // Scr_AddLowercaseKeyOnce: false for the first use, true for a repeat.
  EXPECT_FALSE(Scr_ArrayTestAndAddKey(seen, "Traverse_Jump"));
  EXPECT_EQ(Scr_GetArraySize(seen), 1u);
  const ScrString key = ScrString_Find("traverse_jump");
  ASSERT_NE(key, 0u) << "the key is the lower-cased text";
  EXPECT_EQ(ScrString_Find("Traverse_Jump"), 0u) << "the text as given is not kept";
  const uint32_t element = Scr_FindVariable(seen, key);
  ASSERT_NE(element, 0u);
  // The element carries no value. Presence is told by the variable's index alone, so reading the
  // value could not tell it from a missing name.
  EXPECT_EQ(Scr_GetVariableType(seen, element), VAR_UNDEFINED);
  EXPECT_EQ(ScrString_GetRefCount(key), 1u) << "only the array's key holds it";

  EXPECT_TRUE(Scr_ArrayTestAndAddKey(seen, "TRAVERSE_JUMP"));
  EXPECT_TRUE(Scr_ArrayTestAndAddKey(seen, "traverse_jump"));
  EXPECT_EQ(Scr_GetArraySize(seen), 1u);
  EXPECT_EQ(ScrString_GetRefCount(key), 1u) << "a test leaves no reference behind";
  EXPECT_FALSE(Scr_ArrayTestAndAddKey(seen, "traverse_mantle"));
  EXPECT_EQ(Scr_GetArraySize(seen), 2u);

  Scr_RemoveRefToObject(seen);
  EXPECT_EQ(ScrString_Find("traverse_jump"), 0u) << "the keys go with the array";
  expectNothingLeft();
}

// ---- entities ----

class ScrEntityTest : public ScrVmTest {
 protected:
  // The class arrays are made after the base set-up, and taken down before the base tear-down.
  void SetUp() override {
    ScrVmTest::SetUp();
    Scr_AllocClassArrays(SCR_CLASS_ENTITY);
  }
  // Dead entities may still hold variables, and live ones are held by the class array, so both
  // have to go before the check that nothing is left. The check in turn has to run before the base
  // class takes the tables down.
  void TearDown() override {
    Scr_FreeDeadEntities();
    Scr_FreeClassArrays(SCR_CLASS_ENTITY);
    expectNothingLeft();
    ScrVmTest::TearDown();
  }
};

TEST_F(ScrEntityTest, EntityObjectIsMadeOnceAndCarriesItsReference) {
  const uint32_t id = Scr_GetEntityId(17, SCR_CLASS_ENTITY);
  EXPECT_EQ(Scr_GetEntityId(17, SCR_CLASS_ENTITY), id);
  EXPECT_EQ(Scr_GetObjectType(id), VAR_ENTITY);
  // The kind word keeps the class number above its low 8 bits, next to the type.
  EXPECT_EQ(Scr_GetObjectKindWord(id) >> 8, SCR_CLASS_ENTITY);
  EXPECT_EQ(Scr_GetObjectEntityRef(id), Scr_MakeEntRef(17, 0));
  // The count of 1 belongs to the entity array, so an id from Scr_GetEntityId brings no reference
  // for the caller. Code that wants to keep it must add one.
  EXPECT_EQ(Scr_GetObjectRefCount(id), 1u) << "the entity array's element";
  // Looking for an entity does not create it, while Scr_GetEntityId does.
  EXPECT_EQ(Scr_FindEntityId(18, SCR_CLASS_ENTITY), 0u);
}

TEST_F(ScrEntityTest, LastScriptReferenceToABareEntityObjectEndsIt) {
  const uint32_t bare = Scr_GetEntityId(3, SCR_CLASS_ENTITY);
  Scr_AddRefToObject(bare);  // a script holds it
  // The count falls from 2 to 1, and what is left is the entity array's own reference. With no
  // variables there is nothing worth keeping, so the object ends although its count had not
  // reached 0.
  Scr_RemoveRefToObject(bare);
  EXPECT_TRUE(Scr_IsObjectFree(bare)) << "no variables: dead and freed";
  EXPECT_EQ(Scr_FindEntityId(3, SCR_CLASS_ENTITY), 0u);

  const uint32_t withVars = Scr_GetEntityId(4, SCR_CLASS_ENTITY);
  // A single variable is enough to keep the object, since freeing it would lose data the entity
  // may be asked for again.
  setField(withVars, NAME_A, Scr_IntValue(5));
  Scr_AddRefToObject(withVars);
  Scr_RemoveRefToObject(withVars);
  EXPECT_EQ(Scr_GetObjectType(withVars), VAR_ENTITY) << "its variables keep it";
  EXPECT_EQ(Scr_FindEntityId(4, SCR_CLASS_ENTITY), withVars);
}

TEST_F(ScrEntityTest, FreedEntityBecomesDeadAndIsFreedAtTheNextStep) {
  const uint32_t id = Scr_GetEntityId(9, SCR_CLASS_ENTITY);
  setField(id, NAME_A, ScrTest_String("entity data"));
  Scr_AddRefToObject(id);  // a script still holds it
  // The entity array gives up its reference, and the object lives on only through the one added
  // above. Its variables stay until the dead entities are freed.
  Scr_FreeEntityNum(9, SCR_CLASS_ENTITY);
  EXPECT_EQ(Scr_GetObjectType(id), VAR_DEAD_ENTITY);
  EXPECT_EQ(Scr_GetObjectKindWord(id) >> 8, SCR_CLASS_ENTITY) << "class kept";
  EXPECT_EQ(Scr_FindEntityId(9, SCR_CLASS_ENTITY), 0u);
  EXPECT_EQ(Scr_GetEntityId(9, SCR_CLASS_ENTITY) == id, false) << "a new object for the number";
  Scr_FreeEntityNum(9, SCR_CLASS_ENTITY);  // the new one (no script reference)

  // Arrays of entities skip the dead one.
  const uint32_t array = Scr_AllocArray();
  const uint32_t alive = Scr_GetEntityId(10, SCR_CLASS_ENTITY);
  append(array, ScrTest_Pointer(alive));
  // The array element took over a reference that had not been added yet, so it is added here.
  // Nothing is released in between, so the count is right again in time.
  Scr_AddRefToObject(alive);
  append(array, ScrTest_Pointer(id));
  Scr_AddRefToObject(id);
  uint32_t out[4];
  ScrValueType stop;
  // The dead entity is newer and is met first, yet it is passed over and does not stop the search.
  // VAR_FREE in stop means that no element of another kind ended it.
  EXPECT_EQ(Scr_GetArrayEntities(array, 4, out, &stop), 1u);
  EXPECT_EQ(out[0], alive);
  EXPECT_EQ(stop, VAR_FREE);

  Scr_FreeDeadEntities();
  EXPECT_EQ(Scr_FindFirstChild(id), 0u) << "its variables went at the step";
  EXPECT_EQ(ScrString_Find("entity data"), 0u);
  EXPECT_FALSE(Scr_IsObjectFree(id)) << "scripts still hold it";
  // This drops the array's reference to the dead object, and the next line drops the one the
  // script held, after which it can go.
  Scr_RemoveRefToObject(array);
  Scr_RemoveRefToObject(id);
  EXPECT_TRUE(Scr_IsObjectFree(id));
}

TEST_F(ScrEntityTest, ArrayEntityAndObjectReadersStopAtOtherKinds) {
  const uint32_t array = Scr_AllocArray();
  const uint32_t e1 = Scr_GetEntityId(1, SCR_CLASS_ENTITY);
  const uint32_t e2 = Scr_GetEntityId(2, SCR_CLASS_ENTITY);
  Scr_AddRefToObject(e1);
  append(array, ScrTest_Pointer(e1));
  append(array, ScrTest_Pointer(Scr_AllocObject()));
  Scr_AddRefToObject(e2);
  append(array, ScrTest_Pointer(e2));
  append(array, Scr_UndefinedValue());
  uint32_t out[8];
  ScrValueType stop;
  // Newest element first: undefined, then e2, then the struct.
  EXPECT_EQ(Scr_GetArrayEntities(array, 8, out, &stop), 0u);
  EXPECT_EQ(stop, VAR_UNDEFINED);
  // With the flag set the undefined element is passed over instead of ending the search, so the
  // result is e2, the struct and e1, in that order.
  EXPECT_EQ(Scr_GetArrayObjects(array, 8, out, true, &stop), 3u);
  EXPECT_EQ(stop, VAR_FREE);
  EXPECT_EQ(out[0], e2);
  EXPECT_EQ(out[2], e1);
  // Only the two newest objects fit. The limit keeps the function from writing past the caller's
  // buffer.
  EXPECT_EQ(Scr_GetArrayObjects(array, 2, out, true, &stop), 2u) << "the maximum";
  Scr_RemoveRefToObject(array);
}

TEST_F(ScrEntityTest, CopyEntityNumCopiesEveryVariableInOrder) {
  const uint32_t from = Scr_GetEntityId(5, SCR_CLASS_ENTITY);
  setField(from, NAME_A, ScrTest_String("first"));
  setField(from, NAME_B, Scr_IntValue(2));
  // Entity 6 has no object yet, so the copy has to create it.
  Scr_CopyEntityNum(5, 6, SCR_CLASS_ENTITY);
  const uint32_t to = Scr_FindEntityId(6, SCR_CLASS_ENTITY);
  ASSERT_NE(to, 0u);
  EXPECT_EQ(Scr_GetVariableName(to, Scr_FindFirstChild(to)), NAME_B) << "newest first, as in the source";
  // The string is shared between the two entities and counted once for each.
  EXPECT_EQ(ScrString_GetRefCount(ScrString_Find("first")), 2u);
}

// ---- limits ----

TEST_F(ScrVariableDeathTest, The40957thObjectIsFatal) {
  // The statement runs in a child process, so the full table does not reach this one. The loop
  // makes 40956 objects, and the text printed after it proves that the next call is the one that
  // fails.
  EXPECT_DEATH(
      {
        for (uint32_t i = 0; i < SCR_MAX_OBJECTS - SCR_FREE_LIST_COUNT; ++i) Scr_AllocObject();
        fputs("all allocated\n", stderr);
        Scr_AllocObject();
      },
      "all allocated\n.*exceeded maximum number of parent script variables");
}

TEST_F(ScrVariableDeathTest, AFullChildBlockIsFatalAndNamesIt) {
  // Names 1 to SCR_CHILD_BLOCK_SIZE - 1 fill the block, and one more name needs an entry that is
  // not there. The 1 in "child1" is the block's number.
  EXPECT_DEATH(
      {
        const uint32_t p = Scr_AllocObject();  // in block 1 (block 0 holds the temporary variable)
        for (uint32_t n = 1; n < SCR_CHILD_BLOCK_SIZE; ++n) Scr_GetVariable(p, n);
        fputs("block full\n", stderr);
        Scr_GetVariable(p, SCR_CHILD_BLOCK_SIZE);
      },
      "block full\n.*exceeded maximum number of child1 script variables");
}

TEST_F(ScrVariableDeathTest, ReferenceCountsNeverWrap) {
  const uint32_t s = Scr_AllocObject();
  // The count starts at 1 on allocation, so the loop begins at 1 as well and ends exactly at the
  // limit of 65536.
  for (uint32_t i = 1; i < SCR_MAX_OBJECT_REFS; ++i) Scr_AddRefToObject(s);
  EXPECT_EQ(Scr_GetObjectRefCount(s), SCR_MAX_OBJECT_REFS);
  EXPECT_DEATH(Scr_AddRefToObject(s), "exceeded maximum reference count 65536 of script object");

  const ScrValue v = ScrTest_Vector(7, 8, 9);
  for (uint32_t i = 1; i < SCR_MAX_OBJECT_REFS; ++i) Scr_AddRefToVector(v.u.vectorValue);
  // The attempt that dies runs in a child process, so the count in this one stays at the limit.
  // The parentheses in the pattern are escaped because it is a regular expression.
  EXPECT_DEATH(Scr_AddRefToVector(v.u.vectorValue),
               "exceeded maximum reference count 65536 of script vector \\(7, 8, 9\\)");
}

TEST_F(ScrVariableDeathTest, StaleIdsAndIndicesAreRefused) {
  const uint32_t s = Scr_AllocObject();
  const uint32_t e = Scr_GetVariable(s, NAME_A);
  Scr_RemoveRefToObject(s);
  // The object was freed by the line above, so its id is stale: a second release must stop the
  // process and not lower the count of a freed entry.
  EXPECT_DEATH(Scr_RemoveRefToObject(s), "is not a live script object");
  EXPECT_DEATH(Scr_GetVariableValue(s, e), "is not a live variable");
  // Valid indices end at SCR_CHILD_BLOCK_SIZE - 1, so this is the first one past the block.
  EXPECT_DEATH(Scr_GetVariableValue(1, SCR_CHILD_BLOCK_SIZE), "is not a live variable");
}

// ---- the order ids and indices are handed out in ----

// A fixed workload over the objects and the child blocks: objects and
// variables taken and given back in a scattered order, then block 0 filled
// to its last entry, a third of it given back and taken again, and all of
// it freed. Returns a digest of every id and index handed out, in order.
uint64_t allocationDigest() {
  uint64_t digest = 1469598103934665603ull;
  // Each value is mixed by xor and then multiplied, so the digest depends on the order of the
  // values and not just on which ones came.
  const auto mix = [&](uint32_t v) { digest = (digest ^ v) * 1099511628211ull; };
  uint32_t seed = 12345;
  const auto next = [&] {
    // The generator is written out here so that the sequence is the same on every platform. The
    // unsigned product wraps, which is well defined, and the shift drops the low bits, which
    // repeat after short periods.
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
  };
  std::vector<uint32_t> objects;
  for (uint32_t step = 0; step < 20000; ++step) {
    const uint32_t r = next();
    // There are at least 8 objects before anything else happens, so the modulo below never divides
    // by 0. After that, one step in five on average makes another.
    if (objects.size() < 8 || r % 5 == 0) {
      objects.push_back(Scr_AllocObject());
      mix(objects.back());
      continue;
    }
    const size_t which = (r >> 4) % objects.size();
    const uint32_t o = objects[which];
    const ScrVariableName name = NAME_A + (r >> 12) % 64;
    if (r % 5 == 1) {
      // The name is looked up first because it may be absent. Scr_SafeRemoveVariable is the call
      // that accepts a missing name.
      if (Scr_FindVariable(o, name)) Scr_RemoveVariable(o, name);
    } else if (r % 5 == 4 && objects.size() > 8) {
      // The last object fills the gap, so o was copied beforehand. This changes the order of the
      // list, which is harmless because it happens the same way on every run.
      objects[which] = objects.back();
      objects.pop_back();
      Scr_RemoveRefToObject(o);
    } else {
      // The remainders 2 and 3 end up here, as does 4 when only 8 objects are left. An existing
      // variable is returned again, and its index is mixed in all the same.
      mix(Scr_GetVariable(o, name));
    }
  }
  std::vector<uint32_t> held;
  // These variables have no parent and come from block 0. The objects' own children there count
  // towards the limit, so the number taken depends on the workload above.
  while (Scr_GetVariableCount(0) < SCR_CHILD_BLOCK_SIZE - 1) {
    held.push_back(Scr_AllocFreeVariable());
    mix(held.back());
  }
  for (size_t i = 0; i < held.size(); i += 3) Scr_FreeFreeVariable(held[i]);
  // Taking back as many entries as were freed shows in which order a block reuses them.
  for (size_t i = 0; i < held.size(); i += 3) {
    held[i] = Scr_AllocFreeVariable();
    mix(held[i]);
  }
  for (uint32_t e : held) Scr_FreeFreeVariable(e);
  for (uint32_t o : objects) Scr_RemoveRefToObject(o);
  return digest;
}

// The digest of the workload over tables that were just started with
// every free list written out in full.
constexpr uint64_t STARTED_TABLES_DIGEST = 0x7f212d0929689fc0;

TEST_F(ScrVariableTest, IdsAndIndicesComeInTheOrderOfFullyLinkedFreeLists) {
  // Any change to the workload, to the table sizes or to the order in which entries are handed out
  // changes this digest. A mismatch need not mean that memory is damaged, but the order is no
  // longer the same.
  EXPECT_EQ(allocationDigest(), STARTED_TABLES_DIGEST);
  expectNothingLeft();
}

TEST_F(ScrVariableTest, AStartAfterFullUseHandsOutWhatTheFirstDid) {
  const uint64_t first = allocationDigest();
  // Every entry of block 0 has been used; the next start-up must leave the
  // tables as the first did, and so must one more.
  for (int cycle = 0; cycle < 2; ++cycle) {
    // The fixture is restarted by hand. The cycle has to end with SetUp, because GoogleTest calls
    // TearDown once more after the test.
    TearDown();
    SetUp();
    EXPECT_EQ(allocationDigest(), first) << "cycle " << cycle;
    expectNothingLeft();
  }
}

// Every object id, in the order a table emptied by the start-up hands
// them out (with a variable in some, so that the blocks' sizes steer the
// choice as in play).
uint64_t everyObjectDigest() {
  uint64_t digest = 1469598103934665603ull;
  std::vector<uint32_t> ids;
  for (uint32_t i = 0; i < SCR_MAX_OBJECTS - SCR_FREE_LIST_COUNT; ++i) {
    ids.push_back(Scr_AllocObject());
    digest = (digest ^ ids.back()) * 1099511628211ull;
    // One object in seven gets a variable, which makes the blocks differ in size. The variables go
    // with their objects.
    if (i % 7 == 0) Scr_GetVariable(ids.back(), NAME_A);
  }
  for (uint32_t id : ids) Scr_RemoveRefToObject(id);
  return digest;
}

// The value belongs to the exact loop above, including its one variable for every seven objects,
// so the two have to change together.
constexpr uint64_t EVERY_OBJECT_DIGEST = 0xf9211eac772bb2f;

TEST_F(ScrVariableTest, AStartAfterLittleOrFullUseHandsOutEveryObjectInTheFirstStartsOrder) {
  EXPECT_EQ(everyObjectDigest(), EVERY_OBJECT_DIGEST) << "first start, full use";
  TearDown();
  SetUp();
  EXPECT_EQ(everyObjectDigest(), EVERY_OBJECT_DIGEST) << "after full use";
  // Little uses of several sizes, with scattered frees, each followed by a
  // start-up: the lists above what was used must still be whole.
  for (int used : {1, 3, 50, 700}) {
    std::vector<uint32_t> ids;
    for (int i = 0; i < used; ++i) ids.push_back(Scr_AllocObject());
    // Only every third object is freed. Of 50 objects 17 go and 33 are still live at the
    // tear-down, so the next start-up has to reclaim them too.
    for (size_t i = 0; i < ids.size(); i += 3) Scr_RemoveRefToObject(ids[i]);
    TearDown();
    SetUp();
    // All ids are checked, not just those used, since a start-up that resets only part of the
    // table could leave an entry marked as taken.
    for (uint32_t id = 0; id < SCR_MAX_OBJECTS; ++id) ASSERT_TRUE(Scr_IsObjectFree(id)) << id;
    EXPECT_EQ(allocationDigest(), STARTED_TABLES_DIGEST) << "after " << used;
    // The digest above used the tables itself, so they are started again before every object is
    // counted out.
    TearDown();
    SetUp();
    EXPECT_EQ(everyObjectDigest(), EVERY_OBJECT_DIGEST) << "after " << used;
  }
  expectNothingLeft();
}

TEST_F(ScrVariableDeathTest, IndicesNeverHandedOutAreRefused) {
  const uint32_t s = Scr_AllocObject();
  Scr_GetVariable(s, NAME_A);
  // Just one variable was made, so these entries were not handed out since the start-up. They must
  // be recognized as free even so, both as entries without a parent and as variables of the
  // object.
  for (uint32_t index : {2u, 500u, SCR_CHILD_BLOCK_SIZE - 1}) {
    EXPECT_DEATH(Scr_FreeFreeVariable(index), "is not a live variable") << index;
    EXPECT_DEATH(Scr_GetVariableValue(s, index), "is not a live variable") << index;
  }
}

TEST_F(ScrVariableTest, ConstantVectorsAreNeverCounted) {
  // A program constant: its opcode byte precedes the floats.
  alignas(4) unsigned char program[16] = {};
  // The byte directly before the floats is what tells a program constant from a counted vector.
  // The array is aligned to 4 so that the floats at offset 4 can be read as such.
  program[3] = 86;
  const float* v = reinterpret_cast<const float*>(program + 4);
  Scr_AddRefToVector(v);
  Scr_RemoveRefToVector(v);
  // There are more releases than additions here. With a counted vector this would free it or run
  // below zero, but a constant has no count in front of it to change.
  Scr_RemoveRefToVector(v);
  EXPECT_EQ(Scr_GetVectorRefCount(v), 0u);
  EXPECT_EQ(program[0], 0) << "nothing written";
  expectNothingLeft();
}

// ---- reachability and long chains ----

TEST_F(ScrVariableTest, UnreachableStructCyclesAreBrokenAndReachableOnesKept) {
  const uint32_t a = Scr_AllocObject();
  const uint32_t b = Scr_AllocObject();
  // Each object needs two references for a while, the test's own and the one the other object's
  // field takes over.
  Scr_AddRefToObject(b);
  setField(a, NAME_A, ScrTest_Pointer(b));
  Scr_AddRefToObject(a);
  setField(b, NAME_A, ScrTest_Pointer(a));  // a <-> b
  Scr_RemoveRefToObject(a);
  // Each count is now 1 and held by the other object, so plain reference counting would never free
  // them.
  Scr_RemoveRefToObject(b);  // only the cycle holds them now

  const uint32_t root = Scr_AllocArray();
  const uint32_t kept = Scr_AllocObject();
  setField(kept, NAME_B, ScrTest_String("kept"));
  append(root, ScrTest_Pointer(kept));

  // The order matters: old marks are cleared, everything reachable from the root is marked, and
  // only then are the unmarked structs freed. Skipping the marking would free kept as well.
  Scr_ClearReachabilityMarks();
  Scr_MarkReachable(root);
  EXPECT_TRUE(Scr_IsMarkedReachable(kept));
  EXPECT_FALSE(Scr_IsMarkedReachable(a));
  Scr_FreeUnreachableStructs();
  EXPECT_TRUE(Scr_IsObjectFree(a));
  EXPECT_TRUE(Scr_IsObjectFree(b));
  EXPECT_FALSE(Scr_IsObjectFree(kept));
  EXPECT_NE(ScrString_Find("kept"), 0u);
  Scr_RemoveRefToObject(root);
  expectNothingLeft();
}

// Runs fn on a thread with a small stack.
void runOnSmallStack(void (*fn)()) {
  // The function has to be a plain pointer, as the thread's start routine gets nothing but one
  // void pointer, so the lambdas passed in cannot capture anything.
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 256 * 1024);
  pthread_t thread;
  ASSERT_EQ(pthread_create(&thread, &attr, [](void* f) -> void* { reinterpret_cast<void (*)()>(f)(); return nullptr; },
                           reinterpret_cast<void*>(fn)),
            0);
  // The tables are shared with the caller's thread, so it waits here, and the two never use them
  // at the same time.
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

// A global, because the lambdas run on the small stack cannot capture a local variable.
uint32_t g_chainHead;

TEST_F(ScrVariableTest, LongChainsAreFreedCopiedAndMarkedWithoutDeepRecursion) {
  // 30,000 structs, each holding the next, and as many nested arrays: one
  // native frame per level would overrun a 256 KB stack.
  g_chainHead = Scr_AllocObject();
  uint32_t tail = g_chainHead;
  for (int i = 0; i < 30000; ++i) {
    const uint32_t next = Scr_AllocObject();
    // Each new struct's only reference moves into the one before it, so releasing the head has to
    // free the whole chain.
    setField(tail, NAME_A, ScrTest_Pointer(next));
    tail = next;
  }
  const uint32_t outerArray = Scr_AllocArray();
  uint32_t inner = outerArray;
  for (int i = 0; i < 5000; ++i) {
    const uint32_t next = Scr_AllocArray();
    append(inner, ScrTest_Pointer(next));
    inner = next;
  }
  // The array now holds the chain as well, so copying and freeing it also meets the structs. The
  // next line adds a reference for the test itself.
  append(outerArray, ScrTest_Pointer(g_chainHead));
  Scr_AddRefToObject(g_chainHead);
  runOnSmallStack([] {
    Scr_ClearReachabilityMarks();
    Scr_MarkReachable(g_chainHead);
  });
  EXPECT_TRUE(Scr_IsMarkedReachable(tail));
  // Static variables can be used in a lambda without a capture, so they carry the array in and the
  // copy out.
  static uint32_t s_array, s_copy;
  s_array = outerArray;
  runOnSmallStack([] { s_copy = Scr_CopyArray(s_array); });
  // The 30001 structs are shared and counted once, while the 5001 nested arrays exist twice, which
  // makes 40003 objects in all.
  EXPECT_EQ(Scr_GetObjectCount(), 30001u + 2 * 5001u);
  runOnSmallStack([] {
    Scr_RemoveRefToObject(s_copy);
    Scr_RemoveRefToObject(s_array);
    // The copy and the array each gave up a reference to the head, so this is the last one, and
    // the whole chain is freed here on the small stack.
    Scr_RemoveRefToObject(g_chainHead);
  });
  expectNothingLeft();
}

}  // namespace
