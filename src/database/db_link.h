// Linking the assets a zone brings, overrides between zones, and the reverse
// when zones unload. Headers never move: a newer copy of an asset is copied
// or swapped into the header everybody already points to, and the displaced
// contents wait in the entry's copy chain (to come back when the newer zone
// goes) or are freed. All of it runs with the database's exclusive access
// held by the caller.
#pragma once

#include <cstdint>

#include "database/db_entries.h"

// Overrides recorded during a set of zone loads and applied on the main
// thread when the set is finished; more is fatal ("g_copyInfo exceeded").
inline constexpr uint32_t XASSET_COPY_INFO_COUNT = 4096;

struct XAssetOverridePair {
  uint32_t liveEntry;  // the entry in the hash table
  uint32_t newEntry;   // the newly loaded copy
};

// Decides what happens to an asset the loading zone brings. Returns the entry
// that answers lookups for it; *header becomes the header of the copy kept
// from this load, or null when the new copy was discarded (or the asset was
// only a reference, its name starting with ",").
XAssetEntry* DB_LinkXAssetEntry(XAssetType type, XAssetHeader* header);

// Makes the new copy's contents live in the live entry's header.
void DB_OverrideAsset(XAssetEntry* newEntry, XAssetEntry* liveEntry);
// The copy hook in swap mode, then the two headers trade their bytes.
void DB_SwapXAssetHeaders(XAssetEntry* newEntry, XAssetEntry* liveEntry);

// Applies the recorded overrides in order (for transient zones first
// stopping the running instances of replaced transient effects).
void DB_ApplyPendingOverrides(bool transient);
uint32_t DB_GetPendingOverrideCount();
const XAssetOverridePair* DB_GetPendingOverrides();
void DB_ResetPendingOverrides();
// While a zone whose patch zone is already loaded loads, lookups among the
// pending overrides see only the pairs recorded before it began.
void DB_LimitPendingOverrideSearch(bool limit);
uint32_t DB_GetPendingOverrideSearchCount();

// Unloads the assets of the listed zones: an entry whose zone goes takes
// back an older copy, becomes a default (keepDefaults) or is freed; copies
// of those zones leave the chains.
void DB_UnloadZoneAssets(const uint16_t* zones, int32_t count, bool keepDefaults);
// One entry of a bucket chain; returns the link to continue with.
uint32_t* DB_UnloadXAssetEntry(uint32_t* link, const uint16_t* zones, int32_t count, bool keepDefaults);
// Transient pre-pass over a bucket chain: stops the running effects and
// voices of transient assets about to go. Returns the link after the chain.
uint32_t* DB_CheckTransientUnloadInUse(uint32_t* link, const uint16_t* zones, int32_t count);
// True once after an unload that touched model surfaces (the models' level
// records must then be refreshed); clears the flag.
bool DB_TakeModelsNeedRefresh();

// Refreshes a model's level-of-detail records from their surfaces.
void DB_UpdateXModelLods(void* model);
// Every model entry, every copy in their chains and, during the streaming
// set-up on the database thread, the models waiting to override.
void DB_UpdateAllXModelLods();
// Replaces a model's contents by another's, keeping its name.
void DB_ReplaceXModel(const char* name, const char* replacement);
