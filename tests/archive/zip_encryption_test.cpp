// Encrypted entries: ZipCrypto and WinZip AES (AE-1, AE-2; 128, 192 and
// 256-bit keys) over stored and deflated data, extracted and tested with
// the right password, refused without one or with a wrong one, and refused
// when their data was changed, never leaving a file behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "archive/zip_archive.h"
#include "platform/crypto.h"
#include "tests/support/files.h"
#include "tests/support/zip_builder.h"

using namespace ziptest;
using failure::Reason;
namespace fs = std::filesystem;

namespace {

// --- Writing encrypted entries -------------------------------------------

struct ZipCryptoKeys {
  std::uint32_t keys[3] = {0x12345678, 0x23456789, 0x34567890};
  static std::uint32_t crcStep(std::uint32_t crc, std::uint8_t byte) {
    // One reflected CRC-32 step, bit by bit, without the inversion a finished CRC-32 applies
    // before and after. The cipher uses the bare step, so crcOf cannot replace it.
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit) crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    return crc;
  }
  // Takes the plain byte, never the encrypted one. The three keys feed each other in order: the
  // new keys[0] goes into keys[1], whose top byte goes into keys[2].
  void update(std::uint8_t plain) {
    keys[0] = crcStep(keys[0], plain);
    keys[1] = (keys[1] + (keys[0] & 0xFF)) * 134775813u + 1;
    keys[2] = crcStep(keys[2], static_cast<std::uint8_t>(keys[1] >> 24));
  }
  std::uint8_t mask() const {
    // Both factors stay within 16 bits, so the largest product, 0xFFFF * 0xFFFE, still fits in 32
    // bits.
    const std::uint32_t temp = (keys[2] | 2) & 0xFFFF;
    return static_cast<std::uint8_t>((temp * (temp ^ 1)) >> 8);
  }
};

// The 12-byte header (its last byte `check`) and `data`, encrypted.
std::string zipCrypto(const std::string& password, const std::string& data, std::uint8_t check) {
  ZipCryptoKeys keys;
  // The password is never stored; it only moves the keys from their fixed start to the state that
  // encrypts the first header byte.
  for (char c : password) keys.update(static_cast<std::uint8_t>(c));
  std::string plain = noise(11, 7) + static_cast<char>(check) + data;
  for (char& c : plain) {
    // The plain byte is kept because c is overwritten, and the keys must advance with it after the
    // mask is taken. A reader can only follow in that order: unmask, then update.
    const auto p = static_cast<std::uint8_t>(c);
    c = static_cast<char>(p ^ keys.mask());
    keys.update(p);
  }
  return plain;
}

// Salt, check value, ciphertext and authentication code, as WinZip lays
// them out.
std::string winZipAes(const std::string& password, std::size_t keyBytes, const std::string& data) {
  // The salt is half the key length: 8, 12 or 16 bytes for 128, 192 or 256-bit keys.
  const std::string salt = noise(keyBytes / 2, 11);
  // One derivation yields the AES key, an HMAC key of the same length and the 2-byte password
  // check value, in that order. The array is sized for 256-bit keys: 32 + 32 + 2 = 66 bytes.
  std::uint8_t keys[2 * 32 + 2];
  EXPECT_TRUE(platform::deriveKeyPbkdf2Sha1(password.data(), password.size(), salt.data(), salt.size(), 1000, keys,
                                            2 * keyBytes + 2));
  platform::AesBlocks aes;
  EXPECT_TRUE(aes.setKey(keys, keyBytes));
  std::string cipher = data;
  // Counter mode, with the counter starting at 1 and stored low byte first. Each counter block is
  // encrypted in place and XORed over the data, so it is rebuilt every round. A short last block
  // uses only part of its key stream: 20 bytes take 16 from block 1 and 4 from block 2.
  for (std::size_t block = 0; block * 16 < cipher.size(); ++block) {
    // The counter has 64 bits wherever size_t has 32.
    const std::uint64_t number = block + 1;
    std::uint8_t counter[16] = {};
    for (int i = 0; i < 8; ++i) counter[i] = static_cast<std::uint8_t>(number >> (8 * i));
    EXPECT_TRUE(aes.encrypt(counter, 16));
    for (std::size_t i = 0; i < 16 && block * 16 + i < cipher.size(); ++i) cipher[block * 16 + i] ^= counter[i];
  }
  platform::HmacSha1 mac;
  std::uint8_t code[platform::HmacSha1::digestSize];
  // The code covers the ciphertext alone, not the salt, the check value or any header field. Only
  // the first 10 of its 20 bytes are stored.
  EXPECT_TRUE(mac.start(keys + keyBytes, keyBytes) && mac.add(cipher.data(), cipher.size()) && mac.finish(code));
  return salt + std::string(reinterpret_cast<const char*>(keys + 2 * keyBytes), 2) + cipher +
         std::string(reinterpret_cast<const char*>(code), 10);
}

enum class Scheme { zipCrypto, ae1, ae2 };

struct EncryptedCase {
  const char* label;
  Scheme scheme;
  std::size_t keyBytes;  // AES only
  std::uint16_t method;  // of the plain bytes: 0 or 8
};

