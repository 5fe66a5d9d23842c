// Shared internals of the dvar module (registry, text forms, commands).
// Not part of the interface: other modules include core/dvars/dvar.h.
#pragma once

#include "core/dvars/dvar.h"

namespace dvar_internal {

// The change steps of Dvar_SetVariant. With sourceRules false the source
// step is skipped (registration, save games, dvar files).
void setVariant(dvar* record, DvarValue value, DvarSetSource source, bool sourceRules);

// String values: copies shared between a dvar's current, latched and reset
// slots. A replaced text is retired rather than released, because readers on
// other threads may still hold it.
const char* copyString(const char* text);
void retireString(const char* text);

// Reader side of the registry lock, held for a scope.
class ReaderLock {
 public:
  ReaderLock();
  ~ReaderLock();
  ReaderLock(const ReaderLock&) = delete;
  ReaderLock& operator=(const ReaderLock&) = delete;
};

// Walks every dvar in hash order (buckets 0..2047, each chain from its head);
// the caller holds the reader lock.
void forEachInHashOrder(void (*callback)(dvar* record, void* userData), void* userData);
// Registration order; the caller holds the reader lock.
int32_t registeredCount();
dvar* registeredAt(int32_t index);

bool isDigits(const char* text);

}  // namespace dvar_internal
