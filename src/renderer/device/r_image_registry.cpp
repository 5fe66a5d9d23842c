// Images by name, built-in images, render-target image records and the
// picmip levels.
#include "renderer/device/r_image_registry.h"
#include "renderer/device/r_vendor.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "core/commands/cmd.h"
#include "core/dvars/dvar.h"
#include "core/text/com_string.h"
#include "core/hook_records.h"
#include "renderer/device/r_image.h"
#include "renderer/device/r_image_quality.h"
#include "renderer/device/r_init.h"
#include "renderer/front/r_services.h"
#include "renderer/r_public.h"

namespace {

// Keeps one Registry, built on first use, through which images are reached by name, by built-in
// slot or by render-target index. Lookups by name go to the installed RImageSource, while the
// render-target records live inside the registry and are named once.
// R_CreateDefaultDepthImageTexture has to run before R_FindBuiltinImages, which copies its result
// into a slot. R_InitImageRegistry refreshes the picmip levels, slots, generation and raw record
// together. The listing can join the source's images with the records and sorts them by memory
// estimate.
constexpr const char* BUILTIN_NAMES[R_BUILTIN_IMAGE_COUNT] = {
    "$white", "$black", "$white_lightmap_ycocg", "$black_lightmap_ycocg", nullptr, "$black_3d", "$black_cube",
    "$gray", "$identitynormalmap", "$mdao_occluder_lut", nullptr, nullptr,
};

// The backend's name table: the records it names itself first, then the
// code images this module sets up; the others carry their number.
struct NamedRecord {
  int32_t index;
  const char* name;
};
constexpr NamedRecord RENDER_TARGET_NAMES[] = {
    {0, "$shadowmap_large"},
    {1, "$shadowmap_small"},
    {2, "$trans_shadowmap_large"},
    {3, "$trans_shadowmap_small"},
    {4, "$floatz"},
    {5, "$floatz_copy"},
    {6, "$stencil"},
    {7, "$post_effect_0"},
    {R_RENDER_TARGET_IMAGE_RAW, "$raw"},
    {R_RENDER_TARGET_IMAGE_COLOR_BLIND_TABLE, "$colorblind_table"},
    {R_RENDER_TARGET_IMAGE_DEFAULT_DEPTH, "$default_depth"},
};
// The longest names, such as "$trans_shadowmap_large", take 22 characters and the terminator; a
// longer one than 23 would be cut short by snprintf.
constexpr size_t RENDER_TARGET_NAME_BYTES = 24;

// The default depth texture: 4 x 4 texels of 4 bytes, rows of 16 bytes.
constexpr uint32_t DEFAULT_DEPTH_EDGE = 4;
// Bits 31, 30, 1 and 0: IMG_CREATE_TYPELESS, IMG_CREATE_DEPTH, IMG_CREATE_ONE_LEVEL and
// IMG_CREATE_NO_PICMIP.
constexpr uint32_t DEFAULT_DEPTH_FLAGS = 0xC0000003u;

// The render-target records and their name buffers are stored here by value, so their addresses
// hold for the life of the program. The raw and defaultDepth pointers refer to entries of
// renderTargets, and builtins mixes such entries with images that come from the source.
struct Registry {
  const RImageSource* source = nullptr;
  GfxImage* builtins[R_BUILTIN_IMAGE_COUNT] = {};
  GfxImage renderTargets[R_RENDER_TARGET_IMAGE_COUNT] = {};
  char names[R_RENDER_TARGET_IMAGE_COUNT][RENDER_TARGET_NAME_BYTES] = {};
  GfxImage* raw = nullptr;
  GfxImage* defaultDepth = nullptr;
  float generation = 0.0f;
  std::once_flag named;
};
// A function-local static is constructed at the first call, so static initialisers elsewhere can
// reach the registry whatever order they run in.
Registry& reg() {
  static Registry r;
  return r;
}

void nameRecords() {
  Registry& r = reg();
  // Every record first gets its number, then the table overwrites the few with a fixed name; the
  // reverse order would lose those. Records point straight into these buffers, so the text must
  // not be rewritten once handed out, which the once flag ensures.
  std::call_once(r.named, [&r] {
    for (int32_t i = 0; i < R_RENDER_TARGET_IMAGE_COUNT; ++i)
      std::snprintf(r.names[i], RENDER_TARGET_NAME_BYTES, "$rendertarget_%u", unsigned(uint16_t(i)));
    for (const NamedRecord& n : RENDER_TARGET_NAMES)
      std::snprintf(r.names[n.index], RENDER_TARGET_NAME_BYTES, "%s", n.name);
  });
}

}  // namespace

// Only the pointer is kept, so the source has to outlive its use here. Null removes the source,
// and lookups then answer null.
void R_SetImageSource(const RImageSource* source) { reg().source = source; }

