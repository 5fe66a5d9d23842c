// Pass set-up and shader-argument upload.
#include "renderer/back/draw/r_pass.h"

#include <atomic>
#include <cstring>

#include "core/dvars/dvar.h"
#include "core/error.h"
#include "core/print.h"
#include "renderer/back/draw/r_render_state.h"
#include "renderer/back/draw/r_slots.h"
#include "renderer/device/r_image.h"
#include "renderer/device/r_image_registry.h"
#include "renderer/device/r_state_objects.h"
#include "renderer/front/r_dvars.h"
#include "renderer/front/r_warnings.h"

namespace {

ID3D11ShaderResourceView* g_subdivisionView = nullptr;
ID3D11Buffer* g_exposureBuffer = nullptr;
ID3D11Buffer* g_objectBuffers[2] = {};
void (*g_waterUpdater)(GfxWaterRecord*) = nullptr;
GfxDebugImageSettings g_debug{1, 1, 1, 1, 2, 1, 1, 1, 0, false};

constexpr uint32_t VS_SLOTS_TEXTURES[3] = {R_VS_TEXTURE_SLOTS, R_DS_TEXTURE_SLOTS, R_PS_TEXTURE_SLOTS};
constexpr uint32_t STAGE_SAMPLERS[3] = {R_VS_SAMPLER_SLOTS, R_DS_SAMPLER_SLOTS, R_PS_SAMPLER_SLOTS};
constexpr uint8_t STAGE_BITS[3] = {SHADER_STAGE_VERTEX, SHADER_STAGE_DOMAIN, SHADER_STAGE_PIXEL};

GfxTechniquePass* currentPass(const GfxDeviceState* d) {
  return static_cast<GfxTechniquePass*>(const_cast<void*>(d->pass));
}
const GfxTechnique* currentTechnique(const GfxDeviceState* d) { return static_cast<const GfxTechnique*>(d->technique); }
ID3D11DeviceChild* objectOf(const GfxShaderRecord* s) { return s ? s->object : nullptr; }

// The low word of a code-constant key: bytes 8-11 of the argument.
uint32_t argWord(const ShaderArgument* a) {
  uint32_t w;
  std::memcpy(&w, &a->u, sizeof(w));
  return w;
}

// Registers of an older multi-register span whose head named `old` lose
// their head's key, so that the span is copied whole next time.
void invalidateSpanHead(uint64_t* keyAtD, uint64_t old) {
  if (old == R_INVALID_ARG_KEY) return;
  const uint32_t p = uint32_t(old >> 32) & 3u;
  if (!p) return;
  uint64_t* head = keyAtD - p;
  if (*head == (old & ~(uint64_t(3) << 32))) *head = R_INVALID_ARG_KEY;
}

// ---------------------------------------------------------------------------
// The pass check
// ---------------------------------------------------------------------------

bool stageSlotsFit(uint8_t mask, uint32_t slot, const uint32_t (&limits)[3]) {
  for (uint32_t s = 0; s < 3; ++s)
    if ((mask & STAGE_BITS[s]) && slot >= limits[s]) return false;
  return true;
}

// Argument i of a loaded array, by copy: the array may be only 4-aligned
// and a literal argument holds a pointer.
ShaderArgument argumentAt(const ShaderArgument* args, uint32_t i) {
  ShaderArgument a;
  std::memcpy(&a, reinterpret_cast<const uint8_t*>(args) + size_t(i) * sizeof(ShaderArgument), sizeof(a));
  return a;
}

bool argumentInRange(const ShaderArgument& a, uint32_t category) {
  if (a.kind >= SHADER_ARG_KIND_COUNT) return false;
  if (category != R_ARGS_STABLE && a.kind > SHADER_ARG_CODE_SAMPLER) return false;
  switch (a.kind) {
    case SHADER_ARG_CODE_CONST: {
      const ShaderArgCodeConst& c = a.u.codeConst;
      if (c.id >= R_CODE_CONSTANT_COUNT || c.rowCount == 0 || c.rowCount > 4) return false;
      if (uint32_t(a.dest) + c.rowCount > R_CATEGORY_REGISTERS[category]) return false;
      if (c.id >= R_CODE_MATRIX_FIRST) return uint32_t(c.firstRow) + c.rowCount <= 4;
      return uint32_t(c.id) + c.rowCount <= R_CODE_VECTOR_COUNT;
    }
    case SHADER_ARG_CODE_TEXTURE:
      return a.u.codeId < R_CODE_TEXTURE_COUNT && stageSlotsFit(a.stageMask, a.dest, VS_SLOTS_TEXTURES);
    case SHADER_ARG_CODE_SAMPLER:
      return a.u.codeId < R_CODE_TEXTURE_COUNT && stageSlotsFit(a.stageMask, a.dest, STAGE_SAMPLERS);
    case SHADER_ARG_MATERIAL_CONST: return true;
    case SHADER_ARG_LITERAL_CONST: return a.u.literal && a.dest < R_CATEGORY_REGISTERS[category];
    case SHADER_ARG_MATERIAL_TEXTURE: return stageSlotsFit(a.stageMask, a.dest, VS_SLOTS_TEXTURES);
    case SHADER_ARG_MATERIAL_SAMPLER: return stageSlotsFit(a.stageMask, a.dest, STAGE_SAMPLERS);
  }
  return false;
}

// ---------------------------------------------------------------------------
// Buffers
// ---------------------------------------------------------------------------

// The pass's buffers, through the device state's small cache. A pass whose
// size is larger than its buffer uploads what the buffer holds: the sizes
// come from fast files.
// What the record of a category's walk watches: the version buckets its
// code constants read, and whether it has other arguments. Read from a
// checked pass only; until then nothing is recorded and every walk visits
// everything.
GfxArgCategoryRecord describeCategory(const GfxTechniquePass* pass, uint32_t first, uint32_t n) {
  GfxArgCategoryRecord r{};
  const uint8_t check =
      std::atomic_ref<uint8_t>(const_cast<uint8_t&>(pass->argCheck)).load(std::memory_order_acquire);
  if (!pass->args || check != R_PASS_VALID) {
    r.bucketCount = R_RECORDED_BUCKETS + 1;
    return r;
  }
  for (uint32_t i = first; i < first + n; ++i) {
    const ShaderArgument a = argumentAt(pass->args, i);
    if (a.kind == SHADER_ARG_MATERIAL_CONST) continue;  // in the material's own buffers: nothing to walk
    if (a.kind != SHADER_ARG_CODE_CONST) {
      if (r.slotCount < R_RECORDED_SLOT_ARGS) r.slotIndex[r.slotCount] = uint8_t(i - first);
      if (r.slotCount <= R_RECORDED_SLOT_ARGS) ++r.slotCount;
      continue;
    }
    const uint32_t id = a.u.codeConst.id;
    const uint32_t bucket =
        id >= R_CODE_MATRIX_FIRST ? R_VersionBucketOfGroup(R_MatrixGroup(id)) : R_VersionBucketOfConst(id);
    bool seen = false;
    for (uint32_t k = 0; k < r.bucketCount && k < R_RECORDED_BUCKETS; ++k) seen |= r.buckets[k] == bucket;
    if (seen) continue;
    if (r.bucketCount < R_RECORDED_BUCKETS) r.buckets[r.bucketCount] = uint8_t(bucket);
    if (r.bucketCount <= R_RECORDED_BUCKETS) ++r.bucketCount;
  }
  // The leading code constants, and whether anything after them writes a
  // register; their spans, marked register by register.
  uint32_t run = 0;
  while (run < n && argumentAt(pass->args, first + run).kind == SHADER_ARG_CODE_CONST) ++run;
  bool leads = true;
  for (uint32_t i = first + run; leads && i < first + n; ++i) {
    const uint8_t kind = argumentAt(pass->args, i).kind;
    leads = kind != SHADER_ARG_CODE_CONST && kind != SHADER_ARG_LITERAL_CONST;
  }
  uint8_t used[R_PER_PRIM_REGISTERS] = {};
  bool disjoint = true;
  for (uint32_t i = first; disjoint && i < first + run; ++i) {
    const ShaderArgument a = argumentAt(pass->args, i);
    for (uint32_t row = 0; disjoint && row < a.u.codeConst.rowCount; ++row) disjoint = !used[a.dest + row]++;
  }
  r.codeRunLeads = leads;
  r.codeRun = leads ? uint8_t(run) : 0;
  r.codeSpansDisjoint = leads && disjoint;
  return r;
}

// Raised whenever a pass's check is published: a pass record made again
// in the same memory (a zone loaded where another was) is checked again,
// and the records kept of the pass at that address are then stale.
std::atomic<uint32_t> g_passChecks{0};

// Raised with every event after which what a record found may no longer
// stand although nothing the record itself compares moved: a published
// pass check, keys written through R_CodeMatrixArgCurrent, material tables
// made again, debug image replacement turned on or off. With the buffer
// generation (both only grow, so their sum stays only while both stay) it
// is the epoch under which a category of a pass is known quiet.
std::atomic<uint64_t> g_uploadEpochEvents{0};
inline void raiseUploadEpoch() { g_uploadEpochEvents.fetch_add(1, std::memory_order_acq_rel); }
inline uint64_t uploadEpoch() {
  return uint64_t(R_GetConstantBufferGeneration()) + g_uploadEpochEvents.load(std::memory_order_acquire);
}

[[gnu::noinline]] GfxPassBufferEntry& lookUpPassBuffers(GfxPassBufferEntry& e, const GfxTechniquePass* pass,
                                                         uint32_t generation, uint32_t checks) {
  e.pass = pass;
  e.generation = generation;
  e.passChecks = checks;
  for (uint8_t& q : e.quiet) q = 0;
  uint32_t first = 0;
  for (uint32_t c = 0; c < R_ARG_CATEGORIES; ++c) {
    e.records[c] = describeCategory(pass, first, pass->argCounts[c]);
    first += pass->argCounts[c];
    ID3D11Buffer* b =
        pass->bufferSizes[c] ? R_GetGroupConstantBuffer(int32_t(c), pass->bufferGroup, pass->bufferIndex[c]) : nullptr;
    D3D11_BUFFER_DESC desc{};
    if (b) b->GetDesc(&desc);
    e.buffers[c] = b;
    e.bytes[c] = b ? (pass->bufferSizes[c] < desc.ByteWidth ? pass->bufferSizes[c] : desc.ByteWidth) : 0;
  }
  e.tessellated = pass->hullShader || pass->domainShader;
  for (GfxArgCategoryRecord& r : e.records)
    r.lean = r.codeRunLeads && !e.tessellated && r.bucketCount <= R_RECORDED_BUCKETS &&
             r.slotCount <= R_RECORDED_SLOT_ARGS;
  return e;
}
// A technique's passes lie 72 bytes apart (9 units of 8): consecutive
// passes take consecutive entries, with no division on the way.
inline uint32_t passBufferSlot(const GfxTechniquePass* pass) {
  static_assert(sizeof(GfxTechniquePass) % 16 == 8);
  return uint32_t(reinterpret_cast<uintptr_t>(pass) >> 3) % R_PASS_BUFFER_CACHE_SIZE;
}
inline GfxPassBufferEntry& passBuffers(GfxDeviceState* d, const GfxTechniquePass* pass) {
  const uint32_t generation = R_GetConstantBufferGeneration();
  const uint32_t checks = g_passChecks.load(std::memory_order_acquire);
  GfxPassBufferEntry& e = d->passBuffers[passBufferSlot(pass)];
  if (e.pass == pass && e.generation == generation && e.passChecks == checks) [[likely]]
    return e;
  return lookUpPassBuffers(e, pass, generation, checks);
}
ID3D11Buffer* passBuffer(GfxDeviceState* d, const GfxTechniquePass* pass, uint32_t category) {
  return passBuffers(d, pass).buffers[category];
}

[[gnu::always_inline]] inline bool bindBuffer(GfxDeviceState* d, const GfxTechniquePass* pass, uint32_t category,
                                              ID3D11Buffer* buffer) {
  GfxArgCategory& cat = d->categories[category];
  ID3D11DeviceContext* c = d->context;
  bool changed = false;
  if (cat.vertexPixelBuffer != buffer) {
    c->VSSetConstantBuffers(category, 1, &buffer);
    c->PSSetConstantBuffers(category, 1, &buffer);
    cat.vertexPixelBuffer = buffer;
    changed = true;
  }
  if (pass->hullShader || pass->domainShader) {
    if (cat.hullDomainBuffer != buffer) {
      c->HSSetConstantBuffers(category, 1, &buffer);
      c->DSSetConstantBuffers(category, 1, &buffer);
      cat.hullDomainBuffer = buffer;
    }
    // The tessellation stages read what the last draw left: always sent.
    return buffer != nullptr;
  }
  return changed && buffer != nullptr;
}
bool bindCategoryBuffer(GfxDeviceState* d, const GfxTechniquePass* pass, uint32_t category) {
  return bindBuffer(d, pass, category, passBuffer(d, pass, category));
}

// ---------------------------------------------------------------------------
// The argument walk
// ---------------------------------------------------------------------------

// The slot setters of the walk, kept here so the per-draw loop makes no
// call for an unchanged slot (the same rules as R_SetPsTexture and its
// kin: equal values change nothing, a change widens the stage's range).
inline void widen(GfxDirtyRange& r, uint32_t slot) {
  if (int32_t(slot) < r.first) r.first = int32_t(slot);
  if (int32_t(slot) > r.last) r.last = int32_t(slot);
}
inline void setView(GfxDeviceState* d, ID3D11ShaderResourceView** slots, GfxDirtyRange& r, uint32_t slot,
                    ID3D11ShaderResourceView* v) {
  if (slots[slot] == v) return;
  slots[slot] = v;
  widen(r, slot);
  R_DeviceSlotsChanged(d);
}
inline void setByte(GfxDeviceState* d, uint8_t* slots, GfxDirtyRange& r, uint32_t slot, uint8_t b) {
  if (slots[slot] == b) return;
  slots[slot] = b;
  widen(r, slot);
  R_DeviceSlotsChanged(d);
}
// Slots were checked against every stage of the mask with the pass.
[[gnu::always_inline]] inline void setTextureOnStages(GfxDeviceState* d, uint8_t mask, uint32_t slot,
                                                      const GfxImage* image) {
  ID3D11ShaderResourceView* view = image ? image->view : nullptr;
  if (mask & SHADER_STAGE_VERTEX) setView(d, d->vsTextures, d->vsTextureDirty, slot, view);
  if (mask & SHADER_STAGE_DOMAIN) setView(d, d->dsTextures, d->dsTextureDirty, slot, view);
  if (mask & SHADER_STAGE_PIXEL) setView(d, d->psTextures, d->psTextureDirty, slot, view);
}
[[gnu::always_inline]] inline void setSamplerOnStages(GfxDeviceState* d, uint8_t mask, uint32_t slot,
                                                      uint8_t sampler) {
  if (mask & SHADER_STAGE_VERTEX) setByte(d, d->vsSamplers, d->vsSamplerDirty, slot, sampler);
  if (mask & SHADER_STAGE_DOMAIN) setByte(d, d->dsSamplers, d->dsSamplerDirty, slot, sampler);
  if (mask & SHADER_STAGE_PIXEL) setByte(d, d->psSamplers, d->psSamplerDirty, slot, sampler);
}
inline uint8_t capFilter(uint8_t sampler, uint8_t cap) {
  if ((sampler & R_SAMPLER_FILTER_LEVEL_MASK) <= cap) return sampler;
  return uint8_t((sampler & ~R_SAMPLER_FILTER_LEVEL_MASK) | (cap & R_SAMPLER_FILTER_LEVEL_MASK));
}

// The key a code-constant argument gives its first register: bytes 8-11
// of the argument (`word`) and 4 x the version of its source, the code
// constant's own or, for a code matrix, its group's.
inline uint64_t codeConstKey(const GfxSourceState* s, uint32_t word) {
  const uint32_t id = word & 0xFFFFu;
  const uint64_t version = id >= R_CODE_MATRIX_FIRST ? s->matrixVersions[R_MatrixGroup(id)] : s->constVersions[id];
  return word | version << 34;
}

// Keys written through R_CodeMatrixArgCurrent, whose category is not
// known there: every category counts them as changed.
std::atomic<uint64_t> g_looseKeyWrites{0};

inline bool matrixArgCurrent(const GfxSourceState* s, uint64_t* keys, const ShaderArgument* a) {
  const uint64_t k = codeConstKey(s, argWord(a));
  if (keys[0] == k) return true;
  g_looseKeyWrites.fetch_add(1, std::memory_order_relaxed);
  raiseUploadEpoch();
  invalidateSpanHead(keys, keys[0]);
  for (uint32_t i = 0; i < a->u.codeConst.rowCount; ++i) keys[i] = k | (uint64_t(i) << 32);
  return false;
}

// A code constant whose first register's key differs from `key`: the new
// keys are stored and the rows copied into staging. A single vector row,
// the common case, is copied in line.
[[gnu::noinline]] void copyCodeRows(GfxSourceState* s, GfxArgCategory& cat, uint32_t dest, uint32_t word,
                                    uint64_t key) {
  uint64_t* keys = &cat.cacheKeys[dest];
  const uint32_t id = word & 0xFFFFu, firstRow = (word >> 16) & 0xFFu, rows = word >> 24;
  R_KeysChanged(cat);
  invalidateSpanHead(keys, *keys);
  if (id >= R_CODE_MATRIX_FIRST) {
    for (uint32_t i = 0; i < rows; ++i) keys[i] = key | (uint64_t(i) << 32);
    std::memcpy(cat.registers[dest], R_GetCodeMatrix(s, id, firstRow), size_t(rows) * 16);
  } else {
    *keys = key;
    std::memcpy(cat.registers[dest], s->input.consts[id], size_t(rows) * 16);
  }
}
[[gnu::always_inline]] inline void copyCodeConstant(GfxSourceState* s, GfxArgCategory& cat, uint32_t dest,
                                                    uint32_t word, uint64_t key) {
  const uint32_t id = word & 0xFFFFu;
  uint64_t* keys = &cat.cacheKeys[dest];
  // One row of a vector whose register held no span's later row.
  if ((word >> 24) == 1 && id < R_CODE_MATRIX_FIRST && ((*keys >> 32) & 3u) == 0) {
    R_KeysChanged(cat);
    *keys = key;
    std::memcpy(cat.registers[dest], s->input.consts[id], 16);
    return;
  }
  copyCodeRows(s, cat, dest, word, key);
}

// The walk of a category's leading code constants alone (n of them, read
// in place): whether a register was written.
inline bool walkCodeRun(GfxSourceState* s, GfxArgCategory& cat, const ShaderArgument* args, uint32_t n) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(args);
  bool written = false;
  for (uint32_t i = 0; i < n; ++i, p += sizeof(ShaderArgument)) {
    uint16_t dest;
    std::memcpy(&dest, p + offsetof(ShaderArgument, dest), sizeof(dest));
    uint32_t word;
    std::memcpy(&word, p + offsetof(ShaderArgument, u), sizeof(word));
    const uint64_t key = codeConstKey(s, word);
    if (cat.cacheKeys[dest] == key) [[likely]]
      continue;
    copyCodeConstant(s, cat, dest, word, key);
    written = true;
  }
  return written;
}

