// Test controls of the device steps' stand-ins.
#pragma once

// The next call of the named creation step (for example
// "R_CreateDynamicBuffers") answers false, once.
void R_StandInFailDeviceStep(const char* name);
