// Test controls of the renderer stand-in's cinematic textures and slots.
// Only tests include this header.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "renderer/r_cinematic.h"

// Textures alive now.
int32_t R_StandInLiveTextureCount();
// A texture's size and name; its bytes (row pitch = width).
bool R_StandInGetTexture(const GfxTexture* texture, uint32_t* width, uint32_t* height, std::string* name);
std::vector<uint8_t> R_StandInTextureBytes(const GfxTexture* texture);
// What a slot holds: the texture's name, or the built-in image's name; the
// texture itself (null for a built-in).
std::string R_StandInCinematicImageName(int32_t slot);
const GfxTexture* R_StandInCinematicImage(int32_t slot);