// The material's texture table as the walk reads it.
struct TextureTable {
  const GfxMaterialTexture* entries;
  uint32_t count;
};
inline TextureTable textureTableOf(const Material* material) {
  const GfxMaterialRecord* m = R_MaterialRecord(material);
  if (!m || !m->textures) return {nullptr, 0};
  return {m->textures, m->textureCount};
}
// The first entry at or after `from` with the hash, or the table's count.
// Only the hash of an entry is read while searching: entries are 4-aligned.
inline uint32_t findTexture(const TextureTable& t, uint32_t from, uint32_t nameHash) {
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(t.entries);
  for (uint32_t at = from; at < t.count; ++at) {
    uint32_t hash;
    std::memcpy(&hash, bytes + size_t(at) * sizeof(GfxMaterialTexture), sizeof(hash));
    if (hash == nameHash) return at;
  }
  return t.count;
}

// A material texture argument: the table entry with its hash at or after
// the cursor, its image (a water image made for the time first), debug
// replacement, bound on the stages of the mask. Returns the next cursor.
// The image of a water texture: made again when the time it was made for
// is not the current one.
[[gnu::noinline]] GfxImage* waterImage(GfxDrawContext c, GfxWaterRecord* record) {
  // The grid lies in the zone's memory, 4-aligned: its time and image are
  // read and written by copy.
  auto* water = reinterpret_cast<uint8_t*>(record);
  if (!water) return nullptr;
  const bool drawWater = !rdv.r_drawWater || rdv.r_drawWater->current.enabled;
  const float now = drawWater ? c.source->sceneTime : R_WATER_FIXED_TIME;
  float written;
  std::memcpy(&written, water + offsetof(GfxWaterRecord, writeTime), sizeof(written));
  if (written != now) {
    std::memcpy(water + offsetof(GfxWaterRecord, writeTime), &now, sizeof(now));
    if (g_waterUpdater) g_waterUpdater(record);
  }
  GfxImage* image;
  std::memcpy(&image, water + offsetof(GfxWaterRecord, image), sizeof(image));
  return image;
}

