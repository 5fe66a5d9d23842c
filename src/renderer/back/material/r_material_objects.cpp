// GPU objects of loaded materials and shaders: made by the asset loads on
// the database thread, released by the per-type release hooks and around a
// device reset.
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "core/hook_records.h"
#include "platform/shim/d3d11/d3d11.h"
#include "platform/win/sys_threads.h"
#include "renderer/back/material/r_material.h"
#include "renderer/back/draw/r_pass_records.h"
#include "renderer/back/draw/r_vertex_formats.h"
#include "renderer/back/material/r_model_services.h"
#include "renderer/device/r_buffers.h"
#include "renderer/device/r_init.h"
#include "renderer/r_public.h"

namespace {

const RMaterialAssets* g_assets = nullptr;
const RModelServices* g_modelServices = nullptr;

template <typename T>
T readAt(const void* base, size_t offset) {
  T v;
  std::memcpy(&v, static_cast<const uint8_t*>(base) + offset, sizeof(v));
  return v;
}
template <typename T>
void writeAt(void* base, size_t offset, T v) {
  std::memcpy(static_cast<uint8_t*>(base) + offset, &v, sizeof(v));
}

// The shader offsets of the material interface are the shader record's.
static_assert(R_SHADER_OBJECT_OFFSET == offsetof(GfxShaderRecord, object));
static_assert(R_SHADER_BYTECODE_OFFSET == offsetof(GfxShaderRecord, bytecode));
static_assert(R_SHADER_LENGTH_OFFSET == offsetof(GfxShaderRecord, bytecodeLength));
static_assert(R_SHADER_ID_OFFSET == offsetof(GfxShaderRecord, sortId));

// ---- material constant-buffer sets (128 bytes each) ----

constexpr size_t MATERIAL_CB_ARRAY_OFFSET = offsetof(GfxMaterialRecord, constantBufferSets);
constexpr size_t MATERIAL_CB_COUNT_OFFSET = offsetof(GfxMaterialRecord, constantBufferSetCount);
constexpr size_t CB_SET_BYTES = sizeof(GfxMaterialConstantBufferSet);
constexpr size_t CB_SIZES_OFFSET = offsetof(GfxMaterialConstantBufferSet, dataSize);
constexpr size_t CB_DATA_OFFSET = offsetof(GfxMaterialConstantBufferSet, data);
constexpr size_t CB_BUFFERS_OFFSET = offsetof(GfxMaterialConstantBufferSet, buffers);
constexpr int32_t CB_STAGES = 4;

uint8_t* constantBufferSets(const Material* material, uint8_t* count) {
  *count = readAt<uint8_t>(material, MATERIAL_CB_COUNT_OFFSET);
  return readAt<uint8_t*>(material, MATERIAL_CB_ARRAY_OFFSET);
}

// ---- shaders ----

// The copies of shader bytecode the records point at once their object
// was made: the loader reads the bytes of every kind but vertex shaders
// into memory that later loads overwrite, and the record itself may be
// copied into its pool place after the hook, so the copy travels in the
// record. They go with the record's release. (Vertex shaders keep their
// bytes where they were loaded.)
struct OwnedBytecode {
  std::mutex lock;
  std::unordered_set<const void*> copies;
};
OwnedBytecode& owned() {
  static OwnedBytecode o;
  return o;
}

bool isOwned(const void* bytes) {
  OwnedBytecode& o = owned();
  std::lock_guard<std::mutex> hold(o.lock);
  return bytes && o.copies.count(bytes);
}

void forgetCopy(void* shader) {
  auto* bytes = readAt<uint8_t*>(shader, R_SHADER_BYTECODE_OFFSET);
  if (!bytes) return;
  OwnedBytecode& o = owned();
  std::lock_guard<std::mutex> hold(o.lock);
  if (!o.copies.erase(bytes)) return;
  delete[] bytes;
  writeAt<void*>(shader, R_SHADER_BYTECODE_OFFSET, nullptr);
}

ID3D11DeviceChild* makeObject(RShaderKind kind, const void* bytes, uint32_t length) {
  ID3D11Device* device = R_GetCreatedDevice();
  if (!device || !bytes || !length) return nullptr;
  switch (kind) {
    case R_SHADER_VERTEX: {
      ID3D11VertexShader* s = nullptr;
      return SUCCEEDED(device->CreateVertexShader(bytes, length, nullptr, &s)) ? s : nullptr;
    }
    case R_SHADER_PIXEL: {
      ID3D11PixelShader* s = nullptr;
      return SUCCEEDED(device->CreatePixelShader(bytes, length, nullptr, &s)) ? s : nullptr;
    }
    case R_SHADER_HULL: {
      ID3D11HullShader* s = nullptr;
      return SUCCEEDED(device->CreateHullShader(bytes, length, nullptr, &s)) ? s : nullptr;
    }
    case R_SHADER_DOMAIN: {
      ID3D11DomainShader* s = nullptr;
      return SUCCEEDED(device->CreateDomainShader(bytes, length, nullptr, &s)) ? s : nullptr;
    }
    case R_SHADER_COMPUTE: {
      ID3D11ComputeShader* s = nullptr;
      return SUCCEEDED(device->CreateComputeShader(bytes, length, nullptr, &s)) ? s : nullptr;
    }
  }
  return nullptr;
}

// Makes the record's object from the bytes given (the object is null when
// the kind is not made now or the creation fails).
void makeShaderFrom(RShaderKind kind, const void* bytes, uint32_t length, void* shader) {
  writeAt<void*>(shader, R_SHADER_OBJECT_OFFSET, nullptr);
  if (!bytes) return;
  if (kind != R_SHADER_COMPUTE && !R_LoadForRenderer()) return;
  ID3D11DeviceChild* made = nullptr;
  if (kind == R_SHADER_VERTEX || kind == R_SHADER_PIXEL) {
    TempPriority priority{};
    Sys_TempPriorityBegin(&priority);
    made = makeObject(kind, bytes, length);
    Sys_TempPriorityEnd(&priority);
  } else {
    made = makeObject(kind, bytes, length);
  }
  if (!made) return;
  if (const char* name = readAt<const char*>(shader, 0))
    made->SetPrivateData(WKPDID_D3DDebugObjectName, uint32_t(std::strlen(name)), name);
  writeAt<void*>(shader, R_SHADER_OBJECT_OFFSET, made);
}

void releaseObject(void* shader) {
  if (!shader) return;
  if (auto* object = readAt<ID3D11DeviceChild*>(shader, R_SHADER_OBJECT_OFFSET)) object->Release();
  writeAt<void*>(shader, R_SHADER_OBJECT_OFFSET, nullptr);
}

// ---- vertex declarations: 30 input-layout slots ----

constexpr size_t VERTEX_DECL_LAYOUTS_OFFSET = offsetof(GfxVertexDeclRecord, layouts);

void releaseLayouts(void* decl) {
  for (int32_t i = 0; i < VERTEX_DECL_LAYOUT_SLOTS; ++i) {
    const size_t at = VERTEX_DECL_LAYOUTS_OFFSET + size_t(i) * sizeof(void*);
    if (auto* layout = readAt<ID3D11InputLayout*>(decl, at)) {
      layout->Release();
      writeAt<void*>(decl, at, nullptr);
    }
  }
}

void forEach(int32_t type, void (*fn)(void*, void*), void* argument) {
  if (g_assets && g_assets->forEach) g_assets->forEach(type, fn, argument);
}

// Layouts of every declaration a pass names, made for that pass's vertex
// shader. The records are read by copy: loaded records may be only
// 4-aligned.
void recreateLayoutsOfTechset(void* techset, void* argument) {
  if (!techset) return;
  auto* done = static_cast<std::unordered_set<const void*>*>(argument);
  for (uint32_t t = 0; t < R_TECHNIQUE_TYPE_COUNT; ++t) {
    const auto* technique = readAt<const uint8_t*>(
        techset, offsetof(GfxTechniqueSet, techniques) + size_t(t) * sizeof(void*));
    if (!technique) continue;
    const uint16_t passCount = readAt<uint16_t>(technique, offsetof(GfxTechnique, passCount));
    for (uint16_t p = 0; p < passCount; ++p) {
      GfxTechniquePass pass;
      std::memcpy(&pass, technique + sizeof(GfxTechnique) + size_t(p) * sizeof(GfxTechniquePass), sizeof(pass));
      if (!pass.vertexDecl || !pass.vertexShader || !done->insert(pass.vertexDecl).second) continue;
      auto* decl = reinterpret_cast<uint8_t*>(pass.vertexDecl);
      GfxVertexDeclRecord record;
      std::memcpy(&record, decl, sizeof(record));
      GfxShaderRecord shader;
      std::memcpy(&shader, pass.vertexShader, sizeof(shader));
      // A slot still holding a layout (made since the release) is kept.
      bool empty = true;
      for (ID3D11InputLayout* layout : record.layouts) empty = empty && !layout;
      if (!empty) continue;
      const uint32_t count = record.inputCount < R_VERTEX_DECL_MAX_INPUTS ? record.inputCount : R_VERTEX_DECL_MAX_INPUTS;
      R_CreateInputLayoutsForShader(record.inputs, count, record.layouts, &shader);
      std::memcpy(decl + offsetof(GfxVertexDeclRecord, layouts), record.layouts, sizeof(record.layouts));
    }
  }
}

const HookRecordRegistration R_MATERIAL_ASSETS_RECORD{
    "RMaterialAssets", [] { return hookRecord(g_assets); },
    HOOK_MEMBERS(RMaterialAssets,
                 HOOK_NEEDED(find),
                 HOOK_NEEDED(forEach),
                 HOOK_NEEDED(materialAt),
                 HOOK_NEEDED(materialIndex),
                 HOOK_NEEDED(loadInProgress))};

const HookRecordRegistration R_MODEL_SERVICES_RECORD{
    "RModelServices", [] { return hookRecord(g_modelServices); },
    HOOK_MEMBERS(RModelServices,
                 HOOK_NEEDED(usedBones),
                 HOOK_NEEDED(boneCount),
                 HOOK_NEEDED(boneBoxes),
                 HOOK_NEEDED(lockSkeleton),
                 HOOK_NEEDED(unlockSkeleton),
                 HOOK_NEEDED(computePose),
                 HOOK_NEEDED(computedPose),
                 HOOK_NEEDED(usePose),
                 HOOK_NEEDED(releasePose),
                 HOOK_NEEDED(lodSurfaces),
                 HOOK_NEEDED(hidePartBits),
                 HOOK_NEEDED(placementOffset))};

}  // namespace

