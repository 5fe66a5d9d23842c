// Hardware detection on this platform: the processor through CPUID and the
// kernel's processor topology and frequency tables, memory through the
// system configuration and the process's address-space limit, graphics
// adapters through the kernel's display devices. The hardware dvars compare
// the machine with the one the presets were chosen for.
#include "platform/win/sys_hardware.h"

#include <cpuid.h>
#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "core/com_clock.h"
#include "core/dvars/dvar.h"
#include "platform/shim/win32/process.h"
#include "platform/win/sys_messages.h"
#include "platform/win/sys_threads.h"

namespace {

// Filled by Sys_DetectHardware and read by the dvar functions below, which therefore need
// detection to have run first.
HardwareInfo g_hw;

// Memory checks: too little free address space to run, and too little
// memory for the minimum specification.
constexpr uint64_t MIN_AVAILABLE_VIRTUAL = 0x8000000;   // 128 MB
constexpr uint64_t MIN_TOTAL_PHYSICAL = 0x140000000;    // 5 GiB
// Reported memory is capped here, so machines with 64 GiB and more all record the same number.
constexpr int32_t MAX_SYSTEM_MB = 65536;
// The user part of a 64-bit address space, for processes without a limit.
constexpr uint64_t USER_ADDRESS_SPACE = 1ull << 47;
// Hardware-change tolerances: the speed is measured anew each start and
// drifts; memory reported varies with what the firmware keeps.
constexpr float GHZ_CHANGE_HIGH = 1.1f;
constexpr float GHZ_CHANGE_LOW = 0.9f;
constexpr int32_t MB_CHANGE = 32;
constexpr int32_t QUIT_MIGRATE_TIME_DEFAULT = 15000;
constexpr const char* UNKNOWN_VIDEO_CARD = "Unknown video card";
// The generation answered for this platform: the newest the renderer knows.
constexpr int32_t OS_VERSION_INDEX = 10;

// The pointers are null until registerHardwareDvars runs, so each public function that uses them
// calls it first.
struct HardwareDvars {
  dvar* configureGHz;
  dvar* sysMB;
  dvar* gpu;
  dvar* configSum;
};
HardwareDvars g_dvars;

// Skips leading blanks of a fixed-width processor text.
void copyTrimmed(char* dst, const char* src, size_t len) {
  // Only leading blanks go; blanks at the end are kept. dst needs len + 1 bytes, because a source
  // that fills its width carries no terminator of its own.
  size_t i = 0;
  while (i < len && src[i] == ' ') ++i;
  size_t n = 0;
  for (; i < len && src[i]; ++i) dst[n++] = src[i];
  dst[n] = '\0';
}

// The first line of a small kernel file, or false.
bool readLine(const char* path, char* out, size_t size) {
  FILE* f = std::fopen(path, "r");
  if (!f) return false;
  // A longer line is cut to size - 1 characters. An empty file counts as a failure.
  const bool ok = std::fgets(out, static_cast<int>(size), f) != nullptr;
  std::fclose(f);
  if (!ok) return false;
  // strcspn answers the full length when there is no line end, so this then just rewrites the
  // terminator.
  out[std::strcspn(out, "\r\n")] = '\0';
  return true;
}

// An unreadable file leaves *out alone, but a line without digits sets it to 0 before false is
// returned, so callers must go by the result. With base 16 a leading "0x" is accepted.
bool readNumber(const char* path, uint64_t* out, int base = 10) {
  char line[64];
  if (!readLine(path, line, sizeof(line))) return false;
  char* end = nullptr;
  *out = std::strtoull(line, &end, base);
  return end != line;
}

// Does not return, so the marker file has to be removed before the exit. The exit code is 0, since
// ending here is the user's choice and not an error.
[[noreturn]] void endForMemory() {
  Sys_DeleteMarkerFile();
  ShimProcess_Exit(0);
}

// Returning means the user chose to go on; an answer other than Yes ends the process here.
void askAboutMemory(const char* bodyKey) {
  const int32_t answer = Sys_MessageBoxActive(Sys_LocalizedMessage(bodyKey), Sys_LocalizedMessage("WIN_LOW_MEMORY_TITLE"),
                                              SHIM_MB_YESNO | SHIM_MB_ICONWARNING, SHIM_IDYES);
  if (answer != SHIM_IDYES) endForMemory();
}

// Address space the process may still take.
uint64_t availableVirtual() {
  uint64_t limit = USER_ADDRESS_SPACE;
  rlimit rl{};
  // The soft limit is the one the kernel enforces. Without a limit the whole user address space
  // counts.
  if (getrlimit(RLIMIT_AS, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY) limit = rl.rlim_cur;
  uint64_t pages = 0;
  char line[128];
  // The first number in statm is the process's total virtual size in pages. If the file cannot be
  // read, nothing counts as used.
  if (readLine("/proc/self/statm", line, sizeof(line))) pages = std::strtoull(line, nullptr, 10);
  const uint64_t used = pages * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
  // Answers 0 instead of letting the unsigned difference wrap round to a huge value. With a 4 GiB
  // limit and 1,000,000 pages of 4096 bytes, 198,967,296 bytes are left, which is above the 128 MB
  // check.
  return used < limit ? limit - used : 0;
}

uint64_t totalPhysical() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long pageSize = sysconf(_SC_PAGESIZE);
  // sysconf answers -1 when it does not know. The 0 returned then falls below the minimum, so
  // Sys_CheckMemory asks the user.
  if (pages <= 0 || pageSize <= 0) return 0;
  return static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize);
}