// A material texture argument: the table entry with its hash at or after
// the cursor, its image (a water image made for the time first), debug
// replacement, bound on the stages of the mask. Returns the next cursor.
// The entry's image bound on the stages of the mask (a water image made
// for the time first, debug replacement).
[[gnu::always_inline]] inline void bindMaterialTexture(GfxDrawContext c, const GfxMaterialTexture& entry, uint8_t mask,
                                                       uint32_t dest) {
  GfxImage* image = entry.semantic == R_TEXTURE_SEMANTIC_WATER ? waterImage(c, entry.u.water) : entry.u.image;
  if (g_debug.enabled && (c.source->flags & R_SOURCE_FLAG_DEBUG_IMAGES)) R_OverrideDebugImage(&image, &entry);
  setTextureOnStages(c.device, mask, dest, image);
}
[[gnu::always_inline]] inline uint32_t materialTextureArg(GfxDrawContext c, const TextureTable& table, uint8_t mask,
                                                          uint32_t dest, uint32_t nameHash, uint32_t cursor) {
  const uint32_t at = findTexture(table, cursor, nameHash);
  // A hash the table lacks binds nothing; the next search starts where
  // this one did.
  if (at >= table.count) return cursor;
  bindMaterialTexture(c, R_MaterialTextureAt(table.entries, at), mask, dest);
  return at + 1;
}

// Moves whenever the contents of material texture tables may have changed
// other than their entries' images and sampler bytes (records freed and
// made again): the table searches kept by the pass records then go.
std::atomic<uint32_t> g_materialTables{1};

// What a walk resolves of the slot arguments, for the record of its
// category (null: nothing is kept).
struct SlotCapture {
  GfxArgCategoryRecord* record;
  uint32_t count;
  bool complete;
  bool readTable;
  void add(uint8_t kind, uint8_t mask, uint32_t slot, uint32_t entry, uint32_t word) {
    if (count >= R_RECORDED_SLOT_ARGS) {
      complete = false;
      return;
    }
    record->bindings[count++] = {kind, mask, uint8_t(slot), uint8_t(entry), word};
  }
};

// The argument walk. The arguments of a drawn pass were checked with the
// pass, so ids, registers and slots are in range; they are read in place
// (the array may be only 4-aligned, a literal argument holds a pointer).
// `MATERIAL_KINDS` false: the pass check allows only kinds 0-2 (the
// per-primitive and per-object lists). `CODE_CONSTS` false: the code
// constants are known to be up to date and are passed over. `INDEXED`:
// only the arguments at `indices` (n of them, in order) are walked.
// `capture`: the slot arguments resolved are listed there.
template <bool MATERIAL_KINDS, bool CODE_CONSTS = true, bool INDEXED = false, bool CAPTURE = false>
bool walkArgs(GfxDrawContext c, GfxArgCategory& cat, const ShaderArgument* args, uint32_t n,
              const uint8_t* indices = nullptr, SlotCapture* capture = nullptr) {
  GfxSourceState* const s = c.source;
  GfxDeviceState* const d = c.device;
  const uint8_t* const base = reinterpret_cast<const uint8_t*>(args);
  bool written = false;
  uint32_t cursor = 0;
  TextureTable table{nullptr, 0};
  bool tableRead = false;
  for (uint32_t i = 0; i < n; ++i) {
    const uint8_t* const p = base + size_t(INDEXED ? indices[i] : i) * sizeof(ShaderArgument);
    const uint8_t kind = p[0], mask = p[1];
    uint16_t dest;
    std::memcpy(&dest, p + offsetof(ShaderArgument, dest), sizeof(dest));
    uint32_t word;
    std::memcpy(&word, p + offsetof(ShaderArgument, u), sizeof(word));
    switch (kind) {
      case SHADER_ARG_CODE_CONST: {
        if constexpr (!CODE_CONSTS) break;
        const uint64_t key = codeConstKey(s, word);
        if (cat.cacheKeys[dest] == key) break;
        copyCodeConstant(s, cat, dest, word, key);
        written = true;
        break;
      }
      case SHADER_ARG_CODE_TEXTURE: {
        if constexpr (CAPTURE) capture->add(kind, mask, dest, 0, word);
        GfxImage* image = s->input.codeImages[word];
        if (!image) R_WarnInvalidCodeTexture(word);
        setTextureOnStages(d, mask, dest, image);
        break;
      }
      case SHADER_ARG_CODE_SAMPLER:
        if constexpr (CAPTURE) capture->add(kind, mask, dest, 0, word);
        setSamplerOnStages(d, mask, dest, capFilter(s->input.codeSamplers[word], s->samplerFilterCap));
        break;
      case SHADER_ARG_LITERAL_CONST:
        if constexpr (CAPTURE) capture->complete = false;
        if constexpr (MATERIAL_KINDS) {
          const float* literal;
          std::memcpy(&literal, p + offsetof(ShaderArgument, u), sizeof(literal));
          if (literal) std::memcpy(cat.registers[dest], literal, 16);
          else std::memset(cat.registers[dest], 0, 16);
          cat.cacheKeys[dest] = R_INVALID_ARG_KEY;
          R_KeysChanged(cat);
          written = true;
        }
        break;
      case SHADER_ARG_MATERIAL_TEXTURE:
      case SHADER_ARG_MATERIAL_SAMPLER:
        if constexpr (MATERIAL_KINDS) {
          if (!tableRead) {
            table = textureTableOf(d->material);
            tableRead = true;
          }
          if (!table.entries) {
            if constexpr (CAPTURE) capture->complete = false;
            break;
          }
          if (kind == SHADER_ARG_MATERIAL_TEXTURE) {
            const uint32_t next = materialTextureArg(c, table, mask, dest, word, cursor);
            // A hash the table lacks is searched for again at every walk.
            if constexpr (CAPTURE) {
              if (next != cursor) capture->add(kind, mask, dest, next - 1, word);
              else capture->complete = false;
              capture->readTable = true;
            }
            cursor = next;
          } else {
            const uint32_t at = findTexture(table, 0, word);
            if constexpr (CAPTURE) {
              if (at < table.count) capture->add(kind, mask, dest, at, word);
              else capture->complete = false;
              capture->readTable = true;
            }
            if (at < table.count)
              setSamplerOnStages(d, mask, dest,
                                 capFilter(R_MaterialTextureAt(table.entries, at).samplerState, s->samplerFilterCap));
          }
        }
        break;
      default: break;  // material constants are in the material's own buffers
    }
  }
  return written;
}

