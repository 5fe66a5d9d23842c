// The material sort: one global order of the loaded materials that keeps
// together those with the same sort category, techniques, shaders and
// constants, so that consecutive draw batches change little state. Each
// material's position is its sorted index, which draw-surface keys carry.
#include <algorithm>
#include <atomic>
#include <cstring>

#include "core/error.h"
#include "platform/win/sys_threads.h"
#include "renderer/back/draw/r_pass_records.h"
#include "renderer/back/frame/r_code_inputs.h"
#include "renderer/back/material/r_material.h"
#include "renderer/back/model/r_world_order.h"
#include "renderer/device/r_device_steps.h"
#include "renderer/front/r_smodel_lists.h"
#include "renderer/r_material_sort.h"

// Builds the sorted list of loaded materials and packs each material's place in it into bit
// templates read back through small getters. A sort collects pool indices, orders them with
// R_CompareMaterials, opens a gap for the override materials, then records where each sort
// category starts and hands the default material's index to the static models. The results live in
// g_sort, so they change under readers whenever a sort runs. The world lighting must be set before
// a sort, because it selects the technique slots compared. Atomic flags collect requests, and
// R_RunMaterialSortTriggers turns them into a sort or only a world-surface request.
const RMaterialAssets* R_GetMaterialAssets();

