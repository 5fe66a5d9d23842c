// The MD4 digest of a seed and a buffer, against the digests of the RFC 1320
// test suite (the seed's four bytes taken as the message's first four).
#include "core/text/info_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::string hex(const uint8_t* digest) {
  std::string s;
  char byte[3];
  for (int i = 0; i < MD4_DIGEST_SIZE; ++i) {
    std::snprintf(byte, sizeof(byte), "%02x", digest[i]);
    s += byte;
  }
  return s;
}

// The seed made of a message's first four bytes, least significant first.
uint32_t seedOf(const uint8_t* bytes) {
  return uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 | uint32_t{bytes[3]} << 24;
}

TEST(Md4Digest, EqualsTheDigestOfTheSeedBytesFollowedByTheData) {
  struct Case {
    std::string message;  // the seed's four bytes, then the data
    const char* digest;
  } cases[] = {
      {"message digest", "d9130a8164549fe818874806e1c7014b"},
      {"abcdefghijklmnopqrstuvwxyz", "d79e1c308aa5bbcdeea8ed63df412da9"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "043f8582f241db351ce627e153e7f0e4"},
      // 80 bytes: a full block and a tail that needs a second padding block.
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "e33b4ddc9c38f2199c3e7b164fcc0536"},
      // The seed alone: four zero bytes.
      {std::string(4, '\0'), "1b06b0037d44bcc91f0b2653e4e5ccd5"},
  };
  for (const Case& c : cases) {
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(c.message.data());
    uint8_t digest[MD4_DIGEST_SIZE];
    Com_Md4Digest(bytes + 4, static_cast<uint32_t>(c.message.size() - 4), seedOf(bytes), digest);
    EXPECT_EQ(hex(digest), c.digest) << c.message;
  }
}

// A message whose tail fills the block past 56 bytes pads into one more.
TEST(Md4Digest, ATailPastFiftySixBytesPadsIntoAnotherBlock) {
  std::vector<uint8_t> message(123);
  for (size_t i = 0; i < message.size(); ++i) message[i] = static_cast<uint8_t>(i * 7 + 3);
  uint8_t digest[MD4_DIGEST_SIZE];
  Com_Md4Digest(message.data() + 4, 119, seedOf(message.data()), digest);
  EXPECT_EQ(hex(digest), "a466326f772760d29d96aee778ed47f5");
}

}  // namespace
