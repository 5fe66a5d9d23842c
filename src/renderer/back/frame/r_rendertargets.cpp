// Render targets: the names table, the record table and the creation of
// every target from one settings snapshot.
#include "renderer/back/frame/r_rendertargets.h"

#include <algorithm>
#include <cstring>

#include "core/dvars/dvar.h"
#include "renderer/back/frame/r_spot_shadow.h"
#include "renderer/back/post/r_ui3d.h"
#include "renderer/device/r_buffers.h"
#include "renderer/device/r_image.h"
#include "renderer/device/r_image_registry.h"
#include "renderer/device/r_init.h"
#include "renderer/front/r_dvars.h"

namespace {

// The table is positional: entry i is the name of id i, so a new id needs its name inserted at the
// same place as in the enum. The creation loops below also lean on this order, since they step
// from one id to the next by adding 1.
constexpr const char* RENDER_TARGET_NAMES[R_RENDERTARGET_NAME_COUNT] = {
    "R_RENDERTARGET_SAVED_SCREEN", "R_RENDERTARGET_FRAME_BUFFER", "R_RENDERTARGET_FRAME_BUFFER_NODEPTH",
    "R_RENDERTARGET_LETTERBOX_FRAME_BUFFER", "R_RENDERTARGET_SCENE", "R_RENDERTARGET_SCENE_PINGPONG",
    "R_RENDERTARGET_RESOLVED_POST_SUN", "R_RENDERTARGET_RESOLVED_SCENE", "R_RENDERTARGET_FLOAT_Z",
    "R_RENDERTARGET_FLOAT_Z_COPY", "R_RENDERTARGET_PINGPONG_0", "R_RENDERTARGET_PINGPONG_1",
    "R_RENDERTARGET_LDR_SCENE_PINGPONG_0", "R_RENDERTARGET_LDR_SCENE_PINGPONG_1", "R_RENDERTARGET_SMAA_EDGES",
    "R_RENDERTARGET_SMAA_BLEND", "R_RENDERTARGET_SMAA_TEMPORAL_0", "R_RENDERTARGET_SMAA_TEMPORAL_1",
    "R_RENDERTARGET_SMAA_TEMPORAL_2", "R_RENDERTARGET_SMAA_TEMPORAL_3", "R_RENDERTARGET_SMAA_FILMIC_0",
    "R_RENDERTARGET_SMAA_FILMIC_1", "R_RENDERTARGET_SCENE_SPECULAR", "R_RENDERTARGET_SCENE_ALBEDO",
    "R_RENDERTARGET_POST_EFFECT_0", "R_RENDERTARGET_POST_EFFECT_1", "R_RENDERTARGET_SHADOWMAP_LARGE",
    "R_RENDERTARGET_SHADOWMAP_SMALL", "R_RENDERTARGET_TRANS_SHADOWMAP_LARGE",
    "R_RENDERTARGET_TRANS_SHADOWMAP_SMALL", "R_RENDERTARGET_MDAO", "R_RENDERTARGET_MDAO_FLOATZ_SCALED",
    "R_RENDERTARGET_SSAO", "R_RENDERTARGET_SSAO_MIP1", "R_RENDERTARGET_SSAO_MIP2", "R_RENDERTARGET_SSAO_MIP3",
    "R_RENDERTARGET_SSAO_MIP4", "R_RENDERTARGET_SSAO_MIP5", "R_RENDERTARGET_SSAO_BLURRED",
    "R_RENDERTARGET_SSAO_BLURRED_MIP1", "R_RENDERTARGET_SSAO_BLURRED_MIP2", "R_RENDERTARGET_SSAO_BLURRED_MIP3",
    "R_RENDERTARGET_SSAO_BLURRED_MIP4", "R_RENDERTARGET_SSAO_BLURRED_MIP5", "R_RENDERTARGET_SSAO_FLOATZ_MIP1",
    "R_RENDERTARGET_SSAO_FLOATZ_MIP2", "R_RENDERTARGET_SSAO_FLOATZ_MIP3", "R_RENDERTARGET_SSAO_FLOATZ_MIP4",
    "R_RENDERTARGET_SSAO_FLOATZ_MIP5", "R_RENDERTARGET_SSAO_BLURRED_W1H0", "R_RENDERTARGET_SSAO_BLURRED_W2H0",
    "R_RENDERTARGET_SSAO_BLURRED_W3H0", "R_RENDERTARGET_HDR_POSTFX_0", "R_RENDERTARGET_HDR_POSTFX_1",
    "R_RENDERTARGET_HDR_PINGPONG", "R_RENDERTARGET_DEPTH_BLUR_0", "R_RENDERTARGET_DEPTH_BLUR_1",
    "R_RENDERTARGET_BLUR_DISTORTION_MIPMAP", "R_RENDERTARGET_BLUR_DISTORTION_MIP0",
    "R_RENDERTARGET_BLUR_DISTORTION_MIP1", "R_RENDERTARGET_BLUR_DISTORTION_MIP2",
    "R_RENDERTARGET_BLUR_DISTORTION_MIP3", "R_RENDERTARGET_BLUR_DISTORTION_MIP4",
    "R_RENDERTARGET_BLUR_DISTORTION_MIP5", "R_RENDERTARGET_SCENE_VELOCITY",
    "R_RENDERTARGET_SCENE_MOTIONBLUR_VELOCITY", "R_RENDERTARGET_SCENE_VELOCITY_TILE0_PINGPONG",
    "R_RENDERTARGET_SCENE_VELOCITY_TILE0", "R_RENDERTARGET_SCENE_VELOCITY_TILE1", "R_RENDERTARGET_DOF_FLOATZ",
    "R_RENDERTARGET_DOF_HALF_PREPASS", "R_RENDERTARGET_DOF_HALF_COLOR_PINGPONG",
    "R_RENDERTARGET_DOF_HALF_ALPHA_PINGPONG", "R_RENDERTARGET_DOF_HALF_COLOR", "R_RENDERTARGET_DOF_HALF_ALPHA",
    "R_RENDERTARGET_DOF_TILE0_PINGPONG", "R_RENDERTARGET_DOF_TILE0_PINGPONG_HALF", "R_RENDERTARGET_DOF_TILE0",
    "R_RENDERTARGET_DOF_TILE1", "R_RENDERTARGET_SCENE_NODEPTH", "R_RENDERTARGET_SCENE_PINGPONG_NODEPTH",
    "R_RENDERTARGET_UI3D", "R_RENDERTARGET_UI3D_PING_PONG", "R_RENDERTARGET_SCENE_MIPMAP",
    "R_RENDERTARGET_SCENE_MIP1", "R_RENDERTARGET_SCENE_MIP2", "R_RENDERTARGET_SCENE_MIP3",
    "R_RENDERTARGET_SCENE_MIP4", "R_RENDERTARGET_SCENE_MIP5", "R_RENDERTARGET_SCENE_MIP6",
    "R_RENDERTARGET_SCENE_MIP7", "R_RENDERTARGET_SCENE_MIP8", "R_RENDERTARGET_SCENE_MIP1_PINGPONG",
    "R_RENDERTARGET_SCENE_MIP2_PINGPONG", "R_RENDERTARGET_SCENE_MIP3_PINGPONG",
    "R_RENDERTARGET_SCENE_MIP4_PINGPONG", "R_RENDERTARGET_SCENE_MIP5_PINGPONG",
    "R_RENDERTARGET_SCENE_MIP6_PINGPONG", "R_RENDERTARGET_SCENE_MIP7_PINGPONG",
    "R_RENDERTARGET_SCENE_MIP8_PINGPONG", "R_RENDERTARGET_VEIL_MIP1", "R_RENDERTARGET_VEIL_MIP2",
    "R_RENDERTARGET_VEIL_MIP3", "R_RENDERTARGET_VEIL_MIP4", "R_RENDERTARGET_VEIL_MIP5", "R_RENDERTARGET_VEIL_MIP6",
    "R_RENDERTARGET_VEIL_MIP7", "R_RENDERTARGET_VEIL_MIP8", "R_RENDERTARGET_SCENE_HIGHLIGHTDIR",
    "R_RENDERTARGET_SCENE_HIGHLIGHTDIR_SCALED", "R_RENDERTARGET_CACHED_SPOT_BSP_ONLY_0",
    "R_RENDERTARGET_CACHED_SPOT_BSP_ONLY_1", "R_RENDERTARGET_CACHED_SPOT_BSP_ONLY_2",
    "R_RENDERTARGET_CACHED_SPOT_BSP_ONLY_3", "R_RENDERTARGET_CACHED_SPOT_BSP_ONLY_4",
    "R_RENDERTARGET_CACHED_SPOT_BSP_ONLY_5", "R_RENDERTARGET_CACHED_SPOT_BSP_ONLY_6",
    "R_RENDERTARGET_CACHED_SPOT_BSP_ONLY_7", "R_RENDERTARGET_CACHED_SPOT_BSP_ONLY_8",
    "R_RENDERTARGET_CACHED_SPOT_BSP_ONLY_9", "R_RENDERTARGET_CACHED_SPOT_BSP_ONLY_10",
    "R_RENDERTARGET_CACHED_SPOT_BSP_ONLY_11", "R_RENDERTARGET_CACHED_SPOT_BSP_ONLY_12",
    "R_RENDERTARGET_CACHED_SPOT_BSP_ONLY_13", "R_RENDERTARGET_CACHED_SPOT_BSP_ONLY_14",
    "R_RENDERTARGET_CACHED_SPOT_BSP_ONLY_15", "R_RENDERTARGET_CACHED_SPOT_0", "R_RENDERTARGET_CACHED_SPOT_1",
    "R_RENDERTARGET_CACHED_SPOT_2", "R_RENDERTARGET_CACHED_SPOT_3", "R_RENDERTARGET_CACHED_SPOT_4",
    "R_RENDERTARGET_CACHED_SPOT_5", "R_RENDERTARGET_CACHED_SPOT_6", "R_RENDERTARGET_CACHED_SPOT_7",
    "R_RENDERTARGET_CACHED_SPOT_8", "R_RENDERTARGET_CACHED_SPOT_9", "R_RENDERTARGET_CACHED_SPOT_10",
    "R_RENDERTARGET_CACHED_SPOT_11", "R_RENDERTARGET_CACHED_SPOT_12", "R_RENDERTARGET_CACHED_SPOT_13",
    "R_RENDERTARGET_CACHED_SPOT_14", "R_RENDERTARGET_CACHED_SPOT_15", "R_RENDERTARGET_CACHED_SUN_BSP_ONLY_0",
    "R_RENDERTARGET_CACHED_SUN_BSP_ONLY_1", "R_RENDERTARGET_CACHED_SUN_BSP_ONLY_2",
    "R_RENDERTARGET_CACHED_SUN_BSP_ONLY_3", "R_RENDERTARGET_CACHED_SUN_BSP_ONLY_4",
    "R_RENDERTARGET_CACHED_SUN_BSP_ONLY_5", "R_RENDERTARGET_CACHED_SUN_BSP_ONLY_6",
    "R_RENDERTARGET_CACHED_SUN_BSP_ONLY_7", "R_RENDERTARGET_CACHED_SUN_BSP_ONLY_8",
    "R_RENDERTARGET_CACHED_SUN_BSP_ONLY_9", "R_RENDERTARGET_CACHED_SUN_BSP_ONLY_10",
    "R_RENDERTARGET_CACHED_SUN_BSP_ONLY_11", "R_RENDERTARGET_CACHED_SUN_BSP_ONLY_12",
    "R_RENDERTARGET_CACHED_SUN_BSP_ONLY_13", "R_RENDERTARGET_CACHED_SUN_BSP_ONLY_14",
    "R_RENDERTARGET_CACHED_SUN_BSP_ONLY_15", "R_RENDERTARGET_CACHED_SUN_BSP_ONLY_16",
    "R_RENDERTARGET_CACHED_SUN_BSP_ONLY_17", "R_RENDERTARGET_CACHED_SUN_BSP_ONLY_18",
    "R_RENDERTARGET_CACHED_SUN_BSP_ONLY_19", "R_RENDERTARGET_CACHED_SUN_BSP_ONLY_20",
    "R_RENDERTARGET_CACHED_SUN_BSP_ONLY_21", "R_RENDERTARGET_CACHED_SUN_BSP_ONLY_22",
    "R_RENDERTARGET_CACHED_SUN_BSP_ONLY_23", "R_RENDERTARGET_CACHED_SUN_BSP_ONLY_24",
    "R_RENDERTARGET_CACHED_SUN_BSP_ONLY_25", "R_RENDERTARGET_CACHED_SUN_BSP_ONLY_26",
    "R_RENDERTARGET_CACHED_SUN_BSP_ONLY_27", "R_RENDERTARGET_CACHED_SUN_BSP_ONLY_28",
    "R_RENDERTARGET_CACHED_SUN_BSP_ONLY_29", "R_RENDERTARGET_CACHED_SUN_BSP_ONLY_30",
    "R_RENDERTARGET_CACHED_SUN_BSP_ONLY_31", "R_RENDERTARGET_CACHED_SUN_BSP_ONLY_32",
    "R_RENDERTARGET_CACHED_SUN_BSP_ONLY_33", "R_RENDERTARGET_CACHED_SUN_BSP_ONLY_34",
    "R_RENDERTARGET_CACHED_SUN_BSP_ONLY_35", "R_RENDERTARGET_CACHED_SUN_BSP_ONLY_36",
    "R_RENDERTARGET_CACHED_SUN_BSP_ONLY_37", "R_RENDERTARGET_CACHED_SUN_BSP_ONLY_38",
    "R_RENDERTARGET_CACHED_SUN_BSP_ONLY_39", "R_RENDERTARGET_CACHED_SUN_BSP_ONLY_40",
    "R_RENDERTARGET_CACHED_SUN_BSP_ONLY_41", "R_RENDERTARGET_CACHED_SUN_BSP_ONLY_42",
    "R_RENDERTARGET_CACHED_SUN_BSP_ONLY_43", "R_RENDERTARGET_CACHED_SUN_BSP_ONLY_44",
    "R_RENDERTARGET_CACHED_SUN_BSP_ONLY_45", "R_RENDERTARGET_CACHED_SUN_BSP_ONLY_46",
    "R_RENDERTARGET_CACHED_SUN_BSP_ONLY_47", "R_RENDERTARGET_CACHED_SUN_BSP_ONLY_48",
    "R_RENDERTARGET_CACHED_SUN_BSP_ONLY_49", "R_RENDERTARGET_CACHED_SUN_BSP_ONLY_50",
    "R_RENDERTARGET_CACHED_SUN_BSP_ONLY_51", "R_RENDERTARGET_CACHED_SUN_BSP_ONLY_52",
    "R_RENDERTARGET_CACHED_SUN_BSP_ONLY_53", "R_RENDERTARGET_CACHED_SUN_BSP_ONLY_54",
    "R_RENDERTARGET_CACHED_SUN_BSP_ONLY_55", "R_RENDERTARGET_CACHED_SUN_BSP_ONLY_56",
    "R_RENDERTARGET_CACHED_SUN_BSP_ONLY_57", "R_RENDERTARGET_CACHED_SUN_BSP_ONLY_58",
    "R_RENDERTARGET_CACHED_SUN_BSP_ONLY_59", "R_RENDERTARGET_CACHED_SUN_BSP_ONLY_60",
    "R_RENDERTARGET_CACHED_SUN_BSP_ONLY_61", "R_RENDERTARGET_CACHED_SUN_BSP_ONLY_62",
    "R_RENDERTARGET_CACHED_SUN_BSP_ONLY_63", "R_RENDERTARGET_CACHED_SUN_BSP_ONLY_64",
    "R_RENDERTARGET_CACHED_SUN_BSP_ONLY_65", "R_RENDERTARGET_CACHED_SUN_BSP_ONLY_66",
    "R_RENDERTARGET_CACHED_SUN_BSP_ONLY_67", "R_RENDERTARGET_CACHED_SUN_BSP_ONLY_68",
    "R_RENDERTARGET_CACHED_SUN_BSP_ONLY_69", "R_RENDERTARGET_CACHED_SUN_BSP_ONLY_70",
    "R_RENDERTARGET_CACHED_SUN_BSP_ONLY_71", "R_RENDERTARGET_CACHED_SUN_BSP_ONLY_72",
    "R_RENDERTARGET_CACHED_SUN_BSP_ONLY_73", "R_RENDERTARGET_CACHED_SUN_BSP_ONLY_74",
    "R_RENDERTARGET_CACHED_SUN_BSP_ONLY_75", "R_RENDERTARGET_CACHED_SUN_BSP_ONLY_76",
    "R_RENDERTARGET_CACHED_SUN_BSP_ONLY_77", "R_RENDERTARGET_CACHED_SUN_BSP_ONLY_78",
    "R_RENDERTARGET_CACHED_SUN_BSP_ONLY_79", "R_RENDERTARGET_CACHED_SUN_0", "R_RENDERTARGET_CACHED_SUN_1",
    "R_RENDERTARGET_CACHED_SUN_2", "R_RENDERTARGET_CACHED_SUN_3", "R_RENDERTARGET_CACHED_SUN_4",
    "R_RENDERTARGET_CACHED_SUN_5", "R_RENDERTARGET_CACHED_SUN_6", "R_RENDERTARGET_CACHED_SUN_7",
    "R_RENDERTARGET_CACHED_SUN_8", "R_RENDERTARGET_CACHED_SUN_9", "R_RENDERTARGET_CACHED_SUN_10",
    "R_RENDERTARGET_CACHED_SUN_11", "R_RENDERTARGET_CACHED_SUN_12", "R_RENDERTARGET_CACHED_SUN_13",
    "R_RENDERTARGET_CACHED_SUN_14", "R_RENDERTARGET_CACHED_SUN_15", "R_RENDERTARGET_CACHED_SUN_16",
    "R_RENDERTARGET_CACHED_SUN_17", "R_RENDERTARGET_CACHED_SUN_18", "R_RENDERTARGET_CACHED_SUN_19",
    "R_RENDERTARGET_CACHED_SUN_20", "R_RENDERTARGET_CACHED_SUN_21", "R_RENDERTARGET_CACHED_SUN_22",
    "R_RENDERTARGET_CACHED_SUN_23", "R_RENDERTARGET_CACHED_SUN_24", "R_RENDERTARGET_CACHED_SUN_25",
    "R_RENDERTARGET_CACHED_SUN_26", "R_RENDERTARGET_CACHED_SUN_27", "R_RENDERTARGET_CACHED_SUN_28",
    "R_RENDERTARGET_CACHED_SUN_29", "R_RENDERTARGET_CACHED_SUN_30", "R_RENDERTARGET_CACHED_SUN_31",
    "R_RENDERTARGET_CACHED_SUN_32", "R_RENDERTARGET_CACHED_SUN_33", "R_RENDERTARGET_CACHED_SUN_34",
    "R_RENDERTARGET_CACHED_SUN_35", "R_RENDERTARGET_CACHED_SUN_36", "R_RENDERTARGET_CACHED_SUN_37",
    "R_RENDERTARGET_CACHED_SUN_38", "R_RENDERTARGET_CACHED_SUN_39", "R_RENDERTARGET_CACHED_SUN_40",
    "R_RENDERTARGET_CACHED_SUN_41", "R_RENDERTARGET_CACHED_SUN_42", "R_RENDERTARGET_CACHED_SUN_43",
    "R_RENDERTARGET_CACHED_SUN_44", "R_RENDERTARGET_CACHED_SUN_45", "R_RENDERTARGET_CACHED_SUN_46",
    "R_RENDERTARGET_CACHED_SUN_47", "R_RENDERTARGET_CACHED_SUN_48", "R_RENDERTARGET_CACHED_SUN_49",
    "R_RENDERTARGET_CACHED_SUN_50", "R_RENDERTARGET_CACHED_SUN_51", "R_RENDERTARGET_CACHED_SUN_52",
    "R_RENDERTARGET_CACHED_SUN_53", "R_RENDERTARGET_CACHED_SUN_54", "R_RENDERTARGET_CACHED_SUN_55",
    "R_RENDERTARGET_CACHED_SUN_56", "R_RENDERTARGET_CACHED_SUN_57", "R_RENDERTARGET_CACHED_SUN_58",
    "R_RENDERTARGET_CACHED_SUN_59", "R_RENDERTARGET_CACHED_SUN_60", "R_RENDERTARGET_CACHED_SUN_61",
    "R_RENDERTARGET_CACHED_SUN_62", "R_RENDERTARGET_CACHED_SUN_63", "R_RENDERTARGET_CACHED_SUN_64",
    "R_RENDERTARGET_CACHED_SUN_65", "R_RENDERTARGET_CACHED_SUN_66", "R_RENDERTARGET_CACHED_SUN_67",
    "R_RENDERTARGET_CACHED_SUN_68", "R_RENDERTARGET_CACHED_SUN_69", "R_RENDERTARGET_CACHED_SUN_70",
    "R_RENDERTARGET_CACHED_SUN_71", "R_RENDERTARGET_CACHED_SUN_72", "R_RENDERTARGET_CACHED_SUN_73",
    "R_RENDERTARGET_CACHED_SUN_74", "R_RENDERTARGET_CACHED_SUN_75", "R_RENDERTARGET_CACHED_SUN_76",
    "R_RENDERTARGET_CACHED_SUN_77", "R_RENDERTARGET_CACHED_SUN_78", "R_RENDERTARGET_CACHED_SUN_79",
    "R_RENDERTARGET_DEPTH_HACK_DOF", "R_RENDERTARGET_SUITE_GENERIC", "R_RENDERTARGET_SUITE_LIT",
    "R_RENDERTARGET_SUITE_POST_OPAQUE", "R_RENDERTARGET_SUITE_MOTIONBLUR", "R_RENDERTARGET_SUITE_SSS",
    "R_RENDERTARGET_SUITE_ZPREPASS", "R_RENDERTARGET_SUITE_DOF",
};
// Kept out of the table because it stands for the absence of a target. R_RenderTargetName returns
// it for R_RENDERTARGET_NONE and for ids past the end.
constexpr const char* NONE_NAME = "R_RENDERTARGET_NONE";
static_assert(sizeof(RENDER_TARGET_NAMES) / sizeof(RENDER_TARGET_NAMES[0]) == R_RENDERTARGET_NAME_COUNT);

// Code-image slots of the targets whose slot is not id-derived.
constexpr int32_t SLOT_SHADOWMAP_LARGE = 0;
// The two shadow map slots do more than pick an image: R_CreateRenderTarget compares its slot with
// them to choose a depth format without stencil.
constexpr int32_t SLOT_SHADOWMAP_SMALL = 1;
constexpr int32_t SLOT_SCENE = 16;
constexpr int32_t SLOT_LETTERBOX_FRAME_BUFFER = 17;
constexpr int32_t SLOT_SAVED_SCREEN = 18;
// The depth-read and stencil-read slots hold images over the scene's depth texture. They have no
// record in the target table, so g_rt keeps their image pointers separately.
constexpr int32_t SLOT_DEPTH_READ = 19;
constexpr int32_t SLOT_STENCIL_READ = 20;
constexpr int32_t SLOT_RESOLVED_SCENE = 14;
// Cached shadow targets take the slot id + 13.
constexpr int32_t CACHED_SHADOW_SLOT_OFFSET = 13;
// Ids 92 to 283 are per-frame targets that never carry the multi-GPU hint.
constexpr uint32_t MULTI_GPU_HINT_SKIP_FIRST = 92;
// Both ends are inclusive: R_HintMultiGpuTargets passes over an id that equals either one.
constexpr uint32_t MULTI_GPU_HINT_SKIP_LAST = 283;

// Everything the module keeps between creation and release. R_InitRenderTargetsFrom fills it and
// R_ShutdownRenderTargets empties it. A view pointer in a table record stands for one COM
// reference owned by that record, even when several records show the same view.
struct Targets {
  GfxRenderTarget table[R_RENDERTARGET_COUNT] = {};
  // Number of scene mip levels the render size allowed, counted by R_CreateSceneMipTargets; 0
  // before creation and after shutdown.
  uint32_t sceneMipCount = 0;
  // The image record belongs to its slot, but the texture and view inside it are references taken
  // here, so shutdown ends them through releaseSharedImage.
  GfxImage* depthRead = nullptr;
  GfxImage* stencilRead = nullptr;
  ID3D11DepthStencilView* sceneDepthView = nullptr;  // the shared one, one reference of ours
  ID3D11Texture2D* sceneDepthTexture = nullptr;      // one reference of ours
  uint32_t sceneDepthBytes = 0;                      // its share of the memory total
  // Borrowed, with no reference taken. It is null outside the span from init to shutdown, and the
  // creation helpers then return null instead of calling into Direct3D.
  ID3D11Device* device = nullptr;
  // Follows the settings: it is set before the cache targets are created and does not depend on
  // how the single creations end.
  bool spotCacheAvailable = false;
  bool sunCacheAvailable = false;
};
// The single instance. The helpers read it directly, so creation and shutdown must not overlap.
Targets g_rt;

template <typename T>
void release(T*& object) {
  // A null pointer is accepted and the caller's own pointer is cleared, so a second release of the
  // same field does nothing.
  if (object) object->Release();
  object = nullptr;
}
template <typename T>
T* addRef(T* object) {
  // Returns its argument so that copying a pointer and counting the copy stay one expression. Null
  // passes through, which lets a failed creation spread as an empty view.
  if (object) object->AddRef();
  return object;
}

// Size of mip level k, never below 1, because Direct3D rejects a texture with a zero side. For
// example 1080 at k = 2 gives 270, and 5 at k = 3 shifts to 0 and comes back as 1. A size of 0
// also becomes 1.
uint16_t shifted(uint16_t size, uint32_t k) {
  const uint32_t v = uint32_t(size) >> k;
  return uint16_t(v < 2 ? 1 : v);
}

void label(ID3D11DeviceChild* object, const char* name) {
  // The length leaves out the terminating zero, as the debug-name data is sized by its character
  // count. A null object is skipped, so the call can follow a creation without another test.
  if (object && name) object->SetPrivateData(WKPDID_D3DDebugObjectName, uint32_t(std::strlen(name)), name);
}

// Finds the id from the record's position in g_rt.table, so the creation functions need only the
// record. A position outside the table gives R_RENDERTARGET_NONE, which then gets the name for no
// target.
uint32_t targetId(const GfxRenderTarget* record) {
  const ptrdiff_t i = record - g_rt.table;
  return i >= 0 && i < ptrdiff_t(R_RENDERTARGET_COUNT) ? uint32_t(i) : R_RENDERTARGET_NONE;
}

// A depth texture that shaders also read must be typeless, with the depth view and the shader view
// each naming their own format. Anything but D32_FLOAT falls to the 64-bit depth-stencil family,
// so callers may pass only D32_FLOAT or D32_FLOAT_S8X24_UINT.
DXGI_FORMAT depthTextureFormat(DXGI_FORMAT view) {
  return view == DXGI_FORMAT_D32_FLOAT ? DXGI_FORMAT_R32_TYPELESS : DXGI_FORMAT_R32G8X24_TYPELESS;
}

// The texture of a target joins its code-image slot: 2D, its size and
// format, the one shader view every slot has.
void fillImage(GfxImage* image, ID3D11Texture2D* texture, ID3D11ShaderResourceView* view, uint16_t width,
               uint16_t height, uint32_t format, uint32_t mips) {
  // The image takes over the caller's references to texture and view without adding its own. What
  // the slot held before must already be released, or the old pointers would be overwritten and
  // lost.
  image->texture = texture;
  image->view = view;
  image->alternateView = nullptr;
  image->format = format;
  image->mapType = MAPTYPE_2D;
  image->width = width;
  image->height = height;
  image->depth = 1;
  image->arraySize = 1;
  image->mipCount = uint8_t(mips);
  // Comes last, when size, format and mip count are in place. Images that only show another
  // target's texture are filled elsewhere and skip this step, so that texture is not counted
  // twice.
  R_TrackImageMemory(image);
}

// Makes a render view of one mip level and hands the caller its reference, or null on failure. The
// dimension is the single-sample kind, which fits because the creation calls in this module pass a
// sample count of 0.
ID3D11RenderTargetView* colourView(ID3D11Resource* texture, DXGI_FORMAT format, uint32_t mip) {
  D3D11_RENDER_TARGET_VIEW_DESC v{};
  v.Format = format;
  v.ViewDimension = D3D11_RTV_DIMENSION_TEXTURE2D;
  v.Texture2D = {mip};
  ID3D11RenderTargetView* out = nullptr;
  if (!g_rt.device || FAILED(g_rt.device->CreateRenderTargetView(texture, &v, &out))) return nullptr;
  return out;
}

// The flags matter for read-only views: with D3D11_DSV_READ_ONLY_DEPTH the view can test depth but
// not write it. The result is the caller's reference, or null on failure.
ID3D11DepthStencilView* depthView(ID3D11Resource* texture, DXGI_FORMAT format, uint32_t flags) {
  D3D11_DEPTH_STENCIL_VIEW_DESC v{};
  v.Format = format;
  v.ViewDimension = D3D11_DSV_DIMENSION_TEXTURE2D;
  v.Flags = flags;
  v.Texture2D = {0};
  ID3D11DepthStencilView* out = nullptr;
  if (!g_rt.device || FAILED(g_rt.device->CreateDepthStencilView(texture, &v, &out))) return nullptr;
  return out;
}

// Here mip is the first level seen and mips is how many follow from it; uint32_t(-1) means all the
// rest. The format must be given by the caller because a typeless texture has none a shader could
// read.
ID3D11ShaderResourceView* shaderView(ID3D11Resource* texture, DXGI_FORMAT format, uint32_t mip, uint32_t mips) {
  D3D11_SHADER_RESOURCE_VIEW_DESC v{};
  v.Format = format;
  v.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2D;
  v.Texture2D = {mip, mips};
  ID3D11ShaderResourceView* out = nullptr;
  if (!g_rt.device || FAILED(g_rt.device->CreateShaderResourceView(texture, &v, &out))) return nullptr;
  return out;
}

ID3D11Texture2D* texture2D(uint16_t width, uint16_t height, uint32_t mips, uint32_t sampleCount, DXGI_FORMAT format,
                           uint32_t bind, uint32_t misc, const char* name) {
  // A size that divides down to 0 makes no texture; the target stays empty.
  if (!g_rt.device || width == 0 || height == 0) return nullptr;
  // Callers pass 0 for no multisampling, but Direct3D counts one sample as 1, hence the max. The
  // texture has one array slice, lives in default memory and gives the CPU no access.
  const D3D11_TEXTURE2D_DESC desc{width, height, mips, 1, format, {std::max(sampleCount, 1u), 0},
                                  D3D11_USAGE_DEFAULT, bind, 0, misc};
  ID3D11Texture2D* texture = nullptr;
  // No initial data is given, so the contents are undefined until a pass clears or draws the
  // target.
  if (FAILED(g_rt.device->CreateTexture2D(&desc, nullptr, &texture))) return nullptr;
  label(texture, name);
  return texture;
}

// Overwrites the record without releasing its views, so it may only be used on a record that owns
// nothing, as after R_ShutdownRenderTargets.
void clearRecord(uint32_t id) { g_rt.table[id] = GfxRenderTarget{}; }

// No range check: callers pass enum constants or loop ids below R_RENDERTARGET_COUNT. Outside
// callers have R_GetRenderTarget, which does check.
GfxRenderTarget* rec(uint32_t id) { return &g_rt.table[id]; }

// Shorthand for a target of the table with a sample count of 0, which texture2D turns into one
// sample.
void create(uint32_t id, int32_t slot, uint16_t w, uint16_t h, DXGI_FORMAT format, GfxRenderTargetKind kind) {
  R_CreateRenderTarget(slot, w, h, 0, format, kind, rec(id));
}

// Kind 1 targets draw with the scene's depth-stencil.
void shareSceneDepth(uint32_t id) {
  // A record that already has a depth view keeps it; replacing it here would lose a counted
  // reference.
  if (g_rt.table[id].depthView) return;
  // The scene's depth view must exist by now, so R_CreateFrameBufferTargets has to run before any
  // createShared. If that view could not be made, the target simply stays without depth.
  g_rt.table[id].depthView = addRef(g_rt.sceneDepthView);
}

// R_CreateRenderTarget attaches no depth view for the shared-depth kind, so it is added here. The
// target must have the scene's size, because Direct3D wants colour and depth views bound together
// to match in size.
void createShared(uint32_t id, int32_t slot, uint16_t w, uint16_t h, DXGI_FORMAT format) {
  create(id, slot, w, h, format, R_RT_KIND_SHARED_DEPTH);
  shareSceneDepth(id);
}

// A set bit means the group is left out. Its records then stay as shutdown left them, with a null
// image and null views, and users of those targets must expect that.
bool excluded(const GfxRenderTargetSettings& s, uint32_t bit) { return (s.exclusionFlags & bit) != 0; }

// The scene's depth-stencil: made once per creation, then shared by
// reference.
ID3D11DepthStencilView* sceneDepthStencil(uint16_t w, uint16_t h) {
  // Two references are in play: g_rt keeps one until shutdown and the caller gets another for its
  // record. A later call returns the existing view and ignores the size it was given.
  if (g_rt.sceneDepthView) return addRef(g_rt.sceneDepthView);
  ID3D11Texture2D* texture = texture2D(w, h, 1, 1, DXGI_FORMAT_R32G8X24_TYPELESS,
                                       D3D11_BIND_DEPTH_STENCIL | D3D11_BIND_SHADER_RESOURCE, 0,
                                       "R_RENDERTARGET_SCENE depth");
  if (!texture) return nullptr;
  g_rt.sceneDepthTexture = texture;
  // The estimate is remembered so that shutdown takes off exactly the amount added here. This
  // texture is not filled in through fillImage, so it has to be counted by hand.
  g_rt.sceneDepthBytes = R_EstimateTextureSize(DXGI_FORMAT_R32G8X24_TYPELESS, w, h, 1, 1, 1);
  R_AddGpuMemory(g_rt.sceneDepthBytes);
  g_rt.sceneDepthView = depthView(texture, R_SCENE_DEPTH_VIEW_FORMAT, 0);
  return addRef(g_rt.sceneDepthView);
}

// The scene depth-stencil read through a single-mip shader view.
GfxImage* depthReadImage(int32_t slot, DXGI_FORMAT format) {
  // Fills a slot's image with a second look at the scene's depth texture. The slot is emptied
  // first, so if there is no scene depth the caller gets an image with nothing in it rather than
  // an old one.
  GfxImage* image = R_GetRenderTargetImage(slot, IMG_CATEGORY_CODE, 0);
  R_ReleaseImageResources(image);
  if (!g_rt.sceneDepthTexture) return image;
  // The size comes from the scene's record, which is why the scene target has to be created before
  // these images.
  const GfxRenderTarget& scene = g_rt.table[R_RENDERTARGET_SCENE];
  // The image gets its own texture reference, so releasing it later leaves the one in g_rt
  // untouched.
  image->texture = addRef(g_rt.sceneDepthTexture);
  // The format picks the plane: R32_FLOAT_X8X24_TYPELESS reads depth in the red channel, and
  // X32_TYPELESS_G8X24_UINT reads stencil in the green channel.
  image->view = shaderView(g_rt.sceneDepthTexture, format, 0, 1);
  image->alternateView = nullptr;
  image->format = format;
  image->mapType = MAPTYPE_2D;
  image->width = scene.width;
  image->height = scene.height;
  image->depth = 1;
  image->mipCount = 1;
  return image;
}

// A shared texture's last reference ending in an image record would take
// its estimate off the total; the depth-read images never added one.
void releaseSharedImage(GfxImage*& image) {
  // Only the COM references inside the record end here; the image record itself stays with its
  // slot and just the caller's pointer to it is dropped.
  if (!image) return;
  release(image->view);
  release(image->alternateView);
  release(image->texture);
  image = nullptr;
}

// The slot's image loses what it held and the record starts over at the
// given size and format, without an image yet; null when the slot has none.
GfxImage* beginTargetRecord(int32_t slot, uint16_t width, uint16_t height, DXGI_FORMAT format,
                            GfxRenderTarget* record) {
  // The slot's old resources go before the new texture is made, so both never need memory at the
  // same time.
  GfxImage* image = R_GetRenderTargetImage(slot, IMG_CATEGORY_CODE, 0);
  R_ReleaseImageResources(image);
  // The image stays null until a texture exists. After a failed creation the record therefore
  // still tells size and format, and a null image is the sign that nothing can be drawn or read.
  // The record's views are not touched, so it must own none at this point.
  record->image = nullptr;
  record->width = width;
  record->height = height;
  record->mipLevel = 0;
  record->format = format;
  return image;
}

}  // namespace