Entry encryptedEntry(const EncryptedCase& c, const std::string& password, const std::string& data) {
  Entry entry = fileEntry("secret.txt", data);
  entry.flags = 1;
  const std::string packed = c.method == 8 ? deflateRaw(data) : data;
  if (c.scheme == Scheme::zipCrypto) {
    entry.method = c.method;
    // The check byte is the top byte of the CRC-32 of the unpacked data, even when the entry is
    // deflated.
    entry.storedBytes = zipCrypto(password, packed, static_cast<std::uint8_t>(crcOf(data) >> 24));
    return entry;
  }
  // Method 99 marks an AES entry; the real compression method moves into the extra field built
  // below.
  entry.method = 99;
  // The literal is split so that "AE" is not read as more hex digits of \x00, and the length is
  // given because of the embedded zero.
  std::string field("\x01\x00"
                    "AE",
                    4);
  if (c.scheme == Scheme::ae2) field[0] = 2;
  // Key strength as 1, 2 or 3: 16 / 8 - 1 = 1, 24 / 8 - 1 = 2, 32 / 8 - 1 = 3.
  field += static_cast<char>(c.keyBytes / 8 - 1);
  field += static_cast<char>(c.method);
  field += '\0';
  entry.localExtra = entry.centralExtra = extraBlock(0x9901, field);
  entry.storedBytes = winZipAes(password, c.keyBytes, packed);
  return entry;
}

// AE-2 entries keep no CRC-32: their fields hold 0.
Zip encryptedZip(const EncryptedCase& c, const std::string& password, const std::string& data) {
  Zip zip = ZipBuilder().add(encryptedEntry(c, password, data)).build();
  if (c.scheme == Scheme::ae2) {
    put32(zip.bytes, zip.localHeader[0] + local::crc, 0);
    put32(zip.bytes, zip.centralRecord[0] + central::crc, 0);
  }
  return zip;
}

// Tests below pick entries by index (2, 3, 4 and 5), so add new cases at the end.
const EncryptedCase cases[] = {
    {"ZipCrypto stored", Scheme::zipCrypto, 0, 0}, {"ZipCrypto deflated", Scheme::zipCrypto, 0, 8},
    {"AE-1 128 deflated", Scheme::ae1, 16, 8},     {"AE-1 192 stored", Scheme::ae1, 24, 0},
    {"AE-2 256 deflated", Scheme::ae2, 32, 8},     {"AE-2 128 stored", Scheme::ae2, 16, 0},
};

// --- Extracting them -----------------------------------------------------

struct CloseHandle {
  void operator()(TZipArchive* handle) const { closeArchive(handle); }
};

class Encrypted : public testing::Test {
 protected:
  // Extraction is given the bare name "secret.txt", so the scratch folder has to be the current
  // directory. TearDown leaves it again before the members are destroyed.
  void SetUp() override {
    previous_ = fs::current_path();
    fs::current_path(root_);
  }
  void TearDown() override { fs::current_path(previous_); }

  // Each call closes the previous archive and replaces its bytes, so a pointer returned earlier is
  // no longer usable.
  TZipArchive* open(Zip zip) {
    zip_ = std::move(zip);
    ZipResult result;
    handle_.reset(openArchive(zip_.data(), zip_.size(), result));
    EXPECT_EQ(result, resultOk);
    return handle_.get();
  }

  // What the folder holds, by name.
  std::vector<std::string> contents() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(root_)) names.push_back(entry.path().filename().string());
    return names;
  }

  // A null password means none is given. The reason is cleared first, so one left from an earlier
  // call cannot satisfy a check.
  ZipResult extract(const std::string* password, Reason& why) {
    TUnzipOptions options;
    options.password = password;
    // As the engine's commands extract: an entry's attributes mostly make
    // the file read-only, which Windows would not let the next case remove.
    options.normalAttributes = true;
    why = Reason::none;
    return unzipItemWith(handle_.get(), 0, "secret.txt", options, &why, nullptr);
  }

  fs::path previous_;
  ScratchFolder scratch_{"selvik"};
  // Initialised from scratch_, and so must stay declared after it. Likewise handle_ follows zip_,
  // so that the archive is closed before its bytes go.
  fs::path root_ = scratch_.path();
  Zip zip_;
  std::unique_ptr<TZipArchive, CloseHandle> handle_;
  // 80000 bytes: noise followed by a long run that deflates to very little.
  const std::string text_ = noise(50000, 5) + std::string(30000, 'z');
  const std::string password_ = "correct horse";
};

}  // namespace

TEST_F(Encrypted, TheRightPasswordExtractsAndTestsEveryScheme) {
  for (const EncryptedCase& c : cases) {
    SCOPED_TRACE(c.label);
    TZipArchive* handle = open(encryptedZip(c, password_, text_));
    TZipItem item;
    ASSERT_EQ(getItem(handle, 0, item), resultOk);
    EXPECT_TRUE(item.encrypted);
    Reason why;
    ASSERT_EQ(extract(&password_, why), resultOk) << failure::text(why);
    EXPECT_TRUE(readFile(root_ / "secret.txt") == text_);
    EXPECT_EQ(contents(), std::vector<std::string>{"secret.txt"});
    EXPECT_EQ(testItem(handle, 0, &why, &password_), resultOk) << failure::text(why);
    // Each case must start from an empty folder, or a leftover file could pass for the next
    // extraction.
    fs::remove(root_ / "secret.txt");
  }
}