namespace {
// The lambda reads the source pointer when it is called, not at registration, when none may be
// installed yet.
const HookRecordRegistration R_IMAGE_SOURCE_RECORD{
    "RImageSource", [] { return hookRecord(reg().source); },
    HOOK_MEMBERS(RImageSource,
                 HOOK_NEEDED(find), HOOK_NEEDED(forEachImage), HOOK_NEEDED(pauseStreaming),
                 HOOK_NEEDED(resumeStreaming))};
}  // namespace

GfxImage* R_FindImage(const char* name) {
  const RImageSource* s = reg().source;
  if (!s || !s->find || !name) return nullptr;
  return s->find(name);
}

GfxImage* R_RegisterImage(const char* name) { return R_FindImage(name); }

// ===========================================================================
// Built-in images
// ===========================================================================

const char* R_BuiltinImageName(RBuiltinImage slot) {
  return slot >= 0 && slot < R_BUILTIN_IMAGE_COUNT ? BUILTIN_NAMES[slot] : nullptr;
}

GfxImage* R_GetBuiltinImage(RBuiltinImage slot) {
  return slot >= 0 && slot < R_BUILTIN_IMAGE_COUNT ? reg().builtins[slot] : nullptr;
}

void R_FindBuiltinImages() {
  Registry& r = reg();
  for (int32_t i = 0; i < R_BUILTIN_IMAGE_COUNT; ++i) {
    // Slots without an asset name are skipped. Two of them are filled below;
    // R_BUILTIN_AMBIENT_OCCLUSION keeps whatever it held.
    if (BUILTIN_NAMES[i]) r.builtins[i] = R_FindImage(BUILTIN_NAMES[i]);
  }
  r.builtins[R_BUILTIN_DEFAULT_DEPTH] = r.defaultDepth;
  // The slot takes the record's address whether or not a texture has been made for it, so a
  // non-null slot does not mean a usable texture.
  r.builtins[R_BUILTIN_COLOR_BLIND_TABLE] = &r.renderTargets[R_RENDER_TARGET_IMAGE_COLOR_BLIND_TABLE];
}

// ===========================================================================
// Render-target image records
// ===========================================================================

GfxImage* R_RenderTargetImageRecord(int32_t index) {
  if (index < 0 || index >= R_RENDER_TARGET_IMAGE_COUNT) return nullptr;
  nameRecords();
  GfxImage* image = &reg().renderTargets[index];
  // A name already present stays. This one is set before R_InitImage runs, which names only
  // unnamed images, so the default depth record remains "$default_depth" and not the
  // "default_depth" passed there.
  if (!image->name) image->name = reg().names[index];
  return image;
}

GfxImage* R_GetRenderTargetImage(int32_t index, uint8_t category, uint8_t semantic) {
  GfxImage* image = R_RenderTargetImageRecord(index);
  if (!image) return nullptr;
  image->category = category;
  image->semantic = semantic;
  image->cardMemory[0] = 0;
  return image;
}

// ===========================================================================
// Code images
// ===========================================================================

GfxImage* R_GetRawImage() { return reg().raw; }
GfxImage* R_GetDefaultDepthImage() { return reg().defaultDepth; }

bool R_CreateDefaultDepthImageTexture() {
  GfxImage* image = R_GetRenderTargetImage(R_RENDER_TARGET_IMAGE_DEFAULT_DEPTH, IMG_CATEGORY_CODE, 1);
  R_ReleaseImageResources(image);
  const uint8_t zeros[DEFAULT_DEPTH_EDGE * DEFAULT_DEPTH_EDGE * 4] = {};
  R_InitImage(image, DEFAULT_DEPTH_EDGE, DEFAULT_DEPTH_EDGE, 1, 1, DEFAULT_DEPTH_FLAGS, R_DEPTH_FORMAT,
              "default_depth", zeros);
  // R_InitImage may compute both estimates, so they are cleared after it.
  image->cardMemory[0] = image->cardMemory[1] = 0;
  reg().defaultDepth = image;
  // With r_loadForRenderer off no texture is made, and a null texture then counts as success.
  return !R_LoadForRenderer() || image->texture != nullptr;
}

void R_ReleaseDefaultDepthImageTexture() {
  Registry& r = reg();
  R_ReleaseImageResources(&r.renderTargets[R_RENDER_TARGET_IMAGE_DEFAULT_DEPTH]);
  // The record itself stays, but both pointers to it are cleared so that nobody gets a default
  // depth image whose texture is gone.
  r.defaultDepth = nullptr;
  r.builtins[R_BUILTIN_DEFAULT_DEPTH] = nullptr;
}

// ===========================================================================
// Set-up
// ===========================================================================

namespace {

// A variable that is not registered reads as 0, the full-resolution level.
int32_t intDvar(const char* name) {
  const dvar* d = Dvar_FindVar(name);
  return d ? d->current.integer : 0;
}

}  // namespace