// ===========================================================================
// Names
// ===========================================================================

const char* R_RenderTargetName(uint32_t id) {
  // The bound is the size of the names table, not of the record table, so ids that have a name but
  // no record are answered as well.
  if (id == R_RENDERTARGET_NONE || id >= R_RENDERTARGET_NAME_COUNT) return NONE_NAME;
  return RENDER_TARGET_NAMES[id];
}

// The pointer stays valid for the whole run and leads to R_RENDERTARGET_NAME_COUNT names in id
// order. The name for no target is not among them.
const char* const* R_RenderTargetNames() { return RENDER_TARGET_NAMES; }

DXGI_FORMAT R_RenderTargetSrgbFormat(uint32_t format) { return R_SrgbFormat(format); }

// ===========================================================================
// Settings
// ===========================================================================

void R_GetRenderTargetSettings(GfxRenderTargetSettings* out) {
  *out = GfxRenderTargetSettings{};
  // One snapshot is taken so that all targets of a creation agree on sizes and options, even if a
  // dvar changes in the meantime.
  const VidConfig* v = R_GetVidConfig();
  // Clamping before the cast keeps large values from wrapping: 70000 becomes 65535, where a bare
  // cast would give 4464. Zero and negative sizes become 1.
  auto clampSize = [](int32_t s) { return uint16_t(std::clamp(s, 1, 65535)); };
  out->renderWidth = clampSize(v->renderWidth);
  out->renderHeight = clampSize(v->renderHeight);
  out->displayWidth = clampSize(v->displayWidth);
  out->displayHeight = clampSize(v->displayHeight);
  // The auxiliary pair is the scene size: the depth-of-field tiles cover
  // the scene before supersampling.
  out->auxWidth = clampSize(v->sceneWidth);
  out->auxHeight = clampSize(v->sceneHeight);
  // The shadow sizes are not clamped. A 0 here reaches texture2D, which makes no texture, and the
  // shadow targets stay empty.
  out->largeShadowSize = v->largeShadowTileSize;
  out->smallShadowSize = v->shadowTileSize;
  // One bit for each optional group; R_CreateSceneTargets tests them through excluded().
  out->exclusionFlags = v->omitMask;
  out->letterbox = v->letterbox != 0;
  // This renderer always draws: the device has no reduced mode.
  out->reducedMode = false;
  // A dvar pointer that is null reads as 0 or false, so a missing dvar does not stop the creation.
  auto intOf = [](const dvar* d) { return d ? d->current.integer : 0; };
  auto boolOf = [](const dvar* d) { return d && d->current.enabled; };
  out->cacheSpotShadows = intOf(rdv.sm_cacheSpotShadows);
  out->cacheSunShadow = intOf(rdv.sm_cacheSunShadow);
  out->postAA = intOf(rdv.r_postAA);
  out->nvidiaGpu = boolOf(rdv.r_nvidiaGPU);
  // Besides its part in the hint count, this setting switches both shadow caches off in
  // R_CreateShadowCacheTargets.
  out->multiGpu = boolOf(rdv.r_multiGPU);
}

