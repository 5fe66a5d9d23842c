// No map format of ours carries occlusion data: every object is empty.
#include "platform/shim/occlusion/occlusion.h"

bool Occlusion_HasData(const void*) { return false; }

OcclusionResult Occlusion_QueryPart(const OcclusionQuery*, uint32_t*, uint32_t*) { return OCCLUSION_NO_DATA; }
