#include "platform/crypto.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <climits>

namespace platform {

bool deriveKeyPbkdf2Sha1(const void* password, std::uint32_t passwordLength, const void* salt, std::uint32_t saltLength,
                         unsigned iterations, void* key, std::uint32_t keyLength) {
  if (passwordLength > INT_MAX || saltLength > INT_MAX || keyLength > INT_MAX || iterations > INT_MAX) return false;
  return PKCS5_PBKDF2_HMAC_SHA1(static_cast<const char*>(password), static_cast<int>(passwordLength),
                                static_cast<const unsigned char*>(salt), static_cast<int>(saltLength),
                                static_cast<int>(iterations), static_cast<int>(keyLength),
                                static_cast<unsigned char*>(key)) == 1;
}

AesBlocks::~AesBlocks() { EVP_CIPHER_CTX_free(static_cast<EVP_CIPHER_CTX*>(state_[0])); }

bool AesBlocks::setKey(const void* key, std::uint32_t length) {
  const EVP_CIPHER* cipher = length == 16 ? EVP_aes_128_ecb()
                             : length == 24 ? EVP_aes_192_ecb()
                             : length == 32 ? EVP_aes_256_ecb()
                                            : nullptr;
  if (cipher == nullptr || state_[0] != nullptr) return false;
  EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
  if (context == nullptr) return false;
  state_[0] = context;
  return EVP_EncryptInit_ex(context, cipher, nullptr, static_cast<const unsigned char*>(key), nullptr) == 1 &&
         EVP_CIPHER_CTX_set_padding(context, 0) == 1 && (state_[1] = context, true);
}

bool AesBlocks::encrypt(void* blocks, std::uint32_t length) {
  if (state_[1] == nullptr || length % 16 != 0 || length > INT_MAX) return false;
  int written = 0;
  auto* bytes = static_cast<unsigned char*>(blocks);
  return EVP_EncryptUpdate(static_cast<EVP_CIPHER_CTX*>(state_[1]), bytes, &written, bytes,
                           static_cast<int>(length)) == 1 &&
         static_cast<std::uint32_t>(written) == length;
}

HmacSha1::~HmacSha1() {
  EVP_MAC_CTX_free(static_cast<EVP_MAC_CTX*>(state_[0]));
  EVP_MAC_free(static_cast<EVP_MAC*>(state_[1]));
}

bool HmacSha1::start(const void* key, std::uint32_t length) {
  if (state_[1] != nullptr) return false;
  EVP_MAC* mac = EVP_MAC_fetch(nullptr, OSSL_MAC_NAME_HMAC, nullptr);
  if (mac == nullptr) return false;
  state_[1] = mac;
  EVP_MAC_CTX* context = EVP_MAC_CTX_new(mac);
  if (context == nullptr) return false;
  state_[0] = context;
  char digest[] = "SHA1";
  const OSSL_PARAM parameters[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                                   OSSL_PARAM_construct_end()};
  return EVP_MAC_init(context, static_cast<const unsigned char*>(key), length, parameters) == 1;
}

bool HmacSha1::add(const void* data, std::uint32_t length) {
  return state_[0] != nullptr &&
         EVP_MAC_update(static_cast<EVP_MAC_CTX*>(state_[0]), static_cast<const unsigned char*>(data), length) == 1;
}

bool HmacSha1::finish(std::uint8_t digest[digestSize]) {
  std::size_t written = 0;
  return state_[0] != nullptr &&
         EVP_MAC_final(static_cast<EVP_MAC_CTX*>(state_[0]), digest, &written, digestSize) == 1 &&
         written == digestSize;
}

}  // namespace platform
