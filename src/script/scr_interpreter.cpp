// The byte-code interpreter: one dispatch loop over the validated program,
// call frames, thread calls that run the new thread at once, operators, and
// the repair that lets a script error make the failing instruction yield
// undefined while the thread goes on.
//
// Registers: pc (the next byte), top (the topmost used stack slot), fp (the
// running frame), bp (its base slot) and lt (one past its newest local in
// the locals table). scrVmPub.top
// is brought up to date before anything outside this file runs, and read
// back afterwards. What validation proved (operand bounds, jump and call
// targets, local indices) is not checked here; the stack depth of each
// instruction is, because it depends on the values that ran before it.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>

#include "core/com_clock.h"
#include "core/error.h"
#include "script/scr_interp_local.h"
#include "script/scr_memorytree.h"
#include "script/scr_opcodes.h"
#include "script/scr_program.h"
#include "script/scr_stack.h"
#include "script/scr_stringlist.h"
#include "script/scr_variable.h"
#include "script/scr_variable_local.h"
#include "script/scr_vm_local.h"

ScrInterp scrInterp;

namespace {

// Longest string an addition may produce.
constexpr uint32_t MAX_CONCAT_LENGTH = 8191;

// The last slot script instructions may fill. It lies SCR_STACK_BUILTIN_RESERVE slots below the
// end of the array, so a builtin called with the stack at this limit still has those slots for the
// values it pushes.
ScrValue* stackLimit() { return &scrVmPub.stack[SCR_VM_STACK_SIZE - 1 - SCR_STACK_BUILTIN_RESERVE]; }

// ---- values ----

inline void addRef(const ScrValue& v) {
  if (Scr_IsCountedType(v.type)) Scr_AddRefToValue(v.type, v.u);
}
inline void release(const ScrValue& v) {
  if (Scr_IsCountedType(v.type)) Scr_RemoveRefToValue(v.type, v.u);
}
// The setters clear the whole 8-byte payload before writing the narrower member, so no stale bytes
// remain beside it. None of them releases what the slot held; a caller overwriting a counted value
// must release or move it first.
inline void setUndefined(ScrValue* v) {
  v->u.raw = 0;
  v->type = VAR_UNDEFINED;
}
inline void setInt(ScrValue* v, int32_t i) {
  v->u.raw = 0;
  v->u.intValue = i;
  v->type = VAR_INTEGER;
}
inline void setFloat(ScrValue* v, float f) {
  v->u.raw = 0;
  v->u.floatValue = f;
  v->type = VAR_FLOAT;
}
// Stores the id without adding a reference. The caller hands over one it already owns, as the new
// array or struct has, or takes one first, as the pushes of self and level do.
inline void setPointer(ScrValue* v, uint32_t id) {
  v->u.raw = 0;
  v->u.pointerValue = id;
  v->type = VAR_POINTER;
}
inline void setVector(ScrValue* v, const float* f) {
  v->u.raw = 0;
  v->u.vectorValue = Scr_AllocVector(f);
  v->type = VAR_VECTOR;
}
inline void setString(ScrValue* v, ScrString s) {
  v->u.raw = 0;
  v->u.stringValue = s;
  v->type = VAR_STRING;
}
ScrValue pointerValue(uint32_t id) {
  ScrValue v;
  setPointer(&v, id);
  return v;
}

// Object kinds are ordered, and callers pass VAR_ARRAY as the limit to accept the kinds numbered
// below it, which can be current objects, notified or waited on. The type test comes first because
// only a pointer's payload is an object id.
bool isObjectOfKindBelow(const ScrValue& v, ScrValueType limit) {
  return v.type == VAR_POINTER && Scr_GetObjectType(v.u.pointerValue) < limit;
}

// ---- operators ----
// Each takes below (a) and top (b). On success *a is the result and both
// operands' references are released. On failure *a is released and left
// undefined (or holds the zero a division by zero gives), b is untouched,
// and the caller raises the script error.

bool failOperands(ScrValue* a) {
  release(*a);
  setUndefined(a);
  return false;
}

// Text of a value that an addition converts to a string.
bool appendText(const ScrValue& v, char* out, size_t size, size_t* length) {
  int n;
  switch (v.type) {
    case VAR_STRING: n = std::snprintf(out, size, "%s", ScrString_GetText(v.u.stringValue)); break;
    case VAR_INTEGER: n = std::snprintf(out, size, "%i", v.u.intValue); break;
    case VAR_FLOAT: n = std::snprintf(out, size, "%g", double(v.u.floatValue)); break;
    case VAR_VECTOR:
      n = std::snprintf(out, size, "(%g, %g, %g)", double(v.u.vectorValue[0]), double(v.u.vectorValue[1]),
                        double(v.u.vectorValue[2]));
      break;
    default: return false;
  }
  if (n < 0 || size_t(n) >= size) return false;
  *length = size_t(n);
  return true;
}

bool isTextKind(ScrValueType t) { return t == VAR_INTEGER || t == VAR_FLOAT || t == VAR_VECTOR || t == VAR_STRING; }

bool opAddStrings(ScrValue* a, const ScrValue* b) {
  // The buffer takes one character more than the longest permitted result, plus the terminator. A
  // left side of 8192 characters therefore still fits, leaves one byte for the right side, and is
  // refused by the length test rather than cut short.
  char text[MAX_CONCAT_LENGTH + 2];
  size_t left = 0, right = 0;
  if (!appendText(*a, text, sizeof(text), &left)) return failOperands(a);
  if (!appendText(*b, text + left, sizeof(text) - left, &right) || left + right > MAX_CONCAT_LENGTH)
    return failOperands(a);
  // The result is interned before either operand is released. Both operands may be the same
  // string, and the text has already been copied out, so the releases cannot disturb it.
  const ScrString s = ScrString_Intern(text, 0);
  release(*a);
  release(*b);
  setString(a, s);
  return true;
}

// The pair as numbers of one kind: both integers, both floats, or both
// vectors (a number next to a vector becomes (x, x, x)).
enum class Pair { INTS, FLOATS, VECTORS, BAD };
// fa and fb must have room for three floats. INTS writes neither, because the caller works on the
// integers exactly; FLOATS writes element 0; VECTORS writes all three. An integer beside a float
// goes through float, so 16777217 becomes 16777216 there, while two integers keep every bit.
Pair numericPair(const ScrValue& a, const ScrValue& b, float* fa, float* fb) {
  auto asFloat = [](const ScrValue& v) { return v.type == VAR_INTEGER ? float(v.u.intValue) : v.u.floatValue; };
  const bool an = a.type == VAR_INTEGER || a.type == VAR_FLOAT;
  const bool bn = b.type == VAR_INTEGER || b.type == VAR_FLOAT;
  if (a.type == VAR_INTEGER && b.type == VAR_INTEGER) return Pair::INTS;
  if (an && bn) {
    *fa = asFloat(a);
    *fb = asFloat(b);
    return Pair::FLOATS;
  }
  if ((a.type == VAR_VECTOR || an) && (b.type == VAR_VECTOR || bn)) {
    for (int i = 0; i < 3; ++i) {
      fa[i] = a.type == VAR_VECTOR ? a.u.vectorValue[i] : asFloat(a);
      fb[i] = b.type == VAR_VECTOR ? b.u.vectorValue[i] : asFloat(b);
    }
    return Pair::VECTORS;
  }
  return Pair::BAD;
}

enum class Arith { ADD, SUB, MUL, DIV };

// Strings are handled first, and for addition alone: 1 + "a" gives "1a", but 1 - "a" fails as a
// bad pair. Subtraction, multiplication and division may mix a number with a vector, so (1, 2, 3)
// * 2 becomes (1, 2, 3) * (2, 2, 2) and gives (2, 4, 6).
bool opArith(Arith op, ScrValue* a, const ScrValue* b) {
  if (op == Arith::ADD && a->type != b->type && (a->type == VAR_STRING || b->type == VAR_STRING)) {
    if (!isTextKind(a->type) || !isTextKind(b->type)) return failOperands(a);
    return opAddStrings(a, b);
  }
  if (op == Arith::ADD && a->type == VAR_STRING && b->type == VAR_STRING) return opAddStrings(a, b);
  if (op == Arith::ADD && a->type != b->type && (a->type == VAR_VECTOR || b->type == VAR_VECTOR))
    return failOperands(a);  // an addition mixes vectors only with strings
  float fa[3], fb[3];
  switch (numericPair(*a, *b, fa, fb)) {
    case Pair::INTS: {
      // Integers wrap at 32 bits.
      const uint32_t x = uint32_t(a->u.intValue), y = uint32_t(b->u.intValue);
      switch (op) {
        case Arith::ADD: setInt(a, int32_t(x + y)); return true;
        case Arith::SUB: setInt(a, int32_t(x - y)); return true;
        case Arith::MUL: setInt(a, int32_t(x * y)); return true;
        case Arith::DIV:
          if (b->u.intValue == 0) {
            // The zero of a failed integer division is a float, the same kind a successful one
            // gives: 7 / 2 is 3.5, not 3. The caller still raises the error, and the repair keeps
            // this value as the result.
            setFloat(a, 0.0f);
            return false;
          }
          setFloat(a, float(a->u.intValue) / float(b->u.intValue));
          return true;
      }
      return false;
    }
    case Pair::FLOATS:
      switch (op) {
        case Arith::ADD: setFloat(a, fa[0] + fb[0]); return true;
        case Arith::SUB: setFloat(a, fa[0] - fb[0]); return true;
        case Arith::MUL: setFloat(a, fa[0] * fb[0]); return true;
        case Arith::DIV:
          if (fb[0] == 0.0f) {
            setFloat(a, 0.0f);
            return false;
          }
          setFloat(a, fa[0] / fb[0]);
          return true;
      }
      return false;
    case Pair::VECTORS: {
      float r[3];
      // One zero component in the divisor spoils the whole result: (4, 6, 8) / (2, 0, 2) yields
      // (0, 0, 0) and reports failure. The flag stays set for the remaining components, and the
      // line after the loop clears those computed before it.
      bool zero = false;
      for (int i = 0; i < 3; ++i) {
        switch (op) {
          case Arith::ADD: r[i] = fa[i] + fb[i]; break;
          case Arith::SUB: r[i] = fa[i] - fb[i]; break;
          case Arith::MUL: r[i] = fa[i] * fb[i]; break;
          case Arith::DIV:
            if (fb[i] == 0.0f) zero = true;
            r[i] = zero ? 0.0f : fa[i] / fb[i];
            break;
        }
      }
      if (zero) r[0] = r[1] = r[2] = 0.0f;
      // The left operand is released after r is complete, since fa was copied from it. On a
      // division by zero the right operand keeps its reference, because the repair releases it
      // from the stack.
      release(*a);
      setVector(a, r);
      if (zero) return false;
      release(*b);
      return true;
    }
    case Pair::BAD: break;
  }
  return failOperands(a);
}

enum class Cmp { LESS, LESS_EQUAL, GREATER, GREATER_EQUAL };

// Two integers are compared exactly; an integer beside a float is compared as floats. Vectors,
// strings and objects have no order and fail. With a NaN operand all four relations are false, so
// !(x < y) and x >= y can differ.
bool opCompare(Cmp op, ScrValue* a, const ScrValue* b) {
  bool r;
  if (a->type == VAR_INTEGER && b->type == VAR_INTEGER) {
    const int32_t x = a->u.intValue, y = b->u.intValue;
    r = op == Cmp::LESS ? x < y : op == Cmp::LESS_EQUAL ? x <= y : op == Cmp::GREATER ? x > y : x >= y;
  } else {
    float fa[3], fb[3];
    if (numericPair(*a, *b, fa, fb) != Pair::FLOATS) return failOperands(a);
    const float x = fa[0], y = fb[0];
    r = op == Cmp::LESS ? x < y : op == Cmp::LESS_EQUAL ? x <= y : op == Cmp::GREATER ? x > y : x >= y;
  }
  setInt(a, r ? 1 : 0);
  return true;
}

enum class IntOp { AND, OR, XOR, SHL, SHR, REM };

bool opInt(IntOp op, ScrValue* a, const ScrValue* b) {
  // No conversion takes place: a float operand fails even when it holds a whole number.
  if (a->type != VAR_INTEGER || b->type != VAR_INTEGER) return failOperands(a);
  const int32_t x = a->u.intValue, y = b->u.intValue;
  switch (op) {
    case IntOp::AND: setInt(a, x & y); return true;
    case IntOp::OR: setInt(a, x | y); return true;
    case IntOp::XOR: setInt(a, x ^ y); return true;
    // Counts of 32 and more are taken modulo 32; the left shift works on
    // the unsigned bits so that no count overflows.
    case IntOp::SHL: setInt(a, int32_t(uint32_t(x) << (uint32_t(y) & 31))); return true;
    // The right shift works on the signed value and keeps the sign: -8 >> 1 is -4. A count of 33
    // shifts by 33 & 31 = 1, and a count of -1 shifts by 31.
    case IntOp::SHR: setInt(a, x >> (uint32_t(y) & 31)); return true;
    case IntOp::REM:
      if (y == 0) {
        setInt(a, 0);
        return false;
      }
      // The smallest integer by -1 would fault in the processor's division.
      setInt(a, y == -1 ? 0 : x % y);
      return true;
  }
  return false;
}

// ---- truth ----

// 1 true, 0 false, -1 not a number.
inline int truth(const ScrValue& v) {
  // The results are exactly 1 and 0, not just zero and non-zero. The branch instructions compare
  // them with 1 or 0 and ToBoolean stores them as they are.
  if (v.type == VAR_INTEGER) return v.u.intValue != 0;
  if (v.type == VAR_FLOAT) return !(v.u.floatValue == 0.0f);  // NaN counts as true
  return -1;
}

// ---- indexing ----

bool loadElement(ScrValue* key, ScrValue container) {
  // On success *key becomes the element (key and container released).
  if (container.type == VAR_POINTER && Scr_GetObjectType(container.u.pointerValue) == VAR_ARRAY) {
    const uint32_t array = container.u.pointerValue;
    uint32_t e = 0;
    if (key->type == VAR_INTEGER) {
      // On failure neither value has been touched, so the caller can put the container back on the
      // stack and let the repair release both.
      if (!Scr_IsValidArrayIndex(key->u.intValue)) return false;
      e = Scr_FindArrayVariable(array, key->u.intValue);
    } else if (key->type == VAR_STRING) {
      e = Scr_FindVariable(array, key->u.stringValue);
    } else {
      return false;
    }
    // A missing element is not an error and reads as undefined. The value is fetched before the
    // container is released, because the stack may have held the last reference to the array.
    const ScrValue value = e ? Scr_GetVariableValue(array, e) : Scr_UndefinedValue();
    release(*key);
    *key = value;
    release(container);
    return true;
  }
  if (key->type != VAR_INTEGER) return false;
  const int32_t i = key->u.intValue;
  if (container.type == VAR_STRING) {
    const char* text = ScrString_GetText(container.u.stringValue);
    if (i < 0 || uint32_t(i) >= ScrString_GetLength(container.u.stringValue)) return false;
    // The index counts bytes of the text: "abc"[1] gives "b" and "abc"[3] fails. The byte is
    // copied out before the container is released, so the result does not depend on the old string
    // staying alive.
    const char one[2] = {text[i], 0};
    setString(key, ScrString_Intern(one, 0));
    release(container);
    return true;
  }
  if (container.type == VAR_VECTOR) {
    if (i < 0 || i > 2) return false;
    setFloat(key, container.u.vectorValue[i]);
    release(container);
    return true;
  }
  return false;
}

// ---- frames ----

ScrFrame* currentPartFrame(ScrFrame* fp) {
  while (fp->kind == SCR_FRAME_CALL) --fp;
  return fp;
}

// Moves the value out: its reference now belongs to the caller. The entry is already VAR_FREE when
// the caller releases the value, so field registers still naming this entry are found stale by
// fieldIsLive.
ScrValue takeFrameLocal(ScrChildEntry& e) {
  const ScrValue v = Scr_ChildValue(e);
  e.value.raw = 0;
  e.type = VAR_FREE;
  return v;
}

// The locals object of a frame, made when the frame has none yet (with
// those of its callers in the same part, whose caller links it needs). It
// holds a reference to the self: the frame's own, or a new one.
uint32_t ensureLocalsObject(ScrFrame* f) {
  // The recursion stops at the first frame of the part at the latest, since THREAD and RUN frames
  // start with their thread as locals object. If thread T calls f and f calls g, asking for g's
  // object makes f's with caller T, then g's with caller f.
  if (f->localsId != 0) return f->localsId;
  const uint32_t caller = ensureLocalsObject(f - 1);
  if (!f->ownsSelf) Scr_AddRefToObject(f->self);
  // The reference to the self now belongs to the locals object. Leaving the flag set would tell
  // endFrameLocals that the frame still has one to drop.
  f->ownsSelf = false;
  f->localsId = Scr_AllocChildThread(f->self, caller);
  return f->localsId;
}

// The locals a frame keeps to itself become variables of its locals object,
// oldest first: the object then holds them as it always did. The field
// registers follow a local they name.
void moveLocalsToVariables(ScrFrame* f) {
  // Works from localCount, so for the running frame that must have been stored from lt beforehand;
  // SAVE_FRAME does this. Frames rebuilt from a saved stack already hold variables and return at
  // once.
  if (!f->localsInFrame) return;
  const uint32_t locals = ensureLocalsObject(f);
  f->localsInFrame = false;
  ScrChildEntry** table = scrInterp.localsTable + f->localsStart;
  ScrChildEntry* entries = Scr_GetChildEntries(locals);
  for (uint32_t i = 0; i < f->localCount; ++i) {
    ScrChildEntry& slot = *table[i];
    const uint32_t v = Scr_GetNewLocalVariable(locals, SCR_LOCAL_NAME_BASE + slot.nameLow);
    // The value moves from the slot to the variable, so no reference count changes. The slot is
    // free again once its table entry points at the variable.
    const ScrValue value = takeFrameLocal(slot);
    entries[v].value = value.u;
    entries[v].type = uint8_t(value.type);
    if (scrInterp.fieldParent == SCR_FRAME_LOCALS_PARENT &&
        scrInterp.fieldIndex == uint32_t(&slot - scrInterp.frameLocals) + 1u) {
      scrInterp.fieldParent = locals;
      scrInterp.fieldIndex = v;
    }
    table[i] = &entries[v];
  }
}

// Ends a frame's locals: those it kept (newest first), then its locals
// object's variables, self and endons, or the self it held itself.
void endFrameLocals(ScrFrame* f) {
  // Needs an up-to-date localCount. Each local is taken out of its entry before it is released, so
  // the entry no longer names the value while its release runs.
  if (f->localsInFrame) {
    ScrChildEntry* const* table = scrInterp.localsTable + f->localsStart;
    for (uint32_t i = f->localCount; i-- > 0;) release(takeFrameLocal(*table[i]));
    f->localCount = 0;
  }
  if (f->localsId) {
    // Terminating ends the object's variables and endons; the line after it gives up the reference
    // the frame itself held. In that order the object still exists while it is being terminated.
    Scr_TerminateThread(f->localsId);
    Scr_RemoveRefToObject(f->localsId);
  } else if (f->ownsSelf) {
    f->ownsSelf = false;
    Scr_RemoveRefToObject(f->self);
  }
}

// ---- field sites ----
// A field instruction remembers the variable it found last. The entry checks
// itself: it names the field while the variable at the index still has that
// parent and name, whatever happened to the object's fields in between, so
// nothing needs to clear it.

// The child blocks, which stay where they are for the life of the tables.
ScrChildEntry* g_childBlocks[SCR_CHILD_BLOCK_COUNT];
// An object id selects its block by its low bits, which relies on the block count being a power of
// two. The table is filled each time interpreterLoop is entered, so this may be called from code
// running below the loop.
inline ScrChildEntry* childEntriesOf(uint32_t object) { return g_childBlocks[object & (SCR_CHILD_BLOCK_COUNT - 1)]; }

// An entry is usable when both the instruction address and the object match and holdsField accepts
// the variable. The object is part of the match because one instruction in a loop may visit many
// objects.
struct FieldSite {
  const uint8_t* site;
  uint32_t object;
  uint32_t index;
};
constexpr uint32_t FIELD_SITE_COUNT = 1024;
static_assert((FIELD_SITE_COUNT & (FIELD_SITE_COUNT - 1)) == 0);
FieldSite g_fieldSites[FIELD_SITE_COUNT];

// A multiplicative hash of the instruction's address. The top ten bits of the 32-bit product give
// 0 to 1023, which is why the assert below ties the table size to 1 << 10. Two instructions
// sharing a slot replace each other's entry, which costs a lookup but gives no wrong answer.
FieldSite& fieldSiteOf(const uint8_t* site) {
  return g_fieldSites[(uint32_t(reinterpret_cast<uintptr_t>(site)) * 0x9E3779B1u) >> (32 - 10)];
}
static_assert(FIELD_SITE_COUNT == 1u << 10);

inline bool holdsField(const ScrChildEntry& e, uint32_t object, ScrVariableName name) {
  // The name is split over two fields: object 5 with name 0x1234 needs key 0x00050012 and nameLow
  // 0x34. The type test is needed as well, since an entry's key alone does not say that the
  // variable still exists.
  return e.key == ((object << 16) | (name >> 8)) && e.nameLow == uint8_t(name) && e.type != VAR_FREE;
}

// The variable `name` of the live object, or 0.
inline uint32_t findFieldAt(const uint8_t* site, uint32_t object, ScrVariableName name) {
  FieldSite& c = fieldSiteOf(site);
  if (c.site == site && c.object == object &&
      holdsField(childEntriesOf(object)[c.index], object, name)) [[likely]]
    return c.index;
  const uint32_t v = Scr_FindVariable(object, name);
  // A missing field is not remembered, because index 0 means none. Reading an absent field
  // therefore searches again each time and sees the field as soon as it is made.
  if (v != 0) c = FieldSite{site, object, v};
  return v;
}

inline void rememberFieldAt(const uint8_t* site, uint32_t object, uint32_t index) {
  if (index != 0) fieldSiteOf(site) = FieldSite{site, object, index};
}

// Scr_GetFieldVariable through the site's entry.
inline uint32_t getFieldAt(const uint8_t* site, uint32_t object, ScrVariableName name) {
  // The kind is tested on every execution because the site entry records none. Objects of other
  // kinds skip the remembered index and are left to Scr_GetFieldVariable to decide.
  const ScrValueType kind = Scr_GetObjectType(object);
  if (kind < VAR_DEAD_ENTITY || kind == VAR_ENTITY) {
    FieldSite& c = fieldSiteOf(site);
    if (c.site == site && c.object == object && holdsField(childEntriesOf(object)[c.index], object, name))
        [[likely]]
      return c.index;
  }
  const uint32_t v = Scr_GetFieldVariable(object, name);
  rememberFieldAt(site, object, v);
  return v;
}

// The variable the field registers name: a frame's own local, or a child
// entry of the tables.
bool fieldIsFrameLocal() { return scrInterp.fieldParent == SCR_FRAME_LOCALS_PARENT; }
// fieldIndex is one more than the position in frameLocals, since 0 is taken: the first entry has
// index 1. Call this after fieldIsFrameLocal and with a non-zero index.
ScrChildEntry& fieldFrameLocal() { return scrInterp.frameLocals[scrInterp.fieldIndex - 1]; }
bool fieldIsLive() {
  // Index 0 stands for a code field of an entity, which has no variable that could have gone away,
  // so it passes. Other indices may name a variable or local dropped since the selection.
  if (scrInterp.fieldIndex == 0) return true;
  if (fieldIsFrameLocal())
    return scrInterp.fieldIndex - 1 < SCR_LOCALS_TABLE_SIZE && fieldFrameLocal().type != VAR_FREE;
  return Scr_IsLiveVariable(scrInterp.fieldParent, scrInterp.fieldIndex);
}
// Takes over the reference of v. For a frame local the new value is in place before the old one is
// released, so the entry does not name a value that is going away.
void setFieldValue(const ScrValue& v) {
  if (fieldIsFrameLocal()) {
    ScrChildEntry& e = fieldFrameLocal();
    const ScrValue old = Scr_ChildValue(e);
    e.value = v.u;
    e.type = uint8_t(v.type);
    release(old);
    return;
  }
  Scr_SetVariableFieldValue(scrInterp.fieldParent, scrInterp.fieldIndex, v);
}
// The caller owns a reference to the result and must store or release it, as the increment does
// when the value is not an integer. Index 0 reads the entity's code field.
ScrValue getFieldValue() {
  if (fieldIsFrameLocal()) {
    const ScrValue v = Scr_ChildValue(fieldFrameLocal());
    addRef(v);
    return v;
  }
  return scrInterp.fieldIndex ? Scr_GetVariableValue(scrInterp.fieldParent, scrInterp.fieldIndex)
                              : Scr_EvalCodeFieldValue();
}
// Gives the array held by the selected variable, through the helper that suits where the variable
// lives. The field instruction using it treats 0 as a failure.
uint32_t fieldArray() {
  if (fieldIsFrameLocal()) return Scr_EvalArrayRefInEntry(fieldFrameLocal());
  return Scr_EvalArrayRef(scrInterp.fieldParent, scrInterp.fieldIndex);
}

// The element of an array a field instruction selects: integer keys in
// range and string keys, created when missing. 0 for other keys.
uint32_t selectElement(uint32_t array, const ScrValue& key) {
  if (key.type == VAR_INTEGER) {
    if (!Scr_IsValidArrayIndex(key.u.intValue)) return 0;
    return Scr_GetArrayVariable(array, key.u.intValue);
  }
  if (key.type == VAR_STRING) return Scr_GetVariable(array, key.u.stringValue);
  return 0;
}

// Points the field registers at a scratch variable after a failed selection, so that the store
// following in the byte code has a target and does no harm to real data. It is not removable:
// storing undefined must leave the variable itself in place for the next use.
void selectTemporary() {
  const uint32_t temp = Scr_GetVarPub().tempVariable;
  Scr_ClearVariableValue(0, temp);
  scrInterp.fieldParent = 0;
  scrInterp.fieldIndex = temp;
  scrInterp.fieldRemovable = false;
}

// Gives the instructions after a failed object selection an empty struct to work on. The new
// object's reference moves into the temporary variable, so the struct lasts until that variable is
// next overwritten or cleared.
void selectNewStruct() {
  const uint32_t temp = Scr_GetVarPub().tempVariable;
  const uint32_t s = Scr_AllocObject();
  Scr_SetVariableValue(0, temp, pointerValue(s));
  scrInterp.curObject = s;
}

uint32_t instructionLength(const uint8_t* at) {
  const ScrOperandForm form = Scr_OperandForm(*at);
  uint32_t n = 1 + SCR_OPERAND_SIZE[form];
  // A switch table is followed by as many entries as its 16-bit count says, so its length varies
  // while other forms have a fixed one.
  if (form == OPND_SWITCH) n += uint32_t(Scr_ReadU16(at + 1)) * SCR_SWITCH_ENTRY_SIZE;
  return n;
}

// An impossible stack depth is reported as a drop rather than a script error, so there is no
// attempt to shape the stack and go on. The offset is counted from the program base, or given as
// -1 when no program is loaded.
[[noreturn]] void stackFault(const char* what, const uint8_t* at) {
  const uint8_t* base = Scr_GetProgramBase();
  Com_Error(ERR_DROP, "\x1fscript stack %s at opcode %u (offset %lld)", what, *at,
            base ? static_cast<long long>(at - base) : -1LL);
  Sys_Error("\x1fscript stack %s: the error did not unwind", what);  // a drop always unwinds
}

struct Repaired {
  const uint8_t* pc;
  ScrValue* top;
};

// Releases from the top down and leaves top at height. If top is already at or below height
// nothing happens, so the repair can call it without knowing how far the failing instruction got.
void releaseTo(ScrValue*& top, ScrValue* height) {
  while (top > height) {
    release(*top);
    --top;
  }
}

// After a script error: put the stack into the shape the instruction
// leaves when it yields undefined, and find where execution goes on.
__attribute__((noinline)) Repaired repair(const uint8_t* opPc, ScrValue* opTop, ScrValue* top, ScrFrame* fp) {
  // opTop is the height before the instruction and top the height at the error, which may be lower
  // when operands were already consumed. A LoadElement that began with two values ends at opTop -
  // 2 plus one undefined, the same net change as when it succeeds.
  const uint8_t op = *opPc;
  const uint8_t* operand = opPc + 1;
  ScrValue* bp = fp->base;
  const uint8_t* pc = opPc + instructionLength(opPc);
  auto pushUndefined = [&]() {
    if (top + 1 > stackLimit()) stackFault("overflow", opPc);
    setUndefined(++top);
  };
  // Keeps a computed height from falling below the frame's base, where the caller's values lie.
  auto clamp = [&](ScrValue* h) { return h < bp ? bp : h; };
  auto argumentMarker = [&](ScrValue* from) {
    for (ScrValue* m = from; m > bp; --m)
      if (m->type == VAR_PRECODEPOS) return m;
    return static_cast<ScrValue*>(nullptr);
  };

  switch (op) {
    case OP_LoadSelfField:
    case OP_LoadField:
      releaseTo(top, opTop);
      pushUndefined();
      break;
    case OP_InvokeBuiltin0: case OP_InvokeBuiltin1: case OP_InvokeBuiltin2: case OP_InvokeBuiltin3:
    case OP_InvokeBuiltin4: case OP_InvokeBuiltin5: case OP_InvokeBuiltinN: case OP_InvokeBuiltinValue:
    case OP_InvokeBuiltinMethod0: case OP_InvokeBuiltinMethod1: case OP_InvokeBuiltinMethod2:
    case OP_InvokeBuiltinMethod3: case OP_InvokeBuiltinMethod4: case OP_InvokeBuiltinMethod5:
    case OP_InvokeBuiltinMethodN: case OP_InvokeBuiltinMethodValue: {
      uint32_t below;  // values the call consumes
      // Relies on the opcode numbering: in this group no opcode but the six short forms may be
      // numbered at or below InvokeBuiltin5. For InvokeBuiltinMethod2 the last branch gives 2
      // arguments + 1 object = 3 values, which are replaced by one undefined.
      if (op <= OP_InvokeBuiltin5) below = uint32_t(op - OP_InvokeBuiltin0);
      else if (op == OP_InvokeBuiltinN) below = operand[0];
      else if (op == OP_InvokeBuiltinValue) below = operand[0] + 1u;
      else if (op == OP_InvokeBuiltinMethodN) below = operand[0] + 1u;
      else if (op == OP_InvokeBuiltinMethodValue) below = operand[0] + 2u;
      else below = uint32_t(op - OP_InvokeBuiltinMethod0) + 1u;
      scrVmPub.top = top;
      // The counts describe arguments and pushed values that are about to be released here. Left
      // as they were, they would refer to slots that no longer hold them.
      scrVmPub.argCount = 0;
      scrVmPub.pushedCount = 0;
      releaseTo(top, clamp(opTop - below));
      pushUndefined();
      break;
    }
    case OP_SpawnChildThreadFar: case OP_SpawnThreadFar: case OP_SpawnThread: case OP_SpawnChildThread:
    case OP_SpawnMethodThreadFar: case OP_SpawnMethodChildThreadFar: case OP_SpawnMethodThread:
    case OP_SpawnMethodChildThread: case OP_SpawnThreadValue: case OP_SpawnChildThreadValue:
    case OP_SpawnMethodThreadValue: case OP_SpawnMethodChildThreadValue: {
      const ScrOperandForm form = Scr_OperandForm(op);
      // A direct call carries a 3-byte target before its argument count; a call through a value
      // has the count alone. An object or a function value on the stack adds one to the values
      // consumed, and a method call through a value adds both.
      uint32_t below = form == OPND_CALL ? operand[3] : operand[0];
      if (op == OP_SpawnMethodThreadFar || op == OP_SpawnMethodChildThreadFar || op == OP_SpawnMethodThread ||
          op == OP_SpawnMethodChildThread || op == OP_SpawnThreadValue || op == OP_SpawnChildThreadValue)
        below += 1;
      if (op == OP_SpawnMethodThreadValue || op == OP_SpawnMethodChildThreadValue) below += 2;
      releaseTo(top, clamp(opTop - below));
      pushUndefined();
      break;
    }
    case OP_ShortCircuitOr: case OP_ShortCircuitAnd: case OP_BranchIfTrue: case OP_BranchIfFalse:
    case OP_SelectObjectFromTop: case OP_StoreSelected: case OP_WaitSeconds: case OP_DeleteElement:
    case OP_AppendElement:
      // A condition that is not a number is popped and execution goes on at the next instruction,
      // whichever branch it is. The jump is not taken in either sense.
      releaseTo(top, clamp(opTop - 1));
      if (op == OP_SelectObjectFromTop) selectNewStruct();
      break;
    case OP_DeclareLocalArraySlot: case OP_SelectLocal0Element: case OP_SelectLocalElement: case OP_SelectElement:
      // The key is popped, as it would be on success, and the following store then goes to the
      // temporary variable. A local declared by DeclareLocalArraySlot remains declared, so the
      // indices of the other locals stay as validation counted them.
      selectTemporary();
      releaseTo(top, clamp(opTop - 1));
      break;
    case OP_DeleteField:
      scrVmPub.argCount = 0;
      break;
    case OP_InvokeFarNoArgs: case OP_InvokeFar: case OP_InvokeMethodValue: case OP_InvokeMethod:
    case OP_InvokeValue: case OP_InvokeLocalNoArgs: case OP_InvokeLocal: case OP_InvokeMethodFar: {
      // Calls find their arguments by the marker rather than by a count, so the repair does too.
      // The marker's own slot becomes the undefined result, just where a normal return would write
      // it.
      ScrValue* m = argumentMarker(top);
      if (m == nullptr) stackFault("underflow", opPc);
      releaseTo(top, m);
      setUndefined(m);
      break;
    }
    case OP_CheckArgumentCount:
      releaseTo(top, bp);
      // Drops the surplus arguments and gives the base slot the type the instruction sets when it
      // succeeds, so the function runs on with the parameters it declared.
      bp->type = VAR_CODEPOS;
      break;
    case OP_SelectSelf:
    case OP_SelectLocalObject:
      selectNewStruct();
      break;
    case OP_SwitchJump: {
      const uint8_t* table = pc + Scr_ReadI32(operand);
      const uint32_t cases = Scr_ReadU16(table);
      // A failing key takes the default case, which is the last entry when its key is 0. Without
      // one, execution goes on after the table, as it does for a key that matches nothing.
      const uint8_t* last = table + 2 + (cases ? cases - 1 : 0) * SCR_SWITCH_ENTRY_SIZE;
      if (cases && Scr_ReadU32(last) == 0) pc = Scr_ReadTarget(last + 4);
      else pc = table + 2 + cases * SCR_SWITCH_ENTRY_SIZE;
      releaseTo(top, clamp(opTop - 1));
      break;
    }
    case OP_SelectField: case OP_SelectSelfField: case OP_SelectLevelField: case OP_SelectGlobalField:
    case OP_SelectPersistentArray:
      selectTemporary();
      break;
    case OP_StoreSelfField:
      releaseTo(top, clamp(opTop - 1));
      scrVmPub.argCount = 0;
      break;
    case OP_RegisterEndon: case OP_WaitForNotify: case OP_WaitForNotifySkip2:
      releaseTo(top, clamp(opTop - 2));
      break;
    case OP_SendNotify: {
      // The search starts below the object and the name. Unlike a call, a notification leaves no
      // result, so the marker slot is removed too.
      ScrValue* m = argumentMarker(opTop - 2);
      if (m == nullptr) stackFault("underflow", opPc);
      releaseTo(top, m);
      --top;
      break;
    }
    case OP_BranchBack:
      // Same target as the instruction itself computes: with the opcode at offset 100 and an
      // operand of 10, execution goes on at 100 + 3 - 10 = 93. Going on behind it would leave the
      // loop.
      pc = opPc + 3 - Scr_ReadU16(operand);
      break;
    case OP_LoadElement:
      releaseTo(top, clamp(opTop - 2));
      pushUndefined();
      break;
    case OP_LoadLocalElement:
      releaseTo(top, clamp(opTop - 1));
      pushUndefined();
      break;
    case OP_BuildVector:
      releaseTo(top, clamp(opTop - 3));
      pushUndefined();
      break;
    case OP_CompareNotEqual: case OP_IntAnd: case OP_CompareLessEqual: case OP_Div: case OP_Add:
    case OP_CompareGreaterEqual: case OP_CompareLess: case OP_IntShiftLeft: case OP_CompareGreater:
    case OP_Sub: case OP_Mul: case OP_IntRemainder: case OP_IntXor: case OP_CompareEqual: case OP_IntOr:
    case OP_IntShiftRight:
      // The operator has left its result (undefined, or the zero of a
      // division by zero) below the top.
      releaseTo(top, clamp(opTop - 1));
      break;
    default:
      break;
  }
  // An endon that fired during the instruction ended this frame.
  if (fp->pos == Scr_GetReturnNothingPosition()) pc = fp->pos;
  return {pc, top};
}

// Ends every frame of the running thread part: their values and locals.
// Leaves fp on the part's first frame with the stack at its base.
ScrFrame* endPartFrames(ScrFrame* fp, ScrValue*& top) {
  for (;;) {
    // Each round removes one frame's values and locals, then steps to its caller until the THREAD
    // or RUN frame is reached. That frame stays active, because part_end still needs its saved
    // type and kind. The localCount of the running frame must be stored before the call.
    releaseTo(top, fp->base);
    endFrameLocals(fp);
    if (fp->kind != SCR_FRAME_CALL) return fp;
    --top;  // the call's marker slot
    --fp;
    --scrVmPub.callDepth;
  }
}

}  // namespace