// Display devices the kernel lists ("card0", "card1", ...; not their
// connectors), by number.
int32_t listVideoAdapters(SysVideoAdapter* adapters, int32_t capacity, bool* outHaveList) {
  *outHaveList = false;
  DIR* dir = opendir("/sys/class/drm");
  // The list flag stays false here, which lets the caller tell "no list at all" from a list
  // without cards.
  if (!dir) return 0;
  *outHaveList = true;
  int32_t cards[16];
  int32_t count = 0;
  while (const dirent* entry = readdir(dir)) {
    const char* name = entry->d_name;
    if (std::strncmp(name, "card", 4) != 0) continue;
    char* end = nullptr;
    const long number = std::strtol(name + 4, &end, 10);
    // The whole rest of the name must be a number: "card0" passes, while for "card0-DP-1" parsing
    // stops at the dash and the entry is dropped.
    if (end == name + 4 || *end || number < 0 || count == capacity || count == 16) continue;
    cards[count++] = static_cast<int32_t>(number);
  }
  closedir(dir);
  // readdir promises no order, but the first adapter supplies the reported video memory and the
  // description is compared between starts, so the order has to be stable.
  for (int32_t i = 1; i < count; ++i)
    for (int32_t j = i; j > 0 && cards[j - 1] > cards[j]; --j) std::swap(cards[j - 1], cards[j]);

  for (int32_t i = 0; i < count; ++i) {
    SysVideoAdapter& a = adapters[i];
    // Clears what the caller's array held, so a value whose kernel file is missing keeps its
    // default.
    a = SysVideoAdapter{};
    char path[256];
    uint64_t value = 0;
    // The kernel writes these identifiers in hexadecimal, unlike the memory size below, which is
    // decimal.
    const auto field = [&](const char* file, uint32_t* out) {
      std::snprintf(path, sizeof(path), "/sys/class/drm/card%d/device/%s", cards[i], file);
      if (readNumber(path, &value, 16)) *out = static_cast<uint32_t>(value);
    };
    field("vendor", &a.vendorId);
    field("device", &a.deviceId);
    field("subsystem_device", &a.subsystemId);
    field("revision", &a.revision);
    std::snprintf(path, sizeof(path), "/sys/class/drm/card%d/device/mem_info_vram_total", cards[i]);
    if (readNumber(path, &value)) a.dedicatedVideoMemory = value;
    // The kernel names the driver, not the product; the vendor's name makes
    // the description match the table's vendor checks.
    const char* vendor = a.vendorId == 0x10de ? "NVIDIA" : a.vendorId == 0x1002 ? "AMD" : a.vendorId == 0x8086 ? "Intel" : "";
    char link[256] = "";
    std::snprintf(path, sizeof(path), "/sys/class/drm/card%d/device/driver", cards[i]);
    // readlink adds no terminator, hence the byte held back and the explicit one below. Failure
    // gives -1 and keeps the general driver text.
    const ssize_t n = readlink(path, link, sizeof(link) - 1);
    const char* driver = "display adapter";
    if (n > 0) {
      link[n] = '\0';
      // The link's last component is the driver's name: a target ending in "/drivers/amdgpu" gives
      // "amdgpu", and the description becomes "AMD amdgpu".
      const char* slash = std::strrchr(link, '/');
      driver = slash ? slash + 1 : link;
    }
    std::snprintf(a.description, sizeof(a.description), "%s%s%.100s", vendor, *vendor ? " " : "", driver);
  }
  return count;
}