// ===========================================================================
// Single targets
// ===========================================================================

void R_CreateRenderTarget(int32_t slot, uint16_t width, uint16_t height, uint32_t sampleCount, DXGI_FORMAT format,
                          GfxRenderTargetKind kind, GfxRenderTarget* record) {
  // The record must lie in g_rt.table for the texture to get a proper debug name; the same lookup
  // decides below whether unordered access is added.
  const char* name = R_RenderTargetName(targetId(record));
  GfxImage* image = beginTargetRecord(slot, width, height, format, record);
  if (!image) return;
  // The depth kind is handled apart from the rest: it makes depth views and no colour view. The
  // other kinds all get a colour view, and the sRGB and scene kinds get an sRGB one on top.
  if (kind == R_RT_KIND_DEPTH) {
    // The slot, not the format argument, sets the view format: the two shadow maps carry depth
    // only and other depth targets carry stencil too. The argument is still what the image and the
    // record report.
    const DXGI_FORMAT view = (slot == SLOT_SHADOWMAP_LARGE || slot == SLOT_SHADOWMAP_SMALL)
                                 ? DXGI_FORMAT_D32_FLOAT
                                 : DXGI_FORMAT_D32_FLOAT_S8X24_UINT;
    ID3D11Texture2D* t = texture2D(width, height, 1, sampleCount, depthTextureFormat(view),
                                   D3D11_BIND_DEPTH_STENCIL | D3D11_BIND_SHADER_RESOURCE, 0, name);
    if (!t) return;
    fillImage(image, t, shaderView(t, R_ReadableDepthFormat(view), 0, 1), width, height, format, 1);
    // Set only after the texture exists, which keeps the rule that a non-null image means a usable
    // target.
    record->image = image;
    record->depthView = depthView(t, view, 0);
    // The second view lets a pass test against this depth without writing it. The translucent
    // shadow maps borrow it as their depth view.
    record->readOnlyDepthView = depthView(t, view, D3D11_DSV_READ_ONLY_DEPTH);
    return;
  }
  // These two kinds can be written in two ways, raw or with sRGB conversion, through two views of
  // one texture.
  const bool srgb = kind == R_RT_KIND_SRGB || kind == R_RT_KIND_SCENE;
  const bool mipped = kind == R_RT_KIND_MIPPED;
  // An sRGB view needs the typeless family under both formats.
  const DXGI_FORMAT texFormat = srgb ? R_TypelessFamily(format) : format;
  uint32_t bind = D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE;
  // The flag must be present when the texture is created. The matching view is made later, in
  // R_CreateSceneTargets.
  if (targetId(record) == R_RENDERTARGET_MDAO) bind |= D3D11_BIND_UNORDERED_ACCESS;
  // Only the mipped kind gets a chain; the others have one level. Levels below the top are empty
  // until they are generated or drawn through their own mip views.
  const uint32_t mips = mipped ? R_MipCount(0, width, height, 0) : 1;
  ID3D11Texture2D* t = texture2D(width, height, mips, sampleCount, texFormat, bind,
                                 // A single level has no mips to make.
                                 mips > 1 ? D3D11_RESOURCE_MISC_GENERATE_MIPS : 0u, name);
  if (!t) return;
  // The shader view covers all levels from 0 on, so a mipped target can be sampled over its whole
  // chain.
  fillImage(image, t, shaderView(t, format, 0, uint32_t(-1)), width, height, format, mips);
  record->image = image;
  // Draws to the top level only. Lower levels are reached through records made by
  // R_CreateRenderTargetMipView.
  record->colourView = colourView(t, format, 0);
  // Same texture, second view: writing through this one lets the hardware convert linear colour to
  // sRGB.
  if (srgb) record->srgbView = colourView(t, R_SrgbFormat(format), 0);
}

