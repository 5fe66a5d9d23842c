// Interlocked operations on plain words, as the Windows ones: every call is
// a full barrier and answers what the Windows call answers.
#pragma once

#include <cstdint>

// Answers the new value.
inline int32_t ShimAtomic_Increment(volatile int32_t* p) {
  return __atomic_add_fetch(p, 1, __ATOMIC_SEQ_CST);
}
inline int32_t ShimAtomic_Decrement(volatile int32_t* p) {
  return __atomic_sub_fetch(p, 1, __ATOMIC_SEQ_CST);
}
// Answers the old value.
inline int32_t ShimAtomic_Add(volatile int32_t* p, int32_t v) {
  return __atomic_fetch_add(p, v, __ATOMIC_SEQ_CST);
}
inline int32_t ShimAtomic_Exchange(volatile int32_t* p, int32_t v) {
  return __atomic_exchange_n(p, v, __ATOMIC_SEQ_CST);
}
// Stores v when *p equals expected; answers the old value either way.
inline int32_t ShimAtomic_CompareExchange(volatile int32_t* p, int32_t v, int32_t expected) {
  __atomic_compare_exchange_n(p, &expected, v, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
  return expected;
}
inline uint32_t ShimAtomic_CompareExchangeU32(volatile uint32_t* p, uint32_t v, uint32_t expected) {
  __atomic_compare_exchange_n(p, &expected, v, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
  return expected;
}
inline void* ShimAtomic_ExchangePointer(void* volatile* p, void* v) {
  return __atomic_exchange_n(p, v, __ATOMIC_SEQ_CST);
}
inline int32_t ShimAtomic_Load(const volatile int32_t* p) { return __atomic_load_n(p, __ATOMIC_SEQ_CST); }
inline uint32_t ShimAtomic_LoadU32(const volatile uint32_t* p) {
  return __atomic_load_n(p, __ATOMIC_SEQ_CST);
}
inline void ShimAtomic_Store(volatile int32_t* p, int32_t v) { __atomic_store_n(p, v, __ATOMIC_SEQ_CST); }
inline void ShimAtomic_StoreU32(volatile uint32_t* p, uint32_t v) {
  __atomic_store_n(p, v, __ATOMIC_SEQ_CST);
}
