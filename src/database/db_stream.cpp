// Until image and sound streaming exist, the frame time is only kept.
#include "database/db_stream.h"

namespace {
int32_t g_streamFrameMsec;
}

void Stream_SetFrameMsec(int32_t msec) { g_streamFrameMsec = msec; }
int32_t Stream_GetFrameMsec() { return g_streamFrameMsec; }
