// Shader preload: the material ring, the preload geometry and the steps
// that draw every pass of a queued material once into a tiny target.
#include "renderer/back/frame/r_shader_upload.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_set>

#include "core/com_clock.h"
#include "core/dvars/dvar.h"
#include "core/hook_records.h"
#include "platform/shim/win32/clock.h"
#include "renderer/back/draw/r_batch.h"
#include "renderer/back/draw/r_draw_context.h"
#include "renderer/back/draw/r_pass.h"
#include "renderer/back/draw/r_pass_records.h"
#include "renderer/back/draw/r_slots.h"
#include "renderer/back/draw/r_state_scope.h"
#include "renderer/back/draw/r_target_binding.h"
#include "renderer/back/frame/r_code_inputs.h"
#include "renderer/back/frame/r_rendertargets.h"
#include "renderer/device/r_buffers.h"
#include "renderer/device/r_image_registry.h"
#include "renderer/device/r_init.h"
#include "renderer/front/r_dvars.h"
#include "renderer/r_backend.h"
#include "renderer/r_public.h"

namespace {

// Both patch buffers are sized by this count, and it has to match the control points of
// R_SHADER_UPLOAD_PATCH_TOPOLOGY: change one and the other must follow.
constexpr uint32_t CONTROL_POINTS = 16;
// This is the stream stride drawPass binds. The assertion after GfxVertex32 ties it to the
// structure, so a changed vertex layout stops the build instead of being read at the wrong stride.
constexpr uint32_t VERTEX_BYTES = 32;
constexpr char GEOMETRY_NAME[] = "ShaderUpload_InitializeGeometry";

// The created flag says that creation was attempted. A buffer or the query can still be null after
// a failed device call, which is why the shutdown tests the pointers one by one.
struct Geometry {
  bool created = false;
  ID3D11Buffer* patchIndices = nullptr;
  ID3D11Buffer* patchVertices = nullptr;
  ID3D11Buffer* triangleIndices = nullptr;
  ID3D11Buffer* triangleVertices = nullptr;
  ID3D11Query* event = nullptr;
};

// The read and write indices keep counting up until the queue is forgotten and are reduced modulo
// the ring size only to reach a slot: index 9860 lands in slot 4. Equal indices mean an empty
// queue.
struct Upload {
  std::atomic<Material*> ring[R_SHADER_UPLOAD_RING];
  std::atomic<uint32_t> read{0};
  std::atomic<uint32_t> write{0};
  // The technique type at which the material at the read index resumes. It carries a half-drawn
  // material from one frame to the next and returns to 0 through markSet or
  // ShaderUpload_ForgetQueued.
  std::atomic<uint32_t> cursor{0};
  std::atomic<uint32_t> draws{0};
  std::atomic<uint32_t> drawsOffTarget{0};
  Geometry geometry;  // render thread (and resets) under the GPU context lock
  // Mirrors geometry.created as an atomic, so that ShaderUpload_Reset can tell without the GPU
  // context lock whether there is anything to release. Initialisation and shutdown must change
  // both flags together.
  std::atomic<bool> created{false};
  // Technique sets already preloaded ("r_preloadShadersWNDTOO"): kept here
  // rather than in the loaded records.
  std::unordered_set<const GfxTechniqueSet*> marked;
  std::atomic<void (*)(uint32_t, uint32_t)> report{nullptr};
  std::atomic<const ShaderUploadCinematicQuery*> cinematic{nullptr};
  std::atomic<uint32_t (*)()> clock{nullptr};
};
// The state is allocated on first use and never deleted, so it stays valid while other static
// objects are being destroyed at exit.
Upload& up() {
  static Upload* u = new Upload();
  return *u;
}

// The render thread reads while the main thread may change them.
bool dvarOn(const dvar* d, bool fallback) { return d ? (Dvar_LoadWord(d->current) & 0xFFu) != 0 : fallback; }

// The clock pointer is loaded once into a local, so a concurrent ShaderUpload_SetClock(nullptr)
// cannot null it between the test and the call.
uint32_t now() {
  uint32_t (*clock)() = up().clock.load();
  return clock ? clock() : Sys_Milliseconds();
}

// Without a query, or without its isPending function, nothing counts as pending. A missing
// isFinished means the cinematic stays pending for as long as isPending says so.
bool cinematicPending() {
  const ShaderUploadCinematicQuery* q = up().cinematic.load();
  return q && q->isPending && q->isPending() && !(q->isFinished && q->isFinished());
}

const GfxMaterialRecord* recordOf(const Material* m) { return reinterpret_cast<const GfxMaterialRecord*>(m); }

// The one vertex layout of both dummy meshes: 16 + 4 + 8 + 4 = 32 bytes.
struct GfxVertex32 {
  float position[4];
  uint32_t color;
  float texCoord[2];
  uint32_t normal;
};
static_assert(sizeof(GfxVertex32) == VERTEX_BYTES);

// Maps each component from -1..1 to a byte, x lowest, and leaves the top byte 0. For example, 1
// gives 255 and 0 gives 127.5, rounded to 128, so (1, 0, 0) packs to 0x008080FF.
uint32_t packNormal(float x, float y, float z) {
  auto byte = [](float v) { return uint32_t(std::lround((v * 0.5f + 0.5f) * 255.0f)) & 0xFFu; };
  return byte(x) | byte(y) << 8 | byte(z) << 16;
}

// An immutable buffer must get its contents at creation, so the data is passed here and cannot be
// updated later. A failed creation gives null, which release accepts.
ID3D11Buffer* makeBuffer(ID3D11Device* device, uint32_t bind, const void* data, uint32_t bytes) {
  D3D11_BUFFER_DESC desc{};
  desc.ByteWidth = bytes;
  desc.Usage = D3D11_USAGE_IMMUTABLE;
  desc.BindFlags = bind;
  D3D11_SUBRESOURCE_DATA init{};
  init.pSysMem = data;
  ID3D11Buffer* buffer = nullptr;
  if (FAILED(device->CreateBuffer(&desc, &init, &buffer))) return nullptr;
  // The debug name is given by length, so the terminating zero is left out.
  buffer->SetPrivateData(WKPDID_D3DDebugObjectName, sizeof(GEOMETRY_NAME) - 1, GEOMETRY_NAME);
  return buffer;
}

void release(ID3D11Buffer*& b) {
  if (b) b->Release();
  b = nullptr;
}

// Ends the event query and waits until the GPU has done everything before
// it. With a budget: false (the wait given up) once the budget from t0 is
// spent.
bool waitForGpu(ID3D11DeviceContext* context, ID3D11Query* event, uint32_t t0, uint32_t budget) {
  // Without a context or an event query there is nothing to wait for, and the work counts as
  // finished at once.
  if (!context || !event) return true;
  context->End(event);
  for (;;) {
    const bool done = context->GetData(event, nullptr, 0, 0) == S_OK;
    // The budget is tested before the result, so a wait that finishes late still returns false and
    // ends this frame's work. The unsigned difference survives a wrap of the clock: from
    // 0xFFFFFFF0 to 0x10 is 32 ms. A budget of 0 waits without limit.
    if (budget && now() - t0 > budget) return false;
    if (done) return true;
    ShimClock_SleepReal(0);
  }
}

struct Pass {
  GfxDrawContext c;
  const GfxTechniquePass* pass;
};

// The images the pass's code textures and samplers read while preloading.
void bindSubstitutes(GfxSourceState* source, const GfxTechniquePass* pass) {
  // The three counts add up to one run of arguments starting at pass->args.
  const uint32_t count = uint32_t(pass->argCounts[0]) + pass->argCounts[1] + pass->argCounts[2];
  const GfxCodeInput* defaults = R_GetCodeInputTemplate();
  for (uint32_t i = 0; pass->args && i < count; ++i) {
    ShaderArgument arg;
    std::memcpy(&arg, &pass->args[i], sizeof(arg));
    const uint32_t id = arg.u.codeId;
    // The id indexes the code image and sampler arrays below, so one outside the texture range is
    // skipped before the argument's kind is looked at.
    if (id >= R_CODE_TEXTURE_COUNT) continue;
    if (arg.kind == 1) {
      const char* name = ShaderUpload_CodeTextureSubstitute(id);
      source->input.codeImages[id] =
          name ? R_FindImage(name) : (defaults ? defaults->codeImages[TEXTURE_SRC_CODE_SHADOWMAP_SUN] : nullptr);
    } else if (arg.kind == 2) {
      source->input.codeSamplers[id] = ShaderUpload_CodeSamplerSubstitute(id);
    }
  }
  // The slots were written directly into the source state, so the change is announced after the
  // last write and before drawPass sets the pass up.
  R_CodeSlotsChanged(source);
}

// A material texture whose image has no texture resource yet (still
// streaming, or never loaded) is replaced by a black image of its map
// type, so that the pass compiles against the kind of view it declares.
const GfxImage* materialTextureSubstitute(const GfxMaterialRecord* m, uint32_t nameHash) {
  // A null result means that the material's own texture stays bound. If no entry has the hash, or
  // the entry has no image, map type 0 picks the substitute.
  const GfxImage* image = nullptr;
  for (uint32_t i = 0; m && m->textures && i < m->textureCount; ++i) {
    const GfxMaterialTexture entry = R_MaterialTextureAt(m->textures, i);
    if (entry.nameHash != nameHash) continue;
    // A water entry's image is made by the water update: it is its own.
    if (entry.semantic == R_TEXTURE_SEMANTIC_WATER) return nullptr;
    image = entry.u.image;
    break;
  }
  if (image && image->texture) return nullptr;
  const uint8_t mapType = image ? image->mapType : 0;
  return R_FindImage(mapType == MAPTYPE_3D ? "$black_3d" : mapType == MAPTYPE_CUBE ? "$black_cube" : "$black");
}

void bindMaterialTextureSubstitutes(GfxDeviceState* d, const GfxTechniquePass* pass) {
  const uint32_t count = uint32_t(pass->argCounts[0]) + pass->argCounts[1] + pass->argCounts[2];
  // Without a current material the record is null, and materialTextureSubstitute then falls back
  // to a black image for every material texture of the pass.
  const GfxMaterialRecord* m = d->material ? R_MaterialRecord(d->material) : nullptr;
  for (uint32_t i = 0; pass->args && i < count; ++i) {
    ShaderArgument arg;
    std::memcpy(&arg, &pass->args[i], sizeof(arg));
    if (arg.kind != SHADER_ARG_MATERIAL_TEXTURE) continue;
    if (const GfxImage* substitute = materialTextureSubstitute(m, arg.u.nameHash))
      R_SetTextureOnStages(d, arg.stageMask, arg.dest, substitute);
  }
}

// The first vertex format the pass's declaration can feed, in [first, 29].
int32_t vertexFormatFor(const GfxTechniquePass* pass, uint32_t first) {
  if (!pass->vertexDecl) return -1;
  GfxVertexDeclRecord decl;
  // A format is usable when the declaration has a layout for it. The result -1, also given for a
  // pass without a declaration, makes drawPass skip the pass.
  std::memcpy(&decl, pass->vertexDecl, sizeof(decl));
  for (uint32_t t = first; t < 30 && t < R_VERTEX_FORMAT_COUNT; ++t)
    if (decl.layouts[t]) return int32_t(t);
  return -1;
}

// The order matters: the substitutes and the vertex format are in place before R_SetupPass, and
// the buffers, arguments and material substitutes follow it, so that the flush and the draw see
// the final bindings.
void drawPass(GfxDrawContext c, const GfxTechnique* technique, uint32_t p) {
  Upload& u = up();
  const GfxTechniquePass* pass = &technique->passes[p];
  const bool patches = pass->hullShader || pass->domainShader;
  // A pass with a hull or domain shader is drawn with the 16-point patch and looks for its format
  // from 6 upwards; other passes use the triangle and search from 0.
  const int32_t format = vertexFormatFor(pass, patches ? 6 : 0);
  if (format < 0) return;
  bindSubstitutes(c.source, pass);
  c.device->vertexFormat = uint32_t(format);
  if (!R_SetupPass(c, p)) return;
  GfxDeviceState* d = c.device;
  if (pass->flags & 1u) {
    R_SetPsTexture(d, 1, R_FindImage("$black_cube"));
    R_SetPsSampler(d, 1, dvarOn(rdv.r_texFilterProbeBilinear, false) ? 106 : 114);
  }
  // Bits 1 and 2 of the flags stand for pixel shader slots 2 and 3: flags of 4 bind the black
  // image to slot 3 only.
  for (uint32_t bit = 1; bit <= 2; ++bit)
    if (pass->flags & (1u << bit)) {
      R_SetPsTexture(d, 1 + bit, R_FindImage("$black"));
      R_SetPsSampler(d, 1 + bit, 98);
    }
  R_SetVertexShaderAndLayout(d);
  R_SetIndexBuffer(d, patches ? u.geometry.patchIndices : u.geometry.triangleIndices);
  R_SetStreamSource(d, patches ? u.geometry.patchVertices : u.geometry.triangleVertices, 0, VERTEX_BYTES);
  R_SetPrimitiveTopology(d, patches ? R_SHADER_UPLOAD_PATCH_TOPOLOGY : R_SHADER_UPLOAD_TRIANGLE_TOPOLOGY);
  R_UploadStableArgs(c);
  R_UploadPerObjectArgs(c);
  R_UploadPerPrimArgs(c);
  // This has to run before the flush. Later, the substitutes would miss this draw.
  bindMaterialTextureSubstitutes(d, pass);
  R_FlushSlotBindings(d);
  const GfxDrawPrimArgs args{1, 0, 0};
  R_DrawIndexedPrims(d, &args);
  u.draws.fetch_add(1, std::memory_order_relaxed);
  // Counts draws that ended up with another target than the tiny one, which
  // ShaderUpload_GetProgress reports for diagnosis.
  if (d->renderTarget != R_SHADER_UPLOAD_TARGET) u.drawsOffTarget.fetch_add(1, std::memory_order_relaxed);
}

// Finishes a material. The cursor goes back to 0 so that the next material starts at its first
// technique type, and the set is remembered only while r_preloadShadersWNDTOO is on. The constant
// true lets preloadMaterial return this call directly.
bool markSet(const GfxTechniqueSet* set) {
  if (set && dvarOn(rdv.r_preloadShadersWNDTOO, false)) up().marked.insert(set);
  up().cursor.store(0);
  return true;
}

// One material from the cursor on; true when it is finished.
bool preloadMaterial(GfxDrawContext c, const Material* material, ID3D11Query* event, uint32_t t0) {
  Upload& u = up();
  R_SetTargetViewport(c.source, R_SHADER_UPLOAD_TARGET);
  R_SetRenderTarget(c, R_SHADER_UPLOAD_TARGET);
  R_CommitViewport(c);
  GfxMaterialRecord m;
  std::memcpy(&m, recordOf(material), sizeof(m));
  const GfxTechniqueSet* set = m.techniqueSet;
  if (!set) return markSet(nullptr);
  // Materials can share a technique set; with the dvar on, a set that was drawn to the end once is
  // not drawn again for another material.
  if (dvarOn(rdv.r_preloadShadersWNDTOO, false) && u.marked.count(set)) return true;
  // The last frame ran out of time after the final technique type, so only the bookkeeping is
  // left.
  if (u.cursor.load() >= R_TECHNIQUE_TYPE_COUNT) return markSet(set);
  // The cursor is advanced together with the type, so it names the type being drawn at all times.
  for (uint32_t type = u.cursor.load(); type < R_TECHNIQUE_TYPE_COUNT; type = u.cursor.load() + 1, u.cursor.store(type)) {
    const GfxTechnique* technique = set->techniques[type];
    // A type is drawn only if its state entry index lies inside the material's table: with 4 state
    // entries, an index of 255 skips the type.
    if (m.stateBitsEntry[type] < m.stateBitsCount && technique) {
      c.device->material = material;
      c.device->techniqueType = type;
      c.device->technique = technique;
      for (uint32_t p = 0; p < technique->passCount; ++p) drawPass(c, technique, p);
      // Asked again after each technique, so a cinematic that becomes pending in mid-frame
      // shortens the budget at once. Time is checked between techniques, never inside one, so a
      // frame always completes at least the technique it started.
      const uint32_t budget = cinematicPending() ? R_SHADER_UPLOAD_CINEMATIC_BUDGET_MS : R_SHADER_UPLOAD_BUDGET_MS;
      if (!waitForGpu(c.device->context, event, t0, budget)) {
        // The next frame resumes at the following type; past the last one
        // it finishes the material at once.
        u.cursor.store(type + 1);
        return false;
      }
    }
    if (type + 1 >= R_TECHNIQUE_TYPE_COUNT) break;
  }
  return markSet(set);
}

void step() {
  Upload& u = up();
  ID3D11DeviceContext* context = R_GetCreatedContext();
  // Earlier GPU work is waited for without a limit, and the clock starts only afterwards, so that
  // work is not charged to the preload budget.
  waitForGpu(context, u.geometry.event, 0, 0);
  auto source = std::make_unique<GfxSourceState>();
  R_InitSourceState(source.get(), R_GetCodeInputTemplate(), false);
  auto device = std::make_unique<GfxDeviceState>();
  device->context = context;
  R_BeginStateScope(source.get(), device.get());
  R_ResetDeviceState(device.get());
  const GfxDrawContext c{source.get(), device.get()};
  const uint32_t t0 = now();
  // The write index is read anew each time round, so materials queued meanwhile are taken in the
  // same frame while the budget lasts.
  while (u.read.load() < u.write.load()) {
    const uint32_t read = u.read.load();
    const Material* material = u.ring[read % R_SHADER_UPLOAD_RING].load();
    // An unfinished material leaves the read index alone, and the next frame takes it up at the
    // cursor. An empty slot is simply passed over.
    if (material && !preloadMaterial(c, material, u.geometry.event, t0)) break;
    u.read.store(read + 1);
  }
  // The preload buffers are unbound before the state scope ends, because ShaderUpload_Reset may
  // release them before the next draw.
  R_SetPrimitiveTopology(device.get(), D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
  R_SetIndexBuffer(device.get(), nullptr);
  R_ClearVertexStreams(device.get());
  R_SetStreamSource(device.get(), nullptr, 0, 0);
  R_UnbindShaderTextures(device.get());
  device->material = nullptr;
  device->technique = nullptr;
  device->pass = nullptr;
  R_EndStateScope(source.get(), device.get());
}

// Holds the GPU context lock for a scope, so that early returns unlock it too.
struct GpuLock {
  GpuLock() { R_LockGfxContext(); }
  ~GpuLock() { R_UnlockGfxContext(); }
};

}  // namespace

void ShaderUpload_QueueMaterial(Material* material) {
  if (!material || !dvarOn(rdv.r_preloadShaders, true)) return;
  const char* name = recordOf(material)->name;
  // The name filter comes before the indices are touched, so a skipped material takes no ring
  // slot.
  if (name && std::strstr(name, "_msaa")) return;
  Upload& u = up();
  const uint32_t write = u.write.load();
  u.ring[write % R_SHADER_UPLOAD_RING].store(material);
  // The slot is filled before the write index moves, so a reader that sees the new index also sees
  // the material. The index is loaded and stored in two steps, which requires one queuing thread
  // at a time.
  u.write.store(write + 1);
}

void R_QueueMaterialShaderUpload(Material* material) { ShaderUpload_QueueMaterial(material); }

void ShaderUpload_Frame(GfxBackEndData* frame) {
  Upload& u = up();
  if (!dvarOn(rdv.r_smp_backend, true)) return;
  if (dvarOn(rdv.r_preloadShadersAfterCinematic, false) && cinematicPending()) return;
  // Nothing is drawn without a frame record. (The command state's view
  // mode is no gate here: this backend draws each view's 2D work from a
  // state of its own, so the shared one starts every frame without a mode.)
  if (!frame) return;
  // A 3D scene has its shaders drawn for real: nothing queued before it is
  // preloaded.
  if (frame && frame->viewCount != 0) {
    ShaderUpload_Reset();
    return;
  }
  const uint32_t write = u.write.load();
  // Reporting goes on after the queue has run empty, so the listener also gets the final state
  // with read equal to write. It stops when the queue is forgotten and write is 0 again.
  if (write != 0)
    if (void (*report)(uint32_t, uint32_t) = u.report.load()) report(u.read.load(), write);
  if (u.read.load() >= write || !R_GetCreatedContext()) return;
  GpuLock lock;
  // Geometry is made on the first frame that has something to draw, and again after a reset
  // released it. The call takes no lock itself; this scope already holds it.
  if (!u.geometry.created) ShaderUpload_InitializeGeometry();
  step();
}

void ShaderUpload_ForgetQueued() {
  Upload& u = up();
  u.read.store(0);
  u.write.store(0);
  // The cursor belongs to the material at the read index; left standing, it would make the first
  // material of the next queue start partway through its techniques.
  u.cursor.store(0);
}

void ShaderUpload_Reset() {
  Upload& u = up();
  ShaderUpload_ForgetQueued();
  if (u.created.load()) {
    GpuLock lock;
    ShaderUpload_ShutdownGeometry();
  }
}

bool ShaderUpload_IsDone() { return up().read.load() >= up().write.load(); }

void ShaderUpload_InitializeGeometry() {
  Upload& u = up();
  ID3D11Device* device = R_GetCreatedDevice();
  // Without a device, geometry.created stays false and the next frame with queued work tries
  // again.
  if (!device || u.geometry.created) return;
  uint16_t patchIndices[CONTROL_POINTS];
  GfxVertex32 patch[CONTROL_POINTS];
  for (uint32_t i = 0; i < CONTROL_POINTS; ++i) {
    patchIndices[i] = uint16_t(i);
    const float f = float(i) / 16.0f;
    // The control points form a 4 by 4 grid: point 5 lies at (1, 1, -1) with texture coordinates
    // 0.3125 and a normal built from (0.3125, 0.6875, 1).
    patch[i] = GfxVertex32{{float(i % 4), float(i / 4), -1.0f, 1.0f}, 0, {f, f},
                           packNormal(f, float(16 - i) / 16.0f, 1.0f)};
  }
  const uint16_t triangleIndices[3] = {0, 1, 2};
  const GfxVertex32 triangle[3] = {
      {{-1.0f, -1.0f, -1.0f, 1.0f}, 0, {0.0f, 0.0f}, packNormal(1.0f, 0.0f, 0.0f)},
      {{-1.0f, 1.0f, -1.0f, 1.0f}, 0, {1.0f, 0.0f}, packNormal(0.0f, 1.0f, 0.0f)},
      {{1.0f, 1.0f, -1.0f, 1.0f}, 0, {1.0f, 1.0f}, packNormal(0.0f, 0.0f, 1.0f)},
  };
  static_assert(sizeof(patch) == 512 && sizeof(triangle) == 96);
  Geometry& g = u.geometry;
  g.patchIndices = makeBuffer(device, D3D11_BIND_INDEX_BUFFER, patchIndices, sizeof(patchIndices));
  g.patchVertices = makeBuffer(device, D3D11_BIND_VERTEX_BUFFER, patch, sizeof(patch));
  g.triangleIndices = makeBuffer(device, D3D11_BIND_INDEX_BUFFER, triangleIndices, sizeof(triangleIndices));
  g.triangleVertices = makeBuffer(device, D3D11_BIND_VERTEX_BUFFER, triangle, sizeof(triangle));
  // Counts 32 + 6 = 38 bytes for the two index buffers, the same sum the shutdown subtracts. The
  // vertex buffers are not counted.
  R_AddGpuMemory(sizeof(patchIndices) + sizeof(triangleIndices));
  const D3D11_QUERY_DESC desc{D3D11_QUERY_EVENT, 0};
  if (FAILED(device->CreateQuery(&desc, &g.event))) g.event = nullptr;
  g.created = true;
  u.created.store(true);
}

void ShaderUpload_ShutdownGeometry() {
  Upload& u = up();
  Geometry& g = u.geometry;
  // The test keeps a repeated shutdown from subtracting the bytes twice, since the pointers are
  // null after the first.
  if (g.patchIndices || g.triangleIndices) R_SubtractGpuMemory(CONTROL_POINTS * 2 + 3 * 2);
  release(g.patchIndices);
  release(g.triangleIndices);
  release(g.patchVertices);
  release(g.triangleVertices);
  if (g.event) g.event->Release();
  g.event = nullptr;
  g.created = false;
  u.created.store(false);
}

void ShaderUpload_SetProgressReport(void (*report)(uint32_t, uint32_t)) { up().report.store(report); }
ShaderUploadProgressReportFn ShaderUpload_GetProgressReport() { return up().report.load(); }
void ShaderUpload_SetCinematicQuery(const ShaderUploadCinematicQuery* query) { up().cinematic.store(query); }
const ShaderUploadCinematicQuery* ShaderUpload_GetCinematicQuery() { return up().cinematic.load(); }

namespace {
const HookRecordRegistration SHADER_UPLOAD_SET_PROGRESS_REPORT_RECORD{
    "ShaderUpload_SetProgressReport", [] {
      // The record wants an address, so the atomic's value is copied into a thread-local variable
      // that is refreshed on every call and outlives the return.
      static thread_local ShaderUploadProgressReportFn now;
      now = up().report.load();
      return hookRecord(&now);
    },
    HOOK_POINTER(ShaderUploadProgressReportFn, report, HOOK_USE_NEEDED)};
const HookRecordRegistration SHADER_UPLOAD_CINEMATIC_QUERY_RECORD{
    "ShaderUploadCinematicQuery", [] { return hookRecord(up().cinematic.load()); },
    HOOK_MEMBERS(ShaderUploadCinematicQuery, HOOK_NEEDED(isPending), HOOK_NEEDED(isFinished))};
}  // namespace
void ShaderUpload_SetClock(uint32_t (*milliseconds)()) { up().clock.store(milliseconds); }

ShaderUploadProgress ShaderUpload_GetProgress() {
  const Upload& u = up();
  return {u.read.load(), u.write.load(), u.cursor.load(), u.created.load(), u.draws.load(), u.drawsOffTarget.load()};
}

const Material* ShaderUpload_Peek(uint32_t offset) {
  const Upload& u = up();
  // Offset 0 is the material in progress or next in line.
  const uint32_t at = u.read.load() + offset;
  return at < u.write.load() ? u.ring[at % R_SHADER_UPLOAD_RING].load() : nullptr;
}

const char* ShaderUpload_CodeTextureSubstitute(uint32_t id) {
  switch (id) {
    case 3: case 42: case 43: case 73: return "$black_3d";
    // These ids have no named image; bindSubstitutes gives them the sun shadow map of the code
    // input template. The same ids appear in ShaderUpload_CodeSamplerSubstitute, and the two lists
    // must be kept equal.
    case 6: case 8: case 9: case 10: case 11: case 56: return nullptr;
    case 33: return "$scene_stencil";
    case 41: return "$black_cube";
    default: return "$black";
  }
}

uint8_t ShaderUpload_CodeSamplerSubstitute(uint32_t id) {
  switch (id) {
    case 6: case 8: case 9: case 10: case 11: case 56: return 5;
    default: return 1;
  }
}
