// The restore values a loaded save hands the local client: a number and
// two canonical strings per local client, pending until the client takes
// them. The server stores them for the game's client restore.
#pragma once

#include <cstdint>

#include "script/scr_stringlist.h"

// Local clients that keep restore values.
inline constexpr int32_t CL_RESTORE_CLIENT_COUNT = 2;

struct ClRestoreValues {
  int32_t number;
  ScrString text1;
  ScrString text2;
  bool pending;
};

// Stores the values for the local client as pending (a client outside
// 0 .. CL_RESTORE_CLIENT_COUNT - 1 is ignored).
void CL_SetRestoreValues(int32_t localClientNum, int32_t number, ScrString text1, ScrString text2);
// The client's values and whether they are pending; null outside the range.
const ClRestoreValues* CL_GetRestoreValues(int32_t localClientNum);
// Takes the values: they are no longer pending.
void CL_ClearRestoreValues(int32_t localClientNum);
