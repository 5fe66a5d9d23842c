/*
 * Animates water textures on the CPU: a record's spectrum is evaluated at its time, transformed to
 * a height field, turned into bytes and copied to the GPU. R_UpdateWaterTexture drives these steps
 * through one shared set of work arrays, so two rebuilds must not overlap. Records are handled as
 * local copies and written back whole. The picmip step shrinks a record's grids in place after its
 * load, and the rebuild then works at whatever size the record holds.
 */
#include "renderer/front/r_water.h"

#include <cmath>
#include <cstring>

#include "core/math/fft.h"
#include "core/print.h"
#include "platform/shim/d3d11/d3d11.h"
#include "renderer/back/draw/r_pass.h"
#include "renderer/device/r_image.h"
#include "renderer/device/r_init.h"
#include "renderer/r_public.h"

namespace {

constexpr uint32_t WORK = R_WATER_MAX_SIZE * R_WATER_MAX_SIZE;
constexpr float TIME_TO_SINE_INDEX = 162.97466f;  // 1024 / 2 pi

struct WaterTables {
  float sine[R_WATER_SINE_COUNT];
  uint32_t bitReverse[FFT_MAX_SIZE];
  float twiddles[FFT_MAX_SIZE][2];
  bool built;
};
constinit WaterTables g_tables{};

// Shared by every water texture: one rebuild at a time (render thread).
struct WaterWork {
  // Sized for the largest texture; a smaller one packs its texels into the first width x height
  // entries, with no gap between rows.
  float re[WORK];
  float im[WORK];
  uint8_t bytes[WORK];
  ID3D11Texture2D* staging;  // R_WATER_MAX_SIZE square, R8
};
constinit WaterWork g_work{};

// truncate(s x rate) AND 1023, as two's complement, for any product: a
// phase past the integer range (a huge time or rate) or not a number would
// make the plain conversion undefined.
uint32_t sineIndex(float s, float rate) {
  // Truncation is toward zero and the mask then wraps negatives: a product of -1.5 becomes -1,
  // which gives index 1023.
  const double v = std::trunc(double(s * rate));
  // Inside the 64-bit range the conversion keeps the low bits as they are;
  // the remainder (a library call per texel) serves only what lies past it.
  if (std::fabs(v) < 0x1p63) return uint32_t(int64_t(v)) & 1023u;
  if (!std::isfinite(v)) return 0;
  return uint32_t(int64_t(std::fmod(v, 1024.0))) & 1023u;
}

// Exact only for a power of two (64 gives 6), which the size check has ensured; zero has no
// defined result.
uint32_t log2Of(uint32_t v) { return uint32_t(__builtin_ctz(v)); }

// The old entries at (row x step, column x step), packed row by row.
void reduce(float* a, uint32_t oldWidth, uint32_t newWidth, uint32_t newHeight, uint32_t step) {
  // Packing in place works front to back because an entry never moves to a higher index, so no
  // unread source is overwritten. From 64 to 16 wide with step 4, entry (1, 1) moves from index
  // 260 to 17.
  if (!a) return;
  for (uint32_t r = 0; r < newHeight; ++r)
    for (uint32_t c = 0; c < newWidth; ++c) a[r * newWidth + c] = a[(r * step) * oldWidth + c * step];
}

ID3D11Texture2D* stagingTexture() {
  if (g_work.staging) return g_work.staging;
  ID3D11Device* device = R_GetCreatedDevice();
  if (!device) return nullptr;
  const D3D11_TEXTURE2D_DESC desc{R_WATER_MAX_SIZE, R_WATER_MAX_SIZE, 1, 1, DXGI_FORMAT_R8_UNORM, {1, 0},
                                  D3D11_USAGE_STAGING, 0, D3D11_CPU_ACCESS_WRITE, 0};
  // A failed creation leaves null behind, so the next upload tries again.
  if (FAILED(device->CreateTexture2D(&desc, nullptr, &g_work.staging))) g_work.staging = nullptr;
  return g_work.staging;
}

// The image's texture takes the record's size in 8-bit texels (the load
// made it so; a record reduced after the load or an image without texture
// gets one made, with a mip chain the GPU generates).
bool ensureImageTexture(GfxImage* image, uint32_t size) {
  if (image->texture) {
    D3D11_TEXTURE2D_DESC d{};
    static_cast<ID3D11Texture2D*>(image->texture)->GetDesc(&d);
    // Only a size mismatch costs a new texture; otherwise the existing one is reused for each
    // rebuild.
    if (d.Width == size && d.Height == size) return true;
    R_ReleaseImageResources(image);
  }
  image->width = uint16_t(size);
  image->height = uint16_t(size);
  image->depth = 1;
  image->format = DXGI_FORMAT_R8_UNORM;
  image->mipCount = uint8_t(R_MipCount(0, size, size, 1));
  Create2DTexture(image, size, size, image->mipCount, IMG_CREATE_RENDER_TARGET | IMG_CREATE_NO_PICMIP,
                  DXGI_FORMAT_R8_UNORM, nullptr);
  return image->texture != nullptr;
}

bool generatesMips(const GfxImage* image) {
  D3D11_TEXTURE2D_DESC d{};
  static_cast<ID3D11Texture2D*>(image->texture)->GetDesc(&d);
  // GenerateMips works through a shader view and needs a texture created with the generate flag; a
  // single-level texture has nothing to fill.
  return image->view && d.MipLevels != 1 && (d.MiscFlags & D3D11_RESOURCE_MISC_GENERATE_MIPS);
}

void upload(GfxWater* water) {
  GfxImage* image = water->image;
  ID3D11DeviceContext* context = R_GetCreatedContext();
  if (!image || !context) return;
  const uint32_t size = water->width;
  // Held from the staging texture's creation to the last context call, so every path below must
  // reach the unlock.
  R_LockGfxContext();
  ID3D11Texture2D* staging = stagingTexture();
  if (staging && ensureImageTexture(image, size)) {
    water->bytesPerRow = size;
    water->rowCount = size;
    D3D11_MAPPED_SUBRESOURCE m{};
    if (SUCCEEDED(context->Map(staging, 0, D3D11_MAP_WRITE, 0, &m)) && m.pData) {
      // Copied row by row because the mapped pitch may be wider than the texture's row.
      for (uint32_t row = 0; row < water->rowCount; ++row)
        std::memcpy(static_cast<uint8_t*>(m.pData) + size_t(row) * m.RowPitch, g_work.bytes + row * size,
                    water->bytesPerRow);
      context->Unmap(staging, 0);
      // The staging texture keeps its full size, so the box limits the copy to the corner just
      // written: 16 x 16 texels for a record of size 16.
      const D3D11_BOX box{0, 0, 0, size, size, 1};
      context->CopySubresourceRegion(image->texture, 0, 0, 0, 0, staging, 0, &box);
      if (generatesMips(image)) context->GenerateMips(image->view);
    }
  }
  R_UnlockGfxContext();
}

}  // namespace