// ======== saved stacks ========

ScrSavedStack* Scr_AllocSavedStack(uint32_t count) {
  const uint32_t bytes = Scr_SavedStackBytes(count);
  ScrSavedStack* s = static_cast<ScrSavedStack*>(MT_Alloc(int32_t(bytes), MT_TYPE_THREAD_STACK));
  // The values are left unset and must all be written before the stack is resumed. Count and size
  // are 16-bit fields: 15 + 9 * 7280 = 65535 bytes is the largest block that size can name.
  s->pos = nullptr;
  s->count = uint16_t(count);
  s->size = uint16_t(bytes);
  s->thread = 0;
  s->time = 0;
  return s;
}

// Frees the block alone and releases none of the values in it. They must have been moved out or
// released by then.
void Scr_FreeSavedStack(ScrSavedStack* stack) { MT_Free(stack, stack->size); }

ScrValue Scr_GetSavedValue(const ScrSavedStack* stack, uint32_t i) {
  // The records are 9 bytes apart and so mostly unaligned, hence the memcpy: value 2 has its type
  // at byte 15 + 18 = 33 and its payload from byte 34. No reference is added; the copy shares the
  // one held by the saved stack.
  const uint8_t* at = reinterpret_cast<const uint8_t*>(stack) + sizeof(ScrSavedStack) + i * SCR_SAVED_VALUE_SIZE;
  ScrValue v;
  v.type = static_cast<ScrValueType>(at[0]);
  std::memcpy(&v.u.raw, at + 1, 8);
  return v;
}

