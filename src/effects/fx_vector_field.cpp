// Vector fields: the table of placed fields, the nearby search, trilinear
// and uniform sampling, and the element type that places and moves a field.
#include "effects/fx_vector_field.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "core/dvars/dvar.h"
#include "core/hook_records.h"
#include "core/math/math_matrix.h"
#include "core/math/math_vector.h"
#include "effects/fx_elem_update.h"

namespace {

// Keeps a fixed table of placed vector fields and sums their vectors at a point. A spawned element
// looks up its field by name and claims a slot under its element handle; its updates rewrite that
// handle's slots with the current placement, strength and scale. VectorField_FindNear gives out
// slot numbers, and VectorField_Sample takes such numbers down through instance, volume and cell
// blend. Attached instances are sampled in their own rotated frame, the others along the world
// axes. Slots are reused, so readers have to test active before trusting a number.
FxVectorFieldInstance g_instances[FX_VECTOR_FIELD_INSTANCE_LIMIT];
// Null until VectorField_RegisterDvars runs; until then forceUniform answers false.
const dvar* g_forceUniform = nullptr;
// Stored with release and read with acquire, so a thread that sees the pointer also sees what was
// written to the source before it was set.
std::atomic<const FxVectorFieldSource*> g_source{nullptr};

const HookRecordRegistration FX_VECTOR_FIELD_SOURCE_RECORD{
    "FxVectorFieldSource", [] { return hookRecord(g_source.load(std::memory_order_acquire)); },
    HOOK_MEMBERS(FxVectorFieldSource, HOOK_NEEDED(find))};

bool forceUniform() { return g_forceUniform && Dvar_GetBool(g_forceUniform); }

// One cell's vector (the first three of its four words).
void cellVector(const VectorFieldVolume* volume, uint64_t cell, float* out) {
  // Does no range check: the caller must pass a cell inside the grid. The copy also spares the
  // cell data any alignment needs.
  std::memcpy(out, reinterpret_cast<const uint8_t*>(volume->cells) + cell * VECTOR_FIELD_CELL_BYTES,
              3 * sizeof(float));
}

// Has to pass before any cell is read. With a count of zero, count - 1 in cellCoord would wrap to
// 4294967295.
bool hasCells(const VectorFieldVolume* volume) {
  return volume->cells && volume->xCount && volume->yCount && volume->zCount;
}

// Index and fraction of d along one axis of count cells of size cell. The
// index is kept to the last cell, so a point on the box's upper face (or a
// box larger than its grid) reads the last cell and nothing beyond it.
void cellCoord(float d, float cell, uint32_t count, uint32_t* index, uint32_t* next, float* fraction) {
  float f = 0.0f;
  uint32_t i = 0;
  // A point at or below the lower face, or an unusable cell size, keeps index 0 and fraction 0.
  if (cell > 0.0f && std::isfinite(cell) && d > 0.0f) {
    const float q = d / cell;
    // Written as a negation so that a NaN quotient also lands here, and tested before the cast,
    // since converting too large a float is undefined. With 4 cells of size 10, a distance of 40
    // gives q = 4 and reads cell 3.
    if (!(q < static_cast<float>(count))) {
      i = count - 1;  // on (or past) the upper face: the last cell alone
    } else {
      // With 4 cells of size 10, a distance of 25 gives index 2, next 3 and fraction 0.5. A
      // distance of 35 gives index 3 and next 3, so both ends of the blend read the last cell.
      i = static_cast<uint32_t>(q);
      f = std::fmod(d, cell) / cell;
    }
  }
  *index = i;
  *next = i + 1 < count ? i + 1 : i;
  *fraction = std::isfinite(f) ? f : 0.0f;
}

// The trilinear blend at d (box-relative) of a grid with cells of size cell.
void blendGrid(const VectorFieldVolume* volume, const float* d, const float* cell, float* out) {
  const uint32_t counts[3] = {volume->xCount, volume->yCount, volume->zCount};
  uint32_t lo[3], hi[3];
  float f[3];
  for (int32_t k = 0; k < 3; ++k) cellCoord(d[k], cell[k], counts[k], &lo[k], &hi[k], &f[k]);
  Vec3Clear(out);
  // Bits 0, 1 and 2 of the corner number choose the upper cell in x, y and z. The eight weights
  // add up to 1: with fractions (0.5, 0, 0) only corners 0 and 1 count, at 0.5 each.
  for (int32_t corner = 0; corner < 8; ++corner) {
    const uint32_t x = corner & 1 ? hi[0] : lo[0];
    const uint32_t y = corner & 2 ? hi[1] : lo[1];
    const uint32_t z = corner & 4 ? hi[2] : lo[2];
    const float w = (corner & 1 ? f[0] : 1.0f - f[0]) * (corner & 2 ? f[1] : 1.0f - f[1]) *
                    (corner & 4 ? f[2] : 1.0f - f[2]);
    if (w == 0.0f) continue;
    float v[3];
    // Cells are stored with x running fastest, then y, then z. In a grid of 4 by 5 by 6, cell (1,
    // 2, 3) is number (3 * 5 + 2) * 4 + 1 = 69. The 64-bit arithmetic keeps large grids from
    // overflowing.
    cellVector(volume, (uint64_t{z} * counts[1] + y) * counts[0] + x, v);
    Vec3Mad(out, w, v, out);
  }
}

// Both faces belong to the box. Because the comparison is negated, a NaN coordinate counts as
// outside.
bool insideBox(const float* p, const float* mins, const float* maxs) {
  for (int32_t k = 0; k < 3; ++k)
    if (!(p[k] >= mins[k] && p[k] <= maxs[k])) return false;
  return true;
}

const float (*storedAxis(const FxVectorFieldInstance* instance))[3] {
  return reinterpret_cast<const float (*)[3]>(instance->axis);
}

// The point in the instance's frame, the box and the cell size of a
// rotated (attached) placement.
void rotatedFrame(const FxVectorFieldInstance* instance, const VectorFieldVolume* volume, const float* point,
                  float* local, float* mins, float* maxs, float* cell) {
  float d[3];
  Vec3Sub(point, instance->origin, d);
  // The stored axes take a world vector into the instance's frame. The samplers turn the result
  // back with the transpose, which undoes this as long as the axes are a pure rotation.
  MatrixTransformVector(d, storedAxis(instance), local);
  for (int32_t k = 0; k < 3; ++k) {
    mins[k] = volume->boundsMin[k] + instance->scale * instance->offset[k];
    maxs[k] = volume->boundsMax[k] + instance->scale * instance->offset[k];
    cell[k] = instance->scale * volume->cellSize[k];
  }
}

void alignedFrame(const FxVectorFieldInstance* instance, const VectorFieldVolume* volume, const float* point,
                  float* local, float* mins, float* maxs, float* cell) {
  Vec3Sub(point, instance->origin, local);
  for (int32_t k = 0; k < 3; ++k) {
    // Box and cells grow by the same factor, so the number of cells across stays the same: at
    // scale 2, bounds of -10 to 10 with cells of 5 become -20 to 20 with cells of 10.
    mins[k] = instance->scale * volume->boundsMin[k];
    maxs[k] = instance->scale * volume->boundsMax[k];
    cell[k] = instance->scale * volume->cellSize[k];
  }
}

// One volume, trilinear or uniform, added × strength to the sum.
bool sampleVolume(const FxVectorFieldInstance* instance, const VectorFieldVolume* volume, const float* point,
                  bool rotated, float* inOutSum) {
  if (!hasCells(volume)) return false;
  float v[3];
  // A uniform volume gives its first cell's vector everywhere in its box. The dvar forces the same
  // on every volume.
  const bool uniform = (volume->flags & VECTOR_FIELD_VOLUME_UNIFORM) || forceUniform();
  bool hit;
  if (!uniform) {
    hit = rotated ? VectorField_SampleVolumeRotated(instance, volume, point, v)
                  : VectorField_SampleVolumeAligned(instance, volume, point, v);
  } else {
    float local[3], mins[3], maxs[3], cell[3];
    if (rotated) rotatedFrame(instance, volume, point, local, mins, maxs, cell);
    else alignedFrame(instance, volume, point, local, mins, maxs, cell);
    hit = insideBox(local, mins, maxs);
    if (hit) {
      float first[3];
      cellVector(volume, 0, first);
      // The cell holds a vector in the instance's frame, so a rotated instance has to turn it back
      // to world axes.
      if (rotated) MatrixTransposeTransformVector(first, storedAxis(instance), v);
      else Vec3Copy(first, v);
    }
  }
  // Only on a hit, since v may be unset after a miss. The strength is applied here, so the volume
  // samplers return plain vectors.
  if (hit) Vec3Mad(inOutSum, instance->strength, v, inOutSum);
  return hit;
}

bool sampleAll(const FxVectorFieldInstance* instance, const float* point, bool rotated, float* inOutSum) {
  const VectorField* field = instance->field;
  if (!field || !field->volumes) return false;
  bool hit = false;
  // The call stands left of the ||, so an earlier hit cannot short-circuit it; overlapping volumes
  // each add to the sum.
  for (uint32_t i = 0; i < field->volumeCount; ++i)
    hit = sampleVolume(instance, &field->volumes[i], point, rotated, inOutSum) || hit;
  return hit;
}

float reach(const VectorField* field) {
  return std::fmax(field->extents[0], std::fmax(field->extents[1], field->extents[2]));
}

}  // namespace