// Turns one level of an existing mip chain into a target of its own. No texture is created; the
// record gets a shader view and a colour view that both see just the given level. The source
// target must have been created first.
void R_CreateRenderTargetMipView(int32_t slot, GfxRenderTarget* record, GfxImage* source, DXGI_FORMAT format,
                                 uint32_t mip) {
  GfxImage* image = R_GetRenderTargetImage(slot, IMG_CATEGORY_CODE, 0);
  R_ReleaseImageResources(image);
  record->image = nullptr;
  record->mipLevel = mip;
  record->format = format;
  // With no source texture the record keeps its level and format but has no image, so a failed
  // chain leaves its mip targets empty instead of half made.
  if (!image || !source || !source->texture) return;
  record->image = image;
  // The size is that of the level inside the source. With a 960 by 540 source, level 2 gives 240
  // by 135.
  record->width = shifted(source->width, mip);
  record->height = shifted(source->height, mip);
  // Each mip image holds its own reference, so the chain's texture lives until the last of them
  // and the chain's own image have let go.
  image->texture = addRef(source->texture);
  // Limiting the view to one level allows one level to be read while another is drawn; Direct3D
  // unbinds a view that overlaps the level being written.
  image->view = shaderView(source->texture, format, mip, 1);
  image->alternateView = nullptr;
  image->format = format;
  image->mapType = MAPTYPE_2D;
  image->width = record->width;
  image->height = record->height;
  image->depth = 1;
  image->mipCount = 1;
  record->colourView = colourView(source->texture, format, mip);
}