// The processor's largest clock in MHz: the kernel's frequency table, else
// the clock it reports now, else the time-stamp rate.
double maxProcessorMHz(int32_t cpu) {
  char path[128];
  uint64_t khz = 0;
  std::snprintf(path, sizeof(path), "/sys/devices/system/cpu/cpu%d/cpufreq/cpuinfo_max_freq", cpu);
  // The table is in kHz: 3600000 becomes 3600 MHz. A readable 0 is treated like a missing file.
  if (readNumber(path, &khz) && khz) return static_cast<double>(khz) * 0.001;
  if (FILE* f = std::fopen("/proc/cpuinfo", "r")) {
    char line[512];
    int32_t current = -1;
    double mhz = 0.0;
    while (std::fgets(line, sizeof(line), f)) {
      // A "processor" line opens each processor's block, so the number it holds says whose "cpu
      // MHz" line follows.
      if (!std::strncmp(line, "processor", 9)) {
        const char* colon = std::strchr(line, ':');
        current = colon ? std::atoi(colon + 1) : -1;
      } else if (current == cpu && !std::strncmp(line, "cpu MHz", 7)) {
        const char* colon = std::strchr(line, ':');
        if (colon) mhz = std::atof(colon + 1);
        break;
      }
    }
    std::fclose(f);
    if (mhz > 0.0) return mhz;
  }
  // Relies on g_hw.cpuGHz, which Sys_DetectHardware sets before it measures; earlier this would
  // answer 0.
  return g_hw.cpuGHz * 1000.0;
}

// The operating system's number of the processor behind an engine
// processor index.
int32_t systemCpuOf(int32_t engineCpu) {
  const uint32_t mask = Sys_GetCpuMask(engineCpu);
  // __builtin_ctz is undefined for 0, and a mask of all ones singles out no processor, so both
  // fall back to processor 0. Otherwise the lowest set bit counts: mask 0x10 gives 4.
  if (!mask || mask == 0xFFFFFFFFu) return 0;
  return __builtin_ctz(mask);
}

void registerHardwareDvars() {
  constexpr uint32_t SAVED_HARDWARE = DVAR_SAVED | DVAR_WRITE_PROTECTED;
  g_dvars.configureGHz = Dvar_RegisterFloat("sys_configureGHz", 0.0f, -FLT_MAX, FLT_MAX, SAVED_HARDWARE);
  g_dvars.sysMB = Dvar_RegisterInt("sys_sysMB", 0, INT_MIN, INT_MAX, SAVED_HARDWARE);
  g_dvars.gpu = Dvar_RegisterString("sys_gpu", "", SAVED_HARDWARE);
  g_dvars.configSum = Dvar_RegisterInt("sys_configSum", 0, INT_MIN, INT_MAX, SAVED_HARDWARE);
  // The read-only dvars are registered with what g_hw holds at this moment, so registering before
  // detection would pass on empty values.
  Dvar_RegisterBool("sys_SSE", g_hw.hasSSE != 0, DVAR_READ_ONLY);
  Dvar_RegisterFloat("sys_cpuGHz", static_cast<float>(g_hw.cpuGHz), -FLT_MAX, FLT_MAX, DVAR_READ_ONLY);
  Dvar_RegisterString("sys_cpuName", g_hw.cpuName, DVAR_READ_ONLY);
  Dvar_RegisterInt("sys_quitMigrateTime", QUIT_MIGRATE_TIME_DEFAULT, 0, INT_MAX, 0);
}

bool askYesNo(const char* bodyKey, const char* titleKey) {
  return Sys_MessageBoxActive(Sys_LocalizedMessage(bodyKey), Sys_LocalizedMessage(titleKey),
                              SHIM_MB_YESNO | SHIM_MB_ICONINFORMATION, SHIM_IDYES) == SHIM_IDYES;
}

}  // namespace

// ===========================================================================
// Detection
// ===========================================================================

