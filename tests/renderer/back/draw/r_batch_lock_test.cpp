// The device-lock services beside R_AcquireDeviceLock: the lock is wanted
// exactly while another thread waits for it, and the holder test follows
// the owner (threads).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/win/sys_threads.h"
#include "renderer/back/draw/r_batch_services.h"
#include "renderer/r_backend.h"
#include "renderer/r_public.h"

namespace {

TEST(DeviceLock, WantedWhileAnotherThreadWaitsForIt) {
  Sys_InitCriticalSections();
  Sys_InitMainThread();
  EXPECT_FALSE(R_IsDeviceLockWanted());
  R_AcquireDeviceLock();
  ASSERT_TRUE(R_HoldsDeviceLock());
  std::atomic<bool> waiterHeld{false};
  std::thread waiter([&] {
    R_AcquireDeviceLock();
    waiterHeld = R_HoldsDeviceLock();
    R_ReleaseDeviceLock();
  });
  // The waiter counts itself before it blocks: the holder sees it.
  while (!R_IsDeviceLockWanted()) std::this_thread::yield();
  R_ReleaseDeviceLock();
  EXPECT_FALSE(R_HoldsDeviceLock());
  waiter.join();
  EXPECT_TRUE(waiterHeld.load());
  EXPECT_FALSE(R_IsDeviceLockWanted());
}

}  // namespace
