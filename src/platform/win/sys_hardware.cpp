#include "platform/win/sys_hardware.h"

#include <cpuid.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <thread>

#include "core/com_clock.h"

namespace {

HardwareInfo g_hw;

// Skips leading blanks of a fixed-width processor text.
void copyTrimmed(char* dst, const char* src, size_t len) {
  size_t i = 0;
  while (i < len && src[i] == ' ') ++i;
  size_t n = 0;
  for (; i < len && src[i]; ++i) dst[n++] = src[i];
  dst[n] = '\0';
}

}  // namespace

int32_t Sys_GetSystemMB() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long pageSize = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || pageSize <= 0) return 0;
  return static_cast<int32_t>((static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize)) >> 20);
}

bool Sys_HasSSE() {
  unsigned a, b, c, d;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
  return (d >> 25) & 1;
}

void Sys_GetCpuVendorAndName(char* vendor, char* name) {
  unsigned regs[4] = {};
  char raw[49] = {};
  __get_cpuid(0, &regs[0], &regs[1], &regs[2], &regs[3]);
  std::memcpy(raw + 0, &regs[1], 4);
  std::memcpy(raw + 4, &regs[3], 4);
  std::memcpy(raw + 8, &regs[2], 4);
  copyTrimmed(vendor, raw, 12);

  const unsigned maxExt = __get_cpuid_max(0x80000000, nullptr);
  if (maxExt >= 0x80000004) {
    for (unsigned leaf = 0; leaf < 3; ++leaf) {
      __get_cpuid(0x80000002 + leaf, &regs[0], &regs[1], &regs[2], &regs[3]);
      std::memcpy(raw + leaf * 16, regs, 16);
    }
    raw[48] = '\0';
    copyTrimmed(name, raw, 48);
  } else if (!std::strcmp(vendor, "GenuineIntel")) {
    std::strcpy(name, "Unknown Intel CPU");
  } else if (!std::strcmp(vendor, "AuthenticAMD")) {
    std::strcpy(name, "Unknown AMD CPU");
  } else {
    std::strcpy(name, "Unknown CPU");
  }
}

void Sys_DetectHardware() {
  g_hw = HardwareInfo{};
  g_hw.logicalCpus = std::clamp(static_cast<int32_t>(std::thread::hardware_concurrency()), 1, 16);
  const double msecPerTick = Sys_MsecPerTick();
  g_hw.cpuGHz = msecPerTick > 0.0 ? 1.0 / (msecPerTick * 1e6) : 0.0;
  g_hw.systemMB = Sys_GetSystemMB();
  // There is no graphics adapter on this platform.
  std::strcpy(g_hw.gpuDescription, "Unknown video card");
  g_hw.videoMemory = 0;
  g_hw.hasSSE = Sys_HasSSE() ? 1 : 0;
  Sys_GetCpuVendorAndName(g_hw.cpuVendor, g_hw.cpuName);
  g_hw.physicalCores = g_hw.logicalCpus;
  g_hw.configureGHz = g_hw.cpuGHz * g_hw.physicalCores;
}

void Sys_GetHardwareInfo(HardwareInfo* out) { *out = g_hw; }