void Scr_SetSavedValue(ScrSavedStack* stack, uint32_t i, const ScrValue& v) {
  uint8_t* at = reinterpret_cast<uint8_t*>(stack) + sizeof(ScrSavedStack) + i * SCR_SAVED_VALUE_SIZE;
  // Overwrites the record without releasing what it held, and the reference of v moves into it.
  // The yield relies on this when it replaces copied marker slots with code positions.
  at[0] = uint8_t(v.type);
  std::memcpy(at + 1, &v.u.raw, 8);
}

ScrSavedStack* Scr_GrowSavedStack(ScrSavedStack* stack, uint32_t extra) {
  const uint32_t count = stack->count + extra;
  const uint32_t bytes = Scr_SavedStackBytes(count);
  if (MT_FitsInPlace(stack->size, int32_t(bytes), MT_TYPE_THREAD_STACK)) {
    // The block's size class already holds the larger record; keep the
    // size it was allocated with so that the free names the same class.
    stack->count = uint16_t(count);
    return stack;
  }
  ScrSavedStack* grown = Scr_AllocSavedStack(count);
  // The values move to the new block with their references, so the old block can simply be freed.
  // The extra slots at the end are unset, and the caller must go on with the returned pointer.
  std::memcpy(reinterpret_cast<uint8_t*>(grown) + sizeof(ScrSavedStack),
              reinterpret_cast<uint8_t*>(stack) + sizeof(ScrSavedStack), stack->count * SCR_SAVED_VALUE_SIZE);
  grown->pos = stack->pos;
  grown->thread = stack->thread;
  grown->time = stack->time;
  Scr_FreeSavedStack(stack);
  return grown;
}

// ======== equality ========

bool Scr_ValuesEqual(const ScrValue& a, const ScrValue& b, bool* comparable) {
  *comparable = true;
  if (a.type == b.type) {
    switch (a.type) {
      case VAR_UNDEFINED: return true;
      case VAR_POINTER:
        // Arrays cannot be compared by scripts. During a notification they can, by identity, so
        // that matching the arguments of a waittill does not raise an error.
        if ((Scr_GetObjectType(a.u.pointerValue) == VAR_ARRAY || Scr_GetObjectType(b.u.pointerValue) == VAR_ARRAY) &&
            !scrVmPub.inNotify) {
          *comparable = false;
          return false;
        }
        return a.u.pointerValue == b.u.pointerValue;
      case VAR_STRING:
      case VAR_ISTRING: return a.u.stringValue == b.u.stringValue;
      case VAR_VECTOR:
        return a.u.vectorValue[0] == b.u.vectorValue[0] && a.u.vectorValue[1] == b.u.vectorValue[1] &&
               a.u.vectorValue[2] == b.u.vectorValue[2];
      // The tolerance is absolute and matters for small numbers. From 16 upward neighbouring
      // floats are more than 0.000001 apart, so there two floats are equal only when they are the
      // same. Vector components are compared without tolerance.
      case VAR_FLOAT: return std::fabs(double(a.u.floatValue) - double(b.u.floatValue)) < 0.000001;
      case VAR_INTEGER: return a.u.intValue == b.u.intValue;
      case VAR_FUNCTION: return a.u.codePosValue == b.u.codePosValue;
      case VAR_BUILTIN_FUNCTION:
      case VAR_BUILTIN_METHOD:
      case VAR_ANIMATION: return a.u.idValue == b.u.idValue;
      default: *comparable = false; return false;
    }
  }
  float fa[3], fb[3];
  // Reached with different types, so two integers cannot arrive here. An integer equals a float
  // within the same tolerance, and a number beside a vector is compared with each component: (2,
  // 2, 2) == 2 is true.
  switch (numericPair(a, b, fa, fb)) {
    case Pair::FLOATS: return std::fabs(double(fa[0]) - double(fb[0])) < 0.000001;
    case Pair::VECTORS: return fa[0] == fb[0] && fa[1] == fb[1] && fa[2] == fb[2];
    default: *comparable = false; return false;
  }
}

void Scr_RestartWatchdog() { scrInterp.watchdogStart = Sys_MillisecondsCoarse(); }

// ======== state ========

void Scr_ResetInterpreterState() {
  // The count must outlive the memset. Runs still on the C++ stack compare it with the value they
  // started with, and a count back at zero could look unchanged to them.
  const uint32_t resets = scrInterp.resetCount;
  std::memset(&scrInterp, 0, sizeof(scrInterp));
  // Unused entries are recognised by VAR_FREE, so each is marked explicitly instead of trusting
  // the zero fill to mean that.
  for (ScrChildEntry& e : scrInterp.frameLocals) e.type = VAR_FREE;
  scrInterp.resetCount = resets + 1;
#if defined(SCR_FUZZ_BUDGET)
  scrInterp.fuzzBudget = INT64_MAX;
#endif
}

#if defined(SCR_FUZZ_BUDGET)
void Scr_SetFuzzInstructionBudget(int64_t instructions) { scrInterp.fuzzBudget = instructions; }
#endif

void Scr_MoveFrameLocalsToVariables(uint32_t localsId) {
  // Searches from the newest frame down and does nothing when no active frame has this locals
  // object. The frame's localCount must be current, which holds for frames that have called out
  // through SAVE_FRAME.
  for (uint32_t i = scrVmPub.callDepth; i-- > 0;) {
    if (scrInterp.frames[i].localsId == localsId) {
      moveLocalsToVariables(&scrInterp.frames[i]);
      return;
    }
  }
}

void Scr_EndNativeFrames(uint32_t localsId) {
  int32_t i = int32_t(scrVmPub.callDepth) - 1;
  while (i >= 0 && scrInterp.frames[i].localsId != localsId) --i;
  if (i < 0) return;
  const uint8_t* end = Scr_GetReturnNothingPosition();
  // Nothing is unwound here. The loop reloads pc from fp->pos after calls that may end a frame and
  // when a call returns, and so finds itself at a return. With frames thread A, call b, thread C,
  // ending A marks A and b; the walk stops at C, which is a thread of its own.
  for (uint32_t j = uint32_t(i); j < scrVmPub.callDepth; ++j) {
    if (j > uint32_t(i) && scrInterp.frames[j].kind != SCR_FRAME_CALL) break;
    scrInterp.frames[j].pos = end;
  }
}

// ======== the loop ========

