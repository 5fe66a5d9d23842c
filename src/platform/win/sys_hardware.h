// Hardware detection: one record of the machine's processor, memory and
// graphics facts, measured once at start-up for the preset selection.
#pragma once

#include <cstdint>

struct HardwareInfo {
  double cpuGHz;
  double configureGHz;
  int32_t logicalCpus;
  int32_t physicalCores;
  int32_t systemMB;
  char gpuDescription[2048];
  uint64_t videoMemory;
  uint8_t hasSSE;
  char cpuVendor[13];
  char cpuName[49];
};

void Sys_DetectHardware();
void Sys_GetHardwareInfo(HardwareInfo* out);
int32_t Sys_GetSystemMB();
bool Sys_HasSSE();
void Sys_GetCpuVendorAndName(char* vendor, char* name);
