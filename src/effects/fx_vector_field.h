// Vector fields: placed volumes of vectors that push the elements of nearby
// effects. A field's asset comes from the fast files; an element of the
// vector-field type places it in the world and moves it while it lives.
// Elements that ask for fields sample them trilinearly (or uniformly per
// box) as they move: velocity fields replace their velocity, force fields
// add to it.
#pragma once

#include <cstddef>
#include <cstdint>

struct FxSystem;
struct FxEffect;
struct FxElemDef;
struct FxElemUpdateState;
struct FxSpatialFrame;

// ---------------------------------------------------------------------------
// Assets (memory images of the fast file: sizes and offsets are binding)
// ---------------------------------------------------------------------------

#pragma pack(push, 4)
// Cell (x, y, z) is number (z × yCount + y) × xCount + x, 16 bytes each: a
// vector and 4 bytes more.
struct VectorFieldVolume {
  uint32_t* cells;
  float boundsMin[3];
  float boundsMax[3];
  float cellSize[3];
  uint32_t xCount;
  uint32_t yCount;
  uint32_t zCount;
  uint8_t flags;  // VECTOR_FIELD_VOLUME_UNIFORM
  uint8_t pad57[3];
  uint32_t kind;  // VECTOR_FIELD_KIND_*
  uint8_t reserved64[16];
};
// The largest extent is the field's reach.
struct VectorField {
  const char* name;
  VectorFieldVolume* volumes;
  uint8_t reserved16[12];
  float extents[3];
  uint32_t volumeCount;
  uint8_t pad44[4];
};
#pragma pack(pop)
static_assert(sizeof(VectorFieldVolume) == 80);
static_assert(offsetof(VectorFieldVolume, boundsMin) == 8 && offsetof(VectorFieldVolume, boundsMax) == 20);
static_assert(offsetof(VectorFieldVolume, cellSize) == 32 && offsetof(VectorFieldVolume, xCount) == 44);
static_assert(offsetof(VectorFieldVolume, flags) == 56 && offsetof(VectorFieldVolume, kind) == 60);
static_assert(sizeof(VectorField) == 48);
static_assert(offsetof(VectorField, volumes) == 8 && offsetof(VectorField, extents) == 28);
static_assert(offsetof(VectorField, volumeCount) == 40);

inline constexpr uint8_t VECTOR_FIELD_VOLUME_UNIFORM = 0x1;
inline constexpr uint32_t VECTOR_FIELD_KIND_FORCE = 1;
inline constexpr uint32_t VECTOR_FIELD_KIND_VELOCITY = 2;
inline constexpr size_t VECTOR_FIELD_CELL_BYTES = 16;

// ---------------------------------------------------------------------------
// Placed fields
// ---------------------------------------------------------------------------

inline constexpr int32_t FX_VECTOR_FIELD_INSTANCE_LIMIT = 256;
// An effect keeps this many nearby fields.
inline constexpr int32_t FX_EFFECT_VECTOR_FIELD_LIMIT = 8;
inline constexpr char VECTOR_FIELD_FOLDER[] = "vectorfields/";

struct FxVectorFieldInstance {
  const VectorField* field;
  float origin[3];
  float axis[9];  // column by column: the transpose of the axis rows
  float offset[3];
  float strength;
  float scale;
  uint32_t active;
  uint32_t attached;  // follows a bolted effect's frame
  uint32_t owner;     // the element that placed it
};
static_assert(sizeof(FxVectorFieldInstance) == 88);

// The instance number (0 to 255), or -1 when all are active.
int32_t VectorField_AddInstance(const VectorField* field, const float* originAndAxis, uint32_t owner);
void VectorField_RemoveInstances(uint32_t owner);
// Every active instance of the owner: attached ones take the origin, the
// transposed axis (originAndAxis, 12 floats) and the offset; the others the
// world position, the identity axis and no offset; all the strength and
// scale.
void VectorField_UpdateInstances(uint32_t owner, const float* originAndAxis, const float* offset,
                                 const float* worldPosition, float strength, float scale, bool attached);
// Active instances whose reach R has R² + radius² > |point − origin|², in
// table order, at most maxCount.
int32_t VectorField_FindNear(const float* point, float radius, uint8_t* outNumbers, int32_t maxCount);
// The summed vector of that kind at point over the listed instances;
// nonzero when any volume contained the point.
int32_t VectorField_Sample(const float* point, float* outVector, int32_t count, const uint8_t* numbers,
                           uint32_t kind);
bool VectorField_SampleInstance(const FxVectorFieldInstance* instance, const float* point, float* inOutSum,
                                uint32_t kind);
// One volume's contribution (unscaled by strength); false outside its box.
bool VectorField_SampleVolumeRotated(const FxVectorFieldInstance* instance, const VectorFieldVolume* volume,
                                     const float* point, float* out);
bool VectorField_SampleVolumeAligned(const FxVectorFieldInstance* instance, const VectorFieldVolume* volume,
                                     const float* point, float* out);
bool VectorField_SampleAllRotated(const FxVectorFieldInstance* instance, const float* point, float* inOutSum);
bool VectorField_SampleAllAligned(const FxVectorFieldInstance* instance, const float* point, float* inOutSum);
// The table entry (null outside 0 to 255).
FxVectorFieldInstance* VectorField_GetInstance(int32_t number);
// Deactivates every instance (a new map, tests).
void VectorField_ClearInstances();
// cg_vectorFieldsForceUniform.
void VectorField_RegisterDvars();

// Where the assets come from: the asset database, which sits above effects,
// installs it at its start-up. `find` answers the loaded "vectorfield"
// asset of the full name, or null.
struct FxVectorFieldSource {
  const VectorField* (*find)(const char* name);
};
void FX_SetVectorFieldSource(const FxVectorFieldSource* source);

// The asset a vector-field element's visual names: "vectorfields/" is put
// in front unless the name's first 12 characters already equal it in any
// letter case. Null when no zone holds it.
const VectorField* FX_FindVectorField(const char* name);

// Called by the element update while a vector-field element lives.
void FX_UpdateVectorFieldElement(FxSystem* system, int32_t msecUpdateBegin, int32_t msecUpdateEnd, FxEffect* effect,
                                 uint32_t effectHandle, uint32_t elemHandle, FxElemUpdateState* state,
                                 const FxElemDef* elemDef);