bool walk(GfxDrawContext c, uint32_t category, const ShaderArgument* args, uint32_t n) {
  return walkArgs<true>(c, c.device->categories[category], args, n);
}

inline uint32_t firstArgOf(const GfxTechniquePass* pass, uint32_t category) {
  uint32_t first = 0;
  for (uint32_t k = 0; k < category; ++k) first += pass->argCounts[k];
  return first;
}

[[gnu::always_inline]] inline bool slotsPending(const GfxDeviceState* d) {
  return d->vsSamplerDirty.first <= d->vsSamplerDirty.last || d->dsSamplerDirty.first <= d->dsSamplerDirty.last ||
         d->psSamplerDirty.first <= d->psSamplerDirty.last || d->vsTextureDirty.first <= d->vsTextureDirty.last ||
         d->dsTextureDirty.first <= d->dsTextureDirty.last || d->psTextureDirty.first <= d->psTextureDirty.last;
}

// Whether the record's resolved slot arguments still stand for the
// device state's material.
inline bool bindingsHold(const GfxArgCategoryRecord& r, const GfxDeviceState* d) {
  if (!r.bindingsKnown) return false;
  return !r.bindingsReadTable ||
         (r.bindingMaterial == d->material && r.bindingTables == g_materialTables.load(std::memory_order_relaxed));
}

// The slot arguments bound again from the record, in walk order and with
// the walk's reads of what is bound: false, before binding anything, when
// a table entry found no longer holds its hash (the walk is needed).
template <bool MATERIAL_KINDS>
bool replaySlots(GfxDrawContext c, const GfxArgCategoryRecord& r) {
  GfxSourceState* const s = c.source;
  GfxDeviceState* const d = c.device;
  TextureTable table{nullptr, 0};
  if (MATERIAL_KINDS && r.bindingsReadTable) {
    table = textureTableOf(d->material);
    if (!table.entries) return false;
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(table.entries);
    for (uint32_t k = 0; k < r.bindingCount; ++k) {
      const GfxSlotBinding& b = r.bindings[k];
      if (b.kind != SHADER_ARG_MATERIAL_TEXTURE && b.kind != SHADER_ARG_MATERIAL_SAMPLER) continue;
      uint32_t hash;
      if (b.entry >= table.count) return false;
      std::memcpy(&hash, bytes + size_t(b.entry) * sizeof(GfxMaterialTexture), sizeof(hash));
      if (hash != b.word) return false;
    }
  }
  for (uint32_t k = 0; k < r.bindingCount; ++k) {
    const GfxSlotBinding& b = r.bindings[k];
    switch (b.kind) {
      case SHADER_ARG_CODE_TEXTURE: {
        GfxImage* image = s->input.codeImages[b.word];
        if (!image) R_WarnInvalidCodeTexture(b.word);
        setTextureOnStages(d, b.stageMask, b.slot, image);
        break;
      }
      case SHADER_ARG_CODE_SAMPLER:
        setSamplerOnStages(d, b.stageMask, b.slot, capFilter(s->input.codeSamplers[b.word], s->samplerFilterCap));
        break;
      case SHADER_ARG_MATERIAL_TEXTURE:
        if constexpr (MATERIAL_KINDS) bindMaterialTexture(c, R_MaterialTextureAt(table.entries, b.entry), b.stageMask, b.slot);
        break;
      case SHADER_ARG_MATERIAL_SAMPLER:
        if constexpr (MATERIAL_KINDS)
          setSamplerOnStages(d, b.stageMask, b.slot,
                             capFilter(R_MaterialTextureAt(table.entries, b.entry).samplerState, s->samplerFilterCap));
        break;
      default: break;
    }
  }
  return true;
}

// What the padding watches of a record read.
constexpr uint64_t g_stillWord = 0;

inline bool debugApplies(const GfxSourceState* s) {
  return g_debug.enabled && (s->flags & R_SOURCE_FLAG_DEBUG_IMAGES);
}
inline uint64_t wordAt(const void* at) {
  uint64_t w;
  std::memcpy(&w, at, sizeof(w));
  return w;
}

// After the record's bindings were bound, by a walk or a replay: what they
// read and left. Not kept when a bind reads something afresh every time
// (a water image's time, debug replacement, the warning of a missing code
// image) or watches more than the record holds.
void noteUnchanged(GfxDrawContext c, GfxArgCategoryRecord& r) {
  const GfxSourceState* const s = c.source;
  const GfxDeviceState* const d = c.device;
  r.unchangedKnown = false;
  if (!r.bindingsKnown || !s->codeSlotStamp || debugApplies(s)) return;
  const TextureTable table = textureTableOf(d->material);
  uint32_t n = 0;
  // A word two bindings read (a texture and its sampler share an entry,
  // an image may be bound twice) is watched once.
  auto watch = [&](const void* at) {
    for (uint32_t k = 0; k < n; ++k)
      if (r.watches[k].at == at) return true;
    if (n == R_RECORDED_WATCHES) return false;
    r.watches[n++] = {at, wordAt(at)};
    return true;
  };
  for (uint32_t k = 0; k < r.bindingCount; ++k) {
    const GfxSlotBinding& b = r.bindings[k];
    const GfxImage* image = nullptr;
    if (b.kind == SHADER_ARG_CODE_TEXTURE) {
      image = s->input.codeImages[b.word];
      if (!image) return;
    } else if (b.kind == SHADER_ARG_MATERIAL_TEXTURE || b.kind == SHADER_ARG_MATERIAL_SAMPLER) {
      if (!table.entries || b.entry >= table.count) return;
      const uint8_t* entry = reinterpret_cast<const uint8_t*>(table.entries) + size_t(b.entry) * sizeof(GfxMaterialTexture);
      // The hash, sampler byte and semantic; for a texture the image too.
      if (!watch(entry)) return;
      if (b.kind == SHADER_ARG_MATERIAL_SAMPLER) continue;
      const GfxMaterialTexture e = R_MaterialTextureAt(table.entries, b.entry);
      if (e.semantic == R_TEXTURE_SEMANTIC_WATER) return;
      if (!watch(entry + offsetof(GfxMaterialTexture, u))) return;
      image = e.u.image;
      if (!image) continue;
    } else {
      continue;
    }
    if (!watch(&image->view)) return;
  }
  r.watchCount = uint8_t(n);
  // Up to the next four, watches of a word that never moves: the quiet
  // test reads them four at a time.
  static_assert(R_RECORDED_WATCHES % 4 == 0);
  for (; n % 4; ++n) r.watches[n] = {&g_stillWord, 0};
  r.filterCap = s->samplerFilterCap;
  r.codeSlots = s->codeSlotStamp;
  r.deviceSlots = d->slotWrites;
  r.table = table.entries;
  r.unchangedKnown = true;
}

// Whether binding the record's slot arguments again would change nothing.
// (A record noted unchanged had its bindings listed: every listing is
// followed by a note.)
[[gnu::always_inline]] inline bool slotsUnchanged(const GfxSourceState* s, const GfxDeviceState* d,
                                                  const GfxArgCategoryRecord& r) {
  if (!r.unchangedKnown || r.codeSlots != s->codeSlotStamp || r.deviceSlots != d->slotWrites ||
      r.filterCap != s->samplerFilterCap || debugApplies(s))
    return false;
  if (r.bindingsReadTable) {
    if (r.bindingMaterial != d->material || r.bindingTables != g_materialTables.load(std::memory_order_relaxed))
      return false;
    const GfxMaterialRecord* const m = R_MaterialRecord(d->material);
    if (!m || m->textures != r.table) return false;
  }
  uint64_t moved = 0;
#pragma GCC unroll 4
  for (uint32_t k = 0; k < r.watchCount; ++k) moved |= wordAt(r.watches[k].at) ^ r.watches[k].value;
  return moved == 0;
}

// A walk of the category that lists its slot arguments in the record.
template <bool MATERIAL_KINDS, bool CODE_CONSTS, bool INDEXED>
bool walkAndCapture(GfxDrawContext c, GfxArgCategory& cat, const ShaderArgument* args, uint32_t n,
                    GfxArgCategoryRecord& record) {
  // Read before the walk: a change the walk causes leaves the list stale.
  const uint32_t tables = g_materialTables.load(std::memory_order_relaxed);
  record.bindingsKnown = false;
  record.unchangedKnown = false;
  SlotCapture capture{&record, 0, true, false};
  const bool written = walkArgs<MATERIAL_KINDS, CODE_CONSTS, INDEXED, true>(
      c, cat, args, INDEXED ? record.slotCount : n, INDEXED ? record.slotIndex : nullptr, &capture);
  if (capture.complete) {
    record.bindingCount = uint8_t(capture.count);
    record.bindingsReadTable = capture.readTable;
    record.bindingMaterial = c.device->material;
    record.bindingTables = tables;
    record.bindingsKnown = true;
  }
  return written;
}

