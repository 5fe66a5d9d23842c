// The zone file the load benchmarks hand to the loader: their written
// bytes, read from memory.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "database/db_file.h"

inline XZoneFile FFBench_MemoryZone(const std::vector<uint8_t>& bytes) {
  XZoneFile file{};
  file.fd = -1;
  file.memory = bytes.data();
  file.memoryLength = bytes.size();
  std::strcpy(file.name, "bench");
  return file;
}
