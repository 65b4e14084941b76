// The ciphers encrypted zip entries need, from the system: CNG (bcrypt.dll,
// loaded from System32 only) on Windows, OpenSSL's libcrypto elsewhere. The
// programs carry no cipher of their own. Every call answers false when the
// system cannot do it (no CNG, a key of the wrong size); an object that
// failed stays unusable.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// PBKDF2 with HMAC-SHA1 (RFC 8018): `keyLength` bytes into `key`.
bool deriveKeyPbkdf2Sha1(const void* password, std::uint32_t passwordLength, const void* salt, std::uint32_t saltLength,
                         unsigned iterations, void* key, std::uint32_t keyLength);

// AES (128, 192 or 256-bit key) applied block by block: the keystream of a
// counter mode is made from it.
class AesBlocks {
 public:
  AesBlocks() = default;
  ~AesBlocks();
  AesBlocks(const AesBlocks&) = delete;
  AesBlocks& operator=(const AesBlocks&) = delete;
  bool setKey(const void* key, std::uint32_t length);
  // Encrypts `length` bytes (a multiple of 16) in place.
  bool encrypt(void* blocks, std::uint32_t length);

 private:
  void* state_[2] = {nullptr, nullptr};
};

// HMAC-SHA1 over data given in pieces.
class HmacSha1 {
 public:
  static constexpr std::uint32_t digestSize = 20;
  HmacSha1() = default;
  ~HmacSha1();
  HmacSha1(const HmacSha1&) = delete;
  HmacSha1& operator=(const HmacSha1&) = delete;
  bool start(const void* key, std::uint32_t length);
  bool add(const void* data, std::uint32_t length);
  bool finish(std::uint8_t digest[digestSize]);

 private:
  void* state_[2] = {nullptr, nullptr};
};

}  // namespace platform
