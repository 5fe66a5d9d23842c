// Colour look-up tables: assets, blend, film bake and the per-view upload.
#include "renderer/back/post/r_clut.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/dvars/dvar.h"
#include "core/hook_records.h"
#include "platform/shim/d3d11/d3d11.h"
#include "renderer/back/draw/r_draw_context.h"
#include "renderer/back/frame/r_code_inputs.h"
#include "renderer/device/r_image.h"
#include "renderer/device/r_image_registry.h"
#include "renderer/device/r_init.h"
#include "renderer/front/r_dvars.h"
#include "renderer/front/r_scene.h"
#include "renderer/front/r_view.h"
#include "renderer/r_public.h"

namespace {

struct ClutModule {
  const RClutAssetHooks* hooks;
  const Clut* identity;  // the asset, or builtIn
  Clut builtIn;
  // The built-in identity's texels (heap: 128 KB is too much for static
  // storage every test program carries).
  std::unique_ptr<uint8_t[]> builtInTexels;
  // View 0's pair lives in the code image slots; the other views' records
  // are the module's own.
  GfxImage* textures[R_CLUT_VIEWS][2];
  std::unique_ptr<GfxImage[]> ownImages;
  uint64_t next[R_CLUT_VIEWS];
};
// The built-in identity is made with the module, once, so that every
// thread reads a finished table.
void makeBuiltInIdentity(ClutModule& m) {
  m.builtInTexels = std::make_unique<uint8_t[]>(R_CLUT_BYTES);
  uint8_t* t = m.builtInTexels.get();
  constexpr uint32_t N = R_CLUT_EDGE;
  for (uint32_t b = 0; b < N; ++b)
    for (uint32_t g = 0; g < N; ++g)
      for (uint32_t r = 0; r < N; ++r, t += 4) {
        t[0] = uint8_t(r * 255 / (N - 1));
        t[1] = uint8_t(g * 255 / (N - 1));
        t[2] = uint8_t(b * 255 / (N - 1));
        t[3] = 255;
      }
  m.builtIn = Clut{N, N, N, {}, m.builtInTexels.get(), R_CLUT_IDENTITY_NAME};
}
ClutModule& mod() {
  static ClutModule* m = [] {
    auto* out = new ClutModule{};
    makeBuiltInIdentity(*out);
    return out;
  }();
  return *m;
}

bool isWholeCube(const Clut* c) {
  return c && c->table && c->dimension0 == R_CLUT_EDGE && c->dimension1 == R_CLUT_EDGE && c->dimension2 == R_CLUT_EDGE;
}

const Clut* builtInIdentity() { return &mod().builtIn; }

uint64_t tableBytes(uint32_t w, uint32_t h, uint32_t d) { return uint64_t(w) * h * d * 4; }

// The texels a and b share, copied from a (shape aw x ah x ad) into b
// (shape bw x bh x bd); b's others are cleared.
void copyOverlap(const uint8_t* a, uint32_t aw, uint32_t ah, uint32_t ad, uint8_t* b, uint32_t bw, uint32_t bh,
                 uint32_t bd) {
  if (aw == bw && ah == bh && ad == bd) {
    std::memcpy(b, a, size_t(tableBytes(aw, ah, ad)));
    return;
  }
  std::memset(b, 0, size_t(tableBytes(bw, bh, bd)));
  const uint32_t w = std::min(aw, bw), h = std::min(ah, bh), d = std::min(ad, bd);
  for (uint32_t z = 0; z < d; ++z)
    for (uint32_t y = 0; y < h; ++y)
      std::memcpy(b + (size_t(z) * bh + y) * bw * 4, a + (size_t(z) * ah + y) * aw * 4, size_t(w) * 4);
}

// clamp(floor(v * 255 + 0.5), 0, 255): the clamps first (NaN becomes 0),
// then the truncation, which is the floor there; no branch and no library
// floor in the loop.
uint8_t toByte(double v) {
  double x = v * 255.0 + 0.5;
  x = x > 0.0 ? x : 0.0;
  x = x < 255.0 ? x : 255.0;
  return uint8_t(int32_t(x));
}

// byte / 255 for every byte.
struct ByteUnits {
  double value[256];
  constexpr ByteUnits() : value() {
    for (int i = 0; i < 256; ++i) value[i] = i / 255.0;
  }
};
constexpr ByteUnits BYTE_UNITS;

// The film's rows in double precision: the rounding of each byte must not
// depend on the order the compiler keeps.
struct FilmRows {
  double a[4], b[4], c[3], e[3];
  explicit FilmRows(const GfxClutFilm& f) {
    for (int i = 0; i < 4; ++i) a[i] = f.a[i], b[i] = f.b[i];
    for (int i = 0; i < 3; ++i) c[i] = f.c[i], e[i] = f.e[i];
  }
};

inline void bakeTexel(const uint8_t* in, uint8_t* out, const FilmRows& f) {
  const double rgb[3] = {BYTE_UNITS.value[in[0]], BYTE_UNITS.value[in[1]], BYTE_UNITS.value[in[2]]};
  const double lum = 0.299 * rgb[0] + 0.587 * rgb[1] + 0.114 * rgb[2];
  const double d = f.a[3] * lum + f.b[3];
  for (int c = 0; c < 3; ++c) {
    const double x = rgb[c];
    out[c] = toByte(((lum - x) * d + x) * ((f.c[c] * lum + f.a[c]) * lum + f.b[c]) + f.e[c]);
  }
  out[3] = 255;
}

// A row of texels; with SSE2 two texels a step, in the same operations and
// order as bakeTexel (no contraction), so the bytes are the same.
void bakeRow(const uint8_t* in, uint8_t* out, uint32_t count, const FilmRows& f) {
  uint32_t x = 0;
#if defined(__SSE2__)
  const __m128d zero = _mm_setzero_pd(), top = _mm_set1_pd(255.0), half = _mm_set1_pd(0.5);
  const __m128d wr = _mm_set1_pd(0.299), wg = _mm_set1_pd(0.587), wb = _mm_set1_pd(0.114);
  const __m128d da = _mm_set1_pd(f.a[3]), db = _mm_set1_pd(f.b[3]);
  __m128d ca[3], cb[3], cc[3], ce[3];
  for (int c = 0; c < 3; ++c) {
    ca[c] = _mm_set1_pd(f.a[c]);
    cb[c] = _mm_set1_pd(f.b[c]);
    cc[c] = _mm_set1_pd(f.c[c]);
    ce[c] = _mm_set1_pd(f.e[c]);
  }
  for (; x + 2 <= count; x += 2) {
    const uint8_t* p = in + x * 4;
    uint8_t* o = out + x * 4;
    __m128d rgb[3];
    for (int c = 0; c < 3; ++c) rgb[c] = _mm_set_pd(BYTE_UNITS.value[p[4 + c]], BYTE_UNITS.value[p[c]]);
    const __m128d lum =
        _mm_add_pd(_mm_add_pd(_mm_mul_pd(wr, rgb[0]), _mm_mul_pd(wg, rgb[1])), _mm_mul_pd(wb, rgb[2]));
    const __m128d d = _mm_add_pd(_mm_mul_pd(da, lum), db);
    for (int c = 0; c < 3; ++c) {
      const __m128d lerp = _mm_add_pd(_mm_mul_pd(_mm_sub_pd(lum, rgb[c]), d), rgb[c]);
      const __m128d poly = _mm_add_pd(_mm_mul_pd(_mm_add_pd(_mm_mul_pd(cc[c], lum), ca[c]), lum), cb[c]);
      __m128d v = _mm_add_pd(_mm_mul_pd(lerp, poly), ce[c]);
      v = _mm_add_pd(_mm_mul_pd(v, top), half);
      v = _mm_min_pd(_mm_max_pd(v, zero), top);  // NaN becomes 0, as in toByte
      const __m128i bytes = _mm_cvttpd_epi32(v);
      o[c] = uint8_t(_mm_cvtsi128_si32(bytes));
      o[4 + c] = uint8_t(_mm_cvtsi128_si32(_mm_shuffle_epi32(bytes, 1)));
    }
    o[3] = o[7] = 255;
  }
#endif
  for (; x < count; ++x) bakeTexel(in + x * 4, out + x * 4, f);
}

bool compositeOn() { return rdv.r_clutCompositeVisionSet && rdv.r_clutCompositeVisionSet->current.enabled; }

struct GfxLock {
  GfxLock() { R_LockGfxContext(); }
  ~GfxLock() { R_UnlockGfxContext(); }
};

// Fills the texture from the table: Map and Unmap under the lock, the
// writes outside it.
bool upload(GfxImage* image, const uint8_t* table, uint32_t w, uint32_t h, uint32_t d, const GfxClutFilm* film) {
  ID3D11DeviceContext* context = R_GetCreatedContext();
  if (!image || !image->texture || !context) return false;
  D3D11_MAPPED_SUBRESOURCE mapped{};
  HRESULT hr;
  {
    GfxLock lock;
    hr = context->Map(image->texture, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped);
  }
  if (FAILED(hr) || !mapped.pData) return false;
  // The mapping's pitches are the device's; a pitch smaller than a
  // packed row or slice cannot hold the cube.
  const size_t row = mapped.RowPitch >= R_CLUT_EDGE * 4 ? mapped.RowPitch : R_CLUT_EDGE * 4;
  const size_t slice = mapped.DepthPitch >= row * R_CLUT_EDGE ? mapped.DepthPitch : row * R_CLUT_EDGE;
  R_WriteClutTexels(table, w, h, d, static_cast<uint8_t*>(mapped.pData), row, slice, film);
  GfxLock lock;
  context->Unmap(image->texture, 0);
  return true;
}

}  // namespace

