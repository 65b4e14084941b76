#include "platform/crypto.h"

#include <windows.h>
#include <bcrypt.h>

namespace platform {

namespace {

// bcrypt.dll is looked up when an encrypted entry is met, not imported: a
// program whose archive has none never loads it.
struct Cng {
  decltype(&BCryptOpenAlgorithmProvider) openProvider;
  decltype(&BCryptSetProperty) setProperty;
  decltype(&BCryptGenerateSymmetricKey) generateKey;
  decltype(&BCryptEncrypt) encrypt;
  decltype(&BCryptDestroyKey) destroyKey;
  decltype(&BCryptCreateHash) createHash;
  decltype(&BCryptHashData) hashData;
  decltype(&BCryptFinishHash) finishHash;
  decltype(&BCryptDestroyHash) destroyHash;
  decltype(&BCryptDeriveKeyPBKDF2) deriveKey;
};

// In the order of Cng's members.
constexpr char cngNames[] =
    "BCryptOpenAlgorithmProvider\0BCryptSetProperty\0BCryptGenerateSymmetricKey\0"
    "BCryptEncrypt\0BCryptDestroyKey\0BCryptCreateHash\0BCryptHashData\0BCryptFinishHash\0BCryptDestroyHash\0"
    "BCryptDeriveKeyPBKDF2\0";

Cng cng;
// The providers, opened once and shared: CNG lets threads use one
// algorithm handle at once. Null when the system has none.
BCRYPT_ALG_HANDLE aesProvider;
BCRYPT_ALG_HANDLE hmacProvider;
INIT_ONCE cngOnce = INIT_ONCE_STATIC_INIT;

BOOL CALLBACK loadCng(PINIT_ONCE, PVOID, PVOID*) {
  // From System32 whatever the search order: a DLL planted beside a
  // downloaded program must never be the one that decrypts. A system that
  // does not know the flag (Windows 7 without its 2011 update) loads
  // nothing, and its encrypted entries fail.
  const HMODULE module = LoadLibraryExW(L"bcrypt.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (module == nullptr) return TRUE;
  auto* slot = reinterpret_cast<FARPROC*>(&cng);
  for (const char* name = cngNames; *name != '\0'; ++slot) {
    *slot = GetProcAddress(module, name);
    if (*slot == nullptr) return TRUE;
    while (*name++ != '\0') {
    }
  }
  BCRYPT_ALG_HANDLE aes = nullptr;
  if (BCRYPT_SUCCESS(cng.openProvider(&aes, BCRYPT_AES_ALGORITHM, nullptr, 0)) &&
      BCRYPT_SUCCESS(cng.setProperty(aes, BCRYPT_CHAINING_MODE,
                                     reinterpret_cast<PUCHAR>(const_cast<wchar_t*>(BCRYPT_CHAIN_MODE_ECB)),
                                     sizeof BCRYPT_CHAIN_MODE_ECB, 0))) {
    aesProvider = aes;
  }
  cng.openProvider(&hmacProvider, BCRYPT_SHA1_ALGORITHM, nullptr, BCRYPT_ALG_HANDLE_HMAC_FLAG);
  return TRUE;
}

void loadCngOnce() { InitOnceExecuteOnce(&cngOnce, loadCng, nullptr, nullptr); }

}  // namespace

bool deriveKeyPbkdf2Sha1(const void* password, std::uint32_t passwordLength, const void* salt, std::uint32_t saltLength,
                         unsigned iterations, void* key, std::uint32_t keyLength) {
  loadCngOnce();
  return hmacProvider != nullptr &&
         BCRYPT_SUCCESS(cng.deriveKey(hmacProvider, static_cast<PUCHAR>(const_cast<void*>(password)),
                                      static_cast<ULONG>(passwordLength), static_cast<PUCHAR>(const_cast<void*>(salt)),
                                      static_cast<ULONG>(saltLength), iterations, static_cast<PUCHAR>(key),
                                      static_cast<ULONG>(keyLength), 0));
}

AesBlocks::~AesBlocks() {
  if (state_[0] != nullptr) cng.destroyKey(state_[0]);
}

bool AesBlocks::setKey(const void* key, std::uint32_t length) {
  loadCngOnce();
  BCRYPT_KEY_HANDLE handle = nullptr;
  if (state_[0] != nullptr || aesProvider == nullptr || (length != 16 && length != 24 && length != 32) ||
      !BCRYPT_SUCCESS(cng.generateKey(aesProvider, &handle, nullptr, 0, static_cast<PUCHAR>(const_cast<void*>(key)),
                                      static_cast<ULONG>(length), 0))) {
    return false;
  }
  state_[0] = handle;
  return true;
}

bool AesBlocks::encrypt(void* blocks, std::uint32_t length) {
  ULONG written = 0;
  return state_[0] != nullptr && length % 16 == 0 &&
         BCRYPT_SUCCESS(cng.encrypt(state_[0], static_cast<PUCHAR>(blocks), static_cast<ULONG>(length), nullptr,
                                    nullptr, 0, static_cast<PUCHAR>(blocks), static_cast<ULONG>(length), &written,
                                    0)) &&
         written == length;
}

HmacSha1::~HmacSha1() {
  if (state_[0] != nullptr) cng.destroyHash(state_[0]);
}

bool HmacSha1::start(const void* key, std::uint32_t length) {
  loadCngOnce();
  BCRYPT_HASH_HANDLE handle = nullptr;
  if (state_[0] != nullptr || hmacProvider == nullptr ||
      !BCRYPT_SUCCESS(cng.createHash(hmacProvider, &handle, nullptr, 0, static_cast<PUCHAR>(const_cast<void*>(key)),
                                     static_cast<ULONG>(length), 0))) {
    return false;
  }
  state_[0] = handle;
  return true;
}

bool HmacSha1::add(const void* data, std::uint32_t length) {
  return state_[0] != nullptr &&
         BCRYPT_SUCCESS(cng.hashData(state_[0], static_cast<PUCHAR>(const_cast<void*>(data)),
                                     static_cast<ULONG>(length), 0));
}

bool HmacSha1::finish(std::uint8_t digest[digestSize]) {
  return state_[0] != nullptr && BCRYPT_SUCCESS(cng.finishHash(state_[0], digest, digestSize, 0));
}

}  // namespace platform