namespace {

// The loaded records' layout is the backend's one (r_pass_records.h).
constexpr size_t MATERIAL_NAME = offsetof(GfxMaterialRecord, name);
constexpr size_t MATERIAL_SORT_FLAGS = offsetof(GfxMaterialRecord, sortFlags);
constexpr size_t MATERIAL_SORT_BYTE = offsetof(GfxMaterialRecord, sortByte);
constexpr size_t MATERIAL_CONSTANT_COUNT = offsetof(GfxMaterialRecord, constantCount);
constexpr size_t MATERIAL_TECHSET_FLAGS = offsetof(GfxMaterialRecord, techniqueSetFlags);
constexpr size_t MATERIAL_REFERENCE_COUNT = offsetof(GfxMaterialRecord, stringCount);
constexpr size_t MATERIAL_TECHSET = offsetof(GfxMaterialRecord, techniqueSet);
constexpr size_t MATERIAL_CONSTANTS = offsetof(GfxMaterialRecord, constants);
constexpr size_t MATERIAL_REFERENCES = offsetof(GfxMaterialRecord, strings);
constexpr size_t CONSTANT_BYTES = sizeof(GfxMaterialConstant);
constexpr size_t CONSTANT_VALUE = offsetof(GfxMaterialConstant, value);
constexpr size_t TECHSET_NAME = offsetof(GfxTechniqueSet, name);
constexpr size_t TECHSET_TECHNIQUES = offsetof(GfxTechniqueSet, techniques);
constexpr int32_t TECHSET_SLOTS = int32_t(R_TECHNIQUE_TYPE_COUNT);
constexpr size_t TECHNIQUE_FLAGS = offsetof(GfxTechnique, flags);
constexpr size_t TECHNIQUE_PASS_COUNT = offsetof(GfxTechnique, passCount);
constexpr size_t TECHNIQUE_PASSES = sizeof(GfxTechnique);
constexpr size_t PASS_VERTEX_SHADER = offsetof(GfxTechniquePass, vertexShader);
constexpr size_t PASS_PIXEL_SHADER = offsetof(GfxTechniquePass, pixelShader);
constexpr size_t PASS_ARG_COUNTS = offsetof(GfxTechniquePass, argCounts);
constexpr size_t PASS_ARGS = offsetof(GfxTechniquePass, args);
// Materials with this sort byte (60) are placed behind the override block and carry no sorted
// index. The override rows have byte 63 yet stand in front of them, so the sorted bytes do not
// simply ascend.
constexpr uint8_t SORT_NO_INDEX = '<';
constexpr uint8_t SORT_OVERRIDE = '?';
constexpr uint8_t TECHSET_FLAG_LIGHTING = R_TECHSET_FLAG_LIGHTING;
constexpr uint8_t TECHSET_FLAG_ARGS = R_TECHSET_FLAG_ARGS;
constexpr uint32_t POOL_CAPACITY = R_SORTED_LIST_CAPACITY;
// The argument counts are single bytes, so a group has at most 255 entries and neither list can
// fill up.
constexpr int32_t MAX_ARGS = 256;

// Copies instead of dereferencing, so the field may lie at any alignment and the base may be an
// opaque or differently typed record.
template <typename T>
T readAt(const void* base, size_t offset) {
  T v;
  std::memcpy(&v, static_cast<const uint8_t*>(base) + offset, sizeof(v));
  return v;
}
uint8_t byteOf(const Material* m, size_t offset) { return reinterpret_cast<const uint8_t*>(m)[offset]; }

// Two index spaces meet here: templates is indexed by pool index, while sorted, sortBytes and
// references are indexed by sorted position. Pool indices below R_OVERRIDE_MATERIAL_COUNT belong
// to the override slots.
struct SortState {
  RMaterialTemplates templates[POOL_CAPACITY];
  uint16_t sorted[POOL_CAPACITY];
  uint8_t sortBytes[POOL_CAPACITY];
  RMaterialReference references[POOL_CAPACITY];
  // First sorted position per sort byte; an empty category holds the position where the next one
  // would begin.
  uint16_t categories[R_MATERIAL_CATEGORY_COUNT];
  uint16_t overrideSorted[R_OVERRIDE_MATERIAL_COUNT];
  uint32_t count;
  uint32_t assigned;  // materials the last assignment placed
  bool worldLoaded;
  // Only bit 0 is read, in primarySlots.
  uint8_t worldLightingFlags;
};
SortState g_sort;

std::atomic<bool> g_changed{false};
std::atomic<bool> g_zoneLoaded{false};
std::atomic<bool> g_blocked{false};

const RMaterialAssets* assets() { return R_GetMaterialAssets(); }

Material* materialAt(uint32_t index) {
  const RMaterialAssets* a = assets();
  return a && a->materialAt ? a->materialAt(index) : nullptr;
}
// Gives 0 for a null material or a missing hook, which is also the pool index of override slot 0.
// A caller that must tell them apart needs a second test, as R_GetMaterialTemplates has.
uint32_t indexOf(const Material* m) {
  const RMaterialAssets* a = assets();
  return a && a->materialIndex && m ? a->materialIndex(m) : 0;
}

const void* techniqueOf(const Material* m, int32_t slot) {
  const uint8_t* set = readAt<const uint8_t*>(m, MATERIAL_TECHSET);
  if (!set || slot < 0 || slot >= TECHSET_SLOTS) return nullptr;
  return readAt<const void*>(set, TECHSET_TECHNIQUES + size_t(slot) * sizeof(void*));
}
// The passes lie directly behind the technique's header, so the first one starts at
// sizeof(GfxTechnique). A technique with no passes counts as having no first pass.
const uint8_t* firstPass(const Material* m, int32_t slot) {
  const auto* technique = static_cast<const uint8_t*>(techniqueOf(m, slot));
  if (!technique || !readAt<uint16_t>(technique, TECHNIQUE_PASS_COUNT)) return nullptr;
  return technique + TECHNIQUE_PASSES;
}
// A missing pass or shader yields 0, so such materials sort ahead of those with a larger id.
uint32_t shaderId(const uint8_t* pass, size_t member) {
  if (!pass) return 0;
  const void* shader = readAt<const void*>(pass, member);
  return shader ? readAt<uint32_t>(shader, R_SHADER_ID_OFFSET) : 0;
}

// The slot pair depends on g_sort, so the world lighting must not change while a sort is running:
// comparisons made before and after the change would follow different orders.
void primarySlots(int32_t* primary, int32_t* secondary) {
  if (g_sort.worldLoaded && !(g_sort.worldLightingFlags & 1)) {
    *primary = 25, *secondary = 10;
  } else {
    *primary = 13, *secondary = 9;
  }
}

// Unsigned bytewise, first difference; a null text is the smallest.
int32_t compareText(const char* a, const char* b) {
  // With a null and b a text this gives 0 - 1 = -1; two nulls give 0 and count as equal.
  if (!a || !b) return (a ? 1 : 0) - (b ? 1 : 0);
  const int32_t r = std::strcmp(a, b);
  return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

// The stable argument group of the material's pass: list A the ids of its
// leading code constants; list B its material and literal constants by
// destination.
struct ArgEntry {
  uint16_t dest;
  float value[4];
};
struct ArgLists {
  int32_t countA = 0;
  uint16_t idsA[MAX_ARGS];
  int32_t countB = 0;
  ArgEntry b[MAX_ARGS];
};

// Linear search by name hash in which the first match wins. An unknown name or a missing table
// leaves four zeros, so the comparison still has defined values to work on.
void constantValue(const Material* m, uint32_t nameHash, float* out) {
  out[0] = out[1] = out[2] = out[3] = 0.0f;
  const uint8_t* table = readAt<const uint8_t*>(m, MATERIAL_CONSTANTS);
  const uint8_t count = byteOf(m, MATERIAL_CONSTANT_COUNT);
  if (!table) return;
  for (uint8_t i = 0; i < count; ++i) {
    const uint8_t* c = table + size_t(i) * CONSTANT_BYTES;
    if (readAt<uint32_t>(c, 0) == nameHash) {
      std::memcpy(out, c + CONSTANT_VALUE, 4 * sizeof(float));
      return;
    }
  }
}

// Appends to the lists and does not clear them, so the caller must zero both counts first. A
// missing pass, argument array or stable group adds nothing.
void collectArgs(const Material* m, int32_t slot, ArgLists* out) {
  const uint8_t* pass = firstPass(m, slot);
  if (!pass) return;
  const uint8_t countA = readAt<uint8_t>(pass, PASS_ARG_COUNTS);
  const uint8_t countB = readAt<uint8_t>(pass, PASS_ARG_COUNTS + 1);
  const uint8_t countC = readAt<uint8_t>(pass, PASS_ARG_COUNTS + 2);
  const auto* args = readAt<const ShaderArgument*>(pass, PASS_ARGS);
  if (!args || !countC) return;
  // The pass stores its three argument groups back to back and the stable one is the third. With
  // counts 2, 1 and 4 it begins at argument 3 and ends at argument 6.
  const ShaderArgument* stable = args + countA + countB;
  int32_t i = 0;
  // Each argument by copy: the array may be only 4-aligned and a literal
  // holds a pointer.
  auto argAt = [stable](int32_t at) {
    ShaderArgument a;
    std::memcpy(&a, reinterpret_cast<const uint8_t*>(stable) + size_t(at) * sizeof(ShaderArgument), sizeof(a));
    return a;
  };
  // Stops at the first argument of another kind, and the next loop goes on from the same i. For
  // the kinds code, code, material, code, literal, list A gets two ids, list B gets the material
  // and the literal constant, and the later code constant is passed over.
  for (; i < countC && argAt(i).kind == SHADER_ARG_CODE_CONST && out->countA < MAX_ARGS; ++i)
    out->idsA[out->countA++] = argAt(i).u.codeConst.id;
  for (; i < countC && out->countB < MAX_ARGS; ++i) {
    const ShaderArgument a = argAt(i);
    // Zeroed first, so a literal without data compares as four zeros.
    ArgEntry e{};
    e.dest = a.dest;
    if (a.kind == SHADER_ARG_MATERIAL_CONST) {
      constantValue(m, a.u.nameHash, e.value);
    } else if (a.kind == SHADER_ARG_LITERAL_CONST) {
      if (a.u.literal) std::memcpy(e.value, a.u.literal, sizeof(e.value));
    } else {
      continue;
    }
    // Insertion by destination; equal destinations keep their order.
    int32_t at = out->countB;
    // Entries are compared position by position later, so two passes that list the same constants
    // in a different order must end up alike. With destinations 4 and 9 present, a new 6 shifts
    // the 9 up and lands at index 1.
    while (at > 0 && out->b[at - 1].dest > e.dest) {
      out->b[at] = out->b[at - 1];
      --at;
    }
    out->b[at] = e;
    ++out->countB;
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Comparison
// ---------------------------------------------------------------------------

int32_t R_MaterialLightingClass(const Material* material) {
  // The class is 3 without a technique in slot 0 or with the lighting flag on the set; otherwise
  // it is 0 when technique flag 0x4 is set and 1 when it is clear. It must stay within 0 to 3, as
  // the draw-surface template gives it two bits.
  const auto* technique = static_cast<const uint8_t*>(techniqueOf(material, 0));
  if (!technique || (byteOf(material, MATERIAL_TECHSET_FLAGS) & TECHSET_FLAG_LIGHTING)) return 3;
  return 1 - ((readAt<uint16_t>(technique, TECHNIQUE_FLAGS) & 0x4) ? 1 : 0);
}

// Negative puts a first, positive b, and 0 leaves the decision to the later steps of
// R_CompareMaterials. The sort byte must stay the leading key: the gap for the overrides and the
// category ranges both rely on equal bytes being neighbours.
int32_t R_CompareMaterialTechniques(const Material* a, const Material* b) {
  const int32_t sa = byteOf(a, MATERIAL_SORT_BYTE), sb = byteOf(b, MATERIAL_SORT_BYTE);
  if (sa != sb) return sa - sb;
  int32_t primary, secondary;
  primarySlots(&primary, &secondary);
  if (techniqueOf(a, primary)) {
    // Materials with sort flag bit 1 set come first: a set and b clear gives 0 - 1 = -1.
    const int32_t ba = (byteOf(a, MATERIAL_SORT_FLAGS) >> 1) & 1, bb = (byteOf(b, MATERIAL_SORT_FLAGS) >> 1) & 1;
    if (ba != bb) return bb - ba;
  } else {
    // Without a primary technique, materials that have the secondary one go ahead of those that do
    // not.
    const int32_t ha = techniqueOf(a, secondary) ? 1 : 0, hb = techniqueOf(b, secondary) ? 1 : 0;
    if (ha != hb) return hb - ha;
  }
  return 0;
}

int32_t R_CompareMaterialPassArgs(const Material* a, const Material* b, int32_t slot) {
  // The two list pairs take roughly 11 KB, which stays off the stack this way, and each thread has
  // its own. Entries of the previous comparison remain in them, so only those below the reset
  // counts are valid.
  static thread_local ArgLists la, lb;
  la.countA = la.countB = lb.countA = lb.countB = 0;
  collectArgs(a, slot, &la);
  collectArgs(b, slot, &lb);
  // The shorter list goes first, and equal lengths let the loop index both lists with one bound.
  if (la.countA != lb.countA) return la.countA - lb.countA;
  for (int32_t i = 0; i < la.countA; ++i)
    if (la.idsA[i] != lb.idsA[i]) return int32_t(la.idsA[i]) - int32_t(lb.idsA[i]);
  if (la.countB != lb.countB) return la.countB - lb.countB;
  for (int32_t i = 0; i < la.countB; ++i) {
    if (la.b[i].dest != lb.b[i].dest) return int32_t(la.b[i].dest) - int32_t(lb.b[i].dest);
    for (int32_t k = 0; k < 4; ++k) {
      if (la.b[i].value[k] < lb.b[i].value[k]) return -1;
      if (la.b[i].value[k] > lb.b[i].value[k]) return 1;
    }
  }
  return 0;
}

// Returns true only when a must precede b, and false for equal materials, as std::stable_sort
// expects. Keys run from coarse to fine: technique order, lighting class, argument flag, pixel
// shader, arguments, vertex shader, set name, material name.
bool R_CompareMaterials(const Material* a, const Material* b) {
  const int32_t t = R_CompareMaterialTechniques(a, b);
  if (t) return t < 0;
  const int32_t ca = R_MaterialLightingClass(a), cb = R_MaterialLightingClass(b);
  if (ca != cb) return ca < cb;
  const bool fa = byteOf(a, MATERIAL_TECHSET_FLAGS) & TECHSET_FLAG_ARGS;
  const bool fb = byteOf(b, MATERIAL_TECHSET_FLAGS) & TECHSET_FLAG_ARGS;
  // Sets with the argument flag come first. Past this line both flags are equal, so testing fa
  // alone below speaks for both materials.
  if (fa != fb) return fa;
  int32_t primary, secondary;
  primarySlots(&primary, &secondary);
  int32_t slot = -1;
  bool args = false;
  if (techniqueOf(a, primary)) {
    slot = primary;
    args = fa;
  } else if (techniqueOf(a, secondary)) {
    slot = secondary;
    // In the secondary slot the arguments are always compared; in the primary slot only when the
    // set's flag asks for it.
    args = true;
  }
  if (slot >= 0) {
    const uint8_t* pa = firstPass(a, slot);
    const uint8_t* pb = firstPass(b, slot);
    const uint32_t psa = shaderId(pa, PASS_PIXEL_SHADER), psb = shaderId(pb, PASS_PIXEL_SHADER);
    // Ids are compared directly because the difference of two 32-bit unsigned values would lose
    // its sign.
    if (psa != psb) return psa < psb;
    if (args) {
      const int32_t r = R_CompareMaterialPassArgs(a, b, slot);
      if (r) return r < 0;
    }
    const uint32_t vsa = shaderId(pa, PASS_VERTEX_SHADER), vsb = shaderId(pb, PASS_VERTEX_SHADER);
    if (vsa != vsb) return vsa < vsb;
  }
  const void* seta = readAt<const void*>(a, MATERIAL_TECHSET);
  const void* setb = readAt<const void*>(b, MATERIAL_TECHSET);
  if (seta && setb) {
    const int32_t r = compareText(readAt<const char*>(seta, TECHSET_NAME), readAt<const char*>(setb, TECHSET_NAME));
    if (r) return r < 0;
  }
  // The last tie-break. Materials with equal names stay in the order in which they were collected.
  return compareText(readAt<const char*>(a, MATERIAL_NAME), readAt<const char*>(b, MATERIAL_NAME)) < 0;
}

// ---------------------------------------------------------------------------
// Assignment
// ---------------------------------------------------------------------------

namespace {

// Writes the row that leads from a sorted position back to pool indices. A material without a name
// list refers to itself; otherwise the row holds the indices of the materials it names.
void fillReference(uint32_t sortedIndex, const Material* m, uint16_t poolIndex) {
  RMaterialReference& r = g_sort.references[sortedIndex];
  r = RMaterialReference{};
  const uint8_t count = byteOf(m, MATERIAL_REFERENCE_COUNT);
  const char* const* names = readAt<const char* const*>(m, MATERIAL_REFERENCES);
  if (!count || !names) {
    r.count = 1;
    r.materials[0] = poolIndex;
    return;
  }
  const RMaterialAssets* a = assets();
  // A row has room for five materials, so names past the fifth are dropped.
  const uint8_t kept = std::min<uint8_t>(count, 5);
  r.count = kept;
  for (uint8_t i = 0; i < kept; ++i) {
    const auto* found = a && a->find && names[i] ? static_cast<const Material*>(a->find(R_ASSET_MATERIAL, names[i]))
                                                 : nullptr;
    // A name that is not found is stored as index 0 and still counts, so the other entries keep
    // their positions.
    r.materials[i] = uint16_t(indexOf(found));
  }
}

}  // namespace

// Takes pool indices in any order and rewrites the list in sorted order, with a gap of
// R_OVERRIDE_MATERIAL_COUNT entries at the returned position. The caller must fill that gap, and
// both arrays need room for count plus the gap.
uint32_t R_AssignSortedMaterials(uint16_t* list, uint8_t* sortBytes, uint32_t count) {
  count = std::min(count, POOL_CAPACITY - R_OVERRIDE_MATERIAL_COUNT);
  struct Entry {
    const Material* material;
    uint16_t index;
  };
  // Static, like g_sort, so only one assignment may run at a time.
  static Entry entries[POOL_CAPACITY];
  uint32_t n = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const Material* m = materialAt(list[i]);
    // The indices are copied out before the list is rewritten, because entries behind the gap move
    // up and would overwrite input not yet read. Indices with no material drop out here.
    if (m) entries[n++] = Entry{m, list[i]};
  }
  // A merge sort: it stays inside the array even where the comparison's
  // one-sided steps make it less than a strict order.
  std::stable_sort(entries, entries + n,
                   [](const Entry& x, const Entry& y) { return R_CompareMaterials(x.material, y.material); });
  // Stays n when no material has the '<' byte, which puts the gap at the end.
  uint32_t first = n;
  for (uint32_t i = 0; i < n; ++i) {
    if (byteOf(entries[i].material, MATERIAL_SORT_BYTE) == SORT_NO_INDEX) {
      first = i;
      break;
    }
  }
  for (uint32_t i = 0; i < n; ++i) {
    // For sort bytes 3, 3, 20, 60, 60 first is 3: the first three materials keep positions 0 to 2,
    // and the last two go to 3 and 4 plus the override count.
    const uint32_t at = i < first ? i : i + R_OVERRIDE_MATERIAL_COUNT;
    const Material* m = entries[i].material;
    list[at] = entries[i].index;
    const uint8_t sortByte = byteOf(m, MATERIAL_SORT_BYTE);
    RMaterialTemplates& t = g_sort.templates[entries[i].index];
    t = RMaterialTemplates{};
    // The sort byte sits above six low bits left at zero; byte 3 gives 192.
    t.sortKey = uint64_t{sortByte} << 6;
    t.drawSurf = (uint64_t((byteOf(m, MATERIAL_SORT_FLAGS) >> 6) & 3) << R_DRAWSURF_FLAG_SHIFT) |
                 (uint64_t(R_MaterialLightingClass(m) & 3) << R_DRAWSURF_LIGHTING_SHIFT);
    if (sortByte != SORT_NO_INDEX) {
      // The position must fit the index field of the draw-surface key, so running over is fatal.
      // Materials with the '<' byte are exempt since they carry no index.
      if (at >= R_SORTED_MATERIAL_LIMIT)
        Com_Error(ERR_FATAL, "Exceeded limit of %d sorted materials.", int32_t(R_SORTED_MATERIAL_LIMIT));
      t.drawSurf |= uint64_t(at) << R_DRAWSURF_SORTED_INDEX_SHIFT;
    } else {
      // Every index bit set marks a material without a sorted index.
      t.drawSurf |= R_DRAWSURF_SORTED_INDEX_MASK;
    }
    sortBytes[at] = sortByte;
    fillReference(at, m, entries[i].index);
  }
  // Can be below the count passed in, so totals must be formed from this value.
  g_sort.assigned = n;
  return first;
}

// Rebuilds everything in g_sort except the world lighting. The steps depend on each other: the
// assignment decides where the gap is, the override rows fill it, and the category scan then reads
// the finished sort bytes.
void R_SortMaterialsNow() {
  const RMaterialAssets* a = assets();
  uint32_t count = 0;
  if (a && a->forEach) {
    // The callback captures nothing, so the list and its counter travel through the argument
    // pointer.
    struct Collect {
      uint16_t* list;
      uint32_t* count;
    } collect{g_sort.sorted, &count};
    a->forEach(R_ASSET_MATERIAL, [](void* header, void* argument) {
      auto* c = static_cast<Collect*>(argument);
      const uint32_t index = indexOf(static_cast<const Material*>(header));
      // The override slots are no loaded assets.
      if (!header || index < uint32_t(R_OVERRIDE_MATERIAL_COUNT)) return;
      // Leaves room for the override rows; once that limit is reached, further materials are not
      // collected.
      if (*c->count < POOL_CAPACITY - R_OVERRIDE_MATERIAL_COUNT) c->list[(*c->count)++] = uint16_t(index);
    }, &collect);
  }
  const uint32_t first = R_AssignSortedMaterials(g_sort.sorted, g_sort.sortBytes, count);
  for (int32_t n = 0; n < R_OVERRIDE_MATERIAL_COUNT; ++n) {
    const uint32_t at = first + uint32_t(n);
    g_sort.sorted[at] = uint16_t(n);
    g_sort.sortBytes[at] = SORT_OVERRIDE;
    g_sort.overrideSorted[n] = uint16_t(at);
    // The assignment above gets no pool index of an override slot, so this template was not reset.
    // Only its index bits are replaced and its other bits survive.
    RMaterialTemplates& t = g_sort.templates[n];
    t.sortKey = uint64_t{SORT_OVERRIDE} << 6;
    // Indices past the 13 bits cannot be carried; they stay inside them.
    t.drawSurf = (t.drawSurf & ~R_DRAWSURF_SORTED_INDEX_MASK) |
                 ((uint64_t(at) << R_DRAWSURF_SORTED_INDEX_SHIFT) & R_DRAWSURF_SORTED_INDEX_MASK);
    g_sort.references[at] = RMaterialReference{1, {uint16_t(n), 0, 0, 0, 0}};
  }
  const uint32_t total = g_sort.assigned + R_OVERRIDE_MATERIAL_COUNT;
  g_sort.count = total;
  // Category ranges.
  uint32_t pos = 0, c = 0;
  // With bytes 0, 0, 2 and the overrides at 3, categories 0, 1 and 2 start at 0, 2 and 2. Category
  // 3 finds pos at the gap, jumps over it and starts right behind the overrides.
  for (; c + 1 < R_MATERIAL_CATEGORY_COUNT; ++c) {
    if (pos == first) {
      pos += R_OVERRIDE_MATERIAL_COUNT;
      if (pos > total) break;
    }
    g_sort.categories[c] = uint16_t(pos);
    while (pos < total && pos != first && g_sort.sortBytes[pos] == c) ++pos;
  }
  // The loop above stops one short, so the last entry always holds the list capacity.
  for (; c < R_MATERIAL_CATEGORY_COUNT; ++c) g_sort.categories[c] = uint16_t(R_SORTED_LIST_CAPACITY);
  // The static models' shadow casters that share the default material's
  // groups are keyed under its sorted index, which every sort may move.
  // The registered built-in row only: a by-name look-up of a material no
  // zone holds waits for the database, which a sort must never do.
  const RMaterialTemplates* d = R_GetMaterialTemplates(R_GetBuiltinMaterial(0));
  // Must follow the assignment, as the index is unpacked from the template just written. Without a
  // default material the index is 0.
  R_SetStaticModelDefaultMaterial(
      d ? uint32_t((d->drawSurf & R_DRAWSURF_SORTED_INDEX_MASK) >> R_DRAWSURF_SORTED_INDEX_SHIFT) : 0);
}

// Only stores the values; the order already built stays as it is until the next sort.
void R_SetMaterialSortWorldLighting(bool worldLoaded, uint8_t lightingFlags) {
  g_sort.worldLoaded = worldLoaded;
  g_sort.worldLightingFlags = lightingFlags;
}

// The pointer leads into g_sort, so a later sort rewrites what it shows.
const RMaterialTemplates* R_GetMaterialTemplates(const Material* material) {
  if (!material) return nullptr;
  const uint32_t index = indexOf(material);
  if (index >= POOL_CAPACITY) return nullptr;
  // An override material is found by address: it is no loaded asset.
  if (index == 0) {
    const int32_t slot = R_FindOverrideMaterialSlot(material);
    if (slot >= 0) return &g_sort.templates[slot];
  }
  return &g_sort.templates[index];
}
// Includes the override rows and is 0 until the first sort.
uint32_t R_GetSortedMaterialCount() { return g_sort.count; }
// Checked against the capacity and not the current count, so positions past
// R_GetSortedMaterialCount can return leftovers.
uint16_t R_GetSortedMaterial(uint32_t sortedIndex) {
  return sortedIndex < POOL_CAPACITY ? g_sort.sorted[sortedIndex] : 0;
}
uint8_t R_GetSortedMaterialSortByte(uint32_t sortedIndex) {
  return sortedIndex < POOL_CAPACITY ? g_sort.sortBytes[sortedIndex] : 0;
}
// An invalid category gives the same value as one the scan never reached.
uint16_t R_GetMaterialCategoryStart(uint32_t category) {
  return category < R_MATERIAL_CATEGORY_COUNT ? g_sort.categories[category] : uint16_t(R_SORTED_LIST_CAPACITY);
}
const RMaterialReference* R_GetMaterialReference(uint32_t sortedIndex) {
  return sortedIndex < POOL_CAPACITY ? &g_sort.references[sortedIndex] : nullptr;
}
// An invalid slot gives 0, which is also a possible sorted index.
uint16_t R_GetOverrideSortedIndex(int32_t slot) {
  return slot >= 0 && slot < R_OVERRIDE_MATERIAL_COUNT ? g_sort.overrideSorted[slot] : 0;
}

// ---------------------------------------------------------------------------
// Trigger flags
// ---------------------------------------------------------------------------

void R_MarkMaterialsChanged() {
  // A full sort covers what a loaded zone asks for, so the weaker request is withdrawn.
  g_changed.store(true, std::memory_order_release);
  g_zoneLoaded.store(false, std::memory_order_release);
}

void R_NoteZoneLoaded() {
  if (!g_changed.load(std::memory_order_acquire)) g_zoneLoaded.store(true, std::memory_order_release);
}

bool R_MaterialsChangedPending() { return g_changed.load(std::memory_order_acquire); }
bool R_MaterialSortZonePending() { return g_zoneLoaded.load(std::memory_order_acquire); }
void R_SetMaterialSortZonePending(bool pending) { g_zoneLoaded.store(pending, std::memory_order_release); }
void R_SetMaterialSortBlocked(bool blocked) { g_blocked.store(blocked); }

// Returns 2 after a sort, 1 after a world-surface request alone, and 0 when nothing was done.
// While blocked the flags stay set, so the request is served by a later call.
int32_t R_RunMaterialSortTriggers() {
  if (g_blocked.load()) return 0;
  if (g_changed.load(std::memory_order_acquire)) {
    // The flag is still set here, so the sort is tried again on the next call.
    if (!Sys_IsDatabaseReady()) return 0;
    // Cleared before the sort, so a change marked while it runs stays pending and causes another
    // one.
    g_changed.store(false);
    g_zoneLoaded.store(false);
    R_SortMaterials();
    R_RequestWorldSurfacePreparation(false);
    return 2;
  }
  if (g_zoneLoaded.load(std::memory_order_acquire)) {
    const RMaterialAssets* a = assets();
    // Waits with the flag kept while a load is in progress; without the hook the load counts as
    // finished.
    if (a && a->loadInProgress && a->loadInProgress()) return 0;
    g_zoneLoaded.store(false);
    R_RequestWorldSurfacePreparation(true);
    return 1;
  }
  return 0;
}