// ---- assets ----

namespace {
const HookRecordRegistration R_CLUT_ASSET_HOOKS_RECORD{
    "RClutAssetHooks", [] { return hookRecord(mod().hooks); }, HOOK_MEMBERS(RClutAssetHooks, HOOK_NEEDED(find))};
}  // namespace

void R_SetClutAssetHooks(const RClutAssetHooks* hooks) {
  ClutModule& m = mod();
  m.hooks = hooks;
  // The database's identity goes with the database.
  if (!hooks) m.identity = nullptr;
}

const Clut* R_FindClut(const char* name) {
  const RClutAssetHooks* h = mod().hooks;
  return h && h->find && name && *name ? h->find(name) : nullptr;
}

const Clut* R_FindVisionSetClut(const char* visionSet) {
  if (!visionSet) return nullptr;
  char name[R_CLUT_NAME_SIZE];
  const int n = std::snprintf(name, sizeof(name), "clut_%s", visionSet);
  if (n < 0 || size_t(n) >= sizeof(name)) return nullptr;
  return R_FindClut(name);
}

void R_LoadIdentityClut() {
  const Clut* found = R_FindClut(R_CLUT_IDENTITY_NAME);
  mod().identity = isWholeCube(found) ? found : builtInIdentity();
}

const Clut* R_IdentityClut() {
  ClutModule& m = mod();
  return m.identity ? m.identity : builtInIdentity();
}