// Unlike the depth kind of R_CreateRenderTarget, the caller's format is used directly for the
// depth view, so the stencil choice lies with the caller. No read-only view is made.
void R_CreateShadowCacheTarget(int32_t slot, uint16_t width, uint16_t height, uint32_t sampleCount,
                               DXGI_FORMAT format, GfxRenderTarget* record) {
  const char* name = R_RenderTargetName(targetId(record));
  GfxImage* image = beginTargetRecord(slot, width, height, format, record);
  if (!image) return;
  ID3D11Texture2D* t = texture2D(width, height, 1, sampleCount, depthTextureFormat(format),
                                 D3D11_BIND_DEPTH_STENCIL | D3D11_BIND_SHADER_RESOURCE, 0, name);
  if (!t) return;
  fillImage(image, t, shaderView(t, R_ReadableDepthFormat(format), 0, 1), width, height, format, 1);
  record->image = image;
  record->depthView = depthView(t, format, 0);
}

// Copies a whole record and then counts the colour, sRGB and read-only depth views for the new
// owner. The depth view is copied but not counted: the caller must then set it to null, replace it
// or add a reference. The destination is overwritten without a release, so it must own nothing.
void R_AliasRenderTarget(uint32_t source, uint32_t destination) {
  if (source >= R_RENDERTARGET_COUNT || destination >= R_RENDERTARGET_COUNT) return;
  GfxRenderTarget& d = g_rt.table[destination];
  d = g_rt.table[source];
  addRef(d.colourView);
  addRef(d.srgbView);
  addRef(d.readOnlyDepthView);
}

// ===========================================================================
// Groups of targets
// ===========================================================================

void R_CreateShadowCacheTargets(const GfxRenderTargetSettings& s) {
  // With several GPUs no cache is made. Both availability flags keep the false that
  // R_ShutdownRenderTargets gave them.
  if (s.multiGpu) return;
  const uint16_t sl = s.largeShadowSize;
  g_rt.spotCacheAvailable = s.cacheSpotShadows != R_SHADOW_CACHE_DISABLED;
  if (g_rt.spotCacheAvailable) {
    // The no-stencil setting saves memory: 32 bits a pixel instead of 64.
    const DXGI_FORMAT f = s.cacheSpotShadows == R_SPOT_SHADOW_CACHE_NO_STENCIL ? DXGI_FORMAT_D32_FLOAT
                                                                              : DXGI_FORMAT_D32_FLOAT_S8X24_UINT;
    // One loop covers both spot groups, the BSP-only ones and the full ones, because their ids
    // follow each other up to the first sun id. By the order of the names table the first id is
    // 110, which gives slot 123, right after the highlight slots 121 and 122.
    for (uint32_t id = R_RENDERTARGET_CACHED_SPOT_BSP_ONLY_0; id < R_RENDERTARGET_CACHED_SUN_BSP_ONLY_0; ++id)
      R_CreateShadowCacheTarget(int32_t(id) + CACHED_SHADOW_SLOT_OFFSET, sl, sl, 0, f, rec(id));
    // New targets hold no depth: every slot is free again.
    R_InitSpotShadowCache();
  }
  g_rt.sunCacheAvailable = s.cacheSunShadow != R_SHADOW_CACHE_DISABLED;
  if (g_rt.sunCacheAvailable) {
    // The sun cache tiles have half the side of a large shadow tile: 1024 gives 512, a quarter of
    // the area.
    const uint16_t half = uint16_t(sl >> 1);
    // Again two groups in one run, BSP-only and full, ending just before the depth-hack target. An
    // id added between them would become a sun cache target too.
    for (uint32_t id = R_RENDERTARGET_CACHED_SUN_BSP_ONLY_0; id < R_RENDERTARGET_DEPTH_HACK_DOF; ++id)
      R_CreateShadowCacheTarget(int32_t(id) + CACHED_SHADOW_SLOT_OFFSET, half, half, 0, DXGI_FORMAT_D32_FLOAT,
                                rec(id));
  }
}

