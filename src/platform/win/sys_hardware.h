// Hardware detection: one record of the machine's processor, memory and
// graphics facts, measured once at start-up for the preset selection; the
// hardware dvars that remember the machine the presets were chosen for; the
// operating-system generation and the multi-GPU count for the renderer.
#pragma once

#include <cstdint>

inline constexpr int32_t HARDWARE_GPU_DESCRIPTION_SIZE = 2048;

struct HardwareInfo {
  double cpuGHz;        // from the time-stamp rate
  double configureGHz;  // maximum clock of the main thread's processor x physical cores
  int32_t logicalCpus;  // usable processors (at most MAX_CPU_MASKS)
  int32_t physicalCores;
  int32_t systemMB;
  char gpuDescription[HARDWARE_GPU_DESCRIPTION_SIZE];
  uint64_t videoMemory;  // of the first adapter, in bytes
  uint8_t hasSSE;
  char cpuVendor[13];
  char cpuName[49];
};

// ---------------------------------------------------------------------------
// Detection
// ---------------------------------------------------------------------------

// Fills the record: processors, speeds, memory (with its checks), video
// cards, SSE and the processor's texts. The timer must be measured and the
// main thread's processors known.
void Sys_DetectHardware();
void Sys_GetHardwareInfo(HardwareInfo* out);

// Physical memory in MB, rounded up and capped at 65536, after the two
// memory checks: too little free address space (below 128 MB) or too
// little memory (below 5 GiB) asks whether to go on; any answer but yes
// removes the single-instance marker and ends the process with 0.
int32_t Sys_GetSystemMB();
// The same checks on given facts (bytes), and the rounding alone.
int32_t Sys_CheckMemory(uint64_t totalPhysical, uint64_t availableVirtual);
int32_t Sys_SystemMBFromBytes(uint64_t totalPhysical);

// One graphics adapter as the system lists it.
struct SysVideoAdapter {
  char description[128];
  uint32_t vendorId;
  uint32_t deviceId;
  uint32_t subsystemId;
  uint32_t revision;
  uint64_t dedicatedVideoMemory;
  uint64_t dedicatedSystemMemory;
};
// The description of every adapter, "; "-separated, each with its ids and
// dedicated video memory, in at most maxLength - 1 characters, and the video
// memory of the first. With no adapter list at all: "Unknown video card"
// and 0.
void Sys_DetectVideoCard(int32_t maxLength, char* outDescription, uint64_t* outVideoMemory);
void Sys_DescribeVideoAdapters(const SysVideoAdapter* adapters, int32_t count, int32_t maxLength,
                               char* outDescription, uint64_t* outVideoMemory);

bool Sys_HasSSE();
// vendor holds 13 characters, name 49 (both terminated).
void Sys_GetCpuVendorAndName(char* vendor, char* name);
// The same from the processor's answers: leaf 0's EBX, EDX, ECX, the highest
// extended leaf and the 48 brand bytes of leaves 0x80000002 to 0x80000004.
void Sys_CpuVendorAndNameFromIds(const uint32_t vendorWords[3], uint32_t maxExtendedLeaf, const char brand[48],
                                 char* vendor, char* name);
// Processor cores the system reports (record's logicalCpus when it reports
// none).
void Sys_GetPhysicalCoreCount(HardwareInfo* record);
// configureGHz, measured with every thread locked to its processor; the
// affinity mode is restored afterwards.
void Sys_MeasureConfigureGHz(HardwareInfo* record);

// ---------------------------------------------------------------------------
// The hardware the presets were chosen for
// ---------------------------------------------------------------------------

// Registers (or finds again) sys_configureGHz, sys_sysMB, sys_gpu,
// sys_configSum (saved), sys_SSE, sys_cpuGHz, sys_cpuName (read-only, from
// the record) and sys_quitMigrateTime.
void Sys_RegisterHardwareDvars();
// Records the machine and the preset table's checksum.
void Sys_SetConfiguredHardware(int32_t checksum);
// True when a table was applied before (sys_configSum set) under another
// checksum and the user agreed to apply it again; records the checksum.
bool Sys_CheckConfigureUpdated(int32_t checksum);
// True when the processor speed moved by more than 10%, the memory by more
// than 32 MB, or the graphics card changed since the presets were applied,
// and the user agreed to apply them again; the new machine is recorded (and
// the checksum forgotten) before asking.
bool Sys_HardwareChanged();

// ---------------------------------------------------------------------------
// For the renderer
// ---------------------------------------------------------------------------

// The operating-system generation, 0 to 10 (10 for the newest).
int32_t Sys_GetOSVersionIndex();
// The graphics vendor's display library: 1 when started, 0 when already
// started or its start failed, -1 for a library without its start entry,
// -2 when there is none.
int32_t AMD_InitADL();
int32_t AMD_ShutdownADL();
// GPUs working together in one group (1 without the vendor's driver); false
// without an out argument or on a negative count.
bool AMD_GetMultiGpuCount(int32_t ignored, int32_t* outCount);