void R_CopyIdentityClut(GfxColorLutBlendImage* record) {
  if (!record || !record->pixels) return;
  const Clut* id = R_IdentityClut();
  copyOverlap(id->table, id->dimension0, id->dimension1, id->dimension2, record->pixels, record->width,
              record->height, record->depth);
}

// ---- textures ----

namespace {
// View 0's pair is "$clut0" and "$clut1"; the other views' follow on.
constexpr const char* TEXTURE_NAMES[R_CLUT_VIEWS][2] = {
    {"$clut0", "$clut1"}, {"$clut2", "$clut3"}, {"$clut4", "$clut5"}, {"$clut6", "$clut7"}};
}  // namespace

bool R_CreateClutTextures() {
  ClutModule& m = mod();
  R_ReleaseClutTextures();
  if (!m.ownImages) m.ownImages = std::make_unique<GfxImage[]>(size_t(R_CLUT_VIEWS - 1) * 2);
  bool ok = true;
  for (int32_t v = 0; v < R_CLUT_VIEWS; ++v) {
    for (int32_t i = 0; i < 2; ++i) {
      GfxImage* image = v == 0 ? R_GetRenderTargetImage(i == 0 ? R_CLUT_IMAGE_SLOT_0 : R_CLUT_IMAGE_SLOT_1,
                                                         IMG_CATEGORY_CODE, 1)
                               : &m.ownImages[size_t(v - 1) * 2 + size_t(i)];
      if (!image) {
        ok = false;
        continue;
      }
      R_ReleaseImageResources(image);
      image->name = TEXTURE_NAMES[v][i];
      R_InitImage(image, R_CLUT_EDGE, R_CLUT_EDGE, R_CLUT_EDGE, 1,
                  IMG_CREATE_KIND_3D | IMG_CREATE_NO_PICMIP | IMG_CREATE_ONE_LEVEL | IMG_CREATE_DYNAMIC |
                      IMG_CREATE_CPU_WRITE,
                  R_CLUT_FORMAT, "clut", nullptr);
      m.textures[v][i] = image;
      if (R_LoadForRenderer() && !image->texture) ok = false;
    }
    m.next[v] = 0;
  }
  return ok;
}

void R_ReleaseClutTextures() {
  ClutModule& m = mod();
  for (int32_t v = 0; v < R_CLUT_VIEWS; ++v) {
    for (GfxImage*& image : m.textures[v]) {
      if (image) R_ReleaseImageResources(image);
      image = nullptr;
    }
    m.next[v] = 0;
  }
}

GfxImage* R_GetClutTexture(int32_t viewIndex, int32_t which) {
  if (viewIndex < 0 || viewIndex >= R_CLUT_VIEWS || which < 0 || which > 1) return nullptr;
  return mod().textures[viewIndex][which];
}

uint32_t R_GetClutNextIndex(int32_t viewIndex) {
  return viewIndex >= 0 && viewIndex < R_CLUT_VIEWS ? uint32_t(mod().next[viewIndex] & 1) : 0;
}

// ---- the per-view update ----