// Sets up the frame buffer, the scene with its depth, and their copies without depth. It has to
// come first, since later groups share the scene's depth. The returned back buffer format is
// reused for the saved screen and the quarter-size targets; without a swap chain it is
// R8G8B8A8_UNORM.
DXGI_FORMAT R_CreateFrameBufferTargets(const GfxRenderTargetSettings& s, IDXGISwapChain* swapChain) {
  // R_SetupBackBufferTarget: the back buffer's view and description.
  DXGI_FORMAT back = DXGI_FORMAT_R8G8B8A8_UNORM;
  clearRecord(R_RENDERTARGET_LETTERBOX_FRAME_BUFFER);
  ID3D11Texture2D* buffer = nullptr;
  // GetBuffer hands out a counted reference, which is given back at the end of this block. The
  // views keep the buffer alive on their own, so the targets must be shut down before the swap
  // chain can be resized.
  if (swapChain && SUCCEEDED(swapChain->GetBuffer(0, IID_ID3D11Texture2D, reinterpret_cast<void**>(&buffer))) &&
      buffer) {
    D3D11_TEXTURE2D_DESC desc{};
    buffer->GetDesc(&desc);
    back = desc.Format;
    ID3D11RenderTargetView* view = nullptr;
    if (g_rt.device && FAILED(g_rt.device->CreateRenderTargetView(buffer, nullptr, &view))) view = nullptr;
    const DXGI_FORMAT srgb = R_SrgbFormat(back);
    // Without letterboxing the frame buffer target is the back buffer itself: it has views but no
    // image, so it cannot be read through R_GetRenderTargetImage.
    if (!s.letterbox) {
      GfxRenderTarget& fb = g_rt.table[R_RENDERTARGET_FRAME_BUFFER];
      fb = GfxRenderTarget{};
      fb.colourView = view;
      // A typed back buffer takes no view of another format; the sRGB
      // view then stays null (the sRGB write falls back to the plain one).
      if (srgb == back)
        fb.srgbView = addRef(view);
      else if (R_TypelessFamily(back) == back)
        fb.srgbView = colourView(buffer, srgb, 0);
      fb.width = s.displayWidth;
      fb.height = s.displayHeight;
      fb.format = srgb;
    } else {
      // With letterboxing the back buffer goes to its own record, and the frame buffer becomes an
      // ordinary texture, created after this block whether or not a swap chain exists.
      GfxRenderTarget& lb = g_rt.table[R_RENDERTARGET_LETTERBOX_FRAME_BUFFER];
      lb.colourView = view;
      lb.width = s.displayWidth;
      lb.height = s.displayHeight;
      lb.format = back;
    }
    buffer->Release();
  }
  if (s.letterbox)
    create(R_RENDERTARGET_FRAME_BUFFER, SLOT_LETTERBOX_FRAME_BUFFER, s.displayWidth, s.displayHeight, back,
           R_RT_KIND_SRGB);
  // R_CreateSceneTarget.
  const uint16_t w = s.renderWidth, h = s.renderHeight;
  create(R_RENDERTARGET_SCENE, SLOT_SCENE, shifted(w, 0), shifted(h, 0), R_SCENE_COLOUR_FORMAT, R_RT_KIND_SCENE);
  // This call makes the shared depth-stencil, using the full render size. The view must be set
  // before the scene is used by any group that shares its depth.
  rec(R_RENDERTARGET_SCENE)->depthView = sceneDepthStencil(w, h);
  R_AliasRenderTarget(R_RENDERTARGET_FRAME_BUFFER, R_RENDERTARGET_FRAME_BUFFER_NODEPTH);
  // Clearing without a release is right here: R_AliasRenderTarget copied the depth pointer but
  // took no reference for it.
  rec(R_RENDERTARGET_FRAME_BUFFER_NODEPTH)->depthView = nullptr;
  R_AliasRenderTarget(R_RENDERTARGET_SCENE, R_RENDERTARGET_SCENE_NODEPTH);
  // The scene does have a depth view, so a release at this point would drop the reference that the
  // scene's record owns.
  rec(R_RENDERTARGET_SCENE_NODEPTH)->depthView = nullptr;
  if (!s.reducedMode)
    create(R_RENDERTARGET_RESOLVED_SCENE, SLOT_RESOLVED_SCENE, w, h, R_SCENE_COLOUR_FORMAT, R_RT_KIND_SRGB);
  return back;
}

void R_CreateSceneMipTargets(const GfxRenderTargetSettings& s) {
  const uint16_t w = s.renderWidth, h = s.renderHeight;
  // The chain starts at half the render size, so level 0 of this texture is what the ids call mip
  // 1.
  create(R_RENDERTARGET_SCENE_MIPMAP, 92, shifted(w, 1), shifted(h, 1), R_SCENE_COLOUR_FORMAT, R_RT_KIND_MIPPED);
  g_rt.sceneMipCount = 0;
  // Read after the chain is created. If that failed the image is null, and the mip records below
  // end up empty.
  GfxImage* source = rec(R_RENDERTARGET_SCENE_MIPMAP)->image;
  for (uint32_t i = 0; i < R_SCENE_MIP_LEVELS_MAX; ++i) {
    // Plain shifts are used instead of shifted() so that a side can reach 0 and end the loop. A 64
    // by 32 scene gives 32 by 16 first and 2 by 1 at i = 4; at i = 5 the height is 0, which leaves
    // a count of 5.
    const uint16_t mw = uint16_t(w >> (i + 1)), mh = uint16_t(h >> (i + 1));
    if (mw == 0 || mh == 0) break;
    R_CreateRenderTargetMipView(int32_t(93 + i), rec(R_RENDERTARGET_SCENE_MIP1 + i), source, R_SCENE_COLOUR_FORMAT,
                                i);
    // The first level gets neither a veil nor a ping-pong target, so the records with MIP1 in
    // those two groups stay empty.
    if (i > 0) {
      // Plain create is used although the kind is the shared-depth one: these targets are smaller
      // than the scene and could not be bound with its depth, so none is attached.
      create(R_RENDERTARGET_VEIL_MIP1 + i, int32_t(109 + i), mw, mh, R_SCENE_COLOUR_FORMAT, R_RT_KIND_SHARED_DEPTH);
      // Ping-pong targets have the level's width but half its height, kept at 1 or more: a level 3
      // pixels high gives 1, and so does a level 1 pixel high.
      create(R_RENDERTARGET_SCENE_MIP1_PINGPONG + i, int32_t(101 + i), mw, uint16_t(std::max(mh / 2, 1)),
             R_SCENE_COLOUR_FORMAT, R_RT_KIND_SHARED_DEPTH);
    }
    // Updated once per level, so the count is right whether the loop ends at the maximum or at a
    // side of 0.
    g_rt.sceneMipCount = i + 1;
  }
}

// Counts the targets that have both an image and a colour view, leaving out the skipped ids.
// Records are only read. It runs after all creation, as a target made later would not be counted.
uint32_t R_HintMultiGpuTargets(const GfxRenderTargetSettings& s) {
  if (!s.nvidiaGpu || !s.multiGpu) return 0;
  uint32_t hinted = 0;
  for (uint32_t id = 0; id < R_RENDERTARGET_COUNT; ++id) {
    if (id >= MULTI_GPU_HINT_SKIP_FIRST && id <= MULTI_GPU_HINT_SKIP_LAST) continue;
    // Depth-only targets fail the colour view test, and a frame buffer that is the back buffer
    // itself fails the image test.
    if (g_rt.table[id].image && g_rt.table[id].colourView) ++hinted;
  }
  return hinted;
}

