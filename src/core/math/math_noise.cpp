// Improved gradient noise over the reference permutation.
#include "core/math/math_noise.h"

#include <cmath>
#include <cstdint>

namespace {

// The reference permutation of 0..255. Lookups wrap modulo 256, which gives
// the same values as the doubled 512-entry table.
constexpr uint8_t kPerm[256] = {
    151, 160, 137, 91,  90,  15,  131, 13,  201, 95,  96,  53,  194, 233, 7,   225, 140, 36,  103, 30,  69,  142,
    8,   99,  37,  240, 21,  10,  23,  190, 6,   148, 247, 120, 234, 75,  0,   26,  197, 62,  94,  252, 219, 203,
    117, 35,  11,  32,  57,  177, 33,  88,  237, 149, 56,  87,  174, 20,  125, 136, 171, 168, 68,  175, 74,  165,
    71,  134, 139, 48,  27,  166, 77,  146, 158, 231, 83,  111, 229, 122, 60,  211, 133, 230, 220, 105, 92,  41,
    55,  46,  245, 40,  244, 102, 143, 54,  65,  25,  63,  161, 1,   216, 80,  73,  209, 76,  132, 187, 208, 89,
    18,  169, 200, 196, 135, 130, 116, 188, 159, 86,  164, 100, 109, 198, 173, 186, 3,   64,  52,  217, 226, 250,
    124, 123, 5,   202, 38,  147, 118, 126, 255, 82,  85,  212, 207, 206, 59,  227, 47,  16,  58,  17,  182, 189,
    28,  42,  223, 183, 170, 213, 119, 248, 152, 2,   44,  154, 163, 70,  221, 153, 101, 155, 167, 43,  172, 9,
    129, 22,  39,  253, 19,  98,  108, 110, 79,  113, 224, 232, 178, 185, 112, 104, 218, 246, 97,  228, 251, 34,
    242, 193, 238, 210, 144, 12,  191, 179, 162, 241, 81,  51,  145, 235, 249, 14,  239, 107, 49,  192, 214, 31,
    181, 199, 106, 157, 184, 84,  204, 176, 115, 121, 50,  45,  127, 4,   150, 254, 138, 236, 205, 93,  222, 114,
    67,  29,  24,  72,  243, 141, 128, 195, 78,  66,  215, 61,  156, 180};

// The mask lets callers step past the table end without a check: perm(256) reads entry 0, which is
// 151.
inline int perm(int i) { return kPerm[i & 255]; }

// The curve runs from 0 to 1 with fade(0.5) = 0.5, and its first and second derivatives are 0 at
// both ends, so neighbouring cells join without a visible crease.
inline float fade(float t) { return t * t * t * (t * (t * 6.0f - 15.0f) + 10.0f); }

inline float lerp(float t, float a, float b) { return a + t * (b - a); }

// Dot product of the offset with a cube-edge direction chosen by the low four hash bits. Hash 5
// takes u = x negated and v = z, giving z - x. Values 12 to 15 repeat four of the twelve
// directions, so no division by 12 is needed.
inline float grad(int hash, float x, float y, float z) {
  const int h = hash & 15;
  const float u = h < 8 ? x : y;
  const float v = h < 4 ? y : (h == 12 || h == 14 ? x : z);
  return ((h & 1) == 0 ? u : -u) + ((h & 2) == 0 ? v : -v);
}

}  // namespace

float PerlinNoise3D(float x, float y, float z) {
  // A coordinate that is no number, or infinite, has no place on the
  // lattice: it counts as 0, so the result stays a noise value.
  if (!std::isfinite(x)) x = 0.0f;
  if (!std::isfinite(y)) y = 0.0f;
  if (!std::isfinite(z)) z = 0.0f;
  // Floor, not truncation, keeps cells uniform across zero: -0.25 lies in cell -1 at fraction
  // 0.75.
  const float fx = std::floor(x), fy = std::floor(y), fz = std::floor(z);
  // Cell coordinates wrap at 256; the float-to-int step is kept in range
  // so that huge inputs cannot overflow the conversion.
  auto cell = [](float f) { return static_cast<int>(static_cast<int64_t>(std::fmod(f, 256.0f)) & 255); };
  // fmod keeps the sign of its input, and the mask then folds negatives upward: -257 becomes -1,
  // then 255.
  const int X = cell(fx);
  const int Y = cell(fy);
  const int Z = cell(fz);
  x -= fx;
  y -= fy;
  z -= fz;
  const float u = fade(x), v = fade(y), w = fade(z);
  // Hashes x, then y, then z, with + 1 for the far neighbour. A corner gets the same hash from
  // each cell that touches it, which keeps the noise continuous across cell faces.
  const int A = perm(X) + Y, AA = perm(A) + Z, AB = perm(A + 1) + Z;
  const int B = perm(X + 1) + Y, BA = perm(B) + Z, BB = perm(B + 1) + Z;
  // Each gradient is dotted with the offset from its own corner, hence the - 1 on far sides.
  // Blending goes along x, then y, then z.
  return lerp(w,
              lerp(v, lerp(u, grad(perm(AA), x, y, z), grad(perm(BA), x - 1, y, z)),
                   lerp(u, grad(perm(AB), x, y - 1, z), grad(perm(BB), x - 1, y - 1, z))),
              lerp(v, lerp(u, grad(perm(AA + 1), x, y, z - 1), grad(perm(BA + 1), x - 1, y, z - 1)),
                   lerp(u, grad(perm(AB + 1), x, y - 1, z - 1), grad(perm(BB + 1), x - 1, y - 1, z - 1))));
}

// Samples the slice z = 50, which is not scaled by the frequency. With gain 0.5, three octaves
// weigh 0.5, 0.25 and 0.125, so the sum is not normalised to a fixed range.
float PerlinFbm2D(float x, float y, int octaves, float lacunarity, float gain) {
  float sum = 0.0f, f = 1.0f, a = 0.5f;
  for (int i = 0; i < octaves; ++i) {
    sum += PerlinNoise3D(f * x, f * y, 50.0f) * a;
    // With a whole-number lacunarity, whole-number inputs land on lattice points in each octave
    // and the sum is 0.
    f *= lacunarity;
    a *= gain;
  }
  return sum;
}

float PerlinFbm3D(const float* p, int octaves, float lacunarity, float gain) {
  float sum = 0.0f, f = 1.0f, a = 0.5f;
  for (int i = 0; i < octaves; ++i) {
    sum += PerlinNoise3D(f * p[0], f * p[1], f * p[2]) * a;
    f *= lacunarity;
    a *= gain;
  }
  return sum;
}

// Swapped and shifted coordinates make one scalar noise serve as three differing components. The
// inputs are copied first, so out may be p.
void PerlinNoiseVec3(const float* p, float* out) {
  const float x = p[0], y = p[1], z = p[2];
  out[0] = PerlinNoise3D(x + 50.0f, y, z);
  out[1] = PerlinNoise3D(y, z + 50.0f, x);
  out[2] = PerlinNoise3D(z, x, y + 50.0f);
}