void R_SetModelServices(const RModelServices* services) { g_modelServices = services; }
const RModelServices* R_GetModelServices() { return g_modelServices; }

void R_SetMaterialAssets(const RMaterialAssets* assets) { g_assets = assets; }
const RMaterialAssets* R_GetMaterialAssets() { return g_assets; }

// ---------------------------------------------------------------------------
// Constant buffers
// ---------------------------------------------------------------------------

void R_CreateMaterialConstantBufferObjects(Material* material) {
  if (!material) return;
  uint8_t count = 0;
  uint8_t* sets = constantBufferSets(material, &count);
  if (!sets) return;
  for (uint8_t s = 0; s < count; ++s) {
    uint8_t* set = sets + size_t(s) * CB_SET_BYTES;
    for (int32_t stage = 0; stage < CB_STAGES; ++stage) {
      const size_t slot = CB_BUFFERS_OFFSET + size_t(stage) * sizeof(void*);
      writeAt<void*>(set, slot, nullptr);
      const uint32_t size = readAt<uint32_t>(set, CB_SIZES_OFFSET + size_t(stage) * 4);
      const void* data = readAt<const void*>(set, CB_DATA_OFFSET + size_t(stage) * sizeof(void*));
      // Without data there is nothing to make an immutable buffer from.
      if (!size || !data) continue;
      D3D11_BUFFER_DESC desc{};
      desc.ByteWidth = size;
      desc.Usage = D3D11_USAGE_IMMUTABLE;
      desc.BindFlags = D3D11_BIND_CONSTANT_BUFFER;
      ID3D11Buffer* buffer = nullptr;
      if (SUCCEEDED(R_CreateGpuBuffer(&desc, data, &buffer))) writeAt<void*>(set, slot, buffer);
    }
  }
}

