// The asset lookups of the core's content readers.
#include "core/com_assets.h"
#include "core/hook_records.h"

namespace {
// Static storage makes all four pointers null until the first install.
ComAssetHooks g_assetHooks;
}

void Com_SetAssetHooks(const ComAssetHooks& hooks) { g_assetHooks = hooks; }

namespace {
const HookRecordRegistration COM_ASSET_HOOKS_RECORD{
    "ComAssetHooks", [] { return hookRecord(&g_assetHooks); },
    HOOK_MEMBERS(ComAssetHooks,
                 HOOK_NEEDED(findStringTable),
                 HOOK_NEEDED(findStructuredDataDefSet),
                 HOOK_NEEDED(isStringTableDefault),
                 HOOK_NEEDED(readRawFile))};
}  // namespace
// Refers to the live record, so a kept reference shows later installs; a member can be null.
const ComAssetHooks& Com_GetAssetHooks() { return g_assetHooks; }