int32_t Sys_SystemMBFromBytes(uint64_t total) {
  // Rounds up, so 16,700,000,000 bytes, about 15926.4 MB, become 15927.
  const float mb = std::ceil(static_cast<float>(total) * (1.0f / 1048576.0f));
  // Compared while still a float, because converting a value too large for int32_t would be
  // undefined.
  return mb >= static_cast<float>(MAX_SYSTEM_MB) ? MAX_SYSTEM_MB : static_cast<int32_t>(mb);
}

// The two checks are independent, so a machine that fails both is asked twice, and the size is
// returned only if the user accepts each time.
int32_t Sys_CheckMemory(uint64_t total, uint64_t available) {
  if (available < MIN_AVAILABLE_VIRTUAL) askAboutMemory("WIN_LOW_MEMORY_BODY");
  if (total < MIN_TOTAL_PHYSICAL) askAboutMemory("WIN_MINSPEC_RAM_WARN");
  return Sys_SystemMBFromBytes(total);
}

int32_t Sys_GetSystemMB() { return Sys_CheckMemory(totalPhysical(), availableVirtual()); }

// The text is saved in sys_gpu and compared exactly by Sys_HardwareChanged, so a change to its
// format makes every machine look changed once.
void Sys_DescribeVideoAdapters(const SysVideoAdapter* adapters, int32_t count, int32_t maxLength,
                               char* outDescription, uint64_t* outVideoMemory) {
  *outVideoMemory = 0;
  if (maxLength <= 0) return;
  outDescription[0] = '\0';
  int32_t used = 0;
  for (int32_t i = 0; i < count && used < maxLength - 1; ++i) {
    const SysVideoAdapter& a = adapters[i];
    char text[sizeof(a.description)];
    std::snprintf(text, sizeof(text), "%s", a.description);
    const int32_t n = std::snprintf(outDescription + used, static_cast<size_t>(maxLength - used),
                                    "%s%s (%#x, %#x, %#x, %#x, %#x)", i ? "; " : "", text, a.vendorId, a.deviceId,
                                    a.subsystemId, a.revision, static_cast<uint32_t>(a.dedicatedVideoMemory));
    if (n < 0) break;
    // snprintf answers the length it wanted to write. With maxLength 64, used 50 and n 30, only 14
    // bytes were left, so used becomes 63 and the loop ends.
    used = n < maxLength - used ? used + n : maxLength - 1;
  }
  // Only the first adapter counts here, however many are described. With no adapters the memory
  // stays 0.
  if (count > 0) *outVideoMemory = adapters[0].dedicatedVideoMemory + adapters[0].dedicatedSystemMemory;
}

void Sys_DetectVideoCard(int32_t maxLength, char* outDescription, uint64_t* outVideoMemory) {
  SysVideoAdapter adapters[16];
  bool haveList = false;
  const int32_t count = listVideoAdapters(adapters, 16, &haveList);
  // Only a missing list gives the "unknown" text; a list without cards gives an empty description.
  if (!haveList) {
    *outVideoMemory = 0;
    if (maxLength > 0) std::snprintf(outDescription, static_cast<size_t>(maxLength), "%s", UNKNOWN_VIDEO_CARD);
    return;
  }
  Sys_DescribeVideoAdapters(adapters, count, maxLength, outDescription, outVideoMemory);
}

bool Sys_HasSSE() {
  unsigned a, b, c, d;
  if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
  // CPUID leaf 1 reports SSE in bit 25 of EDX.
  return (d >> 25) & 1;
}

// Works only on the values passed in, so it needs no particular processor. vendor must hold 13
// bytes and name 49, for the full texts and their terminators.
void Sys_CpuVendorAndNameFromIds(const uint32_t vendorWords[3], uint32_t maxExtendedLeaf, const char brand[48],
                                 char* vendor, char* name) {
  char raw[12];
  std::memcpy(raw, vendorWords, sizeof(raw));
  copyTrimmed(vendor, raw, sizeof(raw));
  // The brand text takes the three leaves 0x80000002 to 0x80000004, so it is complete only if the
  // last of them exists.
  if (maxExtendedLeaf >= 0x80000004u) {
    copyTrimmed(name, brand, 48);
  } else if (!std::strcmp(vendor, "GenuineIntel")) {
    std::strcpy(name, "Unknown Intel CPU");
  } else if (!std::strcmp(vendor, "AuthenticAMD")) {
    std::strcpy(name, "Unknown AMD CPU");
  } else {
    std::strcpy(name, "Unknown CPU");
  }
}