void R_InitWaterTables() {
  for (uint32_t i = 0; i < R_WATER_SINE_COUNT; ++i)
    g_tables.sine[i] = float(std::sin(double(i) * 2.0 * M_PI / double(R_WATER_SINE_COUNT)));
  FFT_InitTables(g_tables.bitReverse, g_tables.twiddles);
  g_tables.built = true;
}

bool R_WaterSizeIsValid(uint32_t width, uint32_t height) {
  // A power of two shares no bit with the number below it: 32 & 31 is 0, while 48 & 47 is 32 and
  // is refused. The lower bound also makes every size a multiple of the transpose's 4 x 4 block.
  return width == height && width >= R_WATER_MIN_SIZE && width <= R_WATER_MAX_SIZE && (width & (width - 1)) == 0;
}

// Each call reduces the size the record has now, so it must run once per load: with a picmip of 1,
// a second call would take 64 to 32 and then to 16.
void R_ApplyWaterPicmip(GfxWater* water) {
  if (!water) return;
  GfxWater w;
  std::memcpy(&w, water, sizeof(w));
  if (!R_WaterSizeIsValid(w.width, w.height)) {
    // The image keeps what it has; the record is never built.
    const char* name = w.image && w.image->name ? w.image->name : "?";
    Com_PrintWarning(8, "water texture '%s' is %u x %u, not a square power of two from %u to %u: not built\n", name,
                     w.width, w.height, R_WATER_MIN_SIZE, R_WATER_MAX_SIZE);
    return;
  }
  const uint32_t p = uint32_t(R_GetPicmipWater() < 0 ? 0 : R_GetPicmipWater());
  // The shift is capped because shifting a 32-bit value by 32 or more is undefined. A picmip of 2
  // takes 64 to 16; one of 5 would give 2 and is raised to 4.
  const uint32_t newWidth = std::max(w.width >> std::min(p, 31u), R_WATER_MIN_SIZE);
  const uint32_t newHeight = std::max(w.height >> std::min(p, 31u), R_WATER_MIN_SIZE);
  if (newWidth == w.width && newHeight == w.height) return;
  // One step serves both axes because the size is square.
  const uint32_t step = w.width / newWidth;
  reduce(w.amplitudeA, w.width, newWidth, newHeight, step);
  reduce(w.amplitudeB, w.width, newWidth, newHeight, step);
  reduce(w.rate, w.width, newWidth, newHeight, step);
  w.width = newWidth;
  w.height = newHeight;
  std::memcpy(water, &w, sizeof(w));
}

