// Small packed formats: byte colours, 10:10:10:2 normals, 11:11:10 floats,
// the 162-direction normal index and clamped signed bytes.
#pragma once

#include <cstdint>

inline constexpr int NUMVERTEXNORMALS = 162;

// Each channel floor(c * 255 + 0.5), at most 255; below 1 (and negatives) 0.
void Byte4PackRgba(const float* colour, uint8_t* out);
// x, y, z in bits 0-9, 10-19, 20-29 (c clamped to [-1, 1]); bits 30-31 set.
uint32_t PackNormal1010102(const float* v);
void UnpackNormal1010102(uint32_t packed, float* out);
void UnpackR11G11B10Float(uint32_t packed, float* out);
// Index of the table direction nearest v (largest positive dot product);
// 0 for null or when no dot product is positive.
uint8_t DirToNormalIndex(const float* v);
// Indices above 161 give (0, 0, 0).
void DirFromNormalIndex(int index, float* out);
// The two's-complement byte of v clamped to [-128, 127].
int ClampToSignedByte(int v);
// The shared direction table (NUMVERTEXNORMALS rows).
const float (*NormalIndexTable())[3];