// Keeps the pointer and not a copy, so the source must stay alive while it is set. Null takes the
// source away, and later lookups find nothing.
void FX_SetVectorFieldSource(const FxVectorFieldSource* source) { g_source.store(source, std::memory_order_release); }

const VectorField* FX_FindVectorField(const char* name) {
  // Loaded once, so the null test and the calls use the same source even if another one is set
  // meanwhile.
  const FxVectorFieldSource* source = g_source.load(std::memory_order_acquire);
  if (!name || !source || !source->find) return nullptr;
  // The folder's first 12 characters: its slash is not compared.
  constexpr size_t COMPARED = sizeof(VECTOR_FIELD_FOLDER) - 2;
  // A name that already starts with the folder, in upper or lower case, is passed on as it is; any
  // other gets the folder put in front.
  if (strncasecmp(name, VECTOR_FIELD_FOLDER, COMPARED) == 0) return source->find(name);
  char full[256];
  // snprintf returns the length it needed, so 255 characters fit and 256 mean the name was cut. A
  // negative error result becomes a huge size_t and is refused too.
  if (static_cast<size_t>(std::snprintf(full, sizeof(full), "%s%s", VECTOR_FIELD_FOLDER, name)) >= sizeof(full))
    return nullptr;
  return source->find(full);
}

