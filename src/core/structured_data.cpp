// Structured data: the cursor, typed reads and tracked writes, and carrying
// buffers over between versions.
//
// The cursor's invariant: when it stands at a value, the value's bytes lie
// within the definition's size (each step checks the place it lands on), so
// reads and writes in a buffer of at least that size stay inside it.
#include "core/structured_data.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/com_assets.h"
#include "core/error.h"
#include "core/memory/scratch_stack.h"

namespace {

// ======== the definition's parts, checked ========

const StructuredDataStruct* structAt(const StructuredDataDef* def, uint32_t index) {
  // Null stands for a missing definition, a missing table or an index past its count. The same
  // holds for the three lookups below, so an index read from a definition is never used unchecked.
  return def && def->structs && index < def->structCount ? &def->structs[index] : nullptr;
}
const StructuredDataIndexedArray* indexedArrayAt(const StructuredDataDef* def, uint32_t index) {
  return def && def->indexedArrays && index < def->indexedArrayCount ? &def->indexedArrays[index] : nullptr;
}
const StructuredDataEnumedArray* enumArrayAt(const StructuredDataDef* def, uint32_t index) {
  return def && def->enumedArrays && index < def->enumedArrayCount ? &def->enumedArrays[index] : nullptr;
}
const StructuredDataEnum* enumAt(const StructuredDataDef* def, uint32_t index) {
  return def && def->enums && index < def->enumCount ? &def->enums[index] : nullptr;
}
// Null, missing or negative all count as 0, so loops and searches over the entries need no test of
// their own and never touch a null pointer. propertyCount does the same for structs.
int32_t entryCount(const StructuredDataEnum* e) { return e && e->entries && e->entryCount > 0 ? e->entryCount : 0; }
int32_t propertyCount(const StructuredDataStruct* s) {
  return s && s->properties && s->propertyCount > 0 ? s->propertyCount : 0;
}

// Containers are passed through by a further lookup step; the other kinds end a path and can be
// read or written.
bool isContainer(uint32_t kind) {
  return kind == STRUCTURED_DATA_STRUCT || kind == STRUCTURED_DATA_INDEXED_ARRAY || kind == STRUCTURED_DATA_ENUM_ARRAY;
}

// Bytes a value of the type takes (bools: the byte holding the bit).
uint64_t valueWidth(const StructuredDataType& t) {
  switch (t.type) {
    case STRUCTURED_DATA_INT:
    case STRUCTURED_DATA_FLOAT:
      return 4;
    case STRUCTURED_DATA_ENUM:
    case STRUCTURED_DATA_SHORT:
      return 2;
    case STRUCTURED_DATA_STRING:
      // For a string, index is the field's size in bytes, not a place in a table. A size of 0
      // still counts as one byte when the place is checked.
      return t.index ? t.index : 1;
    default:
      return 1;
  }
}

// A bool's offset counts bits, the other kinds' offsets count bytes: bool offset 19 lies in byte
// 2.
uint64_t byteOffset(const StructuredDataType& t, uint64_t offset) {
  return t.type == STRUCTURED_DATA_BOOL ? offset / 8 : offset;
}

// Whether a value of the type at the offset lies within the definition's
// size (containers are checked when a value inside them is reached).
bool fits(const StructuredDataDef* def, const StructuredDataType& t, uint64_t offset) {
  if (isContainer(t.type)) return true;
  // A negative size becomes 0, so nothing fits; cast directly it would turn into a huge number and
  // let everything through.
  const uint64_t size = def->size > 0 ? static_cast<uint64_t>(def->size) : 0;
  // An int at offset 8 needs a size of at least 12. The sum is 64 bits wide and cannot wrap for
  // the 32-bit offsets a cursor holds.
  return byteOffset(t, offset) + valueWidth(t) <= size;
}

// The offset of an element at position `position`: bools count in bits from
// a byte offset made bits.
uint64_t elementOffset(const StructuredDataType& element, uint32_t elementSize, uint64_t offset, uint64_t position) {
  // Widened before multiplying, so the product cannot wrap and pass the later range test by
  // accident.
  const uint64_t step = uint64_t{elementSize} * position;
  // elementSize is in bits for bools. A bool array at byte 10 with element size 1 has position 5
  // at 10 * 8 + 5 = 85, which is bit 5 of byte 10.
  return element.type == STRUCTURED_DATA_BOOL ? offset * 8 + step : offset + step;
}

// Moves the cursor onto a found element, or fails with `error` when the
// element lies outside the definition (offsets are 32 bits).
void stepTo(StructuredDataLookup* lookup, const StructuredDataType* type, uint64_t offset, int32_t error) {
  // Both tests must come before the cast to 32 bits below, which would cut a large offset down to
  // one that looks valid.
  if (offset > UINT32_MAX || !fits(lookup->def, *type, offset)) {
    // Type and offset stay at the last good place; only the error marks the failure, so code must
    // look at the error before trusting the type.
    lookup->error = error;
    return;
  }
  lookup->type = type;
  lookup->offset = static_cast<uint32_t>(offset);
}

// The binary searches over sorted names compare by signed difference.
int32_t compareNames(ScrString a, ScrString b) { return static_cast<int32_t>(a - b); }

// Searches the half-open range lo to hi - 1. It relies on the properties being in compareNames
// order, which StructuredData_SortDefSet sets up; unsorted, an existing member may not be found. A
// null struct has count 0 and gives null.
const StructuredDataStructProperty* findProperty(const StructuredDataStruct* s, ScrString name) {
  int32_t lo = 0;
  int32_t hi = propertyCount(s);
  while (lo < hi) {
    const int32_t mid = (lo + hi) / 2;
    // Positive means the name sorts after the middle one, so the middle and all before it are
    // ruled out.
    const int32_t c = compareNames(name, s->properties[mid].name);
    if (c == 0) return &s->properties[mid];
    if (c > 0)
      lo = mid + 1;
    else
      hi = mid;
  }
  return nullptr;
}

// Needs the same sorted order as findProperty. The key is the entry's name; its number, index,
// plays no part, so the slot found here says nothing about where an element lies.
const StructuredDataEnumEntry* findEntry(const StructuredDataEnum* e, ScrString name) {
  int32_t lo = 0;
  int32_t hi = entryCount(e);
  while (lo < hi) {
    const int32_t mid = (lo + hi) / 2;
    const int32_t c = compareNames(name, e->entries[mid].string);
    if (c == 0) return &e->entries[mid];
    if (c > 0)
      lo = mid + 1;
    else
      hi = mid;
  }
  return nullptr;
}

// The test in front of every cursor read and write. Since a step onto a value has already checked
// its extent, passing here means the value lies inside the definition's size; the buffer being
// that large is up to the caller.
bool atValue(const StructuredDataLookup* lookup) {
  return lookup->type && !lookup->error && !isContainer(lookup->type->type);
}
// A cursor without a type answers ~0u, so callers can compare kinds without testing the pointer
// first.
uint32_t kindOf(const StructuredDataLookup* lookup) { return lookup->type ? lookup->type->type : ~0u; }

// ======== little-endian bytes ========

uint32_t readU32(const uint8_t* p) {
  // Built byte by byte, so the result depends on neither the machine's byte order nor the
  // alignment of p. Bytes 1, 2, 0, 0 give 1 + 2 * 256 = 513.
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
uint16_t readU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// Writes n bytes, storing and marking only those that change.
int32_t writeBytes(uint8_t* buffer, uint8_t* mask, uint64_t offset, const uint8_t* bytes, uint64_t n) {
  // No bounds are checked here: offset + n must lie within the buffer, which the cursor guarantees
  // to its callers and the raw-offset functions leave to theirs.
  bool changed = false;
  for (uint64_t i = 0; i < n; ++i) {
    const uint64_t at = offset + i;
    // An equal byte leaves its mask bit alone, neither set nor cleared, so marks from earlier
    // writes add up until the caller clears them.
    if (buffer[at] == bytes[i]) continue;
    buffer[at] = bytes[i];
    // One mask bit stands for one buffer byte: byte 19 is bit 3 of mask[2]. The mask therefore
    // needs a byte for every 8 buffer bytes, rounded up. Null means the write is not tracked.
    if (mask) mask[at / 8] |= static_cast<uint8_t>(1u << (at % 8));
    changed = true;
  }
  return changed ? STRUCTURED_DATA_CHANGED : STRUCTURED_DATA_UNCHANGED;
}

int32_t writeU32(uint8_t* buffer, uint8_t* mask, uint64_t offset, uint32_t v) {
  // Low byte first, to match readU32. Since bytes are compared one by one, going from 255 to 256
  // marks only the two low bytes.
  const uint8_t bytes[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                            static_cast<uint8_t>(v >> 24)};
  return writeBytes(buffer, mask, offset, bytes, 4);
}
int32_t writeU16(uint8_t* buffer, uint8_t* mask, uint64_t offset, uint16_t v) {
  const uint8_t bytes[2] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
  return writeBytes(buffer, mask, offset, bytes, 2);
}

// ======== walks over whole layouts ========

// Visits every bool element from the type at the offset (bits when
// offsetInBits, else bytes); true when one is set.
bool anyBoolSetInType(const StructuredDataDef* def, const StructuredDataType& type, uint64_t offset, bool offsetInBits,
                      const uint8_t* buffer, int32_t depth) {
  // Stops the recursion if array definitions refer to each other in a circle; such a branch counts
  // as having no bool set.
  if (depth > STRUCTURED_DATA_MAX_DEPTH) return false;
  if (type.type == STRUCTURED_DATA_BOOL) {
    if (!offsetInBits || !fits(def, type, offset)) return false;
    return (buffer[offset / 8] >> (offset % 8)) & 1;
  }
  const StructuredDataType* element = nullptr;
  uint32_t elementSize = 0;
  int64_t count = 0;
  if (type.type == STRUCTURED_DATA_INDEXED_ARRAY) {
    const StructuredDataIndexedArray* a = indexedArrayAt(def, type.index);
    if (!a) return false;
    element = &a->elementType;
    elementSize = a->elementSize;
    count = a->arraySize;
  } else if (type.type == STRUCTURED_DATA_ENUM_ARRAY) {
    const StructuredDataEnumedArray* a = enumArrayAt(def, type.index);
    // The index is signed in the definition, so a negative one must be refused before the cast to
    // unsigned.
    if (!a || a->enumIndex < 0) return false;
    element = &a->elementType;
    elementSize = a->elementSize;
    count = entryCount(enumAt(def, static_cast<uint32_t>(a->enumIndex)));
  } else {
    return false;
  }
  for (int64_t i = 0; i < count; ++i) {
    // For bool elements this turns the byte offset into bits, and the flag passed on below says
    // so. The two must agree, or the element would be looked for in the wrong byte.
    const uint64_t at = elementOffset(*element, elementSize, offset, static_cast<uint64_t>(i));
    if (anyBoolSetInType(def, *element, at, element->type == STRUCTURED_DATA_BOOL, buffer, depth + 1)) return true;
  }
  return false;
}

void copyConvert(int32_t depth, const char* name, const StructuredDataLookup& oldLookup,
                 const StructuredDataLookup& newLookup, const uint8_t* oldBuffer, uint8_t* newBuffer);

void copyValue(const StructuredDataLookup& oldLookup, const StructuredDataLookup& newLookup, const uint8_t* oldBuffer,
               uint8_t* newBuffer) {
  // Categories are compared, not exact types, so a value can move between int and byte, or between
  // string and enum. The setters' results are ignored: what the new type refuses stays as it was,
  // which is zero during a conversion.
  const int32_t from = StructuredData_GetValueType(&oldLookup);
  const int32_t to = StructuredData_GetValueType(&newLookup);
  if (from == to) {
    switch (from) {
      case STRUCTURED_DATA_CATEGORY_INTEGER:
        // A byte read here widens into an int without loss; an int of 300 is refused by a byte
        // member, which then stays 0.
        StructuredData_SetInt(&newLookup, newBuffer, StructuredData_GetInt(&oldLookup, oldBuffer));
        return;
      case STRUCTURED_DATA_CATEGORY_BOOL:
        StructuredData_SetBool(&newLookup, newBuffer, StructuredData_GetBool(&oldLookup, oldBuffer));
        return;
      case STRUCTURED_DATA_CATEGORY_FLOAT:
        StructuredData_SetFloat(&newLookup, newBuffer, StructuredData_GetFloat(&oldLookup, oldBuffer));
        return;
      case STRUCTURED_DATA_CATEGORY_SHORT:
        StructuredData_SetShort(&newLookup, newBuffer, StructuredData_GetShort(&oldLookup, oldBuffer));
        return;
      case STRUCTURED_DATA_CATEGORY_TEXT:
        // Enums travel as their entry's text, so one whose number changed from 2 to 5 between
        // versions keeps its meaning. Text that is too long or has no entry in the new enum is not
        // written.
        StructuredData_SetString(&newLookup, newBuffer, StructuredData_GetString(&oldLookup, oldBuffer));
        return;
      default:
        return;
    }
  }
  // The one change of category that is carried over. The cast keeps the low 16 bits, so 70000
  // becomes 4464.
  if (from == STRUCTURED_DATA_CATEGORY_INTEGER && to == STRUCTURED_DATA_CATEGORY_SHORT)
    StructuredData_SetShort(&newLookup, newBuffer,
                            static_cast<uint16_t>(StructuredData_GetInt(&oldLookup, oldBuffer)));
}

void copyConvert(int32_t depth, const char* name, const StructuredDataLookup& oldLookup,
                 const StructuredDataLookup& newLookup, const uint8_t* oldBuffer, uint8_t* newBuffer) {
  (void)name;  // labels the element being carried over
  // Bounds the recursion for definitions whose containers refer back to themselves; anything
  // deeper is not carried over.
  if (depth > STRUCTURED_DATA_MAX_DEPTH) return;
  const int32_t oldStatus = StructuredData_GetLookupStatus(&oldLookup);
  const int32_t newStatus = StructuredData_GetLookupStatus(&newLookup);
  // This is where elements found in only one version drop out: the other cursor has failed. The
  // same goes for a value that became a container or the reverse.
  if (oldStatus == STRUCTURED_DATA_FAILED || newStatus == STRUCTURED_DATA_FAILED || oldStatus != newStatus) return;
  if (oldStatus == STRUCTURED_DATA_AT_VALUE) {
    copyValue(oldLookup, newLookup, oldBuffer, newBuffer);
    return;
  }
  const StructuredDataType& oldType = *oldLookup.type;
  const StructuredDataType& newType = *newLookup.type;
  // Equal status only says that both are containers; a struct that became an array still has to be
  // refused here.
  if (oldType.type != newType.type) return;
  switch (newType.type) {
    case STRUCTURED_DATA_STRUCT: {
      // The new layout leads the walk, so members only the old one had are dropped, and members
      // only the new one has fail on the old side and keep their zeros.
      const StructuredDataStruct* s = structAt(newLookup.def, newType.index);
      for (int32_t i = 0; i < propertyCount(s); ++i) {
        const ScrString member = s->properties[i].name;
        // Fresh copies for each member: a lookup moves the cursor, and a failed one sticks, so
        // sharing them would spoil the members that follow.
        StructuredDataLookup o = oldLookup;
        StructuredDataLookup n = newLookup;
        StructuredData_LookupByName(&o, member);
        StructuredData_LookupByName(&n, member);
        copyConvert(depth + 1, ScrString_GetText(member), o, n, oldBuffer, newBuffer);
      }
      return;
    }
    case STRUCTURED_DATA_INDEXED_ARRAY: {
      const StructuredDataIndexedArray* a = indexedArrayAt(oldLookup.def, oldType.index);
      const StructuredDataIndexedArray* b = indexedArrayAt(newLookup.def, newType.index);
      if (!a || !b) return;
      // With 10 old and 6 new elements, 0 to 5 are carried over and the rest are lost; with more
      // new than old, the extra ones stay zero.
      const int32_t count = std::min(a->arraySize, b->arraySize);
      for (int32_t i = 0; i < count; ++i) {
        StructuredDataLookup o = oldLookup;
        StructuredDataLookup n = newLookup;
        StructuredData_LookupIndex(&o, i);
        StructuredData_LookupIndex(&n, i);
        copyConvert(depth + 1, name, o, n, oldBuffer, newBuffer);
      }
      return;
    }
    case STRUCTURED_DATA_ENUM_ARRAY: {
      const StructuredDataEnumedArray* a = enumArrayAt(newLookup.def, newType.index);
      if (!a || a->enumIndex < 0) return;
      // Entries of the new enum lead. Each side finds the name through its own enum, so an element
      // moves to wherever the new numbering puts it.
      const StructuredDataEnum* e = enumAt(newLookup.def, static_cast<uint32_t>(a->enumIndex));
      // Elements are matched by their entry's name, not its value.
      for (int32_t i = 0; i < entryCount(e); ++i) {
        const ScrString entry = e->entries[i].string;
        StructuredDataLookup o = oldLookup;
        StructuredDataLookup n = newLookup;
        StructuredData_LookupByName(&o, entry);
        StructuredData_LookupByName(&n, entry);
        copyConvert(depth + 1, ScrString_GetText(entry), o, n, oldBuffer, newBuffer);
      }
      return;
    }
    default:
      return;
  }
}

// The scratch copy a conversion reads from, given back however it ends.
class ConvertCopy {
 public:
  // Takes the largest size a conversion may need at once, which is why
  // StructuredData_ConvertBuffer checks both definitions against that limit first.
  ConvertCopy() { ScratchStack_Alloc(&block_, STRUCTURED_DATA_CONVERT_MAX); }
  ~ConvertCopy() { ScratchStack_Free(&block_); }
  // A copy would free the same block a second time.
  ConvertCopy(const ConvertCopy&) = delete;
  ConvertCopy& operator=(const ConvertCopy&) = delete;
  uint8_t* data() { return static_cast<uint8_t*>(ScratchStack_GetPtr(&block_)); }

 private:
  ScratchStackBlock block_{};
};

// Serves both the plain and the tracked setter; mask is null for the plain one.
int32_t setStringValue(const StructuredDataLookup* lookup, uint8_t* buffer, uint8_t* mask, const char* text) {
  const uint32_t kind = kindOf(lookup);
  if (!atValue(lookup) || (kind != STRUCTURED_DATA_STRING && kind != STRUCTURED_DATA_ENUM))
    return STRUCTURED_DATA_WRONG_KIND;
  if (!text) text = "";
  if (kind == STRUCTURED_DATA_STRING) {
    const uint64_t length = std::strlen(text);
    // The terminator counts: a field of 8 bytes holds up to 7 characters. Text that does not fit
    // is refused whole, not cut.
    if (length + 1 > lookup->type->index) return STRUCTURED_DATA_TOO_LONG;
    // Tested after the length, so a call with a null buffer still tells whether the text would be
    // accepted.
    if (!buffer) return STRUCTURED_DATA_UNCHANGED;
    // Bytes behind the terminator are neither changed nor marked. "abc" over "hello" touches 4
    // bytes and leaves the old 'o' behind them.
    return writeBytes(buffer, mask, lookup->offset, reinterpret_cast<const uint8_t*>(text), length + 1);
  }
  const ScrString name = ScrString_Intern(text, 0);
  const StructuredDataEnumEntry* entry = findEntry(enumAt(lookup->def, lookup->type->index), name);
  // The name is needed only for the search; the entry belongs to the definition. Dropping the
  // reference before the returns below keeps each path from leaking it.
  ScrString_RemoveRefToString(name);
  if (!entry) return STRUCTURED_DATA_NO_ENTRY;
  if (!buffer) return STRUCTURED_DATA_UNCHANGED;
  // What is stored is the entry's number, not its slot in the sorted list, so sorting does not
  // alter the meaning of saved data.
  return writeU16(buffer, mask, lookup->offset, entry->index);
}

}  // namespace

// ===========================================================================
// Definitions
// ===========================================================================

const StructuredDataDefSet* StructuredData_FindDefAsset(const char* name) {
  const ComAssetHooks& hooks = Com_GetAssetHooks();
  return hooks.findStructuredDataDefSet ? hooks.findStructuredDataDefSet(name) : nullptr;
}

const StructuredDataDef* StructuredData_GetDefForBuffer(const char* name, int32_t bufferSize) {
  const StructuredDataDefSet* set = StructuredData_FindDefAsset(name);
  if (!set || !set->defs || !set->defCount) return nullptr;
  // The first definition of a set is the current version; the ones after it are searched as older
  // versions when a buffer is upgraded.
  const StructuredDataDef* def = &set->defs[0];
  if (def->size > bufferSize)
    Com_Error(ERR_DROP, "Structured data (%s) requires %d bytes but only %d are available.", name, def->size,
              bufferSize);
  return def;
}

int32_t StructuredData_GetDataSize(const char* name) {
  const StructuredDataDefSet* set = StructuredData_FindDefAsset(name);
  if (!set || !set->defs || !set->defCount) return 0;
  const int32_t size = set->defs[0].size;
  // A size of 4 or less answers 0, just like a missing definition, so callers cannot tell the two
  // apart.
  return size > 4 ? size : 0;
}

// Fills the first 8 bytes without a size check, so the buffer must have them.
// StructuredData_UpgradeBuffer reads the version back from the first 4.
void StructuredData_WriteVersion(const StructuredDataDef* def, uint8_t* buffer) {
  const uint32_t words[2] = {def->version, def->headerWord};
  // Low byte first, as readU32 expects: version 258 is stored as 2, 1, 0, 0.
  for (int w = 0; w < 2; ++w)
    for (int i = 0; i < 4; ++i) buffer[w * 4 + i] = static_cast<uint8_t>(words[w] >> (8 * i));
}

// Puts names into the order the binary searches rely on, so it has to run before any lookup by
// name. The lists are sorted in place, so pointers to single entries taken earlier would then show
// others.
void StructuredData_SortDefSet(StructuredDataDefSet* set) {
  if (!set || !set->defs) return;
  for (uint32_t d = 0; d < set->defCount; ++d) {
    StructuredDataDef& def = set->defs[d];
    for (uint32_t i = 0; def.structs && i < def.structCount; ++i) {
      StructuredDataStruct& s = def.structs[i];
      StructuredDataStructProperty* p = s.properties;
      // Uses compareNames like the search does; a different order here, such as alphabetical,
      // would make lookups miss.
      std::sort(p, p + propertyCount(&s), [](const StructuredDataStructProperty& a, const StructuredDataStructProperty& b) {
        return compareNames(a.name, b.name) < 0;
      });
    }
    for (uint32_t i = 0; def.enums && i < def.enumCount; ++i) {
      StructuredDataEnum& e = def.enums[i];
      StructuredDataEnumEntry* p = e.entries;
      // Whole entries move, so each name keeps its number.
      std::sort(p, p + entryCount(&e), [](const StructuredDataEnumEntry& a, const StructuredDataEnumEntry& b) {
        return compareNames(a.string, b.string) < 0;
      });
    }
  }
}

// ===========================================================================
// Walking
// ===========================================================================

void StructuredData_InitLookup(const StructuredDataDef* def, StructuredDataLookup* lookup) {
  lookup->def = def;
  // Without a definition the type is null and the error stays OK; the status function still
  // reports such a cursor as failed.
  lookup->type = def ? &def->rootType : nullptr;
  lookup->offset = 0;
  lookup->error = STRUCTURED_DATA_OK;
  // Matters only when the root itself is a value: it has no step leading to it that would check
  // its place.
  if (def && !fits(def, def->rootType, 0)) lookup->error = STRUCTURED_DATA_BAD_INDEX;
}

void StructuredData_LookupByName(StructuredDataLookup* lookup, ScrString name) {
  // An error sticks: later steps do nothing and the first error is kept, so a caller may chain
  // several steps and check once at the end.
  if (!lookup->type || lookup->error) return;
  const StructuredDataType& t = *lookup->type;
  switch (t.type) {
    case STRUCTURED_DATA_STRUCT: {
      const StructuredDataStructProperty* p = findProperty(structAt(lookup->def, t.index), name);
      if (!p) {
        lookup->error = STRUCTURED_DATA_NO_MEMBER;
        return;
      }
      // A bool member's offset counts bits from the start of its struct. In a struct at byte 12,
      // bool offset 10 gives 12 * 8 + 10 = 106, which is bit 2 of byte 13.
      const uint64_t offset = p->type.type == STRUCTURED_DATA_BOOL ? uint64_t{lookup->offset} * 8 + p->offset
                                                                   : uint64_t{lookup->offset} + p->offset;
      stepTo(lookup, &p->type, offset, STRUCTURED_DATA_NO_MEMBER);
      return;
    }
    case STRUCTURED_DATA_INDEXED_ARRAY: {
      const char* text = ScrString_GetText(name);
      // Path elements are names, so an array position arrives as text such as "3". atoi gives 0
      // for text without a leading number, which then selects element 0.
      StructuredData_LookupIndex(lookup, text ? std::atoi(text) : 0);
      return;
    }
    case STRUCTURED_DATA_ENUM_ARRAY: {
      const StructuredDataEnumedArray* a = enumArrayAt(lookup->def, t.index);
      // An entry is found only when the array exists, so a may be used freely once entry has been
      // tested.
      const StructuredDataEnumEntry* entry =
          a && a->enumIndex >= 0 ? findEntry(enumAt(lookup->def, static_cast<uint32_t>(a->enumIndex)), name) : nullptr;
      if (!entry) {
        lookup->error = STRUCTURED_DATA_NO_ENUM_ELEMENT;
        return;
      }
      // The entry's number is the element's position. With elements of 2 bytes at offset 20,
      // number 3 lands on 26. Numbers that reach outside the definition are caught by stepTo.
      stepTo(lookup, &a->elementType, elementOffset(a->elementType, a->elementSize, lookup->offset, entry->index),
             STRUCTURED_DATA_NO_ENUM_ELEMENT);
      return;
    }
    default:
      // A value holds no members.
      lookup->error = STRUCTURED_DATA_NO_MEMBER;
      return;
  }
}

void StructuredData_LookupIndex(StructuredDataLookup* lookup, int32_t index) {
  if (!lookup->type || lookup->error) return;
  const StructuredDataType& t = *lookup->type;
  if (t.type != STRUCTURED_DATA_INDEXED_ARRAY) {
    lookup->error = STRUCTURED_DATA_NOT_INDEXED;
    return;
  }
  const StructuredDataIndexedArray* a = indexedArrayAt(lookup->def, t.index);
  // The negative test has to precede the cast to unsigned in the step below. A missing array
  // definition is reported as a bad index too.
  if (!a || index < 0 || index >= a->arraySize) {
    lookup->error = STRUCTURED_DATA_BAD_INDEX;
    return;
  }
  stepTo(lookup, &a->elementType, elementOffset(a->elementType, a->elementSize, lookup->offset, static_cast<uint64_t>(index)),
         STRUCTURED_DATA_BAD_INDEX);
}

bool StructuredData_LookupPath(StructuredDataLookup* lookup, const ScrString* names, int32_t count, int32_t* used) {
  *used = 0;
  // The status is checked before each name is used, so the walk stops at the first value and
  // leaves further names for the caller, for instance as the value to write.
  for (;;) {
    const int32_t status = StructuredData_GetLookupStatus(lookup);
    if (status == STRUCTURED_DATA_AT_VALUE) return true;
    // Running out of names on a container answers false but sets no error; the cursor is still
    // good and can be walked further.
    if (status == STRUCTURED_DATA_FAILED || *used >= count) return false;
    // The name is counted before its result is known, so after a failed step the name at *used - 1
    // is the one that failed.
    StructuredData_LookupByName(lookup, names[(*used)++]);
  }
}

bool StructuredData_LookupFromArgs(const StructuredDataDef* def, int32_t (*argCount)(),
                                   const char* (*argText)(int32_t index), StructuredDataLookup* lookup,
                                   int32_t* used) {
  // Argument 0 is not part of the path, hence the -1 here and the + 1 when the texts are fetched.
  const int32_t count = argCount() - 1;
  *used = 0;
  // Refused before the cursor is set up, so *lookup is left untouched and must not be read in this
  // case.
  if (count > STRUCTURED_DATA_MAX_ARGS) return false;
  ScrString names[STRUCTURED_DATA_MAX_ARGS] = {};
  const int32_t n = count > 0 ? count : 0;
  // Each name holds a reference until the walk is over, because array steps read its text back.
  // The loop after the walk releases exactly these n.
  for (int32_t i = 0; i < n; ++i) names[i] = ScrString_Intern(argText(i + 1), 0);
  StructuredData_InitLookup(def, lookup);
  int32_t taken = 0;
  const bool found = StructuredData_LookupPath(lookup, names, n, &taken);
  *used = taken + 1;
  for (int32_t i = 0; i < n; ++i) ScrString_RemoveRefToString(names[i]);
  return found;
}

// Cuts the text in place: the elements point into it, so it must be writable and outlive them.
// "a.[3].c" gives "a", "3" and "c".
bool StructuredData_ParsePath(char* text, char** elements, int32_t maximum, int32_t* count) {
  int32_t n = 0;
  char* p = text;
  while (*p) {
    // Each separator becomes a terminator, which also ends the element before it. Several in a row
    // make no empty elements.
    if (*p == '.' || *p == ' ') {
      *p++ = '\0';
      continue;
    }
    if (*p == '[') {
      ++p;
      continue;
    }
    // Tested only when another element begins, so a path of exactly maximum elements passes.
    if (n >= maximum) Com_Error(ERR_FATAL, "Illegal specifier");
    elements[n++] = p;
    for (; *p && *p != '.' && *p != ' '; ++p)
      if (*p == ']') *p = '\0';
  }
  *count = n;
  return n > 0;
}

int32_t StructuredData_GetLookupStatus(const StructuredDataLookup* lookup) {
  // The error comes first, because a failed step leaves the type of the last good place behind.
  if (lookup->error || !lookup->type) return STRUCTURED_DATA_FAILED;
  return isContainer(lookup->type->type) ? STRUCTURED_DATA_AT_CONTAINER : STRUCTURED_DATA_AT_VALUE;
}

int32_t StructuredData_GetValueType(const StructuredDataLookup* lookup) {
  // Ints and bytes share the default, but so do containers and a cursor without a type, so the
  // status has to be checked before this answer means anything.
  switch (kindOf(lookup)) {
    case STRUCTURED_DATA_BOOL:
      return STRUCTURED_DATA_CATEGORY_BOOL;
    case STRUCTURED_DATA_STRING:
    case STRUCTURED_DATA_ENUM:
      return STRUCTURED_DATA_CATEGORY_TEXT;
    case STRUCTURED_DATA_FLOAT:
      return STRUCTURED_DATA_CATEGORY_FLOAT;
    case STRUCTURED_DATA_SHORT:
      return STRUCTURED_DATA_CATEGORY_SHORT;
    default:
      return STRUCTURED_DATA_CATEGORY_INTEGER;
  }
}

bool StructuredData_IsNotIndexedArray(const StructuredDataLookup* lookup) {
  return kindOf(lookup) != STRUCTURED_DATA_INDEXED_ARRAY;
}

int32_t StructuredDataLookup_GetError(const StructuredDataLookup* lookup) { return lookup->error; }

// ===========================================================================
// Reading
// ===========================================================================

bool StructuredData_GetBool(const StructuredDataLookup* lookup, const uint8_t* buffer) {
  if (!atValue(lookup) || !buffer) return false;
  // The low three bits of the offset pick the bit, the rest the byte: offset 19 is bit 3 of byte
  // 2.
  return (buffer[lookup->offset / 8] >> (lookup->offset % 8)) & 1;
}

int32_t StructuredData_GetInt(const StructuredDataLookup* lookup, const uint8_t* buffer) {
  if (!atValue(lookup) || !buffer) return 0;
  // An int takes four bytes; a byte member gives 0 to 255 through the same call, so the caller
  // need not know which of the two it has.
  if (kindOf(lookup) == STRUCTURED_DATA_INT) return static_cast<int32_t>(readU32(buffer + lookup->offset));
  return buffer[byteOffset(*lookup->type, lookup->offset)];
}

uint16_t StructuredData_GetShort(const StructuredDataLookup* lookup, const uint8_t* buffer) {
  if (!atValue(lookup) || !buffer) return 0;
  // One-byte kinds are read as one byte, since only that much was checked to lie inside the
  // definition.
  if (valueWidth(*lookup->type) < 2) return buffer[byteOffset(*lookup->type, lookup->offset)];
  return readU16(buffer + lookup->offset);
}

float StructuredData_GetFloat(const StructuredDataLookup* lookup, const uint8_t* buffer) {
  // Kinds narrower than 4 bytes answer 0, as reading them here could run past the checked place.
  if (!atValue(lookup) || !buffer || valueWidth(*lookup->type) < 4) return 0.0f;
  const uint32_t bits = readU32(buffer + lookup->offset);
  float value;
  // Copies the bit pattern without converting the number: bits 0x3F800000 become 1.0f.
  std::memcpy(&value, &bits, sizeof(value));
  return value;
}

// A plain scan, because the entries are sorted by name and not by number.
const StructuredDataEnumEntry* StructuredData_FindEnumEntryByValue(const StructuredDataEnum* enumDef, uint16_t value) {
  const int32_t count = entryCount(enumDef);
  for (int32_t i = 0; i < count; ++i)
    if (enumDef->entries[i].index == value) return &enumDef->entries[i];
  // Runs only when no entry has the number: an unknown value reads as the entry numbered 0. Null
  // is left for an enum without one.
  for (int32_t i = 0; i < count; ++i)
    if (enumDef->entries[i].index == 0) return &enumDef->entries[i];
  return nullptr;
}

// For a string field the result points into the buffer, so it lives as long as the buffer and
// changes when the field is written.
const char* StructuredData_GetString(const StructuredDataLookup* lookup, const uint8_t* buffer) {
  if (!atValue(lookup) || !buffer) return "";
  const StructuredDataType& t = *lookup->type;
  if (t.type == STRUCTURED_DATA_ENUM) {
    const StructuredDataEnumEntry* entry =
        StructuredData_FindEnumEntryByValue(enumAt(lookup->def, t.index), readU16(buffer + lookup->offset));
    const char* text = entry ? ScrString_GetText(entry->string) : nullptr;
    return text ? text : "";
  }
  if (t.type != STRUCTURED_DATA_STRING) return "";
  const char* field = reinterpret_cast<const char*>(buffer + lookup->offset);
  // Looks for the terminator within the field only. A field filled to its last byte without one
  // reads as "" instead of running on into the next member.
  return std::memchr(field, 0, t.index) ? field : "";
}

// The return value tells whether the question applies, and *result holds the answer. On false,
// *result is left untouched.
bool StructuredData_AnyBoolSet(const StructuredDataLookup* lookup, const uint8_t* buffer, bool* result) {
  if (!lookup->type || lookup->error || !buffer) return false;
  // The innermost element must be a bool.
  const StructuredDataType* t = lookup->type;
  // Follows element types only, without touching the buffer, so a wrong kind deep inside is
  // noticed even if the arrays are empty.
  for (int32_t depth = 0; t->type != STRUCTURED_DATA_BOOL; ++depth) {
    if (depth > STRUCTURED_DATA_MAX_DEPTH) return false;
    if (t->type == STRUCTURED_DATA_INDEXED_ARRAY) {
      const StructuredDataIndexedArray* a = indexedArrayAt(lookup->def, t->index);
      if (!a) return false;
      t = &a->elementType;
    } else if (t->type == STRUCTURED_DATA_ENUM_ARRAY) {
      const StructuredDataEnumedArray* a = enumArrayAt(lookup->def, t->index);
      if (!a) return false;
      t = &a->elementType;
    } else {
      return false;
    }
  }
  *result = anyBoolSetInType(lookup->def, *lookup->type, lookup->offset,
                             lookup->type->type == STRUCTURED_DATA_BOOL, buffer, 0);
  return true;
}

// Takes a bare offset with no cursor, so nothing is checked: the caller must keep it inside the
// buffer. The int version below needs offset + 3 inside as well.
uint8_t StructuredData_GetByteAtOffset(uint32_t offset, const uint8_t* buffer) { return buffer[offset]; }
int32_t StructuredData_GetIntAtOffset(uint32_t offset, const uint8_t* buffer) {
  return static_cast<int32_t>(readU32(buffer + offset));
}

// ===========================================================================
// Writing
// ===========================================================================

int32_t StructuredData_SetBool(const StructuredDataLookup* lookup, uint8_t* buffer, bool value) {
  return StructuredData_SetBoolTracked(lookup, buffer, nullptr, value);
}

int32_t StructuredData_SetBoolTracked(const StructuredDataLookup* lookup, uint8_t* buffer, uint8_t* mask, bool value) {
  if (!atValue(lookup) || kindOf(lookup) != STRUCTURED_DATA_BOOL) return STRUCTURED_DATA_WRONG_KIND;
  // Comes after the kind test, so a call with a null buffer still tells whether the cursor accepts
  // this kind of write.
  if (!buffer) return STRUCTURED_DATA_UNCHANGED;
  const uint32_t at = lookup->offset / 8;
  const uint8_t bit = static_cast<uint8_t>(1u << (lookup->offset % 8));
  // Changes one bit and keeps the seven neighbours: setting bit 3 in 0x01 gives 0x09. The mask
  // marks the whole byte, so it does not tell which of its bools changed.
  const uint8_t next = value ? buffer[at] | bit : buffer[at] & ~bit;
  return writeBytes(buffer, mask, at, &next, 1);
}

int32_t StructuredData_SetInt(const StructuredDataLookup* lookup, uint8_t* buffer, int32_t value) {
  return StructuredData_SetIntTracked(lookup, buffer, nullptr, value);
}

int32_t StructuredData_SetIntTracked(const StructuredDataLookup* lookup, uint8_t* buffer, uint8_t* mask,
                                     int32_t value) {
  if (!atValue(lookup)) return STRUCTURED_DATA_WRONG_KIND;
  const uint32_t kind = kindOf(lookup);
  if (kind == STRUCTURED_DATA_INT) {
    if (!buffer) return STRUCTURED_DATA_UNCHANGED;
    return writeU32(buffer, mask, lookup->offset, static_cast<uint32_t>(value));
  }
  if (kind != STRUCTURED_DATA_BYTE) return STRUCTURED_DATA_WRONG_KIND;
  // Refused and not cut down: 256 or -1 leaves the old byte in place. This comes before the buffer
  // test, so a null buffer reports it too.
  if (value < 0 || value > 255) return STRUCTURED_DATA_BYTE_RANGE;
  if (!buffer) return STRUCTURED_DATA_UNCHANGED;
  const uint8_t byte = static_cast<uint8_t>(value);
  return writeBytes(buffer, mask, lookup->offset, &byte, 1);
}

int32_t StructuredData_SetShort(const StructuredDataLookup* lookup, uint8_t* buffer, uint16_t value) {
  return StructuredData_SetShortTracked(lookup, buffer, nullptr, value);
}

int32_t StructuredData_SetShortTracked(const StructuredDataLookup* lookup, uint8_t* buffer, uint8_t* mask,
                                       uint16_t value) {
  if (!atValue(lookup) || kindOf(lookup) != STRUCTURED_DATA_SHORT) return STRUCTURED_DATA_WRONG_KIND;
  if (!buffer) return STRUCTURED_DATA_UNCHANGED;
  return writeU16(buffer, mask, lookup->offset, value);
}

int32_t StructuredData_SetFloat(const StructuredDataLookup* lookup, uint8_t* buffer, float value) {
  return StructuredData_SetFloatTracked(lookup, buffer, nullptr, value);
}

int32_t StructuredData_SetFloatTracked(const StructuredDataLookup* lookup, uint8_t* buffer, uint8_t* mask,
                                       float value) {
  if (!atValue(lookup) || kindOf(lookup) != STRUCTURED_DATA_FLOAT) return STRUCTURED_DATA_WRONG_KIND;
  if (!buffer) return STRUCTURED_DATA_UNCHANGED;
  uint32_t bits;
  // The comparison is by bits, so writing -0.0f over 0.0f counts as a change, while the same NaN
  // pattern written again does not.
  std::memcpy(&bits, &value, sizeof(bits));
  return writeU32(buffer, mask, lookup->offset, bits);
}

int32_t StructuredData_SetString(const StructuredDataLookup* lookup, uint8_t* buffer, const char* text) {
  return setStringValue(lookup, buffer, nullptr, text);
}

int32_t StructuredData_SetStringTracked(const StructuredDataLookup* lookup, uint8_t* buffer, uint8_t* mask,
                                        const char* text) {
  return setStringValue(lookup, buffer, mask, text);
}

// No kind or bounds are checked; offset to offset + 3 must lie inside the buffer, and the mask
// must cover them.
int32_t StructuredData_SetIntAtOffset(uint32_t offset, uint8_t* buffer, uint8_t* mask, int32_t value) {
  return writeU32(buffer, mask, offset, static_cast<uint32_t>(value));
}

int32_t StructuredData_SetByteTracked(uint8_t* buffer, uint8_t* mask, uint32_t offset, uint8_t value) {
  return writeBytes(buffer, mask, offset, &value, 1);
}

// ===========================================================================
// Versions
// ===========================================================================

bool StructuredData_UpgradeBuffer(const StructuredDataDefSet* set, uint8_t* buffer, int32_t bufferSize,
                                  const StructuredDataDef* older) {
  // False without touching the buffer: with no definition there is no layout to reset it to.
  if (!set || !set->defs || !set->defCount) return false;
  const StructuredDataDef* current = &set->defs[0];
  if (current->size > bufferSize)
    Com_Error(ERR_DROP, "Structured data (%s) requires %d bytes but only %d are available.",
              set->name ? set->name : "", current->size, bufferSize);
  // A buffer too short to hold a version counts as version 0.
  const uint32_t version = bufferSize >= 4 ? readU32(buffer) : 0;
  // A buffer that is already current is returned as it is, so calling this again does no harm to
  // the data.
  if (bufferSize >= 8 && version == current->version) return true;
  const StructuredDataDef* source = nullptr;
  // The caller's definition wins over one of the same version in the set.
  if (older && older->version == version) {
    source = older;
  } else {
    // Starts at 1 because definition 0 is the current one, ruled out above; the first match ends
    // the loop.
    for (uint32_t i = 1; i < set->defCount && !source; ++i)
      if (set->defs[i].version == version) source = &set->defs[i];
  }
  if (bufferSize >= 8 && source && StructuredData_ConvertBuffer(source, current, buffer)) {
    // Must follow the conversion, which clears the header along with everything else.
    StructuredData_WriteVersion(current, buffer);
    return true;
  }
  // Reached when the version is unknown, the conversion was refused or the buffer is under 8
  // bytes. The old contents are given up, and false tells the caller that it starts from zeros.
  if (bufferSize > 0) std::memset(buffer, 0, static_cast<size_t>(bufferSize));
  if (bufferSize >= 8) StructuredData_WriteVersion(current, buffer);
  return false;
}

bool StructuredData_ConvertBuffer(const StructuredDataDef* old, const StructuredDataDef* current, uint8_t* buffer) {
  // Checked before the scratch block is taken. Both sizes matter: the current one is copied into
  // the block, and the old one bounds where the old cursor may read in it.
  if (!old || !current || current->size < 0 || current->size > STRUCTURED_DATA_CONVERT_MAX ||
      old->size > STRUCTURED_DATA_CONVERT_MAX)
    return false;
  ConvertCopy copy;
  uint8_t* oldBuffer = copy.data();
  // Clears what the copy below does not fill, so an old layout longer than the current one reads
  // zeros there and not leftovers from earlier scratch use.
  std::memset(oldBuffer, 0, STRUCTURED_DATA_CONVERT_MAX);
  // The current size is what StructuredData_UpgradeBuffer has checked the buffer against, so the
  // copy stays inside it.
  std::memcpy(oldBuffer, buffer, static_cast<size_t>(current->size));
  // Only after the copy is taken. Members that nothing is carried into keep these zeros.
  std::memset(buffer, 0, static_cast<size_t>(current->size));
  StructuredDataLookup oldLookup;
  StructuredDataLookup newLookup;
  StructuredData_InitLookup(old, &oldLookup);
  StructuredData_InitLookup(current, &newLookup);
  copyConvert(0, "Root", oldLookup, newLookup, oldBuffer, buffer);
  // True means the sizes were accepted and the walk ran, not that every member found a
  // counterpart.
  return true;
}
