// Hand-written parts of the scriptable records' loaders: an instance sizes
// its own bytes, its part words and its run-time bytes by its definition.
// Included at the end of database/records/db_records.h, where the record
// types are complete; include that header instead of this one.
#pragma once

#include <cstdint>

// An instance without a definition has no counts for three of its arrays:
// the zone is damaged (the disc read error).
void DB_CheckScriptableInstanceDef(const ScriptableInstance* instance);

inline uint32_t DB_ScriptableInstanceByteCount(const ScriptableInstance* instance) {
  return instance->def ? instance->def->instanceByteCount : 0;
}
inline uint32_t DB_ScriptableInstancePartCount(const ScriptableInstance* instance) {
  return instance->def ? instance->def->partCount : 0;
}
inline uint32_t DB_ScriptableInstanceRuntimeByteCount(const ScriptableInstance* instance) {
  return instance->def ? instance->def->runtimeByteCount : 0;
}