void R_ClutFilmFromGrading(const float* g, GfxClutFilm* out) {
  std::memcpy(out->b, g + 0, sizeof(out->b));
  std::memcpy(out->a, g + 4, sizeof(out->a));
  std::memcpy(out->c, g + 8, sizeof(out->c));
  std::memcpy(out->e, g + 12, sizeof(out->e));
}

void R_ClutViewInputOf(const GfxViewInfo* view, GfxClutViewInput* out) {
  *out = GfxClutViewInput{};
  if (!view) return;
  const RefDefColorLut& lut = view->setup.colorLut;
  out->viewIndex = view->viewIndex;
  out->blend = lut.inUse != 0;
  out->source = static_cast<const Clut*>(lut.lut);
  out->blended = lut.blendImage;
  out->t = lut.blendFraction;
  out->filmTweak = view->setup.film.values[0] != 0.0f;
  R_ClutFilmFromGrading(view->setup.film.grading, &out->film);
}

void R_BlendClutBytes(const uint8_t* a, uint8_t* b, size_t bytes, float t) {
  if (!a || !b) return;
  if (t >= 1.0f) {
    std::memcpy(b, a, bytes);
    return;
  }
  if (!(t > 0.0f)) return;
  const uint32_t w = uint32_t(std::floor(t * 256.0f + 0.5f));
  for (size_t i = 0; i < bytes; ++i) b[i] = uint8_t((uint32_t(b[i]) * (256 - w) + uint32_t(a[i]) * w) >> 8);
}

void R_WriteClutTexels(const uint8_t* table, uint32_t width, uint32_t height, uint32_t depth, uint8_t* out,
                       size_t rowPitch, size_t depthPitch, const GfxClutFilm* film) {
  constexpr uint32_t N = R_CLUT_EDGE;
  const uint32_t w = table ? std::min(width, N) : 0;
  const uint32_t h = table ? std::min(height, N) : 0;
  const uint32_t d = table ? std::min(depth, N) : 0;
  const FilmRows rows(film ? *film : GfxClutFilm{});
  for (uint32_t z = 0; z < N; ++z) {
    for (uint32_t y = 0; y < N; ++y) {
      uint8_t* row = out + size_t(z) * depthPitch + size_t(y) * rowPitch;
      uint32_t done = 0;
      if (z < d && y < h) {
        const uint8_t* in = table + (size_t(z) * height + y) * width * 4;
        if (film) {
          bakeRow(in, row, w, rows);
        } else {
          std::memcpy(row, in, size_t(w) * 4);
        }
        done = w;
      }
      // A table smaller than the cube leaves the rest black, never the
      // discarded mapping's old bytes.
      if (done < N) std::memset(row + done * 4, 0, size_t(N - done) * 4);
    }
  }
}

bool R_UpdateViewClutFrom(const GfxClutViewInput* view, GfxSourceState* source) {
  if (!view) return false;
  const bool composite = compositeOn();
  if (!view->blend && !composite) return false;
  const int32_t v = view->viewIndex;
  if (v < 0 || v >= R_CLUT_VIEWS) return false;
  const uint8_t* table;
  uint32_t w, h, d;
  if (view->blend && view->blended && view->blended->pixels) {
    const Clut* a = view->source ? view->source : R_IdentityClut();
    const GfxColorLutBlendImage& b = *view->blended;
    if (a->table && a->dimension0 == b.width && a->dimension1 == b.height && a->dimension2 == b.depth) {
      R_BlendClutBytes(a->table, b.pixels, size_t(tableBytes(b.width, b.height, b.depth)), view->t);
    } else if (a->table && view->t >= 1.0f) {
      // A target of another shape can only be taken whole.
      copyOverlap(a->table, a->dimension0, a->dimension1, a->dimension2, b.pixels, b.width, b.height, b.depth);
    }
    table = b.pixels, w = b.width, h = b.height, d = b.depth;
  } else {
    const Clut* id = R_IdentityClut();
    table = id->table, w = id->dimension0, h = id->dimension1, d = id->dimension2;
  }
  ClutModule& m = mod();
  GfxImage* image = m.textures[v][m.next[v] & 1];
  // With the composite on, a view without its film tweak takes the table as
  // it is: the freshly discarded mapping must be filled either way.
  const GfxClutFilm* film = composite && view->filmTweak ? &view->film : nullptr;
  const bool uploaded = upload(image, table, w, h, d, film);
  if (source && image) R_SetCodeImageTexture(source, TEXTURE_SRC_CODE_CLUT, image,
                                             R_CodeTextureDefaultSampler(TEXTURE_SRC_CODE_CLUT));
  m.next[v] ^= 1;
  return uploaded;
}

bool R_UpdateViewClut(const GfxViewInfo* view, GfxSourceState* source) {
  GfxClutViewInput input;
  R_ClutViewInputOf(view, &input);
  return view && R_UpdateViewClutFrom(&input, source);
}