// Creates the groups in an order that later steps rely on: scene before shared depth, shadow maps
// before the translucent ones, a source before its alias or its mip views. Numbers passed to
// create are code-image slots; two live targets with one slot would release each other's texture.
void R_CreateSceneTargets(const GfxRenderTargetSettings& s, IDXGISwapChain* swapChain) {
  const DXGI_FORMAT back = R_CreateFrameBufferTargets(s, swapChain);
  // Reduced mode stops after the frame buffer and scene, so the records of all later groups stay
  // empty.
  if (s.reducedMode) {
    R_HintMultiGpuTargets(s);
    return;
  }
  const uint16_t w = s.renderWidth, h = s.renderHeight;
  const uint16_t sl = s.largeShadowSize, ss = s.smallShadowSize;
  // 1. Velocity.
  if (!excluded(s, R_RT_EXCLUDE_VELOCITY)) {
    // Post AA modes 3 to 5 get 16 bits for each velocity component instead of 8.
    const bool temporal = s.postAA >= 3 && s.postAA <= 5;
    createShared(R_RENDERTARGET_SCENE_VELOCITY, 73, w, h,
                 temporal ? DXGI_FORMAT_R16G16_SNORM : DXGI_FORMAT_R8G8_SNORM);
    createShared(R_RENDERTARGET_SCENE_MOTIONBLUR_VELOCITY, 74, w, h, DXGI_FORMAT_R10G10B10A2_UNORM);
    // First step of the tile targets: width divided by 20, height kept. A 1920 by 1080 scene gives
    // 96 by 1080 here and 96 by 54 for the next two. The division is not clamped, so a scene
    // narrower than 20 pixels gets no tile textures.
    create(R_RENDERTARGET_SCENE_VELOCITY_TILE0_PINGPONG, 75, uint16_t(w / 20), h, DXGI_FORMAT_R8G8B8A8_UNORM,
           R_RT_KIND_COLOUR);
    create(R_RENDERTARGET_SCENE_VELOCITY_TILE0, 76, uint16_t(w / 20), uint16_t(h / 20), DXGI_FORMAT_R8G8B8A8_UNORM,
           R_RT_KIND_COLOUR);
    create(R_RENDERTARGET_SCENE_VELOCITY_TILE1, 77, uint16_t(w / 20), uint16_t(h / 20), DXGI_FORMAT_R8G8B8A8_UNORM,
           R_RT_KIND_COLOUR);
  }
  // 2. Depth of field.
  if (!excluded(s, R_RT_EXCLUDE_DOF)) {
    // Half size with a floor of 1, shared by the prepass, colour and alpha targets so that their
    // pixels line up.
    const uint16_t hw = shifted(w, 1), hh = shifted(h, 1);
    create(R_RENDERTARGET_DOF_FLOATZ, 78, w, h, DXGI_FORMAT_R32_FLOAT, R_RT_KIND_COLOUR);
    create(R_RENDERTARGET_DOF_HALF_PREPASS, 79, hw, hh, DXGI_FORMAT_R11G11B10_FLOAT, R_RT_KIND_COLOUR);
    create(R_RENDERTARGET_DOF_HALF_COLOR, 82, hw, hh, DXGI_FORMAT_R11G11B10_FLOAT, R_RT_KIND_COLOUR);
    create(R_RENDERTARGET_DOF_HALF_COLOR_PINGPONG, 80, hw, hh, DXGI_FORMAT_R11G11B10_FLOAT, R_RT_KIND_COLOUR);
    create(R_RENDERTARGET_DOF_HALF_ALPHA, 83, hw, hh, DXGI_FORMAT_R8_UNORM, R_RT_KIND_COLOUR);
    create(R_RENDERTARGET_DOF_HALF_ALPHA_PINGPONG, 81, hw, hh, DXGI_FORMAT_R8_UNORM, R_RT_KIND_COLOUR);
    // Tiles are 16 pixels wide, measured on the scene size and not on the render size. With a 1280
    // by 720 scene the targets are 80 by 720, 80 by 360 and twice 80 by 45.
    const uint16_t tw = uint16_t(s.auxWidth / 16);
    create(R_RENDERTARGET_DOF_TILE0_PINGPONG, 84, tw, s.auxHeight, DXGI_FORMAT_R16G16B16A16_FLOAT, R_RT_KIND_COLOUR);
    create(R_RENDERTARGET_DOF_TILE0_PINGPONG_HALF, 85, tw, uint16_t(s.auxHeight / 2), DXGI_FORMAT_R16G16B16A16_FLOAT,
           R_RT_KIND_COLOUR);
    create(R_RENDERTARGET_DOF_TILE0, 86, tw, uint16_t(s.auxHeight / 16), DXGI_FORMAT_R16G16B16A16_FLOAT,
           R_RT_KIND_COLOUR);
    create(R_RENDERTARGET_DOF_TILE1, 87, tw, uint16_t(s.auxHeight / 16), DXGI_FORMAT_R16G16B16A16_FLOAT,
           R_RT_KIND_COLOUR);
  }
  // 3. Shadow maps.
  create(R_RENDERTARGET_SHADOWMAP_LARGE, SLOT_SHADOWMAP_LARGE, sl, uint16_t(3 * sl), R_SHADOW_DEPTH_FORMAT,
         R_RT_KIND_DEPTH);
  // Tiles are stacked vertically, four here and three in the large map. A small tile of 512 gives
  // 512 by 2048. The total height has to stay within the 16384 texel limit of Direct3D 11, so
  // small tiles can be at most 4096 and large ones at most 5461.
  create(R_RENDERTARGET_SHADOWMAP_SMALL, SLOT_SHADOWMAP_SMALL, ss, uint16_t(4 * ss), R_SHADOW_DEPTH_FORMAT,
         R_RT_KIND_DEPTH);
  // 4. The scene depth read as depth and as stencil.
  g_rt.depthRead = depthReadImage(SLOT_DEPTH_READ, DXGI_FORMAT_R32_FLOAT_X8X24_TYPELESS);
  // Both images look at one depth texture and differ in the view format only, so they cost no
  // further texture memory.
  g_rt.stencilRead = depthReadImage(SLOT_STENCIL_READ, DXGI_FORMAT_X32_TYPELESS_G8X24_UINT);
  // 5. Float depth and its copy.
  create(R_RENDERTARGET_FLOAT_Z, 4, w, h, R_FLOAT_Z_FORMAT, R_RT_KIND_SRGB);
  if (!excluded(s, R_RT_EXCLUDE_FLOAT_Z_COPY))
    create(R_RENDERTARGET_FLOAT_Z_COPY, 5, w, h, R_FLOAT_Z_FORMAT, R_RT_KIND_SRGB);
  // 6. The depth-hack target draws float depth with the scene's depth.
  R_AliasRenderTarget(R_RENDERTARGET_FLOAT_Z, R_RENDERTARGET_DEPTH_HACK_DOF);
  // The alias must own its depth view because shutdown releases each record separately. The
  // pointer that came over from the float depth target was not counted, so it can be overwritten.
  rec(R_RENDERTARGET_DEPTH_HACK_DOF)->depthView = addRef(rec(R_RENDERTARGET_SCENE)->depthView);
  // 7. The post-sun resolve is the resolved scene.
  R_AliasRenderTarget(R_RENDERTARGET_RESOLVED_SCENE, R_RENDERTARGET_RESOLVED_POST_SUN);
  // Balances the one pointer R_AliasRenderTarget leaves uncounted. For a colour target without
  // depth this is null and nothing happens.
  addRef(rec(R_RENDERTARGET_RESOLVED_POST_SUN)->depthView);
  // 8. The saved screen.
  create(R_RENDERTARGET_SAVED_SCREEN, SLOT_SAVED_SCREEN, s.displayWidth, s.displayHeight, back, R_RT_KIND_COLOUR);
  // 9. Translucent shadows test against the opaque shadow depth.
  create(R_RENDERTARGET_TRANS_SHADOWMAP_LARGE, 2, sl, uint16_t(3 * sl), DXGI_FORMAT_A8_UNORM, R_RT_KIND_SHARED_DEPTH);
  // Uses the read-only view, so translucent casters are tested against opaque depth and cannot
  // change it. Step 3 must have run, and both targets must keep the same size of one tile by
  // three.
  rec(R_RENDERTARGET_TRANS_SHADOWMAP_LARGE)->depthView = addRef(rec(R_RENDERTARGET_SHADOWMAP_LARGE)->readOnlyDepthView);
  create(R_RENDERTARGET_TRANS_SHADOWMAP_SMALL, 3, ss, uint16_t(4 * ss), DXGI_FORMAT_A8_UNORM, R_RT_KIND_SHARED_DEPTH);
  // Same arrangement for the small map, with four tiles in both the colour and the depth target.
  rec(R_RENDERTARGET_TRANS_SHADOWMAP_SMALL)->depthView = addRef(rec(R_RENDERTARGET_SHADOWMAP_SMALL)->readOnlyDepthView);
  // 10. Model ambient occlusion.
  if (!excluded(s, R_RT_EXCLUDE_MDAO)) {
    create(R_RENDERTARGET_MDAO, 28, shifted(w, 1), shifted(h, 1), DXGI_FORMAT_R8_UNORM, R_RT_KIND_COLOUR);
    GfxRenderTarget* mdao = rec(R_RENDERTARGET_MDAO);
    // Without a texture or a device the view stays null. The texture accepts this view only
    // because R_CreateRenderTarget added the unordered-access flag for this id.
    if (mdao->image && mdao->image->texture && g_rt.device) {
      D3D11_UNORDERED_ACCESS_VIEW_DESC u{};
      u.Format = DXGI_FORMAT_R8_UNORM;
      u.ViewDimension = D3D11_UAV_DIMENSION_TEXTURE2D;
      u.Texture2D = {0};
      if (FAILED(g_rt.device->CreateUnorderedAccessView(mdao->image->texture, &u, &mdao->uavView)))
        mdao->uavView = nullptr;
    }
    create(R_RENDERTARGET_MDAO_FLOATZ_SCALED, 29, shifted(w, 1), shifted(h, 1), DXGI_FORMAT_R32_FLOAT,
           R_RT_KIND_SRGB);
  }
  // 11. Screen-space ambient occlusion and its chains.
  if (!excluded(s, R_RT_EXCLUDE_SSAO)) {
    create(R_RENDERTARGET_SSAO, 31, w, h, DXGI_FORMAT_R8_UNORM, R_RT_KIND_COLOUR);
    create(R_RENDERTARGET_SSAO_BLURRED, 37, w, h, DXGI_FORMAT_R8_UNORM, R_RT_KIND_COLOUR);
    // The mip ids directly follow their base id, so base + k is level k; level 0 was created
    // above. At 1920 by 1080, k = 5 gives 60 by 33. The slots run 32 to 36 and 38 to 42, filling
    // the gaps around 31 and 37.
    for (uint32_t k = 1; k <= 5; ++k) {
      create(R_RENDERTARGET_SSAO + k, int32_t(31 + k), shifted(w, k), shifted(h, k), DXGI_FORMAT_R8_UNORM,
             R_RT_KIND_COLOUR);
      create(R_RENDERTARGET_SSAO_BLURRED + k, int32_t(37 + k), shifted(w, k), shifted(h, k), DXGI_FORMAT_R8_UNORM,
             R_RT_KIND_COLOUR);
    }
    // The depth chain has no level 0 of its own, hence the - 1: k = 1 lands on the first id, with
    // slot 43.
    for (uint32_t k = 1; k <= 5; ++k)
      create(R_RENDERTARGET_SSAO_FLOATZ_MIP1 + k - 1, int32_t(42 + k), shifted(w, k), shifted(h, k),
             DXGI_FORMAT_R32_FLOAT, R_RT_KIND_SRGB);
    // In these three the width is one halving ahead of the height: 1920 by 1080 gives 960 by 1080,
    // 480 by 540 and 240 by 270.
    create(R_RENDERTARGET_SSAO_BLURRED_W1H0, 48, shifted(w, 1), h, DXGI_FORMAT_R8_UNORM, R_RT_KIND_COLOUR);
    create(R_RENDERTARGET_SSAO_BLURRED_W2H0, 49, shifted(w, 2), shifted(h, 1), DXGI_FORMAT_R8_UNORM, R_RT_KIND_COLOUR);
    create(R_RENDERTARGET_SSAO_BLURRED_W3H0, 50, shifted(w, 3), shifted(h, 2), DXGI_FORMAT_R8_UNORM, R_RT_KIND_COLOUR);
  }
  // 12. Highlight directions.
  if (!excluded(s, R_RT_EXCLUDE_HIGHLIGHTDIR)) {
    // Full size, so it can be drawn with the scene's depth; the scaled one below is half size and
    // gets none.
    createShared(R_RENDERTARGET_SCENE_HIGHLIGHTDIR, 121, w, h, DXGI_FORMAT_R11G11B10_FLOAT);
    create(R_RENDERTARGET_SCENE_HIGHLIGHTDIR_SCALED, 122, shifted(w, 1), shifted(h, 1), DXGI_FORMAT_R11G11B10_FLOAT,
           R_RT_KIND_COLOUR);
  }
  // 13. Quarter-size post-effect targets.
  const uint16_t qw = shifted(w, 2), qh = shifted(h, 2);
  // These four use the back buffer's format and a quarter of each side, so 1920 by 1080 becomes
  // 480 by 270, a sixteenth of the pixels.
  create(R_RENDERTARGET_POST_EFFECT_0, 7, qw, qh, back, R_RT_KIND_SRGB);
  create(R_RENDERTARGET_POST_EFFECT_1, 8, qw, qh, back, R_RT_KIND_SRGB);
  create(R_RENDERTARGET_PINGPONG_0, 9, qw, qh, back, R_RT_KIND_SRGB);
  create(R_RENDERTARGET_PINGPONG_1, 10, qw, qh, back, R_RT_KIND_SRGB);
  // 14. R_CreatePostTargets.
  create(R_RENDERTARGET_LDR_SCENE_PINGPONG_0, 51, w, h, DXGI_FORMAT_R8G8B8A8_UNORM, R_RT_KIND_SRGB);
  create(R_RENDERTARGET_LDR_SCENE_PINGPONG_1, 52, w, h, DXGI_FORMAT_R8G8B8A8_UNORM, R_RT_KIND_SRGB);
  // This bit controls more than its name says: the HDR post-effect targets and the scene ping-pong
  // pair are made inside the same block, so they are missing too when SMAA is excluded.
  if (!excluded(s, R_RT_EXCLUDE_SMAA)) {
    createShared(R_RENDERTARGET_SMAA_EDGES, 53, w, h,
                 s.nvidiaGpu ? DXGI_FORMAT_R8G8B8A8_UNORM : DXGI_FORMAT_R8G8_UNORM);
    createShared(R_RENDERTARGET_SMAA_BLEND, 54, w, h, DXGI_FORMAT_R8G8B8A8_UNORM);
    // Covers six neighbouring ids, four temporal and two filmic, on slots 55 to 60.
    for (uint32_t id = R_RENDERTARGET_SMAA_TEMPORAL_0; id <= R_RENDERTARGET_SMAA_FILMIC_0 + 1; ++id)
      create(id, int32_t(55 + id - R_RENDERTARGET_SMAA_TEMPORAL_0), w, h, DXGI_FORMAT_R8G8B8A8_UNORM,
             R_RT_KIND_COLOUR);
    // The third round reaches R_RENDERTARGET_HDR_PINGPONG, which follows the two post-effect ids
    // in the table. Slots 61 to 63.
    for (uint32_t k = 0; k < 3; ++k)
      create(R_RENDERTARGET_HDR_POSTFX_0 + k, int32_t(61 + k), qw, qh, DXGI_FORMAT_R16G16B16A16_FLOAT,
             R_RT_KIND_COLOUR);
    createShared(R_RENDERTARGET_SCENE_PINGPONG, 15, w, h, DXGI_FORMAT_R11G11B10_FLOAT);
    R_AliasRenderTarget(R_RENDERTARGET_SCENE_PINGPONG, R_RENDERTARGET_SCENE_PINGPONG_NODEPTH);
    // The source shares the scene's depth; the alias holds only an uncounted copy of that pointer,
    // so it is cleared and not released.
    rec(R_RENDERTARGET_SCENE_PINGPONG_NODEPTH)->depthView = nullptr;
  }
  // 15. Depth blur: two plain views of one format.
  // (R8_UNORM has no sRGB variant: kind 4 makes two plain views.)
  create(R_RENDERTARGET_DEPTH_BLUR_0, 64, shifted(w, 1), shifted(h, 1), DXGI_FORMAT_R8_UNORM, R_RT_KIND_SRGB);
  create(R_RENDERTARGET_DEPTH_BLUR_1, 65, shifted(w, 1), shifted(h, 1), DXGI_FORMAT_R8_UNORM, R_RT_KIND_SRGB);
  // 16. 3D user-interface panels.
  create(R_RENDERTARGET_UI3D, 90, 2048, 512, DXGI_FORMAT_R8G8B8A8_UNORM, R_RT_KIND_COLOUR);
  create(R_RENDERTARGET_UI3D_PING_PONG, 91, 2048, 512, DXGI_FORMAT_R8G8B8A8_UNORM, R_RT_KIND_COLOUR);
  // Must be given the same size as the two targets above, so change the three calls together.
  R_UI3DInit(2048, 512);
  // 17. The scene mip chain.
  R_CreateSceneMipTargets(s);
  // 18. Subsurface scattering inputs.
  if (!excluded(s, R_RT_EXCLUDE_SSS)) {
    create(R_RENDERTARGET_SCENE_SPECULAR, 11, w, h, DXGI_FORMAT_R11G11B10_FLOAT, R_RT_KIND_COLOUR);
    // The format itself is sRGB here, so the single colour view of this plain kind already
    // converts on writing and the shader view converts back on reading.
    create(R_RENDERTARGET_SCENE_ALBEDO, 12, w, h, DXGI_FORMAT_R8G8B8A8_UNORM_SRGB, R_RT_KIND_COLOUR);
  }
  // 19. R_CreateBlurDistortionTargets.
  create(R_RENDERTARGET_BLUR_DISTORTION_MIPMAP, 66, 256, 256, DXGI_FORMAT_R11G11B10_FLOAT, R_RT_KIND_MIPPED);
  GfxImage* blur = rec(R_RENDERTARGET_BLUR_DISTORTION_MIPMAP)->image;
  // Six levels, from 256 down to 8 pixels a side, on slots 67 to 72. If the chain could not be
  // made, blur is null and the mip records stay empty.
  for (uint32_t mip = 0; mip < 6; ++mip)
    R_CreateRenderTargetMipView(int32_t(67 + mip), rec(R_RENDERTARGET_BLUR_DISTORTION_MIP0 + mip), blur,
                                DXGI_FORMAT_R11G11B10_FLOAT, mip);
  // 20.
  R_HintMultiGpuTargets(s);
}

