// The fog, vision and light server commands: the fog description in a
// command's arguments read into the renderer's fog block, the script fog's
// fades, and the words handed on to the vision slots, the zone art, the
// lightsets, the colour tables and the night and thermal fog overrides.
#pragma once

#include <cstdint>

struct GfxFogBlock;

// Reads the tokenized command's arguments into the block (fields the form
// does not carry keep the block's); false when argument 2 is absent or
// empty (only the start distance was read).
bool CG_ParseFogArgs(GfxFogBlock* block, int32_t* transitionMs);
// "fog" and "atmosfog".
void CG_ServerFogCommand(int32_t localClientNum);
bool CG_IsScriptFogActive(int32_t localClientNum);
// The dispatcher's handler of the fog, vision and light words of the
// tokenized command; false for a word that is not one of them.
bool CG_FogVisionServerCommand(int32_t localClientNum, const char* word);
