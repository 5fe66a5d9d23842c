/*
 * Builds a three-dimensional colour lookup table on the CPU and uploads it to a dynamic volume
 * texture. Creation sets up the image and fills it at once; later updates refill it when the
 * settings' key changes, taking each texel through the single-colour correction. The image pointer
 * and the key of the last fill are shared state: creation and release both set the key to -1, so
 * the next update does not skip its work.
 */
#include "renderer/device/r_colorblind.h"

#include <cmath>

#include "platform/shim/d3d11/d3d11.h"
#include "renderer/device/r_image.h"
#include "renderer/device/r_image_registry.h"
#include "renderer/device/r_init.h"
#include "renderer/front/r_scene.h"
#include "renderer/r_public.h"

namespace {

using Mat3 = float[3][3];

// Each inner row yields one output component in mul. LMS_TO_RGB is the inverse of this matrix, so
// a colour left uncorrected comes back unchanged apart from rounding.
constexpr Mat3 RGB_TO_LMS = {{17.8824f, 43.5161f, 4.11935f},
                             {3.45565f, 27.1554f, 3.86714f},
                             {0.0299566f, 0.184309f, 1.46709f}};
constexpr Mat3 LMS_TO_RGB = {{0.08094445f, -0.13050441f, 0.116721064f},
                             {-0.010248533f, 0.05401933f, -0.11361471f},
                             {-0.00036529693f, -0.0041216146f, 0.6935114f}};
// Per mode 1..3: the response the viewer sees, and how the lost difference
// is spread over the cones that remain.
constexpr Mat3 SIMULATION[3] = {
    {{0.0f, 2.02344f, -2.52581f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}},
    {{1.0f, 0.0f, 0.0f}, {0.494207f, 0.0f, 1.24827f}, {0.0f, 0.0f, 1.0f}},
    {{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {-0.395913f, 0.801109f, 0.0f}},
};
// The simulation changes just the missing cone, so the error has one non-zero part. For mode 1 an
// error of (e, 0, 0) spreads to (0, 0.5e, 0.5e).
constexpr Mat3 CORRECTION[3] = {
    {{0.0f, 0.0f, 0.0f}, {0.5f, 1.0f, 0.0f}, {0.5f, 0.0f, 1.0f}},
    {{1.0f, 0.5f, 0.0f}, {0.0f, 0.0f, 0.0f}, {0.0f, 0.5f, 1.0f}},
    {{1.0f, 0.0f, 0.5f}, {0.0f, 1.0f, 0.5f}, {0.0f, 0.0f, 0.0f}},
};

// The result must not overlap the input: out[0] is written before v[0] is read for the next row.
void mul(const Mat3& m, const float* v, float* out) {
  for (int i = 0; i < 3; ++i) out[i] = m[i][0] * v[0] + m[i][1] * v[1] + m[i][2] * v[2];
}

uint8_t toByte(float v) {
  // Rounds to the nearest step: 0.5 gives 128. The range checks come before the cast because
  // converting an out-of-range float is undefined.
  const float f = std::floor(v * 255.0f + 0.5f);
  if (!(f > 0.0f)) return 0;  // NaN too
  return f >= 255.0f ? 255 : uint8_t(f);
}

struct TableState {
  GfxImage* image;
  int32_t key;
};
constinit TableState g_table{nullptr, -1};

}  // namespace

void R_CorrectColorForDeficiency(const float* rgb, int32_t mode, float strength, float* outRgba) {
  float lms[3];
  mul(RGB_TO_LMS, rgb, lms);
  float corrected[3] = {lms[0], lms[1], lms[2]};
  if (mode >= 1 && mode <= 3) {
    float simulated[3], error[3], spread[3];
    mul(SIMULATION[mode - 1], lms, simulated);
    for (int i = 0; i < 3; ++i) error[i] = lms[i] - simulated[i];
    mul(CORRECTION[mode - 1], error, spread);
    for (int i = 0; i < 3; ++i) corrected[i] = lms[i] + strength * spread[i];
  }
  mul(LMS_TO_RGB, corrected, outRgba);
  outRgba[3] = 1.0f;
}

void R_UpdateColorBlindTable(int32_t mode, int32_t second, float strength) {
  // Strength counts in whole steps of 1/255: 0.15 gives 38, so mode 1 with second 0 has key 38 *
  // 16 + 1 = 609. The second value enters the key alone, not the colours.
  const int32_t key = int32_t(strength * 255.0f) * 16 + mode + second;
  if (key == g_table.key) return;
  g_table.key = key;
  GfxImage* image = g_table.image;
  ID3D11DeviceContext* context = R_GetCreatedContext();
  if (!image || !image->texture || !context) return;
  R_LockGfxContext();
  D3D11_MAPPED_SUBRESOURCE m{};
  if (SUCCEEDED(context->Map(image->texture, 0, D3D11_MAP_WRITE_DISCARD, 0, &m)) && m.pData) {
    constexpr uint32_t N = R_COLOR_BLIND_TABLE_EDGE;
    for (uint32_t b = 0; b < N; ++b) {
      for (uint32_t g = 0; g < N; ++g) {
        // Blue picks the slice and green the row; the driver's pitches may be larger than the
        // packed 128 bytes per row.
        uint8_t* row = static_cast<uint8_t*>(m.pData) + size_t(b) * m.DepthPitch + size_t(g) * m.RowPitch;
        for (uint32_t r = 0; r < N; ++r) {
          const float rgb[3] = {float(r) / N, float(g) / N, float(b) / N};
          float out[4];
          R_CorrectColorForDeficiency(rgb, mode, strength, out);
          for (int c = 0; c < 4; ++c) row[r * 4 + c] = toByte(out[c]);
        }
      }
    }
    context->Unmap(image->texture, 0);
  } else {
    // Nothing was written: the next call fills again.
    g_table.key = -1;
  }
  R_UnlockGfxContext();
}

bool R_CreateColorBlindTableImage() {
  // An update without an image still records its key, so the key is cleared here or the fill below
  // could be skipped.
  g_table.key = -1;
  GfxImage* image = R_GetRenderTargetImage(R_RENDER_TARGET_IMAGE_COLOR_BLIND_TABLE, IMG_CATEGORY_CODE, 1);
  if (!image) return false;
  R_ReleaseImageResources(image);
  image->name = "<daltonize>";
  constexpr uint32_t N = R_COLOR_BLIND_TABLE_EDGE;
  R_InitImage(image, N, N, N, 1,
              IMG_CREATE_KIND_3D | IMG_CREATE_NO_PICMIP | IMG_CREATE_ONE_LEVEL | IMG_CREATE_DYNAMIC |
                  IMG_CREATE_CPU_WRITE,
              DXGI_FORMAT_R8G8B8A8_UNORM, "<daltonize>", nullptr);
  g_table.image = image;
  R_UpdateColorBlindTable(1, 0, 0.15f);
  // When nothing is loaded for a renderer, a missing texture is no failure.
  return !R_LoadForRenderer() || image->texture != nullptr;
}

void R_ReleaseColorBlindTableImage() {
  if (g_table.image) R_ReleaseImageResources(g_table.image);
  g_table.image = nullptr;
  g_table.key = -1;
}

bool R_ViewUsesColorCorrection(const GfxViewInfo* view) { return view && view->setup.colorCorrectionMode == 1; }

int32_t R_GetColorBlindTableKey() { return g_table.key; }
