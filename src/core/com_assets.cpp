// The asset lookups of the core's content readers.
#include "core/com_assets.h"

namespace {
ComAssetHooks g_assetHooks;
}

void Com_SetAssetHooks(const ComAssetHooks& hooks) { g_assetHooks = hooks; }
const ComAssetHooks& Com_GetAssetHooks() { return g_assetHooks; }
