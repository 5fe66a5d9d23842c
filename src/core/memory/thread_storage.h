// Per-thread storage made on a thread's first use.
//
// Every thread the process starts gets every thread_local object of every
// library it loads, set up as the thread begins: their bytes are cleared or
// copied (and a thread checker records them all as written), though most of
// the engine's threads never touch most of them. A large per-thread buffer
// is held instead through a thread_local pointer and made, initialised as a
// thread_local of its type would be, by the thread's first use.
#pragma once

#include <memory>

template <typename T>
T& Mem_ThreadStorage(std::unique_ptr<T>& slot) {
  if (!slot) [[unlikely]]
    slot = std::make_unique<T>();
  return *slot;
}
