// Info-string files and the MD4 digest.
#include "core/text/info_file.h"

#include <cstring>

#include "core/com_assets.h"
#include "core/error.h"
#include "core/text/info_string.h"

namespace {

// ======== MD4 ========

struct Md4Context {
  uint32_t state[4];
  // Counts every message bit taken in so far; md4Update also derives the fill level of block from
  // it, so the two must stay in step.
  uint64_t bits;
  uint8_t block[64];
};

// n must lie between 1 and 31, since n = 0 would shift right by 32, which is undefined for a
// 32-bit value. The tables below pass 3 to 19.
constexpr uint32_t rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

void md4Compress(uint32_t state[4], const uint8_t block[64]) {
  uint32_t x[16];
  // Words are assembled byte by byte, lowest byte first, so the host's byte order does not matter:
  // 01 02 03 04 becomes 0x04030201.
  for (int i = 0; i < 16; ++i)
    x[i] = uint32_t{block[i * 4]} | uint32_t{block[i * 4 + 1]} << 8 | uint32_t{block[i * 4 + 2]} << 16 |
           uint32_t{block[i * 4 + 3]} << 24;
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  auto f = [](uint32_t x1, uint32_t y, uint32_t z) { return (x1 & y) | (~x1 & z); };
  auto g = [](uint32_t x1, uint32_t y, uint32_t z) { return (x1 & y) | (x1 & z) | (y & z); };
  auto h = [](uint32_t x1, uint32_t y, uint32_t z) { return x1 ^ y ^ z; };
  constexpr int R1[4] = {3, 7, 11, 19};
  constexpr int R2[4] = {3, 5, 9, 13};
  constexpr int R3[4] = {3, 9, 11, 15};
  constexpr int ORDER2[16] = {0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15};
  constexpr int ORDER3[16] = {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15};
  // Each step updates one of a, b, c, d in turn.
  uint32_t* v[4] = {&a, &d, &c, &b};
  // The pointer order a, d, c, b rotates the roles without moving values: step 0 updates a from
  // f(b, c, d), step 1 updates d from f(a, b, c).
  for (int i = 0; i < 16; ++i) {
    uint32_t& t = *v[i % 4];
    uint32_t& p = *v[(i + 1) % 4];
    uint32_t& q = *v[(i + 2) % 4];
    uint32_t& r = *v[(i + 3) % 4];
    t = rotl(t + f(r, q, p) + x[i], R1[i % 4]);
  }
  for (int i = 0; i < 16; ++i) {
    uint32_t& t = *v[i % 4];
    uint32_t& p = *v[(i + 1) % 4];
    uint32_t& q = *v[(i + 2) % 4];
    uint32_t& r = *v[(i + 3) % 4];
    t = rotl(t + g(r, q, p) + x[ORDER2[i]] + 0x5A827999u, R2[i % 4]);
  }
  for (int i = 0; i < 16; ++i) {
    uint32_t& t = *v[i % 4];
    uint32_t& p = *v[(i + 1) % 4];
    uint32_t& q = *v[(i + 2) % 4];
    uint32_t& r = *v[(i + 3) % 4];
    t = rotl(t + h(r, q, p) + x[ORDER3[i]] + 0x6ED9EBA1u, R3[i % 4]);
  }
  // Adding to the old state instead of replacing it chains each block to the ones before it.
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
}

void md4Update(Md4Context* ctx, const uint8_t* data, uint64_t length) {
  // Must be read before bits grows, because it is the number of bytes left in block by earlier
  // calls.
  uint32_t fill = static_cast<uint32_t>((ctx->bits / 8) % 64);
  ctx->bits += length * 8;
  while (length) {
    const uint32_t take = length < 64 - fill ? static_cast<uint32_t>(length) : 64 - fill;
    std::memcpy(ctx->block + fill, data, take);
    fill += take;
    data += take;
    length -= take;
    if (fill == 64) {
      md4Compress(ctx->state, ctx->block);
      fill = 0;
    }
  }
}

void md4Final(Md4Context* ctx, uint8_t* out) {
  // Taken before padding, because the md4Update calls below raise ctx->bits and the digest needs
  // the unpadded length.
  const uint64_t bits = ctx->bits;
  const uint32_t index = static_cast<uint32_t>((bits / 8) % 64);
  // Pads to 56 modulo 64, leaving eight bytes for the length, and always adds at least the 0x80
  // byte: index 3 gives 53, index 56 gives 64.
  const uint32_t padding = index < 56 ? 56 - index : 120 - index;
  uint8_t pad[64] = {0x80};
  md4Update(ctx, pad, padding);
  uint8_t length[8];
  for (int i = 0; i < 8; ++i) length[i] = static_cast<uint8_t>(bits >> (8 * i));
  // These eight bytes complete the block, so the last compression runs here and the state is
  // final.
  md4Update(ctx, length, sizeof(length));
  for (int i = 0; i < 4; ++i)
    for (int k = 0; k < 4; ++k) out[i * 4 + k] = static_cast<uint8_t>(ctx->state[i] >> (8 * k));
  std::memset(ctx, 0, sizeof(*ctx));
}

}  // namespace

char* Com_LoadInfoStringRaw(const char* fileName, const char* label, const char* header, char* buffer) {
  const ComAssetHooks& hooks = Com_GetAssetHooks();
  if (!hooks.readRawFile || !hooks.readRawFile(fileName, buffer, INFO_FILE_BUFFER_SIZE))
    Com_Error(ERR_DROP, "\x1f" "Could not load %s file [%s]\n", label, fileName);
  const size_t headerLength = std::strlen(header);
  if (std::strncmp(buffer, header, headerLength) != 0)
    Com_Error(ERR_DROP, "\x1f" "File [%s] is not a %s file\n", fileName, label);
  // Points into the caller's buffer, so the text lives only as long as that buffer.
  return buffer + headerLength;
}

char* Com_LoadInfoString(const char* fileName, const char* label, const char* header, char* buffer) {
  char* text = Com_LoadInfoStringRaw(fileName, label, header, buffer);
  if (!Info_Validate(text)) Com_Error(ERR_DROP, "\x1f" "File [%s] is not a valid %s\n", fileName, label);
  return text;
}

void Com_Md4Digest(const void* data, uint32_t length, uint32_t seed, uint8_t* out) {
  Md4Context ctx{{0x67452301u, 0xefcdab89u, 0x98badcfeu, 0x10325476u}, 0, {}};
  const uint8_t seedBytes[4] = {static_cast<uint8_t>(seed), static_cast<uint8_t>(seed >> 8),
                                static_cast<uint8_t>(seed >> 16), static_cast<uint8_t>(seed >> 24)};
  // md4Update carries partial blocks over, so two calls give the same digest as one joined buffer.
  md4Update(&ctx, seedBytes, sizeof(seedBytes));
  md4Update(&ctx, static_cast<const uint8_t*>(data), length);
  md4Final(&ctx, out);
}