namespace {

// Runs until the thread part that starts at the RUN frame on top of the
// frames ends or yields; returns with that frame popped and the part's
// result right above its base slot.
void interpreterLoop() {
  static void* dispatch[256];
  static bool dispatchReady = false;
  if (!dispatchReady) {
    // Labels can be named only inside this function, so the table is built on the first entry.
    // Every byte value first leads to L_Nop, which leaves no opcode without a place to jump to.
    for (void*& d : dispatch) d = &&L_Nop;
#define OPCODE(name) dispatch[OP_##name] = &&L_##name
    OPCODE(DeclareLocalStore); OPCODE(LoadSelfField); OPCODE(ReturnValue); OPCODE(InvokeBuiltin0);
    OPCODE(InvokeBuiltin1); OPCODE(InvokeBuiltin2); OPCODE(InvokeBuiltin3); OPCODE(InvokeBuiltin4);
    OPCODE(InvokeBuiltin5); OPCODE(InvokeBuiltinN); OPCODE(LogicalNot); OPCODE(SpawnMethodThreadFar);
    OPCODE(ShortCircuitOr); OPCODE(StoreLevelField); OPCODE(ToBoolean); OPCODE(DeclareLocalArraySlot);
    OPCODE(InvokeBuiltinValue); OPCODE(CompareNotEqual); OPCODE(PushCurrentThread); OPCODE(DeleteField);
    OPCODE(PushF32); OPCODE(DeclareParameter); OPCODE(InvokeFarNoArgs); OPCODE(InvokeFar);
    OPCODE(SpawnChildThreadFar); OPCODE(UndefineLocal0); OPCODE(UndefineLocal); OPCODE(CheckArgumentCount);
    OPCODE(SelectObjectFromTop); OPCODE(ReturnNothing); OPCODE(SizeOf); OPCODE(PushNewArray); OPCODE(IntAnd);
    OPCODE(CompareLessEqual); OPCODE(MarkArguments); OPCODE(SpawnMethodThreadValue); OPCODE(SwitchCaseTable);
    OPCODE(Div); OPCODE(SpawnMethodChildThreadFar); OPCODE(PushU16); OPCODE(BranchIfTrue); OPCODE(PushSelf);
    OPCODE(SpawnThreadFar); OPCODE(SpawnThread); OPCODE(StoreLocal0); OPCODE(StoreLocal); OPCODE(Add);
    OPCODE(IntComplement); OPCODE(InvokeMethodValue); OPCODE(IncrementSelected); OPCODE(DropLocals);
    OPCODE(ShortCircuitAnd); OPCODE(SwitchJump); OPCODE(DropArguments); OPCODE(SelectLocal0);
    OPCODE(SelectLocal); OPCODE(InvokeMethod); OPCODE(LoadField); OPCODE(SelectField); OPCODE(PushString);
    OPCODE(InvokeValue); OPCODE(LoadLevelField); OPCODE(PushVectorConstant); OPCODE(RegisterEndon);
    OPCODE(CompareGreaterEqual); OPCODE(SelectSelf); OPCODE(StoreGlobalField); OPCODE(StoreSelected);
    OPCODE(InvokeLocalNoArgs); OPCODE(InvokeLocal); OPCODE(SelectLocal0Element); OPCODE(SelectLocalElement);
    OPCODE(PushFarFunction); OPCODE(CompareLess); OPCODE(SelectPersistentArray); OPCODE(WaitForStepEnd);
    OPCODE(WaitOneTick); OPCODE(StoreParameter0); OPCODE(StoreParameter); OPCODE(SpawnMethodChildThreadValue);
    OPCODE(PushLevel); OPCODE(SendNotify); OPCODE(PopTop); OPCODE(IntShiftLeft); OPCODE(SpawnMethodThread);
    OPCODE(SpawnMethodChildThread); OPCODE(CompareGreater); OPCODE(LoadLocal0); OPCODE(LoadLocal1);
    OPCODE(LoadLocal2); OPCODE(LoadLocal3); OPCODE(LoadLocal4); OPCODE(LoadLocal5); OPCODE(LoadLocal);
    OPCODE(StoreOrUndefineLocal); OPCODE(BranchLong); OPCODE(SpawnThreadValue); OPCODE(PushZero);
    OPCODE(WaitSeconds); OPCODE(Sub); OPCODE(StoreSelfField); OPCODE(Mul); OPCODE(DeclareLocal);
    OPCODE(SpawnChildThread); OPCODE(PushI32); OPCODE(IntRemainder); OPCODE(SelectGlobalField);
    OPCODE(PushBuiltinFunctionValue); OPCODE(LoadPersistentArray); OPCODE(WaitForNotify);
    OPCODE(DecrementSelected); OPCODE(SelectLocalObject); OPCODE(PushGlobalStruct); OPCODE(PushUndefined);
    OPCODE(SelectLevelField); OPCODE(SelectGlobalStruct); OPCODE(SelectLevel); OPCODE(IntXor);
    OPCODE(CompareEqual); OPCODE(DeleteElement); OPCODE(BranchBack); OPCODE(PushAnimation);
    OPCODE(LoadGlobalField); OPCODE(PushAnimTreeIndex); OPCODE(PushLocalizedString); OPCODE(SelectElement);
    OPCODE(SelectSelfField); OPCODE(PushNegU8); OPCODE(PushBuiltinMethodValue); OPCODE(InvokeBuiltinMethodValue);
    OPCODE(LoadElement); OPCODE(BuildVector); OPCODE(InvokeMethodFar); OPCODE(LoadLocalElement); OPCODE(PushU8);
    OPCODE(SpawnChildThreadValue); OPCODE(IntOr); OPCODE(AppendElement); OPCODE(WaitForNotifySkip2);
    OPCODE(PushFunction); OPCODE(PushNegU16); OPCODE(IntShiftRight); OPCODE(InvokeBuiltinMethod0);
    OPCODE(InvokeBuiltinMethod1); OPCODE(InvokeBuiltinMethod2); OPCODE(InvokeBuiltinMethod3);
    OPCODE(InvokeBuiltinMethod4); OPCODE(InvokeBuiltinMethod5); OPCODE(InvokeBuiltinMethodN);
    OPCODE(BranchIfFalse);
    dispatch[OP_MarkArguments2] = &&L_MarkArguments;
#undef OPCODE
    dispatchReady = true;
  }

  // Holds the error state of this entry to the loop. The catch at the bottom restores it before
  // the repair, so that errors in one run leave the nesting of the runs below it as it was.
  ScrErrorRecoveryPoint recovery;
  ScrVarPub& pub = Scr_GetVarPub();
  uint32_t* const callDepth = &scrVmPub.callDepth;
  // Compared after calls that may free the scripts. If the counter has moved on, the frames, fp
  // and the stack below this run no longer mean anything and the loop must leave without touching
  // them.
  const uint32_t resets = scrInterp.resetCount;
  ScrValue* const limit = stackLimit();
  ScrChildEntry** const localsTable = scrInterp.localsTable;
  // The child blocks stay where they are for the life of the tables, so a
  // frame change finds its locals' block without a call.
  ScrChildEntry* blockEntries[SCR_CHILD_BLOCK_COUNT];
  // Fills a local copy for the loop and the shared table that the field helpers read. The helpers
  // must not run before this.
  for (uint32_t b = 0; b < SCR_CHILD_BLOCK_COUNT; ++b) blockEntries[b] = g_childBlocks[b] = Scr_GetChildEntries(b);
  ScrChildEntry* const frameLocals = scrInterp.frameLocals;
  // Starts at 1 so that the first backward jump reads the clock; after that it is set to
  // SCR_WATCHDOG_JUMPS, or back to 1 by a builtin call.
  uint32_t watchdogJumps = 1;

  ScrFrame* fp = &scrInterp.frames[*callDepth - 1];
  const uint8_t* pc = fp->pos;
  ScrValue* top = scrVmPub.top;
  ScrValue* bp;
  ScrChildEntry** lt;
  // These two say where the current instruction began and how high the stack was. The repair
  // depends on them, so any path that runs a further instruction in place must either update them,
  // as CHAIN does, or be unable to fail.
  const uint8_t* opPc = pc;
  ScrValue* opTop = top;
  // Values used across an instruction's parts.
  uint32_t target32 = 0;
  uint32_t argCount = 0;
  uint32_t self = 0;
  const uint8_t* callTarget = nullptr;
  bool childThread = false;
  bool selfOwned = false;
  ScrValue result;
  enum { WAIT_TIME, WAIT_STEP_END, WAIT_NOTIFY } waitKind = WAIT_TIME;
  uint32_t waitTime = 0;
  uint32_t waitObject = 0;
  ScrString waitName = 0;

// Derives bp and lt from the frame fp now points at. It must follow each change of fp, and the
// frame's localCount must have been stored before it was left, or lt would name the wrong locals.
#define LOAD_FRAME()                                                       \
  do {                                                                     \
    bp = fp->base;                                                         \
    lt = localsTable + fp->localsStart + fp->localCount;                   \
  } while (0)
#define SAVE_LOCALS() (fp->localCount = uint32_t(lt - (localsTable + fp->localsStart)))
// Stores the registers before code that may start other scripts, end this frame or read the stack.
// Afterwards RELOAD fetches top, and where the frame may have been ended, pc is read back from
// fp->pos as well.
#define SAVE_FRAME()                                                       \
  do {                                                                     \
    fp->pos = pc;                                                          \
    fp->localCount = uint32_t(lt - (localsTable + fp->localsStart));       \
    scrVmPub.top = top;                                                    \
  } while (0)
#define SYNC() (scrVmPub.top = top)
#define RELOAD() (top = scrVmPub.top)
#if defined(SCR_FUZZ_BUDGET)
#define SPEND_N(n) \
  if ((scrInterp.fuzzBudget -= (n)) < 0) [[unlikely]] Com_Error(ERR_DROP, "\x1finstruction budget exhausted")
#else
#define SPEND_N(n) (void)0
#endif
#define SPEND() SPEND_N(1)
#define DISPATCH()          \
  do {                      \
    opPc = pc;              \
    opTop = top;            \
    SPEND();                \
    goto* dispatch[*pc++];  \
  } while (0)
// Runs the next instruction from inside the one before it, with the same
// bookkeeping as a dispatch, for pairs that are common and cannot fail.
#define CHAIN()   \
  do {            \
    opPc = pc;    \
    opTop = top;  \
    SPEND();      \
    ++pc;         \
  } while (0)
// top - bp is the number of values the frame owns, since the base slot itself is not one of them.
// The check keeps an instruction from consuming values of the calling frame.
#define NEED(k)                                          \
  do {                                                   \
    if (top - bp < (k)) [[unlikely]] goto stack_underflow; \
  } while (0)
// Must come before top is raised. The limit already leaves out the slots reserved for builtins.
#define ROOM(k)                                              \
  do {                                                       \
    if (top + (k) > limit) [[unlikely]] goto stack_overflow; \
  } while (0)
// Usable while the stack is in a state the repair understands: values still owed a release must
// lie at or below top, and values already moved away must not.
#define FAIL() goto script_error
  // The field registers outlive the instructions that set them; what they
  // name is checked where it is used, since the byte code may have dropped
  // it since, or never set it.
#define NEED_OBJECT() \
  if (!Scr_IsLiveObject(scrInterp.curObject)) [[unlikely]] FAIL()
#define NEED_FIELD() \
  if (!fieldIsLive()) [[unlikely]] FAIL()
// A new local named `name` at the front of the frame's locals; `entry` is
// set to it.
#define DECLARE_LOCAL(name, entry)                                                       \
  do {                                                                                   \
    if (fp->localsInFrame) [[likely]] {                                                  \
      entry = &frameLocals[lt - localsTable];                                            \
      entry->value.raw = 0;                                                              \
      entry->type = VAR_UNDEFINED;                                                       \
      entry->nameLow = uint8_t(name);                                                    \
      *lt++ = entry;                                                                     \
    } else {                                                                             \
      SYNC();                                                                            \
      const uint32_t v_ = Scr_GetNewLocalVariable(fp->localsId, SCR_LOCAL_NAME_BASE + (name)); \
      entry = &blockEntries[fp->localsId & (SCR_CHILD_BLOCK_COUNT - 1)][v_];               \
      *lt++ = entry;                                                                     \
    }                                                                                    \
  } while (0)
// Local 0 is the newest, just below lt. Declaring a local therefore raises the index of the older
// ones by one, and the byte code is written to match.
#define LOCAL(n) (*lt[-1 - int32_t(n)])
#define POP()        \
  do {               \
    release(*top);   \
    --top;           \
  } while (0)

  LOAD_FRAME();

  // A handler cannot jump back into its try block, so after a repair the loop enters the try again
  // and dispatches at the pc the repair chose. The registers are declared outside it and keep
  // their values across that.
  for (;;) {
    try {
      DISPATCH();

    L_Nop:
      DISPATCH();

      // ---- constants ----
    L_PushZero:
      ROOM(1);
      setInt(++top, 0);
      DISPATCH();
    L_PushU8:
      ROOM(1);
      setInt(++top, pc[0]);
      pc += 1;
      DISPATCH();
    // The sign is in the opcode, so the operand is an unsigned byte: 5 pushes -5, and the range is
    // 0 to -255.
    L_PushNegU8:
      ROOM(1);
      setInt(++top, -int32_t(pc[0]));
      pc += 1;
      DISPATCH();
    L_PushU16:
      ROOM(1);
      setInt(++top, Scr_ReadU16(pc));
      pc += 2;
      DISPATCH();
    L_PushNegU16:
      ROOM(1);
      setInt(++top, -int32_t(Scr_ReadU16(pc)));
      pc += 2;
      DISPATCH();
    L_PushI32:
      ROOM(1);
      setInt(++top, Scr_ReadI32(pc));
      pc += 4;
      DISPATCH();
    L_PushF32:
      ROOM(1);
      setFloat(++top, Scr_ReadF32(pc));
      pc += 4;
      DISPATCH();
    L_PushAnimTreeIndex:
      ROOM(1);
      setInt(++top, pc[0]);
      pc += 1;
      DISPATCH();
    L_PushUndefined:
      ROOM(1);
      setUndefined(++top);
      DISPATCH();
    L_PushString:
    L_PushLocalizedString:
      ROOM(1);
      ++top;
      top->u.raw = 0;
      top->u.stringValue = Scr_ReadU32(pc);
      top->type = *opPc == OP_PushString ? VAR_STRING : VAR_ISTRING;
      // The operand names a string without owning it. The stack slot needs a reference of its own,
      // since popping the slot releases one.
      ScrString_AddRef(top->u.stringValue);
      pc += 4;
      DISPATCH();
    L_PushVectorConstant:
      ROOM(1);
      ++top;
      if ((reinterpret_cast<uintptr_t>(pc) & 3) == 0) {
        // The opcode byte before the floats marks the value a constant.
        top->u.raw = 0;
        top->u.vectorValue = reinterpret_cast<const float*>(pc);
        top->type = VAR_VECTOR;
      } else {
        // A constant that is not float-aligned is read through a copy.
        const float v[3] = {Scr_ReadF32(pc), Scr_ReadF32(pc + 4), Scr_ReadF32(pc + 8)};
        setVector(top, v);
      }
      pc += 12;
      DISPATCH();
    L_PushAnimation:
      ROOM(1);
      ++top;
      top->u.raw = 0;
      top->u.idValue = Scr_ReadU32(pc);
      top->type = VAR_ANIMATION;
      pc += 8;
      DISPATCH();
    L_PushFunction:
    L_PushFarFunction:
      ROOM(1);
      ++top;
      top->u.raw = 0;
      top->u.codePosValue = reinterpret_cast<const char*>(Scr_ReadTarget(pc));
      top->type = VAR_FUNCTION;
      pc += 3;
      DISPATCH();
    L_PushBuiltinFunctionValue:
    L_PushBuiltinMethodValue:
      ROOM(1);
      ++top;
      top->u.raw = 0;
      top->u.idValue = Scr_ReadU16(pc);
      top->type = *opPc == OP_PushBuiltinFunctionValue ? VAR_BUILTIN_FUNCTION : VAR_BUILTIN_METHOD;
      pc += 2;
      DISPATCH();
    L_PushNewArray:
      ROOM(1);
      setPointer(++top, Scr_AllocArray());
      DISPATCH();
    L_PushSelf:
      ROOM(1);
      Scr_AddRefToObject(fp->self);
      setPointer(++top, fp->self);
      DISPATCH();
    L_PushLevel:
      ROOM(1);
      Scr_AddRefToObject(pub.levelId);
      setPointer(++top, pub.levelId);
      DISPATCH();
    L_PushGlobalStruct:
      ROOM(1);
      Scr_AddRefToObject(pub.globalId);
      setPointer(++top, pub.globalId);
      DISPATCH();
    L_PushCurrentThread: {
      ROOM(1);
      SYNC();
      const uint32_t locals = ensureLocalsObject(fp);
      Scr_AddRefToObject(locals);
      setPointer(++top, locals);
      DISPATCH();
    }
    L_MarkArguments:
      ROOM(1);
      ++top;
      top->u.raw = 0;
      top->type = VAR_PRECODEPOS;
      DISPATCH();
    L_PopTop:
      NEED(1);
      POP();
      DISPATCH();

      // ---- locals ----
    L_DeclareLocal: {
      ScrChildEntry* e;
      DECLARE_LOCAL(pc[0], e);
      (void)e;
      pc += 1;
      DISPATCH();
    }
    L_DeclareLocalStore: {
      NEED(1);
      ScrChildEntry* e;
      DECLARE_LOCAL(pc[0], e);
      // The value moves from the stack into the new local, which takes over its reference. That is
      // why top drops without a release.
      e->value = top->u;
      e->type = uint8_t(top->type);
      --top;
      pc += 1;
      DISPATCH();
    }
    L_DeclareParameter: {
      ScrChildEntry* e;
      DECLARE_LOCAL(pc[0], e);
      // Arguments are taken from the top, one for each parameter. Called with one argument, a
      // function of two parameters gives it to the first declared; for the second, top has reached
      // the base and the parameter stays undefined.
      if (top > bp && top->type != VAR_PRECODEPOS) {
        e->value = top->u;
        e->type = uint8_t(top->type);
        --top;
      }
      pc += 1;
      DISPATCH();
    }
    L_StoreParameter0:
      argCount = 0;
      goto store_parameter;
    L_StoreParameter:
      argCount = pc[0];
      pc += 1;
    store_parameter:
      // Works on a local that is already declared. Without an argument left the local keeps its
      // present value, whereas StoreOrUndefineLocal resets it to undefined in that case.
      if (top > bp && top->type != VAR_PRECODEPOS) goto store_local;
      DISPATCH();
    L_StoreOrUndefineLocal:
      argCount = pc[0];
      pc += 1;
      if (top > bp) goto store_local;
      {
        ScrChildEntry& c = LOCAL(argCount);
        const ScrValue old = Scr_ChildValue(c);
        c.value.raw = 0;
        c.type = VAR_UNDEFINED;
        release(old);
      }
      DISPATCH();
    L_StoreLocal0:
      argCount = 0;
      goto store_local;
    L_StoreLocal:
      argCount = pc[0];
      pc += 1;
    store_local: {
      NEED(1);
      ScrChildEntry& c = LOCAL(argCount);
      // The old value is set aside and released last, after the local and top are consistent. A
      // release can free an object together with what it holds, and nothing should then find the
      // old value in this local.
      const ScrValue old = Scr_ChildValue(c);
      c.value = top->u;
      c.type = uint8_t(top->type);
      --top;
      release(old);
      DISPATCH();
    }
    L_UndefineLocal0:
      argCount = 0;
      goto undefine_local;
    L_UndefineLocal:
      argCount = pc[0];
      pc += 1;
    undefine_local: {
      ScrChildEntry& c = LOCAL(argCount);
      const ScrValue old = Scr_ChildValue(c);
      c.value.raw = 0;
      c.type = VAR_UNDEFINED;
      release(old);
      DISPATCH();
    }
    L_LoadLocal0:
      argCount = 0;
      goto load_local;
    L_LoadLocal1:
      argCount = 1;
      goto load_local;
    L_LoadLocal2:
      argCount = 2;
      goto load_local;
    L_LoadLocal3:
      argCount = 3;
      goto load_local;
    L_LoadLocal4:
      argCount = 4;
      goto load_local;
    L_LoadLocal5:
      argCount = 5;
      goto load_local;
    L_LoadLocal:
      argCount = pc[0];
      pc += 1;
    load_local: {
      // The commonest integer forms run here whole, in place of the four
      // instructions they are, when nothing of them can fail: a local
      // compared with a local or a small constant and the branch on it
      // (i < n), and such a sum stored into a local that holds nothing
      // counted (s = s + i, i = i + 1) or left on the stack.
      const ScrChildEntry& a = LOCAL(argCount);
      // The separate instructions would need two free slots for their operands. Testing for both
      // here sends a nearly full stack down the ordinary path, where ROOM reports the overflow at
      // the right instruction.
      if (a.type == VAR_INTEGER && top + 2 <= limit) {
        const uint8_t* q = pc;
        const ScrChildEntry* b = nullptr;
        int32_t y = 0;
        const uint32_t op1 = q[0];
        // An unsigned range test: opcodes below LoadLocal0 wrap to large numbers and fail it. It
        // needs the six short loads to be numbered consecutively.
        if (op1 - OP_LoadLocal0 <= uint32_t(OP_LoadLocal5 - OP_LoadLocal0)) {
          b = &LOCAL(op1 - OP_LoadLocal0);
          q += 1;
        } else if (op1 == OP_LoadLocal) {
          b = &LOCAL(q[1]);
          q += 2;
        } else if (op1 == OP_PushU8) {
          y = q[1];
          q += 2;
        } else {
          goto load_local_run;
        }
        if (b != nullptr) {
          if (b->type != VAR_INTEGER) goto load_local_run;
          y = b->value.intValue;
        }
        const int32_t x = a.value.intValue;
        const uint32_t op2 = q[0];
        // Only a compare or a sum goes on; both fall through, so (the program
        // being validated) an instruction follows it and its opcode is there
        // to read. After any other instruction the code may already end.
        if (op2 != OP_CompareLess && op2 != OP_CompareLessEqual && op2 != OP_CompareGreater &&
            op2 != OP_CompareGreaterEqual && op2 != OP_Add)
          goto load_local_run;
        const uint32_t op3 = q[1];
        if (op3 == OP_BranchIfFalse || op3 == OP_BranchIfTrue) {
          bool r;
          switch (op2) {
            case OP_CompareLess: r = x < y; break;
            case OP_CompareLessEqual: r = x <= y; break;
            case OP_CompareGreater: r = x > y; break;
            case OP_CompareGreaterEqual: r = x >= y; break;
            default: goto load_local_run;
          }
          // The first load was charged when it was dispatched, so three more instructions are paid
          // for here and two on the path that leaves the sum on the stack.
          SPEND_N(3);
          // q points at the compare, the branch opcode is at q[1] and its offset at q[2] and q[3];
          // the offset counts from q + 4. For LoadLocal1, LoadLocal0, CompareLess, BranchIfFalse,
          // q is 2 bytes in and execution goes on at byte 6 when the comparison holds.
          pc = q + 4;
          if (r == (op3 == OP_BranchIfTrue)) pc += Scr_ReadU16(q + 2);
          DISPATCH();
        }
        if (op2 == OP_Add) {
          // Unsigned arithmetic makes the sum wrap instead of overflowing: 2147483647 + 1 gives
          // -2147483648, the same as the ordinary addition.
          const uint32_t sum = uint32_t(x) + uint32_t(y);
          if (op3 == OP_StoreLocal0 || op3 == OP_StoreLocal) {
            ScrChildEntry& d = LOCAL(op3 == OP_StoreLocal0 ? 0 : q[2]);
            // If the target holds something counted, the sum is pushed below and the store is left
            // to its own instruction, which releases the old value. The operands were copied to x
            // and y, so the target may be one of them.
            if (!Scr_IsCountedType(d.type)) {
              SPEND_N(3);
              d.value.raw = sum;
              d.type = VAR_INTEGER;
              pc = q + (op3 == OP_StoreLocal0 ? 2 : 3);
              DISPATCH();
            }
          }
          SPEND_N(2);
          setInt(++top, int32_t(sum));
          pc = q + 1;
          DISPATCH();
        }
      }
    }
    load_local_run:
      for (;;) {
        ROOM(1);
        const ScrChildEntry& c = LOCAL(argCount);
        ++top;
        top->u = c.value;
        top->type = static_cast<ScrValueType>(c.type);
        addRef(*top);
        // Operands are loaded in runs (a + b, i < n): the next short load
        // goes on here.
        const uint32_t next = uint32_t(*pc) - OP_LoadLocal0;
        if (next > OP_LoadLocal5 - OP_LoadLocal0) break;
        CHAIN();
        argCount = next;
      }
      DISPATCH();
    L_DropLocals: {
      const uint32_t n = pc[0];
      pc += 1;
      SYNC();
      if (fp->localsInFrame) {
        // Removes the newest n locals, newest first. In the other branch the table holds entry
        // pointers, and their distance from the start of the block is the variable index the
        // removal needs.
        for (uint32_t i = 0; i < n; ++i) release(takeFrameLocal(**--lt));
      } else {
        const ScrChildEntry* entries = blockEntries[fp->localsId & (SCR_CHILD_BLOCK_COUNT - 1)];
        for (uint32_t i = 0; i < n; ++i) Scr_RemoveVariableValue(fp->localsId, uint32_t(*--lt - entries));
      }
      DISPATCH();
    }

      // ---- arguments and frame markers ----
    L_CheckArgumentCount:
      // Runs after the parameters have taken their arguments, so anything left above the base is
      // an argument too many. Turning the base into a code position ends its role as argument
      // marker for the rest of the function.
      if (top != bp) FAIL();
      bp->type = VAR_CODEPOS;
      DISPATCH();
    L_DropArguments:
      releaseTo(top, bp);
      DISPATCH();

      // ---- field selection ----
    L_SelectLocal0:
      argCount = 0;
      goto select_local;
    L_SelectLocal:
      argCount = pc[0];
      pc += 1;
    select_local:
      if (fp->localsInFrame) {
        scrInterp.fieldParent = SCR_FRAME_LOCALS_PARENT;
        scrInterp.fieldIndex = uint32_t(&LOCAL(argCount) - frameLocals) + 1u;
      } else {
        scrInterp.fieldParent = fp->localsId;
        scrInterp.fieldIndex = uint32_t(&LOCAL(argCount) - blockEntries[fp->localsId & (SCR_CHILD_BLOCK_COUNT - 1)]);
      }
      // Storing undefined in a local must not remove it: the table and the compiled indices count
      // on the local still being there.
      scrInterp.fieldRemovable = false;
      DISPATCH();
    L_DeclareLocalArraySlot: {
      ScrChildEntry* e;
      DECLARE_LOCAL(pc[0], e);
      (void)e;
      pc += 1;
      // The local just declared is the newest, so it has index 0 and the rest is an ordinary
      // element selection in it.
      argCount = 0;
      goto select_local_element;
    }
    L_SelectLocal0Element:
      argCount = 0;
      goto select_local_element;
    L_SelectLocalElement:
      argCount = pc[0];
      pc += 1;
    select_local_element: {
      NEED(1);
      SYNC();
      const uint32_t array = Scr_EvalArrayRefInEntry(LOCAL(argCount));
      if (array == 0) FAIL();
      const uint32_t e = selectElement(array, *top);
      if (e == 0) FAIL();
      scrInterp.fieldParent = array;
      scrInterp.fieldIndex = e;
      // Marks elements as removable, so that a[k] = undefined takes the key out of the array
      // instead of keeping an undefined element.
      scrInterp.fieldRemovable = true;
      POP();
      DISPATCH();
    }
    L_SelectElement: {
      NEED(1);
      NEED_FIELD();
      // The selected field may be a code field of an entity, whose value the engine supplies. The
      // frame is stored before such a call and top is read back after it.
      SAVE_FRAME();
      const uint32_t array = fieldArray();
      RELOAD();
      if (array == 0) FAIL();
      const uint32_t e = selectElement(array, *top);
      if (e == 0) FAIL();
      scrInterp.fieldParent = array;
      scrInterp.fieldIndex = e;
      scrInterp.fieldRemovable = true;
      POP();
      DISPATCH();
    }
    L_SelectPersistentArray:
      if (pub.persistentVariable == 0) {
        SYNC();
        selectTemporary();
        FAIL();
      }
      scrInterp.fieldParent = 0;
      scrInterp.fieldIndex = pub.persistentVariable;
      scrInterp.fieldRemovable = false;
      DISPATCH();
    L_SelectSelf:
      if (Scr_GetObjectType(fp->self) >= VAR_ARRAY) FAIL();
      scrInterp.curObject = fp->self;
      DISPATCH();
    L_SelectLevel:
      scrInterp.curObject = pub.levelId;
      DISPATCH();
    L_SelectGlobalStruct:
      scrInterp.curObject = pub.globalId;
      DISPATCH();
    L_SelectObjectFromTop: {
      NEED(1);
      if (!isObjectOfKindBelow(*top, VAR_ARRAY)) FAIL();
      SYNC();
      // The temporary variable keeps the object alive while it is current.
      Scr_SetVariableValue(0, pub.tempVariable, *top);
      scrInterp.curObject = top->u.pointerValue;
      // The reference moved from the stack into the temporary variable, so the slot is dropped
      // without a release.
      --top;
      DISPATCH();
    }
    L_SelectLocalObject: {
      const ScrChildEntry& c = LOCAL(pc[0]);
      pc += 1;
      if (c.type != VAR_POINTER || Scr_GetObjectType(c.value.pointerValue) >= VAR_ARRAY) FAIL();
      scrInterp.curObject = c.value.pointerValue;
      DISPATCH();
    }
    L_SelectSelfField:
      if (Scr_GetObjectType(fp->self) >= VAR_ARRAY) {
        SYNC();
        selectTemporary();
        FAIL();
      }
      scrInterp.curObject = fp->self;
      goto select_field;
    L_SelectLevelField:
      scrInterp.curObject = pub.levelId;
      goto select_field;
    L_SelectGlobalField:
      scrInterp.curObject = pub.globalId;
      goto select_field;
    L_SelectField:
      // An earlier instruction set curObject, and the object may have gone since. The temporary is
      // selected here so that the following store has somewhere to go.
      if (!Scr_IsLiveObject(scrInterp.curObject)) [[unlikely]] {
        SYNC();
        selectTemporary();
        FAIL();
      }
    select_field: {
      const uint32_t name = Scr_ReadU16(pc);
      pc += 2;
      SAVE_FRAME();
      const uint32_t v = getFieldAt(opPc, scrInterp.curObject, name);
      RELOAD();
      // Index 0 is a valid outcome for an entity alone, where it stands for a code field. For any
      // other object it means there is no variable to select.
      if (v == 0 && Scr_GetObjectType(scrInterp.curObject) != VAR_ENTITY) {
        selectTemporary();
        FAIL();
      }
      scrInterp.fieldParent = scrInterp.curObject;
      scrInterp.fieldIndex = v;
      scrInterp.fieldRemovable = true;
      DISPATCH();
    }

      // ---- field loads and stores ----
    L_LoadSelfField:
      ROOM(1);
      if (Scr_GetObjectType(fp->self) >= VAR_ARRAY) FAIL();
      scrInterp.curObject = fp->self;
      goto load_field;
    L_LoadField:
      ROOM(1);
      NEED_OBJECT();
    load_field: {
      const uint32_t name = Scr_ReadU16(pc);
      pc += 2;
      SAVE_FRAME();
      const uint32_t object = scrInterp.curObject;
      const uint32_t e = findFieldAt(opPc, object, name);
      // A variable of the object answers directly. Without one, Scr_EvalFieldValue decides, and
      // since it may reach the engine, top and pc are taken from the stored state afterwards.
      if (e != 0) {
        ++top;
        *top = Scr_ChildValue(childEntriesOf(object)[e]);
        addRef(*top);
        DISPATCH();
      }
      const ScrValue v = Scr_EvalFieldValue(object, name);
      RELOAD();
      *++top = v;
      pc = fp->pos;
      DISPATCH();
    }
    L_LoadLevelField:
    L_LoadGlobalField: {
      ROOM(1);
      // The level and global objects differ only in the id used, and a field they lack reads as
      // undefined without an error.
      const uint32_t object = *opPc == OP_LoadLevelField ? pub.levelId : pub.globalId;
      const uint32_t v = findFieldAt(opPc, object, Scr_ReadU16(pc));
      pc += 2;
      ++top;
      if (v != 0) {
        *top = Scr_ChildValue(childEntriesOf(object)[v]);
        addRef(*top);
      } else {
        setUndefined(top);
      }
      DISPATCH();
    }
    L_LoadPersistentArray:
      ROOM(1);
      *++top = pub.persistentVariable ? Scr_GetVariableValue(0, pub.persistentVariable) : Scr_UndefinedValue();
      DISPATCH();
    L_StoreLevelField:
    L_StoreGlobalField: {
      NEED(1);
      const uint32_t object = *opPc == OP_StoreLevelField ? pub.levelId : pub.globalId;
      const ScrVariableName name = Scr_ReadU16(pc);
      SYNC();
      uint32_t v = findFieldAt(opPc, object, name);
      // A missing field is created before the store and then remembered. An undefined value is
      // stored like any other here, so the variable stays; removal belongs to the selected-field
      // store.
      if (v == 0) {
        v = Scr_GetVariable(object, name);
        rememberFieldAt(opPc, object, v);
      }
      ScrChildEntry& e = childEntriesOf(object)[v];
      const ScrValue old = Scr_ChildValue(e);
      e.value = top->u;
      e.type = uint8_t(top->type);
      --top;
      release(old);
      pc += 2;
      DISPATCH();
    }
    L_StoreSelfField: {
      NEED(1);
      const uint32_t name = Scr_ReadU16(pc);
      pc += 2;
      SAVE_FRAME();
      if (Scr_GetObjectType(fp->self) >= VAR_ARRAY) FAIL();
      scrInterp.curObject = fp->self;
      scrInterp.fieldParent = fp->self;
      // Selects the field as SelectSelfField would, then shares the store below. On failure the
      // value is still on the stack and the repair pops it.
      scrInterp.fieldIndex = getFieldAt(opPc, fp->self, name);
      scrInterp.fieldRemovable = true;
      if (scrInterp.fieldIndex == 0 && Scr_GetObjectType(fp->self) != VAR_ENTITY) FAIL();
      goto store_selected;
    }
    L_StoreSelected:
      NEED(1);
      NEED_FIELD();
    store_selected: {
      SAVE_FRAME();
      const ScrValue v = *top;
      // The value leaves the stack before the store, which takes over its reference. If the store
      // then raises an error, the repair finds top already at opTop - 1 and does not release the
      // value a second time.
      --top;
      scrVmPub.top = top;
      if (scrInterp.fieldIndex != 0 && v.type == VAR_UNDEFINED && scrInterp.fieldRemovable) {
        Scr_RemoveVariableValue(scrInterp.fieldParent, scrInterp.fieldIndex);
        // The registers named the variable just removed. Selecting the temporary keeps a later
        // instruction from using an index that may by then belong to another variable.
        selectTemporary();
      } else {
        setFieldValue(v);
      }
      RELOAD();
      pc = fp->pos;
      DISPATCH();
    }
    L_DeleteField: {
      NEED_OBJECT();
      const uint32_t object = scrInterp.curObject;
      const uint32_t name = Scr_ReadU16(pc);
      pc += 2;
      SAVE_FRAME();
      // An entity may keep the field in the engine rather than in a variable; then the field is
      // set to undefined instead of removed. A field that exists nowhere is ignored.
      if (Scr_FindVariable(object, name) != 0) Scr_RemoveVariable(object, name);
      else if (Scr_GetObjectType(object) == VAR_ENTITY) Scr_SetEntityFieldValue(object, name, Scr_UndefinedValue());
      RELOAD();
      pc = fp->pos;
      DISPATCH();
    }
    L_IncrementSelected:
    L_DecrementSelected: {
      pc += 1;
      NEED_FIELD();
      SAVE_FRAME();
      ScrValue v = getFieldValue();
      if (v.type != VAR_INTEGER) {
        release(v);
        FAIL();
      }
      // Adding 0xFFFFFFFF is subtracting 1 modulo 2^32, so both directions wrap: 2147483647
      // incremented becomes -2147483648.
      v.u.intValue = int32_t(uint32_t(v.u.intValue) + (*opPc == OP_IncrementSelected ? 1u : 0xFFFFFFFFu));
      setFieldValue(v);
      RELOAD();
      pc = fp->pos;
      DISPATCH();
    }
    L_DeleteElement: {
      NEED(1);
      NEED_FIELD();
      SYNC();
      if (fieldIsFrameLocal()) Scr_RemoveArrayElement(fieldArray(), *top);
      else Scr_ClearArrayElement(scrInterp.fieldParent, scrInterp.fieldIndex, *top);
      POP();
      DISPATCH();
    }
    L_AppendElement: {
      NEED(2);
      ScrValue* below = top - 1;
      // The array stays on the stack below the value, so a run of these instructions fills one
      // array: with 2 elements the next value is stored under key 2.
      if (below->type != VAR_POINTER || Scr_GetObjectType(below->u.pointerValue) != VAR_ARRAY) FAIL();
      const uint32_t array = below->u.pointerValue;
      SYNC();
      // Find-or-create: an array with holes may already hold its size as a key.
      const uint32_t e = Scr_GetArrayVariable(array, int32_t(Scr_GetArraySize(array)));
      Scr_SetVariableValue(array, e, *top);
      --top;
      DISPATCH();
    }

      // ---- indexing ----
    L_LoadLocalElement: {
      NEED(1);
      const ScrChildEntry& c = LOCAL(pc[0]);
      pc += 1;
      // An array local indexed by a valid integer: the local keeps the
      // array alive through the lookup, which runs nothing that could
      // drop it, so the array takes no reference of its own.
      if (c.type == VAR_POINTER && top->type == VAR_INTEGER && Scr_IsValidArrayIndex(top->u.intValue) &&
          Scr_GetObjectType(c.value.pointerValue) == VAR_ARRAY) {
        const uint32_t array = c.value.pointerValue;
        const uint32_t e = Scr_FindArrayVariable(array, top->u.intValue);
        if (e != 0) {
          *top = Scr_ChildValue(childEntriesOf(array)[e]);
          addRef(*top);
        } else {
          setUndefined(top);
        }
        DISPATCH();
      }
      result = Scr_ChildValue(c);
      // load_element releases the container it is given. The local keeps its own reference, so the
      // copy needs another.
      addRef(result);
      goto load_element;
    }
    L_LoadElement:
      NEED(2);
      // The container lies above its key. The element replaces the key in the lower slot, so two
      // values become one.
      result = *top;
      --top;
    load_element:
      SYNC();
      if (!loadElement(top, result)) {
        // Put the container back so that the repair releases it.
        *++top = result;
        FAIL();
      }
      DISPATCH();
    L_SizeOf: {
      NEED(1);
      const ScrValue v = *top;
      if (v.type == VAR_POINTER) {
        const uint32_t id = v.u.pointerValue;
        // An object that is not an array has size 1. The value was copied to v first, so its
        // reference can be released after the slot has been overwritten.
        setInt(top, Scr_GetObjectType(id) == VAR_ARRAY ? int32_t(Scr_GetArraySize(id)) : 1);
      } else if (v.type == VAR_STRING) {
        setInt(top, int32_t(ScrString_GetLength(v.u.stringValue)));
      } else {
        FAIL();
      }
      SYNC();
      release(v);
      DISPATCH();
    }
    L_BuildVector: {
      NEED(3);
      float f[3];
      for (int i = 0; i < 3; ++i) {
        // The components were pushed last one first: for (1, 2, 3) the stack holds 3, 2, 1 from
        // the bottom up and top[0] is 1. The loop changes nothing on the stack, so a bad component
        // leaves three values for the repair to release.
        const ScrValue& c = top[-i];
        if (c.type == VAR_FLOAT) f[i] = c.u.floatValue;
        else if (c.type == VAR_INTEGER) f[i] = float(c.u.intValue);
        else FAIL();
      }
      top -= 2;
      setVector(top, f);
      DISPATCH();
    }

      // ---- operators ----
    L_Add:
      NEED(2);
      if (top[-1].type == VAR_INTEGER && top->type == VAR_INTEGER) {
        top[-1].u.intValue = int32_t(uint32_t(top[-1].u.intValue) + uint32_t(top->u.intValue));
        --top;
        // s = s + i: the sum goes to the local at once when the store
        // after it has nothing to release.
        if (*pc == OP_StoreLocal0 || *pc == OP_StoreLocal) {
          const uint32_t n = *pc == OP_StoreLocal0 ? 0 : pc[1];
          ScrChildEntry& c = LOCAL(n);
          // A local holding a counted value is left to the store instruction, which releases it.
          // In this shortcut the old value can simply be overwritten.
          if (!Scr_IsCountedType(c.type)) {
            CHAIN();
            pc += *opPc == OP_StoreLocal;
            c.value = top->u;
            c.type = VAR_INTEGER;
            --top;
          }
        }
        DISPATCH();
      }
      SYNC();
      if (!opArith(Arith::ADD, top - 1, top)) FAIL();
      --top;
      DISPATCH();
    L_Sub:
      NEED(2);
      if (top[-1].type == VAR_INTEGER && top->type == VAR_INTEGER) {
        top[-1].u.intValue = int32_t(uint32_t(top[-1].u.intValue) - uint32_t(top->u.intValue));
        --top;
        DISPATCH();
      }
      SYNC();
      if (!opArith(Arith::SUB, top - 1, top)) FAIL();
      --top;
      DISPATCH();
    L_Mul:
      NEED(2);
      SYNC();
      if (!opArith(Arith::MUL, top - 1, top)) FAIL();
      --top;
      DISPATCH();
    L_Div:
      NEED(2);
      SYNC();
      if (!opArith(Arith::DIV, top - 1, top)) FAIL();
      --top;
      DISPATCH();
    L_IntRemainder:
      NEED(2);
      // A non-zero divisor other than -1 cannot fail or fault.
      if (top[-1].type == VAR_INTEGER && top->type == VAR_INTEGER && uint32_t(top->u.intValue) + 1u > 1u) {
        setInt(top - 1, top[-1].u.intValue % top->u.intValue);
        --top;
        DISPATCH();
      }
      SYNC();
      if (!opInt(IntOp::REM, top - 1, top)) FAIL();
      --top;
      DISPATCH();
    L_IntAnd:
      NEED(2);
      SYNC();
      if (!opInt(IntOp::AND, top - 1, top)) FAIL();
      --top;
      DISPATCH();
    L_IntOr:
      NEED(2);
      SYNC();
      if (!opInt(IntOp::OR, top - 1, top)) FAIL();
      --top;
      DISPATCH();
    L_IntXor:
      NEED(2);
      SYNC();
      if (!opInt(IntOp::XOR, top - 1, top)) FAIL();
      --top;
      DISPATCH();
    L_IntShiftLeft:
      NEED(2);
      SYNC();
      if (!opInt(IntOp::SHL, top - 1, top)) FAIL();
      --top;
      DISPATCH();
    L_IntShiftRight:
      NEED(2);
      SYNC();
      if (!opInt(IntOp::SHR, top - 1, top)) FAIL();
      --top;
      DISPATCH();
    // Two integers, the common case of loop conditions, are compared here;
    // the other kinds go through the shared operator.
#define COMPARE(cmp, rel)                                                  \
  NEED(2);                                                                 \
  if (top[-1].type == VAR_INTEGER && top->type == VAR_INTEGER) {           \
    const bool r = top[-1].u.intValue rel top->u.intValue;                 \
    setInt(top - 1, r ? 1 : 0);                                            \
    --top;                                                                 \
    if (*pc == OP_BranchIfFalse || *pc == OP_BranchIfTrue) {               \
      CHAIN();                                                             \
      --top;                                                               \
      if (r == (*opPc == OP_BranchIfTrue)) pc += 2 + Scr_ReadU16(pc);      \
      else pc += 2;                                                        \
    }                                                                      \
    DISPATCH();                                                            \
  }                                                                        \
  if (!opCompare(cmp, top - 1, top)) FAIL();                               \
  --top;                                                                   \
  DISPATCH()
    // When a conditional branch follows an integer compare, the macro runs it in place: the 1 or 0
    // just written is popped and r picks the target. CHAIN keeps the bookkeeping as if the branch
    // had been dispatched.
    L_CompareLess:
      COMPARE(Cmp::LESS, <);
    L_CompareLessEqual:
      COMPARE(Cmp::LESS_EQUAL, <=);
    L_CompareGreater:
      COMPARE(Cmp::GREATER, >);
    L_CompareGreaterEqual:
      COMPARE(Cmp::GREATER_EQUAL, >=);
#undef COMPARE
    L_CompareEqual:
    L_CompareNotEqual: {
      NEED(2);
      bool comparable;
      const bool equal = Scr_ValuesEqual(top[-1], *top, &comparable);
      SYNC();
      // Both == and != yield undefined for kinds that cannot be compared. The lower operand is
      // replaced here and the upper left for the repair, the shape the other operators leave on
      // failure.
      if (!comparable) {
        release(top[-1]);
        setUndefined(top - 1);
        FAIL();
      }
      release(top[-1]);
      // For == the result is equal itself. For != the inner comparison is false, so unequal
      // operands give false == false, which is 1.
      setInt(top - 1, (equal == (*opPc == OP_CompareEqual)) ? 1 : 0);
      POP();
      DISPATCH();
    }
    L_LogicalNot:
    L_ToBoolean: {
      NEED(1);
      const int t = truth(*top);
      if (t < 0) FAIL();
      setInt(top, *opPc == OP_LogicalNot ? !t : t);
      DISPATCH();
    }
    L_IntComplement:
      NEED(1);
      if (top->type != VAR_INTEGER) FAIL();
      top->u.intValue = ~top->u.intValue;
      DISPATCH();

      // ---- branches ----
    L_BranchIfFalse:
    L_BranchIfTrue: {
      NEED(1);
      const int t = truth(*top);
      if (t < 0) FAIL();
      --top;
      // The offset counts from behind the 2-byte operand. With pc at byte 40 of the code and an
      // offset of 6, the branch goes to byte 48. Truth is defined for numbers alone, so the popped
      // value needs no release.
      if (t == (*opPc == OP_BranchIfTrue ? 1 : 0)) pc += 2 + Scr_ReadU16(pc);
      else pc += 2;
      DISPATCH();
    }
    L_ShortCircuitOr:
    L_ShortCircuitAnd: {
      NEED(1);
      const int t = truth(*top);
      if (t < 0) FAIL();
      // The operand becomes 0 or 1 and, when it decides the result, stays on the stack as the
      // value of the whole expression: 5 || x leaves 1 and jumps past x. Otherwise it is popped
      // and the right side leaves the result instead.
      setInt(top, t);
      if (t == (*opPc == OP_ShortCircuitOr ? 1 : 0)) {
        pc += 2 + Scr_ReadU16(pc);
      } else {
        --top;
        pc += 2;
      }
      DISPATCH();
    }
    L_BranchLong:
      pc += 4 + Scr_ReadI32(pc);
      DISPATCH();
    L_BranchBack:
      pc = pc + 2 - Scr_ReadU16(pc);
      // Every backward jump counts down; the clock is read when the count
      // runs out or a builtin ran since the last reading, so a runaway loop
      // stops on the first pass that ends past the limit, whatever ran
      // before it.
      if (--watchdogJumps == 0 &&
          (watchdogJumps = SCR_WATCHDOG_JUMPS, Sys_MillisecondsCoarse() - scrInterp.watchdogStart >= SCR_WATCHDOG_MS))
          [[unlikely]] {
        Scr_RestartWatchdog();
        // With long loops allowed the clock has just been restarted and the loop goes on.
        // Otherwise the whole thread part ends, including the functions that called this one, with
        // undefined as its result; the thread or engine code that started it continues.
        if (!scrInterp.allowLongLoops) {
          SYNC();
          SAVE_LOCALS();
          fp = endPartFrames(fp, top);
          setUndefined(&result);
          goto part_end;
        }
      }
      DISPATCH();
    L_SwitchCaseTable:
      pc += 2 + Scr_ReadU16(pc) * SCR_SWITCH_ENTRY_SIZE;
      DISPATCH();
    L_SwitchJump: {
      NEED(1);
      // The jump and its table are apart: the offset counts from behind the 4-byte operand and
      // leads to the count at the head of the table.
      const uint8_t* table = pc + 4 + Scr_ReadI32(pc);
      uint32_t key;
      if (top->type == VAR_STRING) {
        key = top->u.stringValue;
      } else if (top->type == VAR_INTEGER && Scr_IsValidArrayIndex(top->u.intValue)) {
        // Integer cases are compared in the form Scr_SwitchIntCase gives, so the keys in the table
        // must have been written in that same form.
        key = Scr_SwitchIntCase(top->u.intValue);
      } else {
        FAIL();
      }
      const uint32_t cases = Scr_ReadU16(table);
      const uint8_t* entry = table + 2;
      pc = nullptr;
      for (uint32_t i = 0; i < cases; ++i, entry += SCR_SWITCH_ENTRY_SIZE) {
        if (Scr_ReadU32(entry) == key) {
          pc = Scr_ReadTarget(entry + 4);
          break;
        }
      }
      // No case matched, and entry is one past the last. A last entry with key 0 is the default;
      // otherwise execution goes on behind the table, which for an empty one is right after its
      // count.
      if (pc == nullptr) {
        const uint8_t* last = entry - SCR_SWITCH_ENTRY_SIZE;
        pc = (cases && Scr_ReadU32(last) == 0) ? Scr_ReadTarget(last + 4) : entry;
      }
      SYNC();
      POP();
      DISPATCH();
    }

      // ---- builtins ----
    L_InvokeBuiltin0:
    L_InvokeBuiltin1:
    L_InvokeBuiltin2:
    L_InvokeBuiltin3:
    L_InvokeBuiltin4:
    L_InvokeBuiltin5:
      argCount = uint32_t(*opPc - OP_InvokeBuiltin0);
      target32 = Scr_ReadU16(pc);
      pc += 2;
      goto call_builtin;
    L_InvokeBuiltinN:
      argCount = pc[0];
      target32 = Scr_ReadU16(pc + 1);
      pc += 3;
      goto call_builtin;
    L_InvokeBuiltinValue:
      argCount = pc[0];
      pc += 1;
      NEED(1);
      if (top->type != VAR_BUILTIN_FUNCTION) FAIL();
      target32 = top->u.idValue;
      --top;
    call_builtin:
      // Checks that the arguments belong to this frame before the builtin is handed the topmost
      // argCount values.
      NEED(int32_t(argCount));
      ROOM(1);  // without arguments the result is one value more
      SAVE_FRAME();
      Scr_CallBuiltin(target32, argCount);
      // Time passes in engine code, so the next backward jump has to read the clock instead of
      // finishing its count.
      watchdogJumps = 1;
      if (scrInterp.resetCount != resets) [[unlikely]] goto abandoned;
      // The builtin may have delivered a notification that ended this frame. Its stored position
      // is then the return-nothing code, which an unreloaded pc would miss.
      pc = fp->pos;
      RELOAD();
      DISPATCH();
    L_InvokeBuiltinMethod0:
    L_InvokeBuiltinMethod1:
    L_InvokeBuiltinMethod2:
    L_InvokeBuiltinMethod3:
    L_InvokeBuiltinMethod4:
    L_InvokeBuiltinMethod5:
      argCount = uint32_t(*opPc - OP_InvokeBuiltinMethod0);
      target32 = Scr_ReadU16(pc);
      pc += 2;
      goto call_method;
    L_InvokeBuiltinMethodN:
      argCount = pc[0];
      target32 = Scr_ReadU16(pc + 1);
      pc += 3;
      goto call_method;
    L_InvokeBuiltinMethodValue:
      argCount = pc[0];
      pc += 1;
      NEED(1);
      if (top->type != VAR_BUILTIN_METHOD) FAIL();
      target32 = top->u.idValue;
      --top;
    call_method:
      // One value more than the arguments is needed for the object the method is called on. Its
      // slot also leaves room for the result, so no overflow check is made here.
      NEED(int32_t(argCount) + 1);
      SAVE_FRAME();
      Scr_CallBuiltinMethod(target32, argCount);
      watchdogJumps = 1;
      if (scrInterp.resetCount != resets) [[unlikely]] goto abandoned;
      pc = fp->pos;
      RELOAD();
      DISPATCH();

      // ---- function calls ----
    L_InvokeFarNoArgs:
    L_InvokeLocalNoArgs:
      ROOM(1);
      // The byte code has pushed no marker for a call without arguments, so it is pushed here and
      // the rest is the common call.
      ++top;
      top->u.raw = 0;
      top->type = VAR_PRECODEPOS;
    L_InvokeFar:
    L_InvokeLocal:
      callTarget = Scr_ReadTarget(pc);
      pc += 3;
      self = fp->self;
      goto call_function;
    L_InvokeMethod:
    L_InvokeMethodFar:
      callTarget = Scr_ReadTarget(pc);
      pc += 3;
      NEED(1);
      if (top->type != VAR_POINTER) FAIL();
      self = top->u.pointerValue;  // the reference moves to the callee
      --top;
      goto call_function_owned;
    L_InvokeValue:
      NEED(1);
      if (top->type != VAR_FUNCTION) FAIL();
      callTarget = reinterpret_cast<const uint8_t*>(top->u.codePosValue);
      // A function value is known only at run time, so validation could not vouch for its target
      // as it does for direct calls. It must lie in the loaded program and be the start of a
      // function.
      if (!Scr_IsInProgram(callTarget) || !Scr_IsFunctionStart(uint32_t(callTarget - Scr_GetProgramBase()))) FAIL();
      --top;
      self = fp->self;
      goto call_function;
    L_InvokeMethodValue:
      NEED(2);
      if (top->type != VAR_FUNCTION || top[-1].type != VAR_POINTER) FAIL();
      callTarget = reinterpret_cast<const uint8_t*>(top->u.codePosValue);
      if (!Scr_IsInProgram(callTarget) || !Scr_IsFunctionStart(uint32_t(callTarget - Scr_GetProgramBase()))) FAIL();
      self = top[-1].u.pointerValue;
      top -= 2;
      goto call_function_owned;
    call_function:
      // The callee runs on the caller's own self, which the caller holds
      // for longer than the call lasts: the callee borrows it.
      selfOwned = false;
      goto call_common;
    call_function_owned:
      selfOwned = true;
    call_common: {
      ScrValue* marker = top;
      while (marker > bp && marker->type != VAR_PRECODEPOS) --marker;
      if (marker == bp) {
        // The owned self has already been taken off the stack, so the repair would not see it. Its
        // reference must be dropped before the error is raised.
        if (selfOwned) Scr_RemoveRefToObject(self);
        goto stack_underflow;
      }
      if (*callDepth >= SCR_CALL_FRAME_LIMIT) {
        SYNC();
        if (selfOwned) Scr_RemoveRefToObject(self);
        FAIL();
      }
      SAVE_FRAME();
      ScrFrame* callee = fp + 1;
      callee->pos = callTarget;
      // The arguments are not copied. The marker slot becomes the callee's base and the values
      // above it are already its arguments; on return the same slot receives the result.
      callee->base = marker;
      callee->localsId = 0;  // made when something asks for it
      callee->self = self;
      // The callee's locals begin where the caller's end, so the locals table grows and shrinks
      // with the calls. This needs the caller's localCount, which SAVE_FRAME has just stored.
      callee->localsStart = fp->localsStart + fp->localCount;
      callee->localCount = 0;
      callee->kind = SCR_FRAME_CALL;
      callee->savedType = 0;
      callee->localsInFrame = true;
      callee->ownsSelf = selfOwned;
      ++*callDepth;
      fp = callee;
      pc = callTarget;
      LOAD_FRAME();
      DISPATCH();
    }

    L_ReturnNothing:
      setUndefined(&result);
      goto do_return;
    L_ReturnValue:
      NEED(1);
      result = *top;
      --top;
    do_return:
      SYNC();
      // The result was moved out first, so clearing what the function left on the stack cannot
      // release it.
      releaseTo(top, bp);
      // With no locals object and a borrowed self there are no endons, no variables and no
      // reference to give back. The other branch stores localCount first, because endFrameLocals
      // works from it.
      if (fp->localsInFrame && fp->localsId == 0 && !fp->ownsSelf) [[likely]] {
        // A call that kept everything to itself: its locals go, nothing else.
        ScrChildEntry** const first = localsTable + fp->localsStart;
        while (lt > first) {
          ScrChildEntry& e = **--lt;
          const uint8_t type = e.type;
          e.type = VAR_FREE;
          if (Scr_IsCountedType(type)) [[unlikely]] {
            ScrValue v;
            v.u = e.value;
            v.type = static_cast<ScrValueType>(type);
            Scr_RemoveRefToValue(v.type, v.u);
          }
          e.value.raw = 0;
        }
        fp->localCount = 0;
      } else {
        SAVE_LOCALS();
        endFrameLocals(fp);
      }
      if (fp->kind == SCR_FRAME_CALL) {
        *bp = result;
        top = bp;
        --fp;
        --*callDepth;
        // Normally this is the instruction after the call. If the caller was ended meanwhile,
        // Scr_EndNativeFrames has replaced it with the return-nothing position and the caller
        // returns at once.
        pc = fp->pos;
        LOAD_FRAME();
        DISPATCH();
      }
      goto part_end;

      // ---- thread calls ----
    L_SpawnThread:
    L_SpawnThreadFar:
    L_SpawnChildThread:
    L_SpawnChildThreadFar:
      callTarget = Scr_ReadTarget(pc);
      argCount = pc[3];
      pc += 4;
      childThread = *opPc == OP_SpawnChildThread || *opPc == OP_SpawnChildThreadFar;
      self = fp->self;
      goto spawn_thread;
    L_SpawnMethodThread:
    L_SpawnMethodThreadFar:
    L_SpawnMethodChildThread:
    L_SpawnMethodChildThreadFar:
      callTarget = Scr_ReadTarget(pc);
      argCount = pc[3];
      pc += 4;
      childThread = *opPc == OP_SpawnMethodChildThread || *opPc == OP_SpawnMethodChildThreadFar;
      NEED(int32_t(argCount) + 1);
      if (top->type != VAR_POINTER) FAIL();
      self = top->u.pointerValue;
      --top;
      goto spawn_thread_owned;
    L_SpawnThreadValue:
    L_SpawnChildThreadValue:
      argCount = pc[0];
      pc += 1;
      childThread = *opPc == OP_SpawnChildThreadValue;
      NEED(int32_t(argCount) + 1);
      if (top->type != VAR_FUNCTION) FAIL();
      callTarget = reinterpret_cast<const uint8_t*>(top->u.codePosValue);
      if (!Scr_IsInProgram(callTarget) || !Scr_IsFunctionStart(uint32_t(callTarget - Scr_GetProgramBase()))) FAIL();
      --top;
      self = fp->self;
      goto spawn_thread;
    L_SpawnMethodThreadValue:
    L_SpawnMethodChildThreadValue:
      argCount = pc[0];
      pc += 1;
      childThread = *opPc == OP_SpawnMethodChildThreadValue;
      NEED(int32_t(argCount) + 2);
      if (top->type != VAR_FUNCTION || top[-1].type != VAR_POINTER) FAIL();
      callTarget = reinterpret_cast<const uint8_t*>(top->u.codePosValue);
      if (!Scr_IsInProgram(callTarget) || !Scr_IsFunctionStart(uint32_t(callTarget - Scr_GetProgramBase()))) FAIL();
      self = top[-1].u.pointerValue;
      top -= 2;
      goto spawn_thread_owned;
    spawn_thread:
      NEED(int32_t(argCount));
      // Calls without an object use the caller's self, which needs a reference for the new thread.
      // The method forms enter below with the reference they took from the stack, so both arrive
      // holding exactly one.
      Scr_AddRefToObject(self);
    spawn_thread_owned: {
      ROOM(1);  // the thread's result goes above its arguments' base
      if (*callDepth >= SCR_CALL_FRAME_LIMIT) {
        SYNC();
        Scr_RemoveRefToObject(self);
        FAIL();
      }
      SAVE_FRAME();
      const uint32_t thread = Scr_AllocThread(self);
      // A child thread inherits the endons of this frame and its callers.
      if (childThread) {
        for (ScrFrame* f = fp;; --f) {
          // Endons need a locals object, so a frame without one has none to pass on. The walk ends
          // after the first THREAD or RUN frame: what started that thread is not part of its
          // callers.
          if (f->localsId) Scr_InheritEndons(thread, f->localsId);
          if (f->kind != SCR_FRAME_CALL) break;
        }
      }
      // The slot under the arguments may hold a live value of the caller. Its type alone is
      // replaced while its payload stays put. With A, x, y on the stack and two arguments, A is
      // borrowed, and after the thread yields the stack is A, result.
      ScrValue* marker = top - argCount;
      ScrFrame* started = fp + 1;
      started->pos = callTarget;
      started->base = marker;
      started->localsId = thread;
      started->self = self;
      started->localsStart = fp->localsStart + fp->localCount;
      started->localCount = 0;
      started->kind = SCR_FRAME_THREAD;
      started->savedType = uint8_t(marker->type);
      started->localsInFrame = true;
      started->ownsSelf = false;
      marker->type = VAR_PRECODEPOS;
      ++*callDepth;
      fp = started;
      pc = callTarget;
      LOAD_FRAME();
      DISPATCH();
    }

      // ---- waits and notifications ----
    L_WaitSeconds: {
      NEED(1);
      int64_t ticks = -1;
      if (top->type == VAR_FLOAT) {
        // Range-checked as a float: a huge or NaN time never reaches the
        // conversion to an integer.
        const double t = double(top->u.floatValue);
        if (t >= 0.0) {
          // Rounds to the nearest tick, but a positive time lasts at least one: 0.12 is 2.4 ticks
          // and waits 2, 0.01 is 0.2 and waits 1. A negative time, a NaN or one past the range
          // leaves ticks at -1 and is an error.
          const double rounded = std::floor(t * SCR_TICKS_PER_SECOND + 0.5);
          if (rounded < double(SCR_TIME_MASK)) ticks = int64_t(rounded);
          if (ticks == 0 && t != 0.0) ticks = 1;
        }
      } else if (top->type == VAR_INTEGER) {
        // Multiplied in 64 bits so that a large integer reaches the range check instead of
        // wrapping into it.
        ticks = int64_t(top->u.intValue) * SCR_TICKS_PER_SECOND;
      }
      if (ticks < 0 || ticks >= int64_t(SCR_TIME_MASK)) {
        SYNC();
        Scr_Error();  // unwinds; when errors are suppressed the wait lasts one tick
        ticks = 1;
      }
      SYNC();
      POP();
      // A wait of 0 does not restart the watchdog, so a loop that only ever waits 0 within one
      // time step is still ended.
      if (ticks > 0) Scr_RestartWatchdog();
      waitKind = WAIT_TIME;
      // Script time wraps at 24 bits: at time 0xFFFFFE a wait of 3 ticks wakes at 1.
      waitTime = (pub.time + uint32_t(ticks)) & SCR_TIME_MASK;
      goto yield_part;
    }
    L_WaitOneTick:
      Scr_RestartWatchdog();
      waitKind = WAIT_TIME;
      waitTime = (pub.time + 1) & SCR_TIME_MASK;
      goto yield_part;
    L_WaitForStepEnd:
      waitKind = WAIT_STEP_END;
      // Wakes in the current time step. Queueing at the back of the list makes it run after the
      // threads already waiting for this time.
      waitTime = pub.time;
      goto yield_part;
    L_WaitForNotifySkip2:
      pc += 2;
    L_WaitForNotify:
      NEED(2);
      if (!isObjectOfKindBelow(*top, VAR_ARRAY) || top[-1].type != VAR_STRING) FAIL();
      // The stack's reference to the object is dropped once the wait is
      // registered; the name's reference moves into the waiting thread.
      waitObject = top->u.pointerValue;
      waitName = top[-1].u.stringValue;
      top -= 2;
      waitKind = WAIT_NOTIFY;
    yield_part: {
      SAVE_FRAME();
      ScrFrame* part = currentPartFrame(fp);
      // A waiting thread's frames are saved with their locals as variables.
      for (ScrFrame* f = part; f <= fp; ++f) moveLocalsToVariables(f);
      // Counts the values above the base slot of the part, including the marker slots of the calls
      // in it. The base slot belongs to the code below and is not saved.
      const uint32_t count = uint32_t(top - part->base);
      ScrSavedStack* saved = Scr_AllocSavedStack(count);
      saved->pos = pc;
      saved->thread = uint16_t(fp->localsId);
      saved->time = uint8_t(pub.time);
      // The values move with their references, so the stack slots are later dropped without a
      // release.
      for (uint32_t i = 0; i < count; ++i) Scr_SetSavedValue(saved, i, part->base[1 + i]);
      // Each call frame's base slot becomes a code position holding where
      // the frame below it resumes.
      for (ScrFrame* f = part + 1; f <= fp; ++f) {
        ScrValue marker;
        marker.u.raw = 0;
        marker.u.codePosValue = reinterpret_cast<const char*>((f - 1)->pos);
        marker.type = VAR_CODEPOS;
        // Records begin one slot above the base: a call whose marker lies 3 slots above the part's
        // base is record 2. Resuming finds the frames again through these code positions.
        Scr_SetSavedValue(saved, uint32_t(f->base - part->base) - 1, marker);
      }
      const uint32_t thread = part->localsId;
      *callDepth -= uint32_t(fp - part);
      fp = part;
      // The frames are popped without ending their locals. The locals objects live on with the
      // waiting thread, and their references return to frames when it resumes.
      top = part->base;
      SYNC();
      if (waitKind == WAIT_NOTIFY) {
        Scr_QueueNotifyWait(thread, saved, waitObject, waitName);
        Scr_RemoveRefToObject(waitObject);
      } else {
        Scr_QueueTimeWait(thread, saved, waitTime, waitKind == WAIT_STEP_END);
      }
      // The caller of the thread sees undefined for a thread that has yielded, since its return
      // value does not exist yet.
      setUndefined(&result);
      goto part_end;
    }
    L_RegisterEndon: {
      NEED(2);
      if (!isObjectOfKindBelow(*top, VAR_ARRAY) || top[-1].type != VAR_STRING) FAIL();
      SYNC();
      // The endon is tied to the locals object of the function that registers it, which is made
      // now if the frame has none. Both operands are released afterwards, so unlike a waittill
      // this hands over no reference.
      Scr_AddEndon(top->u.pointerValue, ensureLocalsObject(fp), top[-1].u.stringValue);
      POP();
      POP();
      DISPATCH();
    }
    L_SendNotify: {
      NEED(2);
      if (!isObjectOfKindBelow(*top, VAR_ARRAY) || top[-1].type != VAR_STRING) FAIL();
      ScrValue* marker = top - 2;
      while (marker > bp && marker->type != VAR_PRECODEPOS) --marker;
      if (marker == bp) goto stack_underflow;
      SAVE_FRAME();
      // The arguments stay on the stack during delivery, and threads it wakes run above them; they
      // are released once it returns. The count leaves out the name and the object: with marker,
      // a, b, name, object it is 2.
      Scr_DeliverNotify(top->u.pointerValue, top[-1].u.stringValue, marker + 1, uint32_t(top - 2 - marker));
      RELOAD();
      releaseTo(top, marker);
      --top;
      SYNC();
      pc = fp->pos;
      DISPATCH();
    }

    part_end: {
      // The thread part of fp has yielded or ended; the stack is at its
      // base. Its result goes right above the borrowed base slot.
      ScrValue* base = fp->base;
      // Gives the slot back to the code below with the type it had. Until this is done, that slot
      // must not be released or read as a value.
      base->type = static_cast<ScrValueType>(fp->savedType);
      top = base + 1;
      *top = result;
      const ScrFrameKind kind = fp->kind;
      --*callDepth;
      // A RUN frame was entered from C++ code, so its end leaves the loop with the result on the
      // stack. A THREAD frame continues with the frame below, which sees the result as the value
      // of its thread call.
      if (kind == SCR_FRAME_RUN) {
        SYNC();
        return;
      }
      --fp;
      pc = fp->pos;
      LOAD_FRAME();
      DISPATCH();
    }

    script_error:
      SYNC();
      // Usually unwinds to the catch below, but returns when errors are suppressed. Both ways go
      // through the same repair, so the scripts run on alike.
      Scr_Error();
      {
        const Repaired r = repair(opPc, opTop, scrVmPub.top, fp);
        pc = r.pc;
        top = r.top;
        SYNC();
      }
      DISPATCH();

    abandoned:
      // The builtin freed the scripts under this run (a level restart):
      // nothing of the run is left to go back to.
      Scr_ResetValueStack();
      return;

    stack_underflow:
      SYNC();
      stackFault("underflow", opPc);
    stack_overflow:
      SYNC();
      stackFault("overflow", opPc);
    } catch (const ScrErrorUnwind&) {
      recovery.restore();
      // The error may have come from code that also reset the interpreter. There is then no frame
      // left to repair.
      if (scrInterp.resetCount != resets) return;
      // The registers hold what they held when the error was raised.
      const Repaired r = repair(opPc, opTop, scrVmPub.top, fp);
      pc = r.pc;
      top = r.top;
      SYNC();
    }
  }
#undef LOAD_FRAME
#undef SAVE_LOCALS
#undef DECLARE_LOCAL
#undef SAVE_FRAME
#undef SYNC
#undef RELOAD
#undef DISPATCH
#undef SPEND
#undef CHAIN
#undef NEED
#undef ROOM
#undef FAIL
#undef NEED_OBJECT
#undef NEED_FIELD
#undef LOCAL
#undef POP
}

// Restores the frame count and error level a run started with when the
// engine's own error unwinds through it.
// The values above the run's base are dropped without being released: the
// game that the error ends frees the tables as a whole.
struct RunGuard {
  uint32_t depth;
  int32_t nesting;
  ScrValue* top;
  ~RunGuard() {
    // Acts only while an exception is passing through. On an ordinary return the interpreter has
    // brought these back itself, and restoring top would throw away the result.
    if (std::uncaught_exceptions() > 0) {
      scrVmPub.callDepth = depth;
      scrVmPub.errorNesting = nesting;
      scrVmPub.top = top;
      scrVmPub.argCount = 0;
      scrVmPub.pushedCount = 0;
    }
  }
};

// The first free entry of the locals table, right after the topmost frame's. Call it before
// callDepth is raised for the new frame, or it would read that unfinished frame.
uint32_t nextLocalsStart() {
  if (scrVmPub.callDepth == 0) return 0;
  const ScrFrame& f = scrInterp.frames[scrVmPub.callDepth - 1];
  return f.localsStart + f.localCount;
}

void pushNativeFrame() {
  ScrFrame& f = scrInterp.frames[scrVmPub.callDepth];
  f = ScrFrame{};
  f.base = scrVmPub.top;
  // The frame has no locals of its own, so the run above it starts at this same entry. Being no
  // call frame, it also stops the walks that follow calls downwards.
  f.localsStart = nextLocalsStart();
  f.kind = SCR_FRAME_NATIVE;
  ++scrVmPub.callDepth;
}

}  // namespace

