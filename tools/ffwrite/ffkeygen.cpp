// ffkeygen PRIVATE PUBLIC: makes an RSA-2048 key pair for signing fast
// files (DER files). The build makes one for the tests.
#include <cstdio>
#include <fstream>
#include <vector>

#include "ff_writer.h"

namespace {
bool writeFile(const char* path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}
}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: ffkeygen PRIVATE PUBLIC\n");
    return 2;
  }
  try {
    std::vector<uint8_t> privateKey, publicKey;
    FF_MakeKeyPair(&privateKey, &publicKey);
    if (!writeFile(argv[1], privateKey) || !writeFile(argv[2], publicKey)) {
      std::fprintf(stderr, "ffkeygen: cannot write the key files\n");
      return 1;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "ffkeygen: %s\n", e.what());
    return 1;
  }
  return 0;
}
