// Input: a stream of co-op user commands as a peer's input frame carries
// them. The reader decodes up to 32 commands, each against the one before,
// from an all-zero command. It must stay inside the stream, and when it ends
// without an error and without running past the end, writing the decoded
// commands again must give a stream that reads back, bit for bit, to the
// commands as the writer kept them: the writer stores the floats it sent
// (quantised, or unchanged when the change is too small to send), and both
// peers must then hold the same command.
#include <cstring>
#include <vector>

#include "core/error.h"
#include "fuzz_engine.h"
#include "server/sv_coop_usercmd.h"

namespace {

constexpr int32_t MAX_COMMANDS = 32;


}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzEngine_StartOnce();
  if (size > 4096) return 0;
  std::vector<uint8_t> stream(data, data + size);
  MsgBuffer in;
  MSG_Init(&in, stream.data(), static_cast<int32_t>(stream.size()));
  in.curSize = static_cast<int32_t>(stream.size());
  std::vector<UserCmd> cmds;
  UserCmd prev{};
  try {
    while (static_cast<int32_t>(cmds.size()) < MAX_COMMANDS && in.readCount < in.curSize) {
      UserCmd out{};
      MSG_ReadCoopUsercmd(&in, &prev, &out);
      if (in.overflowed) break;
      cmds.push_back(out);
      prev = out;
    }
  } catch (const ComErrorUnwind&) {
    Com_ResetErrorState();
    return 0;
  }
  FuzzCheck(in.readCount <= in.curSize);
  if (in.overflowed) return 0;

  uint8_t again[MAX_COMMANDS * 64];
  MsgBuffer out;
  MSG_Init(&out, again, sizeof(again));
  UserCmd last{};
  std::vector<UserCmd> sent;
  for (UserCmd cmd : cmds) {
    MSG_WriteCoopUsercmd(&out, &last, &cmd);
    sent.push_back(cmd);
    last = cmd;
  }
  FuzzCheck(!out.overflowed);
  // A float whose bits are all ones is the message reader's mark of a read
  // past the end: a command holding one (a NaN grown from a signalling one
  // by a small step) cannot be sent whole, and the stream ends there.
  for (const UserCmd& cmd : sent)
    for (int32_t i = 0; i < COOP_CMD_FLOAT_COUNT; ++i) {
      uint32_t bits;
      std::memcpy(&bits, reinterpret_cast<const unsigned char*>(&cmd.clientGameValues) + i * sizeof(float),
                  sizeof(bits));
      if (bits == 0xFFFFFFFFu) return 0;
    }
  MSG_BeginReading(&out);
  UserCmd base{};
  for (const UserCmd& expected : sent) {
    UserCmd read{};
    MSG_ReadCoopUsercmd(&out, &base, &read);
    FuzzCheck(std::memcmp(&read, &expected, sizeof(UserCmd)) == 0);
    base = read;
  }
  FuzzCheck(!out.overflowed);
  return 0;
}
