// The effect system's ticket lock under threads: four readers and one
// writer take tickets while the writer creates, retains, releases and
// reclaims effects; the writer enters only after every earlier ticket left,
// no reader shares the lock with the writer, and the readers always find the
// live effects whole.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "effects/fx_system.h"

namespace {

TEST(EffectLock, TicketsAreServedInOrderAndWritersAreExclusive) {
  FX_InitSystem(0);
  FxSystem* system = FX_GetSystem(0);
  FxEffectDef def{};
  def.name = "locked";
  uint32_t* lock = system->lockWord;
  constexpr int32_t ROUNDS = 100000;
  constexpr int32_t READERS = 4;

  std::atomic<uint32_t> finished{0};  // holders that left the lock
  std::atomic<int32_t> readers{0};
  std::atomic<bool> writing{false};
  std::atomic<bool> done{false};
  std::atomic<int32_t> faults{0};
  // A writer enters only once every earlier ticket, read or write, left.
  auto enterWriter = [&](uint8_t ticket) {
    if (static_cast<uint8_t>(finished.load()) != ticket) faults.fetch_add(1);
  };

  std::thread writer([&] {
    for (int32_t round = 0; round < ROUNDS; ++round) {
      enterWriter(FX_WriteLock(lock));
      writing.store(true);
      if (readers.load() != 0) faults.fetch_add(1);
      FxEffect* effect = FX_AllocEffect(system);
      if (effect) {
        FX_SetupNewEffect(system, effect, &def, round, nullptr, round & 0x7FFF);
        FX_PublishNewEffects(system);
        FX_RetainEffect(system, effect);
        FX_ReleaseEffect(system, effect);
        if (round % 3 != 0) FX_ReleaseEffect(system, effect);  // a third live on until the next pass
      }
      if (round % 7 == 0) {
        // Dead effects go; the old ones that lived on are let go first.
        for (uint32_t pos = system->firstActiveEffect; pos != system->firstNewEffect; ++pos) {
          FxEffect* e = FX_EffectFromHandle(system, system->effectRing[pos % FX_EFFECT_LIMIT]);
          if ((e->status & FX_STATUS_REF_COUNT_MASK) != 0 && e->msecBegin < round - 50) FX_ReleaseEffect(system, e);
        }
        FX_RetireDeadEffects(system);
      }
      writing.store(false);
      finished.fetch_add(1);
      FX_WriteUnlock(lock);
    }
    done.store(true);
  });
  std::vector<std::thread> readerThreads;
  for (int32_t r = 0; r < READERS; ++r) {
    readerThreads.emplace_back([&] {
      while (!done.load()) {
        FX_ReadLock(lock);
        readers.fetch_add(1);
        if (writing.load()) faults.fetch_add(1);
        // The live range holds only effects that are filled in.
        for (uint32_t pos = system->firstActiveEffect; pos != system->firstNewEffect; ++pos) {
          const FxEffect* e = FX_EffectFromHandle(system, system->effectRing[pos % FX_EFFECT_LIMIT]);
          if (!e || e->def != &def) faults.fetch_add(1);
        }
        readers.fetch_sub(1);
        finished.fetch_add(1);
        FX_ReadUnlock(lock);
        // A moment between passes, as real readers have: four readers that
        // never leave a gap spend every processor yielding to each other
        // while the writer waits its turn.
        std::this_thread::sleep_for(std::chrono::microseconds(5));
      }
    });
  }
  writer.join();
  for (std::thread& t : readerThreads) t.join();
  EXPECT_EQ(faults.load(), 0);
  // Every ticket was served: the serving numbers caught up with the next.
  const uint32_t word = *lock;
  EXPECT_EQ(word & 0xFF, (word >> 16) & 0xFF);
  EXPECT_EQ(finished.load() & 0xFF, (word >> 16) & 0xFF);
  FX_ShutdownSystem(0);
}

}  // namespace
