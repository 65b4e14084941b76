// The system's ciphers against published test vectors: natively OpenSSL,
// under wine the Windows layer's CNG.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/crypto.h"

namespace {

std::string hex(const std::uint8_t* bytes, std::size_t length) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  for (std::size_t i = 0; i < length; ++i) {
    text += digits[bytes[i] >> 4];
    text += digits[bytes[i] & 15];
  }
  return text;
}

std::string unhex(const std::string& text) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < text.size(); i += 2) bytes += static_cast<char>(std::stoi(text.substr(i, 2), nullptr, 16));
  return bytes;
}

}  // namespace

TEST(SystemCrypto, Pbkdf2Sha1GivesTheVectorsOfRfc6070) {
  const struct {
    const char* password;
    const char* salt;
    unsigned iterations;
    const char* key;
  } cases[] = {
      {"password", "salt", 1, "0c60c80f961f0e71f3a9b524af6012062fe037a6"},
      {"password", "salt", 4096, "4b007901b765489abead49d926f721d065a429c1"},
      {"passwordPASSWORDpassword", "saltSALTsaltSALTsaltSALTsaltSALTsalt", 4096,
       "3d2eec4fe41c849b80c8d83662c0e44a8b291a964cf2f07038"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.iterations);
    const std::string password = c.password, salt = c.salt;
    std::uint8_t key[25];
    const std::size_t length = std::string(c.key).size() / 2;
    ASSERT_TRUE(platform::deriveKeyPbkdf2Sha1(password.data(), password.size(), salt.data(), salt.size(),
                                              c.iterations, key, length));
    EXPECT_EQ(hex(key, length), c.key);
  }
}

TEST(SystemCrypto, AesEncryptsTheBlocksOfFips197) {
  // FIPS-197 appendix C: one plaintext under three keys, two blocks at once.
  const std::string plain = unhex("00112233445566778899aabbccddeeff");
  const struct {
    const char* key;
    const char* cipher;
  } cases[] = {
      {"000102030405060708090a0b0c0d0e0f", "69c4e0d86a7b0430d8cdb78070b4c55a"},
      {"000102030405060708090a0b0c0d0e0f1011121314151617", "dda97ca4864cdfe06eaf70a0ec0d7191"},
      {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", "8ea2b7ca516745bfeafc49904b496089"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    const std::string key = unhex(c.key);
    platform::AesBlocks aes;
    ASSERT_TRUE(aes.setKey(key.data(), key.size()));
    std::string blocks = plain + plain;
    ASSERT_TRUE(aes.encrypt(&blocks[0], blocks.size()));
    EXPECT_EQ(hex(reinterpret_cast<const std::uint8_t*>(blocks.data()), 32), std::string(c.cipher) + c.cipher);
  }
}

TEST(SystemCrypto, AesRefusesWhatItCannotDo) {
  platform::AesBlocks unkeyed;
  std::uint8_t block[16] = {};
  EXPECT_FALSE(unkeyed.encrypt(block, sizeof block));
  platform::AesBlocks aes;
  EXPECT_FALSE(aes.setKey(block, 15));
  EXPECT_FALSE(aes.encrypt(block, sizeof block));
  platform::AesBlocks keyed;
  ASSERT_TRUE(keyed.setKey(block, 16));
  EXPECT_FALSE(keyed.encrypt(block, 15));
}

TEST(SystemCrypto, HmacSha1GivesTheVectorsOfRfc2202InPieces) {
  const struct {
    std::string key;
    std::string data;
    const char* digest;
  } cases[] = {
      {std::string(20, '\x0b'), "Hi There", "b617318655057264e28bc0b6fb378c8ef146be00"},
      {"Jefe", "what do ya want for nothing?", "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
      {std::string(80, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
       "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.data);
    platform::HmacSha1 mac;
    ASSERT_TRUE(mac.start(c.key.data(), c.key.size()));
    const std::size_t half = c.data.size() / 2;
    ASSERT_TRUE(mac.add(c.data.data(), half));
    ASSERT_TRUE(mac.add(c.data.data() + half, c.data.size() - half));
    std::uint8_t digest[platform::HmacSha1::digestSize];
    ASSERT_TRUE(mac.finish(digest));
    EXPECT_EQ(hex(digest, sizeof digest), c.digest);
  }
}
