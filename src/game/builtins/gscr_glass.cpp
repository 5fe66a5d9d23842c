// The glass builtins: finding panes by script name, their positions and
// states, and breaking or removing them through the glass services.
#include "game/builtins/gscr_pure_local.h"
#include "game/builtins/gscr_world.h"
#include "game/g_glass.h"
#include "script/scr_stack.h"

using gscr::fail;

namespace {

// The pane argument 0 names, or -1 after a script error.
int32_t paneArg() {
  const int32_t index = Scr_GetInt(0);
  // Each builtin here that takes a pane index passes this check before it reaches the glass
  // services. Callers take a negative result as a failure already reported and return without a
  // result.
  if (!Glass_IsValidPiece(index)) {
    fail("glass index out of range");
    return -1;
  }
  return index;
}

}  // namespace

void GScr_GetGlass(ScrEntRef, uint32_t) {
  if (!gscr::countIs(1, "USAGE: GetGlass( <name> )")) return;
  const uint16_t* panes = nullptr;
  const int32_t count = Glass_FindPiecesByName(Scr_GetConstString(0), &panes);
  // No match is not an error: the script just gets no result. Several matches are one, since a
  // single index could not stand for them all.
  if (count == 0) return;
  if (count > 1) {
    fail("more than one glass with that name: use GetGlassArray");
    return;
  }
  Scr_AddInt(panes[0]);
}

void GScr_GetGlassArray(ScrEntRef, uint32_t) {
  if (!gscr::countIs(1, "USAGE: GetGlassArray( <name> )")) return;
  const uint16_t* panes = nullptr;
  const int32_t count = Glass_FindPiecesByName(Scr_GetConstString(0), &panes);
  // Made before the loop, so a name without panes gives an empty array where GetGlass gives
  // nothing. Scr_AddArray puts the index pushed just before it into the array, so the two calls
  // must stay paired.
  Scr_MakeArray();
  for (int32_t i = 0; i < count; ++i) {
    Scr_AddInt(panes[i]);
    Scr_AddArray();
  }
}

void GScr_GetGlassOrigin(ScrEntRef, uint32_t) {
  if (!gscr::countIs(1, "USAGE: GetGlassOrigin( <index> )")) return;
  const int32_t index = paneArg();
  if (index < 0) return;
  float origin[3];
  Glass_GetPieceOrigin(index, origin);
  Scr_AddVector(origin);
}

void GScr_IsGlassDestroyed(ScrEntRef, uint32_t) {
  if (!gscr::countIs(1, "USAGE: IsGlassDestroyed( <index> )")) return;
  const int32_t index = paneArg();
  if (index < 0) return;
  // The test is >= and not ==, so a state numbered above GLASS_STATE_DESTROYED counts as destroyed
  // too.
  Scr_AddInt(Glass_GetState(index) >= GLASS_STATE_DESTROYED ? 1 : 0);
}

void GScr_DestroyGlass(ScrEntRef, uint32_t) {
  const uint32_t count = Scr_GetNumParam();
  if (count != 1 && count != 2) {
    fail("USAGE: DestroyGlass( <index>, <direction (optional)> )");
    return;
  }
  const int32_t index = paneArg();
  if (index < 0) return;
  // Stays a zero vector when the script gives no direction.
  float direction[3] = {0.0f, 0.0f, 0.0f};
  if (count == 2) Scr_GetVector(1, direction);
  Glass_DestroyPiece(index, direction);
}

void GScr_DeleteGlass(ScrEntRef, uint32_t) {
  if (!gscr::countIs(1, "USAGE: DeleteGlass( <index> )")) return;
  const int32_t index = paneArg();
  if (index < 0) return;
  Glass_DeletePiece(index);
}
