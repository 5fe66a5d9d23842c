// Input: a co-operative partner's profile summary as its message carries it.
//
// The reader never reads outside the message (its bytes sit in a block of
// exactly their size) and leaves every text of the staging record
// terminated inside its field, whatever the partner sent.
#include <cstdint>
#include <cstring>
#include <vector>

#include "client/cl_profile.h"
#include "net/net_msg.h"

namespace {

void check(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  std::vector<uint8_t> bytes(data, data + size);
  MsgBuffer msg;
  MSG_InitReadOnly(&msg, bytes.data(), static_cast<int32_t>(bytes.size()));
  MSG_BeginReading(&msg);
  GamerProfile_ReadCoopSummary(&msg);
  const GamerProfile* staging = GamerProfile_GetGlobalStaging();
  check(std::memchr(staging->clanPrefix, 0, sizeof(staging->clanPrefix)) != nullptr);
  check(std::strlen(staging->clanPrefix) <= 4);
  check(std::memchr(staging->missionsohighestdifficulty, 0, sizeof(staging->missionsohighestdifficulty)) != nullptr);
  GamerProfile_CommitCoopSummary();
  check(std::memcmp(GamerProfile_GetGlobal(), staging, sizeof(GamerProfile)) == 0);
  return 0;
}