// The slot arguments of a category whose constants were dealt with: bound
// again from the record's list while its table searches hold, else walked
// (the arguments after the leading code constants, or all of them with
// the constants passed over) and listed; nothing when binding them again
// would change nothing.
template <bool STABLE>
void uploadSlots(GfxDrawContext c, GfxArgCategory& cat, const ShaderArgument* args, uint32_t n,
                 GfxArgCategoryRecord& record) {
  if (!record.slotCount) return;
  if (record.slotCount > R_RECORDED_SLOT_ARGS) {
    walkArgs<STABLE, false>(c, cat, args, n);
    return;
  }
  if (slotsUnchanged(c.source, c.device, record)) return;
  if (!(bindingsHold(record, c.device) && replaySlots<STABLE>(c, record)))
    walkAndCapture<STABLE, false, true>(c, cat, args, n, record);
  noteUnchanged(c, record);
}

template <uint32_t CATEGORY>
[[gnu::noinline]] void uploadCategory(GfxSourceState* source, GfxDeviceState* d) {
  const GfxDrawContext c{source, d};
  const GfxTechniquePass* pass = currentPass(d);
  if (d->context && pass && pass->argCounts[CATEGORY] &&
      std::atomic_ref<uint8_t>(const_cast<uint8_t&>(pass->argCheck)).load(std::memory_order_acquire) == R_PASS_VALID) {
    constexpr bool STABLE = CATEGORY == R_ARGS_STABLE;
    // One look-up of the pass's buffers serves the binding and the copy.
    GfxPassBufferEntry& entry = passBuffers(d, pass);
    ID3D11Buffer* const buffer = entry.buffers[CATEGORY];
    const uint32_t bytes = entry.bytes[CATEGORY];
    const bool bound = bindBuffer(d, pass, CATEGORY, buffer);
    GfxArgCategory& cat = d->categories[CATEGORY];
    const ShaderArgument* const args = pass->args + firstArgOf(pass, CATEGORY);
    const uint32_t n = pass->argCounts[CATEGORY];
    // The code constants' walk depends only on the versions of the source
    // and on the category's keys: when neither moved since a walk of this
    // pass left them all up to date, they still are. Read before the walk,
    // so that anything the walk calls out to can only make the record
    // stale, never wrong.
    GfxArgCategoryRecord& record = entry.records[CATEGORY];
    GfxSourceState* const s = c.source;
    uint64_t keysAt = cat.keyStamp;
    const uint64_t looseAt = g_looseKeyWrites.load(std::memory_order_relaxed);
    bool current = record.current && record.keysAt == keysAt && record.looseKeysAt == looseAt;
    for (uint32_t k = 0; current && k < record.bucketCount; ++k)
      current = record.sourceAt[k] == s->versionStamps[record.buckets[k]];
    bool written = false;
    const bool listed = record.slotCount && record.slotCount <= R_RECORDED_SLOT_ARGS;
    if (current) {
      uploadSlots<STABLE>(c, cat, args, n, record);
    } else {
      // The stamps go straight into the record, which is not current
      // meanwhile (the walk may call out, or end in an error).
      record.current = false;
      bool known = record.bucketCount <= R_RECORDED_BUCKETS;
      for (uint32_t k = 0; known && k < record.bucketCount; ++k)
        known = (record.sourceAt[k] = s->versionStamps[record.buckets[k]]) != 0;
      bool nowCurrent;
      if (record.codeRunLeads) {
        // The constants on their own, then the slot arguments: the order
        // of the arguments in place. With disjoint spans the walk leaves
        // every constant up to date whether it wrote or not.
        written = walkCodeRun(s, cat, args, record.codeRun);
        keysAt = cat.keyStamp;
        uploadSlots<STABLE>(c, cat, args, n, record);
        nowCurrent = known && (!written || record.codeSpansDisjoint);
      } else {
        if (listed) {
          written = walkAndCapture<STABLE, true, false>(c, cat, args, n, record);
          noteUnchanged(c, record);
        } else {
          written = walkArgs<STABLE>(c, cat, args, n);
        }
        nowCurrent = !written && known;
      }
      if (nowCurrent) {
        record.keysAt = keysAt;
        record.looseKeysAt = looseAt;
        record.current = true;
      }
    }
    if ((written || bound) && buffer) {
      D3D11_MAPPED_SUBRESOURCE m{};
      if (SUCCEEDED(d->context->Map(buffer, 0, D3D11_MAP_WRITE_DISCARD, 0, &m)) && m.pData) {
        std::memcpy(m.pData, cat.registers, bytes);
        d->context->Unmap(buffer, 0);
      }
    }
  }
  if (d->slotWrites != d->slotWritesFlushed && slotsPending(d)) R_FlushSlotBindings(d);
}

[[gnu::noinline]] void mapStaging(GfxDeviceState* d, const GfxArgCategory& cat, ID3D11Buffer* buffer,
                                  uint32_t bytes) {
  D3D11_MAPPED_SUBRESOURCE m{};
  if (SUCCEEDED(d->context->Map(buffer, 0, D3D11_MAP_WRITE_DISCARD, 0, &m)) && m.pData) {
    std::memcpy(m.pData, cat.registers, bytes);
    d->context->Unmap(buffer, 0);
  }
}

// Whether the record's constants are still up to date (see the upload).
[[gnu::always_inline]] inline bool constantsCurrent(const GfxSourceState* s, const GfxArgCategory& cat,
                                                    const GfxArgCategoryRecord& r, uint64_t looseAt) {
  if (!r.current || r.keysAt != cat.keyStamp || r.looseKeysAt != looseAt) return false;
  for (uint32_t k = 0; k < r.bucketCount; ++k)
    if (r.sourceAt[k] != s->versionStamps[r.buckets[k]]) return false;
  return true;
}

// Whether the category's shared run, known to be the record's run, is
// still up to date: the same test on what the shared run saw.
[[gnu::always_inline]] inline bool sharedRunCurrent(const GfxSourceState* s, const GfxArgCategory& cat,
                                                    const GfxArgCategoryRecord& r, uint64_t looseAt) {
  const GfxSharedCodeRun& run = cat.sharedRun;
  if (!r.sharedRunSerial || r.sharedRunSerial != run.serial || !run.current || run.keysAt != cat.keyStamp ||
      run.looseKeysAt != looseAt)
    return false;
  for (uint32_t k = 0; k < r.bucketCount; ++k)
    if (run.sourceAt[k] != s->versionStamps[r.buckets[k]]) return false;
  return true;
}

// The run of a lean record's leading constants (n of them, read in place
// at `args`) as the shared run keeps it.
inline uint64_t sharedRunWord(const uint8_t* arg) {
  uint16_t dest;
  std::memcpy(&dest, arg + offsetof(ShaderArgument, dest), sizeof(dest));
  uint32_t word;
  std::memcpy(&word, arg + offsetof(ShaderArgument, u), sizeof(word));
  return uint64_t(dest) << 32 | word;
}

// Whether the shared run holds the same arguments as the record's run;
// when it does, the record notes the run's serial.
inline bool holdsSharedRun(GfxArgCategory& cat, GfxArgCategoryRecord& r, const ShaderArgument* args) {
  const GfxSharedCodeRun& run = cat.sharedRun;
  if (!run.serial) return false;
  if (r.sharedRunSerial == run.serial) return true;
  if (run.count != r.codeRun) return false;
  const uint8_t* p = reinterpret_cast<const uint8_t*>(args);
  for (uint32_t i = 0; i < r.codeRun; ++i, p += sizeof(ShaderArgument))
    if (run.args[i] != sharedRunWord(p)) return false;
  r.sharedRunSerial = run.serial;
  return true;
}

// A record whose constants a walk just left current shares what it saw:
// the shared run takes the record's run (under a new serial) unless it
// holds it already.
void shareCodeRun(GfxArgCategory& cat, GfxArgCategoryRecord& r, const ShaderArgument* args) {
  GfxSharedCodeRun& run = cat.sharedRun;
  if (!holdsSharedRun(cat, r, args)) {
    run.serial = ++cat.sharedRunSerials;  // 64 bits: never 0 again, never reused
    run.count = r.codeRun;
    const uint8_t* p = reinterpret_cast<const uint8_t*>(args);
    for (uint32_t i = 0; i < r.codeRun; ++i, p += sizeof(ShaderArgument)) run.args[i] = sharedRunWord(p);
    r.sharedRunSerial = run.serial;
  }
  run.current = true;
  run.keysAt = r.keysAt;
  run.looseKeysAt = r.looseKeysAt;
  for (uint32_t k = 0; k < r.bucketCount; ++k) run.sourceAt[k] = r.sourceAt[k];
}