void R_SetPicmip() {
  const int32_t level = int32_t(R_GetPicmipForVideoMemory(R_GetVideoMemoryBytes()));
  const dvar* manual = Dvar_FindVar("r_picmip_manual");
  const RPicmipLevels set{intDvar("r_picmip"), intDvar("r_picmip_bump"), intDvar("r_picmip_spec")};
  // Without the platform's count of system memory there is no floor.
  const dvar* sysMB = Dvar_FindVar("sys_sysMB");
  const int32_t systemMB = sysMB ? sysMB->current.integer : INT32_MAX;
  const RPicmipLevels l =
      R_ComputePicmipLevels(level, manual && manual->current.enabled, set, systemMB, R_WINDOWS_CLIENT);
  R_SetPicmipLevels(l);
  // The result is written back even in manual mode, where the same variables are the input. With
  // r_picmip at 0 and 1024 MB of system memory, the 2048 floor raises it to 1, and the next manual
  // call starts from 1.
  if (Dvar_FindVar("r_picmip")) Dvar_SetIntByName("r_picmip", l.general);
  if (Dvar_FindVar("r_picmip_bump")) Dvar_SetIntByName("r_picmip_bump", l.bump);
  if (Dvar_FindVar("r_picmip_spec")) Dvar_SetIntByName("r_picmip_spec", l.specular);
}

// Runs again after a restart: the slots that R_ShutdownImageRegistry emptied are filled anew, and
// the generation moves on so that a value remembered from before no longer matches.
void R_InitImageRegistry() {
  Registry& r = reg();
  R_SetPicmip();
  R_FindBuiltinImages();
  r.generation += 1.0f;
  GfxImage* raw = R_GetRenderTargetImage(R_RENDER_TARGET_IMAGE_RAW, IMG_CATEGORY_CODE, 0);
  raw->cardMemory[0] = raw->cardMemory[1] = 0;
  r.raw = raw;
}

float R_GetImageGeneration() { return reg().generation; }
void R_AdvanceImageGeneration() { reg().generation += 1.0f; }

void R_ForEachLoadedImage(void (*fn)(GfxImage* image, void* argument), void* argument) {
  const RImageSource* s = reg().source;
  if (s && s->forEachImage && fn) s->forEachImage(fn, argument);
}
int32_t R_GatherImageList(bool all, GfxImage** out, int32_t capacity) {
  if (!out || capacity <= 0) return 0;
  // The source's walk takes a plain function pointer, so the callback cannot capture; its state
  // travels through the void argument instead.
  struct Gather {
    GfxImage** out;
    int32_t capacity;
    int32_t count;
  } g{out, std::min(capacity, R_IMAGE_LIST_MAX), 0};
  const auto add = [](GfxImage* image, void* argument) {
    auto& into = *static_cast<Gather*>(argument);
    // Once the list is full, further images are dropped in the order found. The sort comes later,
    // so a short list holds the first images met, not the smallest ones.
    if (image && into.count < into.capacity) into.out[into.count++] = image;
  };
  R_ForEachLoadedImage(add, &g);
  // Map type 0 is none of the MAPTYPE values, which marks a record that has not been set up. The
  // lookup cannot answer null here because i stays in range.
  if (all)
    for (int32_t i = 0; i < R_RENDER_TARGET_IMAGE_COUNT; ++i)
      if (GfxImage* record = R_RenderTargetImageRecord(i); record->mapType != 0) add(record, &g);
  // The estimates are the sort keys and must not change while it runs, so a caller that shares
  // them with the streaming thread holds the GPU context lock, as R_ImageList_f does.
  std::stable_sort(out, out + g.count,
                   [](const GfxImage* a, const GfxImage* b) { return a->cardMemory[0] < b->cardMemory[0]; });
  return g.count;
}

void R_ImageList_f() {
  const bool all = Cmd_Argc() > 1 && I_stricmp(Cmd_Argv(1), "all") == 0;
  // On the heap: 128 KB of pointers is too much for a command's stack.
  std::vector<GfxImage*> images(R_IMAGE_LIST_MAX);
  // The image streaming switches textures and their sizes on the database
  // thread under the GPU context lock, releasing the old texture: the
  // listing gathers, sorts by size and reads the textures under it.
  R_LockGfxContext();
  const int32_t count = R_GatherImageList(all, images.data(), R_IMAGE_LIST_MAX);
  // Each texture's description is read as a listing would read it; the
  // listing itself is not printed.
  for (int32_t i = 0; i < count; ++i) (void)R_EstimateImageTextureBytes(images[static_cast<size_t>(i)]);
  R_UnlockGfxContext();
}

void R_PauseImageStreaming() {
  const RImageSource* s = reg().source;
  if (s && s->pauseStreaming) s->pauseStreaming();
}
void R_ResumeImageStreaming() {
  const RImageSource* s = reg().source;
  if (s && s->resumeStreaming) s->resumeStreaming();
}

// Releases nothing: only the slots are cleared, and R_FindBuiltinImages can fill them again.
void R_ShutdownImageRegistry() {
  // The records of the backend and the device's own images stay with the
  // device (a restart that keeps it finds the zones' images again).
  for (GfxImage*& slot : reg().builtins) slot = nullptr;
}
