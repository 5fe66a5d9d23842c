// Test controls of the client game's start and save stand-ins
// (cg_start_standin.cpp). Only tests include this header.
#pragma once

#include <cstddef>
#include <cstdint>

// The stand-in save blocks, laid end to end in their save order (post
// effects, impact marks, HUD fields, vehicle block): tests fill and compare
// them.
inline constexpr size_t CG_STANDIN_SAVE_BYTES = 4096 + 1 + 28 + 4 + 256 + 64;
uint8_t* CG_StandInSaveBlocks();
void CG_StandInResetStart();

// The media record, for tests that set a handle the media registration
// would have found.
struct CgMedia;
CgMedia* CG_StandInMedia();