// The upload of a category whose record is lean, its pass's buffers as
// looked up and its buffer bound already (so that binding it changes
// nothing): what the upload does then, in its order.
template <uint32_t CATEGORY>
[[gnu::noinline]] void leanUpload(GfxSourceState* s, GfxDeviceState* d) {
  const GfxTechniquePass* const pass = currentPass(d);
  if (!d->context || !pass->argCounts[CATEGORY] ||
      std::atomic_ref<uint8_t>(const_cast<uint8_t&>(pass->argCheck)).load(std::memory_order_acquire) != R_PASS_VALID) {
    uploadCategory<CATEGORY>(s, d);
    return;
  }
  const GfxDrawContext c{s, d};
  GfxPassBufferEntry& e = d->passBuffers[passBufferSlot(pass)];
  GfxArgCategoryRecord& r = e.records[CATEGORY];
  GfxArgCategory& cat = d->categories[CATEGORY];
  const ShaderArgument* const args = pass->args + firstArgOf(pass, CATEGORY);
  const uint64_t looseAt = g_looseKeyWrites.load(std::memory_order_relaxed);
  bool written = false;
  const bool shareable = r.codeRun <= R_SHARED_RUN_ARGS;
  if (constantsCurrent(s, cat, r, looseAt)) {
    // Up to date.
  } else if (shareable && holdsSharedRun(cat, r, args) && sharedRunCurrent(s, cat, r, looseAt)) {
    // Another pass's walk of the same run left it up to date: the record
    // takes what that walk saw.
    const GfxSharedCodeRun& run = cat.sharedRun;
    for (uint32_t k = 0; k < r.bucketCount; ++k) r.sourceAt[k] = run.sourceAt[k];
    r.keysAt = run.keysAt;
    r.looseKeysAt = run.looseKeysAt;
    r.current = true;
  } else {
    // Stamps read before the walk, as the upload reads them, straight into
    // the record, which is not current meanwhile.
    r.current = false;
    bool known = true;
    for (uint32_t k = 0; k < r.bucketCount; ++k) known &= (r.sourceAt[k] = s->versionStamps[r.buckets[k]]) != 0;
    written = walkCodeRun(s, cat, args, r.codeRun);
    if (known && (!written || r.codeSpansDisjoint)) {
      r.keysAt = cat.keyStamp;
      r.looseKeysAt = looseAt;
      r.current = true;
      if (shareable) shareCodeRun(cat, r, args);
    }
  }
  uploadSlots<CATEGORY == R_ARGS_STABLE>(c, cat, args, pass->argCounts[CATEGORY], r);
  ID3D11Buffer* const buffer = e.buffers[CATEGORY];
  if (written && buffer) mapStaging(d, cat, buffer, e.bytes[CATEGORY]);
  if (d->slotWrites != d->slotWritesFlushed && slotsPending(d)) R_FlushSlotBindings(d);
}

enum class UploadCase : uint8_t { NOTHING, LEAN, FULL };

// Which upload a call needs. NOTHING: the lean record current, its buffer
// bound, the slot arguments unchanged and no slot pending, so that the
// upload would do nothing at all (a pass not drawn, or whose check is
// still to come, would do nothing either). LEAN: the same but for the
// constants or the slots. Tests only, so that the common case makes no
// call. A NOTHING found with no slot write pending marks the category
// quiet, by the stamps that found its constants current, the record's own
// or the shared run's (see stillQuiet); any other answer takes the mark
// away before anything of the record is changed.
template <uint32_t CATEGORY>
[[gnu::always_inline]] inline UploadCase uploadCaseChecked(const GfxSourceState* s, GfxDeviceState* d) {
  const GfxTechniquePass* const pass = currentPass(d);
  if (!pass) return UploadCase::FULL;
  GfxPassBufferEntry& e = d->passBuffers[passBufferSlot(pass)];
  if (e.pass != pass) return UploadCase::FULL;
  e.quiet[CATEGORY] = 0;
  // Read first: an event after this read leaves the mark stale, not wrong.
  const uint64_t epoch = uploadEpoch();
  if (e.generation != R_GetConstantBufferGeneration() || e.passChecks != g_passChecks.load(std::memory_order_acquire))
    return UploadCase::FULL;
  const GfxArgCategoryRecord& r = e.records[CATEGORY];
  const GfxArgCategory& cat = d->categories[CATEGORY];
  if (!r.lean || cat.vertexPixelBuffer != e.buffers[CATEGORY]) return UploadCase::FULL;
  const uint64_t looseAt = g_looseKeyWrites.load(std::memory_order_relaxed);
  const bool own = constantsCurrent(s, cat, r, looseAt);
  if (!(own || sharedRunCurrent(s, cat, r, looseAt)) || (r.slotCount && !slotsUnchanged(s, d, r)) ||
      (d->slotWrites != d->slotWritesFlushed && slotsPending(d)))
    return UploadCase::LEAN;
  // Debug replacement reads the source's flags, which no stamp follows.
  if (d->slotWrites == d->slotWritesFlushed && (!r.slotCount || !g_debug.enabled)) {
    if (e.quietEpoch != epoch) {
      for (uint8_t& q : e.quiet) q = 0;
      e.quietEpoch = epoch;
    }
    e.quiet[CATEGORY] = own ? R_QUIET_OWN : R_QUIET_SHARED;
  }
  return UploadCase::NOTHING;
}

// Whether a category marked quiet still is: what the mark was found with
// stands (the stamps that found the constants current, the bound buffer,
// no slot write since, the slot inputs the record watches) under the same
// epoch, which stands for the rest of what the full test reads. The shared
// run may have been walked again by another pass since: what counts is
// that it is current now, by the same test as the full one.
template <uint32_t CATEGORY>
[[gnu::always_inline]] inline bool stillQuiet(const GfxSourceState* s, const GfxDeviceState* d,
                                              const GfxTechniquePass* pass) {
  const GfxPassBufferEntry& e = d->passBuffers[passBufferSlot(pass)];
  const uint8_t quiet = e.quiet[CATEGORY];
  if (e.pass != pass || !quiet || e.quietEpoch != uploadEpoch()) return false;
  const GfxArgCategoryRecord& r = e.records[CATEGORY];
  const GfxArgCategory& cat = d->categories[CATEGORY];
  if (cat.vertexPixelBuffer != e.buffers[CATEGORY] || d->slotWrites != d->slotWritesFlushed) return false;
  const uint64_t* at = r.sourceAt;
  if (quiet == R_QUIET_OWN) {
    if (r.keysAt != cat.keyStamp) return false;
  } else {
    const GfxSharedCodeRun& run = cat.sharedRun;
    if (r.sharedRunSerial != run.serial || !run.current || run.keysAt != cat.keyStamp) return false;
    at = run.sourceAt;
  }
  // One bucket, the common case, without a loop.
  const uint64_t* const stamps = s->versionStamps;
  uint64_t moved = 0;
  if (r.bucketCount == 1) [[likely]] {
    moved = at[0] ^ stamps[r.buckets[0]];
  } else {
    for (uint32_t k = 0; k < r.bucketCount; ++k) moved |= at[k] ^ stamps[r.buckets[k]];
  }
  if (moved) return false;
  if (!r.slotCount) return true;
  if (r.codeSlots != s->codeSlotStamp || r.deviceSlots != d->slotWrites || r.filterCap != s->samplerFilterCap)
    return false;
  if (r.bindingsReadTable) {
    if (r.bindingMaterial != d->material) return false;
    const GfxMaterialRecord* const m = R_MaterialRecord(d->material);
    if (!m || m->textures != r.table) return false;
  }
  // Four words a step: the watches are padded to four with still ones.
  const auto* w = r.watches;
  const auto* const end = w + ((r.watchCount + 3u) & ~3u);
  for (; w != end; w += 4)
    moved |= (wordAt(w[0].at) ^ w[0].value) | (wordAt(w[1].at) ^ w[1].value) | (wordAt(w[2].at) ^ w[2].value) |
             (wordAt(w[3].at) ^ w[3].value);
  return moved == 0;
}

// An upload whose category is not known quiet: the full test, then what
// it asks for.
template <uint32_t CATEGORY>
[[gnu::noinline]] void uploadUnlessNothing(GfxSourceState* s, GfxDeviceState* d) {
  const UploadCase k = uploadCaseChecked<CATEGORY>(s, d);
  if (k == UploadCase::NOTHING) return;
  if (k == UploadCase::LEAN) leanUpload<CATEGORY>(s, d);
  else uploadCategory<CATEGORY>(s, d);
}

// The draw context is taken apart at once: the pair is never rebuilt in
// memory on the way (a copy of it through the stack stalls the loads of
// both pointers). A quiet category returns from here without a call or a
// frame; anything else goes on in one call.
template <uint32_t CATEGORY>
[[gnu::always_inline]] inline void upload(GfxSourceState* s, GfxDeviceState* d) {
  const GfxTechniquePass* const pass = currentPass(d);
  if (pass && stillQuiet<CATEGORY>(s, d, pass)) [[likely]]
    return;
  uploadUnlessNothing<CATEGORY>(s, d);
}