void R_ReleaseMaterialConstantBufferObjects(Material* material) {
  if (!material) return;
  uint8_t count = 0;
  uint8_t* sets = constantBufferSets(material, &count);
  if (!sets) return;
  for (uint8_t s = 0; s < count; ++s) {
    uint8_t* set = sets + size_t(s) * CB_SET_BYTES;
    for (int32_t stage = 0; stage < CB_STAGES; ++stage) {
      const size_t slot = CB_BUFFERS_OFFSET + size_t(stage) * sizeof(void*);
      if (auto* buffer = readAt<ID3D11Buffer*>(set, slot)) {
        R_ReleaseGpuBuffer(buffer);
        writeAt<void*>(set, slot, nullptr);
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Shader objects
// ---------------------------------------------------------------------------

void R_CreateShaderObject(RShaderKind kind, const void* bytecodeMember, void* shader) {
  if (!shader) return;
  const uint8_t* bytes = bytecodeMember ? readAt<const uint8_t*>(bytecodeMember, 0) : nullptr;
  const uint32_t length = readAt<uint32_t>(shader, R_SHADER_LENGTH_OFFSET);
  const uint8_t* source = nullptr;
  if (kind == R_SHADER_VERTEX) {
    // Vertex shaders keep their bytes in the zone's own memory (the input
    // layouts are made from them): nothing to copy.
    forgetCopy(shader);
    makeShaderFrom(kind, bytes, length, shader);
    return;
  }
  if (bytes && length) {
    auto* copy = new uint8_t[length];
    std::memcpy(copy, bytes, length);
    // A record made again (a second load into the same place) lets its
    // earlier copy go first.
    forgetCopy(shader);
    {
      OwnedBytecode& o = owned();
      std::lock_guard<std::mutex> hold(o.lock);
      o.copies.insert(copy);
    }
    writeAt<const void*>(shader, R_SHADER_BYTECODE_OFFSET, copy);
    source = copy;
  }
  makeShaderFrom(kind, source, source ? length : 0, shader);
}

void R_CreateMissingShaderObject(RShaderKind kind, void* shader) {
  if (!shader || readAt<void*>(shader, R_SHADER_OBJECT_OFFSET) || !R_GetCreatedDevice()) return;
  uint32_t length = 0;
  const void* bytes = R_GetKeptShaderBytecode(shader, &length);
  if (bytes && length) makeShaderFrom(kind, bytes, length, shader);
}

void R_ReleaseShaderObject(void* shader) {
  if (!shader) return;
  releaseObject(shader);
  forgetCopy(shader);
}

const void* R_GetKeptShaderBytecode(const void* shader, uint32_t* length) {
  const void* bytes = shader ? readAt<const void*>(shader, R_SHADER_BYTECODE_OFFSET) : nullptr;
  const bool kept = isOwned(bytes);
  if (length) *length = kept ? readAt<uint32_t>(shader, R_SHADER_LENGTH_OFFSET) : 0;
  return kept ? bytes : nullptr;
}

void R_ReleaseAllShaderObjectsNow() {
  forEach(R_ASSET_VERTEXDECL, [](void* decl, void*) { if (decl) releaseLayouts(decl); }, nullptr);
  // A record the database made as a copy of another (a name left as a copy
  // of its type's default) shares that record's object: each is released
  // once.
  std::unordered_set<void*> released;
  for (int32_t type = R_ASSET_COMPUTESHADER; type <= R_ASSET_PIXELSHADER; ++type)
    forEach(type, [](void* shader, void* argument) {
      if (!shader) return;
      auto* object = readAt<ID3D11DeviceChild*>(shader, R_SHADER_OBJECT_OFFSET);
      if (object && static_cast<std::unordered_set<void*>*>(argument)->insert(object).second) object->Release();
      writeAt<void*>(shader, R_SHADER_OBJECT_OFFSET, nullptr);
    }, &released);
}

void R_RecreateAllShaderObjectsNow() {
  struct Pass {
    int32_t type;
    RShaderKind kind;
  };
  static constexpr Pass ORDER[] = {{R_ASSET_PIXELSHADER, R_SHADER_PIXEL},
                                   {R_ASSET_DOMAINSHADER, R_SHADER_DOMAIN},
                                   {R_ASSET_HULLSHADER, R_SHADER_HULL},
                                   {R_ASSET_COMPUTESHADER, R_SHADER_COMPUTE},
                                   {R_ASSET_VERTEXSHADER, R_SHADER_VERTEX}};
  // Records the database made as copies of another (a name left as a copy
  // of its type's default) share its object and kept copy: the shared
  // object is released once and all of them get the one made again. Kept
  // copies are each record's own otherwise; a vertex shader's bytes are
  // the zone's, which equal shaders may share, so they join nobody.
  struct Remade {
    RShaderKind kind;
    std::unordered_map<const void*, ID3D11DeviceChild*> byObject;
    std::unordered_map<const void*, ID3D11DeviceChild*> byCopy;
  };
  for (const Pass& p : ORDER) {
    Remade remade{p.kind, {}, {}};
    forEach(p.type, [](void* shader, void* argument) {
      if (!shader) return;
      auto& r = *static_cast<Remade*>(argument);
      auto* old = readAt<ID3D11DeviceChild*>(shader, R_SHADER_OBJECT_OFFSET);
      // The kept copy, never the bytes the loader read: those of every kind
      // but vertex shaders were overwritten by later loads.
      uint32_t length = 0;
      const void* bytes = R_GetKeptShaderBytecode(shader, &length);
      if (old) {
        if (auto it = r.byObject.find(old); it != r.byObject.end()) {
          writeAt<void*>(shader, R_SHADER_OBJECT_OFFSET, it->second);
          return;
        }
      } else if (bytes) {
        if (auto it = r.byCopy.find(bytes); it != r.byCopy.end()) {
          writeAt<void*>(shader, R_SHADER_OBJECT_OFFSET, it->second);
          return;
        }
      }
      releaseObject(shader);
      const void* copy = bytes;
      if (r.kind == R_SHADER_VERTEX) {
        bytes = readAt<const void*>(shader, R_SHADER_BYTECODE_OFFSET);
        length = readAt<uint32_t>(shader, R_SHADER_LENGTH_OFFSET);
      }
      if (bytes && length) makeShaderFrom(r.kind, bytes, length, shader);
      auto* made = readAt<ID3D11DeviceChild*>(shader, R_SHADER_OBJECT_OFFSET);
      if (old) r.byObject[old] = made;
      if (copy && made) r.byCopy[copy] = made;
    }, &remade);
  }
  // The input layouts last: they are made against the vertex shaders'
  // bytes, and a draw without them is the fatal vertex-type error.
  std::unordered_set<const void*> done;
  forEach(R_ASSET_TECHSET, recreateLayoutsOfTechset, &done);
}

void R_CreateShaderObjectsLoadedBeforeDevice() {
  if (!R_GetCreatedDevice()) return;
  struct Pass {
    int32_t type;
    RShaderKind kind;
  };
  static constexpr Pass KINDS[] = {{R_ASSET_PIXELSHADER, R_SHADER_PIXEL},
                                   {R_ASSET_DOMAINSHADER, R_SHADER_DOMAIN},
                                   {R_ASSET_HULLSHADER, R_SHADER_HULL},
                                   {R_ASSET_COMPUTESHADER, R_SHADER_COMPUTE},
                                   {R_ASSET_VERTEXSHADER, R_SHADER_VERTEX}};
  for (const Pass& p : KINDS) {
    RShaderKind kind = p.kind;
    forEach(p.type, [](void* shader, void* argument) {
      // A record that has its object keeps it.
      if (!shader || readAt<void*>(shader, R_SHADER_OBJECT_OFFSET)) return;
      const RShaderKind k = *static_cast<RShaderKind*>(argument);
      uint32_t length = 0;
      const void* bytes = R_GetKeptShaderBytecode(shader, &length);
      if (k == R_SHADER_VERTEX) {
        bytes = readAt<const void*>(shader, R_SHADER_BYTECODE_OFFSET);
        length = readAt<uint32_t>(shader, R_SHADER_LENGTH_OFFSET);
      }
      if (bytes && length) makeShaderFrom(k, bytes, length, shader);
    }, &kind);
  }
  // Declarations without layouts get theirs from the vertex shaders just
  // made; slots already holding layouts are left alone.
  std::unordered_set<const void*> done;
  forEach(R_ASSET_TECHSET, recreateLayoutsOfTechset, &done);
}
