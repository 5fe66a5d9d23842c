// Recording stand-in of the client's input readers the tests ask for.
#include "client/cl_mouse.h"
#include "client/cl_standin.h"

int32_t CL_StandInGetLastMouseButtons() { return IN_GetMouseButtons(); }
