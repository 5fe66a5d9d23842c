// Gradient noise: improved Perlin noise and fractal sums of it.
#pragma once

// About [-1, 1]; 0 at every lattice point.
float PerlinNoise3D(float x, float y, float z);
// Sum of octaves (first amplitude 0.5, frequency 1); 0 when octaves < 1.
float PerlinFbm2D(float x, float y, int octaves, float lacunarity, float gain);
float PerlinFbm3D(const float* p, int octaves, float lacunarity, float gain);
void PerlinNoiseVec3(const float* p, float* out);

// The names the vehicle and effect code call them by: the three-component
// noise (N(x + 50, y, z), N(y, z + 50, x), N(z, x, y + 50)), its fractal sum
// at a point, and the two-dimensional fractal sum.
inline void Noise_PerlinVec3(const float* p, float* out) { PerlinNoiseVec3(p, out); }
inline float Noise_Fractal(const float* p, int octaves, float lacunarity, float gain) {
  return PerlinFbm3D(p, octaves, lacunarity, gain);
}
inline float FractalNoise2D(float x, float y, int octaves, float frequencyFactor, float amplitudeFactor) {
  return PerlinFbm2D(x, y, octaves, frequencyFactor, amplitudeFactor);
}