uint32_t Scr_RunFunction(uint32_t thread, const uint8_t* pos, uint32_t argCount) {
  if (scrVmPub.argCount != 0) Scr_ClearOutParams();
  if (argCount > Scr_GetStackDepth() || scrVmPub.top > &scrVmPub.stack[SCR_VM_STACK_SIZE - 1])
    Sys_Error("\x1fScr_RunFunction: %u arguments but %u values on the script stack", argCount, Scr_GetStackDepth());
  // The arguments were counted as values pushed by engine code and now belong to the run. The
  // count stops at 0 when fewer were pushed than are passed.
  scrVmPub.pushedCount = scrVmPub.pushedCount >= argCount ? scrVmPub.pushedCount - argCount : 0;
  // A nested run adds a native entry and its own frame. Starting from depth 29 they take slots 29
  // and 30 and leave 31 active, which still fits the frame array.
  if (scrVmPub.callDepth >= SCR_RUN_FRAME_LIMIT) {
    // Too deep: the thread ends at once and its result is undefined; the
    // report of "script stack overflow (too many embedded function calls)"
    // shows nothing.
    Scr_TerminateThread(thread);
    Scr_RemoveRefToObject(thread);
    // The stack ends as after a completed run: the arguments are gone and one result is there, so
    // callers need no separate path.
    for (uint32_t i = 0; i < argCount; ++i) Scr_PopValue();
    Scr_AddUndefined();
    return thread;
  }
  RunGuard guard{scrVmPub.callDepth, scrVmPub.errorNesting, scrVmPub.top - argCount};
  const uint32_t resets = scrInterp.resetCount;
  const bool nested = scrVmPub.callDepth > 0;
  if (nested) pushNativeFrame();
  // The slot under the arguments is borrowed as for a script thread call; with no arguments it is
  // the current top slot.
  ScrValue* base = scrVmPub.top - argCount;
  ScrFrame& f = scrInterp.frames[scrVmPub.callDepth];
  f.pos = pos;
  f.base = base;
  f.localsId = thread;
  f.self = Scr_GetObjectExtra(thread);
  f.localsStart = nextLocalsStart();
  f.localCount = 0;
  f.kind = SCR_FRAME_RUN;
  f.savedType = uint8_t(base->type);
  f.localsInFrame = true;
  f.ownsSelf = false;
  base->type = VAR_PRECODEPOS;
  ++scrVmPub.callDepth;
  interpreterLoop();
  // After a reset the depth and the stack belong to the new state, so neither the native entry nor
  // the result may be accounted for.
  if (scrInterp.resetCount != resets) return thread;
  if (nested) --scrVmPub.callDepth;
  ++scrVmPub.pushedCount;
  // The temporary variable may hold the object last selected. Clearing it keeps a finished run
  // from holding that object alive.
  Scr_ClearVariableValue(0, Scr_GetVarPub().tempVariable);
  return thread;
}

