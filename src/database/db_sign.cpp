// Signature checks of signed fast files: SHA-256 digests and the RSA-PSS
// verification of the signature chunk. The digests of every chunk of a
// signed file go through OpenSSL's SHA-256 (several times libtomcrypt's
// speed, as it uses the processor's SHA instructions); the RSA-PSS check,
// once per file, stays with libtomcrypt on libtommath.
//
// The public key is a setting of the build (the Q7_FASTFILE_KEY file, held
// as db_fastfile_key.h); a build without one verifies no signed file.
#define LTM_DESC
#include <openssl/sha.h>
#include <tomcrypt.h>

#include <cstring>

#include "database/db_fastfile_key.h"
#include "database/db_file.h"
#include "platform/win/sys_files.h"

namespace {

// The stored key's size: a 2048-bit RSA public key, DER-encoded.
constexpr uint32_t KEY_SIZE = 270;
// The crypto library's work area while it verifies.
constexpr uint32_t VERIFY_WORK_AREA_SIZE = 48000;

struct SignState {
  uint8_t key[KEY_SIZE];
  uint32_t keySize;
  bool keyLoaded;
  bool cryptoReady;
  int32_t sha256;
};
SignState g_sign;

void loadBuildKey() {
  if (g_sign.keyLoaded) return;
  g_sign.keyLoaded = true;
  g_sign.keySize = 0;
  if (DB_FASTFILE_KEY_SIZE == KEY_SIZE) {
    std::memcpy(g_sign.key, DB_FASTFILE_KEY, KEY_SIZE);
    g_sign.keySize = KEY_SIZE;
  }
}

void prepareCrypto() {
  if (g_sign.cryptoReady) return;
  ltc_mp = ltm_desc;
  register_hash(&sha256_desc);
  g_sign.sha256 = find_hash("sha256");
  g_sign.cryptoReady = true;
}

}  // namespace

void DB_SetFastFileKey(const uint8_t* der, uint32_t size) {
  g_sign.keyLoaded = true;
  g_sign.keySize = 0;
  if (!der || size != KEY_SIZE) return;
  std::memcpy(g_sign.key, der, KEY_SIZE);
  g_sign.keySize = KEY_SIZE;
}

void DB_Sha256(const void* data, uint64_t size, uint8_t* digest) {
  static_assert(SHA256_DIGEST_LENGTH == DB_SHA256_SIZE);
  SHA256(static_cast<const unsigned char*>(data), static_cast<size_t>(size), digest);
}

bool DB_VerifySignature(const uint8_t* digest, const uint8_t* signature) {
  loadBuildKey();
  if (g_sign.keySize != KEY_SIZE) return false;
  prepareCrypto();
  if (g_sign.sha256 < 0) return false;
  alignas(16) uint8_t workArea[VERIFY_WORK_AREA_SIZE];
  Sys_SetThreadDataRange(workArea, sizeof(workArea));
  rsa_key key;
  bool valid = false;
  if (rsa_import(g_sign.key, KEY_SIZE, &key) == CRYPT_OK) {
    int status = 0;
    const int result = rsa_verify_hash_ex(signature, DB_RSA_SIGNATURE_SIZE, digest, DB_SHA256_SIZE, LTC_PKCS_1_PSS,
                                          g_sign.sha256, DB_RSA_SALT_LENGTH, &status, &key);
    valid = result == CRYPT_OK && status == 1;
    rsa_free(&key);
  }
  Sys_ClearThreadDataRange();
  return valid;
}