// ===========================================================================
// Start and release
// ===========================================================================

void R_InitRenderTargetsFrom(const GfxRenderTargetSettings& s, ID3D11Device* device, IDXGISwapChain* swapChain) {
  // Starting from an empty state makes a repeated init possible, and the creation code needs it:
  // records are overwritten without releasing what they hold.
  R_ShutdownRenderTargets();
  // Must follow the shutdown, which clears the pointer, and come before the first creation, which
  // reads it.
  g_rt.device = device;
  R_CreateShadowCacheTargets(s);
  R_CreateSceneTargets(s, swapChain);
}

void R_InitRenderTargets() {
  GfxRenderTargetSettings s;
  R_GetRenderTargetSettings(&s);
  R_InitRenderTargetsFrom(s, R_GetCreatedDevice(), R_GetWindowSwapChain(0));
}

// Gives back all references and returns the module to its initial state. With nothing created it
// does nothing harmful, which is why init can call it first. Pointers got earlier from the query
// functions lose their contents here.
void R_ShutdownRenderTargets() {
  // Aliases are not treated apart: each record releases its own views, which is why an alias must
  // own a reference for each view pointer it keeps.
  for (GfxRenderTarget& r : g_rt.table) {
    release(r.colourView);
    release(r.depthView);
    release(r.srgbView);
    release(r.uavView);
    release(r.readOnlyDepthView);
    if (r.image) R_ReleaseImageResources(r.image);
    r = GfxRenderTarget{};
  }
  g_rt.sceneMipCount = 0;
  // This is the module's own reference, separate from the ones released with the records above.
  release(g_rt.sceneDepthView);
  releaseSharedImage(g_rt.depthRead);
  releaseSharedImage(g_rt.stencilRead);
  // Tested before the release below, which clears the pointer. Only a texture that was really made
  // has added its estimate to the total.
  if (g_rt.sceneDepthTexture) R_SubtractGpuMemory(g_rt.sceneDepthBytes);
  release(g_rt.sceneDepthTexture);
  g_rt.sceneDepthBytes = 0;
  g_rt.spotCacheAvailable = false;
  g_rt.sunCacheAvailable = false;
  g_rt.device = nullptr;
}

// ===========================================================================
// Queries
// ===========================================================================

GfxRenderTarget* R_GetRenderTarget(uint32_t id) { return id < R_RENDERTARGET_COUNT ? &g_rt.table[id] : nullptr; }

bool R_IsFloatRenderTarget(uint32_t id) {
  // Covers the 16-bit and packed float colour formats. R32_FLOAT, which the depth-of-field and
  // ambient occlusion depth targets use, gives false.
  if (id >= R_RENDERTARGET_COUNT) return false;
  const uint32_t f = g_rt.table[id].format;
  return f == DXGI_FORMAT_R16G16B16A16_FLOAT || f == DXGI_FORMAT_R11G11B10_FLOAT || f == DXGI_FORMAT_R16_FLOAT;
}

// Null has two meanings here: an id out of range, or a target without a texture, such as a group
// that was excluded or a frame buffer that is the back buffer itself.
GfxImage* R_GetRenderTargetImage(uint32_t id) {
  const GfxRenderTarget* t = R_GetRenderTarget(id);
  return t ? t->image : nullptr;
}

// Users of the scene mip, veil and ping-pong targets should stay below this count, as records
// beyond it are empty.
uint32_t R_GetSceneMipCount() { return g_rt.sceneMipCount; }

float R_GetRenderAspect() {
  const VidConfig* v = R_GetVidConfig();
  // Returns 0 when there is no configuration or no width, which also avoids a division by zero.
  if (!v || v->renderWidth == 0) return 0.0f;
  // Height over width, not the usual way round: 1920 by 1080 with square pixels gives 0.5625.
  return float(v->renderHeight) * v->pixelAspect / float(v->renderWidth);
}

// Null before the first creation, in reduced mode and after shutdown.
GfxImage* R_GetDepthReadImage() { return g_rt.depthRead; }
GfxImage* R_GetStencilReadImage() { return g_rt.stencilRead; }
bool R_CachedSpotShadowsAvailable() { return g_rt.spotCacheAvailable; }
bool R_CachedSunShadowsAvailable() { return g_rt.sunCacheAvailable; }