void Scr_ResumeThread(uint32_t thread, ScrSavedStack* stack) {
  // The caller links from the innermost locals object to the thread.
  uint32_t chain[SCR_MAX_FRAMES];
  uint32_t links = 0;
  for (uint32_t l = stack->thread; l != thread; l = Scr_GetCallerThread(l)) {
    if (l == 0 || links + 1 >= SCR_MAX_FRAMES || Scr_GetObjectType(l) != VAR_CHILD_THREAD)
      Sys_Error("\x1fScr_ResumeThread: saved stack of thread %u has a broken caller chain", thread);
    // Collected from the innermost call outwards and used from the end: for thread T calling f
    // calling g, chain is g, f, and the frames are rebuilt as T, f, g.
    chain[links++] = l;
  }
  const uint32_t count = stack->count;
  const bool nested = scrVmPub.callDepth > 0;
  // Two frames beyond the links: one for the thread's own function and one for the native entry a
  // nested run needs.
  if (scrVmPub.callDepth + links + 2 > SCR_MAX_FRAMES)
    Com_Error(ERR_DROP, "\x1fscript stack overflow: no frames left to resume thread %u", thread);
  if (scrVmPub.top + count > stackLimit()) Com_Error(ERR_DROP, "\x1fscript stack overflow resuming thread %u", thread);
  RunGuard guard{scrVmPub.callDepth, scrVmPub.errorNesting, scrVmPub.top};
  const uint32_t resets = scrInterp.resetCount;
  if (nested) pushNativeFrame();

  auto rebuildLocals = [](ScrFrame& f) {
    f.localCount = 0;
    // Starts at the last child and goes backwards, which yields the oldest local first, the order
    // the table needs. Names outside the local range are fields a script made on the thread object
    // and are skipped.
    for (uint32_t e = Scr_FindLastChild(f.localsId); e != 0; e = Scr_FindPrevSibling(f.localsId, e)) {
      const ScrVariableName name = Scr_GetVariableName(f.localsId, e);
      if (name < SCR_LOCAL_NAME_BASE || name >= SCR_LOCAL_NAME_BASE + SCR_MAX_LOCALS) continue;
      if (f.localCount == SCR_MAX_LOCALS) break;
      scrInterp.localsTable[f.localsStart + f.localCount++] = &Scr_GetChildEntries(f.localsId)[e];
    }
  };

  ScrValue* base = scrVmPub.top;
  ScrFrame* f = &scrInterp.frames[scrVmPub.callDepth];
  f->base = base;
  f->localsId = thread;
  f->self = Scr_GetObjectExtra(thread);
  f->localsStart = nextLocalsStart();
  // The thread is now run from engine code, whatever started it at first. As a RUN frame it makes
  // the loop return here when it yields or ends.
  f->kind = SCR_FRAME_RUN;
  f->savedType = uint8_t(base->type);
  f->localsInFrame = false;
  f->ownsSelf = false;
  base->type = VAR_CODEPOS;
  ++scrVmPub.callDepth;
  rebuildLocals(*f);
  // Marks the thread as running again; its kind was changed when it was queued to wait.
  Scr_SetObjectKindWord(thread, VAR_THREAD);

  uint32_t link = links;
  for (uint32_t i = 0; i < count; ++i) {
    ScrValue* slot = base + 1 + i;
    *slot = Scr_GetSavedValue(stack, i);
    if (slot->type != VAR_CODEPOS) continue;
    if (link == 0) Sys_Error("\x1fScr_ResumeThread: saved stack of thread %u has more frames than locals", thread);
    // A code position both announces a call frame and says where the frame below resumes. So f
    // gets its position first, and then the callee is built with this slot as its base.
    f->pos = reinterpret_cast<const uint8_t*>(slot->u.codePosValue);
    ScrFrame* callee = f + 1;
    callee->base = slot;
    callee->localsId = chain[--link];
    callee->self = Scr_GetObjectExtra(callee->localsId);
    // Depends on rebuildLocals having run for the frame below, since its localCount is what places
    // the callee's locals.
    callee->localsStart = f->localsStart + f->localCount;
    callee->kind = SCR_FRAME_CALL;
    callee->savedType = 0;
    callee->localsInFrame = false;
    callee->ownsSelf = false;
    rebuildLocals(*callee);
    ++scrVmPub.callDepth;
    f = callee;
  }
  // Each chain link must have been matched by one code position. A link left over would mean a
  // locals object without a frame to end it.
  if (link != 0) Sys_Error("\x1fScr_ResumeThread: saved stack of thread %u has fewer frames than locals", thread);
  f->pos = stack->pos;
  scrVmPub.top = base + count;
  // A thread that waited without leaving its time step keeps the running clock, so repeated zero
  // waits still count towards the watchdog limit.
  if (stack->time != uint8_t(Scr_GetVarPub().time)) Scr_RestartWatchdog();
  // The values and their references are on the script stack by now, so the block alone is freed,
  // before the loop can save the thread again.
  Scr_FreeSavedStack(stack);
  interpreterLoop();
  if (scrInterp.resetCount != resets) return;
  if (nested) --scrVmPub.callDepth;
}
