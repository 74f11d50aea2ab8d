// Sha256 over the platform's library. No hash of our own: the digests go
// into manifests that other tools check.
#include "Sha256.h"

#ifdef _WIN32
#include <windows.h>
#include <bcrypt.h>
#else
#include <openssl/evp.h>
#endif

namespace {

constexpr size_t DigestBytes = 32;

std::string HexOf(const unsigned char *digest) {
  static const char Digits[] = "0123456789abcdef";
  std::string hex;
  for (size_t i = 0; i < DigestBytes; ++i) {
    hex += Digits[digest[i] >> 4];
    hex += Digits[digest[i] & 15];
  }
  return hex;
}

}  // namespace

std::string Sha256::Of(const std::string &text) {
  Sha256 hash;
  hash.Update(text.data(), text.size());
  return hash.Hex();
}

#ifdef _WIN32

Sha256::Sha256() {
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  if (BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0) == 0)
    extra_ = algorithm;
  Start();
}

Sha256::~Sha256() {
  if (state_) BCryptDestroyHash(static_cast<BCRYPT_HASH_HANDLE>(state_));
  if (extra_) BCryptCloseAlgorithmProvider(static_cast<BCRYPT_ALG_HANDLE>(extra_), 0);
}

void Sha256::Start() {
  BCRYPT_HASH_HANDLE hash = nullptr;
  ok_ = extra_ && BCryptCreateHash(static_cast<BCRYPT_ALG_HANDLE>(extra_), &hash,
                                   nullptr, 0, nullptr, 0, 0) == 0;
  state_ = ok_ ? hash : nullptr;
}

bool Sha256::Update(const void *data, size_t size) {
  const unsigned char *at = static_cast<const unsigned char *>(data);
  while (ok_ && size) {
    // BCryptHashData takes a 32-bit count.
    const ULONG n = size > 0x40000000 ? 0x40000000 : static_cast<ULONG>(size);
    ok_ = BCryptHashData(static_cast<BCRYPT_HASH_HANDLE>(state_),
                         const_cast<PUCHAR>(at), n, 0) == 0;
    at += n;
    size -= n;
  }
  return ok_;
}

std::string Sha256::Hex() {
  unsigned char digest[DigestBytes];
  const bool done = ok_ && BCryptFinishHash(static_cast<BCRYPT_HASH_HANDLE>(state_),
                                            digest, DigestBytes, 0) == 0;
  if (state_) BCryptDestroyHash(static_cast<BCRYPT_HASH_HANDLE>(state_));
  state_ = nullptr;
  Start();
  return done ? HexOf(digest) : std::string();
}

#else

Sha256::Sha256() {
  state_ = EVP_MD_CTX_new();
  Start();
}

Sha256::~Sha256() { EVP_MD_CTX_free(static_cast<EVP_MD_CTX *>(state_)); }

void Sha256::Start() {
  ok_ = state_ && EVP_DigestInit_ex(static_cast<EVP_MD_CTX *>(state_), EVP_sha256(),
                                    nullptr) == 1;
}

bool Sha256::Update(const void *data, size_t size) {
  ok_ = ok_ && EVP_DigestUpdate(static_cast<EVP_MD_CTX *>(state_), data, size) == 1;
  return ok_;
}

std::string Sha256::Hex() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  const bool done = ok_ &&
      EVP_DigestFinal_ex(static_cast<EVP_MD_CTX *>(state_), digest, &n) == 1 &&
      n == DigestBytes;
  Start();
  return done ? HexOf(digest) : std::string();
}

#endif