void Sys_GetCpuVendorAndName(char* vendor, char* name) {
  unsigned regs[4] = {};
  __get_cpuid(0, &regs[0], &regs[1], &regs[2], &regs[3]);
  // The vendor text is EBX, EDX, ECX in that order.
  const uint32_t vendorWords[3] = {regs[1], regs[3], regs[2]};
  // Answers 0 when the processor has no extended leaves, which leads to the fallback names.
  const uint32_t maxExtended = __get_cpuid_max(0x80000000u, nullptr);
  char brand[48] = {};
  if (maxExtended >= 0x80000004u) {
    for (unsigned leaf = 0; leaf < 3; ++leaf) {
      __get_cpuid(0x80000002u + leaf, &regs[0], &regs[1], &regs[2], &regs[3]);
      // Each leaf gives 16 characters in EAX, EBX, ECX, EDX order, the order of regs, so three
      // leaves fill the 48 bytes.
      std::memcpy(brand + leaf * 16, regs, 16);
    }
  }
  Sys_CpuVendorAndNameFromIds(vendorWords, maxExtended, brand, vendor, name);
}

void Sys_GetPhysicalCoreCount(HardwareInfo* record) {
  // The logical count stands in whenever the topology cannot be read, so record->logicalCpus must
  // be set before the call.
  record->physicalCores = record->logicalCpus;
  // One (package, core) pair per core the kernel lists.
  DIR* dir = opendir("/sys/devices/system/cpu");
  if (!dir) return;
  constexpr int32_t MAX_CORES = 1024;
  uint64_t seen[MAX_CORES];
  int32_t cores = 0;
  while (const dirent* entry = readdir(dir)) {
    const char* name = entry->d_name;
    if (std::strncmp(name, "cpu", 3) != 0) continue;
    char* end = nullptr;
    const long cpu = std::strtol(name + 3, &end, 10);
    // Drops entries such as "cpufreq" and "cpuidle", which have no number after "cpu".
    if (end == name + 3 || *end) continue;
    char path[128];
    uint64_t package = 0, core = 0;
    std::snprintf(path, sizeof(path), "/sys/devices/system/cpu/cpu%ld/topology/physical_package_id", cpu);
    if (!readNumber(path, &package)) continue;
    std::snprintf(path, sizeof(path), "/sys/devices/system/cpu/cpu%ld/topology/core_id", cpu);
    if (!readNumber(path, &core)) continue;
    // Core numbers may repeat in another package, so both go into the key: package 1, core 3 gives
    // 0x100000003. Hardware threads of one core share a key, so 8 processors on 4 cores count as
    // 4.
    const uint64_t key = (package << 32) | (core & 0xFFFFFFFFu);
    bool known = false;
    for (int32_t i = 0; i < cores && !known; ++i) known = seen[i] == key;
    if (!known && cores < MAX_CORES) seen[cores++] = key;
  }
  closedir(dir);
  if (cores > 0) record->physicalCores = cores;
}

void Sys_MeasureConfigureGHz(HardwareInfo* record) {
  const int32_t previousMode = Sys_GetAffinityMode();
  // The mode is widened for the time of the measurement and put back at the end; a return added in
  // between would leave the threads on AFFINITY_ALL.
  Sys_ApplyThreadAffinity(AFFINITY_ALL);
  Sys_GetPhysicalCoreCount(record);
  int32_t mainCpu = 0;
  if (!Sys_GetThreadCpu(0, &mainCpu)) mainCpu = 0;
  // The figure is the sum over all physical cores, not one core's clock: 3600 MHz on 8 cores gives
  // 3.6 * 8 = 28.8.
  record->configureGHz = maxProcessorMHz(systemCpuOf(mainCpu)) * 0.001 * record->physicalCores;
  Sys_ApplyThreadAffinity(previousMode);
}