void R_WaterSpectrumAtTime(float* re, float* im, const GfxWater* water) {
  const float s = water->time * TIME_TO_SINE_INDEX;
  const uint32_t n = water->width * water->height;
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t bits;
    // Comparing bits skips only positive zero; a negative zero rate still counts as active.
    std::memcpy(&bits, &water->rate[i], sizeof(bits));
    if (bits == 0) {
      re[i] = im[i] = 0.0f;
      continue;
    }
    const uint32_t k = sineIndex(s, water->rate[i]);
    re[i] = g_tables.sine[(k + 255) & 1023u] * water->amplitudeA[i];
    im[i] = g_tables.sine[k] * water->amplitudeB[i];
  }
}

void R_TransposeSquare(float* data, uint32_t size) {
  // 4 x 4 blocks: a diagonal block is transposed in place, an off-diagonal
  // pair is transposed and swapped.
  for (uint32_t bi = 0; bi < size; bi += 4) {
    // Starting at the diagonal visits each block pair once; going over the whole row would swap
    // pairs back. Both blocks are read before either is written.
    for (uint32_t bj = bi; bj < size; bj += 4) {
      float a[4][4], b[4][4];
      for (uint32_t r = 0; r < 4; ++r)
        for (uint32_t c = 0; c < 4; ++c) {
          a[r][c] = data[(bi + r) * size + bj + c];
          b[r][c] = data[(bj + r) * size + bi + c];
        }
      for (uint32_t r = 0; r < 4; ++r)
        for (uint32_t c = 0; c < 4; ++c) {
          data[(bi + r) * size + bj + c] = b[c][r];
          data[(bj + r) * size + bi + c] = a[c][r];
        }
    }
  }
}

void R_FFT2D(float* re, float* im, const GfxWater* water) {
  const uint32_t size = water->width;
  const uint32_t n = log2Of(size);
  // Each pass transforms rows and transposes, so the second pass handles the columns and its
  // transpose restores the original orientation.
  for (int pass = 0; pass < 2; ++pass) {
    for (uint32_t row = 0; row < size; ++row)
      FFT_Transform(re + row * size, im + row * size, n, g_tables.bitReverse, &g_tables.twiddles[0][0]);
    R_TransposeSquare(re, size);
    R_TransposeSquare(im, size);
  }
}

void R_WaterMagnitudeToBytes(uint8_t* out, const float* re, const float* im, const GfxWater* water) {
  const uint32_t n = water->width * water->height;
  const float scale = 1.0f / float(n);
  for (uint32_t i = 0; i < n; ++i) {
    const float m = std::sqrt(re[i] * re[i] + im[i] * im[i] + 1.1754944e-38f) * scale;
    const float v = std::min(m, 1.0f) * 255.999f;
    // A magnitude of 0.5 after scaling gives 127 and 1.0 gives 255. Not-a-number fails both
    // comparisons and becomes 0, so it never reaches the integer conversion.
    out[i] = v >= 255.0f ? 255 : v > 0.0f ? uint8_t(v) : 0;
  }
}

void R_UpdateWaterTexture(GfxWater* record) {
  if (!record) return;
  GfxWater w;
  std::memcpy(&w, record, sizeof(w));
  if (!R_WaterSizeIsValid(w.width, w.height) || !w.amplitudeA || !w.amplitudeB || !w.rate) return;
  // Covers a rebuild that comes before the start-up call.
  if (!g_tables.built) R_InitWaterTables();
  R_WaterSpectrumAtTime(g_work.re, g_work.im, &w);
  R_FFT2D(g_work.re, g_work.im, &w);
  R_WaterMagnitudeToBytes(g_work.bytes, g_work.re, g_work.im, &w);
  upload(&w);
  // Carries the row size and count set by the upload back into the record.
  std::memcpy(record, &w, sizeof(w));
}

void R_ReleaseWaterStaging() {
  if (g_work.staging) g_work.staging->Release();
  // Cleared so that the next upload creates a new texture instead of using the released one.
  g_work.staging = nullptr;
}

void R_ApplyLoadedWaterPicmip(void* gridMember) {
  if (!gridMember) return;
  GfxWater* water;
  // The argument is the address of a pointer to the record, not the record; it is copied out so
  // that its alignment does not matter.
  std::memcpy(&water, gridMember, sizeof(water));
  R_ApplyWaterPicmip(water);
}

void R_InstallWaterUpdater() {
  // The cast relies on both record types describing the same memory layout.
  R_SetWaterImageUpdater([](GfxWaterRecord* water) { R_UpdateWaterTexture(reinterpret_cast<GfxWater*>(water)); });
}
