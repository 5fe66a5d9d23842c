// Test controls of the models' collision stand-in: the answers it gives. Only tests include this header.
#pragma once

#include <cstdint>

struct XModel;

// A stand-in model whose collision is the box mins..maxs (model space) with
// these contents (also its contents word, XModelGetFlags); it lives until
// XModel_StandInResetCollision. At most XMODEL_STANDIN_MAX_BOX_MODELS exist
// at once.
inline constexpr int XMODEL_STANDIN_MAX_BOX_MODELS = 4096;
const XModel* XModel_StandInCreateBoxModel(const float* mins, const float* maxs, uint32_t contents);
// XModel_TraceCollision calls since the last reset.
int32_t XModel_StandInGetTraceCount();
void XModel_StandInResetCollision();
