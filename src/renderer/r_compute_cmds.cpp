// The frame's compute command buffer: bytes claimed by one atomic add, and
// command lists pushed by compare-and-swap of each list's head word. The
// head keeps a generation count in its top byte, so that a head that went
// back to an old offset meanwhile (a reset between two reads) fails the
// exchange instead of linking a node twice.
#include <atomic>

#include "renderer/front/r_warnings.h"
#include "renderer/r_backend.h"

namespace {

constexpr uint32_t OFFSET_MASK = 0x00FFFFFFu;
constexpr uint32_t GENERATION_STEP = 0x01000000u;
constexpr uint32_t ALIGNMENT = 8;
constexpr uint32_t MAX_CAPACITY = OFFSET_MASK;  // offsets fit below the empty marker
// The renderer's warning for a full compute command buffer.
constexpr int32_t WARNING_COMPUTE_CMDS_FULL = 105;

struct LinkNode {
  uint32_t previous;  // the head offset before this node
  uint32_t command;   // the command's offset
};
static_assert(sizeof(LinkNode) == 8);

void warnFull() { R_WarnOncePerFrame(WARNING_COMPUTE_CMDS_FULL); }

}  // namespace

void R_InitComputeCmdBuffer(GfxComputeCmdBuffer* b, uint8_t* base, uint32_t capacity) {
  b->base = base;
  b->capacity = capacity < MAX_CAPACITY ? capacity : MAX_CAPACITY;
  b->used.store(0);
  for (auto& h : b->heads) h.store(R_COMPUTE_LIST_EMPTY);
}

void* R_AllocComputeCmd(GfxComputeCmdBuffer* b, uint32_t bytes) {
  if (!b || !b->base) return nullptr;
  const uint32_t rounded = (bytes + ALIGNMENT - 1) & ~(ALIGNMENT - 1);
  const uint32_t at = b->used.fetch_add(rounded);
  if (uint64_t(at) + rounded > b->capacity) {
    // The claim is taken back so that the count stays within the buffer for
    // smaller claims that still fit.
    b->used.fetch_sub(rounded);
    warnFull();
    return nullptr;
  }
  return b->base + at;
}

bool R_LinkComputeCmd(GfxComputeCmdBuffer* b, int32_t list, void* cmd) {
  if (!b || list < 0 || list >= R_COMPUTE_CMD_LISTS || !cmd) return false;
  auto* node = static_cast<LinkNode*>(R_AllocComputeCmd(b, sizeof(LinkNode)));
  if (!node) return false;
  const uint32_t nodeOffset = uint32_t(reinterpret_cast<uint8_t*>(node) - b->base);
  node->command = uint32_t(static_cast<uint8_t*>(cmd) - b->base);
  uint32_t head = b->heads[list].load();
  uint32_t next;
  do {
    node->previous = head & OFFSET_MASK;
    next = ((head & ~OFFSET_MASK) + GENERATION_STEP) | nodeOffset;
  } while (!b->heads[list].compare_exchange_weak(head, next));
  return true;
}

int32_t R_ComputeCmdListCommands(const GfxComputeCmdBuffer* b, int32_t list, void** out, int32_t capacity) {
  if (!b || list < 0 || list >= R_COMPUTE_CMD_LISTS) return 0;
  int32_t n = 0;
  uint32_t at = b->heads[list].load() & OFFSET_MASK;
  while (at != R_COMPUTE_LIST_EMPTY && at + sizeof(LinkNode) <= b->capacity && n < capacity) {
    const auto* node = reinterpret_cast<const LinkNode*>(b->base + at);
    out[n++] = b->base + node->command;
    at = node->previous;
  }
  return n;
}
