// The client's breakable glass: the state it last showed for every piece,
// the updates the server's messages brought since, and the step that plays
// the cracks, breaks and removals in between. The outside reads (the
// message parser, physics, the level save) are declared in cg_public.h.
#pragma once

#include <cstdint>

#include "cgame/cg_public.h"

// Piece states. A piece only ever moves forward on the client.
inline constexpr uint8_t CG_GLASS_INTACT = 0;
inline constexpr uint8_t CG_GLASS_CRACKED = 1;
inline constexpr uint8_t CG_GLASS_SHATTERED = 2;
inline constexpr uint8_t CG_GLASS_REMOVED = 3;

// Pieces a map's glass has at most; the delta list of a message ends with
// this index. Ties the save's size to the records.
inline constexpr int32_t CG_GLASS_MAX_PIECES = CG_GLASS_SAVE_PIECES;
inline constexpr int32_t CG_GLASS_END_OF_LIST = CG_GLASS_MAX_PIECES;
// Bits of a piece index and of a full-form count in the message.
inline constexpr int32_t CG_GLASS_INDEX_BITS = 11;
static_assert(CG_GLASS_END_OF_LIST < (1 << CG_GLASS_INDEX_BITS), "the end marker must fit an index");
// Glass sounds one step starts at most (a big break stays a few sounds).
inline constexpr int32_t CG_GLASS_MAX_STEP_SOUNDS = 4;
// The impact's u and v (6 bits each) span the pane's two axes from -256 to
// +256 units around its position.
inline constexpr float CG_GLASS_IMPACT_CENTRE = 31.5f;
inline constexpr float CG_GLASS_IMPACT_UNIT = 8.126985f;
// A direction byte meaning no impact.
inline constexpr uint8_t CG_GLASS_NO_IMPACT = 255;
// The entity that owns glass sounds: the world.
inline constexpr int32_t CG_GLASS_SOUND_OWNER = 3998;

// A received update: the piece's new state and where it was hit.
struct CgGlassUpdate {
  uint8_t state;
  uint8_t impactDir;  // direction byte, CG_GLASS_NO_IMPACT for none
  uint8_t impactU;    // 0..63
  uint8_t impactV;    // 0..63
};
static_assert(sizeof(CgGlassUpdate) == 4);


// Plays every piece whose received state is above its shown state (local
// client 0 only; nothing while the glass is inactive), then clears the
// updates and enables the sounds for the next step.
void CG_UpdateGlass(int32_t localClientNum);
// Activates the glass with every piece intact, the sounds off until the end
// of the next step; clearUpdates also drops the received updates. Resets the
// glass effects.
void CG_ResetGlass(int32_t localClientNum, int32_t clearUpdates);
// The glass inactive, every state and update cleared, the glass effects shut.
void CG_ShutdownGlass(int32_t localClientNum);

// Inspection for tests and the level's tools.
uint8_t CG_GetGlassShownState(int32_t piece);  // 0 outside the pieces
CgGlassUpdate CG_GetGlassUpdate(int32_t piece);  // zero outside the pieces
bool CG_IsGlassActive();
