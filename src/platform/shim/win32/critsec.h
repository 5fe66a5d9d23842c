// Critical sections in place of the Windows ones: recursive (the owner may
// enter again and must leave as often), with a non-blocking try-enter.
#pragma once

#include <cstdint>
#include <mutex>

struct ShimCriticalSection {
  std::recursive_mutex mutex;
};

inline void ShimCritSec_Enter(ShimCriticalSection* cs) { cs->mutex.lock(); }
inline void ShimCritSec_Leave(ShimCriticalSection* cs) { cs->mutex.unlock(); }
inline bool ShimCritSec_TryEnter(ShimCriticalSection* cs) { return cs->mutex.try_lock(); }