// The order matters: the logical count and the clock are fallbacks for Sys_MeasureConfigureGHz, so
// they are set before it. The memory step may end the process.
void Sys_DetectHardware() {
  g_hw = HardwareInfo{};
  g_hw.logicalCpus = Sys_GetCpuCount() > 0 ? Sys_GetCpuCount() : 1;
  const double msecPerTick = Sys_MsecPerTick();
  // Ticks per millisecond divided by a million are GHz: at 3,000,000 ticks per millisecond the
  // result is 3.0. A tick length of 0 gives 0 instead of a division by zero.
  g_hw.cpuGHz = msecPerTick > 0.0 ? 1.0 / (msecPerTick * 1e6) : 0.0;
  g_hw.systemMB = Sys_GetSystemMB();
  Sys_DetectVideoCard(HARDWARE_GPU_DESCRIPTION_SIZE, g_hw.gpuDescription, &g_hw.videoMemory);
  g_hw.hasSSE = Sys_HasSSE() ? 1 : 0;
  Sys_GetCpuVendorAndName(g_hw.cpuVendor, g_hw.cpuName);
  Sys_MeasureConfigureGHz(&g_hw);
}

void Sys_GetHardwareInfo(HardwareInfo* out) { *out = g_hw; }

// ===========================================================================
// The hardware the presets were chosen for
// ===========================================================================

void Sys_RegisterHardwareDvars() { registerHardwareDvars(); }

// Makes the detected machine and this checksum the new baseline for the two checks below.
void Sys_SetConfiguredHardware(int32_t checksum) {
  registerHardwareDvars();
  Dvar_SetFloat(g_dvars.configureGHz, static_cast<float>(g_hw.configureGHz));
  Dvar_SetInt(g_dvars.sysMB, g_hw.systemMB);
  Dvar_SetString(g_dvars.gpu, g_hw.gpuDescription);
  Dvar_SetInt(g_dvars.configSum, checksum);
}

bool Sys_CheckConfigureUpdated(int32_t checksum) {
  registerHardwareDvars();
  const int32_t recorded = g_dvars.configSum->current.integer;
  bool apply = false;
  // A recorded 0 means no checksum yet, so the new one is stored without a question.
  if (recorded != 0 && recorded != checksum) apply = askYesNo("WIN_CONFIGURE_UPDATED_BODY", "WIN_CONFIGURE_UPDATED_TITLE");
  // Stored whatever the answer was, so the user is asked once for each new checksum and not at
  // every start.
  if (recorded != checksum) Dvar_SetInt(g_dvars.configSum, checksum);
  return apply;
}

// With 28.8 detected, a recorded speed between about 25.92 and 31.68 passes as unchanged. Memory
// may differ by up to 32 MB either way, but the graphics text must match exactly.
bool Sys_HardwareChanged() {
  registerHardwareDvars();
  const float recordedGHz = g_dvars.configureGHz->current.value;
  const int32_t recordedMB = g_dvars.sysMB->current.integer;
  const bool changed = recordedGHz > g_hw.configureGHz * GHZ_CHANGE_HIGH ||
                       recordedGHz < g_hw.configureGHz * GHZ_CHANGE_LOW || recordedMB > g_hw.systemMB + MB_CHANGE ||
                       recordedMB < g_hw.systemMB - MB_CHANGE ||
                       std::strcmp(Dvar_GetString(g_dvars.gpu), g_hw.gpuDescription) != 0;
  if (!changed) return false;
  // The new baseline is written before the question, so answering No does not bring it back at the
  // next start.
  Dvar_SetFloat(g_dvars.configureGHz, static_cast<float>(g_hw.configureGHz));
  Dvar_SetInt(g_dvars.sysMB, g_hw.systemMB);
  Dvar_SetString(g_dvars.gpu, g_hw.gpuDescription);
  // Forgets the checksum, so a following Sys_CheckConfigureUpdated stores the current one without
  // asking a second question.
  Dvar_SetInt(g_dvars.configSum, 0);
  return askYesNo("WIN_COMPUTER_CHANGE_BODY", "WIN_COMPUTER_CHANGE_TITLE");
}

// ===========================================================================
// For the renderer
// ===========================================================================

int32_t Sys_GetOSVersionIndex() { return OS_VERSION_INDEX; }

// There is no vendor display library on this platform.
int32_t AMD_InitADL() { return -2; }
int32_t AMD_ShutdownADL() { return 1; }

// False only when there is nowhere to write the count.
bool AMD_GetMultiGpuCount(int32_t /*ignored*/, int32_t* outCount) {
  if (!outCount) return false;
  // Without the vendor's driver the escape fails: one GPU.
  *outCount = 1;
  return true;
}