// A debug dvar's value names in our numbering; names the table lacks read
// as `other`.
struct ModeName {
  const char* name;
  int32_t mode;
};
int32_t modeByName(const dvar* setting, int32_t neutral, const ModeName* names, size_t count, int32_t other) {
  if (!setting || setting->type != DVAR_TYPE_ENUM) return neutral;
  const int32_t value = int32_t(Dvar_LoadWord(setting->current));
  if (value < 0 || value >= setting->domain.enumeration.stringCount) return neutral;
  const char* text = setting->domain.enumeration.strings[value];
  if (!text) return neutral;
  if (std::strcmp(text, "Unchanged") == 0 || std::strcmp(text, "Disabled") == 0) return neutral;
  for (size_t i = 0; i < count; ++i)
    if (std::strcmp(text, names[i].name) == 0) return names[i].mode;
  return other;
}

constexpr ModeName COLOR_NAMES[] = {{"Black", 0}, {"White", 2}, {"Gray", 3}};
constexpr ModeName DETAIL_NAMES[] = {{"Hidden", 0}};
constexpr ModeName NORMAL_NAMES[] = {{"Flat", 0}};
constexpr ModeName DISPLACEMENT_NAMES[] = {{"Flat0", 0}, {"Flat1", 1}, {"Black", 0}, {"White", 1}};
constexpr ModeName MIP_NAMES[] = {{"Force Trilinear", 1}, {"Force Bilinear", 2}, {"Force Mipmaps Off", 3}};

bool enabledFor(const GfxDebugImageSettings& s) {
  return s.colorMap != 1 || s.detailMap != 1 || s.normalMap != 1 || s.specularMap != 1 || s.displacementMap != 2 ||
         s.specOccMap != 1 || s.envBrdfLutMap != 1 || s.texShowMipMode != 0;
}

GfxImage* builtin(RBuiltinImage which) { return R_GetBuiltinImage(which); }

}  // namespace

// ===========================================================================
// The pass check
// ===========================================================================

bool R_PassArgumentsInRange(const GfxTechniquePass* pass) {
  const uint32_t total = uint32_t(pass->argCounts[0]) + pass->argCounts[1] + pass->argCounts[2];
  if (total && !pass->args) return false;
  for (uint32_t c = 0; c < R_ARG_CATEGORIES; ++c)
    if (pass->bufferSizes[c] > R_CATEGORY_REGISTERS[c] * 16u) return false;
  uint32_t i = 0;
  for (uint32_t c = 0; c < R_ARG_CATEGORIES; ++c)
    for (uint32_t k = 0; k < pass->argCounts[c]; ++k, ++i)
      if (!argumentInRange(argumentAt(pass->args, i), c)) return false;
  return true;
}

bool R_CheckPass(const GfxMaterialRecord* m, const GfxTechnique* t, GfxTechniquePass* pass, uint32_t type,
                 uint32_t index) {
  // Draw-list workers check the same pass at once: the mark is published
  // once, and only the thread that publishes a refusal warns of it.
  std::atomic_ref<uint8_t> mark(pass->argCheck);
  const uint8_t seen = mark.load(std::memory_order_acquire);
  if (seen == R_PASS_VALID) return true;
  if (seen == R_PASS_INVALID) return false;
  bool ok = R_PassArgumentsInRange(pass);
  // The state-bits record of the pass must exist in the material.
  if (ok && m) ok = type < R_TECHNIQUE_TYPE_COUNT && m->stateBits &&
                    uint32_t(m->stateBitsEntry[type]) + index < m->stateBitsCount;
  uint8_t expected = R_PASS_UNCHECKED;
  const bool published =
      mark.compare_exchange_strong(expected, ok ? R_PASS_VALID : R_PASS_INVALID, std::memory_order_acq_rel);
  if (published) {
    g_passChecks.fetch_add(1, std::memory_order_acq_rel);
    raiseUploadEpoch();
  }
  if (published && !ok)
    Com_PrintWarning(R_WARNING_CHANNEL,
                     "Material '%s' technique '%s' pass %u has shader arguments out of range; the pass is not drawn\n",
                     m && m->name ? m->name : "?", t && t->name ? t->name : "?", index);
  return ok;
}

// ===========================================================================
// Pass set-up
// ===========================================================================

void R_SetPassFrameResources(ID3D11ShaderResourceView* subdivisionView, ID3D11Buffer* exposureBuffer) {
  g_subdivisionView = subdivisionView;
  g_exposureBuffer = exposureBuffer;
}

void R_SetPassExposureBuffer(ID3D11Buffer* exposureBuffer) { g_exposureBuffer = exposureBuffer; }

void R_SetPixelShader(GfxDeviceState* d, const GfxShaderRecord* shader) {
  if (d->pixelShader == shader) return;
  d->pixelShader = shader;
  d->context->PSSetShader(static_cast<ID3D11PixelShader*>(objectOf(shader)), nullptr, 0);
}

void R_SetHullDomainShaders(GfxDeviceState* d, const GfxShaderRecord* hull, const GfxShaderRecord* domain) {
  if (d->hullShader == hull && d->domainShader == domain) return;
  d->context->HSSetShader(static_cast<ID3D11HullShader*>(objectOf(hull)), nullptr, 0);
  d->context->DSSetShader(static_cast<ID3D11DomainShader*>(objectOf(domain)), nullptr, 0);
  d->hullShader = hull;
  d->domainShader = domain;
}

void R_SetMaterialConstantBuffers(GfxDeviceState* d, const Material* material) {
  const GfxMaterialRecord* m = R_MaterialRecord(material);
  if (!m || !m->constantBufferSetCount || !m->constantBufferSets || d->techniqueType >= R_TECHNIQUE_TYPE_COUNT) return;
  const uint8_t index = m->constantBufferIndex[d->techniqueType];
  if (index == R_NO_CONSTANT_BUFFER_SET || index >= m->constantBufferSetCount) return;
  // The sets are 4-aligned in the zone: the buffers are copied out.
  ID3D11Buffer* buffers[4];
  std::memcpy(buffers,
              reinterpret_cast<const uint8_t*>(m->constantBufferSets) + size_t(index) * sizeof(GfxMaterialConstantBufferSet) +
                  offsetof(GfxMaterialConstantBufferSet, buffers),
              sizeof(buffers));
  ID3D11DeviceContext* c = d->context;
  constexpr uint32_t SLOT = 3;
  if (d->materialBuffers[0] != buffers[0]) c->VSSetConstantBuffers(SLOT, 1, &buffers[0]);
  if (d->materialBuffers[1] != buffers[1]) c->HSSetConstantBuffers(SLOT, 1, &buffers[1]);
  if (d->materialBuffers[2] != buffers[2]) c->DSSetConstantBuffers(SLOT, 1, &buffers[2]);
  if (d->materialBuffers[3] != buffers[3]) c->PSSetConstantBuffers(SLOT, 1, &buffers[3]);
  std::memcpy(d->materialBuffers, buffers, sizeof(d->materialBuffers));
}

void R_SetPassTessResources(GfxDrawContext c, const GfxTechniquePass* pass) {
  ID3D11DeviceContext* context = c.device->context;
  if (!context || !pass) return;
  if (pass->flags & R_PASS_FLAG_HULL_SUBDIV_VIEW) context->HSSetShaderResources(1, 1, &g_subdivisionView);
  if (pass->flags & R_PASS_FLAG_SUBDOMAIN_MAPPING) {
    ID3D11Buffer* mapping = R_GetDeviceStateDefaults()->subdomainMapping;
    context->HSSetConstantBuffers(5, 1, &mapping);
  }
}

bool R_SetupPass(GfxDrawContext c, uint32_t p) {
  GfxDeviceState* d = c.device;
  const GfxTechnique* technique = currentTechnique(d);
  if (!d->context || !technique || p >= technique->passCount) return false;
  GfxTechniquePass* pass = const_cast<GfxTechniquePass*>(&technique->passes[p]);
  const GfxMaterialRecord* m = R_MaterialRecord(d->material);
  // 1. The pass is current, once its arguments have passed the check.
  if (!R_CheckPass(m, technique, pass, d->techniqueType, p)) {
    d->pass = nullptr;
    return false;
  }
  d->pass = pass;
  d->passIndex = p;
  // 2, 3. Shaders.
  R_SetPixelShader(d, pass->pixelShader);
  R_SetHullDomainShaders(d, pass->hullShader, pass->domainShader);
  // 4. Render state.
  if (m && m->stateBits) {
    const GfxStateBits* record = &m->stateBits[m->stateBitsEntry[d->techniqueType] + p];
    if (!R_SetPassStateBitsChecked(c, record, &pass->stateBitsCheck, R_MaterialName(d->material),
                                   technique->name ? technique->name : "?")) {
      d->pass = nullptr;
      return false;
    }
  }
  // 5, 6. Tessellation resources.
  R_SetPassTessResources(c, pass);
  // 7. The material's own constants.
  R_SetMaterialConstantBuffers(d, d->material);
  // 8. The view's exposure.
  if (d->exposureBuffer != g_exposureBuffer) {
    d->context->VSSetConstantBuffers(4, 1, &g_exposureBuffer);
    d->context->PSSetConstantBuffers(4, 1, &g_exposureBuffer);
    d->exposureBuffer = g_exposureBuffer;
  }
  return true;
}