TEST_F(Encrypted, NoPasswordOrAWrongOneWritesNothing) {
  // Differs in the last letter only. ZipCrypto checks a single byte, so about one wrong password
  // in 256 gets past it; changing the password, text or noise may call for another wrong one here.
  const std::string wrong = "correct horsf";
  for (const EncryptedCase& c : cases) {
    SCOPED_TRACE(c.label);
    TZipArchive* handle = open(encryptedZip(c, password_, text_));
    Reason why;
    EXPECT_EQ(extract(nullptr, why), resultCorrupt);
    EXPECT_EQ(why, Reason::passwordNeeded);
    EXPECT_EQ(extract(&wrong, why), resultCorrupt);
    EXPECT_EQ(why, Reason::wrongPassword);
    EXPECT_TRUE(contents().empty());
    EXPECT_NE(testItem(handle, 0, &why, &wrong), resultOk);
    EXPECT_EQ(why, Reason::wrongPassword);
  }
}

TEST_F(Encrypted, ChangedAesDataFailsItsAuthenticationAndLeavesNothing) {
  // A byte of the ciphertext (early, so that the rest is read to tell) and
  // a byte of the code itself.
  for (const EncryptedCase& c : {cases[2], cases[5]}) {
    for (const bool inCode : {false, true}) {
      SCOPED_TRACE(std::string(c.label) + (inCode ? ", code" : ", data"));
      Zip zip = encryptedZip(c, password_, text_);
      const std::uint32_t end = zip.dataStart[0] + get32(zip.bytes, zip.localHeader[0] + local::compressedSize);
      // The code fills the last 10 bytes, so end - 3 is its eighth. The other offset skips the
      // salt and check value: with a 16-byte key, 8 + 2 + 100 hits ciphertext byte 100.
      zip.bytes[inCode ? end - 3 : zip.dataStart[0] + c.keyBytes / 2 + 2 + 100] ^= 0x20;
      TZipArchive* handle = open(zip);
      Reason why;
      EXPECT_EQ(extract(&password_, why), resultCorrupt);
      EXPECT_EQ(why, Reason::authenticationFailed);
      EXPECT_TRUE(contents().empty());
      EXPECT_EQ(testItem(handle, 0, &why, &password_), resultCorrupt);
      EXPECT_EQ(why, Reason::authenticationFailed);
    }
  }
}

TEST_F(Encrypted, AFailedEntryLeavesTheFileAlreadyThere) {
  Zip zip = encryptedZip(cases[4], password_, text_);
  // With a 32-byte key the salt and check value take 18 bytes, so offset 40 lies in the ciphertext
  // and the password is still accepted.
  zip.bytes[zip.dataStart[0] + 40] ^= 1;
  open(zip);
  writeFile(root_ / "secret.txt", "older");
  Reason why;
  EXPECT_EQ(extract(&password_, why), resultCorrupt);
  EXPECT_EQ(why, Reason::authenticationFailed);
  EXPECT_EQ(readFile(root_ / "secret.txt"), "older");
  // The older file must be the only one, so a partly written temporary file would fail here too.
  EXPECT_EQ(contents(), std::vector<std::string>{"secret.txt"});
}

TEST_F(Encrypted, AnAe1EntryStillChecksItsCrc) {
  EncryptedCase c = cases[3];
  Zip zip = encryptedZip(c, password_, text_);
  // Both headers get the same wrong value, so they still agree with each other. The authentication
  // code does not cover them and still matches, which leaves the CRC as the only check that can
  // fail.
  put32(zip.bytes, zip.localHeader[0] + local::crc, crcOf(text_) ^ 1);
  put32(zip.bytes, zip.centralRecord[0] + central::crc, crcOf(text_) ^ 1);
  open(zip);
  Reason why;
  EXPECT_EQ(extract(&password_, why), resultCorrupt);
  EXPECT_EQ(why, Reason::crcMismatch);
  EXPECT_TRUE(contents().empty());
}

TEST_F(Encrypted, ZipCryptoAfterADataDescriptorChecksTheTimeByte) {
  Entry entry = fileEntry("secret.txt", text_);
  entry.flags = 1;
  entry.dataDescriptor = true;
  // With a data descriptor the CRC is not known when the header is written, so the check byte is
  // the high byte of the entry's time instead.
  entry.storedBytes = zipCrypto(password_, text_, static_cast<std::uint8_t>(entry.time >> 8));
  open(ZipBuilder().add(entry).build());
  Reason why;
  const std::string wrong = "x";
  EXPECT_EQ(extract(&wrong, why), resultCorrupt);
  EXPECT_EQ(why, Reason::wrongPassword);
  ASSERT_EQ(extract(&password_, why), resultOk) << failure::text(why);
  EXPECT_TRUE(readFile(root_ / "secret.txt") == text_);
}
