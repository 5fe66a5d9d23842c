// Gradient noise: improved Perlin noise and fractal sums of it.
#pragma once

// About [-1, 1]; 0 at every lattice point.
float PerlinNoise3D(float x, float y, float z);
// Sum of octaves (first amplitude 0.5, frequency 1); 0 when octaves < 1.
float PerlinFbm2D(float x, float y, int octaves, float lacunarity, float gain);
float PerlinFbm3D(const float* p, int octaves, float lacunarity, float gain);
void PerlinNoiseVec3(const float* p, float* out);