// Takes the first free slot and returns its number, or -1 when the table is full. The input is
// twelve floats: the origin in the first three, then the nine of the axes.
int32_t VectorField_AddInstance(const VectorField* field, const float* originAndAxis, uint32_t owner) {
  for (int32_t i = 0; i < FX_VECTOR_FIELD_INSTANCE_LIMIT; ++i) {
    FxVectorFieldInstance& instance = g_instances[i];
    if (instance.active) continue;
    // Resets the whole slot, so nothing of its previous owner remains.
    instance = FxVectorFieldInstance{};
    instance.active = 1;
    instance.field = field;
    instance.owner = owner;
    instance.scale = 1.0f;
    std::memcpy(instance.origin, originAndAxis, sizeof(instance.origin));
    std::memcpy(instance.axis, originAndAxis + 3, sizeof(instance.axis));
    return i;
  }
  return -1;
}

// Only the active mark is dropped; the other values stay until the slot is claimed again.
void VectorField_RemoveInstances(uint32_t owner) {
  for (FxVectorFieldInstance& instance : g_instances)
    if (instance.active && instance.owner == owner) instance.active = 0;
}

void VectorField_UpdateInstances(uint32_t owner, const float* originAndAxis, const float* offset,
                                 const float* worldPosition, float strength, float scale, bool attached) {
  static constexpr float IDENTITY[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  for (FxVectorFieldInstance& instance : g_instances) {
    if (!instance.active || instance.owner != owner) continue;
    instance.attached = attached ? 1 : 0;
    // An attached instance keeps the full frame and the offset within it. Otherwise the world
    // position becomes the origin, and the axes and offset are reset so that values from an
    // attached placement do not linger.
    if (attached) {
      std::memcpy(instance.origin, originAndAxis, sizeof(instance.origin));
      std::memcpy(instance.axis, originAndAxis + 3, sizeof(instance.axis));
      Vec3Copy(offset, instance.offset);
    } else {
      Vec3Copy(worldPosition, instance.origin);
      std::memcpy(instance.axis, IDENTITY, sizeof(instance.axis));
      Vec3Clear(instance.offset);
    }
    instance.strength = strength;
    instance.scale = scale;
  }
}

int32_t VectorField_FindNear(const float* point, float radius, uint8_t* outNumbers, int32_t maxCount) {
  int32_t count = 0;
  // Stops when the output is full, so with more fields in reach than maxCount the lowest slot
  // numbers win, not the nearest fields.
  for (int32_t i = 0; i < FX_VECTOR_FIELD_INSTANCE_LIMIT && count < maxCount; ++i) {
    const FxVectorFieldInstance& instance = g_instances[i];
    if (!instance.active || !instance.field) continue;
    const float r = reach(instance.field);
    // Compares squares without a root: a reach of 3 and a radius of 4 give 25, so an origin nearer
    // than 5 is taken and one at exactly 5 is not.
    if (r * r + radius * radius > Vec3DistanceSq(point, instance.origin))
      outNumbers[count++] = static_cast<uint8_t>(i);
  }
  return count;
}

int32_t VectorField_Sample(const float* point, float* outVector, int32_t count, const uint8_t* numbers,
                           uint32_t kind) {
  Vec3Clear(outVector);
  bool hit = false;
  for (int32_t i = 0; i < count; ++i) {
    // The numbers are not range checked, so they must come from VectorField_FindNear or lie within
    // the table.
    const FxVectorFieldInstance& instance = g_instances[numbers[i]];
    // The slot may have been released since its number was collected.
    if (instance.active) hit = VectorField_SampleInstance(&instance, point, outVector, kind) || hit;
  }
  return hit ? 1 : 0;
}

bool VectorField_SampleInstance(const FxVectorFieldInstance* instance, const float* point, float* inOutSum,
                                uint32_t kind) {
  const VectorField* field = instance->field;
  if (!field || !field->volumes) return false;
  bool hit = false;
  // Each volume of the kind asked for starts a pass over every volume of
  // the field, whatever its kind.
  for (uint32_t i = 0; i < field->volumeCount; ++i) {
    if (field->volumes[i].kind != kind) continue;
    // The attached mark set by VectorField_UpdateInstances decides between the rotated and the
    // world-aligned path.
    hit = (instance->attached ? VectorField_SampleAllRotated(instance, point, inOutSum)
                              : VectorField_SampleAllAligned(instance, point, inOutSum)) ||
          hit;
  }
  return hit;
}

bool VectorField_SampleVolumeRotated(const FxVectorFieldInstance* instance, const VectorFieldVolume* volume,
                                     const float* point, float* out) {
  // Cleared first, so a caller gets a zero vector on each path that returns false.
  Vec3Clear(out);
  if (!hasCells(volume)) return false;
  float local[3], mins[3], maxs[3], cell[3];
  rotatedFrame(instance, volume, point, local, mins, maxs, cell);
  if (!insideBox(local, mins, maxs)) return false;
  float d[3], blend[3];
  // The blend counts cells from the lower corner of the box, so the point is made relative to it.
  Vec3Sub(local, mins, d);
  blendGrid(volume, d, cell, blend);
  MatrixTransposeTransformVector(blend, storedAxis(instance), out);
  return true;
}

bool VectorField_SampleVolumeAligned(const FxVectorFieldInstance* instance, const VectorFieldVolume* volume,
                                     const float* point, float* out) {
  Vec3Clear(out);
  if (!hasCells(volume)) return false;
  float local[3], mins[3], maxs[3], cell[3];
  alignedFrame(instance, volume, point, local, mins, maxs, cell);
  if (!insideBox(local, mins, maxs)) return false;
  float d[3];
  Vec3Sub(local, mins, d);
  // This frame is parallel to the world axes, so the blend needs no turning back and goes straight
  // to the output.
  blendGrid(volume, d, cell, out);
  return true;
}

bool VectorField_SampleAllRotated(const FxVectorFieldInstance* instance, const float* point, float* inOutSum) {
  return sampleAll(instance, point, true, inOutSum);
}

bool VectorField_SampleAllAligned(const FxVectorFieldInstance* instance, const float* point, float* inOutSum) {
  return sampleAll(instance, point, false, inOutSum);
}

// Also returns slots that are not in use; the caller has to look at active. A number outside the
// table gives null.
FxVectorFieldInstance* VectorField_GetInstance(int32_t number) {
  return number >= 0 && number < FX_VECTOR_FIELD_INSTANCE_LIMIT ? &g_instances[number] : nullptr;
}

void VectorField_ClearInstances() {
  for (FxVectorFieldInstance& instance : g_instances) instance = FxVectorFieldInstance{};
}

void VectorField_RegisterDvars() {
  g_forceUniform = Dvar_RegisterBool("cg_vectorFieldsForceUniform", false, DVAR_SAVEGAME);
}

// ---------------------------------------------------------------------------
// The vector-field element
// ---------------------------------------------------------------------------

bool FX_SpawnVectorFieldElement(FxSystem*, FxEffect*, const FxElemDef* elemDef, uint32_t elemHandle,
                                const FxSpatialFrame* spawnFrame, int32_t seed) {
  // The definition's visual, chosen by the seed, holds the name of the field. Without a name, a
  // matching field or a free slot, the spawn reports false.
  const FxVisual* visual = FX_GetElemVisual(elemDef, seed);
  if (!visual || !visual->text) return false;
  const VectorField* field = FX_FindVectorField(visual->text);
  if (!field) return false;
  // The axis part starts as zeros here; the first VectorField_UpdateInstances for this element
  // overwrites it.
  float originAndAxis[12] = {};
  FX_GetSpawnOrigin(spawnFrame, elemDef, seed, originAndAxis);
  FX_OffsetSpawnOrigin(spawnFrame, elemDef, seed, originAndAxis);
  return VectorField_AddInstance(field, originAndAxis, elemHandle) >= 0;
}

void FX_UpdateVectorFieldElement(FxSystem*, int32_t, int32_t msecUpdateEnd, FxEffect* effect, uint32_t,
                                 uint32_t elemHandle, FxElemUpdateState* state, const FxElemDef* elemDef) {
  // An element without samples keeps strength 0, so its field adds nothing to a sum.
  float strength = 0.0f, scale = 1.0f;
  if (elemDef->visSamples) {
    const int32_t n = elemDef->visStateIntervalCount;
    // Age as a fraction of life: begun at 1000, now 1500, with an inverse life of 0.001, t is 0.5.
    const float t = static_cast<float>(msecUpdateEnd - state->msecBegin) * state->invLifeSpan;
    const FxGraphBracket b = FX_BracketGraph(n, t);
    const auto* samples = reinterpret_cast<const uint8_t*>(elemDef->visSamples);
    float s0[28], s1[28];
    std::memcpy(s0, samples + size_t(b.index) * 112, sizeof(s0));
    // With no intervals there is only one sample, so both ends of the blend read it and nothing
    // past it. Each sample takes 112 bytes, that is 28 floats.
    std::memcpy(s1, samples + size_t(n > 0 ? b.index + 1 : b.index) * 112, sizeof(s1));
    // Drawn from the effect's seed and not the element's, so the vector-field elements of one
    // effect share these values, and they stay the same from update to update.
    const float r23 = FX_RandomValue(effect->randomSeed, 23);
    const float r28 = FX_RandomValue(effect->randomSeed, 28);
    const float phi = b.f;
    // The random value blends between two limits in each sample, then phi blends the samples. With
    // limits 10 and 20, r23 = 0.25 and a next sample of zeros, phi = 0.5 gives 12.5 * 0.5 = 6.25.
    strength = (1.0f - phi) * ((1.0f - r23) * s0[3] + r23 * s0[17]) + phi * ((1.0f - r23) * s1[3] + r23 * s1[17]);
    // Here the second number is an added range and not an upper limit: a base of 2, a range of 1
    // and r28 = 0.5 give 2.5.
    scale = (1.0f - phi) * (s0[11] + r28 * s0[25]) + phi * (s1[11] + r28 * s1[25]);
    // The scale multiplies the cell size that cellCoord divides by, so zero, negative and NaN
    // values fall back to 1.
    if (!(scale > 0.0f)) scale = 1.0f;
  }
  float offset[3];
  if (elemDef->flags & FX_ELEM_SPAWN_RELATIVE_TO_EFFECT) Vec3Copy(state->storedOrigin, offset);
  else MatrixTransformVector(state->storedOrigin, state->orient.axis, offset);
  float originAndAxis[12];
  Vec3Copy(state->orient.origin, originAndAxis);
  Axis transposed;
  // The table holds the transposed axes: rotatedFrame relies on that to bring world points into
  // the frame, and the samplers turn vectors back with the transpose.
  MatrixTranspose(state->orient.axis, transposed);
  std::memcpy(originAndAxis + 3, transposed, sizeof(transposed));
  // The last argument makes the field attached only while the effect is bolted; otherwise it is
  // placed at the element's world position without rotation.
  VectorField_UpdateInstances(elemHandle, originAndAxis, offset, state->worldPos, strength, scale,
                              effect->boltIndex != FX_HANDLE16_NONE);
}