void R_SetVertexShaderAndLayout(GfxDeviceState* d) {
  const GfxTechniquePass* pass = currentPass(d);
  if (!pass || !d->context) return;
  const int32_t t = int32_t(d->vertexFormat);
  if (pass->vertexDecl) {
    ID3D11InputLayout* layout = nullptr;
    if (t >= 0 && uint32_t(t) < R_VERTEX_FORMAT_COUNT) layout = pass->vertexDecl->layouts[t];
    if (layout != d->inputLayout) {
      d->context->IASetInputLayout(layout);
      d->inputLayout = layout;
    }
    if (!layout)
      Com_Error(ERR_FATAL, "Vertex type %i doesn't have the information used by shader %s in material %s\n", t,
                R_ShaderName(pass->vertexShader), R_MaterialName(d->material));
  } else if (d->inputLayout) {
    d->context->IASetInputLayout(nullptr);
    d->inputLayout = nullptr;
  }
  if (d->vertexShader != pass->vertexShader) {
    d->context->VSSetShader(static_cast<ID3D11VertexShader*>(objectOf(pass->vertexShader)), nullptr, 0);
    d->vertexShader = pass->vertexShader;
  }
}

// ===========================================================================
// Argument upload
// ===========================================================================

bool R_CodeMatrixArgCurrent(const GfxSourceState* s, uint64_t* keys, const ShaderArgument* a) {
  return matrixArgCurrent(s, keys, a);
}

bool R_SetPerPrimArgs(GfxDrawContext c, const ShaderArgument* args, uint32_t n) { return walk(c, R_ARGS_PER_PRIM, args, n); }
bool R_SetPerObjectArgs(GfxDrawContext c, const ShaderArgument* args, uint32_t n) {
  return walk(c, R_ARGS_PER_OBJECT, args, n);
}
bool R_SetStableArgs(GfxDrawContext c, const ShaderArgument* args, uint32_t n) { return walk(c, R_ARGS_STABLE, args, n); }

bool R_BindPerPrimBuffer(GfxDeviceState* d, const GfxTechniquePass* p) { return bindCategoryBuffer(d, p, R_ARGS_PER_PRIM); }
bool R_BindPerObjectBuffer(GfxDeviceState* d, const GfxTechniquePass* p) {
  return bindCategoryBuffer(d, p, R_ARGS_PER_OBJECT);
}
bool R_BindStableBuffer(GfxDeviceState* d, const GfxTechniquePass* p) { return bindCategoryBuffer(d, p, R_ARGS_STABLE); }

void R_UploadPerPrimArgs(GfxDrawContext c) {
  upload<R_ARGS_PER_PRIM>(c.source, c.device);
}
void R_UploadPerObjectArgs(GfxDrawContext c) {
  upload<R_ARGS_PER_OBJECT>(c.source, c.device);
}
void R_UploadStableArgs(GfxDrawContext c) {
  upload<R_ARGS_STABLE>(c.source, c.device);
}

void R_MaterialTablesChanged() {
  g_materialTables.fetch_add(1, std::memory_order_relaxed);
  raiseUploadEpoch();
}

uint32_t R_SetMaterialTextureArg(GfxDrawContext c, const ShaderArgument* a, uint32_t cursor) {
  const TextureTable table = textureTableOf(c.device->material);
  return table.entries ? materialTextureArg(c, table, a->stageMask, a->dest, a->u.nameHash, cursor) : cursor;
}

void R_SetTextureOnStages(GfxDeviceState* d, uint8_t stageMask, uint32_t slot, const GfxImage* image) {
  if (d) setTextureOnStages(d, stageMask, slot, image);
}


// ===========================================================================
// Debug images
// ===========================================================================

int32_t R_DebugMapMode(const dvar* setting, int32_t neutral) {
  // Each setting's own value names; the names of the other settings read
  // as the nearest replacement.
  if (!setting || !setting->name) return neutral;
  const char* n = setting->name;
  if (std::strcmp(n, "r_detailMap") == 0) return modeByName(setting, neutral, DETAIL_NAMES, 1, 0);
  if (std::strcmp(n, "r_normalMap") == 0) return modeByName(setting, neutral, NORMAL_NAMES, 1, 0);
  if (std::strcmp(n, "r_displacementMap") == 0) return modeByName(setting, neutral, DISPLACEMENT_NAMES, 4, 0);
  if (std::strcmp(n, "r_texShowMipMode") == 0) return modeByName(setting, neutral, MIP_NAMES, 3, neutral);
  return modeByName(setting, neutral, COLOR_NAMES, 3, 3);
}

void R_LatchDebugImageSettings() {
  GfxDebugImageSettings s{};
  s.colorMap = R_DebugMapMode(rdv.r_colorMap, 1);
  s.detailMap = R_DebugMapMode(rdv.r_detailMap, 1);
  s.normalMap = R_DebugMapMode(rdv.r_normalMap, 1);
  s.specularMap = R_DebugMapMode(rdv.r_specularMap, 1);
  s.displacementMap = R_DebugMapMode(rdv.r_displacementMap, 2);
  s.specOccMap = R_DebugMapMode(rdv.r_specOccMap, 1);
  s.envBrdfLutMap = R_DebugMapMode(rdv.r_envBrdfLutMap, 1);
  s.emissiveMap = R_DebugMapMode(rdv.r_emissiveMap, 1);
  s.texShowMipMode = R_DebugMapMode(rdv.r_texShowMipMode, 0);
  R_SetDebugImageSettings(&s);
}

void R_SetDebugImageSettings(const GfxDebugImageSettings* s) {
  const bool wasEnabled = g_debug.enabled;
  g_debug = s ? *s : GfxDebugImageSettings{1, 1, 1, 1, 2, 1, 1, 1, 0, false};
  g_debug.enabled = enabledFor(g_debug);
  if (g_debug.enabled != wasEnabled) raiseUploadEpoch();
}

const GfxDebugImageSettings* R_GetDebugImageSettings() { return &g_debug; }

GfxImage* R_DebugImageForMode(int32_t mode) {
  if (mode == 0) return builtin(R_BUILTIN_BLACK);
  if (mode == 2) return builtin(R_BUILTIN_WHITE);
  return builtin(R_BUILTIN_GRAY);
}

void R_OverrideDebugImage(GfxImage** image, const GfxMaterialTexture* entry) {
  if (!image || !*image || (*image)->mapType != MAPTYPE_2D || !entry) return;
  const GfxDebugImageSettings& s = g_debug;
  if (s.texShowMipMode) {
    // Mode 1 blackens the linear-mip group (2), mode 2 the nearest-mip
    // group (1), mode 3 the textures without mips (0).
    const uint32_t group = (entry->samplerState >> 3) & 3u;
    if (s.texShowMipMode >= 1 && s.texShowMipMode <= 3 && group == uint32_t(3 - s.texShowMipMode))
      *image = builtin(R_BUILTIN_BLACK);
    return;
  }
  auto replaceUnlessUnchanged = [image](int32_t mode) {
    if (mode != 1) *image = R_DebugImageForMode(mode);
  };
  switch (entry->semantic) {
    case R_TEXTURE_SEMANTIC_COLOR: replaceUnlessUnchanged(s.colorMap); break;
    case R_TEXTURE_SEMANTIC_DETAIL:
      if (s.detailMap == 0) *image = builtin(R_BUILTIN_GRAY);
      break;
    case R_TEXTURE_SEMANTIC_NORMAL:
      if (s.normalMap == 0) *image = builtin(R_BUILTIN_IDENTITY_NORMAL_MAP);
      break;
    case R_TEXTURE_SEMANTIC_DISPLACEMENT:
      if (s.displacementMap == 0) *image = builtin(R_BUILTIN_BLACK);
      else if (s.displacementMap == 1) *image = builtin(R_BUILTIN_WHITE);
      break;
    case R_TEXTURE_SEMANTIC_SPECULAR: replaceUnlessUnchanged(s.specularMap); break;
    case R_TEXTURE_SEMANTIC_ENV_BRDF: replaceUnlessUnchanged(s.envBrdfLutMap); break;
    case R_TEXTURE_SEMANTIC_SPEC_OCCLUSION: replaceUnlessUnchanged(s.specOccMap); break;
    case R_TEXTURE_SEMANTIC_EMISSIVE: replaceUnlessUnchanged(s.emissiveMap); break;
    default: break;
  }
}

void R_SetWaterImageUpdater(void (*update)(GfxWaterRecord*)) { g_waterUpdater = update; }

// ===========================================================================
// Per-object constant buffers
// ===========================================================================

void R_CreateObjectConstantBuffers() {
  g_objectBuffers[0] = R_GetConstantBuffer(R_OBJECT_CONSTANTS_SMALL);
  g_objectBuffers[1] = R_GetConstantBuffer(R_OBJECT_CONSTANTS_LARGE);
}

void R_ClearObjectConstantBuffers() { g_objectBuffers[0] = g_objectBuffers[1] = nullptr; }

ID3D11Buffer* R_GetObjectConstantBuffer(bool large) { return g_objectBuffers[large ? 1 : 0]; }
